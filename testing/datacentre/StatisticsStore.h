#pragma once
// The recorded visits of the data centre's sites, in the data centre's SQLite
// database (tables "stat_*", made when missing), and what the statistics
// commands read of them.
//
// A record is one request: when (UTC seconds), which site, which visitor
// (a 64-bit hash of the address and the browser's identification), which
// visit (a visitor's views with less than 30 minutes between them; a gap of
// 30 minutes or more starts a new one), the page's path and tracked page id,
// the referring address with the search phrase of an engine referral
// (SearchEngines.h), the browser and system named from the browser's
// identification (AgentRules.h), and its kind: a crawler's request or one for
// a robot file (recorded apart, never a visitor, visit or page view), and
// whether it is the first view of its visit. Texts are kept once each
// (stat_texts) and referred to by number.
//
// Fed three ways: the counter that the tracking script calls (recordCounterHit
// in StatisticsCommands.h), an access log in the combined format
// (importLog), and a generated history for the demo account's sites
// (ensureDemoHistory).
//
// Page views of one site are kept in time order under (site, time, seq), so
// a month of one site is one range of the table.

#include <QtCore/QByteArray>
#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <limits>

class QIODevice;

namespace zb::testing {

class Store;
class PeriodDays;

// One page view as the counter or a log line reports it.
struct PageView
{
    qint64 siteId = 0;
    qint64 time = 0;       // seconds since 1970-01-01, UTC
    QByteArray visitorKey; // what tells visitors apart: address and browser identification
    QString page;          // the page's path ("/" when unknown)
    qint64 pageId = 0;     // the tracked page's id; 0 when unknown
    QString referrer;      // the referring address; empty when none
    QString userAgent;
};

// One stored page view; texts by number (StatisticsStore::texts).
struct ViewRow
{
    qint64 time = 0;
    qint64 visitor = 0;
    qint64 visit = 0;
    qint64 pageId = 0;
    qint32 page = 0;
    qint32 referrer = 0; // 0: none
    qint32 phrase = 0;   // 0: none
    qint32 browser = 0;
    qint32 system = 0;
    // Small numbers of the visitor and the visit, dense from 0 and the same
    // for the same visitor (visit) in every scan of the site while the
    // process lives: distinct counts can use bit sets.
    quint32 visitorIndex = 0;
    quint32 visitIndex = 0;
    quint8 kind = 0; // kRobotRow, kVisitStart
    qint64 visitorNum = 0; // the visitor's number within the site (its first request's)
};

// A request recorded apart: a crawler's, or one for a file that crawlers and
// browsers fetch by themselves (robots.txt, sitemaps, favicon.ico, ads.txt,
// /.well-known/...). Never a visitor, visit or page view; the Robots report
// counts them.
inline constexpr quint8 kRobotRow = 1;
// The first view of its visit: a visit belongs to the hour and day where it
// starts.
inline constexpr quint8 kVisitStart = 2;

// What an access log import did.
struct LogImport
{
    qint64 lines = 0;     // lines read (after those imported before)
    qint64 views = 0;     // page views recorded
    qint64 crawlers = 0;  // crawlers' requests and robot files (recorded apart)
    qint64 malformed = 0; // lines that are no log line (skipped), longFields among them
    qint64 longFields = 0;         // lines with a quoted field over 20,000 bytes or over 64 KiB in all
    qint64 firstLongFieldLine = 0; // the first of them (line number in the log)
    qint64 notPage = 0;     // not a GET, or page furniture (style sheets, scripts, images, fonts)
    qint64 errorStatus = 0; // a page answered other than 200-299 or 304
    qint64 skipped = 0;     // notPage + errorStatus
    qint64 importedBefore = 0; // lines an earlier import of the same log recorded (not read again)
    qint64 resumedAfter = 0;   // the line an earlier import of this log reached
    QString earlierPath;       // where the log was when an earlier import read it
    // Of a log that joins others: the lines after the first line joinedFirst
    // that other earlier imports recorded (in importedBefore too), and where
    // the last of those logs was.
    qint64 joinedLines = 0, joinedFirst = 0;
    QString joinedPath;
    bool unfinishedLine = false; // the last line had no line feed: left for a later import
    bool waiting = false;        // (progress) waiting for another import of the log to end
    // Asked to stop (ImportOptions::stop): the store holds the log's lines
    // 1 to recordedLines (what was read; none when it stopped before it
    // recorded any, while it compared the log with earlier imports).
    bool stopped = false;
    qint64 recordedLines = 0;
    qint64 read = 0;         // (progress) lines read so far, those compared with earlier imports included
    qint64 mostTagsHeld = 0; // the most line tags the import held in memory at once (LogImports.h)
    double seconds = 0;
};

struct ImportOptions
{
    // How long an import waits for another import of the same log to end.
    int waitMs = 120000;
    // A batch (one transaction, the import's progress kept with it) ends
    // after this many views or requests recorded apart, or this many lines
    // read, whatever they hold.
    int batchViews = 20000;
    int batchLines = 100000;
    // Set (to a signal number, or any non-zero value) to stop the import:
    // it commits the lines read so far as its last batch and ends; waits
    // for another import or a locked store end too.
    const std::atomic<int> *stop = nullptr;
};

// Called about once a second during an import with the figures so far.
using ImportProgress = std::function<void(const LogImport &)>;

class StatisticsStore
{
public:
    // Makes the tables when they are missing. Throws StoreError.
    explicit StatisticsStore(Store &store);

    // record() and scan() hold the process's months of views (see scan)
    // and then the store: never call them inside a Store::transaction.

    // Records the views in one transaction, in the order given; a view of a
    // visitor that comes within 30 minutes of that visitor's latest view
    // continues its visit.
    void record(const QList<PageView> &views);

    // Lets go of what recording keeps from one call to the next for every
    // database of the process (what it knows of visitors and texts, the
    // latest views, the day builder's memory); the next recording starts
    // afresh. A data centre that stops calls it.
    static void releaseRecordingMemory();

    // Reads an access log in the combined (or common) format line by line
    // and records it for the site. A page view is a GET answered 200-299
    // or 304 whose path (without its query) is no page furniture (style
    // sheets, scripts, images, fonts). Crawlers' requests and requests for
    // robots.txt, sitemaps, favicon.ico, ads.txt and /.well-known/ are
    // recorded apart (kRobotRow). The visitor is the client address with
    // the browser identification. Lines longer than 64 KiB, or with a
    // quoted field over 20,000 bytes, are malformed and skipped.
    //
    // Views are recorded in batches, each one transaction that also stores
    // how far the import read the log, known by what it holds (LogImports.h):
    // importing a log again records only the lines after those recorded
    // (none when it was imported whole, or when it is an earlier, shorter
    // copy of a log imported), so an import that stopped goes on where it
    // stopped and a log that grew adds its new lines; a log that merely
    // begins like another is read whole. A last line without its line feed
    // is left for a later import. A second import of a log waits up to
    // options.waitMs for the first to end (progress is told once, with
    // `waiting` set), then gives up with StoreError; a batch waits up to two
    // minutes for a store another writer holds. The device is read from its
    // position and must allow seeking back when the log was imported before
    // (a pipe is read once when it is new). Memory stays bounded whatever
    // the log holds: a batch at a time, and an earlier import's line tags a
    // stored row at a time. options.stop ends the import after the line it
    // reads next, with the lines read recorded (result.stopped).
    // Throws StoreError (a log that cannot be read included: the batches
    // committed before stay).
    LogImport importLog(QIODevice &log, qint64 siteId, const ImportProgress &progress = {},
                        const ImportOptions &options = {});

    // Days of views up to and including lastDay for the site, when it has
    // none yet: the same views for the same site id and day, whenever they
    // are made, none after the present. Answers the number of views made.
    qint64 ensureDemoHistory(qint64 siteId, const QDate &lastDay, int days);
    // The length of a demo history that ends on lastDay: from 1 January of
    // the year before (a whole year of months on any date), or from the
    // first day of the same month a year before (twelve whole months and
    // this one's days).
    static int demoHistoryDays(const QDate &lastDay, bool wholeLastYear);
    // The history of every site of the demo account (Store::ensureDemoAccount)
    // up to today (UTC): the account's first site (Example site) since
    // 1 January of last year, the others about 13 months; nothing when
    // there is no demo account.
    void ensureDemoStatistics();

    // Hands fn every view of the site with from <= time < to, in time
    // order, a run of rows at a time. The store stays locked meanwhile: fn
    // must not use it.
    using ViewRun = std::function<void(const ViewRow *rows, qsizetype count)>;
    void scan(qint64 siteId, qint64 from, qint64 to, const ViewRun &fn);
    // Runs fn with the pre-counted days [first, end) of the site in that
    // bias (StatisticsDays.h; day numbers of the site's time), inside one
    // read transaction; days not built yet are built and stored first.
    void readDays(qint64 siteId, int bias, qint64 first, qint64 end, const std::function<void(PeriodDays &)> &fn);
    // The texts of the numbers.
    QHash<qint32, QString> texts(const QList<qint32> &ids);
    // The time of the site's first view; 0 when it has none.
    qint64 firstViewTime(qint64 siteId);
    qint64 viewCount(qint64 siteId);

    // ---- notices about changed statistics lists (PluginMessage entries)
    // Queues name=value for the account; a later entry of the same name
    // replaces a waiting one.
    void queueNotice(qint64 account, const QString &name, const QString &value);
    // The entries not announced yet, as comma text (an entry with a comma,
    // a blank or a quote in double quotes), marked announced; empty when none.
    QString takeNotices(qint64 account);
    // Removes the account's entries of that name (confirmed, or not
    // supported by the client).
    void dropNotices(qint64 account, const QString &name);
    // Entries still held (announced or not), "name=value".
    QStringList notices(qint64 account);

    // ---- the site's week start: 0 Monday, 1 Sunday
    int weekStart(qint64 siteId);
    void setWeekStart(qint64 siteId, int day);

    Store &store() { return m_store; }

private:
    Store &m_store;
};

// The search phrases that brought the site's recorded visitors (siteId 0:
// every site's), with the number of views that each brought, from <= time
// < to (UTC seconds), most frequent first (equal counts by phrase), at most
// limit of them. Phrases are lower-cased with runs of blanks made one;
// engine referrals without a phrase are left out.
QList<QPair<QString, qint64>> recordedSearchPhrases(Store &store, qint64 siteId, qint64 from = 0,
                                                    qint64 to = std::numeric_limits<qint64>::max(),
                                                    int limit = 1000);
// The same over every site of one account.
QList<QPair<QString, qint64>> accountSearchPhrases(Store &store, qint64 accountId, int limit = 1000);

// Reading a browser's request (AgentRules, SearchEngines): exposed for the
// tests.
QString browserName(const QString &userAgent);
QString systemName(const QString &userAgent);
// The search phrase of a referring address: an engine referral's phrase,
// "(not provided)" when it carries none; empty when it is no engine's.
QString searchPhrase(const QString &referrer);
// A page's path as people read it and as reports name the page, whether
// a log wrote it percent-encoded or as it came: escapes of UTF-8 text and
// of blanks decoded; "/" and "%", control characters and bytes that are no
// UTF-8 kept escaped ("/a%2Fb/%C3%BCber%20uns" is "/a%2Fb/über uns").
QString pagePathText(const QString &path);

} // namespace zb::testing
