// The whole update path with the real programs, as a user meets it: the suite
// installed by the run command's install step into a fresh core path, the
// local data centre announcing the next revision, the update server offering
// it (made by zbmkupdate from the installed tree), the host and the launcher
// on a display of their own (Xvfb). The user is the agent preloaded into both
// programs (UserAgent.cpp); this test only sets the stage, waits for what the
// agent records and checks the installation afterwards.

#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"
#include "testing/updates/UpdateBuilder.h"
#include "testing/updates/UpdateFixture.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using zb::testing::builtFile;
using zb::testing::processEventsUntil;

namespace {

// Generous: a loaded machine starts the host with its plug-ins slowly.
constexpr int kStepMs = 90000;

QString buildDir()
{
    return QStringLiteral(ZB_BUILD_ROOT);
}

// Every process this test starts, and every process the agent saw start
// (the launcher and the host are started detached, not as our children):
// ended by pid at the end, whatever happened.
class ProcessGuard
{
public:
    ~ProcessGuard()
    {
        for (auto &p : m_children) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(10000)) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    }

    QProcess &add()
    {
        m_children.push_back(std::make_unique<QProcess>());
        return *m_children.back();
    }

    // Ends the processes whose pid the agent recorded, when they still run
    // a program of the installation (a pid may have been reused).
    static void endAgentProcesses(const QString &eventsFile, const QString &core)
    {
        QFile events(eventsFile);
        if (!events.open(QIODevice::ReadOnly))
            return;
        QList<pid_t> pids;
        for (const QByteArray &line : events.readAll().split('\n')) {
            const pid_t pid = pid_t(line.split(' ').value(0).toLongLong());
            if (pid > 0 && !pids.contains(pid))
                pids << pid;
        }
        auto ours = [&](pid_t pid) {
            const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
            return !exe.isEmpty() && exe.startsWith(core + QLatin1Char('/'));
        };
        for (pid_t pid : pids) {
            if (!ours(pid))
                continue;
            ::kill(pid, SIGTERM);
            if (!processEventsUntil([&] { return !ours(pid); }, 10000))
                ::kill(pid, SIGKILL);
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_children;
};

// Runs a program to its end (bounded); answers its exit code, -1 when it
// did not end.
int runProgram(const QString &program, const QStringList &args, const QProcessEnvironment &env, QString *output,
               int timeoutMs = 60000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ended = p.waitForFinished(timeoutMs);
    if (!ended) {
        p.kill();
        p.waitForFinished(10000);
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Starts a server that prints "listening: URL" once it listens on a port of
// its own choice; answers the first such URL (empty when none came).
QString startServer(QProcess &p, const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    p.setProcessEnvironment(env);
    p.start(program, args);
    QByteArray out;
    QString url;
    processEventsUntil(
        [&] {
            out += p.readAllStandardOutput();
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("listening: (\\S+)")).match(QString::fromUtf8(out));
            if (m.hasMatch())
                url = m.captured(1);
            return !url.isEmpty() || p.state() == QProcess::NotRunning;
        },
        30000);
    return url;
}

// A process has ended once it is gone or waits to be reaped.
bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) == "Z";
}

// The events the agent recorded so far: "<pid> <program> <event>" lines.
QStringList readEvents(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(UpdateEndToEnd, TheAnnouncedRevisionIsDownloadedAppliedAndTheRestartedHostShowsIt)
{
    if (!QFileInfo(QStringLiteral("/usr/bin/Xvfb")).isExecutable())
        GTEST_SKIP() << "Xvfb is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString core = dir.path() + "/core", agent = dir.path() + "/agent", home = dir.path() + "/home";
    const QString runtime = dir.path() + "/run", dcData = dir.path() + "/datacentre";
    const QString served = dir.path() + "/served", fresh = dir.path() + "/new";
    const QString eventsFile = agent + "/events.log";
    for (const QString &d : {agent, home, runtime})
        ASSERT_TRUE(QDir().mkpath(d));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    ProcessGuard guard;
    struct AgentCleanup
    {
        QString events, core;
        ~AgentCleanup() { ProcessGuard::endAgentProcesses(events, core); }
    } agentCleanup{eventsFile, core};

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZEMBRA_HOME"), core);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

    // 1. The run command's installation, without starting anything.
    QProcessEnvironment installEnv = env;
    installEnv.insert(QStringLiteral("ZB_INSTALL_ONLY"), QStringLiteral("1"));
    installEnv.insert(QStringLiteral("ZB_BUILD_DIR"), buildDir());
    QString output;
    ASSERT_EQ(runProgram(QStringLiteral("bash"), {QStringLiteral(ZB_SOURCE_DIR "/scripts/run.sh")}, installEnv, &output,
                         300000),
              0)
        << output.toStdString();
    ASSERT_TRUE(QFileInfo(core + "/zembra").isExecutable()) << output.toStdString();
    ASSERT_TRUE(QFileInfo(core + "/zembrakrnl").isExecutable());

    auto registry = zb::platform::RegistryStore::open(core + "/registry.db");
    auto coreKey = [&] {
        return registry->openKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Core"), true);
    };
    const int installed = int(coreKey().readDword(QStringLiteral("Revision")));
    const int next = installed + 1;
    const QString revisionName = QStringLiteral("Revision %1").arg(next);
    ASSERT_EQ(coreKey().readDword(QStringLiteral("LoaderMode")), 0u);

    // 2. The data centre, with the demo account, announcing the next revision;
    // its authority is trusted from the core path, as the run command does it.
    const QString dcProgram = core + "/zbdatacentre";
    ASSERT_EQ(runProgram(dcProgram, {QStringLiteral("--make-cert"), dcData + "/certs"}, env, &output), 0)
        << output.toStdString();
    for (const QFileInfo &hashed : QDir(dcData + "/certs").entryInfoList({QStringLiteral("*.0")}, QDir::Files))
        ASSERT_TRUE(QFile::copy(hashed.filePath(), core + "/" + hashed.fileName()));
    const QStringList dcBase = {QStringLiteral("--data"), dcData, QStringLiteral("--demo")};
    const QList<QStringList> settings = {
        {QStringLiteral("revision"), QString::number(next)},
        {QStringLiteral("update_msg"), QStringLiteral("Zembra %1 is out.").arg(revisionName)},
        {QStringLiteral("update_desc"), QStringLiteral("A changed report style sheet.")},
    };
    for (const QStringList &s : settings)
        ASSERT_EQ(runProgram(dcProgram, dcBase + QStringList{QStringLiteral("--admin"), QStringLiteral("set")} + s, env,
                             &output),
                  0)
            << output.toStdString();
    const QString serviceUrl =
        startServer(guard.add(), dcProgram,
                    dcBase + QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--cert"),
                                         dcData + "/certs/datacentre.crt", QStringLiteral("--key"),
                                         dcData + "/certs/datacentre.key"},
                    env);
    ASSERT_TRUE(serviceUrl.startsWith(QStringLiteral("http://127.0.0.1:"))) << serviceUrl.toStdString();
    coreKey().writeString(QStringLiteral("ServiceURL"), serviceUrl);

    // 3. The update: the installed tree with one file changed, at the next
    // revision, served by the update server.
    const QString changed = QStringLiteral("Templates/report.css");
    ASSERT_TRUE(QFileInfo::exists(core + "/" + changed)) << "the installation has no " << changed.toStdString();
    registry.reset(); // nothing of the store is open while the tree is copied
    zb::testing::CopyTree(core, fresh);
    QFile original(core + "/" + changed);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray originalBytes = original.readAll();
    const QByteArray changedBytes = originalBytes + "/* " + revisionName.toUtf8() + " */\n";
    zb::testing::WriteFile(fresh + "/" + changed, changedBytes);
    // Signed as the maker signs: the installation holds the test key's public half.
    const QString key = dir.path() + "/maker-key.pem";
    zb::testing::WriteFile(key, zb::testing::TestUpdateKey(), 0, 0600);
    ASSERT_EQ(runProgram(builtFile(QStringLiteral("zbmkupdate")),
                         {QStringLiteral("--old"), core, QStringLiteral("--new"), fresh, QStringLiteral("--out"), served,
                          QStringLiteral("--revision"), QString::number(next), QStringLiteral("--name"), revisionName,
                          QStringLiteral("--key"), key},
                         env, &output),
              0)
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("replaced: 1"))) << output.toStdString();
    zb::testing::WriteFile(served + "/revision", QByteArray::number(next) + "\n");
    const QString updateOrigin = startServer(
        guard.add(), builtFile(QStringLiteral("zbupdated")),
        {QStringLiteral("--root"), served, QStringLiteral("--port"), QStringLiteral("0")}, env);
    ASSERT_TRUE(updateOrigin.startsWith(QStringLiteral("http://127.0.0.1:"))) << updateOrigin.toStdString();
    registry = zb::platform::RegistryStore::open(core + "/registry.db");
    registry->openKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Host"), true)
        .writeString(QStringLiteral("Host"), updateOrigin);

    // 4. A display of its own: Xvfb picks a free number and tells it.
    QProcess &xvfb = guard.add();
    xvfb.start(QStringLiteral("/usr/bin/Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                 QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp")});
    QByteArray display;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            display += xvfb.readAllStandardOutput();
            return display.contains('\n') || xvfb.state() == QProcess::NotRunning;
        },
        30000));
    display = display.trimmed();
    ASSERT_FALSE(display.isEmpty()) << xvfb.readAllStandardError().constData();

    // 5. The user starts the suite by the launcher, as the desktop entry does.
    QProcessEnvironment userEnv = env;
    userEnv.remove(QStringLiteral("QT_QPA_PLATFORM"));
    userEnv.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(display));
    userEnv.insert(QStringLiteral("LD_PRELOAD"), builtFile(QStringLiteral("libzbe2eagent.so")));
    userEnv.insert(QStringLiteral("ZB_E2E_AGENT_DIR"), agent);
    userEnv.insert(QStringLiteral("ZB_E2E_USER"), QStringLiteral("demo@zembra.test"));
    userEnv.insert(QStringLiteral("ZB_E2E_PASSWORD"), QStringLiteral("demo"));
    userEnv.insert(QStringLiteral("ZB_E2E_WATCH"), core + "/" + changed);
    userEnv.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    QProcess &launcher = guard.add();
    launcher.setProcessEnvironment(userEnv);
    launcher.setWorkingDirectory(core);
    launcher.setProcessChannelMode(QProcess::ForwardedChannels);
    launcher.start(core + "/zembra", {});
    ASSERT_TRUE(launcher.waitForStarted(10000));

    // What the agent records, in order; an unexpected box ends the wait.
    auto events = [&] { return readEvents(eventsFile); };
    auto dump = [&] { return events().join(QLatin1Char('\n')).toStdString(); };
    auto await = [&](const QString &program, const QString &prefix, int nth = 1) -> QString {
        QString found;
        processEventsUntil(
            [&] {
                int seen = 0;
                for (const QString &line : events()) {
                    if (line.contains(QLatin1String("unexpected")))
                        return true;
                    const QString event = line.section(QLatin1Char(' '), 2);
                    if (line.section(QLatin1Char(' '), 1, 1) == program && event.startsWith(prefix) && ++seen == nth) {
                        found = event;
                        return true;
                    }
                }
                return false;
            },
            kStepMs);
        return found;
    };

    // The host at revision N: the About box names no revision yet.
    const QString aboutBefore = await(QStringLiteral("zembrakrnl"), QStringLiteral("about: "));
    ASSERT_FALSE(aboutBefore.isEmpty()) << dump();
    EXPECT_FALSE(aboutBefore.contains(revisionName)) << aboutBefore.toStdString();
    EXPECT_TRUE(aboutBefore.startsWith(QStringLiteral("about: Version "))) << aboutBefore.toStdString();

    // The log-on sees the announced revision; the user accepts the update.
    const QString offer = await(QStringLiteral("zembrakrnl"), QStringLiteral("box: Description of update:"));
    ASSERT_FALSE(offer.isEmpty()) << dump();
    EXPECT_TRUE(offer.contains(QStringLiteral("Zembra %1 is out.").arg(revisionName))) << offer.toStdString();

    // The launcher the host handed over to downloads, then asks to close the host.
    ASSERT_FALSE(await(QStringLiteral("zembra"), QStringLiteral("box: Zembra has downloaded update files")).isEmpty())
        << dump();
    ASSERT_FALSE(await(QStringLiteral("zembra"), QStringLiteral("box: Updater has detected")).isEmpty()) << dump();
    ASSERT_FALSE(await(QStringLiteral("zembrakrnl"), QStringLiteral("closing on the launcher's request")).isEmpty())
        << dump();
    // Downloaded, but nothing applied while the host ran.
    EXPECT_EQ(await(QStringLiteral("zembrakrnl"), QStringLiteral("watched file: ")),
              QStringLiteral("watched file: ")
                  + QString::fromLatin1(QCryptographicHash::hash(originalBytes, QCryptographicHash::Sha1).toHex()));
    // Applied after the host ended; the user runs Zembra again.
    ASSERT_FALSE(await(QStringLiteral("zembra"), QStringLiteral("box: Zembra update is complete")).isEmpty()) << dump();

    // The restarted host shows the new revision in its About box.
    const QString aboutAfter = await(QStringLiteral("zembrakrnl"), QStringLiteral("about: "), 2);
    ASSERT_FALSE(aboutAfter.isEmpty()) << dump();
    EXPECT_TRUE(aboutAfter.endsWith(QLatin1Char(' ') + revisionName)) << aboutAfter.toStdString();
    // Both hosts and the launcher end by themselves.
    for (const QString &line : events()) {
        if (line.section(QLatin1Char(' '), 2).startsWith(QLatin1String("started: "))) {
            const qint64 pid = line.section(QLatin1Char(' '), 0, 0).toLongLong();
            EXPECT_TRUE(processEventsUntil([&] { return processEnded(pid); }, kStepMs)) << line.toStdString();
        }
    }
    for (const QString &line : events())
        EXPECT_FALSE(line.contains(QLatin1String("unexpected"))) << line.toStdString();

    // The installation is at the new revision, with the changed file.
    QFile result(core + "/" + changed);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), changedBytes);
    const auto after = registry->openKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Core"));
    EXPECT_EQ(int(after.readDword(QStringLiteral("Revision"))), next);
    EXPECT_EQ(after.readString(QStringLiteral("Revision_Name")), revisionName);
    EXPECT_EQ(after.readDword(QStringLiteral("LoaderMode"), 12345), 0u);
    EXPECT_FALSE(QFileInfo::exists(core + "/Updates/update.lst"));
}
