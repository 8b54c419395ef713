#pragma once
// The editor's source normalisation (FormatSource) and the small text
// scans around it. Everything works on the page's text as the browser
// serialises it (lower-case tags, quoted attributes), and equally on text a
// user typed in any case.
//
//   QString text = page->outerHtml();
//   FormatSource(text);       // meta name first, comments on their line, bare TBODY gone
//
// Pass 1 (meta tags): within each META tag line breaks become blanks, and a
// NAME attribute that is not the first one moves, with its whole value and
// its quotes, to directly after "<META". Pass 2: a comment that directly
// follows a tag starts on a new line (CR LF inserted). Pass 3: the TBODY
// tags of a table that has neither THEAD nor TFOOT are dropped (the
// browser adds them). Tag and attribute names match without regard to case;
// text inside comments is left alone by passes 1 and 3.
//
// Pure functions, any thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <utility>

namespace zb::metaeditor {

void FormatSource(QString &Text);
QString FormattedSource(QString Text);

// Every CR LF and lone CR as LF.
QString LfBreaks(const QString &Text);
// LF breaks as Break ("\r\n" or "\n").
QString WithBreaks(const QString &Text, const QString &Break);

// One attribute of a start tag: name and the value's span in the tag text
// (quotes included; ValueStart = ValueEnd when there is no value).
struct TTagAttribute
{
    QString Name;
    qsizetype Start = 0;      // the blank before the name
    qsizetype NameStart = 0;
    qsizetype ValueStart = 0;
    qsizetype ValueEnd = 0;
    QString Value;            // without quotes
};
// The start tag that begins at From ("<"): its end (index of ">" + 1, or -1
// when the text ends first) and its attributes. Quoted values may hold ">".
qsizetype ParseStartTag(const QString &Text, qsizetype From, QList<TTagAttribute> *Attributes);

// The http-equiv and content pairs of every META tag in the text, in order;
// a META tag with a charset attribute gives ("content-type", "charset=" +
// its value) first.
QList<std::pair<QString, QString>> MetaHttpEquivs(const QString &Text);

// A source edit with the caret at (Line, Column) (0-based, Column counted in
// characters of that line): true when the caret lies after the end of the
// page's BODY start tag, so the edit can go straight into the body; false
// when it lies before it or there is no body tag above the caret.
bool CaretAfterBodyTag(const QString &Text, int Line, int Column);
// The body's inner source: from after the BODY start tag to the last
// "</BODY>" (to the end, without a closing "</HTML>", when there is none);
// nothing when the text has no complete BODY start tag.
std::optional<QString> BodyInnerSource(const QString &Text);

// Selection mirroring: Marked is the page's serialisation with two markers
// around the selection. Answers the selection's start and end in the
// normalised text without markers (the text the source view shows, with
// Break line breaks), or nothing when a marker is missing.
std::optional<std::pair<qsizetype, qsizetype>> MarkedSelection(const QString &Marked, const QString &M1,
                                                               const QString &M2, const QString &Break);

} // namespace zb::metaeditor
