// The plug-in as the host runs it: the object's answers, registration by
// the module's own exports, and the window opened on a site of the host's
// projects through the projects drop-down, which remembers the site's last
// basket.
#include "tools/keywords/ui/Qorvik.h"

#include "host/core/ProjectsData.h"
#include "host/ui/Main.h"
#include "platform/com/ComServer.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"
#include "testing/datacentre/LocalDataCentre.h"
#include "testing/gtest/TestSupport.h"
#include "testing/gtest/ToolPluginAnswers.h"
#include "tests/tools/audit/ui/WindowParts.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMdiSubWindow>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace zb::host;
using zb::testing::processEventsUntil;

namespace {

// Runs the plug-in through the host's main form instead of constructing its window directly. SetUp
// registers the plug-in's module in this process along with the modules it works with; a test then
// fills m_data if it needs a site, calls makeHost, and lets launch execute the plug-in and find
// its form among the host's MDI children. TearDown closes such forms before the host goes. This
// constant exists for its initializer, which prepares the browser engine before the tests run.
const bool kPluginEngineSetUp = zb::testing::prepareBrowserEngine();

class QorvikPluginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every dialog is answered No at once, so none can wait for a user and hang the test.
        zb::platform::SetDialogHook([](const QString &, zb::platform::TMsgDlgType, int) { return int(zb::platform::mrNo); });
        ASSERT_TRUE(zb::testing::registerInProcess(QStringLiteral("libQorvik.so"), &m_module));
        QString error;
        ASSERT_TRUE(zb::testing::registerModules({"libTavrin.so", "libTormel.so", "libMyrtane.so"}, &error))
            << error.toStdString();
    }
    void TearDown() override
    {
        // Not every test makes a host, and one may still have windows open when an assertion ended
        // it early. They are closed while the host exists, and the dialog hook stays until both
        // are gone so that a question asked on the way is still answered.
        if (m_host) {
            for (QWidget *form : m_host->findChildren<QWidget *>(QStringLiteral("QorvikForm")))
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
    // The host numbers its plug-ins from 1, which leaves 0 free to mean "not listed".
    int pluginNumber() const
    {
        for (int k = 1; k <= m_host->PluginCount(); ++k)
            if (m_host->Plugin(k).ClassID == CLASS_Qorvik)
                return k;
        return 0;
    }
    // Returns null when the plug-in is not listed, did not start or has no form, so callers assert
    // on the result. Running items are counted from 0 and the newest is last, hence RunningCount()
    // - 1; its handle leads to the MDI child that holds the form.
    QWidget *launch()
    {
        THostForm &host = *m_host;
        const int k = pluginNumber();
        if (k == 0)
            return nullptr;
        host.PluginExecute(k);
        if (host.RunningCount() < 1)
            return nullptr;
        QMdiSubWindow *sub = host.FindChildByHandle(host.RunningItem(host.RunningCount() - 1).Handle);
        return sub ? sub->findChild<QWidget *>(QStringLiteral("QorvikForm")) : nullptr;
    }

    // The host gets a pointer to this, so it is declared before m_host and is destroyed after it.
    TProjectsMemoryData m_data;
    std::unique_ptr<THostForm> m_host;
    void *m_module = nullptr;
};

} // namespace

TEST_F(QorvikPluginTest, TheObjectAnswersTheHostAsATool)
{
    zb::testing::expectToolAnswers(
        CLASS_Qorvik, {QStringLiteral("1. Keywords|Find top keywords to improve your search engine visibility"), 1000,
                       1999, QStringLiteral("qorvik.chm"), QStringLiteral("cshelp.txt"), std::nullopt, std::nullopt});
    zb::com::ComPtr<IPlugin> plugin;
    ASSERT_EQ(zb::com::CoCreateInstance(CLASS_Qorvik, plugin), S_OK);
    // Terminating before a window was made does nothing.
    EXPECT_EQ(plugin->TerminatePlugin(), S_OK);
}

TEST_F(QorvikPluginTest, RegistrationListsTheToolAndUnregistrationDropsIt)
{
    makeHost();
    // The tool must be listed first, or its absence after unregistration would prove nothing.
    ASSERT_GT(pluginNumber(), 0);
    // The host goes before the module is unregistered, and the list is then looked up in a new
    // one.
    m_host.reset();
    auto unreg = reinterpret_cast<HRESULT (*)()>(dlsym(m_module, "DllUnregisterServer"));
    ASSERT_EQ(unreg(), S_OK);
    makeHost();
    EXPECT_EQ(pluginNumber(), 0);
    IUnknown *none = nullptr;
    // 0x80040154 is COM's "class not registered". The next test is not affected, since SetUp
    // registers the module again.
    EXPECT_EQ(zb::com::CoCreateInstance(CLASS_Qorvik, IUnknown::IID, reinterpret_cast<void **>(&none)),
              HRESULT(0x80040154));
}

TEST_F(QorvikPluginTest, TheWindowOpensOnTheSiteAndRemembersItsLastBasket)
{
    // The site's id "201" comes back below as part of the registry key that holds its last basket.
    m_data.addFolder(QStringLiteral("f1"), QStringLiteral("Demo"));
    m_data.addSite(QStringLiteral("f1"), QStringLiteral("201"), QStringLiteral("http://shop.test/"),
                   QStringLiteral("Demo shop"), 4);
    makeHost();
    QWidget *form = launch();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Dudized Orodive :: Demo shop :: http://shop.test/"));
    auto *box = form->findChild<QComboBox *>(QStringLiteral("ProfileBox"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->currentText(), QStringLiteral("<default>"));
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("pnlSelectedKeywords"))->text(),
              QStringLiteral("Basket: \"<default>\""));
    ASSERT_TRUE(zb::testing::closeWindow(form));
    // Read after the window has closed. Only the presence of a value is checked here; that it
    // leads back to the right basket is shown by the second opening.
    const QString last = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser,
                                                  QStringLiteral("Software\\Zembra\\Projects\\201\\Qorvik"))
                             .readString(QStringLiteral("LastProfile"));
    EXPECT_FALSE(last.isEmpty());

    // Again: the same basket, not a second "<default>".
    form = launch();
    ASSERT_TRUE(form);
    // The earlier box belonged to the closed window, so it has to be looked up again in the new
    // form.
    box = form->findChild<QComboBox *>(QStringLiteral("ProfileBox"));
    EXPECT_EQ(box->count(), 1);
    EXPECT_EQ(box->currentText(), QStringLiteral("<default>"));
}
