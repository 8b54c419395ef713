/*
 * Matches text against a pattern dialect that has its own greedy modifier, on top of
 * QRegularExpression. The expression and modifiers are compiled on first use: translate() rewrites
 * the pattern for PCRE2, and compiled() keeps the result in a process-wide cache under a mutex.
 * Searches go through execAt(), which stores the match that the accessors, Substitute(), Replace()
 * and Split() read afterwards. Positions are 1-based at the public methods and 0-based inside. An
 * input must have been searched before ExecNext() can continue on it.
 */
#include "platform/regex/RegExpr.h"

#include <QtCore/QHash>

#include <cstring>
#include <mutex>
#include <vector>

namespace zb::platform {

ERegExpr::ERegExpr(const QString &message, int compilerErrorPos)
    : std::runtime_error(message.toStdString()), m_message(message), m_pos(compilerErrorPos)
{
}

namespace {

// Filled by position in brace initializers, so the order i, m, s, g, x must stay in step with
// them. There is no r, since it does not affect the translation.
struct Modifiers
{
    bool i, m, s, g, x;
};

// A counted repeat "{n}", "{n,}" or "{n,m}" at p[i]; end receives the index
// after it. Any other "{" is a literal character.
bool countedRepeat(const QString &p, qsizetype i, qsizetype &end)
{
    qsizetype j = i + 1;
    const qsizetype n = p.size();
    // Moves j over ASCII digits and answers whether there was at least one.
    auto digits = [&] {
        const qsizetype start = j;
        while (j < n && p[j].unicode() >= '0' && p[j].unicode() <= '9')
            ++j;
        return j > start;
    };
    if (!digits())
        return false;
    // The upper bound may be missing, so this answer of digits() is ignored. "{2,5}" at index 0
    // gives end 5; "{,5}" has already failed above and stays literal.
    if (j < n && p[j] == QLatin1Char(','))
        ++j, digits();
    if (j >= n || p[j] != QLatin1Char('}'))
        return false;
    end = j + 1;
    return true;
}

// Rewrites a pattern of the component's dialect for PCRE2: drops the g and r
// modifiers (making quantifiers lazy where g is off), turns "$" outside
// multi-line scopes into an end-of-text anchor, and makes CR, LF and CR LF
// the line breaks. Modifier scopes follow the groups.
QString translate(const QString &p, const Modifiers &start)
{
    struct Scope
    {
        bool g, m, x;
    };
    // The bottom entry stands for the whole pattern; each open group adds one that starts as a
    // copy of its parent's.
    std::vector<Scope> scopes{{start.g, start.m, start.x}};
    // PCRE2 recognises this verb at the very start of a pattern, so nothing may be written before
    // it.
    QString out = QStringLiteral("(*ANYCRLF)");
    out.reserve(p.size() + 16);
    const qsizetype n = p.size();
    qsizetype i = 0;

    // Runs right after a quantifier was copied. With g off "a+" becomes "a+?", while "a+?" and
    // "a++" keep the suffix they have.
    auto quantifierTail = [&] {
        if (i < n && (p[i] == QLatin1Char('?') || p[i] == QLatin1Char('+')))
            out += p[i++]; // already lazy or possessive
        else if (!scopes.back().g)
            out += QLatin1Char('?');
    };

    while (i < n) {
        const QChar c = p[i];
        // A reference into the vector: pushing or popping may invalidate it, so branches that
        // change the stack go to the next turn without reading it again.
        const Scope &scope = scopes.back();
        // An escape is copied together with its character, so that "\(" opens no scope and "\$" is
        // not taken for an anchor.
        if (c == QLatin1Char('\\')) {
            out += c;
            ++i;
            if (i >= n)
                break;
            const QChar e = p[i++];
            out += e;
            // Quoted text is literal up to "\E", or to the pattern's end without one, and must not
            // be rewritten.
            if (e == QLatin1Char('Q')) {
                qsizetype end = p.indexOf(QLatin1String("\\E"), i);
                end = end < 0 ? n : end + 2;
                out += QStringView(p).mid(i, end - i);
                i = end;
            } else if (e.isLetter() && i < n && p[i] == QLatin1Char('{')) {
                // \x{...}, \p{...}, \g{...}: the braces belong to the escape.
                qsizetype close = p.indexOf(QLatin1Char('}'), i);
                close = close < 0 ? n : close + 1;
                out += QStringView(p).mid(i, close - i);
                i = close;
            }
            continue;
        }
        if (c == QLatin1Char('[')) {
            // A class is copied whole because "$", "(" and "*" are plain characters in it. A "]"
            // in first place is a member: in "[]a]" the class ends at index 3.
            qsizetype j = i + 1;
            if (j < n && p[j] == QLatin1Char('^'))
                ++j;
            if (j < n && p[j] == QLatin1Char(']'))
                ++j;
            while (j < n && p[j] != QLatin1Char(']')) {
                if (p[j] == QLatin1Char('\\')) {
                    j += 2;
                } else if (p[j] == QLatin1Char('[') && j + 1 < n && p[j + 1] == QLatin1Char(':')) {
                    // Skips a named class so that its "]" does not end the outer one: in
                    // "[[:alpha:]]" j goes from 1 to 10, the closing bracket.
                    const qsizetype close = p.indexOf(QLatin1String(":]"), j + 2);
                    j = close < 0 ? j + 1 : close + 2;
                } else {
                    ++j;
                }
            }
            // Limits j for an unterminated class, where the step of two over a backslash may also
            // have passed the end.
            j = std::min(j + 1, n);
            out += QStringView(p).mid(i, j - i);
            i = j;
            continue;
        }
        if (scope.x && c.isSpace()) {
            out += c;
            ++i;
            continue;
        }
        // Copied unread, so brackets and quantifiers in a comment change no scope and get no
        // suffix. The line break is left for the next turn.
        if (scope.x && c == QLatin1Char('#')) {
            qsizetype end = i;
            while (end < n && p[end] != QLatin1Char('\n') && p[end] != QLatin1Char('\r'))
                ++end;
            out += QStringView(p).mid(i, end - i);
            i = end;
            continue;
        }
        if (c == QLatin1Char('(')) {
            if (i + 1 < n && p[i + 1] == QLatin1Char('?')) {
                if (i + 2 < n && p[i + 2] == QLatin1Char('#')) { // (?#comment)
                    qsizetype close = p.indexOf(QLatin1Char(')'), i);
                    close = close < 0 ? n : close + 1;
                    out += QStringView(p).mid(i, close - i);
                    i = close;
                    continue;
                }
                qsizetype j = i + 2;
                while (j < n && QStringView(u"imsgrxIMSGRX-").contains(p[j]))
                    ++j;
                // Only a run of modifier letters closed by ")" or ":" is a modifier group; "(?:",
                // "(?=" and "(?<" have an empty run and go on below.
                if (j > i + 2 && j < n && (p[j] == QLatin1Char(')') || p[j] == QLatin1Char(':'))) {
                    Scope inner = scope;
                    QString on, off;
                    bool turnOn = true;
                    for (qsizetype k = i + 2; k < j; ++k) {
                        const char16_t letter = p[k].toLower().unicode();
                        if (letter == u'-') {
                            turnOn = false;
                            continue;
                        }
                        if (letter == u'g')
                            inner.g = turnOn;
                        if (letter == u'm')
                            inner.m = turnOn;
                        if (letter == u'x')
                            inner.x = turnOn;
                        // g lives on in the scope alone and r is dropped. "(?i-g:a+)" gives the
                        // flags "i" and an inner scope without g, hence "(?i:a+?)".
                        if (letter == u'i' || letter == u'm' || letter == u's' || letter == u'x')
                            (turnOn ? on : off) += QChar(letter);
                    }
                    const QString flags = off.isEmpty() ? on : on + QLatin1Char('-') + off;
                    if (p[j] == QLatin1Char(')')) {
                        // Without a body the change lasts to the end of the enclosing group, so
                        // the current scope is replaced, not stacked. "(?-g)" leaves no flags and
                        // writes nothing.
                        scopes.back() = inner;
                        if (!flags.isEmpty())
                            out += QStringLiteral("(?") + flags + QLatin1Char(')');
                    } else {
                        // The group is written even without flags, "(?g:" becoming "(?:", because
                        // its ")" will be copied and will pop this scope.
                        scopes.push_back(inner);
                        out += QStringLiteral("(?") + flags + QLatin1Char(':');
                    }
                    i = j + 1;
                    continue;
                }
                scopes.push_back(scope);
                // Both characters go out at once; on a turn of its own the "?" would be taken for
                // a quantifier.
                out += QStringLiteral("(?");
                i += 2;
                continue;
            }
            scopes.push_back(scope);
            out += c;
            ++i;
            continue;
        }
        if (c == QLatin1Char(')')) {
            // A surplus ")" must not remove the bottom scope, or back() would have nothing to
            // answer. It is still copied, for the compiler to judge.
            if (scopes.size() > 1)
                scopes.pop_back();
            out += c;
            ++i;
            continue;
        }
        if (c == QLatin1Char('*') || c == QLatin1Char('+') || c == QLatin1Char('?')) {
            out += c;
            ++i;
            quantifierTail();
            continue;
        }
        qsizetype end = 0;
        if (c == QLatin1Char('{') && countedRepeat(p, i, end)) {
            out += QStringView(p).mid(i, end - i);
            i = end;
            quantifierTail();
            continue;
        }
        // PCRE2's "$" also matches before a final line break, "\z" at the very end alone: "a$"
        // finds nothing in "a" followed by LF.
        if (c == QLatin1Char('$') && !scope.m) {
            out += QStringLiteral("\\z");
            ++i;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// Compiled expressions by modifiers and pattern, shared by every instance.
QRegularExpression compiled(const QString &pattern, const Modifiers &mods)
{
    static std::mutex mutex;
    static auto *cache = new QHash<QString, QRegularExpression>;
    // The first character packs the five modifiers: i and g give 1 + 8, so "9". The same pattern
    // under other modifiers thus gets an entry of its own.
    const QString key = QString(QChar(u'0' + (mods.i ? 1 : 0) + (mods.m ? 2 : 0) + (mods.s ? 4 : 0)
                                      + (mods.g ? 8 : 0) + (mods.x ? 16 : 0)))
                        + pattern;
    {
        // The lock is not held while compiling. Two threads may compile the same pattern at once;
        // the later insert replaces an equal entry.
        std::lock_guard lock(mutex);
        auto it = cache->constFind(key);
        if (it != cache->constEnd())
            return it.value();
    }
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (mods.i)
        options |= QRegularExpression::CaseInsensitiveOption;
    if (mods.m)
        options |= QRegularExpression::MultilineOption;
    if (mods.s)
        options |= QRegularExpression::DotMatchesEverythingOption;
    if (mods.x)
        options |= QRegularExpression::ExtendedPatternSyntaxOption;
    QRegularExpression re(translate(pattern, mods), options);
    // Thrown before the insert, so an invalid pattern is not cached and fails anew on each
    // attempt.
    if (!re.isValid())
        throw ERegExpr(QStringLiteral("Invalid regular expression \"%1\": %2").arg(pattern, re.errorString()),
                       int(re.patternErrorOffset()));
    re.optimize();
    std::lock_guard lock(mutex);
    // Dropping every entry does not disturb instances in use, as each holds its own implicitly
    // shared copy.
    if (cache->size() >= 2048)
        cache->clear(); // a bound for programs that build patterns from data
    cache->insert(key, re);
    return re;
}

} // namespace

TRegExpr::TRegExpr() = default;

// Nothing is compiled here; a malformed expression shows at the first search or Compile().
TRegExpr::TRegExpr(const QString &expression) : m_expression(expression) {}

// Leaves the input and the last match alone: the accessors still answer the old match, and
// ExecNext() goes on from its end with the new expression.
void TRegExpr::invalidate()
{
    m_compiled = false;
    m_re = QRegularExpression();
}

void TRegExpr::setExpression(const QString &expression)
{
    m_expression = expression;
    invalidate();
}

// Set letters are prepended, cleared ones appended: r, s and g on with the rest off gives
// "gsr-imx". setModifierStr() accepts the result.
QString TRegExpr::ModifierStr() const
{
    QString on, off;
    const std::pair<char16_t, bool> letters[] = {{u'i', m_i}, {u'r', m_r}, {u's', m_s},
                                                 {u'g', m_g}, {u'm', m_m}, {u'x', m_x}};
    for (const auto &[letter, set] : letters) {
        if (set)
            on.prepend(QChar(letter));
        else
            off += QChar(letter);
    }
    return off.isEmpty() ? on : on + QLatin1Char('-') + off;
}

void TRegExpr::setModifierStr(const QString &modifiers)
{
    // Works on copies, so an unknown letter throws with the object unchanged. Letters not named
    // keep their value: "i-s" sets i, clears s and leaves the others.
    bool i = m_i, m = m_m, s = m_s, g = m_g, r = m_r, x = m_x;
    bool turnOn = true;
    for (QChar c : modifiers) {
        switch (c.toLower().unicode()) {
        case u'-': turnOn = false; break;
        case u'i': i = turnOn; break;
        case u'm': m = turnOn; break;
        case u's': s = turnOn; break;
        case u'g': g = turnOn; break;
        case u'r': r = turnOn; break;
        case u'x': x = turnOn; break;
        default:
            throw ERegExpr(QStringLiteral("Unrecognized modifier \"%1\" in \"%2\"").arg(c).arg(modifiers));
        }
    }
    m_i = i, m_m = m, m_s = s, m_g = g, m_r = r, m_x = x;
    invalidate();
}

void TRegExpr::setModifierI(bool on) { m_i = on; invalidate(); }
void TRegExpr::setModifierM(bool on) { m_m = on; invalidate(); }
void TRegExpr::setModifierS(bool on) { m_s = on; invalidate(); }
void TRegExpr::setModifierG(bool on) { m_g = on; invalidate(); }
// r is kept for ModifierStr() but not passed to compiled(), so it does not alter the matching.
void TRegExpr::setModifierR(bool on) { m_r = on; invalidate(); }
void TRegExpr::setModifierX(bool on) { m_x = on; invalidate(); }

void TRegExpr::ensureCompiled()
{
    if (m_compiled)
        return;
    if (m_expression.isEmpty())
        throw ERegExpr(QStringLiteral("No expression to search with"));
    m_re = compiled(m_expression, Modifiers{m_i, m_m, m_s, m_g, m_x});
    // Set after compiled() has returned; if that throws, the next call tries again.
    m_compiled = true;
}

void TRegExpr::Compile()
{
    ensureCompiled();
}

void TRegExpr::setInputString(const QString &input)
{
    m_input = input;
    // -1 means not yet checked; execAt() turns it into 0 or 1 at the first search.
    m_inputValid = -1;
    m_matched = false;
    m_searched = false;
    m_match = QRegularExpressionMatch();
}

namespace {

// Text without any surrogate is valid: that common case is decided four
// code units at a time (a lane is a surrogate when its top five bits are
// 11011); only text with surrogates gets the full check.
bool validUtf16(QStringView text)
{
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    quint64 found = 0;
    for (; i + 4 <= n; i += 4) {
        quint64 w;
        // memcpy, because p + i need not be aligned for a 64-bit read.
        std::memcpy(&w, p + i, sizeof w);
        const quint64 x = (w & 0xF800F800F800F800ull) ^ 0xD800D800D800D800ull;  // 0 in a surrogate lane
        // Marks the zero lanes: 0 - 1 sets the top bit, and ~x rules out lanes that had it
        // already. Other lanes are at least 0x0800, so a borrow from a neighbour cannot mark them.
        found |= (x - 0x0001000100010001ull) & ~x & 0x8000800080008000ull;
    }
    for (; i < n; ++i)
        found |= quint64((p[i] & 0xF800) == 0xD800);
    return !found || text.isValidUtf16();
}

} // namespace

bool TRegExpr::execAt(qsizetype offset)
{
    ensureCompiled();
    m_searched = true;
    // The library checks the whole subject's UTF-16 before every match
    // unless told not to: once per input is enough, and keeps a walk over
    // the matches of a long text linear.
    if (m_inputValid < 0)
        m_inputValid = validUtf16(m_input) ? 1 : 0;
    // The whole input is passed with an offset, not cut, so lookbehind and "\b" see the text
    // before it.
    m_match = m_re.match(m_input, offset, QRegularExpression::NormalMatch,
                         m_inputValid ? QRegularExpression::DontCheckSubjectStringMatchOption
                                      : QRegularExpression::NoMatchOption);
    m_matched = m_match.hasMatch();
    return m_matched;
}

bool TRegExpr::Exec(const QString &input)
{
    setInputString(input);
    return execAt(0);
}

bool TRegExpr::Exec()
{
    return ExecPos(1);
}

bool TRegExpr::ExecNext()
{
    if (!m_searched)
        throw ERegExpr(QStringLiteral("ExecNext without a preceding Exec"));
    if (!m_matched)
        return false;
    // An empty match must be stepped over, or it would be found again without end. "x*" on "ab"
    // matches at 0, 1 and 2, then stops.
    qsizetype offset = m_match.capturedEnd(0);
    if (m_match.capturedLength(0) == 0) {
        if (offset >= m_input.size()) {
            m_matched = false;
            return false;
        }
        // One character further, never into the middle of a surrogate pair.
        offset += (m_input[offset].isHighSurrogate() && offset + 1 < m_input.size()) ? 2 : 1;
    }
    return execAt(offset);
}

bool TRegExpr::ExecPos(int offset)
{
    if (offset < 1)
        throw ERegExpr(QStringLiteral("Offset must be 1 or more (%1)").arg(offset));
    // One past the last character is allowed, since an empty match fits there: for "abc" offset 4
    // is searched, 5 is not. The expression is compiled even then, so a bad one throws whatever
    // the offset.
    if (offset > m_input.size() + 1) {
        ensureCompiled();
        m_searched = true;
        m_matched = false;
        m_match = QRegularExpressionMatch();
        return false;
    }
    return execAt(offset - 1);
}

QString TRegExpr::Match(int n) const
{
    // lastCapturedIndex() is the last group that took part: "(a)|(b)" on "a" gives 1, so group 2
    // counts as out of range and answers a null string.
    if (!m_matched || n < 0 || n > m_match.lastCapturedIndex())
        return QString();
    return m_match.captured(n);
}

int TRegExpr::MatchPos(int n) const
{
    if (!m_matched || n < 0 || n > m_match.lastCapturedIndex() || m_match.capturedStart(n) < 0)
        return -1;
    return int(m_match.capturedStart(n)) + 1;
}

int TRegExpr::MatchLen(int n) const
{
    // -1 marks a group that took no part, 0 one that matched empty text.
    if (!m_matched || n < 0 || n > m_match.lastCapturedIndex() || m_match.capturedStart(n) < 0)
        return -1;
    return int(m_match.capturedLength(n));
}

int TRegExpr::SubExprMatchCount() const
{
    // Not the number of groups in the pattern: "(a)|(b)" gives 1 on "a" and 2 on "b". 0 means a
    // match without captured groups.
    return m_matched ? m_match.lastCapturedIndex() : -1;
}

QString TRegExpr::Substitute(const QString &templ) const
{
    QString out;
    const qsizetype n = templ.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = templ[i];
        // "\$1" yields "$1" literally; a lone backslash at the end is copied.
        if (c == QLatin1Char('\\') && i + 1 < n) {
            out += templ[++i];
            continue;
        }
        if (c == QLatin1Char('$') && i + 1 < n) {
            const QChar next = templ[i + 1];
            if (next == QLatin1Char('&')) {
                out += Match(0);
                ++i;
                continue;
            }
            // One digit only: "$12" is group 1 followed by "2", and "${12}" is group 12.
            if (next.unicode() >= '0' && next.unicode() <= '9') {
                out += Match(next.unicode() - '0');
                ++i;
                continue;
            }
            if (next == QLatin1Char('{')) {
                const qsizetype close = templ.indexOf(QLatin1Char('}'), i + 2);
                bool ok = false;
                // "${}", "${name}" or a missing brace leaves ok false, and the "$" is then copied
                // as plain text.
                const int group = close > i + 2 ? templ.mid(i + 2, close - i - 2).toInt(&ok) : -1;
                if (ok) {
                    out += Match(group);
                    i = close;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

// Takes over the object's input and runs until no match is left, so the accessors answer none
// afterwards. "\d+" with "#" turns "a1b22" into "a#b#".
QString TRegExpr::Replace(const QString &input, const QString &replacement, bool useSubstitution)
{
    QString out;
    qsizetype previous = 0;
    if (Exec(input)) {
        do {
            const qsizetype start = m_match.capturedStart(0);
            out += QStringView(input).mid(previous, start - previous);
            out += useSubstitution ? Substitute(replacement) : replacement;
            previous = m_match.capturedEnd(0);
        } while (ExecNext());
    }
    out += QStringView(input).mid(previous);
    return out;
}

// Gives one piece more than there are matches, empty ones included: "," on "a,,b" gives "a", ""
// and "b". Like Replace(), it uses up the object's match state.
QStringList TRegExpr::Split(const QString &input)
{
    QStringList pieces;
    qsizetype previous = 0;
    if (Exec(input)) {
        do {
            const qsizetype start = m_match.capturedStart(0);
            pieces << input.mid(previous, start - previous);
            previous = m_match.capturedEnd(0);
        } while (ExecNext());
    }
    pieces << input.mid(previous);
    return pieces;
}

bool ExecRegExpr(const QString &expression, const QString &input)
{
    TRegExpr re(expression);
    return re.Exec(input);
}

QString ReplaceRegExpr(const QString &expression, const QString &input, const QString &replacement,
                       bool useSubstitution)
{
    TRegExpr re(expression);
    return re.Replace(input, replacement, useSubstitution);
}

QStringList SplitRegExpr(const QString &expression, const QString &input)
{
    TRegExpr re(expression);
    return re.Split(input);
}

QString TranslateRegExpr(const QString &expression)
{
    // Fixed modifiers: s and g on, the rest off. The text carries no trace of s, which compiled()
    // passes as an option instead.
    return translate(expression, Modifiers{false, false, true, true, false});
}

QString QuoteRegExprMetaChars(const QString &text)
{
    static const QString meta = QStringLiteral("^$.[]()|?+*\\{}");
    QString out;
    // Enough for the worst case, in which each character gets a backslash.
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        if (meta.contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

} // namespace zb::platform
