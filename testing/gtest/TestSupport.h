#pragma once
// Helpers shared by the tests.

#include <QtCore/QString>

#include <functional>

namespace zb::testing {

// Folder of the built programs and modules.
QString binDir();
// Path of a built program or module ("zbregsvr", "libTestObject.so").
QString builtFile(const QString &name);
// Runs the Qt event loop until pred() is true or timeoutMs passes; answers pred().
bool processEventsUntil(const std::function<bool()> &pred, int timeoutMs = 5000);

} // namespace zb::testing
