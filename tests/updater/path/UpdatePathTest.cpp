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
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

#include <unistd.h>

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

// The boxes shown, each beginning as listed, in order.
void expectBoxes(const QStringList &shown, const QStringList &beginnings)
{
    ASSERT_EQ(shown.size(), beginnings.size()) << shown.join('\n').toStdString();
    for (qsizetype i = 0; i < shown.size(); ++i)
        EXPECT_TRUE(shown[i].startsWith(beginnings[i])) << shown[i].toStdString();
}

// A start without "/quiet" that downloads and applies an update.
const QStringList AskedUpdateBoxes = {QStringLiteral("launcher: You are running the outdated version"),
                                      QStringLiteral("launcher: Zembra has downloaded update files."),
                                      QStringLiteral("launcher: Zembra update is complete.")};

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
    InstallTestUpdateKey(program);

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

// An installation whose launcher is a process of its own (zbpathchild, its
// boxes answered and recorded), with the real engines and the test maker's
// public key, at revision 41 with the host's hand-over done; the update
// server offers revision 42 (a.txt changed) by a scenario.
class PathInstallation
{
public:
    // extraSections: appended to the served list (signed with it); files:
    // written into the installation before the update is made (so both trees
    // hold them).
    // configure: the update server's options, and what it serves (the folder
    // given), before it starts.
    explicit PathInstallation(const QString &scenario, const QString &extraSections = {},
                              const QList<std::pair<QString, QByteArray>> &files = {},
                              const std::function<void(UpdateServerOptions &, const QString &served)> &configure = {})
    {
        Registry::currentUser().deleteKey(RegProduct);
        install = dir.path() + "/install";
        served = dir.path() + "/served";
        const QString fresh = dir.path() + "/new";
        boxes = dir.path() + "/boxes";
        PrepareInstallation(install, 1);
        WriteFile(install + "/a.txt", "old a", 1000000000);
        for (const auto &[name, bytes] : files)
            WriteFile(install + "/" + name, bytes, 1000000000, 0755);
        CopyTree(install, fresh);
        WriteFile(fresh + "/a.txt", "new a", 1100000000);
        ServeUpdate(install, fresh, served, 42, extraSections); // signed: update.sig
        before = SnapshotTree(install);
        const std::pair<QString, QString> programs[] = {
            {"zbpathchild", "zembra"}, {"zbstubhost", "zembrakrnl"}, {"libKalumet.so", "libKalumet.so"},
            {"libStrovin.so", "libStrovin.so"}, {"libVexlo.so", "libVexlo.so"}};
        for (const auto &[from, name] : programs)
            copyProgram(builtFile(from), install + "/" + name);
        InstallTestUpdateKey(install);
        workingEngine = contents("libVexlo.so");
        UpdateServerOptions o;
        o.root = served;
        o.scenario = scenario;
        if (scenario == QLatin1String("newvexlo"))
            o.signingKey = TestUpdateKey(); // the new engine is the maker's, signed on the fly
        if (configure)
            configure(o, served);
        server = std::make_unique<UpdateServer>(o);
        started = server->start(nullptr);
        CoreKey().writeDword(QStringLiteral("Revision"), 41);
        Registry::currentUser().openKey(RegHost, true).writeString(QStringLiteral("Host"), server->origin());
    }
    ~PathInstallation() { Registry::currentUser().deleteKey(RegProduct); }

    // The launcher's exit code (-1 not ended, -2 crashed).
    int launch(const QStringList &args)
    {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        // As a user's start: whatever the browser engine needs, the program sets.
        if (::geteuid() == 0)
            env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        env.insert("ZB_PATH_BOXES", boxes);
        env.insert("ZB_PATH_ANSWER", answer);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(install + "/zembra", args);
        if (!p.waitForFinished(180000)) {
            p.kill();
            p.waitForFinished(10000);
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }
    // The boxes shown since the last call.
    QStringList shown()
    {
        QFile f(boxes);
        const QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        QFile::remove(boxes);
        return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QByteArray contents(const QString &name) const
    {
        QFile f(install + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The installation but the launcher's own files.
    TreeState installed() const
    {
        TreeState t = SnapshotTree(install);
        for (const char *f : {"zembra", "zembrakrnl", "libKalumet.so", "libStrovin.so", "libVexlo.so",
                              "libVexlo.bak", "libVexlo.bad", "update-key.pem", "host-calls.txt", "messenger.log"})
            t.remove(f);
        return t;
    }

    bool hostStarted() const { return QFile::exists(install + "/host-calls.txt"); }

    // Offers a newer version of a built engine library under an engine's
    // file name (the maker's: the server signs it); answers its bytes.
    static QByteArray offerEngine(UpdateServerOptions &o, const QString &served, const QString &built, const QString &as)
    {
        QDir().mkpath(served + "/engines");
        CopyWithNewerVersion(builtFile(built), served + "/engines/" + as);
        o.signingKey = TestUpdateKey();
        QFile f(served + "/engines/" + as);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString install, boxes, served;
    QString answer; // the button the engines' dialogs are answered with (none: Cancel)
    TreeState before;
    QByteArray workingEngine;
    std::unique_ptr<UpdateServer> server;
    bool started = false;
};

// The server offers a new download engine, the maker's, that does not load
// here (a library it needs is missing): the launcher swaps it in once, the
// run after the swap finds that it will not load, puts the working engine
// back and tells the user; the next start downloads and applies the update
// with the working engine.
TEST(UpdatePath, ANewDownloadEngineThatWillNotLoadGivesWayToTheWorkingOne)
{
    QByteArray broken;
    PathInstallation at(QStringLiteral("newvexlo"), {}, {}, [&](UpdateServerOptions &o, const QString &) {
        QTemporaryDir made;
        const QString engine = made.path() + "/libVexlo.so";
        CopyWithNewerVersion(builtFile(QStringLiteral("libVexlo.so")), engine);
        BreakNeededLibrary(engine, "libzbupdcommon.so");
        QFile f(engine);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        broken = o.newVexlo = f.readAll();
    });
    ASSERT_TRUE(at.started);

    // The host's hand-over: the swap, once, and the working engine back.
    ASSERT_EQ(at.launch({"/quiet", at.install + "/zembrakrnl"}), 0);
    EXPECT_EQ(at.shown(), QStringList{"launcher: Zembra encountered a critical error downloading updates. Please "
                                      "contact Support."});
    EXPECT_TRUE(at.contents("libVexlo.so") == at.workingEngine);
    EXPECT_TRUE(at.contents("libVexlo.bad") == broken);
    EXPECT_FALSE(QFile::exists(at.install + "/" + DownloadEngineNewFile));
    EXPECT_EQ(CoreKey().readDword(QStringLiteral("LoaderMode"), 99), 1u);
    EXPECT_EQ(at.contents("Updates/Log/update.log").count("The download engine did not load or answer"), 1);
    EXPECT_EQ(at.contents("a.txt"), "old a");

    // The next start: the working engine downloads (the rejected engine is
    // not fetched again), the update is applied, the host starts.
    ASSERT_EQ(at.launch({at.install + "/zembrakrnl"}), 0);
    expectBoxes(at.shown(), AskedUpdateBoxes);
    EXPECT_EQ(at.contents("a.txt"), "new a");
    EXPECT_TRUE(at.contents("libVexlo.so") == at.workingEngine);
    EXPECT_EQ(CoreKey().readDword(QStringLiteral("LoaderMode"), 99), 0u);
    EXPECT_EQ(CoreKey().readDword(QStringLiteral("Revision")), 42u);
}

// The user starts the suite (no "/quiet") while an update is wanted, and the
// server offers newer engines, the maker's: the launcher asks once, the new
// download engine is swapped in and runs in the launcher's next run, which
// asks nothing again; the update is downloaded and applied; the kept copy of
// the previous download engine goes once the new one has run.
TEST(UpdatePath, AStartWithoutQuietAsksOnceAcrossTheEngineSwap)
{
    QByteArray newVexlo;
    PathInstallation at(QStringLiteral("normal"), {}, {}, [&](UpdateServerOptions &o, const QString &served) {
        newVexlo = PathInstallation::offerEngine(o, served, QStringLiteral("libVexlo.so"), QStringLiteral("libVexlo.so"));
    });
    ASSERT_TRUE(at.started);
    ASSERT_EQ(at.launch({at.install + "/zembrakrnl"}), 0);
    expectBoxes(at.shown(), AskedUpdateBoxes);
    EXPECT_TRUE(at.contents("libVexlo.so") == newVexlo);
    EXPECT_FALSE(QFile::exists(at.install + "/" + DownloadEngineOldFile));
    EXPECT_EQ(at.contents("a.txt"), "new a");
    EXPECT_EQ(CoreKey().readDword(QStringLiteral("LoaderMode"), 99), 0u);
}

// A library of the maker's that is not the engine it is offered as (the
// update service module as the update engine) is refused before it is put
// in place: the update engine stays, the user is told, and nothing of the
// installation changes.
TEST(UpdatePath, AnotherOfTheMakersLibrariesIsNotTakenForTheUpdateEngine)
{
    PathInstallation at(QStringLiteral("normal"), {}, {}, [](UpdateServerOptions &o, const QString &served) {
        PathInstallation::offerEngine(o, served, QStringLiteral("libKalumet.so"), QStringLiteral("libStrovin.so"));
    });
    ASSERT_TRUE(at.started);
    const QByteArray engine = at.contents("libStrovin.so");
    ASSERT_EQ(at.launch({"/quiet", at.install + "/zembrakrnl"}), 0);
    EXPECT_EQ(at.shown(), (QStringList{"engine: File download error: libStrovin.so is not the update engine: it has no "
                                       "entry InitUpdateEngine",
                                       "engine: Zembra encountered a critical error downloading updates. Please "
                                       "contact Support."}));
    EXPECT_TRUE(at.contents("libStrovin.so") == engine);
    EXPECT_EQ(DescribeDifference(at.before, at.installed()), QString());
    EXPECT_EQ(CoreKey().readDword(QStringLiteral("LoaderMode"), 99), 1u);
    EXPECT_EQ(CoreKey().readDword(QStringLiteral("Revision")), 41u);
}

// A list of the maker's that would delete what the next start or update needs
// (the launcher, an engine, the update key) is refused before anything
// changes: the user is told, the host starts at the old revision, and the
// next start finds everything it needs.
TEST(UpdatePath, AListThatDeletesWhatTheNextStartNeedsIsRefused)
{
    const struct
    {
        const char *mask;
        const char *named;
    } cases[] = {
        {"{app}\\zembra", "zembra"},
        {"{app}\\*.pem", "*.pem"},
        {"{app}\\libS*", "libS*"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mask);
        PathInstallation at(QStringLiteral("normal"),
                            QStringLiteral("[gone]\r\nPRIO=-1\r\nUPDATE=Delete(\"%1\", \"0\", \"0\", \"0\")\r\n")
                                .arg(QString::fromLatin1(c.mask)));
        ASSERT_TRUE(at.started);
        // Everything, the launcher's own files too, but what the run records.
        const auto everything = [&] {
            TreeState t = SnapshotTree(at.install);
            t.remove(QStringLiteral("host-calls.txt"));
            t.remove(QStringLiteral("messenger.log"));
            return t;
        };
        const TreeState before = everything();
        ASSERT_EQ(at.launch({"/quiet", at.install + "/zembrakrnl"}), 0);
        const QStringList boxes = at.shown();
        ASSERT_EQ(boxes.size(), 2) << boxes.join('\n').toStdString();
        EXPECT_TRUE(boxes[0].startsWith("launcher: Zembra has downloaded update files.")) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[1].contains("The update may not delete '" + at.install + "/" + c.named
                                      + "': it reaches what Zembra needs to start and to update"))
            << boxes[1].toStdString();
        EXPECT_EQ(DescribeDifference(before, everything()), QString());
        EXPECT_EQ(CoreKey().readDword(QStringLiteral("LoaderMode"), 99), 4u);
        EXPECT_EQ(CoreKey().readDword(QStringLiteral("Revision")), 41u);
        EXPECT_TRUE(processEventsUntil([&] { return at.hostStarted(); }, 10000));
    }
}

// The update server names an information page at its own address: the
// download engine shows it beside the progress, in the launcher's process,
// and the launcher still ends with its own exit code (as root too, where the
// browser engine cannot keep its sandbox).
TEST(UpdatePath, TheUpdateServersInformationPageIsShownInTheLaunchersProcess)
{
    PathInstallation at(QStringLiteral("normal"), {}, {},
                        [](UpdateServerOptions &o, const QString &) { o.infoUrl = QStringLiteral("/files/revision"); });
    ASSERT_TRUE(at.started);
    ASSERT_EQ(at.launch({"/quiet", at.install + "/zembrakrnl"}), 0);
    expectBoxes(at.shown(), {QStringLiteral("launcher: Zembra has downloaded update files."),
                             QStringLiteral("launcher: Zembra update is complete.")});
    EXPECT_TRUE(processEventsUntil([&] { return at.server->requestsTo("/files/revision") > 0; }, 10000));
    EXPECT_EQ(at.contents("a.txt"), "new a");
}

// Updates that are not the maker's: the list changed by one byte, its
// signature changed by one character, no signature; a package changed by
// one byte. Each is refused with a message, and the installation stays as
// it was, at its revision, with nothing of the update kept but what the
// download engine checked.
TEST(UpdatePath, AnUpdateThatIsNotTheMakersIsRefused)
{
    const QString notSigned =
        QStringLiteral("engine: There was an error in update files: the update is not signed by the maker");
    const struct
    {
        const char *scenario;
        QString box;
    } cases[] = {
        {"unsigned", notSigned + " (the list of update files: not signed)"},
        {"badsignature", notSigned + " (the list of update files: the signature does not match)"},
        {"alteredlist", notSigned + " (the list of update files: the signature does not match)"},
        {"badfilecrc", QStringLiteral("engine: File download error: CRC do not match")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scenario);
        PathInstallation at(QString::fromLatin1(c.scenario));
        ASSERT_TRUE(at.started);
        ASSERT_EQ(at.launch({"/quiet", at.install + "/zembrakrnl"}), 0);
        const QStringList boxes = at.shown();
        ASSERT_EQ(boxes.size(), 2) << boxes.join('\n').toStdString();
        EXPECT_EQ(boxes[0], c.box);
        EXPECT_EQ(boxes[1], "engine: Zembra encountered a critical error downloading updates. Please contact Support.");
        EXPECT_EQ(DescribeDifference(at.before, at.installed()), QString());
        EXPECT_EQ(CoreKey().readDword(QStringLiteral("LoaderMode"), 99), 1u);
        EXPECT_EQ(CoreKey().readDword(QStringLiteral("Revision")), 41u);
        EXPECT_EQ(QFile::exists(at.install + "/Updates/update.lst"), QByteArray(c.scenario) == "badfilecrc");
    }
}

// An update that fails after it began to change the installation (its last
// action, a program, exits with 255), and whose rollback fails too (that
// program put a folder where the replaced file was): the first start ends in
// mode 5 with the user told that the next start undoes the update; the next
// start undoes it as far as it can and starts the host. With the obstacle
// gone by then, the installation is exactly as it was; with it still there,
// the user is told once which change could not be undone. The start after
// that is an ordinary one.
TEST(UpdatePath, AFailedRollbackIsUndoneAtTheNextStartAndTheHostStarts)
{
    for (const bool obstacleStays : {false, true}) {
        SCOPED_TRACE(obstacleStays ? "the obstacle stays" : "the obstacle is gone");
        const QByteArray sabotage = "#!/bin/sh\ncd \"$(dirname \"$0\")\"\nrm -f a.txt\nmkdir -p 'a.txt/in the way'\nexit 255\n";
        PathInstallation at(QStringLiteral("normal"),
                            QStringLiteral("[sabotage]\r\nPRIO=-1\r\nUPDATE=Exec(\"{app}\\sabotage.sh\", \"\", "
                                           "\"\", \"hide\")\r\n"),
                            {{QStringLiteral("sabotage.sh"), sabotage}});
        ASSERT_TRUE(at.started);

        // The host's hand-over: download, apply, fail, roll back, fail.
        ASSERT_EQ(at.launch({"/quiet", at.install + "/zembrakrnl"}), 0);
        const QStringList first = at.shown();
        ASSERT_GE(first.size(), 3) << first.join('\n').toStdString();
        EXPECT_TRUE(first[0].startsWith("launcher: Zembra has downloaded update files.")) << first[0].toStdString();
        EXPECT_TRUE(first[1].contains("Zembra will rollback to the previous state.")) << first[1].toStdString();
        EXPECT_TRUE(first.last().contains("Zembra will undo this update as far as it can when it starts next time."))
            << first.join('\n').toStdString();
        EXPECT_EQ(CoreKey().readDword(QStringLiteral("LoaderMode"), 99), 5u);
        EXPECT_TRUE(QFileInfo(at.install + "/a.txt").isDir());
        QFile::remove(at.install + "/host-calls.txt"); // the start before the download

        // The next start.
        if (!obstacleStays)
            QDir(at.install + "/a.txt").removeRecursively();
        ASSERT_EQ(at.launch({at.install + "/zembrakrnl"}), 0);
        const QStringList next = at.shown();
        ASSERT_FALSE(next.isEmpty());
        if (obstacleStays) {
            EXPECT_TRUE(next.last().startsWith("engine: The update has been rolled back, but some of its changes "
                                               "could not be undone:"))
                << next.join('\n').toStdString();
            EXPECT_TRUE(next.last().contains(at.install + "/a.txt")) << next.last().toStdString();
            EXPECT_TRUE(at.contents("messenger.log").contains("could not be undone"));
        } else {
            EXPECT_EQ(next, QStringList{"engine: The update has been rolled back."});
            EXPECT_EQ(DescribeDifference(at.before, at.installed()), QString());
        }
        EXPECT_EQ(CoreKey().readDword(QStringLiteral("LoaderMode"), 99), 4u);
        EXPECT_EQ(CoreKey().readDword(QStringLiteral("Revision")), 41u);
        EXPECT_TRUE(processEventsUntil([&] { return at.hostStarted(); }, 10000));
        EXPECT_FALSE(QFileInfo::exists(at.install + "/Updates/Kalumet"));

        // And the start after it: the host, nothing else.
        QFile::remove(at.install + "/host-calls.txt");
        ASSERT_EQ(at.launch({at.install + "/zembrakrnl"}), 0);
        EXPECT_EQ(at.shown(), QStringList{});
        EXPECT_TRUE(processEventsUntil([&] { return at.hostStarted(); }, 10000));
    }
}
