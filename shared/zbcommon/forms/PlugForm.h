#pragma once
// TPluginForm: the base of every plug-in window, a widget meant for a
// QMdiSubWindow of the host's main window.
// - Close: the host (or the user) asks CloseQuery; the owner may refuse in
//   OnCloseQuery. Once a close is accepted the form posts the close notice
//   (45089, wParam and lParam 0xDEADFACE) to its own handle, once; the
//   host's application-wide filter sees it and drops the running tool.
// - A close that comes later: an owner that refuses only until something it
//   started has ended (a save, a task it stops) calls closeLater() inside
//   OnCloseQuery and closes the form itself afterwards. closePending() then
//   answers true, so the host's Exit waits for the close notice instead of
//   taking the refusal for a Cancel; dropCloseLater() (the save failed) ends
//   the wait with closeDropped(). A later close query the owner refuses
//   without calling closeLater() again drops it too.
// - A closed form always frees itself (and its sub-window with it).
// - Minimising hides the form (it leaves the MDI area) and fires OnPluginHide.
// - FormTerminate (the host dropped the plug-in) closes without asking.

#include "platform/messages/Messages.h"
#include "platform/core/CloseAction.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QWidget>

#include <functional>

inline constexpr zb::platform::UINT WM_PLUGIN_CLOSE_NOTICE = 45089;
inline constexpr zb::platform::WPARAM PLUGIN_CLOSE_NOTICE_PARAM = 0xDEADFACE;


class TPluginForm : public QWidget
{
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject *Sender)>;
    using TCloseQueryEvent = std::function<void(QObject *Sender, bool &CanClose)>;
    using TCloseEvent = std::function<void(QObject *Sender, TCloseAction &Action)>;

    explicit TPluginForm(QWidget *parent = nullptr);
    ~TPluginForm() override;

    // True when the form may close; asks OnCloseQuery only until a close has
    // been accepted (or the form was terminated).
    Q_INVOKABLE virtual bool CloseQuery();
    // The plug-in object's answer to TerminatePlugin.
    Q_INVOKABLE void FormTerminate();
    // True unless the form is placed as a plain child control.
    bool IsForm() const;
    // Inside OnCloseQuery, with CanClose false: the form closes by itself
    // once what its owner started has ended.
    void closeLater();
    // The close closeLater() promised does not come: closeDropped() tells it.
    void dropCloseLater();
    // From closeLater() until the form closes or the close is dropped.
    Q_INVOKABLE bool closePending() const { return m_closeLater; }
    zb::platform::HWND Handle() { return zb::platform::handleOf(this); }

    TCloseQueryEvent OnCloseQuery;
    TCloseEvent OnClose;
    TNotifyEvent OnPluginHide;
    TNotifyEvent OnPluginTerminate;
    // Activation of the form's sub-window, for IHost::OnPluginFormActivate
    // and OnPluginFormDeactivate.
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    // The stored layout (TFormStorage): restored once, after the form was
    // first shown and the host has placed its sub-window; saved when a close
    // is accepted (also when the host ends the tool).
    std::function<void()> OnPlacementRestore;
    std::function<void()> OnPlacementSave;
    // The host's projects tree selected another site ("ID=", "DESC=",
    // "URL=" ...). The default selects it in the window's projects drop-down;
    // a window that handles it otherwise sets OnHostSiteChange.
    Q_INVOKABLE void HostSiteChange(const QStringList &SiteParameters);
    std::function<void(const QStringList &SiteParameters)> OnHostSiteChange;

signals:
    void closeDropped();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    // The close step: OnClose (unless terminated), then always caFree.
    virtual void DoClose(TCloseAction &Action);

private:
    void watchSubWindow();
    void minimized();

    bool m_closeAccepted = false;
    bool m_closeLater = false;
    bool m_terminated = false;
    bool m_placementDue = true;
    bool m_placementSaved = false;
    bool m_placementRestored = false;
    QPointer<QMdiSubWindow> m_sub;
};
