#pragma once
// The data centre's front door: one listening port for plain HTTP and TLS.
// Each connection's first byte tells them apart (a TLS handshake record begins
// with 0x16, an HTTP request with a letter), and the connection is relayed to
// the matching internal server. So one address such as
// "http://127.0.0.1:8431/service" serves both the plain and the TLS requests
// of the client, which connects to the same host and port for either.
//
// One thread serves every connection with poll(), so a connection that is
// idle or trickles its request costs a descriptor and a small buffer, not a
// server thread. A connection reaches the internal server only once its
// request head has arrived whole (for TLS: the first handshake record), and
// at most `maxServed` connections are with the server at once; whole requests
// beyond that wait here, in arrival order. So clients that open connections
// and send nothing, or a byte a second, never hold a server worker that
// another client needs.
//
// The front also bounds what a client can hold: the connections held at once
// (one more is answered "503 Service Unavailable" and closed), the wait for
// the first byte, the time a request may take to arrive before the server
// answers (a client that trickles its request, head or body, is cut off
// however steadily it drips), the length of a request head, the time a
// connection may sit idle, and its whole life. A small body (up to 64 KiB)
// is read by the front before the request reaches the server; requests whose
// longer body is still coming take at most half of the server slots, and
// with TLS connections (whose requests the front cannot see) at most three
// quarters, so whole requests of new clients always find one. Out of descriptors,
// it pauses accepting instead of spinning. stop() ends every connection at once.

#include <QtCore/QString>

#include <atomic>
#include <thread>

namespace zb::testing {

struct FrontLimits
{
    int maxConnections = 1024; // held at once, whatever their state (lowered to what descriptors allow)
    int maxServed = 48;        // relayed to the internal server at once
    int firstByteMs = 5000;    // from the connection to its first byte
    int requestMs = 10000;     // from a request's first byte to the server's first answering byte: the
                               // whole request (head and body) must arrive in that time
    int connectionMs = 60000;  // a connection's whole life
    int idleMs = 30000;        // nothing moving either way
    int maxHeadBytes = 65536;  // a longer request head is answered 431 and closed
    int bodyInFrontBytes = 65536; // a body up to this long is read whole before the hand-over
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

    // Connections held now; connections turned away because too many were
    // open; accept() calls that failed (descriptors exhausted, for one);
    // connections with the internal server now.
    int activeConnections() const { return m_active.load(); }
    int refusedConnections() const { return m_refused.load(); }
    int acceptFailures() const { return m_acceptFailures.load(); }
    int servedConnections() const { return m_served.load(); }

    struct Connection;

private:
    void loop();

    quint16 m_plainTarget;
    quint16 m_tlsTarget;
    FrontLimits m_limits;
    quint16 m_port = 0;
    int m_listen = -1;
    int m_wake[2] = {-1, -1}; // readable once stop() is called
    std::thread m_thread;
    std::atomic<int> m_active{0};
    std::atomic<int> m_refused{0};
    std::atomic<int> m_acceptFailures{0};
    std::atomic<int> m_served{0};
};

} // namespace zb::testing
