#include "nocase_path.h"

#include "ascii_case.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace ped {

std::optional<fs::path> findNoCase(const fs::path &folder, std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;

    std::error_code ec;
    const fs::path exact = folder / fs::path(std::string(name));
    if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec)
        return exact;

    std::optional<fs::path> best;
    std::string bestName;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::string entry = it->path().filename().string();
        if (equalsIgnoringCaseAZ(entry, name) && (!best || entry < bestName)) {
            best = it->path();
            bestName = std::move(entry);
        }
    }
    return best;
}

std::vector<fs::path> findAllNoCase(const fs::path &folder, std::string_view name)
{
    std::vector<fs::path> found;
    if (name.empty() || name == "." || name == "..")
        return found;

    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        if (equalsIgnoringCaseAZ(it->path().filename().string(), name))
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<fs::path> resolveNoCase(const fs::path &base, const fs::path &relative)
{
    fs::path current = base;
    for (const fs::path &part : relative) {
        const std::string piece = part.string();
        if (piece.empty() || piece == ".")
            continue;
        auto next = findNoCase(current, piece);
        if (!next)
            return std::nullopt;
        current = *next;
    }
    return current;
}

fs::path pathNoCase(const fs::path &folder, std::string_view name)
{
    if (auto found = findNoCase(folder, name))
        return *found;
    return folder / fs::path(std::string(name));
}

} // namespace ped
