#pragma once
// The clean-up of the HotSync Backup folders as the office runs it: when the
// screen opens, after each import, and from the command line.
//
// It clears every HotSync user's order files (hotsync/limpa_bkp.h), except
// those of a handheld whose journal in the import folder holds a batch that
// an import left unfinished (killed after some of its lines reached the
// day's file, before it said they were all there): its next import needs
// those databases to finish the batch, and a new HotSync in their place
// would leave the cut-off orders in no file. A journal that cannot be read
// keeps them too. Every clean-up runs while the import folder is held
// (import/import_folder_lock.h), so it never clears a HotSync that another
// run is importing.
#include "common/file_identity.h"
#include "hotsync/limpa_bkp.h"

#include <string>
#include <vector>

namespace ped::office {

// Why the Backup order files of the HotSync user `userName` must stay: the
// handheld's journal in `importFolder` holds an unfinished batch, or cannot
// be read. Empty when they may go.
std::string whyBackupStays(const std::string &importFolder, const std::string &userName);

// Clears every user's Backup folder, heeding the journals in
// `importFolder`; `copied` are the databases an import just copied, as they
// were (none for the other clean-ups). The caller holds the import folder.
std::vector<hotsync::CleanStep> clearBackupFolders(const std::string &importFolder, const CopiedFiles &copied = {});

} // namespace ped::office
