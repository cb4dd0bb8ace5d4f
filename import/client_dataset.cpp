#include "client_dataset.h"

#include "common/ascii_case.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace ped {

namespace {

bool isIntegerType(FieldType t)
{
    return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::LargeInt;
}

std::uint64_t packDateTime(const DateTime &v)
{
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
        std::uint32_t size = 0;  // of the value
        std::uint32_t at = 0;    // the value's bytes in `text`
        std::uint32_t begin = 0, end = 0; // its rows in `rows`
        bool used = false;
    };
    int field = -1;
    std::string text;
    std::vector<Slot> slots;
    std::vector<std::uint32_t> rows;

    static std::uint64_t hashOf(std::string_view value) { return std::hash<std::string_view>()(value); }

    // The slot that holds `value`, or the free one where it belongs.
    Slot &slotOf(std::string_view value, std::uint64_t hash)
    {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot &slot = slots[i];
            if (!slot.used
                || (slot.hash == hash && std::string_view(text.data() + slot.at, slot.size) == value))
                return slot;
        }
    }
};

TClientDataSet::TClientDataSet(std::string name, std::vector<FieldDef> fields)
    : name_(std::move(name)), fields_(std::move(fields))
{
    for (const auto &f : fields_) {
        if (f.type == FieldType::String && f.size < 1)
            throw TableError(name_ + ": o campo texto " + f.name + " precisa de tamanho positivo");
    }
}

TClientDataSet::~TClientDataSet() = default;

const std::string &TClientDataSet::Name() const { return name_; }

void TClientDataSet::Close()
{
    active_ = false;
    pending_ = false;
    rows_ = 0;
    cursor_ = kNoRow;
    // Give the memory back: a closed table holds nothing.
    decltype(cells_)().swap(cells_);
    sharedOwners_.clear();
    shared_.clear();
    copies_.clear();
    index_.reset();
    foundValid_ = false;
}

void TClientDataSet::CreateDataSet()
{
    if (fields_.empty())
        throw TableError(name_ + ": a tabela não tem campos declarados");
    Close();
    active_ = true;
}

void TClientDataSet::Open()
{
    if (!active_)
        CreateDataSet();
}

bool TClientDataSet::Active() const { return active_; }

void TClientDataSet::SetLogChanges(bool) {}

// --- checks ----------------------------------------------------------------

void TClientDataSet::failIndex(int index) const
{
    throw TableError(name_ + ": não há campo na posição " + std::to_string(index));
}

void TClientDataSet::failType(int index, const char *what) const
{
    throw TableError(name_ + ": o campo " + fields_[std::size_t(index)].name + " não aceita " + what);
}

void TClientDataSet::failInactive(const char *what) const
{
    throw TableError(name_ + ": " + what + " com a tabela fechada");
}

void TClientDataSet::failNoRow(const char *what) const
{
    throw TableError(name_ + ": " + what + " sem registro corrente");
}

// --- appending --------------------------------------------------------------

void TClientDataSet::Append()
{
    checkActive("inclusão");
    if (pending_)
        Post();
    if (rows_ >= std::numeric_limits<std::uint32_t>::max())
        throw TableError(name_ + ": tabela cheia");
    Cell empty{};
    empty.null = true; // every field null until assigned
    cells_.resize(cells_.size() + fields_.size(), empty);
    pending_ = true;
}

void TClientDataSet::Post()
{
    checkActive("gravação");
    if (!pending_)
        return;
    pending_ = false;
    ++rows_;
    index_.reset();
    foundValid_ = false;
    cursor_ = filtered_ ? kNoRow : rows_ - 1;
}

void TClientDataSet::Reserve(std::size_t rows)
{
    // A hint only: a count beyond anything a handheld holds takes nothing.
    if (rows <= std::numeric_limits<std::uint16_t>::max())
        cells_.reserve(rows * fields_.size());
}

void TClientDataSet::ShareText(std::shared_ptr<const void> owner, std::string_view bytes)
{
    checkActive("partilha de texto");
    sharedOwners_.push_back(std::move(owner));
    shared_.push_back(bytes);
}

// Where a text value's bytes are kept: where they already lie when that is
// inside shared bytes, in a copy of the table's own otherwise.
const char *TClientDataSet::keep(std::string_view text)
{
    if (text.empty())
        return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    for (const std::string_view s : shared_) {
        const auto begin = reinterpret_cast<std::uintptr_t>(s.data());
        if (at >= begin && at - begin <= s.size() && text.size() <= s.size() - (at - begin))
            return text.data();
    }
    return copies_.emplace_back(text).data();
}

TClientDataSet::Cell &TClientDataSet::newCell(int index, const char *what)
{
    checkActive(what);
    if (!pending_)
        throw TableError(name_ + ": " + what + " fora de uma inclusão");
    Cell &c = cells_[rows_ * fields_.size() + std::size_t(index)];
    c.null = false;
    return c;
}

int TClientDataSet::FieldCount() const { return int(fields_.size()); }

const FieldDef &TClientDataSet::Field(int index) const
{
    checkIndex(index);
    return fields_[std::size_t(index)];
}

int TClientDataSet::FieldIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (equalsIgnoringCaseAZ(fields_[i].name, name))
            return int(i);
    return -1;
}

void TClientDataSet::SetString(int index, std::string_view text)
{
    checkIndex(index);
    const FieldDef &field = fields_[std::size_t(index)];
    checkType(index, field.type == FieldType::String, "texto");
    const std::string_view cut = text.substr(0, std::size_t(field.size));
    Cell &c = newCell(index, "atribuição");
    c.text = keep(cut);
    c.size = std::uint32_t(cut.size());
}

void TClientDataSet::SetInteger(int index, std::int32_t value)
{
    checkIndex(index);
    const FieldType t = fields_[std::size_t(index)].type;
    checkType(index, isIntegerType(t), "inteiro");
    // A 16-bit field cannot hold the value: storing it cut would change it.
    if (t == FieldType::SmallInt && (value < -32768 || value > 32767))
        throw TableError(name_ + ": valor " + std::to_string(value) + " fora da faixa do campo "
                         + fields_[std::size_t(index)].name);
    newCell(index, "atribuição").bits = std::uint64_t(std::uint32_t(value));
}

void TClientDataSet::SetBoolean(int index, bool value)
{
    checkIndex(index);
    checkType(index, fields_[std::size_t(index)].type == FieldType::Boolean, "lógico");
    newCell(index, "atribuição").bits = value ? 1 : 0;
}

void TClientDataSet::SetFloat(int index, double value)
{
    checkIndex(index);
    checkType(index, fields_[std::size_t(index)].type == FieldType::Float, "número real");
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    newCell(index, "atribuição").bits = bits;
}

void TClientDataSet::SetDateTime(int index, const DateTime &value)
{
    checkIndex(index);
    const FieldType t = fields_[std::size_t(index)].type;
    checkType(index, t == FieldType::Date || t == FieldType::DateTime, "data");
    DateTime v = value;
    if (t == FieldType::Date)
        v = DateTime{value.date, 0, 0, 0};
    newCell(index, "atribuição").bits = packDateTime(v);
}

// --- reading -----------------------------------------------------------------

const TClientDataSet::Cell &TClientDataSet::cell(int index) const
{
    checkIndex(index);
    checkActive("leitura");
    std::size_t row = cursor_;
    if (pending_)
        row = rows_;
    else if (cursor_ == kNoRow)
        failNoRow("leitura");
    return cells_[row * fields_.size() + std::size_t(index)];
}

std::pair<const std::uint32_t *, const std::uint32_t *> TClientDataSet::filteredRows() const
{
    if (foundValid_)
        return {found_, found_ + foundCount_};
    const std::size_t f = std::size_t(filterField_);
    if (!index_ || index_->field != filterField_) {
        // The index of the filter's field, built once for the rows as they are.
        auto idx = std::make_unique<FilterIndex>();
        idx->field = filterField_;
        std::size_t slots = 16;
        while (slots < 2 * rows_)
            slots *= 2;
        idx->slots.resize(slots);
        std::vector<FilterIndex::Slot *> slotOfRow(rows_, nullptr);
        // First pass: find each row's value and count the rows of each.
        for (std::size_t r = 0; r < rows_; ++r) {
            const Cell &c = cells_[r * fields_.size() + f];
            if (c.null)
                continue;
            const std::string_view value(c.text, c.size);
            const std::uint64_t hash = FilterIndex::hashOf(value);
            FilterIndex::Slot &slot = idx->slotOf(value, hash);
            if (!slot.used) {
                if (idx->text.size() + value.size() > std::numeric_limits<std::uint32_t>::max())
                    throw TableError(name_ + ": texto demais no campo " + fields_[f].name + " para filtrar");
                slot = {hash, c.size, std::uint32_t(idx->text.size()), 0, 0, true};
                idx->text.append(value);
            }
            ++slot.end;
            slotOfRow[r] = &slot;
        }
        // Each value's rows start where the previous value's end; placing
        // a row moves `end` from there on.
        std::uint32_t placed = 0;
        for (FilterIndex::Slot &slot : idx->slots) {
            const std::uint32_t count = slot.end;
            slot.begin = slot.end = placed;
            placed += count;
        }
        idx->rows.resize(placed);
        for (std::size_t r = 0; r < rows_; ++r)
            if (slotOfRow[r])
                idx->rows[slotOfRow[r]->end++] = std::uint32_t(r);
        index_ = std::move(idx);
    }
    const FilterIndex::Slot &slot = index_->slotOf(filterValue_, FilterIndex::hashOf(filterValue_));
    found_ = index_->rows.data() + slot.begin;
    foundCount_ = slot.used ? slot.end - slot.begin : 0;
    foundValid_ = true;
    return {found_, found_ + foundCount_};
}

int TClientDataSet::RecordCount() const
{
    if (!active_)
        return 0;
    if (!filtered_)
        return int(rows_);
    auto [b, e] = filteredRows();
    return int(e - b);
}

bool TClientDataSet::IsEmpty() const { return RecordCount() == 0; }

void TClientDataSet::First()
{
    checkActive("leitura");
    if (pending_)
        Post();
    if (!filtered_) {
        cursor_ = rows_ ? 0 : kNoRow;
        return;
    }
    auto [b, e] = filteredRows();
    cursor_ = b != e ? *b : kNoRow;
}

void TClientDataSet::Next()
{
    checkActive("leitura");
    if (pending_)
        Post();
    if (cursor_ == kNoRow)
        return;
    if (!filtered_) {
        cursor_ = cursor_ + 1 < rows_ ? cursor_ + 1 : kNoRow;
        return;
    }
    auto [b, e] = filteredRows();
    const std::uint32_t *next = std::upper_bound(b, e, std::uint32_t(cursor_));
    cursor_ = next != e ? *next : kNoRow;
}

bool TClientDataSet::Eof() const { return !active_ || (!pending_ && cursor_ == kNoRow); }

bool TClientDataSet::IsNull(int index) const { return cell(index).null; }

std::string_view TClientDataSet::AsString(int index) const
{
    const Cell &c = cell(index);
    checkType(index, fields_[std::size_t(index)].type == FieldType::String, "leitura como texto");
    return c.null || c.size == 0 ? std::string_view() : std::string_view(c.text, c.size);
}

std::int32_t TClientDataSet::AsInteger(int index) const
{
    const Cell &c = cell(index);
    checkType(index, isIntegerType(fields_[std::size_t(index)].type), "leitura como inteiro");
    return c.null ? 0 : std::int32_t(std::uint32_t(c.bits));
}

bool TClientDataSet::AsBoolean(int index) const
{
    const Cell &c = cell(index);
    checkType(index, fields_[std::size_t(index)].type == FieldType::Boolean, "leitura como lógico");
    return !c.null && c.bits != 0;
}

double TClientDataSet::AsFloat(int index) const
{
    const Cell &c = cell(index);
    checkType(index, fields_[std::size_t(index)].type == FieldType::Float, "leitura como número real");
    if (c.null)
        return 0.0;
    double value;
    std::memcpy(&value, &c.bits, sizeof value);
    return value;
}

DateTime TClientDataSet::AsDateTime(int index) const
{
    const Cell &c = cell(index);
    const FieldType t = fields_[std::size_t(index)].type;
    checkType(index, t == FieldType::Date || t == FieldType::DateTime, "leitura como data");
    return c.null ? DateTime{} : unpackDateTime(c.bits);
}

void TClientDataSet::SetFilterEquals(int index, std::string_view value)
{
    checkIndex(index);
    checkType(index, fields_[std::size_t(index)].type == FieldType::String, "filtro por texto");
    if (pending_)
        Post();
    filtered_ = true;
    filterField_ = index;
    filterValue_.assign(value);
    foundValid_ = false;
    if (active_)
        First();
}

void TClientDataSet::ClearFilter()
{
    filtered_ = false;
    filterField_ = -1;
    foundValid_ = false;
    if (active_)
        First();
}

bool TClientDataSet::Filtered() const { return filtered_; }

// --- the screen's two tables ----------------------------------------------

std::vector<FieldDef> pedidoTableFields()
{
    using T = FieldType;
    return {
        {"IDTABELA", T::String, 1},
        {"NRPEDIDO", T::String, 10},
        {"CDCLIENTE", T::String, 21},
        // One narrower than on the handheld: the 21st character is dropped.
        {"NRINSJURCLIE", T::String, 20},
        {"NRINSJURCLIEMASK", T::String, 30},
        {"NMRAZSOCCLIE", T::String, 50},
        {"DTPEDIDO", T::String, 10},
        {"DTENTPED", T::DateTime, 0},
        {"NRAFORIGPED", T::String, 30},
        {"DSPEDCLI", T::String, 200},
        {"DSPEDVEN", T::String, 200},
        {"CDVENDEDOR", T::String, 4},
        {"NMFANVEN", T::String, 50},
        {"CDMODPGTO", T::String, 5},
        {"DSMODPGTO", T::String, 30},
        {"IDORIGPED", T::String, 1},
        {"CDPRECOBASE", T::String, 2},
        {"DSPRECOBASE", T::String, 30},
    };
}

std::vector<FieldDef> itemPedidoTableFields()
{
    using T = FieldType;
    return {
        {"IDTABELA", T::String, 1},
        {"NRPEDIDO", T::String, 10},
        {"NRITEMPED", T::String, 10},
        {"CDPRODUTO", T::String, 10},
        {"CDARVPROD", T::String, 30},
        {"QTITEMPED", T::String, 10},
        {"VRPREUNITPED", T::String, 10},
        {"VRDESITPED", T::String, 10},
        {"SGUNIDADE", T::String, 10},
        {"NMPRODUTO", T::String, 50},
    };
}

} // namespace ped
