#include "import_run.h"

#include "batch_id.h"
#include "batch_journal.h"
#include "file_copy.h"
#include "file_failure.h"
#include "import_folder_lock.h"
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

// A database that is there to copy: one entry of its name, a file.
bool isRegularFile(const NoCaseMatch &entry)
{
    std::error_code error;
    return entry.found() && fs::is_regular_file(entry.path(), error);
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
    if (!isRegularFile(sourceFile))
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

    const std::string destination = screen.importFolderWithSeparator() + std::string(name);
    if (const int error = copyFile(sourceFile.path().string(), destination))
        screen.endWithError(fileFailure("copiar \"" + sourceFile.path().string() + "\" para", destination,
                                        screen.importFolder(), error));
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

bool anyHistoryOf(const std::vector<JournalRecord> &records, const std::string &batch)
{
    for (const JournalRecord &r : records) {
        if (r.kind == RecordKind::History && r.batch == batch)
            return true;
    }
    return false;
}

// Sends, oldest first, every history entry the handheld's journal still
// owes (those of earlier imports that the server never acknowledged, and
// this one's), each under the busy indicator, and records each answer in
// the journal. Returns how many of earlier imports were sent; stops with the
// server's failure.
std::size_t sendOwedHistories(ImportRunScreen &screen, BatchJournal &journal, const std::string &batch)
{
    std::size_t earlier = 0;
    for (const HistoryCall &call : owedHistories(journal.records())) {
        // What the day's file holds of that batch, for the message when the
        // server cannot record it.
        OrderFileOutcome written;
        if (const std::optional<WrittenBatch> done = journal.written(call.batch))
            written = {screen.importFolder() + "/" + done->dayFile, done->orders, done->items, true};
        screen.showRecordingIndicator();
        const long long entry = screen.recordHistory(call, written);
        screen.hideBusyIndicator();
        journal.recorded(call.batch, call.key, entry);
        if (call.batch != batch) {
            screen.tellHistoryRecordedLate(call, entry);
            ++earlier;
        }
    }
    return earlier;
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

        // 2. The import folder is this run's alone until its clean-up is
        //    done: another run waits a few seconds, then stops.
        const ImportFolderLock folderLock(screen.importFolder(),
                                          "importação do palm " + handheldNameForMessage(name));

        // 3. The handheld's journal. An import cut off while it wrote a
        //    batch is finished (its lines all there) or taken out of the
        //    day's file before anything else happens.
        BatchJournal journal(orderJournalPath(screen.importFolder(), name));
        journal.recover();

        // 4. The handheld's HotSync Backup folder becomes the current folder
        //    (nothing relies on it), and must pass its checks. With no
        //    HotSync there, what an earlier import still owes the server is
        //    sent all the same.
        const std::string backupFolder = screen.backupFolderOf(name);
        std::error_code ignored;
        fs::current_path(fs::path(backupFolder), ignored);
        const FolderListing backup = checkBackupFolder(screen, backupFolder);
        if (!isRegularFile(backup.find(kOrderDatabase))) {
            sendOwedHistories(screen, journal, {});
            screen.endWithError(screen.message("Not_File"));
        }

        // 5. The two databases into the import folder, orders first. A
        //    HotSync that rewrote the first while the second was copied
        //    would pair two batches: checked again once both are copied.
        const CopiedFiles copied = {copyFromBackup(screen, backup, kOrderDatabase),
                                    copyFromBackup(screen, backup, kItemDatabase)};
        for (const CopiedFile &file : copied) {
            if (fileIdentity(file.source) != file.identity)
                screen.endWithError(changedWhileCopied(file.source));
        }
        screen.repaintScreen();

        // 6. Both copies into their tables.
        load(screen, screen.orderTable(), screen.orderDatabase());
        load(screen, screen.itemTable(), screen.itemDatabase());

        // 7. The batch: the identity of the bytes just loaded. Its history
        //    entry is kept in the journal before the day's file is touched,
        //    so that it can be sent later from there alone; a batch seen
        //    before keeps the entry (and time) it had then.
        const std::string batch = batchIdOf(screen.orderDatabase().BytesHash(), screen.itemDatabase().BytesHash());
        std::string key = historyKeyOf(batch, screen.branch(), screen.handheldCode());
        // A batch an earlier version of this program wrote (no history
        // record beside its "done") was sent under the batch alone: the
        // same key again makes the server answer with that entry.
        if (journal.written(batch) && !anyHistoryOf(journal.records(), batch))
            key = batch;
        if (!historyCall(journal.records(), batch, key)) {
            HistoryCall call;
            call.batch = batch;
            call.key = key;
            call.branch = screen.branch();
            call.palmCode = screen.handheldCode();
            call.dateTime = screen.now();
            call.message = screen.message("Import_Ok");
            journal.history(call);
        }

        // 8. The day's order text file, written and synced once for the
        //    batch (none when there is no order); a batch that an earlier
        //    run wrote already is not written again.
        ImportOutcome outcome;
        static_cast<OrderFileOutcome &>(outcome) =
            Gera_Arquivo_Pedidos(screen.importFolder(), name, screen.now().date, screen.shortDatePattern(),
                                 screen.orderTable(), screen.itemTable(), journal, batch);
        if (outcome.alreadyWritten)
            screen.tellAlreadyWritten(outcome);

        // 9. The history entries on the application server: this import's,
        //    and any an earlier import of this handheld still owes.
        outcome.earlierHistoriesSent = sendOwedHistories(screen, journal, batch);
        outcome.historyEntry = recordedEntry(journal.records(), key).value_or(0);

        // 10. The orders are safe in the file and recorded: clear the Backup
        //     folders so the next import does not find them again, but not a
        //     database that a HotSync replaced since it was copied.
        screen.clearBackupFolders(copied);

        // 11. The closing message.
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
