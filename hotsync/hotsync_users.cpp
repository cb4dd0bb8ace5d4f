#include "hotsync_users.h"

#include "common/nocase_path.h"
#include "install_aide.h"

#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace ped::hotsync {

namespace {

// The text of a buffer: what comes before the first NUL, and never more than
// the buffer holds (a text that fills it has no NUL).
std::string takeText(const std::vector<char> &buffer)
{
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

} // namespace

std::string Nome_Usuario_HotSync(std::int32_t index, std::int16_t capacity)
{
    if (capacity < 1)
        return {};
    std::vector<char> buffer(static_cast<std::size_t>(capacity), '\0');
    std::int16_t size = capacity;
    // Three calls on the same buffer, as the screen has always asked; each
    // gives the same name. The size is set to the capacity before each, so
    // whatever a call leaves in it, the next cannot write past the buffer
    // nor be told of a smaller one.
    for (int call = 0; call < 3; ++call) {
        size = capacity;
        PltGetUser(index, buffer.data(), &size);
    }
    return takeText(buffer);
}

std::string Dir_Usuario_HotSync(const std::string &name)
{
    std::vector<char> buffer(static_cast<std::size_t>(kFolderCapacity), '\0');
    std::int16_t size = kFolderCapacity;
    if (PltGetUserDirectory(name.c_str(), buffer.data(), &size) == PLT_TEXT_CUT)
        return {};
    return takeText(buffer);
}

NoUserFolder::NoUserFolder()
    : std::runtime_error("O usuário do HotSync não tem pasta conhecida; "
                         "não há pasta Backup onde procurar os arquivos do palm.")
{
}

std::string Dir_Backup_HotSync(const std::string &folder)
{
    if (folder.empty())
        throw NoUserFolder();
    const std::string backup = findNoCase(fs::path(folder), "Backup")
                                   .value_or(fs::path("Backup"))
                                   .filename()
                                   .string();
    const char separator = static_cast<char>(fs::path::preferred_separator);
    return folder + separator + backup + separator;
}

} // namespace ped::hotsync
