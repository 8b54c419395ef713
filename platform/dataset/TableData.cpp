#include "platform/dataset/TableData.h"

#include "platform/dataset/Values.h"

#include <algorithm>

namespace zb::dataset {

namespace {
constexpr qint64 kGap = qint64(1) << 20;
constexpr size_t kMaxIdleOrders = 8;
} // namespace

TableData::TableData(std::vector<FieldDef> columns) : m_columns(std::move(columns)) {}

TableData::~TableData()
{
    for (Row *r : m_natural)
        delete r;
}

int TableData::columnOf(const QString &name) const
{
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void TableData::addColumn(const FieldDef &def)
{
    m_columns.push_back(def);
    for (Row *r : m_natural)
        r->v.emplace_back();
    m_orders.clear();
    ++m_version;
}

std::unique_ptr<Row> TableData::makeRow() const
{
    auto row = std::make_unique<Row>();
    row->v.resize(m_columns.size());
    return row;
}

Row *TableData::insert(std::unique_ptr<Row> owned, const Row *before)
{
    Row *row = owned.release();
    row->id = m_nextId++;
    auto pos = m_natural.end();
    if (before) {
        pos = std::lower_bound(m_natural.begin(), m_natural.end(), before->ord,
                               [](const Row *r, qint64 ord) { return r->ord < ord; });
        const qint64 prev = pos == m_natural.begin() ? before->ord - 2 * kGap : (*(pos - 1))->ord;
        if (before->ord - prev < 2) {
            const auto index = pos - m_natural.begin();
            renumber();
            pos = m_natural.begin() + index;
        }
        const qint64 lo = pos == m_natural.begin() ? (*pos)->ord - 2 * kGap : (*(pos - 1))->ord;
        row->ord = lo + ((*pos)->ord - lo) / 2;
    } else {
        row->ord = m_natural.empty() ? 0 : m_natural.back()->ord + kGap;
    }
    m_natural.insert(pos, row);
    m_byId.insert(row->id, row);
    insertIntoOrders(row);
    ++m_version;
    return row;
}

void TableData::appendLoaded(std::unique_ptr<Row> owned)
{
    Row *row = owned.release();
    row->id = m_nextId++;
    row->ord = m_natural.empty() ? 0 : m_natural.back()->ord + kGap;
    m_natural.push_back(row);
    m_byId.insert(row->id, row);
    if (!m_orders.empty())
        m_orders.clear();
}

void TableData::update(Row *row, std::vector<QVariant> values)
{
    removeFromOrders(row);
    row->v = std::move(values);
    insertIntoOrders(row);
    ++m_version;
}

void TableData::remove(Row *row)
{
    removeFromOrders(row);
    auto it = std::lower_bound(m_natural.begin(), m_natural.end(), row->ord,
                               [](const Row *r, qint64 ord) { return r->ord < ord; });
    if (it != m_natural.end() && *it == row)
        m_natural.erase(it);
    m_byId.remove(row->id);
    delete row;
    ++m_version;
}

void TableData::clear()
{
    for (Row *r : m_natural)
        delete r;
    m_natural.clear();
    m_byId.clear();
    for (auto &o : m_orders)
        o->rows.clear();
    ++m_version;
}

void TableData::renumber()
{
    qint64 ord = 0;
    for (Row *r : m_natural) {
        r->ord = ord;
        ord += kGap;
    }
}

int TableData::compareRows(const OrderSpec &spec, const Row *a, const Row *b)
{
    for (const SortKey &k : spec.keys) {
        int c = values::compare(a->v[size_t(k.column)], b->v[size_t(k.column)], k.type, k.caseIns);
        if (c != 0)
            return k.desc ? -c : c;
    }
    return a->ord < b->ord ? -1 : (a->ord > b->ord ? 1 : 0);
}

int TableData::compareKey(const OrderSpec &spec, const Row *row, const std::vector<QVariant> &key,
                          bool partialLast)
{
    const size_t n = std::min(key.size(), spec.keys.size());
    for (size_t i = 0; i < n; ++i) {
        const SortKey &k = spec.keys[i];
        const QVariant &v = row->v[size_t(k.column)];
        int c;
        if (partialLast && i + 1 == n && isTextType(k.type) && v.isValid() && key[i].isValid()) {
            const QString &s = values::stringOf(v);
            const QString &p = values::stringOf(key[i]);
            const QString head = s.left(p.size());
            c = values::compare(QVariant(head), key[i], k.type, k.caseIns);
        } else {
            c = values::compare(v, key[i], k.type, k.caseIns);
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
    o->rows = m_natural;
    if (!spec.keys.empty())
        std::stable_sort(o->rows.begin(), o->rows.end(),
                         [&spec](const Row *a, const Row *b) { return compareRows(spec, a, b) < 0; });
    pruneOrders();
    m_orders.push_back(o);
    return o;
}

void TableData::pruneOrders()
{
    // Orders no cursor holds are dropped beyond a few, so that edits do not
    // keep many orders up to date.
    size_t idle = 0;
    for (auto it = m_orders.rbegin(); it != m_orders.rend(); ++it)
        if (it->use_count() == 1)
            ++idle;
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
        auto it = std::lower_bound(rows.begin(), rows.end(), row, [&o](const Row *a, const Row *b) {
            return compareRows(o->spec, a, b) < 0;
        });
        if (it != rows.end() && *it == row) {
            rows.erase(it);
        } else {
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
        auto it = std::upper_bound(rows.begin(), rows.end(), row, [&o](const Row *a, const Row *b) {
            return compareRows(o->spec, a, b) < 0;
        });
        rows.insert(it, row);
    }
}

} // namespace zb::dataset
