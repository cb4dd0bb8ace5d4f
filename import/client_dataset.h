#pragma once
// TClientDataSet: the small in-memory table that holds a handheld's orders or
// items between the reading of its database and the writing of the order
// file. Declared fields, rows in append order, null for fields never
// assigned, text cut to the field's width when stored, and a row filter.
//
// Rows live in a chunked byte arena plus a fixed-size cell per field, so a
// table of 65,535 rows costs little more than the text it holds, and growing
// it never copies what is already stored.
//
// Misuse (appending to a closed table, a setter or getter of the wrong type,
// a position outside the field list, reading a closed table) throws
// TableError; the load turns any such failure into a closed table.
#include "date_time.h"
#include "large_buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ped {

enum class FieldType {
    String, SmallInt, Integer, LargeInt, Boolean, Float, Date, DateTime,
    // kinds that the load passes over (they stay null)
    Time, Currency, BCD, Word, AutoInc, Blob, Memo, WideString
};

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
    void Open();           // opens a closed table (empty); no-op when open
    bool Active() const;
    void SetLogChanges(bool on); // kept for the load's sake; no change log exists

    // Appending: Append starts a new current row (all null), the setters fill
    // it, Post makes it part of the table. Append while a row is pending
    // posts that row first. After Post the posted row is current when no
    // filter is set; with a filter the cursor is past the end.
    void Append();
    void Post();
    // A hint before the first row: about `rows` rows are coming. A table
    // that will be large then takes full-size blocks for them at once, and
    // a second thread takes their pages in while rows are appended.
    void Reserve(std::size_t rows);
    // Text stored from now on that lies inside `bytes` is kept by reference
    // instead of copied; the table holds `owner` (which keeps `bytes`
    // unchanged and alive) until it closes. The load hands over the file
    // it reads this way: a full handheld's text is tens of megabytes, and
    // copying it cost the load as much again in time and memory.
    void ShareText(std::shared_ptr<const void> owner, std::string_view bytes);

    int FieldCount() const;
    const FieldDef &Field(int index) const;
    int FieldIndex(std::string_view name) const; // a..z case-insensitive; -1 when absent

    void SetString(int index, std::string_view text); // cut to the width
    // SetString for several text fields of the row being appended at once:
    // field f takes values[f]. The load fills nearly every field this way,
    // a full handheld's two databases being close to two million values.
    void SetStrings(std::span<const int> fields, std::span<const std::string_view> values);
    void SetInteger(int index, std::int32_t value);    // SmallInt, Integer, LargeInt
    void SetBoolean(int index, bool value);
    void SetFloat(int index, double value);
    void SetDateTime(int index, const DateTime &value); // a Date field keeps the day only

    // Reading, through the row filter when one is set.
    int RecordCount() const;   // rows that pass the filter; 0 when closed
    bool IsEmpty() const;
    void First();
    void Next();
    bool Eof() const;

    bool IsNull(int index) const;
    std::string_view AsString(int index) const; // String fields; empty for null
    std::int32_t AsInteger(int index) const;    // 0 for null
    bool AsBoolean(int index) const;            // false for null
    double AsFloat(int index) const;            // 0 for null
    DateTime AsDateTime(int index) const;       // all zero for null

    // Reading without the cursor, for a caller that walks a whole table
    // itself (the order file joins the two tables this way): posted rows by
    // number, 0 to PostedRows() - 1 in append order, whatever the filter. A
    // row being appended is not among them. Misuse throws TableError like
    // the cursor's getters do.
    //
    // Row and PostedRows change nothing in the table, and RowsEqual changes
    // only its index (built for a field the first time it is asked): one
    // thread may read rows by number while another looks values up, as
    // long as nothing else changes the table meanwhile.
    std::size_t PostedRows() const; // 0 when closed
    std::size_t CurrentRowNumber() const; // the cursor's row, by number; throws past the end
    // One posted row, read field by field without finding it again. It holds
    // until the table closes.
    class RowRef {
    public:
        bool IsNull(int index) const;
        std::string_view AsString(int index) const; // String fields; empty for null
        DateTime AsDateTime(int index) const;       // Date, DateTime; all zero for null
        void PrefetchText(int index) const;         // PrefetchRowText for this row

    private:
        friend class TClientDataSet;
        RowRef(const TClientDataSet &table, const char *at) : table_(&table), at_(at) {}
        const TClientDataSet *table_;
        const char *at_;
    };
    RowRef Row(std::size_t row) const; // throws for a row not posted
    // Hints for a caller that knows which rows it reads next: memory is
    // asked for a row's cells, or for the bytes of one of its texts once
    // its cells are in. They change nothing and never fail.
    void PrefetchRow(std::size_t row) const;
    void PrefetchRowText(std::size_t row, int index) const;
    // The numbers of the posted rows whose text field `index` equals
    // `value`, in append order: the rows the filter below would let
    // through, without setting it or moving the cursor. The view holds
    // until the table's rows change or another field is asked for.
    std::span<const std::uint32_t> RowsEqual(int index, std::string_view value) const;
    // The same for many values, rows[i] for values[i]: their lookups
    // overlap their waits on memory, which on a full handheld's item table
    // is most of what a lookup costs.
    void RowsEqual(int index, std::span<const std::string_view> values,
                   std::span<std::span<const std::uint32_t>> rows) const;

    // Row filter: only rows whose text field `index` equals `value` (whole
    // text, bytes compared as they are; a null field equals nothing) take
    // part in reading, in append order, and the cursor goes to the first of
    // them. The first read after the rows changed builds an index on that
    // field (value -> rows in append order), so selecting the rows of every
    // key in turn costs time linear in rows + keys. The filter stays set
    // through Close and CreateDataSet, like the component it stands for.
    void SetFilterEquals(int index, std::string_view value);
    void ClearFilter();
    bool Filtered() const;

private:
    struct FilterIndex;
    using Block = LargeBuffer;
    void setDoublings(std::size_t doublings);
    static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

    // The checks run on every read and write of a value: the test stays
    // inline, the message is built out of line only when one fails.
    void checkIndex(int index) const
    {
        if (index < 0 || static_cast<std::size_t>(index) >= fields_.size())
            failIndex(index);
    }
    void checkType(int index, bool ok, const char *what) const
    {
        if (!ok)
            failType(index, what);
    }
    void checkActive(const char *what) const
    {
        if (!active_)
            failInactive(what);
    }
    [[noreturn]] void failIndex(int index) const;
    [[noreturn]] void failType(int index, const char *what) const;
    [[noreturn]] void failInactive(const char *what) const;
    [[noreturn]] void failNoRow(const char *what) const;
    [[noreturn]] void failNotAppending(const char *what) const;
    std::size_t currentRow(const char *what) const;
    void setCell(int index, std::uint64_t value, const char *what);
    void putCell(int index, std::uint64_t value); // setCell once its checks passed
    char *rowAt(std::size_t row) const;       // remembers its last answer
    char *rowAddress(std::size_t row) const;  // changes nothing
    std::uint64_t cell(std::size_t row, int index) const;
    bool cellNull(std::size_t row, int index) const;
    std::uint64_t storeText(std::string_view text); // the cell of the copy
    std::uint64_t sharedCell(std::string_view text) const;
    std::uint64_t textCell(std::string_view text); // shared, or copied
    const char *textAt(std::uint64_t cell) const;
    std::string_view textOf(std::size_t row, int index) const; // a text cell's bytes
    const FilterIndex &filterIndex(int field) const;
    std::span<const std::uint32_t> rowsEqual(const FilterIndex &index, std::string_view value) const;
    std::size_t postedRow(std::size_t row, const char *what) const;
    // The rows the filter lets through: [begin, end) of row numbers.
    std::pair<const std::uint32_t *, const std::uint32_t *> filteredRows() const;

    std::string name_;
    std::vector<FieldDef> fields_;
    bool active_ = false;

    // Rows in blocks, a row being one 8-byte cell per field followed by one
    // null flag per field; a text cell says where its bytes lie in the text
    // blocks. Blocks never move, so the table grows without copying what it
    // holds.
    // Division of a row number (below 2^32) by a fixed count of rows as a
    // multiplication: rowAddress runs for every row read, and a division
    // costs it several times more.
    struct RowDivider {
        RowDivider() = default;
        explicit RowDivider(std::size_t d)
            : one(d == 1), magic(d > 1 ? ~std::uint64_t(0) / d + 1 : 0) {}
        std::size_t divide(std::size_t x) const
        {
            return one ? x : std::size_t((static_cast<unsigned __int128>(x) * magic) >> 64);
        }
        bool one = true;
        std::uint64_t magic = 0;
    };
    RowDivider byFirstRows_, byFullRows_;
    std::size_t rowBytes_ = 0;
    std::size_t doublings_ = 0;   // blocks that double before full size
    std::size_t firstRows_ = 0;   // rows of the first block
    std::size_t rowCapacity_ = 0; // rows the blocks hold
    std::vector<Block> rowBlocks_;
    mutable std::size_t lastRow_ = kNoRow; // rowAt's last answer
    mutable char *lastRowAt_ = nullptr;
    std::size_t rows_ = 0;     // posted rows
    bool pending_ = false;     // row rows_ is appended but not posted

    // Text arena in blocks: a value never straddles two blocks.
    std::size_t textBlockSize_ = 0; // of the last block
    std::vector<Block> textBlocks_;
    std::size_t textUsed_ = 0; // bytes used in the last block
    // Bytes handed over by ShareText.
    struct SharedText {
        std::shared_ptr<const void> owner;
        std::uintptr_t begin;
        std::size_t size;
        std::size_t firstBase; // its first window in textBases_
    };
    std::vector<SharedText> shared_;
    // Where a text cell's offset counts from, by the cell's base number:
    // text blocks and windows of shared bytes, in the order they came.
    std::vector<const char *> textBases_;

    std::size_t cursor_ = kNoRow; // row number of the current row; kNoRow = past the end

    bool filtered_ = false;
    int filterField_ = -1;
    std::string filterValue_;
    mutable std::unique_ptr<FilterIndex> index_; // null when stale
    // Last, so that it stops before the blocks it works on go.
    std::unique_ptr<BackgroundTakeIn> takingIn_;
    // The filter's rows in index_, kept between First and Next so stepping
    // through one order's items needs no new lookup.
    mutable const std::uint32_t *spanBegin_ = nullptr;
    mutable const std::uint32_t *spanEnd_ = nullptr;
    mutable bool spanValid_ = false;
};

// The two tables of the screen.
std::vector<FieldDef> pedidoTableFields();     // cdsPedido, 18 fields
std::vector<FieldDef> itemPedidoTableFields(); // cdsItemPedido, 10 fields

} // namespace ped
