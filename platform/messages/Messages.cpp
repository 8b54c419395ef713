#include "platform/messages/Messages.h"

#include "platform/kernel/WaitCore.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMetaMethod>
#include <QtCore/QThread>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcMessages, "zb.messages")

namespace zb::platform {

// ---- Message events and the handle table ------------------------------------

QEvent::Type MessageEvent::eventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

MessageEvent::MessageEvent(UINT msg, WPARAM w, LPARAM l)
    : QEvent(eventType()), message(msg), wParam(w), lParam(l)
{
}

namespace {

struct HandleTable
{
    std::mutex mutex;
    QHash<QObject *, HWND> byObject;
    QHash<HWND, QObject *> byHandle;
    // Even numbers from 0x10000 up, never reused within the process, so a
    // stale handle never reaches a newer object.
    HWND next = 0x10000;
};

HandleTable &handles()
{
    static auto *table = new HandleTable; // outlives every static destructor
    return *table;
}

// Runs on the target's thread; *handled tells whether a handler took the message.
LRESULT deliver(QObject *obj, UINT msg, WPARAM w, LPARAM l, bool *handled = nullptr)
{
    if (auto *target = dynamic_cast<MessageTarget *>(obj)) {
        LRESULT result = 0;
        if (target->handleMessage(msg, w, l, result)) {
            if (handled)
                *handled = true;
            return result;
        }
    }
    MessageEvent ev(msg, w, l);
    QCoreApplication::sendEvent(obj, &ev);
    if (handled)
        *handled = ev.handled;
    if (!ev.handled && msg == WM_CLOSE
        && obj->metaObject()->indexOfMethod("close()") >= 0)
        QMetaObject::invokeMethod(obj, "close", Qt::DirectConnection);
    return ev.result;
}

// Rides in a queued message and runs the sender's clean-up when it is
// destroyed without a handler having taken the message: with the discarded
// event of a destroyed target, or after a dispatch nobody handled.
class DropGuard
{
public:
    explicit DropGuard(std::function<void()> unhandled) : m_unhandled(std::move(unhandled)) {}
    DropGuard(const DropGuard &) = delete;
    DropGuard &operator=(const DropGuard &) = delete;
    ~DropGuard()
    {
        if (m_unhandled && !m_taken)
            m_unhandled();
    }
    void taken() { m_taken = true; }

private:
    std::function<void()> m_unhandled;
    bool m_taken = false;
};

} // namespace

HWND handleOf(QObject *obj)
{
    if (!obj)
        return 0;
    HandleTable &t = handles();
    std::lock_guard lock(t.mutex);
    auto it = t.byObject.constFind(obj);
    if (it != t.byObject.constEnd())
        return it.value();
    const HWND h = t.next;
    t.next += 2;
    t.byObject.insert(obj, h);
    t.byHandle.insert(h, obj);
    // Connected under the table lock: a destruction racing with this call
    // removes the entry only after it is complete. destroyed() is emitted
    // before the object's pending events are discarded, so a post that found
    // the entry has queued its event by the time the entry goes.
    QObject::connect(obj, &QObject::destroyed, [h, obj] {
        HandleTable &table = handles();
        std::lock_guard l(table.mutex);
        table.byHandle.remove(h);
        table.byObject.remove(obj);
    });
    return h;
}

QObject *objectOf(HWND h)
{
    HandleTable &t = handles();
    std::lock_guard lock(t.mutex);
    return t.byHandle.value(h, nullptr);
}

bool isWindow(HWND h)
{
    return objectOf(h) != nullptr;
}

bool postMessage(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    HandleTable &t = handles();
    std::lock_guard lock(t.mutex);
    QObject *obj = t.byHandle.value(h, nullptr);
    if (!obj)
        return false;
    // The queued call is dropped with the object's other pending events when
    // the object is destroyed before it runs.
    return QMetaObject::invokeMethod(
        obj, [obj, msg, w, l] { deliver(obj, msg, w, l); }, Qt::QueuedConnection);
}

bool postMessage(HWND h, UINT msg, WPARAM w, LPARAM l, std::function<void()> unhandled)
{
    auto guard = std::make_shared<DropGuard>(std::move(unhandled));
    HandleTable &t = handles();
    std::unique_lock lock(t.mutex);
    QObject *obj = t.byHandle.value(h, nullptr);
    if (!obj) {
        // The guard goes with this call and cleans up, outside the table's lock.
        lock.unlock();
        return false;
    }
    return QMetaObject::invokeMethod(
        obj,
        [obj, msg, w, l, guard] {
            bool handled = false;
            deliver(obj, msg, w, l, &handled);
            if (handled)
                guard->taken();
        },
        Qt::QueuedConnection);
}

// ---- Sent calls ------------------------------------------------------------
// A call that another thread waits for (sendMessage across threads,
// synchronize) goes to the target thread's list of sent calls, and a wake-up
// is posted to an object of that thread. The target runs every pending sent
// call when a wake-up arrives, and also while it waits in a send of its own,
// so two threads sending to each other do not dead-lock.

namespace {

struct SentCall
{
    std::function<LRESULT()> run;
    LRESULT result = 0;
    std::exception_ptr error;
    bool taken = false;         // removed from the pending list
    bool done = false;          // ran, or was dropped unrun
    bool ran = false;
    bool senderWaiting = true;  // senderCv is valid only while this is set
    std::condition_variable *senderCv = nullptr;
};
using SentCallPtr = std::shared_ptr<SentCall>;

struct SentQueues
{
    std::mutex mutex;
    QHash<QThread *, std::deque<SentCallPtr>> pending;
    // Threads inside a send wait, with the variable that wakes them.
    QHash<QThread *, std::condition_variable *> waiting;
};

SentQueues &sentQueues()
{
    static auto *queues = new SentQueues;
    return *queues;
}

std::condition_variable &threadWakeUp()
{
    thread_local std::condition_variable cv;
    return cv;
}

// With q.mutex held.
void finishLocked(const SentCallPtr &call, bool ran)
{
    call->done = true;
    call->ran = ran;
    if (call->senderWaiting && call->senderCv)
        call->senderCv->notify_all();
}

// Takes and runs every sent call pending for the calling thread.
void runPendingSentCalls()
{
    SentQueues &q = sentQueues();
    QThread *self = QThread::currentThread();
    std::unique_lock lock(q.mutex);
    for (;;) {
        auto it = q.pending.find(self);
        if (it == q.pending.end() || it->empty()) {
            if (it != q.pending.end())
                q.pending.erase(it);
            return;
        }
        SentCallPtr call = it->front();
        it->pop_front();
        call->taken = true;
        lock.unlock();
        LRESULT result = 0;
        std::exception_ptr error;
        try {
            result = call->run();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        call->result = result;
        call->error = error;
        finishLocked(call, true);
    }
}

// Completes a call whose wake-up was dropped unrun (its object or the
// application went away) unless some other wake-up already took it.
struct WakeUpGuard
{
    SentCallPtr call;
    QThread *target = nullptr;
    ~WakeUpGuard()
    {
        SentQueues &q = sentQueues();
        std::lock_guard lock(q.mutex);
        if (call->taken)
            return;
        auto it = q.pending.find(target);
        if (it != q.pending.end()) {
            auto pos = std::find(it->begin(), it->end(), call);
            if (pos != it->end())
                it->erase(pos);
        }
        call->taken = true;
        finishLocked(call, false);
    }
};

// Queues call for target's thread and posts its wake-up to target.
// false when the wake-up could not be posted.
bool queueSentCall(QObject *target, const SentCallPtr &call)
{
    SentQueues &q = sentQueues();
    QThread *thread = target->thread();
    {
        std::lock_guard lock(q.mutex);
        call->senderCv = &threadWakeUp();
        q.pending[thread].push_back(call);
        if (auto *cv = q.waiting.value(thread, nullptr))
            cv->notify_all();
    }
    auto guard = std::make_shared<WakeUpGuard>();
    guard->call = call;
    guard->target = thread;
    return QMetaObject::invokeMethod(
        target, [guard] { runPendingSentCalls(); }, Qt::QueuedConnection);
}

// Waits for call, serving sent calls to this thread meanwhile. false on
// time-out (the call stays queued and runs later).
bool waitSentCall(const SentCallPtr &call, int timeoutMs)
{
    SentQueues &q = sentQueues();
    QThread *self = QThread::currentThread();
    std::condition_variable &cv = threadWakeUp();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::unique_lock lock(q.mutex);
    std::condition_variable *outer = q.waiting.value(self, nullptr); // nested sends
    q.waiting.insert(self, &cv);
    bool timedOut = false;
    while (!call->done) {
        auto it = q.pending.find(self);
        if (it != q.pending.end() && !it->empty()) {
            lock.unlock();
            runPendingSentCalls();
            lock.lock();
            continue;
        }
        if (timedOut)
            break;
        if (timeoutMs < 0)
            cv.wait(lock);
        else if (cv.wait_until(lock, deadline) == std::cv_status::timeout)
            timedOut = true; // one more look before giving up
    }
    if (outer)
        q.waiting.insert(self, outer);
    else
        q.waiting.remove(self);
    if (!call->done)
        call->senderWaiting = false;
    return call->done;
}

} // namespace

void dispatchSentMessages()
{
    runPendingSentCalls();
}

LRESULT sendMessage(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    SentCallPtr call;
    QObject *local = nullptr;
    {
        HandleTable &t = handles();
        std::lock_guard lock(t.mutex);
        QObject *obj = t.byHandle.value(h, nullptr);
        if (!obj)
            return 0;
        QThread *thread = obj->thread();
        if (thread == QThread::currentThread()) {
            local = obj; // an object of this thread cannot go while we run
        } else {
            // A thread that has ended or never started would never run the
            // call: answer at once instead of blocking the sender for ever.
            if (!thread || thread->isFinished() || !(thread->isRunning() || thread->eventDispatcher()))
                return 0;
            call = std::make_shared<SentCall>();
            call->run = [h, msg, w, l]() -> LRESULT {
                QObject *target = objectOf(h);
                if (!target || target->thread() != QThread::currentThread())
                    return 0;
                return deliver(target, msg, w, l);
            };
            // Queued under the table lock, so the object cannot go between
            // the look-up and the post; the wait is outside it.
            if (!queueSentCall(obj, call))
                return 0;
        }
    }
    if (local)
        return deliver(local, msg, w, l);
    waitSentCall(call, -1);
    if (call->error)
        std::rethrow_exception(call->error);
    return call->result;
}

// ---- Calls on the main thread ------------------------------------------------

bool isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || app->thread() == QThread::currentThread();
}

bool synchronize(const std::function<void()> &fn, int timeoutMs)
{
    if (!fn)
        return false;
    QCoreApplication *app = QCoreApplication::instance();
    if (isMainThread()) {
        fn();
        return true;
    }
    auto call = std::make_shared<SentCall>();
    call->run = [fn]() -> LRESULT {
        fn();
        return 0;
    };
    if (!queueSentCall(app, call))
        return false;
    if (!waitSentCall(call, timeoutMs))
        return false;
    if (call->error)
        std::rethrow_exception(call->error);
    return call->ran;
}

void queueToMain(std::function<void()> fn)
{
    if (!fn)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    auto guarded = [fn = std::move(fn)] {
        try {
            fn();
        } catch (const std::exception &e) {
            qCWarning(lcMessages) << "queued call failed:" << e.what();
        } catch (...) {
            qCWarning(lcMessages) << "queued call failed";
        }
    };
    if (!app) {
        guarded();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(guarded), Qt::QueuedConnection);
}

UINT registerWindowMessage(const QString &name)
{
    static std::mutex mutex;
    static QHash<QString, UINT> numbers;
    static UINT next = 0xC000;
    if (name.isEmpty())
        return 0;
    std::lock_guard lock(mutex);
    const QString key = name.toCaseFolded();
    auto it = numbers.constFind(key);
    if (it != numbers.constEnd())
        return it.value();
    if (next > 0xFFFF)
        return 0;
    numbers.insert(key, next);
    return next++;
}


// ---- Thread messages ---------------------------------------------------------

namespace detail {

namespace {

constexpr std::size_t kQueueLimit = 10000;

class ThreadQueue : public WaitObject
{
public:
    bool matches(const ThreadMessage &m) const { return m.message >= first && m.message <= last; }
    WaitResult tryTake(ThreadId) override
    {
        for (const ThreadMessage &m : items)
            if (matches(m))
                return WaitResult::Signaled;
        return WaitResult::Timeout;
    }
    std::optional<ThreadMessage> take(UINT from, UINT to, bool remove)
    {
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (it->message >= from && it->message <= to) {
                ThreadMessage m = *it;
                if (remove)
                    items.erase(it);
                return m;
            }
        }
        return std::nullopt;
    }

    std::deque<ThreadMessage> items;
    // The range a wait of the owner thread is looking for.
    UINT first = 0;
    UINT last = UINT_MAX;
};

// Guarded by waitMutex().
QHash<ThreadId, std::shared_ptr<ThreadQueue>> &queues()
{
    static auto *table = new QHash<ThreadId, std::shared_ptr<ThreadQueue>>;
    return *table;
}

std::atomic<ThreadId> g_nextThreadId{1};
// The identity its starter reserved, taken when the thread first asks.
thread_local ThreadId t_adoptedId = 0;

// Identity of the calling thread; drops the thread's queue when it ends.
struct ThreadSelf
{
    ThreadId id = t_adoptedId ? t_adoptedId : g_nextThreadId.fetch_add(1);
    ~ThreadSelf()
    {
        std::lock_guard lock(waitMutex());
        queues().remove(id);
    }
};

ThreadSelf &threadSelf()
{
    thread_local ThreadSelf self;
    return self;
}

// With waitMutex() held.
std::shared_ptr<ThreadQueue> ownQueueLocked()
{
    auto &q = queues()[threadSelf().id];
    if (!q)
        q = std::make_shared<ThreadQueue>();
    return q;
}

} // namespace

std::shared_ptr<WaitObject> currentThreadQueueObject()
{
    threadSelf();
    std::lock_guard lock(waitMutex());
    return ownQueueLocked();
}

} // namespace detail

ThreadId currentThreadId()
{
    return detail::threadSelf().id;
}

ThreadId reserveThreadId()
{
    return detail::g_nextThreadId.fetch_add(1);
}

void adoptThreadId(ThreadId id)
{
    detail::t_adoptedId = id;
    detail::threadSelf();
}

void ensureThreadQueue()
{
    detail::currentThreadQueueObject();
}

void releaseThreadQueue()
{
    const ThreadId self = currentThreadId();
    std::lock_guard lock(detail::waitMutex());
    detail::queues().remove(self);
}

bool postThreadMessage(ThreadId thread, UINT msg, WPARAM w, LPARAM l)
{
    std::lock_guard lock(detail::waitMutex());
    auto q = detail::queues().value(thread);
    if (!q || q->items.size() >= detail::kQueueLimit)
        return false;
    q->items.push_back(ThreadMessage{msg, w, l});
    q->waiters.wakeAll();
    return true;
}

std::optional<ThreadMessage> peekThreadMessage(bool remove)
{
    return peekThreadMessage(0, UINT_MAX, remove);
}

std::optional<ThreadMessage> peekThreadMessage(UINT first, UINT last, bool remove)
{
    detail::threadSelf();
    std::lock_guard lock(detail::waitMutex());
    return detail::ownQueueLocked()->take(first, last, remove);
}

std::optional<ThreadMessage> waitThreadMessage(int timeoutMs)
{
    return waitThreadMessage(timeoutMs, 0, UINT_MAX);
}

std::optional<ThreadMessage> waitThreadMessage(int timeoutMs, UINT first, UINT last)
{
    std::shared_ptr<detail::WaitObject> object = detail::currentThreadQueueObject();
    auto *queue = static_cast<detail::ThreadQueue *>(object.get());
    {
        std::lock_guard lock(detail::waitMutex());
        queue->first = first;
        queue->last = last;
    }
    const int index = detail::waitAny({object}, timeoutMs).first;
    std::lock_guard lock(detail::waitMutex());
    queue->first = 0;
    queue->last = UINT_MAX;
    if (index < 0)
        return std::nullopt;
    return queue->take(first, last, true);
}

} // namespace zb::platform
