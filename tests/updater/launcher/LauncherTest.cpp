#include "updater/launcher/Launcher.h"

#include "platform/core/CorePath.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/SingleInstance.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/BaseThread.h"
#include "testing/gtest/TestSupport.h"
#include "updater/common/UpdaterSettings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

using namespace zb::updater;
using zb::platform::Registry;
using zb::platform::RegType;

namespace {

// Answers the launcher's message boxes from a script and keeps what was shown.
class ScriptedUi : public ILauncherUi
{
public:
    struct Shown
    {
        QString text, caption;
        Buttons buttons;
        Icon icon;
    };
    std::vector<Shown> shown;
    std::deque<int> answers;
    std::function<void(const Shown &)> hook;

    int MessageBox(const QString &text, const QString &caption, Buttons buttons, Icon icon) override
    {
        shown.push_back({text, caption, buttons, icon});
        if (hook)
            hook(shown.back());
        if (answers.empty()) {
            ADD_FAILURE() << "unanswered message: " << text.toStdString();
            return IdCancel;
        }
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    // The first words of each message shown.
    std::vector<std::string> starts() const
    {
        std::vector<std::string> out;
        for (const Shown &s : shown)
            out.push_back(s.text.left(24).toStdString());
        return out;
    }
};

constexpr int Yes = ILauncherUi::IdYes, No = ILauncherUi::IdNo, Ok = ILauncherUi::IdOk, Cancel = ILauncherUi::IdCancel;
constexpr int Missing = -1000; // no LoaderMode value

// Message beginnings (24 characters).
const char *const Outdated = "You are running the outd";
const char *const Downloaded = "Zembra has downloaded up";
const char *const NextLaunch = "You will be able to upda";
const char *const Found = "Zembra has found update ";
const char *const HostRuns = "Updater has detected tha";
const char *const Complete = "Zembra update is complet";
const char *const Critical = "This update generated a ";

class Launcher : public ::testing::Test
{
protected:
    QTemporaryDir programDir, installDir;

    void SetUp() override
    {
        Registry::currentUser().deleteKey(RegProduct);
        Registry::currentUser().openKey(RegCore, true).writeString(QString(), installDir.path());
        install(zb::testing::builtFile(QStringLiteral("libStubEngine.so")), DownloadEngineFile);
        install(zb::testing::builtFile(QStringLiteral("libStubEngine.so")), UpdateEngineFile);
        install(zb::testing::builtFile(QStringLiteral("zbstubhost")), HostProgramFile);
    }
    void TearDown() override { Registry::currentUser().deleteKey(RegProduct); }

    QString file(const QString &name) const { return programDir.filePath(name); }
    void install(const QString &from, const QString &name)
    {
        QFile::remove(file(name));
        ASSERT_TRUE(QFile::copy(from, file(name))) << from.toStdString();
        QFile(file(name)).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void setMode(int mode)
    {
        auto core = Registry::currentUser().openKey(RegCore, true);
        core.deleteValue(QStringLiteral("LoaderMode"));
        if (mode != Missing)
            core.writeDword(QStringLiteral("LoaderMode"), quint32(mode));
    }
    int storedMode() const
    {
        return int(Registry::currentUser().openKey(RegCore).readDword(QStringLiteral("LoaderMode"), 12345));
    }
    void setCodes(const char *entry, const std::vector<int> &codes)
    {
        QFile f(file(QString::fromLatin1(entry) + QStringLiteral(".codes")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (int c : codes)
            f.write(QByteArray::number(c) + '\n');
    }
    // The engine calls recorded: each the entry, the folder and the command line.
    std::vector<QStringList> engineCalls(const char *entry) const
    {
        std::vector<QStringList> out;
        QFile f(file(QStringLiteral("engine-calls.txt")));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (line.startsWith(QByteArray(QByteArray(entry) + '\t')))
                    out.push_back(QString::fromUtf8(line).split(QLatin1Char('\t')));
        return out;
    }
    void resetRecords()
    {
        QFile::remove(file(QStringLiteral("engine-calls.txt")));
        QFile::remove(file(QStringLiteral("InitUpdateNet.codes")));
        QFile::remove(file(QStringLiteral("InitUpdateEngine.codes")));
    }
    // The launcher's run after an engine swap, in this process: a new
    // TLauncher on the same command line as the fresh process would run it
    // (before: something the test does in between).
    TLauncher::RestartFunction restartInProcess(ScriptedUi &ui, int &restarts, std::function<void()> before = {})
    {
        return [this, &ui, &restarts, before](const QStringList &commandLine, QString *) {
            ++restarts;
            if (before)
                before();
            qputenv(EngineSwappedVariable, "1");
            TLauncher again(commandLine, programDir.path(), ui);
            EXPECT_FALSE(qEnvironmentVariableIsSet(EngineSwappedVariable)); // the host never sees it
            again.SetRestartFunction([](const QStringList &, QString *) {
                ADD_FAILURE() << "a second swap in one start";
                return false;
            });
            EXPECT_TRUE(again.AfterEngineSwap());
            again.Run();
            EXPECT_EQ(again.HostStarts(), 0); // the first run started it
            return true;
        };
    }
    QByteArray contents(const QString &name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Runs the program from the program folder (installed there first) on
    // this test's registry store, offscreen: a process of its own, so that
    // the engines it loads are the files there now (a library this process
    // once loaded stays, whatever its file becomes). Answers the exit code,
    // -2 when it crashed.
    int runProgram(const QStringList &args)
    {
        if (!QFile::exists(file(LauncherProgramFile)))
            install(zb::testing::builtFile(LauncherProgramFile), LauncherProgramFile);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZEMBRA_HOME"), zb::platform::corePath());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The copy finds the suite's libraries where they were built.
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QFileInfo(zb::testing::builtFile(LauncherProgramFile)).path());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(file(LauncherProgramFile), args);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(10000);
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }
};

const QStringList Plain = {QStringLiteral("/opt/zembra/zembra")};
const QStringList Quiet = {QStringLiteral("/opt/zembra/zembra"), QStringLiteral("/quiet"),
                           QStringLiteral("/opt/zembra/zembrakrnl")};

} // namespace

TEST_F(Launcher, ModesAndEngineCodes)
{
    const struct
    {
        const char *name;
        int mode;
        QStringList args;
        std::vector<int> downloadCodes, updateCodes, answers;
        int modeAfter, downloads, updates, hostStarts;
        std::vector<std::string> messages;
    } cases[] = {
        {"first start", Missing, Plain, {}, {}, {}, 12345, 0, 0, 1, {}},
        {"normal", 0, Plain, {}, {}, {}, 0, 0, 0, 1, {}},
        {"rolled back", 4, Plain, {}, {}, {}, 4, 0, 0, 1, {}},
        {"download, quiet, fails", 1, Quiet, {0}, {}, {}, 1, 1, 0, 1, {}},
        {"download, quiet, cancelled", 1, Quiet, {6520}, {}, {}, 1, 1, 0, 1, {}},
        {"download, nothing newer", 1, Quiet, {6519}, {}, {}, 0, 1, 0, 1, {}},
        {"download declined", 1, Plain, {}, {}, {No}, 1, 0, 0, 1, {Outdated}},
        {"download, update later", 1, Quiet, {6518}, {}, {No, Ok}, 2, 1, 0, 1, {Downloaded, NextLaunch}},
        {"engine replaced twice", 1, Plain, {8192, 8192, 6518}, {}, {Yes, No, Ok}, 2, 3, 0, 1,
         {Outdated, Downloaded, NextLaunch}},
        {"download then update", 1, Quiet, {6518}, {6518}, {Yes, No}, 0, 1, 1, 1, {Downloaded, Complete}},
        {"update asked, run host", 2, Plain, {}, {6518}, {Yes, Yes}, 0, 0, 1, 1, {Found, Complete}},
        {"update declined", 2, Plain, {}, {}, {No}, 2, 0, 0, 0, {Found}},
        {"update complete, no host", 2, Quiet, {}, {6518}, {Cancel}, 0, 0, 1, 0, {Complete}},
        {"update resumed, rolled back", 3, Quiet, {}, {6521}, {}, 4, 0, 1, 1, {}},
        {"critical error", 2, Quiet, {}, {6528}, {}, 5, 0, 1, 0, {}},
        {"update cancelled", 3, Quiet, {}, {6520}, {}, 3, 0, 1, 0, {}},
        {"update engine replaced", 2, Quiet, {}, {8192, 6518}, {No}, 0, 0, 2, 0, {Complete}},
        // After a failed update the engine undoes what it can; the host
        // starts whatever it answers, and a mode 5 left behind says so.
        {"after a critical error, undone", 5, Quiet, {}, {6521}, {}, 4, 0, 1, 1, {}},
        {"after a critical error, not undone", 5, Quiet, {}, {6528}, {Ok}, 5, 0, 1, 1, {Critical}},
        {"after a critical error, cancelled", 5, Quiet, {}, {6520}, {Ok}, 5, 0, 1, 1, {Critical}},
        {"unknown mode", 9, Plain, {}, {}, {}, 9, 0, 0, 0, {}},
        {"negative mode", -1, Plain, {}, {}, {}, -1, 0, 0, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetRecords();
        setMode(c.mode);
        setCodes("InitUpdateNet", c.downloadCodes);
        setCodes("InitUpdateEngine", c.updateCodes);
        ScriptedUi ui;
        ui.answers.assign(c.answers.begin(), c.answers.end());
        TLauncher launcher(c.args, programDir.path(), ui);
        EXPECT_EQ(launcher.Run(), 0);
        EXPECT_EQ(storedMode(), c.modeAfter);
        EXPECT_EQ(int(engineCalls("InitUpdateNet").size()), c.downloads);
        EXPECT_EQ(int(engineCalls("InitUpdateEngine").size()), c.updates);
        EXPECT_EQ(launcher.HostStarts(), c.hostStarts);
        EXPECT_EQ(ui.starts(), c.messages);
        EXPECT_TRUE(ui.answers.empty());
        for (const auto &s : ui.shown)
            EXPECT_EQ(s.caption, QStringLiteral("Zembra Updater"));
    }
}

TEST_F(Launcher, ModeValueTypes)
{
    const struct
    {
        RegType type;
        QByteArray bytes;
        int mode;
    } cases[] = {
        {RegType::Dword, QByteArray("\x02\x00\x00\x00", 4), 2},
        {RegType::Binary, QByteArray("\x04\x00\x00\x00", 4), 4},
        {RegType::Binary, QByteArray("\x02\x00", 2), 0},
        {RegType::Sz, QByteArray("2\0\0\0", 4), 0},
        {RegType::Dword, QByteArray("\xff\xff\xff\xff", 4), -1},
    };
    auto core = Registry::currentUser().openKey(RegCore);
    ScriptedUi ui;
    TLauncher launcher(Plain, programDir.path(), ui);
    for (const auto &c : cases) {
        core.setRawValue(QStringLiteral("LoaderMode"), {c.type, c.bytes});
        EXPECT_EQ(launcher.GetLoaderMode(), c.mode) << int(c.type);
        EXPECT_EQ(launcher.LoaderMode(), c.mode);
    }
    // Without the core key nothing is written and the copy stays.
    Registry::currentUser().deleteKey(RegCore);
    EXPECT_EQ(launcher.GetLoaderMode(), 0);
    launcher.SetLoaderMode(3);
    EXPECT_EQ(launcher.LoaderMode(), 0);
    EXPECT_FALSE(Registry::currentUser().keyExists(RegCore));
}

TEST_F(Launcher, HostAndEnginesGetTheWholeCommandLine)
{
    const QStringList args = {QStringLiteral("/opt/zembra/zembra"), QStringLiteral("-QUIET"),
                              QStringLiteral("/opt/zembra/zembrakrnl"), QStringLiteral("with blank"),
                              QStringLiteral("/logex")};
    setMode(1);
    setCodes("InitUpdateNet", {0});
    ScriptedUi ui;
    TLauncher launcher(args, programDir.path(), ui);
    EXPECT_EQ(launcher.Run(), 0);

    const auto calls = engineCalls("InitUpdateNet");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][1], QDir::currentPath()); // the launcher's own folder
    EXPECT_EQ(calls[0][2], args.join(QChar(0x1f)));

    // The host: "/slave" and the launcher's whole command line, in the installation folder.
    const QString record = file(QStringLiteral("host-calls.txt"));
    QByteArray line;
    ASSERT_TRUE(zb::testing::processEventsUntil([&] {
        QFile f(record);
        line = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        return line.endsWith('\n');
    }, 10000));
    const QStringList fields = QString::fromUtf8(line.chopped(1)).split(QChar(0x1f));
    EXPECT_EQ(fields, QStringList{installDir.path()} + QStringList{QStringLiteral("/slave")} + args);
}

TEST_F(Launcher, RunningHostHoldsOffTheUpdate)
{
    setMode(2);
    setCodes("InitUpdateEngine", {6518});
    auto host = std::make_unique<zb::platform::SingleInstance>(HostInstanceSignature);
    ASSERT_TRUE(host->tryBecomePrimary());
    {
        // Cancel: nothing runs, the mode stays.
        ScriptedUi ui;
        ui.answers = {Ok, Cancel};
        TLauncher launcher(Quiet, programDir.path(), ui);
        launcher.Run();
        EXPECT_EQ(ui.starts(), (std::vector<std::string>{HostRuns, HostRuns}));
        EXPECT_EQ(ui.shown[0].buttons, ILauncherUi::OkCancel);
        EXPECT_EQ(ui.shown[0].icon, ILauncherUi::Warning);
        EXPECT_EQ(storedMode(), 2);
        EXPECT_TRUE(engineCalls("InitUpdateEngine").empty());
        EXPECT_EQ(launcher.HostStarts(), 0); // it runs
    }
    {
        // The host ends while the warning is up: the update goes on, and the
        // host cannot start while the engine runs.
        ScriptedUi ui;
        ui.answers = {Ok, Ok, No};
        ui.hook = [&](const ScriptedUi::Shown &) {
            if (ui.shown.size() == 2)
                host.reset();
        };
        TLauncher launcher(Quiet, programDir.path(), ui);
        launcher.Run();
        EXPECT_EQ(ui.starts(), (std::vector<std::string>{HostRuns, HostRuns, Complete}));
        EXPECT_EQ(storedMode(), 0);
        EXPECT_EQ(engineCalls("InitUpdateEngine").size(), 1u);
    }
    {
        // A second update or download step ends at once while one runs.
        zb::platform::CrossProcessLock update(UpdateSignature), download(DownloadSignature);
        ASSERT_TRUE(update.acquire(0));
        ASSERT_TRUE(download.acquire(0));
        ScriptedUi ui;
        TLauncher launcher(Plain, programDir.path(), ui);
        EXPECT_FALSE(launcher.RunUpdateStep(true));
        EXPECT_FALSE(launcher.RunDownloadStep(true));
        EXPECT_TRUE(ui.shown.empty());
    }
}

TEST_F(Launcher, MissingEngine)
{
    // A download engine that is not there changes nothing. An update engine
    // that will not load is told to the user once; an update that has not
    // begun gives way to the host as it is (mode 4), one under way stays.
    const struct
    {
        int mode;
        const char *engine;
        const char *replacement; // "" removes the library
        int modeAfter;
        bool told;
        int hostStarts;
    } cases[] = {
        {2, "libStrovin.so", "", 4, true, 1},
        {2, "libStrovin.so", "libzbupdcommon.so", 4, true, 1}, // a library without the entry
        {3, "libStrovin.so", "", 3, true, 0},
        // After a failed update: the mode stays for an engine that works, the host starts.
        {5, "libStrovin.so", "", 5, true, 1},
        {1, "libVexlo.so", "", 1, false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.engine) + " " + c.replacement + " mode " + std::to_string(c.mode));
        setMode(c.mode);
        const QString engine = QString::fromLatin1(c.engine);
        if (*c.replacement)
            install(zb::testing::builtFile(QString::fromLatin1(c.replacement)), engine);
        else
            QFile::remove(file(engine));
        ScriptedUi ui;
        if (c.told)
            ui.answers = {Ok};
        TLauncher launcher(Quiet, programDir.path(), ui);
        launcher.Run();
        EXPECT_EQ(storedMode(), c.modeAfter);
        EXPECT_EQ(launcher.HostStarts(), c.hostStarts);
        if (c.told) {
            ASSERT_EQ(ui.shown.size(), 1u);
            EXPECT_EQ(ui.shown[0].text,
                      QStringLiteral("Cannot update Zembra.\r\nPlease contact Zembra support at support@zembra.test."));
        } else {
            EXPECT_TRUE(ui.shown.empty());
        }
        install(zb::testing::builtFile(QStringLiteral("libStubEngine.so")), engine);
    }
}

TEST_F(Launcher, DownloadEngineSwap)
{
    const QByteArray stub = contents(DownloadEngineFile);
    const QByteArray fresh = stub + "NEW"; // bytes after the image do not hinder loading
    setMode(1);
    for (const bool quiet : {true, false}) {
        // The new engine goes in, the previous one is kept while the new one
        // runs (in the launcher's next run, which asks nothing the start did
        // not ask), and goes once the new one has answered.
        SCOPED_TRACE(quiet ? "quiet" : "asked");
        resetRecords();
        install(zb::testing::builtFile(QStringLiteral("libStubEngine.so")), DownloadEngineFile);
        QFile f(file(DownloadEngineNewFile));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fresh);
        f.close();
        QFile old(file(DownloadEngineOldFile));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older backup");
        old.close();
        setCodes("InitUpdateNet", {6520});
        ScriptedUi ui;
        if (!quiet)
            ui.answers = {Yes};
        TLauncher launcher(quiet ? Quiet : Plain, programDir.path(), ui);
        int restarts = 0;
        bool keptWhileItRan = false;
        launcher.SetRestartFunction(restartInProcess(ui, restarts, [&] {
            keptWhileItRan = contents(DownloadEngineOldFile) == stub;
        }));
        launcher.Run();
        EXPECT_EQ(contents(DownloadEngineFile), fresh);
        EXPECT_TRUE(keptWhileItRan);
        EXPECT_FALSE(QFile::exists(file(DownloadEngineOldFile)));
        EXPECT_FALSE(QFile::exists(file(DownloadEngineNewFile)));
        EXPECT_EQ(restarts, 1); // the new engine ran in the launcher's next run, not in this one
        EXPECT_EQ(engineCalls("InitUpdateNet").size(), 1u);
        EXPECT_EQ(ui.starts(), quiet ? std::vector<std::string>{} : std::vector<std::string>{Outdated});
    }
    {
        // Later the engine does not load, for a reason of its own: nothing
        // older comes back in its place (no box asks for an answer), and the
        // logs say why nothing ran.
        resetRecords();
        QFile damaged(file(DownloadEngineFile));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("damaged");
        damaged.close();
        EXPECT_EQ(runProgram({QStringLiteral("/quiet")}), 0);
        EXPECT_EQ(contents(DownloadEngineFile), "damaged");
        EXPECT_FALSE(QFile::exists(file(DownloadEngineRejectedFile)));
        EXPECT_EQ(storedMode(), 1);
        QFile log(UpdateLogPath(installDir.path()));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains("The download engine did not load or answer"));
    }
    resetRecords();
    {
        // The new engine cannot be renamed into place: the previous engine
        // is put back, the user is told, nothing runs.
        install(zb::testing::builtFile(QStringLiteral("libStubEngine.so")), DownloadEngineFile);
        QFile f(file(DownloadEngineNewFile));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fresh);
        f.close();
        ScriptedUi ui;
        ui.answers = {Ok};
        TLauncher launcher(Quiet, programDir.path(), ui);
        const auto rename = [](const QString &from, const QString &to, QString *error) {
            if (from.endsWith(DownloadEngineNewFile)) {
                *error = QStringLiteral("refused");
                return false;
            }
            // As the system's rename: an existing target is replaced.
            return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
        };
        launcher.SetRenameFunction(rename);
        launcher.Run();
        EXPECT_EQ(contents(DownloadEngineFile), stub);
        EXPECT_EQ(contents(DownloadEngineNewFile), fresh); // kept for the next launch
        EXPECT_FALSE(QFile::exists(file(DownloadEngineOldFile)));
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_TRUE(ui.shown[0].text.startsWith(QStringLiteral("The new download engine of Zembra could not be put")));
        EXPECT_EQ(ui.shown[0].icon, ILauncherUi::Error);
        EXPECT_TRUE(engineCalls("InitUpdateNet").empty());
        EXPECT_EQ(storedMode(), 1);
        QFile log(UpdateLogPath(installDir.path()));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains("VEXLO 1 Engine swap failed: "));
    }
}

TEST_F(Launcher, ANewDownloadEngineThatWillNotLoadGivesWayToTheKeptOne)
{
    const QByteArray stub = contents(DownloadEngineFile);
    const QByteArray bad = "a newer download engine"; // what a faulty update server offered
    QFile f(file(DownloadEngineNewFile));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bad);
    f.close();
    setMode(1);
    {
        ScriptedUi ui;
        ui.answers = {Ok};
        TLauncher launcher(Quiet, programDir.path(), ui);
        int restarts = 0;
        launcher.SetRestartFunction(restartInProcess(ui, restarts));
        launcher.Run();
        EXPECT_EQ(restarts, 1); // swapped once in this start
        EXPECT_EQ(contents(DownloadEngineFile), stub);
        EXPECT_EQ(contents(DownloadEngineRejectedFile), bad);
        EXPECT_FALSE(QFile::exists(file(DownloadEngineNewFile)));
        EXPECT_TRUE(engineCalls("InitUpdateNet").empty());
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].text, QStringLiteral("Zembra encountered a critical error downloading updates. "
                                                   "Please contact Support."));
        EXPECT_EQ(storedMode(), 1);
        QFile log(UpdateLogPath(installDir.path()));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains("The download engine did not load or answer"));
        QFile messages(installDir.filePath(QStringLiteral("messenger.log")));
        ASSERT_TRUE(messages.open(QIODevice::ReadOnly));
        EXPECT_TRUE(messages.readAll().contains("Zembra encountered a critical error downloading updates"));
    }
    {
        // The next start downloads with the engine that works, and asks nothing else.
        setCodes("InitUpdateNet", {6518});
        ScriptedUi ui;
        ui.answers = {No, Ok};
        TLauncher launcher(Quiet, programDir.path(), ui);
        int restarts = 0;
        launcher.SetRestartFunction(restartInProcess(ui, restarts));
        launcher.Run();
        EXPECT_EQ(restarts, 0);
        EXPECT_EQ(engineCalls("InitUpdateNet").size(), 1u);
        EXPECT_EQ(ui.starts(), (std::vector<std::string>{Downloaded, NextLaunch}));
        EXPECT_EQ(storedMode(), 2);
    }
}

TEST_F(Launcher, AnInterruptedSwapAndAFurtherNewEngine)
{
    const QByteArray stub = contents(DownloadEngineFile);
    const QByteArray fresh = stub + "NEW";
    setMode(1);
    {
        // Stopped between the swap's renames: only the kept copy and the new
        // engine are there. The kept copy is never deleted; the swap goes on.
        ASSERT_TRUE(QFile::rename(file(DownloadEngineFile), file(DownloadEngineOldFile)));
        QFile f(file(DownloadEngineNewFile));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fresh);
        f.close();
        // The new engine answers "replaced" again, with a further engine waiting:
        // that one waits for the next start.
        setCodes("InitUpdateNet", {8192});
        ScriptedUi ui;
        TLauncher launcher(Quiet, programDir.path(), ui);
        int restarts = 0;
        launcher.SetRestartFunction(restartInProcess(ui, restarts, [&] {
            QFile further(file(DownloadEngineNewFile));
            if (further.open(QIODevice::WriteOnly))
                further.write(fresh + "2");
        }));
        launcher.Run();
        EXPECT_EQ(restarts, 1);
        EXPECT_EQ(contents(DownloadEngineFile), fresh);
        EXPECT_FALSE(QFile::exists(file(DownloadEngineOldFile))); // the new engine answered
        EXPECT_EQ(contents(DownloadEngineNewFile), fresh + "2");
        EXPECT_EQ(engineCalls("InitUpdateNet").size(), 1u);
        EXPECT_TRUE(ui.shown.empty());
        EXPECT_EQ(storedMode(), 1);
    }
}

TEST_F(Launcher, EndlessReplacementIsBounded)
{
    setMode(1);
    setCodes("InitUpdateNet", std::vector<int>(100, 8192));
    ScriptedUi ui;
    TLauncher launcher(Quiet, programDir.path(), ui);
    launcher.Run();
    EXPECT_EQ(int(engineCalls("InitUpdateNet").size()), 1 + TLauncher::MaxRepeats);
}

TEST_F(Launcher, UninstDeletesTheProductKeyOnly)
{
    auto user = Registry::currentUser();
    user.openKey(QStringLiteral("Software\\Zembra\\Profiles\\default"), true).writeDword(QStringLiteral("Timeout"), 5);
    user.openKey(RegCore, true).writeDword(QStringLiteral("LoaderMode"), 0);
    user.openKey(QStringLiteral("Software\\ZembraOther"), true).writeDword(QStringLiteral("Kept"), 1);
    ScriptedUi ui;
    TLauncher launcher({QStringLiteral("zembra"), QStringLiteral("/UNINST")}, programDir.path(), ui);
    EXPECT_EQ(launcher.Run(), 0);
    EXPECT_FALSE(user.keyExists(RegProduct));
    EXPECT_TRUE(user.keyExists(QStringLiteral("Software\\ZembraOther")));
    EXPECT_EQ(launcher.HostStarts(), 0);
    EXPECT_TRUE(ui.shown.empty());
    user.deleteKey(QStringLiteral("Software\\ZembraOther"));
}

TEST_F(Launcher, TheProgramActsOnItsCommandLineAndMode)
{
    // The installed program, on this test's registry store: an unknown mode
    // does nothing, and "-Uninst" deletes the product key.
    const auto run = [](const QStringList &args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZEMBRA_HOME"), zb::platform::corePath());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(zb::testing::builtFile(QStringLiteral("zembra")), args);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    };
    setMode(9);
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(storedMode(), 9);
    EXPECT_EQ(run({QStringLiteral("-Uninst")}), 0);
    EXPECT_FALSE(Registry::currentUser().keyExists(RegProduct));
}

// The program itself, from the program folder, ends with its own exit code
// after each engine ran, also when the engine left objects with the
// application that are destroyed only when the application is (the download
// engine's browser profile does): the engine's code is still there for them.
TEST_F(Launcher, TheProgramEndsWellAfterAnEngineRan)
{
    const struct
    {
        int mode;
        const char *entry;
    } cases[] = {{1, "InitUpdateNet"}, {2, "InitUpdateEngine"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        resetRecords();
        setMode(c.mode);
        setCodes(c.entry, {6520}); // cancelled: no question follows
        QFile leftover(file(QString::fromLatin1(c.entry) + QStringLiteral(".leftover")));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        EXPECT_EQ(runProgram({QStringLiteral("/quiet")}), 0);
        EXPECT_EQ(engineCalls(c.entry).size(), 1u);
        QFile::remove(leftover.fileName());
    }
}

TEST_F(Launcher, Requirements)
{
    auto dcom = [](const char *version) {
        const QString key = QStringLiteral("CLSID\\{bdc67890-4fc0-11d0-a805-00aa006d2ea4}\\InstalledVersion");
        Registry::classesRoot().deleteKey(QStringLiteral("CLSID\\{bdc67890-4fc0-11d0-a805-00aa006d2ea4}"));
        if (version)
            Registry::classesRoot().openKey(key, true).writeString(QString(), QString::fromLatin1(version));
    };
    auto browser = [](const char *version) {
        Registry::localMachine().deleteKey(QStringLiteral("Software\\Microsoft"));
        if (version)
            Registry::localMachine()
                .openKey(QStringLiteral("Software\\Microsoft\\Internet Explorer"), true)
                .writeString(QStringLiteral("Version"), QString::fromLatin1(version));
    };
    const TSystemInfo win95{TOsPlatform::Win9x, 4, 0, 950, {}, false, false};
    const TSystemInfo win98{TOsPlatform::Win9x, 4, 10, 1998, {}, false, false};
    const TSystemInfo nt4{TOsPlatform::NT, 4, 0, 1381, {}, false, false};
    const struct
    {
        const char *name;
        TSystemInfo system;
        const char *dcomVersion, *browserVersion;
        bool passes;
    } cases[] = {
        {"Windows 95", win95, "4,71,0,3000", "5.0", false},
        {"98 with DCOM 1.2", win98, "4,71,0,2618", "5.00.2614", true},
        {"98 with older DCOM", win98, "4,71,0,2617", "5.0", false},
        {"98 with newer DCOM", win98, "4, 72, 0, 0", "6.0", true},
        {"98 without DCOM", win98, nullptr, "5.0", false},
        {"NT with old browser", nt4, nullptr, "4.72", false},
        {"NT without browser key", nt4, nullptr, nullptr, true},
        {"here", CurrentSystem(), nullptr, nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dcom(c.dcomVersion);
        browser(c.browserVersion);
        ScriptedUi ui;
        TLauncher launcher(Plain, programDir.path(), ui, c.system);
        EXPECT_EQ(launcher.CheckRequirements(), c.passes);
    }
    // Failing: the message, and nothing else (not even "uninst").
    browser("4.0");
    ScriptedUi ui;
    ui.answers = {Ok};
    TLauncher launcher({QStringLiteral("zembra"), QStringLiteral("/uninst")}, programDir.path(), ui);
    EXPECT_EQ(launcher.Run(), 1);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_TRUE(ui.shown[0].text.startsWith(QStringLiteral("Your computer cannot run Zembra")));
    EXPECT_EQ(ui.shown[0].caption, QStringLiteral("Zembra"));
    EXPECT_TRUE(Registry::currentUser().keyExists(RegProduct));
    EXPECT_EQ(launcher.HostStarts(), 0);
    browser(nullptr);
    dcom(nullptr);
}

TEST(LauncherHelpers, TheWaitForTheHostEndsWhenItIsReadyOrGone)
{
    // Gone: a process that is not there (ended and reaped) is not waited for.
    EXPECT_FALSE(TLauncher::waitForHost(999999999, 60000));
    // Alive but not ready: waited for until the time runs out.
    QProcess alive;
    alive.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(alive.waitForStarted(30000));
    EXPECT_FALSE(TLauncher::waitForHost(alive.processId(), 200));
    alive.kill();
    alive.waitForFinished(30000);
    // Ready: the host's single-instance lock is held.
    zb::platform::CrossProcessLock host(HostInstanceSignature + QStringLiteral(".instance"));
    ASSERT_TRUE(host.acquire(0));
    EXPECT_TRUE(TLauncher::waitForHost(999999999, 60000));
}

TEST(LauncherHelpers, GetToken)
{
    const struct
    {
        const char *text;
        int count, pos, afterPos;
        const char *token;
    } cases[] = {
        {"4,71,0,2618", 1, 0, 3, "4"},
        {"4,71,0,2618", 2, 1, 6, "71"},
        {"4,71,0,2618", 4, 1, 13, "2618"},
        {"4,71,0,2618", 5, 1, 13, ""},
        {" 4 ,\t71", 1, 1, 5, "4"},
        {"a,,b", 2, 1, 4, ""},
        {"", 1, 1, 1, ""},
    };
    for (const auto &c : cases) {
        int pos = c.pos;
        EXPECT_EQ(GetToken(QString::fromLatin1(c.text), QLatin1Char(','), c.count, pos), QString::fromLatin1(c.token))
            << c.text << " " << c.count;
        EXPECT_EQ(pos, c.afterPos) << c.text << " " << c.count;
    }
}
