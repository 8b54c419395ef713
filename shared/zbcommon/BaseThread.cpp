#include "shared/zbcommon/BaseThread.h"

#include "platform/kernel/Kernel.h"

#include <QtCore/QObject>
#include <QtCore/QThread>

#include <condition_variable>
#include <mutex>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace zb::platform;

std::atomic<std::int32_t> stat_BeforeRun{0}, stat_Run{0}, stat_AfterRun{0};
std::atomic<std::int32_t> stat_into_BeforeRun{0}, stat_into_Run{0}, stat_into_AfterRun{0};
std::atomic<std::int32_t> stat_wo_BeforeRun{0}, stat_wo_Run{0}, stat_wo_AfterRun{0};
std::atomic<const void *> bad_ptr{nullptr};
std::atomic<std::uintptr_t> bad_handle{0};

// The state the OS thread shares with its object. The thread keeps it alive,
// so a thread left parked after its object is gone touches nothing freed.
struct TBaseThread::Control
{
    mutable std::mutex lock;
    std::condition_variable cv;
    int suspendCount = 0;
    bool suspended = false;
    bool stopRequested = false;
    std::atomic<bool> terminated{false};
    bool finished = false;  // Execute has returned
    bool ended = false;     // the thread function is done with the object
    bool started = false;   // Execute has been entered
    bool abandon = false;   // the object goes: a thread that never ran leaves
    bool destroying = false;
    QString lastError;
    pid_t tid = 0;
    int niceness = 0;  // asked for by SetOsPriority, applied once tid is known
};

namespace {

// A posted call: freed by the window's thread after it ran. The completion is
// shared with the poster, which may have stopped waiting (time-out).
struct Completion
{
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr exception;
};

struct PostedCall
{
    TBaseThread::TNotifySyncEvent method;
    void *data = nullptr;
    std::shared_ptr<Completion> completion; // null for AsyncPost
};

std::mutex g_postLock; // serialises every SyncPost of the process

const int kPriorityTable[] = {-15, -2, -1, 0, 1, 2, 15};

} // namespace

// The process's hidden thread window.
struct TBaseThread::Window : QObject, MessageTarget
{
    Window() { setObjectName(QStringLiteral("TBaseThreadWindow")); }

    bool handleMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

    static std::mutex lock;
    static Window *instance;
    static HWND handle;
    static int users;
};

std::mutex TBaseThread::Window::lock;
TBaseThread::Window *TBaseThread::Window::instance = nullptr;
HWND TBaseThread::Window::handle = 0;
int TBaseThread::Window::users = 0;

bool TBaseThread::Window::handleMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    result = 0;
    switch (msg) {
    case WM_BASETHREAD_SYNCHRONIZE:
        reinterpret_cast<TBaseThread *>(l)->runSynchronizedCall();
        return true;
    case WM_BASETHREAD_POST: {
        std::unique_ptr<PostedCall> call(reinterpret_cast<PostedCall *>(l));
        std::exception_ptr error;
        try {
            call->method(call->data);
        } catch (...) {
            error = std::current_exception(); // dropped for AsyncPost
        }
        if (call->completion) {
            std::lock_guard g(call->completion->lock);
            call->completion->exception = error;
            call->completion->done = true;
            call->completion->cv.notify_all();
        }
        return true;
    }
    case WM_BASETHREAD_RELEASE: {
        std::lock_guard g(lock);
        if (--users == 0 && instance == this) {
            instance = nullptr;
            handle = 0;
            deleteLater();
        }
        return true;
    }
    default:
        return false;
    }
}

void TBaseThread::takeWindow()
{
    std::lock_guard g(Window::lock);
    if (Window::users == 0 && !Window::instance) {
        Window::instance = new Window;
        Window::handle = handleOf(Window::instance);
    }
    ++Window::users;
}

void TBaseThread::releaseWindow()
{
    std::lock_guard g(Window::lock);
    if (Window::users == 1) {
        // The window's own thread lowers the count and destroys it.
        if (!postMessage(Window::handle, WM_BASETHREAD_RELEASE, 0, 0)) {
            Window::users = 0;
            Window::instance = nullptr;
            Window::handle = 0;
        }
    } else if (Window::users > 1) {
        --Window::users;
    }
}

HWND TBaseThread::ThreadWindow()
{
    std::lock_guard g(Window::lock);
    return Window::handle;
}

// ---------------------------------------------------------------------------

TBaseThread::TBaseThread(ThreadId OwnerThreadID_, bool CreateSuspended)
    : OwnerThreadID(OwnerThreadID_), m_ctl(std::make_shared<Control>())
{
    m_ctl->stopRequested = CreateSuspended;
    OnRunComplete = [this] { InternalOnRunComplete(); };
    startThread(CreateSuspended);
}

TBaseThread::TBaseThread(bool CreateSuspended) : m_ctl(std::make_shared<Control>())
{
    startThread(CreateSuspended);
}

void TBaseThread::startThread(bool createSuspended)
{
    takeWindow();
    try {
        launch(createSuspended);
    } catch (...) {
        releaseWindow();
        throw;
    }
}

void TBaseThread::launch(bool createSuspended)
{
    {
        std::lock_guard g(m_ctl->lock);
        m_ctl->suspended = createSuspended;
        m_ctl->suspendCount = createSuspended ? 1 : 0;
    }
    // The thread's identity is known before it runs: waiting for a new
    // thread to run took 0.4-0.7 ms on a quiet virtual machine, and a pool
    // that made its workers one after another started the last of eight
    // several milliseconds after the first.
    const ThreadId id = zb::platform::reserveThreadId();
    m_threadId = id;
    std::shared_ptr<Control> ctl = m_ctl;
    m_thread = std::thread([this, ctl, id]() mutable {
        zb::platform::adoptThreadId(id);
        {
            std::lock_guard g(ctl->lock);
            ctl->tid = static_cast<pid_t>(::syscall(SYS_gettid));
            // A priority set before the thread ran.
            if (ctl->niceness > 0)
                ::setpriority(PRIO_PROCESS, static_cast<id_t>(ctl->tid), ctl->niceness);
        }
        threadMain(std::move(ctl));
    });
}

TBaseThread::~TBaseThread()
{
    if (m_thread.joinable()) {
        const bool self = std::this_thread::get_id() == m_thread.get_id();
        bool finished, parked, started;
        {
            std::lock_guard g(m_ctl->lock);
            m_ctl->destroying = true;
            finished = m_ctl->finished;
            parked = m_ctl->suspended && m_ctl->suspendCount > 0;
            started = m_ctl->started;
            m_ctl->cv.notify_all();
        }
        if (self) {
            m_thread.detach(); // FreeOnTerminate: the thread function is ending
        } else if (!finished && !parked) {
            Terminate();
            waitEnded(true);
        } else if (!finished && parked && !started) {
            // Never ran: let it leave without touching the object.
            {
                std::lock_guard g(m_ctl->lock);
                m_ctl->abandon = true;
                m_ctl->cv.notify_all();
            }
            m_thread.join();
        } else if (!finished) {
            // Parked between jobs: it is not woken (it would run AfterRun on
            // a dead object); it keeps only its shared state.
            m_thread.detach();
        } else {
            waitEnded(false);
        }
    }
    releaseWindow();
}

void TBaseThread::threadMain(std::shared_ptr<Control> ctl)
{
    {
        std::unique_lock g(ctl->lock);
        ctl->cv.wait(g, [&] { return ctl->suspendCount == 0 || ctl->abandon; });
        if (ctl->abandon) {
            ctl->ended = true;
            ctl->cv.notify_all();
            return;
        }
        ctl->started = true;
    }
    try {
        Execute();
    } catch (...) {
    }
    const bool freeIt = FreeOnTerminate;
    {
        std::lock_guard g(ctl->lock);
        ctl->finished = true;
    }
    try {
        DoTerminate();
    } catch (...) {
    }
    if (freeIt)
        delete this;
    std::lock_guard g(ctl->lock);
    ctl->ended = true;
    ctl->cv.notify_all();
}

void TBaseThread::waitEnded(bool wakeParked)
{
    std::unique_lock g(m_ctl->lock);
    while (!m_ctl->ended) {
        // A thread that parked itself after it was told to terminate (it was
        // between its stop check and its suspension) would never end.
        if (wakeParked && m_ctl->started && m_ctl->suspendCount > 0 && m_ctl->terminated) {
            m_ctl->suspendCount = 1;
            resumeLocked();
        }
        // Serve Synchronize calls sent to this thread (OnTerminate, a job's
        // Synchronize) while waiting, or the worker could never end.
        m_ctl->cv.wait_for(g, std::chrono::milliseconds(5));
        g.unlock();
        dispatchSentMessages();
        g.lock();
    }
    g.unlock();
    if (m_thread.joinable())
        m_thread.join();
}

std::int32_t TBaseThread::WaitFor()
{
    if (std::this_thread::get_id() == m_thread.get_id())
        return ReturnValue;
    waitEnded(false);
    return ReturnValue;
}

// ---- flags ----------------------------------------------------------------

bool TBaseThread::stoppedLocked() const
{
    return m_ctl->terminated || m_ctl->stopRequested || m_ctl->suspended;
}

bool TBaseThread::GetStopped() const
{
    std::lock_guard g(m_ctl->lock);
    return stoppedLocked();
}

bool TBaseThread::Suspended() const
{
    std::lock_guard g(m_ctl->lock);
    return m_ctl->suspended;
}

bool TBaseThread::StopRequested() const
{
    std::lock_guard g(m_ctl->lock);
    return m_ctl->stopRequested;
}

bool TBaseThread::Terminated() const
{
    return m_ctl->terminated;
}

QString TBaseThread::LastError() const
{
    std::lock_guard g(m_ctl->lock);
    return m_ctl->lastError;
}

void TBaseThread::Start()
{
    std::lock_guard g(m_ctl->lock);
    if (stoppedLocked()) {
        m_ctl->stopRequested = false;
        if (m_ctl->suspended)
            resumeLocked();
    }
}

void TBaseThread::Stop()
{
    std::lock_guard g(m_ctl->lock);
    if (!stoppedLocked()) {
        if (StopMode == smTerminate)
            m_ctl->terminated = true;
        m_ctl->stopRequested = true;
    }
}

void TBaseThread::SetSuspended(bool Value)
{
    if (Value == Suspended())
        return;
    if (Value)
        Suspend();
    else
        Resume();
}

void TBaseThread::Suspend()
{
    if (std::this_thread::get_id() == m_thread.get_id()) {
        suspendSelf();
        return;
    }
    std::lock_guard g(m_ctl->lock);
    m_ctl->suspended = true;
    ++m_ctl->suspendCount;
}

void TBaseThread::suspendSelf()
{
    // Only the shared state is touched while parked: the object may be
    // destroyed meanwhile and this thread left parked.
    const std::shared_ptr<Control> ctl = m_ctl;
    std::unique_lock g(ctl->lock);
    ctl->suspended = true;
    ++ctl->suspendCount;
    ctl->cv.notify_all(); // a destructor may be waiting for this thread
    ctl->cv.wait(g, [&ctl] { return ctl->suspendCount == 0; });
}

void TBaseThread::resumeLocked()
{
    if (m_ctl->suspendCount <= 0)
        return;
    const int previous = m_ctl->suspendCount--;
    if (previous == 1) {
        m_ctl->suspended = false;
        m_ctl->cv.notify_all();
    }
}

void TBaseThread::Resume()
{
    std::lock_guard g(m_ctl->lock);
    resumeLocked();
}

void TBaseThread::Terminate()
{
    m_ctl->terminated = true;
}

std::int32_t TBaseThread::TerminateAndWaitFor()
{
    Terminate();
    {
        std::lock_guard g(m_ctl->lock);
        m_ctl->stopRequested = true;
    }
    return WaitFor();
}

void TBaseThread::BeginJobWait()
{
    if (OnJobWait)
        OnJobWait(this, true);
}

void TBaseThread::EndJobWait()
{
    if (OnJobWait)
        OnJobWait(this, false);
}

// ---- priority ---------------------------------------------------------------

TThreadPriority TBaseThread::GetPriority() const
{
    for (int i = 0; i < 7; ++i)
        if (kPriorityTable[i] == m_osPriority)
            return static_cast<TThreadPriority>(i);
    return tpNormal;
}

void TBaseThread::SetPriority(TThreadPriority Value)
{
    SetOsPriority(kPriorityTable[Value]);
}

int TBaseThread::OsPriority() const
{
    return m_osPriority;
}

void TBaseThread::SetOsPriority(int Value)
{
    m_osPriority = Value;
    // Best effort: a lower priority becomes a higher nice value of the thread;
    // raising it needs privileges that the suite does not have.
    if (Value > 0)
        return;
    std::lock_guard g(m_ctl->lock);
    m_ctl->niceness = -Value;
    if (m_ctl->tid > 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(m_ctl->tid), -Value);
}

// ---- run loop ---------------------------------------------------------------

void TBaseThread::Execute()
{
    try {
        while (!m_ctl->terminated) {
            bool leave = false;
            try {
                if (GetStopped()) {
                    DoStopped();
                    bool park;
                    {
                        std::lock_guard g(m_ctl->lock);
                        park = stoppedLocked();
                    }
                    if (park)
                        suspendSelf();
                    if (m_ctl->terminated)
                        leave = true;
                }
                if (!leave) {
                    BeforeRun();
                    while (!GetStopped())
                        Run();
                }
            } catch (...) {
                AfterRun();
                throw;
            }
            AfterRun();
            if (leave)
                break;
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        QString message;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            message = QString::fromUtf8(e.what());
        } catch (...) {
            message = QStringLiteral("Unknown exception");
        }
        {
            std::lock_guard g(m_ctl->lock);
            m_ctl->lastError = message;
        }
        if (OnException)
            OnException(this, error);
        Stop();
        DoStopped();
        Terminate();
    }
}

void TBaseThread::runStep(const TNotifyJobProc &handler, const QVariant &param, std::atomic<std::int32_t> &all,
                          std::atomic<std::int32_t> &into, std::atomic<std::int32_t> &wo)
{
    ++all;
    if (handler) {
        ++into;
        QVariant copy = param;
        handler(this, copy);
    } else {
        ++wo;
        bad_ptr = &handler;
        bad_handle = Handle();
        if (auto debug = Event::open(EVENT_DEBUG))
            debug->set();
    }
}

void TBaseThread::BeforeRun()
{
    runStep(OnBeforeRun, BeforeRunParams, stat_BeforeRun, stat_into_BeforeRun, stat_wo_BeforeRun);
}

void TBaseThread::Run()
{
    runStep(OnRun, RunParams, stat_Run, stat_into_Run, stat_wo_Run);
    if (OnRunComplete)
        OnRunComplete();
}

void TBaseThread::AfterRun()
{
    runStep(OnAfterRun, AfterRunParams, stat_AfterRun, stat_into_AfterRun, stat_wo_AfterRun);
}

void TBaseThread::InternalOnRunComplete()
{
    Stop();
}

void TBaseThread::DoStopped()
{
    if (OnStopped)
        OnStopped(this);
    if (OnRunEnded && !m_ctl->terminated && OnRunEnded(this))
        return;
    // The owner may not have a queue yet: try again every 100 ms until it
    // has, unless the object is being destroyed meanwhile.
    for (;;) {
        if (postThreadMessage(OwnerThreadID, WM_BASETHREAD_STOPPED, Handle(), 0))
            return;
        std::unique_lock g(m_ctl->lock);
        if (m_ctl->cv.wait_for(g, std::chrono::milliseconds(100), [this] { return m_ctl->destroying; }))
            return;
    }
}

void TBaseThread::DoTerminate()
{
    if (OnTerminate)
        Synchronize([this] { CallOnTerminate(); });
}

void TBaseThread::CallOnTerminate()
{
    if (OnTerminate)
        OnTerminate(this);
}

// ---- calls on the window's thread -------------------------------------------

void TBaseThread::runSynchronizedCall()
{
    m_syncException = nullptr;
    try {
        if (m_syncMethod)
            m_syncMethod();
    } catch (...) {
        m_syncException = std::current_exception();
    }
}

void TBaseThread::Synchronize(const TThreadMethod &Method)
{
    m_syncException = nullptr;
    m_syncMethod = Method;
    sendMessage(ThreadWindow(), WM_BASETHREAD_SYNCHRONIZE, 0, reinterpret_cast<LPARAM>(this));
    m_syncMethod = nullptr;
    if (std::exception_ptr e = std::exchange(m_syncException, nullptr))
        std::rethrow_exception(e);
}

void TBaseThread::SynchorizeEx(const TNotifySyncEvent &Method, void *Data)
{
    if (!Method)
        return;
    Synchronize([&] { Method(Data); });
}

TWaitResult TBaseThread::SyncPost(const TNotifySyncEvent &Method, void *Data, std::uint32_t Timeout)
{
    if (!Method)
        return TWaitResult::wrError;
    const HWND window = ThreadWindow();
    if (QObject *target = objectOf(window); target && target->thread() == QThread::currentThread()) {
        // The posted call could never run while this thread waits for it.
        Method(Data);
        return TWaitResult::wrSignaled;
    }
    std::lock_guard post(g_postLock);
    m_syncException = nullptr;
    auto completion = std::make_shared<Completion>();
    auto *call = new PostedCall{Method, Data, completion};
    if (!postMessage(window, WM_BASETHREAD_POST, reinterpret_cast<WPARAM>(this),
                     reinterpret_cast<LPARAM>(call))) {
        delete call;
        return TWaitResult::wrError;
    }
    std::unique_lock g(completion->lock);
    bool done;
    if (Timeout == INFINITE_WAIT) {
        completion->cv.wait(g, [&] { return completion->done; });
        done = true;
    } else {
        done = completion->cv.wait_for(g, std::chrono::milliseconds(Timeout),
                                       [&] { return completion->done; });
    }
    if (!done)
        return TWaitResult::wrTimeout; // the call still runs later; the completion outlives us
    if (completion->exception)
        std::rethrow_exception(completion->exception);
    return TWaitResult::wrSignaled;
}

TWaitResult TBaseThread::SyncPost(const TThreadMethod &Method, std::uint32_t Timeout)
{
    if (!Method)
        return TWaitResult::wrError;
    return SyncPost([Method](void *) { Method(); }, nullptr, Timeout);
}

void TBaseThread::AsyncPost(const TNotifySyncEvent &Method, void *Data)
{
    if (!Method)
        return;
    auto *call = new PostedCall{Method, Data, nullptr};
    if (!postMessage(ThreadWindow(), WM_BASETHREAD_POST, 0, reinterpret_cast<LPARAM>(call)))
        delete call;
}
