/*
 * A JSON list of page elements becomes the rows of the grids, and an edited row becomes one write
 * to the page. BuildGrids gives each row made from an element that element's node id and tag, and
 * WriteBackOf uses them to address the element again; a node id of 0 means that no element stands
 * behind the row. A separate pair of functions swaps line breaks for control characters and back,
 * for cell texts on their way to and from an editor.
 */
#include "tools/metaeditor/engine/PageGrids.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

namespace zb::metaeditor {

QList<TPageElement> ElementsFromJson(const QString &Json)
{
    QList<TPageElement> out;
    const QJsonDocument doc = QJsonDocument::fromJson(Json.toUtf8());
    // Text that does not parse gives a null document, which is no array either, so both cases end
    // in an empty list.
    if (!doc.isArray())
        return out;
    const QJsonArray list = doc.array();
    out.reserve(list.size());
    for (const QJsonValue &v : list) {
        const QJsonArray r = v.toArray();
        // An entry needs a numeric id, a tag and at least one more item; others are skipped
        // without giving up the rest.
        if (r.size() < 3 || !r[0].isDouble() || !r[1].isString())
            continue;
        TPageElement e;
        e.Id = qint64(r[0].toDouble());
        e.Tag = r[1].toString().toUpper();
        // A missing or non-string item reads as empty, so short entries are accepted.
        const auto field = [&r](int I) { return r.size() > I ? r[I].toString() : QString(); };
        const bool heading = e.Tag.size() == 2 && e.Tag[0] == u'H' && e.Tag[1] >= u'1' && e.Tag[1] <= u'6';
        if (e.Tag == u"META") {
            e.Name = field(2);
            e.HttpEquiv = field(3);
            e.Content = field(4);
        } else if (e.Tag == u"TITLE" || e.Tag == u"!" || heading) {
            e.Text = field(2);
        } else if (e.Tag == u"IMG") {
            e.Src = field(2);
            e.Alt = field(3);
        } else {
            // Any tag not named above is taken as a link: [7, "a", "x.htm", "Home"] gives Id 7,
            // Tag "A", Href "x.htm" and InnerHtml "Home".
            e.HasHref = true;
            e.Href = field(2);
            e.InnerHtml = field(3);
        }
        out.append(e);
    }
    return out;
}

QStringList MetaLabels()
{
    // "Title" must stay first, because BuildGrids writes the TITLE element into row 0, and
    // WriteBackOf recognises that row by this label. The list must hold at least kMetaRows labels,
    // as BuildGrids indexes it up to that number.
    return {QStringLiteral("Title"), QStringLiteral("Keywords"), QStringLiteral("Description"),
            QStringLiteral("Author"), QStringLiteral("Robots")};
}

QStringList RobotsChoices()
{
    return {QString(), QStringLiteral("none"), QStringLiteral("index, nofollow"), QStringLiteral("noindex, follow"),
            QStringLiteral("all")};
}

bool TPageGrids::TabShown(TGridKind Kind) const
{
    switch (Kind) {
    case TGridKind::Meta: return true;
    case TGridKind::Headings: return !Headings.isEmpty();
    case TGridKind::Images: return !Images.isEmpty();
    case TGridKind::Comments: return !Comments.isEmpty();
    case TGridKind::Links: return !Links.isEmpty();
    }
    return false;
}

QString ImageFileName(const QString &Src)
{
    QString s = Src;
    // The query goes first because it may contain slashes itself: "img/a.png?p=x/y" gives "a.png".
    const qsizetype q = s.indexOf(u'?');
    if (q >= 0)
        s.truncate(q);
    // Without a slash lastIndexOf gives -1, and -1 + 1 = 0 keeps the whole text.
    s = s.mid(s.lastIndexOf(u'/') + 1);
    return s.mid(s.lastIndexOf(u'\\') + 1);
}

TPageGrids BuildGrids(const QList<TPageElement> &Elements)
{
    TPageGrids g;
    const QStringList labels = MetaLabels();
    // The label rows exist before any element is seen, so a page without the matching META still
    // offers a row to fill in.
    for (const QString &l : labels) {
        TGridRow r;
        r.Cells[0] = l;
        g.Meta.append(r);
    }
    for (const TPageElement &e : Elements) {
        const QString &tag = e.Tag;
        if (tag == u"META") {
            QString name = e.Name.trimmed().toLower();
            if (name.isEmpty())
                name = e.HttpEquiv.trimmed().toLower();
            // When several META elements have the same name, the last one supplies both the value
            // and the node that is written back.
            for (int k = 0; k < kMetaRows; ++k) {
                if (labels[k].compare(name, Qt::CaseInsensitive) != 0)
                    continue;
                g.Meta[k].Cells[1] = e.Content;
                g.Meta[k].NodeId = e.Id;
                g.Meta[k].Tag = tag;
            }
        } else if (tag == u"TITLE") {
            g.Meta[0].Cells[1] = e.Text;
            g.Meta[0].NodeId = e.Id;
            g.Meta[0].Tag = tag;
        } else if (tag.size() == 2 && tag[0] == u'H' && tag[1] >= u'1' && tag[1] <= u'6') {
            TGridRow r;
            r.Cells = {tag, e.Text, QString()};
            r.NodeId = e.Id;
            r.Tag = tag;
            g.Headings.append(r);
        } else if (tag == u"IMG") {
            TGridRow r;
            r.Cells = {ImageFileName(e.Src), e.Alt, QString()};
            r.NodeId = e.Id;
            r.Tag = tag;
            g.Images.append(r);
        } else if (tag == u"!") {
            TGridRow r;
            r.Cells = {QString(), e.Text, QString()};
            r.NodeId = e.Id;
            r.Tag = tag;
            g.Comments.append(r);
        } else if (e.HasHref) {
            TGridRow r;
            // A text longer than kMaxLinkText is left out entirely rather than shortened, so its
            // cell is empty.
            r.TextCut = e.InnerHtml.size() > kMaxLinkText;
            r.Cells = {tag, e.Href, r.TextCut ? QString() : e.InnerHtml};
            // Listed remembers what the cell showed at first, which lets WriteBackOf tell an
            // untouched cell from an edited one.
            r.Listed = r.Cells[2];
            r.NodeId = e.Id;
            r.Tag = tag;
            g.Links.append(r);
        }
    }
    return g;
}

TGridWrite WriteBackOf(TGridKind Kind, const TGridRow &Row)
{
    TGridWrite w;
    w.NodeId = Row.NodeId;
    w.Tag = Row.Tag;
    w.Value = Row.Cells[1];
    switch (Kind) {
    case TGridKind::Meta:
        // The title is written without asking for a node id, so it can be set on a page that has
        // no TITLE element.
        if (Row.Cells[0] == u"Title") {
            w.What = TGridWrite::SetTitle;
        } else if (Row.NodeId != 0) {
            w.What = TGridWrite::SetProperty;
            w.Property = QStringLiteral("content");
        } else if (!Row.Cells[1].isEmpty()) {
            // A Keywords row with no node and the value "a, b" asks for a new META named
            // "Keywords". If the value is empty too, What keeps its default.
            w.What = TGridWrite::CreateMeta;
            w.MetaName = Row.Cells[0];
        }
        break;
    case TGridKind::Headings:
        if (Row.NodeId != 0) {
            w.What = TGridWrite::SetProperty;
            w.Property = QStringLiteral("innerText");
        }
        break;
    case TGridKind::Images:
        if (Row.NodeId != 0) {
            w.What = TGridWrite::SetProperty;
            w.Property = QStringLiteral("alt");
        }
        break;
    case TGridKind::Comments:
        if (Row.NodeId != 0) {
            w.What = TGridWrite::SetProperty;
            w.Property = QStringLiteral("text");
        }
        break;
    case TGridKind::Links:
        if (Row.NodeId != 0) {
            w.What = TGridWrite::SetLink;
            // Unlike the other kinds, a link has two editable cells: the address in Value and the
            // text here. A cut text still equal to Listed gives WriteText false, while an uncut
            // one gives true even when unchanged.
            w.Text = Row.Cells[2];
            // A cut text that nobody typed over stays as it is in the page.
            w.WriteText = !(Row.TextCut && Row.Cells[2] == Row.Listed);
        }
        break;
    }
    return w;
}

QString CellToEditor(QString Text)
{
    // Each break character has its own substitute, so CR LF becomes 31, 30 and EditorToCell can
    // restore the exact sequence.
    return Text.replace(u'\n', QChar(30)).replace(u'\r', QChar(31));
}

QString EditorToCell(QString Text)
{
    return Text.replace(QChar(30), u'\n').replace(QChar(31), u'\r');
}

} // namespace zb::metaeditor
