#include "shared/html/CharRefs.h"

#include <QtCore/QHash>

namespace {

// Named character references besides the five of XML that page texts use
// (titles, descriptions): what a page shows, not how it was written.
QString namedReference(QStringView Name)
{
    static const QHash<QString, char16_t> names{
        {QStringLiteral("nbsp"), 0x00A0},  {QStringLiteral("copy"), 0x00A9},   {QStringLiteral("reg"), 0x00AE},
        {QStringLiteral("trade"), 0x2122}, {QStringLiteral("mdash"), 0x2014},  {QStringLiteral("ndash"), 0x2013},
        {QStringLiteral("hellip"), 0x2026}, {QStringLiteral("laquo"), 0x00AB}, {QStringLiteral("raquo"), 0x00BB},
        {QStringLiteral("lsquo"), 0x2018}, {QStringLiteral("rsquo"), 0x2019},  {QStringLiteral("ldquo"), 0x201C},
        {QStringLiteral("rdquo"), 0x201D}, {QStringLiteral("middot"), 0x00B7}, {QStringLiteral("bull"), 0x2022},
        {QStringLiteral("euro"), 0x20AC},  {QStringLiteral("pound"), 0x00A3},  {QStringLiteral("sect"), 0x00A7},
        {QStringLiteral("deg"), 0x00B0},   {QStringLiteral("times"), 0x00D7},
    };
    const auto it = names.constFind(Name.toString());
    return it == names.cend() ? QString() : QString(QChar(it.value()));
}

// UTF-8 Value as text. Nearly every value is ASCII, which reads the same
// byte for byte and is made without UTF-8's decoding.
QString textOf(QByteArrayView Value)
{
    if (QtPrivate::isAscii(QLatin1StringView(Value.data(), Value.size())))
        return QString::fromLatin1(Value);
    return QString::fromUtf8(Value);
}

} // namespace

QString DecodeCharacterReferences(QByteArrayView Value)
{
    // Most values hold no reference: an "&" byte is only ever that
    // character in UTF-8, so the bytes tell before any text is made.
    if (!Value.contains('&'))
        return textOf(Value);
    const QString text = textOf(Value);
    QString out;
    out.reserve(text.size());
    const QChar *chars = text.constData();
    qsizetype kept = 0;  // the start of the characters not yet copied
    for (qsizetype i = text.indexOf(QLatin1Char('&')); i >= 0; i = text.indexOf(QLatin1Char('&'), i)) {
        const qsizetype semi = text.indexOf(QLatin1Char(';'), i + 1);
        if (semi < 0 || semi - i > 10) {
            ++i;
            continue;
        }
        const QStringView name = QStringView(text).mid(i + 1, semi - i - 1);
        QString replacement;
        if (name == QLatin1String("amp"))
            replacement = QStringLiteral("&");
        else if (name == QLatin1String("lt"))
            replacement = QStringLiteral("<");
        else if (name == QLatin1String("gt"))
            replacement = QStringLiteral(">");
        else if (name == QLatin1String("quot"))
            replacement = QStringLiteral("\"");
        else if (name == QLatin1String("apos"))
            replacement = QStringLiteral("'");
        else if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const uint code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? name.mid(2).toUInt(&ok, 16)
                                                                                          : name.mid(1).toUInt(&ok, 10);
            // A surrogate alone is no character.
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t cp = code;
                replacement = QString::fromUcs4(&cp, 1);
            }
        } else {
            replacement = namedReference(name);
        }
        if (replacement.isEmpty()) {
            ++i;  // stays as written
            continue;
        }
        out.append(chars + kept, i - kept);
        out += replacement;
        i = kept = semi + 1;
    }
    out.append(chars + kept, text.size() - kept);
    return out;
}
