/*
 * Builds scripted replies and hands them to the requests they match. A test makes a reply with a
 * static maker, refines it with the chained modifiers and queues it; a request takes a copy and
 * then waits as that copy asks. One mutex guards the queue, the stall counters and the stopping
 * flag. m_cv wakes the waiting requests, while m_stallCv wakes a test that watches the number of
 * stalls.
 */
#include "testing/datacentre/Script.h"

#include <chrono>

namespace zb::testing {

ScriptedAnswer ScriptedAnswer::answer(const QString &command, int status, const QString &message)
{
    ScriptedAnswer r;
    r.command = command;
    r.kind = Kind::Answer;
    r.status = status;
    r.message = message;
    return r;
}

ScriptedAnswer ScriptedAnswer::override(const QString &command, int status, const QString &message)
{
    ScriptedAnswer r = answer(command, status, message);
    r.kind = Kind::Override;
    return r;
}

ScriptedAnswer ScriptedAnswer::raw(const QString &command, const QByteArray &body)
{
    ScriptedAnswer r;
    r.command = command;
    r.kind = Kind::Raw;
    r.body = body;
    return r;
}

ScriptedAnswer ScriptedAnswer::html(const QString &command, const QByteArray &page)
{
    ScriptedAnswer r = raw(command, page);
    r.kind = Kind::Html;
    return r;
}

ScriptedAnswer ScriptedAnswer::httpError(const QString &command, int httpStatus)
{
    ScriptedAnswer r;
    r.command = command;
    r.kind = Kind::HttpError;
    r.httpStatus = httpStatus;
    return r;
}

ScriptedAnswer ScriptedAnswer::drop(const QString &command)
{
    ScriptedAnswer r;
    r.command = command;
    r.kind = Kind::Drop;
    return r;
}

ScriptedAnswer &ScriptedAnswer::with(const QString &name, const QString &value)
{
    lines.append({name, value});
    return *this;
}

ScriptedAnswer &ScriptedAnswer::header(const QByteArray &name, const QByteArray &value)
{
    headers.append({name, value});
    return *this;
}

ScriptedAnswer &ScriptedAnswer::repeat(int n)
{
    times = n;
    return *this;
}

ScriptedAnswer &ScriptedAnswer::after(int ms)
{
    delayMs = ms;
    return *this;
}

ScriptedAnswer &ScriptedAnswer::stalled()
{
    stall = true;
    return *this;
}

void Script::add(ScriptedAnswer reply)
{
    std::lock_guard guard(m_lock);
    m_replies.append(std::move(reply));
}

void Script::clear()
{
    std::lock_guard guard(m_lock);
    m_replies.clear();
}

std::optional<ScriptedAnswer> Script::take(const QString &command)
{
    std::lock_guard guard(m_lock);
    for (qsizetype i = 0; i < m_replies.size(); ++i) {
        ScriptedAnswer &r = m_replies[i];
        if (!r.command.isEmpty() && r.command != command)
            continue;
        // The copy comes before the countdown because removeAt() ends the life of r. A times of 2
        // drops to 1 and the reply stays; the next use drops it to 0 and removes it. A times of 0
        // or below is not counted down and lasts until clear().
        ScriptedAnswer out = r;
        if (r.times > 0 && --r.times == 0)
            m_replies.removeAt(i);
        return out;
    }
    return std::nullopt;
}

bool Script::wait(const ScriptedAnswer &reply)
{
    using namespace std::chrono;
    std::unique_lock guard(m_lock);
    if (reply.delayMs > 0) {
        // releaseStalls() wakes m_cv as well, but the predicate sees only m_stopping, so a release
        // does not shorten a delay.
        const auto deadline = steady_clock::now() + milliseconds(std::min(reply.delayMs, maxStallMs));
        m_cv.wait_until(guard, deadline, [this] { return m_stopping; });
    }
    if (reply.stall && !m_stopping) {
        // Noting the count lets a release free only the stalls begun before it: one that saw 3
        // ends when the count turns 4, a later one sees 4 and waits.
        const quint64 seen = m_releases;
        ++m_stalled;
        m_stallCv.notify_all();
        m_cv.wait_for(guard, milliseconds(maxStallMs),
                      [this, seen] { return m_stopping || m_releases != seen; });
        --m_stalled;
        m_stallCv.notify_all();
    }
    return !m_stopping;
}

void Script::releaseStalls()
{
    std::lock_guard guard(m_lock);
    ++m_releases;
    m_cv.notify_all();
}

void Script::stop()
{
    std::lock_guard guard(m_lock);
    m_stopping = true;
    m_cv.notify_all();
}

bool Script::waitStalled(int count, int timeoutMs)
{
    std::unique_lock guard(m_lock);
    // The count must match exactly: with two stalled, a wait for one goes on.
    return m_stallCv.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_stalled == count; });
}

int Script::stalledCount() const
{
    std::lock_guard guard(m_lock);
    return m_stalled;
}

} // namespace zb::testing
