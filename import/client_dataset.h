#pragma once
// TClientDataSet: the small in-memory table that holds a handheld's orders or
// items between the reading of its database and the writing of the order
// file. Declared fields, rows in append order, null for fields never
// assigned, text cut to the field's width when stored, and a row filter.
//
// Rows lie side by side in one flat array of 8-byte words: one word per
// field, then one word of null flags. A text's word says where its bytes
// lie: in the database file the load read (see ShareText), so that a full
// handheld's tens of megabytes of text are not copied a second time, or in
// a copy the table keeps. A full handheld's tables are some 16 MB of words
// besides the files.
//
// Misuse (appending to a closed table, a setter or getter of the wrong type,
// a position outside the field list, reading a closed table) throws
// TableError; the load turns any such failure into a closed table.
#include "date_time.h"
#include "huge_pages.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ped {

// The kinds of field the order data need: text of a width, and the
// delivery date (a date-time; a date field would keep the day only).
enum class FieldType { String, Date, DateTime };

struct FieldDef {
    std::string name;
    FieldType type;
    int size = 0; // width in characters (= bytes, 8-bit text) for String; 0 otherwise
};

class TableError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TClientDataSet {
public:
    TClientDataSet(std::string name, std::vector<FieldDef> fields);
    ~TClientDataSet();
    TClientDataSet(const TClientDataSet &) = delete;
    TClientDataSet &operator=(const TClientDataSet &) = delete;

    const std::string &Name() const;

    // Lifecycle, as the load uses it.
    void Close();          // drops every row; the table is then closed
    void CreateDataSet();  // empty and open, from the declared fields
    bool Active() const;

    // Appending: Append starts a new current row (all null), the setters fill
    // it, Post makes it part of the table. Append while a row is pending
    // posts that row first. After Post the posted row is current when no
    // filter is set; with a filter the cursor is past the end.
    void Append();
    void Post();
    // About `rows` rows are coming: room for them is taken at once.
    void Reserve(std::size_t rows);
    // Text stored from now on that lies inside `bytes` is kept by reference
    // instead of copied; the table holds `owner` (which keeps `bytes`
    // unchanged and alive) until it closes. The load hands over the file it
    // reads this way.
    void ShareText(std::shared_ptr<const void> owner, std::string_view bytes);

    int FieldCount() const;
    const FieldDef &Field(int index) const;
    int FieldIndex(std::string_view name) const; // a..z case-insensitive; -1 when absent

    void SetString(int index, std::string_view text); // cut to the width
    void SetDateTime(int index, const DateTime &value); // a Date field keeps the day only

    // Reading, through the row filter when one is set.
    int RecordCount() const;   // rows that pass the filter; 0 when closed
    bool IsEmpty() const;
    void First();
    void Next();
    bool Eof() const;

    bool IsNull(int index) const;
    std::string_view AsString(int index) const; // String fields; empty for null
    DateTime AsDateTime(int index) const;       // all zero for null

    // Row filter: only rows whose text field `index` equals `value` (whole
    // text, bytes compared as they are; a null field equals nothing) take
    // part in reading, in append order, and the cursor goes to the first of
    // them. The first read after the rows changed maps every value of that
    // field to its rows in two passes over the rows (count, then place);
    // later selections on the same field only look the value up, so
    // selecting the rows of every key in turn costs time linear in rows +
    // keys. The filter stays set through
    // Close and CreateDataSet, like the component it stands for.
    //
    // The map is a hand-written open-addressing table over the rows grouped
    // by a counting sort (client_dataset.cpp). It pays its keep: with a
    // plain std::unordered_map of each value to a vector of its rows,
    // `ped06300 write-orders` on the full-size databases took 1.07 times as
    // long (bench_orders, 15 whole-process runs in turns, median of the
    // turns' ratios; wall medians 251.8 against 228.5 ms), and 1.08 times
    // run back to back; the map's node lookups and small allocations were a
    // fifth of the profile.
    void SetFilterEquals(int index, std::string_view value);
    void ClearFilter();
    bool Filtered() const;

private:
    struct FilterIndex;
    static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

    // The checks run on every read and write of a value: the test stays
    // inline, the message is built out of line only when one fails.
    void checkIndex(int index) const
    {
        if (index < 0 || static_cast<std::size_t>(index) >= m_fields.size())
            failIndex(index);
    }
    void checkType(int index, bool ok, const char *what) const
    {
        if (!ok)
            failType(index, what);
    }
    void checkActive(const char *what) const
    {
        if (!m_active)
            failInactive(what);
    }
    [[noreturn]] void failIndex(int index) const;
    [[noreturn]] void failType(int index, const char *what) const;
    [[noreturn]] void failInactive(const char *what) const;
    [[noreturn]] void failNoRow(const char *what) const;
    std::uint64_t &newWord(int index, const char *what); // of the row being appended
    std::size_t currentRow() const;
    bool isNull(std::size_t row, int index) const { return m_words[row * m_stride + m_fields.size()] >> index & 1; }
    std::uint64_t word(std::size_t row, int index) const { return m_words[row * m_stride + std::size_t(index)]; }
    std::uint64_t keep(std::string_view text);      // a text's word: shared, or copied
    std::string_view textOf(std::uint64_t word) const;
    const FilterIndex &indexOf(int field) const;
    static std::span<const std::uint32_t> rowsOf(const FilterIndex &index, std::string_view value);
    // The rows the filter lets through, ascending: [begin, end).
    std::pair<const std::uint32_t *, const std::uint32_t *> filteredRows() const;

    std::string m_name;
    std::vector<FieldDef> m_fields;
    bool m_active = false;

    std::size_t m_stride = 0; // words per row: the fields', then the null flags
    // Row r from r * m_stride. In huge pages: see huge_pages.h for what they
    // pay.
    std::vector<std::uint64_t, HugePageAllocator<std::uint64_t>> m_words;
    std::size_t m_rows = 0;     // posted rows
    bool m_pending = false;     // row m_rows is appended but not posted

    // Where text words point: a base, an offset from it and a length.
    std::vector<const char *> m_bases;
    struct Shared {
        std::shared_ptr<const void> owner;
        std::string_view bytes;
        std::uint16_t base;
    };
    std::vector<Shared> m_shared;
    std::vector<std::unique_ptr<char[]>> m_copies; // blocks of copied text, each a base
    std::size_t m_copyRoom = 0;                    // bytes free at the end of the last block

    std::size_t m_cursor = kNoRow; // row number of the current row; kNoRow = past the end

    bool m_filtered = false;
    int m_filterField = -1;
    std::string m_filterValue;
    mutable std::unique_ptr<FilterIndex> m_index; // null when stale
    // The filter value's rows in m_index, kept between First and Next.
    mutable const std::uint32_t *m_found = nullptr;
    mutable std::size_t m_foundCount = 0;
    mutable bool m_foundValid = false;
};

} // namespace ped
