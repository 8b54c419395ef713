#pragma once
// What the editor does with a page's bytes: the character set it is read
// and written in, the frame around the HTML element that the browser does
// not keep, and the checksum that says whether the document changed.
//
//   TPageText page = ReadPage(bytes);           // charset of the last content-type meta
//   ... the browser edits page.Text ...
//   QByteArray out = WritePage(page.Frame, FormattedSource(outerHtml), DocumentCharset(metas));
//
// The browser's serialisation of the HTML element loses what lies before it
// (the doctype, comments), turns CR LF into LF, drops the blanks between
// the HTML and HEAD start tags and moves those after "</BODY>" into the
// body; the frame keeps them from the bytes read, so that a page saved
// without edits comes back with the bytes it had, but for the normalisation
// of FormatSource and the browser's own serial form of the element.
//
// Pure functions, any thread.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>
#include <utility>

namespace zb::metaeditor {

// "newpage.htm": the file name of a document that was never saved.
inline constexpr char16_t kNewPageName[] = u"newpage.htm";
// The page "New" makes (lines separated by CR LF).
QString NewPageTemplate();
inline constexpr char16_t kDefaultCharset[] = u"iso-8859-1";
// The generator meta tag that new pages carry and loaded pages lose.
inline constexpr char16_t kGeneratorName[] = u"GENERATOR";
inline constexpr char16_t kGeneratorValue[] = u"Zembra";
// The largest page the editor reads (bytes); a larger file is refused.
inline constexpr qint64 kMaxPageBytes = 32 * 1024 * 1024;

// The character set of the META elements' (http-equiv, content) pairs: the
// text after "charset=" in the lower-cased content of the last element whose
// http-equiv is "content-type"; "iso-8859-1" when there is none. A
// <meta charset=x> counts as the pair ("content-type", "charset=x")
// (MetaHttpEquivs and the page bridge list it so).
QString DocumentCharset(const QList<std::pair<QString, QString>> &HttpEquivContent);
// The same, empty when no element names a charset.
QString DeclaredCharset(const QList<std::pair<QString, QString>> &HttpEquivContent);
// Of a page's bytes, read through the same META elements.
QString CharsetOfBytes(const QByteArray &Bytes);
// The byte-order mark a page's bytes start with (UTF-8, UTF-16 or UTF-32),
// and the charset it names; empty when there is none.
QByteArray ByteOrderMark(const QByteArray &Bytes, QString *Charset = nullptr);
// The charset a page's bytes are read in: its byte-order mark's, else the
// declared one (a declared UTF-16 or UTF-32 on bytes without a mark, which
// cannot be, reads as UTF-8), else UTF-8 when the bytes are valid UTF-8 with
// at least one non-ASCII letter, else "iso-8859-1".
QString ReadCharset(const QByteArray &Bytes);
// The charset a page is saved in: the one it was read in when it began with
// a byte-order mark, or when its META elements name none (or a UTF-16 or
// UTF-32 one); else the declared one, so that a charset edited in the
// source takes effect.
QString SaveCharset(const QString &Declared, const QString &ReadIn, const QByteArray &Bom);
// A charset the editor has no codec for is read and written as
// "iso-8859-1", which keeps every byte.
QString Decode(const QByteArray &Bytes, const QString &Charset);
// Characters the charset cannot hold are written as character references
// ("&#1046;"), so that no edit is lost to a "?".
QByteArray Encode(const QString &Text, const QString &Charset);

struct TPageFrame
{
    QString Prolog;    // the text before the HTML start tag
    QString HeadGap;   // blanks between the HTML and HEAD start tags
    QString BodyGap;   // blanks between "</BODY>" and "</HTML>"
    QString Tail;      // blanks after "</HTML>"
    QString Break = QStringLiteral("\r\n"); // the page's line break (its first one)
    // The page has line breaks of more than one kind (CR LF, LF, a lone CR):
    // the browser turns every one into LF, so a page composed from its
    // serialisation cannot give them back.
    bool MixedBreaks = false;
};
TPageFrame FrameOf(const QString &Text);

struct TPageText
{
    QString Charset;   // the charset the page was read in (ReadCharset)
    QString Text;
    TPageFrame Frame;
    QByteArray Bom;    // the byte-order mark the page began with
    // Why the page cannot be kept as it is (bytes that are no text in its
    // charset, NUL characters); empty when it can. Such a page is not
    // opened: saving it would change what the editor could not read.
    QString Problem;
};
TPageText ReadPage(const QByteArray &Bytes);
// Text in the charset, after the byte-order mark (none for an empty one).
QByteArray EncodePage(const QString &Text, const QString &Charset, const QByteArray &Bom);

// The text to save: Formatted (the HTML element, through FormatSource) in
// the frame, with the page's line breaks.
QString ComposePage(const TPageFrame &Frame, const QString &Formatted);
QByteArray WritePage(const TPageFrame &Frame, const QString &Formatted, const QString &Charset);

// The document's checksum: the CRC-32 of the UTF-8 bytes of the HTML
// element's serialisation (an 8-bit code page would map different letters
// to the same "?" and miss their edits).
std::uint32_t DocumentChecksum(const QString &OuterHtml);

} // namespace zb::metaeditor
