/*
 * Runs queued jobs on a pool of worker threads, taking the job groups in turn. TJobManager makes
 * each job and hands it to TJobsList, which owns it and links it into the overall chain, its
 * group's chain and, while it is ready, the group's ready chain. The TQueueMgr thread sleeps on
 * its events; RESCAN makes it give a ready job to a worker, and a worker that ends a job may take
 * the next one itself. The queue lock is taken before the list lock, and the list lock before the
 * group lock. QueueCreate has to come before AddJob, and QueueFree empties the list before it ends
 * the scheduler.
 */
#include "host/core/Queue.h"

#include "platform/com/Unknown.h"
#include "platform/core/SlabPool.h"
#include "platform/messages/Messages.h"
#include "platform/messages/NestedWait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QUuid>

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace zb::host {

using zb::platform::Event;

namespace {

QString hexText(quint64 v)
{
    // Eight digits are the minimum, not a limit: 26 gives "0000001A", and a 64-bit value above 32
    // bits gets as many digits as it needs.
    return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
}

QString pointerText(const void *p)
{
    return hexText(reinterpret_cast<quintptr>(p));
}

const char *stateName(TJobState s)
{
    switch (s) {
    case jsReady: return "jsReady";
    case jsBusy: return "jsBusy";
    case jsIgnore: return "jsIgnore";
    }
    return "";
}

// JobIDs: one random identifier per process with a 64-bit counter folded
// into its random bits (data1 and the last four bytes), so that ids never
// repeat within the process and a job costs no call for system randomness.
// The fold is undone to find a job by its id.
const QUuid &jobIdBase()
{
    static const QUuid base = QUuid::createUuid();
    return base;
}

quint64 newJobNumber()
{
    static std::atomic<quint64> counter{0};
    // The first number is 1, which leaves 0 free to mean "no job" in JobNumber and in the searches
    // by id.
    return ++counter;
}

QUuid foldedId(quint64 n)
{
    QUuid id = jobIdBase();
    // The low 32 bits of the number go into data1 and the high 32 into the last four bytes, lowest
    // byte first. Number 0x100000001 thus flips the lowest bit of data1 and the lowest bit of
    // data4[4]. XOR with the same base gives the number back.
    id.data1 ^= quint32(n);
    for (int i = 0; i < 4; ++i)
        id.data4[4 + i] ^= uchar(n >> (32 + 8 * i));
    return id;
}

} // namespace

// Calls over all managers of the process: the first grows only for jobs that were accepted, the
// second for each kill that finds a scheduler.
std::atomic<int> TJobManager::AddJobCalls{0};
std::atomic<int> TJobManager::KillJobsCalls{0};

// ---- TJob ---------------------------------------------------------------------

namespace {

static_assert(alignof(TJob) <= alignof(void *), "a slab aligns its objects to 8 bytes");

zb::platform::SlabPool &jobSlabs()
{
    // Never destroyed: jobs may be deleted by other statics' destructors.
    static auto *pool = new zb::platform::SlabPool(sizeof(TJob));
    return *pool;
}

} // namespace

void *TJob::operator new(size_t Size)
{
    // The slabs hold blocks of exactly one TJob, so a larger derived class cannot be served from
    // them.
    if (Size != sizeof(TJob))
        throw std::bad_alloc();
    return jobSlabs().take();
}

void TJob::operator delete(void *Pointer) { jobSlabs().give(Pointer); }

TJob::TJob(JobGroupId groupId, IJob *job, const QVariant &beforeRunParam, const QVariant &runParam,
           const QVariant &afterRunParam)
    : GroupID(groupId)
    , AfterRunParam(afterRunParam)
    , RunParam(runParam)
    , BeforeRunParam(beforeRunParam)
    , Job(job)
    , m_number(newJobNumber())
{
}

QString TJob::JobID() const
{
    // The text is made from the number on demand, so a job stores eight bytes and not a string.
    return zb::com::guidToString(foldedId(m_number));
}

quint64 TJob::JobNumber(const QString &jobId)
{
    const QUuid id = QUuid::fromString(jobId);
    const QUuid &base = jobIdBase();
    // The fold leaves data2, data3 and the first half of data4 alone. An id that differs from the
    // base there was not made by this process and gives 0.
    if (id.isNull() || id.data2 != base.data2 || id.data3 != base.data3
        || std::memcmp(id.data4, base.data4, 4) != 0)
        return 0;
    quint64 n = quint32(id.data1 ^ base.data1);
    for (int i = 0; i < 4; ++i)
        n |= quint64(uchar(id.data4[4 + i] ^ base.data4[4 + i])) << (32 + 8 * i);
    // Only the exact text names the job (as a text key would).
    return n != 0 && zb::com::guidToString(foldedId(n)) == jobId ? n : 0;
}

// The steps call the job's operations; the reference they hold keeps the
// job alive for as long as a worker may call it.
TBaseThread::TNotifyJobProc TJob::BeforeJobRun() const
{
    // The closure captures its own copy of the reference, so it stays callable after the TJob
    // itself has been deleted.
    return [ref = Job](TBaseThread *t, QVariant &p) { ref->BeforeJobRun(t, p); };
}

TBaseThread::TNotifyJobProc TJob::JobRun() const
{
    return [ref = Job](TBaseThread *t, QVariant &p) { ref->JobRun(t, p); };
}

TBaseThread::TNotifyJobProc TJob::AfterJobRun() const
{
    return [ref = Job](TBaseThread *t, QVariant &p) { ref->AfterJobRun(t, p); };
}

TJobState TJob::State() const
{
    // The job's own lock allows a state query without the list lock; SetState writes the state
    // under both.
    QReadLocker lock(&m_lock);
    return m_state;
}

// ---- TGroupList -------------------------------------------------------------

TGroupList::~TGroupList()
{
    // The list owns its items, from Add until Delete or this destructor.
    for (TGroupItem *item : m_items)
        delete item;
}

TGroupItem *TGroupList::Find(JobGroupId id) const
{
    auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : it->second;
}

int TGroupList::IndexOf(const TGroupItem *item) const
{
    // The search uses the stored key because the items are sorted by it. The final comparison of
    // pointers makes an item that is not in the list answer -1.
    auto it = std::lower_bound(m_items.begin(), m_items.end(), item->m_key,
                               [](const TGroupItem *a, const QString &key) { return a->m_key < key; });
    return (it != m_items.end() && *it == item) ? int(it - m_items.begin()) : -1;
}

int TGroupList::Add(TGroupItem *item)
{
    // The key is the decimal text of the id, so the order is that of text: group 10 stands before
    // group 9. It has to be set before the search below and must not change while the item is
    // listed, or IndexOf would miss it.
    item->m_key = QString::number(item->FGroupID);
    auto it = std::lower_bound(m_items.begin(), m_items.end(), item->m_key,
                               [](const TGroupItem *a, const QString &key) { return a->m_key < key; });
    const int index = int(it - m_items.begin());
    m_items.insert(it, item);
    m_byId.emplace(item->FGroupID, item);
    // The turn stays with the group that had it.
    if (m_current == -1 || index < m_current)
        ++m_current;
    return index;
}

void TGroupList::Delete(int index)
{
    // The index has to be valid, as it is not checked. The current position is left as it was, and
    // releaseGroup corrects it.
    TGroupItem *item = m_items[size_t(index)];
    m_items.erase(m_items.begin() + index);
    m_byId.erase(item->FGroupID);
    delete item;
}

void TGroupList::SetCurrent(int value)
{
    // The position wraps at both ends: with three groups, 3 becomes 0 and -1 becomes 2. With no
    // groups, -1 stays -1.
    if (value >= Count())
        value = 0;
    if (value < 0)
        value = Count() - 1;
    m_current = value;
}

// ---- TJobsList --------------------------------------------------------------

TJobsList::~TJobsList()
{
    std::lock_guard lock(m_lock);
    m_busyByThread.clear();
    // Frees every job, releasing its IJob.
    for (TJob *job = m_list.First; job;) {
        // The successor is read before the delete, since the links are part of the job.
        TJob *next = job->m_inList.Next;
        delete job;
        job = next;
    }
    m_list = TJobChain();
}

template<TJobLinks TJob::*Links> void TJobsList::append(TJobChain &chain, TJob *job)
{
    // Links selects which of the job's three sets of links is used, so one function serves the
    // overall, group and ready chains without allocating nodes. The job must not be in that chain
    // yet.
    TJobLinks &links = job->*Links;
    links.Prev = chain.Last;
    links.Next = nullptr;
    if (chain.Last)
        (chain.Last->*Links).Next = job;
    else
        chain.First = job;
    chain.Last = job;
    ++chain.Count;
}

// A job made ready again goes back to its place by arrival: from the end,
// where held jobs that are released in order find theirs at once.
void TJobsList::insertReady(TJobChain &chain, TJob *job)
{
    // Arrival numbers decide the place. With 3 and 7 in the chain, a job numbered 5 passes 7,
    // stops at 3 and is linked between them. A job older than all others ends with before null and
    // becomes the first.
    TJob *before = chain.Last;
    while (before && before->m_seq > job->m_seq)
        before = before->m_inReady.Prev;
    TJob *after = before ? before->m_inReady.Next : chain.First;
    job->m_inReady.Prev = before;
    job->m_inReady.Next = after;
    (before ? before->m_inReady.Next : chain.First) = job;
    (after ? after->m_inReady.Prev : chain.Last) = job;
    ++chain.Count;
}

template<TJobLinks TJob::*Links> void TJobsList::unlink(TJobChain &chain, TJob *job)
{
    // The job has to be in this chain: with both links null, First and Last would be overwritten
    // with null and the other jobs lost.
    TJobLinks &links = job->*Links;
    (links.Prev ? (links.Prev->*Links).Next : chain.First) = links.Next;
    (links.Next ? (links.Next->*Links).Prev : chain.Last) = links.Prev;
    links = TJobLinks();
    --chain.Count;
}

void TJobsList::unlinkFromGroup(TJob *job)
{
    // Needs the group item alive, so it runs before releaseGroup, which may delete that item. The
    // m_ready flag tells whether the second chain holds the job and keeps it from being unlinked
    // there twice.
    unlink<&TJob::m_inGroup>(job->m_group->m_all, job);
    if (job->m_ready) {
        unlink<&TJob::m_inReady>(job->m_group->m_ready, job);
        job->m_ready = false;
    }
}

TJob *TJobsList::findJob(const QString &jobId) const
{
    // Asked for by the few calls that name one job: a walk of the list
    // costs less than an index every queued job would carry.
    const quint64 number = TJob::JobNumber(jobId);
    if (number == 0)
        return nullptr;
    for (TJob *job = m_list.First; job; job = job->m_inList.Next)
        if (job->m_number == number)
            return job;
    return nullptr;
}

QString TJobsList::GroupText(JobGroupId groupId)
{
    return hexText(groupId);
}

void TJobsList::AddJob(TJob *job, Event *rescan, const std::function<bool()> &hasRoom)
{
    // The list takes ownership of the job here. The lock is held from the check for held groups to
    // the wake-up, so a pause or resume falls wholly before or wholly after the insertion.
    std::lock_guard lock(m_lock);
    job->Owner = this;
    // a job held before it is inserted is not counted as ready
    // The group's text is made only when some group is held.
    if (!m_paused.empty() && m_paused.count(GroupText(job->GroupID)))
        job->m_state = jsIgnore;
    insert(job);
    // Without room in the pool a busy worker takes the job when it ends; a
    // worker leaves the pool's busy list only under this lock.
    if (job->m_state == jsReady && rescan && (!hasRoom || hasRoom()))
        rescan->set();
}

void TJobsList::insert(TJob *job)
{
    // Arrival numbers rise under the list lock, so appending at the end keeps the ready chain
    // sorted by them, which insertReady relies on.
    job->m_seq = m_nextSeq++;
    append<&TJob::m_inList>(m_list, job);
    if (job->m_state == jsReady)
        ++m_readyCount;
    TGroupItem *item;
    {
        // The item stays valid between the two locks because groups are added and deleted only
        // while the list lock is held, and the caller holds it.
        QReadLocker read(&m_groups.Lock);
        item = m_groups.Find(job->GroupID);
    }
    QWriteLocker write(&m_groups.Lock);
    if (item) {
        // Only an item that existed is counted up; a new one already stands for its first job,
        // which is why releaseGroup deletes an item whose count is below 2.
        ++item->FJobsCount;
    } else {
        item = new TGroupItem(job->GroupID);
        m_groups.Add(item);
    }
    job->m_group = item;
    append<&TJob::m_inGroup>(item->m_all, job);
    if (job->m_state == jsReady) {
        append<&TJob::m_inReady>(item->m_ready, job);
        job->m_ready = true;
    }
}

void TJobsList::SetState(TJob *job, TJobState state)
{
    // PauseJobs, ResumeJobs and the scheduler call this while they hold the same lock, so it has
    // to be recursive.
    std::lock_guard lock(m_lock);
    TJobState old;
    {
        QWriteLocker jobLock(&job->m_lock);
        old = job->m_state;
        // Repeating a state changes nothing, which keeps the ready count and the chains from being
        // updated twice.
        if (old == state)
            return;
        job->m_state = state;
    }
    // A job that is in no list has no group or counters to update; its state alone changes.
    if (!job->Owner)
        return;
    if (state == jsReady) {
        ++m_readyCount;
        if (!job->m_ready) {
            // Placed by arrival and not at the end, so a resumed job does not lose its turn to
            // jobs that were queued while it was held.
            insertReady(job->m_group->m_ready, job);
            job->m_ready = true;
        }
    }
    if (old == jsReady) {
        if (m_readyCount > 0)
            --m_readyCount;
        if (job->m_ready) {
            unlink<&TJob::m_inReady>(job->m_group->m_ready, job);
            job->m_ready = false;
        }
    }
    if (old == jsBusy) {
        m_busyByThread.erase(job->m_threadHandle);
        job->m_threadHandle = 0;
    }
    if (state == jsBusy && job->Thread) {
        // The handle is copied into the job so that the busy entry can still be removed after
        // Thread has been cleared. Thread must be set before a job is made busy, or FindBusyJob
        // will not find it.
        job->m_threadHandle = job->Thread->Handle();
        m_busyByThread[job->m_threadHandle] = job;
    }
}

void TJobsList::releaseGroup(TGroupItem *item)
{
    QWriteLocker write(&m_groups.Lock);
    // The last job takes its group with it, and with the item goes its forbidden mark.
    if (item->FJobsCount < 2) {
        const int index = m_groups.IndexOf(item);
        const int current = m_groups.Current();
        m_groups.Delete(index);
        // Deleting a group before the current one moves the rest down by one; with current 2 and
        // index 0 the position becomes 1, still the same group. If the current group itself is
        // deleted, its successor moves into the position, and CurrentGroupID wraps a position past
        // the end.
        if (index < current)
            m_groups.SetCurrent(current - 1);
    } else {
        --item->FJobsCount;
    }
}

void TJobsList::removeJob(TJob *job)
{
    // The entry goes before the delete, or a later search by this handle would return a freed job.
    if (job->m_state == jsBusy)
        m_busyByThread.erase(job->m_threadHandle);
    unlink<&TJob::m_inList>(m_list, job);
    delete job;
}

void TJobsList::DeleteJob(TJob *job)
{
    std::lock_guard lock(m_lock);
    // Removes a job that a worker has been given: it takes back the running count that startJob
    // added. AbortJobs skips busy jobs and therefore has its own removal steps.
    if (job->m_state == jsReady && m_readyCount > 0)
        --m_readyCount;
    // The group is remembered and the job unlinked from it first, since releaseGroup may delete
    // the item. The job itself is freed last.
    TGroupItem *item = job->m_group;
    unlinkFromGroup(job);
    {
        QWriteLocker write(&m_groups.Lock);
        --item->FActiveJobsCount;
    }
    releaseGroup(item);
    removeJob(job);
}

TJob *TJobsList::FindBusyJob(std::uintptr_t threadHandle) const
{
    // To be called under the list lock, which also has to cover the use of the job returned, as
    // another thread could delete it.
    auto it = m_busyByThread.find(threadHandle);
    return it == m_busyByThread.end() ? nullptr : it->second;
}

void TJobsList::PauseJobs(JobGroupId groupId, const QString &jobId)
{
    std::lock_guard lock(m_lock);
    m_paused.insert(GroupText(groupId));
    // Jobs are collected first and changed afterwards: SetState takes a job out of the ready chain
    // and clears its links, which would end a walk over that chain early. Busy jobs are not held.
    std::vector<TJob *> targets;
    if (!jobId.isEmpty()) {
        TJob *job = findJob(jobId);
        if (job && (groupId == 0 || job->GroupID == groupId) && job->m_state == jsReady)
            targets.push_back(job);
    } else if (groupId == 0) {
        for (TJob *job = m_list.First; job; job = job->m_inList.Next)
            if (job->m_state == jsReady)
                targets.push_back(job);
    } else if (TGroupItem *item = m_groups.Find(groupId)) {
        for (TJob *job = item->m_ready.First; job; job = job->m_inReady.Next)
            targets.push_back(job);
    }
    for (TJob *job : targets)
        SetState(job, jsIgnore);
}

void TJobsList::ResumeJobs(JobGroupId groupId, const QString &jobId)
{
    std::lock_guard lock(m_lock);
    int count = 0;
    std::vector<TJob *> targets;
    // An id that is not one of this process gives 0, and since no job has that number, nothing is
    // resumed by it.
    const quint64 number = jobId.isEmpty() ? 0 : TJob::JobNumber(jobId);
    auto consider = [&](TJob *job) {
        if (job->m_state == jsIgnore && (jobId.isEmpty() || job->m_number == number))
            targets.push_back(job);
    };
    if (groupId == 0) {
        count = int(m_list.Count);
        for (TJob *job = m_list.First; job; job = job->m_inList.Next)
            consider(job);
    } else if (TGroupItem *item = m_groups.Find(groupId)) {
        count = int(item->m_all.Count);
        for (TJob *job = item->m_all.First; job; job = job->m_inGroup.Next)
            consider(job);
    }
    // SetState puts each job back into its ready chain but does not wake the scheduler;
    // TJobManager::ResumeJobs sets RESCAN for that.
    for (TJob *job : targets)
        SetState(job, jsReady);
    if (groupId == 0)
        m_paused.clear();
    else if (count == 1 || jobId.isEmpty())
        m_paused.erase(GroupText(groupId));
    else
        m_paused.clear();
}

void TJobsList::AbortJobs(JobGroupId groupId, const QString &jobId)
{
    std::lock_guard lock(m_lock);
    {
        // The mark is set before the jobs are removed. While busy jobs keep the group alive, it
        // makes TJobManager::AddJob refuse new jobs for it and the scheduler pass it over.
        QWriteLocker write(&m_groups.Lock);
        if (groupId == 0) {
            for (int i = 0; i < m_groups.Count(); ++i)
                m_groups.Item(i)->FForbidden = true;
        } else if (TGroupItem *item = m_groups.Find(groupId)) {
            item->FForbidden = true;
        }
    }
    std::vector<TJob *> targets;
    const quint64 number = jobId.isEmpty() ? 0 : TJob::JobNumber(jobId);
    auto consider = [&](TJob *job) {
        // A busy job is left in the list, because its worker still uses it; it is removed when the
        // worker has finished.
        if (job->m_state != jsBusy && (jobId.isEmpty() || job->m_number == number))
            targets.push_back(job);
    };
    if (groupId == 0) {
        for (TJob *job = m_list.First; job; job = job->m_inList.Next)
            consider(job);
    } else if (TGroupItem *item = m_groups.Find(groupId)) {
        for (TJob *job = item->m_all.First; job; job = job->m_inGroup.Next)
            consider(job);
    }
    for (TJob *job : targets) {
        // The group pointer is taken before unlinking, and the job is freed last. For a group with
        // two waiting jobs and no busy one, the first pass lowers the count to 1 and the second
        // deletes the group.
        TGroupItem *item = job->m_group;
        unlinkFromGroup(job);
        releaseGroup(item);
        if (job->m_state == jsReady && m_readyCount > 0)
            --m_readyCount;
        removeJob(job);
    }
}

void TJobsList::GetJobsCount(JobGroupId groupId, int &jobCount, int &runningCount)
{
    std::lock_guard lock(m_lock);
    QReadLocker read(&m_groups.Lock);
    if (TGroupItem *item = m_groups.Find(groupId)) {
        // The job count covers waiting, held and running jobs, as a job stays counted until it is
        // removed. A group that has no jobs left is unknown here and answers 0 for both.
        jobCount = item->FJobsCount;
        runningCount = item->FActiveJobsCount;
    } else {
        jobCount = 0;
        runningCount = 0;
    }
}

bool TJobsList::IsGroupForbidden(JobGroupId groupId)
{
    QReadLocker read(&m_groups.Lock);
    TGroupItem *item = m_groups.Find(groupId);
    return item && item->FForbidden;
}

JobGroupId TJobsList::CurrentGroupID()
{
    // A write lock although it answers a question: the position may point past the end after a
    // group was deleted, and SetCurrent first wraps it.
    QWriteLocker write(&m_groups.Lock);
    m_groups.SetCurrent(m_groups.Current());
    const int current = m_groups.Current();
    return current >= 0 ? m_groups.Item(current)->FGroupID : 0;
}

void TJobsList::AdvanceCurrent(int by)
{
    QWriteLocker write(&m_groups.Lock);
    // The sum may leave the range by one at either end; SetCurrent wraps it to the other end.
    m_groups.SetCurrent(m_groups.Current() + by);
}

TJob *TJobsList::FirstReadyJob(JobGroupId groupId)
{
    QReadLocker read(&m_groups.Lock);
    TGroupItem *item = m_groups.Find(groupId);
    // Null when the group is unknown or has no ready job. The pointer is good only while the
    // caller holds the list lock.
    return item ? item->m_ready.First : nullptr;
}

QStringList TJobsList::PausedGroups() const
{
    QStringList out;
    for (const QString &g : m_paused)
        out << g;
    return out;
}

QStringList TJobsList::Dump()
{
    std::lock_guard lock(m_lock);
    QReadLocker read(&m_groups.Lock);
    QStringList d;
    const int current = m_groups.Current();
    // The position is checked and not wrapped, since only the read lock is held; a stale one is
    // shown as group 0.
    const JobGroupId currentId = (current >= 0 && current < m_groups.Count()) ? m_groups.Item(current)->FGroupID : 0;
    d << QStringLiteral("ReadyCount=%1").arg(m_readyCount.load());
    d << (IsReadyPresent() ? QStringLiteral("IsReadyPresent=TRUE") : QStringLiteral("IsReadyPresent=FALSE"));
    d << QStringLiteral("CurrentGroupID=%1").arg(currentId);
    d << QStringLiteral("\r\n-- FList -- (item = TJob) ");
    d << QStringLiteral("Count=%1").arg(m_list.Count);
    int index = 0;
    for (const TJob *job = m_list.First; job; job = job->m_inList.Next) {
        d << QStringLiteral("Item=%1").arg(index++);
        d << QStringLiteral("\tGroupID=%1").arg(job->GroupID);
        d << QStringLiteral("\tJobID=%1").arg(job->JobID());
        d << QStringLiteral("\tState=%1").arg(QLatin1String(stateName(job->m_state)));
        if (job->Thread) {
            d << QStringLiteral("\tThread.Handle=%1").arg(hexText(job->Thread->Handle()));
            d << QStringLiteral("\tThreadID=%1").arg(hexText(job->Thread->ThreadID()));
        } else {
            d << QStringLiteral("\tThread=nil");
        }
        // The steps are the job object's operations.
        d << QStringLiteral("\tBeforeJobRun=%1").arg(pointerText(job->Job.get()));
        d << QStringLiteral("\tJobRun=%1").arg(pointerText(job->Job.get()));
        d << QStringLiteral("\tAfterJobRun=%1").arg(pointerText(job->Job.get()));
    }
    d << QStringLiteral("\r\n-- FActiveGroups -- (item = TGroupItem) ");
    d << QStringLiteral("Current=%1").arg(current);
    d << QStringLiteral("Count=%1").arg(m_groups.Count());
    for (int i = 0; i < m_groups.Count(); ++i) {
        const TGroupItem *item = m_groups.Item(i);
        d << QStringLiteral("Item=%1").arg(i);
        d << QStringLiteral("\tFGroupID=%1").arg(item->FGroupID);
        d << QStringLiteral("\tFJobsCount=%1").arg(item->FJobsCount);
        d << QStringLiteral("\tFActiveJobsCount=%1").arg(item->FActiveJobsCount);
        d << (item->FForbidden ? QStringLiteral("\tFForbidden=TRUE") : QStringLiteral("\tFForbidden=FALSE"));
    }
    return d;
}

// ---- TQueueMgr ------------------------------------------------------------------

TQueueMgr::TQueueMgr(int maxThreads, TThreadPool::TThreadClass threadClass, bool Named) : TBaseThread(true)
{
    const auto name = [Named](const QString &Name) { return Named ? Name : QString(); };
    // These events stay set until they are reset, so a wake-up that comes while the scheduler is
    // busy is not lost.
    m_terminate = std::make_unique<Event>(name(EVENT_TERMINATE), true, false);
    m_rescan = std::make_unique<Event>(name(EVENT_RESCAN), true, false);
    m_debug = std::make_unique<Event>(name(EVENT_DEBUG), true, false);
    {
        std::lock_guard lock(m_queueLock);
        m_jobs = std::make_unique<TJobsList>();
    }
    m_pool = std::make_unique<TThreadPool>(maxThreads, ThreadID(), std::move(threadClass));
    // Both callbacks are in place before the scheduler can start a worker, so the first job that
    // ends already finds them.
    m_pool->OnRoom = [this] { poolHasRoom(); };
    m_pool->SetRunEndedHook([this](TBaseThread *worker) { return runNextOn(worker); });
    Resume(); // the thread runs once everything it uses exists
}

TQueueMgr::~TQueueMgr()
{
    if (!Finished()) {
        // The event wakes the scheduler from its endless wait, so that it can notice the request
        // to end.
        m_terminate->set();
        TerminateAndWaitFor();
    }
    WaitFor();
    {
        std::lock_guard chain(m_chainLock);
        // Taking the chain lock waits for a callback that is running, and the flag makes later
        // ones return at once. Without it a worker could use the events or the job list while they
        // are freed below.
        m_chainClosed = true;
    }
    m_rescan.reset();
    m_debug.reset();
    m_terminate.reset();
    {
        std::lock_guard lock(m_queueLock);
        m_jobs.reset();
    }
    // The pool goes last: its workers may still call back until then, and they find the chain
    // closed.
    m_pool.reset();
}

QStringList TQueueMgr::DebugDump() const
{
    std::lock_guard lock(m_dumpLock);
    return m_debugDump;
}

void TQueueMgr::Execute()
{
    // Set by a destructor so that the end is signalled on every way out, also when the wait error
    // below is thrown.
    struct FinishedMark
    {
        Event &e;
        ~FinishedMark() { e.set(); }
    } mark{m_finished};
    zb::platform::ensureThreadQueue(); // the workers' end notices come here
    // The order fixes the cases below: 0 rescan, 1 terminate, 2 debug, and 3, one past the events,
    // for a thread message.
    const std::vector<zb::platform::Waitable *> events{m_rescan.get(), m_terminate.get(), m_debug.get()};
    while (!Terminated()) {
        const auto r = zb::platform::waitForAnyObjectOrMessage(events, zb::platform::kInfinite);
        switch (r.index) {
        case 0:
            // One call starts at most one job. RESCAN stays set while more can be started, so the
            // next wait returns at once, and termination is checked between two jobs.
            rescan();
            break;
        case 1:
            m_terminate->reset();
            Terminate();
            break;
        case 2: {
            // The text is built before the dump lock is taken, so a reader of DebugDump waits only
            // for the move.
            QStringList dump = m_jobs->Dump();
            {
                std::lock_guard lock(m_dumpLock);
                m_debugDump = std::move(dump);
            }
            // Counted after the text is stored, so whoever sees the new count finds the new dump.
            ++m_dumps;
            m_debug->reset();
            break;
        }
        case 3:
            // End notices; anything else in the queue is dropped so that it
            // cannot keep waking the loop.
            while (auto msg = zb::platform::peekThreadMessage(true)) {
                if (msg->message == WM_BASETHREAD_STOPPED)
                    workerStopped(msg->wParam);
            }
            break;
        default:
            throw std::runtime_error("ERROR WAITING EVENT");
        }
    }
}

void TQueueMgr::rescan()
{
    // A TERMINATE that arrives while jobs keep the scheduler busy still ends it.
    if (Terminated() || m_terminate->isSet()) {
        Terminate();
        return;
    }
    TJobsList &jobs = *m_jobs;
    std::lock_guard lock(jobs.mutex());
    // Decided under the list lock: an AddJob between the test and the reset
    // would otherwise lose its wake-up.
    if (!jobs.IsReadyPresent() || m_pool->IsFull()) {
        m_rescan->reset();
        return;
    }
    const JobGroupId group = jobs.CurrentGroupID();
    // The turn moves on before the group is examined. A group that is forbidden or has no ready
    // job thus uses up its turn, and the next pass looks at the following one. Two groups with
    // ready jobs alternate, however many jobs either has.
    jobs.AdvanceCurrent(1);
    if (!jobs.IsGroupForbidden(group)) {
        if (TJob *job = jobs.FirstReadyJob(group)) {
            if (TBaseThread *worker = m_pool->AcquireThread()) {
                worker->GroupID = group;
                startJob(worker, job, group, m_pool->stateOf(worker));
            } else {
                jobs.AdvanceCurrent(-1); // the same group has the next turn
            }
        }
    }
    // Checked again because the job just started may have been the last ready one or may have
    // filled the pool. If neither holds, the event stays set for the next pass.
    if (!jobs.IsReadyPresent() || m_pool->IsFull())
        m_rescan->reset();
}

void TQueueMgr::startJob(TBaseThread *worker, TJob *job, JobGroupId group,
                         const std::shared_ptr<TThreadPool::WorkerState> &state)
{
    // The caller holds the list lock, which keeps the job and its group in place until the worker
    // has been started.
    TJobsList &jobs = *m_jobs;
    {
        // Counted here for both ways a job is started, by the scheduler or by a worker itself;
        // DeleteJob takes it back.
        QWriteLocker write(&jobs.ActiveGroups().Lock);
        if (TGroupItem *item = jobs.ActiveGroups().Find(group))
            ++item->FActiveJobsCount;
    }
    // A kill that came while the worker took this job itself stops it here,
    // on its own thread, where it cannot make the worker park with the job
    // still busy (TThreadPool::WorkerState).
    worker->OnBeforeRun = [before = job->BeforeJobRun(), state](TBaseThread *t, QVariant &p) {
        if (state)
            TThreadPool::BeginSteps(t, *state);
        before(t, p);
    };
    worker->BeforeRunParams = job->BeforeRunParam;
    worker->OnRun = job->JobRun();
    worker->RunParams = job->RunParam;
    // The pool learns when the last step is done: from then on a kill must
    // not wake the worker.
    worker->OnAfterRun = [after = job->AfterJobRun(), state](TBaseThread *t, QVariant &p) {
        // A destructor sets the flag, so it is also set when the job's last step throws. The
        // closure's shared pointer keeps the state alive until then.
        struct Done
        {
            TThreadPool::WorkerState *s;
            ~Done() { if (s) s->jobFinished = true; }
        } done{state.get()};
        after(t, p);
    };
    worker->AfterRunParams = job->AfterRunParam;
    // Thread comes before SetState, which files the busy job under that thread's handle. Start is
    // last, because the worker may run as soon as it is called and needs its steps and parameters
    // complete.
    job->Thread = worker;
    jobs.SetState(job, jsBusy);
    worker->Start();
}

bool TQueueMgr::runNextOn(TBaseThread *worker)
{
    // Lets a worker whose job has ended go on with another one, without a round trip through the
    // scheduler. True means the worker has been given its next job; false leaves the finished job
    // in the list for workerStopped. The chain lock is taken before the list lock, as in
    // poolHasRoom.
    std::lock_guard chain(m_chainLock);
    if (m_chainClosed || Terminated() || m_terminate->isSet())
        return false;
    const auto state = m_pool->stateOf(worker);
    if (!state || state->broken)
        return false;
    TJobsList &jobs = *m_jobs;
    std::lock_guard lock(jobs.mutex());
    // The finished job is still filed as busy under this worker's handle, which is how it is
    // found.
    TJob *done = jobs.FindBusyJob(worker->Handle());
    if (!done || !jobs.IsReadyPresent())
        return false;
    // The groups' turn as the scheduler takes it, but a group without a
    // ready job does not end the search.
    TJob *next = nullptr;
    JobGroupId group = 0;
    // One round over the groups at most, so the loop ends even when the ready jobs all belong to
    // forbidden groups. With three groups it makes up to three turns and stops at the first ready
    // job.
    for (int turns = jobs.ActiveGroups().Count(); turns > 0 && !next; --turns) {
        group = jobs.CurrentGroupID();
        jobs.AdvanceCurrent(1);
        if (!jobs.IsGroupForbidden(group))
            next = jobs.FirstReadyJob(group);
    }
    if (!next)
        return false;
    // The finished job is removed only now that a successor is known. Had it been deleted before
    // the search, a false answer would leave workerStopped nothing to find, and the worker would
    // not be released.
    done->Thread = nullptr;
    jobs.DeleteJob(done);
    // The worker may pass to another group here, so the pool is told before the next job is
    // started on it.
    m_pool->Reassign(worker, group);
    startJob(worker, next, group, state);
    return true;
}

void TQueueMgr::poolHasRoom()
{
    std::lock_guard chain(m_chainLock);
    if (m_chainClosed)
        return;
    // Under the list lock: the scheduler decides to reset RESCAN under it.
    std::lock_guard lock(m_jobs->mutex());
    m_rescan->set();
}

void TQueueMgr::workerStopped(std::uintptr_t handle)
{
    TJobsList &jobs = *m_jobs;
    {
        std::lock_guard lock(jobs.mutex());
        // A notice whose handle has no busy job is passed over.
        if (TJob *job = jobs.FindBusyJob(handle)) {
            // The worker goes back before the job is deleted, since the job holds the pointer to
            // it.
            m_pool->ReleaseThread(job->Thread);
            job->Thread = nullptr;
            jobs.DeleteJob(job);
        }
    }
    // A place in the pool has become free, so waiting jobs get another pass; without it they could
    // wait until the next AddJob.
    if (jobs.IsReadyPresent() && !m_pool->IsFull())
        m_rescan->set();
}

// ---- TJobManager ------------------------------------------------------------

TJobManager::~TJobManager()
{
    QueueFree();
}

void TJobManager::QueueCreate(int maxThreads, TThreadPool::TThreadClass threadClass)
{
    // The names are another scheduler's while it lives.
    const bool named = !Event::open(EVENT_RESCAN) && !Event::open(EVENT_TERMINATE);
    m_terminate = std::make_unique<Event>(named ? EVENT_TERMINATE : QString(), true, false);
    if (!m_terminate)
        throw std::runtime_error("Event TERMINATE not created");
    m_mgr = std::make_unique<TQueueMgr>(maxThreads, std::move(threadClass), named);
}

void TJobManager::QueueFree()
{
    if (!m_mgr)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    // Only the main thread serves events while it waits below; a job may depend on them to finish.
    const bool mainThread = app && QThread::currentThread() == app->thread();
    // Every job ends first, while the scheduler still takes the workers' end
    // notices: the counts of a job's owner then fall only as its jobs end,
    // also for an owner that goes during the wait (a tool window freed by an
    // event served here kills its jobs and waits for their counts to fall
    // before it frees what they use). No job is taken from now on.
    {
        std::lock_guard lock(m_mgr->QueueLock());
        m_closing = true;
        m_mgr->JobsList().AbortJobs(0, QString());
        m_mgr->Pool().StopGroupThreads(0);
    }
    const auto listed = [this] {
        // Taken anew for each count, so that the scheduler can get the lock between two checks and
        // remove finished jobs.
        std::lock_guard lock(m_mgr->JobsList().mutex());
        return m_mgr->JobsList().Count();
    };
    while (listed() > 0) {
        if (mainThread)
            zb::platform::processEventsNested(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The scheduler's own event (of the name, or without one). It is set
    // again until the scheduler has ended.
    do {
        m_mgr->TerminateEvent().set();
        if (mainThread)
            QCoreApplication::processEvents();
    } while (!m_mgr->WaitFinished(10));
    m_mgr.reset();
    m_terminate.reset();
    // Cleared after everything has gone, so that a later QueueCreate gives a manager that accepts
    // jobs again.
    m_closing = false;
}

QString TJobManager::AddJob(JobGroupId GroupID, IJob *Job, const QVariant &BeforeRunParam, const QVariant &RunParam,
                            const QVariant &AfterRunParam)
{
    // An empty text means that the job was not queued, here and below.
    if (!m_mgr || !Job)
        return {};
    // Made before the lock: the queue lock is contended by every worker that
    // queues jobs, and making a job allocates.
    auto job = std::make_unique<TJob>(GroupID, Job, BeforeRunParam, RunParam, AfterRunParam);
    // Read before the job is handed over: a worker may run it and have it deleted before this
    // function returns, as that takes only the list lock.
    QString id = job->JobID();
    std::lock_guard lock(m_mgr->QueueLock());
    TJobsList &jobs = m_mgr->JobsList();
    // A refused job is still held by the unique pointer, which frees it on return.
    if (m_closing || jobs.IsGroupForbidden(GroupID))
        return {};
    TThreadPool &pool = m_mgr->Pool();
    // The room test runs under the list lock, so it is decided together with the insertion whether
    // RESCAN is needed.
    jobs.AddJob(job.release(), &m_mgr->Rescan(), [&pool] { return !pool.IsFull(); });
    ++AddJobCalls;
    return id;
}

HRESULT TJobManager::PauseJobs(JobGroupId GroupID, const QString &JobID)
{
    if (!m_mgr)
        return E_UNEXPECTED;
    std::lock_guard lock(m_mgr->QueueLock());
    m_mgr->JobsList().PauseJobs(GroupID, JobID);
    return S_OK;
}

HRESULT TJobManager::ResumeJobs(JobGroupId GroupID, const QString &JobID)
{
    if (!m_mgr)
        return E_UNEXPECTED;
    std::lock_guard lock(m_mgr->QueueLock());
    m_mgr->JobsList().ResumeJobs(GroupID, JobID);
    // Set even if nothing became ready; the scheduler then finds no work and resets it.
    m_mgr->Rescan().set();
    return S_OK;
}

HRESULT TJobManager::KillJobs(JobGroupId GroupID, const QString &JobID)
{
    if (!m_mgr)
        return E_UNEXPECTED;
    std::lock_guard lock(m_mgr->QueueLock());
    ++KillJobsCalls;
    // Waiting jobs are removed and the group is forbidden before its threads are stopped. In the
    // other order a worker could end one job and take the next of the same group in between.
    m_mgr->JobsList().AbortJobs(GroupID, JobID);
    m_mgr->Pool().StopGroupThreads(GroupID);
    m_mgr->Rescan().set();
    return S_OK;
}

HRESULT TJobManager::GetGroupCounts(JobGroupId GroupID, std::int32_t *JobCount, std::int32_t *RunningCount)
{
    if (!JobCount || !RunningCount)
        return E_POINTER;
    // Without a scheduler the answer is 0 for both counts with S_OK, so a caller that waits for
    // its jobs to end is not held up after QueueFree.
    int jobs = 0, running = 0;
    if (m_mgr) {
        std::lock_guard lock(m_mgr->QueueLock());
        m_mgr->JobsList().GetJobsCount(GroupID, jobs, running);
    }
    *JobCount = jobs;
    *RunningCount = running;
    return S_OK;
}

void TJobManager::RequestDebugDump()
{
    // This only asks for the dump. The scheduler thread makes it later, and DebugDump returns the
    // previous text until then.
    if (m_mgr)
        m_mgr->DebugEvent().set();
}

void TJobManager::SetRescan()
{
    if (m_mgr)
        m_mgr->Rescan().set();
}

} // namespace zb::host
