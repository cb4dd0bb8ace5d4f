#include "batch_journal.h"

#include "common/os_error_text.h"
#include "sync_folder.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ped {

namespace {

// A day file's name is the rest of its line, blanks and all; only bytes
// that would break the line, and "%" itself, are written as %XX.
std::string escapeName(const std::string &name)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '%') {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

std::optional<std::string> unescapeName(std::string_view text)
{
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hex(text[i + 1]);
        const int low = hex(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += char(high * 16 + low);
        i += 2;
    }
    return out;
}

// The next blank-separated word of `line`, consumed.
std::string_view word(std::string_view &line)
{
    const std::size_t blank = line.find(' ');
    const std::string_view w = line.substr(0, blank);
    line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    return w;
}

template <typename Number>
bool number(std::string_view text, Number &out)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() && out >= 0;
}

bool isBatch(std::string_view text)
{
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

BatchJournal::BatchJournal(std::string path) : m_path(std::move(path))
{
    do {
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        fail("abrir o diário de importação", errno);
    int locked;
    do {
        locked = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        if (error == EWOULDBLOCK)
            throw FileWriteError("outra importação deste palm está gravando o arquivo de pedidos agora (diário \""
                                 + m_path + "\" em uso); espere ela terminar e importe de novo");
        fail("travar o diário de importação", error);
    }
    try {
        read();
    } catch (...) {
        ::close(m_fd);
        m_fd = -1;
        throw;
    }
}

BatchJournal::~BatchJournal()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

void BatchJournal::read()
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        fail("ler o diário de importação", errno);
    std::string text(std::size_t(st.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::pread(m_fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("ler o diário de importação", n < 0 ? errno : EIO);
        got += std::size_t(n);
    }

    // Only whole lines count: a record cut off by a crash while it was
    // appended was never synced, so nothing was done on its word.
    const std::size_t lastLineEnd = text.rfind('\n');
    m_validBytes = lastLineEnd == std::string::npos ? 0 : static_cast<long long>(lastLineEnd + 1);
    std::string_view rest(text.data(), std::size_t(m_validBytes));
    int lineNumber = 0;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        ++lineNumber;

        Record r;
        r.kind = std::string(word(line));
        r.batch = std::string(word(line));
        bool ok = isBatch(r.batch);
        if (r.kind == "begin" || r.kind == "cut") {
            ok = ok && number(word(line), r.offset);
        } else if (r.kind == "done") {
            ok = ok && number(word(line), r.offset) && number(word(line), r.orders) && number(word(line), r.items);
        } else {
            ok = false;
        }
        const auto name = unescapeName(line);
        ok = ok && name && !name->empty() && name->find('/') == std::string::npos;
        if (!ok)
            throw FileWriteError("o diário de importação \"" + m_path + "\" está danificado na linha "
                                 + std::to_string(lineNumber)
                                 + ": não há como saber o que os arquivos de pedidos já têm, e nada foi gravado."
                                   " Chame o suporte antes de importar de novo.");
        r.dayFile = *name;
        m_records.push_back(std::move(r));
    }
}

std::optional<WrittenBatch> BatchJournal::written(const std::string &batch) const
{
    for (const Record &r : m_records) {
        if (r.kind == "done" && r.batch == batch)
            return WrittenBatch{r.dayFile, r.offset, r.orders, r.items};
    }
    return std::nullopt;
}

void BatchJournal::recover()
{
    if (m_records.empty() || m_records.back().kind != "begin")
        return;
    const Record unfinished = m_records.back();
    const std::string dayFile = folderOf(m_path) + "/" + unfinished.dayFile;

    int fd;
    do {
        fd = ::open(dayFile.c_str(), O_WRONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != ENOENT)
        fail("abrir \"" + dayFile + "\" para retirar os pedidos de uma importação interrompida", errno);
    if (fd >= 0) {
        struct stat st {};
        int error = ::fstat(fd, &st) == 0 ? 0 : errno;
        // The batch's lines, whole or in part, go; what came before stays.
        // A file that the back office has since emptied or shortened is
        // left as it is.
        if (!error && st.st_size > unfinished.offset) {
            if (::ftruncate(fd, static_cast<off_t>(unfinished.offset)) != 0 || ::fsync(fd) != 0)
                error = errno;
        }
        ::close(fd);
        if (error)
            fail("retirar de \"" + dayFile + "\" os pedidos de uma importação interrompida", error);
    }
    Record cut = unfinished;
    cut.kind = "cut";
    append(cut);
}

void BatchJournal::begin(const std::string &batch, long long offset, const std::string &dayFile)
{
    Record r;
    r.kind = "begin";
    r.batch = batch;
    r.offset = offset;
    r.dayFile = dayFile;
    append(r);
    if (!m_folderSynced) {
        // The journal may be new to its folder: its name must be on disk
        // before the lines it vouches for.
        if (const int error = syncFolder(folderOf(m_path)))
            throw FileWriteError("não foi possível sincronizar a pasta \"" + folderOf(m_path) + "\": "
                                 + osErrorText(error));
        m_folderSynced = true;
    }
}

void BatchJournal::done(const std::string &batch, long long end, std::size_t orders, std::size_t items,
                        const std::string &dayFile)
{
    Record r;
    r.kind = "done";
    r.batch = batch;
    r.offset = end;
    r.orders = orders;
    r.items = items;
    r.dayFile = dayFile;
    append(r);
}

void BatchJournal::append(const Record &r)
{
    std::string line = r.kind + ' ' + r.batch + ' ' + std::to_string(r.offset);
    if (r.kind == "done")
        line += ' ' + std::to_string(r.orders) + ' ' + std::to_string(r.items);
    line += ' ' + escapeName(r.dayFile) + '\n';

    // A record cut off by an earlier crash goes first, so that the new one
    // starts a line of its own.
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        fail("gravar o diário de importação", errno);
    if (st.st_size != m_validBytes && ::ftruncate(m_fd, static_cast<off_t>(m_validBytes)) != 0)
        fail("gravar o diário de importação", errno);

    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::pwrite(m_fd, line.data() + written, line.size() - written,
                                   static_cast<off_t>(m_validBytes + static_cast<long long>(written)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            // Half a record is no record: it goes again, as far as it can
            // (the write's own failure is the one reported).
            if (::ftruncate(m_fd, static_cast<off_t>(m_validBytes)) != 0) {
            }
            fail("gravar o diário de importação", error);
        }
        written += std::size_t(n);
    }
    if (::fdatasync(m_fd) != 0)
        fail("sincronizar o diário de importação", errno);
    m_validBytes += static_cast<long long>(line.size());
    m_records.push_back(r);
}

void BatchJournal::fail(const std::string &what, int error) const
{
    throw FileWriteError("não foi possível " + what + " \"" + m_path + "\": " + osErrorText(error));
}

} // namespace ped
