/*
 * Lets the user walk the folders of an FTP server and pick the initial one. The browser object
 * holds the connection and the node tree; the widgets mirror it, and showTree rebuilds them after
 * a connect or a choice. Tree, list, combo box and level-up button all lead to ChooseNode. Two
 * flags guard against re-entry: m_busy while a request runs, since requests process events, and
 * m_filling while the views are rebuilt, since their signals would look like choices.
 */
#include "tools/audit/ui/FTPdirSelectDlg.h"

#include "tools/audit/ui/FTPoptions.h"
#include "tools/audit/ui/SiteSessionJobs.h"

#include "components/controls/HETreeView.h"

#include "platform/ui/Dialogs.h"

#include <QtCore/QScopedValueRollback>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

QIcon imageIcon(const QWidget *W, int Image)
{
    QStyle *style = W->style();
    switch (Image) {
    case diLink: return style->standardIcon(QStyle::SP_FileLinkIcon);
    case diFolderSelected: return style->standardIcon(QStyle::SP_DirOpenIcon);
    case diFolder: return style->standardIcon(QStyle::SP_DirClosedIcon);
    case diUp: return style->standardIcon(QStyle::SP_FileDialogToParent);
    default: return style->standardIcon(QStyle::SP_FileIcon);
    }
}

// Stores the node's address as a number, which nodeOf turns back. It keeps nothing alive, so an
// item is good only as long as its node.
QVariant nodeData(const TDirNode *Node)
{
    return QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(Node));
}

} // namespace

// Builds the widgets and wires them, but opens no connection; that waits for the first showEvent.
TfrmFTPdir::TfrmFTPdir(QWidget *Owner, const TFTPConnectionValues &Values, const QString &ProxyServer)
    : QDialog(Owner, Qt::Tool), m_browser(Values, ProxyServer)
{
    setObjectName(QStringLiteral("frmFTPdir"));
    setProperty("HelpContext", 5300);
    setWindowTitle(QStringLiteral("Select initial directory"));
    setSizeGripEnabled(true);
    resize(518, 439);
    auto *layout = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Directory"), this));
    cbDir = new QComboBox(this);
    cbDir->setObjectName(QStringLiteral("cbDir"));
    cbDir->setPlaceholderText(QStringLiteral("/"));
    top->addWidget(cbDir, 1);
    btnLevelUp = new QToolButton(this);
    btnLevelUp->setObjectName(QStringLiteral("btnLevelUp"));
    btnLevelUp->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    btnLevelUp->setEnabled(false);
    top->addWidget(btnLevelUp);
    layout->addLayout(top);

    auto *split = new QSplitter(Qt::Horizontal, this);
    DirTree = new THETreeView(split);
    DirTree->setObjectName(QStringLiteral("DirTree"));
    DirTree->setHeaderHidden(true);
    DirTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DirTree->setMinimumWidth(180);
    DirView = new QListWidget(split);
    DirView->setObjectName(QStringLiteral("DirView"));
    DirView->setViewMode(QListView::ListMode);
    DirView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    split->setChildrenCollapsible(false);
    layout->addWidget(split, 1);

    StatusPanel = new QPlainTextEdit(this);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->setReadOnly(true);
    StatusPanel->setMaximumHeight(80);
    layout->addWidget(StatusPanel);

    auto *bottom = new QHBoxLayout;
    cbxDebug = new QCheckBox(QStringLiteral("Show server response"), this);
    cbxDebug->setObjectName(QStringLiteral("cbxDebug"));
    cbxDebug->setChecked(true);
    bottom->addWidget(cbxDebug, 1);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *connection = buttons->addButton(QStringLiteral("Connection"), QDialogButtonBox::ActionRole);
    connection->setObjectName(QStringLiteral("btnConnection"));
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addWidget(buttons);
    zb::platform::AddHelpButton(buttons, 5300);
    layout->addLayout(bottom);

    // Only hides the panel: server lines are still appended, and those that came meanwhile are
    // there when it is shown again.
    connect(cbxDebug, &QCheckBox::toggled, StatusPanel, &QWidget::setVisible);
    connect(connection, &QPushButton::clicked, this, &TfrmFTPdir::EditConnection);
    // The folder must be taken before accept, which runs done and closes the browser. With nothing
    // selected the dialog is accepted and m_folder stays as it was.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (m_browser.Selected())
            m_folder = m_browser.Accept();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Clearing and refilling the tree also changes its current item; m_filling tells those changes
    // from the user's.
    connect(DirTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *Item) {
        if (!m_filling && Item)
            ChooseNode(nodeOf(Item));
    });
    // The top folder stays open.
    connect(DirTree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *Item) {
        if (!Item->parent())
            DirTree->expandItem(Item);
    });
    connect(DirView, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *Item) {
        if (TDirNode *selected = m_browser.Selected())
            ChooseNode(selected->Child(Item->text()));
    });
    // This signal comes from the user's choice only, not from setCurrentIndex, so it needs no
    // m_filling test.
    connect(cbDir, &QComboBox::activated, this, [this](int Index) {
        ChooseNode(reinterpret_cast<TDirNode *>(cbDir->itemData(Index).value<quintptr>()));
    });
    // Goes up from the combo box's folder, not from the selected node, which may be another one;
    // showTree enables the button by the same rule.
    connect(btnLevelUp, &QToolButton::clicked, this, [this] {
        if (TDirNode *node = m_browser.ComboSelected(); node && node->Parent)
            ChooseNode(node->Parent);
    });

    m_browser.OnStatus = [this](const QString &Line) { StatusPanel->appendPlainText(Line); };
    m_browser.OnProgressText = [this](const QString &Text) { progress(Text); };
}

TfrmFTPdir::~TfrmFTPdir()
{
    delete m_progress.data();
}

TDirNode *TfrmFTPdir::nodeOf(const QTreeWidgetItem *Item)
{
    return Item ? reinterpret_cast<TDirNode *>(Item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

// Each call first removes the previous window, so an empty text just ends the display.
void TfrmFTPdir::progress(const QString &Text)
{
    delete m_progress.data();
    if (!Text.isEmpty())
        m_progress = ShowProgressWindow(Text, this);
}

void TfrmFTPdir::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    if (m_shown)
        return;
    m_shown = true;
    // The dialog may be shown more than once but connects by itself only the first time. The zero
    // timer lets the show event finish before the request starts.
    QTimer::singleShot(0, this, &TfrmFTPdir::Connect);
}

void TfrmFTPdir::Connect()
{
    // The client's requests process events while they wait: a choice made
    // meanwhile would change the tree under the running request.
    if (m_busy)
        return;
    const QScopedValueRollback<bool> busy(m_busy, true);
    // The items go before the request because they carry addresses of nodes from the earlier tree,
    // which must not be chosen any more.
    m_filling = true;
    DirTree->clear();
    DirView->clear();
    cbDir->clear();
    m_filling = false;
    m_browser.Connect();
    showTree();
}

void TfrmFTPdir::ChooseNode(TDirNode *Node)
{
    // While a request runs the choice waits for nothing: the views show
    // the browser's selection again when the request ends.
    if (!Node || m_busy)
        return;
    {
        // The inner block ends the busy state before the views are rebuilt, even if the request
        // throws; from then on m_filling does the guarding.
        const QScopedValueRollback<bool> busy(m_busy, true);
        m_browser.DirTreeChange(Node);
    }
    showTree();
}

// Walks the nodes depth first, parent before children, so the combo box lists folders in tree
// order. Two spaces per level show the nesting: a folder at depth 3 is indented by six.
void TfrmFTPdir::addItems(QTreeWidgetItem *Parent, TDirNode *Node, int Depth)
{
    auto *item = Parent ? new QTreeWidgetItem(Parent, {Node->Text}) : new QTreeWidgetItem(DirTree, {Node->Text});
    item->setData(0, Qt::UserRole, nodeData(Node));
    item->setIcon(0, imageIcon(this, Node == m_browser.Selected() ? Node->SelectedIndex : Node->ImageIndex));
    // The combo box takes folders only, plus the top node whatever its image; other nodes appear
    // in the tree alone.
    if (Node->ImageIndex == diFolder || !Parent) {
        cbDir->addItem(imageIcon(this, diFolder), QString(Depth * 2, QLatin1Char(' ')) + Node->Text, nodeData(Node));
        if (Node == m_browser.ComboSelected())
            cbDir->setCurrentIndex(cbDir->count() - 1);
    }
    for (const auto &child : Node->Children)
        addItems(item, child.get(), Depth + 1);
    item->setExpanded(Node->Expanded);
    if (Node == m_browser.Selected())
        DirTree->setCurrentItem(item);
}

// Rebuilds all views from the browser's state. Without a top node the tree and combo box stay
// empty.
void TfrmFTPdir::showTree()
{
    m_filling = true;
    DirTree->clear();
    cbDir->clear();
    DirView->clear();
    if (TDirNode *top = m_browser.Top()) {
        addItems(nullptr, top, 0);
        // Opens the top folder even when its node is not marked as expanded.
        DirTree->topLevelItem(0)->setExpanded(true);
    }
    for (const TDirNode *child : m_browser.DirView())
        new QListWidgetItem(imageIcon(this, child->ImageIndex), child->Text, DirView);
    const TDirNode *combo = m_browser.ComboSelected();
    btnLevelUp->setEnabled(combo && combo->Parent);
    m_filling = false;
}

void TfrmFTPdir::EditConnection()
{
    TfrmFTPoptions options(this, m_browser.Values);
    if (options.exec() == QDialog::Accepted)
        m_browser.ApplyOptions(options.Values());
    // Also runs after Cancel, so closing the options is a way to retry a failed connection. While
    // a request is running Connect returns at once.
    if (!m_browser.Connected())
        Connect();
}

// OK, Cancel and closing the window all pass through here, so the connection ends with any of
// them.
void TfrmFTPdir::done(int Result)
{
    m_browser.Close();
    QDialog::done(Result);
}
