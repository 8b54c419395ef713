#pragma once
// TCustomDrivePanel: one panel of the uploader window. It shows one root of
// the file-manager package's node model (an FTP site or the local disk) as a
// folder list with a folder tree in a drop-down path edit, a tool bar of
// file commands, and a status line. The owner creates the root in OnInit
// (InitPanel calls it); the panel binds the model to its views, answers the
// model's prompts with the package's dialogs, starts the model's copy,
// delete, folder and attribute operations, opens files in the editor
// library (libQuendel.so from the module's own folder), and reports
// activation, FTP states and editors through its events.
//
//   panel.OnInit = [](TCustomDrivePanel *, TSTVirtualNodes *nodes, TSTBaseVNode *&root) {
//       root = new TSTDesktopVNode(nodes, nullptr, 0, QString(), true); };
//   panel.InitPanel();
//
// Commands that need a files root (or an FTP root) do nothing without one.
// The status line never shows a password or a NOOP. Main thread only; the
// model's jobs call back on it. Destruction waits for the panel's running
// file jobs before the model goes.

#include "filemanager/controls/uSTListViews.h"
#include "filemanager/ftp/STBaseFTPVNode.h"
#include "filemanager/nodes/uEditorInterface.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QFrame>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QBoxLayout;
class QToolBar;
class TCustomDrivePanel;
class TSTDropDownEdit;
class TSTVirtualListView;
class TSTVirtualTreeView;
class TdfsSystemImageList;

using TSTInitDrivePanel = std::function<void(TCustomDrivePanel *Sender, TSTVirtualNodes *Nodes, TSTBaseVNode *&Root)>;
using TSTDrivePanelNotify = std::function<void(TCustomDrivePanel *Sender)>;
using TSTOpenFile = std::function<void(TCustomDrivePanel *Sender, IQuendel *Editor)>;
using TSTCloseFile = TSTOpenFile;

class TCustomDrivePanel : public QFrame
{
    Q_OBJECT
public:
    explicit TCustomDrivePanel(QWidget *Parent = nullptr);
    ~TCustomDrivePanel() override;

    // (Re)builds the panel around the root OnInit gives: old roots stop their
    // work and go first.
    void InitPanel();
    // A command of the panel's root runs (its events are being run inside
    // it), or a file job of the panel: the roots must not go now.
    bool Busy() const;

    QString IncludeMask() const { return m_includeMask; }
    void SetIncludeMask(const QString &Mask);
    void SetMaskHistoryKey(const QString &Key) { m_maskHistoryKey = Key; }
    QString MaskHistoryKey() const { return m_maskHistoryKey; }
    bool PagesOnly() const;
    void SetPagesOnly(bool On);
    // The current folder shows only files matching IncludeMask while
    // "Pages only" is checked, every file otherwise.
    void ApplyPageFilter();

    void Activate();
    void Deactivate();
    bool Active() const { return m_active; }

    TSTVirtualNodes *Nodes() const { return m_nodes.get(); }
    TSTBaseVNode *Root() const { return m_nodes->CurrentRoot; }
    TSTBaseFilesVNode *FilesRoot() const;
    TSTBaseFTPVNode *FtpRoot() const;
    // "Current Node" (the folder shown) and "Selected Node" (the row
    // selected last) of the root; nullptr when none.
    TSTBaseVNode *CurrentNode() const;
    TSTBaseVNode *SelectedNode() const;

    // ---- commands of the owner
    void CopySelectedTo(TSTBaseVNode *Target, TSTHowCopy HowCopy);
    void DeleteSelected();
    void ChangeAttributes();
    bool MakeFolder();
    void SelectAll();
    void RenameFocused();
    // Opens the selected file in the editor; raises the loader's error when
    // the editor library cannot be loaded (nothing opens then).
    void OpenSelected(bool ViewOnly);
    void Refresh();
    void GotoUp();
    // The path edit: enabled unless its drop-down is open (that one stays).
    void SetPathEditEnabled(bool Enabled);
    // Opens the folder typed into the path edit (Enter): a local path may be
    // relative to the folder shown or start with "~"; a site's path is the
    // site's. A folder that cannot be opened is told on the status line and
    // the edit shows the current folder again.
    bool OpenTypedPath();

    // ---- the view-style actions' published property
    TViewStyle ListStyle() const;
    void SetListStyle(TViewStyle Style);
    int PopupEditWidth() const;
    void SetPopupEditWidth(int Width);
    int PopupWidth() const;
    void SetPopupWidth(int Width);
    int PopupHeight() const;
    void SetPopupHeight(int Width);
    // The list's column widths the user set, by caption ("Name=200,Size=80"):
    // a column of that caption takes its width whenever the panel's root
    // builds its columns (a site's listing after the connection, too).
    QString ColumnWidths() const;
    void SetColumnWidths(const QString &Widths);

    // The status line as shown, and its level's colour.
    QString StatusText() const { return m_statusText; }
    QColor StatusColor() const { return m_statusColor; }

    // Where the editor library is looked for: the folder of the module this
    // code is linked into, unless a test sets another.
    static QString EditorFolder();
    static void SetEditorFolder(const QString &Folder);

    TSTInitDrivePanel OnInit;
    TSTFTPConnectionEvent OnCanConnection;
    // Connect reached the server and it refused the log-on ("530 Not logged
    // in", to the user name or the password); the status line shows its answer.
    std::function<void(TSTBaseFTPVNode *Root)> OnLogonRefused;
    TSTFTPDisconnectEvent OnCanDisconnect;
    TSTFTPChangeStateEvent OnChangeFTPState;
    TSTDrivePanelNotify OnChangeActive, OnChangeVisibleButton;
    TSTOpenFile OnOpenFile;
    TSTCloseFile OnCloseFile;

    TSTVirtualListView *ListView = nullptr;
    TSTVirtualTreeView *TreeView = nullptr;
    TSTDropDownEdit *STDropDownEdit = nullptr;
    QLabel *PathLabel = nullptr;
    QLabel *StatusBar = nullptr;
    QToolBar *TBToolbar1 = nullptr;
    // View, Edit, Delete and Property: beside TBToolbar1, or under it where
    // the panel is too narrow for both.
    QToolBar *FileToolbar = nullptr;
    QAction *ac_GotoUp, *ac_Refresh, *ac_EnabledMask, *ac_ChangeMask, *ac_MakeFolder, *ac_ViewFile, *ac_EditFile,
        *ac_DeleteFiles, *ac_Property, *ac_FTPConnect, *ac_FTPCancel, *ac_FTPDisconnect, *ac_RenameFile,
        *ac_LargeIcon, *ac_SmallIcon, *ac_ListIcon, *ac_ReportIcon;

    // The model's prompts (public so that a test can drive the answers).
    void ShowStatusText(const QString &Text, TSTStatusLevel Level);
    void UpdateFtpActions();
    void ConnectRoot();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void build();
    void buildActions();
    void setStyle(TViewStyle Style);
    void removeRoots();
    void bindRoot(TSTBaseVNode *Root);
    void ftpStateChanged(TSTBaseFTPVNode *Root, TSTFTPState State);
    void rootsChanged();
    void changeMask();
    void columnClick(int Column);
    void treeChanged(TSTBaseVNode *Node, bool ByUser);
    void showPath(TSTBaseVNode *Node);
    TSTBaseVNode *dropNode(TSTVirtualListView *List, QPoint Pos) const;
    bool dropAcceptable(TSTVirtualListView *Source, TSTVirtualListView *Target, QPoint Pos,
                        TSTBaseVNode **TargetNode) const;
    void colourPath();
    // One row for both tool bars where they fit, else two.
    void arrangeToolBars();

    // Prompts of the node model.
    void confirmCopy(TSTBaseFilesVNode *Node, int Count, QString &Path, bool &InThread, bool &Accept);
    void confirmDelete(TSTBaseFilesVNode *Node, int Count, bool &InThread, bool &Accept);
    void askMakeFolder(TSTBaseFilesVNode *Parent, QString &NewFolder, bool &Accept);
    void askAttributes(TSTBaseFTPVNode *Node, QString &Attr, bool Group, bool &SubFolders, bool &InThread,
                       bool &Accept);
    void askOverwrite(TSTBaseFilesVNode *Old, TSTBaseFilesVNode *New, bool &ForAll, TSTOverwriteSet &ForAllSet,
                      TSTOverwriteSet &Result);
    void editorCloseQuery(IQuendel *Editor, bool &CanClose, bool &CanSave);
    void editorClosed(IQuendel *Editor, TCloseAction &Action);

    std::unique_ptr<TdfsSystemImageList> m_imagesLarge, m_imagesSmall, m_imagesState;
    std::unique_ptr<TSTVirtualNodes> m_nodes;
    QString m_includeMask, m_maskHistoryKey, m_statusText;
    QColor m_statusColor;
    bool m_active = false;
    TViewStyle m_listStyle = vsReport;
    int m_popupEditWidth = 0;
    QHash<QString, int> m_columnWidths;
    int m_commands = 0;
    QFrame *m_pathPanel = nullptr;
    QWidget *m_barRow = nullptr;
    QBoxLayout *m_barRows = nullptr;
};
