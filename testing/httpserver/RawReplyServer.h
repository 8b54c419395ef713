#pragma once
// A TCP server on 127.0.0.1 that answers every connection with scripted
// bytes: what a well-behaved HTTP server never sends (own reason phrases,
// broken status lines, a connection closed before or inside the answer,
// pauses anywhere). Each connection: the request head is read (until an
// empty line) and recorded, the steps are played in order, the connection
// is closed.

#include "testing/httpserver/LocalTcpServer.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <mutex>

namespace zb::testing {

class RawReplyServer
{
public:
    struct Step
    {
        QByteArray bytes;
        int delayMs = 0;  // pause before the bytes
    };

    RawReplyServer();
    ~RawReplyServer();

    void setScript(const QList<Step> &steps);
    // One step: the whole answer at once.
    void setAnswer(const QByteArray &bytes) { setScript({Step{bytes, 0}}); }

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.port(); }
    QString baseUrl() const;
    QList<QByteArray> requestHeads() const;
    void stop() { m_server.stop(); }

private:
    void serve(int fd);

    mutable std::mutex m_mutex;
    QList<Step> m_steps;
    QList<QByteArray> m_heads;
    LocalTcpServer m_server;  // last: its threads stop before the rest goes
};

} // namespace zb::testing
