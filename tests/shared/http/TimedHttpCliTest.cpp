// The timed client against real local servers: answers, time-outs that move
// with progress, cancels, socket errors, proxies, cookies, redirections, TLS.
#include "shared/http/uHTTP.h"
#include "shared/http/CurlTransfer.h"

#include "tests/shared/http/TestPrint.h"

#include "testing/datacentre/AgentRules.h"
#include "testing/datacentre/Certificates.h"
#include "testing/httpserver/LocalTcpServer.h"
#include "testing/httpserver/RawReplyServer.h"
#include "testing/httpserver/TestHttpServer.h"
#include "testing/proxy/TestProxy.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <thread>

using namespace zb::testing;

namespace {

// A cookie list by host, for the hand-over tests.
class MemoryCookies : public TCustomCookManager
{
public:
    // The mode is only reported through Mode(). Neither GetCookie() nor SetCookie() looks at it,
    // so a manager of mode 0 stays empty only as long as the client itself refrains from calling.
    explicit MemoryCookies(quint8 mode) : m_mode(mode) {}
    quint8 Mode() const override { return m_mode; }
    void GetCookie(const QString &URL, QString &Cookies) override
    {
        // The lock covers both call lists and the cookies by host. The lists are public and the
        // tests read them without it, so they may be read only when no request is running.
        std::lock_guard lock(m_mutex);
        gets << URL;
        // A host without cookies gives an empty text, since value() returns an empty list for an
        // unknown key and does not add one.
        Cookies = m_byHost.value(hostOf(URL)).join(QStringLiteral("; "));
    }
    bool SetCookie(const QString &URL, const QString &Cookie) override
    {
        std::lock_guard lock(m_mutex);
        // The log keeps the address and the cookie text as handed over, attributes included; the
        // store below keeps only the pair.
        sets << URL + QLatin1Char('|') + Cookie;
        // Only the part before the first semicolon is kept: "hop=1; path=/" is stored as "hop=1".
        // Pairs are appended without a look at their names, so setting the same cookie twice sends
        // it twice, and path, expiry and the secure flag play no part.
        m_byHost[hostOf(URL)] << Cookie.section(QLatin1Char(';'), 0, 0).trimmed();
        return true;
    }
    QStringList gets;
    QStringList sets;

private:
    static QString hostOf(const QString &url)
    {
        QString proto, user, pass, host, port, path;
        ParseURL(url, proto, user, pass, host, port, path);
        return host;
    }
    quint8 m_mode;
    std::mutex m_mutex;
    QHash<QString, QStringList> m_byHost;
};

// Pairs a client with the buffer its answers are written to. Handlers, settings and the open
// connection last from one get() to the next, which several tests rely on, while the body starts
// empty each time.
struct Fetch
{
    TTimedHttpCli cli;
    QBuffer body;
    Fetch()
    {
        body.open(QIODevice::ReadWrite);
        cli.RcvdStream = &body;
    }
    // Returns the result of TimedGet(): 0 when the request came to an end, 1 after a time-out, 2
    // after a cancel. A 0 does not mean success: a refused connection also gives 0, and the tests
    // then look at StatusCode() and LastError().
    quint8 get(const QString &url, int timeoutMs = 5000)
    {
        // Clearing the array leaves the device's position where the last answer ended. Without the
        // seek the next answer would be written from there, behind a gap of stale length.
        body.buffer().clear();
        body.seek(0);
        cli.URL = url;
        return cli.TimedGet(timeoutMs);
    }
};

} // namespace

TEST(TimedHttpCli, GetReadsStatusHeadersAndBodyAndKeepsTheConnection)
{
    TestHttpServer server;
    server.setReply("/docs/page.html", ScriptedReply::text("<html>hello</html>").header("X-Test", "1"));
    Fetch f;
    int docData = 0, headerEnd = 0;
    QList<THttpState> states;
    // The data arrives in as many pieces as the transfer makes of it, so the lengths are summed;
    // the total must be the 18 bytes of "<html>hello</html>" (6 + 5 + 7).
    f.cli.OnDocData = [&](THttpCli *, const char *, int len) { docData += len; };
    f.cli.OnHeaderEnd = [&](THttpCli *) { ++headerEnd; };
    f.cli.OnStateChange = [&](THttpCli *s) { states << s->State(); };

    ASSERT_EQ(f.get(server.url("/docs/page.html?x=1")), 0);
    EXPECT_EQ(f.cli.StatusCode(), 200);
    EXPECT_EQ(f.cli.ReasonPhrase(), "OK");
    EXPECT_EQ(f.body.data(), "<html>hello</html>");
    EXPECT_EQ(docData, 18);
    EXPECT_EQ(headerEnd, 1);
    EXPECT_EQ(f.cli.ContentLength(), 18);
    EXPECT_EQ(f.cli.ContentType(), "text/html");
    // The query is not part of the document name: "/docs/page.html?x=1" gives "page.html".
    EXPECT_EQ(f.cli.DocName(), "page.html");
    EXPECT_TRUE(f.cli.RcvdHeader().value(0).startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(f.cli.RcvdHeader().contains("X-Test: 1"));
    EXPECT_EQ(f.cli.State(), THttpState::httpReady);
    EXPECT_EQ(states.last(), THttpState::httpReady);
    EXPECT_TRUE(states.contains(THttpState::httpWaitingBody));

    ASSERT_EQ(f.get(server.url("/docs/page.html")), 0);
    const QList<RecordedRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].target, "/docs/page.html?x=1");
    // The server records the port the client connected from. A second connection open beside the
    // first would come from another port, so equal ports stand for one connection.
    EXPECT_EQ(seen[0].remotePort, seen[1].remotePort) << "the second request reuses the connection";
}

// libcurl's receive buffer is kept per thread from one transfer to the next,
// also by threads that end (their kept buffer is freed then), and every
// answer is read whole through it.
TEST(TimedHttpCli, ATransferTakesTheReceiveBufferItsThreadsLastTransferLeft)
{
    TestHttpServer server;
    const QByteArray page(40000, 'x');  // longer than one buffer
    server.setReply("/page", ScriptedReply::text(page));
    constexpr int kThreads = 4, kRequests = 3;
    // The counter is shared by the whole process and may already have been raised by earlier
    // tests, so only the difference is judged.
    const quint64 before = zb::http::CurlTransfer::reusedReceiveBuffers();
    std::vector<std::future<int>> done;
    for (int t = 0; t < kThreads; ++t) {
        // The async policy is needed: under the default one a task may be run lazily by get() on
        // the test's own thread, and the transfers would then share one thread's buffer.
        done.push_back(std::async(std::launch::async, [&] {
            int whole = 0;
            Fetch f;
            for (int i = 0; i < kRequests; ++i)
                whole += f.get(server.url("/page")) == 0 && f.body.data() == page ? 1 : 0;
            return whole;
        }));
    }
    for (auto &d : done)
        EXPECT_EQ(d.get(), kRequests);
    // A thread's first transfer has no earlier one to take a buffer from, so 4 threads with 3
    // requests each must reuse at least 4 * 2 = 8.
    EXPECT_GE(zb::http::CurlTransfer::reusedReceiveBuffers() - before, quint64(kThreads * (kRequests - 1)));
}

TEST(TimedHttpCli, DocumentNameFollowsThePath)
{
    struct Row { const char *path; const char *doc; };
    // The rows fix the order of the steps: the query is cut first, so the slash in "?x=1/2" does
    // not count; slashes at the end are skipped, so "/a//" gives "a"; and when nothing is left the
    // name is "document.htm".
    const Row rows[] = {{"", "document.htm"}, {"/", "document.htm"}, {"/a/b/", "b"},
                        {"/a/list.php?x=1/2", "list.php"}, {"/?a", "document.htm"}, {"/a/b.html", "b.html"},
                        {"/a//", "a"}, {"//", "document.htm"}};
    for (const Row &r : rows)
        EXPECT_EQ(DocNameOfPath(QString::fromLatin1(r.path)), QString::fromLatin1(r.doc)) << r.path;
}

TEST(TimedHttpCli, StalledReplyTimesOutAndProgressMovesTheDeadline)
{
    TestHttpServer server;
    ScriptedReply stall = ScriptedReply::text("late");
    stall.stallMs = 20000;
    server.setReply("/stall", stall);
    // 7 pieces 100 ms apart: 700 ms in all, beyond the 500 ms time-out, but
    // never 500 ms without progress
    ScriptedReply trickle = ScriptedReply::text(QByteArray(70, 'x'));
    trickle.trickleBytes = 10;
    trickle.trickleGapMs = 100;
    server.setReply("/trickle", trickle);

    Fetch f;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(f.get(server.url("/stall"), 300), 1);
    // The server holds the reply for 20 s, so an end within 5 s can only come from the 300 ms
    // time-out; the wide margin allows for a busy machine.
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(f.cli.State(), THttpState::httpReady);

    // A fresh client, so that nothing of the request that timed out can affect this one.
    Fetch g;
    t.restart();
    EXPECT_EQ(g.get(server.url("/trickle"), 500), 0);
    // Seven pieces have six gaps between them, so 600 ms is the least the transfer can take. That
    // is more than the 500 ms time-out, so the deadline must have been moved by the arriving
    // pieces instead of being counted from the start.
    EXPECT_GE(t.elapsed(), 600);
    EXPECT_EQ(g.cli.StatusCode(), 200);
    EXPECT_EQ(g.body.data(), QByteArray(70, 'x'));
}

TEST(TimedHttpCli, CancelFromAnotherThreadAnswersTwo)
{
    TestHttpServer server;
    std::promise<void> arrived;
    std::once_flag once;
    server.setHandler("/slow", [&](const RecordedRequest &) {
        // A promise may be fulfilled only once; a second set_value() would throw inside the
        // server's handler if the request came again.
        std::call_once(once, [&] { arrived.set_value(); });
        ScriptedReply r = ScriptedReply::text("x");
        r.stallMs = 20000;
        return r;
    });
    Fetch f;
    std::thread canceller([&] {
        // Waiting for the server to have the request puts the cancel in the middle of it, while
        // the client is waiting for the answer.
        arrived.get_future().wait();
        f.cli.CancelRequest();
    });
    QElapsedTimer t;
    t.start();
    const quint8 result = f.get(server.url("/slow"), 15000);
    // The thread uses the client and the promise by reference, and destroying a std::thread that
    // was not joined ends the program, so the join comes before the checks.
    canceller.join();
    EXPECT_EQ(result, 2);
    // The two numbers differ: TimedGet() answers 2 for a cancel, while the request itself ends
    // with error 3.
    EXPECT_EQ(f.cli.RequestDoneError(), 3);
    // The bound lies below both the 15 s time-out and the 20 s stall, so neither of them can have
    // ended the request.
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(f.cli.State(), THttpState::httpReady);

    // the client is usable again
    server.setReply("/ok", ScriptedReply::text("fine"));
    EXPECT_EQ(f.get(server.url("/ok")), 0);
    EXPECT_EQ(f.body.data(), "fine");
}

TEST(TimedHttpCli, WaitHandlerAndEventHandlersCancel)
{
    TestHttpServer server;
    ScriptedReply big;
    // At 16 KiB every 5 ms the 4 MiB make 256 pieces and take more than a second, which leaves the
    // handlers time to step in before the body is complete.
    big.generatedSize = 4 * 1024 * 1024;
    big.trickleBytes = 16384;
    big.trickleGapMs = 5;
    big.contentType = "application/zip";
    server.setReply("/big", big);

    Fetch f;
    int rounds = 0;
    // The handler answers through the reference. It says yes from its third call on, so the first
    // two calls must leave the request running.
    f.cli.OnWait = [&](TTimedHttpCli *, bool &CanAbort) { CanAbort = ++rounds >= 3; };
    EXPECT_EQ(f.get(server.url("/big")), 2);

    // a size guard: stop once more than 32 KiB arrived, from inside the data event
    Fetch g;
    // The cancel comes from within the client's own event, while the client is still handing out
    // data. CancelRequest() therefore has to be callable from a handler, with TimedGet() returning
    // 2 afterwards.
    g.cli.OnDocData = [&](THttpCli *s, const char *, int) {
        if (s->RcvdCount() > 32768)
            g.cli.CancelRequest();
    };
    EXPECT_EQ(g.get(server.url("/big")), 2);
    EXPECT_EQ(g.cli.StatusCode(), 200) << "a cancel keeps the status that arrived";
    EXPECT_LT(g.cli.RcvdCount(), big.generatedSize);
}

TEST(TimedHttpCli, SocketErrorsCarryTheirNumbers)
{
    Fetch f;
    // A failed connection is not a time-out or a cancel, so the call returns 0. With no answer to
    // take a status from, the client reports 404, and only LastError() tells this apart from a
    // server's own 404.
    EXPECT_EQ(f.get(QStringLiteral("http://127.0.0.1:%1/").arg(closedLocalPort())), 0);
    EXPECT_EQ(f.cli.StatusCode(), 404);
    // The error numbers are those of Windows sockets: 10061 for a refused connection and, below,
    // 11001 for a host that was not found.
    EXPECT_EQ(f.cli.LastError(), 10061);
    EXPECT_EQ(f.cli.RequestDoneError(), 10061);
    EXPECT_EQ(f.cli.ReasonPhrase(), "can't connect: Connection refused (Error #10061)");

    // The top-level name "invalid" is reserved and never resolves, so the lookup fails on any
    // network.
    EXPECT_EQ(f.get(QStringLiteral("http://no-such-host.invalid/page")), 0);
    EXPECT_EQ(f.cli.StatusCode(), 404);
    EXPECT_EQ(f.cli.LastError(), 11001);
    EXPECT_EQ(f.cli.ReasonPhrase(), "can't resolve hostname (no-such-host.invalid) to IP address");
}

TEST(TimedHttpCli, DroppedConnectionsAreErrorsNotAnswers)
{
    TestHttpServer server;
    ScriptedReply cut;
    cut.generatedSize = 100000;
    cut.dropAfter = 1000;
    server.setReply("/cut", cut);
    Fetch f;
    EXPECT_EQ(f.get(server.url("/cut")), 0);
    // The headers arrived before the cut, so the status stays 200 although only part of the 100000
    // bytes came. A caller that checks the status alone would take the piece for the whole;
    // LastError() has to be checked too.
    EXPECT_EQ(f.cli.StatusCode(), 200);
    EXPECT_EQ(f.cli.LastError(), 10054);
    EXPECT_LT(f.cli.RcvdCount(), 100000);

    RawReplyServer raw;
    raw.setAnswer({});  // closes without a byte
    EXPECT_EQ(f.get(raw.baseUrl() + "/x"), 0);
    EXPECT_EQ(f.cli.StatusCode(), 404);
    EXPECT_EQ(f.cli.LastError(), 10054);

    // Without a Content-Length an HTTP/1.0 body ends where the connection closes. Here the close
    // is the regular end of the answer, so the error must stay 0, unlike in the two cases above.
    raw.setAnswer("HTTP/1.0 299 Quite Fine\r\nContent-Type: text/plain\r\n\r\nbody until close");
    EXPECT_EQ(f.get(raw.baseUrl() + "/y"), 0);
    EXPECT_EQ(f.cli.StatusCode(), 299);
    EXPECT_EQ(f.cli.ReasonPhrase(), "Quite Fine");
    EXPECT_EQ(f.body.data(), "body until close");
    EXPECT_EQ(f.cli.LastError(), 0);
}

TEST(TimedHttpCli, RedirectionsAreFollowedHopByHop)
{
    TestHttpServer server;
    // The first hop names its target by path and the second by full address. The handler must see
    // both as full addresses, so "/mid?a=1" has to be joined to the address of the page that sent
    // it.
    server.setReply("/old", ScriptedReply::redirect("/mid?a=1", 301).header("Set-Cookie", "hop=1; path=/"));
    server.setReply("/mid", ScriptedReply::redirect(server.url("/new").toUtf8(), 302));
    server.setReply("/new", ScriptedReply::text("arrived"));
    server.setReply("/loop", ScriptedReply::redirect("/loop"));
    MemoryCookies jar(2);
    Fetch f;
    f.cli.CookieManager = &jar;
    QStringList hops;
    f.cli.OnLocationChange = [&](THttpCli *s) { hops << s->Location(); };

    ASSERT_EQ(f.get(server.url("/old")), 0);
    EXPECT_EQ(f.cli.StatusCode(), 200);
    EXPECT_EQ(f.body.data(), "arrived") << "bodies of redirections are not kept";
    EXPECT_EQ(hops, QStringList({server.url("/mid?a=1"), server.url("/new")}));
    EXPECT_EQ(f.cli.Location(), server.url("/new"));
    const QList<RecordedRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[1].header("Cookie"), "hop=1") << "a cookie set by one hop goes to the next";
    EXPECT_EQ(seen[2].header("Cookie"), "hop=1");

    // With redirections off the 301 itself is the answer, and its Location header is left as the
    // server wrote it, not joined to the address.
    f.cli.AutoRedirect = false;
    ASSERT_EQ(f.get(server.url("/old")), 0);
    EXPECT_EQ(f.cli.StatusCode(), 301);
    EXPECT_TRUE(f.cli.RcvdHeader().contains("Location: /mid?a=1"));

    f.cli.AutoRedirect = true;
    ASSERT_EQ(f.get(server.url("/loop")), 0);
    // Each hop of the loop is answered with 302, so when the client stops following, the status of
    // the last hop is what remains. The call still returns 0.
    EXPECT_EQ(f.cli.StatusCode(), 302) << "a redirection loop ends after a bounded number of hops";
}

// Every request names its agent: the settings' own, or the suite's when they
// name none (a crawl without one was counted as visitors' views by a site's
// statistics). The suite's agent is one that the crawler list of the
// statistics service recognises as a robot.
TEST(TimedHttpCli, EveryRequestNamesAnAgentAndTheSuitesIsARobots)
{
    TestHttpServer server;
    server.setReply("/page", ScriptedReply::text("page"));
    struct Case
    {
        const char *name;
        // Unset and empty are different cases: an unset value leaves the client's own start value
        // alone, while an empty one overwrites it, and both must end with the suite's agent being
        // sent.
        std::optional<QString> agent; // nullopt: left as the client starts
        QString sent;
    };
    const Case cases[] = {
        {"left as it starts", std::nullopt, zb::http::suiteAgent()},
        {"settings naming none", QString(), zb::http::suiteAgent()},
        {"settings naming one", QStringLiteral("Owner/2.0"), QStringLiteral("Owner/2.0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fetch f;
        if (c.agent)
            f.cli.Agent = *c.agent;
        // The server is shared by the cases and its list keeps growing, so each case checks that
        // exactly one request was added before it reads the last one.
        const qsizetype before = server.requests().size();
        ASSERT_EQ(f.get(server.url("/page")), 0);
        ASSERT_EQ(server.requests().size(), before + 1);
        EXPECT_EQ(server.requests().last().header("User-Agent"), c.sent.toUtf8());
    }
    EXPECT_TRUE(zb::http::suiteAgent().startsWith(QStringLiteral("Zembra/")));
    auto &rules = zb::testing::AgentRules::shared();
    // The list is checked for loading first, so that a missing list shows its own error and not a
    // wrong verdict on the agent.
    ASSERT_TRUE(rules.loaded()) << qPrintable(rules.error());
    EXPECT_TRUE(rules.classify(zb::http::suiteAgent()).crawler) << qPrintable(zb::http::suiteAgent());
}

TEST(TimedHttpCli, PostSendsTheStreamAndHeadReadsHeadersOnly)
{
    TestHttpServer server;
    server.setReply("/form", ScriptedReply::text("posted"));
    Fetch f;
    QBuffer send;
    // The data must be set before the buffer is opened; QBuffer ignores setData() on an open
    // device.
    send.setData("a=1&b=two words");
    send.open(QIODevice::ReadOnly);
    f.cli.SendStream = &send;
    qint64 sent = 0;
    f.cli.OnSendData = [&](THttpCli *, const char *, int len) { sent += len; };
    f.cli.URL = server.url("/form");
    f.cli.NoCache = true;
    f.cli.Reference = QStringLiteral("http://ref.example/");
    f.cli.Agent = QStringLiteral("ZembraTest/1.0");
    QStringList sentHeader;
    // Starts at -1 so that a handler that is not called fails the check for 0 below.
    int doneError = -1;
    // The header is copied at the moment it is complete, which shows that SentHeader() can already
    // be read inside this event.
    f.cli.OnRequestHeaderEnd = [&](THttpCli *s) { sentHeader = s->SentHeader(); };
    f.cli.OnRequestDone = [&](THttpCli *, THttpRequest, int ErrCode) { doneError = ErrCode; };
    ASSERT_EQ(f.cli.TimedPost(5000), 0);
    EXPECT_EQ(sentHeader.value(0), "POST /form HTTP/1.1");
    EXPECT_TRUE(sentHeader.contains("Pragma: no-cache"));
    EXPECT_EQ(doneError, 0);
    EXPECT_EQ(f.cli.StatusCode(), 200);
    // The stream's 15 bytes go out as they are. The space in "two words" is not encoded even
    // though the content type names a form, so encoding is up to the caller.
    EXPECT_EQ(sent, 15);
    RecordedRequest r = server.requests().value(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, "a=1&b=two words");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.header("Pragma"), "no-cache");
    EXPECT_EQ(r.header("Referer"), "http://ref.example/");
    EXPECT_EQ(r.header("User-Agent"), "ZembraTest/1.0");

    // The URL is still "/form", so the length announced is that of "posted", 6, while no byte of a
    // body may be counted as received.
    ASSERT_EQ(f.cli.TimedHead(5000), 0);
    EXPECT_EQ(f.cli.StatusCode(), 200);
    EXPECT_EQ(f.cli.ContentLength(), 6);
    EXPECT_EQ(f.cli.RcvdCount(), 0);
    EXPECT_EQ(server.requests().value(1).method, "HEAD");
}

TEST(TimedHttpCli, MisuseRaisesTheClientsError)
{
    TTimedHttpCli cli;
    cli.URL = QStringLiteral("http://127.0.0.1:1/");
    try {
        cli.TimedPost(1000);
        // Reached only when the call does not throw; without it the test would pass silently in
        // that case.
        FAIL() << "a POST without a stream must raise";
    } catch (const EHttpException &e) {
        EXPECT_EQ(e.ErrorCode(), 2);
        EXPECT_EQ(e.Message(), "HTTP component has nothing to post");
    }
    // GetASync() returns with the request still under way, so the second call finds the client
    // busy and raises error 1, where the missing stream above gave 2.
    cli.GetASync();
    try {
        cli.GetASync();
        FAIL() << "a busy client must raise";
    } catch (const EHttpException &e) {
        EXPECT_EQ(e.ErrorCode(), 1);
    }
    // Nothing waits between Abort() and the checks, so the client must be back in its ready state,
    // with status and reason set, by the time the call returns.
    cli.Abort();
    EXPECT_EQ(cli.State(), THttpState::httpReady);
    EXPECT_EQ(cli.StatusCode(), 404);
    EXPECT_EQ(cli.ReasonPhrase(), "Connection aborted on request");
}

TEST(TimedHttpCli, HostCacheIsFilledAndSpares_lookups)
{
    TestHttpServer server;
    server.setReply("/", ScriptedReply::text("home"));
    TDomainsIPList cache;
    Fetch f;
    f.cli.HostCache = &cache;
    ASSERT_EQ(f.get(QStringLiteral("http://localhost:%1/").arg(server.port())), 0);
    QString address;
    // The request itself stored the pair. It is asked for in capitals because names in the cache
    // are compared without case.
    ASSERT_TRUE(cache.FindAddress(QStringLiteral("LOCALHOST"), address));
    EXPECT_EQ(address, "127.0.0.1");

    // a name no resolver knows is reached through its cached address
    cache.AddPair(QStringLiteral("127.0.0.1"), QStringLiteral("www.cached.invalid"));
    ASSERT_EQ(f.get(QStringLiteral("http://www.cached.invalid:%1/").arg(server.port())), 0);
    EXPECT_EQ(f.cli.StatusCode(), 200);
    // The cache changes only where the client connects to. The Host header still carries the name
    // from the URL, with its port.
    EXPECT_EQ(server.requests().last().header("Host"), QByteArray("www.cached.invalid:") + QByteArray::number(server.port()));
}

TEST(TimedHttpCli, ProxyGetsAbsoluteUrlsAndByPassedHostsGoDirect)
{
    TestHttpServer viaProxy;
    TestHttpServer direct;
    viaProxy.setReply("/p", ScriptedReply::text("through the proxy"));
    direct.setReply("/d", ScriptedReply::text("direct"));
    TestProxy proxy;
    // The name resolves nowhere else, so the request can only succeed if the client leaves the
    // name to the proxy and does not look it up itself.
    proxy.addHostAlias("www.site.invalid");
    proxy.requireCredentials("user", "secret");

    Fetch f;
    f.cli.Proxy = QStringLiteral("127.0.0.1");
    f.cli.ProxyPort = QString::number(proxy.port());
    f.cli.ProxyUsername = QStringLiteral("user");
    f.cli.ProxyPassword = QStringLiteral("secret");
    // Entries are split at semicolons and may carry a wildcard or a port. Both servers run on this
    // machine, so the entry names the port of the direct one.
    f.cli.SetProxyOverride(QStringLiteral("*.nowhere.invalid; 127.0.0.1:%1;").arg(direct.port()));

    const QString aliasUrl = QStringLiteral("http://www.site.invalid:%1/p?q=1").arg(viaProxy.port());
    ASSERT_EQ(f.get(aliasUrl), 0);
    EXPECT_EQ(f.cli.StatusCode(), 200);
    EXPECT_EQ(f.body.data(), "through the proxy");
    ASSERT_EQ(f.get(direct.url("/d")), 0);
    EXPECT_EQ(f.body.data(), "direct");

    const QList<TestProxy::Record> seen = proxy.requests();
    ASSERT_EQ(seen.size(), 1) << "the by-passed host was reached without the proxy";
    // A proxy has to learn the target host from the request line, so the whole address stands
    // there instead of the path alone.
    EXPECT_EQ(seen[0].target, aliasUrl.toUtf8());
    EXPECT_EQ(seen[0].header("Proxy-Authorization"), "Basic " + QByteArray("user:secret").toBase64());
    EXPECT_EQ(direct.requests().size(), 1);

    f.cli.ProxyPassword = QStringLiteral("wrong");
    ASSERT_EQ(f.get(aliasUrl), 0);
    // The proxy's refusal is handed over as an ordinary answer: the call returns 0 and the status
    // is 407.
    EXPECT_EQ(f.cli.StatusCode(), 407);
}

TEST(TimedHttpCli, TlsThroughProxyTunnelWithTheTestAuthority)
{
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(writeCertificateSet(makeCertificateSet(), dir.path(), &error)) << error.toStdString();
    TestHttpServer::Options options;
    options.certFile = dir.filePath(QStringLiteral("datacentre.crt"));
    options.keyFile = dir.filePath(QStringLiteral("datacentre.key"));
    TestHttpServer server(options);
    ASSERT_TRUE(server.isListening());
    server.setReply("/secure", ScriptedReply::text("tls ok"));

    Fetch f;
    EXPECT_EQ(f.get(server.url("/secure")), 0);
    EXPECT_EQ(f.cli.StatusCode(), 404) << "an unknown authority is refused";
    // A failed TLS handshake is reported like a failed connection, as 404 with an error number,
    // because no HTTP answer was received.
    EXPECT_NE(f.cli.LastError(), 0);

    f.cli.CaFile = dir.filePath(QStringLiteral("ca.pem"));
    ASSERT_EQ(f.get(QStringLiteral("https://localhost:%1/secure").arg(server.port())), 0);
    EXPECT_EQ(f.cli.StatusCode(), 200);
    EXPECT_EQ(f.body.data(), "tls ok");

    TestProxy proxy;
    proxy.requireCredentials("u", "p");
    // The port may also be given within the proxy's address, as here, instead of in ProxyPort.
    f.cli.Proxy = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    f.cli.ProxyUsername = QStringLiteral("u");
    f.cli.ProxyPassword = QStringLiteral("p");
    ASSERT_EQ(f.get(server.url("/secure")), 0);
    EXPECT_EQ(f.cli.StatusCode(), 200);
    EXPECT_EQ(f.body.data(), "tls ok");
    // The client has just talked to this server directly. One request at the proxy shows that the
    // direct connection was not used again once a proxy was set.
    ASSERT_EQ(proxy.requests().size(), 1);
    // The proxy sees only the request for the tunnel; the GET passes through it encrypted.
    EXPECT_EQ(proxy.requests()[0].method, "CONNECT");

    f.cli.ProxyPassword = QStringLiteral("bad");
    ASSERT_EQ(f.get(server.url("/secure")), 0);
    // The status comes from the proxy's answer to CONNECT. The tunnel opened with the right
    // password must not be used for a request that carries another one.
    EXPECT_EQ(f.cli.StatusCode(), 407);
}

TEST(TimedHttpCli, CookiesAreHandedToTheManagerAndSentBack)
{
    TestHttpServer server;
    server.setReply("/login", ScriptedReply::text("in")
                                  .header("Set-Cookie", "sid=abc123; Path=/; Expires=Wed, 09 Jun 2038 10:18:14 GMT; Secure")
                                  .header("Set-Cookie", "tracker=no; Path=/"));
    server.setReply("/next", ScriptedReply::text("next"));
    MemoryCookies jar(2);
    Fetch f;
    f.cli.CookieManager = &jar;
    QStringList seenRaw;
    // This handler sees the raw text first and decides: a cookie it refuses does not reach the
    // manager.
    f.cli.OnCookie = [&](THttpCli *, const QString &Data, bool &Accept) {
        seenRaw << Data;
        Accept = !Data.startsWith(QLatin1String("tracker"));
    };
    TParsedCookie parsed;
    f.cli.OnCookieParsed = [&](TTimedHttpCli *, const QString &Name, const QString &Value, const QString &Expires,
                               const QString &Domain, const QString &Path, bool IsSecure, const QString &, bool &) {
        // Each call overwrites the last. The refused cookie comes second in the reply, so finding
        // "sid" here afterwards shows that it did not reach this handler.
        parsed = {Name, Value, Expires, Domain, Path, IsSecure};
    };
    ASSERT_EQ(f.get(server.url("/login")), 0);
    EXPECT_EQ(seenRaw.size(), 2);
    EXPECT_EQ(jar.sets.size(), 1) << "a refused cookie is not stored";
    EXPECT_EQ(jar.sets.value(0), server.url("/login") + "|" + seenRaw.value(0));
    EXPECT_EQ(parsed.Name, "sid");
    EXPECT_EQ(parsed.Value, "abc123");
    EXPECT_EQ(parsed.Path, "/");
    EXPECT_EQ(parsed.Expires, "Wed, 09 Jun 2038 10:18:14 GMT");
    // The flag is parsed and passed on but not enforced: the cookie came over plain HTTP and is
    // sent back over plain HTTP below.
    EXPECT_TRUE(parsed.IsSecure);

    f.cli.Cookie = QStringLiteral("Tormel=ABC");
    ASSERT_EQ(f.get(server.url("/next")), 0);
    // The caller's own text goes first and the manager's cookies follow, joined by "; ".
    EXPECT_EQ(server.requests().last().header("Cookie"), "Tormel=ABC; sid=abc123");
    EXPECT_EQ(f.cli.Cookie, "Tormel=ABC") << "the caller's text is kept";
    // A text of blanks counts as none, so the header must not begin with blanks or a lone
    // separator.
    f.cli.Cookie = QStringLiteral("  ");
    ASSERT_EQ(f.get(server.url("/next")), 0);
    EXPECT_EQ(server.requests().last().header("Cookie"), "sid=abc123");

    // With mode 0 the client may neither store nor ask. Both lists stay empty only if it checks
    // the mode before each call, as this manager records whatever reaches it.
    MemoryCookies off(0);
    f.cli.CookieManager = &off;
    f.cli.Cookie.clear();
    ASSERT_EQ(f.get(server.url("/login")), 0);
    EXPECT_TRUE(off.sets.isEmpty());
    EXPECT_TRUE(off.gets.isEmpty());
}

TEST(TimedHttpCli, CookieAddressGetsASchemeWhenItHasNoLowerCaseOne)
{
    struct Row { const char *location; const char *url; };
    const Row rows[] = {{"http://a.example/x", "http://a.example/x"},
                        {"svn+ssh.1://h/p", "svn+ssh.1://h/p"},
                        {"a.example/x", "http://a.example/x"},
                        {"HTTP://a.example/", "http://HTTP://a.example/"}};
    for (const Row &r : rows) {
        TTimedHttpCli cli;
        cli.URL = QString::fromLatin1(r.location);
        cli.GetASync();  // Location() is the URL until the first hop
        EXPECT_EQ(cli.CookieUrl(), QString::fromLatin1(r.url));
        // The request was started only to set the location, so it is cancelled before the client
        // goes out of scope.
        cli.CancelRequest();
    }
}

namespace {

// Reports every host lookup as failed with the given socket error.
class FailingLookups : public TTimedHttpCli
{
public:
    explicit FailingLookups(int error) : m_error(error) {}

protected:
    // Whatever the real lookup answered is dropped and replaced by m_error with an empty result
    // list. The base method then goes on as it would after a real failure, so the rest of the
    // client runs unchanged.
    void SocketDnsLookupDone(int) override
    {
        DnsResultList.clear();
        TTimedHttpCli::SocketDnsLookupDone(m_error);
    }

private:
    int m_error;
};

} // namespace

TEST(TimedHttpCli, AnAddressIsUsedWhateverItsReverseLookupAnswers)
{
    TestHttpServer server;
    server.setReply("/", ScriptedReply::text("home"));
    // For a URL that holds an address, the lookup only asks for the name belonging to it. The
    // connection does not depend on that answer, so none of the three errors may stop the request.
    for (int error : {11004, 11002, 11001}) {
        FailingLookups cli(error);
        cli.URL = server.url("/");
        EXPECT_EQ(cli.TimedGet(5000), 0);
        EXPECT_EQ(cli.StatusCode(), 200) << error;
    }
    // With a host name the lookup is what yields the address, so the same error now ends the
    // request, and its number is passed on in LastError().
    FailingLookups byName(11004);
    byName.URL = QStringLiteral("http://localhost:%1/").arg(server.port());
    EXPECT_EQ(byName.TimedGet(5000), 0);
    EXPECT_EQ(byName.StatusCode(), 404);
    EXPECT_EQ(byName.LastError(), 11004);
    EXPECT_EQ(byName.ReasonPhrase(), "can't resolve hostname (localhost) to IP address");
    // Only the three requests of the loop arrived; the one by name ended before a connection was
    // made.
    EXPECT_EQ(server.requestCount(), 3);
}

// A kept client given back between jobs: nothing of the last job stays
// reachable or reaches the next request, the connection is reused, and the
// owner's stores stay only when the owner asks.
TEST(TimedHttpCli, ForgetJobLeavesNothingOfTheJobButTheConnection)
{
    struct Case
    {
        TTimedHttpCli::TKeep keep;
        bool storesStay;
    };
    const Case cases[] = {{TTimedHttpCli::TKeep::Nothing, false}, {TTimedHttpCli::TKeep::Stores, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.storesStay ? "stores kept" : "nothing kept");
        TestHttpServer server;
        server.setReply("/job", ScriptedReply::text("first"));
        server.setReply("/next", ScriptedReply::text("second"));
        TDomainsIPList cache;
        MemoryCookies jar(2);
        Fetch f;
        f.cli.Agent = QStringLiteral("Owner/1");
        f.cli.HostCache = &cache;
        f.cli.CookieManager = &jar;
        // Every handler holds a piece of the job: all of it must be let go.
        auto job = std::make_shared<int>(0);
        // Each handler captures its own copy of the pointer, so the use count tells how many are
        // still held. A handler newly added to the client needs a line here as well, or a
        // forgotten release would go unnoticed.
        f.cli.OnStateChange = [job](THttpCli *) { ++*job; };
        f.cli.OnSessionConnected = [job](THttpCli *, int) {};
        f.cli.OnRequestHeaderBegin = [job](THttpCli *) {};
        f.cli.OnRequestHeaderEnd = [job](THttpCli *) {};
        f.cli.OnHeaderBegin = [job](THttpCli *) {};
        f.cli.OnHeaderData = [job](THttpCli *) {};
        f.cli.OnCookie = [job](THttpCli *, const QString &, bool &) {};
        f.cli.OnHeaderEnd = [job](THttpCli *) {};
        f.cli.OnLocationChange = [job](THttpCli *) {};
        f.cli.OnDocBegin = [job](THttpCli *) {};
        f.cli.OnDocData = [job](THttpCli *, const char *, int) {};
        f.cli.OnDocEnd = [job](THttpCli *) {};
        f.cli.OnSendBegin = [job](THttpCli *) {};
        f.cli.OnSendData = [job](THttpCli *, const char *, int) {};
        f.cli.OnSendEnd = [job](THttpCli *) {};
        f.cli.OnRequestDone = [job](THttpCli *, THttpRequest, int) {};
        f.cli.OnWait = [job](TTimedHttpCli *, bool &) {};
        f.cli.OnCookieParsed = [job](TTimedHttpCli *, const QString &, const QString &, const QString &,
                                     const QString &, const QString &, bool, const QString &, bool &) {};
        ASSERT_EQ(f.get(server.url("/job")), 0);
        // Shows that the handlers were really in use during the request and not merely assigned.
        EXPECT_GT(*job, 0);
        // What the job set for itself after its request: a proxy that refuses
        // and log-ons the next request must not send.
        QBuffer upload;
        f.cli.SendStream = &upload;
        f.cli.Tag = 7;
        f.cli.Username = QStringLiteral("user");
        f.cli.Password = QStringLiteral("secret");
        f.cli.Reference = QStringLiteral("http://from.invalid/");
        f.cli.Cookie = QStringLiteral("job=1");
        f.cli.Proxy = QStringLiteral("127.0.0.1");
        f.cli.ProxyPort = QStringLiteral("1");
        f.cli.ProxyUsername = QStringLiteral("proxyuser");
        f.cli.ProxyPassword = QStringLiteral("proxysecret");

        f.cli.ForgetJob(c.keep);
        // One is the test's own pointer; a higher count means that a handler was not released.
        EXPECT_EQ(job.use_count(), 1) << "a handler still holds the job";
        EXPECT_EQ(f.cli.RcvdStream, nullptr);
        EXPECT_EQ(f.cli.SendStream, nullptr);
        EXPECT_EQ(f.cli.Tag, 0);
        EXPECT_TRUE(f.cli.Proxy.isEmpty());
        EXPECT_EQ(f.cli.ProxyPort, "80") << "as a new client's";
        EXPECT_TRUE(f.cli.ProxyUsername.isEmpty() && f.cli.ProxyPassword.isEmpty());
        EXPECT_EQ(f.cli.HostCache, c.storesStay ? &cache : nullptr);
        EXPECT_EQ(f.cli.CookieManager, c.storesStay ? &jar : nullptr);
        EXPECT_EQ(f.cli.Agent, "Owner/1") << "the owner's settings stay";

        // ForgetJob() also dropped the body stream, which Fetch sets only in its constructor, so
        // it has to be attached again before the next get().
        f.cli.RcvdStream = &f.body;
        ASSERT_EQ(f.get(server.url("/next")), 0);
        EXPECT_EQ(f.cli.StatusCode(), 200) << "the next job goes direct";
        EXPECT_EQ(f.body.data(), "second");
        const QList<RecordedRequest> seen = server.requests();
        ASSERT_EQ(seen.size(), 2);
        EXPECT_EQ(seen[1].remotePort, seen[0].remotePort) << "the connection is kept";
        for (const char *name : {"Authorization", "Referer", "Cookie"})
            EXPECT_TRUE(seen[1].header(name).isEmpty()) << name;
        EXPECT_EQ(seen[1].header("User-Agent"), "Owner/1");
    }
}
