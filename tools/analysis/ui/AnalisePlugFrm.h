#pragma once
// TTfmAnalisePlug: the page analysis window for one site. Page "Analyze":
// the page (web address or local file), three keyword edits, the comparison
// (competitor address or the places of ranked pages; an engine without a
// main address allows only the competitor), the engine list with the chosen
// engine's description page, and Start/STOP. Page "Recommendations": the
// site's report archive. The projects drop-down switches the site; the
// inputs are kept per site in the tool profile "default" (registry, through
// the host-configuration provider). A run is one comparison task on the
// host's job manager (group: this window); its report and its end come back
// as queued calls, its progress lines through a drained buffer.
//
// Main thread. Failures go to the host's message log ("Optimization").
// Without the provider or the projects tree in the process (a test, a
// headless host) the window works on the host's site with default values.

#include "tools/analysis/engine/AnalyzerProfiler.h"
#include "tools/analysis/engine/CompareJobs.h"

#include "shared/zbcommon/PluginLib_TLB.h"
#include "shared/zbcommon/forms/PlugForm.h"
#include "shared/zbcommon/tavrin_TLB.h"

#include <QtCore/QStringList>

#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;
class QStackedWidget;
class QToolBar;
class QToolButton;
class TArchiveBox;
class TDomainsIPList;
class TMyrtaneX;
class TSeListBox;
class TSwitchSpeedBtn;
class TTavrinProvider;
class TTavrinProfilesProvider;
class TWebBox;

// The description page of an engine: ToolFolder + "Description/" + the
// name with every blank turned into "_" + ".htm".
QString EngineDescriptionPage(const QString &ToolFolder, const QString &EngineName);

class TTfmAnalisePlug : public TPluginForm
{
    Q_OBJECT
public:
    TTfmAnalisePlug(IHost *Host, const QStringList &SiteParameters, QWidget *Parent = nullptr);
    ~TTfmAnalisePlug() override;

    // The core path the run reads its files from (with "/"), the tool
    // folder (core + "Analyzer/") and the site's report folder.
    QString CorePath;
    QString ToolFolder;
    QString ReportFolder;
    QString SiteID;
    QString SiteAddress;      // as the project gives it
    QString SiteDescription;
    // The site's registry root (projects root \ site \ "Analyzer").
    QString RegistryRoot;
    QString ProfileName = QStringLiteral("default");
    QString GeneralProfile;
    QString PluginProfile;
    THostConfiguration GeneralSettings;
    TAnalizerSiteGenReg SiteOptions;  // the window's copy of the profile

    // Controls (tests reach them by name too).
    QToolBar *DocMainToolbar = nullptr;
    QToolButton *tbbLiders = nullptr;
    QToolButton *tbbReports = nullptr;
    QMenu *DocPopupTB = nullptr;
    QAction *DocMItem1 = nullptr;
    QAction *DocMItem2 = nullptr;
    QToolBar *AnalProjectsToolbar = nullptr;
    TMyrtaneX *MyrtaneX = nullptr;
    QStackedWidget *Note = nullptr;
    // The visible group of the page and its keywords; gbPage (hidden) keeps
    // the caption and hint of the page mode.
    QGroupBox *gbInput = nullptr;
    QGroupBox *gbPage = nullptr;
    QLabel *laWebAddress = nullptr;
    QComboBox *cbPage = nullptr;
    QLabel *laLocalFile = nullptr;
    QLineEdit *feLokalPage = nullptr;
    QToolButton *feLokalPageButton = nullptr;
    QToolButton *WebPageToolbarButton97 = nullptr;    // "Use Web page"
    QToolButton *LocalCopyToolbarButton97 = nullptr;  // "Use Local copy"
    QLineEdit *Edit1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QLineEdit *Edit3 = nullptr;
    QCheckBox *chbCompare = nullptr;
    QWidget *Panel1 = nullptr;
    QRadioButton *WebAdressRadioButton = nullptr;
    QRadioButton *RankingsRadioButton = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *WebAdressEdit = nullptr;
    QLineEdit *RankingsEdit = nullptr;
    TSeListBox *FSeList = nullptr;
    TWebBox *DescrWebBrowser = nullptr;
    TSwitchSpeedBtn *sbRun = nullptr;
    QLabel *pnBottomCaption = nullptr;
    QWidget *pnProgress = nullptr;
    QProgressBar *JobProgress = nullptr;
    QPlainTextEdit *mmWork = nullptr;
    TArchiveBox *FArchive = nullptr;
    // Hidden controls that hold the window's state.
    QPlainTextEdit *mKeyWord = nullptr;
    QCheckBox *chbMetaTitle = nullptr;
    QCheckBox *chbMetaDescription = nullptr;
    QCheckBox *chbMetaKeywords = nullptr;
    QCheckBox *chbHaderText = nullptr;
    QCheckBox *chbShowReport = nullptr;
    QCheckBox *chbCaseSensitive = nullptr;
    QCheckBox *chbPartial = nullptr;
    QCheckBox *chbLokalPage = nullptr;
    QGroupBox *rgCompare = nullptr;
    QRadioButton *rgComparePlaces = nullptr;      // "pages ranked:"
    QRadioButton *rgCompareCompetitor = nullptr;  // "competition:"
    QLabel *Label1 = nullptr;
    QComboBox *cbCommon = nullptr;
    QLabel *laSearchEngine = nullptr;
    QLabel *laUrl = nullptr;

    bool Busy() const { return FBusy; }
    bool Modified() const { return FModified; }
    // The local file path (the field's text without double quotes).
    const QString &LocalFilePath() const { return FLocalFile; }
    const QString &PlacesText() const { return FPlaces; }
    const QStringList &PlacesHistory() const { return FPlacesHistory; }
    const QString &CompetitorAddress() const { return FCompetitor; }
    const QStringList &CompetitorHistory() const { return FCompetitorHistory; }

    void UpdateStartButton();
    // The engine list's choice changed (also after a programmatic choice).
    void FSeListSelectSe();
    void RefreshArchive();
    void MyrtaneXChangeProject(const QString &ID, const QString &Description, const QString &Address);
    // The page field on Enter: completed with the site, added to its history.
    void CompletePageAddress();

    // Profiles.
    void ProfilerXChangeProfile(const QString &Name);
    bool IsModified() const;
    bool SaveIfModified();
    void SaveSiteOptions();
    bool SaveOnLeave();
    void LoadSiteOptions();
    void ApplyProfile();
    void ControlsToRecord();
    void RecordToControls();

protected:
    void showEvent(QShowEvent *Event) override;

private:
    void buildWindow();
    void buildToolbars(class QVBoxLayout *Root);
    QWidget *buildInputPage();
    void restorePlacement();
    void savePlacement();
    QString placementKey() const;
    void readGeneralSettings();
    void SetSiteAddress(const QString &Address);

    void feLokalPageChange();
    void Edit1Change();
    void chbLokalPageClick();
    void showLocalMode(bool Local);
    void WebPageToolbarButton97Click();
    bool browseLocalPage();
    void chbCaseSensitiveClick();
    // The red warning of the button row (none: hidden).
    void setRulesWarning(const QString &Text);
    void chbCompareClick();
    void rgCompareClick();
    void cbCommonChange();
    void compareEditChanged(QLineEdit *Edit);
    void selectCompareMode(bool Competitor);
    void SyncCompareRadios();
    void cycleCompareModes();
    void markModified();
    void DocMItemClick(bool ShowCaptions);

    void sbRunClick();
    void sbRunSwitchForwerd();
    void StartTask();
    void PrepareTask(TCompareTread &Task);
    void WMReportReady(const QString &File);
    void WMTaskDone();
    void LockInputs(bool Locked);
    void closeQuery(bool &CanClose);
    void drainLog();
    void talk(const QString &Text, int Status);

    zb::com::ComPtr<IHost> FHost;
    zb::com::ComPtr<IHost2> FHost2;
    zb::com::ComPtr<IJobManager> FJobManager;
    TTavrinProvider *TavrinProvider = nullptr;
    std::unique_ptr<TTavrinProfilesProvider> FProfilesProvider;
    std::unique_ptr<TAnalyzerProfiler> FProfiler;
    std::unique_ptr<TDomainsIPList> FHostCache;
    QString FLocalFile;
    QString FPlaces;
    QStringList FPlacesHistory;
    QString FCompetitor;
    QStringList FCompetitorHistory;
    bool FBusy = false;
    bool FAccepted = false;
    bool FCloseAfterTask = false;
    bool FModified = false;
    bool FLoading = false;
    bool FSyncing = false;
    bool FPlacesUnavailable = false;
    bool FModeForced = false;
    bool FRememberedCompetitor = false;
    TJobLines FLog;
};
