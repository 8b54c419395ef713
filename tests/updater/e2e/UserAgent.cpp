// The user of the end-to-end update test, preloaded (LD_PRELOAD) into the
// launcher and the host of an installation: it does what a person would do on
// the screen, through the same widgets, and writes what it saw and did to
// <ZB_E2E_AGENT_DIR>/events.log, one line per event:
//
//   <pid> <zembra|zembrakrnl> <event>
//
// Nothing of the suite knows of it: without ZB_E2E_AGENT_DIR, or in any other
// program, it does nothing. Its plan:
//
//   host, first start:  read the About box; log on to the demo account (in the
//                       log-on dialog the host shows by itself, or, when none
//                       comes, by "Log On"); answer Yes to the update offer (the
//                       host hands over to the launcher) and No when a later
//                       log-on offers it again; close the main window when the
//                       launcher asks for it (the file "close-host" appears).
//   host, later starts: read the About box; cancel a log-on; close the main
//                       window.
//   launcher:           Yes to "downloaded, update now?"; on "Zembra is
//                       currently running" ask the host to close (close-host)
//                       and answer OK; Yes to "update is complete, run Zembra?".
//
// Any other box is recorded as "unexpected box: ..." and dismissed (Cancel,
// No or OK), so that the test fails at once with the text the user saw.

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <unistd.h>

namespace {

QString agentDir()
{
    return qEnvironmentVariable("ZB_E2E_AGENT_DIR");
}

QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("|"));
    text.replace(QLatin1Char('\n'), QLatin1Char('|'));
    text.replace(QLatin1Char('\r'), QLatin1Char('|'));
    return text;
}

// One write per line on a file opened for appending: the lines of the
// launcher and the host never mix.
void record(const QString &role, const QString &event)
{
    QFile log(agentDir() + QStringLiteral("/events.log"));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    log.write(QStringLiteral("%1 %2 %3\n").arg(::getpid()).arg(role, oneLine(event)).toUtf8());
}

// Presses a button of a box later, from the event loop, as a click would: the
// box's own exec() then returns.
void press(QAbstractButton *button)
{
    QTimer::singleShot(0, button, &QAbstractButton::click);
}

QAbstractButton *buttonOf(QMessageBox *box, std::initializer_list<QMessageBox::ButtonRole> roles)
{
    for (QMessageBox::ButtonRole role : roles) {
        for (QAbstractButton *b : box->buttons()) {
            if (box->buttonRole(b) == role)
                return b;
        }
    }
    return nullptr;
}

QMessageBox *visibleBox()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

template <typename T = QWidget>
T *visibleTopLevel(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible())
            return qobject_cast<T *>(w);
    }
    return nullptr;
}

// The tips at start: a plain dialog with its title only.
QDialog *visibleTips()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(w);
        if (dialog && dialog->isVisible() && dialog->windowTitle() == QLatin1String("Did you know..."))
            return dialog;
    }
    return nullptr;
}

class Agent : public QObject
{
public:
    explicit Agent(const QString &role) : m_role(role)
    {
        if (m_role == QLatin1String("zembrakrnl"))
            m_first = takeFirstStart();
        record(m_role, QStringLiteral("started: ") + QCoreApplication::arguments().join(QLatin1Char(' ')));
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { record(m_role, QStringLiteral("exiting")); });
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_role == QLatin1String("zembra"))
                launcherTick();
            else
                hostTick();
        });
        m_timer.start(100);
    }

private:
    // A box this plan does not expect: recorded and dismissed.
    void dismiss(QMessageBox *box)
    {
        if (m_pressed == box)
            return;
        m_pressed = box;
        record(m_role, QStringLiteral("unexpected box: ") + box->text());
        if (QAbstractButton *b = buttonOf(box, {QMessageBox::RejectRole, QMessageBox::NoRole, QMessageBox::AcceptRole}))
            press(b);
    }

    void answer(QMessageBox *box, QMessageBox::ButtonRole role, bool log = true)
    {
        if (m_pressed == box)
            return;
        m_pressed = box;
        if (log)
            record(m_role, QStringLiteral("box: ") + box->text());
        if (QAbstractButton *b = buttonOf(box, {role}))
            press(b);
    }

    void launcherTick()
    {
        QMessageBox *box = visibleBox();
        if (!box) {
            m_pressed = nullptr;
            return;
        }
        const QString text = box->text();
        // By their beginnings: the running-host box also speaks of the update
        // being complete.
        if (text.startsWith(QLatin1String("Zembra has downloaded update files"))
            || text.startsWith(QLatin1String("Zembra update is complete"))) {
            answer(box, QMessageBox::YesRole);
        } else if (text.startsWith(QLatin1String("Updater has detected that Zembra is currently running"))) {
            // The box comes back while the host still runs: asked once,
            // recorded once, answered each time.
            if (!m_closeAsked) {
                m_closeAsked = true;
                QFile request(agentDir() + QStringLiteral("/close-host"));
                if (!request.open(QIODevice::WriteOnly))
                    record(m_role, QStringLiteral("unexpected: cannot ask the host to close: ") + request.errorString());
            }
            answer(box, QMessageBox::AcceptRole, m_answeredRunning++ == 0);
        } else {
            dismiss(box);
        }
    }

    // The host's steps do not wait for each other: a log-on may come by
    // itself (the first command that needs the data centre starts one) before
    // or after the About box is read.
    void hostTick()
    {
        if (++m_ticks % kReportTicks == 0)
            reportState();
        if (QDialog *tips = visibleTips()) {
            for (auto *b : tips->findChildren<QPushButton *>()) {
                if (b->text() == QLatin1String("&Close") && m_pressed != tips) {
                    m_pressed = tips;
                    record(m_role, QStringLiteral("tips closed"));
                    press(b);
                }
            }
            return;
        }
        if (QWidget *login = visibleTopLevel(QStringLiteral("LoginForm"))) {
            m_logOnSeen = true;
            if (m_pressed != login) {
                m_pressed = login;
                m_first ? logOn(login) : cancel(login);
            }
            return;
        }
        if (QMessageBox *box = visibleBox()) {
            if (!box->text().contains(QLatin1String("Do you want to install this update ?"))) {
                dismiss(box);
            } else if (!m_handedOver && m_first) {
                m_handedOver = true;
                answer(box, QMessageBox::YesRole);
            } else if (m_pressed != box) {
                // A later log-on offers it again: the update is under way.
                m_pressed = box;
                record(m_role, QStringLiteral("offered again: ") + box->text());
                if (QAbstractButton *b = buttonOf(box, {QMessageBox::NoRole}))
                    press(b);
            }
            return;
        }
        QWidget *main = visibleTopLevel(QStringLiteral("HostForm"));
        if (!main || m_closing)
            return;
        if (!m_aboutAsked) {
            m_aboutAsked = true;
            triggerAction(main, "acHelpAbout");
            return;
        }
        if (!m_aboutRead) {
            if (QWidget *about = visibleTopLevel(QStringLiteral("AboutBox")); about && m_pressed != about) {
                m_pressed = about;
                if (auto *label = about->findChild<QLabel *>(QStringLiteral("lbVersion")))
                    record(m_role, QStringLiteral("about: ") + label->text());
                if (auto *ok = about->findChild<QAbstractButton *>(QStringLiteral("OKButton")))
                    press(ok);
                m_aboutRead = true;
            }
            return;
        }
        if (visibleTopLevel(QStringLiteral("AboutBox")))
            return;
        if (!m_first) {
            closeMain(main, QStringLiteral("closing"));
        } else if (m_handedOver) {
            if (QFile::remove(agentDir() + QStringLiteral("/close-host"))) {
                recordWatchedFile();
                closeMain(main, QStringLiteral("closing on the launcher's request"));
            }
        } else if (!m_logOnSeen && !m_logOnAsked && ++m_idleTicks >= kLogOnByItselfTicks) {
            // No log-on came by itself: the user logs on.
            m_logOnAsked = true;
            record(m_role, QStringLiteral("log-on asked"));
            triggerAction(main, "acLogin");
        }
    }

    // What the agent waits for, now and then: a failing run shows where it stood.
    void reportState()
    {
        QStringList windows;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible())
                windows << QStringLiteral("%1/%2/%3").arg(QLatin1String(w->metaObject()->className()), w->objectName(),
                                                          w->windowTitle());
        }
        QWidget *modal = QApplication::activeModalWidget();
        record(m_role, QStringLiteral("state: first %1 about %2 log-on %3 handed over %4 closing %5 close asked %8; modal %6; windows %7")
                           .arg(m_first)
                           .arg(m_aboutRead)
                           .arg(m_logOnSeen)
                           .arg(m_handedOver)
                           .arg(m_closing)
                           .arg(modal ? QLatin1String(modal->metaObject()->className()) : QStringLiteral("none"),
                                windows.join(QStringLiteral(", ")))
                           .arg(QFile::exists(agentDir() + QStringLiteral("/close-host"))));
    }

    // The file ZB_E2E_WATCH names, as it is while this host still runs: the
    // update must not have touched it yet.
    void recordWatchedFile()
    {
        QFile watched(qEnvironmentVariable("ZB_E2E_WATCH"));
        if (watched.open(QIODevice::ReadOnly))
            record(m_role, QStringLiteral("watched file: ")
                               + QString::fromLatin1(QCryptographicHash::hash(watched.readAll(), QCryptographicHash::Sha1).toHex()));
    }

    void logOn(QWidget *login)
    {
        auto *user = login->findChild<QLineEdit *>(QStringLiteral("edUsername"));
        auto *password = login->findChild<QLineEdit *>(QStringLiteral("edPassword"));
        auto *ok = login->findChild<QAbstractButton *>(QStringLiteral("btnLogin"));
        if (!user || !password || !ok) {
            record(m_role, QStringLiteral("unexpected log-on dialog"));
            return;
        }
        if (!user->isReadOnly())
            user->setText(qEnvironmentVariable("ZB_E2E_USER"));
        password->setText(qEnvironmentVariable("ZB_E2E_PASSWORD"));
        record(m_role, QStringLiteral("log-on as ") + user->text());
        press(ok);
    }

    void cancel(QWidget *login)
    {
        record(m_role, QStringLiteral("log-on cancelled"));
        if (auto *b = login->findChild<QAbstractButton *>(QStringLiteral("btnCancel")))
            press(b);
    }

    void triggerAction(QWidget *main, const char *name)
    {
        QAction *action = main ? main->findChild<QAction *>(QLatin1String(name)) : nullptr;
        if (!action) {
            record(m_role, QStringLiteral("no action ") + QLatin1String(name));
            return;
        }
        // From the event loop: the action may run a modal loop of its own.
        QTimer::singleShot(0, action, &QAction::trigger);
    }

    void closeMain(QWidget *main, const QString &event)
    {
        m_closing = true;
        record(m_role, event);
        if (main)
            QTimer::singleShot(0, main, &QWidget::close);
    }

    // The first host start of the test takes the marker "first-start".
    static bool takeFirstStart()
    {
        QFile marker(agentDir() + QStringLiteral("/first-start"));
        return marker.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    }

    // How long the first host waits for a log-on of its own accord before the
    // user asks for one (two would each offer the update).
    static constexpr int kLogOnByItselfTicks = 50;
    static constexpr int kReportTicks = 100;

    QString m_role;
    QTimer m_timer;
    bool m_first = false;
    bool m_aboutAsked = false, m_aboutRead = false, m_logOnSeen = false, m_logOnAsked = false;
    bool m_handedOver = false, m_closing = false;
    int m_idleTicks = 0, m_ticks = 0;
    QPointer<QWidget> m_pressed;
    bool m_closeAsked = false;
    int m_answeredRunning = 0;
};

// Runs inside the application object's constructor, before the object is
// complete: what kind of application it is can only be asked later, from its
// first event loop.
void startAgent()
{
    if (agentDir().isEmpty())
        return;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return;
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        if (program == QLatin1String("zembra") || program == QLatin1String("zembrakrnl"))
            new Agent(program);
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startAgent)
