#include "tools/statistics/engine/PageGroups.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/WrappedData.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace zb::stat;
using namespace zb::dataset;

namespace {

// The host's page-group list file with these (site, id, name) rows.
void writeGroups(const QString &Core, const QList<QStringList> &Rows)
{
    DataSet t;
    t.FieldDefs().Add(QStringLiteral("SiteID"), ftString, 20);
    t.FieldDefs().Add(QStringLiteral("ID"), ftString, 10);
    t.FieldDefs().Add(QStringLiteral("Name"), ftString, 60);
    t.CreateDataSet();
    for (const QStringList &r : Rows)
        t.AppendRecord({r[0], r[1], r[2]});
    WriteWrappedListData(Core + QStringLiteral("/pgroups.cds"), t, 0);
}

} // namespace

TEST(StatPageGroups, SiteGroupsByNameWithAllFirst)
{
    QTemporaryDir core;
    TPageGroupList g;
    g.Fill(core.path(), 5); // no file: "All" alone
    EXPECT_EQ(g.Items(), QStringList{"All"});
    writeGroups(core.path(), {{"5", "11", "Zeta"}, {"6", "12", "Other site"}, {"5", "13", "Alpha"}, {"5", "14", "Mid"}});
    g.Fill(core.path(), 5);
    EXPECT_EQ(g.Items(), (QStringList{"All", "Alpha", "Mid", "Zeta"}));
    g.Fill(core.path(), 7);
    EXPECT_EQ(g.Items(), QStringList{"All"});
    QFile junk(core.path() + "/pgroups.cds");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write("not a list file");
    junk.close();
    g.Fill(core.path(), 5);
    EXPECT_EQ(g.Items(), QStringList{"All"});
}

TEST(StatPageGroups, SelectionFollowsTheIdAndFallsBackToAll)
{
    QTemporaryDir core;
    writeGroups(core.path(), {{"5", "11", "Blue"}, {"5", "13", "Green"}});
    TPageGroupList g;
    g.Fill(core.path(), 5);
    g.Select(2);
    EXPECT_EQ(g.GroupId(), QStringLiteral("13"));
    // Renamed in the host: the same group stays chosen, at its new place.
    writeGroups(core.path(), {{"5", "11", "Blue"}, {"5", "13", "Aqua"}});
    EXPECT_FALSE(g.PageGroupsChanged(core.path(), 5));
    EXPECT_EQ(g.Selected(), 1);
    EXPECT_EQ(g.GroupId(), QStringLiteral("13"));
    // Deleted in the host: "All", and the id no longer names the lost group.
    writeGroups(core.path(), {{"5", "11", "Blue"}});
    EXPECT_TRUE(g.PageGroupsChanged(core.path(), 5));
    EXPECT_EQ(g.Selected(), 0);
    EXPECT_TRUE(g.GroupId().isEmpty());
    g.Select(9);
    EXPECT_TRUE(g.GroupId().isEmpty());
}

TEST(StatPageGroups, StampDecodingPairs)
{
    const struct
    {
        const char *hex, *key, *plain;
    } cases[] = {
        {"616263", "", "abc"},
        {"00000000", "key", "keyk"},     // the key repeats
        {"0107", "ab", "`e"},            // 0x01^'a', 0x07^'b'
        {"61zz62", "", "a b"},           // a pair that is not hexadecimal reads as a blank
        {"6162 6", "", "ab "},           // " 6" is not a pair of digits; the odd digit at the end is dropped
        {"616", "", "a"},
        {"", "key", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodePageGroupStamp(QString::fromLatin1(c.hex), QString::fromLatin1(c.key)),
                  QString::fromLatin1(c.plain))
            << c.hex << " / " << c.key;
}

TEST(StatPageGroups, StampFromTheSitesRegistryKey)
{
    const QString projects = QStringLiteral("Software\\Zembra\\Projects");
    EXPECT_TRUE(ReadPageGroupStamp(projects, "5", "k").isEmpty()); // no key
    zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, projects + "\\5\\Core", true)
        .writeString(QStringLiteral("StampPGroups"), QStringLiteral("0a0b"));
    EXPECT_EQ(ReadPageGroupStamp(projects, "5", "k"), QString::fromLatin1("a`")); // 0x0a^'k', 0x0b^'k'
}
