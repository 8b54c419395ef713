// The uploader module as the host meets it: registered and unregistered by
// its own exports (the COM class and the plug-in entry together), the plug-in
// object's answers, and the window's site when the host passes no "ID".

#include "tools/uploader/ui/Uploader.h"
#include "tools/uploader/ui/frmUploader.h"
#include "testing/gtest/ToolPluginAnswers.h"

#include "platform/com/ComServer.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/Cat.h"
#include "shared/zbcommon/PluginLib_TLB.h"
#include "tests/components/ComponentsTestSupport.h"

#include <QtCore/QPointer>

#include <gtest/gtest.h>

#include <dlfcn.h>

using zb::platform::Registry;

// Registers the built library in this process, checks its registry entries and plug-in answers,
// then unregisters it and checks that both entries are gone. The answers have to be asked for
// between the two steps, while the class is registered. A second test opens the window with a
// description alone and checks the site it falls back to.
TEST(UploaderPlugin, RegisteredAsAToolAndAnsweringAsOne)
{
    void *module = nullptr;
    ASSERT_TRUE(zb::testing::registerInProcess(QStringLiteral("libUploader.so"), &module));
    auto unreg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllUnregisterServer"));
    ASSERT_TRUE(unreg);
    // One id string serves both places: a value name under the plug-ins key and a subkey of CLSID.
    const QString id = zb::com::guidToString(CLASS_TUploaderPlugin);
    EXPECT_TRUE(Registry::currentUser().openKey(PLUGINS_KEY).valueExists(id));
    EXPECT_TRUE(Registry::classesRoot().keyExists(QStringLiteral("CLSID\\") + id));

    zb::testing::expectToolAnswers(
        CLASS_TUploaderPlugin, {QStringLiteral("4. Uploader|Upload pages to your web server"), 8000, 8999,
                                QStringLiteral("Uploader.chm"), QStringLiteral("cshelp.txt"), std::nullopt, std::nullopt});

    // An assertion, so the checks for absence run only after a successful unregistration.
    ASSERT_EQ(unreg(), S_OK);
    EXPECT_FALSE(Registry::currentUser().openKey(PLUGINS_KEY).valueExists(id));
    EXPECT_FALSE(Registry::classesRoot().keyExists(QStringLiteral("CLSID\\") + id));
}

TEST(UploaderPlugin, ASiteWithoutAnIdIsTheProductsOwn)
{
    zb::testing::registerModules({"Tavrin"});
    // The guarded pointer turns null if the window goes by itself, and deleting null does nothing.
    QPointer<TTUploader> window = new TTUploader(nullptr, {QStringLiteral("DESC=Demo")});
    EXPECT_EQ(window->ResourceID, QStringLiteral("Zembra"));
    EXPECT_TRUE(window->PluginRoot.endsWith(QStringLiteral("\\Zembra\\Uploader"))) << window->PluginRoot.toStdString();
    EXPECT_EQ(window->Site.Host_Name, QStringLiteral("www.zembra.com"));
    delete window.data();
}
