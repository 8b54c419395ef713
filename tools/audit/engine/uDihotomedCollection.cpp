/*
 * Keeps items in insertion order and maintains sorted indexes over them, trying to spend no memory
 * where the order already says everything. Items are owned either through pointers or, once a
 * subclass sets numbering, through pool numbers, which are not even listed while they match the
 * pool's slot order. An index likewise stays empty while keys rise with the items. Add stores the
 * item first and then places it in each index, Delete works the other way round, and
 * InsertIntoIndex and FindInIndex share one binary search, so stored order and search order agree.
 */
#include "tools/audit/engine/uDihotomedCollection.h"

#include "platform/core/Prefault.h"
#include "tools/audit/engine/ModelHeap.h"

#include <algorithm>

// A negative IndexCount gives a collection without indexes.
TDihotomedCollection::TDihotomedCollection(TItemFactory ItemClass, int IndexCount)
    : m_itemClass(std::move(ItemClass)), m_indexes(static_cast<size_t>(std::max(0, IndexCount)))
{
}

// Runs after the subclass's own members are gone, so ItemOf, SlotNumber and its Context must still
// work here unless the subclass has already cleared the collection.
TDihotomedCollection::~TDihotomedCollection()
{
    for (TIndexRecord &index : m_indexes)
        index.List.clear();
    deleteItems();
}

int TCollectionItem::Index() const
{
    // An item that keeps no position answers -1 and is looked up by IndexOf, which can mean a scan
    // of the whole collection.
    const int known = KnownIndex();
    if (known >= 0)
        return known;
    const TDihotomedCollection *collection = Collection();
    return collection ? collection->IndexOf(this) : -1;
}

void TDihotomedCollection::TNumberChunks::TRelease::operator()(std::uint32_t *Chunk) const
{
    zb::audit::ModelHeap::release(Chunk, kChunkBytes);
}

void TDihotomedCollection::TNumberChunks::push_back(std::uint32_t Number)
{
    // True only when every chunk is full: with one chunk, the number after the 32768th allocates
    // the second. Numbers already stored stay where they are.
    if (m_size == m_chunks.size() << kBits) {
        std::unique_ptr<std::uint32_t[], TRelease> chunk(
            static_cast<std::uint32_t *>(zb::audit::ModelHeap::allocate(kChunkBytes)));
        m_chunks.push_back(std::move(chunk));
    }
    slot(m_size++) = Number;
}

// Index must be below size(). The later numbers move down one place, across chunk borders too.
void TDihotomedCollection::TNumberChunks::erase(size_t Index)
{
    for (size_t i = Index; i + 1 < m_size; ++i)
        slot(i) = at(i + 1);
    --m_size;
    // Rounds up to the chunks still needed: at 32768 numbers (32768 + 32767) >> 15 is 1, so a
    // second chunk is released; at 0 numbers none is kept.
    while (m_chunks.size() > (m_size + kChunk - 1) >> kBits)
        m_chunks.pop_back();
}

void TDihotomedCollection::TNumberChunks::clear()
{
    m_chunks.clear();
    m_size = 0;
}

void TDihotomedCollection::deleteItems()
{
    if (m_numbering.ItemOf) {
        // The count and numbers are read while the items go, so both are reset only after the
        // loop. An emptied collection starts in slot order again when the pool offers SlotNumber.
        for (size_t i = 0; i < numberCount(); ++i)
            delete m_numbering.ItemOf(numberAt(i));
        m_numbers.clear();
        m_slotCount = 0;
        m_inSlotOrder = m_numbering.SlotNumber != nullptr;
    }
    m_items.clear();
}

void TDihotomedCollection::leaveSlotOrder()
{
    if (!m_inSlotOrder)
        return;
    // m_numbers is empty while slot order holds, so this lists every item once. The flag and
    // m_slotCount change last because they describe the items until the copy is complete.
    for (size_t i = 0; i < m_slotCount; ++i)
        m_numbers.push_back(m_numbering.SlotNumber(m_numbering.Context, i));
    m_inSlotOrder = false;
    m_slotCount = 0;
}

int TDihotomedCollection::IndexOf(const TCollectionItem *Item) const
{
    if (!Item)
        return -1;
    // An index that follows the items has their keys ascending.
    for (const TIndexRecord &index : m_indexes) {
        // The keys rise strictly here, so at most one place can hold the key. Another item at that
        // place means Item is not in this collection, and no slower search is needed.
        if (!index.FollowsItems || !index.IntKey)
            continue;
        const qint64 key = index.IntKey(Item);
        int lo = 0, hi = Count() - 1;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            const qint64 k = index.IntKey(Items(mid));
            if (k < key)
                lo = mid + 1;
            else if (k > key)
                hi = mid - 1;
            else
                return Items(mid) == Item ? mid : -1;
        }
        return -1;
    }
    if (m_numbering.NumberOf) {
        // From the back: the item asked for is most often the one just added.
        const std::uint32_t number = m_numbering.NumberOf(Item);
        for (size_t i = numberCount(); i-- > 0;) {
            if (numberAt(i) == number)
                return int(i);
        }
        return -1;
    }
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].get() == Item)
            return int(i);
    }
    return -1;
}

void TDihotomedCollection::growAhead()
{
    // Lists of millions of items: doubling lists would otherwise meet a
    // page fault every 512 items.
    constexpr qsizetype kFirst = 64;
    for (TIndexRecord &index : m_indexes) {
        // Only a full list grows: 64 places at first, then 128, 256 and so on. An index that
        // follows the items has no list to grow.
        if (index.FollowsItems || index.List.size() < index.List.capacity())
            continue;
        index.List.reserve(std::max(kFirst, index.List.capacity() * 2));
        zb::platform::prefault(index.List.data() + index.List.size(),
                               size_t(index.List.capacity() - index.List.size()) * sizeof(TCollectionItem *));
    }
}

// The caller may read or change List, so it has to be real. From then on the index no longer
// follows the items; IndexSize and IndexItem read it without that cost.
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

// The items stand in key order, so appending them gives a sorted list without a comparison. Except
// leaves out the item that broke the order, which InsertIntoIndex then places itself.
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
    return Add(m_itemClass ? m_itemClass() : std::make_unique<TPlacedItem<>>());
}

TCollectionItem *TDihotomedCollection::Add(std::unique_ptr<TCollectionItem> Item)
{
    growAhead();
    const int position = Count();
    TCollectionItem *raw = Item.get();
    if (m_numbering.NumberOf) {
        // The collection deletes what it numbers: an item made in another
        // collection's blocks, or in none, would be listed here and never
        // found or freed through it.
        raw->Placed(this, position);
        if (raw->Collection() != this) {
            raw->Placed(nullptr, -1);
            throw std::logic_error("TDihotomedCollection::Add: an item of another collection");
        }
        const std::uint32_t number = m_numbering.NumberOf(raw);
        // SlotNumber gives 0 past the pool's slots and no item has number 0, so an item that is
        // not the next slot always differs. The earlier items are then listed before this number
        // is appended.
        if (m_inSlotOrder && number != m_numbering.SlotNumber(m_numbering.Context, m_slotCount))
            leaveSlotOrder();
        if (m_inSlotOrder)
            ++m_slotCount;
        else
            m_numbers.push_back(number);
        // Ownership passes only once the number is recorded; an exception before this point still
        // deletes the item.
        Item.release();
    } else {
        m_items.push_back(std::move(Item));
        raw->Placed(this, position);
    }
    for (int i = 0; i < IndexCount(); ++i) {
        TIndexRecord &index = m_indexes[size_t(i)];
        if (index.FollowsItems && index.IntKey) {
            const qint64 key = index.IntKey(raw);
            // FollowedLast is trusted only if it was taken at the present count. With
            // FollowedCount 5 and one item deleted, position is 4, so InsertIntoIndex reads the
            // previous item's key instead.
            if (index.FollowedCount != position || (position > 0 && !(index.FollowedLast < key)))
                InsertIntoIndex(position, i);
            // InsertIntoIndex may have switched the index to a real list. It has placed the item
            // by then, so the loop must go on without inserting it again.
            if (index.FollowsItems) {
                index.FollowedCount = position + 1;
                index.FollowedLast = key;
            }
            continue;
        }
        InsertIntoIndex(position, i);
    }
    return raw;
}

void TDihotomedCollection::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    // The indexes come first because RemoveFromIndex finds the item through its position, which is
    // lost once the item is taken out.
    for (int i = 0; i < IndexCount(); ++i) {
        // The items' order without the item is still the index's.
        if (!m_indexes[size_t(i)].FollowsItems)
            RemoveFromIndex(Index, i);
    }
    if (m_numbering.NumberOf) {
        TCollectionItem *item = Items(Index);
        // Erasing needs a real list, as slot order cannot express a gap. The item is fetched
        // before this, while its number can still be read.
        leaveSlotOrder();
        m_numbers.erase(size_t(Index));
        delete item;
    } else {
        m_items.erase(m_items.begin() + Index);
    }
    // The items of a collection are of one class: the places move only
    // where the items keep them.
    if (Index < Count() && Items(Index)->KnownIndex() >= 0) {
        // After deleting place 2 of 5, the items at 3 and 4 are told 2 and 3.
        for (int i = Index; i < Count(); ++i)
            Items(i)->Placed(this, i);
    }
}

void TDihotomedCollection::Clear()
{
    for (TIndexRecord &index : m_indexes) {
        index.List.clear();
        // It may point to an item that is about to be deleted.
        index.CurrentItem = nullptr;
    }
    deleteItems();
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
    // Equal keys do not take this shortcut; their place depends on DuplicateMode and is left to
    // the search.
    if (index.IntKey && !index.List.isEmpty() && index.IntKey(index.List.last()) < index.IntKey(item)) {
        index.List.append(item);
        return;
    }
    int found = -1, position = -1;
    QVariant key;
    try {
        key = index.KeyGetter(item);
    } catch (...) {
        // An item whose key cannot be read is still listed, at the end, so that RemoveFromIndex
        // can find it later.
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
    // -1 means that a getter or compare failed during the search; the item then goes to the end.
    if (position < 0 || position > index.List.size())
        position = static_cast<int>(index.List.size());
    index.List.insert(position, item);
}

void TDihotomedCollection::RemoveFromIndex(int ItemIndex, int IndexNo)
{
    TIndexRecord &index = m_indexes.at(static_cast<size_t>(IndexNo));
    // Once an item is out of the index, the items' order no longer describes it, so the list is
    // filled before the removal. removeOne goes by pointer and works even if the key has changed.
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
                // For key 3 in 1, 3, 3, 5, mode -1 keeps going left and gives position 1, mode 1
                // keeps going right and gives 2, and mode 0 ends at the first hit, 1, by making
                // the range empty.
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
        // Without a hit, lo is the first place with a greater key: 25 in 10, 20, 30 gives 2. In
        // mode 1 a hit leaves lo one past the last equal key.
        Position = (index.DuplicateMode > 0 && found) ? lo - 1 : lo;
        if (found)
            ItemIndex = index.FollowsItems ? Position : IndexItem(IndexNo, Position)->Index();
        return found;
    } catch (...) {
        ItemIndex = -1;
        Position = -1;
        return false;
    }
}

// Every pair fits: 3 and 2 give 770, 255 and 255 give 65535.
quint16 MakeWrappedVersion(quint8 Major, quint8 Minor) { return static_cast<quint16>(Major * 256 + Minor); }
