// The plug-in as the host runs it: registered by the module's own exports,
// listed among the host's tools, opened on a site whose pages a local
// server serves, a scan run to its end from the window's button, Stop and
// Close while jobs run. The window lives in the plug-in module, so the test
// finds its parts by their names.

#include "tools/audit/ui/Dezezev.h"

#include "host/core/ProjectsData.h"
#include "platform/ui/Dialogs.h"
#include "host/ui/Main.h"
#include "host/ui/uSettings.h"
#include "platform/com/ComServer.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/Cat.h"
#include "shared/zbcommon/ServerComponents.h"
#include "testing/gtest/TestSupport.h"
#include "testing/gtest/ToolPluginAnswers.h"
#include "testing/httpserver/TestHttpServer.h"
#include "testing/sitegen/SiteGenerator.h"
#include "tests/components/ComponentsTestSupport.h"
#include "tests/tools/audit/ui/WindowParts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtTest/QTest>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace zb::host;
using zb::testing::closeWindow;
using zb::testing::panel;
using zb::testing::processEventsUntil;
using zb::testing::rows;

namespace {

class AuditPluginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zb::platform::SetDialogHook([](const QString &, zb::platform::TMsgDlgType, int) { return int(zb::platform::mrNo); });
        ASSERT_TRUE(zb::testing::registerInProcess(QStringLiteral("libDezezev.so"), &m_module));
        // The window takes the general audit options from the configurator.
        zb::testing::registerModules({"Tavrin", "Pelagor"});
    }
    void TearDown() override
    {
        if (m_host) {
            EXPECT_TRUE(zb::testing::closeAuditWindows(m_host.get()));
        }
        m_host.reset();
        zb::platform::SetDialogHook(nullptr);
    }

    THostForm &makeHost()
    {
        m_host = std::make_unique<THostForm>(QStringList{QStringLiteral("-none")}, &m_data);
        m_host->resize(1000, 700);
        m_host->show();
        return *m_host;
    }
    int pluginNumber() const
    {
        for (int k = 1; k <= m_host->PluginCount(); ++k)
            if (m_host->Plugin(k).ClassID == CLASS_Dezezev)
                return k;
        return 0;
    }
    // Opens the tool on the demo site and answers its window.
    QWidget *openOn(const QString &url)
    {
        m_data.addFolder(QStringLiteral("f1"), QStringLiteral("Demo"));
        m_data.addSite(QStringLiteral("f1"), QStringLiteral("demo1"), url, QStringLiteral("Demo site"), 4);
        THostForm &host = makeHost();
        const int k = pluginNumber();
        if (k == 0)
            return nullptr;
        host.PluginExecute(k);
        if (host.RunningCount() != 1)
            return nullptr;
        QMdiSubWindow *sub = host.FindChildByHandle(host.RunningItem(0).Handle);
        return sub ? sub->findChild<QWidget *>(QStringLiteral("AuditForm")) : nullptr;
    }

    // Closes the window and the host, starts a host again and opens the tool
    // there, on the same site; answers its window.
    QWidget *reopen(QWidget *form)
    {
        if (!closeWindow(form))
            return nullptr;
        m_host.reset();
        THostForm &host = makeHost();
        host.PluginExecute(pluginNumber());
        if (host.RunningCount() != 1)
            return nullptr;
        QMdiSubWindow *sub = host.FindChildByHandle(host.RunningItem(0).Handle);
        return sub ? sub->findChild<QWidget *>(QStringLiteral("AuditForm")) : nullptr;
    }

    TProjectsMemoryData m_data;
    std::unique_ptr<THostForm> m_host;
    void *m_module = nullptr;
    // The window's own questions ("Save changes?") are answered No.
    zb::testing::BoxAnswerer m_boxes{QMessageBox::No};
};

} // namespace

TEST_F(AuditPluginTest, TheObjectAnswersTheHostAsATool)
{
    zb::testing::expectToolAnswers(
        CLASS_Dezezev, {QStringLiteral("5. Dezezev|Check links and analyze usability of your site"), 5000, 5999,
                        QStringLiteral("dezezev.chm"), QStringLiteral("CSHelp.txt"),
                        QUuid(QStringLiteral("{B593C636-37DC-11D5-AEF9-000021284AFD}")),
                        QUuid(QStringLiteral("{D29DB2DA-60A2-4B4F-898E-4C37AD3E894D}"))});
    zb::com::ComPtr<IPlugin> plugin;
    ASSERT_EQ(zb::com::CoCreateInstance(CLASS_Dezezev, plugin), S_OK);
    // Terminating before a window was made does nothing.
    EXPECT_EQ(plugin->TerminatePlugin(), S_OK);
}

TEST_F(AuditPluginTest, RegistrationListsTheToolAndUnregistrationDropsIt)
{
    THostForm &host = makeHost();
    const int k = pluginNumber();
    ASSERT_GT(k, 0);
    EXPECT_EQ(host.Plugin(k).ClassID, CLASS_Dezezev);
    m_host.reset();

    auto unreg = reinterpret_cast<HRESULT (*)()>(dlsym(m_module, "DllUnregisterServer"));
    ASSERT_EQ(unreg(), S_OK);
    makeHost();
    EXPECT_EQ(pluginNumber(), 0);
    IUnknown *none = nullptr;
    EXPECT_EQ(zb::com::CoCreateInstance(CLASS_Dezezev, IUnknown::IID, reinterpret_cast<void **>(&none)),
              HRESULT(0x80040154));
}

TEST_F(AuditPluginTest, AScanOfTheSiteRunsToTheEndFromTheWindow)
{
    zb::testing::TestHttpServer server;
    const zb::testing::SiteGenerator site(40, 3);
    site.serve(server);
    QWidget *form = openOn(server.url(QStringLiteral("/")));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Dezezev :: Demo site :: ") + server.url(QStringLiteral("/")));
    auto *run = form->findChild<QToolButton *>(QStringLiteral("tbbRun"));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->text(), QStringLiteral("Scan"));
    run->click();
    auto *scanView = form->findChild<QWidget *>(QStringLiteral("AuditScanView"));
    ASSERT_TRUE(processEventsUntil([&] { return scanView->isVisible(); }, 10000));
    ASSERT_TRUE(processEventsUntil([&] { return !scanView->isVisible() && panel(form, 7) == QStringLiteral("Check finished"); },
                                   60000))
        << panel(form, 7).toStdString();
    // Every page and nothing else: the generated site links only its own pages.
    EXPECT_EQ(panel(form, 1), QStringLiteral("pages   40"));
    EXPECT_EQ(panel(form, 4), QStringLiteral("errors    0"));
    EXPECT_EQ(panel(form, 2), QStringLiteral("objects   40"));
    EXPECT_EQ(panel(form, 3), QStringLiteral("checked   40"));
    EXPECT_EQ(panel(form, 5), QStringLiteral("orphaned - N/A"));
    EXPECT_TRUE(panel(form, 0).startsWith(QStringLiteral("time 00:00:")));
    EXPECT_EQ(rows(form, "AuditScanView"), 40);
    // The pages list: every page under the "All pages" row.
    EXPECT_EQ(rows(form, "AuditListView"), 41);
    EXPECT_EQ(run->text(), QStringLiteral("Scan"));

    // Idle: the window closes.
    EXPECT_TRUE(closeWindow(form));
}

TEST_F(AuditPluginTest, TheScanFollowsTheConfiguratorsOptions)
{
    // The profile every project uses limits the scan to a few pages.
    {
        TPelagor pelagor;
        TAuditGenReg record = AuditGenRegDefaults();
        record.RBScan = 2;
        record.ScanLinks = 5;
        pelagor.Record2Registry(QStringLiteral("default"), record);
    }
    struct Restore
    {
        ~Restore()
        {
            TPelagor pelagor;
            pelagor.Record2Registry(QStringLiteral("default"), AuditGenRegDefaults());
        }
    } restore;
    zb::testing::TestHttpServer server;
    const zb::testing::SiteGenerator site(40, 3);
    site.serve(server);
    QWidget *form = openOn(server.url(QStringLiteral("/")));
    ASSERT_TRUE(form);
    form->findChild<QToolButton *>(QStringLiteral("tbbRun"))->click();
    auto *scanView = form->findChild<QWidget *>(QStringLiteral("AuditScanView"));
    ASSERT_TRUE(processEventsUntil([&] { return scanView->isVisible(); }, 10000));
    // The interface unlocks a moment before the last counts are drained:
    // wait for the final status, which comes after both.
    ASSERT_TRUE(processEventsUntil([&] { return !scanView->isVisible() && panel(form, 7) == QStringLiteral("Check finished"); },
                                   60000))
        << panel(form, 7).toStdString();
    // The crawl stops adding URLs once the records outnumber the limit: the
    // start page and five more, not the forty of the site.
    EXPECT_EQ(panel(form, 3), QStringLiteral("checked    6"));
}

TEST_F(AuditPluginTest, CloseIsRefusedWhileTheScanRunsAndStopEndsIt)
{
    zb::testing::TestHttpServer server;
    const zb::testing::SiteGenerator site(2000, 5);
    site.serve(server);
    QWidget *form = openOn(server.url(QStringLiteral("/")));
    ASSERT_TRUE(form);
    form->findChild<QToolButton *>(QStringLiteral("tbbRun"))->click();
    ASSERT_TRUE(processEventsUntil([&] { return rows(form, "AuditScanView") > 10; }, 20000));

    QPointer<QWidget> alive(form);
    form->close();
    QCoreApplication::processEvents();
    ASSERT_FALSE(alive.isNull());

    auto *stop = form->findChild<QToolButton *>(QStringLiteral("tbbAbort"));
    ASSERT_TRUE(stop && stop->isVisible());
    stop->click();
    auto *run = form->findChild<QToolButton *>(QStringLiteral("tbbRun"));
    ASSERT_TRUE(processEventsUntil([&] { return panel(form, 7) == QStringLiteral("Process aborted by user"); }, 30000))
        << panel(form, 7).toStdString();
    EXPECT_TRUE(run->isVisible());
    EXPECT_FALSE(stop->isVisible());
    // A stopped full scan offers to continue.
    EXPECT_EQ(run->text(), QStringLiteral("Continue "));
    // The control job returns from its last step just after the window's;
    // then the window closes.
    EXPECT_TRUE(processEventsUntil(
        [&] {
            if (alive)
                alive->close();
            return alive.isNull();
        },
        10000));
}

TEST_F(AuditPluginTest, TheLayoutComesBackOnTheNextStart)
{
    QWidget *form = openOn(QStringLiteral("http://127.0.0.1:9/"));
    ASSERT_TRUE(form);
    auto *splitter = form->findChild<QSplitter *>(QStringLiteral("Splitter"));
    auto *left = form->findChild<QWidget *>(QStringLiteral("PanelLeft"));
    auto *tabs = form->findChild<QTabWidget *>(QStringLiteral("NavigatePages"));
    ASSERT_TRUE(splitter && left && tabs);
    // A first start: two halves.
    EXPECT_TRUE(processEventsUntil(
        [&] { return splitter->width() > 200 && qAbs(left->width() - splitter->width() / 2) <= splitter->handleWidth(); }))
        << left->width() << " of " << splitter->width();

    splitter->setSizes({150, splitter->width() - 150 - splitter->handleWidth()});
    tabs->setCurrentIndex(2);
    const int width = left->width();
    form = reopen(form);
    ASSERT_TRUE(form);
    left = form->findChild<QWidget *>(QStringLiteral("PanelLeft"));
    ASSERT_TRUE(processEventsUntil([&] { return left->width() == width; })) << left->width() << " != " << width;
    EXPECT_EQ(form->findChild<QTabWidget *>(QStringLiteral("NavigatePages"))->currentIndex(), 2);
}

// The left panel fits the tab shown: the Report and History tabs, and the
// browser page of the Site tab, give it 30 % of the window's width; the Site
// tab gives back the width the user dragged it to. Both come back after a
// reopen on the tab the window was left on.
TEST_F(AuditPluginTest, TheLeftPanelFitsTheTabShownAndComesBackAfterAReopen)
{
    zb::platform::Registry::currentUser().deleteKey(QStringLiteral("Software\\Zembra\\Dezezev\\UI"));
    QWidget *form = openOn(QStringLiteral("http://127.0.0.1:9/"));
    ASSERT_TRUE(form);
    auto *splitter = form->findChild<QSplitter *>(QStringLiteral("Splitter"));
    auto *left = form->findChild<QWidget *>(QStringLiteral("PanelLeft"));
    auto *tabs = form->findChild<QTabWidget *>(QStringLiteral("NavigatePages"));
    auto *details = form->findChild<QTabBar *>(QStringLiteral("TabSet"));
    ASSERT_TRUE(splitter && left && tabs && details);
    // (the layout is restored once the window has its size)
    ASSERT_TRUE(processEventsUntil([&] { return left->property("Tag").toInt() > 0; }));
    const auto fitted = [&] { return std::max(form->width() * 30 / 100, left->minimumWidth()); };

    // The user drags the splitter on the Site tab.
    QSplitterHandle *handle = splitter->handle(1);
    const QPoint at(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, {}, at);
    QTest::mouseMove(handle, at + QPoint(-60, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at + QPoint(-60, 0));
    const int own = left->width();
    ASSERT_EQ(left->property("Tag").toInt(), own);
    ASSERT_NE(own, fitted());

    struct Step
    {
        int Tab;
        int Detail; // the detail page on the Site tab
        bool Fitted;
    };
    const Step steps[] = {{1, 0, true}, {0, 0, false}, {2, 0, true}, {0, 3, true}, {0, 1, false}, {1, 1, true}};
    for (const Step &s : steps) {
        tabs->setCurrentIndex(s.Tab);
        details->setCurrentIndex(s.Detail);
        QCoreApplication::processEvents();
        EXPECT_EQ(left->width(), s.Fitted ? fitted() : own) << "tab " << s.Tab << ", detail page " << s.Detail;
    }
    // Left on the Report tab, the window comes back there, fitted; the Site
    // tab still gives the user's width.
    form = reopen(form);
    ASSERT_TRUE(form);
    left = form->findChild<QWidget *>(QStringLiteral("PanelLeft"));
    tabs = form->findChild<QTabWidget *>(QStringLiteral("NavigatePages"));
    ASSERT_TRUE(processEventsUntil([&] { return tabs->currentIndex() == 1 && left->width() == fitted(); }))
        << tabs->currentIndex() << ": " << left->width() << " != " << fitted();
    tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(left->width(), own);
}

// The host's "&Settings" offers the audit's options: a page captioned as the
// tool, made by its configurator when first shown.
TEST_F(AuditPluginTest, TheHostsSettingsCommandShowsTheAuditsPage)
{
    zb::testing::registerModules({"Pendra"});
    THostForm &host = makeHost();
    QAction *settings = host.findChild<QAction *>(QStringLiteral("acSettings"));
    ASSERT_TRUE(settings);
    QStringList tabs;
    bool loaded = false, warned = true;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TfrmSettings *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        tabs = dialog->PageCaptions();
        if (dialog->ShowPage(QStringLiteral("Dezezev"))) {
            const TConfigPlugin *record = dialog->PluginPage(QStringLiteral("Dezezev"));
            loaded = record && record->Loaded && record->Configurator && record->Frame;
            warned = dialog->Notebook()->currentWidget()->findChild<QLabel *>(QStringLiteral("WarningText")) != nullptr;
        }
        dialog->reject();
    });
    settings->trigger();
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("Common"), QStringLiteral("Dezezev")}));
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(warned);
}

// The host goes while a scan waits on slow pages (the suite quit with a
// scan running): the host ends the tool, whose window is freed while the
// job manager is freed too. The scan's jobs end first, and only then does
// the window free its site: the host goes at once (the pages' reads are
// stopped), and no job asks the server for anything after it.
TEST_F(AuditPluginTest, TheHostGoesWhileAScanReadsSlowPagesAndTheScanEndsFirst)
{
    zb::testing::TestHttpServer server;
    const zb::testing::SiteGenerator site(2000, 5);
    server.setFallback([site](const zb::testing::RecordedRequest &request) {
        const int index = site.pageIndex(QString::fromUtf8(request.path));
        auto reply = index < 0 ? zb::testing::ScriptedReply::text("not found", 404)
                               : zb::testing::ScriptedReply::text(site.pageHtml(index));
        reply.stallMs = 300;
        return reply;
    });
    QWidget *form = openOn(server.url(QStringLiteral("/")));
    ASSERT_TRUE(form);
    form->findChild<QToolButton *>(QStringLiteral("tbbRun"))->click();
    ASSERT_TRUE(processEventsUntil([&] { return rows(form, "AuditScanView") > 3; }, 20000));

    QElapsedTimer going;
    going.start();
    m_host.reset();
    // Well under the minute a window once waited for its jobs before it
    // freed their site all the same.
    EXPECT_LT(going.elapsed(), 30000);
    const int asked = server.requestCount();
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(server.requestCount(), asked);
    // Nothing was asked of the user on the way out.
    EXPECT_EQ(m_boxes.texts, QStringList());
}
