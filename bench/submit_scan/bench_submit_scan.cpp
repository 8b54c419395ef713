// The submission tool's site scan (zbsubmit --scan 4: breadth-first, no depth
// limit) beside the audit's scan (zbscan --internal-only) over bench_crawl's
// generated site served by nginx on loopback, in alternating rounds of the
// same run. Prints per round and as medians each one's wall time, CPU time
// and peak resident memory, the pages found and the scan's pages per second,
// and ratio_to_zbscan: our median wall time over zbscan's (below 1.5 is the
// goal: the scan asks every candidate link with HEAD and reads every page,
// on up to eight kept connections at once in breadth-first order, where
// zbscan reads with --threads threads).
//
//   bench_submit_scan [--pages 10000] [--rounds 3] [--threads 8] [--timeout 1800]
//
// Nothing leaves the machine: both children see every proxy variable pointing
// at a loopback port that refuses connections. A run that does not end within
// --timeout seconds is killed and the benchmark fails.

#include "bench/crawl/CrawlBench.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <cstdio>

using namespace zb::bench;

namespace {

struct Tool
{
    QString name;
    std::vector<RunResult> runs;
    int pages = 0;
    int requests = 0;

    std::vector<double> each(double RunResult::*field) const
    {
        std::vector<double> v;
        for (const RunResult &r : runs)
            v.push_back(r.*field);
        return v;
    }
    double wall() const { return median(each(&RunResult::seconds)); }
    double cpu() const { return median(each(&RunResult::cpuSeconds)); }
    double rss() const { return median(each(&RunResult::peakRssMb)); }
};

void print(const QString &name, double value, const char *unit)
{
    std::printf("%s: %.2f %s\n", qPrintable(name), value, unit);
}
void count(const QString &name, qint64 value, const char *unit)
{
    std::printf("%s: %lld %s\n", qPrintable(name), value, unit);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int pages = std::max(10, argValue(args, QStringLiteral("--pages"), 10000));
    const int rounds = std::max(3, argValue(args, QStringLiteral("--rounds"), 3));
    const int threads = std::max(1, argValue(args, QStringLiteral("--threads"), 8));
    const int timeoutS = std::max(10, argValue(args, QStringLiteral("--timeout"), 1800));

    const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    const QString bin = QCoreApplication::applicationDirPath();
    const QString zbscan = QDir(bin).filePath(QStringLiteral("zbscan"));
    const QString zbsubmit = QDir(bin).filePath(QStringLiteral("zbsubmit"));
    if (nginx.isEmpty() || !QFile::exists(zbscan) || !QFile::exists(zbsubmit)) {
        std::fprintf(stderr, "bench_submit_scan needs nginx, zbscan and zbsubmit (scripts/setup.sh installs nginx)\n");
        return 1;
    }
    QTemporaryDir work;
    readableByOthers(work.path());
    const QString root = work.filePath(QStringLiteral("site"));
    if (writeSite(root, pages) < 0) {
        std::fprintf(stderr, "the site could not be written\n");
        return 1;
    }
    BenchServer bench;
    if (!bench.start(nginx, work.path(), root))
        return 1;
    const std::vector<QByteArray> &env = bench.env();
    const auto stopServer = [&bench] { bench.stop(); };
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(bench.port());

    count(QStringLiteral("site_pages"), pages, "pages");
    count(QStringLiteral("rounds"), rounds, "rounds");
    count(QStringLiteral("zbscan_threads"), threads, "threads");
    std::fflush(stdout);

    Tool ours{QStringLiteral("submit_scan"), {}, 0, 0};
    Tool peer{QStringLiteral("zbscan"), {}, 0, 0};
    const QRegularExpression summaryLine(QStringLiteral("summary: pages=(\\d+) links=(\\d+)"));
    const QRegularExpression pagesLine(QStringLiteral("pages: (\\d+)\\nrequests: (\\d+)\\ncomplete: yes"));
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            Tool &tool = (k + round) % 2 == 0 ? ours : peer;
            const QString out = work.filePath(tool.name + QStringLiteral(".out"));
            RunResult r;
            QRegularExpressionMatch m;
            if (&tool == &ours) {
                r = run(zbsubmit,
                        {QStringLiteral("--site"), url, QStringLiteral("--scan"), QStringLiteral("4"),
                         QStringLiteral("--page-cap"), QString::number(pages * 2 + 10), QStringLiteral("--time-limit"),
                         QString::number(timeoutS)},
                        out, env, timeoutS);
                m = pagesLine.match(readAll(out));
            } else {
                const QString session = work.filePath(QStringLiteral("session"));
                QDir(session).removeRecursively();
                r = run(zbscan,
                        {url + QLatin1Char('/'), QStringLiteral("--session"), session, QStringLiteral("--threads"),
                         QString::number(threads), QStringLiteral("--internal-only"), QStringLiteral("--max-urls"),
                         QString::number(std::max(100000, 4 * pages)), QStringLiteral("--max-page-size"),
                         QStringLiteral("32768")},
                        out, env, timeoutS);
                m = summaryLine.match(readAll(out));
            }
            if (r.timedOut || r.exitCode != 0 || !m.hasMatch()) {
                std::fprintf(stderr, "%s %s (%d): %s\n%s\n", qPrintable(tool.name),
                             r.timedOut ? "did not finish in time" : "failed", r.exitCode,
                             qPrintable(readAll(out).left(2000)), qPrintable(readAll(out + QStringLiteral(".err")).left(2000)));
                stopServer();
                return 1;
            }
            tool.pages = m.captured(1).toInt();
            tool.requests = &tool == &ours ? m.captured(2).toInt() : 0;
            tool.runs.push_back(r);
            const QString tag = QStringLiteral("%1_round%2").arg(tool.name).arg(round + 1);
            print(tag + QStringLiteral("_seconds"), r.seconds, "s");
            print(tag + QStringLiteral("_peak_rss"), r.peakRssMb, "MB");
            std::fflush(stdout);
        }
    }
    stopServer();

    const auto ratio = [](double a, double b) { return a / std::max(b, 1e-3); };
    for (const Tool *t : {&ours, &peer}) {
        count(t->name + QStringLiteral("_pages"), t->pages, "pages");
        print(t->name + QStringLiteral("_seconds"), t->wall(), "s");
        print(t->name + QStringLiteral("_cpu_seconds"), t->cpu(), "s");
        print(t->name + QStringLiteral("_pages_per_s"), ratio(t->pages, t->wall()), "pages/s");
        print(t->name + QStringLiteral("_peak_rss"), t->rss(), "MB");
    }
    count(QStringLiteral("submit_scan_requests"), ours.requests, "requests");
    print(QStringLiteral("ratio_to_zbscan"), ratio(ours.wall(), peer.wall()), "x");
    std::fflush(stdout);
    return 0;
}
