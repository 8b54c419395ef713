/*
 * Runs the keyword research window. A request goes to the search object, a one-second timer waits
 * for its end, and selected result rows can be copied to a basket of the current site, which is
 * what the reports print. Changing the project writes down the old site's last basket and commits
 * before the basket store and the list box move to the new site. Commands take their enabled state
 * from one routine, run by a timer and by grid signals. A running search or report makes the
 * window busy, which blocks new searches, reports, adding, project changes and closing.
 */
#include "tools/keywords/ui/frmQorvik.h"

#include "tools/keywords/ui/QorvikFrame.h"

#include "tools/keywords/engine/KeywordReport.h"
#include "tools/keywords/ui/MyButton97.h"
#include "tools/keywords/ui/Qorvik.h"

#include "platform/core/CorePath.h"
#include "platform/messages/NestedWait.h"
#include "shared/zbcommon/ToolJob.h"
#include "platform/text/DateTime.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/registry/Registry.h"
#include "platform/text/StringList.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ProgressWidgets.h"
#include "platform/ui/ToolBarButtons.h"
#include "platform/ui/ToolBarFlow.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/forms/OleControl.h"
#include "shared/webview/PageLoad.h"
#include "shared/webview/PagePrint.h"
#include "shared/webview/WebProfile.h"
#include "shared/zbcommon/forms/uProfileBox.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDropEvent>
#include <QtGui/QFocusEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>

#include <algorithm>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace zb::keywords;
using zb::platform::MessageDlg;
using zb::platform::TMsgDlgType;

namespace {

const QString kCaption = QStringLiteral("Dudized Orodive");
const QString kBasketCaption = QStringLiteral("Basket: ");
// The basket bar's buttons while they show their captions (wider where a
// caption needs more).
constexpr int kBasketButtonWidth = 60;

// The object name does more than identify the command: commandGlyph chooses the picture by it, so
// a renamed command needs its new name there too. Owner becomes the action's parent and deletes
// it.
QAction *action(QObject *Owner, const char *Name, const QString &Text, const QString &Hint)
{
    auto *a = new QAction(Text, Owner);
    a->setObjectName(QLatin1String(Name));
    a->setToolTip(Hint);
    a->setStatusTip(Hint);
    return a;
}

// The label belongs to Parent. Its colours are fixed by the style sheet, so the bar looks the same
// whatever palette the desktop uses.
QLabel *captionBar(QWidget *Parent, const char *Name, const QString &Text)
{
    auto *l = new QLabel(Text, Parent);
    l->setObjectName(QLatin1String(Name));
    // A basket's name is the user's text, never markup.
    l->setTextFormat(Qt::PlainText);
    l->setAutoFillBackground(true);
    l->setStyleSheet(QStringLiteral("background: #808080; color: white; padding: 2px;"));
    return l;
}

// The tool bars' pictures (16 x 16) and the "Add" button's (32 x 32),
// drawn, by the name of their command; the file commands take the style's.
QIcon commandGlyph(const QString &Name, const QStyle *Style)
{
    // Names in this table return before any drawing starts. A name that is neither here nor in the
    // branches below gets a fully transparent picture, so a missing glyph shows as an empty space
    // and not as an error.
    const std::pair<const char *, QStyle::StandardPixmap> standard[] = {
        {"tbbNew", QStyle::SP_FileIcon},
        {"acSaveProfileAs", QStyle::SP_DialogSaveButton},
        {"acDeleteProfile", QStyle::SP_DialogDiscardButton},
    };
    for (const auto &[name, pixmap] : standard)
        if (Name == QLatin1String(name))
            return Style->standardIcon(pixmap);
    // The sizes match the icon sizes set in buildWindow: 32 pixels for the "Add" button and 16 for
    // the tool bars. The coordinates below are in these pixels.
    const bool add = Name == u"acCopySelectedToPivot";
    const int size = add ? 32 : 16;
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 40, 40);
    p.setPen(QPen(ink, 1.2));
    // Fills a white rectangle with whatever pen is current and then drops the brush, so that the
    // shapes drawn after a sheet stay hollow.
    const auto sheet = [&p](const QRectF &R) {
        p.setBrush(Qt::white);
        p.drawRect(R);
        p.setBrush(Qt::NoBrush);
    };
    if (Name == u"acPreview") {
        sheet(QRectF(1.5, 0.5, 10, 13));
        p.setPen(QPen(QColor(0, 64, 128), 1.6));
        p.drawEllipse(QPointF(9, 9), 3.5, 3.5);
        p.drawLine(QPointF(11.5, 11.5), QPointF(15, 15));
    } else if (Name == u"acPrint") {
        sheet(QRectF(4.5, 0.5, 7, 6));
        p.setBrush(QColor(190, 190, 190));
        p.drawRoundedRect(QRectF(0.5, 5.5, 15, 7), 1.5, 1.5);
        p.setBrush(Qt::NoBrush);
        sheet(QRectF(4.5, 10.5, 7, 5));
        p.setPen(QPen(QColor(0, 128, 0), 1.5));
        p.drawPoint(QPointF(13, 8));
    } else if (Name == u"tbbRename") {
        sheet(QRectF(0.5, 2.5, 11, 12));
        p.drawLine(QPointF(3, 6.5), QPointF(9, 6.5));
        p.drawLine(QPointF(3, 9.5), QPointF(7, 9.5));
        p.setPen(QPen(QColor(176, 96, 0), 2.2));
        p.drawLine(QPointF(8.5, 12.5), QPointF(15, 3));
    } else if (add) {
        // an arrow from the results to the basket
        p.setPen(QPen(QColor(0, 80, 0), 1.5));
        p.setBrush(QColor(48, 160, 48));
        p.drawPolygon(QPolygonF({QPointF(3, 11), QPointF(17, 11), QPointF(17, 4), QPointF(29, 16), QPointF(17, 28),
                                 QPointF(17, 21), QPointF(3, 21)}));
    }
    // The painter has to let go of the pixmap before the pixmap is handed to the icon.
    p.end();
    return QIcon(pm);
}

// Selecting whole rows matters for more than looks: selectedRows() of the selection model lists
// only rows selected in all their columns, and the copying, adding and deleting code reads the
// selection through it.
QTableView *grid(QWidget *Parent, const char *Name, const QString &Hint)
{
    auto *g = new QTableView(Parent);
    g->setObjectName(QLatin1String(Name));
    g->setToolTip(Hint);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::ExtendedSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    return g;
}

// The grids' own selection rules, on top of the view's: a right press makes
// the row under the pointer current and, when that row is not selected, the
// only selected one (with Ctrl it is added instead), so that the pop-up menu
// acts on what was clicked; after a key is released the current row is
// selected (Ctrl with an arrow key moves without selecting); and, for the
// basket grid, leaving the grid clears its selection (a pop-up menu or
// another window taking the focus is no leaving).
class KeywordGridSelection : public QObject
{
public:
    // The filter sits on two objects because mouse presses arrive at the viewport while key and
    // focus events arrive at the grid itself. The grid is its parent and deletes it.
    KeywordGridSelection(QTableView *Grid, bool ClearOnLeave)
        : QObject(Grid), m_view(Grid), m_clearOnLeave(ClearOnLeave)
    {
        Grid->installEventFilter(this);
        Grid->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        // The filter is the grid's child, so it still sees the events of the
        // grid's teardown (its viewport going, the focus leaving) after the
        // table view's own part is gone and only a QWidget is left: then
        // there is no view to ask.
        auto *grid = qobject_cast<QTableView *>(m_view);
        if (!grid)
            return false;
        // A grid has no selection model until a model is set, and this filter is installed before
        // that happens.
        QItemSelectionModel *selection = grid->selectionModel();
        if (!selection)
            return false;
        switch (Event->type()) {
        case QEvent::MouseButtonPress: {
            auto *e = static_cast<QMouseEvent *>(Event);
            if (Watched != grid->viewport() || e->button() != Qt::RightButton)
                break;
            const QModelIndex at = grid->indexAt(e->position().toPoint());
            if (!at.isValid())
                break;
            // NoUpdate moves the current row without touching the selection, so the tests below
            // still see what was selected before the press. With rows 2 and 5 selected, a right
            // press on 5 keeps both, a press on 7 leaves 7 alone, and Ctrl with a press on 7 gives
            // 2, 5 and 7.
            selection->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
            if (e->modifiers() & Qt::ControlModifier)
                selection->select(at, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            else if (!selection->isRowSelected(at.row(), at.parent()))
                selection->select(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            // The view's own handling keeps that (a press on a selected row
            // changes nothing) and the pop-up menu follows.
            break;
        }
        case QEvent::KeyRelease: {
            // Select adds to what is there and does not replace it: with row 3 selected, Ctrl+Down
            // moves the current row to 4, and letting go of a key leaves rows 3 and 4 selected.
            const QModelIndex current = selection->currentIndex();
            if (Watched == grid && current.isValid() && !selection->isRowSelected(current.row(), current.parent()))
                selection->select(current, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            break;
        }
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(Event)->reason();
            if (Watched == grid && m_clearOnLeave && reason != Qt::PopupFocusReason
                && reason != Qt::ActiveWindowFocusReason)
                grid->clearSelection();
            break;
        }
        default:
            break;
        }
        // No event is swallowed here: the view's own handling runs after these rules, on the
        // selection they have left.
        return false;
    }

private:
    // Held as a plain widget so that the cast in eventFilter can find out at run time whether the
    // table view part still exists.
    QWidget *m_view;
    bool m_clearOnLeave;
};

} // namespace

// The order of the steps is fixed: widgets first, then the basket store, then the models on the
// grids, then the project, and the stored placement near the end, because restoring column widths
// needs the models. Host may be null; then there is no job manager and messages sent through Talk
// are dropped.
TQorvikForm::TQorvikForm(IHost *Host, const QStringList &SiteParameters, QWidget *Parent)
    : TPluginForm(Parent), m_host(Host)
{
    setObjectName(QStringLiteral("QorvikForm"));
    setProperty("HelpContext", 1001);
    setWindowTitle(kCaption);
    resize(738, 480);
    setMinimumSize(400, 300);
    if (m_host)
        m_jobs = m_host->GetJobManager();
    m_siteId = zb::platform::valueOf(SiteParameters, QStringLiteral("ID"));
    m_provider = new TTavrinProvider(this);
    // A provider that throws and one that returns an empty path are treated alike: the empty
    // string left here leads to the platform's own core path.
    QString core;
    try {
        core = m_provider->Get_CorePath();
    } catch (const std::exception &) {
    }
    if (core.isEmpty())
        core = zb::platform::corePath();
    // The trailing slash is part of the value, since BuildReport appends file and folder names to
    // it directly.
    m_toolFolder = QDir(core).absoluteFilePath(QStringLiteral("Qorvik")) + QLatin1Char('/');
    // The window's handle identifies its group of jobs: acRequestExecute starts searches under it,
    // and the destructor kills whatever still runs under it.
    m_group = Handle();
    m_search = std::make_shared<TKeywordSearch>(this);

    buildWindow();
    try {
        m_baskets.Open(m_toolFolder);
    } catch (const std::exception &e) {
        Talk(QString::fromUtf8(e.what()), 1);
    }
    // Both grids show No, the phrase and the count under the same titles.
    for (zb::dataset::DataSet *table : {&m_baskets.Phrases(), &m_search->Results()}) {
        // These two id fields are looked up with FindField and a null test, so a table without
        // them is accepted; Phrase and Count are asked for by FieldByName because the window
        // relies on them.
        for (const char *hidden : {"ProjectID", "GroupID"}) {
            if (zb::dataset::Field *f = table->FindField(QLatin1String(hidden)))
                f->Visible = false;
        }
        table->FieldByName(QStringLiteral("Phrase"))->SetDisplayLabel(QStringLiteral("Keyword/keyphrase"));
        table->FieldByName(QStringLiteral("Count"))->SetDisplayLabel(QStringLiteral("Daily World Searches"));
    }
    m_basketModel = new zb::dataset::DataSetModel(&m_baskets.Phrases(), this);
    DBGrid5->setModel(m_basketModel);
    m_resultsModel = new zb::dataset::DataSetModel(&m_search->Results(), this);
    DBGrid1->setModel(m_resultsModel);
    DBGrid1->setColumnWidth(0, 27);
    // moveSection works with visual positions, while setColumnWidth takes the model's column.
    // Moving "No" to the front therefore changes only where it is shown, and basketNo stays the
    // right number for the width set afterwards.
    const int basketNo = m_basketModel->columnOf(QStringLiteral("No"));
    DBGrid5->horizontalHeader()->moveSection(DBGrid5->horizontalHeader()->visualIndex(basketNo), 0);
    DBGrid5->setColumnWidth(basketNo, 20);
    // The basket starts in the order of its counts, highest first.
    DBGrid5->horizontalHeader()->setSortIndicator(m_basketModel->columnOf(QStringLiteral("Count")), Qt::DescendingOrder);
    // The resize events that reach the filter installed here lead to fitPhraseColumn, so the
    // phrase column follows the size of its grid.
    for (QTableView *g : {DBGrid1, DBGrid5}) {
        g->horizontalHeader()->setStretchLastSection(false);
        g->viewport()->installEventFilter(this);
        connect(g->horizontalHeader(), &QHeaderView::sectionResized, this, [this, g](int Section, int, int Size) {
            // m_fitting marks widths that the window sets itself. Without this test, a width
            // squeezed in by fitPhraseColumn would be remembered as the user's choice, and the
            // wider column would not come back when there is room again.
            if (m_fitting)
                return;
            if (Section == phraseColumn(g))
                m_phraseWidth.insert(g, Size); // the user's width from now on
            else
                fitPhraseColumn(g); // the room beside the others changed
        });
        // The commands follow the rows and the selection at once.
        connect(g->model(), &QAbstractItemModel::modelReset, this, &TQorvikForm::updateActions);
        connect(g->model(), &QAbstractItemModel::rowsInserted, this, &TQorvikForm::updateActions);
        connect(g->model(), &QAbstractItemModel::rowsRemoved, this, &TQorvikForm::updateActions);
        // This has to come after setModel, which gives the view a new selection model; a
        // connection made earlier would have had nothing to attach to.
        connect(g->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TQorvikForm::updateActions);
    }
    loadHistory();

    OnCloseQuery = [this](QObject *, bool &CanClose) { closeQuery(CanClose); };
    OnPluginTerminate = [this](QObject *) { pluginTerminate(); };

    // The projects drop-down reports the site (also the one set here).
    const QString id = m_siteId;
    // The id is copied beforehand because the control can call back into MyrtaneXChangeProject,
    // which overwrites m_siteId while these calls are still running.
    try {
        MyrtaneX->CreateControl();
        MyrtaneX->SetDropDownWidth(300);
        MyrtaneX->SetDropDownHeight(100);
        MyrtaneX->LoadData(CLASS_Qorvik);
        MyrtaneX->SetCurrentSiteID(id);
    } catch (const std::exception &) {
        // No projects tree in this process: the window works on the host's site.
    }
    // A site id that is still negative means that no project change has reached the basket store,
    // for example because the control threw above. The handler is then called by hand with the
    // host's parameters; with an empty id there is no site to show and nothing is done.
    if (m_baskets.SiteID() < 0 && !id.isEmpty())
        MyrtaneXChangeProject(id, zb::platform::valueOf(SiteParameters, QStringLiteral("DESC")),
                              zb::platform::valueOf(SiteParameters, QStringLiteral("URL")));

    zb::common::FollowSiteRefresh(MyrtaneX, CLASS_Qorvik, [this] { return m_siteId; },
                                  [this](const QString &Desc, const QString &Url) {
                                      // A refresh replaces the texts alone, and the baskets stay
                                      // as they are. The description is kept as well as shown
                                      // because BuildReport prints it as the project's name.
                                      m_siteDesc = Desc;
                                      m_siteUrl = Url;
                                      setWindowTitle(kCaption + QStringLiteral(" :: ") + Desc + QStringLiteral(" :: ") + Url);
                                  });
    zb::common::GeneralSettingsOf(this, m_provider);
    // The window's own values go with the frame's placement: read once the
    // window is placed, written when it closes.
    zb::common::TFormStorage *storage = zb::common::SetupToolFrame(this, kQorvikFrame);
    storage->OnRestorePlacement = [this] { restorePlacement(); };
    storage->OnSavePlacement = [this] { savePlacement(); };

    // The timer covers state that no connection here reports, such as the number of baskets in the
    // list box or the search's own busy state. At 200 ms a command is out of date for a moment at
    // most, which is why the command methods test their conditions again.
    connect(&m_actionTimer, &QTimer::timeout, this, &TQorvikForm::updateActions);
    m_actionTimer.start(200);
    updateActions();
    Edit1->setFocus();
}

// Works backwards through what can still call into the window: first the timers, then the jobs,
// then the grids' models, and last the saving of the baskets.
TQorvikForm::~TQorvikForm()
{
    m_actionTimer.stop();
    Timer1->stop();
    // No job of the window may outlive it: they call it back.
    if (m_search->RunningJobs() > 0) {
        // Stop tells the search to give up, KillJobs ends the group at the job manager where there
        // is one, and the wait then lasts until the count of running jobs is zero.
        m_search->Stop();
        if (m_jobs)
            m_jobs->KillJobs(m_group, QString());
        zb::common::WaitForJobsToEnd([this] { return m_search->RunningJobs() > 0; }, "Qorvik");
    }
    // The grids are child widgets and are deleted after the members of this class, so they must
    // let go of the models, which read tables held by those members.
    DBGrid1->setModel(nullptr);
    DBGrid5->setModel(nullptr);
    // An exception that leaves a destructor ends the program, so a failed save is reported to the
    // host here and goes no further.
    try {
        m_baskets.Save();
    } catch (const std::exception &e) {
        Talk(QString::fromUtf8(e.what()), 1);
    }
}

// Creates the widgets and commands from top to bottom: tool bars, request panel, the two grids
// with the "Add" strip, status bar. It runs before the basket store is opened and before the grids
// have models, so code added here must not rely on either.
void TQorvikForm::buildWindow()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *dock = new QWidget(this);
    dock->setObjectName(QStringLiteral("Dock"));
    // The three bars in a row, wrapping as a dock does where the window is
    // narrower than they are together.
    auto *dockLayout = new zb::platform::ToolBarFlow(dock);
    // The main and basket bars show each command's picture above its
    // caption, or the pictures alone ("No text labels").
    const auto barButton = [this](QToolBar *Bar, QAction *Command, const char *Name) {
        // The button exists only once the action has been added to the bar, so widgetForAction has
        // to come after addAction.
        Command->setIcon(commandGlyph(Command->objectName(), style()));
        Bar->addAction(Command);
        Bar->widgetForAction(Command)->setObjectName(QLatin1String(Name));
    };
    auto *mainBar = new QToolBar(dock);
    KWMainToolbar = mainBar;
    mainBar->setObjectName(QStringLiteral("KWMainToolbar"));
    mainBar->setIconSize(QSize(16, 16));
    mainBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    acPreview = action(this, "acPreview", QStringLiteral("Preview"), QStringLiteral("Report print preview"));
    acPrint = action(this, "acPrint", QStringLiteral("Print"), QStringLiteral("Print report"));
    barButton(mainBar, acPreview, "tbbPreview");
    barButton(mainBar, acPrint, "tbbPrint");
    connect(acPreview, &QAction::triggered, this, [this] { BuildReport(true); });
    connect(acPrint, &QAction::triggered, this, [this] { BuildReport(false); });
    dockLayout->addWidget(mainBar);

    auto *projectsBar = new QToolBar(dock);
    projectsBar->setObjectName(QStringLiteral("ProjectsToolbar"));
    projectsBar->addWidget(new QLabel(QStringLiteral(" Project "), projectsBar));
    MyrtaneX = new TMyrtaneX(projectsBar);
    MyrtaneX->setObjectName(QStringLiteral("MyrtaneX"));
    MyrtaneX->setFixedWidth(177); // its splitter bar sizes it (the frame's Splitter2)
    projectsBar->addWidget(MyrtaneX);
    MyrtaneX->OnChangeProject = [this](QObject *, const QString &Id, const QString &Desc, const QString &Url) {
        MyrtaneXChangeProject(Id, Desc, Url);
    };
    // While a search or a report runs, the change is refused, so the site and its baskets stay the
    // same until the work has ended.
    MyrtaneX->OnChangingProject = [this](QObject *, const QString &, bool &Allow) { Allow = !Busy(); };
    dockLayout->addWidget(projectsBar);

    auto *profileBar = new QToolBar(dock);
    KWProfileToolbar = profileBar;
    profileBar->setObjectName(QStringLiteral("KWProfileToolbar"));
    profileBar->setIconSize(QSize(16, 16));
    profileBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    profileBar->addWidget(new QLabel(QStringLiteral(" Basket "), profileBar));
    ProfileBox = new TProfileBox(profileBar);
    ProfileBox->setMaxVisibleItems(16);
    ProfileBox->setMinimumWidth(120);
    profileBar->addWidget(ProfileBox);
    // These three callbacks keep the list box, the registry and the basket store in step.
    // Switching and adding reach the store with the basket's key, while deleting works on the
    // registry entry.
    ProfileBox->OnChangeProfile = [this](QObject *, const QString &Key) { profileBoxChangeProfile(Key); };
    ProfileBox->OnAddProfile = [this](QObject *, const QString &RegKey, const QString &Name, QString &Key) {
        profileBoxAddProfile(RegKey, Name, Key);
    };
    ProfileBox->OnDelProfile = [this](QObject *, const QString &RegKey, const QString &, const QString &Key,
                                      bool &Done) { profileBoxDelProfile(RegKey, Key, Done); };
    auto *acNew = action(this, "tbbNew", QStringLiteral("New"), QStringLiteral("New basket"));
    auto *acRename = action(this, "tbbRename", QStringLiteral("Rename"), QStringLiteral("Rename basket"));
    acSaveProfileAs = action(this, "acSaveProfileAs", QStringLiteral("Save As"), QStringLiteral("Save basket as ..."));
    acDeleteProfile = action(this, "acDeleteProfile", QStringLiteral("Delete"), QStringLiteral("Delete basket"));
    barButton(profileBar, acNew, "tbbNew");
    barButton(profileBar, acRename, "tbbRename");
    barButton(profileBar, acSaveProfileAs, "tbbSaveAll");
    barButton(profileBar, acDeleteProfile, "tbbDeleteProfile");
    // The basket bar's buttons are one width while they show captions: 60
    // pixels, or what the widest caption needs in the user's font (a
    // caption is never cut short).
    int basketButtons = kBasketButtonWidth;
    // Two passes are needed because the common width is known only after all four have been
    // measured. Captions that need 48, 57, 66 and 55 pixels give four buttons of 66; if none needs
    // more than 60, all get 60.
    for (QAction *a : {acNew, acRename, acSaveProfileAs, acDeleteProfile})
        basketButtons = std::max(basketButtons, profileBar->widgetForAction(a)->sizeHint().width());
    for (QAction *a : {acNew, acRename, acSaveProfileAs, acDeleteProfile}) {
        QWidget *button = profileBar->widgetForAction(a);
        button->setFixedWidth(basketButtons);
        // The width is kept on the button so that acShowButtonsBothExecute can bring it back after
        // a time with pictures alone.
        button->setProperty("Tag", basketButtons);
    }
    connect(acNew, &QAction::triggered, this, &TQorvikForm::tbbNewClick);
    connect(acRename, &QAction::triggered, this, [this] { askBasketName(true); });
    connect(acSaveProfileAs, &QAction::triggered, this, [this] { askBasketName(false); });
    connect(acDeleteProfile, &QAction::triggered, this, [this] {
        if (MessageDlg(QStringLiteral("Do you want to delete basket \"%1\" ?").arg(ProfileBox->currentText()),
                       TMsgDlgType::mtConfirmation, zb::platform::mbYes | zb::platform::mbNo, this)
            == zb::platform::mrYes)
            ProfileBox->DeleteProfile();
    });
    dockLayout->addWidget(profileBar);
    layout->addWidget(dock);
    QorvikToolBarPopupMenu = new QMenu(this);
    QorvikToolBarPopupMenu->setObjectName(QStringLiteral("QorvikToolBarPopupMenu"));
    acShowButtonsBoth = QorvikToolBarPopupMenu->addAction(QStringLiteral("Show text labels"));
    acShowButtonsBoth->setObjectName(QStringLiteral("acShowButtonsBoth"));
    acShowButtonsGlyph = QorvikToolBarPopupMenu->addAction(QStringLiteral("No text labels"));
    acShowButtonsGlyph->setObjectName(QStringLiteral("acShowButtonsGlyph"));
    acShowButtonsBoth->setCheckable(true);
    acShowButtonsGlyph->setCheckable(true);
    // Before the menu has opened on a bar, there is no bar to act on.
    connect(acShowButtonsBoth, &QAction::triggered, this, [this] { acShowButtonsBothExecute(m_menuBar); });
    connect(acShowButtonsGlyph, &QAction::triggered, this, [this] { acShowButtonsGlyphExecute(m_menuBar); });
    connect(QorvikToolBarPopupMenu, &QMenu::aboutToShow, this, [this] {
        // The ticks are worked out at each opening because one menu serves both bars, and these
        // may be in different modes. Without a bar neither entry is ticked.
        const bool text = m_menuBar && ShowsText(m_menuBar);
        acShowButtonsBoth->setChecked(m_menuBar && text);
        acShowButtonsGlyph->setChecked(m_menuBar && !text);
    });
    for (QToolBar *bar : {mainBar, profileBar}) {
        bar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(bar, &QWidget::customContextMenuRequested, this, [this, bar](const QPoint &At) {
            // Recorded before the menu opens, since the ticks and both commands act on m_menuBar.
            m_menuBar = bar;
            QorvikToolBarPopupMenu->popup(bar->mapToGlobal(At));
        });
    }

    // A page control whose tabs never show: its first page holds the
    // request panel, the grids and the "Add" strip.
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->tabBar()->hide();
    PageControl1->setDocumentMode(true);
    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QString());
    auto *page = new QVBoxLayout(TabSheet1);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    layout->addWidget(PageControl1, 1);

    // The request panel.
    auto *top = new QWidget(TabSheet1);
    top->setObjectName(QStringLiteral("TopPanel"));
    top->setFixedHeight(44);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->addWidget(new QLabel(QStringLiteral("Keywords (phrase1, phrase2, ...):"), top));
    Edit1 = new QComboBox(top);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEditable(true);
    // The combo box must not add entries of its own on Enter: acRequestExecute rebuilds the whole
    // list through AddToHistory.
    Edit1->setInsertPolicy(QComboBox::NoInsert);
    Edit1->setToolTip(QStringLiteral("Search keyword"));
    topLayout->addWidget(Edit1, 1);
    acRequest = action(this, "acRequest", QStringLiteral("Find"), QStringLiteral("Find"));
    connect(acRequest, &QAction::triggered, this, &TQorvikForm::acRequestExecute);
    connect(Edit1, &QComboBox::currentTextChanged, this, &TQorvikForm::updateActions);
    connect(Edit1->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        // The state is brought up to date first, so that Enter is judged by the text and the busy
        // state of this moment and not by the timer's last round.
        updateActions();
        if (acRequest->isEnabled())
            acRequestExecute();
    });
    ToolbarButton971 = new QToolButton(top);
    ToolbarButton971->setObjectName(QStringLiteral("ToolbarButton971"));
    ToolbarButton971->setDefaultAction(acRequest);
    // The Stop button shares its place with Find. ShowRequestBusy and acFinalizeRequestExecute
    // hide one and show the other, so a change to either button's visibility belongs in both
    // methods.
    ToolbarButton972 = new QToolButton(top);
    ToolbarButton972->setObjectName(QStringLiteral("ToolbarButton972"));
    ToolbarButton972->setText(QStringLiteral("Stop"));
    ToolbarButton972->setToolTip(QStringLiteral("Stop search"));
    ToolbarButton972->hide();
    connect(ToolbarButton972, &QToolButton::clicked, this, &TQorvikForm::ToolbarButton972Click);
    topLayout->addWidget(ToolbarButton971);
    topLayout->addWidget(ToolbarButton972);
    CheckBox1 = new QCheckBox(QStringLiteral("Exact match"), top);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setToolTip(QStringLiteral("Exact phrase match on/off"));
    CheckBox3 = new QCheckBox(QStringLiteral("Adult filter"), top);
    CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
    CheckBox3->setToolTip(QStringLiteral("Adult filter on/off"));
    topLayout->addWidget(CheckBox1);
    topLayout->addWidget(CheckBox3);
    page->addWidget(top);

    // Results, the Add strip and the basket.
    auto *panel1 = new QWidget(TabSheet1);
    panel1->setObjectName(QStringLiteral("Panel1"));
    auto *panelLayout = new QHBoxLayout(panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto *results = new QWidget(panel1);
    auto *resultsLayout = new QVBoxLayout(results);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    resultsLayout->addWidget(captionBar(results, "ResultsCaption", QStringLiteral("Search results")));
    DBGrid1 = grid(results, "DBGrid1", QString());
    resultsLayout->addWidget(DBGrid1);
    panelLayout->addWidget(results, 1);

    auto *strip = new QWidget(panel1);
    strip->setFixedWidth(52);
    auto *stripLayout = new QVBoxLayout(strip);
    // the button centred in the strip, vertically too
    stripLayout->setContentsMargins(0, 0, 0, 0);
    acCopySelectedToPivot = action(this, "acCopySelectedToPivot", QStringLiteral("Add"), QStringLiteral("Copy selected to Basket"));
    connect(acCopySelectedToPivot, &QAction::triggered, this, &TQorvikForm::acCopySelectedToPivotExecute);
    // The picture above the bold caption.
    acCopySelectedToPivot->setIcon(commandGlyph(acCopySelectedToPivot->objectName(), style()));
    btnCopyToReport = new TMyButton97(strip);
    btnCopyToReport->setObjectName(QStringLiteral("btnCopyToReport"));
    btnCopyToReport->setDefaultAction(acCopySelectedToPivot);
    btnCopyToReport->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    btnCopyToReport->setIconSize(QSize(32, 32));
    // The strip is 52 pixels wide, so this button, centred in it, has 4 pixels free on either
    // side.
    btnCopyToReport->setFixedSize(44, 65);
    QFont bold = btnCopyToReport->font();
    bold.setBold(true);
    btnCopyToReport->setFont(bold);
    stripLayout->addStretch();
    stripLayout->addWidget(btnCopyToReport, 0, Qt::AlignHCenter);
    stripLayout->addStretch();
    panelLayout->addWidget(strip);

    auto *basket = new QWidget(panel1);
    auto *basketLayout = new QVBoxLayout(basket);
    basketLayout->setContentsMargins(0, 0, 0, 0);
    pnlSelectedKeywords = captionBar(basket, "pnlSelectedKeywords", kBasketCaption);
    basketLayout->addWidget(pnlSelectedKeywords);
    DBGrid5 = grid(basket, "DBGrid5", QStringLiteral("Basket for current profile"));
    basketLayout->addWidget(DBGrid5);
    panelLayout->addWidget(basket, 1);
    page->addWidget(panel1, 1);

    acDeleteKeyword = action(this, "acDeleteKeyword", QStringLiteral("Delete"), QStringLiteral("Delete"));
    acDeleteKeyword->setShortcut(Qt::Key_Delete);
    // The key works only while the focus is in the basket grid. With a wider context, Delete
    // pressed in the keyword field would ask to remove basket records.
    acDeleteKeyword->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    DBGrid5->addAction(acDeleteKeyword);
    connect(acDeleteKeyword, &QAction::triggered, this, &TQorvikForm::acDeleteKeywordExecute);
    for (QTableView *g : {DBGrid1, DBGrid5}) {
        // With this policy the grid's own actions form its pop-up menu in the order they were
        // added. "Delete" therefore comes first in the basket's menu and "Copy keyphrases to
        // Basket" first in that of the results.
        g->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto *copyAll = new QAction(QStringLiteral("Copy all columns to clipboard"), g);
        copyAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
        // Both grids have an action with the same keys, so each must answer only when its own grid
        // has the focus; with a window-wide context the keys would be ambiguous and neither action
        // would run.
        copyAll->setShortcutContext(Qt::WidgetShortcut);
        connect(copyAll, &QAction::triggered, this, [this, g] { CopyToClipboardAll(g); });
        auto *copyPhrases = new QAction(QStringLiteral("Copy keyphrases to clipboard"), g);
        copyPhrases->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
        copyPhrases->setShortcutContext(Qt::WidgetShortcut);
        connect(copyPhrases, &QAction::triggered, this, [this, g] { CopyToClipboardPhrases(g); });
        auto *selectAll = new QAction(QStringLiteral("Select all keyphrases"), g);
        selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
        selectAll->setShortcutContext(Qt::WidgetShortcut);
        connect(selectAll, &QAction::triggered, g, &QTableView::selectAll);
        if (g == DBGrid1) {
            // The menu's own caption for the "Add" button's command, and its key.
            auto *toBasket = new QAction(QStringLiteral("Copy keyphrases to Basket"), g);
            toBasket->setObjectName(QStringLiteral("miCopyToBasket"));
            toBasket->setShortcut(Qt::Key_F5);
            // This is a second action beside the "Add" command, so its enabled state has to be
            // mirrored: once here, and again whenever the command changes. Otherwise the menu
            // entry and F5 would look available while "Add" is not.
            toBasket->setEnabled(acCopySelectedToPivot->isEnabled());
            connect(acCopySelectedToPivot, &QAction::changed, toBasket,
                    [toBasket, this] { toBasket->setEnabled(acCopySelectedToPivot->isEnabled()); });
            connect(toBasket, &QAction::triggered, acCopySelectedToPivot, &QAction::trigger);
            g->addAction(toBasket);
        }
        g->addActions({copyAll, copyPhrases, selectAll});
    }
    // Sorting by a title click: the results on a temporary index, the
    // basket on its four indexes.
    for (QTableView *g : {DBGrid1, DBGrid5}) {
        // The view's built-in sorting stays off. The titles just report clicks, and sortResults
        // and sortBasket order the tables and set the arrow; section -1 means that no column shows
        // one yet.
        g->horizontalHeader()->setSectionsClickable(true);
        g->horizontalHeader()->setSortIndicatorShown(true);
        g->horizontalHeader()->setSortIndicator(-1, Qt::DescendingOrder);
    }
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TQorvikForm::sortResults);
    connect(DBGrid5->horizontalHeader(), &QHeaderView::sectionClicked, this, &TQorvikForm::sortBasket);
    // Results rows dragged onto the basket are added as by Add.
    DBGrid1->setDragEnabled(true);
    DBGrid1->setDragDropMode(QAbstractItemView::DragOnly);
    DBGrid5->setAcceptDrops(true);
    // Drags are delivered to the viewport, not to the grid around it, so both the permission and
    // the filter that judges the drag belong there.
    DBGrid5->viewport()->setAcceptDrops(true);
    DBGrid5->viewport()->installEventFilter(this);
    // No pointers are kept because each filter is owned by its grid. The results keep their
    // selection when the focus leaves, as "Add" works on that selection from outside the grid; the
    // basket's is cleared.
    new KeywordGridSelection(DBGrid1, false);
    new KeywordGridSelection(DBGrid5, true);

    // The report browser: out of sight, as the reports' printer.
    WebBrowser2 = new QWebEngineView(this);
    // The suite's private profile: nothing on disk, so two windows (or two
    // processes) never wait for one profile folder's lock.
    WebBrowser2->setPage(new QWebEnginePage(zb::webview::OwnOriginProfile(), WebBrowser2));
    WebBrowser2->setObjectName(QStringLiteral("WebBrowser2"));
    WebBrowser2->setFixedSize(1, 1);
    WebBrowser2->lower();
    WebBrowser2->setUrl(QUrl(QStringLiteral("about:blank")));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    // The first panel takes the search state and the clipboard messages, the second holds the
    // gauge, and the third shows the search time. The third alone stretches, so the spare width
    // goes to it.
    const int widths[3] = {250, 200, 34};
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(StatusBar1);
        m_panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // a failure's text comes from the data centre
        m_panels[i]->setTextFormat(Qt::PlainText);
        m_panels[i]->setMinimumWidth(widths[i]);
        m_panels[i]->setAlignment(Qt::AlignCenter);
        StatusBar1->addWidget(m_panels[i], i == 2 ? 1 : 0);
    }
    imGauge = new QProgressBar(m_panels[1]);
    imGauge->setObjectName(QStringLiteral("imGauge"));
    imGauge->setTextVisible(false);
    imGauge->setRange(0, 1);
    imGauge->setValue(0);
    auto *gaugeLayout = new QHBoxLayout(m_panels[1]);
    gaugeLayout->setContentsMargins(1, 1, 1, 1);
    gaugeLayout->addWidget(imGauge);
    layout->addWidget(StatusBar1);

    // The help topics of the parts (the help file's context numbers).
    const std::pair<QObject *, int> help[] = {
        {TabSheet1, 1002},    {Edit1, 1011},            {ToolbarButton971, 1012}, {ToolbarButton972, 1013}, {CheckBox1, 1014},
        {CheckBox3, 1015},    {DBGrid1, 1016},          {WebBrowser2, 1018},      {MyrtaneX, 1020},
        {mainBar, 1021},      {profileBar, 1022},       {btnCopyToReport, 1023},  {DBGrid5, 1024},
        {StatusBar1, 1025},   {ProfileBox, 1026},       {acPreview, 1007},        {acPrint, 1008},
        {acNew, 1027},        {acRename, 1029},         {acSaveProfileAs, 1030},  {acDeleteProfile, 1031}};
    for (const auto &[object, context] : help) {
        object->setProperty("HelpContext", context);
        // a command's button carries its context too (help is asked of widgets)
        if (auto *command = qobject_cast<QAction *>(object))
            for (QToolBar *bar : {mainBar, profileBar})
                if (QWidget *button = bar->widgetForAction(command))
                    button->setProperty("HelpContext", context);
    }

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    // The end of a search is noticed by asking, not by a signal: the first tick that finds the
    // search idle runs the finishing step, which also stops this timer. The window may thus show
    // the end up to about a second late.
    connect(Timer1, &QTimer::timeout, this, [this] {
        if (!m_search->Busy())
            acFinalizeRequestExecute();
    });
}

// The search keeps its own state, while BuildReport raises m_reportBusy for as long as it runs.
// The methods that must not overlap with either ask here.
bool TQorvikForm::Busy() const
{
    return m_search->Busy() || m_reportBusy;
}

// Panel is an index into the three status panels, 0 to 2, and is not checked. Colour belongs to
// panel 0 alone: red for an alert text or for the search's own failure text, otherwise the
// default. The style is set anew with each text, so a red message does not colour the next one.
void TQorvikForm::setStatus(int Panel, const QString &Text)
{
    QLabel *l = m_panels[Panel];
    l->setText(Text);
    if (Panel == 0)
        l->setStyleSheet(IsAlertStatus(Text) || (!Text.isEmpty() && Text == m_search->Failure())
                             ? QStringLiteral("color: red;")
                             : QString());
}

// Works out all the enabled states from scratch and keeps none between calls, so it may run at any
// time and in any order. As it runs five times a second, it should stay cheap.
void TQorvikForm::updateActions()
{
    const bool busy = Busy();
    acRequest->setEnabled(!Edit1->currentText().trimmed().isEmpty() && !busy);
    const bool results = m_search->Results().Active() && m_search->Results().RecordCount() > 0;
    // The selection model is tested because a grid without a model may have none.
    acCopySelectedToPivot->setEnabled(!busy && results && DBGrid1->selectionModel()
                                      && DBGrid1->selectionModel()->hasSelection() && m_baskets.HasCurrent());
    const bool phrases = m_baskets.HasCurrent() && m_baskets.Phrases().RecordCount() > 0;
    acDeleteKeyword->setEnabled(phrases && DBGrid5->selectionModel() && DBGrid5->selectionModel()->hasSelection());
    acSaveProfileAs->setEnabled(phrases);
    // Deleting needs at least two baskets, so this command cannot remove the last one.
    acDeleteProfile->setEnabled(ProfileBox->count() > 1);
    acPreview->setEnabled(phrases && !busy);
    acPrint->setEnabled(phrases && !busy);
}

// ---- the search ------------------------------------------------------------

void TQorvikForm::acRequestExecute()
{
    // The button's enabled state can lag behind by a timer tick, so the test is made again before
    // anything is changed.
    if (Busy())
        return;
    const QString text = Edit1->currentText();
    if (text.trimmed().isEmpty())
        return;
    // The old entries and the typed text are both copied before clear(), which empties the edit
    // field together with the list.
    QStringList history;
    for (int i = 0; i < Edit1->count(); ++i)
        history << Edit1->itemText(i);
    AddToHistory(history, text);
    Edit1->clear();
    Edit1->addItems(history);
    Edit1->setCurrentIndex(0);
    setStatus(0, QString());
    setStatus(2, QString());
    try {
        // There are three outcomes. True goes on to start the timer that watches for the end;
        // false returns without a message; an exception is told to the host and the user. In the
        // last two cases Timer1 stays off and the window stays idle.
        if (!m_search->Start(m_jobs.get(), m_group, RequestOption(text, CheckBox1->isChecked(), CheckBox3->isChecked())))
            return;
    } catch (const std::exception &e) {
        // The online service cannot be reached: said, and the window stays idle.
        Talk(QString::fromUtf8(e.what()), 0);
        MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::mtError, zb::platform::mbOK, this);
        return;
    }
    Timer1->start();
    updateActions();
}

// Puts the window into its searching state. Each step has its counterpart in
// acFinalizeRequestExecute, so something switched here must be switched back there.
void TQorvikForm::ShowRequestBusy()
{
    ToolbarButton971->hide();
    ToolbarButton972->show();
    Edit1->setEnabled(false);
    setStatus(0, kInProcessing);
    zb::platform::SetProgressBusy(imGauge, true);
}

// Gives the first column the same 27 pixels as the constructor does. m_fitting is not set, so a
// real change passes through the sectionResized handler like a drag by the user.
void TQorvikForm::ShowResults()
{
    DBGrid1->setColumnWidth(0, 27);
}

void TQorvikForm::ShowSearchTime(const QString &Text)
{
    setStatus(2, Text);
}

// Passes a message to the host's log if the host offers IHost2; without a host or that interface
// the message is dropped silently. Callers use it for failures that must not stop the window, so
// it cannot replace a message box for something the user has to know.
void TQorvikForm::Talk(const QString &Message, int Status)
{
    if (!m_host)
        return;
    zb::com::ComPtr<IHost2> host2;
    if (m_host->QueryInterface(IHost2::IID, host2.putVoid()) == S_OK && host2)
        host2->Talk(kPluginName, QString(), Message, Status, zb::platform::now());
}

// The finishing step follows at once, so the window is usable again without waiting for the
// timer's next tick.
void TQorvikForm::ToolbarButton972Click()
{
    m_search->Stop();
    acFinalizeRequestExecute();
}

// Reached from the timer when a search has ended and from the Stop button. The timer stops first
// so that no further tick repeats the step, and Finalize comes before FinalStatus is read, so the
// panel shows the state after finishing.
void TQorvikForm::acFinalizeRequestExecute()
{
    Timer1->stop();
    ToolbarButton972->hide();
    ToolbarButton971->show();
    m_search->Finalize();
    Edit1->setEnabled(true);
    zb::platform::SetProgressBusy(imGauge, false);
    setStatus(0, m_search->FinalStatus());
    updateActions();
}

// ---- projects and baskets ----------------------------------------------------

QString TQorvikForm::basketListKey(const QString &SiteID) const
{
    // If the provider cannot name the projects' root, a fixed path takes its place, so this method
    // returns a usable key path in either case.
    QString projects;
    try {
        projects = m_provider->Get_RegProjects();
    } catch (const std::exception &) {
        projects = QStringLiteral("Software\\Zembra\\Projects");
    }
    // For site 12 the result is the projects' root, then \12\, then the basket list's key name;
    // each site thus has a list of its own.
    return projects + QLatin1Char('\\') + SiteID + QLatin1Char('\\') + kBasketListKey;
}

// The key is built from the basket store's site, not from m_siteId, so the value lands under the
// site the baskets belong to. Without a site or a current basket there is nothing to remember, and
// a registry failure is just reported.
void TQorvikForm::writeLastProfile()
{
    if (m_baskets.SiteID() < 0 || !m_baskets.HasCurrent())
        return;
    try {
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, basketListKey(QString::number(m_baskets.SiteID())), true)
            .writeString(QStringLiteral("LastProfile"), m_baskets.CurrentKey());
    } catch (const std::exception &e) {
        Talk(QString::fromUtf8(e.what()), 1);
    }
}

// The first steps depend on their order. The old site's last basket is written while the store
// still names that site, and pending changes are committed before SetSite moves the store on.
// Swapping them would file the old basket's key under the new site.
void TQorvikForm::MyrtaneXChangeProject(const QString &SiteID, const QString &Desc, const QString &Url)
{
    writeLastProfile();
    const QString key = basketListKey(SiteID);
    QString last;
    try {
        // A failed read leaves the text empty, which leads to the default basket below.
        last = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, key, true).readString(QStringLiteral("LastProfile"));
    } catch (const std::exception &) {
    }
    m_baskets.Commit();
    m_siteId = SiteID;
    m_siteDesc = Desc;
    m_siteUrl = Url;
    m_baskets.SetSite(SiteID.toInt());
    try {
        ProfileBox->SetRegKey(key);
    } catch (const std::exception &e) {
        Talk(QString::fromUtf8(e.what()), 1);
    }
    setWindowTitle(kCaption + QStringLiteral(" :: ") + Desc + QStringLiteral(" :: ") + Url);
    // The remembered key counts only if the list still has it, compared without regard to case; a
    // basket deleted meanwhile falls through to the default one. The handler is then called
    // directly, so that the store and the caption follow the list box.
    if (!last.isEmpty() && ProfileBox->Names().contains(last, Qt::CaseInsensitive)) {
        ProfileBox->SetLastProfile(last);
        profileBoxChangeProfile(ProfileBox->GetLastProfile());
    } else {
        // The index is tested because appending may leave the list without a current entry, and
        // then there is no key to switch to.
        ProfileBox->AppendProfile(kDefaultBasket);
        if (ProfileBox->currentIndex() >= 0)
            profileBoxChangeProfile(ProfileBox->GetLastProfile());
    }
    updateActions();
}

// The store is switched by the key, while the caption shows the list box's text: a basket listed
// as Summer gives the bar Basket: "Summer". The list box must therefore already stand on the new
// entry when this runs.
void TQorvikForm::profileBoxChangeProfile(const QString &Key)
{
    m_baskets.SwitchTo(Key);
    pnlSelectedKeywords->setText(kBasketCaption + u'"' + ProfileBox->currentText() + u'"');
    updateActions();
}

// Key is the answer to the list box. If locking or adding fails, the failure goes to the host, Key
// is not assigned, and the basket store is not told of a new basket.
void TQorvikForm::profileBoxAddProfile(const QString &RegKey, const QString &Name, QString &Key)
{
    TTavrinProvider *p = ProfileBox->Provider();
    try {
        // The provider wants every lock undone, also a failed one.
        const auto unlock = qScopeGuard([&] {
            // Nothing may escape from the guard: an exception thrown while another one is
            // unwinding the stack would end the program.
            try {
                p->UnLockProfilesList(RegKey);
            } catch (...) {
            }
        });
        p->LockProfilesList(RegKey, 1);
        Key = p->AddProfile(RegKey, Name);
    } catch (const std::exception &e) {
        Talk(QString::fromUtf8(e.what()), 1);
        return;
    }
    // The flag is raised by askBasketName and tells Save As and Rename apart from a plain New. It
    // is used up here, so the next basket added is not taken for a copy.
    m_baskets.AddBasket(Key, m_copyPending);
    m_copyPending = false;
}

// Done becomes true when nothing has thrown, also if the entry or the whole list was already gone;
// deleting something absent counts as success. After an exception Done keeps the value it came
// with.
void TQorvikForm::profileBoxDelProfile(const QString &RegKey, const QString &Key, bool &Done)
{
    try {
        const zb::platform::RegKey list = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, RegKey, false);
        const QString sub = QStringLiteral("Profiles\\") + Key;
        if (list.isValid() && list.keyExists(sub))
            list.deleteKey(sub);
        Done = true;
    } catch (const std::exception &e) {
        Talk(QString::fromUtf8(e.what()), 1);
    }
}

void TQorvikForm::tbbNewClick()
{
    QString name;
    if (zb::platform::InputQuery(QStringLiteral("Create new basket"), QStringLiteral("Basket"), name, this))
        ProfileBox->AppendProfile(name);
}

// Serves both Rename and Save As, which differ in the prompt, the suggested name and the last
// step. The loop asks until it gets a usable name or the user gives up; a rename is a copy under
// the new name followed by deleting the old basket.
void TQorvikForm::askBasketName(bool Rename)
{
    QString name = Rename ? ProfileBox->currentText() : QString();
    for (;;) {
        if (!zb::platform::InputQuery(Rename ? QStringLiteral("Rename basket to ...") : QStringLiteral("Save as..."),
                                      QStringLiteral("Basket"), name, this))
            return;
        // An empty name simply brings the question back; leaving is possible by cancelling.
        if (name.isEmpty())
            continue;
        // MatchFixedString ignores case, so "summer" collides with an existing "Summer". In a
        // rename the basket's present name is in the list as well, so confirming it unchanged, or
        // with other capitals, counts as taken.
        if (ProfileBox->findText(name, Qt::MatchFixedString) >= 0) {
            if (MessageDlg(QStringLiteral("Basket \"%1\" already exist!\rDo you want to enter another name ?").arg(name),
                           TMsgDlgType::mtConfirmation, zb::platform::mbYes | zb::platform::mbNo, this)
                == zb::platform::mrYes)
                continue;
            return;
        }
        // The old key has to be read before the append, because the list box stands on the new
        // basket afterwards.
        const QString oldKey = ProfileBox->GetLastProfile();
        m_copyPending = true;
        ProfileBox->AppendProfile(name);
        // Lowered here too, since profileBoxAddProfile returns early on a failure and would leave
        // the flag raised for the next New.
        m_copyPending = false;
        if (Rename) {
            // DeleteProfile works on the current entry. So the list goes back to the old key,
            // deletes it, returns to the new key, and the last call brings the store and the
            // caption along.
            const QString newKey = ProfileBox->GetLastProfile();
            ProfileBox->SetLastProfile(oldKey);
            ProfileBox->DeleteProfile();
            ProfileBox->SetLastProfile(newKey);
            profileBoxChangeProfile(newKey);
        }
        return;
    }
}

// Fields are found by name, because the two tables need not have their columns in the same places.
// The edit role gives the stored values and not their display text. A grid without a data set
// model or a selection gives an empty list.
QList<KeywordRow> TQorvikForm::selectedRows(QTableView *Grid) const
{
    QList<KeywordRow> rows;
    auto *model = qobject_cast<zb::dataset::DataSetModel *>(Grid->model());
    if (!model || !Grid->selectionModel())
        return rows;
    const int no = model->columnOf(QStringLiteral("No"));
    const int phrase = model->columnOf(QStringLiteral("Phrase"));
    const int count = model->columnOf(QStringLiteral("Count"));
    // In the order of selection.
    for (const QModelIndex &i : Grid->selectionModel()->selectedRows()) {
        const int r = i.row();
        rows.append({model->index(r, no).data(Qt::EditRole).toInt(), model->index(r, phrase).data(Qt::EditRole).toString(),
                     model->index(r, count).data(Qt::EditRole).toLongLong()});
    }
    return rows;
}

// Besides the "Add" button and F5, a drop on the basket ends here. The drop does not pass through
// the command's enabled state, so the conditions are tested again.
void TQorvikForm::acCopySelectedToPivotExecute()
{
    if (Busy() || !m_baskets.HasCurrent())
        return;
    m_baskets.AddPhrases(selectedRows(DBGrid1));
    updateActions();
}

void TQorvikForm::acDeleteKeywordExecute()
{
    const QList<KeywordRow> rows = selectedRows(DBGrid5);
    if (rows.isEmpty())
        return;
    const QString question = rows.size() == 1 ? QStringLiteral("Do you want to delete the selected record ?")
                                              : QStringLiteral("Do you want to delete all selected records ?");
    if (MessageDlg(question, TMsgDlgType::mtConfirmation, zb::platform::mbYes | zb::platform::mbNo, this)
        != zb::platform::mrYes)
        return;
    // The records are named by their phrases and not by row numbers, which would shift as rows
    // disappear. The list is complete before the selection is cleared, so clearing takes nothing
    // from it.
    QStringList phrases;
    for (const KeywordRow &r : rows)
        phrases << r.Phrase;
    DBGrid5->clearSelection();
    m_baskets.DeletePhrases(phrases);
    updateActions();
}

// Returns the text it has put on the clipboard. With nothing selected it returns an empty string
// and leaves both the clipboard and the status panel as they were.
QString TQorvikForm::CopyToClipboardAll(QTableView *Grid)
{
    const QList<KeywordRow> rows = selectedRows(Grid);
    if (rows.isEmpty())
        return QString();
    const QString text = ClipboardAllColumns(rows);
    setStatus(0, QStringLiteral("%1 records copied to clipboard").arg(rows.size()));
    QGuiApplication::clipboard()->setText(text);
    return text;
}

// Follows the same rules as CopyToClipboardAll, but with the phrases alone; three selected rows
// report "3 keyphrases copied to clipboard".
QString TQorvikForm::CopyToClipboardPhrases(QTableView *Grid)
{
    const QList<KeywordRow> rows = selectedRows(Grid);
    if (rows.isEmpty())
        return QString();
    const QString text = ClipboardPhrases(rows);
    setStatus(0, QStringLiteral("%1 keyphrases copied to clipboard").arg(rows.size()));
    QGuiApplication::clipboard()->setText(text);
    return text;
}

// ---- reports -----------------------------------------------------------------

void TQorvikForm::BuildReport(bool Preview)
{
    if (Busy())
        return;
    m_reportBusy = true;
    // The guard runs on each way out, early returns and exceptions included. If the flag stayed
    // raised, the window would count as busy for good and refuse to search or close.
    const auto done = qScopeGuard([this] {
        m_reportBusy = false;
        updateActions();
    });
    BasketReport r;
    r.TemplateFile = m_toolFolder + kReportTemplate;
    r.HistoryFolder = m_toolFolder + kHistoryFolder;
    r.Project = m_siteDesc;
    r.Profile = ProfileBox->currentText();
    r.Phrases = m_baskets.CurrentPhrases();
    const zb::common::TGeneralSettingsLink *general = zb::common::GeneralSettingsOf(this, m_provider);
    r.Decor = zb::wendrix::reportDecor(general->Settings(), general->CssFile());
    const BasketReportResult out = BuildBasketReport(r);
    // The builder has two ways of giving no report: an error text, which is shown, and an empty
    // file name without an error, which ends the command silently.
    if (!out.Error.isEmpty()) {
        QApplication::beep();
        MessageDlg(out.Error, TMsgDlgType::mtError, zb::platform::mbOK, this);
        return;
    }
    if (out.FileName.isEmpty())
        return;
    m_lastReport = out.FileName;
    // The report's own load (not the first blank page's, which may end in
    // between); bounded: the browser engine's first start on a loaded
    // machine takes a while.
    const QUrl target = QUrl::fromLocalFile(out.FileName);
    // The limit is in milliseconds, so loading may take one minute. Running out of time and a
    // failed load give the same message.
    const bool loaded = zb::webview::LoadPage(WebBrowser2, target, 60000);
    if (!loaded) {
        QApplication::beep();
        MessageDlg((Preview ? QStringLiteral("Error preview. ") : QStringLiteral("Error printing. "))
                       + QStringLiteral("The report %1 could not be loaded.").arg(QDir::toNativeSeparators(out.FileName)),
                   TMsgDlgType::mtError, zb::platform::mbOK, this);
        return;
    }
    // When this callback is set, it takes over the loaded report, and neither preview nor printing
    // follows.
    if (OnReportReady) {
        OnReportReady(Preview);
        return;
    }
    // Portrait sheets with margins of 19.05 mm, the report's title and page
    // number above and its address and date below.
    zb::webview::PageDecor decor;
    decor.Header = kReportPrintHeader;
    decor.Footer = kReportPrintFooter;
    decor.Title = WebBrowser2->title();
    decor.Url = target.toString();
    // Only the Failed outcome brings a message; whatever else comes back ends the command quietly.
    if (zb::webview::PrintDecorated(WebBrowser2, decor, Preview, this) == zb::webview::PrintOutcome::Failed) {
        QApplication::beep();
        MessageDlg((Preview ? QStringLiteral("Error preview. ") : QStringLiteral("Error printing. "))
                       + QStringLiteral("The report could not be laid out for printing."),
                   TMsgDlgType::mtError, zb::platform::mbOK, this);
    }
}

// ---- closing -----------------------------------------------------------------

void TQorvikForm::closeQuery(bool &CanClose)
{
    // A refused close returns before anything is written, so the basket and the registry values
    // stay as they are until a close is allowed.
    if (Busy()) {
        MessageDlg(kCaption + QStringLiteral(" cannot be closed while your query is being processed"),
                   TMsgDlgType::mtConfirmation, zb::platform::mbCancel, this);
        CanClose = false;
        return;
    }
    // From here the close is certain as far as this method is concerned, so changes, last basket
    // and history are stored. A failed registry write is reported by the methods called and does
    // not hold the window open.
    m_baskets.Commit();
    CanClose = true;
    writeLastProfile();
    saveHistory();
}

// Saves the same three things as an allowed close, but without the busy test, since this callback
// has no way to refuse.
void TQorvikForm::pluginTerminate()
{
    m_baskets.Commit();
    writeLastProfile();
    saveHistory();
}

// The search history, the column widths and the tool bar modes share this one key. If the provider
// throws, a fixed root is used, so reading and writing still agree on the place.
QString TQorvikForm::uiKey() const
{
    QString root;
    try {
        root = m_provider->Get_RegVistrelRoot();
    } catch (const std::exception &) {
        root = QStringLiteral("Software\\Zembra");
    }
    return root + QStringLiteral("\\Qorvik\\UI");
}

// The list is trimmed as a copy; the entries in the combo box itself stay until the window goes.
void TQorvikForm::saveHistory()
{
    QStringList history;
    for (int i = 0; i < Edit1->count(); ++i)
        history << Edit1->itemText(i);
    TrimHistory(history);
    try {
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, uiKey(), true)
            .writeMultiString(QStringLiteral("Edit1.Items"), history);
    } catch (const std::exception &e) {
        Talk(QString::fromUtf8(e.what()), 2);
    }
}

// A missing key or a failed read just means an empty history, and neither is reported.
void TQorvikForm::loadHistory()
{
    try {
        const zb::platform::RegKey key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, uiKey(), false);
        if (key.isValid())
            Edit1->addItems(key.readMultiString(QStringLiteral("Edit1.Items")));
    } catch (const std::exception &) {
    }
    // Adding entries to an empty combo box makes the first one current and puts it in the field.
    // Clearing the text lets the window open with nothing typed, and so with Find disabled.
    Edit1->setCurrentText(QString());
}

// ---- sorting, drag and drop, tool bar labels, placement -----------------------

void TQorvikForm::sortResults(int Section)
{
    // A section without a field behind it is ignored, and so is a click during a search or a
    // report, when the table must keep its order.
    zb::dataset::Field *f = m_resultsModel ? m_resultsModel->fieldAt(Section) : nullptr;
    if (Busy() || !f)
        return;
    // A click on the sorted column turns its order; another column starts descending.
    QHeaderView *h = DBGrid1->horizontalHeader();
    // With Count sorted descending, a click on Count gives ascending and another gives descending
    // again; a click on Phrase starts at descending whatever Count had.
    const bool descending = h->sortIndicatorSection() != Section || h->sortIndicatorOrder() == Qt::AscendingOrder;
    SortResults(m_search->Results(), f->FieldName(), descending);
    h->setSortIndicator(Section, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TQorvikForm::sortBasket(int Section)
{
    // A click on "No" is ignored; the other columns can be sorted even while a search runs, as the
    // basket takes no part in it.
    zb::dataset::Field *f = m_basketModel ? m_basketModel->fieldAt(Section) : nullptr;
    if (!f || f->FieldName() == QLatin1String("No"))
        return;
    // The present order is read from the table's active index, not from the arrow. If
    // KeyListDSIndexCountDesc is active, a click on Count turns to ascending; with any other index
    // active it gives descending.
    const bool descending = m_baskets.Phrases().IndexName() != QStringLiteral("KeyListDSIndex") + f->FieldName() + u"Desc";
    m_baskets.SortBy(f->FieldName(), descending);
    DBGrid5->horizontalHeader()->setSortIndicator(Section, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

bool TQorvikForm::eventFilter(QObject *Watched, QEvent *Event)
{
    // Fitting is done in passing: the resize event is not consumed and goes on to the code below
    // and then to the view.
    if (Event->type() == QEvent::Resize)
        for (QTableView *grid : {DBGrid1, DBGrid5})
            if (grid && Watched == grid->viewport())
                fitPhraseColumn(grid);
    if (Watched == DBGrid5->viewport()) {
        // Only rows of the results grid are taken.
        if (Event->type() == QEvent::DragEnter || Event->type() == QEvent::DragMove) {
            // Drag enter and drag move events both derive from QDropEvent, so one cast serves
            // both. Returning true in either case keeps the table view from giving its own answer
            // about the drag.
            auto *e = static_cast<QDropEvent *>(Event);
            if (e->source() == DBGrid1) {
                e->acceptProposedAction();
                return true;
            }
            e->ignore();
            return true;
        }
        if (Event->type() == QEvent::Drop) {
            auto *e = static_cast<QDropEvent *>(Event);
            if (e->source() == DBGrid1) {
                // The dropped data is not read. The rows come from the selection in the results
                // grid, which is the source of the drag and still has it.
                e->acceptProposedAction();
                acCopySelectedToPivotExecute();
            }
            return true;
        }
    }
    return TPluginForm::eventFilter(Watched, Event);
}

// A null bar counts as showing no text, so callers that need to tell "no bar" from "pictures
// alone" must test the pointer themselves.
bool TQorvikForm::ShowsText(const QToolBar *Bar)
{
    return Bar && Bar->toolButtonStyle() != Qt::ToolButtonIconOnly;
}

void TQorvikForm::acShowButtonsGlyphExecute(QToolBar *Bar)
{
    if (!Bar)
        return;
    Bar->setUpdatesEnabled(false);
    // Read before the next line changes the style it depends on. Asked later, it would be false
    // and the buttons' widths would not be kept.
    const bool wasText = ShowsText(Bar);
    Bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (QToolButton *b : zb::platform::ToolBarButtons(Bar)) {
        // a bar that shows images only already keeps the widths it had
        if (wasText)
            b->setProperty("Tag", b->width());
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // The width follows the height that a button without caption asks for, which makes it
        // nearly square: a hint of 22 pixels in height gives a width of 24.
        b->setFixedWidth(b->sizeHint().height() + 2);
    }
    Bar->setUpdatesEnabled(true);
}

void TQorvikForm::acShowButtonsBothExecute(QToolBar *Bar)
{
    if (!Bar)
        return;
    Bar->setUpdatesEnabled(false);
    for (QToolButton *b : zb::platform::ToolBarButtons(Bar)) {
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // A button that has no kept width yields 0 here. It is then freed from any fixed width and
        // sizes itself; this holds for the main bar's buttons until they have first been switched
        // to pictures alone.
        const int kept = b->property("Tag").toInt();
        if (kept > 0) {
            b->setFixedWidth(kept);
        } else {
            b->setMinimumWidth(0);
            b->setMaximumWidth(QWIDGETSIZE_MAX);
        }
    }
    Bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    Bar->setUpdatesEnabled(true);
}

void TQorvikForm::ShowButtonsText(QToolBar *Bar, bool Text)
{
    if (Text)
        acShowButtonsBothExecute(Bar);
    else
        acShowButtonsGlyphExecute(Bar);
}

void TQorvikForm::showEvent(QShowEvent *Event)
{
    // Created maximized, or as stored, or as the host's other tool windows
    // (the form storage, at first show).
    TPluginForm::showEvent(Event);
    // Raised after the base class has handled the event, so the flag means that the first
    // placement is over.
    m_shown = true;
}

namespace {

// The stored widths of a grid's three columns.
const char *const kResultWidths[] = {"TickerDSNo", "TickerDSPhrase", "TickerDSCount"};
const char *const kBasketWidths[] = {"KeyListDSNo", "KeyListDSPhrase", "KeyListDSCount"};
// The three arrays are used with one common index: entry 1 is the phrase in each of them. A field
// added or moved here needs the same change in both lists of widths, and in the loops that count
// to 3.
const char *const kFieldOrder[] = {"No", "Phrase", "Count"};

} // namespace

// Counterpart of restorePlacement, with the same value names and field order. A failure is
// reported to the host and the values not yet written keep what the registry had.
void TQorvikForm::savePlacement()
{
    try {
        const zb::platform::RegKey key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, uiKey(), true);
        const auto widths = [&](QTableView *Grid, zb::dataset::DataSetModel *Model, const char *const *Names) {
            for (int i = 0; i < 3; ++i) {
                // A column number below 0 means there is no model or no such field. That width is
                // skipped, and the others are still written.
                const int column = Model ? Model->columnOf(QLatin1String(kFieldOrder[i])) : -1;
                if (column < 0)
                    continue;
                // the phrase column's own width, also where the grid has no
                // room for it now
                const int width = column == phraseColumn(Grid) && m_phraseWidth.contains(Grid)
                                      ? m_phraseWidth.value(Grid)
                                      : Grid->columnWidth(column);
                key.writeDword(QLatin1String(Names[i]), quint32(width));
            }
        };
        widths(DBGrid1, m_resultsModel, kResultWidths);
        widths(DBGrid5, m_basketModel, kBasketWidths);
        // The mode is stored as 2 for captions and 0 for pictures alone; reading it back tests
        // just for not being 0.
        for (QToolBar *bar : {KWMainToolbar, KWProfileToolbar})
            key.writeDword(bar->objectName() + QStringLiteral(".btnDisplayMode"), ShowsText(bar) ? 2 : 0);
    } catch (const std::exception &e) {
        Talk(QString::fromUtf8(e.what()), 2);
    }
}

// The cast is unchecked, so it holds only for grids that carry a DataSetModel, as the two of this
// window do. Without a grid or a model the answer is -1, which callers take as nothing to fit.
int TQorvikForm::phraseColumn(const QTableView *Grid) const
{
    const auto *model = Grid ? static_cast<const zb::dataset::DataSetModel *>(Grid->model()) : nullptr;
    return model ? model->columnOf(QStringLiteral("Phrase")) : -1;
}

void TQorvikForm::fitPhraseColumn(QTableView *Grid)
{
    const int phrase = phraseColumn(Grid);
    if (phrase < 0)
        return;
    QHeaderView *header = Grid->horizontalHeader();
    // Hidden columns take no room in the grid, so they are left out of the sum.
    int others = 0;
    for (int i = 0; i < header->count(); ++i)
        if (i != phrase && !header->isSectionHidden(i))
            others += header->sectionSize(i);
    // The room beside the others, never below 64 pixels (a grid that narrow
    // scrolls); a width of the user's own where it fits.
    const int room = std::max(Grid->viewport()->width() - others, 64);
    // In a viewport 400 wide with 127 taken by the others, the room is 273: a user's width of 300
    // gives 273, one of 200 stays 200, and none at all gives 273. In a viewport of 150 just 23
    // would be left, so the room is 64.
    const int width = m_phraseWidth.contains(Grid) ? std::min(m_phraseWidth.value(Grid), room) : room;
    if (header->sectionSize(phrase) == width)
        return;
    // resizeSection sends sectionResized before it returns. The flag makes the handler ignore that
    // signal, which would otherwise record the fitted width as the user's and enter this method
    // again.
    m_fitting = true;
    header->resizeSection(phrase, width);
    m_fitting = false;
}

// Runs when the frame restores the window's placement. Values are taken one by one, so a registry
// with only some of them still restores those.
void TQorvikForm::restorePlacement()
{
    try {
        const zb::platform::RegKey key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, uiKey(), false);
        // A width that is not stored keeps the column's own.
        const auto widths = [&](QTableView *Grid, zb::dataset::DataSetModel *Model, const char *const *Names) {
            for (int i = 0; i < 3; ++i) {
                const int column = Model ? Model->columnOf(QLatin1String(kFieldOrder[i])) : -1;
                if (column < 0 || !key.isValid() || !key.valueExists(QLatin1String(Names[i])))
                    continue;
                const int width = int(key.readDword(QLatin1String(Names[i])));
                // A stored zero, or a number that turns negative as an int, would hide the column
                // or make no sense as a width, so it is treated as not stored.
                if (width <= 0)
                    continue;
                // Set for each single width, so that the phrase column is not refitted between
                // them; one fit follows when all three are in place.
                m_fitting = true;
                Grid->setColumnWidth(column, width);
                m_fitting = false;
                // As the handler is silenced, the phrase width has to be noted by hand. The fit
                // below then treats it as the wanted width and may show less of it without losing
                // the number.
                if (column == phraseColumn(Grid))
                    m_phraseWidth.insert(Grid, width);
            }
            fitPhraseColumn(Grid);
        };
        widths(DBGrid1, m_resultsModel, kResultWidths);
        widths(DBGrid5, m_basketModel, kBasketWidths);
        // The label modes: as stored, else as the frame left the bars.
        for (QToolBar *bar : {KWMainToolbar, KWProfileToolbar}) {
            const QString name = bar->objectName() + QStringLiteral(".btnDisplayMode");
            // The stored number is read only if both the key and the value exist; otherwise the
            // bar's present style decides. Applying the mode even when it is unchanged also sets
            // the widths of the buttons.
            const bool text = key.isValid() && key.valueExists(name) ? key.readDword(name) != 0 : ShowsText(bar);
            ShowButtonsText(bar, text);
        }
    } catch (const std::exception &) {
        // Missing stored values leave the built sizes and modes.
    }
    // Only the first page is ever shown.
    PageControl1->setCurrentWidget(TabSheet1);
}
