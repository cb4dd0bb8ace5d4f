#pragma once
// The HTTP side of the application server: POST /rpc carries one JSON-RPC
// call. Everything else (another method, another path, a body over the
// limit) gets a JSON-RPC error answer with the matching HTTP status, and
// the server goes on serving.
#include "rpc_service.h"

#include <QString>

#include <cstddef>
#include <memory>

namespace httplib {
class Server;
}

namespace ped::appserver {

struct HttpSettings {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8211;          // 0 picks a free port
    int threads = 16;         // workers; each open keep-alive connection holds one
    std::size_t maxBody = 64 * 1024; // a history call is well under 2 KiB
};

class RpcHttpServer {
public:
    RpcHttpServer(RpcService &service, const HttpSettings &settings);
    ~RpcHttpServer();

    // Binds the listening socket and returns the port. Throws
    // std::runtime_error with a Portuguese message when it cannot.
    int bind();
    // Serves until stop(); returns after the calls under way have answered.
    void run();
    // Stops accepting; safe from any thread (not from a signal handler).
    // Does nothing before run() has started listening: see isRunning().
    void stop();
    bool isRunning() const;

private:
    RpcService &service_;
    HttpSettings settings_;
    std::unique_ptr<httplib::Server> http_;
};

} // namespace ped::appserver
