// The window-side routines of MaxSUtils.h.
#include "shared/zbcommon/MaxSUtils.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>

namespace {

// A non-null handle is final: if its object is not a QWidget the result is null, with no fallback.
// Only a null handle picks the first top-level QMainWindow, or failing that the active window,
// which may be null.
QWidget *windowOf(zb::platform::HWND handle)
{
    if (handle)
        return qobject_cast<QWidget *>(zb::platform::objectOf(handle));
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(w))
            return w;
    return QApplication::activeWindow();
}

} // namespace

bool SaveProfileQuery(zb::platform::HWND, const QString &Name)
{
    const QString text = MSG_PROF + Name + MSG_PROF_CHANGE + QStringLiteral("\n\n") + MSG_PROF_CHSAVE;
    // Closing the box with Escape counts as No, so only an explicit Yes returns true.
    return QMessageBox::question(QApplication::activeWindow(), QStringLiteral("Confirm"), text,
                                 QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void BeginScreenUpdate(zb::platform::HWND Handle)
{
    if (QWidget *w = windowOf(Handle))
        w->setUpdatesEnabled(false);
}

void EndScreenUpdate(zb::platform::HWND Handle, bool Erase)
{
    QWidget *w = windowOf(Handle);
    if (!w)
        return;
    // Updates must be on again first, since repaint() does nothing while they are disabled.
    w->setUpdatesEnabled(true);
    if (Erase)
        w->update();
    w->repaint();
}
