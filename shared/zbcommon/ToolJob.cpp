/*
 * Connects a job's worker with the main thread and holds a closing window until its jobs have
 * ended. The parts depend on each other: a worker in RunInMainThread waits without limit, so
 * WaitForJobsToEnd must keep serving calls while it waits.
 */
#include "shared/zbcommon/ToolJob.h"

#include "shared/zbcommon/BaseThread.h"
#include "platform/messages/Messages.h"
#include "platform/messages/NestedWait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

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

void WaitForJobsToEnd(const std::function<bool()> &Running, const char *Who)
{
    QCoreApplication *app = QCoreApplication::instance();
    const bool mainThread = app && QThread::currentThread() == app->thread();
    QElapsedTimer waited;
    waited.start();
    bool told = false;
    while (Running()) {
        if (mainThread)
            zb::platform::processEventsNested(QEventLoop::AllEvents, 5);
        // Needed on every pass: a job blocked in a call to this thread could otherwise never end,
        // and Running would stay true.
        zb::platform::dispatchSentMessages();
        QThread::msleep(1);
        if (!told && waited.elapsed() > 60000) {
            told = true;
            qWarning("%s: its stopped jobs still run after a minute; waiting for them to end", Who);
        }
    }
}

} // namespace zb::common
