#include "history_store.h"
#include "rpc_http_server.h"
#include "rpc_service.h"
#include "server_commands.h"
#include "server_log.h"

#include "host/host_config.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>

namespace ped::appserver {

namespace {

namespace asio = boost::asio;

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

// What host.ini says the server should listen with; the command line's
// address and port win over it.
HttpSettings settingsOf(const host::HostConfig &config, const ServeOptions &options)
{
    HttpSettings settings;
    settings.host = options.host.isEmpty() ? config.serverHost : options.host;
    settings.port = options.port >= 0 ? options.port : config.serverPort;
    settings.threads = options.threads;
    settings.token = config.serverToken.toUtf8();
    settings.tlsCert = config.serverTlsCert;
    settings.tlsKey = config.serverTlsKey;
    return settings;
}

// Anyone who reaches the port could write history entries, and read the
// token on the wire: beyond this machine, only with both.
void checkExposure(const HttpSettings &settings, const host::HostConfig &config)
{
    if (!isLoopback(settings.host) && (settings.token.isEmpty() || settings.tlsCert.isEmpty()))
        throw RefusedSetting(
            QStringLiteral("recuso escutar em %1: fora do loopback o servidor exige token e TLS ([server] token, tls_cert "
                           "e tls_key em %2)")
                .arg(settings.host, config.hostFile())
                .toStdString());
}

// SIGHUP (systemctl reload): host.ini is read again and its token and TLS
// files take effect for the requests that start from then on. What would
// need a new listening socket or new database connections (address, port,
// database) waits for a restart, and the journal says so.
void reload(RpcHttpServer &server, const ServeOptions &options, const host::HostConfig &running,
            const HttpSettings &listening)
{
    try {
        const host::HostConfig config = host::HostConfig::load(options.config);
        HttpSettings next = settingsOf(config, options);
        const bool moved = next.host != listening.host || next.port != listening.port;
        next.host = listening.host;
        next.port = listening.port;
        checkExposure(next, config);
        const bool tls = !next.tlsCert.isEmpty();
        const bool token = !next.token.isEmpty();
        server.reload(next, [tls, token] {
            logLine(LogPriority::Info, QStringLiteral("configuração recarregada: %1, %2")
                                           .arg(tls ? QStringLiteral("HTTPS") : QStringLiteral("HTTP"),
                                                token ? QStringLiteral("com token") : QStringLiteral("sem token")));
        });
        if (moved || config.database.driver != running.database.driver
            || config.database.database != running.database.database || config.database.host != running.database.host
            || config.database.port != running.database.port || config.database.user != running.database.user
            || config.database.password != running.database.password)
            logLine(LogPriority::Warning, QStringLiteral("o endereço, a porta ou o banco mudaram em %1: valem só quando "
                                                         "o servidor for reiniciado")
                                              .arg(config.hostFile()));
    } catch (const std::exception &e) {
        logLine(LogPriority::Warning, QStringLiteral("recarga recusada, o servidor segue com a configuração anterior: %1")
                                          .arg(QString::fromUtf8(e.what())));
    }
}

} // namespace

int runServe(const ServeOptions &options)
{
    const host::HostConfig config = host::HostConfig::load(options.config);
    const HttpSettings settings = settingsOf(config, options);
    checkExposure(settings, config);

    // A client that hangs up mid-answer must not kill the server.
    std::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit();
    HistoryStore store(config);
    RpcService service(store);
    if (options.verbose)
        service.onCall = [](const QString &method) { logLine(LogPriority::Info, QStringLiteral("chamada %1").arg(method)); };
    RpcHttpServer server(service, settings);
    const int port = server.bind();

    // The main thread waits for the signals (and the stop's bound); the
    // connections are served on their own thread, whose end stops the wait.
    asio::io_context control(1);
    asio::signal_set stopAndReload(control, SIGTERM, SIGINT, SIGHUP);
    asio::steady_timer stopBound(control);
    bool stopping = false;
    std::function<void(const boost::system::error_code &, int)> onSignal = [&](const boost::system::error_code &ec,
                                                                               int signal) {
        if (ec)
            return;
        if (signal == SIGHUP) {
            reload(server, options, config, settings);
        } else if (!stopping) {
            stopping = true;
            // Idle and half-read connections close at once; calls under way
            // are answered (their rows are committed) with "Connection: close".
            server.stop();
            stopBound.expires_after(kStopBound);
            stopBound.async_wait([&](const boost::system::error_code &waited) {
                if (waited)
                    return;
                // A database write that does not come back must not hold the
                // stop: what it had not committed is rolled back by the database.
                logLine(LogPriority::Error, QStringLiteral("encerrado sem a resposta de %1 chamada(s) em andamento")
                                                .arg(server.callsUnderWay()));
                std::_Exit(1);
            });
        }
        stopAndReload.async_wait(onSignal);
    };
    stopAndReload.async_wait(onSignal);

    std::thread listener([&] {
        server.run();
        asio::post(control, [&] {
            stopAndReload.cancel();
            stopBound.cancel();
        });
    });

    std::printf("ped06300-server: ouvindo em %s:%d (POST /rpc%s%s, banco %s %s)\n", qPrintable(settings.host), port,
                server.usesTls() ? " por HTTPS" : "", settings.token.isEmpty() ? "" : ", com token",
                qPrintable(config.database.driver), qPrintable(config.database.database));
    std::fflush(stdout);

    control.run();
    listener.join();
    if (!stopping) {
        logLine(LogPriority::Error, QStringLiteral("parou de escutar sem ter sido encerrado"));
        return 1;
    }
    std::printf("ped06300-server: encerrado\n");
    std::fflush(stdout);
    return 0;
}

} // namespace ped::appserver
