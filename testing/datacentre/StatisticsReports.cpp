/*
 * Computes the site statistics reports as tables, and writes tables and the report catalogue as
 * XML packets. computeReport finds the report's definition in kReports, turns the requested period
 * into a half-open time range and gets its Counts from pre-counted days or, for one page or page
 * group, from a scan of the views. The counts are keyed by plain numbers (time buckets, text
 * numbers or group numbers), which computeReport turns into labelled rows; buildPart then sorts
 * them, cuts a batch and adds shares and totals. Both ways of counting must therefore give the
 * same keys for the same report.
 */
#include "testing/datacentre/StatisticsReports.h"

#include "testing/datacentre/SearchEngines.h"
#include "testing/datacentre/StatisticsDays.h"
#include "testing/datacentre/StatisticsStore.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QTimeZone>
#include <QtCore/QUrl>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

namespace zb::testing {

namespace {

// What a report's rows are.
enum class Kind {
    // The order carries meaning: tally takes the kinds up to Years as time rows, and
    // reportParamsPacket takes those from Pages on as lists of items. A new kind has to go on the
    // right side of that border.
    Series,   // the period's hours (day), days (week, month) or months (year)
    Hours,    // the 24 hours of the day, over the whole period
    Weekdays, // the 7 days of the week, over the whole period
    Weeks,    // the weeks that meet the period
    Months,   // the 12 months of the year
    Years,    // every year from the site's first view to the date's
    Pages,
    EntryPages,
    ExitPages,
    PageGroups,
    Referrers,
    Phrases,
    Browsers,
    Systems,
    Robots,
};

struct Category
{
    // ReportDef::category refers to this number, so changing it here alone leaves reports without
    // their category.
    int id;
    const char *name;
    const char *title;
};

const Category kCategories[] = {
    {1, "Traffic", "Visitors, visits and page views over time"},
    {2, "Pages", "Pages, entry and exit pages and page groups"},
    {3, "Sources", "Referring sites and search phrases"},
    {4, "Systems", "Browsers and operating systems"},
};

// Bits for ReportDef::periods: W | M | Y is 14, a report offered for everything but the day.
enum Periods { D = 1, W = 2, M = 4, Y = 8, All = D | W | M | Y };

// One report as data. The catalogue packets publish most of these values, while the counting
// functions look only at the kind.
struct ReportDef
{
    // Matched as text by findReport and also sent as a number in id_report, so it has to be
    // written in decimal digits.
    const char *code;
    int category;
    const char *name;
    const char *description;
    Kind kind;
    // Published as the flags period_day to period_year; computeReport itself goes by the request's
    // period, whatever these bits say.
    int periods;
    const char *periodDefault;
    const char *column; // name of the first column (an XML name: fields are row attributes)
    const char *fixedType; // "d", "w", "y": a fixed time series; "": the period's; nullptr: none
    bool group = false;  // page groups apply
    // Published as ViewByBatch; the cut in buildPart follows the batch number of the request.
    bool batched = false;
};

// The order here is the order of the catalogue: reportsPacket numbers id_num by it, so report "10"
// is number 7. The link of a page row names report 1, so that code has to stay with the time
// series.
const ReportDef kReports[] = {
    {"1", 1, "Traffic by periods", "Hours of a day, days of a week or month, months of a year", Kind::Series, All,
     "week", "Period", ""},
    {"2", 1, "By hours", "The hours of the day over the period", Kind::Hours, All, "day", "Hour", "d"},
    {"3", 1, "By days of the week", "The days of the week over the period", Kind::Weekdays, W | M | Y, "month",
     "Day", "w"},
    {"4", 1, "By weeks", "The weeks of the month or year", Kind::Weeks, M | Y, "month", "Week", nullptr},
    {"5", 1, "By months", "The months of the year", Kind::Months, Y, "year", "Month", "y"},
    {"6", 1, "By years", "Every year since the first recorded visit", Kind::Years, Y, "year", "Year", nullptr},
    {"10", 2, "Pages", "Pages by their views", Kind::Pages, All, "month", "Page", nullptr, true, true},
    {"11", 2, "Entry pages", "The pages where visits began", Kind::EntryPages, All, "month", "Entry", nullptr,
     true, true},
    {"12", 2, "Exit pages", "The pages where visits ended", Kind::ExitPages, All, "month", "Exit", nullptr, true,
     true},
    {"13", 2, "Page groups", "Views of the tracked pages by page group", Kind::PageGroups, All, "month", "Group", nullptr},
    {"20", 3, "Referrers", "The addresses that brought visitors", Kind::Referrers, All, "month", "Referrer", nullptr,
     false, true},
    {"21", 3, "Search phrases", "The search phrases that brought visitors, and their search engines", Kind::Phrases,
     All, "month", "Phrase", nullptr, false, true},
    {"30", 4, "Browsers", "Browsers of the visitors", Kind::Browsers, All, "month", "Browser", nullptr},
    {"31", 4, "Operating systems", "Operating systems of the visitors", Kind::Systems, All, "month",
     "System", nullptr},
    {"32", 4, "Robots", "Crawlers, and requests for robots.txt, sitemaps and other files no visitor asks for",
     Kind::Robots, All, "month", "Robot", nullptr, false, true},
};

// Published as BatchSize and used by buildPart to cut the rows, so the reader and the report count
// batches alike.
constexpr int kBatchSize = 25;

// Walks kReports and returns a pointer into that static table, valid for the whole run, or nullptr
// for an unknown code. The comparison is exact, so "01" does not find "1".
const ReportDef *findReport(const QString &code)
{
    for (const ReportDef &r : kReports) {
        if (code == QLatin1String(r.code))
            return &r;
    }
    return nullptr;
}

QString escapeAttribute(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&apos;"); break;
        // An XML parser turns a bare line break in an attribute into a space. Written as character
        // references, CR and LF reach the reader unchanged.
        case '\r': out += QLatin1String("&#013;"); break;
        case '\n': out += QLatin1String("&#010;"); break;
        default: out += c;
        }
    }
    return out;
}

// Shares and changes are doubles and go out with two decimals, so 33.3333 becomes 33.33; other
// values use QVariant's own text. tablePacket takes both the column widths and the cell texts from
// here, which keeps them in step.
QString valueText(const QVariant &v)
{
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'f', 2);
    return v.toString();
}

// Common part of the catalogue packets. rowsOf is handed a function that takes an id and a row and
// keeps the row when ids is empty or contains the id. Callers that number their rows do so before
// this filter, so a row keeps its number when it is asked for alone.
template <typename Fn>
QString catalogueTable(const QList<StatColumn> &columns, const QStringList &ids, Fn rowsOf)
{
    StatTable t;
    t.columns = columns;
    rowsOf([&](const QString &id, QVariantList row) {
        if (ids.isEmpty() || ids.contains(id))
            t.rows.append(std::move(row));
    });
    return tablePacket(t);
}

// A set of non-negative 64-bit ids: open addressing with linear probing,
// kept at most half full. Counting a month of views inserts a million ids
// or more; a node per id would cost more than the scan.
class IdSet
{
public:
    // The id must not be -1, the mark of a free slot: place would take it as already present and
    // it would not be counted.
    void insert(qint64 id)
    {
        // Tested before the id is known to be new, so a duplicate can grow the table too. The
        // first insert makes 16 slots; they take 8 ids, and the next insert finds (8 + 1) * 2 = 18
        // > 16 and doubles them.
        if ((m_count + 1) * 2 > qsizetype(m_ids.size()))
            grow();
        if (place(m_ids, id))
            ++m_count;
    }
    // Unites two sets, so an id that is in both counts once. other must be a different set,
    // because insert may replace the table that this loop walks.
    void insertAll(const IdSet &other)
    {
        for (qint64 id : other.m_ids) {
            if (id != kEmpty)
                insert(id);
        }
    }
    qint64 size() const { return m_count; }

private:
    static constexpr qint64 kEmpty = -1;
    // Returns true when the id was new. The mask works as a modulo only while the table size is a
    // power of two, and the endless loop ends only because some slot is free; insert and grow keep
    // both conditions.
    static bool place(std::vector<qint64> &table, qint64 id)
    {
        const size_t mask = table.size() - 1;
        // A multiplicative hash spreads ids that differ in their high bits only.
        for (size_t i = size_t((quint64(id) * 0x9E3779B97F4A7C15ULL) >> 20) & mask;; i = (i + 1) & mask) {
            if (table[i] == id)
                return false;
            if (table[i] == kEmpty) {
                table[i] = id;
                return true;
            }
        }
    }
    // A slot depends on the table size, so the ids are placed anew instead of copied. m_count does
    // not change, as the ids stay the same.
    void grow()
    {
        std::vector<qint64> bigger(std::max<size_t>(16, m_ids.size() * 2), kEmpty);
        for (qint64 id : m_ids) {
            if (id != kEmpty)
                place(bigger, id);
        }
        m_ids.swap(bigger);
    }
    std::vector<qint64> m_ids;
    qint64 m_count = 0;
};

// A set of small numbers (ViewRow's indexes) as bits.
class IndexSet
{
public:
    // True when the index was not in the set.
    bool insert(quint32 index)
    {
        // Index 70 falls in word 1 (70 >> 6) at bit 6 (70 & 63). The memory follows the largest
        // index and not the number of entries, so the set suits small, dense indexes.
        const size_t word = index >> 6;
        if (word >= m_words.size())
            m_words.resize(std::max(word + 1, m_words.size() * 2), 0);
        const quint64 bit = quint64(1) << (index & 63);
        if (m_words[word] & bit)
            return false;
        m_words[word] |= bit;
        ++m_count;
        return true;
    }
    qint64 size() const { return m_count; }
    bool contains(quint32 index) const
    {
        const size_t word = index >> 6;
        // An index past the last word is simply absent; the size is tested first so that no word
        // is read out of range.
        return word < m_words.size() && (m_words[word] & (quint64(1) << (index & 63)));
    }

private:
    std::vector<quint64> m_words;
    qint64 m_count = 0;
};

// One count of views, visits and visitors.
struct Tally
{
    // Counted whatever the request asks for. Of the two sets, only the one named by the count
    // given to add is filled.
    qint64 views = 0;
    IdSet visits;
    IdSet visitors;

    // visit and visitor: their indexes (ViewRow); countsVisit: the visit
    // belongs to this row (see tally)
    void add(qint64 visit, qint64 visitor, StatCount count, bool countsVisit = true)
    {
        ++views;
        if (count == StatCount::Visits && countsVisit)
            visits.insert(visit);
        else if (count == StatCount::Visitors)
            visitors.insert(visitor);
    }
    qint64 value(StatCount count) const
    {
        switch (count) {
        case StatCount::Visitors: return visitors.size();
        case StatCount::Visits: return visits.size();
        case StatCount::Views: break;
        }
        return views;
    }
};

// What one scan of the views gives. The totals are kept apart from the rows because rows cannot be
// summed: a visitor seen on two days is in two rows but only once in visitors.
struct Tallies
{
    std::unordered_map<qint64, Tally> rows; // nodes stay where they are as rows are added
    // Every view of the period that the filters let through, counted all three ways.
    qint64 views = 0;
    IndexSet visits, visitors;
    // Search phrases: their views by referring address.
    std::unordered_map<qint64, Tally> referrers;
};

// The UTC second at which a site day begins. bias is the number of minutes to add to site time to
// get UTC: with -120 the day begins at 22:00 UTC of the day before. The offset is the same for all
// days, so each has 86400 seconds, and the bucket divisions in tally rely on that.
qint64 localMidnight(const QDate &day, int bias)
{
    return QDateTime(day, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() + qint64(bias) * 60;
}

// The first day of the period that holds the date. Qt numbers Monday 1 to Sunday 7: for a
// Wednesday, weekStart 0 goes back (3 - 1) % 7 = 2 days to Monday, and any other value goes back 3
// % 7 = 3 days to Sunday.
QDate periodStart(StatPeriod period, const QDate &date, int weekStart)
{
    switch (period) {
    case StatPeriod::Day: return date;
    case StatPeriod::Week: return date.addDays(-((date.dayOfWeek() - (weekStart ? 0 : 1)) % 7));
    case StatPeriod::Month: return QDate(date.year(), date.month(), 1);
    case StatPeriod::Year: return QDate(date.year(), 1, 1);
    }
    return date;
}

// Expects a result of periodStart: a month or year then begins on a 1st, and adding one lands on a
// 1st again. The returned day lies outside the period.
QDate periodEnd(StatPeriod period, const QDate &start)
{
    switch (period) {
    case StatPeriod::Day: return start.addDays(1);
    case StatPeriod::Week: return start.addDays(7);
    case StatPeriod::Month: return start.addMonths(1);
    case StatPeriod::Year: return start.addYears(1);
    }
    return start.addDays(1);
}

// A report's range in two forms that have to agree: site days for the calendar and UTC seconds for
// the views. Both are half-open, so a view at exactly to belongs to the next period.
struct Bounds
{
    QDate first; // site days
    QDate end;   // first day after
    qint64 from = 0, to = 0;
};

// The requested period, except for the report by years: that one runs from January 1 of the first
// view's year to the end of the date's year, whatever period was asked for.
Bounds reportBounds(const ReportDef &def, const StatRequest &q, StatisticsStore &stats)
{
    Bounds b;
    b.first = periodStart(q.period, q.date, q.weekStart);
    b.end = periodEnd(q.period, b.first);
    if (def.kind == Kind::Years) {
        // Zero stands for a site without views; the start of the requested period then serves as
        // the first day.
        const qint64 firstView = stats.firstViewTime(q.siteId);
        const QDate firstDay = firstView ? QDateTime::fromSecsSinceEpoch(firstView - qint64(q.bias) * 60, Qt::UTC).date()
                                         : b.first;
        // A date before the first view would otherwise put the start after the end. With a first
        // view in 2022 and a date in 2020, the range is 2020 alone.
        b.first = QDate(std::min(firstDay.year(), q.date.year()), 1, 1);
        b.end = QDate(q.date.year() + 1, 1, 1);
    }
    b.from = localMidnight(b.first, q.bias);
    b.to = localMidnight(b.end, q.bias);
    return b;
}

// The rows of a full period, before computeReport drops those still to come. A month takes its
// length from first: 29 rows for February 2024.
int seriesRows(StatPeriod period, const QDate &first)
{
    switch (period) {
    case StatPeriod::Day: return 24;
    case StatPeriod::Week: return 7;
    case StatPeriod::Month: return first.daysInMonth();
    case StatPeriod::Year: return 12;
    }
    return 0;
}

// Scans the views of the range once and counts them by row key. A view passes the robot test, then
// the page and group filters, and then gets its key from the report's kind. Entry and exit pages
// cannot be keyed view by view, so they are collected per visit and added after the scan. The
// views have to arrive in time order: what counts as a visit's first or last view depends on it.
Tallies tally(StatisticsStore &stats, const ReportDef &def, const StatRequest &q, const Bounds &b)
{
    Tallies t;
    QHash<qint64, QList<qint64>> groupsOfPage; // page id -> group ids as numbers
    QHash<QString, qint64> groupIndex;
    qint64 n = 0;
    for (auto it = q.groupPages.cbegin(); it != q.groupPages.cend(); ++it) {
        // Groups are numbered from 1 in the order of groupPages. countsOfDays and computeReport
        // repeat this walk, and all three have to agree, since the numbers are the row keys of the
        // page group report.
        const qint64 g = ++n;
        groupIndex.insert(it.key(), g);
        for (qint64 page : *it)
            groupsOfPage[page].append(g);
    }
    // 0 means no group filter. An unknown group gives -1, which no page carries, so every view is
    // left out instead of every view being let through.
    const qint64 onlyGroup = q.pageGroup.isEmpty() ? 0 : groupIndex.value(q.pageGroup, -1);
    const qint64 biasSeconds = qint64(q.bias) * 60;
    // The week that holds the first day may begin before the period. For March 2024 with Monday
    // weeks it begins on February 26, so March 1 gets key 0 and March 4 gets key 1.
    const qint64 firstWeek = localMidnight(periodStart(StatPeriod::Week, b.first, q.weekStart), q.bias);
    struct VisitEnds
    {
        qint64 visitor;
        qint32 first, last;
    };
    QHash<qint64, VisitEnds> ends;
    // Exit pages: a visit leaves at its last view, wherever it began; one
    // seen in the half hour after the period went on past it.
    struct VisitExit
    {
        qint64 visitor;
        qint32 page;
        qint64 pageId;
    };
    const bool exitPages = def.kind == Kind::ExitPages;
    QHash<qint64, VisitExit> exits;
    // Visits with a view at or after the period's end: what exits holds for them is not where they
    // left.
    QSet<qint64> goesOn;
    const StatCount count = q.count;

    // Rows come in time order: a time bucket is mostly the one of the row before.
    qint64 lastKey = -1;
    Tally *lastTally = nullptr;
    // A visit belongs to the period, hour and day where it starts: a time
    // row counts it at its first view only, a list row when the visit began
    // in the period. So a month's day rows add up to the month. Of one page
    // or page group, a visit that began in the period counts at its first
    // view there, wherever it came in.
    const bool timeRows = def.kind <= Kind::Years;
    const bool filtered = q.pageId != 0 || onlyGroup != 0;
    // started holds the visits whose first view lies in the period, shown those already counted
    // behind a page or group filter.
    IndexSet started, shown;
    auto add = [&](qint64 key, const ViewRow &r, bool countsVisit) {
        if (key != lastKey || !lastTally) {
            lastTally = &t.rows[key];
            lastKey = key;
        }
        lastTally->add(r.visitIndex, r.visitorIndex, count, countsVisit);
    };
    const bool robots = def.kind == Kind::Robots;
    // Handles one view. The order of the steps matters: exits and started are updated before the
    // page and group filters, because a visit may begin or end on another page than the one asked
    // for.
    auto one = [&](const ViewRow &r) {
        // Requests recorded apart count in the Robots report only.
        if (((r.kind & kRobotRow) != 0) != robots)
            return;
        if (exitPages) {
            // Only the exit report scans past the end. These views show that a visit went on, and
            // they must not reach the totals.
            if (r.time >= b.to) {
                goesOn.insert(r.visitIndex);
                return;
            }
            // Each later view of a visit overwrites the one before, so its last view in the period
            // remains when the scan ends.
            exits[r.visitIndex] = {r.visitorIndex, r.page, r.pageId};
        }
        const bool starts = (r.kind & kVisitStart) != 0;
        if (starts)
            started.insert(r.visitIndex);
        if (q.pageId && r.page != q.pageId)
            return;
        if (onlyGroup && !groupsOfPage.value(r.pageId).contains(onlyGroup))
            return;
        const bool inPeriod = starts || started.contains(r.visitIndex);
        // Without a filter, the starting view itself counts the visit. Behind a filter the start
        // may be on a page that is left out, so the first view let through counts it. shown.insert
        // is true once per visit and is reached only for visits that began in the period.
        const bool firstHere = filtered ? inPeriod && shown.insert(r.visitIndex) : starts;
        ++t.views;
        if (firstHere)
            t.visits.insert(r.visitIndex);
        // A visitor counts wherever the visit began, so a period can have visitors whose visits
        // belong to the period before.
        t.visitors.insert(r.visitorIndex);
        const qint64 local = r.time - biasSeconds;
        // Rounds down before 1970 too: for local = -1, (-1 - 86399) / 86400 gives -1, which is
        // December 31, 1969, where a plain division would give day 0.
        auto day = [&] { return QDate(1970, 1, 1).addDays(local >= 0 ? local / 86400 : (local - 86399) / 86400); };
        qint64 key = -1;
        switch (def.kind) {
        case Kind::Series:
            switch (q.period) {
            case StatPeriod::Day: key = (r.time - b.from) / 3600; break;
            case StatPeriod::Week:
            case StatPeriod::Month: key = (r.time - b.from) / 86400; break;
            case StatPeriod::Year: key = day().month() - 1; break;
            }
            break;
        // Adding a day before the second modulo brings negative times into range: -3600 becomes
        // 82800, hour 23.
        case Kind::Hours: key = ((local % 86400) + 86400) % 86400 / 3600; break;
        // The same shift as in periodStart, so key 0 is the first day of the week.
        case Kind::Weekdays: key = (day().dayOfWeek() - (q.weekStart ? 0 : 1)) % 7; break;
        case Kind::Weeks: key = (r.time - firstWeek) / (7 * 86400); break;
        case Kind::Months: key = day().month() - 1; break;
        case Kind::Years: key = day().year(); break;
        case Kind::Pages: key = r.page; break;
        // The view is already in the totals; the rows are made from exits after the scan.
        case Kind::ExitPages: return;
        case Kind::EntryPages: {
            // Visits that began in the period.
            auto it = ends.find(r.visitIndex);
            if (it == ends.end()) {
                // Only a starting view opens an entry, so a visit carried over from before the
                // period, or one that began on a page the filters leave out, gets none.
                if (starts)
                    ends.insert(r.visitIndex, {r.visitorIndex, r.page, r.page});
            } else {
                it->last = r.page;
            }
            return;
        }
        case Kind::PageGroups:
            // A page in several groups counts in each of them, so the rows may add up to more than
            // the total.
            for (qint64 g : groupsOfPage.value(r.pageId))
                t.rows[g].add(r.visitIndex, r.visitorIndex, count, inPeriod);
            return;
        case Kind::Referrers: key = r.referrer; break;
        case Kind::Phrases:
            // Views with a phrase are counted by referring address as well; countsOfViews turns
            // these tallies into search engines.
            if (r.phrase)
                t.referrers[r.referrer].add(r.visitIndex, r.visitorIndex, count, inPeriod);
            key = r.phrase;
            break;
        case Kind::Browsers: key = r.browser; break;
        case Kind::Systems: key = r.system; break;
        case Kind::Robots: key = r.browser; break;
        }
        // 0 is the first bucket of a time series. In a list a key of 0 gets no row, as for a view
        // without a phrase, but the view stays in the totals.
        if (key > 0 || (key == 0 && timeRows))
            add(key, r, timeRows ? firstHere : inPeriod);
    };
    // The exit report reads kDayVisitGap further to learn which visits go on past the end. The
    // views come in pieces, and the state captured above carries over from one piece to the next.
    stats.scan(q.siteId, b.from, exitPages ? b.to + kDayVisitGap : b.to, [&](const ViewRow *rows, qsizetype n) {
        for (qsizetype i = 0; i < n; ++i)
            one(rows[i]);
    });
    // Each visit is added once, so the views of such a row are the number of visits that entered
    // there, not the views of the page.
    for (auto it = ends.cbegin(); it != ends.cend(); ++it)
        t.rows[it->first].add(it.key(), it->visitor, count);
    for (auto it = exits.cbegin(); it != exits.cend(); ++it) {
        // The filters apply to the exit page itself here, because exits were recorded before any
        // filter.
        if (goesOn.contains(it.key()) || (q.pageId && it->page != q.pageId)
            || (onlyGroup && !groupsOfPage.value(it->pageId).contains(onlyGroup)))
            continue;
        t.rows[it->page].add(it.key(), it->visitor, count);
    }
    return t;
}

// The result also names a column, and so an attribute in the packet: it has to be a valid XML
// name, without spaces.
QString countName(StatCount c)
{
    switch (c) {
    case StatCount::Visitors: return QStringLiteral("Visitors");
    case StatCount::Visits: return QStringLiteral("Visits");
    case StatCount::Views: break;
    }
    return QStringLiteral("Views");
}

// first is the period's first day, so a week is named by the day it begins on, as in "week of
// 2024-02-26".
QString periodText(StatPeriod p, const QDate &first)
{
    switch (p) {
    case StatPeriod::Day: return first.toString(QStringLiteral("yyyy-MM-dd"));
    case StatPeriod::Week: return QStringLiteral("week of %1").arg(first.toString(QStringLiteral("yyyy-MM-dd")));
    case StatPeriod::Month: return first.toString(QStringLiteral("yyyy-MM"));
    case StatPeriod::Year: return QString::number(first.year());
    }
    return {};
}

// A whole of 0 gives 0 instead of a division by zero; 1 of 3 goes out as 33.33.
double share(qint64 part, qint64 whole)
{
    return whole > 0 ? double(part) * 100.0 / double(whole) : 0.0;
}

struct RowOut
{
    qint64 key;
    QString label;
    QString link;  // hlink (an address) or rlink (a report link); empty: none
    qint64 value;
    // Stays 0 where the rows are not compared one by one, as for weeks and years.
    qint64 previous;
};

// Builds a part from labelled rows: the label column (with its link column
// when linkName is set), the count, its share, and with full analysis the
// previous period's count and the change in percent; a totals row last.
StatPart buildPart(const QString &labelName, const QString &linkName, QList<RowOut> rows, qint64 total,
                   qint64 previousTotal, const StatRequest &q, bool sortByValue)
{
    StatPart p;
    if (sortByValue) {
        // Equal counts are ordered by label. That gives a fixed order, so a row does not move
        // between batches that are asked for one at a time.
        std::stable_sort(rows.begin(), rows.end(), [](const RowOut &a, const RowOut &b) {
            return a.value != b.value ? a.value > b.value : a.label < b.label;
        });
    }
    // records counts the rows of all batches and lines those of this one; neither includes the
    // totals row.
    p.records = rows.size();
    const bool batched = q.batch > 0;
    // Batches count from 1: batch 2 takes rows 25 to 49, counted from 0. Past the last row, mid
    // gives an empty list.
    if (batched)
        rows = rows.mid(qsizetype(q.batch - 1) * kBatchSize, kBatchSize);
    p.lines = rows.size();
    p.table.columns.append({labelName, QStringLiteral("string")});
    if (!linkName.isEmpty())
        p.table.columns.append({linkName, QStringLiteral("string")});
    p.table.columns.append({countName(q.count), QStringLiteral("i4")});
    p.table.columns.append({QStringLiteral("percent"), QStringLiteral("r8")});
    if (q.fullAnalysis) {
        p.table.columns.append({QStringLiteral("Previous"), QStringLiteral("i4")});
        p.table.columns.append({QStringLiteral("Change"), QStringLiteral("r8")});
    }
    // Adds the cells in the order of the columns above and under the same conditions, because
    // tablePacket joins them by position. The change is 0 when there was nothing before; from 20
    // to 30 it is 10 * 100 / 20 = 50.
    auto addRow = [&](const QString &label, const QString &link, qint64 value, qint64 previous) {
        QVariantList row{label};
        if (!linkName.isEmpty())
            row.append(link);
        row.append(value);
        row.append(share(value, total));
        if (q.fullAnalysis) {
            row.append(previous);
            row.append(previous > 0 ? double(value - previous) * 100.0 / double(previous) : 0.0);
        }
        p.table.rows.append(row);
    };
    for (const RowOut &r : rows)
        addRow(r.label, r.link, r.value, r.previous);
    // The totals are handed in and not summed: a visitor of two pages is in both rows but only
    // once in the total. In a batch they are still those of the whole report.
    addRow(QStringLiteral("Total"), QString(), total, previousTotal);
    p.totalsRow = true;
    return p;
}

qint64 countIn(const RowCount &r, StatCount c)
{
    switch (c) {
    case StatCount::Visitors: return r.visitors;
    case StatCount::Visits: return r.visits;
    case StatCount::Views: break;
    }
    return r.views;
}

// A key without a row reads as 0. computeReport counts on this to show hours and days in which
// nothing happened.
qint64 valueOf(const RowCounts &rows, qint64 key, StatCount c)
{
    const auto it = rows.find(key);
    return it == rows.end() ? 0 : countIn(it->second, c);
}

QString hostOf(const QString &address)
{
    return QUrl(address).host().toLower();
}


// A report's counts: its rows, the period's totals, and the rows' groups
// where the report has them (referring sites of the referrers report, the
// search engines of the phrases).
struct Counts
{
    // What a key means depends on the report's kind: a time bucket, the number of a text, or the
    // number of a page group.
    RowCounts rows;
    RowCount total;
    std::map<QString, RowCount> groups;
    // The referrers report's addresses and the site of each (empty: left out).
    QHash<qint32, QString> names;
    QHash<qint64, QString> rowGroups;
};

// The group of a referrer (its site; empty: none, or the site's own) or of a
// phrase's referrer (its engine).
QString groupOf(const ReportDef &def, const StatRequest &q, const QString &address)
{
    if (def.kind == Kind::Phrases) {
        const auto engine = SearchEngines::builtIn().referral(address);
        // An address that belongs to no known engine is grouped under its host.
        return engine ? engine->engine : hostOf(address);
    }
    const QUrl url(address);
    const QString host = url.host().toLower();
    // siteHost is compared as it stands with a host in lower case, so it has to be in lower case
    // too.
    if (host.isEmpty() || (!q.siteHost.isEmpty() && host == q.siteHost))
        return {};
    // A site named with its scheme's own port (views stored before their
    // addresses lost it) is the site without it.
    const int own = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443
        : url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0          ? 80
                                                                                           : -1;
    // With http, a host named with port 80 gives the plain host, while port 8080 gives a group of
    // its own, host:8080. For schemes other than http and https, own is -1 and a named port is
    // kept.
    return url.port() < 0 || url.port() == own ? host : host + QLatin1Char(':') + QString::number(url.port());
}

// Counts from the views themselves (a report of one page or page group).
Counts countsOfViews(StatisticsStore &stats, const ReportDef &def, const StatRequest &q, const Bounds &b)
{
    const Tallies t = tally(stats, def, q, b);
    Counts c;
    // Reduces the sets to their sizes. The merging below therefore has to work on the Tally sets
    // and not on these results.
    auto of = [](const Tally &t) { return RowCount{t.views, t.visits.size(), t.visitors.size()}; };
    for (const auto &[key, row] : t.rows)
        c.rows.emplace(key, of(row));
    c.total = {t.views, t.visits.size(), t.visitors.size()};
    if (def.kind == Kind::Referrers || def.kind == Kind::Phrases) {
        // The rows of the phrases report are keyed by phrase, so its engines come from the
        // separate tally by referring address.
        const auto &from = def.kind == Kind::Referrers ? t.rows : t.referrers;
        QList<qint32> ids;
        for (const auto &[key, row] : from)
            ids.append(qint32(key));
        const QHash<qint32, QString> names = stats.texts(ids);
        std::map<QString, Tally> groups;
        for (const auto &[key, row] : from) {
            const QString group = groupOf(def, q, names.value(qint32(key)));
            if (def.kind == Kind::Referrers) {
                c.names = names;
                c.rowGroups.insert(key, group);
            }
            if (group.isEmpty())
                continue;
            // The sets are united instead of their sizes being added: a visitor who came from two
            // addresses of one site counts once for that site.
            Tally &g = groups[group];
            g.views += row.views;
            g.visits.insertAll(row.visits);
            g.visitors.insertAll(row.visitors);
        }
        for (const auto &[name, g] : groups)
            c.groups.emplace(name, of(g));
    }
    return c;
}

// Counts from the pre-counted days (StatisticsDays.h).
Counts countsOfDays(StatisticsStore &stats, const ReportDef &def, const StatRequest &q, const Bounds &b)
{
    Counts c;
    // Days are numbers counted from January 1, 1970 here, not seconds, and end is the first day
    // after the range.
    const qint64 first = siteDayOf(b.from, q.bias);
    const qint64 end = siteDayOf(b.to, q.bias);
    // Tells the days which of the three counts the rows are wanted for.
    const PeriodDays::Need need = q.count == StatCount::Visitors ? PeriodDays::NeedVisitors
        : q.count == StatCount::Visits                          ? PeriodDays::NeedVisits
                                                                 : PeriodDays::NeedViews;
    const QDate epoch(1970, 1, 1);
    const qint64 firstWeek = epoch.daysTo(periodStart(StatPeriod::Week, b.first, q.weekStart));
    using Rows = QVarLengthArray<qint64, 4>;
    // For lists in which the item's own key is the row. A function given to count appends the row
    // keys that an item counts in, which may be one, several or none.
    auto byKey = [](qint64, qint64 key, Rows &rows) { rows.append(key); };
    stats.readDays(q.siteId, q.bias, first, end, [&](PeriodDays &days) {
        // The totals cover either the robots or everybody else, never both. Without views the rows
        // stay empty, and computeReport answers with an empty report.
        c.total = days.totals(def.kind == Kind::Robots);
        if (c.total.views == 0)
            return;
        // Days, weeks, months and years are all groups of whole days: rowOf maps a day number to
        // the same key that tally derives from a view's time.
        auto byDay = [&](auto rowOf) {
            c.rows = days.count(DayDim::Day, need, [&](qint64 day, qint64, Rows &rows) { rows.append(rowOf(day)); });
        };
        switch (def.kind) {
        case Kind::Series:
            switch (q.period) {
            // Within a single day the hour of the day is the row itself, so this is the same count
            // as in the Hours report.
            case StatPeriod::Day: c.rows = days.count(DayDim::Hours, need, byKey); break;
            case StatPeriod::Week:
            case StatPeriod::Month: byDay([&](qint64 day) { return day - first; }); break;
            case StatPeriod::Year: byDay([&](qint64 day) { return qint64(epoch.addDays(day).month() - 1); }); break;
            }
            break;
        case Kind::Hours: c.rows = days.count(DayDim::Hours, need, byKey); break;
        case Kind::Weekdays:
            byDay([&](qint64 day) { return qint64((epoch.addDays(day).dayOfWeek() - (q.weekStart ? 0 : 1)) % 7); });
            break;
        // Week 0 may begin before the period's first day, as in tally.
        case Kind::Weeks: byDay([&](qint64 day) { return (day - firstWeek) / 7; }); break;
        case Kind::Months: byDay([&](qint64 day) { return qint64(epoch.addDays(day).month() - 1); }); break;
        case Kind::Years: byDay([&](qint64 day) { return qint64(epoch.addDays(day).year()); }); break;
        case Kind::Pages: c.rows = days.count(DayDim::Pages, need, byKey); break;
        case Kind::EntryPages: c.rows = days.ends(DayDim::Entries, need); break;
        case Kind::ExitPages: c.rows = days.ends(DayDim::Exits, need); break;
        case Kind::PageGroups: {
            QHash<qint64, QList<qint64>> groupsOfPage; // the same numbering as the report's rows
            qint64 n = 0;
            for (auto it = q.groupPages.cbegin(); it != q.groupPages.cend(); ++it) {
                const qint64 g = ++n;
                for (qint64 page : *it)
                    groupsOfPage[page].append(g);
            }
            // A page in two groups counts in both, and one in no group appends nothing.
            c.rows = days.count(DayDim::TrackedPages, need, [&](qint64, qint64 page, Rows &rows) {
                for (qint64 g : groupsOfPage.value(page))
                    rows.append(g);
            });
            break;
        }
        case Kind::Referrers:
        case Kind::Phrases: {
            const bool referrers = def.kind == Kind::Referrers;
            const DayDim groupsDim = referrers ? DayDim::Referrers : DayDim::PhraseReferrers;
            QList<qint32> ids;
            for (qint64 key : days.keys(groupsDim))
                ids.append(qint32(key));
            const QHash<qint32, QString> names = stats.texts(ids);
            QHash<QString, qint64> numbers;
            QStringList groupNames;
            QHash<qint64, qint64> groupOfKey;
            if (def.kind == Kind::Referrers)
                c.names = names;
            for (qint32 id : ids) {
                const QString group = groupOf(def, q, names.value(id));
                if (def.kind == Kind::Referrers)
                    c.rowGroups.insert(id, group);
                if (group.isEmpty())
                    continue;
                // Gives a group its number at its first address; groupNames turns the number back
                // into the name.
                auto it = numbers.find(group);
                if (it == numbers.end()) {
                    it = numbers.insert(group, groupNames.size());
                    groupNames.append(group);
                }
                groupOfKey.insert(id, *it);
            }
            // The groups' rows (the referring sites or engines) are counted
            // from the lists of their addresses. The referrers report's
            // addresses are its rows too: one pass over their lists counts
            // both, the groups as rows -1, -2, ... (text numbers are
            // positive).
            auto groupRow = [&](qint64 key, Rows &rows) {
                const auto it = groupOfKey.constFind(key);
                // Group 0 becomes row -1 and group 1 row -2; below, -1 - row gives the group back.
                // An address without a group adds no row here.
                if (it != groupOfKey.cend())
                    rows.append(-1 - *it);
            };
            RowCounts counted = days.count(groupsDim, need, [&](qint64, qint64 key, Rows &rows) {
                if (referrers)
                    rows.append(key);
                groupRow(key, rows);
            });
            // Moves the group rows out into c.groups. erase returns the next element, so the
            // iterator is advanced by hand only past rows that stay.
            for (auto it = counted.begin(); it != counted.end();) {
                if (it->first >= 0) {
                    ++it;
                    continue;
                }
                c.groups.emplace(groupNames[qsizetype(-1 - it->first)], it->second);
                it = counted.erase(it);
            }
            // For referrers, what is left in counted is the addresses. For phrases nothing is
            // left, and their rows take a pass over their own lists.
            c.rows = referrers ? std::move(counted) : days.count(DayDim::Phrases, need, byKey);
            break;
        }
        case Kind::Browsers: c.rows = days.count(DayDim::Browsers, need, byKey); break;
        case Kind::Systems: c.rows = days.count(DayDim::Systems, need, byKey); break;
        case Kind::Robots: c.rows = days.count(DayDim::Robots, need, byKey); break;
        }
    });
    return c;
}

// A report of all pages reads the pre-counted days; one of a page or page
// group reads the views.
Counts counts(StatisticsStore &stats, const ReportDef &def, const StatRequest &q, const Bounds &b)
{
    if (q.pageId != 0 || !q.pageGroup.isEmpty())
        return countsOfViews(stats, def, q, b);
    return countsOfDays(stats, def, q, b);
}

} // namespace

// Writes a table as one packet: the fields first, then the rows as attributes. Cells belong to
// columns by position; a row that is too short lacks its last attributes, and cells past the last
// column are dropped.
QString tablePacket(const StatTable &table)
{
    QString out = QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>");
    for (qsizetype c = 0; c < table.columns.size(); ++c) {
        const StatColumn &col = table.columns[c];
        // Both texts go in with one arg call, so a percent sign in the name is not taken for the
        // second marker.
        out += QStringLiteral("<FIELD attrname=\"%1\" fieldtype=\"%2\"").arg(escapeAttribute(col.name), col.type);
        if (col.type == QLatin1String("string")) {
            // The longest text of the column, measured before escaping, and at least 1 so that a
            // column of empty texts still has a width.
            qsizetype width = 1;
            for (const QVariantList &row : table.rows)
                width = std::max(width, valueText(row.value(c)).size());
            out += QStringLiteral(" WIDTH=\"%1\"").arg(width);
        }
        out += QLatin1String("/>");
    }
    out += QLatin1String("</FIELDS><PARAMS/></METADATA><ROWDATA>");
    for (const QVariantList &row : table.rows) {
        out += QLatin1String("<ROW");
        for (qsizetype c = 0; c < table.columns.size() && c < row.size(); ++c) {
            out += QLatin1Char(' ') + escapeAttribute(table.columns[c].name) + QLatin1String("=\"")
                + escapeAttribute(valueText(row[c])) + QLatin1Char('"');
        }
        out += QLatin1String("/>");
    }
    out += QLatin1String("</ROWDATA></DATAPACKET>");
    return out;
}

QString categoriesPacket(const QStringList &ids)
{
    const QList<StatColumn> columns = {{QStringLiteral("id_category"), QStringLiteral("i4")},
                                       {QStringLiteral("id_num"), QStringLiteral("i4")},
                                       {QStringLiteral("name"), QStringLiteral("string")},
                                       {QStringLiteral("title"), QStringLiteral("string")}};
    return catalogueTable(columns, ids, [](auto add) {
        // Counts the categories that ids leaves out as well: category 3 asked for alone still has
        // number 3.
        int n = 0;
        for (const Category &c : kCategories)
            add(QString::number(c.id), {qint64(c.id), qint64(++n), QLatin1String(c.name), QLatin1String(c.title)});
    });
}

QString reportsPacket(const QStringList &ids)
{
    const QList<StatColumn> columns = {{QStringLiteral("id_report"), QStringLiteral("i4")},
                                       {QStringLiteral("code"), QStringLiteral("string")},
                                       {QStringLiteral("id_num"), QStringLiteral("i4")},
                                       {QStringLiteral("name"), QStringLiteral("string")},
                                       {QStringLiteral("Description"), QStringLiteral("string")}};
    return catalogueTable(columns, ids, [](auto add) {
        int n = 0;
        for (const ReportDef &r : kReports) {
            // id_report is the code read as a number, so report "10" has 10 there and 7 in id_num.
            add(QLatin1String(r.code), {QString::fromLatin1(r.code).toLongLong(), QLatin1String(r.code), qint64(++n),
                                        QLatin1String(r.name), QLatin1String(r.description)});
        }
    });
}

// One row of display settings per report. The values are joined to the two lists of names by
// position only: the code, then 33 numbers, then 17 texts.
QString reportParamsPacket(const QStringList &ids)
{
    static const char *const ints[] = {
        "id_category", "Hidden", "NumTables", "Table1HasDateTime", "Table2HasDateTime", "Table1FixedDateTime",
        "Table2FixedDateTime", "TableVisible_1", "TableVisible_2", "not_sort_table1", "not_sort_table2",
        "table1_link_indent", "table2_link_indent", "HasLegend", "LegendColumn", "VarColumns", "Graph", "GraphPie",
        "GraphLineBar", "tendency", "TableOn", "ChartOn", "Group", "BatchSize", "period_day", "period_week",
        "period_month", "period_year", "report_visitor", "report_visit", "report_surf", "ViewByBatch",
        "GraphLineBarRotatedAxisText"};
    static const char *const strings[] = {"version_plugin", "Table1FixedDateTimeType", "Table2FixedDateTimeType",
                                          "rlinkt", "graphtype", "graphtype_analysis", "period_default",
                                          "report_default", "GraphPieOtherName", "GraphPieSort", "GraphPieMaxSector",
                                          "GraphPieProcOtbr", "GraphPieMaxOtbr", "GraphPieTipColorSch",
                                          "GraphPieNumColorSch", "GraphPieCustSetup", "GraphLineBarWhatVisible"};
    QList<StatColumn> columns = {{QStringLiteral("code"), QStringLiteral("string")}};
    for (const char *n : ints)
        columns.append({QLatin1String(n), QStringLiteral("i4")});
    for (const char *n : strings)
        columns.append({QLatin1String(n), QStringLiteral("string")});
    return catalogueTable(columns, ids, [](auto add) {
        for (const ReportDef &r : kReports) {
            // nullptr gives neither flag, an empty text gives a time series that follows the
            // period, and "d" gives a fixed one. series is tested first so that a null pointer is
            // not read.
            const bool series = r.fixedType != nullptr;
            const bool fixed = series && *r.fixedType;
            // Lists of items (pages, referrers, browsers, ...) open as a pie and
            // turn into bars; periods open as a line and turn into a pie of
            // their hours, days, weeks or months. A pie of years says little.
            const bool items = r.kind >= Kind::Pages;
            const bool pie = r.kind != Kind::Years;
            // The two reports for which computeReport fills out.sub; the lists have to stay the
            // same.
            const bool sub = r.kind == Kind::Phrases || r.kind == Kind::Referrers;
            // Long names and dates under the bars are turned.
            const bool turned = items || r.kind == Kind::Weeks;
            // One value for each name in ints, in that order. A value added or dropped here alone
            // shifts all the columns after it.
            const QList<qint64> intValues = {
                r.category, 0, sub ? 2 : 1, series, 0, fixed, 0, 1, sub, 0, 0, 0, 0, 0, 0, 0, 1, pie, 1, 1, 1, 1,
                r.group, kBatchSize, (r.periods & D) != 0, (r.periods & W) != 0, (r.periods & M) != 0,
                (r.periods & Y) != 0, 1, 1, 1, r.batched, turned};
            QVariantList row{QLatin1String(r.code)};
            for (qint64 v : intValues)
                row.append(v);
            // The first 8 texts in the order of strings. The next list gives 8 more, and the last
            // append gives the 17th.
            for (const QString &s :
                 QStringList{QStringLiteral("1"), QString::fromLatin1(fixed ? r.fixedType : ""), QString(),
                  QStringLiteral("Show the traffic of this page"), items ? QStringLiteral("pie") : QStringLiteral("line"),
                  QStringLiteral("line"), QLatin1String(r.periodDefault), QStringLiteral("visitor")})
                row.append(s);
            // The pie's limits: the chart's own defaults, but for the systems
            // (own "Other" name and limit) and the browsers (a custom setup
            // for months by views).
            const bool systems = QLatin1String(r.code) == QLatin1String("31");
            const bool browsers = QLatin1String(r.code) == QLatin1String("30");
            for (const QString &s : QStringList{
                     systems ? QStringLiteral("Other systems") : QStringLiteral("Other"), QStringLiteral("0"),
                     systems ? QStringLiteral("3") : QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("5"),
                     QStringLiteral("1"), systems ? QStringLiteral("2") : QStringLiteral("-1"),
                     browsers ? QStringLiteral("\"m:vs:n=OtherName=Other browsers,MaxSector=2,NumColorSch=1\"")
                              : QString()})
                row.append(s);
            // A code per column after the label (the link column, the count,
            // its share, and in analysis the previous period's count and the
            // change): items as bars, periods as a line, the previous
            // period's count drawn the same way beside the count.
            const bool linked = r.kind == Kind::Pages || r.kind == Kind::Referrers;
            // Pages give "01010": nothing for the link, bars for the count, nothing for the share,
            // bars for the previous count and nothing for the change.
            row.append(QString((linked ? QStringLiteral("0") : QString()) +
                               (items ? QStringLiteral("1010") : QStringLiteral("2020"))));
            add(QLatin1String(r.code), row);
        }
    });
}

bool isReportCode(const QString &code)
{
    return findReport(code) != nullptr;
}

// The period as UTC seconds, the first included and the second not. February 2024 spans 29 * 86400
// = 2505600 seconds.
std::pair<qint64, qint64> periodRange(StatPeriod period, const QDate &date, int weekStart, int bias)
{
    const QDate first = periodStart(period, date, weekStart);
    return {localMidnight(first, bias), localMidnight(periodEnd(period, first), bias)};
}

// Checks the request, counts the period and, for full analysis, the one before it, then labels the
// rows and builds the parts. An early return sets emptyReason: 1 for an unknown report, an invalid
// date or a period that has not begun by now, 0 for a period or batch without data. The parts are
// not complete then.
StatReport computeReport(StatisticsStore &stats, const StatRequest &q, qint64 now)
{
    StatReport out;
    const ReportDef *def = findReport(q.reportCode);
    // Without a known report or a valid date the bounds stay empty; the test below returns before
    // they are used.
    const Bounds b = def && q.date.isValid() ? reportBounds(*def, q, stats) : Bounds{};
    if (!def || !q.date.isValid() || b.from > now) {
        out.emptyReason = 1;
        return out;
    }
    const Counts cur = counts(stats, *def, q, b);
    if (cur.total.views == 0) {
        out.emptyReason = 0;
        return out;
    }
    std::optional<Counts> prev;
    if (q.fullAnalysis) {
        StatRequest before = q;
        // The day before the period's start lies in the previous period of the same length. For
        // March 12, 2024 by month this is February 29, and so all of February is counted.
        before.date = periodStart(q.period, q.date, q.weekStart).addDays(-1);
        prev = counts(stats, *def, before, reportBounds(*def, before, stats));
    }
    const qint64 total = countIn(cur.total, q.count);
    const qint64 previousTotal = prev ? countIn(prev->total, q.count) : 0;
    // 0 without full analysis and for keys that the previous period lacks. Rows are compared by
    // key, so the fifth day of a month stands beside the fifth day of the month before.
    auto previousOf = [&](qint64 key) { return prev ? valueOf(prev->rows, key, q.count) : 0; };

    // The rows of a time series: those after the site's present are not
    // there yet (a month read on its 12th has 12 day rows).
    const int seriesCount = seriesRows(q.period, b.first);
    // Months differ in length, so the rows of a year go through the calendar; hours and days are
    // even steps.
    auto rowStart = [&](int i) {
        switch (q.period) {
        case StatPeriod::Day: return b.from + qint64(i) * 3600;
        case StatPeriod::Week:
        case StatPeriod::Month: return b.from + qint64(i) * 86400;
        case StatPeriod::Year: return localMidnight(b.first.addMonths(i), q.bias);
        }
        return b.from;
    };
    int seriesLast = seriesCount;
    // Stops at 1, so the series keeps at least its first row.
    while (seriesLast > 1 && rowStart(seriesLast - 1) > now)
        --seriesLast;

    QList<RowOut> rows;
    QString linkName;
    bool byValue = true;
    QList<RowOut> referrerHosts, referrerAddresses;
    QStringList referrerHostOf;
    // Makes rows for an unbroken run of keys and keeps them in time order. A key without views
    // still gets its row, with 0. Labels count from 1, so key 0 is "01".
    auto numbered = [&](int count, int offset) {
        byValue = false;
        for (int i = 0; i < count; ++i) {
            const qint64 key = i + offset;
            rows.append({key, QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                         QString(), valueOf(cur.rows, key, q.count), previousOf(key)});
        }
    };
    switch (def->kind) {
    case Kind::Series: numbered(seriesLast, 0); break;
    case Kind::Hours: numbered(24, 0); break;
    case Kind::Weekdays: numbered(7, 0); break;
    case Kind::Months: numbered(12, 0); break;
    case Kind::Weeks: {
        byValue = false;
        const QDate firstWeek = periodStart(StatPeriod::Week, b.first, q.weekStart);
        // March 2024 with Monday weeks gives five rows, February 26 to March 25; April 1 is b.end
        // and no longer meets the month. Weeks that have not begun by now are left out, except the
        // first.
        for (qint64 i = 0; firstWeek.addDays(7 * i) < b.end
             && (i == 0 || localMidnight(firstWeek.addDays(7 * i), q.bias) <= now);
             ++i)
            rows.append({i, firstWeek.addDays(7 * i).toString(QStringLiteral("yyyy-MM-dd")), QString(),
                         valueOf(cur.rows, i, q.count), 0});
        break;
    }
    case Kind::Years:
        byValue = false;
        // b.end is January 1 after the date's year, so the date's year is the last row.
        for (int y = b.first.year(); y < b.end.year(); ++y)
            rows.append({y, QString::number(y), QString(), valueOf(cur.rows, y, q.count), 0});
        break;
    case Kind::PageGroups: {
        qint64 n = 0;
        for (auto it = q.groupPages.cbegin(); it != q.groupPages.cend(); ++it) {
            // Advances for groups without views too, which keeps it equal to the numbers given
            // while counting.
            const qint64 key = ++n;
            if (cur.rows.count(key))
                rows.append({key, q.groupNames.value(it.key(), it.key()), QString(), valueOf(cur.rows, key, q.count),
                             previousOf(key)});
        }
        break;
    }
    case Kind::Referrers: {
        // Referring sites by host, the addresses of each in the sub-report.
        for (const auto &[host, count] : cur.groups) {
            // Stays 0 for a site that sent nobody in the previous period.
            qint64 before = 0;
            if (prev) {
                const auto it = prev->groups.find(host);
                before = it == prev->groups.end() ? 0 : countIn(it->second, q.count);
            }
            referrerHosts.append({0, host, QStringLiteral("http://%1/").arg(host), countIn(count, q.count), before});
        }
        for (const auto &[key, count] : cur.rows) {
            const QString host = cur.rowGroups.value(key);
            // The address has no host or is the site's own.
            if (host.isEmpty())
                continue;
            const QString address = cur.names.value(qint32(key));
            // referrerAddresses and referrerHostOf are appended to together, because the
            // sub-report reads both with one index.
            referrerAddresses.append({0, address, address, countIn(count, q.count), 0});
            referrerHostOf.append(host);
        }
        rows = referrerHosts;
        linkName = QStringLiteral("hlink");
        break;
    }
    default: {
        // The keys are numbers of texts here; collecting them first lets one call fetch all the
        // labels.
        QList<qint32> ids;
        for (const auto &[key, count] : cur.rows)
            ids.append(qint32(key));
        const QHash<qint32, QString> names = stats.texts(ids);
        for (const auto &[key, count] : cur.rows) {
            const QString label = names.value(qint32(key));
            QString link;
            if (def->kind == Kind::Pages) {
                // Points to the time series report for this page alone; key is the number that
                // tally compares with pageId.
                link = QStringLiteral("id_report=1&page=%1").arg(key);
            }
            rows.append({key, label, link, countIn(count, q.count), previousOf(key)});
        }
        if (def->kind == Kind::Pages)
            linkName = QStringLiteral("rlink");
        break;
    }
    }

    out.main = buildPart(QLatin1String(def->column), linkName, rows, total, previousTotal, q, byValue);
    // A batch past the last row: of 60 rows, batches 1 to 3 have lines and batch 4 has none.
    if (q.batch > 0 && out.main.lines == 0) {
        out.emptyReason = 0;
        return out;
    }
    const QString period = def->kind == Kind::Years ? QStringLiteral("%1-%2").arg(b.first.year()).arg(q.date.year())
                                                    : periodText(q.period, b.first);
    // The report of one page (a page row's link) names the page: the
    // report's name and its category do not.
    const QString page = q.pageId ? stats.texts({qint32(q.pageId)}).value(qint32(q.pageId)) : QString();
    // All the values go in with one arg call, so a page address that contains %20 is not searched
    // for markers.
    out.main.caption = page.isEmpty()
        ? QStringLiteral("%1, %2, %3").arg(QLatin1String(def->name), period, countName(q.count).toLower())
        : QStringLiteral("%1, %2, %3, %4").arg(QLatin1String(def->name), page, period, countName(q.count).toLower());
    out.main.tableCaption = QLatin1String(def->name);
    out.main.summary = QStringLiteral("Visitors: %1, visits: %2, page views: %3")
                           .arg(cur.total.visitors)
                           .arg(cur.total.visits)
                           .arg(cur.total.views);
    if (!page.isEmpty())
        out.main.summary += QStringLiteral(" (page %1)").arg(page);
    if (def->kind == Kind::Series) {
        // Rows before the site's first view and after its present hold no data yet.
        const qint64 firstView = stats.firstViewTime(q.siteId);
        const int n = seriesCount;
        int first = 1;
        // first counts from 1 and rowStart from 0, so rowStart(first) is where row number first
        // ends. In a month whose first view fell on the 5th, the loop stops at 5.
        while (first < n && rowStart(first) <= firstView)
            ++first;
        out.main.minPeriod = QString::number(first);
        out.main.maxPeriod = QString::number(seriesLast);
    }

    if (def->kind == Kind::Phrases) {
        // The sub-report: the search engines (referring hosts) of the phrases.
        QList<RowOut> engineRows;
        // The sum of the rows, so the shares add up to 100; a visitor who came through two engines
        // is in it twice.
        qint64 engineTotal = 0;
        for (const auto &[engine, count] : cur.groups) {
            engineRows.append({0, engine, QString(), countIn(count, q.count), 0});
            engineTotal += countIn(count, q.count);
        }
        // The sub-report is built whole and without a comparison, whichever batch of the main
        // table was asked for.
        StatRequest whole = q;
        whole.batch = 0;
        whole.fullAnalysis = false;
        StatPart sub = buildPart(QStringLiteral("Engine"), QString(), engineRows, engineTotal, 0, whole, true);
        sub.caption = QStringLiteral("Search engines, %1, %2").arg(period, countName(q.count).toLower());
        sub.tableCaption = QStringLiteral("Search engines");
        sub.summary = QStringLiteral("Search engines: %1").arg(cur.groups.size());
        out.sub = sub;
    }
    if (def->kind == Kind::Referrers) {
        // The sub-report: the addresses, host by host in the main report's
        // order, each host's by count.
        QList<RowOut> hosts = referrerHosts;
        // Repeats the order of buildPart, which sorts a copy of its own. All sites are ranked
        // here, not just those of the batch shown.
        std::stable_sort(hosts.begin(), hosts.end(), [](const RowOut &a, const RowOut &b) {
            return a.value != b.value ? a.value > b.value : a.label < b.label;
        });
        QHash<QString, qsizetype> rank;
        for (qsizetype i = 0; i < hosts.size(); ++i)
            rank.insert(hosts[i].label, i);
        QList<std::pair<qsizetype, RowOut>> ordered;
        qint64 addressTotal = 0;
        for (qsizetype i = 0; i < referrerAddresses.size(); ++i) {
            ordered.append({rank.value(referrerHostOf[i]), referrerAddresses[i]});
            addressTotal += referrerAddresses[i].value;
        }
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) {
            if (a.first != b.first)
                return a.first < b.first;
            return a.second.value != b.second.value ? a.second.value > b.second.value
                                                    : a.second.label < b.second.label;
        });
        QList<RowOut> addressRows;
        for (const auto &[r, row] : ordered)
            addressRows.append(row);
        StatRequest whole = q;
        whole.batch = 0;
        whole.fullAnalysis = false;
        // The last argument keeps the order made above; sorting by count again would mix the
        // addresses of different sites.
        StatPart sub = buildPart(QStringLiteral("Address"), QStringLiteral("hlink"), addressRows, addressTotal, 0,
                                 whole, false);
        sub.caption = QStringLiteral("Referring addresses, %1, %2").arg(period, countName(q.count).toLower());
        sub.tableCaption = QStringLiteral("Referring addresses");
        sub.summary = QStringLiteral("Referring addresses: %1").arg(addressRows.size());
        out.sub = sub;
    }
    return out;
}

} // namespace zb::testing
