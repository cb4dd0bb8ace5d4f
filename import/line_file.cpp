#include "line_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ped {

namespace {

std::string osText(int error) { return std::strerror(error); }

} // namespace

LineFile::LineFile(std::string path, std::size_t bufferSize)
    : path_(std::move(path)), bufferSize_(std::max<std::size_t>(bufferSize, 1))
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
    buffer_.reserve(bufferSize_ + 1024);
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
    buffer_ = last == '\r' ? "\n" : "\r\n";
    complete_ = buffer_.size();
    lineEnds_.push_back(complete_);
}

LineFile::~LineFile()
{
    if (fd_ < 0)
        return;
    // A failure is passing through: keep the lines that were complete, as
    // far as the disk takes them, and never half a line.
    (void)writeComplete();
    cutBackAndClose();
}

void LineFile::EndLine()
{
    buffer_ += "\r\n";
    complete_ = buffer_.size();
    lineEnds_.push_back(complete_);
    if (complete_ >= bufferSize_)
        flush();
}

void LineFile::AppendLine(std::string_view line)
{
    buffer_.append(line);
    complete_ = buffer_.size();
    lineEnds_.push_back(complete_);
    if (complete_ >= bufferSize_)
        flush();
}

int LineFile::writeComplete() noexcept
{
    const long long base = fileSize_;
    std::size_t written = 0;
    int error = 0;
    while (written < complete_) {
        const ssize_t n = ::write(fd_, buffer_.data() + written, complete_ - written);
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
    auto it = std::upper_bound(lineEnds_.begin(), lineEnds_.end(), written);
    if (it != lineEnds_.begin())
        lastLineEnd_ = base + static_cast<long long>(*(it - 1));
    startWriteback(base, written);
    if (error)
        return error;
    buffer_.erase(0, complete_);
    complete_ = 0;
    lineEnds_.clear();
    return 0;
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

void LineFile::flush()
{
    if (const int error = writeComplete())
        fail("gravar", error);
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
    flush();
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
