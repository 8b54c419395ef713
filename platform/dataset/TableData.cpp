/*
 * Holds a table's rows as packed records and keeps them in several lists at once: the natural
 * order sorted by ord, a list indexed by row id, and cached sorted orders that may be shared with
 * cursors. Loaded rows are appended in bulk from blocks of memory, while posted rows come in
 * pieces that are used again after removal. Edits go through insert, update and remove, which keep
 * the lists in step and raise the version. The sorted orders are searched with the row's own
 * record and ord, so a row must leave them before either changes.
 */
#include "platform/dataset/TableData.h"

#include "platform/dataset/EditBuffer.h"
#include "platform/dataset/Values.h"

#include "platform/core/Prefault.h"

#include <algorithm>
#include <new>

namespace zb::dataset {

namespace {
// The distance in ord between appended rows. Inserting before the same row halves the gap on each
// insert, so 20 inserts fit before renumber() is needed.
constexpr qint64 kGap = qint64(1) << 20;
constexpr size_t kMaxIdleOrders = 8;
constexpr size_t kBlockBytes = size_t(2) << 20;

// Row::flags
constexpr quint8 kRowInBlock = 1; // the Row lives in the row blocks
constexpr quint8 kOwnRecord = 2;  // the record is an allocation of its own
// Posted rows come in size classes 16 bytes apart up to this size; larger
// ones are allocations of their own (slot 0).
constexpr size_t kPieceUnit = 16;
constexpr size_t kMaxPiece = 1024;

// A full row list moves to one of twice its room whose pages are mapped in
// one call (Prefault.h) before the entries are copied over, instead of
// taking a fault per page as the list fills.
void grow(std::vector<Row *> &list)
{
    zb::platform::reserveMapped(list, std::max<size_t>(2 * list.capacity(), 64));
}

// Room for one more entry in a row list.
inline void roomForOne(std::vector<Row *> &list)
{
    if (list.size() == list.capacity())
        grow(list);
}
} // namespace

char *TableData::Blocks::take(size_t bytes, size_t align)
{
    // The bytes to the next aligned address: at remainder 3 with alignment 8 the pad is 5, and the
    // outer remainder turns a pad of 8 into 0.
    size_t pad = m_at ? (align - reinterpret_cast<quintptr>(m_at) % align) % align : 0;
    if (!m_at || m_left < bytes + pad) {
        // Asks for a full alignment more than the bytes, so that any pad fits in the new block.
        // What is left of the old block is not used again.
        reserve(bytes + align);
        pad = (align - reinterpret_cast<quintptr>(m_at) % align) % align;
    }
    char *p = m_at + pad;
    m_at += pad + bytes;
    m_left -= pad + bytes;
    return p;
}

void TableData::Blocks::reserve(size_t bytes)
{
    if (bytes == 0 || (m_at && m_left >= bytes))
        return;
    // Blocks grow from small (a table of a few rows stays small) to 2 MB.
    const size_t size = std::max(bytes, m_nextBlock);
    m_nextBlock = std::min(m_nextBlock * 2, kBlockBytes);
    // Blocks of 2 MB and more are mapped, smaller ones come from new[].
    const bool own = size >= kBlockBytes;
    char *block = own ? static_cast<char *>(zb::platform::mapBlock(size)) : new char[size];
    // The deleter carries the mapped size, which unmapping needs; 0 marks a block from new[].
    m_blocks.push_back(std::unique_ptr<char[], Free>(block, Free{own ? size : 0}));
    m_at = block;
    m_left = size;
    // Blocks are filled to their end (but the last one).
    zb::platform::prefault(m_at, size);
}

void TableData::Blocks::Free::operator()(char *p) const
{
    if (mapped)
        zb::platform::unmapBlock(p, mapped);
    else
        delete[] p;
}

// The layout is built from m_columns, not from the parameter just moved away, so m_columns must be
// declared before m_layout.
TableData::TableData(std::vector<FieldDef> columns) : m_columns(std::move(columns)), m_layout(m_columns)
{
    m_columnIndex.reserve(qsizetype(m_columns.size()));
    for (size_t i = 0; i < m_columns.size(); ++i)
        m_columnIndex.insert(nameKey(m_columns[i].Name), int(i));
}

TableData::~TableData()
{
    for (Row *r : m_natural)
        release(r);
}

int TableData::columnOf(const QString &name) const
{
    // The index holds one column per key. If its name differs, other columns of that key are
    // looked for in the scan below; -1 means that no column has the key.
    const int i = m_columnIndex.value(nameKey(name), -1);
    if (i < 0 || m_columns[size_t(i)].Name.compare(name, Qt::CaseInsensitive) == 0)
        return i;
    for (size_t k = 0; k < m_columns.size(); ++k)
        if (m_columns[k].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(k);
    return -1;
}

void TableData::addColumn(const FieldDef &def)
{
    // Every record gets the new column's null bit; the records move to new
    // blocks and the old ones go.
    const record::Layout old = m_layout;
    m_columns.push_back(def);
    m_columnIndex.insert(nameKey(def.Name), int(m_columns.size()) - 1);
    m_layout = record::Layout(m_columns);
    Blocks fresh;
    QByteArray rec;
    for (Row *r : m_natural) {
        rec.clear();
        rec.append(r->rec, old.maskBytes);
        // Going from 8 to 9 columns, the mask grows from 1 byte to 2 and the new column is bit 0
        // of the second. Where the mask has room, nothing is added.
        rec.append(m_layout.maskBytes - old.maskBytes, '\0');
        const int c = int(m_columns.size()) - 1;
        record::setNull(rec.data(), c, true);
        // The old values follow unchanged, since a null column takes no bytes after the mask.
        rec.append(r->rec + old.maskBytes, qsizetype(r->size) - old.maskBytes);
        char *p = fresh.take(size_t(rec.size()), 1);
        std::memcpy(p, rec.constData(), size_t(rec.size()));
        if (r->flags & kOwnRecord)
            ::operator delete(const_cast<char *>(r->rec));
        r->rec = p;
        r->size = quint32(rec.size());
        r->flags &= quint8(~kOwnRecord);
    }
    // The old blocks are freed here, after every row points to its new record. The kept byte
    // arrays can go for the same reason.
    m_recordBlocks = std::move(fresh);
    m_kept.clear();
    m_orders.clear();
    ++m_version;
}

// Returns a row with its record bytes still unwritten; the caller fills them. A row of 100 bytes
// with its record gets slot (100 + 15) / 16 = 7, a piece of 112 bytes.
Row *TableData::newRow(qsizetype size)
{
    // One piece: the row and its record behind it.
    const size_t bytes = sizeof(Row) + size_t(size);
    const size_t slot = (bytes + kPieceUnit - 1) / kPieceUnit;
    void *mem;
    if (bytes > kMaxPiece) {
        mem = ::operator new(bytes);
    } else if (slot < m_freePieces.size() && m_freePieces[slot]) {
        mem = m_freePieces[slot];
        // A free piece holds the address of the next free one in its first bytes; reading it takes
        // this piece off the list.
        std::memcpy(&m_freePieces[slot], mem, sizeof(void *));
    } else {
        mem = m_postBlocks.take(slot * kPieceUnit, alignof(Row));
    }
    Row *row = new (mem) Row;
    row->slot = bytes > kMaxPiece ? 0 : quint16(slot);
    row->rec = reinterpret_cast<char *>(row + 1);
    row->size = quint32(size);
    return row;
}

// Ids are handed out in sequence and pushed in the same step, so a row stands at its id less
// m_idBase.
void TableData::adopt(Row *row)
{
    roomForOne(m_byId);
    row->id = m_nextId++;
    m_byId.push_back(row);
}

// Frees the row's memory but takes it out of no list. A row in the row blocks stays there until
// the blocks go, and only a record of its own is freed.
void TableData::release(Row *row)
{
    if (row->flags & kOwnRecord)
        ::operator delete(const_cast<char *>(row->rec));
    if (row->flags & kRowInBlock)
        return;
    const size_t slot = row->slot;
    row->~Row();
    if (!slot) {
        ::operator delete(row);
        return;
    }
    if (slot >= m_freePieces.size())
        m_freePieces.resize(slot + 1, nullptr);
    // The row is already destroyed, so its first bytes can hold the link to the next free piece.
    // The slot was read before that.
    std::memcpy(static_cast<void *>(row), &m_freePieces[slot], sizeof(void *));
    m_freePieces[slot] = row;
}

void TableData::forget(Row *row)
{
    Row *&slot = m_byId[size_t(row->id - m_idBase)];
    // The place stays as a null so that the other ids keep their positions.
    slot = nullptr;
    while (m_byIdGone < m_byId.size() && !m_byId[m_byIdGone])
        ++m_byIdGone;
    // Ids of rows long gone make room once they are half of the list.
    if (m_byIdGone > 64 && m_byIdGone * 2 > m_byId.size()) {
        // Cutting the front and raising the base by the same number keeps lookups right. With base
        // 0 and 100 of 150 entries gone, id 120 moves from place 120 to place 20.
        m_byId.erase(m_byId.begin(), m_byId.begin() + qsizetype(m_byIdGone));
        m_idBase += m_byIdGone;
        m_byIdGone = 0;
    }
}

Row *TableData::insert(const EditBuffer &values, const Row *before)
{
    Row *row = newRow(values.recordSize());
    values.write(reinterpret_cast<char *>(row + 1));
    adopt(row);
    // Comes before the iterator is taken, since growing moves the list.
    roomForOne(m_natural);
    auto pos = m_natural.end();
    if (before) {
        pos = std::lower_bound(m_natural.begin(), m_natural.end(), before->ord,
                               [](const Row *r, qint64 ord) { return r->ord < ord; });
        // The first row has no predecessor, so one is assumed two gaps below it.
        const qint64 prev = pos == m_natural.begin() ? before->ord - 2 * kGap : (*(pos - 1))->ord;
        // With a distance under 2 no whole number lies between the neighbours, so the rows are
        // numbered afresh.
        if (before->ord - prev < 2) {
            const auto index = pos - m_natural.begin();
            renumber();
            pos = m_natural.begin() + index;
        }
        // Read again, because renumber() may have changed both neighbours. Between 0 and 1048576
        // the new row gets 524288; before a first row at 0 it gets -1048576.
        const qint64 lo = pos == m_natural.begin() ? (*pos)->ord - 2 * kGap : (*(pos - 1))->ord;
        row->ord = lo + ((*pos)->ord - lo) / 2;
    } else {
        row->ord = m_natural.empty() ? 0 : m_natural.back()->ord + kGap;
    }
    m_natural.insert(pos, row);
    // Needs the row's record and ord in place, as compareRows uses both.
    insertIntoOrders(row);
    ++m_version;
    return row;
}

void TableData::reserveLoad(qsizetype rows, qsizetype recordBytes)
{
    m_natural.reserve(m_natural.size() + size_t(rows));
    m_byId.reserve(m_byId.size() + size_t(rows));
    // One alignment more than the rows take, for the pad before the first.
    m_rowBlocks.reserve(size_t(rows) * sizeof(Row) + alignof(Row));
    m_recordBlocks.reserve(size_t(recordBytes));
}

// Holding the array keeps its buffer alive for records that point into it. An array without a
// buffer of its own, such as one from QByteArray::fromRawData, gives false, and records from it
// have to be copied.
bool TableData::keep(const QByteArray &bytes)
{
    if (bytes.capacity() <= 0)
        return false;
    m_kept.push_back(bytes);
    return true;
}

// Without copy the row points straight at rec, which must then outlive it.
void TableData::appendRecord(const char *rec, qsizetype size, bool copy)
{
    Row *row = new (m_rowBlocks.take(sizeof(Row), alignof(Row))) Row;
    if (copy) {
        char *to = m_recordBlocks.take(size_t(size), 1);
        std::memcpy(to, rec, size_t(size));
        rec = to;
    }
    row->rec = rec;
    row->size = quint32(size);
    row->flags = kRowInBlock;
    adopt(row);
    row->ord = m_natural.empty() ? 0 : m_natural.back()->ord + kGap;
    m_natural.push_back(row);
    // Orders are dropped rather than updated for each loaded row. One taken earlier is no longer
    // kept up to date and has to be asked for again.
    if (!m_orders.empty())
        m_orders.clear();
}

void TableData::appendLoaded(const std::vector<QVariant> &values)
{
    m_scratch.clear();
    m_layout.encode(m_scratch, values);
    appendRecord(m_scratch.data(), qsizetype(m_scratch.size()));
}

void TableData::update(Row *row, const EditBuffer &values)
{
    // Must come first: the search in the orders compares the old record.
    removeFromOrders(row);
    const qsizetype size = values.recordSize();
    char *copy = static_cast<char *>(::operator new(size_t(size)));
    values.write(copy);
    if (row->flags & kOwnRecord)
        ::operator delete(const_cast<char *>(row->rec));
    // The ord stays, so the row keeps its place in the natural order. A former record inside a
    // block or piece is left where it is.
    row->rec = copy;
    row->size = quint32(size);
    row->flags |= kOwnRecord;
    insertIntoOrders(row);
    ++m_version;
}

// The row is released last, since the searches read its record and ord and forget() reads its id.
void TableData::remove(Row *row)
{
    removeFromOrders(row);
    auto it = std::lower_bound(m_natural.begin(), m_natural.end(), row->ord,
                               [](const Row *r, qint64 ord) { return r->ord < ord; });
    if (it != m_natural.end() && *it == row)
        m_natural.erase(it);
    forget(row);
    release(row);
    ++m_version;
}

void TableData::clear()
{
    for (Row *r : m_natural)
        release(r);
    m_natural.clear();
    m_byId.clear();
    // Ids go on from where they were, so the next row lands at place 0 of the empty list and no
    // old id comes back.
    m_idBase = m_nextId;
    m_byIdGone = 0;
    m_rowBlocks.clear();
    m_recordBlocks.clear();
    m_postBlocks.clear();
    // These pieces point into the post blocks just cleared and must not be handed out again.
    m_freePieces.clear();
    m_kept.clear();
    // Emptied in place, so that cursors holding an order see it empty and later inserts still
    // reach it.
    for (auto &o : m_orders)
        o->rows.clear();
    ++m_version;
}

// Keeps the sequence of the rows, so ties broken by ord fall the same way and the cached orders
// stay sorted.
void TableData::renumber()
{
    qint64 ord = 0;
    for (Row *r : m_natural) {
        r->ord = ord;
        ord += kGap;
    }
}

int TableData::compareValue(const Row *row, int column, const QVariant &v, bool caseInsensitive) const
{
    const char *p = m_layout.find(row->rec, column);
    // Null comes before any value, and two nulls are equal.
    if (!p || !v.isValid())
        return !p == !v.isValid() ? 0 : (!p ? -1 : 1);
    return record::compareStoredTo(p, v, m_layout.types[size_t(column)], caseInsensitive);
}

int TableData::compareRows(const OrderSpec &spec, const Row *a, const Row *b) const
{
    for (const SortKey &k : spec.keys) {
        const char *x = m_layout.find(a->rec, k.column), *y = m_layout.find(b->rec, k.column);
        int c;
        if (!x || !y)
            c = !x == !y ? 0 : (!x ? -1 : 1);
        else
            c = record::compareStored(x, y, k.type, k.caseIns);
        // A descending key turns the result round for nulls too, which then come last.
        if (c != 0)
            return k.desc ? -c : c;
    }
    // Rows with equal keys follow their natural order, also under descending keys. As ord differs
    // between rows, 0 means the same row, which lets a binary search find one exactly.
    return a->ord < b->ord ? -1 : (a->ord > b->ord ? 1 : 0);
}

int TableData::compareKey(const OrderSpec &spec, const Row *row, const std::vector<QVariant> &key,
                          bool partialLast) const
{
    // A key may have fewer values than the order has columns; rows that match the values given all
    // compare as 0.
    const size_t n = std::min(key.size(), spec.keys.size());
    for (size_t i = 0; i < n; ++i) {
        const SortKey &k = spec.keys[i];
        int c;
        if (partialLast && i + 1 == n && isTextType(k.type) && !isNull(row, k.column) && key[i].isValid()) {
            const QString s = value(row, k.column).toString();
            const QString &p = values::stringOf(key[i]);
            // Only as much of the text as the key is long takes part, so "Ber" matches "Berlin".
            c = values::compare(QVariant(s.left(p.size())), key[i], k.type, k.caseIns);
        } else {
            c = compareValue(row, k.column, key[i], k.caseIns);
        }
        if (c != 0)
            return k.desc ? -c : c;
    }
    return 0;
}

std::shared_ptr<Order> TableData::order(const OrderSpec &spec)
{
    for (auto &o : m_orders)
        if (o->spec == spec)
            return o;
    auto o = std::make_shared<Order>();
    o->spec = spec;
    // With no sort keys this copy of the natural order is already the result.
    o->rows = m_natural;
    if (!spec.keys.empty())
        std::stable_sort(o->rows.begin(), o->rows.end(),
                         [this, &spec](const Row *a, const Row *b) { return compareRows(spec, a, b) < 0; });
    // Leaves at most seven idle orders beside the new one.
    pruneOrders();
    m_orders.push_back(o);
    return o;
}

void TableData::pruneOrders()
{
    // Orders no cursor holds are dropped beyond a few, so that edits do not
    // keep many orders up to date.
    size_t idle = 0;
    // A use count of 1 means that only this list still holds the order.
    for (auto it = m_orders.rbegin(); it != m_orders.rend(); ++it)
        if (it->use_count() == 1)
            ++idle;
    // Goes from the front, so the orders made first are dropped first.
    for (auto it = m_orders.begin(); it != m_orders.end() && idle >= kMaxIdleOrders;) {
        if (it->use_count() == 1) {
            it = m_orders.erase(it);
            --idle;
        } else {
            ++it;
        }
    }
}

void TableData::removeFromOrders(Row *row)
{
    for (auto &o : m_orders) {
        auto &rows = o->rows;
        auto it = std::lower_bound(rows.begin(), rows.end(), row, [this, &o](const Row *a, const Row *b) {
            return compareRows(o->spec, a, b) < 0;
        });
        if (it != rows.end() && *it == row) {
            rows.erase(it);
        } else {
            // If the binary search does not land on the row, the whole order is searched, so that
            // no pointer to it stays behind.
            auto f = std::find(rows.begin(), rows.end(), row);
            if (f != rows.end())
                rows.erase(f);
        }
    }
}

void TableData::insertIntoOrders(Row *row)
{
    for (auto &o : m_orders) {
        auto &rows = o->rows;
        roomForOne(rows);
        // Appends mostly land at the end of an order.
        if (rows.empty() || compareRows(o->spec, row, rows.back()) >= 0) {
            rows.push_back(row);
            continue;
        }
        // The row goes before the first one that sorts after it; equal keys have already been
        // settled by ord.
        auto it = std::upper_bound(rows.begin(), rows.end(), row, [this, &o](const Row *a, const Row *b) {
            return compareRows(o->spec, a, b) < 0;
        });
        rows.insert(it, row);
    }
}

} // namespace zb::dataset
