#pragma once
// A URL record's named string lists ("META", "ANCHORS", "MYATTR", ...) in
// one block of the model's heap, made once and replaced whole: a scan keeps
// them for every page, and as lists of shared lists of strings each would
// take five blocks of the workers' heaps with their headers.
//
// The block is 16-bit units: its list count, then per list its name (an
// index of a known name, or its length and units), its item count, then
// per item its length with a null flag and a narrow flag, and its units:
// an item whose units all lie below 256 (anchor names, meta lines: nearly
// all) is narrow, one byte a unit, two to a 16-bit unit. Numbers take one
// unit below 2^15, else two; a block of 2^30 units or more, or an item of
// 2^28 units or more, is refused (std::length_error), so a number never
// outgrows two units. No list means no
// block (nullptr). Names are compared without case; a name is kept as it
// was first given.
//
// A record's lists often end an item with the end of the record's own
// address (the "LINKATTR" line "href=os.html#name" of the link that found
// the record ".../os.html#name"). Merged with its owner's number and address,
// such an item keeps the units before that end and the end's length alone;
// the block then starts with its owner's number, and readers get the end
// from the owner's address through the resolver the model sets
// (setOwnerTail). An owner whose address changes resolves its items first
// (resolveTails).
//
// Readers hold the owner's lock for reading and writers for writing: a
// writer releases the old block at once. Views are valid while the block
// lives; texts handed out are copies.

#include "tools/audit/engine/AuditUtils.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>
#include <QtCore/QVarLengthArray>

#include <cstdint>
#include <utility>

namespace zb::audit {

// One list of a block, read in place.
class StoredListView
{
public:
    struct Item
    {
        const void *units = nullptr;
        qsizetype size = 0;  // the units kept in the block
        bool narrow = false;  // one byte a unit
        bool null = false;
        // The units that follow from the end of the owner's address.
        qsizetype tail = 0;
        std::uint32_t owner = 0;
        qsizetype length() const { return size + tail; }
        QString toString() const;
        // Visitor called with the text as a QLatin1StringView or a QStringView.
        template<typename Visitor> decltype(auto) visit(Visitor &&Visit) const
        {
            if (tail) {
                const QString whole = toString();
                return Visit(QStringView(whole));
            }
            if (narrow)
                return Visit(QLatin1StringView(static_cast<const char *>(units), size));
            return Visit(QStringView(static_cast<const char16_t *>(units), size));
        }
    };

    class const_iterator
    {
    public:
        const_iterator(const char16_t *At, std::uint32_t Owner) : m_at(At), m_owner(Owner) {}
        Item operator*() const;
        const_iterator &operator++();
        bool operator==(const const_iterator &Other) const { return m_at == Other.m_at; }

    private:
        const char16_t *m_at;
        std::uint32_t m_owner;
    };

    StoredListView() = default;
    StoredListView(const char16_t *Items, std::uint32_t Count, std::uint32_t Units, std::uint32_t Owner = 0)
        : m_items(Items), m_count(Count), m_units(Units), m_owner(Owner)
    {
    }

    // No list of that name (an empty list is valid).
    bool isNull() const { return !m_items; }
    qsizetype size() const { return m_count; }
    bool isEmpty() const { return !m_count; }
    const_iterator begin() const { return const_iterator(m_items, m_owner); }
    const_iterator end() const { return const_iterator(m_items + m_units, m_owner); }

    QStringList toStringList() const;
    bool contains(QStringView Text, Qt::CaseSensitivity Cs = Qt::CaseSensitive) const;
    // The text after "=" of the first item whose part before "=" is Name
    // (no case); a null text when there is none.
    QString valueOf(QStringView Name) const;

private:
    friend class StoredLists;
    const char16_t *m_items = nullptr;
    std::uint32_t m_count = 0;
    std::uint32_t m_units = 0;
    std::uint32_t m_owner = 0;
};

class StoredLists
{
public:
    StoredLists() = default;
    ~StoredLists() { drop(m_block); }
    StoredLists(const StoredLists &) = delete;
    StoredLists &operator=(const StoredLists &) = delete;

    bool isEmpty() const { return !m_block; }
    qsizetype listCount() const;
    // Copies, in the caller's heap, in the lists' order.
    TNamedStringLists toLists() const;
    // The lists with their names, in their order, read in place.
    using NamedView = std::pair<QStringView, StoredListView>;
    QVarLengthArray<NamedView, 8> views() const;
    StoredListView find(QStringView Name) const;

    // The lists become Lists (a null list stands for an empty one; of two
    // lists of one name the later one's items are kept).
    void assign(const TNamedStringLists &Lists);
    // Each non-null list of Lists replaces the one of its name, or follows
    // the others when there is none: one new block for all of them. Owner
    // (not 0) and its Address: an item that ends with at least kLeastTail
    // units of the address's end keeps them as their count.
    void merge(const TNamedStringLists &Lists, std::uint32_t Owner = 0, QStringView Address = {});
    static constexpr qsizetype kLeastTail = 8;
    // Items that end with the owner's address get those units in full, so
    // that the address may change; under the owner's write lock.
    void resolveTails();
    // The last Units of the address of the owner of that number; set once
    // by the model whose records own lists.
    using OwnerTail = QString (*)(std::uint32_t Owner, qsizetype Units);
    static void setOwnerTail(OwnerTail Resolver);
    void setList(const QString &Name, const QStringList &Items);
    // Item follows the items of the list of that name (a new list when
    // there is none) unless the list holds it already (case-sensitive):
    // false then. The old items are copied as they stand, not one by one.
    bool appendOnce(const QString &Name, const QString &Item);
    // The same for several items at once, with one new block: an item the
    // list holds, or one met before among Items, is left out. How many were
    // added.
    qsizetype appendOnce(const QString &Name, const QStringList &Items);
    // Removes the list of that name; false when there is none. Its items go
    // to Items when given.
    bool take(QStringView Name, QStringList *Items = nullptr);
    void clear();
    // The bytes the block takes in the model's heap (0 for none).
    size_t blockBytes() const;

    // A list of a block being made (opaque to callers).
    struct Entry;

private:
    void rebuild(const Entry *Entries, size_t Count, std::uint32_t Owner = 0, QStringView Address = {});
    static void drop(char16_t *Block);

    char16_t *m_block = nullptr;
};

} // namespace zb::audit
