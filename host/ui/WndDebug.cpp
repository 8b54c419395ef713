/*
 * A tool window for watching and steering the job manager by hand. The constructor builds the
 * buttons, labels and log and wires them up; the click handlers then either pass a command to the
 * job manager, for the group typed in the edit field, or read its state into the labels and the
 * log. Job and thread counts can also refresh on a timer, which runs the same handler as the GET
 * button. A further row of buttons calls handlers that the window's owner may assign.
 */
#include "host/ui/WndDebug.h"

#include "host/core/Queue.h"
#include "shared/zbcommon/BaseThread.h"

#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>

#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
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
    // Digits only, and an empty field is accepted. Twelve digits reach at most 999999999999, which
    // fits the 64-bit number that Group() returns.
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
    // These two buttons stay disabled and have no click handler connected.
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
    // The casts give the list one element type. Eight widgets leave col at 8, which is later the
    // column span of the log and of the counters row.
    for (QWidget *w : {static_cast<QWidget *>(create), static_cast<QWidget *>(free), static_cast<QWidget *>(brk),
                       static_cast<QWidget *>(get), static_cast<QWidget *>(m_group), static_cast<QWidget *>(pause),
                       static_cast<QWidget *>(resume), static_cast<QWidget *>(kill)})
        layout->addWidget(w, 0, col++);
    layout->addWidget(m_maxThreads, 1, 0, 1, 4);
    layout->addWidget(m_counts, 1, 4, 1, 4);
    // the log between the counts and the session controls, taking the height
    layout->addWidget(m_memo, 2, 0, 1, col);
    layout->setRowStretch(2, 1);
    // the session and counter controls
    struct Hook
    {
        const char *name, *caption;
        // Points to the member, not to the function stored in it, so a click uses whatever handler
        // is assigned at that moment, even one set after construction.
        std::function<void()> TWndDebug::*handler;
    };
    const Hook hooks[] = {
        {"ToolButton1", "Close", &TWndDebug::OnCloseSession},
        {"ToolButton2", "CMD", &TWndDebug::OnCommandClick},
        {"ToolButton10", "Sec CMD", &TWndDebug::OnSecureCommandClick},
        {"ToolButton9", "Abort", &TWndDebug::OnAbort},
        {"ToolButton5", "Get All Resources", &TWndDebug::OnGetAllResources},
        {"Button14", "Quibb", &TWndDebug::OnMessageTestClick},
        {"Button15", "B15", &TWndDebug::OnTestJobClick},
        {"Button16", "B14", &TWndDebug::OnLoggedClick},
        {"Button13", "lock", &TWndDebug::OnLockClick},
        {"Button18", "unlock", &TWndDebug::OnUnlockClick},
        {"Button22", "broadcast", &TWndDebug::OnBroadcastClick},
    };
    int hookCol = 0;
    for (const Hook &h : hooks) {
        QPushButton *b = button(QLatin1String(h.name), QLatin1String(h.caption));
        connect(b, &QPushButton::clicked, this, [this, handler = h.handler] {
            // A button whose handler was never assigned does nothing; calling the empty function
            // would throw.
            if (this->*handler)
                (this->*handler)();
        });
        // Six buttons to a row: index 5 goes to row 3, column 5, and index 6 to row 4, column 0.
        // The eleven hooks end at row 4, column 4, and "Clear Memo" takes column 5, so a twelfth
        // hook would land on its cell.
        layout->addWidget(b, 3 + hookCol / 6, hookCol % 6);
        ++hookCol;
    }
    QPushButton *clear = button(QStringLiteral("ToolButton7"), QStringLiteral("Clear Memo"));
    connect(clear, &QPushButton::clicked, m_memo, &QPlainTextEdit::clear);
    layout->addWidget(clear, 4, 5);
    QPushButton *getCounters = button(QStringLiteral("Button2Get"), QStringLiteral("get"));
    QPushButton *gen = button(QStringLiteral("Button7"), QStringLiteral("gen"));
    QPushButton *shw = button(QStringLiteral("Button11"), QStringLiteral("shw"));
    connect(getCounters, &QPushButton::clicked, this, &TWndDebug::GetCountersClick);
    connect(gen, &QPushButton::clicked, this, &TWndDebug::GenClick);
    connect(shw, &QPushButton::clicked, this, &TWndDebug::ShwClick);
    layout->addWidget(getCounters, 5, 0);
    layout->addWidget(gen, 5, 1);
    layout->addWidget(shw, 5, 2);
    m_interval = new QLineEdit(QStringLiteral("1000"), this);
    m_interval->setObjectName(QStringLiteral("edInterval"));
    m_auto = new QCheckBox(QStringLiteral("Auto Refresh"), this);
    m_auto->setObjectName(QStringLiteral("cbAuto"));
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("DebugTimer"));
    connect(m_timer, &QTimer::timeout, this, &TWndDebug::ButtonGetClick);
    // The interval is read when the box is ticked, in milliseconds; text that is not a whole
    // number gives 1000.
    connect(m_auto, &QCheckBox::toggled, this, [this](bool on) {
        bool ok = false;
        const int interval = m_interval->text().trimmed().toInt(&ok);
        m_timer->setInterval(ok ? interval : 1000);
        on ? m_timer->start() : m_timer->stop();
    });
    // Editing the interval ends the automatic refresh and clears the box, so a new value takes
    // effect only when the user ticks it again.
    connect(m_interval, &QLineEdit::textChanged, this, [this] {
        m_timer->stop();
        m_auto->setChecked(false);
    });
    layout->addWidget(m_interval, 5, 3);
    layout->addWidget(m_auto, 5, 4);
    auto *counters = new QHBoxLayout;
    // The order matters: GetCountersClick fills these labels by position, nine step counters
    // first, then the two job manager counters.
    for (const char *name : {"sB", "sR", "sA", "iB", "iR", "iA", "swB", "swR", "swA", "sPush", "sAbort"}) {
        auto *label = new QLabel(QStringLiteral("0"), this);
        label->setObjectName(QLatin1String(name));
        m_counters << label;
        counters->addWidget(label);
    }
    layout->addLayout(counters, 6, 0, 1, col);
    resize(560, 420);
}

// Each exchange(0) reads and clears a counter in one atomic step, so a count added by another
// thread meanwhile is kept for the next click. The labels therefore show what has built up since
// the last reset. The loop leaves i at 9, so the last two values go to labels 9 and 10.
void TWndDebug::GetCountersClick()
{
    std::atomic<std::int32_t> *steps[] = {&stat_BeforeRun,      &stat_Run,      &stat_AfterRun,
                                          &stat_into_BeforeRun, &stat_into_Run, &stat_into_AfterRun,
                                          &stat_wo_BeforeRun,   &stat_wo_Run,   &stat_wo_AfterRun};
    int i = 0;
    for (auto *counter : steps)
        m_counters[i++]->setText(QString::number(counter->exchange(0)));
    m_counters[i++]->setText(QString::number(TJobManager::AddJobCalls.exchange(0)));
    m_counters[i]->setText(QString::number(TJobManager::KillJobsCalls.exchange(0)));
}

// Returns the label texts as last shown, so calling it does not reset the counters.
QStringList TWndDebug::CounterTexts() const
{
    QStringList out;
    for (const QLabel *l : m_counters)
        out << l->text();
    return out;
}

void TWndDebug::GenClick()
{
    m_jobs.RequestDebugDump();
}

void TWndDebug::ShwClick()
{
    // Without a scheduler nothing is added; otherwise the dump goes below the text already in the
    // log.
    if (TQueueMgr *mgr = m_jobs.Scheduler())
        for (const QString &line : mgr->DebugDump())
            AddLine(line);
}

void TWndDebug::AddLine(const QString &line)
{
    m_memo->appendPlainText(line);
}

void TWndDebug::ShowMaxThreads(int n)
{
    m_maxThreads->setText(QStringLiteral("MaxThreads=%1").arg(n));
}

// Empty text converts to 0, so the pause, resume and kill buttons then pass group 0.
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
    // The timer can call this while there is no scheduler; the label then keeps its last text.
    TQueueMgr *mgr = m_jobs.Scheduler();
    if (!mgr)
        return;
    int jobs = 0;
    {
        // The list is counted under its own mutex, and the block releases it before the pool is
        // asked. The three numbers are thus read one after another and may not describe the same
        // instant.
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
