// bench_update: applies an update to an installation with the engine
// (journal, backups, every step crash-safe, every write flushed) and makes
// the same change with `rsync -a --delete --fsync` (which flushes its writes
// too) in the same run. The payload is realistic and compressible: a copy of
// the suite's own programs and libraries (the files beside this program that
// an installation holds, up to [MB] megabytes, 200 by default), of which
// every other file changes as a new version would (bytes changed here and
// there, a few added). Prints "name: value unit" lines; ratio_to_rsync is our
// time over rsync's (goal: at most 2).
//
//   bench_update [MB] [--rounds N]     N rounds (3) alternating the two; medians
//   bench_update --random [files] [bytes per file] [--rounds N]   the older random payload
//   bench_update --sections [N]   the apply time of update lists of N/10 and
//                                 N sections (list_growth; 10 is linear)
#include "updater/engine/UpdateThread.h"

#include "platform/core/CorePath.h"
#include "testing/updates/UpdateBuilder.h"
#include "testing/updates/UpdateFixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>

#include <algorithm>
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

// What an installation holds of the files beside this program (its programs
// and libraries, not the tests' and benchmarks' own), largest last, up to cap
// bytes in all.
QStringList installationFiles(const QString &dir, qint64 cap)
{
    QFileInfoList found = QDir(dir).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Size | QDir::Reversed);
    QStringList out;
    qint64 total = 0;
    for (const QFileInfo &f : found) {
        const QString n = f.fileName();
        if (n.startsWith(QLatin1String("test_")) || n.startsWith(QLatin1String("bench_")) || f.size() == 0)
            continue;
        if (total + f.size() > cap)
            break;
        total += f.size();
        out << f.absoluteFilePath();
    }
    return out;
}

// A file as its next version: a few bytes changed every 64 KiB (addresses
// and constants move) and a little added at the end.
QByteArray newVersionOf(const QByteArray &bytes, QRandomGenerator &rng)
{
    QByteArray b = bytes;
    for (qsizetype at = rng.bounded(4096); at + 16 < b.size(); at += 65536)
        for (int i = 0; i < 16; ++i)
            b[at + i] = char(rng.bounded(256));
    b += QByteArray("\0new version ") + QByteArray::number(rng.generate());
    return b;
}

// The engine's time to apply an update of one file whose list also holds
// `sections` sections of no command (16 bytes each: 10^6 of them stay under
// the list's 16 MiB bound); -1 when the run failed.
double applyListOfSections(const QString &root, int sections)
{
    const QString old = root + QStringLiteral("/old"), fresh = root + QStringLiteral("/new"),
                  install = root + QStringLiteral("/install");
    WriteFile(old + QStringLiteral("/a.txt"), "old", 1000000000);
    WriteFile(fresh + QStringLiteral("/a.txt"), "new", 1100000000);
    CopyTree(old, install);
    QString extra;
    extra.reserve(qsizetype(sections) * 16);
    for (int i = 0; i < sections; ++i)
        extra += QStringLiteral("[e%1]\r\nX=1\r\n").arg(i, 6, 10, QLatin1Char('0'));
    UpdateSpec spec;
    spec.oldDir = old;
    spec.newDir = fresh;
    spec.outDir = install + QStringLiteral("/Updates");
    spec.revision = 2;
    spec.extraSections = extra;
    MakeUpdate(spec);
    PrepareInstallation(install, 2);
    QElapsedTimer timer;
    timer.start();
    zb::updater::TUpdateThread engine;
    engine.Execute();
    const double s = timer.nsecsElapsed() / 1e9;
    return engine.Result() == zb::updater::ResultDone ? s : -1;
}

// bench_update --sections [N]: the apply time of lists of N/10 and N empty
// sections (default 10^6) and their growth (10 is linear).
int benchSections(int sections)
{
    QTemporaryDir small(QDir::tempPath() + QStringLiteral("/bench_update-XXXXXX")),
        large(QDir::tempPath() + QStringLiteral("/bench_update-XXXXXX"));
    zb::platform::setCorePath(small.path() + QStringLiteral("/home"));
    const double a = applyListOfSections(small.path(), sections / 10);
    zb::platform::setCorePath(large.path() + QStringLiteral("/home"));
    const double b = applyListOfSections(large.path(), sections);
    if (a < 0 || b < 0) {
        std::fprintf(stderr, "bench_update: the update with empty sections failed\n");
        return 1;
    }
    std::printf("list_sections: %d count\n", sections);
    std::printf("list_apply_tenth_s: %.3f s\n", a);
    std::printf("list_apply_s: %.3f s\n", b);
    std::printf("list_growth: %.2f x\n", b / a);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--sections")
        return benchSections(argc > 2 ? QByteArray(argv[2]).toInt() : 1000000);
    const bool random = mode == "--random";
    const int first = random ? 2 : 1;
    // --rounds N (last on the line): rounds alternating the two, medians printed.
    int rounds = 3;
    if (argc > 2 && QByteArray(argv[argc - 2]) == "--rounds") {
        rounds = qMax(1, QByteArray(argv[argc - 1]).toInt());
        argc -= 2;
    }
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench_update-XXXXXX"));
    if (!dir.isValid())
        return 2;
    // ZB_BENCH_KEEP=1: the folder stays (the engine's debug log shows where its time went).
    if (qEnvironmentVariableIsSet("ZB_BENCH_KEEP")) {
        dir.setAutoRemove(false);
        std::printf("folder: %s\n", qPrintable(dir.path()));
    }
    zb::platform::setCorePath(dir.path() + QStringLiteral("/home"));
    const QString old = dir.path() + QStringLiteral("/old"), fresh = dir.path() + QStringLiteral("/new"),
                  install = dir.path() + QStringLiteral("/install"), mirror = dir.path() + QStringLiteral("/mirror");
    int files = 0;
    qint64 treeBytes = 0;
    if (random) {
        files = argc > first ? QByteArray(argv[first]).toInt() : 1000;
        const qsizetype size = argc > first + 1 ? QByteArray(argv[first + 1]).toLongLong() : 200 * 1024;
        if (files <= 0 || size <= 0)
            return 2;
        QRandomGenerator rng(45);
        const auto name = [](int i) { return QStringLiteral("/d%1/file%2.bin").arg(i % 20).arg(i); };
        for (int i = 0; i < files; ++i)
            WriteFile(old + name(i), content(rng, size), 1000000000);
        CopyTree(old, fresh);
        // The new tree: every other file replaced.
        for (int i = 1; i < files; i += 2)
            WriteFile(fresh + name(i), content(rng, size), 1100000000);
        treeBytes = qint64(files) * size;
    } else {
        const qint64 cap = (argc > first ? QByteArray(argv[first]).toLongLong() : 200) * 1000 * 1000;
        const QStringList own = installationFiles(QCoreApplication::applicationDirPath(), cap);
        if (own.isEmpty()) {
            std::fprintf(stderr, "bench_update: no program files beside %s\n", argv[0]);
            return 2;
        }
        QRandomGenerator rng(45);
        for (const QString &path : own) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return 2;
            const QByteArray bytes = f.readAll();
            const QString name = u'/' + QFileInfo(path).fileName();
            WriteFile(old + name, bytes, 1000000000, 0755);
            // Every other file is a new version of itself.
            WriteFile(fresh + name, files % 2 ? newVersionOf(bytes, rng) : bytes, files % 2 ? 1100000000 : 1000000000,
                      0755);
            treeBytes += bytes.size();
            ++files;
        }
    }
    // The update is made once, into a folder of its own; each round copies
    // it into a fresh installation.
    const QString made = dir.path() + QStringLiteral("/made");
    UpdateSpec spec;
    spec.oldDir = old;
    spec.newDir = fresh;
    spec.outDir = made;
    spec.revision = 2;
    if (random)
        spec.level = 1;
    const UpdateSummary summary = MakeUpdate(spec);
    const TreeState expected = SnapshotTree(fresh);

    QList<double> oursS, rsyncS;
    QList<std::pair<QString, double>> steps; // of the median round
    for (int round = 0; round < rounds; ++round) {
        // Fresh trees for both; on disk before either is timed, so neither
        // pays for the set-up's writes (the syncs would, and a file freed
        // under writeback waits for it).
        QDir(install).removeRecursively();
        QDir(mirror).removeRecursively();
        CopyTree(old, install);
        CopyTree(old, mirror);
        CopyTree(made, install + QStringLiteral("/Updates"));
        PrepareInstallation(install, 2);
        ::sync();
        // The two alternate which goes first.
        const auto timeRsync = [&]() -> bool {
            QElapsedTimer timer;
            timer.start();
            QProcess rsync;
            // --fsync: rsync flushes every file it writes, as the engine does.
            rsync.start(QStringLiteral("rsync"), {QStringLiteral("-a"), QStringLiteral("--delete"),
                                                  QStringLiteral("--fsync"), fresh + u'/', mirror + u'/'});
            if (!rsync.waitForFinished(600000) || rsync.exitCode() != 0)
                return false;
            rsyncS << timer.nsecsElapsed() / 1e9;
            // What it left to the file system is done before the next is timed.
            ::sync();
            return true;
        };
        QList<std::pair<QString, qint64>> marks;
        const auto timeOurs = [&]() -> bool {
            QElapsedTimer timer;
            zb::updater::TUpdateThread *running = nullptr;
            timer.start();
            // Where the engine's time goes: the moments its step text changes.
            zb::updater::TUpdateThread engine({[&] {
                                                   const QString step = running->Progress().StepText;
                                                   if (marks.isEmpty() || marks.last().first != step)
                                                       marks.append({step, timer.nsecsElapsed()});
                                               },
                                               {}, {}, {}});
            running = &engine;
            engine.Execute();
            const qint64 total = timer.nsecsElapsed();
            oursS << total / 1e9;
            marks.append({QString(), total});
            ::sync();
            return engine.Result() == zb::updater::ResultDone;
        };
        const bool ok = round % 2 ? timeOurs() && timeRsync() : timeRsync() && timeOurs();
        if (!ok) {
            std::fprintf(stderr, "bench_update: round %d failed (rsync or the engine)\n", round + 1);
            return 1;
        }
        const QString diff = DescribeDifference(expected, SnapshotTree(install));
        if (!diff.isEmpty()) {
            std::fprintf(stderr, "bench_update: the installation differs from the new tree:\n%s\n",
                         qPrintable(diff.left(2000)));
            return 1;
        }
        std::printf("round_%d: ours %.3f s, rsync %.3f s\n", round + 1, oursS.last(), rsyncS.last());
        if (round == rounds / 2) {
            for (qsizetype i = 0; i + 1 < marks.size(); ++i)
                steps.append({marks[i].first, (marks[i + 1].second - marks[i].second) / 1e9});
        }
    }
    const auto median = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double ours = median(oursS), theirs = median(rsyncS);
    std::printf("payload: %s\n", random ? "random" : "the suite's own programs and libraries, every other one changed");
    std::printf("files: %d count\n", files);
    std::printf("replaced: %d count\n", summary.replaced);
    std::printf("tree_bytes: %lld bytes\n", static_cast<long long>(treeBytes));
    std::printf("package_bytes: %lld bytes\n", static_cast<long long>(summary.packageBytes));
    std::printf("rounds: %d count\n", rounds);
    std::printf("update_s: %.3f s\n", ours);
    std::printf("rsync_s: %.3f s\n", theirs);
    std::printf("ratio_to_rsync: %.2f x\n", ours / theirs);
    for (const auto &[step, seconds] : steps)
        std::printf("step: %.3f s  %s\n", seconds, qPrintable(step));
    return 0;
}
