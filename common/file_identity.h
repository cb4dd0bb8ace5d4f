#pragma once
// Which file a name leads to, and whether it changed: enough to tell the
// file an import copied from the one a later HotSync put in its place.
//
// The import records the identity of each database it copies out of a
// Backup folder; the clean-up afterwards deletes a database only while it
// still has that identity. A HotSync that lands during the import writes a
// new file (another inode) or rewrites the old one (another size, another
// modification or change time), and either way its orders stay for the next
// import. The change time cannot be set back by any program, so a rewrite
// that keeps size and modification time is still seen.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace ped {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0; // modification time, nanoseconds since the epoch
    std::int64_t changedNs = 0;  // status change time, likewise

    bool operator==(const FileIdentity &) const = default;
};

// The identity of the file `path` leads to (a link is followed); nothing
// when there is no such file or it cannot be examined.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path &path);

// A file an import copied, as it was when copied.
struct CopiedFile {
    std::filesystem::path source;
    FileIdentity identity;
};
using CopiedFiles = std::vector<CopiedFile>;

} // namespace ped
