#pragma once
// What the statistics window computes when the user moves between reports,
// periods and batches, without widgets: the period steps and their dates,
// the weeks of a year for the week picker, drill-down dates, batches and
// their menu, the navigation history and the cache-age decision.
//
//   QDate d = StepPeriod(kPeriodMonth, QDate(2004, 3, 31), -1);   // 2004-02-29
//   TNavHistory h; h.Add(request); h.Back() ...
//
// Week-start flag: 0 = weeks run Monday to Sunday, numbered as in ISO 8601;
// any other value = weeks run Sunday to Saturday, week 1 holding 1 January.
// Pure functions and one plain class; any thread.

#include "tools/statistics/engine/ReqReport.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zb::stat {

// The program's own month names ("January" ..), never the locale's.
QString MonthName(int Month);
// The day reduced to the length of the target month: 29 Feb + 1 year = 28 Feb.
QDate ClampedDate(int Year, int Month, int Day);
// One period back (Direction -1) or forward (+1). Years stay within
// 2000..2100 (the year box's range).
QDate StepPeriod(const QString &Period, const QDate &Date, int Direction);

// The first and last day of the week holding Date.
QPair<QDate, QDate> WeekOf(const QDate &Date, int WeekStartFlag);
// The weeks of Year for the picker, first to last: ISO weeks (the first
// holds 4 January) or Sunday weeks (the first holds 1 January); the list
// ends with the first week that ends on 31 December or in a later year.
QList<QPair<QDate, QDate>> WeeksOfYear(int Year, int WeekStartFlag);
// The week-range date format: the short date format with a two-digit year.
QString WeekRangeFormat(const QString &ShortDateFormat);
// "start - end" of a week in that format.
QString WeekRangeText(const QPair<QDate, QDate> &Week, const QString &ShortDateFormat);

// A click on a time-series row: the date and period it opens. Row is the
// row's "ColumnForDefaultSort", CellValue the clicked cell's number (1 when
// not a number). False for a period that does not drill down.
bool DrillDown(const QString &Period, const QDate &Date, int WeekStartFlag, int Row, const QString &CellValue,
               QDate &NewDate, QString &NewPeriod);

// ---- batches (Batch counts from 0)
// The last batch: (RecordCount - 1) div BatchSize; 0 without rows or size.
int LastBatch(int RecordCount, int BatchSize);
// "Line  1-50", "Line  51-100", ... for batches 0..LastBatch.
QStringList BatchMenuCaptions(int RecordCount, int BatchSize);
struct TBatchButtons
{
    bool First = false, Previous = false, Show = false, Next = false, Last = false;
    QString FirstHint, PreviousHint, ShowHint, NextHint, LastHint;
};
TBatchButtons BatchButtons(int Batch, int BatchSize, int RecordCount);

// ---- the cache decision
// Whole minutes between now and the refresh (absolute).
int ReportAgeMinutes(const QDateTime &Now, const QDateTime &Refreshed);
// "The report was updated %s min. ago. ..." for that many minutes.
QString ReportAgeText(int Minutes);

// ---- the navigation history: at most 31 entries, oldest first.
class TNavHistory
{
public:
    static constexpr int kLimit = 31;
    // A copy of Request becomes the new current entry; entries after the
    // current one go, and the oldest goes when the list is full.
    void Add(const TReqReport &Request);
    // The current entry takes Request; nothing while the list is empty.
    void Update(const TReqReport &Request);
    void Clear();
    int Count() const { return int(m_entries.size()); }
    int Position() const { return m_position; }
    const TReqReport &Entry(int Index) const { return m_entries[Index]; }
    TReqReport &Current() { return m_entries[m_position]; }
    // Indices of the Back menu (nearest first) and of the Forward menu.
    QList<int> BackIndices() const;
    QList<int> ForwardIndices() const;
    // Makes Index the current entry (a replay); false when out of range.
    bool MoveTo(int Index);

private:
    QList<TReqReport> m_entries;
    int m_position = 0;
};

} // namespace zb::stat
