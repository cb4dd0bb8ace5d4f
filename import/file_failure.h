#pragma once
// What the clerk reads when a file of the import fails: which file, the
// operating system's words for what went wrong, and what to do about it
// (free space in the folder, ask for write permission on it, import again),
// as one sentence. Every file failure of the import is worded here.
#include <string>
#include <string_view>

namespace ped {

// "Não foi possível <action> \"<path>\": <the system's text>. <what to do>"
// `folder` is the folder the clerk (or whoever looks after the desktop) can
// act on.
std::string fileFailure(std::string_view action, const std::string &path, const std::string &folder, int error);

// What to do about `error` on a file in `folder`, as a sentence.
std::string whatToDo(int error, const std::string &folder);

// The folder that holds `path` ("." for a bare name).
std::string folderOf(const std::string &path);

} // namespace ped
