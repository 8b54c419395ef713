/*
 * Turns an engine's template into the bytes of its request. BuildRegistrationText runs the steps
 * in a fixed order: the method prefix is cut off, quoted names are replaced by values, then the
 * inserts are put in. Values and inserts both pass through EncodeFormValue, whose output holds no
 * quotes, "=" or "&", so they cannot alter the structure of the template around them.
 */
#include "tools/submission/engine/RequestText.h"

#include "platform/text/StringList.h"

// Only the end is cut: "a\tb\r\n" gives "a\tb". A trailing space is code 32 and stays.
QString TrimControlTail(const QString &Text)
{
    qsizetype end = Text.size();
    while (end > 0 && Text.at(end - 1).unicode() < 32)
        --end;
    return Text.left(end);
}

QByteArray EncodeFormValue(const QString &Text)
{
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = Text.toUtf8();
    QByteArray out;
    // Three bytes for each input byte is the longest result, so out never grows in the loop.
    // Example: "a-b c" gives "a%2Db+c".
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ')
            out.append('+');
        else if (c == '+' || c == '.' || (c >= '0' && c <= '9') || (c >= '@' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            out.append(char(c));
        else {
            out.append('%');
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 15]);
        }
    }
    return out;
}

QString FillPlaceholders(const QString &Template, const QStringList &Values)
{
    QString text = Template;
    for (const QString &line : Values) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without "=" is taken as a name as a whole.
        const QString name = eq < 0 ? line : line.left(eq);
        const QString quoted = QLatin1Char('"') + name + QLatin1Char('"');
        qsizetype at = text.indexOf(quoted, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        // An encoded value holds no double quote, so the search may go on
        // after the value put in; no value is searched again.
        const QString value = QString::fromLatin1(EncodeFormValue(zb::platform::valueOf(Values, name)));
        while (at >= 0) {
            text.replace(at, quoted.size(), value);
            at = text.indexOf(quoted, at + value.size(), Qt::CaseInsensitive);
        }
    }
    return text;
}

QString SplitRequestMethod(const QString &Template, TRequestMethod &Method)
{
    Method = TRequestMethod::Get;
    qsizetype skip = 0;
    if (Template.startsWith(QLatin1String("TMGET"), Qt::CaseInsensitive))
        skip = 5;
    else if (Template.startsWith(QLatin1String("TMPOST"), Qt::CaseInsensitive)) {
        skip = 6;
        Method = TRequestMethod::Post;
    }
    // Blanks are skipped only behind a prefix: "TMPOST  a=1" gives "a=1", while a template without
    // a prefix keeps its leading blanks and means GET.
    if (skip > 0)
        while (skip < Template.size() && Template.at(skip) == QLatin1Char(' '))
            ++skip;
    return Template.mid(skip);
}

QString ApplyRequestInserts(const QString &Text, const QStringList &Inserts)
{
    QString text = Text;
    for (const QString &line : Inserts) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const qsizetype at = text.indexOf(line.left(eq + 1), 0, Qt::CaseInsensitive);
        // For "id=5" in "a=1&id=&b=2" at is 4 and eq 2, so the value goes in at 7: "a=1&id=5&b=2".
        // Text already behind the "=" stays, after the insert.
        if (at >= 0)
            text.insert(at + eq + 1, QString::fromLatin1(EncodeFormValue(line.mid(eq + 1))));
    }
    return text;
}

QByteArray BuildRegistrationText(const QString &Template, const QStringList &Values, const QStringList &Inserts,
                                 TRequestMethod &Method)
{
    const QString body = SplitRequestMethod(Template, Method);
    return ApplyRequestInserts(FillPlaceholders(body, Values), Inserts).toUtf8();
}
