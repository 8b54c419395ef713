// The settings dialog with plug-in pages: the general frame on "Common",
// plug-in pages made only when first shown, the warning page of a
// configurator without a frame, and saving of what was loaded.
#include "HostFixture.h"

#include "host/core/Queue.h"
#include "host/ui/WndDebug.h"
#include "host/ui/uSplashForm.h"
#include "host/ui/uSettings.h"
#include "shared/zbcommon/BaseThread.h"
#include "host/ui/uSettingsPage.h"
#include "shared/zbcommon/pendra_TLB.h"
#include "shared/zbcommon/tavrin_TLB.h"

#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"
#include "platform/core/CorePath.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabWidget>
#include <dlfcn.h>

using namespace zb::host;

namespace {

QStringList g_log;

class DialogBox : public zb::com::ComObject<DialogBox, IHostConfigBox>
{
public:
    HRESULT FrameFactory(QWidget *Owner, QWidget **Frame) override
    {
        *Frame = new QLabel(QStringLiteral("general"), Owner);
        return S_OK;
    }
    HRESULT Save() override { return g_log << "box save", S_OK; }
    HRESULT Load(const QString &) override { return S_OK; }
    HRESULT Get_ProfileName(QString *v) override { return *v = QStringLiteral("default"), S_OK; }
    HRESULT Get_ProfileDescription(QString *v) override { return *v = QStringLiteral("<default>"), S_OK; }
    HRESULT ProfileChangeNotify(const QString &, const QString &) override { return S_OK; }
};

class Configurator : public zb::com::ComObject<Configurator, IPluginConfigurator>
{
public:
    HRESULT FrameFactory(QWidget *Owner, QWidget **Frame) override
    {
        *Frame = new QLabel(QStringLiteral("tool"), Owner);
        return S_OK;
    }
    HRESULT Save() override { return g_log << "tool save", S_OK; }
    HRESULT Load(const QString &name) override { return g_log << "tool load " + name, S_OK; }
    HRESULT Get_ProfileName(QString *v) override { return *v = QStringLiteral("default"), S_OK; }
    HRESULT Get_ProfileDescription(QString *v) override { return *v = QStringLiteral("<default>"), S_OK; }
    HRESULT ProfileChangeNotify(const QString &, const QString &) override { return S_OK; }
};

// A class that offers no configurator interface.
class NoConfigurator : public zb::com::ComObject<NoConfigurator, IGarbageCollector>
{
public:
    HRESULT DeleteSiteData(const QString &) override { return S_OK; }
};

template<typename T>
class DialogFactory : public zb::com::ComObject<DialogFactory<T>, IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown *, const QUuid &iid, void **out) override
    {
        g_log << "create";
        return zb::com::makeObject<T>()->QueryInterface(iid, out);
    }
    HRESULT LockServer(bool) override { return S_OK; }
};

const QUuid kTool = QUuid::createUuid();
const QUuid kBare = QUuid::createUuid();

class SettingsDialog : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        ASSERT_TRUE(zb::testing::registerInProcess(QStringLiteral("libTavrin.so")));
        ASSERT_EQ(zb::com::CoRegisterClassObject(CLASS_HostConfigBox, zb::com::makeObject<DialogFactory<DialogBox>>().get(), &m_cookies[0]), S_OK);
        ASSERT_EQ(zb::com::CoRegisterClassObject(kTool, zb::com::makeObject<DialogFactory<Configurator>>().get(), &m_cookies[1]), S_OK);
        ASSERT_EQ(zb::com::CoRegisterClassObject(kBare, zb::com::makeObject<DialogFactory<NoConfigurator>>().get(), &m_cookies[2]), S_OK);
        g_log.clear();
    }
    void TearDown() override
    {
        for (ULONG c : m_cookies)
            zb::com::CoRevokeClassObject(c);
        HostFixture::TearDown();
    }
    ULONG m_cookies[3] = {};
};

} // namespace

TEST_F(SettingsDialog, PluginPagesAreMadeWhenFirstShownAndSavedWhenLoaded)
{
    TfrmSettings dialog(true, nullptr, {{QStringLiteral("Tool"), kTool}, {QStringLiteral("Bare"), kBare}});
    QTabWidget *book = dialog.Notebook();
    ASSERT_EQ(book->count(), 3);
    EXPECT_EQ(book->tabText(0), QStringLiteral("Common"));
    EXPECT_EQ(g_log, QStringList{"create"}); // the settings box only
    g_log.clear();

    book->setCurrentIndex(1);
    EXPECT_EQ(g_log, (QStringList{"create", "tool load "}));
    book->setCurrentIndex(0);
    book->setCurrentIndex(1); // once loaded, not again
    EXPECT_EQ(g_log.count("create"), 1);

    book->setCurrentIndex(2);
    ASSERT_TRUE(dialog.PluginPage(QStringLiteral("Bare"))->Loaded);
    EXPECT_FALSE(dialog.PluginPage(QStringLiteral("Bare"))->Configurator);
    auto *warning = book->widget(2)->findChild<QLabel *>(QStringLiteral("WarningText"));
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->text(), QStringLiteral("This task has no general settings. To configure site properties, you must run the task first"));

    g_log.clear();
    dialog.btnApply()->click();
    dialog.btnApply()->click();
    EXPECT_EQ(g_log, (QStringList{"box save", "tool save", "box save", "tool save"}));
}

TEST_F(SettingsDialog, WithoutPluginPagesOnlyCommon)
{
    TfrmSettings dialog(false, nullptr, {{QStringLiteral("Tool"), kTool}});
    EXPECT_EQ(dialog.Notebook()->count(), 1);
    g_log.clear();
    dialog.btnApply()->click();
    EXPECT_EQ(g_log, QStringList{"box save"});
}

// The white header carries the suite's logo at its right end.
TEST_F(SettingsDialog, TheHeaderShowsTheLogo)
{
    TfrmSettings dialog(false, nullptr, {{QStringLiteral("Tool"), kTool}});
    auto *logo = dialog.findChild<QLabel *>(QStringLiteral("imgLogo"));
    ASSERT_TRUE(logo);
    EXPECT_FALSE(logo->pixmap().isNull());
}

// The window's "&Settings" opens the dialog with a page per tool that offers
// a configurator, captioned as the tool; its "&Help" shows the dialog's topic.
TEST_F(SettingsDialog, TheHostsSettingsCommandShowsTheToolsPagesAndHelp)
{
    registerPlugins({CLASS_TestAlpha, CLASS_TestBeta});
    THostForm &host = makeHost();
    QAction *settings = host.findChild<QAction *>(QStringLiteral("acSettings"));
    ASSERT_TRUE(settings);
    QStringList tabs;
    bool loaded = false;
    QUrl opened;
    THostForm::SetUrlOpener([&](const QUrl &u) { return opened = u, true; });
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TfrmSettings *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        tabs = dialog->PageCaptions();
        dialog->ShowPage(QStringLiteral("Beta"));
        const TConfigPlugin *record = dialog->PluginPage(QStringLiteral("Beta"));
        loaded = record && record->Loaded && record->Configurator;
        dialog->findChild<QPushButton *>(QStringLiteral("btnHelp"))->click();
        dialog->reject();
    });
    settings->trigger();
    THostForm::SetUrlOpener(nullptr);
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("Common"), QStringLiteral("Beta")}));
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(opened.toLocalFile().endsWith(QStringLiteral("/Help/zembra/24000.html"))) << qPrintable(opened.toString());
    EXPECT_TRUE(m_messages.isEmpty()) << qPrintable(m_messages.join(QLatin1Char('|')));
}

TEST_F(HostFixture, HelpFollowsTheContextRanges)
{
    registerPlugins({CLASS_TestAlpha});
    addSites(1);
    THostForm &host = makeHost();
    QString file, popup;
    EXPECT_TRUE(host.WhatsThisHelp(20052, false, file, popup));
    EXPECT_EQ(file, QStringLiteral("zembra.chm"));
    EXPECT_FALSE(host.WhatsThisHelp(1500, false, file, popup)); // no task claims it yet
    host.PluginExecute(pluginNumber(CLASS_TestAlpha));
    ASSERT_TRUE(host.WhatsThisHelp(1500, false, file, popup));
    EXPECT_EQ(file, QStringLiteral("test.chm"));
    EXPECT_EQ(popup, QStringLiteral("CSHelp.txt"));
    EXPECT_TRUE(host.WhatsThisHelp(1500, true, file, popup)); // F1: always the host's
    EXPECT_EQ(file, QStringLiteral("zembra.chm"));
    EXPECT_FALSE(host.WhatsThisHelp(30000, false, file, popup));

    // the pages: the context's own page, else the contents
    QUrl opened;
    THostForm::SetUrlOpener([&](const QUrl &u) { return opened = u, true; });
    EXPECT_TRUE(host.ShowHelp(21200));
    EXPECT_TRUE(opened.toLocalFile().endsWith(QStringLiteral("/Help/zembra/21200.html"))) << qPrintable(opened.toString());
    EXPECT_TRUE(host.ShowHelp(20999));
    EXPECT_TRUE(opened.toLocalFile().endsWith(QStringLiteral("/Help/zembra/index.html")));
    EXPECT_FALSE(host.ShowHelp(1500)); // the test tool ships no pages
    THostForm::SetUrlOpener(nullptr);
}

// Every help context the host's windows and dialogs set opens its own page
// or its section of its window's page (F1 on a field of New Site, Help in
// the question after it, the tracking wizard's Help), never the contents.
TEST_F(HostFixture, EveryHostContextOpensItsPageOrSection)
{
    registerPlugins({});
    THostForm &host = makeHost();
    struct Topic
    {
        int context;
        const char *shown; // page, "#c<context>" for a section
    } topics[] = {
        {20045, "index.html#c20045"}, {20048, "index.html#c20048"}, {20057, "21200.html#c20057"},
        {20058, "20058.html"},        {20400, "20400.html"},        {20403, "20400.html#c20403"},
        {20500, "20500.html"},        {20501, "20500.html#c20501"}, {20502, "20500.html#c20502"},
        {20503, "20500.html#c20503"}, {20504, "20500.html#c20504"}, {20505, "20500.html#c20505"},
        {20506, "20500.html#c20506"}, {20938, "20938.html"},        {21200, "21200.html"},
        {21204, "21200.html#c21204"}, {21205, "21200.html#c21205"}, {21206, "21200.html#c21206"},
        {21209, "21200.html#c21209"}, {21210, "21200.html#c21210"}, {24000, "24000.html"},
        {26050, "20938.html#c26050"}, {26300, "20938.html#c26300"}, {26301, "20938.html#c26301"},
        {26302, "20938.html#c26302"},
    };
    QUrl opened;
    THostForm::SetUrlOpener([&](const QUrl &u) { return opened = u, true; });
    for (const Topic &t : topics) {
        opened.clear();
        EXPECT_TRUE(host.ShowHelpFor(t.context, nullptr)) << t.context;
        const QString shown = QFileInfo(opened.toLocalFile()).fileName()
            + (opened.hasFragment() ? QLatin1Char('#') + opened.fragment() : QString());
        EXPECT_EQ(shown.toStdString(), t.shown) << t.context;
    }
    THostForm::SetUrlOpener(nullptr);
}

TEST_F(HostFixture, TipsAppearOncePerRun)
{
    registerPlugins({});
    const QString tipsFile = zb::platform::corePath() + QStringLiteral("/tips.txt");
    {
        QFile f(tipsFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("First tip\nSecond tip\n");
    }
    QStringList shown;
    THostForm::SetTipsHook([&](const QString &tip) { return shown << tip, false; });
    THostForm &host = makeHost();
    // Not while a log-on waits behind its splash: once it is gone.
    OpenWaitSplash(QStringLiteral("Logging on..."), &host);
    QCoreApplication::processEvents(); // the window's own 3024
    zb::platform::sendMessage(zb::platform::handleOf(&host), WM_SHOW_TIPS, 0, 0);
    EXPECT_TRUE(shown.isEmpty());
    // Nor over a question the user is answering.
    QDialog question(&host);
    question.setWindowModality(Qt::ApplicationModal);
    question.show();
    CloseWaitSplash();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.isEmpty());
    question.accept();
    EXPECT_TRUE(zb::testing::processEventsUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QStringList{QStringLiteral("First tip")});
    EXPECT_FALSE(host.findChild<QAction *>(QStringLiteral("miShowTips"))->isChecked());
    THostForm::SetTipsHook(nullptr);
    QFile::remove(tipsFile);
    host.findChild<QAction *>(QStringLiteral("miShowTips"))->setChecked(true); // leave the default stored
}

// The tips the suite ships reach the window from the core path, where they
// are installed; a missing, empty or unreadable tips file is named on the
// status bar once a run, and the user's choice to see tips stays.
TEST_F(HostFixture, ShippedTipsShowAndAFaultyTipsFileIsNamed)
{
    registerPlugins({});
    const QString tipsFile = zb::platform::corePath() + QStringLiteral("/tips.txt");
    QFile shipped(QStringLiteral(ZB_SOURCE_DIR "/data/tips.txt"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray shippedBytes = shipped.readAll();
    QFile built(zb::testing::builtFile(QStringLiteral("tips.txt")));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly)) << qPrintable(built.fileName());
    EXPECT_EQ(built.readAll(), shippedBytes); // the build folder's copy is the current one

    QStringList shown;
    THostForm::SetTipsHook([&](const QString &tip) { return shown << tip, true; });
    ASSERT_TRUE(QFile::copy(built.fileName(), tipsFile));
    makeHost();
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QStringList{QString::fromUtf8(shippedBytes.left(shippedBytes.indexOf('\n')))});
    QFile::remove(tipsFile);

    const struct
    {
        const char *name;
        std::function<void()> make;
        QString reason;
    } cases[] = {
        {"missing", [] {}, QStringLiteral("\"%1\" is missing").arg(tipsFile)},
        {"blank lines only",
         [&] {
             QFile f(tipsFile);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("\n  \r\n\n");
         },
         QStringLiteral("\"%1\" holds no tips").arg(tipsFile)},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(tipsFile)); }, QStringLiteral("\"%1\" cannot be read").arg(tipsFile)},
    };
    for (const auto &c : cases) {
        c.make();
        shown.clear();
        THostForm &host = makeHost(); // the start asks for the tips
        ASSERT_TRUE(zb::testing::processEventsUntil([&] { return !host.statusBar()->currentMessage().isEmpty(); }))
            << c.name;
        const QString line = host.statusBar()->currentMessage();
        EXPECT_TRUE(line.startsWith(QStringLiteral("The tips cannot be shown: ") + c.reason)) << c.name << ": " << qPrintable(line);
        // Once a run: the request again says nothing more.
        host.statusBar()->clearMessage();
        zb::platform::sendMessage(zb::platform::handleOf(&host), WM_SHOW_TIPS, 0, 0);
        EXPECT_EQ(host.statusBar()->currentMessage(), QString()) << c.name;
        EXPECT_TRUE(shown.isEmpty()) << c.name;
        EXPECT_TRUE(host.findChild<QAction *>(QStringLiteral("miShowTips"))->isChecked()) << c.name; // the user's choice stays
        QFile::remove(tipsFile);
        QDir(tipsFile).removeRecursively();
    }
    THostForm::SetTipsHook(nullptr);
}

// The debug window: "get" shows the eleven counters and resets them; the
// test job goes to group 777.
TEST_F(HostFixture, DebugWindowCountersAndTestJob)
{
    registerPlugins({});
    THostForm &host = makeHost();
    TWndDebug *w = host.WndDebug();
    ASSERT_TRUE(w);
    w->GetCountersClick(); // start from zero
    stat_Run += 3;
    stat_wo_AfterRun += 1;
    const int before = TJobManager::AddJobCalls.load();
    ASSERT_TRUE(w->OnTestJobClick);
    w->OnTestJobClick();
    EXPECT_EQ(TJobManager::AddJobCalls.load(), before + 1);
    // without a session object here the job ends at once; the kill ends it otherwise
    std::int32_t jobs = 0, running = 0;
    host.JobManager().KillJobs(777, QString());
    ASSERT_TRUE(zb::testing::processEventsUntil([&] {
        host.JobManager().GetGroupCounts(777, &jobs, &running);
        return jobs == 0;
    }));
    w->GetCountersClick();
    const QStringList counters = w->CounterTexts();
    ASSERT_EQ(counters.size(), 11);
    EXPECT_GE(counters[1].toInt(), 3);  // sR
    EXPECT_GE(counters[8].toInt(), 1);  // swA
    EXPECT_EQ(counters[9], QStringLiteral("1"));  // sPush
    EXPECT_EQ(counters[10], QStringLiteral("1")); // sAbort
    w->GetCountersClick();
    EXPECT_EQ(w->CounterTexts()[9], QStringLiteral("0")); // read and reset
}
