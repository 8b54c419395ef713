#pragma once
// The rows of a table, shared by a dataset and its clone cursors (internal to
// the engine). Rows keep a natural order (the order of appends and inserts)
// through an ordinal with gaps; sorted orders are built on demand, cached and
// kept up to date by every change, so that cursors, Locate and master/detail
// ranges find rows by binary search.

#include "platform/dataset/FieldDefs.h"

#include <QtCore/QHash>
#include <QtCore/QVariant>

#include <memory>
#include <vector>

namespace zb::dataset {

struct Row
{
    quint64 id = 0;  // unique for the life of the table; bookmarks hold it
    qint64 ord = 0;  // natural position
    std::vector<QVariant> v;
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
    int columnOf(const QString &name) const; // -1 when missing
    // Adds a column (null in every row); drops the cached orders.
    void addColumn(const FieldDef &def);

    const std::vector<Row *> &natural() const { return m_natural; }
    quint64 version() const { return m_version; }
    Row *byId(quint64 id) const { return m_byId.value(id, nullptr); }
    int count() const { return int(m_natural.size()); }

    // A new row with null values, not yet in the table.
    std::unique_ptr<Row> makeRow() const;
    // Takes the row into the table before `before` in natural order (at the
    // end when null).
    Row *insert(std::unique_ptr<Row> row, const Row *before = nullptr);
    // Bulk append used by packet readers: no order upkeep.
    void appendLoaded(std::unique_ptr<Row> row);
    // Changes a row's values; every cached order is kept in place.
    void update(Row *row, std::vector<QVariant> values);
    void remove(Row *row);
    void clear();

    qint64 nextAutoInc = 1;
    // The change log is counted, not kept: every post applies at once.
    bool logChanges = true;
    int changeCount = 0;

    // The cached order for a spec (the natural order for an empty spec).
    std::shared_ptr<Order> order(const OrderSpec &spec);
    static int compareRows(const OrderSpec &spec, const Row *a, const Row *b);
    // Compares a row's first keys.size() sort keys with key values; with
    // partialLast a text last key matches rows that start with it.
    static int compareKey(const OrderSpec &spec, const Row *row, const std::vector<QVariant> &key,
                          bool partialLast);

private:
    void removeFromOrders(Row *row);
    void insertIntoOrders(Row *row);
    void renumber();
    void pruneOrders();

    std::vector<FieldDef> m_columns;
    std::vector<Row *> m_natural; // owns the rows
    QHash<quint64, Row *> m_byId;
    std::vector<std::shared_ptr<Order>> m_orders;
    quint64 m_version = 1;
    quint64 m_nextId = 1;
};

} // namespace zb::dataset
