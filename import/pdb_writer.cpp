/*
 * Builds, in memory, a Palm Database image in the layout that pdb_format reads, and writes such an
 * image to a file. buildPdb first encodes every row into one record buffer, checking each value
 * against its field's type. Then it lays out the header, the record list, a 2-byte filler, the
 * records and the optional app info and sort info blocks, with every offset computed from those
 * sizes. Input faults are thrown as std::invalid_argument naming the 1-based row and the field.
 */
#include "pdb_writer.h"

#include "pdb_format.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace ped {

namespace {

// Overwrites bytes already present in out; appendU16 grows it instead.
void putU16(std::string &out, std::size_t at, std::uint16_t v)
{
    out[at] = static_cast<char>(v >> 8);
    out[at + 1] = static_cast<char>(v & 0xFF);
}

void putU32(std::string &out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

void appendU16(std::string &out, std::uint16_t v)
{
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
}

std::uint32_t palmNow()
{
    // 2,082,844,800 seconds lie between 1904-01-01 and 1970-01-01.
    const auto unix = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    return static_cast<std::uint32_t>(unix + 2082844800LL);
}

// Messages read "linha N, campo X: what", or without the field when a whole row is wrong.
[[noreturn]] void bad(std::size_t row, const PDBFieldDef *field, const std::string &what)
{
    std::string where = "linha " + std::to_string(row);
    if (field)
        where += ", campo " + field->name;
    throw std::invalid_argument(where + ": " + what);
}

} // namespace

std::string buildPdb(std::string_view databaseName, const std::vector<PDBFieldDef> &fields,
                     const std::vector<PdbRow> &rows, const PdbBuildOptions &options)
{
    // The name has 32 header bytes, so at most 31 fit with a terminating NUL, which the
    // zero-filled header supplies.
    if (databaseName.empty() || databaseName.size() >= pdb::kNameSize
        || databaseName.find('\0') != std::string_view::npos)
        throw std::invalid_argument("nome do banco deve ter de 1 a 31 bytes, sem NUL");
    if (options.type.size() != 4 || options.creator.size() != 4)
        throw std::invalid_argument("tipo e criador têm 4 bytes cada");
    if (rows.size() > pdb::kMaxRecords)
        throw std::invalid_argument("um banco do handheld guarda no máximo 65535 registros");

    // Records first, so the header can point at them; sized in one go so
    // a database of 65,535 records is not copied as it grows.
    std::size_t recordBytes = 0;
    // A text takes its bytes plus a NUL, and a date takes 2 bytes, exactly what the loop below
    // appends.
    for (const PdbRow &row : rows)
        for (const PdbValue &value : row)
            recordBytes += std::holds_alternative<std::string>(value) ? std::get<std::string>(value).size() + 1 : 2;
    std::string records;
    records.reserve(recordBytes);
    std::vector<std::size_t> starts;
    starts.reserve(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const PdbRow &row = rows[r];
        if (row.size() != fields.size())
            bad(r + 1, nullptr,
                std::to_string(row.size()) + " valores para " + std::to_string(fields.size()) + " campos");
        // Starts are relative to the record buffer; the list entries add recordsAt later.
        starts.push_back(records.size());
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const PDBFieldDef &def = fields[f];
            if (def.type == PSFieldType::PSString) {
                const auto *text = std::get_if<std::string>(&row[f]);
                if (!text)
                    bad(r + 1, &def, "campo de texto recebeu uma data");
                // A NUL inside a text would end the field early when the reader splits the record.
                if (text->find('\0') != std::string::npos)
                    bad(r + 1, &def, "texto com byte NUL");
                records += *text;
                records += '\0';
            } else {
                const auto *date = std::get_if<std::optional<Date>>(&row[f]);
                if (!date)
                    bad(r + 1, &def, "campo de data recebeu um texto");
                try {
                    // A missing date is stored as kNoDate. packDate's range errors are rethrown
                    // with the row and the field.
                    appendU16(records, *date ? pdb::packDate(**date) : pdb::kNoDate);
                } catch (const std::invalid_argument &e) {
                    bad(r + 1, &def, e.what());
                }
            }
        }
    }

    // Example: 2 rows give listEnd 78 + 16 = 94 and records from 96, after the filler.
    const std::size_t listEnd = pdb::kHeaderSize + pdb::kRecordEntrySize * rows.size();
    const std::size_t recordsAt = listEnd + pdb::kFillerSize;
    const std::size_t appInfoAt = recordsAt + records.size();
    const std::size_t sortInfoAt = appInfoAt + options.appInfo.size();
    const std::size_t total = sortInfoAt + options.sortInfo.size();
    // Header and list offsets are 32-bit, so every position must fit in 32 bits.
    if (total > 0xFFFFFFFFu)
        throw std::invalid_argument("o banco passaria de 4 GiB");

    // Zero-filling pads the name and leaves the filler and the unset header fields at 0.
    std::string out(recordsAt, '\0');
    out.replace(0, databaseName.size(), databaseName);
    // A palmTime of 0 takes the current time.
    const std::uint32_t now = options.palmTime ? options.palmTime : palmNow();
    putU16(out, pdb::kAttributesAt, 0);
    putU16(out, 34, 0);      // version
    putU32(out, 36, now);    // created
    putU32(out, 40, now);    // modified
    putU32(out, 44, 0);      // never backed up
    putU32(out, 48, 1);      // modification number
    // An empty block is recorded as offset 0, which the reader treats as absent.
    putU32(out, pdb::kAppInfoAt, options.appInfo.empty() ? 0 : static_cast<std::uint32_t>(appInfoAt));
    putU32(out, pdb::kSortInfoAt, options.sortInfo.empty() ? 0 : static_cast<std::uint32_t>(sortInfoAt));
    out.replace(pdb::kTypeAt, 4, options.type);
    out.replace(pdb::kCreatorAt, 4, options.creator);
    // Records get ids 1 to n, so the seed is n.
    putU32(out, 68, static_cast<std::uint32_t>(rows.size())); // unique id seed: the last id given
    putU32(out, 72, 0);
    putU16(out, pdb::kRecordCountAt, static_cast<std::uint16_t>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t at = pdb::kHeaderSize + pdb::kRecordEntrySize * i;
        putU32(out, at, static_cast<std::uint32_t>(recordsAt + starts[i]));
        out[at + 4] = 0; // attributes: a clean record
        const std::uint32_t id = static_cast<std::uint32_t>(i + 1);
        out[at + 5] = static_cast<char>((id >> 16) & 0xFF);
        out[at + 6] = static_cast<char>((id >> 8) & 0xFF);
        out[at + 7] = static_cast<char>(id & 0xFF);
    }
    out.reserve(total);
    out += records;
    out += options.appInfo;
    out += options.sortInfo;
    return out;
}

void writePdbFile(const std::filesystem::path &path, std::string_view bytes)
{
    // "wb" truncates any existing file.
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error(path.string() + ": " + std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Saved because fclose may change errno. The message uses the write's errno when the write
    // failed, otherwise fclose's.
    const int writeErrno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed)
        throw std::runtime_error(path.string() + ": " + std::strerror(written ? errno : writeErrno));
}

} // namespace ped
