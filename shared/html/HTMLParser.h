#pragma once
// The markup tree's node kinds and nodes, and the one-pass HTML parser that
// builds the tree and fires an event for every start tag, every closed
// element and every end tag.
//
// The parser works on the page's bytes as they came (no character set is
// assumed): names, texts and positions are in bytes. It never raises and
// never fails for markup, however broken: oddities are reported through
// OnSyntaxWarning and the tree is the best it can make. It runs in time
// linear in the page (for any markup) and reads nothing outside the text.

#include "shared/html/Hierarchy.h"

#include <QtCore/QObject>
#include <QtCore/QHash>
#include <QtCore/QPair>

#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Node kinds; TagNodeKindNames holds their texts.
enum TTagNodeKind : qint32 {
    nkNone = 0,
    nkElement = 1,
    nkPCData = 2,
    nkComment = 3,
    nkDTDItem = 4,
    nkCData = 5,
    nkPI = 6,
};
// "None", "Element", "PCData", "Comment", "DTDItem", "CData", "PI".
extern const char *const TagNodeKindNames[7];

// Where an element came from: its start tag's text between "<" and ">" and
// the 1-based position of that text's first byte in the parsed page.
class TTagNodeData
{
public:
    TTagNodeData() = default;
    TTagNodeData(const QByteArray &TagText, qint32 Position) : m_tagText(TagText), m_position(Position) {}

    const QByteArray &TagText() const { return m_tagText; }
    qint32 Position() const { return m_position; }

private:
    // The parser fills records in place, in blocks of records it hands out.
    friend class TCustomMLParser;

    QByteArray m_tagText;
    qint32 m_position = 0;
};

class TTagNode : public THierarchyNode
{
public:
    // An element with no end tag by nature, or written self-closed.
    bool Closed() const { return m_closed; }
    void SetClosed(bool Closed) { m_closed = Closed; }

private:
    friend class TCustomMLParser;

    bool m_closed = false;
};

// The markup of a subtree: each node by its kind, then its children, then
// "</name>" for an element that is not closed.
QByteArray NodeToText(const THierarchyNode *Node);
// The texts of the subtree's "PCData" nodes, depth first, without separator.
QByteArray InnerText(const THierarchyNode *Node);

// Answers true for a node whose subtree a read-out leaves out.
using TSkipNode = std::function<bool(const THierarchyNode *)>;
// The same read-outs without the subtrees below Node that Skip answers true
// for (Node itself is never left out). An element that reports its own text
// (a link, a heading) reads its text without that of the same elements
// nested in it: each node is then read for the nearest of them around it,
// so that a page of elements nested a thousand deep is read once, not once
// per level.
QByteArray NodeToText(const THierarchyNode *Node, const TSkipNode &Skip);
QByteArray InnerText(const THierarchyNode *Node, const TSkipNode &Skip);

// Membership in the parser's tag name lists: Name is in a list when
// "|" + Name + "|" occurs in it (case-sensitive; the parser passes
// lower-cased names).
bool IsOptionalEnd(const QByteArray &Name);
bool IsBlockTag(const QByteArray &Name);
bool IsEmptyTag(const QByteArray &Name);

// The open elements: one line per element, its lower-cased name with its
// node; the last line is the top.
class TParserStack
{
public:
    void Push(const QByteArray &Name, TTagNode *Node);
    // Name on top; "" when empty.
    QByteArray Peek() const;
    // Removes the top line and answers its name; "" when empty.
    QByteArray Pop();
    // Node on top; nullptr when empty.
    TTagNode *TopNode() const;
    // The lower-cased Name is on the stack.
    bool Contains(const QByteArray &Name) const;
    int Count() const { return static_cast<int>(m_lines.size()); }
    // Empties the stack; the counted names stay.
    void Clear();
    // Names (as pushed: lower case) whose lines the stack counts as they
    // come and go, so that asking for one of them takes no scan of the
    // stack. A repeated name counts its lines once.
    void SetCounted(const QList<QByteArray> &Names);
    // How many lines bear one of the counted names.
    int CountedOpen() const { return m_countedOpen; }

private:
    bool containsLower(const char *name, qsizetype length) const;
    // The index of that name among the counted ones; -1 when not counted.
    int countedIndex(const char *name, qsizetype length) const;
    friend class TCustomMLParser;
    friend class THTMLParser;

    struct Line
    {
        QByteArray name;
        TTagNode *node;
        int counted;  // countedIndex of the name
    };
    std::vector<Line> m_lines;
    // Deep stacks also count their names, so that a page of a million open
    // elements and as many stray end tags stays linear.
    QHash<QByteArray, int> m_counts;
    bool m_counting = false;
    QList<QByteArray> m_countedNames;
    // bit n: a counted name is n bytes long; and whether one is longer
    quint64 m_countedLengths = 0;
    bool m_countedLong = false;
    std::vector<int> m_countedLines;
    int m_countedOpen = 0;
};

// The texts of a tree being built (text nodes, attribute lines, tag texts),
// copied one after another into shared blocks: each is a QByteArray that
// shares its block, NUL-terminated like any other, so a page costs one
// allocation per block instead of one per text. A text a caller keeps holds
// its block (kBlockBytes at most) or, when it is long, only its own bytes.
class TByteBlocks
{
public:
    QByteArray Put(const char *Bytes, qsizetype Length);
    // The next Put starts a new block: the texts handed out keep theirs.
    // Expected is about how many bytes will be put before the next Release
    // (-1: not known): a small page gets a small block.
    void Release(qsizetype Expected = -1);

private:
    static constexpr qsizetype kBlockBytes = 16 * 1024 - 64;
    QByteArray m_block;
    qsizetype m_nextBlock = kBlockBytes;
    char *m_at = nullptr;
    qsizetype m_free = 0;
};

class TCustomMLParser : public QObject
{
public:
    using TTagNotifyEvent = std::function<void(TCustomMLParser *Sender, TTagNode *ANode)>;
    using TSyntaxNotifyEvent = std::function<void(TCustomMLParser *Sender, const QString &Text)>;
    using TTagCloseEvent = std::function<void(TCustomMLParser *Sender, const QByteArray &Text)>;

    explicit TCustomMLParser(QObject *Owner = nullptr);
    ~TCustomMLParser() override;

    // Reads Text into the tree under Root(), firing the events. A call made
    // while a parse runs (from one of its events) returns at once. An
    // exception thrown by a handler ends the parse and passes on; the parser
    // is then ready for the next call.
    virtual void Parse(const QByteArray &Text) = 0;
    // Frees the tree and empties the stack. Ignored while a parse runs: the
    // parse still holds the nodes.
    void Clear();

    // Kind "None"; parent of the top-level nodes. The tree stays until the
    // next parse or Clear; handlers may read it but must not free its nodes.
    TTagNode *Root() const { return m_root.get(); }
    const TParserStack &Stack() const { return m_stack; }
    bool Busy() const { return m_busy; }
    const QByteArray &Source() const { return m_source; }

    // After each start tag has been added to the tree.
    TTagNotifyEvent OnStartTag;
    // Each element that is closed: by its end tag, by an enclosing end tag,
    // or at once when it has no content. Not for elements closed implicitly
    // by a start tag, nor for those still open at the end.
    TTagNotifyEvent OnTag;
    TSyntaxNotifyEvent OnSyntaxWarning;
    // Each end tag, with its lower-cased name.
    TTagCloseEvent OnEndTag;

    // A smaller tree for readers that need less of it, set before Parse:
    // without source records elements have none (SourceRecord() is null);
    // with names (lower case), text is kept only where an element of one of
    // those names is open, other text leaves no node.
    bool KeepSourceRecords = true;
    QList<QByteArray> KeepTextIn;
    // Elements (lower-case names) whose content is text, as a browser reads
    // a script: from the start tag to the first "</name" (any case) that a
    // blank, "/" or ">" follows, the content is one text node, and markup
    // in it ("'<a href=...>'", "'</div>'" in a script's strings) makes no
    // element and closes none. Without a names (the default) such content
    // is read as markup. Set before Parse.
    QList<QByteArray> RawTextIn;
    // For readers that take what they need from the events: an element
    // leaves the tree with its subtree once it is closed (after its OnTag;
    // closed implicitly, without one), and its nodes serve the rest of the
    // page, so a page holds only its open elements, whatever its length.
    // Elements closed while one named in KeepTextIn is open stay, as its
    // text: such an element is read whole at its OnTag. Set before Parse.
    bool ReleaseClosed = false;
    // A CDATA section's text: trimmed at both ends (false, the audit's
    // reading), or only at its end, so that "<![CDATA[ a]]>" keeps " a"
    // (true, the page analyser's). Set before Parse.
    bool KeepCDataLeadingSpace = false;
    // What the spare nodes may hold at most between parses, nodes and
    // their lists' room (kSpareBytes unless a reader that parses many pages
    // on one thread asks for more, so that a page's nodes serve the next
    // one instead of going back to the allocator). Set before Parse.
    size_t SpareBytes = kSpareBytes;

protected:
    // A detached node for the tree being built: one of the last tree's
    // nodes while any is spare (its lists keep their room), else a new one.
    // Kind, name and closed flag are the caller's to set; text, attribute
    // lines and source record come empty.
    TTagNode *SpareElement();
    TTagNode *SpareTextNode();
    // Before a parse: takes the tree apart, the stack emptied (and counting
    // the elements of KeepTextIn's names from now on), its nodes kept as
    // spares (only TTagNode itself; nodes of other classes a caller put in
    // are freed). The tree being built takes them back, so a parse holds no
    // more nodes than the larger of the two trees.
    void RecycleTree();
    // With ReleaseClosed: Node, just taken off the stack, leaves the tree
    // and its nodes become spares (unless a KeepTextIn element is open).
    void ReleaseClosedNode(TTagNode *Node);
    // After a parse: frees the spares beyond kSpareBytes, the ones that
    // have waited longest first.
    void TrimSpares();
    // After a parse: the blocks of texts and records are the tree's alone.
    // Before one, with the page's size: the first blocks are sized to it.
    void ReleaseBlocks(qsizetype PageSize = -1);

    qint32 m_row = 1;
    qint32 m_column = 1;
    qint32 m_position = 1;
    qint32 m_tokenStart = 1;
    TParserStack m_stack;
    bool m_busy = false;
    QByteArray m_source;
    std::unique_ptr<TTagNode> m_root;

private:
    // With each its size, so that trimming reads no node it frees.
    struct Spare
    {
        TTagNode *node;
        size_t size;
    };
    bool keepSpare(THierarchyNode *Node);
    static size_t spareSize(const TTagNode *Node);
    TTagNode *takeSpare(std::vector<Spare> &List);
    // Keeps or frees every node of the detached subtree under Top.
    void recycleSubtree(THierarchyNode *Top);
    // Keeps or frees the nodes on m_walk and under them.
    void recycleWalk();
    void freeSpares();

    // What the spares may hold at most between parses, nodes and buffers:
    // a small page's tree. Holding more (4 MB was tried) made no parse
    // measurably faster, as freed nodes come back from the allocator's
    // caches as fast, while every worker's heap kept a long page's nodes.
public:
    static constexpr size_t kSpareBytes = size_t(256) << 10;

private:
    // Spare nodes by the kind they last had, each list in document order
    // from its back, so that a page like the last one takes back nodes that
    // held what it needs.
    std::vector<Spare> m_spareElements;
    std::vector<Spare> m_spareTexts;
    size_t m_spareBytes = 0;
    // RecycleTree's work list, kept between pages.
    std::vector<THierarchyNode *> m_walk;

protected:
    // A source record of the tree being built; records are made in blocks
    // and each shares its block's lifetime.
    std::shared_ptr<TTagNodeData> NewRecord(const char *TagText, qsizetype Length, qint32 Position);
    TByteBlocks m_bytes;

private:
    static constexpr int kRecordsPerBlock = 64;
    std::shared_ptr<TTagNodeData[]> m_records;
    int m_recordsUsed = 0;
    int m_recordsRoom = 0;
    // the room of the next block: a small page gets a small one
    int m_nextRecords = kRecordsPerBlock;
};

class THTMLParser : public TCustomMLParser
{
public:
    using TCustomMLParser::TCustomMLParser;

    void Parse(const QByteArray &Text) override;

protected:
    // Appends Node to the element on top of the stack, or to the root.
    void AddNode(TTagNode *Node);
    static TTagNode *NewTextNode(const QByteArray &Text);
    // Detached nodes, spare ones while any are (closed elements let go
    // serve the comments and declarations of the rest of the page).
    TTagNode *NewCommentNode(const QByteArray &Text);
    TTagNode *NewDeclarationNode(const QByteArray &Text);

private:
    // A text node of those bytes, appended.
    void addText(const char *Text, qsizetype Length);
    class Scan;
    void warn(const char *what, qsizetype at, const QByteArray &name = {});
    void syncRowCol(qsizetype at);
    void startTag(qsizetype at);
    void endTag(qsizetype at);
    // Where the content of the raw-text element just opened ends: its end
    // tag's "<", or Limit when it has none.
    qsizetype rawTextEnd(qsizetype from, qsizetype limit) const;

    // A name as written, lower-cased, and its element classes.
    struct TagName
    {
        // the nodes' entry, and its bytes at hand for the look-up
        zb::html::TNameRef ref;
        QByteArray name;
        QByteArray lower;
        unsigned char classes = 0;
    };
    // The entry of Name, made when it is new: equal names share one copy,
    // from page to page, and a known name costs no allocation.
    const TagName &tagName(QByteArrayView Name);

    qsizetype m_rowColAt = 0;
    // The name of the raw-text element the last start tag opened; null
    // when it opened none.
    QByteArray m_rawText;
    // A start tag's attribute lines before they go into the node.
    std::vector<QByteArray> m_words;
    // At most kMaxTagNames entries: a page of ever new names starts the
    // table afresh instead of growing it.
    static constexpr size_t kMaxTagNames = 4096;
    std::deque<TagName> m_tagNames;
    // The entries by the hash of their names; a power of two long.
    std::vector<const TagName *> m_tagSlots;
};

