#pragma once
// Reads a whole file into memory in one read: the handheld databases are
// small enough, and decoding from one buffer keeps every bounds check in
// one place.
#include <filesystem>
#include <optional>
#include <string>

namespace ped {

// The file's bytes, or nothing with `error` set to the reason (the system's
// own text where there is one).
std::optional<std::string> readWholeFile(const std::filesystem::path &path, std::string &error);

} // namespace ped
