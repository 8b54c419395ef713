#include "tools/audit/engine/StoredLists.h"

#include "tools/audit/engine/ModelHeap.h"

#include <QtCore/QVarLengthArray>

#include <iterator>
#include <limits>
#include <stdexcept>

namespace zb::audit {

namespace {

// Names most records use, kept as an index instead of their text. A name
// given in another case is kept as its own text.
constexpr QStringView kKnownNames[] = {u"META", u"ANCHORS", u"WAITEDANCHORS", u"MYATTR", u"LINKATTR"};
constexpr std::uint32_t kKnownFlag = 0x80000000u;
constexpr size_t kHeaderBytes = 8;     // the block's size, its list count
constexpr size_t kListHeaderBytes = 8;  // after the name: item count, items' bytes
constexpr size_t kWordBytes = 4;

// Words sit at any even offset: units are two bytes each.
std::uint32_t readWord(const unsigned char *At)
{
    std::uint32_t value;
    std::memcpy(&value, At, sizeof value);
    return value;
}

unsigned char *writeWord(unsigned char *At, std::uint32_t Value)
{
    std::memcpy(At, &Value, sizeof Value);
    return At + sizeof Value;
}

unsigned char *writeUnits(unsigned char *At, QStringView Text)
{
    const size_t bytes = size_t(Text.size()) * sizeof(char16_t);
    if (bytes)
        std::memcpy(At, Text.utf16(), bytes);
    return At + bytes;
}

int knownIndex(QStringView Name)
{
    for (size_t i = 0; i < std::size(kKnownNames); ++i) {
        if (kKnownNames[i] == Name)
            return int(i);
    }
    return -1;
}

// One list of a block as parsed from its first byte.
struct ListRecord
{
    QStringView name;
    std::uint32_t count = 0;
    std::uint32_t itemBytes = 0;
    const unsigned char *items = nullptr;
    const unsigned char *start = nullptr;
    const unsigned char *end = nullptr;
};

ListRecord parseList(const unsigned char *At)
{
    ListRecord r;
    r.start = At;
    const std::uint32_t nameWord = readWord(At);
    At += kWordBytes;
    if (nameWord & kKnownFlag) {
        r.name = kKnownNames[nameWord & ~kKnownFlag];
    } else {
        r.name = QStringView(reinterpret_cast<const char16_t *>(At), qsizetype(nameWord));
        At += size_t(nameWord) * sizeof(char16_t);
    }
    r.count = readWord(At);
    r.itemBytes = readWord(At + kWordBytes);
    r.items = At + kListHeaderBytes;
    r.end = r.items + r.itemBytes;
    return r;
}

template<typename Visit> void forEachList(const unsigned char *Block, Visit &&Visitor)
{
    if (!Block)
        return;
    const std::uint32_t lists = readWord(Block + kWordBytes);
    const unsigned char *at = Block + kHeaderBytes;
    for (std::uint32_t i = 0; i < lists; ++i) {
        const ListRecord r = parseList(at);
        if (!Visitor(r))
            return;
        at = r.end;
    }
}

std::uint32_t checkedWord(size_t Value)
{
    if (Value > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("property lists too large");
    return std::uint32_t(Value);
}

} // namespace

// A list of the block being made: one of the old block kept as it stands
// (raw), or a name with new items (none: an empty list).
struct StoredLists::Entry
{
    QStringView name;
    const unsigned char *raw = nullptr;
    size_t rawBytes = 0;
    const QStringList *items = nullptr;
};

namespace {

using Entries = QVarLengthArray<StoredLists::Entry, 8>;

} // namespace

StoredListView::Item StoredListView::const_iterator::operator*() const
{
    const std::uint32_t word = readWord(m_at);
    return {QStringView(reinterpret_cast<const char16_t *>(m_at + kWordBytes), qsizetype(word >> 1)), (word & 1) != 0};
}

StoredListView::const_iterator &StoredListView::const_iterator::operator++()
{
    m_at += kWordBytes + size_t(readWord(m_at) >> 1) * sizeof(char16_t);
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
        if (item.text.compare(Text, Cs) == 0)
            return true;
    }
    return false;
}

QString StoredListView::valueOf(QStringView Name) const
{
    for (const Item item : *this) {
        const qsizetype eq = item.text.indexOf(QLatin1Char('='));
        if (eq >= 0 && item.text.first(eq).compare(Name, Qt::CaseInsensitive) == 0)
            return item.text.sliced(eq + 1).toString();
    }
    return QString();
}

qsizetype StoredLists::listCount() const { return m_block ? qsizetype(readWord(m_block + kWordBytes)) : 0; }

size_t StoredLists::blockBytes() const { return m_block ? ModelHeap::roundedSize(readWord(m_block)) : 0; }

TNamedStringLists StoredLists::toLists() const
{
    TNamedStringLists out;
    out.reserve(listCount());
    forEachList(m_block, [&](const ListRecord &r) {
        out.append({r.name.toString(),
                    std::make_shared<QStringList>(StoredListView(r.items, r.count, r.itemBytes).toStringList())});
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
        found = StoredListView(r.items, r.count, r.itemBytes);
        return false;
    });
    return found;
}

namespace {

Entries oldEntries(const unsigned char *Block)
{
    Entries entries;
    forEachList(Block, [&](const ListRecord &r) {
        entries.append({r.name, r.start, size_t(r.end - r.start), nullptr});
        return true;
    });
    return entries;
}

// Items replace the list named Name (its name kept), or follow the others.
void update(Entries &List, QStringView Name, const QStringList *Items)
{
    for (StoredLists::Entry &e : List) {
        if (e.name.compare(Name, Qt::CaseInsensitive) == 0) {
            e.raw = nullptr;
            e.rawBytes = 0;
            e.items = Items;
            return;
        }
    }
    List.append({Name, nullptr, 0, Items});
}

} // namespace

void StoredLists::assign(const TNamedStringLists &Lists)
{
    Entries entries;
    for (const auto &named : Lists)
        update(entries, named.first, named.second.get());
    rebuild(entries.data(), size_t(entries.size()));
}

void StoredLists::merge(const TNamedStringLists &Lists)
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
        rebuild(entries.data(), size_t(entries.size()));
}

void StoredLists::setList(const QString &Name, const QStringList &Items)
{
    Entries entries = oldEntries(m_block);
    update(entries, Name, &Items);
    rebuild(entries.data(), size_t(entries.size()));
}

bool StoredLists::take(QStringView Name, QStringList *Items)
{
    Entries entries = oldEntries(m_block);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].name.compare(Name, Qt::CaseInsensitive) != 0)
            continue;
        if (Items) {
            const ListRecord r = parseList(entries[i].raw);
            *Items = StoredListView(r.items, r.count, r.itemBytes).toStringList();
        }
        entries.remove(i);
        rebuild(entries.data(), size_t(entries.size()));
        return true;
    }
    return false;
}

void StoredLists::clear()
{
    unsigned char *old = m_block;
    m_block = nullptr;
    drop(old);
}

void StoredLists::rebuild(const Entry *List, size_t Count)
{
    if (!Count) {
        clear();
        return;
    }
    // Sizes are counted in size_t and refused past a word's range before
    // anything is written: the block's words cannot wrap.
    size_t total = kHeaderBytes;
    for (size_t i = 0; i < Count; ++i) {
        const Entry &e = List[i];
        if (e.raw) {
            total += e.rawBytes;
            continue;
        }
        total += kWordBytes + kListHeaderBytes;
        if (knownIndex(e.name) < 0)
            total += size_t(e.name.size()) * sizeof(char16_t);
        if (e.items) {
            for (const QString &item : *e.items)
                total += kWordBytes + size_t(item.size()) * sizeof(char16_t);
        }
    }
    checkedWord(total);
    auto *block = static_cast<unsigned char *>(ModelHeap::allocate(total));
    unsigned char *at = writeWord(block, std::uint32_t(total));
    at = writeWord(at, std::uint32_t(Count));
    for (size_t i = 0; i < Count; ++i) {
        const Entry &e = List[i];
        if (e.raw) {
            std::memcpy(at, e.raw, e.rawBytes);
            at += e.rawBytes;
            continue;
        }
        const int known = knownIndex(e.name);
        if (known >= 0) {
            at = writeWord(at, kKnownFlag | std::uint32_t(known));
        } else {
            // The total's check keeps a length below the flag.
            at = writeWord(at, std::uint32_t(e.name.size()));
            at = writeUnits(at, e.name);
        }
        unsigned char *counts = at;
        at += kListHeaderBytes;
        const unsigned char *items = at;
        std::uint32_t count = 0;
        if (e.items) {
            for (const QString &item : *e.items) {
                at = writeWord(at, (std::uint32_t(item.size()) << 1) | std::uint32_t(item.isNull()));
                at = writeUnits(at, item);
                ++count;
            }
        }
        writeWord(counts, count);
        writeWord(counts + kWordBytes, std::uint32_t(at - items));
    }
    unsigned char *old = m_block;
    m_block = block;
    drop(old);
}

void StoredLists::drop(unsigned char *Block)
{
    if (Block)
        ModelHeap::release(Block, readWord(Block));
}

} // namespace zb::audit
