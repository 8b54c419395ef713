#include "testing/datacentre/StatisticsDays.h"

#include "testing/datacentre/SqlStatement.h"
#include "testing/datacentre/StatisticsBits.h"
#include "testing/datacentre/StatisticsStore.h"

#include <QtCore/QDateTime>

#include <algorithm>
#include <cstring>
#include <map>

namespace zb::testing {

namespace {

const char *const kDaySchema = R"sql(
CREATE TABLE IF NOT EXISTS stat_days(
  site_id INTEGER NOT NULL, bias INTEGER NOT NULL, day INTEGER NOT NULL,
  PRIMARY KEY(site_id, bias, day)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS stat_day_dims(
  site_id INTEGER NOT NULL, bias INTEGER NOT NULL, dim INTEGER NOT NULL, day INTEGER NOT NULL,
  data BLOB NOT NULL, PRIMARY KEY(site_id, bias, dim, day));
)sql";

bool isPairs(DayDim dim)
{
    return dim == DayDim::Entries || dim == DayDim::Exits || dim == DayDim::Continued;
}

// A varint into a buffer made large enough beforehand (at most 10 bytes).
uchar *putVarint(uchar *p, quint64 v)
{
    while (v >= 0x80) {
        *p++ = uchar(v | 0x80);
        v >>= 7;
    }
    *p++ = uchar(v);
    return p;
}

quint64 getVarint(const uchar *&p)
{
    quint64 v = 0;
    int shift = 0;
    for (;;) {
        const uchar b = *p++;
        v |= quint64(b & 0x7f) << shift;
        if (!(b & 0x80))
            return v;
        shift += 7;
    }
}

} // namespace

// What building a day works with (named: DayWork::Impl holds it).
namespace daybuild {

// Slot numbers of the keys met (0, 1, 2, ... in the order met), in a table
// of open addressing that is emptied by moving on to a new generation: a
// day's keys are counted without a node or a division a view.
class KeySlots
{
public:
    // The key's slot; a key not met since clear() gets the next one.
    quint32 slot(qint64 key, bool &fresh)
    {
        if ((m_count + 1) * 2 > m_entries.size())
            grow();
        const size_t mask = m_entries.size() - 1;
        for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            Entry &e = m_entries[i];
            if (e.generation != m_generation) {
                e = {key, quint32(m_count), m_generation};
                fresh = true;
                return quint32(m_count++);
            }
            if (e.key == key) {
                fresh = false;
                return e.slot;
            }
        }
    }
    bool contains(qint64 key) const
    {
        if (m_entries.empty())
            return false;
        const size_t mask = m_entries.size() - 1;
        for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            const Entry &e = m_entries[i];
            if (e.generation != m_generation)
                return false;
            if (e.key == key)
                return true;
        }
    }
    void clear()
    {
        m_count = 0;
        if (++m_generation == 0) {
            for (Entry &e : m_entries)
                e.generation = 0;
            m_generation = 1;
        }
    }
    size_t size() const { return m_count; }
    size_t bytes() const { return m_entries.capacity() * sizeof(Entry); }

private:
    struct Entry
    {
        qint64 key = 0;
        quint32 slot = 0;
        quint32 generation = 0; // current: in use
    };
    static size_t hash(qint64 key) { return size_t((quint64(key) * 0x9E3779B97F4A7C15ULL) >> 29); }
    void grow()
    {
        std::vector<Entry> old(std::max<size_t>(16, m_entries.size() * 2));
        old.swap(m_entries);
        const size_t mask = m_entries.size() - 1;
        for (const Entry &e : old) {
            if (e.generation != m_generation)
                continue;
            size_t i = hash(e.key) & mask;
            while (m_entries[i].generation == m_generation)
                i = (i + 1) & mask;
            m_entries[i] = e;
        }
    }
    std::vector<Entry> m_entries;
    quint32 m_generation = 1;
    size_t m_count = 0;
};

// One key of a dimension while a day is built.
struct Key
{
    qint64 views = 0;
    qint64 starts = 0;
    std::vector<quint64> visitors;
    std::vector<quint64> visits;
    // A number seen right before is not listed again (a visit's views come
    // one after another): the lists to sort stay short.
    void addVisitor(quint64 v)
    {
        if (visitors.empty() || visitors.back() != v)
            visitors.push_back(v);
    }
    void addVisit(quint64 v)
    {
        if (visits.empty() || visits.back() != v)
            visits.push_back(v);
    }
};

// A dimension's keys while a day is built, in no order (encodeDim writes
// them in order). The keys and their lists are kept for the next day, so
// that a day's counting allocates little.
struct Dim
{
    KeySlots keySlots;
    std::vector<qint64> keys; // by slot
    std::vector<Key> pool;    // by slot; [0, keys.size()) in use
    Key &operator[](qint64 key)
    {
        bool fresh = false;
        const quint32 s = keySlots.slot(key, fresh);
        if (fresh) {
            keys.push_back(key);
            if (pool.size() < keys.size()) {
                pool.emplace_back();
            } else {
                Key &k = pool[s];
                k.views = k.starts = 0;
                k.visitors.clear();
                k.visits.clear();
            }
        }
        return pool[s];
    }
    void clear()
    {
        keySlots.clear();
        keys.clear();
    }
    bool empty() const { return keys.empty(); }
    size_t size() const { return keys.size(); }
    size_t bytes() const
    {
        size_t n = keySlots.bytes() + keys.capacity() * sizeof(qint64) + pool.capacity() * sizeof(Key);
        for (const Key &k : pool)
            n += (k.visitors.capacity() + k.visits.capacity()) * sizeof(quint64);
        return n;
    }
};

// A visit seen on the day.
struct Visit
{
    qint64 visit = 0;
    quint64 visitor = 0;
    qint64 entry = 0;
    qint64 last = 0;
    bool began = false;
};

// Sorts the numbers: a long list by their digits (11 bits a pass, as many
// passes as the largest number needs), a short one by comparing.
void sortNumbers(std::vector<quint64> &v, std::vector<quint64> &scratch)
{
    constexpr size_t kLong = 1024;
    if (v.size() < kLong) {
        std::sort(v.begin(), v.end());
        return;
    }
    quint64 all = 0;
    for (quint64 x : v)
        all |= x;
    constexpr int kDigit = 11;
    constexpr quint64 kMask = (quint64(1) << kDigit) - 1;
    scratch.resize(v.size());
    quint64 *from = v.data(), *to = scratch.data();
    const size_t n = v.size();
    for (int shift = 0; shift < 64 && (all >> shift) != 0; shift += kDigit) {
        size_t at[kMask + 2] = {};
        for (size_t i = 0; i < n; ++i)
            ++at[((from[i] >> shift) & kMask) + 1];
        for (size_t d = 1; d < kMask + 2; ++d)
            at[d] += at[d - 1];
        for (size_t i = 0; i < n; ++i)
            to[at[(from[i] >> shift) & kMask]++] = from[i];
        std::swap(from, to);
    }
    if (from != v.data())
        std::copy(from, from + n, v.data());
}

// Sorts the numbers and drops repeats. A list of visits comes nearly in
// order (visits are numbered as they begin, and a list is in time order):
// with `nearly`, an insertion sort while it moves numbers few places, else a
// sort.
void sortUnique(std::vector<quint64> &v, bool nearly, std::vector<quint64> &scratch)
{
    const size_t n = v.size();
    if (nearly) {
        size_t budget = 8 * n + 64;
        for (size_t i = 1; i < n && budget > 0; ++i) {
            const quint64 x = v[i];
            size_t j = i;
            for (; j > 0 && v[j - 1] > x && budget > 0; --j, --budget)
                v[j] = v[j - 1];
            v[j] = x;
        }
        if (budget == 0)
            sortNumbers(v, scratch);
    } else {
        sortNumbers(v, scratch);
    }
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Buffers of the encoding, kept from one dimension and day to the next.
struct Encoding
{
    std::vector<std::pair<qint64, Key *>> sorted;
    std::vector<std::pair<quint64, quint64>> pairs;
    std::vector<quint64> numbers; // a sort's second buffer
    std::vector<uchar> table, visitorLists, visitLists, blob;
    size_t bytes() const
    {
        return sorted.capacity() * sizeof(sorted[0]) + pairs.capacity() * sizeof(pairs[0])
            + numbers.capacity() * sizeof(quint64) + table.capacity()
            + visitorLists.capacity() + visitLists.capacity() + blob.capacity();
    }
};

// A header of three 32-bit lengths (key table, visitor lists, visit lists),
// the key table (key, views, starts, visitor count and bytes, visit count
// and bytes), every key's visitor list, then every key's visit list: a
// report reads the table and only the lists it counts. Sorted lists are
// rising differences; a pair dimension's visitors follow its visits one to
// one, each whole.
// Encodes the keys into out.blob (sorting their lists).
void encodeDim(DayDim dim, Dim &keys, Encoding &out)
{
    std::vector<std::pair<qint64, Key *>> &sorted = out.sorted;
    sorted.clear();
    for (size_t i = 0; i < keys.size(); ++i)
        sorted.emplace_back(keys.keys[i], &keys.pool[i]);
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    size_t visitorCount = 0, visitCount = 0;
    for (auto &[key, keyData] : sorted) {
        Key &k = *keyData;
        if (isPairs(dim)) {
            // Sorted by visit, the visitors along.
            std::vector<std::pair<quint64, quint64>> &pairs = out.pairs;
            pairs.clear();
            for (size_t i = 0; i < k.visits.size(); ++i)
                pairs.emplace_back(k.visits[i], k.visitors[i]);
            if (!std::is_sorted(pairs.begin(), pairs.end()))
                std::sort(pairs.begin(), pairs.end());
            for (size_t i = 0; i < pairs.size(); ++i) {
                k.visits[i] = pairs[i].first;
                k.visitors[i] = pairs[i].second;
            }
        } else {
            sortUnique(k.visitors, false, out.numbers);
            sortUnique(k.visits, true, out.numbers);
        }
        visitorCount += k.visitors.size();
        visitCount += k.visits.size();
    }
    constexpr size_t kMaxVarint = 10;
    out.table.resize(kMaxVarint * (1 + 7 * sorted.size()));
    out.visitorLists.resize(kMaxVarint * visitorCount);
    out.visitLists.resize(kMaxVarint * visitCount);
    uchar *table = putVarint(out.table.data(), keys.size());
    uchar *const visitorsStart = out.visitorLists.data();
    uchar *const visitsStart = out.visitLists.data();
    uchar *visitorLists = visitorsStart, *visitLists = visitsStart;
    for (auto &[key, keyData] : sorted) {
        const Key &k = *keyData;
        const uchar *const visitorsAt = visitorLists;
        if (isPairs(dim)) {
            for (quint64 v : k.visitors)
                visitorLists = putVarint(visitorLists, v);
        } else {
            quint64 last = 0;
            for (quint64 v : k.visitors) {
                visitorLists = putVarint(visitorLists, v - last);
                last = v;
            }
        }
        const uchar *const visitsAt = visitLists;
        quint64 last = 0;
        for (quint64 v : k.visits) {
            visitLists = putVarint(visitLists, v - last);
            last = v;
        }
        table = putVarint(table, quint64(key));
        table = putVarint(table, quint64(k.views));
        table = putVarint(table, quint64(k.starts));
        table = putVarint(table, k.visitors.size());
        table = putVarint(table, quint64(visitorLists - visitorsAt));
        table = putVarint(table, k.visits.size());
        table = putVarint(table, quint64(visitLists - visitsAt));
    }
    const size_t sizes[3] = {size_t(table - out.table.data()), size_t(visitorLists - visitorsStart),
                             size_t(visitLists - visitsStart)};
    out.blob.resize(12 + sizes[0] + sizes[1] + sizes[2]);
    uchar *at = out.blob.data();
    for (size_t n : sizes) {
        const quint32 v = quint32(n);
        for (int i = 0; i < 4; ++i)
            *at++ = uchar((v >> (8 * i)) & 0xff);
    }
    for (const auto &[from, n] : {std::pair{out.table.data(), sizes[0]}, std::pair{visitorsStart, sizes[1]},
                                  std::pair{visitsStart, sizes[2]}}) {
        if (n > 0)
            std::memcpy(at, from, n);
        at += n;
    }
}

} // namespace daybuild

qint64 siteDayOf(qint64 utc, int bias)
{
    const qint64 local = utc - qint64(bias) * 60;
    return local >= 0 ? local / 86400 : (local - 86399) / 86400;
}

void createDayTables(sqlite3 *db)
{
    char *error = nullptr;
    if (sqlite3_exec(db, kDaySchema, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "cannot make the statistics day tables";
        sqlite3_free(error);
        throw StoreError(text);
    }
}

int siteBias(sqlite3 *db, qint64 siteId)
{
    Statement q(db, "SELECT timezone FROM sites WHERE id = ?");
    q.bind(1, siteId);
    int bias = 0;
    if (q.next()) {
        bias = int(q.integer(0));
        q.next();
    }
    return bias;
}

void daysTouchedBy(qint64 t, int bias, std::vector<qint64> &days)
{
    // The day before learns whether a visit of its last half hour begins
    // here instead (a view slightly before its visit's first).
    for (qint64 d : {siteDayOf(t - kDayVisitGap, bias), siteDayOf(t, bias)}) {
        if (days.empty() || days.back() != d)
            days.push_back(d);
    }
}

void markDaysChanged(sqlite3 *db, qint64 siteId, int bias, const std::vector<qint64> &days)
{
    Statement others(db, "DELETE FROM stat_days WHERE site_id = ? AND bias <> ?");
    others.bind(1, siteId).bind(2, bias).run();
    if (others.changes() > 0)
        Statement(db, "DELETE FROM stat_day_dims WHERE site_id = ? AND bias <> ?").bind(1, siteId).bind(2, bias).run();
    Statement drop(db, "DELETE FROM stat_days WHERE site_id = ? AND bias = ? AND day = ?");
    for (qint64 d : days)
        drop.bind(1, siteId).bind(2, bias).bind(3, d).run();
}

std::vector<qint64> unbuiltDays(sqlite3 *db, qint64 siteId, int bias, qint64 first, qint64 end)
{
    std::vector<qint64> missing;
    Statement q(db, "SELECT day FROM stat_days WHERE site_id = ? AND bias = ? AND day >= ? AND day < ? ORDER BY day");
    q.bind(1, siteId).bind(2, bias).bind(3, first).bind(4, end);
    qint64 next = first;
    while (q.next()) {
        const qint64 d = q.integer(0);
        for (; next < d; ++next)
            missing.push_back(next);
        next = d + 1;
    }
    for (; next < end; ++next)
        missing.push_back(next);
    return missing;
}

struct DayWork::Impl
{
    daybuild::Dim dims[kDayDims];
    daybuild::KeySlots visitSlots; // the day's visits
    std::vector<daybuild::Visit> visits; // by slot: in the order first seen
    daybuild::KeySlots seenAfter; // visits with a view after the day
    daybuild::Encoding encoding;
    std::vector<DayRow> read; // a day's views as read from the store

    size_t bytes() const
    {
        size_t n = visitSlots.bytes() + seenAfter.bytes() + visits.capacity() * sizeof(daybuild::Visit)
            + encoding.bytes() + read.capacity() * sizeof(DayRow);
        for (const daybuild::Dim &d : dims)
            n += d.bytes();
        return n;
    }
};

DayWork::DayWork() : d(std::make_unique<Impl>()) {}

DayWork::~DayWork() = default;

void DayWork::trim(size_t bytes)
{
    if (d->bytes() > bytes)
        d = std::make_unique<Impl>();
}

struct DayBuilder::Impl
{
    explicit Impl(sqlite3 *db)
        : rows(db, "SELECT time, visit, page_id, page, referrer, phrase, browser, system, kind, visitor_num "
                   "FROM stat_views WHERE site_id = ? AND time >= ? AND time < ? ORDER BY time, seq"),
          dropDims(db, "DELETE FROM stat_day_dims WHERE site_id = ? AND bias = ? AND dim = ? AND day = ?"),
          putDim(db, "INSERT INTO stat_day_dims(site_id, bias, dim, day, data) VALUES(?, ?, ?, ?, ?)"),
          built(db, "INSERT OR REPLACE INTO stat_days(site_id, bias, day) VALUES(?, ?, ?)")
    {
    }
    Statement rows, dropDims, putDim, built;
    std::unique_ptr<DayWork> ownWork; // when the caller lends none
};

DayBuilder::DayBuilder(sqlite3 *db, qint64 siteId, int bias, DayWork *work)
    : m_site(siteId), m_bias(bias), d(std::make_unique<Impl>(db))
{
    if (!work) {
        d->ownWork = std::make_unique<DayWork>();
        work = d->ownWork.get();
    }
    m_work = work->d.get();
}

DayBuilder::~DayBuilder() = default;

void DayBuilder::build(qint64 day)
{
    Statement &rows = d->rows;
    std::vector<DayRow> &read = m_work->read;
    read.clear();
    rows.bind(1, m_site).bind(2, siteDayStart(day, m_bias)).bind(3, dayViewsEnd(day, m_bias));
    while (rows.next()) {
        DayRow r;
        r.time = rows.integer(0);
        r.visit = rows.integer(1);
        r.pageId = rows.integer(2);
        r.page = qint32(rows.integer(3));
        r.referrer = qint32(rows.integer(4));
        r.phrase = qint32(rows.integer(5));
        r.browser = qint32(rows.integer(6));
        r.system = qint32(rows.integer(7));
        r.kind = quint8(rows.integer(8));
        r.visitor = rows.integer(9);
        read.push_back(r);
    }
    build(day, read.data(), read.size());
}

void DayBuilder::build(qint64 day, const DayRow *rows, size_t count)
{
    using daybuild::Dim;
    using daybuild::Key;
    DayWork::Impl &w = *m_work;
    const qint64 from = siteDayStart(day, m_bias), to = siteDayStart(day + 1, m_bias);
    Dim *const dims = w.dims;
    for (int dim = 0; dim < kDayDims; ++dim)
        dims[dim].clear();
    w.visitSlots.clear();
    w.visits.clear();
    w.seenAfter.clear();
    auto add = [&](DayDim dim, qint64 key, qint64 visit, quint64 visitor, bool start, bool listVisit) {
        Key &k = dims[int(dim)][key];
        ++k.views;
        k.starts += start ? 1 : 0;
        k.addVisitor(visitor);
        if (listVisit)
            k.addVisit(quint64(visit));
    };
    for (const DayRow *row = rows, *const end = rows + count; row != end; ++row) {
        const qint64 time = row->time;
        const qint64 visit = row->visit;
        const qint64 page = row->page, referrer = row->referrer, phrase = row->phrase;
        const qint64 browser = row->browser, system = row->system;
        const quint64 visitor = quint64(row->visitor);
        const bool robot = (row->kind & kRobotRow) != 0;
        const bool start = (row->kind & kVisitStart) != 0;
        if (time >= to) {
            // A visit seen after the day did not end in it.
            if (!robot) {
                bool fresh = false;
                w.seenAfter.slot(visit, fresh);
            }
            continue;
        }
        if (robot) {
            add(DayDim::Robots, browser, visit, visitor, true, false);
            add(DayDim::RobotDay, 0, visit, visitor, true, false);
            continue;
        }
        add(DayDim::Hours, (time - from) / 3600, visit, visitor, start, false);
        Key &whole = dims[int(DayDim::Day)][0];
        ++whole.views;
        whole.addVisitor(visitor);
        if (start) {
            ++whole.starts;
            whole.addVisit(quint64(visit));
        }
        add(DayDim::Pages, page, visit, visitor, start, true);
        if (browser > 0)
            add(DayDim::Browsers, browser, visit, visitor, start, true);
        if (system > 0)
            add(DayDim::Systems, system, visit, visitor, start, true);
        if (referrer > 0)
            add(DayDim::Referrers, referrer, visit, visitor, start, true);
        if (phrase > 0) {
            add(DayDim::Phrases, phrase, visit, visitor, start, true);
            add(DayDim::PhraseReferrers, referrer, visit, visitor, start, true);
        }
        if (row->pageId > 0)
            add(DayDim::TrackedPages, row->pageId, visit, visitor, start, true);
        bool fresh = false;
        const quint32 slot = w.visitSlots.slot(visit, fresh);
        if (fresh)
            w.visits.push_back({visit, visitor, 0, 0, false});
        daybuild::Visit &v = w.visits[slot];
        if (start) {
            v.began = true;
            v.entry = page;
        }
        v.last = page;
    }
    for (const daybuild::Visit &v : w.visits) {
        auto pair = [&](DayDim dim, qint64 key) {
            Key &k = dims[int(dim)][key];
            ++k.views;
            ++k.starts;
            k.visits.push_back(quint64(v.visit));
            k.visitors.push_back(v.visitor);
        };
        // A visit leaves on the day of its last view, as it enters on the
        // day of its first, wherever it began.
        if (v.began)
            pair(DayDim::Entries, v.entry);
        if (!w.seenAfter.contains(v.visit))
            pair(DayDim::Exits, v.last);
    }
    for (int dim = 0; dim < kDayDims; ++dim) {
        d->dropDims.bind(1, m_site).bind(2, m_bias).bind(3, dim).bind(4, day).run();
        if (dims[dim].empty())
            continue;
        encodeDim(DayDim(dim), dims[dim], w.encoding);
        const std::vector<uchar> &blob = w.encoding.blob;
        d->putDim.bind(1, m_site).bind(2, m_bias).bind(3, dim).bind(4, day).bindBlob(5, blob.data(), blob.size()).run();
    }
    d->built.bind(1, m_site).bind(2, m_bias).bind(3, day).run();
}

void buildDays(sqlite3 *db, qint64 siteId, int bias, const std::vector<qint64> &days)
{
    if (days.empty())
        return;
    DayBuilder builder(db, siteId, bias);
    for (qint64 day : days)
        builder.build(day);
}

// ---- reading

struct PeriodDays::Loaded
{
    // A day's key, decoded from the day's table as it is read: a period of
    // a list report meets thousands of keys a day (referring addresses), so
    // a day keeps its table as stored (a few bytes a key) rather than a
    // decoded key each.
    struct Key
    {
        qint64 key;
        quint32 views, starts;
        quint32 visitorCount, visitCount;
        const uchar *visitors, *visits; // null until the lists are read
    };
    struct Day
    {
        qint64 day = 0;
        qint64 rowid = 0;
        quint32 tableBytes = 0, visitorBytes = 0, visitBytes = 0;
        QByteArray table; // the key count, then per key its counts and list sizes
        const uchar *visitors = nullptr, *visits = nullptr; // the day's lists, once read
    };
    std::vector<Day> days; // in day order
    int parts = 0;         // the lists read: kVisitorLists, kVisitLists
    std::vector<std::unique_ptr<MappedBytes>> areas;
};

namespace {

// Every key of a day, in the table's order.
template <typename Fn>
void forEachKey(const PeriodDays::Loaded::Day &d, Fn fn)
{
    const uchar *p = reinterpret_cast<const uchar *>(d.table.constData());
    if (d.table.isEmpty())
        return;
    const quint64 n = getVarint(p);
    quint64 visitorsAt = 0, visitsAt = 0;
    PeriodDays::Loaded::Key k;
    for (quint64 i = 0; i < n; ++i) {
        k.key = qint64(getVarint(p));
        k.views = quint32(getVarint(p));
        k.starts = quint32(getVarint(p));
        k.visitorCount = quint32(getVarint(p));
        const quint64 visitorsBytes = getVarint(p);
        k.visitCount = quint32(getVarint(p));
        const quint64 visitsBytes = getVarint(p);
        k.visitors = d.visitors ? d.visitors + visitorsAt : nullptr;
        k.visits = d.visits ? d.visits + visitsAt : nullptr;
        visitorsAt += visitorsBytes;
        visitsAt += visitsBytes;
        fn(k);
    }
}

} // namespace

namespace {

constexpr int kVisitorLists = 1;
constexpr int kVisitLists = 2;

// Reads bytes of a row's blob (incremental blob reading: no copy of the
// whole value in between).
void readBlob(sqlite3 *db, sqlite3_blob *&blob, qint64 rowid, int offset, int size, uchar *into)
{
    const int rc = blob ? sqlite3_blob_reopen(blob, rowid)
                        : sqlite3_blob_open(db, "main", "stat_day_dims", "data", rowid, 0, &blob);
    if (rc != SQLITE_OK || sqlite3_blob_read(blob, into, size, offset) != SQLITE_OK)
        throw StoreError(sqlite3_errmsg(db));
}

} // namespace

PeriodDays::PeriodDays(sqlite3 *db, qint64 siteId, int bias, qint64 first, qint64 end)
    : m_db(db), m_site(siteId), m_bias(bias), m_first(first), m_end(end)
{
    m_loaded.resize(kDayDims);
}

PeriodDays::~PeriodDays() = default;

const PeriodDays::Loaded &PeriodDays::load(DayDim dim, int parts)
{
    std::unique_ptr<Loaded> &slot = m_loaded[size_t(dim)];
    sqlite3_blob *blob = nullptr;
    struct Close
    {
        sqlite3_blob *&blob;
        ~Close()
        {
            if (blob)
                sqlite3_blob_close(blob);
        }
    } close{blob};
    if (!slot) {
        slot = std::make_unique<Loaded>();
        Statement q(m_db, "SELECT rowid, day FROM stat_day_dims WHERE site_id = ? AND bias = ? AND dim = ? "
                          "AND day >= ? AND day < ? ORDER BY day");
        q.bind(1, m_site).bind(2, m_bias).bind(3, int(dim)).bind(4, m_first).bind(5, m_end);
        while (q.next()) {
            Loaded::Day d;
            d.rowid = q.integer(0);
            d.day = q.integer(1);
            slot->days.push_back(std::move(d));
        }
        // The key tables.
        for (Loaded::Day &d : slot->days) {
            uchar header[12];
            readBlob(m_db, blob, d.rowid, 0, 12, header);
            auto u32 = [&](int at) {
                return quint32(header[at]) | quint32(header[at + 1]) << 8 | quint32(header[at + 2]) << 16
                    | quint32(header[at + 3]) << 24;
            };
            d.tableBytes = u32(0);
            d.visitorBytes = u32(4);
            d.visitBytes = u32(8);
            d.table.resize(qsizetype(d.tableBytes));
            readBlob(m_db, blob, d.rowid, 12, int(d.tableBytes), reinterpret_cast<uchar *>(d.table.data()));
        }
    }
    // The lists asked for that are not read yet, each kind in one area.
    for (int part : {kVisitorLists, kVisitLists}) {
        if (!(parts & part) || (slot->parts & part))
            continue;
        size_t total = 0;
        for (const Loaded::Day &d : slot->days)
            total += part == kVisitorLists ? d.visitorBytes : d.visitBytes;
        auto area = std::make_unique<MappedBytes>(total);
        uchar *at = area->data();
        for (Loaded::Day &d : slot->days) {
            const quint32 bytes = part == kVisitorLists ? d.visitorBytes : d.visitBytes;
            const int offset = int(12 + d.tableBytes + (part == kVisitorLists ? 0 : d.visitorBytes));
            if (bytes > 0)
                readBlob(m_db, blob, d.rowid, offset, int(bytes), at);
            (part == kVisitorLists ? d.visitors : d.visits) = at;
            at += bytes;
        }
        slot->areas.push_back(std::move(area));
        slot->parts |= part;
    }
    return *slot;
}

namespace {

template <typename Fn>
void forEachSorted(const uchar *p, qint64 count, Fn fn)
{
    quint64 v = 0;
    for (qint64 i = 0; i < count; ++i) {
        v += getVarint(p);
        fn(v);
    }
}

template <typename Fn>
void forEachPlain(const uchar *p, qint64 count, Fn fn)
{
    for (qint64 i = 0; i < count; ++i)
        fn(getVarint(p));
}

} // namespace

const SparseBits &PeriodDays::started()
{
    if (!m_started) {
        m_started = std::make_unique<SparseBits>();
        for (const Loaded::Day &d : load(DayDim::Day, kVisitLists).days) {
            forEachKey(d, [&](const Loaded::Key &k) {
                forEachSorted(k.visits, k.visitCount, [&](quint64 v) { m_started->insert(v); });
            });
        }
    }
    return *m_started;
}

RowCount PeriodDays::totals(bool robots)
{
    const Loaded &l = load(robots ? DayDim::RobotDay : DayDim::Day, kVisitorLists);
    RowCount c;
    SparseBits visitors;
    for (const Loaded::Day &d : l.days) {
        forEachKey(d, [&](const Loaded::Key &k) {
            c.views += k.views;
            c.visits += k.starts;
            forEachSorted(k.visitors, k.visitorCount, [&](quint64 v) { visitors.insert(v); });
        });
    }
    c.visitors = visitors.size();
    return c;
}

std::vector<qint64> PeriodDays::keys(DayDim dim)
{
    std::vector<qint64> out;
    for (const Loaded::Day &d : load(dim, 0).days)
        forEachKey(d, [&](const Loaded::Key &k) { out.push_back(k.key); });
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

RowCounts PeriodDays::count(DayDim dim, Need need, const RowsOf &rowsOf)
{
    // Time rows count the visits that began in them; list rows the visits
    // of the period's that viewed them.
    const bool listVisits = dim != DayDim::Hours && dim != DayDim::Day && dim != DayDim::Robots
        && dim != DayDim::RobotDay;
    const SparseBits *begun = need == NeedVisits && listVisits ? &started() : nullptr;
    const bool lists = need == NeedVisitors || begun;
    const Loaded &l = load(dim, need == NeedVisitors ? kVisitorLists : begun ? kVisitLists : 0);
    RowCounts out;
    QVarLengthArray<qint64, 4> rows;
    if (!lists) {
        // Views and visits begun add up: no lists to join.
        for (const Loaded::Day &d : l.days) {
            forEachKey(d, [&](const Loaded::Key &k) {
                rows.clear();
                rowsOf(d.day, k.key, rows);
                for (qint64 r : rows) {
                    RowCount &c = out[r];
                    c.views += k.views;
                    c.visits += k.starts;
                }
            });
        }
        return out;
    }
    // The lists of every day by row (one array sorted by row: a list report
    // has thousands of rows), then each row's lists into one set.
    struct Entry
    {
        qint64 row;
        const uchar *list;
        quint32 count;
        quint32 views;
    };
    // Made once at its size: the rows are asked twice rather than the
    // array grown and copied.
    size_t entries = 0;
    for (const Loaded::Day &d : l.days) {
        forEachKey(d, [&](const Loaded::Key &k) {
            rows.clear();
            rowsOf(d.day, k.key, rows);
            entries += size_t(rows.size());
        });
    }
    MappedBytes area(entries * sizeof(Entry));
    Entry *const byRow = reinterpret_cast<Entry *>(area.data());
    size_t filled = 0;
    for (const Loaded::Day &d : l.days) {
        forEachKey(d, [&](const Loaded::Key &k) {
            rows.clear();
            rowsOf(d.day, k.key, rows);
            for (qint64 r : rows) {
                if (need == NeedVisitors)
                    byRow[filled++] = {r, k.visitors, k.visitorCount, k.views};
                else
                    byRow[filled++] = {r, k.visits, k.visitCount, k.views};
            }
        });
    }
    // The order of a row's lists does not matter: sorted in place.
    std::sort(byRow, byRow + filled, [](const Entry &a, const Entry &b) { return a.row < b.row; });
    SparseBits seen;
    for (size_t from = 0; from < filled;) {
        const qint64 row = byRow[from].row;
        RowCount &c = out[row];
        size_t to = from;
        for (; to < filled && byRow[to].row == row; ++to) {
            const Entry &e = byRow[to];
            c.views += e.views;
            if (need == NeedVisitors)
                forEachSorted(e.list, e.count, [&](quint64 v) { seen.insert(v); });
            else
                forEachSorted(e.list, e.count, [&](quint64 v) {
                    if (begun->contains(v))
                        seen.insert(v);
                });
        }
        if (need == NeedVisitors)
            c.visitors = seen.size();
        else
            c.visits = seen.size();
        seen.clear();
        from = to;
    }
    return out;
}

RowCounts PeriodDays::ends(DayDim dim, Need need)
{
    // A key holds one entry a visit (a visit enters on the day of its first
    // view and leaves on the day of its last): its views and visits are its
    // count, and only distinct visitors read a list.
    const bool visitors = need == NeedVisitors;
    const Loaded &l = load(dim, visitors ? kVisitorLists : 0);
    std::unordered_map<qint64, std::vector<Loaded::Key>> byRow;
    for (const Loaded::Day &d : l.days)
        forEachKey(d, [&](const Loaded::Key &k) { byRow[k.key].push_back(k); });
    RowCounts out;
    SparseBits seen;
    for (const auto &[row, keys] : byRow) {
        RowCount c;
        for (const Loaded::Key &k : keys) {
            c.views += k.visitCount;
            if (visitors)
                forEachPlain(k.visitors, k.visitorCount, [&](quint64 v) { seen.insert(v); });
        }
        c.visits = c.views;
        c.visitors = seen.size();
        seen.clear();
        if (c.views > 0)
            out.emplace(row, c);
    }
    return out;
}

} // namespace zb::testing
