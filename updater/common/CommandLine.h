#pragma once
// The command line of the launcher's process. The engines run inside the
// launcher and read their switches ("quiet", "logex", "host <name>") from it,
// so the launcher sets it once at start; it holds the program path first, as
// the system passed it.
//
// A switch is an argument that starts with "-" or "/" followed by the
// switch's name, letters in any case; the program path is never a switch.

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zb::updater {

QStringList ProcessCommandLine();
void SetProcessCommandLine(const QStringList &arguments);

bool FindSwitch(const QStringList &arguments, const QString &name);
// The argument right after the first occurrence of the switch; empty when
// the switch is missing or last.
QString SwitchArgument(const QStringList &arguments, const QString &name);

} // namespace zb::updater
