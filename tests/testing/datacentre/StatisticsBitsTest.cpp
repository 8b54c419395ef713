// The reports' working memory: a set of numbers as bits (visitors and visits
// of a row) agrees with an ordinary set through inserts, look-ups and being
// emptied for the next row, with numbers in one word, across words, chunks
// and the areas chunks are cut from; a mapped area of a megabyte or more
// lies on a 2 MiB boundary and is whole.
#include "testing/datacentre/StatisticsBits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

using namespace zb::testing;

namespace {

struct BitsCase
{
    std::string name;
    std::vector<std::vector<quint64>> rounds; // each round's numbers; the set is emptied between rounds
};

std::vector<quint64> spaced(quint64 first, quint64 step, int count)
{
    std::vector<quint64> out;
    for (int i = 0; i < count; ++i)
        out.push_back(first + step * quint64(i));
    return out;
}

} // namespace

TEST(StatisticsBits, ASetOfNumbersAgreesWithAnOrdinarySetRoundAfterRound)
{
    const quint64 chunk = 65536;
    const std::vector<BitsCase> cases = {
        {"one word, then its neighbours", {{0, 1, 63, 1, 0}, {62, 64, 65}}},
        {"dense, then sparse over it", {spaced(0, 1, 5000), spaced(3, 97, 40)}},
        {"word and chunk edges", {{63, 64, 127, 128, chunk - 1, chunk, chunk + 1, 2 * chunk - 64}, {chunk - 1, 64}}},
        // More chunks than one area holds: the later ones come from a new area.
        {"a number in each of 300 chunks", {spaced(63, chunk, 300), spaced(chunk + 5, chunk, 299)}},
        {"far apart", {{5, quint64(1) << 24, (quint64(1) << 33) + 7, 17 * chunk + 1000}, {(quint64(1) << 33) + 8, 5}}},
        // Numbers past the chunks' table, in chunks of their own and in one.
        {"past the table", {{(quint64(1) << 36) - 1, quint64(1) << 36, (quint64(1) << 62) + 3, (quint64(1) << 62) + 64, 7},
                            {(quint64(1) << 62) + 3, quint64(1) << 36}}},
        {"repeats and an empty round", {{9, 9, 9, chunk + 9, chunk + 9}, {}, {9}}},
    };
    for (const BitsCase &c : cases) {
        SCOPED_TRACE(c.name);
        SparseBits bits;
        std::set<quint64> before;
        for (size_t r = 0; r < c.rounds.size(); ++r) {
            SCOPED_TRACE("round " + std::to_string(r + 1));
            std::set<quint64> expected;
            for (quint64 v : c.rounds[r])
                EXPECT_EQ(bits.insert(v), expected.insert(v).second) << v;
            EXPECT_EQ(bits.size(), qint64(expected.size()));
            // Every number of this round, and none of the round before or
            // next to them that was not inserted.
            std::set<quint64> probes = before;
            for (quint64 v : expected) {
                probes.insert(v);
                probes.insert(v + 1);
                if (v > 0)
                    probes.insert(v - 1);
            }
            for (quint64 v : probes)
                EXPECT_EQ(bits.contains(v), expected.count(v) > 0) << v;
            bits.clear();
            EXPECT_EQ(bits.size(), 0);
            for (quint64 v : expected)
                EXPECT_FALSE(bits.contains(v)) << v;
            before = expected;
        }
    }
}

TEST(StatisticsBits, AMappedAreaOfAMegabyteOrMoreLiesOnA2MiBBoundaryAndIsWhole)
{
    const size_t mib = size_t(1) << 20;
    struct AreaCase
    {
        size_t asked;
        size_t size;
    } cases[] = {{0, 0}, {100, 100}, {mib - 1, mib - 1}, {mib, 2 * mib}, {2 * mib + 1, 4 * mib}, {7 * mib, 8 * mib}};
    for (const AreaCase &c : cases) {
        SCOPED_TRACE(c.asked);
        MappedBytes area(c.asked);
        EXPECT_EQ(area.size(), c.size);
        if (c.asked == 0) {
            EXPECT_EQ(area.data(), nullptr);
            continue;
        }
        ASSERT_NE(area.data(), nullptr);
        if (c.asked >= mib) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(area.data()) % (2 * mib), 0u);
        }
        // Zeroed and writable to its last byte.
        EXPECT_EQ(area.data()[0], 0);
        EXPECT_EQ(area.data()[area.size() - 1], 0);
        area.data()[0] = 1;
        area.data()[area.size() - 1] = 2;
        EXPECT_EQ(area.data()[area.size() - 1], 2);
    }
}
