// ped06300: the operator's and the tests' way to the data path, the HotSync
// users and the import run without the screen.
#include "commands.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLocale>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace {

void printOverview(std::FILE *to)
{
    std::fprintf(to, "usage: ped06300 COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto &c : ped::cli::commands())
        std::fprintf(to, "  %-16s %s\n", c.name, c.summary);
    std::fprintf(to, "\n'ped06300 COMMAND --help' describes one command.\n");
}

// Without a display the screen runs on the offscreen platform, which says
// so for every window it cannot raise, and Qt complains that no runtime
// folder is set. Neither concerns an operator reading the import's output.
void quietOffscreenNotes(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg
        && (text.startsWith(QLatin1String("This plugin does not support"))
            || text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))))
        return;
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, text)));
}

// Widgets only for the commands that drive a screen; the others must run
// where no display or platform plugin is there at all.
std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv)
{
    const ped::cli::Command *command = nullptr;
    for (const auto &c : ped::cli::commands())
        if (argc >= 2 && std::strcmp(argv[1], c.name) == 0)
            command = &c;
    if (command && command->needsWidgets) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            qInstallMessageHandler(quietOffscreenNotes);
        }
        return std::make_unique<QApplication>(argc, argv);
    }
    return std::make_unique<QCoreApplication>(argc, argv);
}

} // namespace

int main(int argc, char **argv)
{
    const auto app = makeApplication(argc, argv);
    // The order file's short dates follow the application's locale.
    QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));

    if (argc < 2) {
        printOverview(stderr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        printOverview(stdout);
        return 0;
    }
    for (const auto &c : ped::cli::commands()) {
        if (name != c.name)
            continue;
        ped::cli::Args args(argv + 2, argv + argc);
        for (const auto &a : args) {
            if (a == "--help" || a == "-h") {
                std::printf("%s\n", c.help);
                return 0;
            }
        }
        try {
            return c.run(args);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "ped06300 %s: %s\n", c.name, e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "ped06300: comando desconhecido \"%s\" (veja ped06300 --help)\n", name.c_str());
    return 2;
}
