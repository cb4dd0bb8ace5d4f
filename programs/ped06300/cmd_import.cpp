// `ped06300 import [--config DIR] --palm CODE [--clean-at-start]`: the import
// run without a display. It is the screen's own run: the real import screen
// is created offscreen, opens as on the desktop (server connection, Palm
// root folder from the settings, folder checks), gets the code typed into
// its code box and its import button pressed. Every message the screen
// would show is printed instead.
//
// The clean-up of the Backup folders that the screen does when it opens is
// left out unless --clean-at-start asks for it: this command runs right
// after a HotSync, and that clean-up would delete the orders it came for.
//
// This file is the module libped06300_import.so, the one part of the
// command line that links Qt's GUI libraries: ped06300 loads it only for
// this command (import_module.h), and the module creates the process's
// QApplication.
#include "arguments.h"
#include "desktop_config.h"

#include "host/button_flat.h"
#include "host/event_guard.h"
#include "host/host_config.h"
#include "host/host_context.h"
#include "host/messages.h"
#include "host/offscreen_notes.h"
#include "host/qt_translations.h"
#include "module/Pkg_ped06300.h"

#include <QApplication>
#include <QLineEdit>

#include <cstdio>
#include <memory>

namespace ped::cli {

namespace {

int usage(const std::string &why)
{
    std::fprintf(stderr, "ped06300 import: %s\nuso: ped06300 import [--config PASTA] --palm CÓDIGO [--clean-at-start]\n",
                 why.c_str());
    return 2;
}

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

int runImportCommand(const Arguments &args)
{
    if (!args.positional().empty())
        return usage("argumento inesperado: " + args.positional().front());
    const std::string configFolder = args.value("config");
    const std::string palm = args.value("palm");
    if (args.isSet("config") && configFolder.empty())
        return usage("informe a pasta de configuração (--config)");
    if (palm.empty())
        return usage("informe o código do palm (--palm)");

    // Without --config, the folder the desktop itself would use.
    host::HostConfig config;
    try {
        config = loadDesktopConfig(configFolder, "ped06300 import");
    } catch (const host::ConfigError &e) {
        std::fprintf(stderr, "ped06300 import: %s\n", qUtf8Printable(e.message()));
        return 2;
    }
    host::loadQtTranslations();
    auto presenter = std::make_shared<host::RecordingPresenter>(stdout);
    host::setPresenter(presenter);
    host::loadHost(config);

    // Created as CriaTela creates it, with the opening's clean-up as asked.
    TfrmImDadosPalm::Options screenOptions;
    screenOptions.clearBackupsAtOpening = args.isSet("clean-at-start");
    auto *screen = new TfrmImDadosPalm(screenOptions);
    frmImDadosPalm = screen;
    if (!host::guarded([&] { screen->Create(); }) || !frmImDadosPalm) {
        frmImDadosPalm = nullptr;
        settle();
        std::fprintf(stderr, "ped06300 import: a tela não pôde ser aberta; nada foi importado.\n");
        return 1;
    }
    boIdCriado = true;

    // Typed as a user types: the code box's mask takes digits only.
    screen->medCdPalm->setFocus();
    screen->medCdPalm->selectAll();
    screen->medCdPalm->insert(QString::fromStdString(palm));
    screen->sbtImportExport->click();

    const std::optional<ImportOutcome> outcome = screen->lastOutcome();
    if (outcome) {
        // The path as the bytes that name the file, so that what is printed
        // opens it: a handheld's name comes in Windows-1252, which is no UTF-8.
        const std::string &file = outcome->orderFile;
        if (file.empty())
            std::printf("Nenhum pedido no palm: nenhum arquivo de pedidos foi gravado.\n");
        else
            std::printf("Arquivo de pedidos: %s\n", file.c_str());
    }
    screen->Close();
    settle();
    std::fflush(stdout);
    return outcome ? 0 : 1;
}

// Run from a script or a service, the import often has no runtime folder,
// and Qt says so for every run; it makes one of its own, and the operator
// reading the import's output has nothing to do about it. Every other
// message goes on as before.
QtMessageHandler g_beforeRuntimeNote = nullptr;
void quietRuntimeFolderNote(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    g_beforeRuntimeNote(type, context, text);
}

} // namespace

} // namespace ped::cli

// The module's two entries, which import_module.cpp finds by name.

// The process's application: widgets, on the offscreen platform unless the
// caller chose another. `argc` must outlive it.
extern "C" Q_DECL_EXPORT QCoreApplication *ped06300_import_application(int *argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Whoever chose the platform, the offscreen one's notes stay off the
    // command line.
    ped::host::quietOffscreenPlatformNotes();
    ped::cli::g_beforeRuntimeNote = qInstallMessageHandler(ped::cli::quietRuntimeFolderNote);
    return new QApplication(*argc, argv);
}

extern "C" Q_DECL_EXPORT int ped06300_import_run(const ped::cli::Arguments *args)
{
    return ped::cli::runImportCommand(*args);
}
