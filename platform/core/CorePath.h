#pragma once
// The core path: the one folder of an installation (programs, modules, data,
// templates, caches, the registry store). ZEMBRA_HOME overrides the default
// "~/.local/share/zembra". Tests get a fresh temporary one from the common
// test main.

#include <QtCore/QString>

namespace zb::platform {

// Absolute, without a trailing "/"; created on first use.
QString corePath();
// Changes the core path of this process (tests, tools); also sets ZEMBRA_HOME
// so that child processes inherit it.
void setCorePath(const QString &path);
// Folder of the running program's binaries (where modules live).
QString binaryDir();
// Per-user, per-installation runtime folder for lock files and local sockets.
QString runtimeDir();

} // namespace zb::platform
