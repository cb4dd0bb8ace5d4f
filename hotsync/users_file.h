#pragma once
// The users file of the Palm Desktop folder: which HotSync users exist on this
// machine, in which order, and where each keeps its folder. The layout is
// described in docs/hotsync-users-file.md.
//
// A line that is not a valid entry is left out and noted, and the users after
// it move up one index. Indexes are only ever used to walk the users in order
// (nothing keeps one across calls), so one bad line costs only its own user,
// and the operator sees the note in `ped06300 hotsync-users`.
#include "common/nocase_path.h"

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
    // The spellings of the users file when the desktop folder holds more
    // than one ("hotsync-users.txt" beside "HotSync-Users.txt"). None of them
    // is read: there are no users, and so nothing is cleared on a guess.
    std::vector<std::filesystem::path> twins;
};

// The users listed in `text`. Touches no file.
UsersFile parseUsersFile(std::string_view text);

// The users file of `desktopFolder` (its name matched in any case). A missing
// folder, a missing or unreadable file give no users and no note.
UsersFile readUsersFile(const std::filesystem::path &desktopFolder);

// Where `user` keeps its folder. An absolute folder is found as written. A
// relative one lies below `desktopFolder`: each part is looked up in any case
// of a..z (a folder copied from Windows keeps its spelling, the file may not)
// and the folder is found as it lies on disk, or found as written when a part
// does not exist yet. When a part has two or more spellings on disk the
// answer is ambiguous, with that part's spellings as candidates: the user
// then has no folder. `cache` keeps the folders read, for an operation that
// asks for every user's folder.
NoCaseMatch userFolder(const std::filesystem::path &desktopFolder, const HotSyncUser &user,
                       ListingCache *cache = nullptr);

} // namespace ped::hotsync
