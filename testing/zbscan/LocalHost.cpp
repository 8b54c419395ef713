#include "testing/zbscan/LocalHost.h"

#include "host/core/Queue.h"

namespace zb::testing {

LocalHost::LocalHost(zb::host::TJobManager *Jobs, ParamsFn Params, TalkFn Talk)
    : m_jobs(Jobs), m_params(std::move(Params)), m_talk(std::move(Talk))
{
}

HRESULT LocalHost::GetApplication(std::uintptr_t *Value)
{
    *Value = 0;
    return S_OK;
}

HRESULT LocalHost::GetScreen(std::uintptr_t *Value)
{
    *Value = 0;
    return S_OK;
}

std::int32_t LocalHost::Talk(const QString &, const QString &, const QString &Message, std::int32_t Status, double)
{
    if (m_talk)
        m_talk(Message, Status);
    return 1;
}

QString LocalHost::AddJob(JobGroupId GroupID, IJob *Job, const QVariant &BeforeRunParam, const QVariant &RunParam,
                          const QVariant &AfterRunParam)
{
    if (OnAddJob)
        OnAddJob(Job);
    return m_jobs->AddJob(GroupID, Job, BeforeRunParam, RunParam, AfterRunParam);
}

HRESULT LocalHost::PauseJobs(JobGroupId GroupID, const QString &JobID)
{
    return m_jobs->PauseJobs(GroupID, JobID);
}

HRESULT LocalHost::ResumeJobs(JobGroupId GroupID, const QString &JobID)
{
    return m_jobs->ResumeJobs(GroupID, JobID);
}

HRESULT LocalHost::KillJobs(JobGroupId GroupID, const QString &JobID)
{
    return m_jobs->KillJobs(GroupID, JobID);
}

HRESULT LocalHost::GetGroupCounts(JobGroupId GroupID, std::int32_t *JobCount, std::int32_t *RunningCount)
{
    return m_jobs->GetGroupCounts(GroupID, JobCount, RunningCount);
}

} // namespace zb::testing
