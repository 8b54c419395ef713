// The statistics service answers "get_stat" for a month of a site with
// 1,000,000 recorded views, from the local data centre in this process
// (data file on disk, over loopback); the answer's table packet is then read
// into the statistics client's table by the client's own reader, as its report
// job does. Prints "name: value unit"; the goal is total_s < 0.5 s (answer
// plus the client's parse of the month's day-by-day report, the month held in
// memory; cold_days_visitors_answer_s is the first answer, which reads it).
// A tenth of the views are a crawler's, which the reports pass over.
//
//   bench_stat_service [VIEWS]
#include "testing/datacentre/DataCentre.h"
#include "testing/datacentre/ProjectsStore.h"
#include "testing/datacentre/StatisticsStore.h"
#include "testing/datacentre/Store.h"
#include "tools/statistics/engine/StatTables.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <httplib.h>

#include <cstdio>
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 total = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    QTemporaryDir dir;
    DataCentreOptions o;
    o.dataFile = QDir(dir.path()).filePath(QStringLiteral("datacentre.db"));
    DataCentre dc(o);
    QString error;
    if (!dc.start(&error)) {
        std::fprintf(stderr, "bench_stat_service: %s\n", qPrintable(error));
        return 1;
    }
    Store &store = dc.store();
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
    const qint64 site = ps.addSite(s);
    const QByteArray session = store.openSession(account);

    // The month before the present one, whole: a complete period.
    const QDate first = QDate::currentDate().addMonths(-1);
    const QDate month(first.year(), first.month(), 1);
    const qint64 from = QDateTime(month, QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    const qint64 span = qint64(month.daysInMonth()) * 86400;
    QElapsedTimer timer;
    timer.start();
    {
        StatisticsStore stats(store);
        std::mt19937_64 rng(39);
        QList<PageView> batch;
        batch.reserve(50000);
        // Visits of one to five views, a minute apart, spread over the month.
        for (qint64 made = 0; made < total;) {
            const quint64 visitor = rng() % 150000;
            qint64 t = from + qint64(rng() % quint64(span - 600));
            const int views = 1 + int(rng() % 5);
            const QString referrer = rng() % 3 == 0
                ? QStringLiteral("http://search.example.net/?q=phrase+%1").arg(rng() % 500)
                : QString();
            for (int i = 0; i < views && made < total; ++i, ++made, t += 60) {
                PageView v;
                v.siteId = site;
                v.time = t;
                v.visitorKey = "v" + QByteArray::number(visitor);
                v.page = QStringLiteral("/page%1.html").arg(rng() % 300);
                v.referrer = i == 0 ? referrer : QString();
                // One visitor in ten a crawler: recorded apart, and passed
                // over by every report but the Robots report.
                v.userAgent = visitor % 10 == 0
                    ? QStringLiteral("Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)")
                    : visitor % 2 ? QStringLiteral("Mozilla/5.0 (Windows NT 10.0) Chrome/120.0")
                                  : QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) Firefox/121.0");
                batch.append(std::move(v));
            }
            if (batch.size() >= 50000 || made >= total) {
                stats.record(batch);
                batch.clear();
            }
        }
    }
    std::printf("views: %lld count\n", static_cast<long long>(total));
    std::printf("record_s: %.3f s\n", timer.nsecsElapsed() / 1e9);
    std::printf("record_rate: %.0f views/s\n", double(total) / (timer.nsecsElapsed() / 1e9));

    httplib::Client client("127.0.0.1", dc.port());
    client.set_read_timeout(120);
    httplib::Headers h{{"Cookie", "Tormel=" + session.toStdString()}};
    struct Kind
    {
        const char *name;
        int code;
        const char *type;
        const char *more;
    };
    // The first request reads the month from the table into memory; the
    // others (and every later one, until the month changes other than by
    // new views at its end) read memory.
    const Kind kinds[] = {
        {"cold_days_visitors", 1, "visitor", ""},
        {"days_visitors", 1, "visitor", ""},
        {"days_views", 1, "surf", ""},
        {"pages_visits", 10, "visit", "&batch=1"},
        {"entry_pages_visitors", 11, "visitor", "&batch=1"},
        {"days_visitors_full_analysis", 1, "visitor", ""},
    };
    double headline = -1;
    for (const Kind &k : kinds) {
        const bool full = QByteArray(k.name).endsWith("full_analysis");
        const QString fields = QStringLiteral("command=get_stat&client=soft&language=0409&&id_site=%1&date_day=1"
                                              "&date_month=%2&date_year=%3&id_report=%4&period=month&report_type=%5"
                                              "&representation=%6%7&stpv=1.0.0.1")
                                   .arg(site)
                                   .arg(month.month())
                                   .arg(month.year())
                                   .arg(k.code)
                                   .arg(QLatin1String(k.type), full ? QStringLiteral("full_analysis")
                                                                    : QStringLiteral("usual"),
                                        QLatin1String(k.more));
        timer.restart();
        auto res = client.Post("/service", h, fields.toStdString(), "application/x-www-form-urlencoded");
        const double answer = timer.nsecsElapsed() / 1e9;
        if (!res || res->status != 200) {
            std::fprintf(stderr, "bench_stat_service: %s: no answer\n", k.name);
            return 1;
        }
        timer.restart();
        zb::dataset::DataSet table;
        try {
            readTable(res->body, table);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench_stat_service: %s: %s\n", k.name, e.what());
            return 1;
        }
        const double parse = timer.nsecsElapsed() / 1e9;
        if (!table.Active() || table.IsEmpty()) {
            std::fprintf(stderr, "bench_stat_service: %s: no table in the answer\n%s\n", k.name,
                         res->body.substr(0, 400).c_str());
            return 1;
        }
        std::printf("%s_answer_s: %.3f s\n", k.name, answer);
        std::printf("%s_parse_s: %.4f s\n", k.name, parse);
        std::printf("%s_rows: %lld count\n", k.name, static_cast<long long>(table.RecordCount()));
        if (QByteArray(k.name) == "days_visitors")
            headline = answer + parse;
    }
    std::printf("total_s: %.3f s\n", headline);
    dc.stop();
    return 0;
}
