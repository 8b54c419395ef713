// THostForm: launching plug-ins, the running list, the task bar and the
// IHost side.
#include "host/ui/Main.h"

#include "platform/ui/PlainText.h"
#include "platform/ui/ScreenPlacement.h"
#include "host/ui/uProjectsMgr.h"

#include "host/datas/uDatas.h"
#include "host/ui/Dialogs.h"
#include "host/ui/uHostSide.h"
#include "platform/com/ComServer.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/PluginDescription.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>

namespace zb::host {

using zb::platform::HWND;
using zb::platform::RegRoot;

namespace {

QString launchFieldText(zb::dataset::DataSet &ds, const char *name)
{
    return ds.FieldByName(QLatin1String(name))->AsString();
}

// Shared by the task buttons so that pressButton treats them as one exclusive group. It has to
// differ from 0, because pressButton leaves the other buttons alone when GroupIndex is 0.
constexpr int kTaskButtonGroup = 1976;

} // namespace

// Hands out a plain pointer; m_hostSide keeps the ownership, so it must outlive the tools that got
// the pointer through SetHost.
IHost *THostForm::HostInterface() const
{
    return static_cast<IHost *>(m_hostSide.get());
}

// ---- launching --------------------------------------------------------------------

void THostForm::PluginExecute(QObject *Sender)
{
    // A menu item's data is its button; a button's tag is the plug-in number.
    if (auto *item = qobject_cast<QAction *>(Sender))
        Sender = item->data().value<QObject *>();
    // For a menu item the sender has been replaced by its button above, so both ways in end here.
    // A sender that is neither, or an item without a button, makes the cast return null and
    // nothing is launched.
    if (auto *button = qobject_cast<TToolbarButton97 *>(Sender))
        PluginExecute(int(button->Tag));
}

// Picks the site a tool is started for and fills the four output strings and m_siteParameters from
// that record. The search works by moving the current record of the sites data set: whichever
// record is current at the end is the answer. False means there is no site to choose from, the
// user has been told, and the launch must stop.
bool THostForm::chooseSite(int k, QString &siteId, QString &siteUrl, QString &siteDesc, QString &folderId)
{
    const QUuid classId = Plugin(k).ClassID;
    zb::dataset::DataSet &sites = m_data->SitesCDS();
    // The guard lives until the function returns, so the searches, the scan and the field reads
    // below all run under it.
    TMasterLinkOff all(sites);
    if (!sites.Active() || sites.RecordCount() == 0) {
        ShowMessage(QStringLiteral("You must add a site to your Zembra Projects to start this task"), this);
        return false;
    }
    // The site the user works in: the one selected in the projects tree;
    // without one, the site the tool last ran for.
    const QString selected = m_projectsMgr ? m_projectsMgr->SelectedSiteID().trimmed() : QString();
    // Locate moves the current record only when it finds the site; the short circuit two lines
    // down then keeps the record here and does not search for the last used site.
    const bool onSelected = !selected.isEmpty() && sites.Locate(QStringLiteral("SiteID"), selected);
    // The value deleteRunningItem stored when an instance of this tool was last closed.
    const QString last = ReadPluginRegValue(m_settings, classId).trimmed();
    bool found = onSelected || (!last.isEmpty() && sites.Locate(QStringLiteral("SiteID"), last));
    // Neither a selected nor a remembered site exists any more: take the first with StatActive 4,
    // else simply the first record. The record count was checked above, so First has a record to
    // stand on.
    if (!found) {
        found = sites.Locate(QStringLiteral("StatActive"), 4);
        if (!found)
            sites.First();
    }
    int index;
    // A site selected in the tree is kept even if the tool already runs for it; PluginExecute then
    // turns to that instance. Only a site guessed here is exchanged for a free one. With sites A,
    // B and C, the guess A and the tool running for A and B, the scan stops at C.
    if (!onSelected && FindRunningPlugin(launchFieldText(sites, "SiteID"), classId, index)) {
        // the first site without an instance of this tool, if there is one
        const zb::dataset::Bookmark chosen = sites.GetBookmark();
        // The break leaves the data set on the free site, which is what the reads below rely on.
        bool free = false;
        for (sites.First(); !sites.Eof(); sites.Next()) {
            if (!FindRunningPlugin(launchFieldText(sites, "SiteID"), classId, index)) {
                free = true;
                break;
            }
        }
        // The scan ran past the last record, so the guess has to be made current again; its
        // running instance is then the one the user gets.
        if (!free)
            sites.GotoBookmark(chosen);
    }
    siteId = launchFieldText(sites, "SiteID");
    siteUrl = launchFieldText(sites, "SiteURL");
    siteDesc = launchFieldText(sites, "SiteDesc");
    folderId = launchFieldText(sites, "FolderID");
    const QString tzDisplay = launchFieldText(sites, "TZ_Display");
    // Kept as NAME=value lines for GetSiteParameters, through which a tool can ask for its site.
    // They are set before the tool is created, so they are ready for its first call to the host.
    m_siteParameters = {
        QStringLiteral("URL=") + siteUrl,
        QStringLiteral("DESC=") + siteDesc,
        QStringLiteral("ID=") + siteId,
        QStringLiteral("FID=") + folderId,
        QStringLiteral("STAT=%1").arg(sites.FieldByName(QStringLiteral("StatActive"))->AsInteger()),
        QStringLiteral("TZBIAS=%1").arg(sites.FieldByName(QStringLiteral("TZ_Bias"))->AsInteger()),
        QStringLiteral("TZDISP=") + (tzDisplay.trimmed().isEmpty() ? QStringLiteral("n/a") : tzDisplay),
    };
    return true;
}

// Starts plug-in number k, counted from 1; numbers out of range and plug-ins without a button are
// ignored. A tool of mode 1 works without a site, so its site strings stay empty and the search
// for a running instance compares with an empty site.
void THostForm::PluginExecute(int k)
{
    if (k < 1 || k > PluginCount() || !Plugin(k).Button)
        return;
    const TPluginInfo &plugin = Plugin(k);
    QString siteId, siteUrl, siteDesc, folderId;
    if (plugin.Mode != 1 && !chooseSite(k, siteId, siteUrl, siteDesc, folderId))
        return;
    int index;
    // One instance per tool and site: a second launch acts like a click on the task button of the
    // first. Only an instance that itself reports mode 1 through IPlugin2 lets another one start
    // beside it.
    if (FindRunningPlugin(siteId, plugin.ClassID, index)) {
        TRunningPluginItem &item = *m_running[size_t(index)];
        const bool newInstance = item.Plugin2 && item.Plugin2->GetPluginMode() == 1;
        if (!newInstance) {
            if (item.Button)
                TaskButtonClick(item.Button);
            return;
        }
    }
    launchNewInstance(k, siteId, siteUrl, siteDesc, folderId);
}

// Adds the item to m_running first and fills it step by step, since the calls into the plug-in can
// come back to the host. Up to the reading of the description a failure takes the item out again;
// after that the task button is built and pressed.
void THostForm::launchNewInstance(int k, const QString &siteId, const QString &siteUrl, const QString &siteDesc,
                                  const QString &folderId)
{
    const TPluginInfo &plugin = Plugin(k);
    m_running.push_back(std::make_unique<TRunningPluginItem>());
    // The list holds unique_ptrs, so this address stays valid while other items are added or
    // removed. An index would not.
    TRunningPluginItem *item = m_running.back().get();
    item->ClassID = plugin.ClassID;
    item->SiteURL = siteUrl;
    item->SiteDesc = siteDesc;
    item->SiteID = siteId;
    item->FolderID = folderId;
    // A launch that fails after its item was added takes the item back out:
    // left in the list it would block the next launch of this tool for the site.
    auto rollBack = [this, item] {
        // TerminatePlugin is called only if a window was created. The interface pointers are
        // released after it, and the item goes last, because the erase destroys it.
        if (item->Plugin && item->Handle) {
            item->Plugin->TerminatePlugin();
        }
        item->Plugin.reset();
        item->Plugin2.reset();
        if (item->Button)
            delete item->Button.data();
        // Searched by address, as calls into the plug-in may have changed the item's position. The
        // test lowers i before the body uses it: with three items the body sees 2, 1, 0, and the
        // unsigned counter ends the loop without an index below zero.
        for (size_t i = m_running.size(); i-- > 0;) {
            if (m_running[i].get() == item) {
                m_running.erase(m_running.begin() + std::ptrdiff_t(i));
                break;
            }
        }
    };
    QString caption, hint;
    try {
        item->Plugin = zb::com::createInstance<IPlugin>(plugin.ClassID);
        // The host is handed over before the other calls, so that the plug-in can use it while it
        // answers them and while it builds its window.
        zb::com::checkHr(item->Plugin->SetHost(HostInterface()));
        std::int32_t first = 0, last = 0;
        zb::com::checkHr(item->Plugin->GetHelpInfo(&first, &last, &item->HelpFile, &item->ContextMapFile));
        item->FirstContext = first;
        item->LastContext = last;
        HRESULT hr = S_OK;
        // IPlugin2 is optional: E_NOINTERFACE leaves Plugin2 null and the mode at 0, while another
        // failure counts as a failed launch.
        item->Plugin2 = item->Plugin.as<IPlugin2>(&hr);
        if (FAILED(hr) && hr != E_NOINTERFACE)
            zb::com::checkHr(hr);
        item->Mode = item->Plugin2 ? item->Plugin2->GetPluginMode() : 0;
        // True means failure here. Clearing the handle makes rollBack skip TerminatePlugin, as
        // there is no window to end.
        if (CreatePluginWindow(*item)) {
            // the new instance is dropped without a message
            item->Handle = 0;
            rollBack();
            return;
        }
        // Asked for after the window exists; the caption and the hint are both cut from this one
        // text.
        QString description;
        zb::com::checkHr(item->Plugin->GetDescription(&description));
        caption = zb::common::pluginCaption(description);
        hint = zb::common::pluginHint(description);
    } catch (...) {
        // Without the roll back the half-built item would stay in m_running. The exception goes on
        // to the caller, who has to report it.
        rollBack();
        throw;
    }

    auto *button = new TToolbarButton97;
    // The window handle makes the name differ between instances of the same tool.
    button->setObjectName(QStringLiteral("TaskButton%1").arg(item->Handle));
    button->GroupIndex = kTaskButtonGroup;
    button->setCheckable(true);
    button->setFlat(false); // the border shows also when inactive
    if (plugin.Button)
        button->setGlyph(plugin.Button->glyph());
    const bool modeOne = item->Plugin2 && item->Plugin2->GetPluginMode() == 1;
    // A tool of mode 1 has no site to show, so its button bears the caption alone; the others read
    // "caption :: site", which tells two instances of one tool apart.
    button->setText(modeOne ? caption : QStringLiteral("%1 :: %2").arg(caption, item->SiteDesc));
    button->setToolTip(zb::platform::PlainToolTip(QStringLiteral("%1 :: %2").arg(button->text(), hint)));
    // The link from button to window: TaskButtonClick and the window commands pass the tag to
    // FindChildByHandle.
    button->Tag = qintptr(item->Handle);
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QWidget::customContextMenuRequested, this, [this, button](const QPoint &pos) {
        // Set here as well as on mouse enter, so that the menu's commands act on the button that
        // asked for the menu even if the pointer did not enter it.
        m_buttonUnderMouse = button;
        m_pluginMenu->popup(button->mapToGlobal(pos));
    });
    connect(button, &QToolButton::clicked, this, [this, button] { TaskButtonClick(button); });
    connect(button, &TToolbarButton97::OnMouseEnter, this, &THostForm::RunningPluginButtonMouseEnter);
    m_taskBar->addButton(button);
    button->setFlat(false);
    item->Button = button;
    // Needs the button on the bar and in the item: the call releases the other buttons of the
    // group, and UpdateTaskBar then shares the width among all of them, the new one included.
    pressButton(button, true);
    UpdateTaskBar();
}

// Lets the plug-in create its form and puts that form into a sub-window of the MDI area. Returns
// true on failure and false on success. The handle is stored in the item before the embedding
// starts, so lookups by handle work while the window is being shown.
bool THostForm::CreatePluginWindow(TRunningPluginItem &item)
{
    SetBusy(true);
    // The destructor ends the busy state on both returns and also when a call throws.
    struct Leave { THostForm *f; ~Leave() { f->SetBusy(false); } } leave{this};
    HWND window = 0;
    const HRESULT hr = item.Plugin->CreatePluginForm(&window);
    if (FAILED(hr))
        return true;
    item.Handle = window;
    // The plug-in's window becomes a child of the main window.
    auto *w = qobject_cast<QWidget *>(zb::platform::objectOf(window));
    // A form that already sits in a sub-window is not wrapped a second time.
    if (w && !FindChildByHandle(window)) {
        // Read before addSubWindow, after which the layout of the sub-window decides the size of
        // the form.
        const QSize wanted = w->size();
        // A tool opened while the user works in a maximized window opens
        // maximized too.
        const bool maximized = m_mdi->activeSubWindow() && m_mdi->activeSubWindow()->isMaximized();
        QMdiSubWindow *sub = m_mdi->addSubWindow(w);
        // Closing deletes the sub-window instead of hiding it, so a pointer to it must not be kept
        // across a close.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->setWindowTitle(w->windowTitle());
        for (const TPluginInfo &info : m_plugins)
            if (info.ClassID == item.ClassID && info.Button)
                sub->setWindowIcon(QIcon(QPixmap::fromImage(info.Button->glyph())));
        // The sub-window follows its plug-in window: it goes with it and
        // hides and shows with it.
        connect(w, &QObject::destroyed, sub, &QObject::deleteLater);
        w->show();
        sub->show();
        // the window keeps the size its plug-in gave it (its normal size
        // when it shows maximized)
        const QSize frame = sub->size() - sub->contentsRect().size();
        // A resize while maximized would not set the size the window returns to, hence the step
        // through the normal state.
        if (sub->isMaximized()) {
            sub->showNormal();
            sub->resize(wanted.expandedTo(w->minimumSizeHint()) + frame);
            sub->showMaximized();
        } else {
            sub->resize(wanted.expandedTo(w->minimumSizeHint()) + frame);
            // The client area as it is without scroll bars: those the window
            // itself brought while it was too large go once it fits, and
            // would have kept it narrower (and lower) than the area by their width.
            zb::platform::FitIntoClientArea(sub);
            // and again once the task bar, shown for the first tool, has
            // taken its room from the client area, unless the window has
            // been placed meanwhile (where the user left it last time)
            QTimer::singleShot(0, sub, [sub, placed = sub->geometry()] {
                // The sub-window is the timer's context object, so this does not run if the window
                // is deleted first.
                if (sub->geometry() == placed && !sub->isMaximized() && !sub->isMinimized())
                    zb::platform::FitIntoClientArea(sub);
            });
        }
        if (maximized && !sub->isMaximized())
            sub->showMaximized();
        m_mdi->setActiveSubWindow(sub);
    }
    return false;
}

// Ends one running tool. The item leaves m_running before the plug-in is called, so that code
// reached from TerminatePlugin no longer finds it; the local unique_ptr keeps it alive until the
// end. The index must be valid, and other indexes above it shift down by one.
void THostForm::deleteRunningItem(size_t index)
{
    std::unique_ptr<TRunningPluginItem> item = std::move(m_running[index]);
    m_running.erase(m_running.begin() + std::ptrdiff_t(index));
    // Must come while the item still has its handle.
    exitToolClosed(item->Handle);
    if (item->Plugin) {
        const HRESULT hr = item->Plugin->TerminatePlugin();
        // Both interfaces are released before the result is checked, so a failing TerminatePlugin
        // does not leave them held when checkHr throws.
        item->Plugin.reset();
        item->Plugin2.reset();
        zb::com::checkHr(hr);
    }
    item->Handle = 0;
    if (item->Button) {
        item->Button->hide();
        // Deleted later rather than at once, as this may run while the button is still handling an
        // event.
        item->Button->deleteLater();
    }
    // Remembers the site for the next launch, where chooseSite reads it when no site is selected
    // in the tree. A tool of mode 1 has no site to remember.
    if (item->Mode != 1)
        WritePluginRegValue(m_settings, item->ClassID, item->SiteID);
}

// Finds the instance of one tool for one site, ignoring case in both ids. Index is -1 when there
// is none; a valid Index holds only until m_running changes.
bool THostForm::FindRunningPlugin(const QString &SiteID, const QUuid &ClassID, int &Index) const
{
    const QString classText = zb::com::guidToString(ClassID);
    for (size_t i = 0; i < m_running.size(); ++i) {
        const TRunningPluginItem &item = *m_running[i];
        if (item.SiteID.compare(SiteID, Qt::CaseInsensitive) == 0
            && zb::com::guidToString(item.ClassID).compare(classText, Qt::CaseInsensitive) == 0) {
            Index = int(i);
            return true;
        }
    }
    Index = -1;
    return false;
}

// Both ends of the range belong to the tool: with 3000 to 3999, contexts 3000 and 3999 match. If
// ranges overlap, the tool started first wins, since new items are added at the end.
bool THostForm::FindRunningPluginByContext(int Context, int &Index) const
{
    for (size_t i = 0; i < m_running.size(); ++i) {
        if (m_running[i]->FirstContext <= Context && Context <= m_running[i]->LastContext) {
            Index = int(i);
            return true;
        }
    }
    Index = -1;
    return false;
}

// Looks for a site's instance whatever the tool, but only among items of mode 0, which is also the
// mode of a plug-in without IPlugin2.
bool THostForm::FindSiteInstance(const QString &SiteID, int &Index) const
{
    for (size_t i = 0; i < m_running.size(); ++i) {
        if (m_running[i]->SiteID.compare(SiteID, Qt::CaseInsensitive) == 0 && m_running[i]->Mode == 0) {
            Index = int(i);
            return true;
        }
    }
    Index = -1;
    return false;
}

QMdiSubWindow *THostForm::FindChildByHandle(HWND Handle) const
{
    // An item without a window has handle 0, which must not match a sub-window.
    if (!Handle)
        return nullptr;
    for (QMdiSubWindow *sub : m_mdi->subWindowList()) {
        if (sub->widget() && zb::platform::handleOf(sub->widget()) == Handle)
            return sub;
    }
    return nullptr;
}

TRunningPluginItem *THostForm::itemByHandle(HWND handle) const
{
    for (const auto &item : m_running)
        if (item->Handle == handle)
            return item.get();
    return nullptr;
}

// ---- task bar --------------------------------------------------------------------------

int THostForm::TaskButtonWidth(int barWidth, int children, int dpi)
{
    if (children <= 0)
        return 0;
    // At 96 dpi a width of 1004 gives ten buttons (1004 - 4) / 10 = 100 pixels each, while four
    // buttons would get 250 and are held to 160. Multiplying before dividing by 96 keeps the
    // integer rounding small.
    return std::min(160, (barWidth - 4) / children) * dpi / 96;
}

// Brings the widths and the visibility of the task bar in line with the number of sub-windows. To
// be called after a window or button was added or removed; with no windows left the bar is hidden
// whatever the user's setting.
void THostForm::UpdateTaskBar()
{
    if (m_destroyed)
        return;
    const int children = int(m_mdi->subWindowList().size());
    const int tag = m_acTrunTaskBar->data().toInt();
    if (children > 0 && tag != 0 && tag != 11)
        return; // the user hid the task bar
    if (children > 0) {
        // a hidden bar has no width of its own yet: it spans the window
        const int barWidth = m_taskBar->isVisible() ? m_taskBar->width() : width();
        // The rule shares the bar's width; the bar's frame, handle and the
        // spaces between its buttons come off first, or the last buttons go
        // behind the bar's extension button.
        const QStyle *style = m_taskBar->style();
        const QMargins margins = m_taskBar->contentsMargins();
        // There is one gap fewer than there are buttons, hence children - 1.
        int taken = margins.left() + margins.right()
            + 2 * (style->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, m_taskBar)
                   + style->pixelMetric(QStyle::PM_ToolBarItemMargin, nullptr, m_taskBar))
            + style->pixelMetric(QStyle::PM_ToolBarItemSpacing, nullptr, m_taskBar) * (children - 1);
        if (m_taskBar->isMovable())
            taken += style->pixelMetric(QStyle::PM_ToolBarHandleExtent, nullptr, m_taskBar);
        const int width = TaskButtonWidth(barWidth - taken, children, ScreenPixelsPerInch());
        for (TToolbarButton97 *b : m_taskBar->buttons())
            b->setFixedWidth(width);
    }
    const bool show = children > 0;
    // Changes the visibility only if it differs. isHidden tells whether the bar itself was hidden;
    // isVisible would also be false while the main window is not shown yet.
    if (m_taskBar->isHidden() == show)
        m_taskBar->setVisible(show);
    if (show)
        m_taskBar->update();
}

// Sets a button's state without emitting clicked, so TaskButtonClick is not run again. A null
// button is accepted, as an item may have none.
void THostForm::pressButton(TToolbarButton97 *button, bool down)
{
    if (!button)
        return;
    if (down && button->GroupIndex != 0) {
        // at most one button of the group is down
        for (TToolbarButton97 *other : m_taskBar->buttons())
            if (other != button && other->GroupIndex == button->GroupIndex)
                other->setChecked(false);
    }
    button->setChecked(down);
}

// Works as a toggle: a click on the front window's button hides it, a click on another one shows
// it and brings it to the front.
void THostForm::TaskButtonClick(TToolbarButton97 *button)
{
    QMdiSubWindow *sub = FindChildByHandle(HWND(button->Tag));
    if (!sub) {
        pressButton(button, false);
        return;
    }
    // Read before show, after which the answer would be true in both cases.
    const bool wasVisible = sub->isVisible();
    sub->show();
    // The plug-in's form can be hidden on its own inside the sub-window, so both are shown.
    if (sub->widget())
        sub->widget()->show();
    if (wasVisible && sub == m_mdi->activeSubWindow()) {
        // The next window is activated while this one is still visible, then this one is hidden.
        m_mdi->activateNextSubWindow();
        sub->hide();
        pressButton(button, false);
    } else {
        m_mdi->setActiveSubWindow(sub);
        sub->raise();
        pressButton(button, true);
    }
}

void THostForm::RunningPluginButtonMouseEnter(TToolbarButton97 *button)
{
    // Stays set after the pointer has left, because the menu commands run when the pointer is
    // already over the menu.
    m_buttonUnderMouse = button;
}

TToolbarButton97 *THostForm::buttonUnderMouse() const
{
    return m_buttonUnderMouse;
}

void THostForm::WindowCloseExecute()
{
    if (TToolbarButton97 *b = buttonUnderMouse())
        if (QMdiSubWindow *sub = FindChildByHandle(HWND(b->Tag)))
            sub->close();
}

void THostForm::WindowRestoreExecute()
{
    TToolbarButton97 *b = buttonUnderMouse();
    if (!b)
        return;
    if (QMdiSubWindow *sub = FindChildByHandle(HWND(b->Tag))) {
        sub->show();
        m_mdi->setActiveSubWindow(sub);
        sub->raise();
        pressButton(b, true);
    }
}

void THostForm::WindowHideExecute()
{
    TToolbarButton97 *b = buttonUnderMouse();
    if (!b)
        return;
    if (QMdiSubWindow *sub = FindChildByHandle(HWND(b->Tag))) {
        sub->hide();
        pressButton(b, false);
        // Another window takes over as active once this one is hidden.
        m_mdi->activateNextSubWindow();
    }
}

void THostForm::WindowCloseAllExecute()
{
    // subWindowList returns a copy, so windows that go away during the loop do not disturb it.
    for (QMdiSubWindow *sub : m_mdi->subWindowList())
        sub->close();
}

void THostForm::WindowRestoreAllExecute()
{
    for (QMdiSubWindow *sub : m_mdi->subWindowList())
        sub->show();
    // Showing the windows does not press their buttons; the one of the active window is looked up
    // through its item and pressed.
    if (QMdiSubWindow *active = m_mdi->activeSubWindow())
        for (const auto &item : m_running)
            if (FindChildByHandle(item->Handle) == active)
                pressButton(item->Button, true);
}

void THostForm::WindowMinimizeAllExecute()
{
    for (QMdiSubWindow *sub : m_mdi->subWindowList())
        sub->hide();
    for (TToolbarButton97 *b : m_taskBar->buttons())
        b->setChecked(false);
}

void THostForm::PausePluginsExecute()
{
    // Stops the jobs of the front task window.
    if (QMdiSubWindow *sub = m_mdi->activeSubWindow(); sub && sub->widget())
        m_jobs.KillJobs(JobGroupId(zb::platform::handleOf(sub->widget())), QString());
}

// Moves a running instance to another site or to changed site data without restarting it. If the
// tool does not run for the old site, nothing happens.
void THostForm::UpdateRunningPlugin(const QUuid &ClassID, const QString &OldSiteID, const QString &NewSiteID,
                                    const QString &NewSiteURL, const QString &NewSiteDesc)
{
    int index;
    if (!FindRunningPlugin(OldSiteID, ClassID, index))
        return;
    TRunningPluginItem &item = *m_running[size_t(index)];
    // From here on FindRunningPlugin finds the instance under the new site only.
    item.SiteID = NewSiteID;
    item.SiteURL = NewSiteURL;
    item.SiteDesc = NewSiteDesc;
    QString description;
    // Asked again, as the plug-in may describe itself differently now; the button text follows the
    // same rule as at launch.
    zb::com::checkHr(item.Plugin->GetDescription(&description));
    const QString caption = zb::common::pluginCaption(description);
    const QString hint = zb::common::pluginHint(description);
    if (item.Button) {
        item.Button->setText(item.Mode == 1 ? caption : QStringLiteral("%1 :: %2").arg(caption, NewSiteDesc));
        item.Button->setToolTip(zb::platform::PlainToolTip(QStringLiteral("%1 :: %2").arg(item.Button->text(), hint)));
    }
}

// ---- IHost -----------------------------------------------------------------------------

HRESULT THostForm::GetApplication(std::uintptr_t *Value)
{
    if (!Value)
        return E_POINTER;
    *Value = reinterpret_cast<std::uintptr_t>(QCoreApplication::instance());
    return S_OK;
}

HRESULT THostForm::GetScreen(std::uintptr_t *Value)
{
    if (!Value)
        return E_POINTER;
    *Value = reinterpret_cast<std::uintptr_t>(QGuiApplication::primaryScreen());
    return S_OK;
}

// Called by a plug-in when its form becomes active; pressing its button releases the others. An
// unknown handle is ignored and still answered with S_OK.
HRESULT THostForm::OnPluginFormActivate(HWND Handle)
{
    if (TRunningPluginItem *item = itemByHandle(Handle))
        pressButton(item->Button, true);
    return S_OK;
}

HRESULT THostForm::OnPluginFormDeactivate(HWND)
{
    return S_OK;
}

// Called when a plug-in hides its own form: the sub-window around it has to be hidden too, or an
// empty frame would remain.
HRESULT THostForm::OnPluginFormHide(HWND Handle)
{
    if (TRunningPluginItem *item = itemByHandle(Handle)) {
        pressButton(item->Button, false);
        if (QMdiSubWindow *sub = FindChildByHandle(Handle))
            sub->hide();
        m_mdi->activateNextSubWindow();
    }
    return S_OK;
}

// Returns the lines chooseSite prepared for the latest site and makes sure that site has its own
// key under the projects key. It throws a RegistryError if the projects key cannot be opened or
// created.
QStringList THostForm::GetSiteParameters()
{
    zb::platform::RegKey key;
    try {
        key = zb::platform::openRegKey(RegRoot::CurrentUser, m_settings.RegProjects, true);
    } catch (const zb::platform::RegistryError &) {
    }
    // The error caught above leaves the key invalid, so both kinds of failure end in this one
    // message that names the key.
    if (!key.isValid())
        throw zb::platform::RegistryError(
            QStringLiteral("Zembra cannot open or create Registry key \"%1\"").arg(m_settings.RegProjects).toStdString());
    QString id;
    // Only the line that begins with "ID=" counts; "FID=7" does not match, and "ID=42" gives "42"
    // after its first three characters are dropped.
    for (const QString &line : std::as_const(m_siteParameters))
        if (line.startsWith(QLatin1String("ID=")))
            id = line.mid(3);
    // With no site chosen yet the id is empty, and no key is made.
    if (!id.isEmpty() && !key.keyExists(id))
        key.openKey(id, true);
    return m_siteParameters;
}

zb::com::ComPtr<IJobManager> THostForm::GetJobManager()
{
    return m_hostSide->GetJobManager();
}

} // namespace zb::host
