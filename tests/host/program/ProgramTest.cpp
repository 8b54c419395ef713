#include "host/ui/uPrevInst.h"
#include "platform/kernel/Kernel.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QElapsedTimer>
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

} // namespace

TEST(HostProgram, SecondStartEndsAtOnceAndBringsTheFirstToTheFront)
{
    QProcess first;
    first.setProcessEnvironment(hostEnvironment());
    first.start(builtFile(QStringLiteral("zembrakrnl")), {QStringLiteral("-noplugins")});
    ASSERT_TRUE(first.waitForStarted(10000));
    // the single-instance channel keeps its lock under the instance name
    const QString lock = zb::host::InstanceName + QStringLiteral(".instance");
    ASSERT_TRUE(processEventsUntil([&] { return zb::platform::CrossProcessLock::existsElsewhere(lock); }, 20000));

    QProcess second;
    second.setProcessEnvironment(hostEnvironment());
    second.start(builtFile(QStringLiteral("zembrakrnl")), {QStringLiteral("-noplugins")});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    QByteArray firstOutput;
    EXPECT_TRUE(processEventsUntil(
        [&] {
            firstOutput += first.readAllStandardError();
            return firstOutput.contains("brought to the front");
        },
        10000))
        << firstOutput.constData();
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(10000);
}
