/*
 * Runs the built zbsubmit program as a child process and judges it by its exit code, its standard
 * output and the files it leaves behind. The first test points it at a scripted search-engine
 * server and runs it twice over one core directory, so the second run meets the history of the
 * first. The second test lets it scan a small scripted site, then checks both the printed page
 * list and the requests the site recorded.
 */
#include "testing/httpserver/TestHttpServer.h"
#include "testing/searchengine/SearchServer.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::testing::searchengine;
using zb::testing::ScriptedReply;
using zb::testing::TestHttpServer;

namespace {

// The driver on the delivered engine database against the stand-in's own
// scenario: one line per engine and page, the history kept between runs.
TEST(Zbsubmit, PrintsOneJudgementPerEngineAndPage)
{
    Scenario scenario;
    // Load returns an error text, so an empty string means success.
    ASSERT_TRUE(Scenario::load(QStringLiteral(ZB_SOURCE_DIR "/testing/searchengine/default.scenario"), scenario).isEmpty());
    SearchServer server(scenario, ServerOptions{});
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    // The driver writes its history under the core directory, so it gets a temporary one holding a
    // copy of the database.
    QTemporaryDir core;
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZB_BIN_DIR "/SeData.cds"), core.filePath(QStringLiteral("SeData.cds"))));
    // Three engines times two pages give six jobs. The server must already be started here,
    // because its origin is one of the arguments.
    const QStringList args{QStringLiteral("--site"), QStringLiteral("http://www.site.test/"), QStringLiteral("--engines"),
                           QStringLiteral("Finder,Quickdir,Hotlist Regional"), QStringLiteral("--core"), core.path(),
                           QStringLiteral("--engine-origin"), server.origin(), QStringLiteral("--info"),
                           QStringLiteral("Email=me@site.test"), QStringLiteral("--all-pages"), QStringLiteral("--max"),
                           QStringLiteral("2"), QStringLiteral("--pages"), QStringLiteral("/,/a.html")};
    // EXPECT is used because a gtest ASSERT returns without a value, which does not compile in a
    // lambda returning the exit code.
    const auto runDriver = [&](QString &out) {
        QProcess p;
        p.start(QStringLiteral(ZB_BIN_DIR "/zbsubmit"), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitCode();
    };
    QString out;
    // The exit code is 0 even though two submissions are judged Failed.
    ASSERT_EQ(runDriver(out), 0) << out.toStdString();
    // Takes everything before the first "summary:", so the lines, their order and the last newline
    // must match exactly. Quickdir fails with status 200, so the HTTP status alone does not decide
    // the judgement.
    EXPECT_EQ(out.section(QStringLiteral("summary:"), 0, 0),
              QStringLiteral("Finder http://www.site.test/ Ok status=200 attempts=1\n"
                             "Finder http://www.site.test/a.html Ok status=200 attempts=1\n"
                             "Quickdir http://www.site.test/ Failed status=200 attempts=1\n"
                             "Quickdir http://www.site.test/a.html Failed status=200 attempts=1\n"
                             "Hotlist Regional http://www.site.test/ Ok status=200 attempts=2\n"
                             "Hotlist Regional http://www.site.test/a.html Ok status=200 attempts=1\n"));
    EXPECT_TRUE(out.contains(QStringLiteral("summary: jobs=6 ok=4 failed=2")));
    // The same day again: every allowance is used up.
    ASSERT_EQ(runDriver(out), 0);
    // Starting with the summary means no judgement line came before it; Quickdir's failed pages
    // are not tried again either.
    EXPECT_TRUE(out.startsWith(QStringLiteral("summary: jobs=0 ")));
    EXPECT_TRUE(QFile::exists(core.filePath(QStringLiteral("Submitter/history.cds"))));
}

// A local site whose pages link to other hosts in every way a page writes
// them: the scan asks the site only for its own paths, never for one made
// of another host's name, and lists only its own pages.
TEST(Zbsubmit, AScanNeverTurnsAnotherHostIntoAPathOfTheSite)
{
    TestHttpServer site;
    const QByteArray own = site.baseUrl().toUtf8();
    site.setReply("/", ScriptedReply::text("<a href=\"https://www.zope.org/\"><a href=\"http://other.test/p.html\">"
                                           "<a href=\"//cdn.other.test/lib.js\"><img src=\"HTTP://WWW.Images.test/i.gif\">"
                                           "<a href=\"docs/intro.html\"><a href=\"" + own + "/docs/more.html\">"
                                           "<meta http-equiv=refresh content=\"0; URL=http://away.test/\">"));
    // From /docs/intro.html, "../index.html" resolves to /index.html, a page no other reply links
    // to.
    site.setReply("/docs/intro.html", ScriptedReply::text("<a href=\"http://www.python.test/doc/\"><a href=\"../index.html\">"));
    site.setReply("/docs/more.html", ScriptedReply::text("<a href=\"https://zope.org/Products\">"));
    site.setReply("/index.html", ScriptedReply::text("home"));
    site.setFallback([](const zb::testing::RecordedRequest &) { return ScriptedReply::text("missing", 404); });

    QProcess p;
    p.start(QStringLiteral(ZB_BIN_DIR "/zbsubmit"),
            {QStringLiteral("--site"), site.baseUrl(), QStringLiteral("--scan"), QStringLiteral("4"), QStringLiteral("--list")});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("complete: yes"))) << out.toStdString();
    // The four are "/", the two pages under /docs and /index.html. The loop below leaves out "/",
    // which any path would match.
    EXPECT_TRUE(out.contains(QStringLiteral("pages: 4"))) << out.toStdString();
    for (const char *page : {"/docs/intro.html", "/docs/more.html", "/index.html"})
        EXPECT_TRUE(out.contains(QLatin1String(page))) << page;
    for (const auto &r : site.requests()) {
        const QByteArray path = r.path.toLower();
        for (const char *host : {"zope", "other", "python", "images", "away", "cdn"})
            EXPECT_FALSE(path.contains(host)) << r.method.toStdString() << " " << r.path.toStdString();
        // A path built from the last part of the cdn link holds none of the host fragments, so it
        // needs its own check.
        EXPECT_NE(r.path, QByteArray("/docs/lib.js"));
    }
}

} // namespace
