#pragma once
// Reads a whole file into memory in one read: the handheld databases are
// small enough, and decoding from one buffer keeps every bounds check in
// one place.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ped {

// The file's bytes, or nothing with `error` set to the reason (the system's
// own text where there is one).
std::optional<std::string> readWholeFile(const std::filesystem::path &path, std::string &error);

// A file's bytes in memory that asks the kernel for large pages. On the
// virtual machines the back office runs on, every fresh 4 KiB page costs
// tens of microseconds, so a full handheld database (tens of megabytes)
// would spend most of its read faulting pages in one by one.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(FileBytes &&other) noexcept;
    FileBytes &operator=(FileBytes &&other) noexcept;
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;
    ~FileBytes();

    static FileBytes copyOf(std::string_view bytes);

    std::string_view view() const { return {data_, size_}; }
    std::size_t size() const { return size_; }

private:
    friend std::optional<FileBytes> readFileBytes(const std::filesystem::path &, std::string &);
    void allocate(std::size_t capacity);
    void release();

    char *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0; // bytes of the anonymous mapping; 0 for a small file on the heap
};

// Like readWholeFile, into a FileBytes.
std::optional<FileBytes> readFileBytes(const std::filesystem::path &path, std::string &error);

} // namespace ped
