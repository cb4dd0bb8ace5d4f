#include "import_run.h"

#include "batch_id.h"
#include "common/ascii_case.h"
#include "common/nocase_path.h"
#include "common/order_file_names.h"
#include "common/os_error_text.h"
#include "order_file.h"
#include "pdb_format.h"
#include "relaciona.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace ped {

namespace {

// What must hold of the Backup folder before anything is copied out of it.
// Returns the folder's listing, read once, for the copies.
FolderListing checkBackupFolder(ImportRunScreen &screen, const std::string &backupFolder)
{
    // Copying a folder onto itself would first delete the only copy of the
    // orders. The names are compared as the Palm Desktop's folders compare
    // them; the file system is asked as well, since on Linux two spellings
    // or a link can lead to the same folder.
    std::error_code sameError;
    if (equalsIgnoringCaseAZ(backupFolder, screen.importFolderWithSeparator())
        || fs::equivalent(fs::path(backupFolder), fs::path(screen.importFolderWithSeparator()), sameError))
        screen.endWithError(screen.message("DIR_N_UTIL"));

    // A name in two spellings ("PEDIDO.pdb" beside "pedido.PDB") leaves no
    // way to know which file holds the handheld's orders: the run stops
    // with nothing copied, and the clean-up leaves such a folder alone.
    FolderListing backup{fs::path(backupFolder)};
    std::string twins;
    for (const std::string_view orderFile : kBackupOrderFiles) {
        const NoCaseMatch found = backup.find(orderFile);
        if (found.ambiguous())
            twins += (twins.empty() ? "" : "; ") + found.names();
    }
    if (!twins.empty())
        screen.endWithError("A pasta Backup do HotSync " + backupFolder
                            + " tem o mesmo arquivo em mais de uma grafia: " + twins
                            + ". Não há como saber qual deles traz os pedidos do palm: nada foi importado e "
                              "nenhum arquivo da pasta foi apagado. Deixe nela uma só grafia de cada arquivo e "
                              "importe de novo.");

    // A database larger than any handheld writes: copying and loading it
    // would only take the import folder's disk and the desktop's memory.
    for (const std::string_view name : {kOrderDatabase, kItemDatabase}) {
        const NoCaseMatch found = backup.find(name);
        std::error_code error;
        const std::uintmax_t size = found.found() ? fs::file_size(found.path(), error) : 0;
        if (!error && size > pdb::kMaxFileBytes)
            screen.endWithError("O arquivo " + found.path().string() + " tem " + std::to_string(size)
                                + " bytes, mais que os " + std::to_string(pdb::kMaxFileBytes >> 20)
                                + " MiB que um banco de dados do palm pode ter. Nada foi importado e os arquivos"
                                  " continuam na pasta Backup do HotSync.");
    }
    return backup;
}

// Said when a HotSync writes a database while the run copies the pair:
// the copies could hold two different batches, or half of one.
std::string changedWhileCopied(const fs::path &source)
{
    return "O arquivo " + source.string()
           + " mudou enquanto era copiado: um HotSync está gravando na pasta Backup agora. Nada foi importado e os"
             " arquivos continuam lá; espere o HotSync terminar e importe de novo.";
}

// Copies one order database from the Backup folder into the import folder,
// replacing the copy of an earlier run. Returns the source as it was
// copied.
CopiedFile copyFromBackup(ImportRunScreen &screen, const FolderListing &backup, std::string_view name)
{
    const NoCaseMatch sourceFile = backup.find(name);
    std::error_code statError;
    if (!sourceFile.found() || !fs::is_regular_file(sourceFile.path(), statError))
        screen.endWithError(screen.message("Not_File"));
    const std::optional<FileIdentity> before = fileIdentity(sourceFile.path());
    if (!before)
        screen.endWithError(screen.message("Not_File"));

    // Every earlier copy goes, in whatever case it was written: these are
    // the run's own copies, and the load must find the fresh one alone.
    for (const fs::path &old : lookupNoCase(screen.importFolderWithSeparator(), name).candidates) {
        std::error_code ignored;
        if (!fs::is_directory(fs::symlink_status(old, ignored)))
            fs::remove(old, ignored);
    }

    std::error_code copyError;
    const fs::path destination = screen.importFolderWithSeparator() + std::string(name);
    if (!fs::copy_file(sourceFile.path(), destination, fs::copy_options::overwrite_existing, copyError))
        screen.endWithError("Não foi possível copiar " + sourceFile.path().string() + " para " + destination.string()
                            + ": " + osErrorText(copyError) + ".");
    if (fileIdentity(sourceFile.path()) != before)
        screen.endWithError(changedWhileCopied(sourceFile.path()));
    return {sourceFile.path(), *before};
}

// Loads one database into its table. The load itself never fails loudly;
// a table left closed means the database could not be read, and going on
// would record and clear orders that were never written.
void load(ImportRunScreen &screen, TClientDataSet &table, TPDBDataSet &database)
{
    const std::string reason = Relaciona_PDB_Componente(table, database, screen.importFolder());
    if (!table.Active())
        screen.endWithError("Não foi possível ler o banco de dados " + database.PDBFilename
                            + " do palm. Nada foi importado e os arquivos continuam na pasta Backup do HotSync.\n"
                            + reason);
}

} // namespace

ImportOutcome runImport(ImportRunScreen &screen)
{
    // 1. The handheld must pass the validation; its failure has shown its
    //    message and leaves the screen as it was.
    screen.validateHandheld();

    try {
        const std::string name = screen.handheldName();
        // The name becomes part of the order file's name: refuse it before
        // anything is copied rather than after the tables are loaded.
        checkHandheldName(name);

        // The handheld's HotSync Backup folder becomes the current folder
        // (nothing relies on it).
        const std::string backupFolder = screen.backupFolderOf(name);
        std::error_code ignored;
        fs::current_path(fs::path(backupFolder), ignored);

        // The two databases into the import folder, orders first, once the
        // Backup folder passed its checks. A HotSync that rewrote the first
        // while the second was copied would pair two batches: checked again
        // once both are copied.
        const FolderListing backup = checkBackupFolder(screen, backupFolder);
        const CopiedFiles copied = {copyFromBackup(screen, backup, kOrderDatabase),
                                    copyFromBackup(screen, backup, kItemDatabase)};
        for (const CopiedFile &file : copied) {
            if (fileIdentity(file.source) != file.identity)
                screen.endWithError(changedWhileCopied(file.source));
        }
        screen.repaintScreen();

        // Both copies into their tables.
        load(screen, screen.orderTable(), screen.orderDatabase());
        load(screen, screen.itemTable(), screen.itemDatabase());

        // The batch: the identity of the two databases just loaded.
        const std::string batch = batchIdOf(screen.orderDatabase().BytesHash(), screen.itemDatabase().BytesHash());

        // The day's order text file, written and synced once for the batch
        // (none when there is no order); a batch that an earlier run wrote
        // already is not written again.
        const DateTime now = screen.now();
        const ImportOutcome outcome =
            Gera_Arquivo_Pedidos(screen.importFolder(), name, now.date, screen.shortDatePattern(),
                                 screen.orderTable(), screen.itemTable(), batch);
        if (outcome.alreadyWritten)
            screen.tellAlreadyWritten(outcome);

        // The history entry on the application server, under the busy
        // indicator. The batch makes a repeated call record nothing new.
        screen.showRecordingIndicator();
        HistoryEntry entry;
        entry.branch = screen.branch();
        entry.palmCode = screen.handheldCode();
        entry.message = screen.message("Import_Ok");
        entry.dateTime = screen.now();
        entry.idempotencyKey = batch;
        screen.recordHistory(entry, outcome);
        screen.hideBusyIndicator();

        // The orders are safe in the file and recorded: clear the Backup
        // folders so the next import does not find them again, but not a
        // database that a HotSync replaced since it was copied.
        screen.clearBackupFolders(copied);

        // The closing message.
        screen.showInformation("END");
        return outcome;
    } catch (...) {
        // Failure path: tidy the screen, then pass the same failure on.
        screen.hideBusyIndicator();
        screen.resetProgress();
        screen.repaintScreen();
        screen.bringToFront();
        throw;
    }
}

} // namespace ped
