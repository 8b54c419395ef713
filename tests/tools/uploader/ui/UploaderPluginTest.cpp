// The uploader module as the host meets it: registered and unregistered by
// its own exports (the COM class and the plug-in entry together), the plug-in
// object's answers, and the window's site when the host passes no "ID".

#include "tools/uploader/ui/Uploader.h"
#include "tools/uploader/ui/frmUploader.h"

#include "platform/com/ComServer.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/Cat.h"
#include "shared/zbcommon/PluginLib_TLB.h"
#include "tests/components/ComponentsTestSupport.h"

#include <QtCore/QPointer>

#include <gtest/gtest.h>

#include <dlfcn.h>

using zb::platform::Registry;

TEST(UploaderPlugin, RegisteredAsAToolAndAnsweringAsOne)
{
    const QByteArray path = zb::testing::builtFile(QStringLiteral("libUploader.so")).toLocal8Bit();
    void *module = dlopen(path.constData(), RTLD_NOW);
    ASSERT_TRUE(module) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    auto unreg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllUnregisterServer"));
    ASSERT_TRUE(reg && unreg);
    ASSERT_EQ(reg(), S_OK);
    const QString id = zb::com::guidToString(CLASS_TUploaderPlugin);
    EXPECT_TRUE(Registry::currentUser().openKey(PLUGINS_KEY).valueExists(id));
    EXPECT_TRUE(Registry::classesRoot().keyExists(QStringLiteral("CLSID\\") + id));

    {
        zb::com::ComPtr<IPlugin> plugin;
        ASSERT_EQ(zb::com::CoCreateInstance(CLASS_TUploaderPlugin, plugin), S_OK);
        QString text;
        ASSERT_EQ(plugin->GetDescription(&text), S_OK);
        EXPECT_EQ(text, QStringLiteral("4. Uploader|Upload pages to your web server"));
        std::int32_t first = 0, last = 0;
        QString help, map;
        ASSERT_EQ(plugin->GetHelpInfo(&first, &last, &help, &map), S_OK);
        EXPECT_EQ(first, 8000);
        EXPECT_EQ(last, 8999);
        EXPECT_EQ(help, QStringLiteral("Uploader.chm"));
        EXPECT_EQ(map, QStringLiteral("cshelp.txt"));
        QUuid cls;
        EXPECT_FALSE(plugin->GetConfigurator(&cls));
        zb::com::ComPtr<IPlugin2> plugin2;
        ASSERT_EQ(plugin->QueryInterface(IPlugin2::IID, plugin2.putVoid()), S_OK);
        EXPECT_EQ(plugin2->GetPluginMode(), 0);
        EXPECT_FALSE(plugin2->GetGarbageCollector(&cls));
        QImage glyph;
        ASSERT_EQ(plugin->GetBitmap(&glyph), S_OK);
        EXPECT_FALSE(glyph.isNull());
    }

    ASSERT_EQ(unreg(), S_OK);
    EXPECT_FALSE(Registry::currentUser().openKey(PLUGINS_KEY).valueExists(id));
    EXPECT_FALSE(Registry::classesRoot().keyExists(QStringLiteral("CLSID\\") + id));
}

TEST(UploaderPlugin, ASiteWithoutAnIdIsTheProductsOwn)
{
    zb::testing::registerModules({"Tavrin"});
    QPointer<TTUploader> window = new TTUploader(nullptr, {QStringLiteral("DESC=Demo")});
    EXPECT_EQ(window->ResourceID, QStringLiteral("Zembra"));
    EXPECT_TRUE(window->PluginRoot.endsWith(QStringLiteral("\\Zembra\\Uploader"))) << window->PluginRoot.toStdString();
    EXPECT_EQ(window->Site.Host_Name, QStringLiteral("www.zembra.com"));
    delete window.data();
}
