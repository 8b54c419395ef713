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

#include <functional>
#include <memory>
#include <vector>

class TDihotomedCollection;

class TCollectionItem
{
public:
    virtual ~TCollectionItem() = default;
    // Position in the collection's insertion order.
    int Index() const { return m_index; }
    TDihotomedCollection *Collection() const { return m_collection; }

private:
    friend class TDihotomedCollection;
    // The index last: a subclass's first small member fills the rest of its word.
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
    };

    // The subclass fills mode, compare and key getter of each index record.
    TDihotomedCollection(TItemFactory ItemClass, int IndexCount);
    virtual ~TDihotomedCollection();
    TDihotomedCollection(const TDihotomedCollection &) = delete;
    TDihotomedCollection &operator=(const TDihotomedCollection &) = delete;

    int Count() const { return static_cast<int>(m_items.size()); }
    TCollectionItem *Items(int Index) const { return m_items.at(Index).get(); }
    int IndexCount() const { return static_cast<int>(m_indexes.size()); }
    // List filled first when the index followed the items.
    TIndexRecord &Indexes(int IndexNo);
    // The index's size and its item at a position, without filling List.
    int IndexSize(int IndexNo) const;
    TCollectionItem *IndexItem(int IndexNo, int Position) const;

    // A new item, inserted into every index.
    TCollectionItem *Add();
    // The same with an item the caller made (of the collection's item class).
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

private:
    // Before a list fills up: room for as many again, mapped at once.
    void growAhead();
    // List := the items in their order, but Except; FollowsItems off.
    void materialize(TIndexRecord &Index, int Except = -1);

    TItemFactory m_itemClass;
    std::vector<std::unique_ptr<TCollectionItem>> m_items;
    std::vector<TIndexRecord> m_indexes;
};

// The 16-bit dataset version of the session files: Major * 256 + Minor.
quint16 MakeWrappedVersion(quint8 Major, quint8 Minor);
