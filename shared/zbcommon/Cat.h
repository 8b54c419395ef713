#pragma once
// The list of registered plug-in classes: one empty REG_SZ value per class
// under HKEY_CURRENT_USER "Software\Zembra\Plugins", named by the class
// identifier's text form ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}").

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <stdexcept>

inline const QString PLUGINS_KEY = QStringLiteral("Software\\Zembra\\Plugins");

// Fills Classes with at most Capacity identifiers from the plug-in key, in
// the registry's order (the key is created when missing), and answers how many
// it wrote. A value name that is not an identifier raises std::runtime_error
// ("Invalid class string").
int GetPluginClasses(QUuid *Classes, int Capacity);

// Adds (Register true) or removes one plug-in class. Every failure raises one
// std::runtime_error: "Plugin %s cannot registered\r\n%s\r\nPlease contact
// support team" (or "... cannot unregistered ..."), with the identifier's text
// and the cause ("Cannot open/create key", "Cannot delete value", or the
// registry's error).
void RegisterAsPluginClass(const QUuid &ClassID, bool Register);
