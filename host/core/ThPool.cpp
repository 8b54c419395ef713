/*
 * Hands worker threads to jobs and takes them back for reuse. AcquireThread moves a parked or new
 * worker to the busy list with a fresh run state; ReleaseThread clears it and lists it as idle, or
 * deletes it when its thread has ended. The run state is shared with the worker's callbacks and
 * tells the stopping code whether a job is done, broken or just being chained by Reassign. Where
 * both locks are needed, the idle lock is taken before the busy lock.
 */
#include "host/core/ThPool.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <chrono>
#include <thread>

namespace zb::host {

TThreadPool::TThreadClass TThreadPool::defaultThreadClass()
{
    // The pool frees its workers with delete, so another worker class must make them with new as
    // well.
    return [](zb::platform::ThreadId owner) { return new TBaseThread(owner, true); };
}

TThreadPool::TThreadPool(int maxThreads, zb::platform::ThreadId ownerThreadId, TThreadClass threadClass)
    : m_maxThreads(maxThreads), m_owner(ownerThreadId), m_threadClass(std::move(threadClass))
{
}

TThreadPool::~TThreadPool()
{
    QList<TBaseThread *> idle, busy;
    {
        std::lock_guard i(m_idleLock);
        std::lock_guard b(m_busyLock);
        m_maxThreads = 0;
        // Both lists are emptied under the locks, so a StopGroupThreads during the waits below
        // finds no worker that is being deleted.
        idle = std::exchange(m_idle, {});
        busy = std::exchange(m_busy, {});
    }
    for (TBaseThread *w : busy)
        destroyWorker(w, true);
    for (TBaseThread *w : idle)
        destroyWorker(w, false);
}

void TThreadPool::destroyWorker(TBaseThread *worker, bool wasBusy)
{
    std::shared_ptr<WorkerState> state;
    {
        // The lock ends before the wait below: a job that begins or ends a wait enters jobWait on
        // its own thread and needs this lock to get on.
        std::lock_guard b(m_busyLock);
        state = m_states.take(worker);
        if (state)
            dropWaits(*state);
    }
    if (wasBusy && state) {
        // Let the running job see the stop and finish its last step; serve
        // the calls it posts to this thread meanwhile.
        worker->StopMode = smTerminate;
        if (!stopAtStart(*state))
            worker->Stop();
        const bool mainThread = QCoreApplication::instance()
                                && QThread::currentThread() == QCoreApplication::instance()->thread();
        while (!state->jobFinished && !state->broken) {
            if (mainThread)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // A parked worker leaves its loop when woken terminated; its last pass
    // runs an empty after-step, so it is given a harmless one.
    worker->OnBeforeRun = nullptr;
    worker->OnRun = nullptr;
    worker->OnAfterRun = [](TBaseThread *, QVariant &) {};
    worker->OnStopped = nullptr;
    worker->OnException = nullptr;
    worker->OnRunEnded = nullptr;
    worker->OnJobWait = nullptr;
    worker->StopMode = smTerminate;
    worker->Terminate();
    delete worker; // wakes a parked terminated worker and joins it
}

TBaseThread *TThreadPool::CreateThread()
{
    if (!m_threadClass)
        throw EThreadClassNotSpecified();
    TBaseThread *worker = m_threadClass(m_owner);
    ++m_created;
    return worker;
}

TBaseThread *TThreadPool::AcquireThread()
{
    TBaseThread *worker = nullptr;
    {
        std::lock_guard i(m_idleLock);
        for (qsizetype k = m_idle.size() - 1; k >= 0; --k) {
            TBaseThread *w = m_idle.at(k);
            // ReleaseThread may list a worker that has not parked yet; such a one is passed over
            // here but still counts against the limit.
            if (w->Suspended() && w->GetStopped()) {
                worker = w;
                m_idle.removeAt(k);
                break;
            }
        }
        if (!worker) {
            std::lock_guard b(m_busyLock);
            // With a limit of 4, no idle and four busy workers, one of them waiting, this gives 0
            // + 4 - 1 = 3, so a fifth may be made. The idle lock stays held until the worker is in
            // m_busy, so two callers cannot both take the last place.
            if (m_idle.size() + m_busy.size() - m_waiting >= m_maxThreads)
                return nullptr;
        }
        if (!worker) {
            worker = CreateThread();
            worker->StopMode = smSuspend;
            worker->OnJobWait = [this](TBaseThread *w, bool waiting) { jobWait(w, waiting); };
            // Set only when the worker is made, so a hook given to SetRunEndedHook later reaches
            // new workers only.
            worker->OnRunEnded = m_runEnded;
        }
        auto state = std::make_shared<WorkerState>();
        worker->OnStopped = nullptr;
        // Fired before the end notice: the notice's handler then frees it.
        worker->OnException = [state](TBaseThread *, std::exception_ptr) { state->broken = true; };
        std::lock_guard b(m_busyLock);
        m_busy.append(worker);
        m_states.insert(worker, state);
    }
    return worker;
}

std::shared_ptr<TThreadPool::WorkerState> TThreadPool::stateOf(TBaseThread *worker) const
{
    std::lock_guard b(m_busyLock);
    return m_states.value(worker);
}

void TThreadPool::ReleaseThread(TBaseThread *worker)
{
    std::shared_ptr<WorkerState> state;
    {
        std::lock_guard b(m_busyLock);
        m_busy.removeOne(worker);
        state = m_states.take(worker);
        if (state)
            dropWaits(*state);
    }
    worker->OnBeforeRun = nullptr;
    worker->OnRun = nullptr;
    worker->OnAfterRun = nullptr;
    worker->BeforeRunParams = 0;
    worker->RunParams = 0;
    worker->AfterRunParams = 0;
    worker->GroupID = 0;
    worker->OnStopped = nullptr;
    if (state && state->broken) {
        // Its thread has ended (or is ending): free the place for a new one.
        worker->OnException = nullptr;
        delete worker;
        return;
    }
    worker->Stop();
    std::lock_guard i(m_idleLock);
    m_idle.append(worker);
}

void TThreadPool::StopGroupThreads(std::uintptr_t groupId)
{
    // Held over the whole loop: ReleaseThread must take a worker off m_busy under this lock before
    // it can delete it, so no worker seen here vanishes.
    std::lock_guard b(m_busyLock);
    for (TBaseThread *w : std::as_const(m_busy)) {
        if (groupId != 0 && w->GroupID != groupId)
            continue;
        const auto state = m_states.value(w);
        if (state && (state->jobFinished || state->broken))
            continue; // its end notice is on the way; waking it would send another
        if (state && stopAtStart(*state))
            continue;
        w->Resume();
        w->Stop();
    }
}

bool TThreadPool::stopAtStart(WorkerState &state)
{
    // A failed exchange puts the value it found into expected. kChained becomes kStopAtStart and
    // answers true, a second kill finds kStopAtStart and answers true too, and kRunning answers
    // false.
    int expected = WorkerState::kChained;
    return state.chainStart.compare_exchange_strong(expected, WorkerState::kStopAtStart)
           || expected == WorkerState::kStopAtStart;
}

void TThreadPool::BeginSteps(TBaseThread *worker, WorkerState &state)
{
    // Reading the old mark and setting kRunning is one atomic step: a kill comes either before it
    // and is carried out here, or after it and stops the worker directly.
    if (state.chainStart.exchange(WorkerState::kRunning) == WorkerState::kStopAtStart)
        worker->Stop();
}

bool TThreadPool::IsFull() const
{
    std::lock_guard b(m_busyLock);
    return m_busy.size() - m_waiting >= m_maxThreads;
}

int TThreadPool::WaitingCount() const
{
    std::lock_guard b(m_busyLock);
    return m_waiting;
}

void TThreadPool::dropWaits(WorkerState &state)
{
    m_waiting -= state.waits;
    state.waits = 0;
}

void TThreadPool::jobWait(TBaseThread *worker, bool waiting)
{
    {
        std::lock_guard b(m_busyLock);
        const auto state = m_states.value(worker);
        if (!state)
            return;
        if (waiting) {
            ++state->waits;
            ++m_waiting;
        } else if (state->waits > 0) {
            // An end without an open wait, as after dropWaits has reset the count, changes
            // nothing, so m_waiting cannot fall below zero.
            --state->waits;
            --m_waiting;
        } else {
            return;
        }
    }
    // Called after the lock is released, since a handler that asks IsFull or WaitingCount would
    // lock the same mutex again on this thread.
    if (waiting && OnRoom)
        OnRoom();
}

void TThreadPool::Reassign(TBaseThread *worker, std::uintptr_t groupId)
{
    std::lock_guard b(m_busyLock);
    if (const auto state = m_states.value(worker)) {
        dropWaits(*state);
        state->jobFinished = false;
        state->chainStart = WorkerState::kChained;
    }
    worker->GroupID = groupId;
}

int TThreadPool::IdleCount() const
{
    std::lock_guard i(m_idleLock);
    return int(m_idle.size());
}

int TThreadPool::BusyCount() const
{
    std::lock_guard b(m_busyLock);
    return int(m_busy.size());
}

} // namespace zb::host
