#pragma once
// The job manager: plug-ins hand it job objects (IJob) tagged with a group
// number; a scheduler thread starts them one at a time, taking the groups in
// turn (in the text order of their decimal numbers, so group 10 comes before
// group 9), on a pool of at most MaxThreads reusable workers. Groups and
// single jobs can be held, released and killed.
//
// Locks, in the order they are taken: the queue lock (each IJobManager
// operation, for its whole duration) -> the list lock -> the group list's
// read-write lock -> a job's lock; the list lock -> the pool's idle list ->
// its busy list. The scheduler never takes the queue lock.
//
// A worker that ends a job takes the next ready job itself (the same turn
// of the groups the scheduler keeps) and runs it without parking and without
// an end notice; only a worker that finds none parks and notifies the
// scheduler. So while the pool is busy, a job costs no thread wake-up, and
// AddJob sets RESCAN only while the pool has room for a worker.
//
// The scheduler's events are named kernel objects of the process:
// EVENT_RESCAN (there may be a job to start), EVENT_TERMINATE (end the
// scheduler; made by QueueCreate before the scheduler) and EVENT_DEBUG
// (rewrite the debug dump). They belong to the process's first scheduler: a
// manager made while another's scheduler holds those names (two headless
// scans, a test's manager beside the host's) keeps its events to itself, as
// one event that two schedulers wait on is reset by the one without ready
// jobs before the other sees it, and TERMINATE would end either.

#include "host/core/ThPool.h"
#include "platform/com/ComPtr.h"
#include "platform/kernel/Kernel.h"
#include "shared/zbcommon/BaseThread.h"
#include "shared/zbcommon/PluginLib_TLB.h"

#include <QtCore/QHash>
#include <QtCore/QReadWriteLock>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace zb::host {

enum TJobState { jsReady = 0, jsBusy = 1, jsIgnore = 2 };

class TJob;
class TJobsList;
class TGroupItem;

// A job's place in one chain of jobs in arrival order (the list's, its
// group's, its group's ready ones): the chains run through the jobs
// themselves, so queueing a job allocates the job and nothing else.
struct TJobLinks
{
    TJob *Prev = nullptr;
    TJob *Next = nullptr;
};

struct TJobChain
{
    TJob *First = nullptr;
    TJob *Last = nullptr;
    size_t Count = 0;
};

// One queued job. A scan queues a job per address, so a queued job holds
// no text and no call objects: its identifier is a number until its text
// is asked for, and the steps a worker runs are made when a worker takes it.
class TJob final
{
public:
    TJob(JobGroupId groupId, IJob *job, const QVariant &beforeRunParam, const QVariant &runParam,
         const QVariant &afterRunParam);

    // The identifier AddJob answers (a GUID text, never repeated within the process).
    QString JobID() const;
    // The number of a job's identifier (the job's own number for its
    // JobID()); 0 for a text that is no job identifier of this process.
    static quint64 JobNumber(const QString &jobId);
    JobGroupId GroupID;
    TBaseThread *Thread = nullptr;
    // The steps, each holding a reference to the job object for as long as a
    // worker may call it.
    TBaseThread::TNotifyJobProc BeforeJobRun() const;
    TBaseThread::TNotifyJobProc JobRun() const;
    TBaseThread::TNotifyJobProc AfterJobRun() const;
    QVariant AfterRunParam, RunParam, BeforeRunParam;
    TJobsList *Owner = nullptr;
    zb::com::ComPtr<IJob> Job;

    TJobState State() const;

    // A scan queues a job for each address it meets, most of them in its
    // first seconds: jobs come from slabs that go back to the system once
    // the queue has drained (SlabPool.h).
    static void *operator new(size_t Size);
    static void operator delete(void *Pointer);

private:
    friend class TJobsList;
    quint64 m_number;
    mutable QReadWriteLock m_lock;
    TJobState m_state = jsReady;
    quint64 m_seq = 0;             // arrival order
    TGroupItem *m_group = nullptr; // valid while the job is listed
    std::uintptr_t m_threadHandle = 0; // the worker's, while busy
    TJobLinks m_inList, m_inGroup, m_inReady;
    bool m_ready = false; // in its group's ready chain
};

class TGroupItem
{
public:
    explicit TGroupItem(JobGroupId id) : FGroupID(id) {}
    JobGroupId FGroupID;
    int FJobsCount = 1;
    int FActiveJobsCount = 0;
    bool FForbidden = false;

private:
    friend class TJobsList;
    friend class TGroupList;
    QString m_key;     // the decimal text the list sorts by
    TJobChain m_all;   // the group's jobs in arrival order
    TJobChain m_ready; // its jsReady jobs in arrival order
};

// The groups that have jobs, sorted by the text of their decimal numbers
// (no letter case in decimals), with the index of the group whose turn is
// next. Guarded by its own read-write lock.
class TGroupList
{
public:
    TGroupList() = default;
    ~TGroupList();
    QReadWriteLock Lock;
    int Count() const { return int(m_items.size()); }
    TGroupItem *Item(int index) const { return m_items[size_t(index)]; }
    TGroupItem *Find(JobGroupId id) const;
    // Adds the item in its sorted place; answers its index.
    int Add(TGroupItem *item);
    int IndexOf(const TGroupItem *item) const;
    void Delete(int index); // frees the item
    int Current() const { return m_current; }
    // A value at or past the end becomes 0, a negative one the last index.
    void SetCurrent(int value);

private:
    std::vector<TGroupItem *> m_items;
    std::unordered_map<JobGroupId, TGroupItem *> m_byId;
    int m_current = -1;
};

// The queue: the jobs in arrival order, the held groups, the ready count and
// the groups.
class TJobsList
{
public:
    TJobsList() = default;
    ~TJobsList(); // frees every job left, releasing its IJob

    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }
    std::recursive_mutex &mutex() { return m_lock; }

    // Sets the job's owner and held state, inserts it, and sets RESCAN when
    // it is ready. The list takes the job.
    void AddJob(TJob *job, zb::platform::Event *rescan, const std::function<bool()> &hasRoom = {});
    void PauseJobs(JobGroupId groupId, const QString &jobId);
    void ResumeJobs(JobGroupId groupId, const QString &jobId);
    void AbortJobs(JobGroupId groupId, const QString &jobId);
    // The busy job run by the worker with this handle, or null (list locked).
    TJob *FindBusyJob(std::uintptr_t threadHandle) const;
    void DeleteJob(TJob *job); // list locked by the caller
    void GetJobsCount(JobGroupId groupId, int &jobCount, int &runningCount);
    bool IsGroupForbidden(JobGroupId groupId);
    // The group whose turn it is (0 without groups); see TGroupList::SetCurrent.
    JobGroupId CurrentGroupID();
    void AdvanceCurrent(int by);
    bool IsReadyPresent() const { return m_readyCount.load() > 0; }
    int ReadyCount() const { return m_readyCount.load(); }
    int Count() const { return int(m_list.Count); }
    // The first jsReady job of the group in arrival order, or null.
    TJob *FirstReadyJob(JobGroupId groupId);
    void SetState(TJob *job, TJobState state);
    QStringList PausedGroups() const;
    TGroupList &ActiveGroups() { return m_groups; }
    // The debug dump of the list and the groups (list locked by the caller).
    QStringList Dump();

    static QString GroupText(JobGroupId groupId); // 8 upper-case hex digits

private:
    void insert(TJob *job);
    void releaseGroup(TGroupItem *item);
    void removeJob(TJob *job);
    // The chain through the links at Links: appended at its end, inserted
    // in arrival order (ready chains), unlinked.
    template<TJobLinks TJob::*Links> static void append(TJobChain &chain, TJob *job);
    static void insertReady(TJobChain &chain, TJob *job);
    template<TJobLinks TJob::*Links> static void unlink(TJobChain &chain, TJob *job);
    static void unlinkFromGroup(TJob *job);
    // The listed job of that JobID, or null.
    TJob *findJob(const QString &jobId) const;

    std::recursive_mutex m_lock;
    TJobChain m_list; // every job in arrival order; the list owns them
    std::unordered_map<std::uintptr_t, TJob *> m_busyByThread;
    std::set<QString> m_paused;
    std::atomic<int> m_readyCount{0};
    TGroupList m_groups;
    quint64 m_nextSeq = 1;
};

// The scheduler thread.
class TQueueMgr : public TBaseThread
{
public:
    // Opens TERMINATE (made by the caller), makes RESCAN and DEBUG EVENT, the
    // list and the pool, then starts the thread. Named false: the three
    // events are the scheduler's own, known by no name.
    TQueueMgr(int maxThreads, TThreadPool::TThreadClass threadClass = TThreadPool::defaultThreadClass(),
              bool Named = true);
    ~TQueueMgr() override; // the thread must have ended (TERMINATE)

    TJobsList &JobsList() { return *m_jobs; }
    TThreadPool &Pool() { return *m_pool; }
    std::recursive_mutex &QueueLock() { return m_queueLock; }
    zb::platform::Event &Rescan() { return *m_rescan; }
    zb::platform::Event &TerminateEvent() { return *m_terminate; }
    zb::platform::Event &DebugEvent() { return *m_debug; }
    // The last debug dump written on DEBUG EVENT.
    QStringList DebugDump() const;
    int DebugDumpsWritten() const { return m_dumps.load(); }
    // True once the scheduler loop has ended.
    bool Finished() const { return m_finished.isSet(); }
    bool WaitFinished(int timeoutMs) { return m_finished.wait(timeoutMs) == zb::platform::WaitResult::Signaled; }

protected:
    void Execute() override;

private:
    void rescan();
    void workerStopped(std::uintptr_t handle);
    // Gives a worker of the pool the job (list locked) and starts it.
    void startJob(TBaseThread *worker, TJob *job, JobGroupId group,
                  const std::shared_ptr<TThreadPool::WorkerState> &state);
    // A worker's run has ended: it takes the next ready job (see above).
    bool runNextOn(TBaseThread *worker);
    void poolHasRoom();

    // Closed (under its lock) before the list and the pool go, so that no
    // worker reaches them any more from its own thread.
    std::mutex m_chainLock;
    bool m_chainClosed = false;

    std::recursive_mutex m_queueLock;
    std::unique_ptr<zb::platform::Event> m_rescan, m_terminate, m_debug;
    zb::platform::Event m_finished{QString(), true, false};
    std::unique_ptr<TJobsList> m_jobs;
    std::unique_ptr<TThreadPool> m_pool;
    mutable std::mutex m_dumpLock;
    QStringList m_debugDump;
    std::atomic<int> m_dumps{0};
};

// The host's side of IJobManager, with the scheduler's life cycle
// (QueueCreate, QueueFree). Every operation takes the queue lock.
class TJobManager
{
public:
    TJobManager() = default;
    ~TJobManager(); // QueueFree

    // Makes the TERMINATE event, then the scheduler; raises
    // "Event TERMINATE not created" when the event cannot be made. While
    // another manager's scheduler holds the events' names, this one's
    // events have none.
    void QueueCreate(int maxThreads, TThreadPool::TThreadClass threadClass = TThreadPool::defaultThreadClass());
    // Kills every job and refuses new ones, waits until the list is empty
    // (the scheduler still counts each job down as it ends), then sets
    // TERMINATE and waits for the scheduler's end; both waits without a
    // time-out, serving the calling thread's events meanwhile. Then frees it.
    void QueueFree();
    bool IsCreated() const { return m_mgr != nullptr; }
    TQueueMgr *Scheduler() const { return m_mgr.get(); }

    QString AddJob(JobGroupId GroupID, IJob *Job, const QVariant &BeforeRunParam, const QVariant &RunParam,
                   const QVariant &AfterRunParam);
    HRESULT PauseJobs(JobGroupId GroupID, const QString &JobID);
    HRESULT ResumeJobs(JobGroupId GroupID, const QString &JobID);
    HRESULT KillJobs(JobGroupId GroupID, const QString &JobID);
    HRESULT GetGroupCounts(JobGroupId GroupID, std::int32_t *JobCount, std::int32_t *RunningCount);

    // Asks the scheduler for a new debug dump (sets its DEBUG EVENT).
    void RequestDebugDump();
    // Sets RESCAN (the debug window's "BRK").
    void SetRescan();

    // Process-wide debug counters of accepted AddJob calls and KillJobs calls.
    static std::atomic<int> AddJobCalls;
    static std::atomic<int> KillJobsCalls;

private:
    std::unique_ptr<zb::platform::Event> m_terminate;
    std::unique_ptr<TQueueMgr> m_mgr;
    bool m_closing = false; // QueueFree has begun; guarded by the queue lock
};

} // namespace zb::host
