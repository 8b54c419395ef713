#pragma once
// TUHistory: small persistent stacks of TLogRecord, one file per group in
// "<service>/History", named by the group's GUID in registry form. Every
// change goes through the group's journal (JournalFile), so a process killed
// at any step leaves the group as it was before or after the change.
//
//   TUHistory h(serviceDir);
//   h.Put(group, 3, id);
//   qint32 code; QUuid data; bool none = false;
//   bool cp = h.Get(group, code, data, none);   // newest record, not removed
//   h.DeleteLastRecord(group);                  // pops it
//
// One lock for all groups ("{32B01F38-C067-45CC-AAA0-5485C6CC097D}"), not
// re-entrant. Errors: EUpdateError. Any thread, any process.

#include "updater/service/DebugLine.h"
#include "updater/service/Kalumet_TLB.h"
#include "updater/service/JournalFile.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

namespace zb::updater {

// {32B01F38-C067-45CC-AAA0-5485C6CC097D}: also the id of a history check point.
using Kalumet_TLB::CLASS_UHistory;

class TUHistory
{
public:
    explicit TUHistory(const QString &serviceDir);

    QString historyDir() const { return m_dir; }
    QString groupPath(const QUuid &GroupID) const;

    void Put(const QUuid &GroupID, qint32 code, const QUuid &DataID);
    // Answers whether the newest record is a check point. With no record:
    // NoMoreRecords true and code, DataID untouched.
    bool Get(const QUuid &GroupID, qint32 &code, QUuid &DataID, bool &NoMoreRecords);
    void DeleteLastRecord(const QUuid &GroupID);
    void PutCheckPoint(const QUuid &GroupID, const QUuid &CheckPointID);
    void ClearAll(const QUuid &GroupID);

    // Where the operations write their debug-log lines (not owned; may be null).
    void setDebugLog(IDebugLineSink *log) { m_debug = log; }

    static QString lockName();

private:
    void PutAction(const QUuid &GroupID, qint32 code, bool isCheckPoint, const QUuid &DataID);
    // Recovery; makeImage only shows in the debug line (a change's journal
    // frame is its before-image). The caller holds the lock.
    void checkBkp(JournalFile &file, const QUuid &GroupID, bool makeImage);

    QString m_dir;
    QString m_journalDir;
    IDebugLineSink *m_debug = nullptr;
};

} // namespace zb::updater
