/*
 * Exercises events, semaphores, mutexes and waits on several of them, where a name leads separate
 * handle objects to the same state. Many checks use a wait of 0 as a probe that answers at once.
 * On an auto-reset event, a semaphore or a mutex a successful probe also takes the signal, so the
 * order of the lines matters. Waits that another thread has to end are bounded by ten seconds, so
 * that a lost wake-up fails the test instead of hanging it.
 */
#include "platform/kernel/Kernel.h"
#include "platform/messages/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

using namespace zb::platform;

TEST(Event, ManualAndAutoReset)
{
    // After the name come manual reset and the initial state: (true, false) starts unset and stays
    // set once set, (false, true) starts set and is used up by one wait.
    Event manual(QString(), true, false);
    EXPECT_EQ(manual.wait(0), WaitResult::Timeout);
    manual.set();
    EXPECT_EQ(manual.wait(0), WaitResult::Signaled);
    EXPECT_EQ(manual.wait(0), WaitResult::Signaled); // stays set
    manual.reset();
    EXPECT_FALSE(manual.isSet());
    EXPECT_EQ(manual.wait(20), WaitResult::Timeout);

    Event autoReset(QString(), false, true);
    EXPECT_EQ(autoReset.wait(0), WaitResult::Signaled);
    EXPECT_EQ(autoReset.wait(0), WaitResult::Timeout); // the wait consumed it
}

TEST(Event, NamesAreSharedWhileAHandleLives)
{
    const QString name = QStringLiteral("TERMINATE {test}");
    EXPECT_EQ(Event::open(name), nullptr);
    {
        Event a(name, true, false);
        Event b(name, false, true); // opens the existing one: arguments ignored
        // b asked for an event that starts set, but a had already created it unset.
        EXPECT_FALSE(b.isSet());
        a.set();
        EXPECT_TRUE(b.isSet());
        auto opened = Event::open(name);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->wait(0), WaitResult::Signaled);
        EXPECT_TRUE(a.isSet()); // manual, as created
        EXPECT_EQ(Event::open(QStringLiteral("terminate {test}")), nullptr); // case-sensitive
    }
    EXPECT_EQ(Event::open(name), nullptr); // gone with its last handle
    // The event in the block was left set, so this one would read as set if the old state had
    // survived.
    Event fresh(name, false, false);
    EXPECT_FALSE(fresh.isSet());
}

TEST(Event, AutoResetReleasesOneWaiterPerSet)
{
    Event ev(QString(), false, false);
    std::atomic_int passed = 0;
    // The latch shows that both threads run, not that both already wait. That is enough, as the
    // event stays set until one wait takes it.
    std::latch started(2);
    auto waiter = [&] {
        started.count_down();
        if (ev.wait(10000) == WaitResult::Signaled)
            ++passed;
    };
    std::thread t1(waiter), t2(waiter);
    started.wait();
    ev.set();
    // Exactly one waiter takes the set; the event is reset by that take.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The counter rises a moment after the wait returns, so it is polled, with a deadline in case
    // no waiter wakes.
    while (passed == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(passed, 1);
    EXPECT_FALSE(ev.isSet());
    // Lets the second waiter go; without it the join would last until that wait times out.
    ev.set();
    t1.join();
    t2.join();
    EXPECT_EQ(passed, 2);
}

TEST(Semaphore, CountsAndMaximum)
{
    Semaphore s(QString(), 2, 2);
    EXPECT_EQ(s.wait(0), WaitResult::Signaled);
    EXPECT_EQ(s.wait(0), WaitResult::Signaled);
    EXPECT_EQ(s.wait(10), WaitResult::Timeout);
    int previous = -1;
    // Release is all or nothing: 0 + 3 passes the maximum of 2, so the count stays 0, as the next
    // successful release reports. The previous count is written even on this failure.
    EXPECT_FALSE(s.release(3, &previous)); // would pass the maximum
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(s.release(0));
    EXPECT_TRUE(s.release(2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(s.release(1, &previous));
    EXPECT_EQ(previous, 2);

    Semaphore shared(QStringLiteral("Global_GOOGLE"), 2, 2);
    // Asks for 0 of 5 but joins the existing semaphore at 2 of 2, so one wait through each handle
    // empties it.
    Semaphore again(QStringLiteral("Global_GOOGLE"), 0, 5);
    EXPECT_EQ(again.wait(0), WaitResult::Signaled);
    EXPECT_EQ(shared.wait(0), WaitResult::Signaled);
    EXPECT_EQ(again.wait(0), WaitResult::Timeout);

    Semaphore clamped(QString(), 9, 0); // maximum at least 1, count within it
    EXPECT_EQ(clamped.wait(0), WaitResult::Signaled);
    EXPECT_EQ(clamped.wait(0), WaitResult::Timeout);
}

TEST(Semaphore, ReleaseWakesBlockedWaiter)
{
    Semaphore s(QString(), 0, 1);
    auto result = std::async(std::launch::async, [&] { return s.wait(10000); });
    // Should the release come before the other thread waits, the count of 1 keeps it for that
    // thread.
    EXPECT_TRUE(s.release());
    EXPECT_EQ(result.get(), WaitResult::Signaled);
}

TEST(NamedMutex, RecursiveOwnershipAndOtherThreads)
{
    NamedMutex m(QStringLiteral("MAX_MUTEX_ALLJOBS_READ_TPFILE"));
    EXPECT_FALSE(m.release()); // not owned
    EXPECT_EQ(m.wait(0), WaitResult::Signaled);
    EXPECT_EQ(m.wait(0), WaitResult::Signaled);
    NamedMutex other(QStringLiteral("MAX_MUTEX_ALLJOBS_READ_TPFILE"));
    // Ownership belongs to the thread, not to the handle: a second thread can neither take the
    // mutex nor release it, although its handle names the same one.
    std::thread([&] {
        EXPECT_EQ(other.wait(20), WaitResult::Timeout);
        EXPECT_FALSE(other.release());
    }).join();
    EXPECT_TRUE(m.release());
    std::thread([&] { EXPECT_EQ(other.wait(0), WaitResult::Timeout); }).join(); // still held once
    EXPECT_TRUE(m.release());
    EXPECT_FALSE(m.release());

    // Handed over to a waiting thread on release.
    EXPECT_EQ(m.wait(0), WaitResult::Signaled);
    std::latch waiting(1);
    auto taken = std::async(std::launch::async, [&] {
        waiting.count_down();
        const WaitResult r = other.wait(10000);
        // Must happen on the thread that took the mutex and before it ends, or the mutex would
        // count as abandoned.
        other.release();
        return r;
    });
    waiting.wait();
    EXPECT_TRUE(m.release());
    EXPECT_EQ(taken.get(), WaitResult::Signaled);
}

TEST(NamedMutex, ANameLivesWhileAHandleOfItLives)
{
    const QString name = QStringLiteral("PROJECT:{A}:site1");
    EXPECT_FALSE(NamedMutex::exists(name));
    // Starts as true so that the check below proves the constructor wrote false.
    bool existed = true;
    auto first = std::make_unique<NamedMutex>(name, &existed);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(NamedMutex::exists(name));
    EXPECT_FALSE(NamedMutex::exists(QStringLiteral("project:{A}:site1"))); // names are case-sensitive
    {
        NamedMutex second(name, &existed);
        EXPECT_TRUE(existed);
    }
    EXPECT_TRUE(NamedMutex::exists(name));
    first.reset();
    EXPECT_FALSE(NamedMutex::exists(name));
    EXPECT_FALSE(NamedMutex::exists(QString()));
}

TEST(NamedMutex, OwnerThreadEndingAbandonsIt)
{
    NamedMutex m{QString()};
    // The thread ends while it owns the mutex, and the join makes sure of that before the next
    // wait.
    std::thread([&] { EXPECT_EQ(m.wait(0), WaitResult::Signaled); }).join();
    EXPECT_EQ(m.wait(0), WaitResult::Abandoned); // taken, reported once
    EXPECT_TRUE(m.release());
    EXPECT_EQ(m.wait(0), WaitResult::Signaled);
    EXPECT_TRUE(m.release());
}

TEST(WaitForAny, LowestSignalledIndexWins)
{
    Event a(QString(), false, false), b(QString(), false, false), c(QString(), true, false);
    EXPECT_EQ(waitForAny({&a, &b, &c}, 0), -1);
    EXPECT_EQ(waitForAny({&a, &b, &c}, 20), -1);
    // c is set before b, yet b is reported first: the place in the list decides, not the order of
    // setting.
    c.set();
    b.set();
    EXPECT_EQ(waitForAny({&a, &b, &c}, 0), 1); // auto-reset b consumed
    EXPECT_EQ(waitForAny({&a, &b, &c}, 0), 2);
    EXPECT_EQ(waitForAny({&a, &b, &c}, 0), 2); // manual c stays set
    // An empty list gives the same -1 as a timeout.
    EXPECT_EQ(waitForAny({}, 0), -1);

    auto woken = std::async(std::launch::async, [&] { return waitForAny({&a, &b}, 10000); });
    a.set();
    EXPECT_EQ(woken.get(), 0);
    EXPECT_FALSE(a.isSet());
}

TEST(WaitForAny, MixedObjectsAndThreadMessages)
{
    Event ev(QString(), true, false);
    Semaphore sem(QString(), 0, 2);
    NamedMutex mutex{QString()};
    auto r = waitForAnyObject({&ev, &sem, &mutex}, 0);
    EXPECT_EQ(r.index, 2); // a free mutex is signalled: taken
    EXPECT_TRUE(mutex.release());
    EXPECT_EQ(waitForAnyObject({&ev, &sem}, 0).index, -1);
    sem.release();
    // Takes the one count just released, so neither object is signalled when the message wait
    // below starts.
    r = waitForAnyObject({&ev, &sem}, 0);
    EXPECT_EQ(r.index, 1);
    EXPECT_EQ(r.result, WaitResult::Signaled);

    // The scheduler's wait: three events or a thread message for the thread.
    // The post may come before or during the wait: the answer is the same.
    std::promise<ThreadId> id;
    auto result = std::async(std::launch::async, [&] {
        // The queue has to exist before the id is handed out, because a post to a thread without
        // one is refused.
        ensureThreadQueue();
        id.set_value(currentThreadId());
        // A message is reported as the index after the last object, here 2 for a list of two. It
        // stays in the queue, so the peek that follows has to fetch it; the range 3000 to 3000
        // lets only that number through.
        const auto w = waitForAnyObjectOrMessage({&ev, &sem}, 10000);
        const auto m = peekThreadMessage(3000, 3000);
        return std::make_pair(w.index, m ? m->wParam : 0);
    });
    ASSERT_TRUE(postThreadMessage(id.get_future().get(), 3000, 5));
    EXPECT_EQ(result.get(), std::make_pair(2, WPARAM(5)));

    // And an event set while it waits.
    auto byEvent = std::async(std::launch::async, [&] { return waitForAnyObjectOrMessage({&ev}, 10000).index; });
    ev.set();
    EXPECT_EQ(byEvent.get(), 0);
}
