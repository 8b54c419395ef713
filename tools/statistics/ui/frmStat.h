#pragma once
// TStatForm: the traffic statistics window. One site at a time: the report
// catalogue as category buttons and a report list, the report of the chosen
// period and counting kind in one or two grids with footers and a chart,
// the navigation history, favourites, batches, print, preview and export.
//
// The window never shows an answer directly: a request job (TStatClient's
// jobs on the host's job manager, group = the window's handle) stores the
// report in the cache and posts message 2026; the window then shows it from
// the cache. Navigation first shows what the cache holds and arms the
// one-shot NewReportTimer (1 s) when a fetch is wanted; a copy refreshed at
// most MinNewReqToReportTimeMin minutes ago is shown without a request.
//
// Stop aborts the command in flight and returns at once: it never waits
// and runs no event loop of its own. Results of a stopped job are told apart
// by the job's serial and dropped; a new request starts only when the
// window's job group has emptied (polled by a timer, at most kStopWaitMs).
//
// Start-up: the constructor builds the window, the cache folders and loads
// the catalogue; InitReportWindow (the plug-in calls it once the window is
// shown) chooses the first report and starts the exchange. Main thread only.

#include "tools/statistics/engine/OutputSettings.h"
#include "tools/statistics/engine/PageGroups.h"
#include "tools/statistics/engine/ReportTable.h"
#include "tools/statistics/engine/StatClient.h"
#include "tools/statistics/engine/StatTables.h"
#include "tools/statistics/engine/StatNavigation.h"
#include "tools/statistics/engine/TormelTransport.h"
#include "tools/statistics/ui/CalFrame.h"
#include "tools/statistics/ui/ReportExport.h"
#include "tools/statistics/ui/StatDateEdit.h"

#include "platform/dataset/DataSet.h"
#include "shared/zbcommon/PluginLib_TLB.h"
#include "shared/zbcommon/forms/PlugForm.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QAction;
class QUrl;
class QCheckBox;
class QDialog;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QSpinBox;
class QScrollArea;
class QSplitter;
class QStatusBar;
class QToolBar;
class QToolButton;
class QWebEngineView;
class TReportGrid;
class TStatChartView;
class TLegendBar;

class TTormelMain;
class TMyrtaneX;
namespace zb::stat {
class TCoOssiv;
}

// Window messages of the statistics window besides the engine's 2024..2026.
inline constexpr unsigned WM_CHANGE_SITE = 2029;
inline constexpr unsigned WM_CLOSE_PICKER = 2031;

class TStatForm : public TPluginForm, public zb::stat::TStatWindow
{
    Q_OBJECT
public:
    // The longest a new request waits for the stopped job to leave the job group.
    static constexpr int kStopWaitMs = 30000;
    // The longest the browser engine may take to lay a report out for printing.
    static constexpr int kPrintLayoutMs = 120000;

    TStatForm(IHost *Host, const QStringList &SiteParameters, int LaunchSiteId = 0, QWidget *Parent = nullptr);
    ~TStatForm() override;
    // The statistics windows of the process (the plug-in's site choice).
    static QList<TStatForm *> Windows();

    // ---- start-up and the catalogue
    void InitReportWindow();
    void LoadCatalogue();
    void ClearCatalogueView();
    bool CatalogueMissing() const { return m_catalogueMissing; }
    int SiteId() const { return m_site.Id; }
    zb::stat::TStatClient &Client() { return *m_client; }
    // Presses the category button and selects the report of that code.
    bool SelectReport(const QString &Code);

    // ---- view commands
    void RefreshActionExecute(QObject *Sender);
    void StopActionExecute(QObject *Sender);
    // Shows the cached copy of the current request (the complete one, else
    // the partial one) and arms a fetch when one is due. A copy of at least
    // AsyncLoadBytes is read on a pool thread and shown when it is ready
    // (LoadPending meanwhile; a newer call drops it); After runs once the
    // report is shown, or at once when none was found.
    void ShowReportFromCache(std::function<void()> After = {});
    qint64 AsyncLoadBytes = 512 * 1024; // -1: always on this thread
    bool LoadPending() const { return m_loadPending; }
    void NewReportTimerTimer();
    bool ShowStoredReport();
    void ClearReportView();
    void StoreControlsIntoRequest();
    // Print and preview through the browser engine. Without a printer
    // dialog hook (tests) Preview/Print write PrintPdfFile.
    void PrintActionExecute(bool Preview);
    // Export of the report on screen (OutFile; the chart beside it).
    void ExportHtml(const QString &OutFile);

    // ---- periods
    QString GetPeriodKind() const;
    int GetPeriodIndex() const;
    void SetPeriodByName(const QString &Kind);
    void SetDate(const QDate &Date); // as the date editor's change
    QDate Date() const;
    void PrevPerSpeedButtonClick();
    void NextPerSpeedButtonClick();
    void UpdatePeriodControls();
    // The weekday menu by the site's week start; the calendar's first day too.
    void FillWeekDayMenu();
    int WeekStartFlag() const { return m_weekStartFlag; }
    // The pickers of the week and month boxes; Apply posts WM_CLOSE_PICKER.
    // The hidden "Visitors", "Visits", "Views" buttons: a click chooses that
    // entry of the "Show by" box; the box's choice presses its button.
    void VisitorsToolbarButton97Click(QToolButton *Button);
    void SyncShowByButtons();
    QList<QToolButton *> VisitorsButtons;
    void OpenPicker(bool Weeks);
    // Where a picker of size Popup opens for a box whose top-left corner is
    // at Origin (screen) and whose height is H, inside the main window Main
    // (screen): below the box, or above it when there is no room below;
    // moved left or right to stay 10 pixels inside the main window.
    static QPoint PickerPosition(const QPoint &Origin, int H, const QSize &Popup, const QRect &Main);
    TCalFrame *Picker() const { return m_picker; }

    // ---- selection and navigation
    void ApplyReportParameters();
    void UpdateBatchButtons();
    void SetBatch(int Batch);
    QStringList BatchMenuItems() const;
    void GridCellClick(int Part, int Row, int Column);
    void BackClick();
    void ForwardClick();
    void ReplayHistory(int Index);
    // The main grid's current and top rows (from 1) into the current history
    // entry, before the view is left; a replay puts them back once the
    // entry's report is shown.
    void SaveGridPosition();
    // The current entry takes the request (a change of the view on screen).
    void UpdateHistoryEntry();
    const zb::stat::TNavHistory &History() const { return m_history; }
    void AddToFavoritesActionExecute();
    zb::dataset::DataSet &Favorites() { return m_favorites; }
    // ReloadFavorites: the shared "favorite.dat" into this window's table,
    // ordered by category and report ("FavIdx"); a damaged file is deleted.
    void LoadFavorites();
    // The favourite reports in catalogue order (their captions).
    // The favourites as "Favorites" lists them (catalogue order; those whose
    // report left the catalogue are not listed).
    QStringList FavoriteCaptions() const;
    // "Favorites" pressed: the report list shows the favourites; with none
    // at all (and Explain) a message says how to add some.
    void FavoriteToolbarButton97Click(bool Explain = true);
    bool FavoritesShown() const { return m_favoritesShown; }
    // A report is selected in the list and is not a favourite yet.
    bool CanAddToFavorites() const;
    // Asks, then drops the selected report from the favourites of every window.
    void DeleteFromFavActionExecute();
    // Message 2029: the whole window switches to that site.
    void WMChangeSite(int SiteId);
    void ShowUnsavedReminder();
    QString Caption() const;

    // ---- charts
    void SetPieChart(bool Pie);
    void SetColourScheme(int Scheme);
    // The pie's limits, "Other" name and colours from the report's catalogue
    // row (time-slot rows by their period); then the view's custom setup.
    void ApplyPieSettings();
    // One button per pie sector that stands for grid rows ("Other" has none).
    void RefreshPieLegend();

    // ---- the chart's own panel at its top-left corner
    // "Legend" ("Show/hide legend"): the legend bars show while it is down
    // (with the chart); its state is the stored "FloatLegend".
    void PlavLegendToolbarButton97Click();
    bool LegendShown() const { return m_output.FloatLegend; }
    // "Chart": the pie for a line and bar chart, else lines and bars; the
    // button shows the picture of the kind on screen, "Series" that of its
    // series (a pie's one, or lines and bars).
    void GraphToolbarButton97Click();
    // The combined button at the end of the report parameters: "Stop" while
    // Stop is enabled, else "Refresh Report" while that is, else disabled.
    void UpdateRefreshButton();
    // "Show/Hide report period" (kept hidden): the report parameters shown
    // or hidden, its picture "MIN" while they show and "REST" while not; a
    // first click on the button without a picture only gives it the one
    // that fits.
    void MinRestoreSpeedButtonClick();

    // ---- the report tool bar's text labels
    // "Show text labels" (Show) or "No text labels": marks its item and
    // clears the other's; each button of the report tool bar whose "Tag" is 0
    // shows its image and text, or its image only; a button of another tag
    // than 0 and -1 always shows its image only; a button of tag -1 keeps
    // what it shows. The choice is stored with the window's placement.
    void TextLabelsClick(bool Show);
    bool TextLabelsShown() const { return m_textLabels; }

    // ---- output settings (the statistics configurator's profile)
    // Reads the profile and applies it to the grids, the chart and the
    // export; at creation, at a site switch and on the configurator's change.
    void LoadOutputSettings();
    const zb::stat::TOutputSettings &Output() const { return m_output; }

    // ---- projects tree and page groups
    // The projects tree's events: a site with statistics off (0) or not set
    // up (10) cannot be chosen; a chosen site switches the window (2029).
    void MyrtaneXChangingProject(const QString &NewSiteId, bool &Allow);
    void MyrtaneXChangeProject(const QString &SiteId);
    // The projects data changed: the tree reloads; flags 0 and 2 (sites) also
    // re-read the site's description and address.
    void MyrtaneXRefresh(int UpdateFlag);
    void FillPageGroupList();
    void GroupComboBoxChange();
    // Message 3021: the groups are read again; a changed group stops the request.
    void WMPageGroupsChanged();
    QString PageGroupId() const { return m_groups.GroupId(); }
    // The site's page-group stamp the requests carry ("" when none).
    QString ReadPageGroupStamp() const;

    // ---- stored view (column widths, table and chart shares)
    void SaveGridSetup(int Part);
    void SaveSplitterSetup();
    // Shares of tables/(tables+chart) and main table/tables, within 0.01..0.99.
    double DataTableCoef() const { return m_dataTableCoef; }
    double DataTable1Coef() const { return m_dataTable1Coef; }
    void TableChartSplitterMoved();
    void TablesSplitterMoved();
    // ---- state for tests and the benchmark
    const zb::stat::TReqReport &Request() const { return m_request; }
    zb::stat::TReqReport &Request() { return m_request; }
    zb::stat::TReportTable &Table(int Part) { return m_tables[Part]; }
    TReportGrid *Grid(int Part) const { return Part == 0 ? DBGridEh1 : DBGridEhSubRep; }
    QString StatusText() const;
    bool ReportShown() const { return m_reportShown; }
    bool NewReportDue() const { return m_newReportDue; }
    int ReportJobsStarted() const { return m_reportJobsStarted; }
    bool JobsRunning() const;
    bool Busy() const;
    int MinNewReqToReportTimeMin = 30;
    // Project information of a site ("ID=", "DESC=", ...); the host's projects by default.
    std::function<QStringList(const QString &SiteId)> ProjectInfo;
    // Every status text as it is shown (tests).
    std::function<void(const QString &Text, bool Red)> OnStatusText;
    // Opens a web address in the user's browser (tests replace it); false
    // when no browser took it.
    std::function<bool(const QUrl &Url)> OpenUrl;
    // In place of the print dialogs (tests): the file Print and Preview write.
    QString PrintPdfFile;
    std::function<void(bool Preview, bool Printed)> OnPrinted;
    // Called with the page loaded, before it prints (tests).
    std::function<void()> OnPrinting;
    // In place of the reminder's modal run (tests): the dialog and its check box.
    std::function<void(QDialog &Dialog, QCheckBox &DoNotShowAgain)> OnReminder;
    std::uint64_t CurrentSerial() const { return m_serial; }
    // The steps of the last print or preview with their times since its start.
    const QStringList &PrintSteps() const { return m_printSteps; }
    // A result kept while printing (deferred) is shown afterwards.
    bool ResultDeferred() const { return m_deferred; }

    // ---- zb::stat::TStatWindow
    void PostLogLine(const QString &Text, int Status, const QDateTime &Time) override;
    bool AskPassword(int Kind, QString &Password, bool &Save) override;
    void ShowErrorBox(const QString &Text) override;
    void ReloadCatalogues() override;
    void SiteStateForgotten() override;
    void CatalogueResult(bool Succeeded) override;
    void ReportResult(bool HasData, const QString &FailureText) override;
    void ReportResultOf(std::uint64_t Serial, bool HasData, const QString &FailureText) override;
    void SiteStateResult(const zb::stat::TSiteStateRecord &Record) override;
    void CloseWindow() override;
    void ArmLogin() override;

    // Widgets and actions under the names of their roles.
    QAction *RefreshAction = nullptr, *StopAction = nullptr, *PrintAction = nullptr, *PreviewAction = nullptr,
            *ExportAction = nullptr, *AddToFavoritesAction = nullptr, *DeleteFromFavAction = nullptr, *PieChartAction = nullptr,
            *LineBarChartAction = nullptr, *ViewTableAction = nullptr, *ViewChartAction = nullptr;
    QToolButton *BackToolbarButton97 = nullptr, *ForwardToolbarButton97 = nullptr, *FavoritesToolbarButton97 = nullptr;
    QToolButton *SeriesToolbarButton97 = nullptr, *DayWeekToolbarButton97 = nullptr;
    QToolButton *PlavLegendToolbarButton97 = nullptr, *GraphToolbarButton97 = nullptr,
                *RefreshStopToolbarButton97 = nullptr, *MinRestoreSpeedButton = nullptr;
    QMenu *WeekDayPopupMenu = nullptr;
    QMenu *ChartSeriesPopupMenu = nullptr;
    QMenu *BackMenu = nullptr, *ForwardMenu = nullptr, *SelectBatchPopupMenu = nullptr;
    QToolBar *ReportToolBar = nullptr, *BatchToolBar = nullptr;
    // "Legend", "Chart", "Series" and the colour-scheme box at the chart's
    // top-left corner, 3 pixels in; the chart draws around it.
    QToolBar *ChartPanel = nullptr;
    // The report parameters: periods, date, counting, analysis, page group.
    QToolBar *PerPanel = nullptr;
    QMenu *ReportToolBarPopupMenu = nullptr;
    QAction *ShowTextLabelsItem = nullptr, *NoTextLabelsItem = nullptr;
    QToolBar *CategoryToolBar = nullptr, *ProjectsToolBar = nullptr;
    // The series' and the pie sectors' legends.
    TLegendBar *LegendToolBar = nullptr, *PieLegendToolBar = nullptr;
    TMyrtaneX *MyrtaneX = nullptr;
    QComboBox *GroupComboBox = nullptr;
    QScrollArea *ReportScrollArea = nullptr; // the report's area: it scrolls when the window is too low
    QSplitter *DataSplitter = nullptr, *TablesSplitter = nullptr;
    std::unique_ptr<zb::stat::TCoOssiv> CoOssiv;
    QListWidget *ListView = nullptr;
    QToolButton *DayToolbarButton97 = nullptr, *WeekToolbarButton97 = nullptr, *MonthToolbarButton97 = nullptr,
                *YearToolbarButton97 = nullptr, *PrevPerToolbarButton97 = nullptr, *CurDateToolbarButton97 = nullptr,
                *NextPerToolbarButton97 = nullptr, *AnalyzeToolbarButton97 = nullptr;
    TStatDateEdit *DateTimePicker = nullptr;
    QComboBox *WeekComboBox = nullptr, *MonthComboBox = nullptr, *VisitorsComboBox = nullptr,
              *ColourSchemeComboBox = nullptr;
    QSpinBox *YearDateRxSpinEdit = nullptr;
    QToolButton *Firsttbb = nullptr, *Prev50tbb = nullptr, *SelectBatchToolbarButton97 = nullptr, *Next50tbb = nullptr,
                *Lasttbb = nullptr;
    TReportGrid *DBGridEh1 = nullptr, *DBGridEhSubRep = nullptr;
    TStatChartView *Chart = nullptr;
    QLabel *StatusOverlay = nullptr;
    QLabel *StatusPanel = nullptr, *ReportNamePanel = nullptr, *ReportSummaryPanel = nullptr,
           *TableCaptionSubRepPanel = nullptr, *SelectorPanel = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *StatusPanels[3] = {};
    QProgressBar *Gauge = nullptr;
    QTimer *NewReportTimer = nullptr;
    QWebEngineView *WebBrowser = nullptr;

protected:
    bool event(QEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void buildWindow();
    void buildPeriodPanel(QToolBar *Bar);
    void wire();
    void fetchCatalogue();
    void startSiteStateQuery();
    void startReportJob();
    void showStatusText(const QString &Text, bool Red);
    void fitStatusLine();
    void updateStatusPanel();
    // The tracking state in the third status panel ("Unknown" in red).
    void showTrackingState();
    void showTrackingStateText(int State);
    void showBusy();
    // KeepText: the status line keeps its text.
    void showIdle(bool KeepText = false);
    void categoryClick(const QString &CategoryId);
    void listViewSelectItem();
    void visitorsChange();
    void periodButtonClick();
    void dateChanged();
    // The tool bars, the report list and the report area together.
    void EnableControls(bool Enabled);
    QPointer<QDialog> m_waitForm;
    void rebuildHistoryMenus();
    void applyGridPosition();
    int m_restoreRow = 0;
    int m_restoreTop = 0;
    QList<QHash<QString, QString>> favoriteReports();
    void clearCategoryButtons();
    bool m_favoritesShown = false;
    QAction *m_favoritesButtonAction = nullptr;
    // The favourites table to "favorite.dat", then every window reloads it.
    void saveFavorites();
    void updateFavoriteActions();
    void rebuildLegendToolbar();
    // The buttons of the report tool bar as the text-label choice wants them.
    void applyTextLabels();
    void buildChartPanel();
    // The legend bars as the chart, the report and the "Legend" button want them.
    void showLegendBars();
    // The pictures of "Chart" and "Series" for the kind on screen.
    void showChartKind(bool Pie);
    bool m_textLabels = true;
    bool m_applyingTextLabels = false;
    // The Series menu: pie: one item per series; lines and bars: the line
    // group, a separator, the bar group.
    void fillSeriesMenu();
    void seriesItemClick(int Series, bool Bars, bool On);
    // "LastSetups/LegendSetups.dat": per report code and analysis switch the
    // chart type, the series shown and as what, the pie's series.
    void SaveChartSetup();
    bool storedChartType(bool &Pie);
    void applyChartSetup();
    void buildChart();
    // Save: the user switched the view; the switches go to the form storage.
    void applyView(bool Save = false);
    void onReportResult(std::uint64_t Serial, bool HasData, const QString &Text);
    void onSiteState(const zb::stat::TSiteStateRecord &Record);
    void onCatalogue(bool Succeeded);
    void closeQuery(bool &CanClose);
    void pollStoppedJobs();
    void applyPickerChoice(bool Apply);
    void updateCaptions();
    // "report / category" of the report on screen ("" when none).
    QString reportAndCategory() const;
    QString reportParam(const QString &Field) const;
    bool reportParamOn(const QString &Field) const;
    bool locateReport(const QString &Field, const QString &Value, QString *Code = nullptr, QString *Name = nullptr,
                      QString *Category = nullptr) const;
    QString categoryName(const QString &CategoryId) const;
    TExportInput exportInput(const QString &ChartFile);
    // The chart at the export's size with the export's own fill, legend and
    // sector-label settings; the screen's come back afterwards.
    QImage exportChartPicture();
    // The grid keys of the chosen pie sectors: "Other" stands for every row
    // whose key is none of the sectors' keys.
    QSet<QString> rowKeysOfSectors(const QSet<QString> &Sectors) const;
    QString uiKey() const;
    // The projects tree (StatProjectsTree.cpp): made with the window, its
    // events wired once the window stands, released with the window.
    void createProjectsTree();
    void startProjectsTree();
    void stopProjectsTree();
    void reloadProjectsTree();
    void showSiteInTree();
    void applyChartLook();
    void applyGridLook();
    // The pie's sector colours and the legend's series colours to the grids.
    void updateGridColours();
    // The report's own sort marker ("def_sort_1") in both grids.
    void ApplyDefaultSortMarkers();
    void restoreViewSetup();
    void applySplitterShares();
    void storeSplitterShare(QSplitter *Splitter, const char *Name, double &Share);
    QString setupsFile(const char *Name) const;
    // The row key of the view setups: report code, [period, show-by,] analysis.
    QList<std::pair<QString, QString>> viewSetupKey(bool WithPeriod) const;

    zb::com::ComPtr<IHost> m_host;
    zb::com::ComPtr<IJobManager> m_jobs;
    JobGroupId m_group = 0;
    zb::stat::TSiteParameters m_site;
    int m_launchSiteId = 0;
    QString m_corePath;
    QString m_tempFolder;
    zb::stat::TTormelTransport m_transport;
    zb::common::MainThreadCaller m_caller;
    std::unique_ptr<zb::stat::TStatClient> m_client;
    // Clients of earlier sites: their jobs may still run; freed with the window.
    std::vector<std::unique_ptr<zb::stat::TStatClient>> m_oldClients;
    std::unique_ptr<TTormelMain> m_tormel;

    zb::stat::TReqReport m_request;
    zb::stat::TNavHistory m_history;
    zb::stat::TReportTable m_tables[2];
    int m_loadedParts = 0;
public:
    // A report read from the cache, the found tree (0 none, 1 complete, 2
    // partial) and a read failure's text.
    struct TLoadedReport
    {
        int Found = 0;
        int Parts = 0;
        zb::stat::TReportTable Tables[2];
        QDateTime UpdateTime;
        int Bias = 0;
        QString Error;
    };

private:
    // What a pool thread reading the cache may still reach of the window.
    struct TLoadGuard
    {
        std::mutex Lock;
        TStatForm *Form = nullptr;
    };
    void showLoadedReport(bool canAsk, TLoadedReport &Loaded);
    // Empties both tables; large ones are freed on the reader thread.
    static void discardTables(zb::stat::TReportTable (&Tables)[2]);
    std::shared_ptr<TLoadGuard> m_loadGuard = std::make_shared<TLoadGuard>();
    quint64 m_loadGeneration = 0;
    bool m_loadPending = false;
    bool m_hasChart = false;
    int m_chartPart = 0; // the table the chart shows: 0 main, 1 the sub-report
    bool m_pie = false;
    int m_scheme = -1;
    zb::dataset::DataSet m_favorites;
    zb::stat::TOutputSettings m_output;
    zb::stat::TPageGroupList m_groups;
    double m_dataTableCoef = 0.4;
    double m_dataTable1Coef = 0.5;
    bool m_restoringView = false;
    bool m_applyingChartSetup = false;


    bool m_catalogueMissing = false;
    bool m_siteStateKnown = false;
    bool m_siteStateQueryRunning = false;
    bool m_catalogueRunning = false;
    bool m_reportRequestPending = false;
    bool m_newReportDue = false;
    QString m_dueText;
    QString m_scrolledReport; // the report code the report's area was last scrolled for
    bool m_reportShown = false;
    bool m_fullyStarted = false;
    bool m_recording = true;
    bool m_replaying = false;
    bool m_selecting = false;
    bool m_closing = false;
    bool m_closeRequested = false;
    bool m_idle = true;
    bool m_printing = false;
    bool m_deferred = false;
    int m_deferredWParam = 0;
    QString m_deferredText;
    bool m_stopping = false;
    bool m_restartPending = false;
    qint64 m_restartSince = 0;
    QTimer *m_stopPoll = nullptr;
    // The status line as shown in the first status panel, before fitting.
    QString m_statusLine;
    std::uint64_t m_serial = 0;      // the serial of the current report job
    std::uint64_t m_nextSerial = 1;
    int m_reportJobsStarted = 0;
    int m_trackingState = -1;
    int m_weekStartFlag = 0;
    QString m_lastCategory;
    QPointer<TCalFrame> m_picker;
    QDateTime m_refreshDate;
    QStringList m_printSteps;
};
