/*
 * Implements the Install Aide calls over the users reading of users_reading.h: PltSetDesktopFolder
 * records the folder, and each query runs inside withUsers with a UsersSnapshot. Buffer arguments
 * are checked by badBuffer before any reading. Text leaves only through deliver, which applies the
 * header's capacity rules.
 */
#include "install_aide.h"

#include "users_reading.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

using ped::hotsync::UsersSnapshot;
using ped::hotsync::withUsers;

namespace {

// Copies `text` into the caller's buffer under the rules of the header.
int32_t deliver(std::string_view text, char *buffer, int16_t *size)
{
    // Capacity is at least 1 here because badBuffer ran first. With capacity 5: "Ana" writes
    // "Ana\0", sets *size to 4 and gives PLT_OK; "Maria" fills all 5 bytes with no NUL and gives
    // PLT_OK; "Mariana" copies "Maria" and gives PLT_TEXT_CUT. In the last two cases *size keeps
    // 5.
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
    // Checked before any reading, so an argument error writes nothing and leaves *size untouched.
    return buffer == nullptr || size == nullptr || *size < 1;
}

} // namespace

extern "C" {

void PltSetDesktopFolder(const char *folder)
{
    fs::path chosen;
    // A null or empty folder leaves `chosen` empty, and storing that forgets the folder.
    if (folder != nullptr && *folder != '\0') {
        std::error_code ec;
        chosen = fs::absolute(fs::path(folder), ec);
        // If the absolute path cannot be formed, the folder is kept as given rather than dropped.
        if (ec)
            chosen = fs::path(folder);
    }
    ped::hotsync::setDesktopFolder(std::move(chosen));
}

int32_t PltGetUserCount(void)
{
    const auto count = withUsers([](UsersSnapshot &users) { return users.file().users.size(); });
    // Clamped so a list beyond the int32 range never yields a negative count.
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

int32_t PltGetUser(int32_t index, char *name, int16_t *size)
{
    if (badBuffer(name, size))
        return PLT_ERR_ARGUMENT;
    return withUsers([&](UsersSnapshot &users) -> int32_t {
        const ped::hotsync::HotSyncUser *user = users.user(index);
        // user() gives null for a negative index or one past the end.
        if (user == nullptr)
            return PLT_ERR_NO_USER;
        return deliver(user->name, name, size);
    });
}

int32_t PltGetUserDirectory(const char *user, char *folder, int16_t *size)
{
    if (user == nullptr || badBuffer(folder, size))
        return PLT_ERR_ARGUMENT;
    return withUsers([&](UsersSnapshot &users) -> int32_t {
        const auto named = users.usersNamed(user);
        if (named.empty())
            return PLT_ERR_NO_USER;
        // Several users match in some case of a..z, so the call refuses instead of picking one.
        if (named.size() > 1)
            return PLT_ERR_USER_AMBIGUOUS;
        const ped::NoCaseMatch where = users.folderOf(*named.front());
        // userFolder turns a missing folder into the path as written, so a match that is not found
        // here is treated as two spellings on disk.
        if (!where.found())
            return PLT_ERR_FOLDER_AMBIGUOUS;
        return deliver(where.path().string(), folder, size);
    });
}

} // extern "C"
