#include "filemanager/nodes/STDesktopVNode.h"

#include "filemanager/controls/STSystemImageList.h"
#include "filemanager/ftp/STBaseFTPVNode.h"
#include "filemanager/nodes/STFilesThread.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QMimeDatabase>
#include <QtCore/QStandardPaths>
#include <QtGui/QDesktopServices>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemErrorText(int code)
{
    return QStringLiteral("System Error.  Code: %1.\n%2").arg(code).arg(QString::fromLocal8Bit(std::strerror(code)));
}

QString extOf(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot) : QStringLiteral(".");
}

QString fileNamePart(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

QString folderPart(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.left(slash + 1) : QString();
}

} // namespace

TSTDesktopVNode::TSTDesktopVNode(TSTVirtualNodes *Nodes, void *TreeItem, int Root, const QString &Name, bool ShowRoot)
    : TSTBaseFilesVNode(Nodes, typeid(TSTDesktopVNode), TreeItem, ShowRoot)
{
    AddRootVar(QStringLiteral("Root"), Root);
    SetRootVar(QStringLiteral("Slash"), 0x2F);
    SetName(Name);
}

void TSTDesktopVNode::InitRoot()
{
    TSTBaseFilesVNode::InitRoot();
    m_isRead = false;
    QString path = m_name;
    if (path.isEmpty()) {
        path = QDir::homePath();
    } else {
        SetRootVar(QStringLiteral("Root"), -1);
    }
    path = QDir::cleanPath(path);
    m_name = path;
    const QFileInfo info(path);
    m_caption = path == QLatin1String("/") ? path : info.fileName();
    SetAttributes(info);
    m_hasChildren = true;
}

QString TSTDesktopVNode::childPath(const QString &Name) const
{
    QString full = m_name;
    if (!full.isEmpty() && !full.endsWith(QLatin1Char('/')))
        full += QLatin1Char('/');
    return full + Name;
}

bool TSTDesktopVNode::InternalRead()
{
    m_hasChildren = false;
    QDir dir(m_name);
    if (m_name.isEmpty() || !dir.exists())
        return false;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &info : entries) {
        TSTDesktopVNode *child = CreateChildNode(info);
        if (child->IsFolder())
            m_hasChildren = true;
    }
    return true;
}

TSTDesktopVNode *TSTDesktopVNode::CreateChildNode(const QFileInfo &Info)
{
    auto *node = static_cast<TSTDesktopVNode *>(FindNodeByName(Info.absoluteFilePath()));
    if (!node)
        node = new TSTDesktopVNode(this);
    node->m_name = Info.absoluteFilePath();
    node->m_caption = Info.fileName();
    node->Ext = extOf(node->m_caption);
    node->m_isRead = false;
    node->SetAttributes(Info);
    return node;
}

TSTDesktopVNode *TSTDesktopVNode::CreateChildNode(const QString &Name)
{
    const QFileInfo info(childPath(Name));
    if (!info.exists() && !info.isSymLink())
        return nullptr;
    return CreateChildNode(info);
}

void TSTDesktopVNode::SetAttributes(const QFileInfo &Info)
{
    Attributes = 0;
    IsLink = Info.isSymLink();
    LinkToFolder = false;
    LinkPath.clear();
    if (IsLink) {
        Attributes |= STAttr::Link;
        LinkPath = Info.symLinkTarget();
        LinkToFolder = QFileInfo(LinkPath).isDir();
    }
    const bool dir = Info.isDir() && !IsLink;
    if (dir)
        Attributes |= STAttr::Folder;
    if (Info.fileName().startsWith(QLatin1Char('.')))
        Attributes |= STAttr::Hidden;
    if (Info.exists() && !Info.isWritable())
        Attributes |= STAttr::ReadOnly;
    struct stat st {};
    const QByteArray local = QFile::encodeName(Info.absoluteFilePath());
    if (::lstat(local.constData(), &st) == 0) {
        Size = dir ? 0 : qint64(st.st_size);
        const QDateTime m = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
        Time = zb::platform::dateTimeOf(m);
        Date = zb::platform::dateTimeOf(m.date());
    }
    QString typeName;
    ImageIndex = GetFileInfo(Info.absoluteFilePath(), false, false, dir ? FILE_ATTRIBUTE_DIRECTORY : 0, false, typeName);
    SelectedIndex = GetIconIndex(Info.absoluteFilePath(), false, true, dir ? FILE_ATTRIBUTE_DIRECTORY : 0, false);
    Description = typeName;
    OverlayIndex = IsLink ? 1 : ((Attributes & STAttr::Hidden) ? 2 : -1);
    m_isFolder = dir;
    if (Attributes & STAttr::Hidden) {
        StateIndex = 1;
        TextColor = cl3DDkShadow;
    }
    if (Attributes & STAttr::ReadOnly)
        StateIndex = 2;
    ShowTree = m_isFolder;
    ShowList = true;
    m_hasChildren = m_isFolder;
}

void TSTDesktopVNode::SetVisualAttr()
{
    TSTBaseFilesVNode::SetVisualAttr();
    VisualAttrDone = true;
}

bool TSTDesktopVNode::GetSorted() const
{
    return SortedKey == quint8(SortKey()) && SortedInvert == quint8(GetRootVar(QStringLiteral("SortInvert")).toInt());
}

int TSTDesktopVNode::CompareChilds(TSTBaseVNode *NA, TSTBaseVNode *NB)
{
    int r = TSTBaseFilesVNode::CompareChilds(NA, NB);
    if (!NA || !NB)
        return r;
    auto *a = static_cast<TSTDesktopVNode *>(NA);
    auto *b = static_cast<TSTDesktopVNode *>(NB);
    if (r == 0 && b->IsFolder())
        r = 1;
    if (r == 0 && a->IsFolder())
        r = -1;
    else if (r > 0 && a->IsFolder())
        r = 0;
    if (r == 0) {
        r = a->GetLevel() - b->GetLevel();
        if (r != 0)
            return r;
    } else {
        return r;
    }
    if (a->IsFolder() && b->IsFolder())
        return QString::localeAwareCompare(a->GetCaption(), b->GetCaption());
    r = CompareFiles(a, b, SortKey() & 0x7f, a->Description, b->Description);
    if (r == 0 && a->GetParent() && b->GetParent())
        r = a->GetIndex() - b->GetIndex();
    if (!a->IsFolder() && !b->IsFolder() && (GetRootVar(QStringLiteral("SortInvert")).toInt() & 0xff))
        r = -r;
    return r;
}

bool TSTDesktopVNode::CreateListColumns()
{
    if (!TSTBaseFilesVNode::CreateListColumns())
        return false;
    m_nodes->ListView->AddColumn(QStringLiteral("Size"), 80, true);
    m_nodes->ListView->AddColumn(QStringLiteral("Date"), 120, true);
    return true;
}

void TSTDesktopVNode::CreateListSubItem()
{
    TSTNodeListView *list = m_nodes->ListView;
    if (m_listItem < 0 || !list || !ShowList)
        return;
    list->SetRowText(m_listItem, 1, FormatSizeText(Size));
    list->SetRowText(m_listItem, 2, FormatDateText(Date, Time));
    list->SetRowText(m_listItem, 3, Description);
}

bool TSTDesktopVNode::CanEdit(void *Sender)
{
    return TSTBaseFilesVNode::CanEdit(Sender) && !(Attributes & STAttr::ReadOnly) && !m_name.isEmpty() &&
           !fileNamePart(m_name).isEmpty();
}

bool TSTDesktopVNode::Edit(void *Sender, const QString &NewText)
{
    try {
        if (!TSTBaseFilesVNode::Edit(Sender, NewText))
            return false;
        if (NewText.contains(QLatin1Char('/'))) {
            Display(systemErrorText(EINVAL), sError);
            return false;
        }
        const QString target = folderPart(m_name) + NewText;
        const QByteArray from = QFile::encodeName(m_name), to = QFile::encodeName(target);
        // Never replaces an entry of the new name.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
            const int code = errno;
            if (code != 0)
                Display(systemErrorText(code), sError);
            return false;
        }
        m_name = target;
        Ext = extOf(NewText);
        SetCaption(NewText);
        return true;
    } catch (...) {
        return false;
    }
}

bool TSTDesktopVNode::Execute()
{
    if (m_isFolder)
        return TSTBaseFilesVNode::Execute();
    if (IsLink && LinkToFolder)
        return m_nodes->SetCurrentPath({LinkPath}, -1, &RootClassType());
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_name));
    return false;
}

bool TSTDesktopVNode::SetCurrentPath(const QStringList &Path)
{
    bool result = false;
    for (const QString &element : Path) {
        result = false;
        const QString target = QDir::cleanPath(element);
        auto *root = static_cast<TSTDesktopVNode *>(GetRootClass());
        const QString base = root->GetName();
        QString rel;
        if (target == base)
            rel.clear();
        else if (base == QLatin1String("/") && target.startsWith(QLatin1Char('/')))
            rel = target.mid(1);
        else if (target.startsWith(base + QLatin1Char('/')))
            rel = target.mid(base.size() + 1);
        else
            continue;
        TSTBaseVNode *node = root;
        for (const QString &part : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (!node->Read()) {
                node = nullptr;
                break;
            }
            node = node->FindNodeByCaption(part);
            if (!node)
                break;
        }
        if (node && node->CanChange())
            result = node->Change();
    }
    return result;
}

bool TSTDesktopVNode::_Delete()
{
    const QByteArray local = QFile::encodeName(m_name);
    const int rc = m_isFolder ? ::rmdir(local.constData()) : ::unlink(local.constData());
    if (rc != 0)
        return false;
    return TSTBaseFilesVNode::_Delete();
}

TSTBaseFilesVNode *TSTDesktopVNode::_CreateFolder(const QString &Path)
{
    TSTBaseFilesVNode::_CreateFolder(Path);
    TSTDesktopVNode *cur = this;
    for (const QString &part : Path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts)) {
        if (!cur->Read())
            continue;
        if (auto *child = static_cast<TSTDesktopVNode *>(cur->FindNodeByCaption(part))) {
            cur = child;
            continue;
        }
        const QByteArray local = QFile::encodeName(cur->childPath(part));
        if (::mkdir(local.constData(), 0777) == 0) {
            if (TSTDesktopVNode *made = cur->CreateChildNode(part))
                cur = made;
        } else if (errno != 0) {
            Display(systemErrorText(errno), sError);
        }
    }
    return cur;
}

bool TSTDesktopVNode::MakeFolder()
{
    if (m_name.isEmpty())
        return false;
    TSTMakeFolder event = GetOnMakeFolder();
    if (!event)
        return false;
    QString newFolder = QStringLiteral("New Folder");
    bool accept = false;
    event(this, newFolder, accept);
    if (!accept)
        return false;
    TSTBaseFilesVNode *made = _CreateFolder(newFolder);
    if (!made || made == this)
        return false;
    SetSorted(false);
    made->SetVisible(true);
    return made->CanChange() && made->Change();
}

TSTBaseFilesVNode *TSTDesktopVNode::GetExistFile(const QString &Name, qint64 &Size_)
{
    Size_ = 0;
    if (!Read())
        return nullptr;
    auto *n = static_cast<TSTBaseFilesVNode *>(FindNodeByCaption(Name));
    if (n)
        Size_ = n->Size;
    return n;
}

bool TSTDesktopVNode::DeleteFiles(void *Control)
{
    TSTDeleteFilesEvent event = GetOnDeleteFiles();
    const std::vector<TSTBaseFilesVNode *> selected = SelectedNodes(Control);
    if (!event || selected.empty())
        return false;
    bool inThread = false, accept = false;
    event(selected.front(), int(selected.size()), inThread, accept);
    if (!accept)
        return false;
    std::vector<TSTBaseFilesVNode *> nodes;
    for (TSTBaseFilesVNode *n : selected)
        if (n->CanEdit(m_nodes->ListView))
            nodes.push_back(n);
    if (!nodes.empty()) {
        auto *panel = new TSTProgressPanel(static_cast<QWidget *>(m_nodes->OwnerForm),
                                           static_cast<QWidget *>(m_nodes->ProgressParent));
        const QString eventName = QStringLiteral("TSTBaseFTPVNode_ChangeAttr%1").arg(quintptr(panel));
        auto *job = new TSTFilesThread(eventName);
        // The job lives as long as its window.
        QObject::connect(panel, &QObject::destroyed, [job] { delete job; });
        // A detached job would need private copies of the nodes; this one
        // always runs with the interface waiting for it.
        job->InThread = false;
        job->Recursive = true;
        job->SetRoot(this);
        job->SetListFiles(nodes);
        job->DeleteFiles();
        panel->SetJob(job);
        panel->OnDone = [this](TSTProgressPanel *p, bool error) { OnProcessDone(p, error); };
        GetListThread().append(panel);
        panel->Execute();
        WaitForReadyForm(panel, eventName, false);
        job->Join();
        // Every failure reaches the host, not only the last one.
        for (const QString &name : job->Failures())
            Display(QStringLiteral("Cannot delete %1").arg(name), sError);
    }
    m_nodes->Refresh(nullptr);
    return false;
}

bool TSTDesktopVNode::CopyFiles(void *Control, TSTBaseFilesVNode *Target, TSTHowCopy HowCopy)
{
    if (auto *site = dynamic_cast<TSTBaseFTPVNode *>(Target))
        return site->CopyFilesFrom(Control, this, site, HowCopy);
    return TSTBaseFilesVNode::CopyFiles(Control, Target, HowCopy);
}
