// ped06300: the operator's and the tests' way to the data path, the HotSync
// users and the import run without the screen.
//
//   ped06300 COMMAND [OPTIONS] [ARGS...]
//   ped06300 --help              the commands
//   ped06300 COMMAND --help      one command
//
// Exit codes: 0 done, 1 the work stopped, 2 bad arguments.
#include "commands.h"
#include "import_module.h"

#include <QCoreApplication>
#include <QLocale>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace {

void printOverview(std::FILE *to)
{
    std::fprintf(to, "uso: ped06300 COMANDO [ARGS...]\n\ncomandos:\n");
    for (const auto &c : ped::cli::commands())
        std::fprintf(to, "  %-16s %s\n", c.name, c.summary);
    std::fprintf(to, "\n'ped06300 COMANDO --help' descreve um comando.\n");
}

const ped::cli::Command *findCommand(const char *name)
{
    for (const auto &c : ped::cli::commands())
        if (std::strcmp(name, c.name) == 0)
            return &c;
    return nullptr;
}

// Every command but `import` gets a plain QCoreApplication: it must run
// where no display or platform plugin is there at all, and loads no GUI
// library. `import` drives a screen: its module creates a QApplication.
// The application comes before the parsing (the parser's strings need it),
// so the command is looked up here by its plain name.
std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv)
{
    const ped::cli::Command *command = argc >= 2 ? findCommand(argv[1]) : nullptr;
    if (command && command->needsWidgets)
        return ped::cli::importApplication(argc, argv);
    return std::make_unique<QCoreApplication>(argc, argv);
}

} // namespace

int main(int argc, char **argv)
{
    std::unique_ptr<QCoreApplication> app;
    try {
        app = makeApplication(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "ped06300 %s: %s\n", argv[1], e.what());
        return 1;
    }
    // The order file's short dates follow the application's locale.
    QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));

    // The command and everything after it belong to the command.
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    int exitCode = 0;
    if (!ped::cli::parseArguments(parser, ped::cli::argumentsOf(argc, argv, 1), "ped06300", "ped06300", exitCode)) {
        if (exitCode == 0)
            printOverview(stdout);
        return exitCode;
    }
    const QStringList words = parser.positionalArguments();
    if (words.isEmpty()) {
        printOverview(stderr);
        return 2;
    }
    if (words.first() == QLatin1String("help")) {
        printOverview(stdout);
        return 0;
    }
    const std::string name = words.first().toLatin1().toStdString();
    const ped::cli::Command *command = findCommand(name.c_str());
    if (!command) {
        std::fprintf(stderr, "ped06300: comando desconhecido \"%s\" (veja ped06300 --help)\n", name.c_str());
        return 2;
    }

    QCommandLineParser commandParser;
    command->declare(commandParser);
    const std::string prefix = "ped06300 " + name;
    if (!ped::cli::parseArguments(commandParser, words.mid(1), prefix.c_str(), prefix.c_str(), exitCode)) {
        if (exitCode == 0)
            std::printf("%s\n", command->help);
        return exitCode;
    }
    try {
        return command->run(ped::cli::Arguments(commandParser));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "ped06300 %s: %s\n", command->name, e.what());
        return 1;
    }
}
