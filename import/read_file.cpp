#include "read_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

void FileBytes::allocate(std::size_t capacity)
{
    data_ = allocateLarge(capacity);
    size_ = 0;
}

FileBytes FileBytes::copyOf(std::string_view bytes)
{
    FileBytes out;
    out.allocate(bytes.size());
    std::memcpy(out.data_.get(), bytes.data(), bytes.size());
    out.size_ = bytes.size();
    return out;
}

// What the reading thread and the caller share. `state` is the count of
// bytes in, with kDone added once the thread has stopped; the bytes below
// that count are complete before it is published.
struct FileLoad::Reading {
    static constexpr std::uint64_t kDone = std::uint64_t(1) << 63;
    static constexpr std::size_t kChunk = std::size_t(256) << 10;

    int fd = -1;
    char *data = nullptr;
    std::size_t size = 0;
    std::atomic<std::uint64_t> state{0};
    std::atomic<bool> stop{false};
    int error = 0; // the read's errno; written before kDone is published
    std::thread thread;

    // What follow() hands over: set once, before `following` is.
    std::mutex m;
    std::condition_variable cv;
    std::function<void(std::size_t, bool)> consume;
    std::atomic<bool> following{false};

    // helpAhead's progress: the buffer from here on is cleared already.
    static constexpr std::size_t kLargePage = std::size_t(2) << 20;
    std::atomic<std::size_t> helpedFrom{0};

    // Reads the file a chunk at a time, publishing each. Small enough
    // chunks that the caller never waits long, and they are still in the
    // caches when it reads them.
    // `ownThread`: run on the reading thread, which then stays for the work
    // that follow() hands over; without it, whoever follows does that work.
    void run(bool ownThread) noexcept
    {
        std::size_t at = 0;
        while (at < size && !stop.load(std::memory_order_relaxed)) {
            const ssize_t got = ::pread(fd, data + at, std::min(kChunk, size - at), static_cast<off_t>(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = errno;
                break;
            }
            if (got == 0)
                break; // the file is shorter than it was at opening
            at += static_cast<std::size_t>(got);
            state.store(at, std::memory_order_release);
            state.notify_all();
            if (following.load(std::memory_order_acquire))
                consume(at, false);
        }
        state.store(at | kDone, std::memory_order_release);
        state.notify_all();
        if (!ownThread)
            return;
        // The work on the bytes may come after they are all in: wait for
        // it, or to be stopped.
        std::unique_lock lock(m);
        cv.wait(lock, [this] { return following.load(std::memory_order_relaxed) || stop.load(); });
        lock.unlock();
        if (following.load(std::memory_order_acquire) && !stop.load())
            consume(at, true);
    }

    ~Reading()
    {
        {
            std::lock_guard lock(m);
            stop.store(true);
        }
        cv.notify_all();
        if (thread.joinable())
            thread.join();
        if (fd >= 0)
            ::close(fd);
    }
};

std::unique_ptr<FileLoad> FileLoad::open(const std::filesystem::path &path, std::string &error,
                                         std::function<void()> beforeReading)
{
    // A folder, a pipe or a device would fail or block the read: only a
    // regular file (or a link to one) is read.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = ec ? ec.message() : "não é um arquivo comum";
        return nullptr;
    }
    std::unique_ptr<FileLoad> load(new FileLoad);
    load->reading_ = std::make_unique<Reading>();
    Reading &r = *load->reading_;
    r.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (r.fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(r.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "não é um arquivo comum";
        return nullptr;
    }
    auto bytes = std::make_shared<FileBytes>();
    bytes->allocate(static_cast<std::size_t>(st.st_size));
    bytes->size_ = static_cast<std::size_t>(st.st_size);
    r.data = bytes->data_.get();
    r.size = bytes->size_;
    // Only a buffer in large pages is helped: it starts on one and is
    // rounded up to whole ones.
    if (r.size > Reading::kLargePage && reinterpret_cast<std::uintptr_t>(r.data) % Reading::kLargePage == 0)
        r.helpedFrom = (r.size + Reading::kLargePage - 1) / Reading::kLargePage * Reading::kLargePage;
    load->bytes_ = std::move(bytes);
    auto read = [&r, before = std::move(beforeReading)](bool ownThread) {
        if (before)
            before();
        r.run(ownThread);
    };
    try {
        r.thread = std::thread(read, true);
    } catch (const std::system_error &) {
        // No thread to be had: read it all here, the same way.
        read(false);
    }
    return load;
}

FileLoad::~FileLoad() = default;

void FileLoad::follow(std::function<void(std::size_t in, bool done)> consume)
{
    Reading &r = *reading_;
    {
        std::lock_guard lock(r.m);
        if (r.following.load())
            return;
        r.consume = std::move(consume);
        r.following.store(true, std::memory_order_release);
    }
    if (!r.thread.joinable()) {
        // Read without a thread of its own: everything is already in.
        r.consume(static_cast<std::size_t>(r.state.load() & ~Reading::kDone), true);
        return;
    }
    r.cv.notify_all();
}

std::size_t FileLoad::size() const { return bytes_ ? bytes_->size() : 0; }

bool FileLoad::helpAhead()
{
#ifdef MADV_POPULATE_WRITE
    Reading &r = *reading_;
    std::size_t from = r.helpedFrom.load();
    const std::size_t in = static_cast<std::size_t>(r.state.load(std::memory_order_relaxed) & ~Reading::kDone);
    // Leave the page the thread is reading and the next one to it.
    if (from < in + 3 * Reading::kLargePage)
        return false;
    const std::size_t next = from - Reading::kLargePage;
    if (!r.helpedFrom.compare_exchange_strong(from, next))
        return true;
    if (::madvise(r.data + next, Reading::kLargePage, MADV_POPULATE_WRITE) != 0) {
        r.helpedFrom = 0; // not on this system: stop asking
        return false;
    }
    return true;
#else
    return false;
#endif
}

bool FileLoad::wait(std::size_t end, std::string &error)
{
    end = std::min(end, size());
    std::uint64_t s = reading_->state.load(std::memory_order_acquire);
    while ((s & ~Reading::kDone) < end && !(s & Reading::kDone)) {
        if (!helpAhead())
            reading_->state.wait(s, std::memory_order_acquire);
        s = reading_->state.load(std::memory_order_acquire);
    }
    confirmed_ = static_cast<std::size_t>(s & ~Reading::kDone);
    if (confirmed_ >= end)
        return true;
    error = reading_->error ? "não foi possível ler o arquivo: " + std::string(std::strerror(reading_->error))
                            : "o arquivo terminou antes do esperado (tinha " + std::to_string(size())
                                  + " bytes ao ser aberto e mudou durante a leitura)";
    return false;
}

} // namespace ped
