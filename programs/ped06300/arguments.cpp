/*
 * Connects QCommandLineParser to the subcommands. argv is turned into Latin-1 strings, and
 * parseArguments adds -h/--help and decides whether to go on or which exit code to use. Arguments
 * then hands the values back as std::string holding the original bytes.
 */
#include "arguments.h"

#include "programs/command_line/parser_refusal.h"

#include <cstdio>

namespace ped::cli {

namespace {

// Every character here came from fromLatin1 and is below 256, so toLatin1 returns the very bytes
// given.
std::string bytes(const QString &latin1) { return latin1.toLatin1().toStdString(); }

} // namespace

QStringList argumentsOf(int argc, char **argv, int first)
{
    QStringList out;
    for (int i = first; i < argc; ++i)
        out << QString::fromLatin1(argv[i]);
    return out;
}

bool Arguments::isSet(const char *option) const { return m_parser.isSet(QLatin1String(option)); }

std::vector<std::string> Arguments::values(const char *option) const
{
    std::vector<std::string> out;
    for (const QString &v : m_parser.values(QLatin1String(option)))
        out.push_back(bytes(v));
    return out;
}

std::string Arguments::value(const char *option) const
{
    const auto all = values(option);
    // An option given twice yields its later value, as in "--database A --database B" giving "B".
    return all.empty() ? std::string() : all.back();
}

std::vector<std::string> Arguments::positional() const
{
    std::vector<std::string> out;
    for (const QString &a : m_parser.positionalArguments())
        out.push_back(bytes(a));
    return out;
}

bool parseArguments(QCommandLineParser &parser, const QStringList &arguments, const char *prefix,
                    const char *helpCommand, int &exitCode)
{
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("mostra esta ajuda"));
    parser.addOption(help);
    // The parser takes the first element for the program's name.
    const bool parsed = parser.parse(QStringList{QString::fromLatin1(prefix)} + arguments);
    // Help wins over any mistake around it: the operator asked how.
    if (parser.isSet(help)) {
        // The caller prints the help, since only it knows its options and text.
        exitCode = 0;
        return false;
    }
    if (!parsed) {
        // The arguments named in the reason are the very bytes given.
        std::fprintf(stderr, "%s: %s (veja %s --help)\n", prefix, parserRefusal(parser, arguments, &bytes).c_str(),
                     helpCommand);
        // 2 marks a usage error, the same code the subcommands return from their own usage checks.
        exitCode = 2;
        return false;
    }
    return true;
}

} // namespace ped::cli
