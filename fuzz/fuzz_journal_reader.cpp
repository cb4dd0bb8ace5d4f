// Feeds arbitrary bytes to the reader of a handheld's import journal, which
// a crash, a full disk or a careless hand may have damaged. The only failure
// allowed is JournalDamaged; anything else (a crash, a sanitizer report,
// another exception) is a fault of the reader.
//
// A journal that reads without refusal is also written again record by
// record and read back: the reader and the writer must agree on every
// field, and on where the whole records end.
#include "import/journal_records.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace ped;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    JournalText read;
    try {
        read = parseJournal(text, "fuzz.journal");
    } catch (const JournalDamaged &) {
        return 0;
    }
    if (read.validBytes < 0 || static_cast<std::size_t>(read.validBytes) > size)
        std::abort();

    // What the import asks of the records: none of it may fail.
    (void)unfinishedBatch(read.records);
    (void)owedHistories(read.records);
    for (const JournalRecord &r : read.records) {
        (void)doneRecord(read.records, r.batch);
        (void)historyCall(read.records, r.batch, r.history.key);
        (void)recordedEntry(read.records, r.key);
    }

    std::string again;
    for (const JournalRecord &r : read.records)
        again += formatRecord(r);
    const JournalText back = parseJournal(again, "fuzz.journal");
    if (back.records != read.records || back.validBytes != static_cast<long long>(again.size()))
        std::abort();
    return 0;
}
