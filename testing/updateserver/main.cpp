// zbupdated: the local update server (see UpdateServer.h).
//
//   zbupdated --root DIR [--port N] [--scenario NAME] [--key FILE]
//
// --key: the Ed25519 private key (PEM) the server signs with, as the maker
// would (the test key of testing/updates for the demo installation).

#include "testing/updateserver/UpdateServer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    zb::testing::UpdateServerOptions options;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const QString value = i + 1 < args.size() ? args.at(i + 1) : QString();
        bool ok = true;
        if (a == QLatin1String("--root")) {
            options.root = value;
        } else if (a == QLatin1String("--port")) {
            const uint port = value.toUInt(&ok);
            ok = ok && port <= 65535;
            options.port = quint16(port);
        } else if (a == QLatin1String("--scenario")) {
            options.scenario = value;
        } else if (a == QLatin1String("--key")) {
            QFile key(value);
            ok = key.open(QIODevice::ReadOnly);
            options.signingKey = ok ? key.readAll() : QByteArray();
        } else {
            ok = false;
        }
        if (!ok || value.isEmpty()) {
            std::fprintf(stderr, "usage: zbupdated --root DIR [--port N] [--scenario %s] [--key FILE]\n",
                         qPrintable(zb::testing::UpdateServer::Scenarios().join(QLatin1Char('|'))));
            return 2;
        }
        ++i;
    }
    if (options.root.isEmpty()) {
        std::fprintf(stderr, "zbupdated: --root DIR is needed\n");
        return 2;
    }
    zb::testing::UpdateServer server(options);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "zbupdated: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("listening: %s\n", qPrintable(server.origin()));
    std::fflush(stdout);
    return app.exec();
}
