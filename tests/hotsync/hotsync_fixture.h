#pragma once
// A Palm Desktop folder in a temporary folder: the users file, the users'
// folders and their Backup folders, all real files.
#include "hotsync/install_aide.h"
#include "hotsync/users_file.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace hotsync_test {

inline void writeFile(const fs::path &path, const QByteArray &content)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.constData(), content.size());
}

inline QByteArray readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return QByteArray::fromStdString(text);
}

// Every entry below `root`, links included and not followed, as relative
// paths: two listings compare equal only when nothing was added or removed.
inline std::set<std::string> listTree(const fs::path &root)
{
    std::set<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        entries.insert(it->path().lexically_relative(root).string());
    return entries;
}

// Makes a file undeletable even for root (the immutable attribute), and takes
// the attribute away again so the temporary folder can be removed.
class ImmutableFile {
public:
    explicit ImmutableFile(const fs::path &path) : m_path(path) { m_set = setFlag(true); }
    ~ImmutableFile()
    {
        if (m_set)
            setFlag(false);
    }
    bool isSet() const { return m_set; }

private:
    bool setFlag(bool on) const
    {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
    fs::path m_path;
    bool m_set = false;
};

// Counts the times a file is opened from now on, by this process or any
// other, as the kernel reports them. Closes are watched as well: the kernel
// merges an event into the one before it when both are the same, and an open
// and its close in between keep two opens apart.
class OpenCounter {
public:
    explicit OpenCounter(const fs::path &file)
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0 && inotify_add_watch(m_fd, file.c_str(), IN_OPEN | IN_CLOSE) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~OpenCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isWatching() const { return m_fd >= 0; }
    // The opens reported since the last call.
    int opens()
    {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return count;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->mask & IN_OPEN)
                    ++count;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd = -1;
};

struct Desktop {
    QTemporaryDir tmp;
    fs::path root{tmp.path().toStdString()};

    // Writes the users file and points the library at this folder.
    void writeUsers(const QByteArray &content)
    {
        writeFile(root / ped::hotsync::kUsersFileName, content);
        use();
    }
    void use() const { PltSetDesktopFolder(root.c_str()); }

    // A user folder with a Backup folder holding `files` ("x" in each).
    fs::path backupWith(const std::string &userFolder, std::initializer_list<const char *> files,
                        const char *backupName = "Backup") const
    {
        const fs::path backup = root / userFolder / backupName;
        fs::create_directories(backup);
        for (const char *f : files)
            writeFile(backup / f, QByteArray("x"));
        return backup;
    }

    ~Desktop() { PltSetDesktopFolder(nullptr); }
};

} // namespace hotsync_test
