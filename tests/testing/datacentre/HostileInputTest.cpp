// The data centre against broken and hostile clients: record counts, bodies
// (declared or chunked), the request log, slow and idle connections and the
// server slots they may take, descriptors running out, the secure-only
// commands, sessions, key files and the data file's modes, page ids at the
// 64-bit limit and the stop signal. Limits are shrunk through the options, so each case is
// small and quick.
#include "testing/datacentre/DataCentre.h"
#include "testing/datacentre/PortDemux.h"
#include "testing/datacentre/ProjectsStore.h"
#include "testing/datacentre/Store.h"
#include "tests/testing/datacentre/DataCentreSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <httplib.h>
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <dirent.h>
#include <limits>
#include <atomic>
#include <thread>
#include <vector>

using namespace zb::testing;

namespace {

// A raw connection to 127.0.0.1:port; its reads give up after 5 s.
class RawConnection
{
public:
    explicit RawConnection(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval tv{5, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    ~RawConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return m_connected; }
    bool send(const QByteArray &bytes) { return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size(); }
    // Everything until the server closes: empty with *closed false when
    // the read timed out instead.
    QByteArray readToEnd(bool *closed)
    {
        QByteArray out;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n > 0) {
                out.append(buf, n);
                continue;
            }
            *closed = n == 0 || errno == ECONNRESET;
            return out;
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

QMap<QByteArray, QByteArray> answerLines(const std::string &body)
{
    return zb::testing::answerLines(QByteArray::fromStdString(body));
}

class HostileInputTest : public ::testing::Test
{
protected:
    void start(DataCentreOptions o = {})
    {
        dc = startedDataCentre(o);
        ASSERT_TRUE(dc);
        ProjectsStore ps(dc->store());
        Account a;
        a.email = QStringLiteral("web@master.test");
        a.password = QStringLiteral("secret");
        a.cipherKey = QStringLiteral("k3y");
        account = dc->store().addAccount(a);
        Site s;
        s.accountId = account;
        s.folderId = ps.addFolder(account, QStringLiteral("Sites"));
        s.url = QStringLiteral("http://one.test/");
        s.statAction = 1;
        site = ps.addSite(s);
        session = dc->store().openSession(account);
    }

    httplib::Result post(const std::string &body)
    {
        httplib::Client c("127.0.0.1", dc->port());
        c.set_read_timeout(5);
        c.set_connection_timeout(5);
        return c.Post("/service", {{"Cookie", "Tormel=" + session.toStdString()}}, body,
                      "application/x-www-form-urlencoded");
    }

    httplib::Result get(const std::string &query, bool secure = false)
    {
        const httplib::Headers h{{"Cookie", "Tormel=" + session.toStdString()}};
        if (secure) {
            httplib::SSLClient c("127.0.0.1", dc->port());
            c.enable_server_certificate_verification(false);
            c.set_read_timeout(5);
            return c.Get("/service?" + query, h);
        }
        httplib::Client c("127.0.0.1", dc->port());
        c.set_read_timeout(5);
        c.set_connection_timeout(5);
        return c.Get("/service?" + query, h);
    }

    std::unique_ptr<DataCentre> dc;
    qint64 account = 0;
    qint64 site = 0;
    QByteArray session;
};

} // namespace

TEST_F(HostileInputTest, AHugeRecordCountIsRefusedBeforeTheStoreIsLocked)
{
    DataCentreOptions o;
    o.maxRecords = 50;
    start(o);
    for (const char *command : {"save_pages", "save_pgroups"}) {
        // A count near the 64-bit limit used to run a loop of that length
        // inside a transaction, under the lock every request waits on.
        const auto r = post(std::string("command=") + command + "&client=soft&language=0409&&id_site="
                            + std::to_string(site) + "&RECC=9223372036854775807&pg_1=n,5,a,");
        ASSERT_TRUE(r) << command;
        const auto a = answerLines(r->body);
        EXPECT_EQ(a["SessionStatus"], "2019") << command;
        EXPECT_EQ(a["CommandConfirm"], command);
        // Within the limit the rows are saved.
        const auto ok = post(std::string("command=") + command + "&client=soft&language=0409&&id_site="
                             + std::to_string(site) + "&RECC=50&pg_1=n,5,a,&ids_1=1,0,Group");
        ASSERT_TRUE(ok);
        const QByteArray status = answerLines(ok->body)["SessionStatus"];
        EXPECT_TRUE(status == "0" || status == "7") << ok->body; // 7: a change notice rides along
    }
    ProjectsStore ps(dc->store());
    EXPECT_EQ(ps.pages(site).size(), 1);
    EXPECT_EQ(ps.pageGroups(site).size(), 1);
}

TEST_F(HostileInputTest, BodiesAndTheRequestLogAreBounded)
{
    DataCentreOptions o;
    o.maxBodyBytes = 4096;
    o.requestLogCount = 3;
    o.requestLogBytes = 2500;
    start(o);
    const std::string prefix = "command=unsupp&client=soft&language=0409&&data=";
    const auto big = post(prefix + std::string(5000, 'x'));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    for (int i = 0; i < 6; ++i) {
        const auto r = post(prefix + std::string(900, char('a' + i)));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
    const QList<RecordedRequest> log = dc->requests();
    qint64 bytes = 0;
    for (const RecordedRequest &r : log)
        bytes += r.body.size();
    ASSERT_EQ(log.size(), 2); // three would hold more than 2500 bytes
    EXPECT_LE(bytes, 2500);
    EXPECT_TRUE(log.last().body.endsWith("fff")); // the latest are kept
    EXPECT_TRUE(log.first().body.endsWith("eee"));
}

TEST_F(HostileInputTest, SlowClientsNeitherBlockServiceNorHoldTheirConnections)
{
    DataCentreOptions o;
    o.front.requestMs = 400;
    o.front.firstByteMs = 400;
    start(o);
    // More trickling clients than the server library has threads by default.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 12; ++i) {
        slow.push_back(std::make_unique<RawConnection>(dc->port()));
        ASSERT_TRUE(slow.back()->connected());
        ASSERT_TRUE(slow.back()->send("GET /service?command=unsupp HTTP/1.1\r\nHost: x\r\n"));
    }
    const auto r = get("command=unsupp&client=soft&language=0409");
    ASSERT_TRUE(r) << "a well-behaved client was not served";
    EXPECT_EQ(r->status, 200);
    // A request that does not arrive whole in time is cut off, and so is a
    // connection that never says a word.
    for (auto &c : slow) {
        bool closed = false;
        c->readToEnd(&closed);
        EXPECT_TRUE(closed);
    }
    RawConnection silent(dc->port());
    bool closed = false;
    EXPECT_TRUE(silent.readToEnd(&closed).isEmpty());
    EXPECT_TRUE(closed);
}

TEST_F(HostileInputTest, ConnectionsBeyondTheLimitAreTurnedAwayWithServerBusy)
{
    DataCentreOptions o;
    o.front.maxConnections = 3;
    start(o);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawConnection>(dc->port()));
        ASSERT_TRUE(held.back()->send("G")); // past the first byte, then idle
    }
    // The fourth is answered and closed at once, whatever it sends.
    for (int i = 0; i < 100 && dc->front()->activeConnections() < 3; ++i)
        ::usleep(10000);
    ASSERT_EQ(dc->front()->activeConnections(), 3);
    RawConnection extra(dc->port());
    bool closed = false;
    EXPECT_TRUE(extra.readToEnd(&closed).startsWith("HTTP/1.1 503 "));
    EXPECT_TRUE(closed);
    EXPECT_EQ(dc->front()->refusedConnections(), 1);

    // Once one goes, a new client is served again.
    held.pop_back();
    for (int i = 0; i < 100 && dc->front()->activeConnections() > 2; ++i)
        ::usleep(10000);
    const auto r = get("command=unsupp&client=soft&language=0409");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST(PortDemux, OutOfDescriptorsItPausesInsteadOfSpinning)
{
    PortDemux front(0, 0);
    QString error;
    ASSERT_TRUE(front.start(0, &error)) << qPrintable(error);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); // connected below
    ASSERT_GE(fd, 0);

    // Fill every descriptor the process may have.
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    int highest = 0;
    if (DIR *d = ::opendir("/proc/self/fd")) {
        while (const dirent *e = ::readdir(d))
            highest = std::max(highest, std::atoi(e->d_name));
        ::closedir(d);
    }
    rlimit low = old;
    low.rlim_cur = rlim_t(highest + 4);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int f; (f = ::dup(0)) >= 0;)
        filler.push_back(f);

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(front.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0); // queued, not accepted
    for (int i = 0; i < 500 && front.acceptFailures() == 0; ++i)
        ::usleep(1000);
    timespec before{}, after{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    ::usleep(500000);
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const int failures = front.acceptFailures();

    for (int f : filler)
        ::close(f);
    ::setrlimit(RLIMIT_NOFILE, &old);
    const double cpu = double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
    EXPECT_GE(failures, 1);
    EXPECT_LE(failures, 20); // a pause of 100 ms between attempts, not a busy loop
    EXPECT_LT(cpu, 0.25);
    // With descriptors back, the queued connection is taken (and, with no
    // target for its protocol, closed).
    ASSERT_EQ(::send(fd, "G", 1, MSG_NOSIGNAL), 1);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n; // closed, not timed out
    ::close(fd);
}

TEST_F(HostileInputTest, CommandsThatCarrySecretsAreRefusedOverPlainHttp)
{
    start();
    struct Case
    {
        const char *query;
        const char *command;
    };
    const Case cases[] = {
        {"command=open&client=soft&language=0409&&user=web%40master.test&password=secret", "open"},
        {"command=save_pass&client=soft&language=0409&&email=web%40master.test&password=new", "save_pass"},
        {"command=check_master&client=soft&language=0409&&id_res=1&master=m", "check_master"},
    };
    for (const Case &c : cases) {
        const auto plain = get(c.query);
        ASSERT_TRUE(plain) << c.command;
        const auto a = answerLines(plain->body);
        EXPECT_EQ(a["SessionStatus"], "2016") << c.command;
        EXPECT_FALSE(a.contains("cipher_key")) << c.command;
        EXPECT_FALSE(plain->has_header("Set-Cookie")) << c.command;
    }
    const auto secure = get(cases[0].query, true);
    ASSERT_TRUE(secure);
    const auto a = answerLines(secure->body);
    EXPECT_EQ(a["cipher_key"], "k3y");
    EXPECT_TRUE(secure->has_header("Set-Cookie"));
    EXPECT_EQ(dc->store().account(account)->password, QStringLiteral("secret"));
}

TEST_F(HostileInputTest, ASessionUnusedForTooLongIsClosed)
{
    DataCentreOptions o;
    o.sessionIdleSeconds = 600;
    start(o);
    const auto live = get("command=groups&client=soft&language=0409");
    ASSERT_TRUE(live);
    EXPECT_NE(answerLines(live->body)["SessionStatus"], "6");
    // Last used eleven minutes ago.
    dc->store().exec(QStringLiteral("UPDATE sessions SET opened = opened - 660 WHERE token = ?"), {session});
    const auto stale = get("command=groups&client=soft&language=0409");
    ASSERT_TRUE(stale);
    EXPECT_EQ(answerLines(stale->body)["SessionStatus"], "6");
    EXPECT_TRUE(dc->store().query(QStringLiteral("SELECT 1 FROM sessions WHERE token = ?"), {session}).isEmpty());
}

TEST_F(HostileInputTest, PageIdsStayIntegersAtThe64BitLimit)
{
    start();
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    ProjectsStore ps(dc->store());
    ps.setPage(site, max - 5, QStringLiteral("last pages"));
    auto nextType = [&] {
        return dc->store().query(QStringLiteral("SELECT typeof(next_page_id), next_page_id FROM sites WHERE id = ?"), {site})[0];
    };
    EXPECT_EQ(nextType()[0].toString(), QStringLiteral("integer"));
    auto reserve = [&](int count) {
        const auto r = get("command=pre_pages&client=soft&language=0409&&id_site=" + std::to_string(site)
                           + "&count=" + std::to_string(count));
        return r ? answerLines(r->body) : QMap<QByteArray, QByteArray>();
    };
    EXPECT_EQ(reserve(10)["SessionStatus"], "2017"); // would pass the limit
    EXPECT_EQ(nextType()[1].toLongLong(), max - 4);
    const auto granted = reserve(4);
    EXPECT_EQ(granted["first_id"], QByteArray::number(max - 4));
    EXPECT_EQ(granted["last_id"], QByteArray::number(max - 1));
    EXPECT_EQ(reserve(1)["SessionStatus"], "2017");
    EXPECT_EQ(nextType()[0].toString(), QStringLiteral("integer"));
    EXPECT_EQ(nextType()[1].toLongLong(), max);
    EXPECT_THROW(ps.setPage(site, max, QStringLiteral("beyond")), CommandRefused);
    EXPECT_EQ(nextType()[0].toString(), QStringLiteral("integer"));
}

TEST(DataCentreCertificates, TheKeyIsReadableByItsOwnerOnly)
{
    QTemporaryDir dir;
    const mode_t old = ::umask(022);
    QString error;
    const bool written = writeCertificateSet(sharedCertificates(), dir.path(), &error);
    ::umask(old);
    ASSERT_TRUE(written) << qPrintable(error);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("datacentre.key"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("datacentre.crt"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u); // the certificate is public
}

TEST(DataCentreProgram, StopsOnSigtermWhileClientsHoldConnections)
{
    QTemporaryDir dir;
    QProcess server;
    server.start(QStringLiteral(ZB_BIN_DIR "/zbdatacentre"),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dir.path()});
    ASSERT_TRUE(server.waitForStarted(10000));
    ASSERT_TRUE(server.waitForReadyRead(10000));
    const QByteArray line = server.readLine().trimmed(); // "listening: http://127.0.0.1:PORT/service"
    const qsizetype colon = line.lastIndexOf(':');
    const quint16 port = quint16(line.mid(colon + 1, line.indexOf('/', colon) - colon - 1).toUInt());
    ASSERT_NE(port, 0) << line.constData();

    // Clients in the middle of their requests, and one that sent a single byte.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(held.back()->send(i == 0 ? QByteArray("P") : QByteArray("POST /service HTTP/1.1\r\nContent-Length: 100\r\n\r\nco")));
    }
    {
        // Served once the others are waiting.
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(5);
        const auto r = c.Get("/service?command=unsupp");
        ASSERT_TRUE(r);
    }
    ::kill(pid_t(server.processId()), SIGTERM);
    EXPECT_TRUE(server.waitForFinished(5000)) << "zbdatacentre ignored SIGTERM";
    if (server.state() != QProcess::NotRunning) {
        server.kill();
        server.waitForFinished(5000);
    }
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
}

namespace {

// The status line of an answer, or empty when none came.
QByteArray statusLine(const QByteArray &answer)
{
    return answer.left(answer.indexOf("\r\n"));
}

QByteArray chunk(const QByteArray &bytes)
{
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

// Sets the process's umask for a scope.
class Umask
{
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

mode_t modeOf(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

} // namespace

TEST_F(HostileInputTest, BodiesBeyondTheLimitAreRefusedBeforeTheyArriveWhole)
{
    DataCentreOptions o;
    o.maxBodyBytes = 4096;
    start(o);
    const QByteArray form = "command=unsupp&client=soft&language=0409&&data=";
    const QByteArray chunkedHead = "POST /service HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                                   "Content-Type: application/x-www-form-urlencoded\r\n\r\n";
    struct Case
    {
        const char *name;
        QByteArray request; // never finished where the answer must come first
        const char *status;
    };
    const Case cases[] = {
        // Chunks past the limit, and more announced: answered at the limit,
        // not after the body (which never ends here).
        {"chunked", chunkedHead + chunk(form + QByteArray(2000, 'a')) + chunk(QByteArray(2000, 'b'))
                        + chunk(QByteArray(2000, 'c')),
         "HTTP/1.1 413 "},
        // A declared length past the limit: answered before any of the body.
        {"declared", "POST /service HTTP/1.1\r\nHost: x\r\nContent-Length: 419430400\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\n\r\n",
         "HTTP/1.1 413 "},
        {"no length", "POST /service HTTP/1.1\r\nHost: x\r\nContent-Length: 12x\r\n\r\n", "HTTP/1.1 400 "},
        // Within the limit a chunked body is served.
        {"chunked within", chunkedHead + chunk(form + QByteArray(1000, 'd')) + chunk(QByteArray(1000, 'e')) + "0\r\n\r\n",
         "HTTP/1.1 200 "},
    };
    for (const Case &c : cases) {
        RawConnection raw(dc->port());
        ASSERT_TRUE(raw.connected()) << c.name;
        ASSERT_TRUE(raw.send(c.request)) << c.name;
        bool closed = false;
        const QByteArray answer = raw.readToEnd(&closed);
        EXPECT_TRUE(statusLine(answer).startsWith(c.status)) << c.name << ": " << answer.left(200).constData();
        EXPECT_TRUE(closed) << c.name;
    }
    // Only the body within the limit reached a command.
    const QList<RecordedRequest> log = dc->requests();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].body.size(), form.size() + 2000);
    const auto r = get("command=unsupp&client=soft&language=0409");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST_F(HostileInputTest, IdleAndTricklingConnectionsLeaveTheServerToOthers)
{
    DataCentreOptions o;
    o.front.maxServed = 2;
    start(o);
    // More than the front used to hold at all, and far more than the server
    // serves at once: none of them has a whole request, so none reaches it.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 48; ++i) {
        held.push_back(std::make_unique<RawConnection>(dc->port()));
        ASSERT_TRUE(held.back()->connected());
        if (i % 6 == 0) {
            ASSERT_TRUE(held.back()->send("GET /service?command=unsupp HTTP/1.1\r\nHo"));
        }
    }
    for (int i = 0; i < 500 && dc->front()->activeConnections() < 48; ++i)
        ::usleep(10000);
    EXPECT_EQ(dc->front()->activeConnections(), 48);
    EXPECT_EQ(dc->front()->servedConnections(), 0);
    for (int i = 0; i < 3; ++i) {
        const auto r = get("command=unsupp&client=soft&language=0409");
        ASSERT_TRUE(r) << "request " << i << " was not served";
        EXPECT_EQ(r->status, 200);
    }
    EXPECT_EQ(dc->front()->refusedConnections(), 0);
}

TEST_F(HostileInputTest, WholeRequestsBeyondTheServedLimitWaitTheirTurn)
{
    DataCentreOptions o;
    o.front.maxServed = 1;
    o.front.requestMs = 1000;
    start(o);
    // A whole head whose long body stops short holds the one server slot
    // until the request time runs out (a short one would wait in the front).
    RawConnection stuck(dc->port());
    ASSERT_TRUE(stuck.send("POST /service HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\ncommand="));
    for (int i = 0; i < 500 && dc->front()->servedConnections() < 1; ++i)
        ::usleep(10000);
    ASSERT_EQ(dc->front()->servedConnections(), 1);
    // Queued, not turned away: served once the slot is free.
    const auto r = get("command=unsupp&client=soft&language=0409");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    bool closed = false;
    stuck.readToEnd(&closed);
    EXPECT_TRUE(closed);
}

// Sixty clients that send a whole head and then trickle their bodies, short
// ones and long ones, leave every ordinary request served: a short body is
// read by the front, long ones hold at most three quarters of the slots.
TEST_F(HostileInputTest, ClientsTricklingBodiesLeaveOrdinaryRequestsServed)
{
    DataCentreOptions o;
    o.front.maxServed = 8;
    o.front.requestMs = 20000;
    start(o);
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 60; ++i) {
        slow.push_back(std::make_unique<RawConnection>(dc->port()));
        ASSERT_TRUE(slow.back()->connected());
        const QByteArray length = i % 2 ? "1000" : "1000000";
        ASSERT_TRUE(slow.back()->send(QByteArray("POST /service HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                                 "application/x-www-form-urlencoded\r\nContent-Length: ")
                                      + length + "\r\n\r\ncommand=unsupp&"));
    }
    std::atomic<bool> stop{false};
    std::thread drip([&] {
        for (int round = 0; round < 300 && !stop; ++round) {
            for (auto &c : slow)
                c->send("x");
            ::usleep(50000);
        }
    });
    for (int i = 0; i < 20; ++i) {
        const auto r = get("command=unsupp&client=soft&language=0409");
        EXPECT_TRUE(r) << "request " << i << " was not served";
        if (r) {
            EXPECT_EQ(r->status, 200);
        }
    }
    EXPECT_LE(dc->front()->servedConnections(), 8);
    stop = true;
    drip.join();
}

// A body dripped a byte at a time is cut off when the request's time is up,
// however steadily the bytes come.
TEST_F(HostileInputTest, ASteadyDripIsCutOffAtTheRequestDeadline)
{
    DataCentreOptions o;
    o.front.requestMs = 800;
    start(o);
    for (const char *length : {"1000", "1000000"}) {
        RawConnection drip(dc->port());
        ASSERT_TRUE(drip.send(QByteArray("POST /service HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                                         "Content-Length: ")
                              + length + "\r\n\r\n"));
        int sent = 0;
        while (sent < 200 && drip.send("x")) {
            ++sent;
            ::usleep(50000);
        }
        // Cut off long before the body (or the 10 s the loop allows) was whole.
        EXPECT_LT(sent, 200) << length;
        bool closed = false;
        drip.readToEnd(&closed);
        EXPECT_TRUE(closed);
    }
    // Over TLS the front sees no request, only bytes both ways (the server's
    // handshake among them): the connection still has its time in all.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(dc->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    std::signal(SIGPIPE, SIG_IGN); // a write after the cut fails instead
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL *ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    ASSERT_EQ(SSL_connect(ssl), 1);
    const QByteArray head = "POST /service HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n";
    ASSERT_EQ(SSL_write(ssl, head.constData(), int(head.size())), int(head.size()));
    int sent = 0;
    while (sent < 200 && SSL_write(ssl, "x", 1) == 1) {
        ++sent;
        ::usleep(50000);
    }
    EXPECT_LT(sent, 200);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ::close(fd);
}

TEST(DataCentreStore, TheDataFileAndItsJournalsAreTheOwnersAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Umask open(022);
    const QString file = dir.filePath(QStringLiteral("datacentre.db"));
    {
        Store store(file); // new, and in WAL mode: its journal files appear
        Account a;
        a.email = QStringLiteral("web@master.test");
        a.password = QStringLiteral("secret");
        store.addAccount(a);
        EXPECT_EQ(modeOf(file), 0600u);
        for (const char *suffix : {"-wal", "-shm"}) {
            EXPECT_EQ(modeOf(file + QLatin1String(suffix)), 0600u) << suffix;
        }
    }
    // Left readable by an earlier run, with a journal beside it.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    QFile journal(file + QStringLiteral("-journal"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.close();
    ASSERT_EQ(::chmod(QFile::encodeName(journal.fileName()).constData(), 0644), 0);
    Store again(file);
    EXPECT_EQ(modeOf(file), 0600u);
    if (journal.exists()) {
        EXPECT_EQ(modeOf(journal.fileName()), 0600u);
    }
    EXPECT_TRUE(again.account(1).has_value());
}

TEST(DataCentreProgram, ItsDataFolderAndFileArePrivateHoweverStarted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Umask open(022);
    const QString made = dir.filePath(QStringLiteral("new/data"));
    const QString existing = dir.filePath(QStringLiteral("existing"));
    ASSERT_TRUE(QDir().mkpath(existing));
    ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0755), 0);
    QFile old(existing + QStringLiteral("/datacentre.db"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly)); // empty: SQLite takes it for a new database
    old.close();
    ASSERT_EQ(::chmod(QFile::encodeName(old.fileName()).constData(), 0644), 0);
    for (const QString &data : {made, existing}) {
        QProcess p;
        p.start(QStringLiteral(ZB_BIN_DIR "/zbdatacentre"),
                {QStringLiteral("--data"), data, QStringLiteral("--demo"), QStringLiteral("--admin"), QStringLiteral("list"),
                 QStringLiteral("demo@zembra.test")});
        // (the demo account's statistics are made first: seconds of work that
        // a machine running many tests at once stretches many times)
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        EXPECT_EQ(modeOf(data), 0700u) << qPrintable(data);
        EXPECT_EQ(modeOf(data + QStringLiteral("/datacentre.db")), 0600u) << qPrintable(data);
    }
}
