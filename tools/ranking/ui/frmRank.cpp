#include "tools/ranking/ui/frmRank.h"

#include "tools/ranking/ui/RankFrame.h"

#include "tools/ranking/engine/RankReports.h"
#include "tools/ranking/ui/Halsek32.h"
#include "tools/searchengine/RetPage.h"
#include "tools/searchengine/ui/ArchiveBox.h"
#include "tools/searchengine/ui/SeListBox.h"
#include "tools/searchengine/ui/SwitchSpeedBtn.h"
#include "tools/searchengine/ui/WebBox.h"

#include "components/controls/SanSplitter.h"
#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"
#include "platform/text/DateTime.h"
#include "platform/text/StringList.h"
#include "platform/ui/Dialogs.h"
#include "shared/zbcommon/MaxSUtils.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/ToolJob.h"
#include "shared/zbcommon/forms/OleControl.h"
#include "shared/zbcommon/forms/uProfileBox.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

using zb::platform::MessageDlg;
using zb::platform::TMsgDlgType;

const QString TfmRank::kDefaultSiteURL = QStringLiteral("www.zembra.example");

namespace {

const QString kCaption = QStringLiteral("Ranking");
const QString kToolFolder = QStringLiteral("Ranker");
const QString kNothingToScan =
    QStringLiteral("Please check if you have selected search engines or typed keywords to start the task.");
constexpr int kRecordRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
// Images of the work list: 1 a phrase, 15 an engine, 16 the header row of
// a phrase view; the others are the records' states.
constexpr int kImagePhrase = 1;
constexpr int kImageEngine = 15;
constexpr int kImageHeader = 16;
// The Status cell: its text starts right of the state's glyph; the
// Progress column keeps at least this much room when the Status column
// widens to a long status.
constexpr int kStatusTextLeft = 16 + 4;
constexpr int kStatusTextRight = 8;
constexpr int kProgressRoom = 80;
// The Progress cell's bar and the work list's background.
const QColor kBarColour(193, 220, 192);
const QColor kListColour(255, 255, 247);

QColor imageColour(int Image)
{
    switch (Image) {
    case stScanning: return QColor(0x30, 0x70, 0xD0);
    case stDone: return QColor(0x20, 0xA0, 0x40);
    case stError: return QColor(0xD0, 0x20, 0x20);
    case stNotFound: return QColor(0xD0, 0x70, 0x20);
    case stTimeout: return QColor(0xC0, 0xA0, 0x20);
    case stWaiting: return QColor(0x90, 0x90, 0x90);
    case stMixed: return QColor(0x80, 0x60, 0xC0);
    case stFinishedWithErrors: return QColor(0x90, 0x10, 0x10);
    case kImagePhrase: return QColor(0x50, 0x50, 0x50);
    case kImageEngine: return QColor(0x10, 0x40, 0x90);
    case kImageHeader: return QColor(0x10, 0x60, 0x60);
    default: return QColor(0xB0, 0xB0, 0xB0);
    }
}

// The window's image list: one small glyph per image number.
const QPixmap &image(int Image)
{
    static std::map<int, QPixmap> images;
    auto it = images.find(Image);
    if (it == images.end()) {
        QPixmap p(16, 16);
        p.fill(Qt::transparent);
        QPainter painter(&p);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(imageColour(Image));
        painter.setPen(Qt::NoPen);
        if (Image == kImagePhrase || Image == kImageEngine || Image == kImageHeader)
            painter.drawRect(QRectF(3, 3, 10, 10));
        else
            painter.drawEllipse(QRectF(3, 3, 10, 10));
        it = images.emplace(Image, p).first;
    }
    return it->second;
}

TSubTaskProgress *recordOf(const QTreeWidgetItem *Item)
{
    return Item ? reinterpret_cast<TSubTaskProgress *>(Item->data(0, kRecordRole).value<quintptr>()) : nullptr;
}

QToolButton *toolButton(QWidget *Parent, const char *Name, const QString &Text, const QString &Hint = QString())
{
    auto *b = new QToolButton(Parent);
    b->setObjectName(QLatin1String(Name));
    b->setText(Text);
    b->setToolTip(Hint.isEmpty() ? Text : Hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// Draws the Status and Progress cells from the row's record, read under the
// sub-task list's lock (the run's workers write the records meanwhile).
class TWorkCellDelegate : public QStyledItemDelegate
{
public:
    TWorkCellDelegate(TfmRank &Window, QObject *Parent) : QStyledItemDelegate(Parent), FWindow(Window) {}

    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        const auto *record =
            reinterpret_cast<const TSubTaskProgress *>(Index.siblingAtColumn(0).data(kRecordRole).value<quintptr>());
        if (Index.column() == 0 || !record) {
            QStyledItemDelegate::paint(Painter, Option, Index);
            return;
        }
        QStyleOptionViewItem background(Option);
        initStyleOption(&background, Index);
        background.text.clear();
        background.icon = QIcon();
        const QWidget *view = Option.widget;
        QStyle *style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, Painter, view);

        int state = 0, done = 0, total = 0;
        {
            std::lock_guard guard(FWindow.Run().SubTasks.Lock);
            state = record->State;
            done = record->Done;
            total = record->Total;
        }
        const QRect r = Option.rect;
        Painter->save();
        if (Index.column() == 1) {
            const QPixmap &glyph = image(state);
            Painter->drawPixmap(r.left() + 1, r.top() + (r.height() - glyph.height()) / 2, glyph);
            const QString text = FWindow.StatusCellText(record);
            Painter->setPen(Option.palette.color(QPalette::WindowText));
            // A status wider than the cell ends in "…" (its hint holds it whole).
            const QRect textRect = r.adjusted(kStatusTextLeft, 0, 0, 0);
            Painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                              Painter->fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
        } else if (Index.column() == 2 && total > 0) {
            // A total of 0 leaves the cell undrawn.
            QStyleOptionProgressBar bar;
            bar.rect = r.adjusted(0, 1, 0, -1);
            bar.minimum = 0;
            bar.maximum = total;
            bar.progress = std::clamp(done, 0, total);
            bar.textVisible = false;
            bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
            bar.palette = Option.palette;
            bar.palette.setColor(QPalette::Highlight, kBarColour);
            bar.palette.setColor(QPalette::Base, kListColour);
            bar.palette.setColor(QPalette::Window, kListColour);
            style->drawControl(QStyle::CE_ProgressBar, &bar, Painter, view);
            const qint64 percent = qint64(std::clamp(done, 0, total)) * 100 / total;
            Painter->setPen(Option.palette.color(QPalette::WindowText));
            Painter->drawText(r, Qt::AlignTop | Qt::AlignHCenter, QString::number(percent) + QLatin1Char('%'));
        }
        Painter->restore();
    }

private:
    TfmRank &FWindow;
};

// The results field: typing keeps the leading digits of the text (so "12a"
// leaves 12 and a "-" goes), and a number above the maximum becomes the
// maximum (1500 gives 1000) instead of the keystroke being refused.
class TPosSpinBox : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;

    QValidator::State validate(QString &Input, int &Pos) const override
    {
        qsizetype digits = 0;
        while (digits < Input.size() && Input.at(digits).isDigit())
            ++digits;
        Input.truncate(digits);
        if (!Input.isEmpty() && Input.toLongLong() > maximum())
            Input = QString::number(maximum());
        Pos = int(std::min<qsizetype>(Pos, Input.size()));
        if (Input.isEmpty())
            return QValidator::Intermediate;
        return Input.toInt() < minimum() ? QValidator::Intermediate : QValidator::Acceptable;
    }
    void fixup(QString &Input) const override
    {
        bool ok = false;
        const int value = Input.toInt(&ok);
        Input = QString::number(ok ? std::clamp(value, minimum(), maximum()) : this->value());
    }
};

} // namespace

// ---- TRankEvents -----------------------------------------------------------------

TRankEvents::TRankEvents(TfmRank &Window) : FWindow(Window) {}

void TRankEvents::SubTaskChanged(int Index)
{
    {
        std::lock_guard guard(FLock);
        FBatch.Changed.insert(Index);
    }
    FWindow.ProgressPending();
}

void TRankEvents::ProgressMaximum(int Maximum)
{
    {
        std::lock_guard guard(FLock);
        FBatch.Maximum = Maximum;
    }
    FWindow.ProgressPending();
}

void TRankEvents::ProgressBy(int Delta)
{
    {
        std::lock_guard guard(FLock);
        FBatch.Delta += Delta;
    }
    FWindow.ProgressPending();
}

void TRankEvents::TaskEnded()
{
    FGone = true;
    TRankingEvents::TaskEnded();
}

TRankEvents::Batch TRankEvents::Take()
{
    std::lock_guard guard(FLock);
    return std::exchange(FBatch, Batch{});
}

// ---- TfmRank: creation -----------------------------------------------------------

TfmRank::TfmRank(IHost *Host, const QStringList &SiteParameters, QWidget *Parent)
    : TPluginForm(Parent), FHost(Host), FEvents(*this), FDrainer([this] { drainProgress(); }, this)
{
    setObjectName(QStringLiteral("fmRank"));
    setWindowTitle(kCaption);
    // 670 x 424 would not fit the client area the host gives at its first
    // size (960 x 768, the Messenger docked): below 400 the inputs scroll.
    setMinimumSize(670, 400);
    resize(900, 600);
    TavrinProvider = new TTavrinProvider(this);
    TavrinProvider->setObjectName(QStringLiteral("TavrinProvider"));
    buildWindow();

    // Take over the host's interfaces.
    if (FHost) {
        FJobManager = FHost->GetJobManager();
        zb::com::ComPtr<IHost2> host2;
        if (FHost->QueryInterface(IHost2::IID, host2.putVoid()) == S_OK)
            FHost2 = host2;
    }
    FEvents.Window = Handle();
    FRun.Events = &FEvents;
    FRun.Host = FHost2;
    FRun.JobManager = FJobManager;
    FRun.Group = JobGroupId(Handle());

    try {
        FCoreFolder = TavrinProvider->Get_CorePath();
    } catch (const std::exception &) {
    }
    if (FCoreFolder.isEmpty())
        FCoreFolder = zb::platform::corePath();
    if (!FCoreFolder.endsWith(QLatin1Char('/')))
        FCoreFolder += QLatin1Char('/');
    FRankerFolder = FCoreFolder + kToolFolder + QLatin1Char('/');
    SetResultCacheFolder(FRankerFolder + QStringLiteral("Cache"));
    QDir().mkpath(FRankerFolder + QStringLiteral("Cache"));
    FProvider = std::make_unique<TTavrinProfilesProvider>(*TavrinProvider);
    FProfiler = std::make_unique<TRankerProfiler>(FProvider.get());
    FProfiler->ShowError = [this](const QString &Message) {
        MessageDlg(Message, TMsgDlgType::mtError, zb::platform::mbOK, this);
    };
    readGeneralSettings();
    TavrinProvider->OnGeneralChange = [this](QObject *) { readGeneralSettings(); };

    try {
        FSeList->Initialize(FCoreFolder, true);
    } catch (const std::exception &e) {
        talk(QString::fromUtf8(e.what()), 1);
    }
    FArchive->SetStream(kRankArchiveStream);
    FArchive->SetArcFileName(kRankArchiveFile);
    FArchive->SetDefaultRepPage(FRankerFolder + QStringLiteral("ReportTemplates/default.html"));

    OnCloseQuery = [this](QObject *, bool &CanClose) { pluginFormCloseQuery(CanClose); };

    // The projects drop-down reports the host's site (OnChangeProject), which
    // loads the project; without the projects control the window loads the
    // host's site itself.
    const QString id = zb::platform::valueOf(SiteParameters, QStringLiteral("ID"));
    try {
        MyrtaneX->CreateControl();
        MyrtaneX->SetDropDownWidth(300);
        MyrtaneX->SetDropDownHeight(100);
        MyrtaneX->LoadData(CLASS_RankPlg);
        MyrtaneX->SetCurrentSiteID(id);
    } catch (const std::exception &) {
    }
    if (!FProjectLoaded)
        MyrtaneXChangeProject(id, zb::platform::valueOf(SiteParameters, QStringLiteral("DESC")),
                              zb::platform::valueOf(SiteParameters, QStringLiteral("URL")));
    restorePlacement();
    FModified = false;
    zb::common::FollowSiteRefresh(MyrtaneX, CLASS_RankPlg, [this] { return FSiteID; },
                                  [this](const QString &Desc, const QString &Url) {
                                      FSiteDesc = Desc;
                                      FSiteURL = Url.isEmpty() ? kDefaultSiteURL : Url;
                                      UpdateCaption();
                                  });
    // The host configuration box's profile change: that profile's settings.
    zb::common::TGeneralSettingsLink *general = zb::common::GeneralSettingsOf(this, TavrinProvider);
    general->KeepOwnProfile(&FGeneralProfile, [this] { readGeneralSettings(); });
    general->ConfigBox();
    zb::common::TFormStorage *store = zb::common::SetupToolFrame(this, zb::ranking::kRankFrame);
    // The right pane fills what the engines pane leaves of the splitter: its
    // width is kept but never forced back. Forced in a window placed at
    // another width (the host's scroll bar shows while the window is being
    // maximized), it took the difference from the engines pane at every
    // reopening.
    QPointer<QWidget> right = findChild<QWidget *>(QStringLiteral("pnRight"));
    store->AddValue(
        QStringLiteral("pnRight.Width"), [right] { return QString::number(right ? right->width() : 0); },
        [](const QString &) {});

    connect(&FActionTimer, &QTimer::timeout, this, &TfmRank::UpdateActions);
    FActionTimer.start(200);
    UpdateActions();
}

TfmRank::~TfmRank()
{
    FActionTimer.stop();
    // The run's workers hold the window's records and events: a window that
    // goes while its run is going stops it and waits for the task to go.
    if (FRun.Running() || !FEvents.TaskGone()) {
        FRun.Stop();
        zb::common::WaitForJobsToEnd([this] { return !FEvents.TaskGone(); }, "Ranking");
    }
    FDrainer.Stop();
}

void TfmRank::buildWindow()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *dock = new QWidget(this);
    auto *dockLayout = new QHBoxLayout(dock);
    dockLayout->setContentsMargins(0, 0, 0, 0);
    DocMainToolbar = new QToolBar(dock);
    DocMainToolbar->setObjectName(QStringLiteral("DocMainToolbar"));
    DocMainToolbar->setWindowTitle(QStringLiteral("Ranking control panel"));
    tbbRanking = toolButton(DocMainToolbar, "tbbRanking", QStringLiteral("Check ranks"));
    tbbRanking->setCheckable(true);
    tbbRanking->setChecked(true);
    tbbReports = toolButton(DocMainToolbar, "tbbReports", QStringLiteral("Reports"));
    tbbReports->setCheckable(true);
    tbbRanking->setIcon(QIcon(image(kImageEngine)));
    tbbReports->setIcon(QIcon(image(kImageHeader)));
    for (QToolButton *b : {tbbRanking, tbbReports})
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    DocMainToolbar->addWidget(tbbRanking);
    DocMainToolbar->addWidget(tbbReports);
    // Caption modes of the main toolbar: glyphs and captions, or glyphs only.
    DocPopupTB = new QMenu(DocMainToolbar);
    DocPopupTB->setObjectName(QStringLiteral("DocPopupTB"));
    DocMItem1 = DocPopupTB->addAction(QStringLiteral("&Show buttons captions"));
    DocMItem1->setObjectName(QStringLiteral("DocMItem1"));
    DocMItem2 = DocPopupTB->addAction(QStringLiteral("&Hide buttons captions"));
    DocMItem2->setObjectName(QStringLiteral("DocMItem2"));
    for (QAction *item : {DocMItem1, DocMItem2})
        item->setCheckable(true);
    DocMItem1->setChecked(true);
    // Shown: each button takes the width it had (its "Tag"), else the
    // toolbar's button width 85; hidden: the width is kept in the "Tag" and
    // the button is 31 wide with a drop-down part, else 22.
    const auto captions = [this](bool Shown) {
        DocMItem1->setChecked(Shown);
        DocMItem2->setChecked(!Shown);
        DocMainToolbar->setUpdatesEnabled(false);
        for (QToolButton *b : {tbbRanking, tbbReports}) {
            if (Shown) {
                const int tag = b->property("Tag").toInt();
                b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                b->setFixedWidth(tag > 0 ? tag : 85);
            } else {
                b->setProperty("Tag", b->width());
                b->setToolButtonStyle(Qt::ToolButtonIconOnly);
                b->setFixedWidth(b->menu() ? 31 : 22);
            }
        }
        DocMainToolbar->setUpdatesEnabled(true);
    };
    connect(DocMItem1, &QAction::triggered, this, [captions] { captions(true); });
    connect(DocMItem2, &QAction::triggered, this, [captions] { captions(false); });
    DocMainToolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DocMainToolbar, &QToolBar::customContextMenuRequested, this,
            [this](const QPoint &At) { DocPopupTB->popup(DocMainToolbar->mapToGlobal(At)); });
    dockLayout->addWidget(DocMainToolbar);

    auto *projects = new QToolBar(dock);
    projects->setObjectName(QStringLiteral("RankProjectsToolbar"));
    MyrtaneX = new TMyrtaneX(projects);
    MyrtaneX->setObjectName(QStringLiteral("MyrtaneX"));
    MyrtaneX->setFixedWidth(177); // its splitter bar sizes it (the frame's SplitterProjects)
    projects->addWidget(MyrtaneX);
    MyrtaneX->OnChangingProject = [this](QObject *, const QString &, bool &Allow) { Allow = !FBusy && ConfirmLeave(); };
    MyrtaneX->OnChangeProject = [this](QObject *, const QString &Id, const QString &Desc, const QString &Url) {
        MyrtaneXChangeProject(Id, Desc, Url);
    };
    dockLayout->addWidget(projects);

    ProfilerSex = new QToolBar(dock);
    ProfilerSex->setObjectName(QStringLiteral("ProfilerSex"));
    ProfileBox = new TProfileBox(ProfilerSex);
    ProfileBox->setObjectName(QStringLiteral("ProfileBox"));
    ProfileBox->setMinimumWidth(120);
    ProfilerSex->addWidget(ProfileBox);
    ProfileBox->OnChangeProfile = [this](QObject *, const QString &Key) {
        if (FInProfileChange)
            return;
        try {
            ProfileBoxChangeProfile(Key, true);
        } catch (const std::exception &e) {
            MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::mtError, zb::platform::mbOK, this);
        }
    };
    ProfileBox->OnAddProfile = [this](QObject *, const QString &Root, const QString &Description, QString &Key) {
        profileBoxAddProfile(Root, Description, Key);
    };
    ProfileBox->OnDelProfile = [this](QObject *, const QString &, const QString &, const QString &Key, bool &Allow) {
        profileBoxDelProfile(Key, Allow);
    };
    tbbNew = toolButton(ProfilerSex, "tbbNew", QStringLiteral("New"), QStringLiteral("New profile"));
    aSaveProfile = new QAction(QStringLiteral("Save"), this);
    aSaveProfile->setObjectName(QStringLiteral("aSaveProfile"));
    aSaveProfile->setToolTip(QStringLiteral("Save profile"));
    aDeleteProfile = new QAction(QStringLiteral("Delete"), this);
    aDeleteProfile->setObjectName(QStringLiteral("aDeleteProfile"));
    aDeleteProfile->setToolTip(QStringLiteral("Delete profile"));
    tbbSave = toolButton(ProfilerSex, "tbbSave", QStringLiteral("Save"));
    tbbSave->setDefaultAction(aSaveProfile);
    tbbSaveAll = toolButton(ProfilerSex, "tbbSaveAll", QStringLiteral("Save as"), QStringLiteral("Save profile as"));
    tbbDelete = toolButton(ProfilerSex, "tbbDelete", QStringLiteral("Delete"));
    tbbDelete->setDefaultAction(aDeleteProfile);
    for (QToolButton *b : {tbbNew, tbbSave, tbbSaveAll, tbbDelete})
        ProfilerSex->addWidget(b);
    connect(tbbNew, &QToolButton::clicked, this, &TfmRank::tbbNewClick);
    connect(tbbSaveAll, &QToolButton::clicked, this, &TfmRank::tbbSaveAllClick);
    connect(aSaveProfile, &QAction::triggered, this, &TfmRank::SaveProfile);
    connect(aDeleteProfile, &QAction::triggered, this, [this] { ProfileBox->DeleteProfile(); });
    dockLayout->addWidget(ProfilerSex, 1);
    root->addWidget(dock);

    Note = new QStackedWidget(this);
    Note->setObjectName(QStringLiteral("Note"));
    root->addWidget(Note, 1);

    // Page "Ranking": the engines and the rest on either side of Splitter1.
    auto *rankingPage = new QWidget(Note);
    rankingPage->setObjectName(QStringLiteral("Ranking"));
    auto *pageLayout = new QHBoxLayout(rankingPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto *page = new zb::controls::TSanSplitter(Qt::Horizontal, rankingPage);
    page->setObjectName(QStringLiteral("Splitter1"));
    page->SetHotTrack(false);
    pageLayout->addWidget(page);
    auto *left = new QWidget(page);
    left->setObjectName(QStringLiteral("pnSearcEng"));
    left->setMinimumWidth(93);
    left->setMaximumWidth(350);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(2, 2, 2, 2);
    FSeList = new TSeListBox(left);
    FSeList->setObjectName(QStringLiteral("FSeList"));
    leftLayout->addWidget(FSeList);
    FSeList->OnCheckClickSe = [this](QObject *) { setModified(); };
    FSeList->OnInternationalCheckBox = [this](QObject *) { setModified(); };

    auto *right = new QWidget(page);
    right->setObjectName(QStringLiteral("pnRight"));
    auto *rightOuter = new QVBoxLayout(right);
    rightOuter->setContentsMargins(0, 0, 0, 0);
    // The rules, the phrases and the work list scroll inside the window when
    // it is lower than they need; the button row stays in sight below them.
    auto *inputs = new QScrollArea(right);
    inputs->setObjectName(QStringLiteral("sbInputs"));
    inputs->setWidgetResizable(true);
    inputs->setFrameShape(QFrame::NoFrame);
    auto *inputsPanel = new QWidget;
    inputsPanel->setObjectName(QStringLiteral("pnInputs"));
    inputs->setWidget(inputsPanel);
    rightOuter->addWidget(inputs, 1);
    auto *rightLayout = new QVBoxLayout(inputsPanel);
    rightLayout->setContentsMargins(2, 2, 2, 2);
    auto *top = new QGroupBox(QStringLiteral("Scan rules"), inputsPanel);
    top->setObjectName(QStringLiteral("pnTop"));
    auto *topLayout = new QVBoxLayout(top);
    chbForFirstFind = new QCheckBox(QStringLiteral("&Scan until the first entry found."), top);
    chbForFirstFind->setObjectName(QStringLiteral("chbForFirstFind"));
    chbCheckIfIndex = new QCheckBox(QStringLiteral("Check if web site indexed before scanning."), top);
    chbCheckIfIndex->setObjectName(QStringLiteral("chbCheckIfIndex"));
    gbUniqueText = new QGroupBox(QStringLiteral("Uniqe text on your Home page:"), top);
    gbUniqueText->setObjectName(QStringLiteral("gbUniqueText"));
    auto *uniqueLayout = new QVBoxLayout(gbUniqueText);
    edUniqueText = new QLineEdit(gbUniqueText);
    edUniqueText->setObjectName(QStringLiteral("edUniqueText"));
    uniqueLayout->addWidget(edUniqueText);
    gbUniqueText->setVisible(false);
    auto *posRow = new QHBoxLayout;
    posRow->addWidget(new QLabel(QStringLiteral("Number of results to scan:"), top));
    edPos = new TPosSpinBox(top);
    edPos->setObjectName(QStringLiteral("edPos"));
    edPos->setRange(10, 1000);
    edPos->setSingleStep(5);
    edPos->setValue(50);
    edPos->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    posRow->addWidget(edPos);
    posRow->addStretch();
    chbAutoRescan = new QCheckBox(QStringLiteral("Autorescan if Errors."), top);
    chbAutoRescan->setObjectName(QStringLiteral("chbAutoRescan"));
    chbAutoRescan->setVisible(false);
    topLayout->addWidget(chbForFirstFind);
    topLayout->addWidget(chbCheckIfIndex);
    topLayout->addWidget(gbUniqueText);
    topLayout->addLayout(posRow);
    rightLayout->addWidget(top);
    connect(chbForFirstFind, &QCheckBox::clicked, this, [this] { setModified(); });
    connect(chbAutoRescan, &QCheckBox::clicked, this, [this] { setModified(); });
    connect(chbCheckIfIndex, &QCheckBox::toggled, this, [this](bool On) {
        gbUniqueText->setVisible(On);
        if (On && gbUniqueText->isVisible())
            edUniqueText->setFocus();
        setModified();
    });
    connect(edPos, &QSpinBox::valueChanged, this, [this] { setModified(); });

    auto *keywords = new QGroupBox(QStringLiteral("Keywords and keyphrases"), inputsPanel);
    keywords->setObjectName(QStringLiteral("gbKeyWord"));
    auto *kwLayout = new QVBoxLayout(keywords);
    mKeyWord = new QPlainTextEdit(keywords);
    mKeyWord->setObjectName(QStringLiteral("mKeyWord"));
    mKeyWord->setLineWrapMode(QPlainTextEdit::NoWrap);
    mKeyWord->setToolTip(QStringLiteral("One keyword or key phrase per line"));
    kwLayout->addWidget(mKeyWord);
    rightLayout->addWidget(keywords, 1);
    connect(mKeyWord, &QPlainTextEdit::textChanged, this, [this] { setModified(); });

    stlWork = new QTreeWidget(inputsPanel);
    stlWork->setObjectName(QStringLiteral("stlWork"));
    stlWork->setRootIsDecorated(false);
    stlWork->setUniformRowHeights(true);
    stlWork->setSelectionBehavior(QAbstractItemView::SelectRows);
    stlWork->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stlWork->setStyleSheet(QStringLiteral("QTreeWidget { background: rgb(255, 255, 247); }"));
    stlWork->setItemDelegate(new TWorkCellDelegate(*this, stlWork));
    stlWork->header()->setStretchLastSection(true);
    connect(stlWork, &QTreeWidget::itemClicked, this, [this] { stlWorkClick(); });
    rightLayout->addWidget(stlWork, 2);

    auto *buttons = new QWidget(right);
    buttons->setObjectName(QStringLiteral("pnButton"));
    auto *buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    pnProgress = new QWidget(buttons);
    pnProgress->setObjectName(QStringLiteral("pnProgress"));
    auto *progressLayout = new QHBoxLayout(pnProgress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    JobProgress = new QProgressBar(pnProgress);
    JobProgress->setObjectName(QStringLiteral("JobProgress"));
    progressLayout->addWidget(JobProgress);
    pnProgress->setVisible(false);
    sbRescan = toolButton(buttons, "sbRescan", QStringLiteral("Rescan Errors"));
    sbRescan->setVisible(false);
    sbRun = new TSwitchSpeedBtn(buttons);
    sbRun->setObjectName(QStringLiteral("sbRun"));
    sbRun->setText(QStringLiteral("Start"));
    sbRun->setToolTip(QStringLiteral("Start rank checking"));
    sbRun->SetSwitchCaption(QStringLiteral("STOP"));
    sbRun->OnClick = [this](QObject *) { sbRunClick(); };
    sbRun->OnSwitchForwerd = [this](QObject *) { sbRunSwitchForwerd(); };
    sbRun->OnSwitchBack = [this](QObject *) { sbRun->SetSwitchable(true); };
    connect(sbRescan, &QToolButton::clicked, this, &TfmRank::sbRescanClick);
    buttonsLayout->addWidget(pnProgress, 1);
    buttonsLayout->addWidget(sbRescan);
    buttonsLayout->addWidget(sbRun);
    rightOuter->addWidget(buttons);
    page->addWidget(left);
    page->addWidget(right);
    page->setStretchFactor(1, 1);
    Note->addWidget(rankingPage);

    // Page "Reports".
    FArchive = new TArchiveBox(Note);
    FArchive->setObjectName(QStringLiteral("FArchive"));
    FArchive->SetMinHelpContext(4000);
    FArchive->SetShowProfileFilter(false);
    if (FArchive->N5)
        FArchive->N5->setVisible(false);
    Note->addWidget(FArchive);
    connect(tbbRanking, &QToolButton::clicked, this, [this] {
        showPage(0);
        tbbReports->setEnabled(FArchive->GetIsReportsExist());
    });
    connect(tbbReports, &QToolButton::clicked, this, [this] {
        showPage(1);
        FArchive->SetActiveReport(FArchive->ActiveReport());
    });
    SetupWorkColumns(QStringLiteral("Search Engine"));
}

void TfmRank::showPage(int Page)
{
    Note->setCurrentIndex(Page);
    tbbRanking->setChecked(Page == 0);
    tbbReports->setChecked(Page == 1);
}

void TfmRank::talk(const QString &Text, int Status)
{
    if (FHost2)
        FHost2->Talk(kCaption, FSiteID, Text, Status, zb::platform::now());
}

void TfmRank::readGeneralSettings()
{
    try {
        if (FGeneralProfile.isEmpty())
            FGeneralProfile = TavrinProvider->Get_LastProfile();
        TavrinProvider->ReadVistrelProfile(FGeneralProfile, GeneralSettings);
    } catch (const std::exception &) {
        // No provider in this process: the settings keep what they hold.
    }
}

QString TfmRank::uiKey() const
{
    QString root;
    try {
        root = TavrinProvider->Get_RegVistrelRoot();
    } catch (const std::exception &) {
        root = QStringLiteral("Software\\Zembra");
    }
    return root + QStringLiteral("\\") + kToolFolder + QStringLiteral("\\UI");
}

void TfmRank::savePlacement()
{
    try {
        const zb::platform::RegKey key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, uiKey(), true);
        key.writeString(QStringLiteral("WindowStatFlag"), QStringLiteral("1"));
        key.writeString(QStringLiteral("ow1"), QString::number(stlWork->columnWidth(0)));
        key.writeString(QStringLiteral("ow2"), QString::number(stlWork->columnWidth(1)));
    } catch (const std::exception &) {
    }
}

void TfmRank::restorePlacement()
{
    try {
        const zb::platform::RegKey key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, uiKey());
        if (!key.exists())
            return;
        bool ok1 = false, ok2 = false;
        const int w1 = key.readString(QStringLiteral("ow1")).toInt(&ok1);
        const int w2 = key.readString(QStringLiteral("ow2")).toInt(&ok2);
        stlWork->setColumnWidth(0, ok1 && w1 > 0 ? w1 : 90);
        stlWork->setColumnWidth(1, ok2 && w2 > 0 ? w2 : 190);
    } catch (const std::exception &) {
    }
}

// ---- project ---------------------------------------------------------------------

void TfmRank::UpdateCaption()
{
    setWindowTitle(kCaption + QStringLiteral(" :: ") + FSiteDesc + QStringLiteral(" :: ") + FSiteURL);
}

void TfmRank::MyrtaneXChangeProject(const QString &SiteID, const QString &SiteDesc, const QString &SiteURL)
{
    FProjectLoaded = true;
    ClearWork();
    FProfileNotLoaded = false;
    FSiteDesc = SiteDesc;
    FSiteURL = SiteURL.isEmpty() ? kDefaultSiteURL : SiteURL;
    UpdateCaption();
    FSiteID = SiteID.isEmpty() ? QStringLiteral("Zembra") : SiteID;
    FSiteFolder = FRankerFolder + FSiteID + QLatin1Char('/');
    QDir().mkpath(FSiteFolder);
    if (FArchive->Fwb)
        FArchive->Fwb->SetSendMail(false);
    FArchive->SetRoot(FSiteFolder);
    FRun.SiteID = FSiteID;
    FRun.SiteURL = FSiteURL;
    FRun.SiteFolder = FSiteFolder;
    FRun.CorePath = FCoreFolder;
    // The loading step: an error ends it quietly; the window keeps what it
    // loaded so far.
    try {
        QString projects;
        try {
            projects = TavrinProvider->Get_RegProjects();
        } catch (const std::exception &) {
            projects = QStringLiteral("Software\\Zembra\\Projects");
        }
        FRankerKey = projects + QStringLiteral("\\") + FSiteID + QStringLiteral("\\") + kToolFolder;
        loadUniqueText();
        FProfiler->SetRoot(FRankerKey);
        FGeneralProfile.clear();
        FPluginProfile.clear();
        QString key;
        FProfiler->ReadProfile(FRankerKey, FGeneralProfile, key, QString(), FPluginProfile);
        FInProfileChange = true;
        try {
            ProfileBox->SetRegKey(FRankerKey);
            ProfileBox->SetLastProfile(key);
        } catch (...) {
            FInProfileChange = false;
            throw;
        }
        FInProfileChange = false;
        ProfileBoxChangeProfile(key, false);
        FBusy = false;
    } catch (const std::exception &) {
        FInProfileChange = false;
    }
    RefreshArchive();
}

void TfmRank::loadUniqueText()
{
    const zb::platform::RegKey key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, FRankerKey, true);
    edUniqueText->setText(key.readString(QStringLiteral("UniqueText")));
}

void TfmRank::saveUniqueText()
{
    if (FRankerKey.isEmpty())
        return;
    try {
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, FRankerKey, true)
            .writeString(QStringLiteral("UniqueText"), edUniqueText->text());
    } catch (const std::exception &e) {
        talk(QString::fromUtf8(e.what()), 1);
    }
}

void TfmRank::RefreshArchive()
{
    FArchive->SetRoot(FSiteFolder);
    FArchive->SetProfile(FProfileDescription);
    if (FArchive->LoadArchive())
        FArchive->RebuildTree();
    if (!FArchive->GetIsReportsExist() && tbbReports->isChecked())
        showPage(0);
    tbbReports->setEnabled(FArchive->GetIsReportsExist());
    FArchive->SelectLastReport();
}

// ---- work list -------------------------------------------------------------------

void TfmRank::ClearWork()
{
    stlWork->clear();
    FRun.ClearRows();
    ShowRescanButton(false);
}

void TfmRank::SetupWorkColumns(const QString &FirstCaption)
{
    int w0 = 90, w1 = 190;
    if (stlWork->columnCount() >= 3 && stlWork->headerItem()->text(1) == QStringLiteral("Status")) {
        w0 = stlWork->columnWidth(0);
        w1 = stlWork->columnWidth(1);
    }
    stlWork->setColumnCount(3);
    stlWork->setHeaderLabels({FirstCaption, QStringLiteral("Status"), QStringLiteral("Progress")});
    stlWork->setColumnWidth(0, w0);
    stlWork->setColumnWidth(1, w1);
}

void TfmRank::FillWorkList()
{
    stlWork->setUpdatesEnabled(false);
    stlWork->clear();
    QList<QTreeWidgetItem *> rows;
    for (TSubTaskProgress *row : FRun.EngineRows) {
        auto *item = new QTreeWidgetItem({row->EngineName, QString(), QString()});
        item->setToolTip(0, row->EngineName);
        item->setIcon(0, QIcon(image(kImageEngine)));
        item->setData(0, kRecordRole, QVariant::fromValue(quintptr(row)));
        rows << item;
    }
    stlWork->addTopLevelItems(rows);
    RefreshStatusCells();
    stlWork->setUpdatesEnabled(true);
}

void TfmRank::RefreshStatusCells()
{
    // The cell's text and hint are the status the delegate draws: a status
    // wider than its column shows whole in the hint (and to anything that
    // reads the list, such as a screen reader).
    const QFontMetrics metrics(stlWork->font());
    int wanted = 0;
    for (int i = 0; i < stlWork->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = stlWork->topLevelItem(i);
        const TSubTaskProgress *record = recordOf(item);
        if (!record)
            continue;
        const QString text = StatusCellText(record);
        if (item->text(1) != text) {
            item->setText(1, text);
            item->setToolTip(1, text);
        }
        wanted = std::max(wanted, kStatusTextLeft + metrics.horizontalAdvance(text) + kStatusTextRight);
    }
    // The column widens to its longest status as far as the Progress column
    // keeps its room; it never narrows (the user's width stays).
    const int room = stlWork->viewport()->width() - stlWork->columnWidth(0) - kProgressRoom;
    const int width = std::min(wanted, room);
    if (width > stlWork->columnWidth(1))
        stlWork->setColumnWidth(1, width);
}

void TfmRank::RedrawRow(const TSubTaskProgress *Record)
{
    for (int i = 0; i < stlWork->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = stlWork->topLevelItem(i);
        if (recordOf(item) == Record) {
            const QModelIndex first = stlWork->indexFromItem(item, 0);
            QRect r = stlWork->visualRect(first);
            r.setLeft(0);
            r.setRight(stlWork->viewport()->width());
            stlWork->viewport()->update(r);
            return;
        }
    }
}

QString TfmRank::StatusCellText(const TSubTaskProgress *Record)
{
    int state = 0, found = 0;
    QString text;
    {
        std::lock_guard guard(FRun.SubTasks.Lock);
        state = Record->State;
        found = Record->FoundCount;
        text = Record->StatusText;
    }
    if (!FRun.StoppedByUser() || state == stDone)
        return text;
    if (found != 0)
        return QString::number(found) + PagesFoundText(found) + QStringLiteral(" - terminated by user.");
    return QStringLiteral("Terminated by user.");
}

void TfmRank::stlWorkClick()
{
    QTreeWidgetItem *selected = stlWork->currentItem();
    if (!selected)
        return;
    TSubTaskProgress *record = recordOf(selected);
    if (!record) {
        // The header row of a phrase view: back to the engines.
        SetupWorkColumns(QStringLiteral("Search Engine"));
        const TSubTaskProgress *parent =
            stlWork->topLevelItemCount() > 1 && recordOf(stlWork->topLevelItem(1))
                ? recordOf(stlWork->topLevelItem(1))->Parent
                : nullptr;
        FillWorkList();
        for (int i = 0; parent && i < stlWork->topLevelItemCount(); ++i) {
            if (recordOf(stlWork->topLevelItem(i)) == parent)
                stlWork->setCurrentItem(stlWork->topLevelItem(i));
        }
        return;
    }
    if (record->Children.empty())
        return;
    const std::vector<TSubTaskProgress *> children = record->Children;
    const QString engine = record->EngineName;
    stlWork->setUpdatesEnabled(false);
    stlWork->clear();
    auto *header = new QTreeWidgetItem({engine, QString(), QString()});
    header->setToolTip(0, engine);
    header->setIcon(0, QIcon(image(kImageHeader)));
    QList<QTreeWidgetItem *> rows{header};
    for (TSubTaskProgress *child : children) {
        auto *item = new QTreeWidgetItem({child->KeywordPhrase, QString(), QString()});
        item->setToolTip(0, child->KeywordPhrase);
        item->setIcon(0, QIcon(image(kImagePhrase)));
        item->setData(0, kRecordRole, QVariant::fromValue(quintptr(child)));
        rows << item;
    }
    stlWork->addTopLevelItems(rows);
    stlWork->setUpdatesEnabled(true);
    SetupWorkColumns(QStringLiteral("Keywords and keyphrases"));
    RefreshStatusCells();
}

// ---- run control -----------------------------------------------------------------

void TfmRank::sbRunClick()
{
    if (mKeyWord->toPlainText().trimmed().isEmpty() || !FSeList->HasChecked()) {
        zb::platform::ShowMessage(kNothingToScan, this);
        sbRun->SetSwitchable(false);
        return;
    }
    // The settings as they are now: the attempts and the task's inputs.
    readGeneralSettings();
    if (sbRun->Swithced() && FRunning) {
        // The button stays "STOP" until the run has ended.
        FRun.Stop();
        sbRun->SetSwitchable(false);
        RefreshStatusCells();
        stlWork->viewport()->update();
        return;
    }
    FRunning = true;
    sbRun->SetSwitchable(true);
}

void TfmRank::sbRunSwitchForwerd()
{
    if (mKeyWord->toPlainText().trimmed().isEmpty() || !FSeList->HasChecked() || !FRunning) {
        sbRun->SetSwitchable(true);
        sbRun->SwitchBack();
        sbRun->SetSwitchable(false);
        FRunning = false;
        return;
    }
    const bool rescan = FRescanMode;
    if (!rescan) {
        stlWork->clear();
        FRun.ClearRows();
        FSeList->GetSeInfoList(FRun.Engines);
    }
    JobProgress->setRange(0, 100);
    JobProgress->setValue(0);
    pnProgress->setVisible(true);
    sbRun->SetSwitchable(false);

    // A rescan redoes the last run's records with the last run's inputs,
    // whatever the controls hold now.
    if (!rescan)
        setRunInputs();
    FEvents.Started();
    QString error;
    bool started = false;
    try {
        started = FRun.Start(rescan, &error);
    } catch (const std::exception &e) {
        talk(QString::fromUtf8(e.what()), 1);
        talk(QStringLiteral("The task cannot be started !"), 1);
    }
    if (!started) {
        // The run control told the host's log; the display ends through 2134.
        FEvents.TaskEnded();
        sbRun->SetSwitchable(true);
        return;
    }
    ++FRunsStarted;
    JobProgress->setValue(1);
    prepareRun(rescan);
}

void TfmRank::setRunInputs()
{
    FRun.Phrases = mKeyWord->toPlainText().split(QLatin1Char('\n'));
    FRun.Depth = edPos->value();
    FRun.FirstFind = chbForFirstFind->isChecked();
    FRun.CheckIfIndex = chbCheckIfIndex->isChecked();
    FRun.UniqueText = chbCheckIfIndex->isChecked() ? edUniqueText->text().trimmed() : QString();
    FRun.ProfileName = FProfileKey;
    FRun.ProfileDescription = FProfileDescription;
    const THostConfiguration &g = GeneralSettings;
    FRun.RetriesCount = g.RetriesCount;
    FRun.AutoRescan = chbAutoRescan->isChecked();
    FRun.Timeout = g.Timeout > 0 ? g.Timeout : 30;
    FRun.UserAgent = g.HTTP_UserAgent;
    if (g.Proxy_Mode == 1) {
        FRun.ProxyHost.clear();
        FRun.ProxyPort.clear();
        FRun.ProxyBypass.clear();
    } else {
        FRun.ProxyHost = g.HTTP_Proxy.section(QLatin1Char(':'), 0, 0);
        FRun.ProxyPort = g.HTTP_Proxy.contains(QLatin1Char(':')) ? g.HTTP_Proxy.section(QLatin1Char(':'), 1) : QString();
        FRun.ProxyBypass = g.Proxy_Exclude;
    }
    FRun.ProxyUser = g.HTTP_Authentication ? g.HTTP_UserName : QString();
    FRun.ProxyPassword = g.HTTP_Authentication ? g.HTTP_Password : QString();
    try {
        FRun.StyleSheetFile = TavrinProvider->Get_CSSFilename();
    } catch (const std::exception &) {
        FRun.StyleSheetFile.clear();
    }
    FRun.General = g;
}

void TfmRank::prepareRun(bool Rescan)
{
    lockControls(true);
    ShowRescanButton(false);
    if (!Rescan) {
        SetupWorkColumns(QStringLiteral("Search Engine"));
        FillWorkList();
    }
}

void TfmRank::lockControls(bool Locked)
{
    FBusy = Locked;
    for (QWidget *w : std::initializer_list<QWidget *>{ProfilerSex, MyrtaneX, FSeList, mKeyWord, chbForFirstFind,
                                                       chbCheckIfIndex, gbUniqueText, edPos})
        w->setEnabled(!Locked);
    UpdateActions();
}

void TfmRank::unlockControls(bool ShowRescan)
{
    FRescanMode = false;
    lockControls(false);
    ShowRescanButton(ShowRescan);
}

void TfmRank::ShowRescanButton(bool Show)
{
    sbRescan->setVisible(Show);
}

void TfmRank::sbRescanClick()
{
    if (!FRun.NextRescan())
        return;
    FRescanMode = true;
    sbRun->click();
    if (!FRunning)
        FRescanMode = false;
}

void TfmRank::drainProgress()
{
    const TRankEvents::Batch batch = FEvents.Take();
    if (batch.Maximum >= 0)
        JobProgress->setMaximum(std::max(1, batch.Maximum));
    if (batch.Delta != 0)
        JobProgress->setValue(std::clamp(JobProgress->value() + batch.Delta, 0, JobProgress->maximum()));
    for (int index : batch.Changed)
        subTaskChanged(index);
    if (!batch.Changed.empty())
        RefreshStatusCells();
}

void TfmRank::subTaskChanged(int Index)
{
    FRun.RecomputeEngineRow(Index);
    const TSubTaskProgress *record = nullptr;
    {
        std::lock_guard guard(FRun.SubTasks.Lock);
        if (Index >= 0 && size_t(Index) < FRun.SubTasks.Items.size())
            record = FRun.SubTasks.Items[size_t(Index)];
    }
    if (!record)
        return;
    RedrawRow(record);
    RedrawRow(record->Parent);
}

bool TfmRank::handleMessage(zb::platform::UINT Msg, zb::platform::WPARAM W, zb::platform::LPARAM L,
                            zb::platform::LRESULT &Result)
{
    Result = 0;
    switch (Msg) {
    case WM_RANK_REPORTS_READY: {
        const auto [first, second] = TakeReportPaths(W, L);
        reportsReady(first, second);
        return true;
    }
    case WM_RANK_TASK_ENDED:
        taskEnded();
        return true;
    case WM_RANK_SUBTASK_CHANGED:
        subTaskChanged(int(W));
        RefreshStatusCells();
        return true;
    default:
        return false;
    }
}

void TfmRank::reportsReady(const QString &First, const QString &Second)
{
    if ((!First.isEmpty() || !Second.isEmpty()) && FArchive->LoadArchive())
        FArchive->RebuildTree();
    if (FArchive->GetIsReportsExist())
        tbbReports->setEnabled(true);
    if (chbAutoRescan->isChecked() && FRun.AnyUnfinished())
        return;
    if (!First.isEmpty()) {
        showPage(1);
        FArchive->SelectReport(First);
    }
    if (!Second.isEmpty())
        FArchive->SelectReport(Second);
}

void TfmRank::taskEnded()
{
    if (!FRunning && !FBusy && sbRun->Swithced() == false) {
        // A failed start: nothing ran.
        pnProgress->setVisible(false);
        return;
    }
    FDrainer.DrainNow();
    pnProgress->setVisible(false);
    const bool rescan = FRun.Ended();
    unlockControls(rescan);
    RefreshStatusCells();
    if (FRun.StoppedByUser())
        stlWork->viewport()->update();
    sbRun->SwitchBack();
    sbRun->SetSwitchable(false);
    FRunning = false;
    if (FCloseWhenStopped) {
        QPointer<TfmRank> self(this);
        QMetaObject::invokeMethod(this, [self] { if (self) self->close(); }, Qt::QueuedConnection);
        return;
    }
    // An automatic rescan leaves the rows whose engine let every attempt
    // time out; "Rescan Errors" still asks them.
    if (chbAutoRescan->isChecked() && sbRescan->isVisible() && FRun.RescanWouldRun(true)) {
        FRun.AutomaticRescan = true;
        sbRescanClick();
        FRun.AutomaticRescan = false;
    }
}

void TfmRank::pluginFormCloseQuery(bool &CanClose)
{
    CanClose = false;
    if (FBusy && FCloseWhenStopped) {
        // Asked again while the run it stopped ends: the same answer.
        closeLater();
        return;
    }
    if (FBusy) {
        const QString text = windowTitle() + QStringLiteral("\r\n\r\n")
                             + QStringLiteral("The task is running! Are you sure you want to cancel it?");
        if (MessageDlg(text, TMsgDlgType::mtConfirmation, zb::platform::mbYes | zb::platform::mbNo, this)
            == zb::platform::mrYes) {
            FCloseWhenStopped = true;
            closeLater(); // once the run has stopped
            sbRun->click();
        }
        return;
    }
    CanClose = ConfirmLeave();
    if (CanClose)
        savePlacement();
}

// ---- profiles --------------------------------------------------------------------

void TfmRank::loadProfileValues()
{
    FProfiler->ReadOptions(FProfileKey);
    FProfileValues = FProfiler->Options;
}

void TfmRank::ProfileBoxChangeProfile(const QString &ProfileKey, bool FromControl)
{
    if (!FSavingAs && !FCreatingNew && FromControl && !FProfileNotLoaded && IsModified()) {
        if (SaveProfileQuery(Handle(), FProfileDescription + QLatin1Char('\''))) {
            SaveProfile();
            QuerySaveProfile();
        }
    }
    ClearWork();
    FProfileKey = ProfileKey;
    FPluginProfile.clear();
    FGeneralProfile.clear();
    QString last;
    FProfiler->ReadProfile(FRankerKey, FGeneralProfile, last, ProfileKey, FPluginProfile);
    try {
        TavrinProvider->Set_LastProfile(FGeneralProfile);
    } catch (const std::exception &) {
    }
    readGeneralSettings();
    loadProfileValues();
    if (!FSavingAs) {
        FArchive->SetProfile(ProfileBox->currentText());
        SettingsToForm(FProfileValues);
    }
    FProfileDescription = ProfileBox->currentText();
    RefreshArchive();
    FProfileNotLoaded = false;
    FModified = FCreatingNew || FSavingAs;
}

void TfmRank::FormToSettings(TRankSiteGenReg &Values)
{
    Values.International = FSeList->InternationalCheckBox && FSeList->InternationalCheckBox->isChecked();
    Values.KeyWords = zb::platform::commaText(mKeyWord->toPlainText().split(QLatin1Char('\n')));
    Values.ForFirstFind = chbForFirstFind->isChecked();
    Values.CheckIfIndex = chbCheckIfIndex->isChecked();
    Values.AutoRescan = chbAutoRescan->isChecked();
    Values.StopPlace = edPos->value();
    Values.Selected_SE = FSeList->GetCheckedList();
    switch (FArchive->GroopTipe()) {
    case gtDateTipe: Values.GroupType = 1; break;
    case gtTipe: Values.GroupType = 2; break;
    default: Values.GroupType = 0; break;
    }
    FModified = false;
}

void TfmRank::SettingsToForm(const TRankSiteGenReg &Values)
{
    const QStringList lines = zb::platform::fromCommaText(Values.KeyWords);
    mKeyWord->setPlainText(lines.join(QLatin1Char('\n')));
    if (FSeList->InternationalCheckBox && FSeList->InternationalCheckBox->isChecked() != Values.International)
        FSeList->InternationalCheckBox->click();
    chbForFirstFind->setChecked(Values.ForFirstFind);
    chbCheckIfIndex->setChecked(Values.CheckIfIndex);
    gbUniqueText->setVisible(Values.CheckIfIndex);
    // The hidden box is checked whatever the profile stored.
    chbAutoRescan->setChecked(true);
    edPos->setValue(std::clamp(Values.StopPlace, edPos->minimum(), edPos->maximum()));
    switch (Values.GroupType) {
    case 1: FArchive->SetGroopTipe(gtDateTipe); break;
    case 2: FArchive->SetGroopTipe(gtTipe); break;
    default: FArchive->SetGroopTipe(gtDateTime); break;
    }
    FSeList->SetCheckedList(Values.Selected_SE);
    FModified = false;
}

bool TfmRank::IsModified()
{
    return FModified || FSeList->GetCheckedList() != FProfileValues.Selected_SE;
}

void TfmRank::SaveProfile()
{
    FormToSettings(FProfileValues);
    try {
        FProfiler->WriteProfile(FRankerKey, FGeneralProfile, FProfileKey, FPluginProfile);
        FProfiler->Options = FProfileValues;
        FProfiler->WriteOptions(FProfileKey);
    } catch (const std::exception &e) {
        MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::mtError, zb::platform::mbOK, this);
    }
    FModified = false;
}

bool TfmRank::QuerySaveProfile()
{
    bool answer = true;
    if (!FProfileNotLoaded && !FProfileKey.isEmpty() && IsModified()) {
        const int r = MessageDlg(SaveProfileChangesText(windowTitle(), FProfileDescription + QLatin1Char('\'')),
                                 TMsgDlgType::mtConfirmation,
                                 zb::platform::mbYes | zb::platform::mbNo | zb::platform::mbCancel
                                     | zb::platform::mbHelp,
                                 this, 4385);
        if (r == zb::platform::mrYes)
            SaveProfile();
        answer = r == zb::platform::mrYes || r == zb::platform::mrNo;
    }
    saveUniqueText();
    return answer;
}

bool TfmRank::ConfirmLeave()
{
    bool answer = true;
    try {
        answer = QuerySaveProfile();
        if (answer && !FProfileKey.isEmpty())
            FProfiler->WriteProfile(FRankerKey, FGeneralProfile, FProfileKey, FPluginProfile);
    } catch (const std::exception &) {
    }
    return answer;
}

bool TfmRank::ProfileExists(const QString &Name) const
{
    for (int i = 0; i < ProfileBox->count(); ++i) {
        if (ProfileBox->itemText(i).compare(Name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void TfmRank::askProfileName(bool SaveAs)
{
    const QString caption = SaveAs ? QStringLiteral("Save as...") : QStringLiteral("Create new profile");
    const QString prompt = SaveAs ? QStringLiteral("Profile name") : QStringLiteral("Profile");
    // Each question is the user's: a refused name asks again only when the
    // user says so.
    for (;;) {
        QString name;
        if (!zb::platform::InputQuery(caption, prompt, name, this) || name.trimmed().isEmpty())
            return;
        name = name.trimmed();
        if (ProfileExists(name)) {
            const QString text =
                QStringLiteral("Profile \"%1\" alredy exists ! \r\nDo you want to enter another profile name ?").arg(name);
            if (MessageDlg(text, TMsgDlgType::mtWarning, zb::platform::mbYes | zb::platform::mbNo, this)
                == zb::platform::mrYes)
                continue;
            return;
        }
        bool &flag = SaveAs ? FSavingAs : FCreatingNew;
        flag = true;
        try {
            ProfileBox->AppendProfile(name);
            SaveProfile();
        } catch (const std::exception &e) {
            MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::mtError, zb::platform::mbOK, this);
        }
        flag = false;
        UpdateActions();
        return;
    }
}

void TfmRank::tbbNewClick()
{
    askProfileName(false);
}

void TfmRank::tbbSaveAllClick()
{
    askProfileName(true);
}

void TfmRank::profileBoxAddProfile(const QString &Root, const QString &Description, QString &Key)
{
    TTavrinProvider *p = ProfileBox->Provider();
    p->LockProfilesList(Root, 1);
    try {
        Key = p->AddProfile(Root, Description);
    } catch (...) {
        p->UnLockProfilesList(Root);
        throw;
    }
    p->UnLockProfilesList(Root);
}

void TfmRank::profileBoxDelProfile(const QString &Key, bool &Allow)
{
    if (MessageDlg(QStringLiteral("Are you sure you really want to delete this profile?"), TMsgDlgType::mtConfirmation,
                   zb::platform::mbYes | zb::platform::mbNo, this)
        != zb::platform::mrYes) {
        Allow = false;
        return;
    }
    FModified = false;
    try {
        FProfiler->DeleteProfile(Key);
    } catch (const std::exception &e) {
        MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::mtError, zb::platform::mbOK, this);
        Allow = false;
        return;
    }
    Allow = true;
    FProfileNotLoaded = true;
}

void TfmRank::UpdateActions()
{
    aSaveProfile->setEnabled(!FBusy && !FProfileKey.isEmpty() && IsModified());
    // The "default" profile is never deleted: its Delete is off, not silent.
    aDeleteProfile->setEnabled(ProfileBox->count() >= 2 && !FBusy && !FCreatingNew
                               && FProfileKey.compare(QLatin1String("default"), Qt::CaseInsensitive) != 0);
}
