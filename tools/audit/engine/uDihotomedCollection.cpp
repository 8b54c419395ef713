#include "tools/audit/engine/uDihotomedCollection.h"

#include "platform/core/Prefault.h"

#include <iterator>

TDihotomedCollection::TDihotomedCollection(TItemFactory ItemClass, int IndexCount)
    : m_itemClass(std::move(ItemClass)), m_indexes(static_cast<size_t>(std::max(0, IndexCount)))
{
}

TDihotomedCollection::~TDihotomedCollection()
{
    for (TIndexRecord &index : m_indexes)
        index.List.clear();
    m_items.clear();
}

void TDihotomedCollection::growAhead()
{
    // Collections of links hold millions of items: doubling lists would
    // otherwise meet a page fault every 512 items.
    constexpr size_t kFirst = 64;
    if (m_items.size() == m_items.capacity()) {
        std::vector<std::unique_ptr<TCollectionItem>> bigger;
        bigger.reserve(std::max(kFirst, m_items.capacity() * 2));
        zb::platform::prefault(bigger.data(), bigger.capacity() * sizeof(bigger[0]));
        bigger.insert(bigger.end(), std::make_move_iterator(m_items.begin()), std::make_move_iterator(m_items.end()));
        m_items.swap(bigger);
    }
    for (TIndexRecord &index : m_indexes) {
        if (index.FollowsItems || index.List.size() < index.List.capacity())
            continue;
        index.List.reserve(std::max(qsizetype(kFirst), index.List.capacity() * 2));
        zb::platform::prefault(index.List.data() + index.List.size(),
                               size_t(index.List.capacity() - index.List.size()) * sizeof(TCollectionItem *));
    }
}

TDihotomedCollection::TIndexRecord &TDihotomedCollection::Indexes(int IndexNo)
{
    TIndexRecord &index = m_indexes.at(size_t(IndexNo));
    if (index.FollowsItems)
        materialize(index);
    return index;
}

int TDihotomedCollection::IndexSize(int IndexNo) const
{
    const TIndexRecord &index = m_indexes.at(size_t(IndexNo));
    return index.FollowsItems ? Count() : int(index.List.size());
}

TCollectionItem *TDihotomedCollection::IndexItem(int IndexNo, int Position) const
{
    const TIndexRecord &index = m_indexes.at(size_t(IndexNo));
    return index.FollowsItems ? Items(Position) : index.List.at(Position);
}

void TDihotomedCollection::materialize(TIndexRecord &Index, int Except)
{
    Index.FollowsItems = false;
    Index.List.clear();
    Index.List.reserve(Count());
    for (int i = 0; i < Count(); ++i) {
        if (i != Except)
            Index.List.append(Items(i));
    }
}

TCollectionItem *TDihotomedCollection::Add()
{
    return Add(m_itemClass ? m_itemClass() : std::make_unique<TCollectionItem>());
}

TCollectionItem *TDihotomedCollection::Add(std::unique_ptr<TCollectionItem> Item)
{
    growAhead();
    std::unique_ptr<TCollectionItem> item = std::move(Item);
    item->m_collection = this;
    item->m_index = Count();
    TCollectionItem *raw = item.get();
    m_items.push_back(std::move(item));
    for (int i = 0; i < IndexCount(); ++i)
        InsertIntoIndex(raw->m_index, i);
    return raw;
}

void TDihotomedCollection::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    for (int i = 0; i < IndexCount(); ++i) {
        // The items' order without the item is still the index's.
        if (!m_indexes[size_t(i)].FollowsItems)
            RemoveFromIndex(Index, i);
    }
    m_items.erase(m_items.begin() + Index);
    for (int i = Index; i < Count(); ++i)
        m_items[static_cast<size_t>(i)]->m_index = i;
}

void TDihotomedCollection::Clear()
{
    for (TIndexRecord &index : m_indexes) {
        index.List.clear();
        index.CurrentItem = nullptr;
    }
    m_items.clear();
}

void TDihotomedCollection::InsertIntoIndex(int ItemIndex, int IndexNo)
{
    TIndexRecord &index = m_indexes.at(static_cast<size_t>(IndexNo));
    TCollectionItem *item = Items(ItemIndex);
    if (index.FollowsItems) {
        // The last item, above the one before it: still the items' order.
        if (ItemIndex == Count() - 1 && (ItemIndex == 0 || index.IntKey(Items(ItemIndex - 1)) < index.IntKey(item)))
            return;
        materialize(index, ItemIndex);
    }
    if (index.IntKey && !index.List.isEmpty() && index.IntKey(index.List.last()) < index.IntKey(item)) {
        index.List.append(item);
        return;
    }
    int found = -1, position = -1;
    QVariant key;
    try {
        key = index.KeyGetter(item);
    } catch (...) {
        index.List.append(item);
        return;
    }
    // Keys that come in order (ascending ids) go to either end without a
    // search; the place is the one the search would give.
    const qsizetype count = index.List.size();
    try {
        if (count > 0 && index.Compare(index.KeyGetter(index.List.last()), key) < 0) {
            index.List.append(item);
            return;
        }
        if (count > 0 && index.Compare(index.KeyGetter(index.List.first()), key) > 0) {
            index.List.prepend(item);
            return;
        }
    } catch (...) {
    }
    FindInIndex(key, IndexNo, found, position);
    if (position < 0 || position > index.List.size())
        position = static_cast<int>(index.List.size());
    index.List.insert(position, item);
}

void TDihotomedCollection::RemoveFromIndex(int ItemIndex, int IndexNo)
{
    TIndexRecord &index = m_indexes.at(static_cast<size_t>(IndexNo));
    if (index.FollowsItems)
        materialize(index);
    index.List.removeOne(Items(ItemIndex));
}

bool TDihotomedCollection::FindInIndex(const QVariant &Key, int IndexNo, int &ItemIndex, int &Position)
{
    TIndexRecord &index = m_indexes.at(static_cast<size_t>(IndexNo));
    ItemIndex = -1;
    Position = -1;
    bool found = false;
    try {
        int lo = 0;
        int hi = IndexSize(IndexNo) - 1;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            index.CurrentItem = IndexItem(IndexNo, mid);
            const int c = index.Compare(index.KeyGetter(index.CurrentItem), Key);
            if (c < 0) {
                lo = mid + 1;
            } else if (c > 0) {
                hi = mid - 1;
            } else {
                found = true;
                if (index.DuplicateMode < 0) {
                    hi = mid - 1;
                } else if (index.DuplicateMode == 0) {
                    lo = mid;
                    hi = mid - 1;
                } else {
                    lo = mid + 1;
                }
            }
        }
        Position = (index.DuplicateMode > 0 && found) ? lo - 1 : lo;
        if (found)
            ItemIndex = IndexItem(IndexNo, Position)->Index();
        return found;
    } catch (...) {
        ItemIndex = -1;
        Position = -1;
        return false;
    }
}

quint16 MakeWrappedVersion(quint8 Major, quint8 Minor) { return static_cast<quint16>(Major * 256 + Minor); }
