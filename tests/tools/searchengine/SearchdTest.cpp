// The library against zbsearchd, the local search-engine stand-in, run as a
// program on a free port, with the engine database the build authors.
#include "tools/searchengine/MaxHTTPThread.h"
#include "tools/searchengine/RetPage.h"
#include "tools/searchengine/SeData.h"

#include "platform/com/ComObject.h"
#include "shared/zbcommon/MaxSUtils.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

namespace {

// zbsearchd with its built-in scenario on a free port; stopped with the object.
class Searchd
{
public:
    // Port 0 leaves the choice of port to the system, so the address is known only once the
    // program prints it. The constructor therefore blocks until that line arrives and keeps what
    // it reads as the origin.
    Searchd()
    {
        m_process.setProgram(zb::testing::builtFile(QStringLiteral("zbsearchd")));
        m_process.setArguments({QStringLiteral("--port"), QStringLiteral("0")});
        // With both channels merged, the address line is found whether the program writes it to
        // standard output or to standard error.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        QElapsedTimer waited;
        waited.start();
        QByteArray output;
        // Three things end the wait: an address was read, ten seconds have passed, or the process
        // is no longer running. The last one keeps a program that fails to start from costing the
        // full ten seconds.
        while (m_origin.isEmpty() && waited.elapsed() < 10000 && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(200);
            // Output is collected over all reads, because one read may end in the middle of the
            // address line.
            output += m_process.readAll();
            const qsizetype at = output.indexOf("listening: ");
            // The line end is searched for only after the marker, and without it nothing is taken.
            // Otherwise a half-received line could give a port with digits missing.
            const qsizetype end = at >= 0 ? output.indexOf('\n', at) : -1;
            // 11 is the length of "listening: ", so the text taken runs from just after the marker
            // up to the line end; trimmed() drops a carriage return.
            if (end > at)
                m_origin = QString::fromUtf8(output.mid(at + 11, end - at - 11)).trimmed();
        }
    }
    // Asks the process to end and kills it if it has not ended within five seconds, so that no
    // server outlives its test. The kill matters on Windows, where a console program may not react
    // to terminate().
    ~Searchd()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // "http://127.0.0.1:N"; empty when it did not start.
    QString origin() const { return m_origin; }

private:
    QProcess m_process;
    QString m_origin;
};

// The trailing slash is part of the contract: callers append file names such as kSeDataFile
// directly.
QString databaseFolder()
{
    return zb::testing::binDir() + QLatin1Char('/');
}

// All four strings stay empty when the engine is not found, so a caller can test searchUrl before
// it starts a walk.
struct Engine
{
    QString name, searchUrl, searchMask, totalExpression;
};

// The engine's query data from the authored database, aimed at origin.
Engine engineOf(const QString &name, const QString &origin)
{
    TdmSeData db;
    db.OpenDatabase(databaseFolder(), true);
    Engine engine;
    if (!db.cdsSearchEngine.Locate(QStringLiteral("SENAME"), name))
        return engine;
    // Reads from the row that Locate made current, so it may be used only after a successful
    // Locate.
    const auto field = [&](const char *f) { return db.cdsSearchEngine.FieldByName(QString::fromLatin1(f))->AsString(); };
    engine.name = name;
    engine.searchUrl = field("SearchURL").replace(QStringLiteral("http://127.0.0.1:8432"), origin);
    engine.searchMask = field("SearchMask");
    engine.totalExpression = field("LinkPopMask");
    return engine;
}

// The ranking job's reading of result pages, reduced to what the base gives.
class RankWalk : public TMaxThread
{
public:
    TRancAnaliser Analiser;
    QStringList Found;
    int Pages = 0;
    // Keeps the first nonzero result of FindSiteEntries; 0 means that the site has not been found.
    int FirstFound = 0;
    int PageLimit = 0;  // > 0: the walk stops after that many pages

protected:
    void Progress(THttpCli *) override {}
    // Counts the page, cuts it into entries, looks for the site among them and then decides
    // whether the walk goes on.
    void HandlePage(TRetPage *, const QString &text, bool &stop, int index) override
    {
        ++Pages;
        // A working copy, so that ParseTotal below still gets the whole page, whatever ParsRe does
        // to its argument.
        QString region = text;
        Analiser.EntryExpression = ParsRe(EntryMask, region);
        Analiser.PageText = region;
        if (index == 0)
            ParseTotal(text);
        int page = index, onPage = 0;
        // Total still holds only the entries of earlier pages here, because onPage is added after
        // the call. Adding it sooner would hand the analyser a count that already includes this
        // page.
        const int first = Analiser.FindSiteEntries(page, Total, stop, &Found, onPage);
        if (first && !FirstFound)
            FirstFound = first;
        Total += onPage;
        EntriesOnLastPage = onPage;
        // A limit of 0 is switched off. stop is only ever set to true here, so a stop requested by
        // FindSiteEntries is kept. Pages already includes the current page: with PageLimit 3 the
        // third page is the last.
        if ((ResultCap > 0 && Total >= ResultCap) || (PageLimit > 0 && Pages >= PageLimit))
            stop = true;
    }
};

// Returns a job that is ready but not started; the caller may still set the site or a page limit
// before JobRun. The job keeps a pointer to rows, so the list has to outlive it, which is why the
// tests declare rows first.
zb::com::ComPtr<RankWalk> walk(const Engine &engine, const QString &query, TJobStatusList &rows, int timeout = 10)
{
    auto job = zb::com::makeObject<RankWalk>();
    job->EngineName = engine.name;
    job->QueryTemplate = engine.searchUrl;
    job->EntryMask = engine.searchMask;
    job->TotalExpression = engine.totalExpression;
    job->ResultCap = 1000000;
    job->QueryText = query;
    job->Attempts = 2;
    job->Timeout = timeout;
    job->StatusList = &rows;
    job->StatusRow = rows.Add();
    return job;
}

TEST(Searchd, TheAuthoredDatabaseGivesItsEngines)
{
    // Checked before opening, so that a missing file is reported as such and not as a failed open.
    ASSERT_TRUE(QFileInfo::exists(databaseFolder() + kSeDataFile)) << "the engine database is built into bin/";
    TdmSeData db;
    ASSERT_TRUE(db.OpenDatabase(databaseFolder(), true));
    QStringList names;
    for (db.cdsSearchEngine.First(); !db.cdsSearchEngine.Eof(); db.cdsSearchEngine.Next())
        names << db.cdsSearchEngine.FieldByName(QStringLiteral("SENAME"))->AsString();
    for (const char *name : {"Finder", "Googlex", "Seekwell", "Plainsearch", "Hotlist Directory", "Openlinks Directory",
                             "Quickdir"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
    // Limits of an engine that has them, and no hidden factor on show.
    ASSERT_TRUE(db.cdsSearchEngine.Locate(QStringLiteral("SENAME"), QStringLiteral("Finder")));
    int limits = 0;
    for (db.cdsParams.First(); !db.cdsParams.Eof(); db.cdsParams.Next()) {
        EXPECT_FALSE(db.cdsParams.FieldByName(QStringLiteral("ParId"))->AsString().startsWith(QStringLiteral("__")));
        // Adds up the description rows at each parameter, so one parameter with descriptions is
        // enough for the check below.
        limits += db.cdsParDescr.RecordCount();
    }
    EXPECT_GT(limits, 0);
    EXPECT_FALSE(ReadEngineList(databaseFolder() + kIntSeFile).isEmpty());
}

TEST(Searchd, AWalkOfAHundredPagesReadsEveryEntry)
{
    Searchd server;
    ASSERT_FALSE(server.origin().isEmpty());
    const Engine finder = engineOf(QStringLiteral("Finder"), server.origin());
    ASSERT_FALSE(finder.searchUrl.isEmpty());
    TJobStatusList rows;
    auto job = walk(finder, QStringLiteral("seo tools"), rows);
    job->Analiser.SetSite(QStringLiteral("shop.example.org"));
    job->JobRun(nullptr, {});
    // The walk ends because the pages run out: 1000 entries are far below the cap of 113773, and
    // PageLimit is 0.
    EXPECT_EQ(job->Pages, 100);
    EXPECT_EQ(job->Total, 1000);
    EXPECT_EQ(job->ResultCap, 113773);  // the total the engine shows
    ASSERT_EQ(job->Found.size(), 1);
    // The entry begins with the position and the page. At ten entries a page, position 640 is the
    // last one on page 64.
    EXPECT_TRUE(job->Found[0].startsWith(QStringLiteral("640,64,http://shop.example.org"))) << job->Found[0].toStdString();
    EXPECT_EQ(rows.Text(job->StatusRow), QString());
    EXPECT_FALSE(job->Cancelled());

    // An engine that shows addresses without their scheme, until the first entry.
    const Engine googlex = engineOf(QStringLiteral("Googlex"), server.origin());
    auto first = walk(googlex, QStringLiteral("seo tools"), rows);
    first->Analiser.SetSite(QStringLiteral("www.example.com"));
    first->Analiser.FirstFind = true;
    first->JobRun(nullptr, {});
    // The first match is at position 12, on the second page, and no third page is read after it.
    EXPECT_EQ(first->FirstFound, 12);
    EXPECT_EQ(first->Pages, 2);
}

TEST(Searchd, FailureModesReachTheirStatusWithoutHanging)
{
    Searchd server;
    ASSERT_FALSE(server.origin().isEmpty());
    // row is the text expected in the job's status row, empty when the walk ends normally. A
    // failed request still reaches HandlePage once, which is why those cases expect one page and
    // not zero.
    const struct
    {
        const char *query;
        const char *row;
        bool cancelled;
        int pages;  // pages handed to the walk
    } cases[] = {
        {"zb fail 404", "404", true, 1},
        {"zb fail 503", "503", true, 1},
        {"zb stall", "408", true, 1},
        {"zb drop", "400", true, 1},
        {"zb truncated", "", false, 3},     // each page taken after the attempts
        {"zb redirect", "", false, 3},      // one relative 302, then the pages
        {"zb redirect loop", "400", true, 1},
        {"zb captcha", "", false, 1},       // matches nothing: no entries, no next page
        {"zb nothing", "", false, 1},
    };
    for (const char *engineName : {"Finder", "Seekwell"}) {
        const Engine engine = engineOf(QString::fromLatin1(engineName), server.origin());
        for (const auto &c : cases) {
            TJobStatusList rows;
            // A timeout of 1 in place of the default 10 keeps the stalled cases short, since each
            // job may make two attempts.
            auto job = walk(engine, QString::fromLatin1(c.query), rows, 1);
            // This limit is where the page count of 3 in the truncated and redirect cases comes
            // from.
            job->PageLimit = 3;
            job->JobRun(nullptr, {});
            EXPECT_EQ(rows.Text(job->StatusRow), QString::fromLatin1(c.row)) << engineName << " " << c.query;
            EXPECT_EQ(job->Cancelled(), c.cancelled) << engineName << " " << c.query;
            // The page counts in the table hold for Finder; for the other engine only the status
            // text and the cancelled flag are compared.
            if (QByteArray(engineName) == "Finder") {
                EXPECT_EQ(job->Pages, c.pages) << engineName << " " << c.query;
            }
        }
    }
}

} // namespace
