#pragma once
// TfmRank: the ranking tool's window for one site at a time. Page "Ranking":
// the engine list, the keyword phrases, the scan rules, the work list (one
// row per engine; a click on an engine row shows its phrases, a click on the
// header row goes back) and Start/STOP; page "Reports": the site's report
// archive. The projects drop-down changes the site; the profile box and its
// buttons keep the choices as named ranking profiles of the site.
//
// A run is TRankingRun (the engine's run control): the window fills its
// inputs, starts it, stops it and rescans what failed, at most RetriesCount
// times in a row. The run tells the window through TRankEvents: record
// changes and the progress bar as drained batches, the reports (1622) and
// the run's end (2134) as window messages.
//
// Records are read under the sub-task list's lock, also by the cell drawing:
// the run's workers change them meanwhile. A window that goes while a run is
// going stops it and waits for its task (bounded), so no worker calls into
// a window that has gone.
//
// Main thread. Failures go to the host's message log ("Ranking") or to a
// message box; the window stays usable.

#include "tools/ranking/engine/RankRun.h"

#include "tools/searchengine/Profiler.h"

#include "shared/zbcommon/PluginLib_TLB.h"
#include "shared/zbcommon/tavrin_TLB.h"
#include "shared/zbcommon/ProgressDrainer.h"
#include "shared/zbcommon/forms/PlugForm.h"
#include "platform/messages/Messages.h"

#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

class QAction;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSpinBox;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TArchiveBox;
class TMyrtaneX;
class TProfileBox;
class TSeListBox;
class TSwitchSpeedBtn;
class TTavrinProvider;
class TfmRank;

// What a run tells the window. Record changes and the progress bar gather in
// a locked set and are drained on the main thread; the reports and the end
// travel as the window messages of the default events.
class TRankEvents : public TRankingEvents
{
public:
    explicit TRankEvents(TfmRank &Window);
    void SubTaskChanged(int Index) override;
    void ProgressMaximum(int Maximum) override;
    void ProgressBy(int Delta) override;
    void TaskEnded() override;

    struct Batch
    {
        std::set<int> Changed;
        int Maximum = -1;  // -1: unchanged
        int Delta = 0;
    };
    Batch Take();
    bool TaskGone() const { return FGone; }
    void Started() { FGone = false; }

private:
    TfmRank &FWindow;
    std::mutex FLock;
    Batch FBatch;
    std::atomic<bool> FGone{true};
};

class TfmRank : public TPluginForm, public zb::platform::MessageTarget
{
    Q_OBJECT
public:
    TfmRank(IHost *Host, const QStringList &SiteParameters, QWidget *Parent = nullptr);
    ~TfmRank() override;

    // The maker's address, the caption's URL of a project without one.
    static const QString kDefaultSiteURL;

    // ---- project (site)
    void MyrtaneXChangeProject(const QString &SiteID, const QString &SiteDesc, const QString &SiteURL);
    void UpdateCaption();
    QString SiteID() const { return FSiteID; }
    QString SiteURL() const { return FSiteURL; }
    QString SiteFolder() const { return FSiteFolder; }
    QString RankerKey() const { return FRankerKey; }

    // ---- work list
    void ClearWork();
    void SetupWorkColumns(const QString &FirstCaption);
    void FillWorkList();
    void RedrawRow(const TSubTaskProgress *Record);
    void stlWorkClick();
    // What the Status cell of a record shows now (read under the list's lock).
    QString StatusCellText(const TSubTaskProgress *Record);
    // The rows' Status texts and hints as the cells show them; the Status
    // column widened to the longest where the list has the room.
    void RefreshStatusCells();
    void RefreshArchive();

    // ---- run control
    void sbRunClick();
    void sbRunSwitchForwerd();
    void sbRescanClick();
    void ShowRescanButton(bool Show);
    bool Busy() const { return FBusy; }
    bool Running() const { return FRunning; }
    // The runs started by this window (rescans included).
    int RunsStarted() const { return FRunsStarted; }
    TRankingRun &Run() { return FRun; }
    // The general settings (RetriesCount, Timeout, proxy) of the profile
    // named GeneralProfileName, read again by every start.
    THostConfiguration GeneralSettings;
    QString GeneralProfileName() const { return FGeneralProfile; }

    // ---- profiles
    void ProfileBoxChangeProfile(const QString &ProfileKey, bool FromControl);
    void tbbNewClick();
    void tbbSaveAllClick();
    void SaveProfile();
    bool IsModified();
    bool QuerySaveProfile();
    bool ConfirmLeave();
    void FormToSettings(TRankSiteGenReg &Values);
    void SettingsToForm(const TRankSiteGenReg &Values);
    bool ProfileExists(const QString &Name) const;
    void UpdateActions();
    QString ProfileKey() const { return FProfileKey; }
    QString ProfileDescription() const { return FProfileDescription; }
    const TRankSiteGenReg &ProfileValues() const { return FProfileValues; }

    // Controls (also reached by name).
    QToolBar *DocMainToolbar = nullptr;
    QToolButton *tbbRanking = nullptr;
    QToolButton *tbbReports = nullptr;
    QMenu *DocPopupTB = nullptr;
    QAction *DocMItem1 = nullptr;
    QAction *DocMItem2 = nullptr;
    TMyrtaneX *MyrtaneX = nullptr;
    QToolBar *ProfilerSex = nullptr;
    TProfileBox *ProfileBox = nullptr;
    QToolButton *tbbNew = nullptr;
    QToolButton *tbbSave = nullptr;
    QToolButton *tbbSaveAll = nullptr;
    QToolButton *tbbDelete = nullptr;
    QAction *aSaveProfile = nullptr;
    QAction *aDeleteProfile = nullptr;
    QStackedWidget *Note = nullptr;
    TSeListBox *FSeList = nullptr;
    QPlainTextEdit *mKeyWord = nullptr;
    QCheckBox *chbForFirstFind = nullptr;
    QCheckBox *chbCheckIfIndex = nullptr;
    QGroupBox *gbUniqueText = nullptr;
    QLineEdit *edUniqueText = nullptr;
    QSpinBox *edPos = nullptr;
    QCheckBox *chbAutoRescan = nullptr;
    QTreeWidget *stlWork = nullptr;
    QWidget *pnProgress = nullptr;
    QProgressBar *JobProgress = nullptr;
    TSwitchSpeedBtn *sbRun = nullptr;
    QToolButton *sbRescan = nullptr;
    TArchiveBox *FArchive = nullptr;
    TTavrinProvider *TavrinProvider = nullptr;

    // MessageTarget: 1622, 2134, 2391.
    bool handleMessage(zb::platform::UINT Msg, zb::platform::WPARAM W, zb::platform::LPARAM L,
                       zb::platform::LRESULT &Result) override;
    // Any thread: a batch of the run waits (TRankEvents).
    void ProgressPending() { FDrainer.Pending(); }

private:
    void buildWindow();
    void drainProgress();
    void subTaskChanged(int Index);
    void reportsReady(const QString &First, const QString &Second);
    void taskEnded();
    void prepareRun(bool Rescan);
    void setRunInputs();
    void unlockControls(bool ShowRescan);
    void lockControls(bool Locked);
    void pluginFormCloseQuery(bool &CanClose);
    void readGeneralSettings();
    void loadUniqueText();
    void saveUniqueText();
    void loadProfileValues();
    void askProfileName(bool SaveAs);
    void profileBoxAddProfile(const QString &Root, const QString &Description, QString &Key);
    void profileBoxDelProfile(const QString &Key, bool &Allow);
    void showPage(int Page);
    void talk(const QString &Text, int Status);
    void savePlacement();
    void restorePlacement();
    QString uiKey() const;
    void setModified() { FModified = true; }

    zb::com::ComPtr<IHost> FHost;
    zb::com::ComPtr<IHost2> FHost2;
    zb::com::ComPtr<IJobManager> FJobManager;
    QString FCoreFolder;
    QString FRankerFolder;
    QString FSiteID, FSiteURL, FSiteDesc, FSiteFolder;
    QString FRankerKey;
    QString FProfileKey, FProfileDescription;
    QString FGeneralProfile, FPluginProfile;
    TRankSiteGenReg FProfileValues;
    std::unique_ptr<TProfilesProvider> FProvider;
    std::unique_ptr<TRankerProfiler> FProfiler;
    TRankEvents FEvents;
    TRankingRun FRun;
    zb::common::ProgressDrainer FDrainer;
    QTimer FActionTimer;
    bool FModified = false;
    bool FProfileNotLoaded = true;
    bool FCreatingNew = false;
    bool FSavingAs = false;
    bool FBusy = false;
    bool FRunning = false;
    bool FRescanMode = false;
    bool FCloseWhenStopped = false;
    bool FProjectLoaded = false;
    bool FInProfileChange = false;
    int FRunsStarted = 0;
};
