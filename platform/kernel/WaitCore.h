#pragma once
// Internal to zbplatform: the one lock and the wake-up lists behind every wait
// on kernel objects and thread message queues, so that one wait can cover
// several objects and the calling thread's queue at once.
//
// Every member of WaitObject and WaitList is used with waitMutex() held.

#include "platform/kernel/Kernel.h"
#include "platform/messages/Messages.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zb::platform::detail {

// Never destroyed, so that thread-exit clean-up may still take it.
std::mutex &waitMutex();

// The condition variables of the threads waiting on one object; each belongs
// to exactly one waiting thread.
class WaitList
{
public:
    void add(std::condition_variable *cv) { m_waiters.push_back(cv); }
    void remove(std::condition_variable *cv)
    {
        auto it = std::find(m_waiters.begin(), m_waiters.end(), cv);
        if (it != m_waiters.end())
            m_waiters.erase(it);
    }
    void wakeAll() const
    {
        for (auto *cv : m_waiters)
            cv->notify_one();
    }

private:
    std::vector<std::condition_variable *> m_waiters;
};

class WaitObject
{
public:
    virtual ~WaitObject() = default;
    // When a wait by thread `self` would be satisfied now, consume what it
    // takes (an auto reset, a count, the ownership) and answer Signaled or
    // Abandoned; otherwise answer Timeout and change nothing.
    virtual WaitResult tryTake(ThreadId self) = 0;
    WaitList waiters;
};

// Waits until one of objects can be taken (the lowest index wins when several
// can); answers its index and result, or {-1, Timeout}. timeoutMs < 0: no limit.
std::pair<int, WaitResult> waitAny(const std::vector<std::shared_ptr<WaitObject>> &objects,
                                   int timeoutMs);

// The calling thread's message queue as a wait object (created on first use):
// satisfied while a message in the queue's current filter range is waiting;
// taking it consumes nothing.
std::shared_ptr<WaitObject> currentThreadQueueObject();

} // namespace zb::platform::detail
