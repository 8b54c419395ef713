#pragma once
// The message log control: one page per plug-in, one log per site inside a
// page, the newest entry of a log at its top. TMessengerX is the control's
// form (the widget the host docks); TMessengerXObject serves it as class
// MessengerX, hands the form out through IControlWidget and fires
// IMessengerXEvents. The support mail and the saved log carry the problem
// report: every log as plain text, then the system report.

#include "components/Quibb/MessageJournal.h"
#include "components/Quibb/uColl.h"

#include "shared/zbcommon/Quibb_TLB.h"
#include "shared/zbcommon/forms/ActiveFormControlImpl.h"

#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/messages/Messages.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

class QAction;
class QMenu;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace quibb {

class TLogFrame;

// Sent to the host's main window: show the settings page named by lParam.
inline constexpr zb::platform::UINT WM_SHOW_SETTINGS_PAGE = 3012;
// Where the support mail goes.
inline const QString SupportMailbox = QStringLiteral("support@zembra.test");

class TMessengerX : public QWidget
{
    Q_OBJECT
public:
    explicit TMessengerX(zb::com::ConnectionPoint<IMessengerXEvents> &events);
    ~TMessengerX() override;

    void Add(const QString &PluginName, const QString &SiteID, const QString &SiteDesc, const QString &SiteURL,
             const QString &Message, std::int32_t Status, double TimeStamp);
    // Runs an action's handler when its update check enables it; failures
    // are thrown to the caller.
    void RunAction(QAction *action, void (TMessengerX::*execute)());
    // The actions' handlers.
    void acCopyExecute();
    void acSelectAllExecute();
    void acSaveExecute();
    void acMailExecute();
    void acClearExecute();
    // Appends the problem report (every log as plain text, then the system
    // report) to report.
    void BuildProblemReport(QString &report);
    void UpdateActions();

    int PageCount() const { return int(m_pageLogs.size()); }
    TLogs *PageLogs(int page) const { return m_pageLogs[size_t(page)].get(); }
    TLogFrame *Frame(int page) const;

    QToolBar *ToolBar = nullptr;
    QTabWidget *PluginPages = nullptr;
    QMenu *PopupMenu = nullptr;
    QAction *acCopy = nullptr, *acSelectAll = nullptr, *acSave = nullptr, *acMail = nullptr, *acClear = nullptr;

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    template<typename F>
    void fire(F &&call)
    {
        m_events.fire(std::forward<F>(call));
    }
    TLogFrame *activeFrame() const;
    QWidget *mainWindow() const;
    void mailFlow();

    zb::com::ConnectionPoint<IMessengerXEvents> &m_events;
    std::vector<std::unique_ptr<TLogs>> m_pageLogs; // one per page, at the page's index
    TMessageJournal m_journal;
    QString m_reportBuffer; // the system report's lines, each after CR LF
};

class TMessengerXObject final
    : public TActiveFormObject<TMessengerXObject, IMessengerX, IMessengerXEvents, TMessengerX>
{
public:
    TMessengerXObject() : TActiveFormObject(QStringLiteral("Quibb.MessengerX")) {}

    HRESULT Add(const QString &PluginName, const QString &SiteID, const QString &SiteDesc, const QString &SiteURL,
                const QString &Message, MessageStatus Status, double TimeStamp) override;
    HRESULT Save() override;
    HRESULT Clear() override;
    HRESULT Mail() override;
};

} // namespace quibb
