#include "tools/statistics/engine/OutputSettings.h"

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

using namespace zb::stat;

// The configurator stores what its boxes hold as text: a text that is no
// number keeps the setting's default, a number written as text or as a
// DWORD is read.
TEST(StatOutputSettings, ATextThatIsNoNumberKeepsTheDefault)
{
    const QString root = QStringLiteral("Software\\Zembra\\OutputSettingsTest");
    const zb::platform::RegKey key =
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, OutputProfileKey(root), true);
    key.writeString(QStringLiteral("MinNewReqToReportTimeMin"), QString());
    key.writeString(QStringLiteral("OutTables"), QStringLiteral("yes"));
    key.writeString(QStringLiteral("OutGraphWidth"), QStringLiteral(" 640 "));
    key.writeDword(QStringLiteral("OutGraphHeight"), 300);
    const TOutputSettings defaults;
    const TOutputSettings s = ReadOutputSettings(OutputProfileKey(root), StatUiKey(root), defaults);
    EXPECT_EQ(s.MinNewReqToReportTimeMin, defaults.MinNewReqToReportTimeMin);
    EXPECT_EQ(s.OutTables, defaults.OutTables);
    EXPECT_EQ(s.OutGraphWidth, 640);
    EXPECT_EQ(s.OutGraphHeight, 300);
}
