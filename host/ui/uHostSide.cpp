/*
 * Forwards plug-in calls to the main window's form, its job manager and its message queue. The
 * form and job pointers are tested at call time, so an object still referenced after Detach
 * answers without touching what is gone. Job calls hold m_lock shared while they use m_jobs, and
 * Detach takes it exclusively to clear both pointers. Talk goes another way: it posts an envelope
 * to the stored window handle and needs neither pointer nor lock.
 */
#include "host/ui/uHostSide.h"

#include "host/core/Queue.h"
#include "host/ui/Main.h"

namespace zb::host {

bool PostMessengerLine(zb::platform::HWND window, const QString &PluginName, const QString &SiteID,
                       const QString &Message, std::int32_t Status, double TimeStamp)
{
    // The envelope travels as a bare pointer in WPARAM and must outlive this call, which does not
    // wait for the handler, so it is allocated on the heap.
    auto *envelope = new TMessengerEnvelope{PluginName, SiteID, Message, Status, TimeStamp};
    // The handler frees what it takes; an envelope that no handler takes
    // (a window closed with the message queued, a target that ignores it)
    // is freed when the message is dropped.
    return zb::platform::postMessage(window, WM_MESSENGER_ENVELOPE, reinterpret_cast<zb::platform::WPARAM>(envelope), 0,
                                     [envelope] { delete envelope; });
}

THostSide::THostSide(THostForm *form, TJobManager *jobs, zb::platform::HWND window)
    : m_form(form), m_jobs(jobs), m_window(window)
{
}

void THostSide::Detach()
{
    // The exclusive lock waits for job calls already running under the shared one; later calls
    // find null. Detach must therefore come before the job manager is destroyed.
    std::unique_lock lock(m_lock);
    m_jobs = nullptr;
    m_form = nullptr;
}

HRESULT THostSide::GetApplication(std::uintptr_t *Value)
{
    return m_form ? m_form->GetApplication(Value) : E_UNEXPECTED;
}

HRESULT THostSide::GetScreen(std::uintptr_t *Value)
{
    return m_form ? m_form->GetScreen(Value) : E_UNEXPECTED;
}

HRESULT THostSide::OnPluginFormActivate(zb::platform::HWND Handle)
{
    return m_form ? m_form->OnPluginFormActivate(Handle) : E_UNEXPECTED;
}

HRESULT THostSide::OnPluginFormDeactivate(zb::platform::HWND Handle)
{
    return m_form ? m_form->OnPluginFormDeactivate(Handle) : E_UNEXPECTED;
}

HRESULT THostSide::OnPluginFormHide(zb::platform::HWND Handle)
{
    return m_form ? m_form->OnPluginFormHide(Handle) : E_UNEXPECTED;
}

QStringList THostSide::GetSiteParameters()
{
    if (!m_form)
        return {};
    try {
        return m_form->GetSiteParameters();
    } catch (...) {
        // Nothing crosses the module boundary: the host reports it itself.
        m_form->AppException(std::current_exception());
        return {};
    }
}

zb::com::ComPtr<IJobManager> THostSide::GetJobManager()
{
    // Hands out this object and not m_jobs, so that calls through the returned pointer keep the
    // lock and the null test after Detach.
    return zb::com::ComPtr<IJobManager>(static_cast<IJobManager *>(this));
}

std::int32_t THostSide::Talk(const QString &PluginName, const QString &SiteID, const QString &Message,
                             std::int32_t Status, double TimeStamp)
{
    return PostMessengerLine(m_window, PluginName, SiteID, Message, Status, TimeStamp) ? 1 : 0;
}

QString THostSide::AddJob(JobGroupId GroupID, IJob *Job, const QVariant &BeforeRunParam, const QVariant &RunParam,
                          const QVariant &AfterRunParam)
{
    std::shared_lock lock(m_lock);
    return m_jobs ? m_jobs->AddJob(GroupID, Job, BeforeRunParam, RunParam, AfterRunParam) : QString();
}

HRESULT THostSide::PauseJobs(JobGroupId GroupID, const QString &JobID)
{
    std::shared_lock lock(m_lock);
    return m_jobs ? m_jobs->PauseJobs(GroupID, JobID) : E_UNEXPECTED;
}

HRESULT THostSide::ResumeJobs(JobGroupId GroupID, const QString &JobID)
{
    std::shared_lock lock(m_lock);
    return m_jobs ? m_jobs->ResumeJobs(GroupID, JobID) : E_UNEXPECTED;
}

HRESULT THostSide::KillJobs(JobGroupId GroupID, const QString &JobID)
{
    std::shared_lock lock(m_lock);
    return m_jobs ? m_jobs->KillJobs(GroupID, JobID) : E_UNEXPECTED;
}

HRESULT THostSide::GetGroupCounts(JobGroupId GroupID, std::int32_t *JobCount, std::int32_t *RunningCount)
{
    std::shared_lock lock(m_lock);
    if (m_jobs)
        return m_jobs->GetGroupCounts(GroupID, JobCount, RunningCount);
    // After Detach the counts are zero with S_OK, not a failure, but null pointers are still
    // refused before the zeros are written.
    if (!JobCount || !RunningCount)
        return E_POINTER;
    *JobCount = *RunningCount = 0;
    return S_OK;
}

} // namespace zb::host
