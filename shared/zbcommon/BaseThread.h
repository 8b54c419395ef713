#pragma once
// TBaseThread: the worker thread of the whole suite. One object can run many
// jobs: Start runs OnBeforeRun, OnRun once and OnAfterRun, then the thread
// posts the stop notice (thread message 3000, wParam = Handle) to its owner
// thread and, in smSuspend mode, parks until the next Start. In smTerminate
// mode Stop ends the thread instead.
//
// Calls on the owner's side: one hidden "TBaseThreadWindow" object per
// process, living on the thread that constructed the first TBaseThread (the
// main thread in every program of the suite), runs Synchronize, SyncPost and
// AsyncPost calls. Synchronize waits without limit; SyncPost posts and waits
// up to a time-out, serialised process-wide; AsyncPost returns at once.
// Exceptions of a Synchronize or SyncPost call are rethrown in the caller.
//
// A descendant that overrides the virtual steps must stop its thread
// (TerminateAndWaitFor) in its own destructor, before its parts go.

#include "platform/messages/Messages.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

// Named kernel objects shared by the launcher, the host and its scheduler.
// Compared exactly (case and braces included).
// The host holds its single-instance lock for its whole life; the launcher
// takes it before the update step so that the host cannot start meanwhile.
inline const QString HostInstanceSignature = QStringLiteral("ZEMBRA:{2E47E6B0-A760-11D5-9A71-00C0DFF6C7D5}");
inline const QString DownloadSignature = QStringLiteral("ZEMBRA:DOWNLOAD:{1C73D292-2108-41E7-8D41-2C9CE706E213}");
inline const QString UpdateSignature = QStringLiteral("ZEMBRA:UPDATE:{6D9E31F0-232D-41A3-ABE9-289D4FB78DB2}");
inline const QString EVENT_RESCAN = QStringLiteral("RESCAN {CFC3C081-1784-11D5-99B0-00C0DFF6C7D5}");
inline const QString EVENT_TERMINATE = QStringLiteral("TERMINATE {CFC3C082-1784-11D5-99B0-00C0DFF6C7D5}");
// Set (when it exists) by a run step that finds no handler.
inline const QString EVENT_DEBUG = QStringLiteral("DEBUG EVENT");

// The stop notice, a thread message to OwnerThreadID: wParam = Handle, lParam 0.
inline constexpr zb::platform::UINT WM_BASETHREAD_STOPPED = 3000;
// Messages of the thread window.
inline constexpr zb::platform::UINT WM_BASETHREAD_POST = 3100;
inline constexpr zb::platform::UINT WM_BASETHREAD_RELEASE = 36862;
inline constexpr zb::platform::UINT WM_BASETHREAD_SYNCHRONIZE = 0x8FFF;

// SyncPost without a time-out.
inline constexpr std::uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

// Counters of the run steps, shown in the host's diagnostic dump: every call
// of a step, the calls that found a handler ("into") and those that did not ("wo").
extern std::atomic<std::int32_t> stat_BeforeRun, stat_Run, stat_AfterRun;
extern std::atomic<std::int32_t> stat_into_BeforeRun, stat_into_Run, stat_into_AfterRun;
extern std::atomic<std::int32_t> stat_wo_BeforeRun, stat_wo_Run, stat_wo_AfterRun;
// Written when a run step finds no handler: the empty handler slot and the
// thread's Handle.
extern std::atomic<const void *> bad_ptr;
extern std::atomic<std::uintptr_t> bad_handle;

enum TThreadStopMode { smTerminate = 0, smSuspend = 1 };
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };
enum class TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

class TBaseThread
{
public:
    using TThreadMethod = std::function<void()>;
    using TNotifySyncEvent = std::function<void(void *AData)>;
    // AParameters is a copy of the step's parameter, passed by reference.
    using TNotifyJobProc = std::function<void(TBaseThread *Sender, QVariant &AParameters)>;
    using TNotifyThreadEvent = std::function<void(TBaseThread *AThread)>;
    using TNotifySimpleEvent = std::function<void()>;
    using TNotifyEvent = std::function<void(TBaseThread *Sender)>;
    using TExceptionEvent = std::function<void(TBaseThread *ASender, std::exception_ptr AException)>;

    // The full constructor: StopRequested and Suspended follow CreateSuspended;
    // OnRunComplete stops the thread after each OnRun.
    TBaseThread(zb::platform::ThreadId OwnerThreadID, bool CreateSuspended);
    // For descendants that override Execute: no run-complete hook; Start,
    // Stop, GetStopped and the inherited Execute are not for such an object.
    explicit TBaseThread(bool CreateSuspended);
    // Not finished and not suspended: Terminate and WaitFor. A parked thread
    // that has run before is not woken; one that never ran ends quietly.
    virtual ~TBaseThread();

    TBaseThread(const TBaseThread &) = delete;
    TBaseThread &operator=(const TBaseThread &) = delete;

    void Start();
    void Stop();
    // Terminated or StopRequested or Suspended.
    bool GetStopped() const;
    bool Stopped() const { return GetStopped(); }

    bool Suspended() const;
    void SetSuspended(bool Value);
    // Parks the calling thread when it is this thread; from another thread it
    // only raises the suspend count (the worker parks at its own stop points).
    void Suspend();
    // Clears Suspended only when the previous suspend count was exactly 1.
    void Resume();
    void Terminate();
    bool Terminated() const;
    // The exit code once the thread has ended. Calls sent to the waiting
    // thread (Synchronize of this worker) are served during the wait.
    std::int32_t WaitFor();

    TThreadPriority GetPriority() const;
    void SetPriority(TThreadPriority Value);
    // The operating-system priority behind Priority (-15, -2, -1, 0, 1, 2, 15);
    // a value outside that table reads as tpNormal.
    int OsPriority() const;
    void SetOsPriority(int Value);

    void Synchronize(const TThreadMethod &Method);
    void SynchorizeEx(const TNotifySyncEvent &Method, void *Data);
    // wrError without posting for an unassigned Method. Called on the thread
    // window's own thread the call runs directly.
    TWaitResult SyncPost(const TNotifySyncEvent &Method, void *Data, std::uint32_t Timeout);
    TWaitResult SyncPost(const TThreadMethod &Method, std::uint32_t Timeout);
    // Exceptions of an asynchronous call are dropped.
    void AsyncPost(const TNotifySyncEvent &Method, void *Data);

    zb::platform::ThreadId ThreadID() const { return m_threadId; }
    // The identity carried by the stop notice (the same number as ThreadID).
    std::uintptr_t Handle() const { return static_cast<std::uintptr_t>(m_threadId); }
    // Message of the last exception that Execute caught.
    QString LastError() const;
    bool StopRequested() const;

    // A job step that waits for other jobs of its job manager (its group to
    // empty) brackets the wait: meanwhile its worker does not count against
    // the pool's size, so the jobs it waits for run even on a pool of one
    // worker. Nested brackets count; TJobWait is the scope guard. Without a
    // job manager (OnJobWait unset) they do nothing.
    void BeginJobWait();
    void EndJobWait();

    // The handle of the process's thread window, 0 while there is none.
    static zb::platform::HWND ThreadWindow();

    // Set by the owner, normally while the thread is idle.
    std::int32_t ReturnValue = 0;
    bool FreeOnTerminate = false;
    std::uintptr_t GroupID = 0;
    zb::platform::ThreadId OwnerThreadID = 0;
    TThreadStopMode StopMode = smTerminate;
    QVariant BeforeRunParams, RunParams, AfterRunParams;
    TNotifyJobProc OnBeforeRun, OnRun, OnAfterRun;
    TNotifySimpleEvent OnRunComplete;
    TNotifyThreadEvent OnStopped;
    TExceptionEvent OnException;
    TNotifyEvent OnTerminate; // on the thread window's thread
    // Set by the job manager on its workers. OnJobWait is told when the
    // thread's job begins (true) or ends (false) waiting for other jobs.
    // OnRunEnded is called on the thread when a run has ended, before the
    // stop notice; it answers true when it has given the thread its next job
    // (steps, parameters) and started it: the thread then runs that job at
    // once, without a notice and without parking.
    std::function<void(TBaseThread *Thread, bool Waiting)> OnJobWait;
    std::function<bool(TBaseThread *Thread)> OnRunEnded;

protected:
    virtual void DoTerminate();
    virtual void AfterRun();
    virtual void BeforeRun();
    virtual void DoStopped();
    virtual void Execute();
    virtual void Run();
    virtual std::int32_t TerminateAndWaitFor();

    void CallOnTerminate();
    void InternalOnRunComplete();

private:
    struct Control;
    struct Window;
    void startThread(bool createSuspended); // takes the window, then launches
    void launch(bool createSuspended);
    void threadMain(std::shared_ptr<Control> ctl);
    void runStep(const TNotifyJobProc &handler, const QVariant &param, std::atomic<std::int32_t> &all,
                 std::atomic<std::int32_t> &into, std::atomic<std::int32_t> &wo);
    void suspendSelf();
    bool stoppedLocked() const;
    void resumeLocked();
    void waitEnded(bool wakeParked);
    static void takeWindow();
    static void releaseWindow();
    void runSynchronizedCall();

    std::shared_ptr<Control> m_ctl;
    std::thread m_thread;
    zb::platform::ThreadId m_threadId = 0;
    int m_osPriority = 0;
    TThreadMethod m_syncMethod;
    std::exception_ptr m_syncException;
};

// Brackets a job step's wait for other jobs (TBaseThread::BeginJobWait).
class TJobWait
{
public:
    explicit TJobWait(TBaseThread *Thread) : m_thread(Thread)
    {
        if (m_thread)
            m_thread->BeginJobWait();
    }
    ~TJobWait()
    {
        if (m_thread)
            m_thread->EndJobWait();
    }
    TJobWait(const TJobWait &) = delete;
    TJobWait &operator=(const TJobWait &) = delete;

private:
    TBaseThread *m_thread;
};
