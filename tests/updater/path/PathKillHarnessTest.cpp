// The kill harness of the whole update path. The launcher, as the host's
// update command leaves it (start mode "download", "/quiet"), runs as a child
// process from the installation folder with the real engines: the download
// engine fetches the update from the local update server, first bringing the
// three engine libraries up to the newer versions the server offers (the new
// download engine is swapped in by the launcher), then the update engine
// applies the update and the launcher starts the host.
//
// A clean run records the crash points it passes. Then, for every step of
// the download and of the engine swaps and for a sample of the update
// engine's steps, a fresh installation is run and killed with SIGKILL at that
// step; the launcher is started again (as the user's next start of the
// suite) until the start mode says it is done. What must hold:
// - right after the kill, no file of the update folder or engine library is
//   a part of a download that could be read as the whole file;
// - at the end the installation equals the state before or the new tree,
//   never a mix; LoaderMode is 0 or 4; the engine libraries are whole,
//   loadable and have their entries; no part, pending engine or work file is
//   left; the host was started by the last run; no box but the launcher's
//   questions and the update engine's "continue or rollback" was shown.
#include "updater/launcher/Launcher.h"

#include "platform/files/Crc32.h"
#include "testing/gtest/TestSupport.h"
#include "testing/updates/UpdateBuilder.h"
#include "testing/updates/UpdateFixture.h"
#include "testing/updateserver/UpdateServer.h"
#include "updater/common/UpdaterSettings.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace zb::testing;
using namespace zb::updater;
using zb::platform::Registry;

namespace {

// The kills are shared out over shards run as separate cases (each its own
// process with its own core path and registry): shard s takes every case i
// with i % Shards == s.
constexpr int Shards = 8;
// Steps of the update engine killed at, spread evenly over its run (every
// step of it is killed at by the engine's own harness).
constexpr int ApplySample = 12;

// The program folder's own files beside the installed ones.
const QStringList EngineFiles = {QStringLiteral("libKalumet.so"), QStringLiteral("libStrovin.so"),
                                 QStringLiteral("libVexlo.so")};
const QStringList ProgramFiles = EngineFiles + QStringList{QStringLiteral("zembra"), QStringLiteral("zembrakrnl"),
                                                           QStringLiteral("libVexlo.bak"), QStringLiteral("host-calls.txt"),
                                                           QStringLiteral("update-key.pem")};

// The beginnings of the boxes a user may meet on the path.
const QStringList ExpectedBoxes = {
    QStringLiteral("launcher: You are running the outdated version of Zembra."),
    QStringLiteral("launcher: Zembra has downloaded update files."),
    QStringLiteral("launcher: Zembra has found update files."),
    QStringLiteral("launcher: Zembra update is complete."),
    QStringLiteral("engine: The update process was interrupted."),
    QStringLiteral("engine: The update has been rolled back."),
    QStringLiteral("engine: Zembra encountered an error finishing the update."),
};

struct KillCase
{
    QString module, step;
    int occurrence = 0;
    QString spec() const { return QStringLiteral("%1:%2:%3").arg(module, step).arg(occurrence); }
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PathKillHarness : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        Registry::currentUser().deleteKey(RegProduct);
        m_install = m_dir.path() + "/install";
        m_old = m_dir.path() + "/old";
        m_new = m_dir.path() + "/new";
        m_served = m_dir.path() + "/served";
        m_builtEngines = m_dir.path() + "/engines-now";
        WriteFile(m_old + "/kept.txt", "kept", 1000000000);
        WriteFile(m_old + "/zembrakrnl.cfg", "version=41", 1000000000, 0600);
        WriteFile(m_old + "/bin/tool", QByteArray(70000, 'o'), 1000000000, 0755);
        WriteFile(m_old + "/data/old.dat", "to be deleted", 1000000000);
        CopyTree(m_old, m_new);
        QFile::remove(m_new + "/data/old.dat");
        WriteFile(m_new + "/zembrakrnl.cfg", "version=42", 1100000000, 0640);
        WriteFile(m_new + "/bin/tool", QByteArray(90000, 'n'), 1100000000, 0750);
        WriteFile(m_new + "/data/added.dat", QByteArray(5000, 'a'), 1200000000);
        m_packages = ServeUpdate(m_old, m_new, m_served, 42).packages;
        // The server offers each engine library in a newer version. Both
        // versions without their debugging information, which the path does
        // not need (a fifth of the bytes to copy and fetch each time).
        QDir().mkpath(m_served + "/engines");
        QDir().mkpath(m_builtEngines);
        for (const QString &engine : EngineFiles) {
            const QString now = m_builtEngines + "/" + engine;
            ASSERT_EQ(QProcess::execute("objcopy", {"--strip-debug", builtFile(engine), now}), 0) << engine.toStdString();
            CopyWithNewerVersion(now, m_served + "/engines/" + engine);
        }
        UpdateServerOptions o;
        o.root = m_served;
        o.signingKey = TestUpdateKey();
        m_server = std::make_unique<UpdateServer>(o);
        ASSERT_TRUE(m_server->start(nullptr));
        m_before = installedPart(SnapshotTree(m_old));
        m_after = installedPart(SnapshotTree(m_new));
        ASSERT_NE(m_before, m_after);
    }

    void TearDown() override { Registry::currentUser().deleteKey(RegProduct); }

    // A fresh installation at revision 41 whose host has handed over.
    void reset()
    {
        QDir(m_install).removeRecursively();
        CopyTree(m_old, m_install);
        const std::pair<QString, QString> programs[] = {
            {builtFile("zbpathchild"), "zembra"}, {builtFile("zbstubhost"), "zembrakrnl"},
            {m_builtEngines + "/libKalumet.so", "libKalumet.so"}, {m_builtEngines + "/libStrovin.so", "libStrovin.so"},
            {m_builtEngines + "/libVexlo.so", "libVexlo.so"}};
        for (const auto &[from, name] : programs) {
            ASSERT_TRUE(QFile::copy(from, m_install + "/" + name)) << name.toStdString();
            QFile(m_install + "/" + name)
                .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        InstallTestUpdateKey(m_install);
        PrepareInstallation(m_install, 1);
        CoreKey().writeDword(QStringLiteral("Revision"), 41);
        Registry::currentUser().openKey(RegHost, true).writeString(QStringLiteral("Host"), m_server->origin());
    }

    static TreeState installedPart(TreeState tree)
    {
        for (const QString &f : ProgramFiles)
            tree.remove(f);
        return tree;
    }

    // Runs the launcher from the installation; killAt: a crash point spec or empty.
    bool runLauncher(const QStringList &switches, const QString &killAt, const QString &answer,
                     const QString &trace = {})
    {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("ZB_CRASH_AT", killAt);
        // Counted across the launcher's re-run after the engine swap.
        const QString counter = m_dir.path() + "/crash-counter";
        QFile::remove(counter);
        env.insert("ZB_CRASH_COUNTER", counter);
        env.insert("ZB_CRASH_TRACE", trace);
        env.insert("ZB_PATH_BOXES", m_boxes);
        env.insert("ZB_PATH_ANSWER", answer);
        PreloadNoSync(env);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path()); // not the program folder: a user's start may be from anywhere
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(m_install + "/zembra", switches);
        EXPECT_TRUE(p.waitForStarted(60000));
        if (!p.waitForFinished(180000)) {
            p.kill();
            p.waitForFinished(10000);
            ADD_FAILURE() << "the launcher did not end (" << killAt.toStdString() << ")";
            return false;
        }
        const bool killed = p.exitStatus() == QProcess::CrashExit;
        if (!killed) {
            EXPECT_EQ(p.exitCode(), 0) << killAt.toStdString();
        }
        return killed;
    }

    int loaderMode() const { return int(CoreKey().readDword(QStringLiteral("LoaderMode"), 99)); }

    QStringList boxes() const
    {
        const QString text = QString::fromUtf8(readAll(m_boxes));
        return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Right after a kill: what a later run or the update engine may read is
    // never a part of a download.
    void checkAfterKill(const QString &where)
    {
        const QString updates = m_install + "/Updates/";
        if (QFileInfo::exists(updates + "update.lst")) {
            EXPECT_TRUE(readAll(updates + "update.lst") == m_server->listData()) << where.toStdString() << ": update.lst";
        }
        for (const QString &package : m_packages) {
            if (QFileInfo::exists(updates + package)) {
                EXPECT_TRUE(readAll(updates + package) == readAll(m_served + "/" + package))
                    << where.toStdString() << ": " << package.toStdString();
            }
        }
        for (const QString &engine : EngineFiles)
            checkEngineBytes(m_install + "/" + engine, engine, where);
        if (QFileInfo::exists(m_install + "/" + DownloadEngineNewFile)) {
            EXPECT_TRUE(readAll(m_install + "/" + DownloadEngineNewFile) == readAll(m_served + "/engines/libVexlo.so"))
                << where.toStdString() << ": " << DownloadEngineNewFile.toStdString();
        }
    }

    void checkEngineBytes(const QString &path, const QString &engine, const QString &where)
    {
        if (!QFileInfo::exists(path))
            return;
        const QByteArray bytes = readAll(path);
        EXPECT_TRUE(bytes == readAll(m_builtEngines + "/" + engine) || bytes == readAll(m_served + "/engines/" + engine))
            << where.toStdString() << ": " << path.toStdString() << " is neither engine";
    }

    // What must hold once the launches have ended.
    void checkEnd(const QString &where, const QString &lastTag, bool &updated)
    {
        const std::string at = where.toStdString();
        const int mode = loaderMode();
        ASSERT_TRUE(mode == 0 || mode == 4) << at << " mode " << mode;
        updated = mode == 0;
        EXPECT_EQ(DescribeDifference(updated ? m_after : m_before, installedPart(SnapshotTree(m_install))).toStdString(),
                  "")
            << at;
        EXPECT_EQ(CoreKey().readDword(QStringLiteral("Revision")), updated ? 42u : 41u) << at;
        EXPECT_EQ(QFileInfo::exists(m_install + "/Updates/update.lst"), !updated) << at;
        for (const QString &engine : EngineFiles) {
            EXPECT_TRUE(QFileInfo::exists(m_install + "/" + engine)) << at << " " << engine.toStdString();
            checkEngineBytes(m_install + "/" + engine, engine, where);
        }
        EXPECT_FALSE(QFileInfo::exists(m_install + "/" + DownloadEngineNewFile)) << at;
        EXPECT_FALSE(QFileInfo::exists(m_install + "/Updates/Strovin")) << at;
        EXPECT_FALSE(QFileInfo::exists(m_install + "/Updates/Kalumet")) << at;
        // The update folder holds nothing but what a later update may still use.
        QStringList kept = updated ? QStringList() : m_packages + QStringList{QStringLiteral("update.lst")};
        for (const QString &f : QDir(m_install + "/Updates").entryList(QDir::Files | QDir::Hidden))
            EXPECT_TRUE(kept.contains(f)) << at << ": Updates/" << f.toStdString();
        QDirIterator it(m_install, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            EXPECT_FALSE(f.endsWith(".zbpart") || f.endsWith(".bkp") || f.endsWith("update.prt") || f.endsWith(".zbnew"))
                << at << " " << f.toStdString();
        }
        QProcess probe;
        probe.start(m_install + "/zembra", {"--probe", m_install});
        ASSERT_TRUE(probe.waitForFinished(120000)) << at;
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << at;
        EXPECT_EQ(probe.exitCode(), 0) << at << " " << probe.readAllStandardError().toStdString();
        // The host is started detached: its line may come after the launcher ended.
        const QString calls = m_install + "/host-calls.txt";
        EXPECT_TRUE(processEventsUntil([&] { return readAll(calls).contains(QByteArray(lastTag.toUtf8() + '\n')); }, 30000))
            << at << ": the last run did not start the host";
        for (const QString &box : boxes()) {
            const bool expected = std::any_of(ExpectedBoxes.cbegin(), ExpectedBoxes.cend(),
                                              [&](const QString &e) { return box.startsWith(e); });
            EXPECT_TRUE(expected) << at << ": " << box.toStdString();
        }
    }

    // The crash points a clean run passes, in order.
    QList<KillCase> cleanRun()
    {
        reset();
        const QString trace = m_dir.path() + "/trace";
        m_boxes = m_dir.path() + "/boxes-clean";
        const QStringList handedOver = {QStringLiteral("/quiet"), m_install + "/zembrakrnl", QStringLiteral("/run=clean")};
        EXPECT_FALSE(runLauncher(handedOver, {}, {}, trace));
        bool updated = false;
        checkEnd(QStringLiteral("clean run"), QStringLiteral("/run=clean"), updated);
        EXPECT_TRUE(updated);
        for (const QString &engine : EngineFiles)
            EXPECT_TRUE(readAll(m_install + "/" + engine) == readAll(m_served + "/engines/" + engine))
                << engine.toStdString() << " is not the newer version";
        const QStringList shown = boxes();
        EXPECT_EQ(shown.size(), 2) << shown.join('\n').toStdString();
        QList<KillCase> steps;
        QMap<QString, int> seen;
        for (const QByteArray &line : readAll(trace).split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space < 0)
                continue;
            KillCase c{QString::fromUtf8(line.left(space)), QString::fromUtf8(line.mid(space + 1))};
            c.occurrence = ++seen[c.module + ':' + c.step];
            steps << c;
        }
        return steps;
    }

    QTemporaryDir m_dir;
    QString m_install, m_old, m_new, m_served, m_builtEngines, m_boxes;
    QStringList m_packages;
    std::unique_ptr<UpdateServer> m_server;
    TreeState m_before, m_after;
};

TEST_P(PathKillHarness, EveryKillEndsAtTheOldOrTheNewRevision)
{
    const QList<KillCase> steps = cleanRun();
    ASSERT_FALSE(::testing::Test::HasFailure());
    // Every download and launcher step; a spread of the update engine's.
    QList<KillCase> cases, apply;
    for (const KillCase &c : steps)
        (c.module == "libStrovin.so" ? apply : cases) << c;
    for (const char *step : {"download.list.receiving", "download.list.written", "download.list.saved",
                                "download.engine.written", "download.file.receiving", "download.file.written",
                                "download.file.saved", "launcher.swap.moved", "launcher.downloaded"})
        ASSERT_TRUE(std::any_of(cases.cbegin(), cases.cend(), [&](const KillCase &c) { return c.step == QLatin1String(step); }))
            << step;
    // ZB_PATH_APPLY_SAMPLE: another number of them (to look closer by hand).
    const int sample = qBound(1, qEnvironmentVariableIntValue("ZB_PATH_APPLY_SAMPLE"), int(apply.size()));
    const int applyCases = qEnvironmentVariableIsSet("ZB_PATH_APPLY_SAMPLE") ? sample : ApplySample;
    ASSERT_GT(apply.size(), ApplySample * 2);
    for (int i = 0; i < applyCases; ++i)
        cases << apply.at(int((i + 0.5) * apply.size() / applyCases));
    std::printf("steps: %lld apply_steps: %lld cases: %lld\n", qint64(steps.size()), qint64(apply.size()),
                qint64(cases.size()));

    int completed = 0, rolledBack = 0;
    for (int i = 0; i < cases.size(); ++i) {
        if (i % Shards != GetParam())
            continue;
        const KillCase &c = cases.at(i);
        const QString where = c.spec();
        const QString answer = (i / Shards) % 2 ? QStringLiteral("Rollback") : QStringLiteral("Continue");
        reset();
        m_boxes = m_dir.path() + QStringLiteral("/boxes-%1").arg(i);
        const bool killed = runLauncher({QStringLiteral("/quiet"), m_install + "/zembrakrnl"}, where, answer);
        EXPECT_TRUE(killed) << where.toStdString();
        checkAfterKill(where);
        QString tag;
        for (int run = 0; run < 4 && (run == 0 || (loaderMode() != 0 && loaderMode() != 4)); ++run) {
            tag = QStringLiteral("/run=%1-%2").arg(i).arg(run);
            EXPECT_FALSE(runLauncher({m_install + "/zembrakrnl", tag}, {}, answer)) << where.toStdString();
        }
        bool updated = false;
        checkEnd(where, tag, updated);
        updated ? ++completed : ++rolledBack;
        if (::testing::Test::HasFailure())
            break;
    }
    std::printf("completed: %d rolled_back: %d\n", completed, rolledBack);
}

INSTANTIATE_TEST_SUITE_P(Shards, PathKillHarness, ::testing::Range(0, Shards));

} // namespace
