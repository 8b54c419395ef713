/*
 * Looks for a named switch among command-line arguments.
 */
#include "host/core/CommandLine.h"

#include <QtCore/QCoreApplication>

namespace zb::host {

bool FindCmdLineSwitch(const QString &name, const QStringList &arguments)
{
    for (const QString &arg : arguments) {
        // The size test must come first, as front() needs a non-empty string; it also skips a lone
        // "-".
        if (arg.size() < 2 || (arg.front() != QLatin1Char('-') && arg.front() != QLatin1Char('/')))
            continue;
        // The whole rest must match, so "-logex=1" is not found as "logex".
        if (QStringView(arg).mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool FindCmdLineSwitch(const QString &name)
{
    return FindCmdLineSwitch(name, QCoreApplication::arguments().mid(1));
}

} // namespace zb::host
