/*
 * Reads and sets the update state the host shares with its launcher, and starts that launcher
 * detached. The state is not cached: each query opens the core key, asks for the lock or reads the
 * update list again, so a change made by another process shows at the next call. The registry
 * functions go through coreKey and treat a key that cannot be opened as a missing one.
 */
#include "host/core/LauncherServices.h"

#include "platform/core/CorePath.h"
#include "platform/kernel/Kernel.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/BaseThread.h"
#include "shared/zbcommon/CRC32.h"

#include <QtCore/QProcess>

namespace zb::host {

using zb::platform::RegRoot;

namespace {

zb::platform::RegKey coreKey(const THostSettings &s)
{
    // A registry error becomes an invalid key, which is why the callers test isValid() before they
    // use it.
    try {
        return zb::platform::openRegKey(RegRoot::CurrentUser, s.RegCore, false);
    } catch (const zb::platform::RegistryError &) {
        return {};
    }
}

} // namespace

int GetLoaderMode(const THostSettings &s)
{
    auto key = coreKey(s);
    return key.isValid() ? int(key.readDword(QStringLiteral("LoaderMode"))) : 0;
}

void SetLoaderMode(const THostSettings &s, int mode)
{
    auto key = coreKey(s);
    if (key.isValid())
        key.writeDword(QStringLiteral("LoaderMode"), quint32(mode));
}

bool IsUpdateUnderWay(int loaderMode)
{
    // Both ends count: 1 and 3 give true, 0 and 4 give false.
    return loaderMode >= 1 && loaderMode <= 3;
}

int ReadRevision(const THostSettings &s)
{
    auto key = coreKey(s);
    return key.isValid() ? int(key.readDword(QStringLiteral("Revision"))) : 0;
}

QString ReadOldRevision(const THostSettings &s)
{
    auto key = coreKey(s);
    return key.isValid() ? key.readString(QStringLiteral("Old_Revision")) : QString();
}

bool DownloadRunning()
{
    return zb::platform::CrossProcessLock::existsElsewhere(DownloadSignature);
}

QString UpdateListFileName(const THostSettings &s)
{
    return s.CorePath + QStringLiteral("/Updates/update.lst");
}

std::uint32_t UpdateListCrc(const THostSettings &s)
{
    return CalcCRC32ForFile(UpdateListFileName(s));
}

namespace {
QString g_launcherProgram;
} // namespace

QString LauncherProgram()
{
    // An override set by SetLauncherProgram wins over the program in the binary directory.
    return g_launcherProgram.isEmpty() ? zb::platform::binaryDir() + QStringLiteral("/zembra") : g_launcherProgram;
}

void SetLauncherProgram(const QString &program)
{
    g_launcherProgram = program;
}

bool StartUpdater(const THostSettings &s, const QStringList &hostCommandLine, const QString &program)
{
    // A program given for this call goes before the process-wide choice and does not change it.
    const QString launcher = program.isEmpty() ? LauncherProgram() : program;
    return QProcess::startDetached(launcher, QStringList{QStringLiteral("/quiet")} + hostCommandLine, s.CorePath);
}

} // namespace zb::host
