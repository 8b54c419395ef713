// zbdatacentre: the local data centre as a program.
//
//   zbdatacentre --port N [--tls-port M] [--cert FILE --key FILE] --data DIR [--demo]
//   zbdatacentre --make-cert DIR
//   zbdatacentre --data DIR --admin VERB ARGS...   (Admin.h)
//   zbdatacentre --help                            (every option with its text)
//
// With --cert and --key the port N answers TLS as well as plain HTTP; --tls-port
// adds a TLS-only port. --make-cert writes a new authority and server
// certificate into DIR ("ca.pem", its hashed copy for CA folders,
// "datacentre.crt", "datacentre.key") and exits. The server runs until SIGINT
// or SIGTERM.
#include "testing/datacentre/Admin.h"
#include "testing/datacentre/DataCentre.h"
#include "testing/datacentre/StatisticsCommands.h"
#include "testing/datacentre/StatisticsStore.h"
#include "testing/datacentre/Store.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace zb::testing;

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: zbdatacentre --port N [--tls-port M] [--cert FILE --key FILE] --data DIR [--demo]\n"
                 "       zbdatacentre --make-cert DIR\n"
                 "       zbdatacentre --data DIR --admin VERB ARGS...\n"
                 "       zbdatacentre --help\n");
    return 2;
}

int help()
{
    std::printf(
        "usage: zbdatacentre --port N [--tls-port M] [--cert FILE --key FILE] --data DIR [--demo]\n"
        "       zbdatacentre --make-cert DIR\n"
        "       zbdatacentre --data DIR [--demo] --admin VERB ARGS...\n"
        "\n"
        "The local data centre: the service the suite logs on to and mirrors its projects from.\n"
        "\n"
        "  --port N         listen on 127.0.0.1:N (0: a free port, printed at start); plain HTTP,\n"
        "                   and TLS too on the same port when --cert and --key are given\n"
        "  --tls-port M     also listen on 127.0.0.1:M for TLS only (needs --cert and --key)\n"
        "  --cert FILE      the server certificate (PEM), as --make-cert writes it (datacentre.crt)\n"
        "  --key FILE       the server certificate's private key (PEM, datacentre.key)\n"
        "  --data DIR       folder of the data file (datacentre.db), created when missing\n"
        "  --demo           make sure the demo account exists (demo@zembra.test / demo), with\n"
        "                   recorded visits for each of its sites (the first since 1 January of\n"
        "                   last year, the others about 13 months)\n"
        "  --make-cert DIR  write a new authority and server certificate into DIR (ca.pem, its\n"
        "                   hashed copy for the client's CA folder, datacentre.crt, datacentre.key)\n"
        "                   and exit\n"
        "  --admin VERB ... change an account's data and exit (add-account, add-folder, rename-folder,\n"
        "                   delete-folder, add-site, edit-site, delete-site, set-page, delete-page,\n"
        "                   set-page-group, delete-page-group, add-news, add-alert, set-script, set,\n"
        "                   populate, list, import-log, stat-notice, set-week-start); must come last\n"
        "  --help, -h       show this text and exit\n"
        "\n"
        "The suite logs on over TLS and trusts the authority found in its core path: start the data\n"
        "centre with --cert and --key, and copy the hashed authority file (\"<hash>.0\") made by\n"
        "--make-cert into the core path. The server runs until SIGINT or SIGTERM.\n"
        "\n"
        "The statistics counter is \"/hit\" on the same port (what the tracking script's image\n"
        "calls); \"--admin import-log FILE [SITE]\" records an access log in the combined format\n"
        "(plain, or compressed with gzip as log rotation leaves it).\n");
    return 0;
}

// Memory and descriptors of a long-running server. Buffers of 1 MiB and more
// are mapped and unmapped on their own (the allocator would otherwise raise
// that threshold as large blocks are freed, and keep them in its arenas),
// and few arenas serve the worker threads, so what large requests took
// returns to the system. The descriptor limit goes up to the hard limit, so
// the front door can hold the connections it is set for.
void boundProcessResources()
{
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    ::mallopt(M_ARENA_MAX, 4);
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

// An admin verb runs on the main thread: SIGINT and SIGTERM reach it there.
// An import ends after the line it reads next with what it read recorded
// (a second signal ends the process at once: every batch is a transaction);
// any other verb ends as the signal's default has it.
void takeStopSignals(const QStringList &admin, const sigset_t &stopSignals)
{
    if (admin.value(0) == QLatin1String("import-log")) {
        struct sigaction action = {};
        action.sa_handler = [](int sig) { importStopSignal().store(sig); };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
}

bool parsePort(const QString &text, quint16 &port)
{
    bool ok = false;
    const uint v = text.toUInt(&ok);
    if (!ok || v > 65535)
        return false;
    port = quint16(v);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Block the stop signals before any thread starts, so that every thread
    // inherits the mask and only sigwait() below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    DataCentreOptions options;
    QString dataDir;
    QString makeCertDir;
    QStringList admin;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--admin")) {
            admin = args.mid(i + 1);
            if (admin.isEmpty())
                return usage();
            break;
        }
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            return help();
        } else if (a == QLatin1String("--demo")) {
            options.demo = true;
        } else if (!hasValue) {
            return usage();
        } else if (a == QLatin1String("--port")) {
            if (!parsePort(args[++i], options.port))
                return usage();
        } else if (a == QLatin1String("--tls-port")) {
            quint16 p = 0;
            if (!parsePort(args[++i], p))
                return usage();
            options.tlsPort = p;
        } else if (a == QLatin1String("--cert")) {
            options.certFile = args[++i];
        } else if (a == QLatin1String("--key")) {
            options.keyFile = args[++i];
        } else if (a == QLatin1String("--data")) {
            dataDir = args[++i];
        } else if (a == QLatin1String("--make-cert")) {
            makeCertDir = args[++i];
        } else {
            return usage();
        }
    }

    if (!makeCertDir.isEmpty()) {
        QString error;
        try {
            if (writeCertificateSet(makeCertificateSet(), makeCertDir, &error))
                return 0;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        std::fprintf(stderr, "zbdatacentre: %s\n", qPrintable(error));
        return 1;
    }
    if (dataDir.isEmpty() || options.certFile.isEmpty() != options.keyFile.isEmpty()
        || (options.tlsPort && options.certFile.isEmpty()))
        return usage();
    if (!QDir().mkpath(dataDir)) {
        std::fprintf(stderr, "zbdatacentre: cannot create %s\n", qPrintable(dataDir));
        return 1;
    }
    // The folder of the passwords and cipher keys is the owner's alone,
    // whether this run made it or an earlier one (or the user) did.
    if (::chmod(QFile::encodeName(dataDir).constData(), 0700) != 0)
        std::fprintf(stderr, "zbdatacentre: cannot make %s private: %s\n", qPrintable(dataDir), std::strerror(errno));
    options.dataFile = QDir(dataDir).absoluteFilePath(QStringLiteral("datacentre.db"));
    if (!admin.isEmpty()) {
        takeStopSignals(admin, stopSignals);
        try {
            Store store(options.dataFile);
            if (options.demo) {
                store.ensureDemoAccount();
                StatisticsStore(store).ensureDemoStatistics();
            }
            return runAdmin(store, admin, stdout, stderr);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "zbdatacentre: %s\n", e.what());
            return 1;
        }
    }

    boundProcessResources();
    DataCentre dc(options);
    QString error;
    if (!dc.start(&error)) {
        std::fprintf(stderr, "zbdatacentre: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("listening: %s\n", qPrintable(dc.url()));
    if (dc.hasTls())
        std::printf("listening: %s\n", qPrintable(dc.secureUrl()));
    if (dc.tlsPort())
        std::printf("listening: https://127.0.0.1:%u/service\n", unsigned(dc.tlsPort()));
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    dc.stop();
    return 0;
}
