// The bounds every scan keeps (ScanLimits.h), set small: sites that make
// addresses without end, and pages longer than the page limit. Each scan
// ends by itself within the limit and the message log says which limit was
// met.

#include "testing/httpserver/TestHttpServer.h"
#include "testing/zbscan/HeadlessScan.h"
#include "tests/tools/audit/engine/ScanFixtures.h"

#include "tools/audit/engine/ContentChecks.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using zb::testing::HeadlessScan;
using zb::testing::HeadlessScanOptions;
using zb::testing::ScriptedReply;
using zb::testing::TestHttpServer;
using zb::audit::test::optionsFor;

namespace {

struct LimitedScan
{
    QStringList messages;
    int entities = 0;
    int requests = 0;
};

LimitedScan scanWith(TestHttpServer &server, const QString &siteId, const zb::audit::ScanLimits &limits,
                     const std::function<void(TSite &)> &inspect = {}, const QString &localRoot = QString())
{
    HeadlessScanOptions o = optionsFor(server.url(QStringLiteral("/index.html")), siteId);
    o.limits = limits;
    o.localRoot = localRoot;
    HeadlessScan scan(o);
    scan.start(skEntireSite);
    LimitedScan r;
    if (!scan.waitFinished(120000)) {
        ADD_FAILURE() << "the scan did not end";
        scan.stop();
        scan.waitFinished(60000);
        return r;
    }
    r.messages = scan.messages();
    r.entities = scan.site().Entities->GetCount();
    r.requests = server.requestCount();
    if (inspect)
        inspect(scan.site());
    return r;
}

bool told(const LimitedScan &r, const QString &text)
{
    return std::any_of(r.messages.begin(), r.messages.end(),
                       [&](const QString &m) { return m.startsWith(QLatin1String("2:")) && m.contains(text); });
}

} // namespace

// A page that links "./x/index.html" on a server that answers every path
// with it makes a longer address of itself at every step; a page whose every
// address links two new ones never runs out. The first ends at the address
// length, the second at the address count.
TEST(ScanLimits, SelfMultiplyingAddressesEnd)
{
    TestHttpServer server;
    server.setFallback([](const zb::testing::RecordedRequest &r) {
        if (r.path.endsWith("/index.html"))
            return ScriptedReply::text("<html><body><a href=\"./x/index.html\">again</a></body></html>");
        const int n = r.path.mid(3).toInt();  // "/p/N"
        return ScriptedReply::text("<html><body><a href=\"/p/" + QByteArray::number(2 * n + 1) + "\">a</a><a href=\"/p/"
                                   + QByteArray::number(2 * n + 2) + "\">b</a></body></html>");
    });
    zb::audit::ScanLimits limits;
    limits.MaxUrlLength = 200;
    const LimitedScan longer = scanWith(server, QStringLiteral("selflink"), limits);
    EXPECT_GT(longer.entities, 50);
    EXPECT_LE(longer.entities, 100);
    EXPECT_TRUE(told(longer, QStringLiteral("longer than 200 characters"))) << longer.messages.join('\n').toStdString();

    server.setFallback([](const zb::testing::RecordedRequest &r) {
        const int n = r.path.startsWith("/p/") ? r.path.mid(3).toInt() : 0;
        return ScriptedReply::text("<html><body><a href=\"/p/" + QByteArray::number(2 * n + 1) + "\">a</a><a href=\"/p/"
                                   + QByteArray::number(2 * n + 2) + "\">b</a></body></html>");
    });
    server.clearRequests();
    limits = {};
    limits.MaxUrls = 50;
    const LimitedScan wider = scanWith(server, QStringLiteral("binary"), limits);
    // A check that found the model short of the limit may add its page's
    // two links after another check filled it: one pair per thread at most.
    EXPECT_GE(wider.entities, 50);
    EXPECT_LE(wider.entities, 50 + 2 * 4);
    EXPECT_EQ(wider.requests, wider.entities);
    EXPECT_TRUE(told(wider, QStringLiteral("limit of 50 addresses"))) << wider.messages.join('\n').toStdString();
}

// A page that links ".//index.html" (and a long page that links itself the
// same way): a server answers "//index.html" with the page of "/index.html",
// so the link is the page itself and not a new page at every step, each a
// full read of the long page and of its thousands of links.
TEST(ScanLimits, EmptyPathSegmentsAreOneSlash)
{
    TestHttpServer server;
    QByteArray big = "<html><body><a href=\".//big.html\">again</a><a href=\"/x//y.html?a=b//c\">y</a>";
    while (big.size() < 2 * 1024 * 1024)
        big += "<p>Some text <a href=\"index.html\">home</a> and <b>more</b> words.</p>\n";
    server.setFallback([big](const zb::testing::RecordedRequest &r) {
        if (r.path.endsWith("/big.html"))
            return ScriptedReply::text(big + "</body></html>");
        if (r.path.endsWith("/index.html"))
            return ScriptedReply::text("<html><body><a href=\".//index.html\">again</a> <a href=\"big.html\">big</a></body></html>");
        return ScriptedReply::text("<html><body>small</body></html>");
    });
    QStringList pages;
    const LimitedScan scan = scanWith(server, QStringLiteral("emptysegments"), {}, [&](TSite &site) {
        for (int i = 0; i < site.Entities->GetCount(); ++i)
            pages << site.Entities->GetItem(i)->GetUrl();
    });
    pages.sort();
    const QString root = server.url(QStringLiteral("/"));
    EXPECT_EQ(pages, (QStringList{root + "big.html", root + "index.html", root + "x/y.html?a=b//c"}))
        << pages.join('\n').toStdString();
    EXPECT_EQ(scan.requests, 3);
}

// zbscan says when it read no page (the start address failed or is not a
// page) and ends with its own status, as a scan that read pages does not.
TEST(ScanLimits, ZbscanFailsWhenNoPageWasRead)
{
    TestHttpServer server;
    server.setFallback([](const zb::testing::RecordedRequest &r) {
        if (r.path == "/index.html")
            return ScriptedReply::text("<html><body><a href=\"gone.html\">gone</a></body></html>");
        return ScriptedReply::text("<html><body>Not Found</body></html>", 404);
    });
    struct Case
    {
        const char *path;
        int status;
    } cases[] = {{"/index.html", 0}, {"/missing.html", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        QTemporaryDir session;
        QProcess zbscan;
        zbscan.start(QStringLiteral(ZB_BIN_DIR "/zbscan"),
                     {server.url(QString::fromLatin1(c.path)), QStringLiteral("--session"), session.path()});
        ASSERT_TRUE(zbscan.waitForFinished(60000));
        EXPECT_EQ(zbscan.exitCode(), c.status);
        EXPECT_EQ(zbscan.readAllStandardError().contains("no page was read"), c.status == 3);
    }
}

// A page longer than the page limit is read that far: its links before the
// limit are followed, those after it not; announced, streamed or read from
// a local folder alike.
TEST(ScanLimits, PagesAreReadUpToThePageLimit)
{
    const QByteArray head = "<html><body><a href=\"/near.html\">near</a>";
    const QByteArray tail = "<a href=\"/far.html\">far</a></body></html>";
    const QByteArray page = head + QByteArray(200 * 1024, ' ') + tail;
    enum Mode { Announced, Chunked, Local };
    for (const Mode mode : {Announced, Chunked, Local}) {
        TestHttpServer server;
        ScriptedReply reply = ScriptedReply::text(page);
        reply.chunked = mode == Chunked;
        server.setReply("/index.html", reply);
        server.setReply("/near.html", ScriptedReply::text("<html>near</html>"));
        server.setReply("/far.html", ScriptedReply::text("<html>far</html>"));
        QTemporaryDir folder;
        const QList<QPair<QString, QByteArray>> files = {
            {QStringLiteral("index.html"), page}, {QStringLiteral("near.html"), "near"}, {QStringLiteral("far.html"), "far"}};
        for (const auto &[name, bytes] : files) {
            QFile f(folder.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        zb::audit::ScanLimits limits;
        limits.MaxPageSize = 64;
        QString size;
        bool near = false, far = false;
        const LimitedScan r = scanWith(
            server, QStringLiteral("bigpage"), limits,
            [&](TSite &site) {
                TEntity *e = site.Entities->FindByUrl(server.url(QStringLiteral("/index.html")));
                size = e ? e->SizeS() : QString();
                near = site.Entities->FindByUrl(server.url(QStringLiteral("/near.html")));
                far = site.Entities->FindByUrl(server.url(QStringLiteral("/far.html")));
            },
            mode == Local ? folder.path() : QString());
        EXPECT_TRUE(near) << mode;
        EXPECT_FALSE(far) << mode;
        // Without an announced length the size is "at least" what was read.
        EXPECT_EQ(size.startsWith(QLatin1Char('+')), mode == Chunked) << size.toStdString();
        EXPECT_TRUE(told(r, QStringLiteral("first 64 KB"))) << r.messages.join('\n').toStdString();
    }
}
