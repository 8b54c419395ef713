#include "updater/service/UHistoryUnit.h"

#include "updater/service/ServiceFiles.h"

#include <QtCore/QDir>

namespace zb::updater {

TUHistory::TUHistory(const QString &serviceDir) : m_dir(QDir(serviceDir).filePath(QStringLiteral("History")))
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

void TUHistory::PutAction(const QUuid &GroupID, qint32 code, bool isCheckPoint, const QUuid &DataID)
{
    JournalFile file(groupPath(GroupID));
    JournalLock lock(lockName());
    file.recover();
    file.makeImage();
    file.append(TLogRecord{isCheckPoint ? CLASS_UHistory : GroupID, code, DataID});
    file.finishChange();
}

void TUHistory::Put(const QUuid &GroupID, qint32 code, const QUuid &DataID)
{
    PutAction(GroupID, code, false, DataID);
}

void TUHistory::PutCheckPoint(const QUuid &GroupID, const QUuid &CheckPointID)
{
    PutAction(GroupID, 0, true, CheckPointID);
}

bool TUHistory::Get(const QUuid &GroupID, qint32 &code, QUuid &DataID, bool &NoMoreRecords)
{
    JournalFile file(groupPath(GroupID));
    JournalLock lock(lockName());
    file.recover();
    const std::optional<TLogRecord> rec = file.last();
    NoMoreRecords = !rec.has_value();
    if (!rec)
        return false;
    code = rec->code;
    DataID = rec->DataID;
    return rec->id == CLASS_UHistory && rec->code == 0;
}

void TUHistory::DeleteLastRecord(const QUuid &GroupID)
{
    JournalFile file(groupPath(GroupID));
    JournalLock lock(lockName());
    file.recover();
    if (!file.exists())
        return;
    file.makeImage();
    file.dropLast();
    file.finishChange();
}

void TUHistory::ClearAll(const QUuid &GroupID)
{
    // Under the lock, so that a change in progress elsewhere is not cut in half.
    JournalFile file(groupPath(GroupID));
    JournalLock lock(lockName());
    deleteFileIfExists(file.path());
    deleteFileIfExists(file.bkpPath());
    deleteFileIfExists(file.undoMarkPath());
}

} // namespace zb::updater
