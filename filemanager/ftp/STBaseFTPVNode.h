#pragma once
// TSTBaseFTPVNode: an FTP site as a node tree. The root stands for the site
// (caption the host name, name "/"), every other node for a remote folder or
// file named by its full remote path. All FTP work of the tree goes through
// the root's one TSTFtpClientThread; navigation and file operations refuse to
// start unless the site is connected and idle (sfIdle).

#include "filemanager/ftp/FtpClientThread.h"
#include "filemanager/nodes/STBaseFilesVNode.h"

#include <functional>

class TSTBaseFTPVNode;

enum TSTFTPState { sfIdle, sfConnect, sfWork, sfFileWork, sfDisconnect, sfLostConnect };

using TSTFTPDisconnectEvent = std::function<void(TSTBaseFTPVNode *Sender, bool &CanClose)>;
using TSTFTPConnectionEvent = std::function<void(TSTBaseFTPVNode *Sender, bool &CanConnect)>;
using TSTFTPChangeAttrEvent = std::function<void(TSTBaseFTPVNode *Sender, QString &Attr, bool Group, bool &IncSubFolder,
                                                 bool &InThread, bool &Accept)>;
using TSTFTPChangeStateEvent = std::function<void(TSTBaseFTPVNode *Sender, TSTFTPState State)>;
using TSTFTPCloseSesionEvent = std::function<void(TSTBaseFTPVNode *Sender, bool ManualClose)>;
using TSTFTPProgress = std::function<void(TSTFtpClient *Sender, qint64 Count, bool &Abort)>;

Q_DECLARE_METATYPE(TSTFTPDisconnectEvent)
Q_DECLARE_METATYPE(TSTFTPChangeAttrEvent)
Q_DECLARE_METATYPE(TSTFTPChangeStateEvent)
Q_DECLARE_METATYPE(TSTFTPCloseSesionEvent)

// Permission characters to octal digits: rwxr-xr-x gives "755". Special bits
// count too: s or S in the owner or group triplet and t or T in the last one
// set setuid, setgid and sticky, and give a fourth, leading digit
// ("rwsr-xr-x" gives "4755"); lower-case s and t also mean execute.
QString AttrStringToIntString(const QString &Attr);
// Three digits (or four with the special bits first) to nine characters as
// "ls -l" writes them; empty for fewer than three digits.
QString AttrIntSringToString(const QString &Digits);

class TSTBaseFTPVNode : public TSTBaseFilesVNode
{
public:
    // A root: the site.
    TSTBaseFTPVNode(TSTVirtualNodes *Nodes, void *TreeItem, bool ShowRoot);
    explicit TSTBaseFTPVNode(TSTBaseVNode *Parent) : TSTBaseFilesVNode(Parent) {}
    ~TSTBaseFTPVNode() override;

    QString FTPAttr;
    QString GetFTPAttr() const { return FTPAttr; }
    void SetFTPAttr(const QString &v) { FTPAttr = v; }

    // ---- settings ---------------------------------------------------------
    void SetHostName(const QString &v) { SetRootVar(QStringLiteral("HostName"), v); }
    QString GetHostName() const { return GetRootVar(QStringLiteral("HostName")).toString(); }
    void SetUserName(const QString &v) { SetRootVar(QStringLiteral("UserName"), v); }
    QString GetUserName() const { return GetRootVar(QStringLiteral("UserName")).toString(); }
    void SetPassword(const QString &v) { SetRootVar(QStringLiteral("Password"), v); }
    QString GetPassword() const { return GetRootVar(QStringLiteral("Password")).toString(); }
    void SetFTPPort(const QString &v) { SetRootVar(QStringLiteral("FTPPort"), v); }
    QString GetFTPPort() const { return GetRootVar(QStringLiteral("FTPPort")).toString(); }
    void SetTimeOut(int v) { SetRootVar(QStringLiteral("TimeOut"), v); }
    int GetTimeOut() const { return GetRootVar(QStringLiteral("TimeOut")).toInt(); }
    void SetPassive(bool v) { SetRootVar(QStringLiteral("Passive"), int(v)); }
    bool GetPassive() const { return GetRootVar(QStringLiteral("Passive")).toInt() != 0; }
    // KB of one folder listing that are read (0 or less: the suite's
    // default, zb::ftp::kDefaultMaxListingKb); a longer listing shows the
    // entries before the bound and says so on the display event (sWarning).
    void SetMaxListingSize(int Kb) { SetRootVar(QStringLiteral("MaxListingSize"), Kb); }
    int GetMaxListingSize() const { return GetRootVar(QStringLiteral("MaxListingSize")).toInt(); }

    void SetOnCanConnection(TSTFTPConnectionEvent e) { SetRootEvent(QStringLiteral("OnCanConnection"), std::move(e)); }
    void SetOnCanDisconnect(TSTFTPDisconnectEvent e) { SetRootEvent(QStringLiteral("OnCanDisconnect"), std::move(e)); }
    void SetOnCangeAttr(TSTFTPChangeAttrEvent e) { SetRootEvent(QStringLiteral("ChangeAttr"), std::move(e)); }
    void SetOnChangeState(TSTFTPChangeStateEvent e) { SetRootEvent(QStringLiteral("ChangeState"), std::move(e)); }
    void SetOnCloseSession(TSTFTPCloseSesionEvent e) { SetRootEvent(QStringLiteral("OnCloseSession"), std::move(e)); }

    TSTFTPState GetState() const { return TSTFTPState(GetRootVar(QStringLiteral("FTPState")).toInt()); }
    void SetState(TSTFTPState State);
    bool GetTerminated() const { return GetRootVar(QStringLiteral("Terminated")).toInt() != 0; }
    void SetTerminated(bool v) { SetRootVar(QStringLiteral("Terminated"), int(v)); }
    bool Connected() const { return GetRootVar(QStringLiteral("Connected")).toInt() != 0; }
    TSTFtpClientThread *GetFtpClient() const;
    TSTFtpClient *Client() const { return GetFtpClient()->Client(); }

    void SetFTPProperty();
    void RecreateFTPClient();

    // ---- session ----------------------------------------------------------
    bool Connect();
    void Disconnect();
    void Cancel();
    void Terminate() override;

    // ---- node model -------------------------------------------------------
    void InitRoot() override;
    void DestroyRoot() override;
    bool Read() override;
    bool Refresh() override;
    bool Change() override;
    bool Expand() override;
    bool Execute() override;
    bool SetCurrentPath(const QStringList &Path) override;
    int CompareChilds(TSTBaseVNode *Item1, TSTBaseVNode *Item2) override;
    bool GetSorted() const override;
    bool CreateListColumns() override;
    void CreateListSubItem() override;
    bool CanEdit(void *Sender) override;
    bool Edit(void *Sender, const QString &NewName) override;
    void OnProcessDone(TSTProgressPanel *Panel, bool Error) override;
    // A site root with this site's settings and overwrite question, for a
    // detached job's own session.
    TSTBaseFilesVNode *CreatePrivateRoot(TSTVirtualNodes *Model) override;
    void WhileDone(TSTProgressPanel *Panel) override;

    TSTBaseFTPVNode *CreateChildNode(const QString &Caption, qint64 Size, bool IsDir, zb::platform::TDateTime Date,
                                     const QString &Attr, const QString &LinkPath, const QString &Name);
    TSTBaseFilesVNode *CreateChildNode(const QString &Caption) override;
    void SetAttributes();

    // ---- file operations ----------------------------------------------------
    bool MakeFolder() override;
    bool _DeleteEntry() override;
    TSTBaseFilesVNode *_CreateFolder(const QString &Path) override;
    TSTBaseFilesVNode *GetExistFile(const QString &Name, qint64 &Size) override;
    bool ChangeAttr(void *Control) override;
    bool DeleteFiles(void *Control) override;
    bool CopyFiles(void *Control, TSTBaseFilesVNode *Target, TSTHowCopy HowCopy) override;
    // An upload: Source is the local node the copy starts from (its tree's
    // current folder and its view's selection).
    bool CopyFilesFrom(void *Control, TSTBaseFilesVNode *Source, TSTBaseFilesVNode *Target, TSTHowCopy HowCopy);
    TSTBaseFilesVNode *_GetFile(TSTBaseFilesVNode *Target, const TSTFTPProgress &OnProgress);
    TSTBaseFilesVNode *_RestGetFile(TSTBaseFilesVNode *Target, const TSTFTPProgress &OnProgress);
    TSTBaseFilesVNode *_PutFile(TSTBaseFilesVNode *Source, const TSTFTPProgress &OnProgress);
    TSTBaseFilesVNode *_RestPutFile(TSTBaseFilesVNode *Source, qint64 Position, const TSTFTPProgress &OnProgress);
    bool _SetAttr(const QString &Mask);

    // The last job a command started (kept until the next one).
    class TSTFTPThread *LastJob() const;

protected:
    bool InternalRead() override;

private:
    bool ready(bool needConnected = true) const;
    bool enterDir(const QString &dir, bool transfer = false);
    TSTBaseFilesVNode *transferGet(TSTBaseFilesVNode *Target, const TSTFTPProgress &OnProgress, bool resume);
    TSTBaseFilesVNode *transferPut(TSTBaseFilesVNode *Source, qint64 Position, const TSTFTPProgress &OnProgress, bool resume);
    void OnFTPCloseSession();
    // Gives the child node its entry's data (CreateChildNode's second half).
    TSTBaseFTPVNode *SetChildData(TSTBaseFTPVNode *Node, const QString &Caption, qint64 Size, bool IsDir,
                                  zb::platform::TDateTime Date, const QString &Attr, const QString &LinkPath,
                                  const QString &Name);
    // Starts a job of this site; failureText (with the node's name) goes to
    // the display event for every failure when the job ends.
    bool startJob(const QString &prefix, const std::vector<TSTBaseFilesVNode *> &nodes, TSTBaseFilesVNode *target,
                  bool inThread, const std::function<void(class TSTFTPThread &)> &setup,
                  const QString &failureText = QString());
};
