/*
 * Implements a single-column tree on top of QTreeWidget whose items are reached by handle, with
 * the numbers belonging to an item kept in data roles of column 0. TBaseTVItems adds, deletes and
 * alters items and passes expansion and selection to the control, which asks a handler that may
 * refuse, makes the change and then reports it. Mouse and key events feed the same notifications,
 * with m_userAction raised while they run. Deletion announces a branch from the leaves up, while
 * its items still exist.
 */
#include "filemanager/controls/uSTTreeViews.h"

#include "filemanager/controls/STSystemImageList.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QToolTip>

namespace {
// Roles on column 0 that hold an item's numbers. kState packs several values into one word,
// separated by the TVIS masks below.
constexpr int kData = Qt::UserRole, kImage = Qt::UserRole + 1, kSelImage = Qt::UserRole + 2, kState = Qt::UserRole + 3;
// Indexed by the TSTTreeStyle enumerators, so the order here must follow the enum. HasButtons is 3
// and HasLines is 4: a set of 0x18 gives 0x1 | 0x2 = 0x3.
constexpr quint32 kStyleBits[] = {0x100, 0x10, 0x1000, 0x1, 0x2, 0x800, 0x4, 0x8000, 0x4000, 0x2000, 0x80, 0x40, 0x400, 0x200};
constexpr quint32 TVIS_DROPHILITED = 0x8, TVIS_OVERLAYMASK = 0x0F00, TVIS_STATEIMAGEMASK = 0xF000;
}

quint32 TreeStyleWord(TSTTreeStyles Styles)
{
    quint32 w = 0;
    for (int i = 0; i <= TrackSelectT; ++i)
        if (Styles & (1u << i))
            w |= kStyleBits[i];
    return w;
}

// ---- items ------------------------------------------------------------------------

TBaseTVItems::~TBaseTVItems()
{
    // Clears the control's pointer only if it still points here, so deleting a replaced Items
    // object leaves its successor in place.
    if (m_owner && m_owner->Items == this)
        m_owner->Items = nullptr;
}

// Returns the new item, now owned by the tree, or null without a control. Adding raises none of
// the item notifications itself.
HTREEITEM TBaseTVItems::AddItem(HTREEITEM Parent, HTREEITEM InsertAfter, const QString &Text, int ImageIndex,
                                int SelectedIndex, bool HasChildren, quintptr Data)
{
    if (!m_owner)
        return nullptr;
    auto *item = new QTreeWidgetItem;
    if (!Text.isEmpty())
        item->setText(0, Text);
    item->setData(0, kData, QVariant::fromValue(quint64(Data)));
    item->setData(0, kImage, ImageIndex);
    item->setData(0, kSelImage, SelectedIndex);
    item->setData(0, kState, 0u);
    // Lets an item show an expand button before it has children, so that an expanding handler can
    // fill it on demand.
    item->setChildIndicatorPolicy(HasChildren ? QTreeWidgetItem::ShowIndicator
                                              : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    // The icon is fetched now, from the list set at this moment, so the image list has to be set
    // before items are added.
    if (m_owner->m_images && ImageIndex >= 0)
        item->setIcon(0, m_owner->m_images->Pixmap(ImageIndex));
    if (Parent) {
        // InsertAfter counts only if it is a child of Parent; otherwise the item goes last. With
        // three children and InsertAfter the first of them, the new item gets index 1.
        const int at = InsertAfter && InsertAfter->parent() == Parent ? Parent->indexOfChild(InsertAfter) + 1 : Parent->childCount();
        Parent->insertChild(at, item);
    } else {
        const int at = InsertAfter && !InsertAfter->parent() ? m_owner->indexOfTopLevelItem(InsertAfter) + 1
                                                             : m_owner->topLevelItemCount();
        m_owner->insertTopLevelItem(at, item);
    }
    return item;
}

bool TBaseTVItems::DeleteItem(HTREEITEM Item)
{
    if (!m_owner || !Item)
        return false;
    // The notices must come before the delete: handlers get the handles of the item and its
    // descendants and may still read their data.
    m_owner->deleteNotify(Item);
    if (m_dropTarget == Item)
        m_dropTarget = nullptr;
    delete Item;
    return true;
}

void TBaseTVItems::DeleteAll()
{
    if (!m_owner)
        return;
    Lock();
    // Takes the last top-level item and asks for the count again on each pass, so the loop ends
    // only when the tree is really empty, whatever the handlers did meanwhile.
    while (m_owner->topLevelItemCount() > 0)
        DeleteItem(m_owner->topLevelItem(m_owner->topLevelItemCount() - 1));
    UnLock();
}

// Order matters: the toggle is resolved first, then the handler is asked, then the branch changes,
// then the result is reported. Handlers therefore see TVE_EXPAND or TVE_COLLAPSE and not the
// toggle code.
bool TBaseTVItems::ExpandItem(HTREEITEM Item, int Code)
{
    if (!m_owner || !Item)
        return false;
    int action = Code;
    if (Code == TVE_TOGGLE)
        action = Item->isExpanded() ? TVE_COLLAPSE : TVE_EXPAND;
    TSTTreeNotify n;
    n.ItemNew = Item;
    n.Action = action;
    // A plain leaf is refused before any notice. An item with no children but a forced indicator
    // passes, which gives the expanding handler its chance to add them.
    if (action == TVE_EXPAND && Item->childCount() == 0 && Item->childIndicatorPolicy() != QTreeWidgetItem::ShowIndicator)
        return false;
    if (!m_owner->DoItemExpanding(n))
        return false;
    Item->setExpanded(action == TVE_EXPAND);
    // Walks up from the current item's parent. If the collapsed item is found, it becomes current
    // through changeSelection, so a handler can refuse this move, and the branch stays collapsed
    // all the same.
    if (action == TVE_COLLAPSE) {
        // A selection inside the collapsed branch moves to the branch.
        for (HTREEITEM p = m_owner->currentItem() ? m_owner->currentItem()->parent() : nullptr; p; p = p->parent())
            if (p == Item) {
                m_owner->changeSelection(Item, taUnknown);
                break;
            }
    }
    m_owner->DoItemExpanded(n);
    return true;
}

QString TBaseTVItems::GetCaption(HTREEITEM Item) const { return Item ? Item->text(0).left(65534) : QString(); }
void TBaseTVItems::SetCaption(HTREEITEM Item, const QString &Text) { if (Item) Item->setText(0, Text); }

// True for real children or for the promise of them made by the indicator policy.
bool TBaseTVItems::GetHasChildren(HTREEITEM Item) const
{
    return Item && (Item->childCount() > 0 || Item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator);
}

// Only the promise is changed: an item that does have children still reports them after Value
// false.
void TBaseTVItems::SetHasChildren(HTREEITEM Item, bool Value)
{
    if (Item)
        Item->setChildIndicatorPolicy(Value ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

int TBaseTVItems::GetImageIndex(HTREEITEM Item) const { return Item ? Item->data(0, kImage).toInt() : -1; }

void TBaseTVItems::SetImageIndex(HTREEITEM Item, int Value)
{
    if (!Item)
        return;
    // The number is stored whatever it is; the icon is replaced only for an index of 0 or more and
    // when an image list is set.
    Item->setData(0, kImage, Value);
    if (m_owner && m_owner->m_images && Value >= 0)
        Item->setIcon(0, m_owner->m_images->Pixmap(Value));
}

int TBaseTVItems::GetImageSelected(HTREEITEM Item) const { return Item ? Item->data(0, kSelImage).toInt() : -1; }
void TBaseTVItems::SetImageSelected(HTREEITEM Item, int Value) { if (Item) Item->setData(0, kSelImage, Value); }

quint32 TBaseTVItems::GetState(HTREEITEM Item, quint32 Mask) const
{
    return Item ? Item->data(0, kState).toUInt() & Mask : 0;
}

// Replaces the bits under Mask and keeps the others. A stored 0x0308 with Mask 0x0F00 and State
// 0x0500 becomes 0x0508.
void TBaseTVItems::SetState(HTREEITEM Item, quint32 Mask, quint32 State)
{
    if (!Item)
        return;
    const quint32 s = (Item->data(0, kState).toUInt() & ~Mask) | (State & Mask);
    Item->setData(0, kState, s);
    // The highlight is drawn as the item's background; an empty brush gives back the default.
    // Calls that do not name this bit leave the background alone.
    if (Mask & TVIS_DROPHILITED)
        Item->setBackground(0, (s & TVIS_DROPHILITED) ? m_owner->palette().highlight() : QBrush());
}

// The index is stored plus one in bits 8 to 11, so that zero bits mean none and read back as -1.
// Index 2 is stored as 0x300. Four bits hold -1 to 14; 15 wraps to none.
int TBaseTVItems::GetImageOverlay(HTREEITEM Item) const { return int(GetState(Item, TVIS_OVERLAYMASK) >> 8) - 1; }
void TBaseTVItems::SetImageOverlay(HTREEITEM Item, int Value) { SetState(Item, TVIS_OVERLAYMASK, quint32((Value + 1) & 0xF) << 8); }
// Same scheme in bits 12 to 15: index 0 is stored as 0x1000, and an untouched item gives -1.
int TBaseTVItems::GetStateIndex(HTREEITEM Item) const { return int(GetState(Item, TVIS_STATEIMAGEMASK) >> 12) - 1; }
void TBaseTVItems::SetStateIndex(HTREEITEM Item, int Value) { SetState(Item, TVIS_STATEIMAGEMASK, quint32((Value + 1) & 0xF) << 12); }

quintptr TBaseTVItems::GetOwnerData(HTREEITEM Item) const { return Item ? quintptr(Item->data(0, kData).toULongLong()) : 0; }
void TBaseTVItems::SetOwnerData(HTREEITEM Item, quintptr Data) { if (Item) Item->setData(0, kData, QVariant::fromValue(quint64(Data))); }

HTREEITEM TBaseTVItems::GetSelected() const { return m_owner ? m_owner->currentItem() : nullptr; }
void TBaseTVItems::SetSelected(HTREEITEM Item) { SetSelectItem(Item, 9 /* TVGN_CARET */); }

// Code 8 moves the drop highlight and cannot be refused; any other code selects, and false then
// means that a handler said no.
bool TBaseTVItems::SetSelectItem(HTREEITEM Item, int Code)
{
    if (!m_owner)
        return false;
    if (Code == 8 /* TVGN_DROPHILITE */) {
        SetDropTarget(Item);
        return true;
    }
    return m_owner->changeSelection(Item, taUnknown);
}

// Looks at the state bits first, because SetState can also set the highlight without going through
// SetDropTarget; the remembered handle is only the fallback.
HTREEITEM TBaseTVItems::GetDropTarget() const
{
    if (!m_owner)
        return nullptr;
    for (QTreeWidgetItemIterator it(m_owner); *it; ++it)
        if (GetState(*it, TVIS_DROPHILITED))
            return *it;
    return m_dropTarget;
}

void TBaseTVItems::SetDropTarget(HTREEITEM Item)
{
    if (!m_owner)
        return;
    // Clears the bit wherever it is found, so at most one item is highlighted afterwards. A null
    // Item just removes the highlight.
    for (QTreeWidgetItemIterator it(m_owner); *it; ++it)
        if (GetState(*it, TVIS_DROPHILITED))
            SetState(*it, TVIS_DROPHILITED, 0);
    if (Item)
        SetState(Item, TVIS_DROPHILITED, TVIS_DROPHILITED);
    m_dropTarget = Item;
}

// Coordinates are those of the viewport, as QTreeWidget::itemAt expects.
HTREEITEM TBaseTVItems::GetItemAt(int X, int Y) const { return m_owner ? m_owner->itemAt(X, Y) : nullptr; }
HTREEITEM TBaseTVItems::GetFirstChild(HTREEITEM Item) const
{
    if (!m_owner)
        return nullptr;
    // A null handle stands for the root, so the first top-level item is returned.
    if (!Item)
        return m_owner->topLevelItemCount() ? m_owner->topLevelItem(0) : nullptr;
    return Item->childCount() ? Item->child(0) : nullptr;
}
void TBaseTVItems::Lock() { if (m_owner) m_owner->Lock(); }
void TBaseTVItems::UnLock() { if (m_owner) m_owner->UnLock(); }

// ---- the control ----------------------------------------------------------------------

TSTCustomTreeView::TSTCustomTreeView(QWidget *AOwner) : QTreeWidget(AOwner)
{
    resize(250, 150);
    setHeaderHidden(true);
    setColumnCount(1);
    setFocusPolicy(Qt::StrongFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setExpandsOnDoubleClick(false);
    setItemsExpandable(false);  // every expansion goes through ExpandItem
    Items = GetClassItems();
    // Reports current-item changes that Qt makes itself, such as arrow-key moves. Those made by
    // changeSelection are skipped, as it reports them with their own action, and so are changes
    // during destruction.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *now, QTreeWidgetItem *before) {
        if (m_inSelect || m_destroying)
            return;
        TSTTreeNotify n;
        n.ItemOld = before;
        n.ItemNew = now;
        n.Action = m_userAction ? taByKeyboard : taUnknown;
        DoItemChanged(n);
    });
}

TSTCustomTreeView::~TSTCustomTreeView()
{
    // Must be set before anything is torn down, so that the current-item handler above stays
    // silent.
    m_destroying = true;
    delete Items;
}

void TSTCustomTreeView::recreate()
{
    // A style change rebuilds the window: its items go, each with its
    // deletion notice, so that nothing keeps a handle of them.
    ++m_recreations;
    Items->DeleteAll();
    // Lets the next show event call OnRealCreateHandle again, which gives the user of the control
    // a point at which to refill the emptied tree.
    m_handleReported = false;
}

void TSTCustomTreeView::SetNormalImageList(const TdfsSystemImageList *List)
{
    // The list is not owned and must outlive its use here. Null stops new icons from being fetched
    // and keeps the icon size.
    m_images = List;
    if (List)
        setIconSize(QSize(List->Width(), List->Height()));
}

// Calls nest: only the first Lock stops painting and only the matching last UnLock resumes it.
void TSTCustomTreeView::Lock()
{
    if (m_lock++ == 0)
        setUpdatesEnabled(false);
}

void TSTCustomTreeView::UnLock()
{
    // A surplus UnLock is ignored, so the count never goes below zero.
    if (m_lock > 0 && --m_lock == 0)
        setUpdatesEnabled(true);
}

// Visits children last to first and then the item itself: for P with children A and B the notices
// come as B, A, P. Nothing is deleted here.
void TSTCustomTreeView::deleteNotify(HTREEITEM Item)
{
    for (int i = Item->childCount() - 1; i >= 0; --i)
        deleteNotify(Item->child(i));
    TSTTreeNotify n;
    n.ItemOld = Item;
    DoItemDelete(n);
}

// The route for selection by code and by left click. Returns true without notices if Item is
// already current, and false if refused. A null Item leaves the tree with no current item.
bool TSTCustomTreeView::changeSelection(HTREEITEM Item, int Action)
{
    HTREEITEM old = currentItem();
    if (Item == old)
        return true;
    TSTTreeNotify n;
    n.ItemOld = old;
    n.ItemNew = Item;
    n.Action = Action;
    if (!DoItemChanging(n))
        return false;
    // Silences the currentItemChanged handler during the call; otherwise the change would be
    // reported twice, once with the wrong action.
    m_inSelect = true;
    setCurrentItem(Item);
    m_inSelect = false;
    DoItemChanged(n);
    return true;
}

void TSTCustomTreeView::DoContextMenu(QPoint Pos, HTREEITEM Item)
{
    if (OnContextMenu)
        OnContextMenu(this, Item, Pos);
}

void TSTCustomTreeView::DoItemChanged(const TSTTreeNotify &N)
{
    if (OnChangedItem)
        OnChangedItem(this, N);
}

bool TSTCustomTreeView::DoItemChanging(const TSTTreeNotify &N)
{
    // Allowed unless a handler clears it, so a tree without handlers accepts the change.
    bool r = true;
    if (OnChangingItem)
        OnChangingItem(this, N, r);
    return r;
}

void TSTCustomTreeView::DoItemDelete(const TSTTreeNotify &N)
{
    // Runs for descendants too, so deleting a parent of the drop target does not leave a dead
    // handle behind.
    if (N.ItemOld == Items->m_dropTarget)
        Items->m_dropTarget = nullptr;
    if (OnDeleteItem)
        OnDeleteItem(this, N);
}

void TSTCustomTreeView::DoItemExpanded(const TSTTreeNotify &N)
{
    // TVE_COLLAPSE is 1 and has no TVE_EXPAND bit (2), so collapsing is not reported.
    if ((N.Action & TVE_EXPAND) && OnExpandedItem)
        OnExpandedItem(this, N);
}

bool TSTCustomTreeView::DoItemExpanding(const TSTTreeNotify &N)
{
    bool r = true;
    if ((N.Action & TVE_EXPAND) && OnExpandingItem)
        OnExpandingItem(this, N, r);
    return r;
}

void TSTCustomTreeView::DoItemInfoTip(HTREEITEM Item, QString &Tip)
{
    if (OnGetInfoTip)
        OnGetInfoTip(this, Item, Tip);
}

void TSTCustomTreeView::mousePressEvent(QMouseEvent *e)
{
    HTREEITEM item = itemAt(e->position().toPoint());
    if (e->button() == Qt::RightButton) {
        // Left raised on purpose so that the menu handler sees a user action; contextMenuEvent
        // lowers it. The selection does not change.
        m_userAction = true;
        return;  // the context menu event follows
    }
    if (!item || e->button() != Qt::LeftButton) {
        QTreeWidget::mousePressEvent(e);
        return;
    }
    m_userAction = true;
    // A press left of the item's text is on its expand button.
    const QRect r = visualItemRect(item);
    const int indent = indentation();
    // The button strip is one indentation wide. With the item's rectangle starting at 40 and an
    // indentation of 20, a press at x from 20 to 39 toggles the branch.
    if (e->position().toPoint().x() < r.left() && e->position().toPoint().x() >= r.left() - indent) {
        Items->ExpandItem(item, TVE_TOGGLE);
        m_userAction = false;
        return;
    }
    // The base handler is not called for this press, so Qt cannot select the item before a handler
    // has had its say.
    changeSelection(item, taByMouse);
    m_userAction = false;
}

void TSTCustomTreeView::mouseDoubleClickEvent(QMouseEvent *e)
{
    HTREEITEM item = itemAt(e->position().toPoint());
    if (item) {
        m_userAction = true;
        Items->ExpandItem(item, TVE_TOGGLE);
        m_userAction = false;
    }
    // Called after the toggle, and also for a double click on empty space.
    if (OnDblClick)
        OnDblClick(this);
}

// Qt calls this to find where a navigation key leads. Asking the handler here allows a refusal
// before the move: returning the current index keeps the selection where it is. An accepted move
// is reported later by the currentItemChanged handler.
QModelIndex TSTCustomTreeView::moveCursor(CursorAction a, Qt::KeyboardModifiers m)
{
    const QModelIndex to = QTreeWidget::moveCursor(a, m);
    HTREEITEM item = itemFromIndex(to);
    if (item && item != currentItem()) {
        TSTTreeNotify n;
        n.ItemOld = currentItem();
        n.ItemNew = item;
        n.Action = taByKeyboard;
        if (!DoItemChanging(n))
            return currentIndex();
    }
    return to;
}

void TSTCustomTreeView::keyPressEvent(QKeyEvent *e)
{
    m_userAction = true;
    HTREEITEM cur = currentItem();
    bool handled = false;
    if (cur) {
        switch (e->key()) {
        case Qt::Key_Right:
        case Qt::Key_Plus:
            if (!cur->isExpanded() && Items->GetHasChildren(cur)) {
                // Counts as handled even if the expansion is refused, so the key does not then
                // move the selection instead.
                Items->ExpandItem(cur, TVE_EXPAND);
                handled = true;
            }
            break;
        case Qt::Key_Left:
        case Qt::Key_Minus:
            if (cur->isExpanded()) {
                Items->ExpandItem(cur, TVE_COLLAPSE);
                handled = true;
            }
            break;
        default:
            break;
        }
    }
    // The flag stays raised across this call, so a move made by the base class is reported as
    // taByKeyboard.
    if (!handled)
        QTreeWidget::keyPressEvent(e);
    m_userAction = false;
}

void TSTCustomTreeView::contextMenuEvent(QContextMenuEvent *e)
{
    m_userAction = true;
    // Mapped from the global position because item lookup needs viewport coordinates. Over empty
    // space the handler gets a null item.
    const QPoint p = viewport()->mapFromGlobal(e->globalPos());
    DoContextMenu(p, Items->GetItemAt(p));
    m_userAction = false;
    e->accept();
}

void TSTCustomTreeView::focusInEvent(QFocusEvent *e)
{
    QTreeWidget::focusInEvent(e);
    if (OnChangeActive)
        OnChangeActive(this);
}

void TSTCustomTreeView::showEvent(QShowEvent *e)
{
    if (!m_handleReported) {
        // Set before the call, so showing the control again does not repeat the notice until
        // recreate clears the flag.
        m_handleReported = true;
        if (OnRealCreateHandle)
            OnRealCreateHandle(this);
    }
    QTreeWidget::showEvent(e);
}

bool TSTCustomTreeView::viewportEvent(QEvent *e)
{
    if (e->type() == QEvent::ToolTip && OnGetInfoTip) {
        auto *h = static_cast<QHelpEvent *>(e);
        if (HTREEITEM item = itemAt(h->pos())) {
            QString tip;
            DoItemInfoTip(item, tip);
            // An empty tip shows nothing, but the event still counts as handled, so Qt's own
            // tooltip does not appear for the item.
            if (!tip.isEmpty())
                QToolTip::showText(h->globalPos(), tip, this);
            return true;
        }
    }
    return QTreeWidget::viewportEvent(e);
}
