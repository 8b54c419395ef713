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
    // group 0) whose job is still running.
    void StopGroupThreads(std::uintptr_t groupId);
    bool IsFull() const;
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
    };
    std::shared_ptr<WorkerState> stateOf(TBaseThread *worker) const;

private:
    void destroyWorker(TBaseThread *worker, bool wasBusy);

    int m_maxThreads;
    zb::platform::ThreadId m_owner;
    TThreadClass m_threadClass;
    mutable std::mutex m_idleLock;
    mutable std::mutex m_busyLock;
    QList<TBaseThread *> m_idle;
    QList<TBaseThread *> m_busy;
    QHash<TBaseThread *, std::shared_ptr<WorkerState>> m_states; // guarded by m_busyLock
    int m_created = 0;
};

} // namespace zb::host
