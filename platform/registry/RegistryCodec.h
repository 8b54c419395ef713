#pragma once
// Conversions between typed registry values and their stored byte layout
// (see Registry.h), and the text form of the store's dump.

#include "platform/registry/Registry.h"

namespace zb::platform::regcodec {

// Throws RegistryError when data cannot be given the type (a DWORD from text
// that is not a number, a value of an unknown type).
QByteArray encode(const RegValue &v);
// Any bytes decode: strings stop at their first zero, an odd trailing byte is
// ignored, a DWORD/QWORD of another size, like every unnamed type, decodes as
// its bytes (QByteArray).
RegValue decode(RegType type, const QByteArray &bytes);

QByteArray utf16le(const QString &s, bool terminate);
QString fromUtf16le(const QByteArray &bytes); // up to the first zero unit

// One dump line: "Name"=<data>, or @=<data> for the default value.
QString dumpLine(const QString &name, RegType type, const QByteArray &bytes);
QString quoted(const QString &text);

} // namespace zb::platform::regcodec
