#pragma once
// Files read whole into memory, for the handheld databases and the
// command-line tools.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ped {

// A file's bytes in one buffer that never moves, so that views of them stay
// valid as long as the FileBytes lives. The buffer is asked for in huge
// pages: see huge_pages.h for what they pay on a full handheld's databases.
class FileBytes {
public:
    FileBytes() = default;
    static FileBytes copyOf(std::string_view bytes);

    std::string_view view() const { return {m_data.get(), m_size}; }
    std::size_t size() const { return m_size; }

private:
    friend std::optional<FileBytes> readFileBytes(const std::filesystem::path &, std::string &, std::size_t,
                                                  const std::function<void()> &);
    struct Free {
        void operator()(char *p) const noexcept;
    };
    static std::unique_ptr<char, Free> allocate(std::size_t size); // not cleared

    std::unique_ptr<char, Free> m_data;
    std::size_t m_size = 0;
};

// Reads a regular file (or a link to one) whole, with plain read() calls
// into a buffer of the size the file has when it is opened. Nothing, with
// `error` set to the reason (a text that follows the file's name in a
// message), when the file cannot be opened or read, is
// larger than `limit` (refused before anything is read), or changes size
// while it is read: the bytes of a file that another program is still
// writing or cutting are no database.
//
// No mmap: a file cut by another program while mapped would end the
// process with a bus error instead of an error message.
//
// `afterOpening`, when given, runs between opening and reading: the tests
// change the file there.
std::optional<FileBytes> readFileBytes(const std::filesystem::path &path, std::string &error,
                                       std::size_t limit = SIZE_MAX,
                                       const std::function<void()> &afterOpening = {});

// The same, as text, for the command-line tools' small inputs.
std::optional<std::string> readWholeFile(const std::filesystem::path &path, std::string &error);

} // namespace ped
