/*
 * Opens one SQLite connection and runs the statements for accounts, sessions, folders and sites on
 * it. The constructor brings the tables up to date before the object can be used. The typed
 * methods go through query and exec, which take m_lock and copy the rows out as QVariant lists, so
 * no statement outlives its call. transaction and readTransaction hold the same lock around a
 * callback; query, exec or another transaction inside it lock again on the same thread and join
 * it, so m_lock must be recursive. SQLite's errors are thrown as StoreError, which rolls back the
 * outermost transaction when it gets that far.
 */
#include "testing/datacentre/Store.h"

#include <QtCore/QDateTime>
#include <QtCore/QRandomGenerator>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zb::testing {

namespace {

// Runs only on a database whose user_version is 0; later ones never see this text again, so a
// change to a table needs a further step, as kSchemaV2 makes with ALTER TABLE. Deleting an account
// removes its sessions, folders and sites by cascade, which SQLite does only while foreign_keys is
// on. NOCASE makes both the lookup and the uniqueness of an email ignore the case of ASCII
// letters.
const char *const kSchemaV1 = R"sql(
CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE accounts(
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password TEXT NOT NULL,
  cipher_key TEXT NOT NULL DEFAULT '',
  timezone TEXT NOT NULL DEFAULT '',
  rights TEXT NOT NULL DEFAULT '');
CREATE TABLE sessions(
  token TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  opened REAL NOT NULL);
CREATE TABLE folders(
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  description TEXT NOT NULL);
CREATE TABLE sites(
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
  url TEXT NOT NULL,
  description TEXT NOT NULL,
  stat_action INTEGER NOT NULL DEFAULT 0,
  aimed_page TEXT NOT NULL DEFAULT '',
  main_page TEXT NOT NULL DEFAULT '',
  guest_password TEXT NOT NULL DEFAULT '',
  locked_stat INTEGER NOT NULL DEFAULT 0,
  timezone INTEGER NOT NULL DEFAULT 0,
  tz_disp TEXT NOT NULL DEFAULT '',
  ip_filter TEXT NOT NULL DEFAULT '',
  master_password TEXT NOT NULL DEFAULT '');
CREATE TABLE page_groups(
  site_id INTEGER NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
  id INTEGER NOT NULL,
  name TEXT NOT NULL,
  PRIMARY KEY(site_id, id));
CREATE TABLE pages(
  site_id INTEGER NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
  page_id INTEGER NOT NULL,
  alias TEXT NOT NULL DEFAULT '',
  groups TEXT NOT NULL DEFAULT '',
  tag INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(site_id, page_id));
CREATE TABLE news(
  id INTEGER PRIMARY KEY,
  account_id INTEGER REFERENCES accounts(id) ON DELETE CASCADE,
  post_date TEXT NOT NULL,
  message TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '');
CREATE INDEX sites_by_account ON sites(account_id);
CREATE INDEX folders_by_account ON folders(account_id);
CREATE INDEX sessions_by_account ON sessions(account_id);
)sql";

// The synchronisation: versions behind the page stamps, the next page id of
// a site, the change notices waiting for each account, the list checksums
// the client confirmed, alerts, tracking scripts, the data centre's settings
// (update offer, script masks) and the sites a session unlocked with their
// master password.
const char *const kSchemaV2 = R"sql(
ALTER TABLE sites ADD COLUMN pages_version INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sites ADD COLUMN pgroups_version INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sites ADD COLUMN next_page_id INTEGER NOT NULL DEFAULT 1;
ALTER TABLE pages ADD COLUMN version INTEGER NOT NULL DEFAULT 0;
ALTER TABLE page_groups ADD COLUMN version INTEGER NOT NULL DEFAULT 0;
CREATE TABLE notices(
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  ident TEXT NOT NULL,
  entry TEXT NOT NULL,
  state INTEGER NOT NULL DEFAULT 0,
  UNIQUE(account_id, kind, ident));
CREATE TABLE list_crcs(
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  crc TEXT NOT NULL,
  PRIMARY KEY(account_id, kind));
CREATE TABLE alerts(
  id INTEGER PRIMARY KEY,
  account_id INTEGER REFERENCES accounts(id) ON DELETE CASCADE,
  message TEXT NOT NULL);
CREATE TABLE scripts(kind TEXT PRIMARY KEY, data TEXT NOT NULL);
CREATE TABLE settings(name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE verified_sites(
  token TEXT NOT NULL REFERENCES sessions(token) ON DELETE CASCADE,
  site_id INTEGER NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
  PRIMARY KEY(token, site_id));
CREATE TABLE mail_log(id INTEGER PRIMARY KEY, email TEXT NOT NULL, what TEXT NOT NULL);
CREATE INDEX pages_by_version ON pages(site_id, version);
CREATE INDEX notices_by_state ON notices(account_id, state);
CREATE INDEX sites_by_folder ON sites(folder_id);
)sql";

// Takes the text of the connection's latest error, so call it before any other call on the
// connection can replace that error.
[[noreturn]] void fail(sqlite3 *db, const char *what)
{
    throw StoreError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Runs one or more statements without parameters and drops any rows. It stops at the first error;
// what ran before stays unless a transaction around it is rolled back.
void execRaw(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // Copied first, because SQLite's message must be freed before the throw leaves the
        // function.
        std::string text = err ? err : "error";
        sqlite3_free(err);
        throw StoreError(text);
    }
}

// Index counts from 1, as SQLite numbers its placeholders.
void bind(sqlite3 *db, sqlite3_stmt *st, int index, const QVariant &v)
{
    int rc = SQLITE_OK;
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    // Only an invalid or nullptr variant becomes NULL. A null QString still has the type QString,
    // so it takes the default branch and is stored as empty text, which the NOT NULL columns
    // accept.
    case QMetaType::Nullptr:
        rc = sqlite3_bind_null(st, index);
        break;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        rc = sqlite3_bind_int64(st, index, v.toLongLong());
        break;
    case QMetaType::Double:
        rc = sqlite3_bind_double(st, index, v.toDouble());
        break;
    // Bytes are bound as text, not as a blob: SQLite never finds a blob equal to a text, so a
    // session token passed as QByteArray would otherwise not match its TEXT column.
    case QMetaType::QByteArray: {
        QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite take its own copy; b is gone before the statement is
        // stepped.
        rc = sqlite3_bind_text(st, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        QByteArray b = v.toString().toUtf8();
        rc = sqlite3_bind_text(st, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
    }
    }
    if (rc != SQLITE_OK)
        fail(db, "bind");
}

// Copies the value out, since SQLite's text pointer is valid only until the next step or finalize.
// NULL becomes an invalid QVariant, which reads as 0 or an empty string later.
QVariant column(sqlite3_stmt *st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, i));
    case SQLITE_NULL:
        return QVariant();
    default:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)),
                                          sqlite3_column_bytes(st, i)));
    }
}

// Goes by position: the SELECTs in accountByEmail and account must list their columns in exactly
// this order.
Account accountFromRow(const QVariantList &r)
{
    Account a;
    a.id = r[0].toLongLong();
    a.email = r[1].toString();
    a.password = r[2].toString();
    a.cipherKey = r[3].toString();
    a.timeZone = r[4].toString();
    a.rights = r[5].toString();
    return a;
}

// Creates the data file when missing and makes it and the journal files
// beside it the owner's alone. SQLite gives the journal files it creates
// later the data file's mode.
void makePrivate(const QByteArray &name)
{
    // The mode given to open counts only for a file it creates; the fchmod below narrows one that
    // was already there.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return; // sqlite3_open says why
    ::fchmod(fd, 0600);
    ::close(fd);
    // A journal file that does not exist makes chmod fail, which is ignored.
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        ::chmod(QByteArray(name + suffix).constData(), 0600);
}

} // namespace

Store::Store(const QString &file)
{
    QByteArray name = file.toUtf8();
    // Must come before sqlite3_open_v2, which would create a missing file with wider rights.
    // In-memory, temporary and URI names are no plain path and are left to SQLite.
    if (file != QLatin1String(":memory:") && !file.isEmpty() && !file.startsWith(QLatin1String("file:")))
        makePrivate(name);
    // The connection is reached only under m_lock (query, exec and the
    // transactions' callbacks), so SQLite's own lock around every call (a
    // tenth of recording a view) is left out.
    if (sqlite3_open_v2(name.constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails; it holds the error text
        // and must be closed after that is copied.
        std::string text = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError("cannot open " + name.toStdString() + ": " + text);
    }
    // Set before the first statement, so that the migration too waits up to 5 seconds for a lock
    // held by another connection.
    sqlite3_busy_timeout(m_db, 5000);
    try {
        // Holds for this connection only and has no effect inside a transaction, so it is set
        // here, before migrate starts one.
        execRaw(m_db, "PRAGMA foreign_keys=ON");
        if (file != QLatin1String(":memory:"))
            execRaw(m_db, "PRAGMA journal_mode=WAL");
        migrate();
    } catch (...) {
        // A constructor that throws never gets its destructor run, so the connection is closed
        // here.
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

Store::~Store()
{
    sqlite3_close(m_db);
}

// Brings the schema up one version at a time: a new file has user_version 0 and runs both steps, a
// file at 1 runs only the second, and one at 2 runs none.
void Store::migrate()
{
    std::lock_guard guard(m_lock);
    int version = 0;
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, "PRAGMA user_version", -1, &st, nullptr) != SQLITE_OK)
            fail(m_db, "schema");
        if (sqlite3_step(st) == SQLITE_ROW)
            version = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    // Checked before anything is changed, so a file with a higher version keeps its tables as they
    // are.
    if (version > schemaVersion)
        throw StoreError("the data file was written by a newer data centre");
    // The tables and the version number are committed together. A step that fails halfway leaves
    // the earlier version in place, and the next start runs that step again from its beginning.
    auto step = [this](const char *sql, const char *setVersion) {
        execRaw(m_db, "BEGIN IMMEDIATE");
        try {
            execRaw(m_db, sql);
            execRaw(m_db, setVersion);
            execRaw(m_db, "COMMIT");
        } catch (...) {
            // Called directly with its result ignored; execRaw could throw here and hide the error
            // that led to the rollback.
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    };
    if (version < 1)
        step(kSchemaV1, "PRAGMA user_version=1");
    // version still holds the number read at the start, so a new file passes this test as well as
    // the one above.
    if (version < 2)
        step(kSchemaV2, "PRAGMA user_version=2");
}

// The caller must hold m_lock. Only the first statement of sql is run, and all its rows are held
// in memory before it returns.
QList<QVariantList> Store::queryLocked(const QString &sql, const QVariantList &params, qint64 *lastId)
{
    QByteArray text = sql.toUtf8();
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
        fail(m_db, "prepare");
    // Finalizes the statement on every way out, including the throws of bind and step.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> guard(st, sqlite3_finalize);
    // Placeholders without a parameter stay NULL; a parameter too many is an error of bind.
    for (int i = 0; i < params.size(); ++i)
        bind(m_db, st, i + 1, params[i]);
    QList<QVariantList> rows;
    for (;;) {
        int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            fail(m_db, "step");
        QVariantList row;
        const int n = sqlite3_column_count(st);
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row.append(column(st, i));
        rows.append(std::move(row));
    }
    // The last row id belongs to the connection, so it is read under the same lock as the insert,
    // before another thread can add a row.
    if (lastId)
        *lastId = sqlite3_last_insert_rowid(m_db);
    return rows;
}

QList<QVariantList> Store::query(const QString &sql, const QVariantList &params)
{
    std::lock_guard guard(m_lock);
    return queryLocked(sql, params, nullptr);
}

// The result means something only after an INSERT; an UPDATE or DELETE leaves the id of an earlier
// insert on this connection.
qint64 Store::exec(const QString &sql, const QVariantList &params)
{
    std::lock_guard guard(m_lock);
    qint64 id = 0;
    queryLocked(sql, params, &id);
    return id;
}

// IMMEDIATE takes the write lock at the start, so what fn reads cannot be changed by another
// connection before fn writes.
void Store::transaction(const std::function<void(sqlite3 *)> &fn)
{
    run(fn, "BEGIN IMMEDIATE");
}

// A plain BEGIN takes no write lock; the reads of fn share one state of the database from the
// first of them on.
void Store::readTransaction(const std::function<void(sqlite3 *)> &fn)
{
    run(fn, "BEGIN");
}

void Store::run(const std::function<void(sqlite3 *)> &fn, const char *begin)
{
    std::lock_guard guard(m_lock);
    // Inside another transaction of this thread: part of it (the outer one
    // commits, or rolls back when the exception reaches it).
    if (!sqlite3_get_autocommit(m_db)) {
        // begin is not used here, so a transaction opened inside readTransaction does not take the
        // write lock up front. There is no savepoint either: if the outer callback catches the
        // exception itself, what the inner one wrote is committed with the rest.
        fn(m_db);
        return;
    }
    // Outside the try: when BEGIN fails there is nothing to roll back.
    execRaw(m_db, begin);
    try {
        fn(m_db);
        // Inside the try, so that a commit that fails is rolled back too and the connection does
        // not stay in an open transaction.
        execRaw(m_db, "COMMIT");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// a.id is ignored; the new id is returned. An email already present, in whatever case, ends in
// StoreError.
qint64 Store::addAccount(const Account &a)
{
    return exec(QStringLiteral("INSERT INTO accounts(email, password, cipher_key, timezone, rights) "
                               "VALUES(?, ?, ?, ?, ?)"),
                {a.email, a.password, a.cipherKey, a.timeZone, a.rights});
}

std::optional<Account> Store::accountByEmail(const QString &email)
{
    auto rows = query(QStringLiteral("SELECT id, email, password, cipher_key, timezone, rights "
                                     "FROM accounts WHERE email = ?"),
                      {email.trimmed()});
    if (rows.isEmpty())
        return std::nullopt;
    return accountFromRow(rows.first());
}

std::optional<Account> Store::account(qint64 id)
{
    auto rows = query(QStringLiteral("SELECT id, email, password, cipher_key, timezone, rights "
                                     "FROM accounts WHERE id = ?"),
                      {id});
    if (rows.isEmpty())
        return std::nullopt;
    return accountFromRow(rows.first());
}

QByteArray Store::openSession(qint64 accountId)
{
    // 128 random bits, hexadecimal: a cookie value needs no quoting.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    // Four words of 4 bytes make 16 bytes, so 32 digits. The token is compared exactly, so its
    // letters must come back in upper case.
    QByteArray token = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex().toUpper();
    exec(QStringLiteral("INSERT INTO sessions(token, account_id, opened) VALUES(?, ?, ?)"),
         {token, accountId, double(QDateTime::currentSecsSinceEpoch())});
    return token;
}

// Answers the account of a live session and empty for an unknown or expired one. An expired
// session is deleted here, when its token is next presented.
std::optional<qint64> Store::sessionAccount(const QByteArray &token)
{
    if (token.isEmpty())
        return std::nullopt;
    // "opened" is moved on by every use at most once a minute, which keeps
    // the writes few; so a session lives the idle limit after its last use,
    // give or take that minute.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    std::optional<qint64> account;
    // One transaction around reading and writing, so the row cannot change in between. A plain
    // return from the callback still commits, which the deletion below relies on.
    transaction([&](sqlite3 *) {
        const auto rows = query(QStringLiteral("SELECT account_id, opened FROM sessions WHERE token = ?"), {token});
        if (rows.isEmpty())
            return;
        const qint64 used = qint64(rows.first().at(1).toDouble());
        // The limit itself still counts as live: with a limit of 600 and opened at 1000, the
        // session is valid at 1600 and deleted at 1601.
        if (now - used > m_sessionIdleSeconds) {
            exec(QStringLiteral("DELETE FROM sessions WHERE token = ?"), {token});
            return;
        }
        // With opened at 1000, a use at 1059 writes nothing and one at 1060 moves it on. The use
        // at 1059 is thus not counted, and the idle time goes on from 1000.
        if (now - used >= 60)
            exec(QStringLiteral("UPDATE sessions SET opened = ? WHERE token = ?"), {double(now), token});
        account = rows.first().first().toLongLong();
    });
    return account;
}

// The session's rows in verified_sites go with it by cascade; an unknown token changes nothing.
void Store::closeSession(const QByteArray &token)
{
    exec(QStringLiteral("DELETE FROM sessions WHERE token = ?"), {token});
}

void Store::closeAllSessions()
{
    exec(QStringLiteral("DELETE FROM sessions"));
}

// The account must exist, or the foreign key makes the insert fail with StoreError.
qint64 Store::addFolder(qint64 accountId, const QString &description)
{
    return exec(QStringLiteral("INSERT INTO folders(account_id, description) VALUES(?, ?)"),
                {accountId, description});
}

QList<Folder> Store::folders(qint64 accountId)
{
    QList<Folder> out;
    const auto rows = query(QStringLiteral("SELECT id, account_id, description FROM folders "
                                           "WHERE account_id = ? ORDER BY id"),
                            {accountId});
    for (const auto &r : rows)
        out.append(Folder{r[0].toLongLong(), r[1].toLongLong(), r[2].toString()});
    return out;
}

// s.id is ignored and the new id returned. The columns that kSchemaV2 added are not listed and
// start at their defaults, such as next_page_id at 1.
qint64 Store::addSite(const Site &s)
{
    return exec(QStringLiteral(
                    "INSERT INTO sites(account_id, folder_id, url, description, stat_action, aimed_page, "
                    "main_page, guest_password, locked_stat, timezone, tz_disp, ip_filter, master_password) "
                    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {s.accountId, s.folderId, s.url, s.description, s.statAction, s.aimedPage, s.mainPage,
                 s.guestPassword, s.lockedStat ? 1 : 0, s.timeZone, s.tzDisplay, s.ipFilter, s.masterPassword});
}

// siteFromRow reads these by position, so a new column goes at the end and gets its index there.
const char *const kSiteColumns = "id, account_id, folder_id, url, description, stat_action, aimed_page, main_page, "
                                 "guest_password, locked_stat, timezone, tz_disp, ip_filter, master_password";

Site siteFromRow(const QVariantList &r)
{
    Site s;
    s.id = r[0].toLongLong();
    s.accountId = r[1].toLongLong();
    s.folderId = r[2].toLongLong();
    s.url = r[3].toString();
    s.description = r[4].toString();
    s.statAction = r[5].toInt();
    s.aimedPage = r[6].toString();
    s.mainPage = r[7].toString();
    s.guestPassword = r[8].toString();
    s.lockedStat = r[9].toInt() != 0;
    s.timeZone = r[10].toInt();
    s.tzDisplay = r[11].toString();
    s.ipFilter = r[12].toString();
    s.masterPassword = r[13].toString();
    return s;
}

QList<Site> Store::sites(qint64 accountId)
{
    QList<Site> out;
    // Only the fixed column list is put into the text; the account id is bound as a parameter.
    const auto rows =
        query(QStringLiteral("SELECT %1 FROM sites WHERE account_id = ? ORDER BY id").arg(QLatin1String(kSiteColumns)),
              {accountId});
    for (const auto &r : rows)
        out.append(siteFromRow(r));
    return out;
}

// Account, folders and sites are made in one transaction, so either all of them exist or none.
// When the account is found, its id is returned and nothing is added or reset, even if its sites
// have changed since.
qint64 Store::ensureDemoAccount()
{
    qint64 id = 0;
    transaction([&](sqlite3 *) {
        if (auto a = accountByEmail(QStringLiteral("demo@zembra.test"))) {
            id = a->id;
            return;
        }
        Account a;
        a.email = QStringLiteral("demo@zembra.test");
        a.password = QStringLiteral("demo");
        a.cipherKey = QStringLiteral("d3m0k3y");
        a.timeZone = QStringLiteral("GMT");
        id = addAccount(a);
        const qint64 own = addFolder(id, QStringLiteral("My sites"));
        const qint64 clients = addFolder(id, QStringLiteral("Clients"));
        // One Site is reused for the three inserts, so fields not set again carry over: the shop
        // keeps statAction 0 from the blog. The order matters too: sites() sorts by id, so Example
        // site comes first, and the demo history treats the account's first site differently.
        Site s;
        s.accountId = id;
        s.folderId = own;
        s.url = QStringLiteral("http://www.example.com/");
        s.description = QStringLiteral("Example site");
        s.statAction = 4;
        addSite(s);
        s.url = QStringLiteral("http://blog.example.com/");
        s.description = QStringLiteral("Example blog");
        s.statAction = 0;
        addSite(s);
        s.folderId = clients;
        s.url = QStringLiteral("http://shop.example.org/");
        s.description = QStringLiteral("Example shop");
        addSite(s);
    });
    return id;
}

} // namespace zb::testing
