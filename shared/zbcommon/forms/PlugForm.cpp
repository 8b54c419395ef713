#include "shared/zbcommon/forms/PlugForm.h"

#include "shared/zbcommon/forms/FormFrame.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QMdiSubWindow>

#include <utility>

using namespace zb::platform;

TPluginForm::TPluginForm(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    watchSubWindow();
}

TPluginForm::~TPluginForm() = default;

bool TPluginForm::CloseQuery()
{
    if (m_terminated || m_closeAccepted)
        return true;
    // The owner answers afresh: a close it promised stands only when it
    // promises it again.
    const bool wasPending = std::exchange(m_closeLater, false);
    m_closeAccepted = true; // a nested query answers yes meanwhile
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    m_closeAccepted = canClose;
    if (canClose) {
        m_closeLater = false;
        postMessage(Handle(), WM_PLUGIN_CLOSE_NOTICE, PLUGIN_CLOSE_NOTICE_PARAM,
                    LPARAM(PLUGIN_CLOSE_NOTICE_PARAM));
    } else if (wasPending && !m_closeLater) {
        emit closeDropped();
    }
    return canClose;
}

void TPluginForm::closeLater()
{
    m_closeLater = true;
}

void TPluginForm::dropCloseLater()
{
    if (std::exchange(m_closeLater, false))
        emit closeDropped();
}

void TPluginForm::FormTerminate()
{
    m_terminated = true;
    if (OnPluginTerminate)
        OnPluginTerminate(this);
    close();
}

bool TPluginForm::IsForm() const
{
    QWidget *p = parentWidget();
    return !p || qobject_cast<QMdiSubWindow *>(p) || isWindow();
}

void TPluginForm::DoClose(TCloseAction &Action)
{
    if (!m_terminated && OnClose)
        OnClose(this, Action);
    Action = caFree; // a closed plug-in window always frees itself
}

void TPluginForm::closeEvent(QCloseEvent *event)
{
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    if (OnPlacementSave && !m_placementSaved && m_placementRestored) {
        m_placementSaved = true;
        OnPlacementSave();
    }
    TCloseAction action = caHide;
    DoClose(action);
    event->accept();
    // One owner frees the window: its sub-window when it has one (the
    // window goes with it as its child), else the window itself. Both at
    // once freed it twice whenever an event loop ran inside its destructor
    // (the window's own deferred delete was still queued there).
    setAttribute(Qt::WA_DeleteOnClose, !m_sub);
    if (m_sub)
        m_sub->deleteLater();
}

void TPluginForm::minimized()
{
    // Not minimised inside the MDI area: hidden, and the host releases the
    // task button.
    if (m_sub)
        m_sub->setWindowState(m_sub->windowState() & ~Qt::WindowMinimized);
    else
        setWindowState(windowState() & ~Qt::WindowMinimized);
    hide();
    if (OnPluginHide)
        OnPluginHide(this);
}

void TPluginForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isWindow() && (windowState() & Qt::WindowMinimized))
        QMetaObject::invokeMethod(this, [this] { minimized(); }, Qt::QueuedConnection);
}

void TPluginForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_placementDue)
        return;
    m_placementDue = false;
    // After the host has put the form into its sub-window and sized it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_placementRestored = true;
            if (OnPlacementRestore)
                OnPlacementRestore();
        },
        Qt::QueuedConnection);
}

void TPluginForm::HostSiteChange(const QStringList &SiteParameters)
{
    if (OnHostSiteChange)
        OnHostSiteChange(SiteParameters);
    else
        zb::common::FollowHostSite(this, SiteParameters);
}

bool TPluginForm::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange)
        watchSubWindow();
    return QWidget::event(event);
}

void TPluginForm::watchSubWindow()
{
    auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget());
    if (sub == m_sub)
        return;
    if (m_sub)
        disconnect(m_sub, nullptr, this, nullptr);
    m_sub = sub;
    if (!m_sub)
        return;
    connect(m_sub, &QMdiSubWindow::windowStateChanged, this,
            [this](Qt::WindowStates before, Qt::WindowStates now) {
                if ((now & Qt::WindowMinimized) && !(before & Qt::WindowMinimized))
                    QMetaObject::invokeMethod(this, [this] { minimized(); }, Qt::QueuedConnection);
                if ((now & Qt::WindowActive) && !(before & Qt::WindowActive) && OnActivate)
                    OnActivate(this);
                if (!(now & Qt::WindowActive) && (before & Qt::WindowActive) && OnDeactivate)
                    OnDeactivate(this);
            });
}
