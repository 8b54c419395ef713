#include "testing/datacentre/StatisticsStore.h"

#include "testing/datacentre/SqlStatement.h"
#include "testing/datacentre/Store.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QIODevice>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTimeZone>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtCore/QtEndian>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <tuple>
#include <vector>

namespace zb::testing {

namespace {

const char *const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS stat_views(
  site_id INTEGER NOT NULL, time INTEGER NOT NULL, seq INTEGER NOT NULL,
  visitor INTEGER NOT NULL, visit INTEGER NOT NULL, page_id INTEGER NOT NULL,
  page INTEGER NOT NULL, referrer INTEGER NOT NULL, phrase INTEGER NOT NULL,
  browser INTEGER NOT NULL, system INTEGER NOT NULL,
  PRIMARY KEY(site_id, time, seq)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS stat_texts(id INTEGER PRIMARY KEY, text TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS stat_visitors(
  site_id INTEGER NOT NULL, visitor INTEGER NOT NULL, last INTEGER NOT NULL, visit INTEGER NOT NULL,
  PRIMARY KEY(site_id, visitor)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS stat_counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS stat_notices(
  account_id INTEGER NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL, state INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(account_id, name));
CREATE TABLE IF NOT EXISTS stat_sites(site_id INTEGER PRIMARY KEY, week_start INTEGER NOT NULL DEFAULT 0);
)sql";

// A visit ends after this long without a view.
constexpr qint64 kVisitGap = 30 * 60;
constexpr qint64 kMaxLogLine = 64 * 1024;
constexpr int kBatch = 5000;

qint64 visitorHash(const QByteArray &key)
{
    const QByteArray h = QCryptographicHash::hash(key, QCryptographicHash::Sha1);
    return qint64(qFromBigEndian<quint64>(h.constData()) & 0x7fffffffffffffffULL);
}

QString quoteItem(const QString &item)
{
    static const QRegularExpression needs(QStringLiteral("[\\s,\"]"));
    if (!item.contains(needs))
        return item;
    QString out = item;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

qint64 counter(sqlite3 *db, const char *name)
{
    Statement q(db, "SELECT value FROM stat_counters WHERE name = ?");
    q.bind(1, QString::fromLatin1(name));
    qint64 v = 1;
    if (q.next()) {
        v = q.integer(0);
        q.next();
    }
    return v;
}

void setCounter(sqlite3 *db, const char *name, qint64 value)
{
    Statement(db, "INSERT INTO stat_counters(name, value) VALUES(?, ?) "
                  "ON CONFLICT(name) DO UPDATE SET value = excluded.value")
        .bind(1, QString::fromLatin1(name))
        .bind(2, value)
        .run();
}

// Page furniture: requests for these are not page views.
bool isFurniture(const QString &path)
{
    static const QSet<QString> types = {
        QStringLiteral("css"), QStringLiteral("js"),   QStringLiteral("png"),  QStringLiteral("jpg"),
        QStringLiteral("jpeg"), QStringLiteral("gif"), QStringLiteral("ico"),  QStringLiteral("svg"),
        QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("woff"), QStringLiteral("woff2"),
        QStringLiteral("ttf"), QStringLiteral("eot"),  QStringLiteral("otf"),  QStringLiteral("map"),
    };
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > slash && types.contains(path.mid(dot + 1).toLower());
}

// "10/Oct/2000:13:55:36 -0700" as UTC seconds; nothing when it is not one.
std::optional<qint64> logTime(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{1,2})/([A-Za-z]{3})/(\\d{4}):(\\d{2}):(\\d{2}):(\\d{2}) ([+-])(\\d{2})(\\d{2})$"));
    static const QStringList months = {QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                       QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                       QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                       QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    const auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int month = int(months.indexOf(m.captured(2).toLower())) + 1;
    const QDate day(m.captured(3).toInt(), month, m.captured(1).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (month < 1 || !day.isValid() || !time.isValid())
        return std::nullopt;
    const qint64 offset = (m.captured(8).toInt() * 60 + m.captured(9).toInt()) * 60;
    const qint64 local = QDateTime(day, time, Qt::UTC).toSecsSinceEpoch();
    return m.captured(7) == QLatin1String("+") ? local - offset : local + offset;
}

// A quoted field of a log line with its backslash escapes undone.
QString unescapeLogField(QString text)
{
    if (!text.contains(QLatin1Char('\\')))
        return text;
    static const QRegularExpression escape(QStringLiteral("\\\\(.)"));
    return text.replace(escape, QStringLiteral("\\1"));
}

// The path of a request target: an absolute address loses its scheme and
// host, and every target its query and fragment.
QString targetPath(QString target)
{
    static const QRegularExpression absolute(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://[^/]*"));
    target.remove(absolute);
    for (qsizetype i = 0; i < target.size(); ++i) {
        if (target[i] == QLatin1Char('?') || target[i] == QLatin1Char('#')) {
            target.truncate(i);
            break;
        }
    }
    return target.isEmpty() ? QStringLiteral("/") : target;
}

struct Recorder
{
    explicit Recorder(sqlite3 *db)
        : findText(db, "SELECT id FROM stat_texts WHERE text = ?"),
          addText(db, "INSERT INTO stat_texts(text) VALUES(?)"),
          findVisitor(db, "SELECT last, visit FROM stat_visitors WHERE site_id = ? AND visitor = ?"),
          putVisitor(db, "INSERT INTO stat_visitors(site_id, visitor, last, visit) VALUES(?, ?, ?, ?) "
                         "ON CONFLICT(site_id, visitor) DO UPDATE SET last = excluded.last, visit = excluded.visit"),
          insert(db, "INSERT INTO stat_views(site_id, time, seq, visitor, visit, page_id, page, referrer, phrase, "
                     "browser, system) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          db(db), next(counter(db, "next_id"))
    {
    }

    qint64 textId(const QString &text)
    {
        if (text.isEmpty())
            return 0;
        if (auto it = ids.constFind(text); it != ids.cend())
            return *it;
        qint64 id = 0;
        findText.bind(1, text);
        if (findText.next()) {
            id = findText.integer(0);
            findText.next();
        } else {
            id = addText.bind(1, text).run();
        }
        ids.insert(text, id);
        return id;
    }

    // Answers the stored row (without its indexes).
    ViewRow add(const PageView &v)
    {
        const qint64 visitor = visitorHash(v.visitorKey);
        const std::pair key{v.siteId, visitor};
        auto it = visitors.find(key);
        if (it == visitors.end()) {
            std::pair<qint64, qint64> state{std::numeric_limits<qint64>::min() / 2, 0};
            findVisitor.bind(1, v.siteId).bind(2, visitor);
            if (findVisitor.next()) {
                state = {findVisitor.integer(0), findVisitor.integer(1)};
                findVisitor.next();
            }
            it = visitors.insert(key, state);
        }
        // Views of a log may come slightly out of order: a view within the
        // gap on either side of the visitor's latest one continues the visit.
        if (qAbs(v.time - it->first) > kVisitGap)
            it->second = next++;
        it->first = qMax(it->first, v.time);
        const QString page = v.page.isEmpty() ? QStringLiteral("/") : v.page;
        insert.bind(1, v.siteId).bind(2, v.time).bind(3, next++).bind(4, visitor).bind(5, it->second);
        auto source = sources.find(v.referrer);
        if (source == sources.end())
            source = sources.insert(v.referrer, {textId(v.referrer), textId(searchPhrase(v.referrer))});
        auto agent = agents.find(v.userAgent);
        if (agent == agents.end())
            agent = agents.insert(v.userAgent, {textId(browserName(v.userAgent)), textId(systemName(v.userAgent))});
        ViewRow row;
        row.time = v.time;
        row.visitor = visitor;
        row.visit = it->second;
        row.pageId = v.pageId;
        row.page = qint32(textId(page));
        row.referrer = qint32(source->first);
        row.phrase = qint32(source->second);
        row.browser = qint32(agent->first);
        row.system = qint32(agent->second);
        insert.bind(6, v.pageId).bind(7, row.page).bind(8, row.referrer).bind(9, row.phrase);
        insert.bind(10, row.browser).bind(11, row.system);
        insert.run();
        return row;
    }

    void finish()
    {
        for (auto it = visitors.cbegin(); it != visitors.cend(); ++it)
            putVisitor.bind(1, it.key().first).bind(2, it.key().second).bind(3, it->first).bind(4, it->second).run();
        setCounter(db, "next_id", next);
    }

    Statement findText, addText, findVisitor, putVisitor, insert;
    sqlite3 *db;
    qint64 next;
    QHash<QString, qint64> ids;
    // Read once per batch: a referrer's text and search phrase, a browser
    // identification's browser and system.
    QHash<QString, std::pair<qint64, qint64>> sources, agents;
    QHash<std::pair<qint64, qint64>, std::pair<qint64, qint64>> visitors; // (site, visitor) -> (last, visit)
};


// Months of views held in memory, shared by every store of the process:
// a report of a busy month reads memory instead of a million table rows.
// Keyed by the database's token (a random number kept in the database, so a
// store in memory or another file never meets another's months), the site
// and the month (UTC). A database changed behind this process's back (its
// view counter moved) loses its months. At most kCacheRows views are held;
// the months used longest ago go first, and a month larger than that is
// read from the table each time.
constexpr qint64 kCacheRows = 2000000;

struct MonthKey
{
    qint64 token, site, month;
    bool operator<(const MonthKey &o) const
    {
        return std::tie(token, site, month) < std::tie(o.token, o.site, o.month);
    }
};

struct ViewCache
{
    std::mutex lock;
    std::map<MonthKey, std::vector<ViewRow>> months;
    std::map<MonthKey, quint64> used;
    std::map<qint64, qint64> versions; // token -> the view counter its months reflect
    // Per database and site: the small numbers of visitors and visits.
    struct Indexes
    {
        QHash<qint64, quint32> visitors, visits;
    };
    std::map<std::pair<qint64, qint64>, Indexes> indexes;
    qint64 rows = 0;
    quint64 clock = 0;

    static ViewCache &instance()
    {
        static ViewCache cache;
        return cache;
    }
    void drop(const MonthKey &k)
    {
        auto it = months.find(k);
        if (it == months.end())
            return;
        rows -= qint64(it->second.size());
        months.erase(it);
        used.erase(k);
    }
    // Forgets a database's months when its counter is not the one they reflect.
    void check(qint64 token, qint64 version)
    {
        auto v = versions.find(token);
        if (v != versions.end() && v->second == version)
            return;
        for (auto it = indexes.begin(); it != indexes.end();)
            it = it->first.first == token ? indexes.erase(it) : std::next(it);
        for (auto it = months.begin(); it != months.end();) {
            if (it->first.token == token) {
                rows -= qint64(it->second.size());
                used.erase(it->first);
                it = months.erase(it);
            } else {
                ++it;
            }
        }
        versions[token] = version;
    }
    void makeRoom(qint64 wanted, const std::vector<MonthKey> &keep)
    {
        while (rows + wanted > kCacheRows && !used.empty()) {
            auto oldest = used.end();
            for (auto it = used.begin(); it != used.end(); ++it) {
                if (std::find(keep.begin(), keep.end(), it->first) == keep.end()
                    && (oldest == used.end() || it->second < oldest->second))
                    oldest = it;
            }
            if (oldest == used.end())
                return;
            drop(oldest->first);
        }
    }
};

bool operator==(const MonthKey &a, const MonthKey &b)
{
    return a.token == b.token && a.site == b.site && a.month == b.month;
}

// The first second (UTC) of the month of a time, and of the next month.
qint64 monthOf(qint64 time)
{
    const QDate d = QDateTime::fromSecsSinceEpoch(time, Qt::UTC).date();
    return QDateTime(QDate(d.year(), d.month(), 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
}

qint64 nextMonth(qint64 month)
{
    return QDateTime::fromSecsSinceEpoch(month, Qt::UTC).addMonths(1).toSecsSinceEpoch();
}

quint32 indexOf(QHash<qint64, quint32> &numbers, qint64 id)
{
    auto it = numbers.find(id);
    if (it == numbers.end())
        it = numbers.insert(id, quint32(numbers.size()));
    return *it;
}

void readViews(sqlite3 *db, ViewCache::Indexes &indexes, qint64 siteId, qint64 from, qint64 to,
               const std::function<void(const ViewRow &)> &fn)
{
    Statement q(db, "SELECT time, visitor, visit, page_id, page, referrer, phrase, browser, system "
                    "FROM stat_views WHERE site_id = ? AND time >= ? AND time < ? ORDER BY time, seq");
    q.bind(1, siteId).bind(2, from).bind(3, to);
    ViewRow r;
    while (q.next()) {
        r.time = q.integer(0);
        r.visitor = q.integer(1);
        r.visit = q.integer(2);
        r.pageId = q.integer(3);
        r.page = qint32(q.integer(4));
        r.referrer = qint32(q.integer(5));
        r.phrase = qint32(q.integer(6));
        r.browser = qint32(q.integer(7));
        r.system = qint32(q.integer(8));
        r.visitorIndex = indexOf(indexes.visitors, r.visitor);
        r.visitIndex = indexOf(indexes.visits, r.visit);
        fn(r);
    }
}

// Reads a month of the site into rows, to be held; false when the month is
// too large to hold: then its views in [from, to) went to fn as they were
// read, and rows is empty.
bool loadMonth(sqlite3 *db, ViewCache::Indexes &indexes, const MonthKey &k, qint64 from, qint64 to, const StatisticsStore::ViewRun &fn,
               std::vector<ViewRow> &rows)
{
    bool tooLarge = false;
    std::vector<ViewRow> pending;
    auto flush = [&] {
        if (!pending.empty())
            fn(pending.data(), qsizetype(pending.size()));
        pending.clear();
    };
    auto pass = [&](const ViewRow &r) {
        if (r.time >= from && r.time < to) {
            pending.push_back(r);
            if (pending.size() >= 4096)
                flush();
        }
    };
    readViews(db, indexes, k.site, k.month, nextMonth(k.month), [&](const ViewRow &r) {
        if (tooLarge) {
            pass(r);
            return;
        }
        rows.push_back(r);
        if (qint64(rows.size()) > kCacheRows) {
            tooLarge = true;
            std::for_each(rows.begin(), rows.end(), pass);
            std::vector<ViewRow>().swap(rows);
        }
    });
    flush();
    return !tooLarge;
}

// The database's token and its view counter.
std::pair<qint64, qint64> cacheIdentity(sqlite3 *db)
{
    qint64 token = counter(db, "cache_token");
    if (token == 1) {
        token = qint64(QRandomGenerator::global()->generate64() >> 2) + 2;
        setCounter(db, "cache_token", token);
    }
    return {token, counter(db, "next_id")};
}
} // namespace

StatisticsStore::StatisticsStore(Store &store) : m_store(store)
{
    // A month of a busy site is tens of megabytes of views: a page cache
    // and a mapping that hold it keep a report's scan off the read calls.
    m_store.query(QStringLiteral("PRAGMA cache_size = -65536"));
    m_store.query(QStringLiteral("PRAGMA mmap_size = 268435456"));
    m_store.transaction([](sqlite3 *db) {
        char *error = nullptr;
        if (sqlite3_exec(db, kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string text = error ? error : "cannot make the statistics tables";
            sqlite3_free(error);
            throw StoreError(text);
        }
    });
}

void StatisticsStore::record(const QList<PageView> &views)
{
    if (views.isEmpty())
        return;
    ViewCache &cache = ViewCache::instance();
    std::lock_guard guard(cache.lock);
    m_store.transaction([&](sqlite3 *db) {
        const auto [token, version] = cacheIdentity(db);
        cache.check(token, version);
        Recorder r(db);
        for (const PageView &v : views) {
            ViewRow row = r.add(v);
            // A held month takes a view that comes last in time (a live
            // counter's); any other change of it lets it go.
            const MonthKey key{token, v.siteId, monthOf(v.time)};
            auto held = cache.months.find(key);
            if (held == cache.months.end())
                continue;
            if ((held->second.empty() || held->second.back().time <= row.time)
                && qint64(held->second.size()) < kCacheRows) {
                ViewCache::Indexes &indexes = cache.indexes[{token, v.siteId}];
                row.visitorIndex = indexOf(indexes.visitors, row.visitor);
                row.visitIndex = indexOf(indexes.visits, row.visit);
                held->second.push_back(row);
                ++cache.rows;
            } else {
                cache.drop(key);
            }
        }
        r.finish();
        cache.versions[token] = r.next;
    });
}

LogImport StatisticsStore::importLog(QIODevice &log, qint64 siteId)
{
    // host ident user [time] "request" status size ["referrer" "agent"]
    static const QRegularExpression line(QStringLiteral(
        R"re(^(\S+) \S+ \S+ \[([^\]]+)\] "((?:[^"\\]|\\.)*)" (\d{3}) \S+(?: "((?:[^"\\]|\\.)*)" "((?:[^"\\]|\\.)*)")?\s*$)re"));
    LogImport result;
    QList<PageView> batch;
    batch.reserve(kBatch);
    QByteArray buffer(kMaxLogLine + 2, Qt::Uninitialized);
    while (!log.atEnd()) {
        // At most the longest line and its line feed, into one buffer for
        // every line.
        qint64 got = log.readLine(buffer.data(), buffer.size());
        if (got <= 0)
            break;
        ++result.lines;
        if (got > kMaxLogLine && buffer[got - 1] != '\n') {
            // The rest of an over-long line, skipped piece by piece.
            while (got > 0 && buffer[got - 1] != '\n')
                got = log.readLine(buffer.data(), buffer.size());
            ++result.malformed;
            continue;
        }
        const QByteArrayView raw(buffer.constData(), got);
        const QString text = QString::fromUtf8(raw).trimmed();
        if (text.isEmpty()) {
            --result.lines;
            continue;
        }
        const auto m = line.match(text);
        const auto time = m.hasMatch() ? logTime(m.captured(2)) : std::nullopt;
        const QStringList request = m.hasMatch() ? unescapeLogField(m.captured(3)).split(QLatin1Char(' ')) : QStringList();
        if (!time || request.size() < 2) {
            ++result.malformed;
            continue;
        }
        const int status = m.captured(4).toInt();
        const QString path = targetPath(request[1]);
        if (request[0] != QLatin1String("GET") || !((status >= 200 && status < 300) || status == 304)
            || isFurniture(path)) {
            ++result.skipped;
            continue;
        }
        PageView v;
        v.siteId = siteId;
        v.time = *time;
        v.page = path;
        v.userAgent = unescapeLogField(m.captured(6));
        QString referrer = unescapeLogField(m.captured(5));
        v.referrer = referrer == QLatin1String("-") ? QString() : referrer;
        v.visitorKey = m.captured(1).toUtf8() + '\t' + v.userAgent.toUtf8();
        batch.append(std::move(v));
        if (batch.size() >= kBatch) {
            record(batch);
            result.views += batch.size();
            batch.clear();
        }
    }
    record(batch);
    result.views += batch.size();
    return result;
}

qint64 StatisticsStore::ensureDemoHistory(qint64 siteId, const QDate &lastDay, int days)
{
    if (viewCount(siteId) > 0 || days <= 0)
        return 0;
    static const char *const pages[] = {"/", "/index.html", "/products.html", "/prices.html", "/about.html",
                                        "/contact.html", "/news/", "/news/2026.html", "/blog/first-post.html",
                                        "/blog/second-post.html", "/support/faq.html", "/support/manual.html",
                                        "/download.html", "/order.html", "/search.html"};
    static const char *const agents[] = {
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36",
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0",
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 Safari/605.1.15",
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36",
        "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36",
        "Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 Mobile/15E148 Safari/604.1",
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0",
        "Mozilla/5.0 (compatible; ExampleBot/2.1; +http://bot.example.net/)",
    };
    static const char *const phrases[] = {"web site promotion", "rank checker", "search engine submission",
                                          "keyword research tool", "meta tag editor", "site audit",
                                          "traffic statistics", "seo software", "ftp uploader", "page analysis"};
    static const char *const engines[] = {"http://search.example.net/search?q=", "http://find.example.org/?query=",
                                          "http://www.example-search.test/results?p="};
    static const char *const links[] = {"http://forum.example.net/thread/42", "http://news.example.org/links.html",
                                        "http://partner.example.com/", "http://directory.example.test/web/"};
    // Nothing after the present: today's history ends now.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    qint64 made = 0;
    QList<PageView> batch;
    for (int d = days - 1; d >= 0; --d) {
        const QDate day = lastDay.addDays(-d);
        std::mt19937_64 rng(quint64(siteId) * 1000003ULL + quint64(day.toJulianDay()));
        auto pick = [&rng](int n) { return int(rng() % quint64(n)); };
        // More on working days, and a slow rise over the year.
        const int base = day.dayOfWeek() >= 6 ? 25 : 45;
        const int visits = base + (days - d) * 20 / days + pick(15);
        const qint64 midnight = QDateTime(day, QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
        for (int v = 0; v < visits; ++v) {
            const int visitor = pick(4) == 0 ? pick(40) : 40 + pick(3000);
            // Mostly daytime.
            const int hour = pick(3) == 0 ? pick(24) : 8 + pick(14);
            qint64 time = midnight + hour * 3600 + pick(3600);
            const QString agent = QLatin1String(agents[visitor % std::size(agents)]);
            QString referrer;
            const int from = pick(10);
            if (from < 4) {
                referrer = QLatin1String(engines[pick(int(std::size(engines)))])
                    + QString::fromLatin1(QUrl::toPercentEncoding(QLatin1String(phrases[pick(int(std::size(phrases)))])));
            } else if (from < 6) {
                referrer = QLatin1String(links[pick(int(std::size(links)))]);
            }
            const int views = 1 + pick(5);
            for (int i = 0; i < views && time <= now; ++i) {
                PageView pv;
                pv.siteId = siteId;
                pv.time = time;
                pv.visitorKey = QByteArray("demo-") + QByteArray::number(siteId) + '-' + QByteArray::number(visitor);
                pv.page = QLatin1String(pages[i == 0 ? pick(4) : pick(int(std::size(pages)))]);
                pv.referrer = i == 0 ? referrer : QString();
                pv.userAgent = agent;
                batch.append(std::move(pv));
                time += 10 + pick(300);
            }
        }
        if (batch.size() >= kBatch || d == 0) {
            record(batch);
            made += batch.size();
            batch.clear();
        }
    }
    return made;
}

void StatisticsStore::ensureDemoStatistics()
{
    const auto demo = m_store.accountByEmail(QStringLiteral("demo@zembra.test"));
    if (!demo)
        return;
    const QDate today = QDateTime::currentDateTimeUtc().date();
    for (const Site &s : m_store.sites(demo->id))
        ensureDemoHistory(s.id, today);
}

void StatisticsStore::scan(qint64 siteId, qint64 from, qint64 to, const ViewRun &fn)
{
    if (from >= to)
        return;
    ViewCache &cache = ViewCache::instance();
    std::lock_guard guard(cache.lock);
    m_store.transaction([&](sqlite3 *db) {
        const auto [token, version] = cacheIdentity(db);
        cache.check(token, version);
        // The numbers of a site's visitors and visits grow with the months
        // read; past twice what the cache holds they start again, with the
        // site's months (never within a scan: its numbers stay comparable).
        ViewCache::Indexes &indexes = cache.indexes[{token, siteId}];
        if (indexes.visits.size() > 2 * kCacheRows) {
            indexes = {};
            for (auto it = cache.months.begin(); it != cache.months.end();) {
                const MonthKey held = it->first;
                ++it;
                if (held.token == token && held.site == siteId)
                    cache.drop(held);
            }
        }
        std::vector<MonthKey> keys;
        for (qint64 m = monthOf(from); m < to; m = nextMonth(m))
            keys.push_back({token, siteId, m});
        for (const MonthKey &k : keys) {
            auto found = cache.months.find(k);
            if (found == cache.months.end()) {
                std::vector<ViewRow> rows;
                if (!loadMonth(db, indexes, k, from, to, fn, rows))
                    continue;
                cache.makeRoom(qint64(rows.size()), keys);
                cache.rows += qint64(rows.size());
                found = cache.months.emplace(k, std::move(rows)).first;
            }
            cache.used[k] = ++cache.clock;
            const std::vector<ViewRow> &rows = found->second;
            // Rows are in time order: the range is one run.
            const auto first = std::lower_bound(rows.begin(), rows.end(), from,
                                                [](const ViewRow &r, qint64 t) { return r.time < t; });
            const auto last = std::lower_bound(first, rows.end(), to,
                                               [](const ViewRow &r, qint64 t) { return r.time < t; });
            if (first != last)
                fn(&*first, last - first);
        }
    });
}

QHash<qint32, QString> StatisticsStore::texts(const QList<qint32> &ids)
{
    QHash<qint32, QString> out;
    m_store.transaction([&](sqlite3 *db) {
        Statement q(db, "SELECT text FROM stat_texts WHERE id = ?");
        for (qint32 id : ids) {
            if (id == 0 || out.contains(id))
                continue;
            q.bind(1, id);
            if (q.next()) {
                out.insert(id, q.text(0));
                q.next();
            }
        }
    });
    return out;
}

qint64 StatisticsStore::firstViewTime(qint64 siteId)
{
    const auto rows = m_store.query(QStringLiteral("SELECT MIN(time) FROM stat_views WHERE site_id = ?"), {siteId});
    return rows.isEmpty() ? 0 : rows[0][0].toLongLong();
}

qint64 StatisticsStore::viewCount(qint64 siteId)
{
    const auto rows = m_store.query(QStringLiteral("SELECT COUNT(*) FROM stat_views WHERE site_id = ?"), {siteId});
    return rows.isEmpty() ? 0 : rows[0][0].toLongLong();
}

void StatisticsStore::queueNotice(qint64 account, const QString &name, const QString &value)
{
    m_store.exec(QStringLiteral("INSERT INTO stat_notices(account_id, name, value, state) VALUES(?, ?, ?, 0) "
                                "ON CONFLICT(account_id, name) DO UPDATE SET value = excluded.value, state = 0"),
                 {account, name, value});
}

QString StatisticsStore::takeNotices(qint64 account)
{
    QStringList entries;
    m_store.transaction([&](sqlite3 *) {
        const auto rows = m_store.query(
            QStringLiteral("SELECT name, value FROM stat_notices WHERE account_id = ? AND state = 0 ORDER BY rowid"),
            {account});
        for (const auto &r : rows)
            entries.append(quoteItem(r[0].toString() + QLatin1Char('=') + r[1].toString()));
        m_store.exec(QStringLiteral("UPDATE stat_notices SET state = 1 WHERE account_id = ?"), {account});
    });
    return entries.join(QLatin1Char(','));
}

void StatisticsStore::dropNotices(qint64 account, const QString &name)
{
    m_store.exec(QStringLiteral("DELETE FROM stat_notices WHERE account_id = ? AND name = ?"), {account, name});
}

QStringList StatisticsStore::notices(qint64 account)
{
    QStringList out;
    for (const auto &r : m_store.query(
             QStringLiteral("SELECT name, value FROM stat_notices WHERE account_id = ? ORDER BY rowid"), {account}))
        out.append(r[0].toString() + QLatin1Char('=') + r[1].toString());
    return out;
}

int StatisticsStore::weekStart(qint64 siteId)
{
    const auto rows = m_store.query(QStringLiteral("SELECT week_start FROM stat_sites WHERE site_id = ?"), {siteId});
    return rows.isEmpty() ? 0 : (rows[0][0].toInt() != 0 ? 1 : 0);
}

void StatisticsStore::setWeekStart(qint64 siteId, int day)
{
    m_store.exec(QStringLiteral("INSERT INTO stat_sites(site_id, week_start) VALUES(?, ?) "
                                "ON CONFLICT(site_id) DO UPDATE SET week_start = excluded.week_start"),
                 {siteId, day != 0 ? 1 : 0});
}

QList<QPair<QString, qint64>> recordedSearchPhrases(Store &store, qint64 siteId, qint64 from, qint64 to, int limit)
{
    StatisticsStore stats(store);
    QList<QPair<QString, qint64>> out;
    const auto rows = store.query(
        QStringLiteral("SELECT t.text, COUNT(*) AS n FROM stat_views v JOIN stat_texts t ON t.id = v.phrase "
                       "WHERE (? = 0 OR v.site_id = ?) AND v.time >= ? AND v.time < ? AND v.phrase <> 0 "
                       "GROUP BY v.phrase ORDER BY n DESC, t.text LIMIT ?"),
        {siteId, siteId, from, to, qMax(0, limit)});
    for (const auto &r : rows)
        out.append({r[0].toString(), r[1].toLongLong()});
    return out;
}

QString browserName(const QString &ua)
{
    auto has = [&ua](const char *s) { return ua.contains(QLatin1String(s), Qt::CaseInsensitive); };
    if (ua.isEmpty())
        return QStringLiteral("Unknown");
    if (has("bot") || has("spider") || has("crawl") || has("slurp"))
        return QStringLiteral("Robot");
    if (has("Edg/") || has("Edge/"))
        return QStringLiteral("Edge");
    if (has("OPR/") || has("Opera"))
        return QStringLiteral("Opera");
    if (has("Firefox/"))
        return QStringLiteral("Firefox");
    if (has("MSIE") || has("Trident/"))
        return QStringLiteral("Internet Explorer");
    if (has("Chrome/") || has("Chromium/") || has("QtWebEngine/"))
        return QStringLiteral("Chrome");
    if (has("Safari/"))
        return QStringLiteral("Safari");
    return QStringLiteral("Other");
}

QString systemName(const QString &ua)
{
    auto has = [&ua](const char *s) { return ua.contains(QLatin1String(s), Qt::CaseInsensitive); };
    if (ua.isEmpty())
        return QStringLiteral("Unknown");
    if (has("Android"))
        return QStringLiteral("Android");
    if (has("iPhone") || has("iPad") || has("iPod"))
        return QStringLiteral("iOS");
    if (has("Windows"))
        return QStringLiteral("Windows");
    if (has("Mac OS X") || has("Macintosh"))
        return QStringLiteral("macOS");
    if (has("Linux") || has("X11"))
        return QStringLiteral("Linux");
    return QStringLiteral("Other");
}

QString searchPhrase(const QString &referrer)
{
    const qsizetype mark = referrer.indexOf(QLatin1Char('?'));
    if (referrer.isEmpty() || mark < 0)
        return {};
    QString query = referrer.mid(mark + 1);
    const qsizetype hash = query.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        query.truncate(hash);
    // A form's "+" is a blank.
    query.replace(QLatin1Char('+'), QLatin1Char(' '));
    const QUrlQuery fields(query);
    for (const char *name : {"q", "p", "query", "text", "wd", "words"}) {
        const QString value = fields.queryItemValue(QLatin1String(name), QUrl::FullyDecoded).simplified().toLower();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

} // namespace zb::testing
