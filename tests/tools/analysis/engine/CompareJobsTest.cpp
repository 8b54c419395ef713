// The comparison task on the host's job manager against the local site and
// the search-engine stand-in: slots and rows, the rule check against the
// authored engine database, and the report filed in the archive.
#include "tools/analysis/engine/CompareJobs.h"

#include "testing/gtest/TestSupport.h"
#include "testing/searchengine/AnalysisStand.h"

#include "host/core/Queue.h"
#include "shared/Wendrix/MaxSUtils.h"
#include "testing/zbscan/LocalHost.h"
#include "tools/analysis/ui/ArchiveFiler.h"
#include "tools/searchengine/SeData.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace zb::analysis::testsupport;

namespace {

// A file that cannot be opened gives an empty array, on which a check for expected text fails.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The job manager of the host with a message log, and the folders of a run.
class CompareRun
{
public:
    CompareRun()
    {
        m_jobs.QueueCreate(6);
        // The host works on the job manager of this object and sends its messages to the callback,
        // which takes the lock because a job may report from its own thread.
        m_host = zb::com::makeObject<zb::testing::LocalHost>(
            &m_jobs, [] { return QStringList(); },
            [this](const QString &Message, int) {
                std::lock_guard guard(m_lock);
                m_talk << Message;
            });
        // Writes the reports configuration into the temporary folder, where prepare() points each
        // task.
        EXPECT_TRUE(WriteCompareReportsConfig(m_dir.path()));
    }
    // The destructor body runs before any member is destroyed, so the queue is freed while the
    // log, the lock and the host that jobs use still exist.
    ~CompareRun() { m_jobs.QueueFree(); }

    // Fills the fields both task types share. Tests that need another template, configuration or
    // database folder must set it after this call, or it is overwritten here.
    template<typename Task>
    void prepare(Task &task, Stand &stand, const QString &page, const QString &keywords)
    {
        task.Page = page;
        task.Keywords = keywords;
        task.EngineName = QStringLiteral("Finder");
        task.SearchURL = stand.field(task.EngineName, "SearchURL");
        task.SearchMask = stand.field(task.EngineName, "SearchMask");
        task.TotalExpression = stand.field(task.EngineName, "LinkPopMask");
        task.LinkQueryTemplate = stand.field(task.EngineName, "LinkPopExpr");
        task.EngineMainURL = stand.field(task.EngineName, "MainURL").mid(7);
        task.TemplateFile = QStringLiteral(ZB_SOURCE_DIR "/data/analysis/") + kCompareTemplate;
        task.ReportsConfig = m_dir.filePath(kReportsConfig);
        task.ReportFolder = reportFolder();
        task.ErrorPage = QStringLiteral("ErrorCodes.htm");
        task.OdpFolder = stand.odpFolder();
        task.StopWordsFile = stopWordsFile();
        task.DatabaseFolder = zb::testing::binDir() + QLatin1Char('/');
        task.ResultAddress = QStringLiteral("www.garden.example");
        task.Filer = std::make_shared<TArchiveFiler>();
        task.ProfileName = QStringLiteral("default");
        task.ProfileDescription = QStringLiteral("<default>");
        task.Attempts = 1;
        task.Timeout = 10;
        // The task holds a plain pointer to this object's log, so a reference a test keeps must
        // not outlive the CompareRun.
        task.LogList = &log;
        task.Host = zb::com::ComPtr<IHost2>(static_cast<IHost2 *>(m_host.get()));
        task.JobManager = zb::com::ComPtr<IJobManager>(static_cast<IJobManager *>(m_host.get()));
        // go() and kill() find the task by this same number; change all three together.
        task.GroupID = 77;
        // Called when a report is ready, possibly on a job's thread. Tests read the list without
        // the lock, which is why they do so only after go() has returned.
        task.OnReportReady = [this](const QString &file) {
            std::lock_guard guard(m_lock);
            reports << file;
        };
    }
    // Submits the task and waits until its group has no job left (the
    // caller may keep a reference to read the task's state).
    template<typename Task>
    void go(zb::com::ComPtr<Task> &task, const std::function<void()> &whileRunning = {})
    {
        // The task is submitted first and the caller's reference dropped afterwards, so task is
        // null once go() returns. A test that wants to look at results takes a second reference
        // beforehand.
        task->NotifyManager();
        task = nullptr;
        // Runs on the test's thread between submission and the wait, which gives a test the chance
        // to stop the job midway.
        if (whileRunning)
            whileRunning();
        // Starting at 1 makes the loop ask the manager at least once. With 6000 rounds of 20 ms
        // the wait gives up after about two minutes.
        std::int32_t jobs = 1, running = 0;
        for (int i = 0; i < 6000 && jobs > 0; ++i) {
            m_jobs.GetGroupCounts(77, &jobs, &running);
            if (jobs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The log is printed before the assertion because a failed ASSERT leaves this function at
        // once. It leaves only this function: the calling test goes on.
        if (jobs > 0) {
            for (const QString &l : log.Take())
                fprintf(stderr, "LOG %s\n", qPrintable(l));
        }
        ASSERT_EQ(jobs, 0);
    }
    void kill() { m_jobs.KillJobs(77, QString()); }
    QString reportFolder() const { return m_dir.path() + QStringLiteral("/site/"); }
    QStringList talk()
    {
        std::lock_guard guard(m_lock);
        return m_talk;
    }
    // Reads the archive afresh from the report folder on each call, so it sees what was really
    // filed. An archive that cannot be loaded counts as 0, which is what a run without a report
    // expects.
    int archivedReports() const
    {
        TRepArcMenager archive;
        archive.SetRepStream(kAnalysisArchiveStream);
        archive.SetRoot(reportFolder());
        return archive.LoadFromDocFile(kAnalysisArchive) ? archive.ReportItems()->Count() : 0;
    }
    // Needs an index below archivedReports(); neither the load nor the index is checked here.
    QString archivedTitle(int i) const
    {
        TRepArcMenager archive;
        archive.SetRepStream(kAnalysisArchiveStream);
        archive.SetRoot(reportFolder());
        archive.LoadFromDocFile(kAnalysisArchive);
        return archive.ReportItems()->GetItem(i)->ReportTitle;
    }

    TJobLines log;
    QStringList reports;

private:
    // Guards m_talk and the writes to reports.
    std::mutex m_lock;
    QStringList m_talk;
    QTemporaryDir m_dir;
    // Declared before the host, which holds a pointer to it: members go in reverse order, so the
    // host reference is released first.
    zb::host::TJobManager m_jobs;
    zb::com::ComPtr<zb::testing::LocalHost> m_host;
};

TEST(AnalysisCompare, KeywordsAndPlacesAreSplitAndNormalised)
{
    struct Case
    {
        const char *keywords;
        QStringList phrases;
    };
    // Phrases are joined by "_@@@_". The input "a_@@@__@@@_b" holds two separators back to back
    // and so splits into "a", an empty piece and "b", of which two remain.
    const Case cases[] = {
        {"a_@@@_b_@@@_c", {"a", "b", "c"}},
        {"a_@@@_b_@@@_a", {"a", "b"}},  // the rest after the last separator only once
        {"alone", {"alone"}},
        // Empty and blank keywords (an empty last memo line leaves a trailing
        // separator) are left out wherever they stand.
        {"valgrind_@@@_", {"valgrind"}},
        {"_@@@_valgrind", {"valgrind"}},
        {"a_@@@__@@@_b", {"a", "b"}},
        {"a_@@@_   _@@@_b_@@@_ ", {"a", "b"}},
        {"", {}},
        {"_@@@_", {}},
    };
    for (const Case &c : cases) {
        auto task = zb::com::makeObject<TPlaceCompareThrad>();
        task->Keywords = QString::fromLatin1(c.keywords);
        EXPECT_EQ(task->SplitKeywords(), int(c.phrases.size())) << c.keywords;
        EXPECT_EQ(task->KeywordsList, c.phrases) << c.keywords;
    }
    struct PlaceCase
    {
        const char *places;
        QStringList list;
    };
    // Places are sorted as numbers, since as text "10" would come before "5". Duplicates collapse,
    // so "3,3,1" gives two entries, and a sixth place is dropped.
    const PlaceCase places[] = {
        {"10,1,5", {"1", "5", "10"}},
        {"", {}},
        {"3,3,1", {"1", "3"}},
        {"1,2,3,4,5,6", {"1", "2", "3", "4", "5"}},
    };
    for (const PlaceCase &c : places) {
        auto task = zb::com::makeObject<TPlaceCompareThrad>();
        task->Places = QString::fromLatin1(c.places);
        EXPECT_EQ(task->ParsePlaces(), int(c.list.size())) << c.places;
        EXPECT_EQ(task->PlacesList, c.list) << c.places;
    }
}

TEST(AnalysisCompare, ValuesParseToTheirTypes)
{
    struct Case
    {
        const char *text;
        QMetaType::Type type;
        QVariant value;
    };
    // A percent sign is ignored, and either a point or a comma makes the value a double: "3,25" is
    // read as 3.25. Text that is neither a known yes/no word nor a number stays a string.
    const Case cases[] = {
        {"TI2_YES", QMetaType::Bool, true},   {"TAG_MISSING", QMetaType::Bool, false},
        {"12", QMetaType::LongLong, 12},      {"12%", QMetaType::LongLong, 12},
        {"3.50%", QMetaType::Double, 3.5},    {"3,25", QMetaType::Double, 3.25},
        {"TIT_NOTFND", QMetaType::QString, QStringLiteral("TIT_NOTFND")},
    };
    for (const Case &c : cases) {
        const QVariant v = TCompareTread::ParseValue(QString::fromLatin1(c.text));
        // The type needs its own check because QVariant compares numbers across types: a LongLong
        // 12 equals the int 12 in the table.
        EXPECT_EQ(v.typeId(), int(c.type)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(AnalysisCompare, RulesGiveAdviceOncePerParent)
{
    TdmSeData db;
    db.OpenDatabase(zb::testing::binDir() + QLatin1Char('/'), true);
    // CheckRule is given no engine or factor name. It judges the value against the records the
    // database stands on, so each Locate below is part of the input.
    ASSERT_TRUE(db.cdsSearchEngine.Locate(QStringLiteral("SENAME"), QStringLiteral("Finder")));
    auto task = zb::com::makeObject<TPlaceCompareThrad>();
    QString group, advice;
    // Yes/no factor with min 1: absent is below the minimum, present within.
    ASSERT_TRUE(db.cdsParams.Locate(QStringLiteral("ParId"), QStringLiteral("TTL_PRESENTS")));
    // Read right after the Locate on cdsParams, because the description record follows the current
    // factor.
    const QString minText = db.cdsParDescr.FieldByName(QStringLiteral("MessageTextmin"))->AsString();
    task->CheckRule(db, QStringLiteral("TI2_YES"), group, advice);
    // A value within the limits still yields text, the general message, but does not mark the
    // factor as reported.
    EXPECT_EQ(advice, db.cdsParDescr.FieldByName(QStringLiteral("MessageText"))->AsString().trimmed());
    EXPECT_FALSE(task->ReportedFactors.contains(QStringLiteral("TTL_PRESENTS")));
    task->CheckRule(db, QStringLiteral("TI2_NO"), group, advice);
    // Advice is text: "<TITLE>" shows as written, never as a tag.
    EXPECT_TRUE(minText.contains(QStringLiteral("<TITLE>"))) << minText.toStdString();
    EXPECT_EQ(advice, minText.trimmed().toHtmlEscaped());
    EXPECT_TRUE(advice.contains(QStringLiteral("&lt;TITLE&gt;")));
    EXPECT_EQ(group, db.cdsParDescr.FieldByName(QStringLiteral("MessageIDmin"))->AsString());
    EXPECT_TRUE(task->ReportedFactors.contains(QStringLiteral("TTL_PRESENTS")));
    // Reported once: the same factor again gives nothing.
    task->CheckRule(db, QStringLiteral("TI2_NO"), group, advice);
    EXPECT_TRUE(advice.isEmpty());
    // A factor whose parent got advice is silent and counts as reported.
    ASSERT_TRUE(db.cdsParams.Locate(QStringLiteral("ParId"), QStringLiteral("TTL_NUMBER")));
    const QString parent = db.cdsParams.FieldByName(QStringLiteral("Parent"))->AsString();
    // Replaces the whole set, so TTL_PRESENTS from above is gone and only the parent counts as
    // reported.
    task->ReportedFactors = {parent};
    task->CheckRule(db, QStringLiteral("7"), group, advice);
    EXPECT_TRUE(advice.isEmpty());
    // Since the silenced factor is itself added, factors that name it as their parent fall silent
    // too.
    EXPECT_TRUE(task->ReportedFactors.contains(QStringLiteral("TTL_NUMBER")));
    // Without the parent the same value is above the maximum, with the value put in.
    task->ReportedFactors.clear();
    task->CheckRule(db, QStringLiteral("7"), group, advice);
    EXPECT_FALSE(advice.isEmpty());
    EXPECT_FALSE(advice.contains(QStringLiteral("%%")));
    // A text value gives no advice.
    task->ReportedFactors.clear();
    // This word stays a string when parsed, so there is no number to hold against the limits.
    task->CheckRule(db, QStringLiteral("TIT_NOTFND"), group, advice);
    EXPECT_TRUE(advice.isEmpty());
}

TEST(AnalysisCompare, EveryMeasuredFactorHasLimitsOnTheAnalysisEngines)
{
    TdmSeData db;
    db.OpenDatabase(zb::testing::binDir() + QLatin1Char('/'), true);
    for (const QString &engine : {QStringLiteral("Finder"), QStringLiteral("Googlex"), QStringLiteral("Seekwell")}) {
        ASSERT_TRUE(db.cdsSearchEngine.Locate(QStringLiteral("SENAME"), engine));
        for (db.cdsParams.First(); !db.cdsParams.Eof(); db.cdsParams.Next()) {
            const QString id = db.cdsParams.FieldByName(QStringLiteral("ParId"))->AsString();
            const QString type = db.cdsParams.FieldByName(QStringLiteral("ParType"))->AsString();
            // Left out are records not flagged as parameters, the title and subtitle rows, and the
            // last-modified factor, for which no limits are demanded.
            if (!db.cdsParams.FieldByName(QStringLiteral("IsParams"))->AsBoolean() || type == QLatin1String("title")
                || type == QLatin1String("subtitle") || id == QLatin1String("GEN_LASTMDATE"))
                continue;
            // The count covers the descriptions of the current factor and changes with every
            // Next(), so one factor without limits fails under its own name.
            EXPECT_GE(db.cdsParDescr.RecordCount(), 1) << engine.toStdString() << " " << id.toStdString();
        }
    }
}

TEST(AnalysisCompare, PlacesRunComparesTheRankedPagesAndFilesOneReport)
{
    // The order of these locals matters: they are destroyed in reverse, so the run frees its job
    // queue before the stand and the site its jobs talk to disappear.
    LocalSite site;
    Stand stand(site.base());
    CompareRun run;
    auto task = zb::com::makeObject<TPlaceCompareThrad>();
    run.prepare(*task, stand, site.url("/index.html"), QStringLiteral("garden tools"));
    // Given out of order on purpose: the task works through 1 and then 5, while the archive title
    // further down quotes the text as typed.
    task->Places = QStringLiteral("5,1");
    // Keeps the task alive for the checks, since go() clears the other reference.
    auto state = task;
    run.go(task);
    ASSERT_EQ(run.reports.size(), 1) << run.talk().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(state->PlacesList, (QStringList{"1", "5"}));
    // Index 0 is the only phrase; its addresses follow the sorted places, not the typed order.
    EXPECT_EQ(state->PlaceAddresses.at(0), (QStringList{placeUrl(1, site.base()), placeUrl(5, site.base())}));
    // n = 1, p = 2: rows n + 2n(p + 1).
    EXPECT_EQ(state->StatusLines.Count(), 7);
    const QByteArray report = readAll(run.reports[0]);
    EXPECT_TRUE(report.contains("Comparison with the pages ranked high"));
    EXPECT_TRUE(report.contains("/p1.html"));
    EXPECT_TRUE(report.contains("/p5.html"));
    // Neither mark may be left in the finished report.
    EXPECT_FALSE(report.contains("HLT_"));
    EXPECT_FALSE(report.contains("%V0%"));
    EXPECT_EQ(run.archivedReports(), 1);
    EXPECT_EQ(run.archivedTitle(0), QStringLiteral("Compare to pages ranked 5,1."));
    // Nothing fetched twice: every page of the site by GET at most once.
    QMap<QByteArray, int> gets;
    // Only GET is counted, so a request for the same page by another method does not fail the
    // check.
    for (const auto &r : site.server().requests())
        if (r.method == "GET")
            ++gets[r.path];
    for (auto it = gets.cbegin(); it != gets.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().constData();
    // The loop above passes for a page that was never asked for. These lines show that both ranked
    // pages were fetched, and that place 2, which was not requested, was left alone.
    EXPECT_EQ(gets.value("/p1.html"), 1);
    EXPECT_EQ(gets.value("/p5.html"), 1);
    EXPECT_EQ(gets.value("/p2.html"), 0);
    // The log opens and closes the run.
    const std::vector<QString> lines = run.log.Take();
    // Must stop the test here, because front() and back() on an empty vector are undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("The task started on ")));
    EXPECT_TRUE(lines.back().startsWith(QStringLiteral("The task successfully finished on ")));
}

// The configuration the installation gets (written by the build beside the
// programs) serves the comparison report as well as the ranking reports.
TEST(AnalysisCompare, TheInstalledReportsConfigurationMakesTheReport)
{
    const QString installed = zb::testing::binDir() + QLatin1Char('/') + kReportsConfig;
    // Stops early with a clear cause; otherwise a missing configuration would only show up later
    // as a missing report.
    ASSERT_TRUE(QFileInfo::exists(installed));
    LocalSite site;
    Stand stand(site.base());
    CompareRun run;
    auto task = zb::com::makeObject<TPlaceCompareThrad>();
    run.prepare(*task, stand, site.url("/index.html"), QStringLiteral("garden tools"));
    // Has to follow prepare(), which sets the configuration written for the tests.
    task->ReportsConfig = installed;
    task->Places = QStringLiteral("1");
    run.go(task);
    ASSERT_EQ(run.reports.size(), 1) << run.talk().join(QLatin1Char('\n')).toStdString();
    const QByteArray report = readAll(run.reports[0]);
    EXPECT_TRUE(report.contains("Comparison with the pages ranked high"));
    EXPECT_FALSE(report.contains("HLT_"));
}

TEST(AnalysisCompare, WithoutPlacesTheRunIsThePlainAnalysis)
{
    LocalSite site;
    Stand stand(site.base());
    CompareRun run;
    auto task = zb::com::makeObject<TPlaceCompareThrad>();
    // Two phrases, but Places stays unset; an empty places list is what selects the plain
    // analysis, with its own heading and archive title.
    run.prepare(*task, stand, site.url("/index.html"), QStringLiteral("garden tools_@@@_garden"));
    run.go(task);
    ASSERT_EQ(run.reports.size(), 1);
    EXPECT_EQ(run.archivedTitle(0), QStringLiteral("Web page analysis."));
    const QByteArray report = readAll(run.reports[0]);
    EXPECT_TRUE(report.contains("<h1>Web page analysis</h1>"));
    // No places walk ran: the only engine requests are the two link queries.
    EXPECT_EQ(stand.requests(QStringLiteral("finder")), 1);
    EXPECT_TRUE(report.contains("1,234") || !report.contains("TIT_NOTSUP"));
}

// The page's title and headings are shown as text (a "<b>" of the page's
// own as "&lt;b&gt;"), the report's break hints in them as markup.
TEST(AnalysisCompare, APagesTextIsShownAsTextAndTheBreakHintsAsMarkup)
{
    LocalSite site;
    // The entities decode to real characters, so the page's title contains a literal b tag and a
    // literal wbr tag as plain text, which the report must not turn into markup.
    site.server().setReply("/django.html",
                           zb::testing::ScriptedReply::text(
                               "<html><head><title>Models &#8212; Django 3.2.25 &lt;b&gt;x.&lt;wbr&gt;y</title></head>"
                               "<body><h1>Fields, &lt;i&gt;types</h1><p>models and fields</p></body></html>"));
    Stand stand(site.base());
    CompareRun run;
    auto task = zb::com::makeObject<TPlaceCompareThrad>();
    run.prepare(*task, stand, site.url("/django.html"), QStringLiteral("models"));
    task->ShowTitle = true;
    task->ShowHeaders = true;
    run.go(task);
    ASSERT_EQ(run.reports.size(), 1) << run.talk().join(QLatin1Char('\n')).toStdString();
    const QString report = QString::fromUtf8(readAll(run.reports[0]));
    // A break hint follows each dot, so "3.2.25" gets two of them. Behind "x." the report's own
    // hint stands as markup, directly followed by the page's own one in escaped form.
    EXPECT_TRUE(report.contains(QStringLiteral("Models \u2014 Django 3.<wbr>2.<wbr>25 &lt;b&gt;x.<wbr>&lt;wbr&gt;y")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Fields,<wbr> &lt;i&gt;types")));
    // Catches the wrong order of steps: if the hints were put in before escaping, they would be
    // escaped along with the text.
    EXPECT_FALSE(report.contains(QStringLiteral("3.&lt;wbr&gt;")));
}

TEST(AnalysisCompare, CompetitorRunReportsBothPagesOrTheirErrors)
{
    struct Case
    {
        const char *page;
        const char *competitor;
        bool siteError;
    };
    // The flag is also the expected result of both error checks below, so the readable pair proves
    // that the error text is absent and the missing pair that it is there.
    const Case cases[] = {
        {"/index.html", "/a.html", false},
        {"/gone.html", "/also-gone.html", true},
    };
    for (const Case &c : cases) {
        // Built anew for each case, so reports and archive start out empty and a count of one
        // belongs to this case alone.
        LocalSite site;
        Stand stand(site.base());
        CompareRun run;
        auto task = zb::com::makeObject<TLidCompareThread>();
        run.prepare(*task, stand, site.url(c.page), QStringLiteral("garden tools"));
        task->CompetitorAddress = site.url(c.competitor);
        run.go(task);
        // Even when neither page could be read, a report is made and filed; it then carries the
        // errors.
        ASSERT_EQ(run.reports.size(), 1) << c.page;
        const QByteArray report = readAll(run.reports[0]);
        EXPECT_EQ(report.contains("Neither page could be read"), c.siteError) << c.page;
        EXPECT_EQ(report.contains("ErrorCodes.htm#p404"), c.siteError) << c.page;
        // Only the beginning is compared, because the rest is the local site's address, known only
        // at run time.
        EXPECT_TRUE(run.archivedTitle(0).startsWith(QStringLiteral("Compare to your competition URL http://")));
    }
}

TEST(AnalysisCompare, AReportThatCannotBeMadeIsReportedNeverPosted)
{
    LocalSite site;
    Stand stand(site.base());
    CompareRun run;
    auto task = zb::com::makeObject<TLidCompareThread>();
    run.prepare(*task, stand, site.url("/index.html"), QStringLiteral("garden tools"));
    task->CompetitorAddress = site.url("/a.html");
    // Set after prepare(), which would otherwise put the real template back. All other settings
    // stay usable, so the template alone makes the report fail.
    task->TemplateFile = QStringLiteral("/nonexistent/CompareRep.html");
    run.go(task);
    // A failed report must leave no trace in either place, the callback or the archive, and the
    // user learns of it through the host's messages. The match there is on the whole message.
    EXPECT_TRUE(run.reports.isEmpty());
    EXPECT_TRUE(run.talk().contains(QStringLiteral("Could not create the report!")));
    EXPECT_EQ(run.archivedReports(), 0);
}

// Without an engine database nothing can be judged: the log says so and no
// report is filed.
TEST(AnalysisCompare, AMissingEngineDatabaseIsReportedNeverPosted)
{
    LocalSite site;
    Stand stand(site.base());
    CompareRun run;
    // The folder exists but is empty, so it is the database that is missing and not the path to
    // it.
    QTemporaryDir empty;
    auto task = zb::com::makeObject<TPlaceCompareThrad>();
    run.prepare(*task, stand, site.url("/index.html"), QStringLiteral("garden tools"));
    task->DatabaseFolder = empty.path() + QLatin1Char('/');
    run.go(task);
    EXPECT_TRUE(run.reports.isEmpty());
    EXPECT_TRUE(run.talk().contains(QStringLiteral("Could not open search engine database!")))
        << run.talk().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(run.archivedReports(), 0);
}

TEST(AnalysisCompare, AStoppedRunFilesNoReport)
{
    LocalSite site;
    zb::testing::ScriptedReply slow = zb::testing::ScriptedReply::text(gardenPage("Slow", "garden tools"));
    // Holds the reply back for 1.5 seconds, which leaves time to stop the run while it waits for
    // its own page.
    slow.stallMs = 1500;
    site.server().setReply("/slow.html", slow);
    Stand stand(site.base());
    CompareRun run;
    auto task = zb::com::makeObject<TPlaceCompareThrad>();
    run.prepare(*task, stand, site.url("/slow.html"), QStringLiteral("garden tools"));
    task->Places = QStringLiteral("1");
    // Polls for up to two seconds (200 times 10 ms). Without this wait the kill could arrive
    // before the job has started, and stopping a run in progress would go untested.
    run.go(task, [&] {
        // Once the page's request is under way, the user stops the run.
        for (int i = 0; i < 200 && site.count("GET", "/slow.html") == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        run.kill();
    });
    EXPECT_TRUE(run.reports.isEmpty());
    EXPECT_EQ(run.archivedReports(), 0);
    const std::vector<QString> lines = run.log.Take();
    ASSERT_FALSE(lines.empty());
    // A stopped run closes its log with a different line from a finished one, which shows that the
    // kill took effect and the run did not just end by itself.
    EXPECT_TRUE(lines.back().startsWith(QStringLiteral("Successful task termination on ")));
}

} // namespace
