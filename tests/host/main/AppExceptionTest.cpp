/*
 * Hands exceptions to the main window's AppException and checks its two outputs: the line sent
 * through the MessageLogged signal and the records in an exception log file. The fixture points
 * the log at a temporary directory before it makes the host, then attaches a signal spy to that
 * host. The tests read the outputs back through lastLine and logRecords.
 */
#include "HostFixture.h"

#include "host/core/uLogOut.h"
#include "platform/com/ErrorInfo.h"
#include "shared/zbcommon/uOle.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>

using namespace zb::host;

class AppExceptions : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        SetExceptionLogFileName(m_dir.filePath(QStringLiteral("zembrakrnl_Err.log")));
        registerPlugins({});
        makeHost();
        m_spy = std::make_unique<QSignalSpy>(m_host.get(), &THostForm::MessageLogged);
    }
    void TearDown() override
    {
        SetLogexFlag(false);
        SetExceptionLogFileName({});
        m_spy.reset();
        HostFixture::TearDown();
    }
    // Counts opening "<Exception " marks in the file. A file that can't be opened counts as 0, so
    // a test may expect no records where none was written.
    int logRecords() const
    {
        QFile f(m_dir.filePath(QStringLiteral("zembrakrnl_Err.log")));
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("<Exception ")) : 0;
    }
    // Waits until a line has arrived, then removes the newest one from the spy. Call it once after
    // each AppException: a leftover line would end the next wait at once.
    QString lastLine()
    {
        EXPECT_TRUE(zb::testing::processEventsUntil([&] { return m_spy->count() > 0; }));
        return m_spy->isEmpty() ? QString() : m_spy->takeLast().at(4).toString();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QSignalSpy> m_spy;
};

TEST_F(AppExceptions, ServiceErrorsBecomeLogLinesOnly)
{
    // The code is the error number in hex behind a fixed "0x0", not padded to a width: 100 is 64
    // and gives 0x064, 2001 gives 0x07D1, 5 gives 0x05.
    const struct { int number; QString line; } cases[] = {
        {100, QStringLiteral("Time-out (Code=0x064, Src=Tormel)")},
        {2001, QStringLiteral("Time-out (Code=0x07D1, Src=Tormel)")},
        {5, QStringLiteral("Time-out (Code=0x05, Src=Tormel)")},
    };
    for (const auto &c : cases) {
        m_host->AppException(std::make_exception_ptr(
            zb::com::ComError(ErrorNumberToHResult(c.number), QStringLiteral("Time-out"), QStringLiteral("Tormel"))));
        EXPECT_EQ(lastLine(), c.line);
    }
    EXPECT_EQ(logRecords(), 0);
}

TEST_F(AppExceptions, OtherErrorsAreLoggedAsWell)
{
    m_host->AppException(std::make_exception_ptr(
        zb::com::ComError(ErrorNumberToHResult(7), QStringLiteral("Odd"), QStringLiteral("Src"))));
    EXPECT_EQ(lastLine(), QStringLiteral("Odd (Code=0x07, Src=Src)"));
    m_host->AppException(std::make_exception_ptr(std::runtime_error("plain failure")));
    EXPECT_EQ(lastLine(), QStringLiteral("plain failure"));
    EXPECT_EQ(logRecords(), 2);
}

TEST_F(AppExceptions, WithLogexTheHookWritesTheOnlyRecord)
{
    SetLogexFlag(true);
    InstallExceptionLog();
    try {
        // A real throw, made while the hook is installed; AppException must then add the log line
        // but no second record.
        throw std::runtime_error("raised once");
    } catch (...) {
        m_host->AppException(std::current_exception());
    }
    RemoveExceptionLog();
    EXPECT_EQ(lastLine(), QStringLiteral("raised once"));
    EXPECT_EQ(logRecords(), 1);
}

TEST_F(AppExceptions, BusyIndicatorIsResetHoweverDeeplyNested)
{
    // One exception must take the count from 3 straight to 0, not down to 2.
    for (int i = 0; i < 3; ++i)
        m_host->SetBusy(true);
    EXPECT_EQ(m_host->BusyCount(), 3);
    EXPECT_TRUE(QApplication::overrideCursor());
    m_host->AppException(std::make_exception_ptr(std::runtime_error("x")));
    EXPECT_EQ(m_host->BusyCount(), 0);
    EXPECT_FALSE(QApplication::overrideCursor());
}
