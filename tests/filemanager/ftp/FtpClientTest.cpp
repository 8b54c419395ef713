// The FTP client against a real server (pyftpdlib) and against a server of
// declared replies for what real servers do rarely.

#include "FtpTestSupport.h"

#include "filemanager/ftp/ftp_parse.h"
#include "testing/ftpserver/PyFtpServer.h"
#include "testing/ftpserver/ScriptedFtpServer.h"

#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <latch>
#include <thread>

namespace {

using namespace zb::ftp;
using namespace zb::ftp::test;
using zb::testing::PyFtpServer;
using zb::testing::ScriptedFtpServer;

// ---- a real server ----------------------------------------------------------

class RealServer : public ::testing::Test
{
protected:
    // Builds a "site" folder of exactly three entries, a count the listing tests rely on, and
    // starts the server over it. The client is only configured here, and each test opens the
    // session itself. A failed ASSERT in SetUp makes gtest skip the test body.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid() && m_local.isValid());
        QDir(m_root.path()).mkpath(QStringLiteral("site/sub folder"));
        ASSERT_TRUE(writeFile(remote(QStringLiteral("site/index.html")), "<html>home</html>"));
        // 3,145,745 bytes: large enough to need many reads, and the odd 17 bytes keep the end off
        // a round block boundary.
        ASSERT_TRUE(writeFile(remote(QStringLiteral("site/data.bin")), patternBytes(3 * 1024 * 1024 + 17)));
        m_server = std::make_unique<PyFtpServer>(m_root.path());
        ASSERT_TRUE(m_server->isListening()) << m_server->errorText().toStdString();
        setUp(m_client, m_server->port());
    }
    QString remote(const QString &rel) const { return m_root.path() + QLatin1Char('/') + rel; }
    QString local(const QString &rel) const { return m_local.path() + QLatin1Char('/') + rel; }
    // Needs a logged-in client, and leaves it in the folder it listed. The host file name is
    // cleared so that the listing is of the folder and not of a file named earlier. Failures come
    // back as marker texts, which then fail the caller's comparison.
    QByteArray list(const QString &folder)
    {
        m_client.setHostDirName(folder);
        if (!m_client.cwd())
            return "<cwd failed>";
        m_client.setHostFileName({});
        m_client.setLocalStream(std::make_unique<QBuffer>());
        const bool ok = m_client.dir();
        // The client owns the stream during the transfer. Taking it back even after a failure
        // means no old buffer is left for the next command.
        auto stream = m_client.takeLocalStream();
        return ok ? static_cast<QBuffer *>(stream.get())->data() : QByteArray("<list failed>");
    }

    // Members are destroyed in reverse order: the client goes first, then the server, and last the
    // folders the server was serving.
    QTemporaryDir m_root, m_local;
    std::unique_ptr<PyFtpServer> m_server;
    FtpClient m_client;
};

TEST_F(RealServer, ListsAndParsesWhatTheServerSends)
{
    ASSERT_TRUE(logIn(m_client)) << m_client.errorMessage().toStdString();
    ASSERT_TRUE(m_client.pwd());
    EXPECT_EQ(m_client.dirResult(), QStringLiteral("/"));
    const QByteArray listing = list(QStringLiteral("/site"));
    QHash<QString, TFtpParse> entries;
    // Splitting at line feeds leaves a carriage return on each line and an empty piece at the end.
    // The first is removed before parsing, and the second must not parse as an entry, or the count
    // of three would fail.
    for (const QByteArray &line : listing.split('\n')) {
        TFtpParse p;
        const QString text = QString::fromUtf8(line).remove(QLatin1Char('\r'));
        if (FtpParse(p, text, int(text.size())) == 1)
            entries.insert(p.Name, p);
    }
    ASSERT_EQ(entries.size(), 3) << listing.constData();
    EXPECT_TRUE(entries[QStringLiteral("sub folder")].TryCwd);
    // The 17 bytes of "<html>home</html>", as written in SetUp.
    EXPECT_EQ(entries[QStringLiteral("index.html")].Size, 17);
    EXPECT_TRUE(entries[QStringLiteral("index.html")].TryRetr);
    EXPECT_EQ(entries[QStringLiteral("data.bin")].Size, 3 * 1024 * 1024 + 17);
    EXPECT_EQ(entries[QStringLiteral("data.bin")].Attr.size(), 9);
    // A file of today has a date (the server's local time of the file).
    EXPECT_GT(entries[QStringLiteral("index.html")].Date, 40000.0);
    EXPECT_TRUE(m_client.quit());
    EXPECT_FALSE(m_client.isConnected());
}

// FEAT lists what the server can do beyond RFC 959; MFMT gives a file the
// time it had at its source; MLSD lists it with that time to the second and
// its permissions.
TEST_F(RealServer, FeaturesMachineListingAndFileTimes)
{
    // Features are unknown until feat() has asked, so logging in alone does not fill them.
    EXPECT_FALSE(m_client.featuresKnown());
    ASSERT_TRUE(logIn(m_client));
    ASSERT_TRUE(m_client.feat()) << m_client.lastResponse().toStdString();
    EXPECT_TRUE(m_client.featuresKnown());
    EXPECT_TRUE(m_client.hasFeature("MFMT"));
    // Lower case on purpose, because the lookup must ignore case. A server announces MLSD support
    // under the name MLST.
    EXPECT_TRUE(m_client.hasFeature("mlst"));
    EXPECT_FALSE(m_client.hasFeature("XYZZY"));

    // A leap day two seconds before midnight, in UTC: an error of time zone, date or rounding to
    // minutes would change the result.
    const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::UTC);
    m_client.setHostDirName(QStringLiteral("/site"));
    ASSERT_TRUE(m_client.cwd());
    m_client.setHostFileName(QStringLiteral("index.html"));
    m_client.setModificationTime(when);
    ASSERT_TRUE(m_client.mfmt()) << m_client.lastResponse().toStdString();
    // Both sides are compared as seconds since the epoch, so the time zone of the test machine
    // plays no part.
    EXPECT_EQ(QFileInfo(remote(QStringLiteral("site/index.html"))).lastModified().toSecsSinceEpoch(),
              when.toSecsSinceEpoch());
    m_client.setHostFileName(QStringLiteral("missing.html"));
    EXPECT_FALSE(m_client.mfmt());

    // mlsd() lists the current folder, so the file name left from mfmt() is cleared first. It runs
    // after the time was set, which lets the listing be checked against the same moment below.
    m_client.setHostFileName({});
    m_client.setLocalStream(std::make_unique<QBuffer>());
    ASSERT_TRUE(m_client.mlsd());
    auto stream = m_client.takeLocalStream();
    const QByteArray listing = static_cast<QBuffer *>(stream.get())->data();
    QHash<QString, TFtpParse> entries;
    for (const QByteArray &line : listing.split('\n')) {
        TFtpParse p;
        if (FtpParseMlsd(p, QString::fromUtf8(line)) == 1)
            entries.insert(p.Name, p);
    }
    ASSERT_EQ(entries.size(), 3) << listing.constData();
    EXPECT_TRUE(entries[QStringLiteral("sub folder")].TryCwd);
    EXPECT_EQ(entries[QStringLiteral("data.bin")].Size, 3 * 1024 * 1024 + 17);
    EXPECT_EQ(entries[QStringLiteral("data.bin")].Attr.size(), 9);
    EXPECT_EQ(zb::platform::toQDateTime(entries[QStringLiteral("index.html")].Date).toSecsSinceEpoch(),
              when.toSecsSinceEpoch());
    // A new session knows nothing yet.
    EXPECT_TRUE(m_client.quit());
    EXPECT_FALSE(m_client.featuresKnown());
    EXPECT_FALSE(m_client.hasFeature("MFMT"));
}

// A file's time sent ahead (its reply read with the next command's): every
// later reply still goes with its own command, whether the owed one came
// before the next command or after it, and a refusal ahead fails nothing
// after it; settle() leaves the server with every time set.
TEST_F(RealServer, TimesSentAheadKeepEveryReplyWithItsCommand)
{
    ASSERT_TRUE(logIn(m_client));
    ASSERT_TRUE(m_client.feat());
    // This server answers SIZE only in binary mode, and the loop uses SIZE as the command that
    // follows each time sent ahead.
    ASSERT_TRUE(m_client.typeBinary());
    m_client.setHostDirName(QStringLiteral("/site"));
    ASSERT_TRUE(m_client.cwd());
    const QDateTime first(QDate(2023, 5, 6), QTime(7, 8, 9), Qt::UTC);
    // Every fifth round names a missing file and every odd round waits, so refusals occur in both
    // timings: round 4 goes straight on, round 9 has its refusal in before SIZE is sent.
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        m_client.setHostFileName(i % 5 == 4 ? QStringLiteral("missing.html") : QStringLiteral("index.html"));
        m_client.setModificationTime(first.addSecs(i));
        // True even for the missing file, since only the sending has been done. The refusal is
        // read later and must not be taken for the answer to SIZE.
        ASSERT_TRUE(m_client.mfmtAhead());
        if (i % 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the reply is in before the next command
        // The name can be changed at once, because the command sent ahead already carries the old
        // one.
        m_client.setHostFileName(QStringLiteral("data.bin"));
        ASSERT_TRUE(m_client.size()) << m_client.lastResponse().toStdString();
        EXPECT_EQ(m_client.sizeResult(), 3 * 1024 * 1024 + 17);
    }
    m_client.setHostFileName(QStringLiteral("index.html"));
    m_client.setModificationTime(first.addSecs(100));
    ASSERT_TRUE(m_client.mfmtAhead());
    // Waits for the owed reply. Without it the check on disk could run before the server has set
    // the time.
    ASSERT_TRUE(m_client.settle());
    EXPECT_EQ(QFileInfo(remote(QStringLiteral("site/index.html"))).lastModified().toSecsSinceEpoch(),
              first.addSecs(100).toSecsSinceEpoch());
    // QUIT, after a time sent ahead, still gets its own reply.
    m_client.setModificationTime(first);
    ASSERT_TRUE(m_client.mfmtAhead());
    EXPECT_TRUE(m_client.quit());
    EXPECT_FALSE(m_client.isConnected());
}

// Walks one file through its life on the server, so the order matters: each step uses what the one
// before left behind. The effect is checked on the server's disk and not only by the return value.
TEST_F(RealServer, FileCommandsChangeTheServerFolder)
{
    ASSERT_TRUE(logIn(m_client));
    m_client.setHostDirName(QStringLiteral("/site"));
    ASSERT_TRUE(m_client.cwd());

    // The server answers SIZE in binary mode only.
    m_client.setHostFileName(QStringLiteral("data.bin"));
    // The session is still in its initial type, so SIZE is refused, and the result must read -1
    // and not an old or zero size.
    EXPECT_FALSE(m_client.size());
    EXPECT_EQ(m_client.sizeResult(), -1);
    ASSERT_TRUE(m_client.typeBinary());
    ASSERT_TRUE(m_client.size());
    EXPECT_EQ(m_client.sizeResult(), 3 * 1024 * 1024 + 17);

    qint64 lastProgress = 0;
    // The value is the total so far and not an increment, so the last call equals the file's size.
    // The handler stays set for the later uploads, so the variable it refers to must live as long
    // as they do.
    m_client.onProgress = [&](qint64 n) { lastProgress = n; };
    m_client.setLocalFileName(local(QStringLiteral("data.bin")));
    ASSERT_TRUE(m_client.get()) << m_client.errorMessage().toStdString();
    EXPECT_EQ(readFile(local(QStringLiteral("data.bin"))), readFile(remote(QStringLiteral("site/data.bin"))));
    EXPECT_EQ(lastProgress, 3 * 1024 * 1024 + 17);

    ASSERT_TRUE(writeFile(local(QStringLiteral("up.txt")), "uploaded"));
    m_client.setHostFileName(QStringLiteral("up.txt"));
    m_client.setLocalFileName(local(QStringLiteral("up.txt")));
    ASSERT_TRUE(m_client.put());
    // put() creates the file and append() adds the same local file to it, so "uploaded" appears
    // twice.
    ASSERT_TRUE(m_client.append());
    EXPECT_EQ(readFile(remote(QStringLiteral("site/up.txt"))), "uploadeduploaded");

    m_client.setHostFileName(QStringLiteral("up.txt"));
    // For a rename the local file name carries the new name on the server. No local file is
    // involved.
    m_client.setLocalFileName(QStringLiteral("moved.txt"));
    ASSERT_TRUE(m_client.ren());
    EXPECT_EQ(readFile(remote(QStringLiteral("site/moved.txt"))), "uploadeduploaded");

    // mkd() and rmd() take the folder from the host file name, relative to the folder entered by
    // cwd(), and not from the host directory name.
    m_client.setHostFileName(QStringLiteral("new dir"));
    ASSERT_TRUE(m_client.mkd());
    EXPECT_TRUE(QFileInfo(remote(QStringLiteral("site/new dir"))).isDir());
    ASSERT_TRUE(m_client.rmd());
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("site/new dir"))));

    m_client.setHostFileName(QStringLiteral("moved.txt"));
    ASSERT_TRUE(m_client.dele());
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("site/moved.txt"))));

    // Errors keep the server's text.
    EXPECT_FALSE(m_client.dele());
    EXPECT_EQ(m_client.statusCode(), 550);
    EXPECT_TRUE(m_client.errorMessage().startsWith(QStringLiteral("550")));
    m_client.setHostDirName(QStringLiteral("/no such"));
    EXPECT_FALSE(m_client.cwd());

    // quote() sends the local file name as a raw command line.
    m_client.setLocalFileName(QStringLiteral("SITE CHMOD 640 index.html"));
    EXPECT_TRUE(m_client.quote());
    // The mask drops Qt's separate owner flags and keeps those for user, group and others. Mode
    // 640 is then read and write for the user, read for the group and nothing for others.
    EXPECT_EQ(QFileInfo(remote(QStringLiteral("site/index.html"))).permissions() & 0x0fff,
              QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup);
    EXPECT_TRUE(m_client.quit());
}

TEST_F(RealServer, ActiveModeTransfers)
{
    // Set before logging in, so that both the download and the listing below run over connections
    // the server opens to the client.
    m_client.setPassive(false);
    ASSERT_TRUE(logIn(m_client));
    m_client.setHostFileName(QStringLiteral("site/index.html"));
    m_client.setLocalFileName(local(QStringLiteral("index.html")));
    ASSERT_TRUE(m_client.get()) << m_client.errorMessage().toStdString();
    EXPECT_EQ(readFile(local(QStringLiteral("index.html"))), "<html>home</html>");
    // One line feed for each of the three entries in "site".
    EXPECT_EQ(list(QStringLiteral("/site")).count('\n'), 3);
}

TEST_F(RealServer, ResumesBothWaysWithRest)
{
    ASSERT_TRUE(logIn(m_client));
    const QByteArray whole = readFile(remote(QStringLiteral("site/data.bin")));
    // 3,145,745 / 2 + 3 = 1,572,875, an offset off any round boundary, so a resume point rounded
    // to a block would spoil the comparison.
    const qint64 half = whole.size() / 2 + 3;

    ASSERT_TRUE(writeFile(local(QStringLiteral("part.bin")), whole.left(half)));
    m_client.setHostFileName(QStringLiteral("site/data.bin"));
    m_client.setLocalFileName(local(QStringLiteral("part.bin")));
    qint64 first = -1;
    // Keeps only the first value reported. A count that started from zero would show less than
    // half here, or would not show where the transfer began.
    m_client.onProgress = [&](qint64 n) { if (first < 0) first = n; };
    // No offset is given: the length of the partial local file decides where the download goes on.
    ASSERT_TRUE(m_client.restGet()) << m_client.errorMessage().toStdString();
    EXPECT_EQ(readFile(local(QStringLiteral("part.bin"))), whole);
    EXPECT_GT(first, half);  // progress counts from the resume position

    ASSERT_TRUE(writeFile(remote(QStringLiteral("site/partial.bin")), whole.left(half)));
    ASSERT_TRUE(writeFile(local(QStringLiteral("whole.bin")), whole));
    m_client.setHostFileName(QStringLiteral("site/partial.bin"));
    m_client.setLocalFileName(local(QStringLiteral("whole.bin")));
    // An upload has to be told how much the server already holds. The local file is whole, and
    // restPut() sends only what follows this offset.
    m_client.setResumeAt(half);
    ASSERT_TRUE(m_client.restPut()) << m_client.errorMessage().toStdString();
    EXPECT_EQ(readFile(remote(QStringLiteral("site/partial.bin"))), whole);
}

TEST_F(RealServer, ProtocolLinesNeverShowThePassword)
{
    QStringList lines;
    // Set before logging in, because the lines that matter are those of the log-on itself.
    m_client.onDisplay = [&](const QString &l) { lines << l; };
    ASSERT_TRUE(logIn(m_client));
    EXPECT_TRUE(lines.contains(QStringLiteral("> PASS *")));
    EXPECT_TRUE(lines.contains(QStringLiteral("> USER user")));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith(QStringLiteral("< 230")); }));
    for (const QString &l : lines)
        EXPECT_FALSE(l.contains(QStringLiteral("secret"))) << l.toStdString();
}

// The steps of the log-on are called one by one to show where it fails: the server accepts the
// name and refuses only at the password.
TEST_F(RealServer, WrongPasswordAndClosedPortFail)
{
    m_client.setPassword(QStringLiteral("wrong"));
    EXPECT_TRUE(m_client.open());
    EXPECT_TRUE(m_client.user());
    EXPECT_FALSE(m_client.pass());
    EXPECT_EQ(m_client.statusCode(), 530);
    EXPECT_FALSE(m_client.isLoggedIn());

    FtpClient refused;
    // A port with no listener, so the connection is refused at once and the test does not wait for
    // a timeout.
    setUp(refused, zb::testing::closedLocalPort());
    EXPECT_FALSE(refused.open());
    EXPECT_GE(refused.statusCode(), 500);
    // 10061 is the Winsock code for a refused connection, which the message is expected to carry.
    EXPECT_TRUE(refused.errorMessage().contains(QStringLiteral("10061"))) << refused.errorMessage().toStdString();
    // Commands without a connection fail at once.
    EXPECT_FALSE(refused.pwd());
    EXPECT_FALSE(ftpReplySucceeded(refused.statusCode()));
}

// The local file may be replaced only once the server has agreed to send. Emptying it before the
// reply would lose its contents on this 550.
TEST_F(RealServer, RefusedDownloadLeavesTheLocalFile)
{
    ASSERT_TRUE(logIn(m_client));
    ASSERT_TRUE(writeFile(local(QStringLiteral("keep.txt")), "precious"));
    m_client.setHostFileName(QStringLiteral("site/missing.txt"));
    m_client.setLocalFileName(local(QStringLiteral("keep.txt")));
    EXPECT_FALSE(m_client.get());
    EXPECT_EQ(m_client.statusCode(), 550);
    EXPECT_EQ(readFile(local(QStringLiteral("keep.txt"))), "precious");
}

// A server closes a session left idle past its limit ("421 Control
// connection timed out."). With reconnectIdle the next command opens a new
// session (log-on, the type, the folder of the last CWD) and goes on, which
// the protocol lines tell and onSessionClosed does not; without it, or when
// no new session can be made, the command fails and the closed session is
// told once.
TEST(IdleServer, ASessionTheServerClosedWhileIdleIsOpenedAgainOnce)
{
    // Only the first row can succeed. The second has a server to return to but no permission to
    // reconnect, and the third has permission but no server.
    const struct { const char *name; bool reconnect; bool serverGone; bool listed; } rows[] = {
        {"opened again", true, false, true}, {"not asked for", false, false, false},
        {"server gone", true, true, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkpath(QStringLiteral("site/sub"));
        ASSERT_TRUE(writeFile(root.path() + QStringLiteral("/site/sub/page.html"), "<p>page</p>"));
        auto server = std::make_unique<PyFtpServer>(root.path(), QStringLiteral("user"), QStringLiteral("secret"), 1);
        ASSERT_TRUE(server->isListening()) << server->errorText().toStdString();
        FtpClient c;
        setUp(c, server->port());
        c.setReconnectIdle(row.reconnect);
        QStringList lines;
        int closed = 0;
        c.onDisplay = [&](const QString &l) { lines << l; };
        c.onSessionClosed = [&](int) { ++closed; };
        // The type and the folder are the state that a new session would lose, and they are set
        // here so that the reconnect has something to restore.
        ASSERT_TRUE(logIn(c) && c.typeBinary());
        c.setHostDirName(QStringLiteral("/site/sub"));
        ASSERT_TRUE(c.cwd());
        // The server closes the session once it has been idle past its limit.
        ASSERT_TRUE(server->waitForIdleClose());
        // Stopped only after the idle close, so the client meets the same closed session as in the
        // other rows and then fails to open a new one.
        if (row.serverGone)
            server.reset();
        // Drops the lines of the first log-on, whose own TYPE and CWD would otherwise satisfy the
        // checks below.
        lines.clear();
        c.setHostFileName({});
        c.setLocalStream(std::make_unique<QBuffer>());
        const bool ok = c.dir();
        // The stream is taken back in every row, failed ones included, because the next line reads
        // it before the result is looked at.
        auto stream = c.takeLocalStream();
        const QByteArray listing = static_cast<QBuffer *>(stream.get())->data();
        EXPECT_EQ(ok, row.listed) << c.lastResponse().toStdString();
        if (row.listed) {
            EXPECT_TRUE(listing.contains("page.html")) << listing.constData();
            EXPECT_EQ(closed, 0);
            EXPECT_TRUE(c.isLoggedIn());
            // Marks where the reconnect begins. The type and the folder must be sent after this
            // line, on the new session.
            const qsizetype again = lines.indexOf(QStringLiteral("The server closed the idle connection: connecting again"));
            ASSERT_GE(again, 0) << lines.join('\n').toStdString();
            EXPECT_TRUE(lines.mid(again).contains(QStringLiteral("> TYPE I")));
            EXPECT_TRUE(lines.mid(again).contains(QStringLiteral("> CWD /site/sub")));
            // (the reply itself: a passive port such as 42113 holds "421" too)
            EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^< 421 "))).size(), 1)
                << lines.join('\n').toStdString();
        } else {
            EXPECT_EQ(closed, 1);
            EXPECT_FALSE(c.isConnected());
            EXPECT_FALSE(ftpReplySucceeded(c.statusCode()));
            EXPECT_FALSE(c.errorMessage().isEmpty());
        }
    }
}

// ---- declared replies ---------------------------------------------------------

class Scripted : public ::testing::Test
{
protected:
    // Only configures the client. Connecting is left to connect(), so a test can first set the
    // greeting or the timeout that the log-on is to meet.
    void SetUp() override { setUp(m_client, m_server.port()); }
    bool connect() { return logIn(m_client); }
    // A download that stalls after its first bytes, stopped from another
    // thread as soon as progress shows; the result of get().
    bool stoppedDownload(bool sessionAbort, int finishedBeforeAborMs = -1)
    {
        // Declares 300,000 bytes but stops after 100,000, so the transfer is surely unfinished
        // when the stop arrives.
        ScriptedFtpServer::Transfer t{"150 go", patternBytes(300000), 100000};
        t.finishedBeforeAborMs = finishedBeforeAborMs;
        m_server.setTransfer("RETR", t);
        // Progress may be reported many times, but a latch must not be counted below zero, so once
        // lets only the first report through.
        std::latch started(1);
        bool once = false;
        m_client.onProgress = [&](qint64) {
            if (!once) {
                once = true;
                started.count_down();
            }
        };
        std::thread stopper([&] {
            started.wait();
            // The kind of stop is chosen before it is requested, since the transfer may react to
            // the request at once.
            m_client.setSessionAbort(sessionAbort);
            m_client.requestStop();
        });
        m_client.setHostFileName(QStringLiteral("f"));
        m_client.setLocalStream(std::make_unique<QBuffer>());
        const bool ok = m_client.get();
        // The thread uses locals of this function by reference, so it must end before they do.
        // Destroying a thread that is still joinable would also end the program.
        stopper.join();
        return ok;
    }
    ScriptedFtpServer m_server;
    FtpClient m_client;
};

// The rule is not simply the first digit: 450 and 452 count as success, while 421, 425, 426 and
// 451 are failures, as are the 5xx codes listed.
TEST(FtpReplyCodes, SuccessRule)
{
    const struct { int code; bool ok; } rows[] = {
        {200, true}, {226, true}, {250, true}, {331, true}, {350, true}, {450, true}, {452, true},
        {421, false}, {425, false}, {426, false}, {451, false}, {500, false}, {530, false}, {550, false}, {553, false}};
    for (const auto &r : rows)
        EXPECT_EQ(ftpReplySucceeded(r.code), r.ok) << r.code;
}

// All rows run on one session, each replacing the scripted CWD reply. The 425 after the 421 must
// still get its own answer, so a 421 given as a command's reply does not stop the following
// commands.
TEST_F(Scripted, FinalRepliesDecideCommands)
{
    ASSERT_TRUE(connect());
    const struct { const char *reply; bool ok; } rows[] = {
        {"250 ok", true}, {"450 busy, try later", true}, {"421 closing", false}, {"425 no data", false},
        {"426 aborted", false}, {"451 local error", false}, {"500 what?", false}, {"550 no such folder", false}};
    for (const auto &r : rows) {
        m_server.setReply("CWD", {r.reply});
        m_client.setHostDirName(QStringLiteral("/x"));
        EXPECT_EQ(m_client.cwd(), r.ok) << r.reply;
        EXPECT_EQ(m_client.statusCode(), QByteArray(r.reply).left(3).toInt());
        if (!r.ok) {
            EXPECT_EQ(m_client.errorMessage(), QString::fromLatin1(r.reply));
        }
    }
}

TEST_F(Scripted, MultiLineRepliesAreOneReply)
{
    m_server.setGreeting("220-Welcome\r\n220-  second line\r\n220 ready");
    // The line " 257 inside text" begins with a space and so does not end the reply. Only a line
    // that starts with the code and a space does, here "257 end". Doubled quotes inside the path
    // stand for one quote.
    m_server.setReply("PWD", {"257-\"/a \"\"quoted\"\" dir\" is current\r\n 257 inside text\r\n257 end"});
    ASSERT_TRUE(connect());
    ASSERT_TRUE(m_client.pwd());
    EXPECT_EQ(m_client.dirResult(), QStringLiteral("/a \"quoted\" dir"));
    EXPECT_TRUE(m_client.lastResponse().endsWith(QStringLiteral("257 end")));
}

TEST_F(Scripted, GreetingOtherThan220Fails)
{
    // Set before open(), since the greeting is the first thing the server sends.
    m_server.setGreeting("421 Too many users");
    EXPECT_FALSE(m_client.open());
    EXPECT_EQ(m_client.statusCode(), 421);
    EXPECT_FALSE(m_client.isConnected());
}

TEST_F(Scripted, FallsBackToPasvAndListsOddLines)
{
    // With EPSV refused, the client has to ask for the data port with PASV.
    m_server.setEpsvRefused(true);
    const QByteArray odd = "total 3\r\n\x01\x02junk\r\n-rw-r--r-- 1 a b 5 Jan  1  2020 x\r\n";
    m_server.setTransfer("LIST", {"150 Here it comes", odd});
    ASSERT_TRUE(connect());
    m_client.setLocalStream(std::make_unique<QBuffer>());
    ASSERT_TRUE(m_client.dir());
    // The stream must hold the bytes exactly as sent, control characters included: dir() only
    // transfers, and parsing is a separate step. localStream() looks at the stream without taking
    // it, so the second dir() still has one.
    EXPECT_EQ(static_cast<QBuffer *>(m_client.localStream())->data(), odd);
    EXPECT_TRUE(m_server.commands().contains("PASV"));
    // EPSV is not asked again in the session.
    ASSERT_TRUE(m_client.dir());
    EXPECT_EQ(m_server.commands().count("EPSV"), 1);
}

TEST_F(Scripted, RefusedTransfersFail)
{
    ASSERT_TRUE(connect());
    const struct { const char *verb; const char *final; bool ok; } rows[] = {
        {"RETR", "425 Can't open data connection.", false},
        {"RETR", "450 File busy.", false},       // nothing came: a failure for a file
        {"RETR", "550 No such file.", false},
        {"LIST", "450 No files found.", true},   // an empty folder on some servers
        {"LIST", "451 Local error.", false}};
    for (const auto &r : rows) {
        ScriptedFtpServer::Transfer t;
        // With no preliminary reply the server answers the command directly with the final one, so
        // no data is sent.
        t.preliminary = {};
        t.final = r.final;
        m_server.setTransfer(r.verb, t);
        m_client.setLocalStream(std::make_unique<QBuffer>());
        m_client.setHostFileName(QStringLiteral("f"));
        // The same 450 has two meanings: get() fails because no file came, while dir() succeeds
        // with an empty listing. The status code stays 450 in both cases.
        const bool ok = QByteArray(r.verb) == "RETR" ? m_client.get() : m_client.dir();
        EXPECT_EQ(ok, r.ok) << r.verb << ' ' << r.final;
        EXPECT_EQ(m_client.statusCode(), QByteArray(r.final).left(3).toInt());
        EXPECT_TRUE(m_client.isConnected());
    }
}

TEST_F(Scripted, DropsInTheMiddleOfATransferFail)
{
    ASSERT_TRUE(connect());
    // The data connection ends early and the server says so.
    ScriptedFtpServer::Transfer t{"150 go", patternBytes(100000), 5000, true, false,
                                  "426 Connection closed; transfer aborted."};
    m_server.setTransfer("RETR", t);
    m_client.setHostFileName(QStringLiteral("f"));
    m_client.setLocalStream(std::make_unique<QBuffer>());
    EXPECT_FALSE(m_client.get());
    EXPECT_EQ(m_client.statusCode(), 426);
    EXPECT_TRUE(m_client.isConnected());

    // The control connection goes away during the transfer.
    int closedWith = -1;
    m_client.onSessionClosed = [&](int e) { closedWith = e; };
    t.dropData = false;
    t.dropControl = true;
    m_server.setTransfer("RETR", t);
    m_client.setLocalStream(std::make_unique<QBuffer>());
    EXPECT_FALSE(m_client.get());
    EXPECT_FALSE(ftpReplySucceeded(m_client.statusCode()));
    EXPECT_FALSE(m_client.isConnected());
    EXPECT_NE(closedWith, -1);
    EXPECT_FALSE(m_client.pwd());
}

// A stop without session abort costs only the transfer: ABOR is sent, its replies are read, and
// the request clears itself so that later commands run. The message is "426 Timeout", the same
// text as when the server falls silent.
TEST_F(Scripted, StopDuringATransferAbortsItAndKeepsTheSession)
{
    ASSERT_TRUE(connect());
    EXPECT_FALSE(stoppedDownload(false));
    EXPECT_EQ(m_client.statusCode(), 426);
    EXPECT_EQ(m_client.errorMessage(), QStringLiteral("426 Timeout"));
    EXPECT_TRUE(m_server.waitForCommand("ABOR"));
    EXPECT_TRUE(m_client.isConnected());
    EXPECT_FALSE(m_client.stopRequested());
    // The session goes on, and replies stay in step.
    ASSERT_TRUE(m_client.pwd());
    EXPECT_EQ(m_client.dirResult(), QStringLiteral("/"));
    EXPECT_TRUE(m_client.quit());
}

// The transfer's own 226 came first and ABOR's arrives later: the next
// command must not take that late 226 for its answer.
TEST_F(Scripted, ALateAborReplyIsNotTakenForTheNextCommands)
{
    ASSERT_TRUE(connect());
    // The transfer's own reply comes at once and the one to ABOR 300 ms later, by which time the
    // client may already be on its next command.
    EXPECT_FALSE(stoppedDownload(false, 300));
    EXPECT_TRUE(m_client.isConnected());
    ASSERT_TRUE(m_client.pwd());
    EXPECT_EQ(m_client.dirResult(), QStringLiteral("/"));
    EXPECT_TRUE(m_client.quit());
}

// With session abort the connection is dropped and not kept for more commands. quit() still
// reports success, so a caller can end every session the same way.
TEST_F(Scripted, StopWithSessionAbortDropsTheSession)
{
    ASSERT_TRUE(connect());
    EXPECT_FALSE(stoppedDownload(true));
    EXPECT_EQ(m_client.errorMessage(), QStringLiteral("426 Timeout"));
    EXPECT_FALSE(m_client.isConnected());
    // QUIT after a stop completes (there is nothing left to close).
    EXPECT_TRUE(m_client.quit());
}

TEST_F(Scripted, StopDuringACommandKeepsRepliesInStep)
{
    ASSERT_TRUE(connect());
    m_server.setReply("CWD", {"250 late", 300});
    // Waits until the server has seen CWD, so the stop falls while the client is waiting for the
    // reply and not before the command is sent.
    std::thread stopper([&] { m_server.waitForCommand("CWD"); m_client.requestStop(); });
    m_client.setHostDirName(QStringLiteral("/slow"));
    EXPECT_FALSE(m_client.cwd());
    stopper.join();
    // The client reports the stop, although the server will still accept the command. The owed 250
    // has to be read and dropped before PWD gets its own 257.
    EXPECT_EQ(m_client.statusCode(), 426);
    EXPECT_TRUE(m_client.isConnected());
    // The late 250 belongs to CWD, not to PWD.
    ASSERT_TRUE(m_client.pwd());
    EXPECT_EQ(m_client.statusCode(), 257);
}

TEST_F(Scripted, SilenceTimesOutAndDropsTheSession)
{
    // Keeps the test short, and is set before connecting so that it holds for the whole session.
    m_client.setTimeout(1);
    ASSERT_TRUE(connect());
    m_server.setReply("CWD", {"250 too late", 60000});
    m_client.setHostDirName(QStringLiteral("/x"));
    EXPECT_FALSE(m_client.cwd());
    EXPECT_EQ(m_client.errorMessage(), QStringLiteral("426 Timeout"));
    // Unlike a requested stop, silence ends the session, since a server that does not answer
    // cannot be brought back into step.
    EXPECT_FALSE(m_client.isConnected());

    // A stalled transfer too.
    ASSERT_TRUE(connect());
    // Only 10 of 1,000 bytes arrive, so the timeout must also apply once a transfer has begun.
    m_server.setTransfer("RETR", {"150 go", patternBytes(1000), 10});
    m_client.setHostFileName(QStringLiteral("f"));
    m_client.setLocalStream(std::make_unique<QBuffer>());
    EXPECT_FALSE(m_client.get());
    EXPECT_EQ(m_client.statusCode(), 426);
    EXPECT_FALSE(m_client.isConnected());
}

TEST_F(Scripted, QuitCompletesAfterAStop)
{
    ASSERT_TRUE(connect());
    // Requested while no command is running, so the request is still pending when quit() starts.
    // It must not cancel QUIT, and waiting for the command on the server shows that it was really
    // sent.
    m_client.requestStop();
    EXPECT_TRUE(m_client.quit());
    EXPECT_TRUE(m_server.waitForCommand("QUIT"));
    EXPECT_FALSE(m_client.isConnected());
}

TEST_F(Scripted, UploadsFromAStream)
{
    ASSERT_TRUE(connect());
    const QByteArray bytes = patternBytes(200000);
    auto buffer = std::make_unique<QBuffer>();
    // Filled before the buffer is handed over, because the client owns it after the move. The copy
    // in bytes stays here for the comparison.
    buffer->setData(bytes);
    m_client.setLocalStream(std::move(buffer));
    m_client.setHostFileName(QStringLiteral("up.bin"));
    ASSERT_TRUE(m_client.put());
    // The server keeps uploads under the name given in the command, which is the host file name
    // set above.
    EXPECT_EQ(m_server.uploaded("up.bin"), bytes);
}

} // namespace
