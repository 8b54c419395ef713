// zbdatacentre: the local data centre as a program.
//
//   zbdatacentre --port N [--tls-port M] [--cert FILE --key FILE] --data DIR [--demo]
//   zbdatacentre --make-cert DIR
//   zbdatacentre --data DIR --admin VERB ARGS...   (Admin.h)
//
// With --cert and --key the port N answers TLS as well as plain HTTP; --tls-port
// adds a TLS-only port. --make-cert writes a new authority and server
// certificate into DIR ("ca.pem", its hashed copy for CA folders,
// "datacentre.crt", "datacentre.key") and exits. The server runs until SIGINT
// or SIGTERM.
#include "testing/datacentre/Admin.h"
#include "testing/datacentre/DataCentre.h"
#include "testing/datacentre/Store.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QStringList>

#include <csignal>
#include <cstdio>
#include <pthread.h>

using namespace zb::testing;

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: zbdatacentre --port N [--tls-port M] [--cert FILE --key FILE] --data DIR [--demo]\n"
                 "       zbdatacentre --make-cert DIR\n"
                 "       zbdatacentre --data DIR --admin VERB ARGS...\n");
    return 2;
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
        if (a == QLatin1String("--demo")) {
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
    options.dataFile = QDir(dataDir).absoluteFilePath(QStringLiteral("datacentre.db"));
    if (!admin.isEmpty()) {
        try {
            Store store(options.dataFile);
            if (options.demo)
                store.ensureDemoAccount();
            return runAdmin(store, admin, stdout, stderr);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "zbdatacentre: %s\n", e.what());
            return 1;
        }
    }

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
