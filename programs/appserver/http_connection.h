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
#include <memory>
#include <string>
#include <unordered_map>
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

    HttpSettings settings; // token and TLS files replaced by a reload, on the I/O thread
    RpcService &service;
    // Null for plain HTTP. A connection holds the context it started with,
    // so a reload can replace this one while TLS connections are open.
    std::shared_ptr<boost::asio::ssl::context> tls;
    std::unordered_set<Connection *> open; // I/O thread only
    // Open connections of each client (clientKey), I/O thread only.
    std::unordered_map<std::string, std::size_t> perClient;
    bool stopping = false;                 // I/O thread only
    std::atomic<int> callsUnderWay{0};
    boost::asio::io_context io{1};
    boost::asio::thread_pool pool;
};

// Serves one accepted socket until it closes, over TLS when shared.tls is
// set; it counts in shared.open and shared.perClient[client] (clientKey)
// meanwhile.
void startConnection(ServerShared &shared, boost::asio::ip::tcp::socket socket, const std::string &client);

} // namespace ped::appserver
