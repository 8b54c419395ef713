#pragma once
// TSTDesktopVNode: the local file system as a node tree, by path. A root is
// the home folder (Root 0, no name) or the folder it is given (Root -1).
// Children are read from the folder with their lstat data: a symbolic link
// is a link node (overlay 1) whose target a folder link opens; a name that
// starts with "." is hidden; a folder or file the user may not write is
// read-only. Renames never replace an existing entry.

#include "filemanager/nodes/STBaseFilesVNode.h"

#include <QtCore/QFileInfo>

#include <vector>

// One entry of a local folder as a single read gives it: its lstat data,
// and for a symbolic link its target and whether that is a folder.
struct TSTLocalEntry
{
    QString Path, Name;
    bool Exists = false;  // the entry itself (a dangling link exists)
    bool IsLink = false;
    bool IsDir = false;  // the entry or the folder a link leads to
    bool Dangling = false;  // a link whose target is missing
    // By this user, from the mode bits (a link: its target's); nothing on a
    // read-only mount.
    bool Writable = false;
    qint64 Size = 0;
    qint64 ModifiedSecs = 0;
    QString LinkTarget;  // absolute
};

// The entries of the folder at Path, each read once (an lstat, and for a
// link its target and a stat of it); false when the folder cannot be read.
bool ReadLocalFolder(const QString &Path, std::vector<TSTLocalEntry> &Entries);
// The same for one path.
TSTLocalEntry ReadLocalEntry(const QString &Path);

// Files and folders below a node with their names relative to it, each with
// its node.
using TSTNamedNodes = std::vector<std::pair<QString, TSTBaseFilesVNode *>>;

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
    bool _DeleteEntry() override;
    TSTBaseFilesVNode *_CreateFolder(const QString &Path) override;
    bool DeleteFiles(void *Control) override;
    // To an FTP site: the site runs the whole upload from this node's tree.
    bool CopyFiles(void *Control, TSTBaseFilesVNode *Target, TSTHowCopy HowCopy) override;
    TSTBaseFilesVNode *GetExistFile(const QString &Name, qint64 &Size) override;
    bool MakeFolder() override;
    TSTBaseFilesVNode *_CopyFile(TSTBaseFilesVNode *Target, qint64 Position, const TSTCopyProgress &Callback) override;
    TSTBaseFilesVNode *CreatePrivateRoot(TSTVirtualNodes *Model) override;
    using TSTBaseFilesVNode::CreateListFiles;
    // Every file and every folder below this node (folders listed before
    // their contents), named relative to this node; the total size of the
    // files in bytes.
    virtual qint64 CreateListFiles(TSTNamedNodes &Files, TSTNamedNodes &Folders, void *Sender);

    // WithType false: a file's type (its icon and description) is found
    // when the node is first shown.
    TSTDesktopVNode *CreateChildNode(const QFileInfo &Info, bool WithType = true);
    // A node made after a copy: its type is found when it is first shown.
    TSTDesktopVNode *CreateChildNode(const QString &Name) override;
    void SetAttributes(const QFileInfo &Info, bool WithType = true);
    void SetAttributes(const TSTLocalEntry &Entry, bool WithType = true);
    // The link's target is a folder.
    bool LinkToFolder = false;

private:
    // Folder: the entry, or the folder its link leads to, is a folder.
    void readType(bool Folder);
    TSTDesktopVNode *childOf(const TSTLocalEntry &Entry, bool WithType, bool Known);
    bool m_typePending = false;

protected:
    // A root of a tree of class RootClass (a descendant's own).
    TSTDesktopVNode(TSTVirtualNodes *Nodes, const std::type_info &RootClass, void *TreeItem, int Root,
                    const QString &Name, bool ShowRoot);
    bool InternalRead() override;
    // A new root like this tree's in Model; a new child of this node.
    virtual TSTDesktopVNode *NewRoot(TSTVirtualNodes *Model, int Root, const QString &Name) const;
    virtual TSTDesktopVNode *NewChild() { return new TSTDesktopVNode(this); }
    // A link to a folder is a folder (else a file that opens its target).
    virtual bool LinkFolderIsFolder() const { return false; }
    // Reads the folder at Name (for a root with "Root" -1) or the home
    // folder, and sets the root's names and attributes.
    void InitRootAt(const QString &Path);
    QString childPath(const QString &Name) const;
    // Starts a delete job over the selection of Control; true when one ran.
    bool RunDeleteJob(void *Control);
    void CollectListFiles(TSTBaseVNode *Folder, const QString &Prefix, TSTNamedNodes &Files, TSTNamedNodes &Folders,
                          qint64 &Total);
};
