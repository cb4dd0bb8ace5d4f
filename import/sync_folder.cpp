/*
 * Opens the folder read-only, fsyncs that descriptor and closes it, returning the error number; an
 * fsync refused with EINVAL or ENOTSUP counts as success.
 */
#include "sync_folder.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace ped {

int syncFolder(const std::string &folder)
{
    int dir;
    do {
        dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (dir < 0 && errno == EINTR);
    if (dir < 0)
        return errno;
    const int synced = ::fsync(dir);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(dir);
    if (synced != 0 && error != EINVAL && error != ENOTSUP)
        return error;
    return 0;
}

} // namespace ped
