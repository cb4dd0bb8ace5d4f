/*
 * Keeps the desktop folder for all threads, and a per-thread reading so that one operation answers
 * every call from a single parse of the users file. UsersReading installs a snapshot when built,
 * unless an outer one for the same folder is held, and restores the previous one when destroyed,
 * so readings nest. UsersSnapshot indexes names by a..z upper case on first use and caches folder
 * listings for folderOf.
 */
#include "users_reading.h"

#include "common/ascii_case.h"

#include <mutex>
#include <utility>

namespace fs = std::filesystem;

namespace ped::hotsync {

namespace {

// Where the Palm Desktop lives. Guarded so that a call from any thread sees
// a whole path, never one half-assigned.
std::mutex desktopMutex;
fs::path desktopPath;

// The reading this thread's operation holds; each thread has its own.
thread_local UsersSnapshot *heldReading = nullptr;

} // namespace

void setDesktopFolder(fs::path folder)
{
    std::lock_guard lock(desktopMutex);
    desktopPath = std::move(folder);
}

fs::path desktopFolder()
{
    std::lock_guard lock(desktopMutex);
    return desktopPath;
}

UsersSnapshot::UsersSnapshot(fs::path desktop)
    : m_desktop(std::move(desktop)), m_file(readUsersFile(m_desktop))
{
}

const HotSyncUser *UsersSnapshot::user(std::int32_t index) const
{
    // The negative test comes first, so the cast to size_t cannot wrap.
    if (index < 0 || static_cast<std::size_t>(index) >= m_file.users.size())
        return nullptr;
    return &m_file.users[static_cast<std::size_t>(index)];
}

std::vector<const HotSyncUser *> UsersSnapshot::usersNamed(std::string_view name)
{
    // The index stores positions in m_file.users, which is not changed after construction. "Ana"
    // and "ANA" share one key, so a lookup returns both users.
    if (!m_indexed) {
        for (std::size_t i = 0; i < m_file.users.size(); ++i)
            m_byName[upperAZ(m_file.users[i].name)].push_back(i);
        m_indexed = true;
    }
    std::vector<const HotSyncUser *> named;
    if (const auto it = m_byName.find(upperAZ(name)); it != m_byName.end())
        for (const std::size_t i : it->second)
            named.push_back(&m_file.users[i]);
    return named;
}

NoCaseMatch UsersSnapshot::folderOf(const HotSyncUser &user)
{
    return userFolder(m_desktop, user, &m_listings);
}

// m_previous is saved even when an outer reading is reused, so the destructor always restores
// exactly what was held.
UsersReading::UsersReading() : m_previous(heldReading)
{
    if (UsersSnapshot *outer = heldUsersReading()) {
        m_reading = outer;
        return;
    }
    m_own = std::make_unique<UsersSnapshot>(desktopFolder());
    m_reading = m_own.get();
    heldReading = m_reading;
}

UsersReading::~UsersReading() { heldReading = m_previous; }

UsersSnapshot *heldUsersReading()
{
    // A held reading for a desktop folder that has since changed is ignored, so the next call
    // reads the new folder.
    if (heldReading != nullptr && heldReading->desktop() == desktopFolder())
        return heldReading;
    return nullptr;
}

} // namespace ped::hotsync
