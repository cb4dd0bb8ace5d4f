#pragma once
// The things ped06300-server does, each in its own file:
//   serve.cpp                 run the application server
//   check_config_command.cpp  say whether it would run with a configuration
//   history_command.cpp       list the recorded history entries
// and their command lines, read in options.cpp.
//
// Exit codes: 0 done; 1 it could not serve now (a database that does not
// answer, a port in use), which a later try may mend; kExitRefused when
// the command line or the configuration must change first, which no retry
// mends (the service's unit does not restart on it).
#include "rpc_http_server.h"

#include "host/host_config.h"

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

struct CheckConfigOptions {
    QString config; // --config PASTA
    bool help = false;
};

struct HistoryOptions {
    QString config; // --config PASTA
    int limit = 50; // --limit
    bool help = false;
};

inline constexpr int kExitRefused = 2;

// A configuration the server will not run with (host.ini missing, unreadable
// or with a wrong value, an address beyond loopback without token and TLS,
// TLS files it cannot use): said in one line, exit code kExitRefused, no
// usage.
class RefusedSetting : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the server runs with: host.ini of options.config, its address and
// port overridden by the command line's.
struct ServerConfiguration {
    host::HostConfig config;
    HttpSettings settings;
};

// Reads and checks the configuration as the server takes it, at its start
// and at every reload, and as check-config reports it: throws
// RefusedSetting with the reason. The database is not opened here.
ServerConfiguration checkConfiguration(const ServeOptions &options);

// Each reads the arguments after the command name. Throw
// std::invalid_argument with a Portuguese message (exit code 2).
ServeOptions parseServeOptions(const QStringList &args);
CheckConfigOptions parseCheckConfigOptions(const QStringList &args);
HistoryOptions parseHistoryOptions(const QStringList &args);

// Each returns the exit code.
int runServe(const ServeOptions &options);
int runCheckConfig(const CheckConfigOptions &options);
int runHistory(const HistoryOptions &options);

} // namespace ped::appserver
