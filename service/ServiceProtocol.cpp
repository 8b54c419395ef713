/*
 * Builds the text of a request and takes the answer apart. ServiceGetAddress joins command,
 * language and option and escapes the whole; ServicePostBody joins the same parts unescaped. An
 * answer goes through AnswerLines first, and ReadSession then looks up each field with
 * AnswerValue. The functions share no changing state, only constant texts and patterns.
 */
#include "service/ServiceProtocol.h"

#include <QtCore/QRegularExpression>

#include <cctype>

namespace tormel {

// "&", "=", "?" and "/" pass unchanged because they structure the address, so a sender must encode
// them inside a value. A character beyond ASCII gives one escape per UTF-8 byte: "é" becomes
// "%C3%A9".
QString EscapeServiceUrl(const QString &Text)
{
    static const QByteArray special(" *#%<>\"{}|\\^[]`'+");
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = Text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char ch = bytes[i];
        // Where char is signed, bytes from 128 up are negative and would index hex out of range.
        const auto b = static_cast<unsigned char>(ch);
        // A "%" that already starts an escape is the caller's encoding of a
        // value (one that holds "&", "=", "+" or "%"): escaping it again would
        // make the data centre see "%25XX" instead of the character.
        if (ch == '%' && i + 2 < bytes.size() && isxdigit(static_cast<unsigned char>(bytes[i + 1]))
            && isxdigit(static_cast<unsigned char>(bytes[i + 2]))) {
            // Only the "%" is copied here; its two digits pass as ordinary bytes in the next
            // rounds. A "%" too near the end is escaped, so "5%2" becomes "5%252".
            out += ch;
            continue;
        }
        if (b < 32 || b >= 127 || special.contains(ch)) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += ch;
        }
    }
    return QString::fromLatin1(out);
}

namespace {

QString languageHex(qint32 Language)
{
    // Four is the least width, not a limit: 1033 gives "0409", while -1, made unsigned, gives
    // "FFFFFFFF".
    return QStringLiteral("%1").arg(quint32(Language), 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString ServiceGetAddress(const QString &BaseUrl, const QString &Name, qint32 Language, const QString &Option)
{
    return EscapeServiceUrl(BaseUrl + QStringLiteral("?command=") + Name + QStringLiteral("&client=soft&language=")
                            + languageHex(Language) + QLatin1Char('&') + Option);
}

QByteArray ServicePostBody(const QString &Name, qint32 Language, const QString &Option)
{
    return (QStringLiteral("command=") + Name + QStringLiteral("&client=soft&language=") + languageHex(Language)
            + QLatin1Char('&') + Option)
        .toUtf8();
}

QStringList AnswerLines(const QByteArray &Body)
{
    QStringList lines = QString::fromUtf8(Body).split(QLatin1Char('\n'));
    for (QString &l : lines) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    }
    // The final line break leaves one empty piece, as does an empty body, which thus gives no
    // lines. Only one is dropped, so earlier blank lines stay.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString AnswerValue(const QStringList &Answer, const QString &Key)
{
    for (const QString &line : Answer) {
        // Only the first "=" splits, so "ServerMessage=a=b" yields "a=b". The key is compared
        // untrimmed.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(line).left(eq).compare(Key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

// On false the texts are already overwritten but SessionStatus keeps its former value, so check
// the result before reading the status.
bool ReadSession(const QStringList &Answer, TSession &Session)
{
    bool ok = false;
    const QString statusText = AnswerValue(Answer, QStringLiteral("SessionStatus")).trimmed();
    const qint32 value = statusText.toInt(&ok, 10);
    Session.SessionMessage = AnswerValue(Answer, QStringLiteral("SessionMessage"));
    Session.SessionRights = AnswerValue(Answer, QStringLiteral("SessionRights"));
    Session.ServerStatus = AnswerValue(Answer, QStringLiteral("ServerStatus"));
    Session.ServerMessage = AnswerValue(Answer, QStringLiteral("ServerMessage"));
    Session.CommandConfirm = AnswerValue(Answer, QStringLiteral("CommandConfirm"));
    if (!ok)
        return false;
    Session.SessionStatus = value;
    return true;
}

QString NetworkErrorText(bool Secure, const QString &Text)
{
    // One arg() call with all three texts fills the markers in a single pass, so a "%1" inside
    // Text stays literal.
    return QStringLiteral("%1 %2. %3").arg(Secure ? kSslNetworkError : kNetworkError, Text, kRepeatAdvice);
}

QString HttpStatusErrorText(const QString &Reason, int Code)
{
    // Each later arg() fills the lowest marker left, so Code must come before the advice.
    return QStringLiteral("%1 %2, %3. %4").arg(kNetworkError, Reason).arg(Code).arg(kRepeatAdvice);
}

void SplitProxy(const QString &Field, QString &Host, QString &Port)
{
    const qsizetype colon = Field.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        Host.clear();
        Port.clear();
        return;
    }
    Host = Field.left(colon);
    Port = Field.mid(colon + 1, 255);
}

QString MaskSecrets(const QString &Text)
{
    // The name may run on after "password", and the value ends at "&" or a blank:
    // "PasswordNew=abc&x=1" becomes "PasswordNew=*****&x=1".
    static const QRegularExpression field(QStringLiteral("(password[^=&\\s]*=)[^&\\s]*"),
                                          QRegularExpression::CaseInsensitiveOption);
    // Multiline lets "^" match at each header line. The scheme word is kept: "Authorization: Basic
    // abc" becomes "Authorization: Basic *****".
    static const QRegularExpression header(QStringLiteral("^((?:Proxy-)?Authorization:[ \\t]*\\S+[ \\t]+)[^\\r\\n]+"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::MultilineOption);
    QString out = Text;
    out.replace(field, QStringLiteral("\\1*****"));
    out.replace(header, QStringLiteral("\\1*****"));
    return out;
}

} // namespace tormel
