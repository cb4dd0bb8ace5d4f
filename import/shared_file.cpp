#include "shared_file.h"

#include "file_failure.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ped {

int openShared(const std::string &path, int flags)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat file {};
    struct stat folder {};
    // Only the owner may change the mode; a file another clerk's older
    // program made stays as it is (that clerk's next import widens it).
    if (::fstat(fd, &file) == 0 && file.st_uid == ::geteuid() && (file.st_mode & S_IWGRP) == 0
        && ::stat(folderOf(path).c_str(), &folder) == 0 && (folder.st_mode & S_IWGRP) != 0)
        (void)::fchmod(fd, (file.st_mode & 07777) | S_IRGRP | S_IWGRP);
    return fd;
}

} // namespace ped
