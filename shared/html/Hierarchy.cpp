/*
 * Implements an owning tree: a parent's child array and each child's back pointer must change
 * together. SetParent unlinks a node from its old list before appending it to the new one, and
 * DispatchTo, InsertChild and RemoveChild go through it. Deletion flattens the subtree into a work
 * list, so depth costs heap rather than stack.
 */
#include "shared/html/Hierarchy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zb::html {

void TChildList::grow()
{
    // 2, 4, 8 and on: the block's header and entries fill its allocation
    const size_t room = m_block ? size_t(m_block->room) * 2 : 2;
    // The room is stored in 32 bits, so a larger value must fail before the narrowing below.
    if (room > UINT32_MAX)
        throw std::bad_alloc();
    const size_t bytes = offsetof(Block, items) + room * sizeof(THierarchyNode *);
    auto *block = static_cast<Block *>(std::realloc(m_block, bytes));
    // A failed realloc leaves the old block allocated and m_block still points to it, so the list
    // survives the throw.
    if (!block)
        throw std::bad_alloc();
    // realloc of a null pointer acts as malloc, so a first block's count is uninitialised until
    // here.
    if (!m_block)
        block->size = 0;
    block->room = quint32(room);
    m_block = block;
}

void TChildList::erase(THierarchyNode **At)
{
    THierarchyNode **last = end();
    std::memmove(At, At + 1, size_t(last - At - 1) * sizeof(THierarchyNode *));
    --m_block->size;
}

const QByteArray &TNameRef::null()
{
    static const QByteArray bytes;
    return bytes;
}

void TChildList::Release()
{
    std::free(m_block);
    m_block = nullptr;
}

} // namespace zb::html

THierarchyNode::THierarchyNode() = default;

THierarchyNode::~THierarchyNode()
{
    Unlink();
    FreeChildren();
}

void THierarchyNode::FreeChildren()
{
    // Children are taken out of the tree before they are deleted, so no
    // destructor below walks a parent's list or recurses.
    if (m_children.empty())
        return;
    // Reversed, so the back is the first child. With children A and B, and A1 under A, work goes
    // from [B, A] to [B, A1] to [B].
    std::vector<THierarchyNode *> work(std::make_reverse_iterator(m_children.end()),
                                       std::make_reverse_iterator(m_children.begin()));
    m_children.Release();
    while (!work.empty()) {
        THierarchyNode *node = work.back();
        work.pop_back();
        node->m_parent = nullptr;
        work.insert(work.end(), std::make_reverse_iterator(node->m_children.end()),
                    std::make_reverse_iterator(node->m_children.begin()));
        // With the list empty, the destructor's own FreeChildren returns at once.
        node->m_children.clear();
        delete node;
    }
}

void THierarchyNode::Clear()
{
    FreeChildren();
    m_attributes.clear();
    m_text.clear();
    m_kind = 0;
    Unlink();
    m_record.reset();
}

void THierarchyNode::unlinkInside()
{
    auto &siblings = m_parent->m_children;
    // from the back: a tree is torn down and built up at its end
    for (THierarchyNode **it = siblings.end(); it != siblings.begin();) {
        if (*--it == this) {
            siblings.erase(it);
            break;
        }
    }
    m_parent = nullptr;
}

THierarchyNode *THierarchyNode::GetParent() const { return m_parent; }

void THierarchyNode::SetParent(THierarchyNode *P)
{
    if (P == m_parent || P == this)
        return;
    // A childless node has no descendants, so P needs no check.
    if (P && !m_children.empty()) {
        for (const THierarchyNode *up = P->m_parent; up; up = up->m_parent) {
            if (up == this)
                return;
        }
    }
    Unlink();
    if (P)
        P->AppendOrphan(this);
}

THierarchyNode *THierarchyNode::GetItem(int Index) const
{
    return Index >= 0 && Index < GetCount() ? m_children[static_cast<size_t>(Index)] : nullptr;
}

void THierarchyNode::DispatchTo(THierarchyNode *Node)
{
    if (Node)
        Node->SetParent(this);
}

void THierarchyNode::InsertChild(int Index, THierarchyNode *Node)
{
    DispatchTo(Node);
    // SetParent refuses a Node that is this node or one of its ancestors.
    if (!Node || Node->m_parent != this)
        return;
    const auto from = std::find(m_children.begin(), m_children.end(), Node);
    const auto to = m_children.begin() + std::clamp(Index, 0, GetCount() - 1);
    // In [A, B, C], moving A to 2 gives [B, C, A], and moving C to 0 gives [C, A, B].
    if (from < to)
        std::rotate(from, from + 1, to + 1);
    else if (to < from)
        std::rotate(to, from, from + 1);
}

THierarchyNode *THierarchyNode::AddNewChild(const QByteArray &Text, std::shared_ptr<TTagNodeData> Record)
{
    auto *node = new THierarchyNode;
    node->m_text = Text;
    node->m_record = std::move(Record);
    AppendOrphan(node);
    return node;
}

void THierarchyNode::RemoveChild(THierarchyNode *Node)
{
    if (Node)
        Node->SetParent(nullptr);
}

int THierarchyNode::IndexInParent() const
{
    if (!m_parent)
        return -1;
    const auto &siblings = m_parent->m_children;
    return static_cast<int>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}
