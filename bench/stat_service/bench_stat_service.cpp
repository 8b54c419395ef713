// The statistics service answers "get_stat" for a site with VIEWS recorded
// views (1,000,000 unless given) in the month before the present one, from the
// local data centre in this process (data file on disk, over loopback).
//
// The views are recorded the way the counter and a log import feed them, in
// time order, a day's visits at a time (visits of one to five views a minute
// apart, 150,000 visitors, a tenth of them a crawler's, a third of the visits
// from a search engine of the engine database with one of 500 phrases, 300
// pages). Then every report kind is asked for every period it offers and
// every counting kind, and once with the previous period beside it; each
// kind's first request comes from a data centre started afresh on the data
// file ("cold": nothing of the site in the process). The answer's table is
// read by the statistics client's own reader, as its report job does.
//
// Prints "name: value unit" lines: per report kind its first answer
// (`<kind>_first_answer_s`) and its slowest report (`<kind>_slowest_report_s`),
// over all kinds `first_answer_s` and `slowest_report_s` (goals: under 0.5 s
// at 10^6 views, under 2 s at 10^7), each beside the process's CPU time over
// the same requests (`..._cpu_s`: on a loaded machine the wall time waits for
// a core), the sum of every request's time (`all_reports_s`,
// `all_reports_cpu_s`), `unanswered` (goal 0), the peak resident
// size while reporting (`report_peak_rss_mb`, goal under 300 MB) and while
// recording, the CPU time of recording (`record_cpu_s`, and per view
// `record_cpu_us_per_view`, making the views included; the record() calls
// alone `record_calls_cpu_us_per_view`) beside its peer, SQLite storing the
// same views as rows of the same shape, each batch right after the recording
// took it (`sql_insert_cpu_us_per_view`, `ratio_record_to_sql_insert`: ours
// over SQLite's, goal at most 2.2 x, what recording took before the days were
// pre-counted); and the peer of the reports: the same month's visitors by day
// counted by SQLite itself from the recorded views (`sql_days_visitors_s`,
// `ratio_days_visitors_to_sql`: ours over SQLite's).
//
//   bench_stat_service [VIEWS] [--record-only]
//
// --record-only stops after the recording's figures (for profiling it).
//
// ZB_BENCH_STAT_DATA=FILE keeps the data file there; when it exists already,
// its views are reported on without recording them again.
#include "testing/datacentre/DataCentre.h"
#include "testing/datacentre/ProjectsStore.h"
#include "testing/datacentre/SearchEngines.h"
#include "testing/datacentre/StatisticsStore.h"
#include "testing/datacentre/Store.h"
#include "tools/statistics/engine/StatTables.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <httplib.h>
#include <sqlite3.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>

using namespace zb::testing;

namespace {

// The client's side of an answer: the body's lines split into name and value
// the way the report job reads them, and the table packet read into the
// client's memory table. An open table with its rows, or a closed one.
void readTable(const std::string &body, zb::dataset::DataSet &table)
{
    const QStringList lines = QString::fromUtf8(body.data(), qsizetype(body.size())).split(QStringLiteral("\r\n"));
    for (const QString &line : lines) {
        QString name, value;
        zb::stat::SplitNameValue(line, name, value);
        if (name == u"statistic_html_table_data") {
            zb::stat::LoadXmlPacket(table, value);
            return;
        }
    }
}

double statusMb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The process's CPU time (every thread: the data centre answers in this
// process), user and system.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Linux: "5" written to clear_refs starts the peak resident size afresh.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The views of the month from `from` (`days` days), `total` of them, made
// the same way every time and handed to fn in batches of 50,000.
qint64 makeViews(qint64 site, qint64 from, int days, qint64 total,
                 const std::function<void(const QList<PageView> &)> &fn)
{
    const QList<SearchEngine> &engines = SearchEngines::builtIn().engines();
    std::mt19937_64 rng(39);
    QList<PageView> batch;
    batch.reserve(60000);
    struct Visit
    {
        qint64 start;
        quint64 visitor;
        int views;
        QString referrer;
    };
    qint64 made = 0;
    for (int d = 0; d < days && made < total; ++d) {
        // The day's share of the views, in visits of three views on average.
        const qint64 dayViews = (total - made) / (days - d);
        std::vector<Visit> visits;
        for (qint64 planned = 0; planned < dayViews;) {
            Visit v;
            v.visitor = rng() % 150000;
            v.start = from + qint64(d) * 86400 + qint64(rng() % 86400);
            v.views = 1 + int(rng() % 5);
            if (rng() % 3 == 0 && !engines.isEmpty())
                v.referrer = engines[int(rng() % quint64(engines.size()))].searchAddress(
                    QStringLiteral("phrase %1").arg(rng() % 500));
            else if (rng() % 4 == 0)
                v.referrer = QStringLiteral("http://links%1.example.net/list.html").arg(rng() % 50);
            planned += v.views;
            visits.push_back(std::move(v));
        }
        std::sort(visits.begin(), visits.end(), [](const Visit &a, const Visit &b) { return a.start < b.start; });
        // The views of the day's visits in time order.
        struct Due
        {
            qint64 time;
            size_t visit;
            int index;
        };
        std::vector<Due> due;
        for (size_t i = 0; i < visits.size(); ++i) {
            for (int k = 0; k < visits[i].views; ++k)
                due.push_back({visits[i].start + 60 * k, i, k});
        }
        std::stable_sort(due.begin(), due.end(), [](const Due &a, const Due &b) { return a.time < b.time; });
        for (const Due &x : due) {
            if (made >= total)
                break;
            const Visit &v = visits[x.visit];
            PageView pv;
            pv.siteId = site;
            pv.time = x.time;
            pv.visitorKey = "v" + QByteArray::number(v.visitor);
            const int page = int(rng() % 300);
            pv.page = QStringLiteral("/page%1.html").arg(page);
            pv.pageId = page < 20 ? page + 1 : 0;
            pv.referrer = x.index == 0 ? v.referrer : QString();
            // One visitor in ten a crawler: recorded apart, and passed
            // over by every report but the Robots report.
            pv.userAgent = v.visitor % 10 == 0
                ? QStringLiteral("Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)")
                : v.visitor % 2 ? QStringLiteral("Mozilla/5.0 (Windows NT 10.0) Chrome/120.0")
                                : QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) Firefox/121.0");
            batch.append(std::move(pv));
            ++made;
            if (batch.size() >= 50000) {
                fn(batch);
                batch.clear();
            }
        }
    }
    if (!batch.isEmpty())
        fn(batch);
    return made;
}

// The peer of recording: SQLite storing the same views as rows of the same
// shape (the numbers a view is stored as, its texts as hashes), in a data
// file of its own with the store's journal, one transaction a batch. Each
// batch is stored right after the recording took it, so that both meet the
// same load.
class SqlPeer
{
public:
    explicit SqlPeer(const QString &file)
    {
        if (sqlite3_open_v2(qPrintable(file), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "bench_stat_service: the peer's data file cannot be opened: %s\n",
                         m_db ? sqlite3_errmsg(m_db) : "out of memory");
            return;
        }
        sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db,
                     "CREATE TABLE views(site_id INTEGER NOT NULL, time INTEGER NOT NULL, seq INTEGER NOT NULL, "
                     "visitor INTEGER NOT NULL, visit INTEGER NOT NULL, page_id INTEGER NOT NULL, page INTEGER NOT "
                     "NULL, referrer INTEGER NOT NULL, phrase INTEGER NOT NULL, browser INTEGER NOT NULL, system "
                     "INTEGER NOT NULL, kind INTEGER NOT NULL, visitor_num INTEGER NOT NULL, "
                     "PRIMARY KEY(site_id, time, seq)) WITHOUT ROWID",
                     nullptr, nullptr, nullptr);
        if (sqlite3_prepare_v2(m_db, "INSERT INTO views VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &m_insert,
                               nullptr)
            != SQLITE_OK)
            std::fprintf(stderr, "bench_stat_service: the peer cannot store views: %s\n", sqlite3_errmsg(m_db));
    }
    ~SqlPeer()
    {
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }
    void store(const QList<PageView> &batch)
    {
        if (!m_insert)
            return;
        const double cpuFrom = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
        for (const PageView &v : batch) {
            const qint64 visitor = qint64(qHash(v.visitorKey) & 0x7fffffff);
            const qint64 values[] = {v.siteId, v.time, ++m_seq, visitor, visitor, v.pageId,
                                     qint64(qHash(v.page) & 0x7fffffff), qint64(qHash(v.referrer) & 0x7fffffff),
                                     0, 1, 2, 0, visitor};
            for (int i = 0; i < 13; ++i)
                sqlite3_bind_int64(m_insert, i + 1, values[i]);
            sqlite3_step(m_insert);
            sqlite3_reset(m_insert);
        }
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        m_cpu += cpuSeconds() - cpuFrom;
        m_wall += double(wall.nsecsElapsed()) / 1e9;
    }
    double cpu() const { return m_insert ? m_cpu : -1; }
    double wall() const { return m_wall; }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
    qint64 m_seq = 0;
    double m_cpu = 0, m_wall = 0;
};

struct Kind
{
    const char *name;
    int code;
    const char *periods; // d w m y
    const char *more;    // batch of a list report
};

const Kind kKinds[] = {
    {"traffic_by_periods", 1, "dwmy", ""}, {"by_hours", 2, "dwmy", ""},
    {"by_weekdays", 3, "wmy", ""},         {"by_weeks", 4, "my", ""},
    {"by_months", 5, "y", ""},             {"by_years", 6, "y", ""},
    {"pages", 10, "dwmy", "&batch=1"},     {"entry_pages", 11, "dwmy", "&batch=1"},
    {"exit_pages", 12, "dwmy", "&batch=1"}, {"page_groups", 13, "dwmy", ""},
    {"referrers", 20, "dwmy", "&batch=1"}, {"search_phrases", 21, "dwmy", "&batch=1"},
    {"browsers", 30, "dwmy", ""},          {"systems", 31, "dwmy", ""},
    {"robots", 32, "dwmy", "&batch=1"},
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool recordOnly = args.contains(QStringLiteral("--record-only"));
    const QStringList counts = args.filter(QRegularExpression(QStringLiteral("^\\d+$")));
    const qint64 total = counts.isEmpty() ? 1000000 : counts.first().toLongLong();
    QTemporaryDir dir;
    DataCentreOptions o;
    o.dataFile = QDir(dir.path()).filePath(QStringLiteral("datacentre.db"));
    const QString kept = qEnvironmentVariable("ZB_BENCH_STAT_DATA");
    const bool reuse = !kept.isEmpty() && QFile::exists(kept);
    if (!kept.isEmpty())
        o.dataFile = kept;
    auto dc = std::make_unique<DataCentre>(o);
    QString error;
    if (!dc->start(&error)) {
        std::fprintf(stderr, "bench_stat_service: %s\n", qPrintable(error));
        return 1;
    }
    qint64 site = 0;
    QByteArray session;
    // The month before the present one, whole: a complete period.
    const QDate first = QDate::currentDate().addMonths(-1);
    const QDate month(first.year(), first.month(), 1);
    const qint64 from = QDateTime(month, QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    const int days = month.daysInMonth();
    QElapsedTimer timer;
    timer.start();
    const double recordCpuFrom = cpuSeconds();
    double recordCallsCpu = 0; // of the record() calls alone
    SqlPeer peer(QDir(dir.path()).filePath(QStringLiteral("peer.db")));
    if (reuse) {
        Store &store = dc->store();
        site = store.query(QStringLiteral("SELECT id FROM sites ORDER BY id LIMIT 1")).value(0).value(0).toLongLong();
        session = store.openSession(
            store.query(QStringLiteral("SELECT account_id FROM sites WHERE id = ?"), {site}).value(0).value(0).toLongLong());
        std::printf("views: %lld count (recorded before)\n",
                    store.query(QStringLiteral("SELECT COUNT(*) FROM stat_views")).value(0).value(0).toLongLong());
    } else {
        Store &store = dc->store();
        ProjectsStore ps(store);
        Account a;
        a.email = QStringLiteral("bench@zembra.test");
        a.password = QStringLiteral("pw");
        const qint64 account = store.addAccount(a);
        Site s;
        s.accountId = account;
        s.folderId = ps.addFolder(account, QStringLiteral("Bench"));
        s.url = QStringLiteral("http://bench.test/");
        s.statAction = 1;
        site = ps.addSite(s);
        // Two page groups of tracked pages.
        const qint64 group1 = ps.setPageGroup(site, 0, QStringLiteral("First"), false);
        const qint64 group2 = ps.setPageGroup(site, 0, QStringLiteral("Second"), false);
        for (int p = 0; p < 20; ++p)
            ps.setPage(site, p + 1, QStringLiteral("/page%1.html").arg(p),
                       QString::number(p < 10 ? group1 : group2), 0, false);
        session = store.openSession(account);

        StatisticsStore stats(store);
        const qint64 made = makeViews(site, from, days, total, [&](const QList<PageView> &batch) {
            const double cpuFrom = cpuSeconds();
            stats.record(batch);
            recordCallsCpu += cpuSeconds() - cpuFrom;
            peer.store(batch);
        });
        std::printf("views: %lld count\n", static_cast<long long>(made));
    }
    // The peer's share of the time is its own.
    const double recordWall = timer.nsecsElapsed() / 1e9 - peer.wall();
    std::printf("record_s: %.3f s\n", recordWall);
    std::printf("record_rate: %.0f views/s\n", double(total) / recordWall);
    // The CPU that recording took (every thread of the process), whole and
    // per view: a loaded machine stretches the wall time, not this.
    const double recordCpu = cpuSeconds() - recordCpuFrom - std::max(0.0, peer.cpu());
    std::printf("record_cpu_s: %.3f s\n", recordCpu);
    std::printf("record_cpu_us_per_view: %.2f us\n", total > 0 ? recordCpu * 1e6 / double(total) : 0.0);
    std::printf("record_peak_rss_mb: %.1f MB\n", statusMb("VmHWM:"));
    if (!reuse && total > 0) {
        // The record() calls alone beside SQLite storing the same rows.
        std::printf("record_calls_cpu_us_per_view: %.2f us\n", recordCallsCpu * 1e6 / double(total));
        // Without its peer (told above) the comparison is left out.
        if (peer.cpu() >= 0) {
            std::printf("sql_insert_cpu_us_per_view: %.2f us\n", peer.cpu() * 1e6 / double(total));
            std::printf("ratio_record_to_sql_insert: %.3f x\n", peer.cpu() > 0 ? recordCallsCpu / peer.cpu() : 0.0);
        }
    }
    if (recordOnly)
        return 0;
    dc->stop();
    dc.reset();
    // What the recording left in the allocator goes back: the reports start
    // from what a data centre holds when it starts.
    malloc_trim(0);
    resetPeak();
    std::printf("report_start_rss_mb: %.1f MB\n", statusMb("VmRSS:"));

    double firstMax = 0, slowestMax = 0, firstCpuMax = 0, slowestCpuMax = 0, allWall = 0, allCpu = 0;
    int unanswered = 0, requests = 0;
    double daysVisitorsMonth = -1;
    const QByteArrayList only = qgetenv("ZB_BENCH_KINDS").split(',');
    for (const Kind &k : kKinds) {
        if (!only.value(0).isEmpty() && !only.contains(k.name))
            continue;
        // Each kind's first request from a data centre started afresh.
        dc = std::make_unique<DataCentre>(o);
        if (!dc->start(&error)) {
            std::fprintf(stderr, "bench_stat_service: %s\n", qPrintable(error));
            return 1;
        }
        httplib::Client client("127.0.0.1", dc->port());
        client.set_read_timeout(300);
        const httplib::Headers h{{"Cookie", "Tormel=" + session.toStdString()}};
        double firstAnswer = -1, slowest = 0, firstCpu = -1, slowestCpu = 0;
        auto ask = [&](char period, const char *type, bool full) {
            const QString periodName = period == 'd' ? QStringLiteral("day")
                : period == 'w'                      ? QStringLiteral("week")
                : period == 'm'                      ? QStringLiteral("month")
                                                     : QStringLiteral("year");
            const QString fields = QStringLiteral("command=get_stat&client=soft&language=0409&&id_site=%1&date_day=15"
                                                  "&date_month=%2&date_year=%3&id_report=%4&period=%5&report_type=%6"
                                                  "&representation=%7%8&stpv=1.0.0.1")
                                       .arg(site)
                                       .arg(month.month())
                                       .arg(month.year())
                                       .arg(k.code)
                                       .arg(periodName, QLatin1String(type),
                                            full ? QStringLiteral("full_analysis") : QStringLiteral("usual"),
                                            QLatin1String(k.more));
            ++requests;
            QElapsedTimer t;
            t.start();
            const double cpuFrom = cpuSeconds();
            auto res = client.Post("/service", h, fields.toStdString(), "application/x-www-form-urlencoded");
            zb::dataset::DataSet table;
            bool ok = res && res->status == 200;
            if (ok) {
                try {
                    readTable(res->body, table);
                } catch (const std::exception &) {
                    ok = false;
                }
                ok = ok && table.Active() && !table.IsEmpty();
            }
            const double seconds = t.nsecsElapsed() / 1e9;
            const double cpu = cpuSeconds() - cpuFrom;
            allWall += seconds;
            allCpu += cpu;
            if (!ok) {
                ++unanswered;
                std::fprintf(stderr, "bench_stat_service: %s %s %s: no answer\n", k.name, qPrintable(periodName), type);
                if (res)
                    std::fprintf(stderr, "%s\n", res->body.substr(0, 400).c_str());
            }
            if (qEnvironmentVariableIsSet("ZB_BENCH_VERBOSE"))
                std::fprintf(stderr, "%s %s %s%s: %.3f s, cpu %.3f s\n", k.name, qPrintable(periodName), type,
                             full ? " full" : "", seconds, cpu);
            if (firstAnswer < 0) {
                firstAnswer = seconds;
                firstCpu = cpu;
            }
            slowest = std::max(slowest, seconds);
            slowestCpu = std::max(slowestCpu, cpu);
            if (k.code == 1 && period == 'm' && QByteArray(type) == "visitor" && !full)
                daysVisitorsMonth = seconds;
        };
        if (qEnvironmentVariableIsSet("ZB_BENCH_VERBOSE")) {
            QElapsedTimer t;
            t.start();
            auto res = client.Post("/service", h, "command=get_list_catrep&client=soft&language=0409",
                                   "application/x-www-form-urlencoded");
            std::fprintf(stderr, "%s: catalogue first: %.3f s\n", k.name, t.nsecsElapsed() / 1e9);
        }
        // The window's first request: the month, visitors; then the rest.
        const bool hasMonth = QByteArray(k.periods).contains('m');
        ask(hasMonth ? 'm' : 'y', "visitor", false);
        for (const char *p = k.periods; *p; ++p) {
            for (const char *type : {"visitor", "visit", "surf"}) {
                if (!(*p == (hasMonth ? 'm' : 'y') && QByteArray(type) == "visitor"))
                    ask(*p, type, false);
            }
        }
        ask(hasMonth ? 'm' : 'y', "visitor", true);
        if (qEnvironmentVariableIsSet("ZB_BENCH_VERBOSE"))
            std::fprintf(stderr, "%s: peak so far %.1f MB\n", k.name, statusMb("VmHWM:"));
        std::printf("%s_first_answer_s: %.3f s\n", k.name, firstAnswer);
        std::printf("%s_slowest_report_s: %.3f s\n", k.name, slowest);
        std::printf("%s_first_answer_cpu_s: %.3f s\n", k.name, firstCpu);
        std::printf("%s_slowest_report_cpu_s: %.3f s\n", k.name, slowestCpu);
        firstMax = std::max(firstMax, firstAnswer);
        slowestMax = std::max(slowestMax, slowest);
        firstCpuMax = std::max(firstCpuMax, firstCpu);
        slowestCpuMax = std::max(slowestCpuMax, slowestCpu);
        dc->stop();
        dc.reset();
    }
    std::printf("requests: %d count\n", requests);
    std::printf("unanswered: %d count\n", unanswered);
    std::printf("first_answer_s: %.3f s\n", firstMax);
    std::printf("slowest_report_s: %.3f s\n", slowestMax);
    std::printf("first_answer_cpu_s: %.3f s\n", firstCpuMax);
    std::printf("slowest_report_cpu_s: %.3f s\n", slowestCpuMax);
    std::printf("all_reports_s: %.3f s\n", allWall);
    std::printf("all_reports_cpu_s: %.3f s\n", allCpu);
    std::printf("report_peak_rss_mb: %.1f MB\n", statusMb("VmHWM:"));

    // The peer: SQLite counting the month's visitors by day from the views
    // (crawlers left out), on the same file, the page cache as warm.
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(qPrintable(o.dataFile), &db, SQLITE_OPEN_READONLY, nullptr);
        const char *sql = "SELECT (time - ?1) / 86400 AS d, COUNT(DISTINCT visitor) FROM stat_views "
                          "WHERE site_id = ?2 AND time >= ?1 AND time < ?3 AND (kind & 1) = 0 GROUP BY d";
        sqlite3_stmt *st = nullptr;
        QElapsedTimer t;
        t.start();
        qint64 rows = 0;
        if (db && sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, from);
            sqlite3_bind_int64(st, 2, site);
            sqlite3_bind_int64(st, 3, from + qint64(days) * 86400);
            while (sqlite3_step(st) == SQLITE_ROW)
                ++rows;
        }
        const double sqlSeconds = t.nsecsElapsed() / 1e9;
        sqlite3_finalize(st);
        sqlite3_close(db);
        std::printf("sql_days_visitors_rows: %lld count\n", static_cast<long long>(rows));
        std::printf("sql_days_visitors_s: %.3f s\n", sqlSeconds);
        std::printf("days_visitors_s: %.3f s\n", daysVisitorsMonth);
        std::printf("ratio_days_visitors_to_sql: %.3f x\n", sqlSeconds > 0 ? daysVisitorsMonth / sqlSeconds : 0.0);
    }
    return unanswered == 0 ? 0 : 1;
}
