/*
 * Turns the network lines of the mount table into server and share nodes. mountedResources() feeds
 * both InternalRead(), which builds the children, and GetNetAttr(), which stores name pairs in the
 * root variable ConnectResource, where CreateChildNode() looks up a share's mount point. A share
 * lists nothing itself: content() makes its folder node on demand, and CanChange() or CanExpand()
 * must have run before Change() or Expand() can reach it. The table's path is shared by all nodes
 * and guarded by a mutex.
 */
#include "filemanager/nodes/STBaseNetVNode.h"

#include <QtCore/QFile>
#include <QtCore/QMutex>

#include <algorithm>
#include <set>

namespace {

QMutex g_tableMutex;
QString g_mountTable = QStringLiteral("/proc/self/mounts");

// The match is exact and case-sensitive, so a type outside this set, such as ext4, gives no node.
bool isNetworkType(const QString &type)
{
    static const std::set<QString> types = {QStringLiteral("cifs"), QStringLiteral("smb3"), QStringLiteral("smbfs"),
                                            QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("afs"),
                                            QStringLiteral("ncpfs"), QStringLiteral("fuse.sshfs"),
                                            QStringLiteral("9p"), QStringLiteral("ceph"), QStringLiteral("glusterfs")};
    return types.count(type) > 0;
}

// "\040" and the like in mount table fields.
QString unescape(const QByteArray &field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        // The bound keeps all three digits inside the field. In "/mnt/my\040disk" the digits 040
        // are octal for 32, a space, giving "/mnt/my disk"; a sequence that does not parse as
        // octal is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int v = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(v));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    // Decoded only once the escapes are resolved, since one UTF-8 character may be spread over
    // several escaped bytes.
    return QString::fromUtf8(out);
}

// The server of a remote name: "//srv/share" and "srv:/path" give "srv".
QString serverOf(const QString &remote)
{
    if (remote.startsWith(QLatin1String("//")))
        return remote.mid(2).section(QLatin1Char('/'), 0, 0);
    const int colon = remote.indexOf(QLatin1Char(':'));
    // A user name is dropped too: "user@srv:/data" is cut to "user@srv" and then to "srv". Without
    // a colon the whole text stands for the server.
    return colon > 0 ? remote.left(colon).section(QLatin1Char('@'), -1) : remote;
}

std::vector<TSTNetResource> mountedResources()
{
    QString path;
    {
        QMutexLocker lock(&g_tableMutex);
        path = g_mountTable;
    }
    std::vector<TSTNetResource> out;
    QFile f(path);
    // An unreadable table gives an empty list, which callers cannot tell from a machine without
    // network mounts.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // Splitting at spaces works because a space inside a name is written as \040. The empty
        // text after the last newline has one field and fails the size check.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3 || !isNetworkType(QString::fromLatin1(fields[2])))
            continue;
        TSTNetResource r;
        r.DisplayType = TSTNetResource::Share;
        r.RemoteName = unescape(fields[0]);
        r.LocalName = unescape(fields[1]);
        r.Comment = QString::fromLatin1(fields[2]);
        out.push_back(r);
    }
    return out;
}

} // namespace

void TSTBaseNetVNode::SetMountTable(const QString &Path)
{
    QMutexLocker lock(&g_tableMutex);
    g_mountTable = Path;
}

TSTBaseNetVNode::TSTBaseNetVNode(TSTVirtualNodes *Nodes, void *TreeItem, int Root, const QString &Name, bool ShowRoot)
    : TSTBaseFilesVNode(Nodes, typeid(TSTBaseNetVNode), TreeItem, ShowRoot)
{
    AddRootVar(QStringLiteral("Root"), Root);
    SetName(Name);
    AddRootVar(QStringLiteral("ConnectResource"), QVariant());
    AddRootVar(QStringLiteral("ConnectCount"), 0);
    SetRootVar(QStringLiteral("Slash"), 0x2F);
    // Comes last because it fills the two Connect variables added above.
    GetNetAttr();
}

// Each record is exactly two texts, remote name then mount point, the layout CreateChildNode()
// tests for. The block is replaced whole, so unmounted shares drop out of it.
void TSTBaseNetVNode::GetNetAttr()
{
    const std::vector<TSTNetResource> found = mountedResources();
    QVariantList block;
    for (const TSTNetResource &r : found)
        block << QVariant(QStringList{r.RemoteName, r.LocalName});
    SetRootVar(QStringLiteral("ConnectResource"), block);
    SetRootVar(QStringLiteral("ConnectCount"), int(found.size()));
}

void TSTBaseNetVNode::InitRoot()
{
    TSTBaseFilesVNode::InitRoot();
    m_content = nullptr;
    m_isRead = false;
    ShowTree = ShowList = true;
    m_name = m_caption = QStringLiteral("Net");
    m_isFolder = true;
    m_hasChildren = true;
    Ext = QStringLiteral(".");
}

bool TSTBaseNetVNode::InternalRead()
{
    const TSTBusyCursor busy(m_nodes);
    const std::vector<TSTNetResource> all = mountedResources();
    bool any = false;
    if (!m_resource) {
        // The root: one node per server.
        QStringList servers;
        // Names that differ only in case count as one server: "//NAS/a" and "//nas/b" give the
        // single node "NAS", and the equally case-blind test below lists both shares under it.
        for (const TSTNetResource &r : all)
            if (!servers.contains(serverOf(r.RemoteName), Qt::CaseInsensitive))
                servers << serverOf(r.RemoteName);
        for (const QString &s : servers) {
            TSTNetResource server;
            server.DisplayType = TSTNetResource::Server;
            server.RemoteName = s;
            CreateChildNode(server);
            any = true;
        }
    } else if (m_resource->DisplayType == TSTNetResource::Server) {
        for (const TSTNetResource &r : all)
            if (serverOf(r.RemoteName).compare(m_resource->RemoteName, Qt::CaseInsensitive) == 0) {
                TSTNetResource share = r;
                share.LocalName.clear();  // taken from the connected block
                CreateChildNode(share);
                any = true;
            }
    }
    // A share matches neither branch and ends without children here; its folders come from the
    // content node.
    m_hasChildren = any;
    return any;
}

TSTBaseNetVNode *TSTBaseNetVNode::CreateChildNode(const TSTNetResource &Resource)
{
    auto *node = new TSTBaseNetVNode(this);
    node->m_resource = std::make_unique<TSTNetResource>(Resource);
    if (Resource.LocalName.isEmpty()) {
        const QVariantList block = GetRootVar(QStringLiteral("ConnectResource")).toList();
        for (const QVariant &v : block) {
            const QStringList rec = v.toStringList();
            if (rec.size() == 2 && QString::localeAwareCompare(rec[0].toLower(), Resource.RemoteName.toLower()) == 0)
                node->m_resource->LocalName = rec[1];
        }
    }
    node->m_isFolder = true;
    node->m_caption = node->m_name = Resource.RemoteName;
    node->Ext = QStringLiteral(".");
    node->ShowTree = node->ShowList = true;
    node->m_isRead = false;
    node->m_hasChildren = true;
    return node;
}

// Makes the node at the first successful call and returns the same one afterwards. The result is
// null for the root, a server, or a share whose mount point is not known.
TSTDesktopVNode *TSTBaseNetVNode::content()
{
    if (!m_content && m_resource && m_resource->DisplayType == TSTNetResource::Share &&
        !m_resource->LocalName.isEmpty()) {
        // A child of this share node, its own tree of shell folder nodes.
        m_content = new TSTDesktopVNode(m_nodes, nullptr, -1, m_resource->LocalName, true);
        // Owned by this share, not by the model.
        auto &roots = m_nodes->Items;
        roots.erase(std::remove(roots.begin(), roots.end(), m_content), roots.end());
        m_content->InitRoot();
    }
    return m_content;
}

bool TSTBaseNetVNode::CanChange()
{
    const bool base = TSTBaseFilesVNode::CanChange();
    // A share without a mount point gets null from content() and so cannot be opened.
    if (m_resource && m_resource->DisplayType == TSTNetResource::Share)
        return content() && m_content->CanChange();
    return base;
}

bool TSTBaseNetVNode::CanExpand()
{
    const bool base = TSTBaseFilesVNode::CanExpand();
    if (m_resource && m_resource->DisplayType == TSTNetResource::Share)
        return content() && m_content->CanExpand();
    return base;
}

bool TSTBaseNetVNode::Change()
{
    // Set only once content() has run, which Execute() brings about by asking CanChange() first.
    if (m_content)
        return m_content->Change();
    return TSTBaseFilesVNode::Change();
}

bool TSTBaseNetVNode::Expand()
{
    // The base runs in either case, but where a content node exists only its answer is returned.
    const bool base = TSTBaseFilesVNode::Expand();
    return m_content ? m_content->Expand() : base;
}

bool TSTBaseNetVNode::Execute()
{
    if (CanChange())
        return Change();
    return false;
}

bool TSTBaseNetVNode::GetSorted() const
{
    return SortedKey == quint8(SortKey()) && SortedInvert == quint8(GetRootVar(QStringLiteral("SortInvert")).toInt());
}

int TSTBaseNetVNode::CompareChilds(TSTBaseVNode *A, TSTBaseVNode *B)
{
    // The caption decides whatever the sort key is.
    return QString::localeAwareCompare(A->GetCaption(), B->GetCaption());
}

bool TSTBaseNetVNode::CreateListColumns()
{
    if (!TSTBaseFilesVNode::CreateListColumns())
        return false;
    TSTNodeListView *l = m_nodes->ListView;
    l->AddColumn(QStringLiteral("Size"), 80, true);
    l->AddColumn(QStringLiteral("Date"), DateColumnWidth(), true);
    l->AddColumn(QStringLiteral("Description"), 100, false);
    return true;
}

void TSTBaseNetVNode::CreateListSubItem()
{
    TSTNodeListView *l = m_nodes->ListView;
    if (m_listItem < 0 || !l || !m_resource || m_resource->LocalName.isEmpty())
        return;
    l->SetRowText(m_listItem, 2, m_resource->LocalName);
    l->SetRowText(m_listItem, 3, m_resource->LocalName);
}

TSTBaseNetVNode::~TSTBaseNetVNode()
{
    // Pairs with the removal from the model's list in content(); for a node that was never opened
    // this deletes null, which does nothing.
    delete m_content;
}
