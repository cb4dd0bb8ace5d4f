#pragma once
// One import at a time in an import folder.
//
// Every import of an office copies the handheld's two databases to the same
// names in the import folder and reads them back, and the clean-ups clear
// every handheld's Backup folder: two runs at once (two screens, the screen
// and the command line, two desktops on one shared Palm folder) would load
// each other's orders under the wrong salesperson, or clear a HotSync that
// the other is importing. So a run holds the folder from before its first
// copy to the end of its clean-up, and so does every clean-up: an flock on
// "importacao.lock" in the folder, which says who holds it.
#include <chrono>
#include <stdexcept>
#include <string>

namespace ped {

// The folder is held by another run for longer than this run waits. The text
// says who holds it and what to do.
class ImportFolderBusy : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr const char *kImportLockName = "importacao.lock";
// How long a run waits for another one to end before it gives up.
inline constexpr std::chrono::seconds kImportLockWait{5};

class ImportFolderLock {
public:
    // Holds `folder`, waiting up to `wait` while another run holds it.
    // `what` says what this run is ("importação do palm VENDEDOR01"): the
    // lock file tells it, with the account, the machine and the time, to a
    // run that has to wait. Throws ImportFolderBusy when the folder is still
    // held after the wait, FileWriteError when the lock file cannot be
    // opened.
    ImportFolderLock(const std::string &folder, const std::string &what,
                     std::chrono::milliseconds wait = kImportLockWait);
    ~ImportFolderLock();
    ImportFolderLock(const ImportFolderLock &) = delete;
    ImportFolderLock &operator=(const ImportFolderLock &) = delete;

private:
    int m_fd = -1;
};

} // namespace ped
