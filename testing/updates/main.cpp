// zbmkupdate --old DIR --new DIR --out DIR --revision N [--name TEXT]
//            [--url-prefix URL] [--plain] [--block BYTES]
// Makes an update (update.lst and its packages) that turns the tree --old into
// the tree --new; prints "added: N", "replaced: N", "deleted: N",
// "package_bytes: N". Exit code 0, or 2 with a message on stderr.
#include "testing/updates/UpdateBuilder.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>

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
                  {QStringLiteral("block"), QStringLiteral("bytes per compressed block"), QStringLiteral("BYTES")}});
    p.addHelpOption();
    p.process(app);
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
    if (p.isSet(QStringLiteral("block")))
        spec.blockSize = qMax(1, p.value(QStringLiteral("block")).toInt());
    try {
        const auto s = zb::testing::MakeUpdate(spec);
        std::printf("added: %d\nreplaced: %d\ndeleted: %d\npackage_bytes: %lld\n", s.added, s.replaced, s.deleted,
                    static_cast<long long>(s.packageBytes));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zbmkupdate: %s\n", e.what());
        return 2;
    }
    return 0;
}
