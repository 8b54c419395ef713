// A local page with the tracking block that the set-up inserts, opened in
// the browser engine (offscreen), records a visit that the next day report
// counts: the default template and shared script as the data centre hands
// them out, the script's counter address brought to the data centre's port.
#include "testing/datacentre/DataCentre.h"
#include "testing/datacentre/ProjectsStore.h"
#include "testing/datacentre/StatisticsReports.h"
#include "testing/datacentre/StatisticsStore.h"
#include "testing/datacentre/Store.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QDateTime>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>

#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

using namespace zb::testing;

namespace {

// Before the test main makes its application.
const bool kEngineSetUp = prepareBrowserEngine();

// The script's counter host is the maker's; here it is the local data centre.
class ToDataCentre : public QWebEngineUrlRequestInterceptor
{
public:
    explicit ToDataCentre(quint16 port) : m_port(port) {}
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        QUrl url = info.requestUrl();
        if (url.host() != QLatin1String("stat.zembra.test"))
            return;
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(m_port);
        info.redirect(url);
    }

private:
    quint16 m_port;
};

TEST(CounterInBrowser, APageWithTheInsertedScriptIsCounted)
{
    DataCentre dc;
    QString error;
    ASSERT_TRUE(dc.start(&error)) << qPrintable(error);
    ProjectsStore ps(dc.store());
    Account a;
    a.email = QStringLiteral("web@master.test");
    const qint64 account = dc.store().addAccount(a);
    Site s;
    s.accountId = account;
    s.folderId = ps.addFolder(account, QStringLiteral("Sites"));
    s.url = QStringLiteral("http://127.0.0.1/");
    s.statAction = 1;
    const qint64 site = ps.addSite(s);
    ps.setPage(site, 7, QStringLiteral("Home page"));

    // The site: a page with the block in front of its closing body tag, and
    // the shared script in its root.
    QString block = ps.script(QStringLiteral("get_script"));
    block.replace(QLatin1String("$SITE_ID$"), QString::number(site)).replace(QLatin1String("$PAGE_ID$"), QStringLiteral("7"));
    const std::string html = QString(QStringLiteral("<html><head><title>Home</title></head><body><p>Welcome</p>\r\n")
                                     + block + QStringLiteral("\r\n</body></html>"))
                                 .toStdString();
    const std::string script = ps.script(QStringLiteral("get_script_ext")).toStdString();
    httplib::Server web;
    web.Get("/index.html", [&](const httplib::Request &, httplib::Response &r) { r.set_content(html, "text/html"); });
    web.Get("/zembra.js", [&](const httplib::Request &, httplib::Response &r) {
        r.set_content(script, "application/javascript");
    });
    const int webPort = web.bind_to_any_port("127.0.0.1");
    ASSERT_GT(webPort, 0);
    std::thread serving([&] { web.listen_after_bind(); });

    StatisticsStore stats(dc.store());
    {
        ToDataCentre interceptor(dc.port());
        QWebEngineProfile profile;
        profile.setUrlRequestInterceptor(&interceptor);
        QWebEnginePage page(&profile);
        bool loaded = false;
        QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
        page.load(QUrl(QStringLiteral("http://127.0.0.1:%1/index.html").arg(webPort)));
        EXPECT_TRUE(processEventsUntil([&] { return loaded && stats.viewCount(site) > 0; }, 60000));
    }
    web.stop();
    serving.join();

    StatRequest q;
    q.siteId = site;
    q.date = QDateTime::currentDateTimeUtc().date();
    q.reportCode = QStringLiteral("10");
    q.count = StatCount::Views;
    const StatReport r = computeReport(stats, q, QDateTime::currentSecsSinceEpoch());
    ASSERT_FALSE(r.emptyReason);
    ASSERT_EQ(r.main.table.rows.size(), 2);
    EXPECT_EQ(r.main.table.rows[0][0].toString(), QStringLiteral("Home page"));
    EXPECT_EQ(r.main.table.rows[0][2].toLongLong(), 1);
    // The browser engine names itself like the browser it is built on.
    q.reportCode = QStringLiteral("30");
    EXPECT_EQ(computeReport(stats, q, QDateTime::currentSecsSinceEpoch()).main.table.rows[0][0].toString(),
              QStringLiteral("Chrome"));
}

} // namespace
