#pragma once
// The host's side of a tool as the audit engine and window see it, without
// the host program: site parameters, the job manager it is given and the
// message log as a callback. Window notices are accepted and ignored.

#include "platform/com/ComObject.h"
#include "shared/zbcommon/PluginLib_TLB.h"

#include <functional>

namespace zb::host {
class TJobManager;
}

namespace zb::testing {

class LocalHost : public zb::com::ComObject<LocalHost, IHost, IHost2, IJobManager>
{
public:
    using TalkFn = std::function<void(const QString &Message, int Status)>;
    using ParamsFn = std::function<QStringList()>;
    LocalHost(zb::host::TJobManager *Jobs, ParamsFn Params, TalkFn Talk);

    HRESULT GetApplication(std::uintptr_t *Value) override;
    HRESULT GetScreen(std::uintptr_t *Value) override;
    HRESULT OnPluginFormActivate(zb::platform::HWND) override { return S_OK; }
    HRESULT OnPluginFormDeactivate(zb::platform::HWND) override { return S_OK; }
    HRESULT OnPluginFormHide(zb::platform::HWND) override { return S_OK; }
    QStringList GetSiteParameters() override { return m_params(); }
    zb::com::ComPtr<IJobManager> GetJobManager() override { return zb::com::ComPtr<IJobManager>(this); }
    std::int32_t Talk(const QString &PluginName, const QString &SiteID, const QString &Message, std::int32_t Status,
                      double Time) override;

    QString AddJob(JobGroupId GroupID, IJob *Job, const QVariant &BeforeRunParam, const QVariant &RunParam,
                   const QVariant &AfterRunParam) override;
    HRESULT PauseJobs(JobGroupId GroupID, const QString &JobID) override;
    HRESULT ResumeJobs(JobGroupId GroupID, const QString &JobID) override;
    HRESULT KillJobs(JobGroupId GroupID, const QString &JobID) override;
    HRESULT GetGroupCounts(JobGroupId GroupID, std::int32_t *JobCount, std::int32_t *RunningCount) override;

    // Called with each job before it is queued; it may raise, as a job
    // manager that refuses a job does (tests of the callers' error paths).
    std::function<void(IJob *Job)> OnAddJob;

private:
    zb::host::TJobManager *m_jobs;
    ParamsFn m_params;
    TalkFn m_talk;
};

} // namespace zb::testing
