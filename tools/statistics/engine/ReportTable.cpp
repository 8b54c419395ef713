/*
 * Turns a cached report part into a grid-ready table: columns, cell values, footers and
 * time-series labels. Load fills everything in one pass whose order matters: cells are copied,
 * labels replace the first column, the totals row moves into the footers, cells outside the range
 * are blanked, and only then are the percent cells saved in m_sent. Cells lie row by row in two
 * parallel arrays, texts in m_text and numbers in m_number, and the column's kind decides which
 * one counts. ComputeColumnTotals and ComputePercentColumn refigure footers and shares for a
 * chosen set of rows, in that order, because the shares can read the new totals. ShowSentFigures
 * returns to the values kept by Load.
 */
#include "tools/statistics/engine/ReportTable.h"

#include "tools/statistics/engine/StatTables.h"

#include "platform/text/DateTime.h"

#include <algorithm>

namespace zb::stat {

namespace {

// NaN marks a cell without a number. It compares unequal even to itself, so blanks have to be
// tested with std::isnan, never with ==.
constexpr double kBlank = std::numeric_limits<double>::quiet_NaN();

// The kind chosen here decides how Load reads a field: the integer and float kinds go through
// setNumber, while dates and everything else are stored as text through set.
TColumnKind kindOf(zb::dataset::FieldType Type)
{
    using zb::dataset::FieldType;
    switch (Type) {
    case FieldType::Smallint:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::Largeint:
    case FieldType::AutoInc:
        return TColumnKind::Integer;
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
        return TColumnKind::Float;
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        return TColumnKind::DateTime;
    default:
        return TColumnKind::Text;
    }
}

QString capitalised(const QString &Text)
{
    return Text.isEmpty() ? Text : Text.left(1).toUpper() + Text.mid(1);
}

// An unknown or empty letter yields Fallback, which Load fills with the request's own period, so
// labels still follow a usable kind.
QString kindOfLetter(const QString &Letter, const QString &Fallback)
{
    const QString l = Letter.trimmed().toLower();
    if (l == u"d")
        return kPeriodDay;
    if (l == u"w")
        return kPeriodWeek;
    if (l == u"m")
        return kPeriodMonth;
    if (l == u"y")
        return kPeriodYear;
    return Fallback;
}

int toInt(const QString &Text, int Default)
{
    bool ok = false;
    const int v = Text.trimmed().toInt(&ok);
    return ok ? v : Default;
}

// The sign is set aside while commas go in, so -123456 becomes "-123,456" and not "-,123,456".
// Insertion runs from the right, which keeps the remaining positions valid: 1234567 becomes
// "1234,567" at position 4, then "1,234,567" at position 1.
QString thousands(qint64 Value)
{
    QString digits = QString::number(Value < 0 ? -Value : Value);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u',');
    return Value < 0 ? u'-' + digits : digits;
}

} // namespace

int RangeItem(const QStringList &Items, int Column)
{
    if (Items.isEmpty() || Column < 0)
        return -1;
    // Columns past the end share the last item: with "1,1,5", column 7 gets 5. An empty item is
    // not a number and gives -1, which means no limit.
    return toInt(Items.value(std::min<int>(Column, int(Items.size()) - 1)), -1);
}

void TReportTable::Clear()
{
    m_columns.clear();
    m_text.clear();
    m_number.clear();
    m_sent.clear();
    m_rows = 0;
    m_labels.clear();
    m_kind.clear();
    m_timeSeries = m_hasFooter = false;
    m_boldRows.clear();
    m_reportTotalSum = 0;
    m_summary.clear();
    m_selector.clear();
    m_selectorName.clear();
    m_captionData.clear();
    m_countLines = 0;
}

// Field names are matched without regard to case, and the first match wins when a name occurs
// twice.
int TReportTable::ColumnOf(const QString &Field) const
{
    for (size_t c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].Field.compare(Field, Qt::CaseInsensitive) == 0)
            return int(c);
    }
    return -1;
}

// Row and C are not checked here, so both must lie inside the sized arrays. In a numeric column
// the parsed number is what Text later returns; text that does not parse leaves the cell blank.
void TReportTable::set(int Row, int C, const QString &Text)
{
    const size_t at = size_t(Row) * m_columns.size() + size_t(C);
    m_text[at] = Text;
    const TColumnKind kind = m_columns[size_t(C)].Kind;
    if (kind == TColumnKind::Integer || kind == TColumnKind::Float) {
        bool ok = false;
        const double v = Text.toDouble(&ok);
        m_number[at] = ok ? v : kBlank;
    } else {
        m_number[at] = kBlank;
    }
}

// The stored text is emptied because Text builds a numeric cell's text from m_number, which leaves
// a single source for the value.
void TReportTable::setNumber(int Row, int C, double Value)
{
    const size_t at = size_t(Row) * m_columns.size() + size_t(C);
    m_text[at].clear();
    m_number[at] = Value;
}

QString TReportTable::Text(int Row, int C) const
{
    const size_t at = size_t(Row) * m_columns.size() + size_t(C);
    const TColumnKind kind = m_columns[size_t(C)].Kind;
    if (kind != TColumnKind::Integer && kind != TColumnKind::Float)
        return m_text[at];
    const double v = m_number[at];
    if (std::isnan(v))
        return {};
    // Up to 15 significant digits are written, so a float such as 0.1 reads back as "0.1" without
    // binary rounding noise.
    return kind == TColumnKind::Integer ? QString::number(qint64(v)) : QString::number(v, 'g', 15);
}

void TReportTable::blank(int Row, int C)
{
    const size_t at = size_t(Row) * m_columns.size() + size_t(C);
    m_text[at].clear();
    m_number[at] = kBlank;
}

// Rebuilds the whole table, so references and indexes taken from an earlier load no longer hold.
// The steps depend on each other: the footer must be read before the totals row is dropped, and
// drill-down tags must be set before link columns are looked for.
void TReportTable::Load(TCachedReport &Cached, const TReportPartOptions &Options)
{
    Clear();
    DataSet &rows = Cached.Rows;
    const auto &params = Cached.Params;
    const int fields = rows.FieldCount();
    for (int f = 0; f < fields; ++f) {
        zb::dataset::Field *field = rows.Fields(f);
        TReportColumn c;
        c.Field = field->FieldName();
        c.Caption = c.Field;
        c.Kind = kindOf(field->DataType());
        c.IsPercent = c.Field.compare(QLatin1String("percent"), Qt::CaseInsensitive) == 0;
        m_columns.push_back(c);
    }
    const int n = rows.RecordCount();
    m_text.resize(size_t(n) * m_columns.size());
    // Cells start as blank, so a slot that the copy loop does not reach reads as having no number.
    m_number.resize(m_text.size(), kBlank);
    std::vector<zb::dataset::Field *> cells(size_t(fields), nullptr);
    for (int f = 0; f < fields; ++f)
        cells[size_t(f)] = rows.Fields(f);
    int r = 0;
    rows.DisableControls(); // nothing watches these rows while they are copied
    // The arrays were sized from RecordCount, so the r < n test keeps the copy inside them even if
    // the walk yields more rows than were counted.
    for (rows.First(); !rows.Eof() && r < n; rows.Next(), ++r) {
        for (int f = 0; f < fields; ++f) {
            zb::dataset::Field *field = cells[size_t(f)];
            switch (m_columns[size_t(f)].Kind) {
            case TColumnKind::Integer:
                // Integers are held as doubles, which represent whole numbers exactly up to 2^53.
                // A null becomes a blank and not 0, so that totals can tell the two apart.
                setNumber(r, f, field->IsNull() ? kBlank : double(field->AsLargeInt()));
                break;
            case TColumnKind::Float:
                setNumber(r, f, field->IsNull() ? kBlank : field->AsFloat());
                break;
            default:
                set(r, f, field->AsString());
            }
        }
    }
    rows.EnableControls();
    // The count is set only after the copy has finished; if reading a row raises, the table still
    // reports zero rows.
    m_rows = r;

    auto value = [&](const char *Key, bool *Present = nullptr) {
        return AnswerValue(params, QLatin1String(Key), Present);
    };
    // A missing list is replaced by 30 commas, which split into empty items. RangeItem turns each
    // of them into -1, so no column is limited.
    auto rangeList = [&](const char *Key) {
        const QString v = value(Key);
        return (v.isEmpty() ? QString(30, u',') : v).split(u',');
    };
    const QStringList minList = rangeList("min_stat_period"), maxList = rangeList("max_stat_period");
    // Groups are separated by ";" and start with a column index counted from 0: "2,foo,bar;3,baz"
    // adds "foo" and "bar" to column 2 and "baz" to column 3. Groups without a text or with an
    // index outside the table are skipped.
    for (const QString &group : value("hl_txt").split(u';', Qt::SkipEmptyParts)) {
        const QStringList items = group.split(u',');
        if (items.size() < 2)
            continue;
        const int column = toInt(items[0], -1);
        if (column >= 0 && column < ColumnCount())
            m_columns[size_t(column)].Highlights += items.mid(1);
    }
    for (const QString &item : value("BoldedLines").split(u',', Qt::SkipEmptyParts))
        m_boldRows.append(toInt(item, -1));
    // Text that is not a number gives 0, and ComputePercentColumn then shows every share as 0
    // instead of dividing by it.
    m_reportTotalSum = value("ReportTotalSum").trimmed().toLongLong();
    m_hasFooter = value("statistic_html_all").trimmed() == u"1";
    m_summary = value("statistic_html_all_up");
    m_selector = value("selector");
    m_selectorName = value("SelectorName");
    m_captionData = value("statistic_html_caption_data");
    m_countLines = toInt(value("count_lines"), 0);

    // Time-series labels: the first column holds the row number "%.2d" and
    // shows the label of that hour, weekday, day or month.
    m_timeSeries = Options.HasDateTime && !m_columns.empty();
    // A report with a fixed kind is labelled by its own letter whatever period was asked for: with
    // "d" its rows are hours even in a monthly request.
    m_kind = Options.FixedDateTime ? kindOfLetter(Options.FixedKind, Options.Period) : Options.Period;
    if (m_timeSeries) {
        // The totals row gets no label and keeps its own first cell, which the footer step below
        // still needs.
        const int seriesRows = m_hasFooter ? m_rows - 1 : m_rows;
        const QDate weekFirst = QDate(2006, 1, Options.WeekStartDay != 0 ? 1 : 2); // a Sunday, a Monday
        for (int i = 0; i < seriesRows; ++i) {
            // The row number replaces whatever the first column held, so labels depend on the
            // row's position alone. In a day series row 0 is stored as "01" and labelled
            // "00:00-01:00".
            const int no = i + 1;
            set(i, 0, QStringLiteral("%1").arg(no, 2, 10, QLatin1Char('0')));
            QString label;
            if (m_kind == kPeriodDay) {
                label = QStringLiteral("%1:00-%2:00").arg(no - 1, 2, 10, QLatin1Char('0')).arg(no, 2, 10, QLatin1Char('0'));
            } else if (m_kind == kPeriodWeek) {
                label = capitalised(zb::platform::formatDateTime(QStringLiteral("dddd"),
                                                                 zb::platform::dateTimeOf(weekFirst.addDays(i))));
            } else if (m_kind == kPeriodMonth) {
                // Counting starts at the first of the month whatever day was requested, so row 0
                // is day 1.
                const QDate d(Options.Date.year(), Options.Date.month(), 1);
                label = capitalised(zb::platform::formatDateTime(QStringLiteral("mmmm d"),
                                                                 zb::platform::dateTimeOf(d.addDays(i))));
            } else if (m_kind == kPeriodYear) {
                // Only the month name is printed, so the year used here does not matter.
                label = capitalised(
                    zb::platform::formatDateTime(QStringLiteral("mmmm"), zb::platform::dateTimeOf(QDate(2001, 1, 1).addMonths(i))));
            }
            m_labels.append(label);
        }
        // Rows of a week or month series are days and those of a year series are months, so each
        // needs the matching button enabled. A day series gets no drill-down.
        if ((m_kind == kPeriodWeek || m_kind == kPeriodMonth) ? Options.DayEnabled
                                                              : m_kind == kPeriodYear && Options.MonthEnabled)
            m_columns[0].Tag = 2;
    }

    // The totals row goes into the footer.
    if (m_hasFooter && m_rows > 0) {
        const int last = m_rows - 1;
        for (int c = 0; c < ColumnCount(); ++c) {
            TReportColumn &col = m_columns[size_t(c)];
            // DisplayText must run while the totals row is still in the table. Percent columns
            // keep only LoadedFooter here; their Footer is filled by ShowSentFigures or
            // ComputePercentColumn.
            col.LoadedFooter = DisplayText(last, c);
            if (col.IsPercent)
                continue;
            col.Footer = col.LoadedFooter;
            if (col.Kind == TColumnKind::Integer && !std::isnan(Number(last, c))) {
                col.HasTotal = true;
                col.LoadedTotal = col.Total = qint64(Number(last, c));
            }
        }
        // Cells are stored row by row, so shortening both arrays by one row's width removes
        // exactly the totals row.
        m_text.resize(size_t(last) * m_columns.size());
        m_number.resize(m_text.size());
        m_rows = last;
    }

    // Cells outside the reporting range are blanked. A "max_stat_period"
    // item beyond the rows (or below -1) blanks nothing: the walk from the
    // last row back never meets that row and stops at the first.
    for (int c = 0; c < ColumnCount(); ++c) {
        TReportColumn &col = m_columns[size_t(c)];
        // Both limits count rows from 1. With MinRow 3, rows 0 and 1 are blanked; with MaxRow 5 in
        // a table of 7 rows, rows 5 and 6 are. A MinRow of 0 blanks the whole column, while -1
        // leaves the start open. The totals row is already gone, so its figures are not touched.
        col.MinRow = RangeItem(minList, c);
        col.MaxRow = RangeItem(maxList, c);
        if (col.MinRow == 0) {
            for (int i = 0; i < m_rows; ++i)
                blank(i, c);
        } else if (col.MinRow > 0) {
            for (int i = 0; i < std::min(col.MinRow - 1, m_rows); ++i)
                blank(i, c);
        }
        if (col.MaxRow >= 1 && col.MaxRow <= m_rows) {
            for (int i = m_rows - 1; i >= col.MaxRow; --i)
                blank(i, c);
        }
    }

    // The percent cells are copied because ComputePercentColumn overwrites them in place, and
    // ShowSentFigures could not bring them back otherwise. Cells blanked above are saved as
    // blanks.
    m_sent.assign(m_columns.size(), {});
    for (int c = 0; c < ColumnCount(); ++c) {
        if (!m_columns[size_t(c)].IsPercent)
            continue;
        std::vector<double> &sent = m_sent[size_t(c)];
        sent.reserve(size_t(m_rows));
        for (int i = 0; i < m_rows; ++i)
            sent.push_back(Number(i, c));
    }

    // Titles, then the link columns hidden behind the text to their left.
    // An empty item is a blank title: it keeps the following titles in place.
    const QString captions = value("statistic_html_table_caption");
    const QStringList titles = captions.isEmpty() ? QStringList() : captions.split(u',');
    // Titles are matched to columns by position, counting columns that are hidden below. Columns
    // beyond the list keep their field name as caption.
    for (int c = 0, t = 0; c < ColumnCount() && t < titles.size(); ++c, ++t) {
        const QString title = titles[t].trimmed();
        m_columns[size_t(c)].Caption = title.isEmpty() ? QStringLiteral(" ") : title;
    }
    for (int c = 0; c < ColumnCount(); ++c) {
        const QString f = m_columns[size_t(c)].Field.toLower();
        if (f == u"rlink" || f == u"hlink") {
            m_columns[size_t(c)].Visible = false;
            // A first column that already drills into a period keeps that role; the link column
            // beside it is hidden all the same.
            if (c > 0 && m_columns[size_t(c - 1)].Tag != 2) {
                m_columns[size_t(c - 1)].Tag = 1;
                m_columns[size_t(c - 1)].LinkColumn = c;
            }
        } else if (f == u"columnfordefaultsort") {
            m_columns[size_t(c)].Visible = false;
        }
    }
}

QString TReportTable::DisplayText(int Row, int C) const
{
    // During Load the totals row lies past the last label, so it falls through and shows its own
    // value.
    if (m_timeSeries && C == 0 && Row < m_labels.size())
        return m_labels[Row];
    const TReportColumn &col = m_columns[size_t(C)];
    const double v = Number(Row, C);
    if (col.Kind == TColumnKind::Integer && !std::isnan(v))
        return thousands(qint64(v));
    if (col.Kind == TColumnKind::Float && !std::isnan(v))
        return QString::number(v, 'f', 2);
    return Text(Row, C);
}

// Undoes what the two Compute methods changed for a filtered view. Footers and totals of the other
// columns are restored in the same loop, so the fallback at the end computes shares from the
// loaded totals.
void TReportTable::ShowSentFigures()
{
    bool sharesSent = false;
    for (int c = 0; c < ColumnCount(); ++c) {
        TReportColumn &col = m_columns[size_t(c)];
        if (!col.IsPercent) {
            col.Footer = col.LoadedFooter;
            col.Total = col.LoadedTotal;
            continue;
        }
        const std::vector<double> &sent = m_sent[size_t(c)];
        // Only the first visible percent column holding at least one sent number is restored. With
        // no rows, or with blanks only, all_of is true and the column counts as not sent.
        if (!col.Visible || sharesSent || std::all_of(sent.begin(), sent.end(), [](double v) { return std::isnan(v); }))
            continue;
        sharesSent = true;
        double sum = 0;
        for (int r = 0; r < m_rows && size_t(r) < sent.size(); ++r) {
            setNumber(r, c, sent[size_t(r)]);
            if (!std::isnan(sent[size_t(r)]))
                sum += sent[size_t(r)];
        }
        // The totals row's share when it came with one, else the sum of the rows'.
        bool ok = false;
        const double total = col.LoadedFooter.toDouble(&ok);
        const double shown = ok ? total : sum;
        // Rounding to hundredths decides the text: 99.996 becomes 10000 and shows "100", while
        // 99.99 becomes 9999 and shows "99.99".
        col.Footer = std::llround(shown * 100.0) == 10000 ? QStringLiteral("100") : QString::number(shown, 'f', 2);
    }
    if (!sharesSent)
        ComputePercentColumn(AllRows());
}

QString TReportTable::ChartKey(int Row) const
{
    if (m_timeSeries)
        return QString::number(Row + 1);
    // Without any visible column the key is empty.
    int label = -1;
    for (int c = 0; c < ColumnCount() && label < 0; ++c) {
        if (m_columns[size_t(c)].Visible)
            label = c;
    }
    if (label == 0 && ColumnCount() > 1 && m_columns[0].Field.compare(QLatin1String("number"), Qt::CaseInsensitive) == 0)
        label = 1;
    return label >= 0 ? DisplayText(Row, label) : QString();
}

bool TReportTable::IsBarColumn(int C) const
{
    const TReportColumn &col = m_columns[size_t(C)];
    return (col.Kind == TColumnKind::Integer || col.Kind == TColumnKind::Float) &&
           col.Field.compare(QLatin1String("number"), Qt::CaseInsensitive) != 0;
}

double TReportTable::ColumnMaximum(int C, const std::vector<int> &Rows) const
{
    // Starting from 0 means that negative values, blanks and an empty Rows all give 0, so a caller
    // that scales by the result has to handle 0.
    double most = 0;
    for (int r : Rows) {
        const double v = Number(r, C);
        if (!std::isnan(v) && v > most)
            most = v;
    }
    return most;
}

std::vector<int> TReportTable::AllRows() const
{
    std::vector<int> rows(static_cast<size_t>(m_rows));
    for (int i = 0; i < m_rows; ++i)
        rows[size_t(i)] = i;
    return rows;
}

void TReportTable::ComputeColumnTotals(const std::vector<int> &Rows)
{
    for (int c = 0; c < ColumnCount(); ++c) {
        TReportColumn &col = m_columns[size_t(c)];
        // A non-empty footer is the sign that a column carries a total. Once cleared below, it
        // stays out of later calls until ShowSentFigures restores it.
        if (!col.Visible || col.IsPercent || col.Kind != TColumnKind::Integer || col.Footer.isEmpty())
            continue;
        qint64 sum = 0;
        size_t empty = 0;
        for (int r : Rows) {
            const double v = Number(r, c);
            if (std::isnan(v))
                ++empty;
            else
                sum += qint64(v);
        }
        // An empty Rows ends here as well, since 0 equals 0, so an empty selection shows no footer
        // instead of "0".
        if (empty == Rows.size()) {
            col.Footer.clear();
            continue;
        }
        col.Footer = thousands(sum);
        col.Total = sum;
    }
}

// Each share is the row's value in the nearest visible column to the left, divided by the total.
// Run ComputeColumnTotals first when the rows are filtered, since the total may come from there.
void TReportTable::ComputePercentColumn(const std::vector<int> &Rows)
{
    int pc = -1;
    for (int c = 0; c < ColumnCount(); ++c) {
        if (m_columns[size_t(c)].Visible && m_columns[size_t(c)].IsPercent) {
            pc = c;
            break;
        }
    }
    // A percent column in first place has no column to its left to serve as the base, so it is
    // left alone too.
    if (pc <= 0)
        return;
    int left = pc - 1;
    // Hidden columns, such as a link column standing between the figure and its share, are stepped
    // over.
    while (left > 0 && !m_columns[size_t(left)].Visible)
        --left;
    const TReportColumn &base = m_columns[size_t(left)];
    // The report's total, unless the shown rows are a filtered part of it.
    qint64 total = m_reportTotalSum;
    // If the report total and the loaded column total are both 200 and the filtered rows sum to
    // 50, a row of 25 shows 50.00 and not 12.50. When the two loaded figures differ, the column
    // holds only part of the report and shares stay relative to the report total.
    if (base.HasTotal && total == base.LoadedTotal)
        total = base.Total;
    const TReportColumn &col = m_columns[size_t(pc)];
    double sum = 0;
    for (int r : Rows) {
        const double v = Number(r, left);
        const double share = total == 0 || std::isnan(v) ? 0.0 : v * 100.0 / double(total);
        sum += share;
        // Range limits count from 1 while rows count from 0. Cells outside are blanked again here,
        // because setNumber would otherwise fill what Load had emptied.
        const int no = r + 1;
        const bool outside = (col.MinRow > 0 && no < col.MinRow) || (col.MaxRow > 0 && no > col.MaxRow);
        if (outside)
            blank(r, pc);
        else
            setNumber(r, pc, share);
    }
    m_columns[size_t(pc)].Footer =
        std::llround(sum * 100.0) == 10000 ? QStringLiteral("100") : QString::number(sum, 'f', 2);
}

} // namespace zb::stat
