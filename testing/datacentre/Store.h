#pragma once
// The data centre's SQLite store: accounts, sessions, and the data of every
// account (folders, sites, page groups, pages, news).
//
// One connection guarded by one mutex; handlers of concurrent requests take
// turns. Every write runs in a transaction, so a crash leaves the file whole.
// Schema versions 1 and 2 are written by this class; later versions migrate in
// migrate() (add a step per version, never edit an earlier one).

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace zb::testing {

class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Account
{
    qint64 id = 0;
    QString email;
    QString password;
    QString cipherKey;
    QString timeZone;
    QString rights;
};

struct Folder
{
    qint64 id = 0;
    qint64 accountId = 0;
    QString description;
};

struct Site
{
    qint64 id = 0;
    qint64 accountId = 0;
    qint64 folderId = 0;
    QString url;
    QString description;
    int statAction = 0;
    QString aimedPage;
    QString mainPage;
    QString guestPassword;
    bool lockedStat = false;
    int timeZone = 0;
    QString tzDisplay;
    QString ipFilter;
    QString masterPassword;
};

// The columns of the sites table in the order siteFromRow() reads them.
extern const char *const kSiteColumns;
Site siteFromRow(const QVariantList &row);

class Store
{
public:
    // Opens (creating when missing) the database file; ":memory:" for a store
    // that lives only as long as the object. Throws StoreError. The file
    // holds passwords and cipher keys: it and SQLite's journal files are
    // made readable by their owner only (0600), whatever the umask and
    // whatever mode a file left by an earlier run has.
    explicit Store(const QString &file);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    static constexpr int schemaVersion = 2;

    // ---- accounts and sessions
    qint64 addAccount(const Account &a);
    std::optional<Account> accountByEmail(const QString &email);
    std::optional<Account> account(qint64 id);
    // A new random session token for the account.
    QByteArray openSession(qint64 accountId);
    // The account of a live session, or nothing. A session unused for longer
    // than the idle limit is closed here; a use marks it used.
    std::optional<qint64> sessionAccount(const QByteArray &token);
    void setSessionIdleLimit(int seconds) { m_sessionIdleSeconds = seconds; }
    void closeSession(const QByteArray &token);
    // Ends every session (the server "forgets" its log-ons).
    void closeAllSessions();

    // ---- account data
    qint64 addFolder(qint64 accountId, const QString &description);
    QList<Folder> folders(qint64 accountId);
    qint64 addSite(const Site &s);
    QList<Site> sites(qint64 accountId);

    // The demo account "demo@zembra.test" / "demo" with a few folders and
    // sites; does nothing when the account exists. Answers its id.
    qint64 ensureDemoAccount();

    // ---- raw access for command handlers
    // Runs fn inside one transaction under the store's lock; an exception
    // rolls the transaction back and propagates. Nested calls join the
    // transaction that is open.
    void transaction(const std::function<void(sqlite3 *)> &fn);
    // The same for reading only: it takes no write lock, so a writer of
    // another connection (an import) goes on meanwhile (the store keeps a
    // write-ahead log), and it sees what was committed when it began.
    void readTransaction(const std::function<void(sqlite3 *)> &fn);
    // Runs a statement with positional parameters (QString, QByteArray,
    // integers, double, null QVariant) and answers the rows.
    QList<QVariantList> query(const QString &sql, const QVariantList &params = {});
    qint64 exec(const QString &sql, const QVariantList &params = {}); // last insert row id

private:
    void migrate();
    void run(const std::function<void(sqlite3 *)> &fn, const char *begin);
    QList<QVariantList> queryLocked(const QString &sql, const QVariantList &params, qint64 *lastId);

    std::recursive_mutex m_lock;
    sqlite3 *m_db = nullptr;
    int m_sessionIdleSeconds = 3600;
};

} // namespace zb::testing
