#pragma once
// The HTTP side of the application server: POST /rpc carries one JSON-RPC
// call. Everything else (another method, another path, a body over the
// limit, malformed HTTP, a missing token) gets a JSON-RPC error answer with
// the matching HTTP status, and the server goes on serving.
//
// Connections are served by one event-driven thread (Boost.Beast), so an
// open connection costs a socket, not a thread: idle and slow clients
// cannot starve the others. The calls themselves (the database write)
// run on a small pool of worker threads.
#include "rpc_service.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace ped::appserver {

struct HttpSettings {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8211;                 // 0 picks a free port
    int threads = 8;                 // calls that run at once, each with its own database connection
    std::size_t maxBody = 64 * 1024; // a history call is well under 2 KiB; chunked or not
    QByteArray token;                // when set, every request carries "Authorization: Bearer <token>"
    QString tlsCert;                 // both set: HTTPS with these PEM files
    QString tlsKey;
    // Named in the refusals, with what to change there: the host.ini the
    // settings came from, and whether --host or --port gave the address.
    QString configFile;
    bool addressGiven = false;
    // A new connection's TLS handshake and first request headers must
    // arrive within headerDeadline of its opening; on a kept-alive
    // connection the headers of a later request within headerDeadline of
    // its first byte. Headers and body together within requestDeadline of
    // the same moment. A slower client is dropped without an answer, so a
    // connection that says nothing useful holds its place only briefly.
    std::chrono::milliseconds headerDeadline{2000};
    std::chrono::milliseconds requestDeadline{5000};
    // How long a kept-alive connection may wait for its next request.
    std::chrono::milliseconds idleTimeout{5000};
    // Past these, new connections are reset at once: one client address
    // (an IPv6 client's whole /64) cannot take the places of the others.
    std::size_t maxConnections = 1000;
    std::size_t maxConnectionsPerAddress = 32;
};

// Reads the TLS files when set, as the server would: throws
// std::runtime_error with a Portuguese message, naming the file and the key
// of host.ini to change, when they cannot be used.
void checkTlsFiles(const HttpSettings &settings);

class RpcHttpServer {
public:
    // Reads the TLS files when set. Throws std::runtime_error with a
    // Portuguese message when they cannot be used.
    RpcHttpServer(RpcService &service, const HttpSettings &settings);
    ~RpcHttpServer();
    RpcHttpServer(const RpcHttpServer &) = delete;
    RpcHttpServer &operator=(const RpcHttpServer &) = delete;

    // Binds and listens; returns the port. Throws std::runtime_error with a
    // Portuguese message when it cannot.
    int bind();
    // Serves until stop(); returns once every connection has closed and the
    // calls under way have been answered.
    void run();
    // Stops accepting, closes connections that have no call under way and
    // answers the others with "Connection: close". Safe from any thread (not
    // from a signal handler), also before run().
    void stop();
    // Takes the token and the TLS files of `next` for every request that
    // starts from now on; requests under way finish as they began, and a
    // connection keeps the TLS session it opened with. Reads the TLS files
    // on the calling thread: throws std::runtime_error with a Portuguese
    // message when they cannot be used, and the server goes on as it was.
    // `applied` runs on the server's thread once the new ones are in use.
    // Address, port, threads and limits stay as they were. Safe from any
    // thread (not from a signal handler).
    void reload(const HttpSettings &next, std::function<void()> applied = {});
    // Calls whose database write has not come back yet.
    int callsUnderWay() const;
    bool usesTls() const; // before run()

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace ped::appserver
