#include "line_file.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ped {

namespace {

std::string osText(int error) { return std::strerror(error); }

} // namespace

LineFile::LineFile(std::string path) : path_(std::move(path))
{
    do {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        const int error = errno;
        throw FileWriteError("não foi possível abrir o arquivo \"" + path_ + "\": " + osText(error));
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        throw FileWriteError("não foi possível abrir o arquivo \"" + path_ + "\": " + osText(error));
    }
    // What the file already holds is taken as complete lines: earlier
    // imports of the day wrote them.
    fileSize_ = st.st_size;
    lastLineEnd_ = fileSize_;
    endExistingLine();
}

void LineFile::endExistingLine()
{
    // An import cut off by a crash or a power failure can leave half a line
    // at the end of the day's file. New lines must not be glued to it: the
    // first new order would be unreadable. The half line is ended rather
    // than removed, so that nothing already in the file is ever taken away;
    // its orders are still in the Backup folder and come again whole.
    if (fileSize_ == 0)
        return;
    char last = '\0';
    ssize_t n;
    do {
        n = ::pread(fd_, &last, 1, static_cast<off_t>(fileSize_ - 1));
    } while (n < 0 && errno == EINTR);
    if (n != 1) {
        const int error = n < 0 ? errno : EIO;
        ::close(fd_);
        fd_ = -1;
        throw FileWriteError("não foi possível ler o fim do arquivo \"" + path_ + "\": " + osText(error));
    }
    if (last == '\n')
        return;
    first_.appendLine(last == '\r' ? "\n" : "\r\n");
}

// The thread that writes full buffers. While `busy`, `lines` and the
// file's bookkeeping are its own.
struct LineFile::Writer {
    std::mutex m;
    std::condition_variable cv;
    bool busy = false;
    bool quit = false;
    int error = 0; // the first write that failed; every later wait sees it
    LineBlock lines;
    std::thread thread;

    void run(LineFile &file)
    {
        std::unique_lock lock(m);
        for (;;) {
            cv.wait(lock, [this] { return busy || quit; });
            if (!busy)
                return;
            lock.unlock();
            const int failed = file.writeLines(lines);
            lock.lock();
            if (!error)
                error = failed;
            busy = false;
            cv.notify_all();
        }
    }

    ~Writer()
    {
        {
            std::lock_guard lock(m);
            quit = true;
        }
        cv.notify_all();
        if (thread.joinable())
            thread.join();
    }
};

LineFile::~LineFile()
{
    if (fd_ < 0)
        return;
    // A failure is passing through: what was handed over is written as far
    // as the disk takes it, and the file keeps whole lines only.
    if (waitWriter() == 0 && !first_.ends.empty())
        (void)writeLines(first_);
    cutBackAndClose();
}

void LineFile::Write(LineBlock &block)
{
    if (fd_ < 0)
        throw FileWriteError("o arquivo \"" + path_ + "\" já foi fechado");
    if (!first_.ends.empty()) {
        // The end of a half line left in the file goes before anything else.
        LineBlock first = std::move(first_);
        first_.clear();
        Write(first);
    }
    if (!writer_) {
        try {
            writer_ = std::make_unique<Writer>();
            writer_->thread = std::thread([this] { writer_->run(*this); });
        } catch (const std::system_error &) {
            writer_.reset(); // no thread to be had: this one writes
        }
    }
    if (!writer_) {
        const int error = writeLines(block);
        block.clear();
        if (error)
            fail("gravar", error);
        return;
    }
    if (const int error = waitWriter())
        fail("gravar", error);
    // The writer's last block is written: it comes back to be filled.
    std::swap(writer_->lines, block);
    block.clear();
    {
        std::lock_guard lock(writer_->m);
        writer_->busy = true;
    }
    writer_->cv.notify_all();
}

int LineFile::waitWriter()
{
    if (!writer_)
        return 0;
    std::unique_lock lock(writer_->m);
    writer_->cv.wait(lock, [this] { return !writer_->busy; });
    return writer_->error;
}

int LineFile::writeLines(const LineBlock &lines) noexcept
{
    const long long base = fileSize_;
    const std::size_t size = lines.bytes.size();
    std::size_t written = 0;
    int error = 0;
    while (written < size) {
        const ssize_t n = ::write(fd_, lines.bytes.data() + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += std::size_t(n);
        fileSize_ += n;
    }
    // The last line that reached the file whole.
    auto it = std::upper_bound(lines.ends.begin(), lines.ends.end(), written);
    if (it != lines.ends.begin())
        lastLineEnd_ = base + static_cast<long long>(*(it - 1));
    startWriteback(base, written);
    return error;
}

void LineFile::startWriteback(long long offset, std::size_t bytes) noexcept
{
#ifdef SYNC_FILE_RANGE_WRITE
    // Only a start: the disk writes what is already gathered while the rest
    // of the file is still being built, and the final fsync, which alone
    // makes the file durable, then waits for little more than the tail. A
    // failure here changes nothing; the fsync reports the disk's errors.
    if (bytes > 0)
        (void)::sync_file_range(fd_, offset, static_cast<off_t>(bytes), SYNC_FILE_RANGE_WRITE);
#else
    (void)offset;
    (void)bytes;
#endif
}

void LineFile::cutBackAndClose() noexcept
{
    if (fileSize_ > lastLineEnd_ && ::ftruncate(fd_, lastLineEnd_) == 0)
        fileSize_ = lastLineEnd_;
    (void)::fsync(fd_);
    ::close(fd_);
    fd_ = -1;
}

void LineFile::fail(const char *what, int error)
{
    cutBackAndClose();
    throw FileWriteError("não foi possível " + std::string(what) + " o arquivo \"" + path_ + "\": "
                         + osText(error));
}

void LineFile::Finish()
{
    if (fd_ < 0)
        return;
    if (!first_.ends.empty()) {
        LineBlock nothing;
        Write(nothing);
    }
    if (const int error = waitWriter())
        fail("gravar", error);
    writer_.reset();
    if (::fsync(fd_) != 0)
        fail("sincronizar", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        throw FileWriteError("não foi possível fechar o arquivo \"" + path_ + "\": " + osText(error));
    }
    syncFolder();
}

void LineFile::syncFolder() const
{
    // The first import of the day creates the file: its name lives in the
    // folder, and only a sync of the folder makes the name as durable as the
    // lines. The Backup folders are cleared right after this returns.
    const std::size_t slash = path_.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    int dir;
    do {
        dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (dir < 0 && errno == EINTR);
    if (dir < 0) {
        const int error = errno;
        throw FileWriteError("não foi possível sincronizar a pasta \"" + folder + "\": " + osText(error));
    }
    const int synced = ::fsync(dir);
    const int error = errno;
    ::close(dir);
    // Some file systems cannot sync a folder at all and say so; they keep
    // names by other means.
    if (synced != 0 && error != EINVAL && error != ENOTSUP)
        throw FileWriteError("não foi possível sincronizar a pasta \"" + folder + "\": " + osText(error));
}

} // namespace ped
