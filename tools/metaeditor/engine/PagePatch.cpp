/*
 * Turns a list of element changes into replacements of character ranges in the page's text.
 * PatchSource has scanSource list the elements with their offsets, picks one by class and ordinal,
 * and lets sameAsBefore compare it with the values from before the edit. attributeEdits and
 * PatchSource itself then collect TEdit ranges, which are sorted and spliced in one copy from
 * front to back. The offsets all refer to the unchanged source, so nothing may be altered before
 * that last step. A mismatch, an overlap or an unsupported change gives up the whole patch, so no
 * half-made text comes out.
 */
#include "tools/metaeditor/engine/PagePatch.h"

#include "tools/metaeditor/engine/PageSource.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <algorithm>

namespace zb::metaeditor {

namespace {

// Just the five blanks of HTML. QChar::isSpace would take a no-break space too and end tag names
// where a browser reads on.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// ASCII letters alone open a tag in HTML, so "<é" stays text.
bool isLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The attributes whose values the bridge reports for each class.
QStringList trackedAttributes(const QString &Class)
{
    // "name" stands first for a reason: a new name goes right after "<meta", where the removal of
    // another attribute may start as well. The insertion is then queued before the removal, the
    // stable sort keeps that order, and the overlap test in PatchSource accepts it; the other way
    // round it would refuse the patch.
    if (Class == u"META")
        return {QStringLiteral("name"), QStringLiteral("http-equiv"), QStringLiteral("content"), QStringLiteral("charset")};
    if (Class == u"IMG")
        return {QStringLiteral("alt"), QStringLiteral("src")};
    if (Class == u"HREF")
        return {QStringLiteral("href")};
    // For H, TITLE and "!" the attribute loops of sameAsBefore and attributeEdits do nothing;
    // their text is what gets compared.
    return {};
}

struct TSourceElement
{
    QString Class, Tag;
    // Offsets into the scanned text, End one past the last character.
    qsizetype Start = 0, End = 0; // the start tag, or the whole comment
    QList<TTagAttribute> Attrs;
    qsizetype InnerStart = -1, InnerEnd = -1; // TITLE: its text; "!": the comment's text
};

// What one pass over the source found. ByClass maps a class to indices into Elements, both in
// document order, so the element with ordinal 2 among the headings is Elements[ByClass["H"][2]].
struct TSourceScan
{
    QList<TSourceElement> Elements;
    QHash<QString, QList<int>> ByClass;
    qsizetype HeadClose = -1; // "</head"
    // The last META read decides; until one comes, the letter case of the first "</head" does.
    bool UpperMeta = false;   // the page writes "<META"
    bool XmlMeta = false;     // its META tags end with "/>"
};

// The element that starts a raw or escaped text: the text up to its end tag
// holds no tags.
bool rawTextTag(const QString &Tag)
{
    // A "<b>" inside a TITLE or a script's string must not count as an element, or the ordinals
    // would drift from the browser's.
    static const QStringList raw = {QStringLiteral("SCRIPT"),   QStringLiteral("STYLE"),   QStringLiteral("XMP"),
                                    QStringLiteral("IFRAME"),   QStringLiteral("NOEMBED"), QStringLiteral("NOFRAMES"),
                                    QStringLiteral("TEXTAREA"), QStringLiteral("TITLE")};
    return raw.contains(Tag);
}

// Index of the end tag "</Tag" (followed by a blank, "/" or ">") from From, or -1.
qsizetype findEndTag(const QString &Text, const QString &Tag, qsizetype From)
{
    const QString needle = u"</" % Tag;
    for (qsizetype i = Text.indexOf(needle, From, Qt::CaseInsensitive); i >= 0;
         i = Text.indexOf(needle, i + 1, Qt::CaseInsensitive)) {
        // A longer name such as "</titles>" does not end a TITLE; the search then goes on behind
        // it.
        const qsizetype after = i + needle.size();
        if (after >= Text.size() || isBlank(Text[after]) || Text[after] == u'>' || Text[after] == u'/')
            return i;
    }
    return -1;
}

// "</Tag" at At, followed by a blank, "/" or ">".
bool endTagAt(const QString &Text, qsizetype At, QStringView Tag)
{
    if (QStringView(Text).mid(At, 2) != u"</" || !QStringView(Text).mid(At + 2, Tag.size()).startsWith(Tag, Qt::CaseInsensitive))
        return false;
    const qsizetype after = At + 2 + Tag.size();
    return after >= Text.size() || isBlank(Text[after]) || Text[after] == u'>' || Text[after] == u'/';
}

const TTagAttribute *attributeOf(const TSourceElement &E, const QString &Name)
{
    for (const TTagAttribute &a : E.Attrs)
        if (a.Name.compare(Name, Qt::CaseInsensitive) == 0)
            return &a;
    return nullptr;
}

// Hops from "<" to "<", and each branch sets i behind what it has consumed. A tag that never
// finishes stops the scan with the elements found so far; the class counts then tell PatchSource
// whether the reading still agrees with the browser's.
TSourceScan scanSource(const QString &S)
{
    TSourceScan scan;
    const qsizetype n = S.size();
    bool started = false, ended = false;
    const auto add = [&](TSourceElement e) {
        // The size before the append is the index the element is about to get, and Class has to be
        // read before e is moved.
        scan.ByClass[e.Class].append(int(scan.Elements.size()));
        scan.Elements.append(std::move(e));
    };
    qsizetype i = S.indexOf(u'<');
    while (i >= 0 && i + 1 < n) {
        const QChar c1 = S[i + 1];
        if (QStringView(S).mid(i, 4) == u"<!--") {
            TSourceElement e;
            e.Class = e.Tag = QStringLiteral("!");
            e.Start = i;
            e.InnerStart = i + 4;
            // HTML takes "<!-->" and "<!--->" as complete, empty comments. Searching them for
            // "-->" would swallow the page up to the end of the next comment.
            if (QStringView(S).mid(i + 4).startsWith(u">")) {
                e.InnerEnd = i + 4;
                e.End = i + 5;
            } else if (QStringView(S).mid(i + 4).startsWith(u"->")) {
                e.InnerEnd = i + 4;
                e.End = i + 6;
            } else {
                // A comment that is never closed reaches to the end of the text.
                const qsizetype close = S.indexOf(u"-->", i + 4);
                e.InnerEnd = close < 0 ? n : close;
                e.End = close < 0 ? n : close + 3;
            }
            // Copied before e is moved into the list.
            const qsizetype next = e.End;
            // Comments before the first element and after "</html>" are the
            // document's own, outside the HTML element.
            if (started && !ended)
                add(std::move(e));
            i = S.indexOf(u'<', next);
            continue;
        }
        if (c1 == u'!' || c1 == u'?') {
            const qsizetype gt = S.indexOf(u'>', i);
            if (gt < 0)
                break;
            if (!QStringView(S).mid(i, 9).startsWith(u"<!doctype", Qt::CaseInsensitive) && started && !ended) {
                TSourceElement e; // a bogus comment
                e.Class = e.Tag = QStringLiteral("!");
                e.Start = i;
                e.End = gt + 1;
                // A "?" belongs to the comment's text, a "!" does not: "<?php x?>" reads "?php
                // x?", while "<!x>" reads "x".
                e.InnerStart = i + (c1 == u'?' ? 1 : 2);
                e.InnerEnd = gt;
                add(std::move(e));
            }
            i = S.indexOf(u'<', gt + 1);
            continue;
        }
        if (c1 == u'/') {
            const qsizetype gt = S.indexOf(u'>', i);
            if (gt < 0)
                break;
            // The first "</head" is kept, since new elements are inserted there; later ones are
            // ignored.
            if (scan.HeadClose < 0 && endTagAt(S, i, u"head")) {
                scan.HeadClose = i;
                // New head elements follow the page's letter case.
                if (!scan.ByClass.contains(QStringLiteral("META")))
                    scan.UpperMeta = S.mid(i + 2, 4) == u"HEAD";
            }
            if (endTagAt(S, i, u"html"))
                ended = true;
            i = S.indexOf(u'<', gt + 1);
            continue;
        }
        // A "<" before a blank or a digit, as in "a < b", is plain text.
        if (!isLetter(c1)) {
            i = S.indexOf(u'<', i + 1);
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && !isBlank(S[j]) && S[j] != u'>' && S[j] != u'/')
            ++j;
        const QString tag = S.mid(i + 1, j - i - 1).toUpper();
        TSourceElement e;
        e.Tag = tag;
        e.Start = i;
        e.End = ParseStartTag(S, i, &e.Attrs);
        if (e.End < 0)
            break;
        // Set by any start tag, with a class or without, so a comment between "<html>" and
        // "<head>" is listed.
        started = true;
        // The order decides where two classes fit: an IMG or a heading with an href keeps its own
        // class and is not counted under HREF.
        if (tag == u"META" || tag == u"TITLE" || tag == u"IMG")
            e.Class = tag;
        else if (tag.size() == 2 && tag[0] == u'H' && tag[1] >= u'1' && tag[1] <= u'6')
            e.Class = QStringLiteral("H");
        else if (attributeOf(e, QStringLiteral("href")))
            e.Class = QStringLiteral("HREF");
        if (tag == u"META") {
            scan.UpperMeta = S.mid(i + 1, 4) == u"META";
            // End is one past ">", so End - 2 is the character before it.
            scan.XmlMeta = S[e.End - 2] == u'/';
        }
        qsizetype next = e.End;
        if (rawTextTag(tag)) {
            const qsizetype close = findEndTag(S, tag, e.End);
            if (tag == u"TITLE") {
                e.InnerStart = e.End;
                e.InnerEnd = close < 0 ? n : close;
            }
            // Without an end tag the rest of the page is raw text. The element itself still
            // counts, but no further tag can follow.
            if (close < 0) {
                if (!e.Class.isEmpty())
                    add(std::move(e));
                break;
            }
            const qsizetype gt = S.indexOf(u'>', close);
            next = gt < 0 ? n : gt + 1;
        }
        if (!e.Class.isEmpty())
            add(std::move(e));
        i = S.indexOf(u'<', next);
    }
    return scan;
}

// The browser's innerText and the source differ in line breaks and runs of blanks, so both sides
// are collapsed before they are compared: "a \n b" and "a b" are equal.
QString collapsed(const QString &Text)
{
    return Text.simplified();
}

// The text of markup: tags and comments dropped, references decoded.
QString textOf(QStringView Markup)
{
    QString out;
    out.reserve(Markup.size());
    for (qsizetype i = 0; i < Markup.size(); ++i) {
        if (Markup[i] == u'<' && i + 1 < Markup.size() && (isLetter(Markup[i + 1]) || Markup[i + 1] == u'/' || Markup[i + 1] == u'!')) {
            const qsizetype close = Markup.mid(i).startsWith(u"<!--") ? Markup.indexOf(u"-->", i + 4) : Markup.indexOf(u'>', i);
            // An unfinished tag or comment drops the rest of the markup.
            if (close < 0)
                break;
            // Stops on the closing ">", which for a comment is two past the start of "-->"; the
            // loop's own step then leaves it.
            i = Markup.mid(i).startsWith(u"<!--") ? close + 2 : close;
            continue;
        }
        out += Markup[i];
    }
    // Decoding comes last, so that "&lt;b&gt;" gives the text "<b>" instead of being dropped as a
    // tag.
    return DecodeEntities(out);
}

QString escapeText(const QString &Text)
{
    QString s = Text;
    // "&" goes first; later it would escape the "&" of the new "&lt;" again.
    s.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
    return s;
}

QString escapeAttribute(const QString &Value, QChar Quote)
{
    QString s = Value;
    // Only "&" and the quote in use can be misread inside a quoted value; "<" and ">" stay as they
    // are.
    s.replace(u'&', QStringLiteral("&amp;"));
    s.replace(Quote, Quote == u'\'' ? QStringLiteral("&#39;") : QStringLiteral("&quot;"));
    return s;
}

// Replaces the source from Start up to End, End not included, with Text. Start == End inserts, an
// empty Text deletes.
struct TEdit
{
    qsizetype Start, End;
    QString Text;
};

// Returns a value so that it can stand before a comma: "return fail(...), std::nullopt" notes the
// reason and answers nothing.
bool fail(QString *Why, const QString &Text)
{
    if (Why)
        *Why = Text;
    return false;
}

// The element as read matches what the document had before the edit.
bool sameAsBefore(const QString &S, const TSourceElement &E, const TElementChange &C, qsizetype *InnerEnd)
{
    for (const QString &name : trackedAttributes(C.Class)) {
        const TTagAttribute *a = attributeOf(E, name);
        const auto before = C.BeforeAttrs.find(name);
        // An attribute must be present on both sides or missing on both; an empty value counts as
        // present.
        if (!a != (before == C.BeforeAttrs.end()))
            return false;
        if (!a)
            continue;
        bool known = true;
        // With a reference the table does not know, the value the browser saw cannot be worked
        // out, so the element is refused even if the texts happen to match.
        if (LfBreaks(DecodeEntities(a->Value, &known)) != *before || !known)
            return false;
    }
    if (C.Class == u"TITLE")
        return LfBreaks(DecodeEntities(QStringView(S).mid(E.InnerStart, E.InnerEnd - E.InnerStart))) == C.BeforeText;
    // References are not decoded inside comments, so the text is compared as written.
    if (C.Class == u"!")
        return LfBreaks(S.mid(E.InnerStart, E.InnerEnd - E.InnerStart)) == C.BeforeText;
    // Sets InnerEnd to the start of the end tag, which PatchSource needs to replace the content.
    // Other elements with an href, such as AREA, leave it at -1.
    if (C.Class == u"H" || (C.Class == u"HREF" && E.Tag == u"A")) {
        // A heading ends at any heading's end tag.
        qsizetype close = -1;
        if (C.Class == u"H") {
            static const QRegularExpression end(QStringLiteral("</h[1-6][\\s/>]"), QRegularExpression::CaseInsensitiveOption);
            close = S.indexOf(end, E.End);
        } else {
            close = findEndTag(S, QStringLiteral("a"), E.End);
        }
        // Without an end tag there is no telling where the content stops.
        if (close < 0)
            return false;
        *InnerEnd = close;
        return collapsed(textOf(QStringView(S).mid(E.End, close - E.End))) == collapsed(C.BeforeText);
    }
    return true;
}

// The edits of one attribute change in a start tag.
void attributeEdits(const QString &S, const TSourceElement &E, const TElementChange &C, QList<TEdit> &Edits,
                    const QString &Break)
{
    for (const QString &name : trackedAttributes(C.Class)) {
        const bool had = C.BeforeAttrs.contains(name), has = C.AfterAttrs.contains(name);
        // Unchanged means missing on both sides, or present on both with equal values.
        if (had == has && (!has || C.BeforeAttrs[name] == C.AfterAttrs[name]))
            continue;
        // sameAsBefore has passed by now, so this is null exactly when the attribute was missing
        // before the edit.
        const TTagAttribute *a = attributeOf(E, name);
        const QString value = has ? WithBreaks(LfBreaks(C.AfterAttrs[name]), Break) : QString();
        if (a && !has) {
            // Start includes one separator before the name, so dropping alt from <img alt="x"
            // src="y"> leaves <img src="y">.
            Edits.append({a->Start, a->ValueEnd, QString()});
        } else if (a && a->ValueStart == a->ValueEnd) {
            // A bare name, as in <img alt>, gets its "=" and value right behind it.
            Edits.append({a->ValueEnd, a->ValueEnd, u"=\"" % escapeAttribute(value, u'"') % u'"'});
        } else if (a) {
            // ValueStart points at the opening quote if there is one. The page's own quote is
            // kept, and an unquoted value gains double quotes: alt=cat changed to my cat becomes
            // alt="my cat".
            const QChar open = S[a->ValueStart];
            const QChar quote = open == u'"' || open == u'\'' ? open : QChar(u'"');
            Edits.append({a->ValueStart, a->ValueEnd, quote % escapeAttribute(value, quote) % quote});
        } else {
            // A new attribute goes before the tag's end (a META name first).
            qsizetype at = E.End - 1;
            if (at > E.Start && S[at - 1] == u'/')
                --at;
            while (at > E.Start && isBlank(S[at - 1]))
                --at;
            // Five characters are "<meta"; the name goes directly behind them.
            if (C.Class == u"META" && name == u"name")
                at = E.Start + 5;
            Edits.append({at, at, u' ' % name % u"=\"" % escapeAttribute(value, u'"') % u'"'});
        }
    }
}

QString newElementText(const TElementChange &C, const TSourceScan &Scan, const QString &Break)
{
    // Only the tag names follow the page's letter case; attribute names are written in lower case.
    const auto tag = [&](const char *Lower) {
        const QString t = QLatin1String(Lower);
        return Scan.UpperMeta ? t.toUpper() : t;
    };
    if (C.Class == u"TITLE")
        return u'<' % tag("title") % u'>' % WithBreaks(LfBreaks(escapeText(C.AfterText)), Break) % u"</" % tag("title") % u'>';
    QString s = u'<' % tag("meta");
    // A fixed order, with missing attributes left out: name and content alone give <meta name="a"
    // content="b">.
    for (const char *name : {"name", "http-equiv", "content", "charset"}) {
        const auto v = C.AfterAttrs.find(QLatin1String(name));
        if (v != C.AfterAttrs.end())
            s += u' ' % QLatin1String(name) % u"=\"" % escapeAttribute(WithBreaks(LfBreaks(*v), Break), u'"') % u'"';
    }
    return s + (Scan.XmlMeta ? QStringLiteral(" />") : QStringLiteral(">"));
}

// The index behind the nearest CR or LF before At, or 0 on the first line.
qsizetype lineStart(const QString &S, qsizetype At)
{
    qsizetype i = At;
    while (i > 0 && S[i - 1] != u'\n' && S[i - 1] != u'\r')
        --i;
    return i;
}

} // namespace

QString DecodeEntities(QStringView Text, bool *Known)
{
    // Names are looked up by exact letter case, so "&AMP;" is unknown here.
    static const QHash<QString, char32_t> named = {
        {QStringLiteral("amp"), U'&'},       {QStringLiteral("lt"), U'<'},        {QStringLiteral("gt"), U'>'},
        {QStringLiteral("quot"), U'"'},      {QStringLiteral("apos"), U'\''},     {QStringLiteral("nbsp"), 0xA0},
        {QStringLiteral("copy"), 0xA9},      {QStringLiteral("reg"), 0xAE},       {QStringLiteral("trade"), 0x2122},
        {QStringLiteral("laquo"), 0xAB},     {QStringLiteral("raquo"), 0xBB},     {QStringLiteral("para"), 0xB6},
        {QStringLiteral("sect"), 0xA7},      {QStringLiteral("middot"), 0xB7},    {QStringLiteral("mdash"), 0x2014},
        {QStringLiteral("ndash"), 0x2013},   {QStringLiteral("hellip"), 0x2026},  {QStringLiteral("lsquo"), 0x2018},
        {QStringLiteral("rsquo"), 0x2019},   {QStringLiteral("ldquo"), 0x201C},   {QStringLiteral("rdquo"), 0x201D},
        {QStringLiteral("bull"), 0x2022},    {QStringLiteral("deg"), 0xB0},       {QStringLiteral("euro"), 0x20AC},
        {QStringLiteral("pound"), 0xA3},     {QStringLiteral("times"), 0xD7},     {QStringLiteral("shy"), 0xAD},
    };
    if (Known)
        *Known = true;
    // One pass that never looks at its own output again: "&amp;lt;" becomes "&lt;" and not "<".
    QString out;
    out.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (Text[i] != u'&') {
            out += Text[i];
            continue;
        }
        const qsizetype semi = Text.indexOf(u';', i + 1);
        // Looks at references of one to eleven characters. A stray "&" whose next ";" is further
        // off, or missing, is copied as it is and leaves Known alone.
        if (semi > i + 1 && semi - i <= 12) {
            const QStringView ref = Text.mid(i + 1, semi - i - 1);
            char32_t cp = 0;
            bool ok = false;
            if (ref.startsWith(u'#')) {
                const bool hex = ref.size() > 1 && (ref[1] == u'x' || ref[1] == u'X');
                cp = char32_t(ref.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10));
                // Browsers turn the codes 0x80 to 0x9F into other characters, so "&#150;" is not
                // decoded but reported as unknown.
                ok = ok && cp > 0 && cp <= 0x10FFFF && (cp < 0x80 || cp > 0x9F);
            } else if (const auto it = named.find(ref.toString()); it != named.end()) {
                cp = *it;
                ok = true;
            }
            if (ok) {
                out += QString::fromUcs4(&cp, 1);
                i = semi;
                continue;
            }
            // Letters, digits and "#" alone look like a reference; "& b;" has a blank and is taken
            // for plain text.
            bool word = !ref.isEmpty();
            for (QChar c : ref)
                word = word && (c.isLetterOrNumber() || c == u'#');
            if (word && Known)
                *Known = false;
        }
        // Just the "&" is written here; what follows it is copied by the next rounds.
        out += u'&';
    }
    return out;
}

QList<TElementChange> ElementChangesFromVariant(const QVariantList &Changes)
{
    const auto attrs = [](const QVariant &V) {
        QMap<QString, QString> m;
        const QVariantMap map = V.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            m.insert(it.key(), it.value().toString());
        return m;
    };
    QList<TElementChange> out;
    for (const QVariant &v : Changes) {
        const QVariantMap m = v.toMap();
        TElementChange c;
        const QString what = m.value(QStringLiteral("what")).toString();
        // Any other word, or none, counts as a change.
        c.What = what == u"removed" ? TElementChange::Removed : what == u"added" ? TElementChange::Added : TElementChange::Changed;
        c.Class = m.value(QStringLiteral("cls")).toString();
        c.Tag = m.value(QStringLiteral("tag")).toString();
        // A missing ordinal becomes -1, which PatchSource refuses for changed and removed
        // elements.
        c.Ordinal = m.value(QStringLiteral("ord"), -1).toInt();
        c.InHead = m.value(QStringLiteral("inHead")).toBool();
        const QVariantMap before = m.value(QStringLiteral("before")).toMap();
        const QVariantMap after = m.value(QStringLiteral("after")).toMap();
        c.BeforeAttrs = attrs(before.value(QStringLiteral("attrs")));
        c.AfterAttrs = attrs(after.value(QStringLiteral("attrs")));
        c.BeforeText = before.value(QStringLiteral("text")).toString();
        c.AfterText = after.value(QStringLiteral("text")).toString();
        c.BeforeInner = before.value(QStringLiteral("inner")).toString();
        c.AfterInner = after.value(QStringLiteral("inner")).toString();
        out.append(std::move(c));
    }
    return out;
}

std::optional<QString> PatchSource(const QString &Source, const QList<TElementChange> &Changes,
                                   const QMap<QString, int> &Counts, const QString &Break, QString *Why)
{
    // No scan and no comparison: without changes the text comes back as it is.
    if (Changes.isEmpty())
        return Source;
    const TSourceScan scan = scanSource(Source);
    QList<TEdit> edits;
    QList<TEdit> added;
    for (const TElementChange &c : Changes) {
        if (c.What == TElementChange::Added) {
            // New elements are placed before "</head", so they must be a META or TITLE of the
            // head, and the source must write that end tag.
            if (!c.InHead || (c.Class != u"META" && c.Class != u"TITLE") || scan.HeadClose < 0)
                return fail(Why, QStringLiteral("a new %1 element outside the head").arg(c.Tag)), std::nullopt;
            added.append({scan.HeadClose, scan.HeadClose, newElementText(c, scan, Break)});
            continue;
        }
        const QList<int> of = scan.ByClass.value(c.Class);
        // A class missing from Counts gives -1, which no list size equals, so it is refused as
        // well.
        if (of.size() != Counts.value(c.Class, -1) || c.Ordinal < 0 || c.Ordinal >= of.size())
            return fail(Why, QStringLiteral("the page's %1 elements are read otherwise").arg(c.Tag)), std::nullopt;
        const TSourceElement &e = scan.Elements[of[c.Ordinal]];
        qsizetype innerEnd = -1;
        // Equal counts do not prove equal order; the tag catches, say, an H2 where an H3 was
        // expected.
        if (e.Tag != c.Tag || !sameAsBefore(Source, e, c, &innerEnd))
            return fail(Why, QStringLiteral("a %1 element differs from the page as read").arg(c.Tag)), std::nullopt;
        if (c.What == TElementChange::Removed) {
            if (c.Class != u"META")
                return fail(Why, QStringLiteral("a removed %1 element").arg(c.Tag)), std::nullopt;
            // A tag alone on its line goes with its line.
            const qsizetype from = lineStart(Source, e.Start);
            qsizetype to = e.End;
            while (to < Source.size() && (Source[to] == u' ' || Source[to] == u'\t'))
                ++to;
            const bool alone = QStringView(Source).mid(from, e.Start - from).trimmed().isEmpty()
                               && (to == Source.size() || Source[to] == u'\r' || Source[to] == u'\n');
            if (alone) {
                // Takes one line break, be it CR LF, CR or LF, so a blank line that follows stays.
                if (to < Source.size() && Source[to] == u'\r')
                    ++to;
                if (to < Source.size() && Source[to] == u'\n')
                    ++to;
                edits.append({from, to, QString()});
            } else {
                edits.append({e.Start, e.End, QString()});
            }
            continue;
        }
        attributeEdits(Source, e, c, edits, Break);
        // The title's text is escaped, while a comment's text and inner HTML go in as they are.
        if (c.Class == u"TITLE" && c.BeforeText != c.AfterText)
            edits.append({e.InnerStart, e.InnerEnd, WithBreaks(LfBreaks(escapeText(c.AfterText)), Break)});
        else if (c.Class == u"!" && c.BeforeText != c.AfterText)
            edits.append({e.InnerStart, e.InnerEnd, WithBreaks(LfBreaks(c.AfterText), Break)});
        else if ((c.Class == u"H" || c.Class == u"HREF") && c.BeforeInner != c.AfterInner) {
            // An inner HTML change on an element for which sameAsBefore found no content range.
            if (innerEnd < 0)
                return fail(Why, QStringLiteral("the content of a %1 element").arg(c.Tag)), std::nullopt;
            edits.append({e.End, innerEnd, WithBreaks(LfBreaks(c.AfterInner), Break)});
        }
    }
    std::stable_sort(edits.begin(), edits.end(), [](const TEdit &a, const TEdit &b) { return a.Start < b.Start; });
    // In sorted order, comparing neighbours is enough. A heading's new content over 10 to 50 and a
    // new href inside it at 14 collide, as 14 < 50, and the patch is refused.
    for (qsizetype k = 1; k < edits.size(); ++k)
        if (edits[k].Start < edits[k - 1].End)
            return fail(Why, QStringLiteral("changes inside one another")), std::nullopt;
    // New elements of the head: on lines of their own before "</head>" when
    // it starts its line, with the indentation of the line above.
    if (!added.isEmpty()) {
        const qsizetype at = scan.HeadClose;
        const qsizetype from = lineStart(Source, at);
        QString text;
        if (QStringView(Source).mid(from, at - from).trimmed().isEmpty() && from > 0) {
            // Steps back over the break that ends the line above, two characters for CR LF and
            // otherwise one, to find where that line starts.
            const qsizetype above = lineStart(Source, from - (from >= 2 && Source[from - 2] == u'\r' && Source[from - 1] == u'\n' ? 2 : 1));
            qsizetype indent = above;
            while (indent < from && (Source[indent] == u' ' || Source[indent] == u'\t'))
                ++indent;
            for (const TEdit &a : added)
                text += Source.mid(above, indent - above) + a.Text + Break;
            // An edit that ends exactly at from, such as the removal of the line above, is no
            // conflict. One that reaches across would swallow the insertion.
            for (const TEdit &e : edits)
                if (e.Start < from && e.End > from)
                    return fail(Why, QStringLiteral("changes inside one another")), std::nullopt;
            edits.append({from, from, text});
        } else {
            // "</head" shares its line with other text or is on the first line: the new elements
            // go right before it without breaks.
            for (const TEdit &a : added)
                text += a.Text;
            edits.append({at, at, text});
        }
        // The insertion was appended last, so it has to be sorted into its place for the copy
        // below.
        std::stable_sort(edits.begin(), edits.end(), [](const TEdit &a, const TEdit &b) { return a.Start < b.Start; });
    }
    QString out;
    out.reserve(Source.size() + 256);
    qsizetype copied = 0;
    for (const TEdit &e : edits) {
        // Copies the untouched stretch between the last edit and this one.
        out += QStringView(Source).mid(copied, e.Start - copied);
        out += e.Text;
        copied = std::max(copied, e.End);
    }
    out += QStringView(Source).mid(copied);
    return out;
}

} // namespace zb::metaeditor
