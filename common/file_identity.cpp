/*
 * Reads the device, inode, size, modification time and change time through stat, which follows
 * links, and turns each time into whole nanoseconds.
 */
#include "file_identity.h"

#include <sys/stat.h>

namespace ped {

std::optional<FileIdentity> fileIdentity(const std::filesystem::path &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    const auto ns = [](const timespec &t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
                        ns(st.st_mtim), ns(st.st_ctim)};
}

} // namespace ped
