#include "pdb_dataset.h"

#include "common/ascii_case.h"
#include "common/nocase_path.h"
#include "large_buffer.h"
#include "pdb_format.h"
#include "read_file.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace fs = std::filesystem;

namespace ped {

struct TPDBDataSet::Impl {
    // A reading still under way is stopped before anything it uses goes.
    ~Impl() { load.reset(); }

    std::vector<PDBFieldDef> fields;

    // The whole file, read at once; shared with a table that keeps its
    // text (see SharedBytes), so it is never changed once read.
    std::shared_ptr<const FileBytes> bytes;
    std::string_view view() const { return bytes ? bytes->view() : std::string_view(); }
    // While a file is still on its way in (null for bytes given whole): a
    // record is decoded only once its bytes are in.
    std::unique_ptr<FileLoad> load;
    void need(std::size_t end, int record) const
    {
        std::string error;
        if (load && !load->ensure(end, error))
            fail(record, error);
    }
    std::string file;  // how errors name it
    pdb::RecordList records;
    bool active = false;

    // Records split into their fields on the reading thread as they arrive,
    // while this thread copies the ones before them into a table. For each
    // record a status (kSplit, or kNotHere for a record left to
    // decodeCurrent: one that is malformed, which then says why, or too
    // long for these counts), then per field: a text's end counted from the
    // record's start, past its NUL, or a date's 2 bytes as stored. With the
    // dates here, this thread never has to read the record itself.
    struct Ahead {
        static constexpr std::uint16_t kSplit = 0, kNotHere = 1;
        static constexpr std::uint64_t kFinished = std::uint64_t(1) << 63;
        LargeBuffer split;
        std::size_t next = 0;                // the reading thread's own
        std::atomic<std::uint64_t> state{0}; // records split, kFinished once no more will be
        std::uint16_t *of(std::size_t record, std::size_t fieldCount) const
        {
            return reinterpret_cast<std::uint16_t *>(split.get()) + record * (fieldCount + 1);
        }
    };
    std::unique_ptr<Ahead> ahead;
    void splitArrived(std::size_t in, bool done) noexcept;
    bool takeSplit() const; // the current record from `ahead`, when it was split there

    std::size_t current = 0; // 0-based; == records.size() at the end
    // The current record's fields are in `values`. Open leaves the first
    // record to be decoded by the first read; First and Next decode at once.
    mutable bool decoded = false;
    // Per field of the current record: a text's bytes without its NUL, or a
    // date's 2 bytes. Views into `bytes`, reused from record to record.
    mutable std::vector<std::string_view> values;
    // dd/mm/yyyy of a date read as text; short enough to stay inline.
    mutable std::vector<std::string> dateTexts;

    mutable std::string lastError;

    [[noreturn]] void fail(int record, const std::string &reason) const
    {
        PDBError error(file, record, reason);
        lastError = error.what();
        throw error;
    }

    int recordNumber() const { return static_cast<int>(current) + 1; }

    void decodeCurrent() const;
    // The load reads every field of every record through here: the common
    // case (open, a field that exists, the record decoded) stays a few
    // inline tests, and everything else goes to valueSlow.
    const std::string_view &value(int index) const
    {
        if (active && decoded && static_cast<unsigned>(index) < values.size())
            return values[static_cast<std::size_t>(index)];
        return valueSlow(index);
    }
    const std::string_view &valueSlow(int index) const;
    std::string fieldLabel(int index) const { return "campo " + fields[index].name; }
    std::optional<Date> dateOf(int index) const; // nothing for a null date
};

namespace {

// The first NUL in record[from, size), or size when there is none. Most
// texts are a few bytes long: sixteen bytes are looked at in one step,
// which for them is the whole text, instead of a call per text.
std::size_t findNul(const char *record, std::size_t from, std::size_t size)
{
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = from;
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(record + i));
        if (const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)))
            return i + std::size_t(__builtin_ctz(unsigned(found)));
    }
    for (; i < size; ++i)
        if (record[i] == '\0')
            return i;
    return size;
#else
    const void *nul = std::memchr(record + from, '\0', size - from);
    return nul ? std::size_t(static_cast<const char *>(nul) - record) : size;
#endif
}

// Splits `record` as decodeCurrent reads it, into `out` (see Ahead); false
// for a record it would refuse or one too long to count in 16 bits, which
// is left to decodeCurrent.
bool splitRecord(std::string_view record, const std::vector<PDBFieldDef> &fields, std::uint16_t *out)
{
    if (record.size() >= 0xFFFF)
        return false;
    std::size_t at = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].type == PSFieldType::PSDate) {
            if (record.size() - at < 2)
                return false;
            std::memcpy(&out[i], record.data() + at, 2);
            at += 2;
        } else {
            const std::size_t nul = findNul(record.data(), at, record.size());
            if (nul == record.size())
                return false;
            at = nul + 1;
            out[i] = static_cast<std::uint16_t>(at);
        }
    }
    return true;
}

} // namespace

void TPDBDataSet::Impl::splitArrived(std::size_t in, bool done) noexcept
{
    std::size_t n = ahead->next;
    for (; n < records.size(); ++n) {
        const pdb::RecordSpan span = records[n];
        if (span.end > in)
            break;
        std::uint16_t *split = ahead->of(n, fields.size());
        split[0] = splitRecord(view().substr(span.offset, span.end - span.offset), fields, split + 1)
            ? Ahead::kSplit
            : Ahead::kNotHere;
    }
    ahead->next = n;
    ahead->state.store(n | (done ? Ahead::kFinished : 0), std::memory_order_release);
    ahead->state.notify_all();
}

bool TPDBDataSet::Impl::takeSplit() const
{
    std::uint64_t s = ahead->state.load(std::memory_order_acquire);
    while ((s & ~Ahead::kFinished) <= current && !(s & Ahead::kFinished)) {
        if (!load->helpAhead())
            ahead->state.wait(s, std::memory_order_acquire);
        s = ahead->state.load(std::memory_order_acquire);
    }
    if ((s & ~Ahead::kFinished) <= current)
        return false; // the file ended before this record
    const std::uint16_t *split = ahead->of(current, fields.size());
    if (split[0] != Ahead::kSplit)
        return false;
    const char *record = view().data() + records[current].offset;
    std::size_t at = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].type == PSFieldType::PSDate) {
            values[i] = std::string_view(reinterpret_cast<const char *>(&split[i + 1]), 2);
            at += 2;
        } else {
            values[i] = std::string_view(record + at, split[i + 1] - at - 1);
            at = split[i + 1];
        }
    }
    return true;
}

void TPDBDataSet::Impl::decodeCurrent() const
{
    decoded = false;
    if (current >= records.size())
        return;
    if (ahead && takeSplit()) {
        decoded = true;
        return;
    }
    const pdb::RecordSpan span = records[current];
    need(span.end, recordNumber());
    const std::string_view record = view().substr(span.offset, span.end - span.offset);
    std::size_t at = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int index = static_cast<int>(i);
        if (fields[i].type == PSFieldType::PSDate) {
            if (record.size() - at < 2)
                fail(recordNumber(), fieldLabel(index) + ": data incompleta (o registro termina antes dos 2 bytes)");
            values[i] = record.substr(at, 2);
            at += 2;
        } else {
            const std::size_t nul = record.find('\0', at);
            if (nul == std::string_view::npos)
                fail(recordNumber(), fieldLabel(index) + ": texto sem o NUL final (o registro termina antes)");
            values[i] = record.substr(at, nul - at);
            at = nul + 1;
        }
    }
    // Bytes after the last field are not ours to interpret.
    decoded = true;
}

const std::string_view &TPDBDataSet::Impl::valueSlow(int index) const
{
    if (!active)
        fail(0, "o banco não está aberto");
    if (index < 0 || static_cast<std::size_t>(index) >= fields.size())
        fail(current < records.size() ? recordNumber() : 0,
             "não existe campo na posição " + std::to_string(index) + " (o banco tem "
                 + std::to_string(fields.size()) + " campos)");
    if (!decoded) {
        if (current >= records.size())
            fail(0, "não há registro atual (fim dos registros)");
        decodeCurrent();
    }
    return values[index];
}

std::optional<Date> TPDBDataSet::Impl::dateOf(int index) const
{
    const std::string_view raw = value(index);
    if (fields[index].type != PSFieldType::PSDate)
        fail(recordNumber(), fieldLabel(index) + ": campo de texto não é uma data");
    const std::uint16_t packed = pdb::readU16(raw, 0);
    if (packed == pdb::kNoDate)
        return std::nullopt;
    auto date = pdb::unpackDate(packed);
    if (!date) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%04X", packed);
        fail(recordNumber(), fieldLabel(index) + ": o valor " + hex + " não é uma data válida");
    }
    return date;
}

TPDBDataSet::TPDBDataSet(std::string pdbFilename, std::string databaseName,
                         std::vector<PDBFieldDef> fields)
    : PDBFilename(std::move(pdbFilename)), DatabaseName(std::move(databaseName)),
      d_(std::make_unique<Impl>())
{
    d_->fields = std::move(fields);
    d_->values.resize(d_->fields.size());
    d_->dateTexts.resize(d_->fields.size());
}

TPDBDataSet::~TPDBDataSet() = default;

void TPDBDataSet::Open()
{
    Close();
    const fs::path folder = Directory.empty() ? fs::path(".") : fs::path(Directory);
    const auto found = findNoCase(folder, PDBFilename);
    const std::string wanted = (folder / PDBFilename).string();
    d_->file = found ? found->string() : wanted;
    if (!found)
        d_->fail(0, "arquivo não encontrado");

    std::string error;
    auto load = FileLoad::open(*found, error);
    if (!load)
        d_->fail(0, "não foi possível ler o arquivo: " + error);
    auto bytes = load->bytes();
    openFrom(std::move(bytes), std::move(load), d_->file);
}

void TPDBDataSet::OpenBytes(std::string bytes, std::string file)
{
    openFrom(std::make_shared<const FileBytes>(FileBytes::copyOf(bytes)), nullptr, std::move(file));
}

void TPDBDataSet::openFrom(std::shared_ptr<const FileBytes> bytes, std::unique_ptr<FileLoad> load, std::string file)
{
    Close();
    d_->file = std::move(file);
    d_->bytes = std::move(bytes);
    d_->load = std::move(load);
    try {
        // The header, then the record list, as soon as each is in; the
        // records follow while they are being decoded.
        d_->need(pdb::kHeaderSize, 0);
        const pdb::Header header = pdb::readHeader(d_->view(), d_->file);
        pdb::checkIdentity(header, d_->file, DatabaseName, DatabaseType, CreatorID);
        d_->need(pdb::kHeaderSize + pdb::kRecordEntrySize * header.recordCount, 0);
        d_->records = pdb::RecordList(d_->view(), header, d_->file);
        if (d_->load && !d_->fields.empty() && d_->records.size() > 0) {
            d_->ahead = std::make_unique<Impl::Ahead>();
            d_->ahead->split = allocateLarge(d_->records.size() * (d_->fields.size() + 1) * sizeof(std::uint16_t));
            Impl *impl = d_.get();
            d_->load->follow([impl](std::size_t in, bool done) { impl->splitArrived(in, done); });
        }
    } catch (const PDBError &e) {
        d_->lastError = e.what();
        Close();
        throw;
    }
    d_->active = true;
    d_->current = 0;
    d_->lastError.clear();
}

void TPDBDataSet::Close()
{
    // A reading still under way is stopped first: its thread splits
    // records with the record list, the split records and the bytes.
    d_->load.reset();
    d_->ahead.reset();
    d_->active = false;
    d_->decoded = false;
    d_->current = 0;
    d_->records = {};
    d_->bytes.reset();
}

bool TPDBDataSet::Active() const { return d_->active; }

std::shared_ptr<const FileBytes> TPDBDataSet::SharedBytes() const
{
    return d_->active ? d_->bytes : nullptr;
}

int TPDBDataSet::RecordCount() const
{
    return d_->active ? static_cast<int>(d_->records.size()) : 0;
}

void TPDBDataSet::First()
{
    if (!d_->active)
        d_->fail(0, "o banco não está aberto");
    d_->current = 0;
    d_->decodeCurrent();
}

void TPDBDataSet::Next()
{
    if (!d_->active)
        d_->fail(0, "o banco não está aberto");
    if (d_->current < d_->records.size())
        ++d_->current;
    d_->decodeCurrent();
}

bool TPDBDataSet::Eof() const { return !d_->active || d_->current >= d_->records.size(); }

int TPDBDataSet::RecNo() const { return Eof() ? 0 : d_->recordNumber(); }

int TPDBDataSet::FieldCount() const { return static_cast<int>(d_->fields.size()); }

const PDBFieldDef &TPDBDataSet::FieldDef(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= d_->fields.size())
        d_->fail(0, "não existe campo na posição " + std::to_string(index));
    return d_->fields[index];
}

std::span<const std::string_view> TPDBDataSet::CurrentValues() const
{
    if (!d_->values.empty())
        (void)d_->value(0); // decodes the record, or throws what reading it would
    return d_->values;
}

bool TPDBDataSet::IsNull(int index) const
{
    const std::string_view raw = d_->value(index);
    return d_->fields[index].type == PSFieldType::PSDate && pdb::readU16(raw, 0) == pdb::kNoDate;
}

std::string_view TPDBDataSet::AsString(int index) const
{
    const std::string_view raw = d_->value(index);
    if (d_->fields[index].type == PSFieldType::PSString)
        return raw;
    const auto date = d_->dateOf(index);
    std::string &text = d_->dateTexts[index];
    text = date ? formatDate(*date, "dd/MM/yyyy") : std::string();
    return text;
}

std::int32_t TPDBDataSet::AsInteger(int index) const
{
    const std::string_view raw = d_->value(index);
    if (d_->fields[index].type != PSFieldType::PSString)
        d_->fail(d_->recordNumber(), d_->fieldLabel(index) + ": uma data não é um número inteiro");
    std::int32_t result = 0;
    const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), result);
    if (ec != std::errc() || end != raw.data() + raw.size())
        d_->fail(d_->recordNumber(), d_->fieldLabel(index) + ": o valor \"" + pdb::printable(raw)
                     + "\" não é um número inteiro");
    return result;
}

bool TPDBDataSet::AsBoolean(int index) const
{
    const std::string_view raw = d_->value(index);
    if (d_->fields[index].type != PSFieldType::PSString)
        d_->fail(d_->recordNumber(), d_->fieldLabel(index) + ": uma data não é um valor lógico");
    // The spellings a handheld form writes for a check box.
    for (std::string_view yes : {"T", "TRUE", "S", "SIM", "1"})
        if (equalsIgnoringCaseAZ(raw, yes))
            return true;
    for (std::string_view no : {"F", "FALSE", "N", "NAO", "0"})
        if (equalsIgnoringCaseAZ(raw, no))
            return false;
    d_->fail(d_->recordNumber(), d_->fieldLabel(index) + ": o valor \"" + pdb::printable(raw)
                 + "\" não é um valor lógico");
}

double TPDBDataSet::AsFloat(int index) const
{
    const std::string_view raw = d_->value(index);
    if (d_->fields[index].type != PSFieldType::PSString)
        d_->fail(d_->recordNumber(), d_->fieldLabel(index) + ": uma data não é um número");
    double result = 0;
    const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), result,
                                           std::chars_format::general);
    if (ec != std::errc() || end != raw.data() + raw.size() || !std::isfinite(result))
        d_->fail(d_->recordNumber(), d_->fieldLabel(index) + ": o valor \"" + pdb::printable(raw)
                     + "\" não é um número");
    return result;
}

DateTime TPDBDataSet::AsDateTime(int index) const
{
    const auto date = d_->dateOf(index);
    if (!date)
        d_->fail(d_->recordNumber(), d_->fieldLabel(index) + ": o campo está vazio (sem data)");
    return DateTime{*date, 0, 0, 0};
}

const std::string &TPDBDataSet::LastError() const { return d_->lastError; }

static PDBFieldDef text(const char *name, int width) { return {name, PSFieldType::PSString, width}; }
static PDBFieldDef date(const char *name) { return {name, PSFieldType::PSDate, 2}; }

std::vector<PDBFieldDef> pedidoPdbFields()
{
    return {text("IDTABELA", 1),     text("NRPEDIDO", 10),     text("CDCLIENTE", 21),
            text("NRINSJURCLIE", 21), text("NRINSJURCLIEMASK", 30), text("NMRAZSOCCLIE", 50),
            text("DTPEDIDO", 10),    date("DTENTPED"),         text("NRAFORIGPED", 30),
            text("DSPEDCLI", 200),   text("DSPEDVEN", 200),    text("CDVENDEDOR", 4),
            text("NMFANVEN", 50),    text("CDMODPGTO", 5),     text("DSMODPGTO", 30),
            text("IDORIGPED", 1),    text("CDPRECOBASE", 2),   text("DSPRECOBASE", 30)};
}

std::vector<PDBFieldDef> itemPedidoPdbFields()
{
    return {text("IDTABELA", 1),    text("NRPEDIDO", 10),   text("NRITEMPED", 10),
            text("CDPRODUTO", 10),  text("CDARVPROD", 30),  text("QTITEMPED", 10),
            text("VRPREUNITPED", 10), text("VRDESITPED", 10), text("SGUNIDADE", 10),
            text("NMPRODUTO", 50)};
}

} // namespace ped
