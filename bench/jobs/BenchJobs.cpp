// Throughput of the job manager: 100,000 trivial jobs in 100 groups on a
// pool of 4 workers, queued as fast as one thread can, run to the end.
#include "host/core/Queue.h"
#include "platform/com/ComObject.h"

#include <QtCore/QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

using namespace zb::host;

namespace {

// Shared by main and every job: count is read and changed only under lock, and cv tells the
// waiting main that it moved.
struct Done
{
    std::mutex lock;
    std::condition_variable cv;
    int count = 0;
};

class TrivialJob : public zb::com::ComObject<TrivialJob, IJob>
{
public:
    explicit TrivialJob(Done &done) : m_done(done) {}
    HRESULT BeforeJobRun(TBaseThread *, const QVariant &) override { return S_OK; }
    HRESULT JobRun(TBaseThread *, const QVariant &) override { return S_OK; }
    HRESULT AfterJobRun(TBaseThread *, const QVariant &) override
    {
        // Notifying with the lock held keeps main from returning from its wait, and later
        // destroying Done, while cv is still in use here.
        std::lock_guard g(m_done.lock);
        ++m_done.count;
        m_done.cv.notify_all();
        return S_OK;
    }

private:
    Done &m_done;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kJobs = 100000;
    constexpr int kGroups = 100;
    constexpr int kWorkers = 4;

    // Declared before the manager so that it is destroyed after it; jobs hold only a reference to
    // it.
    Done done;
    TJobManager jm;
    jm.QueueCreate(kWorkers);

    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kJobs; ++i) {
        auto job = zb::com::makeObject<TrivialJob>(done);
        // Group ids run from 1 to 100, round robin: i = 0 and i = 100 both give group 1, so each
        // group gets 1,000 jobs.
        jm.AddJob(JobGroupId(i % kGroups + 1), job.get(), QVariant(), QVariant(), QVariant());
    }
    const auto t1 = std::chrono::steady_clock::now();
    {
        std::unique_lock g(done.lock);
        // The predicate covers jobs that finished before this wait; a job that never reaches
        // AfterJobRun would block it forever.
        done.cv.wait(g, [&] { return done.count == kJobs; });
    }
    const auto t2 = std::chrono::steady_clock::now();
    jm.QueueFree();

    using us = std::chrono::duration<double, std::micro>;
    const double total = us(t2 - t0).count();
    std::printf("jobs: %d jobs\n", kJobs);
    // total is in microseconds: 500,000 would give 200,000 jobs/s and 5 us per job.
    std::printf("jobs_per_s: %.0f jobs/s\n", kJobs / (total / 1e6));
    std::printf("add_job_cost: %.2f us\n", us(t1 - t0).count() / kJobs);
    std::printf("overhead_per_job: %.2f us\n", total / kJobs);
    return 0;
}
