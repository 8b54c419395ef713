/*
 * Collects plug-in messages in a tabbed log and lets the user copy, save or mail them. Messages
 * enter through Add, which picks or creates the page and the site's log, writes the entry to the
 * view and the journal, and then notifies the event sinks. The tabs of PluginPages and the entries
 * of m_pageLogs run in parallel, so a page index is valid for both. Menu, toolbar, shortcuts and
 * the object's Save, Clear and Mail meet in RunAction, which refreshes the enabled states first;
 * the handlers rely on that check. Saving and mailing share BuildProblemReport, and the mail
 * transfer itself runs on a worker thread.
 */
#include "components/Quibb/uMessenger.h"

#include "components/Quibb/SmtpCli.h"
#include "components/Quibb/ZembraVersions.h"
#include "components/Quibb/uLogFrame.h"
#include "components/Quibb/uMail.h"

#include "shared/zbcommon/ServerComponents.h"

#include "platform/com/ErrorInfo.h"
#include "platform/core/CorePath.h"
#include "platform/files/AtomicFile.h"
#include "platform/messages/NestedWait.h"
#include "platform/text/DateTime.h"

#include <QtCore/QEventLoop>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <thread>

namespace quibb {

namespace {

// The shortcut context limits a key to the widget that holds the action and its children, so
// Ctrl+C pressed elsewhere in the host window is not taken over. With the default empty shortcut
// the action has no key.
QAction *makeAction(QObject *owner, const char *name, const QString &caption, const QString &hint,
                    const QKeySequence &shortcut = {})
{
    auto *a = new QAction(caption, owner);
    a->setObjectName(QLatin1String(name));
    a->setToolTip(hint);
    a->setStatusTip(hint);
    a->setShortcut(shortcut);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return a;
}

// The wait window of the support mail: a text and a running bar over the main window.
class TMailSplash : public QFrame
{
public:
    explicit TMailSplash(QWidget *over) : QFrame(over, Qt::Tool | Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("MailSplash"));
        setFrameShape(QFrame::Box);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Mail transfering... Please wait.")));
        auto *bar = new QProgressBar;
        bar->setRange(0, 0); // animated
        layout->addWidget(bar);
        // The size must be settled before the move, because the window is centred by its own
        // rectangle. Over an 800 by 600 widget a 200 by 60 splash starts at (399 - 99, 299 - 29) =
        // (300, 270) from that widget's corner.
        adjustSize();
        if (over)
            move(over->mapToGlobal(over->rect().center()) - rect().center());
    }
};

} // namespace

// ---- TMessengerX ---------------------------------------------------------------------

TMessengerX::TMessengerX(zb::com::ConnectionPoint<IMessengerXEvents> &events)
    : m_events(events), m_journal(zb::platform::corePath())
{
    setObjectName(QStringLiteral("MessengerX"));
    setWindowTitle(QStringLiteral("MessengerX"));

    acCopy = makeAction(this, "acCopy", QStringLiteral("&Copy"), QStringLiteral("Copy to clipboard"), QKeySequence(Qt::CTRL | Qt::Key_C));
    acSelectAll = makeAction(this, "acSelectAll", QStringLiteral("Se&lect all"), QStringLiteral("Select all text"),
                             QKeySequence(Qt::CTRL | Qt::Key_A));
    acSave = makeAction(this, "acSave", QStringLiteral("&Save as..."), QStringLiteral("Save log to file"));
    acMail = makeAction(this, "acMail", QStringLiteral("Help &Me !"), QStringLiteral("Mail log to support"));
    acClear = makeAction(this, "acClear", QStringLiteral("Cl&ose"), QStringLiteral("Close Messenger"));
    acMail->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    acClear->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    acSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    // Shortcuts work only for actions that belong to a widget; creating them with this object as
    // parent is not enough.
    addActions({acCopy, acSelectAll, acSave, acMail, acClear});
    // A failure of an action the user ran is shown to the user.
    auto guarded = [this](QAction *a, void (TMessengerX::*fn)()) {
        // Exceptions must not travel through Qt's signal delivery, so they end here in a message
        // box. Callers that use RunAction directly get them instead.
        connect(a, &QAction::triggered, this, [this, a, fn] {
            try {
                RunAction(a, fn);
            } catch (const zb::com::ComError &e) {
                QMessageBox::critical(this, QString(), e.description());
            } catch (const std::exception &e) {
                QMessageBox::critical(this, QString(), QString::fromUtf8(e.what()));
            }
        });
    };
    guarded(acCopy, &TMessengerX::acCopyExecute);
    guarded(acSelectAll, &TMessengerX::acSelectAllExecute);
    guarded(acSave, &TMessengerX::acSaveExecute);
    guarded(acMail, &TMessengerX::acMailExecute);
    guarded(acClear, &TMessengerX::acClearExecute);

    // The toolbar and the tab widget are created without a parent; adding them to the layout at
    // the end of the constructor makes them children of this control.
    ToolBar = new QToolBar;
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setOrientation(Qt::Vertical);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar->setIconSize(QSize(32, 32));
    ToolBar->addAction(acMail);
    ToolBar->widgetForAction(acMail)->setObjectName(QStringLiteral("btMail"));
    ToolBar->widgetForAction(acMail)->setToolTip(QStringLiteral("Mail descriptions of problems to support"));
    ToolBar->addSeparator();
    ToolBar->addAction(acClear);
    ToolBar->widgetForAction(acClear)->setObjectName(QStringLiteral("btClear"));
    for (QAction *a : {acMail, acClear})
        ToolBar->widgetForAction(a)->setFixedSize(59, 52);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addAction(acMail);
    PopupMenu->addSeparator();
    PopupMenu->addAction(acSave);
    PopupMenu->addSeparator();
    PopupMenu->addAction(acCopy);
    PopupMenu->addAction(acSelectAll);
    PopupMenu->addSeparator();
    PopupMenu->addAction(acClear);
    // The states are worked out again just before the menu opens, so changes that sent no signal
    // to this control are seen too.
    connect(PopupMenu, &QMenu::aboutToShow, this, &TMessengerX::UpdateActions);
    ToolBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ToolBar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu->popup(ToolBar->mapToGlobal(pos)); });

    PluginPages = new QTabWidget;
    PluginPages->setObjectName(QStringLiteral("PluginPages"));
    PluginPages->setTabPosition(QTabWidget::South);
    PluginPages->setUsesScrollButtons(false); // several rows of tabs rather than scrolling
    connect(PluginPages, &QTabWidget::currentChanged, this, &TMessengerX::UpdateActions);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar);
    layout->addWidget(PluginPages, 1);
    // There are no pages yet, so this disables all five actions.
    UpdateActions();
}

// The tabs are deleted by hand because the QWidget base would delete its children only after the
// members, m_pageLogs among them, are already gone. OnDestroy is fired first, while the form is
// still complete.
TMessengerX::~TMessengerX()
{
    fire([](IMessengerXEvents *s) { s->OnDestroy(); });
    delete PluginPages; // the views go before the logs they show
}

// The cast holds because Add is what fills the tabs and puts nothing but TLogFrame in them. An
// index out of range gives null.
TLogFrame *TMessengerX::Frame(int page) const
{
    return static_cast<TLogFrame *>(PluginPages->widget(page));
}

// Null while there is no page, as the tab widget's current index is then -1.
TLogFrame *TMessengerX::activeFrame() const
{
    return PluginPages->currentIndex() >= 0 ? Frame(PluginPages->currentIndex()) : nullptr;
}

// Copy needs a selection and Select all a non-empty log on the current page; the other three need
// just one page to exist. The copy and select handlers use activeFrame() without a null check, so
// these conditions must go on implying a current frame.
void TMessengerX::UpdateActions()
{
    const bool pages = PageCount() > 0;
    TLogFrame *frame = activeFrame();
    acCopy->setEnabled(frame && frame->RichEdit->textCursor().hasSelection());
    acSelectAll->setEnabled(frame && !frame->RichEdit->document()->isEmpty());
    acSave->setEnabled(pages);
    acMail->setEnabled(pages);
    acClear->setEnabled(pages);
}

// The tab caption serves as the page's key and is compared without regard to case: messages from
// "Backup" and "BACKUP" share one page, captioned as in the first message. Inside the page the log
// is chosen by SiteID.
void TMessengerX::Add(const QString &PluginName, const QString &SiteID, const QString &SiteDesc, const QString &SiteURL,
                      const QString &Message, std::int32_t Status, double TimeStamp)
{
    // 1.-2. The page of the plug-in, appended when it is new.
    int page = -1;
    for (int i = 0; i < PluginPages->count() && page < 0; ++i) {
        if (QString::compare(PluginPages->tabText(i), PluginName, Qt::CaseInsensitive) == 0)
            page = i;
    }
    if (page < 0) {
        auto *frame = new TLogFrame;
        // The log list is added before the tab. The first addTab makes its page current and so
        // runs UpdateActions, which counts pages by m_pageLogs. Both containers grow at the end,
        // which keeps their indexes equal.
        m_pageLogs.push_back(std::make_unique<TLogs>());
        page = PluginPages->addTab(frame, PluginName);
        connect(frame->RichEdit, &QTextEdit::selectionChanged, this, &TMessengerX::UpdateActions);
        frame->RichEdit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(frame->RichEdit, &QWidget::customContextMenuRequested, this,
                [this, frame](const QPoint &pos) { PopupMenu->popup(frame->RichEdit->mapToGlobal(pos)); });
    }
    TLogFrame *frame = Frame(page);
    TLogs &logs = *m_pageLogs[size_t(page)];
    // 3. The site's log.
    bool found = false;
    TLogItem *item = logs.FindLogItem(SiteID, found);
    QTreeWidgetItem *row = nullptr;
    // A known site keeps the description and URL of its first message; the values passed with
    // later ones are not stored. A new site gets its log and its row together.
    if (found) {
        row = frame->RowOf(item);
    } else {
        item = logs.Add();
        item->SiteID = SiteID;
        item->SiteDesc = SiteDesc;
        item->SiteURL = SiteURL;
        row = frame->AddRow(item);
    }
    {
        // The list's signals are held back while the row is made current, since ShowLog below
        // displays the log explicitly once the entry is in it.
        QSignalBlocker block(frame->ListView);
        frame->ListView->setCurrentItem(row);
    }
    // 4.
    frame->SetSiteListVisible(!SiteID.isEmpty());
    // 5.-11. The entry goes on top of the site's log in place.
    const QString head = zb::platform::formatDateTime(QStringLiteral("dd\".\"mm\".\"yyyy hh:nn:ss"), TimeStamp)
                       + QStringLiteral("  [%1]  ").arg(KindWord(Status));
    item->AddEntry(head, Message, MessageStatus(Status), frame->RichEdit->palette().text().color());
    frame->ShowLog(item);
    // The journal gets the same head text as the view, so time and kind read alike in both.
    m_journal.Append(head, PluginName, SiteID, Message);
    // 12.
    PluginPages->setCurrentIndex(page);
    // Called explicitly because the tab widget sends no change signal when the message's page was
    // already in front.
    UpdateActions();
    // Fired last, so a sink that shows the control finds the new entry and the right page in
    // place.
    fire([](IMessengerXEvents *s) { s->OnNeedShow(); });
}

// A disabled action is skipped silently: saving with no pages opens no dialog and throws nothing.
// The refresh comes first because a caller from outside may arrive when the stored states are out
// of date.
void TMessengerX::RunAction(QAction *action, void (TMessengerX::*execute)())
{
    UpdateActions();
    if (action->isEnabled())
        (this->*execute)();
}

void TMessengerX::acCopyExecute()
{
    activeFrame()->RichEdit->copy();
}

// The focus moves into the log so that a following Ctrl+C reaches the new selection.
void TMessengerX::acSelectAllExecute()
{
    QTextBrowser *view = activeFrame()->RichEdit;
    view->setFocus();
    view->selectAll();
    UpdateActions();
}

// Removes no entries and no pages; it just asks the sinks to hide the control.
void TMessengerX::acClearExecute()
{
    fire([](IMessengerXEvents *s) { s->OnNeedHide(); });
}

void TMessengerX::acSaveExecute()
{
    QFileDialog dialog(this, QStringLiteral("Messages save"));
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Together with the preselected name "messages" this yields "messages.log"; the suffix is
    // added when the user types a name without one.
    dialog.setDefaultSuffix(QStringLiteral("log"));
    dialog.setNameFilters({QStringLiteral("Log files (*.log)"), QStringLiteral("All files (*)")});
    dialog.selectFile(QStringLiteral("messages"));
    // Cancelling is not an error, so the caller sees a normal return.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString file = dialog.selectedFiles().constFirst();
    QString report;
    // Built after the dialog has closed, so messages that arrived while it was open are in the
    // file.
    BuildProblemReport(report);
    zb::platform::AtomicFile out(file);
    // The first step that fails stops the chain, and its error text goes into the exception.
    if (!out.open() || !out.write(report.toUtf8()) || !out.commit())
        throw zb::com::ComError(E_FAIL, QStringLiteral("Cannot create file \"%1\". %2").arg(file, out.errorString()));
}

// Appends and never clears report: the mail passes the user's own text in, while saving starts
// from an empty string. Must run on the GUI thread, as it reads the tab captions.
void TMessengerX::BuildProblemReport(QString &report)
{
    report += QStringLiteral("\r\n-----BEGIN REPORT-------------------------------------\r\n");
    report += QStringLiteral("-----BEGIN LOG-----\r\n\r\n");
    for (int page = 0; page < PageCount(); ++page) {
        report += QStringLiteral("Plugin: %1\r\n\r\n").arg(PluginPages->tabText(page));
        const TLogs &logs = *m_pageLogs[size_t(page)];
        for (int i = 0; i < logs.Count(); ++i) {
            const TLogItem *item = logs.Items(i);
            // The unnamed log, kept under an empty SiteID, gets no heading. Both values go in with
            // one arg call, so a "%2" within the description is not taken for a placeholder.
            if (!item->SiteID.isEmpty())
                report += QStringLiteral("Site: %1 (%2)\r\n\r\n").arg(item->SiteDesc, item->SiteURL);
            report += item->PlainText() + QStringLiteral("\r\n");
        }
        report += QStringLiteral("\r\n");
    }
    report += QStringLiteral("-----END LOG-----\r\n");
    // The buffer is a member and still holds the lines of the previous report.
    m_reportBuffer.clear();
    CollectSystemInfo([this](const QString &line) { m_reportBuffer += QStringLiteral("\r\n") + line; });
    report += m_reportBuffer + QStringLiteral("\r\n");
    // 15 characters of text and 53 dashes make a closing line of 68.
    report += QStringLiteral("-----END REPORT") + QString(53, QLatin1Char('-'));
}

// Finds the owner for dialogs and the receiver of the settings message. With several visible main
// windows the first one listed wins; with none, the window containing this control is used.
QWidget *TMessengerX::mainWindow() const
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(w) && w->isVisible())
            return w;
    }
    return window();
}

void TMessengerX::acMailExecute()
{
    mailFlow();
}

// Runs the support mail from start to end on the GUI thread: ask for name and text, make sure a
// mail server is set, build the report, send, and report a failure. Declining either dialog ends
// it quietly, and success shows no message.
void TMessengerX::mailFlow()
{
    TTavrinProvider provider;
    QString senderName, body;
    {
        // The form lives in its own block, so it is gone before later windows appear; its texts
        // are copied out first.
        TfrmMail form(provider.Get_RegCore() + QStringLiteral("\\UI\\TfrmMail"), mainWindow());
        if (form.exec() != QDialog::Accepted)
            return;
        senderName = form.edName->text();
        body = form.meMessage->toPlainText() + QStringLiteral("\r\n\r\n");
    }
    TUserInfo user;
    THostConfiguration profile;
    auto read = [&] {
        provider.ReadUser(user);
        provider.ReadVistrelProfile(provider.Get_LastProfile(), profile);
    };
    read();
    // Repeats until both values are usable: a server name of blanks or a port of 0 brings the
    // question back.
    while (profile.SMTP_server.trimmed().isEmpty() || profile.SMTP_Port == 0) {
        QMessageBox ask(QMessageBox::Critical, QString(),
                        QStringLiteral("You have not specified your mail server.\r\nIt must be done if you want to "
                                       "contact Zembra Support.\r\nWhould you like to do it now ?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, mainWindow());
        ask.setObjectName(QStringLiteral("NoMailServer"));
        if (ask.exec() != QMessageBox::Yes)
            return;
        // The message carries the address of this text, so it has static storage rather than
        // living on the stack.
        static const char page[] = "mail transport";
        zb::platform::sendMessage(zb::platform::handleOf(mainWindow()), WM_SHOW_SETTINGS_PAGE, 0,
                                  reinterpret_cast<zb::platform::LPARAM>(page));
        // Settings stored by the time sendMessage returns are picked up here; if the server is
        // still unset, the loop asks again.
        read();
    }

    TMailSplash splash(mainWindow());
    splash.show();
    BuildProblemReport(body);

    TSmtpCli cli;
    cli.Host = profile.SMTP_server.trimmed();
    cli.Port = profile.SMTP_Port;
    cli.HdrFrom = QStringLiteral("%1 <%2>").arg(senderName, user.UserName);
    cli.MailFrom = user.UserName;
    cli.HdrTo = SupportMailbox;
    cli.Body = body;
    // The transfer runs on a worker while the window keeps painting.
    TSmtpResult result;
    zb::platform::NestedWait wait;
    // The worker uses cli and result by reference. All fields of cli are set before it starts, and
    // this thread leaves both alone until the join. The finisher is obtained here, on the waiting
    // thread, as the lambda is created.
    std::thread worker([&result, &cli, sent = wait.finisher()] {
        result = cli.Send();
        sent();
    });
    // Painting and timers go on, but clicks and keys are held back, so the user cannot start a
    // second mail meanwhile.
    wait.wait(-1, QEventLoop::ExcludeUserInputEvents);
    // The join makes result readable here and must come before the locals go out of scope;
    // destroying a thread that was not joined would terminate the program.
    worker.join();
    splash.hide();
    // Both conditions count: a connection that was made but ended with a non-zero code is still a
    // fault.
    if (!result.Connected || result.ErrorCode != 0) {
        QMessageBox fault(QMessageBox::Critical, QString(), QStringLiteral("Mail transfer fault: %1").arg(result.ErrorText),
                          QMessageBox::Ok, mainWindow());
        fault.setObjectName(QStringLiteral("MailFault"));
        fault.exec();
    }
}

// The events are reported, not consumed; QWidget handles them afterwards as usual.
bool TMessengerX::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::WindowActivate:
        fire([](IMessengerXEvents *s) { s->OnActivate(); });
        break;
    case QEvent::WindowDeactivate:
        fire([](IMessengerXEvents *s) { s->OnDeactivate(); });
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

// Fired after the base has painted. A sink that asks for a repaint here brings on the next
// OnPaint.
void TMessengerX::paintEvent(QPaintEvent *e)
{
    QWidget::paintEvent(e);
    fire([](IMessengerXEvents *s) { s->OnPaint(); });
}

// Fires on the press, not the release. Presses accepted by a child, such as a log view, do not
// arrive here.
void TMessengerX::mousePressEvent(QMouseEvent *e)
{
    QWidget::mousePressEvent(e);
    fire([](IMessengerXEvents *s) { s->OnClick(); });
}

// QWidget's default handler calls mousePressEvent, which is overridden above. A double click
// therefore gives OnClick for its first press, then OnClick again and OnDblClick for the second.
void TMessengerX::mouseDoubleClickEvent(QMouseEvent *e)
{
    QWidget::mouseDoubleClickEvent(e);
    fire([](IMessengerXEvents *s) { s->OnDblClick(); });
}

void TMessengerX::keyPressEvent(QKeyEvent *e)
{
    if (!e->text().isEmpty()) {
        // Passes the first UTF-16 unit as a signed 16-bit number: "A" gives 65, while units above
        // 32767 turn negative, such as 65313 to -223. Keys without text, the arrows for instance,
        // fire nothing.
        std::int16_t key = std::int16_t(e->text().at(0).unicode());
        fire([&](IMessengerXEvents *s) { s->OnKeyPress(key); });
    }
    QWidget::keyPressEvent(e);
}

// ---- TMessengerXObject -----------------------------------------------------------------

HRESULT TMessengerXObject::Add(const QString &PluginName, const QString &SiteID, const QString &SiteDesc,
                               const QString &SiteURL, const QString &Message, MessageStatus Status, double TimeStamp)
{
    return call([&](TMessengerX &f) { f.Add(PluginName, SiteID, SiteDesc, SiteURL, Message, Status, TimeStamp); });
}

HRESULT TMessengerXObject::Save()
{
    // Takes the same route as the menu command, but errors leave RunAction as exceptions instead
    // of ending in a message box.
    return call([](TMessengerX &f) { f.RunAction(f.acSave, &TMessengerX::acSaveExecute); });
}

HRESULT TMessengerXObject::Clear()
{
    return call([](TMessengerX &f) { f.RunAction(f.acClear, &TMessengerX::acClearExecute); });
}

HRESULT TMessengerXObject::Mail()
{
    // Returns after the whole flow, dialogs and transfer included.
    return call([](TMessengerX &f) { f.RunAction(f.acMail, &TMessengerX::acMailExecute); });
}

} // namespace quibb
