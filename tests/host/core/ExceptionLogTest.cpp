/*
 * Exercises the XML exception log by writing records into a temporary file and comparing either
 * its raw bytes or the attributes an XML reader gets back. The log's file name, logex flag, focus
 * provider and tracking hook are process-wide, so the fixture sets them before each test and
 * undoes the hook, flag and name after it. Some tests call LogException directly; others install
 * tracking first and throw, so that the record comes from the raise itself or gains a stack list.
 */
#include "host/core/ExceptionTracking.h"
#include "host/core/uLogOut.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QXmlStreamReader>

#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <thread>

using namespace zb::host;

namespace {

class ExceptionLog : public ::testing::Test
{
protected:
    // The folder is checked first because the log path is derived from it. The null provider and
    // the cleared last exception keep one test's focus chain or stack from turning up in the next
    // test's record.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("prog_Err.log"));
        SetExceptionLogFileName(m_file);
        SetActiveControlProvider(nullptr);
        clearLastTrackedException();
    }
    // Tracking goes first, so nothing raised later can reach the log. The name is cleared before
    // m_dir is destroyed, which leaves no path into a deleted folder.
    void TearDown() override
    {
        RemoveExceptionLog();
        SetLogexFlag(false);
        SetExceptionLogFileName({});
    }
    // Gives an empty array when the file is absent or cannot be opened, so a check that some text
    // is missing also passes when nothing was written.
    QByteArray content() const
    {
        QFile f(m_file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The Exception elements' attributes; fails the test on malformed XML.
    QList<QXmlStreamAttributes> records() const
    {
        QList<QXmlStreamAttributes> out;
        // The reader parses its own copy of the bytes read now, so a later LogException does not
        // affect the list being built.
        QXmlStreamReader xml(content());
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Exception"))
                out << xml.attributes();
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        return out;
    }
    QTemporaryDir m_dir;
    QString m_file;
};

} // namespace

TEST_F(ExceptionLog, FirstAndSecondRecordKeepTheFileComplete)
{
    // With flags 0 the record carries neither a date nor system details, which makes the whole
    // file predictable byte for byte.
    LogException(QStringLiteral("first"), 0);
    EXPECT_EQ(content(), QByteArray("<?xml version=\"1.0\"?>\r\n<root>\r\n\r\n"
                                    "   <Exception Value=\"first\" Date=\"\">\r\n"
                                    "   </Exception>\r\n"
                                    "</root>\r\n"));
    // The second record goes in before the closing root tag, with a blank line after the first
    // record, so the file is a complete document after each call.
    LogException(QStringLiteral("second"), 0);
    EXPECT_EQ(content(), QByteArray("<?xml version=\"1.0\"?>\r\n<root>\r\n\r\n"
                                    "   <Exception Value=\"first\" Date=\"\">\r\n"
                                    "   </Exception>\r\n\r\n"
                                    "   <Exception Value=\"second\" Date=\"\">\r\n"
                                    "   </Exception>\r\n"
                                    "</root>\r\n"));
}

TEST_F(ExceptionLog, ValuesAreEscapedSoTheFileStaysWellFormed)
{
    // Stored is what the XML reader returns, not the raw bytes. An XML parser turns a literal tab
    // or line break inside an attribute into a space, so the third case passes only if they are
    // written as character references. Character 7 is not allowed in XML 1.0 and becomes a
    // question mark; double quotes become single ones.
    const struct { QString message; QString stored; } cases[] = {
        {QStringLiteral("say \"hi\""), QStringLiteral("say 'hi'")},
        {QStringLiteral("a < b && c > d"), QStringLiteral("a < b && c > d")},
        {QStringLiteral("two\r\nlines\tand tab"), QStringLiteral("two\r\nlines\tand tab")},
        {QStringLiteral("bell\x07"), QStringLiteral("bell?")},
    };
    for (const auto &c : cases)
        LogException(c.message, 0);
    const auto recs = records();
    ASSERT_EQ(recs.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(recs[i].value(QLatin1String("Value")).toString(), cases[i].stored) << i;
}

TEST_F(ExceptionLog, ActiveControlChainOnlyWithAFocusedControl)
{
    LogException(QStringLiteral("no focus"), 0);
    EXPECT_FALSE(content().contains("ActiveControl"));
    // The chain runs from the focused control outwards to its form, and the Item elements must
    // keep that order.
    SetActiveControlProvider([] {
        return TActiveControlChain{{QStringLiteral("QLineEdit"), QStringLiteral("edName")},
                                   {QStringLiteral("THostForm"), QStringLiteral("HostForm")}};
    });
    LogException(QStringLiteral("focus"), 0);
    EXPECT_TRUE(content().contains("     <ActiveControl>\r\n"
                                   "       <Item Class=\"QLineEdit\" Name=\"edName\"/>\r\n"
                                   "       <Item Class=\"THostForm\" Name=\"HostForm\"/>\r\n"
                                   "     </ActiveControl>\r\n"));
}

TEST_F(ExceptionLog, FullRecordHasSystemStackAndModules)
{
    // Tracking has to be installed before the throw, because the stack is taken when the exception
    // is raised.
    InstallExceptionLog();
    try {
        throw std::runtime_error("tracked");
    } catch (const std::exception &) {
        LogException(QStringLiteral("Class: std::runtime_error. Msg: tracked"), lfAll);
    }
    const QByteArray text = content();
    const auto recs = records();
    // One record is expected: the throw adds none by itself here, only the LogException call does.
    ASSERT_EQ(recs.size(), 1);
    EXPECT_FALSE(recs[0].value(QLatin1String("Date")).isEmpty());
    for (const char *part : {"<OsInfo System=", "<Processor Manufacturer=", "<Display ScreenRes=",
                             "<TotalPhMem PhysicalMemory=", "<StackList>", "<Modules>"})
        EXPECT_TRUE(text.contains(part)) << part;
    // the raising function is in the stack list and the test program among the modules
    EXPECT_TRUE(text.contains("ModuleName=\"test_host_core\"")) << text.constData();
    EXPECT_TRUE(text.contains("test_host_core\" BinVer=\"")) << text.constData();
}

TEST_F(ExceptionLog, WithoutTrackingThereIsNoStackList)
{
    // Nothing was installed or thrown here, so even lfAll has no stack to write, while the module
    // list does not depend on tracking.
    LogException(QStringLiteral("plain"), lfAll);
    EXPECT_FALSE(content().contains("<StackList>"));
    EXPECT_TRUE(content().contains("<Modules>"));
}

TEST_F(ExceptionLog, LogexRecordsEveryRaisedExceptionOnce)
{
    // With the flag on, the raise itself writes the record, although the handlers below swallow
    // the exceptions without logging.
    SetLogexFlag(true);
    InstallExceptionLog();
    try {
        throw std::logic_error("boom \"x\"");
    } catch (...) {
    }
    try {
        // A thrown int has no message to quote, so its record holds just the type name.
        throw 42;
    } catch (...) {
    }
    // The third throw must leave no trace, which keeps the count at two.
    RemoveExceptionLog();
    try {
        throw std::runtime_error("after removal");
    } catch (...) {
    }
    const auto recs = records();
    ASSERT_EQ(recs.size(), 2);
    EXPECT_EQ(recs[0].value(QLatin1String("Value")).toString(), QStringLiteral("Class: std::logic_error. Msg: boom 'x'"));
    EXPECT_EQ(recs[1].value(QLatin1String("Value")).toString(), QStringLiteral("int"));
}

TEST_F(ExceptionLog, InstallMakesTheNamedHandlerActive)
{
    bool called = false;
    // The handler captures a local by reference, so it is unset at the end of the test; TearDown
    // does not do that.
    SetExceptionHandler([&](std::exception_ptr) { called = true; });
    EXPECT_FALSE(ApplicationExceptionHandler());
    InstallExceptionLog();
    ASSERT_TRUE(ApplicationExceptionHandler());
    ApplicationExceptionHandler()(std::make_exception_ptr(1));
    EXPECT_TRUE(called);
    RemoveExceptionLog();
    EXPECT_FALSE(ApplicationExceptionHandler());
    SetExceptionHandler(nullptr);
}

TEST_F(ExceptionLog, UnwritableFolderWritesNothing)
{
    // Folders cannot be created under /proc even by the superuser, so this also holds when the
    // tests run as root.
    SetExceptionLogFileName(QStringLiteral("/proc/no-such-folder/x_Err.log"));
    EXPECT_NO_THROW(LogException(QStringLiteral("lost"), 0));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/no-such-folder/x_Err.log")));
}

TEST_F(ExceptionLog, DamagedTailIsKeptAndRecordAppended)
{
    QFile f(m_file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The closing root tag is left out, as after an interrupted write. The old record must survive
    // and the new one must bring the tag back.
    f.write("<?xml version=\"1.0\"?>\r\n<root>\r\n\r\n   <Exception Value=\"old\" Date=\"\">\r\n   </Exception>\r\n");
    f.close();
    LogException(QStringLiteral("new"), 0);
    const auto recs = records();
    ASSERT_EQ(recs.size(), 2);
    EXPECT_TRUE(content().endsWith("</root>\r\n"));
}

TEST_F(ExceptionLog, RecordsFromManyThreadsAreAllKept)
{
    constexpr int kThreads = 4, kEach = 10;
    // The latch releases the threads together, so that their writes really overlap.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kEach; ++i)
                LogException(QStringLiteral("t%1-%2").arg(t).arg(i), 0);
        });
    }
    for (auto &th : threads)
        th.join();
    // Four threads with ten records each must give 40, and records() also fails if interleaved
    // writes broke the XML.
    EXPECT_EQ(records().size(), kThreads * kEach);
}
