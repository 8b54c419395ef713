// zbmkupdate --old DIR --new DIR --out DIR --revision N [--name TEXT]
//            [--url-prefix URL] [--plain] [--block BYTES] [--key FILE]
// Makes an update (update.lst and its packages) that turns the tree --old into
// the tree --new, signed with the Ed25519 private key (PEM) of --key
// (update.sig); prints "skipped: <path> (<why>)" for each thing left out (a
// symbolic link is not followed), then "added: N", "replaced: N", "deleted: N",
// "package_bytes: N". Exit code 0, or 2 with a message on stderr.
//
// zbmkupdate --key FILE --sign FILE  writes FILE.sig: the signature of a file
// (an engine library offered for the self-update).
#include "testing/updates/UpdateBuilder.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addOptions({{QStringLiteral("old"), QStringLiteral("installed tree"), QStringLiteral("DIR")},
                  {QStringLiteral("new"), QStringLiteral("new tree"), QStringLiteral("DIR")},
                  {QStringLiteral("out"), QStringLiteral("output folder"), QStringLiteral("DIR")},
                  {QStringLiteral("revision"), QStringLiteral("revision number"), QStringLiteral("N")},
                  {QStringLiteral("name"), QStringLiteral("revision name"), QStringLiteral("TEXT")},
                  {QStringLiteral("url-prefix"), QStringLiteral("prefix of each package URL"), QStringLiteral("URL")},
                  {QStringLiteral("plain"), QStringLiteral("packages as the files are (PACK 0)")},
                  {QStringLiteral("block"), QStringLiteral("bytes per compressed block"), QStringLiteral("BYTES")},
                  {QStringLiteral("key"), QStringLiteral("Ed25519 private key (PEM) to sign with"), QStringLiteral("FILE")},
                  {QStringLiteral("sign"), QStringLiteral("only sign this file (FILE.sig)"), QStringLiteral("FILE")}});
    p.addHelpOption();
    p.process(app);
    QByteArray key;
    if (p.isSet(QStringLiteral("key"))) {
        QFile f(p.value(QStringLiteral("key")));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "zbmkupdate: cannot read the key %s\n", qPrintable(f.fileName()));
            return 2;
        }
        key = f.readAll();
    }
    if (p.isSet(QStringLiteral("sign"))) {
        if (key.isEmpty()) {
            std::fprintf(stderr, "zbmkupdate: --sign needs --key\n");
            return 2;
        }
        try {
            zb::testing::SignFile(p.value(QStringLiteral("sign")), key);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "zbmkupdate: %s\n", e.what());
            return 2;
        }
        return 0;
    }
    zb::testing::UpdateSpec spec;
    spec.oldDir = p.value(QStringLiteral("old"));
    spec.newDir = p.value(QStringLiteral("new"));
    spec.outDir = p.value(QStringLiteral("out"));
    bool ok = false;
    spec.revision = p.value(QStringLiteral("revision")).toInt(&ok);
    if (!ok || spec.newDir.isEmpty() || spec.outDir.isEmpty()) {
        std::fprintf(stderr, "zbmkupdate: --new, --out and a numeric --revision are needed\n");
        return 2;
    }
    spec.revisionName = p.value(QStringLiteral("name"));
    spec.urlPrefix = p.value(QStringLiteral("url-prefix"));
    spec.pack = !p.isSet(QStringLiteral("plain"));
    spec.signingKey = key;
    if (p.isSet(QStringLiteral("block")))
        spec.blockSize = qMax(1, p.value(QStringLiteral("block")).toInt());
    try {
        const auto s = zb::testing::MakeUpdate(spec);
        for (const QString &skipped : s.skipped)
            std::printf("skipped: %s\n", qPrintable(skipped));
        std::printf("added: %d\nreplaced: %d\ndeleted: %d\npackage_bytes: %lld\n", s.added, s.replaced, s.deleted,
                    static_cast<long long>(s.packageBytes));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zbmkupdate: %s\n", e.what());
        return 2;
    }
    return 0;
}
