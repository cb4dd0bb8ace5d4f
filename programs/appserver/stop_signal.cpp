/*
 * Turns SIGTERM and SIGINT into one byte on a pipe: the handler or wakeStopWaiter writes it, and
 * waitForStopSignal blocks until it can read it. installStopSignals creates the pipe, so it must
 * run first.
 */
#include "stop_signal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ped::appserver {

namespace {

int stopPipe[2] = {-1, -1};

extern "C" void onStopSignal(int)
{
    // The write may change errno under the interrupted code, so errno is put back.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void installStopSignals()
{
    if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void waitForStopSignal()
{
    char byte = 0;
    // A read cut short by a signal is retried; a byte or any other error ends the wait.
    while (::read(stopPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
}

void wakeStopWaiter() { onStopSignal(0); }

} // namespace ped::appserver
