/*
 * Implements a line edit whose small buttons can drop a popup, and runs that popup modally inside
 * the click that opened it. A click travels from the graphic button through its TSTEditButton to
 * the edit, which moves the hosted control into the popup, places it and blocks in ShowPopup.
 * While the nested event loop runs, an application-wide event filter decides which presses and
 * keys end it. ClosePopup writes an accepted text back, and once the loop has returned the edit
 * takes the hosted control back and raises its final event. Edit and popup share m_dropping,
 * m_closing and m_loop to tell these phases apart.
 */
#include "filemanager/controls/uSTComboEdits.h"

#include <QtCore/QEventLoop>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QSizeGrip>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include <cstdlib>

QRect CalcPopupRect(const QRect &Edit, QSize Popup, const QRect &WorkArea)
{
    // Edges are computed as left + width and top + height because QRect::right() and bottom() lie
    // one pixel inside them.
    int left = Edit.left();
    int top = Edit.top() + Edit.height();
    const int workRight = WorkArea.left() + WorkArea.width();
    const int editRight = Edit.left() + Edit.width();
    // Example: an edit at x 900, 80 wide, a popup 200 wide and a work area from 0 to 1000. The
    // popup would end at 1100, and the right side is nearer (100 against 980), so left becomes 980
    // - 200 = 780.
    if (Popup.width() > Edit.width() && left + Popup.width() > workRight
        && std::abs(workRight - Edit.left()) < std::abs(WorkArea.left() - editRight))
        left = editRight - Popup.width();
    const int workBottom = WorkArea.top() + WorkArea.height();
    const int editBottom = Edit.top() + Edit.height();
    // Example: an edit at y 600, 20 high, a popup 150 high and a work area ending at 700. The
    // popup would end at 770, with 80 pixels below against 600 above, so top becomes 620 - 170 =
    // 450 and the popup ends exactly at the edit's top.
    if (top + Popup.height() > workBottom && std::abs(workBottom - editBottom) < std::abs(Edit.top() - WorkArea.top()))
        top -= Popup.height() + Edit.height();
    return QRect(QPoint(left, top), Popup);
}

// ---- buttons --------------------------------------------------------------------------

TSTEditGraphicButton::TSTEditGraphicButton(QWidget *Parent) : QToolButton(Parent)
{
    // A click must not take the focus from the edit that the button belongs to.
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(false);
    SetButtonStyle(cbsCustom);
}

void TSTEditGraphicButton::SetButtonStyle(TSTEditButtonStyle s)
{
    ButtonStyle = s;
    setArrowType(s == cbsDownArrow ? Qt::DownArrow : Qt::NoArrow);
    setText(s == cbsEllipsis ? QStringLiteral("...") : QString());
}

void TSTEditGraphicButton::DoClick() { click(); }

void TSTEditGraphicButton::mousePressEvent(QMouseEvent *e)
{
    State = bsDown;
    QToolButton::mousePressEvent(e);
}

void TSTEditGraphicButton::mouseReleaseEvent(QMouseEvent *e)
{
    // The base class emits clicked in here, so State stays bsDown until the click handlers have
    // returned. For a down arrow that is after the popup has closed.
    QToolButton::mouseReleaseEvent(e);
    State = bsUp;
}

TSTEditButton::TSTEditButton(TSTCustomDropDownEdit *Edit, int Index)
    : m_edit(Edit), m_index(Index), m_button(new TSTEditGraphicButton(Edit))
{
    // The button is also the context object of the connection, so the lambda goes with it; the
    // destructor deletes the button, and the captured pointer cannot be used after that.
    QObject::connect(m_button, &QToolButton::clicked, m_button, [this] { ButtomClick(); });
}

TSTEditButton::~TSTEditButton() { delete m_button; }

void TSTEditButton::ButtomClick() { m_edit->ButtomClick(m_button, m_index); }

// ---- popup ------------------------------------------------------------------------------

TCustomPopupControl::TCustomPopupControl(TSTCustomDropDownEdit *Edit)
    : QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint), m_edit(Edit), m_client(new QWidget(this)),
      m_barButton(new QToolButton(this))
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(0);
    auto *clientLayout = new QVBoxLayout(m_client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    v->addWidget(m_client, 1);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(ButtonLeft, 0, 0, 0);
    bar->addWidget(m_barButton);
    bar->addStretch(1);
    bar->addWidget(new QSizeGrip(this), 0, Qt::AlignBottom | Qt::AlignRight);
    v->addLayout(bar);
    m_barButton->setFixedWidth(ButtonWidth);
    QObject::connect(m_barButton, &QToolButton::pressed, this, [this] { PressBarButton(); });
    QObject::connect(m_barButton, &QToolButton::released, this, [this] { ReleaseBarButton(); });
}

// Folds the wanted state into what the style can hold: a push button stays unchecked, a two-state
// button turns grayed into unchecked, and ncb3State keeps all three. Checkable is set before
// checked because Qt ignores setChecked on a button that is not checkable. Grayed is shown as
// checked.
void TCustomPopupControl::SetButtonState(TCheckBoxState s)
{
    switch (ButtonStyle) {
    case ncbPush: m_buttonState = cbUnchecked; break;
    case ncbPushCheck:
    case ncbCheck: m_buttonState = s == cbChecked ? cbChecked : cbUnchecked; break;
    case ncb3State: m_buttonState = s; break;
    }
    m_barButton->setCheckable(ButtonStyle != ncbPush);
    m_barButton->setChecked(m_buttonState != cbUnchecked);
}

void TCustomPopupControl::PressBarButton()
{
    if (!ButtonVisible)
        return;
    m_pressed = true;
    if (OnButtonDown)
        OnButtonDown(this);
}

void TCustomPopupControl::ReleaseBarButton()
{
    // A release counts after an accepted press, so one that follows a press on a hidden bar button
    // does nothing.
    if (!m_pressed)
        return;
    m_pressed = false;
    // With ncb3State the cycle is unchecked, checked, grayed, unchecked; the other check styles
    // alternate between two states. The new state is set before the handlers run, so they can read
    // it with GetButtonState.
    TCheckBoxState next = cbUnchecked;
    if (m_buttonState == cbUnchecked)
        next = cbChecked;
    else if (m_buttonState == cbChecked && ButtonStyle == ncb3State)
        next = cbGrayed;
    SetButtonState(next);
    if (OnButtonClick)
        OnButtonClick(this);
    if (OnButtonUp)
        OnButtonUp(this);
}

void TCustomPopupControl::ShowPopup()
{
    m_barButton->setVisible(ButtonVisible);
    m_barButton->setText(ButtonCaption);
    setMinimumSize(MinWidth, MinHeight);
    m_modalResult = mrNone;
    // Handlers that run during the nested loop may delete the popup or the edit. These guarded
    // pointers live on the stack and can still be tested afterwards.
    const QPointer<TCustomPopupControl> self(this);
    const QPointer<TSTCustomDropDownEdit> edit(m_edit);
    show();
    raise();
    // A popup whose loop already runs must not start a second one, since m_loop can refer to just
    // one loop.
    if (!isVisible() || m_loop)
        return;
    QEventLoop loop;
    m_loop = &loop;
    // The loop ends when the popup hides, when its edit goes and when the
    // application quits.
    QObject::connect(m_edit, &QObject::destroyed, &loop, &QEventLoop::quit);
    // The loop object is the context of these connections, so they vanish with it when this method
    // returns.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &loop, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            ClosePopup(false);
    });
    // Installed on the application, the filter sees events for other windows as well, which is how
    // a press outside the popup is noticed.
    qApp->installEventFilter(this);
    loop.exec();
    // With the popup destroyed, no member may be touched, not even to reset m_loop.
    if (!self)
        return;
    qApp->removeEventFilter(this);
    m_loop = nullptr;
    // The edit went while the popup was open: the popup goes with it.
    if (!edit)
        hide();
}

void TCustomPopupControl::SetModalResult(int Value)
{
    m_modalResult = Value;
    // The close is queued so that the handler that set the result, perhaps inside the hosted
    // control, returns before the popup goes. By then the popup may be closed or the result reset,
    // so both are checked again. Without a running loop the value is merely stored, and ShowPopup
    // resets it.
    if (Value != mrNone && m_loop)
        QMetaObject::invokeMethod(this, [this] {
            if (m_modalResult != mrNone && isVisible())
                ClosePopup(m_modalResult == mrOk);
        }, Qt::QueuedConnection);
}

bool TCustomPopupControl::insidePopup(QObject *o) const
{
    for (; o; o = o->parent())
        if (o == this)
            return true;
    return false;
}

bool TCustomPopupControl::HasAsParent(const TCustomPopupControl *Popup) const
{
    // Each step goes one popup outwards; a chain never returns to a popup
    // (an edit cannot lie inside its own popup), the bound only guards it.
    const TCustomPopupControl *p = this;
    for (int depth = 0; p && Popup && depth < 64; ++depth) {
        // Example: popup C belongs to an edit in popup B, whose own edit lies in popup A. Asked
        // about A, C first finds B, continues from B's edit and finds A.
        QWidget *form = p->m_edit->window();
        if (form == Popup)
            return true;
        p = qobject_cast<const TCustomPopupControl *>(form);
    }
    return false;
}

bool TCustomPopupControl::eventFilter(QObject *Watched, QEvent *e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Qt offers a press to the native window object before the widget under the mouse.
        // Skipping objects that are not widgets makes the decision fall on the real target.
        if (!Watched->isWidgetType() || insidePopup(Watched))
            break;
        // A press on the edit itself is eaten, so that it cannot reopen the
        // popup; its buttons decide themselves (the arrow closes it).
        if (Watched == m_edit && m_edit->m_dropping)
            return true;
        // The edit's buttons are its descendants, so their presses pass through and the popup
        // stays open until the button's click closes it.
        for (QObject *o = Watched; o; o = o->parent())
            if (o == m_edit)
                return false;
        // A press inside a popup opened from this popup (at any depth) is
        // that popup's own business.
        if (const auto *nested = qobject_cast<const TCustomPopupControl *>(static_cast<QWidget *>(Watched)->window()))
            if (nested->HasAsParent(this))
                break;
        // A press anywhere else closes the popup without accepting and
        // goes on to its target.
        ClosePopup(false);
        break;
    }
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride: {
        const auto *k = static_cast<QKeyEvent *>(e);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (k->modifiers() & Qt::AltModifier))
            return true;
        // Escape arrives as ShortcutOverride first and then as KeyPress; acting on the second
        // closes the popup once. Qt runs the filter installed last first, so with nested popups
        // the innermost one closes.
        if (k->key() == Qt::Key_Escape && e->type() == QEvent::KeyPress) {
            ClosePopup(false);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QFrame::eventFilter(Watched, e);
}

void TCustomPopupControl::ClosePopup(bool Accept)
{
    // hide() below leads to hideEvent, and handlers may call back too; the flag keeps one close
    // from starting another.
    if (m_closing)
        return;
    m_closing = true;
    // A refused accept leaves the popup open and clears the result, so that a later SetModalResult
    // can try again. A rejecting close is not asked about.
    if (Accept && !m_edit->CanCloseQuery(this)) {
        m_modalResult = mrNone;
        m_closing = false;
        return;
    }
    hide();
    QString text = m_edit->text();
    // Text and Accept go by reference: the handler may replace the text or turn an accept into a
    // reject, and the lines below use what it left.
    m_edit->DoCloseUp(this, text, Accept);
    if (Accept && !m_edit->isReadOnly() && text != m_edit->text()) {
        m_edit->setText(text);
        // setText clears the modified flag of a QLineEdit, so it is set again afterwards.
        m_edit->setModified(true);
    }
    m_edit->setFocus();
    m_closing = false;
    if (m_loop)
        m_loop->quit();
}

void TCustomPopupControl::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        ClosePopup(false);
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::AltModifier))
        return;  // Alt+Enter is swallowed
    QFrame::keyPressEvent(e);
}

void TCustomPopupControl::hideEvent(QHideEvent *e)
{
    QFrame::hideEvent(e);
    // Hidden by other means than closing (its window was closed): the same
    // as a close without accepting.
    if (!m_closing && m_edit->m_dropping)
        ClosePopup(false);
    if (m_loop)
        m_loop->quit();
}

// ---- the edit -------------------------------------------------------------------------------

TSTCustomDropDownEdit::TSTCustomDropDownEdit(QWidget *AOwner)
    : QLineEdit(AOwner), m_panel(new QWidget(this)), m_popup(new TCustomPopupControl(this))
{
    m_panel->setAutoFillBackground(true);
    m_panel->setBackgroundRole(QPalette::Button);
}

TSTCustomDropDownEdit::~TSTCustomDropDownEdit()
{
    m_buttons.clear();
    // A control still inside the popup is detached first, or deleting the popup would delete it as
    // its child.
    if (m_popupControl && m_popupControl->parent() == m_popup->Client())
        m_popupControl->setParent(nullptr);
    delete m_popup;
}

TSTEditButton *TSTCustomDropDownEdit::AddButton(TSTEditButtonStyle Style)
{
    // The index is the count before the insertion, so the first button gets 0. The vector holds
    // pointers, so the returned button keeps its address when more are added.
    m_buttons.push_back(std::make_unique<TSTEditButton>(this, int(m_buttons.size())));
    m_buttons.back()->SetButtonStyle(Style);
    m_buttons.back()->Button()->setParent(m_panel);
    // Changing the parent of a widget hides it, so it has to be shown again.
    m_buttons.back()->Button()->show();
    layoutButtons();
    return m_buttons.back().get();
}

void TSTCustomDropDownEdit::SetPopupControl(QWidget *Control)
{
    // A control that is the edit itself or one of its ancestors would end up inside a popup that
    // depends on it. The checks come before any change, so a throw leaves the former control in
    // place. Null passes them and clears the control.
    for (QWidget *w = this; w; w = w->parentWidget())
        if (w == Control)
            throw std::logic_error("Circular referencing is not allowed");
    if (Control == m_popup)
        throw std::logic_error("Circular referencing is not allowed");
    m_popupControl = Control;
    m_popupControlHome = Control ? Control->parentWidget() : nullptr;
    if (Control)
        Control->hide();
}

void TSTCustomDropDownEdit::ReturnPopupControl()
{
    // The control only visits the popup: its owner (the parent it had when
    // it was given) keeps it, so that it goes with its owner and not with
    // the popup or never.
    QWidget *control = m_popupControl;
    // Does nothing unless the control is in the popup now, so a repeated call is harmless.
    if (!control || control->parent() != m_popup->Client())
        return;
    if (QLayout *l = m_popup->Client()->layout())
        l->removeWidget(control);
    control->hide();
    control->setParent(m_popupControlHome);
}

void TSTCustomDropDownEdit::SetPopupWidth(int v) { m_popupWidth = std::max(v, m_popupMinWidth); }
void TSTCustomDropDownEdit::SetPopupHeight(int v) { m_popupHeight = std::max(v, m_popupMinHeight); }
// The size is passed through its setter again, so that it follows a raised minimum. With a width
// of 100, a minimum of 150 lifts it to 150; lowering the minimum to 50 later leaves 150.
void TSTCustomDropDownEdit::SetPopupMinWidth(int v) { m_popupMinWidth = std::max(v, 0); SetPopupWidth(m_popupWidth); }
void TSTCustomDropDownEdit::SetPopupMinHeight(int v) { m_popupMinHeight = std::max(v, 0); SetPopupHeight(m_popupHeight); }

void TSTCustomDropDownEdit::layoutButtons()
{
    const int n = int(m_buttons.size());
    const QRect r = contentsRect();
    // Example: contents 200 wide from x 0, two buttons of 13. right() is 199, so the panel starts
    // at 199 + 1 - 26 = 174, and the text margin becomes 27, one pixel more than the panel.
    m_panel->setGeometry(r.right() + 1 - n * ButtonWidth, r.top(), n * ButtonWidth, r.height());
    for (int i = 0; i < n; ++i)
        m_buttons[size_t(i)]->Button()->setGeometry(i * ButtonWidth, 0, ButtonWidth, r.height());
    setTextMargins(0, 0, n * ButtonWidth + 1, 0);
}

void TSTCustomDropDownEdit::resizeEvent(QResizeEvent *e)
{
    QLineEdit::resizeEvent(e);
    layoutButtons();
}

void TSTCustomDropDownEdit::ButtomClick(TSTEditGraphicButton *Sender, int Index)
{
    if (!hasFocus())
        setFocus();
    if (!HideCursorEdit)
        selectAll();
    if (ButtonClick)
        ButtonClick(this, Index);
    if (!Sender)
        return;
    // A second click on the arrow arrives here while the first call still waits in ShowPopup. It
    // closes the popup and returns, after which the first call runs finish.
    if (Sender->ButtonStyle != cbsDownArrow || m_popup->isVisible()) {
        if (m_popup->isVisible())
            m_popup->ClosePopup(false);
        return;
    }
    m_dropping = true;
    const QPointer<TSTCustomDropDownEdit> self(this);
    // Whatever happens, the flag is cleared and OnFinallyCloseUp raised.
    auto finish = [&] {
        // If the edit was deleted while the popup was open, its members are gone and nothing is
        // left to restore.
        if (!self)
            return;
        ReturnPopupControl();
        m_dropping = false;
        FinaleCloseUp();
    };
    try {
        DoPopup(m_popup);
        m_popup->ShowPopup();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TSTCustomDropDownEdit::DoPopup(TCustomPopupControl *Popup)
{
    Popup->MinHeight = m_popupMinHeight;
    Popup->MinWidth = m_popupMinWidth;
    QSize size(m_popupWidth, m_popupHeight);
    if (m_popupControl) {
        m_popupControl->setParent(Popup->Client());
        Popup->Client()->layout()->addWidget(m_popupControl);
        m_popupControl->show();
        if (PopupAutoSize)
            size = m_popupControl->sizeHint();
    }
    const QRect editRect(mapToGlobal(QPoint(0, 0)), this->size());
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Without a screen, a square of 65536 pixels stands in for the work area.
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
    Popup->setGeometry(CalcPopupRect(editRect, size, work));
    Popup->resize(size);
    // Raised after the placement, so a handler can still change the popup's geometry before it is
    // shown.
    if (OnPopup)
        OnPopup(this, text());
}

void TSTCustomDropDownEdit::DoCloseUp(TCustomPopupControl *Popup, QString &Text, bool &Accept)
{
    // Keeps the size the user gave the popup with the grip for the next opening, whether the close
    // accepts or not.
    SetPopupHeight(Popup->height());
    SetPopupWidth(Popup->width());
    if (OnCloseup)
        OnCloseup(this, Text, Accept);
}

void TSTCustomDropDownEdit::FinaleCloseUp()
{
    if (OnFinallyCloseUp)
        OnFinallyCloseUp(this);
}

void TSTCustomDropDownEdit::keyReleaseEvent(QKeyEvent *e)
{
    // Compared on release, so the modifiers of a shortcut must still be held when its key is let
    // go. The first matching button takes the event.
    const QKeySequence pressed(e->keyCombination());
    for (auto &b : m_buttons)
        if (!b->ShortCut.isEmpty() && b->ShortCut == pressed) {
            b->Button()->DoClick();
            return;
        }
    QLineEdit::keyReleaseEvent(e);
}

void TSTCustomDropDownEdit::mousePressEvent(QMouseEvent *e)
{
    // In this mode a left press acts as a click on the first down arrow and does not reach
    // QLineEdit, so it places no caret. The call returns after the popup has closed.
    if (HideCursorEdit && e->button() == Qt::LeftButton) {
        for (auto &b : m_buttons)
            if (b->GetButtonStyle() == cbsDownArrow) {
                b->Button()->DoClick();
                return;
            }
        return;
    }
    QLineEdit::mousePressEvent(e);
}
