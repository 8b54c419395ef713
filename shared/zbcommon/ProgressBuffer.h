#pragma once
// ProgressBuffer<Event>: how a tool's workers hand their progress to the
// window without calling into it per item. Workers append events to a small
// locked buffer; the window is told once per batch, when the buffer stops
// being empty, and takes the whole batch at once (ProgressDrainer does that
// in the main thread).
//
//   ProgressBuffer<RowEvent> progress([this] { Window->ProgressPending(); });
//   progress.Post({RowEvent::Add, row});          // any thread, never waits
//   for (const RowEvent &e : progress.Take())     // the window, per batch
//       ...
//
// Threads: Post and Take from any thread. OnPending runs on the posting
// thread, outside the lock, once per batch; it must not block (a queued
// call, never a wait for the main thread).

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace zb::common {

template<typename Event>
class ProgressBuffer
{
public:
    explicit ProgressBuffer(std::function<void()> OnPending = {}) : FOnPending(std::move(OnPending)) {}
    ProgressBuffer(const ProgressBuffer &) = delete;
    ProgressBuffer &operator=(const ProgressBuffer &) = delete;

    void Post(Event E)
    {
        bool wasEmpty;
        {
            std::lock_guard guard(FLock);
            wasEmpty = FEvents.empty();
            FEvents.push_back(std::move(E));
        }
        if (wasEmpty && FOnPending)
            FOnPending();
    }
    // Posts one event per item of Items (in order) as one batch; nothing for
    // an empty range.
    template<typename Range, typename Make>
    void PostAll(const Range &Items, Make MakeEvent)
    {
        bool wasEmpty;
        {
            std::lock_guard guard(FLock);
            wasEmpty = FEvents.empty();
            for (const auto &item : Items)
                FEvents.push_back(MakeEvent(item));
            if (wasEmpty && FEvents.empty())
                return;
        }
        if (wasEmpty && FOnPending)
            FOnPending();
    }
    // The batch waiting, in posting order; the buffer is empty after it, so
    // the next Post tells the window again.
    std::vector<Event> Take()
    {
        std::vector<Event> batch;
        std::lock_guard guard(FLock);
        batch.swap(FEvents);
        return batch;
    }

private:
    std::function<void()> FOnPending;
    std::mutex FLock;
    std::vector<Event> FEvents;
};

} // namespace zb::common
