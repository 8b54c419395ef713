#pragma once
// Reading integers the way the suite's text routines always have: leading
// blanks allowed, an optional sign, decimal digits or hexadecimal after "$"
// or "0x"; nothing may follow. Out of the 32-bit range fails.

#include <QtCore/QString>

namespace zb::http {

bool strToInt(QStringView text, int &value);

inline int strToIntDef(QStringView text, int fallback)
{
    int v = 0;
    return strToInt(text, v) ? v : fallback;
}

} // namespace zb::http
