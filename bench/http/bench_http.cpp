// Fetches every page of a generated site from a local server with N parallel
// clients (one thread and one TTimedHttpCli each, one shared host cache),
// then the same URLs with two peers built on the curl command-line tool: one
// process fetching them all in parallel (-Z --parallel-max N, which runs its
// transfers on one CPU) and N processes at once, each fetching its share in
// turn over one connection. Prints every rate, the median of alternating
// rounds of each, and ratio_to_curl against the faster peer.
//
//   bench_http [--pages 10000] [--clients 8] [--rounds 3]

#include "bench/support/BenchSupport.h"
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
#include <memory>
#include <thread>
#include <vector>

using zb::bench::median;

namespace {

int argValue(const QStringList &args, const QString &name, int fallback)
{
    const int i = static_cast<int>(args.indexOf(name));
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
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

    // ---- curl over the same URLs (-1: no curl or a failed transfer)
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    QTemporaryDir dir;
    // One configuration with every address, and one per process with its
    // contiguous share.
    const auto writeConfig = [&](const QString &name, int from, int to) {
        QFile config(dir.filePath(name));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        for (int i = from; i < to; ++i)
            config.write("url = \"" + urls.at(i).toUtf8() + "\"\noutput = \"/dev/null\"\n");
        return true;
    };
    const QString allConfig = dir.filePath(QStringLiteral("urls.cfg"));
    QStringList shareConfigs;
    bool configsWritten = !curl.isEmpty() && dir.isValid() && writeConfig(QStringLiteral("urls.cfg"), 0, pages);
    for (int c = 0; c < clients && configsWritten; ++c) {
        const QString name = QStringLiteral("share%1.cfg").arg(c);
        configsWritten = writeConfig(name, int(qint64(pages) * c / clients), int(qint64(pages) * (c + 1) / clients));
        shareConfigs << dir.filePath(name);
    }
    // Seconds until every process has ended, -1 when one failed.
    auto curlRun = [&](const QList<QStringList> &argLists) -> double {
        if (!configsWritten)
            return -1;
        std::vector<std::unique_ptr<QProcess>> processes;
        QElapsedTimer timer;
        timer.start();
        for (const QStringList &a : argLists) {
            processes.push_back(std::make_unique<QProcess>());
            processes.back()->start(curl, a);
        }
        bool ok = true;
        for (const auto &p : processes)
            ok = p->waitForFinished(600000) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0 && ok;
        return ok ? timer.nsecsElapsed() / 1e9 : -1;
    };
    auto curlParallelRound = [&] {
        return curlRun({{QStringLiteral("-Z"), QStringLiteral("--parallel-max"), QString::number(clients),
                         QStringLiteral("-s"), QStringLiteral("-K"), allConfig}});
    };
    auto curlProcessesRound = [&] {
        QList<QStringList> argLists;
        for (const QString &config : shareConfigs)
            argLists.append({QStringLiteral("-s"), QStringLiteral("-K"), config});
        return curlRun(argLists);
    };

    // The rounds alternate so that a change of the machine's load hits both
    // sides alike; the median keeps one retried connection (a one-second
    // kernel retransmission) from deciding the figure.
    std::vector<double> ours, parallel, processes;
    for (int r = 0; r < rounds; ++r) {
        ours.push_back(ourRound());
        parallel.push_back(curlParallelRound());
        processes.push_back(curlProcessesRound());
    }
    const double ourSeconds = median(ours);
    // A failed round counts as no figure at all for that peer.
    const auto peerSeconds = [](const std::vector<double> &v) {
        return std::find_if(v.begin(), v.end(), [](double s) { return s <= 0; }) == v.end() ? median(v) : -1.0;
    };
    const double parallelSeconds = peerSeconds(parallel);
    const double processesSeconds = peerSeconds(processes);

    std::printf("pages: %d pages\n", pages);
    std::printf("clients: %d clients\n", clients);
    std::printf("rounds: %d rounds\n", rounds);
    std::printf("failed: %d pages\n", failed.load());
    std::printf("bytes: %lld bytes\n", static_cast<long long>(bytes.load() / rounds));
    std::printf("pages_per_s: %.0f pages/s\n", pages / ourSeconds);
    std::printf("slowest_page: %.1f ms\n", slowestNs.load() / 1e6);
    double fastest = -1;
    for (const auto &[name, seconds] : {std::pair{"curl_parallel", parallelSeconds},
                                        std::pair{"curl_processes", processesSeconds}}) {
        if (seconds <= 0) {
            std::fprintf(stderr, "%s: no figure (curl missing or a transfer failed)\n", name);
            continue;
        }
        std::printf("%s_pages_per_s: %.0f pages/s\n", name, pages / seconds);
        std::printf("ratio_to_%s: %.2f x\n", name, seconds / ourSeconds);
        fastest = fastest < 0 ? seconds : std::min(fastest, seconds);
    }
    // Against the faster peer; no line at all when curl gave no figure.
    if (fastest > 0) {
        std::printf("curl_pages_per_s: %.0f pages/s\n", pages / fastest);
        std::printf("ratio_to_curl: %.2f x\n", fastest / ourSeconds);
    }
    return failed.load() == 0 && fastest > 0 ? 0 : 1;
}
