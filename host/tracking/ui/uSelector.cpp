/*
 * Shows the local folders as a lazily loaded tree of check boxes and turns the user's checks into
 * entries of the rule list m_rules. Expanding a node reads its subfolders once and sets each child
 * from its own rule or else from the parent. A change of a check box spreads to the loaded
 * descendants and is then reported to the rules. Since itemChanged fires for program changes as
 * well as clicks, the flags m_expanding, m_propagating and m_showing tell checkChanged() which
 * ones to pass over. Prepare() runs once, before the window first appears, and needs the rules and
 * the preset folder already set.
 */
#include "host/tracking/ui/uSelector.h"

#include "host/tracking/uTrackingCode.h"

#include <QtCore/QDir>
#include <QtGui/QAction>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileIconProvider>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace zb::host {

namespace {

// Each node carries its full path under the first role; the second marks a node whose subfolders
// have been read.
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kLoadedRole = Qt::UserRole + 2;

QString pathOf(const QTreeWidgetItem *Node)
{
    return Node->data(0, kPathRole).toString();
}

bool checkedOf(const QTreeWidgetItem *Node)
{
    return Node->checkState(0) == Qt::Checked;
}

// Hidden folders are left out, as QDir lists them only on request. A folder without visible
// subfolders gives an empty list, which expand() uses to drop the expand arrow.
QStringList subFolders(const QString &Path)
{
    return QDir(Path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

} // namespace

TfrmSelector::TfrmSelector(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSelector"));
    setWindowTitle(QStringLiteral("Folders for scanning"));
    setProperty("HelpContext", 26300);
    setWindowFlag(Qt::Tool);
    setSizeGripEnabled(true);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("DirTree"));
    m_tree->setProperty("HelpContext", 26301);
    m_tree->setHeaderHidden(true);
    m_tree->setIndentation(19);
    m_edFileMask = new QLineEdit(DefaultPageMasks, this);
    m_edFileMask->setObjectName(QStringLiteral("edFileMask"));
    m_edFileMask->setProperty("HelpContext", 26302);
    m_fileMask = DefaultPageMasks;
    m_acSet = new QAction(QStringLiteral("Set"), this);
    m_acSet->setObjectName(QStringLiteral("acSetFileMask"));
    m_acSet->setEnabled(false);
    auto *set = new QPushButton(m_acSet->text(), this);
    set->setObjectName(QStringLiteral("btnSetFileMask"));
    set->setAutoDefault(false);
    set->setEnabled(false);
    connect(set, &QPushButton::clicked, m_acSet, &QAction::trigger);
    // The push button is not tied to the action by Qt, so its enabled state is copied whenever the
    // action changes.
    connect(m_acSet, &QAction::changed, set, [this, set] { set->setEnabled(m_acSet->isEnabled()); });
    connect(m_acSet, &QAction::triggered, this, &TfrmSelector::acSetFileMaskExecute);
    // textEdited fires for typing only, so SetFileMask() can fill the field without enabling
    // "Set".
    connect(m_edFileMask, &QLineEdit::textEdited, this, [this] { m_acSet->setEnabled(true); });
    connect(m_edFileMask, &QLineEdit::returnPressed, this, &TfrmSelector::acSetFileMaskExecute);
    connect(m_edFileMask, &QLineEdit::editingFinished, this, &TfrmSelector::acSetFileMaskExecute);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *mask = new QHBoxLayout;
    mask->addWidget(m_edFileMask, 1);
    mask->addWidget(set);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Check folders where you keep local copies of your Web pages"), this));
    layout->addWidget(m_tree, 1);
    layout->addWidget(new QLabel(QStringLiteral("File types and masks:"), this));
    layout->addLayout(mask);
    layout->addWidget(buttons);
    resize(420, 480);

    // The root of the local file system; folders load as they expand.
    auto *root = new QTreeWidgetItem(m_tree, QStringList{QStringLiteral("/")});
    root->setData(0, kPathRole, QStringLiteral("/"));
    root->setIcon(0, QFileIconProvider().icon(QFileIconProvider::Drive));
    root->setFlags(root->flags() | Qt::ItemIsUserCheckable);
    root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    root->setCheckState(0, Qt::Unchecked);
    // Connected only after the root has its state, so that the set-up above does not reach
    // checkChanged().
    connect(m_tree, &QTreeWidget::itemExpanded, this, &TfrmSelector::expand);
    connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *node, int) { checkChanged(node); });
}

TfrmSelector::~TfrmSelector() = default;

void TfrmSelector::SetFileMask(const QString &Mask)
{
    m_fileMask = Mask;
    m_edFileMask->setText(Mask);
}

QString TfrmSelector::FileMaskText() const
{
    return m_edFileMask->text();
}

// Reached from the button, from Enter and when the field loses the focus. Only the stored mask is
// trimmed; the field keeps the text as typed.
void TfrmSelector::acSetFileMaskExecute()
{
    m_fileMask = m_edFileMask->text().trimmed();
    m_acSet->setEnabled(false);
}

void TfrmSelector::setState(QTreeWidgetItem *Node, bool Checked)
{
    Node->setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked);
}

void TfrmSelector::expand(QTreeWidgetItem *Node)
{
    // Set before anything else, because marking the node as loaded and setting the children's
    // states both emit itemChanged, and none of that is a choice of the user to be stored as a
    // rule.
    m_expanding = true;
    const QString path = pathOf(Node);
    if (!Node->data(0, kLoadedRole).toBool()) {
        Node->setData(0, kLoadedRole, true);
        const QIcon folder = QFileIconProvider().icon(QFileIconProvider::Folder);
        for (const QString &name : subFolders(path)) {
            auto *child = new QTreeWidgetItem(Node, QStringList{name});
            const QString childPath = TSelectorRules::Normalise(QDir(path).filePath(name));
            child->setData(0, kPathRole, childPath);
            child->setIcon(0, folder);
            child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
            // Each new child is looked into one level deep, only to decide whether it gets an
            // expand arrow.
            child->setChildIndicatorPolicy(subFolders(childPath).isEmpty() ? QTreeWidgetItem::DontShowIndicator
                                                                           : QTreeWidgetItem::ShowIndicator);
            // Qt draws a check box only for an item that has a check state, so one is given here
            // even though the loop below sets it again.
            child->setCheckState(0, Qt::Unchecked);
        }
    }
    if (const auto own = m_rules.Entry(path); own && *own != checkedOf(Node))
        setState(Node, *own);
    // A child without its own rule inherits this state. With "/www" checked and a rule of false
    // for "/www/old", expanding "/www" leaves "old" unchecked and checks its siblings.
    const bool state = checkedOf(Node);
    for (int i = 0; i < Node->childCount(); ++i) {
        QTreeWidgetItem *child = Node->child(i);
        const auto own = m_rules.Entry(pathOf(child));
        setState(child, own ? *own : state);
    }
    m_expanding = false;
}

// Handles a changed check box: copies the new state to the loaded descendants, then records it in
// the rules. Nodes not loaded yet need nothing, as expand() takes their state from the parent.
void TfrmSelector::checkChanged(QTreeWidgetItem *Node)
{
    if (m_expanding || m_propagating)
        return;
    const bool state = checkedOf(Node);
    if (Node->childCount() > 0) {
        // Every setState() below emits itemChanged again; the flag keeps those nested calls from
        // adding a rule per descendant.
        m_propagating = true;
        std::function<void(QTreeWidgetItem *)> down = [&](QTreeWidgetItem *n) {
            for (int i = 0; i < n->childCount(); ++i) {
                setState(n->child(i), state);
                down(n->child(i));
            }
        };
        down(Node);
        m_propagating = false;
    }
    // While Prepare() shows the existing rules, the tree may change but the rule list must not.
    if (m_showing)
        return;
    m_rules.CheckChanged(pathOf(Node), state);
}

// Walks down by folder name, case-sensitively, and setExpanded() loads each level through
// expand(). For "/srv/www/site" it expands the root, "srv" and "www" and returns "site"
// unexpanded. A name not found, such as a hidden folder, gives null.
QTreeWidgetItem *TfrmSelector::OpenPath(const QString &Path)
{
    const QString target = TSelectorRules::Normalise(QDir::cleanPath(Path));
    if (!target.startsWith(QLatin1Char('/')))
        return nullptr;
    QTreeWidgetItem *node = m_tree->topLevelItem(0);
    node->setExpanded(true);
    const QStringList parts = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        QTreeWidgetItem *next = nullptr;
        for (int i = 0; i < node->childCount() && !next; ++i) {
            if (node->child(i)->text(0) == part)
                next = node->child(i);
        }
        if (!next)
            return nullptr;
        node = next;
        if (node != nullptr && pathOf(node) != target)
            node->setExpanded(true);
    }
    return node;
}

// Works through itemChanged, so checkChanged() does the spreading and recording. A folder already
// in that state causes no signal and no rule.
void TfrmSelector::SetChecked(const QString &Path, bool Checked)
{
    if (QTreeWidgetItem *node = OpenPath(Path))
        setState(node, Checked);
}

void TfrmSelector::Prepare()
{
    if (m_prepared)
        return;
    m_prepared = true;
    m_showing = true;
    QTreeWidgetItem *root = m_tree->topLevelItem(0);
    if (const auto own = m_rules.Entry(QStringLiteral("/")))
        setState(root, *own);
    QTreeWidgetItem *preset = m_preset.isEmpty() ? nullptr : OpenPath(m_preset);
    if (preset)
        m_tree->setCurrentItem(preset);
    m_showing = false;
    // Done after m_showing is cleared, so that the preset folder becomes a real rule. Existing
    // rules take precedence, and then the preset is only made the current node.
    if (preset && m_rules.IsEmpty())
        setState(preset, true);
}

void TfrmSelector::showEvent(QShowEvent *event)
{
    // Has to come before the base handler so that the tree is ready when the window appears. Later
    // show events find m_prepared set.
    Prepare();
    QDialog::showEvent(event);
}

} // namespace zb::host
