/*
 * Changes files for an update so that a logged change can be undone, and clears away leftovers
 * that were queued for removal. A logged delete or copy saves a backup, puts a record with the
 * backup's id in the transaction log and only then touches its target; Rollback takes the code and
 * id of such a record and reverses it. Single copies and batches share the overwrite decision and
 * the temporary-file writer, but a batch splits the work into add, log, write and place, to be run
 * in that order. The garbage lists are separate: lines are appended under one lock and worked
 * through later.
 */
#include "updater/service/CrashPoint.h"
#include "updater/service/UFileUnit.h"
#include "updater/service/UpdateArea.h"

#include "updater/service/JournalFile.h"
#include "updater/service/LogRecord.h"
#include "updater/service/ServiceFiles.h"
#include "updater/service/UBackupUnit.h"
#include "updater/service/UCommonUnit.h"
#include "updater/service/UTransactionLogUnit.h"
#include "updater/service/UpdateError.h"

#include "platform/registry/Registry.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zb::updater {

namespace {

const QString kFile = QStringLiteral("UFile");
const QString kGarbage = QStringLiteral("UGarbage");
// The starting folder has depth 0 and depth 64 is still accepted, so DeleteSomeFiles raises its
// error at the 65th level below the start.
constexpr int kMaxFileDepth = 64;
constexpr qint32 kYesNoQuestion = 36;

QString folderOf(const QString &mask)
{
    const qsizetype slash = mask.lastIndexOf(u'/');
    return slash > 0 ? mask.left(slash) : QStringLiteral("/");
}

// The converted time is a count of days from 30 December 1899 with the time of day as its
// fraction, hence the scaling by the 86,400,000 milliseconds of a day: 2.25 gives 1 January 1900,
// 06:00.
QString dateText(qint64 fileTime)
{
    // Shown as stored (UTC), without conversion to local time.
    const QDateTime t =
        QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addMSecs(qint64(FileTimeToDateTime(fileTime) * 86400000.0));
    const QLocale locale;
    return locale.toString(t.date(), QLocale::ShortFormat) + u' ' + locale.toString(t.time(), QLocale::LongFormat);
}

struct FileFacts
{
    TFileTimes times;
    qint64 size = 0;
};

// Opens the file for reading, reads its times and size, closes it.
FileFacts factsOf(const QString &file)
{
    int fd = RetryCreateFile(file, O_RDONLY, Disposition::OpenExisting);
    FileFacts f;
    // On the error path a plain ::close is used, which cannot throw and so cannot replace the
    // exception being passed on.
    try {
        f.times = RetryGetFileTime(file, fd);
        f.size = RetryGetFileSize(file, fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    RetryCloseFile(file, fd);
    return f;
}

quint64 productVersion(const QString &file)
{
    const TFileVersion v = GetFileVersionRecord(file);
    return (quint64(v.dwProductVersionMS) << 32) | v.dwProductVersionLS;
}

// lstat does not follow links, so a symbolic link counts as a file here even when its target is
// gone. A missing path and a directory both give false.
bool isPlainFile(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The source's content, attributes and times as the new file temp (replacing
// a stale one). mine: the source is the caller's own file that nothing writes
// into, so a second name for it serves where the file system can link.
// sync: on disk before this returns (else the caller syncs it).
void writeTemp(const QString &source, const QString &temp, bool mine, bool sync)
{
    // Has to come first: both the link and CreateNew need the name to be free, and a leftover temp
    // that is a link to the source would hold its link count at 2 and rule out linking below.
    RetryDeleteFile(temp);
    struct stat st {};
    // A count of 1 means that no other name shares this content yet. If the destination were
    // already a link to the source, renaming another link over it would do nothing under POSIX and
    // leave temp behind, so a count of 2 takes the copying path. A linkFile that returns false
    // leads there too.
    if (mine && ::stat(QFile::encodeName(source).constData(), &st) == 0 && st.st_nlink == 1
        && linkFile(source, temp)) {
        if (sync)
            syncFiles({temp});
        // A link shares content, times and attributes with the source, so the steps below have
        // nothing to add.
        return;
    }
    const quint32 attrs = RetryGetFileAttributes(source);
    int in = RetryCreateFile(source, O_RDONLY, Disposition::OpenExisting);
    int out = -1;
    try {
        const TFileTimes times = RetryGetFileTime(source, in);
        // Mode 0600 keeps other users out of the half-written content until the source's
        // attributes are applied at the end.
        out = RetryCreateFile(temp, O_WRONLY, Disposition::CreateNew, 0600);
        RetryReadAndAppendFile(source, temp, in, out);
        RetryCloseFile(source, in);
        // Set after the last write, because writing would move the last-write time again. Modes 3
        // and 5 compare this time when the file is copied over later.
        RetrySetFileTime(temp, out, times);
        if (sync)
            RetryFlushFileBuffers(temp, out);
        RetryCloseFile(temp, out);
    } catch (...) {
        if (in >= 0)
            ::close(in);
        if (out >= 0)
            ::close(out);
        throw;
    }
    RetrySetFileAttributes(temp, attrs);
}

} // namespace

// ---- TUFile ----------------------------------------------------------------------

void TUFile::Rollback(qint32 code, const QUuid &DataID)
{
    LoggedCall call(m_debug, kFile, QStringLiteral("Rollback %1 %2").arg(code).arg(guidText(DataID)));
    // Codes 1 and 2 both refer to saved files and are undone alike. A code other than 1, 2 or 3
    // changes nothing.
    if (code == 1 || code == 2) {
        m_backup.RestoreFiles(DataID);
    } else if (code == 3) {
        // The backup holds just a name, as there was no earlier content to save. For a copy to a
        // new "/opt/app/a" both that file and "/opt/app/a.zbnew" go. After a copy over an existing
        // file the name is "/opt/app/a.zbnew" itself, so this branch leaves "/opt/app/a" to the
        // record with code 1.
        const QString name = m_backup.RestoreString(DataID);
        if (RetryFileExists(name))
            RetryDeleteFile(name);
        RetryDeleteFile(name + tempSuffix()); // a copy killed before its rename
    }
    call.end(QStringLiteral("Rollback"));
}

// The folder of the mask is looked at last, when files and subfolders have been dealt with, and
// goes only if nothing is left in it. DeleteEmptyDir concerns the subfolders visited, so it has no
// effect without RecurseSubDir.
void TUFile::DeleteFiles(const QString &FileNameMask, bool RecurseSubDir, bool DeleteEmptyDir, bool DeleteUpperDir)
{
    LoggedCall call(m_debug, kFile,
                    QStringLiteral("DeleteFiles %1 %2 %3 %4")
                        .arg(FileNameMask, boolText(RecurseSubDir), boolText(DeleteEmptyDir), boolText(DeleteUpperDir)));
    DeleteSomeFiles(FileNameMask, RecurseSubDir, DeleteEmptyDir, 0);
    if (DeleteUpperDir)
        DeleteEmptyDirectory(folderOf(FileNameMask));
    call.end(QStringLiteral("DeleteFiles"));
}

// The order makes the delete reversible: the backup yields the id that the record needs, and the
// record must exist before the first file goes, so that a delete stopped halfway can still be
// rolled back. Backup and delete get the same four arguments so that they cover the same
// selection.
void TUFile::DeleteFilesLogged(const QString &FileNameMask, bool RecurseSubDir, bool DeleteEmptyDir,
                               bool DeleteUpperDir)
{
    LoggedCall call(m_debug, kFile,
                    QStringLiteral("DeleteFilesLogged %1 %2 %3 %4")
                        .arg(FileNameMask, boolText(RecurseSubDir), boolText(DeleteEmptyDir), boolText(DeleteUpperDir)));
    const QUuid id = m_backup.BackupFilesToReplace(FileNameMask, RecurseSubDir, DeleteEmptyDir, DeleteUpperDir);
    m_log.Put(CLASS_UFile, 2, id);
    DeleteFiles(FileNameMask, RecurseSubDir, DeleteEmptyDir, DeleteUpperDir);
    call.end(QStringLiteral("DeleteFilesLogged ") + guidText(id));
}

// Deletes the matching files of one folder first, then lists its subfolders in a second search and
// calls itself for each with the same name pattern. The folder it was started on is not removed
// here; that is left to DeleteFiles.
void TUFile::DeleteSomeFiles(const QString &mask, bool recurse, bool deleteEmpty, int depth)
{
    if (depth > kMaxFileDepth)
        RaiseUpdateError(QStringLiteral("The folder of '%1' is nested too deeply.").arg(mask), -1);
    LoggedCall call(m_debug, kFile,
                    QStringLiteral("DeleteSomeFiles %1 %2 %3").arg(mask, flagText(recurse), flagText(deleteEmpty)));
    const QString folder = folderOf(mask);
    const QString prefix = AppendBackslash(folder);
    TFindData data;
    bool done = false;
    FindHandle h = RetryFindFirstFile(mask, data, done);
    while (!done) {
        // The update's own files are never deleted by it; nothing is deleted
        // through a folder whose real path leaves the installation.
        if (!data.IsDirectory && !IsProtectedUpdateFile(prefix + data.Name)) {
            CheckUpdateTarget(prefix + data.Name);
            RetryDeleteFile(prefix + data.Name);
            crashPoint("file.deleted");
        }
        RetryFindNextFile(mask, h, data, done);
    }
    RetryFindClose(mask, h);

    if (recurse) {
        const QString pattern = mask.mid(mask.lastIndexOf(u'/') + 1);
        QStringList subFolders;
        h = RetryFindFirstFile(prefix + QStringLiteral("*.*"), data, done);
        while (!done) {
            // A protected folder is left out of the list, so nothing below it is visited or
            // removed.
            if (data.IsDirectory && !IsProtectedUpdateFile(prefix + data.Name))
                subFolders << prefix + data.Name;
            RetryFindNextFile(prefix + QStringLiteral("*.*"), h, data, done);
        }
        RetryFindClose(prefix + QStringLiteral("*.*"), h);
        // Starts after the search is closed, so that folders do not vanish under an open search.
        // Each subfolder is worked through before the check whether it is empty, which removes
        // nested empty folders from the inside out.
        for (const QString &sub : subFolders) {
            DeleteSomeFiles(sub + u'/' + pattern, true, deleteEmpty, depth + 1);
            if (deleteEmpty)
                DeleteEmptyDirectory(sub);
        }
    }
    call.end(QStringLiteral("DeleteSomeFiles"));
}

// The folder counts as empty when the first search step already reports that it is done. One
// remaining entry, such as a protected file or a file the mask did not match, keeps the folder.
void TUFile::DeleteEmptyDirectory(const QString &folder)
{
    LoggedCall call(m_debug, kFile, QStringLiteral("DeleteEmptyDirectory ") + folder);
    TFindData data;
    bool empty = false;
    const QString mask = AppendBackslash(folder) + QStringLiteral("*.*");
    FindHandle h = RetryFindFirstFile(mask, data, empty);
    RetryFindClose(mask, h);
    if (empty)
        RetryDeleteDirectory(folder);
    call.end(QStringLiteral("DeleteEmptyDirectory"));
}

void TUFile::CopyFile(const QString &SourceFileName, const QString &DestFileName, qint32 CopyMode)
{
    LoggedCall call(m_debug, kFile, QStringLiteral("CopyFile %1 %2").arg(SourceFileName, DestFileName));
    CopySomeFile(SourceFileName, DestFileName, CopyMode, false);
    call.end(QStringLiteral("CopyFile"));
}

void TUFile::CopyFileLogged(const QString &SourceFileName, const QString &DestFileName, qint32 CopyMode)
{
    LoggedCall call(m_debug, kFile, QStringLiteral("CopyFileLogged %1 %2").arg(SourceFileName, DestFileName));
    CopySomeFile(SourceFileName, DestFileName, CopyMode, true);
    call.end(QStringLiteral("CopyFileLogged"));
}

// Expects an existing destination, since modes 2 to 5 read both files; the callers test for that
// first. Mode 1 answers without opening either file.
bool TUFile::mayOverwrite(const QString &source, const QString &dest, qint32 mode)
{
    switch (mode) {
    case 1: return false;
    case 2:
    case 4: {
        const FileFacts s = factsOf(source), d = factsOf(dest);
        if (productVersion(source) > productVersion(dest))
            return true;
        if (mode == 2)
            return false;
        const QString text = QStringLiteral("Overwrite '%1'\r\n       version %2\r\n       date %3\r\n\r\nWith file "
                                            "'%4'\r\n       version %5\r\n       date %6?")
                                 .arg(dest, FormatFileVersion(GetFileVersionRecord(dest)), dateText(d.times.LastWrite),
                                      source, FormatFileVersion(GetFileVersionRecord(source)),
                                      dateText(s.times.LastWrite));
        // An answer other than Yes keeps the destination.
        return ShowServiceMsgBox(text, QStringLiteral("Confirmation"), kYesNoQuestion) == IDYES;
    }
    case 3:
    case 5: {
        const FileFacts s = factsOf(source), d = factsOf(dest);
        // Equal times do not pass either: mode 3 then keeps the file and mode 5 asks.
        if (s.times.LastWrite > d.times.LastWrite)
            return true;
        if (mode == 3)
            return false;
        const QString text = QStringLiteral("Overwrite '%1'\r\n       size %2 byte(s)\r\n       date %3\r\n\r\nWith file "
                                            "'%4'\r\n       size %5 byte(s)\r\n       date %6?")
                                 .arg(dest, QString::number(d.size), dateText(d.times.LastWrite), source,
                                      QString::number(s.size), dateText(s.times.LastWrite));
        return ShowServiceMsgBox(text, QStringLiteral("Confirmation"), kYesNoQuestion) == IDYES;
    }
    default: return true;
    }
}

// Returns the id of the saved old content, or of the saved name when the destination is new. The
// id is null for an unlogged copy and for a destination that is kept. The second record of an
// overwrite, for the temporary file, is not reported to the caller.
QUuid TUFile::CopySomeFile(const QString &source, const QString &dest, qint32 mode, bool logged)
{
    LoggedCall call(m_debug, kFile, QStringLiteral("CopySomeFile %1 %2 %3").arg(source, dest, flagText(logged)));
    // Comes before the backup, the records and the folders, so that a destination it raises an
    // error for leaves none of them behind.
    CheckUpdateTarget(dest);
    QUuid id;
    const bool exists = isPlainFile(dest);
    // With exists true and copy false the destination is kept, and neither block below writes a
    // backup or a record.
    const bool copy = !exists || mayOverwrite(source, dest, mode);
    {
        // The backups and records of this copy go to disk together, before the copy.
        JournalSyncGroup records;
        if (exists && copy && logged) {
            id = m_backup.BackupFilesToReplace(dest, false, false, false);
            m_log.Put(CLASS_UFile, 1, id);
            // The new content's temporary file, as a created file: a rollback
            // of a copy killed before its rename deletes it too.
            m_log.Put(CLASS_UFile, 3, m_backup.BackupString(dest + tempSuffix()));
        }
        if (!exists && logged) {
            id = m_backup.BackupString(dest);
            m_log.Put(CLASS_UFile, 3, id);
        }
        records.sync();
    }
    // The folder must be there before the temporary file can be created in it, and it is made only
    // after the record of the new file has been synced.
    if (!exists && logged)
        RetryForceDirectories(folderOf(dest));
    if (copy) {
        // Written beside the destination and renamed over it: the old file
        // stays whole until the new one is complete on disk.
        const QString temp = dest + tempSuffix();
        // The source is not declared as the caller's own, so it is copied and not linked. The sync
        // is requested here because the rename follows at once.
        writeTemp(source, temp, false, true);
        crashPoint("file.written");
        renameFile(temp, dest);
        crashPoint("file.renamed");
    }
    call.end(QStringLiteral("CopySomeFile ") + guidText(id));
    return id;
}

// ---- TUFileBatch ----------------------------------------------------------------

TUFileBatch::TUFileBatch(TUFile &files) : m_files(files), m_group(std::make_unique<JournalSyncGroup>()) {}

// Defined here and not in the header, where JournalSyncGroup is only declared: unique_ptr needs
// the complete type to delete it. The group lives as long as the batch.
TUFileBatch::~TUFileBatch() = default;

// Decides and saves, but changes no destination. The existence test and the overwrite decision are
// stored in the item, and the later stages rely on them without looking again, so the destination
// must not change between add and place.
void TUFileBatch::add(const QString &source, const QString &dest, qint32 mode, bool mine)
{
    LoggedCall call(m_files.m_debug, kFile, QStringLiteral("CopyFileLogged %1 %2").arg(source, dest));
    CheckUpdateTarget(dest);
    Item item;
    item.source = source;
    item.dest = dest;
    item.mode = mode;
    item.mine = mine;
    item.exists = isPlainFile(dest);
    item.copy = !item.exists || m_files.mayOverwrite(source, dest, mode);
    // Saved now, on disk at the first barrier of log().
    if (item.exists && item.copy) {
        item.backup = m_files.m_backup.BackupFilesToReplace(dest, false, false, false);
        item.tempName = m_files.m_backup.BackupString(dest + TUFile::tempSuffix());
    }
    if (!item.exists)
        item.newName = m_files.m_backup.BackupString(dest);
    // A destination that is kept is stored too, with its three ids null, so that the index handed
    // to before and written matches the order of the add calls.
    m_items.push_back(std::move(item));
    call.end(QStringLiteral("CopyFileLogged"));
}

void TUFileBatch::log(const std::function<void(int)> &before)
{
    JournalSyncGroup::sync();
    crashPoint("batch.saved");
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (before)
            before(int(i));
        const Item &item = m_items[i];
        // The ids select the records: an overwrite writes codes 1 and 3, a new file writes code 3
        // alone and a kept file writes none. One copy of each kind therefore gives three records,
        // while before is called three times.
        if (!item.backup.isNull()) {
            m_files.m_log.Put(CLASS_UFile, 1, item.backup);
            m_files.m_log.Put(CLASS_UFile, 3, item.tempName);
        }
        if (!item.newName.isNull())
            m_files.m_log.Put(CLASS_UFile, 3, item.newName);
    }
    JournalSyncGroup::sync();
    crashPoint("batch.logged");
}

void TUFileBatch::write(const std::function<void(int)> &written)
{
    QStringList temps;
    for (size_t i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items[i];
        if (!item.exists)
            RetryForceDirectories(folderOf(item.dest));
        if (item.copy) {
            const QString temp = item.dest + TUFile::tempSuffix();
            // Left unsynced here; syncFiles below covers all the temporary files in one go, and it
            // has to finish before place renames the first of them.
            writeTemp(item.source, temp, item.mine, false);
            temps << temp;
            crashPoint("file.written");
        }
        // Also called for a destination that is kept, so a progress count reaches the last item.
        if (written)
            written(int(i));
    }
    syncFiles(temps);
    crashPoint("batch.written");
}

void TUFileBatch::place()
{
    // A set, so that many files placed in one folder cost a single sync of it.
    QSet<QString> folders;
    for (const Item &item : m_items) {
        if (!item.copy)
            continue;
        // Relies on write having left a temporary file for each item marked copy, under the same
        // derived name.
        renameFile(item.dest + TUFile::tempSuffix(), item.dest);
        crashPoint("file.renamed");
        // A rename changes the folder's entries, so it is the folder that needs the sync. For a
        // new "/opt/app/new/a.txt" both "/opt/app/new" and "/opt/app" are added.
        const QString folder = folderOf(item.dest);
        folders.insert(folder);
        // A folder the copy made is an entry of its parent.
        if (!item.exists)
            folders.insert(folderOf(folder));
    }
    syncFiles(QStringList(folders.begin(), folders.end()));
    crashPoint("batch.placed");
}

// ---- TUGarbage -------------------------------------------------------------------

TUGarbage::TUGarbage(const QString &serviceDir, const QString &installDir)
    : m_dir(serviceDir + QStringLiteral("/Garbage")), m_install(QDir::cleanPath(installDir))
{
}

// One name for all four lists, so appends to different lists also wait for each other.
QString TUGarbage::lockName()
{
    return guidText(CLASS_UGarbage);
}

// With "/opt/app" as the installation folder, "/opt/app/x" passes, while "/opt/app2/x" fails on
// the added slash and "/opt/app" itself is refused. A ".." part is refused in the path as given,
// even where the cleaned path would lie inside. An empty or root installation folder refuses every
// path, as does a relative path.
bool TUGarbage::inInstallArea(const QString &path) const
{
    if (!QDir::isAbsolutePath(path) || m_install.isEmpty() || m_install == u"/")
        return false;
    const QString clean = QDir::cleanPath(path);
    return clean.startsWith(m_install + u'/') && !path.split(u'/').contains(QStringLiteral(".."));
}

void TUGarbage::WriteToGrbFile(const QString &listFile, const QString &line)
{
    LoggedCall call(m_debug, kGarbage, QStringLiteral("WriteToGrbFile %1 %2").arg(listFile, line));
    ensureDir(m_dir);
    JournalLock lock(lockName());
    FileHandle f(m_dir + u'/' + listFile, FileHandle::Mode::Append);
    // The size is read under the lock, so the line lands behind whatever another holder of the
    // lock has just appended.
    f.seek(f.size());
    f.write(line.toUtf8() + "\r\n");
    f.flush();
    f.close();
    call.end(QStringLiteral("WriteToGrbFile"));
}

void TUGarbage::PutFile(const QString &FileName)
{
    LoggedCall call(m_debug, kGarbage, QStringLiteral("PutFile ") + FileName);
    if (!inInstallArea(FileName))
        RaiseUpdateError(QStringLiteral("'%1' is not in the installation folder.").arg(FileName), -1);
    WriteToGrbFile(QStringLiteral("Files.grb"), FileName);
    call.end(QStringLiteral("PutFile"));
}

void TUGarbage::PutDirectory(const QString &DirName)
{
    LoggedCall call(m_debug, kGarbage, QStringLiteral("PutDirectory ") + DirName);
    if (!inInstallArea(DirName))
        RaiseUpdateError(QStringLiteral("'%1' is not in the installation folder.").arg(DirName), -1);
    WriteToGrbFile(QStringLiteral("Dirs.grb"), DirName);
    call.end(QStringLiteral("PutDirectory"));
}

// The key name may hold blanks, because Garbage splits this line only at the first one.
void TUGarbage::PutRegKey(quint32 RootKey, const QString &KeyName)
{
    LoggedCall call(m_debug, kGarbage, QStringLiteral("PutRegKey %1 %2").arg(RootKey).arg(KeyName));
    WriteToGrbFile(QStringLiteral("RKeys.grb"), QStringLiteral("%1 %2").arg(RootKey).arg(KeyName));
    call.end(QStringLiteral("PutRegKey"));
}

void TUGarbage::PutRegKeyValue(quint32 RootKey, const QString &KeyName, const QString &ValueName)
{
    LoggedCall call(m_debug, kGarbage, QStringLiteral("PutRegKey %1 %2 %3").arg(RootKey).arg(KeyName, ValueName));
    // The line is split at its first two blanks, so only the value name may hold more: "5 Key My
    // Value" is read back as root 5, key "Key" and value "My Value".
    if (KeyName.contains(u' '))
        RaiseUpdateError(QStringLiteral("The registry key '%1' holds a blank.").arg(KeyName), -1);
    WriteToGrbFile(QStringLiteral("RKeyVals.grb"), QStringLiteral("%1 %2 %3").arg(RootKey).arg(KeyName, ValueName));
    call.end(QStringLiteral("PutRegKey"));
}

void TUGarbage::Garbage()
{
    LoggedCall call(m_debug, kGarbage, QStringLiteral("Garbage"));
    // Runs one list from start to end. A missing or unopenable file ends the step quietly, and an
    // exception from handle is caught here, so the steps for the other lists still run.
    const auto step = [this](const QString &listFile, const std::function<void(const QString &)> &handle) {
        try {
            const QString path = m_dir + u'/' + listFile;
            QFile f(path);
            if (!f.exists())
                return;
            if (!f.open(QIODevice::ReadOnly))
                return;
            const QList<QByteArray> lines = f.readAll().split('\n');
            f.close();
            for (QByteArray line : lines) {
                if (line.endsWith('\r'))
                    line.chop(1);
                if (!line.isEmpty())
                    handle(QString::fromUtf8(line));
            }
            // Reached only when every line was handled. After an exception the whole list stays,
            // and the next call repeats lines already done, so the handlers have to cope with
            // entries that are already gone.
            QFile::remove(path);
        } catch (...) {
            // This step ends here; its list stays for the next call.
        }
    };
    // Text that is not an unsigned number raises an error, which ends the step and keeps its list.
    const auto rootOf = [](const QString &text) {
        bool ok = false;
        const quint32 root = text.toUInt(&ok);
        if (!ok)
            throw EUpdateError(QStringLiteral("Not a root key: '%1'.").arg(text), -1);
        return regRootOf(root);
    };
    // The result of unlink is ignored, so a file that is already gone does not stop the list.
    step(QStringLiteral("Files.grb"), [this](const QString &file) {
        if (inInstallArea(file))
            ::unlink(QFile::encodeName(file).constData());
    });
    step(QStringLiteral("Dirs.grb"), [this](const QString &dir) {
        if (inInstallArea(dir))
            DeleteDirTree(dir, true);
    });
    step(QStringLiteral("RKeys.grb"), [&](const QString &line) {
        const qsizetype blank = line.indexOf(u' ');
        // Outside the try block: a root that cannot be opened ends the step, while a failure on a
        // single key below only skips that key.
        const auto root = zb::platform::openRegKey(rootOf(line.left(blank)), QString());
        const QString key = line.mid(blank + 1);
        try {
            if (root.keyExists(key))
                root.deleteKey(key);
        } catch (const zb::platform::RegistryError &) {
        }
    });
    step(QStringLiteral("RKeyVals.grb"), [&](const QString &line) {
        const qsizetype first = line.indexOf(u' ');
        const QString rest = line.mid(first + 1);
        const qsizetype second = rest.indexOf(u' ');
        try {
            // Opened inside the try block, unlike the root above, so a registry error here skips
            // just this line.
            const auto key = zb::platform::openRegKey(rootOf(line.left(first)), rest.left(second));
            // Without a second blank, left(-1) has returned the whole rest as the key name, and
            // the value name is empty.
            if (key.isValid())
                key.deleteValue(second < 0 ? QString() : rest.mid(second + 1));
        } catch (const zb::platform::RegistryError &) {
        }
    });
    call.end(QStringLiteral("Garbage"));
}

} // namespace zb::updater
