/*
 * A page's bytes become text that the browser can edit, and the edited text becomes bytes again.
 * Reading picks a charset, decodes what follows the byte-order mark, records the frame around the
 * HTML element, and encodes the text once more to prove that the bytes survive the trip. Writing
 * puts the frame back while all line breaks are LF, restores the page's own break last, and then
 * encodes. No state is shared, so the caller has to carry the charset, the mark and the frame from
 * reading to saving.
 */
#include "tools/metaeditor/engine/PageDocument.h"

#include "platform/files/Crc32.h"
#include "tools/metaeditor/engine/PageSource.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QStringEncoder>

#include <algorithm>

namespace zb::metaeditor {

namespace {

// The codec name in a charset text: without blanks, quotes and anything
// after a ";" ("windows-1251;" and "'utf-8'" name their codecs).
QByteArray codecName(const QString &Charset)
{
    QString name = Charset.section(u';', 0, 0).trimmed();
    name.remove(u'"').remove(u'\'');
    // The second trim removes blanks that stood inside the quotes, as in "' utf-8 '".
    return name.trimmed().toLatin1();
}

bool isLatin1(const QString &Charset)
{
    // The comparison is exact, which suits declared charsets because DeclaredCharset lower-cases
    // them. A match bypasses the Qt codecs in Decode and Encode.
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
        // The character after the name decides, so that "<head" does not match "<header>". A name
        // that ends the text counts as a match.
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

QString DeclaredCharset(const QList<std::pair<QString, QString>> &HttpEquivContent)
{
    QString charset;
    for (const auto &[equiv, content] : HttpEquivContent) {
        if (equiv.toLower() != u"content-type")
            continue;
        const QString lower = content.toLower();
        const qsizetype at = lower.indexOf(u"charset=");
        // "text/html; charset=UTF-8" yields "utf-8". Text behind the name is kept here and cut
        // later by codecName. A later content-type element without "charset=" leaves the earlier
        // value standing, while one with nothing after the "=" empties it.
        if (at >= 0)
            charset = lower.mid(at + 8);
    }
    return charset;
}

QString DocumentCharset(const QList<std::pair<QString, QString>> &HttpEquivContent)
{
    const QString declared = DeclaredCharset(HttpEquivContent);
    return declared.isEmpty() ? QString::fromUtf16(kDefaultCharset) : declared;
}

QString CharsetOfBytes(const QByteArray &Bytes)
{
    // Latin-1 turns each byte into one character and cannot fail, so the META elements can be
    // searched before the real charset is known.
    return DocumentCharset(MetaHttpEquivs(QString::fromLatin1(Bytes)));
}

QByteArray ByteOrderMark(const QByteArray &Bytes, QString *Charset)
{
    struct Mark
    {
        const char *bytes;
        // The size is stored because some marks contain zero bytes, which would end a C string
        // early.
        qsizetype size;
        const char *charset;
    } marks[] = {
        // UTF-32LE before UTF-16LE: its mark starts with the other's.
        {"\xFF\xFE\x00\x00", 4, "utf-32le"}, {"\x00\x00\xFE\xFF", 4, "utf-32be"},
        {"\xEF\xBB\xBF", 3, "utf-8"},         {"\xFF\xFE", 2, "utf-16le"},
        {"\xFE\xFF", 2, "utf-16be"},
    };
    for (const Mark &m : marks) {
        if (Bytes.startsWith(QByteArrayView(m.bytes, m.size))) {
            if (Charset)
                *Charset = QString::fromLatin1(m.charset);
            return Bytes.left(m.size);
        }
    }
    // Without a mark the caller's charset is emptied, so a value from before the call does not
    // pass for a result.
    if (Charset)
        Charset->clear();
    return QByteArray();
}

namespace {

bool wideCharset(const QString &Charset)
{
    const QString c = QString::fromLatin1(codecName(Charset)).toLower();
    return c.startsWith(u"utf-16") || c.startsWith(u"utf-32") || c.startsWith(u"utf16") || c.startsWith(u"utf32")
           || c == u"ucs-2" || c == u"unicode";
}

bool nonAsciiUtf8(const QByteArray &Bytes)
{
    // Pure ASCII is valid UTF-8 too, but it answers false here, which lets ReadCharset fall back
    // to the default charset.
    bool wide = false;
    for (char c : Bytes)
        if (uchar(c) >= 0x80) {
            wide = true;
            break;
        }
    if (!wide)
        return false;
    // Stateless makes a sequence that is cut off at the end of the bytes an error, instead of
    // leaving the decoder waiting for more.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder checks the bytes only when its result is taken.
    [[maybe_unused]] const QString text = utf8.decode(Bytes);
    return !utf8.hasError();
}

} // namespace

QString ReadCharset(const QByteArray &Bytes)
{
    QString charset;
    if (!ByteOrderMark(Bytes, &charset).isEmpty())
        return charset;
    // Only a declared charset will do here. DocumentCharset would fill in the default and the
    // UTF-8 test below would not be reached.
    const QString declared = DeclaredCharset(MetaHttpEquivs(QString::fromLatin1(Bytes)));
    if (!declared.isEmpty())
        return wideCharset(declared) ? QStringLiteral("utf-8") : declared;
    return nonAsciiUtf8(Bytes) ? QStringLiteral("utf-8") : QString::fromUtf16(kDefaultCharset);
}

QString SaveCharset(const QString &Declared, const QString &ReadIn, const QByteArray &Bom)
{
    // The mark outranks an edited META element: a page read as UTF-8 with a mark stays UTF-8 even
    // if its source now declares windows-1251, since EncodePage puts the same mark in front again.
    if (!Bom.isEmpty() || Declared.isEmpty() || wideCharset(Declared))
        return ReadIn;
    return Declared;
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
        QStringEncoder encoder(codecName(Charset).constData(), QStringEncoder::Flag::Stateless);
        if (encoder.isValid()) {
            // The whole text is tried first, so the slower work below is done only when some
            // character does not fit.
            QByteArray out = encoder.encode(Text);
            if (!encoder.hasError())
                return out;
            // A fresh encoder for each try: its error state only grows.
            const auto fresh = [&Charset] { return QStringEncoder(codecName(Charset).constData(), QStringEncoder::Flag::Stateless); };
            // In runs, and code point by code point only inside a run that
            // holds a character the charset lacks, which becomes a reference.
            out.clear();
            constexpr qsizetype kRun = 4096;
            for (qsizetype at = 0; at < Text.size();) {
                qsizetype end = std::min(Text.size(), at + kRun);
                // A run must not end between the halves of a surrogate pair, as neither half can
                // be encoded alone. The run then takes one unit more than kRun.
                if (end < Text.size() && Text.at(end - 1).isHighSurrogate())
                    ++end;
                const QStringView run = QStringView(Text).mid(at, end - at);
                QStringEncoder chunk = fresh();
                const QByteArray whole = chunk.encode(run);
                if (!chunk.hasError()) {
                    out += whole;
                    at = end;
                    continue;
                }
                for (qsizetype i = at; i < end;) {
                    const char32_t cp = Text.at(i).isHighSurrogate() && i + 1 < Text.size()
                                            ? QChar::surrogateToUcs4(Text.at(i), Text.at(i + 1))
                                            : Text.at(i).unicode();
                    // Code points above 0xFFFF occupy two UTF-16 units, and both must be encoded
                    // and skipped together. U+1F600 in a charset that lacks it becomes
                    // "&#128512;".
                    const qsizetype len = cp > 0xFFFF ? 2 : 1;
                    QStringEncoder one = fresh();
                    const QByteArray b = one.encode(QStringView(Text).mid(i, len));
                    if (one.hasError())
                        out += "&#" + QByteArray::number(quint32(cp)) + ';';
                    else
                        out += b;
                    i += len;
                }
                at = end;
            }
            return out;
        }
    }
    QByteArray out;
    out.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        // The first 256 code points equal their Latin-1 bytes: U+00E9 is written as the byte E9,
        // while U+0416 becomes the seven bytes of "&#1046;".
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
    // The kinds of line break: CR LF, LF alone, CR alone.
    bool crlf = false, lf = false, cr = false;
    QString first;
    // With no CR in the text the scan can start at the first LF, or not run at all if there is
    // none (-1). With a CR it starts at 0, so that an LF before that CR is counted as well.
    for (qsizetype i = Text.indexOf(u'\r') < 0 ? Text.indexOf(u'\n') : 0; i >= 0 && i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        QString kind;
        if (c == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') {
            crlf = true;
            kind = QStringLiteral("\r\n");
            // The LF is stepped over, so CR LF counts as one break and does not also set lf.
            ++i;
        } else if (c == u'\r') {
            cr = true;
            kind = QStringLiteral("\r");
        } else {
            lf = true;
            kind = QStringLiteral("\n");
        }
        if (first.isEmpty())
            first = kind;
    }
    f.Break = first.isEmpty() ? QStringLiteral("\n") : first;
    f.MixedBreaks = int(crlf) + int(lf) + int(cr) > 1;
    const qsizetype html = findTag(Text, u"<html");
    if (html < 0)
        return f;
    f.Prolog = Text.left(html);
    const qsizetype htmlEnd = ParseStartTag(Text, html, nullptr);
    if (htmlEnd > 0) {
        // The gap is kept only if HEAD is the very next tag and nothing but blanks precede it.
        const qsizetype head = Text.indexOf(u'<', htmlEnd);
        if (head > htmlEnd && findTag(Text, u"<head", head) == head && blankOnly(QStringView(Text).mid(htmlEnd, head - htmlEnd)))
            f.HeadGap = Text.mid(htmlEnd, head - htmlEnd);
    }
    // Searching from the end passes over an earlier "</html>", for example inside a script. The 7
    // below is the length of both "</html>" and "</body>".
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
    page.Charset = ReadCharset(Bytes);
    page.Bom = ByteOrderMark(Bytes);
    // The mark is cut off first, so it does not enter the text and the comparison below is between
    // like parts.
    const QByteArray body = Bytes.mid(page.Bom.size());
    page.Text = Decode(body, page.Charset);
    page.Frame = FrameOf(page.Text);
    // NUL is tested separately because it survives the round trip: Latin-1 text with NULs encodes
    // to the same bytes and would pass the second test.
    if (page.Text.contains(QChar(0)))
        page.Problem = QStringLiteral("The file holds NUL characters (it may not be a web page); the editor would lose them.");
    else if (Encode(page.Text, page.Charset) != body)
        page.Problem = QStringLiteral("The file holds bytes that are not %1 text; saving it would change them.")
                           .arg(page.Charset);
    return page;
}

QByteArray EncodePage(const QString &Text, const QString &Charset, const QByteArray &Bom)
{
    return Bom + Encode(Text, Charset);
}

QString ComposePage(const TPageFrame &Frame, const QString &Formatted)
{
    // Every piece is brought to LF before it is compared or inserted; the page's own break is
    // applied once, at the end.
    QString s = LfBreaks(Formatted);
    const QString headGap = LfBreaks(Frame.HeadGap);
    if (!headGap.isEmpty() && findTag(s, u"<html") == 0) {
        const qsizetype end = ParseStartTag(s, 0, nullptr);
        // The gap goes in only where HEAD directly follows the HTML tag, so blanks already there
        // are not doubled.
        if (end > 0 && findTag(s, u"<head", end) == end)
            s.insert(end, headGap);
    }
    // The browser moved the blanks after "</BODY>" into the body's end.
    const QString moved = LfBreaks(Frame.BodyGap) + LfBreaks(Frame.Tail);
    const QStringView closing = u"</body></html>";
    if (!moved.isEmpty() && s.endsWith(closing, Qt::CaseInsensitive)
        && QStringView(s).chopped(closing.size()).endsWith(moved)) {
        // The end tags are copied before the cut to keep their letter case. With a BodyGap and
        // Tail of one LF each, 14 + 2 characters are removed and "\n\n</body></html>" becomes
        // "</body>\n</html>\n".
        const QString closeBody = s.mid(s.size() - closing.size(), 7);
        const QString closeHtml = s.right(7);
        s.chop(closing.size() + moved.size());
        s += closeBody % LfBreaks(Frame.BodyGap) % closeHtml % LfBreaks(Frame.Tail);
    }
    return WithBreaks(LfBreaks(Frame.Prolog) + s, Frame.Break);
}

QByteArray WritePage(const TPageFrame &Frame, const QString &Formatted, const QString &Charset)
{
    // No byte-order mark is written here; a page that began with one needs ComposePage followed by
    // EncodePage.
    return Encode(ComposePage(Frame, Formatted), Charset);
}

std::uint32_t DocumentChecksum(const QString &OuterHtml)
{
    return zb::platform::crc32Of(OuterHtml.toUtf8());
}

} // namespace zb::metaeditor
