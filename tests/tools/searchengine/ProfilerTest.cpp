/*
 * Exercises the ranker's profile links and options by driving the profiler, then checking three
 * things: its in-memory results, the registry keys read back directly, and the ordered call list
 * kept by the fake provider. The fixture hands the profiler a fresh root before each test, and
 * calls that take only a profile name work below that root. The test with a damaged store
 * redirects the core path for the whole process, so it puts the path back before it ends. Joining
 * keyword lines and building the save question need no registry and stand outside the fixture.
 */
#include "tools/searchengine/Profiler.h"
#include "tests/tools/searchengine/FakeProfilesProvider.h"

#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/uVarRegistry.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using zb::platform::Registry;

namespace {

using zb::testing::FakeProvider;

class Profiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The counter gives each test its own root, the first one "...\1\Ranker". With a shared
        // root, profiles left by one test would hide the defaults the next one expects.
        m_root = QStringLiteral("Software\\Zembra\\Projects\\%1\\Ranker").arg(++s_site);
        m_profiler.SetRoot(m_root);
    }
    // Static because gtest builds a new fixture object for each test; an ordinary member would
    // start from 0 every time and repeat the same root.
    static inline int s_site = 0;
    QString m_root;
    FakeProvider m_provider;
    // Holds a pointer to m_provider, so it is declared after it: members are built in this order
    // and destroyed in reverse.
    TRankerProfiler m_profiler{&m_provider};
};

TEST_F(Profiles, ASiteWithoutProfilesGetsTheDefaultOne)
{
    QString general, key, plugin;
    // Reading also writes here: the root starts without profiles, and the registry checks below
    // look for what this call stored.
    m_profiler.ReadProfile(m_root, general, key, QString(), plugin);
    EXPECT_EQ(key, QStringLiteral("default"));
    EXPECT_EQ(general, QStringLiteral("default"));
    EXPECT_EQ(plugin, QStringLiteral("default"));
    const auto profiles = Registry::currentUser().openKey(m_root + QStringLiteral("\\Profiles"));
    EXPECT_EQ(profiles.readString(QStringLiteral("LastProfile")), QStringLiteral("default"));
    const auto profile = profiles.openKey(QStringLiteral("default"));
    EXPECT_EQ(profile.readString(QStringLiteral("profile.general")), QStringLiteral("default"));
    EXPECT_EQ(profile.readString(QStringLiteral("profile.plugin")), QStringLiteral("default"));
    // Comparing the full list also shows that this read recorded no lock or unlock.
    EXPECT_EQ(m_provider.calls, QStringList{QStringLiteral("last default")});
}

TEST_F(Profiles, DefaultsOfAnEmptyProfileAndTheStopPlaceLimit)
{
    // Nothing has been written to "p1" yet, so each value below is a default.
    m_profiler.ReadOptions(QStringLiteral("p1"));
    const TRankSiteGenReg &o = m_profiler.Options;
    EXPECT_FALSE(o.International);
    EXPECT_EQ(o.StopPlace, 50);
    EXPECT_TRUE(o.ForFirstFind);
    EXPECT_FALSE(o.CheckIfIndex);
    EXPECT_TRUE(o.AutoRescan);
    EXPECT_FALSE(o.ShowTotalRep);
    EXPECT_TRUE(o.ShowVisRep);
    EXPECT_EQ(o.TotalClearDays, -1);
    EXPECT_EQ(o.VisCleatDays, -1);
    EXPECT_EQ(o.GroupType, 0);
    EXPECT_TRUE(o.KeyWords.isEmpty() && o.UniqueText.isEmpty() && o.ActiveReport.isEmpty()
                && o.Selected_SE.isEmpty() && o.ReportsFolder.isEmpty());

    // The limit includes 100000. One more is not cut down to the limit but falls back to the
    // default: 100001 comes back as 50.
    const struct
    {
        int written;
        int stored;
    } cases[] = {{100001, 50}, {100000, 100000}, {7, 7}};
    for (const auto &c : cases) {
        m_profiler.Options.StopPlace = c.written;
        m_profiler.Options.KeyWords = QStringLiteral("seo tools");
        // The opposite of the default, so a flag lost on the way through the registry would come
        // back true.
        m_profiler.Options.ForFirstFind = false;
        m_profiler.WriteOptions(QStringLiteral("p1"));
        m_profiler.ReadOptions(QStringLiteral("p1"));
        EXPECT_EQ(m_profiler.Options.StopPlace, c.stored) << c.written;
        EXPECT_EQ(m_profiler.Options.KeyWords, QStringLiteral("seo tools"));
        EXPECT_FALSE(m_profiler.Options.ForFirstFind);
    }
    // Every write runs inside the provider's lock of the root.
    EXPECT_EQ(m_provider.calls.first(), QStringLiteral("lock %1 0").arg(m_root));
    EXPECT_EQ(m_provider.calls.last(), QStringLiteral("unlock ") + m_root);
}

TEST_F(Profiles, WriteWithoutANameUsesDefaultAndDeleteRemovesSubkeys)
{
    QString general, key, plugin;
    m_profiler.ReadProfile(m_root, general, key, QString(), plugin);
    // The empty key name sends both links to "default", the profile that the read above created.
    m_profiler.WriteProfile(m_root, QStringLiteral("gen2"), QString(), QStringLiteral("plug2"));
    const auto profiles = Registry::currentUser().openKey(m_root + QStringLiteral("\\Profiles"));
    EXPECT_EQ(profiles.readString(QStringLiteral("LastProfile")), QStringLiteral("default"));
    EXPECT_EQ(profiles.openKey(QStringLiteral("default")).readString(QStringLiteral("profile.general")),
              QStringLiteral("gen2"));
    EXPECT_EQ(profiles.openKey(QStringLiteral("default")).readString(QStringLiteral("profile.plugin")),
              QStringLiteral("plug2"));

    // Links into a profile that does not exist are refused by its key's name.
    try {
        // Unlike an empty name, a name that is given must already exist as a key; it is not
        // created on demand.
        m_profiler.WriteProfile(m_root, QStringLiteral("g"), QStringLiteral("nothere"), QString());
        FAIL() << "no error";
    } catch (const ERegistryException &e) {
        EXPECT_EQ(QString::fromStdString(e.what()),
                  QStringLiteral("Registry key \"%1\\Profiles\\nothere\" not found").arg(m_root));
    }

    // Creates the profile with a subkey holding a value, so that the deletion meets a key that is
    // not empty.
    Registry::currentUser().openKey(m_root + QStringLiteral("\\Profiles\\gone\\sub"), true).writeString("x", "y");
    m_profiler.DeleteProfile(QStringLiteral("gone"));
    EXPECT_FALSE(profiles.keyExists(QStringLiteral("gone")));
}

TEST(KeywordLines, JoinedWithTheSeparator)
{
    // Lines are trimmed, empty ones add nothing, and a separator follows a nonempty line unless it
    // is the last in the list. So "a", "", "b" gives one separator, while "a", "b", "" ends with
    // one because "b" is not last.
    const struct
    {
        QStringList lines;
        const char *joined;
    } cases[] = {
        {{"seo tools", " rank  "}, "seo tools_@@@_rank"},
        {{"a", "", "b"}, "a_@@@_b"},
        {{"a", "b", ""}, "a_@@@_b_@@@_"},
        {{"", "  "}, ""},
        {{}, ""},
    };
    for (const auto &c : cases) {
        QString text;
        JoinKeywordLines(c.lines, text);
        EXPECT_EQ(text, QString::fromLatin1(c.joined)) << c.joined;
    }
    // The name ends in an apostrophe, yet the question shows a single closing quote after it.
    EXPECT_EQ(SaveProfileChangesText(QStringLiteral("Ranking"), QStringLiteral("Main'")),
              QStringLiteral("Ranking\r\n\r\nDo you want to save changes in profile 'Main' ?"));
}

} // namespace

// A profile that cannot be written (here the registry store of the core path
// is no store at all) says "Save configuration error !" through the window's
// handler, or raises it without one; the profiles list is unlocked either way.
TEST_F(Profiles, AProfileThatCannotBeSavedSaysSo)
{
    const QString core = zb::platform::corePath();
    QTemporaryDir broken;
    {
        // The inner block closes the file, so its bytes are on disk before the profiler meets the
        // store.
        QFile store(broken.filePath(QStringLiteral("registry.db")));
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        store.write("this is no registry store, but a damaged file of the same name\n");
    }
    zb::platform::setCorePath(broken.path());
    QStringList shown;
    m_profiler.ShowError = [&](const QString &Message) { shown << Message; };
    m_profiler.WriteOptions(QStringLiteral("p1"));
    m_profiler.ShowError = nullptr;
    // Stays empty if nothing is thrown, which makes the comparison below fail.
    QString raised;
    try {
        m_profiler.WriteOptions(QStringLiteral("p1"));
    } catch (const ERegistryException &e) {
        raised = QString::fromStdString(e.what());
    }
    // Restored before the checks, since the temporary directory is deleted when the test ends and
    // later tests need a working registry.
    zb::platform::setCorePath(core);
    zb::platform::RegistryStore::resetInstance();
    EXPECT_EQ(shown, QStringList{QStringLiteral("Save configuration error !")});
    EXPECT_EQ(raised, QStringLiteral("Save configuration error !"));
    // One unlock for the write with the handler and one for the write that raised.
    EXPECT_EQ(m_provider.calls.count(QStringLiteral("unlock ") + m_root), 2) << qPrintable(m_provider.calls.join('|'));
    EXPECT_EQ(m_provider.calls.last(), QStringLiteral("unlock ") + m_root);
}
