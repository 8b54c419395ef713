#include "updater/launcher/Launcher.h"

#include "platform/kernel/Kernel.h"
#include "platform/kernel/SingleInstance.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/BaseThread.h"
#include "updater/common/CommandLine.h"
#include "updater/common/UpdateNotice.h"
#include "updater/common/UpdaterSettings.h"
#include "updater/service/CrashPoint.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtCore/QtEndian>

#include <cerrno>
#include <cstring>

#include <vector>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace zb::updater {

using zb::platform::CrossProcessLock;
using zb::platform::RegKey;
using zb::platform::Registry;
using zb::platform::RegType;
using zb::platform::SingleInstance;

namespace {

const QString Caption = QStringLiteral("Zembra");
const QString UpdaterCaption = QStringLiteral("Zembra Updater");

const QString RequirementsText = QStringLiteral(
    "Your computer cannot run Zembra because it doesn't meet its minimal requirements. In order to work properly, "
    "Zembra at least needs:\r\n\r\nOperating system - Windows 98 with DCOM 1.2 or Windows NT 4 with Service Pack 6\r\n"
    "Browser - Internet Explorer 5.0 or above.");
const QString CriticalErrorText =
    QStringLiteral("This update generated a critical error in Zembra. Please contact Support.");
const QString CriticalNextText = QStringLiteral(
    "Zembra starts as it is now and tries to undo the update again at its next start. If it does not work as "
    "before, install it again (your projects and settings are kept).");
const QString OutdatedText = QStringLiteral("You are running the outdated version of Zembra.\r\nDo you want to update it now ?");
const QString DownloadedText = QStringLiteral("Zembra has downloaded update files.\r\nDo you want to update now ?");
const QString NextLaunchText = QStringLiteral("You will be able to update Zembra during the next launch.");
const QString FoundUpdateText = QStringLiteral(
    "Zembra has found update files. Do you want to update to the latest version?\r\n"
    "If you press 'No', you will be prompted to update during the next launch.");
const QString HostRunningText = QStringLiteral(
    "Updater has detected that Zembra is currently running.\r\n\r\nPlease close Zembra now, then press OK to continue "
    "updating or Cancel to exit.\r\n\r\nYou will be able to run Zembra after the update is complete");
const QString CompleteText = QStringLiteral("Zembra update is complete.\r\nDo you want to run Zembra ?");
const QString DownloadFailedText =
    QStringLiteral("Zembra encountered a critical error downloading updates. Please contact Support.");
const QString UpdateFailedText =
    QStringLiteral("Cannot update Zembra.\r\nPlease contact Zembra support at ") + SupportAddress + QStringLiteral(".");
const QString SwapFailedText = QStringLiteral(
    "The new download engine of Zembra could not be put in place:\r\n%1\r\n\r\nThe previous one is kept; the update "
    "will be tried again at the next launch.");

// Renames, answering the system's text on failure. POSIX rename replaces an
// existing target in one step.
bool renameFile(const QString &from, const QString &to, QString *error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = QStringLiteral("%1 -> %2: %3 (%4)")
                     .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to),
                          QString::fromLocal8Bit(std::strerror(errno)))
                     .arg(errno);
    return false;
}

// Runs this program again in this process (exec) with the same command line,
// telling the new image that the engine was just swapped.
bool restartProcess(const QStringList &commandLine, QString *error)
{
    std::vector<QByteArray> args;
    for (const QString &a : commandLine)
        args.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::setenv(EngineSwappedVariable, "1", 1);
    ::execv("/proc/self/exe", argv.data());
    const int e = errno;
    ::unsetenv(EngineSwappedVariable);
    if (error)
        *error = QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(std::strerror(e))).arg(e);
    return false;
}

bool isBlankChar(QChar c)
{
    return c.unicode() <= 0x20;
}

// The host's single-instance lock: taken means the host does not run (and
// cannot start while it is held).
std::unique_ptr<SingleInstance> takeHostInstance()
{
    auto instance = std::make_unique<SingleInstance>(HostInstanceSignature);
    if (!instance->tryBecomePrimary())
        return nullptr;
    return instance;
}

} // namespace

QString GetToken(const QString &text, QChar delimiter, int count, int &pos)
{
    if (pos < 1)
        pos = 1;
    QString token;
    for (int i = 0; i < count; ++i) {
        if (pos > text.size())
            return {};
        qsizetype end = text.indexOf(delimiter, pos - 1);
        if (end < 0)
            end = text.size();
        token = text.mid(pos - 1, end - (pos - 1));
        pos = int(end) + 2;
    }
    qsizetype b = 0, e = token.size();
    while (b < e && isBlankChar(token[b]))
        ++b;
    while (e > b && isBlankChar(token[e - 1]))
        --e;
    return token.mid(b, e - b);
}

TLauncher::TLauncher(const QStringList &commandLine, const QString &programDir, ILauncherUi &ui,
                     const TSystemInfo &system)
    : m_commandLine(commandLine), m_programDir(programDir), m_ui(ui), m_system(system), m_rename(renameFile),
      m_restart(restartProcess)
{
    // Set only for this run: a host or engine this run starts never sees it.
    m_afterSwap = qEnvironmentVariableIsSet(EngineSwappedVariable);
    ::unsetenv(EngineSwappedVariable);
    // The engines run in this process and read their switches from here.
    SetProcessCommandLine(commandLine);
}

QString TLauncher::path(const QString &file) const
{
    return m_programDir + QLatin1Char('/') + file;
}

int TLauncher::Run()
{
    if (!CheckRequirements()) {
        m_ui.MessageBox(RequirementsText, Caption, ILauncherUi::Ok, ILauncherUi::NoIcon);
        return 1;
    }
    // A swap follows the question in the same start: the run after it asks
    // nothing again, whatever the command line.
    const bool ask = !m_afterSwap && !FindSwitch(m_commandLine, QStringLiteral("quiet"));
    m_installationFolder = zb::updater::InstallationFolder();
    if (FindSwitch(m_commandLine, QStringLiteral("uninst"))) {
        DeleteProductKey();
        return 0;
    }
    switch (GetLoaderMode()) {
    case lmNormal:
    case lmRolledBack:
        StartHost();
        break;
    case lmDownload: {
        if (!m_afterSwap) // the run before the swap started it
            StartHost();
        bool repeat = RunDownloadStep(ask);
        for (int i = 0; repeat && i < MaxRepeats; ++i)
            repeat = RunDownloadStep(false);
        break;
    }
    case lmDownloaded:
    case lmUpdating: {
        bool repeat = RunUpdateStep(ask);
        for (int i = 0; repeat && i < MaxRepeats; ++i)
            repeat = RunUpdateStep(false);
        break;
    }
    case lmCriticalError: {
        // An update that could be neither finished nor rolled back: the
        // update engine undoes what it can (it says what it could not) and
        // ends in mode 4. Whatever it answers, this start ends with the host:
        // mode 5 never keeps the user out.
        const int starts = m_hostStarts;
        RunUpdateStep(false);
        if (m_mode == lmCriticalError && m_hostStarts == starts) {
            m_ui.MessageBox(CriticalErrorText + QStringLiteral("\r\n\r\n") + CriticalNextText, UpdaterCaption,
                            ILauncherUi::Ok, ILauncherUi::NoIcon);
            StartHost();
        }
        break;
    }
    default:
        break; // an unknown mode: nothing
    }
    return 0;
}

bool TLauncher::CheckRequirements() const
{
    bool ok = true;
    if (m_system.Platform == TOsPlatform::Win9x) {
        const std::uint32_t build = m_system.Build & 0xFFFFu;
        // "4.1" is the version number 4.10 of that platform.
        ok = m_system.Major > 4 || (m_system.Major == 4 && m_system.Minor > 10)
             || (m_system.Major == 4 && m_system.Minor == 10 && build >= 1998);
        std::uint16_t w[4] = {0, 0, 0, 0};
        try {
            const RegKey k = Registry::classesRoot().openKey(
                QStringLiteral("CLSID\\{bdc67890-4fc0-11d0-a805-00aa006d2ea4}\\InstalledVersion"));
            const QString text = k.isValid() ? k.readString(QString()) : QString();
            int pos = 1;
            for (auto &word : w)
                word = std::uint16_t(GetToken(text, QLatin1Char(','), 1, pos).toInt());
        } catch (const zb::platform::RegistryError &) {
        }
        const qint32 high = qint32((std::uint32_t(w[0]) << 16) | w[1]);
        const std::uint32_t low = (std::uint32_t(w[2]) << 16) | w[3];
        const qint32 required = 4 * 65536 + 71;
        ok = ok && ((high != required && high > required) || (high == required && low >= 2618));
    }
    try {
        const RegKey k = Registry::localMachine().openKey(QStringLiteral("Software\\Microsoft\\Internet Explorer"));
        if (k.isValid()) {
            const QString version = k.readString(QStringLiteral("Version"));
            ok = ok && version.section(QLatin1Char('.'), 0, 0).toInt() >= 5;
        }
    } catch (const zb::platform::RegistryError &) {
    }
    return ok;
}

int TLauncher::GetLoaderMode()
{
    int mode = 0;
    try {
        const RegKey k = Registry::currentUser().openKey(RegCore);
        const auto raw = k.isValid() ? k.rawValue(QStringLiteral("LoaderMode")) : std::nullopt;
        if (raw && (raw->type == RegType::Dword || raw->type == RegType::Binary) && raw->bytes.size() == 4)
            mode = qFromLittleEndian<qint32>(raw->bytes.constData());
    } catch (const zb::platform::RegistryError &) {
    }
    m_mode = mode;
    return mode;
}

void TLauncher::SetLoaderMode(int mode)
{
    try {
        const RegKey k = Registry::currentUser().openKey(RegCore);
        if (!k.isValid())
            return;
        k.writeDword(QStringLiteral("LoaderMode"), quint32(mode));
        m_mode = mode;
    } catch (const zb::platform::RegistryError &) {
    }
}

bool TLauncher::StartHost()
{
    if (!takeHostInstance())
        return false; // the host runs already
    QProcess process;
    process.setProgram(path(HostProgramFile));
    process.setArguments(QStringList{QStringLiteral("/slave")} + m_commandLine);
    process.setWorkingDirectory(m_installationFolder.isEmpty() ? zb::updater::InstallationFolder()
                                                               : m_installationFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        throw ELauncherError(QStringLiteral("Cannot start \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(process.program()), process.errorString())
                                 .toStdString());
    ++m_hostStarts;
    waitForHost(pid, HostStartWaitMs);
    return true;
}

bool TLauncher::waitForHost(qint64 pid, int timeoutMs)
{
    // The host is ready for input once it holds its single-instance lock
    // (taken as its event loop begins); a host that ended is not waited for.
    const auto alive = [pid] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close >= 0 && close + 2 < line.size() && line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
    };
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (CrossProcessLock::existsElsewhere(HostInstanceSignature + QStringLiteral(".instance")))
            return true;
        if (!alive())
            return false;
        QThread::msleep(50);
    }
    return false;
}

std::optional<int> TLauncher::CallEngine(const QString &file, const char *entry)
{
    m_lastLoadError.clear();
    // The library is freed after the call, but its code stays mapped until
    // the process ends: an engine leaves objects with the application (the
    // download engine's browser profile and what belongs to it), which are
    // destroyed, with calls into that code, only when the application is.
    void *library = ::dlopen(QFile::encodeName(path(file)).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        m_lastLoadError = ::dlerror();
        qWarning("zembra: %s is not loaded: %s", qPrintable(file), m_lastLoadError.constData());
        return std::nullopt;
    }
    using Entry = qint32 (*)();
    const auto function = reinterpret_cast<Entry>(::dlsym(library, entry));
    if (!function) {
        m_lastLoadError = file.toLocal8Bit() + " has no entry " + entry;
        qWarning("zembra: %s has no entry %s", qPrintable(file), entry);
        ::dlclose(library);
        return std::nullopt;
    }
    try {
        const int code = function();
        ::dlclose(library);
        return code;
    } catch (...) {
        ::dlclose(library);
        throw;
    }
}

bool TLauncher::SwapDownloadEngine(QString *error)
{
    const QString fresh = path(DownloadEngineNewFile);
    const QString current = path(DownloadEngineFile);
    const QString backup = path(DownloadEngineOldFile);
    if (!QFileInfo::exists(fresh))
        return true;
    // The rename replaces the kept copy in one step; it is never deleted
    // first, so a stop in between cannot leave the folder without it.
    const bool hadCurrent = QFileInfo::exists(current);
    if (hadCurrent && !m_rename(current, backup, error))
        return false; // nothing moved: the current engine stays
    crashPoint("launcher.swap.moved"); // a stop here leaves the kept copy and the new one waiting
    if (m_rename(fresh, current, error))
        return true;
    // Never leave the folder without an engine: the previous one goes back.
    if (hadCurrent) {
        QString restoreError;
        if (!m_rename(backup, current, &restoreError) && error)
            *error += QStringLiteral("\r\n") + restoreError;
    }
    return false;
}

bool TLauncher::RestoreDownloadEngine(QString *error)
{
    const QString current = path(DownloadEngineFile);
    const QString backup = path(DownloadEngineOldFile);
    const QString rejected = path(DownloadEngineRejectedFile);
    if (!QFileInfo::exists(backup)) {
        if (error)
            *error = QStringLiteral("no previous download engine is kept");
        return false;
    }
    QFile::remove(rejected);
    if (QFileInfo::exists(current) && !m_rename(current, rejected, error))
        return false;
    if (m_rename(backup, current, error))
        return true;
    m_rename(rejected, current, nullptr);
    return false;
}

bool TLauncher::RunDownloadStep(bool ask)
{
    CrossProcessLock download(DownloadSignature);
    if (!download.acquire(0))
        return false;
    if (ask && m_ui.MessageBox(OutdatedText, UpdaterCaption, ILauncherUi::YesNo, ILauncherUi::Question)
                   != ILauncherUi::IdYes)
        return false;
    const QString current = path(DownloadEngineFile), backup = path(DownloadEngineOldFile);
    // A swap stopped between its renames left the kept copy alone: it goes
    // back in place before anything else (the new engine still waits).
    if (!QFileInfo::exists(current) && QFileInfo::exists(backup))
        m_rename(backup, current, nullptr);
    TUpdateLog updateLog(UpdateLogPath(m_installationFolder));
    QString error;
    // A new engine is swapped in at most once per start, and runs in a fresh
    // process: the one after the swap leaves a further new engine waiting
    // for the next start.
    if (!m_afterSwap && QFileInfo::exists(path(DownloadEngineNewFile))) {
        if (!SwapDownloadEngine(&error)) {
            updateLog.Write(QStringLiteral("Engine swap failed: ") + error, 1);
            m_ui.MessageBox(SwapFailedText.arg(error), UpdaterCaption, ILauncherUi::Ok, ILauncherUi::Error);
            return false;
        }
        download.release();
        if (!m_restart(m_commandLine, &error)) // the new engine stays; the next launch runs it
            updateLog.Write(QStringLiteral("Cannot run the launcher again after the engine swap: ") + error, 1);
        return false;
    }
    std::optional<int> code;
    QString failure;
    try {
        code = CallEngine(DownloadEngineFile, "InitUpdateNet");
        if (!code)
            failure = QString::fromLocal8Bit(m_lastLoadError);
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QStringLiteral("an unknown exception");
    }
    if (!code) {
        // An engine that will not load or answer, with a kept copy beside
        // it, is a swapped-in engine that failed (the copy is kept only until
        // the swapped-in engine has answered once): the kept one goes back,
        // and the user is told once. The mode stays: the next launch
        // downloads with the engine that works.
        if (QFileInfo::exists(backup)) {
            const QString reason = QStringLiteral("The download engine did not load or answer (%1)").arg(failure);
            QString restoreError;
            const bool restored = RestoreDownloadEngine(&restoreError);
            const QString logged = reason
                                   + (restored ? QStringLiteral("; the previous engine is back in place")
                                               : QStringLiteral("; the previous engine could not be put back: ")
                                                     + restoreError);
            updateLog.Write(logged, 1);
            WriteMessageLog(m_installationFolder, DownloadFailedText + QStringLiteral("\r\n") + logged);
            m_ui.MessageBox(DownloadFailedText, UpdaterCaption, ILauncherUi::Ok, ILauncherUi::Information);
        } else {
            // Nothing to go back to: the step does nothing, and says why in the logs.
            const QString logged = QStringLiteral("The download engine did not load or answer (%1)").arg(failure);
            updateLog.Write(logged, 1);
            WriteMessageLog(m_installationFolder, DownloadFailedText + QStringLiteral("\r\n") + logged);
        }
        return false;
    }
    // The engine answered: a swapped-in one has proved itself, and the kept
    // copy goes. It must not replace an engine that fails later for another
    // reason with an older one.
    if (QFileInfo::exists(backup) && !QFile::remove(backup))
        updateLog.Write(QStringLiteral("Cannot remove the previous download engine ") + backup, 1);
    if (*code == erUpToDate) {
        // Nothing newer: the engine said so; the next start is a normal one.
        SetLoaderMode(lmNormal);
        return false;
    }
    if (*code == erDone) {
        crashPoint("launcher.downloaded");
        SetLoaderMode(lmDownloaded);
        if (m_ui.MessageBox(DownloadedText, UpdaterCaption, ILauncherUi::YesNo, ILauncherUi::Question)
            == ILauncherUi::IdYes) {
            download.release();
            RunUpdateStep(false);
        } else {
            m_ui.MessageBox(NextLaunchText, UpdaterCaption, ILauncherUi::Ok, ILauncherUi::Information);
        }
        return false;
    }
    // A run after a swap does not swap again: a further new engine waits.
    return *code == erEngineReplaced && !m_afterSwap;
}

bool TLauncher::RunUpdateStep(bool ask)
{
    CrossProcessLock update(UpdateSignature);
    if (!update.acquire(0))
        return false;
    if (ask && m_ui.MessageBox(FoundUpdateText, UpdaterCaption, ILauncherUi::YesNo, ILauncherUi::Question)
                   != ILauncherUi::IdYes)
        return false;
    std::unique_ptr<SingleInstance> host;
    while (!(host = takeHostInstance())) {
        if (m_ui.MessageBox(HostRunningText, UpdaterCaption, ILauncherUi::OkCancel, ILauncherUi::Warning)
            != ILauncherUi::IdOk)
            return false;
    }
    std::optional<int> code;
    QString failure;
    try {
        code = CallEngine(UpdateEngineFile, "InitUpdateEngine");
        if (!code)
            failure = QString::fromLocal8Bit(m_lastLoadError);
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    if (!code) {
        // No engine that loads: the user is told, and an update that has not
        // begun to change the installation (mode 2) gives way to the host as
        // it is (mode 4); one under way (mode 3) stays for an engine that works.
        const QString logged = QStringLiteral("The update engine did not load or answer (%1)").arg(failure);
        TUpdateLog(UpdateLogPath(m_installationFolder)).Write(logged, 1);
        WriteMessageLog(m_installationFolder, UpdateFailedText + QStringLiteral("\r\n") + logged);
        // After a failed update (mode 5) the mode stays for an engine that
        // works, and the host starts as the installation is.
        const int mode = GetLoaderMode();
        const bool begun = mode == lmUpdating || mode == lmCriticalError;
        if (!begun)
            SetLoaderMode(lmRolledBack);
        host.reset();
        update.release();
        m_ui.MessageBox(UpdateFailedText, UpdaterCaption, ILauncherUi::Ok, ILauncherUi::Error);
        if (mode != lmUpdating)
            StartHost();
        return false;
    }
    bool repeat = false;
    {
        switch (*code) {
        case erDone:
            SetLoaderMode(lmNormal);
            break;
        case erRolledBack:
            SetLoaderMode(lmRolledBack);
            break;
        case erCriticalError:
            SetLoaderMode(lmCriticalError);
            break;
        case erEngineReplaced:
            repeat = true;
            break;
        default:
            break;
        }
    }
    host.reset(); // the host may start from here on
    update.release();
    if (m_mode == lmRolledBack) {
        StartHost();
    } else if (m_mode == lmNormal) {
        if (m_ui.MessageBox(CompleteText, UpdaterCaption, ILauncherUi::YesNoCancel, ILauncherUi::Question)
            == ILauncherUi::IdYes)
            StartHost();
    }
    return repeat;
}

void TLauncher::DeleteProductKey()
{
    try {
        Registry::currentUser().deleteKey(RegProduct);
    } catch (...) {
        // errors are ignored: the uninstaller goes on
    }
}

} // namespace zb::updater
