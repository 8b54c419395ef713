#include "tools/metaeditor/engine/PageDocument.h"

#include "platform/files/Crc32.h"
#include "tools/metaeditor/engine/PageSource.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QStringEncoder>

namespace zb::metaeditor {

namespace {

// The codec name in a charset text: without blanks, quotes and anything
// after a ";" ("windows-1251;" and "'utf-8'" name their codecs).
QByteArray codecName(const QString &Charset)
{
    QString name = Charset.section(u';', 0, 0).trimmed();
    name.remove(u'"').remove(u'\'');
    return name.trimmed().toLatin1();
}

bool isLatin1(const QString &Charset)
{
    return Charset.isEmpty() || Charset == kDefaultCharset || Charset == u"latin1" || Charset == u"l1";
}

bool blankOnly(QStringView s)
{
    for (QChar c : s)
        if (!c.isSpace())
            return false;
    return true;
}

// Index of "<Name" as a tag (followed by a blank, "/" or ">"), from From.
qsizetype findTag(const QString &Text, QStringView Name, qsizetype From = 0)
{
    qsizetype i = Text.indexOf(Name, From, Qt::CaseInsensitive);
    while (i >= 0) {
        const qsizetype after = i + Name.size();
        if (after >= Text.size() || Text[after].isSpace() || Text[after] == u'>' || Text[after] == u'/')
            return i;
        i = Text.indexOf(Name, after, Qt::CaseInsensitive);
    }
    return -1;
}

} // namespace

QString NewPageTemplate()
{
    return QStringLiteral("<HTML><HEAD><TITLE></TITLE></HEAD>\r\n<BODY></BODY>\r\n</HTML>");
}

QString DocumentCharset(const QList<std::pair<QString, QString>> &HttpEquivContent)
{
    QString charset = QString::fromUtf16(kDefaultCharset);
    for (const auto &[equiv, content] : HttpEquivContent) {
        if (equiv.toLower() != u"content-type")
            continue;
        const QString lower = content.toLower();
        const qsizetype at = lower.indexOf(u"charset=");
        if (at >= 0)
            charset = lower.mid(at + 8);
    }
    return charset;
}

QString CharsetOfBytes(const QByteArray &Bytes)
{
    return DocumentCharset(MetaHttpEquivs(QString::fromLatin1(Bytes)));
}

QString Decode(const QByteArray &Bytes, const QString &Charset)
{
    if (!isLatin1(Charset)) {
        QStringDecoder decoder(codecName(Charset).constData(), QStringDecoder::Flag::Stateless);
        if (decoder.isValid())
            return decoder.decode(Bytes);
    }
    return QString::fromLatin1(Bytes);
}

QByteArray Encode(const QString &Text, const QString &Charset)
{
    if (!isLatin1(Charset)) {
        QStringEncoder whole(codecName(Charset).constData(), QStringEncoder::Flag::Stateless);
        if (whole.isValid()) {
            QByteArray out = whole.encode(Text);
            if (!whole.hasError())
                return out;
            // Code point by code point, referencing what does not fit.
            out.clear();
            for (qsizetype i = 0; i < Text.size();) {
                const char32_t cp = Text.at(i).isHighSurrogate() && i + 1 < Text.size()
                                        ? QChar::surrogateToUcs4(Text.at(i), Text.at(i + 1))
                                        : Text.at(i).unicode();
                const qsizetype len = cp > 0xFFFF ? 2 : 1;
                QStringEncoder one(codecName(Charset).constData(), QStringEncoder::Flag::Stateless);
                const QByteArray b = one.encode(QStringView(Text).mid(i, len));
                if (one.hasError())
                    out += "&#" + QByteArray::number(quint32(cp)) + ';';
                else
                    out += b;
                i += len;
            }
            return out;
        }
    }
    QByteArray out;
    out.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (c.unicode() < 0x100) {
            out += char(c.unicode());
        } else {
            char32_t cp = c.unicode();
            if (c.isHighSurrogate() && i + 1 < Text.size())
                cp = QChar::surrogateToUcs4(c, Text.at(++i));
            out += "&#" + QByteArray::number(quint32(cp)) + ';';
        }
    }
    return out;
}

TPageFrame FrameOf(const QString &Text)
{
    TPageFrame f;
    const qsizetype lf = Text.indexOf(u'\n');
    f.Break = lf > 0 && Text[lf - 1] == u'\r' ? QStringLiteral("\r\n") : QStringLiteral("\n");
    const qsizetype html = findTag(Text, u"<html");
    if (html < 0)
        return f;
    f.Prolog = Text.left(html);
    const qsizetype htmlEnd = ParseStartTag(Text, html, nullptr);
    if (htmlEnd > 0) {
        const qsizetype head = Text.indexOf(u'<', htmlEnd);
        if (head > htmlEnd && findTag(Text, u"<head", head) == head && blankOnly(QStringView(Text).mid(htmlEnd, head - htmlEnd)))
            f.HeadGap = Text.mid(htmlEnd, head - htmlEnd);
    }
    const qsizetype closeHtml = Text.lastIndexOf(u"</html>", -1, Qt::CaseInsensitive);
    if (closeHtml < 0)
        return f;
    if (blankOnly(QStringView(Text).mid(closeHtml + 7)))
        f.Tail = Text.mid(closeHtml + 7);
    const qsizetype closeBody = Text.lastIndexOf(u"</body>", closeHtml, Qt::CaseInsensitive);
    if (closeBody >= 0 && blankOnly(QStringView(Text).mid(closeBody + 7, closeHtml - closeBody - 7)))
        f.BodyGap = Text.mid(closeBody + 7, closeHtml - closeBody - 7);
    return f;
}

TPageText ReadPage(const QByteArray &Bytes)
{
    TPageText page;
    page.Charset = CharsetOfBytes(Bytes);
    page.Text = Decode(Bytes, page.Charset);
    page.Frame = FrameOf(page.Text);
    return page;
}

QString ComposePage(const TPageFrame &Frame, const QString &Formatted)
{
    QString s = LfBreaks(Formatted);
    const QString headGap = LfBreaks(Frame.HeadGap);
    if (!headGap.isEmpty() && findTag(s, u"<html") == 0) {
        const qsizetype end = ParseStartTag(s, 0, nullptr);
        if (end > 0 && findTag(s, u"<head", end) == end)
            s.insert(end, headGap);
    }
    // The browser moved the blanks after "</BODY>" into the body's end.
    const QString moved = LfBreaks(Frame.BodyGap) + LfBreaks(Frame.Tail);
    const QStringView closing = u"</body></html>";
    if (!moved.isEmpty() && s.endsWith(closing, Qt::CaseInsensitive)
        && QStringView(s).chopped(closing.size()).endsWith(moved)) {
        const QString closeBody = s.mid(s.size() - closing.size(), 7);
        const QString closeHtml = s.right(7);
        s.chop(closing.size() + moved.size());
        s += closeBody % LfBreaks(Frame.BodyGap) % closeHtml % LfBreaks(Frame.Tail);
    }
    return WithBreaks(LfBreaks(Frame.Prolog) + s, Frame.Break);
}

QByteArray WritePage(const TPageFrame &Frame, const QString &Formatted, const QString &Charset)
{
    return Encode(ComposePage(Frame, Formatted), Charset);
}

std::uint32_t DocumentChecksum(const QString &OuterHtml)
{
    return zb::platform::crc32Of(OuterHtml.toUtf8());
}

} // namespace zb::metaeditor
