#pragma once
// TSubmit: the submission window for one site at a time. Two modes: the
// automatic submission (tabs "Website Info", " SEs && Rules ", "Submission",
// "RealReports") and the manual submission guide. The window only shows:
// rules, schedules, runs, scans and the history are the engine's
// (TSubmitRules, TSubmitter, TSiteList, TSubmitHistory); the engine's jobs
// run on the host's job manager (group: this window) and report through the
// submitter's progress buffer, which the window drains in batches.
//
//   auto *w = new TSubmit(host, host->GetSiteParameters());   // the site load follows, queued
//   ... w->Loading() false: the site is shown
//
// Files (core folder + "Submitter/"): "../SeData.cds" (a bare engine
// database; another form closes the window with "File open error SeData.cds"
// in the message log), history.cds, register.ini, the four category tables,
// "template/arc.html", "not.html", "rep.html", "out/" (answers, report.htm)
// and Countries.lst. Registry: see docs/submission-window.md.
//
// Main thread. Failures a user meets go to the host's message log
// ("Submission") or to a message box; the window stays usable.

#include "tools/submission/engine/Categories.h"
#include "tools/submission/engine/RegisterIni.h"
#include "tools/submission/engine/SiteList.h"
#include "tools/submission/engine/SubmitRules.h"
#include "tools/submission/engine/SubmitStores.h"
#include "tools/submission/engine/Submitter.h"

#include "shared/webview/WebPrint.h"
#include "shared/zbcommon/PluginLib_TLB.h"
#include "shared/zbcommon/ProgressDrainer.h"
#include "shared/zbcommon/forms/PlugForm.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <functional>
#include <initializer_list>
#include <memory>

class QAction;
class QUrl;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSpinBox;
class QStackedWidget;
class QStatusBar;
class QTextBrowser;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWebEngineView;
class QWidget;
class TimGauge;
class TLed;
class TMyrtaneX;
class TPageControlEx;
class TSwitchSpeedBtn;
class TUILess;

// The submission tool's class (its plug-in object, its projects tree).
inline constexpr QUuid CLASS_Submit{0x7AE3C07D, 0x7CED, 0x4FBB, 0xBA, 0x80, 0x5F, 0x83, 0xCD, 0x58, 0x9C, 0x39};
inline const QString kSubmissionToolName = QStringLiteral("Submission");
// Status bar text once "Save" has stored the website info.
inline const QString kWebsiteInfoSaved = QStringLiteral("Website Info saved");
// Status bar texts when a click on a closed tab leaves the page as it was.
inline const QString kTabClosedWhileRunning =
    QStringLiteral("Website Info and SEs & Rules open again when the submission ends");
inline const QString kTabNeedsWebsiteInfo = QStringLiteral("Fill in every field marked * on Website Info first");
inline const QString kTabNeedsSavedInfo = QStringLiteral("Save the Website Info first");
inline const QString kTabNeedsEngine = QStringLiteral("No search engine chosen: check one on SEs & Rules first");
inline const QString kTabNeedsHistory = QStringLiteral("No submission of this site is recorded yet");

class TSubmit : public TPluginForm
{
    Q_OBJECT
public:
    TSubmit(IHost *Host, const QStringList &SiteParameters, QWidget *Parent = nullptr);
    ~TSubmit() override;

    // Folders, with "/": the core folder and its "Submitter/".
    QString CorePath;
    QString WorkFolder;
    QString SiteID;
    QString SiteUrl;  // "http://" in front, no trailing "/"
    QString SiteStat; // the project's "STAT", asked again at every Submit
    // The projects service's information of a site ("ID=", "URL=", "STAT=",
    // ...); tests give their own. Empty or raising: the service is away.
    std::function<QStringList(const QString &SiteId)> ProjectInfo;
    // The current site's "STAT" from the projects service; without an
    // answer the window's opening parameters for its first site, else empty.
    QString CurrentSiteStat() const;

    bool Loading() const { return FLoading; }
    bool Busy() const { return FBusy; }
    bool Scanning() const { return FScanning; }
    int Mode() const { return FMode; }
    bool DataError() const { return FDataError; }
    TSubmitRules &Rules() { return *FRules; }
    TSubmitHistory &History() { return FHistory; }
    TSubmitter &Submitter() { return *FSubmitter; }
    QString StatusText(int Panel) const;
    // The page list's paths, in list order.
    QStringList Pages() const;
    QStringList CheckedEngines() const { return FChecked; }
    QStringList WebsiteInfoList() const { return FWebsiteInfo; }
    // The page the report browser (or the manual browser) was told to show.
    QString ReportPage() const { return FReportPage; }
    QString ManualHtml() const { return FManualHtml; }
    // The engine's submission page while the guide's browser is on it.
    QString ManualUrl() const { return FManualUrl; }

    // Site change (the projects drop-down) and the queued site load.
    void MyrtaneXChangeProject(const QString &ID, const QString &Desc, const QString &Url);
    void WMSiteLoad();
    void acSubmissionExecute();
    void acManualSubmissionExecute();
    void acSubmissionUpdate();
    // Why the automatic mode's tab Index is closed now (its status bar
    // text); empty when it is open.
    QString TabClosedReason(int Index) const;
    // "Show text labels" (true) or "No text labels" on the tool bar's buttons.
    void SetTextLabels(bool Show);
    // The actions' enabled states (run when the window is idle, every 200 ms).
    void UpdateActions();

    // Engines and rules.
    void BuildEngineTrees();
    void CheckAllEngines(bool Check);
    void UpdateSelectionCounters();
    void EngineElTreeItemFocused();
    // The engine's name: opens its MainURL with the desktop's browser.
    void lbSEnameClick();
    void SetEngineChecked(const QString &Engine, bool Checked);
    QTreeWidgetItem *EngineItem(const QString &Engine) const;
    void FocusEngine(const QString &Engine);
    // A value left in the pages-per-day or resubmission edit: asks when it
    // breaks the recommendation, then writes it into the engine's rules.
    void ValueEdited(TRuleValue Kind);
    void ValueEdited(TRuleValue Kind, const QString &Engine, int Value, int Old);
    void ListView1ItemChecked(int Row, bool Checked);
    void SpeedButton7Click();
    void acClearCheckedPagesExecute();

    // Page list and scan.
    void LoadPageList();
    void SavePageList();
    void AddTypedPage();
    void SpeedButton5Click();
    void ScanButtonClick();
    void SetScanType(int Type);
    QString ReadPageSetup(const QString &Name) const;
    void WritePageSetup(const QString &Name, const QString &Value) const;

    // The run.
    void BuildSubmissionList();
    void RefreshEngineRow(const QString &Engine);
    void SelectEngineRow(QTreeWidgetItem *Row);
    void AutoListViewSelectItem();
    void acSubmitExecute();
    void StartRunClock();
    void StopRunClock();
    void FinishRun(bool Stopped);

    // Reports.
    void LoadReportTree();
    void AddReportNodes(const QString &Engine);
    void TreeViewItemFocused();
    void AutoListViewDblClick();
    void acDeleteHistoryItemExecute();

    // Manual guide.
    void ManualElTreeItemFocused();
    void acManualSubmitNowExecute();
    void acManualMakeRecordExecute();
    void acManualResetRecordExecute();
    void memManualCommentsChange();

    // Website info.
    void LoadFields();
    void SaveFields();
    void acAcceptPropertiesExecute();
    void btnPopulateInfoClick();
    void FieldChanged(QWidget *Sender);
    void CategoryChanged();

    void TalkToHost(const QString &Text, int Status);

    // Controls (tests reach them by name too).
    TMyrtaneX *MyrtaneX = nullptr;
    QToolButton *btnAutoSubmission = nullptr;
    QToolButton *btnManualSubmission = nullptr;
    QMenu *PopupMenu1 = nullptr;  // the tool bar's pop-up menu: N1 and N2
    QAction *N1 = nullptr;  // "Show text labels"
    QAction *N2 = nullptr;  // "No text labels"
    QStackedWidget *Notebook = nullptr;
    TPageControlEx *pgcAutoSubmission = nullptr;
    QWidget *tsWebsiteInfo = nullptr;
    QWidget *tsRules = nullptr;
    QWidget *tsSubmission = nullptr;
    QWidget *tsReports = nullptr;
    QToolBar *SubmitterPanel = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusPanel[4] = {};
    // The mode panel at its width of 358 while the message beside it has
    // room, else as narrow as its text allows (at every resize and message).
    void LayoutStatusPanels();
    TimGauge *GProgressBar = nullptr;
    bool SaveShown() const { return FSaveTimer.isActive(); }

    QTreeWidget *EngineElTree = nullptr;
    QLabel *SelEngines = nullptr;
    QLabel *SelTotal = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QToolButton *SpeedButton3 = nullptr;
    QLabel *lbSEname = nullptr;
    QStackedWidget *RulesPanel = nullptr;  // Panel6 or the fed engine's note
    QWidget *Panel6 = nullptr;
    QCheckBox *CheckBox3 = nullptr;
    QCheckBox *cbCanResubmit = nullptr;
    QSpinBox *CurrencyEdit1 = nullptr;  // pages per day
    QSpinBox *CurrencyEdit2 = nullptr;  // resubmission days (-1 shown empty)
    TLed *Led13 = nullptr;
    TLed *Led1 = nullptr;
    QWidget *PagesBox = nullptr;
    QLabel *Label6 = nullptr;  // why the main page alone, shown instead of the pages
    QTreeWidget *ListView1 = nullptr;
    QToolButton *SpeedButton7 = nullptr;
    QToolButton *SpeedButton6 = nullptr;
    QToolButton *SpeedButton5 = nullptr;
    QToolButton *ScanButton = nullptr;
    QAction *ScanTypeItem[4] = {};
    QLabel *lbUrl = nullptr;
    QLineEdit *ComboEdit2 = nullptr;
    QToolButton *AddPageButton = nullptr;

    QTreeWidget *AutoListView = nullptr;
    QTreeWidget *ListView2 = nullptr;
    QLabel *lbSubmitMaxPerDay = nullptr;
    QLabel *lbResubmitIn = nullptr;
    QWidget *ResubmitLabels = nullptr;
    // The run's log: its addresses and error codes are links.
    QTextBrowser *RichEdit = nullptr;
    TSwitchSpeedBtn *AutoSpeedButton2 = nullptr;

    QTreeWidget *TreeView = nullptr;
    QToolButton *SpeedButton1 = nullptr;

    // Pop-up menus: the page list's (shared by the Submission tab's page
    // pane), the report tree's and the manual tree's.
    QAction *acSelectAllPages = nullptr;
    QAction *acScanSite = nullptr;
    QAction *acDeletePages = nullptr;
    QAction *acDeleteHistoryItem = nullptr;
    QAction *acManualSubmitNow = nullptr;
    QAction *acManualMakeRecord = nullptr;
    QAction *acManualResetRecord = nullptr;
    // The manual browser's tool bar.
    QToolBar *Toolbar972 = nullptr;
    QAction *tbbBack = nullptr;
    QAction *tbbForward = nullptr;
    QAction *tbbStop = nullptr;
    QAction *tbbRefresh = nullptr;
    QAction *acPrintPreview = nullptr;
    QAction *acPrint = nullptr;
    // Opens an address with the desktop's browser; tests give their own.
    std::function<void(const QUrl &Url)> OpenUrl;
    // A click on a link of the log: an address ("://") opens with the
    // desktop's browser; an error code n shows help topic 30000 + n.
    void RichEditLinkClick(const QString &Link);
    // Print and preview of the manual browser; tests give their own.
    std::function<zb::webview::PrintOutcome(QWebEngineView *View, bool Preview)> PrintHook;

    QTreeWidget *ManualElTree = nullptr;
    QPlainTextEdit *memManualComments = nullptr;
    TSwitchSpeedBtn *btnManualSubmitNow = nullptr;
    QToolButton *btnMakeRecord = nullptr;
    QToolButton *btnResetRecord = nullptr;

    QPlainTextEdit *edTitle = nullptr;
    QPlainTextEdit *edDescription = nullptr;
    QPlainTextEdit *edKeywords = nullptr;
    QComboBox *edCategory = nullptr;
    QComboBox *edSubCategory = nullptr;
    QCheckBox *edAutoPopulate = nullptr;
    QLabel *lbAutoPopulate = nullptr;
    QLineEdit *edEmail = nullptr;
    QLineEdit *edContact = nullptr;
    QLineEdit *edPhone = nullptr;
    QLineEdit *edOrganization = nullptr;
    QComboBox *edCountry = nullptr;
    QLineEdit *edCity = nullptr;
    QToolButton *btnAcceptProperties = nullptr;
    TSwitchSpeedBtn *btnPopulateInfo = nullptr;

protected:
    // The text fields' counter while one of them has the focus.
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
public:
    QSize sizeHint() const override;
protected:

private:
    void buildWindow();
    QWidget *buildWebsiteInfoTab();
    QWidget *buildRulesTab();
    QWidget *buildSubmissionTab();
    QWidget *buildReportsTab();
    QWidget *buildManualPage();
    void loadEngineData();
    void loadHistory();
    void drainProgress();
    void logLine(const QString &Text, TLogColor Color);
    // OpenUrl, else the desktop's browser; a desktop without one is told in
    // the message log.
    void openAddress(const QUrl &Url);
    void setStatus(int Panel, const QString &Text);
    void startGauge();
    void stopGauge();
    void closeQuery(bool &CanClose);
    void pluginTerminate();
    // history.cds, register.ini and the site's choices, once.
    void saveFiles();
    void saveSiteState();
    QString settingsRoot() const;
    QString projectsRoot() const;
    QString pageSetupKey() const;
    void loadConnectionSettings();
    int scanType() const;
    void scanEnded();
    void showRulesFor(const QString &Engine);
    void setPageChecks(const QString &Engine);
    int checkedPageCount() const;
    QStringList checkedPagePaths(const QString &Engine) const;
    QTreeWidgetItem *rowOf(const QString &Engine) const;
    // View's cells run onto as many lines as their columns' widths need;
    // each column is as wide as its texts (ResizeToContents) or shares what
    // is left (Stretch), so that every column shows in the list's width.
    static void fitColumns(QTreeWidget *View, std::initializer_list<int> Modes);
    // A two-faced button (Caption, switched SwitchCaption) whose click,
    // after the switch, runs Click.
    TSwitchSpeedBtn *switchButton(QWidget *Parent, const char *Name, const QString &Caption,
                                  const QString &SwitchCaption, void (TSubmit::*Click)());
    void fillRow(QTreeWidgetItem *Row, const QString &Engine);
    QWebEngineView *reportBrowser();
    QWebEngineView *manualBrowser();
    void updateGuideBar();
    void scaleLabel6();
    void printGuide(bool Preview);
    void showReportPage(const QString &File);
    void showGuide();
    QString focusedManualEngine(bool *Child = nullptr) const;
    void setStoredValue(const QString &Name, const QString &Value);
    QString storedValue(const QString &Name) const;
    // The "Number" (mode) the tool stored when it last ended.
    QString toolNumber() const;
    void saveStoredValues();
    void loadStoredValues();

    zb::com::ComPtr<IHost> FHost;
    zb::com::ComPtr<IHost2> FHost2;
    zb::com::ComPtr<IJobManager> FJobs;
    QStringList FSiteParameters;
    zb::dataset::DataSet FEngineData;
    TCliDatabase FEngines;
    TSubmitHistory FHistory;
    TRegisterIni FIni;
    TCategoryTables FCategories;
    bool FHaveCategories = false;
    std::unique_ptr<TSubmitRules> FRules;
    std::unique_ptr<TSubmitter> FSubmitter;
    zb::com::ComPtr<TSiteList> FScanJob;
    std::unique_ptr<TUILess> FUILess;
    zb::common::ProgressDrainer FDrainer;
    QTimer FClock;
    QTimer FUpdateTimer;
    QTimer FSaveTimer;  // the website info's save: ends the gauge's run
    QElapsedTimer FClockStart;
    QStringList FChecked;
    QStringList FWebsiteInfo;
    QStringList FStored;       // the stored values of the site, Name=Value
    QStringList FCountries;
    QString FSiteDesc;
    QString FCurrentEngine;
    QString FReportPage;
    QString FManualHtml;
    QString FManualUrl;
    QString FCategoryText;
    int FMode = 0;
    int FEnterMax = 0;
    int FEnterResubmit = 0;
    bool FDataError = false;
    bool FSiteLoaded = false;
    bool FLoading = false;
    bool FBusy = false;
    bool FScanning = false;
    bool FUnsaved = false;
    bool FBulk = false;
    bool FPageChecksSuppressed = false;
    bool FReportStale = true;
    bool FCheckMode = false;
    bool FCloseAfterPopulate = false;
    bool FPopulating = false;
    bool FDeleting = false;
    bool FFilling = false;
    bool FSaved = false;
    bool FManualLoading = false;
    bool FManualLoaded = false;
    bool FValueTyped[2] = {};  // the user typed in the pages-per-day / resubmission edit
};
