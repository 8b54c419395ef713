/*
 * Writes each logged message to a file of its own in a DEBUG folder, but only when the process was
 * started with the trafflog switch. The text passes through MaskSecrets before it reaches the
 * disk.
 */
#include "service/TrafficLog.h"

#include "service/ServiceProtocol.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>

namespace tormel {

namespace {

QStringList processArguments()
{
    if (QCoreApplication::instance())
        return QCoreApplication::arguments();
    // Without an application object the arguments come from Linux's /proc, where each ends in a
    // zero byte; the split therefore adds an empty last entry, which matches no switch.
    QFile f(QStringLiteral("/proc/self/cmdline"));
    QStringList out;
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &a : f.readAll().split('\0'))
            out.append(QString::fromLocal8Bit(a));
    }
    return out;
}

} // namespace

bool HasCommandLineSwitch(const QString &Name)
{
    const QStringList args = processArguments();
    // Starts at 1 because entry 0 is the program, whose path may itself begin with "/".
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if ((a.startsWith(QLatin1Char('-')) || a.startsWith(QLatin1Char('/')))
            && QStringView(a).mid(1).compare(Name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void WriteTrafficLog(const QString &CorePath, const QString &Kind, const QByteArray &Data)
{
    // Evaluated once, on the first call, and kept for the life of the process.
    static const bool enabled = HasCommandLineSwitch(QStringLiteral("trafflog"));
    if (!enabled)
        return;
    const QString dir = CorePath + QStringLiteral("/DEBUG");
    if (!QDir().mkpath(dir))
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd.hh.mm.ss"));
    const QByteArray masked = MaskSecrets(QString::fromUtf8(Data)).toUtf8();
    // QSaveFile puts the file in place only on commit, so a failed or short write leaves no
    // partial log.
    QSaveFile f(dir + QLatin1Char('/') + Kind + QLatin1Char('.') + stamp);
    if (f.open(QIODevice::WriteOnly) && f.write(masked) == masked.size())
        f.commit();
}

} // namespace tormel
