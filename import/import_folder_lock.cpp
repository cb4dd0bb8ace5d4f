/*
 * Holds an exclusive flock on the lock file in the import folder for as long as the object lives.
 * It retries every 100 ms until the wait runs out. Once the lock is held, it writes a one-line
 * note of who holds it, so a run that times out can quote the note, which holderOf reads back.
 * Only the destructor's close releases the lock.
 */
#include "import_folder_lock.h"

#include "file_failure.h"
#include "line_file.h" // FileWriteError
#include "shared_file.h"

#include <cerrno>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace ped {

namespace {

std::string accountName()
{
    if (const passwd *account = ::getpwuid(::geteuid()))
        return account->pw_name;
    return "uid " + std::to_string(::geteuid());
}

std::string machineName()
{
    // The buffer is zeroed and one byte kept back, so a truncated name still ends in a terminator.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "?";
    return name;
}

std::string nowText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = {};
    // Day/month/year and 24-hour time; the text stays empty when local time cannot be had.
    if (::localtime_r(&now, &local))
        std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
    return text;
}

// What the holder wrote in the lock file: one line.
std::string holderOf(int fd)
{
    char text[1024];
    // Reads up to 1023 bytes from offset 0 without moving the file offset, and keeps only the
    // first line.
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return {};
    std::string line(text, std::size_t(n));
    const std::size_t end = line.find('\n');
    return end == std::string::npos ? line : line.substr(0, end);
}

} // namespace

ImportFolderLock::ImportFolderLock(const std::string &folder, const std::string &what,
                                   std::chrono::milliseconds wait)
{
    const std::string path = folder + "/" + kImportLockName;
    m_fd = openShared(path, O_RDWR | O_CREAT);
    if (m_fd < 0)
        throw FileWriteError(fileFailure("abrir a trava da pasta de importação", path, folder, errno));

    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The lock is asked for without blocking, so this loop controls the wait. An interrupted
        // call retries at once, and any error other than EWOULDBLOCK ends the wait as a file
        // failure.
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            break;
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK) {
            ::close(m_fd);
            m_fd = -1;
            throw FileWriteError(fileFailure("travar a pasta de importação com", path, folder, error));
        }
        // With the default wait of 5 s this gives about 50 tries. The holder's note is read before
        // the descriptor is closed, so the message can name who holds the folder.
        if (std::chrono::steady_clock::now() >= deadline) {
            const std::string holder = holderOf(m_fd);
            ::close(m_fd);
            m_fd = -1;
            throw ImportFolderBusy("Outra importação está em andamento na pasta de importação " + folder
                                   + (holder.empty() ? std::string() : " (" + holder + ")")
                                   + ". Nada foi copiado nem gravado: espere ela terminar e importe de novo.");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    // Who holds it now, for whoever has to wait. Only a courtesy: the lock
    // is the flock, and a failure to say who holds it changes nothing.
    const std::string holder =
        what + " por " + accountName() + " no computador " + machineName() + ", desde " + nowText() + "\n";
    // Truncating first keeps a shorter note from leaving the tail of a longer earlier one behind
    // it.
    if (::ftruncate(m_fd, 0) == 0 && ::pwrite(m_fd, holder.data(), holder.size(), 0) < 0) {
    }
}

ImportFolderLock::~ImportFolderLock()
{
    // The note stays in the file until the next holder overwrites it.
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

} // namespace ped
