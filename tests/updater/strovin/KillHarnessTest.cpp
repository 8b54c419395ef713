// The kill harness: an update of a fixture installation (files added,
// replaced and deleted, registry values set and deleted, a module
// registered, a program run) applied by the engine in a child process that
// is killed with SIGKILL at its k-th mutation, for every k; then the engine
// runs again (as the next launches would) until the start mode says it is
// done. After each: the installation and the registry equal either the
// updated state or the state before, never a mix; LoaderMode is 0 or 4; no
// service folder, work folder, before-image or transaction log is left; the
// revision is recorded once; the uninstall log holds each file once.
#include "updater/service/UCommonUnit.h"
#include "updater/service/Undo.h"

#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"
#include "testing/updates/UpdateBuilder.h"
#include "testing/updates/UpdateFixture.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::testing;
using zb::platform::RegRoot;
using zb::platform::RegistryStore;

namespace {

struct RunOutcome
{
    bool killed = false;
    int exitCode = -1;
};

// The kills are shared out over shards that run as separate cases (and
// processes, each with its own registry store): shard s takes every k with
// k % Shards == s.
constexpr int Shards = 8;

class KillHarness : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        m_install = m_dir.path() + "/install";
        m_old = m_dir.path() + "/old";
        m_new = m_dir.path() + "/new";
        m_update = m_dir.path() + "/update";
        WriteFile(m_old + "/kept.txt", "kept", 1000000000);
        WriteFile(m_old + "/zembrakrnl.cfg", "version=1", 1000000000, 0600);
        WriteFile(m_old + "/bin/tool", QByteArray(70000, 'o'), 1000000000, 0755);
        WriteFile(m_old + "/bin/step.sh", "#!/bin/sh\nexit 0\n", 1000000000, 0755);
        WriteFile(m_old + "/data/old.dat", "to be deleted", 1000000000);
        WriteFile(m_old + "/data/old2.dat", "also deleted", 1000000000);
        CopyTree(m_old, m_new);
        QFile::remove(m_new + "/data/old.dat");
        QFile::remove(m_new + "/data/old2.dat");
        WriteFile(m_new + "/zembrakrnl.cfg", "version=2", 1100000000, 0640);
        WriteFile(m_new + "/bin/tool", QByteArray(90000, 'n'), 1100000000, 0750);
        WriteFile(m_new + "/data/added.dat", QByteArray(5000, 'a'), 1200000000);
        QFile module(builtFile("libTestObject.so"));
        ASSERT_TRUE(module.exists());
        QDir().mkpath(m_new + "/mods");
        ASSERT_TRUE(module.copy(m_new + "/mods/libTestObject.so"));
        UpdateSpec spec;
        spec.oldDir = m_old;
        spec.newDir = m_new;
        spec.outDir = m_update;
        spec.revision = 41;
        spec.revisionName = "Forty-one";
        spec.extraSections =
            "[registry]\r\nPRIO=-1\r\nUPDATE=RegSetStringValue(\"HKCU\", \"Software\\Zembra\\Fixture\", \"Name\", "
            "\"new\") RegSetDwordValue(\"HKCU\", \"Software\\Zembra\\Fixture\", \"Count\", \"42\") "
            "DeleteRegKeyValue(\"HKCU\", \"Software\\Zembra\\Fixture\", \"Gone\") RegSetStringValue(\"HKCU\", "
            "\"Software\\Zembra\\Fixture\", \"Added\", \"yes\") RegSetStringValue(\"HKCU\", "
            "\"Software\\Zembra\\Fixture\\New\\Deep\", \"Made\", \"yes\")\r\n\r\n"
            "[program]\r\nPRIO=-2\r\nUPDATE=Exec(\"{app}\\bin\\step.sh\", \"\", \"\", \"hide\") "
            "Reg(\"{app}\\mods\\libTestObject.so\")\r\n";
        MakeUpdate(spec);
    }

    // The installation before the update, files and registry.
    void reset()
    {
        zb::updater::DeleteDirTree(m_install, true);
        CopyTree(m_old, m_install);
        PrepareInstallation(m_install, 2);
        CopyTree(m_update, m_install + "/Updates");
        const auto store = RegistryStore::instance();
        const auto classes = store->rootKey(RegRoot::ClassesRoot);
        for (const QString &k : classes.keyNames())
            classes.deleteKey(k);
        // No "CLSID" either: the registration creates it, and a rollback must remove it again.
        const auto user = store->openKey(RegRoot::CurrentUser, "Software\\Zembra", true);
        user.deleteKey("Fixture");
        const auto fixture = user.openKey("Fixture", true);
        fixture.writeString("Name", "old");
        fixture.writeDword("Count", 1);
        fixture.writeString("Gone", "here");
    }

    QString registryDump() const
    {
        const auto store = RegistryStore::instance();
        return store->dump(RegRoot::CurrentUser, "Software\\Zembra\\Fixture") + "\n--\n"
               + store->dump(RegRoot::ClassesRoot, "");
    }

    RunOutcome runChild(int killAt, const QString &countFile = {})
    {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("ZB_UPDATE_KILL_AT", QString::number(killAt));
        env.insert("ZB_UPDATE_COUNT_FILE", countFile);
        env.insert("ZB_UPDATE_ANSWER", m_answer);
        PreloadNoSync(env);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(builtFile("zbupdatechild"), {});
        EXPECT_TRUE(p.waitForStarted(60000));
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished(10000);
            ADD_FAILURE() << "the engine did not end";
        }
        return {p.exitStatus() == QProcess::CrashExit, p.exitCode()};
    }

    int loaderMode() const { return int(CoreKey().readDword("LoaderMode", 99)); }

    // What must hold once the launches have ended; updated: which state it reached.
    void checkEnd(const QString &where, bool &updated)
    {
        const int mode = loaderMode();
        ASSERT_TRUE(mode == 0 || mode == 4) << where.toStdString() << " mode " << mode;
        updated = mode == 0;
        const TreeState tree = SnapshotTree(m_install);
        EXPECT_EQ(DescribeDifference(updated ? m_after : m_before, tree).toStdString(), "") << where.toStdString();
        EXPECT_EQ(registryDump().toStdString(), (updated ? m_afterRegistry : m_beforeRegistry).toStdString())
            << where.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m_install + "/Updates/Kalumet")) << where.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m_install + "/Updates/Strovin")) << where.toStdString();
        QDirIterator it(m_install, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            EXPECT_FALSE(f.endsWith(".bkp") || f.endsWith("update.prt") || f.endsWith(".zbnew"))
                << where.toStdString() << " " << f.toStdString();
        }
        const auto core = CoreKey();
        EXPECT_FALSE(core.valueExists("StrovinFinishUpdateState")) << where.toStdString();
        EXPECT_FALSE(core.valueExists("StrovinFinishRollbackState")) << where.toStdString();
        const QString unins = m_install + "/Uninstall/zb_unins000.dat";
        if (updated) {
            EXPECT_EQ(core.readDword("revision"), 41u) << where.toStdString();
            EXPECT_EQ(core.readString("old_revision"), "0") << where.toStdString();
            EXPECT_FALSE(QFileInfo::exists(m_install + "/Updates/update.lst")) << where.toStdString();
            zb::updater::TUninstallLog log;
            ASSERT_NO_THROW(log.Read(unins)) << where.toStdString();
            QStringList names;
            for (const auto &r : log.Records)
                names << zb::updater::TUninstallLog::Strings(r);
            EXPECT_EQ(names.size(), QSet<QString>(names.cbegin(), names.cend()).size()) << where.toStdString();
            EXPECT_TRUE(names.contains(m_install + "/data/added.dat")) << where.toStdString();
        } else {
            EXPECT_FALSE(core.valueExists("revision")) << where.toStdString();
            EXPECT_FALSE(QFileInfo::exists(unins)) << where.toStdString();
            EXPECT_TRUE(QFileInfo::exists(m_install + "/Updates/update.lst")) << where.toStdString();
        }
    }

    QTemporaryDir m_dir;
    QString m_install, m_old, m_new, m_update;
    QString m_answer;
    TreeState m_before, m_after;
    QString m_beforeRegistry, m_afterRegistry;
};

TEST_P(KillHarness, EveryKillEndsUpdatedOrAsBefore)
{
    reset();
    m_before = SnapshotTree(m_install);
    m_beforeRegistry = registryDump();
    const QString countFile = m_dir.path() + "/count";
    const RunOutcome clean = runChild(0, countFile);
    ASSERT_FALSE(clean.killed);
    ASSERT_EQ(clean.exitCode, 18); // 6518
    m_after = SnapshotTree(m_install);
    m_afterRegistry = registryDump();
    ASSERT_EQ(DescribeDifference(SnapshotTree(m_new), m_after), "");
    ASSERT_NE(m_afterRegistry, m_beforeRegistry);
    bool updated = false;
    checkEnd("clean run", updated);
    ASSERT_TRUE(updated);
    QFile f(countFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const int mutations = f.readAll().toInt();
    ASSERT_GT(mutations, 20);
    std::printf("mutations: %d\n", mutations);

    // Rollback, then Continue, as the answer to the question after a crash.
    int rolledBack = 0, completed = 0;
    // ZB_KILL_HARNESS_FROM: start at that k (to look at one case).
    const int from = qMax(1, qEnvironmentVariableIntValue("ZB_KILL_HARNESS_FROM"));
    for (int k = from; k <= mutations; ++k) {
        if (k % Shards != GetParam())
            continue;
        m_answer = (k / Shards) % 2 ? "Rollback" : "Continue";
        reset();
        const RunOutcome killed = runChild(k);
        EXPECT_TRUE(killed.killed) << "k=" << k;
        int runs = 0;
        while ((loaderMode() == 2 || loaderMode() == 3) && runs < 6) {
            const RunOutcome r = runChild(0);
            EXPECT_FALSE(r.killed) << "k=" << k;
            ++runs;
        }
        bool up = false;
        checkEnd(QStringLiteral("k=%1").arg(k), up);
        up ? ++completed : ++rolledBack;
        if (::testing::Test::HasFailure())
            break;
    }
    std::printf("completed: %d rolled_back: %d\n", completed, rolledBack);
    if (from == 1) {
        EXPECT_GT(completed, 0);
        EXPECT_GT(rolledBack, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, KillHarness, ::testing::Range(0, Shards));

} // namespace
