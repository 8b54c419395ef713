// An access log's import records every line once, whatever else was imported
// before or meanwhile: a log known by what it holds (not by its first line),
// the rest of an import that stopped, a log that grew, an earlier and shorter
// copy of a log, a log that only begins like another, and a second import
// of a log while the first runs.
#include "testing/datacentre/ProjectsStore.h"
#include "testing/datacentre/StatisticsCommands.h"
#include "testing/datacentre/StatisticsReports.h"
#include "testing/datacentre/StatisticsStore.h"
#include "testing/datacentre/Store.h"
#include "tests/testing/datacentre/DataCentreSupport.h"

#include "testing/gtest/TestSupport.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <random>

using namespace zb::testing;

namespace {

// A log of page views only, one a line, every line different: a log's views
// are its whole lines.
QByteArray pageLines(int first, int count, const char *folder = "page")
{
    QByteArray out;
    const qint64 start = QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    for (int i = first; i < first + count; ++i) {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(start + 7 * i, Qt::UTC);
        out += "10.3." + QByteArray::number(i % 200) + '.' + QByteArray::number(i % 7) + " - - ["
            + QLocale::c().toString(t, QStringLiteral("dd/MMM/yyyy:HH:mm:ss")).toLatin1() + " +0000] \"GET /" + folder
            + '/' + QByteArray::number(i) + ".html HTTP/1.1\" 200 100 \"-\" \"Mozilla/5.0 (X11; Linux x86_64) "
            + "Firefox/121.0\"\n";
    }
    return out;
}

// A log in memory that can stop at a gate (until it is opened) or fail at
// a byte, as a log read from a slow disk or a vanished mount would.
class SlowLog : public QIODevice
{
public:
    SlowLog(QByteArray text, qint64 gateAt, qint64 failAt = -1)
        : m_text(std::move(text)), m_gateAt(gateAt), m_failAt(failAt)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_text.size(); }

    // Waits (bounded) until a reader stands at the gate.
    bool waitAtGate()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_atGate; });
    }
    void openGate()
    {
        std::lock_guard lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        const qint64 at = pos();
        if (m_failAt >= 0 && at >= m_failAt) {
            setErrorString(QStringLiteral("the disk went away"));
            return -1;
        }
        if (m_gateAt >= 0 && at + max > m_gateAt) {
            std::unique_lock lock(m_lock);
            m_atGate = true;
            m_changed.notify_all();
            if (!m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_open; }))
                return -1;
        }
        qint64 n = std::min<qint64>(max, m_text.size() - at);
        if (m_failAt >= 0)
            n = std::min(n, m_failAt - at);
        std::memcpy(data, m_text.constData() + at, size_t(std::max<qint64>(n, 0)));
        return std::max<qint64>(n, 0);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_text;
    qint64 m_gateAt, m_failAt;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_atGate = false, m_open = false;
};

class LogImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stats.reset();
        store.reset();
        file = dir.filePath(QStringLiteral("datacentre%1.db").arg(++stores));
        store = std::make_unique<Store>(file);
        site = addTrackedSite(*store, QStringLiteral("logs@master.test"), QStringLiteral("http://one.test/"));
        stats = std::make_unique<StatisticsStore>(*store);
    }

    // Imports the text as a file of that name.
    LogImport importFile(const QString &name, const QByteArray &text, const ImportOptions &options = {})
    {
        QFile log(dir.filePath(name));
        EXPECT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
        log.write(text);
        log.close();
        EXPECT_TRUE(log.open(QIODevice::ReadOnly));
        return stats->importLog(log, site, {}, options);
    }

    qint64 views() { return stats->viewCount(site); }
    // What the records of imported logs take in the data file beside the views.
    qint64 tagBytes()
    {
        return store->query(QStringLiteral("SELECT COALESCE(SUM(length(tags)), 0) FROM stat_log_tags")).value(0).value(0).toLongLong();
    }

    QTemporaryDir dir;
    QString file;
    std::unique_ptr<Store> store;
    std::unique_ptr<StatisticsStore> stats;
    qint64 site = 0;
    int stores = 0;
};

// Logs imported one after another, in files of their own: each row's
// views are those of the distinct logs among them (a log that begins like
// another still counts whole), and no order of imports moves one back.
TEST_F(LogImportTest, LogsImportedOneAfterAnotherRecordEveryLineOnce)
{
    const QByteArray a = pageLines(0, 3000);
    const QByteArray firstLine = a.left(a.indexOf('\n') + 1);
    const QByteArray extra = pageLines(3000, 500);
    const QMap<QString, QByteArray> logs = {
        {QStringLiteral("a"), a},
        // The first 1,000 lines of a: a rotated log cut short.
        {QStringLiteral("cut"), pageLines(0, 1000)},
        {QStringLiteral("half"), pageLines(0, 1500)},
        // Another log that begins with a's first line.
        {QStringLiteral("b"), firstLine + pageLines(5000, 999, "other")},
        // Another that begins with a's first thousand lines.
        {QStringLiteral("fork"), pageLines(0, 1000) + pageLines(7000, 200, "fork")},
        {QStringLiteral("grown"), a + extra},
        // a with its next line half written.
        {QStringLiteral("writing"), a + extra.left(40)},
    };
    const struct
    {
        const char *imports;
        qint64 views;
    } cases[] = {
        {"a a", 3000},
        {"cut a", 3000},
        {"a cut", 3000},
        {"a cut a", 3000},
        {"half cut a half", 3000},
        {"a b", 3000 + 1000},
        {"b a b a", 1000 + 3000},
        {"a fork a fork", 3000 + 1200},
        {"a grown", 3500},
        {"grown a cut", 3500},
        {"writing grown", 3500},
        {"writing writing a", 3000},
    };
    for (const auto &c : cases) {
        SetUp(); // a new store for each row
        for (const QString &name : QString::fromLatin1(c.imports).split(QLatin1Char(' ')))
            importFile(name + QStringLiteral(".log"), logs.value(name));
        EXPECT_EQ(views(), c.views) << c.imports;
    }
}

// What the import says of the lines it did not read.
TEST_F(LogImportTest, TheImportSaysWhatAnEarlierImportRecordedAndWhatItLeftForLater)
{
    const QByteArray a = pageLines(0, 200);
    LogImport first = importFile(QStringLiteral("access.log"), a + "10.0.0.1 - - [01/Feb/2026:0");
    EXPECT_EQ(first.views, 200);
    EXPECT_TRUE(first.unfinishedLine);
    const LogImport rotated = importFile(QStringLiteral("access.log.1"), a + pageLines(200, 10));
    EXPECT_EQ(rotated.views, 10);
    EXPECT_EQ(rotated.importedBefore, 200);
    EXPECT_EQ(rotated.earlierPath, dir.filePath(QStringLiteral("access.log")));
    EXPECT_FALSE(rotated.unfinishedLine);
    const LogImport copy = importFile(QStringLiteral("copy.log"), pageLines(0, 50));
    EXPECT_EQ(copy.views, 0);
    EXPECT_EQ(copy.importedBefore, 50);
    EXPECT_EQ(copy.earlierPath, dir.filePath(QStringLiteral("access.log.1")));
}

// An import that stops (the log cannot be read on) keeps its whole batches;
// importing the log again records the rest, and nothing twice.
TEST_F(LogImportTest, AnImportThatStoppedGoesOnWhereItStopped)
{
    const QByteArray text = pageLines(0, 50000);
    SlowLog broken(text, -1, text.size() * 9 / 10);
    EXPECT_THROW(stats->importLog(broken, site), StoreError);
    const qint64 kept = views();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 45000);
    QBuffer whole;
    whole.setData(text);
    whole.open(QIODevice::ReadOnly);
    const LogImport rest = stats->importLog(whole, site);
    EXPECT_EQ(rest.importedBefore, kept);
    EXPECT_EQ(rest.views, 50000 - kept);
    EXPECT_EQ(views(), 50000);
}

// A store of an older data centre knew a log by its first line: such an
// import is taken at its word once, then the log is known by what it holds.
TEST_F(LogImportTest, AnImportOfAnOlderStoreIsTakenAtItsWordOnce)
{
    const QByteArray a = pageLines(0, 500);
    const QByteArray source =
        QCryptographicHash::hash(a.left(a.indexOf('\n') + 1), QCryptographicHash::Sha1).toHex();
    store->exec(QStringLiteral("INSERT INTO stat_imports(site_id, source, line) VALUES(?, ?, 100)"),
                {site, QString::fromLatin1(source)});
    EXPECT_EQ(importFile(QStringLiteral("a.log"), a).views, 400);
    EXPECT_EQ(importFile(QStringLiteral("a.log"), a).views, 0);
    EXPECT_EQ(store->query(QStringLiteral("SELECT COUNT(*) FROM stat_imports")).value(0).value(0).toInt(), 0);
    EXPECT_EQ(importFile(QStringLiteral("b.log"), a.left(a.indexOf('\n') + 1) + pageLines(900, 5)).views, 6);
}

// Two imports of one log at once, from two connections to the data file (as
// two processes make them): the second waits for the first and then finds
// every line recorded, or, when it may not wait, says the log is being
// imported and records nothing.
TEST_F(LogImportTest, ASecondImportOfALogWaitsForTheFirstOrSaysItIsBeingImported)
{
    const QByteArray text = pageLines(0, 30000);
    for (const bool wait : {true, false}) {
        SetUp();
        SlowLog first(text, text.size() / 2);
        auto running = std::async(std::launch::async, [&] { return stats->importLog(first, site); });
        ASSERT_TRUE(first.waitAtGate());

        Store second(file);
        StatisticsStore secondStats(second);
        QBuffer again;
        again.setData(text);
        again.open(QIODevice::ReadOnly);
        std::promise<void> waiting;
        ImportOptions options;
        options.waitMs = wait ? 120000 : 0;
        auto other = std::async(std::launch::async, [&] {
            bool told = false;
            return secondStats.importLog(
                again, site,
                [&](const LogImport &now) {
                    if (now.waiting && !told) {
                        told = true;
                        waiting.set_value();
                    }
                },
                options);
        });
        if (wait) {
            ASSERT_EQ(waiting.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
            first.openGate();
            EXPECT_EQ(running.get().views, 30000);
            const LogImport r = other.get();
            EXPECT_EQ(r.views, 0);
            EXPECT_EQ(r.importedBefore, 30000);
        } else {
            try {
                other.get();
                ADD_FAILURE() << "the second import did not say that the log is being imported";
            } catch (const StoreError &e) {
                EXPECT_TRUE(QByteArray(e.what()).contains("being imported")) << e.what();
            }
            first.openGate();
            EXPECT_EQ(running.get().views, 30000);
        }
        EXPECT_EQ(views(), 30000) << (wait ? "waiting" : "not waiting");
    }
}

// Lines that record nothing (blank, malformed, no page, an error status) cost
// the data file nothing, and an import of them keeps its progress in batches
// all the same: one that stops reads on from its last batch. Such lines are
// still compared: a copy cut short among them is the same log, and a log
// with a page view where the earlier import's line recorded nothing is
// another log.
TEST_F(LogImportTest, LinesThatRecordNothingCostTheStoreNothingAndTheirProgressIsKept)
{
    const QByteArray nothing[] = {
        "a line of no log\n",
        "10.0.0.1 - - [01/Feb/2026:00:00:01 +0000] \"POST /form.html HTTP/1.1\" 200 5 \"-\" \"Mozilla/5.0 Firefox/121.0\"\n",
        "10.0.0.1 - - [01/Feb/2026:00:00:02 +0000] \"GET /style.css HTTP/1.1\" 200 5 \"-\" \"Mozilla/5.0 Firefox/121.0\"\n",
        "10.0.0.1 - - [01/Feb/2026:00:00:03 +0000] \"GET /gone.html HTTP/1.1\" 404 5 \"-\" \"Mozilla/5.0 Firefox/121.0\"\n",
    };
    const int lines = 250000;
    QByteArray text = pageLines(0, 1);
    for (int i = 1; i < lines; ++i)
        text += i % 50 == 0 ? nothing[(i / 50) % 4] : QByteArray("\n");
    SlowLog broken(text, -1, text.size() * 9 / 10);
    EXPECT_THROW(stats->importLog(broken, site), StoreError);
    const qint64 kept = store->query(QStringLiteral("SELECT MAX(lines) FROM stat_logs")).value(0).value(0).toLongLong();
    EXPECT_GE(kept, 200000) << "batches of lines that record nothing were not kept";
    EXPECT_EQ(views(), 1);

    QBuffer whole;
    whole.setData(text);
    whole.open(QIODevice::ReadOnly);
    const LogImport rest = stats->importLog(whole, site);
    EXPECT_EQ(rest.importedBefore, kept);
    EXPECT_EQ(rest.views, 0);
    EXPECT_LE(tagBytes(), 16) << "the lines that recorded nothing took room in the data file";

    // A copy cut short among the lines that record nothing: nothing to add.
    const QByteArray cut = text.left(text.indexOf("a line of no log") + 17);
    const LogImport copy = importFile(QStringLiteral("cut.log"), cut);
    EXPECT_EQ(copy.views, 0);
    EXPECT_EQ(copy.importedBefore, cut.count('\n'));
    // The same lines with a page view where a line recorded nothing: another
    // log, read whole (its first line again, and the new view).
    QByteArray changed = text.left(text.size() / 2);
    const qsizetype blankAt = changed.indexOf("\n\n", changed.size() / 2) + 1;
    changed.replace(blankAt, 1, pageLines(5, 1, "changed"));
    const LogImport other = importFile(QStringLiteral("changed.log"), changed);
    EXPECT_EQ(other.views, 2);
    EXPECT_EQ(other.importedBefore, 0);
    EXPECT_EQ(views(), 3);
}

// Whatever a log holds, an import holds a batch of line tags at a time:
// an earlier import's tags are read a stored row at a time, and a record
// that takes over the tags of lines it did not read (logs joined after
// their imports, a log an older store knew by its first line) keeps them
// beyond a batch in a file. Each such record still knows its log whole.
TEST_F(LogImportTest, AnImportHoldsABatchOfTagsAtATimeWhateverTheLogHolds)
{
    ImportOptions small;
    small.batchViews = 100;
    small.batchLines = 1000;
    const qint64 bound = 3 * small.batchViews;
    const QByteArray rotated = pageLines(0, 3000), current = pageLines(3000, 2000), later = pageLines(5000, 50);
    const struct
    {
        const char *name;
        QByteArray text;
        qint64 views, before;
    } imports[] = {
        {"access.log.1", rotated, 3000, 0},
        {"access.log", current, 2000, 0},
        {"again.log", rotated, 0, 3000},
        {"both.log", rotated + current, 0, 5000},
        {"both-again.log", rotated + current, 0, 5000},
        {"both-cut.log", rotated + current.left(current.indexOf('\n', current.size() / 2) + 1), 0,
         3000 + current.left(current.indexOf('\n', current.size() / 2) + 1).count('\n')},
        {"grown.log", rotated + current + later, 50, 5000},
    };
    for (const auto &i : imports) {
        const LogImport r = importFile(QLatin1String(i.name), i.text, small);
        EXPECT_EQ(r.views, i.views) << i.name;
        EXPECT_EQ(r.importedBefore, i.before) << i.name;
        EXPECT_GT(r.mostTagsHeld, 0) << i.name;
        EXPECT_LE(r.mostTagsHeld, bound) << i.name;
    }
    EXPECT_EQ(views(), 5050);

    // An older store's import of 2,500 lines, taken at its word once.
    SetUp();
    const QByteArray old = pageLines(0, 3000);
    const QByteArray source = QCryptographicHash::hash(old.left(old.indexOf('\n') + 1), QCryptographicHash::Sha1).toHex();
    store->exec(QStringLiteral("INSERT INTO stat_imports(site_id, source, line) VALUES(?, ?, 2500)"),
                {site, QString::fromLatin1(source)});
    const LogImport first = importFile(QStringLiteral("old.log"), old, small);
    EXPECT_EQ(first.views, 500);
    EXPECT_LE(first.mostTagsHeld, bound);
    const LogImport again = importFile(QStringLiteral("old.log"), old, small);
    EXPECT_EQ(again.views, 0);
    EXPECT_EQ(again.importedBefore, 3000);
    EXPECT_LE(again.mostTagsHeld, bound);
    EXPECT_EQ(importFile(QStringLiteral("old-cut.log"), old.left(old.size() / 3), small).views, 0);
    EXPECT_EQ(importFile(QStringLiteral("new.log"), old.left(old.indexOf('\n') + 1) + pageLines(9000, 5), small).views, 6);
}

// A data centre's folder with one site, and the admin import of a log into
// it as the program runs it.
struct AdminImport
{
    QTemporaryDir dir;
    std::unique_ptr<Store> store = std::make_unique<Store>(dir.filePath(QStringLiteral("datacentre.db")));
    qint64 site = addTrackedSite(*store, QStringLiteral("admin@logs.test"), QStringLiteral("http://one.test/"));
    QProcess process;
    QByteArray err;

    void start(const QString &log)
    {
        process.setReadChannel(QProcess::StandardError);
        process.start(builtFile(QStringLiteral("zbdatacentre")),
                      {QStringLiteral("--data"), dir.path(), QStringLiteral("--admin"), QStringLiteral("import-log"), log,
                       QString::number(site)});
        ASSERT_TRUE(process.waitForStarted(60000));
    }
    // Reads the error stream until it holds `text` (bounded).
    bool waitForError(const char *text)
    {
        QDeadlineTimer deadline(120000);
        while (!err.contains(text) && !deadline.hasExpired()) {
            process.waitForReadyRead(1000);
            err += process.readAllStandardError();
            if (process.state() == QProcess::NotRunning) {
                err += process.readAllStandardError();
                break;
            }
        }
        return err.contains(text);
    }
    bool finish()
    {
        const bool ended = process.waitForFinished(120000);
        err += process.readAllStandardError();
        return ended;
    }
    qint64 views() { return StatisticsStore(*store).viewCount(site); }
};

// Ctrl+C or SIGTERM ends an admin import at its next line, with the lines
// read recorded and the error stream saying where it stopped; importing
// the log again goes on after that line. A log read from a pipe (the
// import cannot know how much more comes) shows it.
TEST(AdminLogImport, ASignalEndsTheImportWithTheLinesReadRecorded)
{
    AdminImport a;
    const QString fifo = a.dir.filePath(QStringLiteral("access.log"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << std::strerror(errno);
    // Read and written by the test: never blocks on its opening, never a
    // broken pipe when the import ends.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    a.start(fifo);
    // Written once the import took all but what a pipe and a read buffer
    // hold: the lines before the padding are read.
    const int before = 30000, padding = 2500, after = 1000;
    const QByteArray read = pageLines(0, before), pad = pageLines(before, padding), rest = pageLines(before + padding, after);
    auto writeAll = [&](const QByteArray &bytes) {
        QDeadlineTimer deadline(120000);
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
            if (n > 0) {
                at += n;
                continue;
            }
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || deadline.hasExpired())
                return false;
            pollfd writable{fd, POLLOUT, 0};
            ::poll(&writable, 1, 200);
        }
        return true;
    };
    ASSERT_TRUE(writeAll(read + pad));
    ASSERT_EQ(::kill(pid_t(a.process.processId()), SIGTERM), 0);
    // What the pipe takes of the rest (a full pipe holds lines enough): the
    // import reads a line after the signal, whenever it came.
    const ssize_t more = ::write(fd, rest.constData(), size_t(rest.size()));
    EXPECT_TRUE(more > 0 || errno == EAGAIN) << std::strerror(errno);
    ASSERT_TRUE(a.finish()) << a.err.constData();
    ::close(fd);
    EXPECT_EQ(a.process.exitCode(), 128 + SIGTERM) << a.err.constData();
    const QRegularExpression said(QStringLiteral("import: stopped by SIGTERM: lines 1 to (\\d+) of the log are recorded"));
    const QRegularExpressionMatch m = said.match(QString::fromUtf8(a.err));
    ASSERT_TRUE(m.hasMatch()) << a.err.constData();
    const qint64 recorded = m.captured(1).toLongLong();
    EXPECT_GE(recorded, before);
    EXPECT_LT(recorded, before + padding + after);
    EXPECT_EQ(a.views(), recorded);
    const QByteArray summary = a.process.readAllStandardOutput();
    const QByteArray counted = "lines " + QByteArray::number(recorded) + " views " + QByteArray::number(recorded) + ' ';
    EXPECT_TRUE(summary.startsWith(counted)) << summary.constData();

    // The same log from a file: on after the lines recorded.
    QFile whole(a.dir.filePath(QStringLiteral("access.log.1")));
    ASSERT_TRUE(whole.open(QIODevice::WriteOnly));
    whole.write(read + pad + rest);
    whole.close();
    AdminImport &again = a;
    again.err.clear();
    again.start(whole.fileName());
    ASSERT_TRUE(again.finish());
    EXPECT_EQ(again.process.exitCode(), 0) << again.err.constData();
    EXPECT_EQ(a.views(), before + padding + after);
}

// A signal while the import waits for another import of the log ends the
// wait and the import, before it recorded anything.
TEST(AdminLogImport, ASignalEndsTheWaitForAnotherImport)
{
    AdminImport a;
    const QByteArray text = pageLines(0, 30000);
    QFile log(a.dir.filePath(QStringLiteral("access.log")));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write(text);
    log.close();
    StatisticsStore stats(*a.store);
    SlowLog first(text, text.size() / 2);
    auto running = std::async(std::launch::async, [&] { return stats.importLog(first, a.site); });
    ASSERT_TRUE(first.waitAtGate());
    a.start(log.fileName());
    ASSERT_TRUE(a.waitForError("waiting for it to end")) << a.err.constData();
    ASSERT_EQ(::kill(pid_t(a.process.processId()), SIGINT), 0);
    ASSERT_TRUE(a.finish());
    first.openGate();
    EXPECT_EQ(running.get().views, 30000);
    EXPECT_EQ(a.process.exitCode(), 128 + SIGINT) << a.err.constData();
    EXPECT_TRUE(a.err.contains("import: stopped by SIGINT before it recorded any line of the log")) << a.err.constData();
    EXPECT_EQ(a.views(), 30000);
}

// The rows of a report (or of its sub-report) by their label, its "Total"
// row among them.
QMap<QString, qint64> reportRows(StatisticsStore &stats, qint64 site, const char *code, StatPeriod period,
                                 const QDate &date, StatCount count, qint64 pageId = 0, bool sub = false)
{
    StatRequest q;
    q.pageId = pageId;
    q.siteId = site;
    q.reportCode = QLatin1String(code);
    q.date = date;
    q.period = period;
    q.count = count;
    const StatReport r = computeReport(stats, q, QDateTime::currentSecsSinceEpoch());
    QMap<QString, qint64> out;
    if (r.emptyReason || (sub && !r.sub))
        return out;
    const StatTable &table = sub ? r.sub->table : r.main.table;
    const bool linked = table.columns.size() > 2
        && (table.columns[1].name == QLatin1String("rlink") || table.columns[1].name == QLatin1String("hlink"));
    const int value = linked ? 2 : 1;
    for (const QVariantList &row : table.rows)
        out.insert(row.value(0).toString(), row.value(value).toLongLong());
    return out;
}

// The rows of a list report of February 2026 (or of its sub-report) by
// their label.
QMap<QString, qint64> listRows(StatisticsStore &stats, qint64 site, const char *code, StatCount count, bool sub = false)
{
    QMap<QString, qint64> out = reportRows(stats, site, code, StatPeriod::Month, QDate(2026, 2, 1), count, 0, sub);
    out.remove(QStringLiteral("Total"));
    return out;
}

// An address that names its scheme's own port (":443" for https, ":80" for
// http) is the same referrer as without it: one referring site, one
// address, an engine's phrase; another port is another site.
TEST_F(LogImportTest, AReferrerThatNamesItsSchemesOwnPortIsTheSameReferrer)
{
    const char *const referrers[] = {
        "https://blog.example.net/post.html",      "https://blog.example.net:443/post.html",
        "http://blog.example.net:80/post.html",    "http://blog.example.net/post.html",
        "https://blog.example.net:8443/post.html", "https://search.brave.com:443/search?q=Blue+Widgets",
        "https://user@blog.example.net:443/post.html",
    };
    QByteArray log;
    for (int minute = 0; minute < int(std::size(referrers)); ++minute) {
        const char *const referrer = referrers[minute];
        log += "10.4.0." + QByteArray::number(minute) + " - - [01/Feb/2026:10:" + QByteArray::number(10 + minute)
            + ":00 +0000] \"GET /landing.html HTTP/1.1\" 200 100 \"" + referrer
            + "\" \"Mozilla/5.0 (X11; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/133.0\"\n";
    }
    ASSERT_EQ(importFile(QStringLiteral("ports.log"), log).views, qint64(std::size(referrers)));
    using Rows = QMap<QString, qint64>;
    EXPECT_EQ(listRows(*stats, site, "20", StatCount::Views),
              (Rows{{QStringLiteral("blog.example.net"), 5}, {QStringLiteral("blog.example.net:8443"), 1},
                    {QStringLiteral("search.brave.com"), 1}}));
    EXPECT_EQ(listRows(*stats, site, "20", StatCount::Views, true),
              (Rows{{QStringLiteral("https://blog.example.net/post.html"), 2},
                    {QStringLiteral("http://blog.example.net/post.html"), 2},
                    {QStringLiteral("https://blog.example.net:8443/post.html"), 1},
                    {QStringLiteral("https://search.brave.com/search?q=Blue+Widgets"), 1},
                    {QStringLiteral("https://user@blog.example.net/post.html"), 1}}));
    EXPECT_EQ(listRows(*stats, site, "21", StatCount::Views), (Rows{{QStringLiteral("blue widgets"), 1}}));
}

// Logs joined with cat after their own imports ("cat access.log.1
// access.log > all.log", the rotated log first): the lines of each earlier
// import are not read again, whichever of them the joined log holds whole
// or holds the start of at its end; a log that only begins like one of them
// is read on from there. Importing the joined log again adds nothing.
TEST_F(LogImportTest, LogsJoinedAfterTheirImportsAddOnlyTheirNewLines)
{
    const QByteArray rotated = pageLines(0, 30000), current = pageLines(30000, 2000), later = pageLines(32000, 700);
    ASSERT_EQ(importFile(QStringLiteral("access.log.1"), rotated).views, 30000);
    ASSERT_EQ(importFile(QStringLiteral("access.log"), current).views, 2000);
    struct Case
    {
        const char *name;
        QByteArray text;
        qint64 views, before;
    };
    const Case cases[] = {
        {"both.log", rotated + current, 0, 32000},
        {"again.log", rotated + current, 0, 32000},
        // The current log grew after the rotated one was joined to it.
        {"grown.log", rotated + current + later, 700, 32000},
        // Joined to an earlier, shorter copy of the current log.
        {"short.log", rotated + current.left(current.indexOf('\n', current.size() / 2) + 1), 0,
         30000 + current.left(current.indexOf('\n', current.size() / 2) + 1).count('\n')},
        // Lines of its own after the rotated log's: read whole.
        {"other.log", rotated + pageLines(40000, 300, "other"), 300, 30000},
    };
    qint64 total = 32000;
    for (const Case &c : cases) {
        const LogImport r = importFile(QLatin1String(c.name), c.text);
        EXPECT_EQ(r.views, c.views) << c.name;
        EXPECT_EQ(r.importedBefore, c.before) << c.name;
        total += c.views;
        EXPECT_EQ(views(), total) << c.name;
    }
}

// A log's fields as web servers write them: nginx and Apache put a quote
// and a backslash after a backslash, and a byte that is no printable ASCII
// as "\xHH"; browsers ask for a page percent-encoded, a plain client with
// its bytes. Each page, phrase and browser is named by its text, once.
TEST_F(LogImportTest, EscapedAndEncodedFieldsNameTheirPagesPhrasesAndVisitorsAsText)
{
    const char *const firefox = "Mozilla/5.0 (X11; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/133.0";
    struct Line
    {
        const char *address, *target, *referrer, *agent;
    };
    const Line lines[] = {
        // The same page four ways: raw bytes escaped by nginx, percent-encoded,
        // percent-encoded in lower case, and as Apache escapes its bytes.
        {"10.0.0.1", R"(/notes/Gr\xC3\xB6\xC3\x9Fe.html)", R"(https://www.bing.com/search?q=gr\xC3\xB6\xC3\x9Fe+Datei)", firefox},
        {"10.0.0.2", "/notes/Gr%C3%B6%C3%9Fe.html", "https://www.google.de/search?q=gr%C3%B6%C3%9Fe%20datei", firefox},
        {"10.0.0.3", "/notes/Gr%c3%b6%c3%9fe.html", "-", firefox},
        {"10.0.0.4", R"(/notes/Gr\xc3\xb6\xc3\x9fe.html)", "-", firefox},
        // Blanks are part of a page's name; a slash or a percent sign
        // written as an escape stays one, and so do bytes that are no text.
        {"10.0.0.5", "/notes/%C3%BCber%20uns.html", "-", firefox},
        {"10.0.0.6", "/files/a%2Fb%25c.html", "-", firefox},
        {"10.0.0.7", "/files/x%FFy.html", "-", firefox},
        // One browser whose identification holds quotes, written by nginx
        // (\x22) and by Apache (\"): one visitor, on two pages.
        {"10.0.0.8", "/quoted.html", "-", R"(Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0 \x22quoted\x22)"},
        {"10.0.0.8", "/quoted-too.html", "-", R"(Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0 \"quoted\")"},
    };
    QByteArray log;
    int minute = 0;
    for (const Line &l : lines) {
        log += QByteArray(l.address) + " - - [01/Feb/2026:10:" + QByteArray::number(10 + minute++).rightJustified(2, '0')
            + ":00 +0000] \"GET " + l.target + " HTTP/1.1\" 200 100 \"" + l.referrer + "\" \"" + l.agent + "\"\n";
    }
    const LogImport r = importFile(QStringLiteral("escaped.log"), log);
    ASSERT_EQ(r.views, qint64(std::size(lines)));
    ASSERT_EQ(r.malformed, 0);

    const QMap<QString, qint64> pages = listRows(*stats, site, "10", StatCount::Views);
    const QMap<QString, qint64> expectedPages = {
        {QStringLiteral("/notes/Größe.html"), 4}, {QStringLiteral("/notes/über uns.html"), 1},
        {QStringLiteral("/files/a%2Fb%25c.html"), 1}, {QStringLiteral("/files/x%FFy.html"), 1},
        {QStringLiteral("/quoted.html"), 1}, {QStringLiteral("/quoted-too.html"), 1}};
    EXPECT_EQ(pages, expectedPages);
    const QMap<QString, qint64> phrases = listRows(*stats, site, "21", StatCount::Views);
    const QMap<QString, qint64> expectedPhrases = {{QStringLiteral("größe datei"), 2}};
    EXPECT_EQ(phrases, expectedPhrases);
    EXPECT_EQ(listRows(*stats, site, "30", StatCount::Visitors).value(QStringLiteral("Firefox")), 8)
        << "the browser with quotes in its identification is one visitor";
}

// The text compressed as gzip writes it, one member.
QByteArray gzipped(const QByteArray &text)
{
    z_stream z = {};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out(qsizetype(deflateBound(&z, uLong(text.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.constData()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// Rotation leaves the older logs compressed: such a log, imported by the
// admin verb, is read as the lines it holds, known as the same log as its
// plain copy; a file cut short or damaged is an error that says so, never
// lines taken for a log.
TEST_F(LogImportTest, ALogCompressedByRotationIsReadAsItsLines)
{
    struct Outcome
    {
        int status = -1;
        QByteArray out, err;
    };
    auto import = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        Outcome o;
        FILE *out = std::tmpfile(), *err = std::tmpfile();
        o.status = runStatisticsAdmin(*store, {QStringLiteral("import-log"), file.fileName(), QString::number(site)}, out, err)
                       .value_or(-1);
        for (auto [f, into] : {std::pair{out, &o.out}, std::pair{err, &o.err}}) {
            std::rewind(f);
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
                into->append(buffer, qsizetype(n));
            std::fclose(f);
        }
        return o;
    };
    const QByteArray first = pageLines(0, 40000);
    Outcome o = import(QStringLiteral("access.log.2.gz"), gzipped(first));
    EXPECT_EQ(o.status, 0) << o.err.constData();
    EXPECT_TRUE(o.out.startsWith("lines 40000 views 40000 malformed 0 ")) << o.out.constData();
    EXPECT_EQ(views(), 40000);
    // The same log, plain: known by its lines.
    EXPECT_EQ(importFile(QStringLiteral("access.log.2"), first).importedBefore, 40000);
    // The log grew before it was compressed: its new lines only.
    o = import(QStringLiteral("access.log.1.gz"), gzipped(first + pageLines(40000, 500)));
    EXPECT_TRUE(o.out.startsWith("lines 500 views 500 ")) << o.out.constData();
    // Two members (compressed files joined): both read.
    o = import(QStringLiteral("joined.gz"), gzipped(pageLines(50000, 300, "a")) + gzipped(pageLines(50300, 200, "a")));
    EXPECT_TRUE(o.out.startsWith("lines 500 views 500 ")) << o.out.constData();
    EXPECT_EQ(views(), 41000);

    const QByteArray other = gzipped(pageLines(60000, 20000, "b"));
    QByteArray damaged = other;
    for (qsizetype i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i)
        damaged[i] = char(~damaged[i]);
    const std::pair<const char *, QByteArray> broken[] = {
        {"cut short", other.left(other.size() / 2)},
        {"damaged", damaged},
    };
    for (const auto &[says, bytes] : broken) {
        o = import(QStringLiteral("broken.gz"), bytes);
        EXPECT_EQ(o.status, 1) << says;
        EXPECT_TRUE(o.err.contains(says)) << says << ": " << o.err.constData();
    }
    EXPECT_LT(views(), 41000 + 20000) << "no broken file reads as a whole log";
}

// Visitors around the midnight that ends the week of Sunday 2026-02-15:
// visits that go on, part at 30:00 and join at 29:59, cross midnight, and
// views that bridge two visits or come before their visit's first in some
// order of import.
struct FixtureView
{
    const char *visitor; // the address; "agent2:" before it: another browser
    int day, hour, minute, second;
    const char *page;
};
const FixtureView kMidnightViews[] = {
    {"10.9.0.1", 15, 22, 0, 0, "/a"},   {"10.9.0.1", 15, 22, 20, 0, "/b"}, {"10.9.0.1", 15, 22, 45, 0, "/c"},
    {"10.9.0.1", 15, 23, 20, 0, "/d"},  {"10.9.0.1", 15, 23, 40, 0, "/e"}, {"10.9.0.2", 15, 23, 50, 0, "/f"},
    {"10.9.0.2", 16, 0, 10, 0, "/g"},   {"10.9.0.2", 16, 0, 50, 0, "/h"},  {"10.9.0.3", 15, 22, 0, 0, "/i"},
    {"10.9.0.3", 15, 22, 29, 59, "/j"}, {"10.9.0.3", 15, 23, 0, 0, "/k"},  {"10.9.0.3", 15, 23, 29, 59, "/l"},
    {"10.9.0.3", 15, 23, 59, 59, "/m"}, {"10.9.0.4", 15, 22, 10, 0, "/n"}, {"10.9.0.4", 15, 23, 0, 0, "/o"},
    {"10.9.0.4", 15, 22, 35, 0, "/p"},  {"10.9.0.5", 15, 23, 30, 0, "/q"}, {"10.9.0.5", 16, 0, 20, 0, "/r"},
    {"10.9.0.5", 15, 23, 55, 0, "/s"},  {"10.9.0.6", 16, 1, 0, 0, "/t"},   {"agent2:10.9.0.1", 15, 22, 5, 0, "/u"},
};

struct TimedLine
{
    qint64 time;
    QByteArray text;
};

// The views as log lines in time order.
QList<TimedLine> midnightLines()
{
    QList<TimedLine> lines;
    for (const FixtureView &v : kMidnightViews) {
        const QDateTime t(QDate(2026, 2, v.day), QTime(v.hour, v.minute, v.second), Qt::UTC);
        QByteArray address = v.visitor;
        const bool other = address.startsWith("agent2:");
        if (other)
            address = address.mid(7);
        lines.append({t.toSecsSinceEpoch(),
                      address + " - - [" + QLocale::c().toString(t, QStringLiteral("dd/MMM/yyyy:HH:mm:ss")).toLatin1()
                          + " +0000] \"GET " + v.page + " HTTP/1.1\" 200 100 \"-\" \"Mozilla/5.0 (X11; Linux x86_64) "
                          + (other ? "Chrome/120.0" : "Firefox/121.0") + "\"\n"});
    }
    std::stable_sort(lines.begin(), lines.end(), [](const TimedLine &a, const TimedLine &b) { return a.time < b.time; });
    return lines;
}

QByteArray joined(const QList<TimedLine> &lines)
{
    QByteArray out;
    for (const TimedLine &l : lines)
        out += l.text;
    return out;
}

// Every figure of the time and page reports of the days, weeks and month
// around the midnight, by report.
QMap<QString, QMap<QString, qint64>> midnightReports(StatisticsStore &stats, qint64 site)
{
    QMap<QString, QMap<QString, qint64>> out;
    const struct
    {
        StatPeriod period;
        QDate date;
        const char *name;
    } periods[] = {{StatPeriod::Day, QDate(2026, 2, 15), "day 15"},  {StatPeriod::Day, QDate(2026, 2, 16), "day 16"},
                   {StatPeriod::Week, QDate(2026, 2, 15), "week 9"}, {StatPeriod::Week, QDate(2026, 2, 16), "week 16"},
                   {StatPeriod::Month, QDate(2026, 2, 1), "month"}};
    const struct
    {
        StatCount count;
        const char *name;
    } counts[] = {{StatCount::Visitors, "visitors"}, {StatCount::Visits, "visits"}, {StatCount::Views, "views"}};
    for (const auto &p : periods) {
        for (const auto &c : counts) {
            for (const char *code : {"1", "2", "10", "11", "12"}) {
                out.insert(QStringLiteral("report %1, %2, %3").arg(QLatin1String(code), QLatin1String(p.name),
                                                                  QLatin1String(c.name)),
                           reportRows(stats, site, code, p.period, p.date, c.count));
            }
        }
    }
    return out;
}

// A visitor's visits are its views with less than 30 minutes between two,
// whatever order its lines come in: rotated logs imported newest first (a
// shell's order of access.log*), logs imported at once (their batches in
// turn), a log written out of order. Visits, entry and exit pages, visits by
// day and hour and visitors come out as from the log in time order.
TEST_F(LogImportTest, VisitsDoNotDependOnTheOrderLinesAreImportedIn)
{
    const QList<TimedLine> lines = midnightLines();
    const qint64 split = QDateTime(QDate(2026, 2, 15), QTime(23, 30), Qt::UTC).toSecsSinceEpoch();
    QList<TimedLine> older, newer, reversed(lines.crbegin(), lines.crend()), thirds[3], shuffled = lines;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        (lines[i].time < split ? older : newer).append(lines[i]);
        thirds[i % 3].append(lines[i]);
    }
    std::mt19937 rng(75);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    const struct
    {
        const char *name;
        QList<QList<TimedLine>> logs; // imported one after another
        // After the first log, the store is left as an earlier version
        // left it (no first view of a visitor's latest visit, days built
        // by the earlier rule) and opened again.
        bool earlierStore = false;
    } orders[] = {
        {"in time order", {lines}},
        {"newest first", {newer, older}},
        {"reversed", {reversed}},
        {"every third line, in turn", {thirds[2], thirds[0], thirds[1]}},
        {"shuffled, in two logs", {shuffled.mid(0, 10), shuffled.mid(10)}},
        {"newest first, into an earlier version's store", {newer, older}, true},
    };
    QMap<QString, QMap<QString, qint64>> want;
    for (const auto &order : orders) {
        SetUp();
        int n = 0;
        for (const QList<TimedLine> &log : order.logs) {
            if (n == 1 && order.earlierStore) {
                midnightReports(*stats, site); // its days built
                store->exec(QStringLiteral("ALTER TABLE stat_visitors DROP COLUMN first"));
                store->exec(QStringLiteral("UPDATE stat_counters SET value = 1 WHERE name = 'days_format'"));
                ASSERT_TRUE(store->query(QStringLiteral("SELECT 1 FROM pragma_table_info('stat_visitors') "
                                                        "WHERE name = 'first'"))
                                .isEmpty());
                stats.reset();
                store = std::make_unique<Store>(file);
                StatisticsStore::releaseRecordingMemory();
                stats = std::make_unique<StatisticsStore>(*store);
            }
            ASSERT_EQ(importFile(QStringLiteral("access.log.%1").arg(n++), joined(log)).views, log.size()) << order.name;
        }
        const QMap<QString, QMap<QString, qint64>> got = midnightReports(*stats, site);
        if (want.isEmpty()) {
            // Counted by hand: 11 visits, 9 of them begun on the 15th.
            EXPECT_EQ(got.value(QStringLiteral("report 1, month, visits")).value(QStringLiteral("Total")), 11);
            EXPECT_EQ(got.value(QStringLiteral("report 1, day 15, visits")).value(QStringLiteral("Total")), 9);
            EXPECT_EQ(got.value(QStringLiteral("report 11, day 16, visits")),
                      (QMap<QString, qint64>{{QStringLiteral("/h"), 1}, {QStringLiteral("/t"), 1},
                                             {QStringLiteral("Total"), 2}}));
            want = got;
            continue;
        }
        for (auto it = want.cbegin(); it != want.cend(); ++it)
            EXPECT_EQ(got.value(it.key()), it.value()) << order.name << ": " << qPrintable(it.key());
    }
}

// A visit leaves on the day of its last view, as it enters on the day of its
// first: the visits that cross the midnight ending Sunday the 15th (/f to /g,
// /q and /s to /r) leave on Monday the 16th, in the next week, and not on
// the day or week they began in.
TEST_F(LogImportTest, AVisitThatCrossesMidnightLeavesOnTheDayOfItsLastView)
{
    const QList<TimedLine> lines = midnightLines();
    ASSERT_EQ(importFile(QStringLiteral("access.log"), joined(lines)).views, lines.size());
    using Rows = QMap<QString, qint64>;
    const Rows sunday = {{"/c", 1}, {"/e", 1}, {"/j", 1}, {"/l", 1}, {"/m", 1}, {"/o", 1}, {"/u", 1}};
    const Rows monday = {{"/g", 1}, {"/h", 1}, {"/r", 1}, {"/t", 1}};
    Rows month = sunday;
    month.insert(monday);
    const struct
    {
        StatPeriod period;
        QDate date;
        Rows rows;
    } cases[] = {
        {StatPeriod::Day, QDate(2026, 2, 15), sunday},  {StatPeriod::Day, QDate(2026, 2, 16), monday},
        {StatPeriod::Week, QDate(2026, 2, 15), sunday}, {StatPeriod::Week, QDate(2026, 2, 16), monday},
        {StatPeriod::Month, QDate(2026, 2, 15), month},
    };
    for (const auto &c : cases) {
        for (StatCount count : {StatCount::Visitors, StatCount::Visits, StatCount::Views}) {
            Rows got = reportRows(*stats, site, "12", c.period, c.date, count);
            got.remove(QStringLiteral("Total")); // the period's own totals
            EXPECT_EQ(got, c.rows) << c.date.toString().toStdString() << ", period " << int(c.period) << ", count "
                                   << int(count);
        }
    }
    // Of one page (read from the views): the visits that left there.
    const struct
    {
        const char *page;
        QDate date;
        Rows rows;
    } pages[] = {
        {"/g", QDate(2026, 2, 16), {{"/g", 1}}}, {"/g", QDate(2026, 2, 15), {}},
        {"/f", QDate(2026, 2, 15), {}},          {"/c", QDate(2026, 2, 15), {{"/c", 1}}},
        {"/r", QDate(2026, 2, 16), {{"/r", 1}}}, {"/s", QDate(2026, 2, 15), {}},
    };
    for (const auto &c : pages) {
        const auto id = store->query(QStringLiteral("SELECT id FROM stat_texts WHERE text = ?"), {QLatin1String(c.page)});
        ASSERT_EQ(id.size(), 1) << c.page;
        for (StatPeriod period : {StatPeriod::Day, StatPeriod::Week}) {
            Rows got = reportRows(*stats, site, "12", period, c.date, StatCount::Visits, id[0][0].toLongLong());
            got.remove(QStringLiteral("Total"));
            EXPECT_EQ(got, c.rows) << c.page << ", " << c.date.toString().toStdString() << ", period " << int(period);
        }
    }
}

} // namespace
