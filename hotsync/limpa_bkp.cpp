#include "limpa_bkp.h"

#include "common/ascii_case.h"
#include "common/nocase_path.h"
#include "hotsync_users.h"
#include "install_aide.h"
#include "users_reading.h"

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ped::hotsync {

namespace {

// A regular file, or a link that ends at one. symlink_status first, so a link
// is judged by where it leads and not mistaken for the file itself.
bool isOrderFile(const fs::path &entry)
{
    std::error_code ec;
    const auto own = fs::symlink_status(entry, ec);
    if (ec)
        return false;
    if (fs::is_regular_file(own))
        return true;
    if (!fs::is_symlink(own))
        return false;
    return fs::is_regular_file(fs::status(entry, ec)) && !ec;
}

// The copied database `entry` stands for, when it lies where one lay, under
// the same name in any case of a..z.
const CopiedFile *copiedAs(const fs::path &entry, const CopiedFiles &copied)
{
    for (const CopiedFile &file : copied) {
        std::error_code ec;
        if (equalsIgnoringCaseAZ(entry.filename().string(), file.source.filename().string())
            && fs::equivalent(entry.parent_path(), file.source.parent_path(), ec))
            return &file;
    }
    return nullptr;
}

// A private name in the same folder for the entry while it is checked: no
// HotSync writes it, and it is none of the order files' names in any case.
constexpr std::string_view kSetAside = ".limpeza-";

fs::path privateName(const fs::path &entry)
{
    return entry.parent_path() / (std::string(kSetAside) + std::to_string(::getpid()) + "-" + entry.filename().string());
}

// The order file's own name of a set-aside entry ".limpeza-PID-NAME", or
// empty when `name` is no such entry.
std::string setAsideOf(const std::string &name)
{
    if (name.compare(0, kSetAside.size(), kSetAside) != 0)
        return {};
    const std::size_t dash = name.find('-', kSetAside.size());
    if (dash == std::string::npos || dash == kSetAside.size()
        || name.find_first_not_of("0123456789", kSetAside.size()) != dash)
        return {};
    const std::string own = name.substr(dash + 1);
    for (const auto orderFile : kOrderFiles) {
        if (equalsIgnoringCaseAZ(own, orderFile))
            return own;
    }
    return {};
}

// The copied database `entry` stands for, moved aside, checked, and deleted
// when it is still the file the import copied; else put back. A rename is
// the one way to take exactly the file that was checked: a HotSync that puts
// a new database in place after the move only lands beside it.
void removeIfCopied(std::int32_t index, const fs::path &entry, const CopiedFile &file, RemoveEntry remove,
                    std::vector<CleanStep> &steps)
{
    const fs::path aside = privateName(entry);
    if (::renameat2(AT_FDCWD, entry.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
        steps.push_back({index, entry, std::error_code(errno, std::generic_category()), {}});
        return;
    }
    // A rename changes the file's status-change time, never the rest.
    const std::optional<FileIdentity> moved = fileIdentity(aside);
    const FileIdentity &was = file.identity;
    if (moved && moved->device == was.device && moved->inode == was.inode && moved->size == was.size
        && moved->modifiedNs == was.modifiedNs) {
        std::error_code removed;
        remove(aside, removed);
        // Not deleted after all: back under its own name, as it was.
        if (removed && ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, entry.c_str(), RENAME_NOREPLACE) != 0) {
        }
        steps.push_back({index, entry, removed, {}});
        return;
    }
    if (::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, entry.c_str(), RENAME_NOREPLACE) != 0) {
        // A third HotSync put its own file there meanwhile: the newer one is
        // the one to import, and this one stays beside it, under its private
        // name, for whoever wants to look.
        steps.push_back({index, entry, {},
                         "mudou desde que a importação o copiou, e um HotSync mais novo já o substituiu: ficou como "
                             + aside.filename().string() + " na mesma pasta"});
        return;
    }
    steps.push_back({index, entry, {},
                     "mudou desde que a importação o copiou (um HotSync chegou durante ela): fica para a próxima"
                     " importação"});
}

void cleanUser(std::int32_t index, const CopiedFiles &copied, const KeepBackup &keep, RemoveEntry remove,
               std::vector<CleanStep> &steps)
{
    fs::path backup;
    std::string keptBecause;
    try {
        const std::string name = Nome_Usuario_HotSync(index, kNameCapacityCleanUp);
        if (keep)
            keptBecause = keep(name);
        const std::string folder = Dir_Usuario_HotSync(name);
        if (folder.empty())
            return; // no folder known for this user: nothing of theirs to clear
        backup = Dir_Backup_HotSync(folder);
    } catch (const AmbiguousName &e) {
        // Whose orders lie where cannot be told: nothing of this user's goes.
        const auto &candidates = e.candidates();
        steps.push_back({index, candidates.empty() ? fs::path() : candidates.front().parent_path(), {}, e.what()});
        return;
    }
    std::error_code ec;
    if (!fs::is_directory(backup, ec))
        return;
    putBackSetAside(backup);
    const FolderListing listing(backup);
    std::string twins;
    for (const auto name : kOrderFiles) {
        if (listing.find(name).ambiguous())
            twins += (twins.empty() ? "\"" : ", \"") + std::string(name) + "\"";
    }
    for (const auto name : kOrderFiles) {
        for (const auto &entry : orderFileEntries(listing, name)) {
            if (!twins.empty()) {
                steps.push_back({index, entry, {},
                                 "mais de uma grafia de " + twins
                                     + " nesta pasta: nenhum arquivo de pedidos dela é apagado, pois a importação"
                                       " não sabe qual usar e vai precisar dos outros"});
                continue;
            }
            if (!keptBecause.empty()) {
                steps.push_back({index, entry, {}, keptBecause});
                continue;
            }
            if (const CopiedFile *file = copiedAs(entry, copied)) {
                removeIfCopied(index, entry, *file, remove, steps);
                continue;
            }
            std::error_code removed;
            remove(entry, removed);
            steps.push_back({index, entry, removed, {}});
        }
    }
}

} // namespace

std::vector<fs::path> orderFileEntries(const FolderListing &backup, std::string_view fileName)
{
    std::vector<fs::path> entries;
    for (auto &entry : backup.find(fileName).candidates) {
        if (isOrderFile(entry))
            entries.push_back(std::move(entry));
    }
    return entries;
}

void putBackSetAside(const fs::path &backup)
{
    std::error_code ec;
    for (fs::directory_iterator it(backup, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string own = setAsideOf(it->path().filename().string());
        if (own.empty())
            continue;
        // Never over a file that has the name now: that one is newer.
        if (lookupNoCase(backup, own).missing()) {
            const fs::path back = backup / own;
            if (::renameat2(AT_FDCWD, it->path().c_str(), AT_FDCWD, back.c_str(), RENAME_NOREPLACE) != 0) {
            }
        }
    }
}

void removeEntry(const fs::path &entry, std::error_code &error)
{
    // fs::remove takes a link away, never what it points to.
    fs::remove(entry, error);
}

std::vector<CleanStep> LimpaBKP(const CopiedFiles &copied, const KeepBackup &keep, RemoveEntry remove)
{
    const UsersReading reading;
    std::vector<CleanStep> steps;
    const std::int32_t count = PltGetUserCount();
    for (std::int32_t i = 0; i < count; ++i) {
        cleanUser(i, copied, keep, remove, steps);
    }
    return steps;
}

} // namespace ped::hotsync
