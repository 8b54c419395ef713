#pragma once
// An in-process HTTP or HTTPS server for tests, on 127.0.0.1 with an
// ephemeral port, answering with scripted replies: statuses, redirections,
// Set-Cookie and other headers, stalls, trickled, large, chunked and cut-off
// bodies. Every request is recorded. Stalls and pauses end early when the
// server stops, so the destructor never waits on a scripted delay.
//
//   TestHttpServer server;
//   server.setReply("/a", ScriptedReply::text("hello"));
//   server.setReply("/old", ScriptedReply::redirect("/a"));
//   ... fetch server.url("/old") ...
//   EXPECT_EQ(server.requests().size(), 2);
//
// For HTTPS pass a certificate and key (makeCertificateSet() and writeCertificateSet() make them).

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace zb::testing {

struct ScriptedReply
{
    int status = 200;
    QByteArray contentType = "text/html";
    QList<QPair<QByteArray, QByteArray>> headers;  // extra lines, in order; repeats allowed
    QByteArray body;
    qint64 generatedSize = -1;  // >= 0: a body of that many generatedBytes() instead of body
    int stallMs = 0;            // pause before the answer
    int trickleBytes = 0;       // > 0: the body goes out in pieces of this size,
    int trickleGapMs = 0;       //      each after a pause of this length
    qint64 dropAfter = -1;      // >= 0: the connection is closed after this many body bytes
                                //       (the headers still announce the whole length)
    bool chunked = false;       // chunked transfer coding instead of Content-Length

    static ScriptedReply text(const QByteArray &body, int status = 200);
    static ScriptedReply redirect(const QByteArray &location, int status = 302);
    ScriptedReply &header(const QByteArray &name, const QByteArray &value);
};

// The deterministic bytes of generated bodies: byte i of a body.
QByteArray generatedBytes(qint64 offset, qint64 length);

struct RecordedRequest
{
    QByteArray method;
    QByteArray target;  // as in the request line: path and query
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int remotePort = 0;  // the client's port: equal ports, one kept connection
    // First value of a header, name compared without case; empty when absent.
    QByteArray header(const QByteArray &name) const;
};

using ReplyHandler = std::function<ScriptedReply(const RecordedRequest &)>;

class TestHttpServer
{
public:
    struct Options
    {
        int threads = 8;    // connections served at once (keep-alive holds one each)
        QString certFile;   // both set: HTTPS
        QString keyFile;
        bool recordRequests = true;
        quint16 port = 0;   // 0: an ephemeral port
    };

    TestHttpServer();
    explicit TestHttpServer(const Options &options);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer &) = delete;
    TestHttpServer &operator=(const TestHttpServer &) = delete;

    bool isListening() const;
    quint16 port() const;
    QString baseUrl() const;  // "http://127.0.0.1:PORT" (https with TLS)
    QString url(const QString &path) const;

    // Any method; path without query.
    void setReply(const QByteArray &path, const ScriptedReply &reply);
    void setHandler(const QByteArray &path, ReplyHandler handler);
    // Paths without their own reply (default: 404 "not found").
    void setFallback(ReplyHandler handler);

    QList<RecordedRequest> requests() const;
    int requestCount() const;
    void clearRequests();

    // Wakes every stalled reply and stops; the destructor calls it.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zb::testing
