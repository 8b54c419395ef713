/*
 * Turns scripted replies into answers of a cpp-httplib server. The constructor sets up the server,
 * sends the requests of its registered methods to Impl::serve(), binds the port and starts the
 * listener thread. serve() runs on pool threads: it copies the request, records it, looks up a
 * handler by path and turns the handler's ScriptedReply into a fixed body or a content provider
 * that produces the body piece by piece. The test's thread and the pool threads share the
 * handlers, the fallback and the recorded requests under one mutex. stop() raises a flag that
 * pauses look at, stops the server and joins the listener.
 */
#include "testing/httpserver/TestHttpServer.h"

#include "testing/httpserver/HttplibListen.h"

#include <httplib.h>

#include <QtCore/QHash>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zb::testing {

ScriptedReply ScriptedReply::text(const QByteArray &body, int status)
{
    ScriptedReply r;
    r.status = status;
    r.body = body;
    return r;
}

ScriptedReply ScriptedReply::redirect(const QByteArray &location, int status)
{
    ScriptedReply r;
    r.status = status;
    r.headers.append({"Location", location});
    return r;
}

// Returns the reply itself so that calls chain, as in text(...).header(...). On a temporary the
// reference ends with the full expression, so copy the reply there, as setReply() does.
ScriptedReply &ScriptedReply::header(const QByteArray &name, const QByteArray &value)
{
    headers.append({name, value});
    return *this;
}

QByteArray generatedBytes(qint64 offset, qint64 length)
{
    // 64 characters, so the index runs from 0 to 63 and the closing null is not used. Each byte
    // depends on its absolute position alone: generatedBytes(62, 4) gives "-", a newline, "0" and
    // "1", the same as bytes 62 to 65 of a longer block. The offset must not be negative, as the
    // remainder would be too.
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-\n";
    QByteArray out(length, Qt::Uninitialized);
    for (qint64 i = 0; i < length; ++i)
        out[i] = alphabet[(offset + i) % 64];
    return out;
}

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

struct TestHttpServer::Impl
{
    Options options;
    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    int port = 0;
    bool tls = false;

    // Guards handlers, fallback and requests, and is the mutex that pause() waits with. It is not
    // recursive, so no handler may be called while it is held.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> stopping{false};
    QHash<QByteArray, ReplyHandler> handlers;
    ReplyHandler fallback;
    QList<RecordedRequest> requests;

    // True when the time ran out, false when the server is stopping; wait_for returns the
    // predicate's value, hence the negation. Zero or less does not wait but still reports a stop.
    bool pause(int ms)
    {
        if (ms <= 0)
            return !stopping.load();
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
    }

    void serve(const httplib::Request &req, httplib::Response &res)
    {
        RecordedRequest rec;
        rec.method = QByteArray::fromStdString(req.method);
        rec.target = QByteArray::fromStdString(req.target);
        rec.path = QByteArray::fromStdString(req.path);
        rec.body = QByteArray::fromStdString(req.body);
        rec.remotePort = req.remote_port;
        for (const auto &h : req.headers)
            rec.headers.append({QByteArray::fromStdString(h.first), QByteArray::fromStdString(h.second)});

        ReplyHandler handler;
        {
            std::lock_guard lock(mutex);
            if (options.recordRequests)
                requests.append(rec);
            // The handler is copied under the lock and called after it is released, so it may
            // itself call setReply() or requests(), and a slow one does not hold up other
            // requests. An empty handler stored for a path gives the 404 below, not the fallback.
            handler = handlers.value(rec.path, fallback);
        }
        const ScriptedReply reply = handler ? handler(rec) : ScriptedReply::text("not found", 404);
        if (!pause(reply.stallMs)) {
            res.status = 503;
            return;
        }
        res.status = reply.status;
        for (const auto &h : reply.headers)
            res.headers.emplace(h.first.toStdString(), h.second.toStdString());

        // A trickleGapMs alone does not make a reply streamed; without one of these settings the
        // body goes out whole and the gap has no effect. dropAfter counts from 0, which cuts the
        // connection before the first body byte.
        const bool streamed = reply.generatedSize >= 0 || reply.trickleBytes > 0 || reply.dropAfter >= 0 || reply.chunked;
        const std::string type = reply.contentType.toStdString();
        if (!streamed) {
            res.set_content(reply.body.constData(), static_cast<size_t>(reply.body.size()), type);
            return;
        }
        const qint64 total = reply.generatedSize >= 0 ? reply.generatedSize : reply.body.size();
        // httplib calls this after serve() has returned, so reply and total are captured by value.
        // With total 100, trickleBytes 20 and dropAfter 30 it sends 20 bytes at offset 0, 10 at
        // offset 20, and at offset 30 returns false.
        auto piece = [this, reply, total](size_t offset, httplib::DataSink &sink) -> bool {
            const qint64 at = static_cast<qint64>(offset);
            if (reply.dropAfter >= 0 && at >= reply.dropAfter)
                return false;  // closes the connection
            qint64 n = std::min<qint64>(total - at, reply.trickleBytes > 0 ? reply.trickleBytes : 65536);
            if (reply.dropAfter >= 0)
                n = std::min<qint64>(n, reply.dropAfter - at);
            // The gap comes before each piece, the first one too. Returning false on a stop
            // abandons the rest of the body.
            if (reply.trickleGapMs > 0 && !pause(reply.trickleGapMs))
                return false;
            const QByteArray bytes = reply.generatedSize >= 0 ? generatedBytes(at, n) : reply.body.mid(at, n);
            return sink.write(bytes.constData(), static_cast<size_t>(bytes.size()));
        };
        if (reply.chunked) {
            res.set_chunked_content_provider(type, [piece, total](size_t offset, httplib::DataSink &sink) {
                // A chunked body has no announced length, so its end must be signalled with
                // done(). This test comes before the one for dropAfter, so a dropAfter at or
                // beyond the total cuts nothing.
                if (static_cast<qint64>(offset) >= total) {
                    sink.done();
                    return true;
                }
                return piece(offset, sink);
            });
        } else {
            res.set_content_provider(static_cast<size_t>(total), type,
                                     [piece](size_t offset, size_t, httplib::DataSink &sink) {
                                         return piece(offset, sink);
                                     });
        }
    }
};

TestHttpServer::TestHttpServer() : TestHttpServer(Options{}) {}

TestHttpServer::TestHttpServer(const Options &options) : d(std::make_unique<Impl>())
{
    d->options = options;
    // One file without the other gives plain HTTP.
    d->tls = !options.certFile.isEmpty() && !options.keyFile.isEmpty();
    if (d->tls) {
        const QByteArray cert = options.certFile.toLocal8Bit();
        const QByteArray key = options.keyFile.toLocal8Bit();
        d->server = std::make_unique<httplib::SSLServer>(cert.constData(), key.constData());
    } else {
        d->server = std::make_unique<httplib::Server>();
    }
    // A certificate or key that cannot be loaded ends here with port 0, which isListening()
    // reports as false.
    if (!d->server->is_valid())
        return;
    const int threads = std::max(1, options.threads);
    d->server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    d->server->set_tcp_nodelay(true);
    // A high limit, so that a kept connection is not closed for its number of requests, which
    // would change the remotePort that tests compare.
    d->server->set_keep_alive_max_count(100000);
    d->server->set_keep_alive_timeout(2);
    auto handler = [impl = d.get()](const httplib::Request &req, httplib::Response &res) { impl->serve(req, res); };
    d->server->Get(".*", handler);
    d->server->Post(".*", handler);
    d->server->Put(".*", handler);
    d->server->Delete(".*", handler);
    d->server->Options(".*", handler);
    d->server->Patch(".*", handler);
    // Bound before the listener thread starts, so port() and baseUrl() hold their final values
    // once the constructor returns.
    d->port = bindLocal(*d->server, options.port);
    if (d->port <= 0)
        return;
    d->listener = startListening(*d->server);
}

TestHttpServer::~TestHttpServer() { stop(); }

void TestHttpServer::stop()
{
    d->stopping = true;
    d->wake.notify_all();
    if (d->server)
        d->server->stop();
    // The listener uses the server in Impl, so it must end before Impl is destroyed. A second call
    // finds nothing to join.
    if (d->listener.joinable())
        d->listener.join();
}

bool TestHttpServer::isListening() const { return d->port > 0; }
quint16 TestHttpServer::port() const { return static_cast<quint16>(d->port); }

QString TestHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(d->tls ? QStringLiteral("https") : QStringLiteral("http")).arg(d->port);
}

QString TestHttpServer::url(const QString &path) const { return baseUrl() + path; }

void TestHttpServer::setReply(const QByteArray &path, const ScriptedReply &reply)
{
    // Stored in the same table as handlers, so a later setReply() or setHandler() for the path
    // replaces this one.
    setHandler(path, [reply](const RecordedRequest &) { return reply; });
}

void TestHttpServer::setHandler(const QByteArray &path, ReplyHandler handler)
{
    std::lock_guard lock(d->mutex);
    d->handlers.insert(path, std::move(handler));
}

void TestHttpServer::setFallback(ReplyHandler handler)
{
    std::lock_guard lock(d->mutex);
    d->fallback = std::move(handler);
}

QList<RecordedRequest> TestHttpServer::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

int TestHttpServer::requestCount() const
{
    std::lock_guard lock(d->mutex);
    return static_cast<int>(d->requests.size());
}

void TestHttpServer::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}

} // namespace zb::testing
