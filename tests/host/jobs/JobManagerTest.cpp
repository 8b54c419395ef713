#include "host/core/Queue.h"
#include "platform/com/ComObject.h"

#include <gtest/gtest.h>

#include <QtCore/QMap>
#include <QtCore/QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace zb::host;

namespace {

// Waits for a state that other threads bring about; bounded, so that a fault
// fails the test instead of hanging it.
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return pred();
        std::this_thread::yield();
    }
    return true;
}

// A door that jobs wait at until it opens; a polite job also leaves when its
// worker is told to stop.
class Gate
{
public:
    void open()
    {
        std::lock_guard g(m_lock);
        m_open = true;
        m_cv.notify_all();
    }
    // false when the job left because of the stop flag
    bool pass(TBaseThread *t, bool polite)
    {
        std::unique_lock g(m_lock);
        while (!m_open) {
            if (polite && t->GetStopped())
                return false;
            m_cv.wait_for(g, std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_open = false;
};

struct JobLog
{
    std::mutex lock;
    QStringList started, finished, stopped;
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};

    int count(const QStringList &l)
    {
        std::lock_guard g(lock);
        return int(l.size());
    }
    QStringList copy(const QStringList &l)
    {
        std::lock_guard g(lock);
        return l;
    }
};

struct JobOptions
{
    Gate *gate = nullptr;
    bool polite = true; // leaves the gate on a stop
    bool fail = false;  // raises in JobRun
};

class TestJob : public zb::com::ComObject<TestJob, IJob>
{
public:
    TestJob(QString name, std::shared_ptr<JobLog> log, JobOptions o) : m_name(std::move(name)), m_log(std::move(log)), m_o(o) {}

    HRESULT BeforeJobRun(TBaseThread *, const QVariant &p) override
    {
        m_params << p;
        std::lock_guard g(m_log->lock);
        m_log->started << m_name;
        return S_OK;
    }
    HRESULT JobRun(TBaseThread *t, const QVariant &p) override
    {
        m_params << p;
        const int now = ++m_log->running;
        for (int seen = m_log->maxRunning; now > seen && !m_log->maxRunning.compare_exchange_weak(seen, now);) {}
        const bool passed = m_o.gate ? m_o.gate->pass(t, m_o.polite) : true;
        if (!passed || t->GetStopped()) {
            std::lock_guard g(m_log->lock);
            m_log->stopped << m_name;
        }
        --m_log->running;
        if (m_o.fail)
            throw std::runtime_error("job failed");
        return S_OK;
    }
    HRESULT AfterJobRun(TBaseThread *, const QVariant &p) override
    {
        m_params << p;
        std::lock_guard g(m_log->lock);
        m_log->finished << m_name;
        return S_OK;
    }
    QVariantList m_params;

private:
    QString m_name;
    std::shared_ptr<JobLog> m_log;
    JobOptions m_o;
};

// A job whose run step is a function.
class FnJob : public zb::com::ComObject<FnJob, IJob>
{
public:
    explicit FnJob(std::function<void(TBaseThread *)> run) : m_run(std::move(run)) {}
    HRESULT BeforeJobRun(TBaseThread *, const QVariant &) override { return S_OK; }
    HRESULT JobRun(TBaseThread *t, const QVariant &) override
    {
        m_run(t);
        return S_OK;
    }
    HRESULT AfterJobRun(TBaseThread *, const QVariant &) override { return S_OK; }

private:
    std::function<void(TBaseThread *)> m_run;
};

class JobManager : public ::testing::Test
{
protected:
    void start(int maxThreads) { m_jm.QueueCreate(maxThreads); }
    void TearDown() override { m_jm.QueueFree(); }

    QString add(JobGroupId group, const QString &name, JobOptions o = {})
    {
        auto job = zb::com::makeObject<TestJob>(name, m_log, o);
        return m_jm.AddJob(group, job.get(), QVariant(), QVariant(), QVariant());
    }
    std::pair<int, int> counts(JobGroupId group)
    {
        std::int32_t jobs = -1, running = -1;
        EXPECT_EQ(m_jm.GetGroupCounts(group, &jobs, &running), S_OK);
        return {jobs, running};
    }
    TJobsList &list() { return m_jm.Scheduler()->JobsList(); }
    TThreadPool &pool() { return m_jm.Scheduler()->Pool(); }
    bool finished(int n) { return waitUntil([&] { return m_log->count(m_log->finished) >= n; }); }
    bool drained() { return waitUntil([&] { return list().Count() == 0 && pool().BusyCount() == 0; }); }
    QStringList started() { return m_log->copy(m_log->started); }

    TJobManager m_jm;
    std::shared_ptr<JobLog> m_log = std::make_shared<JobLog>();
};

} // namespace

TEST_F(JobManager, GroupsTakeTurnsInTextOrder)
{
    start(1);
    const struct { QList<JobGroupId> groups; int perGroup; QStringList order; } cases[] = {
        {{1, 2, 3}, 3, {"1", "2", "3", "1", "2", "3", "1", "2", "3"}},
        {{9, 10}, 2, {"10", "9", "10", "9"}},
    };
    for (const auto &c : cases) {
        m_log = std::make_shared<JobLog>();
        // Held while they are queued, so that every group waits when the first starts.
        for (JobGroupId g : c.groups)
            m_jm.PauseJobs(g, QString());
        for (int i = 0; i < c.perGroup; ++i)
            for (JobGroupId g : c.groups)
                EXPECT_FALSE(add(g, QString::number(g)).isEmpty());
        EXPECT_EQ(list().ReadyCount(), 0);
        m_jm.ResumeJobs(0, QString());
        ASSERT_TRUE(finished(int(c.order.size())));
        EXPECT_EQ(started(), c.order);
        ASSERT_TRUE(drained());
    }
}

TEST_F(JobManager, StepsGetTheirParamsAndTheJobIsReleasedAfterwards)
{
    start(1);
    auto job = zb::com::makeObject<TestJob>(QStringLiteral("p"), m_log, JobOptions{});
    const QString id = m_jm.AddJob(7, job.get(), QVariant(1), QVariant(QStringLiteral("run")), QVariant(3.5));
    EXPECT_EQ(id.size(), 38);
    EXPECT_TRUE(id.startsWith('{') && id.endsWith('}'));
    EXPECT_EQ(id, id.toUpper());
    ASSERT_TRUE(finished(1));
    ASSERT_TRUE(drained());
    EXPECT_EQ(job->m_params, (QVariantList{1, QStringLiteral("run"), 3.5}));
    EXPECT_EQ(job->refCount(), 1u);
}

TEST_F(JobManager, KillDropsWaitingJobsAndRefusesTheGroupUntilItsRunningJobsEnd)
{
    start(2);
    Gate gate; // the running jobs stay in their step past the stop until it opens
    const JobGroupId g = 42;
    for (int i = 0; i < 5; ++i)
        add(g, QStringLiteral("j%1").arg(i), {&gate, false});
    ASSERT_TRUE(waitUntil([&] { return m_log->running == 2; }));
    EXPECT_EQ(counts(g), std::make_pair(5, 2));

    EXPECT_EQ(m_jm.KillJobs(g, QString()), S_OK);
    EXPECT_EQ(counts(g), std::make_pair(2, 2)); // the three waiting ones are gone at once
    EXPECT_EQ(add(g, QStringLiteral("refused")), QString());
    EXPECT_EQ(list().ReadyCount(), 0);

    gate.open();
    ASSERT_TRUE(waitUntil([&] { return counts(g) == std::make_pair(0, 0); }));
    EXPECT_EQ(m_log->copy(m_log->stopped).size(), 2); // both saw the stop
    EXPECT_FALSE(add(g, QStringLiteral("accepted")).isEmpty());
    ASSERT_TRUE(finished(3));
    const QStringList s = started();
    EXPECT_FALSE(s.contains(QStringLiteral("j2")) || s.contains(QStringLiteral("j3")) || s.contains(QStringLiteral("j4")));
}

TEST_F(JobManager, KillOfAllGroupsStopsPoliteJobsEarly)
{
    start(2);
    Gate gate;
    add(1, QStringLiteral("a"), {&gate});
    add(2, QStringLiteral("b"), {&gate});
    add(3, QStringLiteral("c"), {&gate});
    ASSERT_TRUE(waitUntil([&] { return m_log->running == 2; }));
    m_jm.KillJobs(0, QString());
    ASSERT_TRUE(finished(2));
    ASSERT_TRUE(drained());
    EXPECT_EQ(m_log->copy(m_log->stopped).size(), 2);
    EXPECT_EQ(started().size(), 2);
}

TEST_F(JobManager, HeldGroupKeepsNewJobsUntilResumed)
{
    start(1);
    m_jm.PauseJobs(3, QString());
    add(3, QStringLiteral("held"));
    add(4, QStringLiteral("free"));
    ASSERT_TRUE(finished(1));
    EXPECT_EQ(started(), QStringList{QStringLiteral("free")});
    EXPECT_EQ(counts(3), std::make_pair(1, 0));
    m_jm.ResumeJobs(3, QString());
    ASSERT_TRUE(finished(2));
    EXPECT_EQ(started().last(), QStringLiteral("held"));
}

TEST_F(JobManager, PauseOfAllGroupsHoldsWaitingJobsOnly)
{
    start(1);
    Gate gate;
    add(9, QStringLiteral("busy"), {&gate}); // occupies the only worker
    ASSERT_TRUE(waitUntil([&] { return m_log->running == 1; }));
    add(1, QStringLiteral("w1"));
    add(2, QStringLiteral("w2"));
    m_jm.PauseJobs(0, QString());
    add(5, QStringLiteral("later"));
    EXPECT_EQ(list().ReadyCount(), 1);
    gate.open();
    ASSERT_TRUE(finished(2));
    ASSERT_TRUE(waitUntil([&] { return list().Count() == 2; }));
    EXPECT_EQ(started(), (QStringList{"busy", "later"}));
    EXPECT_EQ(list().ReadyCount(), 0);
    m_jm.ResumeJobs(0, QString());
    ASSERT_TRUE(finished(4));
}

TEST_F(JobManager, ResumingOneJobOfSeveralClearsEveryHeldMark)
{
    start(1);
    m_jm.PauseJobs(1, QString());
    m_jm.PauseJobs(2, QString());
    const QString first = add(1, QStringLiteral("first"));
    add(1, QStringLiteral("second"));
    add(2, QStringLiteral("other"));
    EXPECT_EQ(list().PausedGroups().size(), 2);
    m_jm.ResumeJobs(1, first);
    ASSERT_TRUE(finished(1));
    EXPECT_EQ(started(), QStringList{QStringLiteral("first")});
    EXPECT_TRUE(list().PausedGroups().isEmpty());
    add(2, QStringLiteral("not held"));
    ASSERT_TRUE(finished(2));
    EXPECT_EQ(started().last(), QStringLiteral("not held"));
    EXPECT_EQ(list().ReadyCount(), 0); // "second" and "other" stay held
}

// Held jobs released one by one in another order still run in the order
// they were queued; a job is named by its exact JobID only.
TEST_F(JobManager, JobsReleasedOutOfOrderRunInArrivalOrder)
{
    start(1);
    Gate gate;
    add(1, QStringLiteral("busy"), {&gate});
    ASSERT_TRUE(waitUntil([&] { return m_log->running == 1; }));
    m_jm.PauseJobs(2, QString());
    QMap<QString, QString> ids;
    for (const char *name : {"a", "b", "c", "d", "e"})
        ids[QLatin1String(name)] = add(2, QLatin1String(name));
    for (const char *name : {"d", "b", "e", "a"})
        EXPECT_EQ(m_jm.ResumeJobs(2, ids[QLatin1String(name)]), S_OK);
    EXPECT_EQ(list().ReadyCount(), 4);
    gate.open();
    ASSERT_TRUE(finished(5));
    EXPECT_EQ(started(), (QStringList{"busy", "a", "b", "d", "e"}));
    ASSERT_TRUE(waitUntil([&] { return list().Count() == 1; })); // "c" stays held
    const QString held = ids[QStringLiteral("c")];
    const QString others[] = {QStringLiteral("{00000000-0000-0000-0000-000000000000}"), QStringLiteral("{not a job}"),
                              held.toLower(), held.mid(1)};
    for (const QString &other : others) {
        if (other == held)
            continue;
        m_jm.PauseJobs(2, other);
        m_jm.KillJobs(2, other);
        EXPECT_EQ(list().Count(), 1) << qPrintable(other);
    }
    m_jm.KillJobs(2, held);
    EXPECT_EQ(list().Count(), 0);
}

TEST_F(JobManager, JobAddedToAFullPoolWaitsForAnEndNotice)
{
    start(1);
    Gate gate;
    add(1, QStringLiteral("running"), {&gate});
    ASSERT_TRUE(waitUntil([&] { return m_log->running == 1; }));
    add(2, QStringLiteral("waiting"));
    EXPECT_TRUE(pool().IsFull());
    EXPECT_EQ(list().ReadyCount(), 1);
    EXPECT_EQ(started().size(), 1);
    gate.open();
    ASSERT_TRUE(finished(2));
    EXPECT_EQ(started(), (QStringList{"running", "waiting"}));
}

TEST_F(JobManager, WorkersNeverExceedMaxAndAreReused)
{
    start(3);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20; ++i)
            add(JobGroupId(i % 4 + 1), QStringLiteral("r%1j%2").arg(round).arg(i));
        ASSERT_TRUE(finished((round + 1) * 20));
        ASSERT_TRUE(drained());
    }
    EXPECT_LE(m_log->maxRunning.load(), 3);
    EXPECT_LE(pool().CreatedCount(), 3);
    EXPECT_LE(pool().IdleCount() + pool().BusyCount(), 3);
}

TEST_F(JobManager, WorkerEndedByAnExceptionGivesUpItsPlace)
{
    start(1);
    add(1, QStringLiteral("fails"), {nullptr, true, true});
    ASSERT_TRUE(finished(1)); // the last step still runs
    add(1, QStringLiteral("next"));
    ASSERT_TRUE(finished(2));
    ASSERT_TRUE(drained());
    EXPECT_EQ(pool().CreatedCount(), 2);
    EXPECT_EQ(pool().IdleCount(), 1);
}

TEST_F(JobManager, DebugDumpDescribesJobsAndGroups)
{
    start(1);
    m_jm.PauseJobs(12, QString());
    const QString id = add(12, QStringLiteral("held"));
    const int before = m_jm.Scheduler()->DebugDumpsWritten();
    m_jm.RequestDebugDump();
    ASSERT_TRUE(waitUntil([&] { return m_jm.Scheduler()->DebugDumpsWritten() > before; }));
    const QStringList dump = m_jm.Scheduler()->DebugDump();
    const QStringList expectedStart{"ReadyCount=0", "IsReadyPresent=FALSE", "CurrentGroupID=12",
                                    "\r\n-- FList -- (item = TJob) ", "Count=1", "Item=0", "\tGroupID=12",
                                    "\tJobID=" + id, "\tState=jsIgnore", "\tThread=nil"};
    ASSERT_GE(dump.size(), expectedStart.size());
    EXPECT_EQ(dump.mid(0, expectedStart.size()), expectedStart);
    EXPECT_TRUE(dump.contains(QStringLiteral("\r\n-- FActiveGroups -- (item = TGroupItem) ")));
    EXPECT_TRUE(dump.contains(QStringLiteral("\tFGroupID=12")));
    EXPECT_TRUE(dump.contains(QStringLiteral("\tFForbidden=FALSE")));
}

TEST_F(JobManager, QueueFreeEndsAWorkerThatIsStillRunning)
{
    start(1);
    Gate gate;
    add(1, QStringLiteral("long"), {&gate});
    ASSERT_TRUE(waitUntil([&] { return m_log->running == 1; }));
    m_jm.QueueFree(); // stops the job through its stop flag and waits for it
    EXPECT_EQ(m_log->copy(m_log->stopped), QStringList{QStringLiteral("long")});
    EXPECT_EQ(m_log->copy(m_log->finished), QStringList{QStringLiteral("long")});
}

// An owner of jobs that goes while the queue is being freed (a tool window
// freed by an event that the free serves) kills its group and waits for the
// group's count to fall before it frees what the jobs use: the count falls,
// and only once the job, which ends a moment after its stop as a transfer
// does at its next wait, has returned. A job the owner queues as it goes
// is refused.
TEST_F(JobManager, AnOwnerGoingWhileTheQueueIsFreedSeesItsJobEndBeforeItsCountFalls)
{
    start(2);
    const JobGroupId g = 41;
    std::atomic<bool> running{false}, returned{false};
    auto job = zb::com::makeObject<FnJob>([&](TBaseThread *t) {
        running = true;
        waitUntil([t] { return t->GetStopped(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        returned = true;
    });
    m_jm.AddJob(g, job.get(), QVariant(), QVariant(), QVariant());
    ASSERT_TRUE(waitUntil([&] { return running.load(); }));

    bool ownerWent = false, countFell = false, returnedWhenFell = false;
    QString lateJob = QStringLiteral("not asked");
    QTimer::singleShot(0, [&] {
        ownerWent = true;
        m_jm.KillJobs(g, QString());
        countFell = waitUntil(
            [&] {
                std::int32_t jobs = 0, active = 0;
                m_jm.GetGroupCounts(g, &jobs, &active);
                return jobs == 0;
            },
            3000);
        returnedWhenFell = returned;
        auto late = zb::com::makeObject<FnJob>([](TBaseThread *) {});
        lateJob = m_jm.AddJob(g, late.get(), QVariant(), QVariant(), QVariant());
    });
    m_jm.QueueFree();
    ASSERT_TRUE(ownerWent);
    EXPECT_TRUE(countFell);
    EXPECT_TRUE(returnedWhenFell);
    EXPECT_TRUE(returned);
    EXPECT_EQ(lateJob, QString());
}

// A job that waits for the rest of its group (as a scan's control job does)
// holds no place the group needs, on any size of pool: the waiter, queued
// first, sees its group end.
TEST_F(JobManager, JobWaitingForItsGroupLendsItsPlace)
{
    for (const int maxThreads : {1, 2}) {
        SCOPED_TRACE(maxThreads);
        TJobManager jm;
        jm.QueueCreate(maxThreads);
        auto log = std::make_shared<JobLog>();
        const JobGroupId g = 77;
        std::atomic<bool> waiting{false}, sawGroupEnd{false};
        auto waiter = zb::com::makeObject<FnJob>([&](TBaseThread *t) {
            TJobWait wait(t);
            waiting = true;
            sawGroupEnd = waitUntil([&] {
                std::int32_t jobs = 0, running = 0;
                jm.GetGroupCounts(g, &jobs, &running);
                return jobs <= 1;
            });
        });
        jm.AddJob(g, waiter.get(), QVariant(), QVariant(), QVariant());
        ASSERT_TRUE(waitUntil([&] { return waiting.load(); }));
        for (int i = 0; i < 6; ++i) {
            auto job = zb::com::makeObject<TestJob>(QStringLiteral("j%1").arg(i), log, JobOptions{});
            jm.AddJob(g, job.get(), QVariant(), QVariant(), QVariant());
        }
        EXPECT_TRUE(waitUntil([&] { return log->count(log->finished) == 6; }));
        EXPECT_TRUE(waitUntil([&] {
            std::int32_t jobs = 0, running = 0;
            jm.GetGroupCounts(g, &jobs, &running);
            return jobs == 0;
        }));
        EXPECT_TRUE(sawGroupEnd);
        EXPECT_LE(log->maxRunning.load(), maxThreads);
        // The place is lent, not added for good: one worker beyond the size at most.
        EXPECT_LE(jm.Scheduler()->Pool().CreatedCount(), maxThreads + 1);
        EXPECT_EQ(jm.Scheduler()->Pool().WaitingCount(), 0);
        jm.QueueFree();
    }
}

// A busy worker takes the next ready job itself: many short jobs on a small
// pool all run, each once, in the groups' turn, and the list drains.
TEST_F(JobManager, BusyWorkersTakeQueuedJobsInTurn)
{
    start(2);
    Gate gate;
    add(1, QStringLiteral("a"), {&gate});
    add(2, QStringLiteral("b"), {&gate});
    ASSERT_TRUE(waitUntil([&] { return m_log->running == 2; }));
    for (int i = 0; i < 100; ++i)
        add(JobGroupId(i % 2 + 1), QStringLiteral("%1").arg(i));
    EXPECT_EQ(started().size(), 2); // queued behind the busy pool
    gate.open();
    ASSERT_TRUE(finished(102));
    ASSERT_TRUE(drained());
    QStringList s = started();
    EXPECT_EQ(s.size(), 102);
    s.removeDuplicates();
    EXPECT_EQ(s.size(), 102);
    EXPECT_LE(pool().CreatedCount(), 2);
}

namespace {

// Run once by a worker right after its end of run, when armed: the moment at
// which a busy worker has just taken the next ready job itself.
std::atomic<std::function<void()> *> g_afterRunEnd{nullptr};

class HookedWorker : public TBaseThread
{
public:
    using TBaseThread::TBaseThread;

protected:
    void DoStopped() override
    {
        TBaseThread::DoStopped();
        if (std::function<void()> *hook = g_afterRunEnd.exchange(nullptr))
            (*hook)();
    }
};

} // namespace

// A kill that lands while a worker restarts itself on the next job of the
// group must still end that job: the worker may not park with the job busy,
// or the group would count it for ever and a waiter on the group (a scan's
// control job, a window's close) would never see it end.
TEST_F(JobManager, KillWhileAWorkerTakesTheNextJobItselfEndsThatJob)
{
    m_jm.QueueCreate(1, [](zb::platform::ThreadId owner) { return new HookedWorker(owner, true); });
    const JobGroupId g = 5;
    std::function<void()> kill = [&] { m_jm.KillJobs(g, QString()); };
    auto first = zb::com::makeObject<FnJob>([&](TBaseThread *) { g_afterRunEnd = &kill; });
    Gate gate; // holds the first job until the second is queued behind it
    auto held = zb::com::makeObject<FnJob>([&](TBaseThread *t) { gate.pass(t, false); });
    m_jm.AddJob(g, held.get(), QVariant(), QVariant(), QVariant());
    m_jm.AddJob(g, first.get(), QVariant(), QVariant(), QVariant());
    add(g, QStringLiteral("next"));
    gate.open();

    const bool ended = waitUntil([&] { return counts(g) == std::make_pair(0, 0); }, 5000);
    if (!ended)
        m_jm.KillJobs(g, QString()); // wakes a worker left parked, so that the queue can be freed
    EXPECT_TRUE(ended) << "the group still counts " << counts(g).first << " job(s)";
    EXPECT_EQ(g_afterRunEnd.load(), nullptr); // the kill did land after the first job
    // Killed before its run step: the job's first and last steps run, its run does not.
    EXPECT_EQ(m_log->maxRunning.load(), 0);
    EXPECT_TRUE(drained());
}

// Two job managers in one process (two headless scans, a test beside the
// host's): each scheduler hears only its own manager, so a job queued in one
// runs while the other idles, and freeing one leaves the other running.
TEST(JobManagers, TwoInOneProcessRunTheirOwnJobsAndEndApart)
{
    const auto runsJobs = [](TJobManager &jm, const char *name) {
        auto log = std::make_shared<JobLog>();
        // One at a time: each job's wake-up reaches the scheduler while the
        // other manager's scheduler waits too.
        for (int i = 0; i < 20; ++i) {
            auto job = zb::com::makeObject<TestJob>(QStringLiteral("%1%2").arg(name).arg(i), log, JobOptions{});
            if (jm.AddJob(1, job.get(), QVariant(), QVariant(), QVariant()).isEmpty()
                || !waitUntil([&] { return log->count(log->finished) == i + 1; }, 5000)) {
                ADD_FAILURE() << name << ": job " << i << " did not run";
                jm.KillJobs(0, QString());
                return false;
            }
        }
        return true;
    };
    for (const bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "the first made is freed first" : "the second made is freed first");
        auto first = std::make_unique<TJobManager>();
        auto second = std::make_unique<TJobManager>();
        first->QueueCreate(2);
        second->QueueCreate(2);
        EXPECT_TRUE(runsJobs(*second, "second"));
        EXPECT_TRUE(runsJobs(*first, "first"));
        (firstGoesFirst ? first : second).reset();
        TJobManager &left = firstGoesFirst ? *second : *first;
        EXPECT_TRUE(runsJobs(left, "left"));
        // A manager made meanwhile joins the one left.
        TJobManager third;
        third.QueueCreate(1);
        EXPECT_TRUE(runsJobs(third, "third"));
        EXPECT_TRUE(runsJobs(left, "left again"));
    }
}
