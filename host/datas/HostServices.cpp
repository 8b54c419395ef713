/*
 * Supplies text conversions and per-user registry access to the rest of the host. The functions
 * keep no state between calls: token positions and results travel through reference parameters.
 * AccessUserRegValue ties several of them together, since its arguments choose between reading,
 * deleting and writing, and ciphered values pass through XorEncode or XorDecode on the way. Both
 * decoders rely on hexDigit, and each gathers raw bytes first and reads them as UTF-8 only at the
 * end.
 */
#include "host/datas/HostServices.h"

#include "platform/kernel/Kernel.h"
#include "platform/registry/Registry.h"
#include "shared/http/uCookManager.h"

#include <QtCore/QFile>

namespace zb::host {

namespace {

const char kHex[] = "0123456789ABCDEF";

// Returns -1 for a character that is no hexadecimal digit, so callers must test both digits of a
// pair before combining them.
int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Counts everything up to U+0020 as blank, control characters included; an empty text is blank
// too.
bool isBlank(const QString &text)
{
    for (QChar c : text) {
        if (c > QLatin1Char(' '))
            return false;
    }
    return true;
}

} // namespace

const QString ScriptCipherKey = QStringLiteral("trackscope");

QString EscapeUrlChars(const QString &Text)
{
    // The percent sign is in the set, so text that is already escaped gets escaped again: "%20"
    // becomes "%2520".
    static const QByteArray special(" *#%<>,'\r\n");
    const QByteArray bytes = Text.toUtf8();
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // A plain char may be signed; without the cast a byte above 127 could give a negative
        // index into kHex.
        const uchar b = uchar(ch);
        if (b < 32 || b >= 127 || special.contains(ch)) {
            out += QLatin1Char('%');
            out += QLatin1Char(kHex[b >> 4]);
            out += QLatin1Char(kHex[b & 15]);
        } else {
            out += QLatin1Char(ch);
        }
    }
    return out;
}

QString UnescapeUrl(const QString &Text)
{
    QString text = Text;
    // Done before decoding, so that a plus sign that arrives as "%2B" survives as a plus.
    text.replace(QLatin1Char('+'), QLatin1Char(' '));
    // Bytes are collected first because one character may arrive as several escapes: "%C3%A9" is a
    // single letter.
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('%')) {
            out += QString(text[i]).toUtf8();
            continue;
        }
        // A missing digit at the end of the text counts as unreadable, so "100%" yields "100".
        const int hi = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        const int lo = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
            const int b = hi * 16 + lo;
            if (b >= 1)
                out += char(b);
        }
        i += 2; // the two characters go with the "%", readable or not
    }
    return QString::fromUtf8(out);
}

QString XorEncode(const QString &Text, const QString &Key)
{
    const QByteArray t = Text.toUtf8(), k = Key.toUtf8();
    QByteArray x(t.size(), '\0');
    // The key repeats over the text: byte 0x41 with key byte 0x6B gives 0x2A, written as "2a".
    for (qsizetype i = 0; i < t.size(); ++i)
        x[i] = k.isEmpty() ? t[i] : char(t[i] ^ k[i % k.size()]);
    return QString::fromLatin1(x.toHex());
}

QString XorDecode(const QString &Hex, const QString &Key)
{
    const QByteArray k = Key.toUtf8();
    QByteArray out;
    out.reserve(Hex.size() / 2);
    for (qsizetype i = 0; i + 1 < Hex.size(); i += 2) {
        const int hi = hexDigit(Hex[i]), lo = hexDigit(Hex[i + 1]);
        // An unreadable pair still yields one byte, which keeps the later bytes in step with the
        // key.
        const char b = hi >= 0 && lo >= 0 ? char(hi * 16 + lo) : ' ';
        const qsizetype n = out.size();
        out += k.isEmpty() ? b : char(b ^ k[n % k.size()]);
    }
    return QString::fromUtf8(out);
}

void GetNextToken(const QString &Text, const QString &Separator, int &Position, QString &Token)
{
    // Only one separator is skipped, so two in a row give an empty token between them.
    if (Position > 0 && Position <= Text.size() && Separator.contains(Text[Position - 1]))
        ++Position;
    const qsizetype start = qMax(Position, 1) - 1;
    qsizetype end = -1;
    for (qsizetype i = start; i < Text.size(); ++i) {
        if (Separator.contains(Text[i])) {
            end = i;
            break;
        }
    }
    if (end < 0) {
        Token = Text.mid(start).trimmed();
        Position = int(Text.size()) + 1;
    } else {
        Token = Text.mid(start, end - start).trimmed();
        // From a 0-based index to the 1-based position after the separator: in "a;b" the separator
        // has index 1 and Position becomes 3.
        Position = int(end) + 2;
    }
}

void GetToken(const QString &Text, const QString &Separator, int Count, QString &Token, int &Position)
{
    Token.clear();
    int read = 0;
    while (read < Count && Position <= Text.size()) {
        GetNextToken(Text, Separator, Position, Token);
        ++read;
    }
    // With "a;b" and Count 3, two tokens are read, Position is 4, and the "b" read last is
    // discarded.
    if (read < Count)
        Token.clear();
}

bool IsBlank(const QString &Text)
{
    return isBlank(Text);
}

std::optional<QString> LoadRtfResource(const QString &ResourceName, const QStringList &Replacements)
{
    QFile resource(QStringLiteral(":/host/rtf/") + ResourceName);
    if (!resource.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString text = QString::fromUtf8(resource.readAll());
    for (const QString &line : Replacements) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Needs a name before the "="; an empty search text would match everywhere. The value may
        // itself contain "=", since only the first one splits.
        if (eq > 0)
            text.replace(line.left(eq), line.mid(eq + 1), Qt::CaseInsensitive);
    }
    return text;
}

QString GetCookieText(const QString &URL)
{
    return UnescapeUrl(TCookManager(1).GetCookie(URL));
}

bool MutexExists(const QString &Name)
{
    return zb::platform::CrossProcessLock::existsElsewhere(Name);
}

QString GetStatStateText(int State)
{
    switch (State) {
    case 0:
        return QStringLiteral("not active");
    case 1:
        return QStringLiteral("active/running");
    case 2:
        return QStringLiteral("active/running/show data from cache");
    case 3:
        return QStringLiteral("active/not running/show data from cache");
    case 4:
        return QStringLiteral("DEMO");
    case 5:
        return QStringLiteral("GUEST (link)");
    case 6:
        return QStringLiteral("GUEST (Broken link)");
    case 10:
        return QStringLiteral("n/a");
    default:
        return QString();
    }
}

void AccessUserRegValue(const QString &Key, const QString &Name, QString &Value, bool Delete, bool Ciphered,
                        const QString &CipherKey, const QString &NewValue)
{
    // A blank NewValue means reading, so a blank text cannot be stored this way; removing a value
    // takes Delete.
    const bool read = isBlank(NewValue) && !Delete;
    try {
        const zb::platform::RegKey key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, Key, !read);
        if (!key.isValid())
            return;
        if (read) {
            const QString stored = key.readString(Name);
            // Trimmed before decoding, because one leading blank would shift every pair of digits.
            Value = Ciphered ? XorDecode(stored.trimmed(), CipherKey) : stored;
        } else if (Delete) {
            key.deleteValue(Name);
            Value.clear();
        } else {
            key.writeString(Name, Ciphered ? XorEncode(NewValue, CipherKey) : NewValue);
            Value = NewValue;
        }
    } catch (const zb::platform::RegistryError &) {
        // A key that cannot be opened or written leaves the value as it was.
    }
}

QString SiteCoreKey(const QString &RegProjects, const QString &SiteID)
{
    return RegProjects + QLatin1Char('\\') + SiteID + QStringLiteral("\\Core");
}

} // namespace zb::host
