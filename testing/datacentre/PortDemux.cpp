#include "testing/datacentre/PortDemux.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zb::testing {

namespace {

constexpr int kFirstByteWaitMs = 10000;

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

} // namespace

PortDemux::PortDemux(quint16 plainTarget, quint16 tlsTarget)
    : m_plainTarget(plainTarget), m_tlsTarget(tlsTarget)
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
    if (::listen(m_listen, 64) != 0)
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
        if (client < 0)
            continue;
        reap(false);
        auto conn = std::make_unique<Connection>();
        Connection *raw = conn.get();
        std::lock_guard guard(m_lock);
        conn->thread = std::thread([this, client, raw] {
            relay(client);
            raw->done = true;
        });
        m_connections.push_back(std::move(conn));
    }
}

void PortDemux::relay(int client)
{
    // Wait for the first byte, so the protocol is known before the target is chosen.
    pollfd first[2] = {{client, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    unsigned char byte = 0;
    if (::poll(first, 2, kFirstByteWaitMs) <= 0 || first[1].revents
        || ::recv(client, &byte, 1, MSG_PEEK) != 1) {
        ::close(client);
        return;
    }
    int server = connectLocal(byte == 0x16 ? m_tlsTarget : m_plainTarget);
    if (server < 0) {
        ::close(client);
        return;
    }
    // Copy both ways; an end of data on one side is passed on as a half close,
    // and the relay ends when both directions have ended or either failed.
    bool open[2] = {true, true}; // client->server, server->client
    char buf[16384];
    while (open[0] || open[1]) {
        // A direction that has ended is left out (fd -1), so that its hang-up
        // does not wake the loop again and again.
        pollfd fds[3] = {{open[0] ? client : -1, POLLIN, 0},
                         {open[1] ? server : -1, POLLIN, 0},
                         {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[2].revents)
            break;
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
