/*
 * Shows local folders as a node tree and carries out renaming, folder creation, copying and
 * deletion on them. Reading runs from ReadLocalFolder() through one TSTLocalEntry per name to
 * childOf(), which finds or makes the node, and SetAttributes(), which fills it; looking up a
 * file's type can be put off until the node is shown or sorted by description. Copy and delete
 * requests first ask the host through an event and then run as jobs, with _CopyFile() and
 * _DeleteEntry() handling one entry each. Paths held in nodes are absolute and cleaned, and
 * lookups and prefix tests rely on that.
 */
#include "filemanager/nodes/STDesktopVNode.h"

#include "filemanager/controls/STSystemImageList.h"
#include "filemanager/ftp/STBaseFTPVNode.h"
#include "filemanager/ftp/STFTPThread.h"
#include "filemanager/nodes/STFilesThread.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QMimeDatabase>
#include <QtCore/QStandardPaths>
#include <QtGui/QDesktopServices>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

#include <vector>

namespace {

QString systemErrorText(int code)
{
    return QStringLiteral("System Error.  Code: %1.\n%2").arg(code).arg(QString::fromLocal8Bit(std::strerror(code)));
}

// A dot in first place does not start an extension: ".profile" gives ".", as does a name without a
// dot, while "a.tar.gz" gives ".gz".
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

// The trailing slash is kept, so a new name can be appended directly: "/home/u/a" gives
// "/home/u/".
QString folderPart(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.left(slash + 1) : QString();
}

// Whether this user may write an entry, from its mode bits: what decides it
// (the user, the groups, a read-only mount) is read once per folder.
class TWriteRights
{
public:
    explicit TWriteRights(const QByteArray &Folder) : m_uid(::geteuid())
    {
        // The first call only asks for the number of groups. The second may return fewer, or -1 on
        // failure, so the list is cut to what was really delivered.
        const int n = ::getgroups(0, nullptr);
        if (n > 0) {
            m_groups.resize(size_t(n));
            m_groups.resize(size_t(std::max(0, ::getgroups(n, m_groups.data()))));
        }
        // Added by hand because getgroups() need not include the effective group.
        m_groups.push_back(::getegid());
        struct statvfs vfs {};
        // If statvfs() fails the mount counts as writable and the mode bits alone decide.
        m_readOnly = ::statvfs(Folder.constData(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
    }
    bool writable(const struct stat &st) const
    {
        // Tested before the root user, who cannot write to a read-only mount either.
        if (m_readOnly)
            return false;
        if (m_uid == 0)
            return true;
        // Only one class of bits applies, as in the kernel: an owner with mode 0466 gets false
        // here even though group and others may write.
        if (st.st_uid == m_uid)
            return st.st_mode & S_IWUSR;
        if (std::find(m_groups.begin(), m_groups.end(), st.st_gid) != m_groups.end())
            return st.st_mode & S_IWGRP;
        return st.st_mode & S_IWOTH;
    }

private:
    uid_t m_uid;
    std::vector<gid_t> m_groups;
    bool m_readOnly = false;
};

// The entry Name of the folder open as Dir (or AT_FDCWD with a full path):
// one lstat; a link adds reading its target and one stat through it.
TSTLocalEntry readEntry(int Dir, const char *Name, const QString &Path, const QString &Folder,
                        const TWriteRights &Rights)
{
    TSTLocalEntry e;
    e.Path = Path;
    e.Name = fileNamePart(Path);
    struct stat st {};
    // On failure the entry goes back with just its path and name, and Exists left false.
    if (::fstatat(Dir, Name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return e;
    e.Exists = true;
    // For a link, size and time are those of the link itself; only IsDir and Writable are taken
    // from its target.
    e.Size = qint64(st.st_size);
    e.ModifiedSecs = qint64(st.st_mtim.tv_sec);
    e.IsLink = S_ISLNK(st.st_mode);
    if (!e.IsLink) {
        e.IsDir = S_ISDIR(st.st_mode);
        e.Writable = Rights.writable(st);
        return e;
    }
    char target[PATH_MAX];
    // readlinkat() does not terminate the text, so its length must come from n.
    const ssize_t n = ::readlinkat(Dir, Name, target, sizeof target);
    if (n > 0) {
        const QString t = QFile::decodeName(QByteArray(target, int(n)));
        // A relative target counts from the link's folder: in "/home/u" the target "../data/x"
        // becomes "/home/data/x".
        e.LinkTarget = QDir::cleanPath(t.startsWith(QLatin1Char('/')) ? t : Folder + QLatin1Char('/') + t);
    }
    struct stat to {};
    // Without the no-follow flag this goes through the link, and a failure marks the link as
    // dangling.
    if (::fstatat(Dir, Name, &to, 0) == 0) {
        e.IsDir = S_ISDIR(to.st_mode);
        e.Writable = Rights.writable(to);
    } else {
        e.Dangling = true;
    }
    return e;
}

QString absoluteFolder(const QString &Path) { return QDir::cleanPath(QDir(Path).absolutePath()); }

} // namespace

// Fills Entries in the order the directory delivers them; sorting is left to the nodes. False
// means the path is missing or is not a folder.
bool ReadLocalFolder(const QString &Path, std::vector<TSTLocalEntry> &Entries)
{
    Entries.clear();
    const QString folder = absoluteFolder(Path);
    const QByteArray local = QFile::encodeName(folder);
    DIR *dir = ::opendir(local.constData());
    if (!dir) {
        // A folder this user may not read lists nothing.
        struct stat st {};
        return ::stat(local.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    const TWriteRights rights(local);
    ::tzset();  // the zone once per listing (the entries' times)
    // The descriptor belongs to dir and is released by closedir(), so it must not be closed
    // separately or used after the loop.
    const int fd = ::dirfd(dir);
    // The root folder already ends in a slash; adding another would give "//etc", which no longer
    // equals the cleaned path used in lookups.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    while (const dirent *d = ::readdir(dir)) {
        if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, ".."))
            continue;
        Entries.push_back(readEntry(fd, d->d_name, prefix + QFile::decodeName(d->d_name), folder, rights));
    }
    ::closedir(dir);
    return true;
}

// Works out the write rights anew at each call, so ReadLocalFolder() is the cheaper way to read a
// whole folder.
TSTLocalEntry ReadLocalEntry(const QString &Path)
{
    const QString path = absoluteFolder(Path);
    // For "/home/u/a" the folder is "/home/u". For "/etc" cutting the slash leaves an empty text,
    // which is replaced by "/" below.
    const QString folder = path == QLatin1String("/") ? path : folderPart(path).chopped(1);
    const QByteArray local = QFile::encodeName(path);
    return readEntry(AT_FDCWD, local.constData(), path, folder.isEmpty() ? QStringLiteral("/") : folder,
                     TWriteRights(QFile::encodeName(folder.isEmpty() ? QStringLiteral("/") : folder)));
}

namespace {

// Copies the link at src as a link at dst (replacing dst); 0 or the errno.
int copyLink(const QByteArray &src, const QByteArray &dst)
{
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlink(src.constData(), target.data(), size_t(target.size()));
    if (n < 0)
        return errno;
    target.truncate(int(n));
    // symlink() refuses an existing name, so the link is made under a temporary one, after any
    // leftover is removed, and rename() then replaces dst in one step.
    const QByteArray temp = dst + ".$$$";
    ::unlink(temp.constData());
    if (::symlink(target.constData(), temp.constData()) != 0)
        return errno;
    if (::rename(temp.constData(), dst.constData()) != 0) {
        // Saved first, because unlink() may overwrite errno.
        const int code = errno;
        ::unlink(temp.constData());
        return code;
    }
    return 0;
}

// Copies the data of src to dst; 0 or the errno (ECANCELED when the
// callback stopped it). From Position 0 the copy goes to a temporary name
// that replaces dst only when complete, so a failed copy never costs the
// existing file; from a later position the bytes after it are appended to
// dst, which must be exactly that long.
int copyData(const QByteArray &src, const QByteArray &dst, qint64 Position, const TSTCopyProgress &Callback)
{
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int code = errno;
        ::close(in);
        return code;
    }
    // Decides the whole course: a new copy writes to the temporary file, a resumed one straight to
    // dst.
    const bool resume = Position > 0;
    const QByteArray temp = dst + ".$$$";
    const QByteArray &out_name = resume ? dst : temp;
    // Mode 0600 keeps the unfinished copy private to this user until the final mode is set at the
    // end.
    const int out = resume ? ::open(dst.constData(), O_WRONLY | O_CLOEXEC)
                           : ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        return code;
    }
    int code = 0;
    // Seeking to the end returns the length of dst, so a Position of 1000 with 900 bytes present
    // stops here before anything is written. A mere mismatch sets no errno, hence the fallback
    // that keeps code non-zero.
    if (resume && (::lseek(out, 0, SEEK_END) != Position || ::lseek(in, Position, SEEK_SET) != Position))
        code = errno ? errno : ESPIPE;
    // Progress counts from the start of the file, so a resumed copy reports Position plus the new
    // bytes.
    qint64 done = resume ? Position : 0;
    std::vector<char> buffer(1 << 16);
    while (code == 0) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            // A read interrupted by a signal is repeated; it is not an error.
            if (errno == EINTR)
                continue;
            code = errno;
            break;
        }
        if (n == 0)
            break;
        // write() may take less than it was given: of 65536 bytes it may accept 40000, and the
        // next round sends the remaining 25536.
        for (ssize_t off = 0; off < n && code == 0;) {
            const ssize_t w = ::write(out, buffer.data() + off, size_t(n - off));
            if (w < 0 && errno != EINTR)
                code = errno;
            else if (w > 0)
                off += w;
        }
        done += n;
        bool abort = false;
        if (code == 0 && Callback)
            Callback(done, abort);
        // The callback's wish to stop becomes an error code, so it ends the loop and takes the
        // same clean-up path as a failure.
        if (abort)
            code = ECANCELED;
    }
    // Set explicitly because the file was created with 0600. A resumed copy leaves the mode of dst
    // alone.
    if (!resume && code == 0 && ::fchmod(out, st.st_mode & 07777) != 0)
        code = errno;
    // Some file systems report a failed write only on closing, so this result must be known before
    // the rename replaces dst.
    if (::close(out) != 0 && code == 0)
        code = errno;
    ::close(in);
    if (!resume) {
        if (code == 0 && ::rename(temp.constData(), dst.constData()) != 0)
            code = errno;
        // Only the temporary file is removed. After a failed resume dst stays, with whatever was
        // appended to it.
        if (code != 0)
            ::unlink(out_name.constData());
    }
    return code;
}

} // namespace

TSTDesktopVNode::TSTDesktopVNode(TSTVirtualNodes *Nodes, void *TreeItem, int Root, const QString &Name, bool ShowRoot)
    : TSTDesktopVNode(Nodes, typeid(TSTDesktopVNode), TreeItem, Root, Name, ShowRoot)
{
}

// RootClass lets a derived class register its own type as the root class while sharing this
// set-up.
TSTDesktopVNode::TSTDesktopVNode(TSTVirtualNodes *Nodes, const std::type_info &RootClass, void *TreeItem, int Root,
                                 const QString &Name, bool ShowRoot)
    : TSTBaseFilesVNode(Nodes, RootClass, TreeItem, ShowRoot)
{
    AddRootVar(QStringLiteral("Root"), Root);
    SetRootVar(QStringLiteral("Slash"), 0x2F);
    AddRootVar(QStringLiteral("OnOverwrite"), QVariant());
    AddRootVar(QStringLiteral("OnOverwrite_Low"), QVariant());
    SetName(Name);
}

TSTDesktopVNode *TSTDesktopVNode::NewRoot(TSTVirtualNodes *Model, int Root, const QString &Name) const
{
    return new TSTDesktopVNode(Model, nullptr, Root, Name, false);
}

// Gives another model its own root, with the same start folder, sorting and overwrite handler as
// here.
TSTBaseFilesVNode *TSTDesktopVNode::CreatePrivateRoot(TSTVirtualNodes *Model)
{
    auto *root = static_cast<TSTDesktopVNode *>(GetRootClass());
    const int rootVar = root->GetRootVar(QStringLiteral("Root")).toInt();
    // With Root at 0 the name is left out, because InitRoot() sets Root to -1 for any root that
    // has a name.
    TSTDesktopVNode *made = NewRoot(Model, rootVar, rootVar == 0 ? QString() : root->GetName());
    made->SetRootVar(QStringLiteral("Sort"), GetRootVar(QStringLiteral("Sort")));
    made->SetRootVar(QStringLiteral("SortInvert"), GetRootVar(QStringLiteral("SortInvert")));
    made->SetOnOverwrite(GetOnOverwrite());
    return made;
}

void TSTDesktopVNode::InitRoot()
{
    if (!m_name.isEmpty())
        SetRootVar(QStringLiteral("Root"), -1);
    InitRootAt(m_name);
}

// An empty Path means the home folder. The node is marked unread, so its children are listed again
// at the next read.
void TSTDesktopVNode::InitRootAt(const QString &Path)
{
    TSTBaseFilesVNode::InitRoot();
    m_isRead = false;
    QString path = Path.isEmpty() ? QDir::homePath() : Path;
    path = QDir::cleanPath(path);
    m_name = path;
    const QFileInfo info(path);
    // QFileInfo gives no file name for "/", so there the path itself is the caption.
    m_caption = path == QLatin1String("/") ? path : info.fileName();
    SetAttributes(info);
    // Must follow SetAttributes(), which sets the same field; the real answer is known once
    // InternalRead() has run.
    m_hasChildren = true;
}

// Adds a slash only where one is needed: "/" and "etc" give "/etc", "/home" and "u" give
// "/home/u".
QString TSTDesktopVNode::childPath(const QString &Name) const
{
    QString full = m_name;
    if (!full.isEmpty() && !full.endsWith(QLatin1Char('/')))
        full += QLatin1Char('/');
    return full + Name;
}

bool TSTDesktopVNode::InternalRead()
{
    const TSTBusyCursor busy(m_nodes);
    // Becomes true again only if a folder is found, so a folder holding nothing but files counts
    // as having no children.
    m_hasChildren = false;
    std::vector<TSTLocalEntry> entries;
    if (m_name.isEmpty() || !ReadLocalFolder(m_name, entries))
        return false;
    // Nodes made before the first read (after a copy) are found again.
    const bool known = !m_children.empty();
    for (const TSTLocalEntry &e : entries)
        if (childOf(e, true, known)->IsFolder())
            m_hasChildren = true;
    return true;
}

TSTDesktopVNode *TSTDesktopVNode::childOf(const TSTLocalEntry &Entry, bool WithType, bool Known)
{
    // Nodes are matched by full path. The caller passes Known as false when there are no children
    // yet, which saves a search for every entry.
    auto *node = Known ? static_cast<TSTDesktopVNode *>(FindNodeByName(Entry.Path)) : nullptr;
    if (!node)
        node = NewChild();
    node->m_name = Entry.Path;
    node->m_caption = Entry.Name;
    node->Ext = extOf(node->m_caption);
    // A node that is found again must also be read again, as its contents may have changed.
    node->m_isRead = false;
    node->SetAttributes(Entry, WithType);
    return node;
}

TSTDesktopVNode *TSTDesktopVNode::CreateChildNode(const QFileInfo &Info, bool WithType)
{
    return childOf(ReadLocalEntry(Info.absoluteFilePath()), WithType, true);
}

TSTDesktopVNode *TSTDesktopVNode::CreateChildNode(const QString &Name)
{
    // Returns null if the entry is not on disk, so a caller can tell whether creating or copying
    // it worked.
    const TSTLocalEntry entry = ReadLocalEntry(childPath(Name));
    if (!entry.Exists)
        return nullptr;
    // A copy of many files makes a node per file that is seldom shown.
    return childOf(entry, false, true);
}

void TSTDesktopVNode::SetAttributes(const QFileInfo &Info, bool WithType)
{
    SetAttributes(ReadLocalEntry(Info.absoluteFilePath()), WithType);
}

// Works from the entry alone, without touching the disk for its attributes, and can be repeated on
// a node that is already filled.
void TSTDesktopVNode::SetAttributes(const TSTLocalEntry &Entry, bool WithType)
{
    Attributes = 0;
    IsLink = Entry.IsLink;
    LinkToFolder = false;
    LinkPath.clear();
    if (IsLink) {
        Attributes |= STAttr::Link;
        LinkPath = Entry.LinkTarget;
        LinkToFolder = Entry.IsDir;
    }
    // A link to a folder acts as a folder only if LinkFolderIsFolder() says so; otherwise it is
    // listed like a file, with LinkToFolder still set for Execute().
    const bool dir = Entry.IsDir && (!IsLink || LinkFolderIsFolder());
    if (dir)
        Attributes |= STAttr::Folder;
    if (Entry.Name.startsWith(QLatin1Char('.')))
        Attributes |= STAttr::Hidden;
    // A dangling link is left out because its Writable was never determined and would wrongly mark
    // it read-only.
    if (Entry.Exists && !Entry.Dangling && !Entry.Writable)
        Attributes |= STAttr::ReadOnly;
    if (Entry.Exists) {
        Size = dir ? 0 : Entry.Size;
        // Local time by the C library's zone as it was last read: a local
        // QDateTime reads the zone file again for every entry.
        const time_t secs = time_t(Entry.ModifiedSecs);
        struct tm t {};
        if (::localtime_r(&secs, &t)) {
            const QDate day(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
            // The C library allows second 60 for a leap second, which QTime rejects as invalid, so
            // it is held at 59.
            Time = zb::platform::dateTimeOf(day, QTime(t.tm_hour, t.tm_min, std::min(t.tm_sec, 59)));
            Date = zb::platform::dateTimeOf(day);
        }
    }
    // Folders, and links to them, are never put off; only entries that are not folders wait for
    // readType().
    m_typePending = !WithType && !Entry.IsDir;
    if (m_typePending) {
        // Until shown: the plain file icon.
        ImageIndex = SelectedIndex = GetIconIndex(QString(), false, false, FILE_ATTRIBUTE_NORMAL, true);
        Description.clear();
        VisualAttrDone = false;
    } else {
        readType(Entry.IsDir);
    }
    // The link mark wins over the hidden one, so a hidden link gets 1.
    OverlayIndex = IsLink ? 1 : ((Attributes & STAttr::Hidden) ? 2 : -1);
    m_isFolder = dir;
    if (Attributes & STAttr::Hidden) {
        StateIndex = 1;
        TextColor = cl3DDkShadow;
    }
    // Comes after the hidden test on purpose of order: a hidden read-only entry ends with state 2
    // but keeps the grey text.
    if (Attributes & STAttr::ReadOnly)
        StateIndex = 2;
    ShowTree = m_isFolder;
    ShowList = true;
    m_hasChildren = m_isFolder;
}

void TSTDesktopVNode::readType(bool Folder)
{
    m_typePending = false;
    QString typeName;
    // From what the listing read: nothing is read from the disk here.
    const quint32 attributes = Folder ? FILE_ATTRIBUTE_DIRECTORY : 0;
    ImageIndex = GetFileInfo(m_name, false, false, attributes, true, typeName);
    // The open icon differs from the closed one for folders only.
    SelectedIndex = Folder ? GetIconIndex(m_name, false, true, attributes, true) : ImageIndex;
    Description = typeName;
}

void TSTDesktopVNode::SetVisualAttr()
{
    // A link is typed by what it points to, even where it is listed as a file.
    if (m_typePending)
        readType(IsLink ? LinkToFolder : m_isFolder);
    TSTBaseFilesVNode::SetVisualAttr();
    VisualAttrDone = true;
}

bool TSTDesktopVNode::GetSorted() const
{
    // Key and direction are compared as single bytes with those of the last sort; a change in
    // either makes the children count as unsorted.
    return SortedKey == quint8(SortKey()) && SortedInvert == quint8(GetRootVar(QStringLiteral("SortInvert")).toInt());
}

int TSTDesktopVNode::CompareChilds(TSTBaseVNode *NA, TSTBaseVNode *NB)
{
    int r = TSTBaseFilesVNode::CompareChilds(NA, NB);
    if (!NA || !NB)
        return r;
    auto *a = static_cast<TSTDesktopVNode *>(NA);
    auto *b = static_cast<TSTDesktopVNode *>(NB);
    // These steps put folders before files when the base sees no difference. A folder against a
    // file gives -1, a file against a folder 1; two folders go from 0 to 1 and back to 0, which
    // means the same kind and lets the comparison go on.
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
    // Folders are ordered by caption whatever the sort key, and return before the inversion below.
    if (a->IsFolder() && b->IsFolder())
        return QString::localeAwareCompare(a->GetCaption(), b->GetCaption());
    // Descriptions still put off are empty, so they must be looked up before they can be compared.
    if ((SortKey() & 0x7f) == sDescript)
        for (TSTDesktopVNode *n : {a, b})
            if (n->m_typePending)
                n->readType(n->IsLink ? n->LinkToFolder : n->m_isFolder);
    r = CompareFiles(a, b, SortKey() & 0x7f, a->Description, b->Description);
    // Files that compare equal keep their present order by index.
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
    m_nodes->ListView->AddColumn(QStringLiteral("Date"), DateColumnWidth(), true);
    return true;
}

void TSTDesktopVNode::CreateListSubItem()
{
    TSTNodeListView *list = m_nodes->ListView;
    // Nodes without a row in the list have nothing to fill in.
    if (m_listItem < 0 || !list || !ShowList)
        return;
    list->SetRowText(m_listItem, 1, FormatSizeText(Size));
    list->SetRowText(m_listItem, 2, FormatDateText(Date, Time));
    list->SetRowText(m_listItem, 3, Description);
}

// The last test rules out "/", which has no file name part that could be changed.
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
        // A slash would turn the renaming into a move to another folder.
        if (NewText.contains(QLatin1Char('/'))) {
            Display(systemErrorText(EINVAL), sError);
            return false;
        }
        const QString target = folderPart(m_name) + NewText;
        // Needed because RENAME_NOREPLACE would report an unchanged name as already existing.
        if (target == m_name)
            return true;  // nothing to rename
        const QByteArray from = QFile::encodeName(m_name), to = QFile::encodeName(target);
        // Never replaces an entry of the new name.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
            const int code = errno;
            if (code != 0)
                Display(systemErrorText(code), sError);
            return false;
        }
        // Path, extension and caption change only after the disk has, so a failed rename leaves
        // the node as it was.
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
    // Reached by links to folders that are listed as files: the view goes to the target, not
    // through the link.
    if (IsLink && LinkToFolder)
        return m_nodes->SetCurrentPath({LinkPath}, -1, &RootClassType());
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_name));
    // Opening a file is left to the desktop; its outcome is not reported.
    return false;
}

// Walks down from the root to each path in turn. The result is that of the last element, and a
// path outside the root's folder gives false.
bool TSTDesktopVNode::SetCurrentPath(const QStringList &Path)
{
    bool result = false;
    for (const QString &element : Path) {
        result = false;
        const QString target = QDir::cleanPath(element);
        auto *root = static_cast<TSTDesktopVNode *>(GetRootClass());
        const QString base = root->GetName();
        QString rel;
        // With the base "/home/u", "/home/u/docs/x" leaves "docs/x", while "/home/u2" fails
        // because the slash is part of the test. The base "/" needs its own case, as adding a
        // slash would give "//".
        if (target == base)
            rel.clear();
        else if (base == QLatin1String("/") && target.startsWith(QLatin1Char('/')))
            rel = target.mid(1);
        else if (target.startsWith(base + QLatin1Char('/')))
            rel = target.mid(base.size() + 1);
        else
            continue;
        TSTBaseVNode *node = root;
        // An empty rest gives no parts, so the root itself is opened. Each level must be read
        // before its children can be searched.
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

bool TSTDesktopVNode::_DeleteEntry()
{
    const QByteArray local = QFile::encodeName(m_name);
    // rmdir() takes only an empty folder, so the contents have to be deleted before it.
    return (m_isFolder ? ::rmdir(local.constData()) : ::unlink(local.constData())) == 0;
}

TSTBaseFilesVNode *TSTDesktopVNode::_CreateFolder(const QString &Path)
{
    TSTBaseFilesVNode::_CreateFolder(Path);
    TSTDesktopVNode *cur = this;
    // Both kinds of slash separate levels: "a/b\c" stands for three nested folders. Levels that
    // already exist are entered, not created.
    for (const QString &part : Path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts)) {
        if (!cur->Read())
            continue;
        if (auto *child = static_cast<TSTDesktopVNode *>(cur->FindNodeByCaption(part))) {
            cur = child;
            continue;
        }
        const QByteArray local = QFile::encodeName(cur->childPath(part));
        // The process's umask takes its bits away from 0777.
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
    const TSTBusyCursor busy(m_nodes);
    QString newFolder = QStringLiteral("New Folder");
    bool accept = false;
    // The host receives a suggested name and has to set accept; without that nothing is created.
    event(this, newFolder, accept);
    if (!accept)
        return false;
    TSTBaseFilesVNode *made = _CreateFolder(newFolder);
    // _CreateFolder() returns its starting node when it got no further, so this means no folder
    // was made.
    if (!made || made == this)
        return false;
    // The new node was added outside the sort order, so the children have to be sorted again.
    SetSorted(false);
    made->SetVisible(true);
    return made->CanChange() && made->Change();
}

// Looks up a child by caption, reading this folder first if necessary. Size_ is 0 when nothing is
// found, so the returned pointer, not the size, tells whether the file exists.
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
    RunDeleteJob(Control);
    // Refreshes even if the job was declined; the result is false in every case.
    m_nodes->Refresh(nullptr);
    return false;
}

// True means that a job was handed to StartJob(), not that every entry was deleted.
bool TSTDesktopVNode::RunDeleteJob(void *Control)
{
    TSTDeleteFilesEvent event = GetOnDeleteFiles();
    const std::vector<TSTBaseFilesVNode *> selected = SelectedNodes(Control);
    if (!event || selected.empty())
        return false;
    bool inThread = false, accept = false;
    // The host is told the full selection count, before entries that cannot be edited are dropped
    // below.
    event(selected.front(), int(selected.size()), inThread, accept);
    if (!accept)
        return false;
    std::vector<TSTBaseFilesVNode *> nodes;
    for (TSTBaseFilesVNode *n : selected)
        if (n->CanEdit(m_nodes->ListView))
            nodes.push_back(n);
    if (nodes.empty())
        return false;
    auto *root = static_cast<TSTBaseFilesVNode *>(GetRootClass());
    // The first function captures locals by reference and is valid only during this call. The
    // second holds root and inThread by value, so it does not depend on this call's locals when a
    // detached job ends.
    StartJob(
        QStringLiteral("TSTBaseFTPVNode_ChangeAttr"), inThread,
        [&](const QString &eventName) {
            auto job = std::make_shared<TSTFilesThread>(eventName);
            job->Recursive = true;
            job->SetRoot(this);
            job->SetListFiles(nodes);
            job->DeleteFiles();
            return job;
        },
        [root, inThread](TSTFilesThread &job) {
            // Every failure reaches the host, not only the last one.
            for (const QString &name : job.Failures())
                root->Display(QStringLiteral("Cannot delete %1").arg(name), sError);
            // A detached job changed the disk behind the shown folder.
            if (inThread)
                root->GetNodes()->Refresh(nullptr);
        });
    return true;
}

bool TSTDesktopVNode::CopyFiles(void *Control, TSTBaseFilesVNode *Target, TSTHowCopy HowCopy)
{
    // An FTP target does the copying itself, while a target that is not a local folder with a path
    // is left to the base class.
    if (auto *site = dynamic_cast<TSTBaseFTPVNode *>(Target))
        return site->CopyFilesFrom(Control, this, site, HowCopy);
    auto *folder = dynamic_cast<TSTDesktopVNode *>(Target);
    if (!folder || folder->GetName().isEmpty())
        return TSTBaseFilesVNode::CopyFiles(Control, Target, HowCopy);
    TSTCopyFiles event = GetOnCopyFiles();
    if (!event)
        return false;
    const std::vector<TSTBaseFilesVNode *> nodes = CopySelection(Control, HowCopy);
    if (nodes.empty())
        return false;
    QString path = folder->GetName();
    bool inThread = false, accept = false;
    event(nodes.back(), int(nodes.size()), path, inThread, accept);
    if (!accept)
        return false;
    auto *targetRoot = static_cast<TSTBaseFilesVNode *>(folder->GetRootClass());
    // As in RunDeleteJob(), the closing function captures by value because a detached job can
    // outlast this call.
    StartJob(
        QStringLiteral("TSTBaseFTPVNode_CopyFiles"), inThread,
        [&](const QString &eventName) {
            auto job = std::make_shared<TSTFTPThread>(eventName);
            job->Recursive = true;
            job->SetRoot(nodes.front());
            job->SetTarget(folder);
            job->SetListFiles(nodes);
            job->CopyFiles();
            // Copying only changed files fixes the answer for the whole job in advance, before
            // StartJob() receives it.
            if (HowCopy == hc_Changed) {
                job->ForAll = true;
                job->ForAllSet = job->Result = so_Changed;
            }
            return job;
        },
        [targetRoot, inThread](TSTFilesThread &) {
            if (inThread)
                targetRoot->GetNodes()->Refresh(nullptr);
        });
    // A copy that ran within this call needs no full refresh: the target is marked unread and
    // unsorted, so it is listed again when next needed. A detached job refreshes the model when it
    // ends.
    if (!inThread) {
        folder->SetIsRead(false);
        folder->SetSorted(false);
    }
    return false;
}

// Copies a single file or link and returns its node in the target, or null on failure. The error
// text is stored in the target node, not in this one.
TSTBaseFilesVNode *TSTDesktopVNode::_CopyFile(TSTBaseFilesVNode *Target, qint64 Position, const TSTCopyProgress &Callback)
{
    auto *folder = dynamic_cast<TSTDesktopVNode *>(Target);
    if (!folder)
        return nullptr;
    // Folders are refused here; their contents have to be passed in one by one.
    if (m_isFolder) {
        folder->SetError_string(systemErrorText(EISDIR));
        return nullptr;
    }
    const QString dest = folder->childPath(m_caption);
    const QByteArray src = QFile::encodeName(m_name), dst = QFile::encodeName(dest);
    int code = 0;
    if (IsLink) {
        // A link is copied as a link; a resumed link is made anew.
        code = copyLink(src, dst);
    } else {
        code = copyData(src, dst, Position, Callback);
    }
    if (code != 0) {
        folder->SetError_string(systemErrorText(code));
        return nullptr;
    }
    return folder->CreateChildNode(m_caption);
}

// Returns the total size of the files in bytes, and fills both lists with paths relative to this
// node.
qint64 TSTDesktopVNode::CreateListFiles(TSTNamedNodes &Files, TSTNamedNodes &Folders, void *)
{
    qint64 total = 0;
    CollectListFiles(this, m_name, Files, Folders, total);
    return total;
}

void TSTDesktopVNode::CollectListFiles(TSTBaseVNode *Folder, const QString &Prefix, TSTNamedNodes &Files,
                                       TSTNamedNodes &Folders, qint64 &Total)
{
    // A folder that cannot be read still stands in the list through its parent's call, but adds no
    // contents.
    if (!Folder->Read())
        return;
    for (TSTBaseVNode *c : Folder->GetChildsList()) {
        auto *child = static_cast<TSTBaseFilesVNode *>(c);
        // The part after this node's name and one separator (a name that
        // does not hold it gives an empty text).
        const QString name = child->GetName();
        // With the prefix "/home/u", the name "/home/u/docs/a.txt" leaves "docs/a.txt". The prefix
        // stays the same through the recursion, so deeper entries keep their whole path below the
        // starting node.
        const int at = Prefix.isEmpty() ? -1 : name.indexOf(Prefix);
        QString rel;
        if (at >= 0) {
            rel = name.mid(at + Prefix.size());
            if (rel.startsWith(QLatin1Char('/')))
                rel.remove(0, 1);
        }
        if (child->IsFolder()) {
            // Entered before its contents, so a parent precedes its subfolders in the list.
            // Creating folders can follow this order; removing them needs the reverse.
            Folders.emplace_back(rel, child);
            CollectListFiles(child, Prefix, Files, Folders, Total);
        } else {
            Files.emplace_back(rel, child);
            Total += child->Size;
        }
    }
}
