/*
 * Prepares and cleans up a test of the host window. SetUp sends message boxes to m_messages,
 * answering each with m_answer, then loads the plug-in module and looks up its two entry points,
 * through which control() sets switches and events() reads the log. Tests call registerPlugins()
 * and addSites() first, then makeHost(), which shows a window over m_data.
 */
#include "HostFixture.h"

#include "platform/com/ComServer.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/Cat.h"
#include "testing/gtest/TestSupport.h"

#include <dlfcn.h>

using namespace zb::host;

void HostFixture::SetUp()
{
    SetDialogHook([this](const QString &msg, TMsgDlgType, int) {
        m_messages << msg;
        return m_answer;
    });
    const QByteArray path = zb::testing::builtFile(QStringLiteral("libTestPlugins.so")).toLocal8Bit();
    m_module = dlopen(path.constData(), RTLD_NOW);
    ASSERT_TRUE(m_module) << dlerror();
    m_events = reinterpret_cast<TestPluginsEventsFn>(dlsym(m_module, "zbTestPlugins_Events"));
    m_control = reinterpret_cast<TestPluginsControlFn>(dlsym(m_module, "zbTestPlugins_Control"));
    ASSERT_TRUE(m_events && m_control);
    control("clear", 0);
}

void HostFixture::TearDown()
{
    // The window goes first, while the dialog hook can still answer it. The module stays loaded,
    // so its switches go back to 0 for the next test.
    m_host.reset();
    control("refuseClose", 0);
    control("failSetHost", 0);
    control("queueJobs", 0);
    control("releaseJobs", 0);
    control("saveOnClose", 0);
    control("failSaves", 0);
    SetDialogHook(nullptr);
}

void HostFixture::registerPlugins(const QList<QUuid> &plugins)
{
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(m_module, "DllRegisterServer"));
    ASSERT_TRUE(reg);
    ASSERT_EQ(reg(), S_OK);
    // Deleting after the module's own registration leaves just the given classes listed; an empty
    // list leaves none.
    zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QString()).deleteKey(PLUGINS_KEY);
    for (const QUuid &id : plugins)
        RegisterAsPluginClass(id, true);
}

THostForm &HostFixture::makeHost(const QStringList &switches)
{
    m_host = std::make_unique<THostForm>(switches.isEmpty() ? QStringList{QStringLiteral("-none")} : switches, &m_data);
    m_host->resize(964 + 40, 700);
    m_host->show();
    return *m_host;
}

int HostFixture::pluginNumber(const QUuid &classId) const
{
    // Numbers start at 1, so 0 can mean that the class was not found.
    for (int k = 1; k <= m_host->PluginCount(); ++k)
        if (m_host->Plugin(k).ClassID == classId)
            return k;
    return 0;
}

QStringList HostFixture::events() const
{
    QStringList out;
    m_events(&out);
    return out;
}

void HostFixture::control(const char *name, int value) const { m_control(name, value); }

void HostFixture::addSites(int count)
{
    m_data.addFolder(QStringLiteral("f1"), QStringLiteral("Folder 1"));
    // Site 2, for example, gets the offset 120 and "Zone 2".
    for (int i = 1; i <= count; ++i)
        m_data.addSite(QStringLiteral("f1"), QStringLiteral("site%1").arg(i), QStringLiteral("http://s%1.test/").arg(i),
                       QStringLiteral("Site %1").arg(i), 0, 60 * i, QStringLiteral("Zone %1").arg(i));
}
