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
    std::string folder; // as the file writes it; see userFolder
};

struct SkippedLine {
    std::size_t lineNumber; // from 1
    std::string reason;     // Portuguese, for the operator
};

struct UsersFile {
    std::vector<HotSyncUser> users; // index order
    std::vector<SkippedLine> skipped;
};

// The users listed in `text`. Touches no file: the file is read at every
// call of the library, and the screen's clean-up asks for every user's name
// and folder in turn, so parsing must stay cheap.
UsersFile parseUsersFile(std::string_view text);

// The users file of `desktopFolder` (its name matched in any case). A missing
// folder, a missing or unreadable file give no users and no note.
UsersFile readUsersFile(const std::filesystem::path &desktopFolder);

// Where `user` keeps its folder: an absolute folder as written; a relative
// one below `desktopFolder`, each part found in any case of a..z when it
// exists (a folder copied from Windows keeps its spelling, the file may
// not), and as written when it does not.
std::string userFolder(const std::filesystem::path &desktopFolder, const HotSyncUser &user);

} // namespace ped::hotsync
