#pragma once
// The base of a tool's jobs on the host's job manager (IJob): the three
// steps with harmless defaults, the stop check and the main-thread call.
//
//   class TMyJob : public zb::common::ToolJob<TMyJob>
//   {
//   public:
//       explicit TMyJob(TMyEngine *E) : ToolJob(E->Window), FEngine(E) {}
//       HRESULT JobRun(TBaseThread *Thread, const QVariant &) override
//       {
//           while (!Stopped(Thread) && FEngine->Step()) {}
//           InMainThread(Thread, [this] { FEngine->Window->ShowDone(); });
//           return S_OK;
//       }
//   };
//   jobs->AddJob(group, zb::com::makeObject<TMyJob>(engine).get(), {}, {}, {});
//
// Threads: the steps run on the job manager's worker, which passes itself as
// Thread (nullptr when a test or a headless driver calls a step directly).
// A job does its engine work on the worker and only shows things in the main
// thread; it never calls its window to do engine work.
//
// Errors: an exception of a main-thread call comes back to the worker in
// InMainThread; a step catches what it can recover from and answers S_OK
// (the job manager does not look at the results).

#include "platform/com/ComObject.h"
#include "shared/zbcommon/PluginLib_TLB.h"

#include <functional>

namespace zb::common {

// Runs calls of a worker in the main thread. A tool's window is one (its
// default posts through the worker); a headless driver, whose "main thread"
// is the workers themselves, overrides RunInMainThread to call at once.
class MainThreadCaller
{
public:
    virtual ~MainThreadCaller() = default;
    // Runs Call in the main thread and waits for it, without a time-out;
    // exceptions of Call come back here. Thread is the calling worker
    // (TBaseThread::SyncPost); without one, Call runs at once.
    virtual void RunInMainThread(TBaseThread *Thread, const std::function<void()> &Call);
};

// The worker was told to stop: its group was killed or the host is closing.
// False without a worker.
bool JobStopped(TBaseThread *Thread);

// A tool's window that goes while its jobs run (the host ended the tool)
// kills them, then waits here until Running answers false, serving the
// calling thread's events and the calls sent to it meanwhile (a job's
// main-thread call waits for them). There is no time-out: returning while
// a job still runs would free what it uses. A killed job ends at its next
// stop check (a transfer at its next wait), and the job manager counts each
// job down as it ends, also while it is being freed (it ends every job
// before its scheduler). A wait longer than a minute is written to the
// debug log once, naming Who.
void WaitForJobsToEnd(const std::function<bool()> &Running, const char *Who);

// Extra: further interfaces of the job besides IJob.
template<typename Impl, typename... Extra>
class ToolJob : public zb::com::ComObject<Impl, IJob, Extra...>
{
public:
    HRESULT BeforeJobRun(TBaseThread *, const QVariant &) override { return S_OK; }
    HRESULT AfterJobRun(TBaseThread *, const QVariant &) override { return S_OK; }

protected:
    // Caller: where InMainThread sends its calls; nullptr: straight through
    // the worker (MainThreadCaller's default).
    explicit ToolJob(MainThreadCaller *Caller = nullptr) : FCaller(Caller) {}

    static bool Stopped(TBaseThread *Thread) { return JobStopped(Thread); }
    // Runs Call in the main thread and waits for it (see MainThreadCaller).
    void InMainThread(TBaseThread *Thread, const std::function<void()> &Call)
    {
        if (FCaller)
            FCaller->RunInMainThread(Thread, Call);
        else
            MainThreadCaller().RunInMainThread(Thread, Call);
    }
    void SetMainThreadCaller(MainThreadCaller *Caller) { FCaller = Caller; }

private:
    MainThreadCaller *FCaller;
};

} // namespace zb::common
