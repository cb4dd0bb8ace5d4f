// ped06300 hotsync-users: the HotSync users as the screen sees them, and what
// each one's Backup folder holds; with --limpar, the screen's clean-up.
// Lets an operator check the users file and the folders without the screen.
#include "commands.h"

#include "common/nocase_path.h"
#include "common/os_error_text.h"
#include "hotsync/hotsync_users.h"
#include "hotsync/install_aide.h"
#include "hotsync/limpa_bkp.h"
#include "hotsync/users_file.h"
#include "hotsync/users_reading.h"
#include "import/import_folder_lock.h"
#include "office/backup_cleanup.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace ped::cli {

namespace {

const char *const kHelp =
    "uso: ped06300 hotsync-users --palm-desktop PASTA [--limpar --importacao PASTA]\n"
    "\n"
    "Lista os usuários do HotSync lidos do arquivo \"hotsync-users.txt\" da pasta\n"
    "do Palm Desktop (formato em docs/hotsync-users-file.md), na ordem dos índices,\n"
    "como a tela os vê. Uma linha por usuário, campos separados por tabulação:\n"
    "  índice, nome (bytes como no arquivo), pasta do usuário, e os arquivos de\n"
    "  pedido (PED.prc, PEDIDO.pdb, ITEMPEDIDO.pdb) presentes na pasta Backup,\n"
    "  com a grafia encontrada; \"-\" quando não há nenhum. Um arquivo com mais de\n"
    "  uma grafia na mesma pasta (PEDIDO.pdb e pedido.PDB) não é importado, e\n"
    "  nenhum arquivo de pedido dessa pasta é apagado; a coluna o diz.\n"
    "Linhas do arquivo de usuários ignoradas por erro aparecem como avisos.\n"
    "\n"
    "  --palm-desktop PASTA  pasta do Palm Desktop\n"
    "  --limpar              depois da lista, apaga os arquivos de pedido das pastas\n"
    "                        Backup, como a tela faz ao abrir, e mostra cada um:\n"
    "                        \"apagado\", \"não apagado\" (com o erro) ou \"mantido\"\n"
    "                        (com o motivo: mais de uma grafia do mesmo nome, ou uma\n"
    "                        importação daquele palm interrompida no meio)\n"
    "  --importacao PASTA    a pasta de importação (PED/Imp), obrigatória com\n"
    "                        --limpar: a limpeza espera a importação em andamento\n"
    "                        nela e mantém os pedidos de um palm cuja importação foi\n"
    "                        interrompida, como a tela\n"
    "\n"
    "Saída: 0 sem erro; 1 quando algum arquivo de pedido ficou (não pôde ser apagado\n"
    "ou foi mantido) ou outra importação ocupava a pasta; 2 uso incorreto.";

// Writes the bytes unchanged with fwrite rather than a format string, so a user name is printed
// exactly as the users file holds it, whatever its encoding, and a '%' in it is never read as a
// format.
void print(const std::string &text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// What the Backup folder holds of the order files, as the clean-up sees it.
std::string orderFilesColumn(const std::string &folder)
{
    // An empty folder name means the user has no folder; the column says so before any Backup
    // lookup is tried.
    if (folder.empty())
        return "(pasta desconhecida)";
    fs::path backup;
    try {
        // When more than one folder matches the Backup name, the column names every candidate and
        // lists no file, since none of them is picked.
        backup = hotsync::Dir_Backup_HotSync(folder);
    } catch (const hotsync::AmbiguousName &e) {
        return "(mais de uma pasta Backup: " + NoCaseMatch{e.candidates()}.names() + ")";
    }
    // The error_code overload turns a missing or unreadable path into "not a directory" instead of
    // an exception; both show as "(sem pasta Backup)".
    std::error_code ec;
    if (!fs::is_directory(backup, ec))
        return "(sem pasta Backup)";
    // One listing of the folder serves every order name, so all names are matched against the same
    // snapshot of its entries.
    const FolderListing listing(backup);
    std::string found;
    bool twins = false;
    for (const auto name : hotsync::kOrderFiles) {
        // twins stays true once any order name matches in more than one spelling; the files of
        // every name are still listed, and the note then covers the whole column.
        twins = twins || listing.find(name).ambiguous();
        // Every spelling found for one name is appended, comma-separated, so PEDIDO.pdb and
        // pedido.PDB in one folder show as "PEDIDO.pdb,pedido.PDB" in the order the entries come.
        for (const auto &entry : hotsync::orderFileEntries(listing, name))
            found += (found.empty() ? "" : ",") + entry.filename().string();
    }
    // "-" only when no order name matched at all; an ambiguous match still lists its spellings.
    if (found.empty())
        return "-";
    return twins ? found + " (mais de uma grafia: a importação para e a limpeza não apaga nenhum deles)" : found;
}

// One line of the listing: the user at `index`, as the screen sees it.
std::string userLine(std::int32_t index)
{
    // The name is read with the clean-up's capacity constant, so the name and folder listed are
    // the ones read with that capacity.
    const std::string name = hotsync::Nome_Usuario_HotSync(index, hotsync::kNameCapacityCleanUp);
    std::string folder;
    std::string files;
    try {
        // One catch covers the user-folder lookup and the Backup column: with no candidates the
        // name is shared by more than one user; with candidates the user folder exists in several
        // spellings.
        folder = hotsync::Dir_Usuario_HotSync(name);
        files = orderFilesColumn(folder);
    } catch (const hotsync::AmbiguousName &e) {
        // Cleared so that any ambiguous row shows "-" in the folder column, even if the folder was
        // found before the exception.
        folder.clear();
        files = e.candidates().empty() ? "(mais de um usuário com este nome)"
                                       : "(pasta em mais de uma grafia: " + NoCaseMatch{e.candidates()}.names() + ")";
    }
    // Tab-separated row ending in a newline, e.g. "0\tJOAO\t/x/JoaoA\t-\n" for a user with an
    // empty Backup.
    return std::to_string(index) + "\t" + name + "\t" + (folder.empty() ? "-" : folder) + "\t" + files + "\n";
}

// --limpar is a bare flag; the two folder options take a value, and run() rejects repeats through
// values().
void declare(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("palm-desktop"), QStringLiteral("pasta do Palm Desktop"), QStringLiteral("PASTA")});
    parser.addOption({QStringLiteral("limpar"), QStringLiteral("apaga os arquivos de pedido das pastas Backup")});
    parser.addOption({QStringLiteral("importacao"), QStringLiteral("pasta de importação (PED/Imp)"),
                      QStringLiteral("PASTA")});
}

int usage(const std::string &why)
{
    std::fprintf(stderr, "ped06300 hotsync-users: %s\n", why.c_str());
    // Exit code 2 is the help's "uso incorreto"; every argument error returns through here.
    return 2;
}

int run(const Arguments &args)
{
    // No positional argument is accepted; the first one is named in the message.
    if (!args.positional().empty())
        return usage("argumento desconhecido \"" + args.positional().front() + "\" (veja --help)");
    const std::vector<std::string> folders = args.values("palm-desktop");
    if (folders.empty())
        return usage("falta --palm-desktop PASTA (veja --help)");
    // A repeated or empty --palm-desktop is refused rather than one of the values being chosen.
    if (folders.size() > 1 || folders.front().empty())
        return usage("informe uma só pasta não vazia em --palm-desktop");
    const std::string &desktop = folders.front();
    const bool clean = args.isSet("limpar");
    const std::vector<std::string> imports = args.values("importacao");
    // --importacao may be absent when only listing, but when given it must be a single non-empty
    // folder.
    if (imports.size() > 1 || (!imports.empty() && imports.front().empty()))
        return usage("informe uma só pasta não vazia em --importacao");
    // Checked before anything is read, so a refused clean-up lists nothing and deletes nothing.
    if (clean && imports.empty())
        return usage("--limpar precisa de --importacao PASTA, a pasta de importação (PED/Imp), para não apagar os"
                     " pedidos de uma importação interrompida no meio");

    std::error_code ec;
    // A missing desktop folder is only a warning; the listing still runs against it.
    if (!fs::is_directory(desktop, ec))
        std::fprintf(stderr, "aviso: a pasta do Palm Desktop não existe: %s\n", desktop.c_str());

    // Must come before UsersReading and PltGetUserCount, which both read the users of the folder
    // set here.
    PltSetDesktopFolder(desktop.c_str());
    {
        // The listing, warnings included, from one reading of the users file.
        const hotsync::UsersReading reading;
        // Twins in the users file are reported, and nothing is read from any of them.
        if (!reading.file().twins.empty())
            std::fprintf(stderr, "aviso: o arquivo de usuários está em mais de uma grafia (%s); nenhum é lido\n",
                         NoCaseMatch{reading.file().twins}.names().c_str());
        for (const auto &s : reading.file().skipped)
            std::fprintf(stderr, "aviso: %s, linha %zu ignorada: %s\n", hotsync::kUsersFileName, s.lineNumber,
                         s.reason.c_str());

        print("índice\tnome\tpasta\tarquivos de pedido no Backup\n");
        // Rows go by index from 0 to count-1; a count of zero or less prints only the header.
        const std::int32_t count = PltGetUserCount();
        for (std::int32_t i = 0; i < count; ++i)
            print(userLine(i));
    }
    // Without --limpar the listing is the whole run, and it exits 0 even after warnings.
    if (!clean)
        return 0;

    // The folder is held as an import holds it: a clean-up never clears a
    // HotSync that another run is importing.
    std::optional<ImportFolderLock> lock;
    try {
        // The lock sits in an optional so a failure to take it is caught here; once taken, it is
        // held until run() returns, across the whole clean-up.
        lock.emplace(imports.front(), "limpeza das pastas Backup (ped06300 hotsync-users --limpar)");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "ped06300 hotsync-users: %s Nenhum arquivo foi apagado.\n", e.what());
        // Nothing has been deleted yet, and exit 1 is the help's "another import held the folder".
        return 1;
    }
    int exitCode = 0;
    // Each step is printed as it comes from clearBackupFolders, using the same import folder that
    // was locked.
    for (const auto &step : office::clearBackupFolders(imports.front())) {
        if (step.deleted()) {
            print("apagado\t" + step.entry.string() + "\n");
            continue;
        }
        // Any file left behind sets exit 1, but the loop goes on so that every step is reported.
        exitCode = 1;
        if (step.error) {
            print("não apagado\t" + step.entry.string() + "\t" + osErrorText(step.error) + "\n");
        } else {
            // A kept step with no entry concerns a user as a whole, so that user's index stands in
            // for the path.
            const std::string where =
                step.entry.empty() ? "(usuário " + std::to_string(step.userIndex) + ")" : step.entry.string();
            print("mantido\t" + where + "\t" + step.keptBecause + "\n");
        }
    }
    return exitCode;
}

} // namespace

// Registers the command's name, one-line summary, option setup, runner and help text.
extern const Command hotsyncUsersCommand = {
    "hotsync-users",
    "lista os usuários do HotSync e suas pastas Backup; --limpar as limpa",
    declare,
    run,
    kHelp,
};

} // namespace ped::cli
