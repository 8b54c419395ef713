/*
 * Holds back close and quit requests while a guard object lives. An application-wide event filter
 * swallows each request for a watched window, notes it once and calls the stop function; the
 * destructor removes the filter and queues the noted requests again, with the quit last. Other
 * events pass through untouched.
 */
#include "platform/messages/CloseRequests.h"

#include <QtCore/QCoreApplication>

namespace zb::platform {

CloseRequestGuard::CloseRequestGuard(const QList<QObject *> &watched, std::function<void()> stop)
    : m_stop(std::move(stop))
{
    for (QObject *w : watched)
        if (w && !isWatched(w))
            m_watched.append(w);
    if (auto *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

CloseRequestGuard::~CloseRequestGuard()
{
    if (auto *app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
        for (const Deferred &d : m_deferred) {
            // The QPointer turns null when its window was destroyed during the wait, so that
            // request is dropped.
            if (!d.target)
                continue;
            if (d.message == 0)
                QMetaObject::invokeMethod(d.target, "close", Qt::QueuedConnection);
            else
                postMessage(handleOf(d.target), d.message);
        }
        if (m_quit)
            QMetaObject::invokeMethod(app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }
}

bool CloseRequestGuard::isWatched(QObject *obj) const
{
    for (const QPointer<QObject> &w : m_watched)
        if (w == obj)
            return true;
    return false;
}

void CloseRequestGuard::requestStop()
{
    // Set before the call, so that the stop function already sees stopped() as true. It runs for
    // repeated requests too.
    m_stopped = true;
    if (m_stop)
        m_stop();
}

bool CloseRequestGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        m_quit = true;
        requestStop();
        return true;
    }
    if (!isWatched(watched))
        return false;
    UINT message = 0;
    if (event->type() == MessageEvent::eventType()) {
        message = static_cast<MessageEvent *>(event)->message;
        if (message != WM_CLOSE && message != WM_FORM_RELEASE)
            return false;
    } else if (event->type() != QEvent::Close) {
        return false;
    }
    // A refused close event leaves the window open.
    event->ignore();
    bool known = false;
    // A close event (0) and WM_CLOSE count as different requests; three close events for one
    // window leave one entry.
    for (const Deferred &d : m_deferred)
        known = known || (d.target == watched && d.message == message);
    if (!known)
        m_deferred.append({watched, message});
    requestStop();
    return true;
}

} // namespace zb::platform
