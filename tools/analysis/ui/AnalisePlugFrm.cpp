/*
 * Builds and drives a window in which the user gives a page, its keywords, an optional comparison
 * and a search engine, and reads reports on a second page. Much of the state sits in hidden
 * controls (mKeyWord, cbCommon, rgCompare, chbLokalPage): the visible fields write into them and
 * are filled back from them. FSyncing stops these copies from answering each other, and FLoading
 * keeps values set by code from counting as the user's edits. Input changes pass through
 * UpdateStartButton, which decides whether a run can start. The constructor builds the controls
 * before it connects the engine list, the archive and the projects tree to them.
 */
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
#include <QtGui/QPainter>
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
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFrame>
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

// The help topic is kept as a dynamic Qt property, so any QObject can carry one without a class of
// its own.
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
        // When the handler answers true the base class is not asked and the event stops here;
        // otherwise it goes on to the control.
        return m_onEvent(Event) || QObject::eventFilter(Watched, Event);
    }

private:
    std::function<bool(QEvent *)> m_onEvent;
};

void hook(QWidget *Control, QObject *Owner, std::function<bool(QEvent *)> OnEvent)
{
    // Owner, not Control, is the parent and deletes the filter. The handler may therefore use
    // Owner for as long as the filter exists.
    Control->installEventFilter(new EventHook(Owner, std::move(OnEvent)));
}

enum class Glyph { Analyze, Recommendations };

// The main tool bar's pictures: a magnifier over a page ("Analyze") and a
// page of advice with its tick ("Recommendations").
QIcon toolGlyph(Glyph Kind)
{
    QPixmap picture(16, 16);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn on it.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x20, 0x40, 0x80);
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 0.5, 10, 14));
    p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1));
    // Draws three text lines, at y 4.5, 7.5 and 10.5. The added half puts a pen one pixel wide on
    // the middle of a pixel row.
    for (int y = 4; y <= 10; y += 3)
        p.drawLine(QPointF(3.5, y + 0.5), QPointF(9.5, y + 0.5));
    if (Kind == Glyph::Analyze) {
        p.setPen(QPen(ink, 2));
        p.setBrush(QColor(0xD8, 0xE8, 0xFF));
        p.drawEllipse(QRectF(6, 5, 6, 6));
        p.drawLine(QPointF(11.5, 10.5), QPointF(15, 14.5));
    } else {
        p.setPen(QPen(QColor(0x10, 0x90, 0x30), 2));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(10, 13.5), QPointF(15, 6)}));
    }
    return QIcon(picture);
}

// The width a line edit needs to show Text whole.
int lineEditWidthFor(const QLineEdit *Edit, const QString &Text)
{
    // The style adds its own frame to the text size, so the width fits whichever style is in use.
    // It is measured with the font the edit has at the time of the call and does not follow a
    // later font change.
    QStyleOptionFrame option;
    option.initFrom(Edit);
    option.lineWidth = Edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, Edit);
    const QMargins margins = Edit->textMargins();
    // the line edit's own horizontal margin of 2 pixels a side
    const QSize text(Edit->fontMetrics().horizontalAdvance(Text) + margins.left() + margins.right() + 4 + 2,
                     Edit->fontMetrics().height());
    return Edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, Edit).width();
}

} // namespace

// ToolFolder must end with a slash, since the parts are simply joined: "/core/Analyzer/" and "Some
// Engine" give "/core/Analyzer/Description/Some_Engine.htm".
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
    // 600 x 424 would not fit the client area the host gives at its first
    // size (960 x 768, the Messenger docked): below 400 the inputs scroll.
    setMinimumSize(600, 400);
    resize(900, 600);
    setHelp(this, 3000);
    // Set before any control exists, so that values put in while the window is built do not mark
    // it as modified (markModified does nothing while this is true).
    FLoading = true;
    FHostCache = std::make_unique<TDomainsIPList>();
    if (FHost) {
        FJobManager = FHost->GetJobManager();
        zb::com::ComPtr<IHost2> host2;
        // IHost2 is optional: when the host does not offer it FHost2 stays empty, and talk() then
        // drops its messages.
        if (FHost->QueryInterface(IHost2::IID, host2.putVoid()) == S_OK)
            FHost2 = host2;
    }
    TavrinProvider = new TTavrinProvider(this);
    // This provider works on *TavrinProvider, which therefore has to be created first.
    FProfilesProvider = std::make_unique<TTavrinProfilesProvider>(*TavrinProvider);
    try {
        CorePath = TavrinProvider->Get_CorePath();
    } catch (const std::exception &) {
        // No provider in this process: the suite's core path.
    }
    // Covers both a provider that threw and one that answered with an empty path. The slash added
    // below is needed because folders are appended by plain joining: "/opt/suite" becomes
    // "/opt/suite/" and ToolFolder "/opt/suite/Analyzer/".
    if (CorePath.isEmpty())
        CorePath = zb::platform::corePath();
    if (!CorePath.endsWith(QLatin1Char('/')))
        CorePath += QLatin1Char('/');
    ToolFolder = CorePath + QStringLiteral("Analyzer/");
    TavrinProvider->OnGeneralChange = [this](QObject *) { readGeneralSettings(); };

    // Everything from here on uses controls made in this call, among them FArchive, FSeList and
    // MyrtaneX, so it cannot move further down.
    buildWindow();
    FArchive->SetProfile(QStringLiteral("<default>"));
    FArchive->SetStream(kAnalysisArchiveStream);
    FArchive->SetArcFileName(kAnalysisArchive);
    FArchive->SetDefaultRepPage(ToolFolder + QStringLiteral("ReportTemplates/default.html"));
    FProfiler = std::make_unique<TAnalyzerProfiler>(FProfilesProvider.get());
    FProfiler->ShowError = [this](const QString &Message) { zb::platform::ShowMessage(Message, this); };
    // A list that cannot be loaded does not keep the window from opening: the error goes to the
    // host as a message and no exception leaves the constructor.
    try {
        FSeList->Initialize(CorePath, false);
    } catch (const std::exception &e) {
        talk(QString::fromUtf8(e.what()), 1);
    }
    // Connected after Initialize, so a selection made while the list loads does not run the
    // handler.
    FSeList->OnSelectSe = [this](QObject *) { FSeListSelectSe(); };
    // The window's values before a profile is read (also when none can be).
    RecordToControls();

    const QString id = zb::platform::valueOf(SiteParameters, QStringLiteral("ID"));
    // Tells whether the tree announced a project by itself during the calls below. If it did, the
    // host's parameters are not applied a second time.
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
    // Replaces the handler set above, which holds a reference to the local variable "reported" and
    // must not outlive the constructor. This stands outside the try block so that it also happens
    // after an exception.
    MyrtaneX->OnChangeProject = [this](QObject *, const QString &Id, const QString &Desc, const QString &Url) {
        MyrtaneXChangeProject(Id, Desc, Url);
    };
    // Without word from the tree, the project comes from the host's ID, DESC and URL parameters.
    if (!reported)
        MyrtaneXChangeProject(id, zb::platform::valueOf(SiteParameters, QStringLiteral("DESC")),
                              zb::platform::valueOf(SiteParameters, QStringLiteral("URL")));
    restorePlacement();
    OnCloseQuery = [this](QObject *, bool &CanClose) { closeQuery(CanClose); };
    UpdateStartButton();
    // The general settings box: a profile chosen in the host's general
    // settings becomes the window's general profile (TavrinProviderProfileChange).
    zb::common::TGeneralSettingsLink *general = zb::common::GeneralSettingsOf(this, TavrinProvider);
    // The link is given the address of the GeneralProfile member and a callback into this window,
    // so a change of profile has the settings read again.
    general->KeepOwnProfile(&GeneralProfile, [this] { readGeneralSettings(); });
    general->ConfigBox();
    zb::common::SetupToolFrame(this, zb::analysis::kAnalysisFrame);
}

// Does nothing special when no run is going on or there is no job manager. Otherwise the order
// matters: the jobs are told to stop first and waited for second, while the members they write to
// still exist.
TTfmAnalisePlug::~TTfmAnalisePlug()
{
    // A window that goes while its run goes on (the host dropped the tool)
    // stops it, and waits until its jobs have ended: they write into the
    // window's progress lines and host-address cache.
    if (!FBusy || !FJobManager)
        return;
    // The window's own handle serves as the group number, so only this window's jobs are stopped
    // and counted.
    const JobGroupId group = JobGroupId(Handle());
    FJobManager->KillJobs(group, QString());
    zb::common::WaitForJobsToEnd(
        [this, group] {
            std::int32_t jobs = 0, running = 0;
            // True while the group still has jobs. A count that fails gives false, just as a group
            // with no jobs does.
            return FJobManager->GetGroupCounts(group, &jobs, &running) == S_OK && jobs > 0;
        },
        "Analysis");
}

// Puts the tool bars above a stack of two pages. The order in which the pages are added fixes
// their numbers, 0 for the inputs and 1 for the reports, and the handlers below rely on these
// numbers.
void TTfmAnalisePlug::buildWindow()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // Must come before the connections at the end of this method, which use the two buttons it
    // creates.
    buildToolbars(root);
    Note = new QStackedWidget(this);
    Note->setObjectName(QStringLiteral("Note"));
    root->addWidget(Note, 1);
    Note->addWidget(buildInputPage());
    auto *reports = new QWidget(Note);
    reports->setObjectName(QStringLiteral("Reports"));
    auto *reportsLayout = new QVBoxLayout(reports);
    reportsLayout->setContentsMargins(0, 0, 0, 0);
    FArchive = new TArchiveBox(reports);
    FArchive->setObjectName(QStringLiteral("FArchive"));
    FArchive->SetMinHelpContext(3000);
    FArchive->SetShowProfileFilter(false);
    reportsLayout->addWidget(FArchive);
    Note->addWidget(reports);
    // Each switch to the report page selects the active report again.
    connect(Note, &QStackedWidget::currentChanged, this, [this](int Index) {
        if (Index == 1)
            FArchive->SelectReport(FArchive->ActiveReport());
    });
    connect(tbbLiders, &QToolButton::clicked, this, [this] {
        // The buttons are checkable, so a click on the one already pressed would release it.
        // Setting both states by hand keeps exactly one pressed after every click.
        tbbLiders->setChecked(true);
        tbbReports->setChecked(false);
        Note->setCurrentIndex(0);
        // Coming back to the inputs asks the archive again whether there are reports, and the
        // button is enabled or disabled to match.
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
    DocMainToolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const auto button = [this](const char *Name, const QString &Text, int Help) {
        auto *b = new QToolButton(DocMainToolbar);
        b->setObjectName(QLatin1String(Name));
        b->setText(Text);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setCheckable(true);
        b->setMinimumWidth(85);
        // Tag holds the button's width while its caption is hidden; 0 means none has been kept
        // yet, and DocMItemClick then uses 85.
        b->setProperty("Tag", 0);
        setHelp(b, Help);
        DocMainToolbar->addWidget(b);
        return b;
    };
    tbbLiders = button("tbbLiders", QStringLiteral("Analyze"), 3100);
    tbbLiders->setToolTip(QStringLiteral("Page analysis"));
    tbbLiders->setChecked(true);
    tbbReports = button("tbbReports", QStringLiteral("Recommendations"), 3110);
    // With the captions hidden the buttons show their glyphs alone.
    tbbLiders->setIcon(toolGlyph(Glyph::Analyze));
    tbbReports->setIcon(toolGlyph(Glyph::Recommendations));
    DocPopupTB = new QMenu(this);
    DocPopupTB->setObjectName(QStringLiteral("DocPopupTB"));
    DocMItem1 = DocPopupTB->addAction(QStringLiteral("&Show buttons captions"));
    DocMItem1->setObjectName(QStringLiteral("DocMItem1"));
    DocMItem2 = DocPopupTB->addAction(QStringLiteral("&Hide buttons captions"));
    DocMItem2->setObjectName(QStringLiteral("DocMItem2"));
    // The two entries are not in an action group; DocMItemClick sets both checks so that they
    // behave as a pair.
    for (QAction *a : {DocMItem1, DocMItem2})
        a->setCheckable(true);
    DocMItem1->setChecked(true);
    connect(DocMItem1, &QAction::triggered, this, [this] { DocMItemClick(true); });
    connect(DocMItem2, &QAction::triggered, this, [this] { DocMItemClick(false); });
    DocMainToolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives relative to the tool bar, while a menu is opened at a screen position.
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
    // The inputs of the project being left are saved before the tree moves on. The change itself
    // is not refused here.
    MyrtaneX->OnChangingProject = [this](QObject *, const QString &, bool &Allow) {
        SaveOnLeave();
        Allow = true;
    };
    MyrtaneX->OnRefresh = [this](QObject *, TUpdateFlag Flag) {
        try {
            MyrtaneX->LoadData(CLASS_Analiser);
            // Flags 0 and 2 also read the current project's description and address again for the
            // caption; with any other flag only the tree is reloaded.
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

// Creates all input controls, visible and hidden, and connects them only at the end. Handlers such
// as feLokalPageChange reach across many controls, so a signal arriving halfway through would meet
// pointers not yet set.
QWidget *TTfmAnalisePlug::buildInputPage()
{
    auto *page = new QWidget(Note);
    page->setObjectName(QStringLiteral("LidersCompare"));
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(4, 4, 4, 4);
    // The inputs scroll inside the window when it is smaller than they
    // need (a small client area); the button row below stays in sight.
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("sbInputs"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent, because setWidget below hands it over to the scroll area.
    auto *split = new QSplitter(Qt::Vertical);
    split->setObjectName(QStringLiteral("SplitterWork"));
    split->setChildrenCollapsible(false);
    scroll->setWidget(split);
    outer->addWidget(scroll, 1);
    auto *top = new QWidget(split);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    auto *left = new QVBoxLayout;
    topLayout->addLayout(left, 3);

    // The page and its keywords.
    auto *input = gbInput = new QGroupBox(QStringLiteral(" Enter your Web page and its keywords "), top);
    input->setObjectName(QStringLiteral("gbInput"));
    input->setAlignment(Qt::AlignHCenter);
    setHelp(input, 3170);
    auto *pageGrid = new QGridLayout(input);
    laWebAddress = new QLabel(QStringLiteral("Web address:"), input);
    laWebAddress->setObjectName(QStringLiteral("laWebAddress"));
    cbPage = new QComboBox(input);
    cbPage->setObjectName(QStringLiteral("cbPage"));
    cbPage->setEditable(true);
    cbPage->setInsertPolicy(QComboBox::NoInsert);
    cbPage->setMinimumContentsLength(16);
    cbPage->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setHelp(cbPage, 3200);
    laLocalFile = new QLabel(QStringLiteral("Local file path:"), input);
    laLocalFile->setObjectName(QStringLiteral("laLocalFile"));
    feLokalPage = new QLineEdit(input);
    feLokalPage->setObjectName(QStringLiteral("feLokalPage"));
    setHelp(feLokalPage, 3190);
    feLokalPageButton = new QToolButton(input);
    feLokalPageButton->setObjectName(QStringLiteral("feLokalPageButton"));
    feLokalPageButton->setText(QStringLiteral("..."));
    feLokalPageButton->setToolTip(QStringLiteral("Browse you local page"));
    LocalCopyToolbarButton97 = new QToolButton(input);
    LocalCopyToolbarButton97->setObjectName(QStringLiteral("LocalCopyToolbarButton97"));
    LocalCopyToolbarButton97->setText(QStringLiteral("Use Local copy"));
    WebPageToolbarButton97 = new QToolButton(input);
    WebPageToolbarButton97->setObjectName(QStringLiteral("WebPageToolbarButton97"));
    WebPageToolbarButton97->setText(QStringLiteral("Use Web page"));
    // The web and the local controls share the same grid cells: both labels are in column 0, both
    // fields in columns 1 to 3 and both switch buttons in column 4. showLocalMode must therefore
    // keep exactly one set visible.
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
    // Holds the addresses of the three member pointers, so that the loop can create the edits as
    // well as use them.
    QLineEdit **edits[] = {&Edit1, &Edit2, &Edit3};
    auto *keywordsLabel = new QLabel(QStringLiteral("Keywords:"), input);
    keywordsLabel->setObjectName(QStringLiteral("laKeywords"));
    pageGrid->addWidget(keywordsLabel, 1, 0);
    for (int i = 0; i < 3; ++i) {
        *edits[i] = new QLineEdit(input);
        (*edits[i])->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        setHelp(*edits[i], 3210);
        pageGrid->addWidget(*edits[i], 1, 1 + i);
        // The three edits share the row equally, their labels centred under them.
        pageGrid->setColumnStretch(1 + i, 1);
        auto *label = new QLabel(labels[i], input);
        label->setObjectName(QStringLiteral("laKeyword%1").arg(i + 1));
        label->setAlignment(Qt::AlignHCenter);
        pageGrid->addWidget(label, 2, 1 + i);
        connect(*edits[i], &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    }
    // Each edit is wide enough for the first one's placeholder.
    const int keywordWidth = lineEditWidthFor(Edit1, QStringLiteral("Your keyword here"));
    // A minimum width rather than a fixed one: the edits can still grow with the equal column
    // stretch set above.
    for (QLineEdit **edit : edits)
        (*edit)->setMinimumWidth(keywordWidth);
    left->addWidget(input);

    // The comparison.
    auto *compareGroup = new QGroupBox(top);
    compareGroup->setObjectName(QStringLiteral("gbCompare"));
    setHelp(compareGroup, 3230);
    auto *compareLayout = new QVBoxLayout(compareGroup);
    chbCompare = new QCheckBox(QStringLiteral("&Compare to competition or other pages ranked high on your keywords"),
                               compareGroup);
    chbCompare->setObjectName(QStringLiteral("chbCompare"));
    setHelp(chbCompare, 3220);
    compareLayout->addWidget(chbCompare);
    // This panel shows the comparison to the user, while rgCompare and cbCommon further down hold
    // the mode and text in use. Its two radio buttons and those of rgCompare have different
    // parents, so Qt does not keep the pairs in step; rgCompareClick does.
    Panel1 = new QWidget(compareGroup);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    setHelp(Panel1, 3220);
    auto *panelGrid = new QGridLayout(Panel1);
    panelGrid->setContentsMargins(0, 0, 0, 0);
    WebAdressRadioButton = new QRadioButton(Panel1);
    WebAdressRadioButton->setObjectName(QStringLiteral("WebAdressRadioButton"));
    Label4 = new QLabel(QStringLiteral("Web address of your competition:"), Panel1);
    Label4->setObjectName(QStringLiteral("Label4"));
    WebAdressEdit = new QLineEdit(Panel1);
    WebAdressEdit->setObjectName(QStringLiteral("WebAdressEdit"));
    RankingsRadioButton = new QRadioButton(Panel1);
    RankingsRadioButton->setObjectName(QStringLiteral("RankingsRadioButton"));
    Label5 = new QLabel(QStringLiteral("Rankings of Web pages you want to compare to:"), Panel1);
    Label5->setObjectName(QStringLiteral("Label5"));
    RankingsEdit = new QLineEdit(Panel1);
    RankingsEdit->setObjectName(QStringLiteral("RankingsEdit"));
    panelGrid->addWidget(WebAdressRadioButton, 0, 0);
    panelGrid->addWidget(Label4, 0, 1);
    panelGrid->addWidget(WebAdressEdit, 0, 2);
    panelGrid->addWidget(RankingsRadioButton, 1, 0);
    panelGrid->addWidget(Label5, 1, 1);
    panelGrid->addWidget(RankingsEdit, 1, 2);
    panelGrid->setColumnStretch(2, 1);
    compareLayout->addWidget(Panel1);
    left->addWidget(compareGroup);

    // The hidden state: the page group, the show and rule options, the
    // keyword memo, the compare mode and text, the engine header.
    auto *hidden = new QWidget(top);
    hidden->setObjectName(QStringLiteral("HiddenOptions"));
    // Hiding the parent is enough to keep all these controls out of sight. Their checks and texts
    // still work and send signals, which the other methods depend on.
    hidden->setVisible(false);
    auto *hiddenLayout = new QVBoxLayout(hidden);
    gbPage = new QGroupBox(QStringLiteral(" &Enter the Web page you want to optimize: "), hidden);
    gbPage->setObjectName(QStringLiteral("gbPage"));
    setHelp(gbPage, 3170);
    hiddenLayout->addWidget(gbPage);
    mKeyWord = new QPlainTextEdit(hidden);
    mKeyWord->setObjectName(QStringLiteral("mKeyWord"));
    mKeyWord->setToolTip(QStringLiteral("Enter keywords and keyphrases you want to optimize your page for (in a new line)"));
    hiddenLayout->addWidget(mKeyWord);
    auto *showGroup = new QGroupBox(hidden);
    showGroup->setObjectName(QStringLiteral("gbShow"));
    setHelp(showGroup, 3240);
    auto *showLayout = new QVBoxLayout(showGroup);
    auto *rulesGroup = new QGroupBox(hidden);
    rulesGroup->setObjectName(QStringLiteral("gbRules"));
    setHelp(rulesGroup, 3250);
    auto *rulesLayout = new QVBoxLayout(rulesGroup);
    // Creates the box through a reference to the member pointer and adds it to its parent's
    // layout. The parent must already have a layout, which is why showLayout, rulesLayout and
    // hiddenLayout are made first.
    const auto box = [](QCheckBox *&Box, const char *Name, const QString &Text, QWidget *Parent) {
        Box = new QCheckBox(Text, Parent);
        Box->setObjectName(QLatin1String(Name));
        Parent->layout()->addWidget(Box);
    };
    box(chbMetaTitle, "chbMetaTitle", QStringLiteral("Text in TITLE."), showGroup);
    box(chbMetaDescription, "chbMetaDescription", QStringLiteral("Text in META Description."), showGroup);
    box(chbMetaKeywords, "chbMetaKeywords", QStringLiteral("Text in META Keywords."), showGroup);
    box(chbHaderText, "chbHaderText", QStringLiteral("Text in headers (h1 - h6)."), showGroup);
    box(chbShowReport, "chbShowReport", QStringLiteral("&Show the report after the task is finished."), hidden);
    setHelp(chbShowReport, 3260);
    box(chbCaseSensitive, "chbCaseSensitive", QStringLiteral("Case sensitive"), rulesGroup);
    box(chbPartial, "chbPartial", QStringLiteral("Partial match"), rulesGroup);
    box(chbLokalPage, "chbLokalPage", QStringLiteral("&Local"), hidden);
    setHelp(chbLokalPage, 3180);
    showLayout->setContentsMargins(0, 0, 0, 0);
    rulesLayout->setContentsMargins(0, 0, 0, 0);
    hiddenLayout->addWidget(showGroup);
    hiddenLayout->addWidget(rulesGroup);
    rgCompare = new QGroupBox(hidden);
    rgCompare->setObjectName(QStringLiteral("rgCompare"));
    auto *modes = new QVBoxLayout(rgCompare);
    rgComparePlaces = new QRadioButton(QStringLiteral("pages ranked:"), rgCompare);
    rgCompareCompetitor = new QRadioButton(QStringLiteral("competition:"), rgCompare);
    // Rankings are the mode to start with. No handler is connected yet, so this check sets off
    // nothing.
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
    engineGroup->setObjectName(QStringLiteral("gbEngine"));
    engineGroup->setAlignment(Qt::AlignHCenter);
    auto *engineLayout = new QVBoxLayout(engineGroup);
    FSeList = new TSeListBox(engineGroup);
    FSeList->setObjectName(QStringLiteral("FSeList"));
    setHelp(FSeList, 3160);
    engineLayout->addWidget(FSeList);
    right->addWidget(engineGroup, 1);
    auto *descrGroup = new QGroupBox(QStringLiteral(" Description "), top);
    descrGroup->setObjectName(QStringLiteral("gbDescription"));
    descrGroup->setAlignment(Qt::AlignHCenter);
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
    mmWork->setToolTip(QStringLiteral("You may watch the progress of your task in this box"));
    setHelp(mmWork, 3270);
    mmWork->setVisible(false);
    split->addWidget(mmWork);
    // Once the progress box is shown it gets about a quarter of the extra height, the inputs three
    // quarters.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);

    // The button row: the Start button centred, the progress right of it,
    // the warning about changed engine rules above it.
    auto *buttons = new QWidget(page);
    buttons->setObjectName(QStringLiteral("pnButton"));
    setHelp(buttons, 3285);
    auto *bottom = new QGridLayout(buttons);
    bottom->setContentsMargins(0, 0, 0, 0);
    sbRun = new TSwitchSpeedBtn(buttons);
    sbRun->setObjectName(QStringLiteral("sbRun"));
    sbRun->setText(QStringLiteral("Start"));
    sbRun->setToolTip(QStringLiteral("Start task"));
    sbRun->SetSwitchCaption(QStringLiteral("STOP"));
    sbRun->OnClick = [this](QObject *) { sbRunClick(); };
    sbRun->OnSwitchForwerd = [this](QObject *) { sbRunSwitchForwerd(); };
    // The button is made switchable again each time it has switched back.
    sbRun->OnSwitchBack = [this](QObject *) { sbRun->SetSwitchable(true); };
    pnBottomCaption = new QLabel(buttons);
    pnBottomCaption->setObjectName(QStringLiteral("pnBottomCaption"));
    pnBottomCaption->setStyleSheet(QStringLiteral("color: red;"));
    pnBottomCaption->setAlignment(Qt::AlignCenter);
    pnBottomCaption->setWordWrap(true);
    // The text is shown literally, so nothing in it is read as markup.
    pnBottomCaption->setTextFormat(Qt::PlainText);
    pnBottomCaption->setVisible(false);
    pnProgress = new QWidget(buttons);
    pnProgress->setObjectName(QStringLiteral("pnProgress"));
    setHelp(pnProgress, 3280);
    auto *progressLayout = new QHBoxLayout(pnProgress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    JobProgress = new QProgressBar(pnProgress);
    JobProgress->setObjectName(QStringLiteral("JobProgress"));
    setHelp(JobProgress, 3280);
    progressLayout->addWidget(JobProgress);
    pnProgress->setVisible(false);
    bottom->addWidget(pnBottomCaption, 0, 0, 1, 3);
    bottom->addWidget(sbRun, 1, 1);
    bottom->addWidget(pnProgress, 1, 2);
    // Equal stretch on the outer columns keeps the Start button in the middle. Column 0 holds
    // nothing of its own; only the warning, which spans all three columns, reaches into it.
    bottom->setColumnStretch(0, 1);
    bottom->setColumnStretch(2, 1);
    outer->addWidget(buttons);

    // Handlers.
    // Enter in the page field, and its focus coming or going, complete the address.
    const auto pageEvent = [this](QEvent *Event) {
        if (Event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(Event)->key();
            // Other keys go on to the field. Enter is eaten after the address has been completed,
            // so neither the field nor the window acts on it.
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
    // An editable combo box has a line edit inside it, and an event filter sees only the events of
    // the object it is installed on, so both get one.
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
    // All three sources of page and keyword changes end in feLokalPageChange, which ignores those
    // made by code while FSyncing is set.
    connect(cbPage, &QComboBox::editTextChanged, this, [this] { feLokalPageChange(); });
    connect(feLokalPage, &QLineEdit::textChanged, this, [this] { feLokalPageChange(); });
    connect(mKeyWord, &QPlainTextEdit::textChanged, this, [this] { feLokalPageChange(); });
    connect(feLokalPageButton, &QToolButton::clicked, this, [this] { browseLocalPage(); });
    connect(chbLokalPage, &QCheckBox::toggled, this, [this] { chbLokalPageClick(); });
    connect(LocalCopyToolbarButton97, &QToolButton::clicked, this, [this] { WebPageToolbarButton97Click(); });
    connect(WebPageToolbarButton97, &QToolButton::clicked, this, [this] { WebPageToolbarButton97Click(); });
    for (QCheckBox *b : {chbMetaTitle, chbMetaDescription, chbMetaKeywords, chbHaderText, chbShowReport})
        connect(b, &QCheckBox::toggled, this, [this] { markModified(); });
    // Uses clicked, not toggled: UpdateStartButton sets these boxes from the engine's rules, and
    // only the user's own clicks should lead to the check for the warning.
    for (QCheckBox *b : {chbCaseSensitive, chbPartial})
        connect(b, &QCheckBox::clicked, this, [this] { chbCaseSensitiveClick(); });
    connect(chbCompare, &QCheckBox::toggled, this, [this] { chbCompareClick(); });
    connect(cbCommon, &QComboBox::editTextChanged, this, [this] { cbCommonChange(); });
    // Uses textEdited, which Qt sends for typing but not for setText. rgCompareClick and
    // cbCommonChange write into these edits, and their writes must not come back here as input.
    connect(WebAdressEdit, &QLineEdit::textEdited, this, [this] { compareEditChanged(WebAdressEdit); });
    connect(RankingsEdit, &QLineEdit::textEdited, this, [this] { compareEditChanged(RankingsEdit); });
    // A radio button sends clicked only for the user's action, not for setChecked. Code that
    // changes the mode itself therefore has to call rgCompareClick afterwards.
    connect(WebAdressRadioButton, &QRadioButton::clicked, this, [this] { selectCompareMode(true); });
    connect(RankingsRadioButton, &QRadioButton::clicked, this, [this] { selectCompareMode(false); });
    connect(rgComparePlaces, &QRadioButton::clicked, this, [this] { rgCompareClick(); });
    connect(rgCompareCompetitor, &QRadioButton::clicked, this, [this] { rgCompareClick(); });
    // A click on the engine's address opens it in the user's browser.
    hook(laUrl, this, [this](QEvent *Event) {
        if (Event->type() == QEvent::MouseButtonRelease && !laUrl->text().trimmed().isEmpty())
            QDesktopServices::openUrl(QUrl::fromUserInput(laUrl->text().trimmed()));
        return false;
    });
    // Comes last, as it touches controls from several of the groups above. It leaves the web
    // address controls visible and hides the local ones that share their cells.
    showLocalMode(false);
    return page;
}

// Runs at every show event: the archive's profile filter is switched off again and the engine list
// takes the focus.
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
            // The width kept when the captions were hidden comes back, or 85 if none was kept. The
            // maximum is lifted too, since hiding had fixed it to the narrow width.
            const int kept = b->property("Tag").toInt();
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            b->setMinimumWidth(kept > 0 ? kept : 85);
            b->setMaximumWidth(QWIDGETSIZE_MAX);
        } else {
            // The widths without captions are 22 and 31, so anything above 31 is a width with a
            // caption. Hiding twice shows the need for this test: the first time 85 goes into Tag,
            // the second time the minimum is 22 and the 85 is kept.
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

// Runs for a change in the page address, the local path or the keyword memo, and copies the memo's
// lines into the three edits. The guard at the top is needed because writing to the memo or the
// edits sends their change signals straight back.
void TTfmAnalisePlug::feLokalPageChange()
{
    if (FSyncing)
        return;
    FLocalFile = feLokalPage->text();
    // Quotes around a pasted path are dropped from the kept value; the field itself still shows
    // them.
    FLocalFile.remove(QLatin1Char('"'));
    UpdateStartButton();
    markModified();
    // The memo keeps three lines at most; the edits follow it.
    QStringList lines = mKeyWord->toPlainText().split(QLatin1Char('\n'));
    FSyncing = true;
    // For a memo of "a", "b", "c" and "d" the fourth line is cut off, the memo is written back
    // with three, and the edits show "a", "b" and "c".
    if (lines.size() > 3) {
        lines = lines.mid(0, 3);
        mKeyWord->setPlainText(lines.join(QLatin1Char('\n')));
    }
    QLineEdit *edits[] = {Edit1, Edit2, Edit3};
    for (int i = 0; i < 3; ++i) {
        // An edit that has no line in the memo is emptied.
        const QString line = i < lines.size() ? lines[i] : QString();
        // An equal text is left alone, because setText would move the cursor to the end while the
        // user is typing.
        if (edits[i]->text() != line)
            edits[i]->setText(line);
    }
    FSyncing = false;
}

// The opposite direction of feLokalPageChange: the three edits are put together into the memo.
void TTfmAnalisePlug::Edit1Change()
{
    if (FSyncing)
        return;
    FSyncing = true;
    mKeyWord->setPlainText(KeywordMemo(Edit1->text(), Edit2->text(), Edit3->text()).join(QLatin1Char('\n')));
    // Must be cleared before the call below, which returns at once while it is set and would then
    // leave the Start button and the modified mark as they were.
    FSyncing = false;
    feLokalPageChange();
}

// Changes only what is shown and the hints. The choice itself is held by chbLokalPage, and neither
// address is altered, so switching back and forth loses nothing.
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
    // The page group is hidden: its hint is the shown group's and fields'.
    for (QWidget *w : std::initializer_list<QWidget *>{gbInput, cbPage, feLokalPage})
        w->setToolTip(gbPage->toolTip());
}

void TTfmAnalisePlug::chbLokalPageClick()
{
    showLocalMode(chbLokalPage->isChecked());
    markModified();
    UpdateStartButton();
}

// Serves both switch buttons, since only one of them is visible at a time and each just turns the
// mode over.
void TTfmAnalisePlug::WebPageToolbarButton97Click()
{
    // The change of the check runs chbLokalPageClick at once, so the local fields are already
    // visible when the file dialog opens. Cancelling the dialog does not go back to the web
    // address.
    chbLokalPage->setChecked(!chbLokalPage->isChecked());
    if (chbLokalPage->isChecked())
        browseLocalPage();
    feLokalPageChange();
}

// Returns false on cancel and changes nothing then. The dialog starts from the last local file.
bool TTfmAnalisePlug::browseLocalPage()
{
    // The selected filter is one of the list's, so that the dialog opens on it.
    const QString html = QStringLiteral("HTML files (*.htm *.html)");
    QString filter = html;
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Browse you local page"), FLocalFile,
                                                      QStringLiteral("All files (*.*);;") + html, &filter);
    if (file.isEmpty())
        return false;
    // The field's change signal runs feLokalPageChange, which takes the path over into FLocalFile.
    feLokalPage->setText(file);
    return true;
}

// Compares the two rule boxes with the chosen engine's own rules. The warning goes away when the
// user sets both back, and there is none while no engine is chosen.
void TTfmAnalisePlug::chbCaseSensitiveClick()
{
    const TSeListBox::TCurrentEngine &engine = FSeList->CurrentEngine();
    const bool differs = !engine.SENAME.isEmpty()
                      && (chbCaseSensitive->isChecked() != engine.CaseSensitive
                          || chbPartial->isChecked() != engine.Partial);
    setRulesWarning(differs ? kRulesWarning : QString());
}

void TTfmAnalisePlug::setRulesWarning(const QString &Text)
{
    pnBottomCaption->setText(Text);
    pnBottomCaption->setVisible(!Text.isEmpty());
}

// Makes the typed address belong to the project's site and adds it to the drop-down list. With an
// empty field or a project without an address the text is left as it is.
void TTfmAnalisePlug::CompletePageAddress()
{
    QString text = cbPage->currentText();
    const QString site = SiteAddress.toLower().startsWith(QLatin1String("http://")) ? SiteAddress.mid(7) : SiteAddress;
    if (!text.isEmpty() && !site.isEmpty() && !text.toLower().contains(site.toLower())) {
        // Another site's address gives way to the site; a path joins it.
        text = text.contains(QLatin1String("//")) ? SiteAddress : NormalizePageAddress(text, SiteAddress);
        cbPage->setEditText(text);
    }
    // An address goes into the list once. The default search of findText respects letter case, so
    // a different spelling becomes an entry of its own.
    if (!text.isEmpty() && cbPage->findText(text) < 0)
        cbPage->addItem(text);
}

// ---- comparison -------------------------------------------------------------

void TTfmAnalisePlug::chbCompareClick()
{
    // Comparing is off during a run even if the box is checked. The panel's visibility follows the
    // box alone, so in a run it stays in sight but cannot be used.
    const bool on = chbCompare->isChecked() && !FBusy;
    // This state and that of Panel1 must be set before SyncCompareRadios, which works out the
    // visible controls from them.
    rgCompare->setEnabled(on && !FPlacesUnavailable);
    for (QWidget *w : std::initializer_list<QWidget *>{Label1, cbCommon, Panel1})
        w->setEnabled(on);
    Panel1->setVisible(chbCompare->isChecked());
    if (on)
        rgCompareClick();
    SyncCompareRadios();
    UpdateStartButton();
    SyncCompareRadios();
    // Fills both visible edits; rgCompareClick above has filled only the one of the current mode.
    if (on)
        cycleCompareModes();
}

// rgCompareClick writes just the edit of the mode it finds checked, so both modes are passed
// through and the first one is then restored. Starting from the competitor the order is rankings,
// competitor, competitor.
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

// Shows the mode checked in rgCompare: its label, history and kept value go into cbCommon, and
// from there into the matching visible edit and radio button.
void TTfmAnalisePlug::rgCompareClick()
{
    const bool competitor = rgCompareCompetitor->isChecked();
    // The old value is put back at the end instead of plain false, since this also runs while a
    // caller has FLoading set and needs it to stay so.
    const bool loading = FLoading;
    FLoading = true;  // showing a mode changes no value
    // Without this, clear() would reach cbCommonChange with an empty text and wipe FCompetitor or
    // FPlaces before it is read below.
    FSyncing = true;
    cbCommon->clear();
    if (competitor) {
        Label1->setText(QStringLiteral(" &Enter your competition URL: "));
        cbCommon->addItems(FCompetitorHistory);
        // Set after addItems, which can put the first history entry into the edit field of an
        // empty combo box.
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

// Takes over the text of the current mode into FCompetitor or FPlaces and copies it to the visible
// edit. Changes made under FSyncing are left out.
void TTfmAnalisePlug::cbCommonChange()
{
    if (FSyncing)
        return;
    const bool competitor = rgCompareCompetitor->isChecked();
    QString text = cbCommon->currentText();
    if (competitor) {
        FCompetitor = text;
    } else {
        // Rankings are filtered while they are typed. If something was removed, the filtered text
        // is written back under FSyncing, so that this write does not start the method again.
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

// Passes the user's typing on to cbCommon, so that the visible and the hidden field take the same
// path through the filter and into the kept value.
void TTfmAnalisePlug::compareEditChanged(QLineEdit *Edit)
{
    const bool competitor = Edit == WebAdressEdit;
    if (competitor != rgCompareCompetitor->isChecked())
        selectCompareMode(competitor);
    cbCommon->setEditText(Edit->text());
    // The combo box sends its signal only when its text changes; this call covers a text that it
    // already shows.
    cbCommonChange();
}

void TTfmAnalisePlug::selectCompareMode(bool Competitor)
{
    (Competitor ? rgCompareCompetitor : rgComparePlaces)->setChecked(true);
    rgCompareClick();
}

// A mode can be used when modes may be chosen at all or when it is the current one. With rgCompare
// disabled and the competitor checked, the address controls are enabled and those for rankings are
// not.
void TTfmAnalisePlug::SyncCompareRadios()
{
    const bool modes = rgCompare->isEnabled();
    const bool competitor = rgCompareCompetitor->isChecked();
    WebAdressRadioButton->setEnabled(modes || competitor);
    RankingsRadioButton->setEnabled(modes || !competitor);
    // isEnabled is also false while the whole panel is disabled, and the label and edit then take
    // over that state. This method therefore has to run again after Panel1 has been enabled, as
    // chbCompareClick does.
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
        // The user's mode is remembered only when it is first overridden. It comes back with the
        // next engine that has an address: rankings, then the forced competitor, then rankings
        // again.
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
    // Stored before chbCompareClick, which reads it to decide whether modes can be chosen, and
    // after the tests above, which need the previous engine's value.
    FPlacesUnavailable = unavailable;
    chbCompareClick();
    SyncCompareRadios();
    if (!engine.SENAME.isEmpty())
        DescrWebBrowser->ShowPage(EngineDescriptionPage(ToolFolder, engine.SENAME));
}

// Brings everything that depends on the engine and the inputs up to date. It is called after
// nearly every change, so it must not itself count as an edit.
void TTfmAnalisePlug::UpdateStartButton()
{
    const TSeListBox::TCurrentEngine &engine = FSeList->CurrentEngine();
    laSearchEngine->setText(engine.SENAME);
    laUrl->setText(engine.MainURL);
    // The engine's name and address are refreshed in a run as well, but the rule boxes and the
    // button stay as they are until it ends.
    if (FBusy)
        return;
    // A local path of blanks alone counts as empty; the web address is tested as it stands.
    const bool page = chbLokalPage->isChecked() ? !feLokalPage->text().trimmed().isEmpty()
                                                : !cbPage->currentText().isEmpty();
    const bool chosen = !engine.SENAME.isEmpty();
    if (chosen) {
        chbCaseSensitive->setChecked(engine.CaseSensitive);
        chbPartial->setChecked(engine.Partial);
    }
    // The decision rests on three things: a page is given, an engine is chosen, and the lines of
    // the keyword memo.
    sbRun->setEnabled(StartEnabled(page, chosen, mKeyWord->toPlainText().split(QLatin1Char('\n'))));
}

// Sends a message to the host together with the current project and time. Without IHost2 it does
// nothing, so callers need not check.
void TTfmAnalisePlug::talk(const QString &Text, int Status)
{
    if (FHost2)
        FHost2->Talk(kAnalysisToolName, SiteID, Text, Status, zb::platform::now());
}
