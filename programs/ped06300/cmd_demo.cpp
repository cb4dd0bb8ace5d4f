// `ped06300 demo DIR`: a complete environment to try the screen in, built
// from nothing:
//
//   DIR/config       host.ini (branch 01, server 127.0.0.1:8212, SQLite) and
//                    settings.ini (PALMDir, Palm Desktop folder)
//   DIR/data         host.sqlite with the handhelds of branches 01 and 02
//   DIR/palm         the Palm root folder with PED and PED/Imp (not PED/New)
//   DIR/palmdesktop  the HotSync users and their Backup folders with orders
//
// Running it again rebuilds those four folders from scratch; nothing else in
// DIR is touched. `--hotsync NAME` only puts the sample orders back into
// that user's Backup folder, as a HotSync would after the screen's opening
// cleared them.
//
// The demo's server has a port of its own, beside the service's 8211: a
// demo server started from its configuration does not collide with the
// office's service, and a demo import never records into the office's
// history.
#include "commands.h"
#include "palm_register.h"

#include "common/ascii_case.h"
#include "common/order_file_names.h"
#include "host/host_config.h"
#include "hotsync/hotsync_users.h"
#include "hotsync/install_aide.h"
#include "hotsync/users_file.h"
#include "import/order_components.h"
#include "import/pdb_dataset.h"
#include "import/pdb_writer.h"

#include <QDir>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace ped::cli {

namespace {

namespace fs = std::filesystem;
using host::HostConfig;

constexpr int kDemoServerPort = 8212;

struct DemoHandheld {
    const char *branch;
    const char *code;
    const char *name;   // also the HotSync user's name
    const char *folder; // the user's folder below the Palm Desktop folder
    bool orders;        // whether its Backup folder starts with orders
};

// Branch 02's handheld shows that the lookup lists only the current branch.
// VENDEDOR02 has synchronised nothing yet, so importing it asks for HotSync.
constexpr DemoHandheld kHandhelds[] = {
    {"01", "001", "VENDEDOR01", "Vendedor01", true},
    {"01", "002", "VENDEDOR02", "Vendedor02", false},
    {"02", "001", "VENDEDOR03", "Vendedor03", true},
};

std::vector<PdbRow> sampleOrders(const std::string &seller)
{
    // "\xC3" is "Ã" in Windows-1252: the data is bytes from the handheld.
    return {
        {std::string("1"), std::string("0000000123"), std::string("4567"), std::string("12345678000190"),
         std::string("12.345.678/0001-90"), std::string("MERCADO BOA VISTA LTDA"), std::string("09/12/2025"),
         std::optional<Date>(Date{2025, 12, 15}), std::string("PC-8812"), std::string("ENTREGAR PELA MANHA"),
         std::string(), "00" + seller.substr(seller.size() - 2), seller, std::string("00030"), std::string("30 DIAS"),
         std::string("P"), std::string("01"), std::string("TABELA VAREJO")},
        {std::string("1"), std::string("0000000124"), std::string("8901"), std::string("98765432000155"),
         std::string("98.765.432/0001-55"), std::string("PADARIA S\xC3O JOS\xC9"), std::string("09/12/2025"),
         std::optional<Date>(), std::string("PC-8813"), std::string("LIGAR ANTES"), std::string("CLIENTE NOVO"),
         "00" + seller.substr(seller.size() - 2), seller, std::string("00001"), std::string("A VISTA"), std::string("P"),
         std::string("02"), std::string("TABELA ATACADO")},
    };
}

std::vector<PdbRow> sampleItems()
{
    const auto item = [](const char *order, const char *n, const char *product, const char *tree, const char *qty,
                         const char *price, const char *discount, const char *unit, const char *name) {
        return PdbRow{std::string("1"), std::string(order), std::string(n), std::string(product), std::string(tree),
                      std::string(qty), std::string(price), std::string(discount), std::string(unit), std::string(name)};
    };
    return {
        item("0000000123", "0000000001", "0000000789", "ARV-01", "2.000", "15.90", "0.00", "CX", "BISCOITO MAIZENA 400G"),
        item("0000000124", "0000000001", "0000000790", "ARV-02", "10.000", "3.25", "0.10", "UN", "P\xC3O DE FORMA"),
        item("0000000123", "0000000002", "0000000801", "ARV-01", "1.500", "22.00", "1.00", "KG", "QUEIJO MUSSARELA"),
    };
}

void writeOrders(const fs::path &backup, const std::string &seller)
{
    fs::create_directories(backup);
    writePdbFile(backup / kOrderDatabase, buildPdb("PEDIDO", pedidoPdbFields(), sampleOrders(seller)));
    writePdbFile(backup / kItemDatabase, buildPdb("ITEMPEDIDO", itemPedidoPdbFields(), sampleItems()));
}

void writeText(const fs::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        throw std::runtime_error(path.string() + ": não foi possível gravar o arquivo");
}

QString qpath(const fs::path &p) { return QString::fromStdString(p.string()); }

// The handhelds go in as `ped06300 palms add` puts them.
void fillDatabase(const HostConfig &config)
{
    PalmRegister palms(config);
    for (const auto &h : kHandhelds)
        if (palms.add(PalmEntry{h.branch, h.code, h.name, true}))
            throw std::runtime_error("o palm " + std::string(h.code) + " já estava no banco novo " + palms.where());
}

int hotsyncOnly(const fs::path &dir, const std::string &name)
{
    // Found as the screen finds it: through the Install Aide calls.
    const fs::path desktop = dir / "palmdesktop";
    PltSetDesktopFolder(desktop.string().c_str());
    const std::string folder = hotsync::Dir_Usuario_HotSync(name);
    if (folder.empty()) {
        std::fprintf(stderr, "ped06300 demo: não há usuário do HotSync chamado \"%s\" em %s\n", name.c_str(),
                     desktop.string().c_str());
        return 1;
    }
    const fs::path backup = hotsync::Dir_Backup_HotSync(folder);
    writeOrders(backup, upperAZ(name));
    std::printf("HotSync de %s: pedidos gravados em %s\n", name.c_str(), backup.string().c_str());
    return 0;
}

void declareDemo(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("hotsync"), QStringLiteral("usuário do HotSync"), QStringLiteral("NOME")});
}

int runDemo(const Arguments &args)
{
    const std::vector<std::string> folders = args.positional();
    if (folders.size() > 1) {
        std::fprintf(stderr, "ped06300 demo: informe uma única pasta\n");
        return 2;
    }
    if (folders.empty() || folders.front().empty()) {
        std::fprintf(stderr, "uso: ped06300 demo PASTA [--hotsync NOME]\n");
        return 2;
    }
    const std::string &folder = folders.front();
    const std::string hotsyncUser = args.value("hotsync");
    const fs::path dir = fs::absolute(folder).lexically_normal();
    if (!hotsyncUser.empty())
        return hotsyncOnly(dir, hotsyncUser);

    const fs::path config = dir / "config", data = dir / "data", palm = dir / "palm", desktop = dir / "palmdesktop";
    // Only the demo's own folders go: DIR may hold other things of the user's.
    for (const fs::path &p : {config, data, palm, desktop})
        fs::remove_all(p);

    fs::create_directories(palm / "PED" / "Imp");
    fs::create_directories(data);

    HostConfig host;
    host.folder = qpath(config);
    host.branch = QStringLiteral("01");
    host.serverHost = QStringLiteral("127.0.0.1");
    host.serverPort = kDemoServerPort;
    host.database.driver = QStringLiteral("QSQLITE");
    host.database.database = qpath(data / "host.sqlite");
    host.save();
    // The registry value ends with the separator, as an installer writes it.
    host::writeSettingsValue(host, QLatin1String(host::kWebCliKey), QLatin1String(host::kPalmDirValue),
                             qpath(palm) + QLatin1Char('/'));
    host::writeSettingsValue(host, QLatin1String(host::kPalmDesktopKey), QLatin1String(host::kPalmDesktopPathValue),
                             qpath(desktop));
    fillDatabase(HostConfig::load(host.folder));

    std::string users = "# Usuários do HotSync desta máquina (demonstração)\n";
    for (const auto &h : kHandhelds) {
        users += std::string(h.name) + "\t" + h.folder + "\n";
        const fs::path backup = desktop / h.folder / "Backup";
        fs::create_directories(backup);
        if (h.orders)
            writeOrders(backup, h.name);
    }
    writeText(desktop / hotsync::kUsersFileName, users);

    std::printf("Ambiente de demonstração em %s\n"
                "  configuração:  %s\n"
                "  banco:         %s\n"
                "  pasta do Palm: %s\n"
                "  Palm Desktop:  %s\n"
                "Servidor do demo: ped06300-server --config %s (porta %d, só do demo)\n"
                "Abra com: ped06300-host --config %s\n"
                "Depois de abrir a tela, \"ped06300 demo %s --hotsync VENDEDOR01\" faz as vezes do HotSync.\n",
                dir.string().c_str(), config.string().c_str(), (data / "host.sqlite").string().c_str(),
                palm.string().c_str(), desktop.string().c_str(), config.string().c_str(), kDemoServerPort,
                config.string().c_str(), dir.string().c_str());
    return 0;
}

} // namespace

extern const Command kDemoCommand;
const Command kDemoCommand = {
    "demo", "monta um ambiente de demonstração completo numa pasta", &declareDemo, &runDemo,
    "uso: ped06300 demo PASTA [--hotsync NOME]\n"
    "\n"
    "Monta em PASTA um ambiente para experimentar a tela:\n"
    "  config/       host.ini (filial 01, servidor 127.0.0.1:8212, banco SQLite)\n"
    "                e settings.ini (PALMDir e a pasta do Palm Desktop); a porta\n"
    "                8212 é só do demo: o serviço do escritório fica na 8211\n"
    "  data/         host.sqlite com os palms das filiais 01 (001 VENDEDOR01,\n"
    "                002 VENDEDOR02) e 02 (001 VENDEDOR03), cadastrados como\n"
    "                faz \"ped06300 palms add\"\n"
    "  palm/         a pasta raiz do Palm, com PED e PED/Imp\n"
    "  palmdesktop/  os usuários do HotSync e suas pastas Backup; VENDEDOR01 e\n"
    "                VENDEDOR03 com pedidos, VENDEDOR02 sem\n"
    "\n"
    "Executado de novo, refaz essas quatro pastas do zero; o resto de PASTA não\n"
    "é tocado.\n"
    "\n"
    "--hotsync NOME grava de novo os pedidos de exemplo na pasta Backup do usuário\n"
    "NOME, como faria um HotSync depois que a abertura da tela limpou a pasta."};

} // namespace ped::cli
