/*
 * Parses a 32-bit integer in one pass over blanks, sign, base prefix and digits. The result is
 * written only on success, so a failed call leaves the caller's value as it was.
 */
#include "tools/audit/http/Numbers.h"

#include <cstdint>

namespace zb::http {

bool strToInt(QStringView text, int &value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == QLatin1Char('0')
               && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Empty text fails here, as does a sign or prefix with no digit after it.
    if (i >= n)
        return false;
    std::int64_t v = 0;
    for (; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * base + d;
        // Testing after each digit keeps v far from 64-bit overflow. The decimal limit is one
        // above the largest int so that "-2147483648" can reach the sign step; without the minus
        // it is rejected there.
        if (v > (base == 16 ? 0xFFFFFFFFLL : 2147483648LL))
            return false;
    }
    if (base == 16) {
        // Hexadecimal digits are taken as a 32-bit pattern, so "$FFFFFFFF" gives -1.
        value = static_cast<int>(static_cast<std::uint32_t>(v));
        if (negative)
            value = -value;
        return true;
    }
    if (negative)
        v = -v;
    if (v > 2147483647LL || v < -2147483648LL)
        return false;
    value = static_cast<int>(v);
    return true;
}

} // namespace zb::http
