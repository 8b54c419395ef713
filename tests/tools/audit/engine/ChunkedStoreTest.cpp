#include "tools/audit/engine/ChunkedStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using Store = zb::audit::ChunkedStore<std::uint64_t, 2>;  // chunks of four: growth comes early

} // namespace

TEST(ChunkedStore, NumbersRiseFromOneAndItemsNeverMove)
{
    // Counts at and around the chunk and directory boundaries (4 items a
    // chunk, directories of 4, 8, 16 ... chunks).
    for (const int count : {1, 3, 4, 5, 16, 17, 33, 1000}) {
        SCOPED_TRACE(count);
        Store store;
        std::vector<const std::uint64_t *> places;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t number = store.add(std::uint64_t(i) * 7);
            ASSERT_EQ(number, std::uint32_t(i + 1));
            places.push_back(&store.at(number));
        }
        EXPECT_EQ(store.size(), size_t(count));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(&store.at(std::uint32_t(i + 1)), places[size_t(i)]);
            EXPECT_EQ(store.at(std::uint32_t(i + 1)), std::uint64_t(i) * 7);
        }
        store.clear();
        EXPECT_EQ(store.size(), 0u);
        EXPECT_EQ(store.add(99), 1u);
        EXPECT_EQ(store.at(1), 99u);
    }
}

TEST(ChunkedStore, AppendGivesValueInitialisedItems)
{
    Store store;
    for (int i = 0; i < 9; ++i) {
        const auto [number, item] = store.append();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(number, std::uint32_t(i + 1));
        EXPECT_EQ(*item, 0u);
        *item = 5;
    }
}

TEST(ChunkedStore, ReadersFindEveryItemWhileAWriterGrowsTheDirectory)
{
    // One writer appends across many directory replacements; readers read
    // every number handed out so far, without a lock. The loops end with
    // the writer: a reader checks all numbers once more after it is done.
    Store store;
    constexpr std::uint32_t kItems = 200000;
    std::atomic<std::uint32_t> published{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            std::uint32_t last = 0;
            while (last < kItems) {
                last = published.load(std::memory_order_acquire);
                for (std::uint32_t n = last > 64 ? last - 64 : 1; n <= last; ++n) {
                    if (store.at(n) != std::uint64_t(n) * 3)
                        wrong.fetch_add(1);
                }
            }
            for (std::uint32_t n = 1; n <= kItems; ++n) {
                if (store.at(n) != std::uint64_t(n) * 3)
                    wrong.fetch_add(1);
            }
        });
    }
    for (std::uint32_t n = 1; n <= kItems; ++n) {
        EXPECT_EQ(store.add(std::uint64_t(n) * 3), n);
        published.store(n, std::memory_order_release);
    }
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
