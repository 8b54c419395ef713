#include "tools/audit/engine/SiteTree.h"

#include "tools/audit/engine/Configurator.h"

#include "platform/core/Prefault.h"
#include "platform/text/StringList.h"
#include "platform/text/TextUtils.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QStringView>
#include <QtCore/QVarLengthArray>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>
#include <limits>
#include <unordered_set>

using zb::platform::trim;

namespace zb::audit {

const QString *InternName(QStringView Name)
{
    // A page's links and tags use few names: a thread keeps the last few at
    // hand and takes the process-wide lock only for others.
    constexpr unsigned kRecent = 8;
    thread_local const QString *recent[kRecent] = {};
    thread_local unsigned next = 0;
    for (const QString *known : recent) {
        if (known && *known == Name)
            return known;
    }
    static std::mutex lock;
    static std::unordered_set<QString> names;
    const QString *interned;
    {
        std::lock_guard<std::mutex> guard(lock);
        interned = &*names.insert(Name.toString()).first;
    }
    recent[next++ % kRecent] = interned;
    return interned;
}

namespace {

constexpr std::uint16_t kSourcePastTable = 0xFFFF;
// Slot I names source I + 1; written once, under the lock, before its
// number is handed out.
std::atomic<const QString *> sourceTable[kSourcePastTable - 1];

} // namespace

std::uint16_t InternSource(QStringView Source)
{
    if (Source.isEmpty())
        return 0;
    // Every link made asks, under the model's lock: a thread keeps the
    // last few numbers it was given (a number never changes) and takes the
    // process-wide lock only for others.
    struct Known
    {
        const QString *name;
        std::uint16_t id;
    };
    constexpr unsigned kRecent = 4;
    thread_local Known recent[kRecent] = {};
    thread_local unsigned next = 0;
    const QString *name = InternName(Source);
    for (const Known &known : recent) {
        if (known.name == name)
            return known.id;
    }
    static std::mutex lock;
    static std::unordered_map<const QString *, std::uint16_t> ids;
    static std::uint16_t count = 0;
    std::uint16_t id;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (const auto it = ids.find(name); it != ids.end()) {
            id = it->second;
        } else {
            if (count == kSourcePastTable - 1)
                return kSourcePastTable;
            sourceTable[count].store(name, std::memory_order_release);
            ids.emplace(name, ++count);
            id = count;
        }
    }
    recent[next++ % kRecent] = {name, id};
    return id;
}

const QString *SourceName(std::uint16_t Id)
{
    if (Id == 0 || Id == kSourcePastTable)
        return nullptr;
    return sourceTable[Id - 1].load(std::memory_order_acquire);
}

const QStringList &ElementSourceList()
{
    static const QStringList list = [] {
        QStringList l{"LINK.STYLESHEET", "IMG.SRC", "INPUT.SRC", "SCRIPT.SRC", "BODY.BACKGROUND", "FRAME.SRC",
                      "IFRAME.SRC", "OBJECT.DATA", "OBJECT.CLASSID", "TABLE.BACKGROUND", "TD.BACKGROUND",
                      "TR.BACKGROUND", "TH.BACKGROUND", "IMG.LOWSRC", "IMG.DYNSRC", "INPUT.LOWSRC", "INPUT.DYNSRC",
                      "BGSOUND.SRC", "EMBED.SRC", "EMBED.CODE", "EMBED.PLUGINSPACE", "EMBED.PLUGINURL", "LAYER.SRC",
                      "LAYER.BACKGROUND", "ILAYER.SRC", "ILAYER.BACKGROUND"};
        l.sort(Qt::CaseInsensitive);
        return l;
    }();
    return list;
}

bool SiteModelHost::IsElementSource(const QString &Source) const
{
    const QStringList &list = ElementSourceList();
    const auto it = std::lower_bound(list.begin(), list.end(), Source, [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return it != list.end() && it->compare(Source, Qt::CaseInsensitive) == 0;
}

void SiteModelHost::RegisterLink(TLink *Link, TEntity *Target, TEntity *Parent)
{
    Link->SetParent(Parent);
    Link->SetTarget(Target);
    if (Parent)
        Parent->AddChild(Link);
    Target->AddReferrer(Link, Parent);
}

} // namespace zb::audit

namespace {

const QString kMyAttr = QStringLiteral("MYATTR");
const QString kFormAction = QStringLiteral("FORM.ACTION");
const QString kImgSrc = QStringLiteral("IMG.SRC");

// The general options in force; zero (every check off) without options.
TAuditGenReg generalOptionsOf(TConfig *config)
{
    TAuditGenReg general;
    if (config)
        config->GetGeneralOptions(general);
    return general;
}

// Condition codes of URL records answered by content behaviour operations.
struct CodeToOperation
{
    int code;
    int operation;
};
constexpr CodeToOperation kContentCodes[] = {
    {317, 1},  {319, 32}, {320, 33}, {322, 2},  {323, 3},  {325, 5},  {326, 6},  {327, 7},  {328, 8},  {329, 9},
    {330, 10}, {336, 11}, {337, 12}, {338, 13}, {339, 14}, {340, 15}, {341, 16}, {345, 19}, {347, 20}, {348, 21},
    {349, 22}, {350, 23}, {352, 25}, {353, 26}, {354, 27}, {355, 28}, {356, 29}, {357, 30}, {364, 31},
};

int contentOperationOf(int code)
{
    for (const CodeToOperation &c : kContentCodes) {
        if (c.code == code)
            return c.operation;
    }
    return -1;
}

// Hashes of the normalised address key. Case-insensitive parts hash their
// case-folded code points, the folding QString::compare uses without case.
inline size_t mix(size_t h, size_t v)
{
    return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

inline char16_t asciiLower(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + ('a' - 'A')) : c; }

size_t foldedHash(const QString &s)
{
    size_t h = 14695981039346656037ULL;
    const qsizetype n = s.size();
    const QChar *d = s.constData();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = d[i].unicode();
        if (c < 0x80) {
            h = (h ^ asciiLower(char16_t(c))) * 1099511628211ULL;
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && d[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(d[i].unicode(), d[i + 1].unicode());
            ++i;
        }
        h = (h ^ QChar::toCaseFolded(c)) * 1099511628211ULL;
    }
    return h;
}

// The local date-time now, for the answer cache: the offset from UTC is
// taken once a minute instead of on every call.
double cacheNow()
{
    static std::atomic<qint64> offsetTakenAt{std::numeric_limits<qint64>::min()};
    static std::atomic<int> offsetSeconds{0};
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 takenAt = offsetTakenAt.load(std::memory_order_relaxed);
    if (takenAt == std::numeric_limits<qint64>::min() || ms - takenAt > 60000) {
        offsetSeconds.store(QDateTime::currentDateTime().offsetFromUtc(), std::memory_order_relaxed);
        offsetTakenAt.store(ms, std::memory_order_relaxed);
    }
    constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as days since 1899-12-30
    return kUnixEpochDays + double(ms + qint64(offsetSeconds.load(std::memory_order_relaxed)) * 1000) / 86400000.0;
}

bool cracked(const MyUrlComponents &p) { return !p.Scheme.isEmpty(); }

// Classes of ASCII characters for findHost.
enum : unsigned char { chScheme = 1, chSchemeStart = 2, chUpper = 4, chHostEnd = 8, chNotHost = 16 };

constexpr std::array<unsigned char, 128> kCharClass = [] {
    std::array<unsigned char, 128> t{};
    for (int c = 0; c < 128; ++c) {
        const bool upper = c >= 'A' && c <= 'Z', letter = upper || (c >= 'a' && c <= 'z');
        if (letter)
            t[c] |= chScheme | chSchemeStart;
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')
            t[c] |= chScheme;
        if (upper)
            t[c] |= chUpper;
        if (c == '/' || c == '?' || c == '#')
            t[c] |= chHostEnd;
        if (c <= 0x20 || c == '@' || c == '%' || c == '\\')
            t[c] |= chNotHost;
    }
    return t;
}();

// Where an address's host lies when cracking would give the same parts
// whatever the case of its letters: after "scheme://", an ASCII authority
// without user info, escapes or backslashes. Addresses are filed in the
// table of exact texts under their text with these letters in lower case,
// so that a host spelled in other capitals is found there too.
void findHost(zb::audit::ExactTextKey &Key)
{
    const char16_t *const d = Key.text.utf16();
    const qsizetype n = Key.text.size();
    if (n == 0 || d[0] >= 0x80 || !(kCharClass[d[0]] & chSchemeStart))
        return;
    qsizetype i = 1;
    while (i < n && d[i] < 0x80 && (kCharClass[d[i]] & chScheme))
        ++i;
    if (i + 3 > n || d[i] != u':' || d[i + 1] != u'/' || d[i + 2] != u'/')
        return;
    const qsizetype from = i + 3;
    bool upper = false;
    bool ended = false;
    i = from;
#ifdef __SSE2__
    // Eight units a step: every link's address goes through here.
    const __m128i zero = _mm_setzero_si128();
    while (!ended && i + 8 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
        const auto is = [v](char16_t c) { return _mm_cmpeq_epi16(v, _mm_set1_epi16(short(c))); };
        const __m128i end = _mm_or_si128(_mm_or_si128(is(u'/'), is(u'?')), is(u'#'));
        // Above 0x7f or below 0x21 (saturating differences that are not zero),
        // or '@', '%', '\\'.
        const __m128i outside = _mm_or_si128(_mm_subs_epu16(v, _mm_set1_epi16(0x7f)),
                                             _mm_subs_epu16(_mm_set1_epi16(0x21), v));
        const __m128i bad = _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi16(outside, zero), _mm_set1_epi16(-1)),
                                         _mm_or_si128(_mm_or_si128(is(u'@'), is(u'%')), is(u'\\')));
        const __m128i capital = _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16('A' - 1)),
                                              _mm_cmplt_epi16(v, _mm_set1_epi16('Z' + 1)));
        // Two mask bits a unit; only the units before the host's end count.
        const unsigned endBits = unsigned(_mm_movemask_epi8(end));
        const unsigned keep = endBits ? (1u << std::countr_zero(endBits)) - 1 : 0xffffu;
        if (unsigned(_mm_movemask_epi8(bad)) & keep)
            return;
        upper |= (unsigned(_mm_movemask_epi8(capital)) & keep) != 0;
        ended = endBits != 0;
        i += endBits ? std::countr_zero(endBits) / 2 : 8;
    }
#endif
    for (; !ended && i < n; ++i) {
        if (d[i] >= 0x80)
            return;
        const unsigned cls = kCharClass[d[i]];
        if (cls & chHostEnd)
            break;
        if (cls & chNotHost)
            return;
        upper |= (cls & chUpper) != 0;
    }
    Key.hostFrom = from;
    Key.hostTo = i;
    Key.hostUpper = upper;
}

// Filed is a record's text of the same size as the key's: the same but for
// the case of the letters of the key's host. Exact tells whether it is the
// same.
bool sameUpToHostCase(const zb::audit::ModelCompactText &Filed, const zb::audit::ExactTextKey &Key, bool &Exact)
{
    if (Filed.isNarrow()) {
        const char *filed = Filed.narrowUnits();
        const QStringView url = Key.text;
        const auto part = [&](qsizetype From, qsizetype To) {
            return QLatin1StringView(filed + From, To - From) == url.sliced(From, To - From);
        };
        Exact = part(0, url.size());
        if (Exact || Key.hostFrom == Key.hostTo)
            return Exact;
        if (!part(0, Key.hostFrom) || !part(Key.hostTo, url.size()))
            return false;
        for (qsizetype i = Key.hostFrom; i < Key.hostTo; ++i) {
            if (asciiLower(char16_t(static_cast<unsigned char>(filed[i]))) != asciiLower(url[i].unicode()))
                return false;
        }
        return true;
    }
    const char16_t *filed = Filed.wideUnits(), *url = Key.text.utf16();
    const qsizetype n = Key.text.size();
    Exact = zb::audit::sameUnits(filed, url, n);
    if (Exact || Key.hostFrom == Key.hostTo)
        return Exact;
    if (!zb::audit::sameUnits(filed, url, Key.hostFrom)
        || !zb::audit::sameUnits(filed + Key.hostTo, url + Key.hostTo, n - Key.hostTo))
        return false;
    for (qsizetype i = Key.hostFrom; i < Key.hostTo; ++i) {
        if (asciiLower(filed[i]) != asciiLower(url[i]))
            return false;
    }
    return true;
}

MyUrlComponents crack(const QString &url)
{
    MyUrlComponents parts;
    try {
        CrackUrl(url, parts);
    } catch (const EUrlHandle &) {
        parts = MyUrlComponents();
    }
    return parts;
}

// List is "/A/B/.../": whether Source is one of its names (without case).
// Links ask it for each of their codes: nothing is allocated.
bool inSourceList(QStringView list, QStringView source)
{
    if (source.isEmpty())
        return false;
    for (qsizetype at = list.indexOf(source, 0, Qt::CaseInsensitive); at >= 0;
         at = list.indexOf(source, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + source.size();
        if (at > 0 && list.at(at - 1) == u'/' && end < list.size() && list.at(end) == u'/')
            return true;
    }
    return false;
}

TProblemList makeList(std::initializer_list<TProblem> problems) { return TProblemList(problems); }

} // namespace

// ---------------------------------------------------------------- THtmlAttr

QString THtmlAttr::Values(const QString &Name) const
{
    for (const auto &item : m_items) {
        if (item.name->compare(Name, Qt::CaseInsensitive) == 0)
            return item.value();
    }
    return QString();
}

void THtmlAttr::Add(const QString &Line)
{
    const qsizetype eq = Line.indexOf(QLatin1Char('='));
    const QStringView name = eq < 0 ? QStringView(Line) : QStringView(Line).left(eq);
    // A tag has a few lines: room for them at once rather than a growth a line.
    if (m_items.capacity() == 0)
        m_items.reserve(8);
    m_items.append({zb::audit::InternName(name), Line, eq < 0 ? -1 : eq + 1});
}

QStringList THtmlAttr::Strings() const
{
    QStringList lines;
    lines.reserve(m_items.size());
    // "name=value": the line itself when it has its "=".
    for (const auto &item : m_items)
        lines.append(item.valueFrom < 0 ? item.line + QLatin1Char('=') : item.line);
    return lines;
}

void THtmlAttr::SetStrings(const QStringList &Lines)
{
    m_items.clear();
    m_items.reserve(Lines.size());
    for (const QString &line : Lines)
        Add(line);
}

// -------------------------------------------------------------- TURLwrapper

TStrangeCollection *TURLwrapper::OwnerCollection() const
{
    return static_cast<TStrangeCollection *>(Collection());
}

zb::audit::SiteModelHost *TURLwrapper::Host() const
{
    TStrangeCollection *c = OwnerCollection();
    return c ? c->Site() : nullptr;
}

TConfig *TURLwrapper::Config() const
{
    zb::audit::SiteModelHost *host = Host();
    return host ? host->Config() : nullptr;
}

QString TURLwrapper::GetDisplayUrl(bool Full) const
{
    const QString url = GetUrl();
    try {
        TConfig *config = Config();
        if (!config)
            return url;
        const MyUrlComponents parts = Parts();
        if (parts.SchemeKind != SchemeKindHttp || !config->IsSiteUrl(url))
            return url;
        if (FScanKind == 0) {
            if (generalOptionsOf(config).ShowDomains || Full)
                return url;
            return parts.PathAndExtra.isEmpty() ? QStringLiteral("/") : parts.PathAndExtra;
        }
        QString path;
        config->UrlToLocalPath(url, Full, path);
        return path;
    } catch (...) {
        return url;
    }
}

bool TURLwrapper::MatchesAnySet(const TConditionSets &Sets)
{
    for (const TConditionSet &set : Sets) {
        bool all = true;
        for (int code : set) {
            if (!Test(code)) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

bool TURLwrapper::CollectProblems(const TProblemList &Problems, bool StopAtFirst, int &Count, QString &Texts)
{
    bool result = false;
    for (const TProblem &problem : Problems) {
        bool all = true;
        for (int code : problem.Codes) {
            if (!Test(code)) {
                all = false;
                break;
            }
        }
        if (!all)
            continue;
        result = true;
        ++Count;
        if (StopAtFirst)
            break;
        Texts += problem.Text + QLatin1String("\r\n");
    }
    return result;
}

namespace {

// An answer cached against the options' time stamps in State (bits 0..7:
// which slots hold an answer; then two bits per slot: 1 true, 2 false) and
// Time (when the answers were taken): the answer is taken again when Time
// is older than Limit.
bool cachedAnswer(std::uint32_t &State, double &Time, double Limit, int Bit, const std::function<bool()> &Check)
{
    const int shift = 8 + 2 * std::countr_zero(static_cast<unsigned>(Bit));
    const std::uint32_t slot = (State >> shift) & 3u;
    if (Time < Limit || slot == 0)
        State &= ~0xFFu;
    if (State & static_cast<std::uint32_t>(Bit))
        return slot == 1;
    const bool result = Check();
    // At least as new as the options it was computed under, whatever the
    // two clocks' rounding.
    Time = std::max(cacheNow(), Limit);
    State = (State & ~(3u << shift)) | static_cast<std::uint32_t>(Bit) | ((result ? 1u : 2u) << shift);
    return result;
}

double cacheLimit(const TConfig *config)
{
    return config ? std::max(config->OptionsChangedTime, config->LastScanTime) : 0;
}

} // namespace

bool TEntity::CachedCheck(int Bit, const std::function<bool()> &Check)
{
    std::uint32_t state = FCache.load(std::memory_order_acquire);
    double time = FCheckTime.load(std::memory_order_relaxed);
    const bool result = cachedAnswer(state, time, cacheLimit(Config()), Bit, Check);
    FCheckTime.store(time, std::memory_order_relaxed);
    FCache.store(state, std::memory_order_release);
    return result;
}

bool TLinks::cachedCheck(const TLink *Link, int Bit, const std::function<bool()> &Check)
{
    const double limit = cacheLimit(Link->Config());
    CachedAnswers answers;
    {
        std::lock_guard<std::mutex> guard(FCacheLock);
        const auto it = FCaches.find(Link);
        if (it != FCaches.end())
            answers = it->second;
    }
    const bool result = cachedAnswer(answers.State, answers.Time, limit, Bit, Check);
    std::lock_guard<std::mutex> guard(FCacheLock);
    FCaches[Link] = answers;
    return result;
}

void TURLwrapper::LogUnknownCode(const char *ClassName, int Code) const
{
    if (zb::audit::SiteModelHost *host = Host())
        host->Talk(QStringLiteral("Call to %1.XYZ with %2").arg(QLatin1String(ClassName)).arg(Code), zb::audit::mpError);
}

// -------------------------------------------------------------------- TLink

namespace {

} // namespace

namespace zb::audit {

struct PoolCursor
{
    unsigned char *current = nullptr;  // the block being carved
    size_t used = 0;                   // its slots given out
    size_t faulted = 0;                // its bytes whose pages are mapped
    void *free = nullptr;              // slots given back, for reuse
    std::vector<unsigned char *> blocks;
    TDihotomedCollection *owner = nullptr;
};

} // namespace zb::audit

namespace {

using zb::audit::PoolCursor;

// Slots of SlotBytes for objects of class T (links, URL records), carved
// from blocks of 512 KiB that live as long as the process; freed slots are
// kept for reuse. An object has a number for the life of its slot, by which
// others name it: block number times 2^Bits plus the slot's place. Each
// block is mapped on a boundary of its own size and keeps its number in its
// first slot, so an object's number is read from its address; any thread
// finds an object by its number without a lock.
//
// A block serves one owner (a cursor): its first slot names the owner too,
// so that its objects need not. The blocks of an owner whose objects are all
// gone go back to the pool (release) for the next owner.
//
// With Word, each slot has a 32-bit word besides, in an array at the end of
// its block: a field that most objects would not need room for in a list
// of their own (a link's place in its target's referrers).
template<typename T, size_t SlotBytes, unsigned Bits, bool Word = false> class NumberedPool
{
public:
    static constexpr size_t kAlign = size_t(1) << 19;
    static constexpr size_t kPerBlock = kAlign / (SlotBytes + (Word ? sizeof(std::uint32_t) : 0));
    static constexpr size_t kFaultStep = zb::audit::ModelHeap::kMapStep;
    static_assert(SlotBytes >= sizeof(T) && SlotBytes % alignof(T) == 0);
    static_assert(kPerBlock <= (size_t(1) << Bits) && kPerBlock > 1);

    // Never destroyed: links may outlive static destruction order.
    static NumberedPool &instance()
    {
        static auto *pool = new NumberedPool;
        return *pool;
    }

    // Cursor: nullptr for the objects of no owner.
    void *take(PoolCursor *Cursor = nullptr)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        PoolCursor &c = Cursor ? *Cursor : m_loose;
        if (c.free) {
            auto *s = static_cast<Free *>(c.free);
            c.free = s->next;
            return s;
        }
        if (c.used == kPerBlock || !c.current) {
            c.blocks.reserve(c.blocks.size() + 1);
            unsigned char *block = nullptr;
            if (!m_spare.empty()) {
                block = m_spare.back();
                m_spare.pop_back();
            } else {
                block = mapAligned();
                const std::uint32_t number = m_blocks.add(block);
                if (!number || number - 1 > (UINT32_MAX >> Bits))
                    throw std::bad_alloc();
                headOf(block)->number = number - 1;
            }
            headOf(block)->cursor = &c;
            headOf(block)->owner = c.owner;
            c.blocks.push_back(block);
            c.current = block;
            c.used = 1;  // the first slot holds the block's head
            c.faulted = 0;
        }
        // The block's pages are mapped a step at a time, one call instead
        // of a fault each, and never far past the slots given: the last
        // block of a model is mostly empty.
        void *slot = c.current + SlotBytes * c.used++;
        if (SlotBytes * c.used > c.faulted) {
            const size_t step = std::min(kFaultStep, kAlign - c.faulted);
            zb::platform::populate(c.current + c.faulted, step);
            c.faulted += step;
        }
        return slot;
    }
    // Maps the pages the cursor's next Count slots will take in the block
    // being carved, so that take, called under the model's locks, finds them
    // mapped: the call is made outside the pool's lock, and a slot given
    // meanwhile on a page still being mapped only faults it.
    void mapAhead(size_t Count, PoolCursor *Cursor = nullptr)
    {
        unsigned char *from = nullptr;
        size_t bytes = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            PoolCursor &c = Cursor ? *Cursor : m_loose;
            const size_t wanted = SlotBytes * std::min(kPerBlock, c.used + Count);
            if (!c.current || wanted <= c.faulted)
                return;
            const size_t to = std::min(kAlign, (wanted + kFaultStep - 1) / kFaultStep * kFaultStep);
            from = c.current + c.faulted;
            bytes = to - c.faulted;
            c.faulted = to;
        }
        zb::platform::populate(from, bytes);
    }
    void give(void *p)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        PoolCursor &c = *headOf(p)->cursor;
        auto *s = static_cast<Free *>(p);
        s->next = static_cast<Free *>(c.free);
        c.free = s;
    }
    // Every object of the cursor is gone: its blocks serve others.
    void release(PoolCursor &Cursor)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_spare.insert(m_spare.end(), Cursor.blocks.begin(), Cursor.blocks.end());
        Cursor.blocks.clear();
        Cursor.current = nullptr;
        Cursor.used = 0;
        Cursor.free = nullptr;
    }
    T *at(std::uint32_t Number) const
    {
        if (!Number)
            return nullptr;
        unsigned char *block = m_blocks.at((Number >> Bits) + 1);
        return reinterpret_cast<T *>(block + SlotBytes * (Number & ((size_t(1) << Bits) - 1)));
    }
    static std::uint32_t numberOf(const T *Item)
    {
        if (!Item)
            return 0;
        const auto address = reinterpret_cast<std::uintptr_t>(Item);
        const std::uintptr_t base = address & ~std::uintptr_t(kAlign - 1);
        return std::uint32_t(headOf(Item)->number << Bits) | std::uint32_t((address - base) / SlotBytes);
    }
    static TDihotomedCollection *ownerOf(const T *Item) { return headOf(Item)->owner; }
    // The slot's word (Word pools); its value is the owner's to keep.
    static std::uint32_t &wordOf(const T *Item)
    {
        static_assert(Word);
        const auto address = reinterpret_cast<std::uintptr_t>(Item);
        const std::uintptr_t base = address & ~std::uintptr_t(kAlign - 1);
        return reinterpret_cast<std::uint32_t *>(base + kPerBlock * SlotBytes)[(address - base) / SlotBytes];
    }
    // The number of the Index-th slot the cursor's blocks gave, in the
    // order it gave them while no slot came back; 0 past them. Read by the
    // cursor's owner, which alone takes from it.
    static std::uint32_t slotNumber(const PoolCursor &Cursor, size_t Index)
    {
        constexpr size_t kSlots = kPerBlock - 1;  // the first holds the head
        const size_t block = Index / kSlots;
        if (block >= Cursor.blocks.size() || (block + 1 == Cursor.blocks.size() && Index % kSlots + 1 >= Cursor.used))
            return 0;
        return std::uint32_t(headOf(Cursor.blocks[block])->number << Bits) | std::uint32_t(Index % kSlots + 1);
    }
    // The slot slotNumber gives for Index and how many of the cursor's
    // slots follow it in its block, itself among them (Count); nullptr and
    // 0 past them.
    static T *slotRun(const PoolCursor &Cursor, size_t Index, size_t &Count)
    {
        constexpr size_t kSlots = kPerBlock - 1;
        const size_t block = Index / kSlots;
        const size_t slot = Index % kSlots + 1;
        const size_t end = block + 1 == Cursor.blocks.size() ? Cursor.used : kPerBlock;
        Count = 0;
        if (block >= Cursor.blocks.size() || slot >= end)
            return nullptr;
        Count = end - slot;
        return reinterpret_cast<T *>(Cursor.blocks[block] + SlotBytes * slot);
    }
    size_t mappedBytes() const { return m_mapped.load(std::memory_order_relaxed); }

private:
    struct Free
    {
        Free *next;
    };
    // A block's first slot.
    struct Head
    {
        std::uint32_t number;  // the block's, set once
        PoolCursor *cursor;
        TDihotomedCollection *owner;
    };
    static_assert(SlotBytes >= sizeof(Head) && SlotBytes >= sizeof(Free));
    static Head *headOf(const void *p)
    {
        return reinterpret_cast<Head *>(reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(kAlign - 1));
    }

    // kAlign bytes on a kAlign boundary.
    unsigned char *mapAligned()
    {
        auto *block = static_cast<unsigned char *>(zb::platform::mapAlignedBlock(kAlign));
        m_mapped.fetch_add(kAlign, std::memory_order_relaxed);
        return block;
    }

    std::mutex m_lock;
    zb::audit::ChunkedStore<unsigned char *, 10> m_blocks;
    PoolCursor m_loose;
    std::vector<unsigned char *> m_spare;
    std::atomic<size_t> m_mapped{0};
};

using LinkPool = NumberedPool<TLink, sizeof(TLink), 14, true>;
static_assert(sizeof(TLink) == 32, "a link grew past 32 bytes");
// URL records side by side, at the size of one: a site has as many as it
// has addresses.
constexpr size_t EntitySlotBytes = sizeof(TEntity);
using EntityPool = NumberedPool<TEntity, EntitySlotBytes, 12>;
static_assert(sizeof(TEntity) <= 200, "a URL record grew");

} // namespace

// TLink is final: every link is of this size.
void *TLink::operator new(size_t) { return LinkPool::instance().take(); }
void *TLink::operator new(size_t, TLinks *Owner) { return LinkPool::instance().take(Owner->FBlocks.get()); }
void TLink::operator delete(void *Pointer, size_t)
{
    if (Pointer)
        LinkPool::instance().give(Pointer);
}
void TLink::operator delete(void *Pointer, TLinks *)
{
    if (Pointer)
        LinkPool::instance().give(Pointer);
}
TLink *TLink::ByNumber(std::uint32_t Number) { return LinkPool::instance().at(Number); }
size_t zb::audit::LinkBlockBytes()
{
    return LinkPool::instance().mappedBytes() + EntityPool::instance().mappedBytes()
           + zb::audit::ModelHeap::mappedBytes();
}
std::uint32_t TLink::Number() const { return LinkPool::numberOf(this); }
std::uint32_t &TLink::nextReferrer() const { return LinkPool::wordOf(this); }
TDihotomedCollection *TLink::Collection() const { return LinkPool::ownerOf(this); }
// TEntity is final: every record is of this size.
void *TEntity::operator new(size_t) { return EntityPool::instance().take(); }
void TEntity::operator delete(void *Pointer, size_t)
{
    if (Pointer)
        EntityPool::instance().give(Pointer);
}
TEntity *TEntity::ByNumber(std::uint32_t Number) { return EntityPool::instance().at(Number); }
std::uint32_t TEntity::Number() const { return EntityPool::numberOf(this); }

namespace {

// A record's property list items that end with the record's own address
// read that end from it.
[[maybe_unused]] const bool gOwnerTailSet = [] {
    zb::audit::StoredLists::setOwnerTail([](std::uint32_t Owner, qsizetype Units) {
        const TEntity *record = TEntity::ByNumber(Owner);
        return record ? record->GetUrl().right(Units) : QString();
    });
    return true;
}();

} // namespace

namespace {

// The locks of the records' texts, a record's chosen by its slot: each is
// held for a pointer's exchange or a text's copy alone, and no other lock is
// taken under it, so it never waits on the model's locks.
struct alignas(64) TextLock
{
    std::mutex lock;
};
std::array<TextLock, 64> gTextLocks;

std::mutex &textLockOf(const TEntity *Record)
{
    return gTextLocks[(reinterpret_cast<std::uintptr_t>(Record) / EntitySlotBytes) % gTextLocks.size()].lock;
}

} // namespace

QString TEntity::text(const zb::audit::ModelText &Text) const
{
    std::lock_guard<std::mutex> guard(textLockOf(this));
    return Text.toString();
}

bool TEntity::textEmpty(const zb::audit::ModelText &Text) const
{
    std::lock_guard<std::mutex> guard(textLockOf(this));
    return Text.isEmpty();
}

void TEntity::setText(zb::audit::ModelText &Text, const QString &Value, bool Shared)
{
    const zb::audit::ModelString *made = Shared ? zb::audit::ModelText::makeShared(Value, Value.isNull())
                                                : zb::audit::ModelText::make(Value, Value.isNull());
    const zb::audit::ModelString *old;
    {
        std::lock_guard<std::mutex> guard(textLockOf(this));
        old = Text.exchange(made);
    }
    zb::audit::ModelText::drop(old);
}

QString TEntity::pageText(PageTextIndex Index) const
{
    std::lock_guard<std::mutex> guard(textLockOf(this));
    return FPageTexts ? FPageTexts->Texts[Index].toString() : QString();
}

bool TEntity::pageTextEmpty(PageTextIndex Index) const
{
    std::lock_guard<std::mutex> guard(textLockOf(this));
    return !FPageTexts || FPageTexts->Texts[Index].isEmpty();
}

void TEntity::setPageText(PageTextIndex Index, const QString &Value)
{
    const zb::audit::ModelString *made = zb::audit::ModelText::make(Value, Value.isNull());
    const zb::audit::ModelString *old = nullptr;
    // The block is made outside the lock, when the text is the record's first
    // (another thread may make one meanwhile: the first placed serves).
    PageTexts *fresh = nullptr;
    for (bool placed = false; !placed;) {
        {
            std::lock_guard<std::mutex> guard(textLockOf(this));
            if (!FPageTexts && fresh)
                FPageTexts = std::exchange(fresh, nullptr);
            if (FPageTexts)
                old = FPageTexts->Texts[Index].exchange(made);
            // A null text where none was set leaves the record as it is.
            placed = FPageTexts || !made;
        }
        if (!placed)
            fresh = new (zb::audit::ModelHeap::allocate(sizeof(PageTexts))) PageTexts();
    }
    zb::audit::ModelText::drop(old);
    if (fresh) {
        fresh->~PageTexts();
        zb::audit::ModelHeap::release(fresh, sizeof(PageTexts));
    }
}

void TLink::setBits(std::uint16_t Mask, std::uint16_t Value)
{
    std::uint16_t bits = FBits.load(std::memory_order_relaxed);
    while (!FBits.compare_exchange_weak(bits, std::uint16_t((bits & ~Mask) | Value), std::memory_order_relaxed)) {
    }
}

int TLink::selfLine() const
{
    const int line = (FBits.load(std::memory_order_relaxed) & kSelfBits) >> kSelfShift;
    return line == kNoSelfLine ? -1 : line;
}

void TLink::setSelfLine(int Line)
{
    const int stored = Line < 0 || Line >= kNoSelfLine ? kNoSelfLine : Line;
    setBits(kSelfBits, std::uint16_t(stored << kSelfShift));
}

TEntity *TLink::Parent() const { return TEntity::ByNumber(FParent); }
void TLink::SetParent(TEntity *Parent) { FParent = Parent ? Parent->Number() : 0; }
TEntity *TLink::Target() const { return TEntity::ByNumber(FTarget); }

TLink::~TLink()
{
    if (hasBit(kExtended))
        store()->dropExtensionOf(this);
}

TLinks *TLink::store() const
{
    if (TLinks *links = Links())
        return links;
    // Never destroyed: links may outlive static destruction order.
    static auto *loose = new TLinks(nullptr, nullptr);
    return loose;
}

TLink::Extension &TLink::extension()
{
    Extension &extension = store()->extensionOf(this);
    setBits(kExtended, kExtended);
    return extension;
}

TLink::Extension *TLink::findExtension() const
{
    return hasBit(kExtended) ? store()->findExtensionOf(this) : nullptr;
}

QString TLink::text(std::uint32_t Number) const
{
    return Number ? store()->writtenText(Number) : QString();
}

QString TLink::WrittenText() const
{
    if (FWrittenText & kWrittenTail) {
        const TEntity *target = Target();
        if (!target)
            return QString();
        const int ups = int((FWrittenText & kWrittenUps) >> kWrittenUpShift);
        QString tail;
        if (FWrittenText & kWrittenAnchored)
            tail = target->FURL.right(qsizetype((FWrittenText >> kAnchoredTailShift) & kAnchoredTailMax))
                   + text(FWrittenText & kAnchoredTextMax);
        else
            tail = target->FURL.right(qsizetype(FWrittenText & kWrittenTailSize));
        return ups ? QStringLiteral("../").repeated(ups) + tail : tail;
    }
    return text(FWrittenText);
}

void TLink::keepWrittenText()
{
    if (FWrittenText & kWrittenTail)
        FWrittenText = intern(WrittenText());
}

QString TLink::GetUrl() const
{
    if (const Extension *extension = findExtension(); extension && !extension->Url.isNull())
        return extension->Url;
    const TEntity *target = Target();
    return target ? target->GetUrl() : QString();
}

const zb::audit::ModelCompactText *TLink::TargetUrlText(const TEntity *target) const
{
    if (const Extension *extension = findExtension(); extension && !extension->Url.isNull())
        return nullptr;
    return target ? &target->UrlText() : nullptr;
}

void TLink::SetUrl(const QString &Url)
{
    keepWrittenText();
    // Kept apart only while it differs from the target's text.
    if (const TEntity *target = Target(); target && target->FURL.equals(Url)) {
        if (Extension *extension = findExtension())
            extension->Url = QString();
        return;
    }
    extension().Url = Url.isNull() ? QString(QLatin1String("")) : Url;
}

void TLink::SetTarget(TEntity *Target)
{
    if (EntityPool::numberOf(Target) != FTarget)
        keepWrittenText();
    FTarget = EntityPool::numberOf(Target);
    Extension *extension = findExtension();
    if (extension && !extension->Url.isNull() && Target && Target->FURL.equals(extension->Url))
        extension->Url = QString();
}

MyUrlComponents TLink::Parts() const
{
    if (const Extension *extension = findExtension(); extension && !extension->Url.isNull())
        return crack(extension->Url);
    const TEntity *target = Target();
    return target ? target->Parts() : MyUrlComponents();
}

QString TLink::Body() const
{
    const Extension *extension = findExtension();
    return extension ? extension->Body : QString();
}

void TLink::SetBody(const QString &Body)
{
    if (Body.isEmpty() && !hasBit(kExtended))
        return;
    extension().Body = Body;
}

namespace {

// The lines of an attribute text: each its length in two units (low, high)
// and its units, so that any value, line breaks included, comes back whole
// (written by attributeText).
QStringList decodeLines(QStringView Text)
{
    QStringList lines;
    qsizetype i = 0;
    while (i + 2 <= Text.size()) {
        const qsizetype n = qsizetype(Text.at(i).unicode()) | (qsizetype(Text.at(i + 1).unicode()) << 16);
        i += 2;
        lines.append(Text.mid(i, std::min(n, Text.size() - i)).toString());
        i += n;
    }
    return lines;
}

} // namespace

std::uint32_t TLink::intern(const QString &Text)
{
    return store()->internWritten(Text);
}

std::optional<THtmlAttr> TLink::FindAttributes() const
{
    if (!FAttrText)
        return std::nullopt;
    QStringList lines = decodeLines(text(FAttrText));
    if (const int self = selfLine(); self >= 0 && self < lines.size())
        lines[self] += WrittenText();
    THtmlAttr attributes;
    attributes.SetStrings(lines);
    return attributes;
}

TLink::AttributeLinesCache::Lines *TLink::AttributeLinesCache::find(std::uint32_t Text)
{
    if (const auto recent = m_recent.find(Text); recent != m_recent.end())
        return &recent->second;
    const auto older = m_older.find(Text);
    if (older == m_older.end())
        return nullptr;
    // Read again: it moves to the recent ones.
    Lines lines = std::move(older->second);
    m_older.erase(older);
    return &keep(Text, std::move(lines));
}

TLink::AttributeLinesCache::Lines &TLink::AttributeLinesCache::keep(std::uint32_t Text, Lines Read)
{
    if (m_recent.size() >= m_kept) {
        m_older = std::move(m_recent);
        m_recent.clear();
    }
    return m_recent.insert_or_assign(Text, std::move(Read)).first->second;
}

QString TLink::AttributeLinesText(QStringView Separator, AttributeLinesCache &Cache) const
{
    return FAttrText ? AttributeLinesText(Separator, Cache, WrittenText()) : QString();
}

TLink::AttributeLinesCache::Lines &TLink::attributeLines(AttributeLinesCache &Cache) const
{
    if (AttributeLinesCache::Lines *found = Cache.find(FAttrText))
        return *found;
    AttributeLinesCache::Lines read;
    read.stored = decodeLines(text(FAttrText));
    // As THtmlAttr::Strings gives them back: a line without "=" gains one.
    read.lines.reserve(read.stored.size());
    for (const QString &line : std::as_const(read.stored))
        read.lines.append(line.contains(QLatin1Char('=')) ? line : line + QLatin1Char('='));
    return Cache.keep(FAttrText, std::move(read));
}

QString TLink::AttributeLinesText(QStringView Separator, AttributeLinesCache &Cache, const QString &Written) const
{
    if (!FAttrText)
        return QString();
    const AttributeLinesCache::Lines &cached = attributeLines(Cache);
    if (cached.lines.isEmpty())
        return QString();
    const int self = selfLine();
    const QString written = self >= 0 && self < cached.lines.size() ? Written : QString();
    qsizetype size = written.size() + cached.lines.size() * Separator.size();
    for (const QString &line : cached.lines)
        size += line.size();
    QString out;
    out.reserve(size);
    for (qsizetype i = 0; i < cached.lines.size(); ++i) {
        if (i != self) {
            out += cached.lines.at(i);
        } else if (cached.stored.at(i).contains(QLatin1Char('='))) {
            // The written text is the end of the line's value.
            out += cached.lines.at(i);
            out += written;
        } else {
            // As FindAttributes reads it: the stored line with the written
            // text after it, taken apart at its first "=" and put together.
            THtmlAttr line;
            line.Add(cached.stored.at(i) + written);
            out += line.Strings().first();
        }
        out += Separator;
    }
    return out;
}

namespace {

// Appends Units (narrow, one byte a unit) to Out; false when one is not ASCII.
bool appendAscii(std::string &Out, const char *Units, qsizetype Size)
{
    unsigned char any = 0;
    for (qsizetype i = 0; i < Size; ++i)
        any |= static_cast<unsigned char>(Units[i]);
    if (any & 0x80)
        return false;
    Out.append(Units, size_t(Size));
    return true;
}

bool appendAscii(std::string &Out, QStringView Text)
{
    const qsizetype at = qsizetype(Out.size());
    Out.resize(size_t(at + Text.size()));
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t c = Text.at(i).unicode();
        if (c >= 0x80)
            return false;
        Out[size_t(at + i)] = char(c);
    }
    return true;
}

} // namespace

bool TLinks::appendWrittenAscii(std::uint32_t Number, std::string &Out) const
{
    const StoredText *stored = FWrittenTexts.at(Number);
    if (stored->narrow())
        return appendAscii(Out, reinterpret_cast<const char *>(stored->Bytes), stored->units());
    return appendAscii(Out, QStringView(stored->wide(), stored->units()));
}

std::optional<bool> TLinks::appendLinesUtf8(std::uint32_t Number, int Self, std::string_view Separator,
                                            std::string &Out, bool &Null, bool &Ascii, size_t &WrittenAt) const
{
    WrittenAt = std::string::npos;
    const StoredText *stored = FWrittenTexts.at(Number);
    if (!stored->narrow())
        return std::nullopt;
    // The lines as decodeLines takes them apart: two units of length (low,
    // high), then the line's units.
    const unsigned char *units = stored->Bytes;
    const qsizetype size = stored->units();
    const auto lengthAt = [units](qsizetype At) { return qsizetype(units[At]) | (qsizetype(units[At + 1]) << 16); };
    qsizetype count = 0;
    for (qsizetype i = 0; i + 2 <= size; i += 2 + lengthAt(i))
        ++count;
    Null = count == 0;
    const qsizetype self = Self >= 0 && Self < count ? Self : -1;
    qsizetype line = 0;
    for (qsizetype i = 0; i + 2 <= size; ++line) {
        const qsizetype n = lengthAt(i);
        i += 2;
        const char *text = reinterpret_cast<const char *>(units + i);
        const qsizetype length = std::min(n, size - i);
        i += n;
        if (!appendAscii(Out, text, length)) {
            // Units of one byte are Latin-1: those past ASCII take two in UTF-8.
            Ascii = false;
            zb::platform::appendUtf8(Out, QLatin1StringView(text, length));
        }
        // As THtmlAttr::Strings gives a line back: one without "=" gains
        // one; the self line is read apart then (AttributeLinesText).
        if (!std::memchr(text, '=', size_t(length))) {
            if (line == self)
                return false;
            Out += '=';
        }
        if (line == self)
            WrittenAt = Out.size();
        Out += Separator;
    }
    return true;
}

void TLink::PrefetchWritten() const
{
    std::uint32_t number = FWrittenText;
    if (number & kWrittenTail)
        number = (number & kWrittenAnchored) ? number & kAnchoredTextMax : 0;
    if (number)
        __builtin_prefetch(store()->FWrittenTexts.at(number));
}

bool TLink::WrittenTextAscii(std::string &Out, const TEntity *target) const
{
    Out.clear();
    if (FWrittenText & kWrittenTail) {
        if (!target)
            return true;
        const zb::audit::ModelCompactText &url = target->FURL;
        if (!url.isNarrow() && !url.isEmpty())
            return false;
        const int ups = int((FWrittenText & kWrittenUps) >> kWrittenUpShift);
        for (int i = 0; i < ups; ++i)
            Out += "../";
        const qsizetype n = std::clamp<qsizetype>(
            qsizetype((FWrittenText & kWrittenAnchored) ? (FWrittenText >> kAnchoredTailShift) & kAnchoredTailMax
                                                        : FWrittenText & kWrittenTailSize),
            0, url.size());
        if (url.isAscii())
            Out.append(url.narrowUnits() + url.size() - n, size_t(n));
        else if (n && !appendAscii(Out, url.narrowUnits() + url.size() - n, n))
            return false;
        if (!(FWrittenText & kWrittenAnchored))
            return true;
        const std::uint32_t anchor = FWrittenText & kAnchoredTextMax;
        return !anchor || store()->appendWrittenAscii(anchor, Out);
    }
    return !FWrittenText || store()->appendWrittenAscii(FWrittenText, Out);
}

bool TLink::AttributeLinesUtf8(std::string_view Separator, AttributeLinesCache &Cache, LinesUtf8 &Out) const
{
    Out = LinesUtf8{};
    Out.Null = !FAttrText;
    if (Out.Null)
        return true;
    AttributeLinesCache::Split &split = Cache.split(FAttrText);
    if (split.text != FAttrText || split.self != selfLine() || split.separator != Separator) {
        split.text = FAttrText;
        split.self = selfLine();
        split.separator = Separator;
        split.before.clear();
        split.null = false;
        split.ascii = true;
        size_t writtenAt = std::string::npos;
        const std::optional<bool> narrow =
            store()->appendLinesUtf8(FAttrText, split.self, Separator, split.before, split.null, split.ascii, writtenAt);
        split.state = !narrow ? AttributeLinesCache::Split::Wide
                              : (*narrow ? AttributeLinesCache::Split::Made : AttributeLinesCache::Split::Refused);
        split.withWritten = writtenAt != std::string::npos;
        split.after.assign(split.before, split.withWritten ? writtenAt : split.before.size());
        split.before.resize(split.withWritten ? writtenAt : split.before.size());
    }
    if (split.state == AttributeLinesCache::Split::Made) {
        Out = {split.before, split.after, split.withWritten, split.null, split.ascii};
        return true;
    }
    if (split.state == AttributeLinesCache::Split::Refused)
        return false;
    AttributeLinesCache::Lines &lines = attributeLines(Cache);
    if (lines.lines.isEmpty()) {
        Out.Null = true;
        return true;
    }
    const int self = selfLine();
    const int selfHere = self >= 0 && self < lines.lines.size() ? self : -1;
    if (lines.asciiSelf != selfHere && lines.asciiSelf != -3) {
        // The text before the written text and after it, for this self line.
        lines.asciiBefore.clear();
        lines.asciiAfter.clear();
        bool ascii = true;
        for (qsizetype i = 0; i < lines.lines.size() && ascii; ++i) {
            std::string &into = selfHere >= 0 && i > selfHere ? lines.asciiAfter : lines.asciiBefore;
            // A self line kept without its "=" is read apart: not here.
            ascii = appendAscii(into, lines.lines.at(i))
                    && (i != selfHere || lines.stored.at(i).contains(QLatin1Char('=')));
            if (i == selfHere)
                lines.asciiAfter.append(Separator);
            else
                into.append(Separator);
        }
        lines.asciiSelf = ascii ? selfHere : -3;
    }
    if (lines.asciiSelf == -3 || lines.asciiSelf != selfHere)
        return false;
    Out = {lines.asciiBefore, lines.asciiAfter, selfHere >= 0, false, true};
    return true;
}

namespace {

// The stored text of attribute lines: the line whose value is the written
// text keeps its name alone, so that the links of one kind of tag differ in
// nothing stored here. Self: that line, or -1.
QString attributeText(const THtmlAttr &Attributes, const QString &Written, int Namable, int &Self)
{
    Self = -1;
    const int count = Attributes.Count();
    // A line past the ones the link can name keeps its value.
    const int lineCount = std::min(count, Namable);
    for (int i = 0; i < lineCount && Self < 0 && !Written.isEmpty(); ++i) {
        if (Attributes.ValueView(i) == Written)
            Self = i;
    }
    // The lines "name=value" are written in place, each after its length
    // (see decodeLines).
    const auto lineSize = [&](int i) {
        return Attributes.NameView(i).size() + 1 + (i == Self ? 0 : Attributes.ValueView(i).size());
    };
    qsizetype size = 0;
    for (int i = 0; i < count; ++i)
        size += 2 + lineSize(i);
    QString text;
    text.reserve(size);
    for (int i = 0; i < count; ++i) {
        const auto n = std::uint32_t(lineSize(i));
        text += QChar(char16_t(n & 0xFFFFu));
        text += QChar(char16_t(n >> 16));
        text += Attributes.NameView(i);
        text += QLatin1Char('=');
        if (i != Self)
            text += Attributes.ValueView(i);
    }
    return text;
}

} // namespace

void TLink::SetAttributes(const THtmlAttr &Attributes)
{
    if (Attributes.Count() == 0) {
        FAttrText = 0;
        setSelfLine(-1);
        return;
    }
    int self = -1;
    FAttrText = intern(attributeText(Attributes, WrittenText(), kNoSelfLine, self));
    setSelfLine(self);
}

void TLink::SetAttributes(const TPreparedAttributes &Prepared)
{
    if (Prepared.Text.isEmpty()) {
        FAttrText = 0;
        setSelfLine(-1);
        return;
    }
    TLinks *links = store();
    FAttrText = Prepared.For == links ? links->internWritten(Prepared.Text, Prepared.Hash) : intern(Prepared.Text);
    setSelfLine(Prepared.Self);
}

TPreparedAttributes TLinks::PrepareAttributes(const THtmlAttr &Attributes, const QString &WrittenText) const
{
    TPreparedAttributes prepared;
    if (Attributes.Count() == 0)
        return prepared;
    prepared.Text = attributeText(Attributes, WrittenText, TLink::kNoSelfLine, prepared.Self);
    prepared.Hash = FWrittenTable.hashOf(prepared.Text);
    prepared.For = this;
    return prepared;
}

int TLinkAttributes::Count() const
{
    const auto a = m_link->FindAttributes();
    return a ? a->Count() : 0;
}

QString TLinkAttributes::Names(int Index) const { return m_link->FindAttributes().value_or(THtmlAttr()).Names(Index); }

QString TLinkAttributes::ValueFromIndex(int Index) const
{
    return m_link->FindAttributes().value_or(THtmlAttr()).ValueFromIndex(Index);
}

QString TLinkAttributes::Values(const QString &Name) const
{
    const auto a = m_link->FindAttributes();
    return a ? a->Values(Name) : QString();
}

void TLinkAttributes::Add(const QString &Line)
{
    THtmlAttr a = m_link->FindAttributes().value_or(THtmlAttr());
    a.Add(Line);
    m_link->SetAttributes(a);
}

void TLinkAttributes::Clear() { m_link->SetAttributes(THtmlAttr()); }

QStringList TLinkAttributes::Strings() const
{
    const auto a = m_link->FindAttributes();
    return a ? a->Strings() : QStringList();
}

void TLinkAttributes::SetStrings(const QStringList &Lines)
{
    THtmlAttr a;
    a.SetStrings(Lines);
    m_link->SetAttributes(a);
}
TNamedStringLists &TLink::SubLists() { return extension().SubLists; }
const TNamedStringLists *TLink::FindSubLists() const
{
    const Extension *extension = findExtension();
    return extension ? &extension->SubLists : nullptr;
}

QString TLink::Source() const
{
    const QString *text = SourceText();
    return text ? *text : QString();
}

const QString *TLink::SourceText() const
{
    const std::uint16_t id = FBits.load(std::memory_order_relaxed) & kSourceBits;
    if (id != kSourceApart)
        return zb::audit::SourceName(id);
    const Extension *extension = findExtension();
    return extension ? &extension->Source : nullptr;
}

void TLink::SetSource(const QString &Source)
{
    SetSource(Source, zb::audit::InternSource(Source));
}

void TLink::SetSource(const QString &Source, std::uint16_t id)
{
    // The few sources past the link's numbers (and past the process's) are
    // kept in the extension.
    setBits(kSourceBits, std::min(id, kSourceApart));
    if (id >= kSourceApart)
        extension().Source = Source;
    else if (Extension *extension = findExtension())
        extension->Source = QString();
}

void TLink::SetWrittenText(const QString &Text)
{
    // A line that takes its value from the written text keeps its value.
    const std::optional<THtmlAttr> attributes = selfLine() >= 0 ? FindAttributes() : std::nullopt;
    FWrittenText = Text.isEmpty() ? 0 : intern(Text);
    if (attributes)
        SetAttributes(*attributes);
}

TLinks *TLink::Links() const
{
    return static_cast<TLinks *>(Collection());
}

bool TLink::IsFormAction() const
{
    return Source().compare(kFormAction, Qt::CaseInsensitive) == 0;
}

bool TLink::Test(int Code)
{
    if (Code >= 200) {
        TEntity *target = Target();
        return target ? target->Test(Code) : false;
    }
    switch (Code) {
    case 141: return IsFormAction();
    case 116:
    case 142: {
        // Only images follow the options; their answers are cached.
        if (Source().compare(kImgSrc, Qt::CaseInsensitive) != 0)
            return false;
        TLinks *links = Links();
        if (!links)
            return testUncached(Code);
        return links->cachedCheck(this, Code == 116 ? 1 : 2, [this, Code] { return testUncached(Code); });
    }
    case 158:
    case 159:
    case 160:
    case 161: return testUncached(Code);
    default:
        LogUnknownCode("TLink", Code);
        return false;
    }
}

bool TLink::testUncached(int Code)
{
    const QString source = Source();
    TEntity *target = Target();
    switch (Code) {
    case 116:
    case 142: {
        // The source first: most links are no images, and the options are a copy.
        if (source.compare(kImgSrc, Qt::CaseInsensitive) != 0)
            return false;
        TConfig *config = Config();
        const TAuditGenReg general = generalOptionsOf(config);
        if (!(Code == 116 ? general.ScanCheckSizes : general.ScanCheckAlt))
            return false;
        const std::optional<THtmlAttr> attrs = FindAttributes();
        const auto empty = [&attrs](const char *name) {
            return !attrs || attrs->Values(QLatin1String(name)).isEmpty();
        };
        const bool missing = Code == 116 ? (empty("WIDTH") || empty("HEIGHT")) : empty("ALT");
        if (!missing)
            return false;
        return !MatchesAnyMask(GetUrl(), Code == 116 ? config->ExclMissSizes : config->ExclMissAttr);
    }
    case 158:
        return target && target->SchemeBehavior().IsHttp()
               && inSourceList(QStringLiteral("/A.HREF/IMG.LONGDESC/BLOCKQUOTE.CITE/INS.CITE/DEL.CITE/FRAME.SRC/"
                                              "FRAME.LONGDESC/IFRAME.SRC/IFRAME.LONGDESC/LAYER.SRC/ILAYER.SRC/"),
                               source);
    case 159:
        return target && target->SchemeBehavior().IsHttp()
               && inSourceList(QStringLiteral("/IMG.SRC/INPUT.SRC/BODY.BACKGROUND/TABLE.BACKGROUND/TD.BACKGROUND/"
                                              "TR.BACKGROUND/TH.BACKGROUND/IMG.LOWSRC/INPUT.LOWSRC/"
                                              "LAYER.BACKGROUND/ILAYER.BACKGROUND/"),
                               source);
    case 160:
        return target && target->SchemeBehavior().IsHttp()
               && inSourceList(QStringLiteral("/SCRIPT.SRC/SCRIPT.REQUEST/OBJECT.DATA/OBJECT.CLASSID/IMG.DYNSRC/"
                                              "INPUT.DYNSRC/BGSOUND.SRC/EMBED.SRC/EMBED.CODE/EMBED.PLUGINSPACE/"
                                              "EMBED.PLUGINURL/"),
                               source);
    case 161:
        return !Test(158) && !Test(159) && !Test(160) && target && !target->SchemeBehavior().IsFtp()
               && !target->SchemeBehavior().IsMailto();
    default: return false;
    }
}

// ------------------------------------------------------------------ TEntity

namespace {

// A record's behaviours are made with it, on the thread that adds it: they
// come from the model's heap with its texts.
template<typename T> std::shared_ptr<TDefaultContentBehavior> contentBehavior(TEntity *Entity)
{
    return std::allocate_shared<T>(zb::audit::ModelAllocator<T>(), Entity);
}

} // namespace

template<typename T> void TEntity::makeSchemeBehavior()
{
    static_assert(sizeof(T) <= sizeof(FSchemeBehavior) && alignof(T) <= 8,
                  "a scheme behaviour outgrew its room in the record");
    // Its constructor only keeps the record: nothing throws between the old
    // one's end and the new one.
    new (FSchemeBehavior) T(this);
}

TDefaultSchemeBehavior &TEntity::SchemeBehavior()
{
    return *std::launder(reinterpret_cast<TDefaultSchemeBehavior *>(FSchemeBehavior));
}

TEntity::TEntity() : TEntity(TUnfilled{})
{
    FContentBehavior.store(contentBehavior<TDefaultContentBehavior>(this));
}

TEntity::TEntity(TUnfilled)
{
    makeSchemeBehavior<TDefaultSchemeBehavior>();
    // FCheckTime stays 0: the check time of a record without cached answers
    // is never read.
}

TEntity::~TEntity()
{
    SchemeBehavior().~TDefaultSchemeBehavior();
    if (FPageTexts) {
        FPageTexts->~PageTexts();
        zb::audit::ModelHeap::release(FPageTexts, sizeof(PageTexts));
    }
}

TEntities *TEntity::Entities() const
{
    return static_cast<TEntities *>(Collection());
}

void TEntity::createSchemeBehavior(int SchemeKind)
{
    SchemeBehavior().~TDefaultSchemeBehavior();
    switch (SchemeKind) {
    case SchemeKindFtp: makeSchemeBehavior<TFtpSchemeBehavior>(); break;
    // https is fetched like http, with the server's certificate verified.
    case SchemeKindHttp:
    case SchemeKindHttps: makeSchemeBehavior<THttpSchemeBehavior>(); break;
    case SchemeKindFile: makeSchemeBehavior<TFileSchemeBehavior>(); break;
    case SchemeKindNews: makeSchemeBehavior<TNewsSchemeBehavior>(); break;
    case SchemeKindMailto: makeSchemeBehavior<TMailtoSchemeBehavior>(); break;
    default: makeSchemeBehavior<TDefaultSchemeBehavior>(); break;
    }
}

void TEntity::SetUrl(const QString &Url)
{
    SetUrlParts(Url, crack(Url));
}

void TEntity::SetUrlParts(const QString &Url, const MyUrlComponents &Parts)
{
    TEntities *owner = Entities();
    // The written texts that end this address keep their text.
    if (!FURL.equals(Url)) {
        for (TLink *link : ParentsRef())
            link->keepWrittenText();
    }
    // So do the list items that end it: they get their text and the address
    // changes under the record's lock, which their writer holds while it
    // reads the address (MergeProps).
    const auto replace = [&] {
        TWriteLock lock(FLock);
        if (!FURL.equals(Url))
            FPropertyLists.resolveTails();
        FURL.assign(Url);
    };
    if (owner) {
        TWriteLock lock(owner->Lock());
        owner->indexRemove(this);
        replace();
        owner->indexInsert(this, &Parts);
    } else {
        replace();
    }
    createSchemeBehavior(Parts.SchemeKind);
}

MyUrlComponents TEntity::Parts() const
{
    return crack(FURL.toString());
}

void TEntity::SetBody(const QString &Body)
{
    TEntities *owner = Entities();
    if (owner) {
        TWriteLock lock(owner->Lock());
        owner->indexRemove(this);
        FBody.assign(Body);
        owner->indexInsert(this);
    } else {
        FBody.assign(Body);
    }
}

int TEntity::GetFlags()
{
    TReadLock lock(FLock);
    return FCheckState;
}

void TEntity::SetFlags(int Flags)
{
    TWriteLock lock(FLock);
    FCheckState = Flags;
}

void TEntity::SetChecking()
{
    TWriteLock lock(FLock);
    FCheckState = (FCheckState & ~(esNotChecked | esOk | esError | esNotScanned | esQueued)) | esChecking;
}

namespace {

// A record TryMarkQueued marks: not checked, not queued yet.
bool queueable(int CheckState) { return (CheckState & esNotChecked) && !(CheckState & esQueued); }

} // namespace

bool TEntity::MayMarkQueued()
{
    TReadLock lock(FLock);
    return queueable(FCheckState);
}

bool TEntity::TryMarkQueued()
{
    TWriteLock lock(FLock);
    if (queueable(FCheckState)) {
        FCheckState |= esQueued;
        return true;
    }
    return false;
}

void TEntity::ClearResults()
{
    RespCode = 0;
    SizeN = 0;
    SetSizeS(QString());
    SetCondPhrase(QString());
    SetContentType(QString());
    LastModified = 0;
}

QString TEntity::ContentType()
{
    TReadLock lock(FLock);
    return FContentTypeS.toString();
}

void TEntity::SetContentType(const QString &Text)
{
    const QString u = Text.toUpper();
    int kind = 0;
    int subKind = 0;
    std::shared_ptr<TDefaultContentBehavior> behavior;
    const auto starts = [&u](const char *prefix) { return u.startsWith(QLatin1String(prefix)); };
    if (starts("TEXT/")) {
        kind = 1;
        if (starts("TEXT/PLAIN")) {
            subKind = 1;
        } else if (starts("TEXT/HTML")) {
            subKind = 4;
            behavior = contentBehavior<THtmlContentBehavior>(this);
        } else if (starts("TEXT/CSS")) {
            subKind = 5;
        }
    } else if (starts("IMAGE/")) {
        kind = 5;
        behavior = contentBehavior<TImageContentBehavior>(this);
    } else if (u == QLatin1String("FTP:")) {
        kind = 101;
    } else if (u == QLatin1String("MAILTO:")) {
        kind = 100;
    } else if (starts("AUDIO/")) {
        kind = 6;
        behavior = contentBehavior<TAudioContentBehavior>(this);
    } else if (starts("VIDEO/")) {
        kind = 7;
        behavior = contentBehavior<TVideoContentBehavior>(this);
    } else if (starts("APPLICATION/")) {
        kind = 4;
        const TConfig *config = Config();
        if (starts("APPLICATION/X-SHOCKWAVE-FLASH") && config
            && config->PageExtensions.contains(QStringLiteral(".swf"), Qt::CaseInsensitive))
            behavior = contentBehavior<TFlashContentBehavior>(this);
    } else if (starts("MULTIPART/")) {
        kind = 2;
    } else if (starts("MESSAGE/")) {
        kind = 3;
    } else if (starts("MODEL/")) {
        kind = 8;
    }
    if (!behavior) {
        QVarLengthArray<char16_t, 256> url;
        behavior = addressBehavior(FURL.utf16(url));
    }
    // A site has a handful of content types: one copy of each serves all.
    const zb::audit::ModelString *type = zb::audit::ModelText::makeShared(Text, Text.isNull());
    TWriteLock lock(FLock);
    zb::audit::ModelText::drop(FContentTypeS.exchange(type));
    ContMimeType = kind;
    ContSubType = subKind;
    FContentBehavior.store(std::move(behavior));
}

std::shared_ptr<TDefaultContentBehavior> TEntity::addressBehavior(QStringView Url)
{
    return HasAnchor(Url) ? contentBehavior<TAnchorContentBehavior>(this) : contentBehavior<TDefaultContentBehavior>(this);
}

void TEntity::setNoContentType(QStringView Url)
{
    // What SetContentType(QString()) sets, for a record no other thread
    // knows yet: only the behaviour, by its address.
    FContentBehavior.store(addressBehavior(Url));
}

void TEntity::SetContentBehavior(std::shared_ptr<TDefaultContentBehavior> Behavior)
{
    FContentBehavior.store(std::move(Behavior));
}

void TEntity::ReadMetaProps()
{
    TReadLock lock(FLock);
    const zb::audit::StoredListView meta = FPropertyLists.find(u"META");
    if (meta.isNull())
        return;
    SetDescription(meta.valueOf(u"DESCRIPTION"));
    SetKeywords(meta.valueOf(u"KEYWORDS"));
}

bool TEntity::SameUrl(const QString &Url, const QString &Body) const
{
    return SameUrl(crack(Url), Body, Url);
}

bool TEntity::SameUrl(const MyUrlComponents &P, QStringView Body, QStringView Url) const
{
    if (FBody.view() != Body)
        return false;
    const MyUrlComponents mine = Parts();
    // An address that could not be cracked has no parts to compare: it is
    // the same resource only as the same text.
    if (!cracked(mine) || !cracked(P))
        return !cracked(mine) && !cracked(P) && FURL.equals(Url);
    if (mine.SchemeKind != P.SchemeKind || mine.Port != P.Port)
        return false;
    // Schemes without a number of their own are told apart by their names.
    if (mine.SchemeKind == SchemeKindUnknown && mine.Scheme.compare(P.Scheme, Qt::CaseInsensitive) != 0)
        return false;
    if (mine.UserName != P.UserName || mine.Password != P.Password)
        return false;
    if (mine.HostName.compare(P.HostName, Qt::CaseInsensitive) != 0)
        return false;
    const TConfig *config = Config();
    const bool pathSame = config ? config->CompareNames(mine.UrlPath, P.UrlPath) == 0
                                 : mine.UrlPath.compare(P.UrlPath, Qt::CaseInsensitive) == 0;
    return pathSame && mine.ExtraInfo == P.ExtraInfo;
}

bool TEntity::Test(int Code)
{
    TDefaultSchemeBehavior &s = SchemeBehavior();
    switch (Code) {
    case 301: return s.IsHttp();
    case 302: return s.IsFtp();
    case 303: return s.IsFile();
    case 304: return s.IsMailto();
    case 305: return s.IsNews();
    case 306: return s.IsOtherScheme();
    case 307: return s.IsOk();
    case 308: return s.IsError();
    case 309: return s.IsWarning();
    case 310: return s.IsRedirect();
    case 311: return s.IsNotChecked();
    case 312: return s.IsUnclassified();
    case 346: return s.IsChecked();
    case 363: return s.IsNotRedirect();
    case 365: return s.IsNotScanned();
    case 313: return CachedCheck(1, [this] { return testUncached(313); });
    case 314: return !Test(313);
    case 315: return CachedCheck(8, [this] { return testUncached(315); });
    case 343: return CachedCheck(2, [this] { return testUncached(343); });
    case 344: return CachedCheck(4, [this] { return testUncached(344); });
    case 318: return true;
    default: break;
    }
    const int op = contentOperationOf(Code);
    if (op >= 0)
        return ContentOperation(*ContentBehavior(), op);
    LogUnknownCode("TEntity", Code);
    return false;
}

bool TEntity::testUncached(int Code)
{
    switch (Code) {
    case 313: {
        const TConfig *config = Config();
        return config && config->IsSiteUrl(FURL.toString());
    }
    case 315: return ContentBehavior()->HasBrokenLinks();
    case 343: return ContentBehavior()->HasImagesWithoutSize();
    case 344: return ContentBehavior()->HasImagesWithoutAlt();
    default: return false;
    }
}

QString TEntity::GetStateText()
{
    const QString phrase = CondPhrase();
    const int f = GetFlags();
    if (f & esNotScanned)
        return phrase.startsWith(QLatin1Char('#')) ? phrase.mid(1)
                                                   : QStringLiteral("Local error: %1").arg(phrase);
    if (f & esQueued)
        return QStringLiteral("Queued for scanning");
    if (f & esNotChecked)
        return trim(phrase).isEmpty() ? QStringLiteral("Not checked")
                                      : QStringLiteral("%1: %2").arg(QStringLiteral("Not checked"), phrase);
    if (f & esChecking)
        return QStringLiteral("Checking...");
    if (f & esError) {
        if (SchemeBehavior().IsHttp() && RespCode != 0)
            return QStringLiteral("%1 %2").arg(RespCode).arg(phrase);
        return phrase;
    }
    if (f & esRedirect)
        return phrase;
    if ((f & esWarning) && (f & esOk))
        return QLatin1Char(' ') + trim(phrase);
    if (f & esWarning)
        return phrase;
    if (f & esOk)
        return QLatin1Char(' ') + trim(phrase);
    return QString();
}

QString TEntity::GetScanStateText()
{
    const QString phrase = CondPhrase();
    const int f = GetFlags();
    if (f & (esNotScanned | esNotChecked)) {
        if (f & esNotScanned)
            return phrase.startsWith(QLatin1Char('#')) ? phrase.mid(1)
                                                       : QStringLiteral("Local error: %1").arg(phrase);
        return trim(phrase).isEmpty() ? QStringLiteral("Not checked")
                                      : QStringLiteral("%1: %2").arg(QStringLiteral("Not checked"), phrase);
    }
    if (f & esOk)
        return QLatin1Char(' ') + trim(phrase);
    return QString();
}

int TEntity::GetStateImage()
{
    const int f = GetFlags();
    if (f & esChecking)
        return 7;
    if (SchemeBehavior().IsNotChecked())
        return 2;
    if (Test(319))
        return 8;
    if (SchemeBehavior().IsError())
        return 9;
    const int status = RespCode < 0 ? -RespCode : RespCode;
    if (status == 300 || status == 301 || status == 302)
        return 3;
    const std::shared_ptr<TDefaultContentBehavior> content = ContentBehavior();
    if (content->IsHtml())
        return 4;
    if (content->IsImage())
        return 1;
    if (ContSubType == 1)
        return 0;
    if (ContSubType == 5)
        return 13;
    switch (ContMimeType) {
    case 6: return 11;
    case 7: return 10;
    case 100: return 6;
    case 101: return 5;
    case 2:
    case 3:
    case 4:
    case 8: return 12;
    default: return 2;
    }
}

namespace {

QList<TLink *> linksOf(const zb::audit::NumberList &Numbers)
{
    QList<TLink *> links;
    links.reserve(Numbers.size());
    for (std::uint32_t number : Numbers)
        links.append(TLink::ByNumber(number));
    return links;
}

} // namespace

std::unique_ptr<QList<TEntity *>> TEntity::matchingTargets(const TConditionSets &Sets, bool ElementsOnly)
{
    QList<TLink *> children;
    {
        TReadLock lock(FLock);
        if (FChildren.empty())
            return nullptr;
        children = linksOf(FChildren);
    }
    zb::audit::SiteModelHost *host = Host();
    auto result = std::make_unique<QList<TEntity *>>();
    QSet<TEntity *> seen;
    for (TLink *link : children) {
        TEntity *target = link->Target();
        if (!target || seen.contains(target))
            continue;
        if (ElementsOnly && !(host && host->IsElementSource(link->Source())))
            continue;
        if (!link->MatchesAnySet(Sets))
            continue;
        seen.insert(target);
        result->append(target);
    }
    return result;
}

std::unique_ptr<QList<TEntity *>> TEntity::GetMatchingLinks(const TConditionSets &Sets)
{
    return matchingTargets(Sets, false);
}

std::unique_ptr<QList<TEntity *>> TEntity::GetMatchingElementLinks(const TConditionSets &Sets)
{
    return matchingTargets(Sets, true);
}

bool TEntity::EvaluateFilter(const TProblemList &First, const TProblemList &Second, bool StopAtFirst,
                             QString &Texts, int &FirstCount, int &SecondCount)
{
    const bool a = CollectProblems(First, StopAtFirst, FirstCount, Texts);
    const bool b = CollectProblems(Second, StopAtFirst, SecondCount, Texts);
    return a || b;
}

bool TEntity::IsWebPage()
{
    return ContentBehavior()->IsWebPage();
}

bool TEntity::MatchesContentType(const QString &Text)
{
    return ContentType().toUpper().startsWith(Text.toUpper());
}

void TEntity::AddChild(TLink *Link)
{
    TWriteLock lock(FLock);
    FChildren.append(Link->Number());
}


void TEntity::AddReferrer(TLink *Link, TEntity *)
{
    TWriteLock lock(FLock);
    if (!Link || Link->hasBit(TLink::kReferrer))
        return;
    Link->setBits(TLink::kReferrer, TLink::kReferrer);
    const std::uint32_t number = Link->Number();
    Link->nextReferrer() = 0;
    if (FLastReferrer)
        TLink::ByNumber(FLastReferrer)->nextReferrer() = number;
    else
        FFirstReferrer = number;
    FLastReferrer = number;
    if (Link->FParent)
        FParentLinked = true;
}

void TEntity::recountParentLinked()
{
    FParentLinked = false;
    for (std::uint32_t n = FFirstReferrer; n && !FParentLinked;) {
        const TLink *link = TLink::ByNumber(n);
        FParentLinked = link->FParent != 0;
        n = link->nextReferrer();
    }
}

void TEntity::removeReferrer(TLink *Link)
{
    if (!Link->hasBit(TLink::kReferrer))
        return;
    const std::uint32_t number = Link->Number();
    std::uint32_t before = 0;
    std::uint32_t n = FFirstReferrer;
    for (; n && n != number; n = TLink::ByNumber(n)->nextReferrer())
        before = n;
    if (!n)
        return;  // in the chain of the record it was registered with
    const std::uint32_t after = Link->nextReferrer();
    if (before)
        TLink::ByNumber(before)->nextReferrer() = after;
    else if (FFirstReferrer == number)
        FFirstReferrer = after;
    if (FLastReferrer == number)
        FLastReferrer = before;
    Link->setBits(TLink::kReferrer, 0);
    if (Link->FParent)
        recountParentLinked();
}

QList<TLink *> TEntity::Children()
{
    TReadLock lock(FLock);
    return linksOf(FChildren);
}

QList<TLink *> TEntity::ParentsRef()
{
    QList<TLink *> links;
    Referrers(&links, nullptr);
    return links;
}

QList<TEntity *> TEntity::ParentsEnt()
{
    QList<TEntity *> parents;
    Referrers(nullptr, &parents);
    return parents;
}

void TEntity::Referrers(QList<TLink *> *Links, QList<TEntity *> *Parents)
{
    TEntity *self = this;
    Referrers(&self, 1, Links, Parents);
}

void TEntity::Referrers(TEntity *const *Records, qsizetype Count, QList<TLink *> *Links, QList<TEntity *> *Parents,
                        QList<std::int32_t> *LinkIds)
{
    // Hub pages are referred to from every page: membership is a hash
    // lookup once the list of pages is no longer short.
    constexpr qsizetype kSetFrom = 64;  // a scan of up to 64 records costs less than a set of them
    struct Walk
    {
        std::uint32_t next = 0;
        std::unique_ptr<zb::audit::PointerSet<TEntity>> seen;
    };
    // The records' read locks, let go however the walk ends.
    struct Held
    {
        TEntity *const *records;
        qsizetype count = 0;
        ~Held()
        {
            while (count > 0)
                records[--count]->FLock.EndRead();
        }
    } held{Records};
    // A save walks a few tens of records at a time, a lookup one.
    constexpr qsizetype kInline = 32;
    std::array<Walk, kInline> inlineWalks;
    std::unique_ptr<Walk[]> moreWalks;
    Walk *walks = Count <= kInline ? inlineWalks.data() : (moreWalks = std::make_unique<Walk[]>(size_t(Count))).get();
    const auto prefetch = [](std::uint32_t Number) {
        const TLink *link = TLink::ByNumber(Number);
        __builtin_prefetch(link);
        __builtin_prefetch(&link->nextReferrer());
    };
    qsizetype walking = 0;
    for (; held.count < Count; ++held.count) {
        TEntity *record = Records[held.count];
        record->FLock.BeginRead();
        if ((walks[held.count].next = record->FFirstReferrer)) {
            prefetch(record->FFirstReferrer);
            ++walking;
        }
    }
    while (walking > 0) {
        for (qsizetype i = 0; i < Count; ++i) {
            Walk &walk = walks[i];
            if (!walk.next)
                continue;
            TLink *link = TLink::ByNumber(walk.next);
            walk.next = link->nextReferrer();
            if (walk.next)
                prefetch(walk.next);
            else
                --walking;
            const bool last = !walk.next;
            if (Links)
                Links[i].append(link);
            if (LinkIds)
                LinkIds[i].append(link->MemberID());
            TEntity *parent = Parents ? link->Parent() : nullptr;
            // A page's links to one record mostly come one after another:
            // the last parent is asked first.
            if (parent && !Parents[i].isEmpty() && Parents[i].back() == parent)
                parent = nullptr;
            if (parent && !(walk.seen ? !walk.seen->insert(parent) : Parents[i].contains(parent))) {
                QList<TEntity *> &parents = Parents[i];
                parents.append(parent);
                if (!walk.seen && parents.size() >= kSetFrom) {
                    walk.seen = std::make_unique<zb::audit::PointerSet<TEntity>>();
                    for (TEntity *p : std::as_const(parents))
                        walk.seen->insert(p);
                }
            }
            // A hub's set of parents goes as its walk ends, not with the
            // other walks.
            if (last)
                walk.seen.reset();
        }
    }
}

int TEntity::ParentCount()
{
    return int(ParentsEnt().size());
}

TEntity *TEntity::FirstParent()
{
    TReadLock lock(FLock);
    for (std::uint32_t n = FFirstReferrer; n;) {
        const TLink *link = TLink::ByNumber(n);
        if (TEntity *parent = link->Parent())
            return parent;
        n = link->nextReferrer();
    }
    return nullptr;
}

// ------------------------------------------------------- TStrangeCollection

TStrangeCollection::TStrangeCollection(TItemFactory ItemClass, zb::audit::SiteModelHost *Site)
    : TDihotomedCollection(
          // The new item gets its member id before it enters the index, so
          // that it goes straight to the index's end.
          [this, ItemClass = std::move(ItemClass)] {
              std::unique_ptr<TCollectionItem> item = ItemClass();
              static_cast<TURLwrapper *>(item.get())->FMemberID = ++FCounter;
              return item;
          },
          1),
      FSite(Site)
{
    TIndexRecord &index = Indexes(0);
    index.DuplicateMode = 0;
    index.Compare = [](const QVariant &a, const QVariant &b) {
        const int x = a.toInt(), y = b.toInt();
        return x < y ? -1 : (x > y ? 1 : 0);
    };
    index.KeyGetter = [](TCollectionItem *item) { return QVariant(static_cast<TURLwrapper *>(item)->MemberID()); };
    index.IntKey = [](const TCollectionItem *item) {
        return qint64(static_cast<const TURLwrapper *>(item)->MemberID());
    };
    // New items take rising ids: the index is the items' order.
    index.FollowsItems = true;
}

TStrangeCollection::~TStrangeCollection() = default;

int TStrangeCollection::GetCount()
{
    TReadLock lock(FLock);
    return Count();
}

std::unique_ptr<QList<TURLwrapper *>> TStrangeCollection::SelectMatching(const TConditionSets &Sets)
{
    TReadLock lock(FLock);
    auto result = std::make_unique<QList<TURLwrapper *>>();
    for (int i = 0; i < Count(); ++i) {
        if (Item(i)->MatchesAnySet(Sets))
            result->append(Item(i));
    }
    return result;
}

int TStrangeCollection::CountMatching(const TConditionSets &Sets)
{
    TReadLock lock(FLock);
    int n = 0;
    for (int i = 0; i < Count(); ++i)
        n += Item(i)->MatchesAnySet(Sets) ? 1 : 0;
    return n;
}

TURLwrapper *TStrangeCollection::AddItem()
{
    return static_cast<TURLwrapper *>(Add());
}

void TStrangeCollection::SetMemberID(TURLwrapper *Item, std::int32_t MemberID)
{
    // Its place in the items stays; finding it may be a pass over them.
    const int place = Item->Index();
    RemoveFromIndex(place, 0);
    Item->FMemberID = MemberID;
    InsertIntoIndex(place, 0);
}

void TStrangeCollection::Clear()
{
    TWriteLock lock(FLock);
    TDihotomedCollection::Clear();
    Indexes(0).FollowsItems = true;
    FCounter = 0;
}

TURLwrapper *TStrangeCollection::FindById(std::int32_t MemberID)
{
    // The index's binary search with the member id read directly.
    qsizetype lo = 0, hi = IndexSize(0) - 1;
    while (lo <= hi) {
        const qsizetype mid = (lo + hi) / 2;
        auto *item = static_cast<TURLwrapper *>(IndexItem(0, mid));
        if (item->MemberID() < MemberID)
            lo = mid + 1;
        else if (item->MemberID() > MemberID)
            hi = mid - 1;
        else
            return item;
    }
    return nullptr;
}

TURLwrapper *TStrangeCollection::GetItemLocked(std::int32_t MemberID)
{
    TReadLock lock(FLock);
    return FindById(MemberID);
}

void TStrangeCollection::DeleteItem(TURLwrapper *Item)
{
    Delete(Item->Index());
}

// ------------------------------------------------------------------- TLinks

TLinks::TLinks(zb::audit::SiteModelHost *Site, TEntities *Entities)
    : TStrangeCollection([this] { return std::unique_ptr<TCollectionItem>(new (this) TLink); }, Site),
      FEntities(Entities), FWrittenTable(WrittenByNumber{&FWrittenTexts}),
      FBlocks(std::make_unique<zb::audit::PoolCursor>())
{
    FBlocks->owner = this;
    SetNumbering({[](const TCollectionItem *Item) { return static_cast<const TLink *>(Item)->Number(); },
                  [](std::uint32_t Number) -> TCollectionItem * { return TLink::ByNumber(Number); },
                  [](const void *Blocks, size_t Index) {
                      return LinkPool::slotNumber(*static_cast<const zb::audit::PoolCursor *>(Blocks), Index);
                  },
                  FBlocks.get()});
    if (Entities)
        Entities->SetLinks(this);
}

TLink *TLinks::RunAt(int Index, int End, int &Run) const
{
    if (Index < 0 || Index >= End || End > Count())
        throw std::out_of_range("TLinks::RunAt");
    Run = 1;
    if (!InSlotOrder())
        return GetItem(Index);
    size_t count = 0;
    TLink *first = LinkPool::slotRun(*FBlocks, size_t(Index), count);
    if (!first)
        throw std::out_of_range("TLinks::RunAt");
    Run = int(std::min(count, size_t(End - Index)));
    return first;
}

TLinks::~TLinks()
{
    TStrangeCollection::Clear();
    LinkPool::instance().release(*FBlocks);
    releaseWrittenTexts();
}

TLink *TLinks::addNew() { return AddNew<TLink>(std::unique_ptr<TLink>(new (this) TLink)); }

std::uint32_t TLinks::internWritten(QStringView Text)
{
    return internWritten(Text, FWrittenTable.hashOf(Text));
}

std::uint32_t TLinks::internWritten(QStringView Text, size_t Hash)
{
    TWriteLock lock(FLock);
    if (const StoredText *known =
            FWrittenTable.find(Hash, Text.size(), [Text](const StoredView &Filed) { return Filed.equals(Text); }))
        return known->Number;
    if (size_t(Text.size()) >= StoredText::kNarrow || FWrittenTexts.size() >= TLink::kWrittenTail - 1)
        return 0;
    // An empty text stays as it was always kept, so that it reads back the same.
    const bool narrow = !Text.isEmpty() && QtPrivate::isLatin1(Text);
    const std::uint32_t size = std::uint32_t(Text.size()) | (narrow ? StoredText::kNarrow : 0);
    auto *stored = static_cast<StoredText *>(zb::audit::ModelHeap::allocate(storedBytes(size)));
    stored->Size = size;
    if (narrow) {
        for (qsizetype i = 0; i < Text.size(); ++i)
            stored->Bytes[i] = static_cast<unsigned char>(Text[i].unicode());
    } else {
        std::copy(Text.utf16(), Text.utf16() + Text.size(), reinterpret_cast<char16_t *>(stored->Bytes));
    }
    stored->Number = FWrittenTexts.add(stored);
    FWrittenTable.insert(stored, Hash);
    return stored->Number;
}

bool TLinks::StoredView::equals(QStringView Other) const
{
    if (text->narrow())
        return QLatin1StringView(reinterpret_cast<const char *>(text->Bytes), text->units()) == Other;
    return Other.size() == text->units() && zb::audit::sameUnits(text->wide(), Other.utf16(), Other.size());
}

QString TLinks::StoredView::toString() const
{
    if (text->narrow())
        return QString::fromLatin1(reinterpret_cast<const char *>(text->Bytes), text->units());
    return QStringView(text->wide(), text->units()).toString();
}

void TLinks::releaseWrittenTexts()
{
    for (size_t n = 1; n <= FWrittenTexts.size(); ++n) {
        StoredText *stored = FWrittenTexts.at(std::uint32_t(n));
        zb::audit::ModelHeap::release(stored, storedBytes(stored->Size));
    }
    FWrittenTexts.clear();
}

TLink::Extension &TLinks::extensionOf(TLink *Link)
{
    std::lock_guard<std::mutex> guard(FExtensionsLock);
    std::unique_ptr<TLink::Extension> &extension = FExtensions[Link];
    if (!extension)
        extension = std::make_unique<TLink::Extension>();
    return *extension;
}

TLink::Extension *TLinks::findExtensionOf(const TLink *Link)
{
    std::lock_guard<std::mutex> guard(FExtensionsLock);
    const auto it = FExtensions.find(Link);
    return it == FExtensions.end() ? nullptr : it->second.get();
}

void TLinks::dropExtensionOf(const TLink *Link)
{
    std::lock_guard<std::mutex> guard(FExtensionsLock);
    FExtensions.erase(Link);
}

TLink *TLinks::NewLink(const QString &WrittenText, const QString &URL, const QString &Body)
{
    TWriteLock lock(FLock);
    auto *link = addNew();
    link->SetUrl(URL);
    link->SetWrittenText(WrittenText);
    link->SetBody(Body);
    return link;
}

TPreparedLink TLinks::PrepareLink(const QString &WrittenText, const QString &URL) const
{
    // At scale each of the two lookups of AddLink misses the cache twice, on
    // its slot and on the text it compares, and the target record misses
    // next: their hashes are made here, so that the reads start as soon as
    // the locks are held and overlap. A written text that ends the address
    // is most often kept as that end's length, with no lookup.
    TPreparedLink prepared;
    prepared.Written = &WrittenText;
    prepared.Url = &URL;
    QStringView end = WrittenText;
    while (prepared.Ups < (TLink::kWrittenUps >> TLink::kWrittenUpShift) && end.startsWith(u"../")) {
        end = end.sliced(3);
        ++prepared.Ups;
    }
    prepared.Tail = !end.isEmpty() && size_t(end.size()) <= TLink::kWrittenTailSize && URL.endsWith(end);
    // Else the end of the address and an anchor: the page's half of a link
    // to an anchor ("os.html#name" to ".../os.html"); only the anchor is
    // looked up.
    qsizetype anchorAt = prepared.Tail ? -1 : end.indexOf(u'#');
    if (anchorAt <= 0 || size_t(anchorAt) > TLink::kAnchoredTailMax || !URL.endsWith(end.first(anchorAt)))
        anchorAt = -1;
    prepared.AnchorAt = anchorAt;
    const QStringView looked = anchorAt > 0 ? end.sliced(anchorAt) : QStringView(WrittenText);
    prepared.WrittenHash = prepared.Tail ? 0 : FWrittenTable.hashOf(looked);
    prepared.UrlKey = FEntities->exactKeyOf(URL);
    return prepared;
}

void TLinks::PrepareNew(std::span<TPreparedLink *> Links) const
{
    // Which addresses no record has as its text is told without a lock by
    // the bits of the filed texts' hashes (a lock here would wait behind
    // every check registering links); a record made by another thread
    // meanwhile is found under the write lock all the same (the parts made
    // here then go unused), and an address whose bit another text set is
    // cracked there, as before.
    const bool answers = FEntities->exactTextsAnswer();
    const bool obeyCase = FEntities->obeyCase();
    size_t records = 0;
    // A slice often names a new address several times (written in other
    // ways, or by the page's menus): an address cracked a little before
    // in the slice is copied, not cracked again.
    constexpr size_t kRecent = 16;
    const TPreparedLink *recent[kRecent] = {};
    size_t cracked = 0;
    for (TPreparedLink *link : Links) {
        if (answers && FEntities->mayHaveText(link->UrlKey.hash))
            continue;
        ++records;
        const TPreparedLink *same = nullptr;
        for (size_t i = 0; i < std::min(cracked, kRecent) && !same; ++i)
            if (*recent[i]->Url == *link->Url)
                same = recent[i];
        recent[cracked++ % kRecent] = link;
        if (same) {
            link->Parts = same->Parts;
            link->IndexHash = same->IndexHash;
            link->IndexObeyCase = same->IndexObeyCase;
            continue;
        }
        link->Parts = crack(*link->Url);
        link->IndexHash = FEntities->hashOf(*link->Parts, QStringView(), *link->Url, obeyCase);
        link->IndexObeyCase = obeyCase;
    }
    // The links and the records they will make take their slots under the
    // locks: the pages for them are mapped now (a record for each address
    // no record had, at most).
    LinkPool::instance().mapAhead(Links.size(), FBlocks.get());
    EntityPool::instance().mapAhead(records);
}

void TLinks::PrefetchTarget(const TPreparedLink &Link, bool Filed) const
{
    if (Filed)
        FEntities->FExact.prefetchCandidates(Link.UrlKey.hash);
    else
        FEntities->FExact.prefetch(Link.UrlKey.hash);
}

void TLinks::PrefetchWritten(const TPreparedLink &Link, bool Filed) const
{
    if (Link.Tail)
        return;
    if (Filed)
        FWrittenTable.prefetchCandidates(Link.WrittenHash);
    else
        FWrittenTable.prefetch(Link.WrittenHash);
}

void TLinks::PrefetchAttributes(const TPreparedAttributes &Attributes, bool Filed) const
{
    if (Attributes.For != this || Attributes.Text.isEmpty())
        return;
    if (Filed)
        FWrittenTable.prefetchCandidates(Attributes.Hash);
    else
        FWrittenTable.prefetch(Attributes.Hash);
}

TLink *TLinks::AddLink(bool &EntityIsNew, const QString &WrittenText, const QString &URL, const QString &Body)
{
    const TPreparedLink prepared = PrepareLink(WrittenText, URL);
    PrefetchTarget(prepared, false);
    PrefetchWritten(prepared, false);
    return addLink(EntityIsNew, prepared, Body);
}

void TSliceTargets::Clear(size_t Addresses)
{
    m_count = 0;
    // Twice the slice's addresses: a probe ends soon. A page of a few links
    // makes a small table.
    const size_t wanted = std::bit_ceil(std::clamp<size_t>(2 * Addresses, 16, kMostSlots));
    if (m_slots.size() < wanted) {
        m_slots.assign(wanted, Slot{});
        m_stamp = 1;
        return;
    }
    if (++m_stamp != 0)
        return;
    for (Slot &slot : m_slots)
        slot.stamp = 0;
    m_stamp = 1;
}

bool TSliceTargets::find(size_t Hash, const QString &Url, TEntity *&Target, bool &SameText) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t i = Hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.stamp != m_stamp)
            return false;
        // The slice's copies of one address most often share its text.
        if (slot.hash == Hash
            && ((slot.url->constData() == Url.constData() && slot.url->size() == Url.size()) || *slot.url == Url)) {
            Target = slot.target;
            SameText = slot.sameText;
            return true;
        }
    }
}

void TSliceTargets::add(size_t Hash, const QString &Url, TEntity *Target, bool SameText)
{
    if (m_count >= m_slots.size() / 2)
        return;
    const size_t mask = m_slots.size() - 1;
    size_t i = Hash & mask;
    while (m_slots[i].stamp == m_stamp)
        i = (i + 1) & mask;
    m_slots[i] = {m_stamp, SameText, Hash, &Url, Target};
    ++m_count;
}

TLink *TLinks::addLink(bool &EntityIsNew, const TPreparedLink &Link, const QString &Body)
{
    // The records' collection before the links', wherever both are taken.
    TWriteLock recordsLock(FEntities->FLock);
    TWriteLock lock(FLock);
    bool sameText = false;
    TEntity *target = TargetOf(Link, nullptr, EntityIsNew, sameText, Body);
    return AddLinkTo(Link, target, sameText, Body);
}

TFoundTarget TLinks::FindTarget(const TPreparedLink &Link) const
{
    TFoundTarget found;
    if (FEntities->exactTextsAnswer())
        found.Record = FEntities->exactRecord(Link.UrlKey, &found.SameText);
    found.Queued = found.Record && !found.Record->MayMarkQueued();
    return found;
}

TEntity *TLinks::TargetOf(const TPreparedLink &Link, TSliceTargets *Known, bool &EntityIsNew, bool &SameText,
                          const QString &Body, TFoundTarget Found)
{
    TWriteLock recordsLock(FEntities->FLock);
    // A record is never taken out while a scan adds links, and the exact
    // texts that found it name it still unless they stopped answering.
    if (Found.Record && Body.isEmpty() && FEntities->exactTextsAnswer()) {
        EntityIsNew = false;
        SameText = Found.SameText;
        return Found.Record;
    }
    const QString &URL = *Link.Url;
    // A text the slice met before names the same record: the answer the
    // tables gave then (a new record takes its text as given). Only while
    // the exact texts answer: else the lookup is by the address's parts.
    TEntity *target = nullptr;
    SameText = false;
    const bool slice = Known && Body.isEmpty() && FEntities->exactTextsAnswer();
    if (slice && Known->find(Link.UrlKey.hash, URL, target, SameText)) {
        EntityIsNew = false;
        return target;
    }
    // The address is cracked at most once, for the lookup and for a new record.
    EntityIsNew = !FEntities->findOrAddText(target, URL, Link.UrlKey, Body, SameText,
                                            Body.isEmpty() && Link.Parts ? &Link : nullptr);
    if (slice)
        Known->add(Link.UrlKey.hash, URL, target, SameText);
    return target;
}

TLink *TLinks::AddLinkTo(const TPreparedLink &Link, TEntity *Target, bool SameText, const QString &Body)
{
    const QString &WrittenText = *Link.Written;
    const std::uint32_t ups = Link.Ups;
    const QStringView end = QStringView(WrittenText).sliced(3 * ups);
    const qsizetype anchorAt = Link.AnchorAt;
    const QStringView looked = anchorAt > 0 ? end.sliced(anchorAt) : QStringView(WrittenText);
    TWriteLock lock(FLock);
    // The link keeps its own copy of the text only when it differs from
    // the target's.
    auto *link = addNew();
    link->SetBody(Body);
    link->SetTarget(Target);
    if (!SameText)
        link->SetUrl(*Link.Url);
    if (Link.Tail && SameText) {
        link->FWrittenText = TLink::kWrittenTail | (ups << TLink::kWrittenUpShift) | std::uint32_t(end.size());
        return link;
    }
    if (anchorAt > 0 && SameText && FWrittenTexts.size() < TLink::kAnchoredTextMax) {
        if (const std::uint32_t anchor = internWritten(looked, Link.WrittenHash)) {
            link->FWrittenText = TLink::kWrittenTail | TLink::kWrittenAnchored | (ups << TLink::kWrittenUpShift)
                                 | (std::uint32_t(anchorAt) << TLink::kAnchoredTailShift) | anchor;
            return link;
        }
    }
    if (!WrittenText.isEmpty())
        link->FWrittenText = internWritten(
            WrittenText, Link.Tail || anchorAt > 0 ? FWrittenTable.hashOf(WrittenText) : Link.WrittenHash);
    return link;
}

void TLinks::DeleteLink(TLink *Link)
{
    TWriteLock recordsLock(FEntities->FLock);
    TWriteLock lock(FLock);
    TEntity *parent = Link->Parent();
    TEntity *target = Link->Target();
    if (parent) {
        TWriteLock entityLock(parent->FLock);
        parent->FChildren.removeAll(Link->Number());
    }
    if (target) {
        // Every link counts, registered with the target or not: none may be
        // left pointing to a deleted record.
        bool lastLink = true;
        for (int i = 0; i < Count() && lastLink; ++i)
            lastLink = GetItem(i) == Link || GetItem(i)->Target() != target;
        {
            // The page no longer refers to the target when this was its only link there.
            TWriteLock entityLock(target->FLock);
            target->removeReferrer(Link);
        }
        if (lastLink) {
            for (int i = 0; i < Count(); ++i) {
                TLink *orphan = GetItem(i);
                if (orphan->Parent() != target)
                    continue;
                orphan->SetParent(nullptr);
                if (TEntity *of = orphan->Target(); of && of != target) {
                    TWriteLock entityLock(of->FLock);
                    of->recountParentLinked();
                }
            }
            {
                TWriteLock entityLock(target->FLock);
                target->FChildren.clear();
            }
            const QString url = Link->GetUrl();
            Link->keepWrittenText();
            Link->FTarget = 0;
            Link->SetUrl(url);
            FEntities->DeleteEntity(target);
        }
    }
    {
        std::lock_guard<std::mutex> guard(FCacheLock);
        FCaches.erase(Link);
    }
    DeleteItem(Link);
}

std::unique_ptr<QList<TLink *>> TLinks::GetUniqueTargets(const QList<TEntity *> &Targets)
{
    TReadLock lock(FLock);
    if (Count() == 0)
        return nullptr;
    const QSet<TEntity *> wanted(Targets.begin(), Targets.end());
    QSet<TEntity *> seen;
    auto result = std::make_unique<QList<TLink *>>();
    for (int i = 0; i < Count(); ++i) {
        TLink *link = GetItem(i);
        TEntity *target = link->Target();
        if (target && wanted.contains(target) && !seen.contains(target)) {
            seen.insert(target);
            result->append(link);
        }
    }
    return result;
}

TLink *TLinks::AddFormLink(TEntity *Page, const QString &Caption, const QStringList &SubItems, bool Checked)
{
    zb::audit::SiteModelHost *site = Site();
    if (site)
        site->SetModified();
    bool isNew = false;
    TLink *link = AddLink(isNew, Caption, Caption, SubItems.value(0));
    link->Target()->ScanMark = true;
    link->SetSource(kFormAction);
    if (SubItems.size() > 1)
        GetSubList(link->SubLists(), kMyAttr)->append(QStringLiteral("HEAD4FORM=") + SubItems.at(1));
    if (!Checked)
        GetSubList(link->SubLists(), kMyAttr)->append(QStringLiteral("DONTSAVE=TRUE"));
    if (site) {
        site->RegisterLink(link, link->Target(), Page);
        site->AppendStoredForm({Page ? StripAnchor(Page->GetUrl()) : QString(), Page ? Page->Body() : QString(),
                                link->GetUrl(), link->Body()});
    }
    return link;
}

void TLinks::Clear()
{
    TWriteLock lock(FLock);
    TStrangeCollection::Clear();
    // No link of the collection is left: its blocks are taken afresh.
    LinkPool::instance().release(*FBlocks);
    FWrittenTable.clear();
    releaseWrittenTexts();
    std::lock_guard<std::mutex> guard(FCacheLock);
    FCaches.clear();
}

// ---------------------------------------------------------------- TEntities

TEntities::TEntities(zb::audit::SiteModelHost *Site)
    : TStrangeCollection([] { return std::make_unique<TEntity>(); }, Site)
{
    SetNumbering({[](const TCollectionItem *Item) { return static_cast<const TEntity *>(Item)->Number(); },
                  [](std::uint32_t Number) -> TCollectionItem * { return TEntity::ByNumber(Number); }});
}

TEntities::~TEntities() = default;

void TEntities::markText(size_t Hash)
{
    if (!FTextBits) {
        // Made under the write lock as the first text is filed; read
        // without a lock by mayHaveText (no table yet: no text filed).
        auto bits = std::make_unique<std::atomic<std::uint64_t>[]>((size_t(1) << kTextBitsShift) / 64);
        FTextBitsReady.store(bits.get(), std::memory_order_release);
        FTextBits = std::move(bits);
    }
    const size_t bit = textBit(Hash);
    FTextBits[bit / 64].fetch_or(std::uint64_t(1) << (bit % 64), std::memory_order_relaxed);
}

bool TEntities::mayHaveText(size_t Hash) const
{
    const std::atomic<std::uint64_t> *bits = FTextBitsReady.load(std::memory_order_acquire);
    if (!bits)
        return false;
    const size_t bit = textBit(Hash);
    return bits[bit / 64].load(std::memory_order_relaxed) & (std::uint64_t(1) << (bit % 64));
}

const TProblemList &TEntities::Problems(int Index)
{
    static const TProblem brokenInternal{{313, 320, 308}, QStringLiteral("Broken internal link")};
    static const TProblem brokenExternal{{314, 320, 308}, QStringLiteral("Broken external link")};
    static const TProblem brokenAnchor{{363, 319, 308}, QStringLiteral("Broken anchor")};
    static const TProblem brokenLinks{{313, 320, 315}, QStringLiteral("Page with broken links")};
    static const TProblem missingAlt{{313, 344}, QStringLiteral("Page with missing ALT image attribute")};
    static const TProblem missingSizes{{313, 343}, QStringLiteral("Page with missing HEIGHT/WIDTH image attribute")};
    static const TProblemList warningsWithoutImages = makeList({
        {{310}, QStringLiteral("Redirect")},
        {{313, 363, 307, 352}, QStringLiteral("Too long META Keywords")},
        {{313, 363, 307, 353}, QStringLiteral("Too long META Description")},
        {{313, 363, 307, 354}, QStringLiteral("Too long Title")},
        {{313, 363, 307, 322}, QStringLiteral("Missing Title")},
        {{313, 363, 307, 323}, QStringLiteral("Missing META Description")},
        {{313, 363, 307, 325}, QStringLiteral("Missing META Keywords")},
        {{313, 307, 326}, QStringLiteral("Slow page")},
        {{313, 307, 328}, QStringLiteral("Old page")},
        {{313, 307, 363, 330}, QStringLiteral("Deep page")},
    });
    static const TProblemList lists[6] = {
        makeList({brokenInternal, brokenExternal, brokenAnchor, brokenLinks}),
        TProblemList{missingAlt, missingSizes} + warningsWithoutImages,
        makeList({brokenInternal, brokenExternal, brokenAnchor}),
        warningsWithoutImages,
        makeList({brokenInternal, brokenExternal, brokenAnchor}),
        makeList({{{142}, QStringLiteral("ALT attribute missing")},
                  {{116}, QStringLiteral("HEIGHT/WIDTH attributes missing")}}),
    };
    static const TProblemList none;
    return Index >= 0 && Index < 6 ? lists[Index] : none;
}

bool TEntities::obeyCase() const
{
    const TConfig *config = FSite ? FSite->Config() : nullptr;
    return config && config->ObeyCase();
}

size_t TEntities::hashOf(const MyUrlComponents &P, QStringView Body, QStringView Url, bool ObeyCase) const
{
    if (!cracked(P))
        return mix(qHash(Url), qHash(Body));
    size_t h = static_cast<size_t>(P.SchemeKind + 2);
    if (P.SchemeKind == SchemeKindUnknown)
        h = mix(h, foldedHash(P.Scheme));
    h = mix(h, qHash(P.UserName));
    h = mix(h, qHash(P.Password));
    h = mix(h, foldedHash(P.HostName));
    h = mix(h, static_cast<size_t>(P.Port));
    h = mix(h, ObeyCase ? qHash(P.UrlPath) : foldedHash(P.UrlPath));
    h = mix(h, qHash(P.ExtraInfo));
    return mix(h, qHash(Body));
}

void TEntities::indexInsert(TEntity *Record, const MyUrlComponents *Parts, const KeyHash *Hash, size_t ExactHash)
{
    std::lock_guard<std::mutex> guard(FIndexLock);
    const MyUrlComponents cracked = Parts ? MyUrlComponents() : Record->Parts();
    const MyUrlComponents &parts = Parts ? *Parts : cracked;
    QVarLengthArray<char16_t, 256> buffer;
    const QStringView url = Record->FURL.utf16(buffer);
    const bool obeyCase = FIndexObeyCase.load(std::memory_order_relaxed);
    const size_t hash = Hash && Hash->ObeyCase == obeyCase ? Hash->Value
                                                           : hashOf(parts, Record->FBody.view(), url, obeyCase);
    Record->FIndexed = true;
    if (!FTwins.load(std::memory_order_relaxed) && sameUrlFiled(hash, parts, Record->FBody.view(), url))
        FTwins.store(true, std::memory_order_relaxed);
    FIndex.insert(Record->Number(), hash);
    if (Record->FBody.isEmpty()) {
        // The key of the record's text may have been made before: then only
        // its host is found again, for the comparison.
        ExactKey key;
        if (ExactHash) {
            key.text = url;
            key.hash = ExactHash;
            findHost(key);
        } else {
            key = exactKeyOf(url);
        }
        if (!exactRecord(key)) {
            FExact.insert(Record, key.hash);
            markText(key.hash);
        }
    }
}

void TEntities::indexRemove(TEntity *Record)
{
    std::lock_guard<std::mutex> guard(FIndexLock);
    if (Record->FIndexed) {
        // Filed under the hash of its address and body as they are: both
        // change only after it is taken out, and a rebuild files it anew.
        QVarLengthArray<char16_t, 256> buffer;
        const QStringView url = Record->FURL.utf16(buffer);
        FIndex.remove(Record->Number(),
                      hashOf(Record->Parts(), Record->FBody.view(), url, FIndexObeyCase.load(std::memory_order_relaxed)));
        FExact.remove(Record, exactKeyOf(url).hash);
    }
    Record->FIndexed = false;
}

void TEntities::rebuildIndexIfNeeded()
{
    const bool wanted = obeyCase();
    if (wanted == FIndexObeyCase.load(std::memory_order_relaxed))
        return;
    // The options changed the path rule: every key changes with it, and
    // records that were two may now designate one resource. Whether any do
    // is found as the keys are made: the table of exact texts keeps
    // answering while none do (the first lookup of every scan with the
    // paths' case obeyed comes here).
    FIndex.clear();
    // Until the keys are made, the exact texts answer nothing.
    FTwins.store(true, std::memory_order_relaxed);
    FIndexObeyCase.store(wanted, std::memory_order_relaxed);
    bool twins = false;
    for (int i = 0; i < Count(); ++i) {
        TEntity *e = GetItem(i);
        const MyUrlComponents parts = e->Parts();
        QVarLengthArray<char16_t, 256> buffer;
        const QStringView url = e->FURL.utf16(buffer);
        const auto hash = hashOf(parts, e->FBody.view(), url, wanted);
        twins = twins || sameUrlFiled(hash, parts, e->FBody.view(), url);
        FIndex.insert(e->Number(), hash);
    }
    FTwins.store(twins, std::memory_order_relaxed);
}

TEntity *TEntities::lookup(const MyUrlComponents &Parts, const QString &Body, const QString &Url, const KeyHash *Hash)
{
    std::lock_guard<std::mutex> guard(FIndexLock);
    rebuildIndexIfNeeded();
    TEntity *first = nullptr;
    const bool obeyCase = FIndexObeyCase.load(std::memory_order_relaxed);
    const size_t hash = Hash && Hash->ObeyCase == obeyCase ? Hash->Value : hashOf(Parts, Body, Url, obeyCase);
    FIndex.findIf(hash, [&](std::uint32_t Number) {
        TEntity *e = TEntity::ByNumber(Number);
        if ((!first || e->Index() < first->Index()) && e->SameUrl(Parts, Body, Url))
            first = e;
        return false;
    });
    return first;
}

bool TEntities::sameUrlFiled(size_t Hash, const MyUrlComponents &Parts, QStringView Body, QStringView Url) const
{
    return FIndex.findIf(Hash, [&](std::uint32_t Number) {
        return TEntity::ByNumber(Number)->SameUrl(Parts, Body, Url);
    }) != 0;
}

bool TEntities::exactTextsAnswer() const
{
    return !FTwins.load(std::memory_order_relaxed) && obeyCase() == FIndexObeyCase.load(std::memory_order_relaxed);
}

TEntities::ExactKey TEntities::exactKeyOf(QStringView Url) const
{
    ExactKey key;
    key.text = Url;
    findHost(key);
    if (!key.hostUpper) {
        key.hash = FExact.hashOf(Url);
        return key;
    }
    QVarLengthArray<char16_t, 256> folded(Url.utf16(), Url.utf16() + Url.size());
    for (qsizetype i = key.hostFrom; i < key.hostTo; ++i)
        folded[i] = asciiLower(folded[i]);
    key.hash = FExact.hashOf(QStringView(folded.constData(), folded.size()));
    return key;
}

TEntity *TEntities::exactRecord(const ExactKey &Key, bool *SameText) const
{
    bool exact = false;
    TEntity *found = FExact.find(Key.hash, Key.text.size(), [&](const UrlView &Filed) {
        return sameUpToHostCase(*Filed.text, Key, exact);
    });
    if (SameText)
        *SameText = found && exact;
    return found;
}

TEntity *TEntities::lookupText(const QString &Url, const QString &Body)
{
    if (Body.isEmpty() && exactTextsAnswer()) {
        if (TEntity *e = exactRecord(exactKeyOf(Url)))
            return e;
    }
    return lookup(crack(Url), Body, Url);
}

bool TEntities::findOrAddText(TEntity *&Record, const QString &Url, const ExactKey &Key, const QString &Body,
                              bool &SameText, const TPreparedLink *Prepared)
{
    // The table of exact texts changes only under the write lock.
    TWriteLock lock(FLock);
    if (Body.isEmpty() && exactTextsAnswer()) {
        if ((Record = exactRecord(Key, &SameText)))
            return true;
    }
    bool existed;
    if (Prepared) {
        const KeyHash hash{Prepared->IndexHash, Prepared->IndexObeyCase};
        existed = findOrAdd(Record, Url, *Prepared->Parts, Body, &hash, Key.hash);
    } else {
        existed = findOrAdd(Record, Url, crack(Url), Body, nullptr, Key.hash);
    }
    SameText = !existed;  // a new record takes the text as given
    return existed;
}

void TEntities::Reindex(TEntity *Record)
{
    TWriteLock lock(FLock);
    indexRemove(Record);
    indexInsert(Record);
}

TEntity *TEntities::FindSame(TURLwrapper *Record)
{
    TReadLock lock(FLock);
    return lookup(Record->Parts(), Record->Body(), Record->GetUrl());
}

TEntity *TEntities::FindSame(const MyUrlComponents &Parts, const QString &Body, const QString &Url)
{
    TReadLock lock(FLock);
    return lookup(Parts, Body, Url);
}

bool TEntities::FindOrAdd(TEntity *&Record, TLink *Link)
{
    return findOrAdd(Record, Link->GetUrl(), Link->Parts(), Link->Body());
}

bool TEntities::FindOrAdd(TEntity *&Record, TLink *Link, const MyUrlComponents &Parts)
{
    return findOrAdd(Record, Link->GetUrl(), Parts, Link->Body());
}

bool TEntities::findOrAdd(TEntity *&Record, const QString &Url, const MyUrlComponents &Parts, const QString &Body,
                          const KeyHash *Hash, size_t ExactHash)
{
    TWriteLock lock(FLock);
    Record = lookup(Parts, Body, Url, Hash);
    if (Record)
        return true;
    Record = newEntity(Url, Parts, Body, Hash, ExactHash);
    return false;
}

TEntity *TEntities::NewEntity(TLink *Link)
{
    return newEntity(Link->GetUrl(), Link->Parts(), Link->Body());
}

TEntity *TEntities::NewEntity(TLink *Link, const MyUrlComponents &Parts)
{
    return newEntity(Link->GetUrl(), Parts, Link->Body());
}

TEntity *TEntities::newEntity(const QString &Url, const MyUrlComponents &Parts, const QString &Body,
                              const KeyHash *Hash, size_t ExactHash)
{
    TWriteLock lock(FLock);
    // Its behaviours follow from its address just below.
    auto *e = AddNew(std::unique_ptr<TEntity>(new TEntity(TEntity::TUnfilled{})));
    const TConfig *config = Config();
    e->FScanKind = config && config->IsLocalScan ? 1 : 0;
    e->FURL.assign(Url);
    e->FBody.assign(Body);
    e->createSchemeBehavior(Parts.SchemeKind);
    e->setNoContentType(Url);
    indexInsert(e, &Parts, Hash, ExactHash);
    return e;
}

TConfig *TEntities::Config() const
{
    return FSite ? FSite->Config() : nullptr;
}

TEntity *TEntities::FindByUrl(const QString &Text)
{
    TReadLock lock(FLock);
    return lookupText(Text, QString());
}

TEntity *TEntities::FindPageOf(TEntity *Record)
{
    return FindPagesOf({Record}).front();
}

std::vector<TEntity *> TEntities::FindPagesOf(const std::vector<TEntity *> &Records)
{
    std::vector<TEntity *> pages;
    pages.reserve(Records.size());
    TReadLock lock(FLock);
    QString last;
    TEntity *page = nullptr;
    for (TEntity *record : Records) {
        QString url = StripAnchor(record->GetUrl());
        if (pages.empty() || url != last) {
            page = lookupText(url, QString());
            last = std::move(url);
        }
        pages.push_back(page);
    }
    return pages;
}

void TEntities::DeleteEntity(TEntity *Record)
{
    // The record's links were made parentless first, so no record names it
    // among the pages that link to it.
    TWriteLock lock(FLock);
    indexRemove(Record);
    DeleteItem(Record);
}

void TEntities::RecalcStates()
{
    TReadLock lock(FLock);
    if (!FSite)
        return;
    static const QString frames = QStringLiteral("/FRAME.SRC/IFRAME.SRC/LAYER.SRC/ILAYER.SRC/");
    // What a source is, read once per source number (its text is the same
    // for every link of that number): element source, frame.
    enum : std::uint8_t { kUnknown = 0, kRead = 1, kElement = 2, kFrame = 4 };
    std::array<std::uint8_t, TLink::kSourceNumbers> kinds{};
    const auto kindOf = [&](const TLink *Link) {
        const std::uint16_t number = Link->SourceNumber();
        std::uint8_t &kind = kinds[number];
        if (number == TLink::kSourceNumberApart || kind == kUnknown) {
            const QString source = Link->Source();
            kind = kRead | (FSite->IsElementSource(source) ? kElement : 0)
                   | (inSourceList(frames, source) ? kFrame : 0);
        }
        return kind;
    };
    for (int i = 0; i < Count(); ++i) {
        TEntity *e = GetItem(i);
        qint64 total = e->SizeN;
        QList<TLink *> children;
        {
            TReadLock entityLock(e->FLock);
            children = linksOf(e->FChildren);
        }
        QSet<TEntity *> seen;
        for (TLink *link : std::as_const(children)) {
            // Most links are no element's: their targets are not read.
            const std::uint8_t kind = kindOf(link);
            if (!(kind & kElement))
                continue;
            TEntity *target = link->Target();
            if (!target || seen.contains(target))
                continue;
            seen.insert(target);
            // A frame counts with what it embeds itself, as far as known.
            if ((kind & kFrame) && target != e && target->TotalSize > 0)
                total += target->TotalSize;
            else
                total += target->SizeN;
        }
        e->TotalSize = static_cast<std::int32_t>(std::min<qint64>(total, std::numeric_limits<std::int32_t>::max()));
    }
}

bool TEntities::UpdateMarks(const std::function<bool(TEntity *)> &Pass)
{
    TReadLock lock(FLock);
    if (Count() == 0)
        return false;
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->FilterMark = Pass(GetItem(i));
    return true;
}

void TEntities::ReplayForms(TEntity *Page, QList<TEntity *> &List)
{
    if (!FSite || !FLinks || !Page)
        return;
    // Asked for every record made: the one option is read, not all copied.
    TConfig *config = Config();
    if (!config)
        return;
    {
        TReadLock options(config->GeneralOptionsLock);
        if (!config->GeneralOptions.frmUseExist)
            return;
    }
    TWriteLock lock(FLock);
    // Most scans store no forms: the page's address is read only for some.
    const QList<zb::audit::StoredForm> forms = FSite->StoredForms();
    if (forms.isEmpty())
        return;
    const QString pageUrl = StripAnchor(Page->GetUrl());
    const QString pageBody = Page->Body();
    for (const zb::audit::StoredForm &form : forms) {
        if (form.ParentURL != pageUrl || form.ParentBody != pageBody)
            continue;
        // The submission is its own resource: looked up with its body, so
        // that it never takes over the record of the plain address.
        bool isNew = false;
        TLink *link = FLinks->AddLink(isNew, form.absURL, form.absURL, form.Post);
        TEntity *target = link->Target();
        // Only the call that marks the record queues it: another check may
        // have marked a record that this addition made.
        if (target->TryMarkQueued()) {
            FSite->RegisterLink(link, target, Page);
            link->SetSource(kFormAction);
            List.append(target);
        }
    }
}

void TEntities::Clear()
{
    TWriteLock lock(FLock);
    {
        std::lock_guard<std::mutex> guard(FIndexLock);
        FIndex.clear();
        FExact.clear();
        FTwins.store(false, std::memory_order_relaxed);
        if (FTextBits)
            for (size_t i = 0; i < (size_t(1) << kTextBitsShift) / 64; ++i)
                FTextBits[i].store(0, std::memory_order_relaxed);
    }
    TStrangeCollection::Clear();
}

bool zb::audit::ModelFilters::Passes(TEntity *Record) const
{
    const auto codesPass = [Record](const Codes &f) {
        if (!f.on)
            return true;
        for (int code : f.checked) {
            if (Record->Test(code))
                return true;
        }
        return false;
    };
    const auto valuesPass = [](const Values &f, const std::function<bool(const QString &)> &matches) {
        if (!f.on)
            return true;
        for (const QString &item : f.checked) {
            if (matches(item))
                return true;
        }
        if (!f.other)
            return false;
        for (const QString &item : f.all) {
            if (matches(item))
                return false;
        }
        return true;
    };
    return codesPass(scheme) && codesPass(status) && codesPass(location)
           && valuesPass(mime, [Record](const QString &type) { return Record->MatchesContentType(type); })
           && valuesPass(http, [Record](const QString &code) { return Record->HasStatus(code.toInt()); });
}

bool TEntities::UpdateMarks(const zb::audit::ModelFilters &Filters)
{
    return UpdateMarks([&Filters](TEntity *e) { return Filters.Passes(e); });
}

namespace {

// 1 when the record has a problem of the list, else 0.
int hasProblem(TEntity *e, const TProblemList &problems)
{
    int count = 0;
    QString texts;
    return e->CollectProblems(problems, true, count, texts) ? 1 : 0;
}

// The texts of the problems of the list that the record or link has.
QStringList problemTexts(TURLwrapper *w, const TProblemList &problems)
{
    QStringList texts;
    for (const TProblem &p : problems) {
        int count = 0;
        QString unused;
        if (w->CollectProblems({p}, true, count, unused))
            texts.append(p.Text);
    }
    return texts;
}

} // namespace

void TEntities::FillListView(zb::audit::ModelView &View, const TConditionSets &Sets)
{
    TReadLock lock(FLock);
    View.Clear();
    int rows = 0;
    for (int i = 0; i < Count(); ++i) {
        TEntity *e = GetItem(i);
        if (!e->MatchesAnySet(Sets))
            continue;
        View.AddScanItem(e, hasProblem(e, Problems(0)), hasProblem(e, Problems(1)));
        ++rows;
    }
    View.Finished(rows == 0);
}

void TEntities::FillEntityView(zb::audit::ModelView &View, const TConditionSets &Sets)
{
    TReadLock lock(FLock);
    View.Clear();
    int rows = 0;
    for (int i = 0; i < Count(); ++i) {
        TEntity *e = GetItem(i);
        if (!e->MatchesAnySet(Sets))
            continue;
        View.AddEntityItem(e);
        ++rows;
    }
    View.Finished(rows == 0);
}

void TEntities::FillProblemsView(zb::audit::ModelView &View, TEntity *Record)
{
    TReadLock lock(FLock);
    View.Clear();
    if (View.TakeColumnsChanged())
        View.SetupProblemColumns();
    int rows = 0;
    if (Record) {
        for (const QString &text : problemTexts(Record, Problems(2))) {
            View.AddLinkItem(Record, QString(), text, 0, 1);
            ++rows;
        }
        for (const QString &text : problemTexts(Record, Problems(3))) {
            View.AddLinkItem(Record, text, QString(), 1, 0);
            ++rows;
        }
        QList<TLink *> children;
        {
            TReadLock entityLock(Record->FLock);
            children = linksOf(Record->FChildren);
        }
        for (TLink *link : std::as_const(children)) {
            TEntity *target = link->Target();
            if (!target || target == Record)
                continue;
            for (const QString &text : problemTexts(target, Problems(4))) {
                View.AddLinkItem(target, QString(), text, 0, 1);
                ++rows;
            }
        }
        for (TLink *link : std::as_const(children)) {
            if (!link->Target())
                continue;
            for (const QString &text : problemTexts(link, Problems(5))) {
                View.AddLinkItem(link->Target(), text, QString(), 1, 0);
                ++rows;
            }
        }
    } else {
        const TConditionSets sets = View.ProblemSets();
        for (int i = 0; i < Count(); ++i) {
            TEntity *e = GetItem(i);
            if (!e->MatchesAnySet(sets))
                continue;
            int errors = 0, warnings = 0;
            QString texts;
            e->CollectProblems(Problems(2), false, errors, texts);
            e->CollectProblems(Problems(3), false, warnings, texts);
            View.AddLinkItem(e, QString(), QString(), warnings, errors);
            ++rows;
        }
    }
    View.Finished(rows == 0);
}

void TEntities::FillLinksView(TEntity *Record, zb::audit::ModelView &View, const QString &ColumnCaption,
                              const TConditionSets &Sets)
{
    TReadLock lock(FLock);
    View.Clear();
    if (View.TakeColumnsChanged())
        View.SetupProblemColumns();
    View.SetSecondColumn(ColumnCaption);
    QList<TEntity *> rows;
    if (Record) {
        std::unique_ptr<QList<TEntity *>> linked;
        if (View.ListMode() == 4) {
            rows.append(Record);
            linked = Record->GetMatchingElementLinks(Sets);
        } else {
            linked = Record->GetMatchingLinks(Sets);
        }
        if (linked)
            rows += *linked;
    }
    int added = 0;
    for (TEntity *e : std::as_const(rows)) {
        if (!e->MatchesAnySet(Sets))
            continue;
        View.AddLinkItem(e, QString(), QString(), 0, 0);
        ++added;
    }
    View.Finished(added == 0);
}

namespace {

// Entity rows of the records that carry the filter mark and, with Sets,
// match them; answers the number of rows.
int addMarkedRows(zb::audit::ModelView &View, const QList<TEntity *> &Records, const TConditionSets *Sets)
{
    int rows = 0;
    for (TEntity *e : Records) {
        if (e->FilterMark && (!Sets || e->MatchesAnySet(*Sets))) {
            View.AddEntityItem(e);
            ++rows;
        }
    }
    return rows;
}

} // namespace

void TEntities::FillLinkedView(TEntity *Record, zb::audit::ModelView &View, const TConditionSets &Sets)
{
    TReadLock lock(FLock);
    View.Clear();
    int rows = 0;
    if (Record) {
        if (const auto linked = Record->GetMatchingLinks(Sets))
            rows = addMarkedRows(View, *linked, nullptr);
    } else {
        QList<TEntity *> all;
        all.reserve(Count());
        for (int i = 0; i < Count(); ++i)
            all.append(GetItem(i));
        rows = addMarkedRows(View, all, &Sets);
    }
    View.Finished(rows == 0);
}

void TEntities::FillOwnListView(TEntity *Record, zb::audit::ModelView &View, const TConditionSets &Sets)
{
    TReadLock lock(FLock);
    View.Clear();
    int rows = 0;
    if (Record) {
        const QList<TEntity *> parents = Record->ParentsEnt();
        rows = addMarkedRows(View, parents, &Sets);
    }
    View.Finished(rows == 0);
}

int LinkCountImage(int Errors, int Warnings)
{
    if (Errors > 0 && Warnings > 0)
        return -3;
    if (Warnings > 0)
        return 14;
    if (Errors > 0)
        return 15;
    return -1;
}

// A scan makes a link record per reference found: its size is the model's
// size per link.
static_assert(sizeof(TLink) <= 48, "a link record grew");
