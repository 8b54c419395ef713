/*
 * Runs an FTP session and mirrors the server's folders as a tree of nodes. Connect logs on, makes
 * the folder the server reports the top node and lists it; DirTreeChange lists further folders
 * when they are first chosen, and Accept turns the selection into a path. ListFolder takes no path
 * of its own: it works on the client's host folder, so that has to be set, and entered with Cwd,
 * beforehand. The selection members are plain pointers into the tree owned by m_top and must be
 * reset or moved whenever nodes go away.
 */
#include "tools/audit/engine/FTPdirSelect.h"

#include "tools/audit/engine/FtpCommon.h"
#include "tools/audit/engine/FtpListingStream.h"
#include "tools/audit/engine/ScanLimits.h"

#include <algorithm>
#include <atomic>

namespace {

const QString kDir = QStringLiteral("<DIR>");
const QString kUp = QStringLiteral("..");

QString uniqueEventName()
{
    // Shared by all browsers of the process, so two open at once get different names:
    // "FTPThread_dirSelect1", then "FTPThread_dirSelect2".
    static std::atomic<int> next{0};
    return QStringLiteral("FTPThread_dirSelect%1").arg(++next);
}

// Makes a top node. Its Data->Name stays empty, so FullPath adds nothing after the root path for
// it.
std::unique_ptr<TDirNode> folderNode(const QString &text)
{
    auto n = std::make_unique<TDirNode>();
    n->Text = text;
    n->ImageIndex = diFolder;
    n->SelectedIndex = diFolderSelected;
    n->Data = std::make_unique<TDirItem>();
    n->Data->Type = kDir;
    return n;
}

} // namespace

TDirNode *TDirNode::Child(const QString &text) const
{
    // Compares the shown text, case included; a link is therefore not found by its bare name, as
    // its text also holds the target.
    for (const auto &c : Children)
        if (c->Text == text)
            return c.get();
    return nullptr;
}

TDirNode *TDirNode::AddChild(const QString &text, std::unique_ptr<TDirItem> data)
{
    auto n = std::make_unique<TDirNode>();
    n->Text = text;
    n->Data = std::move(data);
    n->Parent = this;
    Children.push_back(std::move(n));
    // The pointer stays good when Children grows or is sorted, because the vector moves the owning
    // pointers and not the nodes.
    return Children.back().get();
}

void TDirNode::SortChildren()
{
    std::stable_sort(Children.begin(), Children.end(), [](const auto &a, const auto &b) {
        // Links rank with the files: "..", folder "Zeta", then "alpha.txt" and a link "beta" by
        // text. The stable sort leaves names differing only in case in listing order.
        const int ra = a->Text == kUp ? 0 : a->ImageIndex == diFolder ? 1 : 2;
        const int rb = b->Text == kUp ? 0 : b->ImageIndex == diFolder ? 1 : 2;
        if (ra != rb)
            return ra < rb;
        return a->Text.compare(b->Text, Qt::CaseInsensitive) < 0;
    });
}

TFTPdirBrowser::TFTPdirBrowser(const TFTPConnectionValues &Values_, const QString &ProxyServer)
    : Values(Values_), m_proxyServer(ProxyServer.trimmed()), m_ftp(uniqueEventName())
{
    m_ftp.OnDisplay = [this](TSTFtpClient *, QString &msg) {
        StatusLines << msg;
        if (OnStatus)
            OnStatus(msg);
    };
}

TFTPdirBrowser::~TFTPdirBrowser() = default;

void TFTPdirBrowser::Progress(const QString &text)
{
    if (OnProgressText)
        OnProgressText(text);
}

bool TFTPdirBrowser::Connected() const
{
    return m_ftp.Client()->isConnected();
}

// Host, port, user and password: those of the proxy, logging on as
// user@server[:port], when one is given.
void TFTPdirBrowser::ApplyClientSettings()
{
    TSTFtpClient *c = m_ftp.Client();
    c->setTimeout(60);
    c->setPassive(Values.Passive);
    c->setPassword(Values.Password);
    if (m_proxyServer.isEmpty()) {
        c->setHostName(Values.Server);
        c->setPort(Values.Port);
        c->setUserName(Values.User);
        return;
    }
    // "proxy:2121" gives host "proxy" and port "2121"; without a colon the whole text is the host
    // and the port is 21.
    const qsizetype colon = m_proxyServer.lastIndexOf(QLatin1Char(':'));
    c->setHostName(colon > 0 ? m_proxyServer.left(colon) : m_proxyServer);
    c->setPort(colon > 0 ? m_proxyServer.mid(colon + 1) : QStringLiteral("21"));
    const QString port = Values.Port.trimmed();
    const bool defaultPort = port.isEmpty() || port == QLatin1String("21")
        || port.compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0;
    // The proxy learns the real server from the user name: port 2121 gives "user@server:2121",
    // while an empty port, "21" or "ftp" gives "user@server".
    c->setUserName(Values.User + QLatin1Char('@') + Values.Server + (defaultPort ? QString() : QLatin1Char(':') + port));
}

bool TFTPdirBrowser::Connect()
{
    // Both point into the tree, so they are cleared before it is freed.
    m_selected = m_comboSelected = nullptr;
    m_top.reset();
    RootText.clear();
    ApplyClientSettings();
    TSTFtpClient *c = m_ftp.Client();
    c->setHostDirName(Values.StartDir);
    Progress(QStringLiteral("Connecting to %1 ...").arg(Values.Server));
    bool ok = m_ftp.Open() && m_ftp.User() && m_ftp.Pass();
    // An empty start folder is the one the server logs on to.
    if (ok && !Values.StartDir.isEmpty())
        ok = m_ftp.Cwd();
    if (ok)
        ok = m_ftp.Pwd();
    if (ok) {
        // The path comes from the server's PWD answer, not from StartDir, which may be empty.
        // ListFolder then reads it back as the host folder.
        RootText = c->dirResult();
        c->setHostDirName(RootText);
        m_top = folderNode(RootText);
        ok = ListFolder(m_top.get());
    }
    if (ok) {
        m_selected = m_top.get();
        // ListFolder may already have picked an entry that matches the host folder; the top is
        // only the fallback.
        if (!m_comboSelected)
            m_comboSelected = m_top.get();
        m_top->SortChildren();
        m_top->Expanded = true;
    }
    Progress({});
    // A refused log-on leaves the connection open: its reason shows too.
    if ((!ok || !Connected()) && OnStatus)
        OnStatus(c->errorMessage());
    return ok;
}

bool TFTPdirBrowser::EnsureReady()
{
    m_ftp.WaitForReady();
    if (Connected())
        return true;
    // The host folder is kept across the new log-on, so the caller's choice survives it. No Cwd is
    // sent here, which is why DirTreeChange calls this before its own Cwd.
    const QString folder = m_ftp.Client()->hostDirName();
    ApplyClientSettings();
    const bool ok = m_ftp.Open() && m_ftp.User() && m_ftp.Pass() && m_ftp.Pwd();
    m_ftp.Client()->setHostDirName(folder);
    return ok;
}

bool TFTPdirBrowser::ListFolder(TDirNode *Node, const QString &ReplaceName)
{
    TSTFtpClient *c = m_ftp.Client();
    if (!EnsureReady())
        return false;
    c->setHostFileName({});
    // Parsed as it comes and read no further than a scan's listing limit:
    // a folder shows the entries before the limit.
    quint8 format = 0;
    DetectListingFormat(c->hostDirName(), format);
    QStringList names, sizes, types, attrs, links, times, dates;
    // The callback fills the local lists by reference, so the stream must not outlive this call;
    // it is taken back from the client below even when Dir fails.
    c->setLocalStream(std::make_unique<TFtpListingStream>(
        format, zb::audit::ScanLimits().listingBytes(), [&](const TFtpListingBatch &b) {
            names += b.Names;
            sizes += b.Sizes;
            types += b.Types;
            attrs += b.Attributes;
            links += b.LinkTargets;
            times += b.Times;
            dates += b.Dates;
        }));
    const bool ok = m_ftp.Dir();
    const std::unique_ptr<QIODevice> stream = c->takeLocalStream();
    auto *listing = static_cast<TFtpListingStream *>(stream.get());
    // A listing cut off at the limit counts as a success even if Dir reports failure, so the
    // entries read so far are shown.
    if (!listing || (!ok && !listing->Truncated()))
        return false;
    listing->Finish();

    const bool isTop = Node->Parent == nullptr;
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        // Only the top offers "..", since the parents of deeper folders are already in the tree.
        if (name == QLatin1String(".") || (name == kUp && !isTop))
            continue;
        auto item = std::make_unique<TDirItem>(TDirItem{name, sizes[i], types[i], dates[i], times[i], links[i]});
        TDirNode *n = nullptr;
        // After a climb the old top is already a child here. It gets fresh data but keeps its node
        // and subtree, instead of appearing twice.
        if (!ReplaceName.isEmpty() && name == ReplaceName && (n = Node->Child(name))) {
            n->Data = std::move(item);
        } else {
            n = Node->AddChild(name, std::move(item));
        }
        if (name == kUp) {
            n->ImageIndex = n->SelectedIndex = diUp;
        } else if (types[i] == kDir) {
            n->ImageIndex = diFolder;
            n->SelectedIndex = diFolderSelected;
            if (name == c->hostDirName())
                m_comboSelected = n;
        } else if (!links[i].isEmpty()) {
            // Only the shown text carries the target; Data->Name keeps the bare name that FullPath
            // needs.
            n->Text = name + QStringLiteral("   -> ") + links[i];
            n->ImageIndex = n->SelectedIndex = diLink;
        } else {
            n->ImageIndex = n->SelectedIndex = diFile;
        }
    }
    return true;
}

void TFTPdirBrowser::DirTreeChange(TDirNode *Node)
{
    if (!Node || !m_top)
        return;
    bool listingDue = false;
    QString replaceName;
    if (Node->Text == kUp) {
        TDirNode *parent = Node->Parent;
        if (parent && parent->Parent) {
            Node = parent->Parent;
        } else if (m_top->Text != QLatin1String("/")) {
            // Climb above the top: a new top for the folder above, the old
            // top moved under it and named by its last segment.
            QString text = m_top->Text;
            if (text.size() > 1 && text.endsWith(QLatin1Char('/')))
                text.chop(1);
            const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
            // "/pub/src" gives "/pub" and the name "src"; "/pub" has its only slash at 0 and gives
            // "/" and "pub".
            const QString upText = slash <= 0 ? QStringLiteral("/") : text.left(slash);
            replaceName = text.mid(slash + 1);
            auto newTop = folderNode(upText);
            std::unique_ptr<TDirNode> oldTop = std::move(m_top);
            oldTop->Text = replaceName;
            oldTop->Data->Name = replaceName;
            oldTop->Expanded = false;
            // This frees the ".." node that Node points to, so Node must not be used again until
            // it is set to the new top.
            std::erase_if(oldTop->Children, [&](const auto &c) { return c.get() == Node; });
            oldTop->Parent = newTop.get();
            newTop->Children.push_back(std::move(oldTop));
            m_top = std::move(newTop);
            // Changes together with m_top, because FullPath builds every path from it.
            RootText = upText;
            Node = m_top.get();
            // The new top already has the old one as a child, so the test for empty children would
            // skip its listing.
            listingDue = true;
        } else {
            Node = m_top.get();
        }
    }
    m_selected = Node;
    // Links are tried as folders too; only plain files are left out. A folder still without
    // children is asked for again each time it is chosen.
    if (listingDue || (Node->Children.empty() && Node->ImageIndex != diFile)) {
        if (!EnsureReady())
            return;
        QString folder = FullPath(Node);
        // FullPath of a top "/pub" is "/pub/", which becomes "/pub"; a lone "/" is kept.
        if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        m_ftp.Client()->setHostDirName(folder);
        if (!m_ftp.Cwd() || !ListFolder(Node, replaceName))
            return;
    }
    Node->SortChildren();
    Node->Expanded = true;
    m_comboSelected = Node;
}

QString TFTPdirBrowser::FullPath(const TDirNode *Node) const
{
    if (!Node)
        return RootText;
    QString path = RootText;
    // Climbs until the parent is the top, whose text equals RootText. With root "/pub", node "c"
    // in "b" first gets "/pub/b", then "/pub/b/c".
    if (Node->Parent && Node->Parent->Text != RootText)
        path = FullPath(Node->Parent);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + (Node->Data ? Node->Data->Name : QString());
}

QString TFTPdirBrowser::Accept()
{
    // Nothing is selected before a successful Connect, so the client's host folder is the answer.
    if (!m_selected)
        return m_ftp.Client()->hostDirName();
    QString folder = FullPath(m_selected);
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    m_ftp.Client()->setHostDirName(folder);
    return folder;
}

void TFTPdirBrowser::ApplyOptions(const TFTPConnectionValues &NewValues)
{
    // Stored before the session is closed, so a reconnect through EnsureReady uses them as well.
    // The tree stays as it is.
    Values = NewValues;
    if (Connected()) {
        m_ftp.WaitForReady();
        m_ftp.Quit();
    }
}

void TFTPdirBrowser::Close()
{
    Progress(QStringLiteral("Disconnecting from %1 ...").arg(Values.Server));
    if (Connected()) {
        // Lets a running request end before QUIT is sent. The tree and selection remain, so Accept
        // still works afterwards.
        m_ftp.WaitForReady();
        m_ftp.Quit();
    }
    Progress({});
}

std::vector<const TDirNode *> TFTPdirBrowser::DirView() const
{
    // Empty without a selection. The pointers belong to the tree and end with it, for instance at
    // the next Connect.
    std::vector<const TDirNode *> r;
    if (m_selected)
        for (const auto &c : m_selected->Children)
            r.push_back(c.get());
    return r;
}
