// The online service object, created from its module through the object
// layer, against the local data centre.
#include "shared/zbcommon/Tormel_TLB.h"
#include "shared/zbcommon/tavrin_TLB.h"
#include "shared/zbcommon/uOle.h"

#include "testing/datacentre/DataCentre.h"
#include "testing/datacentre/Store.h"
#include "testing/gtest/TestSupport.h"
#include "testing/proxy/TestProxy.h"
#include "tests/testing/datacentre/DataCentreSupport.h"

#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/core/CorePath.h"
#include "shared/http/HttpCli.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace zb::com;
using zb::testing::DataCentre;
using zb::testing::DataCentreOptions;
using zb::testing::ScriptedAnswer;

namespace {

// The host-configuration provider as the service sees it: one record and a
// core path that holds the data centre's authority.
class FakeProvider final : public ComObject<FakeProvider, ITavrinProvider>
{
public:
    // Tests change this record between calls and expect the next request to follow it.
    // ReadVistrelProfile copies it out whole each time it is asked, so a change needs no new
    // registration of the provider.
    THostConfiguration config;
    // SetUp writes the certificate authority's file into this folder. A test that points it
    // elsewhere has to write the file there again before its first TLS request, as
    // DISABLED_SwitchesChild does.
    QString corePath = zb::platform::corePath();

    HRESULT ReadUser(TUserInfo *) override { return E_NOTIMPL; }
    HRESULT WriteUser(const TUserInfo &) override { return E_NOTIMPL; }
    // The assignment binds tighter than the comma, so the value is stored first and the expression
    // returns S_OK.
    HRESULT Get_CorePath(QString *v) override { return *v = corePath, S_OK; }
    HRESULT Get_RegVistrelRoot(QString *) override { return E_NOTIMPL; }
    HRESULT Get_RegHost(QString *) override { return E_NOTIMPL; }
    HRESULT Get_RegUser(QString *) override { return E_NOTIMPL; }
    HRESULT Get_RegCore(QString *) override { return E_NOTIMPL; }
    HRESULT Get_RegProjects(QString *) override { return E_NOTIMPL; }
    HRESULT ReadVistrelProfile(const QString &name, THostConfiguration *v) override
    {
        // The one known name is the one Get_LastProfile hands out. Any other name fails with an
        // error text that names it, and *v stays as the caller left it.
        if (name != QLatin1String("default"))
            return setErrorInfo(E_FAIL, QStringLiteral("Tavrin"), QStringLiteral("no profile ") + name);
        *v = config;
        return S_OK;
    }
    HRESULT WriteVistrelProfile(const QString &, const THostConfiguration &) override { return E_NOTIMPL; }
    HRESULT AddProfile(const QString &, const QString &, QString *) override { return E_NOTIMPL; }
    HRESULT DelProfile(const QString &, const QString &) override { return E_NOTIMPL; }
    HRESULT LockProfilesList(const QString &, std::int32_t, QStringList *) override { return E_NOTIMPL; }
    HRESULT UnLockProfilesList(const QString &) override { return E_NOTIMPL; }
    HRESULT Get_LastProfile(QString *v) override { return *v = QStringLiteral("default"), S_OK; }
    HRESULT Set_LastProfile(const QString &) override { return E_NOTIMPL; }
    HRESULT Get_CSSFilename(QString *) override { return E_NOTIMPL; }
    HRESULT Get_LogoFilename(QString *) override { return E_NOTIMPL; }
    HRESULT Get_Header(QString *) override { return E_NOTIMPL; }
    HRESULT Get_Footer(QString *) override { return E_NOTIMPL; }
};

// Records every event as "Name(argument)" with the thread it ran on.
class RecordingSink final : public ComObject<RecordingSink, ITormelEvents>
{
public:
    // Compared with the bare event name, without the argument: "DataChanged" matches
    // "DataChanged(groups=n1)" too. The event is recorded before the failure is returned, so it
    // still shows in events().
    QString failOn; // an event name answered with a failure
    // Holds the lines of the latest CommandComplete or CommandAborted. clear() leaves it alone, so
    // read it straight after the call whose answer is meant, or it may still show an earlier one.
    QStringList lastAnswer;
    // Runs on the sink's thread after the event is recorded and with the lock free, so it may send
    // a further command whose events come back to this same sink.
    std::function<void(const QString &command)> onComplete;

    // Returns a copy made under the lock, because a sink may be recording on another thread while
    // the test thread reads.
    QStringList events() const
    {
        std::lock_guard g(m_lock);
        return m_events;
    }
    // Runs parallel to events(): entry i is the thread on which event i arrived. note() appends to
    // both lists, and clear() empties both, under one hold of the lock.
    QList<QThread *> threads() const
    {
        std::lock_guard g(m_lock);
        return m_threads;
    }
    void clear()
    {
        std::lock_guard g(m_lock);
        m_events.clear();
        m_threads.clear();
    }

    HRESULT SessionClosed(QString &c) override { return note(QStringLiteral("SessionClosed"), c); }
    HRESULT CommandAborted(QString &c, QStringList &a) override
    {
        lastAnswer = a;
        return note(QStringLiteral("CommandAborted"), c);
    }
    // Transfer progress is accepted but not recorded, here and in SendData, so the expected event
    // lists need not allow for it. The bool is left as the caller set it.
    HRESULT ReceiveData(QString &, const QVariant &, std::uint32_t, std::uint32_t, bool *) override { return S_OK; }
    HRESULT WrongLogin() override { return note(QStringLiteral("WrongLogin"), {}); }
    HRESULT DataChanged(QString &c) override { return note(QStringLiteral("DataChanged"), c); }
    HRESULT CommandComplete(QString &c, QStringList &a) override
    {
        lastAnswer = a;
        // Recorded before the hook runs, so a nested command's events come after this one in the
        // list. The result is kept as well: what the hook does has no effect on what this event
        // answers.
        const HRESULT hr = note(QStringLiteral("CommandComplete"), c);
        if (onComplete)
            onComplete(c);
        return hr;
    }
    HRESULT SendData(QString &, const QVariant &, std::uint32_t, std::uint32_t, bool *) override { return S_OK; }
    HRESULT Login() override { return note(QStringLiteral("Login"), {}); }
    HRESULT Logoff() override { return note(QStringLiteral("Logoff"), {}); }
    HRESULT WrongUser() override { return note(QStringLiteral("WrongUser"), {}); }

private:
    // Shared by every recorded event. It writes down the event and its thread, then decides the
    // answer: S_OK, or E_FAIL with the description "boom" when the name equals failOn. Events
    // without an argument pass an empty one and read "Login()".
    HRESULT note(const QString &name, const QString &arg)
    {
        {
            // The inner block ends the lock before the error is raised and before CommandComplete
            // goes on to its hook. The mutex is not recursive, so a nested event on the same
            // thread would hang if it were still held.
            std::lock_guard g(m_lock);
            m_events << name + QLatin1Char('(') + arg + QLatin1Char(')');
            m_threads << QThread::currentThread();
        }
        if (name == failOn)
            return setErrorInfo(E_FAIL, QStringLiteral("Sink"), QStringLiteral("boom"));
        return S_OK;
    }
    mutable std::mutex m_lock;
    QStringList m_events;
    QList<QThread *> m_threads;
};

// Finds the first line whose part before the first "=" equals the key in any letter case, and
// returns all that follows that "=". From "ServerMessage=groups=n1" the key "servermessage" gives
// "groups=n1". A missing key gives an empty string, which a comparison cannot tell from an empty
// value.
QString answerValue(const QStringList &answer, const QString &key)
{
    for (const QString &l : answer) {
        if (l.section(QLatin1Char('='), 0, 0).compare(key, Qt::CaseInsensitive) == 0)
            return l.section(QLatin1Char('='), 1);
    }
    return {};
}

// Each test gets a fresh data centre, provider and pair of sinks, with the service object between
// them. Sink a is the usual caller, while b is merely connected, so what b records is what the
// service tells to all sinks. SetUp leaves the service logged off; tests that need a session call
// logOn() first.
class TormelTest : public ::testing::Test
{
protected:
    // Registers the service's module once for the whole suite by running the registration tool on
    // it, so that SetUp can create the object by its class. A tool that cannot start or takes over
    // 30 seconds fails the first check; its own error output is shown with a bad exit code.
    static void SetUpTestSuite()
    {
        QProcess p;
        p.start(zb::testing::builtFile(QStringLiteral("zbregsvr")),
                {QStringLiteral("-s"), zb::testing::builtFile(QStringLiteral("libTormel.so"))});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    }

    // The order matters: the data centre must run before its address can go into the
    // configuration, and the provider must be filled and registered before the service object is
    // created and begins to use it.
    void SetUp() override
    {
        DataCentreOptions o;
        o.demo = true;
        dc = zb::testing::startedDataCentre(o);
        ASSERT_TRUE(dc);
        // "ping" needs a session and echoes its "x".
        dc->commands().add("ping", {true, [](zb::testing::CommandContext &c) {
                                        c.answer.set(QStringLiteral("echo"), c.request.fieldText("x"));
                                    }});

        // The authority's certificate is stored under its hash name in the core path the provider
        // reports. It has to be there before the first log-on, which goes over TLS.
        QFile ca(provider->corePath + QLatin1Char('/') + zb::testing::sharedCertificates().caHashName);
        ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
        ca.write(zb::testing::sharedCertificates().caPem);
        ca.close();
        provider->config.ServiceURL = dc->url();
        // 1033 is 0x0409 in hexadecimal. The requests carry it as the four digits "0409", which
        // the log-on and form post tests check.
        provider->config.Language = 1033;
        // Mode 1 goes with no proxy address here; ThroughProxies sets mode 2 together with its
        // proxy addresses.
        provider->config.Proxy_Mode = 1;
        provider->config.Timeout = 10;
        provider->config.HTTP_UserAgent = QStringLiteral("Zembra test");
        // A strong registration holds a reference of its own to the provider until it is revoked,
        // so the cookie is kept for TearDown.
        ASSERT_EQ(RegisterActiveObject(static_cast<ITavrinProvider *>(provider.get()), CLASS_TavrinProvider,
                                       ACTIVEOBJECT_STRONG, &m_providerCookie),
                  S_OK);

        tormel = activeOrNewInstance<ITormel>(CLASS_TormelMain);
        ASSERT_TRUE(tormel);
        // Sink a is connected before b, and tests depend on that order: a broadcast command is
        // delivered to a as the first sink, and a failure in a keeps b from being told.
        ASSERT_EQ(adviseSink<ITormelEvents>(tormel.get(), a.get(), &m_cookieA), S_OK);
        ASSERT_EQ(adviseSink<ITormelEvents>(tormel.get(), b.get(), &m_cookieB), S_OK);
    }

    void TearDown() override
    {
        // googletest runs TearDown even when a check in SetUp has failed, so the service object
        // may not exist yet. The sinks are disconnected while it lives, it is released next, and
        // the provider and the data centre go last because the service uses both.
        if (tormel) {
            unadviseSink<ITormelEvents>(tormel.get(), m_cookieA);
            unadviseSink<ITormelEvents>(tormel.get(), m_cookieB);
        }
        tormel.reset();
        RevokeActiveObject(m_providerCookie);
        dc.reset();
    }

    // Communicate with sink a; the error text of a failure goes to *text.
    HRESULT call(const QString &command, const QString &option = {}, bool secure = false, QString *text = nullptr,
                 ITormelEvents *sink = nullptr)
    {
        // The sink passed here is also the caller's identity towards Abort. A test can hand in a
        // sink that was never connected, as LocalCommands does, to see what the caller alone would
        // get.
        const HRESULT hr = tormel->Communicate(command, option, sink ? sink : a.get(), secure);
        // Taken after every call, successful or not, so that a description left by one call is not
        // read as that of the next. Without one, *text becomes empty, which matters where a test
        // reuses the same string.
        auto info = takeErrorInfo();
        if (text)
            *text = info ? info->description : QString();
        return hr;
    }

    // Logs on as the demo account, then empties both event lists and the request log, so a test
    // counts from zero: one ping afterwards gives a log of size 1. A failed check in here leaves
    // this helper but not the test that called it.
    void logOn()
    {
        ASSERT_EQ(tormel->OpenSession(QStringLiteral("demo@zembra.test"), QStringLiteral("demo"), a.get()), S_OK);
        a->clear();
        b->clear();
        dc->clearRequests();
    }

    // Starts from false, so a query that writes nothing counts as logged off.
    bool logged()
    {
        bool v = false;
        tormel->Get_Logged(&v);
        return v;
    }

    std::unique_ptr<DataCentre> dc;
    ComPtr<FakeProvider> provider = makeObject<FakeProvider>();
    ComPtr<ITormel> tormel;
    ComPtr<RecordingSink> a = makeObject<RecordingSink>();
    ComPtr<RecordingSink> b = makeObject<RecordingSink>();
    ULONG m_providerCookie = 0, m_cookieA = 0, m_cookieB = 0;
};

TEST_F(TormelTest, LogOnOverTlsKeepsAndResendsTheSessionCookie)
{
    // Another cookie of the answer goes to the cookie manager and follows the session cookie.
    dc->script().add(ScriptedAnswer::override(QStringLiteral("open"), 0).header("Set-Cookie", "pref=1; path=/"));
    ASSERT_EQ(tormel->OpenSession(QStringLiteral("demo@zembra.test"), QStringLiteral("demo"), a.get()), S_OK);
    // The caller gets the outcome of its own command first and then the news meant for all; b gets
    // just the news. The log-off below follows the same pattern.
    EXPECT_EQ(a->events(), QStringList({"CommandComplete(open)", "Login()"}));
    EXPECT_EQ(b->events(), QStringList({"Login()"}));
    for (QThread *t : a->threads() + b->threads())
        EXPECT_EQ(t, QThread::currentThread()); // each sink on its own (here: this) thread
    EXPECT_TRUE(logged());

    ASSERT_EQ(call(QStringLiteral("ping"), QStringLiteral("&x=1")), S_OK);
    EXPECT_EQ(answerValue(a->lastAnswer, QStringLiteral("echo")), QLatin1String("1"));
    auto log = dc->requests();
    // One request for the log-on and one for the ping. The log-on is expected over TLS though
    // nothing asked for it, while the ping goes plain because call() passes secure as false by
    // default.
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].secure);
    EXPECT_EQ(log[0].session, "ZBK"); // the initial cookie
    EXPECT_EQ(zb::testing::fieldValue(log[0].fields, "language"), "0409");
    EXPECT_EQ(log[0].userAgent, "Zembra test");
    EXPECT_FALSE(log[1].secure);
    // The session cookie comes first and the other cookie after it. The session must be one the
    // data centre issued, which the next check confirms by finding its account in the store.
    EXPECT_EQ(log[1].cookie, QByteArray("Tormel=" + log[1].session + "; pref=1"));
    ASSERT_TRUE(dc->store().sessionAccount(log[1].session).has_value());

    a->clear();
    b->clear();
    ASSERT_EQ(tormel->CloseSession(a.get()), S_OK);
    EXPECT_EQ(a->events(), QStringList({"CommandComplete(close)", "Logoff()"}));
    EXPECT_EQ(b->events(), QStringList({"Logoff()"}));
    EXPECT_FALSE(logged());
    // Logging off has to end the session in the data centre as well, not just clear the service's
    // own state: the same cookie no longer leads to an account.
    EXPECT_FALSE(dc->store().sessionAccount(log[1].session).has_value());
}

TEST_F(TormelTest, EveryRequestNamesAnAgentOverEitherTransport)
{
    // Settings that name no agent send the suite's own, never an empty line:
    // a site's statistics count a request without one as a visitor's.
    struct Case
    {
        const char *name;
        QString setting;
        bool secure;
        QString expected;
    };
    const QString own = zb::http::suiteAgent();
    const Case cases[] = {
        {"plain, none set", QString(), false, own},
        {"TLS, none set", QString(), true, own},
        {"plain, the user's", QStringLiteral("Agent 7"), false, QStringLiteral("Agent 7")},
        {"TLS, the user's", QStringLiteral("Agent 7"), true, QStringLiteral("Agent 7")},
    };
    logOn();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Changed after the log-on and on the live provider, so a pass also shows that the agent
        // is read again for later requests and not kept from the first one.
        provider->config.HTTP_UserAgent = c.setting;
        dc->clearRequests();
        ASSERT_EQ(call(QStringLiteral("ping"), QStringLiteral("&x=1"), c.secure), S_OK);
        const auto log = dc->requests();
        ASSERT_EQ(log.size(), 1);
        EXPECT_EQ(log[0].secure, c.secure);
        EXPECT_EQ(log[0].userAgent, c.expected.toUtf8());
    }
}

TEST_F(TormelTest, RefusedLogOn)
{
    // A password with characters of the wire form still arrives whole.
    dc->store().addAccount({0, QStringLiteral("odd@zembra.test"), QStringLiteral("a&b=c+d%e f"), {}, {}, {}});
    ASSERT_EQ(tormel->OpenSession(QStringLiteral("odd@zembra.test"), QStringLiteral("a&b=c+d%e f"), a.get()), S_OK);
    EXPECT_TRUE(logged());
    // The local command "tm:close" ends the session just as CloseSession does. Its result is not
    // looked at; the check of the logged state below stands for it.
    tormel->Communicate(QStringLiteral("tm:close"), {}, a.get(), false);
    EXPECT_FALSE(logged());
    a->clear();
    b->clear();

    // A refused log-on is not a failed call. OpenSession returns S_OK and the caller learns of the
    // refusal by events: WrongLogin for a bad password, WrongUser for an unknown account. Sink b
    // hears of neither.
    ASSERT_EQ(tormel->OpenSession(QStringLiteral("demo@zembra.test"), QStringLiteral("wrong"), a.get()), S_OK);
    EXPECT_EQ(a->events(), QStringList({"CommandAborted(open)", "WrongLogin()"}));
    a->clear();
    ASSERT_EQ(tormel->OpenSession(QStringLiteral("nobody@zembra.test"), QStringLiteral("demo"), a.get()), S_OK);
    EXPECT_EQ(a->events(), QStringList({"CommandAborted(open)", "WrongUser()"}));
    EXPECT_TRUE(b->events().isEmpty());
    EXPECT_FALSE(logged());
}

TEST_F(TormelTest, EveryStatusOfTheAnswer)
{
    struct Row
    {
        QList<int> replies; // statuses the data centre answers, in turn
        int failure;        // the call's error number, 0 for success
        QStringList caller; // events of sink a (the caller)
        QStringList other;  // events of sink b
    };
    const QString p = QStringLiteral("(ping)");
    // Status 6 shows the resend. With replies 6 and 6 the caller sees aborted and closed twice, b
    // sees closed twice, and two requests were made; a second 6 is not followed by a third try.
    // With 6 and 0 the resent command completes. Rows with a failure number reach no sink at all.
    const Row rows[] = {
        {{0}, 0, {"CommandComplete" + p}, {}},
        {{91}, 0, {"CommandComplete" + p}, {}},
        {{7}, 0, {"CommandComplete" + p, "DataChanged(groups=n1)"}, {"DataChanged(groups=n1)"}},
        {{2}, 0, {"CommandAborted" + p, "WrongUser()"}, {}},
        {{3}, 0, {"CommandAborted" + p, "WrongLogin()"}, {}},
        {{6, 6}, 0,
         {"CommandAborted" + p, "SessionClosed" + p, "CommandAborted" + p, "SessionClosed" + p},
         {"SessionClosed" + p, "SessionClosed" + p}},
        {{6, 0}, 0, {"CommandAborted" + p, "SessionClosed" + p, "CommandComplete" + p}, {"SessionClosed" + p}},
        {{42}, 0, {"CommandAborted" + p}, {}},
        {{5}, 5, {}, {}},
        {{8}, 8, {}, {}},
        {{9}, 9, {}, {}},
        {{99}, 99, {}, {}},
        {{2000}, 2000, {}, {}},
        {{2500}, 2500, {}, {}},
        {{2999}, 2999, {}, {}},
    };
    logOn();
    for (const Row &r : rows) {
        // Queues one reply for each expected request. Every reply carries the same ServerMessage,
        // yet only the row with status 7 expects it to be passed on as DataChanged, so the other
        // rows check that it is ignored there.
        for (int st : r.replies) {
            dc->script().add(ScriptedAnswer::answer(QStringLiteral("ping"), st, QStringLiteral("message %1").arg(st))
                                 .with(QStringLiteral("ServerMessage"), QStringLiteral("groups=n1")));
        }
        QString text;
        const HRESULT hr = call(QStringLiteral("ping"), {}, false, &text);
        const QString row = QStringLiteral("status %1").arg(r.replies.first());
        // For these statuses the call itself fails: the status becomes the error number and the
        // data centre's message becomes the error text, unchanged.
        if (r.failure) {
            EXPECT_EQ(hr, ErrorNumberToHResult(r.failure)) << qPrintable(row);
            EXPECT_EQ(text, QStringLiteral("message %1").arg(r.failure)) << qPrintable(row);
        } else {
            EXPECT_EQ(hr, S_OK) << qPrintable(row) << " " << qPrintable(text);
        }
        EXPECT_EQ(a->events(), r.caller) << qPrintable(row);
        EXPECT_EQ(b->events(), r.other) << qPrintable(row);
        // Compares requests made with replies queued, so both a missing resend and one too many
        // are caught. It also ensures that no reply is left over for the next row.
        EXPECT_EQ(dc->requests().size(), r.replies.size()) << qPrintable(row);
        // The session cookie goes with every request, the resent one too.
        for (const auto &req : dc->requests())
            EXPECT_FALSE(req.session.isEmpty() || req.session == "ZBK") << qPrintable(row);
        a->clear();
        b->clear();
        dc->clearRequests();
    }
    // Still logged on, although two rows were answered with status 6 and told every sink that the
    // session was closed.
    EXPECT_TRUE(logged());

    // "open" answered with 6 is not sent again.
    dc->script().add(ScriptedAnswer::answer(QStringLiteral("open"), 6));
    EXPECT_EQ(tormel->OpenSession(QStringLiteral("demo@zembra.test"), QStringLiteral("demo"), a.get()), S_OK);
    EXPECT_EQ(dc->requests().size(), 1);
    EXPECT_EQ(a->events(), QStringList({"CommandAborted(open)", "SessionClosed(open)"}));
}

TEST_F(TormelTest, CommandWhileLoggedOffTellsEverySinkFirst)
{
    ASSERT_FALSE(logged());
    ASSERT_EQ(call(QStringLiteral("ping")), S_OK); // the data centre knows no session: 6, twice
    const QString p = QStringLiteral("(ping)");
    // Five events: one SessionClosed before anything is sent, since the service knows it is logged
    // off, then CommandAborted and SessionClosed for each of the two replies. Sink b gets the
    // three SessionClosed and none of the CommandAborted.
    EXPECT_EQ(a->events(), QStringList({"SessionClosed" + p, "CommandAborted" + p, "SessionClosed" + p,
                                        "CommandAborted" + p, "SessionClosed" + p}));
    EXPECT_EQ(b->events(), QStringList({"SessionClosed" + p, "SessionClosed" + p, "SessionClosed" + p}));
    EXPECT_EQ(dc->requests().size(), 2);
}

TEST_F(TormelTest, NetworkFailures)
{
    struct Row
    {
        const char *what;
        ScriptedAnswer reply;
        bool secure;
        int failure;
        QString text;
    };
    const QString advice = QStringLiteral(
        "Try to repeat this operation. In case it fails again, check your connection settings or contact your "
        "network administrator.");
    const QString timeout = QStringLiteral(
        "Timeout error. Try to repeat the operation. In case it fails again, check your connection settings or "
        "contact your network administrator.");
    const QString news = QStringLiteral("news");
    // A time-out gives number 100 and a text of its own; the other rows give number 1. Over TLS
    // the text begins with "SSL". An HTTP error shows its code on the plain transport ("Service
    // Unavailable, 503.") but not over TLS ("Internal Server Error."). A page or a body without a
    // status counts as a busy server.
    const Row rows[] = {
        {"stall", ScriptedAnswer::answer(news, 0).stalled(), false, 100, timeout},
        {"stall over TLS", ScriptedAnswer::answer(news, 0).stalled(), true, 100, timeout},
        {"HTML", ScriptedAnswer::html(news, "<HTML><body>Busy</body></HTML>"), false, 1,
         QStringLiteral("Network error:  Server busy. ") + advice},
        {"HTML over TLS", ScriptedAnswer::html(news, "<HTML><body>Busy</body></HTML>"), true, 1,
         QStringLiteral("SSL Network error:  Server busy. ") + advice},
        {"no status", ScriptedAnswer::raw(news, "Hello=1\r\n"), false, 1,
         QStringLiteral("Network error:  Server busy. ") + advice},
        {"5xx", ScriptedAnswer::httpError(news, 503), false, 1,
         QStringLiteral("Network error: Service Unavailable, 503. ") + advice},
        {"5xx over TLS", ScriptedAnswer::httpError(news, 500), true, 1,
         QStringLiteral("SSL Network error: Internal Server Error. ") + advice},
    };
    for (const Row &r : rows) {
        // A short time-out only where it is reached, so that a slow machine fails no other row.
        provider->config.Timeout = r.failure == 100 ? 1 : 60;
        // (a stalled row whose time-out came before its request reached the
        // data centre, on a loaded machine, leaves its reply unused: no row
        // takes another row's reply)
        dc->script().clear();
        dc->script().add(r.reply);
        QString text;
        const HRESULT hr = call(news, {}, r.secure, &text);
        EXPECT_EQ(hr, ErrorNumberToHResult(r.failure)) << r.what;
        EXPECT_EQ(text, r.text) << r.what;
        // Lets go of a reply the data centre is still holding for a stalled row, before the next
        // row sends its request.
        dc->script().releaseStalls();
        // Only the broadcast made before sending (the session is closed) reached the sinks.
        EXPECT_EQ(a->events(), QStringList({"SessionClosed(news)"})) << r.what;
        a->clear();
        b->clear();
    }

    // Nothing listens: a refused connection is a network failure too.
    provider->config.ServiceURL = QStringLiteral("http://127.0.0.1:1/service");
    // Only the two ends of the text are compared; the reason for the refusal stands between them
    // and is left open.
    for (bool secure : {false, true}) {
        QString text;
        EXPECT_EQ(call(news, {}, secure, &text), ErrorNumberToHResult(1));
        EXPECT_TRUE(text.startsWith(secure ? QLatin1String("SSL Network error: ") : QLatin1String("Network error: ")))
            << qPrintable(text);
        EXPECT_TRUE(text.endsWith(advice));
    }
}

TEST_F(TormelTest, LocalCommands)
{
    logOn();
    // Locked: answered here with the lock message, nothing is sent.
    ASSERT_EQ(call(QStringLiteral("tm:lock"), QStringLiteral("Critical update")), S_OK);
    // The lock does not make the call fail: it returns S_OK and the caller gets CommandAborted
    // with status 103 and the text given to "tm:lock". The lock and unlock commands themselves
    // cause no events.
    ASSERT_EQ(call(QStringLiteral("ping")), S_OK);
    EXPECT_EQ(a->events(), QStringList({"CommandAborted(ping)"}));
    EXPECT_EQ(answerValue(a->lastAnswer, QStringLiteral("SessionStatus")), QLatin1String("103"));
    EXPECT_EQ(answerValue(a->lastAnswer, QStringLiteral("SessionMessage")), QLatin1String("Critical update"));
    EXPECT_TRUE(dc->requests().isEmpty());
    ASSERT_EQ(call(QStringLiteral("tm:unlock")), S_OK);
    a->clear();
    ASSERT_EQ(call(QStringLiteral("ping")), S_OK);
    EXPECT_EQ(a->events(), QStringList({"CommandComplete(ping)"}));
    EXPECT_EQ(dc->requests().size(), 1);

    // "/OFFLINE" in any letter case: the option is the answer, delivered under its CommandConfirm.
    a->clear();
    ASSERT_EQ(call(QStringLiteral("news /Offline"), QStringLiteral("SessionStatus=0,CommandConfirm=other,extra=1")),
              S_OK);
    EXPECT_EQ(a->events(), QStringList({"CommandComplete(other)"}));
    // The key is spelled this way in the answer. answerValue() forgives letter case but not
    // spelling, so a corrected key here would find nothing. The value is the command without its
    // switch and without the space before it.
    EXPECT_EQ(answerValue(a->lastAnswer, QStringLiteral("OriginalCommad")), QLatin1String("news"));
    EXPECT_EQ(answerValue(a->lastAnswer, QStringLiteral("extra")), QLatin1String("1"));
    QString text;
    // The switch also works without a space before it. A SessionStatus that is not a number fails
    // the call with E_FAIL and a description.
    EXPECT_EQ(call(QStringLiteral("news/OFFLINE"), QStringLiteral("SessionStatus=x"), false, &text), E_FAIL);
    EXPECT_FALSE(text.isEmpty());

    // A broadcast goes to the first connected sink instead of the caller.
    a->clear();
    // This sink is never connected, just passed as the caller, so any event it records could have
    // come to it in that role alone.
    auto caller = makeObject<RecordingSink>();
    // Commas separate the lines of the answer, and the quotes keep "ServerMessage=groups=n1,n2"
    // together as one line. Status 7 then makes every connected sink hear DataChanged with both
    // groups, after the first sink has got the completed command.
    ASSERT_EQ(call(QStringLiteral("tm:broadcast"),
                   QStringLiteral("SessionStatus=7,\"ServerMessage=groups=n1,n2\",CommandConfirm=sites"), false,
                   nullptr, caller.get()),
              S_OK);
    EXPECT_TRUE(caller->events().isEmpty());
    EXPECT_EQ(a->events(), QStringList({"CommandComplete(sites)", "DataChanged(groups=n1,n2)"}));
    EXPECT_EQ(b->events(), QStringList({"DataChanged(groups=n1,n2)"}));

    // "/post" in lower case: the name is sent as a form post.
    ASSERT_EQ(call(QStringLiteral("ping/post"), QStringLiteral("&x=a b+c")), S_OK);
    EXPECT_EQ(dc->requests().last().method, "POST");
    EXPECT_EQ(dc->requests().last().command, "ping");
    // The option is appended as it stands after a joining "&". As it begins with "&" itself, two
    // appear in a row, and the space and the plus sign are not encoded.
    EXPECT_EQ(dc->requests().last().body, "command=ping&client=soft&language=0409&&x=a b+c");
    EXPECT_EQ(dc->requests().size(), 2);

    ASSERT_EQ(call(QStringLiteral("tm:close")), S_OK);
    EXPECT_FALSE(logged());
    // Still two, the ping after the unlock and the form post: "tm:close" logs off without a
    // request to the data centre.
    EXPECT_EQ(dc->requests().size(), 2);
}

TEST_F(TormelTest, HandlerSendsANestedCommand)
{
    logOn();
    // As the host confirms a data answer from inside its handler.
    HRESULT nested = E_FAIL;
    // The check of the name ends the chain. The nested "ping2" completes on the same sink and runs
    // this hook again, which would otherwise send one more command each time.
    a->onComplete = [&](const QString &command) {
        if (command == QLatin1String("ping"))
            nested = tormel->Communicate(QStringLiteral("ping2"), {}, a.get(), false);
    };
    dc->commands().add("ping2", {true, [](zb::testing::CommandContext &) {}});
    ASSERT_EQ(call(QStringLiteral("ping")), S_OK);
    EXPECT_EQ(nested, S_OK);
    EXPECT_EQ(a->events(), QStringList({"CommandComplete(ping)", "CommandComplete(ping2)"}));
    EXPECT_EQ(dc->requests().size(), 2);
}

TEST_F(TormelTest, FailingSinkEndsTheCall)
{
    logOn();
    a->failOn = QStringLiteral("CommandComplete");
    QString text;
    // The call fails with 101, and the sink's own description, "boom", appears inside the text.
    EXPECT_EQ(call(QStringLiteral("ping"), {}, false, &text), ErrorNumberToHResult(101));
    EXPECT_EQ(text, QStringLiteral("Client-side exception \"boom\".\r\nTry to repeat the operation. In case it fails "
                                   "again, contact Zembra Support"));

    // A sink that fails while all are told stops the round: later sinks hear nothing.
    a->failOn = QStringLiteral("DataChanged");
    a->clear();
    b->clear();
    dc->script().add(ScriptedAnswer::answer(QStringLiteral("ping"), 7).with(QStringLiteral("ServerMessage"),
                                                                           QStringLiteral("sites=n1")));
    // This time the caller takes CommandComplete without error and fails on the DataChanged that
    // follows for all sinks. The number is again 101, and b, connected after a, is not reached.
    EXPECT_EQ(call(QStringLiteral("ping"), {}, false, &text), ErrorNumberToHResult(101));
    EXPECT_TRUE(b->events().isEmpty());
}

TEST_F(TormelTest, AbortFromTheWaitingThread)
{
    logOn();
    dc->script().add(ScriptedAnswer::answer(QStringLiteral("ping"), 0).stalled());
    // The caller's thread keeps processing events during the call: a timer of
    // its own aborts the request once the data centre holds it.
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Waits until the data centre really holds the request, so the abort meets a call that is
        // under way and waiting for its answer.
        if (dc->script().stalledCount() == 1) {
            // The call to abort is named by the address of its sink as ITormelEvents. The cast
            // must come before the conversion to a number, since the address of the whole object
            // may differ from that of its interface.
            tormel->Abort(reinterpret_cast<std::uintptr_t>(static_cast<ITormelEvents *>(a.get())));
            timer.stop();
        }
    });
    timer.start();
    QString text;
    EXPECT_EQ(call(QStringLiteral("ping"), {}, false, &text), ErrorNumberToHResult(1));
    EXPECT_TRUE(text.startsWith(QLatin1String("Network error: Connection aborted on request, 404. ")))
        << qPrintable(text);
    // An aborted request ends as a failed call with number 1. The sink gets no event for it, not
    // even CommandAborted.
    EXPECT_TRUE(a->events().isEmpty());
    dc->script().releaseStalls();
}

TEST_F(TormelTest, TwoModulesShareOneLogOn)
{
    // A second module on a thread of its own attaches to the running object.
    QThread other;
    other.start();
    // An object that lives on the second thread; functions invoked through it run there. It stands
    // for the second module's thread in the calls below.
    QObject home;
    home.moveToThread(&other);
    auto c = makeObject<RecordingSink>();
    ComPtr<ITormel> second;
    ULONG cookieC = 0;
    // Waits for the second thread, so the variables it fills through references are ready
    // afterwards. Sink c is connected from that thread, and its events are therefore expected
    // there.
    QMetaObject::invokeMethod(
        &home,
        [&] {
            second = activeOrNewInstance<ITormel>(CLASS_TormelMain);
            adviseSink<ITormelEvents>(second.get(), c.get(), &cookieC);
        },
        Qt::BlockingQueuedConnection);
    // Two interface pointers to one object may differ, for instance when one leads through a
    // proxy. COM identity is decided by IUnknown, so that is what is compared.
    ASSERT_EQ(second.as<IUnknown>().get(), tormel.as<IUnknown>().get());

    ASSERT_EQ(tormel->OpenSession(QStringLiteral("demo@zembra.test"), QStringLiteral("demo"), a.get()), S_OK);
    // Told before the call returned, each on its own thread.
    EXPECT_EQ(c->events(), QStringList({"Login()"}));
    EXPECT_EQ(c->threads(), QList<QThread *>({&other}));
    EXPECT_EQ(a->threads().first(), QThread::currentThread());

    // The second module's command carries the same session.
    HRESULT hr = E_FAIL;
    bool done = false;
    c->clear();
    // Queued without waiting, unlike the other two invocations. This thread has to go on
    // processing events while the second one is inside its call, which the wait below does.
    QMetaObject::invokeMethod(&home, [&] {
        hr = second->Communicate(QStringLiteral("ping"), QStringLiteral("&x=2"), c.get(), false);
        done = true;
    });
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return done; }, 20000));
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(c->events(), QStringList({"CommandComplete(ping)"}));
    EXPECT_EQ(c->threads(), QList<QThread *>({&other}));
    EXPECT_EQ(dc->requests().size(), 2);
    EXPECT_TRUE(dc->store().sessionAccount(dc->requests().last().session).has_value());
    bool v = false;
    second->Get_Logged(&v);
    EXPECT_TRUE(v);

    QMetaObject::invokeMethod(
        &home,
        [&] {
            unadviseSink<ITormelEvents>(second.get(), cookieC);
            second.reset();
        },
        Qt::BlockingQueuedConnection);
    other.quit();
    // The thread must have ended before the locals are destroyed: Qt aborts the program when a
    // QThread is destroyed while still running. The second module's pointer and connection were
    // given up on that thread beforehand.
    other.wait();
}

TEST_F(TormelTest, OneRequestAtATimeUntilItsHeadersArrive)
{
    logOn();
    dc->script().add(ScriptedAnswer::answer(QStringLiteral("slow"), 0).stalled());
    QThread other;
    other.start();
    QObject home;
    home.moveToThread(&other);
    auto c = makeObject<RecordingSink>();
    // Set on the second thread and polled from this one, hence atomic.
    std::atomic<bool> firstDone{false};
    QMetaObject::invokeMethod(&home, [&] {
        tormel->Communicate(QStringLiteral("slow"), {}, c.get(), false);
        firstDone = true;
    });
    // From here on the first request is certain to be in the data centre, so the ping below is the
    // later of the two.
    ASSERT_TRUE(dc->script().waitStalled(1, 10000));

    // While the first request waits for its headers, the second is not sent:
    // the data centre sees nothing new for a hundred ticks, then the first is answered.
    int ticks = 0;
    bool onlyTheFirst = true;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // logOn() emptied the log, so a size of 1 is the "slow" request alone. One tick that sees
        // more makes the flag false for good.
        onlyTheFirst = onlyTheFirst && dc->requests().size() == 1;
        if (++ticks == 100) {
            dc->script().releaseStalls();
            timer.stop();
        }
    });
    timer.start();
    // The timer runs inside this call, which processes events while it waits. At tick 100 it
    // releases the first reply and stops; only then can the ping be sent and the call return. A
    // count of exactly 100 afterwards shows that the call did not come back earlier.
    EXPECT_EQ(call(QStringLiteral("ping")), S_OK);
    EXPECT_EQ(ticks, 100);
    EXPECT_TRUE(onlyTheFirst);
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return firstDone.load(); }, 20000));
    EXPECT_EQ(c->events(), QStringList({"CommandComplete(slow)"}));
    other.quit();
    other.wait();
}

TEST_F(TormelTest, ThroughProxies)
{
    zb::testing::TestProxy proxy;
    ASSERT_TRUE(proxy.isListening());
    provider->config.Proxy_Mode = 2;
    provider->config.HTTP_Proxy = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    provider->config.HTTPS_Proxy = provider->config.HTTP_Proxy;
    proxy.requireCredentials("agent", "s3cret");
    provider->config.HTTP_Authentication = WordBool16True;
    provider->config.HTTP_UserName = QStringLiteral("agent");
    provider->config.HTTP_Password = QStringLiteral("s3cret");

    // TLS through a CONNECT tunnel, with the proxy log-on.
    ASSERT_EQ(tormel->OpenSession(QStringLiteral("demo@zembra.test"), QStringLiteral("demo"), a.get()), S_OK);
    EXPECT_TRUE(logged());
    auto seen = proxy.requests();
    // The tunnel hides its content: the proxy sees one CONNECT with the data centre's host and
    // port, and the log-on request itself appears in the data centre's log alone.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, "CONNECT");
    EXPECT_EQ(seen[0].target, QByteArray("127.0.0.1:") + QByteArray::number(dc->port()));
    EXPECT_EQ(seen[0].header("Proxy-Authorization"), "Basic " + QByteArray("agent:s3cret").toBase64());
    // Inside the tunnel the request names the absolute address.
    EXPECT_TRUE(dc->requests().last().target.startsWith("http://127.0.0.1:")) << dc->requests().last().target.constData();

    // A plain request through the proxy names the absolute address.
    ASSERT_EQ(call(QStringLiteral("ping")), S_OK);
    seen = proxy.requests();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_TRUE(seen[1].target.startsWith(QByteArray(dc->url().toLatin1() + "?command=ping&client=soft")));

    // A by-passed host is reached directly.
    provider->config.Proxy_Exclude = QStringLiteral("127.0.0.1");
    // The count stays at 2 because this ping does not pass through the proxy.
    ASSERT_EQ(call(QStringLiteral("ping")), S_OK);
    EXPECT_EQ(proxy.requests().size(), 2);

    // The proxy refuses other credentials.
    provider->config.HTTP_Password = QStringLiteral("wrong");
    QString text;
    EXPECT_EQ(call(QStringLiteral("ping"), {}, true, &text), ErrorNumberToHResult(1));
    EXPECT_EQ(text, QStringLiteral("SSL Network error: Proxy Authentication Required. Try to repeat this operation. "
                                   "In case it fails again, check your connection settings or contact your network "
                                   "administrator."));
    EXPECT_EQ(proxy.requests().last().answeredStatus, 407);
}

} // namespace

namespace {

// Run as a child process with "-trafflog -cookie:ie" by the test below.
TEST_F(TormelTest, DISABLED_SwitchesChild)
{
    // The folder comes from the parent test through the environment. Run by hand without it, the
    // test stops here, before it can write anything.
    const QString dump = qEnvironmentVariable("ZB_TORMEL_DUMP_DIR");
    ASSERT_FALSE(dump.isEmpty());
    // Moves the service's core path to the parent's temporary folder, where the parent then looks
    // for the DEBUG files. The certificate SetUp wrote is in the former folder, so it is written
    // again here.
    provider->corePath = dump;
    QFile ca(dump + QLatin1Char('/') + zb::testing::sharedCertificates().caHashName);
    ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
    ca.write(zb::testing::sharedCertificates().caPem);
    ca.close();

    // A lasting cookie of the data centre goes to the shared jar and comes back.
    dc->script().add(ScriptedAnswer::override(QStringLiteral("open"), 0).header("Set-Cookie", "pref=blue; path=/; max-age=3600"));
    // The same log-on made twice: first plain, with the fields given in the option, and then over
    // TLS by OpenSession. The parent counts on exactly this pair, one request for each transport.
    // The scripted cookie comes with the first answer.
    ASSERT_EQ(call(QStringLiteral("open"), QStringLiteral("&user=demo@zembra.test&password=demo")), S_OK);
    ASSERT_EQ(tormel->OpenSession(QStringLiteral("demo@zembra.test"), QStringLiteral("demo"), a.get()), S_OK);
    // The jar lies in the platform's core path, not in the folder the provider now reports. Its
    // entries are separated by tabs, with the value after the name.
    QFile jar(zb::platform::corePath() + QStringLiteral("/cookies.txt"));
    ASSERT_TRUE(jar.open(QIODevice::ReadOnly));
    EXPECT_TRUE(jar.readAll().contains("\tpref\tblue"));
    EXPECT_TRUE(dc->requests().last().cookie.endsWith("; pref=blue")) << dc->requests().last().cookie.constData();
}

// The switches are given on the command line, so this test starts its own program again with them
// and runs the one disabled test above. It then reads what that run left in the folder. The
// child's checks reach this test through its exit code.
TEST(TormelSwitches, TrafficDumpWithoutPasswordsAndSharedCookieJar)
{
    QTemporaryDir dump;
    ASSERT_TRUE(dump.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZB_TORMEL_DUMP_DIR"), dump.path());
    child.setProcessEnvironment(env);
    // googletest skips tests whose names begin with DISABLED_ unless told otherwise, so both the
    // flag and the exact filter are needed. The second switch is written with a slash and in
    // capitals, the first with a dash and in small letters.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=TormelTest.DISABLED_SwitchesChild"), QStringLiteral("-trafflog"),
                 QStringLiteral("/COOKIE:IE")});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().constData();

    const QDir debug(dump.path() + QStringLiteral("/DEBUG"));
    // The child made one plain and one TLS request, so there must be one header file and one
    // answer file for each transport.
    for (const char *kind : {"unsec.Header.", "unsec.Answer.", "sec.Header.", "sec.Answer."})
        EXPECT_EQ(debug.entryList({QLatin1String(kind) + QLatin1Char('*')}, QDir::Files).size(), 1) << kind;
    // Both requests were log-ons: one file, or two when the second began in the next second.
    const QStringList requests = debug.entryList({QStringLiteral("Request.*")}, QDir::Files);
    ASSERT_FALSE(requests.isEmpty());
    for (const QString &name : requests) {
        // The name holds a year of four digits and five groups of two digits, down to the second.
        // Log-ons within the same second thus share a name.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Request\\.\\d{4}(\\.\\d\\d){5}$")).match(name).hasMatch())
            << qPrintable(name);
        QFile f(debug.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        EXPECT_TRUE(text.contains("command=open")) << text.constData();
        // The mask has five stars for the four letters of "demo", so it does not follow the
        // password's length. As one file may hold both log-ons, a single masked password is not
        // enough; the next check rules out a plain one beside it.
        EXPECT_TRUE(text.contains("password=*****"));
        EXPECT_FALSE(text.contains("password=demo"));
    }
}

} // namespace
