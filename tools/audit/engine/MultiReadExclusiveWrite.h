#pragma once
// TMultiReadExclusiveWriteSynchronizer: a multi-read exclusive-write lock
// that a thread may re-enter. The holder of the write lock may take the
// write lock again and take read locks; a reader may take further read
// locks, and may take the write lock when it is the only reader (a thread
// waits for the other readers to leave). A plain shared mutex deadlocks on
// each of these, and the site model nests them (a collection's write
// operation calls its own lookups, which read-lock).
//
// Writers are preferred: a new reader waits while a writer waits, unless it
// already holds a read lock of this object (it would otherwise deadlock
// against a writer that waits for it). Two readers that both ask for the
// write lock deadlock, as with the class it replaces: never upgrade from two
// threads at once.
//
// Every Begin* is matched by an End* on the same thread.
//
// Every URL record of a site owns one, so it is one word of state plus the
// writer's identity: an uncontended lock or release is one atomic operation,
// and a thread that must wait spins briefly, then sleeps on the state word
// (a futex), never yielding in a loop.

#include <atomic>
#include <cstdint>
#include <thread>

class TMultiReadExclusiveWriteSynchronizer
{
public:
    TMultiReadExclusiveWriteSynchronizer() = default;
    TMultiReadExclusiveWriteSynchronizer(const TMultiReadExclusiveWriteSynchronizer &) = delete;
    TMultiReadExclusiveWriteSynchronizer &operator=(const TMultiReadExclusiveWriteSynchronizer &) = delete;

    void BeginRead();
    void EndRead();
    void BeginWrite();
    void EndWrite();

private:
    void release();

    // Bits 0-18: read locks held by threads other than the writer; bit 19:
    // a writer may sleep (kept until no writer waits); bits 20-29: threads
    // waiting to write; bit 30: a reader sleeps; bit 31: the write lock is
    // held. A thread marks itself asleep only once its spin is over, so
    // letting go of the lock makes a wake-up call only for a thread that may
    // sleep.
    std::atomic<std::uint32_t> m_state{0};
    // The thread holding the write lock, none else. Read without ordering to
    // let the writer nest at once: only that thread sets its own id, so
    // seeing it there means holding the lock.
    std::atomic<std::thread::id> m_writer;
    // Only the writer touches these: its nested Begin* (the write included)
    // and, of them, the reads.
    int m_writeDepth = 0;
    int m_writerReads = 0;
};

// Scope guards.
class TReadLock
{
public:
    explicit TReadLock(TMultiReadExclusiveWriteSynchronizer &Lock) : m_lock(Lock) { m_lock.BeginRead(); }
    ~TReadLock() { m_lock.EndRead(); }
    TReadLock(const TReadLock &) = delete;
    TReadLock &operator=(const TReadLock &) = delete;

private:
    TMultiReadExclusiveWriteSynchronizer &m_lock;
};

class TWriteLock
{
public:
    explicit TWriteLock(TMultiReadExclusiveWriteSynchronizer &Lock) : m_lock(Lock) { m_lock.BeginWrite(); }
    ~TWriteLock() { m_lock.EndWrite(); }
    TWriteLock(const TWriteLock &) = delete;
    TWriteLock &operator=(const TWriteLock &) = delete;

private:
    TMultiReadExclusiveWriteSynchronizer &m_lock;
};
