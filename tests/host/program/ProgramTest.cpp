#include "host/ui/uPrevInst.h"
#include "platform/kernel/Kernel.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

using zb::testing::builtFile;
using zb::testing::processEventsUntil;

namespace {

QProcessEnvironment hostEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env; // ZEMBRA_HOME is this test's core path: both starts share it
}

// The first instance reports a later start on its standard error.
void expectBroughtToFront(QProcess &first)
{
    QByteArray output;
    EXPECT_TRUE(processEventsUntil(
        [&] {
            output += first.readAllStandardError();
            return output.contains("brought to the front");
        },
        10000))
        << output.constData();
}

} // namespace

TEST(HostProgram, SecondStartEndsAtOnceAndBringsTheFirstToTheFront)
{
    QProcess first;
    first.setProcessEnvironment(hostEnvironment());
    first.start(builtFile(QStringLiteral("zembrakrnl")), {QStringLiteral("-noplugins")});
    ASSERT_TRUE(first.waitForStarted(10000));
    // the single-instance channel keeps its lock under the instance name
    const QString lock = HostInstanceSignature + QStringLiteral(".instance");
    ASSERT_TRUE(processEventsUntil([&] { return zb::platform::CrossProcessLock::existsElsewhere(lock); }, 20000));

    QProcess second;
    second.setProcessEnvironment(hostEnvironment());
    second.start(builtFile(QStringLiteral("zembrakrnl")), {QStringLiteral("-noplugins")});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    expectBroughtToFront(first);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(10000);
}

// A core path and runtime folder of 90 characters: the single-instance
// socket still fits, so the first start runs and a second one reaches it.
TEST(HostProgram, StartsUnderALongRuntimeFolder)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    QString deep = base.path() + QLatin1Char('/');
    while (deep.size() < 90)
        deep += QLatin1Char('r');
    deep = deep.left(90);
    ASSERT_TRUE(QDir().mkpath(deep + QStringLiteral("/home")));
    QProcessEnvironment env = hostEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), deep);
    env.insert(QStringLiteral("ZEMBRA_HOME"), deep + QStringLiteral("/home"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(builtFile(QStringLiteral("zembrakrnl")), {QStringLiteral("-noplugins")});
    ASSERT_TRUE(first.waitForStarted(10000));
    // its lock file appears in the installation's runtime folder
    ASSERT_TRUE(processEventsUntil(
        [&] {
            QDirIterator it(deep, {QStringLiteral("*.lock")}, QDir::Files, QDirIterator::Subdirectories);
            return it.hasNext() || first.state() != QProcess::Running;
        },
        20000));
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().constData();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(builtFile(QStringLiteral("zembrakrnl")), {QStringLiteral("-noplugins")});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    expectBroughtToFront(first);
    first.kill();
    first.waitForFinished(10000);
}
