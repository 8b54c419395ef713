#pragma once
// A recording HTTP proxy for tests on 127.0.0.1 (ephemeral port). It serves
// absolute-URL requests ("GET http://host:port/path HTTP/1.1") by forwarding
// them to the origin and relaying the answer, and CONNECT requests by
// opening a tunnel. It only ever connects to 127.0.0.1: the targets
// 127.0.0.1, localhost and the names given to addHostAlias (names the
// client itself cannot resolve, such as "www.site.invalid"); any other
// target gets 502. With requireCredentials, a request without those Basic
// credentials gets 407 with a Proxy-Authenticate challenge. Each forwarded
// exchange uses one connection, closed after the answer.

#include "testing/httpserver/LocalTcpServer.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QSet>

#include <mutex>

namespace zb::testing {

class TestProxy
{
public:
    struct Record
    {
        QByteArray method;
        QByteArray target;  // the absolute URL, or "host:port" of a CONNECT
        QList<QPair<QByteArray, QByteArray>> headers;
        int answeredStatus = 0;  // 0 forwarded or tunnelled; else the proxy's own answer (407, 502, 400)
        QByteArray header(const QByteArray &name) const;
    };

    TestProxy();
    ~TestProxy();

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.port(); }
    void requireCredentials(const QByteArray &user, const QByteArray &password);
    void addHostAlias(const QByteArray &host);
    QList<Record> requests() const;
    void stop() { m_server.stop(); }

private:
    void serve(int fd);
    bool allowedTarget(const QByteArray &host) const;
    void tunnel(int client, int upstream, const QByteArray &pending);

    mutable std::mutex m_mutex;
    QByteArray m_expectedAuthorization;
    QSet<QByteArray> m_aliases;
    QList<Record> m_records;
    LocalTcpServer m_server;  // last: its threads stop before the rest goes
};

} // namespace zb::testing
