#pragma once
// The model of an audited site, built by a scan and kept in the session
// files: the URL records (TEntity, one per distinct address met, with the
// result of its check), the links (TLink, one per reference found on a page,
// from the page that holds it to the URL record it points to) and the
// collections that own them (TEntities, TLinks).
//
// Every question about a URL or a link is a condition code that the record
// answers (Test): 116..161 for links, 301..365 for URL records. A problem is
// a set of codes with a text; the problem lists of TEntities name what the
// window, the filters and the reports count as errors and warnings.
//
// Lookups by address go through a hash index of TEntities over a normalised
// key (scheme number, user, password, host without case, port, path without
// case unless the options obey case, extra info, body); an address is
// cracked once per lookup or addition. An address met before is found by its
// text first (its host's letters in any case), without cracking.
//
// Links are kept small (32 bytes): the source (tag.attribute) is a number of
// the process's interned sources, the written text and the attribute lines
// numbers of texts kept once per collection, page and target the numbers of
// their records; a link's own URL (only when it differs from its target's),
// body and sub-lists live in an extension that its collection keeps for the
// few links with such data.
//
// Locks: each collection has one re-entrant multi-read exclusive-write lock
// (additions and deletions write, counts and lookups read); each URL record
// has its own, guarding its flags, lists and property lists.

#include "tools/audit/engine/ChunkedStore.h"
#include "tools/audit/engine/ContentChecks.h"
#include "tools/audit/engine/ModelHeap.h"
#include "tools/audit/engine/MultiReadExclusiveWrite.h"
#include "tools/audit/engine/NumberList.h"
#include "tools/audit/engine/PointerSet.h"
#include "tools/audit/engine/SchemeChecks.h"
#include "tools/audit/engine/StoredLists.h"
#include "tools/audit/engine/TextTable.h"

#include "tools/audit/engine/AuditUtils.h"
#include "shared/http/InetWrapper.h"
#include "tools/audit/engine/uDihotomedCollection.h"

#include "platform/text/DateTime.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TConfig;
class TEntities;
class TEntity;
class TLink;
class TLinks;
class TStrangeCollection;

namespace zb::audit {
// The blocks of a pool of numbered objects that one owner's objects take.
struct PoolCursor;
}

// An array of condition codes; it holds when every code tests true.
using TConditionSet = QList<int>;
using TConditionSets = QList<TConditionSet>;

// A set of condition codes with its text.
struct TProblem
{
    TConditionSet Codes;
    QString Text;
};
using TProblemList = QList<TProblem>;

// Entity state flags.
enum : int {
    esNotChecked = 0x1,
    esChecking = 0x2,
    esOk = 0x4,
    esError = 0x8,
    esWarning = 0x10,
    esRedirect = 0x20,
    esNotScanned = 0x40,
    esQueued = 0x80,
};

namespace zb::audit {

// The process-wide copy of a name (sources, attribute names): equal names
// share one string that lives until the process ends.
const QString *InternName(QStringView Name);
// A link's source as a number: 0 for none, else the name's place among the
// sources met (at most 65,535; a source past them answers 0xFFFF, which names
// nothing). SourceName answers nullptr for 0 and 0xFFFF.
std::uint16_t InternSource(QStringView Source);
const QString *SourceName(std::uint16_t Id);

// The bytes the process's blocks of links and URL records and the model's
// heap of texts and lists take, mapped apart from the allocator's heap (its
// figures leave them out).
size_t LinkBlockBytes();

// The 26 reference sources (tag.attribute) that denote page elements rather
// than pages, sorted.
const QStringList &ElementSourceList();

// A stored form submission (a row of the site's form data).
struct StoredForm
{
    QString ParentURL;   // the page's URL without anchor
    QString ParentBody;
    QString absURL;      // the submission's URL
    QString Post;        // its body
};

// What the site model takes from its audited site. The site implements it;
// tests use a small fake.
class SiteModelHost
{
public:
    virtual ~SiteModelHost() = default;
    // The site's options; nullptr leaves every option at its default (no
    // internal URLs, no checks of images, paths compared without case).
    virtual TConfig *Config() = 0;
    // One line of the host's message log ("Dezezev", the site's id, now).
    virtual void Talk(const QString &Message, int Status) = 0;
    virtual bool IsElementSource(const QString &Source) const;
    // The results changed since the session was loaded or saved.
    virtual void SetModified() {}
    // Registers a link found on Parent that points to Target: parent and
    // target set, the link added to the parent's Children and to the
    // target's referrers. The site adds its depth rule.
    virtual void RegisterLink(TLink *Link, TEntity *Target, TEntity *Parent);
    // The stored form submissions, when the option to reuse them is on.
    virtual QList<StoredForm> StoredForms() { return {}; }
    virtual void AppendStoredForm(const StoredForm &) {}
};

// The lists of the audit window as the site model fills them. The window
// implements it over its list views; the rows' texts and images are its own.
class ModelView
{
public:
    virtual ~ModelView() = default;
    virtual void Clear() = 0;
    // A row of the main list with its error and warning marks (0 or 1 each).
    virtual void AddScanItem(TEntity *Record, int Errors, int Warnings) = 0;
    // A row of the scan, children or parents list.
    virtual void AddEntityItem(TEntity *Record) = 0;
    // A row of the problems or links list: Warning text and count (A),
    // error text and count (B).
    virtual void AddLinkItem(TEntity *Record, const QString &TextA, const QString &TextB, int CountA, int CountB) = 0;
    // The window's list mode (4 lists slow pages with their elements).
    virtual int ListMode() const = 0;
    // Lowers the columns-changed flag; true when it was raised.
    virtual bool TakeColumnsChanged() = 0;
    // Rebuilds the problem columns for the current selection kind.
    virtual void SetupProblemColumns() = 0;
    // The second column of a links list: caption, right aligned, as wide as
    // the caption's text plus 32.
    virtual void SetSecondColumn(const QString &Caption) = 0;
    // The condition sets the window keeps for the problems list of all records.
    virtual TConditionSets ProblemSets() const = 0;
    // After a fill: an empty list clears the detail lists, otherwise the
    // window focuses and selects the first row unless its list mode is 1 or 16.
    virtual void Finished(bool Empty) = 0;
};

// The five filters of the window's link lists: a record passes when every
// filter that is on lets it through.
struct ModelFilters
{
    struct Codes
    {
        bool on = false;
        QList<int> checked;  // condition codes; any that tests true passes
    };
    struct Values
    {
        bool on = false;
        QStringList checked;  // MIME: content type prefixes; HTTP: status numbers
        QStringList all;      // every item of the filter, checked or not
        bool other = false;   // "Other": passes a record that no item matches
    };
    Codes scheme;
    Codes status;
    Codes location;
    Values mime;
    Values http;

    bool Passes(TEntity *Record) const;
};

} // namespace zb::audit

// The attribute lines of the tag that held a link, "name=value" each; names
// are interned.
class THtmlAttr
{
public:
    int Count() const { return static_cast<int>(m_items.size()); }
    QString Names(int Index) const { return *m_items.at(Index).name; }
    QString ValueFromIndex(int Index) const { return m_items.at(Index).value(); }
    // The same as views into the lines, without a copy.
    QStringView NameView(int Index) const { return *m_items.at(Index).name; }
    QStringView ValueView(int Index) const { return m_items.at(Index).valueView(); }
    // The value of the first line of that name (without case); "" when none.
    QString Values(const QString &Name) const;
    // Adds a "name=value" line (a line without "=" is a name with no value).
    void Add(const QString &Line);
    void Clear() { m_items.clear(); }
    QStringList Strings() const;
    void SetStrings(const QStringList &Lines);

private:
    // A line is kept whole (a link's lines are mostly read back whole); its
    // value is the part after its first "=", none without one.
    struct Item
    {
        const QString *name;
        QString line;
        qsizetype valueFrom; // -1: no "="
        QString value() const { return valueFrom < 0 ? QString() : line.mid(valueFrom); }
        QStringView valueView() const { return valueFrom < 0 ? QStringView() : QStringView(line).sliced(valueFrom); }
    };
    QList<Item> m_items;
};

// The attribute lines of a link, read and changed in place as a THtmlAttr
// (each call reads the link's stored lines and, for a change, stores them
// again). A link stores its lines as one text interned in its collection,
// the value of the line of its own attribute left out when it is the
// written text, so that links of the same kind of tag share one text.
class TLinkAttributes
{
public:
    explicit TLinkAttributes(TLink *Link) : m_link(Link) {}
    int Count() const;
    QString Names(int Index) const;
    QString ValueFromIndex(int Index) const;
    QString Values(const QString &Name) const;
    void Add(const QString &Line);
    void Clear();
    QStringList Strings() const;
    void SetStrings(const QStringList &Lines);

private:
    TLink *m_link;
};

// A link's attribute lines made ready for storing (TLinks::PrepareAttributes)
// outside the model's locks: the stored text, its hash in the collection
// that prepared it, and the line whose value is the written text.
struct TPreparedAttributes
{
    QString Text;  // empty: no lines
    size_t Hash = 0;
    const TLinks *For = nullptr;
    int Self = -1;
};

namespace zb::audit {

// How a URL record's text is filed in its collection's table of exact texts:
// its hash, and where a host lies whose letters may come in any case.
struct ExactTextKey
{
    QStringView text;
    qsizetype hostFrom = 0;
    qsizetype hostTo = 0;       // empty: the text is filed as it is
    bool hostUpper = false;     // a capital letter lies there
    size_t hash = 0;
};

} // namespace zb::audit

// A link's written text and target address (without body) made ready for
// TLinks::AddLink outside the model's locks (TLinks::PrepareLink): the
// hashes its lookups take and, for an address that was not known when
// prepared, the address cracked and its key's hash, so that a new record
// is made under the locks without cracking or hashing it again. Under the
// locks everything is looked up afresh: a record another thread made
// meanwhile is found, never made twice. Written and Url stay unchanged and
// alive until the link is added.
struct TPreparedLink
{
    const QString *Written = nullptr;
    const QString *Url = nullptr;
    zb::audit::ExactTextKey UrlKey;
    std::uint32_t Ups = 0;     // "../" the written text starts with
    bool Tail = false;         // the written text (past its "../") ends the address
    qsizetype AnchorAt = -1;   // else where its anchor starts, when its end before ends the address
    size_t WrittenHash = 0;    // of the text looked up (unless Tail)
    // The address's parts and key hash (with the paths' case obeyed as
    // IndexObeyCase tells), made when no record had the text.
    std::optional<MyUrlComponents> Parts;
    size_t IndexHash = 0;
    bool IndexObeyCase = false;
};

// Base of links and URL records.
class TURLwrapper : public TCollectionItem
{
public:
    virtual QString GetUrl() const = 0;
    // Stores the text and cracks it into the parts.
    virtual void SetUrl(const QString &Url) = 0;
    // The URL as the lists show it (see the site model's display rule).
    virtual QString GetDisplayUrl(bool Full) const;
    virtual bool Test(int Code) = 0;
    // True as soon as one set has all its codes true; false for no sets.
    virtual bool MatchesAnySet(const TConditionSets &Sets);
    // For each problem whose codes all test true: true, Count + 1 and, unless
    // StopAtFirst, its text and CR LF appended to Texts.
    virtual bool CollectProblems(const TProblemList &Problems, bool StopAtFirst, int &Count, QString &Texts);

    virtual MyUrlComponents Parts() const = 0;
    virtual QString Body() const = 0;
    virtual void SetBody(const QString &Body) = 0;

    std::int32_t MemberID() const { return FMemberID; }
    std::int16_t ScanKind() const { return FScanKind; }
    void SetScanKind(std::int16_t Kind) { FScanKind = Kind; }
    TStrangeCollection *OwnerCollection() const;
    zb::audit::SiteModelHost *Host() const;
    TConfig *Config() const;

protected:
    friend class TStrangeCollection;
    void LogUnknownCode(const char *ClassName, int Code) const;

    std::int32_t FMemberID = 0;
    std::int16_t FScanKind = 0;
};

class TLink final : public TURLwrapper
{
public:
    QString GetUrl() const override;
    // The target's address as it keeps it, when it is this link's too (the
    // link keeps no text of its own); nullptr else. Target: Target(), found
    // by the caller (a walk of many links finds each one's target once for
    // all it reads of it).
    const zb::audit::ModelCompactText *TargetUrlText(const TEntity *Target) const;
    // Starts loading the text of its own that WrittenTextAscii reads (kept
    // anywhere in the model), for a walk that reads it a few links later.
    void PrefetchWritten() const;
    void SetUrl(const QString &Url) override;
    bool Test(int Code) override;
    MyUrlComponents Parts() const override;
    QString Body() const override;
    void SetBody(const QString &Body) override;

    // The attribute lines of the tag.
    TLinkAttributes Attributes() { return TLinkAttributes(this); }
    // A copy of them; none when the link has no lines.
    std::optional<THtmlAttr> FindAttributes() const;
    // The lines of FindAttributes in one text, each followed by Separator;
    // a null text when there are none. Cache: what the links of one
    // collection read before it left, so that a pass over all of them (a
    // session save) reads each stored text of lines once.
    // The cache holds the texts read most lately, at most twice Kept of
    // them: a large site's links have thousands of distinct texts, and a
    // save would otherwise hold every one decoded until its end.
    class AttributeLinesCache
    {
    public:
        struct Lines
        {
            QStringList stored;  // as kept: the self line without its value
            QStringList lines;   // as FindAttributes gives them
            // The text of AttributeLinesText in ASCII bytes, split where
            // the written text goes for the self line it was made for
            // (AttributeLinesUtf8); asciiSelf -2: not made yet, -3: the
            // lines are not all ASCII.
            int asciiSelf = -2;
            std::string asciiBefore, asciiAfter;
        };
        explicit AttributeLinesCache(size_t Kept = 512) : m_kept(Kept ? Kept : 1) {}
        // The lines kept for the text of that number; nullptr when they
        // are not at hand.
        Lines *find(std::uint32_t Text);
        Lines &keep(std::uint32_t Text, Lines Read);
        size_t size() const { return m_recent.size() + m_older.size(); }

        // AttributeLinesUtf8's bytes of a text kept a byte a unit, for the
        // self line and separator they were made for: Before, the written
        // text when WithWritten, then After. Links of one kind of tag
        // share their text, and a page's links come together: the last
        // text of each of a few slots is kept, by its number.
        struct Split
        {
            std::uint32_t text = 0;  // 0: none made
            int self = 0;
            std::string separator;
            // Made: the bytes are made; Wide: the text keeps two bytes a
            // unit (AttributeLinesUtf8 reads its lines); neither: refused.
            enum State { Made, Wide, Refused } state = Refused;
            bool null = false, ascii = true, withWritten = false;
            std::string before, after;
        };
        Split &split(std::uint32_t Text) { return m_splits[Text % m_splits.size()]; }

    private:
        // Texts read since the last turn, and those of the turn before;
        // a turn comes when the recent ones reach m_kept.
        std::unordered_map<std::uint32_t, Lines> m_recent;
        std::unordered_map<std::uint32_t, Lines> m_older;
        size_t m_kept;
        std::array<Split, 64> m_splits;
    };
    QString AttributeLinesText(QStringView Separator, AttributeLinesCache &Cache) const;
    // The same with the link's WrittenText() given, for a caller that has
    // it already (a session save writes both).
    QString AttributeLinesText(QStringView Separator, AttributeLinesCache &Cache, const QString &Written) const;
    // AttributeLinesText's text as UTF-8 bytes, in pieces the cache keeps
    // until its next call: Before, the written text (its ASCII bytes) when
    // WithWritten, then After. Null: the link has no lines
    // (AttributeLinesText's null text); Ascii: every byte of the pieces is
    // ASCII.
    struct LinesUtf8
    {
        std::string_view Before, After;
        bool WithWritten = false, Null = false, Ascii = true;
    };
    // False when they are not made here (the caller takes
    // AttributeLinesText): lines of two bytes a unit that are not all ASCII.
    bool AttributeLinesUtf8(std::string_view Separator, AttributeLinesCache &Cache, LinesUtf8 &Out) const;
    // WrittenText's text as ASCII bytes into Out (replaced), without a
    // QString; false when it is not ASCII (Out is then undefined). Target:
    // Target(), found by the caller.
    bool WrittenTextAscii(std::string &Out, const TEntity *Target) const;
    void SetAttributes(const THtmlAttr &Attributes);
    // Stores lines prepared for this link's written text.
    void SetAttributes(const TPreparedAttributes &Prepared);
    // Named sub-lists ("MYATTR" holds "HEAD4FORM" and "DONTSAVE" of form
    // submissions); created on first use.
    TNamedStringLists &SubLists();
    const TNamedStringLists *FindSubLists() const;

    // Upper-case tag and attribute joined by ".", such as "A.HREF".
    QString Source() const;
    // The same text where it is kept, without a copy (a source's name is
    // the process's, shared by every thread); nullptr: none.
    const QString *SourceText() const;
    // The number the source is kept by, the same for every link of that
    // source in the process, below kSourceNumbers; 0: none,
    // kSourceNumberApart: a source kept apart (ask Source()).
    static constexpr std::uint16_t kSourceNumbers = 0x0100;
    static constexpr std::uint16_t kSourceNumberApart = 0x00FF;
    std::uint16_t SourceNumber() const { return FBits.load(std::memory_order_relaxed) & kSourceBits; }
    void SetSource(const QString &Source);
    // Id: zb::audit::InternSource(Source), asked before.
    void SetSource(const QString &Source, std::uint16_t Id);
    QString WrittenText() const;
    void SetWrittenText(const QString &Text);
    TEntity *Parent() const;
    void SetParent(TEntity *Parent);
    TEntity *Target() const;
    // The target's number (TEntity::Number; 0: none), without finding it.
    std::uint32_t TargetNumber() const { return FTarget; }
    void SetTarget(TEntity *Target);
    TLinks *Links() const;
    // The collection that made the link (its block names it); nullptr for
    // a link made outside one.
    TDihotomedCollection *Collection() const override;
    bool IsFormAction() const;
    // A number that names the link while it lives (never 0); a link made
    // after it was deleted may take it again.
    std::uint32_t Number() const;
    // The link of that number; nullptr for 0.
    static TLink *ByNumber(std::uint32_t Number);

private:
    friend class TLinks;
    friend class TEntity;
    friend class TLinkAttributes;
    // The number of the text among its collection's texts (0 for none).
    std::uint32_t intern(const QString &Text);
    // The link's attribute lines as the cache keeps them, read into it
    // when missing (the link has lines).
    AttributeLinesCache::Lines &attributeLines(AttributeLinesCache &Cache) const;
    QString text(std::uint32_t Number) const;
    // The collection that keeps the link's texts and extension: its own, or
    // a process-wide one for a link outside any collection.
    TLinks *store() const;
    struct Extension
    {
        QString Url;   // only when it differs from the target's
        QString Body;
        TNamedStringLists SubLists;
        QString Source;  // a source past the numbered ones
    };
    // Few links have one: their collection keeps it by link.
    Extension &extension();
    Extension *findExtension() const;
    bool testUncached(int Code);
    // Its collection finds its place by its number.
    void Placed(TDihotomedCollection *, int) override {}
    int KnownIndex() const override { return -1; }

    // FBits fills the base's last word: the source's number (kSourceBits;
    // kSourceApart: the source is kept in the extension), the line of the
    // attributes whose value is the written text (kSelfBits; kNoSelfLine
    // for none), whether the link has an extension and whether it is in
    // its target's ParentsRef. Atomic: readers of one flag may meet the
    // builder of the link setting another.
    static constexpr std::uint16_t kSourceBits = 0x00FF;
    static constexpr std::uint16_t kSourceApart = 0x00FF;
    static_assert(kSourceBits + 1 == kSourceNumbers && kSourceApart == kSourceNumberApart);
    static constexpr int kSelfShift = 8;
    static constexpr std::uint16_t kSelfBits = 0x3F00;
    static constexpr int kNoSelfLine = 0x3F;
    static constexpr std::uint16_t kExtended = 0x4000;
    static constexpr std::uint16_t kReferrer = 0x8000;
    bool hasBit(std::uint16_t Bit) const { return FBits.load(std::memory_order_relaxed) & Bit; }
    void setBits(std::uint16_t Mask, std::uint16_t Value);
    // -1 for none.
    int selfLine() const;
    void setSelfLine(int Line);

    std::atomic<std::uint16_t> FBits{std::uint16_t(kNoSelfLine << kSelfShift)};
    // The attribute lines, each its length (two units) and its text, kept
    // once per collection; the value of the self line is the written text.
    // The written text is kept the same way, or, when it ends the link's
    // address (a page's own links are mostly written so: "os.html",
    // "/p/12.html"), maybe after up to seven "../" (links into a sibling
    // folder: "../lib/os.html"), as that end's length and the count of "../"
    // with kWrittenTail: no copy at all. A written text of the address's end
    // and an anchor ("os.html#name" in a link to ".../os.html", the page's
    // half of a link to an anchor) adds kWrittenAnchored: the end's length
    // (up to kAnchoredTailMax) and the number of the anchor's text ("#name",
    // kept once for every link that names it, from any folder).
    std::uint32_t FAttrText = 0;
    std::uint32_t FWrittenText = 0;
    static constexpr std::uint32_t kWrittenTail = 0x80000000u;
    static constexpr int kWrittenUpShift = 28;
    static constexpr std::uint32_t kWrittenUps = 0x70000000u;
    static constexpr std::uint32_t kWrittenAnchored = 0x08000000u;
    static constexpr std::uint32_t kWrittenTailSize = 0x07FFFFFFu;
    static constexpr int kAnchoredTailShift = 17;
    static constexpr std::uint32_t kAnchoredTailMax = 0x3FFu;
    static constexpr std::uint32_t kAnchoredTextMax = 0x1FFFFu;
    // A written text kept as the end of the address becomes a copy of its
    // own, before the address changes.
    void keepWrittenText();
    // The page and the target by their records' numbers (TEntity::Number).
    std::uint32_t FParent = 0;
    std::uint32_t FTarget = 0;
    // The number of the next link in the target's referrers (0 for the
    // last), in a word its block keeps apart: under the target's lock.
    std::uint32_t &nextReferrer() const;

public:
    ~TLink() override;
    // Links come in millions: they are carved from blocks, without a heap
    // header each, and answer their codes without a cache (each is a test of
    // the interned source and the target's scheme).
    static void *operator new(size_t Size);
    static void operator delete(void *Pointer, size_t Size);
    // A link of that collection: it shares blocks with the collection's
    // other links alone, which name it.
    static void *operator new(size_t Size, TLinks *Owner);
    static void operator delete(void *Pointer, TLinks *Owner);
};

class TEntity final : public TPlacedItem<TURLwrapper>
{
    // In the tail of the base (its last word is padding there): under FLock.
    int FCheckState = esNotChecked;
    // Written for every link to the record while a scan builds the model:
    // at the front, within the first two cache lines.
    // The referrers (ParentsRef) are a chain of links by number, from the
    // first to the last, each naming the next (TLink::nextReferrer); the
    // pages that link here (ParentsEnt) are their parents, each once. The
    // children are numbers of links (TLink::Number).
    TMultiReadExclusiveWriteSynchronizer FLock;
    std::uint32_t FFirstReferrer = 0;
    std::uint32_t FLastReferrer = 0;
    zb::audit::NumberList FChildren;
    // In the model's heap; replaced under the collection's write lock.
    zb::audit::ModelCompactText FURL;

public:
    TEntity();
    ~TEntity() override;
    // A number that names the record while it lives (never 0); a record
    // made after it was deleted may take it again.
    std::uint32_t Number() const;
    // The record of that number; nullptr for 0.
    static TEntity *ByNumber(std::uint32_t Number);

    QString GetUrl() const override { return FURL.toString(); }
    // The address as the record keeps it, without a copy.
    const zb::audit::ModelCompactText &UrlText() const { return FURL; }
    void SetUrl(const QString &Url) override;
    bool Test(int Code) override;
    // Cracked from the URL at each call: a record keeps its text alone.
    MyUrlComponents Parts() const override;
    QString Body() const override { return FBody.toString(); }
    void SetBody(const QString &Body) override;
    // URL and parts at once, the parts cracked by the caller from this URL.
    void SetUrlParts(const QString &Url, const MyUrlComponents &Parts);

    int GetFlags();
    void SetFlags(int Flags);
    // Clears 1, 4, 8, 0x40 and 0x80 and sets 2.
    void SetChecking();
    // Sets 0x80 when 1 is set and 0x80 is not; true when it did.
    bool TryMarkQueued();
    // Whether TryMarkQueued would mark it now: false while it is queued,
    // being checked or checked (a check that could not be made leaves it
    // unchecked again, to be queued by a later link).
    bool MayMarkQueued();
    void ClearResults();
    void SetContentType(const QString &Text);
    QString ContentType();
    void ReadMetaProps();
    // The other address designates the same resource (case rules of the
    // options for the path).
    bool SameUrl(const QString &Url, const QString &Body) const;
    // Url is the other address's text: it decides alone when either address
    // could not be cracked.
    bool SameUrl(const MyUrlComponents &Parts, QStringView Body, QStringView Url = {}) const;
    QString GetStateText();
    QString GetScanStateText();
    int GetStateImage();
    // The distinct targets of the Children links that match the sets;
    // nullptr when the record has no children.
    std::unique_ptr<QList<TEntity *>> GetMatchingLinks(const TConditionSets &Sets);
    // The same for links whose source is a page element.
    std::unique_ptr<QList<TEntity *>> GetMatchingElementLinks(const TConditionSets &Sets);
    bool EvaluateFilter(const TProblemList &First, const TProblemList &Second, bool StopAtFirst, QString &Texts,
                        int &FirstCount, int &SecondCount);
    bool IsWebPage();
    bool MatchesContentType(const QString &Text);
    bool HasStatus(int Code) const { return RespCode == Code; }

    // Lists, guarded by Lock(): copies made under the read lock. The
    // adders take the write lock themselves.
    QList<TLink *> Children();
    // The numbers of its children (TLink::ByNumber), in their order, for a
    // caller that holds its read lock and makes no list of them.
    const zb::audit::NumberList &ChildNumbers() const { return FChildren; }
    QList<TEntity *> ParentsEnt();
    QList<TLink *> ParentsRef();
    // Both in one walk of the referrers (either may be nullptr).
    void Referrers(QList<TLink *> *Links, QList<TEntity *> *Parents);
    // The same for Count records at once, into Links[i] and Parents[i] for
    // Records[i] (appended; either array may be nullptr): a step along a
    // chain waits for memory, so the chains are walked side by side, each
    // step of one while the others' come. The records' read locks are held
    // together: for a model no thread writes meanwhile (a session save's).
    // LinkIds[i], when given, takes the links' member ids, read while the
    // walk is at each link (a list read again later waits for each link
    // once more).
    static void Referrers(TEntity *const *Records, qsizetype Count, QList<TLink *> *Links, QList<TEntity *> *Parents,
                          QList<std::int32_t> *LinkIds = nullptr);
    // How many pages link here.
    int ParentCount();
    // The first page that linked here, or nullptr (no copy made).
    TEntity *FirstParent();
    // Whether FirstParent() is not nullptr, without reading the referrers;
    // the caller holds Lock().
    bool ParentLinked() const { return FParentLinked; }
    void AddChild(TLink *Link);
    // Link (when not yet there) to the end of ParentsRef. ParentsEnt are
    // the referrers' pages, so Parent, the link's page, adds nothing of its
    // own: a link names its page before it is registered.
    void AddReferrer(TLink *Link, TEntity *Parent);
private:
    // Takes Link out of ParentsRef; under the write lock.
    void removeReferrer(TLink *Link);

public:
    // Named property lists ("META", "ANCHORS", "WAITEDANCHORS", "MYATTR",
    // "LINKATTR") in one block of the model's heap, replaced whole: readers
    // hold Lock() for reading, writers for writing.
    const zb::audit::StoredLists &PropertyLists() const { return FPropertyLists; }
    zb::audit::StoredLists &PropertyLists() { return FPropertyLists; }
    TMultiReadExclusiveWriteSynchronizer &Lock() { return FLock; }

    TDefaultSchemeBehavior &SchemeBehavior();
    // The content behaviour in force; a caller keeps it alive while it asks,
    // since a check may replace it meanwhile (SetContentType).
    std::shared_ptr<TDefaultContentBehavior> ContentBehavior() const { return FContentBehavior.load(); }
    // Replaces the content behaviour without touching the content type (the
    // session reader and tests).
    void SetContentBehavior(std::shared_ptr<TDefaultContentBehavior> Behavior);
    TEntities *Entities() const;

    // The texts a check gives the record. Any thread may read them while
    // another sets them: a setter puts the new text in place under a short
    // lock of its own that the getters take for their copy (no other lock
    // is taken meanwhile, so a caller may hold any of the model's locks).
    // A null text stays null, apart from an empty one.
    QString Description() const { return pageText(kDescription); }
    void SetDescription(const QString &Text) { setPageText(kDescription, Text); }
    QString Keywords() const { return pageText(kKeywords); }
    void SetKeywords(const QString &Text) { setPageText(kKeywords, Text); }
    QString Title() const { return pageText(kTitle); }
    void SetTitle(const QString &Text) { setPageText(kTitle, Text); }
    QString SizeS() const { return pageText(kSizeS); }
    void SetSizeS(const QString &Text) { setPageText(kSizeS, Text); }
    QString CondPhrase() const { return text(FCondPhrase); }
    void SetCondPhrase(const QString &Text) { setText(FCondPhrase, Text, true); }
    // Shared false: a phrase of this record alone (one that names its
    // target), kept out of the process's shared phrases.
    void SetCondPhrase(const QString &Text, bool Shared) { setText(FCondPhrase, Text, Shared); }
    // Without a copy.
    bool TitleEmpty() const { return pageTextEmpty(kTitle); }
    bool DescriptionEmpty() const { return pageTextEmpty(kDescription); }
    bool KeywordsEmpty() const { return pageTextEmpty(kKeywords); }

    zb::platform::TDateTime LastModified = 0;

private:
    friend class TEntities;
    friend class TLinks;
    friend class TLink;
    // A record without its behaviours, for a creator that gives both at
    // once (the collection's new records).
    struct TUnfilled
    {
    };
    explicit TEntity(TUnfilled);
    void createSchemeBehavior(int SchemeKind);
    // The content behaviour a record has by its address alone, with no
    // content type that tells another.
    std::shared_ptr<TDefaultContentBehavior> addressBehavior(QStringView Url);
    void setNoContentType(QStringView Url);
    bool testUncached(int Code);
    // An answer cached against the options' time stamps: Bit (one of 1, 2,
    // 4, 8) selects the slot; the answer is recomputed when the cache is
    // older than OptionsChangedTime or LastScanTime of the options.
    bool CachedCheck(int Bit, const std::function<bool()> &Check);
    std::unique_ptr<QList<TEntity *>> matchingTargets(const TConditionSets &Sets, bool ElementsOnly);

    QString text(const zb::audit::ModelText &Text) const;
    bool textEmpty(const zb::audit::ModelText &Text) const;
    // Shared: a short text may be the process's one copy (ModelText::shared).
    void setText(zb::audit::ModelText &Text, const QString &Value, bool Shared = false);
    // The texts of a record that was read (a page's title, description and
    // keywords, a file's size): most records of a site are addresses met in
    // links and never read, so these live in a block of the model's heap
    // made when the first of them is set, under the same short lock.
    enum PageTextIndex { kDescription, kKeywords, kTitle, kSizeS, kPageTexts };
    struct PageTexts
    {
        zb::audit::ModelText Texts[kPageTexts];
    };
    QString pageText(PageTextIndex Index) const;
    bool pageTextEmpty(PageTextIndex Index) const;
    void setPageText(PageTextIndex Index, const QString &Value);

    zb::audit::ModelText FBody;
    PageTexts *FPageTexts = nullptr;
    zb::audit::ModelText FCondPhrase;
    std::atomic<double> FCheckTime{0};
    // Under FLock.
    zb::audit::ModelText FContentTypeS;
    zb::audit::StoredLists FPropertyLists;
    // The scheme behaviour sits in the record: every scheme behaviour has
    // the base's size (checked where one is made). A record holds the
    // default one from the start, replaced in place once its address's
    // scheme is known. The content behaviour sits in the model's heap.
    template<typename T> void makeSchemeBehavior();
    alignas(8) unsigned char FSchemeBehavior[16];
    std::atomic<std::shared_ptr<TDefaultContentBehavior>> FContentBehavior;
    // Cached answers: bits 0..7 which slots are cached, then two bits per
    // slot (0 unknown, 1 true, 2 false).
    std::atomic<std::uint32_t> FCache{0};

public:
    // The numbers last and together, so that no padding parts them.
    std::int32_t RespCode = 0;
    std::int32_t SizeN = 0;
    std::int32_t Deep = 0;
    std::int32_t ContMimeType = 0;
    std::int32_t ContSubType = 0;
    std::int32_t TotalSize = 0;
    bool FilterMark = true;
    bool ScanMark = false;

private:
    bool FIndexed = false;
    // A referrer names its page (FirstParent() is not nullptr): kept as
    // referrers come and go, so that registering a link tells a record's
    // first page without reading its referrers. Under FLock.
    bool FParentLinked = false;
    // FParentLinked read off the referrers again; under FLock.
    void recountParentLinked();

public:
    // A scan makes URL records by the hundred thousand: they come from
    // blocks too.
    static void *operator new(size_t Size);
    static void operator delete(void *Pointer, size_t Size);
};

class TStrangeCollection : public TDihotomedCollection
{
public:
    TStrangeCollection(TItemFactory ItemClass, zb::audit::SiteModelHost *Site);
    ~TStrangeCollection() override;

    virtual int GetCount();
    virtual std::unique_ptr<QList<TURLwrapper *>> SelectMatching(const TConditionSets &Sets);
    virtual int CountMatching(const TConditionSets &Sets);

    TURLwrapper *AddItem();
    virtual void Clear();
    TURLwrapper *FindById(std::int32_t MemberID);
    TURLwrapper *GetItemLocked(std::int32_t MemberID);
    TURLwrapper *Item(int Index) const { return static_cast<TURLwrapper *>(Items(Index)); }

    zb::audit::SiteModelHost *Site() const { return FSite; }
    TMultiReadExclusiveWriteSynchronizer &Lock() { return FLock; }
    std::int32_t LastMemberID() const { return FCounter; }
    // Sets the counter when a session brings its own member ids.
    void SetLastMemberID(std::int32_t Value) { FCounter = Value; }
    // Gives an item the member id a session stored for it (re-indexed).
    void SetMemberID(TURLwrapper *Item, std::int32_t MemberID);

protected:
    // Removes the item from the index and the collection, frees it.
    void DeleteItem(TURLwrapper *Item);
    // AddItem for the collection's own item class, without the factory;
    // Item made as the class's items must be (a link in this collection's
    // blocks).
    template<typename T> T *AddNew(std::unique_ptr<T> Item)
    {
        T *raw = Item.get();
        raw->FMemberID = ++FCounter;
        Add(std::move(Item));
        return raw;
    }

    zb::audit::SiteModelHost *FSite;
    std::int32_t FCounter = 0;
    TMultiReadExclusiveWriteSynchronizer FLock;
};

// The records a slice of links took as targets, by their addresses' exact
// texts (TLinks::TargetOf): while the caller holds the records' write lock,
// a text met again names the record it named before, found without the
// collection's tables (a page links most addresses it names several times).
// The texts are the slice's own: Clear() before the next slice. Reused
// slice after slice.
class TSliceTargets
{
public:
    // Before each slice, of at most that many addresses.
    void Clear(size_t Addresses);

private:
    friend class TLinks;
    struct Slot
    {
        std::uint32_t stamp = 0;  // filed in this slice when m_stamp
        bool sameText = false;
        size_t hash = 0;
        const QString *url = nullptr;
        TEntity *target = nullptr;
    };
    static constexpr size_t kMostSlots = 1024;
    bool find(size_t Hash, const QString &Url, TEntity *&Target, bool &SameText) const;
    void add(size_t Hash, const QString &Url, TEntity *Target, bool SameText);
    std::vector<Slot> m_slots;
    std::uint32_t m_stamp = 1;
    size_t m_count = 0;
};

// A link's target found before the records' write lock was taken
// (TLinks::FindTarget), for TargetOf under it.
struct TFoundTarget
{
    TEntity *Record = nullptr;
    bool SameText = false;
    bool Queued = false;  // the record was queued or checked already
};

class TLinks final : public TStrangeCollection
{
public:
    explicit TLinks(zb::audit::SiteModelHost *Site, TEntities *Entities);
    // The links go first: they give their extensions back.
    ~TLinks() override;

    TLink *GetItem(int Index) const { return static_cast<TLink *>(Items(Index)); }
    // The links from Index on that lie side by side, as the collection's
    // blocks gave them in turn: the first, and in Run how many (one at
    // least, End - Index at most), each the one after the last. A walk of
    // a range in order reads the next link there, not through a lookup of
    // its number. Throws std::out_of_range unless 0 <= Index < End <= Count().
    TLink *RunAt(int Index, int End, int &Run) const;
    TLink *NewLink(const QString &WrittenText, const QString &URL, const QString &Body);
    // Under the write lock: NewLink, then TEntities::FindOrAdd for its
    // target. EntityIsNew tells whether the target was created.
    TLink *AddLink(bool &EntityIsNew, const QString &WrittenText, const QString &URL, const QString &Body);
    // The same for a link prepared by PrepareLink, in two steps, each under
    // one of the model's locks, so that one caller's records are looked up
    // while another's links are added. TargetOf, under the records' write
    // lock: the record the address names, made when there is none
    // (EntityIsNew), and whether its text is the address's own (SameText).
    // Known: the targets of the slice the caller holds the lock for, or
    // nullptr. Then AddLinkTo, under the links' write lock: the link to that
    // record. The caller starts the lookups' loads a little before
    // (PrefetchTarget, PrefetchWritten). Body: a form submission's, as
    // AddLink takes it; empty for a plain address.
    // Found: the record FindTarget answered for the link, taken as it is
    // while the table of exact texts still answers.
    TEntity *TargetOf(const TPreparedLink &Link, TSliceTargets *Known, bool &EntityIsNew, bool &SameText,
                      const QString &Body = QString(), TFoundTarget Found = {});
    // Under the records' read lock (the caller's), side by side with other
    // callers: the record whose exact text is the link's address, when the
    // table of exact texts answers (nothing otherwise, nor for an address
    // no record has yet). Most links of a site go to records that exist:
    // found so, they leave TargetOf's write hold only the new ones, and,
    // once those were queued (Queued), nothing to mark.
    TFoundTarget FindTarget(const TPreparedLink &Link) const;
    TLink *AddLinkTo(const TPreparedLink &Link, TEntity *Target, bool SameText, const QString &Body = QString());
    // What AddLink computes before it takes the locks; by any thread
    // without a lock. PrepareNew then cracks those of Links whose address
    // no record has as its text, by a hint of the filed texts' hashes, lock-free,
    // and maps the memory the links and their new records will take.
    TPreparedLink PrepareLink(const QString &WrittenText, const QString &URL) const;
    void PrepareNew(std::span<TPreparedLink *> Links) const;
    // Hints for the lookups TargetOf, AddLinkTo and SetAttributes will make
    // for a prepared link a little later, under the write lock each takes:
    // Filed false starts loading the tables' slots (no lock needed), true
    // the records and texts filed in them (under that lock, once the slots
    // have come).
    void PrefetchTarget(const TPreparedLink &Link, bool Filed) const;
    void PrefetchWritten(const TPreparedLink &Link, bool Filed) const;
    void PrefetchAttributes(const TPreparedAttributes &Attributes, bool Filed) const;
    // What SetAttributes stores for a link of this collection with that
    // written text: made by any thread without a lock, stored by the
    // link's SetAttributes(TPreparedAttributes) under the write lock.
    TPreparedAttributes PrepareAttributes(const THtmlAttr &Attributes, const QString &WrittenText) const;
    void DeleteLink(TLink *Link);
    // The first link to each target of Targets; nullptr when the collection is empty.
    std::unique_ptr<QList<TLink *>> GetUniqueTargets(const QList<TEntity *> &Targets);
    // A form submission written on Page: Caption its URL and written text,
    // SubItems[0] its body, SubItems[1] (when present) "HEAD4FORM"; an
    // unchecked row adds "DONTSAVE" = "TRUE". The link is registered and
    // stored with the site's form data.
    TLink *AddFormLink(TEntity *Page, const QString &Caption, const QStringList &SubItems, bool Checked);
    void Clear() override;
    TEntities *Entities() const { return FEntities; }
    // The bytes of its table of written texts (while nothing is added).
    size_t TableBytes() const { return FWrittenTable.bytes(); }

private:
    friend class TLink;
    // The answer cache of the links whose codes follow the options (images
    // asked for their sizes or ALT text): few links, so it is kept here by
    // link rather than in each link.
    bool cachedCheck(const TLink *Link, int Bit, const std::function<bool()> &Check);
    TLink *addNew();
    TLink *addLink(bool &EntityIsNew, const TPreparedLink &Link, const QString &Body);
    struct CachedAnswers
    {
        std::uint32_t State = 0;
        double Time = 0;
    };
    std::mutex FCacheLock;
    std::unordered_map<const TLink *, CachedAnswers> FCaches;
    // Written texts and attribute texts: stored once, added under the
    // collection's write lock, read by number without a lock.
    // A block of the model's heap: the text's number, size and units;
    // released by Clear() alone. A text whose units all lie below 256 (the
    // addresses and attribute lines of nearly every page) keeps one byte a
    // unit (kNarrow in Size), any other two.
    struct StoredText
    {
        static constexpr std::uint32_t kNarrow = 0x80000000u;
        std::uint32_t Number;
        std::uint32_t Size;
        alignas(char16_t) unsigned char Bytes[];

        qsizetype units() const { return qsizetype(Size & ~kNarrow); }
        bool narrow() const { return Size & kNarrow; }
        const char16_t *wide() const { return reinterpret_cast<const char16_t *>(Bytes); }
    };
    // A stored text as the table of texts compares it.
    struct StoredView
    {
        const StoredText *text;
        qsizetype size() const { return text->units(); }
        bool equals(QStringView Other) const;
        QString toString() const;
    };
    std::uint32_t internWritten(QStringView Text);
    std::uint32_t internWritten(QStringView Text, size_t Hash);
    QString writtenText(std::uint32_t Number) const { return textOf(FWrittenTexts.at(Number)).toString(); }
    // The stored text of that number appended to Out in ASCII bytes, with
    // no copy of it made; false when one of its units is not ASCII.
    bool appendWrittenAscii(std::uint32_t Number, std::string &Out) const;
    // TLink::AttributeLinesUtf8's text of the attribute text of that
    // number, with Self its self line, appended to Out straight from the
    // stored units (Ascii cleared when one is not), but the written text:
    // WrittenAt is where it goes, npos when there is no self line. Nothing
    // when the text keeps two bytes a unit (the caller reads its lines),
    // else whether it could be made here.
    std::optional<bool> appendLinesUtf8(std::uint32_t Number, int Self, std::string_view Separator, std::string &Out,
                                        bool &Null, bool &Ascii, size_t &WrittenAt) const;
    static StoredView textOf(const StoredText *Text) { return StoredView{Text}; }
    static size_t storedBytes(std::uint32_t Size)
    {
        const size_t units = Size & ~StoredText::kNarrow;
        return sizeof(StoredText) + ((Size & StoredText::kNarrow) ? units : sizeof(char16_t) * units);
    }
    void releaseWrittenTexts();
    TLink::Extension &extensionOf(TLink *Link);
    TLink::Extension *findExtensionOf(const TLink *Link);
    void dropExtensionOf(const TLink *Link);
    TEntities *FEntities;
    zb::audit::ChunkedStore<StoredText *> FWrittenTexts;
    // The table names a stored text by its number.
    struct WrittenByNumber
    {
        using Handle = std::uint32_t;
        const zb::audit::ChunkedStore<StoredText *> *store;
        static Handle handleOf(const StoredText *Text) { return Text->Number; }
        StoredText *itemOf(Handle Number) const { return store->at(Number); }
    };
    zb::audit::TextTable<StoredText, &TLinks::textOf, 64, WrittenByNumber> FWrittenTable;
    std::mutex FExtensionsLock;
    std::unordered_map<const TLink *, std::unique_ptr<TLink::Extension>> FExtensions;
    // The blocks of this collection's links.
    std::unique_ptr<zb::audit::PoolCursor> FBlocks;
};

class TEntities final : public TStrangeCollection
{
public:
    explicit TEntities(zb::audit::SiteModelHost *Site);
    ~TEntities() override;

    TEntity *GetItem(int Index) const { return static_cast<TEntity *>(Items(Index)); }
    TEntity *FindSame(TURLwrapper *Record);
    TEntity *FindSame(const MyUrlComponents &Parts, const QString &Body, const QString &Url = QString());
    // Under the write lock: FindSame; when absent, NewEntity from the link.
    // True when the record existed.
    bool FindOrAdd(TEntity *&Record, TLink *Link);
    bool FindOrAdd(TEntity *&Record, TLink *Link, const MyUrlComponents &Parts);
    TEntity *NewEntity(TLink *Link);
    TEntity *NewEntity(TLink *Link, const MyUrlComponents &Parts);
    TEntity *FindByUrl(const QString &Text);
    // The record of the page an address with an anchor lies on (its
    // address without the anchor), or nullptr.
    TEntity *FindPageOf(TEntity *Record);
    // FindPageOf for each of Records, under one hold of the lock (a hold per
    // record would wait behind every check registering links); records of
    // one page in a row look it up once.
    std::vector<TEntity *> FindPagesOf(const std::vector<TEntity *> &Records);
    void DeleteEntity(TEntity *Record);
    void RecalcStates();
    // Window filters: every record's filter mark := Pass(record); false when
    // the collection is empty.
    bool UpdateMarks(const std::function<bool(TEntity *)> &Pass);
    bool UpdateMarks(const zb::audit::ModelFilters &Filters);
    void FillListView(zb::audit::ModelView &View, const TConditionSets &Sets);
    void FillEntityView(zb::audit::ModelView &View, const TConditionSets &Sets);
    void FillProblemsView(zb::audit::ModelView &View, TEntity *Record);
    void FillLinksView(TEntity *Record, zb::audit::ModelView &View, const QString &ColumnCaption,
                       const TConditionSets &Sets);
    void FillLinkedView(TEntity *Record, zb::audit::ModelView &View, const TConditionSets &Sets);
    void FillOwnListView(TEntity *Record, zb::audit::ModelView &View, const TConditionSets &Sets);
    // Stored form submissions of Page become links; their targets that are
    // new or could be queued go to List.
    void ReplayForms(TEntity *Page, QList<TEntity *> &List);
    void Clear() override;

    // The problem lists, 0 (first, page errors) to 5 (sixth, link warnings).
    static const TProblemList &Problems(int Index);
    int Selection = -1;
    std::int32_t RootID = 0;
    TLinks *LinksOf() const { return FLinks; }
    void SetLinks(TLinks *Links) { FLinks = Links; }

    // The hash index (for the entity's own re-indexing).
    void Reindex(TEntity *Record);
    // The bytes of its lookup tables (while nothing is added).
    size_t TableBytes() const { return FIndex.bytes() + FExact.bytes(); }

private:
    friend class TEntity;
    friend class TLinks;
    TConfig *Config() const;
    // A key's hash made before, with the paths' case obeyed or not: used
    // while the index follows the same rule.
    struct KeyHash
    {
        size_t Value;
        bool ObeyCase;
    };
    // Hash: the key's hash when known, ExactHash the text's in the table of
    // exact texts (0: not known).
    bool findOrAdd(TEntity *&Record, const QString &Url, const MyUrlComponents &Parts, const QString &Body,
                   const KeyHash *Hash = nullptr, size_t ExactHash = 0);
    TEntity *newEntity(const QString &Url, const MyUrlComponents &Parts, const QString &Body,
                       const KeyHash *Hash = nullptr, size_t ExactHash = 0);
    bool obeyCase() const;
    // The table of exact texts answers for records without body while no
    // two records designate the same resource and the index follows the
    // options.
    bool exactTextsAnswer() const;
    // How a text is filed there, and the record of the text (SameText: in
    // this very case); under a lock.
    using ExactKey = zb::audit::ExactTextKey;
    ExactKey exactKeyOf(QStringView Url) const;
    TEntity *exactRecord(const ExactKey &Key, bool *SameText = nullptr) const;
    // The record of an address given as text: the exact text of a record
    // first (no cracking), else by the normalised key.
    TEntity *lookupText(const QString &Url, const QString &Body);
    // SameText: the record's URL is this very text; Key is how it is filed
    // in the table of exact texts.
    // Prepared: the address cracked and its key's hash, when at hand.
    bool findOrAddText(TEntity *&Record, const QString &Url, const ExactKey &Key, const QString &Body,
                       bool &SameText, const TPreparedLink *Prepared = nullptr);
    size_t hashOf(const MyUrlComponents &Parts, QStringView Body, QStringView Url, bool ObeyCase) const;
    // Parts: the record's address cracked, when the caller has them.
    void indexInsert(TEntity *Record, const MyUrlComponents *Parts = nullptr, const KeyHash *Hash = nullptr,
                     size_t ExactHash = 0);
    void indexRemove(TEntity *Record);
    void rebuildIndexIfNeeded();
    // Under FIndexLock: a record filed under this hash is the same resource.
    bool sameUrlFiled(size_t Hash, const MyUrlComponents &Parts, QStringView Body, QStringView Url) const;
    TEntity *lookup(const MyUrlComponents &Parts, const QString &Body, const QString &Url,
                    const KeyHash *Hash = nullptr);
    // A record's address as its table of exact texts compares it.
    struct UrlView
    {
        const zb::audit::ModelCompactText *text;
        qsizetype size() const { return text->size(); }
    };
    static UrlView urlOf(const TEntity *Record) { return UrlView{&Record->FURL}; }

    TLinks *FLinks = nullptr;
    // Tables name a record by its number (TEntity::Number).
    struct RecordsByNumber
    {
        using Handle = std::uint32_t;
        static Handle handleOf(const TEntity *Record) { return Record->Number(); }
        static TEntity *itemOf(Handle Number) { return TEntity::ByNumber(Number); }
    };
    // The index by the normalised key: record numbers filed under its hash,
    // several under one hash when need be. Lookups under the read lock may
    // rebuild it (after the options changed): they take FIndexLock.
    zb::audit::HashedHandles<std::uint32_t> FIndex;
    std::mutex FIndexLock;
    // Records without body by their exact URL text, changed under the write
    // lock only. It answers while no two records designate the same
    // resource (then the first by the key would not necessarily be the one
    // of the same text).
    zb::audit::TextTable<TEntity, &TEntities::urlOf, 128, RecordsByNumber> FExact;
    // A bit for each hash of the texts filed in FExact (set as they are
    // filed, never cleared but by Clear): read without a lock, a clear bit
    // tells that no record had the text (PrepareNew cracks it then), a set
    // one that one may have. Only a hint: every lookup is made again under
    // the lock.
    static constexpr size_t kTextBitsShift = 19;
    std::unique_ptr<std::atomic<std::uint64_t>[]> FTextBits;
    std::atomic<const std::atomic<std::uint64_t> *> FTextBitsReady{nullptr};
    static size_t textBit(size_t Hash) { return size_t(std::uint64_t(Hash) * 0x9E3779B97F4A7C15ull >> (64 - kTextBitsShift)); }
    void markText(size_t Hash);
    bool mayHaveText(size_t Hash) const;
    // Set under the read lock too (by a rebuild of the index).
    std::atomic<bool> FTwins{false};
    std::atomic<bool> FIndexObeyCase{false};
};

// -3 both, 14 warnings only, 15 errors only, -1 none.
int LinkCountImage(int Errors, int Warnings);
