#pragma once
// The update engine Strovin's application: the progress window TMainForm
// over the update thread, or, in a process without a GUI, the update thread
// alone with every box answered by the dialog policy (headless mode).
//
//   int code = RunUpdateEngine();   // what InitUpdateEngine returns to the launcher
//
// The window: class name and object name "TMainForm", caption "Zembra
// Updater - Update progress" from the moment it is shown (the update
// service finds it by these to own its boxes); StepLabel, ProgressBar,
// lbUpdateMsg, Animate, btMinimize "Minimize To Tray" and CancelButton.
// It refuses to close while the update runs (the close box acts as Cancel).

#include "host/core/uLogOut.h"
#include "updater/engine/UpdateThread.h"

#include "platform/ui/ProgressWidgets.h"

#include <QtWidgets/QWidget>

#include <exception>
#include <memory>

class QLabel;
class QPushButton;
class QSystemTrayIcon;
class QThread;

namespace zb::updater {

int RunUpdateEngine();

// The engine's exception log while it runs (the "logex" switch, one record
// "Class: <class>. Msg: <message>" per unhandled exception without it).
using TEngineExceptionLog = zb::host::TModuleExceptionLog;

class TMainForm final : public QWidget
{
    Q_OBJECT
public:
    TMainForm();
    ~TMainForm() override;

    // Message 2024: creates and starts the update thread (done when first shown).
    void startUpdate();
    int result() const { return m_result; }
    TUpdateThread *updateThread() const { return m_thread.get(); }

signals:
    void finished();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void refresh();        // message 2025
    void threadEnded();    // message 2026
    void CancelButtonClick();
    void btMinimizeClick();
    void CoolTrayIconClick();

    bool m_shown = false;
    int m_result = ResultCritical;
    std::unique_ptr<TUpdateThread> m_thread;
    QThread *m_worker = nullptr;
    QLabel *m_step = nullptr;
    QLabel *m_msg = nullptr;
    zb::platform::FileCopyAnimation *m_animate = nullptr;
    QLabel *m_complete = nullptr;
    zb::platform::TGProgress *m_bar = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_minimize = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
};

} // namespace zb::updater
