/*
 * Runs a site chooser: a combo whose drop-down tree lists folders with their sites, and the COM
 * object through which a host drives it. LoadData fetches two packets from the projects server and
 * rebuilds the tree, with a selected site put back. A selection passes two hooks: fsTreeChanging
 * may refuse it, then fsTreeChange takes the site's named lock, reports the move to the running
 * list, and only then stores the new id and tells the host. FSilentSelect and m_restoring mark
 * selections made by the code itself, so that the hooks skip the steps meant for a user's pick.
 */
#include "components/Myrtane/MyrtaneImpl.h"

#include "shared/zbcommon/UpdateRunningList.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/uHandlesList.h"

#include "platform/com/ComServer.h"
#include "platform/com/ErrorInfo.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

using zb::com::ComPtr;

namespace myrtane {

namespace {

QString fieldText(const zb::dataset::DataSet &ds, const char *name)
{
    return ds.FieldByName(QLatin1String(name))->AsString();
}

bool isSite(const QTreeWidgetItem *node)
{
    // A null node counts as no site, so the hooks can pass on whatever the tree reports as
    // current.
    return node && node->data(0, RoleKind).toInt() == nkSite;
}

// The drop-down's design size; any other size was the user's.
constexpr int kDropDownWidth = 300;
constexpr int kDropDownHeight = TfsTreeViewCombo::kDesignDropDownHeight;

} // namespace

// ---- TMyrtaneX ----------------------------------------------------------------------

TMyrtaneX::TMyrtaneX(zb::com::ConnectionPoint<IMyrtaneXEvents> &events) : m_events(events)
{
    setObjectName(QStringLiteral("MyrtaneX"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    setToolTipDuration(-1);
    m_images[0] = style()->standardIcon(QStyle::SP_DirClosedIcon);
    m_images[1] = style()->standardIcon(QStyle::SP_DirOpenIcon);
    m_images[2] = style()->standardIcon(QStyle::SP_DriveNetIcon);

    fsTree = new TfsTreeViewCombo(this);
    fsTree->setObjectName(QStringLiteral("fsTree"));
    fsTree->setFixedHeight(21);
    fsTree->ReadOnly = true;
    fsTree->DisplayEmpty = QStringLiteral("Choose a Site");
    fsTree->DropDownWidth = kDropDownWidth;
    fsTree->DropDownHeight = kDropDownHeight;
    fsTree->SetButtonWidth(16);
    fsTree->GlyphKind = gkDropDown;
    fsTree->selectionChanged();
    TCustomComboTreeView *tree = fsTree->GetTreeView();
    tree->setIndentation(19);
    tree->TVRightClickSelect = false;
    tree->setMouseTracking(true); // hot tracking
    tree->SetNCButtonCaption(QStringLiteral("Show URL"));
    tree->SetNCButtonStyle(ncbCheck);
    tree->SetNCButtonState(cbUnchecked);
    tree->SetNCButtonLeft(1);
    tree->SetNCButtonWidth(16);
    tree->SetNCButtonVisible(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fsTree);
    layout->addStretch(1);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    miDescription = PopupMenu->addAction(QStringLiteral("Description"));
    miDescription->setObjectName(QStringLiteral("miDescription"));
    miDescription->setCheckable(true);
    miDescription->setChecked(true);
    // The description is part of the caption in both modes, so its item stays checked and cannot
    // be switched; only the URL is optional.
    miDescription->setEnabled(false);
    miURL = PopupMenu->addAction(QStringLiteral("URL"));
    miURL->setObjectName(QStringLiteral("miURL"));
    miURL->setCheckable(true);
    // FShowURL is the one source of the check mark: it is copied in each time the menu opens, and
    // the click below flips FShowURL, not the action's own state. A change made through SetShowURL
    // elsewhere is therefore shown correctly.
    connect(PopupMenu, &QMenu::aboutToShow, this, [this] { miURL->setChecked(FShowURL); });
    connect(miURL, &QAction::triggered, this, [this] { SetShowURL(!FShowURL); });
    // The menu works on the edit and inside the drop-down alike.
    for (QWidget *w : {static_cast<QWidget *>(fsTree), static_cast<QWidget *>(tree)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        // w is captured by value because the position is relative to the widget that was clicked;
        // mapping it through the other one would open the menu in the wrong place.
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint &pos) { PopupMenu->popup(w->mapToGlobal(pos)); });
    }

    tree->TVOnToolTips = [](QObject *, QTreeWidgetItem *node, QString &tip) {
        if (isSite(node))
            tip = QStringLiteral("%1 (%2)").arg(node->data(0, RoleDesc).toString(), node->data(0, RoleURL).toString());
    };
    // The arrow keys go from site to site (a folder is never chosen), and
    // the current site's folder is open (auto-expand).
    tree->TVCanSelect = [](QTreeWidgetItem *node) { return isSite(node); };
    // Walks from the parent up to the top level. Each folder this opens also emits itemExpanded,
    // which gives it the open icon through updateFolderIcon.
    connect(tree, &QTreeWidget::currentItemChanged, this, [](QTreeWidgetItem *node) {
        for (QTreeWidgetItem *p = node ? node->parent() : nullptr; p; p = p->parent())
            p->setExpanded(true);
    });
    tree->TVOnChanging = [this](QObject *, QTreeWidgetItem *node, bool &allow) { fsTreeChanging(node, allow); };
    tree->TVOnChange = [this](QObject *, QTreeWidgetItem *node) { fsTreeChange(node); };
    connect(tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *n) { updateFolderIcon(n); });
    connect(tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *n) { updateFolderIcon(n); });

    // Registered last, when the tree, menu and hooks exist. The same handle is kept for the
    // destructor, which must remove exactly this entry.
    m_handle = zb::platform::handleOf(this);
    ProjectsHandlesList.AddHandle(m_handle);
}

TMyrtaneX::~TMyrtaneX()
{
    // The handle leaves the list before the host is called, so the list no longer names a control
    // that is going away. The project lock is still held during OnDestroy and dropped after it.
    ProjectsHandlesList.DeleteHandle(m_handle);
    if (hasSink())
        fire([](IMyrtaneXEvents *s) { s->OnDestroy(); });
    FProjectLock.reset(); // ends the lock unless another control holds the name
}

QString TMyrtaneX::ProjectLockName(const QUuid &plugin, const QString &siteId)
{
    // Controls agree on a lock only if they build the same name, so the GUID is put in one fixed
    // form, braces and capitals. The site id keeps its case: "a1" and "A1" are two different
    // locks.
    return QStringLiteral("PROJECT:%1:%2").arg(plugin.toString(QUuid::WithBraces).toUpper(), siteId);
}

void TMyrtaneX::updateFolderIcon(QTreeWidgetItem *node)
{
    if (node && !isSite(node))
        node->setIcon(0, m_images[node->isExpanded() ? 1 : 0]);
}

bool TMyrtaneX::AcceptSite(const QString &SiteID, const QString &SiteDesc, const QString &SiteURL, int StatActive)
{
    // Without the filter flag or without a sink each site is accepted. Otherwise accept starts as
    // true, so a sink that leaves it alone keeps the site in the tree.
    if (!FFiltered || !hasSink())
        return true;
    bool accept = true;
    fire([&](IMyrtaneXEvents *s) { s->OnFilterSite(SiteID, SiteDesc, SiteURL, StatActive, accept); });
    return accept;
}

QString TMyrtaneX::SiteCaption(const QTreeWidgetItem *node) const
{
    const QString desc = node->data(0, RoleDesc).toString();
    // Both values go into one arg call, which fills the places in a single pass; a description
    // that itself contains "%2" is shown as typed. With "Shop" as description the caption is
    // "Shop", or "Shop" followed by the URL in brackets.
    return FShowURL ? QStringLiteral("%1 (%2)").arg(desc, node->data(0, RoleURL).toString()) : desc;
}

void TMyrtaneX::selectSilently(QTreeWidgetItem *node)
{
    // The flag must be cleared on the way out of an exception too. If it stayed set, later picks
    // by the user would skip the lock and the host's veto.
    FSilentSelect = true;
    try {
        fsTree->GetTreeView()->SelectNode(node);
    } catch (...) {
        FSilentSelect = false;
        throw;
    }
    FSilentSelect = false;
}

void TMyrtaneX::LoadData(const QUuid &PluginGUID)
{
    // The control's own class id means "no particular plugin" here and leaves FPluginCLSID as it
    // was. That id is part of each lock name and of the report to the running list, so it has to
    // be set before sites are checked.
    if (PluginGUID != CLASS_MyrtaneX)
        FPluginCLSID = PluginGUID;
    zb::dataset::DataSet folders, sites;
    {
        ComPtr<IProjects> projects = CoProjects::Create();
        QByteArray packet;
        // Both packets are read before the tree is touched: a failed call leaves through checkHr
        // here, and the rows shown so far stay.
        zb::com::checkHr(projects->GetFolders(&packet));
        folders.LoadFromBytes(packet);
        zb::com::checkHr(projects->GetSites(&packet));
        sites.LoadFromBytes(packet);
    } // the projects client is released before the tree is rebuilt

    TCustomComboTreeView *tree = fsTree->GetTreeView();
    tree->setUpdatesEnabled(false);
    // Turns painting back on however the method ends, also when the sink asked by AcceptSite or
    // the final selection throws. Without it the tree would stay frozen.
    struct UpdateBracket
    {
        QWidget *w;
        ~UpdateBracket() { w->setUpdatesEnabled(true); }
    } bracket{tree};

    FSilentSelect = true; // clearing the tree moves no site
    tree->clear();
    FSilentSelect = false;
    for (folders.First(); !folders.Eof(); folders.Next()) {
        auto *node = new QTreeWidgetItem(tree, {fieldText(folders, "FolderDesc")});
        node->setData(0, RoleKind, nkFolder);
        node->setData(0, RoleID, fieldText(folders, "FolderID"));
        node->setIcon(0, m_images[0]);
    }
    QTreeWidgetItem *current = nullptr;
    // The whole site packet is scanned once per folder: 3 folders and 50 sites make 150 steps. A
    // site whose FolderID matches no folder gets no row.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *folder = tree->topLevelItem(i);
        const QString folderId = folder->data(0, RoleID).toString();
        // The sites of this folder in packet order (as a filter on FolderID would give).
        for (sites.First(); !sites.Eof(); sites.Next()) {
            if (fieldText(sites, "FolderID") != folderId)
                continue;
            const QString id = fieldText(sites, "SiteID"), url = fieldText(sites, "SiteURL"),
                          desc = fieldText(sites, "SiteDesc");
            // Looked up with FindField and tested for null, unlike the other columns: a packet
            // without StatActive passes 0 to the filter.
            const zb::dataset::Field *stat = sites.FindField(QStringLiteral("StatActive"));
            if (!AcceptSite(id, desc, url, stat ? stat->AsInteger() : 0))
                continue;
            auto *node = new QTreeWidgetItem(folder);
            node->setData(0, RoleKind, nkSite);
            node->setData(0, RoleID, id);
            node->setData(0, RoleURL, url);
            node->setData(0, RoleDesc, desc);
            node->setText(0, SiteCaption(node));
            node->setIcon(0, m_images[2]);
            // The first matching row wins. FCurrentSiteID may come from an earlier load or from
            // SetCurrentSiteID on an empty tree. If the filter hides that site, nothing is
            // selected, but the id is kept for the next load.
            if (id == FCurrentSiteID && !current)
                current = node;
        }
    }
    // The selection still reaches fsTreeChange, which reports to the running list with the same id
    // as old and new site, but takes no lock and sends no OnChangeProject.
    if (current)
        selectSilently(current);
    else
        fsTree->selectionChanged();
}

void TMyrtaneX::SetCurrentSiteID(const QString &S)
{
    if (S == FCurrentSiteID)
        return;
    TCustomComboTreeView *tree = fsTree->GetTreeView();
    if (tree->topLevelItemCount() == 0) {
        FCurrentSiteID = S; // selected by the next LoadData
        return;
    }
    // An id that is not in the filled tree changes nothing and raises no error.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (isSite(*it) && (*it)->data(0, RoleID).toString() == S) {
            // fsTreeChange runs inside the tree's selection call and leaves its error in m_failure
            // instead of throwing through the tree. m_inApiCall keeps it from showing a message
            // box, as the error goes to the caller below. The old value is cleared first so that
            // an earlier failure is not raised again.
            m_failure = nullptr;
            m_inApiCall = true;
            tree->SelectNode(*it);
            m_inApiCall = false;
            if (m_failure)
                std::rethrow_exception(std::exchange(m_failure, nullptr));
            return;
        }
    }
}

void TMyrtaneX::SetShowURL(bool value)
{
    FShowURL = value;
    TCustomComboTreeView *tree = fsTree->GetTreeView();
    tree->setUpdatesEnabled(false);
    // Captions are stored as row text when the tree is loaded, so each site row has to be written
    // again after the flag changes. Folder rows have no URL and are left alone.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (isSite(*it))
            (*it)->setText(0, SiteCaption(*it));
    }
    tree->setUpdatesEnabled(true);
    fsTree->selectionChanged();
    fsTree->repaint();
}

bool TMyrtaneX::IsProjectLocked(const QString &SiteID) const
{
    // Asks by name only, not who holds it: a lock held by this very control counts as locked too.
    return zb::platform::NamedMutex::exists(ProjectLockName(FPluginCLSID, SiteID));
}

bool TMyrtaneX::LockProject(const QString &SiteID)
{
    const QString name = ProjectLockName(FPluginCLSID, SiteID);
    // A lock that exists by now was taken by another control of the tool
    // after the changing check: the site is not ours.
    if (zb::platform::NamedMutex::exists(name))
        return false;
    if (!FCurrentSiteID.isEmpty())
        FProjectLock.reset();
    // Closes the gap after the check above: if two controls both found the name free, creating the
    // mutex tells the later one that it already existed. Its local handle is then closed on
    // return, and only the first one keeps the site.
    bool existed = false;
    auto lock = std::make_unique<zb::platform::NamedMutex>(name, &existed);
    if (existed)
        return false;
    // Not waited on: an owned mutex would live on in its owner thread's list
    // after the handle went, and the site would stay taken.
    FProjectLock = std::move(lock);
    return true;
}

void TMyrtaneX::restoreShownSite()
{
    TCustomComboTreeView *tree = fsTree->GetTreeView();
    QTreeWidgetItem *old = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it && !old; ++it) {
        if (isSite(*it) && (*it)->data(0, RoleID).toString() == FCurrentSiteID)
            old = *it;
    }
    // While m_restoring is set, fsTreeChanging lets the move pass and fsTreeChange returns at
    // once. Otherwise putting the old row back would try to lock and report that site again. With
    // no old site the tree ends with no row selected.
    m_restoring = true;
    tree->setCurrentItem(old);
    if (!old)
        tree->clearSelection();
    m_restoring = false;
    fsTree->selectionChanged();
}

void TMyrtaneX::fsTreeChanging(QTreeWidgetItem *Node, bool &AllowChange)
{
    // The order of the tests matters: the code's own selections pass first, then folders and
    // locked sites are refused, and the host is asked last, only about a site that could be taken.
    if (FSilentSelect || m_restoring) {
        AllowChange = true;
        return;
    }
    if (!isSite(Node)) {
        AllowChange = false; // a folder (or no node) is never selected
        return;
    }
    const QString id = Node->data(0, RoleID).toString();
    if (IsProjectLocked(id)) {
        AllowChange = false;
        return;
    }
    // Set before the host is asked, so a sink that does not touch it allows the change.
    AllowChange = true;
    if (hasSink()) {
        // A failing sink is ignored; AllowChange holds what it last set.
        fire([&](IMyrtaneXEvents *s) { s->OnChangingProject(id, AllowChange); });
    }
}

void TMyrtaneX::fsTreeChange(QTreeWidgetItem *Node)
{
    if (!isSite(Node) || m_restoring)
        return;
    const QString id = Node->data(0, RoleID).toString(), url = Node->data(0, RoleURL).toString(),
                  desc = Node->data(0, RoleDesc).toString();
    if (!FSilentSelect && !LockProject(id)) {
        // The lock cannot be taken: the old site stays the control's site and
        // stays shown; neither the host nor the container hear of the node.
        restoreShownSite();
        return;
    }
    try {
        ComPtr<IUnknown> object;
        zb::com::checkHr(zb::com::CoCreateInstance(CLASS_UpdateRunningList, IUnknown::IID, object.putVoid()));
        // The report needs the old id next to the new one, so FCurrentSiteID is not assigned until
        // it has gone through; on an error the method returns with the old id. An object without
        // this interface is passed over without error.
        if (auto list = object.as<IUpdateRunningList>())
            zb::com::checkHr(list->UpdateRunningPlugin(FPluginCLSID, FCurrentSiteID, id, url, desc));
    } catch (...) {
        m_failure = std::current_exception();
        if (!m_inApiCall) {
            try {
                // Throws the same exception again just to sort it by type: a COM error shows its
                // description, a standard one its what() text. This is for picks in the window;
                // SetCurrentSiteID hands the error to its caller.
                throw;
            } catch (const zb::com::ComError &e) {
                QMessageBox::warning(this, QString(), e.description());
            } catch (const std::exception &e) {
                QMessageBox::warning(this, QString(), QString::fromUtf8(e.what()));
            }
        }
        return;
    }
    FCurrentSiteID = id;
    if (!FSilentSelect && hasSink())
        fire([&](IMyrtaneXEvents *s) { s->OnChangeProject(id, desc, url); });
}

bool TMyrtaneX::event(QEvent *e)
{
    if (e->type() == zb::platform::MessageEvent::eventType()) {
        auto *m = static_cast<zb::platform::MessageEvent *>(e);
        if (m->message == WM_PROJECTS_CHANGED) {
            // The container reloads (LoadData) when it wants to.
            if (hasSink()) {
                const auto flag = TUpdateFlag(m->wParam);
                fire([&](IMyrtaneXEvents *s) { s->OnRefresh(flag); });
            }
            // Marked as handled even when there is no sink. Other messages fall through to
            // QWidget.
            m->handled = true;
            return true;
        }
    }
    switch (e->type()) {
    case QEvent::WindowActivate:
        fire([](IMyrtaneXEvents *s) { s->OnActivate(); });
        break;
    case QEvent::WindowDeactivate:
        fire([](IMyrtaneXEvents *s) { s->OnDeactivate(); });
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void TMyrtaneX::paintEvent(QPaintEvent *e)
{
    QWidget::paintEvent(e);
    fire([](IMyrtaneXEvents *s) { s->OnPaint(); });
}

void TMyrtaneX::mousePressEvent(QMouseEvent *e)
{
    QWidget::mousePressEvent(e);
    fire([](IMyrtaneXEvents *s) { s->OnClick(); });
}

void TMyrtaneX::mouseDoubleClickEvent(QMouseEvent *e)
{
    QWidget::mouseDoubleClickEvent(e);
    fire([](IMyrtaneXEvents *s) { s->OnDblClick(); });
}

void TMyrtaneX::keyPressEvent(QKeyEvent *e)
{
    if (!e->text().isEmpty()) {
        // Only the first UTF-16 unit is sent, as a signed 16-bit value: "A" gives 65, and a unit
        // of 65313 gives -223. Keys without text send nothing. The event passed to QWidget stays
        // the same whatever the sink does with key.
        std::int16_t key = std::int16_t(e->text().at(0).unicode());
        fire([&](IMyrtaneXEvents *s) { s->OnKeyPress(key); });
    }
    QWidget::keyPressEvent(e);
}

// ---- TMyrtaneXObject ------------------------------------------------------------------

HRESULT TMyrtaneXObject::Set_Enabled(bool Value)
{
    return call([&](TMyrtaneX &f) {
        // Both widgets get the flag, so the combo's own state cannot keep it disabled after the
        // control is enabled again.
        f.setEnabled(Value);
        f.fsTree->setEnabled(Value);
    });
}

HRESULT TMyrtaneXObject::LoadData(const QUuid &PluginGUID)
{
    return call([&](TMyrtaneX &f) { f.LoadData(PluginGUID); });
}

HRESULT TMyrtaneXObject::Get_CurrentSiteID(QString *Value)
{
    if (!Value)
        return E_POINTER;
    return call([&](TMyrtaneX &f) { *Value = f.CurrentSiteID(); });
}

HRESULT TMyrtaneXObject::Set_CurrentSiteID(const QString &Value)
{
    return call([&](TMyrtaneX &f) { f.SetCurrentSiteID(Value); });
}

HRESULT TMyrtaneXObject::Get_DropDownHeight(std::int32_t *Value)
{
    if (!Value)
        return E_POINTER;
    return call([&](TMyrtaneX &f) { *Value = f.fsTree->DropDownHeight; });
}

HRESULT TMyrtaneXObject::Set_DropDownHeight(std::int32_t Value)
{
    return call([&](TMyrtaneX &f) {
        f.fsTree->DropDownHeight = Value;
        // Compares both sizes with the design size, using the new height and the stored width. At
        // width 300 the design height counts as not user-sized; one pixel more makes it
        // user-sized, and setting the design height again takes that back.
        f.fsTree->SetUserSized(f.fsTree->DropDownWidth != kDropDownWidth || Value != kDropDownHeight);
    });
}

HRESULT TMyrtaneXObject::Get_DropDownWidth(std::int32_t *Value)
{
    if (!Value)
        return E_POINTER;
    return call([&](TMyrtaneX &f) { *Value = f.fsTree->DropDownWidth; });
}

HRESULT TMyrtaneXObject::Set_DropDownWidth(std::int32_t Value)
{
    return call([&](TMyrtaneX &f) {
        f.fsTree->DropDownWidth = Value;
        // The same test from the width's side: 300 is user-sized only if the height differs from
        // its design value, 301 in any case.
        f.fsTree->SetUserSized(Value != kDropDownWidth || f.fsTree->DropDownHeight != kDropDownHeight);
    });
}

HRESULT TMyrtaneXObject::Get_Filtered(bool *Value)
{
    if (!Value)
        return E_POINTER;
    return call([&](TMyrtaneX &f) { *Value = f.Filtered(); });
}

HRESULT TMyrtaneXObject::Set_Filtered(bool Value)
{
    return call([&](TMyrtaneX &f) { f.SetFiltered(Value); });
}

} // namespace myrtane
