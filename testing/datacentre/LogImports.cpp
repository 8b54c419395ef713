/*
 * Reads an access log line by line, plain or gzip, and keeps a running SHA-1 over its lines, by
 * which a log is recognised when it comes again. The reader drives the chain; the chain's value
 * after each line is compared with the tags of earlier imports, which come from SQLite a row at a
 * time. What a new import learns is written back as a record with rows of tags, in the caller's
 * transaction. Line numbers must rise throughout, as the stored tags are only walked forwards. A
 * lock per site and first line keeps two imports of one log apart.
 */
#include "testing/datacentre/LogImports.h"

#include "testing/datacentre/SqlStatement.h"
#include "testing/datacentre/Store.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QIODevice>
#include <QtCore/QTemporaryFile>
#include <QtCore/QtEndian>

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <set>
#include <unistd.h>

namespace zb::testing {

namespace {

// The index on head is not unique, as several records of a site may begin with the same first
// line. The key (log_id, first) lets RecordTags fetch the next row by its first line, and refuses
// a second row of a log that starts at the same line.
const char *const kLogSchema = R"sql(
CREATE TABLE IF NOT EXISTS stat_logs(
  id INTEGER PRIMARY KEY, site_id INTEGER NOT NULL, head BLOB NOT NULL, path TEXT NOT NULL,
  device INTEGER NOT NULL, inode INTEGER NOT NULL, lines INTEGER NOT NULL, bytes INTEGER NOT NULL,
  digest BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS stat_logs_head ON stat_logs(site_id, head);
CREATE TABLE IF NOT EXISTS stat_log_tags(
  log_id INTEGER NOT NULL, first INTEGER NOT NULL, tags BLOB NOT NULL, format INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(log_id, first)) WITHOUT ROWID;
)sql";

// stat_log_tags.format: a tag for every line from `first` (rows of an older
// data centre), or the tags of the lines that record something with their
// lines (encodeLineTags).
constexpr int kEveryLine = 0;
constexpr int kLineTags = 1;

} // namespace

// ---- the chain

struct LineChain::Impl
{
    // A failed allocation or fetch leaves a null pointer here; begin() checks both, so the failure
    // shows as a StoreError at the first line.
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Fetched once: a digest named at every line would be looked up, under
    // the library's lock, at every line.
    EVP_MD *sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    ~Impl()
    {
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(sha1);
    }
};

// The value has its full size from the start, since begin() feeds it for the first line too and
// end() writes the digest over it in place.
LineChain::LineChain() : d(new Impl), m_value(kSize, '\0') {}

LineChain::~LineChain()
{
    delete d;
}

// The digest so far goes in ahead of the line's bytes, which is what ties each line to all those
// before it. m_value itself stays as it was until end(), so a line begun and never ended leaves
// the chain at the line before.
void LineChain::begin()
{
    if (!d->ctx || !d->sha1 || EVP_DigestInit_ex2(d->ctx, d->sha1, nullptr) != 1
        || EVP_DigestUpdate(d->ctx, m_value.constData(), size_t(m_value.size())) != 1)
        throw StoreError("cannot compute the digest of a log line");
}

void LineChain::add(const char *data, qint64 size)
{
    if (size > 0 && EVP_DigestUpdate(d->ctx, data, size_t(size)) != 1)
        throw StoreError("cannot compute the digest of a log line");
}

// Writing through data() detaches m_value first, so a copy of value() taken earlier, such as a
// log's head, keeps the older digest.
void LineChain::end()
{
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(d->ctx, reinterpret_cast<unsigned char *>(m_value.data()), &size) != 1
        || size != unsigned(kSize))
        throw StoreError("cannot compute the digest of a log line");
}

// Read in a fixed byte order, so that stored tags mean the same on every host: a digest that
// begins with 01 02 03 04 gives 0x04030201.
quint32 LineChain::tag() const
{
    return qFromLittleEndian<quint32>(m_value.constData());
}

// A value of any other size, an empty one included, puts the chain back to its start, as before
// the first line.
void LineChain::reset(const QByteArray &value)
{
    m_value = value.size() == kSize ? value : QByteArray(kSize, '\0');
}

// ---- reading

LogReader::LogReader(QIODevice &log, qint64 maxLine)
    : m_log(log), m_base(log.isSequential() ? 0 : log.pos()), m_buffer(maxLine + 2, Qt::Uninitialized)
{
}

// The buffer has maxLine + 2 bytes because readLine() gives at most one byte less than its size,
// for the closing zero. With maxLine 10 it takes 11 bytes: a line of 10 and its feed fit, while 11
// bytes without a feed make the line over-long.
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
        // A GzipLogFile that failed does not report its end, so a damaged or cut file throws here
        // and is not taken for a log that ended.
        if (!m_log.atEnd())
            throw failed();
        return false;
    }
    m_size = got;
    m_terminated = m_buffer[got - 1] == '\n';
    m_overLong = !m_terminated && got >= m_buffer.size() - 1;
    // The chain is fed before it is known whether the line has its feed; only end() makes the line
    // count.
    m_chain.begin();
    m_chain.add(m_buffer.constData(), got);
    m_offset += got;
    if (m_overLong) {
        // The rest of an over-long line, piece by piece into the chain; the
        // buffer keeps its first piece.
        QByteArray piece(m_buffer.size(), Qt::Uninitialized);
        // Ends at the line's feed or at the end of the log. A last piece that stops at the log's
        // end goes round once more, and the empty read then marks the line as not terminated.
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
            // A piece that is neither full nor closed by a feed can only be the last of the log;
            // if the device has more, the read broke off.
            if (more < piece.size() - 1 && !m_log.atEnd())
                throw failed();
        }
    } else if (!m_terminated && !m_log.atEnd()) {
        throw failed();
    }
    // An unterminated last line is counted in line() and offset() but not in the chain, whose
    // value still belongs to the line before; a caller that records progress has to check
    // terminated() first.
    ++m_line;
    if (m_terminated)
        m_chain.end();
    return true;
}

// The three values must belong to the same line, since nothing here checks them against the log.
// No seek is made when the reader already stands at the offset, so a pipe can be restarted where
// it is, though not further back.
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
    // Zeroed fields make zlib use its own allocator. inflateEnd() is due only after inflateInit2()
    // succeeded, which is what ready records.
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

// Called from the destructor, this is the class's own close(), so zlib's state goes before the
// file does.
GzipLogFile::~GzipLogFile()
{
    close();
}

bool GzipLogFile::open(OpenMode mode)
{
    // Unbuffered, because a read-ahead kept by QIODevice would move m_next past what the caller
    // has received, and pos() and atEnd() are worked out from m_next.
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

// Moves the compressed file, not the text, back to its start. Compressed bytes still waiting in
// m_in are dropped by avail_in = 0; fed to the reset stream they would be taken for a gzip header.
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

// Appends up to one chunk of text to m_out. It can add text and fail in the same call: the text
// before the damage is still given out, and the error shows once that is used up.
bool GzipLogFile::more()
{
    if (m_end || !m_z)
        return false;
    // Keep only what was not given yet.
    if (m_next > 0 && m_next >= m_out.size() / 2) {
        // The start of m_out moves by what is removed, so m_base + m_next, the position in the
        // text, is unchanged. With 100 bytes held and 60 given, 40 are kept and m_base rises by
        // 60. Waiting until half is given keeps the bytes moved no more than the bytes given.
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
        // Named with its class to read the file's compressed bytes; the plain virtual call would
        // come back to this class's readData() and ask for text.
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
        // Running out of input here means that a member is still open. When input() failed on a
        // read error, its own reason is kept.
        if (z.avail_in == 0 && !input()) {
            if (!m_failed)
                fail(QStringLiteral("the compressed log ends inside its data (a file cut short)"));
            break;
        }
        const int r = inflate(&z, Z_NO_FLUSH);
        // One member is complete. If no compressed byte follows, the text ends here; otherwise
        // inflate() starts on a new header, and bytes that are no gzip header are reported as
        // damage.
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
    // Cuts off the part of the chunk zlib did not fill: with 56 KiB of the 256 left over, 200 KiB
    // are kept.
    m_out.resize(had + (kGzipChunk - z.avail_out));
    return m_out.size() > had;
}

// Turns true only after more() has met the end of the data, so it may still be false when the last
// byte was just given; the next read then gives nothing and settles it.
bool GzipLogFile::atEnd() const
{
    return m_end && !m_failed && m_next >= m_out.size();
}

bool GzipLogFile::available()
{
    return m_next < m_out.size() || more();
}

// Goes on until maxSize is reached, so a shorter answer means the end or a failure. A failure is
// answered with -1 only when no byte could be given before it.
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

// Fills data across the chunks of m_out, so a line cut by a chunk's edge still comes whole.
// LogReader relies on this: a short piece without a feed occurs only at the end or at a failure.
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

// Within the text held only m_next moves; before it the text is inflated again from the start, and
// beyond it inflated up to the place. A place past the end of the text fails.
bool GzipLogFile::seek(qint64 to)
{
    if (!m_z || to < 0)
        return false;
    if (to < m_base && !restart())
        return false;
    while (to > m_base + m_out.size()) {
        // Marks all text held as given, so that more() drops it and the buffer does not grow with
        // the distance. From 0 to 300000, the first chunk of 262144 bytes is dropped, m_base
        // becomes 262144 and m_next ends at 37856.
        m_next = m_out.size();
        if (!more())
            return false;
    }
    m_next = to - m_base;
    // Only QIODevice's own position is set; QFile's seek would move the compressed file under
    // zlib.
    return QIODevice::seek(to);
}

std::unique_ptr<QFile> openLogFile(const QString &name)
{
    auto cannot = [&](const QString &why) { return StoreError("cannot read " + name.toStdString() + ": " + why.toStdString()); };
    // Opened once: a pipe gives its bytes once.
    auto plain = std::make_unique<QFile>(name);
    if (!plain->open(QIODevice::ReadOnly))
        throw cannot(plain->errorString());
    // peek() leaves the two bytes to be read again, so a pipe loses nothing. A file of fewer than
    // two bytes is taken as plain.
    const QByteArray magic = plain->peek(2);
    if (magic.size() < 2 || uchar(magic[0]) != 0x1f || uchar(magic[1]) != 0x8b)
        return plain;
    if (plain->isSequential())
        throw cannot(QStringLiteral("a compressed log is read from its file, not from a pipe"));
    // Opening the name a second time is possible here because pipes were turned away just before.
    plain->close();
    auto log = std::make_unique<GzipLogFile>(name);
    if (!log->open(QIODevice::ReadOnly))
        throw cannot(log->errorString());
    return log;
}

// ---- the records

void createLogTables(sqlite3 *db)
{
    char *error = nullptr;
    if (sqlite3_exec(db, kLogSchema, nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is SQLite's memory: it is copied before sqlite3_free() and the throw.
        const std::string text = error ? error : "cannot make the tables of imported logs";
        sqlite3_free(error);
        throw StoreError(text);
    }
    // Rows of an older data centre hold a tag for every line.
    Statement format(db, "SELECT 1 FROM pragma_table_info('stat_log_tags') WHERE name = 'format'");
    if (format.next()) {
        // Steps past the only row, so that the query has run to its end.
        format.next();
    } else {
        // The default of 0 is kEveryLine, so the rows already there are read in the form they were
        // written in.
        Statement(db, "ALTER TABLE stat_log_tags ADD COLUMN format INTEGER NOT NULL DEFAULT 0").run();
    }
}

// Records come in the order of their ids with a legacy one last, its id 0 and its digest empty.
// EarlierImports depends on this order when it chooses between records of equal length.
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

QByteArray encodeLineTags(qint64 first, const LineTag *tags, size_t count)
{
    QByteArray out;
    out.reserve(qsizetype(count) * 6);
    qint64 before = first - 1;
    for (size_t i = 0; i < count; ++i) {
        quint64 gap = quint64(tags[i].line - before);
        before = tags[i].line;
        while (gap >= 0x80) {
            out += char(0x80 | (gap & 0x7f));
            gap >>= 7;
        }
        out += char(gap);
        char tag[4];
        qToLittleEndian<quint32>(tags[i].tag, tag);
        out.append(tag, 4);
    }
    return out;
}

// ---- an earlier import's tags

RecordTags::RecordTags(Store &store, qint64 logId) : m_store(store), m_id(logId) {}

qint64 RecordTags::held() const
{
    // A row of tags with their lines takes five bytes or more a tag.
    return m_dense ? m_row.size() / 4 : m_row.size() / 5;
}

bool RecordTags::load()
{
    bool found = false;
    m_store.readTransaction([&](sqlite3 *db) {
        Statement q(db, "SELECT first, format, tags FROM stat_log_tags WHERE log_id = ? AND first > ? "
                        "ORDER BY first LIMIT 1");
        // The first load accepts any row; later ones take the next row after the one held. The
        // transaction ends with each row, so none stays open while the log is being read.
        q.bind(1, m_id).bind(2, m_started ? m_rowFirst : std::numeric_limits<qint64>::min());
        if (q.next()) {
            found = true;
            m_rowFirst = q.integer(0);
            const qint64 format = q.integer(1);
            if (format != kEveryLine && format != kLineTags)
                throw StoreError("the digests of an imported log are in a form this data centre does not know");
            m_dense = format == kEveryLine;
            m_row = q.blob(2);
            q.next();
        }
    });
    m_started = true;
    m_pos = 0;
    if (!found)
        m_row.clear();
    return found;
}

// Steps to the next tag and loads rows as they run out; the loop also passes over a row that holds
// no bytes.
bool RecordTags::advance()
{
    const qint64 before = m_next.line;
    for (;;) {
        if (m_pos < m_row.size())
            break;
        if (!load()) {
            m_end = true;
            return false;
        }
        // The first gap of a row counts from the line before its `first`, as encodeLineTags writes
        // it, and not from the last tag of the row before.
        if (!m_dense)
            m_next.line = m_rowFirst - 1;
    }
    auto damaged = [] { return StoreError("the digests of an imported log are damaged"); };
    if (m_dense) {
        if (m_row.size() % 4 != 0)
            throw damaged();
        m_next.line = m_rowFirst + m_pos / 4;
    } else {
        quint64 gap = 0;
        for (int shift = 0;; shift += 7) {
            // Shifts of 0 to 56 allow nine bytes of seven bits, 63 bits in all, so the number fits
            // a signed line number.
            if (m_pos >= m_row.size() || shift > 56)
                throw damaged();
            const uchar b = uchar(m_row[m_pos++]);
            gap |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                break;
        }
        if (gap == 0 || gap > quint64(std::numeric_limits<qint64>::max() / 2) || m_pos + 4 > m_row.size())
            throw damaged();
        m_next.line += qint64(gap);
    }
    // Holds across rows too: a row that overlaps the one before is refused. The first tag is
    // compared with 0, so lines start at 1.
    if (m_next.line <= before)
        throw damaged();
    m_next.tag = qFromLittleEndian<quint32>(m_row.constData() + m_pos);
    m_pos += 4;
    return true;
}

bool RecordTags::at(qint64 n, quint32 *tag)
{
    if (!m_started && !advance())
        return false;
    while (!m_end && m_next.line < n) {
        if (!advance())
            return false;
    }
    if (m_end || m_next.line != n)
        return false;
    *tag = m_next.tag;
    return true;
}

// ---- tags on their way to a new record

TagSpill::TagSpill(size_t buffer) : m_bufferSize(std::max<size_t>(buffer, 1)) {}

TagSpill::~TagSpill() = default;

void TagSpill::append(const LineTag &t)
{
    m_buffer.push_back(t);
    if (m_buffer.size() >= m_bufferSize)
        flush();
}

// Tags go to the file as they lie in memory, which is enough as only this object reads them back.
void TagSpill::flush()
{
    if (m_buffer.empty())
        return;
    if (!m_file) {
        m_file = std::make_unique<QTemporaryFile>();
        if (!m_file->open())
            throw StoreError("cannot keep the digests of the lines read: " + m_file->errorString().toStdString());
    }
    const qint64 bytes = qint64(m_buffer.size() * sizeof(LineTag));
    // The place is set at each write, because read() moves it and truncate() may have lowered
    // m_written; tags forgotten in the file are then overwritten.
    if (!m_file->seek(m_written * qint64(sizeof(LineTag)))
        || m_file->write(reinterpret_cast<const char *>(m_buffer.data()), bytes) != bytes)
        throw StoreError("cannot keep the digests of the lines read: " + m_file->errorString().toStdString());
    m_written += qint64(m_buffer.size());
    m_buffer.clear();
}

// With 1000 tags in the file and 50 in the buffer, truncate(1020) keeps 20 of the buffer, while
// truncate(400) empties it and counts only 400 of the file. The file itself is not shortened. A
// count above size() changes nothing.
void TagSpill::truncate(qint64 count)
{
    if (count >= m_written) {
        m_buffer.resize(size_t(std::min<qint64>(count - m_written, qint64(m_buffer.size()))));
        return;
    }
    m_buffer.clear();
    m_written = std::max<qint64>(count, 0);
}

// Tags in the file come first, then those in the buffer, and no call mixes the two: 25000 in the
// file and 500 in the buffer with a chunk of 20000 give calls of 20000, 5000 and 500. chunk must
// be above 0, or the loops would not move on. The pointer given to fn holds only during the call.
void TagSpill::read(qint64 count, size_t chunk, const std::function<void(const LineTag *, size_t)> &fn)
{
    count = std::min(count, size());
    std::vector<LineTag> part;
    qint64 done = 0;
    if (m_file) {
        if (!m_file->seek(0))
            throw StoreError("cannot read the digests of the lines read: " + m_file->errorString().toStdString());
        while (done < std::min(count, m_written)) {
            part.resize(size_t(std::min<qint64>(qint64(chunk), std::min(count, m_written) - done)));
            const qint64 bytes = qint64(part.size() * sizeof(LineTag));
            if (m_file->read(reinterpret_cast<char *>(part.data()), bytes) != bytes)
                throw StoreError("cannot read the digests of the lines read: " + m_file->errorString().toStdString());
            fn(part.data(), part.size());
            done += qint64(part.size());
        }
    }
    while (done < count) {
        const size_t at = size_t(done - m_written);
        const size_t n = size_t(std::min<qint64>(qint64(chunk), count - done));
        fn(m_buffer.data() + at, n);
        done += qint64(n);
    }
}

// ---- earlier imports followed

struct EarlierImports::Candidate
{
    // Points into m_records, which is not changed after the constructor, so the address stays
    // good.
    const LogRecord *record = nullptr;
    std::unique_ptr<RecordTags> tags;
    bool alive = true;
    // A line that records something read where the record kept no tag:
    // the same log only once a later tag (a digest of every line before
    // it) or the record's own end says so. The record's line may have
    // recorded nothing then and record now (other browser rules): that
    // alone does not make it another log.
    bool recordsSinceTag = false;
};

EarlierImports::EarlierImports(Store &store, std::vector<LogRecord> records) : m_records(std::move(records))
{
    m_candidates.resize(m_records.size());
    for (size_t i = 0; i < m_records.size(); ++i) {
        m_candidates[i].record = &m_records[i];
        if (!m_records[i].legacy)
            m_candidates[i].tags = std::make_unique<RecordTags>(store, m_records[i].id);
    }
}

EarlierImports::~EarlierImports() = default;

// Has to be called for each line in order, as both the tags and the records' ends are met by
// number. A record shorter than n is passed over but stays what it was, so one found whole earlier
// remains in m_whole.
bool EarlierImports::follow(qint64 n, const QByteArray &value, const std::function<bool()> &recording, bool *tagged)
{
    const quint32 tag = qFromLittleEndian<quint32>(value.constData());
    bool more = false;
    *tagged = false;
    for (Candidate &c : m_candidates) {
        const LogRecord &r = *c.record;
        if (!c.alive || r.lines < n)
            continue;
        if (!r.legacy) {
            quint32 kept = 0;
            if (c.tags->at(n, &kept)) {
                *tagged = true;
                // A differing tag means that this line or one before it differs, so the record is
                // dropped for good.
                if (kept != tag) {
                    c.alive = false;
                    continue;
                }
                // The tag covers all lines up to here, so doubts about earlier untagged lines are
                // settled.
                c.recordsSinceTag = false;
            } else if (!c.recordsSinceTag && recording()) {
                c.recordsSinceTag = true;
            }
        }
        if (r.lines > n) {
            // The record ends exactly at line n otherwise: then its full digest decides, whatever
            // the tags left open, and a legacy record, which has no digest, is accepted by its
            // line count alone.
            more = true;
        } else if (r.legacy || r.digest == value) {
            // Only a longer record replaces the one found, which leaves the first of several that
            // end at the same line.
            if (!m_whole || m_whole->lines < n)
                m_whole = &r;
        } else {
            c.alive = false;
        }
    }
    return more;
}

// Answers from the state the last follow() left, so `lines` should be the last line followed. A
// legacy record can be answered too, as it never has recordsSinceTag set.
const LogRecord *EarlierImports::holding(qint64 lines) const
{
    const LogRecord *found = nullptr;
    for (const Candidate &c : m_candidates) {
        // (a log that ends among lines it cannot tell from the record's by
        // a tag is held only if they record nothing: else it is another log)
        if (c.alive && !c.recordsSinceTag && c.record->lines > lines)
            found = c.record;
    }
    return found;
}

// follow() never drops a legacy record, so its line count is all there is to ask.
bool EarlierImports::legacyFollowed(qint64 n) const
{
    return std::any_of(m_candidates.begin(), m_candidates.end(),
                       [&](const Candidate &c) { return c.record->legacy && c.record->lines >= n; });
}

qint64 EarlierImports::held() const
{
    qint64 n = 0;
    for (const Candidate &c : m_candidates) {
        if (c.tags)
            n += c.tags->held();
    }
    return n;
}

namespace {

// `first` is both the row's key and the base of its gaps, so the same value must go to both.
void insertTagRow(sqlite3 *db, qint64 id, qint64 first, const LineTag *tags, size_t count)
{
    Statement(db, "INSERT INTO stat_log_tags(log_id, first, tags, format) VALUES(?, ?, ?, ?)")
        .bind(1, id)
        .bind(2, first)
        .bindBlob(3, encodeLineTags(first, tags, count))
        .bind(4, qint64(kLineTags))
        .run();
}

} // namespace

// The rows taken over and the spill are used only when a record is made; for an existing one just
// its counts and the batch's tags are written. A throw leaves it to the caller to roll back what
// was done before it.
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
        // The rows are copied with their format, so rows with a tag for every line stay readable
        // under the new id.
        if (p.copyRowsOf != 0)
            Statement(db, "INSERT INTO stat_log_tags(log_id, first, tags, format) "
                          "SELECT ?, first, tags, format FROM stat_log_tags WHERE log_id = ?")
                .bind(1, id)
                .bind(2, p.copyRowsOf)
                .run();
        // Each row starts at the line of its own first tag, so its first gap is 1.
        if (p.spill)
            p.spill->read(p.spillCount, p.rowTags, [&](const LineTag *tags, size_t count) {
                insertTagRow(db, id, tags[0].line, tags, count);
            });
    } else {
        // The expected line count in the condition is the check for a rival import: if the record
        // has 500 lines by now and 400 were expected, no row changes and the import stops before
        // its tags are added.
        Statement update(db, "UPDATE stat_logs SET path = ?, device = ?, inode = ?, lines = ?, bytes = ?, digest = ? "
                             "WHERE id = ? AND lines = ?");
        update.bind(1, p.path).bind(2, p.device).bind(3, p.inode).bind(4, p.lines).bind(5, p.bytes);
        update.bindBlob(6, p.digest).bind(7, id).bind(8, expectedLines).run();
        if (update.changes() != 1)
            throw StoreError("another import of this log went on with it meanwhile: import it again to go on");
    }
    // A batch in which no line records anything adds no row, though the record's line count has
    // still moved on.
    if (!p.tags.empty())
        insertTagRow(db, id, p.firstTag, p.tags.data(), p.tags.size());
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
    // Logs with the same first line share a key within a site, whatever their paths are.
    m_key = QByteArray::number(siteId) + ':' + head;
    if (dataFile.isEmpty()) {
        // The store's address keeps two stores in memory from blocking each other.
        m_key.prepend(QByteArray::number(quintptr(store)) + ':');
        return;
    }
    m_file = dataFile + QStringLiteral("-imports.lock");
    const QByteArray h = QCryptographicHash::hash(m_key, QCryptographicHash::Sha1);
    // The mask keeps the number from being negative as an offset. The byte may lie far past the
    // file's end, as a lock needs no data there. Two logs that hash to one byte merely exclude
    // each other.
    m_byte = qint64(qFromLittleEndian<quint64>(h.constData()) & 0x3fffffffffffULL);
}

ImportLock::~ImportLock()
{
    if (m_fd >= 0) {
        ::close(m_fd); // ends the lock
    } else if (m_held) {
        // Reached only if this object put the key in, so the lock of another import is never taken
        // away.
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
        // insert() reports false when the key is there already, and m_held then stays false.
        m_held = memoryLocks().insert(m_key).second;
        return m_held;
    }
    if (m_fd < 0) {
        // The descriptor is kept after a failed attempt and used again by the next. O_CLOEXEC
        // keeps a program started meanwhile from inheriting it and so holding the lock on.
        m_fd = ::open(QFile::encodeName(m_file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw StoreError("cannot open " + m_file.toStdString() + ": " + std::strerror(errno));
    }
    // Zeroed as a whole because locks of this kind require l_pid to be 0.
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = off_t(m_byte);
    range.l_len = 1;
    // The lock belongs to this open file and not to the process, so two threads with their own
    // ImportLock exclude each other as well; a classic F_SETLK lock would let both through.
    if (::fcntl(m_fd, F_OFD_SETLK, &range) == 0) {
        m_held = true;
        return true;
    }
    // Either code means that another holder has the byte; the call does not wait, so trying again
    // is up to the caller.
    if (errno == EAGAIN || errno == EACCES)
        return false;
    throw StoreError("cannot lock " + m_file.toStdString() + ": " + std::strerror(errno));
}

} // namespace zb::testing
