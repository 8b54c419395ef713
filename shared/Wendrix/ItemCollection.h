#pragma once
// The common part of the stored collections: owned items in order, each item
// created with a pointer to its collection (Derived *), and the
// serializer's view of them. Derived supplies Add(), which may initialise
// the new item (the report archive numbers it).

#include "platform/docfile/DocFiler.h"

#include <QtCore/QtGlobal>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zb::wendrix {

template<class Derived, class Item>
class ItemCollection : public zb::platform::DocCollection
{
public:
    int Count() const { return int(m_items.size()); }

    // Out of range is a caller's error and throws std::out_of_range.
    Item *at(int index) const
    {
        if (index < 0 || index >= Count())
            throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
        return m_items[size_t(index)].get();
    }

    void Delete(int index)
    {
        at(index);
        m_items.erase(m_items.begin() + index);
        ++m_generation;
    }

    void Clear()
    {
        m_items.clear();
        ++m_generation;
    }

    // Replaces the items with copies of Source's.
    void Assign(const Derived &Source)
    {
        if (&Source == this)
            return;
        Clear();
        for (const auto &item : Source.m_items)
            append()->Assign(*item);
    }

    int IndexOf(const Item *item) const
    {
        for (size_t i = 0; i < m_items.size(); ++i) {
            if (m_items[i].get() == item)
                return int(i);
        }
        return -1;
    }

    // Changes whenever items are added or removed; references that items
    // remember into their collection are re-taken when it moved on.
    quint64 generation() const { return m_generation; }

    int docCount() const override { return Count(); }
    zb::platform::DocPersistent &docItem(int index) override { return *at(index); }
    void docClear() override { Clear(); }
    zb::platform::DocPersistent &docAdd() override { return *static_cast<Derived *>(this)->Add(); }
    std::unique_ptr<zb::platform::DocPersistent> docScratchItem() const override
    {
        return std::make_unique<Item>(nullptr);
    }

protected:
    Item *append()
    {
        m_items.push_back(std::make_unique<Item>(static_cast<Derived *>(this)));
        ++m_generation;
        return m_items.back().get();
    }

    std::vector<std::unique_ptr<Item>> m_items;
    quint64 m_generation = 0;
};

} // namespace zb::wendrix
