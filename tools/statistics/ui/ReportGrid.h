#pragma once
// The statistics window's report grids: a QTableView over a TReportTable,
// with a proxy model for sorting and the chart filter (never a rewrite of
// the table), a footer row under the columns, bold rows, weekend colours,
// highlighted texts and percent bars.
//
//   TReportGrid *g = new TReportGrid(parent, "DBGridEh1");
//   g->SetTable(&table, weekendMonth);      // after TReportTable::Load
//   g->Sort(column, Qt::DescendingOrder);   // a title click does the same
//   g->FooterText(column);
//
// Columns of the view are the table's visible columns in order
// (SourceColumn maps them back). Main thread only.

#include "tools/statistics/engine/ReportTable.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtCore/QAbstractProxyModel>
#include <QtGui/QColor>
#include <QtWidgets/QTableView>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <vector>

// How the cells look, from the output settings: alignments by column kind
// (0 left, 1 centred, 2 right) for titles, cells and footers, and the
// percent bars.
struct TGridLook
{
    int TextAlignment = 0;
    int NumericAlignment = 0;
    int DateTimeAlignment = 1;
    bool ShowBars = true;
    int BarWidth = 60;  // percent of the cell's width beside the widest value
    int BarHeight = 50; // percent of the cell's height
    int BarPlacement = 1; // 0 before the value, else after it
    bool BarArea = true;  // the bar keeps an area of its own
    QColor BarColour = QColor(0x33, 0xCC, 0xCC);
    bool OneBarColour = false; // else a column's bars take its series' colour
    bool ColourText = false;   // rows of a pie-charted table in their sector's colour
    bool ColourMark = true;    // a 10-pixel strip of the sector's colour

    friend bool operator==(const TGridLook &, const TGridLook &) = default;
};

// What the chart lends the grid: the pie's sector colours by row key (when
// the pie shows this grid's table) and the legend's colours by series caption.
struct TGridChartColours
{
    bool PieShown = false;
    QHash<QString, QColor> Sectors;
    QHash<QString, QColor> Series;
    // Titles in their series' colour (the "ColorTable" setting) and the
    // columns the chart shows, drawn on a light grey body.
    QHash<QString, QColor> Titles;
    QSet<QString> Charted;
};

class TReportGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    // The month whose weekend day rows are red (invalid: none).
    void SetTable(zb::stat::TReportTable *Table, const QDate &WeekendMonth);
    zb::stat::TReportTable *Table() const { return m_table; }
    int SourceColumn(int ViewColumn) const { return ViewColumn >= 0 && ViewColumn < int(m_columns.size()) ? m_columns[size_t(ViewColumn)] : -1; }
    int ViewColumn(int SourceColumn) const;

    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    // Data refreshed in place (percents after a filter).
    void Changed();
    void SetLook(const TGridLook &Look);
    const TGridLook &Look() const { return m_look; }
    Qt::Alignment AlignmentOf(zb::stat::TColumnKind Kind) const;

    // ---- what the cells draw (the grid's delegate reads these)
    // The largest value and the widest value text (with two spaces, in
    // pixels) of each source column over Rows; bold rows measured bold.
    void ComputeColumnMaxima(const std::vector<int> &Rows, const QFont &Font);
    double ColumnMaximum(int SourceColumn) const;
    int WidestText(int SourceColumn) const;
    // No bars at all (the report's "..._not_show_tablegraph").
    void SetBarsOff(bool Off) { m_barsOff = Off; }
    bool BarsOff() const { return m_barsOff; }
    // Bars of rows outside the counted range hatched (the main grid only).
    void SetHatching(bool On) { m_hatching = On; }
    bool Hatching() const { return m_hatching; }
    // The row's bar is outside the column's counted range.
    bool IsRowHatched(int Row, int SourceColumn) const;
    void SetChartColours(const TGridChartColours &Colours);
    const TGridChartColours &ChartColours() const { return m_chart; }
    // The key a pie sector of this row carries: the first field, or the
    // second when the first is "number".
    QString RowKey(int Row) const;
    // Spaces before a link text of a row that is not bold.
    void SetLinkIndent(int Spaces) { m_linkIndent = Spaces; }
    int LinkIndent() const { return m_linkIndent; }
    void SetVisitedLinks(const QSet<QString> &Texts) { m_visited = Texts; }
    bool Visited(const QString &Text) const { return m_visited.contains(Text); }
    // Hints: an "rlink" column's text (the report's "rlinkt"), and the date a
    // drill-down cell opens.
    QString ReportLinkHint;
    std::function<QString(int Row)> DrillDownHint;
    // Legend mode: the cells of this source column hold numbers of the
    // rows of LegendTable (its first field); their hint names each one
    // ("number - second field", a line each). -1: off.
    int LegendColumn = -1;
    const zb::stat::TReportTable *LegendTable = nullptr;
    bool Bold(int Row) const { return m_bold.contains(Row + 1); }
    bool Weekend(int Row) const { return weekend(Row); }

private:
    bool weekend(int Row) const;
    zb::stat::TReportTable *m_table = nullptr;
    std::vector<int> m_columns;
    QSet<int> m_bold;
    QDate m_weekendMonth;
    TGridLook m_look;
    std::vector<double> m_maxima;
    std::vector<int> m_widest;
    bool m_barsOff = false;
    bool m_hatching = false;
    TGridChartColours m_chart;
    int m_linkIndent = 0;
    QSet<QString> m_visited;
};

// The grid's order and filter as a permutation over the table's rows: a
// sort builds the permutation from the column's numbers (or case-folded
// texts) in one pass of std::sort, never moving the table's rows. The chart
// filter keeps the rows whose first visible text is among the chosen keys.
//
// A sort of AsyncRows rows or more never holds the window up: the keys are
// read from the table in slices of a few milliseconds between events, the
// sort itself runs on a pool thread over that copy, and the new order
// replaces the shown one when it is done (SortFinished). Until then the
// rows stay in their old order; a newer sort, filter or table drops it.
class TReportSortProxy : public QAbstractProxyModel
{
    Q_OBJECT
public:
    explicit TReportSortProxy(QObject *Parent = nullptr);
    ~TReportSortProxy() override;
    void setSourceModel(QAbstractItemModel *Source) override;
    // Column -1: the data centre's order.
    void Sort(int Column, Qt::SortOrder Order);
    void SetKeys(const QSet<QString> &Keys);
    const QSet<QString> &Keys() const { return m_keys; }
    // Rows from which a sort runs in the background (0: never).
    int AsyncRows = 20000;
    bool SortPending() const { return m_pending != nullptr; }

    QModelIndex mapToSource(const QModelIndex &Proxy) const override;
    QModelIndex mapFromSource(const QModelIndex &Source) const override;
    QModelIndex index(int Row, int Column, const QModelIndex &Parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &) const override { return {}; }
    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;

Q_SIGNALS:
    // A background sort's order is shown.
    void SortFinished();

private:
    struct TPendingSort;
    struct TGuard;
    void rebuild();
    void rebuildRowOf();
    void sortNow();
    void startPending(std::vector<int> Rows);
    void cancelPending();
    void readKeys();
    void sortDone(quint64 Generation, std::vector<int> Order);
    std::vector<int> m_order; // proxy row -> source row
    std::vector<int> m_rowOf; // source row -> proxy row, -1 when filtered out
    QSet<QString> m_keys;
    int m_column = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::unique_ptr<TPendingSort> m_pending;
    quint64 m_generation = 0;
    QTimer *m_slice = nullptr;
    std::shared_ptr<TGuard> m_guard;
};

class TGridFooter;

class TReportGrid : public QWidget
{
    Q_OBJECT
public:
    TReportGrid(QWidget *Parent, const char *Name);
    ~TReportGrid() override;
    // The rows the view keeps in sight however little room it is given
    // (it scrolls the others); one by default.
    void SetLeastRows(int Rows);
    void SetTable(zb::stat::TReportTable *Table, const QDate &WeekendMonth);
    void Clear();
    // Sorting off: a title click clears the markers and keeps the server's order.
    void SetSortEnabled(bool Enabled);
    void Sort(int ViewColumn, Qt::SortOrder Order);
    // The view column sorted by (-1: the data centre's order) and its order.
    int SortColumn() const { return m_sortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }
    // Only the rows of these first-column keys (empty: all rows).
    void SetFilterKeys(const QSet<QString> &Keys);
    // The table rows the view shows, in view order.
    std::vector<int> ShownRows() const;
    // Footers and percents of the rows shown.
    void UpdateTotals();
    QString FooterText(int ViewColumn) const;
    bool HasFooter() const;
    // The table row under a view row.
    int TableRow(int ViewRow) const;
    // Alignments and bars; the grid repaints.
    void SetLook(const TGridLook &Look);
    // Column widths of the view columns (those the table shows).
    QList<int> ColumnWidths() const;
    void SetColumnWidths(const QList<int> &Widths);
    // Widths for a newly shown table: numbers and dates as wide as their
    // titles and values need (plus the bar), the text columns share the rest
    // of the pane (at least 50 pixels). The grid keeps fitting on resizes
    // until the user changes a width.
    void FitColumnWidths();
    // Titles on two lines where a spaced caption does not fit its column.
    void AdjustGridLayout();
    int TitleLines() const { return m_titleLines; }
    // Column maxima again (after a filter or a change of the look).
    void UpdateMaxima();
    // The current cell's text, or the selection as tab-separated lines.
    QString SelectionText() const;
    void CopyToClipboard() const;
    // The report's own order again, without sort markers.
    void SortByDefaults();
    // The sort marker of the column titled Caption: up when Ascending.
    bool ApplySortMarker(const QString &Caption, bool Ascending);

    QTableView *View = nullptr;
    TReportGridModel *Model = nullptr;
    TReportSortProxy *Proxy = nullptr;

Q_SIGNALS:
    // A click on a cell of a link column (tag 1) or a drill-down column (tag 2).
    void CellClicked(int TableRow, int SourceColumn);
    // The user changed a column's width (not the window setting widths).
    void ColumnWidthChanged();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    int m_leastRows = 1;
    TGridFooter *m_footer = nullptr;
    bool m_sortEnabled = true;
    bool m_settingWidths = false;
    bool m_fitted = false;
    int m_titleLines = 1;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
};
