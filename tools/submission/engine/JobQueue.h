#pragma once
// TWindowJobQueue: a window's jobs that must run one at a time, queued in the
// window instead of on the job manager, so that no pool worker ever waits on
// a lock for its turn. The queue hands the job manager one job at a time (in
// the window's group) and the next when that one has ended; what a job adds
// while it runs (its own retry) goes to the end of the queue.
//
//   TWindowJobQueue queue(jobs, windowHandle);
//   queue.OnIdle = [] { ... };              // the last job ended (any thread)
//   queue.Add({{job, 1, [job] { job->Cancel(); }}, ...});   // a run's jobs at once
//   queue.Stop();                           // cancels the running job, drops the rest
//
// Threads: every operation from any thread. OnIdle runs on the thread that
// ended the last job, outside the queue's lock. Killing the window's group
// in the job manager stops the queue: the running job's worker is told to
// stop (the job ends its request), the manager refuses the next job of the
// group while the killed one ends, and a job released unrun drops the
// waiting ones.

#include "shared/zbcommon/PluginLib_TLB.h"

#include <deque>
#include <vector>
#include <functional>
#include <memory>
#include <mutex>

// A job with its run parameter; Cancel is called when the queue is stopped
// while the job waits or runs.
struct TQueuedJob
{
    zb::com::ComPtr<IJob> Job;
    QVariant Param;
    std::function<void()> Cancel;
};

class TWindowJobQueue
{
public:
    TWindowJobQueue(IJobManager *Jobs, JobGroupId Group);
    ~TWindowJobQueue();
    TWindowJobQueue(const TWindowJobQueue &) = delete;
    TWindowJobQueue &operator=(const TWindowJobQueue &) = delete;

    // Queues the jobs in order. A run's jobs go in one call, so that the first
    // cannot end (and the queue fall idle) before the others are queued.
    void Add(std::vector<TQueuedJob> Jobs);
    // Cancels the running job and drops the waiting ones (they never run).
    void Stop();
    bool Idle() const;
    int Waiting() const;

    std::function<void()> OnIdle;

private:
    struct State;
    class Slot;
    std::shared_ptr<State> d;
};
