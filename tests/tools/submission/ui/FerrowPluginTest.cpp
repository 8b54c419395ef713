// The submission module as the host meets it: registered and unregistered by
// its own exports (the COM class and the plug-in entry together) and the
// plug-in object's answers.
#include "tools/submission/ui/Ferrow.h"

#include "platform/com/ComServer.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/Cat.h"
#include "testing/gtest/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using zb::platform::Registry;

TEST(FerrowPlugin, RegisteredAsAToolAndAnsweringAsOne)
{
    const QByteArray path = zb::testing::builtFile(QStringLiteral("libFerrow.so")).toLocal8Bit();
    void *module = dlopen(path.constData(), RTLD_NOW);
    ASSERT_TRUE(module) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    auto unreg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllUnregisterServer"));
    ASSERT_TRUE(reg && unreg);
    ASSERT_EQ(reg(), S_OK);
    const QString id = zb::com::guidToString(CLASS_Submit);
    EXPECT_EQ(id, QStringLiteral("{7AE3C07D-7CED-4FBB-BA80-5F83CD589C39}"));
    EXPECT_TRUE(Registry::currentUser().openKey(PLUGINS_KEY).valueExists(id));
    EXPECT_TRUE(Registry::classesRoot().keyExists(QStringLiteral("CLSID\\") + id));
    {
        zb::com::ComPtr<IPlugin> plugin;
        ASSERT_EQ(zb::com::CoCreateInstance(CLASS_Submit, plugin), S_OK);
        QString text;
        ASSERT_EQ(plugin->GetDescription(&text), S_OK);
        EXPECT_EQ(text, QStringLiteral("6. Submission|Use this tool for autosubmission and as a manual submission guide"));
        std::int32_t first = 0, last = 0;
        QString help, map;
        ASSERT_EQ(plugin->GetHelpInfo(&first, &last, &help, &map), S_OK);
        EXPECT_EQ(first, 6000);
        EXPECT_EQ(last, 6999);
        EXPECT_EQ(help, QStringLiteral("submitter.chm"));
        EXPECT_EQ(map, QStringLiteral("CSHelp.txt"));
        QUuid cls;
        EXPECT_FALSE(plugin->GetConfigurator(&cls));
        zb::com::ComPtr<IPlugin2> plugin2;
        ASSERT_EQ(plugin->QueryInterface(IPlugin2::IID, plugin2.putVoid()), S_OK);
        EXPECT_EQ(plugin2->GetPluginMode(), 0);
        EXPECT_TRUE(plugin2->GetGarbageCollector(&cls));
        EXPECT_EQ(zb::com::guidToString(cls), QStringLiteral("{69C13D01-8744-4EE2-AC9C-531A94E9F9EE}"));
        QImage glyph;
        ASSERT_EQ(plugin->GetBitmap(&glyph), S_OK);
        EXPECT_FALSE(glyph.isNull());
    }
    ASSERT_EQ(unreg(), S_OK);
    EXPECT_FALSE(Registry::currentUser().openKey(PLUGINS_KEY).valueExists(id));
    EXPECT_FALSE(Registry::classesRoot().keyExists(QStringLiteral("CLSID\\") + id));
}
