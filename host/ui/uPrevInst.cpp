/*
 * Decides at start-up whether this process becomes the running host, and lets a later start raise
 * the host's window. The object that won the lock is kept in g_instance, and its request signal
 * ends in InstanceWndProc, which acts on the window set by SetInstanceWindow.
 */
#include "host/ui/uPrevInst.h"

#include "platform/kernel/Kernel.h"
#include "platform/kernel/SingleInstance.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QWidget>

#include <memory>

namespace zb::host {

namespace {
std::unique_ptr<zb::platform::SingleInstance> g_instance;
// A guarded pointer: it turns null when the window is destroyed, so a late request does nothing.
QPointer<QWidget> g_window;
} // namespace

bool CheckSingleInstance(const QString &name)
{
    auto instance = std::make_unique<zb::platform::SingleInstance>(name);
    if (instance->tryBecomePrimary()) {
        QObject::connect(instance.get(), &zb::platform::SingleInstance::activationRequested, instance.get(),
                         [](const QByteArray &) { InstanceWndProc(); });
        g_instance = std::move(instance);
        return true;
    }
    instance->notifyPrimary();
    return false;
}

void SetInstanceWindow(QWidget *window)
{
    g_window = window;
}

void InstanceWndProc()
{
    QWidget *w = g_window;
    if (!w)
        return;
    if (w->windowState() & Qt::WindowMinimized) {
        w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        w->showNormal();
    } else {
        w->show();
    }
    w->activateWindow();
    w->raise();
    qInfo("zembrakrnl: brought to the front");
}

void ReleaseSingleInstance()
{
    g_instance.reset();
}

} // namespace zb::host
