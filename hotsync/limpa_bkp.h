#pragma once
// The clean-up of the HotSync Backup folders: the order files a handheld left
// there are deleted when the screen opens and after each completed import, so
// an import only ever finds orders that a HotSync brought since.
//
// What is deleted, in each user's Backup folder, for "PED.prc", "PEDIDO.pdb"
// and "ITEMPEDIDO.pdb" in that order:
//   - the entry of that name, found in any case of a..z;
//   - only when it is a regular file, or a symbolic link to one: then the
//     link alone goes and the file it points to stays untouched. A folder, a
//     link to a folder and a dangling link stay.
// What is left alone on purpose:
//   - every order file of a Backup folder where one of the three names lies
//     in two or more spellings ("PEDIDO.pdb" beside "pedido.PDB", which
//     Linux allows): the import refuses such a folder and asks the clerk to
//     keep one spelling; once that is done, the other files must still be
//     there for the import to take;
//   - a database the import copied that is no longer the file it copied
//     (another file, size, modification or change time: a HotSync landed
//     during the import): its orders are for the next import;
//   - a user whose folder or Backup folder cannot be told (two users of one
//     name, two spellings of the folder or of "Backup").
// The Backup folder itself may be a link (to another disk, say): it is
// followed, as the import follows it when it copies the orders from there.
// Each Backup folder is read once, before its first deletion, and the users
// file once for the whole clean-up.
// Nothing stops the clean-up early and it throws nothing of its own (every
// file operation reports through an error code): a file that cannot be
// deleted stays, and the next file and the next user are still treated.
#include "common/file_identity.h"
#include "common/nocase_path.h"
#include "common/order_file_names.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ped::hotsync {

// The order files of a Backup folder, in the order the clean-up treats them.
inline constexpr auto &kOrderFiles = kBackupOrderFiles;

// The entries of the Backup folder read in `backup` that are order files
// named `fileName`, in every spelling found.
std::vector<std::filesystem::path> orderFileEntries(const FolderListing &backup, std::string_view fileName);

// One entry the clean-up looked at.
struct CleanStep {
    std::int32_t userIndex;
    // The order file; for a user left alone as a whole, the folder that
    // holds the two spellings (empty for two users of one name).
    std::filesystem::path entry;
    std::error_code error; // the deletion failed
    // Left alone on purpose, and why (Portuguese); nothing was tried.
    std::string keptBecause;

    bool deleted() const { return !error && keptBecause.empty(); }
};

// Why the order files of the HotSync user `userName` must stay (a sentence
// part in Portuguese), or empty when they may go.
using KeepBackup = std::function<std::string(const std::string &userName)>;

// Puts back under its own name each order file that a clean-up cut off
// half-way (the desktop killed, the power gone) left set aside in the
// Backup folder `backup`, unless a newer file has that name by now. Safe
// whatever the file was: one the import had copied is recognised by the
// journal as written already. Every clean-up does this first, and so does
// the import before it reads the folder.
void putBackSetAside(const std::filesystem::path &backup);

// Deletes one entry, reporting through `error`; the clean-up's deletion.
using RemoveEntry = void (*)(const std::filesystem::path &entry, std::error_code &error);
void removeEntry(const std::filesystem::path &entry, std::error_code &error);

// Clears every HotSync user's Backup folder, users in index order. The screen
// ignores the result (the clean-up reports nothing to the user); the command
// line shows it. `copied` are the databases an import just copied, as they
// were then (none at the screen's opening): an order file that lies where
// one of them lay, under its name, goes only while it is still that file.
// `keep` says which users' order files stay whole (none when empty).
// `remove` is the deletion itself; tests hand in one that refuses, since no
// file can be made undeletable for root everywhere.
std::vector<CleanStep> LimpaBKP(const CopiedFiles &copied = {}, const KeepBackup &keep = {},
                                RemoveEntry remove = removeEntry);

} // namespace ped::hotsync
