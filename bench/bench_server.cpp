// Load benchmark of the application server (ped06300-server). Not run by the
// test suite: build and run it by hand.
//
//   cmake --build build --target bench_server ped06300-server
//   build/bench/bench_server [--seconds 20] [--raw-seconds 10] [--clients 8] [--raw-threads 8]
//                            [--idle 200] [--flood 1000] [--stops 7] [--tries 5] [--pg-port 55439] [--server PATH]
//                            [--only sqlite,tls,postgres,servers,abuse,flood,stop]
//
// What it does, each part on a fresh database:
//   1. SQLite: the real server on a loopback port, CLIENTS threads each with
//      its own TNetConnection calling GravaHistorico for SECONDS. Every call
//      carries a unique marker in its message; afterwards every acknowledged
//      marker must be in HISTORICO_PALM exactly once. Before it, the same
//      durable INSERT done directly on a fresh database of the same kind
//      (the server's own HistoryStore, RAW-THREADS threads, CLIENTS unless
//      given, for RAW-SECONDS), for comparison.
//   2. The same calls while IDLE other connections stay open, saying
//      nothing (each one the server drops is opened again at once), spread
//      over ten other client addresses (127.0.0.10 to .19) so that each
//      stays within the server's limit per address.
//   3. The same calls over HTTPS with a token (the test certificate of
//      tests/server/tls), no idle connections.
//   4. and 5. 1 and 2 on PostgreSQL: a private server started with
//      scripts/pg-test-server.sh on PG-PORT and removed at the end.
//   5b. Several servers on one PostgreSQL (same private server): one server
//      with CLIENTS clients for SECONDS; three servers started together on
//      an older HISTORICO_PALM (every one must start, TRIES times), the
//      clients spread over them; and the same three while a report holds
//      the table in a read transaction for 8 s and a fourth server starts
//      meanwhile (it must start without waiting for the report, and no call
//      may be refused). Calls per second, answered ok, p50 and p99 of each.
//   6. Abuse on SQLite: half the clients make good calls while the other
//      half send malformed, oversized, truncated and wrong-method requests
//      over raw sockets. The server must keep running and every good
//      acknowledged call must be recorded once.
//   7. Flood on SQLite: one client address (127.0.0.2) holds FLOOD
//      connections that say nothing and opens again, every 20 ms, each one
//      the server resets or drops, while a clerk's desktop at another
//      address connects afresh and records one entry after another for
//      RAW-SECONDS. Each connect (Ping) and call is timed; the goal is every
//      call answered within 1 s.
//   8. Stop: SIGTERM to a server holding an idle connection, one that
//      trickles its request line and one whose body never comes, STOPS
//      times; the time until the process has exited, against its 2 s bound.
// --only runs the parts named (1-2, 3, 4-5, 5b, 6, 7, 8), all by default.
// --server runs another build of the server program (an older one, to
// compare in the same sitting); a part it cannot serve is reported and
// skipped. Every loop stops at its deadline; every socket wait is bounded.
#include "history_store.h"
#include "../tests/server/older_history_table.h"
#include "../tests/support/connection_crowd.h"
#include "../tests/support/pg_test_address.h"

#include "host/host_config.h"
#include "host/host_database.h"
#include "host/net_connection.h"
#include "host/operation_error.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;
using ped::host::HostConfig;

namespace {

struct Options {
    int seconds = 20;
    int rawSeconds = 10;
    int clients = 8;
    int rawThreads = 8; // writers of the direct INSERT; the clients' number unless given
    int pgPort = 55439;
    int idle = 200;     // connections held open, silent, in part 2
    int flood = 1000;   // connections one address holds and reopens, in part 7
    int stops = 7;      // SIGTERMs timed in part 8
    int tries = 5;      // starts of three servers together, in part 5b
    QString server = QStringLiteral(PED_SERVER_EXE);
    QStringList only; // parts to run; empty: all
    bool runs(const char *part) const { return only.isEmpty() || only.contains(QLatin1String(part)); }
};

// How the clients reach the server: a token and a certificate to trust, or neither.
struct Access {
    QString token;
    QString caFile;
};

struct Figures {
    long long acknowledged = 0;
    long long failed = 0;        // calls that raised or were refused
    std::vector<double> latencyMs;
    std::vector<double> connectMs; // each client's connect (its first call, Ping)
    double seconds = 0;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
    return values[at];
}

void print(const char *what, const Figures &f)
{
    std::printf("  %-44s %8lld ok %5lld failed  %8.1f /s  median %7.2f ms  p99 %7.2f ms\n", what, f.acknowledged,
                f.failed, double(f.acknowledged) / f.seconds, percentile(f.latencyMs, 0.5), percentile(f.latencyMs, 0.99));
    if (!f.connectMs.empty())
        std::printf("  %-44s connect (Ping): median %7.2f ms  slowest %8.2f ms\n", "", percentile(f.connectMs, 0.5),
                    percentile(f.connectMs, 1.0));
}

// ---- the server process ---------------------------------------------------

class Server {
public:
    bool start(const QString &program, const QString &folder)
    {
        launch(program, folder);
        return waitUntilListening();
    }
    // The halves of start(), for servers that start together.
    void launch(const QString &program, const QString &folder, const QString &errorFile = QString())
    {
        m_process.setProgram(program);
        // An interrupted benchmark must not leave a server behind.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.setArguments({QStringLiteral("--config"), folder, QStringLiteral("--port"), QStringLiteral("0")});
        // The server notes every refused request there: a file, not this
        // report, and shown only when the server does not start.
        m_errors = errorFile.isEmpty() ? folder + QStringLiteral("/server-stderr.log") : errorFile;
        m_process.setStandardErrorFile(m_errors);
        m_process.start();
    }
    bool waitUntilListening()
    {
        QByteArray seen;
        const QRegularExpression listening(QStringLiteral("ouvindo em [^ :]+:(\\d+)"));
        while (m_process.waitForReadyRead(30000)) {
            seen += m_process.readAllStandardOutput();
            const auto match = listening.match(QString::fromUtf8(seen));
            if (match.hasMatch()) {
                port = match.captured(1).toInt();
                startLine = QString::fromUtf8(seen);
                return true;
            }
        }
        QFile errors(m_errors);
        errors.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "server did not start: %s%s\n", seen.constData(), errors.readAll().constData());
        return false;
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    // SIGTERM; true when the server exited cleanly. `ms`: how long it took.
    bool stop(double *ms = nullptr)
    {
        const auto start = Clock::now();
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        const bool ok = m_process.waitForFinished(30000) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
        if (ms)
            *ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return ok;
    }
    int port = 0;
    QString startLine; // what the server said when it listened

private:
    QProcess m_process;
    QString m_errors;
};

// ---- sites ------------------------------------------------------------------

HostConfig sqliteSite(const QTemporaryDir &dir, const QString &name)
{
    HostConfig config;
    config.folder = dir.filePath(name);
    config.branch = QStringLiteral("01");
    config.database.database = QDir(config.folder).filePath(QStringLiteral("host.db"));
    config.save();
    return config;
}

HostConfig postgresSite(const QTemporaryDir &dir, const QString &name, const ped::host::DatabaseConfig &pg)
{
    HostConfig config;
    config.folder = dir.filePath(name);
    config.branch = QStringLiteral("01");
    config.database = pg;
    {
        QSqlDatabase admin = ped::host::openHostDatabase(config, QStringLiteral("bench-admin"));
        QSqlQuery create(admin);
        if (!create.exec(QStringLiteral("CREATE DATABASE %1").arg(name)))
            qFatal("cannot create database %s", qPrintable(name));
    }
    ped::host::closeHostDatabase(QStringLiteral("bench-admin"));
    config.database.database = name;
    config.save();
    return config;
}

// ---- clients ----------------------------------------------------------------

struct Acks {
    std::mutex lock;
    std::vector<QString> markers;
};

// One client thread: its own connection, calls until the deadline.
Figures runClient(int port, int client, Clock::time_point deadline, Acks &acks, const Access &access)
{
    Figures f;
    ped::host::TNetConnection net;
    net.SetToken(access.token);
    net.SetTlsCaFile(access.caFile);
    net.SetServerName(QStringLiteral("PED06300.RDMIMPPALM"));
    net.SetThrowException(false);
    net.SetHost(QStringLiteral("127.0.0.1"));
    net.SetPort(port);
    net.SetTimeoutMs(30000);
    const auto connecting = Clock::now();
    try {
        net.SetConnected(true);
        f.connectMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - connecting).count());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "client %d: %s\n", client, e.what());
        ++f.failed;
        return f;
    }
    std::vector<QString> mine;
    for (long long n = 0; Clock::now() < deadline; ++n) {
        const QString marker = QStringLiteral("bench c%1 n%2").arg(client).arg(n);
        const auto t0 = Clock::now();
        try {
            const QVariant answer = net.Call(QStringLiteral("GravaHistorico"),
                                             {QStringLiteral("01"), QStringLiteral("007"), marker,
                                              QDateTime::currentDateTime(), QStringLiteral("1"), QStringLiteral("0")});
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (answer.toMap().value(QStringLiteral("ok")) == QVariant(true)) {
                ++f.acknowledged;
                f.latencyMs.push_back(ms);
                mine.push_back(marker);
            } else {
                ++f.failed;
            }
        } catch (const std::exception &) {
            ++f.failed;
        }
    }
    std::lock_guard<std::mutex> guard(acks.lock);
    acks.markers.insert(acks.markers.end(), mine.begin(), mine.end());
    return f;
}

Figures merge(const std::vector<Figures> &parts, double seconds)
{
    Figures all;
    all.seconds = seconds;
    for (const Figures &p : parts) {
        all.acknowledged += p.acknowledged;
        all.failed += p.failed;
        all.latencyMs.insert(all.latencyMs.end(), p.latencyMs.begin(), p.latencyMs.end());
        all.connectMs.insert(all.connectMs.end(), p.connectMs.begin(), p.connectMs.end());
    }
    return all;
}

// Client c calls the server on ports[c % ports.size()].
Figures runClients(const std::vector<int> &ports, int clients, int seconds, Acks &acks, const Access &access = {})
{
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(seconds);
    std::vector<Figures> parts(static_cast<size_t>(clients));
    std::vector<std::unique_ptr<QThread>> threads;
    for (int c = 0; c < clients; ++c) {
        const int port = ports.at(static_cast<size_t>(c) % ports.size());
        threads.emplace_back(QThread::create([&, c, port] { parts[static_cast<size_t>(c)] = runClient(port, c, deadline, acks, access); }));
        threads.back()->start();
    }
    for (auto &t : threads)
        t->wait();
    return merge(parts, std::chrono::duration<double>(Clock::now() - start).count());
}

// Every acknowledged marker exactly once; rows without an acknowledgement
// are counted apart (a call can be recorded and then lose its answer).
bool checkRecorded(const HostConfig &config, const std::vector<QString> &markers, const char *what)
{
    QHash<QString, int> counts;
    {
        QSqlDatabase db = ped::host::openHostDatabase(config, QStringLiteral("bench-check"));
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT DSMENSAGEM FROM HISTORICO_PALM WHERE DSMENSAGEM LIKE 'bench c%'")))
            qFatal("cannot read HISTORICO_PALM");
        while (q.next())
            ++counts[q.value(0).toString()];
    }
    ped::host::closeHostDatabase(QStringLiteral("bench-check"));
    long long missing = 0, doubled = 0;
    for (const QString &m : markers) {
        const int n = counts.value(m);
        if (n == 0)
            ++missing;
        else if (n > 1)
            ++doubled;
    }
    const long long unacknowledged = static_cast<long long>(counts.size()) - static_cast<long long>(markers.size()) + missing;
    std::printf("  %-44s %lld acknowledged: %lld missing, %lld recorded twice, %lld rows never acknowledged -> %s\n", what,
                static_cast<long long>(markers.size()), missing, doubled, unacknowledged,
                missing == 0 && doubled == 0 ? "OK" : "FAILED");
    return missing == 0 && doubled == 0;
}

// The same INSERT with the server's own store, no HTTP in between.
Figures runRaw(const HostConfig &config, int threads, int seconds)
{
    ped::appserver::HistoryStore store(config);
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(seconds);
    std::vector<Figures> parts(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            Figures &f = parts[static_cast<size_t>(t)];
            for (long long n = 0; Clock::now() < deadline; ++n) {
                const auto t0 = Clock::now();
                const auto outcome = store.record({QStringLiteral("01"), QStringLiteral("007"),
                                                   QStringLiteral("raw t%1 n%2").arg(t).arg(n),
                                                   QStringLiteral("2026-03-09T14:05:30"), QStringLiteral("1"),
                                                   QStringLiteral("0"), QString()});
                if (outcome.ok) {
                    ++f.acknowledged;
                    f.latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                } else {
                    ++f.failed;
                }
            }
        });
    }
    for (auto &w : workers)
        w.join();
    return merge(parts, std::chrono::duration<double>(Clock::now() - start).count());
}

// ---- abuse ------------------------------------------------------------------

// Sends `bytes` on a fresh connection and reads the status line of the
// answer, if any, within five seconds. "-" when the server closed without
// an answer (what it should do with a request cut short).
std::string rawExchange(int port, const std::string &bytes, bool halfClose)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "socket";
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string status = "connect";
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        if (halfClose)
            ::shutdown(fd, SHUT_WR);
        char buffer[512];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer - 1, 0);
        status = n > 12 ? std::string(buffer + 9, 3) : (n == 0 ? "-" : "timeout");
    }
    ::close(fd);
    return status;
}

std::string post(const std::string &path, const std::string &body, const std::string &extra = {})
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n"
        + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct BadRequest {
    const char *name;
    std::string bytes;
    bool halfClose; // the request is cut short: tell the server no more comes
};

std::vector<BadRequest> badRequests()
{
    const std::string wrongArity = R"({"jsonrpc":"2.0","method":"PED06300.RDMIMPPALM.GravaHistorico","params":["01"],"id":1})";
    return {
        {"invalid JSON", post("/rpc", "{\"jsonrpc\":\"2.0\",\"method\":"), false},
        {"oversized body (256 KiB)", post("/rpc", std::string(256 * 1024, 'x')), false},
        {"GET", "GET /rpc HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false},
        {"unknown path", post("/outro", wrongArity), false},
        {"wrong arity", post("/rpc", wrongArity), false},
        {"binary garbage", std::string("\x01\x02\xff\xfe garbage\r\n\r\n", 16), true},
        {"body cut short", "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n{\"jsonrpc\"", true},
        {"headers cut short", "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Le", true},
        {"huge header", "POST /rpc HTTP/1.1\r\nX-Big: " + std::string(64 * 1024, 'a') + "\r\nContent-Length: 2\r\n\r\n{}", true},
    };
}

bool runAbuse(const HostConfig &config, const Options &options)
{
    Server server;
    if (!server.start(options.server, config.folder))
        return false;
    const int good = std::max(1, options.clients / 2);
    const int bad = std::max(1, options.clients - good);
    const auto requests = badRequests();
    std::vector<std::map<std::string, std::map<std::string, long long>>> seen(static_cast<size_t>(bad));

    Acks acks;
    const auto deadline = Clock::now() + std::chrono::seconds(options.rawSeconds);
    std::vector<std::thread> abusers;
    for (int b = 0; b < bad; ++b) {
        abusers.emplace_back([&, b] {
            for (size_t i = static_cast<size_t>(b); Clock::now() < deadline; ++i) {
                const BadRequest &r = requests[i % requests.size()];
                ++seen[static_cast<size_t>(b)][r.name][rawExchange(server.port, r.bytes, r.halfClose)];
            }
        });
    }
    const Figures goodFigures = runClients({server.port}, good, options.rawSeconds, acks);
    for (auto &a : abusers)
        a.join();

    std::map<std::string, std::map<std::string, long long>> all;
    for (const auto &part : seen)
        for (const auto &[name, statuses] : part)
            for (const auto &[status, n] : statuses)
                all[name][status] += n;
    std::printf("  bad requests (answer status: count; '-' = closed without answer):\n");
    for (const auto &[name, statuses] : all) {
        std::printf("    %-28s", name.c_str());
        for (const auto &[status, n] : statuses)
            std::printf(" %s: %lld", status.c_str(), n);
        std::printf("\n");
    }
    print("good calls among them", goodFigures);
    const bool alive = server.running();
    std::printf("  server still running after the abuse: %s\n", alive ? "yes" : "NO");
    const bool stopped = server.stop();
    std::printf("  clean stop on SIGTERM: %s\n", stopped ? "yes" : "NO");
    return alive && stopped && checkRecorded(config, acks.markers, "good calls recorded");
}

// ---- idle connections -----------------------------------------------------------

// Ten client addresses besides the clients' own 127.0.0.1.
std::vector<std::string> idleAddresses()
{
    std::vector<std::string> addresses;
    for (int i = 10; i < 20; ++i)
        addresses.push_back("127.0.0." + std::to_string(i));
    return addresses;
}

// ---- one database -------------------------------------------------------------

// One run of the clients against a fresh server on `site`; `idle` silent
// connections held open meanwhile.
bool runServer(const char *what, const HostConfig &site, const Options &options, int idle, const Access &access = {})
{
    Server server;
    if (!server.start(options.server, site.folder)) {
        std::printf("  %-44s skipped: this server did not start on it\n", what);
        return false;
    }
    if (!access.caFile.isEmpty() && !server.startLine.contains(QLatin1String("HTTPS"))) {
        server.stop();
        std::printf("  %-44s skipped: this server does not speak HTTPS\n", what);
        return false;
    }
    Acks acks;
    std::unique_ptr<crowd::ConnectionCrowd> crowd;
    if (idle > 0)
        crowd = std::make_unique<crowd::ConnectionCrowd>(server.port, idleAddresses(), idle);
    const Figures viaServer = runClients({server.port}, options.clients, options.seconds, acks, access);
    const long long reopened = crowd ? crowd->reopened() : 0;
    crowd.reset();
    const bool stopped = server.stop();
    print(what, viaServer);
    if (idle > 0)
        std::printf("  %-44s %lld idle connections dropped by the server and opened again\n", "", reopened);
    const bool recorded = checkRecorded(site, acks.markers, "check");
    std::printf("  clean stop on SIGTERM: %s\n", stopped ? "yes" : "NO");
    return stopped && recorded;
}

bool runLoad(const char *label, const std::vector<HostConfig> &serverSites, const HostConfig &rawSite, const Options &options)
{
    std::printf("%s\n", label);
    char what[80];
    // The direct INSERT goes first: right after the server's run the disk
    // is still busy writing back that run's pages, which would slow it.
    const Figures raw = runRaw(rawSite, options.rawThreads, options.rawSeconds);
    std::snprintf(what, sizeof what, "direct INSERT, %d threads, %d s", options.rawThreads, options.rawSeconds);
    print(what, raw);

    std::snprintf(what, sizeof what, "server, %d clients, %d s", options.clients, options.seconds);
    bool ok = runServer(what, serverSites.at(0), options, 0);
    std::snprintf(what, sizeof what, "server, %d clients, %d idle connections open", options.clients, options.idle);
    ok = runServer(what, serverSites.at(1), options, options.idle) && ok;
    return ok;
}

// ---- several servers on one PostgreSQL -----------------------------------------

// Starts `count` servers on `site` at once; the ones that did not start are
// counted (their own words go to stderr) and dropped.
int startTogether(std::vector<std::unique_ptr<Server>> &servers, int count, const HostConfig &site, const Options &options)
{
    const size_t first = servers.size();
    for (int i = 0; i < count; ++i) {
        servers.push_back(std::make_unique<Server>());
        servers.back()->launch(options.server, site.folder,
                               site.folder + QStringLiteral("/server-%1-stderr.log").arg(first + static_cast<size_t>(i)));
    }
    int failed = 0;
    for (size_t i = first; i < servers.size();) {
        if (servers[i]->waitUntilListening()) {
            ++i;
        } else {
            ++failed;
            servers.erase(servers.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return failed;
}

std::vector<int> portsOf(const std::vector<std::unique_ptr<Server>> &servers)
{
    std::vector<int> ports;
    for (const auto &server : servers)
        ports.push_back(server->port);
    return ports;
}

bool stopAll(std::vector<std::unique_ptr<Server>> &servers)
{
    bool stopped = true;
    for (const auto &server : servers)
        stopped = server->stop() && stopped;
    servers.clear();
    return stopped;
}

void runStatements(const HostConfig &site, const QStringList &statements)
{
    {
        QSqlDatabase db = ped::host::openHostDatabase(site, QStringLiteral("bench-schema"));
        QSqlQuery q(db);
        for (const QString &sql : statements)
            if (!q.exec(sql))
                qFatal("%s failed", qPrintable(sql));
    }
    ped::host::closeHostDatabase(QStringLiteral("bench-schema"));
}

// A report that reads HISTORICO_PALM in one transaction for `seconds`, on
// a thread (and a connection) of its own; wait() returns whether it could.
class Report {
public:
    Report(const HostConfig &site, int seconds)
        : m_thread([this, site, seconds] {
            const QString name = QStringLiteral("bench-report");
            {
                QSqlDatabase db = ped::host::openHostDatabase(site, name, 60000);
                QSqlQuery q(db);
                m_ok = q.exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ"))
                    && q.exec(QStringLiteral("SELECT COUNT(*) FROM HISTORICO_PALM"));
                m_started = true;
                std::this_thread::sleep_for(std::chrono::seconds(seconds));
                m_ok = q.exec(QStringLiteral("COMMIT")) && m_ok;
            }
            ped::host::closeHostDatabase(name);
        })
    {
        while (!m_started)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool wait()
    {
        m_thread.join();
        return m_ok;
    }

private:
    std::atomic<bool> m_started{false};
    bool m_ok = false;
    std::thread m_thread;
};

bool runSeveralServers(const ped::host::DatabaseConfig &pg, const QTemporaryDir &dir, const Options &options)
{
    const QString pid = QString::number(QCoreApplication::applicationPid());
    char what[96];
    bool ok = true;

    // One server.
    {
        const HostConfig site = postgresSite(dir, QStringLiteral("ped_bench_one_") + pid, pg);
        std::vector<std::unique_ptr<Server>> servers;
        ok = startTogether(servers, 1, site, options) == 0 && ok;
        Acks acks;
        const Figures f = runClients(portsOf(servers), options.clients, options.seconds, acks);
        std::snprintf(what, sizeof what, "one server, %d clients", options.clients);
        print(what, f);
        ok = stopAll(servers) && checkRecorded(site, acks.markers, "check") && f.failed == 0 && ok;
    }

    // Three servers started together on an older table, TRIES times; the
    // last three then serve the clients.
    const HostConfig site = postgresSite(dir, QStringLiteral("ped_bench_three_") + pid, pg);
    std::vector<std::unique_ptr<Server>> servers;
    int failedStarts = 0;
    for (int attempt = 0; attempt < options.tries; ++attempt) {
        stopAll(servers);
        runStatements(site, server_test::olderHistoryTableStatements(true));
        failedStarts += startTogether(servers, 3, site, options);
    }
    std::printf("  %-44s %d of %d started -> %s\n", "three servers starting together, older table",
                options.tries * 3 - failedStarts, options.tries * 3, failedStarts == 0 ? "OK" : "FAILED");
    ok = failedStarts == 0 && ok;
    if (servers.empty())
        return false;
    {
        Acks acks;
        const Figures f = runClients(portsOf(servers), options.clients, options.seconds, acks);
        std::snprintf(what, sizeof what, "%zu servers, %d clients spread over them", servers.size(), options.clients);
        print(what, f);
        ok = checkRecorded(site, acks.markers, "check") && f.failed == 0 && ok;
    }

    // The same while a report reads the table for 8 s, and a fourth server
    // starts during it. The markers start again: the rows of the run
    // before go first.
    runStatements(site, {QStringLiteral("DELETE FROM HISTORICO_PALM WHERE DSMENSAGEM LIKE 'bench c%'")});
    {
        Acks acks;
        const std::vector<int> ports = portsOf(servers);
        Figures f;
        std::thread clients([&] { f = runClients(ports, options.clients, options.seconds, acks); });
        std::this_thread::sleep_for(std::chrono::seconds(std::min(2, options.seconds / 4)));
        const auto reportStart = Clock::now();
        Report report(site, 8);
        const auto t0 = Clock::now();
        const bool fourthStarted = startTogether(servers, 1, site, options) == 0;
        const double startMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const bool duringReport = Clock::now() - reportStart < std::chrono::seconds(8);
        const bool reportOk = report.wait();
        clients.join();
        std::snprintf(what, sizeof what, "%zu servers while a report reads for 8 s", ports.size());
        print(what, f);
        std::printf("  %-44s slowest call answered ok: %.0f ms\n", "", percentile(f.latencyMs, 1.0));
        std::printf("  %-44s fourth server %s in %.0f ms (%s the report's end); report %s\n", "",
                    fourthStarted ? "started" : "DID NOT START", startMs, duringReport ? "before" : "AFTER",
                    reportOk ? "read its table" : "FAILED");
        ok = fourthStarted && duringReport && reportOk && f.failed == 0 && checkRecorded(site, acks.markers, "check") && ok;
    }
    ok = stopAll(servers) && ok;
    return ok;
}

// ---- flood and stop ---------------------------------------------------------

bool runFlood(const HostConfig &site, const Options &options)
{
    Server server;
    if (!server.start(options.server, site.folder))
        return false;
    crowd::ConnectionCrowd flood(server.port, {"127.0.0.2"}, options.flood);
    Figures f;
    Acks acks;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(options.rawSeconds);
    for (long long n = 0; Clock::now() < deadline; ++n) {
        // A desktop that opens the screen and imports: a new connection each time.
        ped::host::TNetConnection net;
        net.SetServerName(QStringLiteral("PED06300.RDMIMPPALM"));
        net.SetHost(QStringLiteral("127.0.0.1"));
        net.SetPort(server.port);
        net.SetTimeoutMs(30000);
        const QString marker = QStringLiteral("bench c0 n%1").arg(n);
        try {
            const auto t0 = Clock::now();
            net.SetConnected(true);
            const auto t1 = Clock::now();
            const QVariant answer = net.Call(QStringLiteral("GravaHistorico"),
                                             {QStringLiteral("01"), QStringLiteral("007"), marker,
                                              QDateTime::currentDateTime(), QStringLiteral("1"), QStringLiteral("0")});
            const auto t2 = Clock::now();
            f.connectMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            if (answer.toMap().value(QStringLiteral("ok")) == QVariant(true)) {
                ++f.acknowledged;
                f.latencyMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
                acks.markers.push_back(marker);
            } else {
                ++f.failed;
            }
        } catch (const std::exception &e) {
            ++f.failed;
            std::fprintf(stderr, "  call %lld: %s\n", n, e.what());
        }
    }
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long long reopened = flood.reopened();
    print("one desktop beside the flood", f);
    std::vector<double> whole;
    for (size_t i = 0; i < f.latencyMs.size(); ++i)
        whole.push_back(f.latencyMs[i] + f.connectMs[i]);
    const double slowest = percentile(whole, 1.0);
    const auto late = std::count_if(whole.begin(), whole.end(), [](double ms) { return ms > 1000; });
    std::printf("  %-44s connect and call: median %7.2f ms  slowest %8.2f ms  over 1 s: %lld -> %s\n", "",
                percentile(whole, 0.5), slowest, static_cast<long long>(late),
                f.failed == 0 && late == 0 && f.acknowledged > 0 ? "goal met" : "GOAL NOT MET");
    std::printf("  %-44s %lld flood connections reset or dropped by the server and opened again\n", "", reopened);
    const bool stopped = server.stop();
    std::printf("  clean stop on SIGTERM: %s\n", stopped ? "yes" : "NO");
    return stopped && f.failed == 0 && late == 0 && f.acknowledged > 0 && checkRecorded(site, acks.markers, "check");
}

// SIGTERM with clients that hold the server in every way a stop must not
// wait for, timed to the process's exit.
bool runStops(const HostConfig &site, const Options &options)
{
    std::vector<double> times;
    bool ok = true;
    for (int i = 0; i < options.stops; ++i) {
        Server server;
        if (!server.start(options.server, site.folder))
            return false;
        const int idle = crowd::connectFrom("127.0.0.1", server.port);
        const int trickling = crowd::connectFrom("127.0.0.1", server.port);
        const int bodiless = crowd::connectFrom("127.0.0.1", server.port);
        crowd::sendAll(trickling, "PO");
        crowd::sendAll(bodiless, "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 500\r\n\r\n{\"jsonrpc\"");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        double ms = 0;
        ok = server.stop(&ms) && ok;
        times.push_back(ms);
        for (const int fd : {idle, trickling, bodiless})
            if (fd >= 0)
                ::close(fd);
    }
    std::printf("  %d stops: median %7.1f ms  slowest %7.1f ms (bound 2000 ms) -> %s\n", options.stops,
                percentile(times, 0.5), percentile(times, 1.0),
                ok && percentile(times, 1.0) < 2000 ? "within" : "NOT WITHIN");
    return ok && percentile(times, 1.0) < 2000;
}

std::optional<ped::host::DatabaseConfig> startPostgres(const QString &state, int port)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start(QStringLiteral("bash"), {QStringLiteral(PED_SOURCE_DIR "/scripts/pg-test-server.sh"),
                                          QStringLiteral("start"), state, QString::number(port)});
    if (!script.waitForFinished(120000) || script.exitCode() != 0)
        return std::nullopt;
    return pg_test::readAddress(state + QStringLiteral("/env"));
}

void stopPostgres(const QString &state)
{
    QProcess::execute(QStringLiteral("bash"),
                      {QStringLiteral(PED_SOURCE_DIR "/scripts/pg-test-server.sh"), QStringLiteral("stop"), state});
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    const QStringList args = app.arguments();
    auto intArg = [&](const char *name, int &into) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        if (at >= 0 && at + 1 < args.size())
            into = std::max(1, args.at(at + 1).toInt());
    };
    intArg("--seconds", options.seconds);
    intArg("--raw-seconds", options.rawSeconds);
    intArg("--clients", options.clients);
    options.rawThreads = options.clients;
    intArg("--raw-threads", options.rawThreads);
    intArg("--pg-port", options.pgPort);
    intArg("--idle", options.idle);
    intArg("--flood", options.flood);
    intArg("--stops", options.stops);
    intArg("--tries", options.tries);
    if (const qsizetype at = args.indexOf(QLatin1String("--server")); at >= 0 && at + 1 < args.size())
        options.server = QFileInfo(args.at(at + 1)).absoluteFilePath();
    if (const qsizetype at = args.indexOf(QLatin1String("--only")); at >= 0 && at + 1 < args.size())
        options.only = args.at(at + 1).split(QLatin1Char(','));

    QTemporaryDir dir;
    std::printf("ped06300-server load benchmark: %d clients, %d s per run, %d cores\nserver: %s\n\n", options.clients,
                options.seconds, static_cast<int>(std::thread::hardware_concurrency()), qPrintable(options.server));
    bool ok = true;
    if (options.runs("sqlite"))
        ok = runLoad("SQLite (WAL, synchronous=FULL)",
                     {sqliteSite(dir, QStringLiteral("sqlite")), sqliteSite(dir, QStringLiteral("sqlite-idle"))},
                     sqliteSite(dir, QStringLiteral("sqlite-raw")), options);

    if (options.runs("tls")) {
        HostConfig tls = sqliteSite(dir, QStringLiteral("sqlite-tls"));
        tls.serverToken = QStringLiteral("bench-token-0123456789abcdef");
        tls.serverTlsCert = QStringLiteral(PED_SOURCE_DIR "/tests/server/tls/servidor.pem");
        tls.serverTlsKey = QStringLiteral(PED_SOURCE_DIR "/tests/server/tls/servidor.key");
        tls.save();
        char what[80];
        std::snprintf(what, sizeof what, "server over HTTPS with token, %d clients", options.clients);
        ok = runServer(what, tls, options, 0, {tls.serverToken, tls.serverTlsCert}) && ok;
    }

    if (options.runs("postgres")) {
        const QString pgState = QStringLiteral("/tmp/ped-bench-pg-%1").arg(QCoreApplication::applicationPid());
        if (const auto pg = startPostgres(pgState, options.pgPort)) {
            const QString pid = QString::number(QCoreApplication::applicationPid());
            ok = runLoad("\nPostgreSQL 15 (fsync on, private server on loopback)",
                         {postgresSite(dir, QStringLiteral("ped_bench_") + pid, *pg),
                          postgresSite(dir, QStringLiteral("ped_bench_idle_") + pid, *pg)},
                         postgresSite(dir, QStringLiteral("ped_bench_raw_") + pid, *pg), options) && ok;
        } else {
            std::printf("\nPostgreSQL: the private server did not start; skipped\n");
            ok = false;
        }
        stopPostgres(pgState);
    }

    if (options.runs("servers")) {
        const QString pgState = QStringLiteral("/tmp/ped-bench-pg-servers-%1").arg(QCoreApplication::applicationPid());
        if (const auto pg = startPostgres(pgState, options.pgPort)) {
            std::printf("\nSeveral servers on one PostgreSQL 15 (%d s per run)\n", options.seconds);
            ok = runSeveralServers(*pg, dir, options) && ok;
        } else {
            std::printf("\nPostgreSQL: the private server did not start; skipped\n");
            ok = false;
        }
        stopPostgres(pgState);
    }

    if (options.runs("abuse")) {
        std::printf("\nMalformed and oversized requests mixed with good calls (SQLite, %d s)\n", options.rawSeconds);
        ok = runAbuse(sqliteSite(dir, QStringLiteral("abuse")), options) && ok;
    }
    if (options.runs("flood")) {
        std::printf("\nA flood of %d connections from one address beside a desktop's calls (SQLite, %d s)\n",
                    options.flood, options.rawSeconds);
        ok = runFlood(sqliteSite(dir, QStringLiteral("flood")), options) && ok;
    }
    if (options.runs("stop")) {
        std::printf("\nStop on SIGTERM with an idle, a trickling and a bodiless client\n");
        ok = runStops(sqliteSite(dir, QStringLiteral("stops")), options) && ok;
    }
    std::printf("\n%s\n", ok ? "all checks passed" : "SOME CHECKS FAILED");
    return ok ? 0 : 1;
}
