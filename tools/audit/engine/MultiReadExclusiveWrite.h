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

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class TMultiReadExclusiveWriteSynchronizer
{
public:
    TMultiReadExclusiveWriteSynchronizer() = default;
    ~TMultiReadExclusiveWriteSynchronizer();
    TMultiReadExclusiveWriteSynchronizer(const TMultiReadExclusiveWriteSynchronizer &) = delete;
    TMultiReadExclusiveWriteSynchronizer &operator=(const TMultiReadExclusiveWriteSynchronizer &) = delete;

    void BeginRead();
    void EndRead();
    void BeginWrite();
    void EndWrite();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // The thread holding the write lock, none else. Read without the mutex
    // to let the writer nest at once: only that thread sets its own id, so
    // seeing it there means holding the lock.
    std::atomic<std::thread::id> m_writer;
    int m_writeDepth = 0;      // nested BeginWrite and BeginRead of the writer (only it touches them)
    int m_readers = 0;         // read locks held by threads other than the writer
    int m_writersWaiting = 0;
    int m_readersWaiting = 0;  // threads blocked in BeginRead; EndRead and EndWrite wake only when someone waits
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
