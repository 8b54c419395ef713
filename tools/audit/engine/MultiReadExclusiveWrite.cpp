#include "tools/audit/engine/MultiReadExclusiveWrite.h"

#include <cassert>
#include <climits>
#include <vector>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kReader = 1;
constexpr std::uint32_t kReaderMask = (1u << 19) - 1;
constexpr std::uint32_t kWriterSleeps = 1u << 19;
constexpr std::uint32_t kWaitingWriter = 1u << 20;
constexpr std::uint32_t kWaitingWriterMask = ((1u << 10) - 1) << 20;
constexpr std::uint32_t kReaderSleeps = 1u << 30;
constexpr std::uint32_t kWriter = 1u << 31;

// The plain read locks (taken while not holding the write lock) that the
// calling thread holds, per lock object; few at a time. An entry goes when
// its count drops to zero.
struct ThreadReads
{
    const void *lock;
    std::uint32_t reads;
};

thread_local std::vector<ThreadReads> t_reads;

// A thread that must wait spins this many pauses first (about a
// microsecond: a record's lock is held for a link's registration, a few
// hundred nanoseconds), then sleeps on the state word until it changes.
// It never yields its processor in a loop: on a busy machine each yield is
// a switch to another thread and back, as costly as the sleep.
constexpr int kSpins = 64;

void pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

std::uint32_t *wordOf(std::atomic<std::uint32_t> &State)
{
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    return reinterpret_cast<std::uint32_t *>(&State);
}

// The wait of a thread that cannot take the lock while State holds Seen: a
// spin, then a sleep until State changes, the thread first marked asleep in
// State with Mark (only now: a thread that gets in while spinning costs the
// one who lets go no wake-up call). The kernel compares the word before it
// sleeps, so a change made between the look and the sleep is never missed.
// Seen is then what State holds (the caller looks again: a wake may be
// spurious).
void waitForChange(std::atomic<std::uint32_t> &State, std::uint32_t &Seen, std::uint32_t Mark)
{
    for (int i = 0; i < kSpins; ++i) {
        if (const std::uint32_t now = State.load(std::memory_order_relaxed); now != Seen) {
            Seen = now;
            return;
        }
        pause();
    }
    if ((Seen & Mark) || State.compare_exchange_strong(Seen, Seen | Mark, std::memory_order_relaxed))
        ::syscall(SYS_futex, wordOf(State), FUTEX_WAIT_PRIVATE, Seen | Mark, nullptr, nullptr, 0);
    Seen = State.load(std::memory_order_relaxed);
}

void wake(std::atomic<std::uint32_t> &State, int Threads)
{
    ::syscall(SYS_futex, wordOf(State), FUTEX_WAKE_PRIVATE, Threads, nullptr, nullptr, 0);
}

void wakeAll(std::atomic<std::uint32_t> &State)
{
    wake(State, INT_MAX);
}

ThreadReads *entryOf(std::vector<ThreadReads> &all, const void *lock)
{
    for (ThreadReads &e : all) {
        if (e.lock == lock)
            return &e;
    }
    return nullptr;
}

// Without making an entry for the lock.
std::uint32_t plainReadsOf(const void *lock)
{
    const ThreadReads *e = entryOf(t_reads, lock);
    return e ? e->reads : 0;
}

void dropIfIdle(std::vector<ThreadReads> &all, ThreadReads *e)
{
    if (e->reads)
        return;
    *e = all.back();
    all.pop_back();
}

} // namespace

void TMultiReadExclusiveWriteSynchronizer::BeginRead()
{
    if (m_writer.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        ++m_writeDepth;
        ++m_writerReads;
        return;
    }
    std::vector<ThreadReads> &all = t_reads;
    ThreadReads *entry = entryOf(all, this);
    const std::uint32_t mine = entry ? entry->reads : 0;
    std::uint32_t s = m_state.load(std::memory_order_relaxed);
    for (;;) {
        // A thread that reads already goes past a waiting writer.
        if (!(s & kWriter) && (!(s & kWaitingWriterMask) || mine > 0)) {
            if (m_state.compare_exchange_weak(s, s + kReader, std::memory_order_acquire, std::memory_order_relaxed))
                break;
            continue;
        }
        waitForChange(m_state, s, kReaderSleeps);
    }
    if (entry)
        ++entry->reads;
    else
        all.push_back({this, 1});
}

void TMultiReadExclusiveWriteSynchronizer::EndRead()
{
    if (m_writer.load(std::memory_order_relaxed) == std::this_thread::get_id() && m_writerReads > 0) {
        --m_writerReads;
        if (--m_writeDepth == 0)
            release();
        return;
    }
    std::vector<ThreadReads> &all = t_reads;
    ThreadReads *entry = entryOf(all, this);
    assert(entry && entry->reads > 0);
    --entry->reads;
    dropIfIdle(all, entry);
    const std::uint32_t s = m_state.fetch_sub(kReader, std::memory_order_release);
    // Only a writer waits for readers to leave (an upgrading one for all
    // but its own).
    if (s & kWriterSleeps)
        wakeAll(m_state);
}

void TMultiReadExclusiveWriteSynchronizer::BeginWrite()
{
    const std::thread::id me = std::this_thread::get_id();
    if (m_writer.load(std::memory_order_relaxed) == me) {
        ++m_writeDepth;
        return;
    }
    std::uint32_t s = 0;
    if (!m_state.compare_exchange_strong(s, kWriter, std::memory_order_acquire, std::memory_order_relaxed)) {
        const std::uint32_t own = plainReadsOf(this);
        bool queued = false;
        for (;;) {
            if (!(s & kWriter) && (s & kReaderMask) == own) {
                std::uint32_t next = (s | kWriter) - (queued ? kWaitingWriter : 0);
                if (!(next & kWaitingWriterMask))
                    next &= ~kWriterSleeps;  // no writer left to sleep
                if (m_state.compare_exchange_weak(s, next, std::memory_order_acquire, std::memory_order_relaxed))
                    break;
                continue;
            }
            if (!queued) {
                if (!m_state.compare_exchange_weak(s, s + kWaitingWriter, std::memory_order_relaxed))
                    continue;
                queued = true;
                s += kWaitingWriter;
            }
            waitForChange(m_state, s, kWriterSleeps);
        }
    }
    m_writer.store(me, std::memory_order_relaxed);
    m_writeDepth = 1;
    m_writerReads = 0;
}

void TMultiReadExclusiveWriteSynchronizer::EndWrite()
{
    assert(m_writer.load(std::memory_order_relaxed) == std::this_thread::get_id() && m_writeDepth > 0);
    if (--m_writeDepth == 0)
        release();
}

void TMultiReadExclusiveWriteSynchronizer::release()
{
    m_writer.store(std::thread::id(), std::memory_order_relaxed);
    const std::uint32_t s = m_state.fetch_and(~(kWriter | kReaderSleeps), std::memory_order_release);
    // With no reader asleep, the sleepers are writers that were queued while
    // the lock was held: none holds a read lock, so any one of them can take
    // it, and the one woken wakes the next as it lets go. Waking them all
    // would put all but one back to sleep, a pair of thread switches each.
    if (s & kReaderSleeps)
        wakeAll(m_state);
    else if ((s & kWriterSleeps) && (s & kWaitingWriterMask))
        wake(m_state, 1);
}
