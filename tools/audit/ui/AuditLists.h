#pragma once
// The audit window's URL lists and filters: the main list in its five modes
// (pages, all URLs, forms, slow pages, deep pages) as a virtual model the
// site model fills, the five filters of the link lists with their menus,
// flag and value arrays and hints, the sort states with their comparators,
// the per-URL scan marks and the lists' context menu and clipboard.

#include "tools/audit/engine/SiteTree.h"
#include "tools/audit/ui/AuditModels.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <functional>
#include <thread>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QTableView;
class QToolBar;
class QToolButton;
class TAuditForm;
class TSite;

namespace zb::platform {
class RegKey;
}

// List modes of the main list.
enum TListMode : int { lmAll = 1, lmForms = 2, lmSlow = 4, lmDeep = 8, lmPages = 16 };

// The roles the lists answer beside the texts.
enum TAuditRole : int {
    // The record's state image (-1 for the summary row: its state image is 2).
    StateImageRole = Qt::UserRole + 1,
    // The problem mark of a main list row: -3 both, 15 errors, 14 warnings, -1 none.
    ProblemMarkRole,
};

// The main list (AuditListView): one row per record of the mode's condition
// set, filled by the site model, a summary row on top in the pages and URLs
// modes. Rows keep their record and the texts a view last asked for.
//
// The rows are built apart from the model (TMainListRows), so that a long
// list is gathered and sorted off the main thread and shown in one reset.
class TMainListModel : public TMarkedListModel
{
    Q_OBJECT
public:
    struct Row
    {
        TEntity *Entity = nullptr;  // nullptr: the summary row
        int Mark = -1;
        QString Cells[2];
        bool Filled = false;
    };
    using Rows = std::vector<Row>;

    explicit TMainListModel(QObject *Parent = nullptr);

    int Mode() const { return m_mode; }
    // Sets the mode and its columns; the rows are dropped.
    void SetMode(int Mode);
    // Shows these rows (built for the current mode).
    void SetRows(Rows &&Rows);
    bool HasSummaryRow() const { return !m_rows.empty() && !m_rows.front().Entity; }
    void Clear();

    int rowCount(const QModelIndex &Parent = {}) const override;
    int columnCount(const QModelIndex &Parent = {}) const override;
    QVariant data(const QModelIndex &Index, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override { return markFlags(Index); }
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

    TEntity *EntityAt(int Row) const override;
    int RowOf(const TEntity *Entity) const override;
    QString Text(int Row, int Column) const;
    // Sorts by the column; Parameter -1 for the first direction, +1 for the
    // second, 0 leaves the order alone.
    void Sort(int Column, int Parameter);

    // The texts of a row of a list of that mode (reads the record).
    static void Fill(Row &R, int Mode);
    // Sorts rows of a list of that mode; the summary row stays on top.
    static void SortRows(Rows &R, int Mode, int Column, int Parameter);
    // The rows of a list of that mode as the site model gives them, with
    // the summary row and the mode's first order. Any thread.
    static Rows Build(TEntities &Entities, int Mode);

private:
    const Row &filled(int Row) const;
    void remap();

    int m_mode = lmPages;
    mutable Rows m_rows;
    QHash<const TEntity *, int> m_rowOf;
};

// The condition set of each list mode.
TConditionSets ListModeSets(int Mode);

// One of the five filters of the link lists: its button, its menu and its
// two arrays indexed by the data items' tags.
struct TAuditFilter
{
    int Tag = 0;                   // 1 scheme, 2 MIME, 3 status, 4 location, 5 HTTP
    QToolButton *Button = nullptr;
    QMenu *Menu = nullptr;
    QAction *TurnOn = nullptr;
    QAction *TurnOff = nullptr;
    QList<QAction *> Items;        // the data items, "Other" included, in menu order
    QVector<int> Flags;            // [0]: 2 on, 1 off; [k]: 2 checked, 1 not, 0 never touched
    QVector<int> Codes;            // condition codes (scheme, status, location) or HTTP codes
    QStringList Texts;             // MIME texts, by tag
    QString Hint;                  // the button's hint as created
    bool On() const { return Flags.value(0) == 2; }
    bool Checked(int ItemTag) const { return Flags.value(ItemTag) == 2; }
};

// The lists side of the audit window: the main list and its mode buttons,
// the filter tool bar, the sort states, marks, the list context menu.
class TAuditLists : public QObject
{
    Q_OBJECT
public:
    TAuditLists(TAuditForm &Form, TUrlListModel *ScanModel);
    ~TAuditLists() override;

    // Built into the window: the mode buttons' tool bar, the main list, the
    // filter tool bar (docked by the detail side above its link lists).
    QToolBar *LeftFilterToolbar = nullptr;
    QTableView *AuditListView = nullptr;
    QToolBar *AuditFilterToolbar = nullptr;
    QMenu *PopupInPlace = nullptr;
    TMainListModel *ListModel() const { return m_listModel; }
    TAuditFilter &Filter(int Tag) { return m_filters[Tag - 1]; }

    // ---- list modes (acSetListPage, acSetListAll, acSetListForms, acSetListSlow, acSetListDeep)
    // A site of more than this many records has its list built off the
    // main thread: the list shows it once built (ListFilled).
    int SyncListLimit = 2000;
    void SetListMode(int Mode);
    // Waits for a list still being built; its rows are dropped. Before the
    // site's records go.
    void WaitListBuild();
    bool ListBuilding() const { return m_builder.joinable(); }
    QAction *ModeAction(int Mode) const;

    // ---- filters
    // Reads the two data files of the core folder into the MIME and HTTP menus.
    void LoadFilterData(const QString &CoreFolder);
    // Fills the code tables of the scheme, status and location filters.
    void FillCodeTables();
    void ClearFilters();
    void ResetFilters();
    void UpdateFilterButton(TAuditFilter &Filter);
    void ApplyFilters();
    zb::audit::ModelFilters CurrentFilters() const;
    // The filters' check marks of the per-site layout.
    void SaveFilterMarks(const zb::platform::RegKey &Key) const;
    void RestoreFilterMarks(const zb::platform::RegKey &Key);
    // Set by the detail side: reloads the problems, children and parents
    // lists, and counts the rows of the link list shown (0 when none is).
    std::function<void()> ReloadDetails;
    std::function<int()> ShownLinkCount;

    // ---- sorting: a header click on a list (main list or scan list)
    void HeaderClicked(QTableView *View, int Column);
    // (column, direction 0 none / 1 first / 2 second)
    QPair<int, int> SortState(QTableView *View) const;

    // ---- marks
    // Sets the mark of the rows (with a record) and shows it in every list.
    void SetMarks(QTableView *View, bool Mark, bool SelectedOnly);
    void MarkChanged(TEntity *Entity);

    // ---- the children and parents lists (the detail side makes them)
    // Hands the two link lists over: their header menus hide and show
    // columns in both, their initial columns are set, their marks are kept
    // in step with the other lists, their context menu is the lists' own.
    void AttachLinkLists(QTableView *Children, QTableView *Parents);
    QMenu *PopupColumns = nullptr;
    // Shows or hides column k in both lists; a shown column gets the width
    // kept in its Tag (100 when none), a hidden one keeps its width there.
    void ToggleColumn(int Column);
    // The Tag of a column of a link list (its width while hidden).
    int ColumnTag(QTableView *View, int Column) const;
    // "CPLV_WIDTH_", "CPLV_ORDER_", "CPLV_TAG_" + column of the global layout:
    // the children list is saved, both lists are restored from it.
    void SaveColumnLayout(const zb::platform::RegKey &Key) const;
    void RestoreColumnLayout(const zb::platform::RegKey &Key);
    // Selects the record's row of the main list and scrolls it into view
    // (a double click on a row of a detail list).
    void SelectInMainList(TEntity *Entity);

    // The records of a list's rows, in row order (a scan of the entire list).
    QList<TEntity *> ListEntities(QTableView *View) const;

    // ---- clipboard (on the list the context menu was opened on)
    static QString CopyText(QTableView *View, bool UrlOnly);
    // Prepares and answers the context menu for the list and the row under
    // the mouse (-1: none), as a right click does.
    QMenu *PrepareContextMenu(QTableView *View, int Row);

Q_SIGNALS:
    // The main list holds the rows of its mode.
    void ListFilled();

private:
    void buildModeBar();
    void showRows(int Generation, TMainListModel::Rows *Rows);
    void buildFilterBar();
    void buildContextMenu();
    TAuditFilter &addFilter(int Tag, const QString &Name, const QString &Caption, const QString &MenuName, int Help);
    void addDataItem(TAuditFilter &F, const QString &Name, const QString &Caption, int ItemTag, QAction *Before);
    void menuItemSelect(TAuditFilter &F, QAction *Item);
    void selectItems(TAuditFilter &F, int How);
    void turnFilter(TAuditFilter &F, bool On);
    bool siteIdle() const;
    // The record of a row of the main list or of a URL list; nullptr for none.
    TEntity *entityOf(QTableView *View, int Row) const;
    void applySortParameter(QTableView *View, int Column, int Direction);
    // The remembered sort state and the header's mark, without sorting.
    void setSortMark(QTableView *View, int Column, int Direction);

    TAuditForm &m_form;
    TUrlListModel *m_scanModel;
    TMainListModel *m_listModel = nullptr;
    TAuditFilter m_filters[5];
    QHash<QTableView *, QPair<int, int>> m_sort;
    QPointer<QTableView> m_menuList;
    QPointer<QTableView> m_children;
    QPointer<QTableView> m_parents;
    void setColumnTag(QTableView *View, int Column, int Tag);
    void attachList(QTableView *View);
    QList<QAction *> m_modeActions;
    QString m_problemsHeading;
    std::thread m_builder;
    int m_generation = 0;
};
