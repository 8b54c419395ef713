#pragma once
// The seam to the update's debug log: every operation writes a "Begin" line
// before its work and an "End" line after it, both with one id from the
// service's call counter. No sink set: nothing is written.

#include <QtCore/QString>

namespace zb::updater {

class IDebugLineSink
{
public:
    virtual ~IDebugLineSink() = default;
    // Action: "Begin" or "End". Must not throw.
    virtual void Put(qint32 id, const QString &Name, const QString &Action, const QString &Text) = 0;
};

// The service's call counter: atomic, first value 1, only grows.
qint32 nextCallId();

// Texts of the log lines: booleans as the interfaces show them.
inline QString boolText(bool v) { return v ? QStringLiteral("-1") : QStringLiteral("0"); }
inline QString flagText(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }

// One operation's pair of lines; end() is called only when the work succeeded.
class LoggedCall
{
public:
    LoggedCall(IDebugLineSink *sink, const QString &name, const QString &beginText);
    void end(const QString &text);

private:
    IDebugLineSink *m_sink;
    QString m_name;
    qint32 m_id = 0;
};

} // namespace zb::updater
