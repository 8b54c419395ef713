/*
 * Lets a test drive the statistics client without a server or a user. The test fills the
 * transport's script and the window's dialog queue, passes a job to ClientFixture::run, and reads
 * the recorded members afterwards. Each command is noted first and then answered from the script,
 * through a completion event, an abort event or a thrown error. Everything happens on the test's
 * own thread, so the recorders need no locking.
 */
#pragma once
// Test doubles of the statistics client's seams: a transport whose sessions
// answer from a script written like the data centre's answers, and a window
// that records what the engine asked of it. Single-threaded: the main-thread
// caller runs calls at once (no worker thread).

#include "tools/statistics/engine/StatClient.h"

#include <QtCore/QTemporaryDir>

#include <deque>
#include <map>

namespace zb::stat::testing {

// The kind decides which fields count: Complete and Aborted hand over answer, while Error uses
// number and message and leaves answer empty.
struct Reply
{
    enum Kind { Complete, Aborted, Error } kind = Complete;
    QStringList answer;
    int number = 0;       // Error
    QString message;      // Error
};

// Puts the success status in front, so a test lists only the keys it cares about.
inline Reply complete(QStringList Answer)
{
    Answer.prepend(QStringLiteral("SessionStatus=0"));
    return {Reply::Complete, Answer, 0, {}};
}
// Both lines are present even without a message; SessionMessage= then has an empty value.
inline Reply aborted(int Status, const QString &Message = {})
{
    return {Reply::Aborted, {QStringLiteral("SessionStatus=%1").arg(Status), QStringLiteral("SessionMessage=") + Message}, 0, {}};
}
inline Reply failure(int Number, const QString &Message = QStringLiteral("failed"))
{
    return {Reply::Error, {}, Number, Message};
}

struct Sent
{
    QString command, options;
    bool secure;
};

class ScriptedTransport : public TStatTransport
{
public:
    // Replies per command, in order; the last one repeats. A command without
    // a script is answered "SessionStatus=0".
    std::map<QString, std::deque<Reply>> script;
    std::vector<Sent> sent;
    std::vector<std::uintptr_t> aborted;
    bool logged = true;

    Reply next(const QString &Command)
    {
        auto it = script.find(Command);
        if (it == script.end() || it->second.empty())
            return complete({});
        // Copied before the pop, which would destroy the front element. With two replies queued,
        // the first call gets the first, and the second and later calls get the second.
        Reply r = it->second.front();
        if (it->second.size() > 1)
            it->second.pop_front();
        return r;
    }
    QStringList commands() const
    {
        QStringList out;
        for (const Sent &s : sent)
            out << s.command;
        return out;
    }

    class Session : public TStatSession
    {
    public:
        Session(ScriptedTransport &T, TStatSessionEvents &E) : m_t(T), m_e(E) {}
        void Communicate(const QString &Command, const QString &Option, bool Secure) override
        {
            // Recorded before the reply is known, so attempts that fail are counted too.
            m_t.sent.push_back({Command, Option, Secure});
            // A copy of its own, so it stays valid if an event handler sends the same command
            // again and shortens the queue.
            const Reply r = m_t.next(Command);
            // Errors leave by exception, and neither event is raised for them.
            if (r.kind == Reply::Error)
                throw TStatServiceError{r.number, r.message, QStringLiteral("Tormel")};
            if (r.kind == Reply::Complete)
                m_e.CommandComplete(*this, Command, r.answer);
            else
                m_e.CommandAborted(*this, Command, r.answer);
        }
        // The object's own address, so it is unique among sessions alive at the same time.
        std::uintptr_t Handle() override { return reinterpret_cast<std::uintptr_t>(this); }
        bool Logged() override { return m_t.logged; }

    private:
        ScriptedTransport &m_t;
        TStatSessionEvents &m_e;
    };

    std::unique_ptr<TStatSession> NewSession(TStatSessionEvents &Events) override
    {
        return std::make_unique<Session>(*this, Events);
    }
    // Only notes the handle; a reply already scripted is still delivered.
    void Abort(std::uintptr_t Handle) override { aborted.push_back(Handle); }
};

struct DialogAnswer
{
    bool ok;
    QString password;
    bool save;
};

class RecordingWindow : public TStatWindow
{
public:
    struct Line
    {
        QString text;
        int status;
    };
    std::vector<Line> log;
    std::deque<DialogAnswer> dialog;
    int dialogs = 0;
    QStringList errorBoxes;
    std::vector<bool> catalogueResults;
    std::vector<std::pair<bool, QString>> reportResults;
    std::vector<TSiteStateRecord> siteStates;
    int reloads = 0, forgotten = 0, closes = 0, armed = 0;

    // The time is dropped, so expectations do not depend on the clock.
    void PostLogLine(const QString &Text, int Status, const QDateTime &) override { log.push_back({Text, Status}); }
    bool AskPassword(int, QString &Password, bool &Save) override
    {
        ++dialogs;
        // An empty queue acts as a cancelled dialog, leaving Password and Save untouched. The call
        // is counted all the same, so an unexpected dialog shows up in dialogs.
        if (dialog.empty())
            return false;
        const DialogAnswer a = dialog.front();
        dialog.pop_front();
        Password = a.password;
        Save = a.save;
        return a.ok;
    }
    void ShowErrorBox(const QString &Text) override { errorBoxes << Text; }
    void ReloadCatalogues() override { ++reloads; }
    void SiteStateForgotten() override { ++forgotten; }
    void CatalogueResult(bool Succeeded) override { catalogueResults.push_back(Succeeded); }
    void ReportResult(bool HasData, const QString &Text) override { reportResults.emplace_back(HasData, Text); }
    void SiteStateResult(const TSiteStateRecord &R) override { siteStates.push_back(R); }
    void CloseWindow() override { ++closes; }
    void ArmLogin() override { ++armed; }
};

// A client over a fresh core path.
struct ClientFixture
{
    QTemporaryDir core;
    ScriptedTransport transport;
    RecordingWindow window;
    zb::common::MainThreadCaller caller;
    // Declared last so that it is destroyed first, while the window, transport and caller it was
    // built on still exist and the temporary folder is still there.
    std::unique_ptr<TStatClient> client;

    explicit ClientFixture(int Attempts = 3, bool TraffLog = false)
    {
        TStatClientSettings s;
        s.CorePath = core.path();
        s.SiteId = 5;
        s.SiteUrl = QStringLiteral("http://shop.test/");
        s.Attempts = Attempts;
        s.TraffLog = TraffLog;
        s.FileVersion = QStringLiteral("7.0.0.1");
        client = std::make_unique<TStatClient>(window, transport, caller, s);
    }
    // Calls the three phases in their fixed order and returns when the job is done, so results can
    // be checked straight afterwards.
    template<typename Job>
    void run(Job &J)
    {
        J.BeforeJobRun(nullptr, {});
        J.JobRun(nullptr, {});
        J.AfterJobRun(nullptr, {});
    }
    QString root() const { return client->CacheRoot(); }
};

} // namespace zb::stat::testing
