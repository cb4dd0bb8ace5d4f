#pragma once
// The import run: what happens when the user presses the import button.
//
// It validates the chosen handheld, copies "PEDIDO.pdb" and "ITEMPEDIDO.pdb"
// out of the handheld's HotSync Backup folder into the import folder, loads
// both into the order and item tables, writes the day's order text file,
// records the history entry on the application server, clears the Backup
// folders and says that the import is done.
//
// The run itself is plain C++ and reads top to bottom in import_run.cpp. What
// it needs of the screen, the host and the HotSync users it asks through
// ImportRunScreen, which the import screen implements with its controls.
// The headless import (ped06300 import) has no front end of its own: it
// drives the same screen offscreen and prints what its message presenter
// recorded.
#include "client_dataset.h"
#include "date_time.h"
#include "pdb_dataset.h"

#include <string>

namespace ped {

// The six arguments of the history call, in the order the server takes them.
struct HistoryEntry {
    std::string branch;       // the current branch (FiliProc)
    std::string handheldCode; // the code box, three characters
    std::string text;         // the catalogue text of "Import_Ok"
    DateTime when;            // the local date and time of the call
    std::string arg5 = "1";
    std::string arg6 = "0";
};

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
    // (Dir_Backup_HotSync of Dir_Usuario_HotSync). Throws when the user has
    // no folder.
    virtual std::string backupFolderOf(const std::string &handheldName) = 0;
    // LimpaBKP: clears the order files of every user's Backup folder.
    virtual void clearBackupFolders() = 0;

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

    // The local clock and the application's short date pattern for the
    // order file's delivery date.
    virtual DateTime now() const = 0;
    virtual std::string shortDatePattern() const = 0;

    // ActiveShowAvi(main window, kind 1) / DeactiveShowAvi.
    virtual void showRecordingIndicator() = 0;
    virtual void hideBusyIndicator() = 0;
    // Calls "GravaHistorico" with the entry's six arguments and hands the
    // answer to CheckResultServ: returns only when the server recorded it.
    virtual void recordHistory(const HistoryEntry &entry) = 0;

    virtual void repaintScreen() = 0;
    // Failure path: progress bar to 0 and progress caption emptied.
    virtual void resetProgress() = 0;
    // Brings the application to the front.
    virtual void bringToFront() = 0;
};

// The order databases, in the order the run copies and loads them.
inline constexpr const char *kOrderDatabase = "PEDIDO.pdb";
inline constexpr const char *kItemDatabase = "ITEMPEDIDO.pdb";

// Runs the import. A failure of the validation passes on as it is; any
// later failure first tidies the screen (indicator hidden, progress reset,
// repainted, application in front) and then passes on unchanged.
// Returns the order file's path (empty when there was no order).
std::string runImport(ImportRunScreen &screen);

} // namespace ped
