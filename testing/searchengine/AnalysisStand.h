/*
 * Sets up the two local servers that analysis tests talk to, and points jobs at them. LocalSite
 * scripts a small site in its constructor and counts the requests it received. Stand writes a
 * scenario as text, parses it, starts the search server and then saves a directory configuration
 * with that server's origin in a temporary folder. Its field() reads an engine's entry from the
 * built database and replaces the fixed local address with the running origin, and aim() copies
 * such entries into a job. Check error after constructing a Stand, and keep the object alive while
 * jobs use it.
 */
#pragma once
// Local servers of the analysis tests and benchmark: a site under the test HTTP server
// (with Last-Modified, a style sheet, HTML, image and PDF links) and the
// search-engine stand-in in-process with a scenario of its own (engines of
// the authored database, places, link figures, directory listings). A
// program that includes it defines ZB_SOURCE_DIR and ZB_BIN_DIR (the engine
// database is read from the build's output folder).

#include "tools/analysis/engine/OdpData.h"
#include "tools/searchengine/MaxHTTPThread.h"
#include "tools/searchengine/SeData.h"

#include "platform/com/ComObject.h"
#include "testing/httpserver/TestHttpServer.h"
#include "testing/searchengine/Scenario.h"
#include "testing/searchengine/SearchServer.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace zb::analysis::testsupport {

inline QString stopWordsFile()
{
    // Joined by the compiler from adjacent literals, so ZB_SOURCE_DIR must be defined as a quoted
    // string.
    return QStringLiteral(ZB_SOURCE_DIR "/data/searchengines/StopWords.lst");
}

inline QString placeUrl(int n, const QString &base = QStringLiteral("http://competitor.example"))
{
    // placeUrl(3) gives "/p3.html" behind the base, which therefore must not end in a slash.
    return base + QStringLiteral("/p%1.html").arg(n);
}

// A page for the keyword "garden tools" with optional keyword in title/body.
inline QByteArray gardenPage(const QByteArray &title, const QByteArray &body, const QByteArray &links = {})
{
    // The title is used three times, in the title, the description and the heading, while body
    // appears once in the paragraph. A page with the title "Other" and the body "garden tools"
    // thus has the keyword in its paragraph alone. The texts are inserted as they are, so markup
    // in them becomes part of the page.
    return "<html><head><title>" + title + "</title><meta name=\"description\" content=\"" + title
         + " shop\"></head><body><h1>" + title + "</h1><p>" + body + "</p>" + links + "</body></html>";
}

class LocalSite
{
public:
    explicit LocalSite(int extraLinks = 0)
    {
        // The server member is already bound when this body runs, so its port can go into the
        // absolute links of the index page.
        const QByteArray base = m_server.baseUrl().toUtf8();
        QByteArray links = "<a href=\"" + base + "/a.html\">a</a> <a href=\"" + base + "/b.html\">b</a> <a href=\""
                         + base + "/logo.png\">logo</a> <a href=\"" + base + "/guide.pdf\">guide</a>";
        // An extraLinks of 2 adds /x0.html and /x1.html to the four fixed links. They have no
        // reply of their own and are answered by the fallback with status 200.
        for (int i = 0; i < extraLinks; ++i)
            links += " <a href=\"" + base + "/x" + QByteArray::number(i) + ".html\">x</a>";
        const QByteArray index = "<html><head><title>Garden tools</title><link rel=\"stylesheet\" href=\"/site.css\">"
                                 "<meta name=\"description\" content=\"Garden tools for all\"></head><body>"
                                 "<h1>Garden tools</h1><p>We sell garden tools.</p>"
                               + links + "</body></html>";
        // Of the site's replies this one alone carries Last-Modified.
        m_server.setReply("/index.html", zb::testing::ScriptedReply::text(index).header(
                                             "Last-Modified", "Tue, 03 Mar 2026 10:00:00 GMT"));
        // /a.html has the keyword in title and body, /b.html in the body only, so the two can be
        // told apart by where it occurs.
        m_server.setReply("/a.html", zb::testing::ScriptedReply::text(gardenPage("Garden tools A", "garden tools")));
        m_server.setReply("/b.html", zb::testing::ScriptedReply::text(gardenPage("Other", "garden tools")));
        zb::testing::ScriptedReply css = zb::testing::ScriptedReply::text("h1 { color: #000000 }");
        // text() leaves the default type text/html, so replies of another kind must set theirs
        // before they are registered.
        css.contentType = "text/css";
        m_server.setReply("/site.css", css);
        zb::testing::ScriptedReply png = zb::testing::ScriptedReply::text("\x89PNG");
        png.contentType = "image/png";
        m_server.setReply("/logo.png", png);
        zb::testing::ScriptedReply pdf = zb::testing::ScriptedReply::text("%PDF-1.4");
        pdf.contentType = "application/pdf";
        m_server.setReply("/guide.pdf", pdf);
        // Answers "/x0.html" with a page and "/gone.html" or "/other.gif" with 404, so a test gets
        // a dead link by putting "gone" in its path. It runs on the server's threads and captures
        // nothing.
        m_server.setFallback([](const zb::testing::RecordedRequest &r) {
            if (r.path.endsWith(".html") && !r.path.contains("gone"))
                return zb::testing::ScriptedReply::text(gardenPage("Page " + r.path, "garden tools and more"));
            return zb::testing::ScriptedReply::text("<html>gone</html>", 404);
        });
    }
    // The path is appended directly to the base and must start with a slash.
    QString url(const char *path) const { return m_server.url(QString::fromLatin1(path)); }
    QString base() const { return m_server.baseUrl(); }
    // Requests of a method to a path (nullptr: any path).
    int count(const char *method, const char *path) const
    {
        int n = 0;
        // Works on a copy of the list, so requests may arrive meanwhile. Each comparison adds 0 or
        // 1; the recorded path has no query, so "/a.html?x=1" counts as "/a.html".
        for (const auto &r : m_server.requests())
            n += r.method == method && (!path || r.path == path);
        return n;
    }
    zb::testing::TestHttpServer &server() { return m_server; }

private:
    zb::testing::TestHttpServer m_server;
};

// The stand-in with three engines of the authored database and the places of
// "garden tools" and "garden shop" (on Finder, "garden tools" at placeBase +
// "/pN.html"); odpdata.cfg aimed at it.
class Stand
{
public:
    explicit Stand(const QString &placeBase = QStringLiteral("http://competitor.example"), int placesPerEngine = 12)
    {
        // The default of 12 places per engine and query is more than a per_page of 10 but less
        // than one of 20, so the engines differ in whether the places fit on one page.
        QByteArray text = "[engine]\nkey = finder\nname = Finder\nstyle = list\nper_page = 10\nresults = 1000\n"
                          "[engine]\nkey = seekwell\nname = Seekwell\nstyle = table\nper_page = 20\nresults = 1000\n"
                          "[engine]\nkey = plainsearch\nname = Plainsearch\nstyle = bare\nper_page = 10\nresults = 300\n"
                          "[linkpop]\nengine = *\nhost = www.garden.example\ncount = 1234\n"
                          "[fail]\nengine = *\nquery = zb captcha\nkind = search\nmode = captcha\n";
        for (const char *engine : {"finder", "seekwell", "plainsearch"}) {
            for (const char *query : {"garden tools", "garden shop"}) {
                // Compares the text; comparing the two pointers would not be reliable.
                const bool first = QByteArray(query) == "garden tools";
                for (int i = 1; i <= placesPerEngine; ++i) {
                    // Place 3 of "garden tools" is "/p3.html" on finder but "/seekwell-1-p3.html"
                    // on seekwell; for "garden shop" the middle number is 2. Apart from finder's
                    // "garden tools", engine and query are part of the address, so no two lists
                    // share one.
                    const QString url = first && QString::fromLatin1(engine) == QLatin1String("finder")
                                          ? placeUrl(i, placeBase)
                                          : placeBase + QStringLiteral("/%1-%2-p%3.html")
                                                            .arg(QLatin1String(engine))
                                                            .arg(first ? 1 : 2)
                                                            .arg(i);
                    text += "[place]\nengine = " + QByteArray(engine) + "\nquery = " + query + "\nposition = "
                          + QByteArray::number(i) + "\nurl = " + url.toUtf8() + "\ntitle = Place "
                          + QByteArray::number(i) + "\n";
                }
            }
        }
        // 120 entries for one host, spread by remainder over "Cat 0", "Cat 1" and "Cat 2" with 40
        // in each; entry 3 falls into "Cat 0".
        for (int i = 1; i <= 120; ++i)
            text += "[listing]\nhost = big.example\ntitle = Big site " + QByteArray::number(i)
                  + "\ndescription = Entry " + QByteArray::number(i) + "\ncategory = Cat "
                  + QByteArray::number(i % 3) + "\n";
        text += "[listing]\nhost = www.intranet\ntitle = Intranet\ndescription = Inside\ncategory = Local\n";
        zb::testing::searchengine::Scenario scenario;
        error = zb::testing::searchengine::Scenario::parse(text, scenario);
        m_server = std::make_unique<zb::testing::searchengine::SearchServer>(scenario,
                                                                             zb::testing::searchengine::ServerOptions{});
        QString startError;
        // The server is started even after a parse error, but the first error is the one kept.
        if (!m_server->start(&startError) && error.isEmpty())
            error = startError;
        zb::analysis::TOdpDataStorage odp;
        QFile authored(QStringLiteral(ZB_SOURCE_DIR "/data/analysis/odpdata.txt"));
        authored.open(QIODevice::ReadOnly);
        odp.LoadFromText(authored.readAll());
        // Set after LoadFromText() and after the start, so that the saved file holds the origin of
        // the running server.
        odp.SearchStrartStr = m_server->origin() + QStringLiteral("/dir/search?q=");
        odp.SetRoot(odpFolder());
        odp.SaveToDocFile(QStringLiteral("odpdata.cfg"));
    }
    // Empty when the stand-in runs.
    QString error;
    // Ends in a slash so that file names can be appended. The folder is removed together with this
    // object.
    QString odpFolder() const { return m_dir.path() + QLatin1Char('/'); }
    zb::testing::searchengine::SearchServer &server() { return *m_server; }
    // Takes the key of the scenario, such as "finder", while field() and aim() take the name
    // stored in SENAME.
    int requests(const QString &engineKey) const { return int(m_server->counters().value(engineKey).requests); }

    QString field(const QString &engine, const char *name) const
    {
        // The database is opened anew for each call, so no state is kept between calls.
        TdmSeData db;
        db.OpenDatabase(QStringLiteral(ZB_BIN_DIR "/"), true);
        // An unknown engine gives an empty string, and aim() would then leave the job with an
        // empty query and mask.
        if (!db.cdsSearchEngine.Locate(QStringLiteral("SENAME"), engine))
            return {};
        return db.cdsSearchEngine.FieldByName(QString::fromLatin1(name))
            ->AsString()
            .replace(QStringLiteral("http://127.0.0.1:8432"), m_server->origin());
    }
    // The engine's result-page walk (SearchURL, SearchMask) or its link
    // query (LinkPopExpr, LinkPopMask), aimed at the stand-in.
    void aim(TMaxThread &job, const QString &engine, bool links = false) const
    {
        // Fills in the job without starting it; the caller does that and may change the settings
        // first.
        job.EngineName = engine;
        job.QueryTemplate = field(engine, links ? "LinkPopExpr" : "SearchURL");
        job.EntryMask = field(engine, links ? "LinkPopMask" : "SearchMask");
        job.Attempts = 1;
        job.Timeout = 10;
    }
    void aimWalk(TMaxThread &job, const QString &engine) const { aim(job, engine); }
    void aimLinks(TMaxThread &job, const QString &engine) const { aim(job, engine, true); }

private:
    QTemporaryDir m_dir;
    // Declared after m_dir, so the server is destroyed before the folder is removed.
    std::unique_ptr<zb::testing::searchengine::SearchServer> m_server;
};

} // namespace zb::analysis::testsupport
