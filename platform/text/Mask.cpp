/*
 * Turns a file-name mask into a list of tokens once, then walks names against that list. Mask and
 * name go through the same upper-casing to code points, which makes the match caseless and lets
 * "?" take a character beyond 16 bits as one. The free function parses its mask on each call, so a
 * kept Mask object saves that work when many names are tested.
 */
#include "platform/text/Mask.h"

#include <QtCore/QList>

namespace zb::platform {

namespace {

std::u32string upperCodePoints(const QString &s)
{
    std::u32string out;
    out.reserve(std::size_t(s.size()));
    for (char32_t c : s.toUcs4())
        out.push_back(QChar::toUpper(c));
    return out;
}

} // namespace

MaskError::MaskError(const QString &mask, int position)
    : std::runtime_error(QStringLiteral("'%1' is an invalid mask at (%2)").arg(mask).arg(position).toStdString()),
      m_message(QStringLiteral("'%1' is an invalid mask at (%2)").arg(mask).arg(position)),
      m_position(position)
{
}

Mask::Mask(const QString &mask)
{
    const std::u32string m = upperCodePoints(mask);
    const std::size_t n = m.size();
    std::size_t i = 0;
    while (i < n) {
        Token t;
        const char32_t c = m[i];
        if (c == U'*') {
            t.kind = Token::Kind::Star;
            // Moves on before the "continue" below; otherwise a second star would be read again
            // forever.
            ++i;
            if (!m_tokens.empty() && m_tokens.back().kind == Token::Kind::Star)
                continue; // "**" is "*"
        } else if (c == U'?') {
            t.kind = Token::Kind::Any;
            ++i;
        } else if (c == U'[') {
            const std::size_t open = i;
            t.kind = Token::Kind::Set;
            ++i;
            if (i < n && m[i] == U'!') {
                t.negate = true;
                ++i;
            }
            while (i < n && m[i] != U']') {
                const char32_t from = m[i++];
                // A "-" makes a range only after a first character, so "[-a]" holds "-" and "a".
                if (i < n && m[i] == U'-') {
                    ++i;
                    if (i >= n || m[i] == U']')
                        throw MaskError(mask, int(i + 1));
                    t.ranges.emplace_back(from, m[i++]);
                } else {
                    t.ranges.emplace_back(from, from);
                }
            }
            // An unclosed set is reported at its "[", an empty one at its "]": "x[ab" gives 2,
            // "x[]" gives 3.
            if (i >= n || t.ranges.empty())
                throw MaskError(mask, int(i >= n ? open + 1 : i + 1));
            ++i; // "]"
        } else {
            t.kind = Token::Kind::Literal;
            t.ch = c;
            ++i;
        }
        m_tokens.push_back(std::move(t));
    }
}

bool Mask::tokenMatches(const Token &t, char32_t c)
{
    switch (t.kind) {
    case Token::Kind::Literal:
        return t.ch == c;
    case Token::Kind::Any:
        return true;
    case Token::Kind::Set: {
        bool in = false;
        for (const auto &[from, to] : t.ranges)
            if (c >= from && c <= to) {
                in = true;
                break;
            }
        return in != t.negate;
    }
    // matches() handles stars before it calls this.
    case Token::Kind::Star:
        break;
    }
    return false;
}

bool Mask::matches(const QString &name) const
{
    const std::u32string s = upperCodePoints(name);
    // Greedy walk with one back-track point at the last star: linear in
    // practice, O(name * mask) at worst.
    std::size_t si = 0, ti = 0;
    // Index of the last star met, and the place in the name where the text after that star is
    // being tried.
    std::size_t starToken = std::u32string::npos, starName = 0;
    while (si < s.size()) {
        if (ti < m_tokens.size() && m_tokens[ti].kind == Token::Kind::Star) {
            starToken = ti++;
            starName = si;
        } else if (ti < m_tokens.size() && tokenMatches(m_tokens[ti], s[si])) {
            ++ti;
            ++si;
        } else if (starToken != std::u32string::npos) {
            // Lets the last star take one more character and retries. With "*ab" on "aab", the try
            // at 0 fails on the second "a" and the try at 1 succeeds. Earlier stars need no retry,
            // as the last one can take up whatever they would.
            ti = starToken + 1;
            si = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars may be left over; an empty mask matches just the empty
    // name.
    while (ti < m_tokens.size() && m_tokens[ti].kind == Token::Kind::Star)
        ++ti;
    return ti == m_tokens.size();
}

bool matchesMask(const QString &name, const QString &mask)
{
    return Mask(mask).matches(name);
}

} // namespace zb::platform
