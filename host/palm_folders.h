#pragma once
// The Palm root folder of the settings (PALMDir) and the import folder below
// it, "PED/Imp", as the import screen shows them and as they lie on disk.
// The screen, the day's account and `ped06300 report` find the import folder
// here alike.
#include "host_config.h"

#include <QString>

#include <string>

namespace ped {
struct NoCaseMatch;
}

namespace ped::host {

// PALMDir, made absolute, with a trailing "/"; an empty value gives the
// root of the file system alone, as the screen has always joined it.
QString palmRootFolder(const HostConfig &config);

// The import folder as the screen's folder box shows it: the root followed
// by "PED/Imp", without a trailing "/".
QString importFolderText(const HostConfig &config);

// The import folder `folder` (with or without a trailing "/") as it lies on
// disk: the opening accepts "PED/Imp" in any case of its letters, so every
// reader and writer must use that same folder, however it is spelt there.
// The root is taken as written. Throws HostError when "PED" or "Imp" lies
// there in two spellings; a folder that is not there is given as written.
std::string importFolderOnDisk(const QString &folder);

// Says that a folder holds one name in two or more spellings ("PED" beside
// "ped"), which of them, and that neither is used.
QString twinFoldersText(const NoCaseMatch &twins);

} // namespace ped::host
