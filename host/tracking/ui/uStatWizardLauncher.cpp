/*
 * Opens the tracking wizard for the site selected in the project manager and wires it to the host.
 * The launch reads the site's row, obtains the master password where one is needed, opens
 * whichever lists are still closed, and hands the window callbacks that pass its commands to the
 * account. The form holds a pointer to the window while it runs, which also blocks a second
 * launch. Everything lives on the launching function's stack, so the window must be finished
 * before that function returns.
 */
#include "host/tracking/ui/uStatWizardLauncher.h"

#include "host/datas/uAccount.h"
#include "host/datas/uDatas.h"
#include "host/tracking/ui/uStatWizard.h"
#include "host/ui/Main.h"
#include "host/ui/uProjectsMgr.h"
#include "platform/text/DateTime.h"
#include "shared/zbcommon/Quibb_TLB.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>
#include <QtGui/QAction>

namespace zb::host {

using zb::dataset::DataSet;

namespace {

// Takes the place of the modal exec() when set; empty means the normal modal run.
std::function<void(TfrmStatWizard &)> g_runner;

// Gives nullopt both when the site list is closed and when it has no such site; URL is written
// only on success.
std::optional<TStatSite> readSite(TDatas &Datas, const QString &SiteID, QString *URL = nullptr)
{
    DataSet &sites = Datas.SitesCDS();
    if (!sites.Active())
        return std::nullopt;
    TMasterLinkOff off(sites);
    if (!sites.Locate(QStringLiteral("SiteID"), SiteID))
        return std::nullopt;
    auto text = [&](const char *name) { return sites.FieldByName(QLatin1String(name))->AsString(); };
    TStatSite s;
    s.StatActive = sites.FieldByName(QStringLiteral("StatActive"))->AsInteger();
    s.StatLock = sites.FieldByName(QStringLiteral("StatLock"))->AsBoolean();
    s.GuestPass = text("GuestPass");
    s.MainPage = text("MainPage");
    s.IP_Filter = text("IP_Filter");
    if (URL)
        *URL = text("SiteURL");
    return s;
}

} // namespace

void SetStatWizardRunner(std::function<void(TfrmStatWizard &)> Runner)
{
    g_runner = std::move(Runner);
}

// Bias counts minutes west of UTC, the opposite sign to Qt's offset. 9999 with an empty name means
// the zone is unknown, matching the defaults in TSetup.
void SystemTimeZone(int &Bias, QString &Name)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid()) {
        Bias = 9999;
        Name.clear();
        return;
    }
    // The standard offset: a zone with daylight-saving time counts its
    // winter offset, as the zone's bias and standard bias together do.
    const QDateTime now = QDateTime::currentDateTime();
    // Qt gives seconds east of UTC: 3600 becomes -60, and -18000 becomes 300.
    Bias = -zone.standardTimeOffset(now) / 60;
    Name = zone.displayName(QTimeZone::StandardTime, QTimeZone::LongName);
}

void acStatWizardExecute(THostForm &Form)
{
    THostAccount *account = Form.Account();
    TfrmProjectsMgr *manager = Form.ProjectsMgr();
    if (!account || !manager || Form.StatWizard())
        return;
    TDatas &datas = account->Datas();
    const QString siteId = manager->SelectedSiteID().trimmed();
    QString url;
    const std::optional<TStatSite> site = readSite(datas, siteId, &url);
    if (siteId.isEmpty() || !site)
        return;
    QString master;
    bool guest = false;
    // A site with StatActive 0 skips the password check, so master stays empty and guest false. A
    // refused check leaves before any list has been opened.
    if (site->StatActive != 0 && !account->CheckMasterPassword(siteId, master, guest))
        return;

    // The lists the wizard works on, opened here when closed (and closed
    // again afterwards, in every case).
    const bool groups = !datas.PGroupsCDS().Active(), local = !datas.LocalCDS().Active(),
               pages = !datas.PagesCDS().Active();
    // The three flags were taken before any loading, so only lists opened here are closed again;
    // one that was already open stays open.
    if (groups)
        datas.LoadPageGroups();
    if (local)
        datas.LoadLocal();
    if (pages)
        datas.LoadPages();
    datas.CreateFilters();
    // Declared before the wizard and therefore destroyed after it: the window goes first, while
    // the filters and lists it is attached to still exist. This also holds when an exception
    // leaves the function.
    struct Release
    {
        TDatas &d;
        THostForm &f;
        bool groups, local, pages;
        ~Release()
        {
            f.SetStatWizard(nullptr);
            d.CloseFilters();
            if (pages)
                d.ClosePages();
            if (local)
                d.CloseLocal();
            if (groups)
                d.ClosePageGroups();
        }
    } release{datas, Form, groups, local, pages};

    const THostSettings &settings = Form.Settings();
    TfrmStatWizard::TSetup setup;
    setup.SiteID = siteId;
    setup.SiteURL = url;
    setup.Guest = guest;
    setup.CurrentMaster = master;
    SystemTimeZone(setup.TimeZoneBias, setup.TimeZoneName);
    setup.CipherKey = datas.UserInfo().CipherKey;
    setup.CorePath = settings.CorePath;
    setup.RegUser = settings.RegUser;
    setup.RegProjects = settings.RegProjects;
    setup.UiKey = settings.RegCore + QStringLiteral("\\UI");

    auto communicate = [account, siteId](const QString &Command, const QString &Options) {
        // A prefix test, so commands that extend save_pgroups get the same waiting text.
        const bool groupsCommand = Command.startsWith(QLatin1String("save_pgroups"));
        account->CommunicateWithRetry(siteId, Command,
                                      groupsCommand ? QStringLiteral("Saving changes to Zembra Data Center.")
                                                    : kDataCenterWaitText,
                                      true, false, Options);
    };
    TfrmStatWizard wizard(setup, communicate, [&datas, siteId] { return readSite(datas, siteId); }, &Form);
    wizard.AttachDatas(datas);
    wizard.SiteStamp = [account, siteId](const QString &Name) { return account->SiteStamp(siteId, Name); };
    wizard.Fetch = [account, &Form](const QString &Command) {
        Form.SetBusy(true);
        // Clears the busy state even when Communicate raises.
        struct Done
        {
            THostForm &f;
            ~Done() { f.SetBusy(false); }
        } done{Form};
        account->Communicate(Command, QStringLiteral("&FileVersion=") + THostAccount::FileVersion());
    };
    // The pointer is kept only in a callback owned by the wizard itself, so it cannot outlive the
    // window.
    TfrmStatWizard *w = &wizard;
    wizard.ReserveIds = [account, siteId, w](int Needed) { account->ReservePageIds(siteId, Needed, w->PageIds()); };
    wizard.Talk = [&Form, siteId](const QString &Message) {
        Form.Talk(QStringLiteral("Main"), siteId, Message, mpError, zb::platform::now());
    };
    // Registered, with the callbacks already set, before LoadTemplate: template files are
    // requested through Fetch.
    Form.SetStatWizard(&wizard);
    // The template at opening: the download codes of the Custom Tracking
    // page come with it.
    wizard.LoadTemplate();
    if (g_runner)
        g_runner(wizard);
    else
        wizard.exec();
}

// Call once per form, since each call adds another connection. Form is also the connection's
// context, so the captured reference is not used after the form is gone.
void ConnectStatWizard(THostForm &Form)
{
    if (QAction *action = Form.findChild<QAction *>(QStringLiteral("acStatWizard")))
        QObject::connect(action, &QAction::triggered, &Form, [&Form] { acStatWizardExecute(Form); });
}

} // namespace zb::host
