#pragma once
// Copying a handheld database out of its Backup folder into the import
// folder. Written out with read and write rather than the standard
// library's copy, which reports a full disk as an input/output error: the
// clerk must read that there is no space, and where.
#include <string>

namespace ped {

// Copies `source` onto `destination` (replaced when there), the new file
// shared with its folder's group (shared_file.h). Returns 0, or the
// operating system's error; a copy that failed part-way is removed.
int copyFile(const std::string &source, const std::string &destination);

} // namespace ped
