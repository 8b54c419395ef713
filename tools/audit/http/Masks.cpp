/*
 * Matches a name against a wildcard mask without regard to case. The whole mask is checked first,
 * so one with an unclosed set matches nothing, whatever the name. Matching then walks name and
 * mask side by side and keeps a single retry point, the last "*" passed.
 */
#include "tools/audit/http/Masks.h"

namespace zb::http {

namespace {

// Index past the set that starts at mask[i] == '[', or -1 when unclosed.
qsizetype setEnd(QStringView mask, qsizetype i)
{
    qsizetype j = i + 1;
    if (j < mask.size() && mask.at(j) == QLatin1Char('!'))
        ++j;
    if (j < mask.size() && mask.at(j) == QLatin1Char(']'))
        ++j;  // a "]" first is a member
    while (j < mask.size() && mask.at(j) != QLatin1Char(']'))
        ++j;
    // For "[]a]" this gives 4, while "[]" alone counts as unclosed because its bracket is a
    // member.
    return j < mask.size() ? j + 1 : -1;
}

bool inSet(QStringView set, QChar c)
{
    // set is the text between "[" and "]"
    bool negate = false;
    qsizetype i = 0;
    if (!set.isEmpty() && set.at(0) == QLatin1Char('!')) {
        negate = true;
        i = 1;
    }
    const QChar lc = c.toCaseFolded();
    bool hit = false;
    for (; i < set.size(); ++i) {
        const QChar lo = set.at(i).toCaseFolded();
        // A "-" makes a range only with a character on both sides; in "[a-]" it stands for itself.
        if (i + 2 < set.size() && set.at(i + 1) == QLatin1Char('-')) {
            const QChar hi = set.at(i + 2).toCaseFolded();
            if (lc >= lo && lc <= hi)
                hit = true;
            i += 2;
        } else if (lc == lo) {
            hit = true;
        }
    }
    return hit != negate;
}

bool validMask(QStringView mask)
{
    for (qsizetype i = 0; i < mask.size(); ++i) {
        if (mask.at(i) == QLatin1Char('[')) {
            const qsizetype e = setEnd(mask, i);
            if (e < 0)
                return false;
            i = e - 1;
        }
    }
    return true;
}

} // namespace

bool matchesMask(QStringView name, QStringView mask, bool *valid)
{
    const bool ok = validMask(mask);
    if (valid)
        *valid = ok;
    if (!ok)
        return false;
    // iterative wildcard match with one back-track point for "*"
    qsizetype n = 0, m = 0;
    qsizetype starM = -1, starN = 0;
    while (n < name.size()) {
        if (m < mask.size()) {
            const QChar mc = mask.at(m);
            if (mc == QLatin1Char('*')) {
                starM = m++;
                starN = n;
                continue;
            }
            if (mc == QLatin1Char('?')) {
                ++m;
                ++n;
                continue;
            }
            if (mc == QLatin1Char('[')) {
                const qsizetype e = setEnd(mask, m);
                // The validity check rules out an e of -1 here. For "[a-c]" at m = 0, e is 5 and
                // the text passed is "a-c".
                if (inSet(mask.mid(m + 1, e - m - 2), name.at(n))) {
                    m = e;
                    ++n;
                    continue;
                }
            } else if (mc.toCaseFolded() == name.at(n).toCaseFolded()) {
                ++m;
                ++n;
                continue;
            }
        }
        if (starM < 0)
            return false;
        // On a mismatch the last "*" swallows one more character and the mask resumes just after
        // it; earlier stars never need another try.
        m = starM + 1;
        n = ++starN;
    }
    // The name is used up, so only stars, which also match an empty run, may remain.
    while (m < mask.size() && mask.at(m) == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}

} // namespace zb::http
