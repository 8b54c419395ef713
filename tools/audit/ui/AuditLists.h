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
class TMainListModel : public TMarkedListModel, public zb::audit::ModelView
{
    Q_OBJECT
public:
    explicit TMainListModel(QObject *Parent = nullptr);

    int Mode() const { return m_mode; }
    // Sets the mode and its columns; the rows are dropped.
    void SetMode(int Mode);
    // The summary row ("All pages" / "All URLs") at the top.
    void InsertSummaryRow();
    bool HasSummaryRow() const { return !m_rows.empty() && !m_rows.front().Entity; }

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

    // ---- zb::audit::ModelView (the site model fills the list)
    void Clear() override;
    void AddScanItem(TEntity *Record, int Errors, int Warnings) override;
    void AddEntityItem(TEntity *) override {}
    void AddLinkItem(TEntity *, const QString &, const QString &, int, int) override {}
    int ListMode() const override { return m_mode; }
    bool TakeColumnsChanged() override { return false; }
    void SetupProblemColumns() override {}
    void SetSecondColumn(const QString &) override {}
    TConditionSets ProblemSets() const override { return {}; }
    void Finished(bool Empty) override;

private:
    struct Row
    {
        TEntity *Entity = nullptr;
        int Mark = -1;
        QString Cells[2];
        bool Filled = false;
    };
    const Row &filled(int Row) const;
    void remap();

    int m_mode = lmPages;
    mutable std::vector<Row> m_rows;
    std::vector<Row> m_pending;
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
    void SetListMode(int Mode);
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

    // ---- clipboard (on the list the context menu was opened on)
    static QString CopyText(QTableView *View, bool UrlOnly);
    // Prepares and answers the context menu for the list and the row under
    // the mouse (-1: none), as a right click does.
    QMenu *PrepareContextMenu(QTableView *View, int Row);

private:
    void buildModeBar();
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

    TAuditForm &m_form;
    TUrlListModel *m_scanModel;
    TMainListModel *m_listModel = nullptr;
    TAuditFilter m_filters[5];
    QHash<QTableView *, QPair<int, int>> m_sort;
    QPointer<QTableView> m_menuList;
    QList<QAction *> m_modeActions;
    QString m_problemsHeading;
};
