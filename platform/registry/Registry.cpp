/*
 * Keeps a tree of registry keys and typed values in one SQLite file. RegistryStore::open() creates
 * or checks the file and records the ids of the root keys; rootKey() and openKey() then hand out
 * RegKey handles that hold the store, a key id and a path. An operation on a handle locks the
 * store's recursive mutex and runs cached statements through Query, within a Transaction where
 * several statements must agree. A RegistryBatch holds the same mutex and one open transaction,
 * which the operations of its thread join. The typed read and write helpers go through rawValue()
 * and setRawValue(), with regcodec converting between bytes and values.
 */
#include "platform/registry/Registry.h"

#include "platform/core/CorePath.h"
#include "platform/registry/RegistryCodec.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include <mutex>
#include <unordered_map>

namespace zb::platform {

namespace {

// How long a write waits for another process's transaction to end.
constexpr int kBusyTimeoutMs = 15000;
// Written into the meta table of a new store and compared exactly by open(), so changing it makes
// existing stores unreadable.
constexpr char kFormatName[] = "Zembra registry store";
constexpr int kFormatVersion = 1;

// Every root in this list is created in a new store and must be found by open(). Its length also
// sizes Impl::rootIds.
constexpr RegRoot kRoots[] = {RegRoot::ClassesRoot, RegRoot::CurrentUser, RegRoot::LocalMachine,
                              RegRoot::Users, RegRoot::CurrentConfig};

// The folded form is stored in the fold columns and used for each lookup by name, so "Software"
// and "SOFTWARE" meet the same row. A different folding would no longer find names already stored.
QString fold(const QString &name) { return name.toCaseFolded(); }

// Empty parts are dropped, so leading, trailing and doubled backslashes do not matter: "\A\\B\"
// gives "A" and "B". An empty path gives no segments and therefore means the starting key itself.
QStringList splitPath(const QString &path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

[[noreturn]] void fail(const QString &text) { throw RegistryError(text.toStdString()); }

} // namespace

// ---- The SQLite connection --------------------------------------------------

struct RegistryStore::Impl
{
    QString file;
    sqlite3 *db = nullptr;
    // Recursive because a RegistryBatch keeps it locked while operations of the same thread lock
    // it again.
    std::recursive_mutex mutex;
    // Keyed by the address of the SQL text, not by its characters, so prepare() must be given
    // string literals or other text that outlives the store.
    std::unordered_map<const char *, sqlite3_stmt *> statements;
    // Indexed by int(RegRoot), so the enum's values must stay within the length of kRoots. Filled
    // by open().
    qint64 rootIds[std::size(kRoots)] = {};

    ~Impl()
    {
        // Statements go first: sqlite3_close_v2 keeps a connection alive until its last statement
        // is finalized.
        for (auto &[sql, st] : statements)
            sqlite3_finalize(st);
        if (db)
            sqlite3_close_v2(db);
    }

    [[noreturn]] void raise(int rc) const
    {
        // Without a connection there is no message to ask for, so the text comes from the result
        // code alone.
        QString what = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        // Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and
        // 517 & 0xFF is 5, SQLITE_BUSY.
        if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
            what = QStringLiteral("the store stays locked by another process (%1)").arg(what);
        fail(QStringLiteral("Registry store '%1': %2").arg(file, what));
    }

    void exec(const char *sql)
    {
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            raise(rc);
    }

    // Compiles a statement on first use and returns the cached one afterwards. The cache keeps
    // ownership, so callers reset a statement but never finalize it.
    sqlite3_stmt *prepare(const char *sql)
    {
        auto it = statements.find(sql);
        if (it != statements.end())
            return it->second;
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        if (rc != SQLITE_OK)
            raise(rc);
        statements.emplace(sql, st);
        return st;
    }

    qint64 rootId(RegRoot root) const { return rootIds[int(root)]; }
};

namespace {

// One run of a cached statement, reset when done. Queries of the same SQL text
// share the statement, so at most one of them may be open at a time.
class Query
{
public:
    Query(RegistryStore::Impl &d, const char *sql) : m_d(d), m_st(d.prepare(sql)) {}
    ~Query()
    {
        // A query may be dropped before its last row, as rawValue() does after one. The reset ends
        // the read that would otherwise stay open on the connection, and clearing the bindings
        // releases the copied arguments.
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
    }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    // Parameters count from 1, like the "?1" in the SQL, while the columns read by int64(), text()
    // and blob() count from 0. Each bind returns the query so that calls can be chained.
    Query &bind(int i, qint64 v)
    {
        check(sqlite3_bind_int64(m_st, i, v));
        return *this;
    }
    Query &bind(int i, const QString &v)
    {
        QByteArray u = v.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once; u is gone when this method
        // returns, before the statement runs.
        check(sqlite3_bind_text(m_st, i, u.constData(), int(u.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Query &bind(int i, const QByteArray &v)
    {
        check(sqlite3_bind_blob(m_st, i, v.constData(), int(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True for a row, false when done.
    bool next()
    {
        int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        m_d.raise(rc);
    }
    void run()
    {
        while (next()) {
        }
    }
    qint64 int64(int c) const { return sqlite3_column_int64(m_st, c); }
    QString text(int c) const
    {
        // The text must be fetched before its size: sqlite3_column_text may convert the column to
        // UTF-8, and sqlite3_column_bytes then counts the converted bytes.
        auto p = reinterpret_cast<const char *>(sqlite3_column_text(m_st, c));
        return QString::fromUtf8(p, sqlite3_column_bytes(m_st, c));
    }
    QByteArray blob(int c) const
    {
        // SQLite returns a null pointer for a blob of no bytes; with size 0 that becomes an empty
        // QByteArray.
        auto p = static_cast<const char *>(sqlite3_column_blob(m_st, c));
        return QByteArray(p, sqlite3_column_bytes(m_st, c));
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            m_d.raise(rc);
    }
    RegistryStore::Impl &m_d;
    sqlite3_stmt *m_st;
};

// A transaction: writes take the write lock at once (BEGIN IMMEDIATE) so that
// two processes never deadlock upgrading read locks; reads see one snapshot.
// Inside a RegistryBatch (which holds the store's mutex, so only its own
// thread gets here) the operation joins the batch's transaction.
class Transaction
{
public:
    // Autocommit is off exactly while a transaction is open on the connection, which is how a
    // surrounding batch is recognised. The caller must hold the store's mutex first, or another
    // thread's transaction would be taken for its own. A joined transaction neither commits nor
    // rolls back; the end of the batch decides.
    Transaction(RegistryStore::Impl &d, bool write) : m_d(d), m_joined(!sqlite3_get_autocommit(d.db))
    {
        if (!m_joined)
            d.exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~Transaction()
    {
        // Reached without commit() after an exception or an early return. A COMMIT that throws
        // leaves m_done false too, so it is also rolled back here.
        if (!m_done && !m_joined)
            sqlite3_exec(m_d.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit()
    {
        if (!m_joined)
            m_d.exec("COMMIT");
        m_done = true;
    }

private:
    RegistryStore::Impl &m_d;
    bool m_joined;
    bool m_done = false;
};

// The outcome of resolve(). An id of 0 means that the key was not found; 0 is the parent of the
// roots and never the id of a key.
struct Resolved
{
    qint64 id = 0;
    QString path; // stored names, "\" separated
};

// Walks segments down from parentId; creates missing keys when create is set
// (the caller holds a write transaction).
Resolved resolve(RegistryStore::Impl &d, qint64 parentId, const QString &parentPath,
                 const QString &subPath, bool create)
{
    Resolved r{parentId, parentPath};
    for (const QString &segment : splitPath(subPath)) {
        // Closed at the end of each round, because the next segment runs the same cached
        // statement.
        Query q(d, "SELECT id, name FROM keys WHERE parent = ?1 AND fold = ?2");
        q.bind(1, r.id).bind(2, fold(segment));
        QString name;
        if (q.next()) {
            r.id = q.int64(0);
            name = q.text(1);
        } else if (create) {
            Query ins(d, "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
            ins.bind(1, r.id).bind(2, segment).bind(3, fold(segment)).run();
            // The row id belongs to this connection's latest insert, so it must be read before
            // anything else is inserted; the mutex keeps other threads out.
            r.id = sqlite3_last_insert_rowid(d.db);
            name = segment;
        } else {
            return {};
        }
        // Builds the path from stored names, not from the spelling asked for: opening
        // "software\FOO" where "Software\Foo" exists gives "Software\Foo". A newly created key
        // takes the caller's spelling.
        r.path = r.path.isEmpty() ? name : r.path + QLatin1Char('\\') + name;
    }
    return r;
}

// A handle holds only an id, and its key may have been deleted since, by this process or another.
// Operations that resolve or write below a handle check this inside their own transaction, so the
// answer still holds when they act on it.
bool keyAlive(RegistryStore::Impl &d, qint64 id)
{
    Query q(d, "SELECT 1 FROM keys WHERE id = ?1");
    q.bind(1, id);
    return q.next();
}

// Deletes the key, everything below it and all their values. The recursive query collects the ids
// by following parent links from the given key. The caller holds a write transaction, so both
// deletions take effect together.
void removeTree(RegistryStore::Impl &d, qint64 id)
{
    // Values go first: the walk needs the key rows, which the second statement removes.
    Query v(d, "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
               "DELETE FROM vals WHERE key IN sub");
    v.bind(1, id).run();
    Query k(d, "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
               "DELETE FROM keys WHERE id IN sub");
    k.bind(1, id).run();
}

// Appends one key as a "[path]" line, its values in creation order and a blank line, then does the
// same for each child key, depth first.
void dumpTree(RegistryStore::Impl &d, qint64 id, const QString &fullPath, QString &out)
{
    out += QLatin1Char('[') + fullPath + QLatin1String("]\n");
    {
        Query q(d, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id");
        q.bind(1, id);
        while (q.next())
            out += regcodec::dumpLine(q.text(0), RegType(q.int64(1)), q.blob(2)) + QLatin1Char('\n');
    }
    out += QLatin1Char('\n');
    // The children are collected before descending, because the recursive call runs the same
    // cached statement and would disturb a query still open here.
    QList<std::pair<qint64, QString>> children;
    {
        Query q(d, "SELECT id, name FROM keys WHERE parent = ?1 ORDER BY id");
        q.bind(1, id);
        while (q.next())
            children.append({q.int64(0), q.text(1)});
    }
    for (const auto &[childId, name] : children)
        dumpTree(d, childId, fullPath + QLatin1Char('\\') + name, out);
}

const char *const kSchema[] = {
    "CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT NOT NULL)",
    // Roots have parent 0. AUTOINCREMENT: ids never come back, so they give
    // the creation order and a stale handle never meets a newer key.
    "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, "
    "name TEXT NOT NULL, fold TEXT NOT NULL)",
    "CREATE UNIQUE INDEX keys_child ON keys(parent, fold)",
    "CREATE TABLE vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL, "
    "name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL)",
    "CREATE UNIQUE INDEX vals_name ON vals(key, fold)",
};

// Builds an empty store under a temporary name and moves it into place
// without replacing a store that another process created meanwhile, so that
// no process ever sees a half-made file.
void createStoreFile(const QString &file)
{
    // Placed beside the final file, so that the rename or hard link stays within one file system.
    // The process id and eight random hex digits keep concurrent creators apart.
    const QString tmp = file + QStringLiteral(".tmp-%1-%2").arg(getpid()).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    {
        RegistryStore::Impl d;
        // Error messages name the store the caller asked for, not the temporary file.
        d.file = file;
        int rc = sqlite3_open_v2(QFile::encodeName(tmp).constData(), &d.db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (rc != SQLITE_OK)
            d.raise(rc);
        // Readable by the user alone (it holds remembered passwords); the
        // store's log files take the mode of the file.
        ::chmod(QFile::encodeName(tmp).constData(), 0600);
        // Nobody sees the file before its rename: it is built without a sync
        // at each step and synced once, whole, before it is moved into place.
        d.exec("PRAGMA synchronous=OFF");
        d.exec("PRAGMA journal_mode=WAL");
        // Declared after d, so that it is destroyed, and rolls back if need be, while the
        // connection is still open.
        Transaction t(d, true);
        for (const char *sql : kSchema)
            d.exec(sql);
        Query(d, "INSERT INTO meta(name, value) VALUES(?1, ?2)")
            .bind(1, QStringLiteral("format")).bind(2, QString::fromLatin1(kFormatName)).run();
        Query(d, "INSERT INTO meta(name, value) VALUES(?1, ?2)")
            .bind(1, QStringLiteral("version")).bind(2, QString::number(kFormatVersion)).run();
        for (RegRoot root : kRoots) {
            Query q(d, "INSERT INTO keys(parent, name, fold) VALUES(0, ?1, ?2)");
            q.bind(1, regRootName(root)).bind(2, fold(regRootName(root))).run();
        }
        t.commit();
        // Closing the only connection checkpoints the log into the file.
    }
    const QByteArray from = QFile::encodeName(tmp), to = QFile::encodeName(file);
    const auto dropTemporary = [&from] {
        unlink(from.constData());
        unlink(QByteArray(from + "-wal").constData());
        unlink(QByteArray(from + "-shm").constData());
    };
    const auto cannotCreate = [&file](int err) {
        fail(QStringLiteral("Registry store '%1': cannot create the file (%2)").arg(file, QString::fromLocal8Bit(strerror(err))));
    };
    // This must follow the block above: only once that connection is closed does the main file
    // hold the whole store, so that syncing and moving this one file is enough.
    const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // Saved first, because close and unlink can overwrite errno.
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        dropTemporary();
        cannotCreate(err);
    }
    ::close(fd);
    // EEXIST means that another creator finished first. That counts as success: the temporary file
    // is dropped and open() goes on with the store already in place.
    int rc = renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (rc != 0 && errno != EEXIST) {
        // File systems without the flag: a hard link never replaces either.
        rc = link(from.constData(), to.constData());
    }
    // Taken before the clean-up overwrites it, and looked at only when rc reports a failure. After
    // a successful rename the temporary name is already gone; after a link, the clean-up removes
    // the second name.
    int err = errno;
    dropTemporary();
    if (rc != 0 && err != EEXIST)
        cannotCreate(err);
}

} // namespace

// ---- RegistryStore ----------------------------------------------------------

std::shared_ptr<RegistryStore> RegistryStore::open(const QString &file)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        createStoreFile(path);
    }
    QFileInfo fi(path);
    if (!fi.isFile())
        fail(QStringLiteral("Registry store '%1' is not a file").arg(path));
    // SQLite accepts an empty file as a new, empty database, so this case is caught here to give a
    // clear message.
    if (fi.size() == 0)
        fail(QStringLiteral("'%1' is not a registry store (the file is empty)").arg(path));

    // The store has to be owned by a shared_ptr, since rootKey() calls shared_from_this().
    std::shared_ptr<RegistryStore> store(new RegistryStore);
    store->d = std::make_unique<Impl>();
    Impl &d = *store->d;
    d.file = path;
    // Opened without SQLITE_OPEN_CREATE, so a file that vanishes after the checks is an error and
    // not replaced by a blank database.
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK)
        d.raise(rc);
    sqlite3_extended_result_codes(d.db, 1);
    sqlite3_busy_timeout(d.db, kBusyTimeoutMs);

    QString format;
    // SQLite does not read the file when opening it, so a file that is no database, or has no meta
    // table, first fails in this query.
    try {
        Query q(d, "SELECT value FROM meta WHERE name = 'format'");
        if (q.next())
            format = q.text(0);
    } catch (const RegistryError &) {
        fail(QStringLiteral("'%1' is not a registry store (%2)").arg(path, QString::fromUtf8(sqlite3_errmsg(d.db))));
    }
    if (format != QLatin1String(kFormatName))
        fail(QStringLiteral("'%1' is not a registry store").arg(path));

    // This setting belongs to the connection and is not stored in the file, so it is made at every
    // open.
    d.exec("PRAGMA synchronous=FULL");
    {
        Query q(d, "PRAGMA journal_mode");
        if (q.next() && q.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
            // Keep what the store says; switching needs every other connection closed.
            qWarning("Registry store %s is not in WAL mode", qPrintable(path));
        }
    }
    // Looks up the ids once, so that rootKey() needs no query. A store lacking one of the roots is
    // refused.
    for (RegRoot root : kRoots) {
        Query q(d, "SELECT id FROM keys WHERE parent = 0 AND fold = ?1");
        q.bind(1, fold(regRootName(root)));
        if (!q.next())
            fail(QStringLiteral("'%1' is not a registry store (root %2 missing)").arg(path, regRootName(root)));
        d.rootIds[int(root)] = q.int64(0);
    }
    return store;
}

namespace {
std::mutex g_instanceMutex;
std::shared_ptr<RegistryStore> g_instance;
} // namespace

// Returns the shared store, opening it on first use or when corePath() has changed since. The lock
// is held while opening, so threads arriving together get the same store. If open() throws, the
// previous instance is left as it was.
std::shared_ptr<RegistryStore> RegistryStore::instance()
{
    const QString file = corePath() + QStringLiteral("/registry.db");
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance || g_instance->fileName() != file)
        g_instance = open(file);
    return g_instance;
}

// Drops only this reference. Keys and batches share ownership of the store, so its connection
// closes when the last of them is gone.
void RegistryStore::resetInstance()
{
    std::lock_guard lock(g_instanceMutex);
    g_instance.reset();
}

// Defined here because destroying d needs the complete Impl type.
RegistryStore::~RegistryStore() = default;

// ---- RegistryBatch ------------------------------------------------------------

RegistryBatch::RegistryBatch() : RegistryBatch(RegistryStore::instance()) {}

// Locks the store for this thread until the batch is destroyed and begins the transaction that
// later operations join. The number of exceptions in flight is noted so that the destructor can
// tell whether a new one is ending the batch.
RegistryBatch::RegistryBatch(std::shared_ptr<RegistryStore> store)
    : m_store(std::move(store)), m_exceptions(std::uncaught_exceptions())
{
    RegistryStore::Impl &d = *m_store->d;
    d.mutex.lock();
    if (!sqlite3_get_autocommit(d.db))
        return; // inside another batch of this thread: part of it
    try {
        d.exec("BEGIN IMMEDIATE");
    } catch (...) {
        // A constructor that throws gets no destructor call, so the mutex has to be released by
        // hand.
        d.mutex.unlock();
        throw;
    }
    m_began = true;
}

// Commits, or rolls back when an exception is leaving the batch's scope. A nested batch only
// releases its own lock and leaves the transaction to the outermost one.
RegistryBatch::~RegistryBatch()
{
    RegistryStore::Impl &d = *m_store->d;
    if (m_began) {
        // Compared with the count at construction and not with zero: a batch made in clean-up code
        // while one exception is in flight starts with 1, ends normally with 1, and still commits.
        const bool unwinding = std::uncaught_exceptions() > m_exceptions;
        // A failed COMMIT can leave the transaction open, and later operations would then join it;
        // the rollback ends it.
        if (unwinding || sqlite3_exec(d.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(d.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    d.mutex.unlock();
}

QString RegistryStore::fileName() const { return d->file; }

// The new key's path stays empty, so the paths of keys opened from it are relative to the root and
// do not contain the root's name.
RegKey RegistryStore::rootKey(RegRoot root)
{
    RegKey k;
    k.m_store = shared_from_this();
    k.m_root = root;
    k.m_id = d->rootId(root);
    return k;
}

RegKey RegistryStore::openKey(RegRoot root, const QString &path, bool create)
{
    return rootKey(root).openKey(path, create);
}

// Returns an empty string when the path does not exist. One read transaction covers the whole
// walk, so the text shows a single state of the tree even while other processes write.
QString RegistryStore::dump(RegRoot root, const QString &path)
{
    std::lock_guard lock(d->mutex);
    Transaction t(*d, false);
    Resolved r = resolve(*d, d->rootId(root), QString(), path, false);
    QString out;
    if (r.id)
        dumpTree(*d, r.id, r.path.isEmpty() ? regRootName(root) : regRootName(root) + QLatin1Char('\\') + r.path, out);
    t.commit();
    return out;
}

// ---- RegKey -----------------------------------------------------------------

RegKey RegKey::openKey(const QString &subPath, bool create) const
{
    if (!isValid()) {
        if (create)
            fail(QStringLiteral("Cannot create key '%1' under a key that does not exist").arg(subPath));
        return {};
    }
    auto &d = *m_store->d;
    std::lock_guard lock(d.mutex);
    // The write lock is taken only when keys may be created; a plain lookup just reads.
    Transaction t(d, create);
    if (!keyAlive(d, m_id)) {
        if (create)
            fail(QStringLiteral("Cannot create key '%1': key '%2' has been deleted").arg(subPath, m_path));
        return {};
    }
    Resolved r = resolve(d, m_id, m_path, subPath, create);
    t.commit();
    if (!r.id)
        return {};
    // The copy carries over the store and the root; only the id and the path differ.
    RegKey k = *this;
    k.m_id = r.id;
    k.m_path = r.path;
    return k;
}

bool RegKey::keyExists(const QString &subPath) const
{
    if (!isValid())
        return false;
    auto &d = *m_store->d;
    std::lock_guard lock(d.mutex);
    Transaction t(d, false);
    bool found = keyAlive(d, m_id) && resolve(d, m_id, m_path, subPath, false).id != 0;
    t.commit();
    return found;
}

bool RegKey::exists() const { return keyExists(QString()); }

namespace {

// The first column of every row sql selects for ?1 = id.
QStringList namesOf(RegistryStore::Impl &d, qint64 id, const char *sql)
{
    QStringList out;
    std::lock_guard lock(d.mutex);
    Query q(d, sql);
    q.bind(1, id);
    while (q.next())
        out.append(q.text(0));
    return out;
}

} // namespace

QStringList RegKey::keyNames() const
{
    if (!isValid())
        return {};
    return namesOf(*m_store->d, m_id, "SELECT name FROM keys WHERE parent = ?1 ORDER BY id");
}

// Deletes the key with its whole subtree; an empty subPath deletes this key itself. Returns false
// when there is nothing to delete or the key is a root. Handles to the deleted keys remain but
// find nothing, as ids are not reused.
bool RegKey::deleteKey(const QString &subPath) const
{
    if (!isValid())
        return false;
    auto &d = *m_store->d;
    std::lock_guard lock(d.mutex);
    Transaction t(d, true);
    if (!keyAlive(d, m_id))
        return false;
    Resolved r = resolve(d, m_id, m_path, subPath, false);
    if (!r.id)
        return false;
    // A root can be reached here only through its own handle and a path without segments. Without
    // this check the store would lose a root that open() insists on.
    for (RegRoot root : kRoots) {
        if (d.rootId(root) == r.id)
            return false;
    }
    removeTree(d, r.id);
    t.commit();
    return true;
}

QStringList RegKey::valueNames() const
{
    if (!isValid())
        return {};
    return namesOf(*m_store->d, m_id, "SELECT name FROM vals WHERE key = ?1 ORDER BY id");
}

bool RegKey::valueExists(const QString &name) const { return rawValue(name).has_value(); }

// Needs no keyAlive() check: removeTree() deletes the values along with their key, so a deleted
// key simply yields no row.
std::optional<RegRawValue> RegKey::rawValue(const QString &name) const
{
    if (!isValid())
        return std::nullopt;
    auto &d = *m_store->d;
    std::lock_guard lock(d.mutex);
    Query q(d, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
    q.bind(1, m_id).bind(2, fold(name));
    if (!q.next())
        return std::nullopt;
    return RegRawValue{RegType(q.int64(0)), q.blob(1)};
}

std::optional<RegValue> RegKey::value(const QString &name) const
{
    auto raw = rawValue(name);
    if (!raw)
        return std::nullopt;
    return regcodec::decode(raw->type, raw->bytes);
}

RegType RegKey::valueType(const QString &name) const
{
    auto raw = rawValue(name);
    return raw ? raw->type : RegType::None;
}

// Inserts or overwrites one value. It throws for an invalid or deleted key, whereas the reading
// methods report such a value as missing.
void RegKey::setRawValue(const QString &name, const RegRawValue &v) const
{
    if (!isValid())
        fail(QStringLiteral("Cannot write value '%1': the key does not exist").arg(name));
    auto &d = *m_store->d;
    std::lock_guard lock(d.mutex);
    Transaction t(d, true);
    // The vals table does not refer to keys by a constraint, so without this check a stale handle
    // would add values belonging to no key.
    if (!keyAlive(d, m_id))
        fail(QStringLiteral("Cannot write value '%1': key '%2' has been deleted").arg(name, m_path));
    // An existing value keeps its place in the enumeration and its name's case.
    Query q(d, "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
               "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    q.bind(1, m_id).bind(2, name).bind(3, fold(name)).bind(4, qint64(v.type)).bind(5, v.bytes).run();
    t.commit();
}

void RegKey::setValue(const QString &name, const RegValue &v) const
{
    setRawValue(name, RegRawValue{v.type, regcodec::encode(v)});
}

bool RegKey::deleteValue(const QString &name) const
{
    if (!isValid())
        return false;
    auto &d = *m_store->d;
    std::lock_guard lock(d.mutex);
    Transaction t(d, true);
    Query q(d, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
    q.bind(1, m_id).bind(2, fold(name)).run();
    // Counts the rows of the latest DELETE, INSERT or UPDATE on this connection, so it is read
    // before any other statement can change it. It is 0 when no such value exists.
    bool removed = sqlite3_changes(d.db) > 0;
    t.commit();
    return removed;
}

// Counts direct subkeys and values and finds the greatest lengths, both under one snapshot. Name
// lengths are in UTF-16 units and value lengths in stored bytes: subkeys "ab" and "abcd" give
// subKeys 2 and maxSubKeyLen 4. An invalid or deleted key leaves the info as constructed.
RegKeyInfo RegKey::info() const
{
    RegKeyInfo info;
    if (!isValid())
        return info;
    auto &d = *m_store->d;
    std::lock_guard lock(d.mutex);
    Transaction t(d, false);
    {
        Query q(d, "SELECT name FROM keys WHERE parent = ?1");
        q.bind(1, m_id);
        while (q.next()) {
            ++info.subKeys;
            info.maxSubKeyLen = std::max(info.maxSubKeyLen, int(q.text(0).size()));
        }
    }
    {
        Query q(d, "SELECT name, length(data) FROM vals WHERE key = ?1");
        q.bind(1, m_id);
        while (q.next()) {
            ++info.values;
            info.maxValueNameLen = std::max(info.maxValueNameLen, int(q.text(0).size()));
            info.maxValueLen = std::max(info.maxValueLen, int(q.int64(1)));
        }
    }
    t.commit();
    return info;
}

// ---- Typed helpers ------------------------------------------------------------

QString RegKey::readString(const QString &name, const QString &def) const
{
    auto v = value(name);
    if (!v || (v->type != RegType::Sz && v->type != RegType::ExpandSz))
        return def;
    return v->data.toString();
}

quint32 RegKey::readDword(const QString &name, quint32 def) const
{
    auto v = value(name);
    // Besides the stored type, the decoded data must really hold a UInt; anything else gives def
    // instead of a converted number.
    if (!v || v->type != RegType::Dword || v->data.typeId() != QMetaType::UInt)
        return def;
    return v->data.toUInt();
}

quint64 RegKey::readQword(const QString &name, quint64 def) const
{
    auto v = value(name);
    if (!v || v->type != RegType::Qword || v->data.typeId() != QMetaType::ULongLong)
        return def;
    return v->data.toULongLong();
}

// Takes the stored bytes directly, without decoding. Missing, of another type and empty all give
// an empty array; valueExists() and valueType() tell them apart.
QByteArray RegKey::readBinary(const QString &name) const
{
    auto raw = rawValue(name);
    if (!raw || raw->type != RegType::Binary)
        return {};
    return raw->bytes;
}

QStringList RegKey::readMultiString(const QString &name) const
{
    auto v = value(name);
    if (!v || v->type != RegType::MultiSz)
        return {};
    return v->data.toStringList();
}

// Any Dword other than 0 is true; writeBool() stores just 1 or 0.
bool RegKey::readBool(const QString &name, bool def) const
{
    auto v = value(name);
    if (!v || v->type != RegType::Dword || v->data.typeId() != QMetaType::UInt)
        return def;
    return v->data.toUInt() != 0;
}

void RegKey::writeString(const QString &name, const QString &v) const { setValue(name, {RegType::Sz, v}); }
void RegKey::writeExpandString(const QString &name, const QString &v) const { setValue(name, {RegType::ExpandSz, v}); }
void RegKey::writeDword(const QString &name, quint32 v) const { setValue(name, {RegType::Dword, v}); }
// fromValue keeps the variant's type as ULongLong, which readQword() asks for.
void RegKey::writeQword(const QString &name, quint64 v) const { setValue(name, {RegType::Qword, QVariant::fromValue(v)}); }
void RegKey::writeBinary(const QString &name, const QByteArray &v) const { setValue(name, {RegType::Binary, v}); }
void RegKey::writeMultiString(const QString &name, const QStringList &v) const { setValue(name, {RegType::MultiSz, v}); }
void RegKey::writeBool(const QString &name, bool v) const { writeDword(name, v ? 1 : 0); }

// ---- Free functions -------------------------------------------------------------

RegKey Registry::classesRoot() { return RegistryStore::instance()->rootKey(RegRoot::ClassesRoot); }
RegKey Registry::currentUser() { return RegistryStore::instance()->rootKey(RegRoot::CurrentUser); }
RegKey Registry::localMachine() { return RegistryStore::instance()->rootKey(RegRoot::LocalMachine); }

RegKey openRegKey(RegRoot root, const QString &path, bool create)
{
    return RegistryStore::instance()->openKey(root, path, create);
}

// These names are also stored, folded, as the root keys of each store, and open() searches for
// them; a changed name would make existing stores fail to open.
QString regRootName(RegRoot root)
{
    switch (root) {
    case RegRoot::ClassesRoot: return QStringLiteral("HKEY_CLASSES_ROOT");
    case RegRoot::CurrentUser: return QStringLiteral("HKEY_CURRENT_USER");
    case RegRoot::LocalMachine: return QStringLiteral("HKEY_LOCAL_MACHINE");
    case RegRoot::Users: return QStringLiteral("HKEY_USERS");
    case RegRoot::CurrentConfig: return QStringLiteral("HKEY_CURRENT_CONFIG");
    }
    return {};
}

// Accepts the full names first and then the short forms, both without regard to case: "hkcu" and
// "HKEY_CURRENT_USER" give the same root.
std::optional<RegRoot> regRootFromName(QStringView name)
{
    static const std::pair<const char *, RegRoot> shortNames[] = {
        {"HKCR", RegRoot::ClassesRoot}, {"HKCU", RegRoot::CurrentUser}, {"HKLM", RegRoot::LocalMachine},
        {"HKU", RegRoot::Users},        {"HKCC", RegRoot::CurrentConfig}};
    for (RegRoot root : kRoots) {
        if (name.compare(regRootName(root), Qt::CaseInsensitive) == 0)
            return root;
    }
    for (const auto &[text, root] : shortNames) {
        if (name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return root;
    }
    return std::nullopt;
}

// The numbers are not consecutive, as CurrentConfig ends in 5 and not 4, so a handle cannot be
// computed from a position in the list. A value outside the enum gives 0, which
// regRootFromHandle() matches to no root.
quint32 regRootHandle(RegRoot root)
{
    switch (root) {
    case RegRoot::ClassesRoot: return 0x80000000u;
    case RegRoot::CurrentUser: return 0x80000001u;
    case RegRoot::LocalMachine: return 0x80000002u;
    case RegRoot::Users: return 0x80000003u;
    case RegRoot::CurrentConfig: return 0x80000005u;
    }
    return 0;
}

std::optional<RegRoot> regRootFromHandle(quint32 handle)
{
    for (RegRoot root : kRoots) {
        if (regRootHandle(root) == handle)
            return root;
    }
    return std::nullopt;
}

// Splits a full path into its root and the rest. For "\HKCU\Software\X" the leading backslash is
// dropped, cut is 4, and the result is CurrentUser with "Software\X". "HKLM" alone has no cut and
// gives an empty path, meaning the root itself. An unknown root name gives nullopt.
std::optional<std::pair<RegRoot, QString>> splitRegPath(QStringView fullPath)
{
    while (fullPath.startsWith(QLatin1Char('\\')))
        fullPath = fullPath.mid(1);
    qsizetype cut = fullPath.indexOf(QLatin1Char('\\'));
    auto root = regRootFromName(cut < 0 ? fullPath : fullPath.left(cut));
    if (!root)
        return std::nullopt;
    return std::make_pair(*root, cut < 0 ? QString() : fullPath.mid(cut + 1).toString());
}

} // namespace zb::platform
