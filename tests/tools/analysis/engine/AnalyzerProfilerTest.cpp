#include "tools/analysis/engine/AnalyzerProfiler.h"

#include "platform/registry/Registry.h"
#include "shared/zbcommon/uVarRegistry.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

using zb::platform::Registry;

namespace {

class NoProvider : public TProfilesProvider
{
public:
    // Lock and unlock calls go into one list in order of arrival, so a test can compare their
    // sequence as well as their number.
    QStringList calls;
    QStringList LockProfilesList(const QString &key, int flag) override
    {
        calls << QStringLiteral("lock %1 %2").arg(key).arg(flag);
        return {};
    }
    void UnLockProfilesList(const QString &key) override { calls << QStringLiteral("unlock ") + key; }
    void Set_LastProfile(const QString &) override {}
};

QString freshRoot()
{
    // The process id keeps parallel test programs apart and the counter keeps calls within one
    // program apart, so no test reads what another stored.
    static int site = 0;
    return QStringLiteral("Software\\Zembra\\Projects\\analysis-%1-%2\\Analyzer")
        .arg(QCoreApplication::applicationPid())
        .arg(++site);
}

TEST(AnalysisProfiles, ANewSiteGetsTheDefaults)
{
    NoProvider provider;
    TAnalyzerProfiler profiler(&provider);
    const QString root = freshRoot();
    profiler.SetRoot(root);
    QString general, key, plugin;
    profiler.ReadProfile(root, general, key, QStringLiteral("default"), plugin);
    profiler.ReadOptions(key);
    EXPECT_FALSE(profiler.Options.ShowMetaTitle);
    EXPECT_TRUE(profiler.Options.ShowRep);
    EXPECT_EQ(profiler.Options.ClearRepArcDays, -1);
    EXPECT_EQ(profiler.Options.GroupType, 0);
    EXPECT_TRUE(profiler.Options.Kwords.isEmpty());
}

TEST(AnalysisProfiles, ValuesRoundTripAndKeptValuesStayAsRead)
{
    NoProvider provider;
    TAnalyzerProfiler profiler(&provider);
    const QString root = freshRoot();
    profiler.SetRoot(root);
    QString general, key, plugin;
    profiler.ReadProfile(root, general, key, QStringLiteral("default"), plugin);
    // Values another version wrote, which the window never changes.
    const auto stored = Registry::currentUser().openKey(root + QStringLiteral("\\Profiles\\default"), true);
    // These go straight into the registry, under the profile name given to ReadProfile, and must
    // be there before ReadOptions loads the options.
    stored.writeDword(QStringLiteral("ClearRepArcDays"), 30);
    stored.writeString(QStringLiteral("ReportsFolder"), QStringLiteral("D:\\Reports"));
    profiler.ReadOptions(key);
    profiler.Options.Kwords = QStringLiteral("a,b,c,d");
    profiler.Options.LokP = true;
    profiler.Options.CompPlace = QStringLiteral("1,5,7");
    profiler.Options.GroupType = 3;
    profiler.Options.ShowRep = false;
    profiler.WriteOptions(key);
    // The exact comparison allows one lock and one unlock for the whole sequence so far. It has to
    // stand before the second profiler, which shares this provider.
    EXPECT_EQ(provider.calls, (QStringList{QStringLiteral("lock %1 0").arg(root), QStringLiteral("unlock ") + root}));
    // A new profiler starts without the options set above, so what it reports must have come from
    // the registry.
    TAnalyzerProfiler again(&provider);
    again.SetRoot(root);
    again.ReadProfile(root, general, key, QStringLiteral("default"), plugin);
    again.ReadOptions(key);
    EXPECT_EQ(again.Options.Kwords, QStringLiteral("a,b,c,d"));
    EXPECT_TRUE(again.Options.LokP);
    EXPECT_EQ(again.Options.CompPlace, QStringLiteral("1,5,7"));
    EXPECT_EQ(again.Options.GroupType, 3);
    EXPECT_FALSE(again.Options.ShowRep);
    EXPECT_EQ(again.Options.ClearRepArcDays, 30);
    EXPECT_EQ(again.Options.ReportsFolder, QStringLiteral("D:\\Reports"));
}

} // namespace
