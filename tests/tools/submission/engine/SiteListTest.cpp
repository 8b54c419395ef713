/*
 * Tests how a site's pages are found: the extraction of links from HTML, the helpers that compare
 * and join addresses, and the scan job that uses a local HTTP server as the site. The scan runs on
 * the test's own thread and reports through the submitter's progress events, from which the
 * fixture takes the pages in order and the reason for ending. The server's request log then shows
 * what was asked, how often and on which connection. Replies and settings last through a test, so
 * they must be in place before a scan, and the log has to be cleared between scans that are
 * counted separately.
 */
#include "tools/submission/engine/SiteList.h"
#include "tools/submission/engine/Submitter.h"

#include "testing/httpserver/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>

#include <chrono>
#include <thread>

using zb::testing::ScriptedReply;
using zb::testing::TestHttpServer;

namespace {

struct LinkCase
{
    const char *html;
    // The path of the page that holds the links. Relative links are resolved against its
    // directory: ../x.html on /a/b.html gives /x.html, and ./y.html gives /a/y.html.
    const char *current;
    QStringList links;
};

class ExtractSiteLinksTest : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(ExtractSiteLinksTest, GivesSiteRelativePaths)
{
    EXPECT_EQ(ExtractSiteLinks(GetParam().html, QStringLiteral("http://www.site.test"), QLatin1String(GetParam().current)),
              GetParam().links);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractSiteLinksTest,
    ::testing::Values(
        LinkCase{"<a href=\"../x.html\">", "/a/b.html", {QStringLiteral("/x.html")}},
        LinkCase{"<a href='./y.html'>", "/a/b.html", {QStringLiteral("/a/y.html")}},
        LinkCase{"<a href=\"/../../z.html\">", "/", {QStringLiteral("/z.html")}},
        LinkCase{"<A HREF=http://www.site.test/q.html>", "/a/b.html", {QStringLiteral("/q.html")}},
        // Another host's pages are left out, whatever the scheme or "www.".
        LinkCase{"<a href=\"http://other.test/p.html\">", "/a/b.html", {}},
        LinkCase{"<a href=\"https://www.zope.org/\"><a href=\"//cdn.test/x.html\">", "/", {}},
        LinkCase{"<a href=\"http://www.site.testing.test/p.html\"><a href=\"HTTPS://SITE.TEST/Q.html\">", "/",
                 {QStringLiteral("/Q.html")}},
        LinkCase{"<a href=\"//www.site.test/r.html\"><a href=\"/go?to=http://other.test/\">", "/",
                 {QStringLiteral("/r.html")}},
        // Control characters inside a value are dropped.
        LinkCase{"<a href=\"/long\tname\r\n.html\"><a href=\"http://ot\nher.test/\">", "/",
                 {QStringLiteral("/longname.html")}},
        LinkCase{"<a href=\"mailto:me@site.test\"><a href=\"#top\"><a href=\"javascript:go()\"><a href=\"/\">", "/", {}},
        LinkCase{"<a href=\"p.html#part\"> <a xhref=\"no.html\">", "/", {QStringLiteral("/p.html")}},
        LinkCase{"<img src=\"i.gif\"><img src = \"no.gif\"><meta content='0; URL=next.html'>", "/d/",
                 {QStringLiteral("/d/i.gif"), QStringLiteral("/d/next.html")}},
        // A relative name that starts like a host stays a page name.
        LinkCase{"<a href=\"www.html\">", "/", {QStringLiteral("/www.html")}},
        LinkCase{"href=\"/at-start.html\"", "/", {}}));

TEST(SiteListText, KeysAndAddresses)
{
    EXPECT_EQ(StripHostPrefix(QStringLiteral("http://www.site.test/a")), QStringLiteral("site.test/a"));
    EXPECT_EQ(StripHostPrefix(QStringLiteral("https://www2.site.test")), QStringLiteral("site.test"));
    // The prefix goes only when a dot ends it, with or without a digit after www, so a host whose
    // name merely begins with www keeps its letters.
    EXPECT_EQ(StripHostPrefix(QStringLiteral("http://wwwexample.test")), QStringLiteral("wwwexample.test"));
    // The key ignores letter case, spaces and a closing slash. It serves to recognise the same
    // page twice, while the address as found is the one to fetch.
    EXPECT_EQ(PageKey(QStringLiteral("/Dir/Page.HTML/")), QStringLiteral("/dir/page.html"));
    EXPECT_EQ(PageKey(QStringLiteral("/a b.html")), PageKey(QStringLiteral("/AB.html")));
    EXPECT_EQ(JoinSiteUrl(QStringLiteral("http://s/"), QStringLiteral("x.html")), QStringLiteral("http://s/x.html"));
    EXPECT_EQ(JoinSiteUrl(QStringLiteral("http://s"), QStringLiteral("/x.html")), QStringLiteral("http://s/x.html"));
    EXPECT_EQ(MaxDepthOfScanType(1), 1);
    // A depth of -1 stands for no limit.
    EXPECT_EQ(MaxDepthOfScanType(4), -1);
}

class SiteListTest : public ::testing::Test
{
protected:
    // The rules and the submitter are built from the members declared above them, so the order of
    // the declarations must be kept.
    SiteListTest() : rules(engines, ini, history), submitter(nullptr, 0, engines, history, rules) {}
    // Runs the job on this thread; the pages it listed, in order.
    QStringList scan(int type, const QString &param = QStringLiteral("Scan"))
    {
        auto job = zb::com::makeObject<TSiteList>(&submitter);
        job->SiteAddress = server.baseUrl();
        job->ScanType = type;
        job->ConfirmMissingPage = confirm;
        // The job is called directly and not started on a thread, so its events are complete when
        // the call returns. The parameter Scan scans the site, while a path handles that one typed
        // page.
        job->JobRun(nullptr, param);
        QStringList pages;
        // Taking the events empties the list, so a second scan in the same test does not see the
        // pages of the first. complete and why are overwritten when a scan reports its end.
        for (const TSubmitEvent &e : submitter.Progress.Take()) {
            if (e.Kind == TSubmitEvent::PageFound)
                pages.append(e.Text);
            if (e.Kind == TSubmitEvent::ScanEnded) {
                complete = e.Flag;
                why = e.Text;
            }
        }
        return pages;
    }
    int count(const QByteArray &method, const QByteArray &path)
    {
        // Paths are compared exactly, so /About.html and /about.html are counted apart, which
        // shows the spelling that was really requested.
        int n = 0;
        for (const auto &r : server.requests())
            n += r.method == method && r.path == path ? 1 : 0;
        return n;
    }

    TestHttpServer server;
    TCliDatabase engines;
    TRegisterIni ini;
    TSubmitHistory history;
    TSubmitRules rules;
    TSubmitter submitter;
    std::function<bool(const QString &)> confirm;
    bool complete = false;
    QString why;
};

TEST_F(SiteListTest, ScansBreadthFirstWithOnePagePerKey)
{
    server.setReply("/", ScriptedReply::text("<a href=\"/About.html\"><a href=\"/about.html\"><a href=\"logo.png\">"
                                             "<a href=\"" + server.baseUrl().toUtf8() + "/b/\">"));
    server.setReply("/About.html", ScriptedReply::text("<a href=\"deep.html\"><a href=\"/logo.png\">"));
    server.setReply("/b/", ScriptedReply::text("<a href=\"../About.html\">"));
    server.setReply("/deep.html", ScriptedReply::text("end"));
    ScriptedReply png = ScriptedReply::text("png");
    png.contentType = "image/png";
    server.setReply("/logo.png", png);

    // /deep.html is linked from /About.html, yet it follows /b/, because the links of the root are
    // finished before the next level. /about.html has the key of /About.html and is dropped, and
    // the image is not listed.
    EXPECT_EQ(scan(4), (QStringList{QStringLiteral("/"), QStringLiteral("/About.html"), QStringLiteral("/b/"),
                                    QStringLiteral("/deep.html")}));
    EXPECT_TRUE(complete);
    // Fetched as found (letter case kept), each once; the image asked once.
    EXPECT_EQ(count("GET", "/About.html"), 1);
    EXPECT_EQ(count("HEAD", "/about.html"), 0);
    EXPECT_EQ(count("HEAD", "/logo.png"), 1);
    EXPECT_EQ(count("GET", "/logo.png"), 0);
    EXPECT_EQ(count("GET", "/deep.html"), 1);

    // A HEAD that says HTML is followed by the GET at once, on its connection.
    const auto &log = server.requests();
    for (qsizetype i = 0; i + 1 < log.size(); ++i) {
        if (log[i].method != "HEAD" || log[i].path != "/About.html")
            continue;
        qsizetype next = i + 1;
        // Requests of other connections may lie in between in the log, so the search goes to the
        // next request from the same remote port, which identifies the connection.
        while (next < log.size() && log[next].remotePort != log[i].remotePort)
            ++next;
        ASSERT_LT(next, log.size());
        EXPECT_EQ(log[next].method + " " + log[next].path, QByteArray("GET /About.html"));
    }

    // Scan type 1: only the root page is read for links; its pages are
    // fetched as they are checked, and not again.
    server.clearRequests();
    EXPECT_EQ(scan(1), (QStringList{QStringLiteral("/"), QStringLiteral("/About.html"), QStringLiteral("/b/")}));
    EXPECT_EQ(count("GET", "/About.html"), 1);
    EXPECT_EQ(count("GET", "/"), 1);
    EXPECT_EQ(count("GET", "/deep.html"), 0);
}

// The links of a page are asked on several kept connections at once, and
// the scan lists what asking them one after another lists, in that order:
// pages, links that are no pages (a missing one, an image) and a page found
// on two pages, each asked once.
TEST_F(SiteListTest, LinksAskedAtOnceListWhatOneAtATimeLists)
{
    QByteArray root;
    for (int i = 0; i < 40; ++i)
        root += "<a href=\"/p" + QByteArray::number(i) + ".html\">";
    root += "<a href=\"/gone.html\"><a href=\"/i.png\">";
    server.setReply("/", ScriptedReply::text(root));
    server.setReply("/gone.html", ScriptedReply::text("gone", 404));
    ScriptedReply png = ScriptedReply::text("png");
    png.contentType = "image/png";
    server.setReply("/i.png", png);
    server.setFallback([](const zb::testing::RecordedRequest &r) {
        // A page /pN links to /qN and /qN+1, a page /qN back to the root;
        // some answers come slower than others.
        const QByteArray n = QByteArray::number(r.path.mid(2, r.path.indexOf('.') - 2).toInt());
        // Numbers divisible by 3 answer later, so with several connections the replies arrive out
        // of order and the scan has to restore the order itself.
        if (n.toInt() % 3 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (r.path.startsWith("/q"))
            return ScriptedReply::text("<a href=\"/\">");
        return ScriptedReply::text("<a href=\"/q" + n + ".html\"><a href=\"/q" + QByteArray::number(n.toInt() + 1)
                                   + ".html\">");
    });

    submitter.Settings.ScanConnections = 1;
    const QStringList one = scan(4);
    const size_t oneRequests = server.requests().size();
    // The log is cleared so that the counts below concern the second scan alone; the size of the
    // first was saved before.
    server.clearRequests();
    submitter.Settings.ScanConnections = 8;
    const QStringList eight = scan(4);
    EXPECT_TRUE(complete);
    EXPECT_EQ(eight, one);
    // The root, the 40 pages /p0 to /p39, and the 41 pages /q0 to /q40, since neighbouring /p
    // pages share a link. /q1.html, for example, is found on both /p0 and /p1.
    EXPECT_EQ(one.size(), 1 + 40 + 41);
    EXPECT_EQ(server.requests().size(), oneRequests);
    EXPECT_EQ(count("HEAD", "/gone.html"), 1);
    EXPECT_EQ(count("GET", "/gone.html"), 0);
    EXPECT_EQ(count("HEAD", "/q1.html"), 1);
    EXPECT_EQ(count("GET", "/q1.html"), 1);
    // Connections are kept: at most one per client.
    QSet<int> ports;
    for (const auto &r : server.requests())
        ports.insert(r.remotePort);
    EXPECT_LE(ports.size(), 8);
    // More than one port proves that the links were really asked in parallel; without this, a scan
    // on a single connection would pass as well.
    EXPECT_GT(ports.size(), 1);
}

TEST_F(SiteListTest, EndsAtARootThatIsMissingAtThePageCapAndWhenStopped)
{
    server.setReply("/", ScriptedReply::text("gone", 404));
    // The root is listed even though it answers 404, but the scan does not count as complete.
    EXPECT_EQ(scan(4), QStringList{QStringLiteral("/")});
    EXPECT_FALSE(complete);

    QByteArray many;
    for (int i = 0; i < 20; ++i)
        many += "<a href=\"/p" + QByteArray::number(i) + ".html\">";
    server.setReply("/", ScriptedReply::text(many));
    server.setFallback([](const zb::testing::RecordedRequest &) { return ScriptedReply::text("page"); });
    submitter.Settings.ScanPageCap = 5;
    // The cap includes the root, so four of the twenty links are listed before the scan ends.
    EXPECT_EQ(scan(4).size(), 5);
    EXPECT_EQ(why, QStringLiteral("page cap 5"));
    // With no time at all the root is still listed and the scan then ends. The cap of 5 is still
    // set, but the time limit is reached first.
    submitter.Settings.ScanTimeLimitS = 0;
    EXPECT_EQ(scan(4), QStringList{QStringLiteral("/")});
    EXPECT_EQ(why, QStringLiteral("time limit"));
}

TEST_F(SiteListTest, ATypedPageThatIsMissingIsAddedOnlyWhenConfirmed)
{
    server.setReply("/here.html", ScriptedReply::text("ok"));
    // An existing page is added without a question, and nothing else is listed, so a typed page
    // does not start a scan of the site.
    EXPECT_EQ(scan(4, QStringLiteral("/here.html")), QStringList{QStringLiteral("/here.html")});
    QString asked;
    confirm = [&](const QString &address) {
        asked = address;
        return false;
    };
    // The server has no reply set for this path, so the page counts as missing. The callback gets
    // the full address, and its refusal leaves the list empty.
    EXPECT_TRUE(scan(4, QStringLiteral("/gone.html")).isEmpty());
    EXPECT_EQ(asked, server.url(QStringLiteral("/gone.html")));
    confirm = [](const QString &) { return true; };
    EXPECT_EQ(scan(4, QStringLiteral("/gone.html")), QStringList{QStringLiteral("/gone.html")});
}

} // namespace
