#pragma once
// TReqReport: one report request of the statistics window, the record the
// request job copies, the cache names its files after and the navigation
// history keeps. Period and counting are the window's captions; compare them
// with the constants below, never with other literals.

#include <QtCore/QDate>
#include <QtCore/QString>

namespace zb::stat {

// The window's captions of the periods and the counting kinds.
inline const QString kPeriodDay = QStringLiteral("Day");
inline const QString kPeriodWeek = QStringLiteral("Week");
inline const QString kPeriodMonth = QStringLiteral("Month");
inline const QString kPeriodYear = QStringLiteral("Year");
inline const QString kCountVisitors = QStringLiteral("Visitors");
inline const QString kCountVisits = QStringLiteral("Visits");
inline const QString kCountViews = QStringLiteral("Views");

struct TReqReport
{
    int SiteId = 0;
    QString ReportCode;   // the catalogue's code, sent as id_report
    QString ReportName;
    QString Note;         // kept with a history entry; not sent
    QDate Date;           // the reporting date
    QString ExtraParams;  // drill-down pairs joined by "&", as the report link gave them
    QString Period;       // kPeriodDay .. kPeriodYear
    QString Visitors;     // kCountVisitors, kCountVisits, kCountViews
    bool FullAnalysis = false;
    bool UseBatch = false;
    int Batch = 0;        // from 1
    int BatchSize = 0;
    int RecordCount = 0;
    QString PageGroup;    // empty: all pages
    int RowNo = 0;
    int TopRow = 0;
};

} // namespace zb::stat
