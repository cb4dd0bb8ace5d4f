#pragma once
// The two things ped06300-server does, each in its own file:
//   serve.cpp            run the application server
//   history_command.cpp  list the recorded history entries
// and their command lines, read in options.cpp.
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace ped::appserver {

struct ServeOptions {
    QString config;  // --config PASTA
    QString host;    // --host; empty: [server] host of host.ini
    int port = -1;   // --port; -1: [server] port of host.ini
    int threads = 8; // --threads
    bool verbose = false;
    bool help = false; // --help / -h: print the usage, nothing else
};

struct HistoryOptions {
    QString config; // --config PASTA
    int limit = 50; // --limit
    bool help = false;
};

// A setting the server will not run with (an address beyond loopback
// without token and TLS): said in one line, exit code 2, no usage.
class RefusedSetting : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Both read the arguments after the command name. Throw
// std::invalid_argument with a Portuguese message (exit code 2).
ServeOptions parseServeOptions(const QStringList &args);
HistoryOptions parseHistoryOptions(const QStringList &args);

// Both return the exit code.
int runServe(const ServeOptions &options);
int runHistory(const HistoryOptions &options);

} // namespace ped::appserver
