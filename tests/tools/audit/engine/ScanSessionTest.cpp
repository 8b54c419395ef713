// A crawled site through its session files (zbscan's session step), and the
// records a new scan frees only after the window has let go of them.

#include "testing/httpserver/TestHttpServer.h"
#include "testing/zbscan/HeadlessScan.h"
#include "testing/zbscan/ScanSession.h"
#include "tests/tools/audit/engine/ScanFixtures.h"

#include "tools/audit/engine/ScanJobs.h"

#include <gtest/gtest.h>

using zb::testing::HeadlessScan;
using zb::audit::test::optionsFor;
using zb::testing::ScriptedReply;
using zb::testing::TestHttpServer;

namespace {

// Serves a small fixed site from a local server, scans it whole, and checks two things about the
// records the scan leaves. One test saves the finished scan as a session, loads it into a second
// scan that is never started, and compares the two sites. The other resets a scanned site and uses
// the window's action callback to see whether its records still existed when the interface was
// told to clear.
void serveSite(TestHttpServer &server)
{
    server.setReply("/", ScriptedReply::text("<title>Home</title><a href=/a.html>a</a> <a href=/missing.html>m</a>"
                                             "<img src=/logo.png><a href=/moved>moved</a><a href=/a.html#top>t</a>"
                                             // an anchor named like a page is still an anchor
                                             "<a href=/a.html#b.html>b</a>"));
    // Both fragments the home page links to exist here. The id b.html shares its name with the
    // page linked beside it, so the anchor and the page must stay separate records.
    server.setReply("/a.html", ScriptedReply::text("<h1 id=top>A</h1><a id=b.html href=/>home</a><a href=/b.html>b</a>"));
    server.setReply("/b.html", ScriptedReply::text("<a href=/gone.html>gone</a>"));
    server.setReply("/moved", ScriptedReply::redirect("/a.html", 301));
    server.setReply("/logo.png", ScriptedReply::text("PNG", 200));
    server.setReply("/missing.html", ScriptedReply::text("no", 404));
    // Linked from b.html only, so a scan reaches it through a.html and then b.html, three links
    // from home.
    server.setReply("/gone.html", ScriptedReply::text("gone", 410));
}

// A whole scan of the served site.
void crawl(HeadlessScan &scan)
{
    ASSERT_TRUE(scan.ok());
    scan.start(skEntireSite);
    ASSERT_TRUE(scan.waitFinished(60000));
}

// The scan list as the window keeps it: rows point to the site's records.
class WindowWithRows : public HeadlessScan
{
public:
    using HeadlessScan::HeadlessScan;
    // Stays -1 if ClearInterface never arrives or finds no Entities, which keeps those cases apart
    // from a count of 0.
    int recordsAtClear = -1;
    void ExecuteAction(zb::audit::SiteAction Action) override
    {
        if (Action == zb::audit::SiteAction::ClearInterface && site().Entities)
            recordsAtClear = site().Entities->GetCount();
    }
};

} // namespace

TEST(ScanSession, ACrawledSiteComesBackFromItsSession)
{
    TestHttpServer server;
    serveSite(server);
    const QString url = server.baseUrl() + QStringLiteral("/");
    HeadlessScan scan(optionsFor(url, QStringLiteral("crawled")));
    crawl(scan);
    QString error;
    ASSERT_TRUE(zb::testing::saveScanSession(scan.site(), error)) << error.toStdString();
    const QStringList lines = scan.problemLines();
    // Without this, two empty lists would pass the comparison below.
    ASSERT_FALSE(lines.isEmpty());

    HeadlessScan again(optionsFor(url, QStringLiteral("crawled")));
    ASSERT_TRUE(again.ok());
    // This scan is never started, so the results compared below come from the load.
    ASSERT_TRUE(zb::testing::loadScanSession(again.site(), error)) << error.toStdString();
    TSite &a = scan.site();
    TSite &b = again.site();
    EXPECT_EQ(again.problemLines(), lines);
    EXPECT_EQ(b.Links->GetCount(), a.Links->GetCount());
    EXPECT_EQ(b.Entities->GetCount(), a.Entities->GetCount());
    EXPECT_EQ(b.PageCount.load(), a.PageCount.load());
    EXPECT_EQ(b.ErrorCount.load(), a.ErrorCount.load());
    EXPECT_EQ(b.CheckedCount.load(), a.CheckedCount.load());
    EXPECT_EQ(b.ScanDate, a.ScanDate);
    // Records are matched by URL, not by position, so the loaded order may differ.
    for (int i = 0; i < a.Entities->Count(); ++i) {
        TEntity *e = a.Entities->GetItem(i);
        TEntity *f = b.Entities->FindByUrl(e->GetUrl());
        ASSERT_NE(f, nullptr) << e->GetUrl().toStdString();
        EXPECT_EQ(f->GetFlags(), e->GetFlags()) << e->GetUrl().toStdString();
        EXPECT_EQ(f->RespCode, e->RespCode) << e->GetUrl().toStdString();
        EXPECT_EQ(f->Deep, e->Deep) << e->GetUrl().toStdString();
        EXPECT_EQ(f->Children().size(), e->Children().size()) << e->GetUrl().toStdString();
        EXPECT_EQ(f->ParentsEnt().size(), e->ParentsEnt().size()) << e->GetUrl().toStdString();
    }
}

// A new scan clears the results only after the window has dropped its rows
// and the selection.
TEST(ScanSession, ANewScanFreesRecordsOnlyAfterTheWindowLetGo)
{
    TestHttpServer server;
    serveSite(server);
    const QString url = server.baseUrl() + QStringLiteral("/");
    WindowWithRows window(optionsFor(url, QStringLiteral("rescanned")));
    crawl(window);
    const int records = window.site().Entities->GetCount();
    // Makes index 2 valid below, and keeps the full count distinct from the single record expected
    // after the reset.
    ASSERT_GT(records, 3);
    window.site().SelectedEntity = window.site().Entities->GetItem(2);
    window.site().ResetForScan(url);
    // Equal to the full count only if ClearInterface came while every record was still in the
    // list.
    EXPECT_EQ(window.recordsAtClear, records);
    EXPECT_EQ(window.site().SelectedEntity, nullptr);
    EXPECT_EQ(window.site().Entities->GetCount(), 1);
}
