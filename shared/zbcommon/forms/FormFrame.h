#pragma once
// What every tool window keeps and follows, built once for all of them:
//
// - TFormStorage: the window's placement ("Flags", "ShowCmd", "NormPos"),
//   its tool bars (dock row and position, caption mode, visibility), its
//   splitters (with their smallest pane), column widths, widths of named
//   controls, chosen widget properties and the window's own named values,
//   all as Name=Value pairs of a properties storage kept as string values
//   of one registry key under HKEY_CURRENT_USER. A window opened while the
//   host shows other tool windows takes the state of the one the user last
//   worked in (a tool opened while another is maximized opens maximized).
// - TGeneralSettingsLink: the general settings record of the host's current
//   profile, read again when the host's provider reports a change or the
//   host's configuration box switches profiles; the same box's frame can be
//   placed on a window or dialog.
// - AddControlSplitter: the suite's splitter bar right of a control in a
//   tool bar (the projects drop-down's "SplitterProjects"), that the user
//   drags to size the control and that refuses widths below its smallest.
// - SetHelpContexts: the "HelpContext" property of named controls from a
//   table (the host's help router reads it up the parent chain).
// - FitHeaderColumns: columns at least as wide as their header text.
//
//   auto *store = new TFormStorage(this);        // in the constructor
//   store->SetKey(root + "\\Ranker\\UI");
//   store->SetInitialState(Qt::WindowMaximized);
//   store->AddToolBar(DocMainToolbar);
//   store->AddSplitter(page, 64);
//   store->AddColumns(list->header(), {"ow1", "ow2"});
//   SetPluginFormStorage(this, store);          // restored at first show, saved at close
//
// Main thread only.

#include "shared/zbcommon/forms/PropertiesStorage.h"
#include "shared/zbcommon/tavrin_TLB.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <functional>
#include <initializer_list>
#include <optional>

class QHeaderView;
class QToolButton;
class QMainWindow;
class QSplitter;
class QToolBar;
class QWidget;
class TTavrinProvider;
class THostConfigBox;
class TMyrtaneX;
class TPluginForm;

namespace zb::controls {
class TSanControlSplitter;
}

namespace zb::common {

// ---- help contexts

struct HelpContextEntry
{
    const char *Name; // object name of a widget or action of the window; "" is the window
    int Context;
};
// Sets the help context of each named control; answers the names that the
// window does not have (a test lists them as faults).
QStringList SetHelpContexts(QWidget *Form, std::initializer_list<HelpContextEntry> Table);
QStringList SetHelpContexts(QWidget *Form, const QList<HelpContextEntry> &Table);

// ---- columns

// Widens every visible column of the header whose header text would be cut
// short; narrower columns are never made wider than needed, wider ones kept.
void FitHeaderColumns(QHeaderView *Header);

// ---- splitters beside a control

// A splitter bar named Name right of Control in its tool bar (or row): the
// user drags it to make Control wider or narrower; it never gives Control
// less than MinSize pixels, nor so much that the tool bars of Control's row
// would no longer fit beside each other. Control keeps its design width
// (the width it was fixed at, else the width it asks for; at least MinSize)
// as a fixed width.
zb::controls::TSanControlSplitter *AddControlSplitter(QWidget *Control, const QString &Name, int MinSize = 64);
// The bar that sizes Control; none without one.
zb::controls::TSanControlSplitter *ControlSplitterOf(const QWidget *Control);

// ---- stored layout

class TFormStorage : public QObject
{
    Q_OBJECT
public:
    explicit TFormStorage(QWidget *Form);
    ~TFormStorage() override;

    // The registry key (under HKEY_CURRENT_USER) that holds the values.
    void SetKey(const QString &Path) { m_key = Path; }
    QString Key() const { return m_key; }
    // The state of a window that has no stored placement and opens beside
    // no other tool window (default: normal).
    void SetInitialState(Qt::WindowStates State) { m_initialState = State; }
    // Off: the window places itself; the storage keeps the rest only.
    void SetPlacement(bool On) { m_placement = On; }

    // "<name>.DockRow", "<name>.DockPos", "<name>.DisplayMode" (whether a
    // bar shows is the window's business).
    void AddToolBar(QToolBar *Bar);
    // "<name>.State": where the tool bars of a dock area (a main window
    // inside the form) stand: their sides, rows, order and floating places.
    void AddDocks(QMainWindow *Docks);
    // "<name>.Sizes"; no pane may be made smaller than MinSize pixels. The
    // panes come back exactly as stored once the window has its size: until
    // the user moves the splitter, every resize of it gives the panes their
    // stored sizes again, the largest taking what the splitter has more or
    // less than when they were stored.
    void AddSplitter(QSplitter *Splitter, int MinSize = 64);
    // One value per column (an empty name leaves that column out); columns
    // without a stored width are widened to their header text.
    void AddColumns(QHeaderView *Header, const QStringList &Names);
    // "<name>.Width" of a control placed in a tool bar or a row; never
    // restored below the control's minimum width (a control with a splitter
    // bar: below the bar's smallest size). A pane of a splitter comes back
    // through the splitter's sizes as AddSplitter's do (the panes without a
    // stored width share the rest), so that the splitter still moves it and
    // the panes still fill the splitter.
    void AddWidth(QWidget *Control);
    // "<name>.Width", "<name>.Tag" and "<name>.DisplayMode" of a tool button
    // (the width it keeps for its caption while captions are hidden is its
    // "Tag"): a button that shows its caption comes back at least that wide,
    // one that shows its glyph only exactly that wide.
    void AddButton(QToolButton *Button);
    // "<name>.DropDownWidth" and "<name>.DropDownHeight" of the projects
    // drop-down (the size of its list).
    void AddProjectsDropDown(TMyrtaneX *Tree);
    // "<name>.<Property>" of a Qt property of a named child.
    void AddProperty(QObject *Component, const char *Property);
    // A value of the window's own.
    void AddValue(const QString &Name, std::function<QString()> Save, std::function<void(const QString &)> Restore);

    // Moves a stored tool bar to that position among the tool bars of its
    // dock (the other bars keep their order).
    static void MoveToolBar(QToolBar *Bar, int Pos);

    // Reads the key and applies it. False when no placement was stored
    // ("Flags" missing): the window then takes its initial state or the
    // state of the other tool windows, and the rest keeps its design.
    bool Restore();
    // Writes every value (and "Flags") into the key; a registry failure is
    // not the user's problem at close and is ignored.
    void Save();
    bool Restored() const { return m_restored; }
    // Gives the window the state of the tool window the user worked in when
    // this one was made (for a window that places itself late).
    void ApplyNeighbourState();
    // Restore has run (with or without stored values).
    bool Applied() const { return m_applied; }

    // The window that is placed: the MDI sub-window around the form, or
    // the form when it stands alone.
    QWidget *PlacementWindow() const;
    // The placement the window goes back to when it is no longer maximized.
    QRect NormalRect() const { return m_normal; }
    TPropertiesStorage *Properties() { return &m_props; }

    // One named string value of the key (for values a window writes itself).
    QString ReadString(const QString &Name, const QString &Default = {}) const;
    void WriteString(const QString &Name, const QString &Value) const;

    // After the values were read and applied; before they are written.
    std::function<void()> OnRestorePlacement;
    std::function<void()> OnSavePlacement;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void watchPlacementWindow();
    bool placed() const;
    void fitMaximized();
    // A window that is neither maximized nor minimized stays inside the
    // host's client area (as far as its minimum size allows): moved in,
    // then made smaller, when it was placed or the area became smaller.
    void keepInArea();
    void applyState(Qt::WindowStates State);
    // The state of the tool window the user worked in last, taken when the
    // storage is made (before the host adds this window); none when the
    // host shows no tool window.
    static std::optional<Qt::WindowStates> neighbourState();

    QPointer<QWidget> m_form;
    QPointer<QWidget> m_watched;
    QPointer<QWidget> m_watchedArea; // the client area's viewport
    QString m_key;
    Qt::WindowStates m_initialState = Qt::WindowNoState;
    bool m_placement = true;
    TPropertiesStorage m_props;
    QRect m_normal;
    bool m_restored = false;
    bool m_applied = false;
    std::optional<QSize> m_formMinimum; // the window's own minimum while maximized
    std::optional<Qt::WindowStates> m_savedWindowState;
    QList<QPointer<QHeaderView>> m_fitHeaders;
    // Stored pane sizes (-1: none stored) of a splitter that is still
    // settling, and the sizes they were last given.
    struct PaneMemory
    {
        QList<int> Wanted;
        QList<int> Applied;
    };
    QHash<const QSplitter *, PaneMemory> m_panes;
    QSet<const QSplitter *> m_panesWatched;  // splitters whose moves and end are followed
    // Pane Index of Splitter wants Size (Index -1: Sizes are all the panes').
    void rememberPanes(QSplitter *Splitter, int Index, const QList<int> &Sizes);
    void applyPanes(QSplitter *Splitter);
};

// Gives the plug-in window its storage: restored once the window is first
// shown (after the host has placed it), saved when it closes.
void SetPluginFormStorage(TPluginForm *Form, TFormStorage *Storage);
TFormStorage *PluginFormStorage(const QWidget *Form);

// ---- one window's frame, from a table

// What a tool window keeps, by the object names of its controls. Every
// tool bar, splitter and list header of the window is kept besides (those
// without a name are named by their kind and order); the table names the
// values its window's own code or other programs read.
struct ToolFrame
{
    // The storage key under the product key ("Ranker\\UI").
    QString Tool = {};
    Qt::WindowStates InitialState = Qt::WindowNoState;
    // Splitters with a smallest pane of their own (others: none).
    QList<QPair<QString, int>> Splitters = {};
    // Splitter bars that the frame puts right of a control (AddControlSplitter):
    // the control, the bar's name, the smallest width; Hidden: the bar is
    // there but not shown. The control's width is kept ("<control>.Width").
    struct ControlSplitter
    {
        QString Control;
        QString Name;
        int MinSize = 64;
        bool Hidden = false;
    };
    QList<ControlSplitter> ControlSplitters = {};
    // A list (tree or table view, or its header) and the value names of its columns.
    QList<QPair<QString, QStringList>> Columns = {};
    // Controls whose width is kept ("<name>.Width"); the projects drop-down
    // is never narrower than 64 pixels.
    QStringList Widths = {};
    // Tool buttons whose width, Tag and display mode are kept (AddButton).
    QStringList Buttons = {};
    // "<name>.<property>" of Qt properties.
    QStringList Properties = {};
    QList<HelpContextEntry> Help = {};
    // Controls the frame leaves alone (a window that keeps them itself).
    QStringList Skip = {};
    // False: the window keeps its own placement.
    bool Placement = true;
};

// Sets the frame up on the window: the splitter bars beside its controls,
// the storage (restored at first show, saved at close; the projects
// drop-down's list size always among it), the help contexts, the general
// settings link with its configuration box (so that the host's profile
// changes reach the window).
// The storage's key is made from the provider's product key; RootKey
// overrides that (tests, windows of the host).
TFormStorage *SetupToolFrame(QWidget *Form, const ToolFrame &Frame, const QString &RootKey = {});
// The product key of the host-configuration provider ("Software\Zembra"
// without one).
QString ProductRegistryKey();
// A stored "NormPos" placement, "left,top,right,bottom"; none when it is not
// four numbers or the rectangle is empty.
std::optional<QRect> PlacementRect(const QString &Text);

// ---- general settings

class TGeneralSettingsLink : public QObject
{
    Q_OBJECT
public:
    // Provider: the window's own provider client, whose general-change
    // event is chained; none: the link makes its own.
    explicit TGeneralSettingsLink(QObject *Owner, TTavrinProvider *Provider = nullptr);
    ~TGeneralSettingsLink() override;

    const THostConfiguration &Settings() const { return m_settings; }
    QString Profile() const { return m_profile; }
    // The report style sheet of the installation.
    QString CssFile() const;
    // How many times the settings were read since the window was made.
    int Reads() const { return m_reads; }
    TTavrinProvider *Provider() const { return m_provider; }

    // Reads the record of Profile (empty: the name kept; none kept: the
    // provider's last profile). The general-change handler.
    void Reload(const QString &Profile = {});
    // The host configuration box's profile change: that profile is read.
    void ProfileChange(const QString &Name);

    // The general settings box's frame made with Owner as its owner (the
    // host configuration box's FrameFactory) and loaded with Profile (empty:
    // the profile last read); null when the box is not installed. The
    // caller places or hides it.
    QWidget *PlaceFrame(QWidget *Owner, const QString &Profile = {});
    // The box writes its frame as the profile "default": a frame loaded
    // from another profile is left unwritten, so that the default general
    // settings never take another profile's values.
    void SaveFrame();
    // The profile the frame was loaded with.
    QString FrameProfile() const { return m_frameProfile; }
    THostConfigBox *ConfigBox();

    // After every read.
    std::function<void(const THostConfiguration &)> OnChange;
    // The profile a window reads when none is named (a window that keeps
    // its own general profile); none: the profile last read.
    std::function<QString()> CurrentProfile;
    // The host configuration box switched to that profile (before the read).
    std::function<void(const QString &Name)> OnProfileChange;
    // For a window that keeps a general profile of its own in *Profile: the
    // link reads that profile, and a profile change of the host
    // configuration box becomes it (then Reread, when given, runs).
    void KeepOwnProfile(QString *Profile, std::function<void()> Reread = {});

private:
    TTavrinProvider *m_provider = nullptr;
    THostConfigBox *m_box = nullptr;
    bool m_boxTried = false;
    QPointer<QWidget> m_frame;
    QString m_frameProfile;
    THostConfiguration m_settings;
    QString m_profile;
    int m_reads = 0;
};

// The window's link, made on first use as the window's child (Provider:
// the window's own provider client, whose general-change event it chains).
TGeneralSettingsLink *GeneralSettingsOf(QObject *Form, TTavrinProvider *Provider = nullptr);

// ---- the host's current site

// Site parameters ("ID=", "DESC=", "URL=") of the projects tree's current
// site in the host are handed to every open tool window: the window's
// projects drop-down selects that site, which switches the window as the
// user's own choice would.
void FollowHostSite(QWidget *Form, const QStringList &SiteParameters);

// The projects drop-down's refresh (a site renamed or added in the host):
// the drop-down is filled again for the plug-in and, when sites changed
// (flag 0 or 2), Renamed gets the current site's description and address.
// An existing refresh handler still runs first.
void FollowSiteRefresh(TMyrtaneX *Tree, const QUuid &PluginClass,
                       std::function<QString()> CurrentSite,
                       std::function<void(const QString &Desc, const QString &Url)> Renamed);

} // namespace zb::common
