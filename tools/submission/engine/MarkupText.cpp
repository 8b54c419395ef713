#include "tools/submission/engine/MarkupText.h"

#include "shared/html/CharRefs.h"
#include "shared/html/HTMLParser.h"

QString StripHostPrefix(const QString &Text)
{
    QString s = Text;
    const qsizetype scheme = s.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        s = s.mid(scheme + 3);
    if (s.startsWith(QLatin1String("www"), Qt::CaseInsensitive)) {
        const qsizetype dot = s.indexOf(QLatin1Char('.'));
        if (dot >= 0 && dot < 5)
            s = s.mid(dot + 1);
    }
    return s;
}

QString PageKey(const QString &Link)
{
    QString key = Link.toLower();
    if (key.endsWith(QLatin1Char('/')))
        key.chop(1);
    return key.remove(QLatin1Char(' '));
}

QString JoinSiteUrl(const QString &SiteAddress, const QString &Link)
{
    QString site = SiteAddress;
    if (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site + (Link.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + Link;
}

namespace {

bool isLinkLead(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '<' || c == '>'; }
bool endsValue(char c) { return c == ' ' || c == '"' || c == '#' || c == '\'' || c == '(' || c == ')' || c == '>'; }

// "scheme://" at the start: letters, digits, "+", "-", "." after a letter.
bool hasScheme(const QString &Value)
{
    const qsizetype at = Value.indexOf(QLatin1String("://"));
    if (at < 1 || !Value.at(0).isLetter())
        return false;
    for (qsizetype i = 1; i < at; ++i) {
        const QChar c = Value.at(i);
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return false;
    }
    return true;
}

// Text starts with the host, followed by a path, a query or nothing.
bool startsWithHost(const QString &Text, const QString &Host)
{
    if (!Text.startsWith(Host, Qt::CaseInsensitive))
        return false;
    if (Text.size() == Host.size())
        return true;
    const QChar next = Text.at(Host.size());
    return next == QLatin1Char('/') || next == QLatin1Char('?');
}

QString resolveDots(QString value)
{
    value.replace(QLatin1String("/./"), QLatin1String("/"));
    qsizetype at;
    while ((at = value.indexOf(QLatin1String("/../"))) >= 0) {
        if (at == 0) {
            value.remove(1, 3);  // at the start only the "../" goes
            continue;
        }
        const qsizetype segment = value.lastIndexOf(QLatin1Char('/'), at - 1);
        value.remove(segment + 1, at + 4 - (segment + 1));
    }
    return value;
}

} // namespace

QStringList ExtractSiteLinks(const QByteArray &Html, const QString &SiteAddress, const QString &CurrentPath)
{
    const QString folder = CurrentPath.left(CurrentPath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString host = StripHostPrefix(SiteAddress);
    QString siteLower = SiteAddress.toLower();
    while (siteLower.startsWith(QLatin1Char('"')) || siteLower.startsWith(QLatin1Char('\'')))
        siteLower.remove(0, 1);
    if (siteLower.endsWith(QLatin1Char('/')))
        siteLower.chop(1);
    const QByteArray upper = Html.toUpper();
    QStringList links;
    for (const QByteArray &keyword : {QByteArray("HREF="), QByteArray("SRC="), QByteArray("URL=")}) {
        qsizetype at = 0;
        while ((at = upper.indexOf(keyword, at)) >= 0) {
            const qsizetype start = at;
            at += keyword.size();
            if (start == 0 || !isLinkLead(upper.at(start - 1)))
                continue;
            qsizetype p = at;
            while (p < Html.size() && (Html[p] == '\t' || Html[p] == '\n' || Html[p] == '\r' || Html[p] == ' '))
                ++p;
            if (p < Html.size() && (Html[p] == '"' || Html[p] == '\''))
                ++p;
            qsizetype end = p;
            while (end < Html.size() && !endsValue(Html[end]))
                ++end;
            QString value = QString::fromUtf8(Html.constData() + p, end - p);
            // Control characters and blanks inside a value (a line break in
            // a long attribute) are no part of the address.
            value.removeIf([](QChar c) { return c.unicode() <= ' '; });
            // Only an absolute address loses a leading "www." part: a
            // relative link such as "www.html" names a page. An absolute
            // address of another host is no page of this site, whatever
            // path its host name would make here.
            if (hasScheme(value) || value.startsWith(QLatin1String("//"))) {
                const QString rest = hasScheme(value) ? StripHostPrefix(value) : StripHostPrefix(value.mid(2));
                if (host.isEmpty() || !startsWithHost(rest, host))
                    continue;
                value = rest.mid(host.size());
            } else if (!host.isEmpty() && startsWithHost(value, host)) {
                value.remove(0, host.size());
            }
            if (!value.isEmpty() && !value.startsWith(QLatin1Char('/')))
                value.prepend(folder);
            value = resolveDots(value);
            if (value.isEmpty() || value.toLower() == siteLower || value.contains(QLatin1Char('#')))
                continue;
            if (value == QLatin1String(".") || value == QLatin1String("/") || value.startsWith(QLatin1Char('#'))
                || value.contains(QLatin1String("MAILTO"), Qt::CaseInsensitive) || value.contains(QLatin1Char(':')))
                continue;
            links.append(value);
        }
    }
    return links;
}

namespace {

// The value of a start tag's attribute (lower-case Name), quotes removed;
// the first of several wins, as in a browser. Null when the tag has none.
QByteArray attributeValue(const TTagNode *Node, QByteArrayView Name)
{
    for (const QByteArray &line : Node->Attributes()) {
        const qsizetype eq = line.indexOf('=');
        const QByteArrayView key = QByteArrayView(line).first(eq < 0 ? line.size() : eq);
        if (key.compare(Name, Qt::CaseInsensitive) == 0)
            return eq < 0 ? QByteArray("") : line.mid(eq + 1);
    }
    return QByteArray();
}

bool named(const TTagNode *Node, QByteArrayView Name)
{
    return QByteArrayView(Node->Name()).compare(Name, Qt::CaseInsensitive) == 0;
}

} // namespace

QStringList ExtractPageMeta(const QByteArray &Html)
{
    QString title, description, keywords;
    bool haveTitle = false, haveDescription = false, haveKeywords = false;
    THTMLParser parser;
    // Only the title's text is kept, and each element leaves the tree once
    // closed: a long page costs about its open elements. A title, a script
    // and a style sheet hold text, not markup, as in a browser: a "<title>"
    // in a script's string is no title.
    parser.KeepSourceRecords = false;
    parser.KeepTextIn = {QByteArrayLiteral("title")};
    parser.RawTextIn = {QByteArrayLiteral("title"), QByteArrayLiteral("script"), QByteArrayLiteral("style")};
    parser.ReleaseClosed = true;
    const TTagNode *openTitle = nullptr;
    parser.OnStartTag = [&](TCustomMLParser *, TTagNode *Node) {
        if (named(Node, "title"))
            openTitle = Node;
    };
    parser.OnTag = [&](TCustomMLParser *, TTagNode *Node) {
        if (named(Node, "title")) {
            title = ShownText(InnerText(Node));
            haveTitle = true;
            openTitle = nullptr;
        } else if (named(Node, "meta")) {
            // A name or an http-equiv of "description" or "keywords", in
            // any letter case; a later element wins.
            const QByteArray name = attributeValue(Node, "name").toLower();
            const QByteArray equiv = attributeValue(Node, "http-equiv").toLower();
            const auto is = [&](QByteArrayView Kind) { return name == Kind || equiv == Kind; };
            if (is("description")) {
                description = ShownText(attributeValue(Node, "content"));
                haveDescription = true;
            } else if (is("keywords")) {
                keywords = ShownText(attributeValue(Node, "content"));
                haveKeywords = true;
            }
        }
    };
    parser.Parse(Html);
    // A title the page never closed runs to the page's end; it is still
    // open, so still in the tree.
    if (openTitle) {
        title = ShownText(InnerText(openTitle));
        haveTitle = true;
    }
    QStringList meta;
    if (haveTitle)
        meta.append(QStringLiteral("title=") + title);
    if (haveDescription)
        meta.append(QStringLiteral("description=") + description);
    if (haveKeywords)
        meta.append(QStringLiteral("keywords=") + keywords);
    return meta;
}
