#pragma once
// Pre-counted days of a site's recorded views (StatisticsStore.h): what the
// reports read instead of the views themselves.
//
// A day is a day of the site's own time (its bias in minutes: UTC = site
// time + bias), numbered from 1970-01-01. For each day and each dimension
// (hours, pages, referrers, browsers, ...) a row of stat_day_dims holds, key
// by key: the views, the visits that began there, and the sorted lists of
// the visitors (their numbers, stat_visitors.num) and of the visits (their
// numbers) seen there. Distinct visitors and visits of a longer period are
// the union of its days' lists, so every count stays exact; a report reads
// a few lists per day instead of every view.
//
// Entry and exit pages are per visit: a visit is kept under its first page on
// the day of its first view (Entries) and under its last page on the day of
// its last view (Exits), wherever it began: a visit that goes on past
// midnight leaves on the next day.
//
// A day is built from its views (and the half hour after it, which tells
// whether its visits began before it) once: when views are recorded for a
// day that has ended, or by the first report that needs it. Recording views
// for a day marks it unbuilt again (stat_days holds the built days). Blocks
// of another bias than the site's are dropped when views are recorded.

#include <QtCore/QByteArray>
#include <QtCore/QVarLengthArray>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace zb::testing {

class SparseBits;

enum class DayDim : int {
    Hours = 0,           // key: the hour of the day (0-23)
    Day = 1,             // key 0: the whole day; its visits are the visits that began on it
    Pages = 2,           // page text
    Referrers = 3,       // referring address text
    Phrases = 4,         // search phrase text
    PhraseReferrers = 5, // the referring address of the views with a search phrase
    Browsers = 6,
    Systems = 7,
    TrackedPages = 8,    // tracked page id (page groups)
    Entries = 9,         // visits that began on the day, by their first page
    Exits = 10,          // visits whose last view is on the day, by that page
    Continued = 11,      // no longer built (days built before kept visits begun earlier here)
    Robots = 12,         // requests recorded apart, by crawler name or file
    RobotDay = 13,       // key 0: every request recorded apart on the day
};
inline constexpr int kDayDims = 14;

// A day number (days from 1970-01-01 in the site's time) of a UTC second.
qint64 siteDayOf(qint64 utc, int bias);
// The first UTC second of a site day.
inline qint64 siteDayStart(qint64 day, int bias)
{
    return day * 86400 + qint64(bias) * 60;
}

// Views less than this apart are one visit.
inline constexpr qint64 kDayVisitGap = 30 * 60;
// The end of the views a day is built from: the day's own and those of the
// half hour after it (a visit of the day's last half hour that begins only
// there did not go on into the day).
inline qint64 dayViewsEnd(qint64 day, int bias)
{
    return siteDayStart(day + 1, bias) + kDayVisitGap;
}

// A view as a day is built from it (a row of stat_views).
struct DayRow
{
    qint64 time = 0;
    qint64 visit = 0;
    qint64 pageId = 0;
    qint64 visitor = 0; // the visitor's number (stat_visitors.num)
    qint32 page = 0, referrer = 0, phrase = 0, browser = 0, system = 0;
    quint8 kind = 0; // kRobotRow, kVisitStart (StatisticsStore.h)
};

// The working memory of day builds, kept by a caller that builds days again
// and again (one builder at a time uses it): its tables and lists are made
// once for many days.
class DayWork
{
public:
    DayWork();
    ~DayWork();
    DayWork(const DayWork &) = delete;
    DayWork &operator=(const DayWork &) = delete;
    // Gives back what it holds when that is more than `bytes`.
    void trim(size_t bytes);

private:
    friend class DayBuilder;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Builds and stores days of one site (inside the caller's write
// transaction), each replacing what was stored of it; with the caller's
// working memory, or its own.
class DayBuilder
{
public:
    DayBuilder(sqlite3 *db, qint64 siteId, int bias, DayWork *work = nullptr);
    ~DayBuilder();
    DayBuilder(const DayBuilder &) = delete;
    DayBuilder &operator=(const DayBuilder &) = delete;

    // From the views in the store.
    void build(qint64 day);
    // From views at hand: every view of the site with siteDayStart(day) <=
    // time < dayViewsEnd(day), in time order (views of one second in the
    // order recorded), as the store would give them.
    void build(qint64 day, const DayRow *rows, size_t count);

private:
    struct Impl;
    qint64 m_site;
    int m_bias;
    std::unique_ptr<Impl> d;
    DayWork::Impl *m_work;
};

// Makes the tables when missing (inside the caller's transaction).
void createDayTables(sqlite3 *db);

// Marks the days of the site that views at these times change as unbuilt
// (the days of the site's bias; every block of another bias goes).
void markDaysChanged(sqlite3 *db, qint64 siteId, int bias, const std::vector<qint64> &days);
// The days that views at time t change: its own and, within half an hour of
// a day's edge, the neighbour (whose visits it continues or begins).
void daysTouchedBy(qint64 t, int bias, std::vector<qint64> &days);
// Builds and stores the given days of the site (inside the caller's write
// transaction).
void buildDays(sqlite3 *db, qint64 siteId, int bias, const std::vector<qint64> &days);
// The days of [first, end) not built yet.
std::vector<qint64> unbuiltDays(sqlite3 *db, qint64 siteId, int bias, qint64 first, qint64 end);
// The site's bias as stored with the site (0 when it has none).
int siteBias(sqlite3 *db, qint64 siteId);

// One row of a report: views, visits and visitors.
struct RowCount
{
    qint64 views = 0;
    qint64 visits = 0;
    qint64 visitors = 0;
};
using RowCounts = std::unordered_map<qint64, RowCount>;

// The built days [first, end) of a site, read dimension by dimension as a
// report asks (the days must be built: unbuiltDays is empty).
class PeriodDays
{
public:
    PeriodDays(sqlite3 *db, qint64 siteId, int bias, qint64 first, qint64 end);
    ~PeriodDays();
    PeriodDays(const PeriodDays &) = delete;
    PeriodDays &operator=(const PeriodDays &) = delete;

    qint64 firstDay() const { return m_first; }
    qint64 endDay() const { return m_end; }

    // The keys of a dimension over the period.
    std::vector<qint64> keys(DayDim dim);

    // The rows of a dimension: the keys of each day mapped to rows by rowsOf
    // (none, one or several rows per key). Visitors and visits are distinct
    // per row over the period; a list's visits are those that began in the
    // period; a time dimension's (Hours, Day) and the Robots' visits are
    // those that began in the row. Only what `need` names is counted of
    // visits and visitors (0 visits, 1 visitors, 2 neither).
    using RowsOf = std::function<void(qint64 day, qint64 key, QVarLengthArray<qint64, 4> &rows)>;
    enum Need { NeedVisits, NeedVisitors, NeedViews };
    RowCounts count(DayDim dim, Need need, const RowsOf &rowsOf);
    // Entry pages (Entries) of the visits that began in the period, or exit
    // pages (Exits) of the visits that ended in it.
    RowCounts ends(DayDim dim, Need need);
    // Every view of the period, or every request recorded apart: views,
    // visits begun, distinct visitors.
    RowCount totals(bool robots);

    // A dimension's days as read (StatisticsDays.cpp).
    struct Loaded;

private:
    // The dimension's days with the lists named (kVisitorLists, kVisitLists).
    const Loaded &load(DayDim dim, int parts);
    const SparseBits &started();
    sqlite3 *m_db;
    qint64 m_site;
    int m_bias;
    qint64 m_first, m_end;
    std::vector<std::unique_ptr<Loaded>> m_loaded;
    std::unique_ptr<SparseBits> m_started;
};

} // namespace zb::testing
