#include "tools/audit/engine/ModelHeap.h"
#include "tools/audit/engine/NumberList.h"

#include <QtCore/QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

using zb::audit::ModelHeap::allocate;
using zb::audit::ModelHeap::release;
using zb::audit::ModelHeap::roundedSize;
using zb::audit::ModelText;
using zb::audit::ModelCompactText;

TEST(ModelHeap, EverySizeGetsAWholeBlockOfItsClass)
{
    // Each class's edges and the sizes past the largest class (mapped
    // alone): the block holds all its class's size, blocks never overlap,
    // and a released block serves the next request of its class.
    std::vector<size_t> sizes;
    for (size_t s = 1; s <= 300; ++s)
        sizes.push_back(s);
    for (size_t top = 512; top <= (size_t(128) << 10); top *= 2) {
        for (size_t q = top / 2 + top / 8; q <= top; q += top / 8)
            sizes.insert(sizes.end(), {q - 1, q, q + 1});
    }
    std::vector<std::pair<unsigned char *, size_t>> blocks;
    for (size_t s : sizes) {
        const size_t room = roundedSize(s);
        ASSERT_GE(room, s);
        ASSERT_LE(room, std::max<size_t>(16, s + s / 4 + 16)) << s;
        auto *p = static_cast<unsigned char *>(allocate(s));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << s;
        std::memset(p, int(blocks.size() & 0xFF), room);
        blocks.emplace_back(p, room);
    }
    std::vector<std::pair<unsigned char *, size_t>> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i)
        ASSERT_LE(sorted[i - 1].first + sorted[i - 1].second, sorted[i].first);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const auto [p, room] = blocks[i];
        ASSERT_TRUE(std::all_of(p, p + room, [i](unsigned char c) { return c == (i & 0xFF); })) << i;
    }
    for (size_t i = 0; i < blocks.size(); ++i)
        release(blocks[i].first, sizes[i]);
    void *again = allocate(40);
    void *other = allocate(48);
    EXPECT_NE(again, other);
    release(again, 40);
    release(other, 48);
}

TEST(ModelHeap, ThreadsNeverShareABlock)
{
    // Each thread stamps its blocks and frees every other one as it goes,
    // so that freed blocks move between threads; a block given twice
    // shows as another thread's stamp.
    constexpr int kThreads = 6;
    constexpr int kBlocks = 4000;
    std::vector<int> faults(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &faults] {
            std::vector<std::pair<std::uint32_t *, size_t>> mine;
            for (int i = 0; i < kBlocks; ++i) {
                const size_t bytes = 16 + size_t((i * 37 + t * 11) % 700);
                auto *p = static_cast<std::uint32_t *>(allocate(bytes));
                std::fill(p, p + bytes / 4, std::uint32_t(t));
                mine.emplace_back(p, bytes);
                if (i % 2) {
                    release(mine.front().first, mine.front().second);
                    mine.erase(mine.begin());
                }
            }
            for (const auto &[p, bytes] : mine) {
                faults[t] += int(std::count_if(p, p + bytes / 4, [t](std::uint32_t v) { return v != std::uint32_t(t); }));
                release(p, bytes);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(faults[t], 0) << t;
}

TEST(ModelText, KeepsNullEmptyAndAnyUnitsApart)
{
    const struct
    {
        QString text;
        bool null;
    } cases[] = {
        {QString(), true},
        {QStringLiteral(""), false},
        {QStringLiteral("http://example.com/a?b=c#d"), false},
        {QStringLiteral("Startseite \u00fcber \u65e5\u672c \U0001F600"), false},
        {QString(QChar(0xD800)) + QChar(0) + QStringLiteral("x"), false},  // a lone surrogate and a NUL stay
        {QString(70000, QLatin1Char('w')), false},                         // mapped alone
    };
    for (const auto &c : cases) {
        ModelText text(c.text, c.null);
        EXPECT_EQ(text.isNull(), c.null);
        EXPECT_EQ(text.toString().isNull(), c.null);
        EXPECT_EQ(text.toString(), c.text);
        EXPECT_EQ(text.view(), QStringView(c.text));
        EXPECT_EQ(text.size(), c.text.size());
        // Replacing keeps nothing of the old text.
        text.assign(QStringLiteral("next"));
        EXPECT_EQ(text.toString(), QStringLiteral("next"));
        text.assign(c.text);
        EXPECT_EQ(text.toString(), c.text);
        EXPECT_EQ(text.isNull(), c.null);
    }
}

// An address is kept one byte a unit when every unit fits in one, else two:
// either way it reads back, compares and gives its end as it was given.
TEST(ModelCompactText, KeepsEveryTextWhetherItsUnitsFitInAByteOrNot)
{
    const struct
    {
        QString text;
        bool null;
        bool narrow;
        bool ascii;
    } cases[] = {
        {QString(), true, false, false},
        {QStringLiteral(""), false, false, false},
        {QStringLiteral("http://example.com/a?b=c#d"), false, true, true},
        {QStringLiteral("http://h/caf\u00e9/\u00ff"), false, true, false},        // the last one-byte unit
        {QStringLiteral("http://h/\u0080"), false, true, false},                  // the first unit past ASCII
        {QStringLiteral("http://h/\u0100"), false, false, false},                 // the first two-byte unit
        {QStringLiteral("http://h/\U0001F600/x"), false, false, false},
        {QString(QChar(0)) + QStringLiteral("x\u007f"), false, true, true},      // a NUL stays
        {QString(70000, QLatin1Char('w')), false, true, true},                  // mapped alone
    };
    for (const auto &c : cases) {
        const std::string name = c.text.left(40).toStdString();
        ModelCompactText text;
        text.assign(c.text);
        EXPECT_EQ(text.isNull(), c.null) << name;
        EXPECT_EQ(text.toString().isNull(), c.null) << name;
        EXPECT_EQ(text.toString(), c.text) << name;
        EXPECT_EQ(text.size(), c.text.size()) << name;
        EXPECT_EQ(text.isNarrow(), c.narrow) << name;
        EXPECT_EQ(text.isAscii(), c.ascii) << name;
        EXPECT_TRUE(text.equals(c.text)) << name;
        if (!c.text.isEmpty()) {
            QString other = c.text;
            other[other.size() - 1] = QChar(other.back().unicode() ^ 1);
            EXPECT_FALSE(text.equals(other)) << name;
            EXPECT_FALSE(text.equals(QStringView(c.text).chopped(1))) << name;
        }
        for (const qsizetype n : {qsizetype(0), qsizetype(3), c.text.size() + 5})
            EXPECT_EQ(text.right(n), c.text.right(n)) << name << " " << n;
        QVarLengthArray<char16_t, 256> buffer;
        EXPECT_EQ(text.utf16(buffer), QStringView(c.text)) << name;
        // Replacing keeps nothing of the old text.
        text.assign(QStringLiteral("\u65e5"));
        EXPECT_EQ(text.toString(), QStringLiteral("\u65e5"));
        text.assign(c.text);
        EXPECT_EQ(text.toString(), c.text) << name;
        EXPECT_EQ(text.isNull(), c.null) << name;
    }
}

TEST(NumberList, KeepsItsNumbersAcrossEveryGrowthAndReserve)
{
    zb::audit::NumberList list;
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 1; i <= 40000; ++i) {
        if (i % 9000 == 0)
            list.reserve(i % 5000 + 1);
        list.append(i * 7);
        expected.push_back(i * 7);
    }
    ASSERT_EQ(list.size(), expected.size());
    EXPECT_TRUE(std::equal(list.begin(), list.end(), expected.begin()));
    EXPECT_EQ(list.removeAll(7 * 20000), 1u);
    EXPECT_FALSE(list.contains(7 * 20000));
    EXPECT_EQ(list.at(19999), 7u * 20001);
    list.clear();
    EXPECT_TRUE(list.empty());
    list.append(5);
    EXPECT_EQ(list.at(0), 5u);
}

// Runs of following numbers live in the list's own word until a number
// breaks them: every way in and out of a run must keep the numbers.
TEST(NumberList, RunsKeepTheirNumbersThroughEveryBreakAndRemoval)
{
    struct Step
    {
        char op;  // 'a' append, 'r' removeAll, 'v' reserve
        std::uint32_t number;
    };
    const std::vector<std::vector<Step>> cases = {
        {{'a', 5}, {'a', 6}, {'a', 7}},                            // a run
        {{'a', 5}, {'a', 6}, {'a', 9}, {'a', 10}},                 // broken by a gap
        {{'a', 5}, {'a', 6}, {'a', 5}},                            // broken by a repeat
        {{'a', 9}, {'a', 8}},                                      // broken going down
        {{'a', 0xFFFFFFFF}, {'a', 0}},                             // the last number does not wrap
        {{'a', 1}, {'a', 2}, {'a', 3}, {'r', 1}, {'a', 4}},        // first removed, run goes on
        {{'a', 1}, {'a', 2}, {'a', 3}, {'r', 3}, {'a', 3}},        // last removed and added again
        {{'a', 1}, {'a', 2}, {'a', 3}, {'r', 2}, {'a', 4}},        // middle removed: a block
        {{'a', 1}, {'r', 1}, {'a', 7}, {'a', 8}},                  // emptied, then a new run
        {{'a', 1}, {'r', 2}, {'v', 100}, {'a', 2}, {'a', 40}},     // absent number, reserve on a run
        {{'a', 3}, {'a', 1}, {'v', 50}, {'a', 2}, {'r', 1}},       // reserve on a block
        {{'a', 3}, {'a', 1}, {'r', 3}, {'r', 1}, {'a', 9}},        // a block emptied, then a new run
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        zb::audit::NumberList list;
        std::vector<std::uint32_t> expected;
        for (const Step &step : cases[k]) {
            if (step.op == 'a') {
                list.append(step.number);
                expected.push_back(step.number);
            } else if (step.op == 'r') {
                const auto before = expected.size();
                std::erase(expected, step.number);
                EXPECT_EQ(list.removeAll(step.number), before - expected.size()) << k;
            } else {
                list.reserve(step.number);
            }
            ASSERT_EQ(list.size(), expected.size()) << k;
            EXPECT_EQ(list.empty(), expected.empty()) << k;
            EXPECT_TRUE(std::equal(list.begin(), list.end(), expected.begin(), expected.end())) << k;
            for (std::uint32_t i = 0; i < expected.size(); ++i)
                EXPECT_EQ(list.at(i), expected[i]) << k;
            for (std::uint32_t probe : {0u, 1u, 2u, 3u, 5u, 7u, 40u, 0xFFFFFFFFu})
                EXPECT_EQ(list.contains(probe), std::find(expected.begin(), expected.end(), probe) != expected.end())
                    << k << " " << probe;
        }
    }
}

TEST(ModelText, SharedTextsAreOneCopyThatDropLeavesAndTheirRoomIsBounded)
{
    const QString phrase = QStringLiteral("Shared phrase \u00fcber");
    const zb::audit::ModelString *one = ModelText::shared(phrase);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(ModelText::shared(QString(phrase)), one);
    EXPECT_NE(ModelText::shared(QStringLiteral("Shared phrase uber")), one);
    // Too long or empty: the caller makes its own.
    EXPECT_EQ(ModelText::shared(QString(33, QLatin1Char('s'))), nullptr);
    EXPECT_NE(ModelText::shared(QString(32, QLatin1Char('s'))), nullptr);
    EXPECT_EQ(ModelText::shared(QString()), nullptr);
    EXPECT_EQ(ModelText::shared(QStringLiteral("")), nullptr);

    // A holder that lets it go leaves it to the others: blocks of its size
    // made afterwards do not take its place.
    ModelText::drop(one);
    ModelText::drop(one);
    std::vector<const zb::audit::ModelString *> others;
    for (int i = 0; i < 64; ++i)
        others.push_back(ModelText::make(QStringLiteral("Other phrase %1").arg(i, 5, 10, QLatin1Char('0')), false));
    EXPECT_EQ(one->view(), QStringView(phrase));
    EXPECT_EQ(ModelText::shared(phrase), one);
    for (const zb::audit::ModelString *t : others)
        ModelText::drop(t);

    // Distinct texts fill the room: then none is shared, and those shared
    // before stay as they were.
    int shared = 0;
    while (shared < 100000 && ModelText::shared(QStringLiteral("%1").arg(shared, 12, 10, QLatin1Char('0'))))
        ++shared;
    EXPECT_GT(shared, 1000);
    EXPECT_LT(shared, 100000);
    EXPECT_EQ(ModelText::shared(QStringLiteral("never shared yet")), nullptr);
    EXPECT_EQ(ModelText::shared(phrase), one);
    EXPECT_EQ(one->view(), QStringView(phrase));
    EXPECT_EQ(ModelText::shared(QStringLiteral("%1").arg(7, 12, 10, QLatin1Char('0')))->view(),
              QStringLiteral("000000000007"));
}

// A page's links come a slice at a time, numbered in order, between other
// pages' slices: its list is a few runs and takes a few words, whatever its
// length. A list of scattered numbers keeps them one a word, not two.
TEST(NumberList, SlicesOfFollowingNumbersTakeAFewWordsAndAnyMixReadsBack)
{
    struct Case
    {
        const char *name;
        std::function<std::uint32_t(std::uint32_t, std::uint32_t)> next;  // (index, previous) -> number
        std::uint32_t count;
        size_t maxBytes;  // 0: at most 8 bytes a number
    };
    std::uint32_t seed = 12345;
    const auto random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const std::vector<Case> cases = {
        {"three slices of 5000", [](std::uint32_t i, std::uint32_t) { return (i / 5000) * 100000 + i % 5000 + 1; },
         15000, 64},
        {"slices up to the last number",
         [](std::uint32_t i, std::uint32_t) { return i < 100 ? 0xFFFFFFFFu - 99 + i : i - 100; }, 300, 64},
        {"a run, then scattered", [](std::uint32_t i, std::uint32_t) { return i < 10 ? i + 1 : i * 977; }, 5000, 0},
        {"mostly following", [&random](std::uint32_t, std::uint32_t p) { return random() % 10 ? p + 1 : random(); },
         20000, 0},
        {"scattered from the start", [&random](std::uint32_t, std::uint32_t) { return random(); }, 3000, 0},
    };
    for (const Case &c : cases) {
        zb::audit::NumberList list;
        std::vector<std::uint32_t> expected;
        std::uint32_t previous = 0;
        for (std::uint32_t i = 0; i < c.count; ++i) {
            previous = c.next(i, previous);
            list.append(previous);
            expected.push_back(previous);
        }
        ASSERT_EQ(list.size(), expected.size()) << c.name;
        EXPECT_TRUE(std::equal(list.begin(), list.end(), expected.begin(), expected.end())) << c.name;
        EXPECT_LE(list.blockBytes(), c.maxBytes ? c.maxBytes : 8 * expected.size()) << c.name;
        for (std::uint32_t i = 0; i < expected.size(); i += 97)
            EXPECT_EQ(list.at(i), expected[i]) << c.name << " " << i;
        // Removals from the middle, the ends and of absent numbers keep the rest in order.
        for (const std::uint32_t at : {std::uint32_t(expected.size() / 2), 0u, std::uint32_t(expected.size() - 2)}) {
            const std::uint32_t number = expected[at];
            const auto before = expected.size();
            std::erase(expected, number);
            EXPECT_TRUE(list.contains(number)) << c.name;
            EXPECT_EQ(list.removeAll(number), before - expected.size()) << c.name;
            EXPECT_FALSE(list.contains(number)) << c.name;
            EXPECT_EQ(list.removeAll(number), 0u) << c.name;
            ASSERT_EQ(list.size(), expected.size()) << c.name;
            EXPECT_TRUE(std::equal(list.begin(), list.end(), expected.begin(), expected.end())) << c.name;
        }
        list.append(expected.back() + 1);
        expected.push_back(expected.back() + 1);
        EXPECT_TRUE(std::equal(list.begin(), list.end(), expected.begin(), expected.end())) << c.name;
    }
}
