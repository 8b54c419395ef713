#pragma once
// The generic tree node of the markup tree. A node owns its children, its
// attribute lines and its source record; texts are byte strings as they
// stood in the parsed page (no character set is assumed).
//
// Tearing a tree down, and the read-outs of HTMLParser.h, work without
// recursion, so a page nested a million levels deep cannot overflow the
// stack.

#include <QtCore/QByteArray>
#include <QtCore/QAtomicInt>
#include <QtCore/QByteArrayList>

#include <memory>
#include <utility>
#include <vector>

class TTagNodeData;
class THierarchyNode;

namespace zb::html {

// A node's children: one pointer in the node (null without children) to a
// block that holds the count, the room and the entries, so that the many
// nodes of a tree stay small.
class TChildList
{
public:
    TChildList() = default;
    TChildList(const TChildList &) = delete;
    TChildList &operator=(const TChildList &) = delete;
    ~TChildList() { Release(); }

    size_t size() const { return m_block ? m_block->size : 0; }
    size_t capacity() const { return m_block ? m_block->room : 0; }
    bool empty() const { return size() == 0; }
    THierarchyNode **begin() const { return m_block ? m_block->items : nullptr; }
    THierarchyNode **end() const { return m_block ? m_block->items + m_block->size : nullptr; }
    THierarchyNode *operator[](size_t Index) const { return m_block->items[Index]; }

    void push_back(THierarchyNode *Node)
    {
        if (size() == capacity())
            grow();
        m_block->items[m_block->size++] = Node;
    }
    void erase(THierarchyNode **At);
    void pop_back() { --m_block->size; }
    // Empties the list and keeps its room.
    void clear()
    {
        if (m_block)
            m_block->size = 0;
    }
    // Empties the list and frees its room.
    void Release();

private:
    struct Block
    {
        quint32 size;
        quint32 room;
        THierarchyNode *items[1];
    };
    void grow();

    Block *m_block = nullptr;
};

// A node's name: one pointer to a counted entry, so that the nodes of one
// tag name share a single copy (the parser hands out one entry per name).
class TNameRef
{
public:
    TNameRef() = default;
    explicit TNameRef(const QByteArray &Bytes) : m_entry(new Entry{QAtomicInt(1), Bytes, false}) {}
    // A name that lives as long as the program (the parser's own names, which
    // every thread's nodes share): its copies count nothing, so the parsers
    // of several threads do not write one counter for each text node.
    static TNameRef lasting(const QByteArray &Bytes)
    {
        TNameRef name;
        name.m_entry = new Entry{QAtomicInt(1), Bytes, true};
        return name;
    }
    TNameRef(const TNameRef &Other) : m_entry(Other.m_entry)
    {
        if (m_entry && !m_entry->lasting)
            m_entry->refs.ref();
    }
    TNameRef &operator=(const TNameRef &Other)
    {
        TNameRef copy(Other);
        std::swap(m_entry, copy.m_entry);
        return *this;
    }
    ~TNameRef()
    {
        if (m_entry && !m_entry->lasting && !m_entry->refs.deref())
            delete m_entry;
    }
    // A null QByteArray without an entry.
    const QByteArray &bytes() const { return m_entry ? m_entry->bytes : null(); }

private:
    struct Entry
    {
        QAtomicInt refs;
        QByteArray bytes;
        bool lasting;
    };
    static const QByteArray &null();

    Entry *m_entry = nullptr;
};

} // namespace zb::html

class THierarchyNode
{
public:
    THierarchyNode();
    // Detaches from the parent and frees the children, the attribute lines
    // and (its share of) the source record.
    virtual ~THierarchyNode();

    THierarchyNode(const THierarchyNode &) = delete;
    THierarchyNode &operator=(const THierarchyNode &) = delete;

    // Frees the children, empties the attributes and the text, kind 0,
    // detaches from the parent and releases the source record; the name stays.
    void Clear();

    virtual THierarchyNode *GetParent() const;
    // Nothing when P is the current parent or the node itself, nor when P is
    // one of the node's own descendants (that would make a cycle no owner
    // frees). Otherwise removes the node from the old parent's children and
    // appends it to P's; P == nullptr only detaches.
    virtual void SetParent(THierarchyNode *P);
    // The child at Index; nullptr outside 0..GetCount()-1.
    virtual THierarchyNode *GetItem(int Index) const;
    // Makes Node the last child of this one (Node->SetParent(this)).
    virtual void DispatchTo(THierarchyNode *Node);
    // DispatchTo(Node), then moves it to Index among the children (an index
    // outside the children's range is clamped to it).
    virtual void InsertChild(int Index, THierarchyNode *Node);
    // A new plain node with that text and record, appended; the node owns it.
    virtual THierarchyNode *AddNewChild(const QByteArray &Text, std::shared_ptr<TTagNodeData> Record);
    // Node->SetParent(nullptr): the caller then owns Node.
    virtual void RemoveChild(THierarchyNode *Node);

    THierarchyNode *GetChild(int Index) const { return GetItem(Index); }
    int GetCount() const { return static_cast<int>(m_children.size()); }
    // Position among the parent's children; -1 without parent.
    int IndexInParent() const;

    // Element name as written; "PCDATA" for text, "!" for a comment, "!" +
    // keyword for a declaration, "CDATA" for a CDATA section.
    const QByteArray &Name() const { return m_name.bytes(); }
    void SetName(const QByteArray &Name) { m_name = zb::html::TNameRef(Name); }
    // Text content, comment text or the rest of a declaration.
    const QByteArray &Text() const { return m_text; }
    void SetText(const QByteArray &Text) { m_text = Text; }
    // One line per attribute: name "=" value, or the name alone.
    QByteArrayList &Attributes() { return m_attributes; }
    const QByteArrayList &Attributes() const { return m_attributes; }
    // Where an element came from in the source; null for other nodes.
    const std::shared_ptr<TTagNodeData> &SourceRecord() const { return m_record; }
    void SetSourceRecord(std::shared_ptr<TTagNodeData> Record) { m_record = std::move(Record); }
    qint32 Kind() const { return m_kind; }
    void SetKind(qint32 Kind) { m_kind = Kind; }

protected:
    // Appends a node that has no parent yet. The parser's path: no search in
    // an old parent and no cycle check, which a fresh node cannot need.
    void AppendOrphan(THierarchyNode *Node)
    {
        Node->m_parent = this;
        m_children.push_back(Node);
    }
    // Frees every descendant without recursion.
    void FreeChildren();

private:
    friend class TCustomMLParser;
    friend class THTMLParser;
    void Unlink()
    {
        if (!m_parent)
            return;
        // a tree is torn down and built up at its end: the last child first
        zb::html::TChildList &siblings = m_parent->m_children;
        if (!siblings.empty() && siblings.end()[-1] == this) {
            siblings.pop_back();
            m_parent = nullptr;
        } else {
            unlinkInside();
        }
    }
    // Unlink of a node that is not its parent's last child.
    void unlinkInside();

    zb::html::TChildList m_children;
    zb::html::TNameRef m_name;
    QByteArray m_text;
    std::shared_ptr<TTagNodeData> m_record;
    QByteArrayList m_attributes;
    THierarchyNode *m_parent = nullptr;
    // last: a derived class's small members fill the padding after it
    qint32 m_kind = 0;
};
