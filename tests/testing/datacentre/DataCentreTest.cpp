/*
 * Drives the local data centre in-process over real HTTP and TLS connections, and then the built
 * zbdatacentre program as a child process. The fixture starts a data centre for each of its tests;
 * its request helpers flatten an outcome into a plain reply, whose body is then read line by line
 * by name. What the wire doesn't show, such as open sessions, the request log and stalled
 * requests, is checked or arranged directly on the data centre object, so those tests mix client
 * calls with direct access to the store and the script. The wire format tests need no server and
 * call the parsing functions themselves.
 */
#include "testing/datacentre/DataCentre.h"
#include "testing/datacentre/Store.h"
#include "testing/gtest/TestSupport.h"
#include "tests/testing/datacentre/DataCentreSupport.h"

#include "platform/core/CorePath.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <httplib.h>

#include <gtest/gtest.h>

#include <random>
#include <thread>

using namespace zb::testing;

namespace {

// The static initialiser writes the authority's certificate once per process, on the first call;
// later calls return the same path. The path comes back even if the file could not be opened, and
// the trouble then shows as a failed secure request.
QString caFile()
{
    static const QString path = [] {
        QString file = zb::platform::corePath() + QStringLiteral("/ca.pem");
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.write(sharedCertificates().caPem);
        return file;
    }();
    return path;
}

// A request's outcome detached from httplib. When no response came at all, failed is true and
// httpStatus stays 0; an HTTP error such as 503 is still a response and leaves failed false.
struct Reply
{
    int httpStatus = 0;
    QByteArray body;
    QByteArray setCookie;
    bool failed = false;
};

Reply toReply(const httplib::Result &res)
{
    Reply r;
    // An empty result holds no response, so this check has to come before anything is read through
    // res.
    if (!res) {
        r.failed = true;
        return r;
    }
    r.httpStatus = res->status;
    r.body = QByteArray::fromStdString(res->body);
    // Without such a header this is an empty string, which the log-on tests read as "no session
    // was given".
    r.setCookie = QByteArray::fromStdString(res->get_header_value("Set-Cookie"));
    return r;
}

// Answer lines as a map, for reading single keys.
QMap<QByteArray, QByteArray> lines(const QByteArray &body)
{
    // Read with operator[], a name the answer lacks gives an empty value, just like a line with
    // nothing after its '='.
    return answerLines(body);
}

class DataCentreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DataCentreOptions o;
        o.demo = true;
        dc = startedDataCentre(o);
        // A fatal failure here makes googletest skip the test body, which uses dc without checking
        // it.
        ASSERT_TRUE(dc);
    }

    // The query goes into the address as given, so a caller encodes its own values. Each call
    // makes a new client and thus a new connection; an empty cookie sends no Cookie header.
    Reply get(const std::string &query, const std::string &cookie = {}, bool secure = false)
    {
        httplib::Headers h;
        if (!cookie.empty())
            h.emplace("Cookie", cookie);
        const std::string path = "/service?" + query;
        if (secure) {
            httplib::SSLClient c("127.0.0.1", dc->port());
            // Verification is on, so a secure request succeeds only when the served certificate
            // chains to the shared test authority.
            c.set_ca_cert_path(caFile().toStdString());
            c.enable_server_certificate_verification(true);
            return toReply(c.Get(path, h));
        }
        httplib::Client c("127.0.0.1", dc->port());
        return toReply(c.Get(path, h));
    }

    Reply post(const std::string &body, const std::string &cookie = {})
    {
        httplib::Client c("127.0.0.1", dc->port());
        httplib::Headers h;
        if (!cookie.empty())
            h.emplace("Cookie", cookie);
        return toReply(c.Post("/service", h, body, "application/x-www-form-urlencoded"));
    }

    std::unique_ptr<DataCentre> dc;
};

TEST_F(DataCentreTest, LogOnOverTlsAndPlainOnOnePort)
{
    // The cookie sent here names no open session. Log-on must work all the same and hand out a
    // session of its own.
    const Reply open = get("command=open&client=soft&language=0409&&user=demo@zembra.test&password=demo",
                           "Tormel=ZBK", true);
    ASSERT_FALSE(open.failed);
    EXPECT_EQ(open.httpStatus, 200);
    auto a = lines(open.body);
    EXPECT_EQ(a["SessionStatus"], "0");
    EXPECT_EQ(a["CommandConfirm"], "open");
    ASSERT_TRUE(open.setCookie.startsWith("Tormel=")) << open.setCookie.constData();
    // 7 is the length of "Tormel=". With "Tormel=abc; Path=/" the ';' is at 10, so 3 characters
    // from 7 on give "abc". The slice relies on a ';' following the value.
    const QByteArray session = open.setCookie.sliced(7, open.setCookie.indexOf(';') - 7);
    ASSERT_TRUE(dc->store().sessionAccount(session).has_value());

    // A plain request on the same port carries the session; "close" ends it.
    const Reply close = get("command=close&client=soft&language=0409&", "Tormel=" + session.toStdString());
    EXPECT_EQ(lines(close.body)["SessionStatus"], "0");
    EXPECT_FALSE(dc->store().sessionAccount(session).has_value());

    // The log keeps each session as the client sent it, valid or not, hence "ZBK" for the first
    // request.
    const auto log = dc->requests();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].secure);
    EXPECT_EQ(log[0].session, "ZBK");
    EXPECT_FALSE(log[1].secure);
    EXPECT_EQ(log[1].session, session);
}

TEST_F(DataCentreTest, LogOnRefusals)
{
    struct Case
    {
        const char *user;
        const char *password;
        const char *status;
    } cases[] = {
        {"demo@zembra.test", "wrong", "3"},
        {"DEMO@zembra.test", "demo", "0"}, // e-mail addresses ignore letter case
        {"nobody@zembra.test", "demo", "2"},
        {"", "", "2"},
        // One encoding is decoded once; a value encoded twice is not the user.
        {"demo%40zembra.test", "demo", "0"},
        {"demo%2540zembra.test", "demo", "2"},
    };
    for (const Case &c : cases) {
        const Reply r = get(std::string("command=open&&user=") + c.user + "&password=" + c.password, {}, true);
        const auto a = lines(r.body);
        EXPECT_EQ(a["SessionStatus"], c.status) << c.user << " " << c.password;
        // A cookie is expected exactly when the status is "0". The std::string is needed because
        // comparing two const char pointers would compare addresses.
        EXPECT_EQ(r.setCookie.isEmpty(), std::string(c.status) != "0");
        if (std::string(c.status) != "0") {
            EXPECT_FALSE(a["SessionMessage"].isEmpty());
        }
    }
}

TEST_F(DataCentreTest, SessionAndUnknownCommands)
{
    dc->commands().add("ping", {true, [](CommandContext &c) {
                                    c.answer.set(QStringLiteral("echo"), c.request.fieldText("text"));
                                }});
    // No cookie and a cookie naming no open session are refused alike, with status 6.
    EXPECT_EQ(lines(get("command=ping&text=x").body)["SessionStatus"], "6");
    EXPECT_EQ(lines(get("command=ping&text=x", "Tormel=ZBK").body)["SessionStatus"], "6");

    // Opening the session in the store saves a log-on over TLS. The unrelated cookie in front
    // checks that Tormel is found among several.
    const QByteArray token = dc->store().openSession(dc->store().ensureDemoAccount());
    const std::string cookie = "other=1; Tormel=" + token.toStdString();
    // A value is decoded exactly once: the client encodes it once, and its
    // escaping of the whole address keeps those escapes.
    auto a = lines(get("command=ping&&text=a%20b%2Bc%26%3D%25", cookie).body);
    EXPECT_EQ(a["SessionStatus"], "0");
    // Had the query been decoded before it was split, the %26 would have ended the value at "a
    // b+c".
    EXPECT_EQ(a["echo"], "a b+c&=%");
    a = lines(get("command=ping&&text=a%2520b", cookie).body);
    EXPECT_EQ(a["echo"], "a%20b"); // encoded twice: stays encoded once
    // A POST body is not escaped by the client, so it is not decoded first.
    a = lines(post("command=ping&client=soft&language=0409&&text=a%20b+c", cookie).body);
    EXPECT_EQ(a["echo"], "a b+c");

    a = lines(get("command=nosuch", cookie).body);
    EXPECT_EQ(a["SessionStatus"], "2001");
    EXPECT_EQ(a["CommandConfirm"], "nosuch");
}

TEST(WireForm, FieldsAndDecoding)
{
    // There are seven pieces between the '&' signs, but six fields are expected. Only the first
    // '=' of a piece separates, so v keeps "a=b".
    const WireFields f = parseFields("command=news&client=soft&&crc=0A1B&flag&=x&v=a=b");
    ASSERT_EQ(f.size(), 6);
    EXPECT_EQ(fieldValue(f, "CRC"), "0A1B");
    EXPECT_EQ(fieldValue(f, "flag"), "");
    // An empty and a null QByteArray both compare equal to "", so isNull is what tells a field
    // without a value from a missing one.
    EXPECT_FALSE(fieldValue(f, "flag").isNull());
    EXPECT_TRUE(fieldValue(f, "missing").isNull());
    EXPECT_EQ(fieldValue(f, "v"), "a=b");

    const struct
    {
        const char *in;
        const char *out;
    } decode[] = {
        {"a%20b", "a b"}, {"a+b", "a+b"}, {"%2b%2B", "++"}, {"100%", "100%"},
        {"%4", "%4"},     {"%zz", "%zz"}, {"%e2%82%ac", "\xe2\x82\xac"},
    };
    // Broken or cut-off escapes stay as they are, and '+' is not turned into a space.
    for (const auto &c : decode)
        EXPECT_EQ(percentDecode(c.in), QByteArray(c.out)) << c.in;

    CommandAnswer answer;
    answer.status = 7;
    // Each line break character becomes one space, so "\r\n" gives two. The message thus stays on
    // its own line and can't begin another name=value line.
    answer.message = QStringLiteral("two\r\nlines");
    answer.serverMessage = QStringLiteral("groups=n1");
    answer.set(QStringLiteral("a"), QStringLiteral("1"));
    answer.set(QStringLiteral("b"), QStringLiteral("2"));
    // Names ignore letter case here: this replaces the value of "a" but keeps its spelling and its
    // place, so a=3 still comes before b=2.
    answer.set(QStringLiteral("A"), QStringLiteral("3"));
    EXPECT_EQ(answer.body(QStringLiteral("sites")),
              "SessionStatus=7\r\nSessionMessage=two  lines\r\nServerMessage=groups=n1\r\n"
              "CommandConfirm=sites\r\na=3\r\nb=2\r\n");
}

TEST(WireForm, ParsersSurviveAnyInput)
{
    // The fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        QByteArray input(int(rng() % 64), Qt::Uninitialized);
        // About two thirds of the characters come from the seven that matter to the parser, so
        // separators and half-finished escapes are frequent; the rest are arbitrary bytes. Lengths
        // run from 0 to 63.
        for (char &c : input)
            c = rng() % 3 ? "&=%0aF+"[rng() % 7] : char(rng() % 256);
        for (const WireField &f : parseFields(input)) {
            EXPECT_FALSE(f.name.contains('&'));
            EXPECT_LE(percentDecode(f.value).size(), f.value.size());
        }
    }
}

TEST_F(DataCentreTest, ScriptedReplies)
{
    // "open" goes over TLS only.
    const std::string q = "command=open&&user=demo@zembra.test&password=demo";
    dc->script().add(ScriptedAnswer::answer(QStringLiteral("open"), 5, QStringLiteral("Denied"))
                         .with(QStringLiteral("ServerMessage"), QStringLiteral("m"))
                         .with(QStringLiteral("extra"), QStringLiteral("x"))
                         .repeat(2));
    for (int i = 0; i < 2; ++i) {
        auto a = lines(get(q, {}, true).body);
        EXPECT_EQ(a["SessionStatus"], "5");
        EXPECT_EQ(a["SessionMessage"], "Denied");
        EXPECT_EQ(a["ServerMessage"], "m");
        EXPECT_EQ(a["extra"], "x");
    }
    // Used up: the real command answers again.
    EXPECT_EQ(lines(get(q, {}, true).body)["SessionStatus"], "0");

    // An override keeps what the handler did (the session) and changes the status.
    dc->script().add(ScriptedAnswer::override(QStringLiteral("open"), 7)
                         .with(QStringLiteral("ServerMessage"), QStringLiteral("groups=n1")));
    Reply r = get(q, {}, true);
    EXPECT_EQ(lines(r.body)["SessionStatus"], "7");
    // This value comes from the real handler, which shows that it ran before its status was
    // replaced.
    EXPECT_EQ(lines(r.body)["timezone"], "GMT");
    EXPECT_TRUE(r.setCookie.startsWith("Tormel="));

    // A raw answer is sent byte for byte: the spaces around the 0 must arrive unchanged.
    dc->script().add(ScriptedAnswer::raw(QString(), "SessionStatus= 0 \r\n").header("Set-Cookie", "k=v"));
    r = get("command=any");
    EXPECT_EQ(r.body, "SessionStatus= 0 \r\n");
    EXPECT_EQ(r.setCookie, "k=v");

    dc->script().add(ScriptedAnswer::html(QStringLiteral("news"), "<HTML><body>busy</body></HTML>"));
    r = get("command=news");
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_TRUE(r.body.startsWith("<HTML>"));

    dc->script().add(ScriptedAnswer::httpError(QStringLiteral("news"), 503));
    EXPECT_EQ(get("command=news").httpStatus, 503);

    dc->script().add(ScriptedAnswer::drop(QStringLiteral("news")));
    // A dropped connection yields no response at all, unlike the 503 above.
    EXPECT_TRUE(get("command=news").failed);
}

TEST_F(DataCentreTest, StallEndsWhenReleased)
{
    dc->script().add(ScriptedAnswer::answer(QStringLiteral("news"), 0).stalled());
    // Written by the client thread and read here only after join, so it needs no lock.
    Reply r;
    std::thread client([&] { r = get("command=news"); });
    // The request is known to wait once the script counts it.
    ASSERT_TRUE(dc->script().waitStalled(1, 10000));
    // This has to come before join, which would otherwise wait on a reply that is still being held
    // back.
    dc->script().releaseStalls();
    client.join();
    EXPECT_EQ(lines(r.body)["SessionStatus"], "0");
}

TEST(DataCentreProgram, HelpListsEveryOption)
{
    QProcess p;
    p.start(builtFile(QStringLiteral("zbdatacentre")), {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    for (const char *option : {"--port", "--tls-port", "--cert", "--key", "--data", "--demo", "--make-cert",
                               "--admin", "--help"}) {
        // Each option starts a line of its own with its text beside it.
        const QRegularExpression line(QStringLiteral("\\n  %1[ ,].*\\w").arg(QRegularExpression::escape(QLatin1String(option))));
        // The option must follow a line break and two spaces and be followed by a space or comma,
        // so "--port" can't be satisfied by the "--tls-port" line.
        EXPECT_TRUE(line.match(text).hasMatch()) << option;
    }
}

TEST(DataCentreProgram, RunsKeepsDataAndStops)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString certs = dir.filePath(QStringLiteral("certs"));

    QProcess make;
    make.start(builtFile(QStringLiteral("zbdatacentre")), {QStringLiteral("--make-cert"), certs});
    ASSERT_TRUE(make.waitForFinished(30000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().constData();
    for (const char *name : {"ca.pem", "datacentre.crt", "datacentre.key"})
        EXPECT_TRUE(QFile::exists(certs + QLatin1Char('/') + QLatin1String(name))) << name;
    // OpenSSL finds an authority in a certificate folder by a hashed name ending in ".0".
    EXPECT_EQ(QDir(certs).entryList({QStringLiteral("*.0")}).size(), 1);

    // Both runs share one data folder. The second starts without --demo, so its log-on succeeds
    // only if the account was kept on disk.
    for (int run = 0; run < 2; ++run) {
        QProcess p;
        QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data,
                         QStringLiteral("--cert"), certs + QStringLiteral("/datacentre.crt"),
                         QStringLiteral("--key"), certs + QStringLiteral("/datacentre.key")};
        if (run == 0)
            args << QStringLiteral("--demo"); // the second run finds the account in its data
        p.start(builtFile(QStringLiteral("zbdatacentre")), args);
        ASSERT_TRUE(p.waitForStarted(10000));
        // The wait also ends when the program exits early; the line is then checked below instead
        // of the full time being waited out.
        ASSERT_TRUE(processEventsUntil([&] { return p.canReadLine() || p.state() != QProcess::Running; }, 30000));
        const QByteArray line = p.readLine().trimmed();
        ASSERT_TRUE(line.startsWith("listening: http://127.0.0.1:")) << line.constData();
        // Port 0 lets the system choose, so the real port is read from the output: "40123/service"
        // is left after the prefix, and the part before '/' gives 40123.
        const int port = line.mid(int(qstrlen("listening: http://127.0.0.1:"))).split('/').first().toInt();

        httplib::SSLClient c("127.0.0.1", port);
        // The program serves the certificate made above, so its own authority is needed here, not
        // the shared one.
        c.set_ca_cert_path(QString(certs + QStringLiteral("/ca.pem")).toStdString());
        c.enable_server_certificate_verification(true);
        auto res = c.Get("/service?command=open&&user=demo@zembra.test&password=demo");
        ASSERT_TRUE(res);
        EXPECT_EQ(lines(QByteArray::fromStdString(res->body))["SessionStatus"], "0") << "run " << run;

        p.terminate();
        ASSERT_TRUE(p.waitForFinished(10000));
        // On Unix terminate sends SIGTERM. NormalExit shows that the program ended by itself and
        // was not killed by the signal.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }
}

} // namespace
