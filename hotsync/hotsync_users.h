#pragma once
// The screen's way to the HotSync users: a user's name by index, whether a
// handheld's name is a user's, a user's folder by name, and the Backup
// folder inside it. Built on the Install Aide calls of install_aide.h.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace ped::hotsync {

// Capacities of the name buffer: the Palm validation compares at most 31
// characters of a user name, the clean-up takes up to 201.
inline constexpr std::int16_t kNameCapacityValidation = 31;
inline constexpr std::int16_t kNameCapacityCleanUp = 201;
inline constexpr std::int16_t kFolderCapacity = 201;

// The name of the HotSync user at `index`: at most `capacity` characters (a
// longer name is cut), empty when there is no such user or `capacity` < 1.
std::string Nome_Usuario_HotSync(std::int32_t index, std::int16_t capacity);

// The Palm validation's question: does `name` equal, a..z in any case, the
// name of some HotSync user as Nome_Usuario_HotSync gives it with capacity
// 31? Users are asked in index order, from one reading of the users file.
bool isHotSyncUser(const std::string &name);

// Raised where a name stands for two or more things and the right one cannot
// be told: two users of one name, two spellings of a user's folder or of its
// Backup folder. Nothing is then used or deleted on a guess. The text says
// what was found, in Portuguese.
class AmbiguousName : public std::runtime_error {
public:
    AmbiguousName(const std::string &text, std::vector<std::filesystem::path> candidates);
    // The spellings found, in name order (empty for two users of one name).
    const std::vector<std::filesystem::path> &candidates() const { return m_candidates; }

private:
    std::vector<std::filesystem::path> m_candidates;
};

// The folder of the HotSync user called `name`, empty when there is no such
// user. A folder longer than the 201-character buffer is also given as empty:
// cut short it would name some other folder, and the clean-up would delete
// files there. Throws AmbiguousName when two or more users answer to the
// name, or when the user's folder lies on disk in two spellings.
std::string Dir_Usuario_HotSync(const std::string &name);

// Raised by Dir_Backup_HotSync for a user without a folder.
class NoUserFolder : public std::runtime_error {
public:
    NoUserFolder();
};

// `folder` + separator + "Backup" + separator. "Backup" is written as the
// folder spells it when it holds one such entry in any case ("backup" from a
// Linux sync tool), and as "Backup" when it holds none.
// An empty folder throws NoUserFolder: joined as text it would give "/Backup/"
// at the root of the file system, a place that belongs to nobody's handheld.
// Two or more spellings of "Backup" throw AmbiguousName.
std::string Dir_Backup_HotSync(const std::string &folder);

} // namespace ped::hotsync
