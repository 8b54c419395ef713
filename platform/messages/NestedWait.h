#pragma once
// Waits nested in the handler that runs them: an event loop run until an
// answer, a load's end or a worker's notice comes, with an optional
// time-out, or a handler's own poll that serves the thread's events.
//
// Such a loop must wake the thread's event dispatcher before it runs. The
// events queued before the current handler began count as delivered to the
// pass that runs it, and the desktop's event dispatcher (the glib one) hands
// them to a loop nested in that pass only when something new wakes it. A
// wait started from a queued handler (a queued signal or call, a posted
// event, a close asked for by the host) for an answer already queued behind
// it would otherwise sleep to its time-out, or for ever without one; so
// would a browser engine whose next piece of work is queued there, since it
// asks for no more while that one waits.
//
//   zb::platform::NestedWait wait;
//   bool ok = false;
//   QObject::connect(view, &QWebEngineView::loadFinished, wait.context(), [&](bool Ok) {
//       ok = Ok;
//       wait.finish();
//   });
//   view->load(url);
//   if (!wait.wait(30000))
//       ... // timed out
//
// Main thread or any thread with an event loop; the object belongs to the
// thread that made it and waits there.

#include <QtCore/QEventLoop>

#include <functional>
#include <memory>

namespace zb::platform {

// Runs Loop as a wait nested in the current handler: wakes the dispatcher,
// then Loop.exec(Flags). Answers what exec answers.
int execNested(QEventLoop &Loop, QEventLoop::ProcessEventsFlags Flags = QEventLoop::AllEvents);
// One turn of a handler that polls for a condition while it serves the
// thread's events: wakes the dispatcher, then handles what is pending for at
// most MaxMs milliseconds, without waiting for more (as
// QCoreApplication::processEvents(Flags, MaxMs)).
void processEventsNested(QEventLoop::ProcessEventsFlags Flags, int MaxMs);

class NestedWait
{
public:
    NestedWait();
    ~NestedWait();
    NestedWait(const NestedWait &) = delete;
    NestedWait &operator=(const NestedWait &) = delete;

    // What the awaited signals connect to: their connections end with the
    // wait's object, so a late signal finds nothing to call.
    QObject *context() const;

    // Ends the wait. Before wait() runs, wait() then answers true at once
    // (an answer given synchronously is not lost). Any thread.
    void finish();
    // The same as a callable that stays safe after this object is gone, for
    // answers that may come later (callbacks held by an engine or a worker).
    std::function<void()> finisher() const;
    bool isFinished() const;

    // Runs the nested loop until finish() or TimeoutMs milliseconds (a
    // negative TimeoutMs: no limit). True when finished, false when the time
    // ran out. Flags as for QEventLoop::exec (ExcludeUserInputEvents keeps
    // the user's clicks and keys for after the wait).
    bool wait(int TimeoutMs = -1, QEventLoop::ProcessEventsFlags Flags = QEventLoop::AllEvents);

private:
    struct State;
    std::unique_ptr<QEventLoop> m_loop;
    std::shared_ptr<State> m_state;
};

} // namespace zb::platform
