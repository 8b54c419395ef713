// The page analysis plug-in as the host runs it: the object's answers, and
// the window opened on a site of the host's projects, whose projects
// drop-down switches the site (the old site's inputs saved, the new site's
// read).
#include "tools/analysis/ui/Vesmir32.h"

#include "host/core/ProjectsData.h"
#include "host/ui/Main.h"
#include "host/ui/uHost.h"
#include "platform/registry/Registry.h"
#include "platform/com/ComServer.h"
#include "platform/ui/Dialogs.h"
#include "shared/zbcommon/forms/OleControl.h"
#include "testing/gtest/TestSupport.h"
#include "testing/gtest/ToolPluginAnswers.h"
#include "tests/tools/analysis/ui/RegisterModule.h"
#include "tests/tools/audit/ui/WindowParts.h"

#include <QtCore/QProcess>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMdiSubWindow>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace zb::host;
using zb::analysis::testsupport::registerModule;

namespace {

// The fixture registers the plug-in modules in SetUp, and launch() runs the plug-in inside a real
// host form fed from m_data. Tests that open a window fill m_data first, then call launch() and
// work on the returned form. TearDown closes the window and drops the host.
class AnalysisPluginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Message dialogs raised through the platform layer are answered No here, so a test never
        // waits for a user.
        zb::platform::SetDialogHook([](const QString &, zb::platform::TMsgDlgType, int) { return int(zb::platform::mrNo); });
        ASSERT_TRUE(zb::testing::registerInProcess(QStringLiteral("libVesmir32.so"), &m_module));
        QString error;
        for (const char *module : {"libTavrin.so", "libMyrtane.so"})
            ASSERT_TRUE(registerModule(QLatin1String(module), &error)) << error.toStdString();
        // The host's projects object, which the drop-down lists the sites of.
        RegisterHostClassObjects();
    }
    void TearDown() override
    {
        // A test that never calls launch() leaves m_host null, so there is no window to close.
        if (m_host) {
            for (QWidget *form : m_host->findChildren<QWidget *>(QStringLiteral("tfmAnalisePlug")))
                EXPECT_TRUE(zb::testing::closeWindow(form));
        }
        // The host goes before the hook is removed, so a dialog raised while it closes is still
        // answered.
        m_host.reset();
        zb::platform::SetDialogHook(nullptr);
    }
    // Gives the plug-in's form, or null when the class is not among the host's plug-ins, nothing
    // is running after the start, or no window is found. Callers must check for null.
    QWidget *launch()
    {
        m_host = std::make_unique<THostForm>(QStringList{QStringLiteral("-none")}, &m_data);
        m_host->resize(1000, 700);
        m_host->show();
        // Plugin numbers run from 1 to PluginCount(), while RunningItem below counts from 0.
        for (int k = 1; k <= m_host->PluginCount(); ++k) {
            if (m_host->Plugin(k).ClassID != CLASS_Analiser)
                continue;
            m_host->PluginExecute(k);
            if (m_host->RunningCount() < 1)
                return nullptr;
            // The plug-in just started is taken to be the last running item: with one running,
            // index 0.
            QMdiSubWindow *sub = m_host->FindChildByHandle(m_host->RunningItem(m_host->RunningCount() - 1).Handle);
            return sub ? sub->findChild<QWidget *>(QStringLiteral("tfmAnalisePlug")) : nullptr;
        }
        return nullptr;
    }
    // Reads the saved keyword line straight from the registry, bypassing the form. For site 301
    // the key is Software\Zembra\Projects\301\Analyzer\Profiles\default.
    static QString keywords(const QString &Site)
    {
        return zb::platform::Registry::currentUser()
            .openKey(QStringLiteral("Software\\Zembra\\Projects\\") + Site + QStringLiteral("\\Analyzer\\Profiles\\default"))
            .readString(QStringLiteral("Kwords"));
    }

    // Declared before m_host, which holds a pointer to it: members are destroyed in reverse order,
    // so the data outlives the host.
    TProjectsMemoryData m_data;
    std::unique_ptr<THostForm> m_host;
    void *m_module = nullptr;
};

TEST_F(AnalysisPluginTest, TheObjectAnswersTheHostAsATool)
{
    zb::testing::expectToolAnswers(
        CLASS_Analiser, {QStringLiteral("3. Optimization|Analyze web pages and tune them for search engines"), 3000,
                         3999, QStringLiteral("Analyzer.chm"), QStringLiteral("CSHelp.txt"), std::nullopt,
                         QUuid(QStringLiteral("{5A6BD249-9C5F-4B50-B863-94F257F4E1DB}"))});
}

TEST_F(AnalysisPluginTest, TheProjectsDropDownSwitchesTheSiteAndItsInputs)
{
    m_data.addFolder(QStringLiteral("f1"), QStringLiteral("Demo"));
    m_data.addSite(QStringLiteral("f1"), QStringLiteral("301"), QStringLiteral("http://shop.test/"),
                   QStringLiteral("Demo shop"), 4);
    m_data.addSite(QStringLiteral("f1"), QStringLiteral("302"), QStringLiteral("http://garden.test/"),
                   QStringLiteral("Garden"), 4);
    QWidget *form = launch();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Optimization :: Demo shop :: http://shop.test/"));
    auto *page = form->findChild<QComboBox *>(QStringLiteral("cbPage"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->currentText(), QStringLiteral("http://shop.test/"));
    // The drop-down's component (the control's own widget inside it has the same name).
    QWidget *bar = form->findChild<QWidget *>(QStringLiteral("AnalProjectsToolbar"));
    ASSERT_TRUE(bar);
    // The cast is unchecked, so the direct child found by this name must really be a TMyrtaneX.
    auto *projects = static_cast<TMyrtaneX *>(
        bar->findChild<QWidget *>(QStringLiteral("MyrtaneX"), Qt::FindDirectChildrenOnly));
    ASSERT_TRUE(projects && projects->ControlCreated());
    EXPECT_EQ(projects->CurrentSiteID(), QStringLiteral("301"));
    auto *edit = form->findChild<QLineEdit *>(QStringLiteral("Edit1"));
    ASSERT_TRUE(edit);
    edit->setText(QStringLiteral("shop words"));

    // Another site: the first one's inputs are saved, the new one's read.
    projects->SetCurrentSiteID(QStringLiteral("302"));
    EXPECT_EQ(projects->CurrentSiteID(), QStringLiteral("302"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Optimization :: Garden :: http://garden.test/"));
    EXPECT_EQ(page->currentText(), QStringLiteral("http://garden.test/"));
    // Nothing was saved for site 302, so the first site's words must not linger in the edit.
    EXPECT_EQ(edit->text(), QString());
    // The phrase is stored in quotes, followed by two empty comma-separated fields.
    EXPECT_EQ(keywords(QStringLiteral("301")), QStringLiteral("\"shop words\",,"));

    projects->SetCurrentSiteID(QStringLiteral("301"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Optimization :: Demo shop :: http://shop.test/"));
    // Going back reads the stored line again: "shop words",, comes back as shop words, without
    // quotes or commas.
    EXPECT_EQ(edit->text(), QStringLiteral("shop words"));
}

} // namespace
