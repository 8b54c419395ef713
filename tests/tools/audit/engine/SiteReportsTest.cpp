// Reports of a scan made by the crawl engine on a local fixture site.
#include "testing/httpserver/TestHttpServer.h"
#include "testing/zbscan/HeadlessScan.h"
#include "tools/audit/engine/SiteReports.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using zb::testing::HeadlessScan;
using zb::testing::HeadlessScanOptions;
using zb::testing::ScriptedReply;
using zb::testing::TestHttpServer;

TEST(SiteReports, CrawledPageMarkupStaysTextInEveryReport)
{
    TestHttpServer server;
    ASSERT_TRUE(server.isListening());
    // Too long in words as well as in characters.
    QByteArray longTitle = "<script>alert(1)</script>";
    for (int i = 0; i < 30; ++i)
        longTitle += " word";
    server.setReply("/", ScriptedReply::text(
        "<html><head><title>" + longTitle + "</title></head><body>"
        "<a href='/p\"><img src=x onerror=alert(2)>'>evil</a>"
        "<a href=/missing.html>gone</a><img src=/pic.png>"
        "</body></html>"));
    server.setReply("/pic.png", ScriptedReply::text("png"));

    HeadlessScanOptions o;
    o.url = server.baseUrl() + QStringLiteral("/");
    o.siteId = QStringLiteral("reports");
    o.threads = 2;
    o.host.Timeout = 2;
    HeadlessScan scan(o);
    ASSERT_TRUE(scan.ok());
    scan.start(skEntireSite);
    ASSERT_TRUE(scan.waitFinished(60000));

    QTemporaryDir out;
    TSiteReports source(scan.site(), QStringLiteral(ZB_SOURCE_DIR "/data/audit"));
    zb::audit::BuildAllReports(source, source.ReportListFile(), out.path());
    const QStringList files = QDir(out.path()).entryList(QDir::Files);
    EXPECT_EQ(files.size(), 20);
    QString meta;
    for (const QString &name : files) {
        QFile f(out.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        EXPECT_FALSE(text.contains(QStringLiteral("<script"))) << name.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("<img src=x"))) << name.toStdString();
        if (name == QStringLiteral("MetaTags.html"))
            meta = text;
    }
    // The too long title is quoted by the META tags report.
    EXPECT_TRUE(meta.contains(QStringLiteral("class=\"cell-warning\">Too long "))) << meta.toStdString();
    QFile broken(out.path() + QStringLiteral("/BrokenInternal.html"));
    ASSERT_TRUE(broken.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(broken.readAll()).contains(QStringLiteral("/missing.html")));
}
