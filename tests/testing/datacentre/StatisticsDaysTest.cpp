// What recording keeps from one call to the next. The days that recording
// builds are the days built from the table of views: recording builds a day
// from the views it holds when it holds all of them (fed in batches, in
// order or not, sites with their own bias, crawlers), and another process's
// views in between are never missed, neither by the days nor by the visits
// that go on. A visitor of two sites has visits of its own on each.
#include "testing/datacentre/SqlStatement.h"
#include "testing/datacentre/StatisticsDays.h"
#include "testing/datacentre/StatisticsStore.h"
#include "testing/datacentre/Store.h"
#include "testing/gtest/TestSupport.h"
#include "tests/testing/datacentre/DataCentreSupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

using namespace zb::testing;

// Named: the test sources of a program are compiled together.
namespace recorded_days {

using DayKey = std::tuple<qint64, qint64, qint64, qint64>; // site, bias, dimension, day
using Days = std::map<DayKey, QByteArray>;

const char *const kFirefox = "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0";
const char *const kCrawler = "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";

qint64 utcAt(const QDate &day, int hour, int minute, int second = 0)
{
    return QDateTime(day, QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch();
}

// Every stored day of every site.
Days storedDays(Store &store)
{
    Days out;
    store.readTransaction([&](sqlite3 *db) {
        Statement q(db, "SELECT d.site_id, d.bias, d.dim, d.day, d.data FROM stat_day_dims d JOIN stat_days b "
                        "ON b.site_id = d.site_id AND b.bias = d.bias AND b.day = d.day");
        while (q.next())
            out[{q.integer(0), q.integer(1), q.integer(2), q.integer(3)}] = q.blob(4);
    });
    return out;
}

// The same days built afresh from the table of views.
Days rebuiltDays(Store &store)
{
    store.transaction([&](sqlite3 *db) {
        std::map<std::pair<qint64, int>, std::vector<qint64>> built;
        for (Statement q(db, "SELECT site_id, bias, day FROM stat_days ORDER BY day"); q.next();)
            built[{q.integer(0), int(q.integer(1))}].push_back(q.integer(2));
        Statement(db, "DELETE FROM stat_day_dims").run();
        Statement(db, "DELETE FROM stat_days").run();
        for (const auto &[site, days] : built)
            buildDays(db, site.first, site.second, days);
    });
    return storedDays(store);
}

// The days that one of the two holds otherwise or only one holds, each as
// "site S bias B dimension D day N".
QStringList differingDays(const Days &a, const Days &b)
{
    QStringList out;
    auto name = [](const DayKey &k) {
        return QStringLiteral("site %1 bias %2 dimension %3 day %4")
            .arg(std::get<0>(k))
            .arg(std::get<1>(k))
            .arg(std::get<2>(k))
            .arg(std::get<3>(k));
    };
    for (const auto &[key, data] : a) {
        const auto other = b.find(key);
        if (other == b.end() || other->second != data)
            out.append(name(key));
    }
    for (const auto &[key, data] : b) {
        if (!a.count(key))
            out.append(name(key));
    }
    return out;
}

// Four days of views of two sites: a few visitors returning now and then
// (visits that cross midnight and hours included), a crawler among them,
// referrals with and without a search phrase.
QList<PageView> fourDays(qint64 siteA, qint64 siteB, quint32 seed)
{
    std::mt19937 rng(seed);
    QList<PageView> views;
    const qint64 from = utcAt(QDate(2025, 3, 10), 0, 0);
    for (qint64 t = from; t < from + 4 * 86400; t += 60 + qint64(rng() % 900)) {
        PageView v;
        v.siteId = rng() % 3 == 0 ? siteB : siteA;
        v.time = t;
        const int visitor = int(rng() % 12);
        v.userAgent = QLatin1String(visitor == 0 ? kCrawler : kFirefox);
        v.visitorKey = "10.0.0." + QByteArray::number(visitor) + '\t' + v.userAgent.toUtf8();
        v.page = QStringLiteral("/page%1.html").arg(rng() % 9);
        v.pageId = qint64(rng() % 4);
        const int source = int(rng() % 6);
        if (source == 0)
            v.referrer = QStringLiteral("http://links.example.net/list%1.html").arg(rng() % 3);
        else if (source == 1)
            v.referrer = QStringLiteral("https://www.google.com/search?q=phrase+%1").arg(rng() % 4);
        else if (source == 2)
            v.referrer = QStringLiteral("https://www.bing.com/");
        views.append(v);
    }
    return views;
}

} // namespace recorded_days

using namespace recorded_days;

// However the views come, the days built while they are recorded are the
// days built from the table, byte for byte.
TEST(StatisticsDays, BuiltWhileRecordingAsFromTheTable)
{
    struct Case
    {
        const char *name;
        int batch;         // views a record() call
        int lateEvery;     // every nth view comes after the next (0: none)
        int earlyEvery;    // every nth view comes at the end (0: none)
        int timeZoneB;     // the second site's bias in minutes
        bool release;      // what recording keeps let go after every call
    };
    const Case cases[] = {
        {"in order, one view a call", 1, 0, 0, 0, false},
        {"in order, batches ending anywhere in a day", 37, 0, 0, 0, false},
        {"in order, batches of several days", 400, 0, 0, -180, false},
        {"neighbours swapped", 23, 5, 0, 0, false},
        {"views of days built already come last", 50, 0, 40, 120, false},
        {"both, a site with its own bias", 61, 7, 30, -330, false},
        {"let go after every call", 37, 5, 0, 60, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        Store store(dir.filePath(QStringLiteral("datacentre.db")));
        const qint64 siteA = addTrackedSite(store, QStringLiteral("a@days.test"), QStringLiteral("http://days.test/"));
        const qint64 siteB = addTrackedSite(store, QStringLiteral("b@days.test"), QStringLiteral("http://days.test/"), c.timeZoneB);
        StatisticsStore stats(store);
        QList<PageView> views = fourDays(siteA, siteB, 7);
        QList<PageView> early;
        for (qsizetype i = 0; i + 1 < views.size(); ++i) {
            if (c.lateEvery && i % c.lateEvery == 0)
                std::swap(views[i], views[i + 1]);
        }
        if (c.earlyEvery) {
            QList<PageView> kept;
            for (qsizetype i = 0; i < views.size(); ++i)
                (i % c.earlyEvery == 3 ? early : kept).append(views[i]);
            views = kept + early;
        }
        for (qsizetype i = 0; i < views.size(); i += c.batch) {
            stats.record(views.mid(i, c.batch));
            if (c.release)
                StatisticsStore::releaseRecordingMemory();
        }
        const Days recorded = storedDays(store);
        // Three of the four days of each site are over and built (the last
        // one is left for the next batch or the first report).
        std::set<std::tuple<qint64, qint64>> days;
        for (const auto &[key, data] : recorded)
            days.insert({std::get<0>(key), std::get<3>(key)});
        EXPECT_GE(days.size(), 6u);
        const QStringList differing = differingDays(recorded, rebuiltDays(store));
        EXPECT_TRUE(differing.isEmpty()) << qPrintable(differing.join(QStringLiteral(", ")));
    }
}

// Days whose lists are long (thousands of visitors a day, the same ones
// every day): a period counts each visitor once, as the table does.
TEST(StatisticsDays, LongListsCountEachVisitorOnce)
{
    QTemporaryDir dir;
    Store store(dir.filePath(QStringLiteral("datacentre.db")));
    const qint64 site = addTrackedSite(store, QStringLiteral("long@days.test"), QStringLiteral("http://days.test/"));
    StatisticsStore stats(store);
    const QDate first(2025, 9, 1);
    constexpr int kVisitors = 2500;
    QList<PageView> views;
    for (int d = 0; d < 3; ++d) {
        for (int i = 0; i < kVisitors; ++i) {
            PageView v;
            v.siteId = site;
            // Visitors in another order every day.
            static const int kSteps[] = {7919, 7927, 7933};
            const int visitor = (i * kSteps[d]) % kVisitors;
            v.time = utcAt(first.addDays(d), 1, 0) + i * 20;
            v.userAgent = QLatin1String(kFirefox);
            v.visitorKey = "10.7." + QByteArray::number(visitor) + '\t' + v.userAgent.toUtf8();
            v.page = QStringLiteral("/");
            views.append(v);
        }
    }
    stats.record(views);
    const qint64 day = siteDayOf(utcAt(first, 0, 0), 0);
    RowCount period, firstDay;
    stats.readDays(site, 0, day, day + 3, [&](PeriodDays &days) { period = days.totals(false); });
    stats.readDays(site, 0, day, day + 1, [&](PeriodDays &days) { firstDay = days.totals(false); });
    EXPECT_EQ(firstDay.visitors, kVisitors);
    EXPECT_EQ(period.visitors, kVisitors);
    EXPECT_EQ(period.views, 3 * kVisitors);
}

// Another process records views of a visitor between two recordings of this
// one: the visit goes on from its view, and the day counts it.
TEST(StatisticsDays, AnotherProcessesViewsInBetweenAreNotMissed)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("datacentre.db"));
    Store store(file);
    const qint64 site = addTrackedSite(store, QStringLiteral("other@days.test"), QStringLiteral("http://days.test/"));
    StatisticsStore stats(store);
    const QDate day(2025, 5, 6);
    auto view = [&](qint64 time, const char *page) {
        PageView v;
        v.siteId = site;
        v.time = time;
        v.userAgent = QLatin1String(kFirefox);
        v.visitorKey = QByteArray("10.9.8.7\t") + kFirefox;
        v.page = QLatin1String(page);
        return v;
    };
    stats.record({view(utcAt(day, 10, 0), "/first.html")});

    QFile log(dir.filePath(QStringLiteral("other.log")));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write(QByteArray("10.9.8.7 - - [06/May/2025:10:20:00 +0000] \"GET /other.html HTTP/1.1\" 200 10 \"-\" \"")
              + kFirefox + "\"\n");
    log.close();
    QProcess other;
    other.start(builtFile(QStringLiteral("zbdatacentre")),
                {QStringLiteral("--data"), dir.path(), QStringLiteral("--admin"), QStringLiteral("import-log"),
                 log.fileName(), QString::number(site)});
    ASSERT_TRUE(other.waitForFinished(120000));
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().constData();

    // 25 minutes after the other process's view, 45 after this one's; the
    // next day's view ends the day, which is built.
    stats.record({view(utcAt(day, 10, 45), "/third.html"), view(utcAt(day.addDays(1), 12, 0), "/next-day.html")});
    const auto visitsBegun = store.query(
        QStringLiteral("SELECT COUNT(*) FROM stat_views WHERE site_id = ? AND (kind & 2) <> 0 AND time < ?"),
        {site, utcAt(day.addDays(1), 0, 0)});
    EXPECT_EQ(visitsBegun.value(0).value(0).toLongLong(), 1);
    const Days recorded = storedDays(store);
    EXPECT_FALSE(recorded.empty());
    const QStringList differing = differingDays(recorded, rebuiltDays(store));
    EXPECT_TRUE(differing.isEmpty()) << qPrintable(differing.join(QStringLiteral(", ")));
}

// One visitor (the same address and browser) on two sites, its views in one
// recording or one a recording: each site numbers its visits and its
// visitor by its own views.
// A recording keeps its visitors' states in a journal beside the views; a
// recording that does not know them (a process afresh, or one after another
// process recorded) takes each visitor's latest state from it, however many
// recordings it holds, and goes on with the visitor's visits. A recording
// memory released stands for a new process.
TEST(StatisticsRecording, AFreshRecordingGoesOnFromTheLatestStateInTheVisitorsJournal)
{
    QTemporaryDir dir;
    Store store(dir.filePath(QStringLiteral("datacentre.db")));
    const qint64 site = addTrackedSite(store, QStringLiteral("journal@days.test"), QStringLiteral("http://one.test/"));
    StatisticsStore stats(store);
    const QDate day(2025, 9, 2);
    auto view = [&](int minute) {
        PageView v;
        v.siteId = site;
        v.time = utcAt(day, 10, 0) + minute * 60;
        v.userAgent = QLatin1String(kFirefox);
        v.visitorKey = QByteArray("10.4.4.4\t") + kFirefox;
        v.page = QStringLiteral("/p%1.html").arg(minute);
        return v;
    };
    auto journalRows = [&] {
        return store.query(QStringLiteral("SELECT COUNT(*) FROM stat_visitor_log")).value(0).value(0).toLongLong();
    };
    StatisticsStore::releaseRecordingMemory();
    // Two recordings of one process: two states of the visitor, 10:00 and
    // 10:20, in the journal; stat_visitors not written yet.
    stats.record({view(0)});
    stats.record({view(20)});
    EXPECT_EQ(journalRows(), 2);
    // Afresh: 10:45 is 25 minutes after the latest state (the same visit),
    // 45 after the first (another).
    StatisticsStore::releaseRecordingMemory();
    stats.record({view(45)});
    EXPECT_EQ(journalRows(), 1) << "the journal was not folded before the visitors were read";
    StatisticsStore::releaseRecordingMemory();
    stats.record({view(90)});
    const auto visits = store.query(QStringLiteral("SELECT visit FROM stat_views WHERE site_id = ? ORDER BY time"), {site});
    ASSERT_EQ(visits.size(), 4);
    EXPECT_EQ(visits[1][0], visits[0][0]);
    EXPECT_EQ(visits[2][0], visits[0][0]) << "10:45 began a visit: an earlier state than the latest was read";
    EXPECT_NE(visits[3][0], visits[0][0]);
    const auto state = store.query(QStringLiteral("SELECT last, visit FROM stat_visitors WHERE site_id = ?"), {site});
    ASSERT_EQ(state.size(), 1);
    EXPECT_EQ(state[0][0].toLongLong(), utcAt(day, 10, 45)) << "the journal's latest state did not reach stat_visitors";
    EXPECT_EQ(state[0][1], visits[0][0]);
}

TEST(StatisticsRecording, AVisitorOfTwoSitesIsCountedOnEachByItsOwnViews)
{
    for (const bool oneCall : {true, false}) {
        SCOPED_TRACE(oneCall ? "one recording" : "a recording a view");
        QTemporaryDir dir;
        Store store(dir.filePath(QStringLiteral("datacentre.db")));
        const qint64 siteA = addTrackedSite(store, QStringLiteral("a@two.test"), QStringLiteral("http://a.test/"));
        const qint64 siteB = addTrackedSite(store, QStringLiteral("b@two.test"), QStringLiteral("http://b.test/"));
        StatisticsStore stats(store);
        const QDate day(2025, 7, 1);
        auto view = [&](qint64 site, int minute) {
            PageView v;
            v.siteId = site;
            v.time = utcAt(day, 10, minute);
            v.userAgent = QLatin1String(kFirefox);
            v.visitorKey = QByteArray("10.1.2.3\t") + kFirefox;
            v.page = QStringLiteral("/");
            return v;
        };
        // 40 minutes apart on the first site, the second site's view between.
        const QList<PageView> views = {view(siteA, 0), view(siteB, 20), view(siteA, 40)};
        if (oneCall) {
            stats.record(views);
        } else {
            for (const PageView &v : views)
                stats.record({v});
        }
        auto rows = [&](qint64 site) {
            QStringList out;
            for (const auto &r : store.query(QStringLiteral("SELECT seq, visit, kind, visitor_num FROM stat_views "
                                                            "WHERE site_id = ? ORDER BY seq"),
                                             {site})) {
                const qint64 seq = r[0].toLongLong();
                // The visit and the visitor's number as the view's own sequence
                // number ("self") or an earlier one's.
                out.append(QStringLiteral("%1 %2 %3")
                               .arg((r[2].toLongLong() & kVisitStart) ? QStringLiteral("begins") : QStringLiteral("goes on"))
                               .arg(r[1].toLongLong() > seq ? QStringLiteral("own visit") : QStringLiteral("earlier visit"))
                               .arg(r[3].toLongLong() == seq ? QStringLiteral("own number") : QStringLiteral("earlier number")));
            }
            return out.join(QStringLiteral("; ")).toStdString();
        };
        EXPECT_EQ(rows(siteA), "begins own visit own number; begins own visit earlier number");
        EXPECT_EQ(rows(siteB), "begins own visit own number");
    }
}
