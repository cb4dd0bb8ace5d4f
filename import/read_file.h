#pragma once
// Files read into memory: whole, for the command-line tools, and the
// handheld databases into one buffer each, so that decoding keeps every
// bounds check in one place, while the buffer is still being filled.
#include "large_buffer.h"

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

// A file's bytes in memory, in large pages (large_buffer.h): a full
// handheld database is tens of megabytes.
class FileBytes {
public:
    FileBytes() = default;

    static FileBytes copyOf(std::string_view bytes);

    std::string_view view() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }

private:
    friend class FileLoad;
    void allocate(std::size_t capacity);

    LargeBuffer data_;
    std::size_t size_ = 0;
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

    // Work for the reading thread as the bytes arrive: `consume(in, done)`
    // runs there after each part read, with the count of bytes in, and once
    // more with `done` set when the reading has stopped (also when it had
    // stopped before this call). Set once; it must not throw. It never runs
    // after the load is destroyed.
    void follow(std::function<void(std::size_t in, bool done)> consume);

    // Work a caller can do instead of waiting for bytes: it has the kernel
    // clear the next large page of the buffer that the reading thread is
    // still far from, working back from the end, so that the thread finds
    // it ready. Clearing fresh memory is most of what reading costs on the
    // virtual machines the back office runs on. False when nothing is left
    // to do (or the system cannot do it).
    bool helpAhead();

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
