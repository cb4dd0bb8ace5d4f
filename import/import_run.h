#pragma once
// The import run: what happens when the user presses the import button.
//
// It validates the chosen handheld, copies "PEDIDO.pdb" and "ITEMPEDIDO.pdb"
// out of the handheld's HotSync Backup folder into the import folder, loads
// both into the order and item tables, writes the day's order text file,
// records the history entry on the application server, clears the Backup
// folders and says that the import is done.
//
// Every step can be run again safely, so the clerk's natural answer to any
// failure, importing again, never loses or doubles an order:
//   - one run at a time holds the import folder (import_folder_lock.h), from
//     before its first copy to the end of its clean-up, so two handhelds'
//     runs never mix their copies;
//   - the two databases copied are one batch, known by a hash of the bytes
//     the run loads; the day's file takes each batch once and whole, and a
//     failure the run reports leaves none of it there (the handheld's
//     journal, batch_journal.h);
//   - the history call carries the batch and the handheld as its
//     idempotency key, so the server records it once; the journal keeps
//     the entry until the server acknowledges it, and the handheld's next
//     import sends what an earlier one still owes;
//   - the clean-up deletes only the databases the run copied, as they were,
//     never a HotSync that landed since, nor the databases of a handheld
//     whose journal holds an unfinished batch.
//
// The run itself is plain C++ and reads top to bottom in import_run.cpp. What
// it needs of the screen, the host and the HotSync users it asks through
// ImportRunScreen, which the import screen implements with its controls.
// The headless import (ped06300 import) has no front end of its own: it
// drives the same screen offscreen and prints what its message presenter
// recorded.
#include "client_dataset.h"
#include "common/file_identity.h"
#include "date_time.h"
#include "journal_records.h"
#include "order_file.h"
#include "pdb_dataset.h"

#include <string>

namespace ped {

// The history call: its six arguments, in the order the server takes them
// (named after the columns of HISTORICO_PALM that keep them), are the
// branch, the code, the message and the time of a HistoryCall
// (journal_records.h), then these two constants; the call's key makes a
// repeated call record nothing new.
inline constexpr const char *kHistoryIdParam1 = "1"; // IDPARAM1
inline constexpr const char *kHistoryIdParam2 = "0"; // IDPARAM2

class ImportRunScreen {
public:
    virtual ~ImportRunScreen() = default;

    // Vd_Palm with both flags set. Returns when the handheld passes; ends
    // the operation (throws) after its one message otherwise.
    virtual void validateHandheld() = 0;

    // What the run reads from the screen once the handheld passed.
    virtual std::string handheldName() const = 0;  // the name box
    virtual std::string handheldCode() const = 0;  // the code box
    virtual std::string importFolder() const = 0;  // the folder box, no trailing separator
    virtual std::string importFolderWithSeparator() const = 0; // stPathImp
    virtual std::string branch() const = 0;        // FiliProc

    // The HotSync user's Backup folder, ending in a separator
    // (Dir_Backup_HotSync of Dir_Usuario_HotSync), with what a clean-up cut
    // off half-way set aside there put back. Throws when the user has no
    // folder.
    virtual std::string backupFolderOf(const std::string &handheldName) = 0;
    // LimpaBKP after an import, while the run holds the import folder:
    // clears the order files of every user's Backup folder, except a copied
    // database that is no longer the file the run copied (a HotSync landed
    // since) and the databases of a handheld whose journal holds an
    // unfinished batch: those stay for the next import.
    virtual void clearBackupFolders(const CopiedFiles &copied) = 0;

    // The components the run loads and writes from.
    // (pdsPedido, pdsItemPedido, cdsPedido and cdsItemPedido on the screen.)
    virtual TPDBDataSet &orderDatabase() = 0;
    virtual TPDBDataSet &itemDatabase() = 0;
    virtual TClientDataSet &orderTable() = 0;
    virtual TClientDataSet &itemTable() = 0;

    // Texts are UTF-8, except the handheld's name, which is the Windows-1252
    // bytes a HotSync user's name is made of.
    // The catalogue's text for `key` (keys matched without regard to case).
    virtual std::string message(const std::string &key) const = 0;
    // MensErro(text, true): shows the error and ends the operation.
    [[noreturn]] virtual void endWithError(const std::string &text) = 0;
    // ShowMsg(key, information, OK, 0).
    virtual void showInformation(const std::string &key) = 0;
    // Tells the clerk that the batch was found in a day's file already and
    // was not written again (the outcome names the file).
    virtual void tellAlreadyWritten(const OrderFileOutcome &outcome) = 0;
    // Tells the clerk that the history entry of an earlier import, which the
    // server had not acknowledged, is recorded now, under `entry`.
    virtual void tellHistoryRecordedLate(const HistoryCall &call, long long entry) = 0;

    // The local clock and the application's short date pattern for the
    // order file's delivery date.
    virtual DateTime now() const = 0;
    virtual std::string shortDatePattern() const = 0;

    // ActiveShowAvi(main window, kind 1) / DeactiveShowAvi.
    virtual void showRecordingIndicator() = 0;
    virtual void hideBusyIndicator() = 0;
    // Calls "GravaHistorico" with the entry's six arguments and its key and
    // hands the answer to CheckResultServ: returns the server's entry number
    // (NRHISTORICO) only when the server recorded it. `written` is what the
    // day's file holds of the batch, for the message when the server cannot
    // record it.
    virtual long long recordHistory(const HistoryCall &entry, const OrderFileOutcome &written) = 0;

    virtual void repaintScreen() = 0;
    // Failure path: progress bar to 0 and progress caption emptied.
    virtual void resetProgress() = 0;
    // Brings the application to the front.
    virtual void bringToFront() = 0;
};

// What a run that reached its end left in the day's file, and on the server.
struct ImportOutcome : OrderFileOutcome {
    long long historyEntry = 0;           // the server's number for this import's history entry
    std::size_t earlierHistoriesSent = 0; // entries earlier imports still owed, recorded by this one
};

// Runs the import. A failure of the validation passes on as it is; any
// later failure first tidies the screen (indicator hidden, progress reset,
// repainted, application in front) and then passes on unchanged. Returning
// at all means the run reached its end.
ImportOutcome runImport(ImportRunScreen &screen);

} // namespace ped
