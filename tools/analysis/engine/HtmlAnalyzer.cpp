#include "tools/analysis/engine/HtmlAnalyzer.h"
#include "tools/analysis/engine/TextUtil.h"
#include "tools/searchengine/PageText.h"

#include <QtCore/QDebug>
#include <QtCore/QUrl>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <malloc.h>

namespace zb::analysis {

// --- tree and text helpers ---------------------------------------------------

QByteArrayView AttributeView(const THierarchyNode *Node, QByteArrayView Name)
{
    if (!Node)
        return {};
    for (const QByteArray &line : Node->Attributes()) {
        const qsizetype eq = line.indexOf('=');
        if (eq == Name.size() && EqualsNoCase(QByteArrayView(line.constData(), eq), Name))
            return QByteArrayView(line).sliced(eq + 1);
    }
    return {};
}

QByteArray AttributeValue(const THierarchyNode *Node, QByteArrayView Name)
{
    if (!Node)
        return {};
    for (const QByteArray &line : Node->Attributes()) {
        const qsizetype eq = line.indexOf('=');
        if (eq == Name.size() && EqualsNoCase(QByteArrayView(line.constData(), eq), Name))
            return line.mid(eq + 1);
    }
    return {};
}

void FindAll(const THierarchyNode *From, const QByteArray &Name, std::vector<const THierarchyNode *> &Out)
{
    Out.clear();
    if (!From)
        return;
    const bool any = Name.isEmpty() || Name == "*";
    WalkBelow(From, [&](const THierarchyNode *n) {
        if (any || EqualsNoCase(n->Name(), Name))
            Out.push_back(n);
        return true;
    });
}

QByteArray NodeText(const THierarchyNode *Node) { return InnerText(Node); }

QByteArray NodeText(const THierarchyNode *Node, const TSkipNode &Skip) { return InnerText(Node, Skip); }

QByteArray InnerHtml(const THierarchyNode *Node) { return InnerHtml(Node, TSkipNode()); }

QByteArray InnerHtml(const THierarchyNode *Node, const TSkipNode &Skip)
{
    QByteArray out;
    if (!Node)
        return out;
    for (int i = 0; i < Node->GetCount(); ++i) {
        const THierarchyNode *child = Node->GetItem(i);
        if (!Skip || !Skip(child))
            out += NodeToText(child, Skip);
    }
    return out;
}

bool IsElement(const THierarchyNode *Node, QByteArrayView Name)
{
    return Node->Kind() == nkElement && EqualsNoCase(Node->Name(), Name);
}

QByteArray StripTags(const QByteArray &Text)
{
    QByteArray out;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype lt = Text.indexOf('<', pos);
        if (lt < 0)
            break;
        const QByteArray piece = DelphiTrim(Text.mid(pos, lt - pos));
        if (!piece.isEmpty()) {
            out += ' ';
            out += piece;
        }
        const qsizetype gt = Text.indexOf('>', lt + 1);
        pos = gt < 0 ? Text.size() : gt + 1;
    }
    if (pos < Text.size()) {
        QByteArray rest = Text.mid(pos);
        const qsizetype gt = rest.indexOf('>');
        if (gt >= 0)
            rest = rest.mid(gt + 1);
        out += rest;
    }
    return DelphiTrim(out);
}

QByteArray TextFormater(const QByteArray &Text)
{
    QByteArray out = Text;
    out.replace(",", ",<wbr>");
    out.replace(".", ".<wbr>");
    return out;
}

bool BreakHintedLine(QStringView Id)
{
    for (const char *id : {"TTL_TITLE_@TTL@", "MDS_DESCRIP_@TTL@", "MKW_KEYWORDS_@TTL@", "HEA_HEADER_@TTL@",
                           "HE2_HEADER2_@TTL@"})
        if (Id == QLatin1String(id))
            return true;
    return false;
}

std::optional<qint32> ParseHtmlColour(const QByteArray &Value)
{
    static const struct
    {
        const char *name;
        qint32 rgb;
    } names[] = {{"black", 0x000000},  {"silver", 0xC0C0C0}, {"gray", 0x808080},   {"white", 0xFFFFFF},
                 {"maroon", 0x800000}, {"red", 0xFF0000},    {"purple", 0x800080}, {"fuchsia", 0xFF00FF},
                 {"green", 0x008000},  {"lime", 0x00FF00},   {"olive", 0x808000},  {"yellow", 0xFFFF00},
                 {"navy", 0x000080},   {"blue", 0x0000FF},   {"teal", 0x008080},   {"aqua", 0x00FFFF}};
    if (Value.isEmpty())
        return std::nullopt;
    if (Value.size() <= 7 && Value[0] != '#')
        for (const auto &n : names)
            if (EqualsNoCase(Value, n.name))
                return n.rgb;
    QByteArray v = Value;
    v.replace('#', '$');
    bool ok = false;
    const qint32 r = ParseDelphiInt(DelphiTrim(v), &ok);
    if (!ok)
        return std::nullopt;
    return r;
}

TUrlParts ParseUrl(const QByteArray &Url)
{
    TUrlParts p;
    QByteArray rest = Url;
    const qsizetype scheme = Url.indexOf("://");
    const qsizetype firstSlash = Url.indexOf('/');
    if (scheme > 0 && scheme <= firstSlash) {
        p.Proto = Url.left(scheme);
        rest = Url.mid(scheme + 3);
    } else if (Url.size() > 7 && EqualsNoCase(Url.left(7), "mailto:")) {
        p.Proto = "mailto";
        p.Host = Url.mid(7);
        return p;
    } else if (Url.startsWith('/')) {
        p.Proto = "http";
        p.Path = Url;
        return p;
    }
    qsizetype cut = rest.size();
    for (qsizetype i = 0; i < rest.size(); ++i)
        if (rest[i] == '/' || rest[i] == '?') {
            cut = i;
            break;
        }
    p.Path = rest.mid(cut);
    QByteArray hostPart = rest.left(cut);
    const qsizetype at = hostPart.lastIndexOf('@');
    if (at >= 0) {
        const QByteArray user = hostPart.left(at);
        const qsizetype colon = user.indexOf(':');
        p.User = colon < 0 ? user : user.left(colon);
        p.Password = colon < 0 ? QByteArray() : user.mid(colon + 1);
        hostPart = hostPart.mid(at + 1);
    }
    const qsizetype colon = hostPart.indexOf(':');
    if (colon >= 0) {
        p.Port = hostPart.mid(colon + 1);
        hostPart = hostPart.left(colon);
    }
    p.Host = hostPart;
    return p;
}

QByteArray StripBlocks(const QByteArray &Text, const QByteArray &StartMarker, const QByteArray &EndMarker)
{
    const QByteArray start = LowerAscii(StartMarker), end = LowerAscii(EndMarker);
    QByteArray out;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype s = IndexOfNoCase(Text, start, pos);
        if (s < 0)
            break;
        if (out.isNull())
            out.reserve(Text.size());
        out += QByteArrayView(Text.constData() + pos, s - pos);
        const qsizetype e = IndexOfNoCase(Text, end, s + start.size());
        if (e < 0) {
            // A block that never ends runs to the end of the text.
            return out;
        }
        pos = e + end.size();
    }
    // No start marker remains: the text began inside a block when an end
    // marker still follows.
    const qsizetype e = IndexOfNoCase(Text, end, pos);
    if (e >= 0)
        pos = e + end.size();
    if (pos == 0)
        return Text; // nothing to strip: the text is shared, not copied
    out += QByteArrayView(Text.constData() + pos, Text.size() - pos);
    return out;
}

QByteArray CollectBlocks(const QByteArray &Text, const QByteArray &StartMarker, const QByteArray &EndMarker)
{
    const QByteArray start = LowerAscii(StartMarker), end = LowerAscii(EndMarker);
    QByteArray out;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype s = IndexOfNoCase(Text, start, pos);
        if (s < 0)
            break;
        const qsizetype from = s + start.size();
        const qsizetype e = IndexOfNoCase(Text, end, from);
        if (e < 0)
            break;
        out += ' ';
        out += QByteArrayView(Text.constData() + from, e - from);
        pos = e + end.size();
    }
    return DelphiTrim(out);
}

// --- the analyser ------------------------------------------------------------

namespace {

// A page's analysis makes and lets go several copies of the page and its
// texts (the tree's texts, the areas' normal forms, the page without
// comments and scripts). With the allocator's first settings a block over
// 128 KB is mapped afresh and given back to the system when freed, and the
// heap's top beyond twice that is given back too, so that every large page
// paid for its memory being zeroed and faulted in again: a 5 MB page cost
// 1.3-3.6 times as much a byte as 50 KB pages. The allocator raises these
// limits by itself only after a freed block of that size, up to 32 MB and
// 64 MB: they are set there at once.
void keepLargeBlocks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    });
}

// "." and the class name in lower case, as the style rules are looked up,
// written into Key (its room kept from call to call).
const QByteArray &classKey(QByteArrayView Class, QByteArray &Key)
{
    Key.resize(Class.size() + 1);
    char *p = Key.data();
    p[0] = '.';
    for (qsizetype i = 0; i < Class.size(); ++i)
        p[i + 1] = LowerAsciiChar(Class[i]);
    return Key;
}

} // namespace

THTMLAnaliser::THTMLAnaliser() : m_parser(std::make_unique<THTMLParser>())
{
    keepLargeBlocks();
    // The analyser's tag parser keeps a CDATA section's leading blanks.
    m_parser->KeepCDataLeadingSpace = true;
    // An analyser reads page after page on its thread: the last page's
    // nodes serve the next one.
    m_parser->SpareBytes = kSpareNodeBytes;
}

THTMLAnaliser::~THTMLAnaliser() = default;

void THTMLAnaliser::Log(const QString &Text)
{
    if (OnLog)
        OnLog(this, Text);
    else
        qWarning().noquote() << Text;
}

void THTMLAnaliser::SetPageUrl(const QByteArray &Url)
{
    m_depth = 0;
    m_pageName.clear();
    m_dirName.clear();
    // An address that names its scheme keeps it: "http://" in front of
    // "https://..." would make the scheme the host.
    m_pageUrl = Url.contains("://") ? Url : "http://" + Url;
    m_base = QUrl();
    m_ownAddress.reset();
    m_baseOrigin.clear();
    m_baseFolder.clear();
    const TUrlParts parts = ParseUrl(m_pageUrl);
    m_host = parts.Host;
    QByteArray path = parts.Path;
    if (!path.isEmpty() && !path.contains('.') && !path.endsWith('/'))
        path += '/';
    qsizetype pos = 0;
    QByteArray candidate;
    for (;;) {
        const qsizetype slash = path.indexOf('/', pos);
        if (slash < 0)
            break;
        ++m_depth;
        candidate = path.mid(pos, slash - pos);
        pos = slash + 1;
    }
    m_pageName = path.mid(pos);
    m_dirName = candidate;
}

void THTMLAnaliser::SetLocalFileName(const QByteArray &Path)
{
    if (!Path.contains('.'))
        return;
    const qsizetype cut = std::max(Path.lastIndexOf('\\'), Path.lastIndexOf('/'));
    m_pageName = Path.mid(cut + 1);
}

void THTMLAnaliser::HandleTag(TTagNode *Node)
{
    if (EqualsNoCase(Node->Name(), "title")) {
        ++m_titleCount;
        // The title as a browser shows it: "&#8212;" a dash, "<wbr>" nothing.
        // A title nested in it was read as it closed, before this one.
        m_title += PageTextShown(InnerHtml(Node, [](const THierarchyNode *n) { return IsElement(n, "title"); }));
        m_title += ' ';
    }
    if (!EqualsNoCase(Node->Name(), "meta"))
        return;
    static const char *const kinds[5] = {"description", "keywords", "refresh", "author", "robots"};
    for (const char *attribute : {"name", "http-equiv"}) {
        const QByteArray value = AttributeValue(Node, attribute);
        for (int k = 0; k < 5; ++k)
            if (EqualsNoCase(value, kinds[k])) {
                ++m_metaCount[k];
                m_meta[k] += AttributeView(Node, "content");
                m_meta[k] += ' ';
            }
    }
}

void THTMLAnaliser::AnalysePage(const QByteArray &Source)
{
    m_totWords = m_totOcc = m_totExact = m_totCase = m_totPartial = m_totRep = m_totFreq = 0;
    m_totProm = 0;
    m_totAreas = 0;
    m_repetition = false;
    m_title.clear();
    m_titleCount = 0;
    for (int k = 0; k < 5; ++k) {
        m_meta[k].clear();
        m_metaCount[k] = 0;
    }
    m_body.clear();
    m_inlineStyle.clear();
    m_styleSheetHref.clear();
    m_internalLinks.clear();
    m_internalAnchors.clear();
    m_externalAnchors.clear();
    m_css.Clear();
    m_cssParsed = false;
    m_source = Source;

    m_parser->OnTag = [this](TCustomMLParser *, TTagNode *node) { HandleTag(node); };
    // No measure reads an element's source record: the tree is built without.
    m_parser->KeepSourceRecords = false;
    m_parser->Parse(m_source);
    m_elements.clear();
    m_withClass.clear();
    m_facts.reset();
    m_areas.clear();
    m_paddedSource.clear();
    m_bodyNormal.reset();
    IndexElements();


    std::vector<const THierarchyNode *> found;
    found = Elements("body");
    if (!found.empty()) {
        m_body = NodeText(found.front());
        ReplaceNbsp(m_body);
    }
    // A style sheet nested in another one is read for itself, after it.
    const auto styleSheet = [](const THierarchyNode *n) {
        return IsElement(n, "style") && EqualsNoCase(AttributeValue(n, "type"), "text/css");
    };
    found = Elements("style");
    for (const THierarchyNode *n : found)
        if (styleSheet(n))
            m_inlineStyle += InnerHtml(n, styleSheet);
    found = Elements("link");
    for (const THierarchyNode *n : found)
        if (EqualsNoCase(AttributeValue(n, "rel"), "stylesheet")) {
            m_styleSheetHref = AttributeValue(n, "href");
            break;
        }
    m_title = DelphiTrim(m_title);
    m_meta[0] = DelphiTrim(m_meta[0]);
    CollectLinks();
}

const std::vector<const THierarchyNode *> &THTMLAnaliser::Elements(const QByteArray &LowerName) const
{
    static const std::vector<const THierarchyNode *> none;
    const auto it = m_elements.constFind(LowerName);
    return it == m_elements.constEnd() ? none : *it;
}

void THTMLAnaliser::IndexElements()
{
    // Depth first, a node before its children (document order). Element
    // names repeat: each is lower-cased into one buffer and looked up there,
    // so an element costs no allocation of its own.
    QByteArray lower;
    const char *lastName = nullptr;
    std::vector<const THierarchyNode *> *lastList = nullptr;
    WalkBelow(m_parser->Root(), [&](const THierarchyNode *n) {
        if (n->Kind() != nkElement)
            return true;
        const QByteArray &name = n->Name();
        // The parser shares one copy of each name: the same bytes, the same list.
        if (!lastList || name.constData() != lastName) {
            lower.resize(name.size());
            for (qsizetype i = 0; i < name.size(); ++i)
                lower[i] = LowerAsciiChar(name[i]);
            auto it = m_elements.find(lower);
            if (it == m_elements.end())
                it = m_elements.insert(QByteArray(lower.constData(), lower.size()), {});
            lastList = &*it;
            lastName = name.constData();
        }
        lastList->push_back(n);
        // The first "class" line decides, as AttributeValue reads it.
        for (const QByteArray &line : n->Attributes()) {
            if (line.size() >= 6 && line.indexOf('=') == 5
                && EqualsNoCase(QByteArrayView(line.constData(), 5), "class")) {
                if (line.size() > 6)
                    m_withClass.push_back(n);
                break;
            }
        }
        return true;
    });
}

void THTMLAnaliser::CollectLinks()
{
    // The internal links, without fragment, once each without regard to case
    // (the first spelling met stays), sorted by their lower-cased text.
    std::vector<QByteArray> links;
    auto addInternal = [&links](const QByteArray &Url) {
        const qsizetype hash = Url.indexOf('#');
        const qsizetype size = hash >= 0 ? hash : Url.size();
        if (size == 0)
            return;
        if (hash >= 0)
            links.emplace_back(Url.constData(), size);
        else
            links.push_back(Url);
    };
    // A link's text is what it shows itself: a link nested in it (an
    // unclosed "<a href>", which a browser ends where the next one begins)
    // shows its own, so that each text is read for one link only.
    const auto link = [](const THierarchyNode *n) {
        return IsElement(n, "a") && !AttributeView(n, "href").isEmpty();
    };
    for (const THierarchyNode *a : Elements("a")) {
        // read in place: the few that are kept are copied as they are
        const QByteArrayView hrefView = AttributeView(a, "href");
        if (hrefView.isEmpty())
            continue;
        const QByteArray href = QByteArray::fromRawData(hrefView.data(), hrefView.size());
        const QByteArray anchor = DelphiTrim(NodeText(a, link));
        if (RelativeReference(href)) {
            // A relative link ("a.html", "../b/", "sub/c.html", "/d", "?q")
            // is read where a browser reads it: resolved against the page's
            // own address, with its port and folder. A fragment alone names
            // the page itself, whatever it says: the address before its "#"
            // is the same for all, found once.
            if (href.startsWith('#')) {
                if (!m_ownAddress)
                    m_ownAddress = ResolveLink("#");
                addInternal(*m_ownAddress);
            } else {
                addInternal(ResolveLink(href));
            }
            AddAnchor(m_internalAnchors, anchor);
        } else if (href.startsWith("//")) {
            // Scheme-relative: the page's scheme, the reference's host.
            const QByteArray resolved = ResolveLink(href);
            if (EqualsNoCase(ParseUrl(resolved).Host, m_host)) {
                addInternal(resolved);
                AddAnchor(m_internalAnchors, anchor);
            } else {
                AddAnchor(m_externalAnchors, anchor);
            }
        } else if (const TUrlParts parts = ParseUrl(href);
                   parts.Host.isEmpty() || (parts.Proto.isEmpty() && parts.Path.isEmpty())) {
            // Another scheme ("javascript:"): its text is the page's own,
            // and there is no page to read.
            AddAnchor(m_internalAnchors, anchor);
        } else if (EqualsNoCase(parts.Proto, "http")) {
            if (!EqualsNoCase(parts.Host, m_host)) {
                AddAnchor(m_externalAnchors, anchor);
            } else {
                // the page's own bytes, copied: the tree goes with the next page
                addInternal(QByteArray(href.constData(), href.size()));
                AddAnchor(m_internalAnchors, anchor);
            }
        }
    }
    // Ordered as their lower-cased texts: those are written one after
    // another into one buffer and compared as views of it.
    qsizetype total = 0;
    for (const QByteArray &l : links)
        total += l.size();
    QByteArray lowered(total, Qt::Uninitialized);
    struct Key
    {
        qsizetype at, size;
        size_t link;
    };
    std::vector<Key> keys;
    keys.reserve(links.size());
    qsizetype at = 0;
    for (size_t i = 0; i < links.size(); ++i) {
        std::memcpy(lowered.data() + at, links[i].constData(), size_t(links[i].size()));
        LowerAsciiInPlace(lowered.data() + at, links[i].size());
        keys.push_back({at, links[i].size(), i});
        at += links[i].size();
    }
    const auto view = [&lowered](const Key &k) { return QByteArrayView(lowered.constData() + k.at, k.size); };
    std::stable_sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) { return view(a) < view(b); });
    m_internalLinks.reserve(qsizetype(links.size()));
    for (size_t i = 0; i < keys.size(); ++i)
        if (i == 0 || view(keys[i]) != view(keys[i - 1]))
            m_internalLinks.append(links[keys[i].link]);
}

namespace {

// The reference names no scheme (RFC 3986: a letter, then letters, digits,
// "+", "-" or "." up to a ":" before any "/", "?" or "#") and no authority.
bool relativeReference(const QByteArray &Href)
{
    if (Href.startsWith("//"))
        return false;
    for (qsizetype i = 0; i < Href.size(); ++i) {
        const char c = Href[i];
        if (c == ':')
            return i == 0;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))))
            return true;
    }
    return true;
}

// A path reference, with or without a fragment, of characters an address
// never encodes: no scheme, authority or query ("a.html", "../b/c.html#s",
// "/d/./e"). Such a reference resolves by joining paths and removing dot
// segments (RFC 3986, 5.2), which needs no parsing.
bool plainPathReference(const QByteArray &Href)
{
    if (Href.isEmpty() || Href.startsWith('#') || Href.startsWith("//"))
        return false;
    bool fragment = false;
    for (const char c : Href) {
        if (c == '#' && !fragment) {
            fragment = true;
            continue;
        }
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                        || c == '_' || c == '.' || c == '~' || c == '/';
        if (!plain)
            return false;
    }
    return true;
}

// RFC 3986, 5.2.4: Path ("/" first) without its "." and ".." segments.
QByteArray removeDotSegments(QByteArrayView Path)
{
    QByteArray out;
    out.reserve(Path.size());
    const auto dropLastSegment = [&out] {
        const qsizetype slash = out.lastIndexOf('/');
        out.truncate(slash < 0 ? 0 : slash);
    };
    while (!Path.isEmpty()) {
        if (Path.startsWith("../")) {
            Path = Path.sliced(3);
        } else if (Path.startsWith("./")) {
            Path = Path.sliced(2);
        } else if (Path.startsWith("/./")) {
            Path = Path.sliced(2);
        } else if (Path == "/.") {
            Path = "/";
        } else if (Path.startsWith("/../")) {
            Path = Path.sliced(3);
            dropLastSegment();
        } else if (Path == "/..") {
            Path = "/";
            dropLastSegment();
        } else if (Path == "." || Path == "..") {
            Path = {};
        } else {
            const qsizetype next = Path.indexOf('/', 1);
            const qsizetype end = next < 0 ? Path.size() : next;
            out += Path.first(end);
            Path = Path.sliced(end);
        }
    }
    return out;
}

} // namespace

bool THTMLAnaliser::RelativeReference(const QByteArray &Href)
{
    return relativeReference(Href.trimmed());
}

QByteArray THTMLAnaliser::ResolveLink(const QByteArray &Href) const
{
    if (!m_base.isValid()) {
        m_base = QUrl(QString::fromUtf8(m_pageUrl));
        const QByteArray base = m_base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded).toUtf8();
        m_baseOrigin = m_base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded).toUtf8();
        const qsizetype slash = base.lastIndexOf('/');
        m_baseFolder = slash >= m_baseOrigin.size() ? base.left(slash + 1) : m_baseOrigin + '/';
    }
    // Most links of a page join the page's folder (or origin): the same
    // address RFC 3986's resolution gives, without parsing it.
    if (m_base.isValid() && !m_baseOrigin.isEmpty() && m_baseFolder.startsWith(m_baseOrigin)
        && plainPathReference(Href)) {
        const qsizetype hash = Href.indexOf('#');
        const QByteArrayView path = QByteArrayView(Href).first(hash < 0 ? Href.size() : hash);
        const QByteArrayView fragment = QByteArrayView(Href).sliced(path.size());
        if (!path.startsWith('.') && !path.contains("/.") && !path.contains("./"))
            return Href.startsWith('/') ? m_baseOrigin + Href : m_baseFolder + Href;
        const QByteArray joined = path.startsWith('/') ? path.toByteArray()
                                                        : m_baseFolder.sliced(m_baseOrigin.size()) + path;
        return m_baseOrigin + removeDotSegments(joined) + fragment;
    }
    const QUrl link = QUrl(QString::fromUtf8(Href).trimmed());
    if (!m_base.isValid() || !link.isValid())
        return "http://" + m_host + (Href.startsWith('/') ? "" : "/") + Href;
    return m_base.resolved(link).toString(QUrl::FullyEncoded).toUtf8();
}

void THTMLAnaliser::AddAnchor(QByteArray &Texts, const QByteArray &Anchor)
{
    if (Anchor.isEmpty() || Anchor.startsWith('"') || Anchor.endsWith('"'))
        return;
    Texts += ' ';
    Texts += Anchor;
}

bool THTMLAnaliser::KeywordInTitle() { return KeywordInText(m_title); }
bool THTMLAnaliser::KeywordInBody() { return KeywordInText(m_body); }

void THTMLAnaliser::EnsureStyles()
{
    if (m_cssParsed && m_css.Classes().Count() > 0)
        return;
    if (m_css.Classes().Count() == 0)
        m_css.Parse(LinkedStyleText + m_inlineStyle);
    m_cssParsed = true;
}

bool THTMLAnaliser::TextColourNearBackground()
{
    EnsureStyles();
    // The last rule of each class name, without regard to case.
    QHash<QByteArray, int> lastRule;
    for (int i = 0; i < m_css.Classes().Count(); ++i)
        lastRule.insert(LowerAscii(m_css.Classes().Items(i).Name), i);
    struct Step
    {
        const THierarchyNode *node;
        qint32 text, back;
    };
    std::vector<Step> stack;
    QByteArray key;  // "." and a class name in lower case, room kept from node to node
    const THierarchyNode *root = m_parser->Root();
    for (int i = root->GetCount() - 1; i >= 0; --i)
        stack.push_back({root->GetItem(i), 0x008000, 0xFFFFFF});
    while (!stack.empty()) {
        Step st = stack.back();
        stack.pop_back();
        const THierarchyNode *n = st.node;
        bool marked = false;
        if (n->Kind() == nkElement && !n->Attributes().isEmpty()) {
            // The four attributes read here, from one pass over the lines
            // (the first line of each name counts, as AttributeView reads).
            QByteArrayView text, cls, colour, background;
            unsigned seen = 0;
            for (const QByteArray &line : n->Attributes()) {
                const qsizetype eq = line.indexOf('=');
                if (eq < 4 || eq > 7)
                    continue;
                const QByteArrayView name(line.constData(), eq), value = QByteArrayView(line).sliced(eq + 1);
                const auto take = [&](unsigned bit, const char *wanted, QByteArrayView &into) {
                    if (!(seen & bit) && EqualsNoCase(name, wanted)) {
                        seen |= bit;
                        into = value;
                    }
                };
                if (eq == 4)
                    take(1, "text", text);
                else if (eq == 5) {
                    take(2, "class", cls);
                    take(4, "color", colour);
                } else if (eq == 7)
                    take(8, "bgcolor", background);
            }
            const auto colourOf = [](QByteArrayView value) {
                return value.isEmpty() ? std::nullopt : ParseHtmlColour(value.toByteArray());
            };
            if (EqualsNoCase(n->Name(), "font")) {
                const auto c = colourOf(colour);
                if (c && *c != st.text) {
                    st.text = *c;
                    marked = true;
                }
            } else {
                if (!text.isEmpty()) {
                    marked = true;
                    if (const auto c = ParseHtmlColour(text.toByteArray()))
                        st.text = *c;
                }
                if (!cls.isEmpty() && !lastRule.isEmpty()) {
                    const auto rule = lastRule.constFind(classKey(cls, key));
                    if (rule != lastRule.constEnd()) {
                        const TCSSClassItem &item = m_css.Classes().Items(*rule);
                        const auto c = ParseHtmlColour(item.Color);
                        if (c && *c != st.text) {
                            st.text = *c;
                            marked = true;
                        }
                        const auto b = ParseHtmlColour(item.Background);
                        if (b && *b != st.back) {
                            st.back = *b;
                            marked = true;
                        }
                    }
                }
            }
            const auto b = colourOf(background);
            if (b && *b != st.back) {
                st.back = *b;
                marked = true;
            }
        }
        if (marked) {
            auto near = [](qint32 a, qint32 b, int shift) {
                return std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)) <= 25;
            };
            if (near(st.text, st.back, 16) && near(st.text, st.back, 8) && near(st.text, st.back, 0))
                return true;
        }
        for (int i = n->GetCount() - 1; i >= 0; --i)
            stack.push_back({n->GetItem(i), st.text, st.back});
    }
    return false;
}

bool THTMLAnaliser::HasTinyText()
{
    EnsureStyles();
    QSet<QByteArray> tiny;
    for (int i = 0; i < m_css.Classes().Count(); ++i) {
        const TCSSClassItem &item = m_css.Classes().Items(i);
        if (item.FontSize != -1 && item.FontSize < 4)
            tiny.insert(LowerAscii(item.Name));
    }
    if (tiny.isEmpty())
        return false;
    QByteArray key;
    for (const THierarchyNode *n : m_withClass) {
        const QByteArrayView cls = AttributeView(n, "class");
        if (!cls.isEmpty() && tiny.contains(classKey(cls, key)))
            return true;
    }
    return false;
}

} // namespace zb::analysis
