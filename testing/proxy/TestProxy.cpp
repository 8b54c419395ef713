/*
 * Handles one client connection per call of serve(), which the LocalTcpServer member runs with the
 * connection's descriptor. serve() reads the request head, checks the credentials, then the
 * target, and either opens a tunnel for CONNECT or rewrites an absolute-URL request and relays the
 * origin's answer. Upstream connections are made by port alone through connectLocal(); the host
 * name just decides whether the target is allowed. Settings and records are shared with the test's
 * thread under m_mutex, and a record is stored before the bytes it describes are sent, so a client
 * that has its answer also finds the record.
 */
#include "testing/proxy/TestProxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zb::testing {

namespace {

const QByteArray kBadGateway = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const QByteArray kBadRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const QByteArray kAuthRequired = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                                 "Proxy-Authenticate: Basic realm=\"zembra tests\"\r\n"
                                 "Content-Length: 0\r\nConnection: close\r\n\r\n";

bool splitHostPort(const QByteArray &text, QByteArray &host, quint16 &port, quint16 defaultPort)
{
    // "localhost:8080" gives port 8080 and "localhost" the default port. "localhost:", ":80" and
    // the ports 0 and 65536 are refused; host and port may have been written even then, so use
    // them only after true.
    const qsizetype colon = text.lastIndexOf(':');
    host = colon < 0 ? text : text.left(colon);
    if (colon < 0) {
        port = defaultPort;
        return !host.isEmpty();
    }
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    port = static_cast<quint16>(p);
    return ok && p > 0 && p < 65536 && !host.isEmpty();
}

} // namespace

QByteArray TestProxy::Record::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

TestProxy::TestProxy() : m_server([this](int fd) { serve(fd); }) {}

TestProxy::~TestProxy() { m_server.stop(); }

void TestProxy::requireCredentials(const QByteArray &user, const QByteArray &password)
{
    std::lock_guard lock(m_mutex);
    // The whole header value is kept and later compared byte for byte, so "basic" in lower case
    // does not match. Empty credentials switch the check on too, as the stored text is not empty.
    m_expectedAuthorization = "Basic " + QByteArray(user + QByteArray(":") + password).toBase64();
}

void TestProxy::addHostAlias(const QByteArray &host)
{
    std::lock_guard lock(m_mutex);
    m_aliases.insert(host.toLower());
}

QList<TestProxy::Record> TestProxy::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_records;
}

bool TestProxy::allowedTarget(const QByteArray &host) const
{
    // Aliases are stored in lower case, so the name is lowered before the lookup.
    const QByteArray h = host.toLower();
    std::lock_guard lock(m_mutex);
    return h == "127.0.0.1" || h == "localhost" || m_aliases.contains(h);
}

void TestProxy::serve(int fd)
{
    QByteArray rest;
    const QByteArray head = m_server.readHead(fd, rest);
    // An incomplete head gets neither an answer nor a record.
    if (!head.endsWith("\r\n\r\n"))
        return;
    QList<QByteArray> lines = head.left(head.size() - 4).split('\n');
    for (QByteArray &l : lines)
        l = l.trimmed();
    // value() yields an empty string for a missing part, so a request line such as "GET" alone
    // ends in the 400 below instead of an index out of range.
    const QList<QByteArray> requestLine = lines.value(0).split(' ');
    Record rec;
    rec.method = requestLine.value(0);
    rec.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            rec.headers.append({lines.at(i).left(colon).trimmed(), lines.at(i).mid(colon + 1).trimmed()});
    }
    // Takes m_mutex itself, so callers must not hold it; that is why the expected credentials are
    // copied out in a block of their own below.
    auto answer = [&](int status, const QByteArray &bytes) {
        rec.answeredStatus = status;
        {
            std::lock_guard lock(m_mutex);
            m_records.append(rec);
        }
        LocalTcpServer::sendAll(fd, bytes);
    };

    QByteArray expected;
    {
        std::lock_guard lock(m_mutex);
        expected = m_expectedAuthorization;
    }
    if (!expected.isEmpty() && rec.header("Proxy-Authorization") != expected)
        return answer(407, kAuthRequired);

    QByteArray host;
    quint16 port = 0;
    if (rec.method == "CONNECT") {
        if (!splitHostPort(rec.target, host, port, 443))
            return answer(400, kBadRequest);
        if (!allowedTarget(host))
            return answer(502, kBadGateway);
        const int upstream = LocalTcpServer::connectLocal(port);
        if (upstream < 0)
            return answer(502, kBadGateway);
        // Sent once the upstream connection stands, so a refused port can still be answered with
        // 502. Status 0 marks the record as tunnelled.
        answer(0, "HTTP/1.1 200 Connection established\r\n\r\n");
        // rest holds what the client sent directly behind its CONNECT head; it must reach the
        // upstream before anything read later.
        tunnel(fd, upstream, rest);
        ::close(upstream);
        return;
    }

    if (!rec.target.startsWith("http://"))
        return answer(400, kBadRequest);
    const QByteArray afterScheme = rec.target.mid(7);
    qsizetype slash = afterScheme.indexOf('/');
    const qsizetype query = afterScheme.indexOf('?');
    if (query >= 0 && (slash < 0 || query < slash))
        slash = query;
    const QByteArray authority = slash < 0 ? afterScheme : afterScheme.left(slash);
    QByteArray path = slash < 0 ? QByteArray("/") : afterScheme.mid(slash);
    if (path.startsWith('?'))
        path.prepend('/');
    // Drops user information before an "@"; without one lastIndexOf gives -1 and the text is taken
    // from 0.
    if (!splitHostPort(authority.mid(authority.lastIndexOf('@') + 1), host, port, 80))
        return answer(400, kBadRequest);
    if (!allowedTarget(host))
        return answer(502, kBadGateway);

    const qsizetype length = rec.header("Content-Length").toLongLong();
    QByteArray body = rest;
    // Part of the body may have arrived with the head: with a length of 100 and 30 bytes in rest,
    // 70 more are read. A missing Content-Length counts as 0.
    if (body.size() < length)
        body += m_server.readExactly(fd, length - body.size());

    QByteArray forward = rec.method + ' ' + path + ' ' + requestLine.value(2, "HTTP/1.1") + "\r\n";
    for (const auto &h : rec.headers) {
        const QByteArray name = h.first.toLower();
        // These headers concern the connection to the proxy and are not passed on. The
        // "Connection: close" added below asks the origin to close after its answer, which is how
        // the relay loop finds the end.
        if (name == "proxy-authorization" || name == "proxy-connection" || name == "connection" || name == "keep-alive")
            continue;
        forward += h.first + ": " + h.second + "\r\n";
    }
    forward += "Connection: close\r\n\r\n" + body;

    const int upstream = LocalTcpServer::connectLocal(port);
    if (upstream < 0)
        return answer(502, kBadGateway);
    {
        std::lock_guard lock(m_mutex);
        m_records.append(rec);
    }
    if (LocalTcpServer::sendAll(upstream, forward)) {
        char buffer[16384];
        while (!m_server.stopping()) {
            pollfd p{upstream, POLLIN, 0};
            // The short timeout lets the loop look at stopping() about every 50 ms while the
            // origin is silent.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(upstream, buffer, sizeof buffer, 0);
            if (n <= 0 || !LocalTcpServer::sendAll(fd, QByteArray::fromRawData(buffer, n)))
                break;
        }
    }
    ::close(upstream);
}

void TestProxy::tunnel(int client, int upstream, const QByteArray &pending)
{
    // Leaves both descriptors open; serve() closes the upstream one. The first end of data or
    // error on either side ends both directions.
    if (!pending.isEmpty() && !LocalTcpServer::sendAll(upstream, pending))
        return;
    char buffer[16384];
    while (!m_server.stopping()) {
        pollfd p[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up or error is read as well, so that recv() reports it and the loop ends
            // instead of spinning on the same event.
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0 || !LocalTcpServer::sendAll(p[1 - i].fd, QByteArray::fromRawData(buffer, n)))
                return;
        }
    }
}

} // namespace zb::testing
