#include "server_log.h"

#include "history_text.h"

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

namespace ped::appserver {

bool stderrIsJournal()
{
    // "DEVICE:INODE" of the stream systemd connected; the variable is
    // inherited, so it counts only while standard error is still that stream.
    static const bool journal = [] {
        const char *stream = std::getenv("JOURNAL_STREAM");
        unsigned long long device = 0, inode = 0;
        struct stat status{};
        return stream && std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && ::fstat(2, &status) == 0
            && static_cast<unsigned long long>(status.st_dev) == device
            && static_cast<unsigned long long>(status.st_ino) == inode;
    }();
    return journal;
}

void logLine(LogPriority priority, const QString &text)
{
    const QByteArray line = shownText(text, Shown::InLine).toUtf8();
    if (stderrIsJournal())
        std::fprintf(stderr, "<%d>ped06300-server: %s\n", static_cast<int>(priority), line.constData());
    else
        std::fprintf(stderr, "ped06300-server: %s\n", line.constData());
    std::fflush(stderr);
}

} // namespace ped::appserver
