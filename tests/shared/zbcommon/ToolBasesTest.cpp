// The tools' bases: the progress buffer and its drainer, the job base's stop
// check and main-thread call.

#include "shared/zbcommon/BaseThread.h"
#include "shared/zbcommon/ProgressBuffer.h"
#include "shared/zbcommon/ProgressDrainer.h"
#include "shared/zbcommon/ToolJob.h"

#include "platform/messages/Messages.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

using zb::common::ProgressBuffer;
using zb::common::ProgressDrainer;

namespace {

TEST(ProgressBuffer, TellsOncePerBatchAndHandsTheBatchInOrder)
{
    int told = 0;
    ProgressBuffer<int> buffer([&] { ++told; });
    buffer.Post(1);
    buffer.Post(2);
    buffer.PostAll(std::vector<int>{3, 4}, [](int v) { return v * 10; });
    EXPECT_EQ(told, 1) << "only the first event of a batch tells";
    EXPECT_EQ(buffer.Take(), (std::vector<int>{1, 2, 30, 40}));
    EXPECT_TRUE(buffer.Take().empty());

    // An empty range is no batch; the next event starts one and tells again.
    buffer.PostAll(std::vector<int>{}, [](int v) { return v; });
    EXPECT_EQ(told, 1);
    buffer.PostAll(std::vector<int>{5}, [](int v) { return v; });
    EXPECT_EQ(told, 2);
    EXPECT_EQ(buffer.Take(), (std::vector<int>{5}));
}

TEST(ProgressBuffer, WorkersLoseNothingAndEveryNoticeHasItsBatch)
{
    constexpr int kWorkers = 4, kEach = 20000;
    std::atomic<int> told{0};
    ProgressBuffer<int> buffer([&] { ++told; });
    std::atomic<int> running{kWorkers};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i)
                buffer.Post(w * kEach + i);
            --running;
        });
    }
    // Taken while the workers post: each notice is the start of exactly one
    // batch that some Take hands out, and no event is lost or doubled.
    std::vector<char> seen(kWorkers * kEach, 0);
    int batches = 0;
    const auto takeOnce = [&] {
        const std::vector<int> batch = buffer.Take();
        if (batch.empty())
            return;
        ++batches;
        for (int v : batch)
            ++seen[v];
    };
    while (running > 0)
        takeOnce();
    for (auto &t : workers)
        t.join();
    takeOnce();
    EXPECT_EQ(told.load(), batches);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kWorkers * kEach);
}

TEST(ProgressDrainer, AWorkerNeverWaitsAndABurstIsOneDrain)
{
    int drains = 0;
    ProgressDrainer drainer([&] { ++drains; });
    // The main thread serves nothing while the worker tells: Pending must
    // return without it.
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i)
            drainer.Pending();
    });
    worker.join();
    EXPECT_EQ(drains, 0) << "drains run in the drainer's thread only";
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return drains > 0; }));
    EXPECT_EQ(drains, 1);

    // After a drain the next batch is told again.
    std::thread([&] { drainer.Pending(); }).join();
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return drains == 2; }));
    EXPECT_EQ(drainer.DrainCount(), 2);
}

TEST(ProgressDrainer, DrainNowAndStopLeaveLaterBatchesTold)
{
    int drains = 0;
    ProgressDrainer drainer([&] { ++drains; });
    drainer.Pending();
    drainer.DrainNow();
    EXPECT_EQ(drains, 1);

    // A due drain that is stopped (a project switched) must not silence
    // the batches after it.
    drainer.Pending();
    QCoreApplication::processEvents(); // the queued call arms the timer
    drainer.Stop();
    drainer.Pending();
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return drains >= 2; }));
}

// A job of the base: runs until its worker is stopped, then shows its count
// in the main thread.
class CountingJob : public zb::common::ToolJob<CountingJob>
{
public:
    explicit CountingJob(zb::common::MainThreadCaller *Caller = nullptr) : ToolJob(Caller) {}
    HRESULT JobRun(TBaseThread *Thread, const QVariant &) override
    {
        started.count_down();
        while (!Stopped(Thread))
            std::this_thread::yield();
        InMainThread(Thread, [this] { shownOnMain = QThread::currentThread() == QCoreApplication::instance()->thread(); });
        try {
            InMainThread(Thread, [] { throw std::runtime_error("window gone"); });
        } catch (const std::runtime_error &e) {
            error = e.what();
        }
        return S_OK;
    }
    std::latch started{1};
    std::atomic<bool> shownOnMain{false};
    std::string error;
};

TEST(ToolJob, StopsWhenItsWorkerIsStoppedAndShowsInTheMainThread)
{
    zb::platform::ensureThreadQueue();
    auto job = zb::com::makeObject<CountingJob>();
    EXPECT_EQ(job->BeforeJobRun(nullptr, QVariant()), S_OK);
    TBaseThread worker(zb::platform::currentThreadId(), true);
    std::atomic<bool> ran{false};
    worker.OnRun = [&](TBaseThread *Self, QVariant &Param) {
        job->JobRun(Self, Param);
        ran = true;
    };
    worker.Start();
    job->started.wait();
    worker.Stop();
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return ran.load(); }));
    worker.WaitFor();
    EXPECT_TRUE(job->shownOnMain);
    EXPECT_EQ(job->error, "window gone") << "an exception of the main-thread call comes back to the job";
    EXPECT_FALSE(zb::common::JobStopped(nullptr));
}

TEST(ToolJob, AGivenCallerTakesTheMainThreadCalls)
{
    // A headless driver's caller: calls run at once on the worker.
    struct Direct : zb::common::MainThreadCaller
    {
        int calls = 0;
        void RunInMainThread(TBaseThread *, const std::function<void()> &Call) override
        {
            ++calls;
            Call();
        }
    } direct;
    auto job = zb::com::makeObject<CountingJob>(&direct);
    TBaseThread worker(zb::platform::currentThreadId(), true);
    worker.OnRun = [&](TBaseThread *Self, QVariant &Param) { job->JobRun(Self, Param); };
    worker.Start();
    job->started.wait();
    worker.Stop();
    worker.WaitFor(); // no event loop needed: nothing goes to the main thread
    EXPECT_EQ(direct.calls, 2);
    EXPECT_FALSE(job->shownOnMain);
    EXPECT_EQ(job->error, "window gone");
}

} // namespace
