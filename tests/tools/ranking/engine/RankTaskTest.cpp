// The ranking task against the local search-engine stand-in, served in
// process from the scenario files of testing/searchengine, with the
// delivered engine database and a core folder of the test's own.
#include "testing/zbrank/HeadlessRank.h"
#include "tools/ranking/engine/PosHistory.h"
#include "tools/ranking/engine/RankReports.h"
#include "tools/ranking/engine/RankRun.h"
#include "tools/searchengine/RetPage.h"

#include "host/core/Queue.h"
#include "platform/kernel/Kernel.h"
#include "platform/messages/Messages.h"
#include "testing/gtest/TestSupport.h"
#include "testing/searchengine/SearchServer.h"
#include "testing/zbscan/LocalHost.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using zb::testing::HeadlessRank;
using zb::testing::HeadlessRankOptions;
using zb::testing::HeadlessRow;
using namespace zb::testing::searchengine;

namespace {

constexpr int kRunMs = 60000;

// The stand-in with one of the ranking scenarios.
class Server
{
public:
    explicit Server(const char *scenario, bool keepAlive = false)
    {
        m_options.keepAlive = keepAlive;
        Scenario s;
        m_error = Scenario::load(QStringLiteral(ZB_SEARCHD_SCENARIOS "/") + QString::fromLatin1(scenario), s);
        if (m_error.isEmpty())
            serve(s);
    }
    // A scenario given as its text.
    static Server fromText(const QByteArray &text) { return Server(text); }
    Server(Server &&) = default;
    bool ok() const { return m_server != nullptr; }
    QString error() const { return m_error; }
    QString origin() const { return m_server->origin(); }
    EngineCounters counters(const char *key) const { return m_server->counters().value(QString::fromLatin1(key)); }
    void reset() { m_server->reset(); }
    qint64 connections() const { return m_server->connections(); }

private:
    explicit Server(const QByteArray &text)
    {
        Scenario s;
        m_error = Scenario::parse(text, s);
        if (m_error.isEmpty())
            serve(s);
    }
    void serve(const Scenario &s)
    {
        m_server = std::make_unique<SearchServer>(s, m_options);
        if (!m_server->start(&m_error))
            m_server.reset();
    }

    ServerOptions m_options;
    QString m_error;
    std::unique_ptr<SearchServer> m_server;
};

// A core folder as an installation has it: the engine database, the error
// page, the reports configuration and the templates.
class Core
{
public:
    Core()
    {
        const QString bin = zb::testing::binDir() + QLatin1Char('/');
        for (const char *name : {"SeData.cds", "SeParams.cds", "ParDescr.cds", "ErrorCodes.htm"})
            QFile::copy(bin + QString::fromLatin1(name), path() + QString::fromLatin1(name));
        WriteRankReportsConfig(path() + kReportsConfigFile);
        QDir().mkpath(path() + QStringLiteral("Ranker/ReportTemplates"));
        for (const QString &name : {kSearchPosTemplate, kPageKwTemplate})
            QFile::copy(QStringLiteral(ZB_RANKING_DATA_DIR "/") + name, path() + QStringLiteral("Ranker/") + name);
    }
    QString path() const { return m_dir.path() + QLatin1Char('/'); }

private:
    QTemporaryDir m_dir;
};

HeadlessRankOptions options(const Core &core, const Server &server, QStringList engines, QStringList phrases)
{
    HeadlessRankOptions o;
    o.core = core.path();
    o.site = QStringLiteral("http://site.test/");
    o.siteId = QStringLiteral("site1");
    o.searchd = server.origin();
    o.engines = std::move(engines);
    o.phrases = std::move(phrases);
    o.depth = 100;
    o.timeout = 1;
    o.retries = 1;
    return o;
}

const HeadlessRow *rowOf(const std::vector<HeadlessRow> &rows, const char *engine, const char *phrase)
{
    for (const HeadlessRow &row : rows)
        if (row.engine == QLatin1String(engine) && row.phrase == QLatin1String(phrase))
            return &row;
    return nullptr;
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool runOnce(HeadlessRank &rank)
{
    QString error;
    if (!rank.start(false, &error)) {
        ADD_FAILURE() << error.toStdString();
        return false;
    }
    const bool ended = rank.waitEnded(kRunMs);
    EXPECT_TRUE(ended);
    rank.run().Ended();
    return ended;
}

TEST(RankTask, FindsPagesOnPageOneAndSevenAndFirstFindStopsEarly)
{
    Server server("ranking.scenario");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    Core core;
    {
        HeadlessRank rank(options(core, server, {"Finder"}, {"rank words", "", "nothing here"}));
        ASSERT_TRUE(runOnce(rank));
        const auto rows = rank.rows();
        ASSERT_EQ(rows.size(), 2u);  // the blank line is no phrase
        EXPECT_EQ(rows[0].found, (QStringList{"4,1,http://site.test/a/", "9,1,http://site.test/c/",
                                              "65,7,http://site.test/b/"}));
        EXPECT_EQ(rows[0].state, stDone);
        EXPECT_EQ(rows[0].status, QStringLiteral("3 pages found."));
        EXPECT_EQ(rows[0].line(), QStringLiteral("Finder\trank words\t4,9,65"));
        EXPECT_EQ(rows[1].status, QStringLiteral("No pages found."));
        EXPECT_EQ(rows[1].state, stDone);
        // The engine row sums its phrases.
        ASSERT_EQ(rank.run().EngineRows.size(), 1u);
        EXPECT_EQ(rank.run().EngineRows[0]->FoundCount, 3);
        EXPECT_EQ(rank.run().EngineRows[0]->StatusText, QStringLiteral("3 pages found."));
        EXPECT_EQ(rank.reportsReadyCount(), 1);
        EXPECT_TRUE(QFile::exists(rank.firstReport()));
        EXPECT_TRUE(QFile::exists(rank.secondReport()));
    }
    server.reset();
    {
        HeadlessRankOptions o = options(core, server, {"Finder"}, {"rank words"});
        o.firstFind = true;
        o.siteId = QStringLiteral("site2");
        HeadlessRank rank(o);
        ASSERT_TRUE(runOnce(rank));
        const auto rows = rank.rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].found, QStringList{"4,1,http://site.test/a/"});
        EXPECT_EQ(server.counters("finder").requests, 1);  // page 1 only
    }
}

TEST(RankTask, AnEngineWithoutTheSiteSettlesItsPhrasesWithoutQueries)
{
    Server server("ranking.scenario");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    Core core;
    HeadlessRankOptions o = options(core, server, {"Finder", "Seekwell"}, {"rank words", "other words", "rank 404"});
    o.uniqueText = QStringLiteral("  only on site.test ");
    HeadlessRank rank(o);
    ASSERT_TRUE(runOnce(rank));
    const auto rows = rank.rows();
    for (const char *phrase : {"rank words", "other words", "rank 404"}) {
        const HeadlessRow *row = rowOf(rows, "Seekwell", phrase);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->status, QStringLiteral("No pages found.")) << phrase;
        EXPECT_EQ(row->state, stDone) << phrase;
    }
    // Seekwell was asked the index check's one query and nothing else.
    EXPECT_EQ(server.counters("seekwell").requests, 1);
    const HeadlessRow *found = rowOf(rows, "Finder", "rank words");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->found.size(), 3);
}

TEST(RankTask, FailuresAreErrorsOnTheirRowsWithTheirStates)
{
    Server server("ranking.scenario");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    Core core;
    HeadlessRank rank(
        options(core, server, {"Finder", "Seekwell"}, {"rank words", "rank 404", "rank 408", "rank 503", "rank blocked"}));
    ASSERT_TRUE(runOnce(rank));
    const auto rows = rank.rows();
    const struct
    {
        const char *phrase;
        int state;
        const char *status;
    } cases[] = {
        {"rank 404", stNotFound, "Error - 404 (Not Found)"},
        {"rank 408", stTimeout, "Error - 408 (request timeout)"},
        {"rank 503", stError, "Error - 503 (Service Unavailable)"},
        // A page the reader does not recognise is no "No pages found.".
        {"rank blocked", stError, "Error - 403 (result page not recognised)"},
    };
    for (const auto &c : cases) {
        const HeadlessRow *row = rowOf(rows, "Finder", c.phrase);
        ASSERT_NE(row, nullptr) << c.phrase;
        EXPECT_EQ(row->state, c.state) << c.phrase;
        EXPECT_EQ(row->status, QString::fromLatin1(c.status)) << c.phrase;
        EXPECT_TRUE(row->found.isEmpty()) << c.phrase;
    }
    EXPECT_EQ(rank.run().EngineRows[0]->State, stFinishedWithErrors);
    EXPECT_TRUE(rank.run().AnyUnfinished());
    // A failed row links its error's explanation instead of "No pages found";
    // Seekwell found nothing and its section links its last error (404).
    const QString report = readAll(rank.firstReport());
    for (const char *code : {"404", "408", "503", "403"})
        EXPECT_TRUE(report.contains(QStringLiteral("ErrorCodes.htm#p%1\">Error %1</a>").arg(QLatin1String(code))))
            << code << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("ErrorCodes.htm#p404\">see the error</a>")));
    // Seekwell's section lists the phrases it was asked: "No pages found" or the error.
    EXPECT_EQ(report.count(QStringLiteral("No pages of the site were found on this search engine.")), 0);
    const qsizetype seekwell = report.indexOf(QStringLiteral("data-engine=\"Seekwell\""));
    ASSERT_GE(seekwell, 0);
    const QString section = report.mid(seekwell);
    for (const char *phrase : {"rank words", "rank 404", "rank 408", "rank 503", "rank blocked"})
        EXPECT_TRUE(section.contains(QStringLiteral("<td class=\"kw\">%1</td>").arg(QLatin1String(phrase)))) << phrase;
    EXPECT_EQ(section.count(QStringLiteral("<td class=\"url\">No pages found</td>")), 4);
    EXPECT_EQ(section.count(QStringLiteral("ErrorCodes.htm#p404\">Error 404</a></td>")), 1);
}

// A run asks each engine with a bounded share of the workers, each over a
// kept-alive client: against an engine that keeps its connections, 30
// phrases of several result pages each go over a handful of connections,
// never more at a time than the share; against one that closes them, each
// page has a connection of its own, with the same positions.
TEST(RankTask, AnEnginesRowsGoOverAFewKeptConnections)
{
    QStringList phrases;
    for (int i = 0; i < 30; ++i)
        phrases << QStringLiteral("rank words %1").arg(i);
    std::vector<HeadlessRow> rowsOf[2];
    for (const bool keep : {true, false}) {
        Server server("ranking.scenario", keep);
        ASSERT_TRUE(server.ok()) << server.error().toStdString();
        Core core;
        HeadlessRankOptions o = options(core, server, {"Finder"}, phrases);
        o.threads = 4;  // one engine: a share of four
        HeadlessRank rank(o);
        ASSERT_TRUE(runOnce(rank));
        const EngineCounters finder = server.counters("finder");
        EXPECT_GT(finder.requests, 30) << keep;
        EXPECT_LE(finder.peak, 4) << keep;
        if (keep)
            EXPECT_LE(server.connections(), 4 * 2) << finder.requests;
        else
            EXPECT_EQ(server.connections(), finder.requests);
        rowsOf[keep] = rank.rows();
    }
    ASSERT_EQ(rowsOf[0].size(), rowsOf[1].size());
    for (size_t i = 0; i < rowsOf[0].size(); ++i) {
        EXPECT_EQ(rowsOf[0][i].line(), rowsOf[1][i].line());
        EXPECT_EQ(rowsOf[1][i].state, stDone) << rowsOf[1][i].line().toStdString();
    }
}

TEST(RankTask, GoogleEnginesRunTwoQueriesAtATimeAcrossTasksAndGiveTheirUnitsBack)
{
    Server server("ranking.scenario");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    Core core;
    // Held over the runs, so the count the tasks leave behind shows.
    zb::platform::Semaphore units(kGoogleSemaphore, kGoogleQueries, kGoogleQueries);
    zb::host::TJobManager jobs;
    jobs.QueueCreate(16);
    const QStringList phrases{"w1", "w2", "w3", "w4", "w5", "w6"};
    HeadlessRankOptions a = options(core, server, {"Googlex", "Seekwell"}, phrases);
    HeadlessRankOptions b = a;
    b.siteId = QStringLiteral("site2");
    b.uniqueText = QStringLiteral("only on site.test");  // index check children take units too
    {
        HeadlessRank first(a, &jobs);
        HeadlessRank second(b, &jobs);
        QString error;
        ASSERT_TRUE(first.start(false, &error)) << error.toStdString();
        ASSERT_TRUE(second.start(false, &error)) << error.toStdString();
        ASSERT_TRUE(first.waitEnded(kRunMs));
        ASSERT_TRUE(second.waitEnded(kRunMs));
        for (HeadlessRank *rank : {&first, &second}) {
            for (const HeadlessRow &row : rank->rows()) {
                if (row.engine == QLatin1String("Googlex")) {
                    EXPECT_EQ(row.found, QStringList{"2,1,http://site.test/g/"}) << row.phrase.toStdString();
                }
            }
        }
    }
    const EngineCounters googlex = server.counters("googlex");
    EXPECT_EQ(googlex.requests, 2 * 6 * 3 + 1);
    EXPECT_LE(googlex.peak, 2);
    EXPECT_GE(googlex.peak, 1);
    // The limit is for "google" engines only: the first task's six Seekwell
    // queries (the second's settle without queries) run side by side.
    EXPECT_GT(server.counters("seekwell").peak, 2);
    // Exactly the two units are free again.
    EXPECT_EQ(units.wait(0), zb::platform::WaitResult::Signaled);
    EXPECT_EQ(units.wait(0), zb::platform::WaitResult::Signaled);
    EXPECT_EQ(units.wait(0), zb::platform::WaitResult::Timeout);
    units.release(2);
    jobs.QueueFree();
}

TEST(RankTask, StopFreesDeferredChildrenAndEndsWithTheTerminationMessage)
{
    Server server("ranking.scenario");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    Core core;
    QStringList phrases;
    for (int i = 0; i < 20; ++i)
        phrases << QStringLiteral("slow %1").arg(i);
    HeadlessRank rank(options(core, server, {"Googlex"}, phrases));
    QString error;
    ASSERT_TRUE(rank.start(false, &error)) << error.toStdString();
    // Stop once the first query is under way.
    ASSERT_TRUE(rank.waitFor(
        [&] {
            for (const HeadlessRow &row : rank.rows())
                if (row.state == stScanning)
                    return true;
            return false;
        },
        kRunMs));
    rank.stop();
    ASSERT_TRUE(rank.waitEnded(kRunMs));
    EXPECT_FALSE(rank.run().Ended());  // stopped by the user: no rescan follows
    EXPECT_TRUE(rank.run().StoppedByUser());
    const QStringList log = rank.log();
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("Successful task termination on "))) << log.last().toStdString();
    EXPECT_LT(server.counters("googlex").requests, 20 * 3);
    int waiting = 0;
    for (const HeadlessRow &row : rank.rows())
        waiting += row.state == stWaiting;
    EXPECT_GT(waiting, 10);  // never queried
    EXPECT_EQ(rank.reportsReadyCount(), 0);
    EXPECT_TRUE(rank.firstReport().isEmpty());
}

TEST(RankTask, ResumeRerunsOnlyTheUnfinishedRowsAndRescansAreBounded)
{
    Server server("ranking.scenario");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    Core core;
    QString error;
    {
        HeadlessRank rank(options(core, server, {"Finder"}, {"rank words", "other words"}));
        ASSERT_TRUE(runOnce(rank));
        EXPECT_EQ(rowOf(rank.rows(), "Finder", "other words")->status,
                  QStringLiteral("Error - 503 (Service Unavailable)"));
        const int wordsPages = 10;  // "rank words": 100 results, 10 a page
        const qint64 before = server.counters("finder").requests;
        EXPECT_EQ(before, wordsPages + 1);
        ASSERT_TRUE(rank.start(true, &error)) << error.toStdString();
        ASSERT_TRUE(rank.waitEnded(kRunMs));
        EXPECT_FALSE(rank.run().Ended());  // nothing left to rescan
        // Only the failed row was asked again; the done one kept its findings.
        EXPECT_EQ(server.counters("finder").requests - before, 10);
        const auto rows = rank.rows();
        EXPECT_EQ(rowOf(rows, "Finder", "other words")->found, QStringList{"2,1,http://site.test/a/"});
        EXPECT_EQ(rowOf(rows, "Finder", "rank words")->found.size(), 3);
    }
    // A chain of rescans stops after RetriesCount of them. (One job manager
    // at a time: the managers of a process share their named events.)
    HeadlessRankOptions o = options(core, server, {"Finder"}, {"rank 503"});
    o.retries = 2;
    o.siteId = QStringLiteral("site3");
    HeadlessRank failing(o);
    const qint64 before = server.counters("finder").requests;
    ASSERT_TRUE(failing.runToEnd(kRunMs, &error)) << error.toStdString();
    EXPECT_EQ(server.counters("finder").requests - before, 3 * 2);  // three runs, two attempts each
    EXPECT_EQ(failing.run().AttemptsLeft(), 2);
    EXPECT_FALSE(failing.run().RescanChain());
    // The chain filed one pair of reports, after its last run.
    EXPECT_EQ(failing.reportsReadyCount(), 1);
}

// Automatic rescans redo what failed and file one pair of reports for the
// chain; an engine that let every attempt time out is not asked again by
// them, so a stalled engine holds the run no longer than its attempts.
TEST(RankTask, AutomaticRescansFileOnePairOfReportsAndLeaveTimedOutRows)
{
    Server server("ranking.scenario");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    Core core;
    QString error;
    {
        // "other words" fails once (503) and then answers.
        HeadlessRankOptions o = options(core, server, {"Finder"}, {"rank words", "other words"});
        o.retries = 1;
        HeadlessRank rank(o);
        ASSERT_TRUE(rank.runToEnd(kRunMs, &error)) << error.toStdString();
        EXPECT_EQ(rank.reportsReadyCount(), 1);
        EXPECT_EQ(rowOf(rank.rows(), "Finder", "other words")->found, QStringList{"2,1,http://site.test/a/"});
        const QString report = readAll(rank.firstReport());
        EXPECT_TRUE(report.contains(QStringLiteral("<td class=\"kw\">other words</td><td class=\"num\">2</td>")))
            << report.toStdString();
        // One archive item per report of the chain.
        EXPECT_EQ(QDir(core.path() + QStringLiteral("Ranker/site1/")).entryList({"*.htm", "*.html"}, QDir::Files).size(), 2);
    }
    {
        // The defaults' shape: three attempts a request and three rescans;
        // "rank 408" stalls beyond every attempt's time-out.
        HeadlessRankOptions o = options(core, server, {"Finder"}, {"rank 408"});
        o.retries = 3;
        o.siteId = QStringLiteral("site4");
        HeadlessRank rank(o);
        server.reset();
        ASSERT_TRUE(rank.runToEnd(kRunMs, &error)) << error.toStdString();
        EXPECT_EQ(server.counters("finder").requests, 3);  // the first run's attempts only
        EXPECT_EQ(rowOf(rank.rows(), "Finder", "rank 408")->status, QStringLiteral("Error - 408 (request timeout)"));
        EXPECT_EQ(rank.reportsReadyCount(), 1);
        EXPECT_TRUE(readAll(rank.firstReport()).contains(QStringLiteral("ErrorCodes.htm#p408\">Error 408</a>")));
        // The user's own rescan still asks it.
        EXPECT_TRUE(rank.run().Ended());
        EXPECT_TRUE(rank.run().RescanWouldRun(false));
        EXPECT_FALSE(rank.run().RescanWouldRun(true));
    }
}

// A rescan that the user stops keeps what the chain's earlier runs found:
// their reports waited for the rescan, their findings reach the history.
TEST(RankTask, AStoppedRescanKeepsWhatTheChainFound)
{
    const Server server = Server::fromText(R"(
[engine]
key = finder
name = Finder
style = list
results = 30

[place]
engine = finder
query = found words
position = 3
url = http://site.test/a/

[fail]
query = failing words
mode = 503
times = 1

[fail]
query = failing words
mode = stall
seconds = 30
)");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    Core core;
    HeadlessRankOptions o = options(core, server, {"Finder"}, {"found words", "failing words"});
    o.retries = 1;  // one attempt a request, one automatic rescan
    o.timeout = 60;
    HeadlessRank rank(o);
    rank.run().AutoRescan = true;
    QString error;
    ASSERT_TRUE(runOnce(rank));
    EXPECT_EQ(rank.reportsReadyCount(), 0);  // left to the rescan
    ASSERT_TRUE(rank.run().NextRescan());
    rank.run().AutomaticRescan = true;
    ASSERT_TRUE(rank.start(true, &error)) << error.toStdString();
    // Once the stalled query is under way, the user stops the rescan.
    for (int i = 0; i < 1000 && server.counters("finder").active == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(server.counters("finder").active, 0);
    rank.stop();
    ASSERT_TRUE(rank.waitEnded(kRunMs));
    EXPECT_EQ(rank.reportsReadyCount(), 0);  // a stopped run files no report
    TInfoStorage store;
    TPosHistory::Load(store, core.path() + QStringLiteral("Ranker/site1/") + kPosDataFile);
    TPosHistory history(store);
    const TPageItem *item =
        history.Find(HistoryKey(QStringLiteral("Finder"), QStringLiteral("found words"), QStringLiteral("http://site.test/a/")));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Position, 3);
}

// While a request is tried again its row says so, and the run's progress,
// sampled at every change, never goes back.
TEST(RankTask, RowsSayRetryingAndTheProgressNeverGoesBack)
{
    Server server("ranking.scenario");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    Core core;
    HeadlessRankOptions o = options(core, server, {"Finder", "Googlex", "Seekwell"},
                                    {"rank words", "other words", "rank 404", "rank 408", "rank blocked"});
    o.retries = 2;
    o.uniqueText = QStringLiteral("only on site.test");
    HeadlessRank rank(o);
    QString error;
    ASSERT_TRUE(rank.start(false, &error)) << error.toStdString();
    const bool retrying = rank.waitFor(
        [&] {
            for (const HeadlessRow &row : rank.rows())
                if (row.engine == QLatin1String("Finder") && row.phrase == QLatin1String("rank 408")
                    && row.status == QStringLiteral("Scanning page 1 - retrying (2 of 2)"))
                    return true;
            return false;
        },
        kRunMs);
    EXPECT_TRUE(retrying);
    ASSERT_TRUE(rank.waitEnded(kRunMs));
    rank.run().Ended();
    const std::vector<int> samples = rank.progressSamples();
    ASSERT_FALSE(samples.empty());
    for (size_t i = 1; i < samples.size(); ++i)
        ASSERT_GE(samples[i], samples[i - 1]) << "sample " << i;
    EXPECT_EQ(samples.back(), 1000);
}

// A second run on the same day reads today's stored result pages: the row
// and the report say that its positions come from them.
TEST(RankTask, PositionsFromTodaysCacheSaySo)
{
    Server server("ranking.scenario");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    Core core;
    QTemporaryDir cache;
    SetResultCacheFolder(cache.path());
    struct Reset
    {
        ~Reset() { SetResultCacheFolder(QString()); }
    } reset;
    {
        HeadlessRank rank(options(core, server, {"Finder"}, {"rank words"}));
        ASSERT_TRUE(runOnce(rank));
        EXPECT_EQ(rank.rows()[0].status, QStringLiteral("3 pages found."));
    }
    const qint64 before = server.counters("finder").requests;
    HeadlessRank rank(options(core, server, {"Finder"}, {"rank words"}));
    ASSERT_TRUE(runOnce(rank));
    EXPECT_EQ(server.counters("finder").requests, before);
    EXPECT_EQ(rank.rows()[0].status, QStringLiteral("3 pages found. (from today's cache)"));
    EXPECT_EQ(rank.rows()[0].found.size(), 3);
    EXPECT_TRUE(readAll(rank.firstReport()).contains(QStringLiteral("<td class=\"kw\">rank words (from today's cache)</td>")));
    EXPECT_TRUE(readAll(rank.secondReport()).contains(QStringLiteral("<td class=\"kw\">rank words (from today's cache)</td>")));
}

TEST(RankTask, ASecondRunShowsTheMovesAndAMissingPageKeepsOrDropsItsPlace)
{
    Core core;
    const auto historyItem = [&](const QString &address) {
        TInfoStorage store;
        TPosHistory::Load(store, core.path() + QStringLiteral("Ranker/site1/") + kPosDataFile);
        TPosHistory history(store);
        const TPageItem *item = history.Find(HistoryKey(QStringLiteral("Finder"), QStringLiteral("rank words"), address));
        return item ? item->Position : -1;
    };
    {
        Server first("ranking.scenario");
        ASSERT_TRUE(first.ok()) << first.error().toStdString();
        HeadlessRank rank(options(core, first, {"Finder"}, {"rank words"}));
        ASSERT_TRUE(runOnce(rank));
    }
    EXPECT_EQ(historyItem(QStringLiteral("http://site.test/c/")), 9);
    Server moved("ranking-moved.scenario");
    ASSERT_TRUE(moved.ok()) << moved.error().toStdString();
    {
        HeadlessRank rank(options(core, moved, {"Finder"}, {"rank words"}));
        ASSERT_TRUE(runOnce(rank));
        const QString report = readAll(rank.firstReport());
        // Rose 4 -> 1: last 4, "+3" in the rising colours; fell 65 -> 67: "-2" in the falling ones.
        EXPECT_TRUE(report.contains(QStringLiteral(
            "<tr style=\"background-color:#E6F4E6\"><td class=\"kw\">rank words</td><td class=\"num\">1</td><td "
            "class=\"num\">1</td><td class=\"num\">4</td><td class=\"num\"><span style=\"color:#008000\">+3</span>")))
            << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral(
            "<td class=\"num\">67</td><td class=\"num\">7</td><td class=\"num\">65</td><td class=\"num\"><span "
            "style=\"color:#C00000\">-2</span>")));
        const QString second = readAll(rank.secondReport());
        EXPECT_TRUE(second.contains(QStringLiteral("<span style=\"color:#008000\">+3</span>")));
        EXPECT_TRUE(second.contains(QStringLiteral("<span style=\"color:#C00000\">-2</span>")));
        // Page C is in neither list of this run: the second report has no section for it.
        EXPECT_FALSE(second.contains(QStringLiteral("site.test/c/")));
    }
    // The phrase found pages, so page C kept its last place: only a phrase
    // that found nothing, in a run without failures, drops its pages.
    EXPECT_EQ(historyItem(QStringLiteral("http://site.test/a/")), 1);
    EXPECT_EQ(historyItem(QStringLiteral("http://site.test/b/")), 67);
    EXPECT_EQ(historyItem(QStringLiteral("http://site.test/c/")), 9);
    // The journal holds every detection of both runs.
    const QStringList journal = readAll(TPosHistory::JournalFile(core.path() + QStringLiteral("Ranker/site1/") + kPosDataFile))
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(journal.size(), 5);
}

TEST(RankTask, AFailedRowKeepsTheHistoryAndAFinishedEmptyRowDropsIt)
{
    Core core;
    Server server("ranking.scenario");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    const QString file = core.path() + QStringLiteral("Ranker/site1/") + kPosDataFile;
    const auto seed = [&](const QString &phrase) {
        TInfoStorage store;
        TPosHistory history(store);
        TPageItem *item = history.Add(HistoryKey(QStringLiteral("Finder"), phrase, QStringLiteral("http://site.test/old/")));
        item->Position = 5;
        item->Page = 1;
        TPosHistory::Save(store, file, {});
    };
    const auto positionAfter = [&](const QString &phrase) {
        seed(phrase);
        HeadlessRank rank(options(core, server, {"Finder"}, {phrase}));
        runOnce(rank);
        TInfoStorage store;
        TPosHistory::Load(store, file);
        TPosHistory history(store);
        const TPageItem *item = history.Find(HistoryKey(QStringLiteral("Finder"), phrase, QStringLiteral("http://site.test/old/")));
        return std::make_pair(item ? item->Position : -1, readAll(rank.firstReport()));
    };
    // Nothing found and no failure: the page dropped out; the row shows its last place 5.
    const auto [dropped, report] = positionAfter(QStringLiteral("nothing here"));
    EXPECT_EQ(dropped, 0);
    EXPECT_TRUE(report.contains(QStringLiteral("<td class=\"num\">5</td><td class=\"num\"><span style=\"color:#C00000\">n/a"))) << report.toStdString();
    // A blocked page is no drop: the place stays.
    EXPECT_EQ(positionAfter(QStringLiteral("rank blocked")).first, 5);
}

// The first report merges the run into the history; the second reads the
// history as it stood before the run: a page found for the first time has no
// last place there, and a page that a phrase no longer finds keeps the place
// it had (in the falling colours) under a page this run found.
TEST(RankTask, TheSecondReportReadsTheHistoryAsItWasBeforeTheRun)
{
    Core core;
    Server server("ranking.scenario");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    const QString file = core.path() + QStringLiteral("Ranker/site1/") + kPosDataFile;
    const QString dropped = HistoryKey(QStringLiteral("Finder"), QStringLiteral("nothing here"), QStringLiteral("http://site.test/a/"));
    {
        TInfoStorage store;
        TPosHistory history(store);
        TPageItem *item = history.Add(dropped);
        item->Position = 5;
        item->Page = 1;
        TPosHistory::Save(store, file, {});
    }
    HeadlessRank rank(options(core, server, {"Finder"}, {"rank words", "nothing here"}));
    ASSERT_TRUE(runOnce(rank));
    const QString second = readAll(rank.secondReport());
    EXPECT_TRUE(second.contains(QStringLiteral(
        "<tr style=\"background-color:#FFFFFF\"><td class=\"kw\">rank words</td><td class=\"num\">4</td><td "
        "class=\"num\">1</td><td class=\"num\">n/a</td><td class=\"num\"><span style=\"color:#000000\">n/a</span>")))
        << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral(
        "<tr style=\"background-color:#FBE9E9\"><td class=\"kw\">nothing here</td><td class=\"num\">-</td><td "
        "class=\"num\">-</td><td class=\"num\">5</td><td class=\"num\"><span style=\"color:#C00000\">n/a</span>")));
    // The history itself took the run: page A found at 4, and dropped for the other phrase.
    TInfoStorage store;
    TPosHistory::Load(store, file);
    TPosHistory history(store);
    ASSERT_NE(history.Find(dropped), nullptr);
    EXPECT_EQ(history.Find(dropped)->Position, 0);
    const TPageItem *found = history.Find(HistoryKey(QStringLiteral("Finder"), QStringLiteral("rank words"), QStringLiteral("http://site.test/a/")));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Position, 4);
}

// A report that cannot be made is said in the message log, and no report
// reaches the window.
TEST(RankTask, AReportThatCannotBeMadeIsLoggedAndNotAnnounced)
{
    Server server("ranking.scenario");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    Core core;
    const QString templ = core.path() + QStringLiteral("Ranker/") + kSearchPosTemplate;
    ASSERT_TRUE(QFile::remove(templ));
    ASSERT_TRUE(QDir().mkpath(templ));  // it exists, but cannot be read as a template
    HeadlessRank rank(options(core, server, {"Finder"}, {"rank words"}));
    ASSERT_TRUE(runOnce(rank));
    EXPECT_TRUE(rank.talk().contains(QStringLiteral("1:Could not create the report  \"By Search Engine.\" !")))
        << rank.talk().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rank.reportsReadyCount(), 0);
}

// The site's index check cannot be queued (a job manager that refuses its
// jobs): "Fatal indexation check error ! Task will be terminated !" in the
// message log, the task ends without a query or a report, and the history
// keeps what it had.
TEST(RankTask, AnIndexCheckThatCannotStartEndsTheTaskWithItsMessage)
{
    Server server("ranking.scenario");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    Core core;
    HeadlessRankOptions o = options(core, server, {"Finder", "Seekwell"}, {"rank words", "other words"});
    o.uniqueText = QStringLiteral("only on site.test");
    HeadlessRank rank(o);
    std::atomic<int> refused{0};
    rank.host().OnAddJob = [&](IJob *Job) {
        const auto *child = dynamic_cast<TRancAnaliseThread *>(Job);
        if (child && child->IndexCheck) {
            ++refused;
            throw std::runtime_error("the job queue refuses the job");
        }
    };
    ASSERT_TRUE(runOnce(rank));
    EXPECT_EQ(refused.load(), 1);
    EXPECT_TRUE(rank.talk().contains(QStringLiteral("1:Fatal indexation check error ! Task will be terminated !")))
        << rank.talk().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(server.counters("finder").requests, 0);
    EXPECT_EQ(server.counters("seekwell").requests, 0);
    EXPECT_EQ(rank.reportsReadyCount(), 0);
    EXPECT_FALSE(rank.log().filter(QStringLiteral("Site indexation check successfully done")).size());
}

TEST(RankTask, ADamagedHistoryIsTakenAsNoneAndWrittenAnew)
{
    Server server("ranking.scenario");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    Core core;
    const QString file = core.path() + QStringLiteral("Ranker/site1/") + kPosDataFile;
    QDir().mkpath(QFileInfo(file).absolutePath());
    {
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(4096, '\xa5'));
    }
    HeadlessRank rank(options(core, server, {"Finder"}, {"rank words"}));
    ASSERT_TRUE(runOnce(rank));
    EXPECT_EQ(rank.reportsReadyCount(), 1);
    EXPECT_TRUE(readAll(rank.firstReport()).contains(QStringLiteral("<td class=\"num\">n/a</td>")));
    TInfoStorage store;
    EXPECT_EQ(TPosHistory::Load(store, file), QString());
    EXPECT_EQ(store.PageItems()->Count(), 3);
    // The damaged file is kept, and the log says where.
    EXPECT_EQ(QFileInfo(file + QStringLiteral(".bad")).size(), 4096);
    ASSERT_EQ(rank.talk().size(), 1);
    EXPECT_TRUE(rank.talk()[0].startsWith(QStringLiteral("1:The position history '%1' could not be read").arg(file)))
        << rank.talk()[0].toStdString();
}

TEST(RankTask, ReportsReadyCarriesOwnedCopiesAndTheStartChecksItsFiles)
{
    // The message's strings belong to the message: the sender's may go at once.
    auto *first = new QString(QStringLiteral("/a/one.htm"));
    auto *second = new QString(QStringLiteral("/a/two.htm"));
    const auto [a, b] = TakeReportPaths(reinterpret_cast<zb::platform::WPARAM>(first),
                                        reinterpret_cast<zb::platform::LPARAM>(second));
    EXPECT_EQ(a, QStringLiteral("/a/one.htm"));
    EXPECT_EQ(b, QStringLiteral("/a/two.htm"));
    EXPECT_EQ(TakeReportPaths(0, 0), std::make_pair(QString(), QString()));

    Server server("ranking.scenario");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    Core core;
    QFile::remove(core.path() + QStringLiteral("Ranker/") + kPageKwTemplate);
    HeadlessRank rank(options(core, server, {"Finder"}, {"rank words"}));
    QString error;
    EXPECT_FALSE(rank.start(false, &error));
    const QString missing = core.path() + QStringLiteral("Ranker/") + kPageKwTemplate;
    EXPECT_EQ(error, QStringLiteral("Template '%1' not found !!!").arg(missing));
    EXPECT_EQ(rank.talk(), (QStringList{QStringLiteral("1:Template '%1' not found !!!").arg(missing),
                                        QStringLiteral("1:The task cannot be started !")}));
    HeadlessRank empty(options(core, server, {"Finder"}, {" ", ""}));
    EXPECT_FALSE(empty.start(false, &error));
    EXPECT_EQ(error, QStringLiteral("Please check if you have selected search engines or typed keywords to start the task."));
}

} // namespace

namespace {

// zbrank as scripts run it: its lines, and a resume in a second process.
// zbrank in a process of its own: its printed lines and the exit code.
QStringList runZbrank(const Core &core, const QString &origin, const QByteArray &phrases, QStringList extra)
{
    const QString file = core.path() + QStringLiteral("phrases.txt");
    {
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(phrases);
    }
    QProcess process;
    process.start(zb::testing::builtFile(QStringLiteral("zbrank")),
                  QStringList{"--site", "http://site.test/", "--phrases", file, "--core", core.path(), "--searchd",
                              origin}
                      + extra);
    EXPECT_TRUE(process.waitForFinished(kRunMs));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString reportOf(const QStringList &lines, int which)
{
    int seen = 0;
    for (const QString &line : lines)
        if (line.startsWith(QLatin1String("report: ")) && seen++ == which)
            return readAll(line.mid(8));
    return QString();
}

// Both engines kinds: Finder's entry mask marks the result region, Plainsearch's has no marker.
constexpr char kBlockedEngines[] = R"(
[engine]
key = finder
name = Finder
style = list
results = 30

[engine]
key = plainsearch
name = Plainsearch
style = bare
results = 30
)";

// A blocked result page (a check for robots, an unavailable engine, a stall,
// a dropped connection) never takes the place a site held, and the reports
// name every such error.
TEST(Zbrank, ABlockedPageKeepsTheStoredPlaceAndTheReportNamesItsError)
{
    const Server found = Server::fromText(QByteArray(kBlockedEngines) + R"(
[place]
engine = *
query = *
position = 1
url = http://site.test/
title = Home
)");
    ASSERT_TRUE(found.ok()) << found.error().toStdString();
    const Server blocked = Server::fromText(QByteArray(kBlockedEngines) + R"(
[fail]
query = blocked captcha
mode = captcha

[fail]
query = blocked 503
mode = 503

[fail]
query = blocked stall
mode = stall
seconds = 5

[fail]
query = blocked drop
mode = drop
)");
    ASSERT_TRUE(blocked.ok()) << blocked.error().toStdString();
    const QByteArray phrases = "blocked captcha\nblocked 503\nblocked stall\nblocked drop\n";
    const QStringList extra{"--engines", "Finder,Plainsearch", "--timeout", "1", "--retries", "1", "--depth", "30"};
    const struct
    {
        const char *phrase, *status, *code;
    } cases[] = {
        {"blocked captcha", "Error - 403 (result page not recognised)", "403"},
        {"blocked 503", "Error - 503 (Service Unavailable)", "503"},
        {"blocked stall", "Error - 408 (request timeout)", "408"},
        {"blocked drop", "Error - 404 (not found)", "400"},
    };
    const auto position = [](const Core &core, const QString &engine, const char *phrase) {
        TInfoStorage store;
        TPosHistory::Load(store, core.path() + QStringLiteral("Ranker/site.test/") + kPosDataFile);
        TPosHistory history(store);
        const TPageItem *item =
            history.Find(HistoryKey(engine, QString::fromLatin1(phrase), QStringLiteral("http://site.test")));
        return item ? item->Position : -1;
    };

    Core core;
    const QStringList first = runZbrank(core, found.origin(), phrases, extra);
    for (const char *engine : {"Finder", "Plainsearch"})
        for (const auto &c : cases)
            EXPECT_TRUE(first.contains(QStringLiteral("%1\t%2\t1").arg(QLatin1String(engine), QLatin1String(c.phrase))))
                << engine << " " << c.phrase << "\n" << first.join(QLatin1Char('\n')).toStdString();

    const QStringList second = runZbrank(core, blocked.origin(), phrases, extra);
    const QString report = reportOf(second, 0);
    for (const char *engine : {"Finder", "Plainsearch"}) {
        for (const auto &c : cases) {
            EXPECT_TRUE(second.contains(
                QStringLiteral("%1\t%2\t%3").arg(QLatin1String(engine), QLatin1String(c.phrase), QLatin1String(c.status))))
                << engine << " " << c.phrase << "\n" << second.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(position(core, QString::fromLatin1(engine), c.phrase), 1) << engine << " " << c.phrase;
        }
    }
    // Each phrase's row names its error and shows the place it keeps.
    for (const auto &c : cases) {
        const QString row = QStringLiteral("<td class=\"kw\">%1</td><td class=\"num\"><a href=\"%2ErrorCodes.htm#p%3\">"
                                           "Error %3</a></td><td class=\"num\">-</td><td class=\"num\">1</td>")
                                .arg(QLatin1String(c.phrase), ReportText(core.path()), QLatin1String(c.code));
        EXPECT_EQ(report.count(row), 2) << c.phrase << "\n" << report.toStdString();
    }
    // The history kept position 1: a later run that finds it again shows no change.
    const QStringList third = runZbrank(core, found.origin(), phrases, extra);
    EXPECT_TRUE(reportOf(third, 0).contains(QStringLiteral(
        "<td class=\"num\">1</td><td class=\"num\">1</td><td class=\"num\">1</td><td class=\"num\"><span "
        "style=\"color:#000000\">0</span>")));

    // With no place stored and every query failing, the report still lists
    // every phrase of every engine with its error.
    Core fresh;
    const QStringList failed = runZbrank(fresh, blocked.origin(), phrases, extra);
    const QString empty = reportOf(failed, 0);
    EXPECT_FALSE(empty.contains(QStringLiteral("No pages of the site were found on the selected search engines.")));
    for (const char *engine : {"Finder", "Plainsearch"})
        EXPECT_TRUE(empty.contains(QStringLiteral("data-engine=\"%1\"").arg(QLatin1String(engine)))) << engine;
    for (const auto &c : cases) {
        const QString row = QStringLiteral("<td class=\"kw\">%1</td><td class=\"num\">-</td><td class=\"num\">-</td><td "
                                           "class=\"num\">n/a</td><td class=\"num\"><span style=\"color:#000000\">n/a</span></td>"
                                           "<td class=\"url\"><a href=\"%2ErrorCodes.htm#p%3\">Error %3</a></td>")
                                .arg(QLatin1String(c.phrase), ReportText(fresh.path()), QLatin1String(c.code));
        EXPECT_EQ(empty.count(row), 2) << c.phrase << "\n" << empty.toStdString();
    }
}

// A result page that shows no entries is a result page only when it shows
// the engine's count of results: an engine without region markers tells an
// empty answer from a blocked page by it.
TEST(RankTask, AnEmptyPageWithoutRegionMarkersCountsOnlyWhenItShowsItsTotal)
{
    const Server server = Server::fromText(QByteArray(kBlockedEngines) + R"(
[query]
query = nothing at all
results = 0
total = 0

[fail]
query = plain blocked
mode = captcha
)");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    Core core;
    HeadlessRank rank(options(core, server, {"Plainsearch"}, {"nothing at all", "plain blocked"}));
    ASSERT_TRUE(runOnce(rank));
    const auto rows = rank.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].status, QStringLiteral("No pages found."));
    EXPECT_EQ(rows[0].state, stDone);
    EXPECT_EQ(rows[1].status, QStringLiteral("Error - 403 (result page not recognised)"));
    EXPECT_EQ(rows[1].state, stError);
}

TEST(Zbrank, PrintsARowPerEngineAndPhraseAndResumesTheUnfinishedOnes)
{
    Server server("ranking.scenario");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    Core core;
    const QString phrases = core.path() + QStringLiteral("phrases.txt");
    {
        QFile file(phrases);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("rank words\n\nother words\nrank 404\n");
    }
    const auto zbrank = [&](QStringList extra) {
        QProcess process;
        process.start(zb::testing::builtFile(QStringLiteral("zbrank")),
                      QStringList{"--site", "http://site.test/", "--engines", "Finder", "--phrases", phrases, "--core",
                                  core.path(), "--searchd", server.origin(), "--depth", "100", "--timeout", "2"}
                          + extra);
        EXPECT_TRUE(process.waitForFinished(kRunMs));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const QStringList first = zbrank({});
    ASSERT_GE(first.size(), 5) << first.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(first.mid(0, 3), (QStringList{"Finder\trank words\t4,9,65",
                                            "Finder\tother words\tError - 503 (Service Unavailable)",
                                            "Finder\trank 404\tError - 404 (Not Found)"}));
    EXPECT_TRUE(first[3].startsWith(QStringLiteral("report: ") + core.path() + QStringLiteral("Ranker/site.test/")));
    EXPECT_TRUE(first.last().startsWith(QStringLiteral("log: The task successfully finished on ")));
    const qint64 before = server.counters("finder").requests;
    const QStringList resumed = zbrank({"--resume"});
    ASSERT_GE(resumed.size(), 3);
    EXPECT_EQ(resumed.mid(0, 3), (QStringList{"Finder\trank words\t4,9,65", "Finder\tother words\t2",
                                              "Finder\trank 404\tError - 404 (Not Found)"}));
    // "other words" walked its 10 pages again, "rank 404" tried once; "rank words" was not asked.
    EXPECT_EQ(server.counters("finder").requests - before, 10 + 1);
}

} // namespace

namespace {

TEST(RankRun, RecordsOfARunAndTheEngineRowsTheyAddUpTo)
{
    TRankingRun run;
    run.Engines.Add(NewSearchEngineStru(QStringLiteral("Finder"), QStringLiteral("http://f/"), {}, {}, {}));
    run.Engines.Add(NewSearchEngineStru(QStringLiteral("Seekwell"), QStringLiteral("http://s/"), {}, {}, {}));
    run.Phrases = {QStringLiteral(" cars "), QStringLiteral("  "), QStringLiteral("boats")};
    run.Depth = 50;
    run.CheckIfIndex = true;
    EXPECT_EQ(run.CheckCanStart(), QString());
    run.PrepareRows();
    ASSERT_EQ(run.EngineRows.size(), 2u);
    ASSERT_EQ(run.SubTasks.Items.size(), 4u);
    for (const TSubTaskProgress *row : run.EngineRows) {
        EXPECT_EQ(row->Total, 100);  // depth x the two phrases
        EXPECT_EQ(row->Children.size(), 2u);
        EXPECT_EQ(row->StatusText, QStringLiteral("Checking if indexed..."));
    }
    for (size_t i = 0; i < run.SubTasks.Items.size(); ++i) {
        const TSubTaskProgress *sub = run.SubTasks.Items[i];
        EXPECT_EQ(sub->Index, int(i));
        EXPECT_EQ(sub->Total, 50);
        EXPECT_EQ(sub->Parent, run.EngineRows[i / 2]);
        EXPECT_EQ(sub->KeywordPhrase, i % 2 ? QStringLiteral("boats") : QStringLiteral("cars"));
    }
    EXPECT_EQ(run.Engines.Items(1)->SubTasks.size(), 2u);

    // The engine row after a change: sums, texts and the mixed and failed states.
    const struct
    {
        int firstState, firstFound, secondState, secondFound;
        int rowState;
        const char *text;
    } cases[] = {
        {stScanning, 0, stWaiting, 0, stMixed, "Scanning..."},
        {stDone, 1, stScanning, 2, stMixed, "3 pages found."},
        // A failed phrase is never "not found": the row counts it, or names
        // the error when every phrase failed.
        {stDone, 0, stNotFound, 0, stFinishedWithErrors, "No pages found; 1 of 2 phrases failed."},
        {stTimeout, 0, stTimeout, 0, stFinishedWithErrors, "Error - 408 (request timeout)"},
        {stDone, 0, stDone, 0, stDone, "No pages found."},
        {stDone, 1, stDone, 0, stDone, "1 page found."},
    };
    for (const auto &c : cases) {
        TSubTaskProgress *first = run.SubTasks.Items[0];
        TSubTaskProgress *second = run.SubTasks.Items[1];
        first->State = c.firstState;
        first->FoundCount = c.firstFound;
        first->Done = 80;  // more than its total: counts as its total
        second->State = c.secondState;
        second->FoundCount = c.secondFound;
        second->Done = 10;
        for (TSubTaskProgress *sub : {first, second})
            sub->StatusText = IsErrorState(sub->State) ? QStringLiteral("Error - 408 (request timeout)") : QString();
        run.EngineRows[0]->State = c.firstState;
        run.RecomputeEngineRow(0);
        EXPECT_EQ(run.EngineRows[0]->State, c.rowState) << c.text;
        EXPECT_EQ(run.EngineRows[0]->StatusText, QString::fromLatin1(c.text));
        EXPECT_EQ(run.EngineRows[0]->Done, 60) << c.text;
    }
}

} // namespace

namespace {

// A window of the run: takes the messages as the ranking window does.
class Window : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() != zb::platform::MessageEvent::eventType())
            return QObject::event(e);
        auto *m = static_cast<zb::platform::MessageEvent *>(e);
        if (m->message == WM_RANK_REPORTS_READY)
            reports = TakeReportPaths(m->wParam, m->lParam);
        messages << m->message;
        m->handled = true;
        return true;
    }
    QList<zb::platform::UINT> messages;
    std::pair<QString, QString> reports;
};

TEST(RankEvents, TheWindowGetsItsOwnCopiesOfTheReportPaths)
{
    Window window;
    TRankingEvents events;
    events.Window = zb::platform::handleOf(&window);
    {
        // The run's strings are gone before the window reads the message.
        QString first = QStringLiteral("/site/RankingReportsRep-1.htm");
        QString second = QStringLiteral("/site/RankingReportsRep-2.htm");
        events.ReportsReady(first, second);
        first.fill(QLatin1Char('x'));
        second.clear();
    }
    events.SubTaskChanged(7);
    events.TaskEnded();
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return window.messages.size() == 3; }));
    EXPECT_EQ(window.messages, (QList<zb::platform::UINT>{WM_RANK_REPORTS_READY, WM_RANK_SUBTASK_CHANGED,
                                                          WM_RANK_TASK_ENDED}));
    EXPECT_EQ(window.reports, std::make_pair(QStringLiteral("/site/RankingReportsRep-1.htm"),
                                             QStringLiteral("/site/RankingReportsRep-2.htm")));
}

// The detections' journal keeps its newest lines within two limits: past one
// limit the file becomes ".log.1" and a new one begins.
TEST(PosHistoryJournal, StaysWithinTwoLimits)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/PosData.dbm");
    const QString journal = TPosHistory::JournalFile(file);
    TInfoStorage store;
    for (int run = 0; run < 20; ++run)
        TPosHistory::Save(store, file, QString(99, QLatin1Char('a' + run % 26)).toUtf8() + '\n', 250);
    EXPECT_LE(QFileInfo(journal).size(), 350);
    EXPECT_LE(QFileInfo(journal + QStringLiteral(".1")).size(), 350);
    QFile last(journal);
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    EXPECT_TRUE(last.readAll().endsWith(QByteArray(99, char('a' + 19)).append('\n'))); // the newest run is kept
}

// A run reads the history ahead while it asks the engines; its reports take
// that store only while the file is still the one read: a file saved again,
// made, removed or damaged meanwhile is read by the reports themselves.
TEST(PosHistoryReadAhead, TheStoreReadIsTakenOnlyWhileTheFileIsThatOne)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/PosData.dbm");
    const QString key = HistoryKey(QStringLiteral("Finder"), QStringLiteral("rank words"), QStringLiteral("http://site.test/a/"));
    const auto save = [&](int position) {
        TInfoStorage store;
        TPosHistory history(store);
        history.Add(key)->Position = position;
        TPosHistory::Save(store, file, {});
    };
    const auto damage = [&] {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, '\xa5'));
    };
    const struct
    {
        const char *what;
        std::function<void()> before, meanwhile;
        int position;  // of the store taken; -1: none taken, 0: an empty store
    } cases[] = {
        {"the file as it was", [&] { save(5); }, [] {}, 5},
        {"saved again", [&] { save(5); }, [&] { save(7); }, -1},
        {"removed", [&] { save(5); }, [&] { QFile::remove(file); }, -1},
        {"no file, and none", [&] { QFile::remove(file); }, [] {}, 0},
        {"no file, then one", [&] { QFile::remove(file); }, [&] { save(7); }, -1},
        {"damaged", [&] { damage(); }, [] {}, -1},
    };
    for (const auto &c : cases) {
        c.before();
        THistoryPreload ahead(file);
        ahead.Wait();
        c.meanwhile();
        const std::unique_ptr<TInfoStorage> store = ahead.Take();
        if (c.position < 0) {
            EXPECT_EQ(store, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(store, nullptr) << c.what;
        TPosHistory history(*store);
        const TPageItem *item = history.Find(key);
        EXPECT_EQ(item ? item->Position : 0, c.position) << c.what;
        EXPECT_EQ(ahead.Take(), nullptr) << c.what << ": taken once";
    }
}

} // namespace

// Both reports of a run carry the user's logo, page header and footer and
// the style sheet; a header file that cannot be read is logged and left out.
TEST(RankTask, TheReportsCarryTheUsersBranding)
{
    Core core;
    Server server("ranking.scenario");
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    QTemporaryDir dir;
    const QString footer = dir.filePath(QStringLiteral("bottom.html"));
    {
        QFile f(footer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<p class=\"small\">Agency footer</p>");
    }
    HeadlessRankOptions o = options(core, server, {"Finder"}, {"rank words"});
    o.styleSheet = QStringLiteral("/core/Templates/report.css");
    o.general.UseLogo = WordBool16True;
    o.general.LogoFile = QStringLiteral("/brand/logo.png");
    o.general.UseHeader = WordBool16True;
    o.general.HeaderText = QStringLiteral("<h2>Agency header</h2>");
    o.general.UseFooter = WordBool16True;
    o.general.FooterFromFile = WordBool16True;
    o.general.FooterText = footer;
    {
        HeadlessRank rank(o);
        ASSERT_TRUE(runOnce(rank));
        for (const QString &file : {rank.firstReport(), rank.secondReport()}) {
            const QString report = readAll(file);
            EXPECT_TRUE(report.contains(QStringLiteral("/brand/logo.png"))) << file.toStdString();
            EXPECT_TRUE(report.contains(QStringLiteral("<h2>Agency header</h2>"))) << file.toStdString();
            EXPECT_TRUE(report.contains(QStringLiteral("<p class=\"small\">Agency footer</p>"))) << file.toStdString();
            EXPECT_TRUE(report.contains(QStringLiteral("/core/Templates/report.css"))) << file.toStdString();
        }
    }
    o.general.HeaderFromFile = WordBool16True;
    o.general.HeaderText = dir.filePath(QStringLiteral("gone.html"));
    HeadlessRank rank(o);
    ASSERT_TRUE(runOnce(rank));
    const QString talk = rank.talk().join(u'\n');
    EXPECT_TRUE(talk.contains(QStringLiteral("Cannot read page header from the file %1.").arg(o.general.HeaderText)))
        << talk.toStdString();
    EXPECT_TRUE(readAll(rank.firstReport()).contains(QStringLiteral("Agency footer")));
}
