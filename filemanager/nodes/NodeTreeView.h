#pragma once
// What the node model asks of a bound tree view: items that hold a node as
// their data, under a parent item (nil = top level). Item handles are the
// view's own; a node keeps the handle of its item until the view reports the
// item deleted. The package's tree control implements it.

#include <QtCore/QString>

#include "filemanager/nodes/NodeListView.h"

class TSTBaseVNode;

class TSTNodeTreeView
{
public:
    virtual ~TSTNodeTreeView() = default;
    virtual void *AddTreeItem(void *Parent, const QString &Caption, int Image, int SelectedImage, bool HasChildren,
                              TSTBaseVNode *Node) = 0;
    virtual void DeleteTreeItem(void *Item) = 0;
    virtual void SetTreeItemText(void *Item, const QString &Text) = 0;
    virtual void SetTreeItemHasChildren(void *Item, bool Value) = 0;
    virtual bool TreeItemHasChildren(void *Item) const = 0;
    virtual void SetTreeItemOverlayState(void *Item, int Overlay, int State) = 0;
    virtual void ExpandTreeItem(void *Item) = 0;
    virtual void SelectTreeItem(void *Item) = 0;
    // Small and state images only; nil clears the list.
    virtual void SetTreeImageList(TSTViewImages Kind, const TdfsSystemImageList *List) {}
    virtual void BeginTreeUpdate() {}
    virtual void EndTreeUpdate() {}
};
