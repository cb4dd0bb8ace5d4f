#pragma once
// The records of a handheld's import journal (batch_journal.h) as text:
// one record per line, fields separated by a blank, each line ending in LF.
// docs/order-journal.md gives the format; this is its one reader and writer.
//
//   begin <batch> <offset> length=<n> orders=<n> items=<n> xxh3=<hash> <day file>
//   done <batch> <end> <orders> <items> <day file>
//   cut <batch> <offset> <day file>
//   history <batch> <key> <branch> <code> <date-time> <message>
//   recorded <batch> <key> <entry>
//
// Journals written before the batch's length was kept have "begin <batch>
// <offset> <day file>" and no history records; they read as before.
//
// The reader is strict: the journal is what tells which orders the day's
// files hold, so a line that is no record stops everything. The one
// exception is a last record cut off while it was appended (a crash before
// its sync): shorter than any record can be, starting like one, and without
// its LF. It counts as not there.
#include "date_time.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ped {

// A journal that cannot be trusted: a line that is no record, or a file far
// larger than any journal grows. The text says which file and where, and
// that nothing was written or deleted on its word.
class JournalDamaged : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Years of daily imports stay well below this; a larger file is not read at
// all (it would only take the desktop's memory).
inline constexpr long long kMaxJournalBytes = 64LL << 20;
// No record is longer than this, so a longer unterminated last line was no
// record cut off by a crash.
inline constexpr std::size_t kMaxRecordBytes = 4096;

enum class RecordKind { Begin, Done, Cut, History, Recorded };

// What a "begin" of a newer journal knows of the batch's lines before they
// are written: enough for a recovery to tell them whole in the day's file.
struct BatchShape {
    long long length = 0;
    std::size_t orders = 0;
    std::size_t items = 0;
    std::uint64_t hash = 0; // XXH3 64-bit of the lines' bytes

    bool operator==(const BatchShape &) const = default;
};

// The shape of a batch's lines as they are made, one line at a time, so
// that it is known without keeping them all.
class BatchShaper {
public:
    BatchShaper();
    ~BatchShaper();
    BatchShaper(const BatchShaper &) = delete;
    BatchShaper &operator=(const BatchShaper &) = delete;

    void add(std::string_view line, bool orderLine);
    BatchShape shape() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    BatchShape m_shape;
};

// The shape of `lines`, a batch's bytes as they go into the day file.
BatchShape shapeOf(std::string_view lines, std::size_t orders, std::size_t items);

// The history entry of a batch, as the desktop sends it to the server.
struct HistoryCall {
    std::string batch;
    std::string key;      // the idempotency key: batch and handheld
    std::string branch;   // CDFILIAL
    std::string palmCode; // CDPALM
    DateTime dateTime;    // DTHISTORICO: when the import first wrote it
    std::string message;  // DSMENSAGEM (UTF-8)

    bool operator==(const HistoryCall &) const = default;
};

struct JournalRecord {
    RecordKind kind = RecordKind::Begin;
    std::string batch;
    // begin, cut: where the batch's lines begin in the day file; done:
    // where they end.
    long long offset = 0;
    std::optional<BatchShape> shape; // begin of a newer journal
    std::size_t orders = 0;          // done
    std::size_t items = 0;           // done
    std::string dayFile;             // begin, done, cut: a name in the journal's folder
    HistoryCall history;             // history (its batch is `batch`)
    std::string key;                 // recorded
    long long entry = 0;             // recorded: the server's NRHISTORICO

    bool operator==(const JournalRecord &) const = default;
};

struct JournalText {
    std::vector<JournalRecord> records;
    // Bytes up to the end of the last whole record; a torn last record
    // lies beyond.
    long long validBytes = 0;
};

// Reads the journal `text`; `path` names it in a refusal. Throws
// JournalDamaged.
JournalText parseJournal(std::string_view text, const std::string &path);

// The record's line, LF included.
std::string formatRecord(const JournalRecord &record);

// The bytes of the open journal `fd`, refused (JournalDamaged) before any
// is read when the file is larger than kMaxJournalBytes. FileWriteError when
// it cannot be read.
std::string readJournalBytes(int fd, const std::string &path);

// Reads the journal file at `path` whole, without locking it: a missing
// file reads as empty. Throws JournalDamaged, and FileWriteError when it
// cannot be read. For readers that change nothing (the clean-up, the day's
// account); the import itself goes through BatchJournal.
JournalText readJournalFile(const std::string &path);

// What the records say, in the order they were written.

// The batch whose "begin" has no "done" or "cut" after it: an import was
// cut off while writing it. Imports of one handheld never overlap, so only
// the last begin can be unfinished.
std::optional<JournalRecord> unfinishedBatch(const std::vector<JournalRecord> &records);
// The "done" record of `batch`, on any day.
std::optional<JournalRecord> doneRecord(const std::vector<JournalRecord> &records, const std::string &batch);
// The history entry kept for `batch` under `key`.
std::optional<HistoryCall> historyCall(const std::vector<JournalRecord> &records, const std::string &batch,
                                       const std::string &key);
// The server's entry number for `key`, once it acknowledged it.
std::optional<long long> recordedEntry(const std::vector<JournalRecord> &records, const std::string &key);
// The history entries the server has not acknowledged, of batches that are
// in a day's file whole (or had no order, so never began): oldest first.
std::vector<HistoryCall> owedHistories(const std::vector<JournalRecord> &records);

} // namespace ped
