#include "host/ui/WndDebug.h"

#include "host/core/Queue.h"

#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

namespace zb::host {

TWndDebug::TWndDebug(TJobManager &jobs, QWidget *parent)
    : QWidget(parent, Qt::Tool), m_jobs(jobs), m_memo(new QPlainTextEdit(this)), m_group(new QLineEdit(this)),
      m_maxThreads(new QLabel(this)), m_counts(new QLabel(this))
{
    setObjectName(QStringLiteral("WndDebug"));
    setWindowTitle(QStringLiteral("Debug"));
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_group->setObjectName(QStringLiteral("edGroup"));
    m_group->setMaxLength(12);
    m_group->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,12}")), m_group));
    m_maxThreads->setObjectName(QStringLiteral("lbMaxThreads"));
    m_counts->setObjectName(QStringLiteral("lbQueue"));

    auto *layout = new QGridLayout(this);
    auto button = [this](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        return b;
    };
    QPushButton *create = button(QStringLiteral("btnQueueCreate"), QStringLiteral("Queue mgr"));
    QPushButton *free = button(QStringLiteral("btnQueueFree"), QStringLiteral("Free mgr"));
    create->setEnabled(false);
    free->setEnabled(false);
    QPushButton *brk = button(QStringLiteral("Button2"), QStringLiteral("BRK"));
    QPushButton *get = button(QStringLiteral("ButtonGet"), QStringLiteral("GET"));
    QPushButton *pause = button(QStringLiteral("btnPause"), QStringLiteral("| |"));
    QPushButton *resume = button(QStringLiteral("btnResume"), QStringLiteral("| |>"));
    QPushButton *kill = button(QStringLiteral("btnKill"), QStringLiteral("x"));
    connect(brk, &QPushButton::clicked, this, &TWndDebug::Button2Click);
    connect(get, &QPushButton::clicked, this, &TWndDebug::ButtonGetClick);
    connect(pause, &QPushButton::clicked, this, &TWndDebug::PauseClick);
    connect(resume, &QPushButton::clicked, this, &TWndDebug::ResumeClick);
    connect(kill, &QPushButton::clicked, this, &TWndDebug::KillClick);
    int col = 0;
    for (QWidget *w : {static_cast<QWidget *>(create), static_cast<QWidget *>(free), static_cast<QWidget *>(brk),
                       static_cast<QWidget *>(get), static_cast<QWidget *>(m_group), static_cast<QWidget *>(pause),
                       static_cast<QWidget *>(resume), static_cast<QWidget *>(kill)})
        layout->addWidget(w, 0, col++);
    layout->addWidget(m_maxThreads, 1, 0, 1, 4);
    layout->addWidget(m_counts, 1, 4, 1, 4);
    layout->addWidget(m_memo, 2, 0, 1, col);
    resize(520, 300);
}

void TWndDebug::AddLine(const QString &line)
{
    m_memo->appendPlainText(line);
}

void TWndDebug::ShowMaxThreads(int n)
{
    m_maxThreads->setText(QStringLiteral("MaxThreads=%1").arg(n));
}

quint64 TWndDebug::Group() const
{
    return m_group->text().trimmed().toULongLong();
}

void TWndDebug::Button2Click()
{
    m_jobs.SetRescan();
}

void TWndDebug::ButtonGetClick()
{
    TQueueMgr *mgr = m_jobs.Scheduler();
    if (!mgr)
        return;
    int jobs = 0;
    {
        std::lock_guard lock(mgr->JobsList().mutex());
        jobs = mgr->JobsList().Count();
    }
    m_counts->setText(QStringLiteral("Jobs=%1 Idle=%2 Busy=%3")
                          .arg(jobs)
                          .arg(mgr->Pool().IdleCount())
                          .arg(mgr->Pool().BusyCount()));
}

void TWndDebug::PauseClick()
{
    m_jobs.PauseJobs(JobGroupId(Group()), QString());
}

void TWndDebug::ResumeClick()
{
    m_jobs.ResumeJobs(JobGroupId(Group()), QString());
}

void TWndDebug::KillClick()
{
    m_jobs.KillJobs(JobGroupId(Group()), QString());
}

} // namespace zb::host
