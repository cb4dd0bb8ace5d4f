#pragma once
// The one place where names that the Palm Desktop's Windows folders treat
// without regard to case ("Backup", "PEDIDO.pdb", "PED/IMP", ...) are looked
// up on a file system that does tell case apart.
//
// On Windows a folder holds at most one spelling of a name. Here
// "PEDIDO.pdb" and "pedido.PDB" can lie side by side, each with orders of
// its own, and then neither is "the" file: picking one (the exact spelling,
// or the first in name order) once let an import take the 3 orders of one
// while the clean-up deleted the 1,500 of the other. So a lookup answers
// found (one entry), missing (none) or ambiguous (two or more, all of them
// given), and a caller that meets an ambiguous name stops and leaves every
// spelling where it is.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ped {

// What a lookup found: every entry whose name matches, in name order.
// Entries of any kind count (file, folder, link): callers test what they need.
struct NoCaseMatch {
    std::vector<std::filesystem::path> candidates;

    bool found() const { return candidates.size() == 1; }
    bool missing() const { return candidates.empty(); }
    bool ambiguous() const { return candidates.size() > 1; }
    // The one entry; call only when found().
    const std::filesystem::path &path() const { return candidates.front(); }
    // The candidates' own names, quoted and separated by ", ", for messages:
    // "PEDIDO.pdb", "pedido.PDB".
    std::string names() const;
};

// The names of one folder, read once, so that several names can be looked up
// in the same state of the folder. A folder that cannot be read, wholly or in
// part, holds nothing here: a half listing could hide a second spelling.
class FolderListing {
public:
    explicit FolderListing(const std::filesystem::path &folder);

    const std::filesystem::path &folder() const { return m_folder; }
    // The entries named `name` in any case of a..z. "", "." and ".." are
    // never found.
    NoCaseMatch find(std::string_view name) const;

private:
    std::filesystem::path m_folder;
    // (name with a..z upper-cased, name as on disk), sorted.
    std::vector<std::pair<std::string, std::string>> m_names;
};

// Listings kept for one operation that looks up many names in the same few
// folders (every HotSync user's folder below the Palm Desktop folder). What
// changes in a folder after it was read is not seen, so keep one only for as
// long as one operation runs.
class ListingCache {
public:
    const FolderListing &of(const std::filesystem::path &folder);

private:
    std::map<std::filesystem::path, FolderListing> m_listings;
};

// The entries of `folder` named `name` in any case of a..z.
NoCaseMatch lookupNoCase(const std::filesystem::path &folder, std::string_view name);

// `relative` below `base`, one part at a time; `base` itself is taken as
// written. Found: the whole path as it lies on disk. Missing or ambiguous at
// the first part that is so; the candidates are then that part's. With a
// cache, the folders read are kept in it.
NoCaseMatch lookupPathNoCase(const std::filesystem::path &base, const std::filesystem::path &relative,
                             ListingCache *cache = nullptr);

} // namespace ped
