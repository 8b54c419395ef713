/*
 * Serves scripted search-engine pages over plain HTTP on the loopback address. One thread accepts
 * connections into m_queue, and a fixed set of workers take them out; each worker reads a request,
 * routes it to a reply and sends that, repeating while the connection is kept. Requests for an
 * engine are counted, checked against the scenario's failure rules and delayed before their page
 * is built. The queue, counters, rule uses and recorded submissions share m_mutex, which is not
 * recursive, so no method may call another locking one while it holds it. stop() sets m_stopping,
 * wakes the waiting threads and joins them before it closes what is left.
 */
#include "testing/searchengine/SearchServer.h"

#include "testing/searchengine/Pages.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zb::testing::searchengine {

namespace {

// Going over this limit or the next one is answered with 413, and the connection is then closed.
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qsizetype kMaxBody = 1024 * 1024;
// Must differ from kKeepAliveIdleMs: readRequest() tells a kept connection from a new one by
// comparing its idleMs with this value.
constexpr int kReadTimeoutMs = 10000;
// A kept connection without a next request is closed after this.
constexpr int kKeepAliveIdleMs = 5000;
// Connections waiting for a worker; acceptLoop() closes further ones unanswered.
constexpr size_t kMaxQueued = 1024;
constexpr int kMaxPageIndex = 100000;
// Bounds only the list in memory; the files in recordDir are not removed.
constexpr qsizetype kMaxKeptSubmissions = 10000;

// Uses the steady clock, so that a change of the system time cannot stretch or cut a deadline.
// Only differences between two values mean anything.
qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString decodeComponent(QByteArray part)
{
    // Plus signs go first: the other way round, an encoded plus would become a space as well.
    // "a+b%2Bc" gives "a b+c".
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

// Splits before it decodes, so an encoded "&" or "=" stays inside its value. Names are lowercased
// and the first of several equal names wins: "Q=a&q=b" gives q = "a". A name without "=" is kept
// with a null value, so contains() still finds it.
QMap<QString, QString> parseForm(const QByteArray &text)
{
    QMap<QString, QString> out;
    for (const QByteArray &pair : text.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        const QString name = decodeComponent(eq < 0 ? pair : pair.left(eq)).toLower();
        if (!out.contains(name))
            out.insert(name, eq < 0 ? QString() : decodeComponent(pair.mid(eq + 1)));
    }
    return out;
}

// A scenario may set any status, so codes not listed get a general phrase by their class: 429
// gives "Client Error", 505 "Server Error".
QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return status >= 500 ? "Server Error" : "Client Error";
    }
}

// The parameter as a number up to high; fallback when it is missing, not a
// number or below low.
int intParam(const QMap<QString, QString> &params, const QString &name, int low, int high, int fallback)
{
    const QString text = params.value(name);
    bool ok = false;
    // With low 0, high 100000 and fallback 0, "7" gives 7, "200000" gives 100000, and "-5" or
    // "abc" gives 0. A missing parameter is an empty text, which fails the conversion and takes
    // the fallback too.
    const qlonglong v = text.toLongLong(&ok);
    if (!ok) {
        // Digits beyond 64 bits are beyond high too.
        static const QRegularExpression digits(QStringLiteral("^\\d+$"));
        return digits.match(text).hasMatch() ? high : fallback;
    }
    return v >= low ? int(qMin<qlonglong>(v, high)) : fallback;
}

bool sendAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // send() may take only part of the bytes, hence the loop from the offset reached.
        // MSG_NOSIGNAL turns a connection closed by the client into an error return; without it
        // SIGPIPE would end the whole process.
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

} // namespace

// One parsed request. When tooLarge is set, path, params and body are left empty, so serve() must
// check it before it routes.
struct SearchServer::Request
{
    QByteArray method;
    QByteArray target;
    QString path;
    // Kept undecoded, so that a redirect can repeat the query exactly as the client sent it.
    QByteArray rawQuery;
    QMap<QString, QString> params;  // of the address and, for a form body, of the body
    // Includes the request line and the closing blank line, so that head + body is the raw request
    // that gets recorded.
    QByteArray head;
    QByteArray body;
    bool tooLarge = false;
    bool keepAlive = false;  // HTTP/1.1 without "Connection: close"
};

// What a handler hands back to serve(), which adds the headers. A location is sent only when it is
// not empty, and drop overrides all other fields.
struct SearchServer::Reply
{
    int status = 200;
    QByteArray body;
    QByteArray location;
    QByteArray contentType = "text/html; charset=utf-8";
    bool drop = false;  // close the connection without an answer
};

SearchServer::SearchServer(Scenario scenario, ServerOptions options)
    : m_scenario(std::move(scenario)), m_options(std::move(options))
{
    // Reads m_scenario because the parameter has been moved from. Inserting every key now makes
    // /status list an engine before its first request.
    for (const EngineScenario &e : m_scenario.engines)
        m_counters.insert(e.key, {});
    // Runs parallel to m_scenario.failures: entry i counts the uses of rule i.
    m_failUses = QList<int>(m_scenario.failures.size(), 0);
}

// The threads must be joined before the members go, since destroying a joinable std::thread
// terminates the program.
SearchServer::~SearchServer() { stop(); }

QString SearchServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

// Opens the listening socket and then starts the threads, so a failure at any step leaves no
// thread behind and m_listenFd at -1. m_stopping is never cleared, so a server that was stopped
// cannot be started again.
bool SearchServer::start(QString *error)
{
    auto fail = [&](const char *what) {
        // The message is built before the socket is closed, as close() may change errno.
        if (error)
            *error = QStringLiteral("%1 127.0.0.1:%2: %3").arg(QLatin1String(what)).arg(m_options.port).arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    };
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return fail("cannot open a socket for");
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(m_options.port);
    socklen_t len = sizeof addr;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return fail("cannot bind");
    // getsockname() fills addr with the port really bound, which matters when port 0 let the
    // system choose one.
    if (::listen(m_listenFd, SOMAXCONN) != 0 || ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return fail("cannot listen on");
    m_port = ntohs(addr.sin_port);
    // At least one worker runs even if the option is 0 or negative; otherwise queued connections
    // would never be served.
    for (int i = 0; i < qMax(1, m_options.workers); ++i)
        m_workers.emplace_back([this] { workerLoop(); });
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

// Ends the threads in an order that leaves none waiting. Calling it again does no harm: the
// threads are no longer joinable and the descriptors are already gone.
void SearchServer::stop()
{
    {
        // The flag is set under the mutex so that a thread between testing its wait condition and
        // going to sleep cannot miss the notification. Shutting down the open connections wakes
        // workers blocked in poll(), recv() or send().
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (const int fd : m_openFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    m_queued.notify_all();
    m_stopped.notify_all();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    for (std::thread &t : m_workers)
        if (t.joinable())
            t.join();
    m_workers.clear();
    std::lock_guard lock(m_mutex);
    // These connections never reached a worker. With the threads joined, nobody else can take or
    // add one.
    for (const int fd : m_queue)
        ::close(fd);
    m_queue.clear();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
}

void SearchServer::acceptLoop()
{
    while (!m_stopping) {
        pollfd p{m_listenFd, POLLIN, 0};
        // Wakes every 50 ms at the latest, so that the loop sees m_stopping without a connection
        // having to arrive.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Counts also the connections that are closed below because the queue is full.
        ++m_connections;
        // Sends small answers at once instead of letting the system hold them back to join them
        // with later data.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(m_mutex);
        // m_stopping is tested again under the lock, so nothing enters the queue once stop() has
        // set it.
        if (m_stopping || m_queue.size() >= kMaxQueued) {
            ::close(fd);
            continue;
        }
        m_queue.push_back(fd);
        m_queued.notify_one();
    }
}

void SearchServer::workerLoop()
{
    for (;;) {
        int fd = -1;
        {
            std::unique_lock lock(m_mutex);
            m_queued.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Testing the flag and adding to m_openFds happen under one lock. So a connection is
            // either in the set when stop() shuts them down, or its worker sees the flag and
            // leaves it in the queue.
            if (m_stopping)
                return;
            fd = m_queue.front();
            m_queue.pop_front();
            m_openFds.insert(fd);
        }
        // Only the first request gets the full read limit from the start; later ones on the same
        // connection first get the shorter idle limit.
        for (bool first = true; serve(fd, first) && !m_stopping; first = false) {
        }
        // Removed and closed under one lock: otherwise the system could give the number to a new
        // connection while it is still in the set, and stop() would shut down the wrong one.
        std::lock_guard lock(m_mutex);
        m_openFds.erase(fd);
        ::close(fd);
    }
}

// Sleeps on m_stopped rather than m_queued, so that new connections do not wake it. The wait
// releases m_mutex while it lasts; the caller must not hold it.
bool SearchServer::pause(int ms)
{
    std::unique_lock lock(m_mutex);
    return !m_stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping.load(); });
}

// Collects bytes until the head and then the body are complete, and fills the request from them.
// False means that the connection is to be closed without an answer: a malformed request line, a
// timeout, a closed connection or a stop. A request over the limits returns true with tooLarge
// set, so that serve() can answer it.
bool SearchServer::readRequest(int fd, Request &request, int idleMs)
{
    // A kept connection waits idleMs for its next request to begin.
    qint64 deadline = nowMs() + idleMs;
    QByteArray data;
    qsizetype headEnd = -1;
    qsizetype bodyLength = 0;
    bool chunked = false;
    for (;;) {
        // The head is parsed only once, when its blank line has arrived; later rounds just wait
        // for the body.
        if (headEnd < 0) {
            headEnd = data.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                // Moves past the four bytes of the blank line, so headEnd is the offset of the
                // first body byte.
                headEnd += 4;
                request.head = data.left(headEnd);
                const QList<QByteArray> lines = request.head.split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                // Method, target and version are all needed: "GET /status" without a version is
                // refused.
                if (first.size() < 3)
                    return false;
                request.method = first[0];
                request.target = first[1];
                request.keepAlive = first[2].trimmed() == "HTTP/1.1";
                bool expectContinue = false;
                for (const QByteArray &line : lines.mid(1)) {
                    const qsizetype colon = line.indexOf(':');
                    if (colon < 0)
                        continue;
                    const QByteArray name = line.left(colon).trimmed().toLower();
                    const QByteArray value = line.mid(colon + 1).trimmed();
                    if (name == "content-length")
                        bodyLength = value.toLongLong();
                    else if (name == "transfer-encoding")
                        chunked = value.toLower().contains("chunked");
                    else if (name == "expect")
                        expectContinue = value.toLower() == "100-continue";
                    else if (name == "connection" && value.toLower().contains("close"))
                        request.keepAlive = false;
                }
                if (bodyLength < 0 || bodyLength > kMaxBody) {
                    request.tooLarge = true;
                    return true;
                }
                // Such a client holds its body back until it gets this interim answer, so it must
                // go out before the next read.
                if (expectContinue && !sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
                    return false;
            } else if (data.size() > kMaxHead) {
                request.tooLarge = true;
                return true;
            }
        }
        if (headEnd >= 0) {
            const QByteArray rest = data.mid(headEnd);
            // Without a Content-Length header bodyLength is 0, so a GET is complete as soon as its
            // head is.
            if (chunked ? rest.endsWith("0\r\n\r\n") : rest.size() >= bodyLength) {
                // A chunked body is stored as it came, with its chunk size lines, so a recorded
                // submission shows them too.
                request.body = chunked ? rest : rest.left(bodyLength);
                break;
            }
            if (rest.size() > kMaxBody) {
                request.tooLarge = true;
                return true;
            }
        }
        // The deadline covers the whole request and is not renewed by each read, so a client
        // sending one byte at a time cannot hold the worker longer.
        const qint64 left = deadline - nowMs();
        if (left <= 0 || m_stopping)
            return false;
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of at most 100 ms, so that m_stopping is looked at again soon.
        if (::poll(&p, 1, int(qMin<qint64>(left, 100))) <= 0)
            continue;
        char buffer[16384];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        // A first request already runs under the read limit. On a kept connection, a next request
        // that begins after 4 s has 10 s from that moment, not the 1 s left of the idle time.
        if (data.isEmpty() && idleMs != kReadTimeoutMs)
            deadline = nowMs() + kReadTimeoutMs;  // the next request began: the read limit from here
        data.append(buffer, n);
    }
    // The split comes before the decoding, so an encoded "?" stays part of the path.
    const qsizetype question = request.target.indexOf('?');
    request.path = QString::fromUtf8(QByteArray::fromPercentEncoding(question < 0 ? request.target : request.target.left(question)));
    request.rawQuery = question < 0 ? QByteArray() : request.target.mid(question + 1);
    request.params = parseForm(request.rawQuery);
    if (request.method == "POST" && request.head.toLower().contains("application/x-www-form-urlencoded")) {
        const auto body = parseForm(request.body);
        // A parameter in the address wins over one of the same name in the body.
        for (auto it = body.begin(); it != body.end(); ++it)
            if (!request.params.contains(it.key()))
                request.params.insert(it.key(), it.value());
    }
    return true;
}

// Handles one request from reading to answer. False makes workerLoop() close the connection.
bool SearchServer::serve(int fd, bool first)
{
    Request request;
    if (!readRequest(fd, request, first ? kReadTimeoutMs : kKeepAliveIdleMs))
        return false;
    Reply reply;
    if (request.tooLarge) {
        reply.status = 413;
        reply.body = renderErrorPage(413, reasonOf(413));
    } else {
        reply = route(request);
    }
    if (reply.drop) {
        ::shutdown(fd, SHUT_RDWR);
        return false;
    }
    // After a request that was too large, its unread rest may still arrive and would be taken for
    // the next request, so that connection is never kept.
    const bool keep = m_options.keepAlive && request.keepAlive && !request.tooLarge;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonOf(reply.status) + "\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    // On a kept connection this length is how the client finds the end of the answer. A HEAD
    // request gets the same length but no body.
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (!reply.location.isEmpty())
        out += "Location: " + reply.location + "\r\n";
    out += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (request.method != "HEAD")
        out += reply.body;
    return sendAll(fd, out) && keep;
}

// Picks the handler by path. The fixed addresses are tested first, so an engine whose key is
// "status" would not be reached at "/status".
SearchServer::Reply SearchServer::route(const Request &request)
{
    const QString &path = request.path;
    if (path == QLatin1String("/status"))
        return statusReply(request.params.value(QStringLiteral("reset")) == QLatin1String("1"));
    if (path == QLatin1String("/submissions")) {
        Reply r;
        r.contentType = "text/plain; charset=utf-8";
        int n = 0;
        // Numbered by place in the kept list, which differs from the file numbers after a reset or
        // once old entries have been dropped.
        for (const QByteArray &s : submissions())
            r.body += "--- submission " + QByteArray::number(n++) + " (" + QByteArray::number(s.size()) + " bytes)\n" + s + '\n';
        return r;
    }
    if (path == QLatin1String("/dir/search")) {
        const QString host = request.params.value(QStringLiteral("q"));
        // With neither c nor s both lists start at 1. With only one of them the other gets 0:
        // "c=21" gives 21 and 0.
        const bool more = request.params.contains(QStringLiteral("c")) || request.params.contains(QStringLiteral("s"));
        Reply r;
        r.body = renderDirectoryPage(m_scenario, host, more ? intParam(request.params, QStringLiteral("c"), 1, kMaxPageIndex, 0) : 1,
                                     more ? intParam(request.params, QStringLiteral("s"), 1, kMaxPageIndex, 0) : 1);
        return r;
    }
    // "/key" and "/key/" both leave the action empty, which means the home page; "/key/a/b" has
    // four parts and ends in the 404 below.
    const QStringList parts = path.split(QLatin1Char('/'));
    // "/key/action": parts "", key, action.
    if (parts.size() >= 2 && parts.size() <= 3 && parts[0].isEmpty()) {
        for (const EngineScenario &engine : m_scenario.engines) {
            if (engine.key != parts[1])
                continue;
            // Counted around the whole handling, so stalls and delays add to the active requests;
            // sending the answer comes after leave() and does not.
            enter(engine.key);
            Reply r = engineRequest(engine, parts.value(2), request);
            leave(engine.key);
            return r;
        }
    }
    Reply r;
    r.status = 404;
    r.body = renderErrorPage(404, reasonOf(404));
    return r;
}

// Rules are tried in scenario order. The pointer returned points into m_scenario, which is const
// and lives as long as the server.
const FailRule *SearchServer::takeFailure(const EngineScenario &engine, RequestKind kind, const QString &query, int page,
                                          bool redirected)
{
    // Held over both the test and the count, so that a rule limited to two uses fails exactly two
    // of many concurrent requests.
    std::lock_guard lock(m_mutex);
    for (qsizetype i = 0; i < m_scenario.failures.size(); ++i) {
        const FailRule &f = m_scenario.failures[i];
        // RequestKind::Any and a negative page in a rule match every request kind and every page.
        if ((f.kind != RequestKind::Any && f.kind != kind) || (f.page >= 0 && f.page != page)
            || (redirected && f.mode == FailMode::Redirect)
            || !Scenario::engineMatches(f.engine, engine) || !Scenario::queryMatches(f.query, query))
            continue;
        // A used-up rule is passed over and the search goes on, so a later rule can take the next
        // request. A negative times has no limit.
        if (f.times >= 0 && m_failUses[i] >= f.times)
            continue;
        ++m_failUses[i];
        return &f;
    }
    return nullptr;
}

// Works out the request kind, applies at most one failure rule, waits the engine's delay and
// builds the page. Some failure modes return at once; Stall and Truncated go on to the normal
// answer.
SearchServer::Reply SearchServer::engineRequest(const EngineScenario &engine, const QString &action,
                                                const Request &request)
{
    Reply r;
    const QString base = QLatin1Char('/') + engine.key + QLatin1Char('/');
    RequestKind kind = RequestKind::Any;
    if (action == QLatin1String("search"))
        kind = RequestKind::Search;
    else if (action == QLatin1String("links"))
        kind = RequestKind::Links;
    else if (action == QLatin1String("submit"))
        kind = RequestKind::Submit;
    else if (action.isEmpty() || action == QLatin1String("add")) {
        // These two pages return before the failure rules and the delay, so neither affects them.
        r.body = action.isEmpty() ? renderHomePage(engine) : renderAddPage(engine);
        return r;
    } else {
        r.status = 404;
        r.body = renderErrorPage(404, reasonOf(404));
        return r;
    }
    // For a submission, the submitted address takes the place of the query when failure rules are
    // matched.
    const QString query = kind == RequestKind::Submit ? request.params.value(QStringLiteral("url"))
                                                      : request.params.value(QStringLiteral("q"));
    const int page = intParam(request.params, QStringLiteral("p"), 0, kMaxPageIndex, 0);
    const int num = intParam(request.params, QStringLiteral("num"), 1, 1000, 0);
    const bool redirected = request.params.contains(QStringLiteral("moved"));

    // The one redirect of "redirect" leads to an address that is served.
    const FailRule *fail = takeFailure(engine, kind, query, page, redirected);
    bool truncate = false;
    if (fail) {
        switch (fail->mode) {
        case FailMode::Status:
            r.status = fail->status;
            r.body = renderErrorPage(fail->status, reasonOf(fail->status));
            return r;
        case FailMode::Drop:
            r.drop = true;
            return r;
        case FailMode::Stall:
            // A stall that runs its full time goes on to the usual answer, and the engine's own
            // delay is added to it. One cut short by stop() closes the connection instead.
            if (!pause(fail->seconds * 1000)) {
                r.drop = true;
                return r;
            }
            break;
        case FailMode::Truncated:
            truncate = true;
            break;
        case FailMode::Redirect:
        case FailMode::RedirectLoop: {
            // Relative to the engine's folder, so that a client must resolve it.
            QByteArray target = action.toUtf8() + '?' + request.rawQuery;
            if (fail->mode == FailMode::Redirect) {
                // The added parameter makes takeFailure() skip Redirect rules next time:
                // "search?q=a" leads to "search?q=a&moved=1", which other rules may still fail.
                target += request.rawQuery.isEmpty() ? "moved=1" : "&moved=1";
            } else {
                // The old hop is taken out and the next one added, so "q=a&hop=3" leads to
                // "search?q=a&hop=4" and the address does not grow with each round. The cap of 1
                // << 30 keeps hop + 1 within an int.
                const int hop = intParam(request.params, QStringLiteral("hop"), 0, 1 << 30, 0);
                QByteArray rest;
                for (const QByteArray &pair : request.rawQuery.split('&'))
                    if (!pair.startsWith("hop=") && !pair.isEmpty())
                        rest += pair + '&';
                target = action.toUtf8() + '?' + rest + "hop=" + QByteArray::number(hop + 1);
            }
            r.status = 302;
            r.location = target;
            r.body = renderErrorPage(302, reasonOf(302));
            return r;
        }
        case FailMode::Captcha:
            // Sent with the default status 200, so a client can tell it from a result page only by
            // its content.
            r.body = renderCaptchaPage(engine);
            return r;
        }
    }
    // The engine's own answer time, so that concurrent queries overlap.
    if (engine.delayMs > 0 && kind != RequestKind::Submit && !pause(engine.delayMs)) {
        r.drop = true;
        return r;
    }
    switch (kind) {
    case RequestKind::Search:
        r.body = renderResultPage(buildResultPage(m_scenario, engine, base + action, query, page, num));
        break;
    case RequestKind::Links: {
        ResultPage links = buildResultPage(m_scenario, engine, base + action, query, page, num);
        // The figure comes from the scenario and replaces the total of the built page. With 0 the
        // entries and the next-page mark go too, so that the page does not contradict its total.
        links.total = m_scenario.linkPop(engine, query);
        if (links.total == 0) {
            links.entries.clear();
            links.hasNext = false;
        }
        r.body = renderResultPage(links);
        break;
    }
    case RequestKind::Submit:
        // Reached only by submissions that no failure rule ended earlier; stalled and truncated
        // ones are recorded as well.
        recordSubmission(request.head + request.body);
        r.body = renderSubmissionAnswer(engine, engine.accept, query);
        break;
    case RequestKind::Any:
        break;
    }
    if (truncate) {
        // Cuts the page before its closing body tag, or in half if there is none. serve() takes
        // the length afterwards, so the HTTP answer itself is complete and only the page is cut
        // short.
        const qsizetype end = r.body.lastIndexOf("</body>");
        r.body.truncate(end < 0 ? r.body.size() / 2 : end);
    }
    return r;
}

void SearchServer::recordSubmission(const QByteArray &raw)
{
    int number = 0;
    {
        std::lock_guard lock(m_mutex);
        // Taken under the lock, so concurrent submissions never share a file number.
        number = m_submissionCount++;
        // The oldest go first, so that a long run keeps a bounded record.
        if (m_submissions.size() >= kMaxKeptSubmissions)
            m_submissions.removeFirst();
        m_submissions.append(raw);
    }
    if (m_options.recordDir.isEmpty())
        return;
    // Written outside the lock, so a slow disk does not hold up other requests. QSaveFile puts the
    // file in place only on commit(), so a reader never finds a half-written one. A new server
    // counts from 0 again and replaces files of an earlier run in the same folder.
    QSaveFile file(QDir(m_options.recordDir).filePath(QStringLiteral("submission-%1.txt").arg(number)));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(raw);
        file.commit();
    }
}

SearchServer::Reply SearchServer::statusReply(bool reset)
{
    Reply r;
    r.contentType = "text/plain; charset=utf-8";
    {
        // One lock for all lines, so that the figures belong to the same moment. The submissions
        // line counts the kept ones, at most kMaxKeptSubmissions.
        std::lock_guard lock(m_mutex);
        for (auto it = m_counters.cbegin(); it != m_counters.cend(); ++it) {
            const QByteArray key = it.key().toUtf8();
            r.body += key + ".requests: " + QByteArray::number(it->requests) + '\n';
            r.body += key + ".active: " + QByteArray::number(it->active) + '\n';
            r.body += key + ".peak: " + QByteArray::number(it->peak) + '\n';
        }
        r.body += "submissions: " + QByteArray::number(m_submissions.size()) + '\n';
    }
    // Called after the block above has released the mutex, because reset() locks it itself and
    // would otherwise deadlock.
    if (reset)
        this->reset();
    return r;
}

// Must be paired with leave(). Two overlapping requests raise active to 2 and peak to 2; when both
// have left, active is 0 and peak stays 2.
void SearchServer::enter(const QString &key)
{
    std::lock_guard lock(m_mutex);
    EngineCounters &c = m_counters[key];
    ++c.requests;
    ++c.active;
    c.peak = qMax(c.peak, c.active);
}

void SearchServer::leave(const QString &key)
{
    std::lock_guard lock(m_mutex);
    --m_counters[key].active;
}

// Returns a copy taken under the lock, so the caller can go through it while requests go on.
QMap<QString, EngineCounters> SearchServer::counters() const
{
    std::lock_guard lock(m_mutex);
    return m_counters;
}

QList<QByteArray> SearchServer::submissions() const
{
    std::lock_guard lock(m_mutex);
    return m_submissions;
}

void SearchServer::reset()
{
    std::lock_guard lock(m_mutex);
    for (EngineCounters &c : m_counters) {
        c.requests = 0;
        // Requests still running stay counted as active; the peak starts from them.
        c.peak = c.active;
    }
    m_submissions.clear();
    // Rules with a limited number of uses start over, so the same failures can be played again.
    // connections() is not reset.
    m_failUses.fill(0);
}

} // namespace zb::testing::searchengine
