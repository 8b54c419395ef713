#include "platform/core/CorePath.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMutex>

#include <unistd.h>

namespace zb::platform {

namespace {
QMutex g_mutex;
QString g_corePath;
} // namespace

QString corePath()
{
    QMutexLocker lock(&g_mutex);
    if (g_corePath.isEmpty()) {
        QString p = qEnvironmentVariable("ZEMBRA_HOME");
        if (p.isEmpty())
            p = QDir::homePath() + QStringLiteral("/.local/share/zembra");
        g_corePath = QDir::cleanPath(QFileInfo(p).absoluteFilePath());
    }
    // The folder holds the user's private files (the registry store with a
    // remembered password, the session cookie, lists, logs): made for the
    // user alone.
    if (!QFileInfo::exists(g_corePath) && QDir().mkpath(g_corePath))
        QFile::setPermissions(g_corePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return g_corePath;
}

void setCorePath(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    g_corePath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    qputenv("ZEMBRA_HOME", g_corePath.toUtf8());
}

QString binaryDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

QString runtimeDir()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isWritable())
        base = QDir::tempPath();
    // One folder per installation, so that two core paths (parallel tests,
    // two installations) never share named objects.
    QString dir = base + QStringLiteral("/zembra-%1-%2")
                             .arg(getuid())
                             .arg(qHash(corePath(), 0), 8, 16, QLatin1Char('0'));
    QDir().mkpath(dir);
    return dir;
}

} // namespace zb::platform
