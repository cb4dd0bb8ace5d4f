// A library loaded ahead of the C library (LD_PRELOAD) into a program under
// test. It counts the program's calls that change files or talk over a
// socket, and at a chosen call kills the program (SIGKILL) or runs a command,
// so that a test can stop a real import at every point where a crash could
// leave something behind.
//
// Counted calls ("points"):
//   - open, open64, openat, openat64 (and their checked forms) that create,
//     write, truncate or append; creat;
//   - write, pwrite, pwritev, writev on a regular file or a socket (never on
//     fds 0-2, pipes or event counters: those change nothing on disk and their
//     number depends on thread timing);
//   - ftruncate, truncate, fallocate, fsync, fdatasync, sync_file_range;
//   - rename, renameat, renameat2, unlink, unlinkat, remove, rmdir, mkdir,
//     mkdirat, link, linkat, symlink, symlinkat;
//   - chmod, fchmod, fchmodat, utimensat, futimens (a copy sets them);
//   - copy_file_range, sendfile, flock;
//   - connect, send, sendto, sendmsg, recv, recvfrom, recvmsg, and read on a
//     socket, unless the socket does not block and has nothing to give (the
//     call would only say "try again": it takes nothing, and how often it
//     happens depends on timing, which would shift every later point).
// Reads of regular files are not points: they change nothing.
//
// Environment:
//   PED_FAULT_AT=N          the Nth counted call (from 1) is the fault point
//   PED_FAULT_MATCH=TEXT    instead: the first counted write or send whose
//                           bytes hold TEXT is the fault point
//   PED_FAULT_PATH=TEXT     instead: the first counted call on a file whose
//                           path holds TEXT (the path given, or the one the
//                           descriptor leads to) is the fault point
//   PED_FAULT_WHEN=before|after   kill before the call is made (default) or
//                           right after it returned
//   PED_FAULT_RUN=COMMAND   at the fault point run COMMAND with /bin/sh -c
//                           (without this library) and wait for it, instead
//                           of killing; the program then goes on
//   PED_FAULT_COUNT_FILE=PATH   at a normal exit, write the number of counted
//                           calls there (a dry run finds how many points a run
//                           has)
//   PED_FAULT_TRACE=PATH    append "N<TAB>call<TAB>what" for every counted
//                           call, written before the call is made
//
// The library's own file work goes through raw system calls, so it never
// counts itself.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct Settings {
    long at = 0; // 0: no fault point by number
    bool after = false;
    const char *match = nullptr;
    std::size_t matchLength = 0;
    const char *path = nullptr;
    const char *run = nullptr;
    const char *countFile = nullptr;
    int trace = -1;
};

Settings g_settings;
pthread_once_t g_once = PTHREAD_ONCE_INIT;
std::atomic<long> g_count{0};
std::atomic<bool> g_fired{false};

void rawWrite(int fd, const char *text, std::size_t length)
{
    while (length > 0) {
        const long n = syscall(SYS_write, fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= std::size_t(n);
    }
}

void readSettings()
{
    Settings &s = g_settings;
    if (const char *at = std::getenv("PED_FAULT_AT"))
        s.at = std::strtol(at, nullptr, 10);
    if (const char *when = std::getenv("PED_FAULT_WHEN"))
        s.after = std::strcmp(when, "after") == 0;
    if (const char *match = std::getenv("PED_FAULT_MATCH"); match && *match) {
        s.match = match;
        s.matchLength = std::strlen(match);
    }
    if (const char *path = std::getenv("PED_FAULT_PATH"); path && *path)
        s.path = path;
    if (const char *run = std::getenv("PED_FAULT_RUN"); run && *run)
        s.run = run;
    if (const char *count = std::getenv("PED_FAULT_COUNT_FILE"); count && *count)
        s.countFile = count;
    if (const char *trace = std::getenv("PED_FAULT_TRACE"); trace && *trace)
        s.trace = int(syscall(SYS_openat, AT_FDCWD, trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
}

const Settings &settings()
{
    pthread_once(&g_once, readSettings);
    return g_settings;
}

// The command of PED_FAULT_RUN, in an environment without this library, so
// that the command's own calls are neither counted nor faulted.
void runCommand(const char *command)
{
    static char *env[512];
    std::size_t n = 0;
    for (char **e = environ; e && *e && n + 1 < sizeof env / sizeof *env; ++e) {
        if (std::strncmp(*e, "LD_PRELOAD=", 11) == 0 || std::strncmp(*e, "PED_FAULT_", 10) == 0)
            continue;
        env[n++] = *e;
    }
    env[n] = nullptr;
    char sh[] = "sh", dashC[] = "-c";
    char *argv[] = {sh, dashC, const_cast<char *>(command), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, env) != 0)
        return;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

void act()
{
    if (g_fired.exchange(true))
        return;
    const Settings &s = settings();
    if (s.run) {
        runCommand(s.run);
        return;
    }
    kill(getpid(), SIGKILL);
    for (;;)
        pause();
}

void traceLine(long n, const char *call, const char *what)
{
    const Settings &s = settings();
    if (s.trace < 0)
        return;
    char line[1200];
    const int length = std::snprintf(line, sizeof line, "%ld\t%s\t%s\n", n, call, what ? what : "");
    if (length > 0)
        rawWrite(s.trace, line, std::size_t(length) < sizeof line ? std::size_t(length) : sizeof line - 1);
}

void describeFd(int fd, char *out, std::size_t size)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const long n = syscall(SYS_readlinkat, AT_FDCWD, link, out, size - 1);
    out[n > 0 ? std::size_t(n) : 0] = '\0';
}

// The call a PED_FAULT_PATH fault point fired before, for the "after" case.
thread_local long t_pathPoint = 0;

// One counted call, before it is made. Returns its number.
long enter(const char *call, const char *path, int fd = -1)
{
    const Settings &s = settings();
    const long n = g_count.fetch_add(1) + 1;
    char what[1024] = "";
    if (s.trace >= 0 || s.path) {
        if (path)
            std::snprintf(what, sizeof what, "%s", path);
        else
            describeFd(fd, what, sizeof what);
    }
    if (s.trace >= 0)
        traceLine(n, call, what);
    if (s.path && !g_fired.load() && std::strstr(what, s.path)) {
        if (s.after)
            t_pathPoint = n;
        else
            act();
        return n;
    }
    if (!s.match && !s.path && s.at == n && !s.after)
        act();
    return n;
}

// The same call, once made.
void leave(long n)
{
    const Settings &s = settings();
    if (s.path && t_pathPoint == n) {
        t_pathPoint = 0;
        act();
        return;
    }
    if (!s.match && !s.path && s.at == n && s.after)
        act();
}

// For calls that carry bytes: whether they hold the text of PED_FAULT_MATCH.
bool holdsMatch(const void *data, std::size_t length)
{
    const Settings &s = settings();
    return s.match && !g_fired.load() && data && length >= s.matchLength && memmem(data, length, s.match, s.matchLength);
}

bool holdsMatch(const struct iovec *iov, int count)
{
    for (int i = 0; i < count; ++i)
        if (holdsMatch(iov[i].iov_base, iov[i].iov_len))
            return true;
    return false;
}

// A matching call is the fault point: before or after it, as asked.
struct MatchGuard {
    bool matched;
    explicit MatchGuard(bool m) : matched(m)
    {
        if (matched && !settings().after)
            act();
    }
    ~MatchGuard()
    {
        if (matched && settings().after)
            act();
    }
};

bool changesFile(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

// Writes count on regular files and sockets only; reads on sockets only.
bool isFileOrSocket(int fd)
{
    if (fd <= 2)
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    return S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool isSocket(int fd)
{
    struct stat st {};
    return fd > 2 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A read from a socket that will take something (data, the end, an error),
// or that may wait for it.
bool readTakes(int fd, int flags = 0)
{
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0 && !(status & O_NONBLOCK) && !(flags & MSG_DONTWAIT))
        return true;
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) != 0;
}

template <typename F>
F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

#define REAL(name) static const auto real_##name = real<decltype(&::name)>(#name)

// The count, for a dry run.
__attribute__((destructor)) void writeCount()
{
    const Settings &s = settings();
    if (!s.countFile)
        return;
    const int fd = int(syscall(SYS_openat, AT_FDCWD, s.countFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd < 0)
        return;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%ld\n", g_count.load());
    rawWrite(fd, text, std::size_t(length));
    syscall(SYS_close, fd);
}

// Both paths of a call that has two (a rename, a link), as one text
// "FROM -> TO": the trace shows both, and PED_FAULT_PATH finds either.
struct Paths {
    char text[2100];
    Paths(const char *from, const char *to)
    {
        std::snprintf(text, sizeof text, "%s -> %s", from ? from : "", to ? to : "");
    }
};

template <typename Call>
auto counted(const char *call, const char *path, int fd, Call &&make)
{
    const long n = enter(call, path, fd);
    const auto result = make();
    const int saved = errno;
    leave(n);
    errno = saved;
    return result;
}

int modeOf(int flags, va_list ap)
{
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
        return va_arg(ap, int);
    return 0;
}

} // namespace

extern "C" {

// --- opening -----------------------------------------------------------

int open(const char *path, int flags, ...)
{
    REAL(open);
    va_list ap;
    va_start(ap, flags);
    const int mode = modeOf(flags, ap);
    va_end(ap);
    if (!changesFile(flags))
        return real_open(path, flags, mode);
    return counted("open", path, -1, [&] { return real_open(path, flags, mode); });
}

int open64(const char *path, int flags, ...)
{
    REAL(open64);
    va_list ap;
    va_start(ap, flags);
    const int mode = modeOf(flags, ap);
    va_end(ap);
    if (!changesFile(flags))
        return real_open64(path, flags, mode);
    return counted("open64", path, -1, [&] { return real_open64(path, flags, mode); });
}

int openat(int dir, const char *path, int flags, ...)
{
    REAL(openat);
    va_list ap;
    va_start(ap, flags);
    const int mode = modeOf(flags, ap);
    va_end(ap);
    if (!changesFile(flags))
        return real_openat(dir, path, flags, mode);
    return counted("openat", path, -1, [&] { return real_openat(dir, path, flags, mode); });
}

int openat64(int dir, const char *path, int flags, ...)
{
    REAL(openat64);
    va_list ap;
    va_start(ap, flags);
    const int mode = modeOf(flags, ap);
    va_end(ap);
    if (!changesFile(flags))
        return real_openat64(dir, path, flags, mode);
    return counted("openat64", path, -1, [&] { return real_openat64(dir, path, flags, mode); });
}

// The checked forms that _FORTIFY_SOURCE builds call.
int __open_2(const char *path, int flags)
{
    static const auto real_open_2 = real<int (*)(const char *, int)>("__open_2");
    if (!changesFile(flags))
        return real_open_2(path, flags);
    return counted("open", path, -1, [&] { return real_open_2(path, flags); });
}

int __open64_2(const char *path, int flags)
{
    static const auto real_open64_2 = real<int (*)(const char *, int)>("__open64_2");
    if (!changesFile(flags))
        return real_open64_2(path, flags);
    return counted("open64", path, -1, [&] { return real_open64_2(path, flags); });
}

int __openat_2(int dir, const char *path, int flags)
{
    static const auto real_openat_2 = real<int (*)(int, const char *, int)>("__openat_2");
    if (!changesFile(flags))
        return real_openat_2(dir, path, flags);
    return counted("openat", path, -1, [&] { return real_openat_2(dir, path, flags); });
}

int __openat64_2(int dir, const char *path, int flags)
{
    static const auto real_openat64_2 = real<int (*)(int, const char *, int)>("__openat64_2");
    if (!changesFile(flags))
        return real_openat64_2(dir, path, flags);
    return counted("openat64", path, -1, [&] { return real_openat64_2(dir, path, flags); });
}

int creat(const char *path, mode_t mode)
{
    REAL(creat);
    return counted("creat", path, -1, [&] { return real_creat(path, mode); });
}

int creat64(const char *path, mode_t mode)
{
    REAL(creat64);
    return counted("creat64", path, -1, [&] { return real_creat64(path, mode); });
}

// --- writing -----------------------------------------------------------

ssize_t write(int fd, const void *data, size_t length)
{
    REAL(write);
    if (!isFileOrSocket(fd))
        return real_write(fd, data, length);
    MatchGuard match(holdsMatch(data, length));
    return counted("write", nullptr, fd, [&] { return real_write(fd, data, length); });
}

ssize_t pwrite(int fd, const void *data, size_t length, off_t offset)
{
    REAL(pwrite);
    if (!isFileOrSocket(fd))
        return real_pwrite(fd, data, length, offset);
    MatchGuard match(holdsMatch(data, length));
    return counted("pwrite", nullptr, fd, [&] { return real_pwrite(fd, data, length, offset); });
}

ssize_t pwrite64(int fd, const void *data, size_t length, off64_t offset)
{
    REAL(pwrite64);
    if (!isFileOrSocket(fd))
        return real_pwrite64(fd, data, length, offset);
    MatchGuard match(holdsMatch(data, length));
    return counted("pwrite64", nullptr, fd, [&] { return real_pwrite64(fd, data, length, offset); });
}

ssize_t writev(int fd, const struct iovec *iov, int count)
{
    REAL(writev);
    if (!isFileOrSocket(fd))
        return real_writev(fd, iov, count);
    MatchGuard match(holdsMatch(iov, count));
    return counted("writev", nullptr, fd, [&] { return real_writev(fd, iov, count); });
}

ssize_t pwritev(int fd, const struct iovec *iov, int count, off_t offset)
{
    REAL(pwritev);
    if (!isFileOrSocket(fd))
        return real_pwritev(fd, iov, count, offset);
    MatchGuard match(holdsMatch(iov, count));
    return counted("pwritev", nullptr, fd, [&] { return real_pwritev(fd, iov, count, offset); });
}

int ftruncate(int fd, off_t length)
{
    REAL(ftruncate);
    return counted("ftruncate", nullptr, fd, [&] { return real_ftruncate(fd, length); });
}

int ftruncate64(int fd, off64_t length)
{
    REAL(ftruncate64);
    return counted("ftruncate64", nullptr, fd, [&] { return real_ftruncate64(fd, length); });
}

int truncate(const char *path, off_t length)
{
    REAL(truncate);
    return counted("truncate", path, -1, [&] { return real_truncate(path, length); });
}

int fallocate(int fd, int mode, off_t offset, off_t length)
{
    REAL(fallocate);
    return counted("fallocate", nullptr, fd, [&] { return real_fallocate(fd, mode, offset, length); });
}

int fsync(int fd)
{
    REAL(fsync);
    return counted("fsync", nullptr, fd, [&] { return real_fsync(fd); });
}

int fdatasync(int fd)
{
    REAL(fdatasync);
    return counted("fdatasync", nullptr, fd, [&] { return real_fdatasync(fd); });
}

int sync_file_range(int fd, off64_t offset, off64_t length, unsigned int flags)
{
    REAL(sync_file_range);
    return counted("sync_file_range", nullptr, fd, [&] { return real_sync_file_range(fd, offset, length, flags); });
}

ssize_t copy_file_range(int in, loff_t *inOffset, int out, loff_t *outOffset, size_t length, unsigned int flags)
{
    REAL(copy_file_range);
    return counted("copy_file_range", nullptr, out,
                   [&] { return real_copy_file_range(in, inOffset, out, outOffset, length, flags); });
}

ssize_t sendfile(int out, int in, off_t *offset, size_t count)
{
    REAL(sendfile);
    return counted("sendfile", nullptr, out, [&] { return real_sendfile(out, in, offset, count); });
}

ssize_t sendfile64(int out, int in, off64_t *offset, size_t count)
{
    REAL(sendfile64);
    return counted("sendfile64", nullptr, out, [&] { return real_sendfile64(out, in, offset, count); });
}

int flock(int fd, int operation)
{
    REAL(flock);
    return counted("flock", nullptr, fd, [&] { return real_flock(fd, operation); });
}

// --- names and attributes ----------------------------------------------

int rename(const char *from, const char *to)
{
    REAL(rename);
    const Paths both(from, to);
    return counted("rename", both.text, -1, [&] { return real_rename(from, to); });
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    REAL(renameat);
    const Paths both(from, to);
    return counted("renameat", both.text, -1, [&] { return real_renameat(fromDir, from, toDir, to); });
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    REAL(renameat2);
    const Paths both(from, to);
    return counted("renameat2", both.text, -1, [&] { return real_renameat2(fromDir, from, toDir, to, flags); });
}

int unlink(const char *path)
{
    REAL(unlink);
    return counted("unlink", path, -1, [&] { return real_unlink(path); });
}

int unlinkat(int dir, const char *path, int flags)
{
    REAL(unlinkat);
    return counted("unlinkat", path, -1, [&] { return real_unlinkat(dir, path, flags); });
}

int remove(const char *path)
{
    REAL(remove);
    return counted("remove", path, -1, [&] { return real_remove(path); });
}

int rmdir(const char *path)
{
    REAL(rmdir);
    return counted("rmdir", path, -1, [&] { return real_rmdir(path); });
}

int mkdir(const char *path, mode_t mode)
{
    REAL(mkdir);
    return counted("mkdir", path, -1, [&] { return real_mkdir(path, mode); });
}

int mkdirat(int dir, const char *path, mode_t mode)
{
    REAL(mkdirat);
    return counted("mkdirat", path, -1, [&] { return real_mkdirat(dir, path, mode); });
}

int link(const char *from, const char *to)
{
    REAL(link);
    const Paths both(from, to);
    return counted("link", both.text, -1, [&] { return real_link(from, to); });
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    REAL(linkat);
    const Paths both(from, to);
    return counted("linkat", both.text, -1, [&] { return real_linkat(fromDir, from, toDir, to, flags); });
}

int symlink(const char *target, const char *path)
{
    REAL(symlink);
    return counted("symlink", path, -1, [&] { return real_symlink(target, path); });
}

int symlinkat(const char *target, int dir, const char *path)
{
    REAL(symlinkat);
    return counted("symlinkat", path, -1, [&] { return real_symlinkat(target, dir, path); });
}

int chmod(const char *path, mode_t mode)
{
    REAL(chmod);
    return counted("chmod", path, -1, [&] { return real_chmod(path, mode); });
}

int fchmod(int fd, mode_t mode)
{
    REAL(fchmod);
    return counted("fchmod", nullptr, fd, [&] { return real_fchmod(fd, mode); });
}

int fchmodat(int dir, const char *path, mode_t mode, int flags)
{
    REAL(fchmodat);
    return counted("fchmodat", path, -1, [&] { return real_fchmodat(dir, path, mode, flags); });
}

int utimensat(int dir, const char *path, const struct timespec times[2], int flags)
{
    REAL(utimensat);
    return counted("utimensat", path, -1, [&] { return real_utimensat(dir, path, times, flags); });
}

int futimens(int fd, const struct timespec times[2])
{
    REAL(futimens);
    return counted("futimens", nullptr, fd, [&] { return real_futimens(fd, times); });
}

// --- sockets -----------------------------------------------------------

int connect(int fd, const struct sockaddr *address, socklen_t length)
{
    REAL(connect);
    return counted("connect", nullptr, fd, [&] { return real_connect(fd, address, length); });
}

ssize_t send(int fd, const void *data, size_t length, int flags)
{
    REAL(send);
    MatchGuard match(holdsMatch(data, length));
    return counted("send", nullptr, fd, [&] { return real_send(fd, data, length, flags); });
}

ssize_t sendto(int fd, const void *data, size_t length, int flags, const struct sockaddr *to, socklen_t toLength)
{
    REAL(sendto);
    MatchGuard match(holdsMatch(data, length));
    return counted("sendto", nullptr, fd, [&] { return real_sendto(fd, data, length, flags, to, toLength); });
}

ssize_t sendmsg(int fd, const struct msghdr *message, int flags)
{
    REAL(sendmsg);
    MatchGuard match(message && holdsMatch(message->msg_iov, int(message->msg_iovlen)));
    return counted("sendmsg", nullptr, fd, [&] { return real_sendmsg(fd, message, flags); });
}

ssize_t recv(int fd, void *data, size_t length, int flags)
{
    REAL(recv);
    if (!readTakes(fd, flags))
        return real_recv(fd, data, length, flags);
    return counted("recv", nullptr, fd, [&] { return real_recv(fd, data, length, flags); });
}

ssize_t recvfrom(int fd, void *data, size_t length, int flags, struct sockaddr *from, socklen_t *fromLength)
{
    REAL(recvfrom);
    if (!readTakes(fd, flags))
        return real_recvfrom(fd, data, length, flags, from, fromLength);
    return counted("recvfrom", nullptr, fd, [&] { return real_recvfrom(fd, data, length, flags, from, fromLength); });
}

ssize_t recvmsg(int fd, struct msghdr *message, int flags)
{
    REAL(recvmsg);
    if (!readTakes(fd, flags))
        return real_recvmsg(fd, message, flags);
    return counted("recvmsg", nullptr, fd, [&] { return real_recvmsg(fd, message, flags); });
}

ssize_t read(int fd, void *data, size_t length)
{
    REAL(read);
    if (!isSocket(fd) || !readTakes(fd))
        return real_read(fd, data, length);
    return counted("read", nullptr, fd, [&] { return real_read(fd, data, length); });
}

} // extern "C"
