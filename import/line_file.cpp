#include "line_file.h"

#include "file_failure.h"
#include "shared_file.h"
#include "sync_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ped {

namespace {

constexpr std::size_t kBufferBytes = std::size_t(1) << 20;

} // namespace

void endLine(std::string &line)
{
    for (const char lineBreak : {'\r', '\n'}) {
        char *at = line.data();
        char *const end = line.data() + line.size();
        while ((at = static_cast<char *>(std::memchr(at, lineBreak, std::size_t(end - at)))))
            *at++ = ' ';
    }
    line += "\r\n";
}

LineFile::LineFile(std::string path) : m_path(std::move(path))
{
    // Written at a known offset, not with O_APPEND: Linux's pwrite on an
    // O_APPEND descriptor ignores the offset.
    m_fd = openShared(m_path, O_RDWR | O_CREAT);
    if (m_fd < 0)
        fail("abrir o arquivo de pedidos", errno);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        fail("abrir o arquivo de pedidos", error);
    }
    m_start = st.st_size;
    try {
        cutTornTail();
    } catch (...) {
        ::close(m_fd);
        m_fd = -1;
        throw;
    }
    m_buffer.reserve(kBufferBytes + 4096);
}

LineFile::~LineFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void LineFile::cutTornTail()
{
    // Half a line at the end of the day's file (a program other than the
    // import, or an import of an older version cut off by a crash) would be
    // read by the back office as a bad record, and the batch's first line
    // would run into it. It goes before anything new is written.
    long long end = m_start;
    char chunk[65536];
    while (end > 0) {
        const long long from = std::max(0LL, end - static_cast<long long>(sizeof chunk));
        const std::size_t want = std::size_t(end - from);
        ssize_t got;
        do {
            got = ::pread(m_fd, chunk, want, static_cast<off_t>(from));
        } while (got < 0 && errno == EINTR);
        if (got != static_cast<ssize_t>(want))
            fail("ler o fim do arquivo de pedidos", got < 0 ? errno : EIO);
        const char *lf = static_cast<const char *>(::memrchr(chunk, '\n', want));
        if (lf) {
            end = from + (lf - chunk) + 1;
            break;
        }
        end = from;
    }
    if (end == m_start)
        return;
    // Synced before anything new is written: after a crash the file must
    // not hold the new lines behind the old half line.
    if (::ftruncate(m_fd, static_cast<off_t>(end)) != 0)
        fail("cortar a linha incompleta do arquivo de pedidos", errno);
    m_start = end;
    if (::fsync(m_fd) != 0)
        fail("sincronizar o arquivo de pedidos", errno);
}

void LineFile::Append(std::string_view line)
{
    m_buffer.append(line);
    if (m_buffer.size() >= kBufferBytes)
        writeBuffer();
}

void LineFile::writeBuffer()
{
    const long long at = m_start + m_written;
    std::size_t written = 0;
    while (written < m_buffer.size()) {
        const ssize_t n = ::pwrite(m_fd, m_buffer.data() + written, m_buffer.size() - written,
                                   static_cast<off_t>(at + static_cast<long long>(written)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("gravar o arquivo de pedidos", n < 0 ? errno : EIO);
        written += std::size_t(n);
    }
    m_written += static_cast<long long>(written);
#ifdef SYNC_FILE_RANGE_WRITE
    // Only a start: the disk writes these bytes while the next ones are
    // built, and the closing fsync, which alone makes the file durable,
    // then waits for little more than the tail. A failure here changes
    // nothing; the fsync reports the disk's errors.
    (void)::sync_file_range(m_fd, static_cast<off_t>(at), static_cast<off_t>(written), SYNC_FILE_RANGE_WRITE);
#endif
    m_buffer.clear();
}

long long LineFile::FinishAndSync()
{
    writeBuffer();
    if (::fsync(m_fd) != 0)
        fail("sincronizar o arquivo de pedidos", errno);
    // The first import of the day creates the file: its name lives in the
    // folder, and only a sync of the folder makes the name as durable as the
    // lines.
    if (const int error = syncFolder(folderOf(m_path)))
        throw FileWriteError(fileFailure("sincronizar a pasta", folderOf(m_path), folderOf(m_path), error));
    return m_written;
}

int LineFile::CutBack() noexcept
{
    if (::ftruncate(m_fd, static_cast<off_t>(m_start)) != 0 || ::fsync(m_fd) != 0)
        return errno;
    return 0;
}

void LineFile::fail(const char *what, int error) const
{
    throw FileWriteError(fileFailure(what, m_path, folderOf(m_path), error));
}

} // namespace ped
