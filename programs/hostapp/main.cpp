// ped06300-host: the host application. It reads its configuration folder,
// opens a main window with an MDI area and loads the screen modules from
// its menu.
//
//   ped06300-host [--config DIR] [--messages-to-stderr]
//                 [--open-palm-import] [--open-day-account]
//                 [--screenshot FILE] [--quit]
//
// Without --config the folder is the first of ~/.config/ped06300 (the
// user's), /etc/xdg/ped06300 (the system's, for every account) and
// /etc/ped06300 that holds host.ini (host/host_config.h). A missing or wrong
// configuration is reported in a message box that names the file and the
// key, and the host exits with 2.
#include "main_window.h"

#include "host/application_icon.h"
#include "host/event_guard.h"
#include "host/host_config.h"
#include "host/host_context.h"
#include "host/offscreen_notes.h"
#include "host/operation_error.h"
#include "host/qt_translations.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string_view>

using namespace ped;

int main(int argc, char **argv)
{
    // The help needs no display: it is printed on the offscreen platform,
    // so that it reads the same on a server without one.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--help" || arg == "-h" || arg == "--help-all") && qEnvironmentVariableIsEmpty("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Without a display Qt would stop with a message about its platform
    // plugin; say plainly what is missing and how to run without one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "ped06300-host: não há tela disponível (DISPLAY não definido). Para rodar sem tela,\n"
                             "use QT_QPA_PLATFORM=offscreen (por exemplo com --screenshot ARQUIVO) ou xvfb-run.\n");
        return 2;
    }
    // Drawn offscreen (--screenshot, scripts), the platform's English notes
    // stay off standard error, where the messages go.
    host::quietOffscreenPlatformNotes();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ped06300"));
    // No display name: the window system would append it to every window's
    // title ("Palm — Sistemas Integrados"); each window names what it is.
    // The icon is every window's, dialogs included.
    QApplication::setWindowIcon(host::applicationIcon());

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Aplicação hospedeira das telas de retaguarda."));
    parser.addHelpOption();
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("Pasta de configuração (host.ini, settings.ini). Padrão: a primeira destas que tem host.ini: %1.")
            .arg(host::configSearchPath().join(QStringLiteral(", "))),
        QStringLiteral("DIR"));
    const QCommandLineOption stderrOption(QStringLiteral("messages-to-stderr"),
                                          QStringLiteral("Mensagens na saída de erro em vez de caixas de diálogo."));
    const QCommandLineOption openOption(QStringLiteral("open-palm-import"),
                                        QStringLiteral("Abre a tela \"Importação de Dados - PALM\" ao iniciar."));
    const QCommandLineOption accountOption(QStringLiteral("open-day-account"),
                                           QStringLiteral("Abre a conta do dia ao iniciar."));
    const QCommandLineOption shotOption(QStringLiteral("screenshot"),
                                        QStringLiteral("Grava a janela principal em PNG e termina."), QStringLiteral("FILE"));
    const QCommandLineOption quitOption(QStringLiteral("quit"), QStringLiteral("Termina depois das ações de início."));
    parser.addOptions({configOption, stderrOption, openOption, accountOption, shotOption, quitOption});
    parser.process(app);
    // Qt's own texts in Portuguese from here on; not in the help above,
    // whose English headings the manual page is made from.
    host::loadQtTranslations();

    if (parser.isSet(stderrOption))
        host::setPresenter(std::make_shared<host::RecordingPresenter>(stderr));

    host::HostConfig config;
    try {
        const QString folder = parser.isSet(configOption) ? parser.value(configOption)
                                                          : host::findConfigFolder(host::configSearchPath());
        config = host::HostConfig::load(folder);
    } catch (const host::ConfigError &e) {
        host::presenter().error(e.message());
        return 2;
    }
    // For whoever looks after the desktop (a session's log, a terminal);
    // the clerk at the window can do nothing about it.
    for (const QString &warning : config.warnings)
        std::fprintf(stderr, "ped06300-host: aviso: %s\n", qUtf8Printable(warning));
    host::loadHost(config);

    // The window's place is kept beside the configuration it was used with.
    hostapp::MainWindow window(config.moduleFolder, QDir(config.folder).filePath(QStringLiteral("window.ini")));
    host::setMainWindow(&window);
    window.show();

    // Start-up actions run from the event loop, as a user's would.
    QTimer::singleShot(0, &window, [&] {
        if (parser.isSet(openOption))
            window.palmImportAction()->trigger();
        if (parser.isSet(accountOption))
            window.dayAccountAction()->trigger();
        if (parser.isSet(shotOption)) {
            host::guarded([&] {
                QCoreApplication::processEvents();
                if (!window.grab().save(parser.value(shotOption)))
                    throw host::HostError(QStringLiteral("Não foi possível gravar %1.").arg(parser.value(shotOption)));
            });
        }
        if (parser.isSet(quitOption) || parser.isSet(shotOption))
            QApplication::quit();
    });
    const int rc = QApplication::exec();
    host::setMainWindow(nullptr);
    return rc;
}
