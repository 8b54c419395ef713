/*
 * Runs the link lists of the audit window: the main list with its modes, the five filters,
 * sorting, scan marks, column layout, context menu and clipboard text. SetListMode empties the
 * model and has Build gather and sort rows from the site's records, on a second thread when there
 * are many; showRows then installs them and emits ListFilled. m_generation ties a delivery to the
 * request it was built for, so WaitListBuild must run before the records go away. Filter clicks
 * write into each filter's Flags, from which CurrentFilters makes the value that ApplyFilters
 * hands to the site before the details are reloaded. The children and parents lists join through
 * AttachLinkLists and share the mark, sort and menu code with the main list.
 */
#include "tools/audit/ui/AuditLists.h"

#include "platform/ui/PlainText.h"

#include "tools/audit/ui/frmAudit.h"

#include "tools/audit/engine/ScanJobs.h"
#include "tools/audit/engine/Site.h"

#include "platform/registry/Registry.h"
#include "platform/text/StringList.h"

#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QTextStream>
#include <QtGui/QActionGroup>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace {

// Data items of the menus of fixed content: caption, condition code.
struct FixedItem
{
    const char *Name;
    const char *Caption;
    int Code;
};
const FixedItem kSchemeItems[] = {{"miSchemeHTTP", "HTTP", 301},   {"miSchemeFTP", "FTP", 302},
                                  {"miSchemeEmail", "E-mail", 304}, {"miSchemeNews", "news", 305},
                                  {"miSchemeFile", "File", 303},    {"miSchemeOther", "Other", 306}};
const FixedItem kStatusItems[] = {{"miStatusGood", "Good", 307},         {"miStatusBad", "Bad", 308},
                                  {"miStatusWarning", "Warning", 309},   {"miStatusRedirect", "Redirect", 310},
                                  {"miStatusUnchecked", "Unchecked", 311}, {"miStatusChecked", "Checked", 346},
                                  {"miStatusOther", "Other", 312}};
const FixedItem kLocationItems[] = {{"miLocationInternal", "Internal links", 313},
                                    {"miLocationExternal", "External links", 314}};

// The data items of a menu belong to this group; the control items do not.
constexpr int kDataGroup = 200;

// The Tag is the item's index into its filter's Flags, and into Codes and Texts where they are
// used. An action without the property would give 0, the slot of the filter's own on/off state.
int itemTag(const QAction *A)
{
    return A->property("Tag").toInt();
}

QString sizeText(double Number)
{
    // "%.0n": no decimals, thousands separated.
    return QLocale().toString(Number, 'f', 0);
}

// -3 both, 15 errors only, 14 warnings only, -1 none: the status
// comparator's order of marks for the first direction.
int markRank(int Mark)
{
    switch (Mark) {
    case 15: return 0;
    case -3: return 1;
    case 14: return 2;
    // A mark not listed above ranks with the unmarked rows, last in the first direction.
    default: return 3;
    }
}

} // namespace

// Gives the condition codes that FillListView selects records by. lmPages has no case of its own
// and takes the default set, as an unknown mode would.
TConditionSets ListModeSets(int Mode)
{
    switch (Mode) {
    case lmAll: return {{318, 320}};
    case lmForms: return {{313, 307, 363, 317}};
    case lmSlow: return {{313, 307, 326}};
    case lmDeep: return {{313, 307, 363, 330}};
    default: return {{364}};
    }
}

// ---- TMainListModel ---------------------------------------------------------------

TMainListModel::TMainListModel(QObject *Parent) : TMarkedListModel(Parent) {}

// The rows go together with the old mode, because their cached second cell was written for it. A
// full reset is needed since the column count can change too: lmForms has one column, the other
// modes two.
void TMainListModel::SetMode(int Mode)
{
    beginResetModel();
    m_mode = Mode;
    m_rows.clear();
    m_rowOf.clear();
    endResetModel();
}

int TMainListModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : int(m_rows.size());
}

int TMainListModel::columnCount(const QModelIndex &Parent) const
{
    if (Parent.isValid())
        return 0;
    return m_mode == lmForms ? 1 : 2;
}

QVariant TMainListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    if (Section == 0)
        return m_mode == lmAll ? QStringLiteral("URL") : QStringLiteral("Page");
    switch (m_mode) {
    case lmAll:
    case lmPages: return QStringLiteral("Status");
    case lmSlow: return QStringLiteral("Download size in bytes");
    case lmDeep: return QStringLiteral("Number of jumps");
    default: return {};
    }
}

// Reads the row's texts from its record and keeps them, so a later change in the record does not
// reach the cells until the rows are built again. The mode comes in as a parameter because Build
// uses this before the rows belong to a model, possibly on the builder thread.
void TMainListModel::Fill(Row &R, int Mode)
{
    R.Filled = true;
    // A row without a record is the summary row; its second cell stays empty.
    if (!R.Entity) {
        R.Cells[0] = Mode == lmAll ? QStringLiteral("All URLs") : QStringLiteral("All pages");
        return;
    }
    R.Cells[0] = R.Entity->GetUrl();
    switch (Mode) {
    case lmAll:
    case lmPages: R.Cells[1] = R.Entity->GetStateText(); break;
    case lmSlow: R.Cells[1] = sizeText(R.Entity->TotalSize); break;
    // Depth 0 gives an empty cell, yet SortRows still compares it as the number 0.
    case lmDeep: R.Cells[1] = R.Entity->Deep ? QString::number(R.Entity->Deep) : QString(); break;
    default: break;
    }
}

// Fetches the texts on first use. Build has already filled the rows of the modes it sorts, so the
// saving is in lmForms, where a row costs nothing until it is shown, copied or sorted. The caller
// checks the index.
const TMainListModel::Row &TMainListModel::filled(int Index) const
{
    Row &r = m_rows[size_t(Index)];
    if (!r.Filled)
        Fill(r, m_mode);
    return r;
}

QVariant TMainListModel::data(const QModelIndex &Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= int(m_rows.size()) || Index.column() >= columnCount())
        return {};
    const Row &r = filled(Index.row());
    // Only the two modes that show a state text in column 1 replace it by a mark image; in lmSlow
    // and lmDeep that column holds a figure and stays text.
    const bool statusColumn = Index.column() == 1 && (m_mode == lmAll || m_mode == lmPages);
    switch (Role) {
    case Qt::DisplayRole:
    // The tool tip keeps the state text that the display role leaves out for a marked row.
    case Qt::ToolTipRole:
        // A status cell with a problem mark shows the mark's images only.
        if (statusColumn && r.Mark != -1 && Role == Qt::DisplayRole)
            return QString();
        // a page's text in a tip stays text
        return Role == Qt::ToolTipRole ? zb::platform::PlainToolTip(r.Cells[Index.column()]) : r.Cells[Index.column()];
    case Qt::CheckStateRole:
        return markOf(Index);
    case Qt::TextAlignmentRole:
        if (Index.column() == 1 && (m_mode == lmSlow || m_mode == lmDeep))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::DecorationRole:
        if (statusColumn && r.Mark != -1) {
            QStyle *style = QApplication::style();
            if (r.Mark == 15)
                return style->standardIcon(QStyle::SP_MessageBoxCritical);
            return style->standardIcon(QStyle::SP_MessageBoxWarning);
        }
        return {};
    case StateImageRole:
        return Index.column() == 0 ? (r.Entity ? r.Entity->GetStateImage() : 2) : QVariant();
    case ProblemMarkRole:
        return r.Mark;
    default:
        return {};
    }
}

// Null means either a row out of range or the summary row. A caller that must tell them apart
// checks the row number as well, as PrepareContextMenu does.
TEntity *TMainListModel::EntityAt(int Row) const
{
    return Row >= 0 && Row < int(m_rows.size()) ? m_rows[size_t(Row)].Entity : nullptr;
}

// Gives -1 for a record the current mode does not list. The answer is right only while m_rowOf
// matches m_rows, so every change of the rows or their order has to be followed by remap or a
// clear.
int TMainListModel::RowOf(const TEntity *Entity) const
{
    return m_rowOf.value(Entity, -1);
}

// Reads the cell directly and not through data(), so a marked row yields its state text here where
// the display role is empty. CopyText uses this for the main list.
QString TMainListModel::Text(int Row, int Column) const
{
    if (Row < 0 || Row >= int(m_rows.size()) || Column < 0 || Column > 1)
        return {};
    return filled(Row).Cells[Column];
}

void TMainListModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    m_rowOf.clear();
    endResetModel();
}

void TMainListModel::SetRows(Rows &&NewRows)
{
    beginResetModel();
    m_rows = std::move(NewRows);
    // The map is rebuilt inside the reset, because whatever reacts to its end may already ask
    // RowOf.
    remap();
    endResetModel();
}

namespace {

// Gathers the rows the site model hands out.
class RowCollector final : public zb::audit::ModelView
{
public:
    explicit RowCollector(int Mode) : m_mode(Mode) {}
    TMainListModel::Rows Rows;
    void Clear() override { Rows.clear(); }
    void AddScanItem(TEntity *Record, int Errors, int Warnings) override
    {
        // Both counts are folded into one mark here. The empty cells and the false flag leave the
        // texts for Fill to read later.
        Rows.push_back({Record, LinkCountImage(Errors, Warnings), {}, false});
    }
    // The remaining callbacks do nothing or answer with a neutral value, since only scan items are
    // turned into rows.
    void AddEntityItem(TEntity *) override {}
    void AddLinkItem(TEntity *, const QString &, const QString &, int, int) override {}
    int ListMode() const override { return m_mode; }
    bool TakeColumnsChanged() override { return false; }
    void SetupProblemColumns() override {}
    void SetSecondColumn(const QString &) override {}
    TConditionSets ProblemSets() const override { return {}; }
    void Finished(bool) override {}

private:
    int m_mode;
};

} // namespace

// Works on its arguments alone and touches no model, which lets SetListMode call it on either
// thread. The rows hold plain pointers to the records, so the entities must outlive both the build
// and the rows. lmForms keeps the order in which FillListView delivered the rows.
TMainListModel::Rows TMainListModel::Build(TEntities &Entities, int Mode)
{
    RowCollector collector(Mode);
    Entities.FillListView(collector, ListModeSets(Mode));
    Rows rows = std::move(collector.Rows);
    // An empty list stays empty: it gets no summary row either.
    if (rows.empty())
        return rows;
    if (Mode == lmAll || Mode == lmPages) {
        // The default row has no record, and that is how the rest of the code knows the summary
        // row. It has to be at the front before sorting, because SortRows leaves out only a first
        // row of this kind.
        rows.insert(rows.begin(), Row{});
        SortRows(rows, Mode, 1, -1);
    } else if (Mode == lmSlow || Mode == lmDeep) {
        SortRows(rows, Mode, 1, -1);
    }
    return rows;
}

// Has to run after each new set or new order of rows. The summary row is left out, and if a record
// occurred twice its last row would win.
void TMainListModel::remap()
{
    m_rowOf.clear();
    m_rowOf.reserve(qsizetype(m_rows.size()));
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].Entity)
            m_rowOf.insert(m_rows[i].Entity, int(i));
}

// Parameter -1 sorts in the first direction, 1 in the second, and 0 leaves the order alone. The
// rows stay the same set, so a layout change is announced and not a reset, with the map rebuilt
// before the views hear of it.
void TMainListModel::Sort(int Column, int Parameter)
{
    if (Parameter == 0 || m_rows.size() < 2 || Column < 0 || Column >= columnCount())
        return;
    Q_EMIT layoutAboutToBeChanged();
    SortRows(m_rows, m_mode, Column, Parameter);
    remap();
    Q_EMIT layoutChanged();
}

void TMainListModel::SortRows(Rows &R, int Mode, int Column, int Parameter)
{
    // lmForms has no second column to sort by.
    if (Parameter == 0 || (Column == 1 && Mode == lmForms))
        return;
    // The comparators get const rows and read Cells directly, so every text must be present before
    // the sort starts.
    for (Row &r : R)
        if (!r.Filled)
            Fill(r, Mode);
    // The summary row stays on top whatever the order.
    const auto begin = R.begin() + (!R.empty() && !R.front().Entity ? 1 : 0);
    // Texts compare by code points: the locale's collation costs too much
    // for lists of a hundred thousand rows.
    if (Column == 1 && (Mode == lmAll || Mode == lmPages)) {
        // The mark decides first, then the state text, then the URL. With Parameter -1, a row
        // marked 15 against one marked 14 gives 0 - 2 = -2, so the errors come first; with 1 the
        // same pair is turned round.
        std::stable_sort(begin, R.end(), [Parameter](const Row &a, const Row &b) {
            int c = markRank(a.Mark) - markRank(b.Mark);
            if (c == 0)
                c = a.Cells[1].compare(b.Cells[1], Qt::CaseInsensitive);
            if (c == 0)
                c = a.Cells[0].compare(b.Cells[0], Qt::CaseInsensitive);
            // Both directions use a strict comparison. Writing the second as "not less" would call
            // equal rows smaller than each other, which breaks the ordering std::stable_sort
            // requires.
            return Parameter < 0 ? c < 0 : c > 0;
        });
    } else if (Column == 1) {
        // Download size or depth: the first direction puts the largest first.
        const bool slow = Mode == lmSlow;
        // The signs are the reverse of the text columns: with Parameter -1, sizes 900 and 200
        // compare as 900 > 200 and the larger goes first. The records are read without a null
        // check because begin has already stepped over the summary row.
        std::stable_sort(begin, R.end(), [Parameter, slow](const Row &a, const Row &b) {
            const qint64 x = slow ? a.Entity->TotalSize : a.Entity->Deep;
            const qint64 y = slow ? b.Entity->TotalSize : b.Entity->Deep;
            return Parameter < 0 ? x > y : x < y;
        });
    } else {
        // URLs compare case-sensitively, so "B" comes before "a", unlike the tie-breaks of the
        // status order above.
        std::stable_sort(begin, R.end(), [Parameter, Column](const Row &a, const Row &b) {
            const int c = a.Cells[Column].compare(b.Cells[Column], Qt::CaseSensitive);
            return Parameter < 0 ? c < 0 : c > 0;
        });
    }
}

// ---- TAuditLists ------------------------------------------------------------------

TAuditLists::TAuditLists(TAuditForm &Form, TUrlListModel *ScanModel)
    : QObject(&Form), m_form(Form), m_scanModel(ScanModel)
{
    // The model must exist before buildModeBar, which gives it to the main view. It asks siteIdle
    // at the moment of an edit, so marks lock and unlock with the scan without any further call.
    m_listModel = new TMainListModel(this);
    m_listModel->MarksEditable = [this] { return siteIdle(); };
    connect(m_listModel, &TMainListModel::MarkChanged, this, &TAuditLists::MarkChanged);
    buildModeBar();
    buildFilterBar();
    buildContextMenu();
}

TAuditLists::~TAuditLists()
{
    // The builder uses this object and the site's records, and destroying a std::thread that is
    // still joinable ends the program. A delivery still queued for this object is discarded by Qt
    // along with it.
    WaitListBuild();
}

// The gate for editing marks and for the context menu: false without a site and in every scan
// state other than 0.
bool TAuditLists::siteIdle() const
{
    TSite *site = m_form.Site();
    return site && site->ScanState == 0;
}

void TAuditLists::buildModeBar()
{
    LeftFilterToolbar = new QToolBar(&m_form);
    LeftFilterToolbar->setObjectName(QStringLiteral("LeftFilterToolbar"));
    LeftFilterToolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // An action group is exclusive by default, so checking one mode unchecks the previous one.
    auto *group = new QActionGroup(this);
    struct ModeButton
    {
        int Mode;
        const char *Button, *Caption, *Action;
        int Help;
    };
    const ModeButton buttons[] = {{lmPages, "tbbLFPages", "Pages", "acSetListPage", 5045},
                                  {lmAll, "tbbLFAll", "URLs", "acSetListAll", 5044},
                                  {lmForms, "tbbLFForm", "Active", "acSetListForms", 5041},
                                  {lmSlow, "tbbLFSlow", "Slow", "acSetListSlow", 5043},
                                  {lmDeep, "tbbLFDeep", "Deep", "acSetListDeep", 5042}};
    for (const ModeButton &b : buttons) {
        auto *action = new QAction(QLatin1String(b.Caption), this);
        action->setObjectName(QLatin1String(b.Action));
        action->setCheckable(true);
        action->setData(b.Mode);
        group->addAction(action);
        // The mode is copied into the lambda, since b and the array behind it are gone by the time
        // a button is pressed.
        connect(action, &QAction::triggered, this, [this, mode = b.Mode] { SetListMode(mode); });
        auto *button = new QToolButton(LeftFilterToolbar);
        button->setObjectName(QLatin1String(b.Button));
        button->setDefaultAction(action);
        button->setProperty("HelpContext", b.Help);
        LeftFilterToolbar->addWidget(button);
        m_modeActions << action;
    }

    AuditListView = new QTableView(&m_form);
    ConfigureListView(AuditListView, QStringLiteral("AuditListView"), m_listModel);
    AuditListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(AuditListView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int Column) { HeaderClicked(AuditListView, Column); });
    connect(AuditListView, &QWidget::customContextMenuRequested, this, [this](const QPoint &At) {
        // A point below the last row gives an invalid index and so row -1, which
        // PrepareContextMenu accepts.
        const int row = AuditListView->indexAt(At).row();
        PrepareContextMenu(AuditListView, row)->popup(AuditListView->viewport()->mapToGlobal(At));
    });
}

QAction *TAuditLists::ModeAction(int Mode) const
{
    for (QAction *a : m_modeActions)
        if (a->data().toInt() == Mode)
            return a;
    return nullptr;
}

// Shows the list of another mode. The view and model are switched to an empty list first, then any
// earlier build is waited for, and only then does the new one start. ListFilled follows at once
// for a short or absent list, and later from the event loop for a long one.
void TAuditLists::SetListMode(int Mode)
{
    // Checking an action from code does not emit triggered, so this does not call SetListMode
    // again.
    if (QAction *a = ModeAction(Mode))
        a->setChecked(true);
    AuditListView->setProperty("HelpContext", Mode == lmForms ? 5903 : 5020);
    if (QWidget *browser = m_form.findChild<QWidget *>(QStringLiteral("WebBrowserHost")))
        browser->setProperty("HelpContext", Mode == lmForms ? 5904 : 5018);
    m_listModel->SetMode(Mode);
    AuditListView->horizontalHeader()->setSortIndicatorShown(false);
    // Column 0 with no direction: the next click on any header starts with the first direction.
    m_sort[AuditListView] = {0, 0};
    switch (Mode) {
    case lmAll:
    case lmPages:
        m_problemsHeading = QStringLiteral("Here you can see properties and warnings for the URL selected in the left panel");
        break;
    case lmForms:
        m_problemsHeading = QStringLiteral("Here you can see properties for the page selected in the left panel");
        break;
    case lmSlow:
        m_problemsHeading = QStringLiteral("Here you can see properties and elements for the page selected in the left panel");
        break;
    default:
        m_problemsHeading = QStringLiteral("Here you can see properties and warning for the page selected in the left panel");
        break;
    }
    m_form.setProperty("PanelProblemsMsg", m_problemsHeading);
    // The URL column takes what the others leave, also when the list is laid
    // out or resized later (its width here may not be the final one yet).
    QHeaderView *listHeader = AuditListView->horizontalHeader();
    // In the other modes the last section stretches instead. In lmForms the only column is also
    // the last one, so it fills the view.
    const bool urlTakesTheRest = Mode == lmAll || Mode == lmPages;
    listHeader->setStretchLastSection(!urlTakesTheRest);
    listHeader->setSectionResizeMode(0, urlTakesTheRest ? QHeaderView::Stretch : QHeaderView::Interactive);
    // The previous builder must be joined before m_builder is assigned below, because assigning to
    // a joinable std::thread ends the program.
    WaitListBuild();
    // WaitListBuild has already raised the number once, so it grows by two here; only equality
    // matters. If the last request had 4, this one gets 6, and a delivery still queued with 4 is
    // dropped by showRows.
    const int generation = ++m_generation;
    TSite *site = m_form.Site();
    // With no site the list stays empty, but the signal is still sent so that whoever waits for
    // the list can go on.
    if (!site || !site->Entities) {
        Q_EMIT ListFilled();
        return;
    }
    TEntities *entities = site->Entities.get();
    // Up to and including the limit the build runs right here, so the list is complete when
    // SetListMode returns.
    if (entities->GetCount() <= SyncListLimit) {
        auto rows = TMainListModel::Build(*entities, Mode);
        showRows(generation, &rows);
        return;
    }
    // A long list: gathered, read and sorted on a thread of its own; the
    // main thread only takes the finished rows. A new mode, a new scan or
    // the window's end waits for it (WaitListBuild) before the records may go.
    m_builder = std::thread([this, entities, Mode, generation] {
        // The shared pointer keeps the rows alive until the queued call has run, and frees them if
        // that call is never made. The model itself is touched only in showRows, on the thread of
        // this object.
        auto rows = std::make_shared<TMainListModel::Rows>(TMainListModel::Build(*entities, Mode));
        QMetaObject::invokeMethod(
            this, [this, generation, rows] { showRows(generation, rows.get()); }, Qt::QueuedConnection);
    });
}

// Blocks until a running build has ended. Call it before the site's records are destroyed or
// replaced, since the builder reads them and its rows point to them.
void TAuditLists::WaitListBuild()
{
    // Joining stops the thread but not a delivery it has already queued, which is why the number
    // has to be raised as well.
    if (m_builder.joinable())
        m_builder.join();
    // Rows delivered after this belong to an older list.
    ++m_generation;
}

void TAuditLists::showRows(int Generation, TMainListModel::Rows *Rows)
{
    // Rows of an older request are dropped unread; their record pointers may no longer be valid.
    if (Generation != m_generation)
        return;
    // Queuing the delivery is the builder's last step, so this waits briefly at most. It leaves
    // m_builder ready for the next assignment.
    if (m_builder.joinable())
        m_builder.join();
    const int mode = m_listModel->Mode();
    m_listModel->SetRows(std::move(*Rows));
    // Build has already sorted by column 1, so only the arrow and the stored state are set. The
    // two URL modes arrive sorted by status without an arrow.
    if (mode == lmSlow || mode == lmDeep)
        setSortMark(AuditListView, 1, 1);
    if (m_listModel->rowCount() > 0)
        AuditListView->selectRow(0);
    Q_EMIT ListFilled();
}

// ---- filters

TAuditFilter &TAuditLists::addFilter(int Tag, const QString &Name, const QString &Caption, const QString &MenuName,
                                     int Help)
{
    // Tags start at 1 and the array at 0, so Tag 2 is m_filters[1]. The lambdas below keep a
    // reference to this element, which therefore must stay at its address as long as the buttons
    // exist.
    TAuditFilter &f = m_filters[Tag - 1];
    f.Tag = Tag;
    f.Button = new QToolButton(AuditFilterToolbar);
    f.Button->setObjectName(Name);
    f.Button->setText(Caption);
    f.Button->setCheckable(true);
    f.Button->setProperty("Tag", Tag);
    f.Button->setProperty("HelpContext", Help);
    f.Button->setPopupMode(QToolButton::MenuButtonPopup);
    f.Hint = Caption;
    f.Button->setToolTip(f.Hint);
    f.Menu = new QMenu(f.Button);
    f.Menu->setObjectName(MenuName);
    f.Button->setMenu(f.Menu);
    AuditFilterToolbar->addWidget(f.Button);

    f.TurnOn = f.Menu->addAction(QStringLiteral("Turn on filter"));
    f.TurnOff = f.Menu->addAction(QStringLiteral("Turn off filter"));
    f.TurnOff->setVisible(false);
    f.Menu->setDefaultAction(f.TurnOn);
    f.Menu->addSeparator();
    // Data items are inserted before this named separator, so they end up between the on/off items
    // and the three selection commands.
    f.Menu->addSeparator()->setObjectName(QStringLiteral("DataEnd"));
    QAction *all = f.Menu->addAction(QStringLiteral("Select all"));
    QAction *none = f.Menu->addAction(QStringLiteral("Deselect all"));
    QAction *invert = f.Menu->addAction(QStringLiteral("Invert"));
    connect(f.TurnOn, &QAction::triggered, this, [this, &f] { turnFilter(f, true); });
    connect(f.TurnOff, &QAction::triggered, this, [this, &f] { turnFilter(f, false); });
    connect(all, &QAction::triggered, this, [this, &f] { selectItems(f, 1); });
    connect(none, &QAction::triggered, this, [this, &f] { selectItems(f, 0); });
    connect(invert, &QAction::triggered, this, [this, &f] { selectItems(f, 2); });
    // Opening the menu makes its button the current filter and shows the
    // on/off item that applies.
    connect(f.Menu, &QMenu::aboutToShow, this, [&f] {
        // Flags is the authority for the check marks, and the items are set from it again at each
        // opening. The on/off items follow the button.
        f.TurnOff->setVisible(f.Button->isChecked());
        f.TurnOn->setVisible(!f.Button->isChecked());
        f.Menu->setDefaultAction(f.Button->isChecked() ? f.TurnOff : f.TurnOn);
        for (QAction *item : f.Items)
            item->setChecked(f.Checked(itemTag(item)));
    });
    // A checkable button has already changed its state when clicked arrives, so UpdateFilterButton
    // reads the new one.
    connect(f.Button, &QToolButton::clicked, this, [this, &f] {
        UpdateFilterButton(f);
        ApplyFilters();
    });
    return f;
}

// Adds one checkable item in front of Before, or at the end of the menu when Before is null. Flags
// must have a slot for ItemTag before the item can be used, because menuItemSelect writes to that
// index.
void TAuditLists::addDataItem(TAuditFilter &F, const QString &Name, const QString &Caption, int ItemTag,
                              QAction *Before)
{
    auto *item = new QAction(Caption, F.Menu);
    item->setObjectName(Name);
    item->setCheckable(true);
    item->setProperty("Tag", ItemTag);
    item->setProperty("GroupIndex", kDataGroup);
    F.Menu->insertAction(Before, item);
    connect(item, &QAction::triggered, this, [this, &F, item] { menuItemSelect(F, item); });
    F.Items << item;
}

void TAuditLists::buildFilterBar()
{
    AuditFilterToolbar = new QToolBar(&m_form);
    AuditFilterToolbar->setObjectName(QStringLiteral("AuditFilterToolbar"));
    AuditFilterToolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    AuditFilterToolbar->setProperty("HelpContext", 5037);
    const auto dataEnd = [](TAuditFilter &f) {
        for (QAction *a : f.Menu->actions())
            if (a->objectName() == QLatin1String("DataEnd"))
                return a;
        return static_cast<QAction *>(nullptr);
    };
    const auto fixed = [&](int Tag, const char *Name, const char *Caption, const char *Menu, int Help,
                           const auto &Items) {
        TAuditFilter &f = addFilter(Tag, QLatin1String(Name), QLatin1String(Caption), QLatin1String(Menu), Help);
        int tag = 0;
        for (const FixedItem &i : Items)
            addDataItem(f, QLatin1String(i.Name), QLatin1String(i.Caption), ++tag, dataEnd(f));
        // Slot 0 is the filter itself and slots 1 to n are its items, with 2 for checked and 1 for
        // unchecked; the initial 0 counts as unchecked too. The six schemes give tag = 6 and so
        // seven slots.
        f.Flags = QVector<int>(tag + 1, 0);
        f.Flags[0] = 1;
        f.Codes = QVector<int>(tag + 1, 0);
    };
    fixed(1, "tbbFilterScheme", "Scheme", "PopupSchemes", 5011, kSchemeItems);
    TAuditFilter &mime = addFilter(2, QStringLiteral("tbbFilterMIME"), QStringLiteral("MIME"), QStringLiteral("PopupMIME"), 5015);
    addDataItem(mime, QStringLiteral("miMIMEOther"), QStringLiteral("Other"), 1, dataEnd(mime));
    fixed(3, "tbbFilterStatus", "Status", "PopupStatus", 5016, kStatusItems);
    fixed(4, "tbbFilterLocation", "Location", "PopupLocation", 5012, kLocationItems);
    TAuditFilter &http = addFilter(5, QStringLiteral("tbbFilterHTTP"), QStringLiteral("HTTP"), QStringLiteral("PopupHTTP"), 5017);
    addDataItem(http, QStringLiteral("miHTTPOther"), QStringLiteral("Other"), 1, dataEnd(http));
    for (TAuditFilter *f : {&mime, &http}) {
        // The same shape LoadFilterData produces for an empty file: slot 0 for the filter and slot
        // 1 for "Other". The two filters therefore work before, or without, their files.
        f->Flags = {1, 0};
        f->Codes = {0, 0};
        f->Texts = {QString(), QString()};
    }
}

// Fills the MIME and HTTP menus with one item per line of their files; a file that cannot be
// opened leaves just "Other". It expects the menus as buildFilterBar left them. The flags are made
// anew here, so stored check marks have to be restored afterwards.
void TAuditLists::LoadFilterData(const QString &CoreFolder)
{
    const auto load = [&](TAuditFilter &f, const QString &File, const QString &Prefix, bool Numbers) {
        QFile file(CoreFolder + QStringLiteral("/Dezezev/") + File);
        QStringList lines;
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            QTextStream in(&file);
            while (!in.atEnd())
                lines << in.readLine();
        }
        QAction *other = f.Items.last();
        const int n = int(lines.size());
        f.Flags = QVector<int>(n + 2, 0);
        f.Flags[0] = 1;
        f.Codes = QVector<int>(n + 2, 0);
        f.Texts = QStringList(QList<QString>(n + 2));
        QList<QAction *> items;
        for (int i = 0; i < n; ++i) {
            const QString &line = lines[i];
            // A separator line still uses up its index. The lines "200 OK", "-" and "404 Not
            // Found" give n = 3 and five slots: the items get tags 1 and 3, slot 2 keeps an empty
            // text, and "Other" gets tag 4.
            if (line == QLatin1String("-")) {
                f.Menu->insertSeparator(other);
                continue;
            }
            // The value of a line is its text up to the first blank.
            const QString value = line.section(QLatin1Char(' '), 0, 0);
            f.Texts[i + 1] = value;
            bool ok = false;
            const int code = value.toInt(&ok);
            // In the HTTP list a value that is not a number becomes -1. MIME types go by their
            // text, so their code stays 0.
            f.Codes[i + 1] = Numbers ? (ok ? code : -1) : 0;
            auto *item = new QAction(line, f.Menu);
            // The name carries the line index, and SaveFilterMarks stores the check mark under it.
            // Inserting or moving lines in the file therefore shifts stored marks to other items.
            item->setObjectName(QStringLiteral("mi%1_%2").arg(Prefix).arg(i));
            item->setCheckable(true);
            item->setProperty("Tag", i + 1);
            item->setProperty("GroupIndex", kDataGroup);
            f.Menu->insertAction(other, item);
            connect(item, &QAction::triggered, this, [this, &f, item] { menuItemSelect(f, item); });
            items << item;
        }
        // "Other" moves to the last slot, where CurrentFilters looks for it, and stays last in
        // Items, where the next load finds it.
        other->setProperty("Tag", n + 1);
        f.Items = items;
        f.Items << other;
    };
    load(Filter(2), QStringLiteral("mime_types.txt"), QStringLiteral("MIME"), false);
    load(Filter(5), QStringLiteral("http_codes.txt"), QStringLiteral("HTTPcode"), true);
}

// Copies the condition codes into the three fixed filters; until then a checked item there is
// passed on as code 0. The numbering must follow the order buildFilterBar used: "FTP" is second in
// its array, has tag 2, and so Codes[2] becomes 302.
void TAuditLists::FillCodeTables()
{
    const auto fill = [this](int Tag, const auto &Items) {
        TAuditFilter &f = Filter(Tag);
        int k = 0;
        for (const FixedItem &i : Items)
            f.Codes[++k] = i.Code;
    };
    fill(1, kSchemeItems);
    fill(3, kStatusItems);
    fill(4, kLocationItems);
}

// The action has already toggled itself when this runs. With the filter off the choice is only
// recorded, and it takes effect when the filter is turned on.
void TAuditLists::menuItemSelect(TAuditFilter &F, QAction *Item)
{
    F.Flags[itemTag(Item)] = Item->isChecked() ? 2 : 1;
    UpdateFilterButton(F);
    if (F.On())
        ApplyFilters();
}

// How is 1 to check everything, 0 to uncheck everything, and any other value to invert. The links
// are filtered again once after the loop and not for each item.
void TAuditLists::selectItems(TAuditFilter &F, int How)
{
    for (QAction *item : F.Items) {
        const bool checked = How == 1 ? true : How == 0 ? false : !F.Checked(itemTag(item));
        item->setChecked(checked);
        F.Flags[itemTag(item)] = checked ? 2 : 1;
    }
    UpdateFilterButton(F);
    if (F.On())
        ApplyFilters();
}

void TAuditLists::turnFilter(TAuditFilter &F, bool On)
{
    // Setting the button from code does not emit clicked, so the two steps of the click handler
    // are repeated here. They are needed for turning off as well, or the links would stay
    // filtered.
    F.Button->setChecked(On);
    UpdateFilterButton(F);
    ApplyFilters();
}

// Brings the tool tip, the on/off items and Flags[0] into line with the button's state. Call it
// after each change of the button or of an item's flag, and before ApplyFilters.
void TAuditLists::UpdateFilterButton(TAuditFilter &F)
{
    const bool down = F.Button->isChecked();
    if (down) {
        QString hint = QStringLiteral("Filtered:\r\n");
        bool any = false;
        for (QAction *item : F.Items) {
            if (F.Checked(itemTag(item))) {
                hint += QStringLiteral("\r\n") + item->text();
                any = true;
            }
        }
        F.Button->setToolTip(any ? hint : QStringLiteral("Empty filter"));
    } else {
        F.Button->setToolTip(F.Hint);
    }
    F.TurnOff->setVisible(down);
    F.TurnOn->setVisible(!down);
    F.Menu->setDefaultAction(down ? F.TurnOff : F.TurnOn);
    F.Flags[0] = down ? 2 : 1;
}

// Forgets the checked items as well as the on state, but does not filter again; that is left to
// the caller. ResetFilters differs in both points.
void TAuditLists::ClearFilters()
{
    for (TAuditFilter &f : m_filters) {
        for (QAction *item : f.Items) {
            item->setChecked(false);
            f.Flags[itemTag(item)] = 1;
        }
        f.Button->setChecked(false);
        UpdateFilterButton(f);
    }
}

// Switches all filters off and shows the unfiltered links, while the checked items stay for the
// next time a filter is turned on.
void TAuditLists::ResetFilters()
{
    for (TAuditFilter &f : m_filters) {
        f.Button->setChecked(false);
        UpdateFilterButton(f);
    }
    ApplyFilters();
}

// Turns the flags into the value the site's model filters by. The fixed filters pass the codes of
// their checked items; MIME and HTTP pass every listed value, the checked ones among them, and
// whether "Other" is checked.
zb::audit::ModelFilters TAuditLists::CurrentFilters() const
{
    zb::audit::ModelFilters out;
    const auto codes = [](const TAuditFilter &f, zb::audit::ModelFilters::Codes &c) {
        c.on = f.On();
        for (int k = 1; k < f.Flags.size(); ++k)
            if (f.Flags[k] == 2)
                c.checked << f.Codes[k];
    };
    // Lines 1 .. n, "Other" n + 1; separators carry no value.
    const auto values = [](const TAuditFilter &f, zb::audit::ModelFilters::Values &v, bool Numbers) {
        v.on = f.On();
        const int other = int(f.Flags.size()) - 1;
        // Stops short of the last slot, which is "Other". Texts are empty for separators and for
        // lines that are empty or begin with a blank, so those are skipped. With items at tags 1
        // and 3 and "404" checked, all holds "200" and "404", and checked holds "404".
        for (int k = 1; k < other; ++k) {
            if (f.Texts.value(k).isEmpty())
                continue;
            const QString value = Numbers ? QString::number(f.Codes[k]) : f.Texts[k];
            v.all << value;
            if (f.Flags[k] == 2)
                v.checked << value;
        }
        v.other = f.Flags.value(other) == 2;
    };
    codes(m_filters[0], out.scheme);
    values(m_filters[1], out.mime, false);
    codes(m_filters[2], out.status);
    codes(m_filters[3], out.location);
    values(m_filters[4], out.http, true);
    return out;
}

// The order matters: the records get their new marks first, then the details are loaded from them,
// and only then is the count of shown links asked for.
void TAuditLists::ApplyFilters()
{
    TSite *site = m_form.Site();
    if (site && site->Entities)
        site->Entities->UpdateMarks(CurrentFilters());
    if (ReloadDetails)
        ReloadDetails();
    bool anyOn = false;
    for (const TAuditFilter &f : m_filters)
        anyOn = anyOn || f.On();
    // Stays empty when no filter is on, which removes an earlier message from the status text.
    QString text;
    if (anyOn) {
        const TAuditFilter &status = m_filters[2];
        // "Bad" (2) and "Unchecked" (5) records have no content type.
        if ((status.Checked(2) || status.Checked(5)) && status.On() && m_filters[1].On())
            text = QStringLiteral("#ERROR#This combination of filters always results in an empty list of links");
        else
            text = QStringLiteral("Filtered links: %1").arg(ShownLinkCount ? ShownLinkCount() : 0);
    }
    m_form.SetStatusText(text);
}

// Stores the item check marks under the items' object names. Whether a filter is switched on is
// not stored.
void TAuditLists::SaveFilterMarks(const zb::platform::RegKey &Key) const
{
    if (!Key.isValid())
        return;
    for (const TAuditFilter &f : m_filters)
        for (QAction *item : f.Items)
            Key.writeBool(item->objectName() + QStringLiteral(".Checked"), f.Checked(itemTag(item)));
}

void TAuditLists::RestoreFilterMarks(const zb::platform::RegKey &Key)
{
    // Check marks come back; every filter starts switched off.
    for (TAuditFilter &f : m_filters) {
        for (QAction *item : f.Items) {
            const QString name = item->objectName() + QStringLiteral(".Checked");
            // An invalid key unchecks every item; it does not leave the present marks in place.
            const bool checked = Key.isValid() && Key.readBool(name);
            item->setChecked(checked);
            f.Flags[itemTag(item)] = checked ? 2 : 1;
        }
        UpdateFilterButton(f);
    }
}

// ---- sorting

QPair<int, int> TAuditLists::SortState(QTableView *View) const
{
    return m_sort.value(View, {0, 0});
}

void TAuditLists::applySortParameter(QTableView *View, int Column, int Direction)
{
    // Direction is the state kept per view: 0 none, 1 first, 2 second. The models take it as a
    // sign, -1 for the first and 1 for the second.
    const int parameter = Direction == 1 ? -1 : Direction == 2 ? 1 : 0;
    if (View == AuditListView)
        m_listModel->Sort(Column, parameter);
    else if (auto *model = qobject_cast<TUrlListModel *>(View->model()))
        model->Sort(Column, parameter);
    setSortMark(View, Column, Direction);
}

// Records and shows a sort state without sorting, for rows that already arrive in order. The arrow
// stands for the direction, not the values: direction 1 shows as ascending even where sizes run
// from large to small.
void TAuditLists::setSortMark(QTableView *View, int Column, int Direction)
{
    m_sort[View] = {Column, Direction};
    QHeaderView *header = View->horizontalHeader();
    header->setSortIndicatorShown(Direction != 0);
    if (Direction != 0)
        header->setSortIndicator(Column, Direction == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// A second click on the same column turns the direction round, while another column takes over the
// current one. From column 0 with direction 2, a click on column 1 gives column 1 with direction
// 2; with no direction yet, it starts at 1.
void TAuditLists::HeaderClicked(QTableView *View, int Column)
{
    auto [column, direction] = SortState(View);
    if (column == Column)
        direction = direction == 1 ? 2 : 1;
    else if (direction == 0)
        direction = 1;
    applySortParameter(View, Column, direction);
}

// ---- marks

TEntity *TAuditLists::entityOf(QTableView *View, int Row) const
{
    // The summary row, and a view with a model of neither kind, give null; callers skip such rows.
    if (View == AuditListView)
        return m_listModel->EntityAt(Row);
    if (auto *m = qobject_cast<TUrlListModel *>(View->model()))
        return m->EntityAt(Row);
    return nullptr;
}

// A record can appear in several lists at once, so each of them is told. The children and parents
// views may be unset.
void TAuditLists::MarkChanged(TEntity *Entity)
{
    m_listModel->RefreshMark(Entity);
    m_scanModel->RefreshMark(Entity);
    for (QTableView *v : {m_children.data(), m_parents.data()})
        if (auto *model = v ? qobject_cast<TMarkedListModel *>(v->model()) : nullptr)
            model->RefreshMark(Entity);
}

// Does nothing while a scan runs or before a list has been chosen. The mark is written to the
// record itself, and MarkChanged then brings the lists that show it up to date.
void TAuditLists::SetMarks(QTableView *View, bool Mark, bool SelectedOnly)
{
    if (!View || !View->model() || !siteIdle())
        return;
    QAbstractItemModel *model = View->model();
    QList<int> rows;
    if (SelectedOnly) {
        for (const QModelIndex &i : View->selectionModel()->selectedRows())
            rows << i.row();
    } else {
        for (int r = 0; r < model->rowCount(); ++r)
            rows << r;
    }
    // Held over the loop, so that a long list is repainted once and not after each record.
    View->setUpdatesEnabled(false);
    for (int r : rows)
        if (TEntity *e = entityOf(View, r)) {
            e->ScanMark = Mark;
            MarkChanged(e);
        }
    View->setUpdatesEnabled(true);
}

// ---- the children and parents lists

namespace {
// Indexed by the column numbers of TUrlListModel, so order and length must agree with its columns
// up to colCount. The same goes for the widths in AttachLinkLists.
const char *const kColumnCaptions[] = {"URL", "Status", "Description", "Title", "Last Modified", "Type", "Size"};
}

int TAuditLists::ColumnTag(QTableView *View, int Column) const
{
    // A column without a stored tag, or a view without any, gives 0.
    return View->property("ColumnTags").value<QList<int>>().value(Column);
}

void TAuditLists::setColumnTag(QTableView *View, int Column, int Tag)
{
    QList<int> tags = View->property("ColumnTags").value<QList<int>>();
    // The list grows with zeros up to the column: setting column 3 on an empty list makes four
    // entries, the first three 0.
    while (tags.size() <= Column)
        tags << 0;
    tags[Column] = Tag;
    View->setProperty("ColumnTags", QVariant::fromValue(tags));
}

// Connects one link list to the shared mark, sort, menu and copy code. The view must already have
// its model, which is read here once. Each call adds its connections and shortcuts again, so a
// view is to be attached one time only.
void TAuditLists::attachList(QTableView *View)
{
    if (auto *model = qobject_cast<TMarkedListModel *>(View->model())) {
        model->MarksEditable = [this] { return siteIdle(); };
        connect(model, &TMarkedListModel::MarkChanged, this, &TAuditLists::MarkChanged);
    }
    View->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(View, &QWidget::customContextMenuRequested, this, [this, View](const QPoint &At) {
        PrepareContextMenu(View, View->indexAt(At).row())->popup(View->viewport()->mapToGlobal(At));
    });
    // Takes the user to the same record in the main list; nothing happens when the current mode
    // does not list it.
    connect(View, &QAbstractItemView::doubleClicked, this, [this, View](const QModelIndex &Index) {
        if (auto *model = qobject_cast<TMarkedListModel *>(View->model()))
            SelectInMainList(model->EntityAt(Index.row()));
    });
    connect(View->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this, View](int Column) { HeaderClicked(View, Column); });
    // Outside the main list Ctrl+C and Ctrl+Insert copy the selected rows
    // (Ctrl+A selects all as the view does by itself).
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}) {
        // With the widget context the keys work only while this view has the focus, so the two
        // link lists do not compete for them.
        auto *copy = new QShortcut(keys, View, nullptr, nullptr, Qt::WidgetShortcut);
        connect(copy, &QShortcut::activated, this, [View] {
            if (View->selectionModel() && View->selectionModel()->hasSelection())
                QGuiApplication::clipboard()->setText(CopyText(View, false));
        });
    }
    QHeaderView *header = View->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, [this, View] {
        // Both link lists share this menu, so its check marks are taken from the list whose header
        // was clicked, just before it opens. A column of width 0 counts as hidden.
        for (QAction *a : PopupColumns->actions()) {
            const int k = a->property("Tag").toInt();
            a->setChecked(!View->isColumnHidden(k) && View->columnWidth(k) > 0);
        }
        // The offset of 20 is meant for 96 dpi and grows with the screen: at 144 dpi it is 30.
        PopupColumns->popup(View->mapToGlobal(QPoint(0, 20 * View->logicalDpiY() / 96)));
    });
}

void TAuditLists::AttachLinkLists(QTableView *Children, QTableView *Parents)
{
    m_children = Children;
    m_parents = Parents;
    if (!PopupColumns) {
        PopupColumns = new QMenu(&m_form);
        PopupColumns->setObjectName(QStringLiteral("PopupColumns"));
        for (int k = 0; k < TUrlListModel::colCount; ++k) {
            QAction *a = PopupColumns->addAction(QLatin1String(kColumnCaptions[k]));
            a->setCheckable(true);
            a->setProperty("Tag", k);
            // "URL" is always shown.
            a->setEnabled(k != 0);
            connect(a, &QAction::triggered, this, [this, k] { ToggleColumn(k); });
        }
    }
    for (QTableView *v : {Children, Parents})
        if (v)
            attachList(v);
    // The children list shows URL, Status and Size; the other columns keep
    // their widths in their Tags. The parents list shows all.
    if (Children) {
        const int widths[] = {200, 100, 100, 100, 140, 80, 50};
        for (int k = 0; k < TUrlListModel::colCount; ++k) {
            const bool shown = k == 0 || k == 1 || k == 6;
            Children->setColumnWidth(k, widths[k]);
            // A hidden column reports width 0, so its real width has to be kept apart. "Last
            // Modified" is hidden here with tag 140 and comes back at that width; a shown column
            // has tag 0.
            setColumnTag(Children, k, shown ? 0 : widths[k]);
            Children->setColumnHidden(k, !shown);
        }
    }
}

// The children list decides whether the column is to be shown or hidden, and the parents list is
// brought to the same state. If "Type" is hidden in the children with tag 80 but visible in the
// parents, the children show it at 80 and the parents stay as they are. Column 0 cannot be
// toggled.
void TAuditLists::ToggleColumn(int Column)
{
    if (Column <= 0 || !m_children)
        return;
    const bool show = m_children->isColumnHidden(Column) || m_children->columnWidth(Column) == 0;
    for (QTableView *v : {m_children.data(), m_parents.data()}) {
        if (!v)
            continue;
        const bool hidden = v->isColumnHidden(Column) || v->columnWidth(Column) == 0;
        if (show && hidden) {
            const int tag = ColumnTag(v, Column);
            v->setColumnHidden(Column, false);
            v->setColumnWidth(Column, tag != 0 ? tag : 100);
        } else if (!show && !hidden) {
            // The width must be read before hiding, since afterwards it would be 0.
            setColumnTag(v, Column, v->columnWidth(Column));
            v->setColumnHidden(Column, true);
        }
    }
}

// Stores the children list's layout only; RestoreColumnLayout applies it to both lists. Names end
// in the logical column, and ORDER holds its position on screen. A hidden column is stored with
// width 0, its former width being in TAG.
void TAuditLists::SaveColumnLayout(const zb::platform::RegKey &Key) const
{
    if (!m_children || !Key.isValid())
        return;
    QHeaderView *header = m_children->horizontalHeader();
    for (int i = 0; i < header->count(); ++i) {
        const int a = header->logicalIndex(i);
        const QString n = QString::number(a);
        Key.writeDword(QStringLiteral("CPLV_ORDER_") + n, quint32(i));
        Key.writeDword(QStringLiteral("CPLV_WIDTH_") + n,
                       quint32(m_children->isColumnHidden(a) ? 0 : m_children->columnWidth(a)));
        Key.writeDword(QStringLiteral("CPLV_TAG_") + n, quint32(ColumnTag(m_children, a)));
    }
}

void TAuditLists::RestoreColumnLayout(const zb::platform::RegKey &Key)
{
    if (!Key.isValid())
        return;
    // -1 (or nothing stored) means no value.
    const auto value = [&Key](const QString &Name) {
        return Key.valueExists(Name) ? int(Key.readDword(Name)) : -1;
    };
    for (QTableView *v : {m_children.data(), m_parents.data()}) {
        if (!v)
            continue;
        QHeaderView *header = v->horizontalHeader();
        const int count = header->count();
        QList<int> order;
        for (int a = 0; a < count; ++a)
            order << value(QStringLiteral("CPLV_ORDER_%1").arg(a));
        // Every column must have its place, else the order stays.
        if (!order.contains(-1)) {
            // Fills the places from left to right, so the ones already set are not disturbed. For
            // the stored places 0, 2, 1, column 2 is moved to place 1, and column 1 is then
            // already at place 2. A place no column claims is passed over.
            for (int i = 0; i < count; ++i) {
                const int a = order.indexOf(i);
                if (a >= 0)
                    header->moveSection(header->visualIndex(a), i);
            }
        }
        for (int a = 0; a < count; ++a) {
            const int width = value(QStringLiteral("CPLV_WIDTH_%1").arg(a));
            const int tag = value(QStringLiteral("CPLV_TAG_%1").arg(a));
            if (width != -1) {
                // A stored width of 0 hides the column, except for the URL column, which then
                // keeps the width it has. Without a stored width nothing changes.
                v->setColumnHidden(a, width == 0 && a != 0);
                if (width > 0)
                    v->setColumnWidth(a, width);
            }
            if (tag != -1)
                setColumnTag(v, a, tag);
        }
    }
}

// Does nothing for null or for a record missing from the current mode's list; the mode is not
// changed to find it.
void TAuditLists::SelectInMainList(TEntity *Entity)
{
    const int row = Entity ? m_listModel->RowOf(Entity) : -1;
    if (row < 0)
        return;
    AuditListView->selectRow(row);
    AuditListView->scrollTo(m_listModel->index(row, 0));
}

// ---- context menu and clipboard

void TAuditLists::buildContextMenu()
{
    PopupInPlace = new QMenu(&m_form);
    PopupInPlace->setObjectName(QStringLiteral("PopupInPlace"));
    // The actions read m_menuList when they are triggered, so one menu serves all lists and works
    // on the one PrepareContextMenu was last called for.
    const auto add = [this](const char *Name, const char *Caption, auto &&Slot) {
        QAction *a = PopupInPlace->addAction(QLatin1String(Caption));
        a->setObjectName(QLatin1String(Name));
        connect(a, &QAction::triggered, this, Slot);
        return a;
    };
    add("acSelectSel", "Mark selected", [this] { SetMarks(m_menuList, true, true); });
    add("acDeselectSel", "Unmark selected", [this] { SetMarks(m_menuList, false, true); });
    PopupInPlace->addSeparator();
    add("acSelectList", "Mark all", [this] { SetMarks(m_menuList, true, false); });
    add("acDeselectList", "Unmark all", [this] { SetMarks(m_menuList, false, false); });
    PopupInPlace->addSeparator();
    add("miScanListInplace", "Scan entire list", [this] {
        if (m_menuList)
            m_form.StartScanJob(skList, ListEntities(m_menuList));
    });
    add("miScanSelInplace", "Scan marked only", [this] { m_form.StartScanJob(skMarkedOnly); });
    PopupInPlace->addSeparator();
    QAction *all = add("miSelectAll", "Select all", [this] {
        if (m_menuList)
            m_menuList->selectAll();
    });
    all->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    QAction *copy = add("miCopy", "Copy to clipboard", [this] {
        if (m_menuList && m_menuList->selectionModel()->hasSelection())
            QGuiApplication::clipboard()->setText(CopyText(m_menuList, false));
    });
    copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    add("miCopyURL", "Copy URL only", [this] {
        if (m_menuList)
            QGuiApplication::clipboard()->setText(CopyText(m_menuList, true));
    });
}

// Records come in the order the view shows its rows now, so a list scan receives them as sorted.
// The summary row has no record and is left out.
QList<TEntity *> TAuditLists::ListEntities(QTableView *View) const
{
    QList<TEntity *> list;
    if (!View || !View->model())
        return list;
    for (int r = 0; r < View->model()->rowCount(); ++r)
        if (TEntity *e = entityOf(View, r))
            list << e;
    return list;
}

// Sets the shared menu up for one list and the row under the pointer, -1 for none. While the site
// is not idle every command is disabled, copying included.
QMenu *TAuditLists::PrepareContextMenu(QTableView *View, int Row)
{
    m_menuList = View;
    // Items are found by object name, so the names used below must match those given in
    // buildContextMenu exactly.
    const auto item = [this](const char *Name) { return PopupInPlace->findChild<QAction *>(QLatin1String(Name)); };
    // Undoes what the last call hid or disabled for another list. The checks after this loop only
    // take away, so they can run in any order, but all of them must come after it.
    for (QAction *a : PopupInPlace->actions()) {
        a->setEnabled(siteIdle() || a->isSeparator());
        a->setVisible(true);
    }
    // A row that exists but has no record is the summary row, which cannot be marked.
    const bool summary = View == AuditListView && Row >= 0 && !m_listModel->EntityAt(Row);
    const bool selected = View->selectionModel() && View->selectionModel()->hasSelection();
    if (Row < 0 || summary || !selected) {
        item("acSelectSel")->setEnabled(false);
        item("acDeselectSel")->setEnabled(false);
    }
    if (View == AuditListView) {
        for (const char *name : {"miSelectAll", "miCopy"}) {
            item(name)->setEnabled(false);
            item(name)->setVisible(false);
        }
    }
    if (!View->model() || View->model()->rowCount() == 0)
        for (const char *name : {"acSelectList", "acDeselectList", "miScanListInplace", "miSelectAll", "miCopy", "miCopyURL"})
            item(name)->setEnabled(false);
    TSite *site = m_form.Site();
    if (!site || !site->Entities || site->Entities->GetCount() == 0)
        item("miScanSelInplace")->setEnabled(false);
    return PopupInPlace;
}

// Builds the clipboard text from the selected rows, each line ending in CR LF. With UrlOnly it is
// the first column alone without a heading; otherwise a line of captions comes first and the cells
// are separated by tabs.
QString TAuditLists::CopyText(QTableView *View, bool UrlOnly)
{
    QString out;
    QAbstractItemModel *model = View->model();
    if (!model)
        return out;
    QModelIndexList rows = View->selectionModel()->selectedRows();
    // The selection lists its rows in no promised order, so they are sorted to match the list on
    // screen.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    const auto text = [model](int Row, int Column) {
        // The caption of a main list row: the summary row's too.
        if (auto *main = qobject_cast<TMainListModel *>(model))
            return main->Text(Row, Column);
        return model->index(Row, Column).data(Qt::DisplayRole).toString();
    };
    if (UrlOnly) {
        for (const QModelIndex &i : rows)
            out += text(i.row(), 0) + QStringLiteral("\r\n");
        return out;
    }
    QHeaderView *header = View->horizontalHeader();
    QList<int> columns;
    // Goes through the columns by their place on screen, so moved columns are copied as the user
    // sees them, and hidden ones or those of width 0 are left out. With URL, Size and Status shown
    // in that order, the heading reads the same way.
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        if (header->sectionSize(logical) > 0 && !header->isSectionHidden(logical))
            columns << logical;
    }
    QStringList captions;
    for (int c : columns)
        captions << model->headerData(c, Qt::Horizontal).toString();
    out += captions.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    for (const QModelIndex &i : rows) {
        QStringList cells;
        for (int c : columns)
            cells << text(i.row(), c);
        out += cells.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    }
    return out;
}
