#include "server_log.h"

#include "history_text.h"

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

namespace ped::appserver {

namespace {

QString oneLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (isControlCharacter(u) || isBidiControl(u))
            out += QStringLiteral("\\u%1").arg(static_cast<uint>(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace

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
    const QByteArray line = oneLine(text).toUtf8();
    if (stderrIsJournal())
        std::fprintf(stderr, "<%d>ped06300-server: %s\n", static_cast<int>(priority), line.constData());
    else
        std::fprintf(stderr, "ped06300-server: %s\n", line.constData());
    std::fflush(stderr);
}

} // namespace ped::appserver
