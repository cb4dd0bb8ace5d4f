#include "read_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace ped {

std::optional<std::string> readWholeFile(const std::filesystem::path &path, std::string &error)
{
    // A folder, a pipe or a device would fail or block the read: only a
    // regular file (or a link to one) is read.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = ec ? ec.message() : "não é um arquivo comum";
        return std::nullopt;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes;
    // The size only sizes the buffer; the loop reads what is really there,
    // so a file that changes meanwhile is neither over- nor under-read.
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec)
        bytes.reserve(static_cast<std::size_t>(size));
    char chunk[65536];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, f.get());
        bytes.append(chunk, got);
        if (got < sizeof chunk)
            break;
    }
    if (std::ferror(f.get())) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    return bytes;
}

} // namespace ped
