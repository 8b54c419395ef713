#include "tools/submission/engine/JobQueue.h"

#include "platform/com/ComObject.h"

struct TWindowJobQueue::State
{
    using Entry = TQueuedJob;
    IJobManager *Jobs = nullptr;
    JobGroupId Group = 0;
    mutable std::mutex Lock;
    std::deque<Entry> Waiting;
    bool Running = false;
    std::function<void()> RunningCancel;
    std::function<void()> *OnIdle = nullptr;

    // Hands the next waiting job to the manager, outside the lock (the
    // manager may release a slot, and so call back here, under its own).
    void startNext(const std::shared_ptr<State> &self);
    // A slot ended; Ran false: the manager released it unrun (its group was
    // killed, or the manager refused the job), which stops the queue.
    void ended(const std::shared_ptr<State> &self, bool Ran);
};

// The job manager's view of one queued job: runs it and, when it has ended
// (or is released unrun), lets the queue start the next.
class TWindowJobQueue::Slot : public zb::com::ComObject<Slot, IJob>
{
public:
    Slot(std::shared_ptr<State> Queue, zb::com::ComPtr<IJob> Job) : FQueue(std::move(Queue)), FJob(std::move(Job)) {}
    ~Slot() override
    {
        if (!FEnded)
            FQueue->ended(FQueue, false);
    }
    HRESULT BeforeJobRun(TBaseThread *Thread, const QVariant &Param) override { return FJob->BeforeJobRun(Thread, Param); }
    HRESULT JobRun(TBaseThread *Thread, const QVariant &Param) override { return FJob->JobRun(Thread, Param); }
    HRESULT AfterJobRun(TBaseThread *Thread, const QVariant &Param) override
    {
        HRESULT hr = S_OK;
        try {
            hr = FJob->AfterJobRun(Thread, Param);
        } catch (...) {
        }
        FEnded = true;
        FQueue->ended(FQueue, true);
        return hr;
    }

private:
    std::shared_ptr<State> FQueue;
    zb::com::ComPtr<IJob> FJob;
    bool FEnded = false;
};

void TWindowJobQueue::State::startNext(const std::shared_ptr<State> &self)
{
    Entry e;
    {
        std::lock_guard guard(Lock);
        if (Running || Waiting.empty())
            return;
        e = std::move(Waiting.front());
        Waiting.pop_front();
        Running = true;
        RunningCancel = e.Cancel;
    }
    // A manager that refuses the job (it answers an empty identifier)
    // releases the slot at once, which stops the queue like a kill.
    auto slot = zb::com::makeObject<Slot>(self, e.Job);
    Jobs->AddJob(Group, slot.get(), 1, e.Param, 1);
}

void TWindowJobQueue::State::ended(const std::shared_ptr<State> &self, bool Ran)
{
    std::deque<Entry> dropped;
    std::function<void()> idle;
    {
        std::lock_guard guard(Lock);
        Running = false;
        RunningCancel = nullptr;
        if (!Ran)
            dropped.swap(Waiting);
        if (Waiting.empty() && OnIdle)
            idle = *OnIdle;
    }
    for (const Entry &e : dropped)
        if (e.Cancel)
            e.Cancel();
    if (idle)
        idle();
    else
        startNext(self);
}

TWindowJobQueue::TWindowJobQueue(IJobManager *Jobs, JobGroupId Group) : d(std::make_shared<State>())
{
    d->Jobs = Jobs;
    d->Group = Group;
    d->OnIdle = &OnIdle;
}

TWindowJobQueue::~TWindowJobQueue()
{
    std::lock_guard guard(d->Lock);
    // Slots still held by the manager may end after the queue is gone.
    d->OnIdle = nullptr;
    d->Waiting.clear();
}

void TWindowJobQueue::Add(std::vector<TQueuedJob> Jobs)
{
    {
        std::lock_guard guard(d->Lock);
        for (TQueuedJob &j : Jobs)
            d->Waiting.push_back(std::move(j));
    }
    d->startNext(d);
}

void TWindowJobQueue::Stop()
{
    std::deque<State::Entry> dropped;
    std::function<void()> running;
    {
        std::lock_guard guard(d->Lock);
        dropped.swap(d->Waiting);
        running = d->RunningCancel;
    }
    for (const State::Entry &e : dropped)
        if (e.Cancel)
            e.Cancel();
    if (running)
        running();
}

bool TWindowJobQueue::Idle() const
{
    std::lock_guard guard(d->Lock);
    return !d->Running && d->Waiting.empty();
}

int TWindowJobQueue::Waiting() const
{
    std::lock_guard guard(d->Lock);
    return int(d->Waiting.size());
}
