// The command thread: one worker per request, the ready event, stops,
// time-outs and the reply-code rules as its callers see them.

#include "FtpTestSupport.h"

#include "filemanager/ftp/FtpClientThread.h"
#include "testing/ftpserver/PyFtpServer.h"
#include "testing/ftpserver/ScriptedFtpServer.h"

#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QCoreApplication>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QWidget>

#include <atomic>
#include <latch>
#include <thread>

namespace {

using namespace zb::ftp::test;
using zb::testing::PyFtpServer;
using zb::testing::ScriptedFtpServer;

// The counter is raised before it is used, so the first call gives FTPThread_test1 and the second
// FTPThread_test2. IsBusy is asked about a thread by event name alone, so two threads under one
// name could not be told apart.
QString uniqueEventName()
{
    static std::atomic<int> n{0};
    return QStringLiteral("FTPThread_test%1").arg(++n);
}

// Pairs a scripted server with a command thread whose client points at it. Members are destroyed
// in reverse order, so the thread goes first, while the server its session talks to still exists.
// Nothing connects in SetUp, which leaves a test free to change client settings before it calls
// logIn.
class CommandThread : public ::testing::Test
{
protected:
    void SetUp() override { setUp(*m_thread.Client(), m_server.port()); }
    // Stops at the first step that fails, so no account name goes out without an open connection
    // and no password after a refused user.
    bool logIn() { return m_thread.Open() && m_thread.User() && m_thread.Pass(); }

    ScriptedFtpServer m_server;
    TSTFtpClientThread m_thread{uniqueEventName()};
};

TEST(CommandThreadReal, RunsASessionAgainstARealServer)
{
    QTemporaryDir root, local;
    QDir(root.path()).mkpath(QStringLiteral("pub"));
    ASSERT_TRUE(writeFile(root.path() + QStringLiteral("/pub/a.txt"), "alpha"));
    PyFtpServer server(root.path());
    ASSERT_TRUE(server.isListening()) << server.errorText().toStdString();

    TSTFtpClientThread thread(uniqueEventName());
    setUp(*thread.Client(), server.port());
    std::set<std::thread::id> displayThreads;
    QStringList lines;
    // The handler fills an unlocked set and list. That is sound because the display event runs on
    // the thread that issued the command, which the comparison of thread ids near the end of the
    // test confirms.
    thread.OnDisplay = [&](TSTFtpClient *, QString &msg) {
        displayThreads.insert(std::this_thread::get_id());
        lines << msg;
    };
    ASSERT_TRUE(thread.Open() && thread.User() && thread.Pass() && thread.TypeBinary());
    EXPECT_FALSE(TSTFtpClientThread::IsBusy(thread.EventName()));
    // Commands take no arguments: Cwd reads its folder from the client's host directory name, so
    // the property has to be set before the call.
    thread.Client()->setHostDirName(QStringLiteral("/pub"));
    ASSERT_TRUE(thread.Cwd());
    ASSERT_TRUE(thread.Pwd());
    EXPECT_EQ(thread.Client()->dirResult(), QStringLiteral("/pub"));
    // The listing is written to the stream the client owns, here a memory buffer. ASCII type is
    // chosen for it, and the check expects the name to end its line with CR and LF.
    thread.Client()->setLocalStream(std::make_unique<QBuffer>());
    ASSERT_TRUE(thread.TypeAscii() && thread.Dir());
    EXPECT_TRUE(static_cast<QBuffer *>(thread.Client()->localStream())->data().contains(" a.txt\r\n"));
    // With the listing's buffer gone, Get writes to the local file name set below.
    thread.Client()->freeLocalStream();
    thread.Client()->setHostFileName(QStringLiteral("a.txt"));
    thread.Client()->setLocalFileName(local.path() + QStringLiteral("/a.txt"));
    ASSERT_TRUE(thread.Get());
    EXPECT_EQ(readFile(local.path() + QStringLiteral("/a.txt")), "alpha");
    // Back to binary before SIZE, because a server may refuse that command in ASCII type. The file
    // holds "alpha", hence 5, and 213 is the reply code that carries a size.
    ASSERT_TRUE(thread.TypeBinary() && thread.Size());
    EXPECT_EQ(thread.Client()->sizeResult(), 5);
    EXPECT_EQ(thread.LastCode(), 213);
    EXPECT_TRUE(thread.Quit());
    // Events ran on the issuing thread, and the password never showed.
    EXPECT_EQ(displayThreads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_TRUE(lines.contains(QStringLiteral("> PASS *")));
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("secret")));
}

TEST_F(CommandThread, SuccessFollowsTheFinalReplyCode)
{
    ASSERT_TRUE(logIn());
    // The first digit does not decide: 450 counts as success, while 421, 425, 426 and 451 from the
    // same 4xx class fail, as do the 5xx codes listed.
    const struct { const char *reply; bool ok; } rows[] = {
        {"200 SITE ok", true}, {"450 not now", true}, {"421 bye", false}, {"425 no", false},
        {"426 no", false}, {"451 no", false}, {"500 no", false}, {"504 no", false}, {"550 no", false}};
    for (const auto &r : rows) {
        m_server.setReply("SITE", {r.reply});
        // Quote sends the text found in the local file name as a raw command, so this property
        // holds a command line here. The script entry is keyed by the verb alone.
        m_thread.Client()->setLocalFileName(QStringLiteral("SITE CHMOD 644 x"));
        EXPECT_EQ(m_thread.Quote(), r.ok) << r.reply;
        // The expected code is cut from the reply itself: "450 not now" gives 450, also in the
        // rows where Quote reports failure.
        EXPECT_EQ(m_thread.LastCode(), QByteArray(r.reply).left(3).toInt());
    }
}

TEST_F(CommandThread, ReadyEventIsResetWhileARequestRuns)
{
    ASSERT_TRUE(logIn());
    EXPECT_FALSE(TSTFtpClientThread::IsBusy(m_thread.EventName()));
    // The reply is held back so that the command is still waiting when the observer looks at it.
    m_server.setReply("CWD", {"250 done", 60000});
    std::atomic<bool> busySeen{false};
    // Cwd blocks the test's thread, so a second thread has to look. It waits until the server has
    // received the command, reads the busy state and then stops the command; stopping first could
    // let the request end before the state was read.
    std::thread observer([&] {
        m_server.waitForCommand("CWD");
        busySeen = TSTFtpClientThread::IsBusy(m_thread.EventName());
        m_thread._Terminate();
    });
    m_thread.Client()->setHostDirName(QStringLiteral("/x"));
    EXPECT_FALSE(m_thread.Cwd());
    // Joined before the flag is checked, which also keeps the observer from outliving the locals
    // it refers to.
    observer.join();
    EXPECT_TRUE(busySeen.load());
    EXPECT_FALSE(TSTFtpClientThread::IsBusy(m_thread.EventName()));
}

TEST_F(CommandThread, StopWithoutTimeOutStillEndsWith426Timeout)
{
    // Zero switches the time-out off, so the held-back reply cannot run into one and the stop is
    // what ends the command. The error text says Timeout all the same.
    m_thread.Client()->setTimeout(0);
    ASSERT_TRUE(logIn());
    m_server.setReply("CWD", {"250 done", 60000});
    std::thread stopper([&] { m_server.waitForCommand("CWD"); m_thread._Terminate(); });
    m_thread.Client()->setHostDirName(QStringLiteral("/x"));
    EXPECT_FALSE(m_thread.Cwd());
    stopper.join();
    EXPECT_EQ(m_thread.LastCode(), 426);
    EXPECT_EQ(m_thread.Client()->errorMessage(), QStringLiteral("426 Timeout"));
    // A stop during CWD aborts no session.
    EXPECT_TRUE(m_thread.Client()->isConnected());
}

TEST_F(CommandThread, StopDuringADownloadFreesTheStreamAndAbortsTheSession)
{
    ASSERT_TRUE(logIn());
    // The 400000 bytes give the stop a transfer to interrupt; it is requested once the first
    // progress event shows that the download is under way.
    m_server.setTransfer("RETR", {"150 go", patternBytes(400000), 150000});
    std::latch started(1);
    std::atomic<bool> once{false};
    m_thread.OnProgress = [&](TSTFtpClient *, qint64, bool &) {
        // Progress is reported repeatedly, but a latch of one must not be counted down twice,
        // which is undefined behaviour. The exchange returns false for the first call alone.
        if (!once.exchange(true))
            started.count_down();
    };
    std::thread stopper([&] { started.wait(); m_thread._Terminate(); });
    auto buffer = std::make_unique<QBuffer>();
    // Taken before the move below empties the unique_ptr. QPointer turns null when its object is
    // destroyed, so the later check proves that the stream was deleted and not merely detached
    // from the client.
    QPointer<QBuffer> watch(buffer.get());
    m_thread.Client()->setLocalStream(std::move(buffer));
    m_thread.Client()->setHostFileName(QStringLiteral("big.bin"));
    EXPECT_FALSE(m_thread.Get());
    stopper.join();
    EXPECT_EQ(m_thread.LastCode(), 426);
    EXPECT_EQ(m_thread.Client()->localStream(), nullptr);
    EXPECT_TRUE(watch.isNull());
    EXPECT_FALSE(m_thread.Client()->isConnected());
    EXPECT_FALSE(m_thread.Transfer());
    // QUIT after the stop completes.
    EXPECT_TRUE(m_thread.Quit());
}

// The panel's window closed while a command blocks the interface: the
// command stops, and the window goes after it.
TEST_F(CommandThread, ClosingAWatchedWindowStopsTheCommandBeforeTheWindowGoes)
{
    class Window : public QWidget
    {
    public:
        // Has to be set before the window can be closed: closeEvent calls it unchecked, and an
        // empty std::function throws bad_function_call.
        std::function<void()> onClose;

    protected:
        void closeEvent(QCloseEvent *e) override
        {
            onClose();
            QWidget::closeEvent(e);
        }
    };
    ASSERT_TRUE(logIn());
    m_server.setReply("CWD", {"250 done", 60000});
    Window owner;
    owner.show();
    // Plain variables are enough, because the close event and the command call both run on the
    // test's thread.
    bool inCommand = false, closedInCommand = false;
    int closes = 0;
    owner.onClose = [&] {
        ++closes;
        // Once set, the flag stays set, so a later close outside the command cannot hide an
        // earlier one inside it.
        closedInCommand = closedInCommand || inCommand;
    };
    m_thread.WatchedWindows = [&] { return QList<QObject *>{&owner}; };
    // The close comes while the server sits on the CWD.
    std::thread closer([&] {
        m_server.waitForCommand("CWD");
        // A widget must not be touched from another thread. The queued call posts the close to the
        // window's own thread, which is blocked in Cwd at that moment.
        QMetaObject::invokeMethod(&owner, "close", Qt::QueuedConnection);
    });
    m_thread.Client()->setHostDirName(QStringLiteral("/x"));
    inCommand = true;
    EXPECT_FALSE(m_thread.Cwd());
    inCommand = false;
    closer.join();
    EXPECT_EQ(m_thread.LastCode(), 426);
    // The close may still be pending when Cwd returns. Up to ten rounds of event processing let it
    // through, and the loop ends as soon as the window is hidden.
    for (int i = 0; i < 10 && owner.isVisible(); ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(owner.isVisible());
    // One close in total: holding the event back during the command must neither lose it nor
    // deliver it twice.
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(closedInCommand);
}

TEST(CommandThreadLife, DestroyedItRunsNoApplicationEvents)
{
    // Its owner (a site tree inside a window being destroyed) is half gone:
    // a pending event, a deferred delete of that window among them, must not
    // run inside the destructor.
    ScriptedFtpServer server;
    // Held by pointer so that the test picks the moment of destruction, with a logged-in session
    // still open.
    auto thread = std::make_unique<TSTFtpClientThread>(uniqueEventName());
    setUp(*thread->Client(), server.port());
    ASSERT_TRUE(thread->Open() && thread->User() && thread->Pass());
    bool ran = false;
    // Two probes wait in the event queue: this queued call and the deferred delete of an object.
    // If the destructor processed events, it would set the flag or clear the pointer.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
    QPointer<QObject> pending = new QObject;
    pending->deleteLater();
    thread.reset();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(pending.isNull());
    // Sent explicitly, because processEvents called outside a running event loop leaves deferred
    // deletes waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // Shows that the queued call was really pending, so the earlier false means it was held and
    // not that it was never posted.
    EXPECT_TRUE(ran);
}

TEST_F(CommandThread, QuitCompletesWhenAStopWasRequested)
{
    ASSERT_TRUE(logIn());
    // The stop is requested with no command running, so Quit starts with the request already
    // raised. It must still reach the server, which the wait for QUIT confirms.
    m_thread.Set_Terminated(true);
    EXPECT_TRUE(m_thread.Quit());
    EXPECT_TRUE(m_server.waitForCommand("QUIT"));
}

TEST_F(CommandThread, SessionClosedEventRaisesTheStopRequest)
{
    ASSERT_TRUE(logIn());
    int closed = 0;
    m_thread.OnSessionClosed = [&](TSTFtpClient *, quint16) { ++closed; };
    m_server.setReply("NOOP", {"421 Service closing", 0, true});
    // SITE is scripted without reply text, so Quote gets no code to succeed on. The end of the
    // session is reported once, raises the stop request and makes the command fail.
    m_server.setReply("SITE", {{}, 0, true});
    m_thread.Client()->setLocalFileName(QStringLiteral("SITE IDLE"));
    EXPECT_FALSE(m_thread.Quote());
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(m_thread.Terminated());
    EXPECT_FALSE(m_thread.Client()->isConnected());
}

TEST_F(CommandThread, ARecreatedClientKeepsTheSettings)
{
    m_thread.Client()->setHostDirName(QStringLiteral("/start"));
    m_thread.Client()->setPassive(false);
    // The copy has to carry the settings over, since SetClient puts it in place of the client that
    // SetUp filled in. The login at the end covers the host, user and password, which have no
    // check of their own.
    m_thread.SetClient(m_thread.Client()->Clone());
    EXPECT_EQ(m_thread.Client()->port(), QString::number(m_server.port()));
    EXPECT_EQ(m_thread.Client()->hostDirName(), QStringLiteral("/start"));
    EXPECT_FALSE(m_thread.Client()->passive());
    ASSERT_TRUE(logIn());
}

} // namespace
