// The main window's commands on the projects (folders and sites), the
// projects manager, the settings without plug-in pages and the updater.
// Commands to the data centre go through the account side, which encodes
// every option value once; their answers reach the lists as data changes.
#include "host/ui/Main.h"

#include "host/datas/HostServices.h"
#include "host/datas/uAccount.h"
#include "host/datas/uDatas.h"
#include "host/ui/Dialogs.h"
#include "host/ui/WndDebug.h"
#include "platform/com/ComObject.h"
#include "platform/text/DateTime.h"
#include "shared/zbcommon/BaseThread.h"
#include "host/ui/uProjectsMgr.h"
#include "host/ui/uSettings.h"
#include "host/ui/uNewsFlash.h"
#include "host/ui/uSiteAdd.h"
#include "host/ui/uSplashForm.h"

#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTreeWidget>

namespace zb::host {

namespace {

// Replaces the system's browser call when set; empty means QDesktopServices. It belongs to the
// program, not to one window, so a change holds for each THostForm.
std::function<bool(const QUrl &)> g_urlOpener;

// Turns the folder list into the choices of a dialog, in the same order and without leaving any
// out, so that SelectedFolder remains valid as an index into the result. The second value of a
// choice is the first sub-item, or an empty string if the row has none.
QList<TFolderChoice> folderChoices(const TProjectsManagerLists &lists, int &selected)
{
    QList<TFolderChoice> out;
    for (const TListItem &f : lists.Folders)
        out.append({f.Caption, f.SubItems.value(0)});
    selected = lists.SelectedFolder;
    return out;
}

// The site row's values, found whatever the folder link; false when absent.
struct SiteRow
{
    int StatActive = 0;
    QString URL, Desc, GuestPass;
};

// Fills row only on success; with an empty id, a closed data set or an unknown site it is left as
// it was. A hit also moves the data set's current record, from which the fields are then read.
bool findSite(zb::dataset::DataSet &sites, const QString &id, SiteRow &row)
{
    if (id.isEmpty() || !sites.Active())
        return false;
    // Has to live until the last field is read: with the link on, the search would see just the
    // sites of the current folder.
    TMasterLinkOff off(sites);
    if (!sites.Locate(QStringLiteral("SiteID"), id))
        return false;
    row.StatActive = sites.FieldByName(QStringLiteral("StatActive"))->AsInteger();
    row.URL = sites.FieldByName(QStringLiteral("SiteURL"))->AsString();
    row.Desc = sites.FieldByName(QStringLiteral("SiteDesc"))->AsString();
    row.GuestPass = sites.FieldByName(QStringLiteral("GuestPass"))->AsString();
    return true;
}

// Counts by record number through RecordText(), so unlike findSite() it does not search with
// Locate(). The comparison adds 0 or 1 for each row: folders 7, 9, 7 give 2 for folder 7.
int sitesInFolder(zb::dataset::DataSet &sites, const QString &folderId)
{
    if (!sites.Active())
        return 0;
    TMasterLinkOff off(sites);
    const zb::dataset::Field *folder = sites.FieldByName(QStringLiteral("FolderID"));
    int n = 0;
    for (int i = 0; i < sites.RecordCount(); ++i)
        n += sites.RecordText(i, folder, false) == folderId;
    return n;
}

// The debug window's test job: reads the session's state every 100 ms until
// its worker is told to stop, through a session component of its own.
class TMyJob final : public zb::com::ComObject<TMyJob, IJob>
{
public:
    HRESULT BeforeJobRun(TBaseThread *, const QVariant &) override { return S_OK; }
    HRESULT JobRun(TBaseThread *Thread, const QVariant &) override
    {
        // Made inside the run, so the session component exists exactly as long as the loop does.
        TTormelMain session;
        // The flag is looked at once per round, so a stop takes effect after at most one state
        // query and one pause of 100 ms.
        while (!Thread->Stopped()) {
            (void)session.Get_Logged();
            QThread::msleep(100);
        }
        return S_OK;
    }
    HRESULT AfterJobRun(TBaseThread *, const QVariant &) override { return S_OK; }
};

} // namespace

// Passing an empty function brings back the system's own handling in OpenUrl().
void THostForm::SetUrlOpener(std::function<bool(const QUrl &)> Opener)
{
    g_urlOpener = std::move(Opener);
}

bool THostForm::HasUrlOpener()
{
    return bool(g_urlOpener);
}

bool THostForm::OpenUrl(const QUrl &Url)
{
    return g_urlOpener ? g_urlOpener(Url) : QDesktopServices::openUrl(Url);
}

// Runs Send with the wait splash open and the window marked busy, and undoes both afterwards. Send
// is called before this returns and is not kept, which is why the callers may capture their local
// variables by reference.
void THostForm::withDataCentreSplash(const std::function<void()> &Send)
{
    // A splash still open from an earlier step is closed first, so that the new text and owner
    // apply.
    CloseWaitSplash();
    OpenWaitSplash(kDataCenterWaitText, QApplication::activeWindow() ? QApplication::activeWindow() : this);
    SetBusy(true);
    // The clean-up sits in a destructor so that it also runs when Send throws; otherwise the
    // splash and the busy state would stay.
    struct Done
    {
        THostForm *f;
        ~Done()
        {
            f->SetBusy(false);
            CloseWaitSplash();
        }
    } done{this};
    Send();
}

// Creates the project commands and puts them into the File and Help menus and on the update bar.
// The object names matter: UpdateProjectActions(), buildBarsExtras() and the menu code below find
// the actions by them. m_toolbarUpdate and m_wndDebug have to exist already.
void THostForm::buildProjectActions()
{
    auto action = [this](const char *name, const QString &caption, int help, const QString &hint, auto slot) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        a->setProperty("HelpContext", help);
        // A hint is "short|long": "Delete Site|Delete Site from your Zembra projects" gives the
        // tool tip "Delete Site" and the rest as the status bar text. Without a bar both get the
        // whole hint.
        const qsizetype bar = hint.indexOf(QLatin1Char('|'));
        a->setToolTip(bar < 0 ? hint : hint.left(bar));
        a->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
        // Decided at compile time, because connect() does not accept a nullptr slot and the call
        // would not even compile for an action without a handler.
        if constexpr (!std::is_same_v<decltype(slot), std::nullptr_t>)
            connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QAction *newSite = action("acSiteAdd", QStringLiteral("New Site"), 21200,
                              QStringLiteral("New Site|Add your site to Zembra projects"), &THostForm::acSiteAddExecute);
    QAction *siteEdit = action("acSiteEdit", QStringLiteral("Site Properties"), 20052,
                               QStringLiteral("Site Properties|You may change your description for this project here"),
                               &THostForm::acSiteEditExecute);
    QAction *folderEdit = action("acFolderEdit", QStringLiteral("Rename Folder"), 20053,
                                 QStringLiteral("Rename folder|You can rename folder here"), &THostForm::acFolderEditExecute);
    QAction *folderDel = action("acFolderDel", QStringLiteral("Delete Folder"), 20051,
                                QStringLiteral("Delete folder|Delete empty folder"), &THostForm::acFolderDelExecute);
    QAction *siteDel = action("acSiteDel", QStringLiteral("Delete Site"), 20050,
                              QStringLiteral("Delete Site|Delete Site from your Zembra projects"), &THostForm::acSiteDelExecute);
    QAction *goToWeb = action("acGoToWeb", QStringLiteral("Open in Browser"), 20054,
                              QStringLiteral("Open in Browser|Open this Site in your default browser"),
                              &THostForm::acGoToWebExecute);
    QAction *showRes = action("acShowRes", QStringLiteral("&Project Manager"), 20039,
                              QStringLiteral("Show Project Manager"), &THostForm::acShowResExecute);
    QAction *settings = action("acSettingsWithoutPlugins", QStringLiteral("&Settings"), 20004,
                               QStringLiteral("Adjust Zembra to work in the way you want it"),
                               &THostForm::acSettingsWithoutPluginsExecute);
    // the same dialog with the tools' pages: what the menu and the bar offer
    QAction *settingsAll = action("acSettings", QStringLiteral("&Settings"), 20004,
                                  QStringLiteral("Adjust Zembra to work in the way you want it"),
                                  &THostForm::acSettingsExecute);
    (void)settings;
    action("acShowNews", QStringLiteral("News Flash"), 20048, QStringLiteral("Breaking news from the World of Zembra"),
           &THostForm::acShowNewsExecute);
    m_toolbarUpdate->addAction(action("acUpdater", QStringLiteral("Update Zembra now !"), 0,
                                      QStringLiteral("Press this button to update to the latest version of Zembra"),
                                      &THostForm::acUpdaterExecute));
    // the tracking set-up wizard connects its own handler
    action("acStatWizard", QStringLiteral("Vistrel Activation"), 20057,
           QStringLiteral("Vistrel Activation and Settings|Activate and configure tracking options for your Web site."),
           nullptr);

    QMenu *file = menuBar()->findChild<QMenu *>(QStringLiteral("File1"));
    if (file) {
        // Taken before anything is inserted, so that the new entries and their separator land
        // above the old first entry.
        QAction *first = file->actions().value(0);
        file->insertActions(first, {newSite, showRes});
        file->insertSeparator(first);
        QAction *exit = findChild<QAction *>(QStringLiteral("FileExit1"));
        // Everything from here on goes directly before Exit, so the calls stand in the order of
        // the menu: site and folder commands, separator, settings, separator, Exit. If there is no
        // Exit the position is null and the entries are appended.
        file->insertActions(exit, {siteEdit, siteDel, goToWeb, folderEdit, folderDel});
        file->insertSeparator(exit);
        file->insertAction(exit, settingsAll);
        file->insertSeparator(exit);
        // The selection may have changed by other ways since the last update, so the entries are
        // refreshed each time the menu opens.
        connect(file, &QMenu::aboutToShow, this, &THostForm::UpdateProjectActions);
    }
    if (QMenu *help = menuBar()->findChild<QMenu *>(QStringLiteral("Help1")))
        help->insertAction(help->actions().value(0), findChild<QAction *>(QStringLiteral("acShowNews")));
    m_timerFlash = new QTimer(this);
    m_timerFlash->setObjectName(QStringLiteral("TimerFlash"));
    // One colour change every half second, see TimerFlashTimer(). The timer is only prepared here,
    // not started.
    m_timerFlash->setInterval(500);
    connect(m_timerFlash, &QTimer::timeout, this, &THostForm::TimerFlashTimer);
    // Comes after the actions are made, since it finds them by name and skips those it cannot
    // find.
    UpdateProjectActions();
    wireDebugWindow();
    buildHelpActions();
}

// Gives each button of the debug window its handler. The handlers are stored and run later, so
// they capture the helpers busy and send by value; capturing these locals by reference would leave
// them dangling once this returns.
void THostForm::wireDebugWindow()
{
    TWndDebug *w = m_wndDebug;
    // Holds the busy state for one step and ends it in a destructor, so that an exception does not
    // leave the window busy.
    auto busy = [this](const std::function<void()> &step) {
        SetBusy(true);
        struct Done { THostForm *f; ~Done() { f->SetBusy(false); } } done{this};
        step();
    };
    // The account side is preferred; without an account the command goes through the form's own
    // Communicate(). The choice is made at each call, so an account that appears later is used.
    auto send = [this](const QString &command, const QString &option, bool secure) {
        if (m_account)
            m_account->Communicate(command, option, secure);
        else
            Communicate(command, option, secure);
    };
    w->OnCloseSession = [this, busy] {
        busy([this] {
            if (m_account)
                m_account->TormelMain().CloseSession();
        });
    };
    w->OnAbort = [this, busy] {
        busy([this] {
            if (m_account)
                m_account->TormelMain().Abort();
        });
    };
    w->OnLoggedClick = [this, w] {
        if (m_account)
            w->AddLine(m_account->TormelMain().Get_Logged() ? QStringLiteral("logged") : QStringLiteral("NOT logged"));
    };
    w->OnCommandClick = [this, w, busy, send] {
        // Writes the log-on state to the debug window first, so that it stands in the log before
        // the command.
        w->OnLoggedClick();
        QString command = QStringLiteral("{BBBB}"), option = QStringLiteral("&id_res=1");
        // The second box appears only if the first was confirmed; cancelling either one sends
        // nothing.
        if (!InputQuery(QStringLiteral("Tormel"), QStringLiteral("Command"), command, this)
            || !InputQuery(QStringLiteral("Tormel"), QStringLiteral("Options"), option, this))
            return;
        busy([&] { send(command, option, false); });
    };
    w->OnSecureCommandClick = [this, busy, send] {
        QString command, option;
        if (!InputQuery(QStringLiteral("Tormel"), QStringLiteral("Command"), command, this)
            || !InputQuery(QStringLiteral("Tormel"), QStringLiteral("Options"), option, this))
            return;
        busy([&] { send(command, option, true); });
    };
    w->OnGetAllResources = [this, busy, send] {
        busy([&] {
            // Folders are asked for before the sites that refer to them, and the lists are
            // refilled last. The two empty ids name no folder or site to select.
            send(QStringLiteral("groups"), QString(), false);
            send(QStringLiteral("sites"), QString(), false);
            if (m_account)
                m_account->Datas().FillProjectsManager(QString(), QString());
        });
    };
    w->OnLockClick = [send] { send(QStringLiteral("tm:lock"), QStringLiteral("locked"), false); };
    w->OnUnlockClick = [send] { send(QStringLiteral("tm:unlock"), QStringLiteral("locked"), false); };
    w->OnBroadcastClick = [this, send] {
        // the debug file: "broadcast.txt" in the core path, Name=Value lines
        QFile file(m_settings.CorePath + QStringLiteral("/broadcast.txt"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            MessageDlg(QStringLiteral("Cannot open ") + file.fileName(), TMsgDlgType::mtError, mbOK, this);
            return;
        }
        // Empty lines are dropped and the rest is joined with commas: the lines A=1, an empty one
        // and B=2 are sent as "A=1,B=2".
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        send(QStringLiteral("tm:broadcast"), lines.join(QLatin1Char(',')), false);
    };
    w->OnMessageTestClick = [this] {
        QString text;
        if (InputQuery(QStringLiteral("Quibb"), QStringLiteral("Message"), text, this) && !text.isEmpty())
            Talk(QStringLiteral("TEST"), QString(), text, 1, zb::platform::now());
    };
    w->OnTestJobClick = [this] {
        auto job = zb::com::makeObject<TMyJob>();
        m_jobs.AddJob(777, job.get(), QVariant(), QVariant(), QVariant());
    };
}

// Without an account no manager is made and m_projectsMgr is left alone; the commands in this file
// test it before they use it.
void THostForm::createProjectsManager()
{
    if (!m_account)
        return;
    m_projectsMgr = new TfrmProjectsMgr(m_account->Datas(), m_settings.RegCore + QStringLiteral("\\UI"), this);
    m_projectsMgr->OnMoveSite = [this](const QString &SiteID, const QString &FolderID) {
        // The handler outlives this call, so the account is tested again when a site is really
        // moved.
        if (!m_account)
            return;
        SetBusy(true);
        struct Done { THostForm *f; ~Done() { f->SetBusy(false); } } done{this};
        m_account->MoveSite(SiteID, FolderID);
    };
    connect(m_projectsMgr->FoldersView(), &QTreeWidget::currentItemChanged, this, &THostForm::UpdateProjectActions);
    connect(m_projectsMgr->SitesView(), &QTreeWidget::currentItemChanged, this, &THostForm::UpdateProjectActions);
    connect(m_projectsMgr->SitesView(), &QTreeWidget::currentItemChanged, this, &THostForm::HostSiteSelected);
}

// Tells the open tool windows that the user has picked another site. An empty selection is
// ignored, so the last site stays the current one, and picking the same site again sends nothing.
void THostForm::HostSiteSelected()
{
    const QString id = m_projectsMgr ? m_projectsMgr->SelectedSiteID() : QString();
    if (id.isEmpty() || id == m_hostSiteID)
        return;
    // Stored before the windows are told, so that a nested call for the same site ends at the test
    // above.
    m_hostSiteID = id;
    const QStringList params = {QStringLiteral("URL=") + m_projectsMgr->SelectedSiteURL(),
                                QStringLiteral("DESC=") + m_projectsMgr->SelectedSiteDesc(),
                                QStringLiteral("ID=") + id};
    // Every open tool window follows; its projects drop-down asks the
    // window as the user's own choice there would.
    // (By name: each plug-in module has the form base of its own.)
    QList<QPointer<QObject>> forms;
    // The windows are collected first and called afterwards: a window may close itself or another
    // in answer, which could change m_running during the loop. The QPointer turns null for a form
    // that is gone by its turn.
    for (const auto &item : m_running)
        if (QObject *form = zb::platform::objectOf(item->Handle))
            forms << form;
    // The exact signature is looked up, so that forms without this method are passed over instead
    // of producing a failed call.
    for (const QPointer<QObject> &form : std::as_const(forms))
        if (form && form->metaObject()->indexOfMethod("HostSiteChange(QStringList)") >= 0)
            QMetaObject::invokeMethod(form, "HostSiteChange", Q_ARG(QStringList, params));
}

// Sets which commands can be used from the selection in the projects manager. It runs on each
// change of the current folder or site, when the File menu opens, and after a new site was added.
void THostForm::UpdateProjectActions()
{
    auto enable = [this](const char *name, bool on) {
        if (QAction *a = findChild<QAction *>(QLatin1String(name)))
            a->setEnabled(on);
    };
    // -1 stands for no manager and switches off each command that needs a site.
    const int state = m_projectsMgr ? m_projectsMgr->SelectedSiteState() : -1;
    const bool site = state >= 0 && state != 4; // a DEMO site is not edited
    enable("acSiteEdit", site);
    enable("acSiteDel", site);
    enable("acGoToWeb", site);
    const bool folder = m_projectsMgr && !m_projectsMgr->SelectedFolderID().isEmpty();
    enable("acFolderEdit", folder);
    enable("acFolderDel", folder);
    // Stricter than editing: state 5 allows acSiteEdit, acSiteDel and acGoToWeb but not this one,
    // while state 0 allows them all. States 5 and 6 are the ones acSiteEditExecute() passes on as
    // guest.
    enable("acStatWizard", state >= 0 && state != 4 && state != 5 && state != 6 && state != 10);
    enable("acSiteAdd", bool(m_account));
    enable("acShowRes", bool(m_projectsMgr));
}

// Without an account the caller gets an emptied list and -1, so no old entries remain in it.
int THostForm::GetFolderList(QStringList &List) const
{
    if (!m_account) {
        List.clear();
        return -1;
    }
    return m_account->Datas().GetFolderList(List);
}

void THostForm::acSiteAddExecute()
{
    if (!m_account)
        return;
    // A reference, not a copy: after a folder is added from within the wizard, OnGetFolders reads
    // the refreshed lists through it.
    TProjectsManagerLists &lists = m_account->Datas().ProjectsManager;
    TfrmSiteAdd wizard(m_settings.RegCore + QStringLiteral("\\UI"), this);
    int selected = -1;
    const QList<TFolderChoice> folders = folderChoices(lists, selected);
    wizard.SetFolders(folders, selected);
    // acFolderAddExecute() gives no result here, so success is told by the number of folders: 4
    // before and 5 after means one was added, while an unchanged count means it was cancelled or
    // refused.
    wizard.OnAddFolder = [this] {
        const int before = m_data->FoldersCDS().RecordCount();
        acFolderAddExecute();
        return m_data->FoldersCDS().RecordCount() != before;
    };
    wizard.OnGetFolders = [&lists](int &sel) { return folderChoices(lists, sel); };
    if (wizard.exec() != QDialog::Accepted)
        return;
    const QString folder = wizard.FolderID(), url = wizard.URL(), name = wizard.Name();
    // the answer's site list sets the marker of a new site that can be tracked
    m_account->NewSiteFlag = false;
    // Cleared before sending, so that an id found afterwards can only come from this command and
    // not from an earlier new site.
    m_account->NewSiteID.clear();
    m_account->NewSiteFolderID.clear();
    withDataCentreSplash([&] { m_account->NewSite(folder, url, name); });
    // The new site becomes the one the user works in: the next tool opens on it.
    if (!m_account->NewSiteID.isEmpty()) {
        // The manager's lists are refilled with the new site's folder and id before the commands
        // are updated, since these depend on the selection.
        m_account->Datas().FillProjectsManager(m_account->NewSiteFolderID, m_account->NewSiteID);
        UpdateProjectActions();
    }
    // The marker alone is not enough: the question needs the id to say which site it is about.
    if (m_account->NewSiteFlag && !m_account->NewSiteID.isEmpty())
        AskVistrelForNewSite(m_account->NewSiteFolderID, m_account->NewSiteID);
}

void THostForm::acSiteEditExecute()
{
    if (!m_projectsMgr)
        return;
    TDatas &datas = m_account->Datas();
    const QString folderId = m_projectsMgr->SelectedFolderID();
    // The ids are read before the dialog opens, so the change goes to the site the user started
    // from.
    const QString siteId = m_projectsMgr->SelectedSiteID();
    SiteRow row;
    // The folder row has to exist as well as the site row. The tests run from left to right, so
    // Locate() is not called on a closed data set and row is filled by the last one.
    if (folderId.isEmpty() || !datas.FoldersCDS().Active()
        || !datas.FoldersCDS().Locate(QStringLiteral("FolderID"), folderId) || !findSite(datas.SitesCDS(), siteId, row))
        return;
    TfrmSiteAdd_old dialog(this);
    int selected = -1;
    const QList<TFolderChoice> folders = folderChoices(datas.ProjectsManager, selected);
    dialog.SetFolders(folders, selected);
    dialog.Prepare(row.StatActive, siteId, row.GuestPass, row.URL, row.Desc, GetStatStateText(row.StatActive));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Taken from the stored state, not from anything entered in the dialog.
    const bool guest = row.StatActive == 5 || row.StatActive == 6;
    const QString folder = dialog.FolderID(), url = dialog.edURLcommon()->text(), name = dialog.edNameCommon()->text();
    withDataCentreSplash([&] { m_account->EditSite(siteId, folder, url, name, guest); });
}

void THostForm::acFolderEditExecute()
{
    if (!m_projectsMgr || m_projectsMgr->SelectedFolderID().isEmpty())
        return;
    // The current caption is offered as the starting text of the box.
    QString name = m_projectsMgr->SelectedFolderCaption();
    if (!InputQuery(QStringLiteral("Folder"), QStringLiteral("New Name"), name, this))
        return;
    const QString id = m_projectsMgr->SelectedFolderID();
    withDataCentreSplash([&] { m_account->RenameFolder(id, name); });
}

void THostForm::acFolderDelExecute()
{
    if (!m_projectsMgr || m_projectsMgr->SelectedFolderID().isEmpty())
        return;
    const QString id = m_projectsMgr->SelectedFolderID();
    const QString caption = m_projectsMgr->SelectedFolderCaption();
    // Checked against the local site list before the user is asked, so a folder known to hold
    // sites costs neither a question nor a command.
    if (sitesInFolder(m_account->Datas().SitesCDS(), id) > 0) {
        MessageDlg(QStringLiteral("This Folder is not empty so you cannot delete it!"), TMsgDlgType::mtWarning, mbOK,
                   this);
        return;
    }
    // Only Yes goes on; No, Cancel and closing the box all end here.
    if (MessageDlg(QStringLiteral("Do you want to delete the following Folder\r\n\r\n%1?").arg(caption),
                   TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, this)
        != mrYes)
        return;
    withDataCentreSplash([&] { m_account->DeleteFolder(id, caption); });
}

void THostForm::acSiteDelExecute()
{
    if (!m_projectsMgr || m_projectsMgr->SelectedSiteID().isEmpty())
        return;
    const QString id = m_projectsMgr->SelectedSiteID();
    int index = -1;
    // A site that a running tool still works with is not deleted; the user gets a message instead
    // of the question. The index is required by the call but not used here.
    if (FindSiteInstance(id, index)) {
        Talk(QStringLiteral("Main"), QString(), QStringLiteral("Exit all tasks working with this site, if you want to delete it."),
             2, zb::platform::now());
        return;
    }
    if (MessageDlg(QStringLiteral("Do you want to delete this site?\r\rWeb address: %1\rDescription: %2")
                       .arg(m_projectsMgr->SelectedSiteURL(), m_projectsMgr->SelectedSiteDesc()),
                   TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, this)
        != mrYes)
        return;
    SiteRow row;
    // Looked up once more after the answer, since the site may have left the list while the box
    // was open. Only its presence counts; the values in row are not used.
    if (!findSite(m_account->Datas().SitesCDS(), id, row))
        return;
    withDataCentreSplash([&] { m_account->DeleteSite(id); });
}

void THostForm::acGoToWebExecute()
{
    // fromUserInput() completes an address stored without a scheme, which a plain QUrl would take
    // for a relative path.
    if (m_projectsMgr && !m_projectsMgr->SelectedSiteID().isEmpty())
        OpenWebPage(QUrl::fromUserInput(m_projectsMgr->SelectedSiteURL()));
}

void THostForm::acShowResExecute()
{
    if (!m_projectsMgr)
        return;
    m_projectsMgr->exec();
    // exec() returns when the manager is closed, so the state saved is the one the user left.
    m_projectsMgr->SaveState();
}

void THostForm::acSettingsWithoutPluginsExecute()
{
    TfrmSettings dialog(false, this);
    dialog.exec();
}

// Swaps the news panel's background between green and yellow. The timer's own "Tag" property holds
// the phase: unset or 0 paints green and stores 1, and 1 paints yellow and stores 0. At 500 ms a
// step the full cycle takes one second.
void THostForm::TimerFlashTimer()
{
    if (!m_newsPanel)
        return;
    const bool green = m_timerFlash->property("Tag").toInt() == 0;
    QPalette p = m_newsPanel->palette();
    p.setColor(QPalette::Window, green ? QColor(21, 234, 159) : QColor(Qt::yellow));
    m_newsPanel->setPalette(p);
    m_timerFlash->setProperty("Tag", green ? 1 : 0);
}

void THostForm::acShowNewsExecute()
{
    // Comes before the account test, so the reminder goes away even if there is no news to show.
    acHideReminderExecute();
    if (!m_account)
        return;
    TDatas &datas = m_account->Datas();
    // The news is loaded on first use; a list that is already open is shown as it stands.
    if (!datas.NewsListCDS().Active())
        datas.LoadNews();
    {
        // The inner block destroys the dialog, which was given the news data set, before the
        // change is announced below.
        TfrmNewsFlash news(datas.NewsListCDS(), m_settings.RegCore + QStringLiteral("\\UI"), this);
        news.exec();
    }
    datas.NewsListChanged();
}

void THostForm::acUpdaterExecute()
{
    if (m_account)
        m_account->acUpdaterExecute();
}

} // namespace zb::host
