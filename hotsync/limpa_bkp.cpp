#include "limpa_bkp.h"

#include "common/ascii_case.h"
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

void cleanUser(std::int32_t index, const CopiedFiles &copied, RemoveEntry remove, std::vector<CleanStep> &steps)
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
            if (const CopiedFile *file = copiedAs(entry, copied); file && fileIdentity(entry) != file->identity) {
                steps.push_back({index, entry, {},
                                 "mudou desde que a importação o copiou (um HotSync chegou durante ela): fica para"
                                 " a próxima importação"});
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

std::vector<CleanStep> LimpaBKP(const CopiedFiles &copied, RemoveEntry remove)
{
    const UsersReading reading;
    std::vector<CleanStep> steps;
    const std::int32_t count = PltGetUserCount();
    for (std::int32_t i = 0; i < count; ++i) {
        cleanUser(i, copied, remove, steps);
    }
    return steps;
}

} // namespace ped::hotsync
