/*
 * Collects the names of installed files and modules in two process-wide lists and turns them into
 * delete records of an uninstall log. The first object of a process loads each list from the
 * newest record of its history group; later additions append to the list in memory and save it
 * whole. ProcessInno strikes the names that either uninstall log already holds and rewrites the
 * second log with the rest added. Where both locks are needed, the mutex is taken before the
 * journal lock, and new code must keep that order.
 */
#include "updater/service/UInnoUnit.h"

#include "updater/service/JournalFile.h"
#include "updater/service/LogRecord.h"
#include "updater/service/ServiceFiles.h"
#include "updater/service/UBackupUnit.h"
#include "updater/service/UHistoryUnit.h"
#include "updater/service/Undo.h"
#include "updater/service/UpdateError.h"

#include "platform/text/StringList.h"

#include <QtCore/QMutex>

namespace zb::updater {

namespace {

const QString kInno = QStringLiteral("UInno");

struct Lists
{
    QMutex lock;
    bool loaded = false;
    QStringList files;
    QStringList com;
};

Lists &lists()
{
    static Lists l;
    return l;
}

QString lockName()
{
    return guidText(CLASS_UInno);
}

// Runs from the end, so that removing an entry does not shift those still to be checked.
void removeName(QStringList &list, const QString &name)
{
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        if (list[i].compare(name, Qt::CaseInsensitive) == 0)
            list.removeAt(i);
}

} // namespace

TUInno::TUInno(const QString &serviceDir, const QString &uninstallDir)
    : m_service(serviceDir), m_uninstall(uninstallDir)
{
    Lists &l = lists();
    QMutexLocker guard(&l.lock);
    if (l.loaded)
        return;
    JournalLock lock(lockName());
    TUHistory history(m_service);
    TUBackup backup(m_service);
    for (auto [group, list] : {std::pair{FileListGroupID, &l.files}, std::pair{COMListGroupID, &l.com}}) {
        qint32 code = 0;
        QUuid id;
        bool none = true;
        history.Get(group, code, id, none);
        if (!none)
            *list = zb::platform::fromCommaText(backup.RestoreString(id));
    }
    // Set last: when a restore throws, the next object loads both lists again.
    l.loaded = true;
}

void TUInno::forgetLists()
{
    Lists &l = lists();
    QMutexLocker guard(&l.lock);
    l.loaded = false;
    l.files.clear();
    l.com.clear();
}

// Compares against the growing list, so a name repeated within one call is caught too. With
// "a.dll" listed, AddFiles of "A.DLL" and "b.dll" appends only "b.dll" and saves "a.dll,b.dll"
// once.
void TUInno::add(bool com, const QStringList &names)
{
    const QString op = com ? QStringLiteral("AddCOM") : QStringLiteral("AddFile");
    LoggedCall call(m_debug, kInno, op + u' ' + names.join(u' '));
    Lists &l = lists();
    QMutexLocker guard(&l.lock);
    JournalLock lock(lockName());
    QStringList &list = com ? l.com : l.files;
    bool added = false;
    for (const QString &name : names) {
        if (!list.contains(name, Qt::CaseInsensitive)) {
            list.append(name);
            added = true;
        }
    }
    if (added) {
        const QUuid id = TUBackup(m_service).BackupString(zb::platform::commaText(list));
        TUHistory(m_service).Put(com ? COMListGroupID : FileListGroupID, 0, id);
    }
    call.end(op);
}

void TUInno::AddFile(const QString &FileName)
{
    add(false, {FileName});
}

void TUInno::AddFiles(const QStringList &FileNames)
{
    if (!FileNames.isEmpty())
        add(false, FileNames);
}

void TUInno::AddCOM(const QString &FileName)
{
    add(true, {FileName});
}

QString TUInno::GetFileList() const
{
    Lists &l = lists();
    QMutexLocker guard(&l.lock);
    return zb::platform::commaText(l.files);
}

QString TUInno::GetCOMList() const
{
    Lists &l = lists();
    QMutexLocker guard(&l.lock);
    return zb::platform::commaText(l.com);
}

void TUInno::ProcessInno()
{
    LoggedCall call(m_debug, kInno, QStringLiteral("ProcessInno"));
    Lists &l = lists();
    QMutexLocker guard(&l.lock);
    JournalLock lock(lockName());
    // A name in both lists stays a module only, else it would get two records below.
    for (const QString &c : std::as_const(l.com))
        removeName(l.files, c);

    const auto dropListed = [&](const TUninstallLog &log) {
        LoggedCall step(m_debug, kInno, QStringLiteral("DeleteDuplicatesInLists"));
        for (const TUninstallLog::Record &r : log.Records) {
            if (r.type != TUninstallLog::utDeleteFile)
                continue;
            const QStringList strings = TUninstallLog::Strings(r);
            if (strings.isEmpty())
                continue;
            if (r.extra == TUninstallLog::ExtraFile) {
                removeName(l.files, strings.first());
            } else if (r.extra == TUninstallLog::ExtraComServer || r.extra == TUninstallLog::ExtraTypeLib) {
                removeName(l.com, strings.first());
                removeName(l.files, strings.first());
            }
        }
        step.end(QStringLiteral("DeleteDuplicatesInLists"));
    };
    // Read before anything is written, so a missing or damaged installer log leaves the other log
    // as it was.
    TUninstallLog installer;
    installer.Read(m_uninstall + QStringLiteral("/unins000.dat"));
    dropListed(installer);

    const QString ours = m_uninstall + QStringLiteral("/zb_unins000.dat");
    TUninstallLog log;
    // Records read here stay in log, so the rewrite keeps what earlier runs added. The lists are
    // not emptied after a run; the next one finds their names here and strikes them.
    if (fileExists(ours)) {
        log.Read(ours);
        dropListed(log);
    }
    for (const QString &f : std::as_const(l.files))
        log.Add(TUninstallLog::utDeleteFile, {f}, TUninstallLog::ExtraFile);
    for (const QString &c : std::as_const(l.com))
        log.Add(TUninstallLog::utDeleteFile, {c},
                c.mid(c.lastIndexOf(u'.')) == u".TLB" && c.contains(u'.') ? TUninstallLog::ExtraTypeLib
                                                                          : TUninstallLog::ExtraComServer);
    // The old log stays in place until its successor is complete, so renameFile has to replace it.
    // A temporary file left by an interrupted run is deleted first.
    const QString temp = ours + u'_';
    deleteFileIfExists(temp);
    log.Write(temp);
    renameFile(temp, ours);
    call.end(QStringLiteral("ProcessInno"));
}

} // namespace zb::updater
