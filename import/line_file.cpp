#include "line_file.h"

#include "common/os_error_text.h"
#include "sync_folder.h"

#include <algorithm>
#include <initializer_list>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ped {

namespace {

constexpr std::size_t kBufferBytes = std::size_t(1) << 20;

std::string osText(int error) { return osErrorText(error); }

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
    fileSize_ = st.st_size;
    lastLineEnd_ = fileSize_;
    cutTornTail();
    buffer_.reserve(kBufferBytes + 4096);
}

void LineFile::cutTornTail()
{
    // An import cut off by a crash or a power failure can leave half a line
    // at the end of the day's file, which the back office would read as a
    // bad record. It goes: that import never cleared the Backup folder, so
    // its orders come again whole with this one.
    long long end = fileSize_;
    char chunk[65536];
    while (end > 0) {
        const long long from = std::max(0LL, end - static_cast<long long>(sizeof chunk));
        const std::size_t want = std::size_t(end - from);
        ssize_t got;
        do {
            got = ::pread(fd_, chunk, want, static_cast<off_t>(from));
        } while (got < 0 && errno == EINTR);
        if (got != static_cast<ssize_t>(want))
            fail("ler o fim do arquivo", got < 0 ? errno : EIO);
        const char *lf = static_cast<const char *>(::memrchr(chunk, '\n', want));
        if (lf) {
            end = from + (lf - chunk) + 1;
            break;
        }
        end = from;
    }
    if (end == fileSize_)
        return;
    lastLineEnd_ = end;
    // Synced before anything new is written: after a crash the file must
    // not hold the new lines behind the old half line.
    if (::ftruncate(fd_, static_cast<off_t>(end)) != 0)
        fail("cortar a linha incompleta do arquivo", errno);
    fileSize_ = end;
    if (::fsync(fd_) != 0)
        fail("sincronizar o arquivo", errno);
}

LineFile::~LineFile()
{
    if (fd_ < 0)
        return;
    // A failure is passing through: the lines completed so far are written
    // as far as the disk takes them, and the file keeps whole lines only.
    (void)writeComplete();
    cutBackAndClose();
}

void LineFile::EndLine()
{
    for (const char lineBreak : {'\r', '\n'}) {
        char *at = buffer_.data() + complete_;
        char *const end = buffer_.data() + buffer_.size();
        while ((at = static_cast<char *>(std::memchr(at, lineBreak, std::size_t(end - at)))))
            *at++ = ' ';
    }
    buffer_ += "\r\n";
    complete_ = buffer_.size();
    if (complete_ >= kBufferBytes) {
        if (const int error = writeComplete())
            fail("gravar o arquivo", error);
    }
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
    if (const void *lf = ::memrchr(buffer_.data(), '\n', written))
        lastLineEnd_ = base + (static_cast<const char *>(lf) - buffer_.data()) + 1;
#ifdef SYNC_FILE_RANGE_WRITE
    // Only a start: the disk writes these bytes while the next ones are
    // built, and the closing fsync, which alone makes the file durable,
    // then waits for little more than the tail. A failure here changes
    // nothing; the fsync reports the disk's errors.
    if (written > 0)
        (void)::sync_file_range(fd_, base, static_cast<off_t>(written), SYNC_FILE_RANGE_WRITE);
#endif
    buffer_.erase(0, complete_);
    complete_ = 0;
    return error;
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
    throw FileWriteError("não foi possível " + std::string(what) + " \"" + path_ + "\": " + osText(error));
}

void LineFile::Finish()
{
    if (fd_ < 0)
        return;
    if (const int error = writeComplete())
        fail("gravar o arquivo", error);
    if (::fsync(fd_) != 0)
        fail("sincronizar o arquivo", errno);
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
    if (const int error = ped::syncFolder(folder))
        throw FileWriteError("não foi possível sincronizar a pasta \"" + folder + "\": " + osText(error));
}

} // namespace ped
