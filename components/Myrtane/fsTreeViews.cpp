/*
 * A box that shows the current node of a tree and opens that tree in a popup window below or above
 * itself. The tree is the one holder of the selection: key, mouse and code changes end in its
 * currentChanged, where the owner's callbacks may refuse the change or are told of it, and the
 * combo's tree then passes it on so that the box takes the new text. Keys typed in the closed box
 * are forwarded to the tree, so both states share the same path. The combo's dropped-down flag is
 * raised before the popup shows and cleared before it hides, which lets the popup's hide notice
 * tell a closing by the combo from one by a click outside. A size the user gives the popup is
 * picked up at each closing and opening and replaces the automatic one.
 */
#include "components/Myrtane/fsTreeViews.h"

#include "platform/ui/PlainText.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSizeGrip>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

// ---- TfsCustomTreeView ------------------------------------------------------------

TfsCustomTreeView::TfsCustomTreeView(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// False means the change did not hold, for instance because TVOnChanging refused it: the refusal
// has already put the former node back by the time setCurrentItem returns, so comparing afterwards
// is enough.
bool TfsCustomTreeView::SelectNode(QTreeWidgetItem *Node)
{
    setCurrentItem(Node);
    return currentItem() == Node;
}

// Qt calls this when the current index has already moved, so a refusal cannot stop the move but
// has to undo it. The node handed to the callbacks is null when nothing is current any more.
void TfsCustomTreeView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Going back below enters this method a second time. That nested call only lets the base class
    // update itself; asking the owner again could refuse the way back as well.
    if (m_reverting) {
        QTreeWidget::currentChanged(current, previous);
        return;
    }
    QTreeWidgetItem *node = itemFromIndex(current);
    bool allow = true;
    if (TVOnChanging)
        TVOnChanging(this, node, allow);
    if (!allow) {
        // Refused: the previous node stays current and selected.
        m_reverting = true;
        // The base class was not told of the refused move, and neither TVOnChange nor nodeChanged
        // runs for it. With no previous node there is nothing to return to, so the selection is
        // cleared as well.
        setCurrentIndex(previous);
        if (!previous.isValid())
            clearSelection();
        m_reverting = false;
        return;
    }
    // The base class comes first, then the owner, then nodeChanged. In the combo's tree this means
    // TVOnChange runs before the box takes the new text and before a mouse choice closes the
    // popup.
    QTreeWidget::currentChanged(current, previous);
    if (TVOnChange)
        TVOnChange(this, node);
    nodeChanged(node);
}

// Keyboard moves skip the rows that TVCanSelect rejects. The base class proposes a target, and the
// walk goes on from there in the same direction until a row is accepted; without the callback the
// base class decides alone.
QModelIndex TfsCustomTreeView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if (!TVCanSelect)
        return QTreeWidget::moveCursor(cursorAction, modifiers);
    const QModelIndex from = currentIndex();
    // The move starts from the current row as the user sees it.
    for (QTreeWidgetItem *p = currentItem() ? currentItem()->parent() : nullptr; p; p = p->parent())
        p->setExpanded(true);
    QModelIndex at = QTreeWidget::moveCursor(cursorAction, modifiers);
    // Home looks on from the first row, End back from the last.
    const bool forward = cursorAction == MoveDown || cursorAction == MoveNext || cursorAction == MovePageDown
                         || cursorAction == MoveHome;
    const bool backward = cursorAction == MoveUp || cursorAction == MovePrevious || cursorAction == MovePageUp
                          || cursorAction == MoveEnd;
    // Left and Right lead to a parent or a child: only to one that can be chosen.
    if (!forward && !backward)
        return at.isValid() && TVCanSelect(itemFromIndex(at)) ? at : from;
    // Past the rows that cannot be chosen; a collapsed row on the way opens
    // (each row is passed at most once: the walk ends by itself).
    int rows = 0;
    // The iterator also visits rows inside closed folders, which the walk may open, so the count
    // is an upper limit taken before anything expands.
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        ++rows;
    for (int step = 0; at.isValid() && step <= rows; ++step) {
        QTreeWidgetItem *node = itemFromIndex(at);
        if (!node)
            break;
        if (TVCanSelect(node))
            return at;
        // Example: a closed folder holds S1 and S2 and cannot be chosen. Moving down onto it opens
        // it, and the row below is then S1. Moving up onto it opens it too, but goes to S2,
        // because the row above the folder would miss its contents.
        if (node->childCount() > 0 && !node->isExpanded()) {
            node->setExpanded(true);
            if (!forward) {
                // Upwards into an opened row: its last row comes first.
                QTreeWidgetItem *last = node->child(node->childCount() - 1);
                // Descends through open rows only. A closed folder at the end is taken as it is,
                // and the next pass opens it if it cannot be chosen.
                while (last->childCount() > 0 && last->isExpanded())
                    last = last->child(last->childCount() - 1);
                at = indexFromItem(last);
                continue;
            }
        }
        // Beyond the first or last row the index becomes invalid, which ends the loop.
        at = forward ? indexBelow(at) : indexAbove(at);
    }
    return from; // nothing to choose that way: the row stays
}

bool TfsCustomTreeView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && TVOnToolTips) {
        auto *help = static_cast<QHelpEvent *>(event);
        QTreeWidgetItem *node = itemAt(help->pos());
        // Over empty space an earlier tip is removed, and the event counts as handled so that the
        // base class does not look for a tip of its own.
        if (!node) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        QString tip = node->text(0);
        TVOnToolTips(this, node, tip);
        // Qt hides the tip once the mouse leaves this rectangle, so moving to another row ends it.
        const QRect label = visualItemRect(node);
        // a site's or folder's name: shown as the text it is
        QToolTip::showText(help->globalPos(), zb::platform::PlainToolTip(tip), viewport(), label);
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}

// The right-click choice is made before the base class handles the press, and it goes through
// SelectNode, so TVOnChanging can refuse it like any other change.
void TfsCustomTreeView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton && TVRightClickSelect) {
        if (QTreeWidgetItem *node = itemAt(event->position().toPoint())) {
            SelectNode(node);
            scrollToItem(node);
        }
    }
    QTreeWidget::mousePressEvent(event);
}

// ---- TCustomComboTreeView ---------------------------------------------------------

TCustomComboTreeView::TCustomComboTreeView(TfsTreeViewCombo *combo) : TfsCustomTreeView(nullptr), m_combo(combo)
{
    setFrameShape(QFrame::NoFrame);
    // Neither the tree nor the strip has a parent yet. The combo's constructor puts both into the
    // popup's layout, which makes the popup their owner.
    m_strip = new QWidget;
    m_strip->setObjectName(QStringLiteral("Strip"));
    m_strip->setAutoFillBackground(true);
    m_strip->setFixedHeight(qMax(8, style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 1));
    auto *row = new QHBoxLayout(m_strip);
    row->setContentsMargins(m_ncLeft, 1, 0, 1);
    row->setSpacing(0);
    row->addStretch(1);
    m_grip = new QSizeGrip(m_strip);
    row->addWidget(m_grip, 0, Qt::AlignRight | Qt::AlignBottom);
    rebuildButton();
}

// Deleting the old button also drops its connections, so they are made anew here. The new one goes
// in at position 0, left of the stretch and the size grip, and gets its look from the stored
// fields through applyButton.
void TCustomComboTreeView::rebuildButton()
{
    delete m_ncButton; // a style change may need another kind of button
    if (m_ncStyle == ncbCheck || m_ncStyle == ncb3State) {
        auto *box = new QCheckBox(m_strip);
        box->setTristate(m_ncStyle == ncb3State);
        m_ncButton = box;
    } else {
        auto *push = new QPushButton(m_strip);
        push->setCheckable(m_ncStyle == ncbPushCheck);
        m_ncButton = push;
    }
    m_ncButton->setObjectName(QStringLiteral("NCButton"));
    m_ncButton->setFocusPolicy(Qt::NoFocus);
    // The button keeps no state of its own: a click advances ours.
    connect(m_ncButton, &QAbstractButton::pressed, this, [this] {
        if (OnNCButtonDown)
            OnNCButtonDown(this);
    });
    // Qt has already changed the button's own check state when clicked arrives, and a three-state
    // check box goes from unchecked to partly checked. applyButton overwrites that with our order,
    // and the handler then finds the new state in place. Setting the state from code emits no
    // clicked signal, so this does not repeat itself.
    connect(m_ncButton, &QAbstractButton::clicked, this, [this] {
        m_ncState = NextState(m_ncStyle, m_ncState);
        applyButton();
        if (OnNCButtonClick)
            OnNCButtonClick(this);
    });
    static_cast<QHBoxLayout *>(m_strip->layout())->insertWidget(0, m_ncButton);
    applyButton();
}

// The only place that copies the stored settings to the widget. The setters store their value and
// end here, so a setting outlives the replacement of the button.
void TCustomComboTreeView::applyButton()
{
    if (auto *box = qobject_cast<QCheckBox *>(m_ncButton))
        box->setCheckState(m_ncState == cbChecked ? Qt::Checked : m_ncState == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
    else
        m_ncButton->setChecked(m_ncState == cbChecked && m_ncStyle == ncbPushCheck);
    m_ncButton->setFixedWidth(m_ncWidth);
    static_cast<QHBoxLayout *>(m_strip->layout())->setContentsMargins(m_ncLeft, 1, 0, 1);
    // Only a check box shows the caption beside it; a push button of the fixed width carries it as
    // its tool tip.
    if (qobject_cast<QCheckBox *>(m_ncButton))
        m_ncButton->setText(m_ncCaption);
    else
        m_ncButton->setToolTip(zb::platform::PlainToolTip(m_ncCaption));
    m_ncButton->setVisible(m_ncVisible);
}

void TCustomComboTreeView::SetNCButtonLeft(int value)
{
    m_ncLeft = value;
    applyButton();
}
void TCustomComboTreeView::SetNCButtonWidth(int value)
{
    m_ncWidth = value;
    applyButton();
}
void TCustomComboTreeView::SetNCButtonStyle(TComboNCButton value)
{
    m_ncStyle = value;
    // The state must fit the new style before the button is rebuilt, because rebuilding displays
    // it. Going from ncb3State to ncbCheck turns cbGrayed into cbUnchecked.
    m_ncState = AllowedState(value, m_ncState);
    rebuildButton();
}
void TCustomComboTreeView::SetNCButtonState(TCheckBoxState value)
{
    m_ncState = AllowedState(m_ncStyle, value);
    applyButton();
}
void TCustomComboTreeView::SetNCButtonCaption(const QString &value)
{
    m_ncCaption = value;
    applyButton();
}
void TCustomComboTreeView::SetNCButtonVisible(bool value)
{
    m_ncVisible = value;
    applyButton();
}

// Reduces a state to one the style can show: ncbPush stays unchecked, the two-state styles treat
// cbGrayed as unchecked, and ncb3State takes it unchanged.
TCheckBoxState TCustomComboTreeView::AllowedState(TComboNCButton style, TCheckBoxState state)
{
    switch (style) {
    case ncbPush:
        return cbUnchecked;
    case ncbPushCheck:
    case ncbCheck:
        return state == cbChecked ? cbChecked : cbUnchecked;
    case ncb3State:
        return state;
    }
    return cbUnchecked;
}

// Three states run unchecked, checked, grayed and back to unchecked. The other styles toggle, and
// the result passes through AllowedState, so a click on ncbPush gives cbChecked first and ends as
// cbUnchecked.
TCheckBoxState TCustomComboTreeView::NextState(TComboNCButton style, TCheckBoxState state)
{
    if (style == ncb3State)
        return state == cbUnchecked ? cbChecked : state == cbChecked ? cbGrayed : cbUnchecked;
    return AllowedState(style, state == cbUnchecked ? cbChecked : cbUnchecked);
}

// While the popup is open the tree has the focus, so the closing keys are caught here before the
// base class can use them. While it is closed, keys forwarded by the combo go straight to the base
// class.
void TCustomComboTreeView::keyPressEvent(QKeyEvent *event)
{
    if (m_combo->DroppedDown()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_combo->CloseUp(true);
            event->accept();
            return;
        case Qt::Key_Escape:
            m_combo->CloseUp(false);
            event->accept();
            return;
        default:
            break;
        }
        // The shortcut that opens the list from the box must also close it from here, where the
        // keys arrive while it is open.
        if (QKeySequence(event->keyCombination()) == m_combo->ButtonShortCut) {
            m_combo->CloseUp(false);
            return;
        }
    }
    TfsCustomTreeView::keyPressEvent(event);
}

void TCustomComboTreeView::mousePressEvent(QMouseEvent *event)
{
    // The flag stays up only while the base class handles the press. A node change within that
    // time comes from the mouse, and nodeChanged closes the popup; changes by key leave it open.
    m_leftDown = event->button() == Qt::LeftButton;
    QTreeWidgetItem *before = currentItem();
    TfsCustomTreeView::mousePressEvent(event);
    // A press on a node's label closes the drop-down; so does one that
    // changed the selection (handled in nodeChanged).
    if (m_leftDown && m_combo->DroppedDown()) {
        QTreeWidgetItem *node = itemAt(event->position().toPoint());
        // Pressing the node that was already current causes no change notice, so it is closed from
        // here. The rectangle leaves out the indentation, so pressing the arrow of the current
        // folder only opens or closes the folder. After a refused change the pressed node is not
        // the current one, and the popup stays open.
        if (node && node == currentItem() && node == before && visualItemRect(node).contains(event->position().toPoint()))
            m_combo->CloseUp(true);
    }
    m_leftDown = false;
}

void TCustomComboTreeView::nodeChanged(QTreeWidgetItem *)
{
    // The box takes its text on every change, with the popup open or closed, and before the popup
    // goes away.
    m_combo->selectionChanged();
    if (m_leftDown && m_combo->DroppedDown())
        m_combo->CloseUp(true);
}

// ---- TCustomPopupWindow -----------------------------------------------------------

TCustomPopupWindow::TCustomPopupWindow(TfsTreeViewCombo *combo)
    : QFrame(combo, Qt::Popup), m_combo(combo)
{
    setObjectName(QStringLiteral("PopupWindow"));
    setFrameShape(QFrame::Box);
    setLineWidth(1);
}

// Runs for every way the popup can be hidden; popupHidden sorts out whether the combo still has to
// react.
void TCustomPopupWindow::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    m_combo->popupHidden();
}

// ---- TfsTreeViewCombo -------------------------------------------------------------

TfsTreeViewCombo::TfsTreeViewCombo(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    ButtonShortCut = QKeySequence(Qt::ALT | Qt::Key_Down);

    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("Button"));
    m_button->setArrowType(Qt::DownArrow);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setAutoRaise(true);
    // The same flag drives the button, a click on the box and the shortcut, so each of them
    // toggles the list.
    connect(m_button, &QToolButton::clicked, this, [this] { m_droppedDown ? CloseUp(false) : DropDown(); });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 1, 0);
    row->addStretch(1);
    row->addWidget(m_button);
    SetButtonWidth(style()->pixelMetric(QStyle::PM_ScrollBarExtent));

    // The popup is a child of the combo, and the layout below moves the tree and its strip into
    // it, so all of them are destroyed with the combo.
    m_popup = new TCustomPopupWindow(this);
    m_tree = new TCustomComboTreeView(this);
    m_tree->setObjectName(QStringLiteral("TreeView"));
    auto *column = new QVBoxLayout(m_popup);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_tree, 1);
    column->addWidget(m_tree->Strip());
}

TfsTreeViewCombo::~TfsTreeViewCombo()
{
    m_droppedDown = false; // the popup's hide notice must not reach a half-destroyed edit
    m_popup->hide();
}

int TfsTreeViewCombo::ButtonWidth() const { return m_button->width(); }

void TfsTreeViewCombo::SetButtonWidth(int value)
{
    m_button->setFixedWidth(value);
}

// Tests the button's own hidden flag, so the answer is right even while the combo itself is not on
// the screen; isVisible would say no then.
bool TfsTreeViewCombo::ButtonVisible() const { return !m_button->isHidden(); }
void TfsTreeViewCombo::SetButtonVisible(bool value) { m_button->setVisible(value); }

// Places the list in screen coordinates. With an edit 200 by 20 at (1700, 1000), a screen of 1920
// by 1080 and a list of 300 by 200, daLeft would end at 2000, so x becomes 1700 - 100 = 1600 and
// the right edges meet at 1900. Below the edit it would end at 1220, so it opens above, at y =
// 800.
QRect TfsTreeViewCombo::DropDownRect(const QRect &editRect, const QRect &screen, int w, int h, TDropDownAlign align)
{
    const int H = qMax(editRect.height() + 16, h);
    const int W = qMax(editRect.width(), w);
    const QPoint p = editRect.topLeft();
    // Computed from the width because QRect::right() and bottom() give the last pixel inside, one
    // less than the edge needed here.
    const int screenRight = screen.x() + screen.width();
    const int screenBottom = screen.y() + screen.height();
    int y = p.y() + editRect.height();
    if (y + H > screenBottom)
        y = p.y() - H;
    int x;
    if (align == daLeft) {
        x = p.x();
        if (x + W > screenRight)
            x = p.x() - (W - editRect.width());
    } else {
        x = p.x() - (W - editRect.width());
        if (x < screen.x())
            x = p.x();
    }
    // Never left of the screen, even for a drop-down wider than it.
    if (x + W > screenRight)
        x = screenRight - W;
    if (x < screen.x())
        x = screen.x();
    return QRect(x, y, W, H);
}

void TfsTreeViewCombo::takeUserSize()
{
    // A size that differs from the one recorded at opening can only be trusted as the user's once
    // the popup has been shown. From then on DropDownWidth and DropDownHeight hold it and DropDown
    // stops computing its own.
    if (m_shownOnce && m_popup->size() != m_openedSize) { // the user resized it with the grip
        DropDownWidth = m_popup->width();
        DropDownHeight = m_popup->height();
        m_openedSize = m_popup->size();
        m_userSized = true;
    }
}

int TfsTreeViewCombo::rowsHeight() const
{
    // Every row counts, those of closed folders too, so that opening one
    // does not bring a scroll bar; a short list still opens kMinAutoRows high.
    int rows = 0;
    for (QTreeWidgetItemIterator it(m_tree); *it && rows < kAutoRows; ++it)
        ++rows;
    // An empty tree has no row to measure, so the font's height plus 2 stands in for it.
    const QModelIndex first = m_tree->model()->index(0, 0);
    const int shown = first.isValid() ? m_tree->rowHeightOf(first) : 0;
    const int row = shown > 0 ? shown : m_tree->fontMetrics().height() + 2;
    return std::max(rows, kMinAutoRows) * row + 2 * m_tree->frameWidth() + m_tree->Strip()->height()
           + 2 * m_popup->frameWidth();
}

void TfsTreeViewCombo::DropDown()
{
    if (m_droppedDown)
        return;
    // Picks up a size not yet recorded before the geometry below replaces it.
    takeUserSize();
    QScreen *scr = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect area = scr ? scr->geometry() : QRect(0, 0, 1 << 16, 1 << 16);
    const QRect edit(mapToGlobal(QPoint(0, 0)), size());
    // The list opens wide enough for its longest name and high enough for
    // its rows (within the screen), unless the user has sized it.
    int listWidth = DropDownWidth, listHeight = DropDownHeight;
    // Only the local values grow, so the size is worked out again at each opening and follows the
    // tree's contents. For example, a DropDownWidth of 200 with names needing 260 opens at 260; on
    // a screen 1080 high, rows needing 700 count for no more than 540.
    if (!m_userSized) {
        const int names = m_tree->NamesWidth() + 2 * m_tree->frameWidth()
                          + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
        listWidth = std::min(std::max(listWidth, names), area.width());
        // a height of the owner's other than the design's is kept as it is
        if (DropDownHeight == kDesignDropDownHeight)
            listHeight = std::max(listHeight, std::min(rowsHeight(), area.height() / 2));
    }
    const QRect r = DropDownRect(edit, area, listWidth, listHeight, DropDownAlign);
    // The minimum is set before the geometry, since it can enlarge it: with an edit 24 high and a
    // scroll bar extent of 17 it is 41, while DropDownRect may return 40.
    m_popup->setMinimumSize(width(), height() + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    m_popup->setGeometry(r);
    // Read back from the popup and not taken from r. If the minimum had enlarged it, comparing
    // with r would look like a resize by the user.
    m_openedSize = m_popup->size();
    if (focusPolicy() != Qt::NoFocus && isEnabled())
        setFocus(Qt::PopupFocusReason);
    // Set before the popup shows and the tree takes the focus, so that events arriving on the way
    // already find the list marked as open.
    m_droppedDown = true;
    m_shownOnce = true;
    m_popup->show();
    // Both focus changes give the popup reason, which focusOutEvent takes as the sign not to close
    // the list again.
    m_tree->setFocus(Qt::PopupFocusReason);
    if (QTreeWidgetItem *node = m_tree->currentItem())
        m_tree->scrollToItem(node);
    if (OnDropDown)
        OnDropDown(this);
}

// The choice was already made when the tree's current node changed, so closing only has to keep
// the size and hide the popup. Calling it while closed does nothing.
void TfsTreeViewCombo::CloseUp(bool)
{
    if (!m_droppedDown)
        return;
    takeUserSize();
    // Cleared before hiding: hide() leads back to popupHidden, which then finds nothing left to
    // do.
    m_droppedDown = false;
    m_popup->hide();
    update();
}

void TfsTreeViewCombo::popupHidden()
{
    // Also when the popup closed itself (a click outside it).
    if (m_droppedDown) {
        takeUserSize();
        m_droppedDown = false;
        update();
    }
}

QString TfsTreeViewCombo::Text() const { return m_text; }

void TfsTreeViewCombo::selectionChanged()
{
    QTreeWidgetItem *node = m_tree->currentItem();
    // With no current node the stored text is empty, although the box shows DisplayEmpty; Text()
    // therefore never returns the placeholder as if it were a choice.
    const QString text = node ? node->text(0) : QString();
    setAccessibleName(node ? text : DisplayEmpty); // what the edit shows
    if (text != m_text) {
        m_text = text;
        updateTip();
        repaint();
    }
}

// Must follow the same arithmetic as paintEvent, because shownText shortens the name to this
// width. With contents 200 wide from x = 0, a visible button of 17 and a 16 pixel icon, the right
// end is 199 - 19 = 180, the text starts at 20 and the width is 160.
QRect TfsTreeViewCombo::textRect() const
{
    QRect area = contentsRect();
    area.setRight(area.right() - (m_button->isVisible() ? m_button->width() + 2 : 0));
    int x = area.left() + 2;
    if (QTreeWidgetItem *node = m_tree->currentItem(); node && !node->icon(0).isNull())
        x += (m_tree->iconSize().isValid() ? m_tree->iconSize().width() : 16) + 2;
    return QRect(x, area.top(), area.right() - x, area.height());
}

QString TfsTreeViewCombo::shownText() const
{
    QTreeWidgetItem *node = m_tree->currentItem();
    const QString text = node ? node->text(0) : DisplayEmpty;
    // The lower limit of 0 covers a box too narrow for the icon and the button, where the width
    // would turn negative.
    return fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, textRect().width() - 2));
}

void TfsTreeViewCombo::updateTip()
{
    // A name too long for the box ends in "..." and shows whole in the tip.
    QTreeWidgetItem *node = m_tree->currentItem();
    const QString text = node ? node->text(0) : DisplayEmpty;
    const QString tip = shownText() == text ? QString() : zb::platform::PlainToolTip(text);
    // Setting a tip sends a change event even for equal text, so it is compared first.
    if (toolTip() != tip)
        setToolTip(tip);
}

void TfsTreeViewCombo::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The width decides whether the name is shortened, and with it whether a tip is needed.
    updateTip();
}

void TfsTreeViewCombo::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    // While the list is open the box is drawn without highlight, because the keys then go to the
    // tree.
    const bool focused = hasFocus() && !m_droppedDown;
    QRect area = contentsRect();
    area.setRight(area.right() - (m_button->isVisible() ? m_button->width() + 2 : 0));
    if (focused) {
        p.fillRect(area, palette().highlight());
        p.setPen(palette().highlightedText().color());
    } else {
        p.setPen(palette().text().color());
    }
    int x = area.left() + 2;
    QTreeWidgetItem *node = m_tree->currentItem();
    if (node && !node->icon(0).isNull()) {
        // The 16 by 16 fallback is the same as in textRect; a different value here would let the
        // text run past its space.
        const QSize is = m_tree->iconSize().isValid() ? m_tree->iconSize() : QSize(16, 16);
        const QRect ir(x, area.top() + (area.height() - is.height()) / 2, is.width(), is.height());
        node->icon(0).paint(&p, ir, Qt::AlignCenter, focused ? QIcon::Selected : QIcon::Normal);
        x += is.width() + 2;
    }
    p.drawText(QRect(x, area.top(), area.right() - x, area.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextExpandTabs,
               shownText());
    if (focused) {
        QStyleOptionFocusRect o;
        o.initFrom(this);
        o.rect = area;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
    }
}

void TfsTreeViewCombo::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_droppedDown ? CloseUp(false) : DropDown();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void TfsTreeViewCombo::keyPressEvent(QKeyEvent *event)
{
    // Tested before the plain keys: the default shortcut is Alt+Down, which has the key code
    // Key_Down and would otherwise move the selection. It is accepted even when the button is
    // hidden or disabled, so it does not reach the parent.
    if (QKeySequence(event->keyCombination()) == ButtonShortCut) {
        if (m_button->isVisible() && m_button->isEnabled())
            m_droppedDown ? CloseUp(false) : DropDown();
        event->accept();
        return;
    }
    // A forwarded key runs through the tree's moveCursor and currentChanged, so rows that cannot
    // be chosen are skipped, the owner can refuse, and the box is updated through nodeChanged.
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // The edit does not move itself: the tree's selection moves, dropped
        // down or not.
        QCoreApplication::sendEvent(m_tree, event);
        event->accept();
        return;
    default:
        // Characters while closed are ignored; Enter and Esc reach the
        // parent (default and cancel buttons).
        event->ignore();
        return;
    }
}

void TfsTreeViewCombo::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    repaint();
}

void TfsTreeViewCombo::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    // Opening the list takes the focus from the box with the popup reason, and closing then would
    // shut it at once. A loss for other reasons, such as Tab, closes it.
    if (event->reason() != Qt::PopupFocusReason)
        CloseUp(false);
    repaint();
}

void TfsTreeViewCombo::changeEvent(QEvent *event)
{
    // The button follows the combo's enabled state, which the shortcut in keyPressEvent also
    // depends on.
    QFrame::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        m_button->setEnabled(isEnabled());
}
