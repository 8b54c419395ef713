#pragma once
// The file work of an update.
//
// TUFile deletes files by mask and copies single files under one of six
// overwrite rules; each operation also has a logged form that first saves what
// it changes (TUBackup) and appends a record to the transaction log, so that a
// rollback undoes it through TUFile::Rollback:
//
//   TUFile files(backup, log);
//   files.CopyFileLogged(newTree + "/zembrakrnl", install + "/zembrakrnl", 2);  // when the version is higher
//   files.DeleteFilesLogged(install + "/Help/*.htm", true, true, false);
//
// Records (id = the UFile class): 1 a copy over an existing file (DataID: its
// backup), 2 a logged delete (the backup of every file the mask selects), 3 a
// copy to a new file (DataID: a string backup of its name; undone by deleting
// it); a copy over a file writes 1 and then 3 for its temporary file. A copy is written to "<destination>.zbnew" and renamed over the
// destination, so the destination is never missing or half written.
//
// TUGarbage keeps four lists of what to remove at the end of an update (files,
// folders, registry keys, registry values) in the service's "Garbage" folder
// and removes them all on Garbage(). Files and folders are confined to the
// installation folder: an entry outside it is refused when it is put and
// skipped when a list is read.
//
// Errors: EUpdateError (the file steps are Retry routines). Any thread.

#include "updater/service/DebugLine.h"
#include "updater/service/Kalumet_TLB.h"
#include "updater/service/UCanRollback.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <vector>

namespace zb::updater {

class TUBackup;
class TUTransactionLog;

using Kalumet_TLB::CLASS_UFile;
using Kalumet_TLB::CLASS_UGarbage;

class TUFile final : public IUCanRollback
{
public:
    TUFile(TUBackup &backup, TUTransactionLog &log) : m_backup(backup), m_log(log) {}
    void setDebugLog(IDebugLineSink *log) { m_debug = log; }

    // 1 and 2 restore the backup; 3 deletes the file a logged copy created.
    void Rollback(qint32 code, const QUuid &DataID) override;

    // FileNameMask: a full path whose last part may hold "*" and "?".
    void DeleteFiles(const QString &FileNameMask, bool RecurseSubDir, bool DeleteEmptyDir, bool DeleteUpperDir);
    void DeleteFilesLogged(const QString &FileNameMask, bool RecurseSubDir, bool DeleteEmptyDir, bool DeleteUpperDir);
    // CopyMode, when the destination exists: 0 overwrite, 1 keep, 2 copy a higher
    // product version, 3 copy a later last-write time, 4 as 2 else ask, 5 as 3 else
    // ask; any other value overwrites. An unlogged copy creates no folders.
    void CopyFile(const QString &SourceFileName, const QString &DestFileName, qint32 CopyMode);
    void CopyFileLogged(const QString &SourceFileName, const QString &DestFileName, qint32 CopyMode);

    static QString tempSuffix() { return QStringLiteral(".zbnew"); }

private:
    friend class TUFileBatch;
    void DeleteSomeFiles(const QString &mask, bool recurse, bool deleteEmpty, int depth);
    void DeleteEmptyDirectory(const QString &folder);
    QUuid CopySomeFile(const QString &source, const QString &dest, qint32 mode, bool logged);
    bool mayOverwrite(const QString &source, const QString &dest, qint32 mode);

    TUBackup &m_backup;
    TUTransactionLog &m_log;
    IDebugLineSink *m_debug = nullptr;
};

// A run of logged copies made durable together: the records of CopyFileLogged
// and the same end state, with a few syncs for the whole run instead of
// several per file. Stages, each over every copy, in this order:
//
//   TUFileBatch batch(files);             // on the thread's sync groups (they are paused)
//   batch.add(source, dest, mode, mine);  // decision and backups (page cache only)
//   batch.log(before);                    // barrier: backups; the records; barrier: journal
//   batch.write();                        // the new contents beside their files; barrier
//   batch.place();                        // the renames; barrier: their folders
//
// What each barrier protects (a power loss at any moment):
// - backups before records: no record names a backup that is not on disk;
// - records before new contents: no "<dest>.zbnew" exists that no record names;
// - new contents before renames: no file is replaced by a content not on disk;
// - renames before whatever the caller records after place(): a step noted as
//   done has its files in place.
// A process killed or a machine stopped before place() ended leaves each copy
// either not made or made, and its records undo it either way (a deleted
// temporary file, the old content back by its link).
//
// The caller keeps the copies apart: no destination twice, no source that an
// earlier copy of the run replaces. mine: the source is the caller's own file
// that nothing writes into (the engine's unpacked package): the new content
// is then a second name for it instead of a copy.
class TUFileBatch
{
public:
    explicit TUFileBatch(TUFile &files);
    ~TUFileBatch();
    TUFileBatch(const TUFileBatch &) = delete;
    TUFileBatch &operator=(const TUFileBatch &) = delete;

    void add(const QString &source, const QString &dest, qint32 mode, bool mine);
    // before(i): called before the records of copy i (the engine's check points).
    void log(const std::function<void(int)> &before);
    // written(i): called once copy i's new content is written (progress).
    void write(const std::function<void(int)> &written = {});
    void place();
    int size() const { return int(m_items.size()); }

private:
    struct Item
    {
        QString source, dest;
        qint32 mode = 0;
        bool mine = false, exists = false, copy = false;
        QUuid backup, tempName, newName;
    };
    TUFile &m_files;
    std::vector<Item> m_items;
    std::unique_ptr<class JournalSyncGroup> m_group;
};

class TUGarbage
{
public:
    // installDir: the installation folder files and folders are confined to.
    TUGarbage(const QString &serviceDir, const QString &installDir);
    void setDebugLog(IDebugLineSink *log) { m_debug = log; }

    void PutFile(const QString &FileName);
    void PutDirectory(const QString &DirName);
    void PutRegKey(quint32 RootKey, const QString &KeyName);
    // The key name must not hold a blank (the list separates by the first ones).
    void PutRegKeyValue(quint32 RootKey, const QString &KeyName, const QString &ValueName);
    // Files, then folders, then keys, then values; a failing step ends only
    // itself and keeps its list for the next call. Never fails.
    void Garbage();

    QString garbageDir() const { return m_dir; }
    static QString lockName();

private:
    void WriteToGrbFile(const QString &listFile, const QString &line);
    bool inInstallArea(const QString &path) const;

    QString m_dir;
    QString m_install;
    IDebugLineSink *m_debug = nullptr;
};

} // namespace zb::updater
