// A record's named lists kept in one block of the model's heap.
#include "tools/audit/engine/StoredLists.h"

#include "tools/audit/engine/AuditUtils.h"
#include "tools/audit/engine/ModelHeap.h"
#include "tools/audit/engine/MultiReadExclusiveWrite.h"

#include "platform/text/StringList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

using zb::audit::StoredLists;
using zb::audit::StoredListView;

namespace {

// Lists as the caller's heap holds them, each item with its null flag
// (QString's == does not tell a null text from an empty one).
QString described(const TNamedStringLists &Lists)
{
    QString out;
    for (const auto &named : Lists) {
        out += named.first + QStringLiteral(":");
        for (const QString &item : *named.second)
            out += (item.isNull() ? QStringLiteral("[null]") : QStringLiteral("[") + item + QStringLiteral("]"));
        out += QLatin1Char('\n');
    }
    return out;
}

QString randomItem(std::mt19937 &Random)
{
    switch (Random() % 6) {
    case 0:
        return QString();
    case 1:
        return QStringLiteral("");
    case 2:
        // Past the largest size class: the block is mapped alone.
        return QString(qsizetype(40000 + Random() % 40000), QChar(u'\u00e9'));
    default: {
        QString s;
        const int n = int(Random() % 40);
        for (int i = 0; i < n; ++i)
            s += QChar(char16_t(u'a' + Random() % 26 + (Random() % 8 == 0 ? 0x400 : 0)));
        if (Random() % 3 == 0)
            s += QStringLiteral("=") + QString::number(Random() % 100);
        return s;
    }
    }
}

QStringList randomList(std::mt19937 &Random)
{
    QStringList items;
    const int n = Random() % 5 == 0 ? 0 : int(Random() % (Random() % 10 == 0 ? 300 : 6));
    for (int i = 0; i < n; ++i)
        items.append(Random() % 40 == 0 ? randomItem(Random) : randomItem(Random).left(60));
    return items;
}

} // namespace

TEST(StoredLists, FollowsTheListSemanticsThroughEveryChange)
{
    // Random changes to a stored block and to lists in the caller's heap
    // changed the way the records' lists always were (a name found without
    // case keeps its first spelling; a null list is skipped by a merge and
    // empty in an assignment): after each, both read the same, null and
    // empty items apart, known names, names of any case and unknown ones,
    // empty lists, hundreds of lists and items past the heap's classes.
    const QStringList names = {QStringLiteral("META"), QStringLiteral("Meta"), QStringLiteral("ANCHORS"),
                               QStringLiteral("WAITEDANCHORS"), QStringLiteral("MYATTR"), QStringLiteral("LINKATTR"),
                               QStringLiteral("x"), QStringLiteral("\u00c9t\u00e9"), QString(200, QChar(u'n')),
                               QString(20000, QChar(u'N'))};
    std::mt19937 random(31);
    for (int round = 0; round < 16; ++round) {
        StoredLists stored;
        TNamedStringLists expected;
        for (int step = 0; step < 60; ++step) {
            const auto pickName = [&] {
                return random() % 8 == 0 ? QStringLiteral("L%1").arg(random() % 400) : names.at(random() % names.size());
            };
            const int op = int(random() % 7);
            if (op == 0) {
                TNamedStringLists lists;
                const int n = int(random() % 5);
                for (int i = 0; i < n; ++i)
                    lists.append({pickName(), random() % 6 == 0 ? nullptr : std::make_shared<QStringList>(randomList(random))});
                stored.assign(lists);
                expected.clear();
                for (const auto &named : lists)
                    *GetSubList(expected, named.first) = named.second ? *named.second : QStringList();
            } else if (op == 1 || op == 2) {
                TNamedStringLists lists;
                const int n = op == 1 ? int(random() % 4) : int(random() % 300);
                for (int i = 0; i < n; ++i)
                    lists.append({pickName(), random() % 6 == 0 ? nullptr : std::make_shared<QStringList>(randomList(random))});
                stored.merge(lists);
                for (const auto &named : lists) {
                    if (named.second)
                        *GetSubList(expected, named.first) = *named.second;
                }
            } else if (op == 3) {
                const QString name = pickName();
                const QStringList items = randomList(random);
                stored.setList(name, items);
                *GetSubList(expected, name) = items;
            } else if (op == 4) {
                const QString name = pickName();
                QStringList taken{QStringLiteral("stale")};
                const bool had = stored.take(name, &taken);
                bool expectedHad = false;
                for (qsizetype i = 0; i < expected.size(); ++i) {
                    if (expected.at(i).first.compare(name, Qt::CaseInsensitive) == 0) {
                        ASSERT_TRUE(had) << name.toStdString();
                        ASSERT_EQ(described({{name, std::make_shared<QStringList>(taken)}}),
                                  described({{name, expected.at(i).second}}));
                        expected.removeAt(i);
                        expectedHad = true;
                        break;
                    }
                }
                ASSERT_EQ(had, expectedHad);
            } else if (op == 5) {
                stored.clear();
                expected.clear();
            } else {
                const QString name = pickName();
                const QString item = randomItem(random).left(random() % 2 ? 3 : 60);
                QStringList *list = GetSubList(expected, name);
                const bool grows = !list->contains(item);
                if (grows)
                    list->append(item);
                ASSERT_EQ(stored.appendOnce(name, item), grows);
            }
            ASSERT_EQ(described(stored.toLists()), described(expected)) << "round " << round << " step " << step;
            ASSERT_EQ(stored.isEmpty(), expected.isEmpty());
            ASSERT_EQ(stored.blockBytes() == 0, expected.isEmpty());
            ASSERT_EQ(stored.listCount(), expected.size());
            for (const auto &named : expected) {
                const StoredListView view = stored.find(named.first.toLower());
                ASSERT_FALSE(view.isNull());
                ASSERT_EQ(view.size(), named.second->size());
            }
        }
    }
}

TEST(StoredLists, ReadsOneListInPlace)
{
    StoredLists stored;
    stored.setList(QStringLiteral("MYATTR"), {});
    stored.setList(QStringLiteral("META"),
                   {QStringLiteral("KEYWORDS"), QStringLiteral("robots=none"), QStringLiteral("Description="),
                    QStringLiteral("description=second"), QString(), QStringLiteral("=x"), QStringLiteral("a=b=c")});
    const StoredListView meta = stored.find(u"meta");
    const QStringList plain = meta.toStringList();
    const struct
    {
        const char *name;
    } names[] = {{"DESCRIPTION"}, {"keywords"}, {"ROBOTS"}, {""}, {"a"}, {"a=b"}, {"absent"}};
    for (const auto &c : names) {
        const QString expected = zb::platform::valueOf(plain, QString::fromLatin1(c.name));
        const QString got = meta.valueOf(QString::fromLatin1(c.name));
        EXPECT_EQ(got, expected) << c.name;
        EXPECT_EQ(got.isNull(), expected.isNull()) << c.name;
    }
    EXPECT_TRUE(meta.contains(u"robots=none"));
    EXPECT_FALSE(meta.contains(u"ROBOTS=none"));
    EXPECT_TRUE(meta.contains(u"ROBOTS=none", Qt::CaseInsensitive));
    EXPECT_TRUE(meta.contains(u""));  // the null item, as QStringList::contains finds it

    const StoredListView empty = stored.find(u"MyAttr");
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(stored.find(u"ANCHORS").isNull());
    EXPECT_TRUE(StoredLists().find(u"META").isNull());
    // The copy outlives the block.
    QStringList copy = stored.find(u"META").toStringList();
    stored.clear();
    EXPECT_EQ(copy.at(3), QStringLiteral("description=second"));

    // More items than one unit counts, after a list with a long name.
    QStringList many;
    for (int i = 0; i < 40000; ++i)
        many.append(i % 3 ? QStringLiteral("n%1=%1").arg(i) : QString());
    stored.setList(QString(17000, QChar(u'L')), {QStringLiteral("a")});
    stored.setList(QStringLiteral("ANCHORS"), many);
    const StoredListView anchors = stored.find(u"anchors");
    EXPECT_EQ(anchors.size(), 40000);
    EXPECT_EQ(anchors.valueOf(u"N39998"), QStringLiteral("39998"));
    EXPECT_EQ(anchors.toStringList(), many);
    EXPECT_EQ(stored.find(QString(17000, QChar(u'l'))).toStringList(), QStringList{QStringLiteral("a")});
}

// Items whose units all fit in a byte are kept one byte a unit, others two:
// lookups answer alike for both, across odd and even sizes, with and
// without case, and an item appended later sees the kept ones.
TEST(StoredLists, ItemsOfOneAndTwoBytesAUnitAnswerAlike)
{
    StoredLists stored;
    const QStringList items = {
        QStringLiteral("a"),                                  // odd, one byte a unit
        QStringLiteral("ab"),                                 // even
        QStringLiteral("Caf\u00e9=cr\u00e8me"),               // Latin-1 name and value
        QStringLiteral("\u041a\u043b\u044e\u0447=\u0437\u043d"),  // two bytes a unit
        QStringLiteral("x\u00ff\u0100"),                      // the last one-byte unit beside the first two-byte one
        QString(),
        QStringLiteral(""),
        QStringLiteral("Z=last"),
    };
    stored.setList(QStringLiteral("META"), items);
    const StoredListView meta = stored.find(u"meta");
    EXPECT_EQ(meta.toStringList(), items);
    EXPECT_TRUE(meta.toStringList().at(5).isNull());
    EXPECT_FALSE(meta.toStringList().at(6).isNull());
    const struct
    {
        const char16_t *name;
        const char16_t *value;  // nullptr: no such item
    } values[] = {
        {u"CAF\u00c9", u"cr\u00e8me"}, {u"\u043a\u043b\u044e\u0447", u"\u0437\u043d"}, {u"z", u"last"}, {u"x", nullptr}};
    for (const auto &v : values) {
        const QString got = meta.valueOf(QStringView(v.name));
        if (v.value)
            EXPECT_EQ(got, QStringView(v.value).toString()) << QStringView(v.name).toString().toStdString();
        else
            EXPECT_TRUE(got.isNull()) << QStringView(v.name).toString().toStdString();
    }
    EXPECT_TRUE(meta.contains(u"AB", Qt::CaseInsensitive));
    EXPECT_FALSE(meta.contains(u"AB"));
    EXPECT_TRUE(meta.contains(u"X\u00ff\u0100", Qt::CaseInsensitive));
    EXPECT_FALSE(meta.contains(u"x\u00ff"));
    EXPECT_TRUE(meta.contains(u""));
    // Appended to items of both kinds: the kept ones are not added again.
    EXPECT_EQ(stored.appendOnce(QStringLiteral("META"),
                                QStringList{QStringLiteral("ab"), QStringLiteral("x\u00ff\u0100"), QStringLiteral("new")}),
              1);
    EXPECT_EQ(stored.find(u"META").toStringList(), items + QStringList{QStringLiteral("new")});
}

TEST(StoredLists, ReplacedBlocksGoBackToTheHeap)
{
    // A list replaced again and again: each old block is released, so the
    // heap maps no more than a few of them.
    StoredLists stored;
    QStringList items;
    for (int i = 0; i < 40; ++i)
        items.append(QStringLiteral("item number %1 of the list").arg(i));
    stored.setList(QStringLiteral("META"), items);
    const size_t before = zb::audit::ModelHeap::mappedBytes();
    for (int i = 0; i < 20000; ++i) {
        items[i % 40] = QString::number(i);
        stored.setList(QStringLiteral("ANCHORS"), items);
        stored.merge({{QStringLiteral("meta"), std::make_shared<QStringList>(items)}});
    }
    EXPECT_LT(zb::audit::ModelHeap::mappedBytes() - before, size_t(8) << 20);
    EXPECT_EQ(stored.listCount(), 2);
    stored.take(u"META");
    stored.take(u"ANCHORS");
    EXPECT_TRUE(stored.isEmpty());
}

TEST(StoredLists, ReadersUnderTheReadLockMeetWholeLists)
{
    // A writer replaces the lists under the write lock while readers read
    // one of them under the read lock: a reader always meets one whole
    // generation of the list, never a block being written or released.
    TMultiReadExclusiveWriteSynchronizer lock;
    StoredLists stored;
    const auto generation = [](int Gen) {
        QStringList items;
        for (int i = 0; i < 1 + Gen % 13; ++i)
            items.append(QStringLiteral("g%1-%2").arg(Gen).arg(i));
        return items;
    };
    stored.setList(QStringLiteral("ANCHORS"), generation(0));
    constexpr int kWrites = 3000;
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                TReadLock read(lock);
                const StoredListView view = stored.find(u"anchors");
                const QStringList items = view.toStringList();
                const int gen = items.isEmpty() ? -1 : items.first().mid(1, items.first().indexOf(u'-') - 1).toInt();
                if (gen < 0 || items != generation(gen))
                    faults.fetch_add(1);
            }
        });
    }
    for (int gen = 1; gen <= kWrites; ++gen) {
        TWriteLock write(lock);
        if (gen % 2)
            stored.setList(QStringLiteral("ANCHORS"), generation(gen));
        else
            stored.merge({{QStringLiteral("META"), std::make_shared<QStringList>(generation(gen))},
                          {QStringLiteral("ANCHORS"), std::make_shared<QStringList>(generation(gen))}});
    }
    done.store(true);
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(faults.load(), 0);
}
