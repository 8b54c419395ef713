// The audit's small routines and the sorted collection.
#include "tools/audit/engine/AuditUtils.h"
#include "tools/audit/engine/uDihotomedCollection.h"

#include "tests/shared/http/TestPrint.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using zb::platform::TDateTime;

bool near(TDateTime a, TDateTime b) { return std::fabs(a - b) < 1e-8; }

} // namespace

TEST(AuditUtils, TextsCountsAndDurations)
{
    EXPECT_EQ(CommaFieldCount(QString()), 1);
    EXPECT_EQ(CommaFieldCount(QStringLiteral("a,b,")), 3);
    EXPECT_EQ(WordCount(QStringLiteral(".,;:!?")), 0);
    EXPECT_EQ(WordCount(QStringLiteral("one,two")), 2);
    EXPECT_EQ(WordCount(QStringLiteral("  a  b\r\nc*d ")), 4);
    EXPECT_EQ(NormalizeWords(QStringLiteral("(x)  [y]\r\n")), "x y");
    EXPECT_EQ(ReplaceAllText(QStringLiteral("aaa"), QStringLiteral("aa"), QStringLiteral("b")), "ba");
    EXPECT_EQ(ReplaceAllText(QStringLiteral("aAa"), QStringLiteral("a"), QStringLiteral("")), "A");
    EXPECT_TRUE(HasAnchor(QStringLiteral("p.html#top")));
    EXPECT_EQ(StripAnchor(QStringLiteral("p.html#top#2")), "p.html");
    EXPECT_EQ(ConnectionSpeedLabel(7), "1.544 Mbps");
    EXPECT_TRUE(ConnectionSpeedLabel(13).isEmpty());
    EXPECT_EQ(MaxInt(3, -4), 3);
    EXPECT_EQ(MinInt(3, -4), -4);

    EXPECT_TRUE(near(CalcDownloadTime(8 * 1024, 8), 8.0 / 86400));
    EXPECT_EQ(CalcDownloadTime(1000, 0), 0);

    EXPECT_EQ(FormatDuration(90.0 / 1440), "1 h 30 m 0 sec");
    EXPECT_EQ(FormatDuration(26.0 / 24), "26 h 0 m 0 sec");
    EXPECT_EQ(FormatDuration(65.0 / 86400), "1 m 5 sec");
    EXPECT_EQ(FormatDuration(5.0 / 86400), "5 sec");
    EXPECT_EQ(FormatDuration(0.5 / 86400), "&lt;1 sec");

    EXPECT_TRUE(FlagsMatchAny(0x14, {QVariant::fromValue(QList<int>{0x20}), QVariant::fromValue(QList<int>{0x4, 0x10})}));
    EXPECT_FALSE(FlagsMatchAny(0x14, {QVariant::fromValue(QList<int>{0x24})}));
    EXPECT_TRUE(FlagsMatchAny(0, {QVariant::fromValue(QList<int>{})}));
    EXPECT_FALSE(FlagsMatchAny(0xFF, {}));

    TNamedStringLists lists;
    EXPECT_EQ(FindSubList(lists, QStringLiteral("META")), nullptr);
    GetSubList(lists, QStringLiteral("META"))->append(QStringLiteral("x"));
    EXPECT_EQ(*FindSubList(lists, QStringLiteral("meta")), QStringList{"x"});
    EXPECT_EQ(GetSubList(lists, QStringLiteral("Meta")), FindSubList(lists, QStringLiteral("META")));
    EXPECT_EQ(lists.size(), 1);

    EXPECT_TRUE(MatchesAnyMask(QStringLiteral("Image.GIF"), {QStringLiteral("[x"), QStringLiteral("*.gif")}));
    EXPECT_FALSE(MatchesAnyMask(QStringLiteral("a.txt"), {}));
}

// A mask set answers as its masks one by one, whatever the name's end
// holds: the last plain characters of a mask tell most names apart before
// the mask's walk, and they must compare as the walk compares them.
TEST(MaskSet, AnswersAsItsMasksOneByOne)
{
    const QString smiley = QString::fromUcs4(U"\U0001F600", 1);
    const QString lone = QString(QChar(0xD800));
    struct Case
    {
        QString name;
        QStringList masks;
        bool matches;
    };
    const Case cases[] = {
        {QStringLiteral("http://a.example/x.html#top"), {QStringLiteral("*#"), QStringLiteral("*#top")}, true},
        {QStringLiteral("http://a.example/x.html#TOP"), {QStringLiteral("*#top")}, true},
        {QStringLiteral("http://a.example/x.html#topic"), {QStringLiteral("*#top")}, false},
        {QStringLiteral("http://a.example/#"), {QStringLiteral("*#"), QStringLiteral("*#top")}, true},
        {QStringLiteral("http://a.example/x.html"), {QStringLiteral("*#"), QStringLiteral("*#top")}, false},
        {QStringLiteral("abc"), {QStringLiteral("a*c")}, true},
        {QStringLiteral("abcd"), {QStringLiteral("a*c")}, false},
        {QStringLiteral("xabc"), {QStringLiteral("abc")}, false},
        {QStringLiteral("ABC"), {QStringLiteral("abc")}, true},
        {QStringLiteral("x.gif"), {QStringLiteral("*.[gG]IF")}, true},
        {QStringLiteral("x.gjf"), {QStringLiteral("*.[gG]IF")}, false},
        {QStringLiteral("x.GIX"), {QStringLiteral("*.gi?")}, true},
        {QStringLiteral("a]x"), {QStringLiteral("*]x")}, true},
        {QStringLiteral("Image.GIF"), {QStringLiteral("[x"), QStringLiteral("*.gif")}, true},
        {QString(), {QStringLiteral("*")}, true},
        {QString(), {QStringLiteral("*#")}, false},
        {QStringLiteral("a") + smiley, {QStringLiteral("*") + smiley}, true},
        {QStringLiteral("a") + smiley, {QStringLiteral("*a") + smiley}, true},
        {QStringLiteral("b") + smiley, {QStringLiteral("a*") + smiley}, false},
        // Upper case as the walk has it, one code point for one: the
        // title-case and lower-case forms of one letter meet, the Kelvin
        // sign and "k" do not (a case-folding compare would take them).
        {QStringLiteral("x") + QChar(0x01C6), {QStringLiteral("*") + QChar(0x01C5)}, true},
        {QStringLiteral("xk"), {QStringLiteral("*") + QChar(0x212A)}, false},
        // An unpaired surrogate reads as the replacement character.
        {QStringLiteral("a") + lone, {QStringLiteral("*") + QChar(0xFFFD)}, true},
        {lone + QStringLiteral("a"), {QStringLiteral("*") + QChar(0xFFFD) + QStringLiteral("A")}, true},
    };
    for (const Case &c : cases) {
        bool alone = false;
        for (const QString &m : c.masks)
            alone = alone || MatchesAnyMask(c.name, {m});
        EXPECT_EQ(alone, c.matches) << c.name.toStdString() << " " << c.masks.join(',').toStdString();
        EXPECT_EQ(TMaskSet(c.masks).Matches(c.name), c.matches)
            << c.name.toStdString() << " " << c.masks.join(',').toStdString();
    }
}

TEST(AuditUtils, FilesAndVersions)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.dat"));
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    const QString c = dir.filePath(QStringLiteral("c.dat"));
    for (const QString &f : {a, c}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // a folder with content cannot be deleted as a file
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inner")));
    EXPECT_FALSE(DeleteFiles({a, dir.filePath(QStringLiteral("missing")), blocked, c}));
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_TRUE(QFile::exists(c)) << "the names after the failure are left";
    EXPECT_TRUE(DeleteFiles({c, dir.filePath(QStringLiteral("missing"))}));

    EXPECT_EQ(GetFileVersionText(dir.filePath(QStringLiteral("none"))), "0.0.0.0");
    EXPECT_EQ(GetFileVersionText(c), "0.0.0.0");
    const QString library = zb::testing::builtFile(QStringLiteral("libzbaudit.so"));
    const QString version = GetFileVersionText(library);
    EXPECT_NE(version, "0.0.0.0");
    EXPECT_EQ(GetModuleVersion(), version);
}

namespace {

struct KeyItem : TPlacedItem<>
{
    int key = 0;
};

class IntCollection : public TDihotomedCollection
{
public:
    explicit IntCollection(int mode) : TDihotomedCollection([] { return std::make_unique<KeyItem>(); }, 1)
    {
        Indexes(0).DuplicateMode = mode;
        Indexes(0).KeyGetter = [](TCollectionItem *item) { return QVariant(static_cast<KeyItem *>(item)->key); };
        Indexes(0).Compare = [](const QVariant &a, const QVariant &b) { return a.toInt() - b.toInt(); };
    }
    KeyItem *add(int key)
    {
        auto *item = static_cast<KeyItem *>(Add());
        RemoveFromIndex(item->Index(), 0);
        item->key = key;
        InsertIntoIndex(item->Index(), 0);
        return item;
    }
    QList<int> keys()
    {
        QList<int> out;
        for (TCollectionItem *i : Indexes(0).List)
            out << static_cast<KeyItem *>(i)->key;
        return out;
    }
};

} // namespace

TEST(DihotomedCollection, SearchesSortedIndexesWithDuplicateModes)
{
    IntCollection empty(0);
    int item = 7, pos = 7;
    EXPECT_FALSE(empty.FindInIndex(5, 0, item, pos));
    EXPECT_EQ(item, -1);
    EXPECT_EQ(pos, 0);

    for (int mode : {-1, 0, 1}) {
        IntCollection c(mode);
        c.add(9);
        KeyItem *first = c.add(5);
        c.add(1);
        KeyItem *second = c.add(5);
        KeyItem *third = c.add(5);
        c.add(7);
        EXPECT_EQ(c.keys(), QList<int>({1, 5, 5, 5, 7, 9}));
        ASSERT_TRUE(c.FindInIndex(5, 0, item, pos)) << mode;
        if (mode == -1) {
            EXPECT_EQ(pos, 1);
        } else if (mode == 1) {
            EXPECT_EQ(pos, 3);
        } else {
            EXPECT_GE(pos, 1);
            EXPECT_LE(pos, 3);
        }
        EXPECT_EQ(static_cast<KeyItem *>(c.Items(item))->key, 5);
        EXPECT_TRUE(item == first->Index() || item == second->Index() || item == third->Index());
        EXPECT_FALSE(c.FindInIndex(6, 0, item, pos));
        EXPECT_EQ(item, -1);
        EXPECT_EQ(pos, 4);

        c.Delete(first->Index());
        EXPECT_EQ(c.Count(), 5);
        EXPECT_EQ(c.keys(), QList<int>({1, 5, 5, 7, 9}));
        for (int i = 0; i < c.Count(); ++i)
            EXPECT_EQ(c.Items(i)->Index(), i);
    }

    // Where an equal key is inserted: before the first of its equals (-1),
    // before the equal the search hits (0: the middle one of [1 5 5 5 7]),
    // before the last of its equals (1).
    const struct
    {
        int mode;
        int position;
    } inserted[] = {{-1, 1}, {0, 2}, {1, 3}};
    for (const auto &c : inserted) {
        IntCollection col(c.mode);
        for (int key : {1, 7, 5, 5, 5})
            col.add(key);
        ASSERT_EQ(col.keys(), QList<int>({1, 5, 5, 5, 7}));
        const QList<TCollectionItem *> before = col.Indexes(0).List;
        KeyItem *added = col.add(5);
        const QList<TCollectionItem *> &after = col.Indexes(0).List;
        EXPECT_EQ(after.indexOf(added), c.position) << c.mode;
        QList<TCollectionItem *> others = after;
        others.removeOne(added);
        EXPECT_EQ(others, before) << c.mode; // the rest keep their order
    }

    IntCollection failing(0);
    failing.add(1);
    failing.Indexes(0).Compare = [](const QVariant &, const QVariant &) -> int { throw std::runtime_error("x"); };
    EXPECT_FALSE(failing.FindInIndex(1, 0, item, pos));
    EXPECT_EQ(pos, -1);

    EXPECT_EQ(MakeWrappedVersion(0, 3), 3);
    EXPECT_EQ(MakeWrappedVersion(1, 2), 258);
}

TEST(DihotomedCollection, KeysInOrderGoToTheEndsAndClearEmptiesAll)
{
    for (int mode : {-1, 0, 1}) {
        IntCollection c(mode);
        c.add(3);
        c.add(4);
        KeyItem *five = c.add(5);
        c.add(1);
        // Equal to the last: with -1 before the first equal, with 1 before
        // the last one, as the search places it; never appended behind.
        KeyItem *again = c.add(5);
        EXPECT_EQ(c.keys(), QList<int>({1, 3, 4, 5, 5})) << mode;
        if (mode != 0) {
            EXPECT_EQ(c.Indexes(0).List.at(3), again);
            EXPECT_EQ(c.Indexes(0).List.at(4), five);
        }
        c.Clear();
        EXPECT_EQ(c.Count(), 0);
        EXPECT_TRUE(c.keys().isEmpty());
        int item = 7, pos = 7;
        EXPECT_FALSE(c.FindInIndex(5, 0, item, pos));
        EXPECT_EQ(pos, 0);
        c.add(2);
        EXPECT_EQ(c.keys(), QList<int>({2}));
        EXPECT_EQ(c.Items(0)->Index(), 0);
    }
}
