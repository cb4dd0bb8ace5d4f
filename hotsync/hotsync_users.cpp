#include "hotsync_users.h"

#include "common/ascii_case.h"
#include "common/nocase_path.h"
#include "install_aide.h"
#include "users_reading.h"

#include <cstring>
#include <filesystem>
#include <utility>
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

bool isHotSyncUser(const std::string &name)
{
    const UsersReading reading;
    const std::int32_t count = PltGetUserCount();
    for (std::int32_t i = 0; i < count; ++i)
        if (equalsIgnoringCaseAZ(name, Nome_Usuario_HotSync(i, kNameCapacityValidation)))
            return true;
    return false;
}

AmbiguousName::AmbiguousName(const std::string &text, std::vector<fs::path> candidates)
    : std::runtime_error(text), m_candidates(std::move(candidates))
{
}

std::string Dir_Usuario_HotSync(const std::string &name)
{
    // One reading, so that what the error says is what the call met.
    const UsersReading reading;
    std::vector<char> buffer(static_cast<std::size_t>(kFolderCapacity), '\0');
    std::int16_t size = kFolderCapacity;
    switch (PltGetUserDirectory(name.c_str(), buffer.data(), &size)) {
    case PLT_TEXT_CUT:
        return {};
    case PLT_ERR_USER_AMBIGUOUS:
        throw AmbiguousName("Há mais de um usuário do HotSync com este nome (as letras de a a z comparadas sem "
                            "distinção entre maiúsculas e minúsculas), cada um com sua pasta: não se sabe qual é "
                            "a certa, e nenhuma é usada. Deixe um só no arquivo de usuários do HotSync.",
                            {});
    case PLT_ERR_FOLDER_AMBIGUOUS: {
        const auto named = reading.users().usersNamed(name);
        const NoCaseMatch twins = named.size() == 1 ? reading.users().folderOf(*named.front()) : NoCaseMatch{};
        const std::string where = twins.ambiguous()
                                      ? " em " + twins.path().parent_path().string() + ": " + twins.names()
                                      : std::string();
        throw AmbiguousName("A pasta do usuário do HotSync existe em mais de uma grafia" + where
                                + ". Não se sabe qual é a certa, e nenhuma é usada; deixe uma só.",
                            twins.candidates);
    }
    default:
        return takeText(buffer);
    }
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
    const NoCaseMatch found = lookupNoCase(fs::path(folder), "Backup");
    if (found.ambiguous())
        throw AmbiguousName("A pasta do usuário do HotSync " + folder + " tem mais de uma pasta Backup: "
                                + found.names()
                                + ". Não se sabe em qual o HotSync deixou os arquivos do palm, e nenhuma é "
                                  "usada; deixe uma só.",
                            found.candidates);
    const std::string backup = found.found() ? found.path().filename().string() : std::string("Backup");
    const char separator = static_cast<char>(fs::path::preferred_separator);
    return folder + separator + backup + separator;
}

} // namespace ped::hotsync
