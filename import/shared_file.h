#pragma once
// Files an import creates in a folder shared by a group of clerks.
//
// An office gives the import folder to the clerks' group (setgid, group
// write): every clerk's import must be able to append to the day's file,
// its journal and the lock that another clerk created. Under the usual
// umask 022 a new file would be writable by its creator alone and the next
// clerk's import would stop on "Permissão negada"; so a file created in a
// folder that its group may write takes that group's read and write too, as
// a shared Git repository does.
#include <string>

namespace ped {

// Opens `path` with `flags` (O_CREAT included) and mode 0666 less the
// umask, retrying on EINTR; when the file's folder is group-writable and
// this process owns the file, adds group read and write. Returns the
// descriptor, or -1 with errno set.
int openShared(const std::string &path, int flags);

} // namespace ped
