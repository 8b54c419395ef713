/*
 * Builds the submission window and holds the current site's values and the engine behind it. The
 * constructor loads the data files, creates rules and submitter and lets the project drop-down
 * report a site; MyrtaneXChangeProject notes it and queues WMSiteLoad, which fills the pages and
 * picks the mode. From then on a timer keeps tabs, buttons and actions in line with the state
 * through UpdateActions. FStored stands between the stored site values and the registry. On the
 * way out closeQuery may refuse, pluginTerminate stops the work and saves, and the destructor
 * waits for the jobs before it frees the submitter.
 */
#include "tools/submission/ui/Submit.h"
#include "shared/zbcommon/forms/FormFrame.h"

#include "tools/submission/ui/SubmitFrame.h"

#include "tools/submission/engine/UILess.h"
#include "tools/submission/engine/WebsiteInfo.h"
#include "tools/submission/engine/WindowText.h"
#include "tools/searchengine/ui/Led.h"
#include "tools/searchengine/ui/PageControlEx.h"
#include "tools/searchengine/ui/SwitchSpeedBtn.h"
#include "tools/searchengine/ui/imGauge.h"

#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"
#include "platform/text/DateTime.h"
#include "platform/text/StringList.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/PlainText.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/ToolJob.h"
#include "shared/zbcommon/forms/OleControl.h"
#include "components/controls/Boxes.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using zb::platform::RegRoot;

namespace {

// The registry's roots when the host-configuration provider is absent.
const QString kDefaultProjectsRoot = QStringLiteral("Software\\Zembra\\Projects");

// Status panel 3: the tool's glyph, then 18 pixels to its right the mode in
// bold, nine tenths of the panel high.
class ModePanel : public QLabel
{
public:
    using QLabel::QLabel;

    // The width that shows the glyph and the longer of the two modes whole.
    int Needs() const
    {
        // Measured with the font paintEvent draws with. That font follows the panel's height, so
        // the result changes when the panel is resized.
        const QFontMetrics metrics(modeFont());
        return 18 + std::max(metrics.horizontalAdvance(QStringLiteral("Auto Submission")),
                             metrics.horizontalAdvance(QStringLiteral("Manual Submission")))
            + 4;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // A panel 20 pixels high gives a 16 pixel glyph starting 2 pixels from the top; a lower
        // panel shrinks the glyph to its own height.
        const int side = qMin(16, height());
        style()->standardIcon(QStyle::SP_FileDialogInfoView).paint(&p, QRect(0, (height() - side) / 2, side, side));
        p.setFont(modeFont());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect().adjusted(18, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   text());
    }

private:
    QFont modeFont() const
    {
        QFont f = font();
        f.setBold(true);
        // Qt wants a pixel size above zero, and the height may still be 0 before the first layout.
        // A height of 20 gives 18.
        f.setPixelSize(qMax(1, height() * 9 / 10));
        return f;
    }
};

// The mode panel's width when the status bar has room for it.
constexpr int kModePanelWidth = 358;

} // namespace

TSubmit::TSubmit(IHost *Host, const QStringList &SiteParameters, QWidget *Parent)
    : TPluginForm(Parent), FHost(Host), FSiteParameters(SiteParameters), FDrainer([this] { drainProgress(); }, this)
{
    setObjectName(QStringLiteral("Submit"));
    setWindowTitle(kSubmissionToolName);
    if (FHost) {
        FJobs = FHost->GetJobManager();
        zb::com::ComPtr<IHost2> host2;
        // The second interface is optional. Without it FHost2 stays null and TalkToHost says
        // nothing.
        if (FHost->QueryInterface(IHost2::IID, host2.putVoid()) == S_OK)
            FHost2 = host2;
    }
    // The platform's folder is the fallback; a provider that answers with a folder replaces it,
    // and one that throws or answers with nothing leaves it.
    CorePath = zb::platform::corePath();
    try {
        TTavrinProvider provider;
        const QString core = provider.Get_CorePath();
        if (!core.isEmpty())
            CorePath = core;
    } catch (const std::exception &) {
        // No provider in this process: the platform's core folder.
    }
    // The paths below are built by plain appending, so the folder must end in a slash.
    if (!CorePath.endsWith(QLatin1Char('/')))
        CorePath += QLatin1Char('/');
    WorkFolder = CorePath + QStringLiteral("Submitter/");
    SiteID = zb::platform::valueOf(SiteParameters, QStringLiteral("ID"));
    SiteStat = zb::platform::valueOf(SiteParameters, QStringLiteral("STAT"));
    // Kept as a replaceable function. It may throw when there is no projects service;
    // CurrentSiteStat catches that.
    ProjectInfo = [](const QString &Id) {
        TProjects projects;
        return projects.GetProjectInfo(Id);
    };

    // The widgets must exist before the steps below: SetTextLabels works on the buttons and menu
    // entries made here.
    buildWindow();
    updateGuideBar();
    bool noLabels = false;
    try {
        const zb::platform::RegKey key =
            zb::platform::openRegKey(RegRoot::CurrentUser, settingsRoot() + QStringLiteral("\\Submitter"), false);
        // With no valid key noLabels stays false, so the captions show by default.
        noLabels = key.isValid() && key.readString(QStringLiteral("N2.Checked")) == QLatin1String("1");
    } catch (const std::exception &) {
    }
    SetTextLabels(!noLabels);
    OnCloseQuery = [this](QObject *, bool &CanClose) { closeQuery(CanClose); };
    OnPluginTerminate = [this](QObject *) { pluginTerminate(); };
    // Coming back to the window keeps what was typed: saved without the check.
    OnActivate = [this](QObject *) {
        // Not while a site loads: SiteID then names the new site while the fields can still show
        // the old one.
        if (FUnsaved && FSiteLoaded && !FLoading) {
            FUnsaved = false;
            SaveFields();
        }
    };

    loadEngineData();
    // From here on a failed window has no rules, no submitter and no running timers.
    // UpdateActions, closeQuery, pluginTerminate and the destructor test FDataError for that
    // reason.
    if (FDataError) {
        TalkToHost(QStringLiteral("File open error") + QStringLiteral(" SeData.cds"), 0);
        // Closed once the constructor has returned: the owner gets a window
        // that frees itself.
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
        return;
    }
    QFile::remove(WorkFolder + QStringLiteral("hand.cds"));
    QDir().mkpath(WorkFolder + QStringLiteral("out"));
    loadHistory();
    // The rules work on the window's own members and the submitter keeps a reference to the rules,
    // so the order is rules first here and submitter first when they are freed.
    FRules = std::make_unique<TSubmitRules>(FEngines, FIni, FHistory);
    // The job group is made from the window's handle. The destructor uses the same group to kill
    // and count the window's jobs.
    FSubmitter = std::make_unique<TSubmitter>(FJobs.get(), JobGroupId(Handle()), FEngines, FHistory, *FRules,
                                              [this] { FDrainer.Pending(); });
    // The setting goes without its closing slash because AnswersFolder adds "/out" itself.
    FSubmitter->Settings.SubmitterFolder = WorkFolder.chopped(1);
    // The file works as a one-time mark: its presence turns the check mode on for this window, and
    // it is removed so that the next window starts without it.
    if (QFile::exists(WorkFolder + QStringLiteral("mainlist"))) {
        FCheckMode = true;
        QFile::remove(WorkFolder + QStringLiteral("mainlist"));
    }
    if (!FIni.Load(WorkFolder + QStringLiteral("register.ini")))
        TalkToHost(QStringLiteral("register.ini: ") + FIni.ErrorText(), 2);
    // A type that was not stored comes back as -1, so it takes 4, as does a stored 0.
    if (scanType() < 1)
        SetScanType(4);
    else
        SetScanType(scanType());
    FHaveCategories = FCategories.Load(WorkFolder.chopped(1));
    // Null tells the submitter to leave the category values as they are.
    FSubmitter->Categories = FHaveCategories ? &FCategories : nullptr;
    if (FHaveCategories) {
        // The empty first entry lets a site stand without a category; TabClosedReason counts that
        // as missing info.
        edCategory->addItem(QString());
        for (FCategories.Category.First(); !FCategories.Category.Eof(); FCategories.Category.Next())
            edCategory->addItem(FCategories.Category.FieldByName(QStringLiteral("Name"))->AsString());
    }
    FCountries = ReadCountryList(WorkFolder + QStringLiteral("Countries.lst"));
    edCountry->addItem(QString());
    edCountry->addItems(FCountries);
    showReportPage(WorkFolder + QStringLiteral("template/arc.html"));

    // The projects drop-down reports the site; without a projects tree in
    // this process the window works on the host's site.
    bool reported = false;
    try {
        MyrtaneX->CreateControl();
        MyrtaneX->SetDropDownWidth(300);
        MyrtaneX->SetDropDownHeight(100);
        MyrtaneX->LoadData(CLASS_Submit);
        MyrtaneX->SetCurrentSiteID(SiteID);
        // MyrtaneXChangeProject sets FLoading, so this tells whether the drop-down has already
        // reported a site through its callback.
        reported = FSiteLoaded || FLoading;
    } catch (const std::exception &) {
    }
    if (!reported)
        MyrtaneXChangeProject(SiteID, zb::platform::valueOf(SiteParameters, QStringLiteral("DESC")),
                              zb::platform::valueOf(SiteParameters, QStringLiteral("URL")));

    connect(&FClock, &QTimer::timeout, this, [this] {
        // 3725 seconds show as "Time: 01:02:05".
        const qint64 s = FClockStart.elapsed() / 1000;
        setStatus(0, QStringLiteral("Time: %1:%2:%3")
                         .arg(s / 3600, 2, 10, QLatin1Char('0'))
                         .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                         .arg(s % 60, 2, 10, QLatin1Char('0')));
    });
    // The state of buttons and tabs is polled five times a second, so a handler need not refresh
    // it after each change.
    connect(&FUpdateTimer, &QTimer::timeout, this, [this] { UpdateActions(); });
    FSaveTimer.setSingleShot(true);
    // The gauge goes on if a run or a page reading has begun since the timer was set.
    connect(&FSaveTimer, &QTimer::timeout, this, [this] {
        if (!FBusy && !FPopulating)
            stopGauge();
    });
    FUpdateTimer.start(200);
    zb::common::FollowSiteRefresh(MyrtaneX, CLASS_Submit, [this] { return SiteID; },
                                  [this](const QString &Desc, const QString &Url) {
                                      FSiteDesc = Desc;
                                      setWindowTitle(kSubmissionToolName + QStringLiteral(" :: ") + Desc
                                                     + QStringLiteral(" :: ") + Url);
                                  });
    zb::common::SetupToolFrame(this, zb::submission::kSubmitFrame);
    // As narrow as the tool bar shows all its controls (with the frame's
    // splitter bar) and the status bar its mode; as low as the layout
    // allows: every page scrolls inside itself when the window is smaller
    // than it, so that the window fits the host's client area.
    setMinimumWidth(std::max(SubmitterPanel->sizeHint().width() + 8,
                             static_cast<ModePanel *>(StatusPanel[3])->Needs() + GProgressBar->width() + 160));
    // A window that is not maximized opens as large as its pages need (the
    // host's placement keeps it inside its area).
    resize(sizeHint());
}

TSubmit::~TSubmit()
{
    FUpdateTimer.stop();
    FClock.stop();
    // The page reader goes first: it uses the submitter, and its destructor aborts the request and
    // joins the thread.
    FUILess.reset();
    if (FSubmitter) {
        // Terminating is set before StopRun so that the stop writes no more log lines. Only after
        // the run, the scan and the group's waiting jobs have been told to end does the wait below
        // begin.
        FSubmitter->Terminating = true;
        FSubmitter->StopRun();
        if (FScanJob)
            FScanJob->Stop();
        if (FJobs)
            FJobs->KillJobs(JobGroupId(Handle()), QString());
        // No job of the window may outlive its submitter: they post to it.
        zb::common::WaitForJobsToEnd(
            [this] {
                // Without a job manager the count stays 0 and the wait ends at once.
                std::int32_t jobs = 0, active = 0;
                if (FJobs)
                    FJobs->GetGroupCounts(JobGroupId(Handle()), &jobs, &active);
                return jobs > 0;
            },
            "Submission");
    }
    FDrainer.Stop();
    // A window closed without the host's terminate keeps its rules and
    // history all the same.
    if (!FSaved && !FDataError)
        saveFiles();
    // Freed here by hand, while the rules, engines and history it refers to still exist.
    FSubmitter.reset();
}

void TSubmit::buildWindow()
{
    // Stacks three parts: tool bar, the notebook with the automatic pages and the manual page, and
    // the status bar. The notebook's index 0 is the automatic mode and 1 the manual one, as the
    // two mode methods expect.
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *bar = new QToolBar(this);
    SubmitterPanel = bar;
    bar->setObjectName(QStringLiteral("SubmitterPanel"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnAutoSubmission = new QToolButton(bar);
    btnAutoSubmission->setObjectName(QStringLiteral("btnAutoSubmission"));
    btnAutoSubmission->setText(QStringLiteral("Auto Submission"));
    btnAutoSubmission->setCheckable(true);
    btnManualSubmission = new QToolButton(bar);
    btnManualSubmission->setObjectName(QStringLiteral("btnManualSubmission"));
    btnManualSubmission->setText(QStringLiteral("Manual Submission"));
    btnManualSubmission->setCheckable(true);
    btnAutoSubmission->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    btnAutoSubmission->setToolTip(QStringLiteral("Auto Submission"));
    btnManualSubmission->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnManualSubmission->setToolTip(QStringLiteral("Manual Submission"));
    bar->addWidget(btnAutoSubmission);
    bar->addWidget(btnManualSubmission);
    // The tool bar's pop-up menu (and only there): captions on the buttons
    // or glyphs alone.
    PopupMenu1 = new QMenu(bar);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1 = PopupMenu1->addAction(QStringLiteral("Show text labels"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = PopupMenu1->addAction(QStringLiteral("No text labels"));
    N2->setObjectName(QStringLiteral("N2"));
    // The group makes the two entries exclusive, so that checking one clears the other.
    auto *labels = new QActionGroup(bar);
    for (QAction *a : {N1, N2}) {
        a->setCheckable(true);
        labels->addAction(a);
    }
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QWidget::customContextMenuRequested, this,
            [this, bar](const QPoint &At) { PopupMenu1->popup(bar->mapToGlobal(At)); });
    // Connected to triggered, which setChecked does not emit; SetTextLabels can therefore set the
    // check marks without calling itself again.
    connect(N1, &QAction::triggered, this, [this] { SetTextLabels(true); });
    connect(N2, &QAction::triggered, this, [this] { SetTextLabels(false); });
    bar->addSeparator();
    bar->addWidget(new QLabel(QStringLiteral(" Project "), bar));
    MyrtaneX = new TMyrtaneX(bar);
    MyrtaneX->setObjectName(QStringLiteral("MyrtaneX"));
    MyrtaneX->setFixedWidth(177); // its splitter bar sizes it (the frame's SplitterProjects)
    bar->addWidget(MyrtaneX);
    MyrtaneX->OnChangeProject = [this](QObject *, const QString &Id, const QString &Desc, const QString &Url) {
        MyrtaneXChangeProject(Id, Desc, Url);
    };
    MyrtaneX->OnChangingProject = [this](QObject *, const QString &, bool &Allow) {
        // A change now would swap SiteID under a run, a load or a page reading that still belongs
        // to the old site.
        Allow = !FBusy && !FLoading && !FPopulating;
    };
    root->addWidget(bar);
    connect(btnAutoSubmission, &QToolButton::clicked, this, [this] { acSubmissionExecute(); });
    connect(btnManualSubmission, &QToolButton::clicked, this, [this] { acManualSubmissionExecute(); });

    Notebook = new QStackedWidget(this);
    Notebook->setObjectName(QStringLiteral("Notebook"));
    pgcAutoSubmission = new TPageControlEx(Notebook);
    pgcAutoSubmission->setObjectName(QStringLiteral("pgcAutoSubmission"));
    // The order of the tabs is fixed: TabClosedReason and the handler for the reports page go by
    // the index 0 to 3.
    tsWebsiteInfo = buildWebsiteInfoTab();
    tsRules = buildRulesTab();
    tsSubmission = buildSubmissionTab();
    tsReports = buildReportsTab();
    tsWebsiteInfo->setObjectName(QStringLiteral("tsWebsiteInfo"));
    tsRules->setObjectName(QStringLiteral("tsRules"));
    tsSubmission->setObjectName(QStringLiteral("tsSubmission"));
    tsReports->setObjectName(QStringLiteral("tsReports"));
    pgcAutoSubmission->addTab(tsWebsiteInfo, QStringLiteral("Website Info"));
    pgcAutoSubmission->addTab(tsRules, QStringLiteral(" SEs && Rules "));
    pgcAutoSubmission->addTab(tsSubmission, QStringLiteral("Submission"));
    pgcAutoSubmission->addTab(tsReports, QStringLiteral("RealReports"));
    // A closed tab says why in the status bar.
    connect(pgcAutoSubmission, &TPageControlEx::PageRefused, this,
            [this](int Index) { setStatus(1, TabClosedReason(Index)); });
    connect(pgcAutoSubmission, &TPageControlEx::PageChanged, this, [this](int Index) {
        // The report tree and the answer page are brought up to date when their tab is opened;
        // other tabs need nothing.
        if (Index != 3)
            return;
        LoadReportTree();
        if (!FReportPage.isEmpty())
            showReportPage(FReportPage);
    });
    Notebook->addWidget(pgcAutoSubmission);
    Notebook->addWidget(buildManualPage());
    root->addWidget(Notebook, 1);

    auto *status = new QStatusBar(this);
    StatusBar1 = status;
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    // Panel 0 takes the clock, 1 the messages and 3 the mode. Panel 2 stays hidden and is not
    // added to the bar, though setStatus accepts its index.
    for (int i = 0; i < 4; ++i) {
        StatusPanel[i] = i == 3 ? new ModePanel(status) : new QLabel(status);
        StatusPanel[i]->setTextFormat(Qt::PlainText);
        StatusPanel[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    }
    // Width 0 keeps the clock out of sight although its label is already in the bar.
    StatusPanel[0]->setFixedWidth(0);
    GProgressBar = new TimGauge(status);
    GProgressBar->setObjectName(QStringLiteral("GProgressBar"));
    GProgressBar->setFixedSize(130, 18);
    GProgressBar->SetBorderStyle(0);
    QFont bold = StatusPanel[3]->font();
    bold.setBold(true);
    StatusPanel[3]->setFont(bold);
    StatusPanel[3]->setFixedWidth(kModePanelWidth);
    status->addWidget(StatusPanel[0]);
    status->addWidget(StatusPanel[1], 1);
    status->addPermanentWidget(GProgressBar);
    status->addPermanentWidget(StatusPanel[3]);
    StatusPanel[2]->hide();
    root->addWidget(status);
}

TSwitchSpeedBtn *TSubmit::switchButton(QWidget *Parent, const char *Name, const QString &Caption,
                                       const QString &SwitchCaption, void (TSubmit::*Click)())
{
    auto *button = new TSwitchSpeedBtn(Parent);
    button->setObjectName(QLatin1String(Name));
    button->setText(Caption);
    button->SetSwitchCaption(SwitchCaption);
    button->SetSwitchOrder(TSwitchSpeedBtn::TSwitchOrder::SwitchThenClick);
    button->SetSwitchable(true);
    // Click is a pointer to a method of this window, so one helper serves buttons with different
    // handlers.
    button->OnClick = [this, Click](QObject *) { (this->*Click)(); };
    return button;
}

// Called at start with the stored choice and later from the menu. It sets check marks and buttons,
// then writes the choice back.
void TSubmit::SetTextLabels(bool Show)
{
    N1->setChecked(Show);
    N2->setChecked(!Show);
    // With labels a button is as wide as its caption needs (120 at least);
    // without, its glyph alone, 23 wide.
    for (QToolButton *b : {btnAutoSubmission, btnManualSubmission}) {
        b->setToolButtonStyle(Show ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        b->setMinimumWidth(Show ? 120 : 23);
        b->setMaximumWidth(Show ? QWIDGETSIZE_MAX : 23);
    }
    try {
        // The stored value has the opposite sense of Show: "1" means no labels, and the
        // constructor turns it round again when it reads.
        zb::platform::openRegKey(RegRoot::CurrentUser, settingsRoot() + QStringLiteral("\\Submitter"), true)
            .writeString(QStringLiteral("N2.Checked"), Show ? QStringLiteral("0") : QStringLiteral("1"));
    } catch (const std::exception &) {
        // The choice holds for this window all the same.
    }
}

QString TSubmit::StatusText(int Panel) const
{
    return Panel >= 0 && Panel < 4 ? StatusPanel[Panel]->text() : QString();
}

void TSubmit::setStatus(int Panel, const QString &Text)
{
    // An index outside 0 to 3 is ignored here and gives an empty text in StatusText.
    if (Panel < 0 || Panel >= 4)
        return;
    StatusPanel[Panel]->setText(Text);
    // A message longer than its panel can be read whole in its hint.
    if (Panel == 1)
        StatusPanel[1]->setToolTip(zb::platform::PlainToolTip(Text));
    // A new message changes the room left for the mode panel, so the widths are worked out again
    // for each text.
    LayoutStatusPanels();
}

void TSubmit::LayoutStatusPanels()
{
    // The mode panel keeps its width while the message beside it has room;
    // it gives up its blank part (never its text) to a longer message.
    auto *mode = static_cast<ModePanel *>(StatusPanel[3]);
    // The fixed widths are read through minimumWidth, which setFixedWidth also sets, so the sum
    // holds before the bar has been laid out.
    const QMargins margins = StatusBar1->contentsMargins();
    const int spacing = StatusBar1->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing) + 6;
    const int others = margins.left() + margins.right() + StatusPanel[0]->minimumWidth() + GProgressBar->minimumWidth()
        + 4 * spacing;
    // An empty message claims no room at all, which lets the mode panel return to its full width.
    const int message = StatusPanel[1]->text().isEmpty()
        ? 0
        : StatusPanel[1]->fontMetrics().horizontalAdvance(StatusPanel[1]->text()) + 8;
    // never below what its own text needs, even where that passes its width
    mode->setFixedWidth(std::max(mode->Needs(), std::min(StatusBar1->width() - others - message, kModePanelWidth)));
}

QSize TSubmit::sizeHint() const
{
    // Room for the largest page without scrolling, with the bars around it
    // (the host's placement then keeps the window inside its area).
    QSize page;
    for (const TControlScrollBox *box : findChildren<TControlScrollBox *>())
        page = page.expandedTo(box->Content()->sizeHint());
    // Added up from the parts around the pages: tool bar, tab row and status bar, with 16 pixels
    // for the frames.
    const int bars = SubmitterPanel->sizeHint().height() + pgcAutoSubmission->tabBar()->sizeHint().height()
        + StatusBar1->sizeHint().height() + 16;
    return QSize(std::max(minimumWidth(), page.width() + 16), page.height() + bars);
}

void TSubmit::resizeEvent(QResizeEvent *Event)
{
    TPluginForm::resizeEvent(Event);
    LayoutStatusPanels();
}

void TSubmit::startGauge()
{
    GProgressBar->Start();
}

void TSubmit::stopGauge()
{
    GProgressBar->Stop();
    // Set back to zero so that the stopped gauge shows no leftover bar.
    GProgressBar->SetPercent(0);
}

void TSubmit::TalkToHost(const QString &Text, int Status)
{
    // The message goes out under the current SiteID, so a text sent after a site change is filed
    // under the new site.
    if (FHost2)
        FHost2->Talk(kSubmissionToolName, SiteID, Text, Status, zb::platform::now());
}

void TSubmit::loadEngineData()
{
    // The engine database is read as a plain dataset packet; a wrapped or
    // damaged file is refused.
    try {
        // FEngines is built while the dataset is open, and the dataset is closed after that. A
        // failure at any of the three steps sets FDataError, and the constructor gives up.
        FEngineData.LoadFromFile(CorePath + QStringLiteral("SeData.cds"));
        FEngines = TCliDatabase(FEngineData);
        FEngineData.Close();
    } catch (const std::exception &) {
        FDataError = true;
    }
}

void TSubmit::loadHistory()
{
    FHistory.Load(WorkFolder + QStringLiteral("history.cds"), zb::platform::now());
}

// ---- registry ---------------------------------------------------------------

QString TSubmit::settingsRoot() const
{
    return zb::common::ProductRegistryKey();
}

QString TSubmit::projectsRoot() const
{
    // A provider that throws and one that returns an empty root both lead to the default root.
    try {
        TTavrinProvider provider;
        const QString root = provider.Get_RegProjects();
        if (!root.isEmpty())
            return root;
    } catch (const std::exception &) {
    }
    return kDefaultProjectsRoot;
}

// Built from SiteID at the time of the call, so page settings must be written before SiteID
// changes. Site 12 gives a key ending in "\\Projects\\12\\Submitter\\UI\\PageSetup".
QString TSubmit::pageSetupKey() const
{
    return settingsRoot() + QStringLiteral("\\Projects\\") + SiteID + QStringLiteral("\\Submitter\\UI\\PageSetup");
}

QString TSubmit::ReadPageSetup(const QString &Name) const
{
    // An invalid key and a failed read both give an empty string, so a caller cannot tell them
    // from an empty value.
    try {
        const zb::platform::RegKey key = zb::platform::openRegKey(RegRoot::CurrentUser, pageSetupKey(), false);
        return key.isValid() ? key.readString(Name) : QString();
    } catch (const std::exception &) {
        return QString();
    }
}

void TSubmit::WritePageSetup(const QString &Name, const QString &Value) const
{
    try {
        zb::platform::openRegKey(RegRoot::CurrentUser, pageSetupKey(), true).writeString(Name, Value);
    } catch (const std::exception &e) {
        // The method is const but TalkToHost is not, hence the cast; a failed write is reported
        // and the window goes on.
        const_cast<TSubmit *>(this)->TalkToHost(QString::fromUtf8(e.what()), 1);
    }
}

int TSubmit::scanType() const
{
    // -1 stands for no stored type and for a registry that cannot be read; the constructor turns
    // it into its default.
    try {
        const zb::platform::RegKey key =
            zb::platform::openRegKey(RegRoot::CurrentUser, settingsRoot() + QStringLiteral("\\Submitter\\UI"), false);
        if (key.isValid() && key.valueExists(QStringLiteral("ScanType")))
            return int(key.readDword(QStringLiteral("ScanType")));
    } catch (const std::exception &) {
    }
    return -1;
}

QString TSubmit::toolNumber() const
{
    try {
        const zb::platform::RegKey key =
            zb::platform::openRegKey(RegRoot::CurrentUser, settingsRoot() + QStringLiteral("\\Submitter"), false);
        return key.isValid() ? key.readString(QStringLiteral("Number")) : QString();
    } catch (const std::exception &) {
        return QString();
    }
}

// Reads the list in memory. What setStoredValue changes reaches the registry with the next
// saveStoredValues.
QString TSubmit::storedValue(const QString &Name) const
{
    return zb::platform::valueOf(FStored, Name);
}

void TSubmit::setStoredValue(const QString &Name, const QString &Value)
{
    zb::platform::setValue(FStored, Name, Value);
}

void TSubmit::loadStoredValues()
{
    // Starts from a full set of empty values, so that nothing of the previous site stays behind
    // when the new one has no key or just some of the names.
    FStored = {QStringLiteral("Number=0")};
    for (const QString &name : kWebsiteInfoNames)
        FStored.append(name + QLatin1Char('='));
    try {
        const zb::platform::RegKey key = zb::platform::openRegKey(
            RegRoot::CurrentUser, projectsRoot() + QLatin1Char('\\') + SiteID + QStringLiteral("\\Submitter"), false);
        if (!key.isValid())
            return;
        for (const QString &name : QStringList{QStringLiteral("Number")} + kWebsiteInfoNames)
            if (key.valueExists(name))
                setStoredValue(name, key.readString(name));
    } catch (const std::exception &) {
    }
}

void TSubmit::saveStoredValues()
{
    // Without a site the key would have an empty part where the ID belongs.
    if (SiteID.isEmpty())
        return;
    try {
        const zb::platform::RegKey key = zb::platform::openRegKey(
            RegRoot::CurrentUser, projectsRoot() + QLatin1Char('\\') + SiteID + QStringLiteral("\\Submitter"), true);
        for (const QString &line : FStored) {
            // Cut at the first "=", so a value may hold more of them: "Title=a=b" is written as
            // Title with "a=b".
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            key.writeString(line.left(eq), line.mid(eq + 1));
        }
    } catch (const std::exception &e) {
        TalkToHost(QString::fromUtf8(e.what()), 1);
    }
}

void TSubmit::loadConnectionSettings()
{
    TSubmitSettings &s = FSubmitter->Settings;
    // Cleared first, so that a proxy from an earlier read does not survive when the profile names
    // none or cannot be read. TimeoutMs is not reset and keeps its last value.
    s.ProxyHost.clear();
    s.ProxyPort = QStringLiteral("0");
    s.ProxyBypass.clear();
    try {
        TTavrinProvider provider;
        THostConfiguration config;
        provider.ReadVistrelProfile(provider.Get_LastProfile(), config);
        // The profile's value times 1000 gives milliseconds: 45 becomes 45000. Zero or less leaves
        // the time-out alone.
        if (config.Timeout > 0)
            s.TimeoutMs = config.Timeout * 1000;
        s.ProxyBypass = config.Proxy_Exclude;
        // Mode 1 leaves the host empty, which means a direct connection. In other modes
        // "proxy:8080" splits into host "proxy" and port "8080"; an entry without a colon, or with
        // nothing before it, is passed over.
        if (config.Proxy_Mode != 1) {
            const qsizetype colon = config.HTTP_Proxy.indexOf(QLatin1Char(':'));
            if (colon > 0) {
                s.ProxyHost = config.HTTP_Proxy.left(colon);
                s.ProxyPort = config.HTTP_Proxy.mid(colon + 1);
            }
        }
    } catch (const std::exception &) {
        // No general settings: a direct connection with the tool's time-out.
    }
}

// ---- site -------------------------------------------------------------------

QString TSubmit::CurrentSiteStat() const
{
    try {
        // The projects service is asked on each call, so a state changed since the window opened
        // is seen.
        const QStringList info = ProjectInfo ? ProjectInfo(SiteID) : QStringList();
        if (!info.isEmpty())
            return zb::platform::valueOf(info, QStringLiteral("STAT"));
    } catch (const std::exception &) {
        // No projects service in this process.
    }
    // The start parameters describe just the site the window was opened with; for another site the
    // state is unknown and comes back empty.
    return SiteID == zb::platform::valueOf(FSiteParameters, QStringLiteral("ID"))
        ? zb::platform::valueOf(FSiteParameters, QStringLiteral("STAT"))
        : QString();
}

void TSubmit::saveSiteState()
{
    // Before the first load the lists are still empty, and writing them would wipe the site's
    // stored choice.
    if (!FSiteLoaded)
        return;
    // An empty info is not written, so the stored one stays. The checked engines are written even
    // when there are none, because an empty choice is a choice too.
    if (!FWebsiteInfo.isEmpty())
        WritePageSetup(QStringLiteral("Auto"), zb::platform::commaText(FWebsiteInfo));
    WritePageSetup(QStringLiteral("CheckedEngine"), zb::platform::commaText(FChecked));
}

void TSubmit::MyrtaneXChangeProject(const QString &ID, const QString &Desc, const QString &Url)
{
    // Comes before SiteID changes: the registry key is built from it, and the old site's state
    // would land under the new site.
    saveSiteState();
    startGauge();
    SiteID = ID;
    FSiteDesc = Desc;
    SiteUrl = NormalizeSiteUrl(Url);
    // The rules get the address in the same normalized form as the window, without a slash at the
    // end.
    if (FRules)
        FRules->SiteUrl = SiteUrl;
    setWindowTitle(kSubmissionToolName + QStringLiteral(" :: ") + Desc + QStringLiteral(" :: ") + Url);
    FLoading = true;
    // Queued, so that the load runs once control is back in the event loop, and at start after the
    // constructor has finished. Qt drops the call if the window is gone by then.
    QMetaObject::invokeMethod(this, [this] { WMSiteLoad(); }, Qt::QueuedConnection);
}

void TSubmit::WMSiteLoad()
{
    FLoading = true;
    // Read under the new SiteID, which MyrtaneXChangeProject has already set.
    FWebsiteInfo = zb::platform::fromCommaText(ReadPageSetup(QStringLiteral("Auto")));
    if (FSubmitter)
        FSubmitter->MetaCache.Clear();
    lbUrl->setText(SiteUrl + QLatin1Char('/'));
    RichEdit->clear();
    FChecked.clear();
    // List, checked engines and current engine belong together and are emptied before the trees
    // are built for the new site.
    ListView1->clear();
    FCurrentEngine.clear();
    BuildEngineTrees();
    BuildSubmissionList();
    FReportStale = true;
    LoadReportTree();
    FReportStale = true;
    // Must come before a mode is chosen: the mode methods write the whole of FStored, which until
    // now holds the previous site's values, under the new SiteID.
    loadStoredValues();
    LoadFields();
    // Brings the tabs' enabled state up to date for the new site; the test of the current tab
    // below depends on it.
    acSubmissionUpdate();
    // A mode is chosen just at the first load. After that FMode is 1 or 2 and stays as it is when
    // the site changes.
    if (FMode == 0) {
        btnAutoSubmission->setChecked(false);
        btnManualSubmission->setChecked(false);
        // The site's last mode, else the tool's (kept when it ended).
        QString number = storedValue(QStringLiteral("Number"));
        // A site without a mode of its own falls back on the tool's last mode; anything other than
        // "2" ends in automatic submission.
        if (number.isEmpty() || number == QLatin1String("0"))
            number = toolNumber();
        if (number == QLatin1String("2"))
            acManualSubmissionExecute();
        else
            acSubmissionExecute();
    }
    if (!pgcAutoSubmission->currentWidget()->isEnabled())
        pgcAutoSubmission->SetActivePage(0);
    // Reset after the fields were filled, so that filling them does not leave the info marked as
    // edited.
    FUnsaved = false;
    FBusy = false;
    FLoading = false;
    FSiteLoaded = true;
    ComboEdit2->clear();
    stopGauge();
    UpdateActions();
}

void TSubmit::acSubmissionExecute()
{
    // Set before the early return, because a click on the active mode's button has just unchecked
    // it.
    btnAutoSubmission->setChecked(true);
    btnManualSubmission->setChecked(false);
    if (FMode == 1)
        return;
    FMode = 1;
    Notebook->setCurrentIndex(0);
    setStoredValue(QStringLiteral("Number"), QStringLiteral("1"));
    saveStoredValues();
    setStatus(3, QStringLiteral("Auto Submission"));
}

void TSubmit::acManualSubmissionExecute()
{
    // Both buttons are set even when the mode is already active, for the same reason as in
    // acSubmissionExecute.
    btnManualSubmission->setChecked(true);
    btnAutoSubmission->setChecked(false);
    if (FMode == 2)
        return;
    FMode = 2;
    Notebook->setCurrentIndex(1);
    // The guide's browser is made when the guide is first seen.
    if (Notebook->widget(1)->isVisible()) {
        // Shows what was chosen while the manual page was out of sight. An address wins over
        // prepared text, and the text gets the core folder as its base for relative links.
        if (!FManualUrl.isEmpty())
            manualBrowser()->setUrl(QUrl(FManualUrl));
        else if (!FManualHtml.isEmpty())
            manualBrowser()->setHtml(FManualHtml, QUrl::fromLocalFile(CorePath));
    }
    setStoredValue(QStringLiteral("Number"), QStringLiteral("2"));
    saveStoredValues();
    setStatus(3, QStringLiteral("Manual Submission"));
}

// Gives the reason a tab is closed, or an empty string when it is open. The first reason that
// applies wins: a run closes tabs 0 and 1, then the missing info, then unsaved info, and last the
// empty list or tree of the tab itself.
QString TSubmit::TabClosedReason(int Index) const
{
    // All eleven fields must hold something. This is a test for presence; lengths and characters
    // are left to CheckWebsiteInfo.
    const bool valid = !edTitle->toPlainText().isEmpty() && !edSubCategory->currentText().isEmpty()
        && !edPhone->text().isEmpty() && !edOrganization->text().isEmpty() && !edKeywords->toPlainText().isEmpty()
        && !edEmail->text().isEmpty() && !edDescription->toPlainText().isEmpty()
        && !edCountry->currentText().isEmpty() && !edContact->text().isEmpty() && !edCity->text().isEmpty()
        && !edCategory->currentText().isEmpty();
    const bool running = AutoSpeedButton2->Swithced();
    if ((Index == 0 || Index == 1) && running)
        return kTabClosedWhileRunning;
    // The info tab needs nothing filled in, since it is where the missing values are entered.
    if (Index == 0)
        return QString();
    if (!valid)
        return kTabNeedsWebsiteInfo;
    if (FUnsaved)
        return kTabNeedsSavedInfo;
    if (Index == 2 && AutoListView->topLevelItemCount() == 0)
        return kTabNeedsEngine;
    if (Index == 3 && TreeView->topLevelItemCount() == 0)
        return kTabNeedsHistory;
    return QString();
}

void TSubmit::acSubmissionUpdate()
{
    for (int i = 0; i < pgcAutoSubmission->count(); ++i)
        pgcAutoSubmission->widget(i)->setEnabled(TabClosedReason(i).isEmpty());
}

void TSubmit::UpdateActions()
{
    // The data was not loaded and the window is about to close itself, so there is nothing to
    // bring up to date.
    if (FDataError)
        return;
    acSubmissionUpdate();
    btnAcceptProperties->setEnabled(FUnsaved);
    AddPageButton->setEnabled(!ComboEdit2->text().isEmpty() && ComboEdit2->isEnabled());
    // Needs two checked pages or more, and makes no sense while only the main page is submitted.
    SpeedButton6->setEnabled(checkedPageCount() > 1 && !CheckBox3->isChecked());
    CurrencyEdit2->setEnabled(cbCanResubmit->isChecked());
    PagesBox->setVisible(!CheckBox3->isChecked());
    // isVisibleTo asks for the label's own state even when its tab is hidden. isVisible would then
    // be false, and the label would be shown and scaled again at each tick.
    if (Label6->isVisibleTo(Panel6) != CheckBox3->isChecked()) {
        Label6->setVisible(CheckBox3->isChecked());
        scaleLabel6();
    }
    // The log pane shows once it has text.
    RichEdit->setVisible(!RichEdit->document()->isEmpty());
    bool child = false;
    focusedManualEngine(&child);
    btnManualSubmitNow->setEnabled(child);
    btnMakeRecord->setEnabled(child);
    QTreeWidgetItem *manual = ManualElTree->currentItem();
    // Besides a focused engine this needs an entry with text in its second column.
    btnResetRecord->setEnabled(child && manual && !manual->text(1).isEmpty());
    // The actions copy the state of their buttons, so both ways to a command open and close
    // together.
    acManualSubmitNow->setEnabled(btnManualSubmitNow->isEnabled());
    acManualMakeRecord->setEnabled(btnMakeRecord->isEnabled());
    acManualResetRecord->setEnabled(btnResetRecord->isEnabled());
    SpeedButton1->setEnabled(TreeView->currentItem() != nullptr);
    acDeleteHistoryItem->setEnabled(SpeedButton1->isEnabled());
    // A run counts as scanning here, so no site scan can be started beside it.
    const bool scanning = FScanning || (FSubmitter && FSubmitter->Busy());
    acScanSite->setEnabled(!scanning && ScanButton->isEnabled());
    acSelectAllPages->setEnabled(!CheckBox3->isChecked() && !FCurrentEngine.isEmpty());
    // The main page only: no page choice and no pages per day.
    for (QWidget *w : std::initializer_list<QWidget *>{ListView1, SpeedButton7, CurrencyEdit1})
        w->setEnabled(!CheckBox3->isChecked());
    // The page edit is closed during a scan or a run; AddPageButton follows it at the next tick.
    ComboEdit2->setEnabled(!CheckBox3->isChecked() && !FScanning && !(FSubmitter && FSubmitter->Busy()));
    MyrtaneX->setEnabled(!FBusy && !FPopulating);
}

// ---- close and terminate ------------------------------------------------------

void TSubmit::closeQuery(bool &CanClose)
{
    // A window without engine data must be allowed to close, because the constructor queues that
    // close itself.
    if (FDataError) {
        CanClose = true;
        return;
    }
    // Refused without a message: the queued load has still to finish.
    if (FLoading) {
        CanClose = false;
        return;
    }
    if (FBusy) {
        zb::platform::MessageDlg(kSubmissionToolName + QStringLiteral(" cannot to be closed while query is processing"),
                                 zb::platform::TMsgDlgType::mtWarning, zb::platform::mbCancel, this);
        CanClose = false;
        return;
    }
    if (FPopulating) {
        // The close is put off, not dropped. The wish is noted before the abort, so that it is
        // already known when the reading ends.
        FCloseAfterPopulate = true;
        closeLater(); // once the page reading has stopped
        if (FUILess)
            FUILess->Abort();
        CanClose = false;
        return;
    }
    CanClose = true;
}

void TSubmit::pluginTerminate()
{
    if (FDataError || !FSubmitter)
        return;
    // Saved before the work is stopped, so the site's values are written whatever happens in the
    // steps below.
    saveStoredValues();
    try {
        zb::platform::openRegKey(RegRoot::CurrentUser, settingsRoot() + QStringLiteral("\\Submitter"), true)
            .writeString(QStringLiteral("Number"), QString::number(FMode));
    } catch (const std::exception &e) {
        TalkToHost(QString::fromUtf8(e.what()), 1);
    }
    if (FScanJob)
        FScanJob->Stop();
    if (FSubmitter->Busy()) {
        // The clock stops first, and then the run it was timing.
        StopRunClock();
        FSubmitter->StopRun();
    }
    saveFiles();
}

void TSubmit::saveFiles()
{
    // Set before the writes, so that the destructor does not save a second time, even when one of
    // them fails.
    FSaved = true;
    try {
        FHistory.Save(WorkFolder + QStringLiteral("history.cds"), zb::platform::now());
    } catch (const std::exception &e) {
        // A history that cannot be written is reported, and the site's state and the rules are
        // still saved after it.
        TalkToHost(QStringLiteral("history.cds: ") + QString::fromUtf8(e.what()), 1);
    }
    saveSiteState();
    if (!FIni.Save(WorkFolder + QStringLiteral("register.ini")))
        TalkToHost(QStringLiteral("register.ini: ") + FIni.ErrorText(), 1);
}
