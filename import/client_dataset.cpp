#include "client_dataset.h"

#include "common/ascii_case.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace ped {

namespace {

// A text's word: the base (16 bits), the offset from it (32 bits) and the
// length (16 bits: no text field is wider than 65,535 characters).
constexpr std::size_t kMaxFields = 64; // the null flags are one word
constexpr std::size_t kMaxWidth = 0xFFFF;
constexpr std::size_t kMaxBases = 0xFFFF;
constexpr std::size_t kCopyBlock = std::size_t(64) << 10;

std::uint64_t packText(std::size_t base, std::size_t offset, std::size_t length)
{
    return (std::uint64_t(base) << 48) | (std::uint64_t(offset) << 16) | std::uint64_t(length);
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

// The rows of one text field, grouped by value, each value's rows in append
// order. The keys are views of the table's own text, which stays put until
// the table closes; the index goes whenever the rows change.
struct TClientDataSet::FilterIndex {
    int field = -1;
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> rows;
};

TClientDataSet::TClientDataSet(std::string name, std::vector<FieldDef> fields)
    : name_(std::move(name)), fields_(std::move(fields))
{
    for (const auto &f : fields_) {
        if (f.type == FieldType::String && f.size < 1)
            throw TableError(name_ + ": o campo texto " + f.name + " precisa de tamanho positivo");
        if (f.type == FieldType::String && std::size_t(f.size) > kMaxWidth)
            throw TableError(name_ + ": o campo texto " + f.name + " é largo demais");
    }
    if (fields_.size() > kMaxFields)
        throw TableError(name_ + ": a tabela tem campos demais");
    stride_ = fields_.size() + 1;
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
    decltype(words_)().swap(words_);
    bases_.clear();
    shared_.clear();
    copies_.clear();
    copyRoom_ = 0;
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

bool TClientDataSet::Active() const { return active_; }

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
    words_.resize(words_.size() + stride_, 0);
    words_.back() = ~std::uint64_t(0); // every field null until assigned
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
        words_.reserve(rows * stride_);
}

void TClientDataSet::ShareText(std::shared_ptr<const void> owner, std::string_view bytes)
{
    checkActive("partilha de texto");
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max() || bases_.size() >= kMaxBases)
        throw TableError(name_ + ": texto demais para a tabela");
    shared_.push_back({std::move(owner), bytes, std::uint16_t(bases_.size())});
    bases_.push_back(bytes.data());
}

// The word of a text value: where it already lies when that is inside
// shared bytes, in a copy of the table's own otherwise.
std::uint64_t TClientDataSet::keep(std::string_view text)
{
    if (text.empty())
        return 0;
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    for (const Shared &s : shared_) {
        const auto begin = reinterpret_cast<std::uintptr_t>(s.bytes.data());
        if (at >= begin && at - begin <= s.bytes.size() && text.size() <= s.bytes.size() - (at - begin))
            return packText(s.base, at - begin, text.size());
    }
    if (copyRoom_ < text.size()) {
        if (bases_.size() >= kMaxBases)
            throw TableError(name_ + ": texto demais para a tabela");
        copies_.push_back(std::make_unique<char[]>(kCopyBlock));
        bases_.push_back(copies_.back().get());
        copyRoom_ = kCopyBlock;
    }
    const std::size_t offset = kCopyBlock - copyRoom_;
    std::memcpy(copies_.back().get() + offset, text.data(), text.size());
    copyRoom_ -= text.size();
    return packText(bases_.size() - 1, offset, text.size());
}

std::string_view TClientDataSet::textOf(std::uint64_t word) const
{
    const std::size_t length = std::size_t(word & 0xFFFF);
    if (length == 0)
        return {};
    return {bases_[std::size_t(word >> 48)] + std::size_t((word >> 16) & 0xFFFFFFFF), length};
}

std::uint64_t &TClientDataSet::newWord(int index, const char *what)
{
    checkActive(what);
    if (!pending_)
        throw TableError(name_ + ": " + what + " fora de uma inclusão");
    std::uint64_t *row = words_.data() + rows_ * stride_;
    row[fields_.size()] &= ~(std::uint64_t(1) << index);
    return row[index];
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
    std::uint64_t &word = newWord(index, "atribuição");
    word = keep(text.substr(0, std::size_t(field.size)));
}

void TClientDataSet::SetDateTime(int index, const DateTime &value)
{
    checkIndex(index);
    const FieldType t = fields_[std::size_t(index)].type;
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
    if (pending_)
        return rows_;
    if (cursor_ == kNoRow)
        failNoRow("leitura");
    return cursor_;
}

// The index of a text field, built once for the rows as they are.
const TClientDataSet::FilterIndex &TClientDataSet::indexOf(int field) const
{
    if (index_ && index_->field == field)
        return *index_;
    auto idx = std::make_unique<FilterIndex>();
    idx->field = field;
    for (std::size_t r = 0; r < rows_; ++r)
        if (!isNull(r, field))
            idx->rows[textOf(word(r, field))].push_back(std::uint32_t(r));
    index_ = std::move(idx);
    return *index_;
}

std::span<const std::uint32_t> TClientDataSet::rowsOf(const FilterIndex &index, std::string_view value)
{
    const auto found = index.rows.find(value);
    if (found == index.rows.end())
        return {};
    return found->second;
}

std::pair<const std::uint32_t *, const std::uint32_t *> TClientDataSet::filteredRows() const
{
    if (!foundValid_) {
        const std::span<const std::uint32_t> rows = rowsOf(indexOf(filterField_), filterValue_);
        found_ = rows.data();
        foundCount_ = rows.size();
        foundValid_ = true;
    }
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

bool TClientDataSet::IsNull(int index) const
{
    checkIndex(index);
    return isNull(currentRow(), index);
}

std::string_view TClientDataSet::AsString(int index) const
{
    checkIndex(index);
    checkType(index, fields_[std::size_t(index)].type == FieldType::String, "leitura como texto");
    const std::size_t row = currentRow();
    return isNull(row, index) ? std::string_view() : textOf(word(row, index));
}

DateTime TClientDataSet::AsDateTime(int index) const
{
    checkIndex(index);
    const FieldType t = fields_[std::size_t(index)].type;
    checkType(index, t == FieldType::Date || t == FieldType::DateTime, "leitura como data");
    const std::size_t row = currentRow();
    return isNull(row, index) ? DateTime{} : unpackDateTime(word(row, index));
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

} // namespace ped
