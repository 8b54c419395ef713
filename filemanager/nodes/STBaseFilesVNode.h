#pragma once
// TSTBaseFilesVNode: what every file-system node shares (attributes, size,
// dates, masks, sort settings, the host's confirmation events and the list of
// running background jobs). The file operations do nothing here; local and
// FTP nodes fill them in.

#include "filemanager/nodes/STVirtualNodes.h"

#include "platform/text/DateTime.h"

#include <QtCore/QStringList>

#include <functional>
#include <memory>

class TSTBaseFilesVNode;
class TSTProgressPanel;
class TSTFilesThread;

enum TSTFilesVNodeSorts { sName, sExtension, sModification, sSize, sCreating, sAccess, sDescript, sLinkPath };
enum TSTHowCopy { hc_Selected, hc_All, hc_Changed };
// so_Changed: overwrite only when the new file differs from the existing one
// (another size, or a later modification time; TSTBaseFilesVNode::Unchanged),
// skip it otherwise.
enum TSTOverwriteSet { so_Ask, so_Overwrite, so_Skip, so_Resume, so_Cancel, so_Changed };

// Item attribute bits, at the positions the shell's item attributes use.
namespace STAttr {
inline constexpr quint32 Link = 1u << 16;
inline constexpr quint32 Share = 1u << 17;
inline constexpr quint32 ReadOnly = 1u << 18;
inline constexpr quint32 Hidden = 1u << 19;
inline constexpr quint32 Removable = 1u << 25;
inline constexpr quint32 Compressed = 1u << 26;
inline constexpr quint32 Folder = 1u << 29;
} // namespace STAttr

using TSTFTPDisplayEvent = std::function<void(TSTBaseFilesVNode *Sender, const QString &Text, TSTStatusLevel Status)>;
using TSTCopyFiles = std::function<void(TSTBaseFilesVNode *Sender, int Count, QString &Path, bool &InThread, bool &Accept)>;
using TSTMakeFolder = std::function<void(TSTBaseFilesVNode *Sender, QString &NewFolder, bool &Accept)>;
using TSTDeleteFilesEvent = std::function<void(TSTBaseFilesVNode *Sender, int Count, bool &InThread, bool &Accept)>;
using TSTFTPOverwriteEvent = std::function<void(TSTBaseFilesVNode *Old, TSTBaseFilesVNode *New, bool &ForAll,
                                                TSTOverwriteSet &ForAllSet, TSTOverwriteSet &Result)>;
// Bytes of the current file so far (a resumed copy counts from the file's
// start); setting Abort stops the copy.
using TSTCopyProgress = std::function<void(qint64 Count, bool &Abort)>;
using TSTVNodeCommand = std::function<bool()>;
using TSTVNodeCommands = std::vector<TSTVNodeCommand>;

Q_DECLARE_METATYPE(TSTFTPDisplayEvent)
Q_DECLARE_METATYPE(TSTCopyFiles)
Q_DECLARE_METATYPE(TSTMakeFolder)
Q_DECLARE_METATYPE(TSTDeleteFilesEvent)
Q_DECLARE_METATYPE(TSTFTPOverwriteEvent)

// File-name masks: one per string; an empty filter matches everything.
class TMaskFilter : public QStringList
{
public:
    void AddMask(const QString &Mask) { append(Mask); }
    // Splits at "," and ";", dropping leading blanks of each part.
    void AddMasks(const QString &Text);
    // Wildcards * and ?, case-insensitive.
    bool Matches(const QString &Name) const;
};

class TSTBaseFilesVNode : public TSTBaseVNode
{
public:
    using TSTBaseVNode::TSTBaseVNode;
    TSTBaseFilesVNode(TSTVirtualNodes *Nodes, const std::type_info &RootClass, void *TreeItem, bool ShowRoot);
    ~TSTBaseFilesVNode() override;

    quint32 Attributes = 0;
    QString Description;
    QString Ext;
    zb::platform::TDateTime Date = 0;
    qint64 Size = 0;
    zb::platform::TDateTime Time = 0;
    bool IsLink = false;
    QString LinkPath;
    quint8 SortedKey = 255;
    quint8 SortedInvert = 0;

    QString GetDescription() const { return Description; }
    void SetDescription(const QString &v) { Description = v; }
    QString GetExt() const { return Ext; }
    void SetExt(const QString &v) { Ext = v; }
    QString GetLinkPath() const { return LinkPath; }
    void SetLinkPath(const QString &v) { LinkPath = v; }
    QString GetError_string() const { return GetRootVar(QStringLiteral("Error string")).toString(); }
    void SetError_string(const QString &v) { SetRootVar(QStringLiteral("Error string"), v); }
    TMaskFilter *GetIncludeMask() const;
    TMaskFilter *GetExcludeMask() const;
    QList<TSTProgressPanel *> &GetListThread() const;

    void SetOnDisplayEvent(TSTFTPDisplayEvent e) { SetRootEvent(QStringLiteral("OnDisplayEvent"), std::move(e)); }
    TSTFTPDisplayEvent GetOnDisplayEvent() const { return GetRootEvent<TSTFTPDisplayEvent>(QStringLiteral("OnDisplayEvent")); }
    void SetOnCopyFiles(TSTCopyFiles e) { SetRootEvent(QStringLiteral("OnCopyFiles"), std::move(e)); }
    TSTCopyFiles GetOnCopyFiles() const { return GetRootEvent<TSTCopyFiles>(QStringLiteral("OnCopyFiles")); }
    void SetOnMakeFolder(TSTMakeFolder e) { SetRootEvent(QStringLiteral("OnMakeFolder"), std::move(e)); }
    TSTMakeFolder GetOnMakeFolder() const { return GetRootEvent<TSTMakeFolder>(QStringLiteral("OnMakeFolder")); }
    void SetOnDeleteFiles(TSTDeleteFilesEvent e) { SetRootEvent(QStringLiteral("OnDeleteFiles"), std::move(e)); }
    TSTDeleteFilesEvent GetOnDeleteFiles() const { return GetRootEvent<TSTDeleteFilesEvent>(QStringLiteral("OnDeleteFiles")); }
    // The overwrite question of copies into this tree; trees without the
    // variable have none.
    void SetOnOverwrite(TSTFTPOverwriteEvent e) { SetRootEvent(QStringLiteral("OnOverwrite"), std::move(e)); }
    TSTFTPOverwriteEvent GetOnOverwrite() const;
    // Sets "Error string" (for sError) and fires "OnDisplayEvent" when assigned.
    void Display(const QString &Text, TSTStatusLevel Status);

    // ---- operations descendants fill in ------------------------------------
    // Appends this node (and, for a folder, everything below) to List with the
    // folders first; the total size of the files reached.
    virtual qint64 CreateListFiles(std::vector<TSTBaseFilesVNode *> &List, int &FolderCount);
    virtual void OnProcessDone(TSTProgressPanel *Panel, bool Error);
    virtual void WhileDone(TSTProgressPanel *Panel) {}
    // Deselects the node's row while more than one row is selected (a job
    // deselects what it has done, the last row selected stays).
    virtual void _ClearSelected();
    virtual TSTBaseFilesVNode *_CreateFolder(const QString &Path) { return nullptr; }
    // Removes the file or folder the node stands for and leaves the node
    // alone, so that a job thread can call it while the interface thread
    // frees the node; true when it went.
    virtual bool _DeleteEntry() { return true; }
    // _DeleteEntry, then FreeNode.
    bool _Delete() override;
    // Copies this file into the folder Target, from byte Position on (0: a
    // new copy that replaces an existing one; above 0: appended to the
    // existing, shorter copy). The node of the copy, nil on failure (the
    // reason in the target tree's "Error string").
    virtual TSTBaseFilesVNode *_CopyFile(TSTBaseFilesVNode *Target, qint64 Position, const TSTCopyProgress &Callback)
    {
        return nullptr;
    }
    // A new root of this node's tree class in Model with the tree's settings
    // (for a detached job's private copies); nil when the tree has none.
    virtual TSTBaseFilesVNode *CreatePrivateRoot(TSTVirtualNodes *Model) { return nullptr; }
    // The child called Name as the file system now has it (made or refreshed).
    virtual TSTBaseFilesVNode *CreateChildNode(const QString &Name) { return nullptr; }
    virtual void _SetSelected();
    virtual bool CanCopy();
    virtual bool ChangeAttr(void *Control) { return false; }
    virtual bool CopyFiles(void *Control, TSTBaseFilesVNode *Target, TSTHowCopy HowCopy) { return false; }
    virtual bool DeleteFiles(void *Control) { return false; }
    virtual TSTBaseFilesVNode *GetExistFile(const QString &Name, qint64 &Size) { Size = 0; return nullptr; }
    virtual bool MakeFolder() { return false; }
    virtual void Terminate();
    // Runs the interface's events until the job of Panel signals EventName.
    virtual void WaitForReadyForm(TSTProgressPanel *Panel, const QString &EventName, bool Closing);
    // Shows a progress window for a job that Make builds for the job's unique
    // event name (Prefix and the window's number), starts it and, unless
    // InThread, runs the interface's events until it ends. The window holds
    // the job as long as it lives; OnEnd runs in the interface thread when
    // the job ends, before the window goes.
    std::shared_ptr<TSTFilesThread> StartJob(
        const QString &Prefix, bool InThread,
        const std::function<std::shared_ptr<TSTFilesThread>(const QString &EventName)> &Make,
        const std::function<void(TSTFilesThread &Job)> &OnEnd = {});

    bool CanDelete() override;
    bool CanEdit(void *Sender) override;
    void SetSorted(bool Value) override;
    bool GotoUp() override;
    bool BeforeCreateListItems() override;
    int CreateListItem(const QString &Text = QString()) override;
    void SelectAllFiles();
    bool IsParentLinkRow() const;
    // The bound list view shows the node in the row it keeps.
    bool ownsListRow() const;
    // The nodes a command acts on: the selected rows of the bound list view
    // when Control is that view, else this node.
    std::vector<TSTBaseFilesVNode *> SelectedNodes(void *Control);
    // What a copy from this tree takes: the selection of Control
    // (hc_Selected), or the files of the tree's current folder (hc_All),
    // or everything in that folder, its folders too (hc_Changed: the copy
    // then sends only files that changed, so_Changed; an empty folder is told
    // to the display event); only nodes that CanCopy.
    std::vector<TSTBaseFilesVNode *> CopySelection(void *Control, TSTHowCopy HowCopy);
    // A copy of a file of Size bytes modified at Date would bring nothing
    // new to Existing: the same size, and not modified after Existing. Times
    // are compared to the second; a time without its time of day (an FTP
    // listing gives only the day for older files) to the day.
    static bool Unchanged(qint64 Size, zb::platform::TDateTime Date, const TSTBaseFilesVNode *Existing);
    int SortKey() const { return GetRootVar(QStringLiteral("Sort")).toInt(); }
    // Two files by a sort key (sDescript compares DescA and DescB; keys
    // without a value give 0), a tie decided by the captions.
    static int CompareFiles(const TSTBaseFilesVNode *A, const TSTBaseFilesVNode *B, int Key, const QString &DescA,
                            const QString &DescB);
    bool SortInvertSet() const { return GetRootVar(QStringLiteral("SortInvert")).toInt() != 0; }
};

// "#,##": thousands separators, no decimals, empty for 0.
QString FormatSizeText(qint64 Size);
// The local short date of Date, a blank and the local time of Time; empty
// when Date is 0.
QString FormatDateText(zb::platform::TDateTime Date, zb::platform::TDateTime Time);
// The "Date" column's width: 120, or what a date and time of the user's
// locale needs in the application's font.
int DateColumnWidth();
