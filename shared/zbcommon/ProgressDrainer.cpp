#include "shared/zbcommon/ProgressDrainer.h"

namespace zb::common {

ProgressDrainer::ProgressDrainer(std::function<void()> Drain, QObject *Parent, int DelayMs)
    : QObject(Parent), FDrain(std::move(Drain))
{
    FTimer.setSingleShot(true);
    FTimer.setInterval(DelayMs);
    connect(&FTimer, &QTimer::timeout, this, &ProgressDrainer::drain);
}

void ProgressDrainer::Pending()
{
    if (FQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(this, [this] { FTimer.start(); }, Qt::QueuedConnection);
}

void ProgressDrainer::DrainNow()
{
    FTimer.stop();
    drain();
}

void ProgressDrainer::Stop()
{
    FTimer.stop();
    // The next batch must be told again: a flag left set would silence
    // every later Pending.
    FQueued = false;
}

void ProgressDrainer::drain()
{
    // Cleared before the batch is taken: an item posted while the batch is
    // applied queues the next drain.
    FQueued = false;
    ++FDrains;
    if (FDrain)
        FDrain();
}

} // namespace zb::common
