// The statistics plug-in as the host runs it: the object's answers, the
// registration by the module's own exports (twice leaves one entry), and
// the window opened on the host's site whose statistics are on.
#include "tools/statistics/engine/StatPlugin.h"

#include "host/core/ProjectsData.h"
#include "host/ui/Main.h"
#include "host/ui/uHost.h"
#include "host/core/HostSettings.h"
#include "platform/com/ComServer.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"
#include "shared/zbcommon/Cat.h"
#include "shared/zbcommon/Ossiv_TLB.h"
#include "testing/datacentre/LocalDataCentre.h"
#include "testing/gtest/TestSupport.h"
#include "testing/gtest/ToolPluginAnswers.h"
#include "tests/tools/audit/ui/WindowParts.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QImage>
#include <QtWidgets/QMdiSubWindow>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace zb::host;
using namespace zb::stat;

namespace {

const bool kPluginEngineSetUp = zb::testing::prepareBrowserEngine();

class StatPluginUiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zb::platform::SetDialogHook([](const QString &, zb::platform::TMsgDlgType, int) { return int(zb::platform::mrNo); });
        const QByteArray path = zb::testing::builtFile(QStringLiteral("libstat.so")).toLocal8Bit();
        m_module = dlopen(path.constData(), RTLD_NOW);
        ASSERT_TRUE(m_module) << dlerror();
        m_register = reinterpret_cast<HRESULT (*)()>(dlsym(m_module, "DllRegisterServer"));
        m_unregister = reinterpret_cast<HRESULT (*)()>(dlsym(m_module, "DllUnregisterServer"));
        ASSERT_TRUE(m_register && m_unregister);
        ASSERT_EQ(m_register(), S_OK);
        QString error;
        ASSERT_TRUE(zb::testing::registerModules({"libTavrin.so", "libTormel.so"}, &error)) << error.toStdString();
    }
    void TearDown() override
    {
        if (m_host) {
            for (QWidget *form : m_host->findChildren<QWidget *>(QStringLiteral("StatForm")))
                EXPECT_TRUE(zb::testing::closeWindow(form));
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
    int entries() const
    {
        int n = 0;
        for (int k = 1; k <= m_host->PluginCount(); ++k)
            n += m_host->Plugin(k).ClassID == CLASS_StatIPlugin ? 1 : 0;
        return n;
    }
    int pluginNumber() const
    {
        for (int k = 1; k <= m_host->PluginCount(); ++k)
            if (m_host->Plugin(k).ClassID == CLASS_StatIPlugin)
                return k;
        return 0;
    }

    TProjectsMemoryData m_data;
    std::unique_ptr<THostForm> m_host;
    void *m_module = nullptr;
    HRESULT (*m_register)() = nullptr;
    HRESULT (*m_unregister)() = nullptr;
};

} // namespace

TEST_F(StatPluginUiTest, TheObjectAnswersTheHostAsATool)
{
    zb::testing::expectToolAnswers(
        CLASS_StatIPlugin, {QStringLiteral("8. Vistrel|Get the in-depth traffic reports and analysis"), 7000, 7999,
                            QStringLiteral("stat.chm"), QStringLiteral("CSHelp.txt"), CLASS_CoOssiv,
                            CLASS_StatGarbageCollector});
    zb::com::ComPtr<IPlugin> plugin;
    ASSERT_EQ(zb::com::CoCreateInstance(CLASS_StatIPlugin, plugin), S_OK);
    EXPECT_EQ(plugin->TerminatePlugin(), S_OK);
}

TEST_F(StatPluginUiTest, RegisteringTwiceLeavesOneEntryAndUnregisteringDropsTheClass)
{
    ASSERT_EQ(m_register(), S_OK);
    makeHost();
    EXPECT_EQ(entries(), 1);
    m_host.reset();
    ASSERT_EQ(m_unregister(), S_OK);
    makeHost();
    EXPECT_EQ(entries(), 0);
    IUnknown *none = nullptr;
    EXPECT_EQ(zb::com::CoCreateInstance(CLASS_StatIPlugin, IUnknown::IID, reinterpret_cast<void **>(&none)),
              HRESULT(0x80040154));
    // The plug-in entry is gone already: unregistering fails before the class goes.
    ASSERT_EQ(m_register(), S_OK);
    RegisterAsPluginClass(CLASS_StatIPlugin, false);
    EXPECT_NE(m_unregister(), S_OK);
    zb::com::ComPtr<IPlugin> plugin;
    EXPECT_EQ(zb::com::CoCreateInstance(CLASS_StatIPlugin, plugin), S_OK);
}

TEST_F(StatPluginUiTest, TheWindowOpensOnTheHostsSiteWithStatisticsOn)
{
    m_data.addFolder(QStringLiteral("f1"), QStringLiteral("Demo"));
    m_data.addSite(QStringLiteral("f1"), QStringLiteral("201"), QStringLiteral("http://shop.test/"),
                   QStringLiteral("Demo shop"), 4);
    THostForm &host = makeHost();
    const int k = pluginNumber();
    ASSERT_GT(k, 0);
    host.PluginExecute(k);
    ASSERT_GE(host.RunningCount(), 1);
    QMdiSubWindow *sub = host.FindChildByHandle(host.RunningItem(host.RunningCount() - 1).Handle);
    ASSERT_TRUE(sub);
    QWidget *form = sub->findChild<QWidget *>(QStringLiteral("StatForm"));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vistrel :: Demo shop :: http://shop.test/"));
}

// The user works in a site without statistics: the window opens on the demo
// project, the site that has them, and the host's task button names it. The
// host hands its sites list over as a binary dataset packet, which the site
// search read as XML and found nothing in: it said that none of the sites had
// statistics.
TEST_F(StatPluginUiTest, ASiteWithoutStatisticsOpensTheWindowOnTheDemoProject)
{
    m_data.addFolder(QStringLiteral("f1"), QStringLiteral("Own sites"));
    m_data.addSite(QStringLiteral("f1"), QStringLiteral("301"), QStringLiteral("http://own.test/"), QStringLiteral("Own site"), 0);
    m_data.addSite(QStringLiteral("f1"), QStringLiteral("302"), QStringLiteral("http://example.test/"),
                   QStringLiteral("Example site"), 4);
    // The site the tool last ran for, which the host hands it; the host's
    // projects object, which the site search asks, as the host program serves it.
    WritePluginRegValue(ReadHostSettings(), CLASS_StatIPlugin, QStringLiteral("301"));
    RegisterHostClassObjects();
    const auto revoke = qScopeGuard([] { RevokeHostClassObjects(); });
    THostForm &host = makeHost();
    const int k = pluginNumber();
    ASSERT_GT(k, 0);
    const int before = host.RunningCount();
    host.PluginExecute(k);
    ASSERT_EQ(host.RunningCount(), before + 1) << "no window: the site search found no site with statistics";
    QMdiSubWindow *sub = host.FindChildByHandle(host.RunningItem(host.RunningCount() - 1).Handle);
    ASSERT_TRUE(sub);
    QWidget *form = sub->findChild<QWidget *>(QStringLiteral("StatForm"));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vistrel :: Example site :: http://example.test/"));
    // Once it has started, the host's running item and task button name the
    // site shown, not the one it was launched for.
    const TRunningPluginItem &item = host.RunningItem(host.RunningCount() - 1);
    EXPECT_TRUE(zb::testing::processEventsUntil([&] { return item.SiteID == QLatin1String("302"); }, 5000))
        << item.SiteID.toStdString();
    ASSERT_TRUE(item.Button);
    EXPECT_EQ(item.Button->text(), QStringLiteral("Vistrel :: Example site"));
}
