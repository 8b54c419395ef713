#pragma once
// TSTDesktopVNode: the local file system as a node tree, by path. A root is
// the home folder (Root 0, no name) or the folder it is given (Root -1).
// Children are read from the folder with their lstat data: a symbolic link
// is a link node (overlay 1) whose target a folder link opens; a name that
// starts with "." is hidden; a folder or file the user may not write is
// read-only. Renames never replace an existing entry.

#include "filemanager/nodes/STBaseFilesVNode.h"

#include <QtCore/QFileInfo>

class TSTDesktopVNode : public TSTBaseFilesVNode
{
public:
    TSTDesktopVNode(TSTVirtualNodes *Nodes, void *TreeItem, int Root, const QString &Name, bool ShowRoot);
    explicit TSTDesktopVNode(TSTBaseVNode *Parent) : TSTBaseFilesVNode(Parent) {}

    void InitRoot() override;
    int CompareChilds(TSTBaseVNode *A, TSTBaseVNode *B) override;
    bool CreateListColumns() override;
    void CreateListSubItem() override;
    bool GetSorted() const override;
    void SetVisualAttr() override;
    bool CanEdit(void *Sender) override;
    bool Edit(void *Sender, const QString &NewText) override;
    bool Execute() override;
    bool SetCurrentPath(const QStringList &Path) override;
    bool _Delete() override;
    TSTBaseFilesVNode *_CreateFolder(const QString &Path) override;
    bool DeleteFiles(void *Control) override;
    // To an FTP site: the site runs the whole upload from this node's tree.
    bool CopyFiles(void *Control, TSTBaseFilesVNode *Target, TSTHowCopy HowCopy) override;
    TSTBaseFilesVNode *GetExistFile(const QString &Name, qint64 &Size) override;
    bool MakeFolder() override;

    TSTDesktopVNode *CreateChildNode(const QFileInfo &Info);
    TSTDesktopVNode *CreateChildNode(const QString &Name) override;
    void SetAttributes(const QFileInfo &Info);
    // The link's target is a folder.
    bool LinkToFolder = false;

protected:
    bool InternalRead() override;

private:
    QString childPath(const QString &Name) const;
};
