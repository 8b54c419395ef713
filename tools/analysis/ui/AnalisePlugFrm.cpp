#include "tools/analysis/ui/AnalisePlugFrm.h"

#include "tools/analysis/engine/AnalysisRun.h"
#include "tools/analysis/ui/ArchiveFiler.h"
#include "tools/searchengine/Profiler.h"
#include "tools/searchengine/ui/ArchiveBox.h"
#include "tools/searchengine/ui/SeListBox.h"
#include "tools/searchengine/ui/SwitchSpeedBtn.h"

#include "platform/core/CorePath.h"
#include "platform/text/DateTime.h"
#include "platform/text/StringList.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

TTfmAnalisePlug::TTfmAnalisePlug(IHost *Host, const QStringList &SiteParameters, QWidget *Parent)
    : TPluginForm(Parent), FHost(Host), FSiteParameters(SiteParameters)
{
    setObjectName(QStringLiteral("tfmAnalisePlug"));
    setWindowTitle(QStringLiteral("Optimization"));
    setMinimumSize(600, 424);
    if (FHost) {
        FJobManager = FHost->GetJobManager();
        zb::com::ComPtr<IHost2> host2;
        if (FHost->QueryInterface(IHost2::IID, host2.putVoid()) == S_OK)
            FHost2 = host2;
    }
    CorePath = zb::platform::corePath();
    if (!CorePath.endsWith(QLatin1Char('/')))
        CorePath += QLatin1Char('/');
    SiteID = zb::platform::valueOf(SiteParameters, QStringLiteral("ID"));
    if (SiteID.isEmpty())
        SiteID = QStringLiteral("Zembra");
    SiteAddress = zb::platform::valueOf(SiteParameters, QStringLiteral("URL"));
    buildWindow();
    setWindowTitle(QStringLiteral("Optimization :: %1 :: %2")
                       .arg(zb::platform::valueOf(SiteParameters, QStringLiteral("DESC")), SiteAddress));
    FSeList->Initialize(CorePath, false);
    FSeList->OnSelectSe = [this](QObject *) { FSeListSelectSe(); };
    cbPage->setEditText(NormalizePageAddress(QString(), SiteAddress));
    RefreshArchive();
    OnCloseQuery = [this](QObject *, bool &CanClose) {
        // A running task is stopped first; the window closes when it has ended.
        CanClose = !FBusy;
        if (FBusy && FJobManager)
            FJobManager->KillJobs(JobGroupId(Handle()), QString());
    };
    UpdateStartButton();
}

TTfmAnalisePlug::~TTfmAnalisePlug()
{
    if (FBusy && FJobManager)
        FJobManager->KillJobs(JobGroupId(Handle()), QString());
}

void TTfmAnalisePlug::buildWindow()
{
    auto *root = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    tbbLiders = new QToolButton(this);
    tbbLiders->setObjectName(QStringLiteral("tbbLiders"));
    tbbLiders->setText(QStringLiteral("Analyze"));
    tbbLiders->setToolTip(QStringLiteral("Page analysis"));
    tbbLiders->setCheckable(true);
    tbbLiders->setChecked(true);
    tbbReports = new QToolButton(this);
    tbbReports->setObjectName(QStringLiteral("tbbReports"));
    tbbReports->setText(QStringLiteral("Recommendations"));
    tbbReports->setCheckable(true);
    bar->addWidget(tbbLiders);
    bar->addWidget(tbbReports);
    bar->addStretch();
    root->addLayout(bar);
    Note = new QStackedWidget(this);
    root->addWidget(Note, 1);

    auto *page = new QWidget(Note);
    auto *grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("Web address:"), page), 0, 0);
    cbPage = new QComboBox(page);
    cbPage->setObjectName(QStringLiteral("cbPage"));
    cbPage->setEditable(true);
    grid->addWidget(cbPage, 0, 1, 1, 3);
    const QStringList labels{QStringLiteral("Required"), QStringLiteral("Optional"), QStringLiteral("Optional")};
    QLineEdit **edits[] = {&Edit1, &Edit2, &Edit3};
    for (int i = 0; i < 3; ++i) {
        *edits[i] = new QLineEdit(page);
        (*edits[i])->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        (*edits[i])->setPlaceholderText(labels[i]);
        grid->addWidget(*edits[i], 1, 1 + i);
        connect(*edits[i], &QLineEdit::textChanged, this, [this] { UpdateStartButton(); });
    }
    chbCompare = new QCheckBox(QStringLiteral("&Compare to competition or other pages ranked high on your keywords"), page);
    chbCompare->setObjectName(QStringLiteral("chbCompare"));
    grid->addWidget(chbCompare, 2, 0, 1, 4);
    WebAdressRadioButton = new QRadioButton(QStringLiteral("Web address of your competition:"), page);
    WebAdressEdit = new QLineEdit(page);
    WebAdressEdit->setObjectName(QStringLiteral("WebAdressEdit"));
    RankingsRadioButton = new QRadioButton(QStringLiteral("Rankings of Web pages you want to compare to:"), page);
    RankingsEdit = new QLineEdit(page);
    RankingsEdit->setObjectName(QStringLiteral("RankingsEdit"));
    RankingsEdit->setText(QStringLiteral("1,2,3"));
    RankingsRadioButton->setChecked(true);
    grid->addWidget(WebAdressRadioButton, 3, 0);
    grid->addWidget(WebAdressEdit, 3, 1, 1, 3);
    grid->addWidget(RankingsRadioButton, 4, 0);
    grid->addWidget(RankingsEdit, 4, 1, 1, 3);
    connect(RankingsEdit, &QLineEdit::textEdited, this, [this](const QString &Text) {
        const QString kept = FilterPlaces(Text);
        if (kept != Text)
            RankingsEdit->setText(kept);
        UpdateStartButton();
    });
    connect(chbCompare, &QCheckBox::toggled, this, [this] { FSeListSelectSe(); });
    FSeList = new TSeListBox(page);
    FSeList->setObjectName(QStringLiteral("FSeList"));
    grid->addWidget(FSeList, 5, 0, 1, 4);
    sbRun = new TSwitchSpeedBtn(page);
    sbRun->setObjectName(QStringLiteral("sbRun"));
    sbRun->setText(QStringLiteral("Start"));
    sbRun->setToolTip(QStringLiteral("Start task"));
    sbRun->SetSwitchCaption(QStringLiteral("STOP"));
    sbRun->OnClick = [this](QObject *) { sbRunClick(); };
    sbRun->OnSwitchForwerd = [this](QObject *) { sbRunSwitchForwerd(); };
    grid->addWidget(sbRun, 6, 0);
    JobProgress = new QProgressBar(page);
    JobProgress->setVisible(false);
    grid->addWidget(JobProgress, 6, 1, 1, 3);
    mmWork = new QPlainTextEdit(page);
    mmWork->setReadOnly(true);
    mmWork->setPlaceholderText(QStringLiteral("You may watch the progress of your task in this box"));
    mmWork->setVisible(false);
    grid->addWidget(mmWork, 7, 0, 1, 4);
    Note->addWidget(page);

    FArchive = new TArchiveBox(Note);
    FArchive->setObjectName(QStringLiteral("FArchive"));
    FArchive->SetStream(kAnalysisArchiveStream);
    FArchive->SetArcFileName(kAnalysisArchive);
    FArchive->SetProfile(QStringLiteral("<default>"));
    FArchive->SetShowProfileFilter(false);
    Note->addWidget(FArchive);
    connect(tbbLiders, &QToolButton::clicked, this, [this] {
        tbbLiders->setChecked(true);
        tbbReports->setChecked(false);
        Note->setCurrentIndex(0);
    });
    connect(tbbReports, &QToolButton::clicked, this, [this] {
        tbbReports->setChecked(true);
        tbbLiders->setChecked(false);
        Note->setCurrentIndex(1);
        FArchive->SelectReport(FArchive->ActiveReport());
    });
}

void TTfmAnalisePlug::talk(const QString &Text, int Status)
{
    if (FHost2)
        FHost2->Talk(kAnalysisToolName, SiteID, Text, Status, zb::platform::now());
}

void TTfmAnalisePlug::RefreshArchive()
{
    FArchive->SetRoot(CorePath + QStringLiteral("Analyzer/") + SiteID + QLatin1Char('/'));
    FArchive->SetDefaultRepPage(CorePath + QStringLiteral("Analyzer/ReportTemplates/default.html"));
    if (FArchive->LoadArchive())
        FArchive->RebuildTree();
    tbbReports->setEnabled(FArchive->GetIsReportsExist());
    FArchive->SelectLastReport();
}

void TTfmAnalisePlug::FSeListSelectSe()
{
    // Places need the engine's result pages: without a main address only
    // the competitor can be compared.
    const bool unavailable = FSeList->CurrentEngine().MainURL.trimmed().isEmpty();
    if (unavailable && !FPlacesUnavailable) {
        FRememberedPlaces = RankingsRadioButton->isChecked();
        WebAdressRadioButton->setChecked(true);
    } else if (!unavailable && FPlacesUnavailable) {
        (FRememberedPlaces ? RankingsRadioButton : WebAdressRadioButton)->setChecked(true);
    }
    FPlacesUnavailable = unavailable;
    const bool on = chbCompare->isChecked() && !FBusy;
    RankingsRadioButton->setEnabled(on && !unavailable);
    RankingsEdit->setEnabled(on && !unavailable);
    WebAdressRadioButton->setEnabled(on);
    WebAdressEdit->setEnabled(on);
    UpdateStartButton();
}

void TTfmAnalisePlug::UpdateStartButton()
{
    if (FBusy)
        return;
    const bool page = !cbPage->currentText().trimmed().isEmpty() || !SiteAddress.isEmpty();
    const bool engine = !FSeList->CurrentEngine().SENAME.isEmpty();
    sbRun->setEnabled(StartEnabled(page, engine, KeywordMemo(Edit1->text(), Edit2->text(), Edit3->text())));
}

void TTfmAnalisePlug::sbRunClick()
{
    if (FBusy && FAccepted) {
        if (FJobManager)
            FJobManager->KillJobs(JobGroupId(Handle()), QString());
        return;
    }
    cbPage->setEditText(NormalizePageAddress(cbPage->currentText(), SiteAddress));
    if (chbCompare->isChecked()) {
        if (WebAdressRadioButton->isChecked())
            WebAdressEdit->setText(NormalizeCompetitorAddress(WebAdressEdit->text().trimmed()));
        else
            RankingsEdit->setText(PlacesForRun(RankingsEdit->text()));
    }
    const QStringList memo = KeywordMemo(Edit1->text(), Edit2->text(), Edit3->text());
    if (cbPage->currentText().trimmed().isEmpty() || memo.join(QString()).trimmed().isEmpty()
        || FSeList->CurrentEngine().SENAME.isEmpty()) {
        talk(QStringLiteral("Not enough data to start the task!"), 2);
        sbRun->SetSwitchable(false);
        return;
    }
    FAccepted = true;
    sbRun->SetSwitchable(true);
}

void TTfmAnalisePlug::sbRunSwitchForwerd()
{
    if (!FAccepted)
        return;
    sbRun->SetSwitchable(false);
    JobProgress->setMaximum(200);
    JobProgress->setValue(1);
    JobProgress->setVisible(true);
    mmWork->clear();
    StartTask();
}

void TTfmAnalisePlug::StartTask()
{
    const QString missing = MissingRunFile(CorePath, false, QString());
    if (!missing.isEmpty()) {
        talk(missing, 1);
        talk(QStringLiteral("The task cannot be started !"), 1);
        QMetaObject::invokeMethod(this, [this] { WMTaskDone(); }, Qt::QueuedConnection);
        return;
    }
    const bool competitor = chbCompare->isChecked() && WebAdressRadioButton->isChecked();
    zb::com::ComPtr<TCompareTread> task;
    if (competitor) {
        auto lid = zb::com::makeObject<TLidCompareThread>();
        lid->CompetitorAddress = WebAdressEdit->text();
        task = zb::com::ComPtr<TCompareTread>(lid.get());
    } else {
        auto places = zb::com::makeObject<TPlaceCompareThrad>();
        places->Places = chbCompare->isChecked() ? RankingsEdit->text() : QString();
        task = zb::com::ComPtr<TCompareTread>(places.get());
    }
    const TSeListBox::TCurrentEngine &engine = FSeList->CurrentEngine();
    JoinKeywordLines(KeywordMemo(Edit1->text(), Edit2->text(), Edit3->text()), task->Keywords);
    task->Page = cbPage->currentText();
    task->EngineName = engine.SENAME;
    task->SearchURL = engine.SearchURL;
    task->SearchMask = engine.SearchMask;
    task->TotalExpression = engine.LinkPopMask;
    task->LinkQueryTemplate = engine.LinkPopExpr;
    task->EngineMainURL = engine.MainURL;
    task->ShowTitle = true;
    task->ShowHeaders = true;
    task->CorePath = CorePath;
    task->TemplateFile = CorePath + QStringLiteral("Analyzer/") + kCompareTemplate;
    task->ReportsConfig = CorePath + kReportsConfig;
    task->ReportFolder = CorePath + QStringLiteral("Analyzer/") + SiteID + QLatin1Char('/');
    task->ErrorPage = CorePath + QStringLiteral("ErrorCodes.htm");
    task->OdpFolder = CorePath + QStringLiteral("Analyzer/");
    task->StopWordsFile = CorePath + QStringLiteral("StopWords.lst");
    task->ResultAddress = SiteAddress;
    task->ProfileName = QStringLiteral("default");
    task->ProfileDescription = QStringLiteral("<default>");
    task->Filer = std::make_shared<TArchiveFiler>();
    task->Attempts = 3;
    task->Timeout = 30;
    task->LogList = &FLog;
    task->Host = FHost2;
    task->SiteID = SiteID;
    task->JobManager = FJobManager;
    task->GroupID = JobGroupId(Handle());
    QPointer<TTfmAnalisePlug> self(this);
    task->OnProgress = [self](int Position, int Maximum) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, Position, Maximum] {
            if (self) {
                self->JobProgress->setMaximum(qMax(1, Maximum));
                self->JobProgress->setValue(qMin(Position, qMax(1, Maximum)));
                self->drainLog();
            }
        }, Qt::QueuedConnection);
    };
    task->OnReportReady = [self](const QString &File) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, File] { if (self) self->WMReportReady(File); }, Qt::QueuedConnection);
    };
    task->OnDestroy = [self](TJobThread *) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] { if (self) self->WMTaskDone(); }, Qt::QueuedConnection);
    };
    LockInputs(true);
    task->NotifyManager();
}

void TTfmAnalisePlug::drainLog()
{
    for (const QString &line : FLog.Take())
        mmWork->appendPlainText(line);
}

void TTfmAnalisePlug::WMReportReady(const QString &File)
{
    if (File.isEmpty())
        return;
    if (FArchive->LoadArchive())
        FArchive->RebuildTree();
    tbbReports->setEnabled(FArchive->GetIsReportsExist());
    tbbReports->setChecked(true);
    tbbLiders->setChecked(false);
    Note->setCurrentIndex(1);
    FArchive->SelectReport(File);
}

void TTfmAnalisePlug::WMTaskDone()
{
    drainLog();
    JobProgress->setVisible(false);
    LockInputs(false);
    sbRun->SwitchBack();
    sbRun->SetSwitchable(false);
    FAccepted = false;
    UpdateStartButton();
}

void TTfmAnalisePlug::LockInputs(bool Locked)
{
    FBusy = Locked;
    mmWork->setVisible(Locked);
    for (QWidget *w : std::initializer_list<QWidget *>{FSeList, cbPage, Edit1, Edit2, Edit3, chbCompare})
        w->setEnabled(!Locked);
    FSeListSelectSe();
}
