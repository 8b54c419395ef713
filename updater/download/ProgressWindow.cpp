/*
 * Shows the progress of a download run and lets the user abort it. The first show event starts the
 * run on a thread of its own, and the run reports back through the view methods: property changes
 * are queued, while progress, panel, page and message-box calls block the run until the window's
 * thread has carried them out. Abort only raises the run's stop flag. The window closes when the
 * run's result arrives in the event queue, behind the changes posted before it, and it then
 * announces that it has finished.
 */
#include "updater/download/ProgressWindow.h"

#include "platform/messages/NestedWait.h"
#include "platform/ui/ProgressWidgets.h"
#include "shared/webview/WebProfile.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QVBoxLayout>

namespace zb::updater {

namespace {

// The object name is more than a label for debugging: applyProperty finds a control by it, so it
// must stay equal to the component name the run posts.
QLabel *label(QWidget *parent, const char *name, const QString &text, bool bold = false)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// A gradient gauge of 1..100: at or below 1 it shows empty.
zb::platform::TGProgress *gauge(QWidget *parent, const char *name)
{
    auto *g = new zb::platform::TGProgress(parent);
    g->setObjectName(QLatin1String(name));
    g->setRange(1, 100);
    return g;
}

// The low four bits of the style choose the buttons, the rest the icon: 0x15 gives 5, so Retry and
// Cancel; 0x40 gives 0, so OK alone. Any button set other than 5 also falls back to OK.
QMessageBox::StandardButtons buttonsOf(qint32 style)
{
    return (style & 0xF) == MbRetryCancel ? QMessageBox::Retry | QMessageBox::Cancel : QMessageBox::Ok;
}

QMessageBox::Icon iconOf(qint32 style)
{
    if (style & MbIconError)
        return QMessageBox::Critical;
    if (style & MbIconInformation)
        return QMessageBox::Information;
    return QMessageBox::NoIcon;
}

} // namespace

// The run receives this window as its view before any control exists, so the run's constructor
// must not call back into it. The start values are read last, on the window's thread, before
// showEvent can start the worker that uses them.
TfrmProgress::TfrmProgress(TUpdaterSettings &settings, TUpdateLog *log)
    : m_run(std::make_unique<TDownloadRun>(settings, *this, log))
{
    setObjectName(QStringLiteral("frmProgress"));
    setWindowTitle(QStringLiteral("Zembra Updater - Download progress"));
    // No Close in the title bar: the window ends with the run, or through Abort.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    resize(415, 361);
    setMinimumSize(415, 361);
    setMaximumSize(415, 361);  // resizable only once an information page is shown

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnProgress"));
    // The fixed width keeps the panel as it is when an information page widens the window; the
    // page takes the added space.
    panel->setFixedWidth(415);
    auto *grid = new QGridLayout(panel);
    lbFile = label(panel, "lbFile", QStringLiteral("File"), true);
    ProgressFile = gauge(panel, "ProgressFile");
    lbPercentFile = label(panel, "lbPercentFile", QStringLiteral("0 %"));
    lbFileRemainingTime = label(panel, "lbFileRemainingTime", QStringLiteral("Remaining time:"));
    lbFileElapsedTime = label(panel, "lbFileElapsedTime", QStringLiteral("Elapsed time:"));
    lbFileSize = label(panel, "lbFileSize", QStringLiteral("Size: 0"));
    lbFileSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbBandWidth = label(panel, "lbBandWidth", QStringLiteral("Bandwidth: 0 kb/s"));
    lbBandWidth->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(lbFile, 0, 0, 1, 2);
    grid->addWidget(ProgressFile, 1, 0);
    grid->addWidget(lbPercentFile, 1, 1);
    grid->addWidget(lbFileRemainingTime, 2, 0);
    grid->addWidget(lbFileSize, 2, 1);
    grid->addWidget(lbFileElapsedTime, 3, 0);
    grid->addWidget(lbBandWidth, 3, 1);

    pnTotal = new QFrame(panel);
    pnTotal->setObjectName(QStringLiteral("pnTotal"));
    auto *total = new QGridLayout(pnTotal);
    lbTotal = label(pnTotal, "lbTotal", QStringLiteral("Total"), true);
    ProgressTotal = gauge(pnTotal, "ProgressTotal");
    lbPercentTotal = label(pnTotal, "lbPercentTotal", QStringLiteral("0 %"));
    lbTotalRemainingTime = label(pnTotal, "lbTotalRemainingTime", QStringLiteral("Remaining time:"));
    lbTotalElapsedTime = label(pnTotal, "lbTotalElapsedTime", QStringLiteral("Elapsed time:"));
    lbTotalSize = label(pnTotal, "lbTotalSize", QStringLiteral("Size: 0 of 0"));
    lbTotalFiles = label(pnTotal, "lbTotalFiles", QStringLiteral("Files: 0 of 0"));
    total->addWidget(lbTotal, 0, 0, 1, 2);
    total->addWidget(ProgressTotal, 1, 0);
    total->addWidget(lbPercentTotal, 1, 1);
    total->addWidget(lbTotalRemainingTime, 2, 0);
    total->addWidget(lbTotalSize, 2, 1);
    total->addWidget(lbTotalElapsedTime, 3, 0);
    total->addWidget(lbTotalFiles, 3, 1);
    // Hidden until the run asks for it through ShowTotalPanel.
    pnTotal->hide();
    grid->addWidget(pnTotal, 4, 0, 1, 2);

    Label1 = label(panel, "Label1", QStringLiteral("Download complete."), true);
    Label1->setStyleSheet(QStringLiteral("color: blue; font-size: 16px"));
    // The clip lies over the label and hides it while it is visible; hiding
    // the clip at the end uncovers "Download complete.".
    Animate = new zb::platform::FileCopyAnimation(panel);
    Animate->setObjectName(QStringLiteral("Animate"));
    Animate->setFixedSize(272, 60);
    // The label and the clip share one grid cell, which is what lets one cover the other.
    grid->addWidget(Label1, 5, 0, 1, 2, Qt::AlignCenter);
    grid->addWidget(Animate, 5, 0, 1, 2, Qt::AlignCenter);
    Animate->raise();
    Animate->setActive(true);

    btAbort = new QPushButton(QStringLiteral("Abort"), panel);
    btAbort->setObjectName(QStringLiteral("btAbort"));
    btMinimize = new QPushButton(QStringLiteral("Minimize To Tray"), panel);
    btMinimize->setObjectName(QStringLiteral("btMinimize"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btAbort);
    buttons->addWidget(btMinimize);
    grid->addLayout(buttons, 6, 0, 1, 2);
    // An empty last row takes the spare height, so the rows above keep together at the top.
    grid->setRowStretch(7, 1);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The stretch must stay the first item: showInfoPageHere puts the page before it and then
    // removes the item at index 1.
    outer->addStretch();
    outer->addWidget(panel);

    connect(btAbort, &QPushButton::clicked, this, &TfrmProgress::acAbortExecute);
    // Without a system tray no icon is made, and the code that uses m_tray tests it first;
    // minimizing then leaves an ordinary minimized window.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ArrowDown), this);
        m_tray->setToolTip(QStringLiteral("Please wait..."));
        auto *menu = new QMenu(this);
        QAction *show = menu->addAction(QStringLiteral("Show"));
        menu->setDefaultAction(show);
        menu->addSeparator();
        menu->addAction(QStringLiteral("Abort"), this, &TfrmProgress::acAbortExecute);
        connect(show, &QAction::triggered, this, [this] {
            showNormal();
            m_tray->hide();
        });
        connect(m_tray, &QSystemTrayIcon::activated, this, [this] {
            showNormal();
            m_tray->hide();
        });
        m_tray->setContextMenu(menu);
    }
    // The button only minimizes; changeEvent does the move to the tray, so minimizing from the
    // title bar ends the same way.
    connect(btMinimize, &QPushButton::clicked, this, &QWidget::showMinimized);
    m_run->ReadStartValues();
}

TfrmProgress::~TfrmProgress()
{
    if (m_loader) {
        m_run->Terminate();
        // The thread queues loaderEnded before its own function returns, so it may still be
        // running even after the result has arrived. It must have ended before it is deleted, and
        // before m_run, which it uses, goes with the members.
        m_loader->wait();
        delete m_loader;
    }
}

void TfrmProgress::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Coming back from the tray shows the window again; the existing thread keeps the run from
    // being started a second time.
    if (m_loader)
        return;
    m_loader = QThread::create([this] {
        const qint32 code = m_run->Execute();
        // Queued like the posted properties and to the same receiver, so the changes posted during
        // the run are applied before its end is handled.
        QMetaObject::invokeMethod(this, [this, code] { loaderEnded(code); }, Qt::QueuedConnection);
    });
    m_loader->start();
}

// Handles the run's answer on the window's thread. A cancelled run and a replaced engine close the
// window without a word; dlFailed, or a code not named here, shows the error first.
void TfrmProgress::loaderEnded(qint32 code)
{
    m_result = code;
    // Set before the message box, whose own event loop could otherwise still let the abort
    // question appear.
    m_ended = true;
    Animate->setActive(false);
    if (code == dlListHandled || code == dlUpToDate)
        btAbort->setEnabled(false);
    else if (code != dlCancelled && code != dlEngineReplaced)
        MessageBox(QStringLiteral("Zembra encountered a critical error downloading updates. Please contact Support."),
                   UpdaterCaption, MbOk | MbIconInformation);
    // Must come before close(): without it closeEvent would refuse and ask to abort instead.
    m_closing = true;
    close();
    emit finished();
}

void TfrmProgress::closeEvent(QCloseEvent *event)
{
    // Only the end of the run closes the window; Alt+F4 asks to abort.
    if (!m_closing) {
        event->ignore();
        // Even when the user agrees, the window stays open until the run has stopped and
        // loaderEnded closes it.
        acAbortExecute();
        return;
    }
    if (m_tray)
        m_tray->hide();
    // The information page's browser ends its load, stops, and is waited
    // for again before the window goes.
    if (m_info) {
        waitInfoReady();
        m_info->stop();
        waitInfoReady();
    }
    QWidget::closeEvent(event);
}

void TfrmProgress::waitInfoReady()
{
    // A page that is not loading may send no further signal, and the wait below would then last
    // its whole time-out.
    if (!m_info || !m_info->page() || !m_info->page()->isLoading())
        return;
    zb::platform::NestedWait wait;
    // The signal also comes when a load starts, hence the second look at isLoading(). The handler
    // refers to the local wait, so it is tied to that object's context.
    connect(m_info->page(), &QWebEnginePage::loadingChanged, wait.context(), [&] {
        if (!m_info->page()->isLoading())
            wait.finish();
    });
    wait.wait(InfoWaitMs);
}

void TfrmProgress::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_tray) {
        // The icon is shown before the window hides, so there is a way back to it. The hiding
        // itself is put off to the next pass of the event loop, after the state change has been
        // dealt with.
        m_tray->show();
        QTimer::singleShot(0, this, &QWidget::hide);
    }
}

// Shared by the button, the tray menu and closeEvent. The disabled button doubles as the mark that
// an abort was already confirmed, so the question is not asked again. The run goes on while the
// question is open.
void TfrmProgress::acAbortExecute()
{
    if (m_ended || !btAbort->isEnabled())
        return;
    if (QMessageBox::question(this, UpdaterCaption, QStringLiteral("Do you realy want to cancel this update ?"),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    btAbort->setEnabled(false);
    m_run->Terminate();
}

// Runs f on the window's thread and returns when it is done, so f may refer to the caller's
// locals. The direct call is needed because a blocking queued call to one's own thread would wait
// for itself for ever.
void TfrmProgress::onWindowThread(const std::function<void()> &f)
{
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
}

void TfrmProgress::PostProperty(const QString &component, const QString &property, const QVariant &value)
{
    // The values are captured by copy, since the caller's references may be gone by the time the
    // change is applied.
    QMetaObject::invokeMethod(
        this, [this, component, property, value] { applyProperty(component, property, value); }, Qt::QueuedConnection);
}

void TfrmProgress::applyProperty(const QString &component, const QString &property, const QVariant &value)
{
    // The tray icon is not a widget, so the search by name below could not find it.
    if (component == QLatin1String("TrayIcon")) {
        if (m_tray && property == QLatin1String("Hint"))
            m_tray->setToolTip(value.toString());
        return;
    }
    // The window answers to its own object name; findChild looks only among its descendants. A
    // property that does not suit the control found, such as a position for a label, changes
    // nothing and makes no beep.
    QWidget *target = component == objectName() ? this : findChild<QWidget *>(component);
    if (!target)
        return;  // a change for a control the window does not have is dropped
    // Set, then read back: a value that did not hold sounds the default beep.
    bool held = true;
    if (property == QLatin1String("Caption")) {
        if (auto *l = qobject_cast<QLabel *>(target)) {
            l->setText(value.toString());
            held = l->text() == value.toString();
        }
    } else if (property == QLatin1String("Position")) {
        if (auto *g = qobject_cast<zb::platform::TGProgress *>(target)) {
            g->setValue(value.toInt());
            held = g->value() == value.toInt();
        }
    } else if (property == QLatin1String("Active")) {
        if (auto *clip = qobject_cast<zb::platform::FileCopyAnimation *>(target)) {
            clip->setActive(value.toBool());
            held = clip->isActive() == value.toBool();
        }
    } else if (property == QLatin1String("Visible")) {
        target->setVisible(value.toBool());
        // isHidden() tells the control's own state. isVisible() would also be false while a parent
        // is hidden, for example for a control in pnTotal before that panel is shown.
        held = target->isHidden() != value.toBool();
    } else if (property == QLatin1String("Enabled")) {
        target->setEnabled(value.toBool());
        held = target->isEnabled() == value.toBool();
    }
    if (!held) {
        ++m_beeps;
        QApplication::beep();
    }
}

void TfrmProgress::setFileProgressHere(int percent)
{
    if (percent == -1) {
        // A file whose size is not announced: a moving bar, no percent.
        lbPercentFile->clear();
        // Each call moves the bar one step: 99 goes to 100, and the next step, 101, is past the
        // maximum and starts again from 0.
        const int next = ProgressFile->value() + 1;
        ProgressFile->setValue(next > ProgressFile->maximum() ? 0 : next);
        return;
    }
    ProgressFile->setValue(percent);
    lbPercentFile->setText(QStringLiteral("%1 %").arg(percent));
}

void TfrmProgress::SetFileProgress(int percent)
{
    onWindowThread([this, percent] { setFileProgressHere(percent); });
}

void TfrmProgress::ShowTotalPanel(bool visible)
{
    // The total gauge and its remaining time are reset on hiding as well as on showing, so a new
    // total never starts from old figures.
    onWindowThread([this, visible] {
        pnTotal->setVisible(visible);
        ProgressTotal->setValue(0);
        lbTotalRemainingTime->setText(QStringLiteral("Remaining time:"));
    });
}

void TfrmProgress::showInfoPageHere(const QString &url)
{
    // Noted before m_info is set, because the window is widened only for the first page.
    const bool created = !m_info;
    if (m_info) {
        // The earlier load is ended first, so that its late loadFinished is not taken for that of
        // the blank page.
        m_info->stop();
        waitInfoReady();
    } else {
        m_info = new QWebEngineView(this);
        m_info->setObjectName(QStringLiteral("WB"));
        m_info->setPage(new QWebEnginePage(zb::webview::OwnOriginProfile(), m_info));
    }
    // A blank page first, loaded whole, so that the page asked for starts
    // from an empty one (a later page never shows over the earlier one).
    {
        zb::platform::NestedWait wait;
        // Connected before the address is set, so the end of a quick load cannot be missed.
        connect(m_info, &QWebEngineView::loadFinished, wait.context(), [&] { wait.finish(); });
        m_info->setUrl(QUrl(QStringLiteral("about:blank")));
        wait.wait(InfoWaitMs);
    }
    if (created) {
        // The first page widens the window once, to the left.
        static_cast<QHBoxLayout *>(layout())->insertWidget(0, m_info, 1);
        delete static_cast<QHBoxLayout *>(layout())->takeAt(1);  // the stretch gives way to the page (taken: ours to free)
        const int screenWidth = screen() ? screen()->availableGeometry().width() : 2 * width();
        // At most the screen's width: a window of 415 becomes 830 on a screen of 1920, but 800 on
        // one of 800. Its left edge moves by half the old width, 207.
        const int newWidth = std::min(2 * width(), screenWidth);
        // The upper limit of 415 has to go first, or it would hold back the new width.
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setGeometry(x() - width() / 2, y(), newWidth, height());
    }
    // The page asked for is not waited for; the run goes on while it loads.
    m_info->setUrl(QUrl(url));
}

void TfrmProgress::ShowInfoPage(const QString &url)
{
    onWindowThread([this, url] { showInfoPageHere(url); });
}

// Translates the system's style bits to a Qt box and its button back to the system's code.
// Anything but Retry or OK counts as Cancel; an OK-only box closed with Escape still answers OK,
// as Qt takes a single button for the escape button.
int TfrmProgress::MessageBox(const QString &text, const QString &caption, qint32 style)
{
    int answer = IdCancel;
    onWindowThread([&] {
        QMessageBox box(iconOf(style), caption.isEmpty() ? QCoreApplication::applicationName() : caption, text,
                        buttonsOf(style), this);
        const int pressed = box.exec();
        answer = pressed == QMessageBox::Retry ? IdRetry : pressed == QMessageBox::Ok ? IdOk : IdCancel;
    });
    return answer;
}

} // namespace zb::updater
