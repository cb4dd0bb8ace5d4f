#pragma once
// The command line of ped06300 and its subcommands, read with
// QCommandLineParser.
//
// Arguments are bytes: a handheld's name or a folder may come in
// Windows-1252, which is no valid UTF-8. They reach the parser as Latin-1,
// which gives every byte a character of its own, and come back as the very
// same bytes; option names are plain ASCII, so the parsing is unchanged.
#include <QCommandLineParser>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace ped::cli {

// argv[first..argc) as the parser takes them.
QStringList argumentsOf(int argc, char **argv, int first);

// What a subcommand gets: its options and arguments as the parser found them.
class Arguments {
public:
    explicit Arguments(const QCommandLineParser &parser)
        : m_parser(parser)
    {
    }
    bool isSet(const char *option) const;
    // Every value given to the option, in order.
    std::vector<std::string> values(const char *option) const;
    // The last value given to the option; empty when none was.
    std::string value(const char *option) const;
    // The arguments that are no option, in order.
    std::vector<std::string> positional() const;

private:
    const QCommandLineParser &m_parser;
};

// Parses `arguments` (without the program's name) with `parser`, to which
// the caller added its options; -h / --help is added here. Returns true to
// go on. Otherwise it returns false with `exitCode` set: 0 after --help (the
// caller prints its help), 2 after writing "PREFIX: reason (veja HELP)" to
// standard error for an unknown option or a missing or unexpected value.
bool parseArguments(QCommandLineParser &parser, const QStringList &arguments, const char *prefix,
                    const char *helpCommand, int &exitCode);

} // namespace ped::cli
