#pragma once
// The report cache: every report the data centre delivers is stored here
// before it is shown, and the window always shows it from here. Reports of
// finished periods (by the data centre's last processing time, in the site's
// time zone) go to "Complete" and are never asked for again; reports of
// running periods go to "Partial" and are refreshed.
//
//   <root>Complete|Partial/<site>/[<page group>]/<code>/[<n>/]<name>.dat
//                                                       <name>Add.dat
//   <root>Complete|Partial/<site>/[<page group>]/<code>/index.dat
//
// <root> is the core path's "Stat/Cache/" (StatCacheRoot). <n> numbers the
// drill-down parameter texts of a report in index.dat. Every file is a table
// file (StatTables.h), written through a temporary file and renamed, so a
// reader on the main thread and a writer on a worker never see half a file.
//
// Texts that become path parts (site, page group, report code) must be
// plain names: StoreReport raises and LoadReportFromCache misses for a part
// that holds "/", "\", a NUL or is "." or "..".
//
// Times are date-time values (days since 1899-12-30, local, as the dataset
// engine keeps them); a spider time of 0 means "unknown".

#include "tools/statistics/engine/ReqReport.h"

#include "platform/dataset/DataSet.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <stdexcept>

namespace zb::stat {

// CorePath + "/Stat/Cache/".
QString StatCacheRoot(const QString &CorePath);

// A name that may stand as one folder or file name: not empty, not "." or
// "..", no "/", "\" or NUL.
bool IsSafePathPart(const QString &Part);

// The first day of Date's week: Monday when WeekStartDay is 0, else Sunday.
QDate WeekStart(const QDate &Date, int WeekStartDay);

// Whether the report of Period for ReportDate is still running at SiteTime.
bool IsPartialPeriod(const QString &Period, int WeekStartDay, double SiteTime, const QDate &ReportDate);
// "Partial/" or "Complete/" folder of the request (with the trailing "/"):
// the period test for SpiderTime moved into the site's zone (Bias minutes).
QString CacheFolder(const QString &CacheRoot, const TReqReport &Request, int Bias, int WeekStartDay,
                    double SpiderTime);
// "yyyymmdd" of the period's first day, the code padded to 5 with "0", the
// period letter, "vr"/"vt"/"vs", "f"/"n", the batch as 5 digits, and for a
// sub-report "SubRep" + Part.
QString CacheFileName(const TReqReport &Request, int Part, int WeekStartDay);

// The answer's values of one part, under the main report's key names
// ("statistic_html_table_data", "hl_txt", ...; the sub-report's keys with
// their "_sub_report_1" suffix removed).
using TAnswerValues = QList<QPair<QString, QString>>;
QString AnswerValue(const TAnswerValues &Values, const QString &Key, bool *Present = nullptr);

// Stores one part of an answer; Now is the local storing time written as
// "ReportDateUpdate". Raises on a folder or file that cannot be made or on a
// path part that is not a plain name.
void StoreReport(const QString &CacheRoot, const TReqReport &Request, int Part, const TAnswerValues &Values,
                 int Bias, int WeekStartDay, double SpiderTime, const QDateTime &Now);

struct TCachedReport
{
    zb::dataset::DataSet Rows;
    QList<QPair<QString, QString>> Params; // the Add.dat rows in order
    QDateTime UpdateTime;                  // partial reports only; invalid when unknown
    int Bias = 0;                          // "GMTDif"
};
// Loads one part of Request from the Complete or the Partial tree. A file
// that exists but does not load removes the request's main and sub-report
// files from that tree and misses.
bool LoadReportFromCache(const QString &CacheRoot, const TReqReport &Request, int Part, bool Complete,
                         int WeekStartDay, TCachedReport &Out);

// The size in bytes of the table file LoadReportFromCache would read for
// that part, -1 when there is none. Nothing is loaded.
qint64 CachedReportSize(const QString &CacheRoot, const TReqReport &Request, int Part, bool Complete,
                        int WeekStartDay);

// Removes the cached data of report Code in every site folder of both trees
// (a code that is not a plain name removes nothing). Answers how many report
// folders went.
int DeleteCachedReport(const QString &CacheRoot, const QString &Code);

} // namespace zb::stat
