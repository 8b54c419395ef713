#include "tools/audit/engine/ContentChecks.h"

#include "tools/audit/engine/Configurator.h"
#include "shared/html/CharRefs.h"
#include "shared/html/HTMLParser.h"
#include "tools/audit/engine/LinkStructure.h"
#include "tools/audit/engine/SchemeChecks.h"
#include "tools/audit/engine/Site.h"
#include "tools/audit/engine/SiteTree.h"

#include "platform/text/StringList.h"
#include "shared/zbcommon/BaseThread.h"

#include <QtCore/QHash>
#include <QtCore/QBuffer>
#include <QtCore/QIODevice>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

using zb::audit::ScanEvent;

namespace {

const QString kMeta = QStringLiteral("META");
const QString kMyAttr = QStringLiteral("MYATTR");
const QString kAnchors = QStringLiteral("ANCHORS");

TAuditGenReg generalOf(TEntity *E)
{
    TAuditGenReg g;
    if (TConfig *c = E->Config())
        c->GetGeneralOptions(g);
    return g;
}

// The first attribute line of that name (without case): its value, a view
// into the node's line.
bool attributeOf(const THierarchyNode *Node, const char *Name, QByteArrayView &Value)
{
    const qsizetype n = qstrlen(Name);
    for (const QByteArray &line : Node->Attributes()) {
        if (line.size() < n || qstrnicmp(line.constData(), Name, n) != 0)
            continue;
        if (line.size() == n) {
            Value = QByteArrayView();
            return true;
        }
        if (line.at(n) == '=') {
            Value = QByteArrayView(line).sliced(n + 1);
            return true;
        }
    }
    return false;
}

QString attrText(const THierarchyNode *Node, const char *Name)
{
    QByteArrayView v;
    return attributeOf(Node, Name, v) ? DecodeCharacterReferences(v) : QString();
}

// The elements the checks tell apart; any other is Other.
enum class Element : unsigned char {
    Other, A, Area, Base, Bgsound, Blockquote, Body, Del, Embed, Form, Frame, Iframe, Ilayer, Img, Input, Ins,
    Layer, Link, Map, Meta, Object, Param, Q, Script, Select, Table, Td, Textarea, Th, Title, Tr, Count
};

// Their names, by Element.
constexpr const char *kElementNames[] = {
    "", "A", "AREA", "BASE", "BGSOUND", "BLOCKQUOTE", "BODY", "DEL", "EMBED", "FORM", "FRAME", "IFRAME",
    "ILAYER", "IMG", "INPUT", "INS", "LAYER", "LINK", "MAP", "META", "OBJECT", "PARAM", "Q", "SCRIPT",
    "SELECT", "TABLE", "TD", "TEXTAREA", "TH", "TITLE", "TR",
};
static_assert(std::size(kElementNames) == size_t(Element::Count));

// Name is Upper (in capitals) without regard to case.
bool sameName(const QByteArray &Name, const char *Upper)
{
    const char *s = Name.constData();
    for (qsizetype i = 0; i < Name.size(); ++i) {
        const char c = s[i] >= 'a' && s[i] <= 'z' ? char(s[i] - 32) : s[i];
        if (c != Upper[i])
            return false;
    }
    return Upper[Name.size()] == '\0';
}

// Which of the elements a node is, by its name without case: each element
// is named once, however many checks ask about it.
Element elementOf(const QByteArray &Name)
{
    // Buckets by length and first letter: a name meets one or two at most.
    constexpr qsizetype kLongest = 10;
    struct Index
    {
        std::array<std::vector<Element>, (kLongest + 1) * 26> buckets;
        Index()
        {
            for (size_t e = 1; e < std::size(kElementNames); ++e) {
                const char *name = kElementNames[e];
                buckets[qstrlen(name) * 26 + size_t(name[0] - 'A')].push_back(Element(e));
            }
        }
    };
    static const Index index;
    const qsizetype length = Name.size();
    if (length == 0 || length > kLongest)
        return Element::Other;
    const uchar first = uchar(Name.at(0)) | 0x20;
    if (first < 'a' || first > 'z')
        return Element::Other;
    for (const Element e : index.buckets[size_t(length) * 26 + (first - 'a')])
        if (sameName(Name, kElementNames[size_t(e)]))
            return e;
    return Element::Other;
}

// Whether a tag carries an attribute whose name starts with "on": only
// such a tag can hold an event attribute.
bool anyEventAttribute(const THierarchyNode *Node)
{
    for (const QByteArray &line : Node->Attributes())
        if (line.size() > 2 && (line.at(0) | 0x20) == 'o' && (line.at(1) | 0x20) == 'n')
            return true;
    return false;
}

struct TagRule
{
    const char *tag;
    const char *attribute;
    bool copy;
    const char *rel;     // LINK: REL must be this; PARAM: VALUETYPE must be this
    const char *source;  // replaces tag.attribute
};

constexpr TagRule kTagRules[] = {
    {"A", "HREF", true, nullptr, nullptr},
    {"AREA", "HREF", true, nullptr, nullptr},
    {"IMG", "SRC", true, nullptr, nullptr},
    {"IMG", "LONGDESC", false, nullptr, nullptr},
    {"IMG", "USEMAP", false, nullptr, nullptr},
    {"Q", "CITE", true, nullptr, nullptr},
    {"BLOCKQUOTE", "CITE", true, nullptr, nullptr},
    {"INS", "CITE", true, nullptr, nullptr},
    {"DEL", "CITE", true, nullptr, nullptr},
    {"INPUT", "SRC", false, nullptr, nullptr},
    {"INPUT", "USEMAP", false, nullptr, nullptr},
    {"SCRIPT", "SRC", true, nullptr, nullptr},
    {"LINK", "HREF", true, "STYLESHEET", "LINK.STYLESHEET"},
    {"LINK", "HREF", true, "ALTERNATE", "LINK.ALTERNATE"},
    {"PARAM", "VALUE", true, "REF", "PARAM.VALUE"},
    {"OBJECT", "DATA", true, nullptr, nullptr},
    {"OBJECT", "CLASSID", true, nullptr, nullptr},
    {"OBJECT", "USEMAP", false, nullptr, nullptr},
    {"BODY", "BACKGROUND", false, nullptr, nullptr},
    {"FRAME", "SRC", false, nullptr, nullptr},
    {"FRAME", "LONGDESC", false, nullptr, nullptr},
    {"IFRAME", "SRC", false, nullptr, nullptr},
    {"IFRAME", "LONGDESC", false, nullptr, nullptr},
    {"TABLE", "BACKGROUND", false, nullptr, nullptr},
    {"TD", "BACKGROUND", false, nullptr, nullptr},
    {"TR", "BACKGROUND", false, nullptr, nullptr},
    {"TH", "BACKGROUND", false, nullptr, nullptr},
    {"IMG", "LOWSRC", false, nullptr, nullptr},
    {"IMG", "DYNSRC", false, nullptr, nullptr},
    {"INPUT", "LOWSRC", false, nullptr, nullptr},
    {"INPUT", "DYNSRC", false, nullptr, nullptr},
    {"BGSOUND", "SRC", false, nullptr, nullptr},
    {"EMBED", "SRC", false, nullptr, nullptr},
    {"EMBED", "CODE", false, nullptr, nullptr},
    {"EMBED", "PLUGINSPACE", false, nullptr, nullptr},
    {"EMBED", "PLUGINURL", false, nullptr, nullptr},
    {"LAYER", "SRC", false, nullptr, nullptr},
    {"LAYER", "BACKGROUND", false, nullptr, nullptr},
    {"ILAYER", "SRC", false, nullptr, nullptr},
    {"ILAYER", "BACKGROUND", false, nullptr, nullptr},
};

constexpr const char *kEventAttributes[] = {
    "onload", "onunload", "onclick", "ondblclick", "onmousedown", "onmouseup", "onmouseover", "onmousemove",
    "onmouseout", "onfocus", "onblur", "onkeypress", "onkeydown", "onkeyup", "onsubmit", "onreset",
    "onselect", "onchange",
};

// The rules of each element, in the table's order.
const std::vector<const TagRule *> &rulesOf(Element E)
{
    static const std::array<std::vector<const TagRule *>, size_t(Element::Count)> byElement = [] {
        std::array<std::vector<const TagRule *>, size_t(Element::Count)> all;
        for (const TagRule &rule : kTagRules) {
            // A rule's tag must be one of the elements told apart: filed
            // under Other, its rule would meet every element not named.
            const Element e = elementOf(QByteArray(rule.tag));
            Q_ASSERT_X(e != Element::Other, "rulesOf", rule.tag);
            if (e != Element::Other)
                all[size_t(e)].push_back(&rule);
        }
        return all;
    }();
    return byElement[size_t(E)];
}

// A rule's source text, made once: rules are met once per link.
const QString &sourceOf(const TagRule &Rule)
{
    static const std::vector<QString> sources = [] {
        std::vector<QString> all;
        for (const TagRule &r : kTagRules)
            all.push_back(r.source ? QString::fromLatin1(r.source)
                                   : QString::fromLatin1(r.tag) + QLatin1Char('.') + QString::fromLatin1(r.attribute));
        return all;
    }();
    return sources[size_t(&Rule - kTagRules)];
}

// An element that makes its form one with real input: a TEXTAREA, a SELECT
// or an INPUT of a type that takes input.
bool isRealInput(const THierarchyNode *Node, Element E)
{
    if (E == Element::Textarea || E == Element::Select)
        return true;
    if (E != Element::Input)
        return false;
    static const QString inputTypes = QStringLiteral("/TEXT/PASSWORD/CHECKBOX/RADIO/IMAGE/FILE/");
    QByteArrayView type;
    return attributeOf(Node, "TYPE", type) && !type.isEmpty()
           && inputTypes.contains(QLatin1Char('/') + QString::fromUtf8(type).toUpper() + QLatin1Char('/'));
}

void setOnce(QStringList &List, const QString &Name, const QString &Value)
{
    if (zb::platform::valueOf(List, Name) != Value)
        List.append(Name + QLatin1Char('=') + Value);
}

// The rest of the page: a buffer's bytes shared, not copied.
QByteArray restOf(QIODevice &Body)
{
    if (auto *buffer = qobject_cast<QBuffer *>(&Body); buffer && Body.pos() == 0)
        return buffer->data();
    return Body.readAll();
}

// The checks read a page from the parser's events: text is kept only where
// a check reads it (the title, scripts), no source records, and an element
// leaves the tree once closed, so a page of any length holds about its open
// elements. A script is text up to its end tag, as a browser reads it: the
// markup in its strings ("'</div>'", "'<a href=...>'") neither closes the
// page's elements (which left the rest of the script to be read as the
// page's own links) nor drops out of the text the script rules read.
void trimForChecks(THTMLParser &Parser)
{
    // SCRIPT stays among KeepTextIn: readPage asks the stack's count of
    // those whether a script can be open.
    Parser.KeepSourceRecords = false;
    Parser.KeepTextIn = {QByteArrayLiteral("title"), QByteArrayLiteral("script")};
    Parser.RawTextIn = {QByteArrayLiteral("script")};
    Parser.ReleaseClosed = true;
}

// The parser of one page: the calling worker's own, reused from page to
// page (the nodes of the last tree are refilled instead of allocated anew;
// the parser bounds what it keeps). The tree and the page's bytes are let
// go when the checks are done with them (the object's end).
class PageParser
{
public:
    PageParser()
    {
        // A page read while another of this thread's pages still holds the
        // worker's parser (never expected: the handlers the checks set read
        // no page of their own) gets a parser of its own.
        if (t_workerInUse) {
            m_own = std::make_unique<THTMLParser>();
            trimForChecks(*m_own);
        } else {
            t_workerInUse = true;
        }
    }
    ~PageParser()
    {
        THTMLParser &p = get();
        // Recycles the tree into spares and drops the page's bytes.
        p.Parse(QByteArray());
        if (!m_own)
            t_workerInUse = false;
    }
    PageParser(const PageParser &) = delete;
    PageParser &operator=(const PageParser &) = delete;

    // Parses Page with those handlers, which are the parser's for this
    // call only. Called once; the elements still open at the end stay in
    // the tree until the object's end.
    void parse(const QByteArray &Page, TCustomMLParser::TTagNotifyEvent OnStart,
               TCustomMLParser::TTagNotifyEvent OnClosed)
    {
        THTMLParser &parser = get();
        struct Handlers
        {
            THTMLParser &parser;
            ~Handlers()
            {
                parser.OnStartTag = nullptr;
                parser.OnTag = nullptr;
            }
        } handlers{parser};
        parser.OnStartTag = std::move(OnStart);
        parser.OnTag = std::move(OnClosed);
        parser.Parse(Page);
    }

private:
    THTMLParser &get() { return m_own ? *m_own : workerParser(); }
    static THTMLParser &workerParser()
    {
        thread_local THTMLParser shared;
        thread_local bool trimmed = false;
        if (!trimmed) {
            trimForChecks(shared);
            trimmed = true;
        }
        return shared;
    }

    static thread_local bool t_workerInUse;
    std::unique_ptr<THTMLParser> m_own;
};

thread_local bool PageParser::t_workerInUse = false;

zb::platform::TDateTime dosToDateTime(std::uint32_t Dos)
{
    if (Dos == 0)
        return 0;
    const int year = int(Dos >> 25) + 1980;
    const int month = int((Dos >> 21) & 0xF);
    const int day = int((Dos >> 16) & 0x1F);
    const int hour = int((Dos >> 11) & 0x1F);
    const int minute = int((Dos >> 5) & 0x3F);
    const int second = int(Dos & 0x1F) * 2;
    zb::platform::TDateTime d = 0;
    if (!zb::platform::tryEncodeDate(year, month, day, d))
        return 0;
    return d + (hour * 3600 + minute * 60 + second) / 86400.0;
}

zb::platform::TDateTime scanDateOf(TEntity *E)
{
    TSite *site = TSite::Of(E);
    return site ? dosToDateTime(site->ScanDate) : zb::platform::now();
}

} // namespace

bool TDefaultContentBehavior::IsOtherContent()
{
    return !IsHtml() && !IsImage() && !IsAudio() && !IsVideo() && !IsFlash();
}

bool TDefaultContentBehavior::IsWebPage()
{
    if (!FEntity->ContentType().isEmpty())
        return false;
    const TConfig *config = FEntity->Config();
    if (!config)
        return false;
    const QString url = FEntity->GetUrl();
    for (const QString &ext : config->PageExtensions) {
        if (!ext.isEmpty() && url.endsWith(ext, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool TDefaultContentBehavior::ExtractLinks(QIODevice &, TLinkStructures &, QString &Base, QString &Title,
                                           TNamedStringLists &)
{
    Base.clear();
    Title.clear();
    return true;
}

bool TDefaultContentBehavior::CollectAnchors(QIODevice &, QStringList &)
{
    return true;
}

// ---------------------------------------------------------------- web pages

bool TWebPageContentBehavior::anyLink(const std::function<bool(TLink *)> &Pred)
{
    QList<TLink *> children;
    {
        TReadLock lock(FEntity->Lock());
        children = FEntity->Children();
    }
    for (TLink *l : std::as_const(children)) {
        if (Pred(l))
            return true;
    }
    return false;
}

bool TWebPageContentBehavior::anyChild(const std::function<bool(TEntity *)> &Pred)
{
    return anyLink([&Pred](TLink *l) { return l->Target() && Pred(l->Target()); });
}

bool TWebPageContentBehavior::HasBrokenLinks()
{
    return anyChild([](TEntity *t) { return t->SchemeBehavior().IsError(); });
}

bool TWebPageContentBehavior::HasBrokenInternalLinks()
{
    return anyChild([](TEntity *t) { return t->SchemeBehavior().IsError() && t->Test(313); });
}

bool TWebPageContentBehavior::HasBrokenExternalLinks()
{
    return anyChild([](TEntity *t) { return t->SchemeBehavior().IsError() && !t->Test(313); });
}

bool TWebPageContentBehavior::HasBrokenAnchors()
{
    return anyChild([](TEntity *t) { return t->ContentBehavior()->IsAnchor() && t->SchemeBehavior().IsError(); });
}

bool THtmlContentBehavior::HasForms()
{
    QString formLinks, realInput;
    {
        TReadLock lock(FEntity->Lock());
        const zb::audit::StoredListView attrs = FEntity->PropertyLists().find(kMyAttr);
        formLinks = attrs.valueOf(u"FORMLINKS");
        realInput = attrs.valueOf(u"FORMREALINPUT");
    }
    if (formLinks != QLatin1String("PRESENT") || !FEntity->Test(313))
        return false;
    if (generalOf(FEntity).frmRealInput)
        return realInput == QLatin1String("YES");
    return true;
}

bool THtmlContentBehavior::NoTitle() { return FEntity->TitleEmpty(); }
bool THtmlContentBehavior::NoDescription() { return FEntity->DescriptionEmpty(); }
bool THtmlContentBehavior::NoKeywords() { return FEntity->KeywordsEmpty() && generalOf(FEntity).ScanCheckKW; }

bool THtmlContentBehavior::IsSlow()
{
    return qint64(FEntity->TotalSize) >= qint64(generalOf(FEntity).SlowPageSize) * 1024;
}

bool THtmlContentBehavior::IsSmall()
{
    return qint64(FEntity->SizeN) < qint64(generalOf(FEntity).SmallPage) * 1024;
}

bool THtmlContentBehavior::IsOld()
{
    const double modified = FEntity->LastModified;
    return modified != 0 && scanDateOf(FEntity) - modified > generalOf(FEntity).OldPage * 30.0;
}

bool THtmlContentBehavior::IsNew()
{
    const double modified = FEntity->LastModified;
    return modified != 0 && scanDateOf(FEntity) - modified < generalOf(FEntity).NewPage * 7.0;
}

bool THtmlContentBehavior::IsDeep()
{
    return FEntity->Deep > generalOf(FEntity).DeepPage;
}

bool THtmlContentBehavior::HasImagesWithoutSize()
{
    return anyLink([](TLink *l) { return l->Test(116); });
}

bool THtmlContentBehavior::HasImagesWithoutAlt()
{
    return anyLink([](TLink *l) { return l->Test(142); });
}

bool THtmlContentBehavior::HasFrames()
{
    return anyLink([](TLink *l) { return l->Source().compare(QLatin1String("FRAME.SRC"), Qt::CaseInsensitive) == 0; });
}

bool THtmlContentBehavior::KeywordsTooLong()
{
    const TAuditGenReg g = generalOf(FEntity);
    if (!g.ScanCheckKW)
        return false;
    const QString kw = FEntity->Keywords();
    return g.LenKWInChar ? g.MaxLenKW < kw.size() : g.MaxLenKW < CommaFieldCount(kw);
}

bool THtmlContentBehavior::DescriptionTooLong()
{
    const TAuditGenReg g = generalOf(FEntity);
    const QString d = FEntity->Description();
    return g.LenDescInChar ? g.MaxLenDesc < d.size() : g.MaxLenDesc < WordCount(d);
}

bool THtmlContentBehavior::TitleTooLong()
{
    const TAuditGenReg g = generalOf(FEntity);
    const QString t = FEntity->Title();
    return g.LenTitleInChar ? g.MaxLenTitle < t.size() : g.MaxLenTitle < WordCount(t);
}

bool THtmlContentBehavior::IsWebPage()
{
    return FEntity->Test(313) || TDefaultContentBehavior::IsWebPage();
}

bool TFlashContentBehavior::IsWebPage()
{
    return FEntity->Test(313) || TDefaultContentBehavior::IsWebPage();
}

void TDefaultContentBehavior::AnalysePage(QIODevice &Body, QStringList *Anchors, TLinkStructures &Links,
                                          QString &Base, QString &Title, TNamedStringLists &Lists)
{
    const qint64 start = Body.pos();
    if (Anchors) {
        CollectAnchors(Body, *Anchors);
        Body.seek(start);
    }
    ExtractLinks(Body, Links, Base, Title, Lists);
}

void THtmlContentBehavior::AnalysePage(QIODevice &Body, QStringList *Anchors, TLinkStructures &Links, QString &Base,
                                       QString &Title, TNamedStringLists &Lists)
{
    Links.clear();
    readPage(Body, Anchors, &Links, Base, Title, Lists);
}

bool THtmlContentBehavior::ExtractLinks(QIODevice &Body, TLinkStructures &Links, QString &Base, QString &Title,
                                        TNamedStringLists &Lists)
{
    AnalysePage(Body, nullptr, Links, Base, Title, Lists);
    return false;
}

bool THtmlContentBehavior::CollectAnchors(QIODevice &Body, QStringList &Anchors)
{
    QString base, title;
    TNamedStringLists lists;
    readPage(Body, &Anchors, nullptr, base, title, lists);
    return true;
}

void THtmlContentBehavior::readPage(QIODevice &Body, QStringList *Anchors, TLinkStructures *Links, QString &Base,
                                    QString &Title, TNamedStringLists &Lists)
{
    // Every element is met at its start tag, in document order (the order
    // of a walk of the whole tree); what lies under a SCRIPT is skipped.
    // A title's and a script's text is read when the element closes (or at
    // the end, for one left open), a form's inputs as they start.
    TConfig *config = Links ? FEntity->Config() : nullptr;
    const QStringList patterns = config ? config->ScriptPatterns : QStringList();
    const bool advanced = Links && generalOf(FEntity).ScriptAdvanced != 0;
    static const QByteArray kScriptName = QByteArrayLiteral("script");

    // A check that throws stops there, what it found stays, and the other
    // one goes on.
    bool linksFailed = !Links;
    bool anchorsFailed = !Anchors;
    const auto guarded = [](bool &Failed, auto &&Step) {
        if (Failed)
            return;
        try {
            Step();
        } catch (const std::exception &) {
            Failed = true;
        }
    };

    // Titles and scripts met but not yet closed, each with its start order,
    // in the order they started.
    std::vector<std::pair<const THierarchyNode *, quint64>> pending;
    // Forms met and still open: an input under one makes it real input.
    std::vector<const THierarchyNode *> openForms;
    quint64 titleOrder = 0;  // the start order of the title read last
    quint64 started = 0;

    const auto eventLinks = [&](const THierarchyNode *n) {
        if (!anyEventAttribute(n))
            return;
        for (const char *event : kEventAttributes) {
            const QString value = attrText(n, event);
            if (!value.isEmpty())
                ApplyScriptRules(value, patterns, advanced, *Links);
        }
    };
    const auto closeText = [&](const THierarchyNode *n, quint64 order) {
        if (elementOf(n->Name()) == Element::Title) {
            guarded(linksFailed, [&] {
                // of several titles, the one that started last
                if (order >= titleOrder) {
                    titleOrder = order;
                    Title = DecodeCharacterReferences(InnerText(n)).trimmed();
                }
            });
        } else {
            guarded(linksFailed, [&] {
                ApplyScriptRules(QString::fromUtf8(InnerText(n)), patterns, advanced, *Links);
                eventLinks(n);
            });
        }
    };

    bool realInputSeen = false;  // one is enough for the page
    const auto onStart = [&](TCustomMLParser *Sender, TTagNode *node) {
        const THierarchyNode *n = node;
        const Element element = elementOf(n->Name());
        if (!realInputSeen && !openForms.empty() && isRealInput(n, element)) {
            realInputSeen = true;
            guarded(linksFailed, [&] { setOnce(*GetSubList(Lists, kMyAttr), QStringLiteral("FORMREALINPUT"), QStringLiteral("YES")); });
        }
        // The parser counts the open elements of KeepTextIn's names, SCRIPT
        // among them (trimForChecks): with none open, no script is.
        const TParserStack &stack = Sender->Stack();
        if (stack.CountedOpen() > 0 && stack.Contains(kScriptName))
            return;
        const quint64 order = ++started;
        const bool script = element == Element::Script;
        guarded(linksFailed, [&] {
            if (element == Element::Title) {
                pending.emplace_back(n, order);
            } else if (element == Element::Base) {
                Base = attrText(n, "HREF");
            }
            if (element == Element::Meta) {
                QStringList *meta = GetSubList(Lists, kMeta);
                const QString name = attrText(n, "NAME");
                const QString equiv = attrText(n, "HTTP-EQUIV");
                const QString content = attrText(n, "CONTENT");
                if (!name.isEmpty())
                    meta->append(name + QLatin1Char('=') + content);
                if (!equiv.isEmpty())
                    meta->append(equiv + QLatin1Char('=') + content);
                const qsizetype at = content.toUpper().indexOf(QLatin1String("URL="));
                if (equiv.compare(QLatin1String("REFRESH"), Qt::CaseInsensitive) == 0 && at >= 0)
                    AddLinkStructure(*Links, content.mid(at + 4).trimmed(), QStringLiteral("META.REFRESH"));
            }
            if (element == Element::Form) {
                setOnce(*GetSubList(Lists, kMyAttr), QStringLiteral("FORMLINKS"), QStringLiteral("PRESENT"));
                openForms.push_back(n);
            }
            qint64 tag = -1;  // the tag's kept lines, shared by its links
            for (const TagRule *each : rulesOf(element)) {
                const TagRule &rule = *each;
                if (rule.rel) {
                    const char *filter = element == Element::Param ? "VALUETYPE" : "REL";
                    if (attrText(n, filter).compare(QLatin1String(rule.rel), Qt::CaseInsensitive) != 0)
                        continue;
                }
                const qsizetype attrLength = qstrlen(rule.attribute);
                const QByteArrayList &lines = n->Attributes();
                for (qsizetype k = 0; k < lines.size(); ++k) {
                    const QByteArray &line = lines.at(k);
                    if (line.size() <= attrLength || line.at(attrLength) != '='
                        || qstrnicmp(line.constData(), rule.attribute, attrLength) != 0)
                        continue;
                    Links->AddFromTag(lines, k, attrLength + 1, sourceOf(rule), rule.copy, tag);
                }
            }
            if (script) {
                pending.emplace_back(n, order);
            } else {
                eventLinks(n);
            }
        });
        guarded(anchorsFailed, [&] {
            const bool nameCounts = element == Element::A || element == Element::Map;
            for (const QByteArray &line : n->Attributes()) {
                // only an ID or NAME line can count: the others are passed
                // by their first letter
                const char first = line.isEmpty() ? '\0' : char(line.at(0) | 0x20);
                if (first != 'i' && (first != 'n' || !nameCounts))
                    continue;
                const qsizetype eq = line.indexOf('=');
                const QByteArrayView name = QByteArrayView(line).first(eq < 0 ? line.size() : eq);
                if ((nameCounts && name.compare("NAME", Qt::CaseInsensitive) == 0)
                    || name.compare("ID", Qt::CaseInsensitive) == 0)
                    if (Anchors)
                        Anchors->append(eq < 0 ? QString() : DecodeCharacterReferences(QByteArrayView(line).sliced(eq + 1)));
            }
        });
    };
    const auto onClosed = [&](TCustomMLParser *, TTagNode *node) {
        for (size_t k = openForms.size(); k-- > 0;) {
            if (openForms[k] == node) {
                openForms.erase(openForms.begin() + std::ptrdiff_t(k));
                break;
            }
        }
        for (size_t k = pending.size(); k-- > 0;) {
            if (pending[k].first == node) {
                const quint64 order = pending[k].second;
                pending.erase(pending.begin() + std::ptrdiff_t(k));
                closeText(node, order);
                break;
            }
        }
    };

    PageParser page;
    try {
        page.parse(restOf(Body), onStart, onClosed);
    } catch (const std::exception &) {
        // What was found so far stays.
    }
    // Left open at the end: read as they stand, in the order they started
    // (an open script holds the rest of the page, so its links come last).
    for (const auto &[n, order] : pending)
        closeText(n, order);
}

bool TFlashContentBehavior::ExtractLinks(QIODevice &Body, TLinkStructures &Links, QString &Base, QString &Title,
                                         TNamedStringLists &)
{
    Base.clear();
    Title.clear();
    try {
        static const QList<QByteArray> extensions = {".html", ".htm", ".shtml", ".shtm", ".phtml", ".phtm",
                                                     ".asp",  ".jsp", ".php",   ".cfm",  ".swf"};
        QByteArray buffer = Body.readAll();
        const auto wordByte = [](char c) { return uchar(c) > 32 && uchar(c) != 127; };
        for (;;) {
            qsizetype p = -1;
            for (const QByteArray &ext : extensions) {
                const qsizetype at = buffer.indexOf(ext);
                if (at >= 0 && (p < 0 || at < p))
                    p = at;
            }
            if (p < 0)
                break;
            qsizetype end = p;
            while (end < buffer.size() && wordByte(buffer.at(end)))
                ++end;
            qsizetype begin = p;
            while (begin > 0 && wordByte(buffer.at(begin - 1)))
                --begin;
            const QByteArray word = buffer.mid(begin, end - begin);
            buffer.remove(0, end);
            AddLinkStructure(Links, QString::fromLatin1(word), QStringLiteral("SCRIPT.REQUEST"));
        }
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- anchors

namespace {

bool pageHasAnchor(const TEntity *Page, const zb::audit::StoredListView &Anchors, const QString &Anchor, TAnchorNames *Names)
{
    if (!Names)
        return Anchors.contains(Anchor, Qt::CaseSensitive);
    const void *first = Anchors.isEmpty() ? nullptr : (*Anchors.begin()).units;
    if (Names->page != Page || Names->first != first || Names->count != Anchors.size()) {
        Names->page = Page;
        Names->first = first;
        Names->count = Anchors.size();
        Names->read = false;
        Names->names.clear();
        return Anchors.contains(Anchor, Qt::CaseSensitive);
    }
    if (!Names->read) {
        Names->names.reserve(Anchors.size());
        for (const zb::audit::StoredListView::Item &item : Anchors)
            Names->names.insert(item.toString());
        Names->read = true;
    }
    return Names->names.contains(Anchor);
}

} // namespace

void CheckAnchorLink(TBaseThread *, TEntity *E, TAnchorNames *Names, TEntity *Page)
{
    TSite *site = TSite::Of(E);
    E->SetCondPhrase(QStringLiteral("Checking..."));
    E->SetChecking();
    int verdict = -1;  // -1 not checked, 0 error, 1 ok
    QString message;
    int failedFetch = 0;  // the page could not be read: its error flags, else 0
    try {
        const QString url = E->GetUrl();
        const qsizetype hash = url.indexOf(QLatin1Char('#'));
        const QString anchor = hash < 0 ? QString() : url.mid(hash + 1);
        if (anchor.isEmpty()) {
            verdict = 0;
            message = QStringLiteral("Anchor is missing");
        } else {
            TEntity *page = Page;
            if (TEntities *entities = E->Entities(); !page && entities)
                page = entities->FindPageOf(E);
            if (!page)
                throw std::runtime_error("the anchor's page is gone");
            TReadLock lock(page->Lock());
            const int pageFlags = page->GetFlags();
            if ((pageFlags & (esError | esNotScanned)) == (esError | esNotScanned)) {
                // A page that could not be read (its host not found, no
                // connection, no answer in time) says nothing of its anchors:
                // the anchor carries the page's failure.
                failedFetch = esError | esNotScanned;
                E->RespCode = page->RespCode;
                message = page->CondPhrase();
                verdict = 0;
            } else if (pageFlags & esError) {
                // A page answered with an error status (not found, gone) is
                // missing as a page: its failure is reported once, with the
                // page, and its anchors are not checked, instead of each
                // being a missing anchor of its own.
                throw std::runtime_error("the anchor's page is missing");
            } else {
                verdict = pageHasAnchor(page, page->PropertyLists().find(kAnchors), anchor, Names) ? 1 : 0;
                if (verdict == 0)
                    message = QStringLiteral("Anchor does not exist");
            }
        }
    } catch (const std::exception &) {
        verdict = -1;
    }
    if (verdict == -1) {
        E->SetCondPhrase(QStringLiteral("Not checked"));
        E->SetFlags(esNotChecked);
    } else if (verdict == 1) {
        if (site)
            ++site->CheckedCount;
        E->SetCondPhrase(QStringLiteral(" OK"));
        E->SetFlags(esOk);
    } else {
        if (site) {
            ++site->CheckedCount;
            ++site->ErrorCount;
        }
        E->SetCondPhrase(message);
        E->SetFlags(failedFetch ? failedFetch : esError);
    }
}

bool ContentOperation(TDefaultContentBehavior &B, int Op)
{
    switch (Op) {
    case 0: return B.HasBrokenLinks();
    case 1: return B.HasForms();
    case 2: return B.NoTitle();
    case 3: return B.NoDescription();
    case 4: return B.NoMetaText();
    case 5: return B.NoKeywords();
    case 6: return B.IsSlow();
    case 7: return B.IsSmall();
    case 8: return B.IsOld();
    case 9: return B.IsNew();
    case 10: return B.IsDeep();
    case 11: return B.IsHtml();
    case 12: return B.IsImage();
    case 13: return B.IsAudio();
    case 14: return B.IsVideo();
    case 15: return B.IsOtherContent();
    case 16: return B.IsFlash();
    case 17: return B.HasImagesWithoutSize();
    case 18: return B.HasImagesWithoutAlt();
    case 19: return B.HasFrames();
    case 20: return B.KeywordsProblem();
    case 21: return B.DescriptionProblem();
    case 22: return B.TitleProblem();
    case 23: return B.MetaProblem();
    case 24: return B.NoMetaText2();
    case 25: return B.KeywordsTooLong();
    case 26: return B.DescriptionTooLong();
    case 27: return B.TitleTooLong();
    case 28: return B.HasBrokenInternalLinks();
    case 29: return B.HasBrokenExternalLinks();
    case 30: return B.HasBrokenAnchors();
    case 31: return B.IsWebPage();
    case 32: return B.IsAnchor();
    case 33: return B.IsNotAnchor();
    default: return false;
    }
}
