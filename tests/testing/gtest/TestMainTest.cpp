// The common test main: the runtime folders of a test program (lock files,
// local sockets) and its core path go under a base of its own, gone when the
// program ends, unless a program it started still runs; a test program it
// starts shares it.
#include "platform/core/CorePath.h"
#include "platform/kernel/Kernel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

#include <signal.h>

namespace {

// Run as a child by the test below: names its runtime base; with
// ZB_TEST_MAIN_LOCK makes its runtime folder (a lock file in it), with
// ZB_TEST_MAIN_LEAVE starts a program that outlives it.
TEST(TestMainChild, DISABLED_UsesItsRuntimeFolder)
{
    std::cout << "@@base=" << qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString() << std::endl;
    std::cout << "@@core=" << zb::platform::corePath().toStdString() << std::endl;
    if (qEnvironmentVariableIsSet("ZB_TEST_MAIN_LOCK")) {
        zb::platform::CrossProcessLock lock(QStringLiteral("test-main-probe"));
        ASSERT_TRUE(lock.acquire());
        std::cout << "@@runtime=" << zb::platform::runtimeDir().toStdString() << std::endl;
    }
    if (qEnvironmentVariableIsSet("ZB_TEST_MAIN_LEAVE")) {
        qint64 pid = 0;
        ASSERT_TRUE(QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("60")}, QString(), &pid));
        std::cout << "@@pid=" << pid << std::endl;
    }
}

QString field(const QString &out, const char *name)
{
    const QRegularExpression re(QStringLiteral("@@%1=([^\\n]*)\\n").arg(QLatin1String(name)));
    return re.match(out).captured(1);
}

TEST(TestMain, RemovesItsRuntimeBaseAtExitUnlessAnotherProcessUsesIt)
{
    const struct
    {
        const char *name;
        bool ownBase;   // the child makes its own base (else it inherits this program's)
        bool lock;      // the child leaves a lock file in its runtime folder
        bool leave;     // the child leaves a program running
        bool baseKept;  // the child's base exists after it ended
    } cases[] = {
        {"alone", true, true, false, false},
        {"a program left running, a lock file", true, true, true, true},
        {"a program left running, nothing in the base", true, false, true, false},
        {"a child of this program", false, true, false, true},
    };
    const QString ownBase = qEnvironmentVariable("XDG_RUNTIME_DIR");
    ASSERT_TRUE(QFileInfo(ownBase).isDir());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), temp.path());
        if (c.ownBase) {
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            env.remove(QStringLiteral("ZB_TEST_RUNTIME_BASE"));
        }
        if (c.lock)
            env.insert(QStringLiteral("ZB_TEST_MAIN_LOCK"), QStringLiteral("1"));
        if (c.leave)
            env.insert(QStringLiteral("ZB_TEST_MAIN_LEAVE"), QStringLiteral("1"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TestMainChild.*"),
                                                              QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 0);
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const QString base = field(out, "base");
        const qint64 pid = field(out, "pid").toLongLong();
        if (c.leave) {
            EXPECT_GT(pid, 0) << out.toStdString();
            if (pid > 0)
                ::kill(pid_t(pid), SIGKILL);
        }
        ASSERT_FALSE(base.isEmpty()) << out.toStdString();
        EXPECT_EQ(base.startsWith(temp.path() + QLatin1Char('/')), c.ownBase) << base.toStdString();
        EXPECT_EQ(base == ownBase, !c.ownBase) << base.toStdString();
        if (c.lock) {
            EXPECT_EQ(QFileInfo(field(out, "runtime")).path(), base);
        }
        // Its core path too, so that a child killed half-way leaves it to its parent.
        EXPECT_EQ(QFileInfo(field(out, "core")).path(), base);
        EXPECT_EQ(QFileInfo::exists(base), c.baseKept);
        if (c.ownBase && !c.baseKept) {
            // Nothing at all is left in the temporary folder (the core path goes too).
            EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                      QStringList());
        }
    }
}

} // namespace
