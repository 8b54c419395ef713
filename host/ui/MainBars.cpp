// The main window's furniture beyond the docked bars: the floating
// critical-update bar with "What's new ?", the news reminder panel, What's
// This mode routed to the help pages, the view menu of list views and the
// shared edit pop-up menu.
#include "host/ui/Main.h"

#include "host/datas/uAccount.h"
#include "host/ui/Dialogs.h"
#include "host/ui/controls/TEditPopupMenu.h"
#include "host/ui/controls/TViewStyleList.h"
#include "host/ui/controls/TstPanel.h"
#include "host/ui/uAccountDialogs.h"

#include <QtCore/QTimer>
#include <QtGui/QActionGroup>
#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWhatsThis>

namespace zb::host {

namespace {
constexpr int kReminderWidth = 162, kReminderHeight = 113;
// Milliseconds, so a reminder left alone goes away after 30 seconds.
constexpr int kReminderMs = 30000;
} // namespace

// Adds to bars and menus that already stand: m_toolbarUpdate, m_helpToolbar and the Help menu are
// used here, not created. The acUpdater action comes from buildProjectActions() and is looked up
// by name, so if this runs first the "update now" button keeps no name of its own.
void THostForm::buildBarsExtras()
{
    floatToolbarUpdate();
    if (QAction *update = findChild<QAction *>(QStringLiteral("acUpdater"))) {
        // The tool bar makes the button for an action itself, so the button can be reached only
        // through widgetForAction(), which gives null for an action that is not on this bar.
        if (auto *b = qobject_cast<QToolButton *>(m_toolbarUpdate->widgetForAction(update)))
            b->setObjectName(QStringLiteral("btnUpdateNow"));
    }
    QAction *whatsNew = m_toolbarUpdate->addAction(QStringLiteral("What's new ?"), this, &THostForm::tbbHelpClick);
    whatsNew->setObjectName(QStringLiteral("tbbHelp"));
    whatsNew->setToolTip(QStringLiteral("Description of changes and improvements introduced in the latest update"));
    m_toolbarUpdate->hide();

    // The news reminder.
    auto *panel = new TstPanel(this);
    panel->setObjectName(QStringLiteral("pnlNewsReminder"));
    panel->setPanelStyle(psBorder);
    panel->resize(kReminderWidth, kReminderHeight);
    panel->setAutoFillBackground(true);
    SetHelpContext(panel, 20019);
    auto *btnHide = new QToolButton(panel);
    btnHide->setObjectName(QStringLiteral("btnHide"));
    btnHide->setAutoRaise(true);
    btnHide->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    connect(btnHide, &QToolButton::clicked, this, &THostForm::acHideReminderExecute);
    m_lbMsg = new QLabel(panel);
    m_lbMsg->setObjectName(QStringLiteral("lbMsg"));
    m_lbMsg->setTextFormat(Qt::PlainText); // the data centre's text, never markup
    m_lbMsg->setAlignment(Qt::AlignCenter);
    m_lbMsg->setWordWrap(true);
    m_lbMsg->setAttribute(Qt::WA_Hover);
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(btnHide);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top);
    layout->addWidget(m_lbMsg, 1);
    panel->hide();
    m_pnlNewsReminder = panel;
    m_reminderTimer = new QTimer(this);
    m_reminderTimer->setObjectName(QStringLiteral("Timer"));
    m_reminderTimer->setInterval(kReminderMs);
    // The timer repeats by nature, but its slot stops it, so it fires once for each showing.
    connect(m_reminderTimer, &QTimer::timeout, this, &THostForm::acHideReminderExecute); // TimerTimer
    auto *reminder = new QAction(this);
    reminder->setObjectName(QStringLiteral("acNewsReminder"));
    reminder->setProperty("HelpContext", 20048);
    connect(reminder, &QAction::triggered, this, &THostForm::acNewsReminderExecute);
    auto *hide = new QAction(this);
    hide->setObjectName(QStringLiteral("acHideReminder"));
    connect(hide, &QAction::triggered, this, &THostForm::acHideReminderExecute);

    // What's This: the menu item, its shortcut and the Help bar's buttons.
    auto *whatsThis = new QAction(QStringLiteral("&What's this"), this);
    whatsThis->setObjectName(QStringLiteral("miWhatsThis"));
    whatsThis->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
    whatsThis->setShortcutContext(Qt::ApplicationShortcut);
    whatsThis->setIcon(style()->standardIcon(QStyle::SP_TitleBarContextHelpButton));
    connect(whatsThis, &QAction::triggered, this, &THostForm::WhatsThisEnterContextMode);
    addAction(whatsThis);
    // value(0) yields null for an empty menu, and insertAction() with a null position appends, so
    // no separate case is needed.
    if (QMenu *help = menuBar()->findChild<QMenu *>(QStringLiteral("Help1")))
        help->insertAction(help->actions().value(0), whatsThis);
    auto *btnWhatsThis = new TToolbarButton97;
    btnWhatsThis->setObjectName(QStringLiteral("btnWhatsThis"));
    btnWhatsThis->setText(QStringLiteral("What's this ?"));
    btnWhatsThis->setToolTip(QStringLiteral("What's this ?"));
    SetHelpContext(btnWhatsThis, 20009);
    connect(btnWhatsThis, &QToolButton::clicked, this, &THostForm::WhatsThisEnterContextMode);
    m_helpToolbar->addButton(btnWhatsThis);
    // the bar draws a button's glyph, not a Qt icon; set after the bar's defaults
    btnWhatsThis->setGlyph(whatsThis->icon().pixmap(16, 16).toImage());
    auto *btnContents = new TToolbarButton97;
    btnContents->setObjectName(QStringLiteral("btnHelpContents"));
    btnContents->setText(QStringLiteral("Help Contents"));
    btnContents->setToolTip(QStringLiteral("Help Contents"));
    connect(btnContents, &QToolButton::clicked, this, &THostForm::acHelpTopicsExecute);
    m_helpToolbar->addButton(btnContents);
    btnContents->setGlyph(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(16, 16).toImage());
    UpdateButtonWidths(m_helpToolbar);

    // The view menu of list views.
    m_viewPopup = new QMenu(this);
    m_viewPopup->setObjectName(QStringLiteral("ViewPopup"));
    // An action group is exclusive by default: checking one style unchecks the one before it.
    auto *group = new QActionGroup(m_viewPopup);
    const QString captions[] = {QStringLiteral("Large Icons"), QStringLiteral("Small Icons"), QStringLiteral("List"),
                                QStringLiteral("Details")};
    // The tag is the TViewStyle value plus one, which leaves 0 free for "no style". PopupView()
    // and ViewChange() convert in both directions, so the order of the captions has to follow the
    // enumeration: tag 3 is captions[2], "List", and stands for TViewStyle(2).
    for (int tag = 1; tag <= 4; ++tag) {
        QAction *item = m_viewPopup->addAction(captions[tag - 1]);
        item->setData(tag);
        item->setCheckable(true);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { ViewChange(item); });
    }

    m_editPopupMenu = new TEditPopupMenu(this);
}

// ---- the critical-update bar -------------------------------------------------------

void THostForm::floatToolbarUpdate()
{
    // A placement stored while the bar sat in a dock puts it back there:
    // it leaves the docks again.
    if (toolBarArea(m_toolbarUpdate) != Qt::NoToolBarArea)
        removeToolBar(m_toolbarUpdate);
    // a window of its own, above all others
    m_toolbarUpdate->setMovable(false);
    // Changing the window flags turns the bar into a top-level window, and Qt hides a widget when
    // that happens. The hide() that follows makes the hidden state explicit, so the bar stays down
    // until something shows it, as ShowUpdateBar() does.
    m_toolbarUpdate->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    m_toolbarUpdate->hide();
}

// Puts the bar into the top right corner of the main window's screen. barsEventFilter() calls it
// on each Show event of the bar, so the place is worked out afresh every time it appears.
void THostForm::ToolbarUpdateVisibleChanged()
{
    if (!m_toolbarUpdate->isVisible())
        return;
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    // The full screen rectangle, not the part left free by task bars.
    const QRect area = s->geometry();
    // The size has to be settled before the move, which is calculated from the frame's width. On a
    // screen 1920 wide starting at x = 0, a bar 300 wide goes to x = 1620. x() + width() is used
    // since QRect::right() would be one pixel less.
    m_toolbarUpdate->adjustSize();
    m_toolbarUpdate->move(area.x() + area.width() - m_toolbarUpdate->frameGeometry().width(), area.y());
}

void THostForm::tbbHelpClick()
{
    // Without an account the box still opens, with an empty text.
    MessageDlg(m_account ? m_account->UpdateText() : QString(), TMsgDlgType::mtInformation, mbOK, this);
}

// ---- the news reminder ---------------------------------------------------------------

void THostForm::NewsReminder(const QString &Text)
{
    m_lbMsg->setText(Text);
    acNewsReminderExecute();
}

void THostForm::acNewsReminderExecute()
{
    // its right and bottom edges on those of the child area
    const QRect area(m_mdi->mapTo(this, QPoint(0, 0)), m_mdi->size());
    // The panel is a child of the main window, so the child area is first mapped to the window's
    // coordinates. With that area at (0, 100) and 800 x 500 in size, the 162 x 113 panel goes to
    // (638, 487). The position is taken at the time of showing, hence the calculation on every
    // call.
    m_pnlNewsReminder->move(area.x() + area.width() - m_pnlNewsReminder->width(),
                            area.y() + area.height() - m_pnlNewsReminder->height());
    m_pnlNewsReminder->show();
    // The panel overlaps the child area, so it has to be brought above its sibling widgets to be
    // seen.
    m_pnlNewsReminder->raise();
    // Starting a running timer restarts it: a second reminder gets its full time, not the rest of
    // the first one's.
    m_reminderTimer->start();
}

// Shared by the close button, the timer, the acHideReminder action and acShowNewsExecute().
// Calling it with no reminder on show changes nothing.
void THostForm::acHideReminderExecute()
{
    m_reminderTimer->stop();
    m_pnlNewsReminder->hide();
}

// ---- What's This ---------------------------------------------------------------------

void THostForm::WhatsThisEnterContextMode()
{
    // The shortcut works throughout the application, so the command can arrive while the mode is
    // already on.
    if (!QWhatsThis::inWhatsThisMode())
        QWhatsThis::enterWhatsThisMode();
}

// Finds the help context that applies to a control: the nearest positive one on the way up through
// its parents, or 0 if there is none. On each level a tool button's default action is asked before
// the button itself. The acUpdater action carries 0, so for its button the search goes on to the
// button's own property and then to the tool bar.
int THostForm::ControlHelpContext(const QWidget *Control)
{
    for (const QWidget *w = Control; w; w = w->parentWidget()) {
        if (auto *button = qobject_cast<const QToolButton *>(w); button && button->defaultAction()) {
            const int c = button->defaultAction()->property("HelpContext").toInt();
            if (c > 0)
                return c;
        }
        // A property that was not set reads as 0 and so counts as no context.
        const int c = w->property("HelpContext").toInt();
        if (c > 0)
            return c;
    }
    return 0;
}

bool THostForm::WhatsThisClick(QWidget *Control)
{
    // With no context the help is not called at all and the result is false.
    const int context = ControlHelpContext(Control);
    return context > 0 && ShowHelpFor(context, Control);
}

// ---- the view menu -------------------------------------------------------------------

QMenu *THostForm::PopupView(TViewStyleList *List)
{
    // Remembered for ViewChange(), which learns from the menu item only the style, not the list it
    // is meant for. So this has to be called before each showing of the menu. A null List gives
    // tag 0, which matches no item and leaves the menu without a check mark.
    m_viewPopupComponent = List;
    const int tag = List ? int(List->ViewStyle()) + 1 : 0;
    for (QAction *item : m_viewPopup->actions())
        item->setChecked(item->data().toInt() == tag);
    return m_viewPopup;
}

void THostForm::ViewChange(QAction *Item)
{
    const int tag = Item ? Item->data().toInt() : 0;
    // The range check comes before the cast, so that only 0 to 3 can become a TViewStyle; a null
    // Item arrives here as tag 0.
    if (tag < 1 || tag > 4 || !m_viewPopupComponent)
        return;
    m_viewPopupComponent->SetViewStyle(TViewStyle(tag - 1));
    Item->setChecked(true);
}

// ---- events ---------------------------------------------------------------------------

bool THostForm::barsEventFilter(QObject *watched, QEvent *e)
{
    // The help key is offered first, whatever object is watched, and goes no further once it is
    // handled.
    if (modalHelpKey(watched, e))
        return true;
    // Returns false after placing the bar, so that the bar still gets its own Show event.
    if (watched == m_toolbarUpdate && e->type() == QEvent::Show) {
        ToolbarUpdateVisibleChanged();
        return false;
    }
    // The second test covers the time before buildBarsExtras() has made the label.
    if (watched == m_lbMsg && m_lbMsg) {
        // the label reads as a link; a click opens the news
        switch (e->type()) {
        case QEvent::Enter: {
            QFont f = m_lbMsg->font();
            f.setUnderline(true);
            m_lbMsg->setFont(f);
            QPalette p = m_lbMsg->palette();
            p.setColor(QPalette::WindowText, Qt::blue);
            m_lbMsg->setPalette(p);
            m_lbMsg->setCursor(Qt::PointingHandCursor);
            break;
        }
        case QEvent::Leave: {
            QFont f = m_lbMsg->font();
            f.setUnderline(false);
            m_lbMsg->setFont(f);
            QPalette p = m_lbMsg->palette();
            // The normal colour is read from the window's palette, since the label's own was
            // overwritten on entering.
            p.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
            m_lbMsg->setPalette(p);
            m_lbMsg->unsetCursor();
            break;
        }
        case QEvent::MouseButtonRelease:
            // The news opens as a modal dialog and hides the panel this label sits on, so it waits
            // until the release event has been dealt with.
            if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton)
                QTimer::singleShot(0, this, &THostForm::acShowNewsExecute); // lbMsgClick
            break;
        default:
            break;
        }
        return false;
    }
    // What's This: a control without a text of its own opens the help of its
    // context; one without a context shows nothing.
    if ((e->type() == QEvent::WhatsThis || e->type() == QEvent::QueryWhatsThis) && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        // A widget with a text of its own is left to Qt, which shows that text.
        if (!w->whatsThis().isEmpty())
            return false;
        // Qt asks by this event whether there is help under the pointer. The answer lies in the
        // accepted flag, and returning true keeps the widget from changing it.
        if (e->type() == QEvent::QueryWhatsThis) {
            e->setAccepted(ControlHelpContext(w) > 0);
            return true;
        }
        WhatsThisClick(w);
        e->accept();
        // The mode ends after the click, once the mode's own handling of the
        // press has returned (leaving frees it).
        QTimer::singleShot(0, qApp, [] {
            if (QWhatsThis::inWhatsThisMode())
                QWhatsThis::leaveWhatsThisMode();
        });
        return true;
    }
    return false;
}

} // namespace zb::host
