#pragma once
// The clean-up of the HotSync Backup folders: the order files a handheld left
// there are deleted when the screen opens and after each completed import, so
// an import only ever finds orders that a HotSync brought since.
//
// What is deleted, in each user's Backup folder, for "PED.prc", "PEDIDO.pdb"
// and "ITEMPEDIDO.pdb" in that order:
//   - every entry of that name in any case of a..z (on Linux "PEDIDO.pdb" and
//     "pedido.PDB" can both be there; the import would find either);
//   - only when it is a regular file, or a symbolic link to one: then the
//     link alone goes and the file it points to stays untouched. A folder, a
//     link to a folder and a dangling link stay.
// The Backup folder itself may be a link (to another disk, say): it is
// followed, as the import follows it when it copies the orders from there.
// Nothing stops the clean-up early and it throws nothing of its own (every
// file operation reports through an error code): a file that cannot be
// deleted stays, and the next file and the next user are still treated.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ped::hotsync {

// The order files of a Backup folder, in the order the clean-up treats them.
inline constexpr std::string_view kOrderFiles[] = {"PED.prc", "PEDIDO.pdb", "ITEMPEDIDO.pdb"};

// The entries of `backupFolder` that the clean-up deletes for `fileName`.
std::vector<std::filesystem::path> orderFileEntries(const std::filesystem::path &backupFolder,
                                                    std::string_view fileName);

// One entry the clean-up looked at.
struct CleanStep {
    std::int32_t userIndex;
    std::filesystem::path entry;
    std::error_code error; // empty when the entry was deleted
};

// Deletes one entry, reporting through `error`; the clean-up's deletion.
using RemoveEntry = void (*)(const std::filesystem::path &entry, std::error_code &error);
void removeEntry(const std::filesystem::path &entry, std::error_code &error);

// Clears every HotSync user's Backup folder, users in index order. The screen
// ignores the result (the clean-up reports nothing to the user); the command
// line shows it. `remove` is the deletion itself; tests hand in one that
// refuses, since no file can be made undeletable for root everywhere.
std::vector<CleanStep> LimpaBKP(RemoveEntry remove = removeEntry);

} // namespace ped::hotsync
