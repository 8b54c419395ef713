#include "tools/audit/engine/MultiReadExclusiveWrite.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace {

// The read locks the calling thread holds, per lock object: those taken as a
// plain reader and those taken while it held the write lock.
struct ThreadReads
{
    const void *lock;
    int reads;
    int writerReads;
};

thread_local std::vector<ThreadReads> t_reads;

ThreadReads &entryOf(const void *lock)
{
    for (ThreadReads &e : t_reads) {
        if (e.lock == lock)
            return e;
    }
    t_reads.push_back({lock, 0, 0});
    return t_reads.back();
}

// The plain read locks the calling thread holds of that lock, without
// making an entry for it.
int plainReadsOf(const void *lock)
{
    for (const ThreadReads &e : t_reads) {
        if (e.lock == lock)
            return e.reads;
    }
    return 0;
}

void dropIfIdle(const void *lock)
{
    t_reads.erase(std::remove_if(t_reads.begin(), t_reads.end(),
                                 [lock](const ThreadReads &e) { return e.lock == lock && e.reads == 0 && e.writerReads == 0; }),
                  t_reads.end());
}

} // namespace

TMultiReadExclusiveWriteSynchronizer::~TMultiReadExclusiveWriteSynchronizer()
{
    dropIfIdle(this);
}

void TMultiReadExclusiveWriteSynchronizer::BeginRead()
{
    ThreadReads &mine = entryOf(this);
    std::unique_lock<std::mutex> guard(m_mutex);
    if (m_writer == std::this_thread::get_id()) {
        ++m_writeDepth;
        ++mine.writerReads;
        return;
    }
    if (mine.reads == 0) {
        const auto free = [this] { return m_writer == std::thread::id() && m_writersWaiting == 0; };
        if (!free()) {
            ++m_readersWaiting;
            m_changed.wait(guard, free);
            --m_readersWaiting;
        }
    }
    ++m_readers;
    ++mine.reads;
}

void TMultiReadExclusiveWriteSynchronizer::EndRead()
{
    ThreadReads &mine = entryOf(this);
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (mine.writerReads > 0) {
            --mine.writerReads;
            if (--m_writeDepth == 0) {
                m_writer = std::thread::id();
                wake = m_readersWaiting + m_writersWaiting > 0;
            }
        } else {
            assert(mine.reads > 0);
            --mine.reads;
            --m_readers;
            // Only a writer waits for readers to leave.
            wake = m_writersWaiting > 0;
        }
    }
    dropIfIdle(this);
    if (wake)
        m_changed.notify_all();
}

void TMultiReadExclusiveWriteSynchronizer::BeginWrite()
{
    if (m_writer.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        ++m_writeDepth;
        return;
    }
    const int ownReads = plainReadsOf(this);
    std::unique_lock<std::mutex> guard(m_mutex);
    const std::thread::id me = std::this_thread::get_id();
    if (m_writer == me) {
        ++m_writeDepth;
        return;
    }
    ++m_writersWaiting;
    m_changed.wait(guard, [&] { return m_writer == std::thread::id() && m_readers - ownReads == 0; });
    --m_writersWaiting;
    m_writer = me;
    m_writeDepth = 1;
}

void TMultiReadExclusiveWriteSynchronizer::EndWrite()
{
    if (m_writeDepth > 1 && m_writer.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        --m_writeDepth;  // still held: nobody to wake
        return;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        assert(m_writer == std::this_thread::get_id() && m_writeDepth > 0);
        if (--m_writeDepth == 0) {
            m_writer = std::thread::id();
            wake = m_readersWaiting + m_writersWaiting > 0;
        }
    }
    if (wake)
        m_changed.notify_all();
}
