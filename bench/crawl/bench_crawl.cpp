// Crawls a generated site served by nginx on loopback, with zbscan and with
// wget's recursive spider, in the same run, and prints both figures.
//
//   bench_crawl [--pages 10000] [--threads 8]
//
// The site: about 20 links a page (a tree that reaches every page, the rest
// to pages across the site), 2% of the links to pages that do not exist, and
// a few large files. nginx runs with a temporary configuration on an
// ephemeral port and stops at the end.

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

extern char **environ;

namespace {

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

quint16 freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    quint16 port = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool portAnswers(quint16 port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

struct RunResult
{
    int exitCode = -1;
    double seconds = 0;
    long peakRssKb = 0;
};

// Runs a program to its end with its output in a file; the peak RSS comes
// from wait4.
RunResult run(const QString &program, const QStringList &args, const QString &outFile)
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = outFile.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const QByteArray err = out + QByteArray(".err");
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return r;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) == pid) {
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.peakRssKb = usage.ru_maxrss;
    }
    r.seconds = timer.nsecsElapsed() / 1e9;
    return r;
}

QString readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int pages = std::max(10, argValue(args, QStringLiteral("--pages"), 10000));
    const int threads = std::max(1, argValue(args, QStringLiteral("--threads"), 8));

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
    const QString root = work.filePath(QStringLiteral("site"));
    const int broken = writeSite(root, pages);
    if (broken < 0) {
        std::fprintf(stderr, "the site could not be written\n");
        return 1;
    }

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
                    " server {\n  listen 127.0.0.1:%2;\n  root %3;\n  index index.html;\n }\n}\n")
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

    // ---- zbscan
    const QString scanOut = work.filePath(QStringLiteral("zbscan.out"));
    const RunResult ours = run(zbscan, {url, QStringLiteral("--session"), work.filePath(QStringLiteral("session")),
                                        QStringLiteral("--threads"), QString::number(threads)},
                               scanOut);
    const QString scanText = readAll(scanOut);
    const QRegularExpressionMatch summary =
        QRegularExpression(QStringLiteral("summary: pages=(\\d+) links=(\\d+) broken=(\\d+) seconds=([0-9.]+)"))
            .match(scanText);
    if (ours.exitCode != 0 || !summary.hasMatch()) {
        std::fprintf(stderr, "zbscan failed (%d): %s\n", ours.exitCode, qPrintable(readAll(scanOut + QStringLiteral(".err"))));
        server.terminate();
        server.waitForFinished(5000);
        return 1;
    }
    const int ourPages = summary.captured(1).toInt();
    const int ourLinks = summary.captured(2).toInt();
    const double ourScanSeconds = summary.captured(4).toDouble();
    const int ourBrokenUrls = static_cast<int>(scanText.count(QStringLiteral("404 ")));

    // ---- wget on the same server
    const QString wgetLog = work.filePath(QStringLiteral("wget.log"));
    const RunResult peer =
        run(wget, {QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("inf"), QStringLiteral("--spider"),
                   QStringLiteral("-nv"), QStringLiteral("-e"), QStringLiteral("robots=off"), QStringLiteral("-o"),
                   wgetLog, QStringLiteral("-P"), work.filePath(QStringLiteral("wget")), url},
            work.filePath(QStringLiteral("wget.out")));
    const QString wgetText = readAll(wgetLog);
    // -nv lines: "URL:address [n/n] -> file" for pages, "URL: address 200 OK"
    // for other files, "broken link!!!" for each address that does not exist.
    int wgetUrls = 0;
    int wgetBroken = 0;
    for (QStringView line : QStringView(wgetText).split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String(" URL:http")) || line.contains(QLatin1String(" URL: http")))
            ++wgetUrls;
        else if (line.contains(QLatin1String("broken link!!!")))
            ++wgetBroken;
    }

    server.terminate();
    server.waitForFinished(5000);

    std::printf("site_pages: %d pages\n", pages);
    std::printf("site_broken_links: %d links\n", broken);
    std::printf("zbscan_pages: %d pages\n", ourPages);
    std::printf("zbscan_links: %d links\n", ourLinks);
    std::printf("zbscan_broken_lines: %d lines\n", ourBrokenUrls);
    std::printf("zbscan_seconds: %.2f s\n", ours.seconds);
    // The scan alone, as zbscan times it; the rest of zbscan_seconds is its
    // start, the sorted lines and the session save.
    std::printf("zbscan_scan_seconds: %.2f s\n", ourScanSeconds);
    std::printf("zbscan_pages_per_s: %.0f pages/s\n", ourPages / std::max(ours.seconds, 1e-3));
    std::printf("zbscan_peak_rss: %.1f MB\n", ours.peakRssKb / 1024.0);
    std::printf("wget_urls_ok: %d urls\n", wgetUrls);
    std::printf("wget_urls_checked: %d urls\n", wgetUrls + wgetBroken);
    std::printf("wget_broken: %d urls\n", wgetBroken);
    std::printf("wget_seconds: %.2f s\n", peer.seconds);
    std::printf("wget_exit: %d code\n", peer.exitCode);
    std::printf("ratio_to_wget: %.2f x\n", peer.seconds / std::max(ours.seconds, 1e-3));
    // The figures are out before the site's files are removed.
    std::fflush(stdout);
    return 0;
}
