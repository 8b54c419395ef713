// Fetches every page of a generated site from a local server with N parallel
// clients (one thread and one TTimedHttpCli each, one shared host cache),
// then the same URLs with the curl command-line tool (-Z --parallel-max N),
// and prints both rates.
//
//   bench_http [--pages 10000] [--clients 8]

#include "tools/audit/http/uHTTP.h"

#include "testing/httpserver/TestHttpServer.h"
#include "testing/sitegen/SiteGenerator.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int pages = std::max(1, argValue(args, QStringLiteral("--pages"), 10000));
    const int clients = std::max(1, argValue(args, QStringLiteral("--clients"), 8));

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

    // ---- our clients
    TDomainsIPList cache;
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::atomic<qint64> bytes{0};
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
                if (cli.TimedGet(30000) != 0 || cli.StatusCode() != 200)
                    ++failed;
                bytes += cli.RcvdCount();
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    const double ourSeconds = timer.nsecsElapsed() / 1e9;

    // ---- curl over the same URLs
    double curlSeconds = -1;
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    QTemporaryDir dir;
    if (!curl.isEmpty() && dir.isValid()) {
        QFile config(dir.filePath(QStringLiteral("urls.cfg")));
        if (config.open(QIODevice::WriteOnly)) {
            for (const QString &url : urls)
                config.write("url = \"" + url.toUtf8() + "\"\noutput = \"/dev/null\"\n");
            config.close();
            QProcess process;
            timer.restart();
            process.start(curl, {QStringLiteral("-Z"), QStringLiteral("--parallel-max"), QString::number(clients),
                                 QStringLiteral("-s"), QStringLiteral("-K"), config.fileName()});
            if (process.waitForFinished(600000) && process.exitCode() == 0)
                curlSeconds = timer.nsecsElapsed() / 1e9;
        }
    }

    std::printf("pages: %d pages\n", pages);
    std::printf("clients: %d clients\n", clients);
    std::printf("failed: %d pages\n", failed.load());
    std::printf("bytes: %lld bytes\n", static_cast<long long>(bytes.load()));
    std::printf("pages_per_s: %.0f pages/s\n", pages / ourSeconds);
    if (curlSeconds > 0) {
        std::printf("curl_pages_per_s: %.0f pages/s\n", pages / curlSeconds);
        std::printf("ratio_to_curl: %.2f x\n", curlSeconds / ourSeconds);
    } else {
        std::printf("curl_pages_per_s: 0 pages/s\n");
    }
    return failed.load() == 0 ? 0 : 1;
}
