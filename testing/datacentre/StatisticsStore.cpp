#include "testing/datacentre/StatisticsStore.h"

#include "testing/datacentre/AgentRules.h"
#include "testing/datacentre/LogImports.h"
#include "testing/datacentre/StatisticsDays.h"
#include "testing/datacentre/SearchEngines.h"
#include "testing/datacentre/SqlStatement.h"
#include "testing/datacentre/Store.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileDevice>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtCore/QIODevice>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTimeZone>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtCore/QtEndian>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <tuple>
#include <type_traits>
#include <vector>

namespace zb::testing {

namespace {

const char *const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS stat_views(
  site_id INTEGER NOT NULL, time INTEGER NOT NULL, seq INTEGER NOT NULL,
  visitor INTEGER NOT NULL, visit INTEGER NOT NULL, page_id INTEGER NOT NULL,
  page INTEGER NOT NULL, referrer INTEGER NOT NULL, phrase INTEGER NOT NULL,
  browser INTEGER NOT NULL, system INTEGER NOT NULL, kind INTEGER NOT NULL DEFAULT 0,
  visitor_num INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(site_id, time, seq)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS stat_texts(id INTEGER PRIMARY KEY, text TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS stat_visitors(
  site_id INTEGER NOT NULL, visitor INTEGER NOT NULL, last INTEGER NOT NULL, visit INTEGER NOT NULL,
  num INTEGER NOT NULL DEFAULT 0, first INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(site_id, visitor)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS stat_visitor_log(seq INTEGER PRIMARY KEY, states BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS stat_counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS stat_notices(
  account_id INTEGER NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL, state INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(account_id, name));
CREATE TABLE IF NOT EXISTS stat_sites(site_id INTEGER PRIMARY KEY, week_start INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS stat_imports(
  site_id INTEGER NOT NULL, source TEXT NOT NULL, line INTEGER NOT NULL, PRIMARY KEY(site_id, source));
)sql";

// A visit ends after this long without a view.
constexpr qint64 kStoreVisitGap = 30 * 60;
constexpr qint64 kMaxLogLine = 64 * 1024;
constexpr int kBatch = 20000;

bool isBusy(const StoreError &e)
{
    const QByteArray text(e.what());
    return text.contains("locked") || text.contains("busy");
}

// Runs a write (attempt, a whole transaction) again while another writer
// holds the store, for up to two minutes, with retry() before each new
// attempt: "database is locked" never ends an import halfway or before it
// began.
// An import asked to stop (ImportOptions::stop) waits no longer.
template <typename Attempt, typename Retry>
void patiently(Attempt &&attempt, Retry &&retry, const std::atomic<int> *stop = nullptr)
{
    QDeadlineTimer patience(120000);
    for (;;) {
        try {
            attempt();
            return;
        } catch (const StoreError &e) {
            if (!isBusy(e) || patience.hasExpired() || (stop && stop->load(std::memory_order_relaxed) != 0))
                throw;
        }
        retry();
        QThread::msleep(100);
    }
}

qint64 visitorHash(const QByteArray &key)
{
    const QByteArray h = QCryptographicHash::hash(key, QCryptographicHash::Sha1);
    return qint64(qFromBigEndian<quint64>(h.constData()) & 0x7fffffffffffffffULL);
}

QString quoteNoticeItem(const QString &item)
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

// Files that crawlers and browsers fetch by themselves: requests for them
// are recorded apart, never as page views. Sitemaps include their indexes
// and compressed forms ("/sitemap_index.xml", "/sitemap-posts.xml.gz").
bool isRobotPath(const QString &path)
{
    const QString p = path.toLower();
    if (p == QLatin1String("/robots.txt") || p == QLatin1String("/favicon.ico") || p == QLatin1String("/ads.txt")
        || p.startsWith(QLatin1String("/.well-known/")))
        return true;
    const QString file = p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    return file.startsWith(QLatin1String("sitemap"))
        && (file.endsWith(QLatin1String(".xml")) || file.endsWith(QLatin1String(".xml.gz")));
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

// "10/Oct/2000:13:55:36 -0700" as UTC seconds; nothing when it is not one.
std::optional<qint64> logTime(QByteArrayView t)
{
    auto digits = [&](qsizetype at, int n) -> int {
        int v = 0;
        for (int i = 0; i < n; ++i) {
            const char c = t[at + i];
            if (c < '0' || c > '9')
                return -1;
            v = v * 10 + (c - '0');
        }
        return v;
    };
    // The day may have one digit.
    const qsizetype shift = t.size() == 26 ? 0 : t.size() == 25 ? -1 : -2;
    if (shift == -2)
        return std::nullopt;
    const int day = shift == 0 ? digits(0, 2) : digits(0, 1);
    const qsizetype o = 2 + shift; // the slash before the month
    if (day < 1 || t[o] != '/' || t[o + 4] != '/' || t[o + 9] != ':' || t[o + 12] != ':' || t[o + 15] != ':'
        || t[o + 18] != ' ' || (t[o + 19] != '+' && t[o + 19] != '-'))
        return std::nullopt;
    static const char *const months = "janfebmaraprmayjunjulaugsepoctnovdec";
    char name[3];
    for (int i = 0; i < 3; ++i)
        name[i] = char(t[o + 1 + i] | 0x20);
    int month = 0;
    for (int m = 0; m < 12; ++m) {
        if (std::equal(name, name + 3, months + 3 * m))
            month = m + 1;
    }
    const int year = digits(o + 5, 4), hour = digits(o + 10, 2), minute = digits(o + 13, 2),
              second = digits(o + 16, 2), zh = digits(o + 20, 2), zm = digits(o + 22, 2);
    if (month == 0 || year < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59
        || zh < 0 || zm < 0 || zm > 59 || day > QDate(year, month, 1).daysInMonth())
        return std::nullopt;
    const qint64 local = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 + second;
    const qint64 offset = (zh * 60 + zm) * 60;
    return t[o + 19] == '+' ? local - offset : local + offset;
}

// A quoted field of a log line with its backslash escapes undone: web
// servers write a quote and a backslash after a backslash, and a byte that
// is no printable ASCII character as "\\xHH" (nginx, Apache), a few
// control characters as C escapes (Apache: "\\n", "\\t", ...).
QString unescapeLogField(QByteArrayView raw)
{
    if (!raw.contains('\\'))
        return QString::fromUtf8(raw);
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        const char c = raw[++i];
        if (c == 'x' && i + 2 < raw.size() && hex(raw[i + 1]) >= 0 && hex(raw[i + 2]) >= 0) {
            out += char(hex(raw[i + 1]) * 16 + hex(raw[i + 2]));
            i += 2;
            continue;
        }
        switch (c) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        default: out += c; break;
        }
    }
    return QString::fromUtf8(out);
}

// One line of an access log in the combined (or common) format:
// host ident user [time] "request" status size ["referrer" "agent"]
struct LogFields
{
    QByteArrayView host, time, request, status, referrer, agent;
    bool longField = false; // a quoted field over kMaxLogField bytes
};

constexpr qsizetype kMaxLogField = 20000;

bool parseLogLine(QByteArrayView line, LogFields &f)
{
    qsizetype i = 0;
    const qsizetype n = line.size();
    auto token = [&](QByteArrayView &into) {
        const qsizetype start = i;
        while (i < n && line[i] != ' ' && line[i] != '\t')
            ++i;
        into = line.sliced(start, i - start);
        return i > start && i < n && line[i++] == ' ';
    };
    auto quoted = [&](QByteArrayView &into) {
        if (i >= n || line[i] != '"')
            return false;
        const qsizetype start = ++i;
        while (i < n && line[i] != '"') {
            if (line[i] == '\\')
                ++i;
            ++i;
        }
        if (i >= n)
            return false;
        into = line.sliced(start, i - start);
        if (into.size() > kMaxLogField)
            f.longField = true;
        ++i;
        return true;
    };
    QByteArrayView skip;
    if (!token(f.host) || !token(skip) || !token(skip) || i >= n || line[i] != '[')
        return false;
    const qsizetype closing = line.indexOf(']', i);
    if (closing < 0 || closing + 1 >= n || line[closing + 1] != ' ')
        return false;
    f.time = line.sliced(i + 1, closing - i - 1);
    i = closing + 2;
    if (!quoted(f.request) || i >= n || line[i++] != ' ')
        return false;
    QByteArrayView size;
    if (!token(f.status) || f.status.size() != 3)
        return false;
    for (char c : f.status) {
        if (c < '0' || c > '9')
            return false;
    }
    const qsizetype sizeStart = i;
    while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n')
        ++i;
    if (i == sizeStart)
        return false;
    f.referrer = {};
    f.agent = {};
    if (i + 1 < n && line[i] == ' ' && line[i + 1] == '"') {
        ++i;
        if (!quoted(f.referrer) || i >= n || line[i++] != ' ' || !quoted(f.agent))
            return false;
    }
    for (; i < n; ++i) {
        if (line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n')
            return false;
    }
    return true;
}

// The path of a request target: an absolute address loses its scheme and
// host, and every target its query and fragment; the path is the page's
// name as the counter names it (pagePathText).
QString targetPath(QString target)
{
    static const QRegularExpression absolute(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://[^/]*"));
    if (!target.startsWith(QLatin1Char('/')))
        target.remove(absolute);
    for (qsizetype i = 0; i < target.size(); ++i) {
        if (target[i] == QLatin1Char('?') || target[i] == QLatin1Char('#')) {
            target.truncate(i);
            break;
        }
    }
    return pagePathText(target);
}

// What a line of an access log is, in the order it is told: malformed (a
// line over kMaxLogLine, or one with a quoted field over kMaxLogField: a long
// field), a crawler's request or one for a robot file (recorded apart,
// whatever its method and status), not a page (not a GET, or page
// furniture), an error status (not 200-299 or 304), or a page view. A blank
// line is no line of the log.
enum class LogLine { Blank, Malformed, LongField, Crawler, NotPage, ErrorStatus, View };

bool recordsSomething(LogLine kind)
{
    return kind == LogLine::Crawler || kind == LogLine::View;
}

// Reads one line; view (when given) gets what a crawler's request or a
// page view records.
LogLine readLogLine(QByteArrayView raw, bool overLong, qint64 siteId, PageView *view)
{
    if (overLong)
        return LogLine::LongField;
    if (raw.trimmed().isEmpty())
        return LogLine::Blank;
    LogFields f;
    const bool parsed = parseLogLine(raw, f);
    if (f.longField)
        return LogLine::LongField;
    const auto time = parsed ? logTime(f.time) : std::nullopt;
    const QByteArrayView request = f.request;
    const qsizetype blank = request.indexOf(' ');
    if (!time || blank <= 0)
        return LogLine::Malformed;
    const qsizetype end = request.indexOf(' ', blank + 1);
    const QString target = unescapeLogField(request.sliced(blank + 1, (end < 0 ? request.size() : end) - blank - 1));
    if (target.isEmpty())
        return LogLine::Malformed;
    QString path = targetPath(target);
    QString agent = unescapeLogField(f.agent);
    const int status = (f.status[0] - '0') * 100 + (f.status[1] - '0') * 10 + (f.status[2] - '0');
    const bool crawler = AgentRules::shared().classify(agent).crawler || isRobotPath(path);
    const bool get = request.first(blank) == "GET";
    const bool success = (status >= 200 && status < 300) || status == 304;
    if (!crawler && (!get || isFurniture(path)))
        return LogLine::NotPage;
    if (!crawler && !success)
        return LogLine::ErrorStatus;
    if (view) {
        view->siteId = siteId;
        view->time = *time;
        view->page = std::move(path);
        const QString referrer = unescapeLogField(f.referrer);
        view->referrer = referrer == QLatin1String("-") ? QString() : referrer;
        view->visitorKey = f.host.toByteArray() + '\t' + agent.toUtf8();
        view->userAgent = std::move(agent);
    }
    return crawler ? LogLine::Crawler : LogLine::View;
}

// What a recording keeps between its batches: texts by number, a
// referrer's text and phrase, an identification's browser, system and
// crawler flag, visitors' latest view and visit. Valid while the database's
// views are the ones it saw: it knows the database (its cache token) and the
// view counter it left, and a batch that finds another forgets it (another
// process recorded views meanwhile), as does a batch that rolls back. The
// sites' own hosts are read again by every batch (a site may be edited).
struct RecorderMemo
{
    qint64 token = 0, version = -1;
    // Kept within bounds: forgotten whole beyond this many entries.
    static constexpr qsizetype kMemoEntries = 300000;
    qsizetype entries() const
    {
        return ids.size() + sources.size() + agents.size() + qsizetype(visitors.size()) + robotPaths.size()
            + visitorsWhole.size();
    }

    struct Agent
    {
        qint64 browser = 0, system = 0;
        bool crawler = false;
    };
    QHash<QString, qint64> ids;
    struct Source
    {
        qint64 text = 0, phrase = 0;
        QString host; // of an engine referral
    };
    QHash<QString, Source> sources;
    QHash<QString, Agent> agents;
    // A visitor: its hash (stat_views.visitor), latest visit (its number,
    // last view, and a view of it at or after its first: every view from
    // there to the last is of that visit), and
    // its number (the sequence number of its first request: small numbers,
    // one per visitor, for the day lists of StatisticsDays.h).
    struct Visitor
    {
        qint64 site = 0;
        qint64 hash = 0;
        qint64 last = std::numeric_limits<qint64>::min() / 2;
        qint64 first = 0; // at or after the latest visit's first view
        qint64 visit = 0; // the latest visit; 0: none yet
        qint64 num = 0;
        quint64 changedIn = 0; // the recording that changed it last
        quint32 keySize = 0;   // its key's bytes follow it in VisitorTable's area
        quint32 reserved = 0;
    };
    // Visitors by site and key (the bytes that tell visitors apart), in a
    // table of open addressing over one area of records, each visitor
    // followed by its key: a view's visitor is found with two reads of
    // memory far apart (its slot, then the record with the key beside it),
    // not three. The keys are copied: the memo holds no piece of the
    // caller's memory, which would stay behind in the heap between the
    // caller's own blocks for as long as the memo lives. The area grows by
    // blocks of 1 MiB that never move.
    class VisitorTable
    {
    public:
        // The site's visitor of that key; a new one (fresh) has only its
        // site and key.
        quint32 find(qint64 site, QByteArrayView key, bool &fresh)
        {
            if ((m_count + 1) * 2 > m_slots.size())
                grow();
            const size_t h = hashOf(site, key);
            const quint32 tag = quint32(h >> 32) | 1;
            const size_t mask = m_slots.size() - 1;
            for (size_t i = h & mask;; i = (i + 1) & mask) {
                Slot &slot = m_slots[i];
                if (slot.tag == 0) {
                    slot = {tag, add(site, key)};
                    fresh = true;
                    return slot.index;
                }
                if (slot.tag == tag) {
                    const Visitor &v = (*this)[slot.index];
                    if (v.site == site && v.keySize == quint32(key.size())
                        && std::memcmp(key.data(), keyOf(v), size_t(key.size())) == 0) {
                        fresh = false;
                        return slot.index;
                    }
                }
            }
        }
        // A visitor by the number find() answered.
        Visitor &operator[](quint32 i) { return *reinterpret_cast<Visitor *>(m_pages[i >> kPageShift] + (i & kPageMask) * 8); }
        size_t size() const { return m_count; }
        // The area's bytes in use.
        size_t bytes() const { return size_t(m_words) * 8; }

    private:
        // The area is counted in words of 8 bytes, in pages of 2^17 words.
        static constexpr int kPageShift = 17;
        static constexpr quint32 kPageMask = (1u << kPageShift) - 1;
        static constexpr size_t kHeaderWords = sizeof(Visitor) / 8;
        static_assert(sizeof(Visitor) % 8 == 0 && std::is_trivially_copyable_v<Visitor>);
        struct Slot
        {
            quint32 tag = 0; // 0: empty
            quint32 index = 0;
        };
        static const char *keyOf(const Visitor &v) { return reinterpret_cast<const char *>(&v + 1); }
        static size_t hashOf(qint64 site, QByteArrayView key)
        {
            return qHashBits(key.data(), size_t(key.size()), QHashSeed::globalSeed() ^ size_t(site));
        }
        // A record for the visitor; its number.
        quint32 add(qint64 site, QByteArrayView key)
        {
            const size_t words = kHeaderWords + (size_t(key.size()) + 7) / 8;
            if (m_words + words > m_end) {
                // A new block of whole pages after the last: a record never
                // crosses from one block to another.
                const quint64 at = m_end;
                const size_t pages = (words + kPageMask) >> kPageShift;
                m_blocks.push_back(std::make_unique_for_overwrite<char[]>(pages << (kPageShift + 3)));
                m_pages.resize(size_t(at >> kPageShift), nullptr);
                for (size_t p = 0; p < pages; ++p)
                    m_pages.push_back(m_blocks.back().get() + (p << (kPageShift + 3)));
                m_words = at;
                m_end = at + (quint64(pages) << kPageShift);
            }
            const quint32 index = quint32(m_words);
            m_words += words;
            Visitor &v = *new (m_pages[index >> kPageShift] + (index & kPageMask) * 8) Visitor();
            v.site = site;
            v.keySize = quint32(key.size());
            std::memcpy(&v + 1, key.data(), size_t(key.size()));
            ++m_count;
            m_records.push_back(index);
            return index;
        }
        void grow()
        {
            m_slots.assign(std::max<size_t>(1024, m_slots.size() * 2), Slot());
            const size_t mask = m_slots.size() - 1;
            for (quint32 at : m_records) {
                const Visitor &v = (*this)[at];
                const size_t h = hashOf(v.site, QByteArrayView(keyOf(v), v.keySize));
                size_t i = h & mask;
                while (m_slots[i].tag != 0)
                    i = (i + 1) & mask;
                m_slots[i] = {quint32(h >> 32) | 1, at};
            }
        }
        std::vector<Slot> m_slots;
        std::vector<std::unique_ptr<char[]>> m_blocks;
        std::vector<char *> m_pages; // per page of the area, where it is (null: none)
        std::vector<quint32> m_records; // every record's number, for a new table of slots
        quint64 m_words = 0, m_end = 0;
        size_t m_count = 0;
    };
    VisitorTable visitors;
    // Bounds of the visitors' area (record numbers are 32-bit).
    static constexpr size_t kMemoVisitorBytes = size_t(96) << 20;
    // Per site: whether every visitor of it is among `visitors` (it had
    // none stored when first met), so that a visitor not there is new.
    QHash<qint64, bool> visitorsWhole;
    QHash<qint64, QString> siteHosts; // a site's own host (lower case)
    QHash<qint32, bool> robotPaths;   // by the path's text: a robot file's?
    quint64 recordings = 0;           // the recordings it served
    qint64 journal = 0;               // visitors' states it added to stat_visitor_log
    void clear() { *this = RecorderMemo(); }
};

// The visitors' states that recordings changed are appended to a journal
// (stat_visitor_log: a row per recording, its states packed) in the
// recording's transaction instead of updating stat_visitors in place: the
// updates of a batch's visitors fall all over stat_visitors, and each touched
// page is written out whole at the commit. The journal is folded into
// stat_visitors (the latest state of each visitor, in key order) before
// stat_visitors is read by a recording that does not know the visitors the
// journal holds (RecorderMemo afresh: another process recorded, a batch
// rolled back, a new process), and when it holds more than kJournalStates.
constexpr qint64 kJournalStates = 500000;

struct VisitorState
{
    qint64 site = 0, visitor = 0, last = 0, visit = 0, num = 0, first = 0;
};

// A state packed: six numbers, each a zigzag varint.
void packVisitorState(QByteArray &out, const VisitorState &v)
{
    for (qint64 n : {v.site, v.visitor, v.last, v.visit, v.num, v.first}) {
        quint64 z = (quint64(n) << 1) ^ quint64(n >> 63);
        while (z >= 0x80) {
            out += char(z | 0x80);
            z >>= 7;
        }
        out += char(z);
    }
}

void foldVisitorJournal(sqlite3 *db)
{
    Statement any(db, "SELECT 1 FROM stat_visitor_log LIMIT 1");
    if (!any.next())
        return;
    any.next();
    // The latest state of each visitor, the journal read in order.
    std::map<std::pair<qint64, qint64>, VisitorState> latest;
    Statement rows(db, "SELECT states FROM stat_visitor_log ORDER BY seq");
    while (rows.next()) {
        const auto *p = static_cast<const uchar *>(sqlite3_column_blob(rows.handle(), 0));
        const auto *const end = p + sqlite3_column_bytes(rows.handle(), 0);
        for (;;) {
            qint64 n[6];
            for (qint64 &x : n) {
                quint64 z = 0;
                for (int shift = 0;; shift += 7) {
                    if (p == end || shift > 63)
                        throw StoreError("the journal of the statistics' visitors is damaged");
                    z |= quint64(*p & 0x7f) << shift;
                    if (!(*p++ & 0x80))
                        break;
                }
                x = qint64(z >> 1) ^ -qint64(z & 1);
            }
            latest[{n[0], n[1]}] = VisitorState{n[0], n[1], n[2], n[3], n[4], n[5]};
            if (p == end)
                break;
        }
    }
    Statement put(db, "INSERT INTO stat_visitors(site_id, visitor, last, visit, num, first) VALUES(?, ?, ?, ?, ?, ?) "
                      "ON CONFLICT(site_id, visitor) DO UPDATE SET last = excluded.last, visit = excluded.visit, "
                      "first = excluded.first");
    for (const auto &[key, v] : latest)
        put.bind(1, v.site).bind(2, v.visitor).bind(3, v.last).bind(4, v.visit).bind(5, v.num).bind(6, v.first).run();
    Statement(db, "DELETE FROM stat_visitor_log").run();
}

struct Recorder
{
    Recorder(sqlite3 *db, RecorderMemo &memo)
        : findText(db, "SELECT id FROM stat_texts WHERE text = ?"),
          addText(db, "INSERT INTO stat_texts(text) VALUES(?)"),
          findVisitor(db, "SELECT last, visit, num, first FROM stat_visitors WHERE site_id = ? AND visitor = ?"),
          logVisitors(db, "INSERT INTO stat_visitor_log(states) VALUES(?)"),
          insert(db, "INSERT INTO stat_views(site_id, time, seq, visitor, visit, page_id, page, referrer, phrase, "
                     "browser, system, kind, visitor_num) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          db(db), next(counter(db, "next_id")), memo(memo)
    {
    }

    qint64 textId(const QString &text)
    {
        if (text.isEmpty())
            return 0;
        if (auto it = memo.ids.constFind(text); it != memo.ids.cend())
            return *it;
        qint64 id = 0;
        findText.bind(1, text);
        if (findText.next()) {
            id = findText.integer(0);
            findText.next();
        } else {
            id = addText.bind(1, text).run();
        }
        memo.ids.insert(text, id);
        return id;
    }

    // Answers the stored row (without its indexes).
    ViewRow add(const PageView &v)
    {
        auto agent = memo.agents.find(v.userAgent);
        if (agent == memo.agents.end()) {
            const AgentInfo info = AgentRules::shared().classify(v.userAgent);
            agent = memo.agents.insert(v.userAgent, {textId(info.browser), textId(info.system), info.crawler});
        }
        const QString page = v.page.isEmpty() ? QStringLiteral("/") : v.page;
        const qint32 pageText = qint32(textId(page));
        auto robotPath = memo.robotPaths.constFind(pageText);
        if (robotPath == memo.robotPaths.cend())
            robotPath = memo.robotPaths.insert(pageText, isRobotPath(page));
        const bool robot = agent->crawler || *robotPath;
        const qint64 seq = next++;
        bool fresh = false;
        const quint32 visitorAt = memo.visitors.find(v.siteId, v.visitorKey, fresh);
        RecorderMemo::Visitor *it = &memo.visitors[visitorAt];
        if (fresh) {
            it->hash = visitorHash(v.visitorKey);
            if (!visitorsWhole(v.siteId) && findVisitor.bind(1, v.siteId).bind(2, it->hash).next()) {
                it->last = findVisitor.integer(0);
                it->visit = findVisitor.integer(1);
                it->num = findVisitor.integer(2);
                it->first = findVisitor.integer(3);
                findVisitor.next();
            } else {
                it->num = seq;
                changed(visitorAt);
            }
        }
        const qint64 visitor = it->hash;
        ViewRow row;
        row.time = v.time;
        row.visitor = visitor;
        row.pageId = v.pageId;
        row.page = pageText;
        row.system = qint32(agent->system);
        row.visitorNum = it->num;
        if (robot) {
            // Recorded apart: every request its own visit, and the visitor's
            // visit of pages untouched (a browser's favicon does not keep a
            // visit alive). Named by the crawler, or by the file when a
            // browser asked for it.
            row.kind = kRobotRow | kVisitStart;
            row.visit = seq;
            row.browser = qint32(agent->crawler ? agent->browser : row.page);
        } else {
            // Less than the gap between two views joins them. A view at or
            // after the latest visit's first goes on with it or begins the
            // next one; an earlier one (logs imported newest first, or at
            // once) finds its place among the earlier visits.
            bool start = false;
            if (it->visit != 0 && v.time >= it->first) {
                if (v.time - it->last >= kStoreVisitGap) {
                    it->visit = next++;
                    it->first = v.time;
                    start = true;
                }
                it->last = qMax(it->last, v.time);
                row.visit = it->visit;
            } else if (it->visit == 0) {
                it->visit = next++;
                it->first = it->last = v.time;
                start = true;
                row.visit = it->visit;
            } else {
                row.visit = placeEarlier(*it, v.time, start);
            }
            if (start)
                row.kind |= kVisitStart;
            changed(visitorAt);
            auto source = memo.sources.find(v.referrer);
            if (source == memo.sources.end()) {
                const auto engine = SearchEngines::builtIn().referral(v.referrer);
                // An address that names its scheme's own port is the one without it.
                source = memo.sources.insert(
                    v.referrer, {textId(referrerText(v.referrer)), engine ? textId(engine->phrase) : 0,
                                 engine ? QUrl(v.referrer).host().toLower() : QString()});
            }
            row.referrer = qint32(source->text);
            // The site's own search is no engine's, even on an engine's host.
            row.phrase = source->phrase && source->host != siteHost(v.siteId) ? qint32(source->phrase) : 0;
            row.browser = qint32(agent->browser);
        }
        insert.bind(1, v.siteId).bind(2, v.time).bind(3, seq).bind(4, visitor).bind(5, row.visit);
        insert.bind(6, v.pageId).bind(7, row.page).bind(8, row.referrer).bind(9, row.phrase);
        insert.bind(10, row.browser).bind(11, row.system).bind(12, row.kind).bind(13, row.visitorNum);
        insert.run();
        return row;
    }

    // The visit of a view before the visitor's latest visit's first known
    // view: the visits are the visitor's views with less than the gap
    // between two, whatever order they came in, so the stored views within
    // the gap on either side decide. The view goes on with the visit before
    // it, begins the one after it (whose first view no longer begins it),
    // bridges the two (the later one's views become the earlier one's), or
    // is a visit of its own. start: the view begins its visit. The stored
    // views it changes are in `touched`.
    qint64 placeEarlier(RecorderMemo::Visitor &c, qint64 t, bool &start)
    {
        struct Near
        {
            qint64 time = 0, visit = 0;
        };
        std::optional<Near> before, after;
        viewBefore.bind(1, c.site).bind(2, t - kStoreVisitGap + 1).bind(3, t).bind(4, c.hash);
        if (viewBefore.next()) {
            before = Near{viewBefore.integer(0), viewBefore.integer(1)};
            viewBefore.next();
        }
        if (before && before->time == t)
            return before->visit;
        viewAfter.bind(1, c.site).bind(2, t + 1).bind(3, t + kStoreVisitGap - 1).bind(4, c.hash);
        if (viewAfter.next()) {
            after = Near{viewAfter.integer(0), viewAfter.integer(1)};
            viewAfter.next();
        }
        if (before && (!after || after->visit == before->visit))
            return before->visit;
        if (!after) {
            start = true;
            return next++;
        }
        // The view after is the first of its visit (a view of it before t
        // would lie within the gap before t, as the view before does).
        clearStart.bind(1, c.site).bind(2, after->time).bind(3, c.hash).bind(4, after->visit).run();
        touched.push_back({c.site, after->time, after->time});
        if (!before) {
            start = true;
            if (after->visit == c.visit)
                c.first = t;
            return after->visit;
        }
        // Bridged: the later visit's views, up to its last, become the
        // earlier one's.
        qint64 end = c.last;
        if (after->visit != c.visit) {
            end = after->time;
            for (;;) {
                lastOfVisit.bind(1, c.site).bind(2, end + 1).bind(3, end + kStoreVisitGap - 1).bind(4, c.hash);
                lastOfVisit.bind(5, after->visit);
                qint64 found = end;
                if (lastOfVisit.next()) {
                    if (sqlite3_column_type(lastOfVisit.handle(), 0) != SQLITE_NULL)
                        found = lastOfVisit.integer(0);
                    lastOfVisit.next();
                }
                if (found == end)
                    break;
                end = found;
            }
        } else {
            c.visit = before->visit;
        }
        renumber.bind(1, before->visit).bind(2, c.site).bind(3, after->time).bind(4, end);
        renumber.bind(5, c.hash).bind(6, after->visit).run();
        touched.push_back({c.site, after->time, end});
        return before->visit;
    }

    void changed(quint32 visitorAt)
    {
        RecorderMemo::Visitor &v = memo.visitors[visitorAt];
        if (v.changedIn != memo.recordings) {
            v.changedIn = memo.recordings;
            dirty.push_back(visitorAt);
        }
    }

    bool visitorsWhole(qint64 siteId)
    {
        auto it = memo.visitorsWhole.constFind(siteId);
        if (it == memo.visitorsWhole.cend()) {
            Statement q(db, "SELECT 1 FROM stat_visitors WHERE site_id = ? LIMIT 1");
            q.bind(1, siteId);
            const bool stored = q.next();
            if (stored)
                q.next();
            it = memo.visitorsWhole.insert(siteId, !stored);
        }
        return *it;
    }

    const QString &siteHost(qint64 siteId)
    {
        auto it = memo.siteHosts.find(siteId);
        if (it == memo.siteHosts.end()) {
            Statement q(db, "SELECT url FROM sites WHERE id = ?");
            q.bind(1, siteId);
            QString host;
            if (q.next()) {
                host = QUrl(q.text(0)).host().toLower();
                q.next();
            }
            it = memo.siteHosts.insert(siteId, host);
        }
        return *it;
    }

    void finish()
    {
        // The visitors' new states go to the journal (rows one after the
        // other), folded into stat_visitors when it grows large.
        if (!dirty.empty()) {
            QByteArray states;
            states.reserve(qsizetype(dirty.size()) * 24);
            for (quint32 at : dirty) {
                const RecorderMemo::Visitor &v = memo.visitors[at];
                packVisitorState(states, {v.site, v.hash, v.last, v.visit, v.num, v.first});
            }
            logVisitors.bindBlob(1, states).run();
        }
        memo.journal += qint64(dirty.size());
        dirty.clear();
        if (memo.journal > kJournalStates) {
            foldVisitorJournal(db);
            memo.journal = 0;
        }
        setCounter(db, "next_id", next);
    }

    Statement findText, addText, findVisitor, logVisitors, insert;
    sqlite3 *db;
    qint64 next;
    RecorderMemo &memo;
    // Declared after db, which they use.
    Statement viewBefore{db, "SELECT time, visit FROM stat_views WHERE site_id = ? AND time >= ? AND time <= ? "
                             "AND visitor = ? AND (kind & 1) = 0 ORDER BY time DESC, seq DESC LIMIT 1"};
    Statement viewAfter{db, "SELECT time, visit FROM stat_views WHERE site_id = ? AND time >= ? AND time <= ? "
                            "AND visitor = ? AND (kind & 1) = 0 ORDER BY time, seq LIMIT 1"};
    Statement lastOfVisit{db, "SELECT MAX(time) FROM stat_views WHERE site_id = ? AND time >= ? AND time <= ? "
                              "AND visitor = ? AND visit = ?"};
    Statement clearStart{db, "UPDATE stat_views SET kind = kind & ~2 WHERE site_id = ? AND time = ? AND visitor = ? "
                             "AND visit = ?"};
    Statement renumber{db, "UPDATE stat_views SET visit = ? WHERE site_id = ? AND time >= ? AND time <= ? "
                           "AND visitor = ? AND visit = ?"};
    std::vector<quint32> dirty; // the visitors changed
    // Stored views changed by a view placed among earlier visits: a site
    // and the times from and to.
    struct Touched
    {
        qint64 site, from, to;
    };
    std::vector<Touched> touched;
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
    bool operator==(const MonthKey &) const = default;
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
    // Per database and site: the latest views recorded, from which the days
    // that recording builds are built (StatisticsDays.h) instead of reading
    // them back. Every view of the site at `from` or later is among `rows`,
    // in the order recorded; valid while the database's views are the ones
    // this process recorded (its view counter is the one in versions).
    struct Recent
    {
        qint64 from = std::numeric_limits<qint64>::max();
        std::vector<DayRow> rows;
        size_t sorted = 0; // rows[0, sorted) are in time order
    };
    std::map<std::pair<qint64, qint64>, Recent> recent;
    // At most this many views are kept in all; a site beyond it builds its
    // days from the table.
    static constexpr size_t kRecentRows = 500000;

    // What record() knows of the database it recorded into last.
    RecorderMemo memo;
    // The working memory of the days that recording builds, at most
    // kDayWorkBytes of it kept from one recording to the next.
    DayWork dayWork;
    static constexpr size_t kDayWorkBytes = size_t(16) << 20;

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
        for (auto it = recent.begin(); it != recent.end();)
            it = it->first.first == token ? recent.erase(it) : std::next(it);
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

// The first second (UTC) of the month of a time, and of the next month.
qint64 monthOf(qint64 time)
{
    // Asked once a view: the last month answered answers again.
    thread_local qint64 lastFrom = 1, lastTo = 0;
    if (time >= lastFrom && time < lastTo)
        return lastFrom;
    const QDate d = QDateTime::fromSecsSinceEpoch(time, Qt::UTC).date();
    const QDateTime first(QDate(d.year(), d.month(), 1), QTime(0, 0), Qt::UTC);
    lastFrom = first.toSecsSinceEpoch();
    lastTo = first.addMonths(1).toSecsSinceEpoch();
    return lastFrom;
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
    Statement q(db, "SELECT time, visitor, visit, page_id, page, referrer, phrase, browser, system, kind "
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
        r.kind = quint8(q.integer(9));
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
    // A month of a busy site is tens of megabytes of views: a mapping that
    // holds it keeps a report's scan off the read calls. The page cache
    // stays at SQLite's own 2 MB: one of 64 MB made recording a third
    // slower (its pages, spread over the heap, written out at every commit)
    // and reports hardly faster (they read the mapping).
    m_store.query(QStringLiteral("PRAGMA mmap_size = 268435456"));
    // Another data centre or import may be writing: wait for it.
    patiently([&] {
        m_store.transaction([](sqlite3 *db) {
            char *error = nullptr;
            if (sqlite3_exec(db, kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
                const std::string text = error ? error : "cannot make the statistics tables";
                sqlite3_free(error);
                throw StoreError(text);
            }
            auto hasColumn = [&](const char *table, const char *column) {
                Statement info(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
                info.bind(1, QString::fromLatin1(table)).bind(2, QString::fromLatin1(column));
                const bool has = info.next();
                if (has)
                    info.next();
                return has;
            };
            // Views recorded before requests were told apart: each visit's first
            // view is the one numbered right after the visit.
            if (!hasColumn("stat_views", "kind")) {
                Statement(db, "ALTER TABLE stat_views ADD COLUMN kind INTEGER NOT NULL DEFAULT 0").run();
                Statement(db, "UPDATE stat_views SET kind = 2 WHERE seq = visit + 1").run();
            }
            // Views recorded before visitors were numbered: a visitor's number is
            // the sequence number of its first request.
            if (!hasColumn("stat_views", "visitor_num")) {
                if (!hasColumn("stat_visitors", "num"))
                    Statement(db, "ALTER TABLE stat_visitors ADD COLUMN num INTEGER NOT NULL DEFAULT 0").run();
                Statement(db, "ALTER TABLE stat_views ADD COLUMN visitor_num INTEGER NOT NULL DEFAULT 0").run();
                Statement(db, "CREATE TEMP TABLE visitor_firsts AS SELECT site_id, visitor, MIN(seq) AS num "
                              "FROM stat_views GROUP BY site_id, visitor").run();
                Statement(db, "CREATE INDEX temp.visitor_firsts_key ON visitor_firsts(site_id, visitor)").run();
                Statement(db, "INSERT OR IGNORE INTO stat_visitors(site_id, visitor, last, visit, num) "
                              "SELECT site_id, visitor, -4611686018427387904, 0, 0 FROM visitor_firsts").run();
                Statement(db, "UPDATE stat_visitors SET num = (SELECT f.num FROM visitor_firsts f WHERE "
                              "f.site_id = stat_visitors.site_id AND f.visitor = stat_visitors.visitor) "
                              "WHERE EXISTS(SELECT 1 FROM visitor_firsts f WHERE f.site_id = stat_visitors.site_id "
                              "AND f.visitor = stat_visitors.visitor)").run();
                Statement(db, "UPDATE stat_views SET visitor_num = (SELECT u.num FROM stat_visitors u WHERE "
                              "u.site_id = stat_views.site_id AND u.visitor = stat_views.visitor)").run();
                Statement(db, "DROP TABLE temp.visitor_firsts").run();
            }
            // Visitors recorded before their latest visit's first view was
            // kept: its latest view stands for it (a view before it finds its
            // visit among the stored views).
            if (!hasColumn("stat_visitors", "first")) {
                Statement(db, "ALTER TABLE stat_visitors ADD COLUMN first INTEGER NOT NULL DEFAULT 0").run();
                Statement(db, "UPDATE stat_visitors SET first = last").run();
            }
            createDayTables(db);
            // Days built before a visit's exit page was kept on the day of
            // its last view: built again when a report needs them.
            if (counter(db, "days_format") < 2) {
                Statement(db, "DELETE FROM stat_days").run();
                setCounter(db, "days_format", 2);
            }
            createLogTables(db);
            // Made here, so that reading never writes.
            cacheIdentity(db);
        });
    }, [] {});
}

namespace {

// Runs a transaction that records views (the cache's lock held). One that
// fails leaves what the process holds of the database's views (held months,
// the latest views, the memo) holding what was rolled back: forgotten.
void recordTransaction(Store &store, RecorderMemo &memo, const std::function<void(sqlite3 *)> &fn)
{
    try {
        store.transaction(fn);
    } catch (...) {
        ViewCache::instance().versions.clear();
        memo.clear();
        throw;
    }
}

// The time of the site's latest stored view; none: the earliest time.
qint64 latestViewTime(sqlite3 *db, qint64 siteId)
{
    Statement q(db, "SELECT MAX(time) FROM stat_views WHERE site_id = ?");
    q.bind(1, siteId);
    qint64 latest = std::numeric_limits<qint64>::min();
    if (q.next()) {
        if (sqlite3_column_type(q.handle(), 0) != SQLITE_NULL)
            latest = q.integer(0);
        q.next();
    }
    return latest;
}

bool earlier(const DayRow &a, const DayRow &b)
{
    return a.time < b.time;
}

// Puts rows in time order, keeping the order of rows of one time; the first
// `sorted` are in order already. Views come nearly in order (a visit's last
// views after the next day's first), so the runs in order are merged, or
// the rows sorted when there are many runs.
void inTimeOrder(std::vector<DayRow> &rows, size_t sorted)
{
    std::vector<size_t> runs{0};
    for (size_t i = std::max<size_t>(sorted, 1); i < rows.size(); ++i) {
        if (earlier(rows[i], rows[i - 1])) {
            runs.push_back(i);
            if (runs.size() > 64) {
                std::stable_sort(rows.begin(), rows.end(), earlier);
                return;
            }
        }
    }
    runs.push_back(rows.size());
    // Neighbouring runs merged pairwise until one is left.
    while (runs.size() > 2) {
        const size_t count = runs.size() - 1;
        std::vector<size_t> merged;
        for (size_t i = 0; i < count; i += 2) {
            merged.push_back(runs[i]);
            if (i + 1 < count) {
                // The rows of the left run before the right run's first stay
                // where they are: only the overlap is merged.
                const auto middle = rows.begin() + qsizetype(runs[i + 1]);
                std::inplace_merge(std::upper_bound(rows.begin() + qsizetype(runs[i]), middle, *middle, earlier),
                                   middle, rows.begin() + qsizetype(runs[i + 2]), earlier);
            }
        }
        merged.push_back(runs[count]);
        runs = std::move(merged);
    }
}

// Stored views of a site whose visits changed (a view placed among a
// visitor's earlier visits): their days are built again, held months that
// hold them let go, and the views recording holds, when it holds them, are
// let go too (held again from after the site's latest view).
void restate(sqlite3 *db, std::vector<Recorder::Touched> &touched, int bias, std::vector<qint64> &days,
             ViewCache::Recent &recent, qint64 token)
{
    ViewCache &cache = ViewCache::instance();
    for (const Recorder::Touched &t : touched) {
        for (qint64 d = siteDayOf(t.from - kStoreVisitGap, bias), last = siteDayOf(t.to, bias); d <= last; ++d)
            days.push_back(d);
        for (qint64 m = monthOf(t.from); m <= t.to; m = nextMonth(m))
            cache.drop(MonthKey{token, t.site, m});
        if (t.to >= recent.from) {
            recent.rows.clear();
            recent.sorted = 0;
            recent.from = latestViewTime(db, t.site) + 1;
        }
    }
    touched.clear();
}

// Records views into the store's open transaction and the held months, and
// rebuilds the pre-counted days they changed (StatisticsDays.h) that have
// ended: all of them with lastBatch, else all but the day of the latest
// view, which the next batch of a log or history most likely goes on with
// (a report builds a day it finds unbuilt). A day is built from the views
// the process recorded lately when it holds all of them (ViewCache::recent),
// else from the table.
void recordInto(sqlite3 *db, const QList<PageView> &views, RecorderMemo &memo, bool lastBatch)
{
    ViewCache &cache = ViewCache::instance();
    const auto [token, version] = cacheIdentity(db);
    cache.check(token, version);
    if (memo.token != token || memo.version != version || memo.entries() > RecorderMemo::kMemoEntries
        || memo.visitors.bytes() > RecorderMemo::kMemoVisitorBytes)
        memo.clear();
    // A memo afresh knows none of the visitors the journal holds.
    if (memo.recordings == 0)
        foldVisitorJournal(db);
    memo.siteHosts.clear();
    ++memo.recordings;
    Recorder r(db, memo);
    struct SiteDays
    {
        int bias = 0;
        std::vector<qint64> days;
        qint64 latest = std::numeric_limits<qint64>::min();
        ViewCache::Recent *recent = nullptr;
    };
    std::map<qint64, SiteDays> changed;
    for (const PageView &v : views) {
        auto site = changed.find(v.siteId);
        if (site == changed.end()) {
            site = changed.emplace(v.siteId, SiteDays()).first;
            site->second.bias = siteBias(db, v.siteId);
            auto [recent, fresh] = cache.recent.try_emplace({token, v.siteId});
            // Held afresh: every view after the latest stored one.
            if (fresh) {
                const qint64 latest = latestViewTime(db, v.siteId);
                recent->second.from = latest == std::numeric_limits<qint64>::min() ? latest : latest + 1;
            }
            site->second.recent = &recent->second;
            // Room for the batch at once, growing by doubling.
            std::vector<DayRow> &rows = recent->second.rows;
            if (rows.capacity() < rows.size() + size_t(views.size()))
                rows.reserve(std::max(rows.size() + size_t(views.size()), rows.capacity() * 2));
        }
        const ViewRow row = r.add(v);
        daysTouchedBy(v.time, site->second.bias, site->second.days);
        if (!r.touched.empty())
            restate(db, r.touched, site->second.bias, site->second.days, *site->second.recent, token);
        site->second.latest = std::max(site->second.latest, v.time);
        if (row.time >= site->second.recent->from) {
            DayRow day;
            day.time = row.time;
            day.visit = row.visit;
            day.pageId = row.pageId;
            day.visitor = row.visitorNum;
            day.page = row.page;
            day.referrer = row.referrer;
            day.phrase = row.phrase;
            day.browser = row.browser;
            day.system = row.system;
            day.kind = row.kind;
            site->second.recent->rows.push_back(day);
        }
        // A held month takes a view that comes last in time (a live
        // counter's); any other change of it lets it go.
        const MonthKey key{token, v.siteId, monthOf(v.time)};
        auto held = cache.months.find(key);
        if (held == cache.months.end())
            continue;
        if ((held->second.empty() || held->second.back().time <= row.time)
            && qint64(held->second.size()) < kCacheRows) {
            ViewCache::Indexes &indexes = cache.indexes[{token, v.siteId}];
            ViewRow kept = row;
            kept.visitorIndex = indexOf(indexes.visitors, kept.visitor);
            kept.visitIndex = indexOf(indexes.visits, kept.visit);
            held->second.push_back(kept);
            ++cache.rows;
        } else {
            cache.drop(key);
        }
    }
    r.finish();
    cache.versions[token] = r.next;
    memo.token = token;
    memo.version = r.next;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (auto &[siteId, site] : changed) {
        std::sort(site.days.begin(), site.days.end());
        site.days.erase(std::unique(site.days.begin(), site.days.end()), site.days.end());
        markDaysChanged(db, siteId, site.bias, site.days);
        // The views held in time order (those of one second as recorded).
        ViewCache::Recent &recent = *site.recent;
        std::vector<DayRow> &rows = recent.rows;
        inTimeOrder(rows, recent.sorted);
        recent.sorted = rows.size();
        const qint64 open = siteDayOf(site.latest, site.bias);
        DayBuilder builder(db, siteId, site.bias, &cache.dayWork);
        for (qint64 d : site.days) {
            // A day is over once a view in it can no longer begin a visit
            // or go on with one.
            if (!(lastBatch || d != open) || siteDayStart(d + 1, site.bias) + kStoreVisitGap > now)
                continue;
            const qint64 from = siteDayStart(d, site.bias);
            if (from < recent.from) {
                builder.build(d);
                continue;
            }
            DayRow bound;
            bound.time = from;
            const auto first = std::lower_bound(rows.begin(), rows.end(), bound, earlier);
            bound.time = dayViewsEnd(d, site.bias);
            const auto last = std::lower_bound(first, rows.end(), bound, earlier);
            builder.build(d, rows.data() + (first - rows.begin()), size_t(last - first));
        }
        // Kept: what a view after the latest changes (its day, and the day
        // before while within half an hour of it).
        if (!rows.empty()) {
            const qint64 keep = siteDayStart(siteDayOf(rows.back().time - kStoreVisitGap, site.bias), site.bias);
            if (keep > recent.from) {
                DayRow bound;
                bound.time = keep;
                rows.erase(rows.begin(), std::lower_bound(rows.begin(), rows.end(), bound, earlier));
                recent.sorted = rows.size();
                recent.from = keep;
            }
        }
    }
    cache.dayWork.trim(ViewCache::kDayWorkBytes);
    // Within bounds: the sites holding the most views let them go first.
    for (;;) {
        size_t held = 0;
        auto largest = cache.recent.end();
        for (auto it = cache.recent.begin(); it != cache.recent.end(); ++it) {
            held += it->second.rows.size();
            if (largest == cache.recent.end() || it->second.rows.size() > largest->second.rows.size())
                largest = it;
        }
        if (held <= ViewCache::kRecentRows)
            break;
        cache.recent.erase(largest);
    }
}

} // namespace

void StatisticsStore::record(const QList<PageView> &views)
{
    if (views.isEmpty())
        return;
    ViewCache &cache = ViewCache::instance();
    std::lock_guard guard(cache.lock);
    recordTransaction(m_store, cache.memo, [&](sqlite3 *db) { recordInto(db, views, cache.memo, false); });
}

void StatisticsStore::releaseRecordingMemory()
{
    ViewCache &cache = ViewCache::instance();
    std::lock_guard guard(cache.lock);
    cache.memo.clear();
    cache.recent.clear();
    cache.dayWork.trim(0);
}

LogImport StatisticsStore::importLog(QIODevice &log, qint64 siteId, const ImportProgress &progress,
                                     const ImportOptions &options)
{
    LogImport result;
    QElapsedTimer clock, lastReport;
    clock.start();
    lastReport.start();
    auto report = [&] {
        result.seconds = double(clock.elapsed()) / 1000.0;
        if (progress)
            progress(result);
    };
    auto stopping = [&] { return options.stop && options.stop->load(std::memory_order_relaxed) != 0; };
    auto stopBeforeRecording = [&] {
        result.stopped = true;
        result.seconds = double(clock.elapsed()) / 1000.0;
        return result;
    };
    LogReader reader(log, kMaxLogLine);
    if (!reader.next() || !reader.terminated()) {
        result.unfinishedLine = reader.line() > 0;
        result.seconds = double(clock.elapsed()) / 1000.0;
        return result;
    }
    // The log's first line keys its earlier imports (LogImports.h); an older
    // store knew a log by the SHA-1 of its first line alone.
    const QByteArray head = reader.chain().value();
    const QString legacySource = QString::fromLatin1(
        QCryptographicHash::hash(reader.text(), QCryptographicHash::Sha1).toHex());
    LogProgress state;
    state.siteId = siteId;
    state.head = head;
    state.rowTags = size_t(std::max(options.batchViews, 1));
    if (const auto *file = qobject_cast<QFileDevice *>(&log)) {
        state.path = QFileInfo(file->fileName()).absoluteFilePath();
        struct stat info = {};
        if (file->handle() >= 0 && ::fstat(file->handle(), &info) == 0) {
            state.device = qint64(info.st_dev);
            state.inode = qint64(info.st_ino);
        }
    }

    // One import of a log at a time: a second one waits for the first to end.
    QString dataFile;
    m_store.readTransaction([&](sqlite3 *db) {
        const char *name = sqlite3_db_filename(db, "main");
        dataFile = name ? QString::fromUtf8(name) : QString();
    });
    ImportLock lock(dataFile, &m_store, siteId, head);
    {
        QDeadlineTimer patience(options.waitMs);
        while (!lock.tryLock()) {
            if (stopping())
                return stopBeforeRecording();
            if (patience.hasExpired())
                throw StoreError("this log is being imported by another import: import it again when that one has ended");
            if (!result.waiting) {
                result.waiting = true;
                report();
            }
            QThread::msleep(50);
        }
        result.waiting = false;
    }

    // What the line being read is, asked once a line and only where needed.
    qint64 kindOfLine = -1;
    LogLine kind = LogLine::Blank;
    auto lineKind = [&] {
        if (kindOfLine != reader.line()) {
            kind = readLogLine(reader.text(), reader.overLong(), siteId, nullptr);
            kindOfLine = reader.line();
        }
        return kind;
    };
    auto recording = [&] { return recordsSomething(lineKind()); };
    auto told = [&] {
        // The clock is read every 1,024 lines: a line may take less than
        // reading it.
        if ((++result.read & 1023) == 0 && progress && lastReport.elapsed() >= 1000) {
            lastReport.restart();
            report();
        }
    };
    // The tags of lines that a new record takes over without reading them
    // as new: a legacy import's, and those of logs joined after it.
    TagSpill spill(size_t(std::max(options.batchViews, 1)));

    // Which earlier import, if any, this log is: read on while some earlier
    // import still holds every line read.
    std::vector<LogRecord> records;
    m_store.readTransaction([&](sqlite3 *db) { records = logRecords(db, siteId, head, legacySource); });
    std::optional<EarlierImports> earlier;
    struct Covered
    {
        const LogRecord *record;
        qint64 offset;
        QByteArray chain;
        qint64 spilled; // the spill's tags up to its end
    };
    std::optional<Covered> covered;
    const LogRecord *holder = nullptr; // an earlier import of which this log is the start
    if (!records.empty()) {
        earlier.emplace(m_store, std::move(records));
        for (;;) {
            told();
            if (stopping())
                return stopBeforeRecording();
            const qint64 n = reader.line();
            const bool legacy = earlier->legacyFollowed(n);
            bool tagged = false;
            const bool more = earlier->follow(n, reader.chain().value(), recording, &tagged);
            if (legacy && (tagged || recording()))
                spill.append({n, reader.chain().tag()});
            result.mostTagsHeld = std::max(result.mostTagsHeld, earlier->held() + spill.held());
            const LogRecord *whole = earlier->whole();
            if (whole && whole->lines == n && (!covered || covered->record != whole))
                covered = Covered{whole, reader.offset(), reader.chain().value(), spill.size()};
            if (!more)
                break;
            if (!reader.next() || !reader.terminated()) {
                // The log ended inside an earlier import's lines.
                const qint64 lines = reader.terminated() ? reader.line() : reader.line() - 1;
                holder = earlier->holding(lines);
                result.unfinishedLine = !reader.terminated();
                break;
            }
        }
    }
    if (holder) {
        result.importedBefore = result.resumedAfter = reader.terminated() ? reader.line() : reader.line() - 1;
        result.earlierPath = holder->path;
        result.seconds = double(clock.elapsed()) / 1000.0;
        return result;
    }
    qint64 recordId = 0, stored = 0;
    // The first line is read and not taken yet: a log no import has seen is
    // not read twice (a pipe cannot be).
    bool firstLineWaits = false;
    if (covered) {
        const LogRecord &r = *covered->record;
        reader.restart(covered->offset, r.lines, covered->chain);
        result.importedBefore = result.resumedAfter = r.lines;
        result.earlierPath = r.path;
        if (r.legacy) {
            // A new record takes the legacy import's lines over.
            spill.truncate(covered->spilled);
            state.spill = &spill;
        } else {
            recordId = r.id;
            stored = r.lines;
        }
    } else if (earlier) {
        // A log of its own: read from its first line.
        reader.restart(0, 0, QByteArray());
    } else {
        firstLineWaits = true;
    }
    if (!state.spill)
        spill.truncate(0);
    state.lines = firstLineWaits ? 0 : reader.line();
    state.bytes = firstLineWaits ? 0 : reader.offset();

    QList<PageView> batch;
    batch.reserve(options.batchViews);
    RecorderMemo memo;
    qint64 committed = state.lines;
    state.firstTag = committed + 1;
    // Commits the batch with the lines it reached; waits for a store that
    // another writer holds (a retry after a rollback starts the batch again).
    auto commit = [&](bool last) {
        state.digest = reader.chain().value();
        state.spillCount = spill.size();
        try {
            patiently(
                [&] {
                    qint64 id = recordId;
                    std::lock_guard guard(ViewCache::instance().lock);
                    recordTransaction(m_store, memo, [&](sqlite3 *db) {
                        if (!batch.isEmpty())
                            recordInto(db, batch, memo, last);
                        id = storeLogProgress(db, recordId, stored, state, legacySource);
                    });
                    recordId = id;
                },
                [&] { memo.clear(); }, options.stop);
        } catch (const StoreError &e) {
            if (!stopping() || !isBusy(e))
                throw;
            throw StoreError(QStringLiteral("stopped while another writer held the store: the log is recorded up to "
                                            "line %1, and importing it again goes on after it")
                                 .arg(committed)
                                 .toStdString());
        }
        stored = committed = state.lines;
        state.firstTag = stored + 1;
        state.tags.clear();
        state.copyRowsOf = 0;
        state.spill = nullptr;
        spill.truncate(0);
        result.views += batch.size();
        result.recordedLines = state.lines;
        batch.clear();
    };

    // Logs joined with cat ("cat access.log.1 access.log"): after an earlier
    // import's lines the log may go on with the lines of another earlier
    // import of the site, from that log's first line to its last (or to this
    // log's end, an earlier and shorter copy of it). Those are not read
    // again either. The joined log gets a record of its own (the first log's
    // stays as it was, so that a log that goes on after it otherwise is
    // still known by its start), with the tags of every line: the first
    // log's rows copied, the joined lines' own tags taken as they are read.
    auto skipJoinedImport = [&]() -> bool {
        const qint64 atLine = reader.line(), atOffset = reader.offset(), atSpill = spill.size();
        const QByteArray atChain = reader.chain().value();
        auto stay = [&] {
            reader.restart(atOffset, atLine, atChain);
            spill.truncate(atSpill);
            return false;
        };
        LineChain fresh; // the lines' chain from this line, as the other log's own
        auto feed = [&] {
            if (!reader.next() || !reader.terminated() || reader.overLong())
                return false;
            fresh.begin();
            fresh.add(reader.text().data(), reader.text().size());
            fresh.end();
            return true;
        };
        if (!feed())
            return stay();
        std::vector<LogRecord> others;
        m_store.readTransaction([&](sqlite3 *db) { others = logRecords(db, siteId, fresh.value(), QString()); });
        if (others.empty())
            return stay();
        EarlierImports other(m_store, std::move(others));
        struct End
        {
            const LogRecord *record = nullptr;
            qint64 line = 0, offset = 0, spilled = 0;
            QByteArray chain;
        } whole;
        for (qint64 n = 1;; ++n) {
            told();
            if (stopping())
                return stay();
            bool tagged = false;
            const bool more = other.follow(n, fresh.value(), recording, &tagged);
            if (tagged)
                spill.append({reader.line(), reader.chain().tag()});
            result.mostTagsHeld = std::max(result.mostTagsHeld, other.held() + spill.held());
            if (other.whole() && other.whole()->lines == n && whole.record != other.whole())
                whole = {other.whole(), reader.line(), reader.offset(), spill.size(), reader.chain().value()};
            if (!more)
                break;
            const qint64 line = reader.line(), offset = reader.offset(), spilled = spill.size();
            const QByteArray chain = reader.chain().value();
            if (!feed()) {
                // This log ends inside the other's lines: an earlier copy of it.
                reader.restart(offset, line, chain);
                const LogRecord *held = other.holding(n);
                if (held && (!whole.record || whole.record->lines < n))
                    whole = {held, line, offset, spilled, chain};
                break;
            }
        }
        if (!whole.record)
            return stay();
        if (reader.line() != whole.line)
            reader.restart(whole.offset, whole.line, whole.chain);
        spill.truncate(whole.spilled);
        const qint64 passed = whole.line - atLine;
        if (recordId != 0) {
            // A record of its own: the first log's rows, then the spill.
            state.copyRowsOf = recordId;
            recordId = stored = 0;
        }
        state.spill = &spill;
        state.lines = reader.line();
        state.bytes = reader.offset();
        state.firstTag = state.lines + 1;
        result.importedBefore += passed;
        result.joinedLines += passed;
        result.joinedFirst = result.joinedFirst ? result.joinedFirst : atLine + 1;
        result.joinedPath = whole.record->path;
        return true;
    };
    if (covered) {
        while (skipJoinedImport()) {
        }
    }
    // Asked to stop while comparing the log with another import: the lines
    // passed so far are kept, no line is read as new.
    if (stopping())
        result.stopped = true;

    while (!result.stopped && (firstLineWaits || reader.next())) {
        firstLineWaits = false;
        if (!reader.terminated()) {
            result.unfinishedLine = true;
            break;
        }
        const qint64 lineNo = reader.line();
        state.lines = lineNo;
        state.bytes = reader.offset();
        told();
        ++result.lines;
        PageView v;
        switch (readLogLine(reader.text(), reader.overLong(), siteId, &v)) {
        case LogLine::Blank: --result.lines; break;
        case LogLine::LongField:
            if (!result.longFields++)
                result.firstLongFieldLine = lineNo;
            ++result.malformed;
            break;
        case LogLine::Malformed: ++result.malformed; break;
        case LogLine::NotPage: ++result.notPage; break;
        case LogLine::ErrorStatus: ++result.errorStatus; break;
        case LogLine::Crawler:
            ++result.crawlers;
            [[fallthrough]];
        case LogLine::View:
            batch.append(std::move(v));
            state.tags.push_back({lineNo, reader.chain().tag()});
            break;
        }
        result.mostTagsHeld = std::max(result.mostTagsHeld, qint64(state.tags.size()) + spill.held());
        if (batch.size() >= options.batchViews || lineNo - committed >= options.batchLines)
            commit(false);
        // Asked to stop: what was read is recorded (below), as the last batch.
        if (stopping()) {
            result.stopped = true;
            break;
        }
    }
    // The last batch, or only the lines reached when none of them was a view.
    if (state.lines > committed)
        commit(true);
    if (result.stopped)
        result.recordedLines = committed;
    result.views -= result.crawlers;
    result.skipped = result.notPage + result.errorStatus;
    result.seconds = double(clock.elapsed()) / 1000.0;
    return result;
}

namespace {

// The demo site's visits on a day, before the day's own noise: more on
// working days, fewer in the summer holidays and over the new year, more
// in the autumn, and a slow rise of about a tenth a year. A function of
// the day alone, so a day's views are the same whenever they are made.
int demoVisitsOf(const QDate &day)
{
    static const int season[] = {95, 100, 104, 106, 100, 90, 78, 72, 100, 112, 118, 92}; // percent, January first
    const int base = day.dayOfWeek() >= 6 ? 25 : 45;
    const double years = double(day.toJulianDay() - QDate(2024, 1, 1).toJulianDay()) / 365.25;
    const double rise = std::clamp(1.0 + years / 10.0, 0.5, 2.0);
    return int(base * season[day.month() - 1] / 100.0 * rise + 0.5);
}

} // namespace

qint64 StatisticsStore::ensureDemoHistory(qint64 siteId, const QDate &lastDay, int days)
{
    if (viewCount(siteId) > 0 || days <= 0)
        return 0;
    static const char *const pages[] = {"/", "/index.html", "/products.html", "/prices.html", "/about.html",
                                        "/contact.html", "/news/", "/news/2026.html", "/blog/first-post.html",
                                        "/blog/second-post.html", "/support/faq.html", "/support/manual.html",
                                        "/download.html", "/order.html", "/search.html",
                                        "/support/manual/installing-on-a-second-computer.html",
                                        "/blog/how-to-read-the-traffic-of-a-small-site.html",
                                        "/products/desktop-suite/feature-comparison.html"};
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
    static const char *const links[] = {"http://forum.example.net/thread/42", "http://news.example.org/links.html",
                                        "http://partner.example.com/", "http://directory.example.test/web/"};
    const QList<SearchEngine> &engines = SearchEngines::builtIn().engines();
    const QByteArray visitorPrefix = QByteArray("demo-") + QByteArray::number(siteId) + '-';
    // Nothing after the present: today's history ends now.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    qint64 made = 0;
    QList<PageView> batch;
    for (int d = days - 1; d >= 0; --d) {
        const QDate day = lastDay.addDays(-d);
        std::mt19937_64 rng(quint64(siteId) * 1000003ULL + quint64(day.toJulianDay()));
        auto pick = [&rng](int n) { return int(rng() % quint64(n)); };
        const int visits = demoVisitsOf(day) + pick(15);
        const qint64 midnight = QDateTime(day, QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
        for (int v = 0; v < visits; ++v) {
            const int visitor = pick(4) == 0 ? pick(40) : 40 + pick(3000);
            // Mostly daytime.
            const int hour = pick(3) == 0 ? pick(24) : 8 + pick(14);
            qint64 time = midnight + hour * 3600 + pick(3600);
            const QString agent = QLatin1String(agents[visitor % std::size(agents)]);
            QString referrer;
            const int from = pick(10);
            // Referrals of the engine database's engines, now and then one
            // without its phrase.
            if (from < 4 && !engines.isEmpty()) {
                const SearchEngine &e = engines[pick(int(engines.size()))];
                referrer = pick(8) == 0 ? e.searchAddress(QString())
                                        : e.searchAddress(QLatin1String(phrases[pick(int(std::size(phrases)))]));
            } else if (from < 6) {
                referrer = QLatin1String(links[pick(int(std::size(links)))]);
            }
            const QByteArray visitorKey = visitorPrefix + QByteArray::number(visitor);
            const int views = 1 + pick(5);
            for (int i = 0; i < views && time <= now; ++i) {
                PageView pv;
                pv.siteId = siteId;
                pv.time = time;
                pv.visitorKey = visitorKey;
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

int StatisticsStore::demoHistoryDays(const QDate &lastDay, bool wholeLastYear)
{
    const QDate first = wholeLastYear ? QDate(lastDay.year() - 1, 1, 1) : QDate(lastDay.year() - 1, lastDay.month(), 1);
    return int(first.daysTo(lastDay)) + 1;
}

void StatisticsStore::ensureDemoStatistics()
{
    const auto demo = m_store.accountByEmail(QStringLiteral("demo@zembra.test"));
    if (!demo)
        return;
    const QDate today = QDateTime::currentDateTimeUtc().date();
    const QList<Site> sites = m_store.sites(demo->id);
    // The account's first site is the oldest: a whole year before this one.
    const qint64 oldest = sites.isEmpty() ? 0 : std::min_element(sites.begin(), sites.end(), [](const Site &a, const Site &b) {
                                                    return a.id < b.id;
                                                })->id;
    for (const Site &s : sites)
        ensureDemoHistory(s.id, today, demoHistoryDays(today, s.id == oldest));
}

void StatisticsStore::scan(qint64 siteId, qint64 from, qint64 to, const ViewRun &fn)
{
    if (from >= to)
        return;
    ViewCache &cache = ViewCache::instance();
    std::lock_guard guard(cache.lock);
    m_store.readTransaction([&](sqlite3 *db) {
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

void StatisticsStore::readDays(qint64 siteId, int bias, qint64 first, qint64 end,
                               const std::function<void(PeriodDays &)> &fn)
{
    bool missing = false;
    m_store.readTransaction([&](sqlite3 *db) { missing = !unbuiltDays(db, siteId, bias, first, end).empty(); });
    if (missing) {
        m_store.transaction([&](sqlite3 *db) { buildDays(db, siteId, bias, unbuiltDays(db, siteId, bias, first, end)); });
    }
    m_store.readTransaction([&](sqlite3 *db) {
        PeriodDays days(db, siteId, bias, first, end);
        fn(days);
    });
}

QHash<qint32, QString> StatisticsStore::texts(const QList<qint32> &ids)
{
    QHash<qint32, QString> out;
    m_store.readTransaction([&](sqlite3 *db) {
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
            entries.append(quoteNoticeItem(r[0].toString() + QLatin1Char('=') + r[1].toString()));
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

namespace {

// Phrases of the views that the filter (on stat_views v and sites s) lets
// through, engine referrals without one and requests recorded apart left out.
QList<QPair<QString, qint64>> phrasesWhere(Store &store, const QString &filter, QVariantList params, int limit)
{
    StatisticsStore stats(store); // the tables exist
    params << QString::fromLatin1(kNotProvided) << qMax(0, limit);
    QList<QPair<QString, qint64>> out;
    const auto rows = store.query(
        QStringLiteral("SELECT t.text, COUNT(*) AS n FROM stat_views v JOIN sites s ON s.id = v.site_id "
                       "JOIN stat_texts t ON t.id = v.phrase WHERE %1 AND v.phrase <> 0 AND (v.kind & 1) = 0 "
                       "AND t.text <> ? GROUP BY v.phrase ORDER BY n DESC, t.text LIMIT ?")
            .arg(filter),
        params);
    for (const auto &r : rows)
        out.append({r[0].toString(), r[1].toLongLong()});
    return out;
}

} // namespace

QList<QPair<QString, qint64>> recordedSearchPhrases(Store &store, qint64 siteId, qint64 from, qint64 to, int limit)
{
    return phrasesWhere(store, QStringLiteral("(? = 0 OR v.site_id = ?) AND v.time >= ? AND v.time < ?"),
                        {siteId, siteId, from, to}, limit);
}

QList<QPair<QString, qint64>> accountSearchPhrases(Store &store, qint64 accountId, int limit)
{
    return phrasesWhere(store, QStringLiteral("s.account_id = ?"), {accountId}, limit);
}

QString browserName(const QString &ua)
{
    return AgentRules::shared().classify(ua).browser;
}

QString systemName(const QString &ua)
{
    return AgentRules::shared().classify(ua).system;
}

QString pagePathText(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("/");
    const bool plain = std::all_of(path.cbegin(), path.cend(), [](QChar c) {
        return c.unicode() > 32 && c.unicode() < 127 && c != QLatin1Char('%');
    });
    if (plain)
        return path;
    QUrl url;
    url.setPath(path, QUrl::TolerantMode);
    const QString text = url.path(QUrl::PrettyDecoded);
    return text.isEmpty() ? QStringLiteral("/") : text;
}

QString searchPhrase(const QString &referrer)
{
    const auto engine = SearchEngines::builtIn().referral(referrer);
    return engine ? engine->phrase : QString();
}

} // namespace zb::testing
