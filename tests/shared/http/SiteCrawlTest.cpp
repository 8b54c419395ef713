// A small crawl of a generated site: the client, address resolution and
// the site generator together reach every page exactly once.
#include "shared/http/uHTTP.h"

#include "testing/httpserver/TestHttpServer.h"
#include "testing/sitegen/SiteGenerator.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QQueue>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::testing;

// Crawls breadth first from the root with one client and one body buffer. An address enters the
// set of seen ones when it is queued, not when it is fetched, so a page linked from several others
// that are still waiting is queued once; equal counts at the client and the server then show full
// coverage without repeats.
TEST(SiteCrawl, EveryGeneratedPageIsReachedOnce)
{
    const SiteGenerator site(60, 4);
    TestHttpServer server;
    site.serve(server);
    TDomainsIPList cache;
    TTimedHttpCli cli;
    cli.HostCache = &cache;
    QBuffer body;
    body.open(QIODevice::ReadWrite);
    cli.RcvdStream = &body;

    const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    QSet<QString> seen{server.url(QStringLiteral("/"))};
    QQueue<QString> queue;
    queue.enqueue(server.url(QStringLiteral("/")));
    int fetched = 0;
    while (!queue.isEmpty() && fetched < 200) {
        const QString url = queue.dequeue();
        // The same buffer takes each page, so the last page's links must be gone before the next
        // one arrives.
        body.buffer().clear();
        body.seek(0);
        cli.URL = url;
        ASSERT_EQ(cli.TimedGet(5000), 0) << url.toStdString();
        ASSERT_EQ(cli.StatusCode(), 200) << url.toStdString();
        ++fetched;
        for (const QRegularExpressionMatch &m : href.globalMatch(QString::fromUtf8(body.data()))) {
            QString target;
            JoinUrl(url, m.captured(1), target);
            if (!seen.contains(target)) {
                seen.insert(target);
                queue.enqueue(target);
            }
        }
    }
    EXPECT_EQ(fetched, site.pageCount());
    EXPECT_EQ(server.requestCount(), site.pageCount());
    // The root page is known by "/" and not as number 0, and 60 is one past the last number; files
    // 1 to 59 make up the 59 expected below.
    EXPECT_EQ(site.pageIndex(QStringLiteral("/pages/0.html")), -1);
    EXPECT_EQ(site.pageIndex(QStringLiteral("/pages/60.html")), -1);

    QTemporaryDir dir;
    ASSERT_TRUE(site.writeTo(dir.path()));
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("pages"))).entryList(QDir::Files).size(), 59);
    QFile page(dir.filePath(QStringLiteral("pages/7.html")));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_EQ(page.readAll(), site.pageHtml(7));
}
