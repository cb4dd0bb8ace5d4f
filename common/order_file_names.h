#pragma once
// The files of the handheld's order program that a HotSync leaves in its
// Backup folder: the program itself, the order database and the item
// database. The import copies and loads the two databases (orders first),
// the clean-up deletes all three, and both stop short of a name that lies
// there in two spellings. Every part of the system names them from here;
// on disk they are found in any case of a..z.
#include <string_view>

namespace ped {

inline constexpr std::string_view kHandheldProgram = "PED.prc";
inline constexpr std::string_view kOrderDatabase = "PEDIDO.pdb";
inline constexpr std::string_view kItemDatabase = "ITEMPEDIDO.pdb";

// In the order the clean-up treats them.
inline constexpr std::string_view kBackupOrderFiles[] = {kHandheldProgram, kOrderDatabase, kItemDatabase};

} // namespace ped
