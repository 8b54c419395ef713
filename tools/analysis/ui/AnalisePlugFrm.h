#pragma once
// TTfmAnalisePlug: the page analysis window for one site. Page "Analyze":
// the page, three keyword edits, the comparison (competitor address or the
// places of ranked pages; an engine without a main address allows only the
// competitor), the engine list, and Start/STOP. Page "Recommendations": the
// site's report archive. A run is one comparison task on the host's job
// manager (group: this window); its report and its end come back as queued
// calls, its progress lines through a drained buffer.
//
// Main thread. Failures go to the host's message log ("Optimization").

#include "tools/analysis/engine/CompareJobs.h"

#include "shared/zbcommon/PluginLib_TLB.h"
#include "shared/zbcommon/forms/PlugForm.h"

#include <QtCore/QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;
class QStackedWidget;
class QToolButton;
class TArchiveBox;
class TSeListBox;
class TSwitchSpeedBtn;

class TTfmAnalisePlug : public TPluginForm
{
    Q_OBJECT
public:
    TTfmAnalisePlug(IHost *Host, const QStringList &SiteParameters, QWidget *Parent = nullptr);
    ~TTfmAnalisePlug() override;

    // The core path the run reads its files from (with "/").
    QString CorePath;
    QString SiteID;
    QString SiteAddress;

    // Controls the run reads (tests reach them by name too).
    QComboBox *cbPage = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QLineEdit *Edit3 = nullptr;
    QCheckBox *chbCompare = nullptr;
    QRadioButton *WebAdressRadioButton = nullptr;
    QRadioButton *RankingsRadioButton = nullptr;
    QLineEdit *WebAdressEdit = nullptr;
    QLineEdit *RankingsEdit = nullptr;
    TSeListBox *FSeList = nullptr;
    TSwitchSpeedBtn *sbRun = nullptr;
    QProgressBar *JobProgress = nullptr;
    QPlainTextEdit *mmWork = nullptr;
    TArchiveBox *FArchive = nullptr;
    QToolButton *tbbLiders = nullptr;
    QToolButton *tbbReports = nullptr;
    QStackedWidget *Note = nullptr;

    bool Busy() const { return FBusy; }
    void UpdateStartButton();
    // The engine list's choice changed (also after a programmatic choice).
    void FSeListSelectSe();
    void RefreshArchive();

private:
    void buildWindow();
    void sbRunClick();
    void sbRunSwitchForwerd();
    void StartTask();
    void WMReportReady(const QString &File);
    void WMTaskDone();
    void LockInputs(bool Locked);
    void drainLog();
    void talk(const QString &Text, int Status);

    zb::com::ComPtr<IHost> FHost;
    zb::com::ComPtr<IHost2> FHost2;
    zb::com::ComPtr<IJobManager> FJobManager;
    QStringList FSiteParameters;
    bool FBusy = false;
    bool FAccepted = false;
    bool FPlacesUnavailable = false;
    bool FRememberedPlaces = true;
    TJobLines FLog;
};
