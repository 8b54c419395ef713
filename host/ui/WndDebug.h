#pragma once
// The host's developer window (hidden unless the "Debug" switch is given):
// the trace memo and the job manager's controls.

#include <QtWidgets/QWidget>

class QLabel;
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

private:
    TJobManager &m_jobs;
    QPlainTextEdit *m_memo;
    QLineEdit *m_group;
    QLabel *m_maxThreads;
    QLabel *m_counts;
};

} // namespace zb::host
