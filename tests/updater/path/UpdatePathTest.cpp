// The update path as the host hands it over: the start mode says "download",
// the launcher runs the download engine, which fetches the update the update
// server offers, then (the user agreeing) the update engine, which applies it
// to the installation, and the launcher starts the host at the new revision.

#include "updater/launcher/Launcher.h"

#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"
#include "testing/updates/UpdateBuilder.h"
#include "testing/updates/UpdateFixture.h"
#include "testing/updateserver/UpdateServer.h"
#include "updater/common/UpdaterSettings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

using namespace zb::updater;
using namespace zb::testing;
using zb::platform::Registry;

namespace {

class ScriptedUi : public ILauncherUi
{
public:
    int MessageBox(const QString &text, const QString &, Buttons, Icon) override
    {
        shown << text;
        if (answers.empty())
            return IdCancel;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    QStringList shown;
    std::deque<int> answers;
};

void copyProgram(const QString &from, const QString &to)
{
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
    QFile(to).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

TEST(UpdatePath, TheHandedOverUpdateIsDownloadedAppliedAndTheHostStartsAgain)
{
    Registry::currentUser().deleteKey(RegProduct);
    QTemporaryDir dir;
    const QString install = dir.path() + "/install", fresh = dir.path() + "/new";
    const QString served = dir.path() + "/served", program = dir.path() + "/program";
    // The host has handed over: the start mode is "download".
    PrepareInstallation(install, 1);
    WriteFile(install + "/a.txt", "old a", 1000000000);
    WriteFile(install + "/gone.txt", "deleted by the update", 1000000000);
    WriteFile(install + "/keep.txt", "the same", 1000000000);
    CopyTree(install, fresh);
    WriteFile(fresh + "/a.txt", "new a", 1100000000);
    QFile::remove(fresh + "/gone.txt");
    WriteFile(fresh + "/sub/added.txt", "added by the update", 1100000000, 0755);
    const TreeState before = SnapshotTree(install), after = SnapshotTree(fresh);
    ASSERT_NE(before, after);

    ServeUpdate(install, fresh, served, 42);
    UpdateServerOptions o;
    o.root = served;
    UpdateServer server(o);
    ASSERT_TRUE(server.start(nullptr));
    CoreKey().writeDword(QStringLiteral("Revision"), 41);
    Registry::currentUser().openKey(RegHost, true).writeString(QStringLiteral("Host"), server.origin());

    QDir().mkpath(program);
    copyProgram(builtFile(QStringLiteral("libVexlo.so")), program + "/" + DownloadEngineFile);
    copyProgram(builtFile(QStringLiteral("libStrovin.so")), program + "/" + UpdateEngineFile);
    copyProgram(builtFile(QStringLiteral("zbstubhost")), program + "/" + HostProgramFile);

    ScriptedUi ui;
    ui.answers = {ILauncherUi::IdYes, ILauncherUi::IdNo};  // install now; the completion box
    const QStringList args = {program + "/zembra", QStringLiteral("/quiet"), program + "/" + HostProgramFile};
    TLauncher launcher(args, program, ui);
    EXPECT_EQ(launcher.Run(), 0);

    EXPECT_EQ(DescribeDifference(after, SnapshotTree(install)), QString()) << ui.shown.join('|').toStdString();
    auto core = CoreKey();
    EXPECT_EQ(core.readDword(QStringLiteral("Revision")), 42u);
    EXPECT_EQ(core.readDword(QStringLiteral("LoaderMode"), 12345), 0u);
    ASSERT_EQ(ui.shown.size(), 2) << ui.shown.join('|').toStdString();
    EXPECT_TRUE(ui.shown.at(0).startsWith(QStringLiteral("Zembra has downloaded up")));
    EXPECT_TRUE(ui.shown.at(1).startsWith(QStringLiteral("Zembra update is complet")));
    EXPECT_EQ(launcher.HostStarts(), 1);
    EXPECT_TRUE(processEventsUntil([&] { return QFile::exists(program + "/host-calls.txt"); }, 10000));
    // Nothing of the update is left behind.
    EXPECT_FALSE(QFile::exists(install + "/Updates/update.lst"));
    Registry::currentUser().deleteKey(RegProduct);
}
