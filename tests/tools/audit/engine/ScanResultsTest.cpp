// What a scan tells the user: a start address that gives no page is said
// with its reason, and a page's scripts, encoded mail addresses and
// character references give the lists a reader of the page expects.

#include "testing/httpserver/LocalTcpServer.h"
#include "testing/httpserver/StubResolver.h"
#include "testing/httpserver/TestHttpServer.h"
#include "testing/zbscan/HeadlessScan.h"
#include "tests/tools/audit/engine/ScanFixtures.h"

#include "tools/audit/engine/SchemeChecks.h"
#include "tools/audit/engine/SiteTree.h"

#include <QtCore/QHash>

#include <gtest/gtest.h>

using zb::audit::test::optionsFor;
using zb::testing::HeadlessScan;
using zb::testing::ScriptedReply;
using zb::testing::TestHttpServer;

namespace {

QStringList errors(const HeadlessScan &scan)
{
    QStringList out;
    for (const QString &m : scan.messages())
        if (m.startsWith(QLatin1String("1:")))
            out << m.mid(2);
    return out;
}

} // namespace

TEST(ScanResults, AScanThatReadsNoPageSaysWhyInTheMessageLog)
{
    TestHttpServer server;
    server.setReply("/missing/", ScriptedReply::text("no", 404));
    ScriptedReply stall = ScriptedReply::text("late");
    stall.stallMs = 3000;
    server.setReply("/stall/", stall);
    ScriptedReply image = ScriptedReply::text("GIF89a");
    image.contentType = "image/gif";
    server.setReply("/picture.gif", image);
    server.setReply("/page/", ScriptedReply::text("<html><title>Here</title></html>"));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(zb::testing::closedLocalPort());
    const struct
    {
        QString url;
        QString reason;  // empty: a page was read, nothing is said
    } cases[] = {
        {refused, QStringLiteral("Local error: can't connect: Connection refused (Error #10061)")},
        {server.url(QStringLiteral("/missing/")), QStringLiteral("404 ")},
        {server.url(QStringLiteral("/stall/")), QStringLiteral("Local error: Time-out")},
        {server.url(QStringLiteral("/picture.gif")), QStringLiteral(", image/gif")},
        {server.url(QStringLiteral("/page/")), QString()},
    };
    for (const auto &c : cases) {
        const bool stalls = c.reason.contains(QLatin1String("Time-out"));
        HeadlessScan scan(optionsFor(c.url, QStringLiteral("nopage"), 1, stalls ? 1 : 30));
        ASSERT_TRUE(scan.ok());
        scan.start(skEntireSite);
        ASSERT_TRUE(scan.waitFinished(60000));
        const QStringList said = errors(scan);
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        ASSERT_EQ(said.size(), 1) << c.url.toStdString();
        EXPECT_TRUE(said.first().startsWith(QStringLiteral("No page was read. Start address ") + c.url + QStringLiteral(": ")))
            << said.first().toStdString();
        EXPECT_TRUE(said.first().contains(c.reason)) << said.first().toStdString();
    }
}

TEST(ScanResults, ScriptsEncodedMailAndCharacterReferencesGiveTheRightLists)
{
    TestHttpServer server;
    server.setReply("/", ScriptedReply::text(
        "<html><head><title>The Python Tutorial &#8212; Python 3.11 documentation</title>"
        "<script>\n"
        "  var body = $(item.body).children();\n"
        "  body.find(\"a[href^='#']\").each(function() { $(this).attr('href', PAGE + url); });\n"
        "  resultDiv.find(\".glossary-body\").html(body);\n"
        "  var next = '/scripted.html'; // 'commented.html'\n"
        "  if (name.endsWith('.html')) go();\n"
        "</script></head><body><div class=\"body\"><script>\n"
        "  $('#out').append('<p class=\"hint\">' + hint + '</p></div>');\n"
        "  $('#out').append('<a href=\"/' + PAGE + '/).html(body);\">' + title + '</a>');\n"
        "</script>"
        "<a href=\"mailto:amk%40amk.ca\">mail</a><a href=\"mailto:bad@@example.com\">bad</a>"
        "<a href=\"tips.html\">tips</a></div></body></html>"));
    server.setReply("/scripted.html", ScriptedReply::text("<html><title>Scripted</title></html>"));
    // A small page from a slow server is not a slow page: the rule is the
    // page's download size with its elements, whatever the wait.
    ScriptedReply slowServer = ScriptedReply::text("<html><title>Q&amp;A &lt;tips&gt;</title></html>");
    slowServer.stallMs = 1200;
    server.setReply("/tips.html", slowServer);
    const QString base = server.baseUrl();
    zb::testing::HeadlessScanOptions options = optionsFor(base + QStringLiteral("/"), QStringLiteral("fixture"));
    options.host.Timeout = 10;
    HeadlessScan scan(options);
    ASSERT_TRUE(scan.ok());
    scan.start(skEntireSite);
    ASSERT_TRUE(scan.waitFinished(60000));

    // The only broken link is the mail address that is broken.
    EXPECT_EQ(scan.problemLines(), QStringList{QStringLiteral("error ") + base + QStringLiteral("/ -> mailto:bad@@example.com")});
    TSite &site = scan.site();
    TEntity *home = site.Entities->FindByUrl(base + QStringLiteral("/"));
    TEntity *tips = site.Entities->FindByUrl(base + QStringLiteral("/tips.html"));
    TEntity *mail = site.Entities->FindByUrl(QStringLiteral("mailto:amk%40amk.ca"));
    ASSERT_TRUE(home && tips && mail);
    EXPECT_EQ(home->Title(), QStringLiteral("The Python Tutorial \u2014 Python 3.11 documentation"));
    EXPECT_EQ(tips->Title(), QStringLiteral("Q&A <tips>"));
    EXPECT_FALSE(mail->SchemeBehavior().IsError());
    EXPECT_FALSE(tips->Test(326));
    // The script's one address was followed, and nothing else of it.
    EXPECT_TRUE(site.Entities->FindByUrl(base + QStringLiteral("/scripted.html")));
    EXPECT_EQ(site.Entities->GetCount(), 5);
    EXPECT_EQ(site.PageCount.load(), 3);
}

// A page that writes an address many times has a link for each time it is
// written, each judged alike (followed, excluded, another host, past the
// length limit), and a script address adds what its script holds each time
// (when links without this site's host are checked: a script address has
// none).
TEST(ScanResults, EveryLinkOfAnAddressWrittenManyTimesIsKept)
{
    TestHttpServer server;
    const QByteArray longAddress = "/" + QByteArray(300, 'x') + ".html";
    QByteArray home = "<html><body>";
    for (int i = 0; i < 3; ++i)
        home += "<a href=\"a.html\">a</a><a href=\"a.html#s\">s</a><a href=\"#top\">top</a>"
                "<a href=\"http://other.example/x.html\">x</a><a href=\"javascript:go('/b.html')\">b</a>"
                "<a href=\"" + longAddress + "\">long</a>";
    home += "<a class=\"c\" href=\"a.html\">a</a></body></html>";
    server.setReply("/", ScriptedReply::text(home));
    server.setReply("/a.html", ScriptedReply::text("<html><body><p id=\"s\">s</p></body></html>"));
    server.setReply("/b.html", ScriptedReply::text("<html><title>b</title></html>"));
    const QString base = server.baseUrl();
    const QString a = base + QStringLiteral("/a.html");
    const QString other = QStringLiteral("http://other.example/x.html");
    struct Case
    {
        bool external;
        // Links of the start page to each address (a link to an anchor is
        // also a link to its page).
        QHash<QString, int> linksTo;
    };
    const Case cases[] = {
        {false, {{a, 7}, {a + QStringLiteral("#s"), 3}}},
        // Two of the default script patterns (".htm", ".html") hold "/b.html":
        // it is one link a script all the same.
        {true, {{a, 7}, {a + QStringLiteral("#s"), 3}, {other, 3}, {base + QStringLiteral("/b.html"), 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.external ? "external links checked" : "this site only");
        zb::testing::HeadlessScanOptions options = optionsFor(base + QStringLiteral("/"), QStringLiteral("written"));
        options.general.ScanCheckExt = c.external ? 1 : 0;
        options.general.ScanAnch = 1;
        options.limits.MaxUrlLength = 200;
        HeadlessScan scan(options);
        ASSERT_TRUE(scan.ok());
        // No name leaves the machine: other.example does not exist.
        zb::testing::StubResolver stub;
        stub.known = QStringList{QStringLiteral("localhost")};
        scan.site().HostCache->Lookups().SetResolver(stub.function());
        scan.start(skEntireSite);
        ASSERT_TRUE(scan.waitFinished(60000));

        TSite &site = scan.site();
        TEntity *start = site.Entities->FindByUrl(base + QStringLiteral("/"));
        ASSERT_TRUE(start);
        QHash<QString, int> linksTo;
        int attributed = 0;
        {
            TReadLock lock(start->Lock());
            for (TLink *l : start->Children()) {
                ++linksTo[l->Target()->GetUrl()];
                TLink::AttributeLinesCache cache;
                attributed += l->AttributeLinesText(u"\r\n", cache).contains(QLatin1String("class=c")) ? 1 : 0;
            }
        }
        EXPECT_EQ(linksTo, c.linksTo) << QStringList(linksTo.keys()).join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(attributed, 1);
        EXPECT_FALSE(site.Entities->FindByUrl(base + QStringLiteral("/#top")));
        int lengthNotes = 0;
        for (const QString &m : scan.messages())
            lengthNotes += m.contains(QLatin1String("longer than 200 characters")) ? 1 : 0;
        EXPECT_EQ(lengthNotes, 1);
    }
}
