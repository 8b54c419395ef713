#pragma once
// TReportTable: one part of a cached report (the main report or its
// sub-report) as the window's grid shows it, without widgets. It is what
// the grid's model reads and what the HTML export walks.
//
//   TCachedReport cached;                     // LoadReportFromCache
//   TReportTable t;
//   t.Load(cached, options);                  // labels, footer, blanking, links
//   t.ComputeColumnTotals(rows);              // footer sums of the rows shown
//   t.ComputePercentColumn(rows);             // shares and their footer
//   t.DisplayText(row, column);
//
// Rows are numbered 0.. in the data centre's order ("ColumnForDefaultSort");
// sorting and filtering are the model's business (a permutation over these
// rows), never a rewrite of the table. A blanked cell (outside the reporting
// range) has an empty text and no number.
//
// Main thread only; a table is rebuilt by every Load.

#include "tools/statistics/engine/ReportCache.h"

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cmath>
#include <limits>
#include <vector>

namespace zb::stat {

enum class TColumnKind { Text, Integer, Float, DateTime };

struct TReportColumn
{
    QString Field;
    QString Caption;
    TColumnKind Kind = TColumnKind::Text;
    bool Visible = true;
    // 1: the visible text of a link (LinkColumn holds the link); 2: the
    // first column of a time series that a click drills into.
    int Tag = 0;
    int LinkColumn = -1;
    bool IsPercent = false;
    // The footer text ("" without one) and the integer total behind it.
    QString Footer;
    bool HasTotal = false;
    qint64 Total = 0;
    qint64 LoadedTotal = 0; // Total as the report was loaded
    QString LoadedFooter;   // the totals row's text as the data centre sent it
    // The counted range: the column's "min_stat_period" / "max_stat_period" items.
    int MinRow = -1;
    int MaxRow = -1;
    QStringList Highlights; // "hl_txt" texts of the column
};

struct TReportPartOptions
{
    // The request the part belongs to.
    QString Period;      // kPeriodDay .. kPeriodYear
    QDate Date;
    int WeekStartDay = 0; // 0 Monday, otherwise Sunday
    // The part's report parameters.
    bool HasDateTime = false;
    bool FixedDateTime = false;
    QString FixedKind;   // "d" "w" "m" "y"
    // Which period buttons are enabled (drill-down targets).
    bool DayEnabled = false;
    bool MonthEnabled = false;
};

// An item of a "min_stat_period" / "max_stat_period" list for a column: the
// last item when the list is shorter, -1 when not a number.
int RangeItem(const QStringList &Items, int Column);

class TReportTable
{
public:
    void Clear();
    // Raises zb::dataset::EDatabaseError when the cached table cannot be read.
    void Load(TCachedReport &Cached, const TReportPartOptions &Options);

    int RowCount() const { return m_rows; }
    int ColumnCount() const { return int(m_columns.size()); }
    const TReportColumn &Column(int C) const { return m_columns[size_t(C)]; }
    TReportColumn &Column(int C) { return m_columns[size_t(C)]; }
    int ColumnOf(const QString &Field) const; // -1 when missing
    // The cell's stored text ("" when blanked) and its number (NaN when
    // blank or not a number).
    // Numbers are kept as numbers only: their text is the plain number.
    QString Text(int Row, int C) const;
    double Number(int Row, int C) const { return m_number[size_t(Row) * m_columns.size() + size_t(C)]; }
    // What the grid shows: the time-series label for the first column, ",#0"
    // for integers, "0.00" for floats, else the text.
    QString DisplayText(int Row, int C) const;

    bool TimeSeries() const { return m_timeSeries; }
    QString SeriesKind() const { return m_kind; } // the period caption the labels follow
    bool HasFooter() const { return m_hasFooter; }
    // Row numbers (from 1) drawn bold.
    const QList<int> &BoldRows() const { return m_boldRows; }
    qint64 ReportTotalSum() const { return m_reportTotalSum; }
    // The base of the shares when the server's "count_records" is not the
    // report's total (the local data centre counts rows there).
    void SetReportTotalSum(qint64 Total) { m_reportTotalSum = Total; }
    QString Summary() const { return m_summary; }
    QString Selector() const { return m_selector; }
    QString SelectorName() const { return m_selectorName; }
    QString CaptionData() const { return m_captionData; }
    int CountLines() const { return m_countLines; }
    // The label of a time-series row (from 0).
    QString SeriesLabel(int Row) const { return Row < m_labels.size() ? m_labels[Row] : QString(); }

    // The footer of every visible integer column with a total becomes the
    // sum of Rows (all rows when empty and AllRows); all blank: no footer.
    void ComputeColumnTotals(const std::vector<int> &Rows);
    // The shares of the first visible "percent" column over Rows, its cells
    // blanked outside the counted range; its footer "100" when the sum
    // rounds to 100.00, else the sum with two decimals.
    void ComputePercentColumn(const std::vector<int> &Rows);
    // The key of a row's chart category and pie sector: a time series'
    // row number from 1, else the label column's text (the first visible
    // column; the second field when the first is "number").
    QString ChartKey(int Row) const;
    // A numeric column that can carry share bars: integer or float, not "number".
    bool IsBarColumn(int C) const;
    // The largest value of a column among Rows, 0 when none is above 0.
    double ColumnMaximum(int C, const std::vector<int> &Rows) const;
    // Every row in the data centre's order.
    std::vector<int> AllRows() const;
    // With every row shown: the figures as the data centre sent them, the
    // totals row in the footers and the shares of the percent column (a
    // batch's shares are of the whole report, not of the rows on screen).
    // Shares are computed only when the data centre sent none.
    void ShowSentFigures();

private:
    void set(int Row, int C, const QString &Text);
    void setNumber(int Row, int C, double Value);
    void blank(int Row, int C);

    std::vector<TReportColumn> m_columns;
    std::vector<QString> m_text;
    std::vector<double> m_number;
    // Per column: the percent column's cells as sent (empty for the others).
    std::vector<std::vector<double>> m_sent;
    int m_rows = 0;
    QStringList m_labels;
    QString m_kind;
    bool m_timeSeries = false;
    bool m_hasFooter = false;
    QList<int> m_boldRows;
    qint64 m_reportTotalSum = 0;
    QString m_summary, m_selector, m_selectorName, m_captionData;
    int m_countLines = 0;
};

} // namespace zb::stat
