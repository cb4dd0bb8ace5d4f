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

LineFile::LineFile(std::string path) : m_path(std::move(path))
{
    do {
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
        const int error = errno;
        throw FileWriteError("não foi possível abrir o arquivo \"" + m_path + "\": " + osText(error));
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        throw FileWriteError("não foi possível abrir o arquivo \"" + m_path + "\": " + osText(error));
    }
    m_fileSize = st.st_size;
    m_lastLineEnd = m_fileSize;
    cutTornTail();
    m_buffer.reserve(kBufferBytes + 4096);
}

void LineFile::cutTornTail()
{
    // An import cut off by a crash or a power failure can leave half a line
    // at the end of the day's file, which the back office would read as a
    // bad record. It goes: that import never cleared the Backup folder, so
    // its orders come again whole with this one.
    long long end = m_fileSize;
    char chunk[65536];
    while (end > 0) {
        const long long from = std::max(0LL, end - static_cast<long long>(sizeof chunk));
        const std::size_t want = std::size_t(end - from);
        ssize_t got;
        do {
            got = ::pread(m_fd, chunk, want, static_cast<off_t>(from));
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
    if (end == m_fileSize)
        return;
    m_lastLineEnd = end;
    // Synced before anything new is written: after a crash the file must
    // not hold the new lines behind the old half line.
    if (::ftruncate(m_fd, static_cast<off_t>(end)) != 0)
        fail("cortar a linha incompleta do arquivo", errno);
    m_fileSize = end;
    if (::fsync(m_fd) != 0)
        fail("sincronizar o arquivo", errno);
}

LineFile::~LineFile()
{
    if (m_fd < 0)
        return;
    // A failure is passing through: the lines completed so far are written
    // as far as the disk takes them, and the file keeps whole lines only.
    (void)writeComplete();
    cutBackAndClose();
}

void LineFile::EndLine()
{
    for (const char lineBreak : {'\r', '\n'}) {
        char *at = m_buffer.data() + m_complete;
        char *const end = m_buffer.data() + m_buffer.size();
        while ((at = static_cast<char *>(std::memchr(at, lineBreak, std::size_t(end - at)))))
            *at++ = ' ';
    }
    m_buffer += "\r\n";
    m_complete = m_buffer.size();
    if (m_complete >= kBufferBytes) {
        if (const int error = writeComplete())
            fail("gravar o arquivo", error);
    }
}

int LineFile::writeComplete() noexcept
{
    const long long base = m_fileSize;
    std::size_t written = 0;
    int error = 0;
    while (written < m_complete) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + written, m_complete - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += std::size_t(n);
        m_fileSize += n;
    }
    // The last line that reached the file whole.
    if (const void *lf = ::memrchr(m_buffer.data(), '\n', written))
        m_lastLineEnd = base + (static_cast<const char *>(lf) - m_buffer.data()) + 1;
#ifdef SYNC_FILE_RANGE_WRITE
    // Only a start: the disk writes these bytes while the next ones are
    // built, and the closing fsync, which alone makes the file durable,
    // then waits for little more than the tail. A failure here changes
    // nothing; the fsync reports the disk's errors.
    if (written > 0)
        (void)::sync_file_range(m_fd, base, static_cast<off_t>(written), SYNC_FILE_RANGE_WRITE);
#endif
    m_buffer.erase(0, m_complete);
    m_complete = 0;
    return error;
}

void LineFile::cutBackAndClose() noexcept
{
    if (m_fileSize > m_lastLineEnd && ::ftruncate(m_fd, m_lastLineEnd) == 0)
        m_fileSize = m_lastLineEnd;
    (void)::fsync(m_fd);
    ::close(m_fd);
    m_fd = -1;
}

void LineFile::fail(const char *what, int error)
{
    cutBackAndClose();
    throw FileWriteError("não foi possível " + std::string(what) + " \"" + m_path + "\": " + osText(error));
}

void LineFile::Finish()
{
    if (m_fd < 0)
        return;
    if (const int error = writeComplete())
        fail("gravar o arquivo", error);
    if (::fsync(m_fd) != 0)
        fail("sincronizar o arquivo", errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        throw FileWriteError("não foi possível fechar o arquivo \"" + m_path + "\": " + osText(error));
    }
    syncFolder();
}

void LineFile::syncFolder() const
{
    // The first import of the day creates the file: its name lives in the
    // folder, and only a sync of the folder makes the name as durable as the
    // lines. The Backup folders are cleared right after this returns.
    const std::size_t slash = m_path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_path.substr(0, slash);
    if (const int error = ped::syncFolder(folder))
        throw FileWriteError("não foi possível sincronizar a pasta \"" + folder + "\": " + osText(error));
}

} // namespace ped
