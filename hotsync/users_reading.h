#pragma once
// Where the Palm Desktop is, and one reading of its users file for one
// operation.
//
// The Install Aide calls answer from the users file, and the screen's
// operations make many of them: the clean-up asks three times for each name
// and once for each folder, the validation walks every name. Read at every
// call, n users cost n² readings (4,000 users: 25 s). So an operation holds a
// UsersReading while it runs (LimpaBKP, isHotSyncUser, Dir_Usuario_HotSync,
// the `ped06300 hotsync-users` listing): the calls made on its thread answer
// from the one reading it took, and the folders it looked users' folders up
// in are read once too. Outside one, a call reads the file afresh, so each
// operation sees the users a HotSync added before it began.
#include "users_file.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ped::hotsync {

// The Palm Desktop folder that PltSetDesktopFolder named; empty for none.
void setDesktopFolder(std::filesystem::path folder);
std::filesystem::path desktopFolder();

// One reading of the users file of one desktop folder, and what the calls
// look up in it.
class UsersSnapshot {
public:
    explicit UsersSnapshot(std::filesystem::path desktop);

    const std::filesystem::path &desktop() const { return m_desktop; }
    const UsersFile &file() const { return m_file; }

    // The user at `index`, or null.
    const HotSyncUser *user(std::int32_t index) const;
    // Every user whose name equals `name` once a..z are upper-cased, in
    // index order.
    std::vector<const HotSyncUser *> usersNamed(std::string_view name);
    // userFolder of `user`, the folders read kept for the next user.
    NoCaseMatch folderOf(const HotSyncUser &user);

private:
    std::filesystem::path m_desktop;
    UsersFile m_file;
    ListingCache m_listings;
    // Upper-cased name -> indexes, built at the first look-up by name.
    std::unordered_map<std::string, std::vector<std::size_t>> m_byName;
    bool m_indexed = false;
};

// Holds one reading of the users file of the current desktop folder for the
// calls of this thread, from its making to its end. Made while another is
// held for the same folder, it shares that one. Keep it on the stack.
class UsersReading {
public:
    UsersReading();
    ~UsersReading();
    UsersReading(const UsersReading &) = delete;
    UsersReading &operator=(const UsersReading &) = delete;

    const UsersFile &file() const { return m_reading->file(); }
    UsersSnapshot &users() const { return *m_reading; }

private:
    std::unique_ptr<UsersSnapshot> m_own;
    UsersSnapshot *m_reading = nullptr;
    UsersSnapshot *m_previous = nullptr;
};

// The reading this thread holds for the current desktop folder, or null.
UsersSnapshot *heldUsersReading();

// Calls `use` with the reading this thread holds, or with a reading of its
// own taken now.
template <class Use>
auto withUsers(Use use)
{
    if (UsersSnapshot *held = heldUsersReading())
        return use(*held);
    UsersSnapshot fresh(desktopFolder());
    return use(fresh);
}

} // namespace ped::hotsync
