/*
 * Carries a job through its three steps on a worker: the first records the worker, the second
 * calls Execute, the last reports completion in the main thread and forgets the worker.
 * Cancellation is a flag that CheckStopped reads together with the worker's own stop state.
 */
#include "tools/searchengine/JobThread.h"

#include "platform/kernel/Kernel.h"
#include "platform/text/DateTime.h"
#include "shared/zbcommon/BaseThread.h"

#include <cerrno>
#include <cstring>

TJobThread::TJobThread() = default;

TJobThread::~TJobThread()
{
    try {
        if (OnDestroy)
            OnDestroy(this);
    } catch (...) {
        // The parent's counter may be off now, but its event must still be
        // set, or it waits for ever.
    }
    if (!EventName.isEmpty()) {
        if (auto event = zb::platform::Event::open(EventName))
            event->set();
    }
}

HRESULT TJobThread::BeforeJobRun(TBaseThread *Thread, const QVariant &)
{
    Worker = Thread;
    WorkerHandle = Thread ? Thread->Handle() : 0;
    return S_OK;
}

HRESULT TJobThread::JobRun(TBaseThread *, const QVariant &)
{
    try {
        Execute();
    } catch (...) {
        // Later calls into the main thread run directly.
        Worker = nullptr;
    }
    return S_OK;
}

HRESULT TJobThread::AfterJobRun(TBaseThread *, const QVariant &)
{
    try {
        // Must come before Worker is cleared, since Synchronize reaches the main thread through
        // it.
        if (OnComplete)
            Synchronize([this] { OnComplete(this); });
    } catch (...) {
    }
    Worker = nullptr;
    return S_OK;
}

bool TJobThread::CheckStopped()
{
    // A stop seen on the worker is copied into FCancelled, so later calls answer true even once
    // Worker is null.
    if (FCancelled || Stopped(Worker)) {
        FCancelled = true;
        return true;
    }
    return false;
}

void TJobThread::Synchronize(const std::function<void()> &Method)
{
    if (!Method)
        return;
    InMainThread(Worker, Method);
}

void TJobThread::NotifyManager()
{
    if (JobManager)
        JobManager->AddJob(GroupID, this, QVariant(), QVariant(), QVariant());
}

QString SystemErrorText(int Code)
{
    char buffer[256] = {};
    // The GNU form of strerror_r returns the text, which need not lie in buffer; use the returned
    // pointer.
    const char *text = strerror_r(Code, buffer, sizeof buffer);
    return QStringLiteral("Error %1: %2").arg(Code).arg(QString::fromLocal8Bit(text));
}

void TJobThread::LogLastError(const QString &ToolName)
{
    // Read first, before another call can overwrite errno.
    const int code = errno;
    if (Host)
        Host->Talk(ToolName, SiteID, SystemErrorText(code), 1, zb::platform::now());
}
