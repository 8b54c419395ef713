#pragma once
// Command-line switches of the host: a switch is an argument that starts with
// "-" or "/" followed by the switch's name, letters in any case ("/LOGEX",
// "-logex").

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zb::host {

// Looks at the given arguments (the program's own when none are given; the
// program name itself is never a switch).
bool FindCmdLineSwitch(const QString &name);
bool FindCmdLineSwitch(const QString &name, const QStringList &arguments);

} // namespace zb::host
