#include "client_dataset.h"

#include "common/ascii_case.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

namespace ped {

namespace {

// Memory comes in blocks that double from 64 KiB up to one huge page
// (2 MiB), so a small table stays small while a large one is made of huge
// pages: each fresh 4 KiB page costs a fault, and on a virtual machine a
// fault is dear (a full handheld's orders would take some 13,000 of them).
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kDoublings = 5; // a small table's first block is 1/32 of a huge page
constexpr std::size_t kRowsTakenAhead = std::size_t(1) << 20;

// A text cell: base number (16 bits), offset from that base (26 bits) and
// length (22 bits, so no field is wider than 4 MiB - 1). A base is the start
// of a text block (never over 4 MiB) or of one 64 MiB window of shared
// bytes.
constexpr int kLengthBits = 22;
constexpr int kOffsetBits = 26;
constexpr std::uint64_t kLengthMask = (std::uint64_t(1) << kLengthBits) - 1;
constexpr std::uint64_t kOffsetMask = (std::uint64_t(1) << kOffsetBits) - 1;
constexpr std::size_t kMaxTextBases = std::size_t(1) << 16;

std::uint64_t packText(std::size_t block, std::size_t offset, std::size_t length)
{
    return (std::uint64_t(block) << (kOffsetBits + kLengthBits)) | (std::uint64_t(offset) << kLengthBits)
        | std::uint64_t(length);
}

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

// Rows grouped by the value of one text field. Key k, numbered in the order
// keys first appear, is keys[k]: its bytes, copied side by side into
// `keyBytes` so that a lookup compares against a small, dense array instead
// of text scattered through the whole table, and its rows, rows[rowsBegin,
// rowsEnd) in append order. Keys are found through an open-addressing table
// (0 = free slot, otherwise the key's hash in the high half and k + 1 in
// the low half); the hash in the slot settles most mismatches without
// touching the bytes at all.
//
// On a full handheld the index is larger than the processor's caches, and
// each lookup would wait on memory three times in a row: for the slot, the
// key, the key's bytes. Work comes in batches instead, and each step of a
// batch asks memory for what the next step needs for every key of the
// batch, so that those waits overlap.
//
// All of it lies in one block sized before it is built, so a large table's
// index is a few huge pages instead of a dozen growing arrays whose every
// fresh small page is a fault.
struct TClientDataSet::FilterIndex {
    struct Key {
        std::uint32_t bytesAt; // keyBytes[bytesAt, bytesAt + length)
        std::uint32_t length;
        std::uint32_t rowsBegin; // rows[rowsBegin, rowsEnd)
        std::uint32_t rowsEnd;
    };
    static constexpr std::size_t kBatch = 16;
    static constexpr std::uint64_t kHashBits = ~std::uint64_t(0xFFFFFFFF);

    int field = -1;
    Block memory;
    std::size_t slotCount = 0; // a power of two, at least twice the keys
    std::uint64_t *slots = nullptr;
    Key *keys = nullptr;
    std::uint32_t *rows = nullptr;
    char *keyBytes = nullptr;

    static std::uint64_t hashOf(std::string_view key) { return std::hash<std::string_view>()(key); }
    static std::size_t keyOf(std::uint64_t slot) { return std::size_t(slot & 0xFFFFFFFF) - 1; }

    std::string_view key(std::size_t k) const { return {keyBytes + keys[k].bytesAt, keys[k].length}; }
    std::span<const std::uint32_t> rowsOf(std::size_t k) const
    {
        return {rows + keys[k].rowsBegin, rows + keys[k].rowsEnd};
    }

    // The slot of `key`: the one holding it, or the free one where it belongs.
    std::uint64_t &slotOf(std::string_view key, std::uint64_t hash) const
    {
        const std::uint64_t tag = hash & kHashBits;
        const std::size_t mask = slotCount - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            std::uint64_t &slot = slots[i];
            if (slot == 0 || ((slot & kHashBits) == tag && this->key(keyOf(slot)) == key))
                return slot;
        }
    }

    // The three waits of a lookup, asked for ahead: the slot; once the slot
    // is in, the key it names; once that is in, the key's bytes and rows.
    void prefetchSlot(std::uint64_t hash) const { __builtin_prefetch(&slots[hash & (slotCount - 1)]); }
    const Key *likelyKey(std::uint64_t hash) const
    {
        const std::uint64_t slot = slots[hash & (slotCount - 1)];
        return slot != 0 && (slot & kHashBits) == (hash & kHashBits) ? &keys[keyOf(slot)] : nullptr;
    }
    void prefetchKey(std::uint64_t hash) const
    {
        if (const Key *k = likelyKey(hash))
            __builtin_prefetch(k);
    }
    void prefetchKeyData(std::uint64_t hash) const
    {
        if (const Key *k = likelyKey(hash)) {
            __builtin_prefetch(keyBytes + k->bytesAt);
            __builtin_prefetch(rows + k->rowsBegin);
        }
    }
    void prefetchAll(const std::uint64_t *hashes, std::size_t count) const
    {
        for (std::size_t i = 0; i < count; ++i)
            prefetchSlot(hashes[i]);
        for (std::size_t i = 0; i < count; ++i)
            prefetchKey(hashes[i]);
        for (std::size_t i = 0; i < count; ++i)
            prefetchKeyData(hashes[i]);
    }
};

TClientDataSet::TClientDataSet(std::string name, std::vector<FieldDef> fields)
    : name_(std::move(name)), fields_(std::move(fields))
{
    for (const auto &f : fields_) {
        if (f.type == FieldType::String) {
            if (f.size < 1)
                throw TableError(name_ + ": o campo texto " + f.name + " precisa de tamanho positivo");
            if (std::size_t(f.size) > kLengthMask)
                throw TableError(name_ + ": o campo texto " + f.name + " é largo demais");
        }
    }
    // Cells first, then the null flags, the row rounded up to whole cells.
    rowBytes_ = std::max<std::size_t>(8, (fields_.size() * 9 + 7) / 8 * 8);
    setDoublings(kDoublings);
}

void TClientDataSet::setDoublings(std::size_t doublings)
{
    doublings_ = doublings;
    firstRows_ = std::max<std::size_t>(1, (kHugePage / rowBytes_) >> doublings_);
    byFirstRows_ = RowDivider(firstRows_);
    byFullRows_ = RowDivider(firstRows_ << doublings_);
}

void TClientDataSet::Reserve(std::size_t rows)
{
    // Only before the first row: the blocks' layout depends on it.
    if (rows_ != 0 || pending_ || !rowBlocks_.empty() || !textBlocks_.empty())
        return;
    if (rows * rowBytes_ < kHugePage) {
        setDoublings(kDoublings);
        return;
    }
    // A large table takes all its blocks at once, and their pages are taken
    // in on a second thread while the rows are appended from the front. A
    // hint beyond what a handheld can hold takes no memory ahead.
    setDoublings(0);
    if (rows > kRowsTakenAhead)
        return;
    std::vector<std::pair<char *, std::size_t>> regions;
    while (rowCapacity_ < rows) {
        rowBlocks_.push_back(allocateLarge(firstRows_ * rowBytes_));
        rowCapacity_ += firstRows_;
        regions.emplace_back(rowBlocks_.back().get(), firstRows_ * rowBytes_);
    }
    takingIn_ = std::make_unique<BackgroundTakeIn>(std::move(regions));
}

// The cursor's readers ask for the same row several times in a row (null
// flag, then value, field after field): keep the last answer.
char *TClientDataSet::rowAt(std::size_t row) const
{
    if (row == lastRow_)
        return lastRowAt_;
    lastRowAt_ = rowAddress(row);
    lastRow_ = row;
    return lastRowAt_;
}

// Row blocks hold firstRows_ << i rows for i up to doublings_, then
// firstRows_ << doublings_ each: the block of a row follows by arithmetic.
char *TClientDataSet::rowAddress(std::size_t row) const
{
    const std::size_t geometric = firstRows_ * ((std::size_t(1) << doublings_) - 1);
    std::size_t block, within;
    if (row < geometric) {
        block = std::size_t(std::bit_width(byFirstRows_.divide(row) + 1)) - 1;
        within = row - firstRows_ * ((std::size_t(1) << block) - 1);
    } else {
        const std::size_t full = byFullRows_.divide(row - geometric);
        block = doublings_ + full;
        within = row - geometric - full * (firstRows_ << doublings_);
    }
    return rowBlocks_[block].get() + within * rowBytes_;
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
    takingIn_.reset();
    rowBlocks_.clear();
    rowCapacity_ = 0;
    lastRow_ = kNoRow;
    lastRowAt_ = nullptr;
    textBlocks_.clear();
    textBases_.clear();
    shared_.clear();
    textBlockSize_ = 0;
    textUsed_ = 0;
    setDoublings(kDoublings);
    index_.reset();
    spanValid_ = false;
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

void TClientDataSet::failInactive(const char *what) const
{
    throw TableError(name_ + ": " + what + " com a tabela fechada");
}

void TClientDataSet::Append()
{
    checkActive("inclusão");
    if (pending_)
        Post();
    if (rows_ >= std::numeric_limits<std::uint32_t>::max())
        throw TableError(name_ + ": tabela cheia");
    if (rows_ == rowCapacity_) {
        const std::size_t rows = firstRows_ << std::min(rowBlocks_.size(), doublings_);
        rowBlocks_.push_back(allocateLarge(rows * rowBytes_));
        rowCapacity_ += rows;
    }
    char *row = rowAt(rows_);
    const std::size_t n = fields_.size();
    std::memset(row, 0, n * 8);
    std::memset(row + n * 8, 1, n); // every field null until assigned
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
    spanValid_ = false;
    cursor_ = filtered_ ? kNoRow : rows_ - 1;
}

int TClientDataSet::FieldCount() const { return int(fields_.size()); }

void TClientDataSet::failIndex(int index) const
{
    throw TableError(name_ + ": não há campo na posição " + std::to_string(index));
}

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

void TClientDataSet::failType(int index, const char *what) const
{
    throw TableError(name_ + ": o campo " + fields_[std::size_t(index)].name + " não aceita " + what);
}

void TClientDataSet::setCell(int index, std::uint64_t value, const char *what)
{
    checkActive(what);
    if (!pending_)
        failNotAppending(what);
    putCell(index, value);
}

void TClientDataSet::putCell(int index, std::uint64_t value)
{
    char *row = rowAt(rows_);
    std::memcpy(row + std::size_t(index) * 8, &value, 8);
    row[fields_.size() * 8 + std::size_t(index)] = 0;
}

std::uint64_t TClientDataSet::storeText(std::string_view text)
{
    if (textBlocks_.empty() || textBlockSize_ - textUsed_ < text.size()) {
        if (textBases_.size() == kMaxTextBases)
            throw TableError(name_ + ": texto demais para a tabela");
        const std::size_t next = (kHugePage >> doublings_) << std::min(textBlocks_.size(), doublings_);
        textBlockSize_ = std::max(next, text.size());
        textBlocks_.push_back(allocateLarge(textBlockSize_));
        textBases_.push_back(textBlocks_.back().get());
        textUsed_ = 0;
    }
    std::memcpy(textBlocks_.back().get() + textUsed_, text.data(), text.size());
    const std::uint64_t packed = packText(textBases_.size() - 1, textUsed_, text.size());
    textUsed_ += text.size();
    return packed;
}

void TClientDataSet::ShareText(std::shared_ptr<const void> owner, std::string_view bytes)
{
    checkActive("partilha de texto");
    if (bytes.empty())
        return;
    const std::size_t windows = (bytes.size() + kOffsetMask) >> kOffsetBits;
    if (textBases_.size() + windows > kMaxTextBases)
        throw TableError(name_ + ": texto demais para a tabela");
    shared_.push_back({std::move(owner), reinterpret_cast<std::uintptr_t>(bytes.data()), bytes.size(),
                       textBases_.size()});
    for (std::size_t w = 0; w < windows; ++w)
        textBases_.push_back(bytes.data() + (w << kOffsetBits));
}

// The cell of `text` when it lies inside shared bytes; 0 otherwise.
std::uint64_t TClientDataSet::sharedCell(std::string_view text) const
{
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(text.data());
    for (const SharedText &s : shared_) {
        if (at >= s.begin && at - s.begin <= s.size && text.size() <= s.size - (at - s.begin)) {
            const std::size_t pos = at - s.begin;
            return packText(s.firstBase + (pos >> kOffsetBits), pos & kOffsetMask, text.size());
        }
    }
    return 0;
}

// The cell of a text value already cut to its width: the text where it
// lies in shared bytes, a copy otherwise, 0 for empty text.
std::uint64_t TClientDataSet::textCell(std::string_view text)
{
    if (text.empty())
        return 0;
    const std::uint64_t c = sharedCell(text);
    return c != 0 ? c : storeText(text);
}

const char *TClientDataSet::textAt(std::uint64_t c) const
{
    return textBases_[std::size_t(c >> (kOffsetBits + kLengthBits))] + std::size_t((c >> kLengthBits) & kOffsetMask);
}

void TClientDataSet::SetString(int index, std::string_view text)
{
    checkIndex(index);
    checkType(index, fields_[std::size_t(index)].type == FieldType::String, "texto");
    checkActive("atribuição");
    if (!pending_)
        failNotAppending("atribuição");
    putCell(index, textCell(text.substr(0, std::size_t(fields_[std::size_t(index)].size))));
}

void TClientDataSet::SetStrings(std::span<const int> fields, std::span<const std::string_view> values)
{
    checkActive("atribuição");
    if (!pending_)
        failNotAppending("atribuição");
    char *row = rowAt(rows_);
    char *nulls = row + fields_.size() * 8;
    for (const int index : fields) {
        checkIndex(index);
        const FieldDef &field = fields_[std::size_t(index)];
        checkType(index, field.type == FieldType::String, "texto");
        if (std::size_t(index) >= values.size())
            throw TableError(name_ + ": falta o valor do campo " + field.name);
        const std::uint64_t c = textCell(values[std::size_t(index)].substr(0, std::size_t(field.size)));
        std::memcpy(row + std::size_t(index) * 8, &c, 8);
        nulls[index] = 0;
    }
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
    setCell(index, std::uint64_t(std::uint32_t(value)), "atribuição");
}

void TClientDataSet::SetBoolean(int index, bool value)
{
    checkIndex(index);
    checkType(index, fields_[std::size_t(index)].type == FieldType::Boolean, "lógico");
    setCell(index, value ? 1 : 0, "atribuição");
}

void TClientDataSet::SetFloat(int index, double value)
{
    checkIndex(index);
    checkType(index, fields_[std::size_t(index)].type == FieldType::Float, "número real");
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    setCell(index, bits, "atribuição");
}

void TClientDataSet::SetDateTime(int index, const DateTime &value)
{
    checkIndex(index);
    const FieldType t = fields_[std::size_t(index)].type;
    checkType(index, t == FieldType::Date || t == FieldType::DateTime, "data");
    DateTime v = value;
    if (t == FieldType::Date)
        v = DateTime{value.date, 0, 0, 0};
    setCell(index, packDateTime(v), "atribuição");
}

// --- reading -------------------------------------------------------------

std::string_view TClientDataSet::textOf(std::size_t row, int index) const
{
    const std::uint64_t c = cell(row, index);
    const std::size_t len = std::size_t(c & kLengthMask);
    return len ? std::string_view(textAt(c), len) : std::string_view();
}

const TClientDataSet::FilterIndex &TClientDataSet::filterIndex(int f) const
{
    if (index_ && index_->field == f)
        return *index_;
    const std::size_t n = rows_;
    std::size_t keyBytesTotal = 0; // at most: every row a key of its own
    for (std::size_t r = 0; r < n; ++r)
        if (!cellNull(r, f))
            keyBytesTotal += std::size_t(cell(r, f) & kLengthMask);
    if (keyBytesTotal > std::numeric_limits<std::uint32_t>::max())
        throw TableError(name_ + ": texto demais no campo " + fields_[std::size_t(f)].name + " para filtrar");

    auto idx = std::make_unique<FilterIndex>();
    idx->field = f;
    idx->slotCount = 16;
    while (idx->slotCount < 2 * n)
        idx->slotCount *= 2;
    const std::size_t slotBytes = idx->slotCount * sizeof(std::uint64_t);
    const std::size_t keyRecordBytes = n * sizeof(FilterIndex::Key);
    const std::size_t rowBytes = n * sizeof(std::uint32_t);
    idx->memory = allocateLarge(slotBytes + keyRecordBytes + 2 * rowBytes + keyBytesTotal);
    char *at = idx->memory.get();
    idx->slots = reinterpret_cast<std::uint64_t *>(at);
    at += slotBytes;
    idx->keys = reinterpret_cast<FilterIndex::Key *>(at);
    at += keyRecordBytes;
    idx->rows = reinterpret_cast<std::uint32_t *>(at);
    at += rowBytes;
    std::uint32_t *keyOfRow = reinterpret_cast<std::uint32_t *>(at);
    at += rowBytes;
    idx->keyBytes = at;
    std::memset(idx->slots, 0, slotBytes);

    // Counting sort by key number: one pass to number the keys and count
    // their rows (in rowsEnd), one to place the rows, so the order within a
    // key is append order. The first pass goes a batch of rows at a time.
    constexpr std::uint32_t kNullKey = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t keys = 0;
    std::uint32_t keyBytesUsed = 0;
    std::string_view texts[FilterIndex::kBatch];
    std::uint64_t hashes[FilterIndex::kBatch];
    for (std::size_t first = 0; first < n; first += FilterIndex::kBatch) {
        const std::size_t count = std::min(FilterIndex::kBatch, n - first);
        for (std::size_t i = 0; i < count; ++i) {
            texts[i] = cellNull(first + i, f) ? std::string_view() : textOf(first + i, f);
            __builtin_prefetch(texts[i].data());
        }
        for (std::size_t i = 0; i < count; ++i)
            hashes[i] = FilterIndex::hashOf(texts[i]);
        idx->prefetchAll(hashes, count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t r = first + i;
            if (cellNull(r, f)) {
                keyOfRow[r] = kNullKey;
                continue;
            }
            const std::string_view text = texts[i];
            std::uint64_t &slot = idx->slotOf(text, hashes[i]);
            if (slot == 0) {
                if (!text.empty())
                    std::memcpy(idx->keyBytes + keyBytesUsed, text.data(), text.size());
                idx->keys[keys] = {keyBytesUsed, std::uint32_t(text.size()), 0, 0};
                keyBytesUsed += std::uint32_t(text.size());
                ++keys;
                slot = (hashes[i] & FilterIndex::kHashBits) | keys;
            }
            const std::size_t k = FilterIndex::keyOf(slot);
            ++idx->keys[k].rowsEnd;
            keyOfRow[r] = std::uint32_t(k);
        }
    }
    // Each key's rows begin where the previous key's end; placing a row
    // moves rowsEnd on from there to where they end.
    std::uint32_t placed = 0;
    for (std::uint32_t k = 0; k < keys; ++k) {
        const std::uint32_t count = idx->keys[k].rowsEnd;
        idx->keys[k].rowsBegin = idx->keys[k].rowsEnd = placed;
        placed += count;
    }
    constexpr std::size_t kAhead = 16;
    for (std::size_t r = 0; r < n; ++r) {
        if (r + kAhead < n && keyOfRow[r + kAhead] != kNullKey)
            __builtin_prefetch(&idx->keys[keyOfRow[r + kAhead]]);
        if (keyOfRow[r] != kNullKey)
            idx->rows[idx->keys[keyOfRow[r]].rowsEnd++] = std::uint32_t(r);
    }
    index_ = std::move(idx);
    spanValid_ = false;
    return *index_;
}

std::span<const std::uint32_t> TClientDataSet::rowsEqual(const FilterIndex &index, std::string_view value) const
{
    const std::uint64_t slot = index.slotOf(value, FilterIndex::hashOf(value));
    if (slot == 0)
        return {};
    return index.rowsOf(FilterIndex::keyOf(slot));
}

std::pair<const std::uint32_t *, const std::uint32_t *> TClientDataSet::filteredRows() const
{
    if (spanValid_ && index_ && index_->field == filterField_)
        return {spanBegin_, spanEnd_};
    const std::span<const std::uint32_t> rows = rowsEqual(filterIndex(filterField_), filterValue_);
    spanBegin_ = rows.data();
    spanEnd_ = rows.data() + rows.size();
    spanValid_ = true;
    return {spanBegin_, spanEnd_};
}

std::size_t TClientDataSet::PostedRows() const { return active_ ? rows_ : 0; }

std::size_t TClientDataSet::postedRow(std::size_t row, const char *what) const
{
    checkActive(what);
    if (row >= rows_)
        failNoRow(what);
    return row;
}

std::size_t TClientDataSet::CurrentRowNumber() const { return currentRow("leitura"); }

void TClientDataSet::PrefetchRow(std::size_t row) const
{
    if (!active_ || row >= rows_)
        return;
    const char *at = rowAddress(row);
    for (std::size_t b = 0; b < rowBytes_; b += 64)
        __builtin_prefetch(at + b);
    __builtin_prefetch(at + rowBytes_ - 1);
}

void TClientDataSet::PrefetchRowText(std::size_t row, int index) const
{
    if (active_ && row < rows_)
        RowRef(*this, rowAddress(row)).PrefetchText(index);
}

void TClientDataSet::RowRef::PrefetchText(int index) const
{
    const auto &fields = table_->fields_;
    if (index < 0 || std::size_t(index) >= fields.size() || fields[std::size_t(index)].type != FieldType::String)
        return;
    std::uint64_t c;
    std::memcpy(&c, at_ + std::size_t(index) * 8, 8);
    const std::size_t len = std::size_t(c & kLengthMask);
    if (len == 0 || at_[fields.size() * 8 + std::size_t(index)] != 0)
        return;
    const char *text = table_->textAt(c);
    for (std::size_t b = 0; b < len; b += 64)
        __builtin_prefetch(text + b);
    __builtin_prefetch(text + len - 1);
}

// Reading by number goes straight to the row, past rowAt's remembered
// answer, so that it changes nothing in the table.
TClientDataSet::RowRef TClientDataSet::Row(std::size_t row) const
{
    return RowRef(*this, rowAddress(postedRow(row, "leitura")));
}

bool TClientDataSet::RowRef::IsNull(int index) const
{
    table_->checkIndex(index);
    return at_[table_->fields_.size() * 8 + std::size_t(index)] != 0;
}

std::string_view TClientDataSet::RowRef::AsString(int index) const
{
    table_->checkIndex(index);
    table_->checkType(index, table_->fields_[std::size_t(index)].type == FieldType::String, "leitura como texto");
    if (at_[table_->fields_.size() * 8 + std::size_t(index)] != 0)
        return {};
    std::uint64_t c;
    std::memcpy(&c, at_ + std::size_t(index) * 8, 8);
    const std::size_t len = std::size_t(c & kLengthMask);
    return len ? std::string_view(table_->textAt(c), len) : std::string_view();
}

DateTime TClientDataSet::RowRef::AsDateTime(int index) const
{
    table_->checkIndex(index);
    const FieldType t = table_->fields_[std::size_t(index)].type;
    table_->checkType(index, t == FieldType::Date || t == FieldType::DateTime, "leitura como data");
    if (at_[table_->fields_.size() * 8 + std::size_t(index)] != 0)
        return DateTime{};
    std::uint64_t c;
    std::memcpy(&c, at_ + std::size_t(index) * 8, 8);
    return unpackDateTime(c);
}



std::span<const std::uint32_t> TClientDataSet::RowsEqual(int index, std::string_view value) const
{
    checkIndex(index);
    checkType(index, fields_[std::size_t(index)].type == FieldType::String, "filtro por texto");
    checkActive("leitura");
    return rowsEqual(filterIndex(index), value);
}

void TClientDataSet::RowsEqual(int index, std::span<const std::string_view> values,
                               std::span<std::span<const std::uint32_t>> rows) const
{
    checkIndex(index);
    checkType(index, fields_[std::size_t(index)].type == FieldType::String, "filtro por texto");
    checkActive("leitura");
    if (rows.size() < values.size())
        throw TableError(name_ + ": faltam lugares para as respostas da busca");
    const FilterIndex &idx = filterIndex(index);
    std::uint64_t hashes[FilterIndex::kBatch];
    for (std::size_t first = 0; first < values.size(); first += FilterIndex::kBatch) {
        const std::size_t count = std::min(FilterIndex::kBatch, values.size() - first);
        for (std::size_t i = 0; i < count; ++i)
            hashes[i] = FilterIndex::hashOf(values[first + i]);
        idx.prefetchAll(hashes, count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t slot = idx.slotOf(values[first + i], hashes[i]);
            rows[first + i] = slot == 0 ? std::span<const std::uint32_t>() : idx.rowsOf(FilterIndex::keyOf(slot));
        }
    }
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

std::size_t TClientDataSet::currentRow(const char *what) const
{
    checkActive(what);
    if (pending_)
        return rows_;
    if (cursor_ == kNoRow)
        failNoRow(what);
    return cursor_;
}

void TClientDataSet::failNotAppending(const char *what) const
{
    throw TableError(name_ + ": " + what + " fora de uma inclusão");
}

void TClientDataSet::failNoRow(const char *what) const
{
    throw TableError(name_ + ": " + what + " sem registro corrente");
}

std::uint64_t TClientDataSet::cell(std::size_t row, int index) const
{
    std::uint64_t value;
    std::memcpy(&value, rowAt(row) + std::size_t(index) * 8, 8);
    return value;
}

bool TClientDataSet::cellNull(std::size_t row, int index) const
{
    return rowAt(row)[fields_.size() * 8 + std::size_t(index)] != 0;
}

bool TClientDataSet::IsNull(int index) const
{
    checkIndex(index);
    return cellNull(currentRow("leitura"), index);
}

std::string_view TClientDataSet::AsString(int index) const
{
    checkIndex(index);
    checkType(index, fields_[std::size_t(index)].type == FieldType::String, "leitura como texto");
    const std::size_t row = currentRow("leitura");
    if (cellNull(row, index))
        return {};
    const std::uint64_t c = cell(row, index);
    const std::size_t len = std::size_t(c & kLengthMask);
    return len ? std::string_view(textAt(c), len) : std::string_view();
}

std::int32_t TClientDataSet::AsInteger(int index) const
{
    checkIndex(index);
    checkType(index, isIntegerType(fields_[std::size_t(index)].type), "leitura como inteiro");
    const std::size_t row = currentRow("leitura");
    return cellNull(row, index) ? 0 : std::int32_t(std::uint32_t(cell(row, index)));
}

bool TClientDataSet::AsBoolean(int index) const
{
    checkIndex(index);
    checkType(index, fields_[std::size_t(index)].type == FieldType::Boolean, "leitura como lógico");
    const std::size_t row = currentRow("leitura");
    return !cellNull(row, index) && cell(row, index) != 0;
}

double TClientDataSet::AsFloat(int index) const
{
    checkIndex(index);
    checkType(index, fields_[std::size_t(index)].type == FieldType::Float, "leitura como número real");
    const std::size_t row = currentRow("leitura");
    if (cellNull(row, index))
        return 0.0;
    const std::uint64_t bits = cell(row, index);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

DateTime TClientDataSet::AsDateTime(int index) const
{
    checkIndex(index);
    const FieldType t = fields_[std::size_t(index)].type;
    checkType(index, t == FieldType::Date || t == FieldType::DateTime, "leitura como data");
    const std::size_t row = currentRow("leitura");
    return cellNull(row, index) ? DateTime{} : unpackDateTime(cell(row, index));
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
    spanValid_ = false;
    if (active_)
        First();
}

void TClientDataSet::ClearFilter()
{
    filtered_ = false;
    filterField_ = -1;
    spanValid_ = false;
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
