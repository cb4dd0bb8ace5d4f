/*
 * An in-memory table of fixed fields in the manner of a client dataset. Each row is a run of
 * m_stride 64-bit words, one per field plus a last word of null flags, in which a set bit means
 * null. A text field's word points into bytes shared by ShareText or copied into the table's own
 * 64 KiB blocks, and a date packs into one word. Append opens a pending row that the Set calls
 * fill and Post counts. An equality filter on a text field is answered from a FilterIndex built
 * lazily and dropped whenever a row is posted, and the cursor walks its matching rows.
 */
#include "client_dataset.h"

#include "common/ascii_case.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace ped {

namespace {

// A text's word: the base (16 bits), the offset from it (32 bits) and the
// length (16 bits: no text field is wider than 65,535 characters).
constexpr std::size_t kMaxFields = 64; // the null flags are one word
// Both limits follow the word: a length fits 16 bits, and a base index must fit the 16-bit base
// field.
constexpr std::size_t kMaxWidth = 0xFFFF;
constexpr std::size_t kMaxBases = 0xFFFF;
// A text is cut to its field's width, at most 65,535 bytes, so it always fits into a fresh block
// of 65,536.
constexpr std::size_t kCopyBlock = std::size_t(64) << 10;

std::uint64_t packText(std::size_t base, std::size_t offset, std::size_t length)
{
    // Base 2, offset 10, length 3 gives 0x00020000000A0003; callers keep the offset within 32
    // bits.
    return (std::uint64_t(base) << 48) | (std::uint64_t(offset) << 16) | std::uint64_t(length);
}

std::uint64_t packDateTime(const DateTime &v)
{
    // Year in bits 40 to 55, then month, day, hour, minute and second a byte each down to bit 0.
    return (std::uint64_t(std::uint16_t(v.date.year)) << 40) | (std::uint64_t(std::uint8_t(v.date.month)) << 32)
        | (std::uint64_t(std::uint8_t(v.date.day)) << 24) | (std::uint64_t(std::uint8_t(v.hour)) << 16)
        | (std::uint64_t(std::uint8_t(v.minute)) << 8) | std::uint64_t(std::uint8_t(v.second));
}

DateTime unpackDateTime(std::uint64_t c)
{
    DateTime v;
    v.date.year = int((c >> 40) & 0xFFFF);
    v.date.month = int((c >> 32) & 0xFF);
    v.date.day = int((c >> 24) & 0xFF);
    v.hour = int((c >> 16) & 0xFF);
    v.minute = int((c >> 8) & 0xFF);
    v.second = int(c & 0xFF);
    return v;
}

} // namespace

// The rows of one text field grouped by value: every value's rows lie side
// by side in `rows`, in append order, and an open-addressing table of the
// values finds a value's group. Built in two passes over the rows (a
// counting sort), so the cost is linear in the rows. The values' bytes are
// copied side by side, and a slot holds all a lookup needs besides them, so
// that a lookup does not jump through the table's memory.
struct TClientDataSet::FilterIndex {
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t size = 0;           // of the value
        std::uint32_t at = 0;             // the value's bytes in `text`
        std::uint32_t begin = 0, end = 0; // its rows in `rows`
        bool used = false;
    };
    int field = -1;
    std::string text;
    std::vector<Slot> slots;
    std::vector<std::uint32_t> rows;

    static std::uint64_t hashOf(std::string_view value) { return std::hash<std::string_view>()(value); }

    // Where the slot of `value` is: the one holding it, or the free one
    // where it belongs.
    std::size_t find(std::string_view value, std::uint64_t hash) const
    {
        // indexOf makes the slot count a power of two and at least twice the rows, so the mask
        // wraps the probe and a free slot always ends it.
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot &slot = slots[i];
            // The stored hash is compared first, so most slots that hold another value are passed
            // without comparing bytes.
            if (!slot.used || (slot.hash == hash && std::string_view(text.data() + slot.at, slot.size) == value))
                return i;
        }
    }
};

TClientDataSet::TClientDataSet(std::string name, std::vector<FieldDef> fields)
    : m_name(std::move(name)), m_fields(std::move(fields))
{
    for (const auto &f : m_fields) {
        if (f.type == FieldType::String && f.size < 1)
            throw TableError(m_name + ": o campo texto " + f.name + " precisa de tamanho positivo");
        if (f.type == FieldType::String && std::size_t(f.size) > kMaxWidth)
            throw TableError(m_name + ": o campo texto " + f.name + " é largo demais");
    }
    if (m_fields.size() > kMaxFields)
        throw TableError(m_name + ": a tabela tem campos demais");
    // The extra word per row is the null flags, one bit per field, which is why at most 64 fields
    // are allowed.
    m_stride = m_fields.size() + 1;
}

TClientDataSet::~TClientDataSet() = default;

const std::string &TClientDataSet::Name() const { return m_name; }

// The filter field and value stay set; only the rows, the text they point into and the cached
// matches go.
void TClientDataSet::Close()
{
    m_active = false;
    m_pending = false;
    m_rows = 0;
    m_cursor = kNoRow;
    // Give the memory back: a closed table holds nothing.
    decltype(m_words)().swap(m_words);
    m_bases.clear();
    m_shared.clear();
    m_copies.clear();
    m_copyRoom = 0;
    m_index.reset();
    m_foundValid = false;
}

void TClientDataSet::CreateDataSet()
{
    if (m_fields.empty())
        throw TableError(m_name + ": a tabela não tem campos declarados");
    // Closing first discards any rows, so a second CreateDataSet starts empty.
    Close();
    m_active = true;
}

bool TClientDataSet::Active() const { return m_active; }

// --- checks ----------------------------------------------------------------

void TClientDataSet::failIndex(int index) const
{
    throw TableError(m_name + ": não há campo na posição " + std::to_string(index));
}

void TClientDataSet::failType(int index, const char *what) const
{
    throw TableError(m_name + ": o campo " + m_fields[std::size_t(index)].name + " não aceita " + what);
}

void TClientDataSet::failInactive(const char *what) const
{
    throw TableError(m_name + ": " + what + " com a tabela fechada");
}

void TClientDataSet::failNoRow(const char *what) const
{
    throw TableError(m_name + ": " + what + " sem registro corrente");
}

// --- appending --------------------------------------------------------------

void TClientDataSet::Append()
{
    checkActive("inclusão");
    // At most one row is ever pending; it lies after the m_rows posted ones and is not counted
    // until Post.
    if (m_pending)
        Post();
    // Row numbers are kept as 32-bit values in the filter index.
    if (m_rows >= std::numeric_limits<std::uint32_t>::max())
        throw TableError(m_name + ": tabela cheia");
    // Zeroed words read as empty text, since a zero length means empty.
    m_words.resize(m_words.size() + m_stride, 0);
    m_words.back() = ~std::uint64_t(0); // every field null until assigned
    m_pending = true;
}

void TClientDataSet::Post()
{
    checkActive("gravação");
    if (!m_pending)
        return;
    m_pending = false;
    ++m_rows;
    // The index and the cached matches describe the rows before this one, so both are dropped.
    m_index.reset();
    m_foundValid = false;
    // Unfiltered, the cursor lands on the new row; filtered, on none, since the new row need not
    // match.
    m_cursor = m_filtered ? kNoRow : m_rows - 1;
}

void TClientDataSet::Reserve(std::size_t rows)
{
    // A hint only: a count beyond anything a handheld holds takes nothing.
    if (rows <= std::numeric_limits<std::uint16_t>::max())
        m_words.reserve(rows * m_stride);
}

void TClientDataSet::ShareText(std::shared_ptr<const void> owner, std::string_view bytes)
{
    checkActive("partilha de texto");
    // The offset within shared bytes must fit the word's 32 bits.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max() || m_bases.size() >= kMaxBases)
        throw TableError(m_name + ": texto demais para a tabela");
    // The base index is the pointer's position in m_bases, which shared texts and copy blocks
    // number together.
    m_shared.push_back({std::move(owner), bytes, std::uint16_t(m_bases.size())});
    m_bases.push_back(bytes.data());
}

// The word of a text value: where it already lies when that is inside
// shared bytes, in a copy of the table's own otherwise.
std::uint64_t TClientDataSet::keep(std::string_view text)
{
    // Word 0 has length 0, so textOf returns empty without looking at any base.
    if (text.empty())
        return 0;
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    for (const Shared &s : m_shared) {
        const auto begin = reinterpret_cast<std::uintptr_t>(s.bytes.data());
        // The range test is written without adding to `at`: in 100 shared bytes, a text at offset
        // 90 fits with length 10 but not with 11.
        if (at >= begin && at - begin <= s.bytes.size() && text.size() <= s.bytes.size() - (at - begin))
            return packText(s.base, at - begin, text.size());
    }
    // The first copy finds no room (m_copyRoom starts at 0); the unused end of a full block is
    // left behind.
    if (m_copyRoom < text.size()) {
        if (m_bases.size() >= kMaxBases)
            throw TableError(m_name + ": texto demais para a tabela");
        m_copies.push_back(std::make_unique<char[]>(kCopyBlock));
        m_bases.push_back(m_copies.back().get());
        m_copyRoom = kCopyBlock;
    }
    const std::size_t offset = kCopyBlock - m_copyRoom;
    std::memcpy(m_copies.back().get() + offset, text.data(), text.size());
    m_copyRoom -= text.size();
    return packText(m_bases.size() - 1, offset, text.size());
}

std::string_view TClientDataSet::textOf(std::uint64_t word) const
{
    const std::size_t length = std::size_t(word & 0xFFFF);
    if (length == 0)
        return {};
    return {m_bases[std::size_t(word >> 48)] + std::size_t((word >> 16) & 0xFFFFFFFF), length};
}

std::uint64_t &TClientDataSet::newWord(int index, const char *what)
{
    checkActive(what);
    if (!m_pending)
        throw TableError(m_name + ": " + what + " fora de uma inclusão");
    // The pending row starts right after the posted ones; clearing its flag bit marks the field
    // assigned, and the caller writes the returned word.
    std::uint64_t *row = m_words.data() + m_rows * m_stride;
    row[m_fields.size()] &= ~(std::uint64_t(1) << index);
    return row[index];
}

int TClientDataSet::FieldCount() const { return int(m_fields.size()); }

const FieldDef &TClientDataSet::Field(int index) const
{
    checkIndex(index);
    return m_fields[std::size_t(index)];
}

int TClientDataSet::FieldIndex(std::string_view name) const
{
    // Names compare with only a..z folded; the first match wins and none gives -1.
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        if (equalsIgnoringCaseAZ(m_fields[i].name, name))
            return int(i);
    return -1;
}

void TClientDataSet::SetString(int index, std::string_view text)
{
    checkIndex(index);
    const FieldDef &field = m_fields[std::size_t(index)];
    checkType(index, field.type == FieldType::String, "texto");
    std::uint64_t &word = newWord(index, "atribuição");
    // A longer text is cut to the field's declared width in bytes.
    word = keep(text.substr(0, std::size_t(field.size)));
}

void TClientDataSet::SetDateTime(int index, const DateTime &value)
{
    checkIndex(index);
    const FieldType t = m_fields[std::size_t(index)].type;
    checkType(index, t == FieldType::Date || t == FieldType::DateTime, "data");
    DateTime v = value;
    if (t == FieldType::Date)
        v = DateTime{value.date, 0, 0, 0};
    newWord(index, "atribuição") = packDateTime(v);
}

// --- reading -----------------------------------------------------------------

std::size_t TClientDataSet::currentRow() const
{
    checkActive("leitura");
    // While a row is pending, reads see that row, so a row can be read while it is being filled.
    if (m_pending)
        return m_rows;
    if (m_cursor == kNoRow)
        failNoRow("leitura");
    return m_cursor;
}

// The index of a text field, built once for the rows as they are.
const TClientDataSet::FilterIndex &TClientDataSet::indexOf(int field) const
{
    // Only one index is kept, for the last field asked; filtering on another field rebuilds it.
    if (m_index && m_index->field == field)
        return *m_index;
    auto idx = std::make_unique<FilterIndex>();
    idx->field = field;
    std::size_t slots = 16;
    // Twenty rows, for example, take 16, then 32, then 64 slots.
    while (slots < 2 * m_rows)
        slots *= 2;
    idx->slots.resize(slots);
    std::vector<FilterIndex::Slot *> slotOfRow(m_rows, nullptr);
    // First pass: find each row's value and count the rows of each.
    for (std::size_t r = 0; r < m_rows; ++r) {
        // Null rows are left out, so no filter value finds them; a text assigned as empty is
        // indexed under the empty value.
        if (isNull(r, field))
            continue;
        const std::string_view value = textOf(word(r, field));
        const std::uint64_t hash = FilterIndex::hashOf(value);
        FilterIndex::Slot &slot = idx->slots[idx->find(value, hash)];
        if (!slot.used) {
            // A slot keeps its value's place in `text` in 32 bits.
            if (idx->text.size() + value.size() > std::numeric_limits<std::uint32_t>::max())
                throw TableError(m_name + ": texto demais no campo " + m_fields[std::size_t(field)].name
                                 + " para filtrar");
            slot = {hash, std::uint32_t(value.size()), std::uint32_t(idx->text.size()), 0, 0, true};
            idx->text.append(value);
        }
        // In this pass `end` counts the value's rows.
        ++slot.end;
        slotOfRow[r] = &slot;
    }
    // Each value's rows start where the previous value's end; placing a row
    // moves `end` from there on.
    std::uint32_t placed = 0;
    for (FilterIndex::Slot &slot : idx->slots) {
        const std::uint32_t count = slot.end;
        slot.begin = slot.end = placed;
        placed += count;
    }
    idx->rows.resize(placed);
    // Rows are placed in ascending order, so each group is sorted, which Next's binary search
    // depends on.
    for (std::size_t r = 0; r < m_rows; ++r)
        if (slotOfRow[r])
            idx->rows[slotOfRow[r]->end++] = std::uint32_t(r);
    m_index = std::move(idx);
    return *m_index;
}

std::span<const std::uint32_t> TClientDataSet::rowsOf(const FilterIndex &index, std::string_view value)
{
    const FilterIndex::Slot &slot = index.slots[index.find(value, FilterIndex::hashOf(value))];
    // A value in no row gives an empty range.
    if (!slot.used)
        return {};
    return {index.rows.data() + slot.begin, index.rows.data() + slot.end};
}

std::pair<const std::uint32_t *, const std::uint32_t *> TClientDataSet::filteredRows() const
{
    // m_found points into the index's rows, so it is invalidated wherever the index is reset.
    if (!m_foundValid) {
        const std::span<const std::uint32_t> rows = rowsOf(indexOf(m_filterField), m_filterValue);
        m_found = rows.data();
        m_foundCount = rows.size();
        m_foundValid = true;
    }
    return {m_found, m_found + m_foundCount};
}

int TClientDataSet::RecordCount() const
{
    if (!m_active)
        return 0;
    // A pending row is not counted until it is posted.
    if (!m_filtered)
        return int(m_rows);
    auto [b, e] = filteredRows();
    return int(e - b);
}

bool TClientDataSet::IsEmpty() const { return RecordCount() == 0; }

void TClientDataSet::First()
{
    checkActive("leitura");
    if (m_pending)
        Post();
    if (!m_filtered) {
        m_cursor = m_rows ? 0 : kNoRow;
        return;
    }
    auto [b, e] = filteredRows();
    // The cursor holds a row number, not a position among the matches.
    m_cursor = b != e ? *b : kNoRow;
}

void TClientDataSet::Next()
{
    checkActive("leitura");
    if (m_pending)
        Post();
    if (m_cursor == kNoRow)
        return;
    if (!m_filtered) {
        // Without a filter the cursor steps by one row, ending past the last.
        m_cursor = m_cursor + 1 < m_rows ? m_cursor + 1 : kNoRow;
        return;
    }
    auto [b, e] = filteredRows();
    // The next match is the first matching row numbered above the cursor, found by binary search
    // in the sorted group.
    const std::uint32_t *next = std::upper_bound(b, e, std::uint32_t(m_cursor));
    m_cursor = next != e ? *next : kNoRow;
}

// A pending row is never at the end, so it can be read before Post.
bool TClientDataSet::Eof() const { return !m_active || (!m_pending && m_cursor == kNoRow); }

bool TClientDataSet::IsNull(int index) const
{
    checkIndex(index);
    return isNull(currentRow(), index);
}

std::string_view TClientDataSet::AsString(int index) const
{
    checkIndex(index);
    checkType(index, m_fields[std::size_t(index)].type == FieldType::String, "leitura como texto");
    const std::size_t row = currentRow();
    // A null text reads as empty and a null date as a default DateTime.
    return isNull(row, index) ? std::string_view() : textOf(word(row, index));
}

DateTime TClientDataSet::AsDateTime(int index) const
{
    checkIndex(index);
    const FieldType t = m_fields[std::size_t(index)].type;
    checkType(index, t == FieldType::Date || t == FieldType::DateTime, "leitura como data");
    const std::size_t row = currentRow();
    return isNull(row, index) ? DateTime{} : unpackDateTime(word(row, index));
}

void TClientDataSet::SetFilterEquals(int index, std::string_view value)
{
    checkIndex(index);
    checkType(index, m_fields[std::size_t(index)].type == FieldType::String, "filtro por texto");
    // The pending row is posted first, so it is among the rows the filter looks at; First then
    // moves to the first match.
    if (m_pending)
        Post();
    m_filtered = true;
    m_filterField = index;
    m_filterValue.assign(value);
    m_foundValid = false;
    if (m_active)
        First();
}

void TClientDataSet::ClearFilter()
{
    m_filtered = false;
    m_filterField = -1;
    m_foundValid = false;
    // Clearing the filter moves the cursor back to the first row of all.
    if (m_active)
        First();
}

bool TClientDataSet::Filtered() const { return m_filtered; }

} // namespace ped
