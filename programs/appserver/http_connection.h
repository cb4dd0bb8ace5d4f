#pragma once
// Inside the HTTP server: what the listener and its connections share, and
// the start of one connection. Everything here runs on the server's one
// I/O thread, except the calls, which go to the worker pool.
#include "rpc_http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <optional>
#include <unordered_set>

namespace ped::appserver {

class Connection {
public:
    virtual ~Connection() = default;
    // The server is stopping: close now unless a call is under way, whose
    // answer then goes out with "Connection: close".
    virtual void stopNow() = 0;
};

// Declared in the order that lets the I/O context and the pool, destroyed
// first, drop their pending connections while the set and the TLS context
// those use are still there.
struct ServerShared {
    ServerShared(RpcService &rpcService, const HttpSettings &httpSettings)
        : settings(httpSettings)
        , service(rpcService)
        , pool(static_cast<std::size_t>(httpSettings.threads))
    {
    }

    HttpSettings settings;
    RpcService &service;
    std::optional<boost::asio::ssl::context> tls;
    std::unordered_set<Connection *> open; // I/O thread only
    bool stopping = false;                 // I/O thread only
    std::atomic<int> callsUnderWay{0};
    boost::asio::io_context io{1};
    boost::asio::thread_pool pool;
};

// Serves one accepted socket until it closes, over TLS when shared.tls is set.
void startConnection(ServerShared &shared, boost::asio::ip::tcp::socket socket);

} // namespace ped::appserver
