/*
 * Turns string lists into one text and back, as delimited items with quoting, as Name=Value lines
 * and as line text. Reading of quotes goes through one scanner, extractQuoted, which moves the
 * caller's position past what it took; fromDelimitedText, extractQuotedStr and dequotedStr each
 * depend on that position. On the writing side delimitedText hands the items that needsQuotes
 * picks to quotedStr. valueOf and setValue find their line through indexOfName, whose -1 means no
 * such name. No state is kept between calls.
 */
#include "platform/text/StringList.h"

#include "platform/text/TextUtils.h"

namespace zb::platform {

namespace {

// The text up to its first NUL.
QStringView cString(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? QStringView(text) : QStringView(text).left(nul);
}

} // namespace

QString quotedStr(const QString &s, QChar quote)
{
    QString out;
    out.reserve(s.size() + 2);
    out += quote;
    for (QChar c : s) {
        out += c;
        // A quote inside the text is written twice, so with the quote ' the text it's becomes
        // 'it''s'.
        if (c == quote)
            out += quote;
    }
    out += quote;
    return out;
}

namespace {

QString extractQuoted(QStringView text, qsizetype &pos, QChar quote)
{
    if (pos >= text.size() || text[pos] != quote)
        return QString();
    QString out;
    qsizetype i = pos + 1;
    while (i < text.size()) {
        if (text[i] == quote) {
            // Two quotes in a row stand for one and the scan goes on; a quote followed by anything
            // else closes the item.
            if (i + 1 < text.size() && text[i + 1] == quote) {
                out += quote;
                i += 2;
                continue;
            }
            pos = i + 1;
            return out;
        }
        out += text[i++];
    }
    pos = text.size(); // unterminated: the rest
    return out;
}

} // namespace

QString extractQuotedStr(const QString &text, qsizetype &pos, QChar quote)
{
    return extractQuoted(QStringView(text), pos, quote);
}

QString dequotedStr(const QString &s, QChar quote)
{
    // The size test keeps a lone quote character, which is both front and back, from passing as a
    // quoted text.
    if (s.size() < 2 || s.front() != quote || s.back() != quote)
        return s;
    qsizetype pos = 0;
    const QString inner = extractQuoted(QStringView(s), pos, quote);
    // The first and last characters being quotes is not enough: in 'a'b' the scan closes at
    // position 3 of 5, so s comes back unchanged.
    return pos == s.size() ? inner : s;
}

QString delimitedText(const QStringList &list, QChar delimiter, QChar quote)
{
    // Without the two quotes a list of one empty item would give an empty text, which reads back
    // as a list of no items.
    if (list.size() == 1 && list.front().isEmpty())
        return QString(2, quote);
    QString out;
    for (qsizetype k = 0; k < list.size(); ++k) {
        const QString &s = list[k];
        if (k > 0)
            out += delimiter;
        out += needsQuotes(QStringView(s), delimiter, quote) ? quotedStr(s, quote) : s;
    }
    return out;
}

QStringList fromDelimitedText(const QString &whole, QChar delimiter, QChar quote)
{
    const QStringView text = cString(whole);
    QStringList list;
    const qsizetype n = text.size();
    qsizetype p = 0;
    while (p < n && isBlank(text[p]))
        ++p;
    while (p < n) {
        if (text[p] == quote) {
            list << extractQuoted(text, p, quote);
        } else {
            // When the item starts at a delimiter this run has length 0 and adds an empty item, so
            // ",a" gives "" and "a".
            const qsizetype start = p;
            while (p < n && !isBlank(text[p]) && text[p] != delimiter)
                ++p;
            list << text.mid(start, p - start).toString();
        }
        while (p < n && isBlank(text[p]))
            ++p;
        if (p < n && text[p] == delimiter) {
            // The loop ends once p reaches n, so the empty item after a final delimiter has to be
            // added here: "a," gives "a" and "".
            if (p + 1 == n)
                list << QString();
            ++p;
            while (p < n && isBlank(text[p]))
                ++p;
        }
    }
    return list;
}

QString commaText(const QStringList &list)
{
    return delimitedText(list, QLatin1Char(','), QLatin1Char('"'));
}

QStringList fromCommaText(const QString &text)
{
    return fromDelimitedText(text, QLatin1Char(','), QLatin1Char('"'));
}

QString nameOf(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.left(eq);
}

int indexOfName(const QStringList &list, const QString &name)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString &line = list[i];
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without "=" cannot match, not even an empty name; a line such as "=x" does match
        // the empty name.
        if (eq >= 0 && ansiSameText(line.left(eq), name))
            return int(i);
    }
    return -1;
}

QString valueOf(const QStringList &list, const QString &name)
{
    // A name that is not found arrives as index -1, which valueFromIndex answers with an empty
    // string.
    return valueFromIndex(list, indexOfName(list, name));
}

QString valueFromIndex(const QStringList &list, int index)
{
    if (index < 0 || index >= list.size())
        return QString();
    const QString &line = list[index];
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1);
}

void setValue(QStringList &list, const QString &name, const QString &value)
{
    const int i = indexOfName(list, name);
    if (value.isEmpty()) {
        if (i >= 0)
            list.removeAt(i);
        return;
    }
    const QString line = name + QLatin1Char('=') + value;
    if (i >= 0)
        list[i] = line;
    else
        list << line;
}

QString textOf(const QStringList &list, const QString &lineBreak)
{
    QString out;
    for (const QString &line : list)
        out += line + lineBreak;
    return out;
}

QStringList fromText(const QString &text)
{
    QStringList list;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        list << text.mid(start, i - start);
        // CR LF counts as one break; without this step the LF would add an empty line after each
        // such pair.
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // A text that ends in a break has start equal to n here, so "a\r\n" gives one line and no
    // empty second one.
    if (start < n)
        list << text.mid(start);
    return list;
}

} // namespace zb::platform
