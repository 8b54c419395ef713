#pragma once
// A record file of the update service ("update.prt", a history group): a plain
// sequence of 36-byte TLogRecords, oldest first, changed only at its end, and
// its journal (the file's name + ".jnl" in the service's "Journal" folder, so
// that the record files' own folders hold nothing else), to which every change
// is appended as one frame before the file itself changes:
//
//   frame   = u32 payload length (48) | u32 CRC-32 of the payload | payload
//   payload = u8 kind ('B' base, 'P' put, 'D' drop) | 3 zero bytes
//           | i64 the record file's size after the frame | the 36-byte record
//             (put: the record appended; drop: the record cut; base: zeros)
//
// A journal starts with a base frame: the record file's size when the journal
// was begun, its content then already on disk. Replaying the frames over that
// base gives the record file exactly; recovery (every access) does so, so a
// process killed at any step, or a machine that lost what was not yet synced,
// leaves the state before or after a change, never a part of one. Reading
// stops at the first frame that is short, fails its CRC or does not follow its
// predecessor, and that torn tail is cut. The journal is started afresh
// (synced file, new base frame, rename) once it holds kMaxJournalFrames
// frames, and goes with the record file when the file becomes empty.
//
// A frame is synced before the record file changes, once per change, or once
// per JournalSyncGroup for records put back to back. A drop frame is also the
// note that the record it names has been undone: a rollback writes it after
// the record's undo handler returned, so the record is undone once.
//
// Files from before the journal existed are still read: a ".bkp" before-image
// puts back the file it holds (length 0: no file), an ".undo" note that
// matches the file cuts its last record, and a file that is not a whole number
// of records loses its torn tail.
//
// Everything below runs under the file's JournalLock; callers never touch the files.

#include "updater/service/LogRecord.h"

#include "platform/kernel/Kernel.h"

#include <QtCore/QString>

#include <optional>

namespace zb::updater {

// The cross-process lock of a record file (flock, released when the holder
// dies). Not re-entrant: taking it again on a thread that holds it would wait
// forever, so that fails at once with an internal error.
class JournalLock
{
public:
    explicit JournalLock(const QString &name);
    ~JournalLock();
    JournalLock(const JournalLock &) = delete;
    JournalLock &operator=(const JournalLock &) = delete;
    static bool heldByThisThread(const QString &name);

private:
    QString m_name;
    zb::platform::CrossProcessLock m_lock;
};

inline constexpr int kJournalFrameSize = 56;
inline constexpr int kMaxJournalFrames = 512;

class JournalFile
{
public:
    // journalDir: the folder of the journal (made on first use).
    JournalFile(const QString &path, const QString &journalDir);

    const QString &path() const { return m_path; }
    const QString &journalPath() const { return m_journal; }
    // Companions written by earlier versions; read by recover(), never written.
    QString bkpPath() const { return m_path + QStringLiteral(".bkp"); }
    QString undoMarkPath() const { return m_path + QStringLiteral(".undo"); }
    bool exists() const;

    // Everything below runs under the file's JournalLock, recover() first:
    // what it finds is kept for the calls that follow it under the same lock.
    void recover();
    void append(const TLogRecord &rec);
    // The newest record; nullopt when there is no file.
    std::optional<TLogRecord> last() const;
    // Cuts the newest record, rec (the one last() answered), and notes it as
    // undone; deletes the file and its journal when it becomes empty.
    // Answers the new size. Nothing to cut: 0.
    qint64 dropLast(const TLogRecord &rec);
    // Deletes the file and every companion.
    void remove();

    struct Replay;
    struct Known;

private:
    void recoverFully();
    void remember();
    void forget();
    void closeFds(bool file, bool journal);
    // The record file's (or the journal's) descriptor kept open for this process.
    int openFd(bool journal);
    // Reads the journal (cutting a torn tail); nullopt when there is none.
    std::optional<Replay> readJournal();
    void writeFrame(char kind, qint64 sizeAfter, const TLogRecord &rec, bool syncNow);
    void beginJournal();
    void removeEmpty();
    void recoverLegacy();

    struct State
    {
        bool journal = false;
        int frames = 0;
        qint64 size = 0;
    };
    QString m_path;
    QString m_journal;
    std::optional<State> m_state;
};

class FileHandle;

// Records put inside a group on this thread are synced once, when the group
// ends (or sync() is called), instead of once each: for records and backups
// written back to back before the change they guard, which syncs the group
// first. A drop is synced at once. Groups nest; the outermost one syncs.
class JournalSyncGroup
{
public:
    JournalSyncGroup();
    ~JournalSyncGroup();
    JournalSyncGroup(const JournalSyncGroup &) = delete;
    JournalSyncGroup &operator=(const JournalSyncGroup &) = delete;
    // Syncs every file written in the group so far: other files first, then
    // the journals, so that no record on disk names a backup that is not.
    static void sync();
};

// Suspends the groups of this thread (syncing what they hold) for a stretch
// of changes that must each be preceded by their records on disk.
class JournalSyncPause
{
public:
    JournalSyncPause();
    ~JournalSyncPause();
    JournalSyncPause(const JournalSyncPause &) = delete;
    JournalSyncPause &operator=(const JournalSyncPause &) = delete;

private:
    int m_depth;
    int m_outerPaused;
};

// Inside a pause, lets records that guard no change of the paused stretch go
// with the paused groups again (synced when they sync); elsewhere nothing.
class JournalSyncResume
{
public:
    JournalSyncResume();
    ~JournalSyncResume();
    JournalSyncResume(const JournalSyncResume &) = delete;
    JournalSyncResume &operator=(const JournalSyncResume &) = delete;

private:
    int m_depth;
};

// Syncs a file written for a record (a backup) now, or, inside a group, with the group.
void syncOrDefer(FileHandle &f);
// The same for a file or folder named by its path (a folder: the entries made in it).
void syncOrDefer(const QString &path);

} // namespace zb::updater
