#include "shared/html/HTMLParser.h"

#include "shared/html/HtmlMisc.h"
#include "shared/html/TagWords.h"

#include <QtCore/QVarLengthArray>

#include <array>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const char *const TagNodeKindNames[7] = {"None", "Element", "PCData", "Comment", "DTDItem", "CData", "PI"};

namespace {

constexpr char kOptionalEnd[] = "|p|dt|dd|li|option|thead|tfoot|colgroup|tr|th|td|body|html|head|";
constexpr char kBlockLevel[] = "|p|h1|h2|h3|h4|h5|h6|ul|ol|dir|menu|pre|dl|div|center|noscript|noframes|blockquote|"
                               "form|isindex|hr|table|fieldset|address|";
constexpr char kEmpty[] = "|basefont|br|area|link|img|param|hr|input|col|frame|isindex|base|meta|";

enum : unsigned char { kOptionalEndBit = 1, kBlockBit = 2, kEmptyBit = 4 };

// "|" + name + "|" occurs in list. Also right for names that hold "|"
// themselves, which the table below cannot answer.
bool inList(std::string_view list, const char *name, qsizetype length)
{
    const size_t n = static_cast<size_t>(length);
    for (size_t k = list.find('|'); k != std::string_view::npos; k = list.find('|', k + 1)) {
        if (k + 1 + n < list.size() && list[k + 1 + n] == '|' && std::memcmp(list.data() + k + 1, name, n) == 0)
            return true;
    }
    return false;
}

// The element classes of a name, by a table of the listed names.
unsigned char elementClass(const char *name, qsizetype length)
{
    struct Entry
    {
        const char *name;
        unsigned char bits;
    };
    static const Entry entries[] = {
        {"p", kOptionalEndBit | kBlockBit}, {"dt", kOptionalEndBit}, {"dd", kOptionalEndBit},
        {"li", kOptionalEndBit}, {"option", kOptionalEndBit}, {"thead", kOptionalEndBit},
        {"tfoot", kOptionalEndBit}, {"colgroup", kOptionalEndBit}, {"tr", kOptionalEndBit},
        {"th", kOptionalEndBit}, {"td", kOptionalEndBit}, {"body", kOptionalEndBit},
        {"html", kOptionalEndBit}, {"head", kOptionalEndBit}, {"h1", kBlockBit}, {"h2", kBlockBit},
        {"h3", kBlockBit}, {"h4", kBlockBit}, {"h5", kBlockBit}, {"h6", kBlockBit}, {"ul", kBlockBit},
        {"ol", kBlockBit}, {"dir", kBlockBit}, {"menu", kBlockBit}, {"pre", kBlockBit}, {"dl", kBlockBit},
        {"div", kBlockBit}, {"center", kBlockBit}, {"noscript", kBlockBit}, {"noframes", kBlockBit},
        {"blockquote", kBlockBit}, {"form", kBlockBit}, {"isindex", kBlockBit | kEmptyBit},
        {"hr", kBlockBit | kEmptyBit}, {"table", kBlockBit}, {"fieldset", kBlockBit}, {"address", kBlockBit},
        {"basefont", kEmptyBit}, {"br", kEmptyBit}, {"area", kEmptyBit}, {"link", kEmptyBit},
        {"img", kEmptyBit}, {"param", kEmptyBit}, {"input", kEmptyBit}, {"col", kEmptyBit},
        {"frame", kEmptyBit}, {"base", kEmptyBit}, {"meta", kEmptyBit},
    };
    // Buckets by length and first letter: at most a few compares per name.
    struct Index
    {
        std::array<std::vector<const Entry *>, 11 * 26> buckets;
        Index()
        {
            for (const Entry &e : entries)
                buckets[std::strlen(e.name) * 26 + static_cast<size_t>(e.name[0] - 'a')].push_back(&e);
        }
    };
    static const Index index;
    if (length <= 0)
        return 0;
    if (length <= 10 && name[0] >= 'a' && name[0] <= 'z') {
        for (const Entry *e : index.buckets[static_cast<size_t>(length) * 26 + static_cast<size_t>(name[0] - 'a')]) {
            if (std::memcmp(e->name, name, static_cast<size_t>(length)) == 0)
                return e->bits;
        }
    }
    if (!std::memchr(name, '|', static_cast<size_t>(length)))
        return 0;
    return (inList(kOptionalEnd, name, length) ? kOptionalEndBit : 0)
           | (inList(kBlockLevel, name, length) ? kBlockBit : 0) | (inList(kEmpty, name, length) ? kEmptyBit : 0);
}

// Equal bytes; names from the parser's table share their bytes, which
// answers at once.
inline bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size()
           && (a.constData() == b.constData() || std::memcmp(a.constData(), b.constData(), size_t(a.size())) == 0);
}

inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

inline bool isTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

QByteArray trimmed(const char *s, qsizetype n)
{
    qsizetype b = 0;
    while (b < n && isTrimmed(s[b]))
        ++b;
    while (n > b && isTrimmed(s[n - 1]))
        --n;
    return QByteArray(s + b, n - b);
}

// The lower-cased name; shares Name's bytes when it is lower case already.
QByteArray lowered(const QByteArray &name)
{
    const char *s = name.constData();
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (s[i] >= 'A' && s[i] <= 'Z') {
            QByteArray out(name.size(), Qt::Uninitialized);
            for (qsizetype k = 0; k < name.size(); ++k)
                out[k] = lowerAscii(s[k]);
            return out;
        }
    }
    return name;
}

// The names of the nodes the parser makes of its own.
const zb::html::TNameRef &pcdataName()
{
    static const zb::html::TNameRef name = zb::html::TNameRef::lasting(QByteArrayLiteral("PCDATA"));
    return name;
}
const zb::html::TNameRef &commentName()
{
    static const zb::html::TNameRef name = zb::html::TNameRef::lasting(QByteArrayLiteral("!"));
    return name;
}
const zb::html::TNameRef &cdataName()
{
    static const zb::html::TNameRef name = zb::html::TNameRef::lasting(QByteArrayLiteral("CDATA"));
    return name;
}

} // namespace

bool IsOptionalEnd(const QByteArray &Name) { return elementClass(Name.constData(), Name.size()) & kOptionalEndBit; }
bool IsBlockTag(const QByteArray &Name) { return elementClass(Name.constData(), Name.size()) & kBlockBit; }
bool IsEmptyTag(const QByteArray &Name) { return elementClass(Name.constData(), Name.size()) & kEmptyBit; }

// --- read-outs ---------------------------------------------------------------

namespace {

void appendOpening(QByteArray &out, const THierarchyNode *node)
{
    switch (node->Kind()) {
    case nkElement: out += ComposeTagText(node->Name(), node->Attributes()); break;
    case nkComment: out += "<!-- " + node->Text() + "-->"; break;
    case nkDTDItem: out += '<' + node->Name() + ' ' + node->Text() + '>'; break;
    case nkCData: out += "<![CDATA[" + node->Text() + "]]>"; break;
    case nkPI: {
        const QByteArray tag = ComposeTagText(node->Name(), node->Attributes());
        out += "<?" + tag.mid(1, tag.size() - 2) + "?>";
        break;
    }
    default: out += node->Text();
    }
}

void appendClosing(QByteArray &out, const THierarchyNode *node)
{
    if (node->Kind() != nkElement)
        return;
    const auto *tag = dynamic_cast<const TTagNode *>(node);
    if (!tag || !tag->Closed())
        out += "</" + node->Name() + '>';
}

} // namespace

QByteArray NodeToText(const THierarchyNode *Node) { return NodeToText(Node, TSkipNode()); }

QByteArray NodeToText(const THierarchyNode *Node, const TSkipNode &Skip)
{
    QByteArray out;
    if (!Node)
        return out;
    // (node, next child to visit); a node's closing is written after its last child
    QVarLengthArray<std::pair<const THierarchyNode *, int>, 64> path;
    appendOpening(out, Node);
    path.emplace_back(Node, 0);
    while (!path.empty()) {
        auto &[node, next] = path.back();
        if (next < node->GetCount()) {
            const THierarchyNode *child = node->GetItem(next++);
            if (Skip && Skip(child))
                continue;
            appendOpening(out, child);
            path.emplace_back(child, 0);
        } else {
            appendClosing(out, node);
            path.pop_back();
        }
    }
    return out;
}

QByteArray InnerText(const THierarchyNode *Node) { return InnerText(Node, TSkipNode()); }

QByteArray InnerText(const THierarchyNode *Node, const TSkipNode &Skip)
{
    QByteArray out;
    if (!Node)
        return out;
    // An element with one text and nothing else below it (most links,
    // headings and emphasis) gives that text as it is, without a walk.
    if (Node->Kind() != nkPCData && Node->GetCount() == 1) {
        const THierarchyNode *only = Node->GetItem(0);
        if (only->GetCount() == 0) {
            if (only->Kind() == nkPCData && !(Skip && Skip(only)))
                out += only->Text();
            return out;
        }
    }
    // The texts are listed first and copied once into a text of their
    // whole size; a small subtree needs no list on the heap.
    QVarLengthArray<const THierarchyNode *, 64> work;
    QVarLengthArray<const QByteArray *, 64> texts;
    qsizetype size = 0;
    work.append(Node);
    while (!work.isEmpty()) {
        const THierarchyNode *node = work.last();
        work.removeLast();
        if (node->Kind() == nkPCData && !node->Text().isEmpty()) {
            texts.append(&node->Text());
            size += node->Text().size();
        }
        for (int i = node->GetCount() - 1; i >= 0; --i) {
            const THierarchyNode *child = node->GetItem(i);
            if (!Skip || !Skip(child))
                work.append(child);
        }
    }
    if (texts.size() == 1)
        return *texts.front();
    if (texts.isEmpty())
        return out;
    out = QByteArray(size, Qt::Uninitialized);
    char *w = out.data();
    for (const QByteArray *text : texts) {
        std::memcpy(w, text->constData(), size_t(text->size()));
        w += text->size();
    }
    return out;
}

// --- stack -------------------------------------------------------------------

namespace {

constexpr size_t kCountingDepth = 32;

// Equal bytes, compared in place: names are short, and a call to memcmp
// costs more than the compare.
inline bool sameShort(const char *a, const char *b, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

} // namespace

int TParserStack::countedIndex(const char *name, qsizetype length) const
{
    // most names differ from every counted one in their length already
    if (length < 64 ? !(m_countedLengths & (quint64(1) << length)) : !m_countedLong)
        return -1;
    for (qsizetype k = 0; k < m_countedNames.size(); ++k) {
        const QByteArray &counted = m_countedNames.at(k);
        if (counted.size() == length && sameShort(counted.constData(), name, length))
            return int(k);
    }
    return -1;
}

void TParserStack::SetCounted(const QList<QByteArray> &Names)
{
    if (Names == m_countedNames)
        return;
    // a repeated name is found at its first place only
    m_countedNames = Names;
    m_countedLengths = 0;
    m_countedLong = false;
    for (const QByteArray &name : Names) {
        if (name.size() < 64)
            m_countedLengths |= quint64(1) << name.size();
        else
            m_countedLong = true;
    }
    m_countedLines.assign(size_t(m_countedNames.size()), 0);
    m_countedOpen = 0;
    for (Line &line : m_lines) {
        line.counted = countedIndex(line.name.constData(), line.name.size());
        if (line.counted >= 0) {
            ++m_countedLines[size_t(line.counted)];
            ++m_countedOpen;
        }
    }
}

void TParserStack::Push(const QByteArray &Name, TTagNode *Node)
{
    const int counted = countedIndex(Name.constData(), Name.size());
    m_lines.push_back({Name, Node, counted});
    if (counted >= 0) {
        ++m_countedLines[size_t(counted)];
        ++m_countedOpen;
    }
    if (m_counting) {
        ++m_counts[Name];
    } else if (m_lines.size() >= kCountingDepth) {
        m_counting = true;
        for (const Line &line : m_lines)
            ++m_counts[line.name];
    }
}

QByteArray TParserStack::Peek() const { return m_lines.empty() ? QByteArray() : m_lines.back().name; }

QByteArray TParserStack::Pop()
{
    if (m_lines.empty())
        return {};
    QByteArray name = std::move(m_lines.back().name);
    if (const int counted = m_lines.back().counted; counted >= 0) {
        --m_countedLines[size_t(counted)];
        --m_countedOpen;
    }
    m_lines.pop_back();
    if (m_lines.empty()) {
        m_counts.clear();
        m_counting = false;
    } else if (m_counting) {
        auto it = m_counts.find(name);
        if (it != m_counts.end() && --it.value() == 0)
            m_counts.erase(it);
    }
    return name;
}

TTagNode *TParserStack::TopNode() const { return m_lines.empty() ? nullptr : m_lines.back().node; }

bool TParserStack::containsLower(const char *name, qsizetype length) const
{
    if (const int counted = countedIndex(name, length); counted >= 0)
        return m_countedLines[size_t(counted)] > 0;
    if (m_counting)
        return m_counts.contains(QByteArray::fromRawData(name, length));
    for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it) {
        if (it->name.size() == length && sameShort(it->name.constData(), name, length))
            return true;
    }
    return false;
}

bool TParserStack::Contains(const QByteArray &Name) const
{
    // a name in lower case already (the usual question) is looked up as it is
    const char *s = Name.constData();
    for (qsizetype i = 0; i < Name.size(); ++i) {
        if (s[i] >= 'A' && s[i] <= 'Z') {
            const QByteArray name = lowered(Name);
            return containsLower(name.constData(), name.size());
        }
    }
    return containsLower(s, Name.size());
}

void TParserStack::Clear()
{
    m_lines.clear();
    m_counts.clear();
    m_counting = false;
    std::fill(m_countedLines.begin(), m_countedLines.end(), 0);
    m_countedOpen = 0;
}

// --- parser ------------------------------------------------------------------

TCustomMLParser::TCustomMLParser(QObject *Owner) : QObject(Owner), m_root(std::make_unique<TTagNode>()) {}

TCustomMLParser::~TCustomMLParser() { freeSpares(); }

void TCustomMLParser::Clear()
{
    if (m_busy)
        return;
    m_stack.Clear();
    m_root->Clear();
    freeSpares();
    ReleaseBlocks();
}

namespace {

// A spare node keeps room for this many children and attribute lines at
// most: larger ones are freed rather than held for a page that may not
// need them.
constexpr size_t kSpareChildren = 64;
constexpr qsizetype kSpareLines = 16;

} // namespace

// What a spare node holds: its own bytes and the room of its lists, which
// stay as they are while it waits.
size_t TCustomMLParser::spareSize(const TTagNode *node)
{
    return sizeof(TTagNode) + node->m_children.capacity() * sizeof(void *)
           + size_t(node->m_attributes.capacity()) * sizeof(QByteArray);
}

bool TCustomMLParser::keepSpare(THierarchyNode *Node)
{
    // Only the parser's own kind of node: a caller may have put others into
    // the tree, and those are freed as they always were.
    if (typeid(*Node) != typeid(TTagNode))
        return false;
    auto *node = static_cast<TTagNode *>(Node);
    if (node->m_children.capacity() > kSpareChildren)
        node->m_children.Release();
    // Texts and records share blocks with the rest of their page: they are
    // let go now, so that blocks nobody else holds are freed with the tree.
    if (!node->m_text.isNull())
        node->m_text = QByteArray();
    node->m_record.reset();
    QByteArrayList &lines = node->m_attributes;
    if (lines.size() > kSpareLines || !lines.isDetached())
        lines = QByteArrayList();
    else
        lines.clear();
    const size_t size = spareSize(node);
    (node->m_kind == nkElement ? m_spareElements : m_spareTexts).push_back({node, size});
    m_spareBytes += size;
    return true;
}

void TCustomMLParser::RecycleTree()
{
    m_stack.Clear();
    m_stack.SetCounted(KeepTextIn);
    // Taken apart from the top without recursion: each node leaves the tree
    // before it is kept or freed, so no destructor walks a parent's list.
    const size_t elementsBefore = m_spareElements.size();
    const size_t textsBefore = m_spareTexts.size();
    m_walk.assign(std::make_reverse_iterator(m_root->m_children.end()),
                  std::make_reverse_iterator(m_root->m_children.begin()));
    m_root->m_children.clear();
    m_root->Clear();
    recycleWalk();
    // the lists are taken from their backs: the first node of the page last
    std::reverse(m_spareElements.begin() + std::ptrdiff_t(elementsBefore), m_spareElements.end());
    std::reverse(m_spareTexts.begin() + std::ptrdiff_t(textsBefore), m_spareTexts.end());
    // A page of a million siblings leaves no million-entry list behind.
    if (m_walk.capacity() > 4096)
        std::vector<THierarchyNode *>().swap(m_walk);
}

void TCustomMLParser::recycleSubtree(THierarchyNode *Top)
{
    m_walk.push_back(Top);
    recycleWalk();
}

void TCustomMLParser::recycleWalk()
{
    while (!m_walk.empty()) {
        THierarchyNode *node = m_walk.back();
        m_walk.pop_back();
        node->m_parent = nullptr;
        m_walk.insert(m_walk.end(), std::make_reverse_iterator(node->m_children.end()),
                      std::make_reverse_iterator(node->m_children.begin()));
        node->m_children.clear();
        if (!keepSpare(node))
            delete node;
    }
}

void TCustomMLParser::ReleaseClosedNode(TTagNode *Node)
{
    // the stack counts the elements of KeepTextIn's names
    if (m_stack.CountedOpen() > 0 || !Node->m_parent)
        return;
    // A closed element is its parent's last child (whatever came after it
    // went inside it while it was open), where Unlink looks first.
    Node->Unlink();
    // most closed elements are leaves: no walk for those
    if (Node->m_children.empty()) {
        if (!keepSpare(Node))
            delete Node;
        return;
    }
    recycleSubtree(Node);
}

void TCustomMLParser::TrimSpares()
{
    // From the fronts of the lists: the nodes that have waited longest.
    size_t elements = 0, texts = 0;
    while (m_spareBytes > SpareBytes) {
        const bool element = elements < m_spareElements.size()
                             && (texts == m_spareTexts.size() || elements <= texts);
        const Spare spare = element ? m_spareElements[elements++] : m_spareTexts[texts++];
        m_spareBytes -= spare.size;
        delete spare.node;
    }
    m_spareElements.erase(m_spareElements.begin(), m_spareElements.begin() + std::ptrdiff_t(elements));
    m_spareTexts.erase(m_spareTexts.begin(), m_spareTexts.begin() + std::ptrdiff_t(texts));
    // The lists' room goes with the nodes: a page of a million nodes leaves
    // no million-entry lists behind.
    for (std::vector<Spare> *list : {&m_spareElements, &m_spareTexts})
        if (list->capacity() > 4096 && list->capacity() > 4 * list->size())
            list->shrink_to_fit();
}

TTagNode *TCustomMLParser::takeSpare(std::vector<Spare> &List)
{
    const Spare spare = List.back();
    List.pop_back();
    m_spareBytes -= spare.size;
    spare.node->m_closed = false;
    return spare.node;
}

TTagNode *TCustomMLParser::SpareElement()
{
    if (!m_spareElements.empty())
        return takeSpare(m_spareElements);
    // a spare text node serves as well
    return SpareTextNode();
}

TTagNode *TCustomMLParser::SpareTextNode()
{
    if (!m_spareTexts.empty())
        return takeSpare(m_spareTexts);
    if (m_spareElements.empty())
        return new TTagNode;
    return takeSpare(m_spareElements);
}

void TCustomMLParser::freeSpares()
{
    for (const Spare &spare : m_spareElements)
        delete spare.node;
    for (const Spare &spare : m_spareTexts)
        delete spare.node;
    std::vector<Spare>().swap(m_spareElements);
    std::vector<Spare>().swap(m_spareTexts);
    m_spareBytes = 0;
}

QByteArray TByteBlocks::Put(const char *Bytes, qsizetype Length)
{
    const qsizetype need = Length + 1;
    if (need > m_free) {
        // a long text gets a buffer of its own: a caller keeping it holds
        // its bytes alone, and the block at hand stays in use
        if (need > kBlockBytes / 8)
            return QByteArray(Bytes, Length);
        m_block = QByteArray(std::max(m_nextBlock, need), Qt::Uninitialized);
        m_nextBlock = kBlockBytes;
        // written through this pointer from now on: the texts handed out
        // share the block, and only bytes past them are written
        m_at = m_block.data();
        m_free = m_block.size();
    }
    std::memcpy(m_at, Bytes, size_t(Length));
    m_at[Length] = '\0';
    QByteArray::DataPointer view = m_block.data_ptr();
    view.ptr = m_at;
    view.size = Length;
    m_at += need;
    m_free -= need;
    return QByteArray(std::move(view));
}

void TByteBlocks::Release(qsizetype Expected)
{
    m_nextBlock = Expected < 0 ? kBlockBytes : std::clamp<qsizetype>(Expected, 64, kBlockBytes);
    m_block = QByteArray();
    m_at = nullptr;
    m_free = 0;
}

std::shared_ptr<TTagNodeData> TCustomMLParser::NewRecord(const char *TagText, qsizetype Length, qint32 Position)
{
    if (m_recordsUsed == m_recordsRoom) {
        m_recordsRoom = m_nextRecords;
        m_nextRecords = kRecordsPerBlock;
        m_records = std::make_shared<TTagNodeData[]>(size_t(m_recordsRoom));
        m_recordsUsed = 0;
    }
    TTagNodeData &record = m_records[m_recordsUsed++];
    record.m_tagText = m_bytes.Put(TagText, Length);
    record.m_position = Position;
    return std::shared_ptr<TTagNodeData>(m_records, &record);
}

void TCustomMLParser::ReleaseBlocks(qsizetype PageSize)
{
    // texts, tag texts and attribute lines together come to about twice
    // the page; a start tag takes some fifty bytes of it
    m_bytes.Release(PageSize < 0 ? -1 : 2 * PageSize + 64);
    m_records.reset();
    m_recordsUsed = m_recordsRoom = 0;
    m_nextRecords = PageSize < 0 ? kRecordsPerBlock : int(std::clamp<qsizetype>(PageSize / 48 + 1, 4, kRecordsPerBlock));
}

namespace {

enum State : unsigned char { sText, sStartTag, sEndTag, sComment, sDeclaration, sInnerComment, sBracketed };

// Per byte, the states in which it needs a look; every other byte is just
// counted into the pending token.
struct StopTable
{
    unsigned char bits[256] = {};
    constexpr StopTable()
    {
        const auto set = [this](char c, std::initializer_list<State> states) {
            for (State st : states)
                bits[static_cast<unsigned char>(c)] |= static_cast<unsigned char>(1u << st);
        };
        set('<', {sText, sStartTag, sEndTag, sDeclaration});
        set('>', {sText, sStartTag, sEndTag, sComment, sDeclaration, sInnerComment});
        set('-', {sDeclaration, sInnerComment});
        set('[', {sDeclaration});
        set(']', {sBracketed});
    }
};
constexpr StopTable kStops;

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The states whose only stops are "<" and ">": text and tags, where a page
// spends nearly all its bytes.
constexpr unsigned char kAngleStates = (1u << sText) | (1u << sStartTag) | (1u << sEndTag);

// The first byte at or after From (before Limit) that State must look at;
// Limit when there is none.
inline qsizetype nextStop(const char *s, qsizetype from, qsizetype limit, State state)
{
    const unsigned char mask = static_cast<unsigned char>(1u << state);
    qsizetype i = from;
#if defined(__SSE2__)
    if (mask & kAngleStates) {
        // sixteen bytes a step; the tail is left to the table below
        const __m128i lt = _mm_set1_epi8('<');
        const __m128i gt = _mm_set1_epi8('>');
        for (; i + 16 <= limit; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)));
            if (hits)
                return i + __builtin_ctz(static_cast<unsigned>(hits));
        }
    }
#endif
    while (i < limit && !(kStops.bits[static_cast<unsigned char>(s[i])] & mask))
        ++i;
    return i;
}

} // namespace

void THTMLParser::AddNode(TTagNode *Node)
{
    TTagNode *top = m_stack.TopNode();
    (top ? top : m_root.get())->AppendOrphan(Node);
}

TTagNode *THTMLParser::NewTextNode(const QByteArray &Text)
{
    auto *node = new TTagNode;
    node->SetKind(nkPCData);
    node->m_name = pcdataName();
    node->SetText(Text);
    return node;
}

void THTMLParser::addText(const char *Text, qsizetype Length)
{
    TTagNode *node = SpareTextNode();
    node->m_kind = nkPCData;
    node->m_name = pcdataName();
    node->m_text = m_bytes.Put(Text, Length);
    AddNode(node);
}

TTagNode *THTMLParser::NewCommentNode(const QByteArray &Text)
{
    TTagNode *node = SpareTextNode();
    node->SetKind(nkComment);
    node->m_name = zb::html::TNameRef();
    const QByteArray text = Text.trimmed();
    if (text.startsWith("--")) {
        qsizetype end = text.size();
        if (end >= 4 && text.endsWith("--"))
            end -= 2;
        node->m_name = commentName();
        node->SetText(trimmed(text.constData() + 2, end - 2));
    }
    return node;
}

TTagNode *THTMLParser::NewDeclarationNode(const QByteArray &Text)
{
    TTagNode *node = SpareTextNode();
    // an empty declaration stays as a fresh node is: no kind, no name
    node->SetKind(0);
    node->m_name = zb::html::TNameRef();
    const QByteArray text = Text.trimmed();
    if (text.isEmpty())
        return node;
    if (!text.startsWith("[CDATA")) {
        node->SetKind(nkDTDItem);
        const qsizetype blank = text.indexOf(' ');
        node->SetName('!' + (blank < 0 ? text : text.left(blank)));
        if (blank >= 0)
            node->SetText(text.mid(blank + 1));
        return node;
    }
    node->SetKind(nkCData);
    node->m_name = cdataName();
    const qsizetype from = text.startsWith("[CDATA[") ? 7 : 6;
    qsizetype to = text.lastIndexOf("]]");
    if (to < from)
        to = text.size();
    if (KeepCDataLeadingSpace) {
        // What follows "[CDATA" up to the closing "]]", trimmed, then its
        // opening "[" dropped: blanks after the "[" stay.
        const QByteArray inner = trimmed(text.constData() + 6, std::max<qsizetype>(to, 6) - 6);
        node->SetText(inner.isEmpty() ? inner : inner.mid(1));
    } else {
        node->SetText(trimmed(text.constData() + from, to - from));
    }
    return node;
}

void THTMLParser::syncRowCol(qsizetype at)
{
    const char *s = m_source.constData();
    for (; m_rowColAt < at; ++m_rowColAt) {
        if (s[m_rowColAt] == '\n' || m_column > 256) {
            ++m_row;
            m_column = 1;
        } else {
            ++m_column;
        }
    }
}

void THTMLParser::warn(const char *what, qsizetype at, const QByteArray &name)
{
    if (!OnSyntaxWarning)
        return;
    syncRowCol(at);
    m_position = static_cast<qint32>(at + 1);
    const QString place = QStringLiteral("[Row:%1,Col:%2]").arg(m_row).arg(m_column);
    QString text;
    if (std::strcmp(what, "<!") == 0)
        text = QStringLiteral("Illegal comment style detected: \"<!\" ") + place;
    else if (std::strcmp(what, "</") == 0)
        text = QStringLiteral("End tag found without matching start tag: </") + QString::fromUtf8(name)
               + QStringLiteral("> ") + place;
    else
        text = QStringLiteral("Unexpected \"") + QLatin1String(what) + QStringLiteral("\" encountered ") + place;
    OnSyntaxWarning(this, text);
}

namespace {

// A name's hash: eight bytes a step, the length mixed in.
inline size_t nameHash(const char *name, qsizetype length)
{
    constexpr quint64 kMix = 0x9E3779B97F4A7C15ull;
    quint64 h = quint64(length) * kMix;
    qsizetype i = 0;
    for (; i + 8 <= length; i += 8) {
        quint64 word;
        std::memcpy(&word, name + i, 8);
        h = (h ^ word) * kMix;
    }
    // the last bytes one by one: a call to memcpy costs more
    quint64 tail = 0;
    for (qsizetype k = length; k-- > i;)
        tail = (tail << 8) | uchar(name[k]);
    h = (h ^ tail) * kMix;
    return size_t(h ^ (h >> 29));
}

} // namespace

const THTMLParser::TagName &THTMLParser::tagName(QByteArrayView Name)
{
    // Open addressing, at most half full: a known name costs one hash and
    // a compare or two.
    // an element without a name comes as a null view
    const char *name = Name.data() ? Name.data() : "";
    const qsizetype length = Name.size();
    const size_t hash = nameHash(name, length);
    size_t mask = m_tagSlots.size() - 1;
    if (!m_tagSlots.empty()) {
        for (size_t k = hash & mask;; k = (k + 1) & mask) {
            const TagName *entry = m_tagSlots[k];
            if (!entry)
                break;
            if (entry->name.size() == length && sameShort(entry->name.constData(), name, length))
                return *entry;
        }
    }
    if (m_tagNames.size() >= kMaxTagNames) {
        // Nodes and the stack hold their own references to the names.
        m_tagSlots.clear();
        m_tagNames.clear();
    }
    if (2 * (m_tagNames.size() + 1) > m_tagSlots.size()) {
        m_tagSlots.assign(std::max<size_t>(64, 2 * m_tagSlots.size()), nullptr);
        mask = m_tagSlots.size() - 1;
        for (const TagName &old : m_tagNames) {
            size_t k = nameHash(old.name.constData(), old.name.size()) & mask;
            while (m_tagSlots[k])
                k = (k + 1) & mask;
            m_tagSlots[k] = &old;
        }
    }
    TagName &entry = m_tagNames.emplace_back();
    entry.ref = zb::html::TNameRef(Name.toByteArray());
    entry.name = entry.ref.bytes();
    entry.lower = lowered(entry.name);
    entry.classes = elementClass(entry.lower.constData(), entry.lower.size());
    size_t k = hash & mask;
    while (m_tagSlots[k])
        k = (k + 1) & mask;
    m_tagSlots[k] = &entry;
    return entry;
}

void THTMLParser::startTag(qsizetype at)
{
    // the tag text runs from the token start to the ">", less a "/" right
    // before it, which marks the element self-closed
    const char *s = m_source.constData();
    const qsizetype from = m_tokenStart - 1;
    const bool slash = at > 0 && s[at - 1] == '/' && at - 1 >= from;
    const qsizetype length = (slash ? at - 1 : at) - from;

    TTagNode *node = SpareElement();
    node->m_kind = nkElement;
    if (KeepSourceRecords)
        node->m_record = NewRecord(s + from, length, m_tokenStart);
    const TagName *known = nullptr;
    QByteArrayList &lines = node->m_attributes;
    zb::html::SplitTagWords(s + from, length, [&](QByteArrayView word) {
        if (!known)
            known = &tagName(word);
        else
            m_words.push_back(m_bytes.Put(word.data(), word.size()));
    });
    if (!m_words.empty()) {
        // a list of just the room it needs: appending one by one would
        // leave most lists with room to spare
        lines.reserve(qsizetype(m_words.size()));
        for (QByteArray &word : m_words)
            lines.append(std::move(word));
        m_words.clear();
    }
    const TagName &entry = known ? *known : tagName(QByteArrayView());
    node->m_name = entry.ref;
    // the entry stays put until the next new name, which no handler can add
    const QByteArray &lname = entry.lower;
    const unsigned char cls = entry.classes;
    if (!m_stack.m_lines.empty()) {
        const QByteArray &top = m_stack.m_lines.back().name;
        if (((cls & kOptionalEndBit) && sameBytes(top, lname))
            || ((cls & kBlockBit) && top.size() == 1 && top[0] == 'p')) {
            TTagNode *closed = m_stack.TopNode();
            m_stack.Pop();
            if (ReleaseClosed)
                ReleaseClosedNode(closed);
        }
    }
    AddNode(node);
    if (OnStartTag)
        OnStartTag(this, node);
    if ((cls & kEmptyBit) || slash) {
        node->SetClosed(true);
        if (OnTag)
            OnTag(this, node);
        if (ReleaseClosed)
            ReleaseClosedNode(node);
    } else {
        m_stack.Push(lname, node);
        for (const QByteArray &raw : std::as_const(RawTextIn))
            if (sameBytes(raw, lname))
                m_rawText = lname;
    }
}

qsizetype THTMLParser::rawTextEnd(qsizetype from, qsizetype limit) const
{
    const char *s = m_source.constData();
    const qsizetype n = m_rawText.size();
    for (qsizetype i = from; i < limit;) {
        const void *lt = std::memchr(s + i, '<', size_t(limit - i));
        if (!lt)
            break;
        i = static_cast<const char *>(lt) - s;
        if (i + 2 + n <= limit && s[i + 1] == '/') {
            qsizetype k = 0;
            while (k < n && lowerAscii(s[i + 2 + k]) == m_rawText[k])
                ++k;
            const char after = i + 2 + n < limit ? s[i + 2 + n] : '>';
            if (k == n && (isBlank(after) || after == '\f' || after == '/' || after == '>'))
                return i;
        }
        ++i;
    }
    return limit;
}

void THTMLParser::endTag(qsizetype at)
{
    // The name ends at the first blank: "</div >" and "</td\n>" close their
    // elements.
    const char *s = m_source.constData();
    const qsizetype from = m_tokenStart - 1;
    qsizetype end = from;
    while (end < at && !isBlank(s[end]))
        ++end;
    // Most end tags close the element on top: that one is taken off at once,
    // without a look-up of the name.
    if (!m_stack.m_lines.empty()) {
        const QByteArray &top = m_stack.m_lines.back().name;
        const qsizetype length = end - from;
        bool onTop = top.size() == length;
        for (qsizetype k = 0; onTop && k < length; ++k)
            onTop = lowerAscii(s[from + k]) == top.constData()[k];
        if (onTop) {
            TTagNode *closed = m_stack.TopNode();
            if (OnTag)
                OnTag(this, closed);
            const QByteArray name = m_stack.Pop();
            if (ReleaseClosed)
                ReleaseClosedNode(closed);
            if (OnEndTag)
                OnEndTag(this, name);
            return;
        }
    }
    // Lower-cased on the stack; a name met before is shared, not made again.
    char local[64];
    std::vector<char> heap;
    char *lower = local;
    if (end - from > qsizetype(sizeof local)) {
        heap.resize(static_cast<size_t>(end - from));
        lower = heap.data();
    }
    for (qsizetype i = from; i < end; ++i)
        lower[i - from] = lowerAscii(s[i]);
    const TagName &entry = tagName(QByteArrayView(lower, end - from));
    const QByteArray name = entry.name;

    if (m_stack.containsLower(name.constData(), name.size())) {
        const bool optionalEnd = entry.classes & kOptionalEndBit;
        // an optional end tag stops at the next other element once it has
        // closed one of its own name
        bool poppedName = false;
        while (!m_stack.m_lines.empty()) {
            const bool topIsName = sameBytes(m_stack.m_lines.back().name, name);
            if (!topIsName && optionalEnd && poppedName) {
                warn("</", at, name);
                break;
            }
            const bool last = topIsName || m_stack.Count() == 1;
            TTagNode *closed = m_stack.TopNode();
            if (OnTag)
                OnTag(this, closed);
            m_stack.Pop();
            if (ReleaseClosed)
                ReleaseClosedNode(closed);
            poppedName = topIsName;
            if (last)
                break;
        }
    } else {
        warn("</", at, name);
    }
    if (OnEndTag)
        OnEndTag(this, name);
}

void THTMLParser::Parse(const QByteArray &Text)
{
    if (m_busy)
        return;
    RecycleTree();
    m_busy = true;
    struct Done
    {
        THTMLParser &parser;
        ~Done()
        {
            parser.m_busy = false;
            parser.ReleaseBlocks();
            // a tag of a million attributes leaves no million-entry list
            if (parser.m_words.capacity() > 256)
                std::vector<QByteArray>().swap(parser.m_words);
            parser.m_words.clear();
            parser.TrimSpares();
        }
    } done{*this};

    m_source = Text;
    ReleaseBlocks(m_source.size());
    m_row = m_column = m_position = m_tokenStart = 1;
    m_rowColAt = 0;
    bool illegalComment = false;
    State state = sText;

    const char *s = m_source.constData();
    const qsizetype n = m_source.size();
    // Positions are kept as 32-bit numbers; a longer text is read up to there.
    const qsizetype limit = std::min<qsizetype>(n, INT32_MAX - 2);

    // The pending token is the text from m_tokenStart up to the byte at hand.
    const auto setToken = [this](qsizetype from) {
        m_tokenStart = static_cast<qint32>(from + 1);
    };
    const auto keepsText = [this] {
        // the stack counts the elements of KeepTextIn's names
        return KeepTextIn.isEmpty() || m_stack.CountedOpen() > 0;
    };
    const auto flushText = [&](qsizetype end) {
        if (end > m_tokenStart - 1) {
            if (keepsText())
                addText(s + m_tokenStart - 1, end - (m_tokenStart - 1));
        }
    };
    // A "<" at i: state start tag; a "!", "?" or "/" right after it picks
    // a comment, declaration or end tag instead. Answers where to go on.
    const auto openTag = [&](qsizetype i) -> qsizetype {
        state = sStartTag;
        if (i + 1 >= limit)
            return i + 1;
        switch (s[i + 1]) {
        case '!':
            if (i + 3 < limit && s[i + 2] == '-' && s[i + 3] == '-') {
                state = sComment;
            } else if (i + 2 < limit && s[i + 2] == ' ') {
                warn("<!", i + 1);
                illegalComment = true;
                state = sComment;
            } else {
                state = sDeclaration;
            }
            break;
        case '?': state = sDeclaration; break;
        case '/': state = sEndTag; break;
        default: return i + 1;
        }
        setToken(i + 2);
        return i + 2;
    };

    qsizetype i = 0;
    while (i < limit) {
        i = nextStop(s, i, limit, state);
        if (i >= limit)
            break;
        const char c = s[i];
        switch (state) {
        case sText:
            // a stray ">" is reported and stays in the text
            if (c == '>') {
                warn(">", i);
                ++i;
            } else {
                flushText(i);
                setToken(i + 1);
                i = openTag(i);
            }
            break;
        case sStartTag:
            if (c == '<') {
                // reported and kept in the tag text, unless a "!", "?" or
                // "/" after it starts a comment, declaration or end tag
                warn("<", i);
                i = openTag(i);
            } else {
                m_rawText = QByteArray();
                startTag(i);
                state = sText;
                setToken(++i);
                // A raw-text element's content is one text, up to its end tag.
                if (!m_rawText.isNull())
                    i = rawTextEnd(i, limit);
            }
            break;
        case sEndTag:
        case sDeclaration:
            if (c == '<') {
                flushText(i);
                setToken(i + 1);
                i = openTag(i);
            } else if (c == '>') {
                if (state == sEndTag)
                    endTag(i);
                else
                    AddNode(NewDeclarationNode(QByteArray(s + m_tokenStart - 1, i - (m_tokenStart - 1))));
                state = sText;
                setToken(++i);
            } else if (c == '[') {
                state = sBracketed;
                ++i;
            } else {
                // "-": an inner comment opens with "--" after a blank
                if (i > 0 && isBlank(s[i - 1]) && i + 1 < limit && s[i + 1] == '-')
                    state = sInnerComment;
                ++i;
            }
            break;
        case sComment: {
            qsizetype end = i;
            while (end > m_tokenStart - 1 && isTrimmed(s[end - 1]))
                --end;
            if (illegalComment || (end - (m_tokenStart - 1) >= 2 && s[end - 1] == '-' && s[end - 2] == '-')) {
                illegalComment = false;
                AddNode(NewCommentNode(QByteArray(s + m_tokenStart - 1, i - (m_tokenStart - 1))));
                state = sText;
                setToken(i + 1);
            }
            ++i;
            break;
        }
        case sInnerComment:
            if (c == '>')
                warn(">", i);
            else if (i + 1 < limit && s[i + 1] == '-')
                state = sDeclaration;
            ++i;
            break;
        case sBracketed:
            if (i + 1 < limit && s[i + 1] == '>')
                state = sDeclaration;
            ++i;
            break;
        }
    }
    m_position = static_cast<qint32>(limit + 1);
    flushText(limit);
}
