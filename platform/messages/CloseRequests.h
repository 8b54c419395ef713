#pragma once
// Close requests during a wait that keeps the interface thread's events
// running (a waited file job, a blocking FTP command).
//
// While a CloseRequestGuard lives, a close event, WM_CLOSE or the
// form-release message (45089) for one of the watched windows, and the
// application's quit, do not act: each asks the work waited for to stop
// (the stop call, on the interface thread) and is handed on again, queued,
// when the guard goes. So a window closed during the wait goes only after
// the work has stopped. Guards nest: the innermost sees a request first and
// its successor sees it again when it hands the request on.
//
// Interface thread only; windows that go meanwhile are forgotten.

#include "platform/messages/Messages.h"

#include <QtCore/QList>
#include <QtCore/QPointer>

#include <functional>

namespace zb::platform {

inline constexpr UINT WM_FORM_RELEASE = 45089;

class CloseRequestGuard : public QObject
{
public:
    CloseRequestGuard(const QList<QObject *> &watched, std::function<void()> stop);
    ~CloseRequestGuard() override;
    CloseRequestGuard(const CloseRequestGuard &) = delete;
    CloseRequestGuard &operator=(const CloseRequestGuard &) = delete;
    // A request came during the wait.
    bool stopped() const { return m_stopped; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Deferred
    {
        QPointer<QObject> target;
        UINT message;  // 0: a close event; else a message to post again
    };
    bool isWatched(QObject *obj) const;
    void requestStop();

    QList<QPointer<QObject>> m_watched;
    std::function<void()> m_stop;
    QList<Deferred> m_deferred;
    bool m_quit = false;
    bool m_stopped = false;
};

} // namespace zb::platform
