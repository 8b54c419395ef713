/*
 * Runs the host's main window: it builds the bars, menus, MDI area and docks in code, turns
 * registered plug-ins into buttons and menu items, and starts the job queue. The constructor calls
 * the build steps and ends in FormCreate, which loads the plug-ins before the stored placement,
 * because that placement refers to their buttons. Log lines are posted through Talk and come back
 * in handleHostMessage on their way to the Messenger. Closing goes through closeEvent, which asks
 * the tools in m_running and may wait in m_exitWaits for late ones; FormDestroy then takes the
 * window down once.
 */
#include "host/ui/Main.h"

#include "host/ui/MainAccount.h"

#include "host/core/CommandLine.h"
#include "host/core/ExceptionTracking.h"
#include "host/core/LauncherServices.h"
#include "host/core/uLogOut.h"
#include "host/datas/uDatas.h"
#include "host/ui/About.h"
#include "host/ui/Dialogs.h"
#include "host/ui/MessengerSink.h"
#include "host/ui/uSettingsPage.h"
#include "host/ui/WndDebug.h"
#include "components/controls/SanControlSplitter.h"
#include "host/ui/uSplashForm.h"
#include "host/ui/uHostSide.h"
#include "platform/com/ComServer.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"
#include "platform/text/DateTime.h"
#include "shared/zbcommon/ActiveFormControl.h"
#include "shared/zbcommon/Cat.h"
#include "shared/zbcommon/PluginDescription.h"
#include "shared/zbcommon/forms/PlugForm.h"
#include "shared/zbcommon/uOle.h"

#include <QtCore/QDir>
#include <QtCore/QSaveFile>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QCloseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidgetAction>

#include <utility>

namespace zb::host {

using zb::platform::HWND;
using zb::platform::RegRoot;

namespace {

// The main window's dock separators take no room: the Messenger's own
// splitter bar (SplitterMessenger) sizes it.
class TDockSeparatorStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric Metric, const QStyleOption *Option, const QWidget *Widget) const override
    {
        if (Metric == PM_DockWidgetSeparatorExtent)
            return 0;
        return QProxyStyle::pixelMetric(Metric, Option, Widget);
    }
};

QPointer<THostForm> g_hostForm;
// Zero means no override; a positive value replaces the screen's own resolution.
int g_dpiOverride = 0;

const QString kNotFoundText = QStringLiteral("\r\n\u041F\u043B\u0430\u0433\u0438\u043D \u0437\u0430\u0440\u0435\u0433\u0438\u0441\u0442\u0440\u0438\u0440\u043E\u0432\u0430\u043D, \u043D\u043E \u043D\u0435 \u043D\u0430\u0439\u0434\u0435\u043D");
const QString kRegisteredCount = QStringLiteral("\u0417\u0430\u0440\u0435\u0433\u0438\u0441\u0442\u0440\u0438\u0440\u043E\u0432\u0430\u043D\u043E \u043F\u043B\u0430\u0433\u0438\u043D\u043E\u0432 %1");
const QString kPluginNo = QStringLiteral("\r\n\u041F\u043B\u0430\u0433\u0438\u043D %1");

QString guidText(const QUuid &id) { return zb::com::guidToString(id); }

// The sub-window holding the widget with this handle.
QWidget *widgetOf(HWND h)
{
    // Null when the object behind the handle is not a widget; queryClose takes null as agreement.
    return qobject_cast<QWidget *>(zb::platform::objectOf(h));
}

// Asks a plug-in window whether it may close (its own close query).
bool queryClose(QWidget *w)
{
    if (!w)
        return true;
    // The query is looked up by name, so a window without a CloseQuery method closes unasked. The
    // direct connection runs it at once, which the result read on return needs; ok starts as true,
    // so a call that cannot be made counts as agreement as well.
    if (w->metaObject()->indexOfMethod("CloseQuery()") >= 0) {
        bool ok = true;
        QMetaObject::invokeMethod(w, "CloseQuery", Qt::DirectConnection, Q_RETURN_ARG(bool, ok));
        return ok;
    }
    return true;
}

QString fieldText(zb::dataset::DataSet &ds, const char *name)
{
    return ds.FieldByName(QLatin1String(name))->AsString();
}

} // namespace

// Null before the window is made and again after it has gone, so callers have to check.
THostForm *HostForm() { return g_hostForm; }

int THostForm::ScreenPixelsPerInch()
{
    if (g_dpiOverride > 0)
        return g_dpiOverride;
    // Without a screen the answer is 96, the same base the width calculations below scale from.
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? qRound(s->logicalDotsPerInch()) : 96;
}

// Zero or less goes back to the screen's own value.
void THostForm::SetScreenPixelsPerInch(int dpi) { g_dpiOverride = dpi; }

// ---- creation -------------------------------------------------------------------

THostForm::THostForm(const QStringList &arguments, IHostProjectsData *data, QWidget *parent)
    : QMainWindow(parent)
    , m_arguments(arguments.isEmpty() ? QCoreApplication::arguments().mid(1) : arguments)
    , m_settings(ReadHostSettings())
{
    // Set before the other steps, so that code called while the window is still being built can
    // find it through HostForm().
    g_hostForm = this;
    // "setdefaultui": the window's stored settings go before any part of the
    // window (the tips check, the projects manager, the bars) reads them.
    if (FindCmdLineSwitch(QStringLiteral("setdefaultui"), m_arguments)) {
        // The initializer list has already read m_settings, so RegCore is known here. Only the UI
        // branch under it is deleted.
        auto hkcu = zb::platform::openRegKey(RegRoot::CurrentUser, QString());
        hkcu.deleteKey(m_settings.RegCore + QStringLiteral("\\UI"));
    }
    setObjectName(QStringLiteral("HostForm"));
    setWindowTitle(QStringLiteral("Zembra"));
    if (QScreen *screen = QGuiApplication::primaryScreen())
        resize(FirstWindowSize(screen->availableGeometry()));
    else
        resize(FirstWindowSize(QRect()));
    // A data object passed in stays the caller's and has to outlive the window, since FormDestroy
    // still saves through m_data. Without one, the window owns a store in memory.
    if (data) {
        m_data = data;
    } else {
        m_ownData = std::make_unique<TProjectsMemoryData>();
        m_data = m_ownData.get();
    }
    // Taken before the host-side object is made, which gets the handle in its constructor.
    m_handle = zb::platform::handleOf(this);
    m_hostSide = zb::com::makeObject<THostSide>(this, &m_jobs, m_handle);
    // The online service object: the running one or a new one; the window
    // runs without it when it cannot be created.
    if (FAILED(zb::com::GetActiveObject(CLASS_TormelMain, m_tormel)) || !m_tormel)
        zb::com::CoCreateInstance(CLASS_TormelMain, m_tormel);

    // The client area: the MDI area, and the Messenger's splitter bar on
    // the side where the Messenger docks.
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    auto *clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    m_mdi = new QMdiArea(client);
    m_mdi->setObjectName(QStringLiteral("MdiArea"));
    // A tool window is never made smaller than its minimum size: where the
    // area is smaller still, its scroll bars reach the rest of the window.
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    clientLayout->addWidget(m_mdi, 1);
    setCentralWidget(client);
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *sub) {
        // The task buttons follow the active child window.
        for (auto &item : m_running) {
            // A button is down only for the active sub-window, and only while that is visible.
            // When no child is active, sub is null and the buttons are released.
            if (item->Button)
                pressButton(item->Button, sub && FindChildByHandle(item->Handle) == sub && sub->isVisible());
        }
    });
    m_menuImages = new TImageList(16, 16, this);
    // buildBars makes the Messenger's splitter inside the central widget, so that has to be set by
    // now.
    buildBars();
    buildMenus();
    buildViewActions();
    // The Debug button's toggled handler, connected in buildBars, uses this window; nothing may
    // toggle the button earlier.
    m_wndDebug = new TWndDebug(m_jobs, this);
    m_wndDebug->hide();
    // From here on eventFilter sees the events of objects all over the application, also while the
    // steps below are still creating panels and timers. FormDestroy takes the filter out again.
    qApp->installEventFilter(this);
    createAccount();
    buildProjectActions();
    buildWizardsBar();
    buildBarsExtras();
    createProjectsManager();
    UpdateProjectActions(); // the bar's commands follow the projects manager from the start
    // Last, because it loads plug-ins into the bars and menus made above and then restores the
    // stored placement onto them.
    FormCreate();
}

void THostForm::buildBars()
{
    m_mainToolBar = new TButtonsToolbar97(QStringLiteral("Wizards"), this);
    m_mainToolBar->setObjectName(QStringLiteral("MainToolBar"));
    // Tags 1 and 2 pick this bar's list in m_barsWidths, at index 0 or 1. The Help bar gets
    // neither tag, so no label widths are remembered for it.
    m_mainToolBar->setTag(1);
    m_pluginsBar = new TButtonsToolbar97(QStringLiteral("Features"), this);
    m_pluginsBar->setObjectName(QStringLiteral("PluginsBar"));
    m_pluginsBar->setTag(2);
    m_pluginsBar->setBtnWidth(24);
    m_pluginsBar->setBtnHeight(24);
    m_pluginsBar->setBtnAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pluginsBar->setBtnDisplayMode(dmBoth);
    m_helpToolbar = new TButtonsToolbar97(QStringLiteral("Help"), this);
    m_helpToolbar->setObjectName(QStringLiteral("HelpToolbar"));
    m_helpToolbar->setBtnDisplayMode(dmGlyphOnly);
    for (TButtonsToolbar97 *bar : {m_mainToolBar, m_pluginsBar, m_helpToolbar}) {
        addToolBar(Qt::TopToolBarArea, bar);
        bar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(bar, &QWidget::customContextMenuRequested, this, [this, bar](const QPoint &pos) {
            // Has to come before the menu opens: the two label commands act on the bar noted here,
            // not on the one under the mouse.
            PopupTBPopup(bar);
            m_barsPopup->popup(bar->mapToGlobal(pos));
        });
    }

    m_tbbDebug = new TToolbarButton97;
    m_tbbDebug->setObjectName(QStringLiteral("tbbDebug"));
    m_tbbDebug->setText(QStringLiteral("Debug"));
    m_tbbDebug->setCheckable(true);
    m_mainToolBar->addButton(m_tbbDebug);
    // Sized after it is added, since insertion applies the bar's default size. A label 40 pixels
    // wide gives a button of 52.
    m_tbbDebug->setButtonSize(QFontMetrics(m_tbbDebug->font()).horizontalAdvance(m_tbbDebug->text()) + 12,
                              m_mainToolBar->btnHeight());
    // A widget in a QToolBar is shown and hidden through its action, not through the widget
    // itself. The "Debug" switch turns it on in FormCreate.
    m_mainToolBar->actions().last()->setVisible(false);
    connect(m_tbbDebug, &QToolButton::toggled, this, [this](bool down) { m_wndDebug->setVisible(down); });

    m_toolbarUpdate = new QToolBar(QStringLiteral("Critical Update"), this);
    m_toolbarUpdate->setObjectName(QStringLiteral("ToolbarUpdate"));
    m_toolbarUpdate->setStyleSheet(QStringLiteral("QToolBar { background: yellow; }"));
    m_toolbarUpdate->hide(); // floats: see buildBarsExtras

    m_taskBar = new TButtonsToolbar97(QStringLiteral("TaskBar"), this);
    m_taskBar->setObjectName(QStringLiteral("TaskBar"));
    m_taskBar->setBtnDisplayMode(dmBoth);
    m_taskBar->setBtnAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    addToolBar(Qt::BottomToolBarArea, m_taskBar);
    m_taskBar->hide();

    m_toolMessenger = new QDockWidget(QStringLiteral("Messenger"), this);
    m_toolMessenger->setObjectName(QStringLiteral("ToolMessenger"));
    m_toolMessenger->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    addDockWidget(Qt::BottomDockWidgetArea, m_toolMessenger);

    // SplitterMessenger sizes the docked Messenger: the window's own dock
    // separators take no room, the bar does the sizing (at least 60
    // pixels, live, beveled); hidden until the Messenger shows docked.
    auto *separators = new TDockSeparatorStyle(QApplication::style()->name());
    // setStyle takes no ownership, so the window is made the style's parent and deletes it.
    separators->setParent(this);
    setStyle(separators);
    m_splitterMessenger = new zb::controls::TSanControlSplitter(centralWidget(), zb::controls::TSplitterAlign::alBottom);
    m_splitterMessenger->setObjectName(QStringLiteral("SplitterMessenger"));
    m_splitterMessenger->SetMinSize(60);
    m_splitterMessenger->SetBeveled(true);
    m_splitterMessenger->SetResizeStyle(zb::controls::TResizeStyle::rsUpdate);
    m_splitterMessenger->SetControl(m_toolMessenger);
    m_splitterMessenger->hide();
    // SplitterMessengerCanResize: the docked Messenger takes the new size
    // in its dock area; a floating one is sized itself.
    m_splitterMessenger->OnCanResize = [this](zb::controls::TSanControlSplitter *, int &NewSize, bool &Accept) {
        Accept = false; // the dock area, not the bar, sizes the Messenger
        // For example, dragging the bar to 200 makes a floating Messenger 200 high at its old
        // width, while a docked one gets 200 from the dock area.
        if (m_toolMessenger->isFloating())
            m_toolMessenger->resize(m_toolMessenger->width(), NewSize);
        else
            resizeDocks({m_toolMessenger}, {NewSize}, Qt::Vertical);
    };
    // Dock side, floating state and visibility each bear on where the splitter bar belongs and
    // whether it shows, so the three signals share one slot.
    connect(m_toolMessenger, &QDockWidget::dockLocationChanged, this, &THostForm::ToolMessengerDockChanged);
    connect(m_toolMessenger, &QDockWidget::topLevelChanged, this, &THostForm::ToolMessengerDockChanged);
    connect(m_toolMessenger, &QDockWidget::visibilityChanged, this, &THostForm::ToolMessengerDockChanged);
}

void THostForm::buildMenus()
{
    m_miPlugins = menuBar()->addMenu(QStringLiteral("&Features"));
    m_miPlugins->setObjectName(QStringLiteral("miPlugins"));

    auto action = [this](const QString &name, const QString &caption, auto slot) {
        // The window owns the action, so the menus below can share it: Restore, Minimize and Close
        // are reached through the plug-in menu, the three "All" commands through the Windows menu.
        auto *a = new QAction(caption, this);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    m_pausePlugins = action(QStringLiteral("PausePlugins"), QStringLiteral("&Stop"), &THostForm::PausePluginsExecute);
    m_pausePlugins->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F12));
    m_pausePlugins->setToolTip(QStringLiteral("Stop running task"));
    QAction *restore = action(QStringLiteral("WindowRestore"), QStringLiteral("&Restore"), &THostForm::WindowRestoreExecute);
    QAction *hide = action(QStringLiteral("WindowHide"), QStringLiteral("&Minimize"), &THostForm::WindowHideExecute);
    QAction *close = action(QStringLiteral("WindowClose"), QStringLiteral("&Close"), &THostForm::WindowCloseExecute);
    QAction *closeAll = action(QStringLiteral("WindowCloseAll"), QStringLiteral("&Close All"), &THostForm::WindowCloseAllExecute);
    QAction *restoreAll = action(QStringLiteral("WindowRestoreAll"), QStringLiteral("&Restore All"), &THostForm::WindowRestoreAllExecute);
    QAction *minimizeAll = action(QStringLiteral("WindowMinimizeAll"), QStringLiteral("&Minimize All"), &THostForm::WindowMinimizeAllExecute);
    // Kept as one list because they are enabled and disabled together, according to whether a
    // sub-window exists.
    m_windowActions = {restore, hide, close, closeAll, restoreAll, minimizeAll};

    m_pluginMenu = new QMenu(this);
    m_pluginMenu->setObjectName(QStringLiteral("PluginMenu"));
    m_pluginMenu->addActions({m_pausePlugins, restore, hide, close});

    m_window1 = menuBar()->addMenu(QStringLiteral("Wi&ndows"));
    m_window1->setObjectName(QStringLiteral("Window1"));
    m_window1->addActions({closeAll, restoreAll, minimizeAll});
    m_window1->addSeparator();
    // WindowUpdate, RunPluginsUpdate, PausePluginsUpdate, and the window list
    connect(m_window1, &QMenu::aboutToShow, this, [this] {
        // The state is worked out just before the menu opens, so no other code has to keep it
        // current as windows come and go.
        const bool children = !m_mdi->subWindowList().isEmpty();
        for (QAction *a : std::as_const(m_windowActions))
            a->setEnabled(children);
        m_pausePlugins->setEnabled(!m_running.empty());
        // Entries 0 to 3 are the three fixed commands and the separator; what follows was added at
        // the last opening. With two windows listed then, entries 4 and 5 go. removeAction only
        // takes an entry out of the menu, hence the separate deletion.
        const QList<QAction *> all = m_window1->actions();
        for (qsizetype i = 4; i < all.size(); ++i)
            m_window1->removeAction(all[i]), all[i]->deleteLater();
        for (QMdiSubWindow *sub : m_mdi->subWindowList()) {
            QAction *a = m_window1->addAction(sub->windowTitle());
            a->setCheckable(true);
            a->setChecked(sub == m_mdi->activeSubWindow());
            // The captured pointer is meant for this one opening of the menu; the next opening
            // builds the list from the windows that exist then.
            connect(a, &QAction::triggered, this, [this, sub] { m_mdi->setActiveSubWindow(sub); });
        }
    });
    connect(m_pluginMenu, &QMenu::aboutToShow, this, [this] {
        const bool children = !m_mdi->subWindowList().isEmpty();
        for (QAction *a : std::as_const(m_windowActions))
            a->setEnabled(children);
        m_pausePlugins->setEnabled(!m_running.empty());
    });

    m_acTrunTaskBar = new QAction(QStringLiteral("Taskbar"), this);
    m_acTrunTaskBar->setObjectName(QStringLiteral("acTrunTaskBar"));
    m_acTrunTaskBar->setData(0); // the action's tag: 10 hidden, 11 shown by the user
    m_acTrunTaskBar->setCheckable(true);
    connect(m_acTrunTaskBar, &QAction::triggered, this, [this] {
        m_taskBar->setVisible(!m_taskBar->isVisible());
        // Saved with the placement as acTrunTaskBar.Tag, so the user's choice is there again at
        // the next start. The initial 0 means that no choice was made.
        m_acTrunTaskBar->setData(m_taskBar->isVisible() ? 11 : 10);
    });

    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    QAction *exit = file->addAction(QStringLiteral("E&xit"), this, &THostForm::FileExit1Execute);
    exit->setObjectName(QStringLiteral("FileExit1"));
    // addMenu put File behind Features and Windows; inserting its action again moves it in front,
    // which gives File, Features, Windows, Help.
    menuBar()->insertMenu(m_miPlugins->menuAction(), file);
    QAction *folderAdd = new QAction(QStringLiteral("Add Folder"), this);
    folderAdd->setObjectName(QStringLiteral("acFolderAdd"));
    connect(folderAdd, &QAction::triggered, this, &THostForm::acFolderAddExecute);
    file->insertAction(exit, folderAdd);
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    QAction *webSite = help->addAction(QStringLiteral("Zembra Online"), this, &THostForm::acHelpWebSiteExecute);
    webSite->setObjectName(QStringLiteral("acHelpWebSite"));
    webSite->setToolTip(QStringLiteral("Visit Zembra on the Web"));
    webSite->setStatusTip(QStringLiteral("Visit Zembra on the Web"));
    help->addAction(QStringLiteral("&About Zembra"), this, &THostForm::acHelpAboutExecute)
        ->setObjectName(QStringLiteral("acHelpAbout"));

    m_barsPopup = new QMenu(this);
    m_barsPopup->setObjectName(QStringLiteral("PopupTB"));
    m_docMItem1 = m_barsPopup->addAction(QStringLiteral("&Show text labels"), this, &THostForm::DocMItem1Click);
    m_docMItem1->setObjectName(QStringLiteral("DocMItem1"));
    m_docMItem1->setCheckable(true);
    m_docMItem2 = m_barsPopup->addAction(QStringLiteral("&No text labels"), this, &THostForm::DocMItem2Click);
    m_docMItem2->setObjectName(QStringLiteral("DocMItem2"));
    m_docMItem2->setCheckable(true);
}

void THostForm::createMessenger()
{
    // The message log control is a module of its own: without it the window
    // runs with an empty log window.
    zb::com::ComPtr<IMessengerX> messenger;
    if (FAILED(zb::com::CoCreateInstance(CLASS_MessengerX, messenger)) || !messenger)
        return;
    m_messenger = messenger;
    // The dock only shows this widget, the control keeps owning it. Setting it makes it a child of
    // the dock, so FormDestroy has to take it out again before the dock is destroyed.
    if (auto control = messenger.as<IControlWidget>()) {
        if (QWidget *w = control->GetWidget())
            m_toolMessenger->setWidget(w);
    }
    // Connected last, once the control is in its dock, as the two requests hide and show the
    // Messenger.
    AdviseMessengerEvents(messenger.get(), [this] { MessengerX1NeedHide(); }, [this] { MessengerX1NeedShow(); });
}

void THostForm::FormCreate()
{
    // 1.
    if (FindCmdLineSwitch(QStringLiteral("Debug"), m_arguments))
        m_mainToolBar->actions().last()->setVisible(true);
    // 2.-3.
    m_toolMessenger->setMinimumHeight(0);
    // A first share of a quarter: a window 800 high gives the Messenger 200. A stored dock state,
    // restored further down, replaces it.
    resizeDocks({m_toolMessenger}, {height() / 4}, Qt::Vertical);
    createMessenger();
    // 4.
    m_wndDebug->AddLine(zb::platform::format(QStringLiteral("MainThreadID=%.8x"),
                                             quint64(zb::platform::currentThreadId())));
    // 5.
    m_descriptions = {QString()};
    // The two lists run in parallel: an entry here is the 1-based number of the plug-in described
    // at the same index, 0 for none. The empty entry at the front shifts the places by one, which
    // is why LoadPlugins uses place - 1 as the position in bar and menu.
    m_descriptionObjects = {0};
    // 6.
    const bool noPlugins = FindCmdLineSwitch(QStringLiteral("noplugins"), m_arguments);
    // With "noplugins" the placement is neither restored nor saved, so such a run cannot replace
    // the stored state with that of an empty Features bar.
    if (!noPlugins)
        LoadPlugins();
    // 8. (the settings were read through the provider when the window was made)
    // 10.
    m_placementActive = !noPlugins;
    // (the stored settings of "setdefaultui" went when the window was made)
    // 11.
    QueueCreate();
    // 12.
    for (int bar = 0; bar < 2; ++bar) {
        // The lists have to reach their length before the placement is read, because the restore
        // drops an index beyond the end. With 5 actions on a bar, indexes 0 to 4 are accepted and
        // 5 is ignored.
        const int n = int((bar == 0 ? m_mainToolBar : m_pluginsBar)->actions().size());
        while (m_barsWidths[bar].size() < n)
            m_barsWidths[bar].append(0);
    }
    // 13.
    m_data->LoadFoldersAndSites();
    // 14. the stored widths of the bars' buttons and the placement
    FormStorageRestorePlacement();
    // Read after the restore, which can hide or show the Messenger; the menu check would otherwise
    // show the state from before.
    m_acMessenger->setChecked(!m_toolMessenger->isHidden());
    // 16.
    CompactDockRow(Qt::TopToolBarArea);
    // Only now are the restored button widths in place, and they decide whether the bars fit into
    // one row.
    FitFeaturesBar();
    // 17.
    m_loaderMode = GetLoaderMode(m_settings);
}

// ---- discovery --------------------------------------------------------------------

void THostForm::LoadPlugins()
{
    // The lines are collected in any case; the switch only decides whether they are written to the
    // file at the end.
    const bool log = FindCmdLineSwitch(QStringLiteral("pluginslog"), m_arguments);
    QStringList lines;
    QUuid classes[kMaxPlugins];
    const int count = GetPluginClasses(classes, kMaxPlugins);
    lines << kRegisteredCount.arg(count);
    // Sized once for all classes, so the references and indexes taken in the loop stay valid. The
    // class IDs go in before any plug-in is created, so an entry whose plug-in fails to load can
    // still be identified.
    m_plugins.assign(size_t(count), TPluginInfo{});
    for (int k = 0; k < count; ++k)
        m_plugins[size_t(k)].ClassID = classes[k];
    if (count > 0) {
        m_pluginsBar->setUpdatesEnabled(false);
        // Turns painting back on when the block is left, also when the loop below throws.
        struct Resume { QWidget *w; ~Resume() { w->setUpdatesEnabled(true); w->update(); } } resume{m_pluginsBar};
        // k counts from 1, as the log lines, the button tags and m_descriptionObjects do; the
        // entry in m_plugins is k - 1.
        for (int k = 1; k <= count; ++k) {
            const QUuid classId = classes[k - 1];
            try {
                lines << kPluginNo.arg(k);
                lines << QStringLiteral("\tGUID=") + guidText(classId);
                auto plugin = zb::com::createInstance<IPlugin>(classId);
                QString description;
                zb::com::checkHr(plugin->GetDescription(&description));
                lines << QStringLiteral("\tDescription=") + description;
                const QString caption = zb::common::pluginCaption(description);
                const QString hint = zb::common::pluginHint(description);
                // the sorted place of the description (before an equal one)
                qsizetype place = 0;
                while (place < m_descriptions.size()
                       && zb::common::comparePluginDescriptions(m_descriptions[place], description) < 0)
                    ++place;
                m_descriptions.insert(place, description);
                // Stays 0 until the plug-in has answered the queries below; its number is filled
                // in after them.
                m_descriptionObjects.insert(place, 0);

                TPluginInfo &info = m_plugins[size_t(k - 1)];
                info.Description = description;
                {
                    std::int32_t first = 0, last = 0;
                    QString map;
                    if (SUCCEEDED(plugin->GetHelpInfo(&first, &last, &info.HelpFile, &map))) {
                        info.FirstContext = first;
                        info.LastContext = last;
                    } else {
                        // An empty name stands for no help. It is cleared here because the failed
                        // call was given this very string to fill.
                        info.HelpFile.clear();
                    }
                }
                QUuid configurator;
                info.HasConfigurator = wordBoolValue(plugin->GetConfigurator(&configurator));
                info.Configurator = info.HasConfigurator ? configurator : QUuid();
                lines << (info.HasConfigurator ? QStringLiteral("\tGUID=") + guidText(configurator) + QStringLiteral("\tConfigurator")
                                               : QStringLiteral("\t\tConfigurator not supported"));
                // IPlugin2 is optional: a plug-in without it has no garbage collector and mode 0.
                // From one that has it, a mode other than 1 is taken as 0 as well.
                if (auto plugin2 = plugin.as<IPlugin2>()) {
                    QUuid collector;
                    info.HasGarbageCollector = wordBoolValue(plugin2->GetGarbageCollector(&collector));
                    info.GarbageCollector = info.HasGarbageCollector ? collector : QUuid();
                    info.Mode = plugin2->GetPluginMode() == 1 ? 1 : 0;
                } else {
                    info.HasGarbageCollector = false;
                    info.Mode = 0;
                }
                lines << (info.HasGarbageCollector
                              ? QStringLiteral("\tGUID=") + guidText(info.GarbageCollector) + QStringLiteral("\tGarbage Collector")
                              : QStringLiteral("\t\tGarbage Collector not supported"));
                m_descriptionObjects[place] = k;

                QImage glyph;
                zb::com::checkHr(plugin->GetBitmap(&glyph));
                auto *button = new TToolbarButton97;
                // The name comes from the class ID, not from the caption or the position. The
                // stored width is kept under it, so it finds its button again when other plug-ins
                // are added or removed.
                button->setObjectName(PluginValueName(classId));
                button->setGlyph(glyph);
                button->setText(caption);
                button->setToolTip(hint);
                button->Tag = k;
                const QFontMetrics fm(button->font());
                // place counts the empty entry at the front: with "" , Alpha and Gamma listed,
                // Beta gets place 2 and goes before the bar's action at index 1, Gamma. Past the
                // end value() gives null, and inserting before null appends.
                m_pluginsBar->insertWidget(m_pluginsBar->actions().value(int(place) - 1), button);
                // the bar's defaults are applied on insertion; then the button's own size
                const int width = glyph.width() + fm.horizontalAdvance(caption) + 3 * button->spacing();
                // The tallest of text, glyph and bar button wins: 14, 16 and 24 give 24. The width
                // leaves room for the glyph, the caption and three spacings.
                const int height = std::max({fm.height(), glyph.height(), m_pluginsBar->btnHeight()});
                button->setButtonSize(width, height);
                connect(button, &QToolButton::clicked, this, [this, button] { PluginExecute(button); });
                info.Button = button;

                auto *item = new QAction(caption, this);
                item->setObjectName(QStringLiteral("mi") + button->objectName());
                item->setToolTip(hint);
                item->setStatusTip(hint);
                // The menu item carries its button, so that a command started from the menu can be
                // traced to the same plug-in as a click on the bar.
                item->setData(QVariant::fromValue<QObject *>(button));
                if (!glyph.isNull())
                    item->setIcon(m_menuImages->icon(m_menuImages->add(glyph, QColor(0xFF00FF))));
                connect(item, &QAction::triggered, this, [this, item] { PluginExecute(item); });
                const QList<QAction *> menuItems = m_miPlugins->actions();
                // The same index rule as for the bar, which keeps the menu and the bar in one
                // order.
                m_miPlugins->insertAction(menuItems.value(int(place) - 1), item);
                info.MenuItem = item;
                lines << QStringLiteral("\tOK");
            } catch (const zb::com::ComError &e) {
                const bool notFound = e.code() == REGDB_E_CLASSNOTREG;
                ShowMessage(QStringLiteral("%1 %2 %3")
                                .arg(e.description(), QString::number(quint32(e.code()), 16).toUpper(),
                                     notFound ? kNotFoundText : QString()),
                            this);
                // A class that is registered but cannot be found is reported and skipped, and the
                // loop goes on. Another COM error is reported too, but thrown on: it ends the
                // loading, and the log file below is not written.
                if (!notFound)
                    throw;
            }
        }
    }
    if (log) {
        const QString dir = m_settings.CorePath + QStringLiteral("/DEBUG");
        // QSaveFile writes to a temporary file and replaces the old log only in commit(), so a
        // failed write leaves the previous log whole. A failure is shown to the user but does not
        // stop the start.
        QSaveFile file(dir + QStringLiteral("/plugins.log"));
        bool ok = QDir().mkpath(dir) && file.open(QIODevice::WriteOnly);
        if (ok) {
            for (const QString &line : std::as_const(lines))
                file.write((line + QStringLiteral("\r\n")).toUtf8());
            ok = file.commit();
        }
        if (!ok)
            ShowMessage(QStringLiteral("SAVE FAULT: plugins.log"), this);
    }
}

QStringList THostForm::Descriptions() const
{
    return m_descriptions;
}

// ---- text labels of the bars ----------------------------------------------------------

void THostForm::PopupTBPopup(TButtonsToolbar97 *bar)
{
    // Remembered for the two click handlers, which get no argument. A bar that shows text only
    // leaves both items unchecked.
    m_popupBar = bar;
    m_docMItem1->setChecked(bar->btnDisplayMode() == dmBoth);
    m_docMItem2->setChecked(bar->btnDisplayMode() == dmGlyphOnly);
}

void THostForm::DocMItem1Click()
{
    TButtonsToolbar97 *bar = m_popupBar;
    // The item is checkable, so clicking it while it is checked has just cleared the mark. The
    // mark is put back and the bar stays as it is.
    if (!bar || bar->btnDisplayMode() == dmBoth) {
        m_docMItem1->setChecked(true);
        return;
    }
    m_docMItem1->setChecked(true);
    m_docMItem2->setChecked(false);
    if (bar->tag() != 1 && bar->tag() != 2) {
        // a bar without remembered widths (the Help bar): its buttons as
        // wide as glyph and text need
        bar->beginLoading();
        bar->setBtnDisplayMode(dmBoth);
        bar->endLoading();
        for (TToolbarButton97 *b : bar->buttons())
            b->setDisplayMode(dmBoth);
        UpdateButtonWidths(bar);
        return;
    }
    const int dpi = ScreenPixelsPerInch();
    QList<int> &widths = m_barsWidths[bar->tag() == 1 ? 0 : 1];
    bar->setUpdatesEnabled(false);
    const QList<TToolbarButton97 *> buttons = bar->buttons();
    for (int i = 0; i < buttons.size(); ++i) {
        // Remembered widths are kept for 96 dpi and scaled to the screen: a saved 60 becomes 90 at
        // 144 dpi. An entry of 0, or none at all, means that no width was noted yet, and the bar's
        // default is taken.
        const int saved = widths.value(i);
        const int w = saved > 0 ? saved : bar->btnWidth();
        buttons[i]->setFixedWidth(MulDiv(w, dpi, 96));
    }
    bar->setUpdatesEnabled(true);
    // The mode changes the buttons' look only: their widths stay as set.
    bar->beginLoading();
    bar->setBtnDisplayMode(dmBoth);
    bar->endLoading();
    for (TToolbarButton97 *b : buttons)
        b->setDisplayMode(dmBoth);
}

void THostForm::DocMItem2Click()
{
    TButtonsToolbar97 *bar = m_popupBar;
    // As above, a click on the checked item only puts its mark back. Going on would note the
    // narrow widths as the ones for text labels.
    if (!bar || bar->btnDisplayMode() == dmGlyphOnly) {
        m_docMItem2->setChecked(true);
        return;
    }
    m_docMItem2->setChecked(true);
    m_docMItem1->setChecked(false);
    bar->beginLoading();
    bar->setBtnDisplayMode(dmGlyphOnly);
    bar->endLoading();
    if (bar->tag() != 1 && bar->tag() != 2) {
        for (TToolbarButton97 *b : bar->buttons())
            b->setDisplayMode(dmGlyphOnly);
        UpdateButtonWidths(bar);
        // Buttons without text make the bar shorter; the bars behind it in the row move up into
        // the gap.
        CompactDockRow(toolBarArea(bar), bar);
        return;
    }
    const int dpi = ScreenPixelsPerInch();
    QList<int> &widths = m_barsWidths[bar->tag() == 1 ? 0 : 1];
    bar->setUpdatesEnabled(false);
    const QList<TToolbarButton97 *> buttons = bar->buttons();
    // The list can be shorter than the bar if buttons came later; it grows before it is written by
    // index.
    while (widths.size() < buttons.size())
        widths.append(0);
    for (int i = 0; i < buttons.size(); ++i) {
        TToolbarButton97 *b = buttons[i];
        b->setDisplayMode(dmGlyphOnly);
        // Noted before the button is narrowed, converted back to 96 dpi: 90 pixels on a 144 dpi
        // screen are kept as 60, from which DocMItem1Click makes 90 again. After the setFixedWidth
        // below, the old width would be lost.
        widths[i] = MulDiv(b->width(), 96, dpi);
        // Both bars shrink to the Features bar's button width of 24, so at 144 dpi a button
        // becomes 36 wide. A button with a drop-down part gets room for its arrow on top.
        const int w = m_pluginsBar->btnWidth() + (b->dropdownCombo() ? TToolbarButton97::dropdownArrowWidth() : 0);
        b->setFixedWidth(MulDiv(w, dpi, 96));
    }
    bar->setUpdatesEnabled(true);
}

int THostForm::MulDiv(int a, int b, int c)
{
    // The product is formed in double, so it cannot overflow an int before the division. Halves
    // round away from zero: 25 * 144 / 96 = 37.5 gives 38. A zero divisor gives -1 instead of a
    // failure.
    return c == 0 ? -1 : int(std::lround(double(a) * b / c));
}

void THostForm::UpdateButtonWidths(TButtonsToolbar97 *Bar)
{
    const int dpi = ScreenPixelsPerInch();
    Bar->setUpdatesEnabled(false);
    for (TToolbarButton97 *b : Bar->buttons()) {
        const QFontMetrics fm(b->font());
        const int arrow = b->dropdownCombo() ? TToolbarButton97::dropdownArrowWidth() : 0;
        int width = b->width();
        switch (Bar->btnDisplayMode()) {
        case dmBoth:
            // At 96 dpi a glyph of 16, a text of 50 and a spacing of 4 give 16 + 50 + 3 * 4 = 78,
            // plus the arrow of a drop-down button.
            width = b->glyph().width() + fm.horizontalAdvance(b->text()) + MulDiv(3, dpi, 96) * b->spacing() + arrow;
            break;
        case dmGlyphOnly:
            width = m_pluginsBar->btnWidth() + arrow;
            break;
        case dmTextOnly:
            break;
        }
        const int height = std::max({fm.height(), b->glyph().height(), Bar->btnHeight()});
        b->setButtonSize(MulDiv(width, dpi, 96), MulDiv(height, dpi, 96));
    }
    Bar->setUpdatesEnabled(true);
}

// ---- the job manager ----------------------------------------------------------------

void THostForm::QueueCreate()
{
    // The debug window is told the same number that the queue is created with, so its display and
    // the real limit agree.
    const int workers = WorkerCount(m_settings.General);
    m_jobs.QueueCreate(workers);
    m_wndDebug->ShowMaxThreads(workers);
}

void THostForm::QueueFree()
{
    m_jobs.QueueFree();
}

// ---- commands -------------------------------------------------------------------------

void THostForm::Communicate(const QString &Command, const QString &Option, bool Secure)
{
    // Thrown rather than returned: from a menu command the exception climbs to
    // THostApplication::notify and ends in AppException, which posts it as a line for the
    // Messenger.
    if (!m_tormel)
        throw zb::com::ComError(REGDB_E_CLASSNOTREG, QStringLiteral("The online service is not available"),
                                QStringLiteral("ZEMBRAKRNL"));
    zb::com::checkHr(m_tormel->Communicate(Command, Option, m_tormelSink.get(), Secure));
}

void THostForm::acFolderAddExecute()
{
    // The suggestion counts on from the number of folders: with 4 in the data set it reads
    // "Folder05". It is only a default that the user can change.
    QString name = zb::platform::format(QStringLiteral("Folder%.2d"), m_data->FoldersCDS().RecordCount() + 1);
    if (!InputQuery(QStringLiteral("New Folder"), QStringLiteral("Name"), name, this))
        return;
    // Trimmed before the check, so a name of blanks counts as empty and is turned down.
    name = name.trimmed();
    if (name.isEmpty()) {
        MessageDlg(QStringLiteral("You must give a name to this Folder"), TMsgDlgType::mtWarning, mbOK, this);
        return;
    }
    CloseWaitSplash();
    if (isActiveWindow())
        OpenWaitSplash(QStringLiteral("Communicating with Zembra Data Center. Please wait..."), this);
    SetBusy(true);
    // Ends the busy state and closes the splash on the way out, also when Communicate throws.
    struct Done { THostForm *f; ~Done() { f->SetBusy(false); CloseWaitSplash(); } } done{this};
    // The name may hold "&", "=", "+" or "%": it goes percent-encoded.
    Communicate(QStringLiteral("save_new_grp"),
                QStringLiteral("&gdescription=") + QString::fromLatin1(QUrl::toPercentEncoding(name)));
}

void THostForm::acHelpAboutExecute()
{
    TAboutBox box(this, QString(), ReadRevisionName(m_settings));
    // The connection holds as long as the box exists; a click on the picture opens the page while
    // the box stays open.
    connect(&box, &TAboutBox::ProgramIconClick, this, &THostForm::acHelpWebSiteExecute);
    box.exec();
}

void THostForm::acHelpWebSiteExecute()
{
    OpenWebPage(QUrl(TMakerInfo::webSite()));
}

void THostForm::FileExit1Execute()
{
    // Posted rather than closed directly, so the close runs from the message loop after the menu
    // command has returned.
    zb::platform::postMessage(m_handle, zb::platform::WM_CLOSE);
}

// ---- busy indicator and exceptions -----------------------------------------------------

void THostForm::SetBusy(bool Enter, bool Reset)
{
    if (Reset) {
        // Empties the whole stack of override cursors, including those set by other code.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        unsetCursor();
        // Leave calls still to come, such as the one from the guard in acFolderAddExecute, find a
        // count of 0 and do nothing.
        m_busyCount = 0;
        m_busyShown = false;
    } else if (Enter) {
        // Calls nest: enter, enter, leave, leave takes the count through 1, 2, 1 and 0, and the
        // cursor changes only at the first and the last step. A leave without an enter is ignored.
        if (m_busyCount == 0 && !m_busyShown) {
            QApplication::setOverrideCursor(Qt::BusyCursor);
            setCursor(Qt::BusyCursor);
            m_busyShown = true;
        }
        ++m_busyCount;
    } else if (m_busyCount > 0) {
        --m_busyCount;
        if (m_busyCount == 0 && m_busyShown) {
            QApplication::restoreOverrideCursor();
            unsetCursor();
            m_busyShown = false;
        }
    }
    if (QWidget *active = QApplication::activeWindow())
        active->update();
}

void THostForm::AppException(std::exception_ptr E)
{
    // The exception may have skipped leave calls on its way here, so the busy state is reset as a
    // whole instead of being counted down.
    SetBusy(false, true);
    // Taken before the handling, so the line carries the time of the error and not that of the
    // logging.
    const double now = zb::platform::now();
    // Called through a reference, typeid gives the class that was really thrown, not the one named
    // in the catch clause.
    auto classOf = [](const std::exception &e) { return demangledTypeName(typeid(e).name()); };
    try {
        // Throwing it again is how an exception_ptr gives up its type. ComError is a
        // std::exception as well, so its handler has to stand first or the code and source would
        // be lost.
        std::rethrow_exception(E);
    } catch (const zb::com::ComError &e) {
        CloseWaitSplash();
        const int n = HResultToErrorNumber(e.code());
        // These numbers are answers of the service rather than faults of the program: they are
        // kept out of the exception log but still go to the Messenger.
        const bool service = n == 1 || n == 5 || n == 99 || n == 100 || n == 102 || (n >= 2000 && n <= 2999);
        if (!service && !LogexFlag())
            LogException(QStringLiteral("Class: %1. Msg: %2").arg(classOf(e), e.description()), lfAll);
        // The number is shown in hexadecimal behind a fixed "0x0": 2001 reads "Code=0x07D1".
        Talk(QStringLiteral("Main"), QString(),
             QStringLiteral("%1 (Code=0x0%2, Src=%3)").arg(e.description(), QString::number(n, 16).toUpper(), e.source()),
             mpError, now);
    } catch (const std::exception &e) {
        const QString message = QString::fromUtf8(e.what());
        if (!LogexFlag())
            LogException(QStringLiteral("Class: %1. Msg: %2").arg(classOf(e), message), lfAll);
        Talk(QStringLiteral("Main"), QString(), message, mpError, now);
    } catch (...) {
        if (!LogexFlag())
            LogException(QStringLiteral("Unknown exception"), lfAll);
        Talk(QStringLiteral("Main"), QString(), QStringLiteral("Unknown exception"), mpError, now);
    }
}

// ---- messages -----------------------------------------------------------------------

bool THostForm::Talk(const QString &PluginName, const QString &SiteID, const QString &Message, std::int32_t Status,
                     double TimeStamp)
{
    // Only posts the line. handleHostMessage picks it up later from the window's message queue and
    // adds the site's name and address there.
    return PostMessengerLine(m_handle, PluginName, SiteID, Message, Status, TimeStamp);
}

bool THostForm::handleHostMessage(zb::platform::UINT msg, zb::platform::WPARAM w, zb::platform::LPARAM l)
{
    if (msg == WM_SHOW_TIPS) {
        ShowTipsAtStart();
        return true;
    }
    if (msg != WM_MESSENGER_ENVELOPE)
        return accountMessage(msg, w, l);
    // The message carries a bare pointer, and from here the envelope belongs to this call: it is
    // freed on each way out, also on an exception. The same message must therefore not be handled
    // twice.
    std::unique_ptr<TMessengerEnvelope> envelope(reinterpret_cast<TMessengerEnvelope *>(w));
    if (!envelope)
        return true;
    // Without the message log control a line would reach nobody: the status
    // bar shows it until the next one.
    if (!m_messenger)
        statusBar()->showMessage(envelope->Message);
    zb::dataset::DataSet &sites = m_data->SitesCDS();
    if (!sites.Active())
        return true; // the line is dropped
    // Looking up the line's site moves the data set's current record, which the rest of the window
    // works with. The bookmark brings it back at the end.
    const zb::dataset::Bookmark mark = sites.GetBookmark();
    QString siteId, siteDesc, siteUrl;
    {
        // Lives only for this block, so its effect has ended before the line is handed on and the
        // bookmark is used.
        TMasterLinkOff off(sites);
        // A line without a site, or with an ID that is not found, still goes out, with the three
        // site texts empty.
        if (!envelope->SiteID.isEmpty() && sites.Locate(QStringLiteral("SiteID"), envelope->SiteID)) {
            siteId = envelope->SiteID;
            siteDesc = fieldText(sites, "SiteDesc");
            siteUrl = fieldText(sites, "SiteURL");
        }
    }
    if (m_messenger)
        m_messenger->Add(envelope->PluginName, siteId, siteDesc, siteUrl, envelope->Message,
                         MessageStatus(envelope->Status), envelope->TimeStamp);
    // Sent with or without the message log control. It carries the status as it came, while the
    // control gets it through MessageStatus.
    Q_EMIT MessageLogged(envelope->PluginName, siteId, siteDesc, siteUrl, envelope->Message, envelope->Status,
                         envelope->TimeStamp);
    // The control and the receivers of the signal ran in between and may have changed the data
    // set, so the bookmark is checked before it is used.
    if (!mark.isNull() && sites.BookmarkValid(mark))
        sites.GotoBookmark(mark);
    return true;
}

bool THostForm::event(QEvent *e)
{
    if (e->type() == zb::platform::MessageEvent::eventType()) {
        auto *m = static_cast<zb::platform::MessageEvent *>(e);
        if (m->message == WM_SHOW_SETTINGS_PAGE) {
            // Sent by the message log control while its mail flow waits.
            try {
                m->result = ShowSettingsPage(this, m->wParam, m->lParam);
            } catch (...) {
                // Caught here and not left to THostApplication::notify, so that the message is
                // still marked as handled and the waiting sender gets a definite 0.
                AppException(std::current_exception());
                m->result = 0;
            }
            m->handled = true;
            return true;
        }
        // Messages that neither the window nor its account part takes fall through to QMainWindow
        // with handled left alone.
        if (handleHostMessage(m->message, m->wParam, m->lParam)) {
            m->result = 1;
            m->handled = true;
            return true;
        }
    }
    // The first browser view in the window (the editor's page, a report)
    // makes Qt create the window's native window anew, for a surface that
    // can show it. A window whose place the program never set (no stored
    // placement: the window manager placed it, the user moved it) then
    // carries no place, and the window manager places it again: the window
    // jumped to the middle of the screen. Once shown, its place counts as
    // set, so that a new native window opens where this one stands.
    if (e->type() == QEvent::Show)
        setAttribute(Qt::WA_Moved);
    return QMainWindow::event(e);
}

bool THostForm::eventFilter(QObject *watched, QEvent *e)
{
    // The bars come first; an event they take is not looked at below.
    if (barsEventFilter(watched, e))
        return true;
    // a double click on the connection panel logs on or off (after the event)
    if (watched == m_connectionPanel && e->type() == QEvent::MouseButtonDblClick) {
        QTimer::singleShot(0, this, &THostForm::StatusBarPanels0DblClick);
        return true;
    }
    // a click on the news panel opens the news while some is unread
    if (watched == m_newsPanel && e->type() == QEvent::MouseButtonRelease && m_timerFlash
        && m_timerFlash->isActive()) {
        QTimer::singleShot(0, this, &THostForm::acShowNewsExecute);
        return true;
    }
    // The close notice of a plug-in window: its running item goes. The
    // notice still reaches its window.
    if (e->type() == zb::platform::MessageEvent::eventType()) {
        auto *m = static_cast<zb::platform::MessageEvent *>(e);
        // Both parameters have to carry the mark, so another message that happens to use the same
        // number does not remove a tool.
        if (m->message == WM_PLUGIN_FORM_CLOSED && m->wParam == PLUGIN_CLOSE_MAGIC
            && zb::platform::WPARAM(m->lParam) == PLUGIN_CLOSE_MAGIC) {
            const HWND handle = zb::platform::handleOf(watched);
            // Counts down without going below zero in an unsigned type: with 3 items i takes 2, 1
            // and 0, and with none the body is never entered. The loop must end after a match,
            // since the deletion changes the list.
            for (size_t i = m_running.size(); i-- > 0;) {
                if (m_running[i]->Handle == handle) {
                    // An exception caught here still lets the task bar be updated and the notice
                    // go on to its window.
                    try {
                        deleteRunningItem(i);
                    } catch (...) {
                        AppException(std::current_exception());
                    }
                    UpdateTaskBar();
                    break;
                }
            }
        }
    }
    // A plug-in window that hides or shows itself takes its sub-window along.
    if (e->type() == QEvent::HideToParent || e->type() == QEvent::ShowToParent) {
        auto *w = qobject_cast<QWidget *>(watched);
        auto *sub = w ? qobject_cast<QMdiSubWindow *>(w->parentWidget()) : nullptr;
        // Only the very widget that fills a sub-window of this MDI area counts; controls deeper
        // inside a tool hide and show without moving it.
        if (sub && sub->widget() == w && sub->mdiArea() == m_mdi)
            sub->setVisible(e->type() == QEvent::ShowToParent);
    }
    return QMainWindow::eventFilter(watched, e);
}

void THostForm::resizeEvent(QResizeEvent *e)
{
    // The base class lays the window out first; the calls below measure against the new width.
    QMainWindow::resizeEvent(e);
    UpdateTaskBar();
    // A resize can arrive before the bar exists, and after FormDestroy the bars are left alone.
    if (m_pluginsBar && !m_destroyed)
        FitFeaturesBar();
}

void THostForm::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    // Covers the return from the minimized state as well as maximizing and restoring; becoming
    // minimized is left out.
    if (e->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized))
        UpdateTaskBar(); // AppEventsRestore
}

// ---- closing ------------------------------------------------------------------------

bool THostForm::FormCloseQuery()
{
    // No question when no sub-window is open or a close has already been agreed to.
    if (m_closing || m_mdi->subWindowList().isEmpty())
        return true;
    return MessageDlg(QStringLiteral("Do you want to close Zembra ?"), TMsgDlgType::mtConfirmation, mbYes | mbNo, this)
           == mrYes;
}

void THostForm::closeEvent(QCloseEvent *e)
{
    // The Exit the user confirmed goes on once its last tool has closed.
    const bool confirmed = std::exchange(m_exitConfirmed, false);
    // Leftovers of an earlier attempt must not count: with the waits cleared, a tool that closes
    // later does not bring back an Exit that was given up.
    m_closing = false;
    m_exitWaits.clear();
    // A confirmed Exit skips the question but not the loop below, so a tool opened while it waited
    // is still asked.
    if (!confirmed && !FormCloseQuery()) {
        e->ignore();
        return;
    }
    // The tools, last started first. The first that refuses (the user's
    // Cancel in its question) keeps the host open; one that closes by itself
    // later (after a save it was asked for) has agreed, and the host closes
    // once each such tool has closed.
    QList<HWND> handles;
    for (const auto &item : m_running)
        handles << item->Handle;
    // Runs over copied handles and looks each window up anew, because a close query can itself
    // close a tool and so change m_running.
    for (qsizetype i = handles.size() - 1; i >= 0; --i) {
        QWidget *w = widgetOf(handles[i]);
        if (queryClose(w))
            continue;
        auto *form = qobject_cast<TPluginForm *>(w);
        // A refusal is final unless the tool is a TPluginForm that has promised to close. Say C
        // agrees, B promises and A then refuses: B is struck from the waits, and its later close
        // does not take the host along.
        if (!form || !form->closePending()) {
            m_exitWaits.clear();
            e->ignore();
            return;
        }
        // Noted by handle, which exitToolClosed compares later. The unique connection below keeps
        // a second Exit from connecting the same tool twice.
        m_exitWaits << handles[i];
        // A promised close that does not come (its save failed) ends the Exit.
        connect(form, &TPluginForm::closeDropped, this, &THostForm::exitCloseDropped, Qt::UniqueConnection);
    }
    // This close event ends here; the last tool to close starts a new one through exitToolClosed.
    if (!m_exitWaits.isEmpty()) {
        e->ignore();
        return;
    }
    m_closing = true;
    // Before the window hides: isVisible() of the Features bar is stored, and in a hidden window
    // it would be false.
    FormStorageSavePlacement();
    // FormClose: while connected, the window goes at once and the log-off
    // runs behind a title that says so; none of its errors keeps the host open.
    if (m_account && m_account->Logged()) {
        const QString title = QApplication::applicationDisplayName();
        QApplication::setApplicationDisplayName(QStringLiteral("Closing Zembra. Please wait..."));
        hide();
        try {
            // The account's own flag let us in here; the service is asked as well, and the log-off
            // runs only if it still reports a session.
            if (m_account->TormelMain().Get_Logged())
                acLogoffExecute();
        } catch (...) {
        }
        QApplication::setApplicationDisplayName(title);
    }
    e->accept();
}

void THostForm::exitCloseDropped()
{
    // Only the Exit that waits for this tool ends; the host stays as it is.
    auto *form = qobject_cast<TPluginForm *>(sender());
    // A tool stays connected after an Exit that was given up, so its signal can come when nobody
    // waits for it; it is then ignored.
    if (form && m_exitWaits.contains(zb::platform::handleOf(form)))
        m_exitWaits.clear();
}

void THostForm::exitToolClosed(HWND handle)
{
    // removeOne fails for a tool nobody waits for, which is how an ordinary close ends here. With
    // A and B awaited, the close of A leaves B in the list and returns; the close of B empties it
    // and the Exit goes on.
    if (m_destroyed || !m_exitWaits.removeOne(handle) || !m_exitWaits.isEmpty())
        return;
    // After the close notice's own handling: the Exit goes on without asking again.
    QTimer::singleShot(0, this, [this] {
        // closeEvent takes the flag and clears it. It is cleared once more after close(), in case
        // no close event was delivered, so that a later Exit asks again.
        m_exitConfirmed = true;
        close();
        m_exitConfirmed = false;
    });
}

// ---- the placement store --------------------------------------------------------------

namespace {
// Saving and restoring share these names; changing one leaves the values stored under the old name
// unread.
const QString kPlacementValue = QStringLiteral("THostForm.Placement");
const QString kDockPositionsKey = QStringLiteral("THostForm");
const QString kDockPositionsValue = QStringLiteral("Positions");
} // namespace

void THostForm::FormStorageSavePlacement()
{
    if (!m_placementActive)
        return;
    // The critical-update bar is stored hidden: it comes back only when an
    // update is offered again. The message log is stored as the user left
    // it: hiding it here would hide it at every later start, and a user who
    // never closed it would have to find "Show &Messenger" after each Exit.
    m_toolbarUpdate->hide();
    try {
        const QString uiKey = m_settings.RegCore + QStringLiteral("\\UI");
        auto key = zb::platform::openRegKey(RegRoot::CurrentUser, uiKey, true);
        key.writeBinary(kPlacementValue, saveGeometry());
        // Read from the live bar, so this has to run while the window is still shown.
        key.writeDword(QStringLiteral("PluginsBar.Visible"), m_pluginsBar->isVisible() ? 1 : 0);
        key.writeDword(QStringLiteral("MainToolBar.btnDisplayMode"), quint32(m_mainToolBar->btnDisplayMode()));
        key.writeDword(QStringLiteral("PluginsBar.btnDisplayMode"), quint32(m_pluginsBar->btnDisplayMode()));
        key.writeDword(QStringLiteral("DocMItem1.Checked"), m_docMItem1->isChecked() ? 1 : 0);
        key.writeDword(QStringLiteral("DocMItem2.Checked"), m_docMItem2->isChecked() ? 1 : 0);
        key.writeDword(QStringLiteral("acTrunTaskBar.Tag"), quint32(m_acTrunTaskBar->data().toInt()));
        // The debug window's place, shown or not.
        const QRect debug = m_wndDebug->geometry();
        key.writeDword(QStringLiteral("WndDebug.Height"), quint32(debug.height()));
        key.writeDword(QStringLiteral("WndDebug.Width"), quint32(debug.width()));
        key.writeDword(QStringLiteral("WndDebug.Left"), quint32(debug.left()));
        key.writeDword(QStringLiteral("WndDebug.Top"), quint32(debug.top()));
        // These are the widths on the screen, in its own pixels; the BarsWidths values that follow
        // are those kept for 96 dpi. Buttons without an object name are left out, having no name
        // to store a width under.
        for (TButtonsToolbar97 *bar : {m_mainToolBar, m_pluginsBar})
            for (TToolbarButton97 *b : bar->buttons())
                if (!b->objectName().isEmpty())
                    key.writeDword(b->objectName() + QStringLiteral(".Width"), quint32(b->width()));
        // In the value names the bar counts from 1 and the button from 0: the first button of the
        // Features bar is BarsWidths_2_0.
        for (int bar = 0; bar < 2; ++bar)
            for (int i = 0; i < m_barsWidths[bar].size(); ++i)
                key.writeDword(QStringLiteral("BarsWidths_%1_%2").arg(bar + 1).arg(i), quint32(m_barsWidths[bar][i]));
        // saveState records bars and docks by their object names, so the names given in buildBars
        // are part of what is stored.
        zb::platform::openRegKey(RegRoot::CurrentUser, uiKey + QStringLiteral("\\") + kDockPositionsKey, true)
            .writeBinary(kDockPositionsValue, saveState());
    } catch (const std::exception &) {
        // placement is a convenience: a registry failure does not keep the host open
    }
}

void THostForm::FormStorageRestorePlacement()
{
    if (!m_placementActive)
        return;
    const QString uiKey = m_settings.RegCore + QStringLiteral("\\UI");
    // Opened without creating it: on a first start there is no key, and the window keeps the sizes
    // and modes it was built with.
    auto key = zb::platform::openRegKey(RegRoot::CurrentUser, uiKey, false);
    if (key.isValid()) {
        for (const QString &name : key.valueNames()) {
            const QStringList words = name.split(QLatin1Char('_'));
            // Other values under the key have other shapes. BarsWidths_2_0 splits into three
            // parts, PluginsBar.Visible into one.
            if (words.size() != 3 || words[0] != QLatin1String("BarsWidths"))
                continue;
            bool ok1 = false, ok2 = false;
            const int bar = words[1].toInt(&ok1), index = words[2].toInt(&ok2);
            // An index past the list belongs to a button that is not there in this session, for
            // example of a plug-in since removed. The bar number is checked before it is used as
            // an index.
            if (!ok1 || !ok2 || bar < 1 || bar > 2 || index < 0 || index >= m_barsWidths[bar - 1].size())
                continue;
            m_barsWidths[bar - 1][index] = int(key.readDword(name));
        }
        const QByteArray geometry = key.readBinary(kPlacementValue);
        if (!geometry.isEmpty())
            restoreGeometry(geometry);
        // A missing value keeps the current setting. The cast to int also brings back negative
        // numbers, which were stored as unsigned: a debug window at Left -8 returns to -8.
        auto dword = [&key](const QString &name, int def) {
            return key.valueExists(name) ? int(key.readDword(name)) : def;
        };
        for (TButtonsToolbar97 *bar : {m_mainToolBar, m_pluginsBar}) {
            const int mode = dword(bar->objectName() + QStringLiteral(".btnDisplayMode"), bar->btnDisplayMode());
            // The stored number is checked before it becomes a display mode; one out of range
            // leaves the bar as it is.
            if (mode >= dmBoth && mode <= dmTextOnly && mode != bar->btnDisplayMode()) {
                bar->beginLoading();
                bar->setBtnDisplayMode(TButtonDisplayMode(mode));
                bar->endLoading();
                for (TToolbarButton97 *b : bar->buttons())
                    b->setDisplayMode(TButtonDisplayMode(mode));
            }
            for (TToolbarButton97 *b : bar->buttons()) {
                const int width = b->objectName().isEmpty() ? 0 : dword(b->objectName() + QStringLiteral(".Width"), 0);
                // Zero stands for a button without a name or a stored width, which keeps the size
                // it was given when it was made.
                if (width > 0)
                    b->setFixedWidth(width);
            }
        }
        m_docMItem1->setChecked(dword(QStringLiteral("DocMItem1.Checked"), m_docMItem1->isChecked()) != 0);
        m_docMItem2->setChecked(dword(QStringLiteral("DocMItem2.Checked"), m_docMItem2->isChecked()) != 0);
        m_acTrunTaskBar->setData(dword(QStringLiteral("acTrunTaskBar.Tag"), m_acTrunTaskBar->data().toInt()));
        if (key.valueExists(QStringLiteral("WndDebug.Width"))) {
            const QRect debug(dword(QStringLiteral("WndDebug.Left"), m_wndDebug->x()),
                              dword(QStringLiteral("WndDebug.Top"), m_wndDebug->y()),
                              dword(QStringLiteral("WndDebug.Width"), m_wndDebug->width()),
                              dword(QStringLiteral("WndDebug.Height"), m_wndDebug->height()));
            // An empty rectangle would leave the debug window with nothing to see or to drag.
            if (debug.width() > 0 && debug.height() > 0)
                m_wndDebug->setGeometry(debug);
        }
        // Applied before restoreState, which holds the visibility of the bars too and so has the
        // last word when a state was stored.
        m_pluginsBar->setVisible(dword(QStringLiteral("PluginsBar.Visible"), 1) != 0);
        const QByteArray positions =
            zb::platform::openRegKey(RegRoot::CurrentUser, uiKey + QStringLiteral("\\") + kDockPositionsKey, false)
                .readBinary(kDockPositionsValue);
        if (!positions.isEmpty())
            restoreState(positions);
    }
    // After restoreState, which could give the bar another place, and outside the check for the
    // key, so that it also runs on a first start.
    floatToolbarUpdate();
    // after the placement: the Features buttons in their display mode
    UpdateButtonWidths(m_pluginsBar);
}

void THostForm::FitFeaturesBar()
{
    // Every tool's button shows at the window's width: when the Features
    // bar does not fit beside the Wizards bar, it starts a row of its own;
    // when the window is wide enough again, that row joins the first (a row
    // the user made stays).
    if (toolBarArea(m_pluginsBar) != Qt::TopToolBarArea || m_pluginsBar->isHidden())
        return;
    // A break that FitFeaturesBar did not make itself belongs to the user and is left alone;
    // m_featuresRowOwn tells the two apart.
    const bool broken = toolBarBreak(m_pluginsBar);
    if (broken && !m_featuresRowOwn)
        return;
    int row = 0;
    for (QToolBar *tb : {static_cast<QToolBar *>(m_mainToolBar), static_cast<QToolBar *>(m_pluginsBar),
                         static_cast<QToolBar *>(m_helpToolbar)})
        if (toolBarArea(tb) == Qt::TopToolBarArea && !tb->isHidden())
            row += tb->sizeHint().width() + 8;
    // With bars of 300, 500 and 150 the row needs 950 + 3 * 8 = 974: a window of 900 splits it,
    // one of 974 joins it again. The sum comes from the size hints, which the break does not
    // alter, so the two cases cannot take turns at one width.
    if (!broken && row > width()) {
        insertToolBarBreak(m_pluginsBar);
        m_featuresRowOwn = true;
    } else if (broken && row <= width()) {
        removeToolBarBreak(m_pluginsBar);
        m_featuresRowOwn = false;
    }
}

void THostForm::CompactDockRow(Qt::ToolBarArea Dock, QToolBar *Bar)
{
    // The bars of the dock in their order along it, row by row.
    QList<QToolBar *> bars;
    for (QToolBar *tb : findChildren<QToolBar *>(Qt::FindDirectChildrenOnly))
        if (toolBarArea(tb) == Dock && !tb->isFloating() && !tb->isHidden())
            bars << tb;
    // Bars in a top or bottom dock run along x and stack along y; at the sides it is the other way
    // round. The two helpers below hide that difference.
    const bool horizontal = Dock == Qt::TopToolBarArea || Dock == Qt::BottomToolBarArea;
    auto across = [horizontal](const QToolBar *tb) { return horizontal ? tb->y() : tb->x(); };
    auto along = [horizontal](const QToolBar *tb) { return horizontal ? tb->x() : tb->y(); };
    // By row first, then by place within the row, so the first entry is the first bar of the first
    // row.
    std::sort(bars.begin(), bars.end(), [&](const QToolBar *a, const QToolBar *b) {
        return across(a) != across(b) ? across(a) < across(b) : along(a) < along(b);
    });
    // Without a bar given, the row of the first one is closed up.
    if (!Bar)
        Bar = bars.value(0);
    if (!Bar || !bars.contains(Bar))
        return;
    QList<QToolBar *> row;
    // Only bars behind Bar in the same row can have a gap in front of them to close; Bar and the
    // other rows stay.
    for (QToolBar *tb : std::as_const(bars))
        if (across(tb) == across(Bar) && along(tb) > along(Bar))
            row << tb;
    if (row.isEmpty())
        return;
    // Qt keeps a moved bar's offset in its row; a bar inserted again takes
    // the first free place after its predecessor. The row's last bar is put
    // back in front of a stand-in that then goes.
    QToolBar stand(this);
    insertToolBar(row.last(), &stand);
    insertToolBar(&stand, row.last());
    for (qsizetype i = row.size() - 2; i >= 0; --i)
        insertToolBar(row[i + 1], row[i]);
    removeToolBar(&stand);
}

void THostForm::FormDestroy()
{
    // The destructor calls this too, so the steps below must run only once when it was called
    // earlier.
    if (m_destroyed)
        return;
    m_destroyed = true;
    // Out before the tools go, so their closing no longer comes through eventFilter and m_running
    // is changed only by the loop below.
    qApp->removeEventFilter(this);
    // The window's own widgets hide as the QWidget part of the window goes,
    // after this object's part has gone: none may call a slot of it then.
    if (m_toolMessenger)
        m_toolMessenger->disconnect(this);
    // The running tools, last started first.
    while (!m_running.empty()) {
        try {
            deleteRunningItem(m_running.size() - 1);
        } catch (...) {
            // An item whose deletion fails is dropped, so that the loop comes to an end.
            m_running.pop_back();
        }
    }
    m_descriptions.clear();
    // From here the order is fixed: the tools are gone before the job queue ends, and the account
    // is taken down while the online service it works with is still held.
    QueueFree();
    destroyAccount();
    // The host-side object was made with a pointer to this window and is reference counted, so a
    // holder elsewhere may keep it longer; Detach comes before the window is gone.
    m_hostSide->Detach();
    m_tormel.reset();
    if (m_messenger) {
        // Has to happen before the control is released. Left in the dock, the widget would be
        // deleted by the dock as its child as well as by its owner.
        if (auto control = m_messenger.as<IControlWidget>()) {
            if (QWidget *w = m_toolMessenger->widget(); w && w == control->GetWidget())
                w->setParent(nullptr); // the control owns its widget
        }
        m_messenger.reset();
    }
    m_data->SaveFoldersAndSites();
}

THostForm::~THostForm()
{
    // Called here and not left to the base classes: the members and child widgets it uses are
    // still whole at this point.
    FormDestroy();
    // If another window has been made since, the pointer is that window's and stays.
    if (g_hostForm == this)
        g_hostForm = nullptr;
}

} // namespace zb::host
