// Crawls sites served by nginx on loopback with zbscan (at each thread
// count asked for) and with wget's recursive spider, in alternating rounds of
// the same run, and prints per run and as medians each tool's wall time, CPU
// time (user + system of the child, from wait4) and peak resident memory.
//
//   bench_crawl [--pages 10000] [--threads 8,2] [--rounds 3] [--timeout 1800] [--load N]
//   bench_crawl --site [DIR[,DIR...]] [--threads 8,2] [--rounds 3] [--timeout 1800] [--load N]
//
// Without --site the site is generated: about 20 links a page (a tree that
// reaches every page, the rest to pages across the site), 2% of the links to
// pages that do not exist, and a few large files. --site serves folders of
// real HTML instead (each must hold index.html), by default the two real
// documentation sites that scripts/setup.sh installs for benchmarks: the
// Python documentation (530 pages, about 170,000 links written in them,
// about 9,000 of them to other hosts) and the PostgreSQL documentation
// (1,169 small pages of about 28 links each).
//
// Nothing leaves the machine: zbscan runs with --internal-only, wget without
// --span-hosts, and both children see every proxy variable pointing at a
// loopback port that refuses connections (no_proxy covers the site itself),
// so a request to another host that either tool still made would fail at
// once instead of going out.
//
// Each round crawls every site with every tool once, the order of the tools
// rotated from round to round, so that a change of the machine's load hits
// all of them alike (each zbscan run's lines of the round give its session
// save too: "..._roundN_save_ms"); the ratios are those of the medians
// (ratio_to_wget: wget's wall time over ours, above 1 when we are faster;
// cpu_ratio_to_wget: our CPU seconds over wget's, below 1 when we use
// less). With one site the lines are named as they are; with several, each
// site's lines begin with its name (the package's folder under
// /usr/share/doc without "doc": e.g. "postgresql_15_ratio_to_wget"). The
// unsuffixed zbscan lines are those of the first thread count. Each round
// also starts zbscan once against a loopback listener and reads the CPU time
// it has used when its first request arrives (zbscan_start_cpu_seconds,
// zbscan_start_seconds: the median).
//
// The figures depend on what else the machine runs: the benchmark prints
// the processors it may use (cpus: its affinity, which the children
// inherit; zbscan's threads beyond them share them) and the load average
// before and after the rounds. --load N keeps N processors busy throughout
// in a process of a session of its own, as another program the user runs
// (a build) would.
//
// For real sites the goals are printed after the figures, each as
// "NAME_goal_FIGURE: VALUE UNIT (goal: met|not met)": ratio_to_wget at least
// 3 for the first thread count (at least 2 on a loaded machine, a load
// average of 10 or more or --load 10 or more: goal_ratio_to_wget_loaded),
// that count at least 1.5 times as fast as 2 threads (speedup_over_t2), the
// session save at most 15 % of zbscan's wall time (zbscan_save_share, of the
// medians), the peak resident size under 60 MB, on a site of small pages
// (HTML pages of 20 KB or less on average) zbscan's CPU time at most wget's,
// and zbscan's start to its first request under 0.1 s of CPU. For the
// generated site the goal is the peak resident size under 40 MB in every
// round of every thread count (zbscan_peak_rss_max).
// A run that does not end within --timeout seconds is killed and the
// benchmark fails.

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
#include <memory>
#include <vector>

namespace {

using namespace zb::bench;

// The real sites --site crawls without a folder named: each a Debian
// documentation package that scripts/setup.sh installs for benchmarks.
constexpr const char *kDefaultSites[] = {"/usr/share/doc/python3.11-doc/html", "/usr/share/doc/postgresql-doc-15/html"};

// The goals the figures of a real site are held to.
constexpr double kRatioGoal = 3.0;        // ratio_to_wget at least
constexpr double kLoadedRatioGoal = 2.0;  // the same on a loaded machine
constexpr double kLoaded = 10;            // a load average from which the machine is loaded
constexpr double kSaveShareGoal = 15;     // the save's share of zbscan's wall time, at most (%)
constexpr double kGeneratedPeakGoalMb = 40.0;  // the generated site's peak in every round, under
constexpr double kSpeedupGoal = 1.5;      // the first thread count over 2 threads, at least
constexpr double kPeakGoalMb = 60.0;      // zbscan's peak resident size, under
constexpr double kCpuRatioGoal = 1.0;     // cpu_ratio_to_wget on a site of small pages, at most
constexpr double kSmallPageBytes = 20e3;  // what a small page is: the site's HTML pages on average
constexpr double kStartCpuGoal = 0.1;     // zbscan's CPU seconds to its first request, under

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

// A site's name in the figures: its package's folder under /usr/share/doc
// (else its own folder, or the one above an "html" folder), its words
// joined by "_" without "doc", "html" and "manual":
// /usr/share/doc/postgresql-doc-15/html is "postgresql_15".
QString siteName(const QString &root)
{
    const QString docs = QStringLiteral("/usr/share/doc/");
    QString folder;
    if (root.startsWith(docs)) {
        folder = root.mid(docs.size()).section(QLatin1Char('/'), 0, 0);
    } else {
        const QFileInfo info(root);
        folder = info.fileName().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0
                     ? QFileInfo(info.path()).fileName()
                     : info.fileName();
    }
    QStringList words;
    for (const QString &w : folder.toLower().split(QRegularExpression(QStringLiteral("[^a-z0-9]+")), Qt::SkipEmptyParts))
        if (w != QLatin1String("doc") && w != QLatin1String("html") && w != QLatin1String("manual"))
            words << w;
    return words.isEmpty() ? QStringLiteral("site") : words.join(QLatin1Char('_'));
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

// One site crawled: its folder, server and tools (zbscan at each thread
// count, then wget), and the prefix of its lines.
struct Site
{
    QString root;
    QString prefix;  // empty, or the site's name and "_"
    FolderStats stats;
    int broken = 0;  // of a generated site
    int maxUrls = 0, maxPageKb = 0;
    std::unique_ptr<BenchServer> server;
    QString url;
    std::vector<Tool> tools;
};

void print(const char *name, double value, const char *unit) { std::printf("%s: %.2f %s\n", name, value, unit); }
void print(const QString &name, double value, const char *unit) { print(qPrintable(name), value, unit); }
void count(const char *name, qint64 value, const char *unit) { std::printf("%s: %lld %s\n", name, value, unit); }
void count(const QString &name, qint64 value, const char *unit) { count(qPrintable(name), value, unit); }
void goal(const QString &name, double value, const char *unit, bool met)
{
    std::printf("%s: %.2f %s (goal: %s)\n", qPrintable(name), value, unit, met ? "met" : "not met");
}

// One run of a tool over a site, its figures kept in the tool; false when
// the run failed (told on stderr).
bool crawl(Site &site, Tool &tool, const QString &zbscan, const QString &wget, const QTemporaryDir &work,
           int timeoutS)
{
    static const QRegularExpression summaryLine(
        QStringLiteral("summary: pages=(\\d+) links=(\\d+) broken=(\\d+) seconds=([0-9.]+)"));
    static const QRegularExpression savedLine(QStringLiteral("session: saved in ([0-9.]+) s"));
    const std::vector<QByteArray> &env = site.server->env();
    const QString out = work.filePath(tool.name + QStringLiteral(".out"));
    RunResult r;
    if (tool.threads > 0) {
        const QString session = work.filePath(QStringLiteral("session"));
        QDir(session).removeRecursively();
        r = run(zbscan,
                {site.url, QStringLiteral("--session"), session, QStringLiteral("--threads"),
                 QString::number(tool.threads), QStringLiteral("--internal-only"), QStringLiteral("--max-urls"),
                 QString::number(site.maxUrls), QStringLiteral("--max-page-size"), QString::number(site.maxPageKb)},
                out, env, timeoutS);
        const QString text = readAll(out);
        const QRegularExpressionMatch summary = summaryLine.match(text);
        if (r.timedOut || r.exitCode != 0 || !summary.hasMatch()) {
            std::fprintf(stderr, "zbscan --threads %d on %s %s (%d): %s\n", tool.threads, qPrintable(site.url),
                         r.timedOut ? "did not finish in time" : "failed", r.exitCode,
                         qPrintable(readAll(out + QStringLiteral(".err")).left(2000)));
            return false;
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
                 QStringLiteral("-nv"), QStringLiteral("-e"), QStringLiteral("robots=off"), QStringLiteral("-o"), log,
                 QStringLiteral("-P"), spool, site.url},
                out, env, timeoutS);
        // 8: the server answered an error (the broken links); anything
        // else but 0 is a failure of wget itself.
        if (r.timedOut || (r.exitCode != 0 && r.exitCode != 8)) {
            std::fprintf(stderr, "wget on %s %s (%d)\n", qPrintable(site.url),
                         r.timedOut ? "did not finish in time" : "failed", r.exitCode);
            return false;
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
    return true;
}

// The medians of a site's runs, its ratios, and its goals; Loaded: the
// machine was loaded (see kLoaded).
void report(const Site &site, bool realSite, bool loaded)
{
    const QString &p = site.prefix;
    const std::vector<Tool> &tools = site.tools;
    const Tool &peer = tools.back();
    const auto ratio = [](double a, double b) { return a / std::max(b, 1e-3); };
    for (size_t k = 0; k + 1 < tools.size(); ++k) {
        const Tool &ours = tools[k];
        const QString n = p + ours.name;
        count(n + QStringLiteral("_pages"), ours.pages, "pages");
        count(n + QStringLiteral("_links"), ours.links, "links");
        count(n + QStringLiteral("_broken_lines"), ours.brokenLines, "lines");
        print(n + QStringLiteral("_seconds"), ours.wall(), "s");
        print(n + QStringLiteral("_cpu_seconds"), ours.cpu(), "s");
        print(n + QStringLiteral("_peak_rss"), ours.rss(), "MB");
        print(n + QStringLiteral("_session_size"), median(ours.sessionMb), "MB");
        print(n + QStringLiteral("_pages_per_s"), ratio(ours.pages, ours.wall()), "pages/s");
        print(p + QStringLiteral("ratio_to_wget_t%1").arg(ours.threads), ratio(peer.wall(), ours.wall()), "x");
        print(p + QStringLiteral("cpu_ratio_to_wget_t%1").arg(ours.threads), ratio(ours.cpu(), peer.cpu()), "x");
    }
    count(p + QStringLiteral("wget_urls_ok"), peer.urls, "urls");
    count(p + QStringLiteral("wget_urls_checked"), peer.urls + peer.broken, "urls");
    count(p + QStringLiteral("wget_broken"), peer.broken, "urls");
    print(p + QStringLiteral("wget_seconds"), peer.wall(), "s");
    print(p + QStringLiteral("wget_cpu_seconds"), peer.cpu(), "s");
    print(p + QStringLiteral("wget_peak_rss"), peer.rss(), "MB");
    count(p + QStringLiteral("wget_exit"), peer.runs.back().exitCode, "code");

    // The lines other figures are compared with: the first thread count.
    const Tool &first = tools.front();
    count(p + QStringLiteral("zbscan_pages"), first.pages, "pages");
    count(p + QStringLiteral("zbscan_links"), first.links, "links");
    count(p + QStringLiteral("zbscan_broken_lines"), first.brokenLines, "lines");
    print(p + QStringLiteral("zbscan_seconds"), first.wall(), "s");
    // The scan alone and the session save, as zbscan times them; the rest
    // of zbscan_seconds is its start and the sorted lines.
    print(p + QStringLiteral("zbscan_scan_seconds"), median(first.scanSeconds), "s");
    const double saveShare = first.saveSeconds.empty() ? 0 : 100 * median(first.saveSeconds) / std::max(first.wall(), 1e-3);
    if (!first.saveSeconds.empty()) {
        print(p + QStringLiteral("zbscan_save_seconds"), median(first.saveSeconds), "s");
        print(p + QStringLiteral("zbscan_save_share"), saveShare, "%");
    }
    print(p + QStringLiteral("zbscan_cpu_seconds"), first.cpu(), "s");
    print(p + QStringLiteral("zbscan_pages_per_s"), ratio(first.pages, first.wall()), "pages/s");
    print(p + QStringLiteral("zbscan_peak_rss"), first.rss(), "MB");
    print(p + QStringLiteral("zbscan_session_size"), median(first.sessionMb), "MB");
    const double ratioToWget = ratio(peer.wall(), first.wall());
    const double cpuRatio = ratio(first.cpu(), peer.cpu());
    print(p + QStringLiteral("ratio_to_wget"), ratioToWget, "x");
    print(p + QStringLiteral("cpu_ratio_to_wget"), cpuRatio, "x");
    print(p + QStringLiteral("rss_ratio_to_wget"), ratio(first.rss(), peer.rss()), "x");
    const auto two = std::find_if(tools.begin(), tools.end() - 1, [](const Tool &t) { return t.threads == 2; });
    const bool withTwo = two != tools.end() - 1 && &*two != &first;
    if (withTwo)
        print(p + QStringLiteral("speedup_over_t2"), ratio(two->wall(), first.wall()), "x");
    // The highest peak of any round at any thread count.
    double peakMax = 0;
    for (size_t k = 0; k + 1 < tools.size(); ++k)
        for (const RunResult &r : tools[k].runs)
            peakMax = std::max(peakMax, r.peakRssMb);
    print(p + QStringLiteral("zbscan_peak_rss_max"), peakMax, "MB");
    if (!realSite) {
        goal(p + QStringLiteral("goal_zbscan_peak_rss_every_round"), peakMax, "MB", peakMax < kGeneratedPeakGoalMb);
        return;
    }
    if (loaded)
        goal(p + QStringLiteral("goal_ratio_to_wget_loaded"), ratioToWget, "x", ratioToWget >= kLoadedRatioGoal);
    else
        goal(p + QStringLiteral("goal_ratio_to_wget"), ratioToWget, "x", ratioToWget >= kRatioGoal);
    if (withTwo) {
        const double speedup = ratio(two->wall(), first.wall());
        goal(p + QStringLiteral("goal_speedup_over_t2"), speedup, "x", speedup >= kSpeedupGoal);
    }
    if (!first.saveSeconds.empty())
        goal(p + QStringLiteral("goal_zbscan_save_share"), saveShare, "%", saveShare <= kSaveShareGoal);
    goal(p + QStringLiteral("goal_zbscan_peak_rss"), first.rss(), "MB", first.rss() < kPeakGoalMb);
    if (site.stats.htmlFiles > 0 && double(site.stats.htmlBytes) / site.stats.htmlFiles <= kSmallPageBytes)
        goal(p + QStringLiteral("goal_cpu_ratio_to_wget"), cpuRatio, "x", cpuRatio <= kCpuRatioGoal);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int siteArg = static_cast<int>(args.indexOf(QStringLiteral("--site")));
    const bool realSite = siteArg >= 0;
    QStringList roots;
    if (realSite) {
        const bool given = siteArg + 1 < args.size() && !args.at(siteArg + 1).startsWith(QLatin1String("--"));
        QStringList asked;
        if (given)
            asked = args.at(siteArg + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        else
            for (const char *d : kDefaultSites)
                asked << QString::fromLatin1(d);
        for (const QString &dir : asked) {
            const QString root = QFileInfo(dir).canonicalFilePath();
            if (root.isEmpty() || !QFileInfo::exists(root + QStringLiteral("/index.html"))) {
                std::fprintf(stderr, "bench_crawl: no index.html in %s%s\n", qPrintable(dir),
                             given ? "" : " (scripts/setup.sh installs the benchmark sites)");
                return 1;
            }
            roots << root;
        }
    }
    const int pages = std::max(10, argValue(args, QStringLiteral("--pages"), 10000));
    // At least three rounds: one round per tool is what made the figures
    // move from run to run.
    const int rounds = std::max(3, argValue(args, QStringLiteral("--rounds"), 3));
    const int timeoutS = std::max(10, argValue(args, QStringLiteral("--timeout"), 1800));
    const int loadThreads = std::max(0, argValue(args, QStringLiteral("--load"), 0));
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
    std::vector<Site> sites;
    if (realSite) {
        for (const QString &root : roots) {
            Site site;
            site.root = root;
            if (roots.size() > 1)
                site.prefix = siteName(root) + QLatin1Char('_');
            sites.push_back(std::move(site));
        }
    } else {
        Site site;
        site.root = work.filePath(QStringLiteral("site"));
        site.broken = writeSite(site.root, pages);
        if (site.broken < 0) {
            std::fprintf(stderr, "the site could not be written\n");
            return 1;
        }
        sites.push_back(std::move(site));
    }
    for (size_t i = 0; i < sites.size(); ++i) {
        Site &site = sites[i];
        site.stats = folderStats(site.root);
        // zbscan's limits stay out of the way: every address of the site
        // (each file, each missing target) is scanned and every page read
        // whole, as wget does.
        site.maxUrls = std::max(100000, 2 * site.stats.files + 1000);
        site.maxPageKb = int(std::max<qint64>(8192, site.stats.largestFile / 1024 + 1));
        // Each server keeps its files in a folder of its own.
        const QString serverFiles = work.filePath(QStringLiteral("server%1").arg(i));
        QDir().mkpath(serverFiles);
        readableByOthers(serverFiles);
        site.server = std::make_unique<BenchServer>();
        if (!site.server->start(nginx, serverFiles, site.root))
            return 1;
        site.url = QStringLiteral("http://127.0.0.1:%1/").arg(site.server->port());
        for (const int n : threadCounts)
            site.tools.push_back({QStringLiteral("zbscan_t%1").arg(n), n, {}, 0, 0, 0, 0, 0, {}, {}, {}});
        site.tools.push_back({QStringLiteral("wget"), 0, {}, 0, 0, 0, 0, 0, {}, {}, {}});
    }
    const auto stopServers = [&sites] {
        for (Site &site : sites)
            site.server->stop();
    };

    for (const Site &site : sites) {
        const QString &p = site.prefix;
        if (realSite) {
            count(p + QStringLiteral("site_html_pages"), site.stats.htmlFiles, "pages");
            count(p + QStringLiteral("site_files"), site.stats.files, "files");
            print(p + QStringLiteral("site_html_size"), double(site.stats.htmlBytes) / 1e6, "MB");
        } else {
            count("site_pages", pages, "pages");
            count("site_broken_links", site.broken, "links");
        }
    }
    count("rounds", rounds, "rounds");
    count("threads", threadCounts.front(), "threads");
    const int cpus = usableProcessors();
    count("cpus", cpus, "cpus");
    if (cpus < threadCounts.front())
        std::fprintf(stderr,
                     "bench_crawl: only %d processors may run the benchmark (its affinity): zbscan's %d threads "
                     "share them, so more threads cannot be faster\n",
                     cpus, threadCounts.front());
    // The load others put on the machine, before this benchmark's own.
    const double loadBefore = loadAverage();
    print("load_average_start", loadBefore, "load");
    count("load_threads", loadThreads, "threads");
    std::fflush(stdout);
    // The busy threads end with the rounds (or, at the latest, when every
    // run could have taken its whole time-out).
    auto busy = std::make_unique<BusyLoad>(
        loadThreads, int(std::min<qint64>(qint64(timeoutS) * rounds * 8, 86400)));

    std::vector<double> startCpu, startWall;
    for (int round = 0; round < rounds; ++round) {
        for (Site &site : sites) {
            for (size_t k = 0; k < site.tools.size(); ++k) {
                Tool &tool = site.tools[(k + size_t(round)) % site.tools.size()];
                if (!crawl(site, tool, zbscan, wget, work, timeoutS)) {
                    stopServers();
                    return 1;
                }
                const RunResult &r = tool.runs.back();
                const QString tag = site.prefix + QStringLiteral("%1_round%2").arg(tool.name).arg(round + 1);
                print(tag + QStringLiteral("_seconds"), r.seconds, "s");
                print(tag + QStringLiteral("_cpu_seconds"), r.cpuSeconds, "s");
                print(tag + QStringLiteral("_peak_rss"), r.peakRssMb, "MB");
                if (tool.threads > 0 && tool.saveSeconds.size() == tool.runs.size())
                    print(tag + QStringLiteral("_save_ms"), 1000 * tool.saveSeconds.back(), "ms");
                std::fflush(stdout);
            }
        }
        // zbscan's start: to the moment its first request arrives, with
        // the options of the runs above.
        const QString session = work.filePath(QStringLiteral("start"));
        QDir(session).removeRecursively();
        const FirstRequestCost start = firstRequestCost(
            zbscan,
            {QStringLiteral("--session"), session, QStringLiteral("--threads"), QString::number(threadCounts.front()),
             QStringLiteral("--internal-only")},
            sites.front().server->env(), timeoutS);
        if (!start.ok) {
            std::fprintf(stderr, "zbscan sent no request to the listener\n");
            stopServers();
            return 1;
        }
        startCpu.push_back(start.cpuSeconds);
        startWall.push_back(start.seconds);
        print(QStringLiteral("zbscan_start_round%1_cpu_seconds").arg(round + 1), start.cpuSeconds, "s");
    }
    stopServers();
    const double loadAfter = loadAverage();
    busy.reset();
    print("load_average_end", loadAfter, "load");
    const bool loaded = loadThreads >= kLoaded || loadBefore >= kLoaded;

    for (const Site &site : sites)
        report(site, realSite, loaded);
    std::printf("zbscan_start_cpu_seconds: %.3f s\n", median(startCpu));
    std::printf("zbscan_start_seconds: %.3f s\n", median(startWall));
    if (realSite)
        std::printf("goal_zbscan_start_cpu_seconds: %.3f s (goal: %s)\n", median(startCpu),
                    median(startCpu) < kStartCpuGoal ? "met" : "not met");
    // The figures are out before the site's files are removed.
    std::fflush(stdout);
    return 0;
}
