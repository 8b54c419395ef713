/*
 * Shows the folders and files of an FTP server as a tree of nodes and carries out the user's
 * commands on them. The root's variables hold what the tree shares: client, settings, connection
 * flags, state and last job. Commands take their arguments from the client's fields (host folder,
 * host file, local file), so these are filled in first. Connect opens the session and walks to the
 * start folder, and InternalRead turns a listing into child nodes. Deletions, copies and larger
 * permission changes run as jobs built by startJob. User actions such as renaming are refused
 * unless the state is sfIdle.
 */
#include "filemanager/ftp/STBaseFTPVNode.h"

#include "filemanager/ftp/FtpListingLimit.h"

#include "filemanager/controls/STSystemImageList.h"
#include "filemanager/ftp/STFTPThread.h"
#include "filemanager/ftp/ftp_parse.h"

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QWidget>

#include <atomic>

namespace {

// Numbers the roots so that each gets its own event name (FTPThread_1, FTPThread_2). The busy test
// opens the event by name, so two roots with one name would each look busy while the other works.
std::atomic<int> g_rootNumber{0};

QString ftpExtOf(const QString &name)
{
    // The dot must not be the first character: "a.tar.gz" gives ".gz", while ".profile" and
    // "README" both give ".".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot) : QStringLiteral(".");
}

QString withSlash(QString s)
{
    // Folder paths in this tree end in a slash, so that a child's path is the parent's path plus
    // the caption.
    if (!s.endsWith(QLatin1Char('/')))
        s += QLatin1Char('/');
    return s;
}

// The job a root started last; it lives until the next one.
struct JobHolder
{
    std::shared_ptr<TSTFTPThread> job;
};

} // namespace

// ---- permissions ---------------------------------------------------------

QString AttrStringToIntString(const QString &Attr)
{
    // Each group of three letters becomes one octal digit, r counting 4, w 2 and x 1: "rwxr-xr--"
    // gives "754". The string has to start at the owner's r, without a leading type letter. A
    // short or empty string is filled up with dashes, so an empty one gives "000".
    QString a = Attr.left(9);
    while (a.size() < 9)
        a += QLatin1Char('-');
    int special = 0;
    QString out;
    for (int g = 0; g < 3; ++g) {
        const QChar r = a[g * 3], w = a[g * 3 + 1], x = a[g * 3 + 2];
        int d = 0;
        if (r != QLatin1Char('-'))
            d += 4;
        if (w != QLatin1Char('-'))
            d += 2;
        // The third letter of a group can also carry a special bit: s in the first two groups, t
        // in the last. Lower case means that execute is set as well, upper case that it is not. So
        // "rwsr-xr-x" gives "4755" and "rwxrwxrwT" gives "1776".
        const QChar specialLower = g == 2 ? QLatin1Char('t') : QLatin1Char('s');
        const QChar specialUpper = g == 2 ? QLatin1Char('T') : QLatin1Char('S');
        if (x == QLatin1Char('x') || x == specialLower)
            d += 1;
        if (x == specialLower || x == specialUpper)
            special |= 4 >> g;
        out += QChar(u'0' + d);
    }
    // The special digit is put in front only when it is not zero, so the result has three or four
    // digits.
    return special ? QChar(u'0' + special) + out : out;
}

QString AttrIntSringToString(const QString &Digits)
{
    // The reverse of AttrStringToIntString: "644" gives "rw-r--r--" and "4755" gives "rwsr-xr-x".
    // Fewer than three digits give an empty string, and with four or more the first one is taken
    // as the special digit.
    if (Digits.size() < 3)
        return QString();
    int special = 0;
    QString d = Digits;
    if (d.size() >= 4) {
        special = d[0].digitValue() & 7;
        d = d.mid(1, 3);
    }
    QString out;
    for (int g = 0; g < 3; ++g) {
        const int v = d[g].digitValue() < 0 ? 0 : d[g].digitValue();
        out += (v & 4) ? QLatin1Char('r') : QLatin1Char('-');
        out += (v & 2) ? QLatin1Char('w') : QLatin1Char('-');
        const bool x = v & 1;
        // 4 >> g picks the special bit of the group: 4 for the owner, 2 for the group, 1 for the
        // others. It replaces the x or dash in the third place, and its case keeps the execute bit
        // readable.
        if (special & (4 >> g)) {
            const bool sticky = g == 2;
            out += x ? (sticky ? QLatin1Char('t') : QLatin1Char('s')) : (sticky ? QLatin1Char('T') : QLatin1Char('S'));
        } else {
            out += x ? QLatin1Char('x') : QLatin1Char('-');
        }
    }
    return out;
}

// ---- root ----------------------------------------------------------------

TSTBaseFTPVNode::TSTBaseFTPVNode(TSTVirtualNodes *Nodes, void *TreeItem, bool ShowRoot)
    : TSTBaseFilesVNode(Nodes, typeid(TSTBaseFTPVNode), TreeItem, ShowRoot)
{
    SetRootVar(QStringLiteral("Slash"), 0x2F);
    AddRootVar(QStringLiteral("FTPState"), int(sfIdle));
    const QString eventName = QStringLiteral("FTPThread_%1").arg(++g_rootNumber);
    AddRootVar(QStringLiteral("EventName"), eventName);
    for (const char *e : {"OnOverwrite", "OnCanDisconnect", "OnCanConnection", "OnTerminated", "ChangeAttr",
                          "ChangeState", "OnCloseSession"}) {
        AddRootVar(QLatin1String(e), QVariant());
        AddRootVar(QLatin1String(e) + QStringLiteral("_Low"), QVariant());
    }
    // Kept in the root's variables as a plain pointer, which owns nothing: DestroyRoot has to
    // delete it.
    auto *client = new TSTFtpClientThread(eventName);
    // A blocking command stops when the user closes the panel's window.
    client->WatchedWindows = [Nodes] {
        // The form is looked up at each call, so one that is set after this constructor is still
        // found. The lambda holds the Nodes pointer itself, so the model has to outlive the client
        // thread.
        auto *owner = static_cast<QWidget *>(Nodes->OwnerForm);
        return QList<QObject *>{owner ? owner->window() : nullptr};
    };
    AddRootVar(QStringLiteral("FtpClient"), QVariant::fromValue(static_cast<void *>(client)));
    AddRootVar(QStringLiteral("Connected"), 0);
    AddRootVar(QStringLiteral("ManualClose"), 0);
    for (const char *v : {"HostName", "UserName", "Password", "FTPPort"})
        AddRootVar(QLatin1String(v), QString());
    AddRootVar(QStringLiteral("TimeOut"), 0);
    AddRootVar(QStringLiteral("Passive"), 0);
    AddRootVar(QStringLiteral("MaxListingSize"), 0);
    AddRootVar(QStringLiteral("Terminated"), 0);
    AddRootVar(QStringLiteral("LastJob"), QVariant::fromValue(static_cast<void *>(new JobHolder)));
    // Has to come after the FtpClient variable is set, because it reads the client back from
    // there.
    SetFTPProperty();
}

TSTBaseFTPVNode::~TSTBaseFTPVNode()
{
    // The base classes' destructors reach only their own DestroyRoot: a
    // site's client and last job go here (its nodes, which use neither, go
    // with the base classes).
    if (IsRoot() && m_variables)
        DestroyRoot();
}

TSTFtpClientThread *TSTBaseFTPVNode::GetFtpClient() const
{
    return static_cast<TSTFtpClientThread *>(GetRootVar(QStringLiteral("FtpClient")).value<void *>());
}

TSTFTPThread *TSTBaseFTPVNode::LastJob() const
{
    auto *h = static_cast<JobHolder *>(GetRootVar(QStringLiteral("LastJob")).value<void *>());
    // Null until startJob has stored a first job.
    return h ? h->job.get() : nullptr;
}

void TSTBaseFTPVNode::SetState(TSTFTPState State)
{
    // The state belongs to the whole tree, whichever node sets it. The handler is called after the
    // variable has changed, with the root as sender, and also when the new state equals the old
    // one.
    SetRootVar(QStringLiteral("FTPState"), int(State));
    if (auto e = GetRootEvent<TSTFTPChangeStateEvent>(QStringLiteral("ChangeState")))
        e(static_cast<TSTBaseFTPVNode *>(GetRootClass()), State);
}

void TSTBaseFTPVNode::SetFTPProperty()
{
    // Puts the tree back to idle, so a caller in the middle of an operation has to set its own
    // state again afterwards, as Connect does.
    SetState(sfIdle);
    TSTFtpClientThread *t = GetFtpClient();
    TSTFtpClient *c = t->Client();
    c->setHostName(GetHostName());
    c->setUserName(GetUserName());
    c->setPassword(GetPassword());
    c->setPort(GetFTPPort());
    c->setTimeout(GetTimeOut());
    c->setPassive(GetPassive());
    // A session the server closed while the user was still answering a
    // question (a confirmation left open past the server's idle limit) is
    // opened again once for the next command, in the same folder.
    c->setReconnectIdle(true);
    // The callbacks hold the root and not this node: the root lives as long as the client, while a
    // child may go earlier.
    auto *root = static_cast<TSTBaseFTPVNode *>(GetRootClass());
    t->OnDisplay = [root](TSTFtpClient *, QString &msg) {
        if (auto e = root->GetOnDisplayEvent())
            e(root, msg, sNone);
    };
    // Each progress report passes the tree's stop flag on to the client. transferGet and
    // transferPut put the job's own callback in its place for the length of one transfer.
    t->OnProgress = [root](TSTFtpClient *, qint64, bool &abort) { abort = root->GetTerminated(); };
    t->OnSessionClosed = [root](TSTFtpClient *, quint16) { root->OnFTPCloseSession(); };
    t->SetFTPProperty();
}

void TSTBaseFTPVNode::RecreateFTPClient()
{
    TSTFtpClientThread *t = GetFtpClient();
    // The clone is made before SetClient drops the old client. It brings the remote folder along,
    // which SetFTPProperty does not set and from which Connect finds its way back.
    t->SetClient(t->Client()->Clone());
    SetFTPProperty();
}

void TSTBaseFTPVNode::InitRoot()
{
    TSTBaseFilesVNode::InitRoot();
    m_isRead = false;
    // Counts as closed by hand, so that the first Connect keeps the present client instead of
    // cloning it.
    SetRootVar(QStringLiteral("ManualClose"), 1);
    SetState(sfIdle);
    // Child paths are built on this name: "/" and "www" give "/www/".
    m_name = QStringLiteral("/");
    m_caption = GetHostName();
    Attributes = STAttr::Folder;
    ImageIndex = GetRootVar(QStringLiteral("IDFolder")).toInt();
    SelectedIndex = GetRootVar(QStringLiteral("IDSelectFolder")).toInt();
    SetAttributes();
    // Passes on the settings that were stored in the root's variables after the constructor had
    // run.
    SetFTPProperty();
    m_hasChildren = true;
}

void TSTBaseFTPVNode::DestroyRoot()
{
    // Both variables are emptied after the delete, so that no later lookup finds a dangling
    // pointer.
    delete GetFtpClient();
    SetRootVar(QStringLiteral("FtpClient"), QVariant());
    delete static_cast<JobHolder *>(GetRootVar(QStringLiteral("LastJob")).value<void *>());
    SetRootVar(QStringLiteral("LastJob"), QVariant());
}

// ---- session ---------------------------------------------------------------

namespace {

// A server announces MLSD in its FEAT reply under the name MLST, so this one test stands for both
// commands.
bool hasMachineListing(const TSTFtpClient *c) { return c->hasFeature("MLST"); }

} // namespace

// Opens a session if there is none and goes to the start folder. With a session already open, it
// only asks the OnCanConnection handler and passes CanChange to the current node. The result is
// false when the handler refuses, even if the session is open.
bool TSTBaseFTPVNode::Connect()
{
    auto *root = static_cast<TSTBaseFTPVNode *>(GetRootClass());
    SetTerminated(false);
    // After a lost session the client is replaced by a fresh copy. After Disconnect or Cancel,
    // which set ManualClose, the same client is used again.
    if (!Connected() && !GetRootVar(QStringLiteral("ManualClose")).toInt())
        RecreateFTPClient();
    const TSTBusyCursor busy(m_nodes);
    // Read after RecreateFTPClient, which sets the state to idle. Read earlier, it could be the
    // sfLostConnect of a dropped session, and restoring that at the end would keep Change, Expand
    // and Refresh refusing.
    const TSTFTPState old = GetState();
    SetState(sfConnect);
    bool canConnect = true;
    if (auto e = GetRootEvent<TSTFTPConnectionEvent>(QStringLiteral("OnCanConnection")))
        e(root, canConnect);
    if (!Connected() && canConnect) {
        // The settings may have changed since the last session.
        SetFTPProperty();
        // Set a second time because SetFTPProperty has just put the state back to idle.
        SetState(sfConnect);
        TSTFtpClientThread *t = GetFtpClient();
        // Set before the session exists, so that code which runs while the commands below wait
        // takes the tree as connected. The real outcome replaces it after the login.
        SetRootVar(QStringLiteral("Connected"), 1);
        bool ok = t->Open() && t->User() && t->Pass() && t->TypeBinary();
        // What the server can do besides the basic commands: machine
        // listings (exact times) and setting a file's time (MFMT), so that
        // an uploaded file keeps its own and a later copy can tell whether
        // it changed. A server without FEAT has neither.
        if (ok)
            t->Feat();
        SetRootVar(QStringLiteral("Connected"), int(ok));
        QString start;
        TSTFtpClient *c = t->Client();
        // There are three ways to find the start folder. A root named "/" whose client remembers
        // no folder asks the server with PWD. A client that remembers another folder goes back
        // there: after Disconnect in "/www/" that is "/www/". Otherwise the session changes to the
        // root's own folder, and start stays empty.
        if (root->m_name == QLatin1String("/") && c->hostDirName().isEmpty()) {
            ok = ok && t->Pwd();
            start = withSlash(c->dirResult());
        } else if (c->hostDirName() != root->m_name) {
            start = withSlash(c->hostDirName());
        } else {
            c->setHostDirName(root->m_name);
            ok = ok && t->Cwd();
        }
        SetRootVar(QStringLiteral("Connected"), int(ok));
        if (ok) {
            // SetCurrentPath ends in Change, which refuses in any state but sfIdle, so the
            // caller's state is put back for the walk and sfConnect is set again after it.
            SetState(old);
            root->m_isRead = false;
            if (!start.isEmpty() && start != root->m_name)
                ok = SetCurrentPath({start});
            SetState(sfConnect);
        }
        // Cancel sets ManualClose while the login is still running, so a user who stopped it gets
        // no error message.
        if (!ok && !GetRootVar(QStringLiteral("ManualClose")).toInt())
            Display(c->errorMessage(), sError);
    }
    // From here on a closed session counts as lost, unless Disconnect or Cancel sets the flag
    // again.
    SetRootVar(QStringLiteral("ManualClose"), 0);
    SetState(old);
    const bool result = Connected() && canConnect;
    if (result) {
        TSTBaseVNode *cur = GetRootVarNode(QStringLiteral("Current Node"));
        (cur ? cur : root)->CanChange();
    }
    return result;
}

void TSTBaseFTPVNode::Disconnect()
{
    const TSTBusyCursor busy(m_nodes);
    const TSTFTPState old = GetState();
    SetState(sfDisconnect);
    if (Connected()) {
        bool canClose = true;
        if (auto e = GetRootEvent<TSTFTPDisconnectEvent>(QStringLiteral("OnCanDisconnect")))
            e(static_cast<TSTBaseFTPVNode *>(GetRootClass()), canClose);
        if (canClose) {
            // Has to be set before QUIT: OnFTPCloseSession would otherwise take the closing
            // session for a lost one and stop the jobs.
            SetRootVar(QStringLiteral("ManualClose"), 1);
            GetFtpClient()->Quit();
            // Remembers the folder the user was in, so that the next Connect returns to it.
            if (TSTBaseVNode *cur = GetRootVarNode(QStringLiteral("Current Node")))
                Client()->setHostDirName(cur->GetName());
        }
    }
    SetRootVar(QStringLiteral("Connected"), 0);
    SetState(old);
}

void TSTBaseFTPVNode::Cancel()
{
    // The jobs hear of the stop before their transfer breaks off: a transfer
    // that fails under a job not yet told is taken for an error and asked
    // about ("Can not copy file:").
    SetTerminated(true);
    for (TSTProgressPanel *panel : GetListThread())
        panel->Terminate();
    GetFtpClient()->_Terminate();
    // Keeps a running Connect from showing an error and lets the next one use the same client. The
    // folder stored below is the one it goes back to.
    SetRootVar(QStringLiteral("ManualClose"), 1);
    if (TSTBaseVNode *cur = GetRootVarNode(QStringLiteral("Current Node")))
        Client()->setHostDirName(cur->GetName());
}

void TSTBaseFTPVNode::OnFTPCloseSession()
{
    // Cleared first, so that the Disconnect reached through Terminate finds no session and sends
    // no QUIT into a closed connection.
    SetRootVar(QStringLiteral("Connected"), 0);
    const bool manual = GetRootVar(QStringLiteral("ManualClose")).toInt() != 0;
    if (auto e = GetRootEvent<TSTFTPCloseSesionEvent>(QStringLiteral("OnCloseSession")))
        e(static_cast<TSTBaseFTPVNode *>(GetRootClass()), manual);
    if (!manual) {
        SetState(sfLostConnect);
        // With the transfer flag set, the stop on the next line aborts the whole session and not
        // just one request, so the flag has to come first.
        GetFtpClient()->SetTransfer(true);
        GetFtpClient()->Set_Terminated(true);
        Terminate();
    }
}

void TSTBaseFTPVNode::Terminate()
{
    TSTBaseFilesVNode::Terminate();
    Disconnect();
}

void TSTBaseFTPVNode::WhileDone(TSTProgressPanel *Panel)
{
    if (GetTerminated())
        Panel->Terminate();
}

void TSTBaseFTPVNode::OnProcessDone(TSTProgressPanel *Panel, bool Error)
{
    TSTBaseFilesVNode::OnProcessDone(Panel, Error);
    // One stop flag serves all running jobs. Clearing it while another panel is still listed would
    // let that job go on after a Cancel.
    if (GetListThread().isEmpty() && GetTerminated())
        SetTerminated(false);
}

// ---- navigation ---------------------------------------------------------------

bool TSTBaseFTPVNode::ready(bool needConnected) const
{
    // Any state other than sfIdle means that an operation is under way, perhaps one whose wait is
    // processing this very event, so a second one is refused.
    return (!needConnected || Connected()) && GetState() == sfIdle;
}

bool TSTBaseFTPVNode::Read() { return Connected() && TSTBaseFilesVNode::Read(); }
bool TSTBaseFTPVNode::Refresh() { return GetState() == sfIdle && TSTBaseFilesVNode::Refresh(); }

bool TSTBaseFTPVNode::Change()
{
    if (GetState() != sfIdle)
        return false;
    const bool ok = TSTBaseFilesVNode::Change();
    // Recorded only after a successful change. Disconnect and Cancel remember this node's folder,
    // and relative paths in SetCurrentPath start from it.
    if (ok)
        SetRootVarNode(QStringLiteral("Current Node"), this);
    return ok;
}

bool TSTBaseFTPVNode::Expand()
{
    if (GetState() != sfIdle)
        return false;
    // While another root is the current one, this node is only recorded as the place where
    // relative paths start. Nothing is read, and the result is false.
    if (m_nodes->CurrentRoot == GetRootClass())
        return TSTBaseFilesVNode::Expand();
    SetRootVarNode(QStringLiteral("Current Node"), this);
    return false;
}

bool TSTBaseFTPVNode::Execute()
{
    if (GetState() != sfIdle)
        return false;
    // A link is not opened as a folder of its own: the model is sent to the link's target instead.
    // A plain file does nothing here.
    if (IsLink)
        return m_nodes->SetCurrentPath({LinkPath}, -1, &RootClassType());
    if (m_isFolder)
        return TSTBaseFilesVNode::Execute();
    return false;
}

bool TSTBaseFTPVNode::enterDir(const QString &dir, bool transfer)
{
    TSTFtpClientThread *t = GetFtpClient();
    // Spares a CWD for each further file of the same folder. The names are compared as text, so
    // "/a" and "/a/" count as different folders.
    if (Client()->hostDirName() == dir)
        return true;
    Client()->setHostDirName(dir);
    // With transfer set, a stop during the CWD aborts the session. Callers that pass true clear
    // the flag later themselves.
    t->SetTransfer(transfer);
    return t->Cwd();
}

// Lists this folder into its child nodes. It only adds and updates: a child that the listing no
// longer names is not removed here. It does not check the state, so MakeFolder can reach it
// through CreateChildNode while the state is sfWork.
bool TSTBaseFTPVNode::InternalRead()
{
    const QString eventName = GetRootVar(QStringLiteral("EventName")).toString();
    // A pending stop makes one read fail and is used up by it, so the next read works again. The
    // busy test refuses a read that starts from an event processed while another request is
    // waiting.
    if (GetTerminated() || TSTFtpClientThread::IsBusy(eventName)) {
        if (GetTerminated())
            SetTerminated(false);
        return false;
    }
    const TSTBusyCursor busy(m_nodes);
    const TSTFTPState old = GetState();
    SetState(sfWork);
    TSTFtpClientThread *t = GetFtpClient();
    TSTFtpClient *c = t->Client();
    // Put back if the listing fails, so that the client does not go on naming a folder that could
    // not be read.
    const QString savedDir = c->hostDirName();
    c->setHostDirName(m_name);
    // A listing is read up to the site's bound: an endless one ends there
    // (the transfer is aborted) and shows the entries before it.
    const qint64 limit = zb::ftp::listingLimitBytes(GetMaxListingSize());
    c->setLocalStream(std::make_unique<zb::ftp::CappedListingBuffer>(limit));
    c->setHostFileName(QString());
    bool ok = t->TypeAscii() && t->Cwd();
    // The machine listing where the server has one: exact times (UTC, to the
    // second) in place of LIST's minutes, or days for older files.
    bool machine = hasMachineListing(c);
    bool listed = ok && (machine ? t->Mlsd() : t->Dir());
    // Only a permanent refusal (5xx) falls back to LIST. The 426 of a stopped request is below
    // 500, so a stop does not start a second listing. LIST gets a new buffer, since the first may
    // already hold part of an answer.
    if (ok && machine && !listed && t->LastCode() >= 500) {
        machine = false;
        c->setLocalStream(std::make_unique<zb::ftp::CappedListingBuffer>(limit));
        listed = t->Dir();
    }
    // The client may have freed the stream when a stop aborted the session. The cast then gives
    // null, and the read counts as failed.
    std::unique_ptr<QIODevice> stream = c->takeLocalStream();
    auto *listing = dynamic_cast<zb::ftp::CappedListingBuffer *>(stream.get());
    const bool truncated = listing && listing->Truncated();
    // A listing cut at the bound makes the command itself fail, yet its entries are wanted, so
    // truncation counts as success.
    ok = ok && listing && (listed || truncated);
    int folders = 0;
    if (ok) {
        // Entries already known (a folder read again) are found by name in
        // one step each: a listing of many thousand names costs no search
        // through the children per line.
        QHash<QString, TSTBaseFTPVNode *> known;
        for (TSTBaseVNode *child : GetChildsList())
            known.insert(child->GetCaption(), static_cast<TSTBaseFTPVNode *>(child));
        for (const QByteArray &raw : listing->Lines()) {
            const QString line = QString::fromUtf8(raw);
            // Only the text before the first NUL character is parsed. Both parsers return 0 for a
            // line that is not an entry, and such a line is skipped.
            const int nul = line.indexOf(QChar(0));
            TFtpParse p;
            if ((machine ? FtpParseMlsd(p, nul < 0 ? line : line.left(nul))
                         : FtpParse(p, line, nul < 0 ? -1 : nul)) == 0)
                continue;
            // As child nodes these two would lead a recursive job back into the same folder or up
            // into its parent.
            if (p.Name == QLatin1String(".") || p.Name == QLatin1String(".."))
                continue;
            // An entry with a link target is kept as a link even if it might be a folder, so that
            // Execute opens its target.
            const bool isDir = p.TryCwd && p.Link.isEmpty();
            // The reference points into the hash, so a new node is known at once. A name that
            // comes twice in one listing updates the same node instead of adding a second.
            TSTBaseFTPVNode *&child = known[p.Name];
            if (!child)
                child = new TSTBaseFTPVNode(this);
            SetChildData(child, p.Name, p.Size, isDir, p.Date, p.Attr, p.Link, QString());
            if (isDir)
                ++folders;
        }
        // Only folders count, because files are not shown in the tree and so give it nothing to
        // expand.
        m_hasChildren = folders > 0;
    } else {
        c->setHostDirName(savedDir);
    }
    stream.reset();
    SetState(old);
    if (truncated)
        Display(QStringLiteral("The listing of FTP folder %1 is longer than %2 KB: only its first %2 KB were read.")
                    .arg(m_name)
                    .arg(limit / 1024),
                sWarning);
    return ok;
}

TSTBaseFTPVNode *TSTBaseFTPVNode::CreateChildNode(const QString &Caption, qint64 Size_, bool IsDir,
                                                  zb::platform::TDateTime Date_, const QString &Attr,
                                                  const QString &LinkPath_, const QString &Name)
{
    // An entry with this caption is updated in place, so an overwritten file does not appear
    // twice.
    auto *node = static_cast<TSTBaseFTPVNode *>(FindNodeByCaption(Caption));
    return SetChildData(node ? node : new TSTBaseFTPVNode(this), Caption, Size_, IsDir, Date_, Attr, LinkPath_, Name);
}

TSTBaseFTPVNode *TSTBaseFTPVNode::SetChildData(TSTBaseFTPVNode *node, const QString &Caption, qint64 Size_, bool IsDir,
                                               zb::platform::TDateTime Date_, const QString &Attr,
                                               const QString &LinkPath_, const QString &Name)
{
    node->m_caption = Caption;
    // The node may be an old one that is used again, so flags from its earlier state are cleared
    // first.
    node->Attributes = 0;
    node->FTPAttr = Attr;
    // In "/www/" the folder "img" becomes "/www/img/", while the file "a.txt" loses the added
    // slash and becomes "/www/a.txt". A path given in Name is taken as it stands.
    node->m_name = Name.isEmpty() ? m_name + Caption + QLatin1Char('/') : Name;
    if (!IsDir && Name.isEmpty())
        node->m_name.chop(1);
    node->Size = Size_;
    node->LinkPath = LinkPath_;
    node->Date = Date_;
    node->Time = Date_;
    node->m_isRead = false;
    node->Ext = ftpExtOf(Caption);
    if (IsDir)
        node->Attributes |= STAttr::Folder;
    if (!LinkPath_.isEmpty())
        node->Attributes |= STAttr::Link;
    // Only folders are marked hidden by a leading dot; a file such as ".htaccess" is not.
    if (IsDir && Caption.startsWith(QLatin1Char('.')))
        node->Attributes |= STAttr::Hidden;
    // Comes last because it works out icon, overlay and visibility from the flags and extension
    // set above.
    node->SetAttributes();
    return node;
}

void TSTBaseFTPVNode::SetAttributes()
{
    IsLink = false;
    // A node shows one overlay at most, and link comes before share, share before hidden. IsLink
    // is settled here because the folder test below depends on it.
    if ((Attributes & STAttr::Link) && !(Attributes & STAttr::Removable)) {
        OverlayIndex = 1;
        IsLink = true;
    } else if (Attributes & STAttr::Share) {
        OverlayIndex = 0;
    } else if (Attributes & STAttr::Hidden) {
        OverlayIndex = 2;
    } else {
        OverlayIndex = -1;
    }
    m_isFolder = (Attributes & STAttr::Folder) && !IsLink;
    ShowTree = m_isFolder;
    ShowList = true;
    // Until the folder has been listed it is assumed to have children, so that the user can expand
    // it. InternalRead then sets the real answer.
    m_hasChildren = true;
    if (Attributes & STAttr::Hidden) {
        StateIndex = 1;
        TextColor = cl3DDkShadow;
    }
    if (Attributes & STAttr::Compressed)
        StateIndex = 0;
    if (Attributes & STAttr::ReadOnly)
        StateIndex = 2;
    if (!m_isFolder) {
        QString typeName;
        // The file is on the server, so its icon and type name are looked up by extension alone:
        // "*.txt" for "a.txt", "*." for a name without one.
        ImageIndex = SelectedIndex = GetFileInfo(QLatin1Char('*') + Ext, false, false, FILE_ATTRIBUTE_NORMAL, true, typeName);
        Description = typeName;
    }
    if (ShowTree && m_parent)
        m_parent->SetHasChildren(true);
    // Whatever still has no icon gets the standard folder or file icon kept in the root's
    // variables.
    if (ImageIndex < 0 || SelectedIndex < 0) {
        const bool f = m_isFolder;
        ImageIndex = GetRootVar(f ? QStringLiteral("IDFolder") : QStringLiteral("IDFile")).toInt();
        SelectedIndex = GetRootVar(f ? QStringLiteral("IDSelectFolder") : QStringLiteral("IDSelectFile")).toInt();
    }
}

TSTBaseFilesVNode *TSTBaseFTPVNode::CreateChildNode(const QString &Caption)
{
    TSTFtpClient *c = Client();
    // InternalRead overwrites both names, and the caller may still need them for its next command.
    const QString dir = c->hostDirName(), file = c->hostFileName();
    const bool ok = InternalRead();
    c->setHostDirName(dir);
    c->setHostFileName(file);
    if (!ok)
        return nullptr;
    // InternalRead was called directly and does not mark the folder as read, so that is done here.
    // Without it the next Read could list the folder again.
    m_isRead = true;
    auto *node = static_cast<TSTBaseFilesVNode *>(FindNodeByCaption(Caption));
    if (node)
        node->SetIsRead(false);
    return node;
}

bool TSTBaseFTPVNode::CreateListColumns()
{
    if (!TSTBaseFilesVNode::CreateListColumns())
        return false;
    TSTNodeListView *l = m_nodes->ListView;
    l->AddColumn(QStringLiteral("Size"), 80, true);
    l->AddColumn(QStringLiteral("Date"), DateColumnWidth(), true);
    l->AddColumn(QStringLiteral("Link path"), 100, false);
    l->AddColumn(QStringLiteral("Attributes"), 50, false);
    return true;
}

void TSTBaseFTPVNode::CreateListSubItem()
{
    TSTNodeListView *l = m_nodes->ListView;
    if (m_listItem < 0 || !l)
        return;
    // The numbers follow the order in which CreateListColumns adds its columns after those of the
    // base class, so the two have to change together.
    l->SetRowText(m_listItem, 1, FormatSizeText(Size));
    l->SetRowText(m_listItem, 2, FormatDateText(Date, Date));
    l->SetRowText(m_listItem, 3, LinkPath);
    l->SetRowText(m_listItem, 4, FTPAttr);
}

int TSTBaseFTPVNode::CompareChilds(TSTBaseVNode *I1, TSTBaseVNode *I2)
{
    auto *a = static_cast<TSTBaseFTPVNode *>(I1);
    auto *b = static_cast<TSTBaseFTPVNode *>(I2);
    // Folders come before files whatever the sort settings are. The chosen key and the inverted
    // order apply to files only; folders of one level are sorted by caption.
    if (a->IsFolder() != b->IsFolder())
        return b->IsFolder() ? 1 : -1;
    int r = a->GetLevel() - b->GetLevel();
    if (r != 0)
        return r;
    if (a->IsFolder())
        return QString::localeAwareCompare(a->GetCaption(), b->GetCaption());
    r = CompareFiles(a, b, SortKey(), a->FTPAttr, b->FTPAttr);
    return SortInvertSet() ? -r : r;
}

bool TSTBaseFTPVNode::GetSorted() const
{
    // The order still holds only if both the key and the direction are those of the last sort.
    return SortedKey == quint8(SortKey()) && SortedInvert == quint8(GetRootVar(QStringLiteral("SortInvert")).toInt());
}

// Tries each element of Path in turn and returns the outcome of the last one. A failed element
// does not end the loop.
bool TSTBaseFTPVNode::SetCurrentPath(const QStringList &Path)
{
    if (!Connected())
        return false;
    bool result = false;
    for (const QString &element : Path) {
        auto *root = static_cast<TSTBaseFTPVNode *>(GetRootClass());
        TSTBaseVNode *cur = GetRootVarNode(QStringLiteral("Current Node"));
        // An absolute element starts at the root, a relative one at the current node, or at the
        // root when there is none.
        TSTBaseFTPVNode *node = element.startsWith(QLatin1Char('/')) || !cur ? root : static_cast<TSTBaseFTPVNode *>(cur);
        TSTFtpClient *c = Client();
        const QString savedDir = c->hostDirName();
        c->setHostDirName(node->m_name);
        bool ok = GetFtpClient()->Cwd();
        // For an absolute path the server is asked for the target folder itself, so a wrong path
        // fails here, before the walk through the nodes begins.
        if (ok && element.startsWith(QLatin1Char('/'))) {
            c->setHostDirName(withSlash(element));
            ok = GetFtpClient()->Cwd();
        }
        if (!ok) {
            c->setHostDirName(savedDir);
            result = false;
            continue;
        }
        TSTBaseFTPVNode *last = node;
        bool read = true;
        for (const QString &part : element.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (!node) {
                node = static_cast<TSTBaseFTPVNode *>(last->CreateChildNode(part, 0, true, 0, QString(), QString(),
                                                                           last->m_name + part + QLatin1Char('/')));
                last->SetSorted(false);
                read = node->Read();
            } else {
                read = node->CanChange();
            }
            if (!read)
                break;
            last = node;
            // The child is searched only after CanChange has accepted the folder above it.
            node = static_cast<TSTBaseFTPVNode *>(part == QLatin1String("..") ? node->GetParent()
                                                                                : node->FindNodeByCaption(part));
            // A link sends the whole model to its target. The walk then goes on from the node that
            // became current there, not from the link.
            if (node && node->IsLink) {
                const bool ok2 = m_nodes->SetCurrentPath({node->LinkPath}, -1, &RootClassType());
                if (!ok2) {
                    read = false;
                    break;
                }
                node = static_cast<TSTBaseFTPVNode *>(GetRootVarNode(QStringLiteral("Current Node")));
            }
        }
        // If the last part has no node, the walk ends at the deepest folder it reached.
        TSTBaseFTPVNode *reached = node ? node : last;
        if (read && reached->CanChange())
            result = reached->Change();
        else {
            c->setHostDirName(savedDir);
            result = false;
        }
    }
    return result;
}

// ---- file operations -------------------------------------------------------------

bool TSTBaseFTPVNode::CanEdit(void *Sender)
{
    // The root has no parent, so it can be neither renamed nor deleted.
    return TSTBaseFilesVNode::CanEdit(Sender) && !(Attributes & STAttr::ReadOnly) && !m_name.isEmpty() &&
           !m_caption.isEmpty() && m_parent;
}

bool TSTBaseFTPVNode::MakeFolder()
{
    if (!ready())
        return false;
    TSTMakeFolder event = GetOnMakeFolder();
    if (!event)
        return false;
    const TSTBusyCursor busy(m_nodes);
    const TSTFTPState old = GetState();
    SetState(sfWork);
    QString newFolder = QStringLiteral("new");
    bool accept = false, ok = false;
    // The handler runs while the state is sfWork, so other actions started from its dialog are
    // refused.
    event(this, newFolder, accept);
    if (accept) {
        TSTFtpClientThread *t = GetFtpClient();
        Client()->setHostFileName(newFolder);
        Client()->setHostDirName(m_name);
        ok = t->Cwd() && t->Mkd();
        if (ok) {
            // Lists the folder again so that the new entry shows what the server reports. Refresh
            // could not do this here, as it refuses while the state is sfWork.
            if (TSTBaseFilesVNode *made = CreateChildNode(newFolder))
                made->SetVisible(true);
        } else {
            Display(Client()->errorMessage(), sError);
        }
    }
    SetState(old);
    return ok;
}

bool TSTBaseFTPVNode::Edit(void *Sender, const QString &NewName)
{
    if (!TSTBaseFilesVNode::Edit(Sender, NewName) || !ready())
        return false;
    const TSTBusyCursor busy(m_nodes);
    const TSTFTPState old = GetState();
    SetState(sfWork);
    TSTFtpClient *c = Client();
    // The server gets a folder's old path without the closing slash: "/www/old/" becomes
    // "/www/old".
    QString fullName = m_name;
    if (m_isFolder && fullName.endsWith(QLatin1Char('/')))
        fullName.chop(1);
    c->setHostFileName(fullName);
    c->setLocalFileName(NewName);
    // The new name carries no path, so the session has to be in the parent folder when it is sent.
    const QString dir = m_parent ? m_parent->GetName() : m_name;
    bool ok = enterDir(dir) && GetFtpClient()->Ren();
    if (ok) {
        m_name = dir + NewName + (m_isFolder ? QStringLiteral("/") : QString());
        Ext = ftpExtOf(NewName);
        SetCaption(NewName);
        m_isRead = false;
        // The children's paths still contain the old folder name, so they are dropped, and the
        // folder is listed again when next opened.
        ClearChildren();
    } else {
        Display(c->errorMessage(), sError);
    }
    SetState(old);
    return ok;
}

bool TSTBaseFTPVNode::_DeleteEntry()
{
    TSTFtpClient *c = Client();
    TSTFtpClientThread *t = GetFtpClient();
    c->setHostFileName(m_caption);
    if (m_parent && !enterDir(m_parent->GetName()))
        return false;
    // While the entry is being removed, a stop ends the whole session. The flag is cleared
    // afterwards whether or not the command succeeded, so that it does not affect the next
    // request.
    t->SetTransfer(true);
    const bool ok = m_isFolder ? t->Rmd() : t->Dele();
    t->SetTransfer(false);
    return ok;
}

TSTBaseFilesVNode *TSTBaseFTPVNode::_CreateFolder(const QString &Path)
{
    TSTBaseFTPVNode *cur = this;
    // Both kinds of slash separate the parts: "a\b/c" goes through a, b and c. Folders that
    // already exist are entered, and only the missing ones are created.
    for (const QString &part : Path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts)) {
        if (!cur->Read())
            continue;
        if (auto *child = static_cast<TSTBaseFTPVNode *>(cur->FindNodeByCaption(part))) {
            cur = child;
            continue;
        }
        Client()->setHostFileName(part);
        if (!cur->enterDir(cur->m_name, true))
            return nullptr;
        GetFtpClient()->SetTransfer(true);
        const bool ok = GetFtpClient()->Mkd();
        GetFtpClient()->SetTransfer(false);
        if (!ok)
            return nullptr;
        // The folder was listed just above and the new one is empty: neither
        // is listed again (a tree's upload listed both for every folder).
        TSTBaseFTPVNode *made = cur->CreateChildNode(part, 0, true, zb::platform::now(), QString(), QString(), QString());
        // The new node has not been put in its sorted place yet.
        cur->SetSorted(false);
        made->m_isRead = true;
        cur = made;
    }
    cur->SetVisible(true);
    return cur;
}

TSTBaseFilesVNode *TSTBaseFTPVNode::GetExistFile(const QString &Name, qint64 &Size_)
{
    // Stays 0 both for a missing file and for an empty one; the returned node tells them apart.
    Size_ = 0;
    if (!Connected() || !Read())
        return nullptr;
    auto *n = static_cast<TSTBaseFilesVNode *>(FindNodeByCaption(Name));
    if (n)
        Size_ = n->Size;
    return n;
}

TSTBaseFilesVNode *TSTBaseFTPVNode::transferGet(TSTBaseFilesVNode *Target, const TSTFTPProgress &OnProgress, bool resume)
{
    if (!Connected() || !m_parent)
        return nullptr;
    TSTFtpClientThread *t = GetFtpClient();
    TSTFtpClient *c = t->Client();
    c->setHostFileName(m_caption);
    if (!enterDir(m_parent->GetName()))
        return nullptr;
    // Only what follows the last slash is used as the local name, so a caption "a/b.txt" is stored
    // as "b.txt" in the target folder.
    const QString fileName = m_caption.section(QLatin1Char('/'), -1);
    QString local = Target->GetName();
    if (!local.endsWith(QLatin1Char('/')))
        local += QLatin1Char('/');
    c->setLocalFileName(local + fileName);
    // The job's callback is in place only for this transfer. There is no return before it is put
    // back, so the root's own callback comes back after a failure too.
    const auto saved = t->OnProgress;
    t->OnProgress = OnProgress;
    t->SetTransfer(true);
    const bool ok = resume ? t->RestGet() : t->Get();
    t->SetTransfer(false);
    t->OnProgress = saved;
    return ok ? Target->CreateChildNode(fileName) : nullptr;
}

TSTBaseFilesVNode *TSTBaseFTPVNode::transferPut(TSTBaseFilesVNode *Source, qint64 Position,
                                                const TSTFTPProgress &OnProgress, bool resume)
{
    if (!Connected())
        return nullptr;
    TSTFtpClientThread *t = GetFtpClient();
    TSTFtpClient *c = t->Client();
    c->setHostFileName(Source->GetCaption());
    if (!enterDir(m_name))
        return nullptr;
    c->setLocalFileName(Source->GetName());
    // A full upload sets the position to 0, so that one left by an earlier resumed upload is not
    // used.
    c->setResumeAt(resume ? Position : 0);
    const auto saved = t->OnProgress;
    t->OnProgress = OnProgress;
    t->SetTransfer(true);
    const bool ok = resume ? t->RestPut() : t->Put();
    t->SetTransfer(false);
    t->OnProgress = saved;
    if (!ok)
        return nullptr;
    // The file keeps its own modification time where the server can set one
    // (MFMT), so that a later copy of changed files only can compare them.
    // Its reply is read with the next command's (a tree's upload waited for
    // it with every file); the log shows a refusal.
    const QFileInfo source(Source->GetName());
    // The time shown if the server cannot set one: the file was written just now. When MFMT has
    // been sent, the source's own time in local form takes its place.
    zb::platform::TDateTime stamp = zb::platform::now();
    if (c->hasFeature("MFMT") && source.exists()) {
        c->setModificationTime(source.lastModified());
        if (t->MfmtAhead())
            stamp = zb::platform::dateTimeOf(source.lastModified().toLocalTime());
    }
    // A folder that has not been listed yet is read whole; adding just this file would make it
    // look as if nothing else were in it.
    if (!m_isRead)
        return CreateChildNode(Source->GetCaption());
    // A folder already listed takes the file as it was sent (the size sent,
    // its time, an overwritten file's permissions): listing the whole
    // folder again after every file made a tree's upload quadratic and cost
    // four commands a file.
    const auto *known = static_cast<TSTBaseFTPVNode *>(FindNodeByCaption(Source->GetCaption()));
    auto *made = CreateChildNode(Source->GetCaption(), source.size(), false, stamp,
                                 known ? known->FTPAttr : QString(), QString(), QString());
    made->SetIsRead(false);
    return made;
}

TSTBaseFilesVNode *TSTBaseFTPVNode::_GetFile(TSTBaseFilesVNode *Target, const TSTFTPProgress &OnProgress)
{
    return transferGet(Target, OnProgress, false);
}

TSTBaseFilesVNode *TSTBaseFTPVNode::_RestGetFile(TSTBaseFilesVNode *Target, const TSTFTPProgress &OnProgress)
{
    return transferGet(Target, OnProgress, true);
}

TSTBaseFilesVNode *TSTBaseFTPVNode::_PutFile(TSTBaseFilesVNode *Source, const TSTFTPProgress &OnProgress)
{
    return transferPut(Source, 0, OnProgress, false);
}

TSTBaseFilesVNode *TSTBaseFTPVNode::_RestPutFile(TSTBaseFilesVNode *Source, qint64 Position,
                                                 const TSTFTPProgress &OnProgress)
{
    return transferPut(Source, Position, OnProgress, true);
}

bool TSTBaseFTPVNode::_SetAttr(const QString &Mask)
{
    QString present = FTPAttr.left(9);
    while (present.size() < 9)
        present += QLatin1Char('-');
    QString merged = present;
    for (int i = 0; i < 9 && i < Mask.size(); ++i)
        if (Mask[i] != QLatin1Char('?'))
            merged[i] = Mask[i];
    const QString oldDigits = AttrStringToIntString(FTPAttr);
    const QString newDigits = AttrStringToIntString(merged);
    // When the digits come out the same, the call succeeds without sending anything to the server.
    if (newDigits.isEmpty() || newDigits == oldDigits)
        return newDigits == oldDigits;
    TSTFtpClientThread *t = GetFtpClient();
    if (m_parent && !enterDir(m_parent->GetName()))
        return false;
    // Quote sends the text held in the local file name, here for example "SITE CHMOD 744 a.txt".
    // The bare name is enough because enterDir has gone to the parent folder.
    Client()->setLocalFileName(QStringLiteral("SITE CHMOD ") + newDigits + QLatin1Char(' ') + m_caption);
    if (!t->Quote())
        return false;
    // The node's letters are rebuilt from the digits that were sent, so no new listing is needed.
    FTPAttr = AttrIntSringToString(newDigits);
    CreateListSubItem();
    return true;
}

bool TSTBaseFTPVNode::startJob(const QString &prefix, const std::vector<TSTBaseFilesVNode *> &nodes,
                               TSTBaseFilesVNode *target, bool inThread,
                               const std::function<void(TSTFTPThread &)> &setup, const QString &failureText)
{
    auto *holder = static_cast<JobHolder *>(GetRootVar(QStringLiteral("LastJob")).value<void *>());
    auto *root = static_cast<TSTBaseFilesVNode *>(GetRootClass());
    std::shared_ptr<TSTFilesThread> job = StartJob(
        prefix, inThread,
        [&](const QString &eventName) {
            auto made = std::make_shared<TSTFTPThread>(eventName);
            made->SetRoot(this);
            made->SetTarget(target);
            made->SetListFiles(nodes);
            // Runs after the three calls above and so may replace what they set, as CopyFilesFrom
            // does with the root.
            setup(*made);
            return made;
        },
        [root, failureText](TSTFilesThread &done) {
            // The root and the text are captured by value because a detached job can end after
            // startJob has returned.
            if (!failureText.isEmpty())
                for (const QString &name : done.Failures())
                    root->Display(failureText.arg(name), sError);
        });
    // A detached job that still runs stays with its window.
    holder->job = std::static_pointer_cast<TSTFTPThread>(job);
    // For a detached job true only means that it was started, since its errors are not known yet.
    // Otherwise the result tells whether the job ended without an error.
    return job->InThread || !job->Error();
}

TSTBaseFilesVNode *TSTBaseFTPVNode::CreatePrivateRoot(TSTVirtualNodes *Model)
{
    // The new root creates a client of its own and so gets a separate session, which is not opened
    // here. The settings copied below reach that client when Connect calls SetFTPProperty.
    auto *made = new TSTBaseFTPVNode(Model, nullptr, false);
    made->SetHostName(GetHostName());
    made->SetUserName(GetUserName());
    made->SetPassword(GetPassword());
    made->SetFTPPort(GetFTPPort());
    made->SetTimeOut(GetTimeOut());
    made->SetPassive(GetPassive());
    made->SetMaxListingSize(GetMaxListingSize());
    made->SetOnOverwrite(GetOnOverwrite());
    for (const char *v : {"Sort", "SortInvert"})
        made->SetRootVar(QLatin1String(v), GetRootVar(QLatin1String(v)));
    return made;
}

bool TSTBaseFTPVNode::ChangeAttr(void *Control)
{
    if (!Connected() || !CanEdit(Control) || GetState() != sfIdle)
        return false;
    const TSTBusyCursor busy(m_nodes);
    const TSTFTPState old = GetState();
    SetState(sfWork);
    const std::vector<TSTBaseFilesVNode *> selected = SelectedNodes(Control);
    QString attr = FTPAttr;
    bool result = false;
    auto event = GetRootEvent<TSTFTPChangeAttrEvent>(QStringLiteral("ChangeAttr"));
    if (event && !attr.isEmpty()) {
        bool incSub = false, inThread = false, accept = false;
        // The handler is told about subfolders only if the selection holds a folder that may be
        // changed; it can then alter the choice.
        for (TSTBaseFilesVNode *n : selected)
            if (n->IsFolder() && n->CanEdit(Control))
                incSub = true;
        event(this, attr, selected.size() > 1, incSub, inThread, accept);
        // Nine question marks would keep every permission as it is, so there is nothing to do.
        if (accept && attr != QLatin1String("?????????")) {
            std::vector<TSTBaseFilesVNode *> nodes;
            for (TSTBaseFilesVNode *n : selected)
                if (n->CanEdit(Control))
                    nodes.push_back(n);
            // Several entries or a recursive change go to a job, while a single entry is changed
            // directly.
            if (nodes.size() > 1 || incSub) {
                // The job starts in the state found on entry, as the jobs of DeleteFiles and
                // CopyFilesFrom do. Under sfWork, Change and Refresh would refuse for as long as
                // it runs.
                SetState(old);
                result = startJob(QStringLiteral("TSTBaseFTPVNode_ChangeAttr"), nodes, nullptr, inThread,
                                  [&](TSTFTPThread &job) {
                                      job.Recursive = incSub;
                                      job.AttributeMask = attr;
                                      job.SetAttributes();
                                  });
                SetState(sfWork);
            } else if (!nodes.empty()) {
                result = static_cast<TSTBaseFTPVNode *>(nodes.front())->_SetAttr(attr);
            }
        }
    }
    SetState(old);
    return result;
}

bool TSTBaseFTPVNode::DeleteFiles(void *Control)
{
    const std::vector<TSTBaseFilesVNode *> selected = SelectedNodes(Control);
    if (selected.empty() || !Connected() || !CanDelete() || GetState() != sfIdle)
        return false;
    TSTDeleteFilesEvent event = GetOnDeleteFiles();
    if (!event)
        return false;
    const TSTBusyCursor busy(m_nodes);
    const TSTFTPState old = GetState();
    bool inThread = false, accept = false;
    event(selected.front(), int(selected.size()), inThread, accept);
    if (accept) {
        std::vector<TSTBaseFilesVNode *> nodes;
        for (TSTBaseFilesVNode *n : selected)
            if (n->CanEdit(Control))
                nodes.push_back(n);
        if (!nodes.empty())
            startJob(
                QStringLiteral("TSTBaseFTPVNode_ChangeAttr"), nodes, nullptr, inThread,
                [](TSTFTPThread &job) {
                    job.Recursive = true;
                    job.DeleteFiles();
                },
                QStringLiteral("Cannot delete %1"));
    }
    // Has to come before the refresh below, which does nothing unless the state is sfIdle.
    SetState(old);
    TSTBaseVNode *cur = GetRootVarNode(QStringLiteral("Current Node"));
    (cur ? cur : this)->Refresh();
    return false;
}

bool TSTBaseFTPVNode::CopyFiles(void *Control, TSTBaseFilesVNode *Target, TSTHowCopy HowCopy)
{
    return CopyFilesFrom(Control, this, Target, HowCopy);
}

bool TSTBaseFTPVNode::CopyFilesFrom(void *Control, TSTBaseFilesVNode *Source, TSTBaseFilesVNode *Target,
                                    TSTHowCopy HowCopy)
{
    if (GetState() != sfIdle || !Connected() || m_name.isEmpty() || !Target || Target->GetName().isEmpty())
        return false;
    TSTCopyFiles event = GetOnCopyFiles();
    if (!event)
        return false;
    // The source chooses its own nodes, because it need not belong to this tree: CopyFiles passes
    // this node, while other callers may pass another.
    const std::vector<TSTBaseFilesVNode *> nodes = Source->CopySelection(Control, HowCopy);
    if (nodes.empty())
        return false;
    QString path = Target->GetName();
    bool inThread = false, accept = false;
    event(nodes.back(), int(nodes.size()), path, inThread, accept);
    if (!accept)
        return false;
    const TSTBusyCursor busy(m_nodes);
    const TSTFTPState old = GetState();
    startJob(QStringLiteral("TSTBaseFTPVNode_CopyFiles"), nodes, Target, inThread, [&](TSTFTPThread &job) {
        job.Recursive = true;
        // Replaces the root that startJob has just set with the first node to be copied.
        job.SetRoot(nodes.front());
        job.CopyFiles();
        // Changed files only: nothing to ask, an unchanged file stays.
        if (HowCopy == hc_Changed) {
            // Fills in the answer in advance, as if the user had chosen it for all files.
            job.ForAll = true;
            job.ForAllSet = job.Result = so_Changed;
        }
    });
    SetState(old);
    // The target has new entries, so its old listing and order no longer hold, and it is read
    // again when next needed.
    Target->SetIsRead(false);
    Target->SetSorted(false);
    return false;
}
