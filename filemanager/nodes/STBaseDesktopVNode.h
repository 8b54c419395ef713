#pragma once
// TSTBaseDesktopVNode: the older local-folder node, kept for callers that
// use it. Unlike TSTDesktopVNode it reads a folder in two passes (folders,
// then files) without asking any file data, which each row gets only when a
// view is about to show it; a link to a folder is a folder; a root keeps its
// "Root" number (0 shows the home folder whatever its name); deleting does
// not refresh the shown folder.

#include "filemanager/nodes/STDesktopVNode.h"

class TSTBaseDesktopVNode : public TSTDesktopVNode
{
public:
    TSTBaseDesktopVNode(TSTVirtualNodes *Nodes, void *TreeItem, int Root, const QString &Name, bool ShowRoot);
    explicit TSTBaseDesktopVNode(TSTBaseVNode *Parent) : TSTDesktopVNode(Parent) {}

    void InitRoot() override;
    void SetVisualAttr() override;
    int CompareChilds(TSTBaseVNode *A, TSTBaseVNode *B) override;
    bool Execute() override;
    bool DeleteFiles(void *Control) override;
    TSTDesktopVNode *CreateChildNode(const QString &Name) override;

protected:
    bool InternalRead() override;
    TSTDesktopVNode *NewRoot(TSTVirtualNodes *Model, int Root, const QString &Name) const override;
    TSTDesktopVNode *NewChild() override { return new TSTBaseDesktopVNode(this); }
    bool LinkFolderIsFolder() const override { return true; }

private:
    // A child named Name of this folder, its file data not read yet.
    TSTBaseDesktopVNode *addChild(const QString &Name, bool Folder);
    // Reads the node's file data now (rows read it when first shown).
    void readAttributes();
};
