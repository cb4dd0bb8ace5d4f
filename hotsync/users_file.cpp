/*
 * Parses the users file and works out each user's folder. readUsersFile finds the file under the
 * desktop folder in any case of a..z and reads nothing when it lies there in two spellings.
 * Otherwise it passes the file's bytes to parseUsersFile. That function splits lines, skips blanks
 * and '#' comments, and notes each malformed line with its number and reason. userFolder maps an
 * entry's folder text to a path, looking up relative parts on disk.
 */
#include "users_file.h"

#include "common/nocase_path.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace ped::hotsync {

namespace {

// Why `line` is no entry, or empty text when it is one.
std::string whatIsWrong(std::string_view line)
{
    // The order of checks decides which reason is noted. "Ana\t" gives the empty-folder reason.
    // "\tAna" gives the empty-name reason. "A\tb\tc" is noted as having two tabs.
    if (line.find('\0') != std::string_view::npos)
        return "contém um caractere NUL";
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos)
        return "falta a tabulação entre o nome e a pasta";
    if (line.find('\t', tab + 1) != std::string_view::npos)
        return "mais de uma tabulação na linha";
    if (tab == 0)
        return "nome do usuário vazio";
    if (tab + 1 == line.size())
        return "pasta do usuário vazia";
    return {};
}

} // namespace

UsersFile parseUsersFile(std::string_view text)
{
    UsersFile result;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        // Blank and comment lines are counted too, so noted numbers match the file's own lines. A
        // trailing newline ends the loop without an extra line.
        ++lineNumber;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // A file saved on Windows ends its lines with CR LF.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        if (line.empty() || line.front() == '#')
            continue;
        if (std::string why = whatIsWrong(line); !why.empty()) {
            result.skipped.push_back({lineNumber, std::move(why)});
            continue;
        }
        const auto tab = line.find('\t');
        // Exactly one tab remains here. "Ana Souza\tAnaS" gives name "Ana Souza" and folder
        // "AnaS", with spaces kept.
        result.users.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
    }
    return result;
}

UsersFile readUsersFile(const fs::path &desktopFolder)
{
    // An empty desktop folder means it was forgotten, so there are no users and no notes.
    if (desktopFolder.empty())
        return {};
    const NoCaseMatch file = lookupNoCase(desktopFolder, kUsersFileName);
    if (file.ambiguous()) {
        UsersFile none;
        none.twins = file.candidates;
        return none;
    }
    std::error_code ec;
    if (!file.found() || !fs::is_regular_file(file.path(), ec))
        return {};
    // Binary mode passes the bytes unchanged, so CRs reach the parser, which strips them.
    std::ifstream in(file.path(), std::ios::binary);
    if (!in)
        return {};
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Only a read error counts as failure; reaching end of file is expected.
    if (in.bad())
        return {};
    return parseUsersFile(text);
}

NoCaseMatch userFolder(const fs::path &desktopFolder, const HotSyncUser &user, ListingCache *cache)
{
    const fs::path written(user.folder);
    // An absolute folder is taken as written, with no disk lookup.
    if (written.is_absolute())
        return NoCaseMatch{{written}};
    NoCaseMatch onDisk = lookupPathNoCase(desktopFolder, written, cache);
    // A part that is not on disk yet still gets a place below the desktop folder. An ambiguous
    // answer falls through with its spellings as candidates.
    if (onDisk.missing())
        return NoCaseMatch{{desktopFolder / written}};
    return onDisk;
}

} // namespace ped::hotsync
