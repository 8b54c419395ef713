/*
 * Keeps one mutex-guarded argument list for the process, while the switch lookups work only on the
 * list their caller passes.
 */
#include "updater/common/CommandLine.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMutex>

namespace zb::updater {

namespace {
QMutex g_lock;
QStringList g_arguments;
// Tells a list set as empty from one never set.
bool g_set = false;

qsizetype switchIndex(const QStringList &arguments, const QString &name)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // Only one prefix character is dropped, so "/QUIET" matches "quiet" but "--quiet" does
        // not.
        if (a.size() > 1 && (a[0] == QLatin1Char('-') || a[0] == QLatin1Char('/'))
            && QStringView(a).mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}
} // namespace

QStringList ProcessCommandLine()
{
    QMutexLocker lock(&g_lock);
    // With nothing set and no Qt application yet, the result is an empty list.
    if (!g_set && QCoreApplication::instance())
        return QCoreApplication::arguments();
    return g_arguments;
}

void SetProcessCommandLine(const QStringList &arguments)
{
    QMutexLocker lock(&g_lock);
    g_arguments = arguments;
    g_set = true;
}

bool FindSwitch(const QStringList &arguments, const QString &name)
{
    return switchIndex(arguments, name) >= 0;
}

QString SwitchArgument(const QStringList &arguments, const QString &name)
{
    const qsizetype i = switchIndex(arguments, name);
    // The next argument is taken as it stands: "-host -quiet" gives "-quiet" for "host".
    return i >= 0 && i + 1 < arguments.size() ? arguments[i + 1] : QString();
}

} // namespace zb::updater
