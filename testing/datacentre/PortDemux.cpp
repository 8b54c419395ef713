#include "testing/datacentre/PortDemux.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>

namespace zb::testing {

namespace {

// How long accepting pauses when accept() fails for want of descriptors or
// memory: the waiting connection would wake the loop again at once.
constexpr int kAcceptPauseMs = 100;

using Clock = std::chrono::steady_clock;

void setSendTimeout(int fd, int ms)
{
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int connectLocal(quint16 port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Turns a connection away: the answer a plain client reads as "server busy",
// then the end of the connection.
void refuse(int client)
{
    static const char busy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] auto n = ::send(client, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(client, SHUT_WR);
    ::close(client);
}

} // namespace

PortDemux::PortDemux(quint16 plainTarget, quint16 tlsTarget, FrontLimits limits)
    : m_plainTarget(plainTarget), m_tlsTarget(tlsTarget), m_limits(limits)
{
}

PortDemux::~PortDemux()
{
    stop();
}

bool PortDemux::start(quint16 port, QString *error)
{
    auto failed = [&](const char *what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        if (m_listen >= 0)
            ::close(m_listen);
        m_listen = -1;
        return false;
    };
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return failed("socket");
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return failed("bind");
    if (::listen(m_listen, SOMAXCONN) != 0)
        return failed("listen");
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        return failed("pipe");
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void PortDemux::stop()
{
    if (m_wake[1] >= 0) {
        const char c = 'x';
        [[maybe_unused]] auto n = ::write(m_wake[1], &c, 1);
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    reap(true);
    for (int &fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (m_listen >= 0)
        ::close(m_listen);
    m_listen = -1;
}

void PortDemux::reap(bool all)
{
    std::lock_guard guard(m_lock);
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (all || (*it)->done) {
            (*it)->thread.join();
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

void PortDemux::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED)
                continue;
            ++m_acceptFailures;
            pollfd wake{m_wake[0], POLLIN, 0};
            if (::poll(&wake, 1, kAcceptPauseMs) > 0)
                return;
            continue;
        }
        reap(false);
        if (m_active.load() >= m_limits.maxConnections) {
            ++m_refused;
            refuse(client);
            continue;
        }
        auto conn = std::make_unique<Connection>();
        Connection *raw = conn.get();
        std::lock_guard guard(m_lock);
        ++m_active;
        try {
            conn->thread = std::thread([this, client, raw] {
                relay(client);
                --m_active;
                raw->done = true;
            });
        } catch (const std::system_error &) { // no thread to be had
            --m_active;
            ++m_refused;
            refuse(client);
            continue;
        }
        m_connections.push_back(std::move(conn));
    }
}

void PortDemux::relay(int client)
{
    // Wait for the first byte, so the protocol is known before the target is chosen.
    pollfd first[2] = {{client, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    unsigned char byte = 0;
    if (::poll(first, 2, m_limits.firstByteMs) <= 0 || first[1].revents
        || ::recv(client, &byte, 1, MSG_PEEK) != 1) {
        ::close(client);
        return;
    }
    const quint16 target = byte == 0x16 ? m_tlsTarget : m_plainTarget;
    int server = target ? connectLocal(target) : -1;
    if (server < 0) {
        ::close(client);
        return;
    }
    // A peer that stops reading must not hold the relay in send() for ever.
    setSendTimeout(client, m_limits.idleMs);
    setSendTimeout(server, m_limits.idleMs);
    // Copy both ways; an end of data on one side is passed on as a half close,
    // and the relay ends when both directions have ended or either failed, when
    // nothing moved for the idle time, or when a request has been arriving for
    // longer than the request time without the server answering a byte (the
    // server answers only once a request is whole, so a trickling client is
    // cut off here rather than holding a server thread).
    bool open[2] = {true, true}; // client->server, server->client
    Clock::time_point lastMove = Clock::now();
    std::optional<Clock::time_point> requestSince;
    char buf[16384];
    while (open[0] || open[1]) {
        Clock::time_point deadline = lastMove + std::chrono::milliseconds(m_limits.idleMs);
        if (requestSince)
            deadline = std::min(deadline, *requestSince + std::chrono::milliseconds(m_limits.requestMs));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A direction that has ended is left out (fd -1), so that its hang-up
        // does not wake the loop again and again.
        pollfd fds[3] = {{open[0] ? client : -1, POLLIN, 0},
                         {open[1] ? server : -1, POLLIN, 0},
                         {m_wake[0], POLLIN, 0}};
        const int ready = ::poll(fds, 3, int(std::max<qint64>(0, left)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready == 0 || fds[2].revents)
            break; // a limit ran out, or stopping
        bool failed = false;
        for (int dir = 0; dir < 2 && !failed; ++dir) {
            const int from = dir == 0 ? client : server;
            const int to = dir == 0 ? server : client;
            if (!open[dir] || !(fds[dir].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(from, buf, sizeof buf, 0);
            if (n < 0) {
                failed = errno != EINTR && errno != EAGAIN;
                continue;
            }
            if (n == 0) {
                open[dir] = false;
                ::shutdown(to, SHUT_WR);
                continue;
            }
            lastMove = Clock::now();
            if (dir == 1)
                requestSince.reset();
            else if (!requestSince)
                requestSince = lastMove;
            for (ssize_t sent = 0; sent < n;) {
                const ssize_t w = ::send(to, buf + sent, size_t(n - sent), MSG_NOSIGNAL);
                if (w <= 0) {
                    if (w < 0 && errno == EINTR)
                        continue;
                    failed = true;
                    break;
                }
                sent += w;
            }
        }
        if (failed)
            break;
    }
    ::close(server);
    ::close(client);
}

} // namespace zb::testing
