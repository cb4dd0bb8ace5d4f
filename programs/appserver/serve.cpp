#include "history_store.h"
#include "rpc_http_server.h"
#include "rpc_service.h"
#include "server_commands.h"
#include "stop_signal.h"

#include "host/host_config.h"

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>

namespace ped::appserver {

namespace {

// How long SIGTERM may take, all told: a unit's stop, or an operator's
// Ctrl+C, should not wait on a client.
constexpr auto kStopBound = std::chrono::milliseconds(1800);

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(host.toStdString(), ec);
    return !ec && address.is_loopback();
}

// Every open connection is a descriptor: take what the system allows, so
// many idle clients run into the server's own connection limit first.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int runServe(const ServeOptions &options)
{
    const host::HostConfig config = host::HostConfig::load(options.config);

    HttpSettings settings;
    settings.host = options.host.isEmpty() ? config.serverHost : options.host;
    settings.port = options.port >= 0 ? options.port : config.serverPort;
    settings.threads = options.threads;
    settings.token = config.serverToken.toUtf8();
    settings.tlsCert = config.serverTlsCert;
    settings.tlsKey = config.serverTlsKey;
    // Anyone who reaches the port could write history entries, and read
    // the token on the wire: beyond this machine, only with both.
    if (!isLoopback(settings.host) && (settings.token.isEmpty() || settings.tlsCert.isEmpty()))
        throw std::invalid_argument(
            QStringLiteral("recuso escutar em %1: fora do loopback o servidor exige token e TLS ([server] token, tls_cert "
                           "e tls_key em %2)")
                .arg(settings.host, config.hostFile())
                .toStdString());

    installStopSignals();
    raiseDescriptorLimit();
    HistoryStore store(config);
    RpcService service(store);
    if (options.verbose)
        service.onCall = [](const QString &method) {
            std::fprintf(stderr, "ped06300-server: chamada %s\n", qPrintable(method));
        };
    RpcHttpServer server(service, settings);
    const int port = server.bind();

    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    std::thread listener([&] {
        server.run();
        {
            std::lock_guard<std::mutex> guard(lock);
            ended = true;
        }
        changed.notify_all();
        wakeStopWaiter();
    });

    std::printf("ped06300-server: ouvindo em %s:%d (POST /rpc%s%s, banco %s %s)\n", qPrintable(settings.host), port,
                server.usesTls() ? " por HTTPS" : "", settings.token.isEmpty() ? "" : ", com token",
                qPrintable(config.database.driver), qPrintable(config.database.database));
    std::fflush(stdout);

    waitForStopSignal();
    bool byItself = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        byItself = ended;
    }
    // Idle and half-read connections close at once; calls under way are
    // answered (their rows are committed) with "Connection: close".
    server.stop();
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!changed.wait_for(guard, kStopBound, [&] { return ended; })) {
            // A database write that does not come back must not hold the
            // stop: what it had not committed is rolled back by the database.
            std::fprintf(stderr, "ped06300-server: encerrado sem a resposta de %d chamada(s) em andamento\n",
                         server.callsUnderWay());
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
    listener.join();
    if (byItself) {
        std::fprintf(stderr, "ped06300-server: parou de escutar sem ter sido encerrado\n");
        return 1;
    }
    std::printf("ped06300-server: encerrado\n");
    std::fflush(stdout);
    return 0;
}

} // namespace ped::appserver
