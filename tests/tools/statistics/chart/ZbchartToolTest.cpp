// The zbchart tool as scripts call it: exit codes and the file it writes.
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <gtest/gtest.h>

namespace {

// Returns the tool's exit code, or -1 when it cannot start, crashes or runs longer than a minute.
// No expected code is -1, so such a run always fails the comparison.
int RunZbchart(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(ZB_BIN_DIR "/zbchart"), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while it
        // still runs.
        p.waitForFinished();
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

TEST(ZbchartTool, RendersADescriptionAndSaysWhatFails)
{
    QTemporaryDir dir;
    const QString golden = QStringLiteral(ZB_CHART_GOLDEN_DIR "/pie_other");
    const QString out = dir.filePath(QStringLiteral("pie.png"));
    ASSERT_EQ(RunZbchart({QStringLiteral("--text"), QStringLiteral("Comment=test run"), golden + QStringLiteral(".json"), out}), 0);
    QImageReader reader(out);
    EXPECT_EQ(reader.text(QStringLiteral("Title")), QStringLiteral("Referring sites"));
    EXPECT_EQ(reader.text(QStringLiteral("Comment")), QStringLiteral("test run"));
    // Both images are brought to one pixel format first, since images of different formats do not
    // compare equal.
    EXPECT_EQ(reader.read().convertToFormat(QImage::Format_RGB32),
              QImage(golden + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32));

    QFile bad(dir.filePath(QStringLiteral("bad.json")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("{\"style\": 5");
    // Closing flushes the unfinished JSON to disk before the tool opens it.
    bad.close();
    // Code 1 stands for a description that is missing or cannot be parsed, 2 for wrong arguments,
    // 3 for an output that cannot be written.
    struct {
        QStringList args;
        int code;
    } cases[] = {
        {{bad.fileName(), dir.filePath(QStringLiteral("x.png"))}, 1},
        {{dir.filePath(QStringLiteral("missing.json")), dir.filePath(QStringLiteral("x.png"))}, 1},
        {{QStringLiteral("--packet"), bad.fileName(), dir.filePath(QStringLiteral("x.png"))}, 1},
        {{golden + QStringLiteral(".json")}, 2},
        {{QStringLiteral("--width"), QStringLiteral("0"), golden + QStringLiteral(".json"), out}, 2},
        {{golden + QStringLiteral(".json"), dir.filePath(QStringLiteral("no/such/folder/x.png"))}, 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunZbchart(c.args), c.code) << qPrintable(c.args.join(QLatin1Char(' ')));
    // The failing runs that were given this path must not leave a file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.png"))));
}
