/*
 * Finds the entries of a folder whose names equal a wanted name in any case of a..z. FolderListing
 * reads a folder once and keys each entry by its a..z upper-cased name, sorted, so find takes the
 * run of equal keys by binary search. ListingCache keeps one listing per folder for reuse.
 * lookupPathNoCase walks a relative path one part at a time and stops at the first part that is
 * missing or ambiguous.
 */
#include "nocase_path.h"

#include "ascii_case.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace ped {

namespace {

bool lookable(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

} // namespace

std::string NoCaseMatch::names() const
{
    std::string out;
    for (const fs::path &candidate : candidates)
        out += (out.empty() ? "\"" : ", \"") + candidate.filename().string() + "\"";
    return out;
}

FolderListing::FolderListing(const fs::path &folder) : m_folder(folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        m_names.emplace_back(upperAZ(name), std::move(name));
    }
    if (ec) {
        m_names.clear();
        return;
    }
    // Pairs sort by upper-cased key first, then by the name on disk, so the candidates for one key
    // come out in name order, e.g. "PEDIDO.pdb" before "pedido.PDB".
    std::sort(m_names.begin(), m_names.end());
}

NoCaseMatch FolderListing::find(std::string_view name) const
{
    NoCaseMatch match;
    if (!lookable(name))
        return match;
    const std::string key = upperAZ(name);
    auto it = std::lower_bound(m_names.begin(), m_names.end(), key,
                               [](const auto &entry, const std::string &k) { return entry.first < k; });
    for (; it != m_names.end() && it->first == key; ++it)
        match.candidates.push_back(m_folder / it->second);
    return match;
}

const FolderListing &ListingCache::of(const fs::path &folder)
{
    // try_emplace builds a FolderListing from folder only when the key is absent, so each folder
    // is read at most once per cache.
    return m_listings.try_emplace(folder, folder).first->second;
}

NoCaseMatch lookupNoCase(const fs::path &folder, std::string_view name)
{
    if (!lookable(name))
        return {};
    return FolderListing(folder).find(name);
}

NoCaseMatch lookupPathNoCase(const fs::path &base, const fs::path &relative, ListingCache *cache)
{
    fs::path current = base;
    for (const fs::path &part : relative) {
        const std::string piece = part.string();
        // Empty and "." parts are skipped; a ".." part reaches find, which reports it as missing.
        if (piece.empty() || piece == ".")
            continue;
        NoCaseMatch next = cache ? cache->of(current).find(piece) : lookupNoCase(current, piece);
        if (!next.found())
            return next;
        current = next.path();
    }
    return NoCaseMatch{{current}};
}

} // namespace ped
