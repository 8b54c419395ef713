#include "platform/text/TextUtils.h"

namespace zb::platform {

void appendUtf8(std::string &Out, QLatin1StringView Text)
{
    for (const char unit : Text) {
        const auto c = static_cast<unsigned char>(unit);
        if (c < 0x80) {
            Out += char(c);
        } else {
            Out += char(0xC0 | (c >> 6));
            Out += char(0x80 | (c & 0x3F));
        }
    }
}

void appendUtf8(std::string &Out, QStringView Text)
{
    qsizetype i = 0;
    for (; i < Text.size() && Text[i].unicode() < 0x80; ++i)
        Out += char(Text[i].unicode());
    if (i < Text.size()) {
        const QByteArray rest = Text.sliced(i).toUtf8();
        Out.append(rest.constData(), size_t(rest.size()));
    }
}

namespace {

char16_t asciiUpper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

int sign(qsizetype v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

int compareText(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = asciiUpper(a[i].unicode()), y = asciiUpper(b[i].unicode());
        if (x != y)
            return x < y ? -1 : 1;
    }
    return sign(a.size() - b.size());
}

bool sameText(const QString &a, const QString &b)
{
    return a.size() == b.size() && compareText(a, b) == 0;
}

int ansiCompareText(const QString &a, const QString &b)
{
    return sign(QString::compare(a, b, Qt::CaseInsensitive));
}

bool ansiSameText(const QString &a, const QString &b)
{
    return ansiCompareText(a, b) == 0;
}

int ansiCompareStr(const QString &a, const QString &b)
{
    return sign(QString::compare(a, b, Qt::CaseSensitive));
}

QString trim(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

QString trimLeft(const QString &s)
{
    qsizetype b = 0;
    while (b < s.size() && isBlank(s[b]))
        ++b;
    return b == 0 ? s : s.mid(b);
}

QString trimRight(const QString &s)
{
    qsizetype e = s.size();
    while (e > 0 && isBlank(s[e - 1]))
        --e;
    return e == s.size() ? s : s.left(e);
}

} // namespace zb::platform
