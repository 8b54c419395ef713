/*
 * Checks a lock and a single-instance guard that work between processes, partly with two objects
 * in this process and partly with the helper zbkernelchild. The helper's first output line tells
 * how its attempt at the lock went, so a test reads that line before it looks at the lock itself.
 * Objects find each other by name alone, so each test uses names of its own.
 */
#include "platform/core/CorePath.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/SingleInstance.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <thread>

#include <signal.h>

using namespace zb::platform;
using zb::testing::builtFile;
using zb::testing::processEventsUntil;

namespace {

// Starts the helper and waits for its first line.
QString startChild(QProcess &child, const QStringList &args)
{
    child.start(builtFile(QStringLiteral("zbkernelchild")), args);
    // An empty result means that the child did not start or stayed silent for ten seconds; the
    // caller's comparison with "held" or "busy" then fails instead of hanging.
    if (!child.waitForStarted(10000) || !child.waitForReadyRead(10000))
        return QString();
    return QString::fromUtf8(child.readLine()).trimmed();
}

void killChild(QProcess &child)
{
    ::kill(pid_t(child.processId()), SIGKILL);
    // SIGKILL lets no destructor run in the child. The checks that follow in the caller rely on
    // the process being gone, hence the wait.
    child.waitForFinished(10000);
}

} // namespace

TEST(CrossProcessLock, OneHolderAtATime)
{
    const QString name = QStringLiteral("MAX_MUTEX_ID_32502809");
    CrossProcessLock a(name), b(name);
    EXPECT_FALSE(CrossProcessLock::existsElsewhere(name));
    ASSERT_TRUE(a.acquire());
    EXPECT_TRUE(a.isHeld());
    EXPECT_TRUE(a.acquire()); // already held by this object
    EXPECT_TRUE(QFileInfo::exists(runtimeDir() + QStringLiteral("/MAX_MUTEX_ID_32502809.lock")));
    EXPECT_FALSE(b.acquire(0));
    EXPECT_FALSE(b.acquire(30));
    // The holder lives in this same process and is still reported.
    EXPECT_TRUE(CrossProcessLock::existsElsewhere(name));

    // A timed wait succeeds once the holder lets go.
    std::thread releaser([&] { a.release(); });
    // The release may come before or during this wait; b gets the lock either way.
    EXPECT_TRUE(b.acquire(10000));
    // Joined before a is looked at again, so that its release has finished.
    releaser.join();
    EXPECT_FALSE(a.isHeld());
    b.release();
    EXPECT_FALSE(CrossProcessLock::existsElsewhere(name));
}

TEST(CrossProcessLock, NamesBecomeDistinctSafeFiles)
{
    // "/" and other bytes are encoded: no escape from the runtime folder and
    // no two names sharing one file.
    CrossProcessLock slash(QStringLiteral("../a/b")), under(QStringLiteral("_a_b"));
    ASSERT_TRUE(slash.acquire());
    EXPECT_TRUE(under.acquire());
    CrossProcessLock longName(QString(500, QLatin1Char('x')));
    EXPECT_TRUE(longName.acquire());
    // 500 characters are more than the 255 bytes that common Linux file systems allow for a name,
    // so the long name has to be shortened.
    for (const QFileInfo &f : QDir(runtimeDir()).entryInfoList(QDir::Files))
        EXPECT_LE(f.fileName().size(), 100) << f.fileName().toStdString();
    // This is where "../a/b" would lead if it were used as a path unchanged.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(runtimeDir()).path() + QStringLiteral("/a")));
}

TEST(CrossProcessLock, FreedWhenHolderProcessIsKilled)
{
    const QString name = QStringLiteral("download signature");
    QProcess child;
    ASSERT_EQ(startChild(child, {QStringLiteral("lock"), name}), QStringLiteral("held"));
    CrossProcessLock mine(name);
    EXPECT_TRUE(CrossProcessLock::existsElsewhere(name));
    EXPECT_FALSE(mine.acquire(0));

    killChild(child);
    EXPECT_FALSE(CrossProcessLock::existsElsewhere(name));
    EXPECT_TRUE(mine.acquire(0));

    // And a second child now finds it busy.
    QProcess second;
    // The object named mine still holds the lock from the check above.
    EXPECT_EQ(startChild(second, {QStringLiteral("lock"), name}), QStringLiteral("busy"));
    killChild(second);
}

TEST(SingleInstance, LaterStartActivatesTheFirst)
{
    const QString name = QStringLiteral("Zembra host");
    auto primary = std::make_unique<SingleInstance>(name);
    ASSERT_TRUE(primary->tryBecomePrimary());
    EXPECT_TRUE(primary->tryBecomePrimary()); // already primary
    SingleInstance second(name);
    EXPECT_FALSE(second.tryBecomePrimary());

    QByteArray received;
    int calls = 0;
    QObject::connect(primary.get(), &SingleInstance::activationRequested,
                     [&](const QByteArray &m) { received = m, ++calls; });
    QProcess child;
    child.start(builtFile(QStringLiteral("zbkernelchild")),
                {QStringLiteral("notify"), name, QStringLiteral("/slave front")});
    // The child's exit and the signal may come in either order, so the wait is for both.
    ASSERT_TRUE(processEventsUntil(
        [&] { return child.state() == QProcess::NotRunning && calls == 1; }, 20000));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(received, QByteArray("/slave front"));

    // With the primary gone, nobody answers and a new start becomes primary.
    primary.reset();
    EXPECT_FALSE(second.notifyPrimary("hello"));
    // An earlier refusal does not stick to the object: it can try again later.
    EXPECT_TRUE(second.tryBecomePrimary());
}
