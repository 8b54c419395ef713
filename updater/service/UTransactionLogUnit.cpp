/*
 * Appends undo records to one journalled file and walks them back from the newest, handing those
 * that are not check points to the handler found for their id. Put, Recover and the walk take the
 * named lock and recover the file before they touch its records. Both public rollbacks share one
 * private walk; they differ in whether a check point can end it and whether a failed handler stops
 * it. A record is cut only after its handler has returned or its failure has been passed on.
 */
#include "updater/service/UTransactionLogUnit.h"

#include "updater/service/CrashPoint.h"
#include "updater/service/ServiceFiles.h"
#include "updater/service/UpdateError.h"

#include <QtCore/QDir>

namespace zb::updater {

TUTransactionLog::TUTransactionLog(const QString &serviceDir, UndoResolver resolver)
    : m_file(QDir(serviceDir).filePath(fileName()), QDir(serviceDir).filePath(QStringLiteral("Journal"))),
      m_resolver(std::move(resolver))
{
    ensureDir(serviceDir);
}

QString TUTransactionLog::lockName()
{
    return guidText(CLASS_UTransactionLog);
}

bool TUTransactionLog::isCheckPoint(const TLogRecord &rec)
{
    return rec.id == CLASS_UTransactionLog && rec.code == 0;
}

void TUTransactionLog::Recover()
{
    JournalLock lock(lockName());
    m_file.recover();
}

void TUTransactionLog::Put(const QUuid &id, qint32 code, const QUuid &DataID)
{
    LoggedCall call(m_debug, QStringLiteral("UTransactionLog"),
                    QStringLiteral("Put %1 %2 %3").arg(guidText(id)).arg(code).arg(guidText(DataID)));
    JournalLock lock(lockName());
    LoggedCall image(m_debug, QStringLiteral("UTransactionLog"), QStringLiteral("CheckBkp 1"));
    m_file.recover();
    image.end(QStringLiteral("CheckBkp"));
    m_file.append(TLogRecord{id, code, DataID});
    call.end(QStringLiteral("Put"));
}

void TUTransactionLog::PutCheckPoint(const QUuid &CheckPointID)
{
    LoggedCall call(m_debug, QStringLiteral("UTransactionLog"), QStringLiteral("PutCheckPoint ") + guidText(CheckPointID));
    // Put takes the lock itself, and the lock is not re-entrant, so it must not be held here.
    Put(CLASS_UTransactionLog, 0, CheckPointID);
    call.end(QStringLiteral("PutCheckPoint"));
}

void TUTransactionLog::Rollback(bool OnlyToCheckPoint, QUuid &CheckPointID)
{
    rollback(OnlyToCheckPoint, CheckPointID, nullptr);
}

void TUTransactionLog::RollbackSkippingFailures(const SkippedRecord &skipped)
{
    QUuid none;
    // With false no check point ends the walk, so none is never assigned and merely satisfies the
    // reference.
    rollback(false, none, &skipped);
}

void TUTransactionLog::rollback(bool OnlyToCheckPoint, QUuid &CheckPointID, const SkippedRecord *skipped)
{
    LoggedCall call(m_debug, QStringLiteral("UTransactionLog"), QStringLiteral("Rollback ") + boolText(OnlyToCheckPoint));
    // Held for the whole walk, handlers included, so that no other process can append between
    // reading the newest record and dropping it.
    JournalLock lock(lockName());
    {
        LoggedCall recovery(m_debug, QStringLiteral("UTransactionLog"), QStringLiteral("CheckBkp 1"));
        m_file.recover();
        recovery.end(QStringLiteral("CheckBkp"));
    }
    if (!m_file.exists())
        return;
    while (m_file.exists()) {
        const std::optional<TLogRecord> rec = m_file.last();
        if (!rec)
            break;
        // The check point itself stays in the log: a second call with true stops here at once and
        // reports the same id. With false, check points are dropped without calling a handler.
        if (isCheckPoint(*rec) && OnlyToCheckPoint) {
            CheckPointID = rec->DataID;
            break;
        }
        {
            // Each pass's journal frame takes the place of its before-image.
            LoggedCall image(m_debug, QStringLiteral("UTransactionLog"), QStringLiteral("CheckBkp 0"));
            image.end(QStringLiteral("CheckBkp"));
        }
        if (!isCheckPoint(*rec)) {
            std::shared_ptr<IUCanRollback> handler = m_resolver ? m_resolver(rec->id) : nullptr;
            try {
                // Thrown inside the try so that a class without a handler counts as a failed undo:
                // it stops the plain walk or goes to skipped.
                if (!handler)
                    throw EUpdateError(QStringLiteral("Class not registered: %1.").arg(guidText(rec->id)), -1);
                // A failure leaves the record in place, the newest.
                handler->Rollback(rec->code, rec->DataID);
            } catch (const std::exception &e) {
                // Rethrowing leaves before dropLast, so the next rollback meets this record first.
                // With skipped set, control falls through and the record is dropped although its
                // undo failed.
                if (!skipped)
                    throw;
                (*skipped)(*rec, e);
            }
        }
        // The drop's frame is also the note that the record is undone.
        m_file.dropLast(*rec);
        crashPoint("undo.passdone");
    }
    call.end(QStringLiteral("Rollback ") + guidText(CheckPointID));
}

} // namespace zb::updater
