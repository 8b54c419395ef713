#pragma once
// THostForm: the host's main window, a multiple-document frame whose
// children are the plug-ins' windows. It discovers the registered plug-ins
// and builds the Features bar and menu from them, launches them on a site
// with a task-bar button per running instance, serves the IHost, IHost2 and
// IJobManager sides handed to the plug-ins, runs the job manager, and closes
// the running tools (last started first) when it closes.
//
// Components carry the names the rest of the suite knows them by:
// MainToolBar ("Wizards", tag 1), PluginsBar ("Features", tag 2),
// HelpToolbar ("Help"), TaskBar, ToolMessenger ("Messenger"), miPlugins
// ("&Features"), Window1 ("Wi&ndows"), tbbDebug ("Debug"), WndDebug.

#include "host/core/HostSettings.h"
#include "host/core/ProjectsData.h"
#include "host/core/Queue.h"
#include "host/ui/controls/TButtonsToolbar97.h"
#include "host/ui/controls/TImageList.h"
#include "host/ui/uSettings.h"
#include "platform/com/ComPtr.h"
#include "platform/messages/Messages.h"
#include "shared/zbcommon/PluginLib_TLB.h"
#include "shared/zbcommon/Quibb_TLB.h"
#include "shared/zbcommon/Tormel_TLB.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QMainWindow>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QPlainTextEdit;
class QTimer;
class QToolBar;
class QUrl;

namespace zb::controls {
class TSanControlSplitter;
}

namespace zb::host {

class THostSide;
class TEditPopupMenu;
class TViewStyleList;
class TSplashForm;
class TWndDebug;
class THostAccount;
class THostAccountUi;
class IStatWizardLink;
class TfrmProjectsMgr;

// Window messages of the host that cross modules.
inline constexpr zb::platform::UINT WM_MESSENGER_ENVELOPE = 3001;
inline constexpr zb::platform::UINT WM_PLUGIN_FORM_CLOSED = 45089;
inline constexpr zb::platform::UINT WM_SHOW_TIPS = 3024;
inline constexpr zb::platform::WPARAM PLUGIN_CLOSE_MAGIC = 0xDEADFACE;

// A message-log line on its way to the main thread (message 3001); the
// sender allocates it, the main window frees it.
struct TMessengerEnvelope
{
    QString PluginName;
    QString SiteID;
    QString Message;
    std::int32_t Status = 0;
    double TimeStamp = 0;
};

// One running plug-in instance, in launch order.
struct TRunningPluginItem
{
    zb::platform::HWND Handle = 0;
    zb::com::ComPtr<IPlugin> Plugin;
    zb::com::ComPtr<IPlugin2> Plugin2;
    QPointer<TToolbarButton97> Button;
    int Mode = 0;
    QUuid ClassID;
    QString SiteURL, SiteDesc, SiteID, FolderID;
    int FirstContext = 0, LastContext = 0;
    QString HelpFile, ContextMapFile;
};

// What discovery learnt of one registered plug-in class (numbered from 1).
struct TPluginInfo
{
    QUuid ClassID;
    int Mode = 0;
    QUuid Configurator;
    bool HasConfigurator = false;
    QUuid GarbageCollector;
    bool HasGarbageCollector = false;
    QString Description;
    QPointer<TToolbarButton97> Button;
    QPointer<QAction> MenuItem;
    // The tool's help (GetHelpInfo): its context range and help file, so
    // that its pages open before it runs too (its configuration page in the
    // settings).
    int FirstContext = 0, LastContext = 0;
    QString HelpFile;
};

inline constexpr int kMaxPlugins = 100;

class THostForm : public QMainWindow
{
    Q_OBJECT
public:
    // arguments: the command line's switches (the program's own when empty);
    // data: the folders and sites (an empty in-memory store when null; the
    // window does not own it).
    explicit THostForm(const QStringList &arguments = {}, IHostProjectsData *data = nullptr,
                       QWidget *parent = nullptr);
    ~THostForm() override;

    // ---- discovery and bars --------------------------------------------------
    void LoadPlugins();
    int PluginCount() const { return int(m_plugins.size()); }
    const TPluginInfo &Plugin(int k) const { return m_plugins[size_t(k - 1)]; } // 1-based
    // The sorted descriptions list (its first entry is the empty one).
    QStringList Descriptions() const;
    TButtonsToolbar97 *PluginsBar() const { return m_pluginsBar; }
    TButtonsToolbar97 *MainToolBar() const { return m_mainToolBar; }
    TButtonsToolbar97 *TaskBar() const { return m_taskBar; }
    QMenu *PluginsMenu() const { return m_miPlugins; }
    QMdiArea *MdiArea() const { return m_mdi; }
    const THostSettings &Settings() const { return m_settings; }
    bool PlacementActive() const { return m_placementActive; }
    // The launcher's start mode as read while the window was made.
    int LoaderMode() const { return m_loaderMode; }
    // The online service object, when it could be created.
    ITormel *TormelMain() const { return m_tormel.get(); }

    // The bars' pop-up menu: text labels or glyphs only.
    void PopupTBPopup(TButtonsToolbar97 *bar);
    void DocMItem1Click(); // "&Show text labels"
    void DocMItem2Click(); // "&No text labels"
    // Saved widths of a bar's buttons in units of 96 dots per inch (1 Wizards, 2 Features).
    QList<int> BarsWidths(int bar) const { return m_barsWidths[bar == 1 ? 0 : 1]; }

    // ---- the placement store --------------------------------------------------------
    // The critical-update bar ("Critical Update"), hidden until an update is
    // offered and always stored hidden.
    QToolBar *ToolbarUpdate() const { return m_toolbarUpdate; }
    // Writes the window geometry, the stored properties, the button widths and
    // the tool bars' dock positions (under "<core key>\UI\THostForm"); the
    // critical-update bar is hidden first so that it is stored hidden, the
    // message log is stored shown or hidden as the user left it. Does
    // nothing while the store is not active.
    void FormStorageSavePlacement();
    // Reads back what FormStorageSavePlacement wrote (missing values keep
    // the window's defaults).
    void FormStorageRestorePlacement();
    // Closes the gaps of a tool bar row: the bars after Bar (the dock's first
    // bar when null) in its row follow each other without room between them.
    void CompactDockRow(Qt::ToolBarArea Dock, QToolBar *Bar = nullptr);

    // Sizes the bar's buttons to its display mode at the screen's resolution.
    void UpdateButtonWidths(TButtonsToolbar97 *Bar);
    // a * b / c rounded to the nearest integer, halves away from zero.
    static int MulDiv(int a, int b, int c);

    // Screen dots per inch as the window sizes things (a test may set it; 0 restores).
    static int ScreenPixelsPerInch();
    static void SetScreenPixelsPerInch(int dpi);

    // ---- the job manager -------------------------------------------------------
    void QueueCreate();
    void QueueFree();
    TJobManager &JobManager() { return m_jobs; }

    // ---- launch and task bar ---------------------------------------------------
    void PluginExecute(QObject *Sender);
    void PluginExecute(int k);
    // CreatePluginForm under the busy indicator; true when it failed.
    bool CreatePluginWindow(TRunningPluginItem &item);
    bool FindRunningPlugin(const QString &SiteID, const QUuid &ClassID, int &Index) const;
    bool FindRunningPluginByContext(int Context, int &Index) const;
    bool FindSiteInstance(const QString &SiteID, int &Index) const;
    QMdiSubWindow *FindChildByHandle(zb::platform::HWND Handle) const;
    void UpdateTaskBar();
    // The task buttons' width for a bar width and a number of child windows.
    static int TaskButtonWidth(int barWidth, int children, int dpi);
    int RunningCount() const { return int(m_running.size()); }
    TRunningPluginItem &RunningItem(int index) { return *m_running[size_t(index)]; }
    QStringList SiteParameters() const { return m_siteParameters; }

    void TaskButtonClick(TToolbarButton97 *button);
    void RunningPluginButtonMouseEnter(TToolbarButton97 *button);
    void WindowCloseExecute();
    void WindowRestoreExecute();
    void WindowHideExecute();
    void WindowCloseAllExecute();
    void WindowRestoreAllExecute();
    void WindowMinimizeAllExecute();
    void PausePluginsExecute();

    // A tool's projects tree switched it to another site (UpdateRunningList).
    void UpdateRunningPlugin(const QUuid &ClassID, const QString &OldSiteID, const QString &NewSiteID,
                             const QString &NewSiteURL, const QString &NewSiteDesc);

    // ---- IHost, IHost2 -----------------------------------------------------------
    IHost *HostInterface() const;
    HRESULT GetApplication(std::uintptr_t *Value);
    HRESULT GetScreen(std::uintptr_t *Value);
    HRESULT OnPluginFormActivate(zb::platform::HWND Handle);
    HRESULT OnPluginFormDeactivate(zb::platform::HWND Handle);
    HRESULT OnPluginFormHide(zb::platform::HWND Handle);
    // Raises a registry error when the projects key cannot be opened.
    QStringList GetSiteParameters();
    zb::com::ComPtr<IJobManager> GetJobManager();
    // Queues a message-log line from any thread; false when it was not queued.
    bool Talk(const QString &PluginName, const QString &SiteID, const QString &Message, std::int32_t Status,
              double TimeStamp);

    // ---- commands --------------------------------------------------------------------
    void acFolderAddExecute();   // "Add Folder"
    void acHelpAboutExecute();
    void acHelpWebSiteExecute(); // "Zembra Online"

    // ---- projects commands (MainCommands.cpp) -------------------------------------
    // The projects manager: made with the account (null without the data module).
    TfrmProjectsMgr *ProjectsMgr() const { return m_projectsMgr; }
    void acSiteAddExecute();         // "New Site"
    void acSiteEditExecute();        // "Site Properties"
    void acFolderEditExecute();      // "Rename Folder"
    void acFolderDelExecute();       // "Delete Folder"
    void acSiteDelExecute();         // "Delete Site"
    void acGoToWebExecute();         // "Open in Browser"
    void acShowResExecute();         // "&Project Manager"
    void acSettingsWithoutPluginsExecute(); // "&Settings"
    // "&Settings" with a page per plug-in that offers a configurator, in the
    // order of the descriptions list.
    void acSettingsExecute();
    QList<TPluginPageInfo> SettingsPages() const;
    // After a new site that can be tracked: the offer of the tracking set-up
    // wizard; on Yes the site is selected and the wizard started.
    void AskVistrelForNewSite(const QString &FolderID, const QString &SiteID);
    // The Features bar on a row of its own when it does not fit beside the others.
    void FitFeaturesBar();
    // The projects tree selected another site: every open tool window follows.
    void HostSiteSelected();
    void acUpdaterExecute();
    void acShowNewsExecute(); // "News Flash"
    // The news panel's blinking (500 ms) while unread news exists.
    QTimer *TimerFlash() const { return m_timerFlash; }
    void TimerFlashTimer();
    // Enables the project actions by the projects manager's selection.
    void UpdateProjectActions();
    // The projects manager's folder captions; the index of the selected one or -1.
    int GetFolderList(QStringList &List) const;
    // Opens an address in the browser (a test may replace it; null restores).
    static void SetUrlOpener(std::function<bool(const QUrl &)> Opener);
    static bool OpenUrl(const QUrl &Url);
    static bool HasUrlOpener();
    // A web page in the desktop's browser; where there is none, in the
    // suite's own browser view, with a line in the message log. An address
    // that is no web page's is said in a box and the log.
    void OpenWebPage(const QUrl &Url);
    // A message to Address through the desktop's mail program; where there
    // is none, a box and the message log say where to write.
    void OpenMail(const QUrl &Mail);

    // ---- the bars and the message log (MainView.cpp) -------------------------------
    QDockWidget *ToolMessenger() const { return m_toolMessenger; }
    // The bar beside the docked Messenger that sizes it (at least 60
    // pixels); shown only while the Messenger shows docked, on the client
    // area's side of it.
    zb::controls::TSanControlSplitter *SplitterMessenger() const { return m_splitterMessenger; }
    // ToolMessengerDockChanged / ToolMessengerVisibleChanged: the bar
    // follows the Messenger's side and visibility.
    void ToolMessengerDockChanged();
    TButtonsToolbar97 *HelpToolbar() const { return m_helpToolbar; }
    void acMessengerExecute();   // "Show &Messenger"
    void MessengerX1NeedHide();
    void MessengerX1NeedShow();
    // The window's first size on a screen with this available area: three
    // quarters of it each way, never more than the area.
    static QSize FirstWindowSize(const QRect &Available);

    // ---- help (MainHelp.cpp) ---------------------------------------------------------
    // The help file and popup topics file for a help context: in the main
    // mode always the host's; otherwise the host's for 20000 .. 29999,
    // else the running task's whose range holds the number; false when none
    // claims it (no help is shown).
    bool WhatsThisHelp(int Context, bool MainMode, QString &HelpFile, QString &PopupTopics) const;
    // The page shown for a context of a help file: "<folder>/<context>.html"
    // when it exists, else the folder's page that has the context's section
    // (an element with the id "c<context>"), else the folder's "index.html".
    // The folder is the help file's name without extension in Help of the
    // core path, else of the program's folder. Empty when neither has it.
    // Section, when given, tells whether the page was chosen for its section.
    QString HelpPage(const QString &HelpFile, int Context, bool *Section = nullptr) const;
    // The help file that answers a help request of Asker (a control, a
    // dialog or a message box; may be null) for Context: the host's for 0
    // and 20000 .. 29999; else the file of the tool whose window holds Asker
    // (a dialog's owner counts), else of the running tool whose range holds
    // the context, else of the registered tool whose range holds it. Empty
    // when no file answers.
    QString HelpFileFor(int Context, const QWidget *Asker) const;
    // The page and section a help request shows: the help file's page of the
    // context with the fragment "c<context>" when the page has that section;
    // an error topic's section of the error-code page (see ShowHelp). Empty
    // when nothing answers.
    QUrl HelpTopic(int Context, const QWidget *Asker = nullptr) const;
    // The page of Context in HelpFile with its section's fragment, if any.
    QUrl helpPageUrl(const QString &HelpFile, int Context) const;
    // Opens HelpTopic(Context, Asker) (0: the host's contents) in the
    // suite's help window (through the URL opener when a test set one);
    // false when nothing answers. The help of a tool's dialog, F1 and What's
    // This come here.
    bool ShowHelpFor(int Context, const QWidget *Asker);
    // F1: the help of the focused control (asked by it), else the host's
    // contents. Inside a modal dialog too, whose modality blocks shortcuts.
    void HelpForFocus();
    // ShowHelpFor without an asker; in the main mode the host's own file.
    // A context from 30000 that no running task claims is an error's topic
    // (30000 + an HTTP status or network error code, as the reports' error
    // links ask): the error-code page of the core path at that error's
    // section ("ErrorCodes.htm#p503").
    bool ShowHelp(int Context, bool MainMode = false);
    static constexpr int kErrorTopicFirst = 30000;
    static constexpr int kErrorTopicLast = 30000 + 99999;
    // Page in the suite's own browser view (the help window).
    void showInOwnView(const QUrl &Page, const QUrl &Contents);
    // The help window once a page was shown (null before).
    QWidget *HelpViewer() const { return m_helpViewer; }
    void acHelpTopicsExecute();      // "&Help Topics"
    void acHelpMailSupportExecute(); // "Contact Support"
    // Message 3024: the tips ("Did you know...") once per run, while "Show
    // Tips on Start" is checked and the core path holds "tips.txt" (one tip
    // a line). The dialog's check box becomes the menu's check.
    void ShowTipsAtStart();
    bool TipsShown() const { return m_tipsShown; }
    // The tips dialog's answer for tests: gets the first tip, answers the
    // show-tips flag the user left.
    static void SetTipsHook(std::function<bool(const QString &FirstTip)> Hook);

    // ---- the critical-update bar, the news reminder, What's This and the view
    // menu (MainBars.cpp) -------------------------------------------------------
    // The critical-update bar floats on top of every window; whenever it is
    // shown it goes to the top right corner of the window's screen.
    void ToolbarUpdateVisibleChanged();
    void tbbHelpClick(); // "What's new ?": the latest update's description
    // The news reminder: a panel at the bottom right corner of the window's
    // child area for 30 s ("Timer"), its text a link to the news.
    QWidget *pnlNewsReminder() const { return m_pnlNewsReminder; }
    QLabel *lbMsg() const { return m_lbMsg; }
    QTimer *ReminderTimer() const { return m_reminderTimer; }
    // Sets the reminder's text and shows it (message 3005).
    void NewsReminder(const QString &Text);
    void acNewsReminderExecute();
    void acHideReminderExecute();
    // What's This mode (Shift+F1, "&What's this", the Help bar's button): the
    // next click on a control opens the help of its context (its own, its
    // action's or its parents'), routed by HelpFileFor.
    void WhatsThisEnterContextMode();
    // The help of a control clicked in What's This mode; false when no help
    // file claims its context (nothing is shown).
    bool WhatsThisClick(QWidget *Control);
    // A control's help context: a tool button's action's, else its own or its
    // nearest parent's (0: none).
    static int ControlHelpContext(const QWidget *Control);
    // The view menu of list views ("Large Icons", "Small Icons", "List",
    // "Details", tagged 1 to 4): PopupView checks the item of List's style and
    // makes List the list the menu acts on; ViewChange sets that list's style.
    QMenu *ViewPopup() const { return m_viewPopup; }
    QMenu *PopupView(TViewStyleList *List);
    void ViewChange(QAction *Item);
    // The shared edit pop-up menu of the host's text fields.
    TEditPopupMenu *EditPopupMenu() const { return m_editPopupMenu; }

    // ---- the account (MainAccount.cpp) ---------------------------------------------
    // The account side when the window's data is the projects data store
    // (TDatas); null with any other store.
    THostAccount *Account() const { return m_account.get(); }
    // The open tracking set-up wizard, through which the answers reach it
    // (set by the wizard's launcher while it is shown; null otherwise).
    IStatWizardLink *StatWizard() const { return m_statWizard; }
    void SetStatWizard(IStatWizardLink *Wizard) { m_statWizard = Wizard; }
    void acLoginExecute();      // "&Log On"
    void acLogoffExecute();     // "Log &Off"
    void acChangePassExecute(); // "Change &password"
    void acForgotPassExecute(); // "&Forgot password"
    // The connection panel of the status bar (panel 0) and the news panel.
    void ShowConnectionState(bool Connected);
    void ShowNewsCount(int Count);
    QLabel *ConnectionPanel() const { return m_connectionPanel; }
    // A double click on the connection panel logs off when connected, else
    // logs on; its pop-up menu switches the auto-log-on.
    void StatusBarPanels0DblClick();
    QMenu *ConnectPopupMenu() const { return m_connectPopupMenu; }
    void ConnectPopupMenuPopup();
    void miAutoLogonClick();
    QLabel *NewsPanel() const { return m_newsPanel; }
    void FileExit1Execute();
    // Sends a command to the data centre through the online service object
    // with the window's event sink; raises the service's error.
    void Communicate(const QString &Command, const QString &Option, bool Secure = false);
    // The sink that receives the answers of the window's commands (set by
    // the part of the host that handles them).
    void SetTormelSink(ITormelEvents *Sink) { m_tormelSink = zb::com::ComPtr<ITormelEvents>(Sink); }

    // ---- services ------------------------------------------------------------------
    // The nested busy indicator.
    void SetBusy(bool Enter, bool Reset = false);
    int BusyCount() const { return m_busyCount; }
    // The application's last-chance handler of exceptions.
    void AppException(std::exception_ptr E);
    // The message log control when it could be created.
    IMessengerX *Messenger() const { return m_messenger.get(); }
    TWndDebug *WndDebug() const { return m_wndDebug; }
    IHostProjectsData &Data() { return *m_data; }

    // Host window messages (3001 and the close notice) and the registered
    // single-instance message.
    bool handleHostMessage(zb::platform::UINT msg, zb::platform::WPARAM w, zb::platform::LPARAM l);

Q_SIGNALS:
    // A message-log line reached the main thread (after the site was looked up).
    void MessageLogged(const QString &PluginName, const QString &SiteID, const QString &SiteDesc,
                       const QString &SiteURL, const QString &Message, int Status, double TimeStamp);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void FormCreate();
    void buildBars();
    void buildMenus();
    void createMessenger();
    void deleteRunningItem(size_t index);
    void launchNewInstance(int k, const QString &siteId, const QString &siteUrl, const QString &siteDesc,
                           const QString &folderId);
    bool chooseSite(int k, QString &siteId, QString &siteUrl, QString &siteDesc, QString &folderId);
    void pressButton(TToolbarButton97 *button, bool down);
    TRunningPluginItem *itemByHandle(zb::platform::HWND handle) const;
    TToolbarButton97 *buttonUnderMouse() const;
    bool FormCloseQuery();
    void FormDestroy();
    // The Exit that waits for tools closing after a save: one has closed, or
    // one's close was dropped (which ends the Exit).
    void exitToolClosed(zb::platform::HWND handle);
    void exitCloseDropped();
    void createAccount();
    void destroyAccount();
    bool accountMessage(zb::platform::UINT msg, zb::platform::WPARAM w, zb::platform::LPARAM l);
    void buildProjectActions();
    void createProjectsManager();
    void wireDebugWindow();
    void buildHelpActions();
    // The F1 key inside a modal dialog (from the application's event filter).
    bool modalHelpKey(QObject *Watched, QEvent *Event);
    void buildViewActions();
    void buildWizardsBar();
    void buildBarsExtras();
    void floatToolbarUpdate();
    bool barsEventFilter(QObject *watched, QEvent *e);
    // The frame of a command to the data centre: wait splash and busy state
    // around Send, undone whatever happens.
    void withDataCentreSplash(const std::function<void()> &Send);

    QStringList m_arguments;
    THostSettings m_settings;
    std::unique_ptr<IHostProjectsData> m_ownData;
    IHostProjectsData *m_data = nullptr;
    zb::platform::HWND m_handle = 0;

    QMdiArea *m_mdi = nullptr;
    TButtonsToolbar97 *m_mainToolBar = nullptr;
    TButtonsToolbar97 *m_pluginsBar = nullptr;
    TButtonsToolbar97 *m_helpToolbar = nullptr;
    TButtonsToolbar97 *m_taskBar = nullptr;
    TToolbarButton97 *m_tbbDebug = nullptr;
    QToolBar *m_toolbarUpdate = nullptr;
    zb::controls::TSanControlSplitter *m_splitterMessenger = nullptr;
    QDockWidget *m_toolMessenger = nullptr;
    QMenu *m_miPlugins = nullptr;
    QMenu *m_window1 = nullptr;
    QMenu *m_pluginMenu = nullptr;
    QMenu *m_barsPopup = nullptr;
    QAction *m_docMItem1 = nullptr;
    QAction *m_docMItem2 = nullptr;
    QAction *m_acTrunTaskBar = nullptr;
    QAction *m_acMessenger = nullptr;
    QPointer<QWidget> m_helpViewer; // owned by this window or by the modal dialog it serves
    QList<QAction *> m_windowActions;
    QAction *m_pausePlugins = nullptr;
    TImageList *m_menuImages = nullptr;
    TWndDebug *m_wndDebug = nullptr;
    zb::com::ComPtr<IMessengerX> m_messenger;
    zb::com::ComPtr<ITormel> m_tormel;
    zb::com::ComPtr<ITormelEvents> m_tormelSink;
    int m_loaderMode = 0;

    std::vector<TPluginInfo> m_plugins;
    QStringList m_descriptions; // sorted, starts with ""
    QList<int> m_descriptionObjects;
    QList<int> m_barsWidths[2];
    TButtonsToolbar97 *m_popupBar = nullptr;

    std::vector<std::unique_ptr<TRunningPluginItem>> m_running;
    QStringList m_siteParameters;
    QPointer<TToolbarButton97> m_buttonUnderMouse;

    TJobManager m_jobs;
    zb::com::ComPtr<THostSide> m_hostSide;
    int m_busyCount = 0;
    bool m_busyShown = false;
    bool m_closing = false;
    bool m_destroyed = false;
    QList<zb::platform::HWND> m_exitWaits; // tools a confirmed Exit waits for
    bool m_exitConfirmed = false;          // the next close goes on without asking
    std::unique_ptr<THostAccountUi> m_accountUi;
    std::unique_ptr<THostAccount> m_account;
    IStatWizardLink *m_statWizard = nullptr;
    QLabel *m_connectionPanel = nullptr;
    QMenu *m_connectPopupMenu = nullptr;
    QAction *m_miAutoLogon = nullptr;
    QLabel *m_newsPanel = nullptr;
    bool m_placementActive = false;
    TfrmProjectsMgr *m_projectsMgr = nullptr;
    QString m_hostSiteID; // the site the open tool windows were last told of
    bool m_featuresRowOwn = false; // the Features bar's row was made by FitFeaturesBar
    QTimer *m_timerFlash = nullptr;
    bool m_tipsShown = false;
    QWidget *m_pnlNewsReminder = nullptr;
    QLabel *m_lbMsg = nullptr;
    QTimer *m_reminderTimer = nullptr;
    QMenu *m_viewPopup = nullptr;
    QPointer<TViewStyleList> m_viewPopupComponent;
    TEditPopupMenu *m_editPopupMenu = nullptr;
};

// The running main window, or null.
THostForm *HostForm();

} // namespace zb::host
