// The submission module as the host meets it: registered and unregistered by
// its own exports (the COM class and the plug-in entry together) and the
// plug-in object's answers.
#include "tools/submission/ui/Ferrow.h"

#include "platform/com/ComServer.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/Cat.h"
#include "testing/gtest/TestSupport.h"
#include "testing/gtest/ToolPluginAnswers.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using zb::platform::Registry;

TEST(FerrowPlugin, RegisteredAsAToolAndAnsweringAsOne)
{
    void *module = nullptr;
    ASSERT_TRUE(zb::testing::registerInProcess(QStringLiteral("libFerrow.so"), &module));
    auto unreg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllUnregisterServer"));
    ASSERT_TRUE(unreg);
    const QString id = zb::com::guidToString(CLASS_Submit);
    EXPECT_EQ(id, QStringLiteral("{7AE3C07D-7CED-4FBB-BA80-5F83CD589C39}"));
    EXPECT_TRUE(Registry::currentUser().openKey(PLUGINS_KEY).valueExists(id));
    EXPECT_TRUE(Registry::classesRoot().keyExists(QStringLiteral("CLSID\\") + id));
    // The class describes itself as the tool's interface does.
    EXPECT_EQ(Registry::classesRoot().openKey(QStringLiteral("CLSID\\") + id).readString(QString()),
              QStringLiteral("ISubmit"));
    zb::testing::expectToolAnswers(
        CLASS_Submit,
        {QStringLiteral("6. Submission|Use this tool for autosubmission and as a manual submission guide"), 6000, 6999,
         QStringLiteral("submitter.chm"), QStringLiteral("CSHelp.txt"), std::nullopt,
         QUuid(QStringLiteral("{69C13D01-8744-4EE2-AC9C-531A94E9F9EE}"))});
    ASSERT_EQ(unreg(), S_OK);
    EXPECT_FALSE(Registry::currentUser().openKey(PLUGINS_KEY).valueExists(id));
    EXPECT_FALSE(Registry::classesRoot().keyExists(QStringLiteral("CLSID\\") + id));
}
