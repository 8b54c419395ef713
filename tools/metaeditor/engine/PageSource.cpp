/*
 * Reads and reshapes the page's text directly, without building a document tree. walkTags finds
 * tags outside comments, scripts and styles, and ParseStartTag splits a start tag into attributes
 * with their offsets; the META listing, the BODY search and two of the three formatting passes
 * build on that walk. The formatting moves text about, so offsets taken before it no longer fit
 * afterwards. MarkedSelection therefore formats the text with its markers inside and looks for
 * them only then.
 */
#include "tools/metaeditor/engine/PageSource.h"

#include <algorithm>

namespace zb::metaeditor {

namespace {

bool isSourceBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// "<name" at At, followed by a blank, "/", ">" or the end of the text.
bool tagAt(const QString &Text, qsizetype At, QStringView Name)
{
    if (!QStringView(Text).mid(At, Name.size()).startsWith(Name, Qt::CaseInsensitive))
        return false;
    // The name must end here: "<metadata" is not a "<meta".
    const qsizetype after = At + Name.size();
    return after >= Text.size() || isSourceBlank(Text[after]) || Text[after] == u'/' || Text[after] == u'>';
}

// Walks the tags of a text: calls Visit(index of "<") for every "<" outside
// comments and outside the raw text of SCRIPT and STYLE elements. Visit
// answers where the walk goes on (at least one past the "<").
template<typename Visit>
void walkTags(const QString &Text, Visit visit)
{
    // A comment or raw text that never ends stops the walk, as no tag can follow it. End tags are
    // visited too.
    qsizetype i = Text.indexOf(u'<');
    while (i >= 0 && i < Text.size()) {
        if (QStringView(Text).mid(i, 4) == u"<!--") {
            const qsizetype end = Text.indexOf(u"-->", i + 4);
            if (end < 0)
                return;
            i = Text.indexOf(u'<', end + 3);
            continue;
        }
        qsizetype next = visit(i);
        for (QStringView raw : {QStringView(u"<script"), QStringView(u"<style")}) {
            if (tagAt(Text, i, raw)) {
                const QString close = u"</" % raw.mid(1);
                const qsizetype end = Text.indexOf(close, i + raw.size(), Qt::CaseInsensitive);
                if (end < 0)
                    return;
                // Goes on at the "</script" itself, so the visitor gets to see that end tag as
                // well.
                next = std::max(next, end);
            }
        }
        // At least one step forward, whatever the visitor answers. An answer of Text.size() finds
        // no further "<" and so ends the walk.
        i = Text.indexOf(u'<', std::max(next, i + 1));
    }
}

// Walks the META start tags: Visit(index of "<", end of the tag, its
// attributes). An unfinished tag ends the walk.
template<typename Visit>
void walkMetaTags(const QString &Text, Visit visit)
{
    walkTags(Text, [&](qsizetype at) -> qsizetype {
        if (!tagAt(Text, at, u"<meta"))
            return at + 1;
        QList<TTagAttribute> attrs;
        const qsizetype end = ParseStartTag(Text, at, &attrs);
        if (end < 0)
            return Text.size();
        visit(at, end, attrs);
        return end;
    });
}

// Puts each META tag on a single line and moves its name attribute to the front: <meta content="x"
// name="y"> becomes <meta name="y" content="x">.
void metaPass(QString &Text)
{
    QString out;
    out.reserve(Text.size() + 64);
    qsizetype copied = 0;
    // An unfinished tag ends the pass; the rest stays.
    walkMetaTags(Text, [&](qsizetype at, qsizetype end, QList<TTagAttribute> attrs) {
        QString tag = Text.mid(at, end - at);
        tag.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\r', u' ').replace(u'\n', u' ');
        // Parsed again because a CR LF shrinks to one blank, which shifts the offsets found in
        // Text.
        ParseStartTag(tag, 0, &attrs);
        // Starts at the second attribute, since a name that is already first needs no move.
        for (qsizetype k = 1; k < attrs.size(); ++k) {
            const TTagAttribute &a = attrs[k];
            if (a.Name.compare(u"name", Qt::CaseInsensitive) != 0 || a.ValueStart == a.ValueEnd)
                continue;
            // The whole attribute travels, quotes and all: a value cut at its
            // first non-letter (or without its closing quote) corrupts the tag.
            const QString moved = tag.mid(a.Start, a.ValueEnd - a.Start);
            tag.remove(a.Start, a.ValueEnd - a.Start);
            // Five characters are "<meta". The moved part brings its separator along; if that is
            // not a blank, as after a quote with nothing behind it, one is added. The offsets in
            // attrs are stale from here on, hence the break.
            tag.insert(5, moved.startsWith(u' ') ? moved : u' ' % moved);
            break;
        }
        out += QStringView(Text).mid(copied, at - copied);
        out += tag;
        copied = end;
    });
    out += QStringView(Text).mid(copied);
    Text = std::move(out);
}

void commentPass(QString &Text)
{
    qsizetype i = Text.indexOf(u"><!--");
    while (i >= 0) {
        Text.insert(i + 1, QStringLiteral("\r\n"));
        // Past the ">", the two new characters and the four of "<!--".
        i = Text.indexOf(u"><!--", i + 7);
    }
}

// Drops plain TBODY tags from tables without THEAD or TFOOT. Open tables form a stack, so a THEAD
// in an inner table does not affect the outer one, and a table that is never closed keeps its
// tags.
void tablePass(QString &Text)
{
    struct Table
    {
        bool headOrFoot = false;
        // Position and length of the plain TBODY tags, start and end tags alike.
        QList<std::pair<qsizetype, qsizetype>> bodies;
    };
    QList<Table> open;
    QList<std::pair<qsizetype, qsizetype>> cuts;
    walkTags(Text, [&](qsizetype at) -> qsizetype {
        QStringView v = QStringView(Text).mid(at);
        if (tagAt(Text, at, u"<table")) {
            open.append(Table());
        } else if (tagAt(Text, at, u"</table")) {
            if (!open.isEmpty()) {
                Table t = open.takeLast();
                if (!t.headOrFoot)
                    cuts += t.bodies;
            }
        } else if (!open.isEmpty() && (tagAt(Text, at, u"<thead") || tagAt(Text, at, u"<tfoot"))) {
            open.last().headOrFoot = true;
        } else if (!open.isEmpty() && tagAt(Text, at, u"<tbody") && !v.startsWith(u"<tbody>", Qt::CaseInsensitive)) {
            // A TBODY with attributes carries something of its own: its table keeps its tags.
            open.last().headOrFoot = true;
        } else if (!open.isEmpty() && v.startsWith(u"<tbody>", Qt::CaseInsensitive)) {
            open.last().bodies.append({at, 7});
        } else if (!open.isEmpty() && v.startsWith(u"</tbody>", Qt::CaseInsensitive)) {
            open.last().bodies.append({at, 8});
        }
        return at + 1;
    });
    // An inner table closes first and hands in its cuts before the outer one's earlier positions.
    // Sorted and removed from the back, the remaining positions stay right.
    std::sort(cuts.begin(), cuts.end());
    for (auto it = cuts.crbegin(); it != cuts.crend(); ++it)
        Text.remove(it->first, it->second);
}

// The end (index after ">") of the first BODY start tag, or -1.
qsizetype bodyTagEnd(const QString &Text, qsizetype *Start = nullptr)
{
    // -1 stands for no BODY tag as well as for an unfinished one; Start is set only when there is
    // a tag, which tells the two apart.
    qsizetype found = -1;
    walkTags(Text, [&](qsizetype at) -> qsizetype {
        if (!tagAt(Text, at, u"<body"))
            return at + 1;
        found = ParseStartTag(Text, at, nullptr);
        if (Start)
            *Start = at;
        return Text.size();
    });
    return found;
}

} // namespace

// From is the index of "<". Returns the index behind the closing ">", or -1 if the text ends
// first; attributes read up to then stay in the list. For <a href="x"> at 0, the attribute has
// Start 2, NameStart 3, ValueStart 8 and ValueEnd 11, and the result is 12.
qsizetype ParseStartTag(const QString &Text, qsizetype From, QList<TTagAttribute> *Attributes)
{
    if (Attributes)
        Attributes->clear();
    const qsizetype n = Text.size();
    qsizetype i = From + 1;
    while (i < n && !isSourceBlank(Text[i]) && Text[i] != u'>' && Text[i] != u'/')
        ++i;
    while (i < n) {
        const qsizetype blank = i;
        while (i < n && (isSourceBlank(Text[i]) || Text[i] == u'/'))
            ++i;
        if (i >= n)
            return -1;
        if (Text[i] == u'>')
            return i + 1;
        TTagAttribute a;
        // Takes in one separator before the name, so that cutting from Start to ValueEnd leaves no
        // double blank.
        a.Start = i > blank ? i - 1 : i;
        a.NameStart = i;
        while (i < n && !isSourceBlank(Text[i]) && Text[i] != u'=' && Text[i] != u'>' && Text[i] != u'/')
            ++i;
        a.Name = Text.mid(a.NameStart, i - a.NameStart);
        // Blanks may stand before "=". If none follows, i stays behind the name and the blanks are
        // left for the next attribute.
        qsizetype j = i;
        while (j < n && isSourceBlank(Text[j]))
            ++j;
        a.ValueStart = a.ValueEnd = i;
        if (j < n && Text[j] == u'=') {
            ++j;
            while (j < n && isSourceBlank(Text[j]))
                ++j;
            if (j >= n)
                return -1;
            a.ValueStart = j;
            if (Text[j] == u'"' || Text[j] == u'\'') {
                // A ">" inside quotes does not end the tag. ValueStart and ValueEnd include the
                // quotes, Value does not.
                const qsizetype close = Text.indexOf(Text[j], j + 1);
                if (close < 0)
                    return -1;
                a.Value = Text.mid(j + 1, close - j - 1);
                i = close + 1;
            } else {
                i = j;
                // "/" does not end an unquoted value, so href=a/b is read whole.
                while (i < n && !isSourceBlank(Text[i]) && Text[i] != u'>')
                    ++i;
                a.Value = Text.mid(j, i - j);
            }
            a.ValueEnd = i;
        }
        if (Attributes)
            Attributes->append(a);
    }
    return -1;
}

void FormatSource(QString &Text)
{
    // Each pass searches afresh in the text the one before has left.
    metaPass(Text);
    commentPass(Text);
    tablePass(Text);
}

QString FormattedSource(QString Text)
{
    FormatSource(Text);
    return Text;
}

QString LfBreaks(const QString &Text)
{
    if (!Text.contains(u'\r'))
        return Text;
    QString s = Text;
    // CR LF goes first; otherwise it would turn into two line feeds.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return s;
}

// Expects LF breaks alone: an existing CR LF would come out as CR CR LF. Callers here run LfBreaks
// first.
QString WithBreaks(const QString &Text, const QString &Break)
{
    if (Break == u"\n")
        return Text;
    QString s = Text;
    return s.replace(u'\n', Break);
}

QList<std::pair<QString, QString>> MetaHttpEquivs(const QString &Text)
{
    QList<std::pair<QString, QString>> metas;
    walkMetaTags(Text, [&](qsizetype, qsizetype, const QList<TTagAttribute> &attrs) {
        QString equiv, content, charset;
        bool hasEquiv = false, hasCharset = false;
        for (const TTagAttribute &a : attrs) {
            if (!hasEquiv && a.Name.compare(u"http-equiv", Qt::CaseInsensitive) == 0) {
                equiv = a.Value;
                hasEquiv = true;
            } else if (a.Name.compare(u"content", Qt::CaseInsensitive) == 0 && content.isNull()) {
                // A null string means that no content was seen yet. An empty value is stored as a
                // non-null one, so that a second content attribute cannot replace it.
                content = a.Value.isNull() ? QStringLiteral("") : a.Value;
            } else if (!hasCharset && a.Name.compare(u"charset", Qt::CaseInsensitive) == 0) {
                charset = a.Value.trimmed();
                hasCharset = true;
            }
        }
        // <meta charset=x> declares what a content-type meta does.
        if (hasCharset && !charset.isEmpty())
            metas.append({QStringLiteral("content-type"), QStringLiteral("charset=") + charset});
        if (hasEquiv)
            metas.append({equiv, content});
    });
    return metas;
}

bool CaretAfterBodyTag(const QString &Text, int Line, int Column)
{
    // Line counts from 0, and a Line beyond the last one answers false.
    qsizetype caret = 0;
    for (int l = 0; l < Line; ++l) {
        const qsizetype nl = Text.indexOf(u'\n', caret);
        if (nl < 0)
            return false;
        caret = nl + 1;
    }
    caret += Column;
    qsizetype start = -1;
    const qsizetype end = bodyTagEnd(Text, &start);
    if (start < 0 || start >= caret)
        return false;
    // A body tag still being typed (no ">" yet) takes everything after it.
    return end < 0 || caret >= end;
}

std::optional<QString> BodyInnerSource(const QString &Text)
{
    const qsizetype end = bodyTagEnd(Text);
    if (end < 0)
        return std::nullopt;
    // The last "</body" counts, since scripts or comments further up may hold the same text.
    const qsizetype close = Text.lastIndexOf(u"</body", -1, Qt::CaseInsensitive);
    if (close >= end)
        return Text.mid(end, close - end);
    QString inner = Text.mid(end);
    const qsizetype html = inner.lastIndexOf(u"</html", -1, Qt::CaseInsensitive);
    // Without an end tag for BODY, a final "</html>" is cut off, provided that nothing but blanks
    // follows it.
    if (html >= 0 && inner.mid(html + 6).trimmed().startsWith(u'>') && inner.mid(html + 6).trimmed().size() == 1)
        inner.truncate(html);
    return inner;
}

std::optional<std::pair<qsizetype, qsizetype>> MarkedSelection(const QString &Marked, const QString &M1,
                                                               const QString &M2, const QString &Break)
{
    const QString t = WithBreaks(LfBreaks(FormattedSource(Marked)), Break);
    const qsizetype p1 = t.indexOf(M1);
    const qsizetype p2 = t.indexOf(M2);
    if (p1 < 0 || p2 < 0 || p2 < p1)
        return std::nullopt;
    // The range counts as if both markers were gone, so the end moves back by the first one's
    // length. In "ab[[cd]]ef" the markers stand at 2 and 6, which gives 2 and 4: "cd" in "abcdef".
    return std::make_pair(p1, p2 - M1.size());
}

} // namespace zb::metaeditor
