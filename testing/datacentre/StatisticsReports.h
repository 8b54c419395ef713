#pragma once
// The report catalogue of the statistics service and the reports computed
// from the recorded visits (StatisticsStore.h), in the forms the client
// stores: tables as client-dataset XML packets.
//
// Catalogue: categories, reports and report parameters, authored here; its
// revision is kCatalogueRevision. Report codes are decimal texts; a report's
// id_report is the same number.
//
// Counting: "visitor" counts distinct visitors, "visit" distinct visits,
// "surf" page views. Periods are the site's days, weeks (from Monday, or
// from Sunday with the site's week start 1), months and years in the site's
// time (UTC minus the site's bias in minutes).

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <optional>

namespace zb::testing {

class StatisticsStore;

inline constexpr const char *kCatalogueRevision = "1";

enum class StatPeriod { Day, Week, Month, Year };
enum class StatCount { Visitors, Visits, Views };

// One column of a packet: its name and type ("string", "i4" or "r8").
struct StatColumn
{
    QString name;
    QString type;
};

struct StatTable
{
    QList<StatColumn> columns;
    QList<QVariantList> rows; // QString, qint64 or double per column
};

// The client-dataset XML packet of a table on one line: string widths are
// the longest value's (at least 1); values have "&", "<", ">", quotes and
// line breaks as entities.
QString tablePacket(const StatTable &table);

// The catalogue's three packets; ids (codes, or category ids for the
// categories) limit them to those entries, empty: all.
QString categoriesPacket(const QStringList &ids = {});
QString reportsPacket(const QStringList &ids = {});
QString reportParamsPacket(const QStringList &ids = {});
bool isReportCode(const QString &code);

struct StatRequest
{
    qint64 siteId = 0;
    QDate date;
    QString reportCode;
    StatPeriod period = StatPeriod::Day;
    StatCount count = StatCount::Visitors;
    bool fullAnalysis = false;
    int batch = 0;       // 0: every row
    qint64 pageId = 0;   // drill-down "page": only views of that page text number; 0: all
    QString pageGroup;   // only views of tracked pages in that group; empty: all
    int bias = 0;        // the site's bias in minutes: UTC = site time + bias
    int weekStart = 0;   // 0 Monday, 1 Sunday
    QString siteHost;    // referrers from this host are the site's own
    // Page ids of the site by page-group id (for the group filter and report).
    QHash<QString, QList<qint64>> groupPages;
    QHash<QString, QString> groupNames;
};

// One table of a report with the values the client keeps beside it.
struct StatPart
{
    StatTable table;
    QString caption;      // statistic_html_caption_data
    QString tableCaption; // statistic_html_table_caption
    QString summary;      // statistic_html_all_up
    bool totalsRow = false;
    qint64 records = 0; // count_records: rows of the whole report, totals row left out
    qint64 lines = 0;   // count_lines: rows of this batch, totals row left out
    QString minPeriod, maxPeriod;
};

struct StatReport
{
    // 0: no information for the period; 1: the date is not in the recorded
    // range (after the site's today); nothing: main holds the report.
    std::optional<int> emptyReason;
    StatPart main;
    std::optional<StatPart> sub;
};

// now: UTC seconds, the data centre's processing time.
StatReport computeReport(StatisticsStore &stats, const StatRequest &request, qint64 now);

// The first UTC second of the period around the date and the first after it.
std::pair<qint64, qint64> periodRange(StatPeriod period, const QDate &date, int weekStart, int bias);

} // namespace zb::testing
