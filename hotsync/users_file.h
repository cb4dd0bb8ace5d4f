#pragma once
// The users file of the Palm Desktop folder: which HotSync users exist on this
// machine, in which order, and where each keeps its folder. The layout is
// described in docs/hotsync-users-file.md.
//
// A line that is not a valid entry is left out and noted, and the users after
// it move up one index. Indexes are only ever used to walk the users in order
// (nothing keeps one across calls), so one bad line costs only its own user,
// and the operator sees the note in `ped06300 hotsync-users`.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ped::hotsync {

inline constexpr const char *kUsersFileName = "hotsync-users.txt";

struct HotSyncUser {
    std::string name;   // bytes as the file holds them, nothing trimmed
    std::string folder; // relative folders already joined to the desktop folder
};

struct SkippedLine {
    std::size_t lineNumber; // from 1
    std::string reason;     // Portuguese, for the operator
};

struct UsersFile {
    std::vector<HotSyncUser> users; // index order
    std::vector<SkippedLine> skipped;
};

// The users listed in `text`; relative folders are taken below `desktopFolder`.
UsersFile parseUsersFile(std::string_view text, const std::filesystem::path &desktopFolder);

// The users file of `desktopFolder` (its name matched in any case). A missing
// folder, a missing or unreadable file give no users and no note.
UsersFile readUsersFile(const std::filesystem::path &desktopFolder);

} // namespace ped::hotsync
