// The window's run control: Start and STOP, the task's inputs, the report
// and the end of a run, and closing while a run goes on.
#include "tools/analysis/ui/AnalisePlugFrm.h"

#include "tools/analysis/engine/AnalysisRun.h"
#include "tools/analysis/ui/ArchiveFiler.h"
#include "tools/searchengine/Profiler.h"
#include "tools/searchengine/ui/ArchiveBox.h"
#include "tools/searchengine/ui/SeListBox.h"
#include "tools/searchengine/ui/SwitchSpeedBtn.h"

#include "platform/text/DateTime.h"
#include "platform/ui/Dialogs.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/forms/OleControl.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <stdexcept>

// A click either stops the run that is on or checks the inputs for a new one. It starts nothing
// itself: an accepted click sets FAccepted and makes the button switchable, and the work begins in
// sbRunSwitchForwerd. A refused click leaves the button unswitchable.
void TTfmAnalisePlug::sbRunClick()
{
    for (QCheckBox *on : {chbMetaTitle, chbHaderText, chbShowReport})
        on->setChecked(true);
    for (QCheckBox *off : {chbMetaDescription, chbMetaKeywords, chbCaseSensitive, chbPartial})
        off->setChecked(false);
    setRulesWarning(QString());
    // Switched and accepted together mean that a run is on. Only its jobs are cancelled here; the
    // window is unlocked later, when the task's OnDestroy leads to WMTaskDone.
    if (sbRun->Swithced() && FAccepted) {
        if (FJobManager)
            FJobManager->KillJobs(JobGroupId(Handle()), QString());
        return;
    }
    const QString page = NormalizePageAddress(cbPage->currentText(), SiteAddress);
    cbPage->setEditText(page);
    if (cbPage->findText(page) < 0)
        cbPage->addItem(page);
    const bool compare = chbCompare->isChecked();
    const bool competitor = rgCompareCompetitor->isChecked();
    if (compare) {
        const QString text = competitor ? NormalizeCompetitorAddress(cbCommon->currentText().trimmed())
                                        : PlacesForRun(cbCommon->currentText());
        // Written back because StartTask reads cbCommon, so the task gets the normalized text. The
        // history takes a text once; blank or repeated ones are not added.
        cbCommon->setEditText(text);
        QStringList &history = competitor ? FCompetitorHistory : FPlacesHistory;
        if (!text.trimmed().isEmpty() && !history.contains(text)) {
            history << text;
            cbCommon->addItem(text);
        }
    }
    if (cbPage->currentText().trimmed().isEmpty() || mKeyWord->toPlainText().trimmed().isEmpty()
        || FSeList->CurrentEngine().SENAME.isEmpty()) {
        talk(QStringLiteral("Not enough data to start the task!"), 2);
        sbRun->SetSwitchable(false);
        return;
    }
    if (compare && cbCommon->currentText().trimmed().isEmpty()) {
        QApplication::beep();
        zb::platform::MessageDlg(cbCommon->toolTip(), zb::platform::TMsgDlgType::mtWarning, zb::platform::mbOK, this);
        (competitor ? WebAdressEdit : RankingsEdit)->setFocus();
        sbRun->SetSwitchable(false);
        return;
    }
    FAccepted = true;
    sbRun->SetSwitchable(true);
}

// Acts only after sbRunClick has accepted the inputs. A failed start is tidied up by the
// WMTaskDone that StartTask queues, which also hides the progress panel shown here.
void TTfmAnalisePlug::sbRunSwitchForwerd()
{
    if (!FAccepted)
        return;
    sbRun->SetSwitchable(false);
    JobProgress->setMaximum(200);
    pnProgress->setVisible(true);
    mmWork->clear();
    StartTask();
    JobProgress->setValue(1);
}

// Copies into the task what the run needs from the controls, the general settings and the selected
// engine. Throws if a file the run needs is missing, before any field is filled in. FLog and the
// host cache are lent by pointer, so the window has to outlive the task; closeQuery refuses to
// close while FBusy is set.
void TTfmAnalisePlug::PrepareTask(TCompareTread &Task)
{
    const bool local = chbLokalPage->isChecked();
    const QString missing = MissingRunFile(CorePath, local, feLokalPage->text());
    if (!missing.isEmpty()) {
        talk(missing, 1);
        throw std::runtime_error(missing.toStdString());
    }
    const TSeListBox::TCurrentEngine &engine = FSeList->CurrentEngine();
    JoinKeywordLines(mKeyWord->toPlainText().split(QLatin1Char('\n')), Task.Keywords);
    Task.Host = FHost2;
    Task.SiteID = SiteID;
    Task.HostCache = FHostCache.get();
    const THostConfiguration &g = GeneralSettings;
    if (g.Proxy_Mode != 1) {
        // The first colon divides: "proxy:8080" gives the host "proxy" and the port "8080", while
        // "proxy" alone gives an empty port.
        const int colon = g.HTTP_Proxy.indexOf(QLatin1Char(':'));
        Task.ProxyHost = colon < 0 ? g.HTTP_Proxy : g.HTTP_Proxy.left(colon);
        Task.ProxyPort = colon < 0 ? QString() : g.HTTP_Proxy.mid(colon + 1);
        Task.ProxyBypass = g.Proxy_Exclude;
    }
    if (g.HTTP_Authentication) {
        Task.ProxyUser = g.HTTP_UserName;
        Task.ProxyPassword = g.HTTP_Password;
    }
    Task.UserAgent = g.HTTP_UserAgent;
    // Settings never written hold 0: one attempt, the jobs' own time-out.
    Task.Attempts = qMax(1, int(g.RetriesCount));
    Task.Timeout = g.Timeout > 0 ? int(g.Timeout) : 30;
    Task.LocalPage = local;
    if (local) {
        Task.Page = feLokalPage->text();
        Task.Page.remove(QLatin1Char('"'));
    } else {
        Task.Page = cbPage->currentText();
    }
    Task.CaseSensitive = chbCaseSensitive->isChecked();
    Task.PartialMatch = chbPartial->isChecked();
    Task.LogList = &FLog;
    Task.EngineName = engine.SENAME;
    Task.SearchURL = engine.SearchURL;
    Task.SearchMask = engine.SearchMask;
    Task.TotalExpression = engine.LinkPopMask;
    Task.LinkQueryTemplate = engine.LinkPopExpr;
    Task.EngineMainURL = engine.MainURL;
    // A failing provider does not stop the run: StyleSheetFile keeps what it held. SetBranding is
    // passed that field below, so it has to be filled before.
    try {
        Task.StyleSheetFile = TavrinProvider->Get_CSSFilename();
    } catch (const std::exception &) {
    }
    Task.CorePath = CorePath;
    Task.ReportsConfig = CorePath + kReportsConfig;
    Task.TemplateFile = ToolFolder + kCompareTemplate;
    Task.ArchiveName = kAnalysisArchive;
    Task.ReportFolder = ReportFolder;
    Task.ErrorPage = CorePath + QStringLiteral("ErrorCodes.htm");
    Task.SetBranding(g, Task.StyleSheetFile);
    Task.OdpFolder = ToolFolder;
    Task.StopWordsFile = CorePath + QStringLiteral("StopWords.lst");
    Task.ShowTitle = chbMetaTitle->isChecked();
    Task.ShowDescription = chbMetaDescription->isChecked();
    Task.ShowKeywords = chbMetaKeywords->isChecked();
    Task.ShowHeaders = chbHaderText->isChecked();
    Task.ResultAddress = SiteAddress.toLower().startsWith(QLatin1String("http://")) ? SiteAddress.mid(7) : SiteAddress;
    Task.ProfileName = QStringLiteral("default");
    Task.ProfileDescription = QStringLiteral("<default>");
    Task.Filer = std::make_shared<TArchiveFiler>();
    Task.JobManager = FJobManager;
    Task.GroupID = JobGroupId(Handle());
    // The callbacks may come from another thread, so they only post to the application object and
    // the inner lambda runs on the GUI thread. The pointer is tested there, at delivery, because
    // the window may have gone since the post was made.
    QPointer<TTfmAnalisePlug> self(this);
    Task.OnProgress = [self](int Position, int Maximum) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, Position, Maximum] {
            if (self) {
                // The maximum is kept at 1 or more, as a bar ranging from 0 to 0 shows a busy
                // indicator. The position is held to it: 7 of 5 shows as 5.
                self->JobProgress->setMaximum(qMax(1, Maximum));
                self->JobProgress->setValue(qMin(Position, qMax(1, Maximum)));
                self->drainLog();
            }
        }, Qt::QueuedConnection);
    };
    Task.OnReportReady = [self](const QString &File) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, File] {
            if (self)
                self->WMReportReady(File);
        }, Qt::QueuedConnection);
    };
    Task.OnDestroy = [self](TJobThread *) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (self)
                self->WMTaskDone();
        }, Qt::QueuedConnection);
    };
}

// Builds one of two tasks: TLidCompareThread when a competitor's address is compared, otherwise
// TPlaceCompareThrad, whose Places stay empty when no comparison is wanted.
void TTfmAnalisePlug::StartTask()
{
    zb::com::ComPtr<TCompareTread> task;
    try {
        if (chbCompare->isChecked() && rgCompareCompetitor->isChecked()) {
            auto lid = zb::com::makeObject<TLidCompareThread>();
            PrepareTask(*lid);
            lid->CompetitorAddress = cbCommon->currentText();
            task = zb::com::ComPtr<TCompareTread>(lid.get());
        } else {
            auto places = zb::com::makeObject<TPlaceCompareThrad>();
            PrepareTask(*places);
            places->Places = chbCompare->isChecked() ? cbCommon->currentText() : QString();
            task = zb::com::ComPtr<TCompareTread>(places.get());
        }
        if (!FJobManager)
            throw std::runtime_error("no job manager");
        LockInputs(true);
        task->NotifyManager();
    } catch (const std::exception &) {
        // The task never reached the manager: nothing will end it but this.
        if (task)
            task->OnDestroy = nullptr;
        task = nullptr;
        QPointer<TTfmAnalisePlug> self(this);
        // A failed start leaves by the same way as a finished run, so the inputs are unlocked and
        // FAccepted is reset for the next click.
        QMetaObject::invokeMethod(this, [self] {
            if (self)
                self->WMTaskDone();
        }, Qt::QueuedConnection);
        talk(QStringLiteral("The task cannot be started !"), 1);
    }
}

void TTfmAnalisePlug::drainLog()
{
    for (const QString &line : FLog.Take())
        mmWork->appendPlainText(line);
}

// The filer wrote the new entry through its own archive object, so the window's archive is read
// again before the report is selected. The reports button is enabled even when the report is not
// to be shown.
void TTfmAnalisePlug::WMReportReady(const QString &File)
{
    if (File.isEmpty())
        return;
    if (FArchive->LoadArchive())
        FArchive->RebuildTree();
    tbbReports->setEnabled(FArchive->GetIsReportsExist());
    if (!chbShowReport->isChecked())
        return;
    tbbReports->setChecked(true);
    tbbLiders->setChecked(false);
    // Note's signals are blocked so that handlers of the page change do not run; the two buttons
    // are set by hand above instead.
    const bool blocked = Note->blockSignals(true);
    Note->setCurrentIndex(1);
    Note->blockSignals(blocked);
    FArchive->SelectReport(File);
}

// The common end of finished, cancelled and never started runs: it takes the last log lines,
// unlocks the inputs and turns the button back. If closing was asked for, a close is queued, and
// closeQuery then finds FBusy cleared and lets the window go.
void TTfmAnalisePlug::WMTaskDone()
{
    drainLog();
    pnProgress->setVisible(false);
    LockInputs(false);
    sbRun->SwitchBack();
    sbRun->SetSwitchable(false);
    FAccepted = false;
    UpdateStartButton();
    if (FCloseAfterTask) {
        QPointer<TTfmAnalisePlug> self(this);
        QMetaObject::invokeMethod(this, [self] {
            if (self)
                self->close();
        }, Qt::QueuedConnection);
    }
}

void TTfmAnalisePlug::LockInputs(bool Locked)
{
    FBusy = Locked;
    mmWork->setVisible(Locked);
    for (QWidget *w : std::initializer_list<QWidget *>{FSeList, MyrtaneX, feLokalPage, cbPage, Edit1, Edit2, Edit3,
                                                        WebPageToolbarButton97, LocalCopyToolbarButton97, chbCompare,
                                                        chbMetaTitle, chbMetaDescription, chbMetaKeywords,
                                                        chbHaderText, chbShowReport, chbCaseSensitive, chbPartial})
        w->setEnabled(!Locked);
    if (Locked) {
        for (QWidget *w : std::initializer_list<QWidget *>{WebAdressRadioButton, WebAdressEdit, RankingsRadioButton,
                                                            RankingsEdit, Label4, Label5, rgCompare, cbCommon})
            w->setEnabled(false);
    } else {
        // Which compare controls may be used depends on the compare mode, so they are not simply
        // enabled with the rest.
        chbCompareClick();
    }
}

// Refuses to close while a run is on; if the user agrees, the run is cancelled and the window
// closes afterwards. With no run on, the options and the placement are saved first.
void TTfmAnalisePlug::closeQuery(bool &CanClose)
{
    if (FBusy) {
        CanClose = false;
        // Asked again while the task it cancelled stops: the same answer.
        if (FCloseAfterTask) {
            closeLater();
            return;
        }
        if (zb::platform::MessageDlg(QStringLiteral("The task is running! Are you sure you want to cancel it?"),
                                     zb::platform::TMsgDlgType::mtConfirmation, zb::platform::mbYes | zb::platform::mbNo, this)
            == zb::platform::mrYes) {
            // Set before the click, so that WMTaskDone finds it however soon the task ends. The
            // click takes the same path as the user's own STOP.
            FCloseAfterTask = true;
            closeLater(); // once the task has stopped
            sbRun->click();
        }
        return;
    }
    SaveOnLeave();
    savePlacement();
    CanClose = true;
}
