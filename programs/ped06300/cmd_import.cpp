// `ped06300 import --config DIR --palm CODE [--clean-at-start]`: the import
// run without a display. It is the screen's own run: the real import screen
// is created offscreen, opens as on the desktop (server connection, Palm
// root folder from the settings, folder checks), gets the code typed into
// its code box and its import button pressed. Every message the screen
// would show is printed instead.
//
// The clean-up of the Backup folders that the screen does when it opens is
// left out unless --clean-at-start asks for it: this command runs right
// after a HotSync, and that clean-up would delete the orders it came for.
#include "commands.h"

#include "host/button_flat.h"
#include "host/event_guard.h"
#include "host/host_config.h"
#include "host/host_context.h"
#include "host/messages.h"
#include "host/qt_translations.h"
#include "module/Pkg_ped06300.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>

#include <cstdio>
#include <memory>

namespace ped::cli {

namespace {

int usage(const std::string &why)
{
    std::fprintf(stderr, "ped06300 import: %s\nuso: ped06300 import --config PASTA --palm CÓDIGO [--clean-at-start]\n",
                 why.c_str());
    return 2;
}

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void declareImport(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("config"), QStringLiteral("pasta de configuração"), QStringLiteral("PASTA")});
    parser.addOption({QStringLiteral("palm"), QStringLiteral("código do palm"), QStringLiteral("CÓDIGO")});
    parser.addOption({QStringLiteral("clean-at-start"), QStringLiteral("limpa as pastas Backup ao abrir")});
}

int runImportCommand(const Arguments &args)
{
    if (!args.positional().empty())
        return usage("argumento inesperado: " + args.positional().front());
    const std::string configFolder = args.value("config");
    const std::string palm = args.value("palm");
    if (configFolder.empty())
        return usage("informe a pasta de configuração (--config)");
    if (palm.empty())
        return usage("informe o código do palm (--palm)");

    host::HostConfig config;
    try {
        config = host::HostConfig::load(QFile::decodeName(QByteArray::fromStdString(configFolder)));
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

} // namespace

extern const Command kImportCommand;
const Command kImportCommand = {
    "import", "importa os pedidos de um palm sem abrir a janela (a mesma tela, fora da tela)", &declareImport,
    &runImportCommand,
    "uso: ped06300 import --config PASTA --palm CÓDIGO [--clean-at-start]\n"
    "\n"
    "Abre a tela \"Importação de Dados - PALM\" sem janela, com a configuração\n"
    "de PASTA (host.ini, settings.ini), digita CÓDIGO no campo do palm e aciona\n"
    "a importação, como o usuário faria. O servidor de aplicação precisa estar\n"
    "no ar. Cada mensagem que a tela mostraria é escrita na saída padrão, e ao\n"
    "fim o caminho do arquivo de pedidos.\n"
    "\n"
    "  --clean-at-start  limpa as pastas Backup do HotSync ao abrir, como a tela\n"
    "                    faz; sem ela, os pedidos trazidos pelo último HotSync\n"
    "                    são preservados para esta importação\n"
    "\n"
    "Saída: 0 quando a importação chegou ao fim (\"Importação concluída com\n"
    "sucesso.\"), 1 quando parou, 2 para argumentos ou configuração inválidos.",
    true,
};

} // namespace ped::cli
