#pragma once
// Many connections to a server on loopback, as a client machine would hold
// them: each from a chosen loopback source address (127.0.0.2, 127.0.0.3,
// ...: Linux answers on all of 127/8), so that one test host can play
// several client machines. Plain sockets, no event loop: shared by the
// server's tests and its benchmark.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace crowd {

// A blocking connection from `source` (an IPv4 loopback address) to
// 127.0.0.1:port, with 10 s bounds on its sends and receives; -1 when it
// cannot be made.
inline int connectFrom(const std::string &source, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const timeval bound{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0
        && ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0)
        return fd;
    ::close(fd);
    return -1;
}

inline bool sendAll(int fd, const std::string &bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Whether the server has closed or reset the connection, without waiting.
inline bool closedByPeer(int fd)
{
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Every connection is a descriptor: take what the system allows.
inline void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Holds `count` connections that never send a byte, the i-th from
// sources[i % sources.size()]. A keeper thread opens again, every `pause`,
// each one the server has closed, so the crowd stays as large as the server
// lets it be.
class ConnectionCrowd {
public:
    ConnectionCrowd(int port, std::vector<std::string> sources, int count,
                    std::chrono::milliseconds pause = std::chrono::milliseconds(20))
        : m_port(port)
        , m_sources(std::move(sources))
    {
        raiseDescriptorLimit();
        m_sockets.assign(static_cast<size_t>(count), -1);
        refill();
        m_keeper = std::thread([this, pause] {
            while (!m_stop) {
                std::this_thread::sleep_for(pause);
                refill();
            }
        });
    }
    ~ConnectionCrowd()
    {
        m_stop = true;
        m_keeper.join();
        for (int fd : m_sockets)
            if (fd >= 0)
                ::close(fd);
    }
    ConnectionCrowd(const ConnectionCrowd &) = delete;
    ConnectionCrowd &operator=(const ConnectionCrowd &) = delete;

    // Connections the server closed (or refused) and the crowd opened again.
    long long reopened() const { return m_reopened; }

private:
    void refill()
    {
        for (size_t i = 0; i < m_sockets.size(); ++i) {
            int &fd = m_sockets[i];
            if (fd >= 0 && closedByPeer(fd)) {
                ::close(fd);
                fd = -1;
                ++m_reopened;
            }
            if (fd < 0)
                fd = connectFrom(m_sources[i % m_sources.size()], m_port);
        }
    }

    int m_port;
    std::vector<std::string> m_sources;
    std::vector<int> m_sockets;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_reopened{0};
    std::thread m_keeper;
};

} // namespace crowd
