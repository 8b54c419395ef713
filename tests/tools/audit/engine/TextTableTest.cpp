#include "tools/audit/engine/TextTable.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <deque>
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
