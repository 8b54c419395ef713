/*
 * Serves loopback connections with one accept thread and a thread for each connection, which runs
 * the handler and then closes the descriptor. The open descriptors and the handler threads are
 * shared under m_mutex, while the atomic m_stopping flag ends the accept and read loops. Those
 * loops poll for at most 50 ms at a time, so a silent peer can't hold them past a stop. stop()
 * sets the flag, shuts the connections down, then joins the accept thread before the handlers.
 */
#include "testing/httpserver/LocalTcpServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zb::testing {

namespace {

// Steady clock, so that a change of the system time can't stretch or cut a read's deadline.
qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int bindLocal(quint16 &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname() below reads back which one it took.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

LocalTcpServer::LocalTcpServer(Handler handler) : m_handler(std::move(handler))
{
    m_listenFd = bindLocal(m_port);
    if (m_listenFd < 0)
        return;
    if (::listen(m_listenFd, 128) != 0) {
        ::close(m_listenFd);
        // Back to -1, so isListening() answers false and stop() doesn't close the descriptor
        // again.
        m_listenFd = -1;
        return;
    }
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

LocalTcpServer::~LocalTcpServer() { stop(); }

void LocalTcpServer::acceptLoop()
{
    while (!m_stopping.load()) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(m_mutex);
        // Asked again under the lock: stop() may have walked m_openFds since the accept, and a
        // connection added now would miss its shutdown.
        if (m_stopping.load()) {
            ::close(fd);
            break;
        }
        m_openFds.insert(fd);
        m_threads.emplace_back([this, fd] {
            m_handler(fd);
            std::lock_guard lock(m_mutex);
            // Erased and closed under one lock, so stop() never shuts down a descriptor number
            // that the kernel has already given to another socket.
            m_openFds.erase(fd);
            ::close(fd);
        });
    }
}

void LocalTcpServer::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping.exchange(true) && m_listenFd < 0)
            return;
        for (int fd : m_openFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    // The flag was set under m_mutex, so a pause() can't miss this call between testing the flag
    // and going to sleep.
    m_wake.notify_all();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    // Joined without the lock, since each handler thread takes m_mutex to finish. The accept
    // thread has ended by now, so no thread is added after the swap.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_threads);
    }
    for (std::thread &t : threads)
        t.join();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
}

bool LocalTcpServer::pause(int ms)
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping.load(); });
}

QByteArray LocalTcpServer::readHead(int fd, QByteArray &rest, int timeoutMs, int maxBytes)
{
    QByteArray data;
    rest.clear();
    const qint64 end = nowMs() + timeoutMs;
    while (data.size() < maxBytes && !m_stopping.load()) {
        const qsizetype at = data.indexOf("\r\n\r\n");
        if (at >= 0) {
            // For "GET / HTTP/1.1\r\n\r\nab" at is 14: data keeps 18 bytes, the empty line
            // included, and rest gets "ab".
            rest = data.mid(at + 4);
            data.truncate(at + 4);
            return data;
        }
        const qint64 left = end - nowMs();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<qint64>(left, 50))) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        data.append(buffer, n);
    }
    return data;
}

QByteArray LocalTcpServer::readExactly(int fd, qsizetype count, int timeoutMs)
{
    QByteArray data;
    const qint64 end = nowMs() + timeoutMs;
    while (data.size() < count && !m_stopping.load()) {
        const qint64 left = end - nowMs();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<qint64>(left, 50))) <= 0)
            continue;
        char buffer[4096];
        // Never asks for more than is still due, so later bytes stay in the socket: a count of
        // 5000 asks for 4096 at most, then 904 if those all came.
        const ssize_t n = ::recv(fd, buffer, std::min<size_t>(sizeof buffer, count - data.size()), 0);
        if (n <= 0)
            break;
        data.append(buffer, n);
    }
    return data;
}

bool LocalTcpServer::sendAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // send() may take only a part, hence the loop. MSG_NOSIGNAL turns a closed peer into an
        // error here instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

int LocalTcpServer::connectLocal(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

quint16 closedLocalPort()
{
    quint16 port = 0;
    const int fd = bindLocal(port);
    if (fd >= 0)
        ::close(fd);  // bound, never listening: nothing accepts on it now
    // Still 0 when no socket could be bound.
    return port;
}

} // namespace zb::testing
