// The statistics client against the local data centre, end to end: the
// online service module logged on as the demo account, the client's own jobs
// (catalogue, site state, reports) on the service's sessions, and the tables
// they store checked against what the data centre's view store holds for the
// demo site's generated history.
#include "StatFakes.h"

#include "tools/statistics/engine/ReportCache.h"
#include "tools/statistics/engine/TormelTransport.h"

#include "shared/zbcommon/ServerComponents.h"
#include "testing/datacentre/LocalDataCentre.h"
#include "testing/datacentre/SearchEngines.h"
#include "testing/datacentre/StatisticsStore.h"

#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <map>

using namespace zb::stat;
using namespace zb::stat::testing;
using zb::testing::LocalDataCentre;
using zb::testing::StatisticsStore;
using zb::testing::ViewRow;

namespace {

// Views, visits and visitors of one label. A crawler's request is none of
// them; a visit counts where it starts (its first view), so that the hours of
// a day add up to the day.
struct Tally
{
    qint64 views = 0;
    QSet<qint64> visits, visitors;
    qint64 of(const QString &Counting) const
    {
        return Counting == kCountViews ? views : Counting == kCountVisits ? visits.size() : visitors.size();
    }
    void add(const ViewRow &r)
    {
        if (r.kind & zb::testing::kRobotRow)
            return;
        ++views;
        if (r.kind & zb::testing::kVisitStart)
            visits.insert(r.visit);
        visitors.insert(r.visitor);
    }
    // A row of a list report (a page, a phrase): every visit that began in
    // the period and viewed it.
    void addListed(const ViewRow &r, const QSet<qint64> &Begun)
    {
        ++views;
        if (Begun.contains(r.visit))
            visits.insert(r.visit);
        visitors.insert(r.visitor);
    }
};

// A cached table's rows as label -> count, the totals row under "Total".
std::map<QString, QString> rowsOf(zb::dataset::DataSet &Rows, const QString &Label, const QString &Count)
{
    std::map<QString, QString> out;
    for (Rows.First(); !Rows.Eof(); Rows.Next())
        out[Rows.FieldByName(Label)->AsString()] = Rows.FieldByName(Count)->AsString();
    return out;
}

class StatDataCentreEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(zb::testing::registerModules({"libTavrin.so", "libTormel.so"}, &error)) << error.toStdString();
        ASSERT_TRUE(m_dc.start(&error)) << error.toStdString();
        m_site = m_dc.demoSite(QStringLiteral("Example site"));
        ASSERT_GT(m_site.id, 0);
        ASSERT_GT(StatisticsStore(m_dc.store()).viewCount(m_site.id), 0); // the demo history
        // The jobs' sessions join the process's service object, logged on here.
        m_service = std::make_unique<TTormelMain>();
        m_service->OpenSession(QStringLiteral("demo@zembra.test"), QStringLiteral("demo"));
        ASSERT_TRUE(m_service->Get_Logged());

        TStatClientSettings s;
        s.CorePath = m_core.path();
        s.SiteId = int(m_site.id);
        s.SiteUrl = m_site.url;
        s.FileVersion = QStringLiteral("7.0.0.1");
        m_client = std::make_unique<TStatClient>(m_window, m_transport, m_caller, s);
    }
    void TearDown() override
    {
        m_client.reset();
        m_service.reset();
        m_dc.stop();
    }

    template<typename Job>
    void run(Job &J)
    {
        J.BeforeJobRun(nullptr, {});
        J.JobRun(nullptr, {});
        J.AfterJobRun(nullptr, {});
    }

    // Runs the report job and loads the stored part from the cache tree.
    bool fetch(const TReqReport &Request, int Part, TCachedReport &Out, bool Complete = true)
    {
        auto job = m_client->NewReportJob(Request, {}, m_site.timeZone, m_weekStart);
        run(*job);
        EXPECT_TRUE(job->HasData) << job->FailureText.toStdString();
        return LoadReportFromCache(m_client->CacheRoot(), Request, Part, Complete, m_weekStart, Out);
    }

    TReqReport request(const QString &Code, const QString &Name, const QDate &Date, const QString &Period,
                       const QString &Counting) const
    {
        TReqReport r;
        r.SiteId = int(m_site.id);
        r.ReportCode = Code;
        r.ReportName = Name;
        r.Date = Date;
        r.Period = Period;
        r.Visitors = Counting;
        return r;
    }

    // The site's views of [From, To) (UTC; the demo sites keep GMT).
    void scan(const QDateTime &From, const QDateTime &To, const std::function<void(const ViewRow &)> &Fn)
    {
        StatisticsStore(m_dc.store()).scan(m_site.id, From.toSecsSinceEpoch(), To.toSecsSinceEpoch(),
                                           [&](const ViewRow *rows, qsizetype n) {
                                               for (qsizetype i = 0; i < n; ++i)
                                                   Fn(rows[i]);
                                           });
    }
    QString text(qint32 Id) { return StatisticsStore(m_dc.store()).texts({Id}).value(Id); }

    LocalDataCentre m_dc{true};
    zb::testing::Site m_site;
    std::unique_ptr<TTormelMain> m_service;
    QTemporaryDir m_core;
    TTormelTransport m_transport;
    RecordingWindow m_window;
    zb::common::MainThreadCaller m_caller;
    std::unique_ptr<TStatClient> m_client;
    int m_weekStart = 0;
};

} // namespace

TEST_F(StatDataCentreEndToEnd, CatalogueAndSiteStateOfTheDemoSite)
{
    auto catalogue = m_client->NewCatalogueJob({});
    run(*catalogue);
    ASSERT_EQ(m_window.catalogueResults, std::vector<bool>{true});
    ASSERT_TRUE(m_client->LoadCatalogue());
    EXPECT_EQ(m_client->CatalogueRevision(), QStringLiteral("1"));
    EXPECT_EQ(m_client->CategoryTable().RecordCount(), 4); // Traffic, Pages, Sources, Systems
    EXPECT_EQ(m_client->ReportTable().RecordCount(), 15); // with the robots' report
    EXPECT_GT(m_client->ParamReportTable().RecordCount(), 0);

    auto state = m_client->NewSiteStateJob({});
    run(*state);
    ASSERT_EQ(m_window.siteStates.size(), 1u);
    EXPECT_TRUE(m_window.siteStates[0].Valid);
    EXPECT_EQ(m_window.siteStates[0].TrackingState, m_site.statAction);
    EXPECT_EQ(m_window.siteStates[0].WeekStartDay, StatisticsStore(m_dc.store()).weekStart(m_site.id));
    EXPECT_TRUE(m_window.log.empty()) << m_window.log.front().text.toStdString();
}

TEST_F(StatDataCentreEndToEnd, TimeReportOfYesterdayMatchesTheRecordedViews)
{
    const QDate day = QDateTime::currentDateTimeUtc().date().addDays(-1);
    const QDateTime from(day, QTime(0, 0), Qt::UTC);
    Tally total, hours[24];
    scan(from, from.addDays(1), [&](const ViewRow &r) {
        total.add(r);
        hours[(r.time - from.toSecsSinceEpoch()) / 3600].add(r);
    });
    ASSERT_GT(total.views, 0);
    for (const QString &counting : {kCountViews, kCountVisits, kCountVisitors}) {
        SCOPED_TRACE(counting.toStdString());
        TCachedReport cached;
        ASSERT_TRUE(fetch(request(QStringLiteral("1"), QStringLiteral("Traffic by periods"), day, kPeriodDay,
                                  counting),
                          0, cached));
        zb::dataset::DataSet &rows = cached.Rows;
        ASSERT_EQ(rows.RecordCount(), 25); // 24 hours and the totals row
        int i = 0;
        for (rows.First(); !rows.Eof(); rows.Next(), ++i) {
            const qint64 expected = i < 24 ? hours[i].of(counting) : total.of(counting);
            EXPECT_EQ(rows.FieldByName(counting)->AsString(), QString::number(expected)) << "row " << i;
        }
        EXPECT_EQ(AnswerValue(cached.Params, QStringLiteral("statistic_html_all_up")),
                  QStringLiteral("Visitors: %1, visits: %2, page views: %3")
                      .arg(total.visitors.size())
                      .arg(total.visits.size())
                      .arg(total.views));
    }
    EXPECT_TRUE(m_window.log.empty()) << m_window.log.front().text.toStdString();
}

TEST_F(StatDataCentreEndToEnd, ListReportBatchAndSubReportMatchTheRecordedViews)
{
    // The last whole month: a complete period with thousands of views.
    const QDate now = QDateTime::currentDateTimeUtc().date();
    const QDate first = QDate(now.year(), now.month(), 1).addMonths(-1);
    const QDateTime from(first, QTime(0, 0), Qt::UTC);
    Tally month;
    std::map<qint32, Tally> pages, phrases;
    std::map<QString, Tally> engines;
    QList<ViewRow> phraseViews;
    QList<ViewRow> views;
    scan(from, from.addMonths(1), [&](const ViewRow &r) {
        if (!(r.kind & zb::testing::kRobotRow))
            views.append(r);
    });
    QSet<qint64> begun;
    for (const ViewRow &r : views) {
        month.add(r);
        if (r.kind & zb::testing::kVisitStart)
            begun.insert(r.visit);
    }
    for (const ViewRow &r : views) {
        pages[r.page].addListed(r, begun);
        if (r.phrase) {
            phrases[r.phrase].addListed(r, begun);
            phraseViews.append(r);
        }
    }
    // The engine sub-report names the engines of the engine database.
    for (const ViewRow &r : phraseViews) {
        const auto referral = zb::testing::SearchEngines::builtIn().referral(text(r.referrer));
        engines[referral ? referral->engine : QUrl(text(r.referrer)).host().toLower()].addListed(r, begun);
    }
    ASSERT_GT(pages.size(), 1u);
    ASSERT_FALSE(phrases.empty());

    // Pages by visits, the first batch: at most 25 rows of the most visited pages.
    TReqReport pagesRequest = request(QStringLiteral("10"), QStringLiteral("Pages"), first, kPeriodMonth, kCountVisits);
    pagesRequest.UseBatch = true;
    pagesRequest.Batch = 1;
    pagesRequest.BatchSize = 25;
    TCachedReport cached;
    ASSERT_TRUE(fetch(pagesRequest, 0, cached));
    // The totals row counts the whole period, as the caption's summary does.
    std::map<QString, QString> expected{{QStringLiteral("Total"), QString::number(month.visits.size())}};
    for (const auto &[page, tally] : pages) {
        expected[text(page)] = QString::number(tally.visits.size());
    }
    const std::map<QString, QString> got = rowsOf(cached.Rows, QStringLiteral("Page"), kCountVisits);
    ASSERT_EQ(qsizetype(got.size()), qMin<qsizetype>(qsizetype(pages.size()), 25) + 1);
    for (const auto &[label, count] : got)
        EXPECT_EQ(count, expected[label]) << label.toStdString();
    EXPECT_EQ(AnswerValue(cached.Params, QStringLiteral("ReportTotalSum")), QString::number(pages.size()));

    // Search phrases by views, unbatched, with their search engines as the sub-report.
    const TReqReport phraseRequest =
        request(QStringLiteral("21"), QStringLiteral("Search phrases"), first, kPeriodMonth, kCountViews);
    ASSERT_TRUE(fetch(phraseRequest, 0, cached));
    std::map<QString, QString> phraseCounts{{QStringLiteral("Total"), QString::number(month.views)}};
    for (const auto &[phrase, tally] : phrases)
        phraseCounts[text(phrase)] = QString::number(tally.views);
    EXPECT_EQ(rowsOf(cached.Rows, QStringLiteral("Phrase"), kCountViews), phraseCounts);
    TCachedReport sub;
    ASSERT_TRUE(LoadReportFromCache(m_client->CacheRoot(), phraseRequest, 1, true, m_weekStart, sub));
    // The engines' totals row counts the phrases' views only.
    std::map<QString, QString> engineCounts{{QStringLiteral("Total"), QString::number(phraseViews.size())}};
    for (const auto &[host, tally] : engines)
        engineCounts[host] = QString::number(tally.views);
    EXPECT_EQ(rowsOf(sub.Rows, QStringLiteral("Engine"), kCountViews), engineCounts);
    EXPECT_TRUE(m_window.log.empty()) << m_window.log.front().text.toStdString();
}
