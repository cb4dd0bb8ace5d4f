// ped06300 hotsync-users: the HotSync users as the screen sees them, and what
// each one's Backup folder holds; with --limpar, the screen's clean-up.
// Lets an operator check the users file and the folders without the screen.
#include "commands.h"

#include "hotsync/hotsync_users.h"
#include "hotsync/install_aide.h"
#include "hotsync/limpa_bkp.h"
#include "hotsync/users_file.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace ped::cli {

namespace {

const char *const kHelp =
    "uso: ped06300 hotsync-users --palm-desktop PASTA [--limpar]\n"
    "\n"
    "Lista os usuários do HotSync lidos do arquivo \"hotsync-users.txt\" da pasta\n"
    "do Palm Desktop (formato em docs/hotsync-users-file.md), na ordem dos índices,\n"
    "como a tela os vê. Uma linha por usuário, campos separados por tabulação:\n"
    "  índice, nome (bytes como no arquivo), pasta do usuário, e os arquivos de\n"
    "  pedido (PED.prc, PEDIDO.pdb, ITEMPEDIDO.pdb) presentes na pasta Backup,\n"
    "  com a grafia encontrada; \"-\" quando não há nenhum.\n"
    "Linhas do arquivo de usuários ignoradas por erro aparecem como avisos.\n"
    "\n"
    "  --palm-desktop PASTA  pasta do Palm Desktop\n"
    "  --limpar              depois da lista, apaga os arquivos de pedido das pastas\n"
    "                        Backup, como a tela faz ao abrir, e mostra cada um\n"
    "\n"
    "Saída: 0 sem erro; 1 quando algum arquivo não pôde ser apagado; 2 uso incorreto.";

void print(const std::string &text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// What the Backup folder holds of the order files, as the clean-up sees it.
std::string orderFilesColumn(const std::string &folder)
{
    if (folder.empty())
        return "(pasta desconhecida)";
    const fs::path backup = hotsync::Dir_Backup_HotSync(folder);
    std::error_code ec;
    if (!fs::is_directory(backup, ec))
        return "(sem pasta Backup)";
    std::string found;
    for (const auto name : hotsync::kOrderFiles) {
        for (const auto &entry : hotsync::orderFileEntries(backup, name))
            found += (found.empty() ? "" : ",") + entry.filename().string();
    }
    return found.empty() ? "-" : found;
}

void declare(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("palm-desktop"), QStringLiteral("pasta do Palm Desktop"), QStringLiteral("PASTA")});
    parser.addOption({QStringLiteral("limpar"), QStringLiteral("apaga os arquivos de pedido das pastas Backup")});
}

int usage(const std::string &why)
{
    std::fprintf(stderr, "ped06300 hotsync-users: %s\n", why.c_str());
    return 2;
}

int run(const Arguments &args)
{
    if (!args.positional().empty())
        return usage("argumento desconhecido \"" + args.positional().front() + "\" (veja --help)");
    const std::vector<std::string> folders = args.values("palm-desktop");
    if (folders.empty())
        return usage("falta --palm-desktop PASTA (veja --help)");
    if (folders.size() > 1 || folders.front().empty())
        return usage("informe uma só pasta não vazia em --palm-desktop");
    const std::string &desktop = folders.front();
    const bool clean = args.isSet("limpar");

    std::error_code ec;
    if (!fs::is_directory(desktop, ec))
        std::fprintf(stderr, "aviso: a pasta do Palm Desktop não existe: %s\n", desktop.c_str());
    for (const auto &s : hotsync::readUsersFile(desktop).skipped)
        std::fprintf(stderr, "aviso: %s, linha %zu ignorada: %s\n", hotsync::kUsersFileName, s.lineNumber,
                     s.reason.c_str());

    PltSetDesktopFolder(desktop.c_str());
    print("índice\tnome\tpasta\tarquivos de pedido no Backup\n");
    const std::int32_t count = PltGetUserCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string name = hotsync::Nome_Usuario_HotSync(i, hotsync::kNameCapacityCleanUp);
        const std::string folder = hotsync::Dir_Usuario_HotSync(name);
        print(std::to_string(i) + "\t" + name + "\t" + (folder.empty() ? "-" : folder) + "\t" +
              orderFilesColumn(folder) + "\n");
    }
    if (!clean)
        return 0;

    int exitCode = 0;
    for (const auto &step : hotsync::LimpaBKP()) {
        if (step.error) {
            print("não apagado\t" + step.entry.string() + "\t" + step.error.message() + "\n");
            exitCode = 1;
        } else {
            print("apagado\t" + step.entry.string() + "\n");
        }
    }
    return exitCode;
}

} // namespace

extern const Command hotsyncUsersCommand = {
    "hotsync-users",
    "lista os usuários do HotSync e suas pastas Backup; --limpar as limpa",
    declare,
    run,
    kHelp,
};

} // namespace ped::cli
