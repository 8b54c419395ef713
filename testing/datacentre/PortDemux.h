#pragma once
// The data centre's front door: one listening port for plain HTTP and TLS.
// Each connection's first byte tells them apart (a TLS handshake record begins
// with 0x16, an HTTP request with a letter), and the connection is relayed to
// the matching internal server. So one address such as
// "http://127.0.0.1:8431/service" serves both the plain and the TLS requests
// of the client, which connects to the same host and port for either.
//
// The front also bounds what a client can hold: the connections served at
// once (one more is answered "503 Service Unavailable" and closed), the wait
// for the first byte, the time a request may take to arrive before the server
// answers (a client that trickles its request is cut off), and the time a
// connection may sit idle. Out of descriptors, it pauses accepting instead of
// spinning. stop() ends every connection at once.

#include <QtCore/QString>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace zb::testing {

struct FrontLimits
{
    int maxConnections = 32;   // served at once
    int firstByteMs = 10000;   // from the connection to its first byte
    int requestMs = 30000;     // from a request's first byte to the server's first answering byte
    int idleMs = 30000;        // nothing moving either way
};

class PortDemux
{
public:
    // A target of 0 refuses that protocol (the connection is closed).
    PortDemux(quint16 plainTarget, quint16 tlsTarget, FrontLimits limits = {});
    ~PortDemux();
    PortDemux(const PortDemux &) = delete;
    PortDemux &operator=(const PortDemux &) = delete;

    // Binds 127.0.0.1:port (0 = ephemeral) and starts accepting.
    bool start(quint16 port, QString *error);
    void stop();
    quint16 port() const { return m_port; }

    // Connections relayed now; connections turned away because too many were
    // open; accept() calls that failed (descriptors exhausted, for one).
    int activeConnections() const { return m_active.load(); }
    int refusedConnections() const { return m_refused.load(); }
    int acceptFailures() const { return m_acceptFailures.load(); }

private:
    struct Connection
    {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void acceptLoop();
    void relay(int client);
    void reap(bool all);

    quint16 m_plainTarget;
    quint16 m_tlsTarget;
    FrontLimits m_limits;
    quint16 m_port = 0;
    int m_listen = -1;
    int m_wake[2] = {-1, -1}; // readable once stop() is called
    std::thread m_acceptThread;
    std::mutex m_lock;
    std::list<std::unique_ptr<Connection>> m_connections;
    std::atomic<int> m_active{0};
    std::atomic<int> m_refused{0};
    std::atomic<int> m_acceptFailures{0};
};

} // namespace zb::testing
