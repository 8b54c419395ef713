#include "tools/audit/engine/SchemeChecks.h"

#include "tools/audit/engine/ContentChecks.h"
#include "shared/html/HTMLParser.h"
#include "tools/audit/engine/LinkStructure.h"
#include "tools/audit/engine/Site.h"
#include "tools/audit/engine/SiteTree.h"

#include "platform/core/Prefault.h"
#include "platform/regex/RegExpr.h"
#include "shared/zbcommon/BaseThread.h"
#include "shared/http/IndyParts.h"
#include "shared/http/InetWrapper.h"
#include "shared/http/uHTTP.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QMimeDatabase>
#include <QtCore/QSet>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <algorithm>
#include <set>
#include <cctype>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

using zb::audit::ScanEvent;

namespace {

const QString kNotScanned = QStringLiteral("Dezezev doesn't scan such links");
const QString kAnchors = QStringLiteral("ANCHORS");
const QString kWaitedAnchors = QStringLiteral("WAITEDANCHORS");
const QString kLinkAttr = QStringLiteral("LINKATTR");
const QString kScriptRequest = QStringLiteral("SCRIPT.REQUEST");

bool stopped(TBaseThread *Thread)
{
    return Thread && Thread->GetStopped();
}

// "1,234" style: thousands separators, no decimals.
QString sizeText(qint64 Value)
{
    static const QLocale locale = QLocale::system();
    return locale.toString(Value);
}

// Links registered per hold of the model's locks: a slice takes well under
// a millisecond, long pages hold thousands of links.
constexpr size_t kLinksPerHold = 256;
// A slice's prepared links to its addresses (and to them with their anchors)
// take the allocator's heap, not a mapping of their own (CheckLink).
static_assert(kLinksPerHold * sizeof(TPreparedLink) + 64 < zb::platform::kMmapThreshold);

// A worker's heap grows by about half a megabyte over its first pages of
// some length (their headers, lists of links, addresses made), and while
// eight workers grow their heaps at once, each page fault costs many times
// its usual on a virtual machine. So a worker maps that much of its heap in
// one go at its first page of kWarmFromPageBytes or more: postgresql-doc-15
// at 8 threads took 0.586 s of CPU against 0.640 s and 0.179 s against
// 0.186 s (the medians of 20 alternated runs). A site of small pages (the
// generated site's are 1.4 KB) grows each worker's heap by 150 KB or so, and
// maps nothing ahead: the half megabyte would stay unused, 3.4 MB more at
// the scan's peak.
constexpr qsizetype kWarmFromPageBytes = 16 * 1024;
constexpr size_t kWarmHeapBytes = 512 * 1024;

void warmWorkerHeap(qsizetype PageBytes)
{
    thread_local bool warmed = false;
    if (warmed || PageBytes < kWarmFromPageBytes)
        return;
    warmed = true;
    zb::platform::warmHeap(kWarmHeapBytes);
}

// Calls Each(I) for I from 0 up to Count while it answers true, each call
// after Ahead(I + 2, false) and Ahead(I + 1, true): hints that start loading
// the tables' slots that the item two on will read, and what is filed in
// the slots of the next one, so that each item's lookups find their memory
// in cache. Ahead passes over places past the end.
template<typename Ahead, typename Each> void withLookAhead(size_t Count, const Ahead &ahead, const Each &each)
{
    ahead(0, false);
    ahead(1, false);
    ahead(0, true);
    for (size_t at = 0; at < Count; ++at) {
        ahead(at + 2, false);
        ahead(at + 1, true);
        if (!each(at))
            return;
    }
}

// What a page's link to one written address comes to (the same for every
// link of the page that writes it): outside the scan (another host, with
// external links not checked), or followed or not, with the absolute
// address without its anchor (empty past the length limit) and with it
// (when anchors are checked and it has one).
struct ResolvedAddress
{
    bool outside = false;
    bool followed = false;
    QString url;
    QString withAnchor;
};

// The addresses a page's links wrote, each resolved once. Bounded: past
// kMaxResolved addresses the page starts a new set, so that a page of tens
// of thousands of different addresses holds about a thousand at a time
// (with 4096, the real documentation site's peak grew by 3 MB at 8 threads;
// a page's menus and index entries repeat within a few hundred links).
class ResolvedAddresses
{
public:
    // Room for the page's links (up to the bound) from the start: the set
    // is not rehashed as it grows.
    explicit ResolvedAddresses(qsizetype Links) { m_known.reserve(std::min(Links, kMaxResolved)); }
    const ResolvedAddress *find(const QString &Written) const
    {
        const auto found = m_known.constFind(Written);
        return found == m_known.constEnd() ? nullptr : &*found;
    }
    const ResolvedAddress &add(const QString &Written, ResolvedAddress Resolved)
    {
        if (m_known.size() >= kMaxResolved) {
            m_known.clear();
            m_known.reserve(kMaxResolved);
        }
        return *m_known.insert(Written, std::move(Resolved));
    }

private:
    static constexpr qsizetype kMaxResolved = 1024;
    QHash<QString, ResolvedAddress> m_known;
};

bool siteHost(const TConfig *Config, QStringView Host)
{
    if (!Config)
        return false;
    // The same text (nearly every link's host) needs no comparison of cases.
    return Host == Config->SiteHost || Host.compare(Config->SiteHost, Qt::CaseInsensitive) == 0
           || (!Config->Domains.isEmpty() && MatchesAnyMask(Host.toString(), Config->Domains));
}

// Counters move by interlocked increments.
void countFinish(TSite *Site, TEntity *E, int State, bool WebPage)
{
    switch (State) {
    case 0:
    case 2:
    case 3:
        if (WebPage)
            ++Site->PageCount;
        ++Site->CheckedCount;
        break;
    case 1:
    case 4:
        ++Site->CheckedCount;
        ++Site->ErrorCount;
        break;
    default: break;
    }
    (void)E;
}

int finishFlags(int State)
{
    switch (State) {
    case 0: return esOk;
    case 1: return esError;
    case 2: return esWarning | esRedirect;
    case 3: return esWarning | esOk;
    case 4: return esError | esNotScanned;
    default: return esNotChecked;
    }
}

// The syntax checks' bookkeeping: ok, error, or (an exception) unchecked.
void finishSyntaxCheck(TSite *Site, TEntity *E, int Verdict)
{
    {
        TWriteLock lock(E->Lock());
        const int flags = E->GetFlags() & ~esChecking;
        if (Verdict == 1) {
            ++Site->CheckedCount;
            E->SetFlags(flags | esOk);
        } else if (Verdict == 0) {
            ++Site->CheckedCount;
            ++Site->ErrorCount;
            E->SetFlags(flags | esError);
        } else {
            E->ClearResults();
            E->SetFlags(flags | esNotChecked);
        }
    }
    Site->PostProgress(ScanEvent::UpdateRow, E);
}

// A link a page already holds: the same tag and written text to the same
// URL record is not added again. The record stands for its address, and no
// text is joined per link.
struct KnownLink
{
    QString source;
    QString written;
    const TEntity *target;
    bool operator==(const KnownLink &) const = default;
};

size_t qHash(const KnownLink &Link, size_t Seed = 0)
{
    return qHashMulti(Seed, Link.source, Link.written, Link.target);
}

QString q(const char *Text)
{
    return zb::platform::QuoteRegExprMetaChars(QString::fromLatin1(Text));
}

} // namespace

// ---------------------------------------------------------------- helpers

void ResolveBase(TEntity *Page, const QString &PageBase, const QString &PageUrl, QString &Base)
{
    try {
        if (!PageBase.isEmpty())
            Base = PageBase;
        else if (!PageUrl.isEmpty())
            Base = PageUrl;
        else if (TSite *site = Page ? TSite::Of(Page) : nullptr)
            Base = site->StartUrl();
        else
            Base.clear();
    } catch (const std::exception &) {
        throw EBaseUrl(QStringLiteral("Error on resolving BASE: \r\n") + PageBase + QStringLiteral("\r\n") + PageUrl);
    }
}

// Runs of "/" in the path of a web address stand for one: web servers map
// "//index.html" to the file of "/index.html", so a page linking
// ".//index.html" would otherwise be a new page of itself at every step
// (until the address limit, each a full read of the page and all its links).
void MergeEmptySegments(QString &Url)
{
    // The scheme of an address JoinUrl made is ASCII.
    const auto startsWith = [&](QLatin1StringView scheme) {
        if (Url.size() < scheme.size())
            return false;
        for (qsizetype i = 0; i < scheme.size(); ++i) {
            const char16_t c = Url.at(i).unicode();
            if ((c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) != static_cast<unsigned char>(scheme.at(i).toLatin1()))
                return false;
        }
        return true;
    };
    const qsizetype authority = startsWith(QLatin1StringView("http://")) ? 7
        : startsWith(QLatin1StringView("https://"))                       ? 8
                                                                           : -1;
    if (authority < 0)
        return;
    const qsizetype path = Url.indexOf(QLatin1Char('/'), authority);
    if (path < 0)
        return;
    // The first "//" before the end of the path ("?" or "#"), if any.
    const QChar *text = Url.constData();
    const qsizetype size = Url.size();
    qsizetype first = path;
    for (; first + 1 < size; ++first) {
        const QChar c = text[first];
        if (c == QLatin1Char('?') || c == QLatin1Char('#'))
            return;
        if (c == QLatin1Char('/') && text[first + 1] == QLatin1Char('/'))
            break;
    }
    if (first + 1 >= size)
        return;
    qsizetype end = first;
    while (end < size && text[end] != QLatin1Char('?') && text[end] != QLatin1Char('#'))
        ++end;
    QString merged = Url.left(first + 1);
    merged.reserve(Url.size());
    for (qsizetype i = first + 1; i < end; ++i)
        if (Url.at(i) != QLatin1Char('/') || merged.back() != QLatin1Char('/'))
            merged.append(Url.at(i));
    merged.append(QStringView(Url).mid(end));
    Url = std::move(merged);
}

void MakeAbsolute(const QString &Link, const QString &Base, QString &Url)
{
    try {
        JoinUrlChecked(Base, Link, Url);
    } catch (const std::exception &) {
        throw EMakeAbs(QStringLiteral("Error on creating absolute URL: Base: %1; Url: %2").arg(Base, Link));
    }
    MergeEmptySegments(Url);
}

bool IsFollowed(const QStringList &Exclude, const QStringList &Include, const QString &Url)
{
    return IsFollowed(TMaskSet(Exclude), TMaskSet(Include), Url);
}

bool IsFollowed(const TMaskSet &Exclude, const TMaskSet &Include, const QString &Url)
{
    return !(Exclude.Matches(Url) && !Include.Matches(Url));
}

void MergeProps(TEntity *Entity, const TNamedStringLists &Lists)
{
    if (Lists.isEmpty())
        return;
    // An item that ends with the record's own address (the "LINKATTR" line
    // of the link that found it, nearly always) keeps that end as a count;
    // the address is read under the lock under which it changes.
    TWriteLock lock(Entity->Lock());
    Entity->PropertyLists().merge(Lists, Entity->Number(), Entity->GetUrl());
}

namespace {

// Sub-lists to merge into records once the model's locks are let go: run
// explicitly, or when the scope is left by an exception (a stopped check
// keeps the lists of the records it made, as a finished one does).
class PendingMerges
{
public:
    PendingMerges() = default;
    PendingMerges(const PendingMerges &) = delete;
    PendingMerges &operator=(const PendingMerges &) = delete;
    ~PendingMerges()
    {
        try {
            run();
        } catch (...) {
        }
    }
    void add(TEntity *Record, const TNamedStringLists &Lists) { m_items.emplace_back(Record, &Lists); }
    void run()
    {
        for (const auto &[record, lists] : m_items)
            MergeProps(record, *lists);
        m_items.clear();
    }

private:
    std::vector<std::pair<TEntity *, const TNamedStringLists *>> m_items;
};

} // namespace

// A tag whose only attribute is the one that holds the link ("href" of an
// A.HREF link with its written text) adds nothing the link does not hold:
// such links, most of a site's, keep no attribute lines.
namespace {

// The attribute lines a parsed link brings, or nullptr: none, or only the
// line of its own attribute holding its written text.
const QStringList *linkAttributes(const QString &Source, const QString &Written, const TNamedStringLists &Lists)
{
    const QStringList *attrs = FindSubList(Lists, kLinkAttr);
    if (!attrs)
        return nullptr;
    if (attrs->size() == 1) {
        const QString &line = attrs->first();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && Source.size() > eq && Source.at(Source.size() - eq - 1) == QLatin1Char('.')
            && QStringView(Source).right(eq).compare(QStringView(line).left(eq), Qt::CaseInsensitive) == 0
            && QStringView(line).mid(eq + 1).trimmed() == Written)
            return nullptr;
    }
    return attrs;
}

} // namespace

void CopyLinkAttr(TLink *Link, const TNamedStringLists &Lists)
{
    const QStringList *attrs = linkAttributes(Link->Source(), Link->WrittenText(), Lists);
    if (!attrs)
        return;
    THtmlAttr target = Link->FindAttributes().value_or(THtmlAttr());
    for (const QString &line : *attrs)
        target.Add(line);
    Link->SetAttributes(target);
}

TPreparedAttributes PrepareLinkAttr(const TLinks &Links, const QString &Source, const QString &Written,
                                    const TNamedStringLists &Lists)
{
    const QStringList *attrs = linkAttributes(Source, Written, Lists);
    if (!attrs)
        return {};
    THtmlAttr attributes;
    for (const QString &line : *attrs)
        attributes.Add(line);
    return Links.PrepareAttributes(attributes, Written);
}

namespace {

// The contents of the string literals of a script ('...', "..." and `...`)
// as [first, last) offsets. Comments are skipped; a line break ends a '...'
// or "..." literal that was not closed (a script cannot hold one there), so
// one stray quote spoils one line at most.
std::vector<std::pair<qsizetype, qsizetype>> scriptStrings(const QString &Text)
{
    std::vector<std::pair<qsizetype, qsizetype>> out;
    const qsizetype n = Text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = Text.at(i);
        if (c == QLatin1Char('/') && i + 1 < n && Text.at(i + 1) == QLatin1Char('/')) {
            const qsizetype end = Text.indexOf(QLatin1Char('\n'), i + 2);
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && Text.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = Text.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            continue;
        }
        if (c != QLatin1Char('\'') && c != QLatin1Char('"') && c != QLatin1Char('`')) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        for (; j < n; ++j) {
            const QChar d = Text.at(j);
            if (d == QLatin1Char('\\')) {
                ++j;
            } else if (d == c) {
                out.emplace_back(i + 1, j);
                break;
            } else if (c != QLatin1Char('`') && (d == QLatin1Char('\n') || d == QLatin1Char('\r'))) {
                break;
            }
        }
        i = j + 1;
    }
    return out;
}

// A text a page could use as an address: no blank, control character,
// quote or character that no address holds unencoded, and a URL to the URL
// parser. A bare extension (".html", what code compares names with) is not.
// With a scheme it is one the audit checks; without, a path that names a
// folder or a file, and not code: a parenthesis with a ";" ends a call
// ("/).html(body);", read as a string when a regular expression of the
// script holds a quote), while an address holds one or the other at most
// ("Foo_(bar).html", "a.html;jsessionid=1").
bool looksLikeAddress(const QString &Text)
{
    if (Text.isEmpty())
        return false;
    for (const QChar c : Text) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F
            || QStringView(u"\"'`<>\\{}|^").contains(c))
            return false;
    }
    static const QRegularExpression extension(QStringLiteral("^\\.[A-Za-z0-9]+\\??$"));
    if (extension.match(Text).hasMatch())
        return false;
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    if (const QRegularExpressionMatch m = scheme.match(Text); m.hasMatch()) {
        switch (SchemeKindOf(m.captured(1))) {
        case SchemeKindFtp:
        case SchemeKindHttp:
        case SchemeKindHttps:
        case SchemeKindFile:
        case SchemeKindNews:
        case SchemeKindMailto: break;
        default: return false;
        }
    } else {
        // The name before a query or a fragment: a slash, or a file name
        // with its extension.
        static const QRegularExpression fileName(QStringLiteral("^[^/?#]*[^./?#]\\.[A-Za-z0-9]+(?:[?#;].*)?$"));
        if (!Text.contains(QLatin1Char('/')) && !fileName.match(Text).hasMatch())
            return false;
        if ((Text.contains(QLatin1Char('(')) || Text.contains(QLatin1Char(')'))) && Text.contains(QLatin1Char(';')))
            return false;
    }
    return QUrl(Text).isValid();
}

} // namespace

void ApplyScriptRules(const QString &Text, const QStringList &Patterns, bool Advanced, TLinkStructures &Links)
{
    // A run of the script is one reference however many patterns it holds
    // (the default ".htm" and ".html" both find "page.html"): it is taken
    // once, for the first pattern that finds it.
    if (Advanced) {
        // The user's expressions decide what is taken; what they take must
        // still be an address.
        std::set<std::pair<int, int>> taken;
        for (const QString &pattern : Patterns) {
            if (pattern.isEmpty())
                continue;
            try {
                zb::platform::TRegExpr re(pattern);
                if (!re.Exec(Text))
                    continue;
                do {
                    const QString match = re.Match(0);
                    if (looksLikeAddress(match) && taken.insert({re.MatchPos(0), re.MatchLen(0)}).second)
                        AddLinkStructure(Links, match, kScriptRequest);
                } while (re.ExecNext());
            } catch (const zb::platform::ERegExpr &) {
                // A pattern the user wrote wrong finds nothing.
            }
        }
        return;
    }
    // A plain pattern takes the quoted text around it: a string literal of
    // the script that holds the pattern and is an address. The text between
    // two literals is code, never an address.
    const std::vector<std::pair<qsizetype, qsizetype>> strings = scriptStrings(Text);
    std::vector<bool> taken(strings.size());
    for (const QString &pattern : Patterns) {
        if (pattern.isEmpty())
            continue;
        for (size_t k = 0; k < strings.size(); ++k) {
            const auto &[first, last] = strings[k];
            const QStringView literal = QStringView(Text).mid(first, last - first);
            if (!taken[k] && literal.contains(pattern) && looksLikeAddress(literal.toString())) {
                taken[k] = true;
                AddLinkStructure(Links, literal.toString(), kScriptRequest);
            }
        }
    }
}

bool FtpUrlSyntaxOk(const QString &Url)
{
    static const QString x = QStringLiteral("((%[\\da-f]{2})|[-\\w") + q("$.+!*'(),") + QStringLiteral("])");
    static const QString user = QStringLiteral("((") + x + QStringLiteral("{1}|[&=])+)");
    static const QString password = QStringLiteral("(:(") + x + QStringLiteral("{1}|[&=])*)");
    static const QString host = QStringLiteral(
        "((\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3})|(((([\\da-z][\\da-z-]*[\\da-z])|[\\da-z])\\.)*(([a-z][\\da-z-]*[\\da-z])|[a-z]){1}))(:\\d+)?");
    static const QString login = QStringLiteral("(") + user + password + QStringLiteral("?@)?") + host;
    static const QString segment = QStringLiteral("((") + x + QStringLiteral("{1}|[:@&=])*)");
    static const QString path = QStringLiteral("(") + segment + QStringLiteral("(/") + segment + QStringLiteral(")*)");
    static const QString tail = QStringLiteral("((/") + path + QStringLiteral("){1}(;type=[aid])?)?");
    static const QString expression = QStringLiteral("ftp://") + login + tail;
    zb::platform::TRegExpr re(expression);
    re.setModifierI(true);
    return re.Exec(Url) && re.MatchPos(0) == 1 && re.MatchLen(0) == Url.size();
}

bool MailtoUrlSyntaxOk(const QString &Url)
{
    static const QString w = QStringLiteral("((%[\\da-f]{2})|[-\\w\\d") + q("!$&'*+~") + QStringLiteral("])+");
    static const QString local = w + QStringLiteral("((\\.") + w + QStringLiteral(")*)");
    static const QString domain = QStringLiteral(
        "((\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3})|(((([\\da-z][\\da-z-]*[\\da-z])|[\\da-z])\\.)*(([a-z][\\da-z-]*[\\da-z])|[a-z]){1}))");
    static const QString address = local + QStringLiteral("@") + domain;
    static const QString addresses =
        QStringLiteral("(") + address + QStringLiteral("((,|(%2c))(") + address + QStringLiteral("){1})*)?");
    static const QString c = QStringLiteral("((%[\\da-f]{2})|[-\\w") + q("$.+!*'(),") + QStringLiteral("])");
    static const QString pair = c + QStringLiteral("*=") + c + QStringLiteral("*");
    static const QString headers =
        QStringLiteral("(\\?") + pair + QStringLiteral("(&(") + pair + QStringLiteral("){1})*)?");
    static const QString expression = QStringLiteral("(?ig)mailto:") + addresses + headers;
    // The addresses are checked as written once decoded ("amk%40amk.ca" is
    // "amk@amk.ca"). Escapes of characters that separate the parts ("%2C",
    // "%3F", "%25") or that no address holds stay as they are.
    QString text = Url;
    const qsizetype query = text.indexOf(QLatin1Char('?'));
    qsizetype end = query < 0 ? text.size() : query;
    for (qsizetype i = text.indexOf(QLatin1Char('%')); i >= 0 && i + 2 < end;
         i = text.indexOf(QLatin1Char('%'), i + 1)) {
        const auto hex = [](QChar c) { return c.unicode() < 0x80 && std::isxdigit(c.unicode()); };
        const bool ok = hex(text.at(i + 1)) && hex(text.at(i + 2));
        const uint code = ok ? QStringView(text).mid(i + 1, 2).toUInt(nullptr, 16) : 0;
        if (!ok || code <= 0x20 || code >= 0x7F || code == ',' || code == '?' || code == '%')
            continue;
        text.replace(i, 3, QChar(char16_t(code)));
        end -= 2;
    }
    zb::platform::TRegExpr re(expression);
    return re.Exec(text) && re.MatchPos(0) == 1 && re.MatchLen(0) == text.size();
}

// ---------------------------------------------------------------- default

void TDefaultSchemeBehavior::CheckLink(TBaseThread *, TEntity *Entity)
{
    TEntity *e = Entity ? Entity : FEntity;
    e->ClearResults();
    e->SetCondPhrase(QStringLiteral("#") + kNotScanned);
    e->SetFlags(e->GetFlags() | esNotScanned);
    if (TSite *site = TSite::Of(e))
        site->PostProgress(ScanEvent::UpdateRow, e);
}

bool TDefaultSchemeBehavior::FlagsHold(int Bits)
{
    return (FEntity->GetFlags() & Bits) == Bits;
}

bool TDefaultSchemeBehavior::IsOtherScheme()
{
    return !IsHttp() && !IsFtp() && !IsMailto() && !IsNews() && !IsFile();
}

bool TDefaultSchemeBehavior::IsOk() { return FlagsHold(esOk); }
bool TDefaultSchemeBehavior::IsError() { return FlagsHold(esError); }
bool TDefaultSchemeBehavior::IsWarning() { return FlagsHold(esWarning); }
bool TDefaultSchemeBehavior::IsNotChecked() { return FlagsHold(esNotChecked); }
bool TDefaultSchemeBehavior::IsChecked() { return !IsNotChecked(); }
bool TDefaultSchemeBehavior::IsNotScanned() { return FlagsHold(esNotScanned); }

bool TDefaultSchemeBehavior::IsUnclassified()
{
    return !IsError() && !IsOk() && !IsRedirect() && !IsNotChecked() && !IsWarning() && !IsChecked();
}

bool THttpSchemeBehavior::IsOk()
{
    const int status = FEntity->RespCode;
    return (status >= 200 && status <= 299) || FlagsHold(esOk);
}

bool THttpSchemeBehavior::IsError()
{
    const int status = FEntity->RespCode;
    return (status >= 400 && status <= 599) || FlagsHold(esError);
}

// 303, 307 and 308 redirect as 301 and 302 do; the check follows them all
// alike.
bool THttpSchemeBehavior::IsRedirect()
{
    const int status = FEntity->RespCode;
    return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// ---------------------------------------------------------------- local copy

namespace {

// The generated folder listing: names percent-encoded in the address and
// HTML-escaped in the text, so that any file name makes a working link.
QByteArray folderListing(const QString &Base, const QString &Folder)
{
    QByteArray out = "<html><head><base href=\"" + Base.toHtmlEscaped().toUtf8() + "\"></head><body>";
    const QFileInfoList entries =
        QDir(Folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        out += "<a href=\"" + QUrl::toPercentEncoding(name) + "\">" + name.toHtmlEscaped().toUtf8() + "</a>";
    }
    out += "</body></html>";
    return out;
}

bool sourceIn(const QString &List, const QString &Source)
{
    return !Source.isEmpty() && List.contains(QLatin1Char('/') + Source.toUpper() + QLatin1Char('/'));
}

// The type a web server would send for the file: by its name where the name
// tells, else by how the pages refer to it.
QString localContentType(TEntity *E, const QString &FileName, bool Root)
{
    static const QString pageSources = QStringLiteral(
        "/A.HREF/IMG.LONGDESC/BLOCKQUOTE.CITE/INS.CITE/DEL.CITE/FRAME.SRC/FRAME.LONGDESC/IFRAME.SRC/"
        "IFRAME.LONGDESC/LAYER.SRC/ILAYER.SRC/");
    static const QString imageSources = QStringLiteral(
        "/IMG.SRC/INPUT.SRC/BODY.BACKGROUND/TABLE.BACKGROUND/TD.BACKGROUND/TR.BACKGROUND/TH.BACKGROUND/"
        "IMG.LOWSRC/INPUT.LOWSRC/LAYER.BACKGROUND/ILAYER.BACKGROUND/");
    if (Root)
        return QStringLiteral("text/html");
    static const QMimeDatabase mimes;
    const QList<QMimeType> byName = mimes.mimeTypesForFileName(FileName);
    if (!byName.isEmpty())
        return byName.first().name();
    QStringList sources;
    {
        TReadLock lock(E->Lock());
        for (TLink *l : E->ParentsRef())
            sources << l->Source();
    }
    if (sources.isEmpty())
        return QString();
    for (const QString &s : std::as_const(sources)) {
        if (sourceIn(pageSources, s))
            return QStringLiteral("text/html");
    }
    for (const QString &s : std::as_const(sources)) {
        if (s.compare(QLatin1String("LINK.STYLESHEET"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("text/css");
    }
    for (const QString &s : std::as_const(sources)) {
        if (sourceIn(imageSources, s))
            return QStringLiteral("image/?");
    }
    return QString();
}

} // namespace

namespace {

// Whether a link to Url may be taken into the site's model: the address is
// not longer than the limit, and it is known already or the model has room.
// What a limit keeps out is said in the message log once per scan.
zb::audit::ScanLimits limitsOf(TSite *Site)
{
    const TConfig *config = Site->Config();
    return config ? config->Limits : zb::audit::ScanLimits();
}

// From: the page that links Url (its address is read only for the note).
bool urlLengthWithin(TSite *Site, const QString &Url, const TEntity *From)
{
    const int maxLength = limitsOf(Site).MaxUrlLength;
    if (Url.size() <= maxLength)
        return true;
    Site->NoteLimit(TSite::LimitKind::UrlLength,
                    QStringLiteral("Links to addresses longer than %1 characters were not followed (the first "
                                   "on %2).")
                        .arg(maxLength)
                        .arg(From->GetUrl()));
    return false;
}

// The model has room for Url (it is known, or below the limit); the caller
// tells the message log (noteUrlsLimit) when it has not.
bool roomFor(TSite *Site, const QString &Url)
{
    return Site->Entities->GetCount() < limitsOf(Site).MaxUrls || Site->Entities->FindByUrl(Url);
}

void noteUrlsLimit(TSite *Site)
{
    Site->NoteLimit(TSite::LimitKind::Urls,
                    QStringLiteral("The scan reached its limit of %1 addresses: links to further addresses "
                                   "were not followed.")
                        .arg(limitsOf(Site).MaxUrls));
}

bool withinLimits(TSite *Site, const QString &Url, const TEntity *From)
{
    if (!urlLengthWithin(Site, Url, From))
        return false;
    if (roomFor(Site, Url))
        return true;
    noteUrlsLimit(Site);
    return false;
}

QString pageLimitText(qint64 PageBytes, const QString &Url)
{
    return QStringLiteral("Only the first %1 KB of pages longer than that were read and checked (the first: %2).")
        .arg(PageBytes / 1024)
        .arg(Url);
}

} // namespace

int TDefaultSchemeBehavior::FetchLocal(TBaseThread *, TEntity *E, bool, QIODevice &Body, THeader &Header)
{
    int code = fcNotAttempted;
    THttpSchemeBehavior::ResetHeader(Header);
    TSite *site = TSite::Of(E);
    TConfig *config = site ? site->Config() : nullptr;
    if (!config)
        return code;
    try {
        // The path of the address, without query and fragment, decoded.
        const MyUrlComponents parts = E->Parts();
        const QString url = E->GetUrl();
        const QString withoutExtra = url.left(url.size() - parts.ExtraInfo.size());
        QString mapped;
        config->UrlToLocalPath(withoutExtra, true, mapped);
        mapped = QUrl::fromPercentEncoding(mapped.toUtf8());
        const bool slash = mapped.endsWith(QLatin1Char('/'));
        QString path = mapped;
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        const bool root = E->MemberID() == site->Entities->RootID;
        QFileInfo info(path);
        auto readFile = [&](const QFileInfo &file) {
            Header.LastModified = zb::platform::dateTimeOf(file.lastModified());
            Header.Status = 200;
            Header.Reason = QStringLiteral("OK");
            Header.Size = static_cast<std::int32_t>(qMin<qint64>(file.size(), std::numeric_limits<std::int32_t>::max()));
            Header.ContentType = localContentType(E, file.fileName(), root);
            // Only pages are read: the rest is measured, as the size guard
            // does over HTTP.
            if (!Header.ContentType.startsWith(QLatin1String("text/html"), Qt::CaseInsensitive))
                return;
            QFile f(file.filePath());
            if (!f.open(QIODevice::ReadOnly)) {
                code = fcFailed;
                return;
            }
            const qint64 pageBytes = config->Limits.pageBytes();
            if (file.size() > pageBytes)
                site->NoteLimit(TSite::LimitKind::PageSize, pageLimitText(pageBytes, E->GetUrl()));
            Body.write(f.read(pageBytes));
        };
        if (!info.exists()) {
            Header.Status = 404;
            Header.Reason = QStringLiteral("Not Found");
        } else if (info.isDir()) {
            if (!slash) {
                Header.Status = 301;
                Header.Reason = QStringLiteral("Moved Permanently");
                Header.Location = url + QLatin1Char('/');
            } else {
                const QFileInfo page(QDir(path).filePath(config->LSFile));
                if (!config->LSFile.isEmpty() && page.isFile()) {
                    readFile(page);
                } else if (config->LSBrowDir) {
                    QString base = page.filePath();
                    const QString folder = config->LSFolder;
                    const qsizetype at = base.indexOf(folder, 0, Qt::CaseInsensitive);
                    if (at >= 0 && !folder.isEmpty())
                        base.replace(at, folder.size(), config->UrlFolder);
                    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
                    Body.write(folderListing(base, path));
                    Header.Status = 200;
                    Header.Reason = QStringLiteral("OK");
                    Header.ContentType = QStringLiteral("text/html");
                } else {
                    Header.Status = 403;
                    Header.Reason = QStringLiteral("Forbidden");
                }
            }
        } else {
            readFile(info);
        }
        if (code == fcFailed) {
            THttpSchemeBehavior::ResetHeader(Header);
            return code;
        }
        code = fcFetched;
    } catch (const std::exception &) {
        code = fcFailed;
    }
    return code;
}

// ---------------------------------------------------------------- http

void THttpSchemeBehavior::ResetHeader(THeader &Header)
{
    Header = THeader();
}

int THttpSchemeBehavior::FetchHttp(TBaseThread *Thread, TEntity *E, QIODevice *Stream, THeader &Header)
{
    int code = fcNotAttempted;
    ResetHeader(Header);
    TSite *site = TSite::Of(E);
    TConfig *config = site ? site->Config() : nullptr;
    if (!site)
        return code;
    THostConfiguration host = zb::audit::DefaultHostConfiguration();
    TAuditGenReg general = zb::audit::DefaultGeneralOptions();
    if (config) {
        config->GetHostConfiguration(host);
        config->GetGeneralOptions(general);
    }
    std::unique_ptr<TTimedHttpCli> cli = site->AcquireClient();
    // The body is read into a buffer an earlier page left (TSite::TakeBodyBuffer).
    QByteArray storage = site->TakeBodyBuffer();
    QBuffer received(&storage);
    received.open(QIODevice::WriteOnly);
    const QByteArray requestBody = E->Body().toUtf8();
    QBuffer send;
    send.setData(requestBody);
    send.open(QIODevice::ReadOnly);
    bool guardCut = false;
    // Large files that are not pages are measured, not downloaded: the
    // request is cancelled once the size is announced or received.
    const qint64 stopBytes = qint64(general.StopSize) * 1024;
    auto sizeGuard = [&, E](THttpCli *client, qint64 n) {
        if (site->ScanState != 1 || !general.StopNeed || stopBytes >= n)
            return;
        const int status = client->StatusCode();
        if (status < 200 || status > 299)
            return;
        if (client->ContentType().toUpper().startsWith(QLatin1String("TEXT/HTML")))
            return;
        if (E->ContentBehavior()->IsWebPage())
            return;
        guardCut = true;
        static_cast<TTimedHttpCli *>(client)->CancelRequest();
    };
    // Any answer, page or not, is read no further than the page size limit;
    // a page is then checked with what came.
    const qint64 pageBytes = config ? config->Limits.pageBytes() : zb::audit::ScanLimits().pageBytes();
    bool pageCut = false;
    cli->OnWait = [Thread](TTimedHttpCli *, bool &CanAbort) { CanAbort = stopped(Thread); };
    cli->OnDocData = [&](THttpCli *client, const char *, int) {
        if (!pageCut && client->RcvdCount() > pageBytes) {
            pageCut = true;
            static_cast<TTimedHttpCli *>(client)->CancelRequest();
            return;
        }
        sizeGuard(client, client->RcvdCount());
    };
    cli->OnHeaderEnd = [&](THttpCli *client) {
        sizeGuard(client, client->ContentLength());
        // The body's buffer is made once, of the announced size (within the
        // page limit), rather than grown to twice what came. A new buffer
        // of a long page is a mapping of its own, which the body fills
        // whole: its pages are mapped in one call instead of a fault each
        // as the body comes (on a virtual machine 13 us a fault against
        // 1 us a page; python3.11-doc at 8 threads took 2.065 s of CPU
        // against 2.165 s).
        if (!guardCut && client->ContentLength() > 0) {
            QByteArray &body = received.buffer();
            const qint64 bytes = qMin(client->ContentLength(), pageBytes);
            const qsizetype had = body.capacity();
            body.reserve(bytes);
            if (bytes >= qint64(zb::platform::kMmapThreshold) && body.capacity() > had)
                zb::platform::populate(body.data() + body.size(), size_t(bytes - body.size()));
        }
    };
    cli->RcvdStream = &received;
    cli->SendStream = requestBody.isEmpty() ? nullptr : &send;
    cli->MultiThreaded = true;
    cli->AutoRedirect = false;
    cli->URL = E->GetUrl();
    cli->HostCache = site->HostCache.get();
    if (site->HostCache) {
        const zb::audit::ScanLimits limits = config ? config->Limits : zb::audit::ScanLimits();
        zb::http::HostLookups &lookups = site->HostCache->Lookups();
        const int failedMs = limits.FailedLookupSeconds <= 0
            ? zb::http::HostLookups::KeepFailures
            : static_cast<int>(std::min<qint64>(qint64(limits.FailedLookupSeconds) * 1000,
                                                std::numeric_limits<int>::max() - 1));
        if (lookups.FailedLifetime() != failedMs)
            lookups.SetFailedLifetime(failedMs);
    }
    cli->CookieManager = site->CookieManager.get();
    cli->CaFile = site->CaFile;
    if (config) {
        cli->SetProxyOverride(config->ProxyExclude);
        cli->Proxy = config->ProxyHost;
        cli->ProxyPort = config->ProxyPort.isEmpty() ? QStringLiteral("80") : config->ProxyPort;
        // The proxy's log-on goes to the proxy only, never to the web servers.
        cli->ProxyUsername = config->ProxyUser;
        cli->ProxyPassword = config->ProxyPassword;
    }
    cli->Agent = host.HTTP_UserAgent;
    cli->NoCache = true;
    cli->Username.clear();
    cli->Password.clear();
    cli->Reference.clear();
    if (TEntity *referrer = E->FirstParent())
        cli->Reference = referrer->GetUrl();
    const int timeoutMs = (host.Timeout > 0 ? host.Timeout : 60) * 1000;
    try {
        const quint8 result = requestBody.isEmpty() ? cli->TimedGet(timeoutMs) : cli->TimedPost(timeoutMs);
        if (result == 1) {
            Header.Status = 10060;
            Header.Reason = QStringLiteral("Time-out");
            code = fcTimedOut;
        } else if (result == 2 && (stopped(Thread) || !(guardCut || pageCut))) {
            Header.Status = 0;
            Header.Reason = QStringLiteral("Process aborted");
            code = fcStopped;
        } else {
            code = result == 2 && !pageCut ? fcCutShort : fcFetched;
            QByteArray body = received.data();
            if (pageCut) {
                body.truncate(pageBytes);
                site->NoteLimit(TSite::LimitKind::PageSize, pageLimitText(pageBytes, E->GetUrl()));
            }
            // ReadResponse.
            TIdHeaderList lines;
            const QStringList rcvd = cli->RcvdHeader();
            for (int i = 1; i < rcvd.size(); ++i)
                lines.Add(rcvd.at(i));
            TIdHeaderInfo info;
            try {
                info.ReadHeaders(lines);
            } catch (const std::exception &) {
            }
            if (cli->LastError() != 0 && code != fcCutShort && !pageCut) {
                code = fcSocketError;
                Header.Status = cli->LastError();
            } else {
                Header.Status = cli->StatusCode();
            }
            Header.Reason = cli->ReasonPhrase();
            Header.Location = info.Location;
            const int magnitude = std::abs(Header.Status);
            if (magnitude >= 200 && magnitude <= 299) {
                Header.ContentType = info.ContentType;
                Header.LastModified = info.LastModified;
                if (info.ContentLength != 0) {
                    Header.Size = info.ContentLength;
                } else if (code == fcCutShort || pageCut) {
                    // Cut short without an announced length: at least what came.
                    Header.Size = -static_cast<std::int32_t>(qMin<qint64>(body.size(), std::numeric_limits<std::int32_t>::max()));
                } else {
                    Header.Size = static_cast<std::int32_t>(qMin<qint64>(body.size(), std::numeric_limits<std::int32_t>::max()));
                }
            }
            if (Stream && !body.isEmpty() && code != fcCutShort) {
                // An empty buffer takes the bytes shared rather than copied.
                auto *buffer = qobject_cast<QBuffer *>(Stream);
                if (buffer && buffer->data().isEmpty() && buffer->pos() == 0)
                    buffer->buffer() = body;
                else
                    Stream->write(body);
            }
        }
    } catch (const EHttpException &ex) {
        Header.Status = cli->StatusCode();
        Header.Reason = ex.Message();
        code = fcFailed;
        cli->CancelRequest();
    }
    site->ReleaseClient(std::move(cli));
    // Not handed to the page (an error, no body), the buffer goes back.
    received.close();
    site->GiveBodyBuffer(std::move(storage));
    return code;
}

void THttpSchemeBehavior::CheckLink(TBaseThread *Thread, TEntity *E)
{
    if (stopped(Thread))
        return;
    TSite *site = TSite::Of(E);
    if (!site)
        return;
    TConfig *config = site->Config();
    const zb::audit::ScanSnapshot &snap = site->Snapshot;
    int state = 0;
    TLinkStructures links;
    QStringList anchors;
    TNamedStringLists props;
    QBuffer body;
    body.open(QIODevice::ReadWrite);
    // The body's buffer goes back to the site for the next page, however
    // the check ends.
    struct GiveBack
    {
        TSite *site;
        QBuffer &body;
        ~GiveBack() { site->GiveBodyBuffer(std::move(body.buffer())); }
    } giveBack{site, body};
    QList<TEntity *> newUrls;
    QList<TEntity *> newPages;  // beside newUrls: an anchor's page when known

    E->SetChecking();
    site->PostProgress(ScanEvent::UpdateRow, E);
    const bool internal = config && config->IsSiteUrl(E->GetUrl());
    try {
        THeader header;
        int code;
        if (config && config->IsLocalScan && internal) {
            code = FetchLocal(Thread, E, internal, body, header);
        } else {
            THostConfiguration host = zb::audit::DefaultHostConfiguration();
            if (config)
                config->GetHostConfiguration(host);
            const int attempts = qMax(1, host.RetriesCount);
            int attempt = 0;
            do {
                body.buffer().clear();
                body.seek(0);
                code = FetchHttp(Thread, E, &body, header);
            } while (code == fcTimedOut && ++attempt < attempts && !stopped(Thread));
        }
        body.seek(0);
        warmWorkerHeap(body.buffer().size());
        E->RespCode = header.Status;
        E->SetContentType(header.ContentType);
        E->SetCondPhrase(header.Reason);
        E->LastModified = header.LastModified;
        if (header.Size < 0) {
            E->SizeN = -header.Size;
            E->SetSizeS(QLatin1Char('+') + sizeText(-qint64(header.Size)));
        } else {
            E->SizeN = header.Size;
            E->SetSizeS(sizeText(header.Size));
        }
        const int status = E->RespCode;
        if (stopped(Thread)) {
            state = -1;
        } else if (code != fcFetched && code != fcCutShort) {
            state = 4;
        } else if (status >= 400 && status <= 599) {
            E->SetContentType(QString());
            state = 1;
        } else if (status >= 100 && status <= 199) {
            state = 3;
        } else if (status >= 300 && status <= 399) {
            if (status != 304) {
                QString base, target;
                ResolveBase(E, QString(), E->GetUrl(), base);
                MakeAbsolute(header.Location, base, target);
                state = 2;
                E->SetCondPhrase(QStringLiteral("--> ") + target, false);
                const bool targetInternal = config && config->IsSiteUrl(target);
                if ((targetInternal || snap.ScanCheckExt) && withinLimits(site, target, E)) {
                    bool isNew = false;
                    TEntity *t = site->Entities->FindByUrl(target);
                    bool linked = false;
                    if (t) {
                        TReadLock lock(E->Lock());
                        for (TLink *l : E->Children())
                            linked = linked || l->Target() == t;
                    }
                    // Checked again, a redirection keeps its one link.
                    if (!linked) {
                        TLink *link = site->Links->AddLink(isNew, header.Location, target, QString());
                        t = link->Target();
                        site->RegisterLink(link, t, E);
                    }
                    if (t->TryMarkQueued()) {
                        site->AddCheckJob(t);
                        site->PostProgress(ScanEvent::AddRow, t);
                    }
                }
            }
        } else {
            // HTML pages outside the site are read too (title, meta data,
            // anchors), so that links to their anchors can be checked; their
            // links are not followed.
            const std::shared_ptr<TDefaultContentBehavior> content = E->ContentBehavior();
            if (content->IsWebPage() || content->IsHtml()) {
                QString pageBase, title;
                content->AnalysePage(body, snap.ScanAnch ? &anchors : nullptr, links, pageBase, title, props);
                // The page's bytes are not read again: they go (back to the
                // site, for the next page) before its links wait for the
                // model's locks.
                body.close();
                site->GiveBodyBuffer(std::move(body.buffer()));
                // The anchors go first, in the same new block as the page's
                // lists (one block made per page).
                const bool withAnchors = !anchors.isEmpty();
                if (withAnchors)
                    props.prepend({kAnchors, std::make_shared<QStringList>(std::move(anchors))});
                if (stopped(Thread)) {
                    if (withAnchors)
                        MergeProps(E, props.first(1));
                    throw EGetStop(QStringLiteral("Task Stopped"));
                }
                MergeProps(E, props);
                E->SetTitle(title);
                E->ReadMetaProps();
                // New URLs go to the queue a slice at a time: other checks
                // take them while this page's next slices are registered.
                const auto queueNew = [&] {
                    if (newUrls.isEmpty())
                        return;
                    site->PostProgress(ScanEvent::AddRow, newUrls);
                    int count = 0;
                    if (site->QueueUrls(newUrls, Thread, count, &newPages) == -1)
                        state = -1;
                    newUrls.clear();
                    newPages.clear();
                };
                if (!internal) {
                    // The links of pages outside the site are not followed.
                } else if (snap.RBScan == 1 && E->Deep >= snap.ScanDeep) {
                    state = 3;
                    E->SetCondPhrase(E->CondPhrase() + QStringLiteral(" - ")
                                     + QStringLiteral("Reached %1 clicks away from initial URL").arg(E->Deep));
                } else {
                    QString base;
                    ResolveBase(E, pageBase, E->GetUrl(), base);
                    // A page checked again (a continued or repeated scan)
                    // already holds the links it had: they are not added twice.
                    QSet<KnownLink> known;
                    {
                        TReadLock lock(E->Lock());
                        for (TLink *l : E->Children())
                            if (l->Target())
                                known.insert({l->Source(), l->WrittenText(), l->Target()});
                    }
                    // The addresses are made outside the model's locks, a
                    // slice of kLinksPerHold links at a time; each slice then
                    // goes into the model under one hold of each lock (the
                    // records', then the links'), so that other checks wait
                    // once per slice, not per link, and never for a whole
                    // long page, and a page with thousands of links never
                    // holds all their absolute addresses at once.
                    struct Candidate
                    {
                        TLinkStructure entry;
                        QString url;       // without its fragment
                        QString withAnchor;  // with it, when anchors are checked
                        bool followed;
                        TPreparedAttributes attributes;  // of each link made
                        std::uint16_t source = 0;        // the origin's number
                        // What the locks' hold needs of the links to url and
                        // withAnchor, made before it (in preparedUrls, preparedAnchors).
                        const TPreparedLink *toUrl = nullptr;
                        const TPreparedLink *toAnchor = nullptr;
                    };
                    // One to each candidate's address and one to it with its
                    // anchor at most, room made for them before the first:
                    // they never move once made. Two arrays of a slice's
                    // candidates each, not one of twice that: each stays
                    // below the allocator's mapping threshold, so a long
                    // page's slices take it from the heap rather than
                    // mapping and unmapping it.
                    std::vector<TPreparedLink> preparedUrls, preparedAnchors;
                    std::vector<TPreparedLink *> prepared;
                    TSliceTargets sliceTargets;
                    // The masks are made once for the page's links.
                    std::optional<TMaskSet> exclude, include;
                    if (config) {
                        exclude.emplace(config->Exclude);
                        include.emplace(config->Include);
                    }
                    std::vector<Candidate> candidates;
                    candidates.reserve(std::min(size_t(links.size()), kLinksPerHold));
                    // A link of the slice to add, once its target is known.
                    struct Planned
                    {
                        const Candidate *candidate;
                        const TPreparedLink *prepared;
                        TEntity *target;
                        bool sameText;  // the target's text is the address's own
                        TLink *link = nullptr;  // once added
                    };
                    std::vector<Planned> planned;
                    // The slice's targets that exist already, by candidate:
                    // to its address, and to it with its anchor.
                    std::vector<std::array<TFoundTarget, 2>> found;
                    // A page links most addresses it names several times
                    // (its menus, its index's entries, "#top"): each
                    // address is made absolute and judged once a page.
                    ResolvedAddresses addresses(links.size());
                    bool urlsLimitMet = false;
                    bool limitReached = false;
                    // links grows while it is read: the script rules add the
                    // addresses a script holds after the page's own.
                    for (qsizetype next = 0; next < links.size() && !limitReached;) {
                        candidates.clear();
                        for (; next < links.size() && candidates.size() < kLinksPerHold; ++next) {
                            if (stopped(Thread))
                                throw EGetStop(QStringLiteral("Task Stopped"));
                            TLinkStructure entry = links.at(next);
                            const ResolvedAddress *resolved = addresses.find(entry.Address);
                            if (!resolved) {
                                QString u;
                                MakeAbsolute(entry.Address, base, u);
                                QStringView scheme, hostName;  // views into u: empty when it is no address
                                CrackSchemeAndHost(u, scheme, hostName);
                                if (!siteHost(config, hostName) && !snap.ScanCheckExt) {
                                    addresses.add(entry.Address, {true, false, {}, {}});
                                    continue;
                                }
                                if (scheme.contains(QLatin1String("SCRIPT"), Qt::CaseInsensitive)) {
                                    // Each such link adds what its script holds:
                                    // its address is not kept.
                                    if (config)
                                        // A browser runs the address's text percent-decoded.
                                        ApplyScriptRules(QUrl::fromPercentEncoding(u.toUtf8()), config->ScriptPatterns,
                                                         snap.ScriptAdv, links);
                                    continue;
                                }
                                ResolvedAddress made{false, !config || IsFollowed(*exclude, *include, u), {}, {}};
                                if (made.followed) {
                                    made.url = StripAnchor(u);
                                    if (!urlLengthWithin(site, made.url, E))
                                        made.url.clear();
                                    if (snap.ScanAnch && HasAnchor(u) && urlLengthWithin(site, u, E))
                                        made.withAnchor = std::move(u);
                                }
                                resolved = &addresses.add(entry.Address, std::move(made));
                            }
                            if (resolved->outside)
                                continue;
                            Candidate c{std::move(entry), resolved->url, resolved->withAnchor, resolved->followed, {}, 0, nullptr, nullptr};
                            if (c.followed) {
                                c.entry.DecodeAttributes();
                                // The link's attribute text is made here; under
                                // the locks it is only stored.
                                c.attributes =
                                    PrepareLinkAttr(*site->Links, c.entry.Origin, c.entry.Address, c.entry.SubLists);
                            }
                            candidates.push_back(std::move(c));
                        }
                        if (candidates.empty())
                            continue;
                        // The slice's links made ready for the model outside
                        // its locks (candidates no longer moves): their
                        // hashes, and the addresses no record had cracked.
                        prepared.clear();
                        preparedUrls.clear();
                        preparedAnchors.clear();
                        preparedUrls.reserve(candidates.size());
                        preparedAnchors.reserve(candidates.size());
                        for (Candidate &c : candidates) {
                            if (!c.followed)
                                continue;
                            c.source = zb::audit::InternSource(c.entry.Origin);
                            if (!c.url.isEmpty()) {
                                prepared.push_back(
                                    &preparedUrls.emplace_back(site->Links->PrepareLink(c.entry.Address, c.url)));
                                c.toUrl = prepared.back();
                            }
                            if (!c.withAnchor.isEmpty()) {
                                prepared.push_back(&preparedAnchors.emplace_back(
                                    site->Links->PrepareLink(c.entry.Address, c.withAnchor)));
                                c.toAnchor = prepared.back();
                            }
                        }
                        site->Links->PrepareNew(prepared);
                        // The sub-lists of the records the slice made wait
                        // for the locks to be let go (no other check reads
                        // a record before it is queued, after the slice).
                        PendingMerges merges;
                        // The slice's targets are found under the records'
                        // lock, then its links added under the links' lock:
                        // one check's links are added while another's
                        // targets are found. A record made in the first hold
                        // is queued after the second, so that its check
                        // finds the slice's links to it.
                        planned.clear();
                        bool stop = false;
                        // The record of Url, or nullptr when none was taken;
                        // Page: the record of its page (for an address with
                        // an anchor, nullptr: unknown).
                        const auto targetOf = [&](const Candidate &c, const QString &Url, const TPreparedLink *Prepared,
                                                  TFoundTarget Found, TEntity *Page) -> TEntity * {
                            if (Url.isEmpty())
                                return nullptr;
                            if (!known.isEmpty()) {
                                TEntity *existing = site->Entities->FindByUrl(Url);
                                if (existing && known.contains({c.entry.Origin, c.entry.Address, existing}))
                                    return existing;
                            }
                            if (!roomFor(site, Url)) {
                                urlsLimitMet = true;
                                return nullptr;
                            }
                            bool isNew = false, sameText = false;
                            TEntity *x = site->Links->TargetOf(*Prepared, &sliceTargets, isNew, sameText, QString(), Found);
                            planned.push_back({&c, Prepared, x, sameText, nullptr});
                            // Only the call that marks the record queues it: a
                            // record another check made a moment ago may be
                            // marked by that check first. One found queued
                            // before the hold is not asked again under it.
                            if (!(Found.Queued && x == Found.Record) && x->TryMarkQueued()) {
                                if (!c.entry.SubLists.isEmpty())
                                    merges.add(x, c.entry.SubLists);
                                newUrls.append(x);
                                newPages.append(Page);
                            }
                            if (isNew) {
                                site->Entities->ReplayForms(x, newUrls);
                                newPages.resize(newUrls.size());
                            }
                            return x;
                        };
                        // OnlyNew: the lookups of the write hold, of the
                        // targets the read hold did not find.
                        const auto prefetchTargets = [&](size_t At, bool Filed, bool OnlyNew) {
                            if (At >= candidates.size() || !candidates[At].followed)
                                return;
                            const Candidate &c = candidates[At];
                            for (int k = 0; k < 2; ++k) {
                                const TPreparedLink *p = k ? c.toAnchor : c.toUrl;
                                if (p && !(OnlyNew && found[At][size_t(k)].Record))
                                    site->Links->PrefetchTarget(*p, Filed);
                            }
                        };
                        // The targets that exist are found under the records'
                        // read lock, beside other checks' lookups (and those
                        // queued already are not marked again): the write
                        // hold then makes the new ones. The write holds of a
                        // scan of the real documentation site at 8 threads
                        // took 96 ms in all instead of 162 ms.
                        found.assign(candidates.size(), {});
                        {
                            TReadLock recordsLock(site->Entities->Lock());
                            const auto lookups = [&](size_t At, bool Filed) { prefetchTargets(At, Filed, false); };
                            withLookAhead(candidates.size(), lookups, [&](size_t At) {
                                const Candidate &c = candidates[At];
                                if (c.followed) {
                                    if (c.toUrl)
                                        found[At][0] = site->Links->FindTarget(*c.toUrl);
                                    if (c.toAnchor)
                                        found[At][1] = site->Links->FindTarget(*c.toAnchor);
                                }
                                return true;
                            });
                        }
                        {
                            TWriteLock recordsLock(site->Entities->Lock());
                            sliceTargets.Clear(prepared.size());
                            const auto lookups = [&](size_t At, bool Filed) { prefetchTargets(At, Filed, true); };
                            withLookAhead(candidates.size(), lookups, [&](size_t At) {
                                const Candidate &c = candidates[At];
                                if (stopped(Thread)) {
                                    // The targets found so far get their links.
                                    stop = true;
                                    return false;
                                }
                                if (snap.RBScan == 2 && site->Entities->GetCount() > snap.ScanLinks) {
                                    state = 3;
                                    E->SetCondPhrase(E->CondPhrase() + QStringLiteral(" - ")
                                                     + QStringLiteral("Reached maximal limit of links to scan"));
                                    limitReached = true;
                                    return false;
                                }
                                if (c.followed) {
                                    // The anchor's page is the record of the
                                    // address without it, just taken: queueing
                                    // the anchor needs no lookup of it.
                                    TEntity *page = targetOf(c, c.url, c.toUrl, found[At][0], nullptr);
                                    targetOf(c, c.withAnchor, c.toAnchor, found[At][1], page);
                                }
                                return true;
                            });
                        }
                        {
                            TWriteLock linksLock(site->Links->Lock());
                            const auto ahead = [&](size_t At, bool Filed) {
                                if (At >= planned.size())
                                    return;
                                site->Links->PrefetchWritten(*planned[At].prepared, Filed);
                                site->Links->PrefetchAttributes(planned[At].candidate->attributes, Filed);
                            };
                            withLookAhead(planned.size(), ahead, [&](size_t At) {
                                Planned &p = planned[At];
                                p.link = site->Links->AddLinkTo(*p.prepared, p.target, p.sameText);
                                p.link->SetSource(p.candidate->entry.Origin, p.candidate->source);
                                p.link->SetAttributes(p.candidate->attributes);
                                p.link->SetParent(E);
                                return true;
                            });
                        }
                        // The links go into their page's and their targets'
                        // lists under those records' own locks, once the
                        // links' lock is let go (as a redirection's link
                        // does): registered under it, with the targets'
                        // records in other processors' caches, they made
                        // the links' holds of the real documentation site's
                        // scan at 8 threads 190 ms in all instead of 146 ms.
                        // Before the slice's new records are queued, so that
                        // their checks find these links.
                        for (const Planned &p : planned)
                            site->RegisterLink(p.link, p.target, E);
                        merges.run();
                        if (stop)
                            throw EGetStop(QStringLiteral("Task Stopped"));
                        // The slice's links are in the model: what was made
                        // for them goes now, outside the locks.
                        candidates.clear();
                        queueNew();
                        if (state == -1)
                            break;
                    }
                    // The message log is told outside the model's locks.
                    if (urlsLimitMet)
                        noteUrlsLimit(site);
                }
                queueNew();
                // The page's transient lists stay in the allocator for the
                // worker's next pages. Giving them back to the system after
                // each long page (malloc_trim) walked every thread's heap
                // under its lock and, for each run of pages given back,
                // interrupted every processor running the scan to drop the
                // pages' address translations: about a tenth of an 8-thread
                // scan, for no lower peak.
            }
        }
    } catch (const std::exception &) {
        state = -1;
    }

    // Finish. The waiting anchors are taken under the lock together with
    // the new state, so an anchor queued later goes straight to its job.
    const bool webPage = state != -1 && E->IsWebPage();
    QStringList waited;
    bool hadWaited = false;
    std::vector<TEntity *> waiting;
    {
        TWriteLock lock(E->Lock());
        int flags = E->GetFlags() & ~esChecking;
        if (state == -1) {
            E->ClearResults();
            flags |= esNotChecked;
        } else {
            flags |= finishFlags(state);
        }
        E->SetFlags(flags);
        countFinish(site, E, state, webPage);
        hadWaited = E->PropertyLists().take(kWaitedAnchors, &waited);
        waiting = site->TakeWaitingAnchors(E);
    }
    if (!stopped(Thread) && (hadWaited || !waiting.empty())) {
        // Anchors a stopped scan left waiting are kept by their addresses:
        // their records are found under one hold of the records' lock (a
        // hold per anchor would wait behind every check registering links),
        // and an anchor queued again since waits once.
        if (hadWaited) {
            TReadLock records(site->Entities->Lock());
            for (const QString &url : std::as_const(waited))
                if (TEntity *anchor = site->Entities->FindByUrl(url);
                    anchor && std::find(waiting.begin(), waiting.end(), anchor) == waiting.end())
                    waiting.push_back(anchor);
        }
        site->AddAnchorJobs(waiting);
    }
    site->PostProgress(ScanEvent::UpdateRow, E);
}

// ---------------------------------------------------------------- ftp, mailto

namespace {

// The syntax check of a scheme: the type recorded, the verdict by Matches.
void syntaxCheck(TEntity *E, const QString &ContentType, bool (*Matches)(const QString &))
{
    TSite *site = TSite::Of(E);
    if (!site)
        return;
    E->SetChecking();
    E->SetContentType(ContentType);
    int verdict;
    try {
        verdict = Matches(E->GetUrl()) ? 1 : 0;
        E->SetCondPhrase(verdict ? QStringLiteral(" OK - Syntax checked only")
                                 : QStringLiteral("Incorrect syntax in URL"));
    } catch (const std::exception &) {
        verdict = -1;
    }
    finishSyntaxCheck(site, E, verdict);
}

} // namespace

void TFtpSchemeBehavior::CheckLink(TBaseThread *, TEntity *E)
{
    syntaxCheck(E, QStringLiteral("ftp:"), FtpUrlSyntaxOk);
}

void TMailtoSchemeBehavior::CheckLink(TBaseThread *, TEntity *E)
{
    syntaxCheck(E, QStringLiteral("mailto:"), MailtoUrlSyntaxOk);
}
