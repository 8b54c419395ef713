#include "platform/messages/NestedWait.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <mutex>

namespace zb::platform {

namespace {

void wakeDispatcher()
{
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

} // namespace

int execNested(QEventLoop &Loop, QEventLoop::ProcessEventsFlags Flags)
{
    wakeDispatcher();
    return Loop.exec(Flags);
}

void processEventsNested(QEventLoop::ProcessEventsFlags Flags, int MaxMs)
{
    wakeDispatcher();
    QCoreApplication::processEvents(Flags, MaxMs);
}

// Shared with the finishers, which may outlive the wait; Loop is cleared
// (under Lock) before the loop goes.
struct NestedWait::State
{
    std::mutex Lock;
    bool Finished = false;
    QEventLoop *Loop = nullptr;

    void finish()
    {
        std::lock_guard lock(Lock);
        Finished = true;
        if (!Loop)
            return;
        // A loop quits on its own thread; from another, the quit is queued
        // to it (the post wakes it).
        if (QThread::currentThread() == Loop->thread())
            Loop->quit();
        else
            QMetaObject::invokeMethod(Loop, &QEventLoop::quit, Qt::QueuedConnection);
    }
};

NestedWait::NestedWait()
    : m_loop(std::make_unique<QEventLoop>())
    , m_state(std::make_shared<State>())
{
    m_state->Loop = m_loop.get();
}

NestedWait::~NestedWait()
{
    std::lock_guard lock(m_state->Lock);
    m_state->Loop = nullptr;
}

QObject *NestedWait::context() const
{
    return m_loop.get();
}

void NestedWait::finish()
{
    m_state->finish();
}

std::function<void()> NestedWait::finisher() const
{
    return [state = m_state] { state->finish(); };
}

bool NestedWait::isFinished() const
{
    std::lock_guard lock(m_state->Lock);
    return m_state->Finished;
}

bool NestedWait::wait(int TimeoutMs, QEventLoop::ProcessEventsFlags Flags)
{
    if (isFinished())
        return true;
    // A quit given before exec() runs is dropped by it, so an answer that
    // came before is seen above; one that comes from another thread from
    // here on is a queued quit, which the loop takes.
    QTimer limit;
    if (TimeoutMs >= 0) {
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, m_loop.get(), &QEventLoop::quit);
        limit.start(TimeoutMs);
    }
    execNested(*m_loop, Flags);
    return isFinished();
}

} // namespace zb::platform
