// The baskets' tables: per-site rows, basket numbers, phrases added and
// updated, the basket order, the files, and the clipboard texts.
#include "tools/keywords/engine/KeywordBaskets.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::keywords;

namespace {

// Drives one basket store through its life in a temporary folder: open the folder, choose a site,
// switch to a basket, then add, sort or delete phrases and read them back. Site and current basket
// are state inside the store, so each call acts on whatever was chosen last. Tests of the files
// save from one store and open a second on the same folder, which shows what really reached the
// disk.
class KeywordBasketsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a folder
        // that was not made.
        ASSERT_TRUE(m_dir.isValid());
        m_baskets.Open(m_dir.path());
    }
    // Drops numbers and counts, so a test can compare the order alone.
    QStringList phrases() const
    {
        QStringList out;
        for (const KeywordRow &r : m_baskets.CurrentPhrases())
            out << r.Phrase;
        return out;
    }
    QTemporaryDir m_dir;
    // Declared after the folder, so it is destroyed first, before the folder is removed.
    TKeywordBaskets m_baskets;
};

TEST_F(KeywordBasketsTest, BasketNumbersArePerSiteAndOneMoreThanTheHighest)
{
    m_baskets.SetSite(7);
    EXPECT_FALSE(m_baskets.HasCurrent());
    // Switching to a key the site does not have creates that basket and makes it current; choosing
    // the site alone selects none.
    m_baskets.SwitchTo(QStringLiteral("k1"));
    EXPECT_EQ(m_baskets.CurrentGroupID(), 1);
    m_baskets.SwitchTo(QStringLiteral("k2"));
    EXPECT_EQ(m_baskets.CurrentGroupID(), 2);
    // Found again without regard to letter case: no new row.
    m_baskets.SwitchTo(QStringLiteral("K1"));
    // The stored spelling stays, not the one used for the search.
    EXPECT_EQ(m_baskets.CurrentKey(), QStringLiteral("k1"));
    EXPECT_EQ(m_baskets.Groups().RecordCount(), 2);

    m_baskets.SetSite(8);
    EXPECT_EQ(m_baskets.Groups().RecordCount(), 0);
    m_baskets.SwitchTo(QStringLiteral("k1"));
    EXPECT_EQ(m_baskets.CurrentGroupID(), 1);
    m_baskets.SetSite(7);
    m_baskets.AddBasket(QStringLiteral("k3"), false);
    // Site 7 has baskets 1 and 2, so the next is 3; the basket of site 8 does not count. The new
    // basket also becomes current.
    EXPECT_EQ(m_baskets.CurrentGroupID(), 3);
}

TEST_F(KeywordBasketsTest, PhrasesAreCutAndUpdatedWithoutLetterCase)
{
    m_baskets.SetSite(7);
    m_baskets.SwitchTo(QStringLiteral("k1"));
    // 81 characters, one over the limit of 80, so only the final "c" is cut.
    const QString longPhrase = QString(79, u'a') + QStringLiteral("bc");
    EXPECT_EQ(m_baskets.AddPhrases({{1, QStringLiteral("SEO tools"), 10}, {2, longPhrase, 3}}), 2);
    // The result counts new phrases only. Both are known here, so it is 0, but the first one's
    // count still goes from 10 to 25 while its old spelling stays.
    EXPECT_EQ(m_baskets.AddPhrases({{1, QStringLiteral("seo TOOLS"), 25}, {2, longPhrase.left(80).toUpper(), 3}}), 0);
    const QList<KeywordRow> rows = m_baskets.CurrentPhrases();
    ASSERT_EQ(rows.size(), 2);
    // The count order (descending) is the basket's first order.
    EXPECT_EQ(rows[0], (KeywordRow{1, QStringLiteral("SEO tools"), 25}));
    EXPECT_EQ(rows[1], (KeywordRow{2, longPhrase.left(80), 3}));
    m_baskets.Phrases().Last();
    EXPECT_EQ(m_baskets.Phrases().FieldByName(QStringLiteral("No"))->AsInteger(), 2);

    // Another basket of the site does not see them; its own are apart.
    m_baskets.SwitchTo(QStringLiteral("k2"));
    EXPECT_TRUE(m_baskets.CurrentPhrases().isEmpty());
    m_baskets.AddPhrases({{1, QStringLiteral("seo tools"), 1}});
    EXPECT_EQ(phrases(), QStringList{QStringLiteral("seo tools")});
    m_baskets.SwitchTo(QStringLiteral("k1"));
    // Adding the same phrase to k2 with count 1 has not touched the row in k1.
    EXPECT_EQ(m_baskets.CurrentPhrases()[0].Count, 25);
}

TEST_F(KeywordBasketsTest, OrdersNumberTheRowsFromOne)
{
    m_baskets.SetSite(1);
    m_baskets.SwitchTo(QStringLiteral("k"));
    m_baskets.AddPhrases({{1, QStringLiteral("b"), 5}, {2, QStringLiteral("C"), 1}, {3, QStringLiteral("a"), 9}});
    // Counts 9, 5 and 1 in descending order happen to give the alphabetical order too, so the
    // descending sort by phrase is what shows that the order really changes. "C" after "b" shows
    // that letter case is ignored.
    EXPECT_EQ(phrases(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("C")}));
    m_baskets.SortBy(QStringLiteral("Phrase"), false);
    EXPECT_EQ(phrases(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("C")}));
    m_baskets.SortBy(QStringLiteral("Phrase"), true);
    EXPECT_EQ(phrases(), (QStringList{QStringLiteral("C"), QStringLiteral("b"), QStringLiteral("a")}));
    m_baskets.SortBy(QStringLiteral("Count"), false);
    const auto rows = m_baskets.CurrentPhrases();
    // "C" came in as number 2 and is now 1: the number is the place in the current order, not the
    // one handed in.
    EXPECT_EQ(rows[0], (KeywordRow{1, QStringLiteral("C"), 1}));
    EXPECT_EQ(rows[2], (KeywordRow{3, QStringLiteral("a"), 9}));
    m_baskets.DeletePhrases({QStringLiteral("b")});
    EXPECT_EQ(phrases(), (QStringList{QStringLiteral("C"), QStringLiteral("a")}));
}

TEST_F(KeywordBasketsTest, ACopiedBasketHoldsThePhrasesAndTheFilesKeepEverything)
{
    m_baskets.SetSite(3);
    m_baskets.SwitchTo(QStringLiteral("old"));
    m_baskets.AddPhrases({{1, QStringLiteral("x"), 2}, {2, QStringLiteral("y"), 1}});
    // With true the new basket starts with the phrases of the basket that was current.
    m_baskets.AddBasket(QStringLiteral("new"), true);
    EXPECT_EQ(m_baskets.CurrentKey(), QStringLiteral("new"));
    EXPECT_EQ(phrases(), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    m_baskets.Save();
    EXPECT_TRUE(QFile::exists(m_dir.filePath(kGroupFile)));
    EXPECT_TRUE(QFile::exists(m_dir.filePath(kListFile)));

    TKeywordBaskets again;
    again.Open(m_dir.path());
    again.SetSite(3);
    again.SwitchTo(QStringLiteral("new"));
    EXPECT_EQ(again.CurrentGroupID(), 2);
    // SwitchTo would quietly create a basket that was not saved, so the phrase count is the real
    // proof that it was read.
    EXPECT_EQ(again.CurrentPhrases().size(), 2);
    again.SwitchTo(QStringLiteral("old"));
    EXPECT_EQ(again.CurrentPhrases().size(), 2);
}

TEST_F(KeywordBasketsTest, UnreadableFilesGiveEmptyTables)
{
    for (const QString &name : {kGroupFile, kListFile}) {
        QFile f(m_dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file closes at the end of each pass, so the text is on disk before the store opens
        // the folder.
        f.write("not a packet");
    }
    TKeywordBaskets b;
    b.Open(m_dir.path());
    b.SetSite(1);
    EXPECT_EQ(b.Groups().RecordCount(), 0);
    b.SwitchTo(QStringLiteral("k"));
    EXPECT_EQ(b.AddPhrases({{1, QStringLiteral("p"), 1}}), 1);
    // Saving must replace the unreadable files, or the second store would again start empty.
    b.Save();
    TKeywordBaskets again;
    again.Open(m_dir.path());
    again.SetSite(1);
    again.SwitchTo(QStringLiteral("k"));
    EXPECT_EQ(again.CurrentPhrases().size(), 1);
}

TEST(KeywordClipboard, NumberTabPhraseTabCountLineFeed)
{
    const QList<KeywordRow> rows{{1, QStringLiteral("seo"), 1200}, {4, QStringLiteral("seo tools"), 0}};
    // The rows' own numbers 1 and 4 are written, with no renumbering, and the last line ends in a
    // line feed too.
    EXPECT_EQ(ClipboardAllColumns(rows), QStringLiteral("1\tseo\t1200\n4\tseo tools\t0\n"));
    EXPECT_EQ(ClipboardPhrases(rows), QStringLiteral("seo\nseo tools\n"));
    EXPECT_EQ(ClipboardAllColumns({}), QString());
}

} // namespace
