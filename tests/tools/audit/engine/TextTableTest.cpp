#include "tools/audit/engine/TextTable.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <set>

namespace {

QStringView textOf(const QString *Text) { return *Text; }
using Table = zb::audit::TextTable<const QString, &textOf>;

} // namespace

TEST(TextTable, FindsWhatItHoldsThroughCollisionsRemovalsAndGrowth)
{
    // Few hashes, next to the end of the first table, make long runs that
    // wrap around to its start: a removal must leave every other text of a
    // run reachable, and a text is found only under its own hash.
    constexpr int kTexts = 400;
    std::deque<QString> texts;
    for (int i = 0; i < kTexts; ++i)
        texts.push_back(QStringLiteral("text %1").arg(i));
    const auto hashOf = [](int i) { return size_t(1019 + i % 9); };
    Table table;
    std::set<int> filed;
    QRandomGenerator rng(2026);
    size_t others = 0;
    const auto check = [&] {
        for (int k = 0; k < kTexts; ++k) {
            ASSERT_EQ(table.find(texts[k], hashOf(k)) == &texts[k], filed.count(k) == 1) << k;
            ASSERT_EQ(table.find(texts[k], hashOf(k) + 1), nullptr);
        }
        ASSERT_EQ(table.size(), filed.size() + others);
    };
    for (int step = 0; step < 3000; ++step) {
        const int i = int(rng.bounded(kTexts));
        if (filed.erase(i))
            table.remove(&texts[i], hashOf(i));
        else
            table.insert(&texts[i], hashOf(i)), filed.insert(i);
        if (step % 25 == 0)
            check();
    }
    check();
    // Growing files every text again in a larger table.
    for (int i = kTexts; i < 5000; ++i) {
        texts.push_back(QStringLiteral("text %1").arg(i));
        table.insert(&texts.back(), table.hashOf(texts.back()));
        ++others;
    }
    for (int i = kTexts; i < 5000; ++i)
        ASSERT_EQ(table.find(texts[i], table.hashOf(texts[i])), &texts[i]);
    check();
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find(texts[0], hashOf(0)), nullptr);
}

TEST(TextTable, HashReadsEveryUnit)
{
    // Texts of every length up to beyond two steps of the hash, each also
    // with its first or its last unit changed: no two hash alike.
    Table table;
    std::set<size_t> hashes;
    int count = 0;
    for (int n = 0; n <= 40; ++n) {
        const QString text(n, QLatin1Char('a'));
        for (int variant = 0; variant < (n ? 3 : 1); ++variant) {
            QString t = text;
            if (variant == 1)
                t[0] = QLatin1Char('b');
            if (variant == 2)
                t[n - 1] = QChar(0x0161);
            hashes.insert(table.hashOf(t));
            ++count;
            EXPECT_EQ(table.hashOf(t), table.hashOf(QString(t.constData(), t.size())));
        }
    }
    EXPECT_EQ(int(hashes.size()), count);
}

namespace {

// Handles by number as the model gives them: 32 bits, never 0, spread over
// the whole range (a slot that kept fewer bits would lose them).
std::uint32_t numberOf(int i) { return 0xFFFFFFFFu - std::uint32_t(i) * 40503u; }

} // namespace

TEST(HashedHandles, KeepsEveryHandleOfAHashThroughRemovalsReinsertionsAndGrowth)
{
    // Several handles under one hash (the index of records files every
    // record of one key hash), hashes that share their home and wrap around
    // the end of the table, and hashes that differ above the home's bits.
    struct Case
    {
        const char *name;
        size_t (*hashOf)(int);
    };
    const Case cases[] = {
        {"one hash", [](int) { return size_t(7); }},
        {"few hashes at the end", [](int i) { return size_t(1020 + i % 5); }},
        {"one home, other high bits", [](int i) { return size_t(1023) | size_t(i % 7) << 40 | size_t(i % 3) << 20; }},
        {"spread", [](int i) { return size_t(numberOf(i) * 0x9e3779b97f4a7c15ULL); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zb::audit::HashedHandles<std::uint32_t> table;
        // Handle i files under hashOf(i); the multiset of what one hash holds.
        std::set<int> filed;
        const auto check = [&](int Count) {
            for (int i = 0; i < Count; ++i) {
                int seen = 0;
                table.findIf(c.hashOf(i), [&](std::uint32_t Handle) {
                    seen += Handle == numberOf(i);
                    return false;
                });
                ASSERT_EQ(seen, int(filed.count(i))) << i;
                const std::uint32_t found =
                    table.findIf(c.hashOf(i), [&](std::uint32_t Handle) { return Handle == numberOf(i); });
                ASSERT_EQ(found, filed.count(i) ? numberOf(i) : 0u) << i;
            }
            ASSERT_EQ(table.size(), filed.size());
        };
        QRandomGenerator rng(31);
        constexpr int kFirst = 300;
        for (int step = 0; step < 2000; ++step) {
            const int i = int(rng.bounded(kFirst));
            if (filed.erase(i)) {
                ASSERT_TRUE(table.remove(numberOf(i), c.hashOf(i)));
                ASSERT_FALSE(table.remove(numberOf(i), c.hashOf(i)));
            } else {
                table.insert(numberOf(i), c.hashOf(i));
                filed.insert(i);
            }
            if (step % 50 == 0)
                check(kFirst);
        }
        check(kFirst);
        // Growth while those runs are there: each is filed anew.
        for (int i = kFirst; i < 3000; ++i) {
            table.insert(numberOf(i), c.hashOf(i));
            filed.insert(i);
        }
        check(3000);
        // At most three quarters full, 8 bytes a slot.
        EXPECT_GE(table.bytes() * 3, 3000 * sizeof(std::uint64_t) * 4);
        table.clear();
        filed.clear();
        check(3000);
    }
}

namespace {

// Items named by number through a lookup of their own, as the model names
// records and stored texts.
struct TextsByNumber
{
    using Handle = std::uint32_t;
    const std::map<std::uint32_t, QString> *texts;
    static Handle handleOf(const QString *Text) { return Text->size() ? numberOf(Text->mid(5).toInt()) : 0; }
    const QString *itemOf(Handle Number) const { return &texts->at(Number); }
};
QStringView viewOf(const QString *Text) { return *Text; }
using NumberedTable = zb::audit::TextTable<const QString, &viewOf, 64, TextsByNumber>;

} // namespace

TEST(TextTable, FindsItemsByNumberPastTwentyFourBits)
{
    std::map<std::uint32_t, QString> texts;
    for (int i = 0; i < 2000; ++i)
        texts[numberOf(i)] = QStringLiteral("text %1").arg(i);
    NumberedTable table(TextsByNumber{&texts});
    // Texts of one size under few hashes: only the text tells them apart.
    const auto hashOf = [](int i) { return size_t(i % 4); };
    for (int i = 0; i < 2000; ++i)
        table.insert(&texts.at(numberOf(i)), hashOf(i));
    for (int i = 0; i < 2000; i += 3)
        table.remove(&texts.at(numberOf(i)), hashOf(i));
    for (int i = 0; i < 2000; ++i) {
        const QString &text = texts.at(numberOf(i));
        ASSERT_EQ(table.find(text, hashOf(i)), i % 3 ? &text : nullptr) << i;
        ASSERT_EQ(table.find(text, hashOf(i) + 4), nullptr) << i;
    }
    for (int i = 0; i < 2000; i += 3)
        table.insert(&texts.at(numberOf(i)), hashOf(i));
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(table.find(texts.at(numberOf(i)), hashOf(i)), &texts.at(numberOf(i))) << i;
    EXPECT_EQ(table.size(), 2000u);
}
