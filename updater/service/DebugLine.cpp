/*
 * Draws ids from one atomic counter and writes an operation's Begin and End lines to a sink, both
 * under the same id.
 */
#include "updater/service/DebugLine.h"

#include <atomic>

namespace zb::updater {

namespace {
std::atomic<qint32> g_counter{0};
}

qint32 nextCallId()
{
    return ++g_counter;
}

LoggedCall::LoggedCall(IDebugLineSink *sink, const QString &name, const QString &beginText)
    : m_sink(sink), m_name(name)
{
    // Without a sink, no id is used up.
    if (!m_sink)
        return;
    m_id = nextCallId();
    m_sink->Put(m_id, m_name, QStringLiteral("Begin"), beginText);
}

void LoggedCall::end(const QString &text)
{
    if (m_sink)
        m_sink->Put(m_id, m_name, QStringLiteral("End"), text);
}

} // namespace zb::updater
