// The data centre's statistics service on the wire: the catalogue, the site
// state query, reports computed from recorded views (periods, counting kinds,
// representations, batches, sub-reports, page groups), the notices with their
// confirmations, the counter of the tracking script and the access log import.
#include "testing/datacentre/Admin.h"
#include "testing/datacentre/AgentRules.h"
#include "testing/datacentre/DataCentre.h"
#include "testing/datacentre/ProjectsStore.h"
#include "testing/datacentre/StatisticsCommands.h"
#include "testing/datacentre/StatisticsPacket.h"
#include "testing/datacentre/StatisticsReports.h"
#include "testing/datacentre/StatisticsStore.h"
#include "testing/datacentre/Store.h"
#include "tests/testing/datacentre/DataCentreSupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <httplib.h>

#include <gtest/gtest.h>

using namespace zb::testing;

namespace {

// An answer with its report tables.
struct ReportAnswer : Answer
{
    PacketTable table(const QString &suffix = {}) const
    {
        return readPacket((*this)[QStringLiteral("statistic_html_table_data") + suffix]);
    }
};

qint64 at(const QDate &day, int hour, int minute = 0)
{
    return QDateTime(day, QTime(hour, minute), Qt::UTC).toSecsSinceEpoch();
}

const QDate kTuesday(2026, 3, 17);

class StatisticsServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dc = startedDataCentre();
        ASSERT_TRUE(dc);
        ps = std::make_unique<ProjectsStore>(dc->store());
        stats = std::make_unique<StatisticsStore>(dc->store());
        Account a;
        a.email = QStringLiteral("web@master.test");
        a.password = QStringLiteral("pw");
        account = dc->store().addAccount(a);
        folder = ps->addFolder(account, QStringLiteral("Sites"));
        site = addSite(QStringLiteral("http://one.test/"), 1);
        session = dc->store().openSession(account);
    }

    // A site of the account; the projects' own notice of it is out of the way.
    qint64 addSite(const QString &url, int statAction)
    {
        Site s;
        s.accountId = account;
        s.folderId = folder;
        s.url = url;
        s.statAction = statAction;
        const qint64 id = ps->addSite(s);
        ps->takeAnnouncement(account);
        return id;
    }

    // A command as a form post; "check_master" over TLS.
    ReportAnswer send(const QString &command, const QString &option = {})
    {
        httplib::Headers h{{"Cookie", "Tormel=" + session.toStdString()}};
        const QString fields = QStringLiteral("command=%1&client=soft&language=0409&%2").arg(command, option);
        std::unique_ptr<httplib::ClientImpl> c;
        if (command == QLatin1String("check_master")) {
            auto tls = std::make_unique<httplib::SSLClient>("127.0.0.1", dc->port());
            tls->enable_server_certificate_verification(false);
            c = std::move(tls);
        } else {
            c = std::make_unique<httplib::ClientImpl>("127.0.0.1", dc->port());
        }
        httplib::Result res = c->Post("/service", h, fields.toStdString(), "application/x-www-form-urlencoded");
        EXPECT_TRUE(res);
        if (!res)
            return {};
        ReportAnswer a;
        a.body = QByteArray::fromStdString(res->body);
        a.values = answerLines(a.body);
        return a;
    }

    // "get_stat" with the client's options in the client's order.
    ReportAnswer report(int code, const QDate &date, const QString &period, const QString &type, const QString &more = {},
                  qint64 siteId = 0)
    {
        return send(QStringLiteral("get_stat"),
                    QStringLiteral("&id_site=%1&date_day=%2&date_month=%3&date_year=%4&id_report=%5&period=%6"
                                   "&report_type=%7%8&stpv=1.0.0.1")
                        .arg(siteId ? siteId : site)
                        .arg(date.day())
                        .arg(date.month())
                        .arg(date.year())
                        .arg(code)
                        .arg(period, type, more.startsWith(QLatin1String("&representation="))
                                               ? more
                                               : QStringLiteral("&representation=usual") + more));
    }

    void view(qint64 time, const char *visitor, const QString &page, const QString &referrer = {},
              qint64 pageId = 0, const QString &agent = QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) Firefox/121.0"))
    {
        PageView v;
        v.siteId = site;
        v.time = time;
        v.visitorKey = visitor;
        v.page = page;
        v.pageId = pageId;
        v.referrer = referrer;
        v.userAgent = agent;
        stats->record({v});
    }

    // Four views on Tuesday (visitor a twice in one visit and once more
    // later, b from a search), one on Monday, one on Sunday.
    void recordWeek()
    {
        view(at(kTuesday, 10, 0), "a", QStringLiteral("/"));
        view(at(kTuesday, 10, 5), "a", QStringLiteral("/x"));
        view(at(kTuesday, 15, 0), "a", QStringLiteral("/"));
        view(at(kTuesday, 10, 30), "b", QStringLiteral("/"),
             QStringLiteral("http://127.0.0.1:8432/finder/search?q=Rank+Checker"));
        view(at(kTuesday.addDays(-1), 9), "c", QStringLiteral("/"),
             QStringLiteral("http://127.0.0.1:8432/googlex/search?hl=en&q=rank%20checker"));
        view(at(kTuesday.addDays(-2), 12), "d", QStringLiteral("/x"), QStringLiteral("http://one.test/other.html"));
    }

    // The count column of each row of a table, the totals row last.
    static QStringList counts(const PacketTable &t, const QString &column)
    {
        QStringList out;
        for (qsizetype i = 0; i < t.rows.size(); ++i)
            out.append(t.value(i, column));
        return out;
    }

    std::unique_ptr<DataCentre> dc;
    std::unique_ptr<ProjectsStore> ps;
    std::unique_ptr<StatisticsStore> stats;
    QByteArray session;
    qint64 account = 0, folder = 0, site = 0;
};

TEST_F(StatisticsServiceTest, CatalogueCarriesItsThreeTablesAndRevision)
{
    const ReportAnswer a = send(QStringLiteral("get_list_catrep"), QStringLiteral("&stpv=1.0.0.1"));
    ASSERT_EQ(a.status(), 0) << a.body.constData();
    EXPECT_EQ(a[QStringLiteral("stdb_rev")], QStringLiteral("1"));
    const PacketTable categories = readPacket(a[QStringLiteral("list_categories_local")]);
    const PacketTable reports = readPacket(a[QStringLiteral("list_reports_local")]);
    const PacketTable params = readPacket(a[QStringLiteral("list_reports")]);
    ASSERT_TRUE(categories.ok && reports.ok && params.ok);
    for (const char *c : {"id_category", "id_num", "name", "title"})
        EXPECT_GE(categories.column(QLatin1String(c)), 0) << c;
    for (const char *c : {"id_report", "code", "id_num", "name", "Description"})
        EXPECT_GE(reports.column(QLatin1String(c)), 0) << c;
    EXPECT_EQ(reports.rows.size(), params.rows.size());
    QStringList categoryIds;
    for (qsizetype i = 0; i < categories.rows.size(); ++i)
        categoryIds.append(categories.value(i, QStringLiteral("id_category")));
    // Every report is listed by the client: known category, plug-in version 1 or 2, not hidden.
    for (qsizetype i = 0; i < params.rows.size(); ++i) {
        EXPECT_TRUE(categoryIds.contains(params.value(i, QStringLiteral("id_category"))));
        EXPECT_EQ(params.value(i, QStringLiteral("version_plugin")), QStringLiteral("1"));
        EXPECT_EQ(params.value(i, QStringLiteral("Hidden")), QStringLiteral("0"));
        EXPECT_EQ(params.value(i, QStringLiteral("code")), reports.value(i, QStringLiteral("code")));
    }
    // The authored kinds are all there.
    QStringList names;
    for (qsizetype i = 0; i < reports.rows.size(); ++i)
        names.append(reports.value(i, QStringLiteral("name")));
    for (const char *n : {"By hours", "Traffic by periods", "By weeks", "By months", "By years", "Pages", "Entry pages",
                          "Exit pages", "Referrers", "Search phrases", "Browsers", "Operating systems", "Page groups"})
        EXPECT_TRUE(names.contains(QLatin1String(n))) << n;

    // A changed list is fetched by its ids, confirmed with them.
    const ReportAnswer one = send(QStringLiteral("list_reports_local"), QStringLiteral("&ids=d5,10"));
    const PacketTable fetched = readPacket(one[QStringLiteral("list_reports_local")]);
    ASSERT_EQ(fetched.rows.size(), 1);
    EXPECT_EQ(fetched.value(0, QStringLiteral("code")), QStringLiteral("10"));
    EXPECT_EQ(one[QStringLiteral("IDsConfirm")], QStringLiteral("d5,10"));
    EXPECT_TRUE(readPacket(send(QStringLiteral("list_reports"), QStringLiteral("&ids=d5"))[QStringLiteral("list_reports")])
                    .rows.isEmpty());
    // The revision command answers the whole catalogue with empty deletion lists.
    const ReportAnswer rev = send(QStringLiteral("stdb_rev"), QStringLiteral("&ids=1"));
    EXPECT_EQ(readPacket(rev[QStringLiteral("list_reports")]).rows.size(), params.rows.size());
    EXPECT_TRUE(rev.has(QStringLiteral("list_reports_delete")));
    EXPECT_EQ(rev[QStringLiteral("stdb_rev")], QStringLiteral("1"));
}

TEST_F(StatisticsServiceTest, SiteStateAnswersTrackingWeekStartAndPasswordChecks)
{
    const QString query = QLatin1String(kSiteStateCommand);
    auto ask = [&](const QString &rev, const QString &command = QLatin1String(kSiteStateCommand)) {
        return send(command, QStringLiteral("&id=%1&url=http%3A%2F%2Fone.test%2F&stpv=1.0.0.1&FileVersion=1.0.0.1&stdb_rev=%2")
                                 .arg(site)
                                 .arg(rev));
    };
    ReportAnswer a = ask(QStringLiteral("1"));
    ASSERT_EQ(a.status(), 0) << a.body.constData();
    EXPECT_EQ(a[QStringLiteral("stat_action_1")], QStringLiteral("1"));
    EXPECT_EQ(a[QStringLiteral("w_day_1")], QStringLiteral("0"));
    EXPECT_FALSE(a.has(QStringLiteral("PluginMessage")));
    // The name with its braces escaped, as the client's GET address carries it.
    a = ask(QStringLiteral("1"), QStringLiteral("%7B") + query.mid(1, query.size() - 2) + QStringLiteral("%7D"));
    ASSERT_EQ(a.status(), 0) << a.body.constData();
    EXPECT_EQ(a[QStringLiteral("stat_action_1")], QStringLiteral("1"));

    // The week start set by the admin is answered, and the site's account hears the change.
    QByteArray out(256, 0), err(256, 0);
    FILE *o = fmemopen(out.data(), out.size(), "w"), *e = fmemopen(err.data(), err.size(), "w");
    EXPECT_EQ(runAdmin(dc->store(), {QStringLiteral("set-week-start"), QString::number(site), QStringLiteral("1")}, o, e), 0);
    std::fclose(o);
    std::fclose(e);
    // An older catalogue revision is told of the current one.
    a = ask(QStringLiteral("0"));
    EXPECT_EQ(a[QStringLiteral("w_day_1")], QStringLiteral("1"));
    EXPECT_EQ(a[QStringLiteral("PluginMessage")], QStringLiteral("%1=%2,stdb_rev=1").arg(query).arg(site));

    // A master password wanted: "check" 1 and no statistics until it is given
    // in this session; the site-state answer carries the state beside its
    // "check" (the client reads the state from it once the password is given).
    Site s = *ps->site(account, site);
    s.masterPassword = QStringLiteral("m&ster");
    ps->editSite(s);
    a = ask(QStringLiteral("1"));
    EXPECT_EQ(a[QStringLiteral("check")], QStringLiteral("1"));
    EXPECT_EQ(a[QStringLiteral("stat_action_1")], QStringLiteral("1"));
    EXPECT_EQ(a[QStringLiteral("w_day_1")], QStringLiteral("1"));
    EXPECT_EQ(report(1, kTuesday, QStringLiteral("day"), QStringLiteral("visitor"))[QStringLiteral("check")],
              QStringLiteral("1"));
    EXPECT_EQ(send(QStringLiteral("check_master"), QStringLiteral("&id_res=%1&b=b&master=wrong").arg(site)).status(), 2100);
    EXPECT_EQ(send(QStringLiteral("check_master"), QStringLiteral("&id_res=%1&b=b&master=m%26ster").arg(site)).status(), 0);
    EXPECT_EQ(ask(QStringLiteral("1"))[QStringLiteral("stat_action_1")], QStringLiteral("1"));

    // A guest site with a locked statistics and a guest password: "check" 2.
    Site g = s;
    g.id = 0;
    g.statAction = 5;
    g.lockedStat = true;
    g.guestPassword = QStringLiteral("gu est");
    g.masterPassword.clear();
    const qint64 guest = ps->addSite(g);
    EXPECT_EQ(send(query, QStringLiteral("&id=%1").arg(guest))[QStringLiteral("check")], QStringLiteral("2"));
    EXPECT_EQ(send(QStringLiteral("check_master"), QStringLiteral("&id_res=%1&guest=nope").arg(guest)).status(), 2100);
    EXPECT_EQ(send(QStringLiteral("check_master"), QStringLiteral("&id_res=%1&guest=gu%20est").arg(guest)).status(), 0);
    EXPECT_EQ(send(query, QStringLiteral("&id=%1").arg(guest))[QStringLiteral("stat_action_1")], QStringLiteral("5"));

    // Another account's site is refused.
    EXPECT_EQ(send(query, QStringLiteral("&id=%1").arg(site + 100)).status(), 2011);
}

TEST_F(StatisticsServiceTest, NoticesRideOnStatisticsAnswersUntilSettled)
{
    stats->queueNotice(account, QLatin1String(kSiteStateCommand), QString::number(site));
    stats->queueNotice(account, QStringLiteral("list_reports_local"), QStringLiteral("d005,10"));
    stats->queueNotice(account, QStringLiteral("foo"), QStringLiteral("1"));
    stats->queueNotice(account, QStringLiteral("bar"), QStringLiteral("2"));
    const ReportAnswer a = send(QStringLiteral("get_list_catrep"));
    // Comma text: the entry whose value holds a comma is quoted.
    EXPECT_EQ(a[QStringLiteral("PluginMessage")],
              QStringLiteral("%1=%2,\"list_reports_local=d005,10\",foo=1,bar=2").arg(QLatin1String(kSiteStateCommand)).arg(site));
    // Announced once.
    EXPECT_FALSE(send(QStringLiteral("get_list_catrep")).has(QStringLiteral("PluginMessage")));

    // The client's answers: unsupported names, the deletion confirmed, the
    // site state confirmed.
    EXPECT_EQ(send(QStringLiteral("unsupp"), QStringLiteral("&data=foo,bar")).status(), 0);
    EXPECT_EQ(stats->notices(account).size(), 2);
    EXPECT_EQ(send(QStringLiteral("confirm"), QStringLiteral("&data=list_reports_local&ids=d005")).status(), 0);
    EXPECT_EQ(send(QStringLiteral("confirm"), QStringLiteral("&data=%1&ids=%2").arg(QLatin1String(kSiteStateCommand)).arg(site))
                  .status(),
              0);
    EXPECT_TRUE(stats->notices(account).isEmpty());

    // A notice queued again after its announcement is announced again.
    stats->queueNotice(account, QStringLiteral("stdb_rev"), QStringLiteral("1"));
    EXPECT_EQ(send(QStringLiteral("stdb_rev"), QStringLiteral("&ids=1"))[QStringLiteral("PluginMessage")],
              QStringLiteral("stdb_rev=1"));
}

TEST_F(StatisticsServiceTest, TimeReportsCountVisitorsVisitsAndViewsPerPeriod)
{
    recordWeek();
    // Day: 24 hour rows and the totals row; visitor a's second visit at 15:00.
    ReportAnswer a = report(1, kTuesday, QStringLiteral("day"), QStringLiteral("surf"));
    ASSERT_EQ(a.status(), 0) << a.body.constData();
    PacketTable t = a.table();
    ASSERT_EQ(t.rows.size(), 25);
    EXPECT_EQ(t.value(10, QStringLiteral("Views")), QStringLiteral("3"));
    EXPECT_EQ(t.value(15, QStringLiteral("Views")), QStringLiteral("1"));
    EXPECT_EQ(t.value(24, QStringLiteral("Period")), QStringLiteral("Total"));
    EXPECT_EQ(t.value(24, QStringLiteral("Views")), QStringLiteral("4"));
    EXPECT_EQ(t.value(10, QStringLiteral("percent")), QStringLiteral("75.00"));
    EXPECT_EQ(a[QStringLiteral("statistic_html_all")], QStringLiteral("1"));
    EXPECT_EQ(a[QStringLiteral("count_records")], QStringLiteral("24"));
    EXPECT_EQ(a[QStringLiteral("statistic_html_all_up")], QStringLiteral("Visitors: 2, visits: 3, page views: 4"));
    EXPECT_TRUE(QDateTime::fromString(a[QStringLiteral("date_time_spider")], QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
    // Rows with data: from the first recorded view's hour (Sunday's views lie before this day).
    EXPECT_EQ(a[QStringLiteral("min_stat_period")], QStringLiteral("1"));
    EXPECT_EQ(a[QStringLiteral("max_stat_period")], QStringLiteral("24"));

    struct Case
    {
        const char *period;
        const char *type;
        int weekStart;
        QStringList firstRows; // counts of the first rows
        const char *total;
    };
    const Case cases[] = {
        {"day", "visitor", 0, {}, "2"},
        {"day", "visit", 0, {}, "3"},
        {"week", "surf", 0, {QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("0")}, "5"},   // from Monday
        {"week", "surf", 1, {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("4")}, "6"},   // from Sunday
        {"week", "visitor", 1, {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2")}, "4"},
        {"month", "visit", 0, {}, "5"},
        {"year", "surf", 0, {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("6")}, "6"}, // March third
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.period) + " " + c.type + " " + std::to_string(c.weekStart));
        stats->setWeekStart(site, c.weekStart);
        const ReportAnswer r = report(1, kTuesday, QLatin1String(c.period), QLatin1String(c.type));
        const PacketTable rt = r.table();
        ASSERT_FALSE(rt.rows.isEmpty()) << r.body.constData();
        const QString column = rt.names.value(1);
        EXPECT_EQ(rt.rows.last().value(1), QLatin1String(c.total));
        for (qsizetype i = 0; i < c.firstRows.size(); ++i)
            EXPECT_EQ(rt.value(i, column), c.firstRows[i]) << i;
    }
    stats->setWeekStart(site, 0);

    // Fixed series and row lists: the hours of the week, the weeks of the
    // month, the years since the first view.
    t = report(2, kTuesday, QStringLiteral("week"), QStringLiteral("surf")).table();
    ASSERT_EQ(t.rows.size(), 25);
    EXPECT_EQ(t.value(9, QStringLiteral("Views")), QStringLiteral("1"));
    EXPECT_EQ(t.value(10, QStringLiteral("Views")), QStringLiteral("3"));
    t = report(3, kTuesday, QStringLiteral("month"), QStringLiteral("surf")).table();
    EXPECT_EQ(counts(t, QStringLiteral("Views")),
              (QStringList{QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                           QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("6")}));
    t = report(4, kTuesday, QStringLiteral("month"), QStringLiteral("surf")).table();
    EXPECT_EQ(t.value(0, QStringLiteral("Week")), QStringLiteral("2026-02-23"));
    EXPECT_EQ(t.value(2, QStringLiteral("Week")), QStringLiteral("2026-03-09"));
    EXPECT_EQ(t.value(2, QStringLiteral("Views")), QStringLiteral("1")); // Sunday the 15th ends that week
    EXPECT_EQ(t.value(3, QStringLiteral("Views")), QStringLiteral("5"));
    t = report(6, kTuesday, QStringLiteral("year"), QStringLiteral("visitor")).table();
    ASSERT_EQ(t.rows.size(), 2);
    EXPECT_EQ(t.value(0, QStringLiteral("Year")), QStringLiteral("2026"));
    EXPECT_EQ(t.value(0, QStringLiteral("Visitors")), QStringLiteral("4"));

    // Full analysis: the previous period beside each row.
    a = report(1, kTuesday, QStringLiteral("day"), QStringLiteral("surf"), QStringLiteral("&representation=full_analysis"));
    t = a.table();
    ASSERT_GE(t.column(QStringLiteral("Previous")), 0);
    EXPECT_EQ(t.value(9, QStringLiteral("Previous")), QStringLiteral("1")); // Monday 09:00
    EXPECT_EQ(t.value(24, QStringLiteral("Previous")), QStringLiteral("1"));
    EXPECT_EQ(t.value(24, QStringLiteral("Change")), QStringLiteral("300.00"));

    // No views in the period, and a period after the present.
    a = report(1, QDate(2020, 1, 1), QStringLiteral("day"), QStringLiteral("surf"));
    EXPECT_EQ(a[QStringLiteral("data_empty_reason")], QStringLiteral("0"));
    EXPECT_FALSE(a.has(QStringLiteral("statistic_html_table_data")));
    EXPECT_TRUE(a.has(QStringLiteral("date_time_spider")));
    EXPECT_EQ(report(1, QDate::currentDate().addYears(2), QStringLiteral("day"), QStringLiteral("surf"))[QStringLiteral("data_empty_reason")],
              QStringLiteral("1"));
    EXPECT_EQ(report(99, kTuesday, QStringLiteral("day"), QStringLiteral("surf")).status(), 2020);
}

TEST_F(StatisticsServiceTest, ListReportsComeInBatchesWithSubReportsAndPageGroups)
{
    recordWeek();
    // Thirty pages on Wednesday, page i viewed i + 1 times by one visitor each time.
    const QDate wednesday = kTuesday.addDays(1);
    QList<PageView> views;
    for (int i = 0; i < 30; ++i) {
        for (int n = 0; n <= i; ++n) {
            PageView v;
            v.siteId = site;
            v.time = at(wednesday, 12) + n;
            v.visitorKey = "w" + QByteArray::number(n);
            v.page = QStringLiteral("/p%1").arg(i, 2, 10, QLatin1Char('0'));
            views.append(v);
        }
    }
    stats->record(views);
    ReportAnswer a = report(10, wednesday, QStringLiteral("day"), QStringLiteral("surf"), QStringLiteral("&batch=1"));
    PacketTable t = a.table();
    EXPECT_EQ(a[QStringLiteral("count_records")], QStringLiteral("30"));
    EXPECT_EQ(a[QStringLiteral("count_lines")], QStringLiteral("25"));
    ASSERT_EQ(t.rows.size(), 26);
    EXPECT_EQ(t.value(0, QStringLiteral("Page")), QStringLiteral("/p29"));
    EXPECT_EQ(t.value(0, QStringLiteral("Views")), QStringLiteral("30"));
    // The drill-down link of a page row.
    EXPECT_TRUE(t.value(0, QStringLiteral("rlink")).startsWith(QLatin1String("id_report=1&page=")));
    a = report(10, wednesday, QStringLiteral("day"), QStringLiteral("surf"), QStringLiteral("&batch=2"));
    t = a.table();
    EXPECT_EQ(a[QStringLiteral("count_lines")], QStringLiteral("5"));
    EXPECT_EQ(t.value(4, QStringLiteral("Page")), QStringLiteral("/p00"));
    EXPECT_EQ(t.value(5, QStringLiteral("Views")), QStringLiteral("465"));
    EXPECT_EQ(report(10, wednesday, QStringLiteral("day"), QStringLiteral("surf"), QStringLiteral("&batch=3"))[QStringLiteral("data_empty_reason")],
              QStringLiteral("0"));
    // Following the link: the day of that page alone.
    const QString link = report(10, wednesday, QStringLiteral("day"), QStringLiteral("surf"), QStringLiteral("&batch=1"))
                             .table()
                             .value(1, QStringLiteral("rlink"));
    a = report(1, wednesday, QStringLiteral("day"), QStringLiteral("surf"), QLatin1Char('&') + link.section(QLatin1Char('&'), 1));
    t = a.table();
    EXPECT_EQ(t.rows.last().value(1), QStringLiteral("29"));
    // The report of one page names the page.
    EXPECT_EQ(a[QStringLiteral("statistic_html_all_up")].toStdString(), "Visitors: 29, visits: 29, page views: 29 (page /p28)");
    EXPECT_TRUE(a[QStringLiteral("statistic_html_caption_data")].contains(QLatin1String("/p28")))
        << a[QStringLiteral("statistic_html_caption_data")].toStdString();

    // Entry and exit pages of Tuesday: a's first visit enters at "/" and leaves at "/x".
    t = report(11, kTuesday, QStringLiteral("day"), QStringLiteral("visit")).table();
    EXPECT_EQ(t.value(0, QStringLiteral("Entry")), QStringLiteral("/"));
    EXPECT_EQ(t.value(0, QStringLiteral("Visits")), QStringLiteral("3"));
    t = report(12, kTuesday, QStringLiteral("day"), QStringLiteral("visit")).table();
    EXPECT_EQ(t.value(0, QStringLiteral("Exit")), QStringLiteral("/"));
    EXPECT_EQ(t.value(0, QStringLiteral("Visits")), QStringLiteral("2"));
    EXPECT_EQ(t.value(1, QStringLiteral("Exit")), QStringLiteral("/x"));

    // Search phrases of the week with the search engines as the sub-report.
    a = report(21, kTuesday, QStringLiteral("week"), QStringLiteral("surf"));
    t = a.table();
    EXPECT_EQ(t.value(0, QStringLiteral("Phrase")), QStringLiteral("rank checker"));
    EXPECT_EQ(t.value(0, QStringLiteral("Views")), QStringLiteral("2"));
    const PacketTable engines = a.table(QStringLiteral("_sub_report_1"));
    ASSERT_EQ(engines.rows.size(), 3);
    EXPECT_EQ(engines.value(0, QStringLiteral("Engine")), QStringLiteral("Finder"));
    EXPECT_EQ(engines.value(1, QStringLiteral("Engine")), QStringLiteral("Googlex"));
    EXPECT_EQ(a[QStringLiteral("statistic_html_all_sub_report_1")], QStringLiteral("1"));
    EXPECT_EQ(recordedSearchPhrases(dc->store(), site), (QList<QPair<QString, qint64>>{{QStringLiteral("rank checker"), 2}}));

    // Referring sites by host, the addresses below; the site's own pages
    // left out. Browsers and systems are named.
    a = report(20, kTuesday, QStringLiteral("month"), QStringLiteral("surf"));
    t = a.table();
    ASSERT_EQ(t.rows.size(), 2);
    EXPECT_EQ(t.value(0, QStringLiteral("Referrer")), QStringLiteral("127.0.0.1:8432"));
    EXPECT_EQ(t.value(0, QStringLiteral("hlink")), QStringLiteral("http://127.0.0.1:8432/"));
    EXPECT_EQ(t.value(0, QStringLiteral("Views")), QStringLiteral("2"));
    const PacketTable addresses = a.table(QStringLiteral("_sub_report_1"));
    ASSERT_EQ(addresses.rows.size(), 3);
    EXPECT_EQ(addresses.value(0, QStringLiteral("hlink")), addresses.value(0, QStringLiteral("Address")));
    EXPECT_EQ(addresses.value(2, QStringLiteral("Views")), QStringLiteral("2"));
    t = report(30, kTuesday, QStringLiteral("day"), QStringLiteral("visitor")).table();
    EXPECT_EQ(t.value(0, QStringLiteral("Browser")), QStringLiteral("Firefox"));
    t = report(31, kTuesday, QStringLiteral("day"), QStringLiteral("visitor")).table();
    EXPECT_EQ(t.value(0, QStringLiteral("System")), QStringLiteral("Linux"));

    // Page groups: the tracked page 7 is in group 1 "Main"; a group that
    // is gone counts as all pages.
    ps->setPageGroup(site, 1, QStringLiteral("Main"));
    ps->setPageGroup(site, 2, QStringLiteral("Empty"));
    ps->setPage(site, 7, QStringLiteral("Home"), QStringLiteral("1,,"));
    view(at(kTuesday, 18), "e", QStringLiteral("/home.html"), {}, 7);
    t = report(13, kTuesday, QStringLiteral("day"), QStringLiteral("surf")).table();
    ASSERT_EQ(t.rows.size(), 2);
    EXPECT_EQ(t.value(0, QStringLiteral("Group")), QStringLiteral("Main"));
    EXPECT_EQ(t.value(0, QStringLiteral("Views")), QStringLiteral("1"));
    t = report(10, kTuesday, QStringLiteral("day"), QStringLiteral("surf"), QStringLiteral("&page_group=1")).table();
    EXPECT_EQ(t.rows.last().value(2), QStringLiteral("1"));
    t = report(10, kTuesday, QStringLiteral("day"), QStringLiteral("surf"), QStringLiteral("&page_group=9")).table();
    EXPECT_EQ(t.rows.last().value(2), QStringLiteral("5"));
}

// A report of one page (a page row's link) or of one page group counts the
// visits that viewed it, as the Pages report does, each in the row of its
// first view there: never fewer visits than visitors because a visit came
// in by another page.
TEST_F(StatisticsServiceTest, AReportOfOnePageOrGroupCountsTheVisitsThatViewedIt)
{
    ps->setPageGroup(site, 1, QStringLiteral("Docs"));
    ps->setPage(site, 7, QStringLiteral("Docs page"), QStringLiteral("1,,"));
    // a comes in by "/" and reads /docs twice; b comes in by /docs; c never reads it.
    view(at(kTuesday, 9, 30), "a", QStringLiteral("/"));
    view(at(kTuesday, 9, 55), "a", QStringLiteral("/docs"), {}, 7);
    view(at(kTuesday, 10, 10), "a", QStringLiteral("/docs"), {}, 7);
    view(at(kTuesday, 11, 0), "b", QStringLiteral("/docs"), {}, 7);
    view(at(kTuesday, 12, 0), "c", QStringLiteral("/"));

    PacketTable pages = report(10, kTuesday, QStringLiteral("day"), QStringLiteral("visit")).table();
    QString link;
    for (qsizetype i = 0; i < pages.rows.size(); ++i) {
        if (pages.value(i, QStringLiteral("Page")) == QLatin1String("/docs")) {
            EXPECT_EQ(pages.value(i, QStringLiteral("Visits")), QStringLiteral("2"));
            link = pages.value(i, QStringLiteral("rlink"));
        }
    }
    ASSERT_FALSE(link.isEmpty());
    const QString page = QLatin1Char('&') + link.section(QLatin1Char('&'), 1);
    struct Case
    {
        const char *type, *column;
        const char *summaryStart;
        QStringList hours; // the rows of hours 9, 10 and 11
    };
    const Case cases[] = {
        {"visit", "Visits", "Visitors: 2, visits: 2, page views: 3", {QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")}},
        {"visitor", "Visitors", "Visitors: 2, visits: 2, page views: 3", {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")}},
        {"surf", "Views", "Visitors: 2, visits: 2, page views: 3", {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")}},
    };
    for (const Case &c : cases) {
        ReportAnswer a = report(1, kTuesday, QStringLiteral("day"), QLatin1String(c.type), page);
        EXPECT_TRUE(a[QStringLiteral("statistic_html_all_up")].startsWith(QLatin1String(c.summaryStart)))
            << c.type << ": " << a[QStringLiteral("statistic_html_all_up")].toStdString();
        const QStringList rows = counts(a.table(), QLatin1String(c.column));
        EXPECT_EQ(rows.mid(9, 3), c.hours) << c.type;
    }
    // The page group: the same visits, in the Pages report shown for it and
    // in the Page groups report.
    pages = report(10, kTuesday, QStringLiteral("day"), QStringLiteral("visit"), QStringLiteral("&page_group=1")).table();
    ASSERT_EQ(pages.rows.size(), 2);
    EXPECT_EQ(pages.value(0, QStringLiteral("Visits")), QStringLiteral("2"));
    const PacketTable groups = report(13, kTuesday, QStringLiteral("day"), QStringLiteral("visit")).table();
    ASSERT_FALSE(groups.rows.isEmpty());
    EXPECT_EQ(groups.value(0, QStringLiteral("Group")), QStringLiteral("Docs"));
    EXPECT_EQ(groups.value(0, QStringLiteral("Visits")), QStringLiteral("2"));
}

TEST_F(StatisticsServiceTest, CounterHitShowsInTheDayReport)
{
    auto hit = [&](qint64 siteId, const std::string &referrer) {
        httplib::Client c("127.0.0.1", dc->port());
        httplib::Headers h{{"Referer", "http://one.test/docs/page.html?x=1"},
                           {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36"}};
        auto res = c.Get("/hit?s=" + std::to_string(siteId) + "&p=7&v=0310&r=" + referrer, h);
        EXPECT_TRUE(res);
        if (res) {
            EXPECT_EQ(res->status, 200);
            EXPECT_EQ(res->get_header_value("Content-Type"), "image/gif");
            EXPECT_EQ(QByteArray::fromStdString(res->body), counterImage());
        }
    };
    // The script's escape() of the referrer: "%20" in the address as
    // "%2520", a character beyond Latin-1 as "%uXXXX".
    hit(site, "http%3A//127.0.0.1%3A8432/finder/search%3Fq%3Dzembra%2520stats%u00E9");
    const qint64 untracked = addSite(QStringLiteral("http://off.test/"), 0);
    hit(untracked, "");
    hit(9999, "");
    // A site that leaves out this computer's address (127.0.0.1 in a range).
    const qint64 excluding = addSite(QStringLiteral("http://ex.test/"), 1);
    Site ex = *ps->site(account, excluding);
    ex.ipFilter = QStringLiteral("3232235521,2130706432-2130706687");
    ps->editSite(ex);
    ps->takeAnnouncement(account);
    hit(excluding, "");

    const QDate today = QDateTime::currentDateTimeUtc().date();
    ReportAnswer a = report(10, today, QStringLiteral("day"), QStringLiteral("surf"));
    ASSERT_EQ(a.status(), 0) << a.body.constData();
    PacketTable t = a.table();
    ASSERT_EQ(t.rows.size(), 2);
    EXPECT_EQ(t.value(0, QStringLiteral("Page")), QStringLiteral("/docs/page.html"));
    EXPECT_EQ(t.value(1, QStringLiteral("Views")), QStringLiteral("1"));
    EXPECT_EQ(recordedSearchPhrases(dc->store(), site).value(0).first, QString::fromUtf8("zembra stats\xc3\xa9"));
    // The keyword service answers from what the visitors searched for.
    const ReportAnswer phrases = send(QStringLiteral("searchq"), QStringLiteral("&Request=stats%C3%A9&Exactly=1"));
    EXPECT_TRUE(phrases.body.contains("RECC=1\r\n")) << phrases.body.constData();
    EXPECT_TRUE(phrases.body.contains(QByteArray("P1=zembra stats\xc3\xa9\r\nQ1=1\r\n"))) << phrases.body.constData();
    EXPECT_EQ(stats->viewCount(untracked), 0);
    EXPECT_EQ(stats->viewCount(excluding), 0);
    t = report(30, today, QStringLiteral("day"), QStringLiteral("visitor")).table();
    EXPECT_EQ(t.value(0, QStringLiteral("Browser")), QStringLiteral("Chrome"));
}

// Reports read months held in memory: a view recorded after a report, in
// order or not, and a view written by another connection to the same file
// (another process), all show in the next report.
TEST(StatisticsHeldMonths, FollowEveryNewView)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("datacentre.db"));
    Store store(file);
    ProjectsStore ps(store);
    Account a;
    a.email = QStringLiteral("held@months.test");
    const qint64 account = store.addAccount(a);
    Site s;
    s.accountId = account;
    s.folderId = ps.addFolder(account, QStringLiteral("F"));
    s.statAction = 1;
    const qint64 site = ps.addSite(s);
    StatisticsStore stats(store);
    auto record = [&](StatisticsStore &into, int hour, const char *visitor) {
        PageView v;
        v.siteId = site;
        v.time = at(kTuesday, hour);
        v.visitorKey = visitor;
        v.page = QStringLiteral("/");
        into.record({v});
    };
    auto views = [&] {
        StatRequest q;
        q.siteId = site;
        q.date = kTuesday;
        q.reportCode = QStringLiteral("1");
        q.period = StatPeriod::Month;
        q.count = StatCount::Visitors;
        const StatReport r = computeReport(stats, q, QDateTime::currentSecsSinceEpoch());
        return r.emptyReason ? QString() : r.main.summary;
    };
    record(stats, 10, "a");
    EXPECT_EQ(views(), QStringLiteral("Visitors: 1, visits: 1, page views: 1"));
    record(stats, 12, "b"); // last in time: the held month takes it
    EXPECT_EQ(views(), QStringLiteral("Visitors: 2, visits: 2, page views: 2"));
    record(stats, 8, "c"); // earlier: the month is read again
    EXPECT_EQ(views(), QStringLiteral("Visitors: 3, visits: 3, page views: 3"));
    {
        Store other(file);
        StatisticsStore otherStats(other);
        record(otherStats, 11, "a");
        record(otherStats, 23, "d");
    }
    EXPECT_EQ(views(), QStringLiteral("Visitors: 4, visits: 5, page views: 5")); // a came back after an hour
}

// Browsers, systems and crawlers as the shared identification data names
// them; phrases only from the engine database's engines.
TEST(StatisticsReading, BrowsersSystemsCrawlersAndSearchPhrases)
{
    struct Case
    {
        const char *agent, *browser, *system;
        bool crawler;
    };
    const Case cases[] = {
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0", "Edge",
         "Windows", false},
        {"Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36", "Chrome", "Android",
         false},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 Version/17.2 Mobile Safari/604.1",
         "Mobile Safari", "iOS", false},
        // Chrome and Firefox on iOS are not Safari; Samsung's browser is not Chrome.
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
         "CriOS/120.0.6099.119 Mobile/15E148 Safari/604.1",
         "Chrome Mobile iOS", "iOS", false},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) FxiOS/121.0 "
         "Mobile/15E148 Safari/605.1.15",
         "Firefox iOS", "iOS", false},
        {"Mozilla/5.0 (Linux; Android 13; SM-S911B) AppleWebKit/537.36 (KHTML, like Gecko) SamsungBrowser/23.0 "
         "Chrome/115.0.0.0 Mobile Safari/537.36",
         "Samsung Internet", "Android", false},
        {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2; rv:121.0) Gecko/20100101 Firefox/121.0", "Firefox", "Mac OS X",
         false},
        // Crawlers, a monitor and a feed reader.
        {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", "Googlebot", "Other", true},
        {"Mozilla/5.0 (compatible; ExampleBot/2.1)", "ExampleBot", "Other", true},
        {"Mozilla/5.0 (compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)", "UptimeRobot", "Other", true},
        {"Feedly/1.0 (+http://www.feedly.com/fetcher.html; 3 subscribers; like FeedFetcher-Google)", "Other", "Other",
         true},
        {"curl/8.0", "curl", "Other", false},
        {"", "Other", "Other", false},
    };
    ASSERT_TRUE(AgentRules::shared().loaded()) << qPrintable(AgentRules::shared().error());
    for (const Case &c : cases) {
        const AgentInfo info = AgentRules::shared().classify(QString::fromUtf8(c.agent));
        EXPECT_EQ(info.browser, QLatin1String(c.browser)) << c.agent;
        EXPECT_EQ(info.system, QLatin1String(c.system)) << c.agent;
        EXPECT_EQ(info.crawler, c.crawler) << c.agent;
        EXPECT_EQ(browserName(QString::fromUtf8(c.agent)), QLatin1String(c.browser)) << c.agent;
    }
    // The same identification is matched once.
    const qint64 matched = AgentRules::shared().matched();
    AgentRules::shared().classify(QString::fromUtf8(cases[0].agent));
    EXPECT_EQ(AgentRules::shared().matched(), matched);

    const std::pair<const char *, const char *> phrases[] = {
        {"http://127.0.0.1:8432/finder/search?q=Rank+Checker", "rank checker"},
        {"http://127.0.0.1:8432/googlex/search?hl=en&q=a%26b%20%20c#top", "a&b c"},
        // An engine without its phrase.
        {"http://127.0.0.1:8432/googlex/", "(not provided)"},
        {"http://127.0.0.1:8432/seekwell/search?q=", "(not provided)"},
        // A directory of the database, a forum's search, another port: no engine.
        {"http://127.0.0.1:8432/hotlist/search?q=widgets", ""},
        {"http://forum.example.net/search.php?q=widgets", ""},
        {"http://127.0.0.1:8433/finder/search?q=widgets", ""},
        {"", ""},
    };
    for (const auto &[referrer, phrase] : phrases)
        EXPECT_EQ(searchPhrase(QLatin1String(referrer)), QLatin1String(phrase)) << referrer;
}

// A 100,000-line access log imported through the admin verb gives the page
// and visitor counts that an independent script reads from the same log.
TEST_F(StatisticsServiceTest, ImportedLogMatchesAnIndependentCount)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is needed for the independent count";
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("access.log"));
    {
        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        QRandomGenerator rng(39);
        static const char *const agents[] = {"Mozilla/5.0 (Windows NT 10.0) Chrome/120.0 Safari/537.36",
                                             "Mozilla/5.0 (X11; Linux x86_64) Firefox/121.0",
                                             "Mozilla/5.0 (compatible; \\\"Quoted\\\" Bot/1.0)",
                                             "curl/8.0", "-"};
        static const char *const methods[] = {"GET", "GET", "GET", "GET", "GET", "GET", "POST", "HEAD"};
        static const int statuses[] = {200, 200, 200, 200, 304, 301, 404, 500, 206};
        static const char *const months[] = {"Jan", "Feb", "Mar"};
        const QDateTime start(QDate(2026, 2, 1), QTime(6, 0), Qt::UTC);
        for (int i = 0; i < 100000; ++i) {
            if (i % 997 == 0) {
                log.write("this is no log line\n");
                continue;
            }
            if (i == 50000) {
                log.write(QByteArray(100 * 1024, 'x') + '\n');
                continue;
            }
            const QDateTime t = start.addSecs(i * 2);
            const int offset = (i % 3 == 0) ? -5 : 1;
            const QDateTime local = t.addSecs(offset * 3600);
            const int page = int(rng.bounded(240));
            QByteArray path = page < 200 ? "/page" + QByteArray::number(page) + ".html"
                              : page < 215 ? QByteArray("/dir/") + (page % 2 ? "?a=1" : "#frag")
                              : page < 225 ? QByteArray("http://one.test/abs") + QByteArray::number(page % 3)
                              : page < 232 ? QByteArray("/style.css") : QByteArray("/img/Logo.PNG");
            const QByteArray referrer = rng.bounded(3) == 0 ? QByteArray("http://search.example.net/?q=term+")
                                                                  + QByteArray::number(rng.bounded(20))
                                                            : QByteArray("-");
            log.write(QStringLiteral("10.0.%1.%2 - - [%3/%4/%5:%6 %7%8] \"%9 %10 HTTP/1.1\" %11 %12 \"%13\" \"%14\"\n")
                          .arg(rng.bounded(4))
                          .arg(rng.bounded(200))
                          .arg(local.date().day(), 2, 10, QLatin1Char('0'))
                          .arg(QLatin1String(months[local.date().month() - 1]))
                          .arg(local.date().year())
                          .arg(local.time().toString(QStringLiteral("HH:mm:ss")))
                          .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                          .arg(QStringLiteral("%1").arg(qAbs(offset) * 100, 4, 10, QLatin1Char('0')))
                          .arg(QLatin1String(methods[rng.bounded(8)]), QString::fromLatin1(path))
                          .arg(statuses[rng.bounded(9)])
                          .arg(rng.bounded(9000))
                          .arg(QString::fromLatin1(referrer), QLatin1String(agents[rng.bounded(5)]))
                          .toUtf8());
        }
    }

    QProcess script;
    script.start(python, {QStringLiteral(ZB_SOURCE_DIR "/tests/testing/datacentre/log_counts.py"), logPath});
    ASSERT_TRUE(script.waitForFinished(120000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().constData();
    QMap<QString, qint64> expectedPages;
    qint64 expectedVisitors = -1, expectedViews = -1;
    for (const QByteArray &line : script.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.value(0) == "visitors")
            expectedVisitors = f.value(1).toLongLong();
        else if (f.value(0) == "views")
            expectedViews = f.value(1).toLongLong();
        else if (f.value(0) == "page")
            expectedPages.insert(QString::fromUtf8(line.mid(line.indexOf(' ', 5) + 1)), f.value(1).toLongLong());
    }
    ASSERT_GT(expectedViews, 30000);

    QByteArray out(512, 0), err(512, 0);
    FILE *o = fmemopen(out.data(), out.size(), "w"), *e = fmemopen(err.data(), err.size(), "w");
    const int rc = runAdmin(dc->store(), {QStringLiteral("import-log"), logPath, QString::number(site)}, o, e);
    std::fclose(o);
    std::fclose(e);
    ASSERT_EQ(rc, 0) << err.constData();
    EXPECT_TRUE(out.startsWith(QByteArray(QByteArray("lines 100000 views ") + QByteArray::number(expectedViews) + " malformed 102 ")))
        << out.constData();

    // Every page's views, batch by batch, and the visitors of the whole period.
    QMap<QString, qint64> pages;
    QString summary;
    for (int batch = 1; batch < 100; ++batch) {
        const ReportAnswer a = report(10, QDate(2026, 2, 1), QStringLiteral("year"), QStringLiteral("surf"),
                                QStringLiteral("&batch=%1").arg(batch));
        if (a.has(QStringLiteral("data_empty_reason")))
            break;
        summary = a[QStringLiteral("statistic_html_all_up")];
        const PacketTable t = a.table();
        for (qsizetype i = 0; i + 1 < t.rows.size(); ++i)
            pages.insert(t.value(i, QStringLiteral("Page")), t.value(i, QStringLiteral("Views")).toLongLong());
    }
    EXPECT_EQ(pages, expectedPages);
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Visitors: %1,").arg(expectedVisitors))) << qPrintable(summary);
    EXPECT_TRUE(summary.endsWith(QStringLiteral("page views: %1").arg(expectedViews))) << qPrintable(summary);

    // Without a site named, a store of several sites refuses the import.
    addSite(QStringLiteral("http://two.test/"), 1);
    FILE *o2 = fmemopen(out.data(), out.size(), "w"), *e2 = fmemopen(err.data(), err.size(), "w");
    EXPECT_EQ(runAdmin(dc->store(), {QStringLiteral("import-log"), logPath}, o2, e2), 1);
    std::fclose(o2);
    std::fclose(e2);
}

} // namespace

namespace {

// A demo site in a store of its own, with its history up to lastDay.
struct DemoSite
{
    explicit DemoSite(const QDate &lastDay, int days) : store(QStringLiteral(":memory:")), stats(store)
    {
        const qint64 account = store.ensureDemoAccount();
        site = store.sites(account).value(0).id;
        stats.ensureDemoHistory(site, lastDay, days);
    }
    StatReport report(const QString &code, StatPeriod period, const QDate &date, bool analysis = false)
    {
        StatRequest q;
        q.siteId = site;
        q.date = date;
        q.reportCode = code;
        q.period = period;
        q.count = StatCount::Views;
        q.fullAnalysis = analysis;
        return computeReport(stats, q, QDateTime::currentSecsSinceEpoch());
    }
    Store store;
    StatisticsStore stats;
    qint64 site = 0;
};

} // namespace

// The demo history: how far back it reaches, a day's views the same
// whenever the history is made, and for the account's first site every
// month of last year.
TEST(StatisticsDemo, HistoryLengthsAndDaysOfTheSameViewsWhateverItsLastDay)
{
    const struct
    {
        QDate last;
        bool wholeLastYear;
        int days;
    } lengths[] = {
        {QDate(2026, 12, 14), true, 713},  // 1 January 2025 on
        {QDate(2026, 1, 31), true, 396},   // a January: thirteen months
        {QDate(2026, 12, 14), false, 379}, // 1 December 2025 on
        {QDate(2024, 3, 1), false, 367},   // 1 March 2023 on, over a leap day
    };
    for (const auto &l : lengths)
        EXPECT_EQ(StatisticsStore::demoHistoryDays(l.last, l.wholeLastYear), l.days) << qPrintable(l.last.toString());

    // The same day in two histories that end on different days.
    const QDate day = QDateTime::currentDateTimeUtc().date().addDays(-40);
    DemoSite longer(day.addDays(30), 90), shorter(day, 3);
    for (DemoSite *s : {&longer, &shorter})
        ASSERT_GT(s->stats.viewCount(s->site), 0);
    const StatReport a = longer.report(QStringLiteral("1"), StatPeriod::Day, day);
    const StatReport b = shorter.report(QStringLiteral("1"), StatPeriod::Day, day);
    ASSERT_FALSE(a.emptyReason);
    ASSERT_FALSE(b.emptyReason);
    EXPECT_EQ(a.main.summary, b.main.summary);
}

TEST(StatisticsDemo, TheFirstSiteHasEveryMonthOfLastYearTheOthersThirteenMonths)
{
    Store store(QStringLiteral(":memory:"));
    const QList<Site> sites = store.sites(store.ensureDemoAccount());
    ASSERT_GE(sites.size(), 2);
    StatisticsStore stats(store);
    stats.ensureDemoStatistics();
    const QDate today = QDateTime::currentDateTimeUtc().date();
    for (qsizetype s = 0; s < sites.size(); ++s) {
        SCOPED_TRACE(sites[s].description.toStdString());
        StatRequest q;
        q.siteId = sites[s].id;
        q.date = QDate(today.year() - 1, 6, 15);
        q.reportCode = QStringLiteral("5");
        q.period = StatPeriod::Year;
        q.count = StatCount::Views;
        const StatReport r = computeReport(stats, q, QDateTime::currentSecsSinceEpoch());
        ASSERT_FALSE(r.emptyReason);
        ASSERT_EQ(r.main.table.rows.size(), 13); // the months and the totals
        for (int m = 1; m <= 12; ++m) {
            const qint64 views = r.main.table.rows[m - 1].value(1).toLongLong();
            EXPECT_EQ(views > 0, s == 0 || m >= today.month()) << "month " << m << ": " << views;
        }
    }
}

// The catalogue's series codes name each column of the report after its
// label: the link column and the shares hidden, the count drawn (a line of
// periods, bars of items), in analysis the previous period's count too.
TEST(StatisticsDemo, EveryReportsSeriesCodesMatchItsColumns)
{
    const QDate today = QDateTime::currentDateTimeUtc().date();
    DemoSite demo(today, 40);
    const PacketTable params = readPacket(reportParamsPacket());
    ASSERT_TRUE(params.ok);
    ASSERT_GE(params.column(QStringLiteral("GraphLineBarWhatVisible")), 0);
    for (qsizetype i = 0; i < params.rows.size(); ++i) {
        const QString code = params.value(i, QStringLiteral("code"));
        SCOPED_TRACE(code.toStdString());
        const QString kinds = params.value(i, QStringLiteral("GraphLineBarWhatVisible"));
        const bool period = params.value(i, QStringLiteral("graphtype")) == u"line";
        const StatPeriod by = params.value(i, QStringLiteral("period_month")) == u"1" ? StatPeriod::Month : StatPeriod::Year;
        const StatReport r = demo.report(code, by, today, true);
        if (r.emptyReason)
            continue; // no views of this kind in the month (the robots)
        const QList<StatColumn> &columns = r.main.table.columns;
        ASSERT_EQ(kinds.size(), columns.size() - 1);
        for (qsizetype c = 1; c < columns.size(); ++c) {
            const QString name = columns[c].name;
            const QChar expected = name == u"rlink" || name == u"hlink" || name == u"percent" || name == u"Change" ? u'0'
                                   : period                                                                  ? u'2'
                                                                                                             : u'1';
            EXPECT_EQ(kinds[c - 1], expected) << name.toStdString();
        }
    }
}
