#include "tools/submission/engine/SiteList.h"
#include "tools/submission/engine/Submitter.h"

#include "testing/httpserver/TestHttpServer.h"

#include <gtest/gtest.h>

using zb::testing::ScriptedReply;
using zb::testing::TestHttpServer;

namespace {

struct LinkCase
{
    const char *html;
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
    EXPECT_EQ(StripHostPrefix(QStringLiteral("http://wwwexample.test")), QStringLiteral("wwwexample.test"));
    EXPECT_EQ(PageKey(QStringLiteral("/Dir/Page.HTML/")), QStringLiteral("/dir/page.html"));
    EXPECT_EQ(PageKey(QStringLiteral("/a b.html")), PageKey(QStringLiteral("/AB.html")));
    EXPECT_EQ(JoinSiteUrl(QStringLiteral("http://s/"), QStringLiteral("x.html")), QStringLiteral("http://s/x.html"));
    EXPECT_EQ(JoinSiteUrl(QStringLiteral("http://s"), QStringLiteral("/x.html")), QStringLiteral("http://s/x.html"));
    EXPECT_EQ(MaxDepthOfScanType(1), 1);
    EXPECT_EQ(MaxDepthOfScanType(4), -1);
}

class SiteListTest : public ::testing::Test
{
protected:
    SiteListTest() : rules(engines, ini, history), submitter(nullptr, 0, engines, history, rules) {}
    // Runs the job on this thread; the pages it listed, in order.
    QStringList scan(int type, const QString &param = QStringLiteral("Scan"))
    {
        auto job = zb::com::makeObject<TSiteList>(&submitter);
        job->SiteAddress = server.baseUrl();
        job->ScanType = type;
        job->ConfirmMissingPage = confirm;
        job->JobRun(nullptr, param);
        QStringList pages;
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

    EXPECT_EQ(scan(4), (QStringList{QStringLiteral("/"), QStringLiteral("/About.html"), QStringLiteral("/b/"),
                                    QStringLiteral("/deep.html")}));
    EXPECT_TRUE(complete);
    // Fetched as found (letter case kept), each once; the image asked once.
    EXPECT_EQ(count("GET", "/About.html"), 1);
    EXPECT_EQ(count("HEAD", "/about.html"), 0);
    EXPECT_EQ(count("HEAD", "/logo.png"), 1);
    EXPECT_EQ(count("GET", "/logo.png"), 0);
    EXPECT_EQ(count("GET", "/deep.html"), 1);

    // A HEAD that says HTML is followed by the GET at once.
    const auto &log = server.requests();
    for (size_t i = 0; i + 1 < log.size(); ++i)
        if (log[i].method == "HEAD" && log[i].path == "/About.html")
            EXPECT_EQ(log[i + 1].method + " " + log[i + 1].path, QByteArray("GET /About.html"));

    // Scan type 1: only the root page is read for links; its pages are
    // fetched as they are checked, and not again.
    server.clearRequests();
    EXPECT_EQ(scan(1), (QStringList{QStringLiteral("/"), QStringLiteral("/About.html"), QStringLiteral("/b/")}));
    EXPECT_EQ(count("GET", "/About.html"), 1);
    EXPECT_EQ(count("GET", "/"), 1);
    EXPECT_EQ(count("GET", "/deep.html"), 0);
}

TEST_F(SiteListTest, EndsAtARootThatIsMissingAtThePageCapAndWhenStopped)
{
    server.setReply("/", ScriptedReply::text("gone", 404));
    EXPECT_EQ(scan(4), QStringList{QStringLiteral("/")});
    EXPECT_FALSE(complete);

    QByteArray many;
    for (int i = 0; i < 20; ++i)
        many += "<a href=\"/p" + QByteArray::number(i) + ".html\">";
    server.setReply("/", ScriptedReply::text(many));
    server.setFallback([](const zb::testing::RecordedRequest &) { return ScriptedReply::text("page"); });
    submitter.Settings.ScanPageCap = 5;
    EXPECT_EQ(scan(4).size(), 5);
    EXPECT_EQ(why, QStringLiteral("page cap 5"));
    submitter.Settings.ScanTimeLimitS = 0;
    EXPECT_EQ(scan(4), QStringList{QStringLiteral("/")});
    EXPECT_EQ(why, QStringLiteral("time limit"));
}

TEST_F(SiteListTest, ATypedPageThatIsMissingIsAddedOnlyWhenConfirmed)
{
    server.setReply("/here.html", ScriptedReply::text("ok"));
    EXPECT_EQ(scan(4, QStringLiteral("/here.html")), QStringList{QStringLiteral("/here.html")});
    QString asked;
    confirm = [&](const QString &address) {
        asked = address;
        return false;
    };
    EXPECT_TRUE(scan(4, QStringLiteral("/gone.html")).isEmpty());
    EXPECT_EQ(asked, server.url(QStringLiteral("/gone.html")));
    confirm = [](const QString &) { return true; };
    EXPECT_EQ(scan(4, QStringLiteral("/gone.html")), QStringList{QStringLiteral("/gone.html")});
}

} // namespace
