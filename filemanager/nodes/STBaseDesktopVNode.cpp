#include "filemanager/nodes/STBaseDesktopVNode.h"

#include <QtCore/QDir>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

TSTBaseDesktopVNode::TSTBaseDesktopVNode(TSTVirtualNodes *Nodes, void *TreeItem, int Root, const QString &Name,
                                         bool ShowRoot)
    : TSTDesktopVNode(Nodes, typeid(TSTBaseDesktopVNode), TreeItem, Root, Name, ShowRoot)
{
}

TSTDesktopVNode *TSTBaseDesktopVNode::NewRoot(TSTVirtualNodes *Model, int Root, const QString &Name) const
{
    return new TSTBaseDesktopVNode(Model, nullptr, Root, Name, false);
}

void TSTBaseDesktopVNode::InitRoot()
{
    // "Root" stays as given: 0 reads the home folder and drops the name.
    InitRootAt(GetRootVar(QStringLiteral("Root")).toInt() == 0 ? QString() : m_name);
}

TSTBaseDesktopVNode *TSTBaseDesktopVNode::addChild(const QString &Name, bool Folder)
{
    auto *node = new TSTBaseDesktopVNode(this);
    node->m_name = childPath(Name);
    node->m_caption = Name;
    const int dot = Name.lastIndexOf(QLatin1Char('.'));
    node->Ext = dot > 0 ? Name.mid(dot) : QStringLiteral(".");
    node->m_isRead = false;
    node->m_isFolder = Folder;
    node->ShowTree = Folder;
    node->ShowList = true;
    node->m_hasChildren = Folder;
    return node;
}

bool TSTBaseDesktopVNode::InternalRead()
{
    m_hasChildren = false;
    QDir dir(m_name);
    if (m_name.isEmpty() || !dir.exists())
        return false;
    // Folders first (a link to a folder among them), then everything else
    // (files, links, dangling links, pipes and devices).
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        addChild(name, true);
        m_hasChildren = true;
    }
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted))
        addChild(name, false);
    return true;
}

TSTDesktopVNode *TSTBaseDesktopVNode::CreateChildNode(const QString &Name)
{
    const QFileInfo info(childPath(Name));
    if (!info.exists() && !info.isSymLink())
        return nullptr;
    if (auto *known = static_cast<TSTBaseDesktopVNode *>(FindNodeByCaption(Name))) {
        // Changed on disk: read again when next shown.
        known->VisualAttrDone = false;
        return known;
    }
    return addChild(Name, info.isDir());
}

void TSTBaseDesktopVNode::readAttributes()
{
    if (!VisualAttrDone)
        SetAttributes(QFileInfo(m_name));
    VisualAttrDone = true;
}

void TSTBaseDesktopVNode::SetVisualAttr()
{
    TSTBaseFilesVNode::SetVisualAttr();
    readAttributes();
}

int TSTBaseDesktopVNode::CompareChilds(TSTBaseVNode *A, TSTBaseVNode *B)
{
    // Sizes, dates and type names are read lazily; a sort by them reads
    // them first, so the order never rests on values not yet read.
    const int key = SortKey() & 0x7f;
    if (A && B && key != sName && key != sExtension) {
        static_cast<TSTBaseDesktopVNode *>(A)->readAttributes();
        static_cast<TSTBaseDesktopVNode *>(B)->readAttributes();
    }
    return TSTDesktopVNode::CompareChilds(A, B);
}

bool TSTBaseDesktopVNode::Execute()
{
    if (m_isFolder)
        return TSTBaseFilesVNode::Execute();
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_name));
    return false;
}

bool TSTBaseDesktopVNode::DeleteFiles(void *Control)
{
    RunDeleteJob(Control);
    return false;
}
