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
#include <QtCore/QSet>
#include <QtCore/QAbstractProxyModel>
#include <QtGui/QColor>
#include <QtWidgets/QTableView>
#include <QtWidgets/QWidget>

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
    QColor BarColour = QColor(0x33, 0xCC, 0xCC);

    friend bool operator==(const TGridLook &, const TGridLook &) = default;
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

private:
    bool weekend(int Row) const;
    zb::stat::TReportTable *m_table = nullptr;
    std::vector<int> m_columns;
    QSet<int> m_bold;
    QDate m_weekendMonth;
    TGridLook m_look;
};

// The grid's order and filter as a permutation over the table's rows: a
// sort builds the permutation from the column's numbers (or case-folded
// texts) in one pass of std::sort, never moving the table's rows. The chart
// filter keeps the rows whose first visible text is among the chosen keys.
class TReportSortProxy : public QAbstractProxyModel
{
    Q_OBJECT
public:
    using QAbstractProxyModel::QAbstractProxyModel;
    void setSourceModel(QAbstractItemModel *Source) override;
    // Column -1: the data centre's order.
    void Sort(int Column, Qt::SortOrder Order);
    void SetKeys(const QSet<QString> &Keys);
    const QSet<QString> &Keys() const { return m_keys; }

    QModelIndex mapToSource(const QModelIndex &Proxy) const override;
    QModelIndex mapFromSource(const QModelIndex &Source) const override;
    QModelIndex index(int Row, int Column, const QModelIndex &Parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &) const override { return {}; }
    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;

private:
    void rebuild();
    std::vector<int> m_order; // proxy row -> source row
    std::vector<int> m_rowOf; // source row -> proxy row, -1 when filtered out
    QSet<QString> m_keys;
    int m_column = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

class TGridFooter;

class TReportGrid : public QWidget
{
    Q_OBJECT
public:
    TReportGrid(QWidget *Parent, const char *Name);
    void SetTable(zb::stat::TReportTable *Table, const QDate &WeekendMonth);
    void Clear();
    // Sorting off: a title click clears the markers and keeps the server's order.
    void SetSortEnabled(bool Enabled);
    void Sort(int ViewColumn, Qt::SortOrder Order);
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

    QTableView *View = nullptr;
    TReportGridModel *Model = nullptr;
    TReportSortProxy *Proxy = nullptr;

Q_SIGNALS:
    // A click on a cell of a link column (tag 1) or a drill-down column (tag 2).
    void CellClicked(int TableRow, int SourceColumn);
    // The user changed a column's width (not the window setting widths).
    void ColumnWidthChanged();

private:
    TGridFooter *m_footer = nullptr;
    bool m_sortEnabled = true;
    bool m_settingWidths = false;
};
