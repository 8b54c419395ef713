/*
 * Runs a two-panel FTP window: RightFrame shows the local computer, LeftFrame the site's server,
 * and the column between them shows the FTP state and offers connect and copy. A site choice goes
 * through changeProject and LoadSiteProfile into Site, the working copy that the panels, the
 * settings dialog and SaveState share. ApplyProfile then posts WM_INITPANELS, and initPanels
 * rebuilds both panels once neither is busy. State reports come back through
 * LeftFrameChangeFTPState, which sets the display and, through FtpState and Connected, the enabled
 * commands. Suppress holds back saving and rebuilding during start-up and the connect-time dialog.
 */
#include "tools/uploader/ui/frmUploader.h"

#include "tools/uploader/ui/UploaderFrame.h"

#include "tools/uploader/ui/UploaderRules.h"

#include "filemanager/controls/uSTControlsVNodes.h"
#include "filemanager/ftp/FtpListingLimit.h"
#include "filemanager/nodes/STDesktopVNode.h"
#include "filemanager/nodes/STFilesThread.h"
#include "platform/com/ComServer.h"
#include "platform/registry/Registry.h"
#include "platform/text/DateTime.h"
#include "platform/text/StringList.h"
#include "platform/ui/Dialogs.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/forms/OleControl.h"

#include <QtCore/QDir>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using zb::platform::valueOf;

namespace {

// Also a segment of the registry key that placementKey builds, so another text here moves the
// stored position as well as changing the title.
const QString kUploaderName = QStringLiteral("Uploader");
// The uploader's plug-in class, for the projects tree's data.
constexpr QUuid kPluginClass{0xF70B4A1E, 0x8518, 0x4D8D, 0xB8, 0x7B, 0x7A, 0x75, 0xA5, 0x96, 0xBA, 0xB7};
// The 84 pixels leave 7 beside the 77 of btn_Connect; fitStateColumn keeps that margin when it
// widens the column.
constexpr int kStateColumnWidth = 84;
constexpr int kConnectButtonWidth = 77;
const QString kCloseRefused = QStringLiteral("You cannot close Rirudu Vozeruz while it is connected!")
                              + QLatin1Char('\r') + QStringLiteral("Press \"Cancel\" or \"Disconnect\" to disconnect. ");

// The settings dialog while an uploader window shows it.
TfrmUploaderConfig *s_settings = nullptr;

// The state column's animation: a ring of twelve dots, one lit per frame
// while connecting; a fuller ring turning while the site works.
QPixmap animationFrame(int Frame)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // With the origin at the centre, the dot drawn at (0, -11) moves round the ring by the 30
    // degree turn that ends each pass; twelve passes make the full circle.
    p.translate(16, 16);
    const bool working = Frame >= 17;
    const int lit = working ? (Frame - 17) % 12 : Frame % 12;
    for (int i = 0; i < 12; ++i) {
        // The rest frame lights no dot and frame 16 all twelve, so both are tested before the
        // running pattern. While working, the dot before the lit one is lit too: frame 20 gives
        // lit 3, so dots 2 and 3 are green, while frame 3 lights dot 3 alone.
        const bool on = Frame == kAnimationRestFrame ? false : Frame == 16 ? true : (i == lit || (working && (i + 1) % 12 == lit));
        p.setBrush(on ? QColor(0x00, 0x80, 0x00) : QColor(0xC0, 0xC0, 0xC0));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(0, -11), 2.5, 2.5);
        p.rotate(30);
    }
    return pm;
}

// btn_Copy: a push-button face with a drop-down segment at the right, the
// direction's arrow in the face and the caption in bold at the bottom.
class TCopyButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

protected:
    // Draws the whole button without calling the base class, so an icon or a style's hover look
    // does not appear. The picture follows the default action, which UpdateActions switches
    // between upload, download and the panel's cancel action.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect r = rect();
        const bool down = isDown() || isChecked();
        // A pressed button moves its caption, but not its picture, one pixel right and down.
        const int s = down ? 2 : 1;
        p.setPen(palette().color(down ? QPalette::Dark : QPalette::Light));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        // The drop-down segment, 13 pixels wide.
        const QRect arrow(r.right() - 13, r.top(), 13, r.height());
        p.drawLine(arrow.topLeft(), arrow.bottomLeft());
        p.setBrush(palette().color(isEnabled() ? QPalette::ButtonText : QPalette::Mid));
        p.setPen(Qt::NoPen);
        const QPoint c = arrow.center();
        p.drawPolygon(QPolygon({c + QPoint(-3, -1), c + QPoint(3, -1), c + QPoint(0, 2)}));
        // The face's picture: the copy direction.
        const QAction *a = defaultAction();
        const QString name = a ? a->objectName() : QString();
        // The picture is a 32 pixel square. At the 65 x 52 pixels set in buildStateColumn, left is
        // 21 / 2 + 2 = 12 and top is 16 / 2 - 2 = 6.
        const int left = (width() - 44) / 2 + 2;
        const int top = ((height() - 4) - 32) / 2 - 2;
        const QRect img(left, top, 32, 32);
        p.setBrush(isEnabled() ? QColor(0x20, 0x60, 0xC0) : palette().color(QPalette::Mid));
        const QPoint m = img.center();
        // The object names given in buildActions choose the arrow; an action with another name,
        // such as the panel's cancel action, gets the plain square.
        if (name == QLatin1String("ac_Upload"))
            p.drawPolygon(QPolygon({m + QPoint(-10, -8), m + QPoint(6, -8), m + QPoint(6, -14), m + QPoint(14, 0),
                                    m + QPoint(6, 14), m + QPoint(6, 8), m + QPoint(-10, 8)}));
        else if (name == QLatin1String("ac_Download"))
            p.drawPolygon(QPolygon({m + QPoint(10, -8), m + QPoint(-6, -8), m + QPoint(-6, -14), m + QPoint(-14, 0),
                                    m + QPoint(-6, 14), m + QPoint(-6, 8), m + QPoint(10, 8)}));
        else
            p.drawRect(img.adjusted(8, 8, -8, -8));
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        p.setPen(palette().color(isEnabled() ? QPalette::ButtonText : QPalette::Mid));
        const QString caption = text();
        const QFontMetrics fm(f);
        // The 5 pixels taken off move the caption left, away from the drop-down segment. drawText
        // wants the baseline, hence the added ascent.
        p.drawText((width() - fm.horizontalAdvance(caption)) / 2 - 5 + s, height() - fm.height() - 4 + s + fm.ascent(),
                   caption);
    }
};

// Adding the action to Owner is what makes its key work: with this shortcut context the key counts
// while Owner or a widget inside it has the focus. An empty Key leaves the action without a
// shortcut, and a HelpContext of 0 leaves the property unset.
QAction *makeAction(QWidget *Owner, const char *Name, const QString &Caption, const QKeySequence &Key = {},
                    int HelpContext = 0)
{
    auto *a = new QAction(Caption, Owner);
    a->setObjectName(QLatin1String(Name));
    if (!Key.isEmpty()) {
        a->setShortcut(Key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    if (HelpContext)
        a->setProperty("HelpContext", HelpContext);
    Owner->addAction(a);
    return a;
}

} // namespace

// ---- TSTCommandPanel -------------------------------------------------------

TSTCommandPanel::TSTCommandPanel(QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("CommandPanel"));
}

// Both progress messages can change which children are visible, so the row is laid out again.
// Other messages return false and count as not handled here.
bool TSTCommandPanel::handleMessage(zb::platform::UINT Msg, zb::platform::WPARAM, zb::platform::LPARAM,
                                    zb::platform::LRESULT &)
{
    if (Msg != PM_PROGRESS_SHOWN && Msg != PM_PROGRESS_GONE)
        return false;
    Arrange();
    return true;
}

void TSTCommandPanel::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    Arrange();
}

// Shares the width equally among the visible direct children and makes the panel as high as the
// tallest of them needs; with none it shrinks to height 0 and takes no room in the window.
void TSTCommandPanel::Arrange()
{
    QList<QWidget *> shown;
    for (QWidget *w : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            shown << w;
    // A progress window is never made lower than it allows (it would then
    // reach below the window).
    int height = 0;
    for (QWidget *w : shown)
        height = std::max({height, w->sizeHint().height(), w->minimumHeight()});
    setFixedHeight(shown.isEmpty() ? 0 : height);
    if (shown.isEmpty())
        return;
    // Whole pixels only: three windows in 1000 pixels get 333 each, and one pixel at the right
    // stays empty.
    const int each = width() / int(shown.size());
    for (int i = 0; i < shown.size(); ++i)
        shown[i]->setGeometry(i * each, 0, each, height);
}

// ---- TTUploader ------------------------------------------------------------

TTUploader::TTUploader(IHost *Host, const QStringList &SiteParameters, QWidget *Parent)
    : TPluginForm(Parent), m_host(Host)
{
    setObjectName(QStringLiteral("TUploader"));
    setProperty("HelpContext", 8000);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    m_provider = std::make_unique<TTavrinProvider>();
    m_profiles = std::make_unique<TTavrinProfilesProvider>(*m_provider);
    buildWindow();
    OnCloseQuery = [this](QObject *, bool &CanClose) { closeQuery(CanClose); };
    m_animation.setInterval(kAnimationFrameMs);
    connect(&m_animation, &QTimer::timeout, this, [this] { animationStep(); });

    // While Suppress is set, loading the first site neither saves nor starts the panels: SaveState
    // returns at once and LoadSiteProfile skips ApplyProfile. The one ApplyProfile call after it
    // is cleared then starts the panels once.
    Suppress = true;
    ResourceDescription = valueOf(SiteParameters, QStringLiteral("DESC"));
    ResourceURL = valueOf(SiteParameters, QStringLiteral("URL"));
    ResourceID = valueOf(SiteParameters, QStringLiteral("ID"));
    FolderID = valueOf(SiteParameters, QStringLiteral("FID"));
    // The ID must not stay empty, because the projects tree and the plugin root are both addressed
    // by it. The two fallbacks are independent: a site with an ID but no URL keeps its ID.
    if (ResourceID.isEmpty())
        ResourceID = QStringLiteral("Zembra");
    if (ResourceURL.isEmpty())
        ResourceURL = QStringLiteral("www.zembra.com");
    startProjects(SiteParameters);
    Suppress = false;
    ApplyProfile();
    // The general settings of the site's general profile, read again when
    // they change or the host's configuration box switches profiles.
    zb::common::TGeneralSettingsLink *general = zb::common::GeneralSettingsOf(this, m_provider.get());
    general->KeepOwnProfile(&GeneralProfile);
    general->OnChange = [this](const THostConfiguration &Settings) { GeneralSettings = Settings; };
    general->ConfigBox();
    zb::common::TFormStorage *store = zb::common::SetupToolFrame(this, zb::uploader::kUploaderFrame);
    // The panels' list style, the sizes of their path drop-downs and their
    // lists' column widths.
    for (TCustomDrivePanel *panel : {LeftFrame, RightFrame}) {
        const QString name = panel->objectName();
        // The store keeps the readers and writers beyond this loop, so they hold the panel through
        // a QPointer. It turns null when the destructor deletes the panel; a reader then gives an
        // empty text and a writer does nothing.
        const QPointer<TCustomDrivePanel> p(panel);
        const auto size = [&](const char *Value, int (TCustomDrivePanel::*Read)() const,
                              void (TCustomDrivePanel::*Write)(int)) {
            store->AddValue(
                name + QLatin1Char('.') + QLatin1String(Value), [p, Read] { return p ? QString::number((p->*Read)()) : QString(); },
                [p, Write](const QString &v) {
                    bool ok = false;
                    const int n = v.toInt(&ok);
                    // Takes a whole number above zero: "411" is applied, while "0", "-5" and
                    // "wide" leave the size that buildWindow set.
                    if (p && ok && n > 0)
                        (p->*Write)(n);
                });
        };
        size("PopupEditWidth", &TCustomDrivePanel::PopupEditWidth, &TCustomDrivePanel::SetPopupEditWidth);
        size("PopupWidth", &TCustomDrivePanel::PopupWidth, &TCustomDrivePanel::SetPopupWidth);
        size("PopupHeight", &TCustomDrivePanel::PopupHeight, &TCustomDrivePanel::SetPopupHeight);
        // Each panel's own column widths (the frame would keep both lists
        // under their one name, "ListView").
        store->AddValue(
            name + QStringLiteral(".ColumnWidths"), [p] { return p ? p->ColumnWidths() : QString(); },
            [p](const QString &v) {
                if (p)
                    p->SetColumnWidths(v);
            });
        store->AddValue(
            name + QStringLiteral(".ListStyle"), [p] { return p ? QString::number(int(p->ListStyle())) : QString(); },
            [p](const QString &v) {
                if (p)
                    p->SetListStyle(TViewStyle(v.toInt()));
            });
    }
}

// The panels are deleted here by hand, because as plain child widgets they would go in the QWidget
// base destructor, after Site, Editors and the other members that their handlers use have been
// destroyed.
TTUploader::~TTUploader()
{
    m_animation.stop();
    // The panels stop their roots as they go; nothing of that reaches this
    // window's handlers, which are gone by then.
    for (TCustomDrivePanel *panel : {LeftFrame, RightFrame}) {
        panel->OnCanConnection = nullptr;
        panel->OnCanDisconnect = nullptr;
        panel->OnChangeFTPState = nullptr;
        panel->OnChangeActive = panel->OnChangeVisibleButton = nullptr;
        panel->OnOpenFile = panel->OnCloseFile = nullptr;
    }
    delete LeftFrame;
    delete RightFrame;
    // The panels wait for their jobs; the editors' forms go with their tabs.
    for (auto &editor : Editors)
        editor.reset();
}

// The actions come first because the toolbar and the state column put them into their buttons.
// fitStateColumn runs after both panels exist, because it measures captions of LeftFrame's
// actions.
void TTUploader::buildWindow()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildActions();

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ControlBar1"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    AuditProjectsToolbar = new QToolBar(QStringLiteral("Projects Toolbar"), bar);
    AuditProjectsToolbar->setObjectName(QStringLiteral("AuditProjectsToolbar"));
    AuditProjectsToolbar->setMovable(false);
    AuditProjectsToolbar->setProperty("HelpContext", 8003);
    AuditProfileToolbar = new QToolBar(QStringLiteral("Profiles Toolbar"), bar);
    AuditProfileToolbar->setObjectName(QStringLiteral("AuditProfileToolbar"));
    AuditProfileToolbar->setMovable(false);
    AuditProfileToolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    AuditProfileToolbar->addAction(acProfile);
    AuditProfileToolbar->widgetForAction(acProfile)->setObjectName(QStringLiteral("tbbProfile"));
    barRow->addWidget(AuditProjectsToolbar);
    barRow->addWidget(AuditProfileToolbar);
    barRow->addStretch(1);
    outer->addWidget(bar);

    pc_Main = new QTabWidget(this);
    pc_Main->setObjectName(QStringLiteral("pc_Main"));
    pc_Main->setTabPosition(QTabWidget::South);
    ts_Uploader = new QWidget(pc_Main);
    ts_Uploader->setObjectName(QStringLiteral("ts_Uploader"));
    pc_Main->addTab(ts_Uploader, QStringLiteral("Uploader"));
    pc_Main->setTabsClosable(true);
    // The first tab holds the panels and must stay. Its close button is removed on both sides,
    // since the side it stands on depends on the style.
    pc_Main->tabBar()->setTabButton(0, QTabBar::RightSide, nullptr);
    pc_Main->tabBar()->setTabButton(0, QTabBar::LeftSide, nullptr);
    connect(pc_Main, &QTabWidget::tabCloseRequested, this, [this](int Index) { closeEditorTab(Index); });
    outer->addWidget(pc_Main, 1);

    auto *row = new QHBoxLayout(ts_Uploader);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The names do not tell the place: RightPanel, the local side, is added to the row first and
    // so stands at the left. applyWidthRule fixes its width, and LeftPanel takes the rest through
    // its stretch of 1.
    RightPanel = new QWidget(ts_Uploader);
    RightPanel->setObjectName(QStringLiteral("RightPanel"));
    RightFrame = new TCustomDrivePanel(RightPanel);
    RightFrame->setObjectName(QStringLiteral("RightFrame"));
    (new QVBoxLayout(RightPanel))->addWidget(RightFrame);
    RightPanel->layout()->setContentsMargins(0, 0, 0, 0);
    CentralSplitter = buildStateColumn();
    LeftPanel = new QWidget(ts_Uploader);
    LeftPanel->setObjectName(QStringLiteral("LeftPanel"));
    LeftFrame = new TCustomDrivePanel(LeftPanel);
    LeftFrame->setObjectName(QStringLiteral("LeftFrame"));
    (new QVBoxLayout(LeftPanel))->addWidget(LeftFrame);
    LeftPanel->layout()->setContentsMargins(0, 0, 0, 0);
    fitStateColumn();
    row->addWidget(RightPanel);
    row->addWidget(CentralSplitter);
    row->addWidget(LeftPanel, 1);
    RightFrame->SetPopupEditWidth(326);
    RightFrame->SetPopupWidth(411);
    RightFrame->SetPopupHeight(240);
    LeftFrame->SetPopupEditWidth(350);
    LeftFrame->SetPopupWidth(350);
    LeftFrame->SetPopupHeight(240);

    CommandPanel = new TSTCommandPanel(this);
    CommandPanel->setFixedHeight(0);
    outer->addWidget(CommandPanel);

    for (TCustomDrivePanel *panel : {LeftFrame, RightFrame}) {
        panel->Nodes()->SetOwnerForm(this);
        // One strip at the bottom of the window collects the progress windows of both panels;
        // TSTCommandPanel lays them out side by side.
        panel->Nodes()->ProgressParent = CommandPanel;
        panel->OnChangeActive = [this](TCustomDrivePanel *P) { panelActivated(P); };
        panel->OnOpenFile = [this](TCustomDrivePanel *, IQuendel *E) { LeftFrameOpenFile(E); };
        panel->OnCloseFile = [this](TCustomDrivePanel *, IQuendel *E) { LeftFrameCloseFile(E); };
    }
    LeftFrame->OnInit = [this](TCustomDrivePanel *S, TSTVirtualNodes *N, TSTBaseVNode *&R) { LeftFrameInit(S, N, R); };
    RightFrame->OnInit = [this](TCustomDrivePanel *S, TSTVirtualNodes *N, TSTBaseVNode *&R) { RightFrameInit(S, N, R); };
    LeftFrame->OnCanConnection = [this](TSTBaseFTPVNode *S, bool &C) { LeftFrameCanConnection(S, C); };
    // A refusal counts for an attempt that LeftFrameCanConnection accepted. The flag stays set
    // until ApplyProfile clears it, and makes the next attempt with an empty password open the
    // settings dialog.
    LeftFrame->OnLogonRefused = [this](TSTBaseFTPVNode *) { LogonRefused = LogonRefused || ConnectAccepted; };
    // Saves before the disconnect, while the FTP panel can still tell its current folder. The flag
    // is not touched, so this handler does not refuse.
    LeftFrame->OnCanDisconnect = [this](TSTBaseFTPVNode *, bool &) { SaveState(); };
    LeftFrame->OnChangeFTPState = [this](TSTBaseFTPVNode *R, TSTFTPState S) { LeftFrameChangeFTPState(R, S); };
    LeftFrame->OnChangeVisibleButton = [this](TCustomDrivePanel *) { LeftFrameChangeVisibleButton(); };
    // The window starts on the local side, so btn_Copy offers an upload first.
    RightFrame->Activate();
    LeftFrame->Deactivate();
}

QWidget *TTUploader::buildStateColumn()
{
    auto *column = new QWidget(ts_Uploader);
    column->setObjectName(QStringLiteral("CentralSplitter"));
    column->setFixedWidth(kStateColumnWidth);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(2, 8, 2, 8);
    lb_State = new QLabel(column);
    lb_State->setObjectName(QStringLiteral("lb_State"));
    lb_State->setTextFormat(Qt::PlainText);
    lb_State->setAlignment(Qt::AlignCenter);
    AnimatedImage = new QLabel(column);
    AnimatedImage->setObjectName(QStringLiteral("AnimatedImage"));
    AnimatedImage->setFixedSize(32, 32);
    setFrame(kAnimationRestFrame);
    btn_Connect = new QToolButton(column);
    btn_Connect->setObjectName(QStringLiteral("btn_Connect"));
    btn_Connect->setFixedSize(kConnectButtonWidth, 33);
    btn_Connect->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QFont bold = btn_Connect->font();
    bold.setBold(true);
    btn_Connect->setFont(bold);
    btn_Connect->setProperty("HelpContext", 8010);
    btn_Copy = new TCopyButton(column);
    btn_Copy->setObjectName(QStringLiteral("btn_Copy"));
    btn_Copy->setFont(bold); // its caption is drawn bold
    btn_Copy->setFixedSize(65, 52);
    pm_CopyFiles = new QMenu(this);
    pm_CopyFiles->setObjectName(QStringLiteral("pm_CopyFiles"));
    pm_CopyFiles->addAction(QStringLiteral("Copy all files"), this, [this] { CopyCommand(ac_CopyAll); });
    pm_CopyFiles->addAction(QStringLiteral("Upload changed today"), this, [this] { CopyCommand(ac_CopyChanged); });
    btn_Copy->setMenu(pm_CopyFiles);
    // Splits the button: the face triggers the default action, and the segment at the right opens
    // the menu.
    btn_Copy->setPopupMode(QToolButton::MenuButtonPopup);
    btn_Copy->setDefaultAction(ac_Upload);
    for (QWidget *w : std::initializer_list<QWidget *>{lb_State, AnimatedImage, btn_Connect, btn_Copy})
        v->addWidget(w, 0, Qt::AlignHCenter);
    v->addStretch(1);
    return column;
}

void TTUploader::fitStateColumn()
{
    // Each button is as wide as its drawn size or as its longest caption
    // needs in the user's font ("Disconnect" and "Download" in bold were cut
    // short), and the column as wide as its widest button.
    const auto fit = [](QToolButton *Button, std::initializer_list<const QAction *> Shown) {
        // The captions are put on the button one after the other just to read its size hint. The
        // text it had is restored, since btn_Copy already shows its action by now.
        const QString was = Button->text();
        int width = Button->width();
        for (const QAction *a : Shown) {
            Button->setText(a->text());
            width = std::max(width, Button->sizeHint().width());
        }
        Button->setText(was);
        Button->setFixedWidth(width);
        return width;
    };
    const int widest = std::max(fit(btn_Connect, {LeftFrame->ac_FTPConnect, LeftFrame->ac_FTPDisconnect}),
                                fit(btn_Copy, {ac_Upload, ac_Download, LeftFrame->ac_FTPCancel}));
    // Keeps the margin of 84 - 77 = 7 pixels: with buttons no wider than 77 the column stays at
    // 84, and a widest button of 90 makes it 97.
    CentralSplitter->setFixedWidth(std::max(kStateColumnWidth, widest + kStateColumnWidth - kConnectButtonWidth));
}

// The file commands ask ActivePanel() at the moment they fire, so one action serves both sides.
// Upload and Download have a fixed direction instead.
void TTUploader::buildActions()
{
    acCopyFile = makeAction(this, "acCopyFile", QStringLiteral("Copy (F5)"), Qt::Key_F5, 8010);
    acDeleteFile = makeAction(this, "acDeleteFile", QStringLiteral("Delete (F8)"), Qt::Key_F8, 8011);
    // Del has its own action because it needs the guard below, which F8 does not have.
    AcDeleteFile1 = makeAction(this, "AcDeleteFile1", QStringLiteral("AcDeleteFile1"), Qt::Key_Delete);
    acRemoveFile = makeAction(this, "acRemoveFile", QStringLiteral("Remove (F6)"), Qt::Key_F6);
    acMakeDir = makeAction(this, "acMakeDir", QStringLiteral("Make folder (F7)"), Qt::Key_F7, 8012);
    acRename = makeAction(this, "acRename", QStringLiteral("Rename (Shift+F6)"), QKeySequence(Qt::SHIFT | Qt::Key_F6));
    acRefresh = makeAction(this, "acRefresh", QStringLiteral("Refresh (Ctrl+R)"), QKeySequence(Qt::CTRL | Qt::Key_R), 8006);
    acView = makeAction(this, "acView", QStringLiteral("View (F3)"), Qt::Key_F3, 8008);
    acEdit = makeAction(this, "acEdit", QStringLiteral("Edit (F4)"), Qt::Key_F4, 8017);
    acSelectAll = makeAction(this, "acSelectAll", QStringLiteral("Select all"), QKeySequence(Qt::CTRL | Qt::Key_A), 8018);
    acChangeAttr = makeAction(this, "acChangeAttr", QStringLiteral("Attributes"));
    acDirUp = makeAction(this, "acDirUp", QStringLiteral("acDirUp"), Qt::Key_Backspace);
    acProfile = makeAction(this, "acProfile", QStringLiteral(" Connection Settings "), QKeySequence(Qt::CTRL | Qt::Key_P), 8007);
    acSwapPanel = makeAction(this, "acSwapPanel", QStringLiteral("Swap panels"), QKeySequence(Qt::CTRL | Qt::Key_U));
    acExit = makeAction(this, "acExit", QStringLiteral("Close"), QKeySequence(Qt::ALT | Qt::Key_X));
    acConnect = makeAction(this, "acConnect", QStringLiteral("Connect"), {}, 8020);
    acDisconnect = makeAction(this, "acDisconnect", QStringLiteral("Disconnect"));
    acAbort = makeAction(this, "acAbort", QStringLiteral("Abort"));
    acPWD = makeAction(this, "acPWD", QStringLiteral("PWD"));
    acCWD = makeAction(this, "acCWD", QStringLiteral("CWD"));
    ac_Upload = makeAction(this, "ac_Upload", QStringLiteral("Upload"));
    ac_Download = makeAction(this, "ac_Download", QStringLiteral("Download"));
    ac_CopyAll = makeAction(this, "ac_CopyAll", QStringLiteral("Upload all files"));
    ac_CopySelect = makeAction(this, "ac_CopySelect", QStringLiteral("Selected"));
    ac_CopySelect->setCheckable(true);
    ac_CopySelect->setChecked(true);
    ac_CopyChanged = makeAction(this, "ac_CopyChanged", QStringLiteral("Upload changed today"));

    connect(acCopyFile, &QAction::triggered, this, [this] { CopyCommand(acCopyFile); });
    connect(ac_CopyAll, &QAction::triggered, this, [this] { CopyCommand(ac_CopyAll); });
    connect(ac_Upload, &QAction::triggered, this, [this] { Upload(hc_Selected); });
    connect(ac_CopyChanged, &QAction::triggered, this, [this] { Upload(hc_Changed); });
    connect(ac_Download, &QAction::triggered, this, [this] { Download(); });
    const auto del = [this] { ActivePanel()->DeleteSelected(); };
    connect(acDeleteFile, &QAction::triggered, this, del);
    connect(AcDeleteFile1, &QAction::triggered, this, [this, del] {
        // Del while a name is edited edits the name.
        auto *list = static_cast<TSTVirtualListView *>(ActivePanel()->ListView);
        if (pc_Main->currentWidget() == ts_Uploader && !list->GetEditHandle())
            del();
    });
    connect(acMakeDir, &QAction::triggered, this, [this] {
        if (ActivePanel()->MakeFolder())
            ActivePanel()->Refresh();
    });
    connect(acRename, &QAction::triggered, this, [this] { ActivePanel()->RenameFocused(); });
    connect(acRefresh, &QAction::triggered, this, [this] { ActivePanel()->Refresh(); });
    const auto open = [this](bool ViewOnly) {
        // The error is shown here, since an exception must not travel out through Qt's signal
        // delivery.
        try {
            ActivePanel()->OpenSelected(ViewOnly);
        } catch (const std::exception &e) {
            zb::platform::MessageDlg(QString::fromLocal8Bit(e.what()), zb::platform::TMsgDlgType::mtError,
                                     zb::platform::mbOK, this);
        }
    };
    connect(acView, &QAction::triggered, this, [open] { open(true); });
    connect(acEdit, &QAction::triggered, this, [open] { open(false); });
    connect(acSelectAll, &QAction::triggered, this, [this] { ActivePanel()->SelectAll(); });
    connect(acChangeAttr, &QAction::triggered, this, [this] { ActivePanel()->ChangeAttributes(); });
    connect(acDirUp, &QAction::triggered, this, [this] {
        // Backspace, like Del, belongs to the name editor while a name is edited, and must not
        // move the panel while another tab is in front.
        if (pc_Main->currentWidget() == ts_Uploader && !ActivePanel()->ListView->GetEditHandle())
            ActivePanel()->GotoUp();
    });
    connect(acProfile, &QAction::triggered, this, [this] { ShowSettings(); });
    connect(acSwapPanel, &QAction::triggered, this, [this] { swapPanels(); });
    connect(acExit, &QAction::triggered, this, [this] { close(); });
}

// ---- site and profile ------------------------------------------------------

void TTUploader::startProjects(const QStringList &SiteParameters)
{
    // Set when the tree reports a site during start-up. If it stays false, because the tree failed
    // or did not call back, the site given by the host is loaded directly at the end.
    bool loaded = false;
    try {
        MyrtaneX = new TMyrtaneX(AuditProjectsToolbar);
        MyrtaneX->setObjectName(QStringLiteral("MyrtaneX"));
        MyrtaneX->setFixedSize(250, 22); // its splitter bar sizes it (the frame's SplitterProjects)
        MyrtaneX->setProperty("HelpContext", 8013);
        AuditProjectsToolbar->addWidget(MyrtaneX);
        // Saves the site that is being left, while Site, Profiler and ResourceID still belong to
        // it. ProfileChanged is raised so that SaveState writes the record even if no folder or
        // mask has moved.
        MyrtaneX->OnChangingProject = [this](QObject *, const QString &, bool &) {
            ProfileChanged = true;
            SaveState();
            ProfileChanged = false;
        };
        // The handlers are set before CreateControl, LoadData and SetCurrentSiteID, so that a site
        // reported during one of those calls is not missed.
        MyrtaneX->OnChangeProject = [this, &loaded](QObject *, const QString &Id, const QString &Desc,
                                                    const QString &Url) {
            loaded = true;
            changeProject(Id, Desc, Url);
        };
        MyrtaneX->OnRefresh = [this](QObject *, TUpdateFlag Flag) {
            try {
                MyrtaneX->LoadData(kPluginClass);
                // For these two flag values the site's description and address are read again as
                // well. Both COM calls must succeed; otherwise the old texts stay and the panels
                // are not started anew.
                if (int(Flag) == 0 || int(Flag) == 2) {
                    zb::com::ComPtr<IProjects> projects;
                    QStringList lines;
                    if (zb::com::CoCreateInstance(CLASS_Projects, projects) == S_OK
                        && projects->GetProjectInfo(ResourceID, &lines) == S_OK) {
                        ResourceDescription = valueOf(lines, QStringLiteral("DESC"));
                        ResourceURL = valueOf(lines, QStringLiteral("URL"));
                        ApplyProfile();
                    }
                }
            } catch (const std::exception &) {
                // The tree and the caption keep what they showed.
            }
        };
        MyrtaneX->CreateControl();
        MyrtaneX->SetDropDownWidth(300);
        MyrtaneX->SetDropDownHeight(100);
        MyrtaneX->LoadData(kPluginClass);
        MyrtaneX->SetCurrentSiteID(ResourceID);
    } catch (const std::exception &) {
        // No projects tree in this process: the window works on the host's site.
    }
    // The start-up handler refers to the local variable loaded, which ends with this function, so
    // it is replaced before the return. The control can exist even after a failure above, if that
    // came after its creation.
    if (MyrtaneX)
        MyrtaneX->OnChangeProject = [this](QObject *, const QString &Id, const QString &Desc, const QString &Url) {
            changeProject(Id, Desc, Url);
        };
    if (!loaded)
        changeProject(ResourceID, ResourceDescription, ResourceURL);
    (void)SiteParameters;
}

// The three fields are set before LoadSiteProfile, which builds the plugin root from ResourceID
// and passes ResourceURL on. ProfileChanged makes the next SaveState that is not suppressed write
// the record even when nothing has moved.
void TTUploader::changeProject(const QString &SiteID, const QString &Desc, const QString &Url)
{
    ProfileChanged = true;
    ResourceID = SiteID;
    ResourceDescription = Desc;
    ResourceURL = Url;
    LoadSiteProfile();
}

// Each step needs the one before: the plugin root follows from the site, the profiler works on
// that root, ReadProfile deals with the profile names, and these choose the general settings and
// the record for LoadSite. Site is a copy; what changes in it reaches the profiler through
// WriteSiteRecord.
void TTUploader::LoadSiteProfile()
{
    PluginRoot = UploaderPluginRoot(m_provider->Get_RegProjects(), ResourceID);
    Profiler = std::make_unique<TUploaderProfiler>(m_profiles.get(), PluginRoot);
    Profiler->ShowError = [this](const QString &Text) { zb::platform::ShowMessage(Text, this); };
    Profiler->ReadProfile(PluginRoot, GeneralProfile, ProfileName, QString(), PluginProfile);
    m_provider->ReadVistrelProfile(GeneralProfile, GeneralSettings);
    Profiler->LoadSite(ProfileName, GeneralSettings, ResourceURL);
    Site = Profiler->Site;
    if (!Suppress)
        ApplyProfile();
}

// Shows the site in the title and starts the panels anew. The start-up is posted, not called, so
// it runs from the message loop and not in the middle of the constructor, a dialog's save or an
// event of the projects tree.
void TTUploader::ApplyProfile()
{
    Resizing = true;
    setWindowTitle(kUploaderName + QStringLiteral(" :: ") + ResourceDescription + QStringLiteral(" :: ") + ResourceURL);
    Resizing = false;
    // A newly applied profile has neither an accepted connection nor a refusal, so an empty
    // password gets one more try before the dialog asks for one.
    ConnectAccepted = false;
    LogonRefused = false;
    // The parameter is reversed: AutoLogon sends 0, and handleMessage turns 0 into
    // initPanels(true), which connects.
    if (!Suppress)
        zb::platform::postMessage(Handle(), WM_INITPANELS, Site.AutoLogon ? 0 : 1, 0);
}

void TTUploader::SettingsSaved()
{
    ApplyProfile();
}

// Serves the settings dialog as well as SaveState. ProfileChanged is cleared last: if SaveSite
// throws, the flag is still set and the record still counts as unsaved.
void TTUploader::WriteSiteRecord()
{
    Profiler->Site = Site;
    Profiler->SaveSite(ProfileName);
    ProfileChanged = false;
}

bool TTUploader::handleMessage(zb::platform::UINT Msg, zb::platform::WPARAM W, zb::platform::LPARAM,
                               zb::platform::LRESULT &)
{
    if (Msg != WM_INITPANELS)
        return false;
    // A root that is inside a command (its client runs this loop) or has
    // jobs must not go: the start-up waits for them.
    if (LeftFrame->Busy() || RightFrame->Busy()) {
        // Posts the same message again after 50 ms, with W kept so that the wish to connect is not
        // lost, and so on until both panels are free. The timer is tied to this window and ends
        // with it.
        QTimer::singleShot(50, this, [this, W] { zb::platform::postMessage(Handle(), WM_INITPANELS, W, 0); });
        return true;
    }
    initPanels(W == 0);
    return true;
}

// Rebuilds the FTP side, then the local side, then the display and the commands. An empty mask is
// replaced in Site itself, so the record holds the mask the panel really uses.
void TTUploader::initPanels(bool Connect)
{
    // The FTP panel.
    Connected = false;
    FtpState = sfIdle;
    if (Site.FTPShowMask.isEmpty())
        Site.FTPShowMask = kUploaderDefaultMask;
    LeftFrame->InitPanel();
    // The root is asked for after InitPanel, because that is when the panel has the one
    // LeftFrameInit made from the current Site.
    if (TSTBaseFTPVNode *ftp = LeftFrame->FtpRoot())
        ftp->Client()->setHostDirName(Site.FTPStartDir);
    LeftFrame->SetIncludeMask(Site.FTPShowMask);
    // The local panel.
    if (Site.LocalShowMask.isEmpty())
        Site.LocalShowMask = kUploaderDefaultMask;
    RightFrame->InitPanel();
    RightFrame->SetIncludeMask(Site.LocalShowMask);
    // LocalStartBuf holds the path as UTF-8, the form in which SaveState writes it. Without a
    // stored folder the panel opens the home folder.
    const QString start = Site.HasStartBlock() ? QString::fromUtf8(Site.LocalStartBuf) : QDir::homePath();
    RightFrame->Nodes()->SetCurrentPath({start}, -1, &typeid(TSTDesktopVNode));
    // State reports during the rebuild can have changed both values, so they are set again. The
    // call below then finds FtpState already at sfIdle and refreshes just the picture and the
    // label, which is why UpdateActions is called separately.
    Connected = false;
    FtpState = sfIdle;
    LeftFrameChangeFTPState(LeftFrame->FtpRoot(), sfIdle);
    UpdateActions();
    // Takes the same way as the panel's own connect command, so LeftFrameCanConnection still has
    // its say.
    if (Connect)
        LeftFrame->ac_FTPConnect->trigger();
}

// Gives the FTP panel a new root filled from Site. The values are read once, here, so a later
// change to Site takes effect with the next initPanels.
void TTUploader::LeftFrameInit(TCustomDrivePanel *Sender, TSTVirtualNodes *Nodes, TSTBaseVNode *&Root)
{
    auto *ftp = new TSTBaseFTPVNode(Nodes, nullptr, true);
    ftp->SetHostName(Site.Host_Name);
    ftp->SetUserName(Site.User_Name);
    ftp->SetPassword(Site.Password);
    ftp->SetFTPPort(Site.Host_Port);
    ftp->SetTimeOut(Site.Host_TimeOut);
    ftp->SetPassive(Site.PassiveMode);
    ftp->SetMaxListingSize(maxListingKb());
    Sender->SetMaskHistoryKey(PluginRoot + QStringLiteral("\\filterFTP"));
    Root = ftp;
}

int TTUploader::maxListingKb() const
{
    // A value of the profile without a dialog field, as the audit keeps its
    // bounds: a number or its text; anything else is the suite's default.
    if (!Profiler)
        return 0;
    try {
        const auto key = zb::platform::Registry::currentUser().openKey(
            Profiler->ProfilesKey() + QLatin1Char('\\') + ProfileName, false);
        const QString name = QLatin1String(zb::ftp::kMaxListingSizeValue);
        if (!key.isValid() || !key.valueExists(name))
            return 0;
        if (key.valueType(name) == zb::platform::RegType::Dword)
            return int(key.readDword(name));
        // Text that is no number gives 0, the same as a missing value: " 2048 " is 2048, "2 MB" is
        // 0.
        return key.readString(name).trimmed().toInt();
    } catch (...) {
        return 0;
    }
}

void TTUploader::RightFrameInit(TCustomDrivePanel *Sender, TSTVirtualNodes *Nodes, TSTBaseVNode *&Root)
{
    // The local computer from its top, so that any remembered folder opens.
    Root = new TSTDesktopVNode(Nodes, nullptr, -1, QStringLiteral("/"), true);
    // A key apart from filterFTP, so that the two sides keep separate mask histories.
    Sender->SetMaskHistoryKey(PluginRoot + QStringLiteral("\\filterLocal"));
}

// Goes on at once when First is off, a user name is set, and there is a password or no refusal
// yet; also while the settings dialog is open, since a second one must not appear. Otherwise the
// dialog is shown: cancelling it refuses the connection, and saving refuses this attempt but posts
// a new one.
void TTUploader::LeftFrameCanConnection(TSTBaseFTPVNode *, bool &CanConnect)
{
    m_animation.start();
    bool ok = false;
    // A profile saved from the dialog connects as it is, an empty password
    // too (an anonymous log-on wants none): the dialog asks for one only
    // when the server has refused the log-on without it.
    if (!Site.First && !Site.User_Name.isEmpty() && (!Site.Password.isEmpty() || !LogonRefused)) {
        ok = true;
    } else if (s_settings) {
        ok = true;
    } else {
        // Comes before Suppress is set, because SaveState does nothing under Suppress. It brings
        // the masks and folders in Site up to date before the dialog loads them.
        SaveState();
        // Keeps SettingsSaved from posting a start-up of its own, which would follow AutoLogon.
        // The one posted below carries 0 and so connects whatever AutoLogon says.
        Suppress = true;
        const bool saved = ShowSettings();
        Suppress = false;
        if (saved) {
            // The panels are rebuilt with the new values and connect again.
            CanConnect = false;
            ConnectAccepted = false;
            zb::platform::postMessage(Handle(), WM_INITPANELS, 0, 0);
            return;
        }
    }
    CanConnect = ok;
    ConnectAccepted = CanConnect;
}

bool TTUploader::ShowSettings()
{
    // Holds UpdateActions back while the dialog runs its own event loop. The call after the flag
    // is cleared catches up with state changes that came in meanwhile.
    SettingsOpen = true;
    SettingsAccepted = false;
    {
        TfrmUploaderConfig dlg(this, this);
        // Points at a dialog on the stack, so it must be null again before the block ends, or
        // LeftFrameCanConnection would take a destroyed dialog for an open one.
        s_settings = &dlg;
        dlg.OnSaved = [this] { SettingsSaved(); };
        dlg.LoadFrom(Site);
        // An error counts as a cancelled dialog. Catching it here also makes sure that the lines
        // clearing s_settings and SettingsOpen are reached.
        try {
            SettingsAccepted = dlg.exec() == QDialog::Accepted;
        } catch (const std::exception &) {
            SettingsAccepted = false;
        }
        if (SettingsAccepted)
            dlg.StoreTo(Site);
        s_settings = nullptr;
    }
    SettingsOpen = false;
    UpdateActions();
    return SettingsAccepted;
}

// Brings the panels' masks and folders into Site and writes what has to be kept. It runs before a
// disconnect, a site change, the connect-time dialog and the closing of the window, so standard
// exceptions are swallowed and do not block any of these.
void TTUploader::SaveState()
{
    if (Suppress || !Profiler)
        return;
    const TUploaderSiteRec before = Site;
    try {
        Site.LocalShowMask = RightFrame->IncludeMask();
        Site.FTPShowMask = LeftFrame->IncludeMask();
        if (Site.LocalSaveDir) {
            TSTBaseVNode *node = RightFrame->CurrentNode();
            // If the current node is a file, the folder that holds it is remembered instead.
            if (node && !node->IsFolder() && node->GetParent())
                node = node->GetParent();
            if (node) {
                Site.LocalStartBuf = node->GetName().toUtf8();
                // The length counts bytes, not characters: "/tmp/é" has 6 characters and gives 7.
                Site.LocalStartLen = Site.LocalStartBuf.size();
                Site.LocalStartDir = node->GetName();
            }
        }
        // Without an accepted connection the panel has no server folder to tell, and the stored
        // one must not be overwritten.
        if (Site.FTPSaveDir && LeftFrame->Root() && ConnectAccepted) {
            if (TSTBaseVNode *node = LeftFrame->CurrentNode())
                Site.FTPStartDir = node->GetName();
            Site.UserHome = false;
        }
    } catch (const std::exception &) {
    }
    // A folder or mask that moved is written as well, so that leaving the
    // window remembers it.
    if (Site.LocalStartBuf != before.LocalStartBuf || Site.FTPStartDir != before.FTPStartDir
        || Site.LocalShowMask != before.LocalShowMask || Site.FTPShowMask != before.FTPShowMask)
        ProfileChanged = true;
    try {
        // changeProject or the tree's handler can have raised the flag earlier, so the record may
        // be written although the comparison above found no difference. The profile names and the
        // position do not depend on the flag.
        if (ProfileChanged)
            WriteSiteRecord();
        Profiler->WriteProfile(PluginRoot, GeneralProfile, ProfileName, PluginProfile);
        const auto ui = zb::platform::Registry::currentUser().openKey(placementKey(), true);
        if (ui.isValid())
            ui.writeString(QStringLiteral("Position"), QString::number(Position));
    } catch (const std::exception &) {
    }
}

QString TTUploader::placementKey()
{
    try {
        return m_provider->Get_RegVistrelRoot() + QLatin1Char('\\') + kUploaderName + QStringLiteral("\\UI\\");
    } catch (const std::exception &) {
        return QString();
    }
}

// ---- state display and actions ---------------------------------------------

TCustomDrivePanel *TTUploader::ActivePanel() const
{
    // RightFrame is the answer whenever LeftFrame is not active, so callers get a panel even while
    // neither is.
    return LeftFrame->Active() ? LeftFrame : RightFrame;
}

TCustomDrivePanel *TTUploader::OtherPanel() const
{
    return ActivePanel() == LeftFrame ? RightFrame : LeftFrame;
}

// Keeps the two sides exclusive: activating one deactivates the other. The enabled commands and
// the copy direction depend on the active side, hence the update.
void TTUploader::panelActivated(TCustomDrivePanel *Panel)
{
    (Panel == LeftFrame ? RightFrame : LeftFrame)->Deactivate();
    UpdateActions();
}

void TTUploader::UpdateActions()
{
    if (!LeftFrame || SettingsOpen)
        return;
    const bool local = ActivePanel() == RightFrame;
    // For example, an idle and connected site with the FTP side active enables disconnect, copy
    // and the file commands, but not the settings, the projects tree or ac_CopyChanged.
    const TUploaderActionStates a = UploaderActionStates(FtpState, Connected, local);
    acAbort->setEnabled(a.Abort);
    acConnect->setEnabled(a.Connect);
    acProfile->setEnabled(a.Profile);
    for (QAction *c : {acDisconnect, acCopyFile, ac_Upload, ac_Download})
        c->setEnabled(c == acDisconnect ? a.Disconnect : a.Copy);
    for (QAction *c : {acDeleteFile, AcDeleteFile1, acRemoveFile, acMakeDir, acRename, acRefresh, acSelectAll,
                       acChangeAttr, acView, acEdit})
        c->setEnabled(a.FileCommands);
    ac_CopyChanged->setEnabled(a.CopyChanged);
    if (MyrtaneX)
        MyrtaneX->setEnabled(a.ProjectsTree);
    if (a.Abort) {
        // While the site is busy the button serves as Cancel, and the menu is taken off so that no
        // copy can be chosen from it. The other branch brings both back.
        btn_Copy->setMenu(nullptr);
        btn_Copy->setDefaultAction(LeftFrame->ac_FTPCancel);
    } else {
        btn_Copy->setDefaultAction(local ? ac_Upload : ac_Download);
        btn_Copy->setMenu(pm_CopyFiles);
    }
    LeftFrame->SetPathEditEnabled(a.FtpPathEdit);
}

// The display follows each report, but the commands follow a change of state. Connected is taken
// over at that same moment, so a repeated report of one state does not alter it. A null Root
// counts as not connected.
void TTUploader::LeftFrameChangeFTPState(TSTBaseFTPVNode *Root, TSTFTPState State)
{
    AnimationState = State;
    const bool rootConnected = Root && Root->Connected();
    const TFtpStateDisplay d = FtpStateDisplay(State, rootConnected);
    // Starting a running QTimer begins its interval again, so reports that come faster than
    // kAnimationFrameMs would hold the picture still.
    if (d.Animation == TAnimationCommand::Start && !m_animation.isActive())
        m_animation.start();
    else if (d.Animation == TAnimationCommand::Stop)
        m_animation.stop();
    if (d.Frame >= 0)
        setFrame(d.Frame);
    lb_State->setText(d.Label);
    if (State != FtpState) {
        FtpState = State;
        Connected = rootConnected;
        UpdateActions();
    }
}

void TTUploader::animationStep()
{
    // From the rest frame 14 the first step of a connection leads to 0, because 14 lies outside 0
    // to 11.
    setFrame(NextAnimationFrame(m_frame, AnimationState == sfWork));
}

void TTUploader::setFrame(int Frame)
{
    m_frame = Frame;
    AnimatedImage->setPixmap(animationFrame(Frame));
}

void TTUploader::LeftFrameChangeVisibleButton()
{
    // While the site works and neither connecting nor disconnecting is possible, the button shows
    // the disconnect caption greyed out.
    if (LeftFrame->ac_FTPCancel->isEnabled() && LeftFrame->FtpRoot()
        && !LeftFrame->ac_FTPConnect->isEnabled() && !LeftFrame->ac_FTPDisconnect->isEnabled()
        && LeftFrame->FtpRoot()->GetState() == sfWork) {
        btn_Connect->setDefaultAction(LeftFrame->ac_FTPDisconnect);
        // Must follow setDefaultAction, which copies the action's enabled state to the button.
        btn_Connect->setEnabled(false);
        return;
    }
    btn_Connect->setEnabled(true);
    // Here the action has the last word: if the chosen one is disabled, the button becomes
    // disabled again.
    btn_Connect->setDefaultAction(LeftFrame->ac_FTPDisconnect->isEnabled() ? LeftFrame->ac_FTPDisconnect
                                                                           : LeftFrame->ac_FTPConnect);
}

// ---- copy commands ---------------------------------------------------------

void TTUploader::CopyCommand(QAction *Command)
{
    // A command other than these two, such as acCopyFile, copies the selection. The source is the
    // active side, and the target is the other side's current node.
    const TSTHowCopy mode = Command == ac_CopyAll ? hc_All : Command == ac_CopyChanged ? hc_Changed : hc_Selected;
    TSTBaseVNode *target = OtherPanel()->CurrentNode();
    if (!target)
        return;
    ActivePanel()->CopySelectedTo(target, mode);
    OtherPanel()->Refresh();
}

// Copies from the local side to the server whichever side is active, unlike CopyCommand. Without a
// current node on the server side nothing happens.
void TTUploader::Upload(TSTHowCopy HowCopy)
{
    TSTBaseVNode *target = LeftFrame->CurrentNode();
    if (!target)
        return;
    RightFrame->CopySelectedTo(target, HowCopy);
    LeftFrame->Refresh();
}

void TTUploader::Download()
{
    // Nothing changes the three check marks: a download copies the selection.
    const TSTHowCopy mode = ac_CopySelect->isChecked() ? hc_Selected
                            : ac_CopyAll->isChecked()  ? hc_All
                            : ac_CopyChanged->isChecked() ? hc_Changed
                                                          : hc_Selected;
    TSTBaseVNode *target = RightFrame->CurrentNode();
    if (!target)
        return;
    LeftFrame->CopySelectedTo(target, mode);
    RightFrame->Refresh();
}

// ---- editors ---------------------------------------------------------------

void TTUploader::LeftFrameOpenFile(IQuendel *Editor)
{
    // Serves both panels, despite the method's name. Closing empties an entry but does not remove
    // it from Editors, so loops over the list must expect empty ones.
    Editors.emplace_back(Editor);
    QWidget *form = Editor->GetForm();
    auto *page = new QWidget(pc_Main);
    auto *l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    form->setParent(page);
    form->setWindowFlags(Qt::Widget);
    l->addWidget(form);
    // Changing the parent hides a widget, so the form has to be shown again.
    form->show();
    // The link from a tab to its editor: closeEditorTab and LeftFrameCloseFile both compare this
    // form with the one the editor returns.
    page->setProperty("EditorForm", QVariant::fromValue(static_cast<QObject *>(form)));
    const int index = pc_Main->addTab(page, form->windowTitle() + QStringLiteral("    "));
    pc_Main->setCurrentIndex(index);
}

// Asks the editor behind a tab to close. The tab is not removed here but in LeftFrameCloseFile,
// when the close is reported, so an editor that stays open keeps its tab.
void TTUploader::closeEditorTab(int Index)
{
    QWidget *page = pc_Main->widget(Index);
    if (!page || page == ts_Uploader)
        return;
    pc_Main->setCurrentIndex(Index);
    auto *form = qobject_cast<QWidget *>(page->property("EditorForm").value<QObject *>());
    for (const auto &editor : Editors)
        if (editor && editor->GetForm() == form) {
            // The close empties the entry: the call holds its own reference.
            zb::com::ComPtr<IQuendel> keep = editor;
            keep->CloseEditor();
            return;
        }
}

void TTUploader::LeftFrameCloseFile(IQuendel *Editor)
{
    QWidget *form = Editor->GetForm();
    // Starts at 1 because tab 0 is the panels' own page.
    for (int i = 1; i < pc_Main->count(); ++i) {
        QWidget *page = pc_Main->widget(i);
        if (page->property("EditorForm").value<QObject *>() != form)
            continue;
        form->hide();
        pc_Main->removeTab(i);
        // The deletion is deferred: the form is still a child of the page here and is detached
        // below before the page goes. removeTab alone would leave the page in existence.
        page->deleteLater();
        break;
    }
    pc_Main->setCurrentWidget(ts_Uploader);
    for (auto &editor : Editors)
        if (editor.get() == Editor) {
            // The form stays with the editor object, which frees it.
            form->setParent(nullptr);
            editor.reset();
        }
}

// ---- layout and closing ----------------------------------------------------

void TTUploader::showEvent(QShowEvent *Event)
{
    TPluginForm::showEvent(Event);
    // The even split is set at the first show; hiding and showing the window later leaves Position
    // alone.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    Resizing = true;
    Position = 0.5;
    Resizing = false;
    applyWidthRule();
}

void TTUploader::resizeEvent(QResizeEvent *Event)
{
    TPluginForm::resizeEvent(Event);
    applyWidthRule();
}

// Gives the local side its share of the width, and the server side takes the rest. At a width of
// 1000, a column of 84 and Position 0.5, both get 458 pixels. Resizing switches the rule off, as
// ApplyProfile does while it sets the title.
void TTUploader::applyWidthRule()
{
    if (Resizing)
        return;
    RightPanel->setFixedWidth(LocalPanelWidth(width(), CentralSplitter->width(), Position));
}

void TTUploader::swapPanels()
{
    // The direct children mirror their horizontal places: the strips fill
    // the width, so only their inner order changes; the panels stay.
    setLayoutDirection(layoutDirection() == Qt::LeftToRight ? Qt::RightToLeft : Qt::LeftToRight);
    // An explicit direction stops the page from inheriting the mirrored one from the window.
    ts_Uploader->setLayoutDirection(Qt::LeftToRight);
}

// Checks the connection first, then the editors, and saves last, so that a refused close does not
// write the record here and leaves the window in use.
void TTUploader::closeQuery(bool &CanClose)
{
    // Closing can go on in sfLostConnect, or in sfIdle without a connection. The remaining states
    // refuse it, sfFileWork included, although FtpStateBusy does not count that one as busy.
    if ((FtpState == sfIdle && Connected) || (FtpState != sfIdle && FtpState != sfLostConnect)) {
        zb::platform::MessageDlg(kCloseRefused, zb::platform::TMsgDlgType::mtWarning, zb::platform::mbOK, this);
        CanClose = false;
        return;
    }
    for (auto &editor : Editors) {
        if (!editor)
            continue;
        // LeftFrameCloseFile empties the entry during the call, so a reference of its own keeps
        // the editor alive until CloseEditor returns.
        zb::com::ComPtr<IQuendel> keep = editor;
        keep->CloseEditor();
        // Lets messages posted during the close run before the entries are checked below.
        QCoreApplication::processEvents();
    }
    for (const auto &editor : Editors)
        if (editor) {
            // An entry that is still filled belongs to an editor that did not close, so the window
            // stays open with it.
            CanClose = false;
            return;
        }
    QCoreApplication::processEvents();
    SaveState();
    CanClose = true;
}
