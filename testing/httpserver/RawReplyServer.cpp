/*
 * Plays a script to each connection on its handler thread, with m_mutex guarding the script and
 * the recorded heads that the test's thread also uses.
 */
#include "testing/httpserver/RawReplyServer.h"

namespace zb::testing {

RawReplyServer::RawReplyServer() : m_server([this](int fd) { serve(fd); }) {}

// Joins the handler threads while the members that serve() uses still exist.
RawReplyServer::~RawReplyServer() { m_server.stop(); }

void RawReplyServer::setScript(const QList<Step> &steps)
{
    std::lock_guard lock(m_mutex);
    m_steps = steps;
}

QString RawReplyServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QList<QByteArray> RawReplyServer::requestHeads() const
{
    std::lock_guard lock(m_mutex);
    return m_heads;
}

void RawReplyServer::serve(int fd)
{
    QByteArray rest;
    const QByteArray head = m_server.readHead(fd, rest);
    QList<Step> steps;
    {
        std::lock_guard lock(m_mutex);
        m_heads.append(head);
        // Played from a copy, so the lock isn't held during pauses and a new script affects only
        // later connections.
        steps = m_steps;
    }
    for (const Step &step : steps) {
        if (!m_server.pause(step.delayMs))
            return;
        if (!step.bytes.isEmpty() && !LocalTcpServer::sendAll(fd, step.bytes))
            return;
    }
}

} // namespace zb::testing
