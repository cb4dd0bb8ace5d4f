#pragma once
// The day's account of an import folder that an office's handhelds share:
// for one day and each handheld, the batches its imports wrote into the
// day's file and whether the application server acknowledged their history,
// the batch an import left unfinished, and the HotSync waiting in its Backup
// folder (already written or not).
//
// It is read from the handhelds' journals (import/journal_records.h) and the
// HotSync users' Backup folders alone, without a lock and without changing
// a byte, so the account window, `ped06300 report` and the screen's status
// line can read it while an import runs. A journal that cannot be read is
// shown as such and counts as owed: nobody can tell what its handheld's
// files hold. Standard C++ only.
#include "import/date_time.h"
#include "import/journal_records.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ped::office {

// What the application server said of a batch's history entry.
enum class HistoryState {
    Recorded, // acknowledged, under `entry`
    Pending,  // kept in the journal and not acknowledged: the handheld's next import sends it
    NotKept,  // a journal of an older version of the program, which kept no history entries
};

// A batch in a day's file, or a HotSync without orders (its history is
// recorded all the same, and no file is written).
struct BatchAccount {
    std::string batch;
    std::optional<DateTime> importedAt; // when an import first took it; none in older journals
    std::size_t orders = 0;
    std::size_t items = 0;
    std::string dayFile; // a name in the import folder; empty for a HotSync without orders
    HistoryState history = HistoryState::NotKept;
    long long entry = 0;   // the server's number (NRHISTORICO) once Recorded
    std::string palmCode;  // CDPALM of its history entry; empty when none was kept
    bool onTheDay = false; // written on the account's day (else listed for its owed history)
};

// A batch an import was cut off while writing: the handheld's next import
// finishes it or takes it out of the day's file.
struct UnfinishedAccount {
    std::string batch;
    std::string dayFile;
    std::optional<DateTime> importedAt;
    std::optional<BatchShape> shape; // counts known to newer journals only
};

// What lies in a HotSync user's Backup folder for the next import.
struct WaitingHotSync {
    enum class State {
        NotImported,    // a batch the day's files do not hold yet
        AlreadyWritten, // the journal has it written: the next import writes nothing and clears it
        Incomplete,     // one of the two databases alone
        CannotTell,     // two spellings, no folder of its own, too large, unreadable: `note` says which
    };
    State state = State::NotImported;
    std::string dayFile; // AlreadyWritten: the file that holds it
    std::string note;    // Incomplete and CannotTell: why, in Portuguese (UTF-8)
};

struct HandheldAccount {
    std::string name; // Windows-1252 bytes, as the HotSync user or the journal spells it
    bool hotSyncUser = false;
    std::string journal;        // the journal's path; empty when the handheld has none
    std::string journalProblem; // why it could not be read (UTF-8); empty when it was
    std::vector<BatchAccount> batches; // the day's and those of other days still owing their history, in journal order
    std::optional<UnfinishedAccount> unfinished;
    std::optional<WaitingHotSync> waiting;

    std::size_t pendingHistories() const;
    // Something is owed: a history entry, an unfinished batch, or an account
    // that cannot be told because the journal cannot be read.
    bool owes() const;
};

struct DayAccount {
    Date day;
    std::string importFolder;
    std::vector<HandheldAccount> handhelds; // by name, a..z in any case
    std::string folderProblem; // the import folder could not be listed (UTF-8); empty when it was

    bool owes() const;
};

// The account of `day`: every HotSync user (through the Install Aide calls:
// the caller has named the Palm Desktop folder) and every handheld with a
// journal in `importFolder`.
DayAccount dayAccount(const std::string &importFolder, const Date &day);

// One handheld's journal alone, its Backup folder not looked at: what the
// screen's status line needs after a run.
HandheldAccount journalAccount(const std::string &importFolder, const std::string &name, const Date &day);

} // namespace ped::office
