#include "tools/audit/engine/MultiReadExclusiveWrite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

// The nestings the site model relies on; each would deadlock on a plain
// shared mutex (a hang ends the test executable by its time-out).

namespace {

// Runs Body(t) on Threads threads started together, and waits for them.
template <class F>
void onThreads(int Threads, F Body)
{
    std::latch go(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&go, &Body, t] {
            go.arrive_and_wait();
            Body(t);
        });
    }
    for (std::thread &t : threads)
        t.join();
}

} // namespace

TEST(MultiReadExclusiveWrite, WriteNestsWriteAndRead)
{
    TMultiReadExclusiveWriteSynchronizer lock;
    lock.BeginWrite();
    lock.BeginWrite();
    lock.BeginRead();
    lock.EndRead();
    lock.EndWrite();
    lock.EndWrite();
    // Released: another thread writes.
    std::thread other([&] {
        TWriteLock w(lock);
    });
    other.join();
}

TEST(MultiReadExclusiveWrite, WriterExcludesReadersUntilTheOutermostEnd)
{
    TMultiReadExclusiveWriteSynchronizer lock;
    std::atomic<bool> readerIn{false};
    std::latch started(1);
    lock.BeginWrite();
    lock.BeginWrite();
    std::thread reader([&] {
        started.count_down();
        TReadLock r(lock);
        readerIn = true;
    });
    started.wait();
    lock.EndWrite();
    // One level is still held: the reader cannot be in.
    EXPECT_FALSE(readerIn.load());
    lock.EndWrite();
    reader.join();
    EXPECT_TRUE(readerIn.load());
}

TEST(MultiReadExclusiveWrite, ReaderReentersWhileAWriterWaits)
{
    TMultiReadExclusiveWriteSynchronizer lock;
    std::latch readerIn(1);
    std::latch writerAsked(1);
    std::atomic<bool> writerIn{false};
    std::thread reader([&] {
        lock.BeginRead();
        readerIn.count_down();
        writerAsked.wait();
        // A nested read must not queue behind the waiting writer.
        lock.BeginRead();
        EXPECT_FALSE(writerIn.load());
        lock.EndRead();
        lock.EndRead();
    });
    readerIn.wait();
    std::thread writer([&] {
        writerAsked.count_down();
        TWriteLock w(lock);
        writerIn = true;
    });
    reader.join();
    writer.join();
    EXPECT_TRUE(writerIn.load());
}

TEST(MultiReadExclusiveWrite, SoleReaderTakesTheWriteLock)
{
    TMultiReadExclusiveWriteSynchronizer lock;
    lock.BeginRead();
    lock.BeginWrite();
    lock.BeginRead();
    lock.EndRead();
    lock.EndWrite();
    lock.EndRead();
    std::thread other([&] {
        TWriteLock w(lock);
    });
    other.join();
}

TEST(MultiReadExclusiveWrite, UpgradeWaitsForTheOtherReaders)
{
    // A reader asking for the write lock gets it once the other reader has
    // left, and the other reader's leaving wakes it.
    TMultiReadExclusiveWriteSynchronizer lock;
    std::latch otherIn(1);
    std::latch upgrading(1);
    std::atomic<bool> otherLeft{false};
    std::thread other([&] {
        lock.BeginRead();
        otherIn.count_down();
        upgrading.wait();
        otherLeft = true;
        lock.EndRead();
    });
    otherIn.wait();
    lock.BeginRead();
    upgrading.count_down();
    lock.BeginWrite();
    EXPECT_TRUE(otherLeft.load());
    lock.EndWrite();
    lock.EndRead();
    other.join();
}

TEST(MultiReadExclusiveWrite, ReadersShareAndWritersExclude)
{
    TMultiReadExclusiveWriteSynchronizer lock;
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    long counter = 0;
    std::atomic<int> writersInside{0};
    std::atomic<bool> overlap{false};
    onThreads(kThreads, [&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            if ((i + t) % 3 == 0) {
                TWriteLock w(lock);
                if (writersInside.fetch_add(1) != 0)
                    overlap = true;
                {
                    TReadLock nested(lock);
                    ++counter;
                }
                writersInside.fetch_sub(1);
            } else {
                TReadLock r(lock);
                if (writersInside.load() != 0)
                    overlap = true;
            }
        }
    });
    EXPECT_FALSE(overlap.load());
    long expected = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kRounds; ++i)
            expected += (i + t) % 3 == 0 ? 1 : 0;
    EXPECT_EQ(counter, expected);
}

// Writers queued behind a writer are woken one at a time as each lets go:
// every one of them gets in, however many wait (a wake-up lost among them
// leaves the rest asleep for good).
TEST(MultiReadExclusiveWrite, QueuedWritersAllGetInOneAfterAnother)
{
    TMultiReadExclusiveWriteSynchronizer lock;
    constexpr int kThreads = 8;
    constexpr int kRounds = 3000;
    long counter = 0;
    onThreads(kThreads, [&](int) {
        for (int i = 0; i < kRounds; ++i) {
            TWriteLock w(lock);
            ++counter;
        }
    });
    EXPECT_EQ(counter, long(kThreads) * kRounds);
}

// Holders that keep the lock past the waiters' spin put readers and writers
// to sleep on it: each must be woken by whoever lets go (a reader leaving
// before a writer, a writer before readers or the next writer), or the
// test never ends.
TEST(MultiReadExclusiveWrite, SleepingReadersAndWritersAreAllWoken)
{
    TMultiReadExclusiveWriteSynchronizer lock;
    constexpr int kThreads = 8;
    constexpr int kRounds = 1500;
    long written = 0;
    std::atomic<long> read{0};
    const auto hold = [] {
        // Longer than a waiter's spin of 64 pauses.
        for (int i = 0; i < 4000; ++i)
            asm volatile("" ::: "memory");
    };
    onThreads(kThreads, [&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            if ((i + t) % 4 == 0) {
                TWriteLock w(lock);
                hold();
                ++written;
            } else {
                TReadLock r(lock);
                hold();
                if (t == 0 && i % 7 == 0) {
                    // An upgrade while the others read (from one thread:
                    // two upgrading at once deadlock).
                    TWriteLock w(lock);
                    ++written;
                }
                read.fetch_add(1);
            }
        }
    });
    long expected = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kRounds; ++i)
            expected += (i + t) % 4 == 0 ? 1 : (t == 0 && i % 7 == 0 ? 1 : 0);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(read.load(), long(kThreads) * kRounds - long(kThreads) * kRounds / 4);
}
