/*
 * Keeps one journal file per group in the History folder, named after the group's id, and uses it
 * as a stack of records. PutAction appends for both kinds of record, Get reads the newest one
 * without removing it, and DeleteLastRecord takes it off, so a caller can walk a group backwards.
 * Each of these operations opens the file, takes the shared lock and lets the journal recover
 * before it reads or changes records.
 */
#include "updater/service/UHistoryUnit.h"

#include "updater/service/ServiceFiles.h"

#include <QtCore/QDir>

namespace zb::updater {

TUHistory::TUHistory(const QString &serviceDir)
    : m_dir(QDir(serviceDir).filePath(QStringLiteral("History"))),
      m_journalDir(QDir(serviceDir).filePath(QStringLiteral("Journal")))
{
    ensureDir(m_dir);
}

QString TUHistory::lockName()
{
    return guidText(CLASS_UHistory);
}

QString TUHistory::groupPath(const QUuid &GroupID) const
{
    return m_dir + QLatin1Char('/') + guidText(GroupID);
}

// The id field tells the two kinds apart: a check point carries CLASS_UHistory, an ordinary action
// its own group id. Get relies on this.
void TUHistory::PutAction(const QUuid &GroupID, qint32 code, bool isCheckPoint, const QUuid &DataID)
{
    LoggedCall call(m_debug, QStringLiteral("UHistory"),
                    QStringLiteral("PutAction %1 %2 %3 %4")
                        .arg(guidText(GroupID))
                        .arg(code)
                        .arg(guidText(DataID), flagText(isCheckPoint)));
    JournalFile file(groupPath(GroupID), m_journalDir);
    JournalLock lock(lockName());
    checkBkp(file, GroupID, true);
    file.append(TLogRecord{isCheckPoint ? CLASS_UHistory : GroupID, code, DataID});
    call.end(QStringLiteral("PutAction"));
}

// Call it with the lock held and before the first read or append, so that a change cut short
// earlier is settled first. The value of makeImage shows only in the debug line.
void TUHistory::checkBkp(JournalFile &file, const QUuid &GroupID, bool makeImage)
{
    LoggedCall call(m_debug, QStringLiteral("UHistory"),
                    QStringLiteral("CheckBkp %1 %2").arg(guidText(GroupID), flagText(makeImage)));
    // The journal's frame of the change takes the place of a before-image.
    file.recover();
    call.end(QStringLiteral("CheckBkp"));
}

void TUHistory::Put(const QUuid &GroupID, qint32 code, const QUuid &DataID)
{
    LoggedCall call(m_debug, QStringLiteral("UHistory"),
                    QStringLiteral("Put %1 %2 %3").arg(guidText(GroupID)).arg(code).arg(guidText(DataID)));
    PutAction(GroupID, code, false, DataID);
    call.end(QStringLiteral("Put"));
}

void TUHistory::PutCheckPoint(const QUuid &GroupID, const QUuid &CheckPointID)
{
    LoggedCall call(m_debug, QStringLiteral("UHistory"),
                    QStringLiteral("Put %1 %2").arg(guidText(GroupID), guidText(CheckPointID)));
    PutAction(GroupID, 0, true, CheckPointID);
    call.end(QStringLiteral("Put"));
}

// Returns true for a check point, which needs both the class id and code 0.
bool TUHistory::Get(const QUuid &GroupID, qint32 &code, QUuid &DataID, bool &NoMoreRecords)
{
    LoggedCall call(m_debug, QStringLiteral("UHistory"), QStringLiteral("Get ") + guidText(GroupID));
    JournalFile file(groupPath(GroupID), m_journalDir);
    JournalLock lock(lockName());
    checkBkp(file, GroupID, false);
    const std::optional<TLogRecord> rec = file.last();
    NoMoreRecords = !rec.has_value();
    // For an empty group code and DataID keep the caller's values, and false is returned as for an
    // ordinary action, so NoMoreRecords has to be tested first.
    if (!rec)
        return false;
    code = rec->code;
    DataID = rec->DataID;
    const bool checkPoint = rec->id == CLASS_UHistory && rec->code == 0;
    call.end(QStringLiteral("Get %1 %2 0 %3").arg(code).arg(guidText(DataID), flagText(checkPoint)));
    return checkPoint;
}

void TUHistory::DeleteLastRecord(const QUuid &GroupID)
{
    LoggedCall call(m_debug, QStringLiteral("UHistory"), QStringLiteral("DeleteLastRecord ") + guidText(GroupID));
    JournalFile file(groupPath(GroupID), m_journalDir);
    JournalLock lock(lockName());
    checkBkp(file, GroupID, false);
    const std::optional<TLogRecord> rec = file.last();
    // An empty group is left as it is, without an error.
    if (!rec)
        return;
    file.dropLast(*rec);
    call.end(QStringLiteral("DeleteLastRecord ") + guidText(GroupID));
}

void TUHistory::ClearAll(const QUuid &GroupID)
{
    // Under the lock, so that a change in progress elsewhere is not cut in half.
    LoggedCall call(m_debug, QStringLiteral("UHistory"), QStringLiteral("ClearAll ") + guidText(GroupID));
    JournalFile file(groupPath(GroupID), m_journalDir);
    JournalLock lock(lockName());
    file.remove();
    call.end(QStringLiteral("ClearAll"));
}

} // namespace zb::updater
