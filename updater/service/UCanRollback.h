#pragma once
// IUCanRollback: the undo handler a transaction-log record is handed to.
// TUCanRollback accepts every code and identifier and does nothing.

#include <QtCore/QUuid>

namespace zb::updater {

class IUCanRollback
{
public:
    virtual ~IUCanRollback() = default;
    // Throws EUpdateError on failure.
    virtual void Rollback(qint32 code, const QUuid &DataID) = 0;
};

class TUCanRollback final : public IUCanRollback
{
public:
    void Rollback(qint32, const QUuid &) override {}
};

} // namespace zb::updater
