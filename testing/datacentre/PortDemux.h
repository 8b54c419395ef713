#pragma once
// One listening port for plain HTTP and TLS: each connection's first byte
// tells them apart (a TLS handshake record begins with 0x16, an HTTP request
// with a letter), and the connection is relayed to the matching internal
// server. So one address such as "http://127.0.0.1:8431/service" serves both
// the plain and the TLS requests of the client, which connects to the same
// host and port for either.

#include <QtCore/QString>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace zb::testing {

class PortDemux
{
public:
    PortDemux(quint16 plainTarget, quint16 tlsTarget);
    ~PortDemux();
    PortDemux(const PortDemux &) = delete;
    PortDemux &operator=(const PortDemux &) = delete;

    // Binds 127.0.0.1:port (0 = ephemeral) and starts accepting.
    bool start(quint16 port, QString *error);
    void stop();
    quint16 port() const { return m_port; }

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
    quint16 m_port = 0;
    int m_listen = -1;
    int m_wake[2] = {-1, -1}; // readable once stop() is called
    std::thread m_acceptThread;
    std::mutex m_lock;
    std::list<std::unique_ptr<Connection>> m_connections;
};

} // namespace zb::testing
