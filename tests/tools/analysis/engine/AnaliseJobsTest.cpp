// The analysis jobs against local servers: the analysed site under the test
// HTTP server, result pages and directory pages from the search-engine
// stand-in run in-process.
#include "tools/analysis/engine/AnaliseJobs.h"
#include "tools/analysis/engine/OdpData.h"

#include "host/core/Queue.h"
#include "testing/searchengine/AnalysisStand.h"
#include "testing/zbscan/LocalHost.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

using namespace zb::analysis::testsupport;

namespace {

// Drives analysis jobs through BeforeJobRun, JobRun and AfterJobRun on the calling thread and
// compares the lines they leave with fixed expectations. Each test sets the fields of a job,
// points it at a local server and passes it to runJob, which attaches the result and log lists and
// takes the results out at the end. The lists belong to the test and have to outlive the run.
// Request counts kept by the servers show which fetches were made and, as important, which were
// not.
template<typename Job>
std::vector<QString> runJob(Job &job, TJobLines &results, TJobLines *log = nullptr)
{
    job.ResultList = &results;
    job.LogList = log;
    job.BeforeJobRun(nullptr, {});
    job.JobRun(nullptr, {});
    job.AfterJobRun(nullptr, {});
    return results.Take();
}

// Cuts each line at its first "=", which leaves the factor name. A line without "=" comes back
// whole, so plain tokens can be looked for in the list too.
QStringList ids(const std::vector<QString> &lines)
{
    QStringList out;
    for (const QString &l : lines)
        out << l.section(QLatin1Char('='), 0, 0);
    return out;
}

// The order of the lines is part of the contract, so the first four are compared as a list; the
// request counts then show what each link cost.
TEST(AnalysisJobs, AWebPageRunsInItsLineOrderAndFetchesOnlyHtmlLinks)
{
    LocalSite site;
    Stand stand;
    TJobLines results, log;
    auto job = zb::com::makeObject<THTMLAnaliseThread>();
    job->Title = site.url("/index.html");
    job->Keyword = QStringLiteral("garden tools");
    job->OdpFolder = stand.odpFolder();
    job->StopWordsFile = stopWordsFile();
    const std::vector<QString> lines = runJob(*job, results, &log);
    // A fatal check, because the lines are read by index below.
    ASSERT_GT(lines.size(), 6u);
    const QStringList order = ids(lines);
    EXPECT_EQ(order.mid(0, 4), (QStringList{QStringLiteral("GEN_LASTMDATE"), QStringLiteral("ADDP_THM_KWPRINTITLE"),
                                            QStringLiteral("ADDP_THM_KWPRESINS"), QStringLiteral("GEN_PAGESIZE")}));
    EXPECT_FALSE(order.contains(kNothing));
    // Last-Modified of the page is read; two HTML pages are linked, one has the keyword in its title.
    EXPECT_NE(lines[0], QStringLiteral("GEN_LASTMDATE=TIT_NOTFND"));
    // One of the two linked pages, 1 / 2, has the keyword in its title. Both have it in their
    // text, which gives 100% on the next line.
    EXPECT_EQ(lines[1], QStringLiteral("ADDP_THM_KWPRINTITLE=50.00%"));
    EXPECT_EQ(lines[2], QStringLiteral("ADDP_THM_KWPRESINS=100.00%"));
    // The image and the PDF got a HEAD each and no GET; each HTML page one of each.
    EXPECT_EQ(site.count("GET", "/logo.png"), 0);
    EXPECT_EQ(site.count("GET", "/guide.pdf"), 0);
    EXPECT_EQ(site.count("HEAD", "/logo.png"), 1);
    EXPECT_EQ(site.count("GET", "/a.html"), 1);
    EXPECT_EQ(site.count("GET", "/b.html"), 1);
    EXPECT_EQ(site.count("GET", "/site.css"), 1);
    // The page is fetched once and the result is used for all its factors.
    EXPECT_EQ(site.count("GET", "/index.html"), 1);
    EXPECT_EQ(site.count("HEAD", "/a.html"), 1);
}

// Relative links are read where a browser reads them: against the page's
// own address, with its port and folder; and the linked pages count.
TEST(AnalysisJobs, RelativeLinksAreReadFromThePagesOwnPortAndFolder)
{
    zb::testing::TestHttpServer server;
    // Each link has a different form. From /dir/page.html, "a.html" leads to /dir/a.html,
    // "./b.html#top" to /dir/b.html without the fragment, "../top.html" to /top.html and
    // "/root.html" to the root of the same port.
    server.setReply("/dir/page.html",
                    zb::testing::ScriptedReply::text(
                        "<html><head><title>Garden tools</title></head><body><p>garden tools</p>"
                        "<a href=\"a.html\">a</a> <a href=\"./b.html#top\">b</a> <a href=\"../top.html\">t</a> "
                        "<a href=\"sub/c.html\">c</a> <a href=\"/root.html\">r</a> <a href=\"page.html\">self</a>"
                        "</body></html>"));
    // Answers every path that has no reply of its own, so a wrongly joined link still gets a page
    // and is noticed by the counts of its path.
    server.setFallback([](const zb::testing::RecordedRequest &r) {
        // Two of the five linked pages hold the keyword in their titles.
        const bool inTitle = r.path == "/dir/a.html" || r.path == "/dir/sub/c.html";
        return zb::testing::ScriptedReply::text(gardenPage(inTitle ? "Garden tools here" : "Other", "garden tools"));
    });
    TJobLines results;
    auto job = zb::com::makeObject<THTMLAnaliseThread>();
    job->Title = server.url(QStringLiteral("/dir/page.html"));
    job->Keyword = QStringLiteral("garden tools");
    const std::vector<QString> lines = runJob(*job, results);
    // Counts only GET requests for exactly this path; a HEAD for the same link does not disturb
    // the result.
    const auto gets = [&](const char *path) {
        int n = 0;
        for (const auto &r : server.requests())
            n += r.method == "GET" && r.path == path;
        return n;
    };
    for (const char *path : {"/dir/a.html", "/dir/b.html", "/top.html", "/dir/sub/c.html", "/root.html"})
        EXPECT_EQ(gets(path), 1) << path;
    EXPECT_EQ(gets("/dir/page.html"), 1);  // the page itself is no linked page
    ASSERT_GT(lines.size(), 3u);
    // Two of five pages give 40%. The page itself has the keyword in its title, so counting its
    // link to itself would give 3 / 6, or 50%.
    EXPECT_EQ(lines[1], QStringLiteral("ADDP_THM_KWPRINTITLE=40.00%"));
    EXPECT_EQ(lines[2], QStringLiteral("ADDP_THM_KWPRESINS=100.00%"));
}

// Keeps a page with very many links from starting a request for each of them.
TEST(AnalysisJobs, LinkedPagesAreCapped)
{
    LocalSite site(/*extraLinks=*/30);
    Stand stand;
    TJobLines results;
    auto job = zb::com::makeObject<THTMLAnaliseThread>();
    job->Title = site.url("/index.html");
    job->Keyword = QStringLiteral("garden tools");
    job->OdpFolder = stand.odpFolder();
    job->MaxLinkedPages = 10;
    runJob(*job, results);
    // Without a path the HEAD requests for all addresses are counted. A link is first asked for by
    // HEAD, so their number shows how many links were taken up.
    EXPECT_EQ(site.count("HEAD", nullptr), 10);
}

// A page from disk gets the factors that need no network. Its stylesheet and its link are there to
// tempt the job into a request.
TEST(AnalysisJobs, ALocalPageWritesNothingTokenAndStartsNoSubRequest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.html"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><head><title>seo</title><link rel=\"stylesheet\" href=\"x.css\"></head>"
            "<body><a href=\"http://127.0.0.1:9/other.html\">o</a> seo</body></html>");
    // Writes the text to disk before the job opens the file.
    f.close();
    TJobLines results;
    auto job = zb::com::makeObject<THTMLAnaliseThread>();
    job->Title = path;
    job->Local = true;
    job->Keyword = QStringLiteral("seo");
    const std::vector<QString> lines = runJob(*job, results);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("GEN_LASTMDATE=")));
    EXPECT_NE(lines[0], QStringLiteral("GEN_LASTMDATE=TIT_NOTFND"));
    // One token stands in the place of the two link percentages, so the page size moves up from
    // index 3, where a web page has it, to index 2.
    EXPECT_EQ(lines[1], kNothing);
    EXPECT_EQ(lines[2], QStringLiteral("GEN_PAGESIZE=0"));
    EXPECT_FALSE(ids(lines).contains(QStringLiteral("ADDP_THM_KWPRINTITLE")));
    // Both counters have to be 0, so neither the link nor the stylesheet was asked for.
    EXPECT_EQ(job->Gets + job->Heads, 0);
}

// Without a page there is nothing to analyse, but the job still reports the date and size factors
// and shows the HTTP status in its row.
TEST(AnalysisJobs, AFailedPageFetchStopsAfterTheFirstFactorLine)
{
    LocalSite site;
    TJobLines results;
    TJobStatusList rows;
    auto job = zb::com::makeObject<THTMLAnaliseThread>();
    job->Title = site.url("/gone.html");
    job->Keyword = QStringLiteral("seo");
    job->StatusList = &rows;
    // The row has to exist before the run, because the job writes its status to this index.
    job->StatusRow = rows.Add();
    const std::vector<QString> lines = runJob(*job, results);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], QStringLiteral("GEN_LASTMDATE=TIT_NOTFND"));
    // The size follows the date directly: the link percentages, which stand between them for a
    // fetched page, are left out.
    EXPECT_EQ(lines[1], QStringLiteral("GEN_PAGESIZE=0"));
    EXPECT_EQ(rows.Text(0), QStringLiteral("404"));
    // No linked page was tried.
    EXPECT_EQ(site.count("HEAD", nullptr), 0);
}

// The limit is checked between pages and not within one, so the number of sites read can go past
// fifty.
TEST(AnalysisJobs, DirectoryWalkStopsAtFiftySites)
{
    Stand stand;
    struct Case
    {
        const char *title;
        int pages;          // directory pages fetched
        bool found;
    };
    const Case cases[] = {
        // 120 sites, 20 a page: the first page and the site pages from 21 and 41.
        {"www.big.example", 3, true},
        {"www.nothing.example", 1, false},
        // A bare local name keeps its "www." prefix.
        {"www.intranet", 1, true},
    };
    for (const Case &c : cases) {
        TJobLines results;
        TOdpAnalyseThread job;
        job.Title = QString::fromLatin1(c.title);
        job.OdpFolder = stand.odpFolder();
        const std::vector<QString> lines = runJob(job, results);
        ASSERT_EQ(lines.size(), 3u) << c.title;
        EXPECT_EQ(job.Pages, c.pages) << c.title;
        // Compares two truth values: the not-found text has to be there exactly when the row
        // expects no sites.
        EXPECT_EQ(lines[0].startsWith(QStringLiteral("ODPTITLE=TI1_NOTFND")), !c.found) << c.title;
        EXPECT_EQ(lines[2].startsWith(QStringLiteral("ODPCAT=TI1_NOTFND")), !c.found) << c.title;
    }
    TJobLines results;
    TOdpAnalyseThread job;
    job.Title = QStringLiteral("www.big.example");
    job.OdpFolder = stand.odpFolder();
    const std::vector<QString> lines = runJob(job, results);
    // 60 sites read (three pages), none beyond.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Big site 60")));
    // The third page is used in full up to site 60, and a fourth was not fetched.
    EXPECT_FALSE(lines[0].contains(QStringLiteral("Big site 61")));
}

// The wanted places may be given in any order, but the results follow the order of the result
// pages.
TEST(AnalysisJobs, PlacesWalkTakesTheWantedEntriesInPlaceOrder)
{
    Stand stand;
    struct Case
    {
        const char *places;
        QStringList expected;
        // The first page holds places up to at least 10, so "1,5,7" needs one page, while 12 lies
        // on the second.
        int pages;
    };
    const Case cases[] = {
        {"1,5,7", {placeUrl(1), placeUrl(5), placeUrl(7)}, 1},
        {"5,1", {placeUrl(1), placeUrl(5)}, 1},
        {"10,1,12", {placeUrl(1), placeUrl(10), placeUrl(12)}, 2},
    };
    for (const Case &c : cases) {
        TJobLines results, log;
        auto job = zb::com::makeObject<TLiksForPlTread>();
        stand.aimWalk(*job, QStringLiteral("Finder"));
        job->QueryText = QStringLiteral("garden tools");
        job->Places = QString::fromLatin1(c.places);
        const std::vector<QString> lines = runJob(*job, results, &log);
        EXPECT_EQ(QStringList(lines.begin(), lines.end()), c.expected) << c.places;
        EXPECT_EQ(job->PagesRead, c.pages) << c.places;
    }
}

// A page without entries cannot lead to the wanted places, so the walk ends there and posts
// nothing, not even a line for not found.
TEST(AnalysisJobs, APageWithoutEntriesEndsThePlacesWalkShort)
{
    Stand stand;
    TJobLines results;
    auto job = zb::com::makeObject<TLiksForPlTread>();
    stand.aimWalk(*job, QStringLiteral("Finder"));
    job->QueryText = QStringLiteral("zb captcha");
    job->Places = QStringLiteral("1,2");
    const std::vector<QString> lines = runJob(*job, results);
    EXPECT_TRUE(lines.empty());
    // One page was read, so the job did not go on looking for places 1 and 2.
    EXPECT_EQ(job->PagesRead, 1);
}

// The number stands on the first page, so one request is enough, also when the mask finds nothing
// there.
TEST(AnalysisJobs, LinkPopularityReadsOnlyTheFirstPage)
{
    Stand stand;
    struct Case
    {
        const char *host;
        // Null keeps the mask that aimLinks has set.
        const char *mask;
        QString expected;
    };
    const Case cases[] = {
        {"www.garden.example", nullptr, QStringLiteral("1,234")},
        {"www.garden.example", "no such text (\\d+)", kNotFound},
    };
    for (const Case &c : cases) {
        TJobLines results, log;
        auto job = zb::com::makeObject<TExtLinkThread>();
        stand.aimLinks(*job, QStringLiteral("Finder"));
        if (c.mask)
            job->EntryMask = QString::fromLatin1(c.mask);
        job->QueryText = QString::fromLatin1(c.host);
        // Starts the request count again, so each row is checked for exactly one request of its
        // own.
        stand.server().reset();
        const std::vector<QString> lines = runJob(*job, results, &log);
        // The number is passed on as the page writes it, with its comma. A mask that does not
        // match still gives one line, the not-found text.
        EXPECT_EQ(QStringList(lines.begin(), lines.end()), QStringList{c.expected}) << c.host;
        EXPECT_EQ(stand.requests(QStringLiteral("finder")), 1) << c.host;
        bool logged = false;
        for (const QString &l : log.Take())
            logged |= l.startsWith(QStringLiteral("Link popularity - "));
        EXPECT_TRUE(logged);
    }
}

TEST(AnalysisJobs, HelpersReadFactorLinesAndDirectoryHosts)
{
    const QStringList lines{QStringLiteral("A=1"), QStringLiteral("AB=2"), QStringLiteral("B=")};
    // The whole name has to match: "A=1" comes first and must not be taken for "AB".
    EXPECT_EQ(FactorValue(lines, QStringLiteral("AB")), QStringLiteral("2"));
    EXPECT_EQ(FactorValue(lines, QStringLiteral("B")), QString(""));
    // A factor that is absent gives a null string, so a caller can tell it from one that has a
    // value.
    EXPECT_TRUE(FactorValue(lines, QStringLiteral("C")).isNull());
    EXPECT_EQ(OdpLookupHost(QStringLiteral("www.a.example")), QStringLiteral("a.example"));
    EXPECT_EQ(OdpLookupHost(QStringLiteral("www.local")), QStringLiteral("www.local"));
    EXPECT_EQ(OdpLookupHost(QStringLiteral("shop.a.example")), QStringLiteral("shop.a.example"));
}

} // namespace

// A fetch that cannot go on (here a redirection from an address without a
// scheme, which no answer's Location can be joined with) is said in the
// message log as "HTTP Get request failed !"; the job ends with no text and
// posts no result line.
TEST(AnalysisJobs, AFetchThatRaisesIsReportedInTheMessageLog)
{
    zb::testing::TestHttpServer server;
    server.setReply("/moved.html", zb::testing::ScriptedReply::redirect("/index.html"));
    server.setReply("/index.html", zb::testing::ScriptedReply::text(gardenPage("Garden", "garden tools")));
    zb::host::TJobManager jobs;
    QStringList talk;
    std::mutex lock;
    auto host = zb::com::makeObject<zb::testing::LocalHost>(
        &jobs, [] { return QStringList(); },
        [&](const QString &Message, int Status) {
            std::lock_guard guard(lock);
            // Status and text are joined, so one comparison covers both: "1:HTTP Get request
            // failed !" is status 1 with that message.
            talk << QString::number(Status) + QLatin1Char(':') + Message;
        });
    for (const bool checkType : {false, true}) {
        // Both rounds share the list, so it is emptied to show the messages of one run only.
        talk.clear();
        TJobLines results;
        auto job = zb::com::makeObject<THTTPGetThread>();
        job->Host = zb::com::ComPtr<IHost2>(static_cast<IHost2 *>(host.get()));
        job->Title = QStringLiteral("127.0.0.1:%1/moved.html").arg(server.port());
        job->CheckType = checkType;
        // A single attempt, so that a failed fetch is not repeated.
        job->Attempts = 1;
        job->Timeout = 10;
        const std::vector<QString> lines = runJob(*job, results);
        EXPECT_TRUE(lines.empty()) << checkType;
        EXPECT_TRUE(job->Text.isEmpty()) << checkType;
        // The whole list is compared, so a second message would fail the test as well as a missing
        // one.
        EXPECT_EQ(talk, QStringList{QStringLiteral("1:HTTP Get request failed !")}) << checkType;
    }
    // The server was asked: the failure came after its answer.
    int asked = 0;
    for (const auto &r : server.requests())
        asked += r.path == "/moved.html";
    // At least one request for each of the two rounds; a round may ask more than once.
    EXPECT_GE(asked, 2);
}
