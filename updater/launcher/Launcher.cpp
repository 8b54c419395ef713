#include "updater/launcher/Launcher.h"

#include "platform/kernel/Kernel.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/BaseThread.h"
#include "updater/common/CommandLine.h"
#include "updater/common/UpdaterSettings.h"
#include "updater/service/CrashPoint.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QtEndian>

#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <stdio.h>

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
    : m_commandLine(commandLine), m_programDir(programDir), m_ui(ui), m_system(system), m_rename(renameFile)
{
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
    const bool ask = !FindSwitch(m_commandLine, QStringLiteral("quiet"));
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
    case lmCriticalError:
        m_ui.MessageBox(CriticalErrorText, UpdaterCaption, ILauncherUi::Ok, ILauncherUi::NoIcon);
        break;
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
    if (!process.startDetached())
        throw ELauncherError(QStringLiteral("Cannot start \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(process.program()), process.errorString())
                                 .toStdString());
    ++m_hostStarts;
    return true;
}

std::optional<int> TLauncher::CallEngine(const QString &file, const char *entry)
{
    void *library = ::dlopen(QFile::encodeName(path(file)).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        qWarning("zembra: %s is not loaded: %s", qPrintable(file), ::dlerror());
        return std::nullopt;
    }
    using Entry = qint32 (*)();
    const auto function = reinterpret_cast<Entry>(::dlsym(library, entry));
    if (!function) {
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
    QFile::remove(backup); // replaced by the rename below in any case
    const bool hadCurrent = QFileInfo::exists(current);
    if (hadCurrent && !m_rename(current, backup, error))
        return false; // nothing moved: the current engine stays
    crashPoint("launcher.swap.moved"); // a stop here leaves no engine but the new one waiting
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

bool TLauncher::RunDownloadStep(bool ask)
{
    CrossProcessLock download(DownloadSignature);
    if (!download.acquire(0))
        return false;
    if (ask && m_ui.MessageBox(OutdatedText, UpdaterCaption, ILauncherUi::YesNo, ILauncherUi::Question)
                   != ILauncherUi::IdYes)
        return false;
    QString error;
    if (!SwapDownloadEngine(&error)) {
        TUpdateLog(UpdateLogPath(m_installationFolder)).Write(QStringLiteral("Engine swap failed: ") + error, 1);
        m_ui.MessageBox(SwapFailedText.arg(error), UpdaterCaption, ILauncherUi::Ok, ILauncherUi::Error);
        return false;
    }
    const std::optional<int> code = CallEngine(DownloadEngineFile, "InitUpdateNet");
    if (!code)
        return false;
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
    return *code == erEngineReplaced;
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
    const std::optional<int> code = CallEngine(UpdateEngineFile, "InitUpdateEngine");
    if (!code)
        return false; // no engine: nothing further, the mode stays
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
