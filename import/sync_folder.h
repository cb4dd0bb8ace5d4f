#pragma once
// Syncing a folder, so that the names of files created in it (the day's
// order file, its journal) are as durable as their contents.
#include <string>

namespace ped {

// 0 when the folder's entries are on disk, else the operating system's
// error. A file system that cannot sync a folder at all, and says so, keeps
// names by other means: that counts as done.
int syncFolder(const std::string &folder);

} // namespace ped
