#pragma once
// Scripted replies: what a test declares the data centre answers next.
//
// Replies are matched in the order they were added, by command name (an empty
// name matches every command); each serves `times` requests (-1: until
// cleared). A request that no reply matches runs its command handler.
//
//   dc.script().add(ScriptedAnswer::answer("groups", 7).with("ServerMessage", "groups=n4"));
//   dc.script().add(ScriptedAnswer::httpError("news", 503));
//   dc.script().add(ScriptedAnswer::raw("news", "no status here").stalled());
//
// A stalled reply waits until releaseStalls() or stop(), but never longer
// than maxStallMs, so that a test that forgets to release it still ends.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace zb::testing {

struct ScriptedAnswer
{
    enum class Kind {
        Answer,    // the wire answer with the given status, message and lines
        Override,  // the command's handler runs; then status, message and lines are replaced
        Raw,       // the body as it is, as text/plain with HTTP status 200
        Html,      // an HTML page with HTTP status 200
        HttpError, // the HTTP status (with its standard reason phrase) and a small HTML body
        Drop,      // the headers promise a body that never comes; the connection closes
    };

    QString command;
    Kind kind = Kind::Answer;
    int times = 1;
    int status = 0;
    QString message;
    QList<std::pair<QString, QString>> lines; // SessionRights, ServerStatus, ServerMessage,
                                              // CommandConfirm and the command's own
    QByteArray body;
    int httpStatus = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    bool stall = false;

    static ScriptedAnswer answer(const QString &command, int status, const QString &message = {});
    static ScriptedAnswer override(const QString &command, int status, const QString &message = {});
    static ScriptedAnswer raw(const QString &command, const QByteArray &body);
    static ScriptedAnswer html(const QString &command, const QByteArray &page);
    static ScriptedAnswer httpError(const QString &command, int httpStatus);
    static ScriptedAnswer drop(const QString &command);

    ScriptedAnswer &with(const QString &name, const QString &value);
    ScriptedAnswer &header(const QByteArray &name, const QByteArray &value);
    ScriptedAnswer &repeat(int n);
    ScriptedAnswer &after(int ms);
    ScriptedAnswer &stalled();
};

class Script
{
public:
    static constexpr int maxStallMs = 30000;

    void add(ScriptedAnswer reply);
    void clear();
    // The first reply for the command, counted as used; nothing when none.
    std::optional<ScriptedAnswer> take(const QString &command);
    // Waits as the reply says; answers false when stop() cut the wait short.
    bool wait(const ScriptedAnswer &reply);
    // Ends every stall now (a stall that starts later waits again).
    void releaseStalls();
    // Ends every wait, now and later (the server is stopping).
    void stop();
    // How many requests are waiting in a stall now.
    int stalledCount() const;
    // Waits until exactly count requests wait in a stall; false after timeoutMs.
    bool waitStalled(int count, int timeoutMs);

private:
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::condition_variable m_stallCv;
    QList<ScriptedAnswer> m_replies;
    quint64 m_releases = 0;
    int m_stalled = 0;
    bool m_stopping = false;
};

} // namespace zb::testing
