/*
 * Keeps what an update is about to change (registry values and keys, files, folder trees, plain
 * strings and data) as record files in the Backup folder and puts it back on request. Each backup
 * builds a header that starts with a kind number, and writeRecord stores it in a new file named by
 * a GUID, which is the caller's only handle to it. Trees are stored bottom up: a parent record
 * lists the GUIDs of child records already written, and a restore walks those lists down again.
 * The logged variants also enter the GUID in the transaction log with a code, and Rollback uses
 * that code to choose the matching restore. RecordReader mirrors the append helpers, so the order
 * of fields must change on both sides together.
 */
#include "updater/service/CrashPoint.h"
#include "updater/service/UBackupUnit.h"
#include "updater/service/UpdateArea.h"

#include "updater/service/JournalFile.h"

#include "updater/service/LogRecord.h"
#include "updater/service/ServiceFiles.h"
#include "updater/service/UCommonUnit.h"
#include "updater/service/UTransactionLogUnit.h"
#include "updater/service/UpdateError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace zb::updater {

using zb::platform::RegKey;
using zb::platform::RegRawValue;
using zb::platform::RegRoot;
using zb::platform::RegType;

namespace {

// These numbers are stored as the first four bytes of a record on disk. Giving one a new meaning
// makes records already written unreadable or, worse, read as something else.
constexpr qint32 kKindString = 1;
constexpr qint32 kKindRegValue = 2;
constexpr qint32 kKindTree = 3; // registry key, single file, data block
constexpr qint32 kKindFileSet = 4;
// A single file kept by a hard link in the backup folder instead of a copy
// inside its record: the fields of kind 3 up to the last-write time, then the
// text of the linked file's name (a plain name in the backup folder). Written
// where the file system can link; kind 3 records (earlier versions, or a file
// that could not be linked) are still read.
constexpr qint32 kKindLinkedFile = 7;
// Bounds the memory a content copy needs, whatever the size of the file.
constexpr qint64 kCopyBlock = 32768;
// Record trees nest no deeper than this: a damaged record that names itself
// (or a cycle of records) ends in an error instead of endless recursion.
constexpr int kMaxDepth = 512;
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr qint64 kFileTimeUnixEpoch = 116444736000000000LL;

// Whole 100 ns steps only: 1 s and 250 ns after 1970 becomes the epoch plus 10000002, and the last
// 50 ns are lost. A restored time can therefore differ from the original by less than 100 ns.
qint64 toFileTime(const struct timespec &ts)
{
    return kFileTimeUnixEpoch + qint64(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100;
}

struct timespec fromFileTime(qint64 ft)
{
    const qint64 t = ft - kFileTimeUnixEpoch;
    qint64 sec = t / 10000000LL, rest = t % 10000000LL;
    // C++ division rounds toward zero, so a time before 1970 leaves a negative remainder, which a
    // timespec may not hold. One step before the epoch gives sec 0 and rest -1, corrected here to
    // sec -1 and rest 9999999, that is 999999900 ns.
    if (rest < 0) {
        rest += 10000000LL;
        --sec;
    }
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(rest * 100);
    return ts;
}

void appendText(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The prefix counts UTF-8 bytes, not characters: a single "é" is stored with length 2. The
    // reader takes that many bytes before it decodes.
    appendInt32(out, static_cast<qint32>(utf8.size()));
    out.append(utf8);
}

void appendInt64(QByteArray &out, qint64 v)
{
    char b[8];
    // Fixed to little-endian, as RecordReader::int64 expects, so the record does not depend on the
    // byte order of the machine.
    qToLittleEndian<qint64>(v, b);
    out.append(b, 8);
}

// A count followed by 16 bytes for each id; an empty list is just the count 0.
// RecordReader::guidList relies on that size of 16.
void appendGuidList(QByteArray &out, const QList<QUuid> &ids)
{
    appendInt32(out, static_cast<qint32>(ids.size()));
    for (const QUuid &id : ids)
        appendGuid(out, id);
}

// Copies from the current position of both handles. 70000 bytes go as 32768, 32768 and 4464. Since
// read delivers exactly n bytes or throws, a source that shrinks during the copy ends in an error
// and not in a silently shorter copy.
void copyBlocks(FileHandle &from, FileHandle &to, qint64 count)
{
    for (qint64 done = 0; done < count;) {
        const qint64 n = qMin(kCopyBlock, count - done);
        to.write(from.read(n));
        done += n;
    }
}

QString withSlash(const QString &dir)
{
    // Keeps the root folder from giving a doubled slash: "/" stays "/", while "/opt" becomes
    // "/opt/".
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

} // namespace

// Reads one record front to back; every length is checked against what is left.
class RecordReader
{
public:
    const QUuid &id() const { return m_id; }
    RecordReader(const QString &path, const QUuid &id, qint32 expectedKind, const QString &internalError,
                 qint32 otherKind = 0)
        : m_file(openRecord(path)), m_id(id), m_left(m_file->size())
    {
        // The kind is read before any other field, so a record of the wrong kind is refused before
        // its bytes are taken for something else. otherKind 0 means that only expectedKind is
        // accepted; RestoreFile passes a second kind because a file may be kept by copy or by
        // link.
        m_kind = int32();
        if (m_kind != expectedKind && (otherKind == 0 || m_kind != otherKind)) {
            // The internal-error box (OK, error icon), then the failure.
            ShowServiceMsgBox(internalError, QStringLiteral("Error"), 16);
            throw EUpdateError(internalError, -1);
        }
    }
    qint32 kind() const { return m_kind; }
    qint32 int32() { return int32FromBytes(take(4).constData()); }
    quint32 uint32() { return static_cast<quint32>(int32()); }
    qint64 int64() { return qFromLittleEndian<qint64>(take(8).constData()); }
    QString text() { return QString::fromUtf8(take(length(1))); }
    QByteArray bytes() { return take(length(1)); }
    QList<QUuid> guidList()
    {
        // The count is checked against the bytes left before anything is reserved, so a damaged
        // count cannot ask for a huge list.
        const qint64 n = length(16);
        QList<QUuid> out;
        out.reserve(n);
        const QByteArray all = take(n * 16);
        for (qint64 i = 0; i < n; ++i)
            out.append(guidFromBytes(all.constData() + i * 16));
        return out;
    }
    // For records whose last field has no length of its own and simply runs to the end of the
    // file. An empty remainder gives an empty array.
    QByteArray rest() { return take(m_left); }
    void copyRestTo(FileHandle &to)
    {
        // Streams the content block by block instead of loading it as rest() would, since a kept
        // file can be large. Nothing is left to read afterwards.
        copyBlocks(*m_file, to, m_left);
        m_left = 0;
    }

private:
    static std::unique_ptr<FileHandle> openRecord(const QString &path)
    {
        try {
            return std::make_unique<FileHandle>(path, FileHandle::Mode::Read);
        } catch (const EUpdateError &e) {
            // Replaces the message by one that names the record's path but keeps the original
            // error code.
            throw EUpdateError(QStringLiteral("Cannot open '%1'.").arg(path), e.code());
        }
    }
    // A count read from the record: never negative, never more than the record holds.
    qint64 length(qint64 unit)
    {
        const qint32 n = int32();
        // The count itself is already taken off m_left here. The product is formed in 64 bits so
        // that it cannot overflow: 3 ids with 40 bytes left need 48 and are refused.
        if (n < 0 || qint64(n) * unit > m_left)
            damaged();
        return n;
    }
    QByteArray take(qint64 n)
    {
        if (n > m_left)
            damaged();
        m_left -= n;
        return m_file->read(n);
    }
    [[noreturn]] void damaged() const
    {
        throw EUpdateError(QStringLiteral("The backup record %1 is damaged.").arg(guidText(m_id)), -1);
    }

    // Must stay declared before m_left: members are initialised in the order of declaration, and
    // m_left takes its start value from the size of this open file.
    std::unique_ptr<FileHandle> m_file;
    QUuid m_id;
    qint64 m_left;
    qint32 m_kind = 0;
};

// The log may be null for a caller that uses only the unlogged backups; logPut is where a null log
// is refused.
TUBackup::TUBackup(const QString &serviceDir, TUTransactionLog *log)
    : m_dir(QDir(serviceDir).filePath(QStringLiteral("Backup"))), m_log(log)
{
    ensureDir(m_dir);
}

QString TUBackup::recordPath(const QUuid &DataID) const
{
    return m_dir + QLatin1Char('/') + guidText(DataID);
}

// Writes head, then the whole content of contentFrom if one is named, as a new record and returns
// its id. A null id asks for a fresh one; a caller passes its own when something else, such as the
// name of a linked file, already depends on it. CreateNew makes an id that is already in use fail
// instead of overwriting the older record.
QUuid TUBackup::writeRecord(const QByteArray &head, const QString &contentFrom, QUuid id)
{
    if (id.isNull())
        id = QUuid::createUuid();
    const QString path = recordPath(id);
    FileHandle out(path, FileHandle::Mode::CreateNew);
    try {
        out.write(head);
        if (!contentFrom.isEmpty()) {
            FileHandle src(contentFrom, FileHandle::Mode::Read);
            copyBlocks(src, out, src.size());
            src.close();
        }
        // On disk before the change it guards: now, or with the records of its sync group.
        syncOrDefer(out);
        out.close();
        crashPoint("backup.written");
    } catch (...) {
        // An incomplete record is no record: nothing refers to it yet.
        out.close();
        deleteFileIfExists(path);
        throw;
    }
    return id;
}

void TUBackup::logPut(qint32 code, const QUuid &DataID)
{
    if (!m_log)
        throw EUpdateError(QStringLiteral("Internal error: no transaction log for a logged backup."), -1);
    m_log->Put(CLASS_UBackup, code, DataID);
}

// Undoes one log entry of this class. The codes are those the logged methods pass to logPut: 2 for
// a registry value, 3 for a registry key, 4 for a file set. A new logged method needs its case
// here, because an unknown code is passed over without an error.
void TUBackup::Rollback(qint32 code, const QUuid &DataID)
{
    LoggedCall call(m_debug, QStringLiteral("UBackup"), QStringLiteral("Rollback %1 %2").arg(code).arg(guidText(DataID)));
    switch (code) {
    case 2: RestoreRegKeyValue(DataID); break;
    case 3: RestoreRegKey(DataID); break;
    case 4: RestoreFiles(DataID); break;
    default: break;
    }
    call.end(QStringLiteral("Rollback"));
}

QUuid TUBackup::BackupString(const QString &Str)
{
    LoggedCall call(m_debug, QStringLiteral("UBackup"), QStringLiteral("BackupString ") + Str);
    QByteArray rec;
    appendInt32(rec, kKindString);
    // No length is written: the text is whatever follows the kind, so "/opt" makes a record of 8
    // bytes and an empty string one of 4.
    rec.append(Str.toUtf8());
    const QUuid id = writeRecord(rec);
    call.end(QStringLiteral("BackupString ") + guidText(id));
    return id;
}

QString TUBackup::RestoreString(const QUuid &DataID)
{
    LoggedCall call(m_debug, QStringLiteral("UBackup"), QStringLiteral("RestoreString ") + guidText(DataID));
    RecordReader r(recordPath(DataID), DataID, kKindString, QStringLiteral("Internal error #1."));
    const QString s = QString::fromUtf8(r.rest());
    call.end(QStringLiteral("RestoreString ") + s);
    return s;
}

QUuid TUBackup::BackupData(const QByteArray &Data)
{
    LoggedCall call(m_debug, QStringLiteral("UBackup"), QStringLiteral("BackupData %1").arg(Data.size()));
    QByteArray rec;
    appendInt32(rec, kKindTree);
    rec.append(Data);
    // A data block has the same kind number as a registry key and a copied file, so the kind check
    // cannot tell them apart. The caller must hand the id back to RestoreData, not to another
    // restore method.
    const QUuid id = writeRecord(rec);
    call.end(QStringLiteral("BackupData ") + guidText(id));
    return id;
}

QByteArray TUBackup::RestoreData(const QUuid &DataID)
{
    LoggedCall call(m_debug, QStringLiteral("UBackup"), QStringLiteral("RestoreData ") + guidText(DataID));
    RecordReader r(recordPath(DataID), DataID, kKindTree, QStringLiteral("Internal error #2."));
    const QByteArray data = r.rest();
    call.end(QStringLiteral("RestoreData"));
    return data;
}

QString TUBackup::rootName(quint32 rootKey)
{
    // An unknown root is a damaged or foreign argument, refused before any question.
    const QString name = RegRootName(rootKey);
    if (name.isEmpty())
        throw EUpdateError(QStringLiteral("Unknown registry root key %1.").arg(rootKey), 6);
    return name;
}

QUuid TUBackup::BackupRegKeyValue(quint32 RootKey, const QString &KeyName, const QString &ValueName)
{
    LoggedCall call(m_debug, QStringLiteral("UBackup"), QStringLiteral("BackupRegKeyValue %1 %2 %3").arg(RootKey).arg(KeyName, ValueName));
    const QString name = rootName(RootKey) + QLatin1Char('\\') + KeyName;
    RegKey key = RetryRegOpenKeyEx(RootKey, KeyName);
    (void)RetryGetKeyInfo(name, key);
    const TRegDataInfo info = RetryGetDataSizeAndType(name, key, ValueName);
    std::optional<RegRawValue> v = RetryGetData(name, key, ValueName);
    RetryRegCloseKey(name, key);
    // Size and type were asked for separately from the data, so another process may have changed
    // or deleted the value in between. A mismatch is reported with EAGAIN instead of keeping a
    // value that was never seen whole.
    if (!v || qint64(v->bytes.size()) != info.size || v->type != info.type)
        throw EUpdateError(QStringLiteral("The value '%1' of registry key '%2' changed while it was read.")
                               .arg(ValueName, name),
                           EAGAIN);
    QByteArray rec;
    appendInt32(rec, kKindRegValue);
    appendInt32(rec, static_cast<qint32>(RootKey));
    appendText(rec, KeyName);
    appendText(rec, ValueName);
    appendInt32(rec, static_cast<qint32>(v->type));
    appendInt32(rec, static_cast<qint32>(v->bytes.size()));
    rec.append(v->bytes);
    const QUuid id = writeRecord(rec);
    call.end(QStringLiteral("BackupRegKeyValue ") + guidText(id));
    return id;
}

void TUBackup::RestoreRegKeyValue(const QUuid &DataID)
{
    LoggedCall call(m_debug, QStringLiteral("UBackup"), QStringLiteral("RestoreRegKeyValue ") + guidText(DataID));
    RecordReader r(recordPath(DataID), DataID, kKindRegValue, QStringLiteral("Internal error #3."));
    // All fields are read before the registry is touched, so a truncated record fails without
    // having changed anything. The order is that of BackupRegKeyValue: root, key, value name,
    // type, data.
    const quint32 root = r.uint32();
    const QString keyName = r.text();
    const QString valueName = r.text();
    const auto type = static_cast<RegType>(r.int32());
    const QByteArray data = r.bytes();
    const QString name = rootName(root) + QLatin1Char('\\') + keyName;
    RegKey key = RetryRegCreateKeyEx(root, keyName);
    RetryRegSetValueEx(name, key, valueName, RegRawValue{type, data});
    RetryRegFlushKey(name, key);
    RetryRegCloseKey(name, key);
    call.end(QStringLiteral("RestoreRegKeyValue %1 %2 %3").arg(root).arg(keyName, valueName));
}

QUuid TUBackup::BackupRegKey(quint32 RootKey, const QString &KeyName, bool RecurseSubKey)
{
    return backupRegKey(RootKey, KeyName, RecurseSubKey, 0);
}

QUuid TUBackup::backupRegKey(quint32 rootKey, const QString &keyName, bool recurse, int depth)
{
    // Levels 0 to 512 are accepted, the same limit restoreRegKey applies, so a tree that could be
    // backed up is never too deep to restore.
    if (depth > kMaxDepth)
        throw EUpdateError(QStringLiteral("Registry key '%1' is nested too deeply.").arg(keyName), -1);
    LoggedCall call(m_debug, QStringLiteral("UBackup"),
                    QStringLiteral("BackupRegKey %1 %2 %3").arg(rootKey).arg(keyName, boolText(recurse)));
    const QString name = rootName(rootKey) + QLatin1Char('\\') + keyName;
    RegKey key = RetryRegOpenKeyEx(rootKey, keyName);
    (void)RetryGetKeyInfo(name, key);
    // Highest index first, as the lists have always been kept.
    QList<QUuid> values, subKeys;
    const QStringList valueNames = RetryRegEnumValue(name, key);
    const QStringList keyNames = recurse ? RetryRegEnumKeyEx(name, key) : QStringList();
    // Closed before the values and subkeys are backed up, since each of those calls opens its own
    // key. Otherwise every level of the recursion would hold one open.
    RetryRegCloseKey(name, key);
    for (qsizetype i = valueNames.size() - 1; i >= 0; --i)
        values.append(BackupRegKeyValue(rootKey, keyName, valueNames[i]));
    for (qsizetype i = keyNames.size() - 1; i >= 0; --i)
        subKeys.append(backupRegKey(rootKey, keyName + QLatin1Char('\\') + keyNames[i], true, depth + 1));
    QByteArray rec;
    appendInt32(rec, kKindTree);
    appendInt32(rec, static_cast<qint32>(rootKey));
    appendText(rec, keyName);
    appendGuidList(rec, values);
    appendGuidList(rec, subKeys);
    // Written last, when all the records it names exist. A failure in any child throws before this
    // point, so an id is returned only for a complete tree.
    const QUuid id = writeRecord(rec);
    call.end(QStringLiteral("BackupRegKey ") + guidText(id));
    return id;
}

void TUBackup::RestoreRegKey(const QUuid &DataID)
{
    restoreRegKey(DataID, 0);
}

// Creates the key, then its values, then its subkeys. Values and subkeys added since the backup
// are not removed: the restore only creates and overwrites.
void TUBackup::restoreRegKey(const QUuid &DataID, int depth)
{
    if (depth > kMaxDepth)
        throw EUpdateError(QStringLiteral("The backup record %1 is damaged.").arg(guidText(DataID)), -1);
    LoggedCall call(m_debug, QStringLiteral("UBackup"), QStringLiteral("RestoreRegKey ") + guidText(DataID));
    RecordReader r(recordPath(DataID), DataID, kKindTree, QStringLiteral("Internal error #4."));
    const quint32 root = r.uint32();
    const QString keyName = r.text();
    // Created first so that an empty key comes back too.
    {
        const QString name = rootName(root) + QLatin1Char('\\') + keyName;
        RegKey key = RetryRegCreateKeyEx(root, keyName);
        RetryRegFlushKey(name, key);
        RetryRegCloseKey(name, key);
    }
    const QList<QUuid> values = r.guidList();
    const QList<QUuid> subKeys = r.guidList();
    for (const QUuid &v : values)
        RestoreRegKeyValue(v);
    for (const QUuid &k : subKeys)
        restoreRegKey(k, depth + 1);
    call.end(QStringLiteral("RestoreRegKey %1 %2").arg(root).arg(keyName));
}

QUuid TUBackup::BackupFile(const QString &FileName)
{
    return backupFile(FileName, false);
}

// Stores the name, mode and times of a file, and its content either behind them in the record or,
// with byLink, as a hard link beside it. A link is possible only if the file is not written in
// place later, since both names then share the content.
QUuid TUBackup::backupFile(const QString &FileName, bool byLink)
{
    LoggedCall call(m_debug, QStringLiteral("UBackup"), QStringLiteral("BackupFile ") + FileName);
    struct statx st {};
    // Read before the content, because copying reads the file and may move its access time.
    // AT_SYMLINK_NOFOLLOW describes the name itself, not what a link points to.
    if (::statx(AT_FDCWD, QFile::encodeName(FileName).constData(), AT_SYMLINK_NOFOLLOW,
                STATX_MODE | STATX_ATIME | STATX_MTIME | STATX_BTIME, &st) != 0)
        raiseFileError(QStringLiteral("Cannot read the attributes of"), FileName, errno);
    const auto ts = [](const struct statx_timestamp &t) {
        struct timespec s {};
        s.tv_sec = t.tv_sec;
        s.tv_nsec = t.tv_nsec;
        return toFileTime(s);
    };
    // The content is kept by a second name for the same file, never copied:
    // the callers replace a file by a rename or delete it, never write into
    // it, so the linked content stays what it was now.
    const QUuid id = QUuid::createUuid();
    const QString linkName = guidText(id) + QStringLiteral(".file");
    const QString linked = m_dir + QLatin1Char('/') + linkName;
    // linkFile is not called unless a link was asked for. Where the file system cannot link,
    // byLink turns false and the file falls back to a full copy of kind 3.
    byLink = byLink && linkFile(FileName, linked);
    QByteArray rec;
    appendInt32(rec, byLink ? kKindLinkedFile : kKindTree);
    appendText(rec, FileName);
    // Drops the file type bits: 0100644 is stored as 0644. The birth time is stored as 0 where the
    // file system does not report one.
    appendInt32(rec, static_cast<qint32>(st.stx_mode & 07777));
    appendInt64(rec, (st.stx_mask & STATX_BTIME) ? ts(st.stx_btime) : 0);
    appendInt64(rec, ts(st.stx_atime));
    appendInt64(rec, ts(st.stx_mtime));
    if (byLink) {
        appendText(rec, linkName);
        // The link's entry is on disk with the record that names it.
        syncOrDefer(m_dir);
        try {
            writeRecord(rec, {}, id);
        } catch (...) {
            // Without its record nothing refers to the linked file, so it goes too.
            deleteFileIfExists(linked);
            throw;
        }
    } else {
        writeRecord(rec, FileName, id);
    }
    call.end(QStringLiteral("BackupFile ") + guidText(id));
    return id;
}

void TUBackup::RestoreFile(const QUuid &DataID)
{
    LoggedCall call(m_debug, QStringLiteral("UBackup"), QStringLiteral("RestoreFile ") + guidText(DataID));
    RecordReader r(recordPath(DataID), DataID, kKindTree, QStringLiteral("Internal error #4."), kKindLinkedFile);
    const QString name = r.text();
    const quint32 mode = r.uint32() & 07777;
    r.int64(); // creation time: a POSIX file's birth time cannot be set
    const qint64 accessed = r.int64();
    const qint64 written = r.int64();
    // Checked before anything on disk is touched. A relative name would be resolved against the
    // service's current folder.
    if (name.isEmpty() || !QDir::isAbsolutePath(name))
        throw EUpdateError(QStringLiteral("The backup record %1 is damaged.").arg(guidText(DataID)), -1);
    const struct timespec times[2] = {fromFileTime(accessed), fromFileTime(written)};
    try {
        restoreFileBody(r, name, mode, times);
    } catch (const EUpdateError &e) {
        // The failure names the file it could not put back.
        if (e.message().contains(name))
            throw;
        throw EUpdateError(QStringLiteral("Cannot restore '%1': %2").arg(name, e.message()), e.code());
    }
    call.end(QStringLiteral("RestoreFile ") + guidText(DataID));
}

// Puts the content, mode and times back at name, from the linked file or from the rest of the
// record. The reader must stand just behind the last-write time, where RestoreFile leaves it.
void TUBackup::restoreFileBody(RecordReader &r, const QString &name, quint32 mode, const struct timespec times[2])
{
    if (r.kind() == kKindLinkedFile) {
        const QString linkName = r.text();
        // The name must stay a plain entry of the backup folder: an empty one would mean the
        // folder itself, and a slash or a leading dot, as in "..", could lead out of it.
        if (linkName.isEmpty() || linkName.contains(QLatin1Char('/')) || linkName.startsWith(QLatin1Char('.')))
            throw EUpdateError(QStringLiteral("The backup record %1 is damaged.").arg(guidText(r.id())), -1);
        restoreLinked(m_dir + QLatin1Char('/') + linkName, name, mode, times);
        return;
    }
    // CreateNew refuses an existing file, so the old one goes first. This also means the content
    // is written into a new file, and other hard links to the old one keep theirs.
    if (fileExists(name))
        deleteFileIfExists(name);
    else
        ensureDir(QFileInfo(name).absolutePath());
    FileHandle out(name, FileHandle::Mode::CreateNew, mode);
    // Content first, then mode, then times: writing moves the last-write time and can clear the
    // set-user-ID bits, so either would be lost if set earlier. The flush comes last to cover all
    // three.
    r.copyRestTo(out);
    // The umask narrowed the mode at creation; the saved bits are the ones that count.
    if (::fchmod(out.fd(), mode) != 0)
        raiseFileError(QStringLiteral("Cannot set the attributes of"), name, errno);
    if (::futimens(out.fd(), times) != 0)
        raiseFileError(QStringLiteral("Cannot set the times of"), name, errno);
    out.flush();
    out.close();
}

void TUBackup::restoreLinked(const QString &linked, const QString &name, quint32 mode, const struct timespec times[2])
{
    const QByteArray from = QFile::encodeName(linked);
    struct stat kept {}, now {};
    if (::lstat(from.constData(), &kept) != 0 || !S_ISREG(kept.st_mode))
        throw EUpdateError(QStringLiteral("Cannot open '%1'.").arg(linked), 2);
    const QByteArray to = QFile::encodeName(name);
    // True when the file in place is still the very file that was kept, as when the update stopped
    // before replacing it. Only mode and times are then set. A rename would not help here: POSIX
    // rename between two names of one file does nothing and would leave the temporary name behind.
    const bool same = ::lstat(to.constData(), &now) == 0 && now.st_dev == kept.st_dev && now.st_ino == kept.st_ino;
    // Put back by a new name renamed over the file, so the file is whole at
    // every moment and a restore cut off and run again ends the same. The
    // kept name stays: the record can be undone again.
    const QString temp = name + QStringLiteral(".zbrst");
    const QString target = same ? name : temp;
    if (!same) {
        ensureDir(QFileInfo(name).absolutePath());
        // A restore cut off earlier may have left this name, and both the link and CreateNew need
        // it free. It lies in the target's own folder, so the rename stays within one file system.
        deleteFileIfExists(temp);
        if (!linkFile(linked, temp)) {
            FileHandle in(linked, FileHandle::Mode::Read);
            FileHandle out(temp, FileHandle::Mode::CreateNew, mode);
            copyBlocks(in, out, in.size());
            in.close();
            out.flush();
            out.close();
        }
    }
    const QByteArray t = QFile::encodeName(target);
    // Done before the rename, so the file never appears under its real name with the wrong mode or
    // times.
    if (::chmod(t.constData(), mode) != 0)
        raiseFileError(QStringLiteral("Cannot set the attributes of"), target, errno);
    if (::utimensat(AT_FDCWD, t.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        raiseFileError(QStringLiteral("Cannot set the times of"), target, errno);
    if (!same) {
        crashPoint("backup.relinked");
        renameFile(temp, name);
    }
}

// Keeps the files that match the mask as full copies, which stay valid even if the originals are
// later written in place. The mask must be absolute because the restore refuses relative names.
QUuid TUBackup::BackupFiles(const QString &FileNameMask, bool RecurseSubDir, bool DirNames, bool UpperDirName)
{
    if (!QDir::isAbsolutePath(FileNameMask))
        throw EUpdateError(QStringLiteral("The file mask '%1' has no folder.").arg(FileNameMask), 2);
    return backupFiles(FileNameMask, RecurseSubDir, DirNames, UpperDirName, 0, false);
}

// As BackupFiles, but keeps each file by a hard link where possible. Use it only for files that
// will be replaced by a rename or deleted: a write into the original would change the backup as
// well.
QUuid TUBackup::BackupFilesToReplace(const QString &FileNameMask, bool RecurseSubDir, bool DirNames,
                                     bool UpperDirName)
{
    if (!QDir::isAbsolutePath(FileNameMask))
        throw EUpdateError(QStringLiteral("The file mask '%1' has no folder.").arg(FileNameMask), 2);
    return backupFiles(FileNameMask, RecurseSubDir, DirNames, UpperDirName, 0, true);
}

QUuid TUBackup::backupFiles(const QString &mask, bool recurse, bool dirNames, bool upperDirName, int depth, bool byLink)
{
    if (depth > kMaxDepth)
        throw EUpdateError(QStringLiteral("The folder '%1' is nested too deeply.").arg(mask), -1);
    LoggedCall call(m_debug, QStringLiteral("UBackup"),
                    QStringLiteral("BackupFiles %1 %2 %3 %4")
                        .arg(mask, boolText(recurse), boolText(dirNames), boolText(upperDirName)));
    const QFileInfo maskInfo(mask);
    const QString folder = maskInfo.path();
    QString pattern = maskInfo.fileName();
    // "*.*" names every file, with or without a dot in its name.
    if (pattern == QLatin1String("*.*"))
        pattern = QStringLiteral("*");
    const QDir dir(folder);
    const QDir::Filters common = QDir::Hidden | QDir::System | QDir::NoSymLinks | QDir::NoDotAndDotDot;

    QList<QUuid> files, names, subSets;
    // What an update may not delete is not its to keep either.
    for (const QFileInfo &fi : dir.entryInfoList({pattern}, QDir::Files | common, QDir::Name))
        if (!IsProtectedUpdateFile(withSlash(folder) + fi.fileName()))
            files.append(backupFile(withSlash(folder) + fi.fileName(), byLink));
    if (upperDirName)
        names.append(BackupString(folder));
    if (recurse) {
        // The pattern is not applied to folders: with "*.so" every subfolder is searched, not just
        // those whose names match. Links to folders are left out, so a link back to a parent
        // cannot cause a loop.
        for (const QFileInfo &fi : dir.entryInfoList(QDir::Dirs | common, QDir::Name)) {
            const QString sub = withSlash(folder) + fi.fileName();
            if (IsProtectedUpdateFile(sub))
                continue;
            if (dirNames)
                names.append(BackupString(sub));
            // Passes the original pattern on, and false for upperDirName, because this level has
            // already stored the subfolder's name if dirNames asks for it.
            subSets.append(
                backupFiles(sub + QLatin1Char('/') + maskInfo.fileName(), true, dirNames, false, depth + 1, byLink));
        }
    }
    QByteArray rec;
    appendInt32(rec, kKindFileSet);
    appendGuidList(rec, files);
    appendGuidList(rec, names);
    appendGuidList(rec, subSets);
    const QUuid id = writeRecord(rec);
    call.end(QStringLiteral("BackupFiles ") + guidText(id));
    return id;
}

void TUBackup::RestoreFiles(const QUuid &DataID)
{
    restoreFiles(DataID, 0);
}

void TUBackup::restoreFiles(const QUuid &DataID, int depth)
{
    if (depth > kMaxDepth)
        throw EUpdateError(QStringLiteral("The backup record %1 is damaged.").arg(guidText(DataID)), -1);
    LoggedCall call(m_debug, QStringLiteral("UBackup"), QStringLiteral("RestoreFiles ") + guidText(DataID));
    RecordReader r(recordPath(DataID), DataID, kKindFileSet, QStringLiteral("Internal error #6."));
    const QList<QUuid> files = r.guidList();
    const QList<QUuid> names = r.guidList();
    const QList<QUuid> subSets = r.guidList();
    // Folders come first, so that those which held no files come back too. Files then overwrite
    // what is in place, and files added since the backup are left alone.
    for (const QUuid &n : names) {
        const QString folder = RestoreString(n);
        if (!QDir::isAbsolutePath(folder))
            throw EUpdateError(QStringLiteral("The backup record %1 is damaged.").arg(guidText(n)), -1);
        ensureDir(folder);
    }
    for (const QUuid &f : files)
        RestoreFile(f);
    for (const QUuid &s : subSets)
        restoreFiles(s, depth + 1);
    call.end(QStringLiteral("RestoreFiles"));
}

// Runs the backup and only then enters its id in the log, so a log entry never names a record that
// was not finished. If the backup throws, nothing is logged. The code must be one that Rollback
// maps to the matching restore.
QUuid TUBackup::logged(const QString &name, qint32 code, const QString &args, const std::function<QUuid()> &backup)
{
    LoggedCall call(m_debug, QStringLiteral("UBackup"), name + QLatin1Char(' ') + args);
    const QUuid id = backup();
    logPut(code, id);
    call.end(name + QLatin1Char(' ') + guidText(id));
    return id;
}

QUuid TUBackup::BackupRegKeyValueLogged(quint32 RootKey, const QString &KeyName, const QString &ValueName)
{
    return logged(QStringLiteral("BackupRegKeyValueLogged"), 2,
                  QStringLiteral("%1 %2 %3").arg(RootKey).arg(KeyName, ValueName),
                  [&] { return BackupRegKeyValue(RootKey, KeyName, ValueName); });
}

QUuid TUBackup::BackupRegKeyLogged(quint32 RootKey, const QString &KeyName, bool RecurseSubKey)
{
    return logged(QStringLiteral("BackupRegKeyLogged"), 3,
                  QStringLiteral("%1 %2 %3").arg(RootKey).arg(KeyName, boolText(RecurseSubKey)),
                  [&] { return BackupRegKey(RootKey, KeyName, RecurseSubKey); });
}

// Goes through BackupFiles, so the files are copied and not linked, and the caller may write into
// them afterwards. Code 4 leads Rollback to RestoreFiles.
QUuid TUBackup::BackupFilesLogged(const QString &FileNameMask, bool RecurseSubDir, bool DirNames, bool UpperDirName)
{
    return logged(QStringLiteral("BackupFilesLogged"), 4,
                  QStringLiteral("%1 %2 %3 %4")
                      .arg(FileNameMask, boolText(RecurseSubDir), boolText(DirNames), boolText(UpperDirName)),
                  [&] { return BackupFiles(FileNameMask, RecurseSubDir, DirNames, UpperDirName); });
}

} // namespace zb::updater
