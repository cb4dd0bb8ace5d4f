#pragma once
// The one place where names that the Palm Desktop's Windows folders treat
// without regard to case ("Backup", "PEDIDO.pdb", "PED/IMP", ...) are looked
// up on a file system that does tell case apart.
//
// An entry spelt exactly as asked wins; otherwise the first entry, in name
// order, that matches once a..z are upper-cased. Sorting makes the choice
// the same on every run when two spellings lie side by side.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace ped {

// The entry of `folder` named `name` (any case of a..z), or nothing when
// `folder` holds no such entry or cannot be read. The entry may be of any
// kind (file, folder, link); callers test what they need.
std::optional<std::filesystem::path> findNoCase(const std::filesystem::path &folder,
                                                std::string_view name);

// Every entry of `folder` named `name` in any case of a..z, in name order;
// empty when there is none or `folder` cannot be read. On a file system that
// tells case apart "PEDIDO.pdb" and "pedido.PDB" can lie side by side, and a
// clean-up that wants the name gone must see both.
std::vector<std::filesystem::path> findAllNoCase(const std::filesystem::path &folder,
                                                 std::string_view name);

// `relative` resolved below `base` one component at a time with findNoCase.
// Nothing when a component is missing. `base` itself is taken as written.
std::optional<std::filesystem::path> resolveNoCase(const std::filesystem::path &base,
                                                   const std::filesystem::path &relative);

// The path to use for `name` in `folder`: the existing entry of any case if
// there is one, otherwise `folder / name` as written (for a file about to be
// created).
std::filesystem::path pathNoCase(const std::filesystem::path &folder, std::string_view name);

} // namespace ped
