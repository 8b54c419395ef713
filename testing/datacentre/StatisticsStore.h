#pragma once
// The recorded visits of the data centre's sites, in the data centre's SQLite
// database (tables "stat_*", made when missing), and what the statistics
// commands read of them.
//
// A record is one page view: when (UTC seconds), which site, which visitor
// (a 64-bit hash of the address and the browser's identification), which
// visit (a visitor's views with less than 30 minutes between them), the
// page's path and tracked page id, the referring address with the search
// phrase read from it, and the browser and system named from the browser's
// identification. Texts are kept once each (stat_texts) and referred to by
// number.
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

#include <functional>
#include <limits>

class QIODevice;

namespace zb::testing {

class Store;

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
};

// What an access log import did.
struct LogImport
{
    qint64 lines = 0;     // lines read
    qint64 views = 0;     // page views recorded
    qint64 malformed = 0; // lines that are no combined-format line (skipped)
    qint64 skipped = 0;   // well-formed lines that are no page view
};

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

    // Reads an access log in the combined format line by line and records
    // its page views for the site: GET requests answered 200-299 or 304
    // whose path (without its query) does not end in a file type of page
    // furniture (style sheets, scripts, images, fonts). The visitor is the
    // client address with the browser identification. Lines longer than
    // 64 KiB are counted malformed and skipped; views are recorded in
    // batches, so the memory used does not grow with the log.
    LogImport importLog(QIODevice &log, qint64 siteId);

    // A year of views up to and including lastDay for the site, when it has
    // none yet: the same views for the same site id and day, whenever they
    // are made, none after the present. Answers the number of views made.
    qint64 ensureDemoHistory(qint64 siteId, const QDate &lastDay, int days = 365);
    // The history of every site of the demo account (Store::ensureDemoAccount)
    // up to today (UTC); nothing when there is no demo account.
    void ensureDemoStatistics();

    // Hands fn every view of the site with from <= time < to, in time
    // order, a run of rows at a time. The store stays locked meanwhile: fn
    // must not use it.
    using ViewRun = std::function<void(const ViewRow *rows, qsizetype count)>;
    void scan(qint64 siteId, qint64 from, qint64 to, const ViewRun &fn);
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
// every site's), with the
// number of views that each brought, from <= time < to (UTC seconds),
// most frequent first (equal counts by phrase), at most limit of them.
// Phrases are lower-cased with runs of blanks made one.
QList<QPair<QString, qint64>> recordedSearchPhrases(Store &store, qint64 siteId, qint64 from = 0,
                                                    qint64 to = std::numeric_limits<qint64>::max(),
                                                    int limit = 1000);

// Reading a browser's request: exposed for the tests.
QString browserName(const QString &userAgent);
QString systemName(const QString &userAgent);
// The search phrase of a referring address: the value of its first query
// field among q, p, query, text, wd, words that is not empty; empty when none.
QString searchPhrase(const QString &referrer);

} // namespace zb::testing
