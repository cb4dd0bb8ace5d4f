// ped06300 report: the day's account of the import folder, for the office's
// administrator, a cron job or a monitoring check. What each handheld's
// imports wrote into the day's file and whether the application server
// recorded their history, the imports left unfinished and the HotSyncs
// waiting in Backup folders (office/day_account.h); the exit code says
// whether anything is owed.
#include "commands.h"

#include "host/host_config.h"
#include "host/operation_error.h"
#include "host/palm_folders.h"
#include "hotsync/install_aide.h"
#include "office/account_text.h"
#include "office/day_account.h"

#include <QDate>
#include <QFile>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace ped::cli {

namespace {

// The exit codes stated here are the ones run() returns: usage() and configuration errors give 2,
// and account.owes() gives 1.
const char *const kHelp =
    "uso: ped06300 report [--config PASTA] [--day dd/mm/aaaa] [--csv]\n"
    "\n"
    "A conta do dia da pasta de importação, palm por palm: cada importação\n"
    "gravada no arquivo do dia (hora, pedidos, itens, arquivo, número do\n"
    "histórico no servidor de aplicação ou \"pendente\"), cada importação\n"
    "interrompida no meio (\"inacabado\"), cada HotSync à espera numa pasta\n"
    "Backup (já gravado ou ainda não importado) e os diários que não puderam ser\n"
    "lidos. Um histórico pendente de outro dia também aparece, com a sua data.\n"
    "Nada é gravado nem apagado, e a conta pode ser pedida durante uma\n"
    "importação.\n"
    "\n"
    "  --config PASTA     a pasta de configuração (host.ini, settings.ini); sem\n"
    "                     ela, a primeira que tem host.ini entre\n"
    "                     ~/.config/ped06300, /etc/xdg/ped06300 e /etc/ped06300\n"
    "  --day dd/mm/aaaa   o dia da conta; sem ele, hoje\n"
    "  --csv              uma tabela CSV (RFC 4180, UTF-8) com linha de\n"
    "                     cabeçalho, em vez do texto alinhado\n"
    "\n"
    "Saída: 0 quando nada está pendente; 1 quando há histórico pendente,\n"
    "importação inacabada ou diário ilegível (importe de novo os palms\n"
    "indicados, com o servidor de aplicação no ar); 2 para argumentos ou\n"
    "configuração inválidos. No cron, uma linha que só escreve (e o cron só\n"
    "manda por e-mail) a conta de um dia com pendências:\n"
    "  55 18 * * 1-6  out=$(ped06300 report --config /etc/xdg/ped06300) || echo \"$out\"";

int usage(const std::string &why)
{
    std::fprintf(stderr, "ped06300 report: %s\nuso: ped06300 report [--config PASTA] [--day dd/mm/aaaa] [--csv]\n",
                 why.c_str());
    // Every argument error returns 2, with the short form of the usage after the reason.
    return 2;
}

void declare(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("config"), QStringLiteral("pasta de configuração"), QStringLiteral("PASTA")});
    parser.addOption({QStringLiteral("day"), QStringLiteral("dia da conta"), QStringLiteral("dd/mm/aaaa")});
    parser.addOption({QStringLiteral("csv"), QStringLiteral("tabela CSV em vez de texto")});
}

int run(const Arguments &args)
{
    // No positional word is accepted; the first one is named in the message.
    if (!args.positional().empty())
        return usage("argumento inesperado: " + args.positional().front());
    const std::vector<std::string> configs = args.values("config");
    // A repeated or empty --config is refused rather than one of the values being chosen.
    if (configs.size() > 1 || (!configs.empty() && configs.front().empty()))
        return usage("informe uma só pasta de configuração não vazia em --config");
    const std::vector<std::string> days = args.values("day");
    if (days.size() > 1)
        return usage("informe um só dia em --day");
    QDate day = QDate::currentDate();
    if (!days.empty()) {
        // A string that is not a real dd/MM/yyyy date, such as 31/02/2025, gives an invalid QDate
        // and is refused.
        day = QDate::fromString(QString::fromStdString(days.front()), QStringLiteral("dd/MM/yyyy"));
        if (!day.isValid())
            return usage("o dia \"" + days.front() + "\" não é uma data dd/mm/aaaa (por exemplo 15/12/2025)");
    }

    host::HostConfig config;
    std::string importFolder;
    try {
        // Without --config, the first folder on the search path is used; a given folder is decoded
        // as a file name from its bytes.
        config = host::HostConfig::load(configs.empty() ? host::findConfigFolder(host::configSearchPath())
                                                        : QFile::decodeName(QByteArray::fromStdString(configs.front())));
        importFolder = host::importFolderOnDisk(host::importFolderText(config));
    } catch (const host::ConfigError &e) {
        std::fprintf(stderr, "ped06300 report: %s\n", qUtf8Printable(e.message()));
        return 2;
    } catch (const host::HostError &e) {
        std::fprintf(stderr, "ped06300 report: %s\n", qUtf8Printable(e.message()));
        return 2;
    }
    std::error_code error;
    // The report is refused with exit 2 when the import folder is missing, and the message names
    // the settings file to check.
    if (!std::filesystem::is_directory(importFolder, error)) {
        std::fprintf(stderr,
                     "ped06300 report: a pasta de importação %s não foi encontrada. Confira o PALMDir de %s (a "
                     "pasta PED/Imp fica dentro dele).\n",
                     importFolder.c_str(), qUtf8Printable(config.settingsFile()));
        return 2;
    }

    // The HotSync users as the screen reads them.
    const QString desktop = host::readSettingsFolder(config, QLatin1String(host::kPalmDesktopKey),
                                                     QLatin1String(host::kPalmDesktopPathValue));
    // An empty Palm Desktop setting is passed as a null pointer, not as an empty string.
    PltSetDesktopFolder(desktop.isEmpty() ? nullptr : QFile::encodeName(desktop).constData());

    const office::DayAccount account =
        office::dayAccount(importFolder, Date{day.year(), day.month(), day.day()});
    // Both forms are built from the same account; --csv only chooses which text is written.
    const std::string text = args.isSet("csv") ? office::accountCsv(account) : office::accountText(account);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    // The exit code follows account.owes() alone; the report itself is always written first.
    return account.owes() ? 1 : 0;
}

} // namespace

// Registers the command's name, summary, option setup, runner and help text.
extern const Command kReportCommand = {
    "report",
    "a conta do dia: o que cada palm importou, históricos pendentes, HotSyncs à espera",
    declare,
    run,
    kHelp,
};

} // namespace ped::cli
