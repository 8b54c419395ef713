// The ranking tool under offscreen Qt: the plug-in as the host runs it, and
// the window on the host's job manager against the search-engine stand-in
// (served in process from testing/searchengine/ranking.scenario), with a core
// folder whose engine database points at the stand-in.
#include "tools/ranking/ui/Halsek32.h"
#include "tools/ranking/ui/frmRank.h"

#include "tools/ranking/engine/RankReports.h"
#include "tools/searchengine/ui/ArchiveBox.h"
#include "tools/searchengine/ui/SeListBox.h"
#include "tools/searchengine/ui/SwitchSpeedBtn.h"
#include "tools/searchengine/ui/WebBox.h"

#include "host/core/ProjectsData.h"
#include "host/ui/Main.h"
#include "platform/com/ComServer.h"
#include "platform/core/CorePath.h"
#include "platform/dataset/WrappedData.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/forms/FormFrame.h"
#include "shared/zbcommon/forms/uProfileBox.h"
#include "testing/datacentre/LocalDataCentre.h"
#include "testing/gtest/TestSupport.h"
#include "testing/gtest/ToolPluginAnswers.h"
#include "testing/searchengine/SearchServer.h"
#include "tests/tools/audit/ui/WindowParts.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <deque>

using zb::testing::processEventsUntil;
using namespace zb::testing::searchengine;

namespace {

// Initialising this constant calls prepareBrowserEngine() during static initialisation, so the web
// engine is set up before a test body creates a window with a web view in it.
const bool kEngineSetUp = zb::testing::prepareBrowserEngine();
// Upper limit, in milliseconds, for waits that depend on a search run or a page load. Waits on
// window layout further down use 5000 instead.
constexpr int kRunMs = 60000;

// The stand-in and a core folder as an installation has it, with the engine
// database aimed at the stand-in; once per test program.
class Stand
{
public:
    // When the scenario does not load or the server does not start, server stays empty and error
    // holds the reason. The SetUp of both fixtures asserts on server and prints error, so each
    // test then reports the cause.
    Stand()
    {
        Scenario s;
        error = Scenario::load(QStringLiteral(ZB_SEARCHD_SCENARIOS "/ranking.scenario"), s);
        if (!error.isEmpty())
            return;
        server = std::make_unique<SearchServer>(s, ServerOptions{});
        if (!server->start(&error)) {
            server.reset();
            return;
        }
        const QString core = zb::platform::corePath() + QLatin1Char('/');
        const QString bin = zb::testing::binDir() + QLatin1Char('/');
        // QFile::copy does not overwrite, so each old file is removed first. Otherwise a copy left
        // in the core folder by an earlier test program would stay in use.
        for (const char *name : {"SeParams.cds", "ParDescr.cds", "ErrorCodes.htm"}) {
            QFile::remove(core + QString::fromLatin1(name));
            QFile::copy(bin + QString::fromLatin1(name), core + QString::fromLatin1(name));
        }
        zb::dataset::DataSet data;
        if (!zb::dataset::ReadWrappedData(bin + QStringLiteral("SeData.cds"), data)) {
            error = QStringLiteral("no engine database in the build folder");
            return;
        }
        // The rewrite has to follow server->start(), because the origin is asked from the running
        // server. In both URL fields only the fixed origin is replaced; path and query stay as the
        // database has them.
        for (data.First(); !data.Eof(); data.Next()) {
            // Edit() and Post() enclose the changes of one record, so both URL fields are changed
            // in the same edit.
            data.Edit();
            for (const char *f : {"SearchURL", "MainURL"}) {
                zb::dataset::Field *field = data.FieldByName(QLatin1String(f));
                field->SetAsString(
                    field->AsString().replace(QStringLiteral("http://127.0.0.1:8432"), server->origin()));
            }
            data.Post();
        }
        // The changed data goes to the core folder only. The database in the build folder keeps
        // its fixed origin, which the next test program needs to find for its own replacement.
        zb::dataset::WriteWrappedData(core + QStringLiteral("SeData.cds"), data, 0);
        WriteRankReportsConfig(core + kReportsConfigFile);
        // mkpath also creates the parent folder Ranker, which the copies below need, since
        // QFile::copy creates no folders.
        QDir().mkpath(core + QStringLiteral("Ranker/ReportTemplates"));
        for (const QString &name : {kSearchPosTemplate, kPageKwTemplate}) {
            QFile::remove(core + QStringLiteral("Ranker/") + name);
            QFile::copy(QStringLiteral(ZB_RANKING_DATA_DIR "/") + name, core + QStringLiteral("Ranker/") + name);
        }
    }
    QString error;
    std::unique_ptr<SearchServer> server;
};

// Built on the first call and shared by both fixtures until the program ends, so the server keeps
// its origin and the database written to the core folder stays valid for all tests.
Stand &stand()
{
    static Stand s;
    return s;
}

// Every box of the window goes to the hook: the texts are kept, the answers
// come from a queue (No when it is empty); input boxes likewise.
struct Dialogs
{
    // Both hooks capture this, so the object must stay at its address and outlive whatever may
    // still open a box.
    Dialogs()
    {
        zb::platform::SetDialogHook([this](const QString &Msg, zb::platform::TMsgDlgType, int) {
            // The text is recorded before an answer is looked up, so tests can count the questions
            // even when nothing was queued.
            texts << Msg;
            if (answers.empty())
                return int(zb::platform::mrNo);
            const int a = answers.front();
            answers.pop_front();
            return a;
        });
        // With no name queued the hook returns false and leaves Value as it was; a queued name is
        // put into Value and confirmed with true.
        zb::platform::SetInputHook([this](const QString &Caption, const QString &Prompt, QString &Value) {
            // Caption and prompt are kept as one string, for example "Create new profile|Profile",
            // so a single comparison checks both.
            inputs << Caption + QLatin1Char('|') + Prompt;
            if (names.empty())
                return false;
            Value = names.front();
            names.pop_front();
            return true;
        });
    }
    ~Dialogs()
    {
        // The hooks are global and hold a pointer to this object. Left in place, the next box
        // would call into a destroyed Dialogs.
        zb::platform::SetDialogHook(nullptr);
        zb::platform::SetInputHook(nullptr);
    }
    QStringList texts, inputs;
    std::deque<int> answers;
    std::deque<QString> names;
};

// Creates a host for each test and opens TfmRank directly on the host's interface, without going
// through the ranking plug-in module. The tests therefore reach the window's members, its run
// records and its settings provider.
class RankWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes gtest skip the test body but still call TearDown, which
        // is why TearDown copes with a window that was never opened.
        ASSERT_TRUE(stand().server) << stand().error.toStdString();
        QString error;
        ASSERT_TRUE(zb::testing::registerModules({"libTavrin.so", "libTormel.so", "libMyrtane.so"}, &error))
            << error.toStdString();
        // The counter gives each test a site id of its own (rank1, rank2 and so on), so profiles
        // and reports kept for one test's site do not turn up in another's.
        static int sites = 0;
        m_siteId = QStringLiteral("rank%1").arg(++sites);
        m_host = std::make_unique<zb::host::THostForm>(QStringList{QStringLiteral("-none")}, &m_data);
    }
    void TearDown() override
    {
        // The QPointer is null when no window was opened or when the test has already seen it
        // destroyed; then only the host is left to release.
        if (m_window) {
            // Leftover answers are dropped, so a question asked by this close gets No from the
            // empty queue. The close must still succeed, so a test has to end with its run
            // finished.
            m_dialogs.answers.clear();
            EXPECT_TRUE(zb::testing::closeWindow(m_window));
            // The close may already have destroyed the window. The QPointer is then null, and
            // deleting null does nothing.
            delete m_window.data();
        }
        // The host goes last because the window was created on its interface.
        m_host.reset();
    }
    // Opens the window on the test's site and remembers it in m_window. A test that opens a second
    // one must close and delete the first, since m_window tracks only the latest.
    TfmRank &open()
    {
        m_window = new TfmRank(m_host->HostInterface(),
                               {QStringLiteral("ID=") + m_siteId, QStringLiteral("DESC=Demo site"),
                                QStringLiteral("URL=http://site.test/")});
        // A fixed size gives the work list a known amount of room, on which the column width
        // checks depend.
        m_window->resize(900, 600);
        m_window->show();
        return *m_window;
    }
    // Checks the engines of these names in the engine list.
    static void checkEngines(TfmRank &w, const QStringList &names)
    {
        // SetCheckedList takes zero-based positions as comma-separated text, so the names are
        // looked up in the list first. Engines in rows 0 and 3 give "0,3".
        QStringList positions;
        for (int i = 0; i < w.FSeList->SLV->topLevelItemCount(); ++i) {
            if (names.contains(w.FSeList->SLV->topLevelItem(i)->text(0)))
                positions << QString::number(i);
        }
        // Fails when a name is not in the list. The ASSERT returns from this helper only; the
        // calling test carries on with the selection unchanged.
        ASSERT_EQ(positions.size(), names.size());
        w.FSeList->SetCheckedList(positions.join(QLatin1Char(',')));
    }
    // Waits until both Running() and Busy() are false, because the tests read the final rows,
    // captions and buttons right afterwards. The result is false when kRunMs passes first.
    static bool waitEnded(TfmRank &w)
    {
        return processEventsUntil([&] { return !w.Running() && !w.Busy(); }, kRunMs);
    }
    // Reads the first column of the rows shown at the moment, so it serves the engine list as well
    // as the phrase list with its header row.
    static QStringList rowTexts(TfmRank &w)
    {
        QStringList out;
        for (int i = 0; i < w.stlWork->topLevelItemCount(); ++i)
            out << w.stlWork->topLevelItem(i)->text(0);
        return out;
    }

    // Members are destroyed in reverse order, so the hooks in m_dialogs outlast the host, and
    // m_data outlives the host that was given a pointer to it.
    Dialogs m_dialogs;
    zb::host::TProjectsMemoryData m_data;
    std::unique_ptr<zb::host::THostForm> m_host;
    QString m_siteId;
    QPointer<TfmRank> m_window;
};

TEST_F(RankWindow, ARunShowsItsRowsProgressAndReports)
{
    TfmRank &w = open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Ranking :: Demo site :: http://site.test/"));
    EXPECT_EQ(w.ProfileBox->currentText(), QStringLiteral("default"));
    checkEngines(w, {QStringLiteral("Finder"), QStringLiteral("Seekwell")});
    w.mKeyWord->setPlainText(QStringLiteral("rank words\n   \nnothing here"));
    w.edPos->setValue(100);
    w.chbForFirstFind->setChecked(false);
    // The assertions below run without an event loop turn in between: the click itself must set
    // the running state, disable the settings and build the rows.
    w.sbRun->click();
    ASSERT_TRUE(w.Running());
    EXPECT_EQ(w.sbRun->text(), QStringLiteral("STOP"));
    EXPECT_FALSE(w.FSeList->isEnabled());
    EXPECT_FALSE(w.ProfilerSex->isEnabled());
    // One row per engine; the blank line is no phrase: 2 x 100 entries.
    ASSERT_EQ(w.Run().EngineRows.size(), 2u);
    EXPECT_EQ(rowTexts(w), (QStringList{"Finder", "Seekwell"}));
    {
        // Workers change these records, so they are read under the lock. Two engines times two
        // phrases make 4 subtasks, and each engine's total is 2 x 100 = 200. The block ends before
        // grab() paints the list, so the test does not hold the lock while cells are drawn.
        std::lock_guard guard(w.Run().SubTasks.Lock);
        EXPECT_EQ(w.Run().EngineRows[0]->Children.size(), 2u);
        EXPECT_EQ(w.Run().SubTasks.Items.size(), 4u);
        EXPECT_EQ(w.Run().EngineRows[0]->Total, 200);
        EXPECT_EQ(w.Run().EngineRows[0]->Children[0]->Total, 100);
    }
    // The cells are drawn while the run's workers write the records.
    EXPECT_FALSE(w.stlWork->grab().isNull());

    ASSERT_TRUE(waitEnded(w));
    EXPECT_EQ(w.sbRun->text(), QStringLiteral("Start"));
    EXPECT_FALSE(w.pnProgress->isVisible());
    EXPECT_TRUE(w.FSeList->isEnabled());
    EXPECT_FALSE(w.sbRescan->isVisible());
    const TSubTaskProgress *finder = w.Run().EngineRows[0];
    // The engine's text sums up its phrases: "nothing here" is checked below to have found no
    // pages, so the 3 come from "rank words".
    EXPECT_EQ(w.StatusCellText(finder), QStringLiteral("3 pages found."));
    EXPECT_EQ(finder->State, stDone);
    // Done reaches Total even though one of the two phrases found nothing: a phrase without hits
    // still counts as fully worked off.
    EXPECT_EQ(finder->Done, finder->Total);
    for (const TSubTaskProgress *sub : finder->Children)
        EXPECT_EQ(sub->State, stDone) << sub->KeywordPhrase.toStdString();
    EXPECT_EQ(w.StatusCellText(finder->Children[1]), QStringLiteral("No pages found."));
    // The cells' texts and hints follow the records.
    EXPECT_EQ(w.stlWork->topLevelItem(0)->text(1), QStringLiteral("3 pages found."));
    EXPECT_EQ(w.stlWork->topLevelItem(0)->toolTip(1), QStringLiteral("3 pages found."));
    EXPECT_EQ(w.JobProgress->value(), w.JobProgress->maximum());
    EXPECT_FALSE(w.stlWork->grab().isNull());

    // Drill-down: the engine's phrases under a header row, and back.
    w.stlWork->setCurrentItem(w.stlWork->topLevelItem(0));
    // stlWorkClick() is called directly and works from the current item, so the row has to be made
    // current first.
    w.stlWorkClick();
    EXPECT_EQ(rowTexts(w), (QStringList{"Finder", "rank words", "nothing here"}));
    EXPECT_EQ(w.stlWork->headerItem()->text(0), QStringLiteral("Keywords and keyphrases"));
    // In the phrase list the top row is the engine's header row, and clicking it leads back to the
    // engines.
    w.stlWork->setCurrentItem(w.stlWork->topLevelItem(0));
    w.stlWorkClick();
    EXPECT_EQ(rowTexts(w), (QStringList{"Finder", "Seekwell"}));
    EXPECT_EQ(w.stlWork->headerItem()->text(0), QStringLiteral("Search Engine"));
    // Going back also selects the engine the user came from, so the place in the list is not lost.
    ASSERT_TRUE(w.stlWork->currentItem());
    EXPECT_EQ(w.stlWork->currentItem()->text(0), QStringLiteral("Finder"));

    // Both reports arrived: the "Reports" page shows the second one, in the
    // archive's tree and in the web view.
    EXPECT_EQ(w.Note->currentWidget(), w.FArchive);
    EXPECT_TRUE(w.tbbReports->isEnabled());
    ASSERT_TRUE(w.FArchive->GetIsReportsExist());
    // The archive's current node stands for the report on show; ReportOf() maps it to its record,
    // whose file name is appended to the archive root.
    QTreeWidgetItem *node = w.FArchive->htvArc->currentItem();
    ASSERT_TRUE(node);
    const TReportItem *report = w.FArchive->ReportOf(node);
    ASSERT_TRUE(report);
    const QString shown = w.FArchive->Root() + report->ReportFileName;
    EXPECT_TRUE(QFile::exists(shown)) << shown.toStdString();
    // The page loads asynchronously, so the address is polled. Only the file name is compared,
    // because the view reports an address while shown is a file path.
    EXPECT_TRUE(processEventsUntil(
        [&] { return w.FArchive->Fwb->CurrentAddress().endsWith(QFileInfo(shown).fileName()); }, kRunMs))
        << w.FArchive->Fwb->CurrentAddress().toStdString();
    EXPECT_EQ(w.FArchive->ActiveReport(), shown);
}

// A status longer than the Status column: the column widens to it while
// the list has the room, and the cell's hint holds it whole in any case.
TEST_F(RankWindow, ALongStatusShowsWholeOrInTheCellsHint)
{
    TfmRank &w = open();
    const QString status = QStringLiteral("No pages found; 1 of 2 phrases failed.");
    // The records are put into the run directly and no run is started, so the texts are fixed and
    // the widths depend on the layout alone.
    w.Run().EngineRows.push_back(NewSubTaskProgress(QStringLiteral("Plainsearch"), QString(), 100, status));
    w.Run().EngineRows.push_back(NewSubTaskProgress(QStringLiteral("Finder"), QString(), 100, QStringLiteral("Waiting")));
    ASSERT_EQ(w.stlWork->columnWidth(1), 190);
    w.FillWorkList();
    QTreeWidgetItem *item = w.stlWork->topLevelItem(0);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(1), status);
    EXPECT_EQ(item->toolTip(1), status);
    EXPECT_EQ(item->toolTip(0), QStringLiteral("Plainsearch"));
    const int text = w.stlWork->fontMetrics().horizontalAdvance(status);
    // The 16 pixels on top of the text width stand for the space a cell needs around its text; a
    // column exactly as wide as the text would not do.
    EXPECT_GT(w.stlWork->columnWidth(1), text + 16) << "the status is cut short";
    // The first two columns together must leave at least 80 pixels of the viewport to the Progress
    // column.
    EXPECT_LE(w.stlWork->columnWidth(0) + w.stlWork->columnWidth(1), w.stlWork->viewport()->width() - 80)
        << "the Progress column lost its room";
    // In a list without the room the column keeps its width; the hint
    // shows the status.
    w.ClearWork();
    // Column 0 takes all but 200 pixels. With 80 kept for Progress, 120 remain for the status, so
    // the column grows from 100 to 120 and no further, although the text is longer.
    w.stlWork->setColumnWidth(0, w.stlWork->viewport()->width() - 200);
    w.stlWork->setColumnWidth(1, 100);
    w.Run().EngineRows.push_back(NewSubTaskProgress(QStringLiteral("Plainsearch"), QString(), 100, status));
    w.FillWorkList();
    EXPECT_EQ(w.stlWork->columnWidth(1), 120);
    EXPECT_EQ(w.stlWork->topLevelItem(0)->toolTip(1), status);
}

TEST_F(RankWindow, NothingToScanAsksAndDoesNotStart)
{
    TfmRank &w = open();
    // Both lines hold nothing but blanks and give no phrase, so a checked engine alone does not
    // start a run.
    w.mKeyWord->setPlainText(QStringLiteral("  \n "));
    checkEngines(w, {QStringLiteral("Finder")});
    w.sbRun->click();
    EXPECT_FALSE(w.Running());
    EXPECT_EQ(w.sbRun->text(), QStringLiteral("Start"));
    ASSERT_EQ(m_dialogs.texts.size(), 1);
    EXPECT_EQ(m_dialogs.texts[0],
              QStringLiteral("Please check if you have selected search engines or typed keywords to start the task."));
    w.mKeyWord->setPlainText(QStringLiteral("rank words"));
    // The opposite case: there is a phrase but no engine. The same check must stop the start and
    // show a second box.
    w.FSeList->SetAllChecked(false);
    w.sbRun->click();
    EXPECT_FALSE(w.Running());
    EXPECT_EQ(m_dialogs.texts.size(), 2);
}

TEST_F(RankWindow, AMissingTemplateEndsTheStartAndLeavesTheWindowUsable)
{
    const QString templ = zb::platform::corePath() + QStringLiteral("/Ranker/") + kPageKwTemplate;
    // The template is moved away before the window opens and the run starts. It lies in the core
    // folder that Stand filled once for all tests.
    ASSERT_TRUE(QFile::rename(templ, templ + QStringLiteral(".away")));
    TfmRank &w = open();
    checkEngines(w, {QStringLiteral("Finder")});
    w.mKeyWord->setPlainText(QStringLiteral("rank words"));
    w.sbRun->click();
    // The result is kept and asserted only after the template is back. An ASSERT here would leave
    // the test early and the shared folder without the template for the tests that follow.
    const bool ended = waitEnded(w);
    QFile::rename(templ + QStringLiteral(".away"), templ);
    ASSERT_TRUE(ended);
    EXPECT_EQ(w.sbRun->text(), QStringLiteral("Start"));
    EXPECT_FALSE(w.pnProgress->isVisible());
    EXPECT_TRUE(w.mKeyWord->isEnabled());
    // It starts once the template is back.
    w.sbRun->click();
    EXPECT_TRUE(w.Running());
    EXPECT_TRUE(waitEnded(w));
}

// A phrase that always fails: the rescans that follow a run are bounded by
// RetriesCount, the chain then stops with the attempts reset, and "Rescan
// Errors" starts a new chain.
TEST_F(RankWindow, RescansAreBoundedByRetriesCount)
{
    // With RetriesCount 2 the first run is followed by 2 rescans, 3 in all, and a click on "Rescan
    // Errors" adds 2 more, making 5. With 0 there is only the first run, and the click adds none.
    const struct
    {
        int retries;
        int runsAfterChain;
        int runsAfterClick;
    } cases[] = {{2, 3, 5}, {0, 1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.retries);
        // The longer id gives each pass a site of its own, so the second window does not start
        // from what the first one stored.
        m_siteId += QStringLiteral("x");
        TfmRank &w = open();
        // The user's general settings, which a start reads.
        THostConfiguration settings;
        // The general profile is not tied to the test's site, so the old settings are kept and
        // written back at the end of the pass.
        w.TavrinProvider->ReadVistrelProfile(w.GeneralProfileName(), settings);
        const THostConfiguration saved = settings;
        settings.RetriesCount = c.retries;
        settings.Timeout = 5;
        w.TavrinProvider->WriteVistrelProfile(w.GeneralProfileName(), settings);
        checkEngines(w, {QStringLiteral("Finder")});
        // The first phrase is the one that keeps failing, the second succeeds. Children[0] and
        // Children[1] below follow this order.
        w.mKeyWord->setPlainText(QStringLiteral("rank 503\nrank words"));
        w.edPos->setValue(100);
        w.chbForFirstFind->setChecked(false);
        w.sbRun->click();
        // Running() alone is not enough, since it can be false between two runs of a chain; the
        // count of started runs has to be reached as well. The EXPECT_EQ after it rejects a run
        // too many.
        ASSERT_TRUE(processEventsUntil([&] { return w.RunsStarted() >= c.runsAfterChain && !w.Running(); }, kRunMs));
        EXPECT_EQ(w.RunsStarted(), c.runsAfterChain);
        EXPECT_TRUE(w.sbRescan->isVisible());
        EXPECT_EQ(w.Run().AttemptsLeft(), c.retries);
        EXPECT_FALSE(w.Run().RescanChain());
        // The phrase that succeeded kept its result through the rescans.
        // (A run after an earlier one of the day reads today's cache of
        // result pages, and says so.)
        const QString found = w.StatusCellText(w.Run().EngineRows[0]->Children[1]);
        EXPECT_TRUE(found == QStringLiteral("3 pages found.") || found == QStringLiteral("3 pages found. (from today's cache)"))
            << found.toStdString();
        w.sbRescan->click();
        ASSERT_TRUE(processEventsUntil([&] { return w.RunsStarted() >= c.runsAfterClick && !w.Running(); }, kRunMs));
        EXPECT_EQ(w.RunsStarted(), c.runsAfterClick);
        EXPECT_EQ(w.Run().EngineRows[0]->Children[0]->State, stError);
        w.TavrinProvider->WriteVistrelProfile(w.GeneralProfileName(), saved);
        EXPECT_TRUE(zb::testing::closeWindow(m_window));
        // The window is deleted before the next pass calls open(), which points m_window at a new
        // one. After the last pass TearDown finds it null.
        delete m_window.data();
    }
}

TEST_F(RankWindow, ClosingWhileRunningAsksAndClosesWhenTheRunHasEnded)
{
    TfmRank &w = open();
    checkEngines(w, {QStringLiteral("Googlex"), QStringLiteral("Seekwell")});
    QStringList phrases;
    // 40 slow phrases on two engines make 80 subtasks, enough to keep the run going while the
    // close questions are asked and answered.
    for (int i = 0; i < 40; ++i)
        phrases << QStringLiteral("slow phrase %1").arg(i);
    w.mKeyWord->setPlainText(phrases.join(QLatin1Char('\n')));
    w.edPos->setValue(30);
    w.sbRun->click();
    ASSERT_TRUE(w.Busy());
    const QString question = w.windowTitle() + QStringLiteral("\r\n\r\n")
                             + QStringLiteral("The task is running! Are you sure you want to cancel it?");
    // No: the window stays and the run goes on.
    EXPECT_FALSE(w.close());
    // No answer was queued, so the hook replied No.
    ASSERT_EQ(m_dialogs.texts.size(), 1);
    EXPECT_EQ(m_dialogs.texts[0], question);
    EXPECT_TRUE(w.Running());
    // Yes: the run stops; the window closes itself once the run has ended.
    m_dialogs.answers = {zb::platform::mrYes};
    // close() returns false even after Yes: the window stays until the workers are done and then
    // closes by itself.
    EXPECT_FALSE(w.close());
    EXPECT_EQ(m_dialogs.texts.size(), 2);
    EXPECT_TRUE(w.Run().StoppedByUser());
    // Asked again while the run ends (the host's Exit asks every window):
    // the same answer, no second question.
    if (w.Busy()) {
        // Checked only while the run is still ending; it may already be over by now, and then
        // there is no pending close to ask about.
        EXPECT_FALSE(w.close());
        EXPECT_EQ(m_dialogs.texts.size(), 2);
        EXPECT_TRUE(w.closePending());
    }
    // The job group is identified by the window's handle, which has to be read now because the
    // window is gone after a successful wait.
    const JobGroupId group = JobGroupId(w.Handle());
    // Waits for the window's destruction, not just for it to be hidden: the QPointer becomes null
    // only when the object is deleted.
    const bool closed = processEventsUntil([&] { return m_window.isNull(); }, kRunMs);
    std::int32_t jobs = 0, running = 0;
    m_host->JobManager().GetGroupCounts(group, &jobs, &running);
    // The message is built only when the assertion fails. The window then still exists, so reading
    // w.Busy() there is valid.
    ASSERT_TRUE(closed) << "jobs " << jobs << ", running " << running << ", busy " << w.Busy();
}

TEST_F(RankWindow, StoppingShowsTerminatedRows)
{
    TfmRank &w = open();
    checkEngines(w, {QStringLiteral("Googlex")});
    QStringList phrases;
    for (int i = 0; i < 30; ++i)
        phrases << QStringLiteral("slow phrase %1").arg(i);
    w.mKeyWord->setPlainText(phrases.join(QLatin1Char('\n')));
    w.sbRun->click();
    ASSERT_TRUE(w.Running());
    w.sbRun->click();  // STOP
    // The caption stays "STOP" after the click, because the run is ending but has not ended; it
    // changes to "Start" only after waitEnded().
    EXPECT_EQ(w.sbRun->text(), QStringLiteral("STOP"));
    ASSERT_TRUE(waitEnded(w));
    EXPECT_EQ(w.sbRun->text(), QStringLiteral("Start"));
    // Rows cut off by the user are not errors, so no rescan is offered for them.
    EXPECT_FALSE(w.sbRescan->isVisible());
    int terminated = 0;
    for (const TSubTaskProgress *sub : w.Run().EngineRows[0]->Children) {
        // Phrases finished before the stop keep their normal result and are skipped. The others
        // show the plain text, or a partial result with the ending added.
        if (sub->State != stDone) {
            const QString text = w.StatusCellText(sub);
            EXPECT_TRUE(text == QStringLiteral("Terminated by user.") || text.endsWith(QStringLiteral(" - terminated by user.")))
                << text.toStdString();
            ++terminated;
        }
    }
    // Without this the loop could pass without checking a row. It relies on 30 slow phrases not
    // finishing before the stop.
    EXPECT_GT(terminated, 0);
}

TEST_F(RankWindow, ProfilesNewSaveAsAndDelete)
{
    TfmRank &w = open();
    // Each profile has a registry key below this one, named by ProfileKey() and not by the name
    // shown in the box.
    const QString profiles = w.RankerKey() + QStringLiteral("\\Profiles\\");
    const auto reg = [](const QString &Key) {
        return zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, Key);
    };
    EXPECT_EQ(w.ProfileBox->count(), 1);
    EXPECT_FALSE(w.aDeleteProfile->isEnabled());
    // The profile's auto-rescan is checked whatever it stored.
    EXPECT_TRUE(w.chbAutoRescan->isChecked());

    // A change of the engine selection alone counts as a modification.
    checkEngines(w, {QStringLiteral("Finder")});
    EXPECT_TRUE(w.IsModified());
    // Edits made before New so that the next checks mean something: the new profile must show 50
    // results and no phrases, not these values.
    w.mKeyWord->setPlainText(QStringLiteral("rank words\nother words"));
    w.edPos->setValue(120);

    // New: the defaults, saved at once.
    m_dialogs.names = {QStringLiteral("Deep")};
    w.tbbNew->click();
    // value(0) gives an empty string when no input box was shown, so a missing box fails the
    // comparison instead of reading outside the list.
    EXPECT_EQ(m_dialogs.inputs.value(0), QStringLiteral("Create new profile|Profile"));
    EXPECT_EQ(w.ProfileBox->currentText(), QStringLiteral("Deep"));
    EXPECT_EQ(w.edPos->value(), 50);
    EXPECT_TRUE(w.mKeyWord->toPlainText().isEmpty());
    EXPECT_FALSE(w.IsModified());
    const QString deepKey = w.ProfileKey();
    EXPECT_TRUE(reg(profiles + deepKey).exists());
    EXPECT_EQ(int(reg(profiles + deepKey).readDword(QStringLiteral("StopPlace"))), 50);

    // An existing name (any case) warns; No ends it.
    m_dialogs.names = {QStringLiteral("deep")};
    // Only one name is queued and the warning gets No from the empty queue, so the dialog is not
    // repeated and the profiles stay at two, "default" and "Deep".
    w.tbbNew->click();
    ASSERT_FALSE(m_dialogs.texts.isEmpty());
    EXPECT_EQ(m_dialogs.texts.last(),
              QStringLiteral("Profile \"deep\" alredy exists ! \r\nDo you want to enter another profile name ?"));
    EXPECT_EQ(w.ProfileBox->count(), 2);

    // Save as: the form's values under the new name.
    w.mKeyWord->setPlainText(QStringLiteral("garden tools"));
    w.edPos->setValue(75);
    m_dialogs.names = {QStringLiteral("Copy")};
    w.tbbSaveAll->click();
    EXPECT_EQ(m_dialogs.inputs.last(), QStringLiteral("Save as...|Profile name"));
    EXPECT_EQ(w.ProfileBox->currentText(), QStringLiteral("Copy"));
    EXPECT_EQ(w.mKeyWord->toPlainText(), QStringLiteral("garden tools"));
    EXPECT_EQ(w.ProfileValues().StopPlace, 75);
    // The profile stores phrases in quotes while the edit field shows them without, so the two
    // expected texts differ.
    EXPECT_EQ(w.ProfileValues().KeyWords, QStringLiteral("\"garden tools\""));
    EXPECT_FALSE(w.IsModified());
    const QString copyKey = w.ProfileKey();
    EXPECT_NE(copyKey, deepKey);
    EXPECT_EQ(int(reg(profiles + copyKey).readDword(QStringLiteral("StopPlace"))), 75);

    // Delete asks; No keeps the profile, Yes removes it with its key.
    w.UpdateActions();
    ASSERT_TRUE(w.aDeleteProfile->isEnabled());
    // Earlier steps have shown boxes too, so the new question is counted from here and not from
    // zero.
    const qsizetype asked = m_dialogs.texts.size();
    w.UpdateActions();
    w.aDeleteProfile->trigger();
    ASSERT_EQ(m_dialogs.texts.size(), asked + 1);
    EXPECT_EQ(m_dialogs.texts.last(), QStringLiteral("Are you sure you really want to delete this profile?"));
    // Three profiles exist at this point: "default", "Deep" and "Copy". The Yes below leaves two.
    EXPECT_EQ(w.ProfileBox->count(), 3);
    m_dialogs.answers = {zb::platform::mrYes};
    w.UpdateActions();
    w.aDeleteProfile->trigger();
    EXPECT_EQ(w.ProfileBox->count(), 2);
    EXPECT_FALSE(reg(profiles + copyKey).exists());
    // After the deletion another profile must be current, and the description has to match the
    // name in the box.
    EXPECT_NE(w.ProfileKey(), copyKey);
    EXPECT_EQ(w.ProfileDescription(), w.ProfileBox->currentText());

    // "default" is never deleted (no question is asked).
    w.ProfileBox->setCurrentIndex(w.ProfileBox->findText(QStringLiteral("default")));
    const qsizetype before = m_dialogs.texts.size();
    w.UpdateActions();
    // With more than one profile the action is enabled for "default" too, so it is the action
    // itself that has to refuse: no question, and still two profiles.
    ASSERT_TRUE(w.aDeleteProfile->isEnabled());
    w.aDeleteProfile->trigger();
    EXPECT_EQ(m_dialogs.texts.size(), before);
    EXPECT_EQ(w.ProfileBox->count(), 2);
}

// Closing with unsaved changes asks; Cancel keeps the window, and the
// site's unique text is stored whatever the answer.
TEST_F(RankWindow, ClosingWithChangesAsksAndCancelKeepsTheWindow)
{
    TfmRank &w = open();
    w.edUniqueText->setText(QStringLiteral("only on site.test"));
    // This edit makes the profile differ from what is stored, which leads to the question on
    // closing.
    w.edPos->setValue(200);
    m_dialogs.answers = {zb::platform::mrCancel};
    EXPECT_FALSE(w.close());
    ASSERT_EQ(m_dialogs.texts.size(), 1);
    EXPECT_EQ(m_dialogs.texts[0], SaveProfileChangesText(w.windowTitle(), QStringLiteral("default'")));
    // The unique text is read from the site's own key, not from a profile below it; it is already
    // there although the close was cancelled.
    EXPECT_EQ(zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, w.RankerKey())
                  .readString(QStringLiteral("UniqueText")),
              QStringLiteral("only on site.test"));
    // Yes saves the profile and closes.
    const QString key = w.RankerKey() + QStringLiteral("\\Profiles\\") + w.ProfileKey();
    // The registry key was put together before this point because RankerKey() and ProfileKey()
    // need the window, which closes here.
    m_dialogs.answers = {zb::platform::mrYes};
    ASSERT_TRUE(zb::testing::closeWindow(m_window));
    EXPECT_EQ(int(zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, key).readDword(QStringLiteral("StopPlace"))),
              200);
}

TEST_F(RankWindow, TheResultsFieldKeepsDigitsUpToTheMaximum)
{
    TfmRank &w = open();
    // "12a" loses its letter and gives 12, "1500" is held at the maximum of 1000, "-75" loses its
    // sign and gives 75, and "250" passes unchanged.
    const struct
    {
        const char *typed;
        int value;
    } cases[] = {{"12a", 12}, {"1500", 1000}, {"-75", 75}, {"250", 250}};
    for (const auto &c : cases) {
        w.edPos->setValue(50);
        // The old 50 is selected so that the first key replaces it; otherwise the digits would be
        // added to it. No expected value is 50, so ignored typing is noticed.
        w.edPos->selectAll();
        QTest::keyClicks(w.edPos, QString::fromLatin1(c.typed));
        EXPECT_EQ(w.edPos->value(), c.value) << c.typed;
    }
}

TEST_F(RankWindow, AStoredGroupingAboveTwoGroupsByDateAndTime)
{
    TfmRank &w = open();
    const struct
    {
        int stored;
        TGroopTipe shown;
    } cases[] = {{0, gtDateTime}, {1, gtDateTipe}, {2, gtTipe}, {3, gtDateTime}, {7, gtDateTime}};
    // All cases run on the same window, so each must really set the grouping: 3 comes after 2 and
    // has to change gtTipe back to gtDateTime.
    for (const auto &c : cases) {
        TRankSiteGenReg values;
        values.GroupType = c.stored;
        // Stored as off, yet the box must be checked after loading, whatever the grouping value
        // is.
        values.AutoRescan = false;
        w.SettingsToForm(values);
        EXPECT_EQ(w.FArchive->GroopTipe(), c.shown) << c.stored;
        EXPECT_TRUE(w.chbAutoRescan->isChecked());
    }
}

// The plug-in module as the host loads it.
class RankPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The core folder's engine database (the window lists its engines).
        ASSERT_TRUE(stand().server) << stand().error.toStdString();
        // Registered as an installation does (zbregsvr calls the module's
        // DllRegisterServer); the host loads the module itself.
        QString error;
        ASSERT_TRUE(zb::testing::registerModules({"libHalsek32.so", "libTavrin.so", "libTormel.so", "libMyrtane.so"},
                                                 &error))
            << error.toStdString();
    }
    void TearDown() override
    {
        // A test that makes no host leaves m_host empty. Otherwise the tool's windows, found by
        // object name, are closed before the host that contains them is destroyed.
        if (m_host) {
            for (QWidget *form : m_host->findChildren<QWidget *>(QStringLiteral("fmRank")))
                EXPECT_TRUE(zb::testing::closeWindow(form));
        }
        m_host.reset();
    }

    Dialogs m_dialogs;
    zb::host::TProjectsMemoryData m_data;
    std::unique_ptr<zb::host::THostForm> m_host;
};

TEST_F(RankPlugin, TheObjectDescribesTheTool)
{
    zb::testing::expectToolAnswers(
        CLASS_RankPlg, {QStringLiteral("7. Ranking|Check your site rankings on search engines' result pages"), 4000,
                        4999, QStringLiteral("Ranking.chm"), QStringLiteral("CSHelp.txt"), std::nullopt,
                        CLASS_RankGarbageCollector});
}

TEST_F(RankPlugin, TheToolOpensOnADemoSiteFromTheHost)
{
    static int sites = 0;
    // Ids here start at 701 and those of the pane test at 801, so the two tests do not share a
    // site.
    const QString id = QStringLiteral("%1").arg(700 + ++sites);
    m_data.addFolder(QStringLiteral("f1"), QStringLiteral("Demo"));
    m_data.addSite(QStringLiteral("f1"), id, QStringLiteral("http://shop.test/"), QStringLiteral("Demo shop"), 4);
    m_host = std::make_unique<zb::host::THostForm>(QStringList{QStringLiteral("-none")}, &m_data);
    m_host->resize(1000, 700);
    m_host->show();
    int k = 0;
    // Plug-ins are numbered from 1, which leaves 0 free to mean that the ranking class was not
    // found.
    for (int i = 1; i <= m_host->PluginCount(); ++i)
        if (m_host->Plugin(i).ClassID == CLASS_RankPlg)
            k = i;
    ASSERT_GT(k, 0);
    m_host->PluginExecute(k);
    ASSERT_GE(m_host->RunningCount(), 1);
    // Running items are numbered from 0, unlike plug-ins, so the window just opened is at
    // RunningCount() - 1.
    QMdiSubWindow *sub = m_host->FindChildByHandle(m_host->RunningItem(m_host->RunningCount() - 1).Handle);
    ASSERT_TRUE(sub);
    QWidget *form = sub->findChild<QWidget *>(QStringLiteral("fmRank"));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Ranking :: Demo shop :: http://shop.test/"));
    auto *box = form->findChild<QComboBox *>(QStringLiteral("ProfileBox"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->currentText(), QStringLiteral("default"));
    // The site's folder, named by its id, has to exist below Ranker once the tool is open on it.
    EXPECT_TRUE(QDir(zb::platform::corePath() + QStringLiteral("/Ranker/") + id).exists());
    auto *list = form->findChild<QTreeWidget *>(QStringLiteral("SLV"));
    ASSERT_TRUE(list);
    EXPECT_GT(list->topLevelItemCount(), 0);
}

// The engines pane, dragged to a width, comes back at exactly that width
// over reopenings, with the window maximized in the host and normal.
TEST_F(RankPlugin, TheEnginesPaneComesBackAtItsWidthOverReopenings)
{
    static int sites = 0;
    const QString id = QStringLiteral("%1").arg(800 + ++sites);
    m_data.addFolder(QStringLiteral("f1"), QStringLiteral("Demo"));
    m_data.addSite(QStringLiteral("f1"), id, QStringLiteral("http://shop.test/"), QStringLiteral("Demo shop"), 4);
    // Clears everything stored for the tool, so widths and window states left by other tests or
    // earlier programs do not affect the first opening.
    zb::platform::Registry::currentUser().deleteKey(QStringLiteral("Software\\Zembra\\Ranker"));
    m_host = std::make_unique<zb::host::THostForm>(QStringList{QStringLiteral("-none")}, &m_data);
    // The host's first size, a tall Messenger docked below the client area:
    // the window is placed larger than the area before it is maximized.
    m_host->resize(960, 768);
    m_host->show();
    if (m_host->ToolMessenger()) {
        m_host->ToolMessenger()->show();
        m_host->resizeDocks({m_host->ToolMessenger()}, {330}, Qt::Vertical);
    }
    int k = 0;
    for (int i = 1; i <= m_host->PluginCount(); ++i)
        if (m_host->Plugin(i).ClassID == CLASS_RankPlg)
            k = i;
    ASSERT_GT(k, 0);
    // Opens the tool and returns its form, or null when the number of running windows did not
    // grow, so a start that failed is not mistaken for an older window.
    const auto open = [&]() -> QWidget * {
        const int before = m_host->RunningCount();
        m_host->PluginExecute(k);
        if (m_host->RunningCount() <= before)
            return nullptr;
        QMdiSubWindow *sub = m_host->FindChildByHandle(m_host->RunningItem(m_host->RunningCount() - 1).Handle);
        QPointer<QWidget> form = sub ? sub->findChild<QWidget *>(QStringLiteral("fmRank")) : nullptr;
        if (!form)
            return nullptr;
        QPointer<zb::common::TFormStorage> store = zb::common::PluginFormStorage(form);
        // The form is handed out only after its stored layout has been applied; a drag or a
        // measurement before that could be overwritten. A form without storage counts as ready at
        // once. The QPointers notice a form or storage destroyed while events are processed.
        processEventsUntil([&] { return !store || store->Applied(); }, 5000);
        return form.data();
    };
    // A maximized window has been fitted to the client area, which then
    // shows no scroll bar.
    const auto placed = [&](QWidget *form) {
        auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
        QMdiArea *area = m_host->MdiArea();
        // A normal window counts as placed straight away. A maximized one must cover the viewport
        // exactly, with both scroll bars hidden.
        return sub && (!sub->isMaximized()
                       || (sub->geometry() == area->viewport()->rect() && !area->verticalScrollBar()->isVisible()
                           && !area->horizontalScrollBar()->isVisible()));
    };
    for (const bool maximized : {true, false}) {
        SCOPED_TRACE(maximized ? "maximized" : "normal");
        QWidget *form = open();
        ASSERT_TRUE(form);
        auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
        ASSERT_TRUE(sub);
        if (maximized)
            sub->showMaximized();
        else
            sub->showNormal();
        // The change of state and the fitting to the client area are completed while events are
        // processed, so both are awaited before the drag starts.
        ASSERT_TRUE(processEventsUntil([&] { return sub->isMaximized() == maximized && placed(form); }, 5000));
        auto *splitter = form->findChild<QSplitter *>(QStringLiteral("Splitter1"));
        auto *pane = form->findChild<QWidget *>(QStringLiteral("pnSearcEng"));
        ASSERT_TRUE(splitter && pane);
        // Dragged as the user drags it, to a width of its own.
        QSplitterHandle *handle = splitter->handle(1);
        // The two passes use different widths, so the 298 stored by the maximized pass cannot
        // satisfy the check of the normal pass.
        const int wanted = maximized ? 298 : 251;
        // The mouse moves by the difference to the current width: a pane of 220 would need +78 to
        // reach 298. Positions are relative to the handle.
        const QPoint at(handle->width() / 2, handle->height() / 2), to = at + QPoint(wanted - pane->width(), 0);
        QTest::mousePress(handle, Qt::LeftButton, {}, at);
        QTest::mouseMove(handle, to);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
        ASSERT_EQ(pane->width(), wanted);
        // Five rounds compared with the same wanted width: a loss of one pixel per reopening shows
        // in the first round, and one that begins later is caught too.
        for (int reopen = 1; reopen <= 5; ++reopen) {
            ASSERT_TRUE(zb::testing::closeWindow(form));
            form = open();
            ASSERT_TRUE(form);
            EXPECT_EQ(qobject_cast<QMdiSubWindow *>(form->parentWidget())->isMaximized(), maximized) << reopen;
            // The old pane was destroyed with its form, so it is looked up again in the new one.
            pane = form->findChild<QWidget *>(QStringLiteral("pnSearcEng"));
            ASSERT_TRUE(pane);
            // The result of the wait is not checked here; after a timeout the comparison below
            // reports the actual width and the round.
            processEventsUntil([&] { return placed(form) && pane->width() == wanted; }, 5000);
            EXPECT_EQ(pane->width(), wanted) << "reopening " << reopen;
        }
        // Closing stores the last state and leaves no ranking window behind, so the next pass
        // begins with a newly opened form.
        ASSERT_TRUE(zb::testing::closeWindow(form));
    }
}

} // namespace
