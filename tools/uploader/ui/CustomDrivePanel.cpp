/*
 * Presents one root of virtual nodes, local or FTP, as a browsing pane with a caption strip, two
 * tool bars, a path edit with a drop-down tree, a file list and a status line. InitPanel attaches
 * the views to the node set, drops the old roots and takes a new one from the OnInit callback;
 * bindRoot then hooks that root's questions to the dialogs here. A command runs from its action to
 * the node held in a root variable, "Current Node" or "Selected Node", and the node calls back for
 * confirmation. The views have no nodes until InitPanel has run. Outward news goes through the
 * On... callbacks, which the owner may leave empty.
 */
#include "tools/uploader/ui/CustomDrivePanel.h"

#include "tools/uploader/ui/UploaderRules.h"

#include "filemanager/controls/STSystemImageList.h"
#include "filemanager/controls/uSTComboEdits.h"
#include "filemanager/controls/uSTControlsVNodes.h"
#include "filemanager/dialogs/uFrm_ChangeAttr.h"
#include "filemanager/dialogs/uFrm_CopyFiles.h"
#include "filemanager/dialogs/uFrm_DeleteFiles.h"
#include "filemanager/dialogs/uFrm_Filter.h"
#include "filemanager/dialogs/uFrm_MakeFolder.h"
#include "filemanager/dialogs/uFrm_Overwrite.h"
#include "filemanager/nodes/STDesktopVNode.h"
#include "filemanager/nodes/STFilesThread.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ToolBarRows.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QMouseEvent>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <dlfcn.h>

namespace {

// Shared by the panels of the process. While it is empty, EditorFolder works the folder out by
// itself.
QString s_editorFolder;

// Makes an action owned by Parent. Hint may hold two texts split by a bar: the part before the
// first bar becomes the tool tip, the part after the last one the status tip. "Up" has no bar, so
// both tips get "Up". Without a hint Qt derives the tool tip from the caption.
QAction *action(QObject *Parent, const char *Name, const QString &Caption, const QString &Hint = QString())
{
    auto *a = new QAction(Caption, Parent);
    a->setObjectName(QLatin1String(Name));
    if (!Hint.isEmpty()) {
        a->setToolTip(Hint.section(QLatin1Char('|'), 0, 0));
        a->setStatusTip(Hint.section(QLatin1Char('|'), -1));
    }
    return a;
}

QDateTime dateTimeOf(zb::platform::TDateTime Value)
{
    return zb::platform::toQDateTime(Value);
}

} // namespace

// The node set is created in the initialiser list because build() already uses it to set the owner
// form and the root-change handler.
TCustomDrivePanel::TCustomDrivePanel(QWidget *Parent)
    : QFrame(Parent),
      m_imagesLarge(std::make_unique<TdfsSystemImageList>()),
      m_imagesSmall(std::make_unique<TdfsSystemImageList>()),
      m_imagesState(std::make_unique<TdfsSystemImageList>()),
      m_nodes(std::make_unique<TSTVirtualNodes>())
{
    m_imagesSmall->SetImageSize(isSmall);
    m_imagesState->SetImageSize(isSmall);
    m_statusColor = palette().color(QPalette::WindowText);
    build();
}

// Takes things down in a fixed order: callbacks, running jobs, roots, then the node set. The child
// views are deleted by the base class after this body, so the nodes go while the views they point
// to still exist.
TCustomDrivePanel::~TCustomDrivePanel()
{
    // The owner is going too: the roots' last states reach nobody.
    OnInit = nullptr;
    OnCanConnection = nullptr;
    OnCanDisconnect = nullptr;
    OnChangeFTPState = nullptr;
    OnChangeActive = OnChangeVisibleButton = nullptr;
    OnOpenFile = OnCloseFile = nullptr;
    // Running file jobs work on this panel's nodes: they end first.
    for (TSTBaseVNode *root : m_nodes->GetItemsList()) {
        auto *files = dynamic_cast<TSTBaseFilesVNode *>(root);
        if (!files)
            continue;
        // This is a reference to the root's own list, so the loop sees entries that disappear
        // while it waits. Jobs are taken from the newest back.
        QList<TSTProgressPanel *> &jobs = files->GetListThread();
        while (!jobs.isEmpty()) {
            TSTProgressPanel *last = jobs.last();
            const QString event = last->Job() ? last->Job()->EventName() : QString();
            if (!event.isEmpty())
                files->WaitForReadyForm(last, event, true);
            // Dropping the entry here makes the loop end even if the wait left it in the list or
            // there was no job to wait for. If the wait already removed it, the call does nothing.
            jobs.removeAll(last);
        }
    }
    removeRoots();
    m_nodes.reset();
}

void TCustomDrivePanel::build()
{
    setObjectName(QStringLiteral("CustomDrivePanel"));
    resize(889, 577);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_pathPanel = new QFrame(this);
    m_pathPanel->setObjectName(QStringLiteral("PathPanel"));
    m_pathPanel->setFixedHeight(19);
    m_pathPanel->setAutoFillBackground(true);
    auto *pathRow = new QHBoxLayout(m_pathPanel);
    pathRow->setContentsMargins(10, 0, 0, 0);
    PathLabel = new QLabel(m_pathPanel);
    PathLabel->setObjectName(QStringLiteral("PathLabel"));
    PathLabel->setTextFormat(Qt::PlainText);
    QFont bold = PathLabel->font();
    bold.setBold(true);
    PathLabel->setFont(bold);
    // A QLabel has no click signal, so eventFilter catches the mouse press on the caption and
    // makes the panel the active one.
    PathLabel->installEventFilter(this);
    pathRow->addWidget(PathLabel);
    outer->addWidget(m_pathPanel);

    auto *main = new QFrame(this);
    main->setObjectName(QStringLiteral("MainPanel"));
    main->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(1, 1, 1, 1);
    mainLayout->setSpacing(0);
    outer->addWidget(main, 1);

    // The actions have to exist before the tool bars below take their pointers.
    buildActions();
    // The tool bar's items in two bars side by side; where the panel is too
    // narrow for both, the file commands go to a second row instead of behind
    // the bar's extension button.
    m_barRow = new QWidget(main);
    m_barRow->setObjectName(QStringLiteral("ToolBarRow"));
    m_barRows = new QBoxLayout(QBoxLayout::LeftToRight, m_barRow);
    m_barRows->setContentsMargins(0, 0, 0, 0);
    m_barRows->setSpacing(0);
    TBToolbar1 = new QToolBar(m_barRow);
    TBToolbar1->setObjectName(QStringLiteral("TBToolbar1"));
    TBToolbar1->addAction(ac_EnabledMask);
    TBToolbar1->addAction(ac_ChangeMask);
    TBToolbar1->addSeparator();
    TBToolbar1->addAction(ac_Refresh);
    TBToolbar1->addSeparator();
    TBToolbar1->addAction(ac_GotoUp);
    TBToolbar1->addSeparator();
    TBToolbar1->addAction(ac_MakeFolder);
    TBToolbar1->addSeparator();
    FileToolbar = new QToolBar(m_barRow);
    FileToolbar->setObjectName(QStringLiteral("FileToolbar"));
    for (QAction *a : {ac_ViewFile, ac_EditFile, ac_DeleteFiles, ac_Property})
        FileToolbar->addAction(a);
    for (QToolBar *bar : {TBToolbar1, FileToolbar}) {
        bar->setFloatable(false);
        bar->setMovable(false);
        bar->setContextMenuPolicy(Qt::CustomContextMenu);
        // The menu opens at the bar that was clicked, hence the captured bar, but the chosen style
        // goes to both bars so they stay alike. Text changes how wide the bars are, so the rows
        // are arranged again straight away.
        connect(bar, &QToolBar::customContextMenuRequested, this, [this, bar](QPoint at) {
            const auto styleAll = [this](Qt::ToolButtonStyle Style) {
                TBToolbar1->setToolButtonStyle(Style);
                FileToolbar->setToolButtonStyle(Style);
                arrangeToolBars();
            };
            QMenu menu(this);
            menu.addAction(QStringLiteral("Image only"), [styleAll] { styleAll(Qt::ToolButtonIconOnly); });
            menu.addAction(QStringLiteral("Image and text"), [styleAll] { styleAll(Qt::ToolButtonTextBesideIcon); });
            menu.exec(bar->mapToGlobal(at));
        });
        bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_barRows->addWidget(bar);
    }
    m_barRows->addStretch(1);
    m_barRow->installEventFilter(this);
    mainLayout->addWidget(m_barRow);

    STDropDownEdit = new TSTDropDownEdit(main);
    STDropDownEdit->setObjectName(QStringLiteral("STDropDownEdit"));
    STDropDownEdit->setFixedHeight(22);
    STDropDownEdit->AddButton(cbsDownArrow);
    mainLayout->addWidget(STDropDownEdit);

    TreeView = new TSTVirtualTreeView(this);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    STDropDownEdit->SetPopupControl(TreeView);
    STDropDownEdit->SetPopupWidth(300);
    STDropDownEdit->SetPopupHeight(240);
    // The popup carries its own button, which ends it with mrOk as an accepted choice.
    if (TCustomPopupControl *popup = STDropDownEdit->Popup()) {
        popup->ButtonCaption = QStringLiteral("Ok");
        popup->ButtonLeft = 5;
        popup->ButtonWidth = 30;
        popup->OnButtonClick = [popup](QObject *) { popup->SetModalResult(TCustomPopupControl::mrOk); };
    }
    // A change counts as the user's when its action is known and another item was selected before.
    // The first selection in a freshly filled tree has no old item, so treeChanged updates the
    // path but leaves an open popup alone.
    TreeView->OnChangedItem = [this](TSTCustomTreeView *, const TSTTreeNotify &N) {
        treeChanged(TreeView->NodeOf(N.ItemNew), N.Action != taUnknown && N.ItemOld != nullptr);
    };
    // A folder typed into the path edit opens with Enter.
    connect(STDropDownEdit, &QLineEdit::returnPressed, this, [this] { OpenTypedPath(); });
    TreeView->OnChangeActive = [this](QObject *) { Activate(); };

    ListView = new TSTVirtualListView(main);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->SetViewStyle(vsReport);
    ListView->SetMultiSelect(true);
    ListView->SetHideSelection(false);
    ListView->OnChangeActive = [this](QObject *) { Activate(); };
    ListView->OnColumnClick = [this](TSTCustomListView *, int Column) { columnClick(Column); };
    // A column the user sized takes that width; any other one at least what
    // its caption needs (the one added last is the new one).
    ListView->OnColumnWidth = [this](const QString &Caption, int Width) {
        if (const auto it = m_columnWidths.constFind(Caption); it != m_columnWidths.cend())
            return it.value();
        // The new column is taken to be the last one, so with three columns its index is 2. If 60
        // is asked for and the caption needs 85, the result is 85. With no columns the index is -1
        // and the asked width stands.
        const int added = ListView->Columns->Count - 1;
        return added >= 0 ? std::max(Width, ListView->header()->sectionSizeHint(added)) : Width;
    };
    // Widths are remembered by caption rather than by index, so they find their column again after
    // the list's columns are rebuilt. A width of 0 is not stored, so it cannot replace the last
    // useful one.
    ListView->OnColumnResized = [this](const QString &Caption, int Width) {
        if (!Caption.isEmpty() && Width > 0)
            m_columnWidths.insert(Caption, Width);
    };
    // The list reports a row, not a pixel position. It travels in the x of the QPoint and dropNode
    // reads it back from there: QPoint(3, 0) stands for row 3.
    ListView->OnDragOver = [this](TSTCustomListView *, QObject *Source, int Item, bool &Accept) {
        auto *source = dynamic_cast<TSTVirtualListView *>(qobject_cast<TSTCustomListView *>(Source));
        Accept = dropAcceptable(source, ListView, QPoint(Item, 0), nullptr);
    };
    // The check is repeated at the drop because it also finds the target node. The copy is then
    // started by the panel that owns the source list, as the selection to be copied belongs to
    // that panel and not to this one.
    ListView->OnDragDrop = [this](TSTCustomListView *, QObject *Source, int Item) {
        auto *source = dynamic_cast<TSTVirtualListView *>(qobject_cast<TSTCustomListView *>(Source));
        TSTBaseVNode *target = nullptr;
        if (!dropAcceptable(source, ListView, QPoint(Item, 0), &target))
            return;
        // A drop on a file means the folder that holds it.
        if (!target->IsFolder())
            target = target->GetParent();
        if (!target)
            return;
        // Climbs the parents of the source list until a drive panel turns up. A list that sits in
        // no such panel ends the loop without a copy.
        for (QWidget *w = source; w; w = w->parentWidget())
            if (auto *panel = qobject_cast<TCustomDrivePanel *>(w)) {
                panel->CopySelectedTo(target, hc_Selected);
                return;
            }
    };
    mainLayout->addWidget(ListView, 1);

    StatusBar = new QLabel(main);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setTextFormat(Qt::PlainText);
    mainLayout->addWidget(StatusBar);

    m_nodes->SetOwnerForm(this);
    m_nodes->OnChangeRoot = [this](TSTVirtualNodes *, TSTBaseVNode *) { rootsChanged(); };
    // These come last because they touch the path strip, the label and the actions made above.
    // With no root yet, the FTP actions start out hidden.
    Deactivate();
    UpdateFtpActions();
}

void TCustomDrivePanel::buildActions()
{
    ac_GotoUp = action(this, "ac_GotoUp", QStringLiteral("Up"), QStringLiteral("Up"));
    ac_Refresh = action(this, "ac_Refresh", QStringLiteral("Refresh"), QStringLiteral("Refresh"));
    ac_EnabledMask = action(this, "ac_EnabledMask", QStringLiteral("Pages only"),
                            QStringLiteral("Enabled / disabled pages filter"));
    ac_EnabledMask->setCheckable(true);
    ac_ChangeMask = action(this, "ac_ChangeMask", QStringLiteral("..."), QStringLiteral("Change page mask"));
    ac_MakeFolder = action(this, "ac_MakeFolder", QStringLiteral("New folder"), QStringLiteral("Make new folder"));
    ac_ViewFile = action(this, "ac_ViewFile", QStringLiteral("View"), QStringLiteral("View file"));
    ac_EditFile = action(this, "ac_EditFile", QStringLiteral("Edit"), QStringLiteral("Edit file"));
    ac_DeleteFiles = action(this, "ac_DeleteFiles", QStringLiteral("Delete"), QStringLiteral("Delete"));
    ac_Property = action(this, "ac_Property", QStringLiteral("Property"), QStringLiteral("Attributes"));
    ac_FTPConnect = action(this, "ac_FTPConnect", QStringLiteral(" Connect "));
    ac_FTPCancel = action(this, "ac_FTPCancel", QStringLiteral("  Cancel  "));
    ac_FTPDisconnect = action(this, "ac_FTPDisconnect", QStringLiteral("Disconnect"));
    ac_RenameFile = action(this, "ac_RenameFile", QStringLiteral("Rename file"));
    ac_LargeIcon = action(this, "ac_LargeIcon", QStringLiteral("Large Icon"), QStringLiteral("Large Icon|Large Icon"));
    ac_SmallIcon = action(this, "ac_SmallIcon", QStringLiteral("Small Icon"), QStringLiteral("Small Icon|Small Icon"));
    ac_ListIcon = action(this, "ac_ListIcon", QStringLiteral("List"), QStringLiteral("List icon|List icon"));
    ac_ReportIcon = action(this, "ac_ReportIcon", QStringLiteral("Report"), QStringLiteral("Report icon|Report icon"));

    connect(ac_GotoUp, &QAction::triggered, this, [this] { GotoUp(); });
    connect(ac_Refresh, &QAction::triggered, this, [this] { Refresh(); });
    connect(ac_EnabledMask, &QAction::triggered, this, [this] { ApplyPageFilter(); });
    connect(ac_ChangeMask, &QAction::triggered, this, [this] { changeMask(); });
    connect(ac_MakeFolder, &QAction::triggered, this, [this] { MakeFolder(); });
    // Shared by View and Edit. An exception must not travel out of a slot into Qt's event loop, so
    // a failure to open the editor ends in an error box here.
    const auto open = [this](bool ViewOnly) {
        try {
            OpenSelected(ViewOnly);
        } catch (const std::exception &e) {
            zb::platform::MessageDlg(QString::fromLocal8Bit(e.what()), zb::platform::TMsgDlgType::mtError,
                                     zb::platform::mbOK, this);
        }
    };
    connect(ac_ViewFile, &QAction::triggered, this, [open] { open(true); });
    connect(ac_EditFile, &QAction::triggered, this, [open] { open(false); });
    connect(ac_DeleteFiles, &QAction::triggered, this, [this] { DeleteSelected(); });
    connect(ac_Property, &QAction::triggered, this, [this] { ChangeAttributes(); });
    connect(ac_FTPConnect, &QAction::triggered, this, [this] { ConnectRoot(); });
    // The FTP root is looked up at the moment of the click, not captured, because InitPanel may
    // have replaced the root since the actions were connected.
    connect(ac_FTPCancel, &QAction::triggered, this, [this] {
        if (TSTBaseFTPVNode *ftp = FtpRoot())
            ftp->Cancel();
    });
    connect(ac_FTPDisconnect, &QAction::triggered, this, [this] {
        if (TSTBaseFTPVNode *ftp = FtpRoot())
            ftp->Disconnect();
    });
    connect(ac_LargeIcon, &QAction::triggered, this, [this] { setStyle(vsIcon); });
    connect(ac_SmallIcon, &QAction::triggered, this, [this] { setStyle(vsSmallIcon); });
    connect(ac_ListIcon, &QAction::triggered, this, [this] { setStyle(vsList); });
    connect(ac_ReportIcon, &QAction::triggered, this, [this] { setStyle(vsReport); });
}

// ---- roots ------------------------------------------------------------------

void TCustomDrivePanel::removeRoots()
{
    std::vector<TSTBaseVNode *> &roots = m_nodes->Items;
    for (TSTBaseVNode *root : roots)
        if (auto *files = dynamic_cast<TSTBaseFilesVNode *>(root))
            files->Terminate();
    while (!roots.empty()) {
        TSTBaseVNode *root = roots.back();
        // The root leaves the list and stops being the current one before it is deleted, so code
        // that runs during its destruction does not find it there.
        roots.pop_back();
        if (m_nodes->CurrentRoot == root)
            m_nodes->CurrentRoot = nullptr;
        delete root;
    }
}

// Can be called again to start over, since the former roots are deleted on the way. It empties the
// include mask, so an owner that wants one has to call SetIncludeMask afterwards.
void TCustomDrivePanel::InitPanel()
{
    m_includeMask.clear();
    m_nodes->TreeView = TreeView;
    m_nodes->SetListView(ListView);
    ListView->Nodes = m_nodes.get();
    m_nodes->SetImagesLarge(m_imagesLarge.get());
    m_nodes->SetImagesSmall(m_imagesSmall.get());
    m_nodes->SetImagesState(m_imagesState.get());
    ListView->Columns->DeleteAll();
    ListView->Columns->AddColumn(QString(), 200, 0);
    removeRoots();
    ListView->Items->DeleteAll();

    // OnInit hands the root back through this reference. If the callback is not set or leaves it
    // null, the panel stays without a root and the commands that need one return early.
    TSTBaseVNode *root = nullptr;
    if (OnInit)
        OnInit(this, m_nodes.get(), root);
    if (root)
        bindRoot(root);
    // The cast of a null root is null as well, so a panel without a root gets the local caption.
    PathLabel->setText(dynamic_cast<TSTBaseFTPVNode *>(root) ? QStringLiteral("   MY  SITE")
                                                              : QStringLiteral("   MY   COMPUTER"));
    UpdateFtpActions();
}

// The handlers are set before the root becomes current and is expanded, because those steps may
// already report or ask something. The two casts are independent: a root that is both a file and
// an FTP node gets both groups. Answers go back to the node through the reference parameters.
void TCustomDrivePanel::bindRoot(TSTBaseVNode *Root)
{
    if (auto *files = dynamic_cast<TSTBaseFilesVNode *>(Root)) {
        files->SetOnCopyFiles([this](TSTBaseFilesVNode *N, int C, QString &P, bool &T, bool &A) { confirmCopy(N, C, P, T, A); });
        files->SetOnMakeFolder([this](TSTBaseFilesVNode *N, QString &F, bool &A) { askMakeFolder(N, F, A); });
        files->SetOnDeleteFiles([this](TSTBaseFilesVNode *N, int C, bool &T, bool &A) { confirmDelete(N, C, T, A); });
        files->SetOnDisplayEvent([this](TSTBaseFilesVNode *, const QString &Text, TSTStatusLevel L) { ShowStatusText(Text, L); });
        files->SetOnOverwrite([this](TSTBaseFilesVNode *O, TSTBaseFilesVNode *N, bool &F, TSTOverwriteSet &S,
                                     TSTOverwriteSet &R) { askOverwrite(O, N, F, S, R); });
    }
    if (auto *ftp = dynamic_cast<TSTBaseFTPVNode *>(Root)) {
        // A session the server or the network ended is told: a transfer
        // broken off by it would otherwise end without a word.
        ftp->SetOnCloseSession([this](TSTBaseFTPVNode *R, bool Manual) {
            if (Manual)
                return;
            // A root without a client and a client without a message both lead to the fixed text,
            // so a broken session is reported in either case.
            const QString reason = R->Client() ? R->Client()->errorMessage() : QString();
            ShowStatusText(reason.isEmpty() ? QStringLiteral("421 Connection closed.") : reason, sError);
        });
        ftp->SetOnChangeState([this](TSTBaseFTPVNode *R, TSTFTPState S) { ftpStateChanged(R, S); });
        ftp->SetOnCangeAttr([this](TSTBaseFTPVNode *N, QString &A, bool G, bool &Sub, bool &T, bool &Acc) {
            askAttributes(N, A, G, Sub, T, Acc);
        });
        // OnCanConnection is looked up when the question comes, so the owner may set or clear it
        // after the root is bound. Without it, Can keeps the value the node passed in. The
        // disconnect question below works the same way.
        ftp->SetOnCanConnection([this](TSTBaseFTPVNode *R, bool &Can) {
            if (OnCanConnection)
                OnCanConnection(R, Can);
        });
        ftp->SetOnCanDisconnect([this](TSTBaseFTPVNode *R, bool &Can) {
            if (OnCanDisconnect)
                OnCanDisconnect(R, Can);
        });
    }
    m_nodes->SetCurrentRoot(Root);
    m_nodes->InitRoot();
    // A root that cannot expand yet stays closed here. For an FTP root ConnectRoot opens the
    // folder once the logon has succeeded.
    if (Root->CanExpand()) {
        Root->Expand();
        Root->Change();
    }
}

// Brings the panel in line after a root or folder change: it runs when the node set reports a new
// root and after a tree selection, a move up and a successful connect.
void TCustomDrivePanel::rootsChanged()
{
    for (TSTBaseVNode *root : m_nodes->GetItemsList())
        root->SetRootVar(QStringLiteral("ShowRoot"), 1);
    StatusBar->update();
    showPath(CurrentNode());
}

// Prefers the node's name and falls back to its caption when the name is empty. With a null node
// the edit keeps its present text.
void TCustomDrivePanel::showPath(TSTBaseVNode *Node)
{
    if (Node)
        STDropDownEdit->setText(Node->GetName().isEmpty() ? Node->GetCaption() : Node->GetName());
}

// Returns true when the folder was opened. In the failing cases the edit goes back to the path
// really shown, so a mistyped path does not stay there looking like the current folder.
bool TCustomDrivePanel::OpenTypedPath()
{
    TSTBaseVNode *root = Root();
    const QString typed = STDropDownEdit->text().trimmed();
    if (!root || typed.isEmpty()) {
        showPath(CurrentNode());
        return false;
    }
    QString path = typed;
    if (!FtpRoot()) {
        // A local folder: "~" is the home folder, a relative path is taken
        // from the folder shown.
        if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
            path = QDir::homePath() + path.mid(1);
        else if (QDir::isRelativePath(path))
            path = QDir(CurrentNode() ? CurrentNode()->GetName() : QDir::homePath()).filePath(path);
        path = QDir::cleanPath(path);
    }
    bool ok = false;
    try {
        ok = root->SetCurrentPath({path});
    } catch (...) {
        ok = false;
    }
    // This overwrites the edit, so the message below quotes the saved text and not what the edit
    // holds by then.
    showPath(CurrentNode());
    if (!ok)
        ShowStatusText(QStringLiteral("The folder \"%1\" cannot be opened.").arg(typed), sError);
    return ok;
}

// True while a connect started here is running, while a root has file jobs in its list, or while a
// root's FTP client thread is at work. It looks at all roots in the node set, not just the current
// one.
bool TCustomDrivePanel::Busy() const
{
    if (m_commands > 0)
        return true;
    for (TSTBaseVNode *root : m_nodes->GetItemsList()) {
        auto *files = dynamic_cast<TSTBaseFilesVNode *>(root);
        if (files && !files->GetListThread().isEmpty())
            return true;
        auto *ftp = dynamic_cast<TSTBaseFTPVNode *>(root);
        if (ftp && ftp->GetFtpClient() && TSTFtpClientThread::IsBusy(ftp->GetFtpClient()->EventName()))
            return true;
    }
    return false;
}

TSTBaseFilesVNode *TCustomDrivePanel::FilesRoot() const
{
    return dynamic_cast<TSTBaseFilesVNode *>(Root());
}

TSTBaseFTPVNode *TCustomDrivePanel::FtpRoot() const
{
    return dynamic_cast<TSTBaseFTPVNode *>(Root());
}

// The open folder is kept as a variable on the root, not in the panel. An out_of_range from the
// lookup is treated as having no current node, so callers need to test for null and nothing else.
TSTBaseVNode *TCustomDrivePanel::CurrentNode() const
{
    try {
        return Root() ? Root()->GetRootVarNode(QStringLiteral("Current Node")) : nullptr;
    } catch (const std::out_of_range &) {
        return nullptr;
    }
}

// This is the item picked inside the folder, while CurrentNode is the folder itself. It is null
// without a root or when the lookup fails; CopySelectedTo relies on that to tell that there is
// nothing to copy.
TSTBaseVNode *TCustomDrivePanel::SelectedNode() const
{
    try {
        return Root() ? Root()->GetRootVarNode(QStringLiteral("Selected Node")) : nullptr;
    } catch (const std::out_of_range &) {
        return nullptr;
    }
}

// ---- masks ------------------------------------------------------------------

void TCustomDrivePanel::SetIncludeMask(const QString &Mask)
{
    if (Mask != m_includeMask)
        m_includeMask = Mask;
}

bool TCustomDrivePanel::PagesOnly() const
{
    return ac_EnabledMask->isChecked();
}

// setChecked does not emit triggered, the signal the action's handler is connected to, so the
// filter has to be applied by hand here.
void TCustomDrivePanel::SetPagesOnly(bool On)
{
    ac_EnabledMask->setChecked(On);
    ApplyPageFilter();
}

// The filter sits on the current node, so this changes the folder shown and needs to run again for
// another one. The node's mask is cleared first: switching the filter off is the same path with
// nothing added back.
void TCustomDrivePanel::ApplyPageFilter()
{
    auto *node = dynamic_cast<TSTBaseFilesVNode *>(CurrentNode());
    if (!node)
        return;
    TMaskFilter *mask = node->GetIncludeMask();
    mask->clear();
    if (PagesOnly()) {
        // Blanks separate masks as commas and semicolons do.
        mask->AddMasks(QString(m_includeMask).replace(QLatin1Char(' '), QLatin1Char(',')));
        mask->removeAll(QString());
    }
    m_nodes->Refresh(node);
}

// The dialog works on a copy, so cancelling leaves the stored mask as it was. While the filter is
// off a new mask is just kept, and the listing is not reloaded.
void TCustomDrivePanel::changeMask()
{
    Tfrm_Filter dlg(this);
    QString mask = m_includeMask;
    if (!dlg.Execute(m_maskHistoryKey, mask))
        return;
    SetIncludeMask(mask);
    if (PagesOnly())
        ApplyPageFilter();
}

// ---- activation and state ---------------------------------------------------

void TCustomDrivePanel::colourPath()
{
    QPalette p = m_pathPanel->palette();
    const QPalette app = QApplication::palette();
    p.setColor(QPalette::Window, m_active ? app.color(QPalette::Highlight) : app.color(QPalette::Mid));
    p.setColor(QPalette::WindowText, m_active ? app.color(QPalette::HighlightedText) : app.color(QPalette::Light));
    m_pathPanel->setPalette(p);
    PathLabel->setPalette(p);
}

// Tells the owner even if the panel was active already. Deactivate calls nobody back, so an owner
// can use it on another panel from OnChangeActive without starting a loop.
void TCustomDrivePanel::Activate()
{
    m_active = true;
    colourPath();
    if (OnChangeActive)
        OnChangeActive(this);
}

void TCustomDrivePanel::Deactivate()
{
    m_active = false;
    colourPath();
}

void TCustomDrivePanel::arrangeToolBars()
{
    zb::platform::ArrangeToolBarRows(m_barRows, {TBToolbar1, FileToolbar}, m_barRow->width());
}

// The filter watches without swallowing: the event goes on to the base class and then to the
// widget. Arranging on LayoutRequest as well as on Resize catches bars that grow while the row
// keeps its width.
bool TCustomDrivePanel::eventFilter(QObject *Watched, QEvent *Event)
{
    // Its width or the bars' own widths (a style or caption change) changed.
    if (Watched == m_barRow && (Event->type() == QEvent::Resize || Event->type() == QEvent::LayoutRequest))
        arrangeToolBars();
    if (Watched == PathLabel && Event->type() == QEvent::MouseButtonPress) {
        ListView->setFocus();
        Activate();
    }
    return QFrame::eventFilter(Watched, Event);
}

// StatusLineText decides whether a text is shown at all. If it returns nothing, the line and its
// colour both stay as they were.
void TCustomDrivePanel::ShowStatusText(const QString &Text, TSTStatusLevel Level)
{
    const std::optional<QString> shown = StatusLineText(Text);
    if (!shown)
        return;
    switch (Level) {
    case sHint: m_statusColor = QApplication::palette().color(QPalette::ToolTipBase); break;
    case sWarning: m_statusColor = QApplication::palette().color(QPalette::Highlight); break;
    case sError:
    case sFatalError: m_statusColor = Qt::red; break;
    default: m_statusColor = QApplication::palette().color(QPalette::WindowText); break;
    }
    // The member keeps the text with its line feeds, while the label gets a copy without the first
    // one, so "a\nb" is shown as "ab".
    m_statusText = *shown;
    QString line = m_statusText;
    const int lf = line.indexOf(QLatin1Char('\n'));
    if (lf >= 0)
        line.remove(lf, 1);
    QPalette p = StatusBar->palette();
    p.setColor(QPalette::WindowText, m_statusColor);
    StatusBar->setPalette(p);
    StatusBar->setText(QStringLiteral("  ") + line);
}

// The three actions are visible just for an FTP root; their enabled state follows its state and
// connection. The owner is told on every call, changed or not, so it can adjust its own buttons.
void TCustomDrivePanel::UpdateFtpActions()
{
    TSTBaseFTPVNode *ftp = FtpRoot();
    const TFtpPanelActions a = ftp ? FtpPanelActions(ftp->GetState(), ftp->Connected()) : TFtpPanelActions{};
    for (auto [act, on] : {std::pair{ac_FTPConnect, a.Connect}, std::pair{ac_FTPDisconnect, a.Disconnect},
                           std::pair{ac_FTPCancel, a.Cancel}}) {
        act->setVisible(ftp != nullptr);
        act->setEnabled(on);
    }
    if (OnChangeVisibleButton)
        OnChangeVisibleButton(this);
}

void TCustomDrivePanel::ftpStateChanged(TSTBaseFTPVNode *Root, TSTFTPState State)
{
    StatusBar->update();
    UpdateFtpActions();
    if (OnChangeFTPState)
        OnChangeFTPState(Root, State);
}

// Connects the current node if there is one, otherwise the root, and then opens the folder. A
// current node that is not an FTP node ends the call without a connection attempt.
void TCustomDrivePanel::ConnectRoot()
{
    TSTBaseFTPVNode *ftp = FtpRoot();
    if (!ftp)
        return;
    TSTBaseVNode *node = CurrentNode();
    auto *site = dynamic_cast<TSTBaseFTPVNode *>(node ? node : ftp);
    if (!site)
        return;
    // The count keeps Busy() true for as long as Connect runs. It is a number and not a flag, so
    // one finished command would not clear the mark of another.
    ++m_commands;
    const bool connected = site->Connect();
    --m_commands;
    if (!connected) {
        // 530 is the FTP reply for a refused login. That case goes to the owner, which can ask for
        // other credentials; other failures return without this callback.
        if (OnLogonRefused && ftp->Client()->statusCode() == 530)
            OnLogonRefused(ftp);
        return;
    }
    // Asked for again because connecting may have changed the current node, and the pointer read
    // before the call may no longer be the right one.
    node = CurrentNode();
    TSTBaseVNode *shown = node ? node : ftp;
    // The node must belong to this panel's root and accept a change before it is opened.
    // Otherwise, and if nothing was current, the root is recorded as the current node so that
    // later commands have a folder to work on.
    if (shown->GetRootClass() == Root() && shown->CanChange()) {
        shown->Change();
        shown->Expand();
    } else if (!node) {
        ftp->SetRootVarNode(QStringLiteral("Current Node"), shown->GetRootClass());
    }
    rootsChanged();
}

// ---- commands ---------------------------------------------------------------

void TCustomDrivePanel::CopySelectedTo(TSTBaseVNode *Target, TSTHowCopy HowCopy)
{
    auto *target = dynamic_cast<TSTBaseFilesVNode *>(Target);
    // The copy takes the list's selection from the folder it shows; nothing
    // before a row was ever selected.
    auto *from = dynamic_cast<TSTBaseFilesVNode *>(CurrentNode());
    if (!FilesRoot() || !target || !from || !SelectedNode())
        return;
    // The folder being copied from runs the job, not the target. It reads the selected rows from
    // the list and asks its questions through the handlers set in bindRoot.
    from->CopyFiles(static_cast<TSTNodeListView *>(ListView), target, HowCopy);
}

// The folder that holds the selected item does the deleting, working from the rows selected in the
// list. A selected node without a parent, such as a root, is therefore left alone.
void TCustomDrivePanel::DeleteSelected()
{
    TSTBaseVNode *selected = SelectedNode();
    auto *parent = selected ? dynamic_cast<TSTBaseFilesVNode *>(selected->GetParent()) : nullptr;
    if (!FilesRoot() || !parent)
        return;
    parent->DeleteFiles(static_cast<TSTNodeListView *>(ListView));
}

// Unlike deleting, this is asked of the selected node itself and not of its parent.
void TCustomDrivePanel::ChangeAttributes()
{
    auto *selected = dynamic_cast<TSTBaseFilesVNode *>(SelectedNode());
    if (!FilesRoot() || !selected)
        return;
    selected->ChangeAttr(static_cast<TSTNodeListView *>(ListView));
}

// The result is false when the node reports failure and also when no file folder is open.
bool TCustomDrivePanel::MakeFolder()
{
    auto *current = dynamic_cast<TSTBaseFilesVNode *>(CurrentNode());
    return FilesRoot() && current && current->MakeFolder();
}

void TCustomDrivePanel::SelectAll()
{
    auto *current = dynamic_cast<TSTBaseFilesVNode *>(CurrentNode());
    if (FilesRoot() && current)
        current->SelectAllFiles();
}

// Opens the in-place editor on the focused row. The focused cell may lie in another column, so the
// index is moved to column 0, which holds the name.
void TCustomDrivePanel::RenameFocused()
{
    ListView->setFocus();
    const QModelIndex index = ListView->currentIndex();
    if (index.isValid())
        ListView->edit(index.siblingAtColumn(0));
}

void TCustomDrivePanel::Refresh()
{
    m_nodes->Refresh(nullptr);
}

void TCustomDrivePanel::GotoUp()
{
    m_nodes->GotoUp();
    rootsChanged();
}

// While the tree is dropped down the request is ignored and not remembered, so a caller that still
// wants the change has to repeat it once the popup is closed.
void TCustomDrivePanel::SetPathEditEnabled(bool Enabled)
{
    if (!STDropDownEdit->Dropping())
        STDropDownEdit->setEnabled(Enabled);
}

// ---- the editor -------------------------------------------------------------

QString TCustomDrivePanel::EditorFolder()
{
    if (!s_editorFolder.isEmpty())
        return s_editorFolder;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&TCustomDrivePanel::EditorFolder), &info) && info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    return QCoreApplication::applicationDirPath();
}

void TCustomDrivePanel::SetEditorFolder(const QString &Folder)
{
    s_editorFolder = Folder;
}

// The editor library is loaded before the selection is checked, so an exception from loading comes
// out even when no file is selected. Folders and links are not opened. The action handlers turn
// exceptions into a message; a direct caller has to do so itself.
void TCustomDrivePanel::OpenSelected(bool ViewOnly)
{
    const TGetIQuendel getEditor = QuendelLibrary::Load(EditorFolder());
    auto *node = dynamic_cast<TSTBaseFilesVNode *>(SelectedNode());
    if (!node || node->IsFolder() || node->IsLink)
        return;
    QString name = node->GetName();
    // One trailing separator is cut, so "a.htm/" reaches QuendelFormClass as "a.htm" and the
    // choice of form is made on the plain file name.
    if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')))
        name.chop(1);
    IQuendel *editor = nullptr;
    getEditor(&editor, qobject_cast<QApplication *>(QCoreApplication::instance()), QuendelFormClass(name, ViewOnly));
    if (!editor)
        return;
    // The node and the handlers are in place before ShowEditor, so an event raised while the form
    // opens already finds them.
    editor->SetFileNode(node);
    editor->SetOnCloseForm([this](IQuendel *E, TCloseAction &A) { editorClosed(E, A); });
    editor->SetOnCloseQuery([this](IQuendel *E, bool &C, bool &S) { editorCloseQuery(E, C, S); });
    // A saved file shows its new size and time in the listing, unless the
    // panel is busy (its Refresh is off then).
    editor->SetOnSaveFile([this](IQuendel *, bool &) {
        if (ac_Refresh->isEnabled())
            Refresh();
    });
    editor->ShowEditor(ViewOnly ? 1 : 0);
    if (OnOpenFile)
        OnOpenFile(this, editor);
    // The owner took its own reference.
    editor->Release();
}

// Answers through two flags: whether the form may close and whether it has to save first. An
// unchanged or view-only text closes without a question and without saving.
void TCustomDrivePanel::editorCloseQuery(IQuendel *Editor, bool &CanClose, bool &CanSave)
{
    CanClose = true;
    CanSave = false;
    if (!Editor->GetModified() || Editor->GetViewOnly())
        return;
    // The node is gone when its folder was refreshed and the file is no
    // longer there: the editor's own name for it then.
    TSTBaseVNode *node = Editor->GetFileNode();
    const QString text = QStringLiteral("The text in the \"%1\" file has changed.").arg(node ? node->GetName() : Editor->GetCaption())
                         + QStringLiteral("\n\r") + QStringLiteral("Do you want to save the changes ?");
    const int answer = zb::platform::MessageDlg(text, zb::platform::TMsgDlgType::mtWarning,
                                                zb::platform::mbYes | zb::platform::mbNo | zb::platform::mbCancel, this);
    // Yes closes and saves, No closes without saving, and Cancel keeps the editor open and saves
    // nothing.
    CanClose = answer != zb::platform::mrCancel;
    CanSave = answer == zb::platform::mrYes;
}

// caFree asks for the form to be freed rather than hidden. The owner is told from here so that it
// can drop the editor from its own records.
void TCustomDrivePanel::editorClosed(IQuendel *Editor, TCloseAction &Action)
{
    Action = caFree;
    if (OnCloseFile)
        OnCloseFile(this, Editor);
}

// ---- prompts ----------------------------------------------------------------

void TCustomDrivePanel::confirmCopy(TSTBaseFilesVNode *Node, int Count, QString &Path, bool &InThread, bool &Accept)
{
    Tfrm_FTPCopyFiles dlg(this);
    dlg.SetFilePath(Node->GetParent() ? Node->GetParent()->GetName() : QString());
    dlg.SetFileName(Count < 2 ? Node->GetCaption() : ItemsText(Count));
    Accept = dlg.Execute(Path, InThread);
}

// The kind, folder or file, is named for a single item alone, as a group may mix both. The dialog
// has no background choice, so InThread goes back as the node passed it.
void TCustomDrivePanel::confirmDelete(TSTBaseFilesVNode *Node, int Count, bool &InThread, bool &Accept)
{
    Tfrm_DeleteFiles dlg(this);
    if (Count < 2) {
        dlg.SetTypeFile(Node->IsFolder() ? QStringLiteral("folder") : QStringLiteral("file"));
        dlg.SetFileName(Node->GetCaption());
    } else {
        dlg.SetFileName(ItemsText(Count));
    }
    Accept = dlg.Execute();
    (void)InThread;
}

void TCustomDrivePanel::askMakeFolder(TSTBaseFilesVNode *Parent, QString &NewFolder, bool &Accept)
{
    Tfrm_FTPMakeFolder dlg(this);
    dlg.SetFilePath(Parent->GetName());
    Accept = dlg.Execute(NewFolder);
}

// For a group the details of one file would mislead, so name, date, size and icon are filled in
// for a single item only. Attr, InThread and SubFolders carry the choices back to the node.
void TCustomDrivePanel::askAttributes(TSTBaseFTPVNode *Node, QString &Attr, bool Group, bool &SubFolders,
                                      bool &InThread, bool &Accept)
{
    Tfrm_FTPAttr dlg(this);
    if (!Group) {
        dlg.SetFilePath(Node->GetParent() ? Node->GetParent()->GetName() : QString());
        dlg.SetFileName(Node->GetCaption());
        // Date and Time are two separate values on the node. The day is taken from the first and
        // the clock time from the second, and the other half of each is ignored.
        dlg.SetFileDate(dateTimeOf(Node->Date).date().toString(Qt::ISODate));
        dlg.SetFileTime(dateTimeOf(Node->Time).time().toString(Qt::ISODate));
        dlg.SetFileSize(FormatSizeText(Node->Size));
        dlg.SetImages(m_imagesLarge.get());
        dlg.SetImageIndex(Node->ImageIndex);
    }
    Accept = dlg.Execute(Attr, Group, InThread, SubFolders);
}

// Old is the file already in place and New the one that would replace it; the path and name shown
// are those of Old. ForAll and ForAllSet bring back an answer meant for further files, while
// Result holds the one for this file.
void TCustomDrivePanel::askOverwrite(TSTBaseFilesVNode *Old, TSTBaseFilesVNode *New, bool &ForAll,
                                     TSTOverwriteSet &ForAllSet, TSTOverwriteSet &Result)
{
    Tfrm_FTPOverwrite dlg(nullptr);
    dlg.SetNewFile(New->Size, dateTimeOf(New->Date), dateTimeOf(New->Time));
    dlg.SetExistFile(Old->Size, dateTimeOf(Old->Date), dateTimeOf(Old->Time));
    dlg.SetFilePath(Old->GetName());
    dlg.SetFileName(Old->GetCaption());
    Result = dlg.Execute(ForAll, ForAllSet);
}

// ---- views ------------------------------------------------------------------

void TCustomDrivePanel::setStyle(TViewStyle Style)
{
    ListView->SetViewStyle(Style);
    // The style is read back from the view, so the member holds what the view reports and not
    // merely what was asked for.
    m_listStyle = ListView->GetViewStyle();
    ListView->Columns->Update();
}

TViewStyle TCustomDrivePanel::ListStyle() const
{
    return m_listStyle;
}

void TCustomDrivePanel::SetListStyle(TViewStyle)
{
    // Whatever was stored, the panel shows the report view.
    ac_ReportIcon->trigger();
    m_listStyle = vsReport;
}

// A stored width of 0 means that none was set, and the edit's actual width is used instead.
int TCustomDrivePanel::PopupEditWidth() const
{
    return m_popupEditWidth ? m_popupEditWidth : STDropDownEdit->width();
}

// The number is kept as given, but at most 2000 is demanded from the layout: 5000 is stored as
// 5000 and sets a minimum of 2000.
void TCustomDrivePanel::SetPopupEditWidth(int Width)
{
    m_popupEditWidth = Width;
    STDropDownEdit->setMinimumWidth(std::min(Width, 2000));
}

int TCustomDrivePanel::PopupWidth() const
{
    return STDropDownEdit->GetPopupWidth();
}

// The popup is not made narrower than the edit above it: with an edit width of 350, a request for
// 200 gives 350. When both are restored, SetPopupEditWidth therefore has to come first.
void TCustomDrivePanel::SetPopupWidth(int Width)
{
    STDropDownEdit->SetPopupWidth(std::max(Width, PopupEditWidth()));
}

// Gives text such as "Name=200,Size=80" in the form SetColumnWidths reads. Sorting makes the same
// widths give the same text, whatever order the map is walked in.
QString TCustomDrivePanel::ColumnWidths() const
{
    QStringList out;
    for (auto it = m_columnWidths.cbegin(); it != m_columnWidths.cend(); ++it)
        out << it.key() + QLatin1Char('=') + QString::number(it.value());
    out.sort();
    return out.join(QLatin1Char(','));
}

// Adds to the remembered widths and leaves captions not mentioned as they are. Pairs that make no
// sense are passed over: "=50" has no caption, "Size=x" no number and "Size=0" no usable width.
void TCustomDrivePanel::SetColumnWidths(const QString &Widths)
{
    for (const QString &pair : Widths.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // The last equals sign is the separator, so a caption may contain one itself: "a=b=120"
        // means caption "a=b" and width 120.
        const qsizetype eq = pair.lastIndexOf(QLatin1Char('='));
        bool ok = false;
        const int width = eq > 0 ? pair.mid(eq + 1).toInt(&ok) : 0;
        if (ok && width > 0)
            m_columnWidths.insert(pair.left(eq), width);
    }
    // The columns shown now take them too.
    TBaseLVColumns *columns = ListView->Columns;
    for (int i = 0; i < columns->Count; ++i)
        if (const auto it = m_columnWidths.constFind(columns->GetCaption(i)); it != m_columnWidths.cend())
            columns->SetWidth(i, it.value());
}

int TCustomDrivePanel::PopupHeight() const
{
    return STDropDownEdit->GetPopupHeight();
}

// The popup gets at least the height of the edit, so a small or negative stored value still leaves
// something to see.
void TCustomDrivePanel::SetPopupHeight(int Height)
{
    STDropDownEdit->SetPopupHeight(std::max(Height, STDropDownEdit->height()));
}

// Sorts by the clicked column. The order is kept in root variables, so it holds for the root as a
// whole and not just for the folder shown.
void TCustomDrivePanel::columnClick(int Column)
{
    if (!FilesRoot())
        return;
    static const TSTFilesVNodeSorts keys[] = {sName, sSize, sModification, sLinkPath, sDescript};
    // The position in the table is the column number, so column 1 sorts by size. A column outside
    // 0 to 4 sorts by name.
    const TSTFilesVNodeSorts key = Column >= 0 && Column < 5 ? keys[Column] : sName;
    TBaseLVColumns *columns = ListView->Columns;
    // A column without a mark gets hbDown and a second click turns it to hbUp. Two clicks on the
    // size column thus give SortInvert 0 and then 1. The other columns lose their marks below, so
    // returning to one of them starts with hbDown again.
    const TSTListHeaderBitmap mark = columns->GetSortBitmap(Column) == hbDown ? hbUp : hbDown;
    for (int i = 0; i < columns->Count; ++i)
        if (i != Column)
            columns->SetSortBitmap(i, hbNone);
    columns->SetSortBitmap(Column, mark);
    Root()->SetRootVar(QStringLiteral("Sort"), int(key));
    Root()->SetRootVar(QStringLiteral("SortInvert"), int(mark == hbUp));
    TSTBaseVNode *current = CurrentNode();
    // Checked after the variables are set: a node that still reports itself as sorted is not
    // sorted again and its list items are left as they are.
    if (current && !current->GetSorted()) {
        current->SortChilds();
        current->CreateListItems();
    }
}

void TCustomDrivePanel::treeChanged(TSTBaseVNode *Node, bool ByUser)
{
    // Choosing a folder in the dropped-down tree finishes the choice, so the popup closes. Changes
    // not made by the user leave it open.
    if (ByUser && STDropDownEdit->Popup() && STDropDownEdit->Popup()->Running())
        STDropDownEdit->Popup()->ClosePopup(true);
    // This writes the current node's path into the edit, so the showPath call for the new node has
    // to follow it. With a null Node the current path stays.
    rootsChanged();
    // The folder being opened selects its item before it becomes the
    // current one: the edit shows the item's folder, not the one before.
    showPath(Node);
}

// Pos.x() is a row number here. A negative row, or a row without a node, means the drop fell
// beside the items, and the folder the list shows is returned.
TSTBaseVNode *TCustomDrivePanel::dropNode(TSTVirtualListView *List, QPoint Pos) const
{
    if (!List || !List->Nodes)
        return nullptr;
    const int item = Pos.x();
    if (item >= 0)
        if (TSTBaseVNode *node = List->NodeOf(item))
            return node;
    return List->Nodes->CurrentNode();
}

// Used both while dragging, with no TargetNode, and at the drop, where the node is wanted.
// *TargetNode is written on success only, so the caller must not read it after a false result.
bool TCustomDrivePanel::dropAcceptable(TSTVirtualListView *Source, TSTVirtualListView *Target, QPoint Pos,
                                       TSTBaseVNode **TargetNode) const
{
    if (!Source || !Target || Source == Target)
        return false;
    TSTBaseVNode *from = Source->Nodes ? Source->Nodes->CurrentNode() : nullptr;
    TSTBaseVNode *to = dropNode(Target, Pos);
    if (!from || !to)
        return false;
    // Both ends are checked, as a copy reads from one and writes to the other. A local node fails
    // the cast and passes; an FTP node needs a live connection.
    for (TSTBaseVNode *node : {from, to}) {
        auto *ftp = dynamic_cast<TSTBaseFTPVNode *>(node->GetRootClass());
        if (ftp && !ftp->Connected())
            return false;
    }
    if (TargetNode)
        *TargetNode = to;
    return true;
}
