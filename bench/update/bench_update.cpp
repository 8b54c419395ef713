// bench_update: applies an update of 1,000 files (200 MB, half of them
// replaced) to an installation with the engine (journal, backups, every step
// crash-safe), and makes the same change with `rsync -a --delete` in the same
// run. Prints "name: value unit" lines; ratio_to_rsync is our time over
// rsync's. Arguments: [files] [bytes per file].
#include "updater/engine/UpdateThread.h"

#include "platform/core/CorePath.h"
#include "testing/updates/UpdateBuilder.h"
#include "testing/updates/UpdateFixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <unistd.h>

using namespace zb::testing;

namespace {

QByteArray content(QRandomGenerator &rng, qsizetype size)
{
    QByteArray b(size, Qt::Uninitialized);
    rng.fillRange(reinterpret_cast<quint32 *>(b.data()), size / 4);
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    const qsizetype size = argc > 2 ? QByteArray(argv[2]).toLongLong() : 200 * 1024;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench_update-XXXXXX"));
    if (!dir.isValid() || files <= 0 || size <= 0)
        return 2;
    zb::platform::setCorePath(dir.path() + QStringLiteral("/home"));
    const QString old = dir.path() + QStringLiteral("/old"), fresh = dir.path() + QStringLiteral("/new"),
                  install = dir.path() + QStringLiteral("/install"), mirror = dir.path() + QStringLiteral("/mirror");
    QRandomGenerator rng(45);
    const auto name = [](int i) { return QStringLiteral("/d%1/file%2.bin").arg(i % 20).arg(i); };
    for (int i = 0; i < files; ++i)
        WriteFile(old + name(i), content(rng, size), 1000000000);
    CopyTree(old, install);
    CopyTree(old, mirror);
    CopyTree(old, fresh);
    // The new tree: every other file replaced.
    for (int i = 1; i < files; i += 2)
        WriteFile(fresh + name(i), content(rng, size), 1100000000);
    UpdateSpec spec;
    spec.oldDir = old;
    spec.newDir = fresh;
    spec.outDir = install + QStringLiteral("/Updates");
    spec.revision = 2;
    spec.level = 1;
    const UpdateSummary summary = MakeUpdate(spec);
    PrepareInstallation(install, 2);
    // The trees just written are still being written back: on disk first,
    // so neither rsync nor the engine pays for the set-up's writes (the
    // engine's syncs would, and a file freed under writeback waits for it).
    ::sync();

    QElapsedTimer timer;
    timer.start();
    QProcess rsync;
    rsync.start(QStringLiteral("rsync"), {QStringLiteral("-a"), QStringLiteral("--delete"), fresh + u'/', mirror + u'/'});
    if (!rsync.waitForFinished(600000) || rsync.exitCode() != 0) {
        std::fprintf(stderr, "bench_update: rsync failed\n");
        return 1;
    }
    const double rsyncS = timer.nsecsElapsed() / 1e9;
    // What rsync left to the file system (its writes, the blocks it freed) is
    // done before the engine is timed, as the set-up's was before rsync.
    ::sync();

    timer.start();
    zb::updater::TUpdateThread engine;
    engine.Execute();
    const double updateS = timer.nsecsElapsed() / 1e9;
    if (engine.Result() != zb::updater::ResultDone) {
        std::fprintf(stderr, "bench_update: the update ended with %d\n", engine.Result());
        return 1;
    }
    const QString diff = DescribeDifference(SnapshotTree(fresh), SnapshotTree(install));
    if (!diff.isEmpty()) {
        std::fprintf(stderr, "bench_update: the installation differs from the new tree:\n%s\n", qPrintable(diff.left(2000)));
        return 1;
    }
    std::printf("files: %d count\n", files);
    std::printf("replaced: %d count\n", summary.replaced);
    std::printf("tree_bytes: %lld bytes\n", static_cast<long long>(files) * size);
    std::printf("package_bytes: %lld bytes\n", static_cast<long long>(summary.packageBytes));
    std::printf("update_s: %.3f s\n", updateS);
    std::printf("rsync_s: %.3f s\n", rsyncS);
    std::printf("ratio_to_rsync: %.2f x\n", updateS / rsyncS);
    return 0;
}
