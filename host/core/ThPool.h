#pragma once
// The job manager's pool of reusable worker threads: at most MaxThreads
// workers, idle and busy together. A finished worker parks itself and goes
// back to the idle list, so a job costs no thread creation once the pool has
// grown. Every worker sends its end notice (thread message 3000) to the owner
// thread, the scheduler.
//
// Beyond the plain pool: a worker that ended by an exception (its thread is
// gone) is freed when it is given back, so it never keeps a place against
// MaxThreads; and a kill never wakes a worker whose job has already finished
// (it would send a second end notice). Freeing the pool stops every worker
// and waits for it, so no job step outlives the job manager.
//
// A worker whose job waits for other jobs (TBaseThread::BeginJobWait) does
// not count against MaxThreads while it waits: the pool may then make one
// more worker, so a job that waits for its group never holds the only
// place the jobs of the group need. The pool tells the scheduler through
// OnRoom that it has room again.

#include "shared/zbcommon/BaseThread.h"

#include <QtCore/QHash>
#include <QtCore/QList>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace zb::host {

class EThreadClassNotSpecified : public std::runtime_error
{
public:
    EThreadClassNotSpecified() : std::runtime_error("Thread Class Not Specified.\r\nContact Support, please") {}
};

class TThreadPool
{
public:
    // Makes a worker of the pool's worker class, created suspended, that
    // sends its end notices to the owner thread.
    using TThreadClass = std::function<TBaseThread *(zb::platform::ThreadId owner)>;

    TThreadPool(int maxThreads, zb::platform::ThreadId ownerThreadId, TThreadClass threadClass = defaultThreadClass());
    ~TThreadPool();
    TThreadPool(const TThreadPool &) = delete;
    TThreadPool &operator=(const TThreadPool &) = delete;

    static TThreadClass defaultThreadClass();

    // Raises EThreadClassNotSpecified without a worker class.
    TBaseThread *CreateThread();
    // An idle parked worker (the most recently idled first), else a new one
    // while there is room, else null. The worker joins the busy list.
    TBaseThread *AcquireThread();
    // Back from busy to idle, with its callbacks and parameters cleared; a
    // worker whose thread ended is freed instead.
    void ReleaseThread(TBaseThread *worker);
    // Resumes and stops every busy worker of the group (every busy worker for
    // group 0) whose job is still running; one that is taking its next job
    // itself is stopped by that job's first step (WorkerState::chainStart).
    void StopGroupThreads(std::uintptr_t groupId);
    // Busy workers, less those whose job waits for other jobs, >= MaxThreads.
    bool IsFull() const;
    // Called (on the waiting worker's thread) when a worker begins waiting
    // for other jobs: a place is free for them.
    std::function<void()> OnRoom;
    // Workers of the pool get Hook as their OnRunEnded (TBaseThread).
    void SetRunEndedHook(std::function<bool(TBaseThread *)> Hook) { m_runEnded = std::move(Hook); }
    // A busy worker takes another job of the group: its run state starts anew.
    void Reassign(TBaseThread *worker, std::uintptr_t groupId);
    int WaitingCount() const;
    int IdleCount() const;
    int BusyCount() const;
    int MaxThreads() const { return m_maxThreads; }
    // Number of workers made so far (diagnostics and tests).
    int CreatedCount() const { return m_created; }

    // What the pool knows of a worker's current run; the job wrapper marks it.
    struct WorkerState
    {
        std::atomic<bool> jobFinished{false}; // the job's last step has returned
        std::atomic<bool> broken{false};      // an exception ended the thread
        // A worker that takes its next job itself (Reassign) is restarted on
        // its own thread and only then checks whether it is stopped: a stop
        // that lands in between would park it with the job still busy, and
        // no end notice would ever come. From Reassign until the job's first
        // step begins, a kill is therefore left to the worker (chainStart):
        // kChained -> kStopAtStart, and the first step stops its own thread.
        enum : int { kRunning = 0, kChained = 1, kStopAtStart = 2 };
        std::atomic<int> chainStart{kRunning};
        int waits = 0;                        // open waits for other jobs; guarded by the busy lock
    };
    std::shared_ptr<WorkerState> stateOf(TBaseThread *worker) const;
    // Called by the job's first step on the worker's thread: a kill that came
    // while the worker took the job itself stops it now (see WorkerState).
    static void BeginSteps(TBaseThread *worker, WorkerState &state);

private:
    void destroyWorker(TBaseThread *worker, bool wasBusy);
    // Leaves the stop to a worker between Reassign and its job's first step;
    // false when the worker is past that point and can be stopped directly.
    static bool stopAtStart(WorkerState &state);
    void jobWait(TBaseThread *worker, bool waiting);
    // Drops what the worker's state still counts as waiting (busy lock held).
    void dropWaits(WorkerState &state);

    int m_maxThreads;
    zb::platform::ThreadId m_owner;
    TThreadClass m_threadClass;
    mutable std::mutex m_idleLock;
    mutable std::mutex m_busyLock;
    QList<TBaseThread *> m_idle;
    QList<TBaseThread *> m_busy;
    QHash<TBaseThread *, std::shared_ptr<WorkerState>> m_states; // guarded by m_busyLock
    int m_waiting = 0;                                           // guarded by m_busyLock
    std::function<bool(TBaseThread *)> m_runEnded;
    int m_created = 0;
};

} // namespace zb::host
