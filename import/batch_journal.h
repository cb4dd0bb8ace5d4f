#pragma once
// The journal of a handheld's order files: how each HotSync batch (its
// identity: batch_id.h) reaches the day's file once and whole, whatever
// stops an import and however often the clerk retries.
//
// One journal per handheld lies beside its order files in the import
// folder, "<handheld name>_PEDIDOS.journal", a text file of one record per
// line, only ever appended to (docs/order-journal.md gives the format):
//
//   begin <batch> <offset> <day file>   the batch's lines go into <day file>
//                                       from byte <offset> on
//   done <batch> <end> <orders> <items> <day file>
//                                       they are there whole and synced, up
//                                       to byte <end>
//   cut <batch> <offset> <day file>     an import cut off while writing
//                                       left part of them: the file was cut
//                                       back to <offset>
//
// The order of syncs is what makes it safe: the "begin" record is on disk
// before the first line, the lines before the "done" record, and a cut
// before anything new is appended. So after a crash at any point the last
// record tells what the day's file holds: a "begin" with no "done" means
// the batch's lines may be there in part, and they go before anything else
// is written; a "done" means the batch is there whole and must not be
// written again, on that day or any later one.
//
// The journal never changes a byte of the order files beyond such a cut.
// It is locked while an import uses it, so two imports of one handheld
// (two desktops on a shared folder) cannot interleave their records.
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
    // Opens the journal at `path` (creating it empty when missing), locks
    // it and reads it. Throws FileWriteError when it cannot be opened, read
    // or locked (another import of the same handheld is under way), and when
    // it is damaged beyond a last record cut off in the middle: then nothing
    // can tell what the order files hold, and nothing is written.
    explicit BatchJournal(std::string path);
    ~BatchJournal();
    BatchJournal(const BatchJournal &) = delete;
    BatchJournal &operator=(const BatchJournal &) = delete;

    // The batch, when a "done" record names it.
    std::optional<WrittenBatch> written(const std::string &batch) const;

    // When the last record is a "begin" without its "done", cuts that day
    // file back to where the batch began (when it is longer), syncs the cut
    // and records it. Does nothing otherwise.
    void recover();

    // Records, synced, that `batch` is about to be written into `dayFile`
    // (a name in the journal's folder) from byte `offset` on. A journal
    // new to its folder has the folder synced too, so its name survives.
    void begin(const std::string &batch, long long offset, const std::string &dayFile);
    // Records, synced, that the batch's lines are in `dayFile` whole, up to
    // byte `end`; call only after the day's file was synced.
    void done(const std::string &batch, long long end, std::size_t orders, std::size_t items,
              const std::string &dayFile);

    const std::string &path() const { return m_path; }

private:
    struct Record {
        std::string kind; // "begin", "done" or "cut"
        std::string batch;
        long long offset = 0; // where a batch begins, or ends for "done"
        std::size_t orders = 0;
        std::size_t items = 0;
        std::string dayFile;
    };

    void read();
    void append(const Record &record);
    [[noreturn]] void fail(const std::string &what, int error) const;

    std::string m_path;
    int m_fd = -1;               // open and locked for the journal's lifetime
    bool m_folderSynced = false; // the journal's name is known to be on disk
    long long m_validBytes = 0;  // up to the end of its last whole record
    std::vector<Record> m_records;
};

} // namespace ped
