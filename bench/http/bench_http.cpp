// Fetches every page of a generated site from a local server with N parallel
// clients (one thread and one TTimedHttpCli each, one shared host cache),
// then the same URLs with the curl command-line tool (-Z --parallel-max N),
// and prints both rates: the median of alternating rounds of each.
//
//   bench_http [--pages 10000] [--clients 8] [--rounds 3]

#include "shared/http/uHTTP.h"

#include "testing/httpserver/TestHttpServer.h"
#include "testing/sitegen/SiteGenerator.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

int argValue(const QStringList &args, const QString &name, int fallback)
{
    const int i = static_cast<int>(args.indexOf(name));
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int pages = std::max(1, argValue(args, QStringLiteral("--pages"), 10000));
    const int clients = std::max(1, argValue(args, QStringLiteral("--clients"), 8));
    const int rounds = std::max(1, argValue(args, QStringLiteral("--rounds"), 3));

    zb::testing::TestHttpServer::Options options;
    options.threads = clients + 2;
    options.recordRequests = false;
    zb::testing::TestHttpServer server(options);
    if (!server.isListening()) {
        std::fprintf(stderr, "the local server did not start\n");
        return 1;
    }
    const zb::testing::SiteGenerator site(pages);
    site.serve(server);
    QStringList urls;
    for (int i = 0; i < pages; ++i)
        urls << server.url(site.pagePath(i));

    // ---- our clients: one round fetches every page once
    TDomainsIPList cache;
    std::atomic<int> failed{0};
    std::atomic<qint64> bytes{0};
    // The slowest single page: a connection attempt the kernel retried shows
    // up here as a one-second wait long before it moves the rate.
    std::atomic<qint64> slowestNs{0};
    auto ourRound = [&] {
        std::atomic<int> next{0};
        QElapsedTimer timer;
        timer.start();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&] {
                TTimedHttpCli cli;
                cli.HostCache = &cache;
                QBuffer body;
                body.open(QIODevice::ReadWrite);
                cli.RcvdStream = &body;
                for (int i = next++; i < pages; i = next++) {
                    body.buffer().clear();
                    body.seek(0);
                    cli.URL = urls.at(i);
                    QElapsedTimer one;
                    one.start();
                    if (cli.TimedGet(30000) != 0 || cli.StatusCode() != 200)
                        ++failed;
                    const qint64 took = one.nsecsElapsed();
                    for (qint64 seen = slowestNs.load(); took > seen && !slowestNs.compare_exchange_weak(seen, took);) {
                    }
                    bytes += cli.RcvdCount();
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        return timer.nsecsElapsed() / 1e9;
    };

    // ---- curl over the same URLs (-1: no curl)
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("urls.cfg")));
    if (!curl.isEmpty() && dir.isValid() && config.open(QIODevice::WriteOnly)) {
        for (const QString &url : urls)
            config.write("url = \"" + url.toUtf8() + "\"\noutput = \"/dev/null\"\n");
        config.close();
    }
    auto curlRound = [&]() -> double {
        if (curl.isEmpty() || !config.exists())
            return -1;
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(curl, {QStringLiteral("-Z"), QStringLiteral("--parallel-max"), QString::number(clients),
                             QStringLiteral("-s"), QStringLiteral("-K"), config.fileName()});
        if (!process.waitForFinished(600000) || process.exitCode() != 0)
            return -1;
        return timer.nsecsElapsed() / 1e9;
    };

    // The rounds alternate so that a change of the machine's load hits both
    // sides alike; the median keeps one retried connection (a one-second
    // kernel retransmission) from deciding the figure.
    std::vector<double> ours, theirs;
    for (int r = 0; r < rounds; ++r) {
        ours.push_back(ourRound());
        theirs.push_back(curlRound());
    }
    const double ourSeconds = median(ours);
    const double curlSeconds = median(theirs);

    std::printf("pages: %d pages\n", pages);
    std::printf("clients: %d clients\n", clients);
    std::printf("rounds: %d rounds\n", rounds);
    std::printf("failed: %d pages\n", failed.load());
    std::printf("bytes: %lld bytes\n", static_cast<long long>(bytes.load() / rounds));
    std::printf("pages_per_s: %.0f pages/s\n", pages / ourSeconds);
    std::printf("slowest_page: %.1f ms\n", slowestNs.load() / 1e6);
    if (curlSeconds > 0) {
        std::printf("curl_pages_per_s: %.0f pages/s\n", pages / curlSeconds);
        std::printf("ratio_to_curl: %.2f x\n", curlSeconds / ourSeconds);
    } else {
        std::printf("curl_pages_per_s: 0 pages/s\n");
    }
    return failed.load() == 0 ? 0 : 1;
}
