#include "tools/analysis/ui/AnalisePlugFrm.h"

#include "tools/analysis/ui/AnalysisFrame.h"

#include "tools/analysis/engine/AnalysisRun.h"
#include "tools/analysis/ui/Vesmir32.h"
#include "tools/searchengine/ui/ArchiveBox.h"
#include "tools/searchengine/ui/SeListBox.h"
#include "tools/searchengine/ui/SwitchSpeedBtn.h"
#include "tools/searchengine/ui/WebBox.h"

#include "platform/core/CorePath.h"
#include "platform/text/DateTime.h"
#include "platform/ui/Dialogs.h"
#include "platform/text/StringList.h"
#include "shared/http/uHTTP.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/ToolJob.h"
#include "shared/zbcommon/forms/OleControl.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString kPageHintWeb = QStringLiteral("Enter the web address of the page you want to analyze, e.g. ")
                           + QStringLiteral("http://www.mysite.com/mypage.html");
const QString kCompetitorHint = QStringLiteral("Enter your competition URL here, e.g. ")
                              + QStringLiteral("http://www.competitor.com/");
const QString kPlacesHint = QStringLiteral("Enter up to 5 rankings you want to compare your URL to, e.g. 1,5,7,9,25 ");
const QString kRulesWarning =
    QStringLiteral(" If you change \"Search Engine rules\" option, it may negatively effect the task results!");

void setHelp(QObject *Control, int Context)
{
    Control->setProperty("HelpContext", Context);
}

// Hands a control's events to the window's handler (true: eaten).
class EventHook : public QObject
{
public:
    EventHook(QObject *Parent, std::function<bool(QEvent *)> OnEvent) : QObject(Parent), m_onEvent(std::move(OnEvent)) {}

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        return m_onEvent(Event) || QObject::eventFilter(Watched, Event);
    }

private:
    std::function<bool(QEvent *)> m_onEvent;
};

void hook(QWidget *Control, QObject *Owner, std::function<bool(QEvent *)> OnEvent)
{
    Control->installEventFilter(new EventHook(Owner, std::move(OnEvent)));
}

} // namespace

QString EngineDescriptionPage(const QString &ToolFolder, const QString &EngineName)
{
    QString name = EngineName;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return ToolFolder + QStringLiteral("Description/") + name + QStringLiteral(".htm");
}

TTfmAnalisePlug::TTfmAnalisePlug(IHost *Host, const QStringList &SiteParameters, QWidget *Parent)
    : TPluginForm(Parent), FHost(Host)
{
    setObjectName(QStringLiteral("tfmAnalisePlug"));
    setWindowTitle(QStringLiteral("Optimization"));
    setMinimumSize(600, 424);
    setHelp(this, 3000);
    FLoading = true;
    FHostCache = std::make_unique<TDomainsIPList>();
    if (FHost) {
        FJobManager = FHost->GetJobManager();
        zb::com::ComPtr<IHost2> host2;
        if (FHost->QueryInterface(IHost2::IID, host2.putVoid()) == S_OK)
            FHost2 = host2;
    }
    TavrinProvider = new TTavrinProvider(this);
    FProfilesProvider = std::make_unique<TTavrinProfilesProvider>(*TavrinProvider);
    try {
        CorePath = TavrinProvider->Get_CorePath();
    } catch (const std::exception &) {
        // No provider in this process: the suite's core path.
    }
    if (CorePath.isEmpty())
        CorePath = zb::platform::corePath();
    if (!CorePath.endsWith(QLatin1Char('/')))
        CorePath += QLatin1Char('/');
    ToolFolder = CorePath + QStringLiteral("Analyzer/");
    TavrinProvider->OnGeneralChange = [this](QObject *) { readGeneralSettings(); };

    buildWindow();
    FArchive->SetProfile(QStringLiteral("<default>"));
    FArchive->SetStream(kAnalysisArchiveStream);
    FArchive->SetArcFileName(kAnalysisArchive);
    FArchive->SetDefaultRepPage(ToolFolder + QStringLiteral("ReportTemplates/default.html"));
    FProfiler = std::make_unique<TAnalyzerProfiler>(FProfilesProvider.get());
    FProfiler->ShowError = [this](const QString &Message) { zb::platform::ShowMessage(Message, this); };
    try {
        FSeList->Initialize(CorePath, false);
    } catch (const std::exception &e) {
        talk(QString::fromUtf8(e.what()), 1);
    }
    FSeList->OnSelectSe = [this](QObject *) { FSeListSelectSe(); };
    // The window's values before a profile is read (also when none can be).
    RecordToControls();

    const QString id = zb::platform::valueOf(SiteParameters, QStringLiteral("ID"));
    bool reported = false;
    try {
        MyrtaneX->OnChangeProject = [this, &reported](QObject *, const QString &Id, const QString &Desc,
                                                      const QString &Url) {
            reported = true;
            MyrtaneXChangeProject(Id, Desc, Url);
        };
        MyrtaneX->CreateControl();
        MyrtaneX->SetDropDownWidth(300);
        MyrtaneX->SetDropDownHeight(100);
        MyrtaneX->LoadData(CLASS_Analiser);
        MyrtaneX->SetCurrentSiteID(id);
    } catch (const std::exception &) {
        // No projects tree in this process: the window works on the host's site.
    }
    MyrtaneX->OnChangeProject = [this](QObject *, const QString &Id, const QString &Desc, const QString &Url) {
        MyrtaneXChangeProject(Id, Desc, Url);
    };
    if (!reported)
        MyrtaneXChangeProject(id, zb::platform::valueOf(SiteParameters, QStringLiteral("DESC")),
                              zb::platform::valueOf(SiteParameters, QStringLiteral("URL")));
    restorePlacement();
    OnCloseQuery = [this](QObject *, bool &CanClose) { closeQuery(CanClose); };
    UpdateStartButton();
    // The general settings box: a profile chosen in the host's general
    // settings becomes the window's general profile (TavrinProviderProfileChange).
    zb::common::TGeneralSettingsLink *general = zb::common::GeneralSettingsOf(this, TavrinProvider);
    general->KeepOwnProfile(&GeneralProfile, [this] { readGeneralSettings(); });
    general->ConfigBox();
    zb::common::SetupToolFrame(this, zb::analysis::kAnalysisFrame);
}

TTfmAnalisePlug::~TTfmAnalisePlug()
{
    // A window that goes while its run goes on (the host dropped the tool)
    // stops it, and waits until its jobs have ended: they write into the
    // window's progress lines and host-address cache.
    if (!FBusy || !FJobManager)
        return;
    const JobGroupId group = JobGroupId(Handle());
    FJobManager->KillJobs(group, QString());
    zb::common::WaitForJobsToEnd(
        [this, group] {
            std::int32_t jobs = 0, running = 0;
            return FJobManager->GetGroupCounts(group, &jobs, &running) == S_OK && jobs > 0;
        },
        "Analysis");
}

void TTfmAnalisePlug::buildWindow()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    buildToolbars(root);
    Note = new QStackedWidget(this);
    Note->setObjectName(QStringLiteral("Note"));
    root->addWidget(Note, 1);
    Note->addWidget(buildInputPage());
    FArchive = new TArchiveBox(Note);
    FArchive->setObjectName(QStringLiteral("FArchive"));
    FArchive->SetMinHelpContext(3000);
    FArchive->SetShowProfileFilter(false);
    Note->addWidget(FArchive);
    connect(Note, &QStackedWidget::currentChanged, this, [this](int Index) {
        if (Index == 1)
            FArchive->SelectReport(FArchive->ActiveReport());
    });
    connect(tbbLiders, &QToolButton::clicked, this, [this] {
        tbbLiders->setChecked(true);
        tbbReports->setChecked(false);
        Note->setCurrentIndex(0);
        tbbReports->setEnabled(FArchive->GetIsReportsExist());
    });
    connect(tbbReports, &QToolButton::clicked, this, [this] {
        tbbReports->setChecked(true);
        tbbLiders->setChecked(false);
        Note->setCurrentIndex(1);
    });
}

void TTfmAnalisePlug::buildToolbars(QVBoxLayout *Root)
{
    auto *bars = new QHBoxLayout;
    DocMainToolbar = new QToolBar(QStringLiteral("Control panel"), this);
    DocMainToolbar->setObjectName(QStringLiteral("DocMainToolbar"));
    DocMainToolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto button = [this](const char *Name, const QString &Text, int Help) {
        auto *b = new QToolButton(DocMainToolbar);
        b->setObjectName(QLatin1String(Name));
        b->setText(Text);
        b->setCheckable(true);
        b->setMinimumWidth(85);
        b->setProperty("Tag", 0);
        setHelp(b, Help);
        DocMainToolbar->addWidget(b);
        return b;
    };
    tbbLiders = button("tbbLiders", QStringLiteral("Analyze"), 3100);
    tbbLiders->setToolTip(QStringLiteral("Page analysis"));
    tbbLiders->setChecked(true);
    tbbReports = button("tbbReports", QStringLiteral("Recommendations"), 3110);
    DocPopupTB = new QMenu(this);
    DocPopupTB->setObjectName(QStringLiteral("DocPopupTB"));
    DocMItem1 = DocPopupTB->addAction(QStringLiteral("&Show buttons captions"));
    DocMItem1->setObjectName(QStringLiteral("DocMItem1"));
    DocMItem2 = DocPopupTB->addAction(QStringLiteral("&Hide buttons captions"));
    DocMItem2->setObjectName(QStringLiteral("DocMItem2"));
    for (QAction *a : {DocMItem1, DocMItem2})
        a->setCheckable(true);
    DocMItem1->setChecked(true);
    connect(DocMItem1, &QAction::triggered, this, [this] { DocMItemClick(true); });
    connect(DocMItem2, &QAction::triggered, this, [this] { DocMItemClick(false); });
    DocMainToolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DocMainToolbar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &At) { DocPopupTB->popup(DocMainToolbar->mapToGlobal(At)); });
    bars->addWidget(DocMainToolbar);

    AnalProjectsToolbar = new QToolBar(QStringLiteral("Projects Toolbar"), this);
    AnalProjectsToolbar->setObjectName(QStringLiteral("AnalProjectsToolbar"));
    AnalProjectsToolbar->addWidget(new QLabel(QStringLiteral("Project "), AnalProjectsToolbar));
    MyrtaneX = new TMyrtaneX(AnalProjectsToolbar);
    MyrtaneX->setObjectName(QStringLiteral("MyrtaneX"));
    // Its splitter bar (the frame's SplitterProjects) sizes it, to 64 pixels or more.
    MyrtaneX->setFixedWidth(177);
    AnalProjectsToolbar->addWidget(MyrtaneX);
    MyrtaneX->OnChangingProject = [this](QObject *, const QString &, bool &Allow) {
        SaveOnLeave();
        Allow = true;
    };
    MyrtaneX->OnRefresh = [this](QObject *, TUpdateFlag Flag) {
        try {
            MyrtaneX->LoadData(CLASS_Analiser);
            if (int(Flag) == 0 || int(Flag) == 2) {
                TProjects projects;
                const QStringList info = projects.GetProjectInfo(SiteID);
                SiteDescription = zb::platform::valueOf(info, QStringLiteral("DESC"));
                SiteAddress = zb::platform::valueOf(info, QStringLiteral("URL"));
                setWindowTitle(QStringLiteral("Optimization :: %1 :: %2").arg(SiteDescription, SiteAddress));
            }
        } catch (const std::exception &) {
            // The tree and the caption keep what they showed.
        }
    };
    bars->addWidget(AnalProjectsToolbar, 1);
    Root->addLayout(bars);
}

QWidget *TTfmAnalisePlug::buildInputPage()
{
    auto *page = new QWidget(Note);
    page->setObjectName(QStringLiteral("LidersCompare"));
    auto *outer = new QVBoxLayout(page);
    auto *split = new QSplitter(Qt::Vertical, page);
    outer->addWidget(split, 1);
    auto *top = new QWidget(split);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    auto *left = new QVBoxLayout;
    topLayout->addLayout(left, 3);

    // The page and its keywords.
    gbPage = new QGroupBox(QStringLiteral(" &Enter the Web page you want to optimize: "), top);
    gbPage->setObjectName(QStringLiteral("gbPage"));
    setHelp(gbPage, 3170);
    auto *pageGrid = new QGridLayout(gbPage);
    laWebAddress = new QLabel(QStringLiteral("Web address:"), gbPage);
    cbPage = new QComboBox(gbPage);
    cbPage->setObjectName(QStringLiteral("cbPage"));
    cbPage->setEditable(true);
    cbPage->setInsertPolicy(QComboBox::NoInsert);
    setHelp(cbPage, 3200);
    laLocalFile = new QLabel(QStringLiteral("Local file path:"), gbPage);
    feLokalPage = new QLineEdit(gbPage);
    feLokalPage->setObjectName(QStringLiteral("feLokalPage"));
    setHelp(feLokalPage, 3190);
    feLokalPageButton = new QToolButton(gbPage);
    feLokalPageButton->setText(QStringLiteral("..."));
    LocalCopyToolbarButton97 = new QToolButton(gbPage);
    LocalCopyToolbarButton97->setObjectName(QStringLiteral("LocalCopyToolbarButton97"));
    LocalCopyToolbarButton97->setText(QStringLiteral("Use Local copy"));
    WebPageToolbarButton97 = new QToolButton(gbPage);
    WebPageToolbarButton97->setObjectName(QStringLiteral("WebPageToolbarButton97"));
    WebPageToolbarButton97->setText(QStringLiteral("Use Web page"));
    pageGrid->addWidget(laWebAddress, 0, 0);
    pageGrid->addWidget(cbPage, 0, 1, 1, 3);
    pageGrid->addWidget(laLocalFile, 0, 0);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(feLokalPage, 1);
    fileRow->addWidget(feLokalPageButton);
    pageGrid->addLayout(fileRow, 0, 1, 1, 3);
    pageGrid->addWidget(LocalCopyToolbarButton97, 0, 4);
    pageGrid->addWidget(WebPageToolbarButton97, 0, 4);
    const QStringList labels{QStringLiteral("Required"), QStringLiteral("Optional"), QStringLiteral("Optional")};
    QLineEdit **edits[] = {&Edit1, &Edit2, &Edit3};
    pageGrid->addWidget(new QLabel(QStringLiteral("Keywords:"), gbPage), 1, 0);
    for (int i = 0; i < 3; ++i) {
        *edits[i] = new QLineEdit(gbPage);
        (*edits[i])->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        setHelp(*edits[i], 3210);
        pageGrid->addWidget(*edits[i], 1, 1 + i);
        auto *label = new QLabel(labels[i], gbPage);
        label->setAlignment(Qt::AlignHCenter);
        pageGrid->addWidget(label, 2, 1 + i);
        connect(*edits[i], &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    }
    left->addWidget(gbPage);

    // The comparison.
    auto *compareGroup = new QGroupBox(top);
    setHelp(compareGroup, 3230);
    auto *compareLayout = new QVBoxLayout(compareGroup);
    chbCompare = new QCheckBox(QStringLiteral("&Compare to competition or other pages ranked high on your keywords"),
                               compareGroup);
    chbCompare->setObjectName(QStringLiteral("chbCompare"));
    setHelp(chbCompare, 3220);
    compareLayout->addWidget(chbCompare);
    Panel1 = new QWidget(compareGroup);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    setHelp(Panel1, 3220);
    auto *panelGrid = new QGridLayout(Panel1);
    WebAdressRadioButton = new QRadioButton(Panel1);
    WebAdressRadioButton->setObjectName(QStringLiteral("WebAdressRadioButton"));
    Label4 = new QLabel(QStringLiteral("Web address of your competition:"), Panel1);
    WebAdressEdit = new QLineEdit(Panel1);
    WebAdressEdit->setObjectName(QStringLiteral("WebAdressEdit"));
    RankingsRadioButton = new QRadioButton(Panel1);
    RankingsRadioButton->setObjectName(QStringLiteral("RankingsRadioButton"));
    Label5 = new QLabel(QStringLiteral("Rankings of Web pages you want to compare to:"), Panel1);
    RankingsEdit = new QLineEdit(Panel1);
    RankingsEdit->setObjectName(QStringLiteral("RankingsEdit"));
    panelGrid->addWidget(WebAdressRadioButton, 0, 0);
    panelGrid->addWidget(Label4, 0, 1);
    panelGrid->addWidget(WebAdressEdit, 0, 2);
    panelGrid->addWidget(RankingsRadioButton, 1, 0);
    panelGrid->addWidget(Label5, 1, 1);
    panelGrid->addWidget(RankingsEdit, 1, 2);
    compareLayout->addWidget(Panel1);
    left->addWidget(compareGroup);

    // The hidden state: options, keyword memo, compare mode and text, engine header.
    auto *hidden = new QWidget(top);
    hidden->setObjectName(QStringLiteral("HiddenOptions"));
    hidden->setVisible(false);
    auto *hiddenLayout = new QVBoxLayout(hidden);
    mKeyWord = new QPlainTextEdit(hidden);
    mKeyWord->setObjectName(QStringLiteral("mKeyWord"));
    mKeyWord->setToolTip(QStringLiteral("Enter keywords and keyphrases you want to optimize your page for (in a new line)"));
    hiddenLayout->addWidget(mKeyWord);
    const auto box = [&](QCheckBox *&Box, const char *Name, const QString &Text) {
        Box = new QCheckBox(Text, hidden);
        Box->setObjectName(QLatin1String(Name));
        hiddenLayout->addWidget(Box);
    };
    box(chbMetaTitle, "chbMetaTitle", QStringLiteral("Text in TITLE."));
    box(chbMetaDescription, "chbMetaDescription", QStringLiteral("Text in META Description."));
    box(chbMetaKeywords, "chbMetaKeywords", QStringLiteral("Text in META Keywords."));
    box(chbHaderText, "chbHaderText", QStringLiteral("Text in headers (h1 - h6)."));
    box(chbShowReport, "chbShowReport", QStringLiteral("&Show the report after the task is finished."));
    setHelp(chbShowReport, 3260);
    box(chbCaseSensitive, "chbCaseSensitive", QStringLiteral("Case sensitive"));
    box(chbPartial, "chbPartial", QStringLiteral("Partial match"));
    box(chbLokalPage, "chbLokalPage", QStringLiteral("&Local"));
    setHelp(chbLokalPage, 3180);
    rgCompare = new QGroupBox(hidden);
    rgCompare->setObjectName(QStringLiteral("rgCompare"));
    auto *modes = new QVBoxLayout(rgCompare);
    rgComparePlaces = new QRadioButton(QStringLiteral("pages ranked:"), rgCompare);
    rgCompareCompetitor = new QRadioButton(QStringLiteral("competition:"), rgCompare);
    rgComparePlaces->setChecked(true);
    modes->addWidget(rgComparePlaces);
    modes->addWidget(rgCompareCompetitor);
    hiddenLayout->addWidget(rgCompare);
    Label1 = new QLabel(hidden);
    Label1->setObjectName(QStringLiteral("Label1"));
    cbCommon = new QComboBox(hidden);
    cbCommon->setObjectName(QStringLiteral("cbCommon"));
    cbCommon->setEditable(true);
    cbCommon->setInsertPolicy(QComboBox::NoInsert);
    laSearchEngine = new QLabel(hidden);
    laSearchEngine->setObjectName(QStringLiteral("laSearchEngine"));
    laUrl = new QLabel(hidden);
    laUrl->setObjectName(QStringLiteral("laUrl"));
    for (QWidget *w : std::initializer_list<QWidget *>{Label1, cbCommon, laSearchEngine, laUrl})
        hiddenLayout->addWidget(w);
    left->addWidget(hidden);
    left->addStretch();

    // The engine and its description.
    auto *right = new QVBoxLayout;
    topLayout->addLayout(right, 2);
    auto *engineGroup = new QGroupBox(QStringLiteral(" Select a search engine "), top);
    auto *engineLayout = new QVBoxLayout(engineGroup);
    FSeList = new TSeListBox(engineGroup);
    FSeList->setObjectName(QStringLiteral("FSeList"));
    setHelp(FSeList, 3160);
    engineLayout->addWidget(FSeList);
    right->addWidget(engineGroup, 1);
    auto *descrGroup = new QGroupBox(QStringLiteral(" Description "), top);
    auto *descrLayout = new QVBoxLayout(descrGroup);
    DescrWebBrowser = new TWebBox(descrGroup);
    DescrWebBrowser->setObjectName(QStringLiteral("DescrWebBrowser"));
    setHelp(DescrWebBrowser, 3400);
    // Its bar, page and status line: the tool's browser topics.
    DescrWebBrowser->SetMinHelpContext(3000);
    DescrWebBrowser->SetSendMail(false);
    descrLayout->addWidget(DescrWebBrowser);
    right->addWidget(descrGroup, 2);
    split->addWidget(top);

    // The progress box, shown during a run.
    mmWork = new QPlainTextEdit(split);
    mmWork->setObjectName(QStringLiteral("mmWork"));
    mmWork->setReadOnly(true);
    mmWork->setPlaceholderText(QStringLiteral("You may watch the progress of your task in this box"));
    setHelp(mmWork, 3270);
    mmWork->setVisible(false);
    split->addWidget(mmWork);

    // The button row.
    auto *bottom = new QHBoxLayout;
    setHelp(page, 3285);
    sbRun = new TSwitchSpeedBtn(page);
    sbRun->setObjectName(QStringLiteral("sbRun"));
    sbRun->setText(QStringLiteral("Start"));
    sbRun->setToolTip(QStringLiteral("Start task"));
    sbRun->SetSwitchCaption(QStringLiteral("STOP"));
    sbRun->OnClick = [this](QObject *) { sbRunClick(); };
    sbRun->OnSwitchForwerd = [this](QObject *) { sbRunSwitchForwerd(); };
    sbRun->OnSwitchBack = [this](QObject *) { sbRun->SetSwitchable(true); };
    pnBottomCaption = new QLabel(page);
    pnBottomCaption->setObjectName(QStringLiteral("pnBottomCaption"));
    pnBottomCaption->setStyleSheet(QStringLiteral("color: red;"));
    JobProgress = new QProgressBar(page);
    JobProgress->setObjectName(QStringLiteral("JobProgress"));
    setHelp(JobProgress, 3280);
    JobProgress->setVisible(false);
    bottom->addWidget(pnBottomCaption, 1);
    bottom->addWidget(sbRun);
    bottom->addWidget(JobProgress, 1);
    outer->addLayout(bottom);

    // Handlers.
    // Enter in the page field, and its focus coming or going, complete the address.
    const auto pageEvent = [this](QEvent *Event) {
        if (Event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(Event)->key();
            if (key != Qt::Key_Return && key != Qt::Key_Enter)
                return false;
            CompletePageAddress();
            return true;
        }
        if (Event->type() == QEvent::FocusIn || Event->type() == QEvent::FocusOut)
            CompletePageAddress();
        return false;
    };
    hook(cbPage, this, pageEvent);
    if (cbPage->lineEdit())
        hook(cbPage->lineEdit(), this, pageEvent);
    // A compare edit taking the focus, or a click on its label, chooses its mode.
    const auto modeOn = [this](bool Competitor, QEvent::Type Type) {
        return [this, Competitor, Type](QEvent *Event) {
            if (Event->type() == Type && (Competitor ? WebAdressRadioButton : RankingsRadioButton)->isEnabled()
                && rgCompareCompetitor->isChecked() != Competitor)
                selectCompareMode(Competitor);
            return false;
        };
    };
    hook(WebAdressEdit, this, modeOn(true, QEvent::FocusIn));
    hook(RankingsEdit, this, modeOn(false, QEvent::FocusIn));
    hook(Label4, this, modeOn(true, QEvent::MouseButtonRelease));
    hook(Label5, this, modeOn(false, QEvent::MouseButtonRelease));
    connect(cbPage, &QComboBox::editTextChanged, this, [this] { feLokalPageChange(); });
    connect(feLokalPage, &QLineEdit::textChanged, this, [this] { feLokalPageChange(); });
    connect(mKeyWord, &QPlainTextEdit::textChanged, this, [this] { feLokalPageChange(); });
    connect(feLokalPageButton, &QToolButton::clicked, this, [this] { browseLocalPage(); });
    connect(chbLokalPage, &QCheckBox::toggled, this, [this] { chbLokalPageClick(); });
    connect(LocalCopyToolbarButton97, &QToolButton::clicked, this, [this] { WebPageToolbarButton97Click(); });
    connect(WebPageToolbarButton97, &QToolButton::clicked, this, [this] { WebPageToolbarButton97Click(); });
    for (QCheckBox *b : {chbMetaTitle, chbMetaDescription, chbMetaKeywords, chbHaderText, chbShowReport})
        connect(b, &QCheckBox::toggled, this, [this] { markModified(); });
    for (QCheckBox *b : {chbCaseSensitive, chbPartial})
        connect(b, &QCheckBox::clicked, this, [this] { chbCaseSensitiveClick(); });
    connect(chbCompare, &QCheckBox::toggled, this, [this] { chbCompareClick(); });
    connect(cbCommon, &QComboBox::editTextChanged, this, [this] { cbCommonChange(); });
    connect(WebAdressEdit, &QLineEdit::textEdited, this, [this] { compareEditChanged(WebAdressEdit); });
    connect(RankingsEdit, &QLineEdit::textEdited, this, [this] { compareEditChanged(RankingsEdit); });
    connect(WebAdressRadioButton, &QRadioButton::clicked, this, [this] { selectCompareMode(true); });
    connect(RankingsRadioButton, &QRadioButton::clicked, this, [this] { selectCompareMode(false); });
    connect(rgComparePlaces, &QRadioButton::clicked, this, [this] { rgCompareClick(); });
    connect(rgCompareCompetitor, &QRadioButton::clicked, this, [this] { rgCompareClick(); });
    connect(laUrl, &QLabel::linkActivated, this, [this] {
        if (!laUrl->text().isEmpty())
            QDesktopServices::openUrl(QUrl::fromUserInput(laUrl->text()));
    });
    showLocalMode(false);
    return page;
}

void TTfmAnalisePlug::showEvent(QShowEvent *Event)
{
    TPluginForm::showEvent(Event);
    FArchive->SetShowProfileFilter(false);
    FSeList->setFocus();
}

void TTfmAnalisePlug::DocMItemClick(bool ShowCaptions)
{
    DocMItem1->setChecked(ShowCaptions);
    DocMItem2->setChecked(!ShowCaptions);
    for (QToolButton *b : {tbbLiders, tbbReports}) {
        if (ShowCaptions) {
            const int kept = b->property("Tag").toInt();
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            b->setMinimumWidth(kept > 0 ? kept : 85);
            b->setMaximumWidth(QWIDGETSIZE_MAX);
        } else {
            if (b->minimumWidth() > 31)
                b->setProperty("Tag", b->minimumWidth());
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
            const int width = b->popupMode() == QToolButton::MenuButtonPopup ? 31 : 22;
            b->setMinimumWidth(width);
            b->setMaximumWidth(width);
        }
    }
}

// ---- inputs ---------------------------------------------------------------

void TTfmAnalisePlug::markModified()
{
    if (!FLoading)
        FModified = true;
}

void TTfmAnalisePlug::feLokalPageChange()
{
    if (FSyncing)
        return;
    FLocalFile = feLokalPage->text();
    FLocalFile.remove(QLatin1Char('"'));
    UpdateStartButton();
    markModified();
    // The memo keeps three lines at most; the edits follow it.
    QStringList lines = mKeyWord->toPlainText().split(QLatin1Char('\n'));
    FSyncing = true;
    if (lines.size() > 3) {
        lines = lines.mid(0, 3);
        mKeyWord->setPlainText(lines.join(QLatin1Char('\n')));
    }
    QLineEdit *edits[] = {Edit1, Edit2, Edit3};
    for (int i = 0; i < 3; ++i) {
        const QString line = i < lines.size() ? lines[i] : QString();
        if (edits[i]->text() != line)
            edits[i]->setText(line);
    }
    FSyncing = false;
}

void TTfmAnalisePlug::Edit1Change()
{
    if (FSyncing)
        return;
    FSyncing = true;
    mKeyWord->setPlainText(KeywordMemo(Edit1->text(), Edit2->text(), Edit3->text()).join(QLatin1Char('\n')));
    FSyncing = false;
    feLokalPageChange();
}

void TTfmAnalisePlug::showLocalMode(bool Local)
{
    feLokalPage->setVisible(Local);
    feLokalPageButton->setVisible(Local);
    laLocalFile->setVisible(Local);
    WebPageToolbarButton97->setVisible(Local);
    cbPage->setVisible(!Local);
    laWebAddress->setVisible(!Local);
    LocalCopyToolbarButton97->setVisible(!Local);
    if (Local) {
        gbPage->setTitle(QStringLiteral(" &Enter the local page you want to optimize: "));
        gbPage->setToolTip(QStringLiteral("Specify the local page you want to analyze, e.g. c:\\My Project\\mypage.html"));
    } else {
        gbPage->setTitle(QStringLiteral(" &Enter the Web page you want to optimize: "));
        gbPage->setToolTip(kPageHintWeb);
    }
}

void TTfmAnalisePlug::chbLokalPageClick()
{
    showLocalMode(chbLokalPage->isChecked());
    markModified();
    UpdateStartButton();
}

void TTfmAnalisePlug::WebPageToolbarButton97Click()
{
    chbLokalPage->setChecked(!chbLokalPage->isChecked());
    if (chbLokalPage->isChecked())
        browseLocalPage();
    feLokalPageChange();
}

bool TTfmAnalisePlug::browseLocalPage()
{
    // The selected filter is one of the list's, so that the dialog opens on it.
    const QString html = QStringLiteral("HTML files (*.htm *.html)");
    QString filter = html;
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Browse you local page"), FLocalFile,
                                                      QStringLiteral("All files (*.*);;") + html, &filter);
    if (file.isEmpty())
        return false;
    feLokalPage->setText(file);
    return true;
}

void TTfmAnalisePlug::chbCaseSensitiveClick()
{
    const TSeListBox::TCurrentEngine &engine = FSeList->CurrentEngine();
    const bool differs = !engine.SENAME.isEmpty()
                      && (chbCaseSensitive->isChecked() != engine.CaseSensitive
                          || chbPartial->isChecked() != engine.Partial);
    pnBottomCaption->setText(differs ? kRulesWarning : QString());
}

void TTfmAnalisePlug::CompletePageAddress()
{
    QString text = cbPage->currentText();
    const QString site = SiteAddress.toLower().startsWith(QLatin1String("http://")) ? SiteAddress.mid(7) : SiteAddress;
    if (!text.isEmpty() && !site.isEmpty() && !text.toLower().contains(site.toLower())) {
        // Another site's address gives way to the site; a path joins it.
        text = text.contains(QLatin1String("//")) ? SiteAddress : NormalizePageAddress(text, SiteAddress);
        cbPage->setEditText(text);
    }
    if (!text.isEmpty() && cbPage->findText(text) < 0)
        cbPage->addItem(text);
}

// ---- comparison -------------------------------------------------------------

void TTfmAnalisePlug::chbCompareClick()
{
    const bool on = chbCompare->isChecked() && !FBusy;
    rgCompare->setEnabled(on && !FPlacesUnavailable);
    for (QWidget *w : std::initializer_list<QWidget *>{Label1, cbCommon, Panel1})
        w->setEnabled(on);
    Panel1->setVisible(chbCompare->isChecked());
    if (on)
        rgCompareClick();
    SyncCompareRadios();
    UpdateStartButton();
    SyncCompareRadios();
    if (on)
        cycleCompareModes();
}

void TTfmAnalisePlug::cycleCompareModes()
{
    // Both visible edits show their current texts.
    const bool competitor = rgCompareCompetitor->isChecked();
    rgComparePlaces->setChecked(true);
    rgCompareClick();
    rgCompareCompetitor->setChecked(true);
    rgCompareClick();
    (competitor ? rgCompareCompetitor : rgComparePlaces)->setChecked(true);
    rgCompareClick();
}

void TTfmAnalisePlug::rgCompareClick()
{
    const bool competitor = rgCompareCompetitor->isChecked();
    const bool loading = FLoading;
    FLoading = true;  // showing a mode changes no value
    FSyncing = true;
    cbCommon->clear();
    if (competitor) {
        Label1->setText(QStringLiteral(" &Enter your competition URL: "));
        cbCommon->addItems(FCompetitorHistory);
        cbCommon->setEditText(FCompetitor);
        cbCommon->setToolTip(kCompetitorHint);
    } else {
        Label1->setText(QStringLiteral(" &Enter up to 5 rankings, e.g. 1,5,7: "));
        cbCommon->addItems(FPlacesHistory);
        cbCommon->setEditText(FPlaces);
        cbCommon->setToolTip(kPlacesHint);
    }
    FSyncing = false;
    FLoading = loading;
    UpdateStartButton();
    (competitor ? WebAdressRadioButton : RankingsRadioButton)->setChecked(true);
    QLineEdit *edit = competitor ? WebAdressEdit : RankingsEdit;
    if (edit->text() != cbCommon->currentText())
        edit->setText(cbCommon->currentText());
    edit->setToolTip(cbCommon->toolTip());
}

void TTfmAnalisePlug::cbCommonChange()
{
    if (FSyncing)
        return;
    const bool competitor = rgCompareCompetitor->isChecked();
    QString text = cbCommon->currentText();
    if (competitor) {
        FCompetitor = text;
    } else {
        const QString kept = FilterPlaces(text);
        if (kept != text) {
            FSyncing = true;
            cbCommon->setEditText(kept);
            FSyncing = false;
            text = kept;
        }
        FPlaces = text;
    }
    UpdateStartButton();
    markModified();
    QLineEdit *edit = competitor ? WebAdressEdit : RankingsEdit;
    if (edit->text() != text)
        edit->setText(text);
}

void TTfmAnalisePlug::compareEditChanged(QLineEdit *Edit)
{
    const bool competitor = Edit == WebAdressEdit;
    if (competitor != rgCompareCompetitor->isChecked())
        selectCompareMode(competitor);
    cbCommon->setEditText(Edit->text());
    cbCommonChange();
}

void TTfmAnalisePlug::selectCompareMode(bool Competitor)
{
    (Competitor ? rgCompareCompetitor : rgComparePlaces)->setChecked(true);
    rgCompareClick();
}

void TTfmAnalisePlug::SyncCompareRadios()
{
    const bool modes = rgCompare->isEnabled();
    const bool competitor = rgCompareCompetitor->isChecked();
    WebAdressRadioButton->setEnabled(modes || competitor);
    RankingsRadioButton->setEnabled(modes || !competitor);
    Label4->setEnabled(WebAdressRadioButton->isEnabled());
    WebAdressEdit->setEnabled(WebAdressRadioButton->isEnabled());
    Label5->setEnabled(RankingsRadioButton->isEnabled());
    RankingsEdit->setEnabled(RankingsRadioButton->isEnabled());
}

// ---- engine -------------------------------------------------------------------

void TTfmAnalisePlug::FSeListSelectSe()
{
    const TSeListBox::TCurrentEngine &engine = FSeList->CurrentEngine();
    // Places need the engine's result pages: without a main address only
    // the competitor can be compared.
    const bool unavailable = !engine.SENAME.isEmpty() && engine.MainURL.trimmed().isEmpty();
    if (unavailable && !FPlacesUnavailable) {
        if (!FModeForced) {
            FRememberedCompetitor = rgCompareCompetitor->isChecked();
            FModeForced = true;
        }
        rgCompareCompetitor->setChecked(true);
        rgCompareClick();
    } else if (!unavailable && FPlacesUnavailable && FModeForced) {
        (FRememberedCompetitor ? rgCompareCompetitor : rgComparePlaces)->setChecked(true);
        FModeForced = false;
        rgCompareClick();
    }
    FPlacesUnavailable = unavailable;
    chbCompareClick();
    SyncCompareRadios();
    if (!engine.SENAME.isEmpty())
        DescrWebBrowser->ShowPage(EngineDescriptionPage(ToolFolder, engine.SENAME));
}

void TTfmAnalisePlug::UpdateStartButton()
{
    const TSeListBox::TCurrentEngine &engine = FSeList->CurrentEngine();
    laSearchEngine->setText(engine.SENAME);
    laUrl->setText(engine.MainURL);
    if (FBusy)
        return;
    const bool page = chbLokalPage->isChecked() ? !feLokalPage->text().trimmed().isEmpty()
                                                : !cbPage->currentText().isEmpty();
    const bool chosen = !engine.SENAME.isEmpty();
    if (chosen) {
        chbCaseSensitive->setChecked(engine.CaseSensitive);
        chbPartial->setChecked(engine.Partial);
    }
    sbRun->setEnabled(StartEnabled(page, chosen, mKeyWord->toPlainText().split(QLatin1Char('\n'))));
}

void TTfmAnalisePlug::talk(const QString &Text, int Status)
{
    if (FHost2)
        FHost2->Talk(kAnalysisToolName, SiteID, Text, Status, zb::platform::now());
}
