#pragma once
// The files behind the named objects shared between processes (under
// runtimeDir()), for the kernel units of zbplatform and zbplatform_instance.

#include <QtCore/QString>

namespace zb::platform {

// A file name for an object name: letters, digits, "-" and "_" stay, every
// other byte of the UTF-8 form becomes "%XX", so distinct names never share
// a file. Long names keep a prefix and a hash to stay within file-name
// limits. Suffix follows (".lock", ".sock").
QString kernelObjectFileName(const QString &name, const char *suffix);

} // namespace zb::platform
