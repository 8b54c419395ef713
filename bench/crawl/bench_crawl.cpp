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

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

extern char **environ;

namespace {

constexpr char kDefaultSite[] = "/usr/share/doc/python3.11-doc/html";

int argValue(const QStringList &args, const QString &name, int fallback)
{
    const int i = static_cast<int>(args.indexOf(name));
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
}

constexpr int kLinksPerPage = 20;
constexpr int kTreeChildren = 3;
constexpr int kLargeFiles = 5;
constexpr qint64 kLargeSize = 20 * 1024 * 1024;

// Writes the site; answers the number of distinct broken addresses.
int writeSite(const QString &root, int pages)
{
    QDir().mkpath(root + QStringLiteral("/p"));
    QDir().mkpath(root + QStringLiteral("/files"));
    quint64 state = 0x9E3779B97F4A7C15ULL;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const auto pagePath = [](int i) {
        return i == 0 ? QByteArray("/") : "/p/" + QByteArray::number(i) + ".html";
    };
    int broken = 0;
    for (int i = 0; i < pages; ++i) {
        QByteArray html;
        html.reserve(4096);
        html += "<html><head><title>Page " + QByteArray::number(i) + "</title>"
                "<meta name=description content=\"generated page\"></head><body><h1>Page</h1>";
        int written = 0;
        for (int k = 1; k <= kTreeChildren; ++k) {
            const qint64 child = qint64(kTreeChildren) * i + k;
            if (child < pages) {
                html += "<a href=\"" + pagePath(int(child)) + "\">child</a> ";
                ++written;
            }
        }
        // Every 50th link is to a page that does not exist.
        const bool withBroken = (i % 5) < 2;
        if (withBroken) {
            html += "<a href=\"/gone/" + QByteArray::number(i) + ".html\">gone</a> ";
            ++written;
            ++broken;
        }
        if (i % (pages / kLargeFiles + 1) == 7) {
            html += "<a href=\"/files/big" + QByteArray::number(i % kLargeFiles) + ".bin\">file</a> ";
            ++written;
        }
        while (written < kLinksPerPage) {
            const int target = int(next() % quint64(pages));
            html += "<a href=\"" + pagePath(target) + "\">see also</a> ";
            ++written;
        }
        html += "<p>" + QByteArray(600, 'x') + "</p></body></html>\n";
        QFile f(i == 0 ? root + QStringLiteral("/index.html") : root + QStringLiteral("/p/%1.html").arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(html) != html.size())
            return -1;
    }
    for (int j = 0; j < kLargeFiles; ++j) {
        QFile f(root + QStringLiteral("/files/big%1.bin").arg(j));
        if (!f.open(QIODevice::WriteOnly) || !f.resize(kLargeSize))
            return -1;
    }
    return broken;
}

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

sockaddr_in loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A loopback socket bound to an ephemeral port. It never listens: the port
// refuses every connection for as long as the socket is open (the stub that
// answers nothing behind the proxy variables).
int boundSocket(quint16 &port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    port = 0;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    return s;
}

quint16 freePort()
{
    quint16 port = 0;
    const int s = boundSocket(port);
    if (s >= 0)
        ::close(s);
    return port;
}

bool portAnswers(quint16 port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(port);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

struct RunResult
{
    int exitCode = -1;
    bool timedOut = false;
    double seconds = 0;
    double cpuSeconds = 0;  // user + system of the child
    double peakRssMb = 0;
};

// Runs a program to its end (or kills it after TimeoutS seconds) with its
// output in a file and Env as its environment; CPU and peak RSS come from
// wait4.
RunResult run(const QString &program, const QStringList &args, const QString &outFile,
              const std::vector<QByteArray> &env, int timeoutS)
{
    RunResult r;
    std::vector<QByteArray> storage;
    storage.push_back(program.toLocal8Bit());
    for (const QString &a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : storage)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const QByteArray &e : env)
        envp.push_back(const_cast<char *>(e.constData()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = outFile.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const QByteArray err = out + QByteArray(".err");
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return r;

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!ended.wait_for(lock, std::chrono::seconds(timeoutS), [&] { return done; })) {
            r.timedOut = true;
            ::kill(pid, SIGKILL);
        }
    });
    int status = 0;
    rusage usage{};
    pid_t waited = -1;
    do {
        waited = ::wait4(pid, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    r.seconds = double(timer.nsecsElapsed()) / 1e9;
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    ended.notify_one();
    watchdog.join();
    if (waited == pid) {
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.peakRssMb = double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
        r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                       + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return r;
}

QString readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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
    // nginx's workers may run as another user: they must be able to read the site.
    QFile::setPermissions(work.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                           | QFileDevice::ExeOther);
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

    const quint16 port = freePort();
    const QString conf = work.filePath(QStringLiteral("nginx.conf"));
    {
        QFile f(conf);
        f.open(QIODevice::WriteOnly);
        const QString t = work.path();
        f.write(QStringLiteral(
                    "daemon off;\nworker_processes 4;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
                    "events { worker_connections 4096; }\n"
                    "http {\n include /etc/nginx/mime.types;\n default_type application/octet-stream;\n"
                    " access_log off;\n keepalive_requests 1000000;\n sendfile on;\n"
                    " client_body_temp_path %1/body;\n proxy_temp_path %1/proxy;\n fastcgi_temp_path %1/fastcgi;\n"
                    " uwsgi_temp_path %1/uwsgi;\n scgi_temp_path %1/scgi;\n"
                    " server {\n  listen 127.0.0.1:%2;\n  root \"%3\";\n  index index.html;\n }\n}\n")
                    .arg(t)
                    .arg(port)
                    .arg(root)
                    .toUtf8());
    }
    QProcess server;
    server.start(nginx, {QStringLiteral("-e"), work.filePath(QStringLiteral("error.log")), QStringLiteral("-p"),
                         work.path(), QStringLiteral("-c"), conf});
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) {
        up = portAnswers(port);
        if (!up)
            QThread::msleep(10);
    }
    if (!up) {
        std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(readAll(work.filePath(QStringLiteral("error.log")))));
        return 1;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    const auto stopServer = [&server] {
        server.terminate();
        server.waitForFinished(5000);
    };

    quint16 stubPort = 0;
    const int stub = boundSocket(stubPort);
    if (stub < 0 || stubPort == 0) {
        std::fprintf(stderr, "no loopback port for the proxy stub\n");
        stopServer();
        return 1;
    }
    std::vector<QByteArray> env;
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        const QByteArray name = entry.left(entry.indexOf('=')).toLower();
        if (!name.endsWith("_proxy"))
            env.push_back(entry);
    }
    const QByteArray stubUrl = "http://127.0.0.1:" + QByteArray::number(stubPort) + "/";
    for (const char *name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "FTP_PROXY", "ALL_PROXY"})
        env.push_back(QByteArray(name) + "=" + stubUrl);
    env.push_back("no_proxy=127.0.0.1,localhost");
    env.push_back("NO_PROXY=127.0.0.1,localhost");

    std::vector<Tool> tools;
    for (const int n : threadCounts)
        tools.push_back({QStringLiteral("zbscan_t%1").arg(n), n, {}, 0, 0, 0, 0, 0, {}, {}});
    tools.push_back({QStringLiteral("wget"), 0, {}, 0, 0, 0, 0, 0, {}, {}});
    const QRegularExpression summaryLine(
        QStringLiteral("summary: pages=(\\d+) links=(\\d+) broken=(\\d+) seconds=([0-9.]+)"));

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
    ::close(stub);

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
    // The scan alone, as zbscan times it; the rest of zbscan_seconds is its
    // start, the sorted lines and the session save.
    print("zbscan_scan_seconds", median(first.scanSeconds), "s");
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
