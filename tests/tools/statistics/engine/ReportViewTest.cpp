// The report view's arithmetic without a window: a cached part turned into
// grid rows (labels, footer, blanking, percents), period steps and
// drill-down dates, the week picker's weeks, batches and the history.
#include "tools/statistics/engine/ReportTable.h"
#include "tools/statistics/engine/StatNavigation.h"
#include "tools/statistics/engine/StatTables.h"

#include <gtest/gtest.h>

using namespace zb::stat;

namespace {

// A packet of a label column, a count column and "percent"; the last row
// is the totals row.
QString packet(const QList<QPair<QString, int>> &Rows)
{
    // Every row is sent with a percent of 0, so any other share a test sees was computed by the
    // table.
    QString out = QStringLiteral("<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"Hour\" fieldtype=\"string\" width=\"20\"/>"
                                 "<FIELD attrname=\"Views\" fieldtype=\"i4\"/><FIELD attrname=\"percent\" fieldtype=\"r8\"/>"
                                 "</FIELDS></METADATA><ROWDATA>");
    // The labels go into the XML without escaping, so they must not contain markup characters.
    for (const auto &r : Rows)
        out += QStringLiteral("<ROW Hour=\"%1\" Views=\"%2\" percent=\"0\"/>").arg(r.first).arg(r.second);
    return out + QStringLiteral("</ROWDATA></DATAPACKET>");
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, and the
// calling test goes on with T as it was. The cached report is a local, gone on return, while the
// tests keep reading T.
void load(TReportTable &T, const QList<QPair<QString, int>> &Rows, const TAnswerValues &Params,
          const TReportPartOptions &Options = {})
{
    TCachedReport c;
    ASSERT_TRUE(LoadXmlPacket(c.Rows, packet(Rows)));
    c.Params = Params;
    T.Load(c, Options);
}

// Gives N + 1 rows: labels "0" to N - 1 with the same value, then the totals row. Total is passed
// in rather than summed, so a test can make it differ from the rows.
QList<QPair<QString, int>> rowsWithTotal(int N, int Value, int Total)
{
    QList<QPair<QString, int>> rows;
    for (int i = 0; i < N; ++i)
        rows.append({QString::number(i), Value});
    rows.append({QStringLiteral("Total"), Total});
    return rows;
}

} // namespace

// A day report gets 25 records; the last goes to the footer and 24 rows remain. The labels sent
// are "0" to "23", but the table replaces them: row 5 reads "06" through Text, while DisplayText
// shows the hours as a span.
TEST(StatReportTable, DaySeriesOf24RowsWithTotalsInTheFooter)
{
    TReportTable t;
    TReportPartOptions o;
    o.Period = kPeriodDay;
    o.Date = QDate(2026, 3, 4);
    o.HasDateTime = true;
    load(t, rowsWithTotal(24, 1000, 24000), {{"statistic_html_all", "1"}, {"ReportTotalSum", "24000"}}, o);
    ASSERT_EQ(t.RowCount(), 24);
    EXPECT_EQ(t.DisplayText(0, 0), QStringLiteral("00:00-01:00"));
    EXPECT_EQ(t.DisplayText(23, 0), QStringLiteral("23:00-24:00"));
    EXPECT_EQ(t.Text(5, 0), QStringLiteral("06"));
    EXPECT_TRUE(t.HasFooter());
    EXPECT_EQ(t.Column(1).Footer, QStringLiteral("24,000"));
    EXPECT_EQ(t.DisplayText(0, 1), QStringLiteral("1,000"));
    EXPECT_EQ(t.Column(0).Tag, 0); // hours do not drill down
    // The footer came from the totals row so far. Summing the rows, 24 times 1,000, must give the
    // same 24,000, and measured against ReportTotalSum that is 100 percent.
    t.ComputeColumnTotals(t.AllRows());
    t.ComputePercentColumn(t.AllRows());
    EXPECT_EQ(t.Column(1).Footer, QStringLiteral("24,000"));
    EXPECT_EQ(t.Column(2).Footer, QStringLiteral("100"));
}

// The footer is the rows' sum as a share of ReportTotalSum, even where the totals row says
// otherwise: two rows of 496 make 992, and 992 of 1000 is 99.20. A share that rounds to 100.00 is
// written as a plain "100".
TEST(StatReportTable, PercentFooterIs100OrTwoDecimals)
{
    struct Case
    {
        int rows, value, totalsRow;
        const char *reportTotal, *footer;
    } cases[] = {
        {2, 496, 992, "1000", "99.20"},    // the report's total is more than the rows hold
        {1, 19999, 19999, "20000", "100"}, // 99.995 rounds to 100.00
        {3, 10, 30, "30", "100"},          // the rows' own total
        {2, 0, 0, "0", "0.00"},            // no base: every share 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.footer);
        TReportTable t;
        load(t, rowsWithTotal(c.rows, c.value, c.totalsRow),
             {{"statistic_html_all", "1"}, {"ReportTotalSum", QLatin1String(c.reportTotal)}});
        t.ComputeColumnTotals(t.AllRows());
        t.ComputePercentColumn(t.AllRows());
        EXPECT_EQ(t.Column(2).Footer, QLatin1String(c.footer));
    }
}

// The items of min_stat_period belong to the columns in order, and 0 blanks a column's every row.
// The footer must then be empty instead of showing a sum of 0.
TEST(StatReportTable, AllBlankColumnHasAnEmptyFooter)
{
    TReportTable t;
    load(t, rowsWithTotal(3, 5, 15), {{"statistic_html_all", "1"}, {"min_stat_period", "0,0,0"}});
    t.ComputeColumnTotals(t.AllRows());
    EXPECT_EQ(t.Column(1).Footer, QString());
    // NaN marks a blanked cell. It never compares equal, not even to itself, so EXPECT_EQ could
    // not test for it.
    EXPECT_TRUE(std::isnan(t.Number(0, 1)));
}

// The minimum is the first row, counted from 1, that keeps its value, so "3" blanks rows 1 and 2,
// and "0" blanks them all. The maximum is the last row kept, so "20" blanks 21 to 24. An empty
// item or -1 sets no limit.
TEST(StatReportTable, BlankingOutsideTheReportingRange)
{
    struct Case
    {
        const char *min, *max;
        QList<int> blanked; // rows (from 1) of the count column left empty
    } cases[] = {
        {"1", "", {}},
        {"3", "", {1, 2}},
        {"0", "", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}},
        {"", "20", {21, 22, 23, 24}},
        {"-1", "-1", {}},
        // Out of range: never walks past the first row, blanks nothing.
        {"", "99", {}},
        {"", "-7", {}},
        {"", "24", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.min) + "/" + c.max);
        TReportTable t;
        // Each parameter starts with -1 for the label column, and the case's own value is for the
        // count column after it.
        load(t, rowsWithTotal(24, 7, 168),
             {{"statistic_html_all", "1"},
              {"min_stat_period", QStringLiteral("-1,%1").arg(QLatin1String(c.min))},
              {"max_stat_period", QStringLiteral("-1,%1").arg(QLatin1String(c.max))}});
        ASSERT_EQ(t.RowCount(), 24);
        QList<int> blanked;
        for (int r = 0; r < t.RowCount(); ++r) {
            if (t.Text(r, 1).isEmpty())
                blanked << r + 1;
            EXPECT_FALSE(t.Text(r, 0).isEmpty()); // the label column keeps its rows (item -1)
        }
        EXPECT_EQ(blanked, c.blanked);
    }
}

TEST(StatReportTable, LinkColumnsHideBehindTheirTextAndSeriesDrillDown)
{
    TCachedReport c;
    // The link is written with "&amp;" and must come back from the table as a plain "&".
    ASSERT_TRUE(LoadXmlPacket(c.Rows, QStringLiteral(
        "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"Page\" fieldtype=\"string\" width=\"20\"/>"
        "<FIELD attrname=\"rlink\" fieldtype=\"string\" width=\"40\"/><FIELD attrname=\"Views\" fieldtype=\"i4\"/>"
        "</FIELDS></METADATA><ROWDATA><ROW Page=\"/a\" rlink=\"id_report=1&amp;page=3\" Views=\"4\"/>"
        "</ROWDATA></DATAPACKET>")));
    // The blank second title holds the place of the link column. Without it "Views" would move
    // onto the hidden column.
    c.Params = {{"statistic_html_table_caption", "Page, ,Views"}};
    TReportTable t;
    t.Load(c, {});
    EXPECT_FALSE(t.Column(1).Visible);
    // Tag tells what a click on the column does: 1 follows the link held in LinkColumn, 2 steps
    // down to a shorter period, and 0 does nothing.
    EXPECT_EQ(t.Column(0).Tag, 1);
    EXPECT_EQ(t.Column(0).LinkColumn, 1);
    EXPECT_EQ(t.Column(0).Caption, QStringLiteral("Page"));
    EXPECT_EQ(t.Column(2).Caption, QStringLiteral("Views"));
    EXPECT_EQ(t.Text(0, 1), QStringLiteral("id_report=1&page=3"));

    TReportTable month;
    TReportPartOptions o;
    o.Period = kPeriodMonth;
    o.Date = QDate(2004, 2, 10);
    o.HasDateTime = true;
    o.DayEnabled = true;
    // February 2004 has 29 days, so row 28 is the last day of a leap month.
    load(month, rowsWithTotal(29, 1, 29), {{"statistic_html_all", "1"}}, o);
    EXPECT_EQ(month.Column(0).Tag, 2);
    EXPECT_EQ(month.DisplayText(28, 0), QStringLiteral("February 29"));
    o.Period = kPeriodYear;
    o.MonthEnabled = false;
    // Loads into the table that held the month, so the tag 2 and the day labels from before must
    // be replaced. With MonthEnabled off the rows still get month names but no drill-down.
    load(month, rowsWithTotal(12, 1, 12), {{"statistic_html_all", "1"}}, o);
    EXPECT_EQ(month.Column(0).Tag, 0);
    EXPECT_EQ(month.DisplayText(11, 0), QStringLiteral("December"));
}

// Month and year steps keep the day of the month and cut it to the length of the target month: 31
// March steps back to 28 February in 2026 and to the 29th in 2004. A week is seven days. A step
// back from the year 2000 leaves the date unchanged.
TEST(StatNavigation, PeriodSteps)
{
    struct Case
    {
        QString period;
        QDate from;
        int direction;
        QDate to;
    } cases[] = {
        {kPeriodMonth, QDate(2026, 3, 31), -1, QDate(2026, 2, 28)},
        {kPeriodMonth, QDate(2004, 3, 31), -1, QDate(2004, 2, 29)},
        {kPeriodMonth, QDate(2004, 1, 15), -1, QDate(2003, 12, 15)},
        {kPeriodMonth, QDate(2004, 12, 31), 1, QDate(2005, 1, 31)},
        {kPeriodYear, QDate(2004, 2, 29), 1, QDate(2005, 2, 28)},
        {kPeriodYear, QDate(2000, 5, 1), -1, QDate(2000, 5, 1)}, // the year box's range
        {kPeriodWeek, QDate(2004, 3, 3), -1, QDate(2004, 2, 25)},
        {kPeriodDay, QDate(2004, 3, 1), -1, QDate(2004, 2, 29)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(c.period + u' ' + c.from.toString(Qt::ISODate)).toStdString());
        EXPECT_EQ(StepPeriod(c.period, c.from, c.direction), c.to);
    }
}

// A year leads to a month, and a month or a week leads to a day. In a year the cell's number picks
// the month and the day is cut to fit, so 31 March with "02" gives 29 February 2004. A cell that
// is no number gives January, even in row 1. In a week, row 2 of the Monday week from 15 March is
// the 17th, and row 0 of the Sunday week is the 14th.
TEST(StatNavigation, DrillDownDates)
{
    struct Case
    {
        QString period;
        QDate date;
        int weekStart, row;
        QString cell;
        QDate to;
        QString toPeriod;
    } cases[] = {
        {kPeriodYear, QDate(2026, 3, 31), 0, 1, QStringLiteral("02"), QDate(2026, 2, 28), kPeriodMonth},
        {kPeriodYear, QDate(2004, 3, 31), 0, 1, QStringLiteral("02"), QDate(2004, 2, 29), kPeriodMonth},
        {kPeriodYear, QDate(2004, 3, 31), 0, 1, QStringLiteral("x"), QDate(2004, 1, 31), kPeriodMonth},
        {kPeriodMonth, QDate(2004, 2, 10), 0, 4, QStringLiteral("05"), QDate(2004, 2, 5), kPeriodDay},
        {kPeriodWeek, QDate(2004, 3, 17), 0, 2, QStringLiteral("03"), QDate(2004, 3, 17), kPeriodDay},
        {kPeriodWeek, QDate(2004, 3, 17), 1, 0, QStringLiteral("01"), QDate(2004, 3, 14), kPeriodDay},
    };
    for (const Case &c : cases) {
        QDate to;
        QString period;
        ASSERT_TRUE(DrillDown(c.period, c.date, c.weekStart, c.row, c.cell, to, period));
        EXPECT_EQ(to, c.to) << c.period.toStdString();
        EXPECT_EQ(period, c.toPeriod);
    }
    QDate to;
    QString period;
    // Nothing is shorter than a day, so the call must return false.
    EXPECT_FALSE(DrillDown(kPeriodDay, QDate(2004, 3, 1), 0, 0, QStringLiteral("1"), to, period));
}

// A Monday week belongs to the year that holds its Thursday. With 1 January 2015 a Thursday the
// list starts on 29 December 2014, but with 1 January 2016 a Friday it starts on 4 January. A
// Sunday list starts with the week that contains 1 January, whatever the weekday.
TEST(StatNavigation, IsoAndSundayWeeks)
{
    // Monday weeks: a Sunday belongs to the week that began six days earlier.
    EXPECT_EQ(WeekOf(QDate(2026, 3, 15), 0), qMakePair(QDate(2026, 3, 9), QDate(2026, 3, 15)));
    // Sunday weeks: the same Sunday starts a new week.
    EXPECT_EQ(WeekOf(QDate(2026, 3, 15), 1), qMakePair(QDate(2026, 3, 15), QDate(2026, 3, 21)));

    struct Case
    {
        int year, flag;
        QDate first, last;
        int count;
    } cases[] = {
        {2015, 0, QDate(2014, 12, 29), QDate(2016, 1, 3), 53},  // 1 January a Thursday
        {2016, 0, QDate(2016, 1, 4), QDate(2017, 1, 1), 52},    // 1 January a Friday
        {2016, 1, QDate(2015, 12, 27), QDate(2016, 12, 31), 53}, // the Sunday week of 1 January
        {2017, 1, QDate(2017, 1, 1), QDate(2018, 1, 6), 53},    // the last week runs into 2018
    };
    for (const Case &c : cases) {
        // Year and flag form one number in the trace: 20161 is 2016 with Sunday weeks.
        SCOPED_TRACE(c.year * 10 + c.flag);
        const auto weeks = WeeksOfYear(c.year, c.flag);
        // Has to stop the test, because first() and last() must not be called on an empty list.
        ASSERT_FALSE(weeks.isEmpty());
        EXPECT_EQ(weeks.first().first, c.first);
        EXPECT_EQ(weeks.last().second, c.last);
        EXPECT_EQ(weeks.size(), c.count);
    }
    // The year is shortened to two digits and written in lower case, the only form of "y" that
    // Qt's date formats know. A format without a year stays as it is.
    EXPECT_EQ(WeekRangeFormat(QStringLiteral("M/d/yyyy")), QStringLiteral("M/d/yy"));
    EXPECT_EQ(WeekRangeFormat(QStringLiteral("dd.MM.YY")), QStringLiteral("dd.MM.yy"));
    EXPECT_EQ(WeekRangeFormat(QStringLiteral("dd.MM")), QStringLiteral("dd.MM"));
}

// Batches are numbered from 0 while the lines shown to the user count from 1. With 50 lines a
// batch, 120 lines need three entries, and the last is named by its full range, 101-150.
TEST(StatNavigation, Batches)
{
    EXPECT_EQ(BatchMenuCaptions(120, 50),
              (QStringList{QStringLiteral("Line  1-50"), QStringLiteral("Line  51-100"), QStringLiteral("Line  101-150")}));
    // The last batch of a whole number of batches is not an empty one.
    EXPECT_EQ(LastBatch(100, 50), 1);
    EXPECT_EQ(LastBatch(101, 50), 2);
    EXPECT_EQ(LastBatch(0, 50), 0);
    // A batch size of 0 gives batch 0 and must not lead to a division by zero.
    EXPECT_EQ(LastBatch(10, 0), 0);
    // The arguments are the current batch, the batch size and the number of lines. Batch 2 is the
    // last of 120 lines, so only the ways back are enabled.
    const TBatchButtons last = BatchButtons(2, 50, 120);
    EXPECT_FALSE(last.Next);
    EXPECT_FALSE(last.Last);
    EXPECT_TRUE(last.Previous);
    EXPECT_EQ(last.PreviousHint, QStringLiteral("Previous 50\r\nShowing: 101-150 of 120"));
    const TBatchButtons first = BatchButtons(0, 50, 120);
    EXPECT_FALSE(first.First);
    EXPECT_TRUE(first.Show);
    EXPECT_EQ(first.NextHint, QStringLiteral("Next 50\r\nShowing: 1-50 of 120"));
    EXPECT_EQ(first.LastHint, QStringLiteral("Last 50"));
    // All 20 lines fit into one batch, so the buttons are not shown at all.
    const TBatchButtons only = BatchButtons(0, 50, 20);
    EXPECT_FALSE(only.Show);
}

// The history drops its oldest entry when a 32nd is added. After 35 additions the codes 0 to 3 are
// gone, entry 0 is "4" and the current one is "34". BackIndices leaves out the current entry and
// lists the nearest first, so it has 30 indices and starts with "33".
TEST(StatNavigation, HistoryKeeps31Entries)
{
    TNavHistory h;
    TReqReport r;
    for (int i = 0; i < 35; ++i) {
        r.ReportCode = QString::number(i);
        h.Add(r);
    }
    EXPECT_EQ(h.Count(), 31);
    EXPECT_EQ(h.Entry(0).ReportCode, QStringLiteral("4"));
    EXPECT_EQ(h.BackIndices().size(), 30);
    EXPECT_EQ(h.Entry(h.BackIndices().first()).ReportCode, QStringLiteral("33"));
    EXPECT_TRUE(h.ForwardIndices().isEmpty());

    // Back twice, then somewhere new: the forward entries go.
    ASSERT_TRUE(h.MoveTo(h.Position() - 2));
    EXPECT_EQ(h.ForwardIndices().size(), 2);
    r.ReportCode = QStringLiteral("new");
    h.Add(r);
    EXPECT_TRUE(h.ForwardIndices().isEmpty());
    // The position was 28 of 0 to 30. Entries 0 to 28 stay, the two forward ones go and the new
    // one is added, which makes 30.
    EXPECT_EQ(h.Count(), 30);
    // An update changes the current entry in place.
    r.Period = kPeriodYear;
    h.Update(r);
    EXPECT_EQ(h.Count(), 30);
    EXPECT_EQ(h.Current().Period, kPeriodYear);
    TNavHistory empty;
    // There is no current entry to change, and Update must not add one.
    empty.Update(r);
    EXPECT_EQ(empty.Count(), 0);
}

TEST(StatNavigation, ReportAge)
{
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0));
    // Part of a minute is dropped, so 12 minutes 30 seconds count as 12.
    EXPECT_EQ(ReportAgeMinutes(now, now.addSecs(-12 * 60 - 30)), 12);
    // An update time ahead of the clock gives the plain distance, not a negative age.
    EXPECT_EQ(ReportAgeMinutes(now, now.addSecs(31 * 60)), 31);
    EXPECT_EQ(ReportAgeText(12), QStringLiteral("The report was updated 12 min. ago. If you want to update it, click "
                                                "on the 'Refresh' button or press F5."));
}

TEST(StatReportTable, AllRowsShownKeepTheDataCentresFigures)
{
    // A batch of 3 rows of a report of 2,006 visitors: the data centre's
    // shares are of the whole report and its totals row is the whole's.
    TCachedReport c;
    ASSERT_TRUE(LoadXmlPacket(c.Rows, QStringLiteral(
        "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"Phrase\" fieldtype=\"string\" width=\"20\"/>"
        "<FIELD attrname=\"Visitors\" fieldtype=\"i4\"/><FIELD attrname=\"percent\" fieldtype=\"r8\"/>"
        "</FIELDS></METADATA><ROWDATA>"
        "<ROW Phrase=\"herb seeds\" Visitors=\"19\" percent=\"0.947\"/>"
        "<ROW Phrase=\"basil\" Visitors=\"20\" percent=\"0.997\"/>"
        "<ROW Phrase=\"thyme\" Visitors=\"15\" percent=\"0.748\"/>"
        "<ROW Phrase=\"Total\" Visitors=\"2006\" percent=\"100\"/>"
        "</ROWDATA></DATAPACKET>")));
    // The 80 differs from the 2,006 of the totals row on purpose. Measured against 80, the 19
    // visitors would be 23.75 percent instead of the 0.95 that was sent.
    c.Params = {{"statistic_html_all", "1"}, {"ReportTotalSum", "80"}};
    TReportTable t;
    t.Load(c, {});
    // What the window does: the totals row's figure is the base of the shares.
    t.SetReportTotalSum(t.Column(1).LoadedTotal);
    t.ShowSentFigures();
    EXPECT_EQ(t.DisplayText(0, 2), QStringLiteral("0.95"));
    EXPECT_EQ(t.Column(1).Footer, QStringLiteral("2,006"));
    EXPECT_EQ(t.Column(2).Footer, QStringLiteral("100"));
    // A filter (pie sectors) computes the shares of the rows that remain...
    t.ComputeColumnTotals({0, 1});
    t.ComputePercentColumn({0, 1});
    // Only rows 0 and 1 remain: 19 + 20 = 39, and 19 of 39 is 48.72 percent.
    EXPECT_EQ(t.Column(1).Footer, QStringLiteral("39"));
    EXPECT_EQ(t.DisplayText(0, 2), QStringLiteral("48.72"));
    // ...and showing every row again brings the sent figures back.
    t.ShowSentFigures();
    EXPECT_EQ(t.DisplayText(0, 2), QStringLiteral("0.95"));
    EXPECT_EQ(t.DisplayText(2, 2), QStringLiteral("0.75"));
    EXPECT_EQ(t.Column(1).Footer, QStringLiteral("2,006"));
    // The number behind the footer must be restored as well as its text; the filter had set it to
    // the sum of two rows.
    EXPECT_EQ(t.Column(1).Total, 2006);
}

// The percent field is declared but no row carries a value. ShowSentFigures then has nothing to
// bring back and must compute the shares: 3 of 4 is 75.00, and both rows together make 100.
TEST(StatReportTable, SharesAreComputedWhenTheDataCentreSentNone)
{
    TCachedReport c;
    ASSERT_TRUE(LoadXmlPacket(c.Rows, QStringLiteral(
        "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"Phrase\" fieldtype=\"string\" width=\"20\"/>"
        "<FIELD attrname=\"Visitors\" fieldtype=\"i4\"/><FIELD attrname=\"percent\" fieldtype=\"r8\"/>"
        "</FIELDS></METADATA><ROWDATA>"
        "<ROW Phrase=\"a\" Visitors=\"3\"/><ROW Phrase=\"b\" Visitors=\"1\"/><ROW Phrase=\"Total\" Visitors=\"4\"/>"
        "</ROWDATA></DATAPACKET>")));
    c.Params = {{"statistic_html_all", "1"}, {"ReportTotalSum", "4"}};
    TReportTable t;
    t.Load(c, {});
    t.ShowSentFigures();
    EXPECT_EQ(t.DisplayText(0, 2), QStringLiteral("75.00"));
    EXPECT_EQ(t.Column(2).Footer, QStringLiteral("100"));
}

// Bars belong to numeric columns other than "number". ColumnMaximum looks just at the rows it is
// given, so row 0 alone yields 3 where both rows yield 7. It starts from 0, so a column of -5 and
// -1 gives 0 and not -1.
TEST(StatReportTable, ColumnMaximumAndBarColumns)
{
    TCachedReport c;
    ASSERT_TRUE(LoadXmlPacket(c.Rows, QStringLiteral(
        "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"number\" fieldtype=\"i4\"/>"
        "<FIELD attrname=\"Name\" fieldtype=\"string\" width=\"20\"/><FIELD attrname=\"Visitors\" fieldtype=\"i4\"/>"
        "<FIELD attrname=\"Change\" fieldtype=\"r8\"/></FIELDS></METADATA><ROWDATA>"
        "<ROW number=\"1\" Name=\"a\" Visitors=\"3\" Change=\"-5\"/><ROW number=\"2\" Name=\"b\" Visitors=\"7\" Change=\"-1\"/>"
        "</ROWDATA></DATAPACKET>")));
    TReportTable t;
    t.Load(c, {});
    EXPECT_FALSE(t.IsBarColumn(0)) << "\"number\" never carries bars";
    EXPECT_FALSE(t.IsBarColumn(1));
    EXPECT_TRUE(t.IsBarColumn(2));
    EXPECT_EQ(t.ColumnMaximum(2, t.AllRows()), 7);
    EXPECT_EQ(t.ColumnMaximum(2, {0}), 3);
    EXPECT_EQ(t.ColumnMaximum(3, t.AllRows()), 0) << "all values negative: no bars";
}

// Titles are matched to columns by position, so an empty one becomes a single blank instead of
// being dropped; otherwise "Share" would end up over the Views column. Spaces around a title are
// trimmed, and an empty title after the last comma still counts.
TEST(StatReportTable, AnEmptyTitleKeepsTheFollowingTitlesInPlace)
{
    struct Case
    {
        const char *captions;
        QStringList titles;
    } cases[] = {
        {"Hour,,Share", {"Hour", " ", "Share"}},
        {"Hour, Views ,", {"Hour", "Views", " "}},
        {"", {"Hour", "Views", "percent"}}, // none sent: the field names
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.captions);
        TReportTable t;
        load(t, rowsWithTotal(2, 1, 2), {{"statistic_html_table_caption", QLatin1String(c.captions)}});
        QStringList titles;
        for (int col = 0; col < t.ColumnCount(); ++col)
            titles << t.Column(col).Caption;
        EXPECT_EQ(titles, c.titles);
    }
}
