#include "history_store.h"
#include "rpc_http_server.h"
#include "rpc_service.h"
#include "server_commands.h"
#include "stop_signal.h"

#include "host/host_config.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace ped::appserver {

int runServe(const QStringList &args)
{
    const QString folder = optionValue(args, QStringLiteral("--config"));
    if (folder.isEmpty())
        throw std::invalid_argument("falta --config PASTA");
    const host::HostConfig config = host::HostConfig::load(folder);

    HttpSettings settings;
    settings.host = optionValue(args, QStringLiteral("--host"), config.serverHost);
    settings.port = intOption(args, QStringLiteral("--port"), config.serverPort, 0, 65535);
    settings.threads = intOption(args, QStringLiteral("--threads"), settings.threads, 1, 256);
    const bool verbose = args.contains(QLatin1String("--verbose"));

    installStopSignals();
    HistoryStore store(config);
    RpcService service(store);
    if (verbose)
        service.onCall = [](const QString &method) {
            std::fprintf(stderr, "ped06300-server: chamada %s\n", qPrintable(method));
        };
    RpcHttpServer server(service, settings);
    const int port = server.bind();

    std::atomic<bool> ended{false};
    std::thread listener([&] {
        server.run();
        ended = true;
        wakeStopWaiter();
    });
    // stop() before the server listens would be lost: wait until it does
    // (or gave up), then wait for a signal.
    while (!server.isRunning() && !ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (ended && !server.isRunning()) {
        listener.join();
        throw std::runtime_error(QStringLiteral("O servidor não conseguiu escutar em %1:%2.").arg(settings.host).arg(port).toStdString());
    }

    std::printf("ped06300-server: ouvindo em %s:%d (POST /rpc, banco %s %s)\n", qPrintable(settings.host), port,
                qPrintable(config.database.driver), qPrintable(config.database.database));
    std::fflush(stdout);

    waitForStopSignal();
    const bool byItself = ended;
    // Stops accepting; the worker threads finish and answer the calls they
    // are serving before run() returns.
    server.stop();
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
