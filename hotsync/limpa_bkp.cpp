#include "limpa_bkp.h"

#include "common/nocase_path.h"
#include "hotsync_users.h"
#include "install_aide.h"
#include "users_reading.h"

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

void cleanUser(std::int32_t index, RemoveEntry remove, std::vector<CleanStep> &steps)
{
    fs::path backup;
    try {
        const std::string folder = Dir_Usuario_HotSync(Nome_Usuario_HotSync(index, kNameCapacityCleanUp));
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
    const FolderListing listing(backup);
    for (const auto name : kOrderFiles) {
        const bool twins = listing.find(name).ambiguous();
        for (const auto &entry : orderFileEntries(listing, name)) {
            if (twins) {
                steps.push_back({index, entry, {},
                                 "mais de uma grafia de \"" + std::string(name)
                                     + "\" nesta pasta: nenhuma é apagada, pois a importação não sabe qual usar"});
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

void removeEntry(const fs::path &entry, std::error_code &error)
{
    // fs::remove takes a link away, never what it points to.
    fs::remove(entry, error);
}

std::vector<CleanStep> LimpaBKP(RemoveEntry remove)
{
    const UsersReading reading;
    std::vector<CleanStep> steps;
    const std::int32_t count = PltGetUserCount();
    for (std::int32_t i = 0; i < count; ++i) {
        cleanUser(i, remove, steps);
    }
    return steps;
}

} // namespace ped::hotsync
