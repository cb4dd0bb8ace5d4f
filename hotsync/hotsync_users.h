#pragma once
// The screen's way to the HotSync users: a user's name by index, a user's
// folder by name, and the Backup folder inside it. Built on the Install Aide
// calls of install_aide.h, which ask the Palm Desktop afresh every time.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace ped::hotsync {

// Capacities of the name buffer: the Palm validation compares at most 31
// characters of a user name, the clean-up takes up to 201.
inline constexpr std::int16_t kNameCapacityValidation = 31;
inline constexpr std::int16_t kNameCapacityCleanUp = 201;
inline constexpr std::int16_t kFolderCapacity = 201;

// The name of the HotSync user at `index`: at most `capacity` characters (a
// longer name is cut), empty when there is no such user or `capacity` < 1.
std::string Nome_Usuario_HotSync(std::int32_t index, std::int16_t capacity);

// The folder of the HotSync user called `name`, empty when there is no such
// user. A folder longer than the 201-character buffer is also given as empty:
// cut short it would name some other folder, and the clean-up would delete
// files there.
std::string Dir_Usuario_HotSync(const std::string &name);

// Raised by Dir_Backup_HotSync for a user without a folder.
class NoUserFolder : public std::runtime_error {
public:
    NoUserFolder();
};

// `folder` + separator + "Backup" + separator. "Backup" is written as the
// folder spells it when it holds such an entry in any case ("backup" from a
// Linux sync tool), and as "Backup" otherwise.
// An empty folder throws NoUserFolder: joined as text it would give "/Backup/"
// at the root of the file system, a place that belongs to nobody's handheld.
std::string Dir_Backup_HotSync(const std::string &folder);

} // namespace ped::hotsync
