/*
 * Builds and runs the modal options dialog of one site. A tree on the left selects pages in a
 * stack on the right, matched by name: a node's text is the object name of its page. The
 * constructor builds the widgets and then loads the site's profile, which fills them from the
 * site's TConfig. WriteToDialog and ReadFromDialog are the two directions between config and
 * widgets, so an option needs a line in both. Save and Apply go through ApplyChanges, which reads
 * the widgets back and stores the options; Execute wraps the whole run and refreshes the config
 * afterwards.
 */
#include "tools/audit/ui/uPelagorFrm.h"

#include "tools/audit/ui/FTPdirSelectDlg.h"

#include "tools/audit/engine/Configurator.h"
#include "tools/audit/engine/Site.h"

#include "components/controls/HETreeView.h"
#include "components/controls/RuledItemDelegate.h"

#include "platform/ui/Dialogs.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <functional>

namespace {

// Used for both halves of ApplyChanges, so one press of Apply can log this text twice.
const QString kProfileSavingError = QStringLiteral(
    "Profile saving error. It is recommended that you open Project Options dialog window and check up the current "
    "project options.");

// A mask list: one caption per item, edited in place. A press on an item
// edits it; a press below the items adds one and edits it.
class MaskListMouse : public QObject
{
public:
    // The list is the parent, so the filter is destroyed with it and needs no other owner. It is
    // installed on the viewport because that is the widget of an item view that receives the mouse
    // presses.
    explicit MaskListMouse(QListWidget *List) : QObject(List), m_list(List) { List->viewport()->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *Event) override
    {
        if (Event->type() != QEvent::MouseButtonPress)
            return false;
        auto *press = static_cast<QMouseEvent *>(Event);
        // Presses with Ctrl or Shift are left to the list, whose extended selection depends on
        // them.
        if (press->button() != Qt::LeftButton || press->modifiers() != Qt::NoModifier)
            return false;
        QListWidgetItem *item = m_list->itemAt(press->position().toPoint());
        if (!item) {
            // The press is consumed afterwards; otherwise the list would go on to handle a click
            // on empty space while the new item's editor is open.
            addAndEdit(m_list);
            return true;
        }
        // The editor opens when control is back in the event loop. The list has to handle this
        // press first, which is why the filter returns false, and that makes the item current and
        // selected. With the list as context the call is dropped if the list is destroyed in the
        // meantime.
        QTimer::singleShot(0, m_list, [list = m_list, item] { list->editItem(item); });
        return false;
    }

public:
    static void addAndEdit(QListWidget *List)
    {
        auto *item = new QListWidgetItem(List);
        // A QListWidgetItem is not editable by default, and editItem would have no effect without
        // this flag. An item that the user leaves blank may stay in the list, since captions skips
        // it when the options are read.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        List->setCurrentItem(item);
        List->editItem(item);
    }

private:
    QListWidget *m_list;
};

// A mask list: its rows ruled by the shared delegate (a style-sheet rule
// for the items would lose the selection's colours).
QListWidget *maskList(const QString &Name, QWidget *Parent)
{
    auto *list = new QListWidget(Parent);
    list->setObjectName(Name);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Leaves the edit key as the list's own trigger; mouse presses are turned into edits by
    // MaskListMouse.
    list->setEditTriggers(QAbstractItemView::EditKeyPressed);
    // A view does not take ownership of its delegate, so the list is made its parent.
    list->setItemDelegate(new zb::controls::TRuledItemDelegate(list));
    new MaskListMouse(list);
    return list;
}

// A text that wraps at the width it is given, so that the dialog keeps its
// size whatever the page holds.
QLabel *prose(const QString &Text, QWidget *Parent)
{
    auto *label = new QLabel(Text, Parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return label;
}

// The list under its header with the four buttons on its right.
QWidget *maskListBox(QListWidget *List, const QString &Header, QWidget *Parent)
{
    auto *box = new QWidget(Parent);
    auto *outer = new QVBoxLayout(box);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(prose(Header, box));
    auto *row = new QHBoxLayout;
    List->setParent(box);
    row->addWidget(List, 1);
    auto *buttons = new QVBoxLayout;
    const auto add = [&](const QString &Caption, auto Handler) {
        auto *b = new QPushButton(Caption, box);
        // The object name is the list's name plus the caption without spaces: "Clear all" on
        // SiteExclude gives "SiteExcludeClearall". Changing a caption therefore changes the name
        // as well.
        b->setObjectName(List->objectName() + Caption.simplified().remove(QLatin1Char(' ')));
        // With the list as context object, the handlers that capture it are disconnected when it
        // is destroyed.
        QObject::connect(b, &QPushButton::clicked, List, Handler);
        buttons->addWidget(b);
    };
    add(QStringLiteral("Add"), [List] { MaskListMouse::addAndEdit(List); });
    add(QStringLiteral("Edit"), [List] {
        if (QListWidgetItem *item = List->currentItem())
            List->editItem(item);
    });
    // Deleting a QListWidgetItem takes it out of its list. selectedItems returns a separate list
    // of pointers, so the loop is not disturbed by the items that vanish.
    add(QStringLiteral("Delete"), [List] { qDeleteAll(List->selectedItems()); });
    add(QStringLiteral("Clear all"), [List] { List->clear(); });
    buttons->addStretch(1);
    row->addLayout(buttons);
    outer->addLayout(row, 1);
    return box;
}

// Returns the masks in list order, trimmed and without blank ones; duplicates are kept. The items
// "*.gif ", "" and "*.png" give "*.gif" and "*.png".
QStringList captions(const QListWidget *List)
{
    QStringList out;
    for (int i = 0; i < List->count(); ++i) {
        const QString text = List->item(i)->text().trimmed();
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

// Replaces the whole contents of the list. Values that are blank are skipped, while the others are
// shown untrimmed; captions trims them on the way back. Each item needs the editable flag here for
// the same reason as in addAndEdit.
void setCaptions(QListWidget *List, const QStringList &Values)
{
    List->clear();
    for (const QString &value : Values) {
        if (value.trimmed().isEmpty())
            continue;
        auto *item = new QListWidgetItem(value, List);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
}

QLineEdit *lineEdit(const QString &Name, QWidget *Parent)
{
    auto *edit = new QLineEdit(Parent);
    edit->setObjectName(Name);
    return edit;
}

// An edit with a "..." button that fills it from a file or folder chooser.
QWidget *withChooser(QLineEdit *Edit, QWidget *Parent, std::function<QString(const QString &)> Choose)
{
    // Choose receives the present text as its starting point and returns the new one. An empty
    // result stands for a cancelled chooser and leaves the edit as it was, so a chooser cannot be
    // used to clear the field.
    auto *row = new QWidget(Parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    Edit->setParent(row);
    layout->addWidget(Edit, 1);
    auto *button = new QPushButton(QStringLiteral("..."), row);
    button->setObjectName(Edit->objectName() + QStringLiteral("Choose"));
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 16);
    layout->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, Edit, [Edit, Choose = std::move(Choose)] {
        const QString chosen = Choose(Edit->text());
        if (!chosen.isEmpty())
            Edit->setText(chosen);
    });
    return row;
}

} // namespace

TPelagorFrm::TPelagorFrm(QWidget *Owner, TSite &Site) : QDialog(Owner), m_site(Site)
{
    setObjectName(QStringLiteral("PelagorFrm"));
    setProperty("HelpContext", 5200);
    // One arg call with all three texts replaces the markers together, so a site description that
    // happens to contain "%3" is not expanded again.
    setWindowTitle(QStringLiteral("%1 :: Options :: %2 (%3)")
                       .arg(QStringLiteral("Dezezev"), m_site.Description, m_site.StartUrl()));
    resize(620, 425);
    buildPages();
    // Has to come before the width is measured, because a tree view measures the rows it has laid
    // out and collapsed sub-pages would not count. The cast in the measurement is needed since
    // QTreeView declares sizeHintForColumn protected, while its base class has it public.
    AuditSpecTree->expandAll();
    // The tree never narrower than its widest caption (bold top level,
    // indented sub-pages): the pages take the rest of the width.
    const int treeWidth = static_cast<const QAbstractItemView *>(AuditSpecTree)->sizeHintForColumn(0)
        + 2 * AuditSpecTree->frameWidth();
    AuditSpecTree->setMinimumWidth(treeWidth);
    // With the dialog 620 wide, a tree of 190 leaves 430 for the pages. These sizes replace the
    // provisional ones from buildPages.
    if (auto *split = qobject_cast<QSplitter *>(AuditSpecTree->parentWidget()))
        split->setSizes({treeWidth, width() - treeWidth});
    // The name is passed as a copy, because LoadProfile keeps a reference to its argument while it
    // works on the very config that holds the original. Without a config the widgets keep the
    // defaults from buildPages.
    if (TConfig *config = m_site.Config())
        LoadProfile(QString(config->SiteProfile));
    // Goes through the currentItemChanged handler connected in buildPages, which brings up the
    // page of the first node.
    AuditSpecTree->setCurrentItem(AuditSpecTree->topLevelItem(0));
}

TPelagorFrm::~TPelagorFrm() = default;

// Needs PageSiteCtl to exist. The name is the key by which the tree finds the page, so it must
// equal the node's text and be unique among the pages.
QWidget *TPelagorFrm::page(const QString &Name)
{
    auto *w = new QWidget(PageSiteCtl);
    w->setObjectName(Name);
    PageSiteCtl->addWidget(w);
    return w;
}

// Creates the tree and the stack first, because the page and node helpers add to them. The signals
// of the FTP fields are connected after their defaults have been set, so the matching states
// (hidden group, disabled button) are set by hand here.
void TPelagorFrm::buildPages()
{
    auto *layout = new QVBoxLayout(this);
    auto *split = new QSplitter(Qt::Horizontal, this);
    AuditSpecTree = new THETreeView(split);
    AuditSpecTree->setObjectName(QStringLiteral("AuditSpecTree"));
    AuditSpecTree->setHeaderHidden(true);
    AuditSpecTree->SetBoldedZerroLevel(true);
    AuditSpecTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The user cannot collapse a branch; the constructor expands them once, and all nodes stay in
    // reach.
    AuditSpecTree->setItemsExpandable(false);
    AuditSpecTree->setRootIsDecorated(false);
    PageSiteCtl = new QStackedWidget(split);
    PageSiteCtl->setObjectName(QStringLiteral("PageSiteCtl"));
    split->setStretchFactor(1, 1);
    split->setSizes({170, 450});
    layout->addWidget(split, 1);

    // A null Parent makes a top-level node, otherwise the node becomes a sub-page of Parent. The
    // item belongs to the tree in both cases.
    const auto node = [this](QTreeWidgetItem *Parent, const QString &Text) {
        auto *item = Parent ? new QTreeWidgetItem(Parent, {Text}) : new QTreeWidgetItem(AuditSpecTree, {Text});
        return item;
    };

    // Site properties.
    // A page that explains the pages below it.
    const auto prosePage = [this, &node](const QString &Name, const QString &Text) {
        auto *p = page(Name);
        auto *l = new QVBoxLayout(p);
        l->addWidget(prose(Text, p));
        // The node is returned so that the sub-pages can be hung below it.
        return node(nullptr, Name);
    };
    QTreeWidgetItem *site = prosePage(QStringLiteral("Site properties"),
                                      QStringLiteral("The options of this page and of its sub-pages belong to this "
                                                     "site alone: the domains that count as the site's own and the "
                                                     "links that a scan leaves out or takes in."));
    node(site, QStringLiteral("Internal domains"));
    {
        auto *p = page(QStringLiteral("Internal domains"));
        auto *l = new QVBoxLayout(p);
        SiteDomains = maskList(QStringLiteral("SiteDomains"), p);
        l->addWidget(maskListBox(SiteDomains, QStringLiteral("Masks for domains, which are considered internal"), p));
    }
    node(site, QStringLiteral("Exclusions"));
    {
        auto *p = page(QStringLiteral("Exclusions"));
        auto *l = new QVBoxLayout(p);
        SiteExclude = maskList(QStringLiteral("SiteExclude"), p);
        SiteInclude = maskList(QStringLiteral("SiteInclude"), p);
        l->addWidget(
            maskListBox(SiteExclude, QStringLiteral("Do not scan links, matching the following mask(s) :"), p));
        l->addWidget(
            maskListBox(SiteInclude, QStringLiteral("... yet scan links, matching the following mask(s) :"), p));
    }

    // Orphaned files.
    node(nullptr, QStringLiteral("Orphaned files"));
    {
        auto *p = page(QStringLiteral("Orphaned files"));
        auto *l = new QVBoxLayout(p);
        OFrbNotCheck = new QRadioButton(QStringLiteral("Do not search"), p);
        OFrbNotCheck->setObjectName(QStringLiteral("OFrbNotCheck"));
        OFrbFTP = new QRadioButton(QStringLiteral("Search via FTP"), p);
        OFrbFTP->setObjectName(QStringLiteral("OFrbFTP"));
        OFrbLocal = new QRadioButton(QStringLiteral("Local search"), p);
        OFrbLocal->setObjectName(QStringLiteral("OFrbLocal"));
        // The position in this list is the tag given to orphanChoice and also the value kept in
        // CheckOrphaned: 0 for no search, 1 for FTP, 2 for local. The list in WriteToDialog must
        // have the same order.
        const QList<QRadioButton *> radios{OFrbNotCheck, OFrbFTP, OFrbLocal};
        for (int tag = 0; tag < 3; ++tag) {
            l->addWidget(radios[tag]);
            // clicked is emitted for the user's clicks and not for setChecked, so code that checks
            // a button has to call orphanChoice itself, as WriteToDialog does.
            connect(radios[tag], &QRadioButton::clicked, this, [this, tag] { orphanChoice(tag); });
        }
        // The pages go in as "ftp" and then "local", because orphanChoice selects them by index,
        // one less than the tag.
        NotebookOrphan = new QStackedWidget(p);
        NotebookOrphan->setObjectName(QStringLiteral("NotebookOrphan"));
        l->addWidget(NotebookOrphan, 1);

        auto *ftp = new QWidget(NotebookOrphan);
        ftp->setObjectName(QStringLiteral("ftp"));
        auto *ftpLayout = new QVBoxLayout(ftp);
        ftpLayout->setContentsMargins(0, 0, 0, 0);
        auto *group = new QGroupBox(QStringLiteral(" FTP "), ftp);
        auto *form = new QFormLayout(group);
        OFftpServer = lineEdit(QStringLiteral("OFftpServer"), group);
        OFftpPort = lineEdit(QStringLiteral("OFftpPort"), group);
        OFftpPort->setText(QStringLiteral("21"));
        OFftpUser = lineEdit(QStringLiteral("OFftpUser"), group);
        OFftpPassw = lineEdit(QStringLiteral("OFftpPassw"), group);
        OFftpPassw->setEchoMode(QLineEdit::Password);
        OFftpStartDir = lineEdit(QStringLiteral("OFftpStartDir"), group);
        btnFTPbrowser = new QPushButton(QStringLiteral("..."), group);
        btnFTPbrowser->setObjectName(QStringLiteral("btnFTPbrowser"));
        // The button triggers this action, and the action opens the browser, so triggering the
        // action by code has the same effect as a click.
        auto *browse = new QAction(btnFTPbrowser);
        browse->setObjectName(QStringLiteral("acBrowserFTP"));
        connect(browse, &QAction::triggered, this, &TPelagorFrm::BrowseFtp);
        connect(btnFTPbrowser, &QPushButton::clicked, browse, &QAction::trigger);
        auto *dirRow = new QHBoxLayout;
        dirRow->addWidget(OFftpStartDir, 1);
        dirRow->addWidget(btnFTPbrowser);
        cbxPASV = new QCheckBox(QStringLiteral("Use passive mode (PASV)"), group);
        cbxPASV->setObjectName(QStringLiteral("cbxPASV"));
        form->addRow(QStringLiteral("Server"), OFftpServer);
        form->addRow(QStringLiteral("Port"), OFftpPort);
        form->addRow(QStringLiteral("User name"), OFftpUser);
        form->addRow(QStringLiteral("Password"), OFftpPassw);
        form->addRow(QStringLiteral("Initial directory"), dirRow);
        form->addRow(cbxPASV);
        ftpLayout->addWidget(group);
        OFftpCheckAll = new QCheckBox(QStringLiteral("Use initial URL"), ftp);
        OFftpCheckAll->setObjectName(QStringLiteral("OFftpCheckAll"));
        OFftpCheckAll->setChecked(true);
        ftpLayout->addWidget(OFftpCheckAll);
        OFftpStartFromGrp = new QGroupBox(ftp);
        OFftpStartFromGrp->setObjectName(QStringLiteral("OFftpStartFromGrp"));
        auto *fromLayout = new QVBoxLayout(OFftpStartFromGrp);
        OFftpStartFrom = lineEdit(QStringLiteral("OFftpStartFrom"), OFftpStartFromGrp);
        OFftpStartFrom->setText(QStringLiteral("http://"));
        fromLayout->addWidget(OFftpStartFrom);
        fromLayout->addWidget(prose(QStringLiteral("Specify URL corresponding to the initial directory on your FTP "
                                                   "server. If URL ends with the file name, the file name must be "
                                                   "omitted."),
                                    OFftpStartFromGrp));
        // Matches the checked "Use initial URL" box. The box was checked before its toggled signal
        // was connected, so nothing else would hide the group at the start.
        OFftpStartFromGrp->setVisible(false);
        ftpLayout->addWidget(OFftpStartFromGrp);
        ftpLayout->addStretch(1);
        connect(OFftpCheckAll, &QCheckBox::toggled, this,
                [this](bool Checked) { OFftpStartFromGrp->setVisible(!Checked); });
        // Runs when the user leaves the field or presses Enter, not at each key, so the text does
        // not change under the cursor while it is being typed.
        connect(OFftpServer, &QLineEdit::editingFinished, this, &TPelagorFrm::ServerEdited);
        // textChanged also fires for setText, so the browse button follows a loaded profile and
        // the values taken over in BrowseFtp as well as typing.
        for (QLineEdit *edit : {OFftpServer, OFftpPort, OFftpUser, OFftpPassw})
            connect(edit, &QLineEdit::textChanged, this, &TPelagorFrm::updateBrowseButton);
        NotebookOrphan->addWidget(ftp);

        auto *local = new QWidget(NotebookOrphan);
        local->setObjectName(QStringLiteral("local"));
        auto *localLayout = new QVBoxLayout(local);
        localLayout->setContentsMargins(0, 0, 0, 0);
        auto *localGroup = new QGroupBox(QStringLiteral(" Local search "), local);
        auto *localForm = new QVBoxLayout(localGroup);
        OFlocStartDir = lineEdit(QStringLiteral("OFlocStartDir"), localGroup);
        OFlocStartFile = lineEdit(QStringLiteral("OFlocStartFile"), localGroup);
        localForm->addWidget(new QLabel(QStringLiteral("Initial directory"), localGroup));
        localForm->addWidget(withChooser(OFlocStartDir, localGroup, [this](const QString &Current) {
            return QFileDialog::getExistingDirectory(this, QStringLiteral("Initial directory"), Current);
        }));
        localForm->addWidget(
            prose(QStringLiteral("Default index (if not specified, index.html will be used by default)"), localGroup));
        localForm->addWidget(withChooser(OFlocStartFile, localGroup, [this](const QString &Current) {
            return QFileDialog::getOpenFileName(this, QStringLiteral("Default index"), Current);
        }));
        localLayout->addWidget(localGroup);
        localLayout->addStretch(1);
        NotebookOrphan->addWidget(local);
        // Hidden to agree with "Do not search", the choice checked on the next line; setChecked
        // does not call orphanChoice.
        NotebookOrphan->setVisible(false);
        OFrbNotCheck->setChecked(true);
    }

    // Local scanning.
    node(nullptr, QStringLiteral("Local scanning"));
    {
        auto *p = page(QStringLiteral("Local scanning"));
        auto *l = new QVBoxLayout(p);
        l->addWidget(new QLabel(QStringLiteral("Select the local copy of your Home page"), p));
        LSHomePage = lineEdit(QStringLiteral("LSHomePage"), p);
        l->addWidget(withChooser(LSHomePage, p, [this](const QString &Current) {
            const QString html = QStringLiteral("HTML pages (*.htm *.html)");
            // Has to be spelled exactly like one of the dialog's filters, or selectNameFilter
            // would not find it; both therefore come from the same string. HTML pages are
            // preselected although "All files" comes first.
            QString filter = html;
            QFileDialog dialog(this, QStringLiteral("Select the local copy of your Home page"), Current,
                               QStringLiteral("All files (*);;") + html);
            dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.selectNameFilter(filter);
            // Cancelling yields an empty string, which withChooser takes as "keep the old text".
            return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                ? dialog.selectedFiles().first()
                : QString();
        }));
        LSBrowDir = new QCheckBox(QStringLiteral("Web server allows to browse directories"), p);
        LSBrowDir->setObjectName(QStringLiteral("LSBrowDir"));
        l->addWidget(LSBrowDir);
        l->addStretch(1);
    }

    // URLs to ignore in reports.
    QTreeWidgetItem *ignore =
        prosePage(QStringLiteral("URLs to ignore in reports"),
                  QStringLiteral("The reports do not list the addresses that match the masks of the sub-pages: "
                                 "images that may go without ALT or WIDTH/HEIGHT attributes, files on the server "
                                 "that no page needs to link."));
    // One row for each sub-page. The list column holds the address of a dialog member, so the loop
    // below can store the new list widget in it; node serves as both the tree caption and the page
    // name. A further ignore list needs a row here and its lines in ReadFromDialog and
    // WriteToDialog.
    const struct
    {
        const char *node;
        QListWidget **list;
        const char *name;
        const char *header;
    } ignored[] = {
        {"Missing ALT attributes", &ExclMissAlt, "ExclMissAlt", "Masks for URLs to rule out from images with missing ALT"},
        {"Missing WIDTH/HEIGHT", &ExclMissSizes, "ExclMissSizes",
         "Masks for URLs to rule out from images with missing WIDTH/HEIGHT"},
        {"Orphans", &ExclOrphaned, "ExclOrphaned", "Masks for URLs to rule out from orphaned files"},
    };
    for (const auto &i : ignored) {
        node(ignore, QLatin1String(i.node));
        auto *p = page(QLatin1String(i.node));
        auto *l = new QVBoxLayout(p);
        *i.list = maskList(QLatin1String(i.name), p);
        l->addWidget(maskListBox(*i.list, QLatin1String(i.header), p));
    }

    connect(AuditSpecTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *Item) {
        if (!Item)
            return;
        // Limited to direct children, which are the pages themselves, so that a widget deeper
        // inside a page cannot be picked by its name. A node without a page leaves the current one
        // showing.
        if (QWidget *w = PageSiteCtl->findChild<QWidget *>(Item->text(0), Qt::FindDirectChildrenOnly))
            PageSiteCtl->setCurrentWidget(w);
    });

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("btnSave"));
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    QPushButton *apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::ApplyRole);
    apply->setObjectName(QStringLiteral("btnApply"));
    connect(save, &QPushButton::clicked, this, [this] {
        // ApplyChanges reports failures to the log and does not pass them on, so the dialog closes
        // even when saving failed.
        ApplyChanges();
        accept();
    });
    // Closes without reading the widgets; what an earlier Apply has stored stays stored.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, &TPelagorFrm::ApplyChanges);
    zb::platform::AddHelpButton(buttons, 5200);
    layout->addWidget(buttons);
    // The port was filled before its signal was connected, so the button's first state is set
    // here: disabled, as the server, user and password are still empty.
    updateBrowseButton();
}

// Runs the dialog modally and returns when it is closed. The result of exec is not needed, because
// saving happens inside the dialog.
void TPelagorFrm::Execute(QWidget *Owner, TSite &Site)
{
    // An exception from building or running the dialog ends here, so that the refresh below still
    // takes place. An error while the profile is read in the constructor thus means that no dialog
    // appears.
    try {
        TPelagorFrm dialog(Owner, Site);
        dialog.exec();
    } catch (const std::exception &) {
    }
    // Done after Cancel too. The dialog has been destroyed by then, so nothing in it still refers
    // to the config.
    if (TConfig *config = Site.Config())
        config->Refresh();
}

// Reads the options of the named profile into the config, shows them, and then looks up the
// general and plugin profiles that go with it. An exception from ReadSiteOptions is not caught
// here and leaves the method before the widgets are touched.
void TPelagorFrm::LoadProfile(const QString &ProfileName)
{
    TConfig *config = m_site.Config();
    if (!config)
        return;
    config->ReadSiteOptions(ProfileName);
    WriteToDialog(*config);
    // Emptied before the lookup, so that a missing configurator leaves two empty names and not
    // those of the profile loaded before.
    config->GeneralProfile.clear();
    config->PluginProfile.clear();
    try {
        zb::audit::AuditConfigurator *configurator = m_site.Configurator();
        // Thrown to share the handler below: a missing configurator and a failed lookup produce
        // the same log line.
        if (!configurator)
            throw std::runtime_error("no configurator");
        configurator->GetProjectLastProfile(config->ProjectKey(), config->GeneralProfile, config->PluginProfile, ProfileName);
    } catch (const std::exception &) {
        m_site.Talk(QStringLiteral("Configuration read error"), zb::audit::mpError);
    }
    // Set after a failed lookup as well, because the site options shown are those of this profile.
    // ApplyChanges later passes this name to the configurator.
    config->SiteProfile = ProfileName;
}

void TPelagorFrm::orphanChoice(int Tag)
{
    // Tag 1 shows page 0 (FTP) and tag 2 page 1 (local). With 0 the stack is hidden and keeps its
    // current page.
    if (Tag == 1 || Tag == 2)
        NotebookOrphan->setCurrentIndex(Tag - 1);
    NotebookOrphan->setVisible(Tag != 0);
}

void TPelagorFrm::updateBrowseButton()
{
    // The initial directory is not among the required fields, because BrowseFtp starts at "/" when
    // it is empty. The texts are not trimmed, so a single space counts as filled.
    bool filled = true;
    for (QLineEdit *edit : {OFftpServer, OFftpPort, OFftpUser, OFftpPassw})
        filled = filled && !edit->text().isEmpty();
    btnFTPbrowser->setEnabled(filled);
}

void TPelagorFrm::ServerEdited()
{
    const QString text = OFftpServer->text();
    if (text.startsWith(QLatin1String("ftp://")))
        OFftpServer->setText(text.mid(6));
}

// Writes into the config in place and saves nothing; ApplyChanges calls SaveSiteOptions
// afterwards. Texts are trimmed except for the port, which is taken as typed.
void TPelagorFrm::ReadFromDialog(TConfig &Config)
{
    Config.Domains = captions(SiteDomains);
    Config.Exclude = captions(SiteExclude);
    Config.Include = captions(SiteInclude);
    Config.ExclMissAttr = captions(ExclMissAlt);
    Config.ExclMissSizes = captions(ExclMissSizes);
    Config.ExclMissOrphaned = captions(ExclOrphaned);
    // The same numbering as the radio buttons' tags. If neither search is checked the result is 0.
    Config.CheckOrphaned = OFrbFTP->isChecked() ? 1 : OFrbLocal->isChecked() ? 2 : 0;
    // Must be set before ftpStartFrom, which is chosen by it. The URL typed by the user is not
    // stored while the box is checked, since the site's start URL takes its place.
    Config.ftpCheckAll = OFftpCheckAll->isChecked();
    // With "Use initial URL" the folder stands for the start URL; otherwise
    // for the URL the user entered.
    Config.ftpStartFrom = Config.ftpCheckAll ? m_site.StartUrl() : OFftpStartFrom->text().trimmed();
    Config.ftpServer = OFftpServer->text().trimmed();
    Config.ftpUser = OFftpUser->text().trimmed();
    Config.ftpPassw = OFftpPassw->text().trimmed();
    Config.ftpStartDir = OFftpStartDir->text().trimmed();
    Config.ftpPort = OFftpPort->text();
    Config.ftpPassive = cbxPASV->isChecked();
    // A folder ends in "/"; an empty one stays empty (the site's data folder).
    QString dir = OFlocStartDir->text().trimmed();
    // "/var/www" becomes "/var/www/", and a text that already ends in a slash is not given a
    // second one. WriteToDialog takes the slash off again for display.
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    Config.locStartDir = dir;
    Config.locStartFile = OFlocStartFile->text().trimmed();
    Config.LSHomePage = LSHomePage->text().trimmed();
    // Takes no argument and works from the config's own fields, so it has to stay after the
    // assignment of LSHomePage.
    Config.splitLocalHomePage();
    Config.LSBrowDir = LSBrowDir->isChecked();
}

// Fills the widgets from Config without changing it. Values are shown as stored, apart from blank
// masks, the folder's closing slash and an orphan choice above 2.
void TPelagorFrm::WriteToDialog(const TConfig &Config)
{
    setCaptions(SiteDomains, Config.Domains);
    setCaptions(SiteExclude, Config.Exclude);
    setCaptions(SiteInclude, Config.Include);
    OFftpCheckAll->setChecked(Config.ftpCheckAll);
    OFftpStartFrom->setText(Config.ftpStartFrom);
    // Set explicitly because toggled fires only when the box really changes; a config with the
    // same value as the box would not reach the connected handler.
    OFftpStartFromGrp->setVisible(!Config.ftpCheckAll);
    OFftpServer->setText(Config.ftpServer);
    OFftpPort->setText(Config.ftpPort);
    OFftpUser->setText(Config.ftpUser);
    OFftpPassw->setText(Config.ftpPassw);
    OFftpStartDir->setText(Config.ftpStartDir);
    cbxPASV->setChecked(Config.ftpPassive);
    QString dir = Config.locStartDir;
    // Drops the slash that ReadFromDialog adds: "/var/www/" is shown as "/var/www". The size test
    // keeps the root folder "/" from becoming empty, which would have another meaning.
    if (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    OFlocStartDir->setText(dir);
    OFlocStartFile->setText(Config.locStartFile);
    // A stored value above 2 has no radio button and would index past the end of the list below,
    // so it falls back to 0, no search.
    const int tag = Config.CheckOrphaned <= 2 ? Config.CheckOrphaned : 0;
    QList<QRadioButton *>{OFrbNotCheck, OFrbFTP, OFrbLocal}[tag]->setChecked(true);
    // Needed as well as setChecked, which does not emit the clicked signal that normally switches
    // the panel.
    orphanChoice(tag);
    setCaptions(ExclMissAlt, Config.ExclMissAttr);
    setCaptions(ExclMissSizes, Config.ExclMissSizes);
    setCaptions(ExclOrphaned, Config.ExclMissOrphaned);
    LSHomePage->setText(Config.LSHomePage);
    LSBrowDir->setChecked(Config.LSBrowDir);
}

// Stores the dialog's state in two independent steps, the profile assignment and then the site
// options. Both catch their own errors, so a failure of the first does not keep the options from
// being saved.
void TPelagorFrm::ApplyChanges()
{
    QString dir = OFftpStartDir->text().trimmed();
    // "/pub/" becomes "/pub", while the root "/" is left alone. The result goes back into the
    // edit, where ReadFromDialog picks it up further down; the order matters.
    if (dir != QLatin1String("/") && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    OFftpStartDir->setText(dir);
    TConfig *config = m_site.Config();
    if (!config)
        return;
    try {
        zb::audit::AuditConfigurator *configurator = m_site.Configurator();
        if (!configurator)
            throw std::runtime_error("no configurator");
        // The names come from the config, where LoadProfile put them; the dialog's widgets have no
        // part in this step.
        configurator->SetProjectLastProfile(config->ProjectKey(), config->GeneralProfile, config->PluginProfile,
                                            config->SiteProfile);
    } catch (const std::exception &) {
        m_site.Talk(kProfileSavingError, zb::audit::mpError);
    }
    try {
        // An exception in here skips the saving, but options already copied stay changed in the
        // config in memory.
        ReadFromDialog(*config);
        config->SaveSiteOptions();
    } catch (const std::exception &) {
        m_site.Talk(kProfileSavingError, zb::audit::mpError);
    }
}

// Opens the FTP folder chooser with the connection typed so far and takes over its result if it is
// accepted. The edits are read into a separate record first, so cancelling leaves them as they
// were.
void TPelagorFrm::BrowseFtp()
{
    try {
        TFTPConnectionValues values;
        values.Server = OFftpServer->text();
        values.StartDir = OFftpStartDir->text().isEmpty() ? QStringLiteral("/") : OFftpStartDir->text();
        values.User = OFftpUser->text();
        values.Password = OFftpPassw->text();
        values.Port = OFftpPort->text();
        values.Passive = cbxPASV->isChecked();
        TfrmFTPdir browser(this, values);
        if (browser.exec() != QDialog::Accepted)
            return;
        // The connection is read back along with the folder, so that the stored settings are those
        // the chooser ended with, and not the ones it was opened with.
        const TFTPConnectionValues chosen = browser.Values();
        // Set by code, so ServerEdited does not run on this text; the browse button is still
        // updated through textChanged.
        OFftpServer->setText(chosen.Server);
        OFftpStartDir->setText(browser.Folder());
        OFftpUser->setText(chosen.User);
        OFftpPassw->setText(chosen.Password);
        OFftpPort->setText(chosen.Port);
        cbxPASV->setChecked(chosen.Passive);
    } catch (const std::exception &) {
    }
}
