#pragma once
// The views of a file panel bound to the node model: list rows and tree
// items carry the node they show as their data, and user actions on an item
// become calls on its node (open, rename, context menu, selection, lazy
// expansion). Exceptions raised by node calls are swallowed here: a failing
// node leaves the view as it was.

#include "filemanager/controls/uExListView.h"
#include "filemanager/controls/uSTTreeViews.h"
#include "filemanager/nodes/NodeListView.h"
#include "filemanager/nodes/NodeTreeView.h"

class TSTBaseVNode;
class TSTVirtualNodes;

// Colour of a node's text (a system colour or 0x00BBGGRR), invalid for the default.
QColor NodeTextColor(quint32 Color);

// The owner-data view: rows are asked from the model.
class TSTCustomVirtualListView : public TSTExListView
{
    Q_OBJECT
public:
    explicit TSTCustomVirtualListView(QWidget *AOwner = nullptr);
    TSTVirtualNodes *Nodes = nullptr;

protected:
    void DoDispInfo(TSTListDispInfo &DispInfo) override;
    bool DoDataHint(int From, int To) override;
    void DoDblClick(int Item) override;
    bool DoBeginEdit(int Item, QString &Text) override;
    void keyPressEvent(QKeyEvent *e) override;
};

class TSTVirtualListView : public TSTExListView, public TSTNodeListView
{
    Q_OBJECT
public:
    explicit TSTVirtualListView(QWidget *AOwner = nullptr);
    // True while a label edit that the node allowed is open.
    bool Editing = false;
    TSTVirtualNodes *Nodes = nullptr;
    void ChangeItem(TSTBaseVNode *) {}
    TSTBaseVNode *NodeOf(int Item) const;

    // ---- what the model asks of its list ---------------------------------------
    void ClearColumns() override;
    void AddColumn(const QString &Caption, int Width, bool RightAligned) override;
    void Clear() override;
    int AddRow(const QString &Caption, int Image, TSTBaseVNode *Data) override;
    void DeleteRow(int Row) override;
    void SetRowText(int Row, int Column, const QString &Text) override;
    int RowCount() const override;
    TSTBaseVNode *RowData(int Row) const override;
    QList<int> SelectedRows() const override;
    void SelectRow(int Row, bool Selected) override;
    void FocusRow(int Row) override;
    void SetRowOverlayState(int Row, int Overlay, int State) override;
    void SetImageList(TSTViewImages Kind, const TdfsSystemImageList *List) override;
    void BeginUpdate() override { Lock(); }
    void EndUpdate() override { UnLock(); }
    void SetNodes(TSTVirtualNodes *N) override { Nodes = N; }

protected:
    bool DoBeginEdit(int Item, QString &Text) override;
    bool DoEndEdit(int Item, QString &Text) override;
    void DoContextMenu(QPoint Pos, int Item) override;
    void DoDblClick(int Item) override;
    void DoItemSelected(const TSTListItemChange &Change, bool Selected) override;
    bool DoCustomDrawItem(int Item, bool Query) override;
    void keyPressEvent(QKeyEvent *e) override;
};

class TSTVirtualTreeView : public TSTTreeView, public TSTNodeTreeView
{
    Q_OBJECT
public:
    explicit TSTVirtualTreeView(QWidget *AOwner = nullptr);
    TSTBaseVNode *NodeOf(HTREEITEM Item) const;
    HTREEITEM Placeholder() const { return m_placeholder; }

    // ---- what the model asks of its tree ---------------------------------------
    void *AddTreeItem(void *Parent, const QString &Caption, int Image, int SelectedImage, bool HasChildren,
                      TSTBaseVNode *Node) override;
    void DeleteTreeItem(void *Item) override;
    void SetTreeItemText(void *Item, const QString &Text) override;
    void SetTreeItemHasChildren(void *Item, bool Value) override;
    bool TreeItemHasChildren(void *Item) const override;
    void SetTreeItemOverlayState(void *Item, int Overlay, int State) override;
    void ExpandTreeItem(void *Item) override;
    void SelectTreeItem(void *Item) override;
    void SetTreeImageList(TSTViewImages Kind, const TdfsSystemImageList *List) override;
    void BeginTreeUpdate() override { Lock(); }
    void EndTreeUpdate() override { UnLock(); }

protected:
    bool DoItemChanging(const TSTTreeNotify &N) override;
    void DoItemChanged(const TSTTreeNotify &N) override;
    bool DoItemExpanding(const TSTTreeNotify &N) override;
    void DoItemExpanded(const TSTTreeNotify &N) override;
    void DoItemDelete(const TSTTreeNotify &N) override;
    void DoContextMenu(QPoint Pos, HTREEITEM Item) override;

private:
    bool m_collapseByUser = false;
    HTREEITEM m_placeholder = nullptr;
};
