// The client components' connection kinds and event dispatch, against an
// online service stand-in served by this process.
#include "shared/zbcommon/ServerComponents.h"

#include "tests/shared/zbcommon/QtPrinters.h"

#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/RunningObjectTable.h"

#include <gtest/gtest.h>

using namespace zb::com;

namespace {

// Answers every command to the caller's sink and broadcasts Login to all.
class FakeTormel final : public ComObject<FakeTormel, ITormel, IConnectionPointContainer>
{
public:
    HRESULT EnumConnectionPoints(QList<ComPtr<IConnectionPoint>> *out) override { return m_points.enumerate(out); }
    HRESULT FindConnectionPoint(const QUuid &iid, IConnectionPoint **out) override { return m_points.find(iid, out); }

    // The password is dropped here and only the user travels on: for "me" the sink sees the
    // command "open" with "Option=&user=me", marked "secure".
    HRESULT OpenSession(const QString &User, const QString &, ITormelEvents *Sink) override
    {
        return Communicate("open", "&user=" + User, Sink, true);
    }
    HRESULT CloseSession(ITormelEvents *Sink) override { return Communicate("close", "", Sink, false); }
    // Every session call ends up here, and the whole exchange runs inside the call: data first,
    // then the answer, then the Login broadcast. By the time a caller returns, its handlers have
    // run and the last... fields can be read.
    HRESULT Communicate(const QString &Command, const QString &Option, ITormelEvents *Sink, bool IsSecure) override
    {
        lastSink = Sink;
        // A local copy, because the sink takes the name by reference and Command is const.
        QString name = Command;
        QStringList answer{"SessionStatus=0", "Option=" + Option, IsSecure ? "secure" : "plain"};
        bool canAbort = false;
        Sink->ReceiveData(name, QVariant(QByteArray("xy")), 2, 10, &canAbort);
        // Recorded only after the sink returns, since the handler sets the flag through the
        // pointer.
        lastCanAbort = canAbort;
        const HRESULT hr = Sink->CommandComplete(name, answer);
        // The sink's error text is moved into this object's own error, so the caller gets the
        // handler's words under this server's code. Returning here also skips lastAnswer and
        // Login, so a failed command adds no login.
        if (FAILED(hr))
            return setErrorInfo(ErrorNumberToHResult101, "tormel", takeErrorInfo()->description);
        lastAnswer = answer;
        // Goes to every connected sink and not just to the caller's, which is how a component that
        // sent nothing still counts a login.
        m_events.fire([](ITormelEvents *s) { s->Login(); });
        return S_OK;
    }
    HRESULT Get_DataEventsEnabled(bool *Value) override { *Value = dataEvents; return S_OK; }
    HRESULT Set_DataEventsEnabled(bool Value) override { dataEvents = Value; return S_OK; }
    HRESULT Abort(std::uintptr_t ASink) override { aborted = ASink; return S_OK; }
    HRESULT Get_Logged(bool *Value) override { *Value = true; return S_OK; }

    // Error number 101 in the interface range: 0x80040200 + 0x65 = 0x80040265.
    static constexpr HRESULT ErrorNumberToHResult101 = hr(0x80040265);
    // Kept for comparing addresses only; it holds no reference.
    ITormelEvents *lastSink = nullptr;
    std::uintptr_t aborted = 0;
    bool dataEvents = false;
    bool lastCanAbort = false;
    QStringList lastAnswer;

private:
    ConnectionPoint<ITormelEvents> m_events{this};
    ConnectionPointList m_points{&m_events};
};

// Both components connect on their first call, so the connection error surfaces from the getter.
// The first half relies on no object being registered under CLASS_TormelMain at that moment.
TEST(ClientComponents, RunningInstanceOnlyFailsWithoutOne)
{
    TTormelMain tool;
    tool.ConnectKind = ckRunningInstance;
    try {
        tool.Get_Logged();
        ADD_FAILURE() << "connected without a running object";
    } catch (const ComError &e) {
        EXPECT_EQ(e.code(), MK_E_UNAVAILABLE);
    }
    // A failed attempt must leave the component unconnected.
    EXPECT_FALSE(tool.Connected());

    TTavrinProvider unregistered;
    unregistered.ConnectKind = ckNewInstance;
    try {
        unregistered.Get_CorePath();
        ADD_FAILURE() << "an unregistered class was created";
    } catch (const ComError &e) {
        EXPECT_EQ(e.code(), REGDB_E_CLASSNOTREG);
    }
    EXPECT_THROW(CoTavrinProvider::CreateRemote("far.example"), ComError);
}

TEST(ClientComponents, TormelCommandsGoWithTheComponentsOwnSink)
{
    // Held for the whole test, so the fields the server records can be read directly beside the
    // calls made through the components.
    ComPtr<FakeTormel> server = makeObject<FakeTormel>();
    ULONG cookie = 0;
    // The cast picks one of the object's interface bases as the pointer to register. The
    // registration must precede the first call on either component, as both look for this object.
    ASSERT_TRUE(SUCCEEDED(RegisterActiveObject(static_cast<ITormel *>(server.get()), CLASS_TormelMain,
                                               ACTIVEOBJECT_STRONG, &cookie)));

    TTormelMain tool, other;
    tool.ConnectKind = ckRunningInstance;
    QStringList completed;
    int logins = 0, otherLogins = 0;
    tool.OnCommandComplete = [&](QObject *sender, QString &command, QStringList &answer) {
        EXPECT_EQ(sender, &tool);
        completed << command << answer;
        answer << "seen=1"; // in/out: the server sees the change
    };
    tool.OnReceiveData = [&](QObject *, QString &, const QVariant &buff, std::uint32_t len, std::uint32_t total,
                             bool &canAbort) {
        EXPECT_EQ(buff.toByteArray(), "xy");
        EXPECT_EQ(len, 2u);
        EXPECT_EQ(total, 10u);
        canAbort = true;
    };
    tool.OnLogin = [&](QObject *) { ++logins; };
    other.OnLogin = [&](QObject *) { ++otherLogins; };
    // This component never sends a command, so it has to connect explicitly to hear the broadcast;
    // tool connects by its first call.
    other.Connect();

    tool.Communicate("info", "&x=1", false);
    // Four entries: the command, then the three answer strings as they stood before the handler
    // appended "seen=1".
    EXPECT_EQ(completed, (QStringList{"info", "SessionStatus=0", "Option=&x=1", "plain"}));
    EXPECT_TRUE(server->lastAnswer.contains("seen=1"));
    EXPECT_TRUE(server->lastCanAbort);
    EXPECT_EQ(server->lastSink, tool.SinkInterface());
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(otherLogins, 1);

    tool.Abort();
    // The sink's address, passed as an integer, tells the server whose command to abort, so it
    // must equal the sink that Communicate was given.
    EXPECT_EQ(server->aborted, reinterpret_cast<std::uintptr_t>(tool.SinkInterface()));
    tool.Set_DataEventsEnabled(true);
    EXPECT_TRUE(tool.Get_DataEventsEnabled());

    // A handler's exception comes back to the server as the sink's failure.
    tool.OnCommandComplete = [](QObject *, QString &, QStringList &) { throw std::runtime_error("handler broke"); };
    try {
        // The text makes two hops: from the handler through the sink to the server, and from the
        // server's error info into the ComError thrown here.
        tool.OpenSession("me", "pw");
        ADD_FAILURE() << "no error";
    } catch (const ComError &e) {
        EXPECT_EQ(e.description(), "handler broke");
    }

    // After Disconnect the component hears nothing more.
    other.Disconnect();
    // The throwing handler has to go first, or the next command would fail before its Login.
    tool.OnCommandComplete = nullptr;
    tool.Communicate("info", "", true);
    EXPECT_EQ(otherLogins, 1);
    // One login from the first command and one from the last; the failed OpenSession added none.
    EXPECT_EQ(logins, 2);
    // The strong registration holds its own reference to the server, so without this the object
    // would outlive the test and stay findable.
    RevokeActiveObject(cookie);
}

} // namespace
