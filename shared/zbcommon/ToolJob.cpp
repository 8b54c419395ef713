#include "shared/zbcommon/ToolJob.h"

#include "shared/zbcommon/BaseThread.h"

namespace zb::common {

void MainThreadCaller::RunInMainThread(TBaseThread *Thread, const std::function<void()> &Call)
{
    if (Thread)
        Thread->SyncPost(TBaseThread::TThreadMethod(Call), INFINITE_WAIT);
    else
        Call();
}

bool JobStopped(TBaseThread *Thread)
{
    return Thread && Thread->GetStopped();
}

} // namespace zb::common
