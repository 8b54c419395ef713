/*
 * Sends one request to a port on the IPv4 loopback address and splits the raw answer into status,
 * headers and body. plainGet and plainPost only compose the request text; plainExchange does the
 * socket work and the parsing. The end of an answer is known only by the server closing, so both
 * ask for Connection: close; without it a server that keeps connections open would hold the call
 * until its timeout.
 */
#pragma once
// A plain HTTP/1.1 client for the stand-in's tests: one request per
// connection, the answer read until the server closes (or timeoutMs runs
// out), nothing followed or decoded.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zb::testing {

struct PlainAnswer
{
    bool connected = false;
    bool answered = false;   // a status line came
    // Can be set together with answered, when the head arrived but the close did not.
    bool timedOut = false;   // the time ran out before the server closed
    int status = 0;
    QMap<QByteArray, QByteArray> headers;  // names lower-cased
    QByteArray body;
};

inline PlainAnswer plainExchange(quint16 port, const QByteArray &request, int timeoutMs = 10000)
{
    PlainAnswer a;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            ::close(fd);
        return a;
    }
    a.connected = true;
    ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    QByteArray data;
    // One deadline for all the reading, so a server that trickles bytes can't extend it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            a.timedOut = true;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted wait goes back to the deadline check.
        if (::poll(&p, 1, int(left)) <= 0)
            continue;
        char buffer[16384];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is the server's close, a negative value an error; what has arrived so far is still
        // parsed.
        if (n <= 0)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    if (!data.startsWith("HTTP/1.") || headEnd < 0)
        return a;
    a.answered = true;
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    // "HTTP/1.1 200 OK" gives 200; a missing or non-numeric code gives 0.
    a.status = lines[0].split(' ').value(1).toInt();
    for (const QByteArray &line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        // A repeated header keeps its last value only.
        if (colon > 0)
            a.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    a.body = data.mid(headEnd + 4);
    return a;
}

inline PlainAnswer plainGet(quint16 port, const QByteArray &target, int timeoutMs = 10000)
{
    return plainExchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", timeoutMs);
}

inline PlainAnswer plainPost(quint16 port, const QByteArray &target, const QByteArray &body)
{
    return plainExchange(port, "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                   "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                             + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

} // namespace zb::testing
