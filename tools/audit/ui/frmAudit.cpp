/*
 * The audit plug-in's main window: it owns the site of the open project, starts and stops its jobs
 * and shows what they report. Commands go through StartScanJob to the host's job manager; the site
 * answers through ExecuteAction and the Show methods, while scan events wait in the site until
 * drainProgress moves them into the scan list. ScanState steers much of this: 0 is idle, 1 a
 * running scan, 2 a closing window. The lists hold bare pointers to the site's records, so list
 * building must end and the models be cleared before a site is destroyed.
 */
#include "tools/audit/ui/frmAudit.h"

#include "tools/audit/ui/AuditLayout.h"
#include "tools/audit/ui/AuditLists.h"
#include "tools/audit/ui/AuditProjects.h"
#include "tools/audit/ui/ReadOptionsDlg.h"
#include "components/controls/SanSplitter.h"
#include "tools/audit/ui/frmAuditDetails.h"
#include "tools/audit/ui/frmAuditReports.h"
#include "tools/audit/ui/uPelagorFrm.h"

#include "tools/audit/engine/Orphans.h"
#include "tools/audit/engine/uOrhpaned.h"

#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"
#include "platform/core/CorePath.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "platform/text/DateTime.h"
#include "platform/text/StringList.h"
#include "platform/ui/Dialogs.h"
#include "shared/zbcommon/ToolJob.h"
#include "shared/zbcommon/forms/FormFrame.h"
#include "shared/zbcommon/forms/OleControl.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <utility>

namespace {

const QString kPluginName = QStringLiteral("Dezezev");
// The window's global layout: the general settings root, "\\Dezezev\\UI".
const QString kLayoutKey = QStringLiteral("Software\\Zembra\\Dezezev\\UI");
// The index is the tab's position in NavigatePages, and the names are what SaveLayout stores.
// Renaming one makes RestoreLayout miss the tab in layouts already saved.
const char *const kTabNames[] = {"TabSite", "TabReport", "TabHistory"};

// 3725 seconds give "01:02:05". Hours don't wrap at 24 or 100: 360000 seconds give "100:00:00".
QString elapsedText(int Seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(Seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(Seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(Seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// The options' view of the audit configurator: the window's component
// Pelagor1 (the running configurator, else a new one). A configurator that
// cannot be reached throws, which the options report as a read error.
class TAuditForm::Configurator_ : public zb::audit::AuditConfigurator
{
public:
    // Holds a plain reference. Pelagor1 is a child of the form, and children are deleted after the
    // form's members, so it outlives this adapter.
    explicit Configurator_(TPelagor &Pelagor) : m_pelagor(Pelagor) {}
    void GetRecord(TAuditGenReg &Value, const QString &ProfileName) override
    {
        m_pelagor.GetRecord(Value, ProfileName);
    }
    QString LastProfile() override { return m_pelagor.Get_LastProfile(); }
    QString GetProjectLastProfile(const QString &RegProjectKey, QString &General, QString &Plugin,
                                  const QString &Site) override
    {
        return m_pelagor.GetProjectLastProfile(RegProjectKey, General, Plugin, Site);
    }
    void SetProjectLastProfile(const QString &RegProjectKey, const QString &General, const QString &Plugin,
                               const QString &Value) override
    {
        m_pelagor.SetProjectLastProfile(RegProjectKey, General, Plugin, Value);
    }

private:
    TPelagor &m_pelagor;
};

// The order matters: buildWindow creates the actions, lists and views that the later lines and the
// project part rely on. Starting the projects comes last, when the configurator and the form
// storage exist.
TAuditForm::TAuditForm(IHost *Host, const QStringList &SiteParameters, QWidget *Parent)
    : TPluginForm(Parent), m_host(Host), m_siteParams(SiteParameters), m_drainer([this] { drainProgress(); })
{
    setObjectName(QStringLiteral("AuditForm"));
    setProperty("HelpContext", 5001);
    buildWindow();
    connect(acMainConfig, &QAction::triggered, this, [this] {
        if (m_site && m_siteOk)
            TPelagorFrm::Execute(this, *m_site);
    });
    OnCloseQuery = [this](QObject *, bool &CanClose) { closeQuery(CanClose); };
    Pelagor1 = new TPelagor(this);
    Pelagor1->OnChange = [this](QObject *) { Pelagor1Change(); };
    m_configurator = std::make_unique<Configurator_>(*Pelagor1);
    m_projects = new TAuditProjects(*this);
    m_formStorageInt = new zb::common::TFormStorage(this);
    m_formStorageInt->setObjectName(QStringLiteral("FormStorageInt"));
    m_formStorageInt->SetKey(kLayoutKey);
    // The window's placement with its state (the state of the tool window
    // the user worked in when there is one), kept inside the client area.
    m_formStorageInt->AddWidth(m_projects->MyrtaneX());
    m_formStorageInt->AddProjectsDropDown(m_projects->MyrtaneX());
    m_projects->Start(m_siteParams);
}

// Takes things down from the users to the owner: first the jobs, then the progress drain, then the
// parts' link to the site, then the lists with their record pointers, and the site itself last.
// Leaving m_site to the automatic member clean-up would lose this order.
TAuditForm::~TAuditForm()
{
    // No job of the window may outlive it: they hold the site and the window.
    // Killed jobs end at their next stop check, and their last steps call
    // this window: the site and the window go only once none runs, however
    // long a transfer takes to see its stop.
    if (m_site && m_site->JobManager) {
        for (JobGroupId g : {ScanGroup(), SaveGroup(), LoadGroup()})
            m_site->JobManager->KillJobs(g, QString());
        // Waits on CountJobs, so the site and its job manager must still be in place here.
        zb::common::WaitForJobsToEnd([this] { return CountJobs() > 0; }, "Dezezev");
    }
    m_drainer.Stop();
    attachSiteToParts(nullptr);
    // The control job was made with the bare site pointer, so it is let go before the site.
    m_controlJob = nullptr;
    // A list build may still be reading records; the models are cleared once it has ended.
    m_lists->WaitListBuild();
    m_scanModel->Clear();
    m_lists->ListModel()->Clear();
    m_site.reset();
}

// Builds the widgets from top to bottom: tool bars, the two-sided work area, the scan list that
// takes its place during a scan, and the status bar. The closing calls need the finished parts:
// showScanButtons uses the tool bar items, and the label helper needs both tool bars.
void TAuditForm::buildWindow()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *dockTop = new QWidget(this);
    dockTop->setObjectName(QStringLiteral("DockTop"));
    auto *dockLayout = new QHBoxLayout(dockTop);
    dockLayout->setContentsMargins(0, 0, 0, 0);
    auto *mainBar = new QToolBar(dockTop);
    AuditMainToolbar = mainBar;
    mainBar->setObjectName(QStringLiteral("AuditMainToolbar"));
    mainBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    acMainScan = new QAction(QStringLiteral("Scan"), this);
    acMainScan->setObjectName(QStringLiteral("acMainScan"));
    acScanContinue = new QAction(QStringLiteral("Continue scanning"), this);
    acScanContinue->setObjectName(QStringLiteral("acScanContinue"));
    acMainStop = new QAction(QStringLiteral("Stop"), this);
    acMainStop->setObjectName(QStringLiteral("acMainStop"));
    acMainConfig = new QAction(QStringLiteral("Options"), this);
    acMainConfig->setObjectName(QStringLiteral("acMainConfig"));
    acMainConfig->setToolTip(QStringLiteral("Project options"));
    connect(acMainScan, &QAction::triggered, this, &TAuditForm::acMainScanExecute);
    connect(acScanContinue, &QAction::triggered, this, &TAuditForm::acScanContinueExecute);
    connect(acMainStop, &QAction::triggered, this, &TAuditForm::acMainStopExecute);

    buildScanMenu();

    tbbRun = new QToolButton(mainBar);
    tbbRun->setObjectName(QStringLiteral("tbbRun"));
    tbbRun->setProperty("HelpContext", 5021);
    tbbRun->setText(QStringLiteral("Scan"));
    tbbRun->setMenu(PopupScan);
    tbbRun->setPopupMode(QToolButton::MenuButtonPopup);
    // The button's caption decides what a click does. The text has to match the one
    // UpdateScanButton sets, including the blank at its end; otherwise a click would start a new
    // scan instead of resuming.
    connect(tbbRun, &QToolButton::clicked, this, [this] {
        if (tbbRun->text() == QLatin1String("Continue "))
            acScanContinueExecute();
        else
            acMainScanExecute();
    });
    tbbAbort = new QToolButton(mainBar);
    tbbAbort->setObjectName(QStringLiteral("tbbAbort"));
    tbbAbort->setProperty("HelpContext", 5030);
    tbbAbort->setDefaultAction(acMainStop);
    tbbConfig = new QToolButton(mainBar);
    tbbConfig->setObjectName(QStringLiteral("tbbConfig"));
    tbbConfig->setProperty("HelpContext", 5031);
    tbbConfig->setDefaultAction(acMainConfig);
    // addWidget returns the action that stands for the button in the tool bar. Showing and hiding
    // must go through that action, since the tool bar's layout controls the widget's own
    // visibility.
    m_runItem = mainBar->addWidget(tbbRun);
    m_abortItem = mainBar->addWidget(tbbAbort);
    mainBar->addWidget(tbbConfig);
    dockLayout->addWidget(mainBar);

    auto *projectsBar = new QToolBar(dockTop);
    projectsBar->setObjectName(QStringLiteral("AuditProjectsToolbar"));
    projectsBar->addWidget(new QLabel(QStringLiteral(" Project "), projectsBar));
    dockLayout->addWidget(projectsBar, 1);
    layout->addWidget(dockTop);

    m_scanModel = new TUrlListModel(this);
    m_lists = new TAuditLists(*this, m_scanModel);
    AuditListView = m_lists->AuditListView;
    // Marks can be changed only while the site is idle; without a site they are locked as well.
    m_scanModel->MarksEditable = [this] { return m_site && m_site->ScanState == 0; };
    connect(m_scanModel, &TUrlListModel::MarkChanged, m_lists, &TAuditLists::MarkChanged);

    PanelAll = new QWidget(this);
    PanelAll->setObjectName(QStringLiteral("PanelAll"));
    auto *allLayout = new QHBoxLayout(PanelAll);
    allLayout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new zb::controls::TSanSplitter(Qt::Horizontal, PanelAll);
    m_splitter = splitter;
    splitter->setObjectName(QStringLiteral("Splitter"));
    splitter->SetHotTrack(false); // as in every plug-in
    auto *panelLeft = new QWidget(splitter);
    panelLeft->setObjectName(QStringLiteral("PanelLeft"));
    m_panelLeft = panelLeft;
    auto *leftLayout = new QVBoxLayout(panelLeft);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    NavigatePages = new QTabWidget(panelLeft);
    NavigatePages->setObjectName(QStringLiteral("NavigatePages"));
    auto *tabSite = new QWidget(NavigatePages);
    tabSite->setObjectName(QStringLiteral("TabSite"));
    auto *siteLayout = new QVBoxLayout(tabSite);
    siteLayout->setContentsMargins(0, 0, 0, 0);
    siteLayout->setSpacing(0);
    siteLayout->addWidget(m_lists->LeftFilterToolbar);
    siteLayout->addWidget(AuditListView, 1);
    NavigatePages->addTab(tabSite, QStringLiteral("Site"));
    tabSite->setProperty("HelpContext", 5029);
    auto *tabReport = new QWidget(NavigatePages);
    tabReport->setObjectName(QStringLiteral("TabReport"));
    tabReport->setProperty("HelpContext", 5028);
    NavigatePages->addTab(tabReport, QStringLiteral("Report"));
    auto *tabHistory = new QWidget(NavigatePages);
    tabHistory->setObjectName(QStringLiteral("TabHistory"));
    tabHistory->setProperty("HelpContext", 5025);
    NavigatePages->addTab(tabHistory, QStringLiteral("History"));
    leftLayout->addWidget(NavigatePages);
    auto *panelRight = new QWidget(splitter);
    panelRight->setObjectName(QStringLiteral("PanelRight"));
    auto *rightLayout = new QVBoxLayout(panelRight);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_lists->AuditFilterToolbar);
    auto *notebook = new QStackedWidget(panelRight);
    notebook->setObjectName(QStringLiteral("Notebook"));
    // The children and parents lists: their handles are the save and load groups.
    buildDetailParts(notebook, tabReport, tabHistory);
    rightLayout->addWidget(notebook);
    allLayout->addWidget(splitter);
    // Moving the splitter keeps the left panel's new width in its Tag; the
    // panel is never narrower than its filter tool bar.
    connect(splitter, &QSplitter::splitterMoved, this, [this] { m_panelLeft->setProperty("Tag", m_panelLeft->width()); });
    // The limit comes from the filter tool bar's size hint, so it has to be set after the lists
    // have built that bar.
    panelLeft->setMinimumWidth(LeftPanelMinimum());
    layout->addWidget(PanelAll, 1);

    AuditScanView = new QTableView(this);
    // A view of its own on the model that the scan events fill. It stays hidden until
    // LockInterface swaps it with PanelAll.
    ConfigureListView(AuditScanView, QStringLiteral("AuditScanView"), m_scanModel);
    AuditScanView->hide();
    AuditScanView->setProperty("HelpContext", 5038);
    connect(AuditScanView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int Column) { m_lists->HeaderClicked(AuditScanView, Column); });
    layout->addWidget(AuditScanView, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    // The labels are added in the order of the Panel enumeration, which is also their index in
    // m_panels. The message panel alone stretches and takes the space left over.
    for (int i = 0; i < spCount; ++i) {
        m_panels[i] = new QLabel(StatusBar);
        m_panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        m_panels[i]->setTextFormat(Qt::PlainText); // page addresses and titles among them
        if (i == spMessage)
            StatusBar->addWidget(m_panels[i], 1);
        else
            StatusBar->addWidget(m_panels[i]);
    }
    layout->addWidget(StatusBar);
    m_gauge = new TStatusGauge(m_panels[spGauge], this);
    m_panels[spGauge]->setFixedWidth(80);
    m_panels[spMessage]->setMinimumWidth(50);
    m_toolbarLabels = new TToolbarLabels(this);
    m_toolbarLabels->Attach(mainBar, true);
    m_toolbarLabels->Attach(m_lists->AuditFilterToolbar, false);
    m_lists->SetListMode(lmPages);
    showScanButtons(false);
    resize(800, 560);
}

// Makes two layers: the actions that start the scans, and menu items with their own captions and
// hints that trigger them. Items and actions are separate objects, so the enabled state of one
// doesn't carry over to the other; UpdateScanCommands sets both.
void TAuditForm::buildScanMenu()
{
    const auto action = [this](const char *Name, const char *Caption, auto &&Slot) {
        auto *a = new QAction(QLatin1String(Caption), this);
        a->setObjectName(QLatin1String(Name));
        connect(a, &QAction::triggered, this, Slot);
        return a;
    };
    // The list scans take the rows of their list at the moment of the command.
    acScanURL_L = action("acScanURL_L", "URL List", [this] { StartScanJob(skList, m_lists->ListEntities(AuditListView)); });
    acScanChild_L = action("acScanChild_L", "Children",
                           [this] { StartScanJob(skList, m_lists->ListEntities(m_details->AuditChildrenView)); });
    acScanParent_L = action("acScanParent_L", "Parent",
                            [this] { StartScanJob(skList, m_lists->ListEntities(m_details->AuditParentsView)); });
    acScanSelected = action("acScanSelected", "Marked only", [this] { StartScanJob(skMarkedOnly); });
    acScanBad = action("acScanBad", "Bad only", [this] { StartScanJob(skBadOnly); });
    acScanOrphaned = action("acScanOrphaned", "Orhaned files only", [this] { StartScanJob(skOrphanedOnly); });

    PopupScan = new QMenu(this);
    PopupScan->setObjectName(QStringLiteral("PopupScan"));
    PopupScan->setToolTipsVisible(true);
    // A menu item that runs an action; its hint is shown as the item's tip
    // and in the status line.
    const auto item = [this](const char *Name, const char *Caption, QAction *Runs, const char *Hint = nullptr) {
        QAction *a = PopupScan->addAction(QLatin1String(Caption));
        a->setObjectName(QLatin1String(Name));
        if (Hint) {
            a->setToolTip(QLatin1String(Hint));
            a->setStatusTip(QLatin1String(Hint));
        }
        // trigger() does nothing on a disabled action, so an item left enabled by mistake still
        // can't start a scan whose action is disabled.
        connect(a, &QAction::triggered, Runs, &QAction::trigger);
        return a;
    };
    // the item the button's click runs is the menu's default (drawn bold)
    PopupScan->setDefaultAction(item("miScanEntire", "Scan entire site", acMainScan, "Scan all site's links"));
    PopupScan->addSeparator();
    miScanList = PopupScan->addMenu(QStringLiteral("Scan entire list"));
    miScanList->setObjectName(QStringLiteral("miScanList"));
    miScanList->menuAction()->setObjectName(QStringLiteral("miScanListItem"));
    miScanList->menuAction()->setToolTip(QStringLiteral("Scan all links in the list"));
    miScanList->menuAction()->setStatusTip(QStringLiteral("Scan all links in the list"));
    miScanList->addAction(acScanURL_L);
    miScanList->addAction(acScanChild_L);
    miScanList->addAction(acScanParent_L);
    item("miScanSelected", "Scan marked only", acScanSelected);
    PopupScan->addSeparator();
    acScanContinue->setToolTip(QStringLiteral("Resume scanning after break"));
    acScanContinue->setStatusTip(QStringLiteral("Resume scanning after break"));
    PopupScan->addAction(acScanContinue);
    item("miScanBad", "Scan bad only", acScanBad);
    PopupScan->addSeparator();
    item("miScanOrphaned", "Scan orphaned files only", acScanOrphaned, "Search for orphaned files only");
    PopupScan->addSeparator();
    Localscanning1 = PopupScan->addAction(QStringLiteral("Local scanning"));
    Localscanning1->setObjectName(QStringLiteral("Localscanning1"));
    Localscanning1->setCheckable(true);
    connect(Localscanning1, &QAction::toggled, this, [this](bool On) {
        // The menu exists before any project is loaded, hence the test for a site. An unchanged
        // value returns early and saves nothing.
        TConfig *config = m_site ? m_site->Config() : nullptr;
        if (!config || config->IsLocalScan == On)
            return;
        config->IsLocalScan = On;
        config->SaveIsLocalScan();
    });
    connect(PopupScan, &QMenu::aboutToShow, this, &TAuditForm::UpdateScanCommands);
}

// Recomputes what can be scanned now; it runs each time the menu is about to open, and after
// changes of state. A site that failed to initialize is treated as none, which makes idle false
// and disables the scan commands.
void TAuditForm::UpdateScanCommands()
{
    TSite *site = m_siteOk ? m_site.get() : nullptr;
    const bool idle = site && site->ScanState == 0;
    const bool records = site && site->Entities && site->Entities->GetCount() > 0;
    const auto hasRows = [](QTableView *View) { return View && View->model() && View->model()->rowCount() > 0; };
    // In forms mode the rows of the list aren't offered as a scan list, even when there are some.
    acScanURL_L->setEnabled(idle && m_lists->ListModel()->Mode() != lmForms && hasRows(AuditListView));
    acScanChild_L->setEnabled(idle && hasRows(m_details->AuditChildrenView));
    acScanParent_L->setEnabled(idle && hasRows(m_details->AuditParentsView));
    miScanList->setEnabled(idle && records);
    acScanSelected->setEnabled(idle);
    // The menu item asks for records as well, while the action behind it needs just an idle site.
    if (QAction *marked = PopupScan->findChild<QAction *>(QStringLiteral("miScanSelected")))
        marked->setEnabled(idle && records);
    acScanContinue->setEnabled(idle && records);
    // The test of idle must come first: it implies that site isn't null.
    acScanBad->setEnabled(idle && site->ErrorCount.load() > 0);
    if (QAction *bad = PopupScan->findChild<QAction *>(QStringLiteral("miScanBad")))
        bad->setEnabled(acScanBad->isEnabled());
    TConfig *config = site ? site->Config() : nullptr;
    acScanOrphaned->setEnabled(idle && config && config->CheckOrphaned != 0);
    if (QAction *orphans = PopupScan->findChild<QAction *>(QStringLiteral("miScanOrphaned")))
        orphans->setEnabled(acScanOrphaned->isEnabled());
    // Without the blocker, setChecked would run the toggled handler. With a site that isn't
    // usable, config is null here and the tick goes off, and the handler, which looks at m_site
    // alone, would save that as the user's choice.
    const QSignalBlocker quiet(Localscanning1);
    Localscanning1->setEnabled(idle);
    Localscanning1->setChecked(config && config->IsLocalScan);
}

// Replaces the open site with the one described by Params. The old site is detached and destroyed
// completely before the new one is made. A failure leaves m_siteOk false: the window stays open,
// but StartScanJob refuses to run and the user is told to restart the task.
void TAuditForm::LoadProject(const QStringList &Params)
{
    if (m_site) {
        // The old site's layout stays with it; the lists let go of its
        // records before they go.
        SaveSiteLayout();
        m_drainer.Stop();
        ExecuteAction(zb::audit::SiteAction::ClearInterface);
        attachSiteToParts(nullptr);
        m_controlJob = nullptr;
        m_site.reset();
    }
    // Not earlier: SaveSiteLayout above builds its registry key from the ID in m_siteParams, so
    // new parameters would file the old site's marks under the new project.
    m_siteParams = Params;
    try {
        m_site = std::make_unique<TSite>(this, m_siteOk, m_host.get());
        m_site->SetConfig(std::make_unique<TConfig>(*m_site));
        m_site->JobManager = m_host ? m_host->GetJobManager() : zb::com::ComPtr<IJobManager>();
        m_site->ScanGroup = ScanGroup();
        m_site->SaveGroup = SaveGroup();
        m_site->LoadGroup = LoadGroup();
        // One control job serves the site for its whole life; StartScanJob adds the same object
        // again with a new parameter for each scan.
        m_controlJob = zb::com::ComPtr<IJob>(zb::com::makeObject<TAuditControlJob>(m_site.get()).get());
        if (!m_site->JobManager)
            m_siteOk = false;
    } catch (const std::exception &) {
        m_siteOk = false;
    }
    SetSiteParameters(m_siteParams);
    RefreshCounters();
    ShowOrphanCount(0);
    // The filter menus are filled before RestoreSiteLayout, because the saved marks belong to
    // their items.
    m_lists->LoadFilterData(zb::platform::corePath());
    m_lists->FillCodeTables();
    RestoreSiteLayout();
    attachSiteToParts(m_site.get());
    if (m_site)
        m_site->ScanState = 0;
    UpdateScanCommands();
    if (!m_siteOk)
        talk(QStringLiteral("It is impossible to continue running this task as Dezezev failed to initialize. Close the "
                            "task and run it again."),
             zb::audit::mpFatalError);
}

void TAuditForm::SetSiteParameters(const QStringList &Params)
{
    m_siteParams = Params;
    setWindowTitle(QStringLiteral("Dezezev :: %1 :: %2")
                       .arg(zb::platform::valueOf(m_siteParams, QStringLiteral("DESC")),
                            zb::platform::valueOf(m_siteParams, QStringLiteral("URL"))));
}

void TAuditForm::Pelagor1Change()
{
    // The configurator saved its general options: the options read them
    // again, but never under a running scan's feet.
    if (!m_site)
        return;
    // Any state but 0 refuses the change, so a closing window (2) does so too.
    if (m_site->ScanState != 0) {
        talk(QStringLiteral("Can't change settings in running state."), zb::audit::mpWarning);
        return;
    }
    if (TConfig *config = m_site->Config()) {
        // Reading comes first and ApplyToSite last, so the site receives the values just read.
        config->ReloadGeneralOptions();
        config->Refresh();
        config->ApplyToSite();
    }
}

zb::audit::AuditConfigurator *TAuditForm::Configurator()
{
    return m_configurator.get();
}

// Job groups are told apart by window handles. This window and the children and parents lists give
// three different ones, so a scan, a save and a load can be counted and killed separately. The two
// views must exist before their groups are asked for.
JobGroupId TAuditForm::ScanGroup() const
{
    return zb::platform::handleOf(const_cast<TAuditForm *>(this));
}

JobGroupId TAuditForm::SaveGroup() const
{
    return zb::platform::handleOf(AuditChildrenView);
}

JobGroupId TAuditForm::LoadGroup() const
{
    return zb::platform::handleOf(AuditParentsView);
}

// Adds up the jobs of the three groups. A group whose counts can't be read adds nothing, and
// without a job manager the answer is 0.
int TAuditForm::CountJobs()
{
    if (!m_site || !m_site->JobManager)
        return 0;
    int total = 0;
    for (JobGroupId g : {ScanGroup(), SaveGroup(), LoadGroup()}) {
        std::int32_t jobs = 0, running = 0;
        if (m_site->JobManager->GetGroupCounts(g, &jobs, &running) == S_OK)
            total += jobs;
    }
    return total;
}

// Messages need the host's IHost2 interface; with a host that lacks it they are dropped silently.
// The project's ID goes along so that the host can tell which task is speaking.
void TAuditForm::talk(const QString &Message, int Status)
{
    if (!m_host)
        return;
    zb::com::ComPtr<IHost2> host2;
    if (m_host->QueryInterface(IHost2::IID, host2.putVoid()) == S_OK && host2)
        host2->Talk(kPluginName, zb::platform::valueOf(m_siteParams, QStringLiteral("ID")), Message, Status,
                    zb::platform::now());
}

void TAuditForm::StartScanJob(int Kind, const QList<TEntity *> &List)
{
    // ScanState alone isn't enough: a session load or save runs as a job while the state may still
    // be 0, and a scan must not start beside it.
    if (!m_siteOk || !m_site || m_site->ScanState != 0 || CountJobs() > 0)
        return;
    {
        // The text is set in advance for a scan that runs to its end; Stop overwrites it.
        // FinalMessage reads it under the same lock.
        QMutexLocker lock(&m_finalLock);
        m_finalStatus = QStringLiteral("Check finished");
    }
    // Marks the scan as one started by the user, so that a failure may open a box; ShowScanFailure
    // clears it.
    m_scanByHand = true;
    m_site->JobManager->AddJob(ScanGroup(), m_controlJob.get(), TAuditControlJob::MakeParam(Kind, List), QVariant(),
                               QVariant());
}

void TAuditForm::acMainScanExecute()
{
    StartScanJob(skEntireSite);
}

void TAuditForm::acScanContinueExecute()
{
    StartScanJob(skContinue);
}

void TAuditForm::acMainStopExecute()
{
    // Stop works in every state: it only kills the scan group's jobs.
    try {
        SetStatusText(QStringLiteral("Aborting..."));
        if (!m_site || !m_site->JobManager)
            return;
        std::int32_t jobs = 0, running = 0;
        // A failed count of the scan group ends the method through the catch below: the save and
        // load groups are left alone and the final text stays as it was.
        if (m_site->JobManager->GetGroupCounts(ScanGroup(), &jobs, &running) != S_OK)
            throw std::runtime_error("group counts");
        if (jobs > 0)
            m_site->JobManager->KillJobs(ScanGroup(), QString());
        // A session load or save that hangs would otherwise leave a window
        // that can neither close (jobs run) nor stop: Stop ends them too. The
        // session files stay whole, as the writer swaps a finished set in.
        for (JobGroupId g : {SaveGroup(), LoadGroup()})
            if (m_site->JobManager->GetGroupCounts(g, &jobs, &running) == S_OK && jobs > 0)
                m_site->JobManager->KillJobs(g, QString());
        // A stopped save closes nothing.
        if (m_projects)
            m_projects->DropCloseAfterSave();
        // Replaces the "Check finished" that StartScanJob put there, so the ending scan reports
        // the abort.
        QMutexLocker lock(&m_finalLock);
        m_finalStatus = QStringLiteral("Process aborted by user");
    } catch (const std::exception &) {
    }
}

// Three gates in a fixed order: a close already waiting for its save, running jobs, and the
// project part's own question. The first must precede the job count, as the save itself may still
// be counted and would bring up the warning. Layouts are saved only after the last gate, so a
// refused close writes nothing.
void TAuditForm::closeQuery(bool &CanClose)
{
    // The save the user asked for closes the window when it is done.
    if (m_projects && m_projects->ClosingAfterSave()) {
        closeLater();
        CanClose = false;
        return;
    }
    if (CountJobs() > 0) {
        talk(QStringLiteral("You cannot exit running task! Click 'Stop' or wait untill the task is finished. ")
                 + QStringLiteral("Note: if you are loading a file for editing (being on the Editor tab) or viewing "
                                  "(being on the Browser tab), and you anyway wish to close the program, just switch "
                                  "to another tab and retry to close."),
             zb::audit::mpWarning);
        CanClose = false;
        return;
    }
    if (m_projects && !m_projects->CloseQuery()) {
        CanClose = false;
        return;
    }
    CanClose = true;
    SaveLayout();
    SaveSiteLayout();
    // State 2 is neither idle nor scanning: StartScanJob refuses from now on, and marks can't be
    // edited any more.
    if (m_site)
        m_site->ScanState = 2;
}

void TAuditForm::showEvent(QShowEvent *Event)
{
    TPluginForm::showEvent(Event);
    // Restores once, at the first show; hiding and showing the window again must not undo what the
    // user has moved since.
    if (!m_layoutRestored) {
        m_layoutRestored = true;
        // After the sub-window has given the form its size.
        QMetaObject::invokeMethod(this, &TAuditForm::RestoreLayout, Qt::QueuedConnection);
    }
}

// Writes the layout shared by all projects; the marks that belong to one project go through
// SaveSiteLayout. The batch groups the many values into one transaction.
void TAuditForm::SaveLayout()
{
    const zb::platform::RegistryBatch batch;
    const zb::platform::RegKey key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, kLayoutKey, true);
    if (!key.isValid())
        return;
    key.writeDword(QStringLiteral("PanelLeft.Width"), quint32(m_panelLeft->width()));
    key.writeDword(QStringLiteral("PanelLeft.Tag"), quint32(m_panelLeft->property("Tag").toInt()));
    // currentIndex is -1 when there is no current tab; such an index is stored as the first tab.
    const int tab = NavigatePages->currentIndex();
    key.writeString(QStringLiteral("NavigatePages.ActivePage"),
                    QLatin1String(kTabNames[tab >= 0 && tab < 3 ? tab : 0]));
    SaveToolbarLayout(key, AuditMainToolbar, true);
    SaveToolbarLayout(key, m_lists->AuditFilterToolbar, false);
    m_lists->SaveColumnLayout(key);
    m_formStorageInt->Save();
}

// For a project with the ID 12 the key is the projects root followed by "\12\Dezezev". It depends
// on m_siteParams, so it changes as soon as new parameters are set.
QString TAuditForm::SiteKey() const
{
    return RegProjects() + QLatin1Char('\\') + zb::platform::valueOf(m_siteParams, QStringLiteral("ID"))
           + QStringLiteral("\\Dezezev");
}

void TAuditForm::SaveSiteLayout()
{
    // One value per filter menu item (over a thousand with the MIME list):
    // one transaction.
    const zb::platform::RegistryBatch batch;
    const zb::platform::RegKey key =
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, SiteKey() + QStringLiteral("\\UI"), true);
    if (!key.isValid())
        return;
    // "Flags" marks a saved layout, as the window placement does elsewhere.
    key.writeDword(QStringLiteral("Flags"), 0);
    m_lists->SaveFilterMarks(key);
}

// Filters are cleared even when nothing was saved, so the marks of the project open before can't
// carry over. The "Flags" value written by SaveSiteLayout tells a saved layout from a key that
// exists for another reason.
void TAuditForm::RestoreSiteLayout()
{
    // Every filter starts cleared and off; saved check marks come back.
    const zb::platform::RegistryBatch batch;
    m_lists->ClearFilters();
    const zb::platform::RegKey key =
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, SiteKey() + QStringLiteral("\\UI"));
    if (key.isValid() && key.valueExists(QStringLiteral("Flags")))
        m_lists->RestoreFilterMarks(key);
}

// Takes the stored values where there are any and falls back to halves otherwise. It needs the
// window's real size, which is why showEvent queues it instead of calling it.
void TAuditForm::RestoreLayout()
{
    const zb::platform::RegKey key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, kLayoutKey);
    int width = 0, tag = 0;
    if (key.isValid()) {
        width = int(key.readDword(QStringLiteral("PanelLeft.Width")));
        tag = int(key.readDword(QStringLiteral("PanelLeft.Tag")));
        const QString page = key.readString(QStringLiteral("NavigatePages.ActivePage"));
        // An unknown or empty name matches no tab and leaves the current one.
        for (int i = 0; i < 3; ++i)
            if (page == QLatin1String(kTabNames[i]))
                NavigatePages->setCurrentIndex(i);
        RestoreToolbarLayout(key, AuditMainToolbar, true);
        RestoreToolbarLayout(key, m_lists->AuditFilterToolbar, false);
        m_lists->RestoreColumnLayout(key);
    }
    // The window's placement comes back before the splitter is measured, as the fallback and the
    // right pane's share are computed from its width.
    m_formStorageInt->Restore();
    // A first start, or a width lost: the list and the detail side share
    // the window in halves.
    if (width < m_splitter->handleWidth() || width == 0) {
        // A splitter 1000 pixels wide gives the left panel 500, and the same value becomes its
        // remembered width.
        width = m_splitter->width() / 2;
        tag = width;
    }
    // Tag is the width the user chose; when none was stored, the current width stands in, so
    // FitLeftPanel has something to return to.
    if (tag == 0)
        tag = width;
    m_panelLeft->setProperty("Tag", tag);
    // The right pane gets what remains: with a width of 1000, a left panel of 300 and a handle of
    // 7 that is 693. qMax keeps it from going below 0 when the stored width is larger than the
    // window.
    m_splitter->setSizes({width, qMax(0, m_splitter->width() - width - m_splitter->handleWidth())});
    FitLeftPanel();
}

int TAuditForm::LeftPanelMinimum() const
{
    return m_lists->LeftFilterToolbar->sizeHint().width() + 10;
}

// Picks the left panel's width for what is on show. On the Site tab without the browser page it is
// the width kept in Tag; elsewhere it is 30 percent of the window, but not less than the filter
// tool bar needs. A window 1000 pixels wide gives 300.
void TAuditForm::FitLeftPanel()
{
    const int tab = NavigatePages->currentIndex();
    const bool browser = m_details && m_details->NotebookFilter->currentIndex() == TAuditDetails::pgBrowser;
    int width = 0;
    if (tab != TAuditReports::tabSite || browser)
        width = qMax(int(qint64(this->width()) * 30 / 100), LeftPanelMinimum());
    else
        width = m_panelLeft->property("Tag").toInt();
    // A width of 0 means that no Tag has been set yet, so the panel is left alone. Setting sizes
    // from code doesn't emit splitterMoved, so the user's width in Tag survives the switch to
    // another tab.
    if (width <= 0 || width == m_panelLeft->width())
        return;
    m_splitter->setSizes({width, qMax(0, m_splitter->width() - width - m_splitter->handleWidth())});
}

// Just notes that events are waiting; the drainer decides when drainProgress fetches them, so many
// reports can share one update of the views.
void TAuditForm::ProgressPending()
{
    m_drainer.Pending();
}

// Takes the buffered events in one go and gives them to the model as one batch. The counters are
// refreshed even when there were no events, since the elapsed time moves on regardless.
void TAuditForm::drainProgress()
{
    if (!m_site)
        return;
    const std::vector<zb::audit::ScanEvent> events = m_site->TakeProgress();
    if (!events.empty()) {
        ++m_batches;
        m_scanModel->ApplyBatch(events);
    }
    RefreshCounters();
}

void TAuditForm::RefreshCounters()
{
    if (!m_site)
        return;
    ShowElapsed(m_site->ElapsedSeconds);
    setCountPanel(spPages, QStringLiteral("pages"), m_site->PageCount.load());
    // While a scan runs the workers hold the records' collection most of the
    // time: the count is the scan list's, which shows every record met.
    setCountPanel(spObjects, QStringLiteral("objects"),
                  m_site->ScanState == 1 ? m_scanModel->rowCount() : m_site->Entities->GetCount());
    setCountPanel(spChecked, QStringLiteral("checked"), m_site->CheckedCount.load());
    setCountPanel(spErrors, QStringLiteral("errors"), m_site->ErrorCount.load());
}

// A count of 7 for "pages" gives "pages", a blank and "   7". Five digits simply take more room,
// and a negative count shows as 0.
void TAuditForm::setCountPanel(Panel P, const QString &Name, int Count)
{
    // " %4u": the count right-aligned in four places after the name.
    setPanelText(P, Name + QStringLiteral(" %1").arg(uint(qMax(0, Count)), 4));
}

// An unchanged text returns early, which spares the repeated refreshes a new measurement. Panels
// up to spOrphaned are fitted to their text plus 10 pixels; the later ones keep the widths they
// have.
void TAuditForm::setPanelText(Panel P, const QString &Text)
{
    QLabel *label = m_panels[P];
    if (label->text() == Text)
        return;
    label->setText(Text);
    if (P <= spOrphaned)
        label->setFixedWidth(label->fontMetrics().horizontalAdvance(Text) + 10);
}

// The message panel keeps its text through the owner-drawn helpers, so label->text() isn't the
// place to look for it.
QString TAuditForm::PanelText(Panel P) const
{
    return P == spMessage ? OwnerDrawnText(m_panels[P]) : m_panels[P]->text();
}

// The site and its jobs drive the window through this switch. The actions come in pairs that must
// both be sent: LockInterface swaps the work area for the scan list during a scan, while
// LockControls keeps the work area visible but disabled during a load or save. The work touches
// widgets, so it belongs in the main thread.
void TAuditForm::ExecuteAction(zb::audit::SiteAction Action)
{
    using zb::audit::SiteAction;
    switch (Action) {
    case SiteAction::ClearInterface:
        // The records may go after this: no list may still be reading them.
        m_lists->WaitListBuild();
        m_lists->ListModel()->Clear();
        m_details->acClearDetailViews();
        m_details->ClearProperties();
        m_scanModel->Clear();
        break;
    case SiteAction::SetListScan:
        m_scanModel->Clear();
        break;
    case SiteAction::LockInterface:
        showScanButtons(true);
        acMainConfig->setEnabled(false);
        m_projects->SetEnabled(false);
        PanelAll->hide();
        AuditScanView->show();
        UpdateScanCommands();
        break;
    case SiteAction::UnlockInterface:
        showScanButtons(false);
        acMainConfig->setEnabled(true);
        m_projects->SetEnabled(true);
        PanelAll->show();
        AuditScanView->hide();
        break;
    case SiteAction::LockControls:
        // Stop is shown for a load or save too, because acMainStopExecute can end these jobs as
        // well.
        m_abortItem->setVisible(true);
        tbbRun->setEnabled(false);
        acMainConfig->setEnabled(false);
        NavigatePages->setEnabled(false);
        m_projects->SetEnabled(false);
        break;
    case SiteAction::UnlockControls:
        // Unlocking after a session job must not take away what a scan needs: while one runs, Stop
        // stays visible and the projects stay locked.
        m_abortItem->setVisible(m_site && m_site->ScanState == 1);
        tbbRun->setEnabled(true);
        acMainConfig->setEnabled(true);
        NavigatePages->setEnabled(true);
        m_projects->SetEnabled(m_site && m_site->ScanState != 1);
        break;
    case SiteAction::FinishScan:
        if (m_site)
            m_site->FinishScan();
        // Whatever is still buffered belongs to the scan that ended.
        m_drainer.DrainNow();
        // The gauge goes and the commands are recomputed after the last batch, so "Bad only" sees
        // the final error count.
        m_gauge->Hide();
        UpdateScanCommands();
        break;
    case SiteAction::SetListPage:
        m_lists->SetListMode(lmPages);
        break;
    case SiteAction::ChangeInterface:
        break;
    }
}

// Disabling the actions matters beside hiding the button: the menu items trigger the same actions
// and would otherwise still work during a scan.
void TAuditForm::showScanButtons(bool Scanning)
{
    // Start hidden and Stop shown while scanning, the other way round after.
    m_runItem->setVisible(!Scanning);
    m_abortItem->setVisible(Scanning);
    acMainScan->setEnabled(!Scanning);
    acScanContinue->setEnabled(!Scanning);
}

void TAuditForm::ShowEntityList(const QList<TEntity *> &List)
{
    m_scanModel->SetEntities(List);
}

void TAuditForm::ResetFilters()
{
    m_lists->ResetFilters();
}

void TAuditForm::ShowOrphanCount(int Count)
{
    // "N/A" while the site has no orphan list; a count of 0 shows the list's.
    TOrphanFiles *orphans = m_site ? m_site->OrphanFiles() : nullptr;
    if (!orphans) {
        setPanelText(spOrphaned, QStringLiteral("orphaned - N/A"));
        return;
    }
    // A count of 0 means that the caller has no number of its own. The read lock covers just the
    // count and is released before the panel is updated.
    if (Count == 0) {
        TReadLock lock(orphans->Lock());
        Count = orphans->Count();
    }
    setCountPanel(spOrphaned, QStringLiteral("orphaned"), Count);
}

void TAuditForm::StartOrphanSearch()
{
    // The control job's worker: the search's jobs join the scan group.
    if (m_site)
        StartOrphanedFilesSearch(*m_site);
}

// Goes through the owner-drawn helper like PanelText; calling setText on the label would bypass
// it.
void TAuditForm::SetStatusText(const QString &Text)
{
    SetOwnerDrawnText(m_panels[spMessage], Text);
}

void TAuditForm::ShowGauge()
{
    m_gauge->Show();
}

void TAuditForm::ShowElapsed(int Seconds)
{
    setPanelText(spTime, QStringLiteral("time %1").arg(elapsedText(Seconds)));
}

void TAuditForm::ShowResults()
{
    m_lists->SetListMode(lmPages);
}

// Switches the button and the menu's default item together, so that a click does what the bold
// entry says. After an interrupted scan both resume; otherwise both scan the entire site.
// ScanFinished is emitted in either case.
void TAuditForm::UpdateScanButton(bool Interrupted)
{
    tbbRun->setText(Interrupted ? QStringLiteral("Continue ") : QStringLiteral("Scan"));
    PopupScan->setDefaultAction(Interrupted ? acScanContinue
                                            : PopupScan->findChild<QAction *>(QStringLiteral("miScanEntire")));
    Q_EMIT ScanFinished();
}

// The answer comes back through the parameter: -1 for Yes, 0 for anything else, including a
// question that isn't due. The box is modal, so the call returns only once the user has decided.
void TAuditForm::AskFillForms(std::int32_t &Answer)
{
    Answer = 0;
    if (!m_site || !m_site->FillFormsQuestionDue())
        return;
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    windowTitle() + QStringLiteral("\r\n\r\n") + QStringLiteral("Pages with forms found.\r\nFill in the forms?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Help, this);
    box.setObjectName(QStringLiteral("FillFormsBox"));
    box.setTextFormat(Qt::PlainText); // the title holds the site's name and address
    box.setProperty("HelpContext", 5901);
    // Help shows the topic; the question stays until Yes or No.
    zb::platform::KeepOpenForHelp(box.button(QMessageBox::Help), &box, 5901);
    if (box.exec() == QMessageBox::Yes)
        Answer = -1;
}

void TAuditForm::ShowFormsList()
{
    // The list stands on the first tab, so that tab is brought forward before the mode changes.
    if (NavigatePages->currentIndex() != 0)
        NavigatePages->setCurrentIndex(0);
    m_lists->SetListMode(lmForms);
}

// Reads the mark set by StartScanJob and clears it in one step, so a second failure of the same
// scan opens no further box. The box deletes itself when it is closed.
void TAuditForm::ShowScanFailure(const QString &Text)
{
    // The message log has the text already. A scan the user started gets a
    // box as well; it does not wait for an answer, so the scan's last steps
    // and the window go on.
    const bool byHand = std::exchange(m_scanByHand, false);
    if (!byHand)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(), Text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("ScanFailureBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Returns a copy made under the lock, so a Stop at the same moment can't change the text while it
// is being read.
QString TAuditForm::FinalMessage() const
{
    QMutexLocker lock(&m_finalLock);
    return m_finalStatus;
}

// Opens a modal dialog when there is something to choose, so it has to be called in the main
// thread.
int TAuditForm::ChooseSessionSet(int Flags)
{
    return TfrmReadOpt::Choose(this, Flags);
}
