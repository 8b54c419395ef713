#pragma once
// The rows of a table, shared by a dataset and its clone cursors (internal to
// the engine). Rows keep a natural order (the order of appends and inserts)
// through an ordinal with gaps; sorted orders are built on demand, cached and
// kept up to date by every change, so that cursors, Locate and master/detail
// ranges find rows by binary search.
//
// A row holds its values as one record (Record.h). Rows read from a packet
// live, with their records, in a few large blocks that the table frees as a
// whole; a row made by a post and its record take one piece of a block of
// their size class, and the pieces of deleted rows go to later posts (the
// blocks are freed with the table).

#include "platform/dataset/FieldDefs.h"
#include "platform/dataset/Record.h"

#include <QtCore/QVariant>

#include <memory>
#include <vector>

namespace zb::dataset {

class EditBuffer;

struct Row
{
    quint64 id = 0;            // unique for the life of the table; bookmarks hold it
    qint64 ord = 0;            // natural position
    const char *rec = nullptr; // the record (Record.h)
    quint32 size = 0;          // its bytes
    quint8 flags = 0;          // where the row and its record live (TableData)
    quint16 slot = 0;          // size class of a posted row's allocation (TableData)
};

struct SortKey
{
    int column = 0;
    FieldType type = FieldType::Unknown;
    bool desc = false;
    bool caseIns = false;
    bool operator==(const SortKey &o) const
    {
        return column == o.column && type == o.type && desc == o.desc && caseIns == o.caseIns;
    }
};

// Rows compare by the keys in turn and then by their natural position, so
// that every row has exactly one place in an order.
struct OrderSpec
{
    std::vector<SortKey> keys;
    bool operator==(const OrderSpec &o) const { return keys == o.keys; }
};

struct Order
{
    OrderSpec spec;
    std::vector<Row *> rows;
};

class TableData
{
public:
    explicit TableData(std::vector<FieldDef> columns);
    ~TableData();
    TableData(const TableData &) = delete;
    TableData &operator=(const TableData &) = delete;

    const std::vector<FieldDef> &columns() const { return m_columns; }
    const record::Layout &layout() const { return m_layout; }
    int columnOf(const QString &name) const; // -1 when missing
    // Adds a column (null in every row); drops the cached orders.
    void addColumn(const FieldDef &def);

    const std::vector<Row *> &natural() const { return m_natural; }
    quint64 version() const { return m_version; }
    Row *byId(quint64 id) const
    {
        return id >= m_idBase && id - m_idBase < m_byId.size() ? m_byId[size_t(id - m_idBase)] : nullptr;
    }
    int count() const { return int(m_natural.size()); }

    // Values of a row, in canonical form.
    QVariant value(const Row *row, int column) const { return m_layout.value(row->rec, column); }
    bool isNull(const Row *row, int column) const { return record::isNull(row->rec, column); }

    // A new row of the buffer's values (shaped for this table) before
    // `before` in natural order (at the end when null).
    Row *insert(const EditBuffer &values, const Row *before = nullptr);
    // Bulk load used by packet readers: no order upkeep. Room for the rows
    // and record bytes to come is taken at once.
    void reserveLoad(qsizetype rows, qsizetype recordBytes);
    // Holds a packet's bytes for the life of the table, so that its rows
    // can be taken without a copy (appendRecord with copy false). Answers
    // false for bytes the array does not own (QByteArray::fromRawData).
    bool keep(const QByteArray &bytes);
    void appendRecord(const char *rec, qsizetype size, bool copy = true);
    void appendLoaded(const std::vector<QVariant> &values);
    // Changes a row's values; every cached order is kept in place.
    void update(Row *row, const EditBuffer &values);
    void remove(Row *row);
    void clear();

    qint64 nextAutoInc = 1;
    // The change log is counted, not kept: every post applies at once.
    bool logChanges = true;
    int changeCount = 0;

    // The cached order for a spec (the natural order for an empty spec).
    std::shared_ptr<Order> order(const OrderSpec &spec);
    int compareRows(const OrderSpec &spec, const Row *a, const Row *b) const;
    // Compares a row's first keys.size() sort keys with key values; with
    // partialLast a text last key matches rows that start with it.
    int compareKey(const OrderSpec &spec, const Row *row, const std::vector<QVariant> &key, bool partialLast) const;
    // Compares a row's column with a canonical value (null first).
    int compareValue(const Row *row, int column, const QVariant &v, bool caseInsensitive) const;

private:
    // Bump allocation from large blocks, freed with the table.
    class Blocks
    {
    public:
        char *take(size_t bytes, size_t align);
        void reserve(size_t bytes);
        void clear() { m_blocks.clear(), m_at = nullptr, m_left = 0, m_nextBlock = 4096; }

    private:
        // Blocks of 2 MB or more are mappings of their own
        // (Prefault.h); mapped is their size.
        struct Free
        {
            size_t mapped = 0;
            void operator()(char *p) const;
        };
        std::vector<std::unique_ptr<char[], Free>> m_blocks;
        char *m_at = nullptr;
        size_t m_left = 0;
        size_t m_nextBlock = 4096;
    };

    // A posted row with room for a record of size bytes at row->rec.
    Row *newRow(qsizetype size);
    void adopt(Row *row);
    void release(Row *row);
    void forget(Row *row);
    void removeFromOrders(Row *row);
    void insertIntoOrders(Row *row);
    void renumber();
    void pruneOrders();

    std::vector<FieldDef> m_columns;
    record::Layout m_layout;
    std::vector<Row *> m_natural; // owns the rows
    // Rows by id - m_idBase; ids are handed out in turn, gone rows are null.
    std::vector<Row *> m_byId;
    quint64 m_idBase = 1;
    size_t m_byIdGone = 0; // leading nulls of m_byId
    std::vector<std::shared_ptr<Order>> m_orders;
    Blocks m_rowBlocks, m_recordBlocks, m_postBlocks;
    std::vector<void *> m_freePieces; // per size class: a list through the pieces' first bytes
    std::string m_scratch; // the record being made
    std::vector<QByteArray> m_kept; // packets that rows point into
    QHash<QString, int> m_columnIndex;
    quint64 m_version = 1;
    quint64 m_nextId = 1;
};

} // namespace zb::dataset
