// Reports of a scan made by the crawl engine on a local fixture site.
#include "testing/httpserver/TestHttpServer.h"
#include "testing/zbscan/HeadlessScan.h"
#include "tools/audit/engine/ScanJobs.h"
#include "tools/audit/engine/SiteReports.h"

#include "platform/core/CorePath.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using zb::testing::HeadlessScan;
using zb::testing::HeadlessScanOptions;
using zb::testing::ScriptedReply;
using zb::testing::TestHttpServer;

namespace {

// An entire-site scan of the server's site, finished; nullptr when it failed.
std::unique_ptr<HeadlessScan> scanSite(TestHttpServer &Server, const QString &SiteId)
{
    HeadlessScanOptions o;
    o.url = Server.baseUrl() + QStringLiteral("/");
    o.siteId = SiteId;
    o.threads = 2;
    o.host.Timeout = 2;
    auto scan = std::make_unique<HeadlessScan>(o);
    if (!scan->ok())
        return nullptr;
    scan->start(skEntireSite);
    return scan->waitFinished(60000) ? std::move(scan) : nullptr;
}

} // namespace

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

    std::unique_ptr<HeadlessScan> scanned = scanSite(server, QStringLiteral("reports"));
    ASSERT_TRUE(scanned);
    HeadlessScan &scan = *scanned;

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

namespace {

bool copyFolder(const QString &From, const QString &To)
{
    QDir().mkpath(To);
    for (const QFileInfo &fi : QDir(From).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = To + QLatin1Char('/') + fi.fileName();
        if (fi.isDir() ? !copyFolder(fi.filePath(), target) : !QFile::copy(fi.filePath(), target))
            return false;
    }
    return true;
}

} // namespace

// The report job builds through the engine on its worker, as zbscan does:
// a headless window, which builds nothing of its own, gets the reports.
TEST(SiteReports, TheReportJobBuildsThroughTheEngine)
{
    TestHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setReply("/", ScriptedReply::text("<html><body><a href=/a.html>a</a></body></html>"));
    server.setReply("/a.html", ScriptedReply::text("<html><body>a</body></html>"));
    std::unique_ptr<HeadlessScan> scanned = scanSite(server, QStringLiteral("reportjob"));
    ASSERT_TRUE(scanned);
    HeadlessScan &scan = *scanned;

    // The installation's data: the report list and templates of the core path.
    const QString data = zb::platform::corePath() + QStringLiteral("/Dezezev");
    ASSERT_TRUE(copyFolder(QStringLiteral(ZB_SOURCE_DIR "/data/audit"), data));
    const QString folder = SiteReportsFolder(scan.site());
    EXPECT_EQ(folder, QDir::cleanPath(scan.site().SessionFolder) + QStringLiteral("/Reports/"));

    const auto runJob = [&] {
        auto job = zb::com::makeObject<TBuildReportJob>(&scan.site());
        job->BeforeJobRun(nullptr, QVariant());
        job->JobRun(nullptr, QVariant());
        job->AfterJobRun(nullptr, QVariant());
        return job->Built();
    };
    EXPECT_TRUE(runJob());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 20);

    // A report list that cannot be read: nothing built, and the cause told.
    ASSERT_TRUE(QFile::remove(data + QStringLiteral("/reports.xml")));
    const qsizetype told = scan.messages().size();
    EXPECT_FALSE(runJob());
    const QStringList after = scan.messages().mid(told);
    ASSERT_FALSE(after.isEmpty());
    EXPECT_TRUE(after.join('\n').contains(QStringLiteral("Reports not built: "))) << after.join('\n').toStdString();
}
