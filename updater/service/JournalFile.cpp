#include "updater/service/JournalFile.h"

#include "updater/service/CrashPoint.h"
#include "updater/service/ServiceFiles.h"
#include "updater/service/UpdateError.h"

#include <QtCore/QSet>
#include <QtCore/QtEndian>

namespace zb::updater {

namespace {

// Names of the journal locks this thread holds.
thread_local QSet<QString> t_held;

constexpr qint64 kCopyBlock = 32768;
// The undo note: the record (36 bytes) and the file size it was the last record of (8 bytes).
constexpr int kUndoMarkSize = kLogRecordSize + 8;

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

JournalFile::JournalFile(const QString &path) : m_path(path)
{
}

bool JournalFile::exists() const
{
    return fileExists(m_path);
}

void JournalFile::recover()
{
    const QString bkp = bkpPath();
    if (fileExists(bkp)) {
        deleteFileIfExists(m_path);
        crashPoint("recover.deleted");
        if (fileSizeOf(bkp) == 0)
            deleteFileIfExists(bkp);
        else
            renameFile(bkp, m_path);
    }
    // A file that is not a whole number of records can only come from outside
    // this protocol (a copied or damaged file): the torn tail is no record.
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
    // An undo that completed but whose truncation did not: finish the
    // truncation rather than undo the record a second time. The note matches
    // only the exact file it was written for (same size, same last record).
    const QString mark = undoMarkPath();
    if (fileExists(mark)) {
        FileHandle m(mark, FileHandle::Mode::Read);
        const QByteArray note = m.size() == kUndoMarkSize ? m.read(kUndoMarkSize) : QByteArray();
        m.close();
        if (!note.isEmpty() && fileExists(m_path)) {
            const TLogRecord rec = TLogRecord::fromBytes(note);
            const qint64 size = qFromLittleEndian<qint64>(note.constData() + kLogRecordSize);
            if (fileSizeOf(m_path) == size && last() == rec)
                dropLast();
        }
        deleteFileIfExists(mark);
    }
}

void JournalFile::makeImage()
{
    const QString bkp = bkpPath();
    if (!fileExists(m_path)) {
        createEmptyFile(bkp);
        crashPoint("image.empty");
        return;
    }
    // Rename first, copy second: while the copy runs the whole old file is the
    // before-image, and recovery discards the partial copy.
    renameFile(m_path, bkp);
    crashPoint("image.renamed");
    FileHandle src(bkp, FileHandle::Mode::Read);
    FileHandle dst(m_path, FileHandle::Mode::CreateNew);
    const qint64 size = src.size();
    for (qint64 done = 0; done < size;) {
        const qint64 n = qMin(kCopyBlock, size - done);
        dst.write(src.read(n));
        done += n;
        if (done < size)
            crashPoint("image.copying");
    }
    src.close();
    dst.flush();
    dst.close();
    crashPoint("image.copied");
}

void JournalFile::append(const TLogRecord &rec)
{
    FileHandle f(m_path, FileHandle::Mode::Append);
    f.seek(f.size());
    const QByteArray bytes = rec.toBytes();
    f.write(bytes.left(kLogRecordSize / 2));
    crashPoint("append.partial");
    f.write(bytes.mid(kLogRecordSize / 2));
    f.flush();
    f.close();
    crashPoint("append.written");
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

qint64 JournalFile::dropLast()
{
    FileHandle f(m_path, FileHandle::Mode::ReadWrite);
    const qint64 size = f.size();
    const qint64 newSize = qMax<qint64>(0, size - size % kLogRecordSize - kLogRecordSize);
    f.truncate(newSize);
    f.flush();
    f.close();
    crashPoint("truncate.done");
    if (newSize == 0)
        deleteFileIfExists(m_path);
    return newSize;
}

void JournalFile::markUndone(const TLogRecord &rec)
{
    QByteArray note = rec.toBytes();
    char size[8];
    qToLittleEndian<qint64>(fileSizeOf(m_path), size);
    note.append(size, 8);
    const QString mark = undoMarkPath();
    const QString tmp = mark + QStringLiteral(".$$$");
    deleteFileIfExists(tmp);
    FileHandle f(tmp, FileHandle::Mode::CreateNew);
    f.write(note);
    f.flush();
    f.close();
    renameFile(tmp, mark);
    crashPoint("undo.applied");
}

void JournalFile::finishChange()
{
    deleteFileIfExists(bkpPath());
    crashPoint("change.bkpdeleted");
    deleteFileIfExists(undoMarkPath());
}

} // namespace zb::updater
