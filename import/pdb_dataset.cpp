#include "pdb_dataset.h"

#include "common/nocase_path.h"
#include "pdb_format.h"
#include "read_file.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace ped {

struct TPDBDataSet::Impl {
    std::vector<PDBFieldDef> fields;

    // The whole file; shared with a table that keeps its text (see
    // SharedBytes), so it is never changed once read.
    std::shared_ptr<const FileBytes> bytes;
    std::string_view view() const { return bytes ? bytes->view() : std::string_view(); }
    std::string file; // how errors name it
    ContentHash hash; // of the bytes last opened whole
    pdb::RecordList records;
    bool active = false;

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
    const std::string_view &value(int index) const;
    std::string fieldLabel(int index) const { return "campo " + fields[index].name; }
    std::optional<Date> dateOf(int index) const; // nothing for a null date
};

// The one place where a record is split into its fields: each text runs to
// its NUL, each date takes 2 bytes, in the declared order. Bytes after the
// last field are not ours to interpret.
void TPDBDataSet::Impl::decodeCurrent() const
{
    decoded = false;
    if (current >= records.size())
        return;
    const pdb::RecordSpan span = records[current];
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
    decoded = true;
}

const std::string_view &TPDBDataSet::Impl::value(int index) const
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
      m_d(std::make_unique<Impl>())
{
    m_d->fields = std::move(fields);
    m_d->values.resize(m_d->fields.size());
    m_d->dateTexts.resize(m_d->fields.size());
}

TPDBDataSet::~TPDBDataSet() = default;

void TPDBDataSet::Open()
{
    Close();
    const fs::path folder = Directory.empty() ? fs::path(".") : fs::path(Directory);
    // The name as the handheld's folders write it, in whatever case; two
    // spellings side by side are two databases, and neither is read.
    const NoCaseMatch found = lookupNoCase(folder, PDBFilename);
    m_d->file = found.found() ? found.path().string() : (folder / PDBFilename).string();
    if (found.missing())
        m_d->fail(0, "arquivo não encontrado");
    if (found.ambiguous())
        m_d->fail(0, "a pasta tem o banco em mais de uma grafia (" + found.names()
                        + "); nenhum deles foi lido");

    std::string error;
    auto bytes = readFileBytes(found.path(), error, pdb::kMaxFileBytes);
    if (!bytes)
        m_d->fail(0, error);
    openFrom(std::make_shared<const FileBytes>(std::move(*bytes)), m_d->file);
}

void TPDBDataSet::OpenBytes(std::string bytes, std::string file)
{
    openFrom(std::make_shared<const FileBytes>(FileBytes::copyOf(bytes)), std::move(file));
}

void TPDBDataSet::openFrom(std::shared_ptr<const FileBytes> bytes, std::string file)
{
    Close();
    m_d->file = std::move(file);
    m_d->bytes = std::move(bytes);
    try {
        const pdb::Header header = pdb::readHeader(m_d->view(), m_d->file);
        pdb::checkIdentity(header, m_d->file, DatabaseName, DatabaseType, CreatorID);
        m_d->records = pdb::RecordList(m_d->view(), header, m_d->file);
    } catch (const PDBError &e) {
        m_d->lastError = e.what();
        Close();
        throw;
    }
    m_d->hash = hashOf(m_d->view());
    m_d->active = true;
    m_d->current = 0;
    m_d->lastError.clear();
}

void TPDBDataSet::Close()
{
    m_d->active = false;
    m_d->decoded = false;
    m_d->current = 0;
    m_d->records = {};
    m_d->bytes.reset();
}

bool TPDBDataSet::Active() const { return m_d->active; }

const ContentHash &TPDBDataSet::BytesHash() const { return m_d->hash; }

std::shared_ptr<const FileBytes> TPDBDataSet::SharedBytes() const
{
    return m_d->active ? m_d->bytes : nullptr;
}

int TPDBDataSet::RecordCount() const
{
    return m_d->active ? static_cast<int>(m_d->records.size()) : 0;
}

void TPDBDataSet::First()
{
    if (!m_d->active)
        m_d->fail(0, "o banco não está aberto");
    m_d->current = 0;
    m_d->decodeCurrent();
}

void TPDBDataSet::Next()
{
    if (!m_d->active)
        m_d->fail(0, "o banco não está aberto");
    if (m_d->current < m_d->records.size())
        ++m_d->current;
    m_d->decodeCurrent();
}

bool TPDBDataSet::Eof() const { return !m_d->active || m_d->current >= m_d->records.size(); }

int TPDBDataSet::RecNo() const { return Eof() ? 0 : m_d->recordNumber(); }

int TPDBDataSet::FieldCount() const { return static_cast<int>(m_d->fields.size()); }

const PDBFieldDef &TPDBDataSet::FieldDef(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_d->fields.size())
        m_d->fail(0, "não existe campo na posição " + std::to_string(index));
    return m_d->fields[index];
}

bool TPDBDataSet::IsNull(int index) const
{
    const std::string_view raw = m_d->value(index);
    return m_d->fields[index].type == PSFieldType::PSDate && pdb::readU16(raw, 0) == pdb::kNoDate;
}

std::string_view TPDBDataSet::AsString(int index) const
{
    const std::string_view raw = m_d->value(index);
    if (m_d->fields[index].type == PSFieldType::PSString)
        return raw;
    const auto date = m_d->dateOf(index);
    std::string &text = m_d->dateTexts[index];
    text = date ? formatDate(*date, "dd/MM/yyyy") : std::string();
    return text;
}

DateTime TPDBDataSet::AsDateTime(int index) const
{
    const auto date = m_d->dateOf(index);
    if (!date)
        m_d->fail(m_d->recordNumber(), m_d->fieldLabel(index) + ": o campo está vazio (sem data)");
    return DateTime{*date, 0, 0, 0};
}

const std::string &TPDBDataSet::LastError() const { return m_d->lastError; }

} // namespace ped
