// zbscan: an entire-site audit scan from the command line, with the engine,
// jobs and default options of the audit window. For tests and benchmarks;
// never installed for users.
//
//   zbscan URL --session DIR [--threads N] [--local-root DIR] [--reports DIR]
//          [--internal-only] [--stub-resolver]
//          [--orphans-local DIR | --orphans-ftp ftp://user:password@host:port/path]
//          [--max-page-size KB] [--max-url-length N] [--max-urls N]
//          [--max-orphan-folders N] [--max-listing-size KB]
//
// --internal-only: links to other hosts are left out, never requested nor
// looked up (the option "check external links" off), so a scan of a copy of
// a public site on 127.0.0.1 talks to nothing else. Mail and FTP addresses
// count as external and are left out too.
//
// --stub-resolver: host names are answered by a stub, never by the system's
// resolver: "localhost" is 127.0.0.1, every other name does not exist (11001)
// and an address has no name; after the summary, "lookups: N" tells how many
// lookups the scan made. For scans of a copy of a public site with its
// external links, on a machine that must not look them up.
//
// The --max options set the scan's limits (ScanLimits.h; each has its
// default there). Warnings of the message log, such as a limit met, go to
// stderr as "zbscan: warning: TEXT".
// Prints one line per link to a broken or redirecting URL,
// "STATUS SOURCE -> TARGET", sorted; with an orphan option, after the scan
// the orphaned-file search of that folder (mapped to the start URL's folder)
// and one line per orphaned file, "ORPHAN PATH" (PATH relative to the
// folder), sorted; then "summary: pages=N links=N broken=N seconds=S". With
// --reports, every report of the report list is then built into DIR as the
// window's report job builds it (templates and list from the core path's
// "Dezezev" folder, else from the source tree's data), followed by
// "reports: N files in S s". Exit code 0 when the scan ran and read at least
// one page (whatever it found), 3 when it read no page (the start address
// failed or is not a page), 2 on bad arguments, 1 when the scan could not run
// or ran out of memory, or the reports could not be built. After the session
// is saved, "session: saved in S s".

#include "testing/httpserver/StubResolver.h"
#include "testing/zbscan/HeadlessScan.h"
#include "testing/zbscan/ScanSession.h"

#include "tools/audit/engine/SiteReports.h"

#include "platform/core/CorePath.h"
#include "platform/core/Prefault.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>



namespace {

int usage()
{
    std::fprintf(stderr, "usage: zbscan URL --session DIR [--threads N] [--local-root DIR] [--reports DIR]\n"
                         "              [--internal-only] [--stub-resolver]\n"
                         "              [--orphans-local DIR | --orphans-ftp ftp://user:password@host:port/path]\n"
                         "              [--max-page-size KB] [--max-url-length N] [--max-urls N]\n"
                         "              [--max-orphan-folders N] [--max-listing-size KB]\n"
                         "exit status: 0 scanned, 3 no page was read, 2 bad arguments,\n"
                         "             1 the scan or its reports could not run\n");
    return 2;
}

qint32 *limitOption(zb::audit::ScanLimits &Limits, const QString &Name)
{
    const std::pair<const char *, qint32 *> options[] = {
        {"--max-page-size", &Limits.MaxPageSize},           {"--max-url-length", &Limits.MaxUrlLength},
        {"--max-urls", &Limits.MaxUrls},                    {"--max-orphan-folders", &Limits.MaxOrphanFolders},
        {"--max-listing-size", &Limits.MaxListingSize}};
    for (const auto &[name, value] : options)
        if (Name == QLatin1String(name))
            return value;
    return nullptr;
}

} // namespace

// An exception nothing caught ends the process with a line that says what
// it was (an allocation that failed, mostly), never in silence.
[[noreturn]] void onTerminate()
{
    const char *what = "an unknown error";
    try {
        if (std::exception_ptr e = std::current_exception())
            std::rethrow_exception(e);
    } catch (const std::bad_alloc &) {
        what = "out of memory";
    } catch (const std::exception &e) {
        what = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "zbscan: the scan ended: %s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

int main(int argc, char **argv)
{
    std::set_terminate(onTerminate);
    // Blocks from 128 KB on (page bodies, the link lists and trees of long
    // pages) are mapped for themselves and go back to the system when freed.
    zb::platform::fixMmapThreshold();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    zb::testing::HeadlessScanOptions options;
    QString session;
    QString reports;
    bool stubResolver = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--session") && hasValue) {
            session = args.at(++i);
        } else if (a == QLatin1String("--reports") && hasValue) {
            reports = QDir(args.at(++i)).absolutePath();
        } else if (a == QLatin1String("--internal-only")) {
            options.general.ScanCheckExt = 0;
        } else if (a == QLatin1String("--stub-resolver")) {
            stubResolver = true;
        } else if (a == QLatin1String("--threads") && hasValue) {
            bool ok = false;
            options.threads = args.at(++i).toInt(&ok);
            if (!ok || options.threads < 1)
                return usage();
        } else if (a == QLatin1String("--local-root") && hasValue) {
            options.localRoot = args.at(++i);
            if (!QDir(options.localRoot).exists()) {
                std::fprintf(stderr, "zbscan: no folder %s\n", qPrintable(options.localRoot));
                return 2;
            }
        } else if (a == QLatin1String("--orphans-local") && hasValue) {
            options.orphansLocal = args.at(++i);
            if (!QDir(options.orphansLocal).exists()) {
                std::fprintf(stderr, "zbscan: no folder %s\n", qPrintable(options.orphansLocal));
                return 2;
            }
        } else if (a == QLatin1String("--orphans-ftp") && hasValue) {
            options.orphansFtp = QUrl(args.at(++i), QUrl::StrictMode);
            if (!options.orphansFtp.isValid() || options.orphansFtp.scheme() != QLatin1String("ftp")
                || options.orphansFtp.host().isEmpty()) {
                std::fprintf(stderr, "zbscan: not an ftp:// address: %s\n", qPrintable(args.at(i)));
                return 2;
            }
        } else if (qint32 *limit = limitOption(options.limits, a); limit && hasValue) {
            bool ok = false;
            *limit = args.at(++i).toInt(&ok);
            if (!ok || *limit <= 0)
                return usage();
        } else if (a.startsWith(QLatin1String("--")) || !options.url.isEmpty()) {
            return usage();
        } else {
            options.url = a;
        }
    }
    if (options.url.isEmpty() || session.isEmpty()
        || (!options.orphansLocal.isEmpty() && options.orphansFtp.isValid()))
        return usage();
    if (!QDir().mkpath(session)) {
        std::fprintf(stderr, "zbscan: cannot create %s\n", qPrintable(session));
        return 1;
    }
    // The session folder holds the scan's whole state: its registry store and
    // session files, nothing of the user's installation.
    zb::platform::setCorePath(QDir(session).absolutePath());
    options.host.MaxConnections = options.threads;

    zb::testing::HeadlessScan scan(options);
    if (!scan.ok()) {
        for (const QString &m : scan.messages())
            std::fprintf(stderr, "zbscan: %s\n", qPrintable(m));
        return 1;
    }
    zb::testing::StubResolver stub;
    stub.known = QStringList{QStringLiteral("localhost")};
    if (stubResolver)
        scan.site().HostCache->Lookups().SetResolver(stub.function());
    scan.start(skEntireSite);
    if (!scan.waitFinished()) {
        std::fprintf(stderr, "zbscan: the scan did not finish\n");
        return 1;
    }
    // Errors of the message log (status 0 fatal, 1 error), such as an
    // orphan search that could not log on, are not kept quiet.
    for (const QString &m : scan.messages())
        if (m.startsWith(QLatin1String("0:")) || m.startsWith(QLatin1String("1:")))
            std::fprintf(stderr, "zbscan: %s\n", qPrintable(m.mid(2)));
        else if (m.startsWith(QLatin1String("2:")))
            std::fprintf(stderr, "zbscan: warning: %s\n", qPrintable(m.mid(2)));
    // The lines go before the save: they are not held through it.
    int brokenLinks = 0;
    {
        const zb::testing::SiteProblems problems = zb::testing::siteProblems(scan.site());
        brokenLinks = problems.brokenLinks;
        for (const QByteArray &line : problems.lines)
            std::printf("%s\n", line.constData());
    }
    for (const QString &line : scan.orphanLines())
        std::printf("%s\n", qPrintable(line));
    std::printf("summary: pages=%d links=%d broken=%d seconds=%.2f\n", scan.site().PageCount.load(),
                scan.site().Links->GetCount(), brokenLinks, scan.seconds());
    if (stubResolver)
        std::printf("lookups: %lld\n", static_cast<long long>(scan.site().HostCache->Lookups().Started()));
    int status = 0;
    if (scan.site().PageCount.load() == 0) {
        std::fprintf(stderr, "zbscan: no page was read from %s\n", qPrintable(options.url));
        status = 3;
    }
    if (!reports.isEmpty()) {
        const qsizetype told = scan.messages().size();
        const QString installed = zb::platform::corePath() + QStringLiteral("/Dezezev");
        TSiteReports source(scan.site(), QFileInfo::exists(installed + QStringLiteral("/reports.xml"))
                                             ? installed
                                             : QStringLiteral(ZB_AUDIT_DATA_DIR));
        QElapsedTimer timer;
        timer.start();
        try {
            zb::audit::BuildAllReports(source, source.ReportListFile(), reports);
            std::printf("reports: %d files in %.2f s\n", int(QDir(reports).entryList(QDir::Files).size()),
                        double(timer.elapsed()) / 1000.0);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "zbscan: reports not built: %s\n", e.what());
            status = 1;
        }
        const QStringList messages = scan.messages();
        for (qsizetype i = told; i < messages.size(); ++i)
            std::fprintf(stderr, "zbscan: %s\n", qPrintable(messages.at(i)));
    }
    // After the lines and reports: a save drops the form submissions it does not keep.
    QString error;
    QElapsedTimer saving;
    saving.start();
    if (!zb::testing::saveScanSession(scan.site(), error))
        std::fprintf(stderr, "zbscan: session not saved: %s\n", qPrintable(error));
    else
        std::printf("session: saved in %.3f s\n", double(saving.nsecsElapsed()) / 1e9);
    // Every job has ended: the process ends without taking the model apart
    // piece by piece.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
