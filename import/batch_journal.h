#pragma once
// The journal of a handheld's order files: how each HotSync batch (its
// identity: batch_id.h) reaches the day's file once and whole, whatever
// stops an import and however often the clerk retries, and which history
// entries the server still owes an acknowledgement for.
//
// One journal per handheld lies beside its order files in the import
// folder, "<handheld name>_PEDIDOS.journal", only ever appended to; its
// records are in journal_records.h and docs/order-journal.md:
//
//   history   the batch's history entry, kept before anything is written,
//             so that it can be sent again later from here alone
//   begin     the batch's lines are about to go into a day file from a given
//             byte on, with their length, counts and hash
//   done      they are there whole and synced
//   cut       an import that stopped left part of them: the file was cut
//             back to where they began
//   recorded  the server acknowledged the history entry, with its number
//
// The order of syncs is what makes it safe: "begin" is on disk before the
// first line, the lines before "done", and a cut before anything new is
// appended. So after a crash at any point the last record tells what the
// day's file holds: a "begin" with no "done" means the batch's lines may be
// there in part; a "done" means they are there whole and must not be
// written again, on that day or any later one.
//
// The journal never changes a byte of the order files beyond such a cut.
// It is locked while an import uses it, so two imports of one handheld
// cannot interleave their records.
#include "journal_records.h"
#include "line_file.h" // FileWriteError

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ped {

// Where a batch recorded as written lies.
struct WrittenBatch {
    std::string dayFile; // the order file's name, in the journal's folder
    long long end = 0;
    std::size_t orders = 0;
    std::size_t items = 0;
};

class BatchJournal {
public:
    // Opens the journal at `path`, locks it and reads it; a missing journal
    // reads as empty and is made (shared with the folder's group) with the
    // first record appended. Throws
    // FileWriteError when it cannot be opened, read or locked (another
    // import of the same handheld is under way), and JournalDamaged when it
    // is damaged beyond a last record cut off in the middle, or far too
    // large: then nothing can tell what the order files hold, and nothing
    // is written.
    explicit BatchJournal(std::string path);
    ~BatchJournal();
    BatchJournal(const BatchJournal &) = delete;
    BatchJournal &operator=(const BatchJournal &) = delete;

    const std::vector<JournalRecord> &records() const { return m_records; }

    // The batch, when a "done" record names it.
    std::optional<WrittenBatch> written(const std::string &batch) const;

    enum class Recovery { Nothing, Completed, Cut };
    // When the last batch record is a "begin" without its "done": if the
    // day file holds that batch's lines whole (the begin says their length
    // and hash), records it done; otherwise cuts the day file back to where
    // the batch began (when it is longer), syncs the cut and records it.
    Recovery recover();

    // Records, synced, that `batch` is about to be written into `dayFile`
    // (a name in the journal's folder) from byte `offset` on. (A journal's
    // first record makes it, and syncs its folder, so its name survives.)
    void begin(const std::string &batch, long long offset, const BatchShape &shape, const std::string &dayFile);
    // Records, synced, that the batch's lines are in `dayFile` whole, up to
    // byte `end`; call only after the day's file was synced.
    void done(const std::string &batch, long long end, std::size_t orders, std::size_t items,
              const std::string &dayFile);
    // Records, synced, that the day file was cut back to `offset`, where the
    // batch began; call only after the cut was synced.
    void cut(const std::string &batch, long long offset, const std::string &dayFile);
    // Records the batch's history entry, synced, before it is sent.
    void history(const HistoryCall &call);
    // Records, synced, the server's entry number for the history entry `key`.
    void recorded(const std::string &batch, const std::string &key, long long entry);

    const std::string &path() const { return m_path; }

private:
    void lock();
    void create();
    void append(const JournalRecord &record);
    [[noreturn]] void fail(const std::string &what, int error) const;

    std::string m_path;
    int m_fd = -1;               // open and locked for the journal's lifetime, once it exists
    long long m_validBytes = 0;  // up to the end of its last whole record
    std::vector<JournalRecord> m_records;
};

} // namespace ped
