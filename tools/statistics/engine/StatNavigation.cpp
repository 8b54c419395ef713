/*
 * Works out where a move in the statistics window leads: the next date, the week around a date,
 * the batch buttons and the history entry. Stepping and drilling by month or year go through
 * ClampedDate, so a day the target month lacks becomes its last day, and the week functions share
 * WeekOf. Only TNavHistory keeps state, a list and the position of its current entry, which is 0
 * while the list is empty.
 */
#include "tools/statistics/engine/StatNavigation.h"

#include "platform/text/DateTime.h"

#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cmath>

namespace zb::stat {

QString MonthName(int Month)
{
    static const char *const names[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
    return Month >= 1 && Month <= 12 ? QLatin1String(names[Month - 1]) : QString();
}

// Year and Month must name a real month: for an invalid date daysInMonth is 0, which would put the
// upper limit of the clamp below its lower one.
QDate ClampedDate(int Year, int Month, int Day)
{
    const QDate first(Year, Month, 1);
    return QDate(Year, Month, std::clamp(Day, 1, first.daysInMonth()));
}

QDate StepPeriod(const QString &Period, const QDate &Date, int Direction)
{
    // Zero counts as forward.
    const int step = Direction < 0 ? -1 : 1;
    if (Period == kPeriodDay)
        return Date.addDays(step);
    if (Period == kPeriodWeek)
        return Date.addDays(7 * step);
    if (Period == kPeriodMonth) {
        // The month is stepped from its first day and the day put back afterwards: 31 January 2023
        // forward gives 1 February, then day 31 is cut to 28.
        const QDate first = QDate(Date.year(), Date.month(), 1).addMonths(step);
        return ClampedDate(first.year(), first.month(), Date.day());
    }
    // At the limits the year stays put: from 2100 a forward step returns the same date.
    if (Period == kPeriodYear)
        return ClampedDate(std::clamp(Date.year() + step, 2000, 2100), Date.month(), Date.day());
    return Date;
}

// Wednesday 3 January 2024 is day 3. With a nonzero flag it goes back 3 days to Sunday 31
// December, with flag 0 back 2 days to Monday 1 January. The remainder turns Sunday's 7 into 0, so
// a Sunday starts its own week.
QPair<QDate, QDate> WeekOf(const QDate &Date, int WeekStartFlag)
{
    // QDate: 1 Monday .. 7 Sunday.
    const int back = WeekStartFlag != 0 ? Date.dayOfWeek() % 7 : Date.dayOfWeek() - 1;
    const QDate start = Date.addDays(-back);
    return {start, start.addDays(6)};
}

QList<QPair<QDate, QDate>> WeeksOfYear(int Year, int WeekStartFlag)
{
    QList<QPair<QDate, QDate>> weeks;
    QDate start = WeekStartFlag != 0 ? WeekOf(QDate(Year, 1, 1), 1).first : WeekOf(QDate(Year, 1, 4), 0).first;
    // A valid year leaves by the break after at most 54 weeks; 60 is only an upper stop. A week
    // across New Year can be in two lists: with flag 0, 30 December 2024 to 5 January 2025 ends
    // 2024 and opens 2025.
    for (int n = 0; n < 60; ++n, start = start.addDays(7)) {
        const QDate end = start.addDays(6);
        weeks.append({start, end});
        if ((end.month() == 12 && end.day() == 31) || end.year() > Year)
            break;
    }
    return weeks;
}

QString WeekRangeFormat(const QString &ShortDateFormat)
{
    static const QRegularExpression years(QStringLiteral("[yY]+"));
    QString f = ShortDateFormat;
    // Only the first run of y is replaced: yyyy-MM-dd becomes yy-MM-dd, and a format without a
    // year is kept.
    const QRegularExpressionMatch m = years.match(f);
    if (m.hasMatch())
        f.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("yy"));
    return f;
}

QString WeekRangeText(const QPair<QDate, QDate> &Week, const QString &ShortDateFormat)
{
    const QString f = WeekRangeFormat(ShortDateFormat);
    return zb::platform::formatDateTime(f, zb::platform::dateTimeOf(Week.first)) + QStringLiteral(" - ") +
           zb::platform::formatDateTime(f, zb::platform::dateTimeOf(Week.second));
}

bool DrillDown(const QString &Period, const QDate &Date, int WeekStartFlag, int Row, const QString &CellValue,
               QDate &NewDate, QString &NewPeriod)
{
    bool ok = false;
    int value = CellValue.trimmed().toInt(&ok);
    if (!ok)
        value = 1;
    // A week uses Row as the day offset from its first day and ignores the cell's number; the
    // month and year cases do the reverse.
    if (Period == kPeriodWeek) {
        NewDate = WeekOf(Date, WeekStartFlag).first.addDays(Row);
        NewPeriod = kPeriodDay;
        return true;
    }
    if (Period == kPeriodMonth) {
        NewDate = ClampedDate(Date.year(), Date.month(), value);
        NewPeriod = kPeriodDay;
        return true;
    }
    if (Period == kPeriodYear) {
        // The day is kept for the month view: from 31 May 2023, a cell of 2 opens 28 February
        // 2023.
        NewDate = ClampedDate(Date.year(), std::clamp(value, 1, 12), Date.day());
        NewPeriod = kPeriodMonth;
        return true;
    }
    return false;
}

int LastBatch(int RecordCount, int BatchSize)
{
    if (RecordCount <= 0 || BatchSize <= 0)
        return 0;
    // The minus one keeps a full last batch from adding an empty one: with size 50, 100 records
    // give 1 and 101 give 2.
    return (RecordCount - 1) / BatchSize;
}

QStringList BatchMenuCaptions(int RecordCount, int BatchSize)
{
    QStringList out;
    if (BatchSize <= 0)
        return out;
    for (int i = 0, last = LastBatch(RecordCount, BatchSize); i <= last; ++i)
        out << QStringLiteral("Line  %1-%2").arg(i * BatchSize + 1).arg((i + 1) * BatchSize);
    return out;
}

TBatchButtons BatchButtons(int Batch, int BatchSize, int RecordCount)
{
    TBatchButtons b;
    b.First = b.Previous = b.Next = b.Last = true;
    // Batch 1 of size 50 with 120 records ends at 100, so there is more on both sides and all the
    // buttons are on.
    const int end = (Batch + 1) * BatchSize;
    const QString showing = QStringLiteral("\r\nShowing: %1-%2 of %3").arg(Batch * BatchSize + 1).arg(end).arg(RecordCount);
    if (Batch > 0) {
        b.PreviousHint = QStringLiteral("Previous %1").arg(BatchSize) + showing;
        b.FirstHint = QStringLiteral("First %1").arg(BatchSize);
    } else {
        b.Previous = b.First = false;
    }
    if (end < RecordCount) {
        b.NextHint = QStringLiteral("Next %1").arg(BatchSize) + showing;
        b.LastHint = QStringLiteral("Last %1").arg(BatchSize);
    } else {
        b.Next = b.Last = false;
    }
    // First and Previous go together, as do Next and Last, so testing one of each pair is enough.
    b.Show = b.First || b.Last;
    if (b.Show)
        b.ShowHint = QStringLiteral("Show records");
    return b;
}

int ReportAgeMinutes(const QDateTime &Now, const QDateTime &Refreshed)
{
    return int(std::llabs(Refreshed.secsTo(Now)) / 60);
}

QString ReportAgeText(int Minutes)
{
    return QStringLiteral("The report was updated %1 min. ago. If you want to update it, click on the 'Refresh' button "
                          "or press F5.")
        .arg(Minutes);
}

void TNavHistory::Add(const TReqReport &Request)
{
    // Entries ahead of the current one go first, so the oldest is given up only if the list is
    // still full after that.
    while (!m_entries.isEmpty() && m_position < m_entries.size() - 1)
        m_entries.removeLast();
    if (m_entries.size() > kLimit - 1) {
        m_entries.removeFirst();
        m_position = std::max(0, m_position - 1);
    }
    m_entries.append(Request);
    m_position = int(m_entries.size()) - 1;
}

void TNavHistory::Update(const TReqReport &Request)
{
    if (!m_entries.isEmpty() && m_position >= 0 && m_position < m_entries.size())
        m_entries[m_position] = Request;
}

void TNavHistory::Clear()
{
    m_entries.clear();
    m_position = 0;
}

QList<int> TNavHistory::BackIndices() const
{
    QList<int> out;
    for (int i = m_position - 1; i >= 0; --i)
        out << i;
    return out;
}

QList<int> TNavHistory::ForwardIndices() const
{
    QList<int> out;
    for (int i = m_position + 1; i < m_entries.size(); ++i)
        out << i;
    return out;
}

bool TNavHistory::MoveTo(int Index)
{
    if (Index < 0 || Index >= m_entries.size())
        return false;
    // The entries ahead stay, so the user can go forward again until the next Add.
    m_position = Index;
    return true;
}

} // namespace zb::stat
