#pragma once
// The host's developer window (hidden unless the "Debug" switch is given):
// the trace memo and the job manager's controls.

#include <QtWidgets/QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QTimer;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zb::host {

class TJobManager;

class TWndDebug : public QWidget
{
    Q_OBJECT
public:
    TWndDebug(TJobManager &jobs, QWidget *parent = nullptr);

    QPlainTextEdit *Memo1() const { return m_memo; }
    void AddLine(const QString &line);
    void ShowMaxThreads(int n);
    // The group typed in the group box (up to 12 digits; 0 when empty).
    quint64 Group() const;

    void Button2Click();   // "BRK": sets RESCAN
    void ButtonGetClick(); // "GET": queued jobs, idle and busy workers
    void PauseClick();
    void ResumeClick();
    void KillClick();
    QLabel *Counts() const { return m_counts; }

    // "get": the worker-thread step counters and the job manager's two call
    // counters into the labels sB .. sAbort, then all eleven to 0.
    void GetCountersClick();
    QStringList CounterTexts() const;
    void GenClick(); // "gen": the job manager writes its debug dump
    void ShwClick(); // "shw": the dump into the memo
    // "Auto Refresh": the timer's interval from edInterval (1000 when not a
    // number); any change of edInterval stops it.
    QCheckBox *cbAuto() const { return m_auto; }
    QLineEdit *edInterval() const { return m_interval; }
    QTimer *DebugTimer() const { return m_timer; }

    // What the session buttons do; the main window sets them.
    std::function<void()> OnCloseSession, OnAbort, OnGetAllResources, OnLockClick, OnUnlockClick, OnBroadcastClick,
        OnCommandClick, OnSecureCommandClick, OnMessageTestClick, OnTestJobClick, OnLoggedClick;

private:
    TJobManager &m_jobs;
    QPlainTextEdit *m_memo;
    QLineEdit *m_group;
    QLabel *m_maxThreads;
    QLabel *m_counts;
    QList<QLabel *> m_counters;
    QCheckBox *m_auto = nullptr;
    QLineEdit *m_interval = nullptr;
    QTimer *m_timer = nullptr;
};

} // namespace zb::host
