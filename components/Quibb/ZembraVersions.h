#pragma once
// The system report of the support mail and of the saved message log: the
// system, its locale and screens, the libraries the suite runs on, and the
// suite's modules with their versions, one line at a time.

#include <QtCore/QString>

#include <functional>

namespace quibb {

using TLineCallback = std::function<void(const QString &Line)>;

// Calls Line for every line of the report in order (an empty line as an
// empty text); answers true.
bool CollectSystemInfo(const TLineCallback &Line);

// The suite's folder: the default value of HKEY_CURRENT_USER
// "Software\Zembra\Core" when set, else the folder of the running binaries;
// with a trailing "/".
QString CoreFolder();

// "name : version : date time" for a binary of the suite carrying a version
// record, looked for in folder and then in the binaries' folder; empty when
// neither has it.
QString ModuleLine(const QString &folder, const QString &name);

} // namespace quibb
