// The page-group changes and the "save_pgroups" option text.
#include "host/tracking/uGroupChanges.h"

#include <gtest/gtest.h>

using namespace zb::host;

namespace {

// Checks how edits to a loaded list of page groups become the request text that reports them. Each
// test starts from the two groups made by loaded() and renames, adds or deletes through
// TGroupChanges; save() then turns the pending changes into one string with a fixed site id and
// stamps. Entries are addressed by index, so index 0 is id 11 and index 1 is id 12.
QString save(const TGroupChanges &g)
{
    return g.SaveOptions(QStringLiteral("7"), QStringLiteral("SG"), QStringLiteral("SP"));
}

TGroupChanges loaded()
{
    TGroupChanges g;
    g.Load({{QStringLiteral("11"), QStringLiteral("News")}, {QStringLiteral("12"), QStringLiteral("Shop")}});
    return g;
}

TEST(GroupChanges, RequestCases)
{
    struct Case
    {
        const char *what;
        std::function<void(TGroupChanges &)> edit;
        const char *options;
    } cases[] = {
        {"nothing", [](TGroupChanges &) {}, ""},
        {"rename", [](TGroupChanges &g) { EXPECT_TRUE(g.Rename(0, QStringLiteral("Daily"))); },
         "id_site=7&ids_1=u,11,Daily&RECC=1&stamp_pgroups=SG&stamp_pages=SP"},
        {"duplicate name in another case",
         [](TGroupChanges &g) { EXPECT_FALSE(g.Rename(0, QStringLiteral("SHOP"))); }, ""},
        {"add and delete", [](TGroupChanges &g) {
             // A group added and deleted before saving leaves no trace, so the request stays
             // empty.
             const int i = g.New();
             g.Rename(i, QStringLiteral("Tmp"));
             g.Delete(i);
         }, ""},
        {"new renamed twice", [](TGroupChanges &g) {
             const int i = g.New();
             g.Rename(i, QStringLiteral("A"));
             g.Rename(i, QStringLiteral("B"));
         }, "id_site=7&ids_1=i,,B&RECC=1&stamp_pgroups=SG&stamp_pages=SP"},
        {"erased to blanks", [](TGroupChanges &g) { g.Rename(1, QStringLiteral("   ")); }, ""},
        {"delete and escaped name", [](TGroupChanges &g) {
             g.Delete(0);
             const int i = g.New();
             // The comma in the name must become %2C because plain commas part the fields of an
             // ids_ value; RECC=2 counts the delete and the insert.
             g.Rename(i, QString::fromUtf8("a,b 100% \xc3\xa9"));
         }, "id_site=7&ids_1=d,11,News&ids_2=i,,a%2Cb%20100%25%20%C3%A9&RECC=2&stamp_pgroups=SG&stamp_pages=SP"},
    };
    for (const Case &c : cases) {
        TGroupChanges g = loaded();
        c.edit(g);
        EXPECT_EQ(save(g), QLatin1String(c.options)) << c.what;
    }
}

TEST(GroupChanges, NewReusesABlankLastEntry)
{
    TGroupChanges g = loaded();
    const int a = g.New();
    // The last entry is still unnamed, so a second New() hands back its index.
    EXPECT_EQ(g.New(), a);
    g.Rename(a, QStringLiteral("Blog"));
    EXPECT_NE(g.New(), a);
    // A deleted group's name is free again.
    g.Delete(1);
    EXPECT_TRUE(g.Rename(0, QStringLiteral("shop")));
}

} // namespace
