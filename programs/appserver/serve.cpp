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
#include <systemd/sd-daemon.h>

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

// systemd's view of the service (systemctl status): a line of STATUS=.
// Without a service manager (NOTIFY_SOCKET unset) it does nothing.
void notifyStatus(const QString &status)
{
    sd_notifyf(0, "STATUS=%s", status.toUtf8().constData());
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
    settings.configFile = config.hostFile();
    settings.addressGiven = !options.host.isEmpty() || options.port >= 0;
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
// database) waits for a restart, and the journal says so. The checks are
// the start's (checkConfiguration), which the unit's reload runs first as
// check-config, so that a reload the server refuses fails as such.
void reload(RpcHttpServer &server, const ServeOptions &options, const host::HostConfig &running,
            const HttpSettings &listening)
{
    try {
        const ServerConfiguration checked = checkConfiguration(options);
        const host::HostConfig &config = checked.config;
        HttpSettings next = checked.settings;
        const bool moved = next.host != listening.host || next.port != listening.port;
        next.host = listening.host;
        next.port = listening.port;
        const QString said = QStringLiteral("configuração recarregada: %1, %2")
                                 .arg(next.tlsCert.isEmpty() ? QStringLiteral("HTTP") : QStringLiteral("HTTPS"),
                                      next.token.isEmpty() ? QStringLiteral("sem token") : QStringLiteral("com token"));
        server.reload(next, [said] {
            logLine(LogPriority::Info, said);
            notifyStatus(said);
        });
        if (moved || config.database.driver != running.database.driver
            || config.database.database != running.database.database || config.database.host != running.database.host
            || config.database.port != running.database.port || config.database.user != running.database.user
            || config.database.password != running.database.password)
            logLine(LogPriority::Warning, QStringLiteral("o endereço, a porta ou o banco mudaram em %1: valem só quando "
                                                         "o servidor for reiniciado")
                                              .arg(config.hostFile()));
    } catch (const std::exception &e) {
        const QString said = QStringLiteral("recarga recusada, o servidor segue com a configuração anterior: %1")
                                 .arg(QString::fromUtf8(e.what()));
        logLine(LogPriority::Warning, said);
        notifyStatus(said);
    }
}

} // namespace

ServerConfiguration checkConfiguration(const ServeOptions &options)
{
    ServerConfiguration checked;
    try {
        checked.config = host::HostConfig::load(options.config);
    } catch (const host::ConfigError &e) {
        throw RefusedSetting(e.what());
    }
    checked.settings = settingsOf(checked.config, options);
    checkExposure(checked.settings, checked.config);
    try {
        checkTlsFiles(checked.settings);
    } catch (const std::runtime_error &e) {
        throw RefusedSetting(e.what());
    }
    return checked;
}

int runServe(const ServeOptions &options)
{
    const ServerConfiguration checked = checkConfiguration(options);
    const host::HostConfig &config = checked.config;
    const HttpSettings &settings = checked.settings;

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
            sd_notify(0, "STOPPING=1");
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
    // The socket listens and the database answered: from here a call is
    // served, so systemd may report the start (Type=notify) as done.
    sd_notifyf(0, "READY=1\nSTATUS=Ouvindo em %s:%d%s%s", qPrintable(settings.host), port,
               server.usesTls() ? " por HTTPS" : "", settings.token.isEmpty() ? "" : ", com token");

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
