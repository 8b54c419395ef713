/*
 * Runs the page-fetching job and the page-walking job against scripted HTTP servers. A fetch test
 * sets the server's replies, builds a FetchRun that ties a FetchJob to its own status list and
 * log, calls go(), then compares the status row, the cancelled flag and the number of requests the
 * server saw. A fetch that fails leaves a code in the row and the job cancelled; one that is
 * accepted leaves the row empty. The walking tests drive a WalkJob directly and read back the
 * pages it collected.
 */
#include "tools/searchengine/MaxHTTPThread.h"
#include "tools/searchengine/RetPage.h"

#include "platform/com/ComObject.h"
#include "shared/http/HttpCli.h"
#include "testing/httpserver/RawReplyServer.h"
#include "testing/httpserver/TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

using zb::testing::RawReplyServer;
using zb::testing::RecordedRequest;
using zb::testing::ScriptedReply;
using zb::testing::TestHttpServer;

namespace {

class FetchJob : public TMaxHTTPThread
{
public:
    QString Url;
    QString Text;
    int ProgressCalls = 0;

protected:
    // The fetched body lands in Text, so a test can read it once the run has returned.
    void Execute() override { GetPage(nullptr, Url, Text); }
    void Progress(THttpCli *) override { ++ProgressCalls; }
};

// The job is given the addresses of rows and log, so a FetchRun must stay where it was built: a
// copy's job would still write to the original's members.
struct FetchRun
{
    zb::com::ComPtr<FetchJob> job = zb::com::makeObject<FetchJob>();
    TJobStatusList rows;
    TJobLines log;

    FetchRun(const QString &url, int attempts, int timeout = 5)
    {
        job->Url = url;
        job->Attempts = attempts;
        job->Timeout = timeout;
        job->LogPrefix = QStringLiteral("job");
        job->StatusList = &rows;
        job->StatusRow = rows.Add();
        job->LogList = &log;
    }
    // Calls the three job steps in order on the calling thread, so the fetch is over when go()
    // returns and its results can be read without waiting.
    void go()
    {
        job->BeforeJobRun(nullptr, {});
        job->JobRun(nullptr, {});
        job->AfterJobRun(nullptr, {});
    }
    QString row() const { return rows.Text(job->StatusRow); }
};

ScriptedReply html(const QByteArray &body, int status = 200)
{
    return ScriptedReply::text(body, status);
}

TEST(HttpJob, FailureModesReachTheirStatusRow)
{
    struct Case
    {
        const char *name;
        std::function<ScriptedReply(int request)> reply;
        int attempts;
        const char *row;        // the status row at the end
        bool cancelled;
        int requests;           // to the page's address
    };
    // Retries show in the request count: a 404 with 2 attempts gives 2 requests, while the 305 and
    // the oversized body stop after 1 although 3 are allowed. A page that never gets its closing
    // tag uses up its attempts but still counts as a success.
    const Case cases[] = {
        {"ok", [](int) { return html("<html>ok</html>"); }, 3, "", false, 1},
        {"404", [](int) { return html("<html>gone</html>", 404); }, 2, "404", true, 2},
        {"503", [](int) { return html("<html>busy</html>", 503); }, 2, "503", true, 2},
        {"stall past the time-out",
         [](int) {
             ScriptedReply r = html("<html>late</html>");
             // The stall is four times the time-out of 1 second that the loop below passes, so the
             // answer can't arrive in time.
             r.stallMs = 4000;
             return r;
         },
         1, "408", true, 1},
        {"time-out, then an answer",
         [](int n) {
             ScriptedReply r = html("<html>late</html>");
             // Only the first request stalls. The second is answered at once, which gives 2
             // requests, an empty row and no cancel.
             r.stallMs = n == 1 ? 4000 : 0;
             return r;
         },
         3, "", false, 2},
        {"no </html>, refetched until complete",
         [](int n) { return html(n < 3 ? "<html>cut" : "<html>whole</html>"); }, 5, "", false, 3},
        {"no </html> at all: the attempts are used up", [](int) { return html("<html>cut"); }, 3, "", false, 3},
        {"not HTML: complete at once",
         [](int) {
             ScriptedReply r = html("plain");
             // The body has no closing html tag either, so the content type alone keeps this page
             // from being fetched again.
             r.contentType = "text/plain";
             return r;
         },
         3, "", false, 1},
        {"use proxy refused",
         [](int) { return ScriptedReply::redirect("http://127.0.0.1:9/", 305); }, 3, "400", true, 1},
        {"300 to itself is not followed",
         [](int) { return html("<html>choices</html>", 300).header("Location", "/page"); }, 3, "", false, 1},
        {"a body past the page limit ends the fetch",
         [](int) {
             ScriptedReply r = html("");
             // One mebibyte over the limit, so the case still holds if MaxPageBytes changes.
             r.generatedSize = TMaxHTTPThread::MaxPageBytes + 1024 * 1024;
             return r;
         },
         3, "404", true, 1},
        {"attempts 0 count as one", [](int) { return html("<html>gone</html>", 500); }, 0, "500", true, 1},
    };
    for (const Case &c : cases) {
        TestHttpServer server;
        std::atomic<int> count{0};
        // The count is raised before the reply is chosen, so the first request is number 1. It is
        // atomic because the handler need not run on the test's thread.
        server.setHandler("/page", [&](const RecordedRequest &) { return c.reply(++count); });
        FetchRun run(server.url(QStringLiteral("/page")), c.attempts, 1);
        run.go();
        EXPECT_EQ(run.row(), QString::fromUtf8(c.row)) << c.name;
        EXPECT_EQ(run.job->Cancelled(), c.cancelled) << c.name;
        EXPECT_EQ(count.load(), c.requests) << c.name;
    }
}

TEST(HttpJob, DroppedConnectionGives400AndNotFound)
{
    RawReplyServer server;
    server.setAnswer(QByteArray());
    FetchRun run(server.baseUrl() + QStringLiteral("/page"), 2);
    run.go();
    // The row and the job's fields differ here: the row and the log carry 400, while Status and
    // Reason report 404 and "not found".
    EXPECT_EQ(run.row(), QStringLiteral("400"));
    EXPECT_TRUE(run.job->Cancelled());
    EXPECT_EQ(run.job->Status, 404);
    EXPECT_EQ(run.job->Reason, QStringLiteral("not found"));
    EXPECT_EQ(run.job->Text, QString());
    EXPECT_EQ(server.requestHeads().size(), 2);
    // The error line is the last log line.
    const std::vector<QString> lines = run.log.Take();
    // Must stop the test when the log is empty, since back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().startsWith(QStringLiteral("job - error 400  at "))) << lines.back().toStdString();
}

TEST(HttpJob, RedirectionsAreFollowedByHandAndBounded)
{
    TestHttpServer server;
    server.setReply("/dir/a", ScriptedReply::redirect("b"));  // relative to /dir/a
    server.setReply("/dir/b", ScriptedReply::redirect("/c", 301));
    server.setReply("/c", html("<html>target</html>"));
    server.setReply("/loop", ScriptedReply::redirect("/loop"));
    {
        FetchRun run(server.url(QStringLiteral("/dir/a")), 3);
        run.go();
        EXPECT_EQ(run.job->Text, QStringLiteral("<html>target</html>")) << run.job->Reason.toStdString() << " loc " << run.job->Location.toStdString();
        // Location ends as the full address of the last hop: /dir/a leads to /dir/b, and that to
        // /c.
        EXPECT_EQ(run.job->Location, server.url(QStringLiteral("/c")));
        EXPECT_EQ(run.row(), QString());
        EXPECT_FALSE(run.job->Cancelled());
    }
    {
        // Drops the requests of the first block, so that the count below covers /loop alone.
        server.clearRequests();
        FetchRun run(server.url(QStringLiteral("/loop")), 3);
        run.go();
        EXPECT_EQ(run.row(), QStringLiteral("400"));
        EXPECT_TRUE(run.job->Cancelled());
        // The first request plus one for each redirection followed. The 3 attempts don't multiply
        // it, so running out of redirections isn't retried.
        EXPECT_EQ(server.requestCount(), TMaxHTTPThread::MaxRedirections + 1);
    }
}

TEST(HttpJob, ACancelAbortsTheRunningRequest)
{
    // The answer would come after ten minutes, past the test's own time
    // limit: the fetch ends only because the cancel reaches the wait.
    TestHttpServer server;
    std::promise<void> arrived;
    std::atomic<bool> once{false};
    server.setHandler("/slow", [&](const RecordedRequest &) {
        // A promise can be set only once and a second set_value throws, so a repeated request must
        // skip it.
        if (!once.exchange(true))
            arrived.set_value();
        ScriptedReply r = html("<html>late</html>");
        r.stallMs = 600000;
        return r;
    });
    // The time-out of 900 seconds is longer than the 600 second stall, so it can't be what ends
    // the fetch.
    FetchRun run(server.url(QStringLiteral("/slow")), 3, 900);
    std::thread worker([&] { run.go(); });
    // Waiting for the request to arrive makes sure the cancel hits a fetch in progress. This must
    // not be an ASSERT: returning early would destroy a joinable thread and end the whole program.
    EXPECT_EQ(arrived.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    run.job->Cancel();
    // The job's fields may be read only after the join, as the worker writes them until then.
    worker.join();
    EXPECT_TRUE(run.job->Cancelled());
    EXPECT_EQ(run.job->Text, QString());
    // One request despite 3 attempts: a cancelled fetch isn't tried again.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(HttpJob, AnswerHeadersOfASuccessfulFetch)
{
    TestHttpServer server;
    // The two tags take 6 + 7 = 13 bytes, so the body is exactly 2048 bytes and Size, counted in
    // units of 1024, must be 2.0.
    ScriptedReply reply = html(QByteArray(2048 - 13, 'x').prepend("<html>").append("</html>"));
    reply.header("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT").header("Content-Language", "en");
    server.setReply("/page", reply);
    FetchRun run(server.url(QStringLiteral("/page")), 1);
    run.go();
    EXPECT_EQ(zb::platform::toQDate(run.job->LastModified).year(), 1994);
    EXPECT_EQ(run.job->ContentLanguage, QStringLiteral("en"));
    EXPECT_TRUE(run.job->ContentType.startsWith(QStringLiteral("text/html")));
    EXPECT_DOUBLE_EQ(run.job->Size, 2.0);
    EXPECT_EQ(run.job->Location, server.url(QStringLiteral("/page")));
    EXPECT_GT(run.job->ProgressCalls, 0);
}

TEST(HttpJob, HeadChecks)
{
    TestHttpServer server;
    server.setReply("/here", html("<html>x</html>"));
    const struct
    {
        const char *path;
        const char *row;
    } cases[] = {{"/here", ""}, {"/missing", "404"}};
    for (const auto &c : cases) {
        FetchRun run(server.url(QString::fromUtf8(c.path)), 1);
        // Calls the check directly instead of go(), so the row is filled without the job steps
        // having run.
        run.job->CheckUrl(run.job->Url);
        EXPECT_EQ(run.row(), QString::fromUtf8(c.row)) << c.path;
    }
    EXPECT_EQ(server.requests().first().method, QByteArray("HEAD"));
}

// ---- TMaxThread ------------------------------------------------------------

class WalkJob : public TMaxThread
{
public:
    QStringList Pages;
    std::vector<int> Indexes;
    bool SawReader = false;

protected:
    void Progress(THttpCli *) override {}
    // Records each page as it is handed over. The bool is left untouched, and SawReader keeps only
    // what the latest call showed.
    void HandlePage(TRetPage *reader, const QString &text, bool &, int index) override
    {
        SawReader = reader != nullptr;
        Pages << text;
        Indexes.push_back(index);
    }
};

TEST(MaxThread, ParseTotal)
{
    const struct
    {
        const char *page;
        int cap;
        int expected;
    } cases[] = {
        {"Results 1 - 10 of about 1,234 for x", 5000, 1234},
        {"Results 1 - 10 of about 1,234 for x", 100, 100},
        {"Results 1 - 10 of about many for x", 5000, 5000},
        {"no total line", 5000, 5000},
    };
    for (const auto &c : cases) {
        auto job = zb::com::makeObject<WalkJob>();
        // The group takes one or two words between "of about" and "for". ResultCap is both input
        // and result: 1,234 lowers 5000 to 1234 but leaves 100 alone, and "many" or no match keeps
        // the cap.
        job->TotalExpression = QStringLiteral("of about ([^ ]+(?: [^ ]+)?) for");
        job->ResultCap = c.cap;
        job->ParseTotal(QString::fromUtf8(c.page));
        EXPECT_EQ(job->ResultCap, c.expected) << c.page;
    }
}

TEST(MaxThread, EmptyTemplateHandlesOneEmptyPage)
{
    auto job = zb::com::makeObject<WalkJob>();
    job->JobRun(nullptr, {});
    EXPECT_EQ(job->Pages, QStringList{QString()});
    // Indexes start at 1, and the page is handed over without a reader.
    EXPECT_EQ(job->Indexes, std::vector<int>{1});
    EXPECT_FALSE(job->SawReader);
}

TEST(MaxThread, WalksPagesAndStopsAtAFailedPage)
{
    TestHttpServer server;
    server.setHandler("/find", [](const RecordedRequest &r) {
        // Takes the number after the last equals sign, so "/find?q=seo+tools&p=0" gives 0 whatever
        // the query holds.
        const int page = QString::fromUtf8(r.target).section(QLatin1Char('='), -1).toInt();
        if (page == 3)
            return html("<html>gone</html>", 404);
        return html(QStringLiteral(R"(<html>page %1 <a id=next href="/find?q=x&amp;p=%2"></html>)")
                        .arg(page)
                        .arg(page + 1)
                        .toUtf8());
    });
    auto job = zb::com::makeObject<WalkJob>();
    TJobStatusList rows;
    job->StatusList = &rows;
    job->StatusRow = rows.Add();
    job->EngineName = QStringLiteral("Local");
    job->QueryText = QStringLiteral("seo tools");
    // Three parts joined by "," in quotes: the base address, the first path with @@@ for the
    // query, and the expression that captures the next link. The ~ delimiter is needed because the
    // expression contains )" and would end a plain raw string early.
    job->QueryTemplate = server.baseUrl() + QStringLiteral(R"~(","/find?q=@@@&p=0","id=next href="([^"]+)")~");
    job->JobRun(nullptr, {});
    // Pages 0, 1 and 2 arrive in full, and the 404 for page 3 adds a last, empty one. The size
    // must hold before the entries are indexed.
    ASSERT_EQ(job->Pages.size(), 4);
    EXPECT_TRUE(job->Pages[2].startsWith(QStringLiteral("<html>page 2")));
    EXPECT_EQ(job->Pages[3], QString());
    EXPECT_EQ(rows.Text(job->StatusRow), QStringLiteral("404"));
    EXPECT_TRUE(job->Cancelled());
    EXPECT_EQ(server.requests().first().target, QByteArray("/find?q=seo+tools&p=0"));
}

} // namespace
