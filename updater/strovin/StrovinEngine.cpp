/*
 * Runs one update and returns its result code, directly on the calling thread when there is no
 * GUI, otherwise behind a progress window. The window's first show queues startUpdate, which runs
 * the update on a worker thread. From there the hooks post refreshes and rollback steps back to
 * the window's thread, so widgets are touched only there. When the update returns, threadEnded
 * joins the worker, stores the result, closes the window and emits finished, which ends the local
 * event loop in RunUpdateEngine.
 */
#include "updater/strovin/StrovinEngine.h"

#include "updater/kalumet/KalumetDialogs.h"
#include "updater/service/UDialogUnit.h"

#include "host/core/CommandLine.h"
#include "host/core/ExceptionTracking.h"
#include "host/core/uLogOut.h"

#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <QtGui/QCloseEvent>
#include <QtGui/QFont>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QSystemTrayIcon>

namespace zb::updater {

namespace {

const QString kCaption = QStringLiteral("Zembra Updater - Update progress");

} // namespace

TMainForm::TMainForm()
{
    setObjectName(QStringLiteral("TMainForm"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(415, 223);
    QFont small = font(); // 8 point throughout: the button captions fit their 94 pixels
    small.setPointSize(8);
    setFont(small);
    auto *bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::Box);
    bevel->setGeometry(20, 20, 374, 76);
    m_step = new QLabel(this);
    m_step->setObjectName(QStringLiteral("StepLabel"));
    QFont bold = m_step->font();
    bold.setBold(true);
    m_step->setFont(bold);
    m_step->setGeometry(32, 31, 350, 16);
    m_bar = new zb::platform::TGProgress(this); // light blue fading to blue, minimum 1
    m_bar->setObjectName(QStringLiteral("ProgressBar"));
    m_bar->setGeometry(32, 50, 351, 17);
    m_msg = new QLabel(this);
    m_msg->setObjectName(QStringLiteral("lbUpdateMsg"));
    m_msg->setGeometry(33, 73, 350, 16);
    m_complete = new QLabel(QStringLiteral("Update complete."), this);
    QFont big = bold;
    big.setPointSize(12);
    m_complete->setFont(big);
    m_complete->setStyleSheet(QStringLiteral("color: blue"));
    m_complete->setGeometry(136, 130, 200, 24);
    m_animate = new zb::platform::FileCopyAnimation(this); // hides the label beneath while visible
    m_animate->setObjectName(QStringLiteral("Animate"));
    m_animate->setGeometry(71, 109, 272, 60);
    m_minimize = new QPushButton(QStringLiteral("Minimize To Tray"), this);
    m_minimize->setObjectName(QStringLiteral("btMinimize"));
    m_minimize->setGeometry(105, 223 - 39 + 7, 94, 25);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("CancelButton"));
    m_cancel->setGeometry(215, 223 - 39 + 7, 94, 25);
    m_cancel->setEnabled(false);
    connect(m_cancel, &QPushButton::clicked, this, &TMainForm::CancelButtonClick);
    connect(m_minimize, &QPushButton::clicked, this, &TMainForm::btMinimizeClick);
    // Without a system tray m_tray stays null; the minimize and restore handlers test for that and
    // fall back to ordinary minimizing.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_BrowserReload), this);
        auto *menu = new QMenu(this);
        QAction *show = menu->addAction(QStringLiteral("Show"), this, &TMainForm::CoolTrayIconClick);
        menu->setDefaultAction(show);
        menu->addSeparator();
        menu->addAction(QStringLiteral("Abort"), this, &TMainForm::CancelButtonClick);
        m_tray->setContextMenu(menu);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                CoolTrayIconClick();
        });
    }
}

TMainForm::~TMainForm()
{
    // The worker's lambda uses this and m_thread, so it must end before the members are destroyed.
    // After threadEnded the pointer is null and nothing is left to wait for.
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

void TMainForm::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Coming back from the tray shows the window again; only the first show may start an update.
    if (m_shown)
        return;
    m_shown = true;
    setWindowTitle(kCaption);
    refresh();
    // Queued, so the show event is finished before the update starts.
    QMetaObject::invokeMethod(this, &TMainForm::startUpdate, Qt::QueuedConnection);
}

void TMainForm::startUpdate()
{
    // m_thread is never reset, so one window runs at most one update and a second call does
    // nothing.
    if (m_thread)
        return;
    TUpdateThread::Hooks hooks;
    hooks.progressChanged = [this] { QMetaObject::invokeMethod(this, &TMainForm::refresh, Qt::QueuedConnection); };
    // The engine's own boxes go to the dialog policy, whose boxes this window owns.
    // Message 2027: the package's restore actions run on the window's thread
    // while the update thread waits inside the transaction log's walk.
    hooks.rollbackStep = [this](qint32 step) {
        // The exception is caught on the window's thread and rethrown on the update thread,
        // because it must not pass through Qt's event dispatch. The blocking call keeps step and
        // error alive while the lambda refers to them.
        std::exception_ptr error;
        QMetaObject::invokeMethod(
            this,
            [&] {
                try {
                    m_thread->RollbackStep(step);
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (error)
            std::rethrow_exception(error);
    };
    m_thread = std::make_unique<TUpdateThread>(std::move(hooks));
    // m_thread has to be set before this thread starts, since the lambda dereferences it at once.
    m_worker = QThread::create([this] {
        m_thread->Execute();
        QMetaObject::invokeMethod(this, &TMainForm::threadEnded, Qt::QueuedConnection);
    });
    m_worker->start();
}

void TMainForm::refresh()
{
    // Before the update thread exists, as on the first show, a default record fills the widgets.
    const TProgressRec p = m_thread ? m_thread->Progress() : TProgressRec{};
    m_animate->setVisible(p.AnimateVisible);
    m_animate->setActive(p.AnimateActive);
    m_step->setText(p.StepText);
    m_msg->setText(p.MsgText);
    m_bar->setValue(p.Position);
    m_cancel->setEnabled(p.CancelEnabled);
    m_cancel->setText(p.CancelCaption);
    repaint();
}

void TMainForm::threadEnded()
{
    if (m_worker) {
        // The queued call can arrive while the worker is still winding down, and deleting a
        // running QThread aborts the process.
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
    }
    // The result is stored before finished is emitted, because RunUpdateEngine reads it once its
    // loop has quit.
    m_result = m_thread->Result();
    refresh();
    close();
    emit finished();
}

void TMainForm::closeEvent(QCloseEvent *e)
{
    // While the update runs, closing only requests a cancel; the close() in threadEnded gets
    // through once Running() is false.
    if (m_thread && m_thread->Running()) {
        CancelButtonClick();
        e->ignore();
        return;
    }
    m_animate->setActive(false);
    e->accept();
}

void TMainForm::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // Minimizing from the title bar also ends in the tray, as the button does.
    if (e->type() == QEvent::WindowStateChange && isMinimized() && m_tray) {
        hide();
        m_tray->show();
    }
}

void TMainForm::CancelButtonClick()
{
    if (m_thread)
        m_thread->RequestCancel();
    // This caption and the disabled state last until the next refresh, which sets both from the
    // progress record.
    m_cancel->setText(QStringLiteral("Interrupting..."));
    m_cancel->setEnabled(false);
}

void TMainForm::btMinimizeClick()
{
    if (m_tray) {
        hide();
        m_tray->show();
    } else {
        showMinimized();
    }
}

void TMainForm::CoolTrayIconClick()
{
    showNormal();
    activateWindow();
    if (m_tray)
        m_tray->hide();
}

namespace {

// An exception that escapes the engine reaches the application's handler, as
// one that reaches the message loop does.
void handOn(std::exception_ptr e)
{
    if (auto handler = zb::host::ApplicationExceptionHandler())
        handler(e);
}

} // namespace

int RunUpdateEngine()
{
    TEngineExceptionLog exceptionLog;
    auto *gui = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!gui || QGuiApplication::platformName() == u"minimal") {
        // Headless: the thread's boxes are the dialog policy's answers.
        TUpdateThread thread;
        try {
            thread.Execute();
        } catch (...) {
            // The exception is reported, and the thread's result is still returned below.
            handOn(std::current_exception());
        }
        return thread.Result();
    }
    setDialogPolicy(std::make_shared<WidgetDialogPolicy>());
    TMainForm form;
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&form, &TMainForm::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    form.show();
    // A handler that raises ends in the application's handler; the window
    // goes on until the update has finished.
    for (;;) {
        try {
            loop.exec();
            break;
        } catch (...) {
            handOn(std::current_exception());
            // Once finished has been emitted, another exec() would wait for a quit that has
            // already happened. Before that, the loop is entered again so the update can go on.
            if (finished)
                break;
        }
    }
    setDialogPolicy(nullptr);
    // Stays ResultCritical, the member's initial value, unless threadEnded has stored a result.
    return form.result();
}

} // namespace zb::updater
