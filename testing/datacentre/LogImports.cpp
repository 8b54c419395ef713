#include "testing/datacentre/LogImports.h"

#include "testing/datacentre/SqlStatement.h"
#include "testing/datacentre/Store.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QIODevice>
#include <QtCore/QtEndian>

#include <openssl/evp.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <unistd.h>

namespace zb::testing {

namespace {

const char *const kLogSchema = R"sql(
CREATE TABLE IF NOT EXISTS stat_logs(
  id INTEGER PRIMARY KEY, site_id INTEGER NOT NULL, head BLOB NOT NULL, path TEXT NOT NULL,
  device INTEGER NOT NULL, inode INTEGER NOT NULL, lines INTEGER NOT NULL, bytes INTEGER NOT NULL,
  digest BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS stat_logs_head ON stat_logs(site_id, head);
CREATE TABLE IF NOT EXISTS stat_log_tags(
  log_id INTEGER NOT NULL, first INTEGER NOT NULL, tags BLOB NOT NULL, PRIMARY KEY(log_id, first)) WITHOUT ROWID;
)sql";

} // namespace

// ---- the chain

struct LineChain::Impl
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

LineChain::LineChain() : d(new Impl), m_value(kSize, '\0') {}

LineChain::~LineChain()
{
    delete d;
}

void LineChain::begin()
{
    if (!d->ctx || EVP_DigestInit_ex(d->ctx, EVP_sha1(), nullptr) != 1
        || EVP_DigestUpdate(d->ctx, m_value.constData(), size_t(m_value.size())) != 1)
        throw StoreError("cannot compute the digest of a log line");
}

void LineChain::add(const char *data, qint64 size)
{
    if (size > 0 && EVP_DigestUpdate(d->ctx, data, size_t(size)) != 1)
        throw StoreError("cannot compute the digest of a log line");
}

void LineChain::end()
{
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(d->ctx, reinterpret_cast<unsigned char *>(m_value.data()), &size) != 1
        || size != unsigned(kSize))
        throw StoreError("cannot compute the digest of a log line");
}

quint32 LineChain::tag() const
{
    return qFromLittleEndian<quint32>(m_value.constData());
}

void LineChain::reset(const QByteArray &value)
{
    m_value = value.size() == kSize ? value : QByteArray(kSize, '\0');
}

// ---- reading

LogReader::LogReader(QIODevice &log, qint64 maxLine)
    : m_log(log), m_base(log.isSequential() ? 0 : log.pos()), m_buffer(maxLine + 2, Qt::Uninitialized)
{
}

bool LogReader::next()
{
    // A read that ends short of the log's end (no line feed, nothing read)
    // is a device that failed.
    auto failed = [&] {
        return StoreError(QStringLiteral("cannot read the log after line %1: %2")
                              .arg(m_line)
                              .arg(m_log.errorString().isEmpty() ? QStringLiteral("read error") : m_log.errorString())
                              .toStdString());
    };
    const qint64 got = m_log.readLine(m_buffer.data(), m_buffer.size());
    if (got <= 0) {
        if (!m_log.atEnd())
            throw failed();
        return false;
    }
    m_size = got;
    m_terminated = m_buffer[got - 1] == '\n';
    m_overLong = !m_terminated && got >= m_buffer.size() - 1;
    m_chain.begin();
    m_chain.add(m_buffer.constData(), got);
    m_offset += got;
    if (m_overLong) {
        // The rest of an over-long line, piece by piece into the chain; the
        // buffer keeps its first piece.
        QByteArray piece(m_buffer.size(), Qt::Uninitialized);
        for (;;) {
            const qint64 more = m_log.readLine(piece.data(), piece.size());
            if (more <= 0) {
                if (!m_log.atEnd())
                    throw failed();
                m_terminated = false;
                break;
            }
            m_chain.add(piece.constData(), more);
            m_offset += more;
            if (piece[more - 1] == '\n') {
                m_terminated = true;
                break;
            }
            if (more < piece.size() - 1 && !m_log.atEnd())
                throw failed();
        }
    } else if (!m_terminated && !m_log.atEnd()) {
        throw failed();
    }
    ++m_line;
    if (m_terminated)
        m_chain.end();
    return true;
}

void LogReader::restart(qint64 offset, qint64 line, const QByteArray &chainValue)
{
    if (offset != m_offset && !m_log.seek(m_base + offset))
        throw StoreError(QStringLiteral("cannot read the log again from byte %1: %2")
                             .arg(offset)
                             .arg(m_log.errorString())
                             .toStdString());
    m_offset = offset;
    m_line = line;
    m_chain.reset(chainValue);
}

// ---- compressed logs

struct GzipLogFile::Stream
{
    z_stream z = {};
    bool ready = false;
    ~Stream()
    {
        if (ready)
            inflateEnd(&z);
    }
};

namespace {

constexpr qint64 kGzipChunk = 256 * 1024;

} // namespace

GzipLogFile::GzipLogFile(const QString &name) : QFile(name) {}

GzipLogFile::~GzipLogFile()
{
    close();
}

bool GzipLogFile::open(OpenMode mode)
{
    if ((mode & WriteOnly) || !QFile::open(mode | Unbuffered))
        return false;
    m_z = std::make_unique<Stream>();
    // 16 + MAX_WBITS: a gzip header and trailer around the deflated data.
    if (inflateInit2(&m_z->z, 16 + MAX_WBITS) != Z_OK) {
        setErrorString(QStringLiteral("cannot start reading compressed data"));
        QFile::close();
        return false;
    }
    m_z->ready = true;
    m_in = QByteArray(kGzipChunk, Qt::Uninitialized);
    m_out.clear();
    m_base = m_next = 0;
    m_end = m_failed = false;
    m_z->z.avail_in = 0;
    return true;
}

void GzipLogFile::close()
{
    m_z.reset();
    m_out.clear();
    m_base = m_next = 0;
    m_end = m_failed = false;
    QFile::close();
}

bool GzipLogFile::restart()
{
    if (!QFileDevice::seek(0) || inflateReset(&m_z->z) != Z_OK)
        return false;
    m_z->z.avail_in = 0;
    m_out.clear();
    m_base = m_next = 0;
    m_end = m_failed = false;
    return true;
}

bool GzipLogFile::more()
{
    if (m_end || !m_z)
        return false;
    // Keep only what was not given yet.
    if (m_next > 0 && m_next >= m_out.size() / 2) {
        m_out.remove(0, m_next);
        m_base += m_next;
        m_next = 0;
    }
    const qsizetype had = m_out.size();
    m_out.resize(had + kGzipChunk);
    z_stream &z = m_z->z;
    z.next_out = reinterpret_cast<Bytef *>(m_out.data() + had);
    z.avail_out = uInt(kGzipChunk);
    auto fail = [&](const QString &why) {
        setErrorString(why);
        m_failed = m_end = true;
    };
    // Reads more compressed data; false at the file's end.
    auto input = [&] {
        const qint64 got = QFile::readData(m_in.data(), m_in.size());
        if (got < 0)
            fail(QFile::errorString());
        if (got <= 0)
            return false;
        z.next_in = reinterpret_cast<Bytef *>(m_in.data());
        z.avail_in = uInt(got);
        return true;
    };
    while (z.avail_out > 0 && !m_end) {
        if (z.avail_in == 0 && !input()) {
            if (!m_failed)
                fail(QStringLiteral("the compressed log ends inside its data (a file cut short)"));
            break;
        }
        const int r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_STREAM_END) {
            // Another member may follow (files joined with cat).
            if (z.avail_in == 0 && !input()) {
                m_end = true;
                break;
            }
            inflateReset(&z);
        } else if (r != Z_OK && r != Z_BUF_ERROR) {
            fail(QStringLiteral("the compressed log is damaged: %1").arg(QString::fromLatin1(z.msg ? z.msg : "data error")));
        }
    }
    m_out.resize(had + (kGzipChunk - z.avail_out));
    return m_out.size() > had;
}

bool GzipLogFile::atEnd() const
{
    return m_end && !m_failed && m_next >= m_out.size();
}

bool GzipLogFile::available()
{
    return m_next < m_out.size() || more();
}

qint64 GzipLogFile::readData(char *data, qint64 maxSize)
{
    qint64 given = 0;
    while (given < maxSize) {
        if (!available())
            break;
        const qint64 n = std::min<qint64>(maxSize - given, m_out.size() - m_next);
        std::memcpy(data + given, m_out.constData() + m_next, size_t(n));
        m_next += n;
        given += n;
    }
    if (given == 0 && m_failed)
        return -1;
    return given;
}

qint64 GzipLogFile::readLineData(char *data, qint64 maxSize)
{
    qint64 given = 0;
    while (given < maxSize) {
        if (!available())
            break;
        const qint64 room = std::min<qint64>(maxSize - given, m_out.size() - m_next);
        const char *from = m_out.constData() + m_next;
        const void *feed = std::memchr(from, '\n', size_t(room));
        const qint64 n = feed ? static_cast<const char *>(feed) - from + 1 : room;
        std::memcpy(data + given, from, size_t(n));
        m_next += n;
        given += n;
        if (feed)
            break;
    }
    if (given == 0 && m_failed)
        return -1;
    return given;
}

bool GzipLogFile::seek(qint64 to)
{
    if (!m_z || to < 0)
        return false;
    if (to < m_base && !restart())
        return false;
    while (to > m_base + m_out.size()) {
        m_next = m_out.size();
        if (!more())
            return false;
    }
    m_next = to - m_base;
    return QIODevice::seek(to);
}

bool isGzipFile(const QString &name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(2);
    return head.size() == 2 && uchar(head[0]) == 0x1f && uchar(head[1]) == 0x8b;
}

std::unique_ptr<QFile> openLogFile(const QString &name)
{
    std::unique_ptr<QFile> log;
    if (isGzipFile(name))
        log = std::make_unique<GzipLogFile>(name);
    else
        log = std::make_unique<QFile>(name);
    if (!log->open(QIODevice::ReadOnly))
        throw StoreError("cannot read " + name.toStdString() + ": " + log->errorString().toStdString());
    return log;
}

// ---- the records

void createLogTables(sqlite3 *db)
{
    char *error = nullptr;
    if (sqlite3_exec(db, kLogSchema, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "cannot make the tables of imported logs";
        sqlite3_free(error);
        throw StoreError(text);
    }
}

std::vector<LogRecord> logRecords(sqlite3 *db, qint64 siteId, const QByteArray &head, const QString &legacySource)
{
    std::vector<LogRecord> out;
    Statement q(db, "SELECT id, lines, bytes, digest, path FROM stat_logs WHERE site_id = ? AND head = ? ORDER BY id");
    q.bind(1, siteId).bindBlob(2, head);
    while (q.next()) {
        LogRecord r;
        r.id = q.integer(0);
        r.lines = q.integer(1);
        r.bytes = q.integer(2);
        r.digest = q.blob(3);
        r.path = q.text(4);
        out.push_back(std::move(r));
    }
    Statement tags(db, "SELECT first, tags FROM stat_log_tags WHERE log_id = ? ORDER BY first");
    for (LogRecord &r : out) {
        r.tags.reserve(size_t(r.lines));
        tags.bind(1, r.id);
        while (tags.next()) {
            const QByteArray blob = tags.blob(1);
            if (tags.integer(0) != qint64(r.tags.size()) + 1)
                throw StoreError("the digests of an imported log are incomplete");
            for (qsizetype i = 0; i + 4 <= blob.size(); i += 4)
                r.tags.push_back(qFromLittleEndian<quint32>(blob.constData() + i));
        }
        if (qint64(r.tags.size()) != r.lines)
            throw StoreError("the digests of an imported log are incomplete");
    }
    // A store of an older data centre knew a log by its first line only.
    Statement legacy(db, "SELECT line FROM stat_imports WHERE site_id = ? AND source = ?");
    legacy.bind(1, siteId).bind(2, legacySource);
    if (legacy.next()) {
        LogRecord r;
        r.lines = legacy.integer(0);
        r.legacy = true;
        out.push_back(std::move(r));
        legacy.next();
    }
    return out;
}

qint64 storeLogProgress(sqlite3 *db, qint64 id, qint64 expectedLines, const LogProgress &p,
                        const QString &legacySource)
{
    if (id == 0) {
        id = Statement(db, "INSERT INTO stat_logs(site_id, head, path, device, inode, lines, bytes, digest) "
                           "VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
                 .bind(1, p.siteId)
                 .bindBlob(2, p.head)
                 .bind(3, p.path)
                 .bind(4, p.device)
                 .bind(5, p.inode)
                 .bind(6, p.lines)
                 .bind(7, p.bytes)
                 .bindBlob(8, p.digest)
                 .run();
        Statement(db, "DELETE FROM stat_imports WHERE site_id = ? AND source = ?").bind(1, p.siteId).bind(2, legacySource).run();
    } else {
        Statement update(db, "UPDATE stat_logs SET path = ?, device = ?, inode = ?, lines = ?, bytes = ?, digest = ? "
                             "WHERE id = ? AND lines = ?");
        update.bind(1, p.path).bind(2, p.device).bind(3, p.inode).bind(4, p.lines).bind(5, p.bytes);
        update.bindBlob(6, p.digest).bind(7, id).bind(8, expectedLines).run();
        if (update.changes() != 1)
            throw StoreError("another import of this log went on with it meanwhile: import it again to go on");
    }
    if (!p.tags.empty()) {
        QByteArray blob(qsizetype(p.tags.size()) * 4, Qt::Uninitialized);
        for (size_t i = 0; i < p.tags.size(); ++i)
            qToLittleEndian<quint32>(p.tags[i], blob.data() + 4 * i);
        Statement(db, "INSERT INTO stat_log_tags(log_id, first, tags) VALUES(?, ?, ?)")
            .bind(1, id)
            .bind(2, p.firstTag)
            .bindBlob(3, blob)
            .run();
    }
    return id;
}

// ---- the lock

namespace {

// The imports of stores in memory that run in this process.
std::mutex &memoryLocksGuard()
{
    static std::mutex guard;
    return guard;
}

std::set<QByteArray> &memoryLocks()
{
    static std::set<QByteArray> held;
    return held;
}

} // namespace

ImportLock::ImportLock(const QString &dataFile, const void *store, qint64 siteId, const QByteArray &head)
{
    m_key = QByteArray::number(siteId) + ':' + head;
    if (dataFile.isEmpty()) {
        m_key.prepend(QByteArray::number(quintptr(store)) + ':');
        return;
    }
    m_file = dataFile + QStringLiteral("-imports.lock");
    const QByteArray h = QCryptographicHash::hash(m_key, QCryptographicHash::Sha1);
    m_byte = qint64(qFromLittleEndian<quint64>(h.constData()) & 0x3fffffffffffULL);
}

ImportLock::~ImportLock()
{
    if (m_fd >= 0) {
        ::close(m_fd); // ends the lock
    } else if (m_held) {
        std::lock_guard guard(memoryLocksGuard());
        memoryLocks().erase(m_key);
    }
}

bool ImportLock::tryLock()
{
    if (m_held)
        return true;
    if (m_file.isEmpty()) {
        std::lock_guard guard(memoryLocksGuard());
        m_held = memoryLocks().insert(m_key).second;
        return m_held;
    }
    if (m_fd < 0) {
        m_fd = ::open(QFile::encodeName(m_file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw StoreError("cannot open " + m_file.toStdString() + ": " + std::strerror(errno));
    }
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = off_t(m_byte);
    range.l_len = 1;
    if (::fcntl(m_fd, F_OFD_SETLK, &range) == 0) {
        m_held = true;
        return true;
    }
    if (errno == EAGAIN || errno == EACCES)
        return false;
    throw StoreError("cannot lock " + m_file.toStdString() + ": " + std::strerror(errno));
}

} // namespace zb::testing
