#pragma once
// A TCP server on 127.0.0.1 (ephemeral port) that runs a handler per
// accepted connection on its own thread. stop() (and the destructor) wakes
// every waiting handler, shuts the open connections down and joins all
// threads, so a test never waits on a peer that went away.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zb::testing {

class LocalTcpServer
{
public:
    using Handler = std::function<void(int fd)>;

    explicit LocalTcpServer(Handler handler);
    ~LocalTcpServer();
    LocalTcpServer(const LocalTcpServer &) = delete;
    LocalTcpServer &operator=(const LocalTcpServer &) = delete;

    bool isListening() const { return m_listenFd >= 0; }
    quint16 port() const { return m_port; }
    void stop();
    bool stopping() const { return m_stopping.load(); }

    // Sleeps ms milliseconds; false (at once) when the server stops.
    bool pause(int ms);
    // Reads until the request head is complete (an empty line), at most
    // maxBytes, waiting at most timeoutMs in all. Answers what was read; the
    // bytes after the head (a body's start) come back in rest.
    QByteArray readHead(int fd, QByteArray &rest, int timeoutMs = 5000, int maxBytes = 65536);
    // Reads exactly count bytes (fewer when the peer closes or time runs out).
    QByteArray readExactly(int fd, qsizetype count, int timeoutMs = 5000);
    static bool sendAll(int fd, const QByteArray &bytes);
    // Connects to 127.0.0.1:port; -1 on failure.
    static int connectLocal(quint16 port);

private:
    void acceptLoop();

    Handler m_handler;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::set<int> m_openFds;
    std::vector<std::thread> m_threads;
};

// A socket bound to 127.0.0.1 on an ephemeral port, not yet listening; -1
// on failure.
int bindLocal(quint16 &port);

// A port on 127.0.0.1 that nothing listens on (connections are refused).
quint16 closedLocalPort();

} // namespace zb::testing
