#pragma once
// TAuditForm: the audit plug-in's window. It owns the audited site of the
// current project with its options, starts, continues and stops scans on the
// host's job manager (its own handle is the scan group) and observes the
// site: the site's workers never call into the window per URL; the window
// drains the site's progress buffer in batches (ProgressPending, through a
// zb::common::ProgressDrainer) and feeds its list models with them.
//
// Close is refused while jobs of the window run; Stop kills the scan group's
// jobs in every state, so the window can always be stopped and then closed.

#include "tools/audit/engine/ScanJobs.h"
#include "tools/audit/engine/Site.h"
#include "tools/audit/ui/AuditModels.h"

#include "shared/zbcommon/ProgressDrainer.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/forms/PlugForm.h"

#include <QtCore/QMutex>
#include <QtCore/QTimer>

#include <atomic>
#include <memory>

class QAction;
class TAuditProjects;
namespace zb::common {
class TFormStorage;
}
class TAuditLists;
class TStatusGauge;
class TToolbarLabels;
class QLabel;
class TAuditDetails;
class TAuditReports;
class QMenu;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;

class TAuditForm : public TPluginForm, public zb::audit::SiteWindow
{
    Q_OBJECT
public:
    // Status bar panels.
    enum Panel { spTime, spPages, spObjects, spChecked, spErrors, spOrphaned, spGauge, spMessage, spCount };

    TAuditForm(IHost *Host, const QStringList &SiteParameters, QWidget *Parent = nullptr);
    ~TAuditForm() override;

    // ---- scan commands (the actions' handlers)
    void acMainScanExecute();
    void acScanContinueExecute();
    void acMainStopExecute();
    // Queues the control job for a scan of that kind (skList: of the list's
    // records). Every scan the user starts comes through here.
    void StartScanJob(int Kind, const QList<TEntity *> &List = {});
    // The scan commands' enabled states and the local-scanning check mark
    // (when the scan menu opens).
    void UpdateScanCommands();
    // Jobs of the window's three groups together.
    int CountJobs();

    // Opens the site of the parameters ("ID=", "DESC=", "URL=" ...) in place
    // of the current one; called by the projects flow while no job runs.
    void LoadProject(const QStringList &Params);
    // The parameters of the current site; the caption follows them.
    void SetSiteParameters(const QStringList &Params);
    void RefreshCounters();
    TAuditProjects *Projects() const { return m_projects; }

    TSite *Site() const { return m_site.get(); }
    bool SiteOk() const { return m_siteOk; }
    TUrlListModel *ScanModel() const { return m_scanModel; }
    // The main list, its modes and the link lists' filters.
    TAuditLists *Lists() const { return m_lists; }
    TStatusGauge *Gauge() const { return m_gauge; }
    TToolbarLabels *ToolbarLabels() const { return m_toolbarLabels; }
    QString PanelText(Panel P) const;
    // The progress batches drained so far (each one model update).
    int BatchCount() const { return m_batches; }

    // ---- SiteWindow
    QStringList SiteParameters() override { return m_siteParams; }
    zb::audit::AuditConfigurator *Configurator() override;
    JobGroupId ScanGroup() const override;
    JobGroupId SaveGroup() const override;
    JobGroupId LoadGroup() const override;
    void ProgressPending() override;
    void ExecuteAction(zb::audit::SiteAction Action) override;
    void ResetFilters() override;
    void ShowEntityList(const QList<TEntity *> &List) override;
    void ShowOrphanCount(int Count) override;
    void StartOrphanSearch() override;
    void SetStatusText(const QString &Text) override;
    void ShowGauge() override;
    void ShowElapsed(int Seconds) override;
    void ShowResults() override;
    void UpdateScanButton(bool Interrupted) override;
    void AskFillForms(std::int32_t &Answer) override;
    void ShowFormsList() override;
    void ShowScanFailure(const QString &Text) override;
    QString FinalMessage() const override;
    int ChooseSessionSet(int Flags) override;

    // ---- detail tabs, reports and history (frmAuditDetails.cpp, frmAuditReports.cpp)
    void ClearProperties() override;
    void CheckReportsCurrent(std::uint32_t ScanDate, int ElapsedSeconds) override;
    void ShowReportPage() override;
    void RecordReportsBuilt() override;
    void ResetBuildButton() override;
    void RefreshReportView() override;
    TAuditDetails *Details() const { return m_details; }
    TAuditReports *Reports() const { return m_reports; }

    QAction *acMainScan = nullptr;
    QAction *acScanContinue = nullptr;
    QAction *acMainStop = nullptr;
    QAction *acMainConfig = nullptr;
    QToolButton *tbbRun = nullptr;
    QToolButton *tbbAbort = nullptr;
    QToolButton *tbbConfig = nullptr;
    QMenu *PopupScan = nullptr;
    QMenu *miScanList = nullptr;
    QAction *acScanURL_L = nullptr;
    QAction *acScanChild_L = nullptr;
    QAction *acScanParent_L = nullptr;
    QAction *acScanSelected = nullptr;
    QAction *acScanBad = nullptr;
    QAction *acScanOrphaned = nullptr;
    QAction *Localscanning1 = nullptr;
    QTableView *AuditScanView = nullptr;
    QTableView *AuditListView = nullptr;
    QToolBar *AuditMainToolbar = nullptr;
    QTabWidget *NavigatePages = nullptr;
    QWidget *PanelAll = nullptr;
    QStatusBar *StatusBar = nullptr;
    // The audit configurator (general audit options); connected on first use.
    TPelagor *Pelagor1 = nullptr;

    // The left panel's width for the tab shown: on the Report and History
    // tabs, and on the Site tab while the detail side shows the browser, 30 %
    // of the window's width (never below the splitter's smallest size);
    // otherwise the width the user gave it with the splitter (its Tag).
    void FitLeftPanel();
    // The left panel's smallest width: its filter tool bar and 10 pixels.
    int LeftPanelMinimum() const;
    QWidget *PanelLeft() const { return m_panelLeft; }

    // The global layout (all sites): written when the window may close,
    // read when it is first shown.
    void SaveLayout();
    void RestoreLayout();
    // The per-site layout (the filters' check marks) under the site key.
    void SaveSiteLayout();
    void RestoreSiteLayout();
    QString SiteKey() const;

Q_SIGNALS:
    void ScanFinished();

protected:
    void showEvent(QShowEvent *Event) override;

private:
    class Configurator_;

    void buildWindow();
    void buildScanMenu();
    void drainProgress();
    void showScanButtons(bool Scanning);
    void setCountPanel(Panel P, const QString &Name, int Count);
    void setPanelText(Panel P, const QString &Text);
    void talk(const QString &Message, int Status);
    void closeQuery(bool &CanClose);
    void Pelagor1Change();
    // The detail notebook's pages, the report and history tabs; the parts
    // follow the project loaded (nullptr: none).
    void buildDetailParts(QStackedWidget *Notebook, QWidget *TabReport, QWidget *TabHistory);
    void attachSiteToParts(TSite *Site);

    zb::com::ComPtr<IHost> m_host;
    TAuditProjects *m_projects = nullptr;
    // Of the global layout: the window's placement and state, the projects
    // drop-down's width and list size.
    zb::common::TFormStorage *m_formStorageInt = nullptr;
    QStringList m_siteParams;
    std::unique_ptr<Configurator_> m_configurator;
    std::unique_ptr<TSite> m_site;
    bool m_siteOk = false;
    zb::com::ComPtr<IJob> m_controlJob;
    TAuditDetails *m_details = nullptr;
    TAuditReports *m_reports = nullptr;
    QWidget *AuditChildrenView = nullptr;
    QWidget *AuditParentsView = nullptr;
    TUrlListModel *m_scanModel = nullptr;
    TAuditLists *m_lists = nullptr;
    TStatusGauge *m_gauge = nullptr;
    TToolbarLabels *m_toolbarLabels = nullptr;
    QLabel *m_panels[spCount] = {};
    QSplitter *m_splitter = nullptr;
    QAction *m_runItem = nullptr;
    QAction *m_abortItem = nullptr;
    QWidget *m_panelLeft = nullptr;
    bool m_layoutRestored = false;
    // Drains the site's progress buffer, one queued call per batch.
    zb::common::ProgressDrainer m_drainer;
    int m_batches = 0;
    mutable QMutex m_finalLock;
    QString m_finalStatus;
    // The running scan was started by the user (a failure gets a box).
    bool m_scanByHand = false;
};
