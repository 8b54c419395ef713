#pragma once
// TDihotomedCollection: a collection that keeps its items in insertion order
// and, beside them, any number of sorted index lists over the same items,
// searched by key with a binary search. Keys are QVariants: each index has
// its key getter (read from an item) and its compare function.
//
// An item must be taken out of the indexes before it is freed and put back
// whenever its key changes (RemoveFromIndex, change, InsertIntoIndex).

#include <QtCore/QList>
#include <QtCore/QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class TDihotomedCollection;

// An item of a collection. Where it keeps its collection and place is its
// class's choice: TPlacedItem keeps both in the item; items carved from a
// numbered pool find their collection through their block and let the
// collection find their place.
class TCollectionItem
{
public:
    virtual ~TCollectionItem() = default;
    // Position in the collection's insertion order; -1 outside one.
    int Index() const;
    virtual TDihotomedCollection *Collection() const = 0;

protected:
    friend class TDihotomedCollection;
    // The collection took the item at Position, moved it there, or (nullptr,
    // -1) let it go.
    virtual void Placed(TDihotomedCollection *Owner, int Position) = 0;
    // The position the item keeps; -1 when the collection must find it.
    virtual int KnownIndex() const = 0;
};

// An item that keeps its collection and position itself.
template<typename Base = TCollectionItem> class TPlacedItem : public Base
{
public:
    TDihotomedCollection *Collection() const override { return m_collection; }

protected:
    void Placed(TDihotomedCollection *Owner, int Position) override
    {
        m_collection = Owner;
        m_index = Position;
    }
    int KnownIndex() const override { return m_index; }

private:
    TDihotomedCollection *m_collection = nullptr;
    int m_index = -1;
};

class TDihotomedCollection
{
public:
    // Negative, 0 or positive as the item's key is below, equal to or above Key.
    using TKeyCompare = std::function<int(const QVariant &ItemKey, const QVariant &Key)>;
    using TKeyGetter = std::function<QVariant(TCollectionItem *Item)>;
    using TItemFactory = std::function<std::unique_ptr<TCollectionItem>()>;

    struct TIndexRecord
    {
        QList<TCollectionItem *> List;  // the items sorted by this index's key
        int DuplicateMode = 0;          // a search stops at -1 the first, 0 any, 1 the last equal key
        TKeyCompare Compare;
        TKeyGetter KeyGetter;
        TCollectionItem *CurrentItem = nullptr;  // the item the search visits
        // Optional: the same key as an integer read straight from the item,
        // for the common insertion at the end without building QVariants.
        qint64 (*IntKey)(const TCollectionItem *Item) = nullptr;
        // With IntKey, a subclass may set it on an empty collection: while
        // the items stand in ascending key order, as items that take rising
        // ids are added, the index is their order and List stays empty (a
        // pointer less per item). It goes off, List being filled, as soon as
        // an item breaks that order.
        bool FollowsItems = false;
        // While it follows them: the key of the last item when the
        // collection held FollowedCount items, so that an item added at the
        // end is compared without reading the one before it (an item
        // deleted leaves fewer items: the next addition reads it again).
        int FollowedCount = 0;
        qint64 FollowedLast = 0;
    };

    // The subclass fills mode, compare and key getter of each index record.
    TDihotomedCollection(TItemFactory ItemClass, int IndexCount);
    virtual ~TDihotomedCollection();
    TDihotomedCollection(const TDihotomedCollection &) = delete;
    TDihotomedCollection &operator=(const TDihotomedCollection &) = delete;

    int Count() const { return static_cast<int>(m_numbering.ItemOf ? numberCount() : m_items.size()); }
    // Throws std::out_of_range for an index outside the items.
    TCollectionItem *Items(int Index) const
    {
        if (!m_numbering.ItemOf)
            return m_items.at(size_t(Index)).get();
        if (Index < 0 || size_t(Index) >= numberCount())
            throw std::out_of_range("TDihotomedCollection::Items");
        return m_numbering.ItemOf(numberAt(size_t(Index)));
    }
    // The item's position in the insertion order; -1 when it is not here.
    int IndexOf(const TCollectionItem *Item) const;
    int IndexCount() const { return static_cast<int>(m_indexes.size()); }
    // List filled first when the index followed the items.
    TIndexRecord &Indexes(int IndexNo);
    // The index's size and its item at a position, without filling List.
    int IndexSize(int IndexNo) const;
    TCollectionItem *IndexItem(int IndexNo, int Position) const;

    // A new item, inserted into every index.
    TCollectionItem *Add();
    // The same with an item the caller made (of the collection's item class).
    // A numbered collection throws std::logic_error for an item that does
    // not name it as its collection once placed (one made for another).
    TCollectionItem *Add(std::unique_ptr<TCollectionItem> Item);
    // Removed from every index, then deleted.
    void Delete(int Index);
    // Every item deleted, the indexes emptied.
    void Clear();
    void InsertIntoIndex(int ItemIndex, int IndexNo);
    void RemoveFromIndex(int ItemIndex, int IndexNo);
    // Binary search: Position is where the key is (or would be inserted);
    // ItemIndex the collection index of the item found, -1 when none. A
    // failing getter or compare gives not found and position -1.
    bool FindInIndex(const QVariant &Key, int IndexNo, int &ItemIndex, int &Position);

protected:
    // Items that a pool numbers (never 0) and that the collection still
    // owns (it deletes them): it keeps their 32-bit numbers instead of a
    // pointer each. Set on an empty collection, by the subclass's constructor.
    struct TNumbering
    {
        std::uint32_t (*NumberOf)(const TCollectionItem *Item) = nullptr;
        TCollectionItem *(*ItemOf)(std::uint32_t Number) = nullptr;
        // Optional: the number of the Index-th slot that the pool gave for
        // this collection (Context names them), 0 past them. While the items
        // are those slots in their order, as additions alone give them, no
        // list is kept at all.
        std::uint32_t (*SlotNumber)(const void *Context, size_t Index) = nullptr;
        const void *Context = nullptr;
    };
    void SetNumbering(TNumbering Numbering)
    {
        m_numbering = Numbering;
        m_inSlotOrder = Numbering.SlotNumber != nullptr;
    }
    // Whether the items are still the pool's slots in the order it gave them.
    bool InSlotOrder() const { return m_inSlotOrder; }

private:
    // Numbers in chunks of 128 KiB that never move: no copy as the list
    // grows, and each chunk is a mapping of its own from the model's heap
    // (not from whichever thread's arena added the item), unmapped when the
    // list shrinks.
    class TNumberChunks
    {
    public:
        static constexpr unsigned kBits = 15;
        static constexpr size_t kChunk = size_t(1) << kBits;
        static constexpr size_t kChunkBytes = kChunk * sizeof(std::uint32_t);
        size_t size() const { return m_size; }
        std::uint32_t at(size_t Index) const { return m_chunks[Index >> kBits][Index & (kChunk - 1)]; }
        void push_back(std::uint32_t Number);
        void erase(size_t Index);
        void clear();

    private:
        std::uint32_t &slot(size_t Index) { return m_chunks[Index >> kBits][Index & (kChunk - 1)]; }
        struct TRelease
        {
            void operator()(std::uint32_t *Chunk) const;
        };
        std::vector<std::unique_ptr<std::uint32_t[], TRelease>> m_chunks;
        size_t m_size = 0;
    };

    // Before an index list fills up: room for as many again, mapped at once.
    void growAhead();
    // List := the items in their order, but Except; FollowsItems off.
    void materialize(TIndexRecord &Index, int Except = -1);
    // Every item deleted (the indexes left as they are).
    void deleteItems();
    size_t numberCount() const { return m_inSlotOrder ? m_slotCount : m_numbers.size(); }
    std::uint32_t numberAt(size_t Index) const
    {
        return m_inSlotOrder ? m_numbering.SlotNumber(m_numbering.Context, Index) : m_numbers.at(Index);
    }
    // The numbers listed: the items are no longer the pool's slots in order.
    void leaveSlotOrder();

    TItemFactory m_itemClass;
    TNumbering m_numbering;
    std::vector<std::unique_ptr<TCollectionItem>> m_items;  // without numbering
    TNumberChunks m_numbers;                                 // with numbering, out of slot order
    bool m_inSlotOrder = false;
    size_t m_slotCount = 0;
    std::vector<TIndexRecord> m_indexes;
};

// The 16-bit dataset version of the session files: Major * 256 + Minor.
quint16 MakeWrappedVersion(quint8 Major, quint8 Minor);
