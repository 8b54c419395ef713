/*
 * Generates a static site with a known number of broken links, serves it with nginx on a loopback
 * port, and measures child processes by wall time, CPU time and memory. BenchServer writes the
 * nginx configuration, waits until the port answers, and prepares an environment whose proxy
 * variables lead to a port that refuses connections. A full run and the measurement of the first
 * request both start their program through the same spawning helper and reap it before they
 * return. The first-request measurement needs no nginx: it listens on a port of its own and never
 * answers.
 */
#include "bench/crawl/CrawlBench.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

extern char **environ;

namespace zb::bench {

namespace {

// Address and port are stored in network byte order, as the socket calls expect. Port 0 asks the
// kernel to pick a free one when binding.
sockaddr_in loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

} // namespace

// The fallback serves only when the name is absent or is the last argument; a value that is not a
// number comes back as 0.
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
    // The fixed start value makes the site the same on every run with the same page count, so that
    // results can be compared. This generator must never reach state 0, from which it could not
    // leave.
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
        // Page i links to pages 3i+1 to 3i+3: page 0 to 1, 2 and 3, page 5 to 16, 17 and 18. Every
        // page j above 0 thus has the parent (j-1)/3, and a crawl from the root reaches the whole
        // site whatever the random links do.
        for (int k = 1; k <= kTreeChildren; ++k) {
            const qint64 child = qint64(kTreeChildren) * i + k;
            if (child < pages) {
                html += "<a href=\"" + pagePath(int(child)) + "\">child</a> ";
                ++written;
            }
        }
        // Every 50th link is to a page that does not exist.
        const bool withBroken = (i % 5) < 2;
        // Two pages in five carry one such link, which makes 2 of the 100 links on five pages. The
        // page's number is in the address, so counting the links also counts the distinct
        // addresses.
        if (withBroken) {
            html += "<a href=\"/gone/" + QByteArray::number(i) + ".html\">gone</a> ";
            ++written;
            ++broken;
        }
        // Picks about one page in each fifth of the site. With 1000 pages the step is 201, so
        // pages 7, 208, 409, 610 and 811 link to big2, big3, big4, big0 and big1. Below 35 pages
        // the step is at most 7, the remainder 7 never occurs and no large file is linked.
        if (i % (pages / kLargeFiles + 1) == 7) {
            html += "<a href=\"/files/big" + QByteArray::number(i % kLargeFiles) + ".bin\">file</a> ";
            ++written;
        }
        // Random links to existing pages fill up the rest, so every page ends with exactly 20
        // links.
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
        // Sets the length without writing 20 MiB of content.
        if (!f.open(QIODevice::WriteOnly) || !f.resize(kLargeSize))
            return -1;
    }
    return broken;
}

// A loopback socket bound to an ephemeral port. It never listens: the port
// refuses every connection for as long as the socket is open (the stub that
// answers nothing behind the proxy variables).
int boundSocket(quint16 &port)
{
    // The caller owns the socket and must close it. A failed bind leaves port at 0 even though the
    // descriptor may be valid, so both have to be checked.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    port = 0;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    return s;
}

// The socket is closed before returning, so nothing reserves the port for the caller; 0 means that
// none was found.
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

namespace {

// Starts Program with Args and Env, its stdout in OutFile and its stderr in
// OutFile + ".err" (both in /dev/null when OutFile is it: no file beside it
// in /dev); 0 when it could not be started.
pid_t spawnChild(const QString &program, const QStringList &args, const QString &outFile,
                 const std::vector<QByteArray> &env)
{
    // Owns the bytes that argv points to. The pointers are taken only after the last string is
    // added, and storage must live until posix_spawn returns.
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
    const QByteArray err = out == QByteArrayView("/dev/null") ? out : out + QByteArray(".err");
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // No PATH search takes place here, so program has to be a path to the executable.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

// The CPU time every thread of a process has used, in seconds, from the
// scheduler's nanosecond counts (the tick counts of /proc/PID/stat are
// 10 ms coarse); -1 when the process is not there.
double threadsCpuSeconds(pid_t pid)
{
    // Sums the first field of each schedstat, the time spent on a CPU. Only threads present at
    // this moment are listed; one that ends before its file is opened adds nothing.
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList names = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (names.isEmpty())
        return -1;
    long long ns = 0;
    for (const QString &task : names) {
        QFile f(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            ns += f.readAll().split(' ').value(0).toLongLong();
    }
    return double(ns) / 1e9;
}

} // namespace

FirstRequestCost firstRequestCost(const QString &program, const QStringList &args,
                                  const std::vector<QByteArray> &env, int timeoutS)
{
    FirstRequestCost cost;
    // Listens before the child starts, so that its first connection cannot come too early.
    // Close-on-exec keeps the child from inheriting the socket.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        if (listener >= 0)
            ::close(listener);
        return cost;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(ntohs(a.sin_port));
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = spawnChild(program, QStringList{url} + args, QStringLiteral("/dev/null"), env);
    if (pid == 0) {
        ::close(listener);
        return cost;
    }
    // All waits share one deadline: with a limit of 5 s and 4200 ms gone, the next poll gets 800
    // ms. The floor of 0 matters because a negative timeout would make poll wait forever.
    const auto remainingMs = [&] { return int(std::max<qint64>(0, qint64(timeoutS) * 1000 - timer.elapsed())); };
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, remainingMs()) == 1) {
        const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        QByteArray head;
        char buffer[4096];
        // The request's head is small: a few reads at most, each bounded by the time left.
        for (int reads = 0; conn >= 0 && reads < 64 && !head.contains("\r\n\r\n"); ++reads) {
            pollfd c{conn, POLLIN, 0};
            if (::poll(&c, 1, remainingMs()) != 1)
                break;
            const ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            // The pieces are gathered and searched as a whole, so the blank line that ends the
            // head is found even when it is split between two reads.
            head.append(buffer, n);
        }
        if (head.contains("\r\n\r\n")) {
            cost.seconds = double(timer.nsecsElapsed()) / 1e9;
            // Read while the child still lives, since its /proc entry goes away once it has been
            // killed and reaped.
            cost.cpuSeconds = threadsCpuSeconds(pid);
            cost.ok = cost.cpuSeconds >= 0;
        }
        if (conn >= 0)
            ::close(conn);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(listener);
    return cost;
}

// Runs a program to its end (or kills it after TimeoutS seconds) with its
// output in a file and Env as its environment; CPU and peak RSS come from
// wait4.
RunResult run(const QString &program, const QStringList &args, const QString &outFile,
              const std::vector<QByteArray> &env, int timeoutS)
{
    RunResult r;
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = spawnChild(program, args, outFile, env);
    if (pid == 0)
        return r;

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    // Sleeps until the main thread reports the end or the time is up. The predicate covers both a
    // spurious wakeup and an end reported before the wait began. Its write to r.timedOut is
    // visible to the caller because the thread is joined before r is returned.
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
    // Taken before the watchdog is stopped and joined, so that this cleanup does not count as run
    // time.
    r.seconds = double(timer.nsecsElapsed()) / 1e9;
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    ended.notify_one();
    watchdog.join();
    if (waited == pid) {
        // A program ended by a signal, the watchdog's SIGKILL included, gets -1; timedOut tells
        // the two cases apart.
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

void readableByOthers(const QString &folder)
{
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther);
}

BenchServer::BenchServer() = default;

BenchServer::~BenchServer() { stop(); }

bool BenchServer::start(const QString &nginx, const QString &work, const QString &root)
{
    m_port = freePort();
    const quint16 port = m_port;
    const QString conf = QDir(work).filePath(QStringLiteral("nginx.conf"));
    {
        // The inner block closes the file, which flushes the configuration to disk before nginx is
        // started to read it.
        QFile f(conf);
        f.open(QIODevice::WriteOnly);
        const QString t = work;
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
    // With "daemon off" nginx stays the direct child of this process, so the signals sent to it on
    // stopping reach the server itself.
    m_server = std::make_unique<QProcess>();
    QProcess &server = *m_server;
    // The server ends with the benchmark, however it ends (a run cut short
    // by a time limit or a closed pipe left it serving).
    server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    server.start(nginx, {QStringLiteral("-e"), QDir(work).filePath(QStringLiteral("error.log")), QStringLiteral("-p"),
                         work, QStringLiteral("-c"), conf});
    bool up = false;
    // Tries up to 500 times with pauses of 10 ms, so a server that never comes up is given up
    // after about 5 s.
    for (int i = 0; i < 500 && !up; ++i) {
        up = portAnswers(port);
        if (!up)
            QThread::msleep(10);
    }
    if (!up) {
        std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(readAll(QDir(work).filePath(QStringLiteral("error.log")))));
        return false;
    }
    // The stub answers nothing: a child that would leave the machine fails at once.
    quint16 stubPort = 0;
    m_stub = boundSocket(stubPort);
    if (m_stub < 0 || stubPort == 0) {
        std::fprintf(stderr, "no loopback port for the proxy stub\n");
        return false;
    }

    std::vector<QByteArray> &env = m_env;
    for (char **e = environ; *e; ++e) {
        // Drops the inherited proxy settings whatever their case. The name no_proxy also ends this
        // way, so it goes too and is set anew below.
        const QByteArray entry(*e);
        const QByteArray name = entry.left(entry.indexOf('=')).toLower();
        if (!name.endsWith("_proxy"))
            env.push_back(entry);
    }
    const QByteArray stubUrl = "http://127.0.0.1:" + QByteArray::number(stubPort) + "/";
    for (const char *name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "FTP_PROXY", "ALL_PROXY"})
        env.push_back(QByteArray(name) + "=" + stubUrl);
    // Exempts the loopback addresses, without which requests to the benchmark's own server would
    // go to the refusing stub as well.
    env.push_back("no_proxy=127.0.0.1,localhost");
    env.push_back("NO_PROXY=127.0.0.1,localhost");
    return true;
}

// Asks nginx to end and waits up to 5 s; destroying the QProcess then kills it if it still runs.
// Both members are reset, so a second call, such as the destructor's after an explicit stop, does
// nothing.
void BenchServer::stop()
{
    if (m_server) {
        m_server->terminate();
        m_server->waitForFinished(5000);
        m_server.reset();
    }
    if (m_stub >= 0)
        ::close(m_stub);
    m_stub = -1;
}

} // namespace zb::bench
