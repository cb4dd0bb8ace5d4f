#pragma once
// Reads a whole file into memory in one read: the handheld databases are
// small enough, and decoding from one buffer keeps every bounds check in
// one place.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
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
    friend class FileLoad;
    void allocate(std::size_t capacity);
    void release();

    char *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0; // bytes of the anonymous mapping; 0 for a small file on the heap
};

// A file on its way into memory. Its bytes arrive front to back in a
// FileBytes sized from the file's size at opening, read by a thread of its
// own, so that the caller decodes the records already in while the rest is
// still being read: on a full handheld, reading a database costs about as
// much as decoding it, and the two then overlap instead of adding up. The
// bytes are also still in the processor's caches when the caller gets to
// them.
//
// Only bytes below what ensure() confirmed may be read: the rest of the
// buffer is being written. A file that shrinks meanwhile ends the reading
// early and ensure() says so; one that grows is read up to the size seen at
// opening.
class FileLoad {
public:
    // Opens `path`, a regular file (or a link to one), and starts reading it.
    // Nothing, with `error` set to the system's own text, when it cannot.
    // `beforeReading`, when given, runs on the reading thread before its
    // first read: the tests change the file there.
    static std::unique_ptr<FileLoad> open(const std::filesystem::path &path, std::string &error,
                                          std::function<void()> beforeReading = {});
    // Stops the reading (what is not yet in stays unread) and waits for it.
    ~FileLoad();
    FileLoad(const FileLoad &) = delete;
    FileLoad &operator=(const FileLoad &) = delete;

    // The whole buffer; only the first ensure()d bytes are the file's.
    const std::shared_ptr<const FileBytes> &bytes() const { return bytes_; }
    std::size_t size() const; // the file's size at opening

    // Waits until the file's first `end` bytes (at most size()) are in.
    // False, with `error` set, when the file ended before them or a read
    // failed.
    bool ensure(std::size_t end, std::string &error) { return end <= confirmed_ || wait(end, error); }

private:
    struct Reading;
    FileLoad() = default;
    bool wait(std::size_t end, std::string &error);

    std::shared_ptr<const FileBytes> bytes_;
    std::unique_ptr<Reading> reading_;
    std::size_t confirmed_ = 0; // known to be in, without asking the thread
};

} // namespace ped
