/*
 * Decodes a Palm Database file held in memory and builds the error text for its faults. readHeader
 * decodes the 78-byte header and checks that the record list and the app info and sort info blocks
 * fit the file; checkIdentity compares type, creator and name against what the caller expects.
 * RecordList then checks every record offset once, and operator[] turns an index into a byte span
 * on demand. unpackDate and packDate convert between Date and the 16-bit packed form. Every fault
 * is thrown as a PDBError naming the file and, where known, the 1-based record.
 */
#include "pdb_format.h"

#include <stdexcept>

namespace ped {

// The text reads "FILE: registro N: reason", or "FILE: reason" when record is 0, as LastError
// shows it.
PDBError::PDBError(std::string file, int record, const std::string &reason)
    : std::runtime_error(file + ": " + (record > 0 ? "registro " + std::to_string(record) + ": " : "")
                         + reason),
      m_file(std::move(file)), m_record(record), m_reason(reason)
{
}

} // namespace ped

namespace ped::pdb {

// Big-endian: bytes 0x12 0x34 give 0x1234. No bounds check, so the caller must have proved that
// at+1 lies inside bytes.
std::uint16_t readU16(std::string_view bytes, std::size_t at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + at);
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t readU32(std::string_view bytes, std::size_t at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + at);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8)
        | std::uint32_t(p[3]);
}

// The backslash is escaped as well, so a literal "\x" in the file cannot be mistaken for an
// escape: a tab becomes \x09 and "\" becomes \x5C.
std::string printable(std::string_view bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

static std::string quoted(std::string_view bytes) { return "\"" + printable(bytes) + "\""; }

Header readHeader(std::string_view bytes, const std::string &file)
{
    const std::size_t size = bytes.size();
    if (size == 0)
        throw PDBError(file, 0, "arquivo vazio");
    if (size < kHeaderSize)
        throw PDBError(file, 0,
                       "arquivo com " + std::to_string(size) + " bytes, menor que o cabeçalho de "
                           + std::to_string(kHeaderSize) + " bytes");

    Header h;
    const std::string_view rawName = bytes.substr(0, kNameSize);
    // A name without any NUL keeps all 32 bytes, because find returns npos and substr then takes
    // the whole view.
    h.name = std::string(rawName.substr(0, rawName.find('\0')));
    h.attributes = readU16(bytes, kAttributesAt);
    h.version = readU16(bytes, 34);
    h.creationDate = readU32(bytes, 36);
    h.modificationDate = readU32(bytes, 40);
    h.backupDate = readU32(bytes, 44);
    h.modificationNumber = readU32(bytes, 48);
    h.appInfoOffset = readU32(bytes, kAppInfoAt);
    h.sortInfoOffset = readU32(bytes, kSortInfoAt);
    h.type = std::string(bytes.substr(kTypeAt, 4));
    h.creator = std::string(bytes.substr(kCreatorAt, 4));
    h.uniqueIdSeed = readU32(bytes, 68);
    h.nextRecordListId = readU32(bytes, 72);
    h.recordCount = readU16(bytes, kRecordCountAt);

    // Only the header is checked here: a resource database's entries have another layout, which
    // RecordList would misread.
    if (h.attributes & kResourceAttribute)
        throw PDBError(file, 0, "é um banco de recursos, não um banco de registros");

    // recordCount is 16 bits, so listEnd is at most 78 + 8 * 65535 and cannot overflow. Three
    // records need 78 + 24 = 102 bytes.
    const std::size_t listEnd = kHeaderSize + kRecordEntrySize * h.recordCount;
    if (listEnd > size)
        throw PDBError(file, 0,
                       "a lista de " + std::to_string(h.recordCount) + " registros não cabe no arquivo ("
                           + std::to_string(listEnd) + " bytes necessários, o arquivo tem "
                           + std::to_string(size) + ")");
    // Only the start of each block is checked; a block's length is unknown, and RecordList uses
    // these offsets only to end the last record.
    if (h.appInfoOffset > size)
        throw PDBError(file, 0,
                       "o bloco de informações do aplicativo começa fora do arquivo (deslocamento "
                           + std::to_string(h.appInfoOffset) + ", arquivo de " + std::to_string(size)
                           + " bytes)");
    if (h.sortInfoOffset > size)
        throw PDBError(file, 0,
                       "o bloco de ordenação começa fora do arquivo (deslocamento "
                           + std::to_string(h.sortInfoOffset) + ", arquivo de " + std::to_string(size)
                           + " bytes)");
    return h;
}

void checkIdentity(const Header &header, const std::string &file, std::string_view name,
                   std::string_view type, std::string_view creator)
{
    // The checks run in a fixed order (type, creator, name) and only the first mismatch is
    // reported.
    if (header.type != type)
        throw PDBError(file, 0,
                       "tipo " + quoted(header.type) + " diferente do esperado " + quoted(type));
    if (header.creator != creator)
        throw PDBError(file, 0,
                       "criador " + quoted(header.creator) + " diferente do esperado " + quoted(creator));
    if (header.name != name)
        throw PDBError(file, 0,
                       "nome do banco " + quoted(header.name) + " diferente do esperado " + quoted(name));
}

RecordList::RecordList(std::string_view bytes, const Header &header, const std::string &file)
{
    const std::size_t size = bytes.size();
    const std::size_t count = header.recordCount;
    const std::size_t listEnd = kHeaderSize + kRecordEntrySize * count;
    if (listEnd > size) // readHeader checked it; kept so this never over-reads on its own
        throw PDBError(file, 0, "a lista de registros não cabe no arquivo");

    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t offset = readU32(bytes, kHeaderSize + kRecordEntrySize * i);
        const int number = static_cast<int>(i) + 1;
        // Each offset must lie in [listEnd, size] and never be below the one before. operator[]
        // relies on this, since a record's end is the next record's offset.
        if (offset > size)
            throw PDBError(file, number,
                           "começa fora do arquivo (deslocamento " + std::to_string(offset)
                               + ", arquivo de " + std::to_string(size) + " bytes)");
        // A record inside the header or the record list would read the
        // list itself as field data.
        if (offset < listEnd)
            throw PDBError(file, number,
                           "deslocamento " + std::to_string(offset)
                               + " aponta para dentro do cabeçalho (a lista de registros termina em "
                               + std::to_string(listEnd) + ")");
        if (i > 0 && offset < previous)
            throw PDBError(file, number,
                           "deslocamento " + std::to_string(offset)
                               + " menor que o do registro anterior (" + std::to_string(previous) + ")");
        previous = offset;
    }

    m_bytes = bytes;
    m_count = count;
    // The last record has no following entry, so it ends at the file's end unless a block starts
    // after it. With the last record at 200, app info at 250 and a 300-byte file, it ends at 250;
    // a block at 0 or before 200 leaves 300.
    if (count > 0) {
        std::uint32_t end = static_cast<std::uint32_t>(size);
        // A block stored after the records is not part of the last one.
        for (std::uint32_t block : {header.appInfoOffset, header.sortInfoOffset}) {
            if (block != 0 && block >= previous && block < end)
                end = block;
        }
        m_lastEnd = end;
    }
}

// Reads the entry straight from the file each time, with no copy kept. The unique id is the
// entry's last 3 bytes, big-endian.
RecordSpan RecordList::operator[](std::size_t index) const
{
    const std::size_t at = kHeaderSize + kRecordEntrySize * index;
    RecordSpan s;
    s.offset = readU32(m_bytes, at);
    s.attributes = static_cast<std::uint8_t>(m_bytes[at + 4]);
    s.uniqueId = (std::uint32_t(static_cast<unsigned char>(m_bytes[at + 5])) << 16)
        | (std::uint32_t(static_cast<unsigned char>(m_bytes[at + 6])) << 8)
        | std::uint32_t(static_cast<unsigned char>(m_bytes[at + 7]));
    s.end = index + 1 < m_count ? readU32(m_bytes, at + kRecordEntrySize) : m_lastEnd;
    return s;
}

// Example: 0xF06F gives year 1904 + 120, month 3, day 15, so 2024-03-15. Month 13 or day 31 of
// April is no calendar day and gives nothing.
std::optional<Date> unpackDate(std::uint16_t packed)
{
    if (packed == kNoDate)
        return std::nullopt;
    const int year = 1904 + (packed >> 9);
    const int month = (packed >> 5) & 0x0F;
    const int day = packed & 0x1F;
    if (!isValidDate(year, month, day))
        return std::nullopt;
    return Date{year, month, day};
}

std::uint16_t packDate(const Date &date)
{
    if (!isValidDate(date.year, date.month, date.day))
        throw std::invalid_argument("data inexistente no calendário");
    // Seven bits of year allow only offsets 0 to 127 from 1904.
    if (date.year < 1904 || date.year > 1904 + 127)
        throw std::invalid_argument("o handheld só guarda datas de 1904 a 2031");
    return static_cast<std::uint16_t>(((date.year - 1904) << 9) | (date.month << 5) | date.day);
}

} // namespace ped::pdb
