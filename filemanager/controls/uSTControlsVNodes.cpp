/*
 * Connects list and tree views to virtual nodes, so that opening, renaming, context menus, colours
 * and expansion are decided by the node behind a row or item. The owner-data list asks its Nodes
 * object for each row, while the node-bound list and the tree keep a plain node pointer in the
 * item's data value and cast it back. The overridden events combine the base class's behaviour
 * with the node's answer, mostly shielding the view from exceptions a node throws. In the tree, a
 * user's expansion spans two events that share m_userAction and m_placeholder.
 */
#include "filemanager/controls/uSTControlsVNodes.h"

#include "filemanager/nodes/STVirtualNodes.h"

#include <QtGui/QKeyEvent>

#include <algorithm>
#include <QtWidgets/QApplication>

QColor NodeTextColor(quint32 Color)
{
    // The top bit marks a system colour; other values hold red in the lowest byte. 0x00FF8000
    // gives red 0, green 128 and blue 255.
    if (Color & 0x80000000u) {
        // System colours: window text, and the dark 3-D shadow of hidden files.
        if (Color == cl3DDkShadow)
            return QApplication::palette().color(QPalette::Dark);
        return QColor();
    }
    return QColor(int(Color & 0xff), int((Color >> 8) & 0xff), int((Color >> 16) & 0xff));
}

namespace {
// Runs a node call and turns any exception into the fallback, so that it does not travel through
// Qt's event handling. The fallback has the call's return type, which cannot be void; that is why
// callers with nothing to return end their lambda with true.
template<class F> auto guarded(F f, decltype(f()) fallback) -> decltype(f())
{
    try {
        return f();
    } catch (...) {
        return fallback;
    }
}
}

// ---- owner-data view -----------------------------------------------------------------

TSTCustomVirtualListView::TSTCustomVirtualListView(QWidget *AOwner) : TSTExListView(AOwner)
{
    SetOwnerData(true);
}

void TSTCustomVirtualListView::DoDispInfo(TSTListDispInfo &DispInfo)
{
    // The base class fills the answer first, and the node data then replaces the requested parts
    // of the first column. Other columns keep the base result.
    TSTExListView::DoDispInfo(DispInfo);
    if (!Nodes || DispInfo.SubItem != 0)
        return;
    TSTDispInfo d;
    d.WantText = DispInfo.WantText;
    d.WantImage = DispInfo.WantImage;
    d.WantData = DispInfo.WantData;
    Nodes->GetDispInfo(DispInfo.Item, d);
    // The flags are read from d after the call, so a request that GetDispInfo clears leaves the
    // base value in place.
    if (d.WantText)
        DispInfo.Text = d.Text;
    if (d.WantImage)
        DispInfo.Image = d.Image;
    if (d.WantData)
        DispInfo.Data = quintptr(d.Data);
}

bool TSTCustomVirtualListView::DoDataHint(int From, int To)
{
    // The base class is told of the range even when Nodes supplies the result.
    const bool r = TSTExListView::DoDataHint(From, To);
    return Nodes ? Nodes->DataHint(From, To) : r;
}

void TSTCustomVirtualListView::DoDblClick(int Item)
{
    if (Item != -1 && Nodes) {
        TSTDispInfo d;
        // Just the node is wanted here, so text and image are not requested.
        d.WantText = d.WantImage = false;
        Nodes->GetDispInfo(Item, d);
        if (d.Data)
            guarded([&] { return d.Data->Execute(); }, false);
        // With Nodes set, a double click on a row ends here even if the row has no node; the base
        // class handles the rest.
        return;
    }
    TSTExListView::DoDblClick(Item);
}

bool TSTCustomVirtualListView::DoBeginEdit(int Item, QString &Text)
{
    if (Item == -1 || !Nodes)
        return TSTExListView::DoBeginEdit(Item, Text);
    TSTDispInfo d;
    d.WantText = d.WantImage = false;
    Nodes->GetDispInfo(Item, d);
    if (!d.Data)
        return TSTExListView::DoBeginEdit(Item, Text);
    // The base class is asked for its effect on the edit, but the node's answer decides. The base
    // answer counts when the node throws.
    const bool asked = TSTExListView::DoBeginEdit(Item, Text);
    return guarded([&] { return d.Data->CanEdit(this); }, asked);
}

void TSTCustomVirtualListView::keyPressEvent(QKeyEvent *e)
{
    if (!OpenOnEnter(e))
        TSTExListView::keyPressEvent(e);
}

// ---- node-bound list -------------------------------------------------------------------

TSTVirtualListView::TSTVirtualListView(QWidget *AOwner) : TSTExListView(AOwner) {}

// The value must have been stored from a TSTBaseVNode pointer, as AddRow does, because
// reinterpret_cast adjusts nothing for a derived type. Item -1 stands for no row and gives null.
TSTBaseVNode *TSTVirtualListView::NodeOf(int Item) const
{
    return Item == -1 ? nullptr : reinterpret_cast<TSTBaseVNode *>(Items->GetOwnerData(Item));
}

void TSTVirtualListView::ClearColumns() { Columns->DeleteAll(); }

void TSTVirtualListView::AddColumn(const QString &Caption, int Width, bool RightAligned)
{
    Columns->AddColumn(Caption, RightAligned ? taRightJustify : taLeftJustify, Width, -1);
}

void TSTVirtualListView::Clear() { Items->DeleteAll(); }

int TSTVirtualListView::AddRow(const QString &Caption, int Image, TSTBaseVNode *Data)
{
    return Items->AddItem(Caption, Image, reinterpret_cast<quintptr>(Data));
}

void TSTVirtualListView::DeleteRow(int Row) { Items->DeleteItem(Row); }

void TSTVirtualListView::SetRowOverlayState(int Row, int Overlay, int State)
{
    // A node's −2 ("not given") shows nothing, as −1 does.
    Items->SetOverlayIndex(Row, std::max(Overlay, -1));
    Items->SetStateIndex(Row, std::max(State, -1));
}

void TSTVirtualListView::SetImageList(TSTViewImages Kind, const TdfsSystemImageList *List)
{
    switch (Kind) {
    case TSTViewImages::Small: SetNormalImageList(List); break;
    case TSTViewImages::Large: SetLargeImageList(List); break;
    case TSTViewImages::State: SetStateImageList(List); break;
    }
}

void TSTVirtualListView::SetRowText(int Row, int Column, const QString &Text)
{
    SubItems->SetSubitems(Text, Row, Column, -1);
}

int TSTVirtualListView::RowCount() const { return Items->Count; }

TSTBaseVNode *TSTVirtualListView::RowData(int Row) const { return NodeOf(Row); }

QList<int> TSTVirtualListView::SelectedRows() const
{
    QList<int> rows;
    // Walks the rows from the top, so the result is in ascending order; its cost grows with the
    // number of rows, not with the selection.
    for (int i = 0; i < Items->Count; ++i)
        if (Items->GetState(i, LVIS_SELECTED))
            rows << i;
    return rows;
}

void TSTVirtualListView::SelectRow(int Row, bool Selected)
{
    // The second argument names the state bits to change and the third their new value, so
    // deselecting passes LVIS_SELECTED with 0 and leaves the focus bit alone.
    Items->SetState(Row, LVIS_SELECTED, Selected ? LVIS_SELECTED : 0);
}

void TSTVirtualListView::FocusRow(int Row)
{
    // Sets the focus bit without touching the selection, then brings the row into view.
    Items->SetState(Row, LVIS_FOCUSED, LVIS_FOCUSED);
    scrollTo(model()->index(Row, 0));
}

bool TSTVirtualListView::DoBeginEdit(int Item, QString &Text)
{
    // Cleared first, so that Editing is true just when a node has allowed the edit; without a node
    // it stays false whatever the base class answers.
    Editing = false;
    const bool asked = TSTExListView::DoBeginEdit(Item, Text);
    TSTBaseVNode *node = Nodes ? NodeOf(Item) : nullptr;
    if (!node)
        return asked;
    // The cast picks the list interface that the node expects from the view's base classes.
    Editing = guarded([&] { return node->CanEdit(static_cast<TSTNodeListView *>(this)); }, asked);
    return Editing;
}

bool TSTVirtualListView::DoEndEdit(int Item, QString &Text)
{
    Editing = false;
    const bool asked = TSTExListView::DoEndEdit(Item, Text);
    TSTBaseVNode *node = Nodes ? NodeOf(Item) : nullptr;
    if (!node)
        return asked;
    // An edit that leaves the name as it was renames nothing (a rename onto
    // the same name fails on the file system with "File exists").
    if (Text == node->GetCaption())
        return false;
    // The node renames itself (and its row); the store must not set the text again.
    guarded([&] { return node->Edit(static_cast<TSTNodeListView *>(this), Text); }, asked);
    return false;
}

void TSTVirtualListView::DoContextMenu(QPoint Pos, int Item)
{
    TSTExListView::DoContextMenu(Pos, Item);
    TSTBaseVNode *node = Nodes ? NodeOf(Item) : nullptr;
    if (node)
        guarded([&] { node->DisplayContextMenu(this, viewport()->mapToGlobal(Pos)); return true; }, false);
}

void TSTVirtualListView::DoDblClick(int Item)
{
    TSTBaseVNode *node = Nodes ? NodeOf(Item) : nullptr;
    if (!node) {
        TSTExListView::DoDblClick(Item);
        return;
    }
    guarded([&] { return node->Execute(); }, false);
}

void TSTVirtualListView::DoItemSelected(const TSTListItemChange &Change, bool Selected)
{
    Editing = false;
    TSTBaseVNode *node = Nodes ? NodeOf(Change.Item) : nullptr;
    // The node is published under this name before the base class reports the selection, so
    // handlers called from there already find it. Deselecting does not clear it here.
    if (node && Selected)
        guarded([&] { node->SetRootVarNode(QStringLiteral("Selected Node"), node); return true; }, false);
    TSTExListView::DoItemSelected(Change, Selected);
}

bool TSTVirtualListView::DoCustomDrawItem(int Item, bool Query)
{
    // The query asks whether rows want their own drawing; answering true is what brings the later
    // call for each row.
    if (Query)
        return true;
    // Every row is drawn in its node's colour, after the owner's custom draw.
    TSTExListView::DoCustomDrawItem(Item, false);
    if (TSTListDrawData *d = DrawData()) {
        TSTBaseVNode *node = NodeOf(Item);
        // Set after the base call, so the node's colour wins over a text colour chosen there. Rows
        // without a node use the window text colour.
        d->TextColor = NodeTextColor(node ? node->TextColor : clWindowText);
    }
    return true;
}

void TSTVirtualListView::keyPressEvent(QKeyEvent *e)
{
    if (!OpenOnEnter(e))
        TSTExListView::keyPressEvent(e);
}

// ---- node-bound tree -------------------------------------------------------------------

TSTVirtualTreeView::TSTVirtualTreeView(QWidget *AOwner) : TSTTreeView(AOwner) {}

TSTBaseVNode *TSTVirtualTreeView::NodeOf(HTREEITEM Item) const
{
    return Item ? reinterpret_cast<TSTBaseVNode *>(Items->GetOwnerData(Item)) : nullptr;
}

// Tree handles cross the node interface as void pointers and are turned back into HTREEITEM here.
// The node pointer is stored as the item's data, where NodeOf finds it.
void *TSTVirtualTreeView::AddTreeItem(void *Parent, const QString &Caption, int Image, int SelectedImage,
                                      bool HasChildren, TSTBaseVNode *Node)
{
    return Items->AddItem(static_cast<HTREEITEM>(Parent), nullptr, Caption, Image, SelectedImage, HasChildren,
                          reinterpret_cast<quintptr>(Node));
}

void TSTVirtualTreeView::SetTreeImageList(TSTViewImages Kind, const TdfsSystemImageList *List)
{
    // The tree takes small and state images; a list of large ones is ignored.
    if (Kind == TSTViewImages::Small)
        SetNormalImageList(List);
    else if (Kind == TSTViewImages::State)
        SetStateImageList(List);
}

void TSTVirtualTreeView::DeleteTreeItem(void *Item) { Items->DeleteItem(static_cast<HTREEITEM>(Item)); }
void TSTVirtualTreeView::SetTreeItemText(void *Item, const QString &Text) { Items->SetCaption(static_cast<HTREEITEM>(Item), Text); }
void TSTVirtualTreeView::SetTreeItemHasChildren(void *Item, bool Value) { Items->SetHasChildren(static_cast<HTREEITEM>(Item), Value); }
bool TSTVirtualTreeView::TreeItemHasChildren(void *Item) const { return Items->GetHasChildren(static_cast<HTREEITEM>(Item)); }

void TSTVirtualTreeView::SetTreeItemOverlayState(void *Item, int Overlay, int State)
{
    Items->SetImageOverlay(static_cast<HTREEITEM>(Item), Overlay);
    Items->SetStateIndex(static_cast<HTREEITEM>(Item), State);
}

void TSTVirtualTreeView::ExpandTreeItem(void *Item) { Items->ExpandItem(static_cast<HTREEITEM>(Item), TVE_EXPAND); }
void TSTVirtualTreeView::SelectTreeItem(void *Item) { Items->SetSelected(static_cast<HTREEITEM>(Item)); }

bool TSTVirtualTreeView::DoItemChanging(const TSTTreeNotify &N)
{
    TSTBaseVNode *node = NodeOf(N.ItemNew);
    // A change with the action taUnknown normally skips the node. One caused by the user
    // collapsing a branch is the exception, and m_collapseByUser carries that knowledge from
    // DoItemExpanding. A node that throws refuses the change.
    if ((N.Action != taUnknown || m_collapseByUser) && node)
        return guarded([&] { return node->CanChange(); }, false);
    return TSTTreeView::DoItemChanging(N);
}

void TSTVirtualTreeView::DoItemChanged(const TSTTreeNotify &N)
{
    TSTBaseVNode *node = NodeOf(N.ItemNew);
    if ((N.Action != taUnknown || m_collapseByUser) && node)
        guarded([&] { return node->Change(); }, false);
    // The flag covers one selection change; left set, it would make a later change by code look
    // like the user's.
    m_collapseByUser = false;
    TSTTreeView::DoItemChanged(N);
}

bool TSTVirtualTreeView::DoItemExpanding(const TSTTreeNotify &N)
{
    m_collapseByUser = m_userAction && N.Action == TVE_COLLAPSE;
    bool can = true;
    TSTBaseVNode *node = NodeOf(N.ItemNew);
    if (m_userAction && N.Action == TVE_EXPAND && node) {
        try {
            can = node->CanExpand();
            // Example: a node reports 5 children but has no items yet. The placeholder lets the
            // window expand, then DoItemExpanded removes it and has the node create its own items.
            if (can && node->GetChildCount() != 0 && !Items->GetFirstChild(N.ItemNew)) {
                // The window expands only an item with children: a placeholder
                // stands in until the node's own items are made.
                m_placeholder = Items->AddItem(N.ItemNew, nullptr, QString(), -1, -1, false, 0);
            }
            // A node that turns out to be empty loses its expand mark.
            if (can && node->GetChildCount() == 0 && Items->GetHasChildren(N.ItemNew))
                Items->SetHasChildren(N.ItemNew, false);
        } catch (...) {
            // A node that fails while being asked does not block the expansion.
            can = true;
        }
    }
    if (!can)
        return false;
    return TSTTreeView::DoItemExpanding(N);
}

void TSTVirtualTreeView::DoItemExpanded(const TSTTreeNotify &N)
{
    TSTBaseVNode *node = NodeOf(N.ItemNew);
    if (m_userAction && N.Action == TVE_EXPAND && node) {
        // Cleared before the node runs, so that items it adds or expands are not taken for actions
        // of the user.
        m_userAction = false;
        if (m_placeholder) {
            HTREEITEM p = m_placeholder;
            // Forgotten before the deletion, because deleting the item can call DoItemDelete in
            // turn. It has to go before the check below, which would otherwise find it and never
            // call Expand.
            m_placeholder = nullptr;
            Items->DeleteItem(p);
        }
        if (!Items->GetFirstChild(N.ItemNew))
            guarded([&] { return node->Expand(); }, false);
    }
    TSTTreeView::DoItemExpanded(N);
    // Cleared here too for the events that skip the block above, such as a collapse.
    m_userAction = false;
}

void TSTVirtualTreeView::DoItemDelete(const TSTTreeNotify &N)
{
    // The placeholder may vanish with its branch before the expansion completes; its handle must
    // not be deleted a second time.
    if (N.ItemOld == m_placeholder)
        m_placeholder = nullptr;
    // The node is told while the item's data can still be read. A placeholder carries 0 and so has
    // no node to tell.
    if (TSTBaseVNode *node = NodeOf(N.ItemOld))
        node->TreeItemDeleted();
    TSTTreeView::DoItemDelete(N);
}

void TSTVirtualTreeView::DoContextMenu(QPoint Pos, HTREEITEM Item)
{
    // The base class acts first and the node's menu follows; a click on empty space has no item
    // and ends with the base class.
    TSTTreeView::DoContextMenu(Pos, Item);
    if (TSTBaseVNode *node = NodeOf(Item))
        guarded([&] { node->DisplayContextMenu(this, viewport()->mapToGlobal(Pos)); return true; }, false);
}
