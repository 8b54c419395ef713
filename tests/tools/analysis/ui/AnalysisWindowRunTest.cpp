// The page analysis window offscreen with the host-configuration provider,
// the host's job manager, a local site and the search-engine stand-in: the
// engine description pages, the site's profile (defaults, save, reload,
// project change), the local page mode, a full run that opens its report,
// a stopped run, and closing while a run goes on.
#include "tools/analysis/ui/AnalisePlugFrm.h"

#include "testing/gtest/TestSupport.h"
#include "tests/tools/analysis/ui/RegisterModule.h"
#include "testing/searchengine/AnalysisStand.h"
#include "testing/zbscan/LocalHost.h"
#include "tools/searchengine/ui/ArchiveBox.h"
#include "tools/searchengine/ui/SeListBox.h"
#include "tools/searchengine/ui/SwitchSpeedBtn.h"
#include "tools/searchengine/ui/WebBox.h"

#include "host/core/Queue.h"
#include "platform/core/CorePath.h"
#include "platform/dataset/WrappedData.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"
#include "shared/Wendrix/MaxSUtils.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <mutex>

using namespace zb::analysis::testsupport;
using zb::testing::processEventsUntil;

namespace {

// Initialised before main starts the tests, because Qt WebEngine has to be prepared before the
// application object exists. What counts is the call, not the value it returns.
const bool kEngineSetUp = zb::testing::prepareBrowserEngine();
const QString kDatabaseOrigin = QStringLiteral("http://127.0.0.1:8432");

// Makes the target's parent folders first and removes an old target, because QFile::copy refuses
// to overwrite. A missing source or a target that cannot be written comes back as false, which
// callers turn into a failed assertion.
bool copyInto(const QString &From, const QString &To)
{
    QDir().mkpath(QFileInfo(To).absolutePath());
    QFile::remove(To);
    return QFile::copy(From, To);
}

// SetUp fills the core folder, then starts the job queue, then the host that works on it, then the
// dialog hook. A test opens a window with open(), fills its controls, and follows a run through
// Busy() and the event loop. Afterwards it judges the outcome from the window, the message log,
// the registry profile and the report archive on disk. TearDown undoes this in reverse: the run,
// the window, the hook, the queue.
class AnalysisWindowRun : public ::testing::Test
{
protected:
    // Runs once before the suite's tests, so the module is registered a single time, however many
    // windows the tests open.
    static void SetUpTestSuite()
    {
        QString error;
        ASSERT_TRUE(registerModule(QStringLiteral("libTavrin.so"), &error)) << error.toStdString();
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_stand.error.isEmpty()) << m_stand.error.toStdString();
        // Paths below are made by plain joining, so the core folder must end in a slash: "/core"
        // plus "SeData.cds" would otherwise give "/coreSeData.cds".
        m_core = zb::platform::corePath();
        if (!m_core.endsWith(QLatin1Char('/')))
            m_core += QLatin1Char('/');
        // The installation's files, the engines aimed at the stand-in.
        const QString bin = zb::testing::binDir() + QLatin1Char('/');
        // SeData.cds is not in this list because it is rewritten with new addresses below rather
        // than copied.
        for (const char *f : {"SeParams.cds", "ParDescr.cds"})
            ASSERT_TRUE(copyInto(bin + QLatin1String(f), m_core + QLatin1String(f)));
        zb::dataset::DataSet engines;
        ASSERT_TRUE(zb::dataset::ReadWrappedData(bin + QStringLiteral("SeData.cds"), engines));
        for (engines.First(); !engines.Eof(); engines.Next()) {
            engines.Edit();
            for (const char *name : {"MainURL", "SearchURL", "LinkPopExpr"}) {
                zb::dataset::Field *field = engines.FieldByName(QLatin1String(name));
                field->SetAsString(field->AsString().replace(kDatabaseOrigin, m_stand.server().origin()));
            }
            // One engine without a main address: it has no ranked pages to compare.
            if (engines.FieldByName(QStringLiteral("SENAME"))->AsString() == QLatin1String("Seekwell"))
                engines.FieldByName(QStringLiteral("MainURL"))->SetAsString(QString());
            engines.Post();
        }
        // The edited database goes to the core folder and the one in the binary folder stays as it
        // was, so the next test again finds the original origin to replace.
        engines.SaveToFile(m_core + QStringLiteral("SeData.cds"));
        ASSERT_TRUE(WriteCompareReportsConfig(m_core));
        const QString data = QStringLiteral(ZB_SOURCE_DIR "/data/");
        ASSERT_TRUE(copyInto(data + QStringLiteral("searchengines/StopWords.lst"), m_core + QStringLiteral("StopWords.lst")));
        ASSERT_TRUE(copyInto(data + QStringLiteral("analysis/") + kCompareTemplate,
                             m_core + QStringLiteral("Analyzer/") + kCompareTemplate));
        ASSERT_TRUE(copyInto(m_stand.odpFolder() + QStringLiteral("odpdata.cfg"),
                             m_core + QStringLiteral("Analyzer/odpdata.cfg")));
        // entryList returns bare file names, so the folder has to be put in front again on both
        // sides of the copy.
        for (const QString &page : QDir(data + QStringLiteral("analysis/Description")).entryList(QDir::Files))
            ASSERT_TRUE(copyInto(data + QStringLiteral("analysis/Description/") + page,
                                 m_core + QStringLiteral("Analyzer/Description/") + page));

        // The queue must exist before a window can start a run. TearDown frees it after the window
        // has gone.
        m_jobs.QueueCreate(6);
        // Messages are kept as "status:text", for example "2:Not enough data to start the task!",
        // so a test can compare both at once. The lock lets the job side report from another
        // thread while the test reads the list.
        m_host = zb::com::makeObject<zb::testing::LocalHost>(
            &m_jobs, [] { return QStringList(); }, [this](const QString &Message, int Status) {
                std::lock_guard guard(m_lock);
                m_talk << QString::number(Status) + QLatin1Char(':') + Message;
            });
        // Stands in for the user at message boxes: the text is recorded and m_answer returned. The
        // answer is read at the time of the call, so a test can change it between two questions.
        zb::platform::SetDialogHook([this](const QString &Message, zb::platform::TMsgDlgType, int) {
            m_boxes << Message;
            return m_answer;
        });
    }
    // The order matters. Jobs are stopped while their window still exists, the window is deleted
    // next, and the hook, which points into this fixture, is cleared before the fixture is
    // destroyed. The queue goes last.
    void TearDown() override
    {
        if (m_window) {
            if (m_window->Busy())
                m_jobs.KillJobs(JobGroupId(m_window->Handle()), QString());
            // The end of a run reaches the window through the event loop, so events are pumped for
            // up to 60 seconds. The null check comes first because the window may delete itself
            // during the wait.
            processEventsUntil([&] { return !m_window || !m_window->Busy(); }, 60000);
            // Harmless if the window has already gone: the QPointer is then null, and deleting
            // null does nothing.
            delete m_window.data();
        }
        zb::platform::SetDialogHook(nullptr);
        m_jobs.QueueFree();
    }
    // A site of this run of the case: the registry and the core folder live
    // as long as the process, which may repeat the case.
    QString id(const char *Site) const { return QString::fromLatin1(Site) + QLatin1Char('-') + QString::number(m_run); }
    // Replaces the current window, if there is one, with a new one for the given site. The old
    // window is deleted without its close query, so a test that relies on that save calls close()
    // first. Without an address the local site's base is used.
    TTfmAnalisePlug *open(const QString &Id, const QString &Url = QString())
    {
        delete m_window.data();
        m_window = new TTfmAnalisePlug(m_host.get(), {QStringLiteral("ID=") + Id, QStringLiteral("DESC=Site ") + Id,
                                                      QStringLiteral("URL=") + (Url.isEmpty() ? m_site.base() : Url)});
        return m_window;
    }
    // Closes the window as the user does (the close query saves).
    void close()
    {
        // A refused close ends this helper before the delete and leaves the window for TearDown.
        ASSERT_TRUE(m_window->CloseQuery());
        delete m_window.data();
    }
    // Finds the engine by the text of its first column, selects it, and then calls the window's
    // own selection handler so that the boxes and the description follow. An unknown name is
    // recorded as a failure, but the test carries on with the engine chosen before.
    void chooseEngine(const QString &Name)
    {
        for (int i = 0; i < m_window->FSeList->SLV->topLevelItemCount(); ++i) {
            if (m_window->FSeList->SLV->topLevelItem(i)->text(0) == Name) {
                m_window->FSeList->SelectEngine(i);
                m_window->FSeListSelectSe();
                return;
            }
        }
        ADD_FAILURE() << "no engine " << Name.toStdString();
    }
    void start()
    {
        // click() on a disabled button does nothing, so a run that could not start would show up
        // much later as a confusing failure. The message log is printed to tell why.
        ASSERT_TRUE(m_window->sbRun->isEnabled()) << talk().join(QLatin1Char('\n')).toStdString();
        m_window->sbRun->click();
    }
    // A run on a page whose answer stalls (a stop ends the wait), under way
    // once the page has been asked for.
    void startSlowRun(const QString &Id)
    {
        // The scripted reply must be in place before the run asks for the page. The 20 second
        // stall leaves the test time to stop, drop or close the window while the request is open.
        zb::testing::ScriptedReply slow = zb::testing::ScriptedReply::text(gardenPage("Slow", "garden tools"));
        slow.stallMs = 20000;
        m_site.server().setReply("/slow.html", slow);
        open(Id);
        chooseEngine(QStringLiteral("Finder"));
        m_window->cbPage->setEditText(m_site.url("/slow.html"));
        m_window->Edit1->setText(QStringLiteral("garden tools"));
        start();
        ASSERT_TRUE(m_window->Busy());
        // Busy() alone would be true before any request went out. Waiting for a GET or a HEAD
        // makes sure that what the caller does next meets a run waiting on the network.
        ASSERT_TRUE(processEventsUntil(
            [&] { return m_site.count("GET", "/slow.html") + m_site.count("HEAD", "/slow.html") > 0; }, 60000));
    }
    // Until the run has ended and the button shows "Start" again.
    bool waitIdle()
    {
        // Both conditions are needed, as a test that goes on when the jobs have ended could still
        // find the button in its running state. Returns false after two minutes.
        return processEventsUntil([&] { return !m_window->Busy() && !m_window->sbRun->Swithced(); }, 120000);
    }
    // Returns a copy made under the lock, so the caller can walk through it while further messages
    // come in.
    QStringList talk()
    {
        std::lock_guard guard(m_lock);
        return m_talk;
    }
    QString reportFolder(const QString &Id) const { return m_core + QStringLiteral("Analyzer/") + Id + QLatin1Char('/'); }
    // Reads the archive from disk with a manager of its own instead of asking the window, so it
    // also works after the window has been deleted. An archive that cannot be loaded counts as 0
    // reports.
    int archivedReports(const QString &Id) const
    {
        TRepArcMenager archive;
        archive.SetRepStream(kAnalysisArchiveStream);
        archive.SetRoot(reportFolder(Id));
        return archive.LoadFromDocFile(kAnalysisArchive) ? archive.ReportItems()->Count() : 0;
    }
    // For the id "201-1" the path is Software\Zembra\Projects\201-1\Analyzer\Profiles\default, the
    // place where the tests look for what a window has saved.
    zb::platform::RegKey profileKey(const QString &Id) const
    {
        return zb::platform::Registry::currentUser().openKey(
            QStringLiteral("Software\\Zembra\\Projects\\") + Id + QStringLiteral("\\Analyzer\\Profiles\\default"), false);
    }

    // Must be declared before m_stand, whose initialiser calls m_site.base(): members are built in
    // the order they are declared.
    LocalSite m_site;
    Stand m_stand{m_site.base()};
    QString m_core;
    // Declared before m_host, which is given a pointer to it, so the manager is destroyed after
    // the fixture's reference to the host is released.
    zb::host::TJobManager m_jobs;
    zb::com::ComPtr<zb::testing::LocalHost> m_host;
    // Becomes null when the window is destroyed, whoever deletes it. The helpers and the closing
    // test rely on this to notice a window that has closed itself.
    QPointer<TTfmAnalisePlug> m_window;
    std::mutex m_lock;
    QStringList m_talk;
    QStringList m_boxes;
    int m_answer = zb::platform::mrYes;
    // GoogleTest builds a new fixture object for each test, so this number differs between tests
    // and between repeats in one process.
    int m_run = ++s_runs;
    static inline int s_runs = 0;
};

// The page's file name is the engine's name with the space turned into an underscore, as "Hotlist
// Directory" shows. The loop then goes through the engines in the window's list and compares the
// page shown with that rule.
TEST_F(AnalysisWindowRun, EachEngineShowsItsDescriptionPage)
{
    EXPECT_EQ(EngineDescriptionPage(QStringLiteral("/core/Analyzer/"), QStringLiteral("Hotlist Directory")),
              QStringLiteral("/core/Analyzer/Description/Hotlist_Directory.htm"));
    open(id("descr"));
    const int engines = m_window->FSeList->SLV->topLevelItemCount();
    ASSERT_GE(engines, 3);
    for (int i = 0; i < engines; ++i) {
        const QString name = m_window->FSeList->SLV->topLevelItem(i)->text(0);
        chooseEngine(name);
        const QString page = m_window->DescrWebBrowser->Page();
        EXPECT_EQ(page, EngineDescriptionPage(m_core + QStringLiteral("Analyzer/"), name));
        // Every engine the analyser offers has its authored page.
        EXPECT_TRUE(QFileInfo::exists(page)) << page.toStdString();
        EXPECT_EQ(m_window->laSearchEngine->text(), name);
    }
}

// The engine chosen last comes back chosen, and its description shows as
// the window opens, without a click on the engine.
TEST_F(AnalysisWindowRun, TheRememberedEnginesDescriptionShowsAtOpening)
{
    open(id("remember"));
    chooseEngine(QStringLiteral("Finder"));
    close();
    // The second round checks that a window which was merely opened and closed again, with no
    // engine chosen in it, still leaves the engine remembered.
    for (int reopen = 0; reopen < 2; ++reopen) {
        open(id("remember"));
        ASSERT_EQ(m_window->FSeList->CurrentEngine().SENAME, QStringLiteral("Finder"));
        m_window->resize(900, 650);
        m_window->show();
        const QUrl page = QUrl::fromLocalFile(EngineDescriptionPage(m_core + QStringLiteral("Analyzer/"), QStringLiteral("Finder")));
        // The page loads asynchronously, so its address is polled while events run. HasView() is
        // asked first, so View() is not used before there is a view.
        EXPECT_TRUE(processEventsUntil(
            [&] { return m_window->DescrWebBrowser->HasView() && m_window->DescrWebBrowser->View()->url() == page; },
            60000))
            << "reopening " << reopen;
        close();
    }
}

// Seekwell lost its main address in SetUp, so it has no ranked pages and the window must switch to
// the competitor's address. Going back to Finder brings the earlier choice of places back, so the
// forced switch must not overwrite what the user chose.
TEST_F(AnalysisWindowRun, AnEngineWithoutMainAddressAllowsOnlyTheCompetitor)
{
    open(id("209"));
    m_window->chbCompare->setChecked(true);
    chooseEngine(QStringLiteral("Finder"));
    QTest::mouseClick(m_window->Label5, Qt::LeftButton);
    ASSERT_TRUE(m_window->RankingsRadioButton->isChecked());
    chooseEngine(QStringLiteral("Seekwell"));
    EXPECT_TRUE(m_window->WebAdressRadioButton->isChecked());
    EXPECT_FALSE(m_window->rgCompare->isEnabled());
    EXPECT_FALSE(m_window->RankingsRadioButton->isEnabled());
    EXPECT_FALSE(m_window->RankingsEdit->isEnabled());
    EXPECT_TRUE(m_window->WebAdressEdit->isEnabled());
    // Its label cannot choose the places either.
    QTest::mouseClick(m_window->Label5, Qt::LeftButton);
    EXPECT_TRUE(m_window->WebAdressRadioButton->isChecked());
    chooseEngine(QStringLiteral("Finder"));
    EXPECT_TRUE(m_window->RankingsRadioButton->isChecked());
    EXPECT_TRUE(m_window->rgCompare->isEnabled());
    EXPECT_TRUE(m_window->RankingsEdit->isEnabled());
}

TEST_F(AnalysisWindowRun, EnterCompletesThePageWithTheSite)
{
    open(id("210"), QStringLiteral("http://shop.test/"));
    // A bare name and a path are joined to the site with a single slash. An address on another
    // host is replaced by the site's own address. The host is compared without regard to case, and
    // an accepted address keeps the spelling that was typed.
    const struct
    {
        const char *typed, *completed;
    } cases[] = {
        {"index.html", "http://shop.test/index.html"},
        {"/a/b.html", "http://shop.test/a/b.html"},
        {"http://elsewhere.example/x.html", "http://shop.test/"},
        {"HTTP://SHOP.TEST/Keep.html", "HTTP://SHOP.TEST/Keep.html"},
    };
    for (const auto &c : cases) {
        m_window->cbPage->setEditText(QLatin1String(c.typed));
        QTest::keyClick(m_window->cbPage, Qt::Key_Return);
        EXPECT_EQ(m_window->cbPage->currentText(), QLatin1String(c.completed)) << c.typed;
        // Each completed address enters the history once.
        EXPECT_GE(m_window->cbPage->findText(QLatin1String(c.completed)), 0) << c.typed;
    }
    // The field still holds the last row's address, so this Enter repeats it. The count stays at
    // 4, one entry for each of the four different results.
    QTest::keyClick(m_window->cbPage, Qt::Key_Return);
    EXPECT_EQ(m_window->cbPage->count(), 4);
}

TEST_F(AnalysisWindowRun, HiddenCaptionsNarrowTheButtonsAndShowingRestoresThem)
{
    open(id("211"));
    const int width = m_window->tbbLiders->minimumWidth();
    // Makes sure the normal width is well above the narrow 22, or the comparisons below would
    // prove nothing.
    ASSERT_GE(width, 85);
    m_window->DocMItem2->trigger();
    EXPECT_TRUE(m_window->DocMItem2->isChecked());
    EXPECT_FALSE(m_window->DocMItem1->isChecked());
    EXPECT_EQ(m_window->tbbLiders->maximumWidth(), 22);
    EXPECT_EQ(m_window->tbbReports->maximumWidth(), 22);
    m_window->DocMItem1->trigger();
    EXPECT_FALSE(m_window->DocMItem2->isChecked());
    EXPECT_EQ(m_window->tbbLiders->minimumWidth(), width);
    // The upper limit has to be lifted too: with the minimum restored but the maximum left at 22,
    // the button could not take its old width again.
    EXPECT_GT(m_window->tbbLiders->maximumWidth(), 22);
}

TEST_F(AnalysisWindowRun, ChangingAnEnginesMatchRuleWarnsInTheButtonRow)
{
    open(id("212"));
    chooseEngine(QStringLiteral("Googlex"));
    // The boxes take the engine's rules.
    EXPECT_TRUE(m_window->chbPartial->isChecked());
    EXPECT_FALSE(m_window->chbCaseSensitive->isChecked());
    EXPECT_TRUE(m_window->pnBottomCaption->text().isEmpty());
    // click() is used because it sends the clicked signal as a user's press does, while
    // setChecked() would send just toggled.
    m_window->chbCaseSensitive->click();
    EXPECT_EQ(m_window->pnBottomCaption->text(),
              QStringLiteral(" If you change \"Search Engine rules\" option, it may negatively effect the task results!"));
    // The second click brings the box back to the engine's rule and the warning goes. It depends
    // on the difference from the rule, not on the box having been touched.
    m_window->chbCaseSensitive->click();
    EXPECT_TRUE(m_window->pnBottomCaption->text().isEmpty());
}

TEST_F(AnalysisWindowRun, ANewSiteShowsTheDefaultsAndTheProfileComesBack)
{
    open(id("201"));
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Optimization :: Site ") + id("201") + QStringLiteral(" :: ") + m_site.base());
    EXPECT_EQ(m_window->Edit1->text(), QString());
    EXPECT_EQ(m_window->Edit1->placeholderText(), QStringLiteral("Your keyword here"));
    EXPECT_EQ(m_window->PlacesText(), QStringLiteral("1,2,3"));
    EXPECT_EQ(m_window->RankingsEdit->text(), QStringLiteral("1,2,3"));
    for (QCheckBox *off : {m_window->chbMetaTitle, m_window->chbMetaDescription, m_window->chbMetaKeywords,
                           m_window->chbHaderText})
        EXPECT_FALSE(off->isChecked()) << off->text().toStdString();
    EXPECT_TRUE(m_window->chbShowReport->isChecked());
    EXPECT_FALSE(m_window->Modified());
    // The profile key was made with the links.
    ASSERT_TRUE(profileKey(id("201")).isValid());

    // The second keyword is left empty on purpose, to see whether the gap survives saving and
    // loading.
    m_window->Edit1->setText(QStringLiteral("garden tools"));
    m_window->Edit3->setText(QStringLiteral("garden shop"));
    m_window->chbCompare->setChecked(true);
    // A click on a mode's label chooses the mode.
    QTest::mouseClick(m_window->Label5, Qt::LeftButton);
    EXPECT_TRUE(m_window->RankingsRadioButton->isChecked());
    m_window->RankingsEdit->clear();
    // Typed key by key, so the text passes through the field's input checks as a user's would. The
    // order 10,1,5 must come back as typed, not sorted.
    QTest::keyClicks(m_window->RankingsEdit, QStringLiteral("10,1,5"));
    QTest::mouseClick(m_window->Label4, Qt::LeftButton);
    EXPECT_TRUE(m_window->WebAdressRadioButton->isChecked());
    EXPECT_EQ(m_window->Label1->text(), QStringLiteral(" &Enter your competition URL: "));
    m_window->WebAdressEdit->clear();
    QTest::keyClicks(m_window->WebAdressEdit, QStringLiteral("www.rival.example"));
    m_window->chbMetaKeywords->setChecked(true);
    EXPECT_TRUE(m_window->Modified());
    const zb::platform::RegKey key = profileKey(id("201"));
    m_window->ProfilerXChangeProfile(QStringLiteral("default"));  // saves first, then reads
    close();
    // The three keywords are stored in one line separated by commas. Those with spaces are quoted,
    // and the empty second one leaves two commas in a row, which keeps "garden shop" in third
    // place.
    EXPECT_EQ(key.readString(QStringLiteral("Kwords")), QStringLiteral("\"garden tools\",,\"garden shop\""));
    EXPECT_EQ(key.readString(QStringLiteral("CompPlace")), QStringLiteral("10,1,5"));
    EXPECT_EQ(key.readString(QStringLiteral("CompURL")), QStringLiteral("www.rival.example"));
    EXPECT_TRUE(key.readBool(QStringLiteral("ShowMetaKw")));

    open(id("201"));
    EXPECT_EQ(m_window->Edit1->text(), QStringLiteral("garden tools"));
    EXPECT_EQ(m_window->Edit2->text(), QString());
    EXPECT_EQ(m_window->Edit3->text(), QStringLiteral("garden shop"));
    EXPECT_EQ(m_window->mKeyWord->toPlainText(), QStringLiteral("garden tools\n\ngarden shop"));
    EXPECT_EQ(m_window->PlacesText(), QStringLiteral("10,1,5"));
    EXPECT_EQ(m_window->CompetitorAddress(), QStringLiteral("www.rival.example"));
    EXPECT_TRUE(m_window->chbMetaKeywords->isChecked());
    // Filling the controls from the profile must not count as a change by the user.
    EXPECT_FALSE(m_window->Modified());
}

TEST_F(AnalysisWindowRun, AProfileKeepsThreeKeywordsAndWhatTheWindowDoesNotShow)
{
    open(id("202"));
    // This first window is closed before the key is written to, so that its own save cannot
    // overwrite the values planted below.
    close();
    const zb::platform::RegKey key = profileKey(id("202"));
    // The window has three keyword fields, so "four" is not loaded, and the next save writes
    // "one,second,three" without it. The other two values have no field in the window and must
    // come through that save untouched.
    key.writeString(QStringLiteral("Kwords"), QStringLiteral("one,two,three,four"));
    key.writeDword(QStringLiteral("ClearRepArcDays"), 7);
    key.writeString(QStringLiteral("ReportsFolder"), QStringLiteral("/elsewhere"));
    open(id("202"));
    EXPECT_EQ(m_window->mKeyWord->toPlainText(), QStringLiteral("one\ntwo\nthree"));
    EXPECT_EQ(m_window->Edit3->text(), QStringLiteral("three"));
    m_window->Edit2->setText(QStringLiteral("second"));
    close();
    EXPECT_EQ(key.readString(QStringLiteral("Kwords")), QStringLiteral("one,second,three"));
    EXPECT_EQ(key.readDword(QStringLiteral("ClearRepArcDays")), 7u);
    EXPECT_EQ(key.readString(QStringLiteral("ReportsFolder")), QStringLiteral("/elsewhere"));
}

TEST_F(AnalysisWindowRun, AProjectChangeSavesTheOldSiteAndLoadsTheNewOne)
{
    open(id("203"));
    m_window->Edit1->setText(QStringLiteral("first site words"));
    // The projects tree asks before it changes the project, then reports it.
    ASSERT_TRUE(m_window->SaveOnLeave());
    m_window->MyrtaneXChangeProject(id("204"), QStringLiteral("Second"), QStringLiteral("www.second.example"));
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Optimization :: Second :: www.second.example"));
    EXPECT_EQ(m_window->ReportFolder, reportFolder(id("204")));
    EXPECT_EQ(m_window->FArchive->Root(), reportFolder(id("204")));
    EXPECT_EQ(m_window->cbPage->currentText(), QStringLiteral("http://www.second.example"));
    EXPECT_EQ(m_window->Edit1->text(), QString());
    EXPECT_EQ(profileKey(id("203")).readString(QStringLiteral("Kwords")), QStringLiteral("\"first site words\",,"));
    m_window->SaveOnLeave();
    m_window->MyrtaneXChangeProject(id("203"), QStringLiteral("Site 203"), m_site.base());
    EXPECT_EQ(m_window->Edit1->text(), QStringLiteral("first site words"));
}

TEST_F(AnalysisWindowRun, LocalModeSwapsThePageFieldForAFile)
{
    open(id("205"));
    chooseEngine(QStringLiteral("Finder"));
    m_window->Edit1->setText(QStringLiteral("seo"));
    EXPECT_TRUE(m_window->sbRun->isEnabled());
    m_window->chbLokalPage->setChecked(true);
    // The window is not shown in this test, so isVisible() would be false throughout.
    // isVisibleTo() tells whether the control would appear if the window did.
    EXPECT_TRUE(m_window->feLokalPage->isVisibleTo(m_window));
    EXPECT_FALSE(m_window->cbPage->isVisibleTo(m_window));
    EXPECT_TRUE(m_window->WebPageToolbarButton97->isVisibleTo(m_window));
    EXPECT_FALSE(m_window->LocalCopyToolbarButton97->isVisibleTo(m_window));
    EXPECT_EQ(m_window->gbPage->title(), QStringLiteral(" &Enter the local page you want to optimize: "));
    // A local page needs its file named.
    EXPECT_FALSE(m_window->sbRun->isEnabled());
    m_window->feLokalPage->setText(QStringLiteral("\"/no/such/page.html\""));
    EXPECT_EQ(m_window->LocalFilePath(), QStringLiteral("/no/such/page.html"));
    // Start becomes available as soon as a file is named. Whether the file exists is found out at
    // the start itself, which then gives the two messages checked below.
    EXPECT_TRUE(m_window->sbRun->isEnabled());
    start();
    ASSERT_TRUE(waitIdle());
    const QStringList lines = talk();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("1:Page to analyze '\"/no/such/page.html\"' not found !!!"));
    EXPECT_EQ(lines.last(), QStringLiteral("1:The task cannot be started !"));
    EXPECT_EQ(m_window->sbRun->text(), QStringLiteral("Start"));
    EXPECT_TRUE(m_window->feLokalPage->isEnabled());

    // The local file analysed: the report names the file.
    const QString file = m_core + QStringLiteral("local page.html");
    QFile page(file);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(gardenPage("Seo basics", "seo for everyone"));
    // Closed before the run starts, so that the written bytes have reached the disk when the
    // analysis reads the file.
    page.close();
    m_window->feLokalPage->setText(QLatin1Char('"') + file + QLatin1Char('"'));
    start();
    ASSERT_TRUE(waitIdle());
    // Exactly one report: the refused start before it must not have filed any.
    ASSERT_EQ(archivedReports(id("205")), 1) << talk().join(QLatin1Char('\n')).toStdString();
    QFile report(m_window->FArchive->Fwb->Page());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly)) << m_window->FArchive->Fwb->Page().toStdString();
    const QByteArray text = report.readAll();
    EXPECT_TRUE(text.contains("local page.html"));
    EXPECT_TRUE(text.contains("<h1>Web page analysis</h1>"));
    // Local mode is kept for the site.
    close();
    EXPECT_TRUE(profileKey(id("205")).readBool(QStringLiteral("LokP")));
    EXPECT_EQ(profileKey(id("205")).readString(QStringLiteral("Lok")), QLatin1Char('"') + file + QLatin1Char('"'));
}

TEST_F(AnalysisWindowRun, AFullRunFilesTheReportAndOpensIt)
{
    open(id("206"));
    chooseEngine(QStringLiteral("Finder"));
    m_window->cbPage->setEditText(QStringLiteral("index.html"));
    m_window->Edit2->setText(QStringLiteral("garden tools"));
    m_window->chbCompare->setChecked(true);
    m_window->RankingsRadioButton->click();
    m_window->RankingsEdit->clear();
    // The comma at the end is an unfinished entry. The run must accept the text and reduce it to
    // "5,1".
    QTest::keyClicks(m_window->RankingsEdit, QStringLiteral("5,1,"));
    start();
    // Checked straight after the click, with no events processed in between: the window must lock
    // its fields within the click, before the user could change them.
    EXPECT_TRUE(m_window->Busy());
    EXPECT_EQ(m_window->sbRun->text(), QStringLiteral("STOP"));
    EXPECT_FALSE(m_window->Edit1->isEnabled());
    EXPECT_FALSE(m_window->FSeList->isEnabled());
    EXPECT_TRUE(m_window->mmWork->isVisibleTo(m_window));
    ASSERT_TRUE(waitIdle());
    // The page was completed with the site; the trailing comma dropped.
    EXPECT_EQ(m_window->cbPage->currentText(), m_site.base() + QStringLiteral("/index.html"));
    EXPECT_EQ(m_window->PlacesText(), QStringLiteral("5,1"));
    ASSERT_EQ(archivedReports(id("206")), 1) << talk().join(QLatin1Char('\n')).toStdString();
    // The progress box kept the run's lines in order.
    const QStringList lines = m_window->mmWork->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("The task started on "))) << lines.front().toStdString();
    EXPECT_TRUE(lines.back().startsWith(QStringLiteral("The task successfully finished on "))) << lines.back().toStdString();
    // The report opened on the "Recommendations" page.
    EXPECT_EQ(m_window->Note->currentIndex(), 1);
    EXPECT_TRUE(m_window->tbbReports->isEnabled());
    EXPECT_TRUE(m_window->tbbReports->isChecked());
    const QString shown = m_window->FArchive->Fwb->Page();
    EXPECT_TRUE(shown.startsWith(reportFolder(id("206")))) << shown.toStdString();
    QFile report(shown);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_TRUE(text.contains("Comparison with the pages ranked high"));
    EXPECT_TRUE(text.contains("/p1.html"));
    EXPECT_TRUE(text.contains("/p5.html"));
    // The window is ready for the next run.
    EXPECT_EQ(m_window->sbRun->text(), QStringLiteral("Start"));
    EXPECT_TRUE(m_window->sbRun->isEnabled());
    EXPECT_FALSE(m_window->JobProgress->isVisibleTo(m_window));
    EXPECT_FALSE(m_window->mmWork->isVisibleTo(m_window));
    EXPECT_TRUE(m_window->Edit1->isEnabled());
    EXPECT_TRUE(m_window->RankingsEdit->isEnabled());
}

// Start is offered only with a page, an engine and a keyword; a press that
// reaches the window without them (its click handler) starts nothing and
// says "Not enough data to start the task!" in the message log.
TEST_F(AnalysisWindowRun, AStartWithoutItsDataSaysSoAndStartsNothing)
{
    open(id("214"));
    chooseEngine(QStringLiteral("Finder"));
    m_window->cbPage->setEditText(m_site.url("/index.html"));
    // keyword lines that are all blank are no keyword
    m_window->Edit1->setText(QStringLiteral("   "));
    m_window->Edit2->clear();
    m_window->Edit3->clear();
    EXPECT_FALSE(m_window->sbRun->isEnabled());
    {
        std::lock_guard guard(m_lock);
        m_talk.clear();
    }
    // The handler is called directly because click() has no effect on a disabled button, and the
    // check inside the handler is what is tested here.
    m_window->sbRun->OnClick(m_window->sbRun);
    EXPECT_EQ(talk(), QStringList{QStringLiteral("2:Not enough data to start the task!")});
    EXPECT_FALSE(m_window->Busy());
    EXPECT_EQ(m_window->sbRun->text(), QStringLiteral("Start"));
    EXPECT_FALSE(m_window->mmWork->isVisibleTo(m_window));
    EXPECT_EQ(m_site.count("GET", nullptr) + m_site.count("HEAD", nullptr), 0);
    EXPECT_EQ(archivedReports(id("214")), 0);
    // with the keyword the same press starts the run
    m_window->Edit1->setText(QStringLiteral("garden tools"));
    EXPECT_TRUE(m_window->sbRun->isEnabled());
}

TEST_F(AnalysisWindowRun, StopEndsTheRunWithoutAReport)
{
    // A fatal assertion inside a helper leaves just the helper. The macro passes it on, so the
    // test does not continue without a running job.
    ASSERT_NO_FATAL_FAILURE(startSlowRun(id("207")));
    // While a run is under way, the button that started it stops it.
    m_window->sbRun->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(archivedReports(id("207")), 0);
    EXPECT_EQ(m_window->Note->currentIndex(), 0);
    EXPECT_FALSE(m_window->tbbReports->isEnabled());
    EXPECT_EQ(m_window->sbRun->text(), QStringLiteral("Start"));
    EXPECT_FALSE(m_window->JobProgress->isVisibleTo(m_window));
    EXPECT_FALSE(m_window->mmWork->isVisibleTo(m_window));
    // The progress box is hidden after the run but keeps its text, so the closing line can still
    // be read.
    const QStringList lines = m_window->mmWork->toPlainText().split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.back().startsWith(QStringLiteral("Successful task termination on "))) << lines.back().toStdString();
}

TEST_F(AnalysisWindowRun, AWindowDroppedDuringARunStopsItAndOutlivesItsJobs)
{
    ASSERT_NO_FATAL_FAILURE(startSlowRun(id("213")));
    // Taken before the delete, because the group is derived from the window's handle and the
    // window cannot be asked afterwards.
    const JobGroupId group = JobGroupId(m_window->Handle());
    delete m_window.data();
    // No job of the run is left to write into the window's lines.
    std::int32_t jobs = -1, running = -1;
    ASSERT_EQ(m_jobs.GetGroupCounts(group, &jobs, &running), S_OK);
    EXPECT_EQ(jobs, 0);
    EXPECT_EQ(archivedReports(id("213")), 0);
}

TEST_F(AnalysisWindowRun, ClosingWhileRunningAsksAndClosesWhenTheRunHasEnded)
{
    ASSERT_NO_FATAL_FAILURE(startSlowRun(id("208")));
    m_answer = zb::platform::mrNo;
    EXPECT_FALSE(m_window->CloseQuery());
    EXPECT_TRUE(m_window->Busy());
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_EQ(m_boxes[0], QStringLiteral("The task is running! Are you sure you want to cancel it?"));
    m_answer = zb::platform::mrYes;
    // Agreeing to cancel still returns false, because the run needs time to end. The window
    // remembers the wish and deletes itself later, which the next step sees through the QPointer.
    EXPECT_FALSE(m_window->CloseQuery());
    // The window closes by itself once the task has ended.
    EXPECT_TRUE(processEventsUntil([&] { return m_window.isNull(); }, 120000));
    EXPECT_EQ(archivedReports(id("208")), 0);
}

} // namespace
