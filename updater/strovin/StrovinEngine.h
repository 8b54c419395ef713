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

#include "updater/engine/UpdateThread.h"

#include <QtWidgets/QWidget>

#include <exception>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QThread;

namespace zb::updater {

int RunUpdateEngine();

// The engine's application exception handler: one record "Class: <class>.
// Msg: <message>" in the exception log, with all its parts, unless extended
// exception logging ("logex") is on (that logs every raised exception itself).
void EngineAppException(std::exception_ptr e);

// The exception log while the engine runs: the "logex" switch of the
// process's command line (arguments: the program and its arguments; the
// process's own when empty), the
// engine's handler as the application's, the exception log installed; the
// log is removed when the object ends.
class TEngineExceptionLog
{
public:
    explicit TEngineExceptionLog(const QStringList &arguments = {});
    ~TEngineExceptionLog();
    TEngineExceptionLog(const TEngineExceptionLog &) = delete;
    TEngineExceptionLog &operator=(const TEngineExceptionLog &) = delete;
};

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
    QLabel *m_animate = nullptr;
    QLabel *m_complete = nullptr;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_minimize = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
};

} // namespace zb::updater
