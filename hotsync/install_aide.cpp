#include "install_aide.h"

#include "common/ascii_case.h"
#include "users_file.h"

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The one piece of state: where the Palm Desktop lives. Guarded so that a
// call from any thread sees a whole path, never one half-assigned.
std::mutex desktopMutex;
fs::path desktopFolder;

fs::path currentDesktopFolder()
{
    std::lock_guard lock(desktopMutex);
    return desktopFolder;
}

std::vector<ped::hotsync::HotSyncUser> currentUsers(const fs::path &desktop)
{
    return ped::hotsync::readUsersFile(desktop).users;
}

// Copies `text` into the caller's buffer under the rules of the header.
int32_t deliver(std::string_view text, char *buffer, int16_t *size)
{
    const auto capacity = static_cast<std::size_t>(*size);
    if (text.size() < capacity) {
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
        *size = static_cast<int16_t>(text.size() + 1);
        return PLT_OK;
    }
    std::memcpy(buffer, text.data(), capacity);
    return text.size() == capacity ? PLT_OK : PLT_TEXT_CUT;
}

bool badBuffer(const char *buffer, const int16_t *size)
{
    return buffer == nullptr || size == nullptr || *size < 1;
}

} // namespace

extern "C" {

void PltSetDesktopFolder(const char *folder)
{
    fs::path chosen;
    if (folder != nullptr && *folder != '\0') {
        std::error_code ec;
        chosen = fs::absolute(fs::path(folder), ec);
        if (ec)
            chosen = fs::path(folder);
    }
    std::lock_guard lock(desktopMutex);
    desktopFolder = std::move(chosen);
}

int32_t PltGetUserCount(void)
{
    const auto count = currentUsers(currentDesktopFolder()).size();
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

int32_t PltGetUser(int32_t index, char *name, int16_t *size)
{
    if (badBuffer(name, size))
        return PLT_ERR_ARGUMENT;
    const auto users = currentUsers(currentDesktopFolder());
    if (index < 0 || static_cast<std::size_t>(index) >= users.size())
        return PLT_ERR_NO_USER;
    return deliver(users[static_cast<std::size_t>(index)].name, name, size);
}

int32_t PltGetUserDirectory(const char *user, char *folder, int16_t *size)
{
    if (user == nullptr || badBuffer(folder, size))
        return PLT_ERR_ARGUMENT;
    const fs::path desktop = currentDesktopFolder();
    const auto users = currentUsers(desktop);
    const std::string_view wanted(user);
    const ped::hotsync::HotSyncUser *match = nullptr;
    for (const auto &u : users) {
        if (u.name == wanted) {
            match = &u;
            break;
        }
    }
    if (match == nullptr) {
        for (const auto &u : users) {
            if (ped::equalsIgnoringCaseAZ(u.name, wanted)) {
                match = &u;
                break;
            }
        }
    }
    if (match == nullptr)
        return PLT_ERR_NO_USER;
    return deliver(ped::hotsync::userFolder(desktop, *match), folder, size);
}

} // extern "C"
