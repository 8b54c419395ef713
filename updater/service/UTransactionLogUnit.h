#pragma once
// TUTransactionLog: the update's transaction log "update.prt" in the service
// folder, newest record last, undone from the end by Rollback.
//
//   TUTransactionLog log(serviceDir, resolver);
//   log.PutCheckPoint(packageCheckPoint);
//   log.Put(CLSID_UBackup, 4, backupId);      // before each change
//   QUuid cp; log.Rollback(true, cp);          // undo back to the newest check point
//
// Every record other than a check point is handed to the undo handler of the
// class named in its id (the resolver finds it); that class's Rollback decides
// what, if anything, the record's code means to it (the update engine's class
// undoes its package, UBackup restores codes 2-4, UCanRollback does nothing).
// A record whose handler fails stays the newest record and the walk fails.
//
// Each record is undone once: after its handler returns, the walk notes the
// record as undone before cutting it, so a process killed in between does not
// undo it again at the next access. A process killed inside the handler leaves
// the record to be undone again (handlers restore saved states and may run twice).
//
// Errors: EUpdateError. Any thread; all objects in all processes share one lock,
// which is not re-entrant: an undo handler must not write to the transaction log.

#include "updater/service/DebugLine.h"
#include "updater/service/Kalumet_TLB.h"
#include "updater/service/JournalFile.h"
#include "updater/service/UCanRollback.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <exception>
#include <functional>
#include <memory>

namespace zb::updater {

// {B3CD28D1-2FA0-41C6-9A22-4C2E652E4A12}: also the id of a check point and the lock's name.
using Kalumet_TLB::CLASS_UTransactionLog;
// The update engine's class: its records undo a whole package.
inline const QUuid CLASS_UMain{0x9B500E87, 0x32A1, 0x4A3C, 0xBA, 0x3B, 0x00, 0x51, 0xF3, 0x8D, 0x73, 0x10};

// Finds the undo handler of a class; nullptr when the class has none (the walk
// then fails with "class not registered").
using UndoResolver = std::function<std::shared_ptr<IUCanRollback>(const QUuid &classId)>;

class TUTransactionLog
{
public:
    TUTransactionLog(const QString &serviceDir, UndoResolver resolver);

    static QString fileName() { return QStringLiteral("update.prt"); }
    QString path() const { return m_file.path(); }

    void Put(const QUuid &id, qint32 code, const QUuid &DataID);
    void PutCheckPoint(const QUuid &CheckPointID);
    // CheckPointID keeps its value unless a check point ends the walk.
    void Rollback(bool OnlyToCheckPoint, QUuid &CheckPointID);
    // The whole log undone as far as it can be: a record whose undo fails is
    // handed to skipped (with the failure) and dropped, and the walk goes on
    // with the older ones. For an update whose rollback failed before: the
    // older records restore what was there before the update began, so the
    // installation comes as near to it as the damage allows. A log that
    // cannot be read still raises.
    using SkippedRecord = std::function<void(const TLogRecord &rec, const std::exception &failure)>;
    void RollbackSkippingFailures(const SkippedRecord &skipped);
    // Returns an interrupted change to a whole log (what every other call does first).
    void Recover();

    // Where the operations write their debug-log lines (not owned; may be null).
    void setDebugLog(IDebugLineSink *log) { m_debug = log; }

    static bool isCheckPoint(const TLogRecord &rec);
    static QString lockName();

private:
    void rollback(bool OnlyToCheckPoint, QUuid &CheckPointID, const SkippedRecord *skipped);

    JournalFile m_file;
    UndoResolver m_resolver;
    IDebugLineSink *m_debug = nullptr;
};

} // namespace zb::updater
