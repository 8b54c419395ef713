// zbsearchd as a program: its options, the built-in scenario, the address it
// prints and the stop on SIGTERM.
#include "PlainHttp.h"

#include "testing/gtest/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace zb::testing;

// Runs the built zbsearchd binary as a child process and judges it from outside, by its output,
// its exit code and its HTTP answers. The first test keeps one process alive, learns the port from
// its first output line, talks to it and ends it with a signal. The second starts one short-lived
// process for each row of a table and compares the exit code and both output streams.
TEST(ZbsearchdProgram, ServesTheBuiltInScenarioOnAFreePortUntilSigterm)
{
    QTemporaryDir record;
    QProcess p;
    p.start(builtFile("zbsearchd"), {"--port", "0", "--record", record.path()});
    ASSERT_TRUE(p.waitForStarted(30000));
    QByteArray line;
    // The line may arrive in pieces, so output is collected up to a newline. If the wait fails
    // first, the loop ends and the next assertion prints what came.
    while (!line.contains('\n') && p.waitForReadyRead(30000))
        line += p.readAllStandardOutput();
    ASSERT_TRUE(line.startsWith("listening: http://127.0.0.1:")) << line.toStdString();
    const quint16 port = quint16(line.trimmed().mid(line.lastIndexOf(':') + 1).toUInt());
    ASSERT_GT(port, 0);
    // The built-in scenario is the delivered one.
    EXPECT_TRUE(plainGet(port, "/finder/search?q=seo").body.contains("href=\"http://www.example.com/\""));
    EXPECT_EQ(plainGet(port, "/googlex/search?q=zb+fail+404").status, 404);
    plainPost(port, "/finder/submit", "url=http%3A%2F%2Fwww.example.com%2F");
    EXPECT_TRUE(QFile::exists(record.filePath("submission-0.txt")));
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(ZbsearchdProgram, RefusesBadOptionsAndScenarios)
{
    QTemporaryDir dir;
    QFile bad(dir.filePath("bad.scenario"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("[engine]\nkey = a\nstyle = fancy\n");
    // Closing writes the buffered text out before a child process reads the file.
    bad.close();
    QFile defaultScenario(QStringLiteral(ZB_SOURCE_DIR "/testing/searchengine/default.scenario"));
    ASSERT_TRUE(defaultScenario.open(QIODevice::ReadOnly));
    struct Case
    {
        QStringList args;
        int code;
        // An empty err is not compared, and an empty out is compared only for --print-scenario.
        QByteArray out, err;
    } cases[] = {
        {{"--port", "70000"}, 2, {}, "usage: zbsearchd"},
        {{"--workers", "0"}, 2, {}, "usage: zbsearchd"},
        {{"--nonsense", "1"}, 2, {}, "usage: zbsearchd"},
        {{"--port"}, 2, {}, "usage: zbsearchd"},
        {{"--scenario", bad.fileName(), "--port", "0"}, 1, {}, "line 3: unknown style \"fancy\""},
        {{"--scenario", dir.filePath("missing"), "--port", "0"}, 1, {}, "cannot open"},
        {{"--print-scenario"}, 0, defaultScenario.readAll(), {}},
        {{"--help"}, 0, "usage: zbsearchd", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        p.start(builtFile("zbsearchd"), c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), c.code);
        const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
        // The printed scenario must equal the source file byte for byte; for other rows the start
        // of the output is enough.
        if (c.args.first() == "--print-scenario") {
            EXPECT_EQ(out, c.out);
        } else if (!c.out.isEmpty()) {
            EXPECT_TRUE(out.startsWith(c.out)) << out.toStdString();
        }
        if (!c.err.isEmpty()) {
            EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
        }
    }
}
