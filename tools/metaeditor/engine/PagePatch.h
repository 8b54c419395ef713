#pragma once
// Saving a page whose document changed only through the element grids (and
// the generator step of its load): the page's text as it was read, with
// only the changed elements' bytes replaced. Everything else keeps its bytes,
// its line breaks, its entities and its letter case, which a page composed
// from the browser's serialisation cannot.
//
//   QList<TElementChange> changes = ElementChangesFromVariant(bridge.changes);
//   if (auto text = PatchSource(asRead, changes, counts, frame.Break, &why))
//       bytes = EncodePage(*text, charset, bom);   // else: the whole page
//
// The page bridge names each changed element by its class ("META",
// "TITLE", "H" for H1-H6, "IMG", "HREF" for any other element with an href,
// "!" for a comment) and its place among the elements of that class in the
// document as read. The source is scanned the same way; an element is
// patched only when the class counts agree and the element found in the
// source has the values the document had before the edit (its attributes,
// its text), so a source the scan reads otherwise than the browser is never
// patched in the wrong place: PatchSource answers nothing instead.
//
// Pure functions, any thread.

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

namespace zb::metaeditor {

struct TElementChange
{
    enum TKind { Changed, Removed, Added };
    TKind What = Changed;
    QString Class;
    QString Tag;       // "META", "TITLE", "H2", "A", "!"
    int Ordinal = -1;  // among the elements of its class as read (Changed, Removed)
    // Attribute name -> value; a name that is missing: no such attribute.
    QMap<QString, QString> BeforeAttrs, AfterAttrs;
    // TITLE, H and HREF: the text content; "!": the comment's text.
    QString BeforeText, AfterText;
    // H and HREF: the inner HTML.
    QString BeforeInner, AfterInner;
    bool InHead = false; // Added: a child of the first HEAD
};

// The bridge's answer: a list of maps with the keys what ("changed",
// "removed", "added"), cls, tag, ord, before and after (maps of attrs,
// text, inner) and inHead.
QList<TElementChange> ElementChangesFromVariant(const QVariantList &Changes);

// Source (the page's text as read) with the changes made, written with
// Break line breaks; nothing, and the reason in Why, when an element cannot
// be found in the source as it was. Counts: the number of elements of each
// class in the document as read.
std::optional<QString> PatchSource(const QString &Source, const QList<TElementChange> &Changes,
                                   const QMap<QString, int> &Counts, const QString &Break, QString *Why = nullptr);

// Character references decoded: numeric ones and the common named ones;
// Known is cleared when a name is not among them.
QString DecodeEntities(QStringView Text, bool *Known = nullptr);

} // namespace zb::metaeditor
