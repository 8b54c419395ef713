/*
 * Drives TBaseThread workers from the thread that owns them and checks what a job leaves behind:
 * the order of the callbacks, the stop notice in the owner's queue, the state flags and the
 * recorded error. The usual path is to set the handlers, call Start, take the notice and, in
 * suspend mode, wait until the worker is parked before touching it again. Other tests go the
 * opposite way and have the worker send calls to the main thread, where posted calls run once that
 * thread processes events. The run counters are global, so tests compare differences instead of
 * totals.
 */
#include "shared/zbcommon/BaseThread.h"

#include "tests/shared/zbcommon/QtPrinters.h"

#include "platform/kernel/Kernel.h"
#include "testing/gtest/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace zb::platform;

namespace {

// Callbacks of one worker, recorded in order with the parameter each saw.
struct Recorder
{
    // The worker adds steps while the test's thread takes them, so both go through this lock.
    std::mutex lock;
    QStringList steps;
    void add(const QString &s)
    {
        std::lock_guard g(lock);
        steps << s;
    }
    // Empties the record as it hands it over, so that the next check sees only the steps of the
    // next job.
    QStringList take()
    {
        std::lock_guard g(lock);
        return std::exchange(steps, {});
    }
};

// The handlers hold the recorder by reference. It has to be declared before the worker, so that it
// is destroyed after it.
void record(TBaseThread &t, Recorder &r)
{
    t.OnBeforeRun = [&r](TBaseThread *, QVariant &p) { r.add("before:" + p.toString()); };
    t.OnRun = [&r](TBaseThread *, QVariant &p) { r.add("run:" + p.toString()); };
    t.OnAfterRun = [&r](TBaseThread *, QVariant &p) { r.add("after:" + p.toString()); };
}

// The next stop notice of the calling thread, which must be the owner.
std::optional<ThreadMessage> nextNotice(int ms = 5000)
{
    // The same message id is given as lower and upper bound, so no other message is accepted as a
    // notice. The result is empty when the time runs out.
    return waitThreadMessage(ms, WM_BASETHREAD_STOPPED, WM_BASETHREAD_STOPPED);
}

// Spins (yielding) until the worker has parked itself after its notice.
bool parked(TBaseThread &t)
{
    // The notice is posted shortly before the worker suspends itself. A Start in that gap could
    // meet a worker that still counts as running, for which Start does nothing, so tests wait here
    // between jobs. The loop is bounded so that a worker that never parks fails the test instead
    // of hanging it.
    for (int i = 0; i < 200000; ++i) {
        if (t.Suspended())
            return true;
        std::this_thread::yield();
    }
    return false;
}

TEST(BaseThread, EachStartRunsTheStepsOnceAndPostsOneNotice)
{
    ensureThreadQueue();
    Recorder r;
    TBaseThread t(currentThreadId(), true);
    // In this mode the thread parks after a job instead of ending, which is what lets one object
    // run the second job.
    t.StopMode = smSuspend;
    record(t, r);
    const int runsBefore = stat_Run, intoBefore = stat_into_Run;

    for (const QString job : {"1", "2"}) {
        // The parameters are set while the worker is suspended, so nothing reads them meanwhile.
        // For job "1" the callbacks must see b1, r1 and a1, each its own.
        t.BeforeRunParams = QString("b" + job);
        t.RunParams = QString("r" + job);
        t.AfterRunParams = QString("a" + job);
        t.Start();
        const auto notice = nextNotice();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->wParam, t.Handle());
        EXPECT_EQ(notice->lParam, 0);
        ASSERT_TRUE(parked(t));
        EXPECT_EQ(r.take(), (QStringList{"before:b" + job, "run:r" + job, "after:a" + job}));
        // A surplus notice would be taken by the next round as the end of its job, before that job
        // is done.
        EXPECT_FALSE(peekThreadMessage(WM_BASETHREAD_STOPPED, WM_BASETHREAD_STOPPED)) << "one notice per job";
        EXPECT_TRUE(t.GetStopped());
        EXPECT_FALSE(t.Terminated());
    }
    EXPECT_EQ(stat_Run - runsBefore, 2);
    EXPECT_EQ(stat_into_Run - intoBefore, 2);
}

TEST(BaseThread, StopAndStartChangeNothingWhenTheyHaveNothingToDo)
{
    ensureThreadQueue();
    Recorder r;
    TBaseThread t(currentThreadId(), true);
    t.StopMode = smSuspend;
    record(t, r);

    // Stop on a worker that was never started.
    t.Stop();
    EXPECT_TRUE(t.Suspended());
    EXPECT_FALSE(t.Terminated());

    // The first latch tells the test that the worker is inside its callback, the second keeps it
    // there, so the extra Start calls are certain to meet a running worker.
    std::latch inRun(1), released(1);
    t.OnRun = [&](TBaseThread *, QVariant &) {
        inRun.count_down();
        released.wait();
        r.add("run");
    };
    t.Start();
    inRun.wait();
    t.Start(); // running: nothing
    t.Start();
    EXPECT_FALSE(t.GetStopped());
    released.count_down();
    ASSERT_TRUE(nextNotice());
    ASSERT_TRUE(parked(t));
    // One set of steps shows that the two extra starts were neither run nor queued. The texts
    // after the colons are empty because no parameters were set.
    EXPECT_EQ(r.take(), (QStringList{"before:", "run", "after:"}));

    // Stop on a parked worker: nothing; a Start then runs one job as usual.
    t.Stop();
    t.Stop();
    EXPECT_FALSE(t.Terminated());
    // The request stays visible on the parked worker, yet the next Start runs a whole job all the
    // same.
    EXPECT_TRUE(t.StopRequested());
    t.OnRun = [&](TBaseThread *, QVariant &) { r.add("run2"); };
    t.Start();
    ASSERT_TRUE(nextNotice());
    ASSERT_TRUE(parked(t));
    EXPECT_EQ(r.take(), (QStringList{"before:", "run2", "after:"}));
}

TEST(BaseThread, TerminateModeEndsTheThreadAfterOneRun)
{
    ensureThreadQueue();
    Recorder r;
    TBaseThread t(currentThreadId(), true);
    record(t, r); // StopMode stays smTerminate
    t.Start();
    // Returns once the thread has ended, so no notice or parking needs to be awaited before the
    // checks.
    t.WaitFor();
    EXPECT_TRUE(t.Terminated());
    EXPECT_EQ(r.take(), (QStringList{"before:", "run:", "after:"}));
}

TEST(BaseThread, AnExceptionInACallbackEndsTheThreadInBothModes)
{
    struct Case { TThreadStopMode mode; const char *thrower; QStringList steps; };
    // The steps listed are those that still complete. When "before" throws, "run" is skipped but
    // "after" is still called; when "run" throws, "after" is called too. An exception therefore
    // never skips the after step.
    const Case cases[] = {
        {smSuspend, "before", {"after"}},
        {smSuspend, "run", {"before", "after"}},
        {smSuspend, "after", {"before", "run"}},
        {smTerminate, "before", {"after"}},
        {smTerminate, "run", {"before", "after"}},
        {smTerminate, "after", {"before", "run"}},
    };
    ensureThreadQueue();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.thrower) + (c.mode == smSuspend ? " suspend" : " terminate"));
        Recorder r;
        int exceptions = 0;
        QString seen;
        TBaseThread t(currentThreadId(), true);
        t.StopMode = c.mode;
        auto step = [&](const char *name) {
            // The name is captured by value, since the parameter is gone when the handler runs;
            // the recorder and the case live until the end of the round.
            return [&r, &c, name](TBaseThread *, QVariant &) {
                // Throws before recording, so the failing step is missing from the list.
                if (QString(name) == c.thrower)
                    throw std::runtime_error(std::string("failed in ") + name);
                r.add(name);
            };
        };
        t.OnBeforeRun = step("before");
        t.OnRun = step("run");
        t.OnAfterRun = step("after");
        t.OnException = [&](TBaseThread *sender, std::exception_ptr e) {
            ++exceptions;
            // Read inside the handler to show that the error text is already set when OnException
            // is called.
            seen = sender->LastError();
            EXPECT_TRUE(e);
        };
        t.Start();
        EXPECT_TRUE(nextNotice()); // DoStopped of the exception path
        t.WaitFor();               // the thread ends in both modes
        EXPECT_EQ(exceptions, 1);
        EXPECT_EQ(t.LastError(), QString("failed in ") + c.thrower);
        EXPECT_EQ(seen, t.LastError());
        EXPECT_TRUE(t.Terminated());
        EXPECT_EQ(r.take(), c.steps);
        EXPECT_FALSE(peekThreadMessage(WM_BASETHREAD_STOPPED, WM_BASETHREAD_STOPPED));
    }
}

TEST(BaseThread, AMissingRunHandlerStillEndsTheRunAndSignalsTheDebugEvent)
{
    ensureThreadQueue();
    // Made unset before the start, so finding it set afterwards shows that the run without a
    // handler signalled it.
    Event debug(EVENT_DEBUG, true, false);
    const int woBefore = stat_wo_Run;
    TBaseThread t(currentThreadId(), true);
    t.StopMode = smSuspend;
    t.Start();
    ASSERT_TRUE(nextNotice());
    EXPECT_EQ(stat_wo_Run - woBefore, 1);
    EXPECT_TRUE(debug.isSet());
    // The handle of the worker that had no handler is kept for whoever looks into the event.
    EXPECT_EQ(bad_handle.load(), t.Handle());
}

TEST(BaseThread, TheNoticeWaitsForTheOwnersQueue)
{
    std::latch stopped(1);
    ThreadId ownerId = 0;
    std::optional<ThreadMessage> got;
    // Orders the owner's write of its id before the read below, which makes the plain variable
    // enough.
    std::latch ownerKnown(1);
    std::thread owner([&] {
        ownerId = currentThreadId(); // no queue yet
        ownerKnown.count_down();
        // The owner makes its queue only after OnStopped has run, so the worker reaches its stop
        // while there is no queue to post to.
        stopped.wait();
        ensureThreadQueue();
        got = nextNotice();
    });
    ownerKnown.wait();
    TBaseThread t(ownerId, true);
    t.StopMode = smSuspend;
    t.OnStopped = [&](TBaseThread *) { stopped.count_down(); };
    t.OnRun = [](TBaseThread *, QVariant &) {};
    t.Start();
    // The join comes before the result is read, since the owner's thread writes it.
    owner.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->wParam, t.Handle());
}

TEST(BaseThread, CallsOnTheMainThread)
{
    ensureThreadQueue(); // the failing worker's stop notice comes here
    QThread *const mainThread = QThread::currentThread();
    std::atomic<int> ranOnMain{0}, ranElsewhere{0};
    auto where = [&] { (QThread::currentThread() == mainThread ? ranOnMain : ranElsewhere)++; };

    constexpr int kWorkers = 6;
    std::vector<std::unique_ptr<TBaseThread>> workers;
    std::atomic<int> done{0};
    for (int i = 0; i < kWorkers; ++i) {
        auto t = std::make_unique<TBaseThread>(currentThreadId(), true);
        // The index is captured by value because the loop goes on; the counters are shared by
        // reference and outlive the workers.
        t->OnRun = [&, i](TBaseThread *self, QVariant &) {
            // Synchronize: runs on the main thread, its exception comes back.
            self->Synchronize(where);
            EXPECT_THROW(self->Synchronize([] { throw std::logic_error("sync"); }), std::logic_error);
            // An empty callback is refused with an error even with an endless wait, and nothing
            // runs on the main thread.
            EXPECT_EQ(self->SyncPost(TBaseThread::TNotifySyncEvent(), nullptr, INFINITE_WAIT),
                      TWaitResult::wrError);
            int value = 0;
            // The call writes into a local variable of the worker. That holds because the endless
            // wait keeps the worker's frame alive until the call is over.
            const TWaitResult r = self->SyncPost(
                [&](void *data) {
                    where();
                    *static_cast<int *>(data) = i + 100;
                    // Unlike Synchronize, SyncPost does not rethrow: worker 2 still gets
                    // wrSignaled and its value 102, and the exception ends up in LastError.
                    if (i == 2)
                        throw std::runtime_error("posted");
                },
                &value, INFINITE_WAIT);
            EXPECT_EQ(r, TWaitResult::wrSignaled);
            EXPECT_EQ(value, i + 100);
        };
        t->OnAfterRun = [&](TBaseThread *, QVariant &) { ++done; };
        workers.push_back(std::move(t));
    }
    for (auto &t : workers)
        t->Start();
    // The workers block until their calls have run here, so this thread has to process events
    // before it waits for them to end.
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return done == kWorkers; }, 20000));
    for (auto &t : workers)
        t->WaitFor();
    EXPECT_EQ(ranElsewhere, 0);
    // One Synchronize and one SyncPost per worker, 12 in all; the throwing Synchronize and the
    // empty post do not count.
    EXPECT_EQ(ranOnMain, 2 * kWorkers);
    EXPECT_EQ(workers[2]->LastError(), "posted");
    // The exception that came back through Synchronize was caught in the handler and leaves no
    // error behind.
    EXPECT_EQ(workers[1]->LastError(), "");
}

TEST(BaseThread, ATimedOutSyncPostStillRunsLaterSafely)
{
    std::latch posted(1);
    std::atomic<bool> ran{false};
    TWaitResult result = TWaitResult::wrError;
    {
        TBaseThread t(currentThreadId(), true);
        t.OnRun = [&](TBaseThread *self, QVariant &) {
            // The main thread is blocked on the latch, so the 20 ms always run out. The call
            // refers only to a variable of the outer block, as it runs after the worker object is
            // gone.
            result = self->SyncPost([&](void *) { ran = true; throw std::runtime_error("late"); }, nullptr, 20);
            posted.count_down();
        };
        t.Start();
        posted.wait(); // the main thread serves nothing meanwhile
        t.WaitFor();
    } // the poster is gone before its call runs
    EXPECT_EQ(result, TWaitResult::wrTimeout);
    // WaitFor has not run the posted call either; it stays queued until events are processed, and
    // its exception then must not reach the test.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(zb::testing::processEventsUntil([&] { return ran.load(); }));
}

TEST(BaseThread, AsyncPostAndOnTerminate)
{
    QThread *const mainThread = QThread::currentThread();
    std::atomic<int> async{0};
    std::atomic<bool> terminatedOnMain{false};
    TBaseThread t(currentThreadId(), true);
    t.OnRun = [&](TBaseThread *self, QVariant &) {
        // An exception in a posted call without a waiter is dropped and does not keep the next
        // call from running.
        self->AsyncPost([&](void *) { throw std::runtime_error("dropped"); }, nullptr);
        // The number passes from the worker to the call, which deletes it through the unique_ptr.
        self->AsyncPost([&](void *d) { std::unique_ptr<int> p(static_cast<int *>(d)); async += *p; }, new int(7));
    };
    t.OnTerminate = [&](TBaseThread *) { terminatedOnMain = QThread::currentThread() == mainThread; };
    t.Start();
    t.WaitFor(); // serves the OnTerminate call sent to this thread
    EXPECT_TRUE(terminatedOnMain);
    EXPECT_TRUE(zb::testing::processEventsUntil([&] { return async == 7; }));
}

TEST(BaseThread, TheThreadWindowLivesWhileThreadObjectsDo)
{
    QCoreApplication::processEvents(); // a window left by an earlier test goes
    // The window goes by way of the event loop, so one from an earlier test may still be there and
    // would spoil the comparison below.
    ASSERT_TRUE(zb::testing::processEventsUntil([] { return TBaseThread::ThreadWindow() == 0; }));
    ensureThreadQueue();
    auto idle = std::make_unique<TBaseThread>(currentThreadId(), true); // never started
    const HWND window = TBaseThread::ThreadWindow();
    EXPECT_NE(window, 0u);
    EXPECT_EQ(objectOf(window)->objectName(), "TBaseThreadWindow");
    auto used = std::make_unique<TBaseThread>(currentThreadId(), true);
    used->StopMode = smSuspend;
    used->OnRun = [](TBaseThread *, QVariant &) {};
    used->Start();
    ASSERT_TRUE(nextNotice());
    ASSERT_TRUE(parked(*used));
    EXPECT_EQ(TBaseThread::ThreadWindow(), window);

    idle.reset(); // ends its never-started thread
    used.reset(); // parked between jobs: left parked, the object goes
    // The window outlasts the last object for a moment: it is removed only when events are
    // processed, as the next check shows.
    EXPECT_TRUE(isWindow(window));
    EXPECT_TRUE(zb::testing::processEventsUntil([&] { return !isWindow(window); }));
    EXPECT_EQ(TBaseThread::ThreadWindow(), 0u);
}

// The worker's identity is known as soon as it is made, before its thread
// runs, and is the one its thread has; a priority set meanwhile still
// reaches the thread.
TEST(BaseThread, TheIdentityAndPriorityHoldBeforeTheThreadRuns)
{
    ensureThreadQueue();
    TBaseThread t(currentThreadId(), true);
    t.StopMode = smSuspend;
    const ThreadId id = t.ThreadID();
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, currentThreadId());
    t.SetPriority(tpLowest);
    ThreadId seen = 0;
    // Lies outside the range of nice values, so a handler that never ran cannot pass for a result.
    int niceness = -100;
    t.OnRun = [&](TBaseThread *, QVariant &) {
        seen = currentThreadId();
        // On Linux niceness belongs to the single thread, so the kernel's thread id is asked
        // about, not the process.
        niceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    };
    t.Start();
    // Its own notice: another test's worker in this process may post late.
    std::optional<ThreadMessage> notice;
    // Passes over notices of other workers, stopping at its own or when none arrives in time.
    for (int i = 0; i < 100; ++i) {
        notice = nextNotice();
        if (!notice || notice->wParam == t.Handle())
            break;
    }
    ASSERT_TRUE(notice && notice->wParam == t.Handle());
    ASSERT_TRUE(parked(t));
    EXPECT_EQ(seen, id);
    EXPECT_EQ(niceness, 2);
}

TEST(BaseThread, PriorityMapsThroughTheTable)
{
    TBaseThread t(currentThreadId(), true);
    EXPECT_EQ(t.GetPriority(), tpNormal);
    t.SetPriority(tpLowest);
    EXPECT_EQ(t.OsPriority(), -2);
    EXPECT_EQ(t.GetPriority(), tpLowest);
    t.SetPriority(tpTimeCritical);
    EXPECT_EQ(t.OsPriority(), 15);
    // A value without a table entry reads back as tpNormal, so GetPriority alone cannot tell it
    // from the default.
    t.SetOsPriority(5); // outside the table
    EXPECT_EQ(t.GetPriority(), tpNormal);
}

} // namespace
