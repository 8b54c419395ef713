// The update engine applying an update made by the package builder to a
// fixture installation, in this process: completion, rollback, resume,
// cancel, the programs' exit codes, progress and the revision history.
#include "updater/engine/UpdateThread.h"
#include "updater/common/ProgramFiles.h"
#include "updater/common/UpdaterSettings.h"
#include "updater/service/UCommonUnit.h"
#include "updater/service/UDialogUnit.h"
#include "updater/service/UHistoryUnit.h"

#include "platform/registry/Registry.h"
#include "testing/updates/UpdateBuilder.h"
#include "testing/updates/UpdateFixture.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <mutex>

using namespace zb::updater;
using namespace zb::testing;

namespace {

// Answers the engine's and the service's boxes as the test says and records them.
class ScriptedPolicy final : public IDialogPolicy
{
public:
    int MessageBox(const QString &Text, const QString &Caption, qint32 Style) override
    {
        std::lock_guard lock(m);
        boxes << Caption + u'|' + Text;
        return Style & 4 ? yesNo : 1; // Yes/No boxes as told, the rest OK
    }
    QString CustomBox(const TCustomBox &box) override
    {
        std::lock_guard lock(m);
        boxes << box.Caption + u'|' + box.Text;
        return custom;
    }
    QStringList taken()
    {
        std::lock_guard lock(m);
        return std::exchange(boxes, {});
    }
    std::mutex m;
    QStringList boxes;
    int yesNo = IDNO;
    QString custom = QStringLiteral("Continue");
};

class Applying : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_install = m_dir.path() + "/install";
        m_new = m_dir.path() + "/new";
        PrepareInstallation(m_install, 2);
        m_policy = std::make_shared<ScriptedPolicy>();
        setDialogPolicy(m_policy);
        // Installed: kept, replaced, deleted; the new tree adds a file in a new folder.
        WriteFile(m_install + "/kept.txt", "kept", 1000000000);
        WriteFile(m_install + "/bin/tool", "old tool", 1000000000, 0755);
        WriteFile(m_install + "/data/old.dat", "to be deleted", 1000000000);
        CopyTree(m_install, m_new);
        QFile::remove(m_new + "/data/old.dat");
        WriteFile(m_new + "/bin/tool", "new tool, longer", 1100000000, 0700);
        WriteFile(m_new + "/data/new/added.dat", QByteArray(300000, 'x'), 1200000000, 0600);
    }
    void TearDown() override { setDialogPolicy(nullptr); }

    // The update from the installed tree to the new one, with extra sections.
    UpdateSummary makeUpdate(qint32 revision, const QString &extra = {})
    {
        UpdateSpec spec;
        spec.oldDir = m_install;
        spec.newDir = m_new;
        spec.outDir = m_install + "/Updates";
        spec.revision = revision;
        spec.revisionName = QStringLiteral("Revision %1").arg(revision);
        spec.extraSections = extra;
        return MakeUpdate(spec);
    }
    int run(TUpdateThread::Hooks hooks = {})
    {
        TUpdateThread t(std::move(hooks));
        t.Execute();
        return t.Result();
    }
    // A program in the installation that ends with code, or with 0 once the marker exists.
    QString program(const QString &name, int code, bool once = false)
    {
        const QString marker = m_dir.path() + "/" + name + ".ran";
        const QByteArray body = once ? QStringLiteral("#!/bin/sh\n[ -e '%1' ] && exit 0\ntouch '%1'\nexit %2\n")
                                           .arg(marker)
                                           .arg(code)
                                           .toUtf8()
                                     : QStringLiteral("#!/bin/sh\nexit %1\n").arg(code).toUtf8();
        WriteFile(m_install + "/" + name, body, 1000000000, 0755);
        WriteFile(m_new + "/" + name, body, 1000000000, 0755);
        return QStringLiteral("[exec]\r\nPRIO=-1\r\nUPDATE=Exec(\"{app}\\%1\", \"\", \"\", \"hide\")\r\n").arg(name);
    }
    bool serviceFoldersGone() const
    {
        return !QFileInfo::exists(m_install + "/Updates/Kalumet") && !QFileInfo::exists(m_install + "/Updates/Strovin");
    }
    int loaderMode() const { return int(CoreKey().readDword("LoaderMode", 99)); }

    QTemporaryDir m_dir;
    QString m_install, m_new;
    std::shared_ptr<ScriptedPolicy> m_policy;
};

TEST(UpdateProgress, PositionIsThirtyPlusShareOfFiftyHalvesToEven)
{
    const struct { int k, n, position; } cases[] = {
        {1, 1, 80}, {1, 2, 55}, {1, 3, 47}, {2, 3, 63}, {1, 4, 42}, {3, 4, 68}, {1, 8, 36}, {5, 8, 61},
        {1, 100, 30}, {3, 100, 32}, {100, 100, 80},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UpdatingPosition(c.k, c.n), c.position) << c.k << "/" << c.n;
}

TEST_F(Applying, CompletesTheUpdateAndRecordsTheRevisionOnce)
{
    TreeState expected = SnapshotTree(m_new);
    makeUpdate(41);
    QList<int> positions;
    TUpdateThread *self = nullptr;
    TUpdateThread t({[&] { positions << self->Progress().Position; }, {}, {}, {}});
    self = &t;
    t.Execute();
    EXPECT_EQ(t.Result(), ResultDone);
    EXPECT_EQ(DescribeDifference(expected, SnapshotTree(m_install)), "");
    EXPECT_EQ(loaderMode(), 0);
    EXPECT_EQ(CoreKey().readDword("revision"), 41u);
    EXPECT_EQ(CoreKey().readString("revision_name"), "Revision 41");
    EXPECT_EQ(CoreKey().readString("old_revision"), "0");
    EXPECT_FALSE(CoreKey().valueExists("StrovinFinishUpdateState"));
    EXPECT_TRUE(serviceFoldersGone());
    EXPECT_FALSE(QFileInfo::exists(m_install + "/Updates/update.lst"));
    EXPECT_TRUE(QDir(m_install + "/Updates").entryList({"*.zpk"}).isEmpty());
    // Three packages: two copies and a delete, in phase 4 at 30 + k*50/3.
    for (int p : {0, 5, 20, 47, 63, 80, 85, 90, 100})
        EXPECT_TRUE(positions.contains(p)) << p;
    EXPECT_TRUE(std::is_sorted(positions.cbegin(), positions.cend()));

    // A second update records the first one's revision after it.
    WriteFile(m_new + "/kept.txt", "changed again", 1300000000);
    expected = SnapshotTree(m_new);
    makeUpdate(42);
    CoreKey().writeDword("LoaderMode", 2);
    EXPECT_EQ(run(), ResultDone);
    EXPECT_EQ(DescribeDifference(expected, SnapshotTree(m_install)), "");
    EXPECT_EQ(CoreKey().readString("old_revision"), "0,41");
    EXPECT_EQ(CoreKey().readDword("revision"), 42u);
}

TEST(WriteRevisionValues, AppendsTheReplacedRevisionOnceEvenWhenRunAgain)
{
    const auto key = CoreKey();
    for (const char *v : {"revision", "revision_name", "old_revision"})
        key.deleteValue(v);
    WriteRevision(41, "a");
    EXPECT_EQ(key.readString("old_revision"), "0"); // "revision" was missing
    key.deleteValue("old_revision");
    key.writeDword("revision", 41);
    const struct { qint32 revision; const char *old; } steps[] = {{42, "41"}, {42, "41"}, {43, "41,42"}, {43, "41,42"}};
    for (const auto &s : steps) {
        WriteRevision(s.revision, QStringLiteral("r%1").arg(s.revision));
        EXPECT_EQ(key.readString("old_revision"), s.old) << s.revision;
        EXPECT_EQ(key.readDword("revision"), quint32(s.revision));
        EXPECT_EQ(key.readString("revision_name"), QStringLiteral("r%1").arg(s.revision));
    }
}

TEST_F(Applying, WithoutAnUpdateListReportsNothingToUpdate)
{
    QDir().mkpath(m_install + "/Updates/Kalumet/History");
    QDir().mkpath(m_install + "/Updates/Strovin");
    EXPECT_EQ(run(), ResultDone);
    EXPECT_EQ(m_policy->taken(), QStringList{"Information|File update.lst not found. There is nothing to update."});
    EXPECT_TRUE(serviceFoldersGone());
}

TEST_F(Applying, ADamagedPackageBeforeModeThreeLeavesTheInstallationAsItWas)
{
    const TreeState before = SnapshotTree(m_install);
    const UpdateSummary s = makeUpdate(41);
    QFile f(m_install + "/Updates/" + s.packages.first());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.resize(f.size() - 5);
    f.close();
    EXPECT_EQ(run(), ResultRolledBack);
    // The user learns why, once, and the message log keeps it.
    const QStringList boxes = m_policy->taken();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Error|Error in the update progress.\r\n\r\nError: '")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith("\r\n\r\nPlease contact Zembra support at support@zembra.test.")) << boxes[0].toStdString();
    QFile messages(m_install + "/messenger.log");
    ASSERT_TRUE(messages.open(QIODevice::ReadOnly));
    EXPECT_TRUE(messages.readAll().contains("Error in the update progress."));
    messages.close();
    QFile::remove(messages.fileName());
    EXPECT_EQ(DescribeDifference(before, SnapshotTree(m_install)), "");
    EXPECT_TRUE(serviceFoldersGone());
    EXPECT_EQ(loaderMode(), 2); // the launcher writes 4 on the result
}

// Update lists a hostile server or a damaged file could hand over: each is
// refused before anything changes (or rolled back), the installation stays
// byte for byte as it was and startable, nothing outside it is touched, and
// the installed revision stays.
TEST_F(Applying, HostileUpdateListsAreRefused)
{
    for (const QString &own : StartAndUpdateFiles()) {
        WriteFile(m_install + "/" + own, "needed to start and update: " + own.toUtf8(), 1000000000, 0700);
        WriteFile(m_new + "/" + own, "needed to start and update: " + own.toUtf8(), 1000000000, 0700);
    }
    const QString outside = m_dir.path() + "/outside";
    WriteFile(outside + "/keep.txt", "not the update's", 1000000000);
    const auto setRevision = [](QByteArray &list, const QByteArray &line) {
        list.replace("revision=41\r\n", line);
    };
    const struct
    {
        const char *name;
        QString extra;                           // sections appended to the list
        std::function<void(QByteArray &)> edit;  // a change of the list's text
        bool linkOutside;                        // <install>/ext links to the folder outside
    } cases[] = {
        {"delete everything below the installation",
         QStringLiteral("[evil]\r\nUPDATE=Delete(\"{app}\\*.*\", \"1\", \"1\", \"0\")\r\n"), {}, false},
        {"delete the update folder",
         QStringLiteral("[evil]\r\nUPDATE=Delete(\"{app}\\Updates\\*.*\", \"0\", \"0\", \"0\")\r\n"), {}, false},
        // What the next start and the next update need: the launcher, the
        // host, the engines and the update key, by name or by a mask.
        {"delete the launcher",
         QStringLiteral("[evil]\r\nUPDATE=Delete(\"{app}\\zembra\", \"0\", \"0\", \"0\")\r\n"), {}, false},
        {"delete the host", QStringLiteral("[evil]\r\nUPDATE=Delete(\"{app}\\zembrakrnl\", \"0\", \"0\", \"0\")\r\n"),
         {}, false},
        {"delete the download engine",
         QStringLiteral("[evil]\r\nUPDATE=Delete(\"{app}\\libVexlo.so\", \"0\", \"0\", \"0\")\r\n"), {}, false},
        {"delete the update engine",
         QStringLiteral("[evil]\r\nUPDATE=Delete(\"{app}\\libStrovin.so\", \"0\", \"0\", \"0\")\r\n"), {}, false},
        {"delete the update service",
         QStringLiteral("[evil]\r\nUPDATE=Delete(\"{app}\\libKalumet.so\", \"0\", \"0\", \"0\")\r\n"), {}, false},
        {"delete the update key",
         QStringLiteral("[evil]\r\nUPDATE=Delete(\"{app}\\update-key.pem\", \"0\", \"0\", \"0\")\r\n"), {}, false},
        {"delete the engines by a mask",
         QStringLiteral("[evil]\r\nUPDATE=Delete(\"{app}\\lib*.so\", \"0\", \"0\", \"0\")\r\n"), {}, false},
        {"overwrite the update list",
         QStringLiteral("[evil]\r\nUPDATE=Copy(\"{upd}\\f00001.zpk\", \"{app}\\Updates\\update.lst\", \"0\")\r\n"), {},
         false},
        {"copy through a folder linking outside",
         QStringLiteral("[evil]\r\nUPDATE=Copy(\"{upd}\\f00001.zpk\", \"{app}\\ext\\pwned.txt\", \"0\")\r\n"), {}, true},
        {"delete through a folder linking outside",
         QStringLiteral("[evil]\r\nUPDATE=Delete(\"{app}\\ext\\*.*\", \"0\", \"0\", \"0\")\r\n"), {}, true},
        {"revision -5", {}, [&](QByteArray &l) { setRevision(l, "revision=-5\r\n"); }, false},
        {"revision 0", {}, [&](QByteArray &l) { setRevision(l, "revision=0\r\n"); }, false},
        {"revision 2^31", {}, [&](QByteArray &l) { setRevision(l, "revision=2147483648\r\n"); }, false},
        {"revision 99999999999", {}, [&](QByteArray &l) { setRevision(l, "revision=99999999999\r\n"); }, false},
        {"an older revision", {}, [&](QByteArray &l) { setRevision(l, "revision=3\r\n"); }, false},
        {"the installed revision", {}, [&](QByteArray &l) { setRevision(l, "revision=7\r\n"); }, false},
        {"no revision", {}, [&](QByteArray &l) { setRevision(l, ""); }, false},
        {"a million entries", {},
         [](QByteArray &l) {
             l.reserve(l.size() + 21 * 1000000); // 21 MB: past the 16 MiB bound
             for (int i = 0; i < 1000000; ++i)
                 l += "[entry" + QByteArray::number(i).rightJustified(7, '0') + "]\r\nX=1\r\n";
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_install + "/ext");
        if (c.linkOutside) {
            ASSERT_TRUE(QFile::link(outside, m_install + "/ext"));
        }
        CoreKey().writeDword("LoaderMode", 2);
        CoreKey().writeDword("revision", 7);
        const TreeState before = SnapshotTree(m_install), outsideBefore = SnapshotTree(outside);
        makeUpdate(41, c.extra);
        if (c.edit) {
            QFile list(m_install + "/Updates/update.lst");
            ASSERT_TRUE(list.open(QIODevice::ReadOnly));
            QByteArray text = list.readAll();
            list.close();
            c.edit(text);
            WriteFile(list.fileName(), text);
        }
        EXPECT_EQ(run(), ResultRolledBack);
        const QStringList boxes = m_policy->taken();
        ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
        EXPECT_TRUE(boxes[0].startsWith("Error|Error in the update progress.")) << boxes[0].toStdString();
        EXPECT_TRUE(QFile::remove(m_install + "/messenger.log")); // the message log keeps the failure
        EXPECT_EQ(DescribeDifference(before, SnapshotTree(m_install)), "");
        EXPECT_EQ(DescribeDifference(outsideBefore, SnapshotTree(outside)), "");
        EXPECT_FALSE(QFileInfo::exists(outside + "/pwned.txt"));
        EXPECT_TRUE(QFileInfo::exists(m_install + "/Updates/update.lst")); // kept: nothing of it was applied
        EXPECT_EQ(CoreKey().readDword("revision"), 7u);
        EXPECT_TRUE(serviceFoldersGone());
    }
    QFile::remove(m_install + "/ext");
}

// A list signed by the maker that would move or delete what the next start
// and the next update read from the registry is refused before anything
// changes: no file and no registry value of it is applied (its allowed
// action before the refused one included), and the user and the message log
// are told why.
TEST_F(Applying, RegistryActionsOnWhatTheUpdaterNeedsRefuseTheWholeUpdate)
{
    const auto store = zb::platform::RegistryStore::instance();
    store->openKey(zb::platform::RegRoot::CurrentUser, RegHost, true)
        .writeString(QStringLiteral("Host"), QStringLiteral("http://127.0.0.1:8433"));
    const struct
    {
        const char *name;
        QString action;
        QString told;
    } cases[] = {
        {"repoint the installation folder",
         QStringLiteral("RegSetStringValue(\"HKCU\", \"Software\\Zembra\\Core\", \"\", \"%1\")")
             .arg(m_dir.path() + "/elsewhere"),
         QStringLiteral("The update may not change the registry value '(Default)' of 'Software\\Zembra\\Core'")},
        {"delete the product key", QStringLiteral("DeleteRegKey(\"HKCU\", \"Software\\Zembra\")"),
         QStringLiteral("The update may not delete the registry key 'Software\\Zembra'")},
        {"repoint the update server",
         QStringLiteral("RegSetStringValue(\"HKCU\", \"Software\\Zembra\\Host\", \"Host\", \"http://evil.test\")"),
         QStringLiteral("The update may not change the registry value 'Host' of 'Software\\Zembra\\Host'")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CoreKey().writeDword("LoaderMode", 2);
        CoreKey().writeDword("revision", 7);
        const TreeState before = SnapshotTree(m_install);
        const QString registryBefore = store->dump(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software"));
        makeUpdate(41, QStringLiteral("[registry]\r\nPRIO=100\r\nUPDATE=RegSetStringValue(\"HKCU\", "
                                      "\"Software\\Zembra\\Dezezev\", \"Seen\", \"41\") %1\r\n")
                           .arg(c.action));
        EXPECT_EQ(run(), ResultRolledBack);
        const QStringList boxes = m_policy->taken();
        ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
        EXPECT_TRUE(boxes[0].startsWith("Error|Error in the update progress.")) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(c.told)) << boxes[0].toStdString();
        QFile messages(m_install + "/messenger.log");
        ASSERT_TRUE(messages.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(messages.readAll()).contains(c.told));
        messages.close();
        QFile::remove(messages.fileName());
        EXPECT_EQ(DescribeDifference(before, SnapshotTree(m_install)), "");
        EXPECT_EQ(store->dump(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software")), registryBefore);
        EXPECT_TRUE(QFileInfo::exists(m_install + "/Updates/update.lst")); // kept: nothing of it was applied
        EXPECT_TRUE(serviceFoldersGone());
    }
}

TEST_F(Applying, ProgramExitCodesDecideTheOutcome)
{
    const TreeState before = SnapshotTree(m_install);
    // 255: the update fails in mode 3 and rolls back.
    makeUpdate(41, program("fails.sh", 255));
    const TreeState old = SnapshotTree(m_install);
    EXPECT_EQ(run(), ResultRolledBack);
    const QStringList boxes = m_policy->taken();
    ASSERT_GE(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].startsWith("Error|Error in the update progress.\r\n\r\nError: 'Errors occured when '"
                                     + m_install + "/fails.sh' was running.' (Error code: "))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith("\r\nZembra will rollback to the previous state.")) << boxes[0].toStdString();
    EXPECT_EQ(boxes.last(), "Information|The update has been rolled back.");
    EXPECT_EQ(DescribeDifference(old, SnapshotTree(m_install)), "");
    EXPECT_EQ(loaderMode(), 4);
    EXPECT_TRUE(serviceFoldersGone());
    EXPECT_FALSE(CoreKey().valueExists("revision"));
    Q_UNUSED(before);
}

TEST_F(Applying, ExitCode254RestartsAndTheNextLaunchContinuesWithoutAsking)
{
    const QString extra = program("restart.sh", 254, true);
    const TreeState expected = SnapshotTree(m_new);
    makeUpdate(41, extra);
    int restarts = 0;
    EXPECT_EQ(run({{}, {}, [&] { ++restarts; }, {}}), ResultCancelled);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(m_policy->taken(), QStringList{"Confirmation|To continue updating, you have to restart your computer. "
                                             "Click 'OK' to restart."});
    EXPECT_EQ(loaderMode(), 3);
    // The next launch: mode 3, no question, the package runs again and the update completes.
    EXPECT_EQ(run(), ResultDone);
    EXPECT_TRUE(m_policy->taken().isEmpty());
    EXPECT_EQ(DescribeDifference(expected, SnapshotTree(m_install)), "");
    EXPECT_EQ(loaderMode(), 0);
    EXPECT_EQ(CoreKey().readDword("revision"), 41u);
}

TEST_F(Applying, ExitCode253CancelsAndTheNextLaunchAsks)
{
    const QString extra = program("cancel.sh", 253, true);
    const TreeState old = SnapshotTree(m_install);
    makeUpdate(41, extra);
    EXPECT_EQ(run(), ResultCancelled);
    EXPECT_EQ(loaderMode(), 3);
    m_policy->custom = QStringLiteral("Rollback");
    EXPECT_EQ(run(), ResultRolledBack);
    const QStringList boxes = m_policy->taken();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0], "Confirmation|The update process was interrupted. Do you want to continue updating or rollback?");
    EXPECT_EQ(boxes[1], "Information|The update has been rolled back.");
    EXPECT_EQ(DescribeDifference(old, SnapshotTree(m_install)), "");
    EXPECT_EQ(loaderMode(), 4);
}

TEST_F(Applying, CancelInModeThreeThenRollbackRestoresTheInstallation)
{
    const TreeState old = SnapshotTree(m_install);
    makeUpdate(41);
    TUpdateThread *self = nullptr;
    // The user presses Cancel while the first action runs and confirms.
    TUpdateThread t({[&] {
                         if (self->Progress().StepText == "Updating...")
                             self->RequestCancel();
                     },
                     {}, {}, {}});
    self = &t;
    m_policy->yesNo = IDYES;
    t.Execute();
    EXPECT_EQ(t.Result(), ResultCancelled);
    EXPECT_EQ(m_policy->taken(), QStringList{"Confirmation|Do you want to cancel this update?"});
    EXPECT_EQ(loaderMode(), 3);
    EXPECT_NE(DescribeDifference(old, SnapshotTree(m_install)), "");

    m_policy->custom = QStringLiteral("Rollback");
    EXPECT_EQ(run(), ResultRolledBack);
    EXPECT_EQ(DescribeDifference(old, SnapshotTree(m_install)), "");
    EXPECT_EQ(loaderMode(), 4);
    EXPECT_TRUE(serviceFoldersGone());
}

TEST_F(Applying, CancelAnsweredNoGoesOnWithTheNextAction)
{
    const TreeState expected = SnapshotTree(m_new);
    makeUpdate(41);
    TUpdateThread *self = nullptr;
    QStringList captions;
    bool pressed = false;
    TUpdateThread t({[&] {
                         const TProgressRec p = self->Progress();
                         captions << p.CancelCaption;
                         if (p.StepText == "Updating..." && p.Position == 47 && !std::exchange(pressed, true))
                             self->RequestCancel();
                     },
                     {}, {}, {}});
    self = &t;
    t.Execute();
    EXPECT_EQ(t.Result(), ResultDone);
    EXPECT_EQ(m_policy->taken(), QStringList{"Confirmation|Do you want to cancel this update?"});
    EXPECT_EQ(DescribeDifference(expected, SnapshotTree(m_install)), "");
    EXPECT_EQ(captions.last(), "Cancel");
}

TEST_F(Applying, AnInterruptedCompletionWithTheListGoneEndsInModeZero)
{
    // Cut off after the list went: before or after the finish state was deleted.
    for (bool stateLeft : {true, false}) {
        makeUpdate(41);
        CoreKey().writeDword("LoaderMode", 3);
        if (stateLeft)
            CoreKey().writeString("StrovinFinishUpdateState", "");
        QFile::remove(m_install + "/Updates/update.lst");
        EXPECT_EQ(run(), ResultDone);
        EXPECT_TRUE(m_policy->taken().isEmpty()) << stateLeft;
        EXPECT_EQ(loaderMode(), 0);
        EXPECT_FALSE(CoreKey().valueExists("StrovinFinishUpdateState"));
    }
}

TEST_F(Applying, AnUnknownModeIsRefused)
{
    makeUpdate(41);
    CoreKey().writeDword("LoaderMode", 1);
    EXPECT_EQ(run(), ResultCritical);
    const QStringList boxes = m_policy->taken();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Error|Cannot update Zembra.\r\nPlease contact Zembra support at "));
}

} // namespace

namespace {

// An update whose last action, a program, fails after it put a folder where
// the replaced bin/tool was, so that the rollback cannot put the old file
// back: the update and its rollback both fail.
class FailedRollback : public Applying
{
protected:
    QString sabotage()
    {
        const QByteArray body = QStringLiteral("#!/bin/sh\nrm -f '%1/bin/tool'\nmkdir -p '%1/bin/tool/in the way'\nexit 255\n")
                                    .arg(m_install)
                                    .toUtf8();
        WriteFile(m_install + "/sabotage.sh", body, 1000000000, 0755);
        WriteFile(m_new + "/sabotage.sh", body, 1000000000, 0755);
        return QStringLiteral("[exec]\r\nPRIO=-1\r\nUPDATE=Exec(\"{app}\\sabotage.sh\", \"\", \"\", \"hide\")\r\n");
    }
    // Runs the update to its failed rollback, as the launcher leaves it: mode 5.
    void failUpdateAndRollback()
    {
        makeUpdate(41, sabotage());
        EXPECT_EQ(run(), ResultCritical);
        const QStringList boxes = m_policy->taken();
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_TRUE(boxes.first().endsWith("Zembra will rollback to the previous state.")) << boxes.first().toStdString();
        EXPECT_TRUE(boxes.last().contains("Zembra will undo this update as far as it can when it starts next time."))
            << boxes.join('\n').toStdString();
        EXPECT_EQ(loaderMode(), 3);
        EXPECT_TRUE(QFileInfo(m_install + "/bin/tool").isDir());
        // What a retry needs is kept.
        EXPECT_TRUE(QFileInfo::exists(m_install + "/Updates/Kalumet"));
        CoreKey().writeDword("LoaderMode", FailedUpdateMode);
    }
};

} // namespace

// The obstacle is gone by the next start: the undo of mode 5 restores the
// installation exactly and ends in mode 4.
TEST_F(FailedRollback, TheNextStartUndoesTheUpdateWhenTheObstacleIsGone)
{
    const TreeState old = SnapshotTree(m_install);
    failUpdateAndRollback();
    QDir(m_install + "/bin/tool").removeRecursively();
    EXPECT_EQ(run(), ResultRolledBack);
    EXPECT_EQ(m_policy->taken(), QStringList{"Information|The update has been rolled back."});
    TreeState now = SnapshotTree(m_install);
    now.remove("sabotage.sh");
    TreeState expected = old;
    expected.remove("sabotage.sh");
    EXPECT_EQ(DescribeDifference(expected, now), "");
    EXPECT_EQ(loaderMode(), 4);
    EXPECT_TRUE(serviceFoldersGone());
    EXPECT_FALSE(CoreKey().valueExists("revision"));
}

// The obstacle stays: everything else is undone, the user learns once what
// could not be, the message log keeps it, and the mode is 4 (the host starts).
// A further run in mode 4 is not the engine's: nothing is repeated.
TEST_F(FailedRollback, WhatCannotBeUndoneIsNamedAndTheRestIsRestored)
{
    const TreeState old = SnapshotTree(m_install);
    failUpdateAndRollback();
    EXPECT_EQ(run(), ResultRolledBack);
    const QStringList boxes = m_policy->taken();
    ASSERT_FALSE(boxes.isEmpty());
    // The Retry questions of the failing restore come first (answered Cancel).
    const QString last = boxes.last();
    EXPECT_TRUE(last.startsWith("Warning|The update has been rolled back, but some of its changes could not be "
                                "undone:\r\n\r\n"))
        << last.toStdString();
    EXPECT_TRUE(last.contains("bin/tool")) << last.toStdString();
    EXPECT_TRUE(last.contains("install it again")) << last.toStdString();
    EXPECT_EQ(loaderMode(), 4);
    EXPECT_TRUE(serviceFoldersGone());
    TreeState now = SnapshotTree(m_install);
    TreeState expected = old;
    for (TreeState *t : {&now, &expected})
        for (const QString &k : t->keys())
            if (k.startsWith("bin/tool") || k == "sabotage.sh" || k == "messenger.log")
                t->remove(k);
    EXPECT_EQ(DescribeDifference(expected, now), "");
    // The new file is gone, the deleted one is back.
    EXPECT_FALSE(QFileInfo::exists(m_install + "/data/new/added.dat"));
    EXPECT_TRUE(QFileInfo::exists(m_install + "/data/old.dat"));
}

// The update's own records are unreadable: nothing more can be undone; they
// are kept aside, the user is told, and the mode is 4.
TEST_F(FailedRollback, UnreadableRecordsAreKeptAsideAndTheHostMayStart)
{
    failUpdateAndRollback();
    QDir(m_install + "/bin/tool").removeRecursively();
    const QString service = m_install + "/Updates/Kalumet";
    QDirIterator it(service, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(64, '\xff'));
    }
    EXPECT_EQ(run(), ResultRolledBack);
    const QStringList boxes = m_policy->taken();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.last().startsWith("Warning|The update has been rolled back, but some of its changes could not "
                                        "be undone:"))
        << boxes.join('\n').toStdString();
    EXPECT_EQ(loaderMode(), 4);
}
