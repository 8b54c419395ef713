// The audit window's projects tree and session flow, as the host runs the
// tool: the window opens on a site of the projects tree, a scan of a local
// site is saved when the window closes and comes back when it opens again,
// a switch to another project with unsaved results asks and saves first, and
// a save that fails leaves the window open and the previous session whole.
// The window lives in the plug-in module: the test finds its parts by name
// and answers its questions as a user would.

#include "tools/audit/ui/Dezezev.h"

#include "host/core/ProjectsData.h"
#include "host/ui/Main.h"
#include "host/ui/uHost.h"
#include "platform/core/CorePath.h"
#include "platform/messages/Messages.h"
#include "platform/ui/Dialogs.h"
#include "shared/zbcommon/forms/OleControl.h"
#include "shared/zbcommon/uHandlesList.h"
#include "testing/gtest/TestSupport.h"
#include "testing/httpserver/TestHttpServer.h"
#include "testing/sitegen/SiteGenerator.h"
#include "tests/tools/audit/ui/WindowParts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace zb::host;
using zb::testing::BoxAnswerer;
using zb::testing::HelpThenAnswer;
using zb::testing::closeAsking;
using zb::testing::closeWindow;
using zb::testing::closeAuditWindows;
using zb::testing::panel;
using zb::testing::processEventsUntil;
using zb::testing::rows;

namespace {

constexpr int kPages = 30;
// The main list shows the pages under their summary row.
constexpr int kListed = kPages + 1;

void registerModule(const char *file)
{
    ASSERT_TRUE(zb::testing::registerInProcess(QLatin1String(file)));
}

bool progressShown()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("ProgressWindow") && w->isVisible())
            return true;
    return false;
}

QByteArray fileBytes(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class AuditSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerModule("libDezezev.so");
        registerModule("libMyrtane.so");
        m_site.serve(m_server);
        // Ids of their own (site ids hold up to 25 characters): sessions and
        // the host's last site per tool stay apart from the other tests'.
        static int test = 0;
        ++test;
        m_idA = QStringLiteral("sessA%1").arg(test);
        m_idB = QStringLiteral("sessB%1").arg(test);
        m_data.addFolder(QStringLiteral("f1"), QStringLiteral("Demo"));
        m_data.addSite(QStringLiteral("f1"), m_idA, m_server.url(QStringLiteral("/")), QStringLiteral("Site A"), 4);
        m_data.addSite(QStringLiteral("f1"), m_idB, QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("Site B"), 0);
        m_host = std::make_unique<THostForm>(QStringList{QStringLiteral("-none")}, &m_data);
        m_host->resize(1000, 700);
        m_host->show();
        RegisterHostClassObjects();
        QObject::connect(m_host.get(), &THostForm::MessageLogged, m_host.get(),
                         [this](const QString &, const QString &, const QString &, const QString &,
                                const QString &Message, int Status, double) {
                             m_log << QString::number(Status) + QLatin1Char(':') + Message;
                         });
    }
    void TearDown() override
    {
        // No job of a window may still call into it while the host goes.
        BoxAnswerer no(QMessageBox::No);
        EXPECT_TRUE(closeAuditWindows(m_host.get()));
        m_host.reset();
        RevokeHostClassObjects();
    }

    QString folder(const QString &id) const { return zb::platform::corePath() + QStringLiteral("/Dezezev/") + id; }
    QString linksFile(const QString &id) const { return folder(id) + QStringLiteral("/links.") + id; }

    // Opens the tool (on site A) and waits until the window is ready.
    QWidget *open()
    {
        int k = 0;
        for (int i = 1; i <= m_host->PluginCount(); ++i)
            if (m_host->Plugin(i).ClassID == CLASS_Dezezev)
                k = i;
        if (k == 0)
            return nullptr;
        m_host->PluginExecute(k);
        if (m_host->RunningCount() != 1)
            return nullptr;
        QMdiSubWindow *sub = m_host->FindChildByHandle(m_host->RunningItem(0).Handle);
        QWidget *form = sub ? sub->findChild<QWidget *>(QStringLiteral("AuditForm")) : nullptr;
        return form && waitReady(form) ? form : nullptr;
    }
    // No session job runs: the controls are unlocked and no progress shows.
    static bool waitReady(QWidget *form)
    {
        auto *run = form->findChild<QToolButton *>(QStringLiteral("tbbRun"));
        return processEventsUntil([&] { return run->isEnabled() && !progressShown(); }, 20000);
    }
    // The scan's control job still runs a moment after the final status,
    // and the window refuses a close or a switch until it has ended: its
    // group is the window's own handle.
    bool scanJobsEnded(QWidget *form)
    {
        return processEventsUntil(
            [&] {
                std::int32_t jobs = 0, running = 0;
                return m_host->JobManager().GetGroupCounts(zb::platform::handleOf(form), &jobs, &running) == S_OK
                    && jobs == 0;
            },
            20000);
    }
    bool scan(QWidget *form)
    {
        auto *run = form->findChild<QToolButton *>(QStringLiteral("tbbRun"));
        auto *scanView = form->findChild<QWidget *>(QStringLiteral("AuditScanView"));
        // A click while the session reader still ends is refused: again.
        return processEventsUntil(
                   [&] {
                       if (!scanView->isVisible() && run->isVisible() && run->isEnabled())
                           run->click();
                       return scanView->isVisible();
                   },
                   10000)
            && processEventsUntil(
                   [&] { return !scanView->isVisible() && panel(form, 7) == QStringLiteral("Check finished"); }, 60000)
            && scanJobsEnded(form);
    }
    static TMyrtaneX *tree(QWidget *form)
    {
        return dynamic_cast<TMyrtaneX *>(form->findChild<QWidget *>(QStringLiteral("MyrtaneX")));
    }
    QString caption(const QString &desc, const QString &url) const
    {
        return QStringLiteral("Dezezev :: %1 :: %2").arg(desc, url);
    }
    QString question() const
    {
        return caption(QStringLiteral("Site A"), m_server.url(QStringLiteral("/")))
            + QStringLiteral("\r\n\r\nSave changes?");
    }
    // Scans site A and closes the window, saving the session.
    void scanSaveAndClose()
    {
        QWidget *form = open();
        ASSERT_TRUE(form);
        ASSERT_TRUE(scan(form));
        BoxAnswerer yes(QMessageBox::Yes);
        QPointer<QWidget> alive(form);
        ASSERT_TRUE(closeAsking(form, yes));
        ASSERT_TRUE(processEventsUntil([&] { return alive.isNull(); }, 20000));
        EXPECT_EQ(yes.texts, QStringList{question()});
    }

    zb::testing::TestHttpServer m_server;
    zb::testing::SiteGenerator m_site{kPages, 3};
    TProjectsMemoryData m_data;
    std::unique_ptr<THostForm> m_host;
    QString m_idA, m_idB;
    QStringList m_log;
};

} // namespace

TEST_F(AuditSessionTest, TheListsComeBackFromTheSessionWhenTheWindowOpensAgain)
{
    QWidget *form = open();
    ASSERT_TRUE(form);
    // The projects tree shows the site the window opened on.
    TMyrtaneX *projects = tree(form);
    ASSERT_TRUE(projects);
    EXPECT_EQ(projects->CurrentSiteID(), m_idA);
    EXPECT_EQ(form->windowTitle(), caption(QStringLiteral("Site A"), m_server.url(QStringLiteral("/"))));
    // Nothing to save: no question.
    ASSERT_TRUE(closeWindow(form));

    ASSERT_NO_FATAL_FAILURE(scanSaveAndClose());
    ASSERT_TRUE(QFile::exists(linksFile(m_idA)));
    EXPECT_FALSE(QFile::exists(folder(m_idA) + QStringLiteral("/links.$$$")));

    form = open();
    ASSERT_TRUE(form);
    ASSERT_TRUE(processEventsUntil([&] { return rows(form, "AuditListView") == kListed; }, 20000))
        << rows(form, "AuditListView");
    EXPECT_EQ(panel(form, 1), QStringLiteral("pages   30"));
    EXPECT_EQ(panel(form, 2), QStringLiteral("objects   30"));
    EXPECT_EQ(panel(form, 3), QStringLiteral("checked   30"));
    EXPECT_EQ(panel(form, 4), QStringLiteral("errors    0"));
    EXPECT_EQ(form->findChild<QToolButton *>(QStringLiteral("tbbRun"))->text(), QStringLiteral("Scan"));
    // A loaded session is not a change: the window closes without asking.
    BoxAnswerer cancel(QMessageBox::Cancel);
    EXPECT_TRUE(closeWindow(form));
    EXPECT_TRUE(cancel.texts.isEmpty());
}

TEST_F(AuditSessionTest, ASwitchWithUnsavedResultsAsksAndSavesBeforeItSwitches)
{
    QWidget *form = open();
    ASSERT_TRUE(form);
    ASSERT_TRUE(scan(form));
    TMyrtaneX *projects = tree(form);
    ASSERT_TRUE(projects);

    // Cancel keeps the site and its results.
    BoxAnswerer answers(QMessageBox::Cancel);
    projects->SetCurrentSiteID(m_idB);
    EXPECT_EQ(answers.texts, QStringList{question()});
    EXPECT_EQ(projects->CurrentSiteID(), m_idA);
    EXPECT_EQ(rows(form, "AuditListView"), kListed);
    EXPECT_FALSE(QFile::exists(linksFile(m_idA)));

    // Yes keeps the old site until the session is saved, then switches
    // without asking again.
    answers.answer(QMessageBox::Yes);
    projects->SetCurrentSiteID(m_idB);
    EXPECT_EQ(projects->CurrentSiteID(), m_idA);
    const QString captionB = caption(QStringLiteral("Site B"), QStringLiteral("http://127.0.0.1:9/"));
    ASSERT_TRUE(processEventsUntil([&] { return form->windowTitle() == captionB; }, 20000))
        << form->windowTitle().toStdString();
    EXPECT_EQ(answers.texts.size(), 2);
    EXPECT_EQ(projects->CurrentSiteID(), m_idB);
    EXPECT_TRUE(QFile::exists(linksFile(m_idA)));
    ASSERT_TRUE(waitReady(form));
    EXPECT_EQ(rows(form, "AuditListView"), 0);
    EXPECT_EQ(panel(form, 1), QStringLiteral("pages    0"));

    // Back to A (B has nothing to save): its session comes back.
    projects->SetCurrentSiteID(m_idA);
    ASSERT_TRUE(processEventsUntil([&] { return rows(form, "AuditListView") == kListed; }, 20000));
    EXPECT_EQ(answers.texts.size(), 2);
    EXPECT_EQ(m_host->RunningItem(0).SiteID, m_idA);
}

// "Save changes?" has Yes, No, Cancel and Help: Help shows the audit's own
// page at the question's section (the host's router, asked by the box) and
// the question stays until it is answered.
// The question names the site as the window's title does (its name and
// address, the user's own text): a name that looks like markup shows as
// written.
TEST_F(AuditSessionTest, TheSaveQuestionShowsTheSitesNameAsWritten)
{
    QWidget *form = open();
    ASSERT_TRUE(form);
    ASSERT_TRUE(scan(form));
    const QString title = caption(QStringLiteral("<b>Shop</b> & <i>more</i>"), m_server.url(QStringLiteral("/")));
    form->setWindowTitle(title);
    BoxAnswerer answers(QMessageBox::Cancel);
    tree(form)->SetCurrentSiteID(m_idB);
    ASSERT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts[0].startsWith(title)) << answers.texts[0].toStdString();
    EXPECT_EQ(answers.plain, QList<bool>{true});
    EXPECT_EQ(tree(form)->CurrentSiteID(), m_idA);
}

TEST_F(AuditSessionTest, TheSaveQuestionsHelpShowsTheAuditsTopicAndTheQuestionStays)
{
    QWidget *form = open();
    ASSERT_TRUE(form);
    ASSERT_TRUE(scan(form));
    QList<QUrl> shown;
    THostForm::SetUrlOpener([&](const QUrl &Url) { return shown << Url, true; });
    HelpThenAnswer cancel(QMessageBox::Cancel);
    tree(form)->SetCurrentSiteID(m_idB);
    THostForm::SetUrlOpener(nullptr);
    EXPECT_EQ(cancel.buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Help"), QStringLiteral("No"),
                                           QStringLiteral("Yes")}));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].toLocalFile().endsWith(QStringLiteral("/Help/dezezev/index.html"))) << shown[0].toString().toStdString();
    EXPECT_EQ(shown[0].fragment(), QStringLiteral("c5908"));
    EXPECT_TRUE(fileBytes(shown[0].toLocalFile()).contains("id=\"c5908\""));
    EXPECT_TRUE(cancel.stayed);
    // Cancel after the help: the site stays, with its results.
    EXPECT_EQ(tree(form)->CurrentSiteID(), m_idA);
    EXPECT_EQ(rows(form, "AuditListView"), kListed);
}

TEST_F(AuditSessionTest, AFailedSaveNeitherClosesNorLosesThePreviousSession)
{
    ASSERT_NO_FATAL_FAILURE(scanSaveAndClose());
    const QByteArray saved = fileBytes(linksFile(m_idA));
    ASSERT_FALSE(saved.isEmpty());

    QWidget *form = open();
    ASSERT_TRUE(form);
    ASSERT_TRUE(processEventsUntil([&] { return rows(form, "AuditListView") == kListed; }, 20000));
    ASSERT_TRUE(scan(form));
    // A backup that cannot be removed (a folder holds its name): the save
    // fails at its first step.
    const QString blocker = folder(m_idA) + QStringLiteral("/links.$$$");
    ASSERT_TRUE(QDir().mkpath(blocker + QStringLiteral("/held")));

    BoxAnswerer answers(QMessageBox::Yes);
    QPointer<QWidget> alive(form);
    m_log.clear();
    ASSERT_TRUE(closeAsking(form, answers));
    ASSERT_TRUE(processEventsUntil(
        [&] { return !m_log.filter(QStringLiteral("Cannot overwrite session backup files")).isEmpty(); }, 20000))
        << m_log.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(waitReady(form));
    // The window stays: the close waits for a message the failed save never sends.
    QCoreApplication::processEvents();
    ASSERT_FALSE(alive.isNull());
    EXPECT_EQ(m_log.filter(QStringLiteral("1:")).size(), 1) << m_log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(fileBytes(linksFile(m_idA)), saved);
    EXPECT_EQ(rows(form, "AuditListView"), kListed);

    // Asking again is possible; without saving the window closes.
    ASSERT_TRUE(QDir(blocker).removeRecursively());
    answers.answer(QMessageBox::No);
    ASSERT_TRUE(closeAsking(form, answers));
    ASSERT_TRUE(processEventsUntil([&] { return alive.isNull(); }, 10000));
    EXPECT_EQ(answers.texts, (QStringList{question(), question()}));
    EXPECT_EQ(fileBytes(linksFile(m_idA)), saved);

    form = open();
    ASSERT_TRUE(form);
    EXPECT_TRUE(processEventsUntil([&] { return rows(form, "AuditListView") == kListed; }, 20000));
}

// File > Exit with unsaved results: "Do you want to close Zembra ?" Yes, then
// the audit's "Save changes?" Yes. The audit closes once its session is
// saved, and the suite ends with it; a save that fails keeps both open, and
// the next Exit asks again.
TEST_F(AuditSessionTest, ExitSavesTheSessionAndThenEndsTheSuite)
{
    QStringList hostQuestions;
    zb::platform::SetDialogHook([&](const QString &Text, zb::platform::TMsgDlgType, int) {
        hostQuestions << Text;
        return int(zb::platform::mrYes);
    });
    struct Unhook
    {
        ~Unhook() { zb::platform::SetDialogHook(nullptr); }
    } unhook;
    ASSERT_NO_FATAL_FAILURE(scanSaveAndClose());
    const QByteArray saved = fileBytes(linksFile(m_idA));
    QWidget *form = open();
    ASSERT_TRUE(form);
    ASSERT_TRUE(processEventsUntil([&] { return rows(form, "AuditListView") == kListed; }, 20000));
    ASSERT_TRUE(scan(form));
    QPointer<QWidget> alive(form);

    // The save fails: the window and the host stay.
    const QString blocker = folder(m_idA) + QStringLiteral("/links.$$$");
    ASSERT_TRUE(QDir().mkpath(blocker + QStringLiteral("/held")));
    BoxAnswerer yes(QMessageBox::Yes);
    m_log.clear();
    EXPECT_FALSE(m_host->close());
    ASSERT_TRUE(processEventsUntil(
        [&] { return !m_log.filter(QStringLiteral("Cannot overwrite session backup files")).isEmpty(); }, 20000))
        << m_log.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(waitReady(form));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(alive.isNull());
    EXPECT_TRUE(m_host->isVisible());
    EXPECT_EQ(yes.texts, QStringList{question()});
    EXPECT_EQ(fileBytes(linksFile(m_idA)), saved);

    // Exit again: saved, the window closes and the suite ends.
    ASSERT_TRUE(QDir(blocker).removeRecursively());
    EXPECT_FALSE(m_host->close());
    ASSERT_TRUE(processEventsUntil([&] { return !m_host->isVisible(); }, 20000));
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(hostQuestions, QStringList(2, QStringLiteral("Do you want to close Zembra ?")));
    EXPECT_EQ(yes.texts, (QStringList{question(), question()}));
    EXPECT_FALSE(fileBytes(linksFile(m_idA)).isEmpty());
}

TEST_F(AuditSessionTest, OnlyBackupsFoundAreOfferedAndLoadOnlyWhenChosen)
{
    ASSERT_NO_FATAL_FAILURE(scanSaveAndClose());
    // A save cut off after it removed the current files: the backups hold it.
    for (const char *base : {"links", "pages"})
        ASSERT_TRUE(QFile::rename(folder(m_idA) + QLatin1Char('/') + QLatin1String(base) + QLatin1Char('.') + m_idA,
                                  folder(m_idA) + QLatin1Char('/') + QLatin1String(base) + QStringLiteral(".$$$")));

    for (const char *button : {"btnNone", "btnLoad"}) {
        QStringList seen;
        QTimer chooser;
        QObject::connect(&chooser, &QTimer::timeout, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog || dialog->objectName() != QLatin1String("frmReadOpt"))
                return;
            for (const char *row : {"rbActual", "rbBackup", "rbOld", "rbOldBackup"}) {
                auto *rb = dialog->findChild<QRadioButton *>(QLatin1String(row));
                seen << QStringLiteral("%1 %2%3%4")
                            .arg(QLatin1String(row), rb->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("-"),
                                 rb->isChecked() ? QStringLiteral(" checked") : QString(),
                                 rb->isVisibleTo(dialog) ? QString() : QStringLiteral(" hidden"));
            }
            dialog->findChild<QPushButton *>(QLatin1String(button))->click();
        });
        chooser.start(10);
        QWidget *form = open();
        ASSERT_TRUE(form);
        ASSERT_TRUE(processEventsUntil([&] { return !seen.isEmpty(); }, 20000)) << button;
        EXPECT_EQ(seen, (QStringList{QStringLiteral("rbActual -"), QStringLiteral("rbBackup enabled checked"),
                                     QStringLiteral("rbOld - hidden"), QStringLiteral("rbOldBackup - hidden")}))
            << button;
        const int expected = QLatin1String(button) == QLatin1String("btnLoad") ? kListed : 0;
        EXPECT_TRUE(processEventsUntil([&] { return rows(form, "AuditListView") == expected; }, 20000))
            << button << ": " << rows(form, "AuditListView");
        ASSERT_TRUE(closeWindow(form));
    }
}

TEST_F(AuditSessionTest, ChangedProjectsReachTheTreeAndTheCaption)
{
    QWidget *form = open();
    ASSERT_TRUE(form);
    zb::dataset::DataSet &sites = m_data.SitesCDS();
    ASSERT_TRUE(sites.Locate(QStringLiteral("SiteID"), m_idA));
    sites.Edit();
    sites.FieldByName(QStringLiteral("SiteDesc"))->SetAsString(QStringLiteral("Site A renamed"));
    sites.Post();
    // The host tells every projects tree that the projects changed.
    ProjectsHandlesList.ForEach([](zb::platform::HWND h, int flag) { zb::platform::postMessage(h, 3016, flag); },
                                ufSites);
    const QString renamed = caption(QStringLiteral("Site A renamed"), m_server.url(QStringLiteral("/")));
    EXPECT_TRUE(processEventsUntil([&] { return form->windowTitle() == renamed; }, 5000))
        << form->windowTitle().toStdString();
    EXPECT_EQ(tree(form)->CurrentSiteID(), m_idA);
    auto *nodes = tree(form)->findChild<QTreeWidget *>(QStringLiteral("TreeView"));
    ASSERT_TRUE(nodes);
    EXPECT_EQ(nodes->findItems(QStringLiteral("Site A renamed"), Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
}
