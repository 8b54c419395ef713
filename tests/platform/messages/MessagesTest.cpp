/*
 * Exercises messages sent and posted to objects through numeric handles, message queues that
 * belong to a thread, and calls handed to the main thread. A post is delivered later by the event
 * loop of the target's thread, while a send waits and brings back the answer or the handler's
 * exception. Receiver takes messages in event(), DirectTarget in handleMessage(), and LoopThread
 * supplies a second thread with a running loop. The test thread is the main thread, so a test has
 * to let it process events when something is due to arrive there.
 */
#include "platform/messages/Messages.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

using namespace zb::platform;
using zb::testing::processEventsUntil;

namespace {

// Records what it receives and on which thread; answers wParam + 1.
class Receiver : public QObject
{
public:
    // The hook runs first and outside the mutex, since it may throw or send a message to another
    // thread. When it throws, nothing is recorded. The rest holds the mutex because the test
    // thread may read the list meanwhile.
    bool event(QEvent *e) override
    {
        if (e->type() != MessageEvent::eventType())
            return QObject::event(e);
        auto *m = static_cast<MessageEvent *>(e);
        if (onMessage)
            onMessage(*m);
        std::lock_guard lock(mutex);
        received.push_back(m->message);
        thread = QThread::currentThread();
        // Read after the hook, so a hook that changes wParam changes the answer too.
        m->result = LRESULT(m->wParam + 1);
        // Marks the message as taken; the clean-up of a posted one then does not run, as the
        // "handled" case below expects.
        m->handled = true;
        return true;
    }
    // Returns a copy made under the lock, so the caller can look through it while the worker goes
    // on recording.
    std::vector<UINT> messages()
    {
        std::lock_guard lock(mutex);
        return received;
    }
    // Set it before the first message goes out, as event() reads it without the lock.
    std::function<void(MessageEvent &)> onMessage;
    std::mutex mutex;
    std::vector<UINT> received;
    // The tests read this without the lock, after a send has returned or messages() has shown the
    // delivery.
    QThread *thread = nullptr;
};

class DirectTarget : public QObject, public MessageTarget
{
public:
    // Answers message 7 alone: w = 4 and l = 2 give 4 * 10 + 2 = 42. False passes the message on
    // to event(), which for this class is QObject's own and leaves it unanswered.
    bool handleMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override
    {
        if (msg != 7)
            return false;
        result = LRESULT(w) * 10 + l;
        return true;
    }
};

// A thread with a running event loop and an object living in it.
struct LoopThread
{
    LoopThread()
    {
        thread.start();
        // From here on the loop of this thread, not the creating thread, handles the events of
        // receiver.
        receiver.moveToThread(&thread);
    }
    ~LoopThread()
    {
        // The thread has to end before the members go: receiver is destroyed first, from the
        // calling thread, and no handler may be running in it then.
        thread.quit();
        thread.wait();
    }
    QThread thread;
    Receiver receiver;
};

} // namespace

TEST(Handles, TableFollowsObjectLifetime)
{
    auto *obj = new Receiver;
    const HWND h = handleOf(obj);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(handleOf(obj), h);
    EXPECT_EQ(objectOf(h), obj);
    EXPECT_TRUE(isWindow(h));
    EXPECT_EQ(handleOf(nullptr), 0u);

    // Deleting the object is enough to end its handle. Posts are then refused, and a send answers
    // 0 where the live object would answer 1 + 1 = 2.
    delete obj;
    EXPECT_EQ(objectOf(h), nullptr);
    EXPECT_FALSE(isWindow(h));
    EXPECT_FALSE(postMessage(h, WM_USER));
    EXPECT_EQ(sendMessage(h, WM_USER, 1), 0);

    // A new object, even at the same address, never gets the old handle.
    Receiver again;
    EXPECT_NE(handleOf(&again), h);
}

TEST(Handles, PostRunsOnTargetThreadInOrder)
{
    LoopThread worker;
    const HWND h = handleOf(&worker.receiver);
    for (UINT m = 1; m <= 50; ++m)
        ASSERT_TRUE(postMessage(h, WM_USER + m, m));
    // The posts return before delivery, so the test waits until all 50 are recorded.
    ASSERT_TRUE(processEventsUntil([&] { return worker.receiver.messages().size() == 50; }));
    const auto got = worker.receiver.messages();
    for (UINT m = 1; m <= 50; ++m)
        EXPECT_EQ(got[m - 1], WM_USER + m);
    EXPECT_EQ(worker.receiver.thread, &worker.thread);
}

TEST(Handles, PostToObjectDestroyedBeforeDeliveryIsDropped)
{
    std::atomic_int ran = 0;
    auto *obj = new Receiver;
    obj->onMessage = [&](MessageEvent &) { ++ran; };
    const HWND h = handleOf(obj);
    // Accepted, since the object is still alive; the later deletion drops the message without word
    // to the poster.
    ASSERT_TRUE(postMessage(h, WM_USER));
    delete obj; // before the event loop runs
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(postMessage(h, WM_USER));
}

TEST(Handles, APostedAllocationIsFreedExactlyOnceWhenNoHandlerTakesIt)
{
    // What the message carries goes with the message when no handler takes it.
    struct Case
    {
        const char *what;
        int frees; // expected runs of the clean-up
        // Posts a message that carries the given clean-up, lets it play out, and returns whether
        // the post went as the case expects. For the unknown handle that means it was refused.
        std::function<bool(std::function<void()>)> post;
    };
    const std::vector<Case> cases = {
        {"handled", 0,
         [](std::function<void()> drop) {
             Receiver r;
             const bool posted = postMessage(handleOf(&r), WM_USER, 0, 0, std::move(drop));
             QCoreApplication::processEvents();
             return posted && r.messages().size() == 1;
         }},
        {"handled directly", 0,
         [](std::function<void()> drop) {
             DirectTarget t;
             const bool posted = postMessage(handleOf(&t), 7, 1, 2, std::move(drop));
             QCoreApplication::processEvents();
             return posted;
         }},
        {"not handled by its target", 1,
         [](std::function<void()> drop) {
             DirectTarget t; // answers message 7 only
             const bool posted = postMessage(handleOf(&t), WM_USER + 5, 0, 0, std::move(drop));
             QCoreApplication::processEvents();
             return posted;
         }},
        {"target gone before dispatch", 1,
         [](std::function<void()> drop) {
             auto *r = new Receiver;
             const bool posted = postMessage(handleOf(r), WM_USER, 0, 0, std::move(drop));
             delete r;
             QCoreApplication::processEvents();
             return posted;
         }},
        {"unknown handle", 1,
         [](std::function<void()> drop) { return !postMessage(HWND(2), WM_USER, 0, 0, std::move(drop)); }},
        {"thread ends without dispatching", 1,
         [](std::function<void()> drop) {
             auto *thread = new QThread; // never started: no loop ever dispatches
             auto *r = new Receiver;
             r->moveToThread(thread);
             const bool posted = postMessage(handleOf(r), WM_USER, 0, 0, std::move(drop));
             // The object goes before the thread it lives in. Once both are gone the clean-up must
             // have run, although nothing was dispatched.
             delete r;
             delete thread;
             return posted;
         }},
    };
    for (const Case &c : cases) {
        // A count rather than a flag, so that a second run is noticed. It is read after the case
        // has destroyed its objects, which includes clean-ups that run on destruction.
        int frees = 0;
        EXPECT_TRUE(c.post([&frees] { ++frees; })) << c.what;
        EXPECT_EQ(frees, c.frees) << c.what;
    }
}

TEST(Handles, SendAcrossThreadsIsSynchronous)
{
    LoopThread worker;
    const HWND h = handleOf(&worker.receiver);
    // The worker's answer is back when the call returns, so the receiver's thread can be read
    // right after it.
    EXPECT_EQ(sendMessage(h, WM_USER + 1, 41), 42);
    EXPECT_EQ(worker.receiver.thread, &worker.thread);

    // Same thread: runs directly.
    DirectTarget direct;
    EXPECT_EQ(sendMessage(handleOf(&direct), 7, 4, 2), 42);
    // Not handled by MessageTarget: falls through to event(), answered 0.
    EXPECT_EQ(sendMessage(handleOf(&direct), 8, 4, 2), 0);
}

TEST(Handles, SendRethrowsHandlerExceptionInSender)
{
    LoopThread worker;
    worker.receiver.onMessage = [](MessageEvent &m) {
        if (m.message == WM_USER + 9)
            throw std::runtime_error("handler failed");
    };
    const HWND h = handleOf(&worker.receiver);
    try {
        // The handler throws on the worker, and the exception comes out of this call with its type
        // and text.
        sendMessage(h, WM_USER + 9);
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "handler failed");
    }
    EXPECT_EQ(sendMessage(h, WM_USER, 1), 2); // the worker still serves
}

TEST(Handles, SendersServeEachOtherWhileWaiting)
{
    // The main thread sends to the worker, whose handler sends back to an
    // object of the main thread: the main thread serves that while it waits.
    LoopThread worker;
    Receiver onMain;
    const HWND mainHandle = handleOf(&onMain);
    worker.receiver.onMessage = [&](MessageEvent &m) {
        // Runs on the worker while the main thread is still inside the outer send; if that one did
        // not serve calls, each would wait for the other. The inner send answers 100 + 1 = 101,
        // which becomes wParam, and Receiver adds 1 to it: 102.
        if (m.message == WM_USER + 1)
            m.wParam = WPARAM(sendMessage(mainHandle, WM_USER + 2, 100));
    };
    EXPECT_EQ(sendMessage(handleOf(&worker.receiver), WM_USER + 1, 0), 102);
    EXPECT_EQ(onMain.thread, QThread::currentThread());
}

TEST(Handles, SendToThreadWithoutEventLoopAnswersAtOnce)
{
    QThread idle; // never started: no event loop will ever run the call
    Receiver r;
    r.moveToThread(&idle);
    // A handled message would give 1 + 1 = 2; the 0 shows that the send gave up instead of waiting
    // for a loop that does not run.
    EXPECT_EQ(sendMessage(handleOf(&r), WM_USER, 1), 0);
    EXPECT_TRUE(r.messages().empty());
}

TEST(Handles, UnhandledCloseClosesWindow)
{
    // The pointer turns null when the widget is destroyed, and WA_DeleteOnClose makes closing
    // destroy it. That is how the test sees the close.
    QPointer<QWidget> w = new QWidget;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    ASSERT_TRUE(postMessage(handleOf(w), WM_CLOSE));
    EXPECT_TRUE(processEventsUntil([&] { return w.isNull(); }));
}

TEST(Messages, RegisteredNumbersAreStablePerName)
{
    const UINT a = registerWindowMessage(QStringLiteral("Zembra instance"));
    // 0xC000 to 0xFFFF is the range Windows uses for registered messages.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    // Case does not matter here, unlike in the names of events and mutexes.
    EXPECT_EQ(registerWindowMessage(QStringLiteral("ZEMBRA INSTANCE")), a);
    EXPECT_NE(registerWindowMessage(QStringLiteral("another")), a);
    EXPECT_EQ(registerWindowMessage(QString()), 0u);
}

TEST(ThreadMessages, StopNoticeReachesWorkerQueue)
{
    std::promise<ThreadId> id;
    std::atomic_bool gotStop = false;
    std::thread worker([&] {
        ensureThreadQueue();
        id.set_value(currentThreadId());
        // Bounded: the notice arrives well before this.
        while (auto m = waitThreadMessage(10000)) {
            // WM_USER comes first and is passed over. With no further message for ten seconds the
            // loop ends and gotStop stays false.
            if (m->message == 3000) {
                gotStop = (m->wParam == 77 && m->lParam == -1);
                return;
            }
        }
    });
    const ThreadId tid = id.get_future().get();
    EXPECT_NE(tid, currentThreadId());
    EXPECT_TRUE(postThreadMessage(tid, WM_USER));
    EXPECT_TRUE(postThreadMessage(tid, 3000, 77, -1));
    worker.join();
    EXPECT_TRUE(gotStop);
    // The queue ends with its thread.
    EXPECT_FALSE(postThreadMessage(tid, 3000));
}

TEST(ThreadMessages, QueueRulesAndFilters)
{
    // Runs on a thread of its own, because the first check needs one that has no queue yet.
    std::thread([] {
        const ThreadId self = currentThreadId();
        EXPECT_FALSE(postThreadMessage(self, 1)); // no queue yet
        ensureThreadQueue();
        EXPECT_FALSE(peekThreadMessage().has_value());
        EXPECT_FALSE(waitThreadMessage(0).has_value());

        EXPECT_TRUE(postThreadMessage(self, 10));
        EXPECT_TRUE(postThreadMessage(self, 3000, 1));
        EXPECT_TRUE(postThreadMessage(self, 11));
        EXPECT_TRUE(postThreadMessage(self, 3000, 2));
        // Peek without removing, then take only 3000s, in order.
        EXPECT_EQ(peekThreadMessage(3000, 3000, false)->wParam, 1u);
        // The peek above left the message in place, so 1 comes again. The 10 at the front is
        // passed over, not removed.
        EXPECT_EQ(peekThreadMessage(3000, 3000)->wParam, 1u);
        EXPECT_EQ(waitThreadMessage(0, 3000, 3000)->wParam, 2u);
        EXPECT_FALSE(waitThreadMessage(0, 3000, 3000).has_value());
        // The others kept their order.
        EXPECT_EQ(peekThreadMessage()->message, 10u);
        EXPECT_EQ(peekThreadMessage()->message, 11u);

        // A full queue refuses further posts.
        int accepted = 0;
        // The queue is empty again at this point, so the count shows its whole limit. The bound of
        // 20000 ends the loop if posts are not refused.
        while (postThreadMessage(self, 5) && accepted < 20000)
            ++accepted;
        EXPECT_EQ(accepted, 10000);

        // The 10000 messages still queued go with the queue, and the thread refuses posts again as
        // it did at the start.
        releaseThreadQueue();
        EXPECT_FALSE(postThreadMessage(self, 1));
    }).join();
}

TEST(Synchronize, RunsOnMainThreadAndHandsBackExceptions)
{
    QThread *mainThread = QThread::currentThread();
    std::atomic_bool onMain = false;
    std::atomic_bool done = false;
    std::string caught;
    std::thread worker([&] {
        EXPECT_TRUE(synchronize([&] { onMain = QThread::currentThread() == mainThread; }));
        try {
            synchronize([] { throw std::invalid_argument("bad input"); });
        } catch (const std::invalid_argument &e) {
            caught = e.what();
        }
        done = true;
    });
    // The worker's calls need the main thread to process events; joining first would keep it from
    // serving them.
    EXPECT_TRUE(processEventsUntil([&] { return done.load(); }, 10000));
    worker.join();
    EXPECT_TRUE(onMain);
    EXPECT_EQ(caught, "bad input");

    // On the main thread it runs directly.
    bool ran = false;
    // No events are processed before the check, so a merely queued call would leave ran false.
    EXPECT_TRUE(synchronize([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(Synchronize, TimeOutLeavesCallQueuedAndAlive)
{
    // The main thread does not serve events until the worker has given up;
    // the call runs afterwards, when the worker and its stack are gone.
    auto ran = std::make_shared<std::atomic_int>(0);
    bool result = true;
    std::thread worker([&, ran] {
        auto payload = std::make_shared<std::string>("payload");
        // Both pointers are captured by value, so the queued call keeps the counter and the string
        // alive after the worker is gone. The 50 ms run out because the main thread sits in join.
        result = synchronize([ran, payload] { *ran += int(payload->size()); }, 50);
    });
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(*ran, 0);
    // The late call adds the 7 characters of "payload", which shows that it ran once and that the
    // string was still there.
    EXPECT_TRUE(processEventsUntil([&] { return *ran == 7; }));
}

TEST(Synchronize, QueueToMainRunsLaterAndSwallowsErrors)
{
    std::atomic_int order = 0;
    std::thread([&] {
        // Throws on the main thread, where no caller waits for it; the call queued next must run
        // all the same.
        queueToMain([] { throw std::runtime_error("dropped"); });
        // 1 stands for the main thread and -1 for another one. 0 means not yet run, which the wait
        // below relies on.
        queueToMain([&] { order = (QThread::currentThread() == qApp->thread()) ? 1 : -1; });
    }).join();
    EXPECT_TRUE(processEventsUntil([&] { return order != 0; }));
    EXPECT_EQ(order, 1);
}
