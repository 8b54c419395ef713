#pragma once
// What the data centre knows of the access logs imported into a site, so that
// importing a log again, or a log that grew since, or the rest of an import
// that stopped, records every line once (StatisticsStore::importLog).
//
// A log is known by what it holds, never by one line: its lines in order
// make a chain of digests (LineChain: the digest after line n is SHA-1 of the
// digest after line n-1 and the bytes of line n, its line feed included).
// For each import the store keeps (stat_logs) the site, the digest after the
// first line (a key to find the imports that may be of the same log), the
// log's path and identity (device and inode) as last imported, the lines and
// bytes recorded and the digest after them; and (stat_log_tags, one row per
// committed batch that holds any) the first four bytes of the digest after
// every line that records something (a page view or a request recorded
// apart), with the line's number. A line that records nothing (a blank,
// malformed or error line, no page) costs the store nothing.
//
// A log F is the log of an earlier import R when one holds the other at its
// start: F goes on after R's lines when F's digest after them is R's (the log
// grew, or the import stopped), and F adds nothing when every line of F is
// R's line there (F is R or an earlier, shorter copy of it). Lines are
// compared one by one: where R kept a tag F's digest must have it, and where
// R kept none F's line must record nothing; every line before R's last tag
// is then R's line (the digests chain them), and lines after it that record
// nothing add nothing whatever they hold. Any other log is new and read
// whole, even when it begins with the same lines. After R's lines, F may go
// on with the lines of another earlier import from its first line (logs
// joined with cat): those are not read again and F gets a record of its own
// (StatisticsStore::importLog). A last line without its line feed is not a
// whole line yet: it is left for a later import.
//
// Whatever the log holds, what an import keeps in memory is bounded: an
// earlier import's tags are read a row at a time (EarlierImports), and the
// tags a new record takes over from the lines it did not read go through a
// file (TagSpill).
//
// Two imports of one log (the same first line, site and data file) do not
// run at once: ImportLock is held from the first line to the end.

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QFile>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class QTemporaryFile;
struct sqlite3;

namespace zb::testing {

class Store;

// The digest chain of a log's lines.
class LineChain
{
public:
    static constexpr int kSize = 20;

    LineChain();
    ~LineChain();
    LineChain(const LineChain &) = delete;
    LineChain &operator=(const LineChain &) = delete;

    // Feeds the bytes of one line; a line read in pieces is fed piece by
    // piece between begin() and end().
    void begin();
    void add(const char *data, qint64 size);
    void end();
    // The digest after the last line ended, and the tag of it.
    const QByteArray &value() const { return m_value; }
    quint32 tag() const;
    // Goes back to the digest after an earlier line.
    void reset(const QByteArray &value);

private:
    struct Impl;
    Impl *d;
    QByteArray m_value;
};

// Reads a log line by line into one buffer and feeds the chain: a line
// longer than maxLine bytes is read in pieces and only its first piece kept.
class LogReader
{
public:
    LogReader(QIODevice &log, qint64 maxLine);

    // The next line; false at the end of the log. Throws StoreError when the
    // log cannot be read.
    bool next();
    // The line (its first piece when over-long), its line feed included.
    QByteArrayView text() const { return {m_buffer.constData(), m_size}; }
    bool overLong() const { return m_overLong; }
    // A line without its line feed (the last of the log) does not enter the chain.
    bool terminated() const { return m_terminated; }
    qint64 line() const { return m_line; }
    qint64 offset() const { return m_offset; } // bytes up to the end of this line
    const LineChain &chain() const { return m_chain; }
    // Reads on after line `line`, which ends at offset, the chain's value there.
    void restart(qint64 offset, qint64 line, const QByteArray &chainValue);

private:
    QIODevice &m_log;
    qint64 m_base = 0; // where the log began in the device
    QByteArray m_buffer;
    qint64 m_size = 0;
    qint64 m_line = 0, m_offset = 0;
    bool m_overLong = false, m_terminated = true;
    LineChain m_chain;
};

// A log compressed with gzip (as log rotation leaves the older logs), read
// as the lines it holds: a QFile of the compressed file (its name and
// identity are the file's) whose reads give the text. Members after the
// first are read on; seeking back starts the text again from its first byte.
// A file that ends inside its compressed data, or whose data are damaged,
// is a read error with zlib's reason.
class GzipLogFile : public QFile
{
public:
    explicit GzipLogFile(const QString &name);
    ~GzipLogFile() override;

    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    bool atEnd() const override;
    bool seek(qint64 pos) override;
    qint64 pos() const override { return m_base + m_next; }
    qint64 size() const override { return m_base + qint64(m_out.size()); } // the text known so far

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 readLineData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    bool restart();
    bool more(); // inflates more text into m_out; false at the end or on an error
    bool available(); // text not given yet, inflating more when there is none; false at the end
    struct Stream;
    std::unique_ptr<Stream> m_z;
    QByteArray m_in, m_out;
    qint64 m_base = 0; // the text's offset of m_out[0]
    qint64 m_next = 0; // the next byte to give, in m_out
    bool m_end = false;    // no more text: the data ended, or failed
    bool m_failed = false; // a read error, a damaged or cut file (errorString)
};

// A log file to import, opened for reading once: a GzipLogFile for a gzip
// file (its first two bytes), else a plain QFile, which may be a pipe read
// as it comes (a compressed log is read from its file). Throws StoreError
// when it cannot be opened.
std::unique_ptr<QFile> openLogFile(const QString &name);

// A line that records something, with the tag of the log's digest after it.
struct LineTag
{
    qint64 line = 0;
    quint32 tag = 0;
};

// One earlier import of a log (its tags stay in the store: RecordTags).
struct LogRecord
{
    qint64 id = 0;
    qint64 lines = 0, bytes = 0;
    QByteArray digest; // after `lines`
    QString path;
    bool legacy = false; // known only by its first line (an older store): no digests
};

// Makes the tables when missing (inside the caller's transaction).
void createLogTables(sqlite3 *db);

// The earlier imports into the site whose first line has that digest;
// legacySource: the older key of the log (the SHA-1 of its first line,
// hexadecimal), whose import is taken at its word.
std::vector<LogRecord> logRecords(sqlite3 *db, qint64 siteId, const QByteArray &head, const QString &legacySource);

// A row of tags as stored: the lines since the tag before (the row's first
// line for its first tag counting from `first - 1`) as a variable-length
// number, then the tag's four bytes (little-endian). The tags' lines rise.
QByteArray encodeLineTags(qint64 first, const LineTag *tags, size_t count);

// The tags of one earlier import, line by line, read from the store one row
// at a time (each its own read transaction). Rows written before the tags
// kept their lines hold a tag for every line.
class RecordTags
{
public:
    RecordTags(Store &store, qint64 logId);

    // Whether the record kept a tag for line n, and which. Lines are asked
    // in rising order. Throws StoreError for a row that cannot be read.
    bool at(qint64 n, quint32 *tag);
    // Tags held in memory (of the row being read).
    qint64 held() const;

private:
    bool load(); // the next row; false when there is none
    bool advance(); // to the next tag; false after the last
    Store &m_store;
    qint64 m_id;
    qint64 m_rowFirst = 0; // of the row held
    bool m_dense = false;
    QByteArray m_row;
    qsizetype m_pos = 0;
    bool m_started = false, m_end = false;
    LineTag m_next; // the next tag not passed yet (valid unless m_end)
};

// Tags on their way to a new record, kept in a temporary file beyond a small
// buffer, so that a record that takes over the tags of millions of lines
// (a log joined to others, or a legacy import's lines) holds few at once.
class TagSpill
{
public:
    // Holds up to `buffer` tags in memory.
    explicit TagSpill(size_t buffer);
    ~TagSpill();
    TagSpill(const TagSpill &) = delete;
    TagSpill &operator=(const TagSpill &) = delete;

    void append(const LineTag &t);
    qint64 size() const { return m_written + qint64(m_buffer.size()); }
    // Forgets the tags after the first `count`.
    void truncate(qint64 count);
    // Hands the first `count` tags to fn in order, at most `chunk` at a time.
    // Throws StoreError when the file fails.
    void read(qint64 count, size_t chunk, const std::function<void(const LineTag *, size_t)> &fn);
    qint64 held() const { return qint64(m_buffer.size()); }

private:
    void flush();
    size_t m_bufferSize;
    std::vector<LineTag> m_buffer;
    std::unique_ptr<QTemporaryFile> m_file;
    qint64 m_written = 0; // tags in the file
};

// Earlier imports followed line by line beside a log being read: which of
// them still holds every line read, and which holds them whole.
class EarlierImports
{
public:
    EarlierImports(Store &store, std::vector<LogRecord> records);
    ~EarlierImports();

    // Compares the log's line n (counted as the records count theirs, from
    // 1) whose digest after it is `value`. recording: whether the line
    // records something, asked only where a record kept no tag. tagged: some
    // record still followed kept a tag there. Answers whether some record
    // still followed holds lines after n.
    bool follow(qint64 n, const QByteArray &value, const std::function<bool()> &recording, bool *tagged);
    // The longest record whose every line the log holds (the first of equals).
    const LogRecord *whole() const { return m_whole; }
    // A record still followed that holds more than `lines` lines: the log
    // is an earlier, shorter copy of it (the last such).
    const LogRecord *holding(qint64 lines) const;
    // Whether a record known only by its first line is still followed.
    bool legacyFollowed(qint64 n) const;
    const std::vector<LogRecord> &records() const { return m_records; }
    qint64 held() const; // tags held in memory

private:
    struct Candidate;
    std::vector<LogRecord> m_records;
    std::vector<Candidate> m_candidates;
    const LogRecord *m_whole = nullptr;
};

// What a committed batch of an import stores beside its views.
struct LogProgress
{
    qint64 siteId = 0;
    QByteArray head;
    QString path;
    qint64 device = 0, inode = 0;
    qint64 lines = 0, bytes = 0;
    QByteArray digest;
    qint64 firstTag = 0;        // the batch's first line
    std::vector<LineTag> tags;  // the batch's lines that record something
    // A new record's lines before the batch, which this import did not
    // read as new: the rows of an earlier import copied (its lines from the
    // first), then the first spillCount tags of spill.
    qint64 copyRowsOf = 0;
    TagSpill *spill = nullptr;
    qint64 spillCount = 0;
    size_t rowTags = 20000; // the most tags a row of the spill takes
};

// Stores the progress of an import in the caller's transaction: a new record
// when id is 0 (answered), else the record id, which must still hold
// expectedLines (else another import went on with it meanwhile: StoreError).
// A legacy record of the log (legacySource) goes once a record replaces it.
qint64 storeLogProgress(sqlite3 *db, qint64 id, qint64 expectedLines, const LogProgress &p,
                        const QString &legacySource);

// Keeps two imports of one log from running at once, across threads and
// processes: a lock on one byte of "<data file>-imports.lock" (an open file
// description's lock: released however its holder ends); the imports of a
// store in memory lock within the process.
class ImportLock
{
public:
    // dataFile: the store's file; empty for a store in memory (store: which one).
    ImportLock(const QString &dataFile, const void *store, qint64 siteId, const QByteArray &head);
    ~ImportLock();
    ImportLock(const ImportLock &) = delete;
    ImportLock &operator=(const ImportLock &) = delete;

    // Takes the lock when no other import holds it. Throws StoreError when
    // the lock file cannot be opened.
    bool tryLock();

private:
    QString m_file;
    QByteArray m_key;
    qint64 m_byte = 0;
    int m_fd = -1;
    bool m_held = false;
};

} // namespace zb::testing
