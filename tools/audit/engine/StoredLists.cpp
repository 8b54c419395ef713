#include "tools/audit/engine/StoredLists.h"

#include "tools/audit/engine/ModelHeap.h"

#include <QtCore/QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstring>
#include <stdexcept>

namespace zb::audit {

namespace {

// Names most records use, kept as an index instead of their text. A name
// given in another case is kept as its own text.
constexpr QStringView kKnownNames[] = {u"META", u"ANCHORS", u"WAITEDANCHORS", u"MYATTR", u"LINKATTR"};
// Below it a number takes one unit: the flag of the first says a second
// follows with the bits from 15 up.
constexpr std::uint32_t kOneUnit = 0x8000;
// Lengths and counts stay below it so that a length with its flag bit
// still fits two units.
constexpr size_t kMaxNumber = size_t(1) << 30;

std::uint32_t readNumber(const char16_t *&At)
{
    std::uint32_t value = *At++;
    if (value & kOneUnit)
        value = (value & (kOneUnit - 1)) | (std::uint32_t(*At++) << 15);
    return value;
}

char16_t *writeNumber(char16_t *At, std::uint32_t Value)
{
    if (Value < kOneUnit) {
        *At++ = char16_t(Value);
    } else {
        *At++ = char16_t(kOneUnit | (Value & (kOneUnit - 1)));
        *At++ = char16_t(Value >> 15);
    }
    return At;
}

size_t numberUnits(size_t Value) { return Value < kOneUnit ? 1 : 2; }

// An item's word: its length from bit 2 up, bit 1 narrow, bit 0 null.
constexpr std::uint32_t kNarrowItem = 2;
// Items stay below it so that their word fits two units.
constexpr size_t kMaxItem = size_t(1) << 28;

// The units an item's text takes after its word.
size_t itemUnits(std::uint32_t Word) { return (Word & kNarrowItem) ? ((Word >> 2) + 1) / 2 : Word >> 2; }

// A null item has no units: the null flag with units marks an item whose
// text goes on with the end of its owner's address, its count after them.
bool tailItem(std::uint32_t Word) { return (Word & 1) && (Word >> 2); }

// Past an item, its word and all.
const char16_t *skipItem(const char16_t *At)
{
    const std::uint32_t word = readNumber(At);
    At += itemUnits(word);
    if (tailItem(word))
        readNumber(At);
    return At;
}

// How many of the item's last units end Address too (at most all but one,
// so that the item keeps a unit of its own); 0 when fewer than the least
// worth keeping as a count.
qsizetype tailUnits(QStringView Item, QStringView Address)
{
    const qsizetype most = std::min(Item.size() - 1, Address.size());
    qsizetype n = 0;
    while (n < most && Item[Item.size() - 1 - n] == Address[Address.size() - 1 - n])
        ++n;
    return n >= StoredLists::kLeastTail ? n : 0;
}

std::atomic<StoredLists::OwnerTail> gOwnerTail{nullptr};

// A block starts with its list count, shifted, and a flag: its owner's
// number follows in two units.
struct BlockHead
{
    std::uint32_t lists = 0;
    std::uint32_t owner = 0;
    const char16_t *first = nullptr;  // the first list
};

BlockHead headOf(const char16_t *Block)
{
    BlockHead head;
    if (!Block)
        return head;
    const char16_t *at = Block;
    const std::uint32_t word = readNumber(at);
    head.lists = word >> 1;
    if (word & 1) {
        head.owner = std::uint32_t(at[0]) | (std::uint32_t(at[1]) << 16);
        at += 2;
    }
    head.first = at;
    return head;
}

// Whether an item is kept narrow: an empty one never is, so that it reads
// back as it always did.
bool keptNarrow(QStringView Item) { return !Item.isEmpty() && QtPrivate::isLatin1(Item); }

size_t checkedItemSize(qsizetype Size)
{
    if (size_t(Size) >= kMaxItem)
        throw std::length_error("property list item too long");
    return size_t(Size);
}

// The units an item takes with its word: Tail of its last units left to
// the owner's address.
size_t itemBlockUnits(const QString &Item, qsizetype Tail)
{
    const QStringView kept = QStringView(Item).first(Item.size() - Tail);
    const size_t size = size_t(kept.size());
    return numberUnits(size << 2) + (keptNarrow(kept) ? (size + 1) / 2 : size) + (Tail ? numberUnits(size_t(Tail)) : 0);
}

// Writes an item's word and text, Tail of its last units as their count.
char16_t *writeItem(char16_t *At, const QString &Item, qsizetype Tail = 0)
{
    const QStringView kept = QStringView(Item).first(Item.size() - Tail);
    const bool narrow = keptNarrow(kept);
    At = writeNumber(At, (std::uint32_t(kept.size()) << 2) | (narrow ? kNarrowItem : 0)
                             | std::uint32_t(Item.isNull() || Tail));
    if (!narrow) {
        if (!kept.isEmpty())
            std::memcpy(At, kept.utf16(), size_t(kept.size()) * sizeof(char16_t));
        At += kept.size();
    } else {
        auto *bytes = reinterpret_cast<unsigned char *>(At);
        for (qsizetype i = 0; i < kept.size(); ++i)
            bytes[i] = static_cast<unsigned char>(kept[i].unicode());
        if (kept.size() % 2)
            bytes[kept.size()] = 0;
        At += (kept.size() + 1) / 2;
    }
    return Tail ? writeNumber(At, std::uint32_t(Tail)) : At;
}

size_t checkedSize(qsizetype Size)
{
    if (size_t(Size) >= kMaxNumber)
        throw std::length_error("property list text too long");
    return size_t(Size);
}

char16_t *writeUnits(char16_t *At, QStringView Text)
{
    if (!Text.isEmpty())
        std::memcpy(At, Text.utf16(), size_t(Text.size()) * sizeof(char16_t));
    return At + Text.size();
}

int knownIndex(QStringView Name)
{
    for (size_t i = 0; i < std::size(kKnownNames); ++i) {
        if (kKnownNames[i] == Name)
            return int(i);
    }
    return -1;
}

// One list of a block as parsed from its first unit.
struct ListRecord
{
    QStringView name;
    std::uint32_t count = 0;
    const char16_t *items = nullptr;
    const char16_t *end = nullptr;
    std::uint32_t owner = 0;

    StoredListView view() const { return StoredListView(items, count, std::uint32_t(end - items), owner); }
};

ListRecord parseList(const char16_t *At, std::uint32_t Owner)
{
    ListRecord r;
    r.owner = Owner;
    const std::uint32_t name = readNumber(At);
    if (name & 1) {
        r.name = kKnownNames[name >> 1];
    } else {
        r.name = QStringView(At, qsizetype(name >> 1));
        At += name >> 1;
    }
    r.count = readNumber(At);
    r.items = At;
    for (std::uint32_t i = 0; i < r.count; ++i)
        At = skipItem(At);
    r.end = At;
    return r;
}

template<typename Visit> void forEachList(const char16_t *Block, Visit &&Visitor)
{
    if (!Block)
        return;
    const BlockHead head = headOf(Block);
    const char16_t *at = head.first;
    for (std::uint32_t i = 0; i < head.lists; ++i) {
        const ListRecord r = parseList(at, head.owner);
        if (!Visitor(r))
            return;
        at = r.end;
    }
}

// The units a block takes, found by reading it through.
size_t blockUnits(const char16_t *Block)
{
    const char16_t *end = headOf(Block).first;
    forEachList(Block, [&](const ListRecord &r) {
        end = r.end;
        return true;
    });
    return size_t(end - Block);
}

} // namespace

// A list of the block being made: the items of an old list copied as they
// stand (none for a new list), then new items (none: nothing added).
struct StoredLists::Entry
{
    QStringView name;
    StoredListView kept;
    const QStringList *items = nullptr;
};

namespace {

using Entries = QVarLengthArray<StoredLists::Entry, 8>;

} // namespace

StoredListView::Item StoredListView::const_iterator::operator*() const
{
    const char16_t *at = m_at;
    const std::uint32_t word = readNumber(at);
    Item item{at, qsizetype(word >> 2), (word & kNarrowItem) != 0, (word & 1) != 0};
    if (tailItem(word)) {
        item.null = false;
        const char16_t *count = at + itemUnits(word);
        item.tail = qsizetype(readNumber(count));
        item.owner = m_owner;
    }
    return item;
}

QString StoredListView::Item::toString() const
{
    if (null)
        return QString();
    QString kept = narrow ? QLatin1StringView(static_cast<const char *>(units), size).toString()
                          : QStringView(static_cast<const char16_t *>(units), size).toString();
    if (tail) {
        const StoredLists::OwnerTail resolve = gOwnerTail.load(std::memory_order_acquire);
        kept += resolve ? resolve(owner, tail) : QString();
    }
    return kept;
}

StoredListView::const_iterator &StoredListView::const_iterator::operator++()
{
    m_at = skipItem(m_at);
    return *this;
}

QStringList StoredListView::toStringList() const
{
    QStringList out;
    out.reserve(m_count);
    for (const Item item : *this)
        out.append(item.toString());
    return out;
}

bool StoredListView::contains(QStringView Text, Qt::CaseSensitivity Cs) const
{
    for (const Item item : *this) {
        if (item.length() == Text.size() && item.visit([&](auto Stored) { return Stored.compare(Text, Cs) == 0; }))
            return true;
    }
    return false;
}

QString StoredListView::valueOf(QStringView Name) const
{
    for (const Item item : *this) {
        QString value;
        const bool found = item.visit([&](auto Text) {
            const qsizetype eq = Text.indexOf(QLatin1Char('='));
            if (eq < 0 || Text.first(eq).compare(Name, Qt::CaseInsensitive) != 0)
                return false;
            value = Text.sliced(eq + 1).toString();
            return true;
        });
        if (found)
            return value;
    }
    return QString();
}

qsizetype StoredLists::listCount() const { return qsizetype(headOf(m_block).lists); }

void StoredLists::setOwnerTail(OwnerTail Resolver) { gOwnerTail.store(Resolver, std::memory_order_release); }

void StoredLists::resolveTails()
{
    if (m_block && headOf(m_block).owner)
        assign(toLists());
}

size_t StoredLists::blockBytes() const
{
    return m_block ? ModelHeap::roundedSize(blockUnits(m_block) * sizeof(char16_t)) : 0;
}

TNamedStringLists StoredLists::toLists() const
{
    TNamedStringLists out;
    out.reserve(listCount());
    forEachList(m_block, [&](const ListRecord &r) {
        out.append({r.name.toString(), std::make_shared<QStringList>(r.view().toStringList())});
        return true;
    });
    return out;
}

QVarLengthArray<StoredLists::NamedView, 8> StoredLists::views() const
{
    QVarLengthArray<NamedView, 8> out;
    forEachList(m_block, [&](const ListRecord &r) {
        out.append({r.name, r.view()});
        return true;
    });
    return out;
}

StoredListView StoredLists::find(QStringView Name) const
{
    StoredListView found;
    forEachList(m_block, [&](const ListRecord &r) {
        if (r.name.compare(Name, Qt::CaseInsensitive) != 0)
            return true;
        found = r.view();
        return false;
    });
    return found;
}

namespace {

Entries oldEntries(const char16_t *Block)
{
    Entries entries;
    forEachList(Block, [&](const ListRecord &r) {
        entries.append({r.name, r.view(), nullptr});
        return true;
    });
    return entries;
}

// Items replace the list named Name (its name kept), or follow the others.
void update(Entries &List, QStringView Name, const QStringList *Items)
{
    for (StoredLists::Entry &e : List) {
        if (e.name.compare(Name, Qt::CaseInsensitive) == 0) {
            e.kept = StoredListView();
            e.items = Items;
            return;
        }
    }
    List.append({Name, StoredListView(), Items});
}

} // namespace

void StoredLists::assign(const TNamedStringLists &Lists)
{
    Entries entries;
    for (const auto &named : Lists)
        update(entries, named.first, named.second.get());
    rebuild(entries.data(), size_t(entries.size()));
}

void StoredLists::merge(const TNamedStringLists &Lists, std::uint32_t Owner, QStringView Address)
{
    Entries entries;
    bool changed = false;
    for (const auto &named : Lists) {
        if (!named.second)
            continue;
        if (!changed)
            entries = oldEntries(m_block);
        changed = true;
        update(entries, named.first, named.second.get());
    }
    if (changed)
        rebuild(entries.data(), size_t(entries.size()), Owner, Owner ? Address : QStringView());
}

void StoredLists::setList(const QString &Name, const QStringList &Items)
{
    Entries entries = oldEntries(m_block);
    update(entries, Name, &Items);
    rebuild(entries.data(), size_t(entries.size()));
}

bool StoredLists::appendOnce(const QString &Name, const QString &Item)
{
    return appendOnce(Name, QStringList{Item}) != 0;
}

qsizetype StoredLists::appendOnce(const QString &Name, const QStringList &Items)
{
    Entries entries = oldEntries(m_block);
    Entry *list = nullptr;
    for (Entry &e : entries) {
        if (e.name.compare(Name, Qt::CaseInsensitive) == 0) {
            list = &e;
            break;
        }
    }
    QStringList added;
    for (const QString &item : Items) {
        if (!(list && list->kept.contains(item)) && !added.contains(item))
            added.append(item);
    }
    if (added.isEmpty())
        return 0;
    if (list)
        list->items = &added;
    else
        entries.append({Name, StoredListView(), &added});
    rebuild(entries.data(), size_t(entries.size()));
    return added.size();
}

bool StoredLists::take(QStringView Name, QStringList *Items)
{
    Entries entries = oldEntries(m_block);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].name.compare(Name, Qt::CaseInsensitive) != 0)
            continue;
        if (Items)
            *Items = entries[i].kept.toStringList();
        entries.remove(i);
        rebuild(entries.data(), size_t(entries.size()));
        return true;
    }
    return false;
}

void StoredLists::clear()
{
    char16_t *old = m_block;
    m_block = nullptr;
    drop(old);
}

void StoredLists::rebuild(const Entry *List, size_t Count, std::uint32_t Owner, QStringView Address)
{
    if (!Count) {
        clear();
        return;
    }
    // Items kept as they stand may end with the owner's address: the new
    // block names the owner the old one did.
    for (size_t i = 0; i < Count && !Owner; ++i) {
        if (List[i].kept.m_units)
            Owner = headOf(m_block).owner;
    }
    // The units each new item leaves to the address, in the order written.
    QVarLengthArray<qsizetype, 16> tails;
    // Every length is checked before anything is written: a number never
    // outgrows its two units.
    size_t total = numberUnits(checkedSize(qsizetype(Count)) << 1) + (Owner ? 2 : 0);
    for (size_t i = 0; i < Count; ++i) {
        const Entry &e = List[i];
        if (knownIndex(e.name) >= 0)
            total += 1;
        else
            total += numberUnits(checkedSize(e.name.size()) << 1) + size_t(e.name.size());
        const qsizetype added = e.items ? e.items->size() : 0;
        total += numberUnits(checkedSize(e.kept.size() + added)) + e.kept.m_units;
        for (qsizetype k = 0; k < added; ++k) {
            const QString &item = e.items->at(k);
            checkedItemSize(item.size());
            const qsizetype tail = Address.isEmpty() ? 0 : tailUnits(item, Address);
            tails.append(tail);
            total += itemBlockUnits(item, tail);
        }
    }
    if (total >= kMaxNumber)
        throw std::length_error("property lists too large");
    auto *block = static_cast<char16_t *>(ModelHeap::allocate(total * sizeof(char16_t)));
    char16_t *at = writeNumber(block, (std::uint32_t(Count) << 1) | (Owner ? 1 : 0));
    if (Owner) {
        *at++ = char16_t(Owner & 0xFFFF);
        *at++ = char16_t(Owner >> 16);
    }
    qsizetype nextTail = 0;
    for (size_t i = 0; i < Count; ++i) {
        const Entry &e = List[i];
        const int known = knownIndex(e.name);
        if (known >= 0) {
            at = writeNumber(at, (std::uint32_t(known) << 1) | 1);
        } else {
            at = writeNumber(at, std::uint32_t(e.name.size()) << 1);
            at = writeUnits(at, e.name);
        }
        const qsizetype added = e.items ? e.items->size() : 0;
        at = writeNumber(at, std::uint32_t(e.kept.size() + added));
        if (e.kept.m_units) {
            std::memcpy(at, e.kept.m_items, e.kept.m_units * sizeof(char16_t));
            at += e.kept.m_units;
        }
        for (qsizetype k = 0; k < added; ++k)
            at = writeItem(at, e.items->at(k), tails[nextTail++]);
    }
    char16_t *old = m_block;
    m_block = block;
    drop(old);
}

void StoredLists::drop(char16_t *Block)
{
    if (Block)
        ModelHeap::release(Block, blockUnits(Block) * sizeof(char16_t));
}

} // namespace zb::audit
