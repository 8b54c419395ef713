#pragma once
// A page's text as valid UTF-8: the form in which the result-page reader
// matches it, with 8-bit expressions (PageRegex). Only the factories below
// make one, so matching may skip the expression library's own check of the
// text, which would otherwise run over the rest of the page at every search.
//
//   const Utf8Page page = Utf8Page::fromUtf8(body);          // bytes as fetched
//   const Utf8Page old = Utf8Page::decode(body, "windows-1251");
//   analiser.SetPage(page);

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

class Utf8Page
{
public:
    Utf8Page() = default;

    // The text's UTF-8 form (a lone surrogate becomes U+FFFD).
    static Utf8Page fromText(QStringView text);
    // The same into this page's own buffer, which keeps its capacity from
    // page to page: a reader given text page after page allocates once.
    void assign(QStringView text);
    // The bytes read the way QString::fromUtf8 reads them: one leading
    // byte-order mark dropped and every invalid sequence replaced by U+FFFD.
    // Valid bytes without a mark are kept as they are (shared, not copied).
    static Utf8Page fromUtf8(const QByteArray &bytes);
    // Bytes in the named character set ("windows-1251", "koi8-r", ...),
    // decoded once. An empty name, a UTF-8 one or a name that is not known
    // reads the bytes as UTF-8 (fromUtf8).
    static Utf8Page decode(const QByteArray &bytes, QByteArrayView charset);

    QByteArrayView bytes() const { return m_bytes; }
    const QByteArray &data() const { return m_bytes; }
    qsizetype size() const { return m_bytes.size(); }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    QString toText() const { return QString::fromUtf8(m_bytes); }

private:
    explicit Utf8Page(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    QByteArray m_bytes;
};
