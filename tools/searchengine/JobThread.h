#pragma once
// TJobThread: the base of the ranking and page analysis jobs on the host's
// job manager. A creator fills the public fields, then either submits the job
// (NotifyManager: the manager holds it from then on) or, never submitting it,
// releases its own reference.
//
//   class TPing : public TJobThread {
//       void Execute() override { while (!CheckStopped()) ...; Synchronize([this] { ... }); }
//   };
//   auto job = zb::com::makeObject<TPing>();
//   job->JobManager = manager; job->GroupID = windowHandle; job->EventName = parentEvent;
//   job->OnDestroy = [parent](TJobThread *) { parent->ChildGone(); };
//   job->NotifyManager();
//
// Threads: the IJob steps run on the manager's worker; OnComplete runs in the
// main thread; OnDestroy runs in whatever thread drops the last reference, so
// it must be safe from any thread. Cancel may be called from any thread and
// is seen at the job's next CheckStopped.
//
// Errors: an exception that leaves Execute ends the run quietly (descendants
// report their own failures first); so does one of OnComplete. Nothing leaves
// an IJob step.

#include "shared/zbcommon/PluginLib_TLB.h"
#include "shared/zbcommon/ToolJob.h"

#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <functional>

class TJobThread : public zb::common::ToolJob<TJobThread>
{
public:
    using TJobNotify = std::function<void(TJobThread *Sender)>;

    TJobThread();
    // Calls OnDestroy, then sets the named event EventName (also when
    // OnDestroy raised).
    ~TJobThread() override;

    HRESULT BeforeJobRun(TBaseThread *Thread, const QVariant &) override;
    HRESULT JobRun(TBaseThread *Thread, const QVariant &) override;
    HRESULT AfterJobRun(TBaseThread *Thread, const QVariant &) override;

    // True once the job was cancelled or its worker was told to stop; a job
    // that saw a stop stays cancelled.
    bool CheckStopped();
    void Cancel() { FCancelled = true; }
    bool Cancelled() const { return FCancelled; }
    // Runs Method in the main thread and waits for it; without a worker (not
    // running, or after an exception of the run) it runs at once here.
    // Exceptions of Method come back to the caller. Calls nest.
    void Synchronize(const std::function<void()> &Method);
    // Submits the job to JobManager in GroupID; the manager's reference keeps
    // it alive from then on.
    void NotifyManager();
    // The calling thread's last system error (errno), as "Error <code>: <text>",
    // to the message log under ToolName with status 1 (error).
    void LogLastError(const QString &ToolName);
    // A headless driver or a test: where Synchronize sends its calls.
    using ToolJob::SetMainThreadCaller;

    std::uintptr_t WorkerHandle = 0;
    TJobNotify OnDestroy;
    TJobNotify OnComplete;
    TBaseThread *Worker = nullptr;
    QString EventName;
    zb::com::ComPtr<IJobManager> JobManager;
    zb::com::ComPtr<IHost2> Host;
    QString SiteID;
    JobGroupId GroupID = 0;

protected:
    virtual void Execute() = 0;

private:
    std::atomic<bool> FCancelled{false};
};

// The system error text of a code (errno), "Error <code>: <text>".
QString SystemErrorText(int Code);
