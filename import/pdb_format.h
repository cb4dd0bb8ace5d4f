#pragma once
// The byte layout of a Palm Database file (docs/pdb-layout.md): header,
// record list and packed dates, decoded from bytes already in memory.
//
// Every offset is checked against the buffer before it is used, and nothing
// is allocated from a count in the file until that count has been checked
// against the file's size. Faults are thrown as PDBError.
#include "date_time.h"
#include "pdb_error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ped::pdb {

inline constexpr std::size_t kHeaderSize = 78;     // up to the record count included
inline constexpr std::size_t kNameSize = 32;
inline constexpr std::size_t kRecordEntrySize = 8; // offset, attributes, unique id
inline constexpr std::size_t kFillerSize = 2;      // written, never required
inline constexpr std::uint16_t kResourceAttribute = 0x0001;
inline constexpr std::uint16_t kNoDate = 0xFFFF;
inline constexpr std::size_t kMaxRecords = 0xFFFF;
// The largest database file taken. A handheld's order databases are a few
// megabytes; a bigger file is no database the handheld wrote, and reading
// it whole would only take the desktop's memory.
inline constexpr std::size_t kMaxFileBytes = std::size_t(256) << 20;

// Field offsets inside the header.
inline constexpr std::size_t kAttributesAt = 32;
inline constexpr std::size_t kAppInfoAt = 52;
inline constexpr std::size_t kSortInfoAt = 56;
inline constexpr std::size_t kTypeAt = 60;
inline constexpr std::size_t kCreatorAt = 64;
inline constexpr std::size_t kRecordCountAt = 76;

struct Header {
    std::string name; // up to the first NUL of the 32 name bytes
    std::uint16_t attributes = 0;
    std::uint16_t version = 0;
    std::uint32_t creationDate = 0; // seconds since 1904-01-01
    std::uint32_t modificationDate = 0;
    std::uint32_t backupDate = 0;
    std::uint32_t modificationNumber = 0;
    std::uint32_t appInfoOffset = 0; // 0 = none
    std::uint32_t sortInfoOffset = 0;
    std::string type;    // 4 bytes as stored
    std::string creator; // 4 bytes as stored
    std::uint32_t uniqueIdSeed = 0;
    std::uint32_t nextRecordListId = 0;
    std::uint16_t recordCount = 0;
};

// Where one record's bytes lie: [offset, end).
struct RecordSpan {
    std::uint32_t offset = 0;
    std::uint32_t end = 0;
    std::uint8_t attributes = 0;
    std::uint32_t uniqueId = 0;
};

// Big-endian reads; the caller has checked that the bytes are there.
std::uint16_t readU16(std::string_view bytes, std::size_t at);
std::uint32_t readU32(std::string_view bytes, std::size_t at);

// Decodes the header and checks what the container needs: at least 78
// bytes, not a resource database, a record list that fits, app info and
// sort info blocks that start inside the file. `file` names the file in
// the error.
Header readHeader(std::string_view bytes, const std::string &file);

// Checks type, creator and database name against what the caller expects.
void checkIdentity(const Header &header, const std::string &file, std::string_view name,
                   std::string_view type, std::string_view creator);

// The record list with each record's end: offsets inside the file, past the
// record list, never decreasing. The last record ends at the file's end or
// at an app info / sort info block that lies after its start.
// The list is checked whole once; a record's span is then read from the
// list in the file's bytes when asked.
class RecordList {
public:
    RecordList() = default;
    // Checks the list; throws PDBError naming `file`. `bytes` must outlive
    // the list.
    RecordList(std::string_view bytes, const Header &header, const std::string &file);

    std::size_t size() const { return m_count; }
    RecordSpan operator[](std::size_t index) const; // index < size()

private:
    std::string_view m_bytes;
    std::size_t m_count = 0;
    std::uint32_t m_lastEnd = 0;
};

// Palm OS packed date: bits 15-9 year - 1904, 8-5 month, 4-0 day.
// Nothing for kNoDate or a value that is no calendar day.
std::optional<Date> unpackDate(std::uint16_t packed);
// The packed form of a date; throws std::invalid_argument for a date that is
// not a calendar day or lies outside 1904..2031.
std::uint16_t packDate(const Date &date);

// Bytes of the file shown in a message: printable ASCII as it is, every
// other byte as \xNN, so a message never carries control bytes.
std::string printable(std::string_view bytes);

} // namespace ped::pdb
