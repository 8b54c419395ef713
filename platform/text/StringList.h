#pragma once
// String lists with the class library's text forms: comma text, delimited
// text with a quote character, Name=Value lines, and line text.
//
// Writing: an item that is empty stays bare ("a,,b"), except the only item
// of a one-item list, written as two quotes; an item holding a blank (any
// character up to the space), the quote or the delimiter is quoted, with
// the quote doubled inside.
// Reading: blanks separate items as the delimiter does (and surround it);
// a quoted item runs to its closing quote (doubled quotes are one quote;
// without a closing quote it runs to the end) and text right after the
// closing quote starts the next item; a delimiter at the very end adds an
// empty item. A NUL character ends the text, as it ends a C string.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "platform/text/TextUtils.h"

namespace zb::platform {

// Whether an item of a delimited text is written quoted: it holds a blank,
// the quote or the delimiter. Item: a QStringView or a QLatin1StringView.
template<typename View>
bool needsQuotes(View item, QChar delimiter, QChar quote)
{
    for (qsizetype i = 0; i < item.size(); ++i) {
        const QChar c = item[i];
        if (isBlank(c) || c == quote || c == delimiter)
            return true;
    }
    return false;
}

QString delimitedText(const QStringList &list, QChar delimiter = QLatin1Char(','),
                      QChar quote = QLatin1Char('"'));
QStringList fromDelimitedText(const QString &text, QChar delimiter = QLatin1Char(','),
                              QChar quote = QLatin1Char('"'));
// CommaText: delimiter "," and quote '"'.
QString commaText(const QStringList &list);
QStringList fromCommaText(const QString &text);

// AnsiQuotedStr: quote around, inner quotes doubled.
QString quotedStr(const QString &s, QChar quote = QLatin1Char('\''));
// AnsiExtractQuotedStr: from `pos` (a quote), the quoted text with doubled
// quotes made single; pos moves past the closing quote (or to the end). An
// empty result and no move when text[pos] is not the quote.
QString extractQuotedStr(const QString &text, qsizetype &pos, QChar quote);
// AnsiDequotedStr: the quoted text when s is quoted, else s unchanged.
QString dequotedStr(const QString &s, QChar quote);

// Name=Value lines; names compared without case (ansiSameText).
// The text before the first "=" ("" when the line has none).
QString nameOf(const QString &line);
int indexOfName(const QStringList &list, const QString &name);
// Values[name]: the text after "name=" of the first line of that name, or "".
QString valueOf(const QStringList &list, const QString &name);
// The text after the first "=" of line index ("" out of range).
QString valueFromIndex(const QStringList &list, int index);
// Values[name] := value: replaces the first line of that name or appends one;
// an empty value deletes that line instead.
void setValue(QStringList &list, const QString &name, const QString &value);

// Text: every line followed by lineBreak; reading splits at CR LF, CR or LF
// (a last line without a break counts, an empty text is no line).
QString textOf(const QStringList &list, const QString &lineBreak = QStringLiteral("\r\n"));
QStringList fromText(const QString &text);

} // namespace zb::platform
