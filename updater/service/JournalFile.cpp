#include "updater/service/JournalFile.h"

#include "updater/service/CrashPoint.h"
#include "updater/service/ServiceFiles.h"
#include "updater/service/UCommonUnit.h"
#include "updater/service/UpdateError.h"

#include "platform/files/Crc32.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtCore/QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zb::updater {

namespace {

// Names of the journal locks this thread holds.
thread_local QSet<QString> t_held;
// Sync groups open on this thread, and the journals their records went to.
thread_local int t_groupDepth = 0;
// The depth of the groups the innermost pause suspended.
thread_local int t_pausedDepth = 0;
thread_local QSet<QString> t_unsynced;
thread_local QSet<QString> t_unsyncedFiles;

// What stat says of a file: equal fingerprints of the record file and its
// journal mean nobody changed either since this process left them.
struct Fingerprint
{
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 size = 0;
    qint64 mtime = 0, ctime = 0;
    bool operator==(const Fingerprint &) const = default;
};

Fingerprint fingerprintOf(const QString &path)
{
    struct stat st {};
    Fingerprint f;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return f;
    f.exists = true;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.size = st.st_size;
    f.mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    f.ctime = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return f;
}

void syncPaths(const QSet<QString> &paths)
{
    syncFiles(QStringList(paths.cbegin(), paths.cend()));
}

// The undo note of earlier versions: the record (36 bytes) and the file size it was the last record of (8 bytes).
constexpr int kUndoMarkSize = kLogRecordSize + 8;
constexpr int kPayloadSize = kJournalFrameSize - 8;
constexpr char kBase = 'B', kPut = 'P', kDrop = 'D';
// More frames than a journal is ever let grow to are no frames of ours.
constexpr int kFrameLimit = 2 * kMaxJournalFrames;

QByteArray frameBytes(char kind, qint64 sizeAfter, const TLogRecord &rec)
{
    QByteArray payload(kPayloadSize, '\0');
    payload[0] = kind;
    qToLittleEndian<qint64>(sizeAfter, payload.data() + 4);
    const QByteArray r = rec.toBytes();
    std::copy(r.cbegin(), r.cend(), payload.begin() + 12);
    QByteArray frame(8, '\0');
    qToLittleEndian<quint32>(kPayloadSize, frame.data());
    qToLittleEndian<quint32>(zb::platform::crc32Of(payload), frame.data() + 4);
    return frame + payload;
}

// Writes bytes at the offset (a Retry routine), as one call, or, under a
// crash hook, in pieces with a crash point after each of the given lengths.
void writeInPieces(const QString &path, int fd, qint64 at, const QByteArray &bytes,
                   std::initializer_list<std::pair<int, const char *>> cuts)
{
    const auto put = [&](qsizetype from, qsizetype to) {
        RetryWriteFileAt(path, fd, bytes.constData() + from, to - from, at + from);
    };
    if (!crashHookInstalled()) {
        put(0, bytes.size());
        return;
    }
    qsizetype done = 0;
    for (const auto &[cut, step] : cuts) {
        put(done, cut);
        done = cut;
        crashPoint(step);
    }
    put(done, bytes.size());
}

} // namespace

JournalLock::JournalLock(const QString &name) : m_name(name), m_lock(name)
{
    if (t_held.contains(name))
        throw EUpdateError(QStringLiteral("Internal error: the lock %1 is already held by this thread.").arg(name), -1);
    if (!m_lock.acquire(zb::platform::kInfinite))
        throw EUpdateError(QStringLiteral("Cannot take the lock %1.").arg(name), -1);
    t_held.insert(name);
}

JournalLock::~JournalLock()
{
    t_held.remove(m_name);
    m_lock.release();
}

bool JournalLock::heldByThisThread(const QString &name)
{
    return t_held.contains(name);
}

// What the journal's frames make of the record file: cur bytes, of which
// [lo, cur) are the records live holds and [0, lo) the file's own.
struct JournalFile::Replay
{
    int frames = 0;
    qint64 cur = 0;
    qint64 lo = 0;
    QByteArray live;
};

JournalFile::JournalFile(const QString &path, const QString &journalDir)
    : m_path(path), m_journal(journalDir + QLatin1Char('/') + QFileInfo(path).fileName() + QStringLiteral(".jnl"))
{
}

bool JournalFile::exists() const
{
    return fileExists(m_path);
}

void JournalFile::recoverLegacy()
{
    const QString bkp = bkpPath();
    if (fileExists(bkp)) {
        deleteFileIfExists(m_path);
        crashPoint("recover.deleted");
        if (fileSizeOf(bkp) == 0)
            deleteFileIfExists(bkp);
        else
            renameFile(bkp, m_path);
        // The image is newer than any journal: a journal beside it describes an older file.
        deleteFileIfExists(journalPath());
    }
    // An undo that completed but whose truncation did not: finish the
    // truncation rather than undo the record a second time. The note matches
    // only the exact file it was written for (same size, same last record).
    const QString mark = undoMarkPath();
    if (fileExists(mark)) {
        FileHandle m(mark, FileHandle::Mode::Read);
        const QByteArray note = m.size() == kUndoMarkSize ? m.read(kUndoMarkSize) : QByteArray();
        m.close();
        if (!note.isEmpty() && fileExists(m_path) && !fileExists(journalPath())) {
            const TLogRecord rec = TLogRecord::fromBytes(note);
            const qint64 size = qFromLittleEndian<qint64>(note.constData() + kLogRecordSize);
            if (fileSizeOf(m_path) == size && last() == rec) {
                FileHandle f(m_path, FileHandle::Mode::ReadWrite);
                f.truncate(size - kLogRecordSize);
                f.flush();
                f.close();
                if (size == kLogRecordSize)
                    deleteFileIfExists(m_path);
            }
        }
        deleteFileIfExists(mark);
    }
}

std::optional<JournalFile::Replay> JournalFile::readJournal()
{
    const QString jnl = journalPath();
    if (!fileExists(jnl))
        return std::nullopt;
    FileHandle f(jnl, FileHandle::Mode::ReadWrite);
    const qint64 size = f.size();
    const QByteArray all = f.read(qMin<qint64>(size, qint64(kFrameLimit) * kJournalFrameSize));
    Replay r;
    qsizetype off = 0;
    for (; off + kJournalFrameSize <= all.size(); off += kJournalFrameSize, ++r.frames) {
        const char *p = all.constData() + off;
        if (qFromLittleEndian<quint32>(p) != quint32(kPayloadSize)
            || qFromLittleEndian<quint32>(p + 4) != zb::platform::crc32Of(p + 8, kPayloadSize))
            break;
        const char kind = p[8];
        const qint64 after = qFromLittleEndian<qint64>(p + 12);
        const QByteArray rec(p + 20, kLogRecordSize);
        if (r.frames == 0) {
            if (kind != kBase || after < 0 || after % kLogRecordSize != 0)
                break;
            r.cur = r.lo = after;
        } else if (kind == kPut && after == r.cur + kLogRecordSize) {
            r.live.append(rec);
            r.cur = after;
        } else if (kind == kDrop && after == r.cur - kLogRecordSize && after >= 0) {
            if (r.cur > r.lo) {
                // A drop names the record it cuts; one that does not follow its predecessors is no frame of ours.
                if (r.live.right(kLogRecordSize) != rec)
                    break;
                r.live.chop(kLogRecordSize);
            } else {
                r.lo = after;
            }
            r.cur = after;
        } else {
            break;
        }
    }
    if (r.frames == 0) {
        // Journals are begun by renaming a whole base frame into place, so this
        // one was not written by us: the record file stands on its own.
        f.close();
        deleteFileIfExists(jnl);
        return std::nullopt;
    }
    if (off < size) {
        f.truncate(off);
        f.flush();
    }
    f.close();
    return r;
}

// The state each record file was left in by this process, with the
// fingerprints of the file and its journal then. Recovery reads the whole
// journal and the records it covers; when neither file changed since (no
// other process wrote, nothing was lost), the state left is the state found.
//
// The process keeps both files open between changes (fileFd, journalFd; -1
// until first used): a change is then two writes, not two opens, seeks and
// closes. They are closed when the entry is forgotten and whenever a file is
// replaced or deleted under its name.
struct JournalFile::Known
{
    Fingerprint file, journal;
    State state;
    int fileFd = -1, journalFd = -1;
};

namespace {
QMutex g_knownLock;
QHash<QString, JournalFile::Known> g_known;
} // namespace

void JournalFile::remember()
{
    const Fingerprint file = fingerprintOf(m_path), journal = fingerprintOf(journalPath());
    if (!m_state) {
        forget();
        return;
    }
    QMutexLocker guard(&g_knownLock);
    Known &k = g_known[m_path];
    k.file = file;
    k.journal = journal;
    k.state = *m_state;
}

void JournalFile::closeFds(bool file, bool journal)
{
    QMutexLocker guard(&g_knownLock);
    const auto it = g_known.find(m_path);
    if (it == g_known.end())
        return;
    if (file && it->fileFd >= 0) {
        ::close(it->fileFd);
        it->fileFd = -1;
    }
    if (journal && it->journalFd >= 0) {
        ::close(it->journalFd);
        it->journalFd = -1;
    }
}

void JournalFile::forget()
{
    closeFds(true, true);
    QMutexLocker guard(&g_knownLock);
    g_known.remove(m_path);
}

int JournalFile::openFd(bool journal)
{
    {
        QMutexLocker guard(&g_knownLock);
        const auto it = g_known.constFind(m_path);
        if (it != g_known.cend() && (journal ? it->journalFd : it->fileFd) >= 0)
            return journal ? it->journalFd : it->fileFd;
    }
    const QString path = journal ? journalPath() : m_path;
    int fd = -1;
    // The journal exists (begun by a rename); the record file is made by its first record.
    const int flags = O_RDWR | O_CLOEXEC | (journal ? 0 : O_CREAT);
    RetryCall(QStringLiteral("RetryCreateFile"), path, QStringLiteral("Cannot open or create '%1'.").arg(path), [&] {
        return SysResult([&] { return (fd = ::open(QFile::encodeName(path).constData(), flags, 0644)) >= 0; });
    });
    QMutexLocker guard(&g_knownLock);
    Known &k = g_known[m_path];
    (journal ? k.journalFd : k.fileFd) = fd;
    return fd;
}

void JournalFile::recover()
{
    {
        QMutexLocker guard(&g_knownLock);
        const auto it = g_known.constFind(m_path);
        if (it != g_known.cend() && it->file == fingerprintOf(m_path) && it->journal == fingerprintOf(journalPath())
            && !fileExists(bkpPath()) && !fileExists(undoMarkPath())) {
            m_state = it->state;
            return;
        }
    }
    forget();
    recoverFully();
    remember();
}

void JournalFile::recoverFully()
{
    recoverLegacy();
    // A journal being begun that did not get renamed into place: the old one, if any, stands.
    if (const QString tmp = journalPath() + QStringLiteral(".$$$"); fileExists(tmp))
        deleteFileIfExists(tmp);
    const std::optional<Replay> r = readJournal();
    if (!r) {
        // A file that is not a whole number of records: the torn tail is no record.
        if (fileExists(m_path)) {
            const qint64 size = fileSizeOf(m_path);
            if (size % kLogRecordSize != 0) {
                FileHandle f(m_path, FileHandle::Mode::ReadWrite);
                f.truncate(size - size % kLogRecordSize);
                f.flush();
                f.close();
            }
            if (size < kLogRecordSize)
                deleteFileIfExists(m_path);
        }
        m_state = State{false, 0, exists() ? fileSizeOf(m_path) : 0};
        return;
    }
    m_state = State{true, r->frames, r->cur};
    if (r->cur == 0) {
        removeEmpty();
        return;
    }
    const qint64 size = exists() ? fileSizeOf(m_path) : 0;
    if (size < r->lo)
        throw EUpdateError(QStringLiteral("The file '%1' is shorter than its journal '%2' holds.").arg(m_path, journalPath()),
                           -1);
    FileHandle f(m_path, FileHandle::Mode::Update);
    f.seek(r->lo);
    const QByteArray tail = f.read(size - r->lo);
    if (tail != r->live) {
        if (!tail.startsWith(r->live)) {
            f.seek(r->lo);
            f.write(r->live);
        }
        if (size > r->cur)
            f.truncate(r->cur);
        f.close();
        crashPoint("recover.replayed");
    }
}

void JournalFile::beginJournal()
{
    // The base frame vouches for the file as it stands: it goes to disk first.
    if (exists()) {
        FileHandle f(m_path, FileHandle::Mode::ReadWrite);
        f.flush();
        f.close();
    }
    const QString jnl = journalPath(), tmp = jnl + QStringLiteral(".$$$");
    ensureDir(QFileInfo(jnl).absolutePath());
    deleteFileIfExists(tmp);
    FileHandle t(tmp, FileHandle::Mode::CreateNew);
    t.write(frameBytes(kBase, m_state->size, TLogRecord{}));
    t.flush();
    t.close();
    crashPoint("journal.written");
    closeFds(false, true);
    renameFile(tmp, jnl);
    syncDir(QFileInfo(jnl).absolutePath());
    crashPoint("journal.begun");
    t_unsynced.remove(jnl);
    m_state->journal = true;
    m_state->frames = 1;
}

void JournalFile::writeFrame(char kind, qint64 sizeAfter, const TLogRecord &rec, bool syncNow)
{
    if (!m_state)
        recover();
    if (!m_state->journal || m_state->frames >= kMaxJournalFrames)
        beginJournal();
    const QString jnl = journalPath();
    const int fd = openFd(true);
    // Torn frames a test can leave: in the length, in the CRC, in the payload.
    writeInPieces(jnl, fd, qint64(m_state->frames) * kJournalFrameSize, frameBytes(kind, sizeAfter, rec),
                  {{2, "frame.length"}, {6, "frame.crc"}, {8 + kPayloadSize / 2, "frame.payload"}});
    crashPoint("frame.written");
    if (syncNow || t_groupDepth == 0) {
        RetryFlushFileBuffers(jnl, fd);
        t_unsynced.remove(jnl);
    } else {
        t_unsynced.insert(jnl);
    }
    crashPoint("frame.done");
    ++m_state->frames;
}

void JournalFile::append(const TLogRecord &rec)
{
    if (!m_state)
        recover();
    const qint64 at = m_state->size;
    writeFrame(kPut, at + kLogRecordSize, rec, false);
    writeInPieces(m_path, openFd(false), at, rec.toBytes(), {{kLogRecordSize / 2, "append.partial"}});
    crashPoint("append.written");
    m_state->size = at + kLogRecordSize;
    remember();
}

std::optional<TLogRecord> JournalFile::last() const
{
    if (!fileExists(m_path))
        return std::nullopt;
    FileHandle f(m_path, FileHandle::Mode::Read);
    const qint64 size = f.size();
    if (size < kLogRecordSize)
        return std::nullopt;
    f.seek(size - size % kLogRecordSize - kLogRecordSize);
    return TLogRecord::fromBytes(f.read(kLogRecordSize));
}

qint64 JournalFile::dropLast(const TLogRecord &rec)
{
    if (!m_state)
        recover();
    if (m_state->size < kLogRecordSize)
        return 0;
    const qint64 newSize = m_state->size - kLogRecordSize;
    // Synced before the file is cut: a cut on disk without its frame would lose the record for good.
    writeFrame(kDrop, newSize, rec, true);
    FileHandle f(m_path, FileHandle::Mode::ReadWrite);
    f.truncate(newSize);
    f.close();
    crashPoint("truncate.done");
    m_state->size = newSize;
    if (newSize == 0)
        removeEmpty();
    remember();
    return newSize;
}

void JournalFile::removeEmpty()
{
    // The file first, and on disk, then its journal: a journal left alone
    // replays to nothing, a file left alone would come back with its records.
    closeFds(true, true);
    deleteFileIfExists(m_path);
    syncDir(QFileInfo(m_path).absolutePath());
    crashPoint("empty.deleted");
    deleteFileIfExists(journalPath());
    t_unsynced.remove(journalPath());
    m_state = State{false, 0, 0};
}

void JournalFile::remove()
{
    closeFds(true, true);
    // The journal first: a file left alone stands on its own.
    deleteFileIfExists(journalPath());
    deleteFileIfExists(journalPath() + QStringLiteral(".$$$"));
    t_unsynced.remove(journalPath());
    deleteFileIfExists(m_path);
    deleteFileIfExists(bkpPath());
    deleteFileIfExists(undoMarkPath());
    m_state.reset();
    forget();
}

JournalSyncGroup::JournalSyncGroup()
{
    ++t_groupDepth;
}

JournalSyncGroup::~JournalSyncGroup()
{
    if (--t_groupDepth == 0) {
        try {
            sync();
        } catch (...) {
            // Unwinding already: the records stay in the page cache and reach
            // the disk later; a process kill loses none of them.
        }
    }
}

void JournalSyncGroup::sync()
{
    syncPaths(std::exchange(t_unsyncedFiles, {}));
    syncPaths(std::exchange(t_unsynced, {}));
}

JournalSyncPause::JournalSyncPause() : m_depth(t_groupDepth), m_outerPaused(t_pausedDepth)
{
    if (m_depth > 0)
        JournalSyncGroup::sync();
    t_pausedDepth = m_depth;
    t_groupDepth = 0;
}

JournalSyncPause::~JournalSyncPause()
{
    t_groupDepth = m_depth;
    t_pausedDepth = m_outerPaused;
}

JournalSyncResume::JournalSyncResume() : m_depth(t_groupDepth)
{
    t_groupDepth += t_pausedDepth;
}

JournalSyncResume::~JournalSyncResume()
{
    t_groupDepth = m_depth;
}

void syncOrDefer(FileHandle &f)
{
    if (t_groupDepth > 0)
        t_unsyncedFiles.insert(f.path());
    else
        f.flush();
}

void syncOrDefer(const QString &path)
{
    if (t_groupDepth > 0)
        t_unsyncedFiles.insert(path);
    else
        syncFiles({path});
}

} // namespace zb::updater
