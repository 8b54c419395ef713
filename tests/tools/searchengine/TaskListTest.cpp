/*
 * Checks the helpers and records behind the search-engine task list, and the life cycle of a job.
 * The list tests cover wording, URL joining, state predicates and who frees which record. The job
 * tests call BeforeJobRun, JobRun and AfterJobRun directly, without a scheduler, on a small job
 * that records whether it ran or saw a stop. They follow a cancel, an exception and a stopped
 * worker through those steps. The last test gives a job a host that is also its job manager, and
 * compares the calls that host recorded.
 */
#include "tools/searchengine/JobThread.h"
#include "tools/searchengine/SeTaskList.h"

#include "platform/com/ComObject.h"
#include "platform/kernel/Kernel.h"
#include "shared/http/InetWrapper.h"
#include "shared/zbcommon/BaseThread.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace {

// Only a count of exactly 1 takes the singular; 0 and -1 take the plural. The text starts with a
// space and leaves the number out, so the caller puts the number in front.
TEST(TaskList, PagesFoundText)
{
    const struct
    {
        int count;
        const char *text;
    } cases[] = {{0, " pages found."}, {1, " page found."}, {2, " pages found."}, {-1, " pages found."}};
    for (const auto &c : cases)
        EXPECT_EQ(PagesFoundText(c.count), QString::fromLatin1(c.text)) << c.count;
}

TEST(TaskList, CombineUrl)
{
    // A relative address replaces the last segment of the base, so next.htm lands in /dir/, and
    // ../up climbs from /dir/ to the root. An absolute address replaces the base altogether, and
    // an empty one returns it unchanged.
    const struct
    {
        const char *base;
        const char *relative;
        const char *combined;
    } cases[] = {
        {"http://se.test/dir/page.htm", "http://other.test/x", "http://other.test/x"},
        {"http://se.test/dir/page.htm", "", "http://se.test/dir/page.htm"},
        {"http://se.test/dir/page.htm", "next.htm?p=2", "http://se.test/dir/next.htm?p=2"},
        {"http://se.test/dir/page.htm", "/top", "http://se.test/top"},
        {"http://se.test/dir/page.htm", "../up", "http://se.test/up"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CombineUrl(QString::fromLatin1(c.base), QString::fromLatin1(c.relative)),
                  QString::fromLatin1(c.combined))
            << c.relative;
    // The base must be absolute; otherwise the call raises EUrlHandle and returns no partial
    // address.
    EXPECT_THROW(CombineUrl(QStringLiteral("not absolute"), QStringLiteral("x")), EUrlHandle);
}

TEST(TaskList, StatesAndRecords)
{
    // States 6, 7 and 8 are the errors and 5 is the only finished one. A failed task therefore
    // still counts as not done.
    for (int state : {3, 5, 6, 7, 8, 9, 10, 18}) {
        EXPECT_EQ(IsErrorState(state), state == 6 || state == 7 || state == 8) << state;
        EXPECT_EQ(IsNotDone(state), state != 5) << state;
    }

    TSubTaskList list;
    TSubTaskProgress *row = NewSubTaskProgress(QStringLiteral("E"), QString(), 100, QStringLiteral("waiting"));
    TSubTaskProgress *child = NewSubTaskProgress(QStringLiteral("E"), QStringLiteral("seo"), 50, QString());
    EXPECT_EQ(row->Index, -1);
    EXPECT_EQ(row->State, stWaiting);
    // The link is made in both directions by hand. FreeSubTaskProgress reaches the child through
    // Children, so without the push_back below the child would not be freed with its parent.
    child->Parent = row;
    row->Children.push_back(child);
    list.Items = {row, child};
    EXPECT_TRUE(AnyNotDone(list));
    row->State = child->State = stDone;
    EXPECT_FALSE(AnyNotDone(list));

    // The engine list frees its records, never the window's sub-tasks.
    {
        // The inner scope destroys the engine list before the child is read again further down,
        // which shows that neither Delete, Clear nor the destructor freed it.
        TSeInfoList engines;
        engines.Add(NewSearchEngineStru(QStringLiteral("E"), QStringLiteral("http://se.test/"), QString(), QString(),
                                        QString()));
        engines.Items(0)->SubTasks.push_back(child);
        EXPECT_EQ(engines.Items(0)->MainURL, QStringLiteral("se.test/"));
        EXPECT_TRUE(engines.Items(0)->CheckTotal);
        engines.Add(NewSearchEngineStru(QStringLiteral("F"), QString(), QString(), QString(), QString()));
        // Removes the engine whose SubTasks holds the child; F then moves down to index 0.
        engines.Delete(0);
        EXPECT_EQ(engines.Count(), 1);
        EXPECT_EQ(engines.Items(0)->Name, QStringLiteral("F"));
        engines.Clear();
        EXPECT_EQ(engines.Count(), 0);
    }
    EXPECT_EQ(child->KeywordPhrase, QStringLiteral("seo"));
    FreeSubTaskProgress(row);  // and its child
}

// ---- TJobThread -----------------------------------------------------------

class CountingJob : public TJobThread
{
public:
    int runs = 0;
    bool sawStop = false;

protected:
    // Returns early when the job is stopped. Otherwise it counts the run, checks Synchronize and
    // always ends by throwing, so each full run also exercises the handling of exceptions.
    void Execute() override
    {
        if (CheckStopped()) {
            sawStop = true;
            return;
        }
        ++runs;
        bool inline_ = false;
        // The lambda sets a local variable by reference, so it has to have run by the time
        // Synchronize returns.
        Synchronize([&] { inline_ = true; });
        if (!inline_)
            throw std::runtime_error("not run");
        throw std::runtime_error("the run ends quietly");
    }
};

// Cancelling before the first step does not make any step fail: all three return S_OK. Execute is
// still entered but leaves at its stop check, and OnComplete fires once.
TEST(JobThread, CancelledJobPassesTheStepsAndStops)
{
    auto job = zb::com::makeObject<CountingJob>();
    int completed = 0;
    job->OnComplete = [&](TJobThread *) { ++completed; };
    job->Cancel();
    EXPECT_EQ(job->BeforeJobRun(nullptr, {}), S_OK);
    EXPECT_EQ(job->JobRun(nullptr, {}), S_OK);
    EXPECT_EQ(job->AfterJobRun(nullptr, {}), S_OK);
    EXPECT_TRUE(job->sawStop);
    EXPECT_EQ(job->runs, 0);
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(job->CheckStopped());
}

TEST(JobThread, ExceptionsOfTheRunStayInside)
{
    auto job = zb::com::makeObject<CountingJob>();
    EXPECT_EQ(job->JobRun(nullptr, {}), S_OK);
    // One counted run shows that Execute got as far as its throw, and so that S_OK does not come
    // from a skipped run.
    EXPECT_EQ(job->runs, 1);
}

TEST(JobThread, DestructionSetsTheEventEvenWhenOnDestroyRaises)
{
    const QString name = QStringLiteral("sejobs-test-event");
    // The event is created before the job and under the same name, since the job is given only the
    // name.
    zb::platform::Event event(name, false, false);
    int destroyed = 0;
    {
        // The job's only reference ends with this scope, so its destruction, OnDestroy included,
        // is over before the checks below.
        auto job = zb::com::makeObject<CountingJob>();
        job->EventName = name;
        job->OnDestroy = [&](TJobThread *) {
            ++destroyed;
            throw std::runtime_error("handler failed");
        };
    }
    EXPECT_EQ(destroyed, 1);
    // A wait of 0 does not block, so the event must already be set when the job is gone.
    EXPECT_EQ(event.wait(0), zb::platform::WaitResult::Signaled);
}

TEST(JobThread, AStoppedWorkerIsSeenWithoutCancel)
{
    // A worker created suspended reports itself stopped, as one of a killed
    // group does.
    TBaseThread worker(zb::platform::currentThreadId(), true);
    auto job = zb::com::makeObject<CountingJob>();
    // BeforeJobRun attaches the worker and AfterJobRun detaches it. In between, the job is not
    // cancelled until the stop check inside Execute notices the stopped worker; from then on
    // Cancelled() is true as well.
    job->BeforeJobRun(&worker, {});
    EXPECT_EQ(job->Worker, &worker);
    EXPECT_FALSE(job->Cancelled());
    job->JobRun(&worker, {});
    EXPECT_TRUE(job->sawStop);
    EXPECT_TRUE(job->Cancelled());
    job->AfterJobRun(&worker, {});
    EXPECT_EQ(job->Worker, nullptr);
}

// Plays the host and the job manager in one object and writes each message and submission into the
// same list, so the test can compare their order too.
class RecordingHost : public zb::com::ComObject<RecordingHost, IHost2>, public IJobManager
{
public:
    QStringList lines;
    std::vector<IJob *> jobs;
    std::int32_t Talk(const QString &plugin, const QString &site, const QString &message, std::int32_t status,
                      double) override
    {
        lines << QStringLiteral("%1|%2|%3|%4").arg(plugin, site, message).arg(status);
        return 1;
    }
    QString AddJob(JobGroupId group, IJob *job, const QVariant &, const QVariant &, const QVariant &) override
    {
        lines << QStringLiteral("job %1").arg(group);
        // Takes a reference of its own, because the test's pointer to the job ends before the
        // stored one is used. The test gives this reference back with Release.
        job->AddRef();
        jobs.push_back(job);
        return QStringLiteral("1");
    }
    HRESULT PauseJobs(JobGroupId, const QString &) override { return S_OK; }
    HRESULT ResumeJobs(JobGroupId, const QString &) override { return S_OK; }
    HRESULT KillJobs(JobGroupId, const QString &) override { return S_OK; }
    HRESULT GetGroupCounts(JobGroupId, std::int32_t *, std::int32_t *) override { return S_OK; }
    // IJobManager's IUnknown goes to the object's.
    HRESULT QueryInterface(const QUuid &iid, void **out) override { return ComObject::QueryInterface(iid, out); }
    ULONG AddRef() override { return ComObject::AddRef(); }
    ULONG Release() override { return ComObject::Release(); }
};

TEST(JobThread, SubmissionAndTheLastSystemError)
{
    auto host = zb::com::makeObject<RecordingHost>();
    {
        auto job = zb::com::makeObject<CountingJob>();
        job->Host = zb::com::ComPtr<IHost2>(host.get());
        // The cast picks the IJobManager base of the object, which has a second interface base as
        // well.
        job->JobManager = zb::com::ComPtr<IJobManager>(static_cast<IJobManager *>(host.get()));
        job->SiteID = QStringLiteral("s42");
        job->GroupID = 77;
        job->NotifyManager();
        // Set directly before the call that reads it, because other calls, NotifyManager among
        // them, may change errno.
        errno = ENOENT;
        job->LogLastError(QStringLiteral("Ranking"));
    }
    ASSERT_EQ(host->jobs.size(), 1u);
    host->jobs.front()->Release();  // the manager drops the job after its run
    EXPECT_EQ(host->lines,
              (QStringList{"job 77", QStringLiteral("Ranking|s42|%1|1").arg(SystemErrorText(ENOENT))}));
    EXPECT_TRUE(SystemErrorText(ENOENT).startsWith(QStringLiteral("Error 2: ")));
}

} // namespace
