#pragma once
// TSTBaseNetVNode: the network places of this machine as a node tree, read
// from the mount table: the root "Net" holds one node per server of a
// mounted network file system (CIFS/SMB, NFS, SSHFS, AFS, ...), a server its
// shares, and a share hands its reading, expanding and opening to one
// content node, a TSTDesktopVNode rooted at the share's mount point. The
// share's "local name" is its mount point.

#include "filemanager/nodes/STDesktopVNode.h"

#include <memory>

// One mounted network resource (the role of a network resource record).
struct TSTNetResource
{
    enum DisplayType { Generic = 0, Server = 2, Share = 3 };
    int DisplayType = Generic;
    QString LocalName;   // the mount point
    QString RemoteName;  // "//server/share" or "server:/path"
    QString Comment;     // the file-system type
    QString Provider;
};

class TSTBaseNetVNode : public TSTBaseFilesVNode
{
public:
    TSTBaseNetVNode(TSTVirtualNodes *Nodes, void *TreeItem, int Root, const QString &Name, bool ShowRoot);
    explicit TSTBaseNetVNode(TSTBaseVNode *Parent) : TSTBaseFilesVNode(Parent) {}
    ~TSTBaseNetVNode() override;

    // The mount table read (default /proc/self/mounts); for tests.
    static void SetMountTable(const QString &Path);
    // Re-reads the mounted network resources into "ConnectResource".
    void GetNetAttr();

    void InitRoot() override;
    bool CanChange() override;
    bool CanExpand() override;
    bool Change() override;
    bool Expand() override;
    bool Execute() override;
    bool GetSorted() const override;
    bool CreateListColumns() override;
    // The share's local name (its mount point) in the second and third
    // detail columns.
    void CreateListSubItem() override;
    int CompareChilds(TSTBaseVNode *A, TSTBaseVNode *B) override;

    using TSTBaseFilesVNode::CreateChildNode;
    TSTBaseNetVNode *CreateChildNode(const TSTNetResource &Resource);
    const TSTNetResource *Resource() const { return m_resource.get(); }
    TSTDesktopVNode *ContentNode() const { return m_content; }

protected:
    bool InternalRead() override;

private:
    TSTDesktopVNode *content();
    std::unique_ptr<TSTNetResource> m_resource;
    TSTDesktopVNode *m_content = nullptr;  // a child of this node
};
