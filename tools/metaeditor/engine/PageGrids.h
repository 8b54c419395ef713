#pragma once
// The rows of the editor's five element grids, built from the page's
// elements as the window's page bridge lists them, and what an edited row
// writes back.
//
//   TPageGrids g = BuildGrids(elements);      // elements in document order
//   TGridWrite w = WriteBackOf(TGridKind::Images, g.Images[2]);
//   // w: set "alt" of node w.NodeId, which must still be an IMG
//
// A row is bound to its element by the node id the bridge gave it (stable
// while the node lives, never reused), together with the element's tag:
// the bridge refuses a write whose node is gone or has another tag, so an
// edit made after the page changed never lands on another element.
//
// Pure functions, any thread.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <array>

namespace zb::metaeditor {

// One element (or comment, tag "!") of the page, in document order.
struct TPageElement
{
    qint64 Id = 0;      // the bridge's node id; 0 = none
    QString Tag;        // upper case; "!" for a comment
    QString Name;       // META name
    QString HttpEquiv;  // META http-equiv
    QString Content;    // META content
    QString Text;       // innerText of TITLE and headings, a comment's text
    QString Src, Alt;   // IMG
    bool HasHref = false;
    QString Href;       // as written in the page
    QString InnerHtml;  // of an element with href
};
// The page bridge's listing: a JSON array of arrays [id, tag, fields...]
// with the fields by tag: META name, http-equiv, content; TITLE, headings
// and comments ("!") their text; IMG src, alt; any other tag (an element
// with an href) href, inner HTML. A record of another shape is skipped;
// text that is not such an array gives no elements.
QList<TPageElement> ElementsFromJson(const QString &Json);

inline constexpr int kMetaRows = 5;
// The labels of the meta grid's rows, in order.
QStringList MetaLabels();
QStringList RobotsChoices();   // "", "none", "index, nofollow", "noindex, follow", "all"
// Longest link text listed; a longer one gives an empty Text cell.
inline constexpr int kMaxLinkText = 256;

enum class TGridKind { Meta, Headings, Images, Comments, Links };

struct TGridRow
{
    std::array<QString, 3> Cells; // the visible columns (Meta: label, value; Links: tag, URL, text)
    qint64 NodeId = 0;
    QString Tag;
    // Links: the text cell was left empty because the link text is longer
    // than kMaxLinkText; the text is written back only once the user types
    // into that cell.
    bool TextCut = false;
    QString Listed;  // the Text cell as listed (Links)
};

struct TPageGrids
{
    QList<TGridRow> Meta;   // always kMetaRows rows
    QList<TGridRow> Headings, Images, Comments, Links;
    // The Headings, Images, Comments and Links tabs are shown only with rows.
    bool TabShown(TGridKind Kind) const;
};
TPageGrids BuildGrids(const QList<TPageElement> &Elements);

// The bare file name of an image source: cut before the first "?", then
// after the last "/" and the last "\".
QString ImageFileName(const QString &Src);

// What writing an edited row back does.
struct TGridWrite
{
    enum Kind { Nothing, SetTitle, SetProperty, CreateMeta, SetLink } What = Nothing;
    qint64 NodeId = 0;
    QString Tag;        // the tag the node must still have
    QString Property;   // SetProperty: "content", "innerText", "alt", "text"
    QString Value;
    QString MetaName;   // CreateMeta: the row's label
    bool WriteText = false; // SetLink: innerHTML := Text too
    QString Text;
};
TGridWrite WriteBackOf(TGridKind Kind, const TGridRow &Row);

// A cell's line breaks as the single-line editor shows them (LF as
// character 30, CR as 31) and back.
QString CellToEditor(QString Text);
QString EditorToCell(QString Text);

} // namespace zb::metaeditor
