/*
 * Runs the dialog that lists project folders beside the chosen folder's sites, both read from the
 * data module's lists. A change there calls Refill, which rebuilds both views; a folder picked by
 * the user goes through folderChosen, which rebuilds the sites alone and ends in siteChosen. While
 * code rebuilds a view, m_filling keeps the selection handlers from taking that for a choice. The
 * rows are sorted for display, so items are matched with the data module's entries by id, not by
 * row. The commands are the host window's own actions, looked up by name.
 */
#include "host/ui/uProjectsMgr.h"

#include "platform/ui/PlainText.h"

#include "host/datas/HostServices.h"
#include "host/ui/Main.h"
#include "platform/registry/Registry.h"

#include <QtCore/QMimeData>
#include <QtGui/QCursor>
#include <QtGui/QDrag>
#include <QtGui/QDragMoveEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QListView>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

namespace zb::host {

namespace {

const QString kSiteMime = QStringLiteral("application/x-zembra-site");

// Sub item k of an item (the caption is column 0, sub item k is column k + 1
// for the shown columns; the hidden ones are kept as item data).
QString subItem(const QTreeWidgetItem *item, int k)
{
    // Sub item k lives under role UserRole + k. For a site, 0 is the address, 1 the id, 2 the
    // status text, 3 the status number and 4 the id of its folder; for a folder, 0 is the id.
    return item->data(0, Qt::UserRole + k).toString();
}

// An item's image (folders: 1 closed, 2 selected; sites 0) and the icon
// that shows it in every view style.
void setImage(QTreeWidgetItem *item, int image)
{
    // Role UserRole + 100 lies in the same range as the sub items, so an item must have fewer than
    // 101 of them.
    item->setData(0, Qt::UserRole + 100, image);
    // Each image number other than 1 and 2 gets the drive icon, so a folder must be given 1 or 2.
    const QStyle::StandardPixmap icon = image == 2 ? QStyle::SP_DirOpenIcon
                                        : image == 1 ? QStyle::SP_DirClosedIcon
                                                     : QStyle::SP_DriveNetIcon;
    item->setIcon(0, QApplication::style()->standardIcon(icon));
}

// The site list lets a site be dragged; what travels is its id.
class SitesTree : public QTreeWidget
{
public:
    using QTreeWidget::QTreeWidget;

protected:
    // Only the first dragged item is packed. With no items the data carries no site format, and
    // the folder list then refuses the drag. The caller takes ownership of the returned object.
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override
    {
        auto *data = new QMimeData;
        if (!items.isEmpty())
            data->setData(kSiteMime, subItem(items.first(), 1).toUtf8());
        return data;
    }
    QStringList mimeTypes() const override { return {kSiteMime}; }
};

} // namespace

// Builds the widgets first and loads data last. Refill and siteChosen use both views, both
// view-style lists and the activation button, so all of these must exist before the data module
// can call back.
TfrmProjectsMgr::TfrmProjectsMgr(TDatas &Datas, const QString &UiKey, QWidget *owner)
    : QDialog(owner), m_datas(Datas), m_lists(Datas.ProjectsManager), m_uiKey(UiKey)
{
    setObjectName(QStringLiteral("frmProjectsMgr"));
    setWindowTitle(QStringLiteral("Project Manager"));
    setProperty("HelpContext", 20058);
    resize(820, 480);

    auto *header = new QLabel(QStringLiteral("<b>Project Manager</b><br>Create and manage your projects here"));
    header->setAutoFillBackground(true);
    QPalette white = header->palette();
    white.setColor(QPalette::Window, Qt::white);
    header->setPalette(white);
    header->setContentsMargins(8, 6, 8, 6);

    m_folders = new QTreeWidget;
    m_folders->setObjectName(QStringLiteral("FoldersView"));
    m_folders->setHeaderLabels({QStringLiteral("Folder Name")});
    m_folders->setRootIsDecorated(false);
    m_folders->setAcceptDrops(true);
    m_folders->viewport()->setAcceptDrops(true);
    // Drops on the folder list are handled in eventFilter, since drag events arrive at the
    // viewport and not at the tree itself.
    m_folders->viewport()->installEventFilter(this);
    m_folders->header()->setSectionsClickable(true);
    m_folders->header()->setSectionsMovable(true);

    m_sites = new SitesTree;
    m_sites->setObjectName(QStringLiteral("SitesView"));
    m_sites->setHeaderLabels(
        {QStringLiteral("Description"), QStringLiteral("Web address"), QStringLiteral("ID"), QStringLiteral("Vistrel status")});
    m_sites->setRootIsDecorated(false);
    m_sites->setDragEnabled(true);
    m_sites->setDragDropMode(QAbstractItemView::DragOnly);
    m_sites->header()->setSectionsClickable(true);
    m_sites->header()->setSectionsMovable(true);

    m_foldersList = new TViewStyleList(m_folders);
    m_sitesList = new TViewStyleList(m_sites);
    // The icon style shows the folders in a view of its own, so its viewport needs the same filter
    // for a site to be dropped there.
    m_foldersList->Icons()->viewport()->installEventFilter(this);

    connect(m_folders, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item, QTreeWidgetItem *old) {
        // The folder being left is drawn closed even during a refill; only the reaction to the new
        // item waits for m_filling to be false.
        if (old)
            setImage(old, 1); // closed folder
        if (!m_filling && item)
            folderChosen(item);
    });
    connect(m_sites, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (!m_filling && item)
            siteChosen(item);
    });
    connect(m_folders->header(), &QHeaderView::sectionClicked, this, &TfrmProjectsMgr::FoldersViewColumnClick);
    connect(m_sites->header(), &QHeaderView::sectionClicked, this, &TfrmProjectsMgr::SitesViewColumnClick);

    // The button takes its text, enabled state and click from the host's action. When the host has
    // no action of that name, the button stays but is empty and does nothing.
    auto button = [this](const char *action, QWidget *parent) {
        auto *b = new QToolButton(parent);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        if (QAction *a = hostAction(action))
            b->setDefaultAction(a);
        return b;
    };
    // Builds one half of the window: caption, view-style button, list and command row. The tag is
    // 1 for folders and 2 for sites and is passed on to btnView1Click. A non-null activation
    // pointer adds the activation and web buttons and hands the new activation button back through
    // it.
    auto pane = [&](const QString &caption, TViewStyleList *view, int tag, std::initializer_list<const char *> actions,
                    QPushButton **activation) {
        auto *w = new QWidget;
        auto *v = new QVBoxLayout(w);
        v->setContentsMargins(0, 0, 0, 0);
        auto *titleRow = new QHBoxLayout;
        titleRow->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(caption)), 1);
        auto *viewButton = new QToolButton(w);
        viewButton->setObjectName(QStringLiteral("btnView%1").arg(tag));
        viewButton->setProperty("Tag", tag);
        viewButton->setToolTip(tag == 1 ? QStringLiteral("Folder view") : QStringLiteral("Site view"));
        viewButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
        viewButton->setAutoRaise(true);
        connect(viewButton, &QToolButton::clicked, this, [this, tag] { btnView1Click(tag); });
        titleRow->addWidget(viewButton);
        v->addLayout(titleRow);
        v->addWidget(view, 1);
        auto *row = new QHBoxLayout;
        for (const char *name : actions)
            row->addWidget(button(name, w));
        if (activation) {
            *activation = new QPushButton(QStringLiteral("Vistrel Activation"), w);
            (*activation)->setObjectName(QStringLiteral("btActivation"));
            if (QAction *a = hostAction("acStatWizard")) {
                connect(*activation, &QPushButton::clicked, a, &QAction::trigger);
                // This button is no tool button with a default action, so the action's text and
                // enabled state are copied by hand at each change. The button is the connection's
                // context object, which ends the link when the button is destroyed.
                connect(a, &QAction::changed, *activation, [a, b = *activation] {
                    b->setText(a->text());
                    b->setEnabled(a->isEnabled());
                });
            }
            row->addWidget(*activation);
            row->addWidget(button("acGoToWeb", w));
        }
        row->addStretch(1);
        v->addLayout(row);
        return w;
    };
    auto *split = new QSplitter;
    split->addWidget(
        pane(QStringLiteral("Folders"), m_foldersList, 1, {"acFolderAdd", "acFolderDel", "acFolderEdit"}, nullptr));
    split->addWidget(
        pane(QStringLiteral("Sites"), m_sitesList, 2, {"acSiteAdd", "acSiteDel", "acSiteEdit"}, &m_activation));
    split->setStretchFactor(1, 2);

    // one pop-up menu per list with the same actions as its buttons
    auto popup = [this](TViewStyleList *list, std::initializer_list<const char *> actions) {
        QTreeWidget *view = list->Report();
        const QList<QAbstractItemView *> shownViews{view, list->Icons()};
        // The report view and the icon view each get the menu, because only the one on show
        // receives the right click.
        for (QAbstractItemView *shown : shownViews) {
            shown->setContextMenuPolicy(Qt::CustomContextMenu);
            // The names are copied into a QList because the array behind an initializer_list is
            // gone once popup returns, while the menu opens much later. The pointers stay valid,
            // as they refer to string literals.
            connect(shown, &QWidget::customContextMenuRequested, this,
                    [this, view, shown, actions = QList<const char *>(actions)](const QPoint &at) {
                        if (!view->currentItem()) { // reselect the remembered item
                            const bool sites = view == m_sites;
                            const QString id = sites ? m_rememberedSite : m_rememberedFolder;
                            for (int i = 0; i < view->topLevelItemCount(); ++i)
                                if (subItem(view->topLevelItem(i), sites ? 1 : 0) == id) {
                                    // A remembered folder is selected silently, since folderChosen
                                    // would load its sites again. A remembered site does go
                                    // through siteChosen, so the wizard action has the right text
                                    // before the menu is built from it.
                                    m_filling = !sites;
                                    view->setCurrentItem(view->topLevelItem(i));
                                    m_filling = false;
                                }
                        }
                        QMenu menu;
                        for (const char *name : actions)
                            if (QAction *a = hostAction(name))
                                menu.addAction(a);
                        menu.exec(shown->viewport()->mapToGlobal(at));
                    });
        }
    };
    popup(m_foldersList, {"acFolderAdd", "acFolderDel", "acFolderEdit"});
    popup(m_sitesList, {"acSiteAdd", "acSiteDel", "acSiteEdit", "acStatWizard", "acGoToWeb"});

    auto *close = new QPushButton(QStringLiteral("&Close"));
    close->setObjectName(QStringLiteral("btnClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto *help = new QPushButton(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("btnHelp"));
    connect(help, &QPushButton::clicked, this, [this] {
        // The topic number goes into the action before the trigger, so that it is there when the
        // action's handlers run.
        if (QAction *a = hostAction("acHelpContext"))
            a->setData(20058), a->trigger();
    });
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(close);
    bottom->addWidget(help);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(header);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 8, 0);
    body->addWidget(split, 1);
    body->addLayout(bottom);
    layout->addLayout(body, 1);

    // Set before RestoreState, so that a change made by the fill it starts already reaches Refill.
    // The direct call to Refill below covers the case where nothing was stored and no fill was
    // started.
    m_lists.OnChanged = [this] { Refill(); };
    RestoreState();
    Refill();
}

TfrmProjectsMgr::~TfrmProjectsMgr()
{
    // The callback captures this dialog, while the lists belong to the data module. Left in place,
    // the next change there would call into a destroyed object.
    m_lists.OnChanged = nullptr;
}

// Searches the owner window's children for an action by object name. The result is null without an
// owner or a match, so each caller tests it.
QAction *TfrmProjectsMgr::hostAction(const char *name) const
{
    QWidget *owner = parentWidget();
    return owner ? owner->findChild<QAction *>(QLatin1String(name)) : nullptr;
}

// ---- filling and selection ----------------------------------------------------------

void TfrmProjectsMgr::Refill()
{
    // The choice of the last session, once its folder has arrived and while
    // no other is made: chosen again (the refill then runs with it).
    if (!m_storedFolder.isEmpty()) {
        // The stored ids are taken out before anything else happens. FillProjectsManager below can
        // lead back into Refill, and that inner call must find them empty or it would ask for the
        // same choice again.
        const QString folder = std::exchange(m_storedFolder, QString());
        const QString site = std::exchange(m_storedSite, QString());
        bool arrived = false;
        for (const TListItem &f : std::as_const(m_lists.Folders))
            arrived = arrived || f.SubItems.value(0) == folder;
        if (m_lists.SelectedFolder < 0 && arrived) {
            m_datas.FillProjectsManager(folder, site);
            return;
        }
        // Still no choice and the folder is unknown, so the ids are put back for the next refill.
        // If a folder is already selected, the stored choice is dropped for good.
        if (m_lists.SelectedFolder < 0) {
            m_storedFolder = folder; // not there yet
            m_storedSite = site;
        }
    }
    // Clearing, filling, sorting and selecting all change the current item. Without the flag each
    // change could run folderChosen and fetch sites in the middle of the rebuild.
    m_filling = true;
    auto fill = [](QTreeWidget *view, const QList<TListItem> &items, bool sites) {
        view->clear();
        for (const TListItem &li : items) {
            auto *item = new QTreeWidgetItem(view);
            item->setText(0, li.Caption);
            // All sub items are kept, not only those with a column: siteChosen reads number 3 and
            // FoldersViewDragOver number 4.
            for (qsizetype k = 0; k < li.SubItems.size(); ++k)
                item->setData(0, Qt::UserRole + int(k), li.SubItems[k]);
            if (sites) {
                item->setText(1, li.SubItems.value(0));
                item->setText(2, li.SubItems.value(1));
                item->setText(3, li.SubItems.value(2));
                item->setToolTip(0, zb::platform::PlainToolTip(
                                        QStringLiteral("%1\r%2\rID: %3\r\rVistrel: %4")
                                            .arg(li.Caption, li.SubItems.value(0), li.SubItems.value(1), li.SubItems.value(2))));
                if (li.StateIndex >= 0)
                    item->setCheckState(0, Qt::Checked); // tracking activated
            } else {
                item->setToolTip(0, zb::platform::PlainToolTip(QStringLiteral("Folder: %1").arg(li.Caption)));
            }
            setImage(item, li.ImageIndex);
        }
    };
    fill(m_folders, m_lists.Folders, false);
    fill(m_sites, m_lists.Sites, true);
    // Sorting comes before selecting and moves the rows. With folders B and A in the data module,
    // index 0 is B but ends up in row 1, which is why the loops below look for the id.
    sortList(false);
    sortList(true);
    // the refill forgets the remembered items and selects the data module's choice
    m_rememberedFolder.clear();
    m_rememberedSite.clear();
    if (m_lists.SelectedFolder >= 0) {
        const QString id = m_lists.Folders.value(m_lists.SelectedFolder).SubItems.value(0);
        for (int i = 0; i < m_folders->topLevelItemCount(); ++i)
            if (subItem(m_folders->topLevelItem(i), 0) == id) {
                m_folders->setCurrentItem(m_folders->topLevelItem(i));
                // Must follow setCurrentItem: the signal handler draws the item left behind as
                // closed, and the handler is silenced for the new one, so nothing else here opens
                // its image.
                setImage(m_folders->topLevelItem(i), 2);
                m_rememberedFolder = id;
            }
    }
    if (m_lists.SelectedSite >= 0) {
        const QString id = m_lists.Sites.value(m_lists.SelectedSite).SubItems.value(1);
        for (int i = 0; i < m_sites->topLevelItemCount(); ++i)
            if (subItem(m_sites->topLevelItem(i), 1) == id)
                m_sites->setCurrentItem(m_sites->topLevelItem(i));
    }
    m_filling = false;
    // a list filled while the dialog shows (a first day: no folder chosen yet)
    FitColumns();
    // The selection above was made with m_filling set, so its handler did nothing. This call
    // brings the activation button, the data module's index and the remembered site up to date.
    if (QTreeWidgetItem *site = m_sites->currentItem())
        siteChosen(site);
}

// The row is the one on display after sorting, not an index into the data module's list. A row out
// of range finds no item and is ignored.
void TfrmProjectsMgr::SelectFolder(int row)
{
    if (QTreeWidgetItem *item = m_folders->topLevelItem(row)) {
        // Selecting the current item again sends no signal, so the handler is called directly to
        // reload the sites.
        if (item == m_folders->currentItem())
            folderChosen(item); // the same folder again keeps its site
        else
            m_folders->setCurrentItem(item);
    }
}

void TfrmProjectsMgr::SelectSite(int row)
{
    if (QTreeWidgetItem *item = m_sites->topLevelItem(row))
        m_sites->setCurrentItem(item);
}

// Makes a folder the chosen one: loads its sites through the data module, rebuilds the site view
// and picks a site. The site remembered from before is picked again if the folder is the same and
// still holds it, else the first in sort order; an empty folder picks none.
void TfrmProjectsMgr::folderChosen(QTreeWidgetItem *item)
{
    m_folders->scrollToItem(item);
    setImage(item, 2);
    const QString folder = subItem(item, 0);
    if (folder != m_rememberedFolder)
        m_rememberedSite.clear();
    // Copied because the remembered ids can change while the lists are reloaded; both are written
    // back once the view is rebuilt.
    const QString keep = m_rememberedSite;
    // the data module's site list follows the folder (its selection index too)
    m_datas.FillSitesList(folder);
    // The index is found again by id and stays -1 when the folder is no longer in the list.
    m_lists.SelectedFolder = -1;
    for (qsizetype i = 0; i < m_lists.Folders.size(); ++i)
        if (m_lists.Folders[i].SubItems.value(0) == folder)
            m_lists.SelectedFolder = int(i);
    m_filling = true;
    const QString folderRemembered = folder;
    // A copy of the list, so the loop below does not depend on the data module's own list staying
    // unchanged.
    QList<TListItem> sites = m_lists.Sites;
    m_sites->clear();
    m_filling = false;
    // refill the site view only (the folder view keeps its items)
    {
        m_filling = true;
        for (const TListItem &li : sites) {
            auto *it = new QTreeWidgetItem(m_sites);
            it->setText(0, li.Caption);
            for (qsizetype k = 0; k < li.SubItems.size(); ++k)
                it->setData(0, Qt::UserRole + int(k), li.SubItems[k]);
            it->setText(1, li.SubItems.value(0));
            it->setText(2, li.SubItems.value(1));
            it->setText(3, li.SubItems.value(2));
            it->setToolTip(0, zb::platform::PlainToolTip(
                                  QStringLiteral("%1\r%2\rID: %3\r\rVistrel: %4")
                                      .arg(li.Caption, li.SubItems.value(0), li.SubItems.value(1), li.SubItems.value(2))));
            if (li.StateIndex >= 0)
                it->setCheckState(0, Qt::Checked);
            setImage(it, li.ImageIndex);
        }
        sortList(true);
        m_filling = false;
    }
    FitColumns();
    m_rememberedFolder = folderRemembered;
    m_rememberedSite = keep;
    if (m_sites->topLevelItemCount() > 0) {
        QTreeWidgetItem *target = nullptr;
        for (int i = 0; i < m_sites->topLevelItemCount() && !keep.isEmpty(); ++i)
            if (subItem(m_sites->topLevelItem(i), 1) == keep)
                target = m_sites->topLevelItem(i);
        if (!target)
            target = m_sites->topLevelItem(0);
        m_sites->setCurrentItem(target);
        // Called directly too, because setCurrentItem sends no signal when the target is already
        // current. Running siteChosen twice does no harm, as it sets the same values again.
        siteChosen(target);
    }
}

// Carries a site choice to the data module's index, the wizard action and the activation button,
// and remembers the id for folderChosen and the pop-up menu.
void TfrmProjectsMgr::siteChosen(QTreeWidgetItem *item)
{
    m_sites->scrollToItem(item);
    const QString id = subItem(item, 1);
    // A status text that is no number reads as 0 and so counts as not activated.
    const int state = subItem(item, 3).toInt();
    for (qsizetype i = 0; i < m_lists.Sites.size(); ++i)
        if (m_lists.Sites[i].SubItems.value(1) == id)
            m_lists.SelectedSite = int(i);
    QAction *wizard = hostAction("acStatWizard");
    // 0 offers the activation in red, 1 to 3 offer the settings in the dialog's own colours. For
    // another number, such as 4, text and colour stay as the previous site left them.
    if (state == 0) {
        QPalette p = m_activation->palette();
        p.setColor(QPalette::ButtonText, Qt::red);
        m_activation->setPalette(p);
        if (wizard)
            wizard->setText(QStringLiteral("Vistrel Activation"));
        // The text is set here as well as on the action, because the copy through the action's
        // changed signal does not exist when the host has no such action.
        m_activation->setText(QStringLiteral("Vistrel Activation"));
    } else if (state >= 1 && state <= 3) {
        m_activation->setPalette(palette());
        if (wizard)
            wizard->setText(QStringLiteral("Vistrel Settings"));
        m_activation->setText(QStringLiteral("Vistrel Settings"));
    }
    m_rememberedSite = id;
}

QString TfrmProjectsMgr::SelectedFolderID() const
{
    const QTreeWidgetItem *item = m_folders->currentItem();
    return item ? subItem(item, 0) : QString();
}

QString TfrmProjectsMgr::SelectedFolderCaption() const
{
    const QTreeWidgetItem *item = m_folders->currentItem();
    return item ? item->text(0) : QString();
}

QString TfrmProjectsMgr::SelectedSiteID() const
{
    const QTreeWidgetItem *item = m_sites->currentItem();
    return item ? subItem(item, 1) : QString();
}

QString TfrmProjectsMgr::SelectedSiteURL() const
{
    const QTreeWidgetItem *item = m_sites->currentItem();
    return item ? subItem(item, 0) : QString();
}

QString TfrmProjectsMgr::SelectedSiteDesc() const
{
    const QTreeWidgetItem *item = m_sites->currentItem();
    return item ? item->text(0) : QString();
}

int TfrmProjectsMgr::SelectedSiteState() const
{
    const QTreeWidgetItem *item = m_sites->currentItem();
    // -1 means that no site is selected, which keeps it apart from 0, a site not yet activated.
    return item ? subItem(item, 3).toInt() : -1;
}

// ---- sorting ----------------------------------------------------------------------------

int TfrmProjectsMgr::Compare(bool Sites, const QTreeWidgetItem *a, const QTreeWidgetItem *b) const
{
    // Order 1 sorts upwards, 2 downwards, and 0 makes all items equal, which leaves the list in
    // the order it has.
    const int order = Sites ? m_siteOrder : m_folderOrder;
    const int column = Sites ? m_siteColumn : m_folderColumn;
    const int sign = order == 1 ? 1 : order == 2 ? -1 : 0;
    if (sign == 0)
        return 0;
    int c = 0;
    if (column == 0) {
        c = QString::localeAwareCompare(a->text(0), b->text(0));
    } else if (Sites && column == 2) {
        // a text that is no number counts as 0
        const qint64 x = subItem(a, 1).toLongLong(), y = subItem(b, 1).toLongLong();
        // Ids compare as numbers, so 9 comes before 10; as text, 10 would come first.
        c = x < y ? -1 : x > y ? 1 : 0;
    } else {
        // Column c shows sub item c - 1: the address in column 1 is sub item 0, the status in
        // column 3 is sub item 2.
        c = QString::localeAwareCompare(subItem(a, column - 1), subItem(b, column - 1));
    }
    c = c < 0 ? -1 : c > 0 ? 1 : 0;
    return sign * c;
}

void TfrmProjectsMgr::sortList(bool sites)
{
    QTreeWidget *view = sites ? m_sites : m_folders;
    QTreeWidgetItem *current = view->currentItem();
    // Saved and not just cleared at the end, because Refill and folderChosen call this in the
    // middle of their own fill and still need the flag set afterwards.
    const bool filling = m_filling;
    m_filling = true;
    QList<QTreeWidgetItem *> items;
    while (view->topLevelItemCount() > 0)
        items << view->takeTopLevelItem(0);
    // A stable sort keeps items that compare equal in their former order, which is also what makes
    // order 0 change nothing.
    std::stable_sort(items.begin(), items.end(),
                     [&](const QTreeWidgetItem *a, const QTreeWidgetItem *b) { return Compare(sites, a, b) < 0; });
    view->addTopLevelItems(items);
    if (current)
        view->setCurrentItem(current);
    m_filling = filling;
    setSortArrow(sites);
}

// Only draws the arrow; the header does not sort by itself, as sortList has already placed the
// items. Order 0 hides it.
void TfrmProjectsMgr::setSortArrow(bool sites)
{
    QHeaderView *header = (sites ? m_sites : m_folders)->header();
    const int order = sites ? m_siteOrder : m_folderOrder;
    header->setSortIndicatorShown(order != 0);
    header->setSortIndicator(sites ? m_siteColumn : m_folderColumn,
                             order == 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TfrmProjectsMgr::FoldersViewColumnClick(int Column)
{
    // an order of 0 (stored) stays 0 in the folder list
    if (Column == m_folderColumn)
        m_folderOrder = m_folderOrder == 1 ? 2 : m_folderOrder == 2 ? 1 : 0;
    else
        m_folderColumn = Column;
    sortList(false);
}

void TfrmProjectsMgr::SitesViewColumnClick(int Column)
{
    // A click on the sorted column turns 1 into 2, and 2 or a stored 0 into 1. Another column
    // takes over the order in force, so going from a descending column to a new one sorts that one
    // downwards too.
    if (Column == m_siteColumn)
        m_siteOrder = m_siteOrder == 1 ? 2 : 1;
    else
        m_siteColumn = Column;
    sortList(true);
}

// ---- moving a site ------------------------------------------------------------------------

bool TfrmProjectsMgr::FoldersViewDragOver(const QTreeWidgetItem *Target) const
{
    const QTreeWidgetItem *site = m_sites->currentItem();
    // Refuses empty space, a missing site selection and the folder that already holds the site
    // (sub item 4), where a move would change nothing.
    return Target && site && subItem(Target, 0) != subItem(site, 4);
}

void TfrmProjectsMgr::FoldersViewDragDrop(const QTreeWidgetItem *Target)
{
    if (!FoldersViewDragOver(Target) || !OnMoveSite)
        return;
    // Only passes the site id and the folder id on; the views are not touched here and change with
    // the next refill.
    OnMoveSite(SelectedSiteID(), subItem(Target, 0));
}

bool TfrmProjectsMgr::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_folders->viewport() || watched == m_foldersList->Icons()->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *e = static_cast<QDragMoveEvent *>(event);
            const bool ok = e->mimeData()->hasFormat(kSiteMime)
                && FoldersViewDragOver(m_foldersList->ItemAt(e->position().toPoint()));
            // Ignoring the enter event would end the move events for this view, and the drag could
            // then never reach a valid folder further down.
            if (event->type() == QEvent::DragEnter && e->mimeData()->hasFormat(kSiteMime))
                e->acceptProposedAction(); // keep receiving moves; the verdict is per position
            else
                ok ? e->acceptProposedAction() : e->ignore();
            // The event stops here, so the tree's own drag handling cannot overrule the verdict.
            return true;
        }
        case QEvent::Drop: {
            auto *e = static_cast<QDropEvent *>(event);
            if (e->mimeData()->hasFormat(kSiteMime)) {
                FoldersViewDragDrop(m_foldersList->ItemAt(e->position().toPoint()));
                e->acceptProposedAction();
            }
            return true;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- stored values -------------------------------------------------------------------------

void TfrmProjectsMgr::SaveState() const
{
    auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_uiKey + QStringLiteral("\\TfrmProjectsMgr"), true);
    key.writeString(QStringLiteral("SelectedFolder"), SelectedFolderID());
    key.writeString(QStringLiteral("SelectedSite"), SelectedSiteID());
    key.writeDword(QStringLiteral("SitesViewSortOrder"), quint32(m_siteOrder));
    key.writeDword(QStringLiteral("SitesViewSortedColumn"), quint32(m_siteColumn));
    key.writeDword(QStringLiteral("FoldersViewSortOrder"), quint32(m_folderOrder));
    key.writeDword(QStringLiteral("FoldersViewSortedColumn"), quint32(m_folderColumn));
    key.writeDword(QStringLiteral("FoldersView.ViewStyle"), quint32(m_foldersList->ViewStyle()));
    key.writeDword(QStringLiteral("SitesView.ViewStyle"), quint32(m_sitesList->ViewStyle()));
}

void TfrmProjectsMgr::RestoreState()
{
    auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_uiKey + QStringLiteral("\\TfrmProjectsMgr"), false);
    // A stored order outside 0 to 2 falls back to the default: 7 gives 1, and 4294967295, which
    // becomes -1 as an int, gives 1 as well.
    auto order = [&](const char *name, int def) {
        const int v = int(key.readDword(QLatin1String(name), quint32(def)));
        return v >= 0 && v <= 2 ? v : def;
    };
    m_siteOrder = order("SitesViewSortOrder", 1);
    m_folderOrder = order("FoldersViewSortOrder", 1);
    // Limited to the four site columns, so a stored 9 selects column 3.
    m_siteColumn = std::clamp(int(key.readDword(QStringLiteral("SitesViewSortedColumn"), 0)), 0, 3);
    m_folderColumn = 0; // the folder list has one column
    for (TViewStyleList *list : {m_foldersList, m_sitesList}) {
        const quint32 style = key.readDword(list->Report()->objectName() + QStringLiteral(".ViewStyle"), vsReport);
        list->SetViewStyle(style <= vsReport ? TViewStyle(style) : vsReport);
    }
    const QString folder = key.readString(QStringLiteral("SelectedFolder"), QStringLiteral("0"));
    const QString site = key.readString(QStringLiteral("SelectedSite"), QStringLiteral("0"));
    // A missing value reads as "0", and saving with nothing selected writes an empty text; both
    // mean that there is no choice to restore.
    if (!folder.isEmpty() && folder != QLatin1String("0")) {
        // Kept as well as passed on, because the folders may not have arrived yet; Refill tries
        // again until they have.
        m_storedFolder = folder;
        m_storedSite = site == QLatin1String("0") ? QString() : site;
        m_datas.FillProjectsManager(folder, site);
    }
}

// The view menu comes from the host window, so under another kind of parent there is none and the
// result is null. Tag 1 means the folders, any other value the sites. Without Popup the menu is
// returned but not shown.
QMenu *TfrmProjectsMgr::btnView1Click(int Tag, bool Popup)
{
    auto *host = qobject_cast<THostForm *>(parentWidget());
    if (!host)
        return nullptr;
    QMenu *menu = host->PopupView(Tag == 1 ? m_foldersList : m_sitesList);
    if (Popup)
        menu->popup(QCursor::pos());
    return menu;
}

void TfrmProjectsMgr::FitColumns()
{
    // Every column but the last as wide as its widest text (the last takes
    // the rest); widths are not stored, so each showing and each filling of
    // the lists starts fitted.
    for (QTreeWidget *view : {static_cast<QTreeWidget *>(m_folders), static_cast<QTreeWidget *>(m_sites)}) {
        // The single folder column is the last one and is left alone; of the four site columns, 0
        // to 2 are sized.
        for (int c = 0; c + 1 < view->columnCount(); ++c)
            view->resizeColumnToContents(c);
    }
}

void TfrmProjectsMgr::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FitColumns();
    // The selection was made before the window had its final size, so the chosen rows are scrolled
    // into view again.
    if (QTreeWidgetItem *f = m_folders->currentItem())
        m_folders->scrollToItem(f);
    if (QTreeWidgetItem *s = m_sites->currentItem())
        m_sites->scrollToItem(s);
}

void TfrmProjectsMgr::closeEvent(QCloseEvent *event)
{
    SaveState();
    QDialog::closeEvent(event);
}

} // namespace zb::host
