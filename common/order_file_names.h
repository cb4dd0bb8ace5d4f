#pragma once
// The files of the handheld's order program that a HotSync leaves in its
// Backup folder, in the order the clean-up treats them: the program itself,
// then the order and the item database. The import copies the two
// databases, the clean-up deletes all three, and both stop short of a name
// that lies there in two spellings.
#include <string_view>

namespace ped {

inline constexpr std::string_view kBackupOrderFiles[] = {"PED.prc", "PEDIDO.pdb", "ITEMPEDIDO.pdb"};

} // namespace ped
