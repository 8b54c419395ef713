/*
 * Converts UTF-16 text or fetched bytes into the valid UTF-8 that a page holds; decode settles the
 * character set and passes the bytes on to fromUtf8 or the decoded text to fromText.
 */
#include "tools/searchengine/Utf8Page.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QStringEncoder>

Utf8Page Utf8Page::fromText(QStringView text)
{
    Utf8Page page;
    page.assign(text);
    return page;
}

void Utf8Page::assign(QStringView text)
{
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    // resize keeps the capacity of a buffer that is not shared.
    m_bytes.resize(encoder.requiredSpace(text.size()));
    // requiredSpace gives an upper bound, so the buffer is sized for the worst case first and then
    // cut at the pointer returned here, one past the last byte written.
    char *const end = encoder.appendToBuffer(m_bytes.data(), text);
    m_bytes.resize(end - m_bytes.data());
}

Utf8Page Utf8Page::fromUtf8(const QByteArray &bytes)
{
    static constexpr QByteArrayView bom("\xEF\xBB\xBF");
    if (bytes.startsWith(bom) || !QByteArrayView(bytes).isValidUtf8())
        return Utf8Page(QString::fromUtf8(bytes).toUtf8());
    return Utf8Page(bytes);
}

Utf8Page Utf8Page::decode(const QByteArray &bytes, QByteArrayView charset)
{
    const QByteArray name = charset.trimmed().toByteArray().toLower();
    if (name.isEmpty() || name == "utf-8" || name == "utf8")
        return fromUtf8(bytes);
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid())
        return fromUtf8(bytes);
    const QString text = decoder.decode(bytes);
    return fromText(text);
}
