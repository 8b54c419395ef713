// Scans of whole sites on the real job manager against local servers: a
// fixture site with every status the checks tell apart, stop and continue,
// and a local folder scanned as the same site over HTTP.

#include "testing/datacentre/Certificates.h"
#include "testing/httpserver/StubResolver.h"
#include "testing/httpserver/TestHttpServer.h"
#include "testing/zbscan/HeadlessScan.h"
#include "testing/zbscan/ScanSession.h"
#include "host/core/Queue.h"
#include "tests/tools/audit/engine/ScanFixtures.h"

#include "tools/audit/engine/ContentChecks.h"
#include "tools/audit/engine/SchemeChecks.h"

#include "shared/http/HttpCli.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QMimeDatabase>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using zb::testing::HeadlessScan;
using zb::testing::HeadlessScanOptions;
using zb::testing::ScriptedReply;
using zb::testing::TestHttpServer;
using zb::audit::test::optionsFor;

namespace {

TEntity *entityOf(TSite &site, const QString &url)
{
    return site.Entities->FindByUrl(url);
}

// Serves the files of a folder as a static web server does: a folder
// without its "/" is redirected, a folder with it gets its index.html.
void serveFolder(TestHttpServer &server, const QString &folder)
{
    server.setFallback([&server, folder](const zb::testing::RecordedRequest &r) {
        const QString path = QUrl::fromPercentEncoding(r.path);
        const QFileInfo info(folder + path);
        if (info.isDir()) {
            if (!path.endsWith(QLatin1Char('/')))
                return ScriptedReply::redirect(server.url(path + QLatin1Char('/')).toUtf8(), 301);
            QFile index(info.filePath() + QStringLiteral("/index.html"));
            if (!index.open(QIODevice::ReadOnly))
                return ScriptedReply::text("forbidden", 403);
            return ScriptedReply::text(index.readAll());
        }
        QFile f(info.filePath());
        if (!f.open(QIODevice::ReadOnly))
            return ScriptedReply::text("not found", 404);
        ScriptedReply reply = ScriptedReply::text(f.readAll());
        static const QMimeDatabase mimes;
        const QList<QMimeType> types = mimes.mimeTypesForFileName(info.fileName());
        reply.contentType = types.isEmpty() ? QByteArray("application/octet-stream") : types.first().name().toUtf8();
        return reply;
    });
}

// A site of Count pages in a folder: page i links to 3i+1..3i+3, to the
// home page and, for every seventh page, to a page that does not exist.
void writeSite(const QString &folder, int count)
{
    QDir().mkpath(folder + QStringLiteral("/p"));
    for (int i = 0; i < count; ++i) {
        QByteArray html = "<html><head><title>Page " + QByteArray::number(i) + "</title></head><body>";
        for (int k = 1; k <= 3; ++k) {
            const int child = 3 * i + k;
            if (child < count)
                html += "<a href=\"/p/" + QByteArray::number(child) + ".html\">c</a>";
        }
        html += "<a href=\"/\">home</a><img src=\"/logo.png\">";
        if (i % 7 == 3)
            html += "<a href=\"/p/missing" + QByteArray::number(i) + ".html\">gone</a>";
        html += "</body></html>";
        QFile f(i == 0 ? folder + QStringLiteral("/index.html") : folder + QStringLiteral("/p/%1.html").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(html);
    }
    QFile logo(folder + QStringLiteral("/logo.png"));
    logo.open(QIODevice::WriteOnly);
    logo.write(QByteArray(3000, 'x'));
}

// writeSite's site of Count pages in a temporary folder, served over HTTP.
struct ServedSite
{
    explicit ServedSite(int Count)
    {
        writeSite(dir.path(), Count);
        serveFolder(server, dir.path());
        url = server.baseUrl() + QStringLiteral("/");
    }
    QTemporaryDir dir;
    TestHttpServer server;
    QString url;
};

struct Outcome
{
    QStringList lines;
    int pages = 0, checked = 0, errors = 0, links = 0, entities = 0;
};

Outcome outcomeOf(HeadlessScan &scan)
{
    TSite &site = scan.site();
    return {scan.problemLines(), site.PageCount.load(), site.CheckedCount.load(), site.ErrorCount.load(),
            site.Links->GetCount(), site.Entities->GetCount()};
}

// One uninterrupted scan of the whole site.
Outcome scanWhole(const QString &url, const QString &siteId, const QString &localRoot = QString())
{
    HeadlessScanOptions o = optionsFor(url, siteId);
    o.localRoot = localRoot;
    HeadlessScan scan(o);
    scan.start(skEntireSite);
    if (!scan.waitFinished(60000)) {
        ADD_FAILURE() << "the scan did not finish";
        return {};
    }
    return outcomeOf(scan);
}

void expectSame(const Outcome &a, const Outcome &b)
{
    EXPECT_EQ(a.lines, b.lines);
    EXPECT_EQ(a.pages, b.pages);
    EXPECT_EQ(a.checked, b.checked);
    EXPECT_EQ(a.errors, b.errors);
    EXPECT_EQ(a.links, b.links);
    EXPECT_EQ(a.entities, b.entities);
}

// A page whose answer is held, once gated, until it is let go: a scan is
// stopped while one of its checks waits for that page.
class HeldPage
{
public:
    zb::testing::ReplyHandler handler(const QByteArray &Body)
    {
        return [this, Body](const zb::testing::RecordedRequest &) {
            std::unique_lock guard(m_lock);
            if (m_gated) {
                ++m_held;
                m_changed.wait_for(guard, std::chrono::seconds(20), [this] { return !m_gated; });
            }
            return ScriptedReply::text(Body);
        };
    }
    void gate()
    {
        std::lock_guard guard(m_lock);
        m_gated = true;
    }
    // Starts Scan, stops it once the held page was asked for, lets the page
    // go and waits for the scan's end; false (with the failure told) when
    // the page was never asked for or the scan did not end.
    bool stopWhileHeld(HeadlessScan &Scan)
    {
        Scan.start(skEntireSite);
        for (int i = 0; i < 20000 && m_held == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GT(m_held.load(), 0);
        Scan.stop();
        {
            std::lock_guard guard(m_lock);
            m_gated = false;
        }
        m_changed.notify_all();
        const bool ended = Scan.waitFinished(60000);
        EXPECT_TRUE(ended);
        return m_held > 0 && ended;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_gated = false;
    std::atomic<int> m_held{0};
};

} // namespace

TEST(Scan, FixtureSiteWithEveryStatus)
{
    TestHttpServer::Options so;
    so.threads = 16;
    TestHttpServer server(so);
    ASSERT_TRUE(server.isListening());
    const QByteArray ext = QStringLiteral("http://localhost:%1").arg(server.port()).toUtf8();
    server.setReply("/", ScriptedReply::text(
        "<html><head><title>Home</title></head><body>"
        "<a href=ok.html>ok</a><a href=/moved301>301</a><a href=/found302>302</a><a href=/other303>303</a>"
        "<a href=/notmod304>304</a><a href=/temp307>307</a><a href=/auth401>401</a><a href=/forbidden403>403</a>"
        "<a href=/missing404>404</a><a href=/gone410>410</a><a href=/error500>500</a><a href=/stall>stall</a>"
        "<a href=/big.bin>big</a><a href=refresh.html>refresh</a><a href=frames.html>frames</a>"
        "<a href=form.html>form</a><a href=\"anchors.html#present\">a1</a><a href=\"anchors.html#absent\">a2</a>"
        "<a href=\"mailto:someone@example.com\">m1</a><a href=\"mailto:bad@@example.com\">m2</a>"
        "<a href=\"ftp://user:pw@files.example.com:21/pub/f.zip;type=i\">f</a><a href=\"news:comp.lang\">n</a>"
        "<a href=\"" + ext + "/outside.html\">ext</a>"
        "<script>var next = '/scripted-missing.html';</script>"
        "</body></html>"));
    server.setReply("/ok.html", ScriptedReply::text("<html><title>Ok</title><a href=\"/\">home</a></html>"));
    server.setReply("/moved301", ScriptedReply::redirect("/ok.html", 301));
    server.setReply("/found302", ScriptedReply::redirect("/target302.html", 302));
    server.setReply("/other303", ScriptedReply::redirect("/ok.html", 303));
    server.setReply("/temp307", ScriptedReply::redirect("/ok.html", 307));
    server.setReply("/target302.html", ScriptedReply::text("<html>target</html>"));
    server.setReply("/notmod304", ScriptedReply::text("", 304));
    server.setReply("/auth401", ScriptedReply::text("no", 401).header("WWW-Authenticate", "Basic realm=x"));
    server.setReply("/forbidden403", ScriptedReply::text("no", 403));
    server.setReply("/gone410", ScriptedReply::text("gone", 410));
    server.setReply("/error500", ScriptedReply::text("oops", 500));
    ScriptedReply stall = ScriptedReply::text("late");
    stall.stallMs = 6000;  // past both tries of the scan's two-second time-out
    server.setReply("/stall", stall);
    ScriptedReply big;
    big.contentType = "application/octet-stream";
    big.generatedSize = 8 * 1024 * 1024;
    server.setReply("/big.bin", big);
    server.setReply("/refresh.html", ScriptedReply::text(
        "<html><head><meta http-equiv=refresh content=\"0; URL=/refreshed.html\"></head></html>"));
    server.setReply("/refreshed.html", ScriptedReply::text("<html>after refresh</html>"));
    server.setReply("/frames.html", ScriptedReply::text(
        "<frameset><frame src=/frame1.html><frame src=/noframe.html></frameset>"));
    server.setReply("/frame1.html", ScriptedReply::text("<html>frame</html>"));
    server.setReply("/form.html", ScriptedReply::text("<form action=/post.cgi><input name=q type=text></form>"));
    server.setReply("/anchors.html", ScriptedReply::text("<h1 id=present>here</h1>"));
    server.setReply("/outside.html", ScriptedReply::text("<a href=/never-followed.html>x</a>"));

    const QString base = server.baseUrl();
    HeadlessScan scan(optionsFor(base + QStringLiteral("/"), QStringLiteral("fixture"), 2, 2));
    ASSERT_TRUE(scan.ok());
    scan.start(skEntireSite);
    ASSERT_TRUE(scan.waitFinished(60000));
    EXPECT_FALSE(scan.interrupted());

    const QString home = base + QStringLiteral("/");
    const auto line = [&](const char *status, const QString &source, const char *target) -> QString {
        return QLatin1String(status) + QLatin1Char(' ') + source + QStringLiteral(" -> ")
               + (QString::fromLatin1(target).contains(QLatin1Char(':')) ? QString::fromLatin1(target)
                                                                         : base + QLatin1String(target));
    };
    QStringList expected = {
        line("10060", home, "/stall"),
        line("301", home, "/moved301"),
        line("302", home, "/found302"),
        line("303", home, "/other303"),
        line("307", home, "/temp307"),
        line("401", home, "/auth401"),
        line("403", home, "/forbidden403"),
        line("404", base + QStringLiteral("/frames.html"), "/noframe.html"),
        line("404", home, "/missing404"),
        line("404", home, "/scripted-missing.html"),
        line("410", home, "/gone410"),
        line("500", home, "/error500"),
        line("anchor", home, "/anchors.html#absent"),
        line("error", home, "mailto:bad@@example.com"),
    };
    expected.sort();
    EXPECT_EQ(scan.problemLines(), expected);

    TSite &site = scan.site();
    // zbscan's count of links to a failed URL, from its one pass over the
    // links, is that of the links asked one by one: every link counts (one
    // line may stand for several), the redirects do not.
    int broken = 0;
    for (int i = 0; i < site.Links->Count(); ++i) {
        TEntity *target = site.Links->GetItem(i)->Target();
        broken += target && target->SchemeBehavior().IsError() ? 1 : 0;
    }
    const zb::testing::SiteProblems problems = zb::testing::siteProblems(site);
    EXPECT_EQ(problems.brokenLinks, broken);
    EXPECT_GE(broken, 10);
    EXPECT_EQ(problems.lines.size(), size_t(expected.size()));
    const auto at = [&](const char *path) { return entityOf(site, base + QLatin1String(path)); };
    ASSERT_NE(at("/found302"), nullptr);
    EXPECT_EQ(at("/found302")->CondPhrase(), QStringLiteral("--> ") + base + QStringLiteral("/target302.html"));
    EXPECT_EQ(at("/found302")->GetFlags() & (esWarning | esRedirect), esWarning | esRedirect);
    ASSERT_NE(at("/target302.html"), nullptr);
    EXPECT_EQ(at("/target302.html")->RespCode, 200);
    EXPECT_EQ(at("/notmod304")->GetFlags(), esOk);
    EXPECT_EQ(at("/stall")->CondPhrase(), QStringLiteral("Time-out"));
    EXPECT_EQ(at("/stall")->GetFlags(), esError | esNotScanned);
    // The large file is measured, not fetched whole.
    EXPECT_EQ(at("/big.bin")->RespCode, 200);
    EXPECT_EQ(at("/big.bin")->SizeN, 8 * 1024 * 1024);
    EXPECT_TRUE(at("/big.bin")->SchemeBehavior().IsOk());
    ASSERT_NE(at("/refreshed.html"), nullptr);
    EXPECT_EQ(at("/refreshed.html")->RespCode, 200);
    EXPECT_TRUE(at("/frames.html")->ContentBehavior()->HasFrames());
    EXPECT_TRUE(at("/form.html")->ContentBehavior()->HasForms());
    EXPECT_TRUE(at("/anchors.html#present")->SchemeBehavior().IsOk());
    EXPECT_TRUE(at("/")->ContentBehavior()->HasBrokenLinks());
    EXPECT_TRUE(at("/")->ContentBehavior()->HasBrokenAnchors());
    // Outside the site: checked, its links not followed.
    TEntity *outside = entityOf(site, QString::fromUtf8(ext) + QStringLiteral("/outside.html"));
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->RespCode, 200);
    EXPECT_EQ(entityOf(site, QString::fromUtf8(ext) + QStringLiteral("/never-followed.html")), nullptr);
    EXPECT_EQ(at("/never-followed.html"), nullptr);
    // Syntax checks and schemes that are not scanned.
    TEntity *ftp = entityOf(site, QStringLiteral("ftp://user:pw@files.example.com:21/pub/f.zip;type=i"));
    ASSERT_NE(ftp, nullptr);
    EXPECT_EQ(ftp->CondPhrase(), QStringLiteral(" OK - Syntax checked only"));
    TEntity *news = entityOf(site, QStringLiteral("news:comp.lang"));
    ASSERT_NE(news, nullptr);
    EXPECT_EQ(news->GetFlags() & (esNotChecked | esNotScanned), esNotChecked | esNotScanned);
    EXPECT_EQ(news->CondPhrase(), QStringLiteral("#Dezezev doesn't scan such links"));
    // The stalled URL was tried twice; every other URL once.
    // The settings name no agent: every request carries the suite's own,
    // which a site's statistics count as a robot's.
    int stallRequests = 0, homeRequests = 0;
    for (const auto &r : server.requests()) {
        stallRequests += r.path == "/stall";
        homeRequests += r.path == "/";
        EXPECT_EQ(r.header("User-Agent"), zb::http::suiteAgent().toUtf8()) << r.path.toStdString();
    }
    EXPECT_EQ(stallRequests, 2);
    EXPECT_EQ(homeRequests, 1);
    // Counters: every URL but the one not scanned has a result.
    EXPECT_EQ(site.CheckedCount.load(), site.Entities->GetCount() - 1);
    EXPECT_EQ(site.ErrorCount.load(), 10);
    EXPECT_GT(scan.rowEvents(), 0);
    EXPECT_EQ(site.ScanState.load(), 0);
    for (int i = 0; i < site.Entities->GetCount(); ++i)
        EXPECT_EQ(site.Entities->GetItem(i)->GetFlags() & esQueued, 0) << site.Entities->GetItem(i)->GetUrl().toStdString();
}

// Many links to hosts that do not resolve and to one that does, checked by
// several threads through a stub resolver: each name is looked up once, each
// link to a failed host (one with a fragment too) carries the lookup failure.
TEST(Scan, ExternalHostsAreLookedUpOnceAndTheirFailureReported)
{
    TestHttpServer::Options so;
    so.threads = 16;
    TestHttpServer server(so);
    ASSERT_TRUE(server.isListening());
    const QString other = QStringLiteral("http://other.test:%1").arg(server.port());
    QByteArray home = "<html><head><title>Home</title></head><body>";
    for (int i = 0; i < 30; ++i) {
        home += "<a href=\"http://gone1.test/p" + QByteArray::number(i) + ".html\">g</a>";
        home += "<a href=\"http://GONE2.test/q" + QByteArray::number(i) + "\">g</a>";
    }
    home += "<a href=\"http://gone1.test/page.html#part\">f</a>";
    for (const char *suffix : {"", "#present", "#absent"})
        home += "<a href=\"" + other.toUtf8() + "/ext.html" + suffix + "\">o</a>";
    home += "</body></html>";
    server.setReply("/", ScriptedReply::text(home));
    server.setReply("/ext.html", ScriptedReply::text("<html><h1 id=present>here</h1></html>"));

    zb::testing::StubResolver stub;
    stub.known = QStringList{QStringLiteral("other.test")};
    stub.delayMs = 20;  // lets the checks overlap
    HeadlessScan scan(optionsFor(server.baseUrl() + QStringLiteral("/"), QStringLiteral("lookups")));
    ASSERT_TRUE(scan.ok());
    scan.site().HostCache->Lookups().SetResolver(stub.function());
    scan.start(skEntireSite);
    ASSERT_TRUE(scan.waitFinished(60000));

    const QHash<QString, int> lookups = stub.counts();
    EXPECT_EQ(lookups.size(), 4) << QStringList(lookups.keys()).join(QLatin1Char(',')).toStdString();
    for (auto it = lookups.cbegin(); it != lookups.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    const QString start = server.baseUrl() + QStringLiteral("/");
    const QStringList lines = scan.problemLines();
    int failed = 0;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("11001 ")))
            ++failed;
    }
    EXPECT_EQ(failed, 62);  // with the page of the fragment link
    EXPECT_TRUE(lines.contains(QStringLiteral("11001 ") + start + QStringLiteral(" -> http://gone1.test/page.html#part")));
    EXPECT_TRUE(lines.contains(QStringLiteral("anchor ") + start + QStringLiteral(" -> ") + other + QStringLiteral("/ext.html#absent")));
    EXPECT_EQ(lines.size(), 63) << lines.join(QLatin1Char('\n')).toStdString();

    TSite &site = scan.site();
    const QString gone = QStringLiteral("can't resolve hostname (gone1.test) to IP address");
    for (const char *url : {"http://gone1.test/p7.html", "http://gone1.test/page.html#part"}) {
        TEntity *e = entityOf(site, QLatin1String(url));
        ASSERT_NE(e, nullptr) << url;
        EXPECT_EQ(e->RespCode, 11001) << url;
        EXPECT_EQ(e->CondPhrase(), gone) << url;
        EXPECT_EQ(e->GetFlags() & (esError | esNotScanned), esError | esNotScanned) << url;
    }
    TEntity *present = entityOf(site, other + QStringLiteral("/ext.html#present"));
    ASSERT_NE(present, nullptr);
    EXPECT_TRUE(present->SchemeBehavior().IsOk());

    // The failures were kept for the scan, however long it ran; a rescan of
    // the bad links looks each failed name up again, once.
    EXPECT_EQ(site.HostCache->Lookups().FailedLifetime(), zb::http::HostLookups::KeepFailures);
    scan.start(skBadOnly);
    ASSERT_TRUE(scan.waitFinished(60000));
    const QHash<QString, int> again = stub.counts();
    for (const char *name : {"gone1.test", "gone2.test"})
        EXPECT_EQ(again.value(QLatin1String(name)), 2) << name;
    EXPECT_EQ(entityOf(site, QStringLiteral("http://gone1.test/p7.html"))->RespCode, 11001);
}

// Links to "#" are left out by the default exclusion "*#"; anchors into a
// page that is not found are that page's failure, reported once with it;
// anchors missing from a page that is there are each reported.
TEST(Scan, AnchorsIntoAMissingPageAreThatPagesFailure)
{
    TestHttpServer server;
    server.setReply("/", ScriptedReply::text("<html><body><a href=\"#\">top</a><a href=\"#here\">h</a>"
                                             "<a href=\"#nowhere\">n</a><a href=\"gone.html#a1\">1</a>"
                                             "<a href=\"gone.html#a2\">2</a><a href=\"gone.html#a3\">3</a>"
                                             "<a href=\"there.html#b\">b</a><h2 id=\"here\">x</h2></body></html>"));
    server.setReply("/there.html", ScriptedReply::text("<html><body><a href=\"#\">top</a></body></html>"));
    server.setFallback([](const zb::testing::RecordedRequest &) { return ScriptedReply::text("gone", 404); });
    HeadlessScan scan(optionsFor(server.baseUrl() + QStringLiteral("/"), QStringLiteral("anchors")));
    ASSERT_TRUE(scan.ok());
    scan.start(skEntireSite);
    ASSERT_TRUE(scan.waitFinished(60000));
    const QString start = server.baseUrl() + QStringLiteral("/");
    QStringList lines = scan.problemLines();
    lines.sort();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("404 ") + start + QStringLiteral(" -> ") + start + QStringLiteral("gone.html"),
                                  QStringLiteral("anchor ") + start + QStringLiteral(" -> ") + start + QStringLiteral("#nowhere"),
                                  QStringLiteral("anchor ") + start + QStringLiteral(" -> ") + start + QStringLiteral("there.html#b")}))
        << lines.join(QLatin1Char('\n')).toStdString();
}

TEST(Scan, StopAndContinueGiveTheUninterruptedResult)
{
    QTemporaryDir dir;
    writeSite(dir.path(), 120);
    TestHttpServer::Options so;
    so.threads = 16;
    TestHttpServer server(so);
    serveFolder(server, dir.path());
    const QString url = server.baseUrl() + QStringLiteral("/");

    const Outcome whole = scanWhole(url, QStringLiteral("whole"));
    EXPECT_EQ(whole.pages, 120);
    EXPECT_EQ(whole.errors, 17);

    // Pages past 60 are held until the scan has been stopped.
    HeldPage held;
    server.setHandler("/p/61.html", held.handler("<a href=/p/62.html>x</a>"));
    held.gate();
    HeadlessScan scan(optionsFor(url, QStringLiteral("resumed")));
    ASSERT_TRUE(held.stopWhileHeld(scan));
    EXPECT_TRUE(scan.interrupted());
    EXPECT_LT(scan.site().CheckedCount.load(), whole.checked);
    // The held page is served as written from now on.
    server.setHandler("/p/61.html", [&](const zb::testing::RecordedRequest &) {
        QFile f(dir.path() + QStringLiteral("/p/61.html"));
        f.open(QIODevice::ReadOnly);
        return ScriptedReply::text(f.readAll());
    });
    scan.start(skContinue);
    ASSERT_TRUE(scan.waitFinished(60000));
    EXPECT_FALSE(scan.interrupted());
    expectSame(outcomeOf(scan), whole);
}

// Anchors wait for their page's check. A scan stopped before the page was
// checked keeps them in the page's "WAITEDANCHORS" list (the session holds
// it); the continued scan checks them, as the uninterrupted scan does.
TEST(Scan, AnchorsWaitingForAPageAStopLeftUncheckedAreCheckedOnContinue)
{
    TestHttpServer server;
    server.setReply("/", ScriptedReply::text("<a href=\"c.html\">c</a><a href=\"b.html#x\">x</a>"
                                             "<a href=\"b.html#y\">y</a><a href=\"b.html\">b</a>"));
    server.setReply("/b.html", ScriptedReply::text("<p id=\"x\">x</p>"));
    // c.html is held, once gated, until the scan has been stopped.
    HeldPage held;
    server.setHandler("/c.html", held.handler("<p>c</p>"));
    const QString base = server.baseUrl();
    const auto optionsOf = [&](const QString &id) {
        HeadlessScanOptions o = optionsFor(base + QStringLiteral("/"), id);
        o.general.ScanAnch = 1;
        // One worker: c.html, queued before b.html, holds it until the stop.
        o.threads = 1;
        return o;
    };
    Outcome expected;
    {
        HeadlessScan whole(optionsOf(QStringLiteral("whole")));
        whole.start(skEntireSite);
        ASSERT_TRUE(whole.waitFinished(60000));
        expected = outcomeOf(whole);
    }
    EXPECT_EQ(expected.lines, QStringList{QStringLiteral("anchor ") + base + QStringLiteral("/ -> ") + base
                                          + QStringLiteral("/b.html#y")});

    held.gate();
    HeadlessScan scan(optionsOf(QStringLiteral("stopped")));
    ASSERT_TRUE(held.stopWhileHeld(scan));
    EXPECT_TRUE(scan.interrupted());
    TEntity *b = entityOf(scan.site(), base + QStringLiteral("/b.html"));
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->GetFlags() & esNotChecked);
    const TNamedStringLists lists = b->PropertyLists().toLists();
    const QStringList *waited = FindSubList(lists, QStringLiteral("WAITEDANCHORS"));
    ASSERT_TRUE(waited);
    EXPECT_EQ(*waited, (QStringList{base + QStringLiteral("/b.html#x"), base + QStringLiteral("/b.html#y")}));

    scan.start(skContinue);
    ASSERT_TRUE(scan.waitFinished(60000));
    EXPECT_FALSE(scan.interrupted());
    expectSame(outcomeOf(scan), expected);
    EXPECT_FALSE(FindSubList(b->PropertyLists().toLists(), QStringLiteral("WAITEDANCHORS")));
}

// The scan's control job waits on a worker of the same pool as the checks:
// with one worker it must not keep the only place they need.
TEST(Scan, OneWorkerScansTheWholeSite)
{
    ServedSite site(100);
    const QString &url = site.url;
    const Outcome whole = scanWhole(url, QStringLiteral("many"));
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        HeadlessScanOptions o = optionsFor(url, QStringLiteral("one%1").arg(threads));
        o.threads = threads;
        HeadlessScan scan(o);
        scan.start(skEntireSite);
        ASSERT_TRUE(scan.waitFinished(60000)) << "checked " << scan.site().CheckedCount.load();
        EXPECT_FALSE(scan.interrupted());
        EXPECT_EQ(scan.site().PageCount.load(), 100);
        expectSame(outcomeOf(scan), whole);
    }
}

// Pages' bodies are read into buffers the site keeps from page to page: a
// short page read after a long one into the same buffer (one worker) holds
// its own bytes only, never the long page's tail, and the site keeps
// buffers only within its bounds.
TEST(Scan, APageReadIntoABufferALongerPageLeftHasItsOwnLinksOnly)
{
    QTemporaryDir dir;
    const auto write = [&dir](const QString &name, const QByteArray &html) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(html);
    };
    // index -> long (200 KB, past the mapping threshold, its links at its
    // end) -> short -> last.
    write(QStringLiteral("index.html"), "<html><body><a href=\"long.html\">long</a></body></html>");
    write(QStringLiteral("long.html"), "<html><body><p>" + QByteArray(200 * 1024, 'x')
                                           + "</p><a href=\"short.html\">s</a><a href=\"onlylong.html\">o</a>"
                                             "</body></html>");
    write(QStringLiteral("short.html"), "<html><body><a href=\"last.html\">l</a></body></html>");
    write(QStringLiteral("onlylong.html"), "<html><body>o</body></html>");
    write(QStringLiteral("last.html"), "<html><body>l</body></html>");
    TestHttpServer server;
    serveFolder(server, dir.path());
    HeadlessScanOptions o = optionsFor(server.baseUrl() + QStringLiteral("/"), QStringLiteral("kept"));
    o.threads = 1;
    HeadlessScan scan(o);
    scan.start(skEntireSite);
    ASSERT_TRUE(scan.waitFinished(60000));
    EXPECT_EQ(scan.site().PageCount.load(), 5);
    TEntity *shortPage = entityOf(scan.site(), server.url(QStringLiteral("/short.html")));
    ASSERT_NE(shortPage, nullptr);
    QStringList targets;
    for (TLink *l : shortPage->Children())
        targets << (l->Target() ? l->Target()->GetUrl() : QString());
    EXPECT_EQ(targets.join(QLatin1Char(' ')).toStdString(), server.url(QStringLiteral("/last.html")).toStdString());
    TEntity *onlyLong = entityOf(scan.site(), server.url(QStringLiteral("/onlylong.html")));
    ASSERT_NE(onlyLong, nullptr);
    EXPECT_EQ(onlyLong->ParentsRef().size(), 1);

    // The bounds: a buffer past kKeptBodyBytes, or still shared, is not
    // kept; those kept hold kKeptBodiesBytes at most; a buffer taken is
    // empty and keeps its room.
    TSite &site = scan.site();
    const auto withRoom = [](qsizetype bytes) {
        QByteArray b;
        b.reserve(bytes);
        b.append("stale");
        return b;
    };
    site.DropBodyBuffers();
    site.GiveBodyBuffer(withRoom(TSite::kKeptBodyBytes + 4096));
    QByteArray shared = withRoom(4096);
    QByteArray other = shared;
    site.GiveBodyBuffer(std::move(other));
    EXPECT_EQ(site.TakeBodyBuffer().capacity(), 0);
    // A buffer without room (a failed request's) is not kept over one with.
    site.GiveBodyBuffer(withRoom(4096));
    site.GiveBodyBuffer(QByteArray());
    EXPECT_GE(site.TakeBodyBuffer().capacity(), 4096);
    EXPECT_EQ(site.TakeBodyBuffer().capacity(), 0);
    const qsizetype room = TSite::kKeptBodyBytes - 4096;
    for (qsizetype i = 0; i <= TSite::kKeptBodiesBytes / room; ++i)
        site.GiveBodyBuffer(withRoom(room));
    qsizetype kept = 0;
    for (QByteArray b = site.TakeBodyBuffer(); b.capacity() > 0; b = site.TakeBodyBuffer()) {
        EXPECT_TRUE(b.isEmpty());
        EXPECT_GE(b.capacity(), room);
        kept += b.capacity();
    }
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, TSite::kKeptBodiesBytes);

    // A thread takes the buffer it gave back itself before those another
    // thread gave back after it; a thread that gave none takes the last.
    site.DropBodyBuffers();
    std::promise<void> given, othersGiven;
    std::thread worker([&] {
        site.GiveBodyBuffer(withRoom(8192));
        given.set_value();
        othersGiven.get_future().wait();
        EXPECT_EQ(site.TakeBodyBuffer().capacity(), withRoom(8192).capacity());
    });
    given.get_future().wait();
    site.GiveBodyBuffer(withRoom(4096));
    site.GiveBodyBuffer(withRoom(16384));
    othersGiven.set_value();
    worker.join();
    std::thread([&] { EXPECT_EQ(site.TakeBodyBuffer().capacity(), withRoom(16384).capacity()); }).join();
}

// Two scans in one process (each with its job manager, as two audit windows
// of tests or tools have): the second runs while the first exists, idle or
// scanning, and each gives the site's whole result.
TEST(Scan, TwoScansInOneProcessEachGiveTheWholeResult)
{
    ServedSite site(60);
    const Outcome whole = scanWhole(site.url, QStringLiteral("alone"));
    EXPECT_EQ(whole.pages, 60);
    HeadlessScan first(optionsFor(site.url, QStringLiteral("first")));
    first.start(skEntireSite);
    ASSERT_TRUE(first.waitFinished(60000));
    expectSame(outcomeOf(first), whole);
    {
        HeadlessScan second(optionsFor(site.url, QStringLiteral("second")));
        second.start(skEntireSite);
        ASSERT_TRUE(second.waitFinished(60000)) << "checked " << second.site().CheckedCount.load();
        expectSame(outcomeOf(second), whole);
    }
    HeadlessScan third(optionsFor(site.url, QStringLiteral("third")));
    first.start(skEntireSite);
    third.start(skEntireSite);
    ASSERT_TRUE(third.waitFinished(60000)) << "checked " << third.site().CheckedCount.load();
    ASSERT_TRUE(first.waitFinished(60000)) << "checked " << first.site().CheckedCount.load();
    expectSame(outcomeOf(third), whole);
    expectSame(outcomeOf(first), whole);
}

// Anchor checks are batched in the site, not a job each: hundreds of
// anchors are all checked, with their verdicts, by a few jobs, on one
// worker as on several. Thousands waiting for their pages come as one
// batch, shared out in chunks (the last one longer) among runs of the
// anchor job; the anchors of two pages come mixed, each checked in its own.
TEST(Scan, ManyAnchorsAreCheckedInBatches)
{
    // Anchor I is in other.html when I % 3 == 0, else in doc.html; doc.html
    // has the even ones, other.html the odd ones.
    const auto pageOf = [](int i) { return i % 3 == 0 ? QByteArray("other.html") : QByteArray("doc.html"); };
    const auto exists = [](int i) { return (i % 3 == 0) == (i % 2 == 1); };
    for (const int anchors : {400, 5000}) {
        TestHttpServer server;
        QByteArray home = "<html><body><a href=doc.html>doc</a><a href=other.html>other</a>";
        QByteArray doc = "<html><body>", other = "<html><body>";
        int missing = 0;
        for (int i = 0; i < anchors; ++i) {
            home += "<a href=\"" + pageOf(i) + "#a" + QByteArray::number(i) + "\">x</a>";
            (i % 2 == 0 ? doc : other) += "<h2 id=a" + QByteArray::number(i) + ">h</h2>";
            missing += exists(i) ? 0 : 1;
        }
        server.setReply("/", ScriptedReply::text(home + "</body></html>"));
        server.setReply("/doc.html", ScriptedReply::text(doc + "</body></html>"));
        server.setReply("/other.html", ScriptedReply::text(other + "</body></html>"));
        const QString base = server.baseUrl();
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(QStringLiteral("%1 anchors, %2 threads").arg(anchors).arg(threads).toStdString());
            HeadlessScanOptions o = optionsFor(base + QStringLiteral("/"),
                                               QStringLiteral("anchors%1-%2").arg(anchors).arg(threads));
            o.threads = threads;
            HeadlessScan scan(o);
            const int jobsBefore = zb::host::TJobManager::AddJobCalls.load();
            scan.start(skEntireSite);
            ASSERT_TRUE(scan.waitFinished(60000));
            const int jobs = zb::host::TJobManager::AddJobCalls.load() - jobsBefore;
            TSite &site = scan.site();
            EXPECT_EQ(site.CheckedCount.load(), 3 + anchors);
            EXPECT_EQ(site.ErrorCount.load(), missing);
            const QStringList lines = scan.problemLines();
            EXPECT_EQ(lines.size(), missing);
            EXPECT_TRUE(lines.contains(QStringLiteral("anchor ") + base + QStringLiteral("/ -> ") + base
                                       + QStringLiteral("/doc.html#a1")));
            EXPECT_TRUE(lines.contains(QStringLiteral("anchor ") + base + QStringLiteral("/ -> ") + base
                                       + QStringLiteral("/other.html#a0")));
            for (int i = anchors - 6; i < anchors; ++i) {
                TEntity *e = entityOf(site, base + QLatin1Char('/') + QString::fromLatin1(pageOf(i))
                                                + QStringLiteral("#a%1").arg(i));
                ASSERT_NE(e, nullptr) << i;
                EXPECT_EQ(bool(e->GetFlags() & esOk), exists(i)) << i;
            }
            EXPECT_LT(jobs, 40);
        }
    }
}

TEST(Scan, LocalFolderGivesTheHttpResult)
{
    ServedSite site(60);
    const QString &url = site.url;
    const Outcome overHttp = scanWhole(url, QStringLiteral("http"));
    site.server.clearRequests();
    expectSame(scanWhole(url, QStringLiteral("local"), site.dir.path()), overHttp);
    EXPECT_EQ(site.server.requestCount(), 0);
    EXPECT_EQ(overHttp.pages, 60);
}

TEST(Scan, LocalFolderRedirectsAndListsFolders)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/docs"));
    QFile index(dir.path() + QStringLiteral("/index.html"));
    index.open(QIODevice::WriteOnly);
    index.write("<a href=/docs>docs</a>");
    index.close();
    for (const char *name : {"a b.html", "x&y.html"}) {
        QFile f(dir.path() + QStringLiteral("/docs/") + QString::fromLatin1(name));
        f.open(QIODevice::WriteOnly);
        f.write("<html>doc</html>");
    }
    HeadlessScanOptions o = optionsFor(QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("listing"));
    o.localRoot = dir.path();
    HeadlessScan scan(o);
    scan.start(skEntireSite);
    ASSERT_TRUE(scan.waitFinished(60000));
    TSite &site = scan.site();
    TEntity *docs = entityOf(site, QStringLiteral("http://127.0.0.1:9/docs"));
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(docs->RespCode, 301);
    EXPECT_EQ(docs->CondPhrase(), QStringLiteral("--> http://127.0.0.1:9/docs/"));
    TEntity *listing = entityOf(site, QStringLiteral("http://127.0.0.1:9/docs/"));
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(listing->RespCode, 200);
    for (const char *file : {"http://127.0.0.1:9/docs/a%20b.html", "http://127.0.0.1:9/docs/x%26y.html"}) {
        TEntity *e = entityOf(site, QString::fromLatin1(file));
        ASSERT_NE(e, nullptr) << file;
        EXPECT_EQ(e->RespCode, 200) << file;
    }
}

TEST(Scan, HttpsIsScannedWithTheCertificateVerified)
{
    QTemporaryDir certs;
    QString error;
    ASSERT_TRUE(zb::testing::writeCertificateSet(zb::testing::makeCertificateSet(), certs.path(), &error))
        << error.toStdString();
    TestHttpServer::Options so;
    so.certFile = certs.filePath(QStringLiteral("datacentre.crt"));
    so.keyFile = certs.filePath(QStringLiteral("datacentre.key"));
    TestHttpServer server(so);
    ASSERT_TRUE(server.isListening());
    server.setReply("/", ScriptedReply::text("<a href=/a.html>a</a><a href=/none.html>n</a>"));
    server.setReply("/a.html", ScriptedReply::text("<html>a</html>"));
    const QString url = QStringLiteral("https://localhost:%1/").arg(server.port());

    HeadlessScanOptions trusted = optionsFor(url, QStringLiteral("tls"));
    trusted.caFile = certs.filePath(QStringLiteral("ca.pem"));
    {
        HeadlessScan scan(trusted);
        ASSERT_TRUE(scan.ok());
        scan.start(skEntireSite);
        ASSERT_TRUE(scan.waitFinished(60000));
        EXPECT_EQ(scan.site().PageCount.load(), 2);
        EXPECT_EQ(scan.problemLines(), QStringList{QStringLiteral("404 ") + url + QStringLiteral(" -> ") + url
                                                   + QStringLiteral("none.html")});
    }
    // A server whose authority is not trusted is an error, not a page.
    HeadlessScan scan(optionsFor(url, QStringLiteral("untrusted")));
    scan.start(skEntireSite);
    ASSERT_TRUE(scan.waitFinished(60000));
    TEntity *home = entityOf(scan.site(), url);
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(home->SchemeBehavior().IsError());
    EXPECT_EQ(home->GetFlags() & (esError | esNotScanned), esError | esNotScanned);
    EXPECT_EQ(scan.site().PageCount.load(), 0);
}

TEST(Scan, RescanOfBadUrlsCountsThemAgain)
{
    TestHttpServer server;
    server.setReply("/", ScriptedReply::text("<a href=/late.html>late</a><a href=/late.html>again</a>"));
    server.setReply("/late.html", ScriptedReply::text("not yet", 404));
    HeadlessScan scan(optionsFor(server.baseUrl() + QStringLiteral("/"), QStringLiteral("bad")));
    scan.start(skEntireSite);
    ASSERT_TRUE(scan.waitFinished(60000));
    TSite &site = scan.site();
    EXPECT_EQ(site.ErrorCount.load(), 1);
    EXPECT_EQ(site.CheckedCount.load(), 2);
    EXPECT_EQ(site.Links->GetCount(), 3);
    EXPECT_GE(site.ElapsedSeconds.load(), 1);

    server.setReply("/late.html", ScriptedReply::text("<html>here</html>"));
    scan.start(skBadOnly);
    ASSERT_TRUE(scan.waitFinished(60000));
    EXPECT_EQ(site.ErrorCount.load(), 0);
    EXPECT_EQ(site.CheckedCount.load(), 2);
    EXPECT_EQ(site.PageCount.load(), 2);
    EXPECT_EQ(site.Links->GetCount(), 3);
    EXPECT_TRUE(scan.problemLines().isEmpty());

    QString error;
    EXPECT_TRUE(zb::testing::saveScanSession(site, error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(site.LinksFile));
    EXPECT_TRUE(QFileInfo::exists(site.PagesFile));
}
