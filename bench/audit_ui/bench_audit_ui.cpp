// The audit window's responsiveness while a scan of a generated site runs:
// a timer asks the main thread's event loop every 5 ms, and the longest
// wait beyond that is the worst stall. The peer is the headless scan of the
// same site (the engine without a window): the window's scan time is
// printed beside it with their ratio.
//
//   bench_audit_ui [pages]     (default 20000)
//   bench_audit_ui --site DIR
//
// With --site, the site is the folder DIR of real pages (for example a
// Debian package's HTML documentation), served on loopback: zbscan scans it
// (links to other hosts left out) and saves its session, as a user's earlier
// scan did, and the window then opens that site: the resident size of the
// process with the session loaded is the figure.
//
// Prints "name: value unit" lines.

#include "bench/support/BenchSupport.h"
#include "testing/httpserver/TestHttpServer.h"
#include "testing/sitegen/SiteGenerator.h"
#include "testing/zbscan/HeadlessScan.h"
#include "testing/zbscan/LocalHost.h"
#include "tools/audit/ui/AuditLists.h"
#include "tools/audit/ui/frmAudit.h"

#include "host/core/Queue.h"
#include "platform/core/CorePath.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QUrl>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

constexpr int kThreads = 8;
constexpr int kTickMs = 5;

// CPU time of the calling thread, in milliseconds.
double threadCpuMs()
{
    return zb::bench::threadCpuSeconds() * 1e3;
}

// The audit window as the suite opens it for the site at Url, over a host
// of its own with kThreads workers; shown.
class AuditWindow
{
public:
    AuditWindow(const QString &Url, const QString &Id)
        : m_params{QStringLiteral("URL=") + Url, QStringLiteral("DESC=bench"), QStringLiteral("ID=") + Id}
    {
        m_jobs.QueueCreate(kThreads);
        m_host = zb::com::makeObject<zb::testing::LocalHost>(&m_jobs, [p = m_params] { return p; }, nullptr);
        m_form.emplace(m_host.get(), m_params);
        m_form->show();
    }
    ~AuditWindow()
    {
        // The control job's last step returns after the window's last call.
        zb::bench::processEventsUntil([this] { return m_form->CountJobs() == 0; }, 10000);
        m_form.reset();
        m_jobs.QueueFree();
    }
    AuditWindow(const AuditWindow &) = delete;
    AuditWindow &operator=(const AuditWindow &) = delete;
    TAuditForm &form() { return *m_form; }

private:
    const QStringList m_params;
    zb::host::TJobManager m_jobs;
    zb::com::ComPtr<zb::testing::LocalHost> m_host;
    std::optional<TAuditForm> m_form;
};

struct WindowRun
{
    double seconds = 0;
    double worstStallMs = 0;
    double worstBusyMs = 0;
    int rows = 0;
    int batches = 0;
    int pages = 0;
    int listed = 0;
    bool finished = false;
};

WindowRun runWindow(const QString &url)
{
    WindowRun out;
    {
        AuditWindow window(url, QStringLiteral("benchui"));
        TAuditForm &form = window.form();
        // The window's first painting (fonts, styles) is not the scan's.
        zb::bench::processEventsFor(300);
        QEventLoop loop;
        // The scan ends for the user once the pages list shows it: a long
        // list is built off the main thread and taken after the scan's end.
        bool listed = false;
        QObject::connect(form.Lists(), &TAuditLists::ListFilled, &loop, [&] {
            listed = true;
            if (out.finished)
                loop.quit();
        });
        QObject::connect(&form, &TAuditForm::ScanFinished, &loop, [&] {
            out.finished = true;
            if (listed && !form.Lists()->ListBuilding())
                loop.quit();
            listed = false;
        });
        QElapsedTimer lastTick;
        QElapsedTimer clock;
        QTimer probe;
        probe.setInterval(kTickMs);
        double lastCpu = threadCpuMs();
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const double late = lastTick.nsecsElapsed() / 1e6 - kTickMs;
            const double cpu = threadCpuMs();
            if (late > out.worstStallMs)
                out.worstStallMs = late;
            out.worstBusyMs = std::max(out.worstBusyMs, cpu - lastCpu);
            // The main thread's own work during the stall; the rest of it
            // the thread waited (for a processor or a lock).
            if (late > 50 && qEnvironmentVariableIsSet("ZB_BENCH_TRACE"))
                std::fprintf(stderr, "stall %.1f ms (main thread busy %.1f ms) at %.2f s, %d rows\n", late,
                             cpu - lastCpu, clock.nsecsElapsed() / 1e9, int(form.ScanModel()->rowCount()));
            lastCpu = cpu;
            lastTick.restart();
        });
        // Bounded: a scan that does not end stops the run.
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        clock.start();
        lastTick.start();
        probe.start();
        form.acMainScanExecute();
        loop.exec();
        probe.stop();
        out.seconds = clock.nsecsElapsed() / 1e9;
        out.rows = form.ScanModel()->rowCount();
        out.batches = form.BatchCount();
        out.pages = form.Site()->PageCount;
        out.listed = form.Lists()->ListModel()->rowCount();
    }
    return out;
}

// The files of Folder on the server; a path that leaves the folder is not found.
void serveFolder(zb::testing::TestHttpServer &Server, const QString &Folder)
{
    const QString root = QDir(Folder).canonicalPath();
    Server.setFallback([root](const zb::testing::RecordedRequest &r) {
        QString path = QDir::cleanPath(root + QLatin1Char('/') + QUrl::fromPercentEncoding(r.path));
        if (QFileInfo(path).isDir())
            path += QStringLiteral("/index.html");
        QFile f(path);
        if (!path.startsWith(root + QLatin1Char('/')) || !f.open(QIODevice::ReadOnly))
            return zb::testing::ScriptedReply::text("not found", 404);
        zb::testing::ScriptedReply reply = zb::testing::ScriptedReply::text(f.readAll());
        const QString suffix = QFileInfo(path).suffix().toLower();
        reply.contentType = suffix == QLatin1String("html") || suffix == QLatin1String("htm") ? "text/html"
                            : suffix == QLatin1String("css")                                 ? "text/css"
                            : suffix == QLatin1String("png")                                 ? "image/png"
                            : suffix == QLatin1String("svg")                                 ? "image/svg+xml"
                                                                                              : "application/octet-stream";
        return reply;
    });
}

// Scans Folder's site into a session under the core path with zbscan, then
// opens the window over it; answers 0 on success.
int runSession(const QString &Folder, const QString &CorePath)
{
    zb::testing::TestHttpServer server;
    serveFolder(server, Folder);
    const QString url = server.url(QStringLiteral("/"));
    const QString bin = QStringLiteral(ZB_BIN_DIR);
    QProcess scan;
    scan.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    scan.start(bin + QStringLiteral("/zbscan"), {url, QStringLiteral("--session"), CorePath,
                                                 QStringLiteral("--internal-only")});
    if (!scan.waitForFinished(600000) || scan.exitCode() != 0) {
        std::fprintf(stderr, "bench_audit_ui: zbscan could not scan %s\n", qPrintable(Folder));
        return 1;
    }
    const QByteArray summary = scan.readAllStandardOutput();
    const qsizetype at = summary.lastIndexOf("summary:");
    if (at >= 0)
        std::printf("scan_%s\n", summary.mid(at).trimmed().constData());
    qint64 sessionBytes = 0;
    for (const QFileInfo &f : QDir(CorePath + QStringLiteral("/Dezezev/zbscan")).entryInfoList(QDir::Files))
        sessionBytes += f.size();
    std::printf("session_size: %.1f MB\n", double(sessionBytes) / (1024 * 1024));

    int status = 0;
    {
        AuditWindow window(url, QStringLiteral("zbscan"));
        TAuditForm &form = window.form();
        // Bounded: the session is loaded once its links are there and the
        // reader has ended.
        QElapsedTimer clock;
        clock.start();
        const bool loaded = zb::bench::processEventsUntil([&form] {
            return form.Site() && form.Site()->Links && form.Site()->Links->GetCount() > 0 && form.CountJobs() == 0;
        }, 300000);
        const double seconds = clock.nsecsElapsed() / 1e9;
        // The lists fill and paint after the load.
        zb::bench::processEventsFor(1000);
        if (!loaded) {
            std::fprintf(stderr, "bench_audit_ui: the window did not load the session\n");
            status = 1;
        } else {
            std::printf("session_links: %d links\n", form.Site()->Links->GetCount());
            std::printf("session_load: %.2f s\n", seconds);
            std::printf("audit_window_session_rss: %ld MB\n", zb::bench::statusKb("VmRSS:") / 1024);
        }
    }
    return status;
}

double runHeadless(const QString &url)
{
    zb::testing::HeadlessScanOptions options;
    options.url = url;
    options.siteId = QStringLiteral("benchheadless");
    options.threads = kThreads;
    zb::testing::HeadlessScan scan(options);
    scan.start(skEntireSite);
    scan.waitFinished();
    return scan.seconds();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's browser shows the selected page once a session is there.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20000;
    QTemporaryDir core;
    zb::platform::setCorePath(core.path());
    // The window reads the general audit options from the configurator,
    // registered in this core path as the suite's set-up does.
    for (const char *module : {"Tavrin", "Pelagor"}) {
        const QString bin = QStringLiteral(ZB_BIN_DIR);
        if (QProcess::execute(bin + QStringLiteral("/zbregsvr"),
                              {QStringLiteral("-s"), bin + QStringLiteral("/lib%1.so").arg(QLatin1String(module))})
            != 0) {
            std::fprintf(stderr, "bench_audit_ui: %s could not be registered\n", module);
            return 1;
        }
    }

    if (argc > 2 && QLatin1String(argv[1]) == QLatin1String("--site"))
        return runSession(QString::fromLocal8Bit(argv[2]), core.path());

    zb::testing::TestHttpServer server;
    const zb::testing::SiteGenerator site(pages, 10);
    site.serve(server);
    const QString url = server.url(QStringLiteral("/"));

    const WindowRun w = runWindow(url);
    if (!w.finished) {
        std::fprintf(stderr, "bench_audit_ui: the window's scan did not finish\n");
        return 1;
    }
    const double headless = runHeadless(url);
    std::printf("pages: %d pages\n", w.pages);
    std::printf("rows_shown: %d rows\n", w.rows);
    std::printf("pages_listed: %d rows\n", w.listed);
    std::printf("batches: %d batches\n", w.batches);
    std::printf("worst_stall: %.1f ms\n", w.worstStallMs);
    // The longest stretch the main thread itself worked between two probes:
    // a stall beyond it was time the thread waited for a processor.
    std::printf("worst_main_busy: %.1f ms\n", w.worstBusyMs);
    std::printf("window_scan: %.2f s\n", w.seconds);
    std::printf("headless_scan: %.2f s\n", headless);
    std::printf("window_to_headless: %.2f ratio\n", headless > 0 ? w.seconds / headless : 0.0);
    return w.worstStallMs > 100 ? 2 : 0;
}
