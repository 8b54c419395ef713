#pragma once
// A record file of the update service ("update.prt", a history group) changed
// under a before-image: the file's name + ".bkp" holds the file as it was
// before the change in progress (length 0: there was no file). Whatever
// process dies at whatever step, the next access (recover()) puts back a whole
// file: either the state before the change or the state after it.
//
// Order of one change, all under the file's JournalLock:
//   recover(); makeImage(); <append or truncate>; finishChange();
// An undo that must happen once records itself with markUndone() before the
// truncation; recovery then finishes that truncation instead of giving the
// record back (see JournalFile.cpp).
//
// Files are opened exclusively by this protocol only; callers never touch them.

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

class JournalFile
{
public:
    explicit JournalFile(const QString &path);

    const QString &path() const { return m_path; }
    QString bkpPath() const { return m_path + QStringLiteral(".bkp"); }
    QString undoMarkPath() const { return m_path + QStringLiteral(".undo"); }
    bool exists() const;

    // Everything below runs under the file's JournalLock.
    void recover();
    void makeImage();
    void append(const TLogRecord &rec);
    // The newest record; nullopt when there is no file (or it holds no whole record).
    std::optional<TLogRecord> last() const;
    // Cuts the newest record; deletes the file when it becomes empty. Answers the new size.
    qint64 dropLast();
    // Notes that rec, the newest record of the file at its present size, has been undone.
    void markUndone(const TLogRecord &rec);
    // The change is complete: the before-image goes, then the undo note.
    void finishChange();

private:
    QString m_path;
};

} // namespace zb::updater
