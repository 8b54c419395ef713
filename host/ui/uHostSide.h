#pragma once
// The host interfaces that the main window hands to the plug-ins (IHost, with
// IHost2 and IJobManager reached through QueryInterface on the same object).
// They forward to the main window while it lives; afterwards every call
// fails softly (E_UNEXPECTED, an empty answer), so a plug-in that keeps its
// reference too long does no harm. IJobManager and IHost2 may be called from
// any thread.

#include "platform/com/ComObject.h"
#include "platform/messages/Messages.h"
#include "shared/zbcommon/PluginLib_TLB.h"

#include <QtCore/QPointer>

#include <shared_mutex>

namespace zb::host {

class THostForm;
class TJobManager;

class THostSide : public zb::com::ComObject<THostSide, IHost, IHost2, IJobManager>
{
public:
    THostSide(THostForm *form, TJobManager *jobs, zb::platform::HWND window);
    // The window goes: later calls answer failures.
    void Detach();

    // IHost (main thread)
    HRESULT GetApplication(std::uintptr_t *Value) override;
    HRESULT GetScreen(std::uintptr_t *Value) override;
    HRESULT OnPluginFormActivate(zb::platform::HWND Handle) override;
    HRESULT OnPluginFormDeactivate(zb::platform::HWND Handle) override;
    HRESULT OnPluginFormHide(zb::platform::HWND Handle) override;
    QStringList GetSiteParameters() override;
    zb::com::ComPtr<IJobManager> GetJobManager() override;

    // IHost2 (any thread)
    std::int32_t Talk(const QString &PluginName, const QString &SiteID, const QString &Message, std::int32_t Status,
                      double TimeStamp) override;

    // IJobManager (any thread)
    QString AddJob(JobGroupId GroupID, IJob *Job, const QVariant &BeforeRunParam, const QVariant &RunParam,
                   const QVariant &AfterRunParam) override;
    HRESULT PauseJobs(JobGroupId GroupID, const QString &JobID) override;
    HRESULT ResumeJobs(JobGroupId GroupID, const QString &JobID) override;
    HRESULT KillJobs(JobGroupId GroupID, const QString &JobID) override;
    HRESULT GetGroupCounts(JobGroupId GroupID, std::int32_t *JobCount, std::int32_t *RunningCount) override;

private:
    QPointer<THostForm> m_form;
    std::shared_mutex m_lock;
    TJobManager *m_jobs;
    zb::platform::HWND m_window;
};

// Posts one message-log line (message 3001) to a host window; false when the
// window is gone. The envelope is freed by the window's handler, or when the
// message is dropped undelivered or unhandled.
bool PostMessengerLine(zb::platform::HWND window, const QString &PluginName, const QString &SiteID,
                       const QString &Message, std::int32_t Status, double TimeStamp);

} // namespace zb::host
