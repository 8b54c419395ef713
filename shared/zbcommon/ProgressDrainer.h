#pragma once
// ProgressDrainer: the window's side of a ProgressBuffer. Pending() is what
// the buffer's OnPending calls: from any thread it queues one call to the
// main thread per batch and never waits; in the main thread the drainer then
// waits kDrainDelayMs, so that a batch gathers many items, and calls Drain,
// which takes the buffer's batch and updates the window's models at once.
//
//   TMyForm::TMyForm() : m_drainer([this] { drainProgress(); }, this) {}
//   void TMyForm::ProgressPending() { m_drainer.Pending(); }   // any thread
//   void TMyForm::drainProgress() { m_model->ApplyBatch(m_engine->TakeProgress()); }
//
// The drainer lives in the thread that creates it (the window's, the main
// thread); Drain runs there. A drainer destroyed with a call still queued
// drops the call.

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <atomic>
#include <functional>

namespace zb::common {

// A batch is drained this long after the first of its items waits: long
// enough to gather many items into one model update, short enough to look
// live.
inline constexpr int kDrainDelayMs = 40;

class ProgressDrainer : public QObject
{
    Q_OBJECT
public:
    explicit ProgressDrainer(std::function<void()> Drain, QObject *Parent = nullptr, int DelayMs = kDrainDelayMs);

    // Any thread: one queued call per batch, never a wait.
    void Pending();
    // Main thread: drains what waits now, without the delay (a scan that
    // ended shows its last batch at once).
    void DrainNow();
    // Main thread: a drain that is due does not happen; the next Pending
    // queues a drain again (what waited is then drained with it).
    void Stop();

    // The drains run so far.
    int DrainCount() const { return FDrains; }

private:
    void drain();

    std::function<void()> FDrain;
    QTimer FTimer;
    std::atomic<bool> FQueued{false};
    int FDrains = 0;
};

} // namespace zb::common
