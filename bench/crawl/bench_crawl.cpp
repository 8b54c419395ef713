// Crawls one site served by nginx on loopback with zbscan (at each thread
// count asked for) and with wget's recursive spider, in alternating rounds of
// the same run, and prints per run and as medians each tool's wall time, CPU
// time (user + system of the child, from wait4) and peak resident memory.
//
//   bench_crawl [--pages 10000] [--threads 8,2] [--rounds 3] [--timeout 1800]
//   bench_crawl --site [DIR] [--threads 8,2] [--rounds 3] [--timeout 1800]
//
// Without --site the site is generated: about 20 links a page (a tree that
// reaches every page, the rest to pages across the site), 2% of the links to
// pages that do not exist, and a few large files. --site serves a folder of
// real HTML instead (it must hold index.html), by default the Python
// documentation that scripts/setup.sh installs for benchmarks (530 pages,
// about 170,000 links written in them, about 9,000 of them to other hosts).
//
// Nothing leaves the machine: zbscan runs with --internal-only, wget without
// --span-hosts, and both children see every proxy variable pointing at a
// loopback port that refuses connections (no_proxy covers the site itself),
// so a request to another host that either tool still made would fail at
// once instead of going out.
//
// Each round runs every tool once, the order rotated from round to round, so
// that a change of the machine's load hits all of them alike; the ratios are
// those of the medians (ratio_to_wget: wget's wall time over ours, above 1
// when we are faster; cpu_ratio_to_wget: our CPU seconds over wget's, below
// 1 when we use less). The unsuffixed zbscan lines are those of the first
// thread count. A run that does not end within --timeout seconds is killed
// and the benchmark fails.

#include "bench/crawl/CrawlBench.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>


#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace zb::bench;

constexpr char kDefaultSite[] = "/usr/share/doc/python3.11-doc/html";

// What a folder holds, symbolic links followed (a documentation package
// links its scripts from elsewhere).
struct FolderStats
{
    int files = 0;
    int htmlFiles = 0;
    qint64 htmlBytes = 0;
    qint64 largestFile = 0;
};

FolderStats folderStats(const QString &root)
{
    FolderStats s;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        ++s.files;
        s.largestFile = std::max(s.largestFile, info.size());
        if (info.suffix().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0) {
            ++s.htmlFiles;
            s.htmlBytes += info.size();
        }
    }
    return s;
}

qint64 treeBytes(const QString &root)
{
    qint64 bytes = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

// One tool at one setting; Threads 0 is wget.
struct Tool
{
    QString name;
    int threads = 0;
    std::vector<RunResult> runs;
    // Counts of the last run (every run crawls the same site): zbscan's,
    // then wget's.
    int pages = 0, links = 0, brokenLines = 0;
    int urls = 0, broken = 0;
    // Per run.
    std::vector<double> scanSeconds;  // zbscan's own timing of the scan alone
    std::vector<double> saveSeconds;  // and of the session save after it
    std::vector<double> sessionMb;

    template<typename F>
    std::vector<double> each(F field) const
    {
        std::vector<double> v;
        for (const RunResult &r : runs)
            v.push_back(field(r));
        return v;
    }
    double wall() const { return median(each([](const RunResult &r) { return r.seconds; })); }
    double cpu() const { return median(each([](const RunResult &r) { return r.cpuSeconds; })); }
    double rss() const { return median(each([](const RunResult &r) { return r.peakRssMb; })); }
};

void print(const char *name, double value, const char *unit) { std::printf("%s: %.2f %s\n", name, value, unit); }
void print(const QString &name, double value, const char *unit) { print(qPrintable(name), value, unit); }
void count(const char *name, qint64 value, const char *unit) { std::printf("%s: %lld %s\n", name, value, unit); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int siteArg = static_cast<int>(args.indexOf(QStringLiteral("--site")));
    const bool realSite = siteArg >= 0;
    QString siteDir;
    if (realSite) {
        const bool given = siteArg + 1 < args.size() && !args.at(siteArg + 1).startsWith(QLatin1String("--"));
        siteDir = QFileInfo(given ? args.at(siteArg + 1) : QString::fromLatin1(kDefaultSite)).canonicalFilePath();
        if (siteDir.isEmpty() || !QFileInfo::exists(siteDir + QStringLiteral("/index.html"))) {
            if (given)
                std::fprintf(stderr, "bench_crawl: no index.html in %s\n", qPrintable(args.at(siteArg + 1)));
            else
                std::fprintf(stderr, "bench_crawl: no index.html in %s (scripts/setup.sh installs python3.11-doc)\n",
                             kDefaultSite);
            return 1;
        }
    }
    const int pages = std::max(10, argValue(args, QStringLiteral("--pages"), 10000));
    // At least three rounds: one round per tool is what made the figures
    // move from run to run.
    const int rounds = std::max(3, argValue(args, QStringLiteral("--rounds"), 3));
    const int timeoutS = std::max(10, argValue(args, QStringLiteral("--timeout"), 1800));
    std::vector<int> threadCounts;
    {
        const int i = static_cast<int>(args.indexOf(QStringLiteral("--threads")));
        const QString list = i >= 0 && i + 1 < args.size() ? args.at(i + 1) : QStringLiteral("8,2");
        for (const QString &t : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (const int n = t.toInt(); n > 0)
                threadCounts.push_back(n);
        if (threadCounts.empty()) {
            std::fprintf(stderr, "bench_crawl: --threads takes counts such as 8,2\n");
            return 2;
        }
    }

    const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    const QString wget = QStandardPaths::findExecutable(QStringLiteral("wget"));
    const QString zbscan = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zbscan"));
    if (nginx.isEmpty() || wget.isEmpty() || !QFile::exists(zbscan)) {
        std::fprintf(stderr, "bench_crawl needs nginx, wget and zbscan (scripts/setup.sh installs the first two)\n");
        return 1;
    }

    QTemporaryDir work;
    readableByOthers(work.path());
    QString root = siteDir;
    int broken = 0;
    if (!realSite) {
        root = work.filePath(QStringLiteral("site"));
        broken = writeSite(root, pages);
        if (broken < 0) {
            std::fprintf(stderr, "the site could not be written\n");
            return 1;
        }
    }
    const FolderStats stats = folderStats(root);
    // zbscan's limits stay out of the way: every address of the site (each
    // file, each missing target) is scanned and every page read whole, as
    // wget does.
    const int maxUrls = std::max(100000, 2 * stats.files + 1000);
    const int maxPageKb = std::max<qint64>(8192, stats.largestFile / 1024 + 1);

    BenchServer bench;
    if (!bench.start(nginx, work.path(), root))
        return 1;
    const quint16 port = bench.port();
    const std::vector<QByteArray> &env = bench.env();
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    const auto stopServer = [&bench] { bench.stop(); };

    std::vector<Tool> tools;
    for (const int n : threadCounts)
        tools.push_back({QStringLiteral("zbscan_t%1").arg(n), n, {}, 0, 0, 0, 0, 0, {}, {}, {}});
    tools.push_back({QStringLiteral("wget"), 0, {}, 0, 0, 0, 0, 0, {}, {}, {}});
    const QRegularExpression summaryLine(
        QStringLiteral("summary: pages=(\\d+) links=(\\d+) broken=(\\d+) seconds=([0-9.]+)"));
    const QRegularExpression savedLine(QStringLiteral("session: saved in ([0-9.]+) s"));

    if (realSite) {
        count("site_html_pages", stats.htmlFiles, "pages");
        count("site_files", stats.files, "files");
        print("site_html_size", double(stats.htmlBytes) / 1e6, "MB");
    } else {
        count("site_pages", pages, "pages");
        count("site_broken_links", broken, "links");
    }
    count("rounds", rounds, "rounds");
    count("threads", threadCounts.front(), "threads");
    std::fflush(stdout);

    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < tools.size(); ++k) {
            Tool &tool = tools[(k + size_t(round)) % tools.size()];
            const QString tag = QStringLiteral("%1_round%2").arg(tool.name).arg(round + 1);
            const QString out = work.filePath(tool.name + QStringLiteral(".out"));
            RunResult r;
            if (tool.threads > 0) {
                const QString session = work.filePath(QStringLiteral("session"));
                QDir(session).removeRecursively();
                r = run(zbscan,
                        {url, QStringLiteral("--session"), session, QStringLiteral("--threads"),
                         QString::number(tool.threads), QStringLiteral("--internal-only"), QStringLiteral("--max-urls"),
                         QString::number(maxUrls), QStringLiteral("--max-page-size"), QString::number(maxPageKb)},
                        out, env, timeoutS);
                const QString text = readAll(out);
                const QRegularExpressionMatch summary = summaryLine.match(text);
                if (r.timedOut || r.exitCode != 0 || !summary.hasMatch()) {
                    std::fprintf(stderr, "zbscan --threads %d %s (%d): %s\n", tool.threads,
                                 r.timedOut ? "did not finish in time" : "failed", r.exitCode,
                                 qPrintable(readAll(out + QStringLiteral(".err")).left(2000)));
                    stopServer();
                    return 1;
                }
                tool.pages = summary.captured(1).toInt();
                tool.links = summary.captured(2).toInt();
                tool.scanSeconds.push_back(summary.captured(4).toDouble());
                const QRegularExpressionMatch saved = savedLine.match(text);
                if (saved.hasMatch())
                    tool.saveSeconds.push_back(saved.captured(1).toDouble());
                tool.brokenLines = static_cast<int>(text.count(QStringLiteral("404 ")));
                tool.sessionMb.push_back(double(treeBytes(session)) / 1e6);
            } else {
                const QString log = work.filePath(QStringLiteral("wget.log"));
                const QString spool = work.filePath(QStringLiteral("wget"));
                QDir(spool).removeRecursively();
                r = run(wget,
                        {QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("inf"), QStringLiteral("--spider"),
                         QStringLiteral("-nv"), QStringLiteral("-e"), QStringLiteral("robots=off"),
                         QStringLiteral("-o"), log, QStringLiteral("-P"), spool, url},
                        out, env, timeoutS);
                // 8: the server answered an error (the broken links); anything
                // else but 0 is a failure of wget itself.
                if (r.timedOut || (r.exitCode != 0 && r.exitCode != 8)) {
                    std::fprintf(stderr, "wget %s (%d)\n", r.timedOut ? "did not finish in time" : "failed", r.exitCode);
                    stopServer();
                    return 1;
                }
                // -nv lines: "URL:address [n/n] -> file" for pages, "URL: address
                // 200 OK" for other files, "broken link!!!" for each address
                // that does not exist.
                tool.urls = tool.broken = 0;
                const QString text = readAll(log);
                for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
                    if (line.contains(QLatin1String(" URL:http")) || line.contains(QLatin1String(" URL: http")))
                        ++tool.urls;
                    else if (line.contains(QLatin1String("broken link!!!")))
                        ++tool.broken;
                }
            }
            tool.runs.push_back(r);
            print(tag + QStringLiteral("_seconds"), r.seconds, "s");
            print(tag + QStringLiteral("_cpu_seconds"), r.cpuSeconds, "s");
            print(tag + QStringLiteral("_peak_rss"), r.peakRssMb, "MB");
            std::fflush(stdout);
        }
    }
    stopServer();

    const Tool &peer = tools.back();
    const auto ratio = [](double a, double b) { return a / std::max(b, 1e-3); };
    for (size_t k = 0; k + 1 < tools.size(); ++k) {
        const Tool &ours = tools[k];
        const QString n = ours.name;
        count(qPrintable(n + QStringLiteral("_pages")), ours.pages, "pages");
        count(qPrintable(n + QStringLiteral("_links")), ours.links, "links");
        count(qPrintable(n + QStringLiteral("_broken_lines")), ours.brokenLines, "lines");
        print(n + QStringLiteral("_seconds"), ours.wall(), "s");
        print(n + QStringLiteral("_cpu_seconds"), ours.cpu(), "s");
        print(n + QStringLiteral("_peak_rss"), ours.rss(), "MB");
        print(n + QStringLiteral("_session_size"), median(ours.sessionMb), "MB");
        print(n + QStringLiteral("_pages_per_s"), ratio(ours.pages, ours.wall()), "pages/s");
        print(QStringLiteral("ratio_to_wget_t%1").arg(ours.threads), ratio(peer.wall(), ours.wall()), "x");
        print(QStringLiteral("cpu_ratio_to_wget_t%1").arg(ours.threads), ratio(ours.cpu(), peer.cpu()), "x");
    }
    count("wget_urls_ok", peer.urls, "urls");
    count("wget_urls_checked", peer.urls + peer.broken, "urls");
    count("wget_broken", peer.broken, "urls");
    print("wget_seconds", peer.wall(), "s");
    print("wget_cpu_seconds", peer.cpu(), "s");
    print("wget_peak_rss", peer.rss(), "MB");
    count("wget_exit", peer.runs.back().exitCode, "code");

    // The lines other figures are compared with: the first thread count.
    const Tool &first = tools.front();
    count("zbscan_pages", first.pages, "pages");
    count("zbscan_links", first.links, "links");
    count("zbscan_broken_lines", first.brokenLines, "lines");
    print("zbscan_seconds", first.wall(), "s");
    // The scan alone and the session save, as zbscan times them; the rest
    // of zbscan_seconds is its start and the sorted lines.
    print("zbscan_scan_seconds", median(first.scanSeconds), "s");
    if (!first.saveSeconds.empty())
        print("zbscan_save_seconds", median(first.saveSeconds), "s");
    print("zbscan_cpu_seconds", first.cpu(), "s");
    print("zbscan_pages_per_s", ratio(first.pages, first.wall()), "pages/s");
    print("zbscan_peak_rss", first.rss(), "MB");
    print("zbscan_session_size", median(first.sessionMb), "MB");
    print("ratio_to_wget", ratio(peer.wall(), first.wall()), "x");
    print("cpu_ratio_to_wget", ratio(first.cpu(), peer.cpu()), "x");
    print("rss_ratio_to_wget", ratio(first.rss(), peer.rss()), "x");
    // The figures are out before the site's files are removed.
    std::fflush(stdout);
    return 0;
}
