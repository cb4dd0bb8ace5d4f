#include "batch_journal.h"

#include "common/os_error_text.h"
#include "file_failure.h"
#include "shared_file.h"
#include "sync_folder.h"

#include <xxhash.h>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ped {

namespace {

// The journal's file name alone, for messages that name its folder.
std::string nameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether `fd` holds, from byte `offset` on, exactly the lines `shape`
// describes: as many bytes, the same hash.
bool holdsWhole(int fd, long long offset, const BatchShape &shape)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < offset + shape.length)
        return false;
    const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
    if (!state || XXH3_64bits_reset(state.get()) != XXH_OK)
        return false;
    char chunk[65536];
    long long at = offset;
    const long long end = offset + shape.length;
    while (at < end) {
        const std::size_t want = std::size_t(std::min<long long>(end - at, sizeof chunk));
        const ssize_t got = ::pread(fd, chunk, want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        XXH3_64bits_update(state.get(), chunk, std::size_t(got));
        at += got;
    }
    return XXH3_64bits_digest(state.get()) == shape.hash;
}

// A record of where a batch's lines lie in a day file.
JournalRecord batchRecord(RecordKind kind, const std::string &batch, long long offset, const std::string &dayFile)
{
    JournalRecord r;
    r.kind = kind;
    r.batch = batch;
    r.offset = offset;
    r.dayFile = dayFile;
    return r;
}

} // namespace

BatchJournal::BatchJournal(std::string path) : m_path(std::move(path))
{
    // A handheld's first import makes its journal with its first record: a
    // run that stops before writing anything leaves the folder as it was.
    do {
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0 && errno == ENOENT)
        return;
    if (m_fd < 0)
        fail("abrir o diário de importação", errno);
    lock();
    try {
        JournalText text = parseJournal(readJournalBytes(m_fd, m_path), m_path);
        m_records = std::move(text.records);
        m_validBytes = text.validBytes;
    } catch (...) {
        ::close(m_fd);
        m_fd = -1;
        throw;
    }
}

void BatchJournal::lock()
{
    int locked;
    do {
        locked = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        if (error == EWOULDBLOCK)
            throw FileWriteError("Outra importação deste palm está gravando o arquivo de pedidos agora (o diário \""
                                 + m_path + "\" está em uso). Espere ela terminar e importe de novo.");
        fail("travar o diário de importação", error);
    }
}

void BatchJournal::create()
{
    m_fd = openShared(m_path, O_RDWR | O_CREAT);
    if (m_fd < 0)
        fail("criar o diário de importação", errno);
    lock();
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        fail("criar o diário de importação", errno);
    // Made by someone else between the look and now: what it says was not
    // read, so nothing may be written on this run's word.
    if (st.st_size != 0) {
        ::close(m_fd);
        m_fd = -1;
        throw FileWriteError("Outra importação deste palm começou a gravar o arquivo de pedidos agora (o diário \""
                             + m_path + "\" apareceu durante esta). Espere ela terminar e importe de novo.");
    }
    // The new journal's name must be on disk before any record it holds
    // is relied on: before the lines its "begin" vouches for.
    if (const int error = syncFolder(folderOf(m_path)))
        throw FileWriteError(fileFailure("sincronizar a pasta", folderOf(m_path), folderOf(m_path), error));
}

BatchJournal::~BatchJournal()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

std::optional<WrittenBatch> BatchJournal::written(const std::string &batch) const
{
    if (const auto r = doneRecord(m_records, batch))
        return WrittenBatch{r->dayFile, r->offset, r->orders, r->items};
    return std::nullopt;
}

BatchJournal::Recovery BatchJournal::recover()
{
    const std::optional<JournalRecord> unfinished = unfinishedBatch(m_records);
    if (!unfinished)
        return Recovery::Nothing;
    const std::string folder = folderOf(m_path);
    const std::string dayFile = folder + "/" + unfinished->dayFile;

    int fd;
    do {
        fd = ::open(dayFile.c_str(), O_RDWR | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != ENOENT)
        throw FileWriteError(fileFailure("abrir, para conferir os pedidos de uma importação interrompida, o arquivo",
                                         dayFile, folder, errno));
    if (fd >= 0) {
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        // Cut off after its last line but before it said so: the lines are
        // all there, and cutting them would only have them written again.
        if (unfinished->shape && holdsWhole(fd, unfinished->offset, *unfinished->shape)) {
            // Synced again: "done" vouches for them as if this run wrote them.
            if (::fsync(fd) != 0)
                throw FileWriteError(fileFailure("sincronizar o arquivo", dayFile, folder, errno));
            done(unfinished->batch, unfinished->offset + unfinished->shape->length, unfinished->shape->orders,
                 unfinished->shape->items, unfinished->dayFile);
            return Recovery::Completed;
        }
        // The batch's lines, whole or in part, go; what came before stays.
        // A file that the back office has since emptied or shortened is
        // left as it is.
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            throw FileWriteError(fileFailure("examinar o arquivo", dayFile, folder, errno));
        if (st.st_size > unfinished->offset
            && (::ftruncate(fd, static_cast<off_t>(unfinished->offset)) != 0 || ::fsync(fd) != 0))
            throw FileWriteError(fileFailure("retirar os pedidos de uma importação interrompida do arquivo", dayFile,
                                             folder, errno));
    }
    cut(unfinished->batch, unfinished->offset, unfinished->dayFile);
    return Recovery::Cut;
}

void BatchJournal::begin(const std::string &batch, long long offset, const BatchShape &shape,
                         const std::string &dayFile)
{
    JournalRecord r = batchRecord(RecordKind::Begin, batch, offset, dayFile);
    r.shape = shape;
    append(r);
}

void BatchJournal::done(const std::string &batch, long long end, std::size_t orders, std::size_t items,
                        const std::string &dayFile)
{
    JournalRecord r = batchRecord(RecordKind::Done, batch, end, dayFile);
    r.orders = orders;
    r.items = items;
    append(r);
}

void BatchJournal::cut(const std::string &batch, long long offset, const std::string &dayFile)
{
    append(batchRecord(RecordKind::Cut, batch, offset, dayFile));
}

void BatchJournal::history(const HistoryCall &call)
{
    JournalRecord r;
    r.kind = RecordKind::History;
    r.batch = call.batch;
    r.history = call;
    append(r);
}

void BatchJournal::recorded(const std::string &batch, const std::string &key, long long entry)
{
    JournalRecord r;
    r.kind = RecordKind::Recorded;
    r.batch = batch;
    r.key = key;
    r.entry = entry;
    append(r);
}

void BatchJournal::append(const JournalRecord &r)
{
    const std::string line = formatRecord(r);
    if (m_fd < 0)
        create();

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
            // (the write's own failure is the one reported; what stays is a
            // torn record, which the next reading passes over).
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
    // The clerk knows the import folder, not the journal: the folder leads.
    throw FileWriteError(fileFailure(what + " " + nameOf(m_path) + " na pasta", folderOf(m_path),
                                     folderOf(m_path), error));
}

} // namespace ped
