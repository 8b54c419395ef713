#pragma once
// TUBackup: saves what is there now (a text, a registry value or key tree, a
// set of files, a block of data) as record files in "<service>/Backup", one
// file per record, named by its DataID in registry form, never overwritten and
// never changed; and puts a saved state back from its DataID.
//
//   TUBackup backup(serviceDir, &transactionLog);
//   QUuid id = backup.BackupFilesLogged(dir + "/*.*", true, true, false);
//   ... change the files ...
//   backup.RestoreFiles(id);          // or, when the log rolls back: Rollback(4, id)
//
// Record layout: little-endian; every record starts with its kind (i32); a text
// is an i32 byte count and that many bytes of UTF-8 (the one encoding of every
// updater file). Kinds: 1 string, 2 registry value, 3 registry key / single
// file / data block (the caller knows which), 4 set of files. Every length and
// count is checked against what the record holds; a damaged record fails with
// EUpdateError and writes nothing.
//
// BackupFilesToReplace keeps a single file's content by a hard link
// "<DataID>.file" beside its record (kind 7: the kind 3 fields without the
// content, then the link's name) where the file system can link, else inside
// the record (kind 3, as BackupFiles always does).
//
// File attributes are the POSIX permission bits; times are 64-bit file times
// (100 ns since 1601-01-01 UTC): creation (0 when the file system keeps none;
// not restorable here), last access and last write (both restored). Symbolic
// links are not followed: a link is neither saved nor entered.
//
// Errors: EUpdateError. No lock of its own: records are unique by GUID.

#include "updater/service/DebugLine.h"
#include "updater/service/Kalumet_TLB.h"
#include "updater/service/UCanRollback.h"

#include "platform/registry/Registry.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <ctime>
#include <functional>
#include <memory>

namespace zb::updater {

class TUTransactionLog;
class RecordReader;

using Kalumet_TLB::CLASS_UBackup;

// Predefined root key values of the update service's interfaces.
inline constexpr quint32 HKEY_CLASSES_ROOT_VALUE = 0x80000000u;
inline constexpr quint32 HKEY_CURRENT_USER_VALUE = 0x80000001u;
inline constexpr quint32 HKEY_LOCAL_MACHINE_VALUE = 0x80000002u;

class TUBackup final : public IUCanRollback
{
public:
    // log: where the Logged variants append (may be null when they are not used).
    // Registry work goes through the Retry routines (the process's store).
    TUBackup(const QString &serviceDir, TUTransactionLog *log = nullptr);

    // Where the operations write their debug-log lines (not owned; may be null).
    void setDebugLog(IDebugLineSink *log) { m_debug = log; }

    QString backupDir() const { return m_dir; }
    QString recordPath(const QUuid &DataID) const;

    // 2 -> RestoreRegKeyValue, 3 -> RestoreRegKey, 4 -> RestoreFiles; other codes do nothing.
    void Rollback(qint32 code, const QUuid &DataID) override;

    QUuid BackupString(const QString &Str);
    QString RestoreString(const QUuid &DataID);
    QUuid BackupRegKeyValue(quint32 RootKey, const QString &KeyName, const QString &ValueName);
    void RestoreRegKeyValue(const QUuid &DataID);
    QUuid BackupRegKey(quint32 RootKey, const QString &KeyName, bool RecurseSubKey);
    void RestoreRegKey(const QUuid &DataID);
    // FileNameMask: a full path whose last part may hold "*" and "?" ("*.*" is every file).
    QUuid BackupFiles(const QString &FileNameMask, bool RecurseSubDir, bool DirNames, bool UpperDirName);
    void RestoreFiles(const QUuid &DataID);
    QUuid BackupRegKeyValueLogged(quint32 RootKey, const QString &KeyName, const QString &ValueName);
    QUuid BackupRegKeyLogged(quint32 RootKey, const QString &KeyName, bool RecurseSubKey);
    QUuid BackupFilesLogged(const QString &FileNameMask, bool RecurseSubDir, bool DirNames, bool UpperDirName);
    QUuid BackupData(const QByteArray &Data);
    QByteArray RestoreData(const QUuid &DataID);

    QUuid BackupFile(const QString &FileName);
    void RestoreFile(const QUuid &DataID);

    // The same for files the caller will only replace by a rename or delete,
    // never write into: their content is kept by a hard link where the file
    // system allows one (kind 7), else copied as BackupFiles does.
    QUuid BackupFilesToReplace(const QString &FileNameMask, bool RecurseSubDir, bool DirNames, bool UpperDirName);

private:
    // "HKEY_..." of a root; raises (6) for an unknown root.
    static QString rootName(quint32 rootKey);
    QUuid writeRecord(const QByteArray &head, const QString &contentFrom = {}, QUuid id = {});
    void restoreLinked(const QString &linked, const QString &name, quint32 mode, const struct timespec times[2]);
    void restoreFileBody(RecordReader &r, const QString &name, quint32 mode, const struct timespec times[2]);
    QUuid backupRegKey(quint32 rootKey, const QString &keyName, bool recurse, int depth);
    QUuid logged(const QString &name, qint32 code, const QString &args, const std::function<QUuid()> &backup);
    void restoreRegKey(const QUuid &DataID, int depth);
    QUuid backupFiles(const QString &mask, bool recurse, bool dirNames, bool upperDirName, int depth, bool byLink);
    QUuid backupFile(const QString &FileName, bool byLink);
    void restoreFiles(const QUuid &DataID, int depth);
    void logPut(qint32 code, const QUuid &DataID);

    QString m_dir;
    TUTransactionLog *m_log;
    IDebugLineSink *m_debug = nullptr;
};

} // namespace zb::updater
