/*
 * Copies a file byte for byte with POSIX calls, so the caller gets the errno of whatever failed.
 * copyFile opens both ends, copyBytes moves the data in 1 MiB reads, and a failed copy's
 * destination is unlinked.
 */
#include "file_copy.h"

#include "shared_file.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace ped {

namespace {

// Closes the descriptor on every return path, the early error returns included.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

int copyBytes(int from, int to)
{
    std::vector<char> buffer(std::size_t(1) << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        // A write may take fewer bytes than asked, so the chunk is written until all of it is out.
        // A write of zero is returned as EIO rather than retried.
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::write(to, buffer.data() + put, std::size_t(got - put));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n < 0 ? errno : EIO;
            put += n;
        }
    }
}

} // namespace

int copyFile(const std::string &source, const std::string &destination)
{
    Fd from;
    do {
        from.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    } while (from.fd < 0 && errno == EINTR);
    if (from.fd < 0)
        return errno;
    Fd to;
    to.fd = openShared(destination, O_WRONLY | O_CREAT | O_TRUNC);
    if (to.fd < 0)
        return errno;
    int error = copyBytes(from.fd, to.fd);
    // The destination is closed here so that a failing close counts as an error when the copy
    // itself had none. The field is cleared first so the guard does not close it again.
    const int fd = to.fd;
    to.fd = -1;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(destination.c_str());
    return error;
}

} // namespace ped
