#include "platform/core/SlabPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using zb::platform::SlabPool;

namespace {

// Fills an object with a pattern of its own index, so that two objects
// handed the same memory, or an object overlapping the pool's own words,
// show up as a broken pattern.
void stamp(void *p, std::size_t bytes, std::uint32_t index) { std::memset(p, int(index & 0xFF), bytes); }
bool intact(const void *p, std::size_t bytes, std::uint32_t index)
{
    const auto *b = static_cast<const unsigned char *>(p);
    return std::all_of(b, b + bytes, [&](unsigned char c) { return c == (index & 0xFF); });
}

} // namespace

// A burst drained in any order gives its slabs back but one, and slots
// given back inside a slab in use serve the next objects first.
TEST(SlabPool, ADrainedBurstGivesItsSlabsBackInAnyOrder)
{
    constexpr std::size_t kBytes = 232;
    constexpr std::uint32_t kCount = 20000;
    struct Order
    {
        const char *name;
        bool reversed;
        std::uint32_t stride;  // every stride-th first, then the rest
    };
    for (const Order order : {Order{"arrival", false, 1}, Order{"reversed", true, 1}, Order{"strided", false, 7}}) {
        SlabPool pool(kBytes);
        std::vector<void *> objects(kCount);
        for (std::uint32_t i = 0; i < kCount; ++i) {
            objects[i] = pool.take();
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(objects[i]) % 8, 0u);
            stamp(objects[i], kBytes, i);
        }
        EXPECT_EQ(std::set<void *>(objects.begin(), objects.end()).size(), kCount) << order.name;
        const std::size_t burst = pool.slabCount();
        EXPECT_LE(burst, kCount * (kBytes + 8) / (SlabPool::kSlabBytes - 64) + 1) << order.name;

        std::vector<std::uint32_t> sequence;
        for (std::uint32_t start = 0; start < order.stride; ++start)
            for (std::uint32_t i = start; i < kCount; i += order.stride)
                sequence.push_back(i);
        if (order.reversed)
            std::reverse(sequence.begin(), sequence.end());
        // Half given back: whatever stays is whole, and new objects take the
        // free slots before any new slab.
        for (std::size_t k = 0; k < sequence.size() / 2; ++k) {
            pool.give(objects[sequence[k]]);
            objects[sequence[k]] = nullptr;
        }
        for (std::uint32_t i = 0; i < kCount; ++i)
            if (objects[i]) {
                EXPECT_TRUE(intact(objects[i], kBytes, i)) << order.name << " " << i;
            }
        const std::size_t half = pool.slabCount();
        if (order.stride == 1) {
            // The drained slabs are gone.
            EXPECT_LE(half, burst / 2 + 2) << order.name;
        } else {
            // No slab drained: the holes serve the next objects.
            EXPECT_EQ(half, burst) << order.name;
        }
        for (std::size_t k = 0; k < sequence.size() / 4; ++k) {
            objects[sequence[k]] = pool.take();
            stamp(objects[sequence[k]], kBytes, sequence[k]);
        }
        if (order.stride != 1) {
            EXPECT_EQ(pool.slabCount(), half) << order.name;
        }
        for (std::uint32_t i = 0; i < kCount; ++i)
            if (objects[i]) {
                EXPECT_TRUE(intact(objects[i], kBytes, i)) << order.name << " " << i;
            }

        for (void *p : objects)
            pool.give(p);
        EXPECT_EQ(pool.slabCount(), 1u) << order.name;  // the spare
        void *again = pool.take();
        EXPECT_EQ(pool.slabCount(), 1u) << order.name;
        pool.give(again);
    }
}

TEST(SlabPool, ThreadsTakeAndGiveAtOnce)
{
    SlabPool pool(40);
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&pool, t] {
            std::vector<void *> mine;
            for (std::uint32_t round = 0; round < 50; ++round) {
                for (std::uint32_t i = 0; i < 500; ++i) {
                    mine.push_back(pool.take());
                    stamp(mine.back(), 40, t);
                }
                for (void *p : mine)
                    ASSERT_TRUE(intact(p, 40, t));
                // Every other one back now, the rest at the end of the round.
                for (std::size_t i = 0; i < mine.size(); i += 2)
                    pool.give(mine[i]);
                for (std::size_t i = 1; i < mine.size(); i += 2)
                    pool.give(mine[i]);
                mine.clear();
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(pool.slabCount(), 1u);
}
