/*
 * Keeps exceptions out of Qt's event loop and feeds the exception log with facts only the widget
 * side has. notify wraps the delivery of events and hands what escapes to the installed handler.
 * InstallUiExceptionProviders registers two callbacks, which the log side can call later.
 */
#include "host/ui/HostApplication.h"

#include "host/core/SystemInfo.h"
#include "host/core/uLogOut.h"

#include <QtCore/QThread>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

namespace zb::host {

THostApplication::THostApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool THostApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (auto handler = ApplicationExceptionHandler())
            handler(std::current_exception());
        else
            qWarning("zembrakrnl: an exception reached the message loop without a handler");
        // The event counts as not handled, and the loop goes on with the next one.
        return false;
    }
}

void InstallUiExceptionProviders()
{
    SetActiveControlProvider([] {
        TActiveControlChain chain;
        // widgets belong to the main thread; a record raised elsewhere has none
        if (!qApp || QThread::currentThread() != qApp->thread())
            return chain;
        // Innermost control first; the first window reached ends the walk, even if it has a
        // parent.
        for (QWidget *w = QApplication::focusWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
            chain.append({QString::fromLatin1(w->metaObject()->className()), w->objectName()});
        return chain;
    });
    setDisplayInfoProvider([] {
        DisplayInfo info;
        if (QScreen *s = QGuiApplication::primaryScreen()) {
            info.width = s->geometry().width();
            info.height = s->geometry().height();
            info.bitsPerPixel = s->depth();
        }
        return info;
    });
}

} // namespace zb::host
