/*
 * Keeps a cursor over an in-memory table: it orders, filters, edits, searches, saves and loads the
 * rows. Several cursors can share one table, so each remembers the table version its view was
 * built for and syncView rebuilds the view when that has changed. A field is read from the peeked
 * row, else from the edit buffer, else from the current row. Edit and Insert fill the buffer, Post
 * checks it and writes it to the table, and moving the cursor posts or cancels first. Changes go
 * through notify to the links; a DataSource passes them to its clients, which is how detail
 * datasets follow their master.
 */
#include "platform/dataset/DataSet.h"

#include "platform/dataset/EditBuffer.h"
#include "platform/dataset/FilterExpression.h"
#include "platform/dataset/Packet.h"
#include "platform/dataset/TableData.h"
#include "platform/dataset/Values.h"
#include "platform/files/AtomicFile.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QIODevice>

#include <algorithm>
#include <limits>

namespace zb::dataset {

namespace {

// Stands for the edit buffer in ensureCalc's cache, where a stored row has its id and 0 means no
// record. It must differ from every row id.
constexpr quint64 kEditKey = std::numeric_limits<quint64>::max();

[[noreturn]] void fail(const QString &text) { throw EDatabaseError(text); }

// Adds the indexes of from whose names to lacks; its own keep their definition.
void addMissingIndexes(IndexDefs &to, const IndexDefs &from)
{
    for (const IndexDef &d : from.items())
        if (!to.Find(d.Name))
            to.Add(d.Name, d.Fields, d.Options, d.DescFields, d.CaseInsFields);
}

} // namespace

// Makes a row the active record for reading (filters, calculated fields,
// views) and restores the previous one.
struct DataSet::Peek
{
    // The earlier row is saved before it is replaced, so peeks can nest, and it comes back even
    // when an exception leaves the scope.
    Peek(const DataSet &ds, Row *row, int pos) : m_ds(ds), m_row(ds.m_peek), m_pos(ds.m_peekPos)
    {
        ds.m_peek = row;
        ds.m_peekPos = pos;
    }
    ~Peek()
    {
        m_ds.m_peek = m_row;
        m_ds.m_peekPos = m_pos;
    }
    const DataSet &m_ds;
    Row *m_row;
    int m_pos;
};

// The detail side of a master/detail link.
class MasterLink : public DataLink
{
public:
    explicit MasterLink(DataSet *detail) : m_detail(detail) {}
    void dataEvent(DataSet &, DataEvent event, Field *) override
    {
        switch (event) {
        case DataEvent::DataSetScroll:
        case DataEvent::DataSetChange:
        case DataEvent::RecordChange:
        case DataEvent::StateChange:
        case DataEvent::Destroyed:
            m_detail->refreshDetail();
            break;
        // Typing in a master field leaves the detail where it is; the state change sent by Post or
        // Cancel brings it up to date.
        case DataEvent::FieldChange:
            break;
        }
    }
    void sourceDestroyed(DataSource &) override
    {
        // Cleared first: the detail must not unregister from a source that is gone, and without a
        // source computeRange turns the range off.
        m_detail->m_masterSource = nullptr;
        m_detail->refreshDetail();
    }

private:
    DataSet *m_detail;
};

// --- construction ------------------------------------------------------------

DataSet::DataSet() : m_buf(std::make_unique<EditBuffer>()) {}

DataSet::DataSet(const QString &name) : Name(name), m_buf(std::make_unique<EditBuffer>()) {}

DataSet::~DataSet()
{
    // The master source would otherwise keep a pointer to a link that dies with this dataset.
    if (m_masterSource && m_masterLink)
        m_masterSource->removeClient(m_masterLink.get());
    // A copy, because a link may remove itself from m_links while it handles the event.
    const auto links = m_links;
    for (DataLink *l : links)
        l->dataEvent(*this, DataEvent::Destroyed, nullptr);
}

// --- structure ---------------------------------------------------------------

Field *DataSet::addField(const QString &name, FieldType type, int size, FieldKind kind)
{
    if (FindField(name))
        fail(QStringLiteral("Duplicate field name '%1'").arg(name));
    auto f = std::unique_ptr<Field>(new Field(this, name, type, size, kind));
    // bindFields moves the owning pointers about, not the field itself, so raw stays valid.
    Field *raw = f.get();
    m_fields.push_back(std::move(f));
    bindFields();
    return raw;
}

Field *DataSet::AddCalcField(const QString &name, FieldType type, int size)
{
    return addField(name, type, size, FieldKind::Calculated);
}

// The value is looked up at every read and never stored. The dataset looked in is not owned and
// must stay alive as long as the field is used.
Field *DataSet::AddLookupField(const QString &name, FieldType type, int size, const QString &keyFields,
                               DataSet *lookupDataSet, const QString &lookupKeyFields,
                               const QString &lookupResultField)
{
    Field *f = addField(name, type, size, FieldKind::Lookup);
    f->KeyFields = keyFields;
    f->LookupDataSet = lookupDataSet;
    f->LookupKeyFields = lookupKeyFields;
    f->LookupResultField = lookupResultField;
    return f;
}

// Unlike a calculated field this one is a real column of the table: indexes can name it and edits
// write it. It is left out of saved packets.
Field *DataSet::AddInternalCalcField(const QString &name, FieldType type, int size)
{
    if (FindField(name) || m_fieldDefs.IndexOf(name) >= 0)
        fail(QStringLiteral("Duplicate field name '%1'").arg(name));
    FieldDef &def = m_fieldDefs.Add(name, type, size);
    def.InternalCalc = true;
    if (m_table)
        m_table->addColumn(def);
    bindFields();
    return FindField(name);
}

void DataSet::ClearFields()
{
    if (Active())
        fail(QStringLiteral("Cannot perform this operation on an open dataset"));
    m_fields.clear();
    m_fieldDefs.Clear();
    m_calcBuf.clear();
}

void DataSet::AddIndex(const QString &name, const QString &fields, IndexOptions options,
                       const QString &descFields, const QString &caseInsFields)
{
    // Without a table the fields cannot be checked; buildSpec then finds a missing one when the
    // dataset is opened.
    if (m_table) {
        for (const QString &f : splitFieldNames(fields))
            if (m_table->columnOf(f) < 0)
                fail(QStringLiteral("Field '%1' not found").arg(f));
    }
    m_indexDefs.Add(name, fields, options, descFields, caseInsFields);
}

void DataSet::DeleteIndex(const QString &name)
{
    if (!m_indexDefs.Remove(name))
        fail(QStringLiteral("Index '%1' not found").arg(name));
    // The definition is gone, so the name must go too; clearing it puts an open dataset back in
    // its natural order.
    if (m_indexName.compare(name, Qt::CaseInsensitive) == 0)
        SetIndexName(QString());
}

// --- open and close ----------------------------------------------------------

void DataSet::CreateDataSet()
{
    std::vector<FieldDef> cols;
    for (const FieldDef &d : m_fieldDefs.items()) {
        if (d.DataType == FieldType::Unknown)
            fail(QStringLiteral("Field '%1' is of an unknown type").arg(d.Name));
        cols.push_back(d);
    }
    if (cols.empty())
        fail(QStringLiteral("Missing data provider or data packet"));
    openTable(std::make_shared<TableData>(std::move(cols)));
}

// Opens on a new, empty table made from the field definitions; an open dataset is left alone.
void DataSet::Open()
{
    if (Active())
        return;
    CreateDataSet();
}

void DataSet::Close()
{
    if (!Active())
        return;
    if (BeforeClose)
        BeforeClose(*this);
    // An edit under way is thrown away, not posted. A BeforeClose handler that wants to keep it
    // has to post it.
    dropEditBuffer();
    // Drops this cursor's share only; a clone that uses the table keeps it alive.
    m_table.reset();
    m_order.reset();
    m_ownView.clear();
    m_viewVersion = 0;
    m_pos = -1;
    m_curId = 0;
    m_eof = m_bof = true;
    m_calcValid = false;
    setState(DataSetState::Inactive);
    if (AfterClose)
        AfterClose(*this);
    notify(DataEvent::DataSetChange);
}

// Serves the first opening as well as a reload, which skips BeforeOpen but calls AfterOpen. The
// steps depend on each other: the order needs the new table, the range takes its columns from the
// order, and the view needs both.
void DataSet::openTable(std::shared_ptr<TableData> table)
{
    const bool wasActive = Active();
    if (!wasActive && BeforeOpen)
        BeforeOpen(*this);
    dropEditBuffer();
    m_table = std::move(table);
    bindFields();
    if (!m_indexName.isEmpty() && !m_indexDefs.Find(m_indexName))
        m_indexName.clear();
    try {
        buildSpec();
    } catch (const EDatabaseError &) {
        // An index on fields the new data lacks: the natural order.
        m_indexName.clear();
        m_indexFieldNames.clear();
        buildSpec();
    }
    // The expression was parsed against the fields as they were, so it is parsed again at its next
    // use.
    m_filterExpr.reset();
    m_filterResolved = false;
    m_viewVersion = 0;
    m_curId = 0;
    m_pos = -1;
    m_calcValid = false;
    // Set without setState, which would notify the links before there is a view; StateChange
    // follows once the position is set.
    m_state = DataSetState::Browse;
    computeRange();
    syncView();
    m_pos = rows().empty() ? -1 : 0;
    m_curId = m_pos < 0 ? 0 : rows()[0]->id;
    m_bof = true;
    m_eof = rows().empty();
    if (AfterOpen)
        AfterOpen(*this);
    notify(DataEvent::StateChange);
    notify(DataEvent::DataSetChange);
}

// Rebuilds m_fields: one field for each column, in column order, then the calculated and lookup
// fields. A field whose column is gone is destroyed on return, and pointers to it with it.
void DataSet::bindFields()
{
    // Field objects live as long as the dataset: a reload keeps the object
    // (and its handlers) of every column that keeps its name.
    std::vector<std::unique_ptr<Field>> stored, computed;
    for (auto &f : m_fields) {
        if (f->m_kind == FieldKind::Data || f->m_kind == FieldKind::InternalCalc)
            stored.push_back(std::move(f));
        else
            computed.push_back(std::move(f));
    }
    m_fields.clear();
    // Before the table exists the fields follow FieldDefs.
    const std::vector<FieldDef> cols = m_table ? m_table->columns()
                                               : std::vector<FieldDef>(m_fieldDefs.items().begin(), m_fieldDefs.items().end());
    QHash<QString, size_t> storedByName;
    storedByName.reserve(qsizetype(stored.size()));
    for (size_t i = 0; i < stored.size(); ++i)
        storedByName.insert(nameKey(stored[i]->m_name), i);
    for (size_t c = 0; c < cols.size(); ++c) {
        const FieldDef &def = cols[c];
        std::unique_ptr<Field> f;
        const auto it = storedByName.constFind(nameKey(def.Name));
        // A field already claimed leaves a null pointer behind, so a second column of the same
        // name gets a field of its own.
        if (it != storedByName.cend() && stored[*it])
            f = std::move(stored[*it]);
        if (!f)
            f.reset(new Field(this, def.Name, def.DataType, def.Size, FieldKind::Data));
        f->m_name = def.Name;
        f->m_type = def.DataType;
        f->m_size = def.Size;
        f->m_kind = def.InternalCalc ? FieldKind::InternalCalc : FieldKind::Data;
        f->m_column = int(c);
        // Only switched on, never off, so that a Required set by the program outlives a reload.
        if (def.Required)
            f->Required = true;
        m_fields.push_back(std::move(f));
    }
    // A calculated field's m_column counts slots of m_calcBuf, not table columns. With calculated
    // A, lookup L and calculated B, A gets slot 0 and B slot 1; L keeps no value and gets none.
    int slot = 0;
    for (auto &f : computed) {
        if (f->m_kind == FieldKind::Calculated)
            f->m_column = slot++;
        m_fields.push_back(std::move(f));
    }
    for (size_t i = 0; i < m_fields.size(); ++i)
        m_fields[i]->m_index = int(i);
    m_calcBuf.assign(size_t(slot), QVariant());
    m_calcValid = false;
}

// --- fields ------------------------------------------------------------------

Field *DataSet::FindField(const QString &name) const
{
    for (const auto &f : m_fields)
        if (f->m_name.compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

Field *DataSet::FieldByName(const QString &name) const
{
    if (Field *f = FindField(name))
        return f;
    fail(QStringLiteral("Field '%1' not found").arg(name));
}

// One name gives the plain value, several give a list in the order of the names. Locate and Lookup
// take their key values in the same form.
QVariant DataSet::FieldValues(const QString &names) const
{
    const QStringList list = splitFieldNames(names);
    if (list.size() == 1)
        return FieldByName(list[0])->Value();
    QVariantList out;
    for (const QString &n : list)
        out.append(FieldByName(n)->Value());
    return out;
}

void DataSet::SetFieldValues(const QString &names, const QVariant &values)
{
    const QStringList list = splitFieldNames(names);
    if (list.size() == 1) {
        FieldByName(list[0])->SetValue(values);
        return;
    }
    const QVariantList vals = values.toList();
    // The number is checked before the first value is set. The values then go in one by one, so if
    // the second is refused, the first stays in the buffer.
    if (vals.size() != list.size())
        fail(QStringLiteral("Wrong number of values for '%1'").arg(names));
    for (int i = 0; i < list.size(); ++i)
        FieldByName(list[i])->SetValue(vals[i]);
}

// Calculated and lookup fields are not columns of the table, so they fail here like unknown names.
std::vector<int> DataSet::columnsOf(const QString &names) const
{
    std::vector<int> cols;
    for (const QString &n : splitFieldNames(names)) {
        const int c = m_table ? m_table->columnOf(n) : -1;
        if (c < 0)
            fail(QStringLiteral("Field '%1' not found").arg(n));
        cols.push_back(c);
    }
    return cols;
}

QVariant DataSet::storedValue(int column) const
{
    // The peeked row comes before the edit buffer; otherwise a view painted or a filter run during
    // an edit would show the edited values for every row.
    if (m_peek)
        return m_table->value(m_peek, column);
    if (editing())
        return m_buf->value(column);
    Row *r = currentRow();
    return r ? m_table->value(r, column) : QVariant();
}

QVariant DataSet::fieldValue(const Field *field) const
{
    checkActive();
    switch (field->m_kind) {
    case FieldKind::Data:
    case FieldKind::InternalCalc: {
        return storedValue(field->m_column);
    }
    case FieldKind::Calculated:
        ensureCalc();
        return m_calcBuf[size_t(field->m_column)];
    case FieldKind::Lookup:
        return lookupValue(field);
    }
    return {};
}

void DataSet::ensureCalc() const
{
    // A handler that reads a calculated field gets here again; it sees what has been set so far
    // instead of calling itself without end.
    if (m_inCalc || m_calcBuf.empty())
        return;
    // The buffer holds the values of one record. They are reused while record, table version and
    // position stay the same; the position counts because a handler may use RecNo.
    quint64 key = 0;
    int pos = -1;
    if (m_peek) {
        key = m_peek->id;
        pos = m_peekPos;
    } else if (editing()) {
        key = kEditKey;
    } else if (Row *r = currentRow()) {
        key = r->id;
        pos = m_pos;
    }
    const quint64 version = m_table ? m_table->version() : 0;
    if (m_calcValid && m_calcKey == key && m_calcVersion == version && m_calcPos == pos)
        return;
    std::fill(m_calcBuf.begin(), m_calcBuf.end(), QVariant());
    // Without a record the handler is not called and the fields stay null.
    if (OnCalcFields && key != 0) {
        auto *self = const_cast<DataSet *>(this);
        const DataSetState saved = m_state;
        m_inCalc = true;
        // This state lets setFieldValue write to m_calcBuf. It is set directly, so the links hear
        // nothing of it.
        self->m_state = DataSetState::CalcFields;
        try {
            OnCalcFields(*self);
        } catch (...) {
            self->m_state = saved;
            m_inCalc = false;
            throw;
        }
        self->m_state = saved;
        m_inCalc = false;
    }
    m_calcKey = key;
    m_calcVersion = version;
    m_calcPos = pos;
    m_calcValid = true;
}

QVariant DataSet::lookupValue(const Field *field) const
{
    DataSet *ds = field->LookupDataSet;
    if (!ds || !ds->Active() || field->KeyFields.isEmpty())
        return {};
    const QStringList keys = splitFieldNames(field->KeyFields);
    QVariantList vals;
    for (const QString &k : keys) {
        const QVariant v = FieldByName(k)->Value();
        // One null key is enough for a null result; no search is made.
        if (!v.isValid())
            return {};
        vals.append(v);
    }
    // A single key is passed as it is, several as a list, the form that keyVector expects. Lookup
    // leaves the other dataset's cursor where it is.
    return ds->Lookup(field->LookupKeyFields, vals.size() == 1 ? vals[0] : QVariant(vals),
                      field->LookupResultField);
}

void DataSet::setFieldValue(Field *field, const QVariant &value)
{
    checkActive();
    // During OnCalcFields only calculated fields can be set, and their values go to the
    // calculation buffer, not to the record.
    if (m_state == DataSetState::CalcFields) {
        if (field->m_kind != FieldKind::Calculated)
            fail(QStringLiteral("Field '%1' cannot be modified").arg(field->m_name));
        m_calcBuf[size_t(field->m_column)] = values::convert(value, field->m_type, field->m_size);
        return;
    }
    if (!editing())
        fail(QStringLiteral("Dataset not in edit or insert mode"));
    if (field->ReadOnly || field->m_kind == FieldKind::Calculated)
        fail(QStringLiteral("Field '%1' cannot be modified").arg(field->m_name));
    if (field->m_kind == FieldKind::Lookup) {
        // The key fields follow the chosen result.
        DataSet *ds = field->LookupDataSet;
        const QStringList keys = splitFieldNames(field->KeyFields);
        if (ds && ds->Active()) {
            // The search runs backwards, from the result to the keys: choosing the text of a row
            // whose key is 7 sets the key field to 7. A null or a text that is not found sets the
            // keys to null.
            QVariant found;
            if (value.isValid())
                found = ds->Lookup(field->LookupResultField, value, field->LookupKeyFields);
            const QVariantList list = keys.size() == 1 ? QVariantList{found} : found.toList();
            for (int i = 0; i < keys.size(); ++i)
                FieldByName(keys[i])->SetValue(i < list.size() ? list[i] : QVariant());
        }
        if (field->OnChange)
            field->OnChange(*field);
        notify(DataEvent::FieldChange, field);
        return;
    }
    QVariant v = values::convert(value, field->m_type, field->m_size);
    // Both limits at 0 mean no range. Otherwise both apply: with MinValue 0 and MaxValue 10, -1
    // and 11 are refused. A null always passes.
    if (v.isValid() && (field->MinValue != 0 || field->MaxValue != 0)
        && (isIntegerType(field->m_type) || isFloatType(field->m_type))) {
        const double d = values::convert(v, FieldType::Float).toDouble();
        if (d < field->MinValue || d > field->MaxValue)
            fail(QStringLiteral("'%1' is not a valid value for field '%2'. The allowed range is %3 to %4")
                     .arg(values::toText(v, field->m_type), field->m_name, QString::number(field->MinValue),
                          QString::number(field->MaxValue)));
    }
    if (field->OnValidate) {
        // The new value goes into the buffer before OnValidate, so that the handler reads it
        // through the field. If the handler throws, the saved value is put back.
        const EditBuffer::Saved old = m_buf->save(field->m_column);
        m_buf->setValue(field->m_column, v);
        try {
            field->OnValidate(*field);
        } catch (...) {
            m_buf->restore(field->m_column, old);
            throw;
        }
    } else {
        m_buf->setValue(field->m_column, v);
    }
    fieldChanged(field);
}

void DataSet::announceChange(Field *field)
{
    if (field->OnChange)
        field->OnChange(*field);
    notify(DataEvent::FieldChange, field);
}

// --- views -------------------------------------------------------------------

bool DataSet::needsOwnView() const
{
    return m_rangeOn || (m_filtered && (!m_filter.trimmed().isEmpty() || OnFilterRecord));
}

// Returns the view as it was last built, without bringing it up to date. With no range and no
// filter the view is the table's own order and no copy is kept.
const std::vector<Row *> &DataSet::rows() const
{
    static const std::vector<Row *> empty;
    if (!m_table || !m_order)
        return empty;
    return m_viewOwn ? m_ownView : m_order->rows;
}

void DataSet::syncView() const
{
    if (!m_table || !m_order)
        return;
    // OnFilterRecord may be set or cleared at any time: the kind of view is
    // checked as well as its age.
    const bool own = needsOwnView();
    // Other methods set m_viewVersion to 0 to force a rebuild here.
    if (m_viewVersion == m_table->version() && m_viewOwn == own)
        return;
    m_viewOwn = own;
    if (own)
        rebuildOwnView();
    else
        m_ownView.clear();
    // Recorded only after the rebuild: if a filter throws, the view stays out of date and is built
    // again at the next call.
    m_viewVersion = m_table->version();
    m_calcValid = false;
    // The rows have new places, so the current one is found again by its id.
    restorePosition();
}

void DataSet::resolveFilter() const
{
    // A flag of its own is needed because an empty filter leaves no expression. If parsing throws,
    // the flag stays off and the next use reports the error again.
    if (m_filterResolved)
        return;
    m_filterExpr.reset();
    if (!m_filter.trimmed().isEmpty())
        m_filterExpr = FilterExpression::parse(m_filter, *this, m_filterOptions);
    m_filterResolved = true;
}

// Tests one row of the table against range and filter. Post uses it as well, to decide whether a
// changed row still belongs in the view.
bool DataSet::isVisible(Row *row) const
{
    if (m_rangeOn) {
        if (m_rangeEmpty)
            return false;
        for (size_t i = 0; i < m_rangeColumns.size(); ++i) {
            const int c = m_rangeColumns[i];
            if (m_table->compareValue(row, c, m_rangeValues[i], false) != 0)
                return false;
        }
    }
    if (m_filtered) {
        resolveFilter();
        if (!m_filterExpr && !OnFilterRecord)
            return true;
        // Expression and handler read the row through the dataset's fields, so it is made the
        // active record. It has no place in the view yet, hence -1, which makes RecNo 0.
        Peek peek(*this, row, -1);
        auto *self = const_cast<DataSet *>(this);
        const DataSetState saved = m_state;
        self->m_state = DataSetState::Filter;
        // Accepted unless refused: a handler that does not touch its argument keeps the row. It is
        // asked only about rows that the expression has let through.
        bool accept = true;
        try {
            if (m_filterExpr)
                accept = m_filterExpr->matches();
            if (accept && OnFilterRecord)
                OnFilterRecord(*self, accept);
        } catch (...) {
            self->m_state = saved;
            throw;
        }
        self->m_state = saved;
        return accept;
    }
    return true;
}

void DataSet::rebuildOwnView() const
{
    m_ownView.clear();
    if (m_rangeOn && m_rangeEmpty)
        return;
    const std::vector<Row *> &src = m_order->rows;
    auto begin = src.begin(), end = src.end();
    const OrderSpec &spec = m_order->spec;
    // If the range's columns are the first keys of the order, its rows lie side by side and two
    // binary searches find them: with an order of City, Name and a range on City, only that city's
    // rows are tested. Otherwise every row is.
    bool leading = m_rangeOn && spec.keys.size() >= m_rangeColumns.size();
    for (size_t i = 0; leading && i < m_rangeColumns.size(); ++i)
        leading = spec.keys[i].column == m_rangeColumns[i] && !spec.keys[i].caseIns;
    if (leading) {
        // The 0 is a dummy argument; the key searched for is m_rangeValues, captured by the
        // comparison.
        begin = std::lower_bound(src.begin(), src.end(), 0, [&](const Row *r, int) {
            return m_table->compareKey(spec, r, m_rangeValues, false) < 0;
        });
        end = std::upper_bound(begin, src.end(), 0, [&](int, const Row *r) {
            return m_table->compareKey(spec, r, m_rangeValues, false) > 0;
        });
    }
    // The filter still has to be applied to the rows found, so each goes through isVisible.
    for (auto it = begin; it != end; ++it)
        if (isVisible(*it))
            m_ownView.push_back(*it);
}

Row *DataSet::currentRow() const
{
    const std::vector<Row *> &r = view();
    return m_pos >= 0 && m_pos < int(r.size()) ? r[size_t(m_pos)] : nullptr;
}

// Looks in the view as last built; a caller that needs a current one syncs first. Gives -1 for a
// row that range or filter hides.
int DataSet::findInView(const Row *row) const
{
    const std::vector<Row *> &r = rows();
    // The current place and the end (where appends go) first.
    if (m_pos >= 0 && m_pos < int(r.size()) && r[size_t(m_pos)] == row)
        return m_pos;
    if (!r.empty() && r.back() == row)
        return int(r.size()) - 1;
    // This relies on compareRows telling any two rows apart: the search stops at the first row
    // that is not less, and only that one is compared with the row wanted.
    const OrderSpec &spec = m_order->spec;
    auto it = std::lower_bound(r.begin(), r.end(), row,
                               [this, &spec](const Row *a, const Row *b) { return m_table->compareRows(spec, a, b) < 0; });
    if (it != r.end() && *it == row)
        return int(it - r.begin());
    return -1;
}

void DataSet::restorePosition() const
{
    const std::vector<Row *> &r = rows();
    if (r.empty()) {
        m_pos = -1;
        m_eof = m_bof = true;
        return;
    }
    // The record is followed by id, since a change of order or filter moves it to another index.
    Row *cur = m_curId ? m_table->byId(m_curId) : nullptr;
    const int p = cur ? findInView(cur) : -1;
    if (p >= 0) {
        m_pos = p;
    } else {
        // The record is gone or hidden, so the cursor stays at its index, where the next row has
        // moved up. After the last of five rows (index 4) is removed, it goes to index 3.
        m_pos = std::clamp(m_pos, 0, int(r.size()) - 1);
        m_eof = m_bof = false;
    }
    m_curId = r[size_t(m_pos)]->id;
}

// Turns the index name, or else the list of index fields, into sort keys; with neither, the keys
// are empty and the rows keep their natural order.
void DataSet::buildSpec()
{
    OrderSpec spec;
    if (m_table) {
        const auto &cols = m_table->columns();
        auto add = [&](const QString &name, bool desc, bool caseIns) {
            const int c = m_table->columnOf(name);
            if (c < 0)
                fail(QStringLiteral("Field '%1' not found").arg(name));
            spec.keys.push_back(SortKey{c, cols[size_t(c)].DataType, desc, caseIns && isTextType(cols[size_t(c)].DataType)});
        };
        if (!m_indexName.isEmpty()) {
            const IndexDef *def = m_indexDefs.Find(m_indexName);
            if (!def)
                fail(QStringLiteral("Index '%1' not found").arg(m_indexName));
            const QStringList desc = splitFieldNames(def->DescFields);
            const QStringList ins = splitFieldNames(def->CaseInsFields);
            for (const QString &f : splitFieldNames(def->Fields))
                add(f, def->Options.testFlag(IndexOption::Descending) || desc.contains(f, Qt::CaseInsensitive),
                    def->Options.testFlag(IndexOption::CaseInsensitive) || ins.contains(f, Qt::CaseInsensitive));
        } else {
            for (const QString &f : splitFieldNames(m_indexFieldNames))
                add(f, false, false);
        }
        // Reached only when all the fields were found, so a failure above leaves the old order in
        // place.
        m_order = m_table->order(spec);
    }
    m_viewVersion = 0;
    m_calcValid = false;
}

// --- master/detail -----------------------------------------------------------

std::vector<int> DataSet::detailColumns() const
{
    // Master fields pair with the order's keys by position, so the names may differ: master field
    // CustNo with a detail index on Customer makes Customer the range column. With fewer keys than
    // master fields, the detail must have columns of the same names.
    const QStringList masters = splitFieldNames(m_masterFields);
    std::vector<int> cols;
    if (m_order && m_order->spec.keys.size() >= size_t(masters.size())) {
        for (int i = 0; i < masters.size(); ++i)
            cols.push_back(m_order->spec.keys[size_t(i)].column);
        return cols;
    }
    return columnsOf(m_masterFields);
}

// Recomputes the master range; true when it changed.
bool DataSet::computeRange()
{
    bool on = false, empty = false;
    std::vector<int> cols;
    std::vector<QVariant> vals;
    DataSet *master = m_masterSource ? m_masterSource->DataSet() : nullptr;
    if (m_table && master && !m_masterFields.trimmed().isEmpty() && master->Active()) {
        on = true;
        cols = detailColumns();
        const QStringList names = splitFieldNames(m_masterFields);
        // An empty master shows no detail rows rather than all of them. A master in Insert state
        // does have a record, the one in its buffer.
        if (master->IsEmpty() && master->State() != DataSetState::Insert) {
            empty = true;
        } else {
            for (int i = 0; i < names.size() && !empty; ++i) {
                const QVariant mv = master->FieldByName(names[i])->Value();
                const FieldDef &def = m_table->columns()[size_t(cols[size_t(i)])];
                try {
                    // The value is converted to the detail column's type so that the two compare.
                    // A null or a value that cannot be converted matches no row.
                    const QVariant v = values::convert(mv, def.DataType);
                    if (!v.isValid())
                        empty = true;
                    vals.push_back(v);
                } catch (const EDatabaseError &) {
                    empty = true;
                }
            }
        }
    }
    bool changed = on != m_rangeOn || empty != m_rangeEmpty || cols != m_rangeColumns;
    // Here both the old and the new range are on and not empty and have the same columns, so the
    // two lists of values are equally long.
    if (!changed && on && !empty) {
        for (size_t i = 0; i < vals.size(); ++i)
            if (values::compare(vals[i], m_rangeValues[i], m_table->columns()[size_t(cols[i])].DataType, false) != 0) {
                changed = true;
                break;
            }
    }
    m_rangeOn = on;
    m_rangeEmpty = empty;
    m_rangeColumns = std::move(cols);
    m_rangeValues = std::move(vals);
    if (changed)
        m_viewVersion = 0;
    return changed;
}

void DataSet::refreshDetail()
{
    if (!Active())
        return;
    if (editing())
        return; // a detail being edited keeps its range until posted
    // Most master events leave the key values as they were, and the detail then keeps its place;
    // it goes to its first row only for a new range.
    if (computeRange())
        First();
}

void DataSet::SetMasterSource(DataSource *source)
{
    if (source == m_masterSource)
        return;
    if (source && source->DataSet() == this)
        fail(QStringLiteral("Circular datalinks are not allowed"));
    // Leaves the old source before joining the new one. The link object is made once and serves
    // every later source.
    if (m_masterSource && m_masterLink)
        m_masterSource->removeClient(m_masterLink.get());
    m_masterSource = source;
    if (source) {
        if (!m_masterLink)
            m_masterLink = std::make_unique<MasterLink>(this);
        source->addClient(m_masterLink.get());
    }
    if (Active()) {
        // A pending edit is posted while the old range still applies, before computeRange replaces
        // it.
        CheckBrowseMode();
        computeRange();
        First();
        notify(DataEvent::DataSetChange);
    }
}

void DataSet::SetMasterFields(const QString &names)
{
    m_masterFields = names;
    if (Active()) {
        CheckBrowseMode();
        computeRange();
        First();
        notify(DataEvent::DataSetChange);
    }
}

// --- navigation ----------------------------------------------------------------

void DataSet::moveTo(int pos, bool eof, bool bof)
{
    if (BeforeScroll)
        BeforeScroll(*this);
    // Taken after BeforeScroll, whose handler may have changed the rows; pos was worked out
    // earlier and is therefore clamped again.
    const std::vector<Row *> &r = view();
    if (r.empty()) {
        m_pos = -1;
        m_curId = 0;
        m_eof = m_bof = true;
    } else {
        m_pos = std::clamp(pos, 0, int(r.size()) - 1);
        m_curId = r[size_t(m_pos)]->id;
        m_eof = eof;
        m_bof = bof;
    }
    if (AfterScroll)
        AfterScroll(*this);
    notify(DataEvent::DataSetScroll);
}

void DataSet::First()
{
    checkActive();
    CheckBrowseMode();
    moveTo(0, view().empty(), true);
}

void DataSet::Last()
{
    checkActive();
    CheckBrowseMode();
    moveTo(int(view().size()) - 1, true, view().empty());
}

void DataSet::Next()
{
    checkActive();
    CheckBrowseMode();
    const int n = int(view().size());
    // On the last row the cursor stays and only Eof is set, without scroll events. With three
    // rows, two calls reach the third and another sets Eof, so a loop that runs until Eof sees
    // every row.
    if (m_pos + 1 < n)
        moveTo(m_pos + 1, false, false);
    else
        m_eof = true;
}

void DataSet::Prior()
{
    checkActive();
    CheckBrowseMode();
    if (m_pos > 0)
        moveTo(m_pos - 1, false, false);
    else
        m_bof = true;
}

int DataSet::MoveBy(int distance)
{
    checkActive();
    CheckBrowseMode();
    const int n = int(view().size());
    if (n == 0 || distance == 0)
        return 0;
    // Eof and Bof are set only by a move past the end: at index 7 of ten rows, a distance of 2
    // reaches the last row without Eof, while 5 also stops there, returns 2 and sets it.
    const int target = std::clamp(m_pos + distance, 0, n - 1);
    const int moved = target - m_pos;
    moveTo(target, distance > 0 && m_pos + distance >= n, distance < 0 && m_pos + distance < 0);
    return moved;
}

bool DataSet::Eof() const
{
    if (!Active())
        return true;
    return view().empty() || m_eof;
}

bool DataSet::Bof() const
{
    if (!Active())
        return true;
    return view().empty() || m_bof;
}

int DataSet::RecordCount() const
{
    if (!Active())
        return 0;
    return int(view().size());
}

int DataSet::RecNo() const
{
    if (!Active())
        return 0;
    // While a row is peeked at, its own place counts, so a handler sees the number of the row it
    // works on.
    if (m_peek)
        return m_peekPos + 1;
    if (m_state == DataSetState::Insert)
        return 0;
    return view().empty() ? 0 : m_pos + 1;
}

void DataSet::SetRecNo(int recNo)
{
    checkActive();
    CheckBrowseMode();
    const int n = int(view().size());
    // A number outside the view is ignored without an error.
    if (recNo < 1 || recNo > n)
        return;
    moveTo(recNo - 1, false, false);
}

// --- editing -------------------------------------------------------------------

void DataSet::checkActive() const
{
    if (!Active())
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void DataSet::checkEditing() const
{
    if (!editing())
        fail(QStringLiteral("Dataset not in edit or insert mode"));
}

// Only forgets the edit; the buffer's contents stay until the next Edit or Insert fills it.
void DataSet::dropEditBuffer()
{
    m_editRow = nullptr;
    m_modified = false;
}

void DataSet::setState(DataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    notify(DataEvent::StateChange);
}

// Called before the cursor or the view's settings change. Post may throw, for a missing value or a
// repeated key, and then the caller's change does not take place either. An edit in which nothing
// was changed is dropped without touching the table.
void DataSet::CheckBrowseMode()
{
    checkActive();
    if (editing()) {
        if (m_modified)
            Post();
        else
            Cancel();
    }
}

void DataSet::Edit()
{
    checkActive();
    if (editing())
        return;
    if (ReadOnly)
        fail(QStringLiteral("Cannot modify a read-only dataset"));
    // With no row to edit, a new one is started instead.
    if (view().empty()) {
        Insert();
        return;
    }
    if (BeforeEdit)
        BeforeEdit(*this);
    // Taken after BeforeEdit, whose handler may have moved the cursor.
    Row *row = currentRow();
    if (!row)
        fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    m_editRow = row;
    m_buf->load(m_table->layout(), row->rec);
    m_modified = false;
    m_calcValid = false;
    setState(DataSetState::Edit);
    if (AfterEdit)
        AfterEdit(*this);
}

void DataSet::startInsert(bool append)
{
    checkActive();
    CheckBrowseMode();
    if (ReadOnly)
        fail(QStringLiteral("Cannot modify a read-only dataset"));
    if (BeforeInsert)
        BeforeInsert(*this);
    m_buf->clear(m_table->layout());
    // A new detail record starts with the master's values, or it would fall outside the range as
    // soon as it is posted.
    if (m_rangeOn && !m_rangeEmpty)
        for (size_t i = 0; i < m_rangeColumns.size(); ++i)
            m_buf->setValue(m_rangeColumns[i], m_rangeValues[i]);
    m_editRow = nullptr;
    Row *cur = append ? nullptr : currentRow();
    // The row to insert before is remembered by id and looked up again in Post, so it may
    // disappear meanwhile. 0 stands for the end.
    m_insertBeforeId = cur ? cur->id : 0;
    m_modified = false;
    m_calcValid = false;
    setState(DataSetState::Insert);
    if (OnNewRecord)
        OnNewRecord(*this);
    if (AfterInsert)
        AfterInsert(*this);
}

void DataSet::Insert() { startInsert(false); }

void DataSet::Append() { startInsert(true); }

// The checks for required values, AutoInc numbers and unique keys all come before the table is
// changed, so a refused post leaves the table alone and the dataset still editing.
void DataSet::Post()
{
    checkActive();
    if (!editing())
        return;
    if (BeforePost)
        BeforePost(*this);
    const auto &cols = m_table->columns();
    // An AutoInc column may be empty here: its number is given further down.
    for (const auto &f : m_fields) {
        if (f->m_kind != FieldKind::Data || !f->Required || f->m_type == FieldType::AutoInc)
            continue;
        if (m_buf->isNull(f->m_column))
            fail(QStringLiteral("Field '%1' must have a value").arg(f->m_name));
    }
    // The buffer is posted as it is; AutoInc numbers given here go back out
    // of it when the post fails.
    EditBuffer &values = *m_buf;
    std::vector<int> numbered;
    struct Unnumber
    {
        EditBuffer &buf;
        std::vector<int> &columns;
        bool posted = false;
        ~Unnumber()
        {
            if (!posted)
                for (int c : columns)
                    buf.setNull(c);
        }
    } unnumber{values, numbered};
    // AutoInc values are 32-bit in both packet forms: a number past that
    // range is refused, never wrapped onto ids in use.
    qint64 nextAutoInc = m_table->nextAutoInc;
    for (size_t c = 0; c < cols.size(); ++c) {
        if (cols[c].DataType != FieldType::AutoInc)
            continue;
        // A number entered by hand pushes the counter on: with 5 next, a given 20 makes it 21.
        // Only a new record is numbered; an edit that cleared the value leaves it null.
        const char *given = values.at(int(c));
        if (!given) {
            if (m_state != DataSetState::Insert)
                continue;
            if (!values.setInteger(int(c), nextAutoInc))
                fail(QStringLiteral("AutoInc value %1 of field '%2' out of bounds").arg(nextAutoInc).arg(cols[c].Name));
            ++nextAutoInc;
            numbered.push_back(int(c));
        } else if (record::load<qint32>(given) >= nextAutoInc) {
            nextAutoInc = qint64(record::load<qint32>(given)) + 1;
        }
    }
    // Unique indexes.
    for (const IndexDef &def : m_indexDefs.items()) {
        if (!def.Options.testFlag(IndexOption::Unique) && !def.Options.testFlag(IndexOption::Primary))
            continue;
        OrderSpec spec;
        const QStringList ins = splitFieldNames(def.CaseInsFields);
        for (const QString &f : splitFieldNames(def.Fields)) {
            const int c = m_table->columnOf(f);
            // Fields that the table does not have are passed over, and an index left without keys
            // checks nothing.
            if (c < 0)
                continue;
            spec.keys.push_back(SortKey{c, cols[size_t(c)].DataType, false,
                                        (def.Options.testFlag(IndexOption::CaseInsensitive) || ins.contains(f, Qt::CaseInsensitive))
                                            && isTextType(cols[size_t(c)].DataType)});
        }
        if (spec.keys.empty())
            continue;
        std::vector<QVariant> key;
        for (const SortKey &k : spec.keys)
            key.push_back(values.value(k.column));
        // The whole table is searched, not the view, so a repeated key hidden by a filter or range
        // is found too.
        auto order = m_table->order(spec);
        auto it = std::lower_bound(order->rows.begin(), order->rows.end(), 0, [&](const Row *r, int) {
            return m_table->compareKey(spec, r, key, false) < 0;
        });
        // The row being edited may match its own old key. For an insert m_editRow is null and
        // every match is a violation.
        for (; it != order->rows.end() && m_table->compareKey(spec, *it, key, false) == 0; ++it)
            if (*it != m_editRow)
                fail(QStringLiteral("Key violation."));
    }
    // Written back only when all checks have passed, so a refused post uses up no numbers.
    m_table->nextAutoInc = nextAutoInc;
    const quint64 before = m_table->version();
    // Worked out before the table's version changes. If the own view was current, only the posted
    // row needs to be placed anew and the other rows are not filtered again.
    const bool ownViewCurrent = m_viewOwn && needsOwnView() && m_viewVersion == before;
    Row *row;
    if (m_state == DataSetState::Insert) {
        Row *beforeRow = m_insertBeforeId ? m_table->byId(m_insertBeforeId) : nullptr;
        row = m_table->insert(values, beforeRow);
    } else {
        row = m_editRow;
        m_table->update(row, values);
    }
    unnumber.posted = true;
    if (m_table->logChanges)
        ++m_table->changeCount;
    if (ownViewCurrent) {
        // Searched by pointer from the front: the row's key may have changed, so its old place no
        // longer fits the order and a binary search could miss it.
        auto f = std::find(m_ownView.begin(), m_ownView.end(), row);
        if (f != m_ownView.end())
            m_ownView.erase(f);
        // The row goes back in only if it still passes range and filter; otherwise restorePosition
        // moves the cursor to a neighbour.
        if (isVisible(row)) {
            const OrderSpec &spec = m_order->spec;
            auto it = std::upper_bound(m_ownView.begin(), m_ownView.end(), row, [this, &spec](const Row *a, const Row *b) {
                return m_table->compareRows(spec, a, b) < 0;
            });
            m_ownView.insert(it, row);
        }
        m_viewVersion = m_table->version();
    }
    m_curId = row->id;
    dropEditBuffer();
    m_calcValid = false;
    m_eof = m_bof = false;
    // A view that is the table's own order has nothing to patch, so only its version is brought
    // up. A view that was already out of date stays so and is synced later.
    if (m_viewVersion == before && !m_viewOwn && !needsOwnView())
        m_viewVersion = m_table->version();
    restorePosition();
    setState(DataSetState::Browse);
    if (AfterPost)
        AfterPost(*this);
    notify(DataEvent::DataSetChange);
}

// The table was never touched, and starting an insert did not move the cursor, so dropping the
// buffer brings back the record that was current before.
void DataSet::Cancel()
{
    checkActive();
    if (!editing())
        return;
    if (BeforeCancel)
        BeforeCancel(*this);
    dropEditBuffer();
    m_calcValid = false;
    setState(DataSetState::Browse);
    if (AfterCancel)
        AfterCancel(*this);
    notify(DataEvent::RecordChange);
}

void DataSet::Delete()
{
    checkActive();
    // A new record is not in the table yet, so deleting it means giving up the insert; no existing
    // row is removed.
    if (m_state == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (m_state == DataSetState::Edit)
        Cancel();
    if (view().empty())
        fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    if (ReadOnly)
        fail(QStringLiteral("Cannot modify a read-only dataset"));
    if (BeforeDelete)
        BeforeDelete(*this);
    Row *row = currentRow();
    if (!row)
        return;
    const quint64 before = m_table->version();
    const bool ownViewCurrent = m_viewOwn && needsOwnView() && m_viewVersion == before;
    // The row is taken out of the own view before the table removes it, so the view never holds a
    // pointer to a removed row.
    if (ownViewCurrent) {
        auto f = std::find(m_ownView.begin(), m_ownView.end(), row);
        if (f != m_ownView.end())
            m_ownView.erase(f);
    }
    m_table->remove(row);
    if (ownViewCurrent || (m_viewVersion == before && !m_viewOwn && !needsOwnView()))
        m_viewVersion = m_table->version();
    if (m_table->logChanges)
        ++m_table->changeCount;
    // With no id to follow, restorePosition keeps the index, and the row after the deleted one
    // becomes current.
    m_curId = 0;
    restorePosition();
    m_eof = rows().empty();
    m_calcValid = false;
    if (AfterDelete)
        AfterDelete(*this);
    notify(DataEvent::DataSetChange);
}

// Values go to the fields by position. A nullptr value skips its field, so 1, nullptr, "x" sets
// the first and the third. Calculated and lookup fields use up a value as well, though it is not
// set.
void DataSet::SetFields(const QVariantList &values)
{
    checkEditing();
    int i = 0;
    for (const auto &f : m_fields) {
        if (i >= values.size())
            break;
        if (f->m_kind == FieldKind::Data && !(values[i].metaType().id() == QMetaType::Nullptr))
            f->SetValue(values[i]);
        ++i;
    }
}

// Either the whole record goes in or none of it: if a value or the post is refused, the insert is
// cancelled and the error passed on.
void DataSet::addRecord(bool append, const QVariantList &values)
{
    startInsert(append);
    try {
        SetFields(values);
        Post();
    } catch (...) {
        Cancel();
        throw;
    }
}

void DataSet::AppendRecord(const QVariantList &values) { addRecord(true, values); }

void DataSet::InsertRecord(const QVariantList &values) { addRecord(false, values); }

void DataSet::EmptyDataSet()
{
    checkActive();
    if (editing())
        Cancel();
    if (ReadOnly)
        fail(QStringLiteral("Cannot modify a read-only dataset"));
    // Removes every row of the table, including those that a filter or range hides and those that
    // clones show.
    m_table->clear();
    m_table->changeCount = 0;
    m_curId = 0;
    m_pos = -1;
    syncView();
    m_eof = m_bof = true;
    m_calcValid = false;
    notify(DataEvent::DataSetChange);
}

bool DataSet::LogChanges() const { return m_table ? m_table->logChanges : true; }

void DataSet::SetLogChanges(bool on)
{
    checkActive();
    m_table->logChanges = on;
}

int DataSet::ChangeCount() const { return m_table ? m_table->changeCount : 0; }

// The rows already hold what was posted, so only the count starts again.
void DataSet::MergeChangeLog()
{
    checkActive();
    m_table->changeCount = 0;
}

// --- search --------------------------------------------------------------------

std::vector<QVariant> DataSet::keyVector(const std::vector<int> &columns, const QVariant &values, bool partial) const
{
    QVariantList list;
    // A single column may have its value given without a list around it. With several columns, too
    // few values are refused and extra ones ignored.
    if (columns.size() == 1 && values.metaType().id() != QMetaType::QVariantList)
        list.append(values);
    else
        list = values.toList();
    if (size_t(list.size()) < columns.size())
        fail(QStringLiteral("Wrong number of key values"));
    std::vector<QVariant> key;
    for (size_t i = 0; i < columns.size(); ++i) {
        const FieldDef &def = m_table->columns()[size_t(columns[i])];
        // A partial text key may be longer than nothing but not cut to size.
        key.push_back(values::convert(list[int(i)], def.DataType, partial ? 0 : def.Size));
    }
    return key;
}

// Position in the view of the first row whose columns match key; -1 when
// none. caseIns per column; partial: the last text key matches by prefix.
int DataSet::findFirst(const std::vector<int> &columns, const std::vector<QVariant> &key,
                       const std::vector<bool> &caseIns, bool partial) const
{
    const std::vector<Row *> &r = view();
    if (r.empty() || columns.empty())
        return -1;
    const auto &cols = m_table->columns();
    // Loose keys: text compared without case, which every order we keep is
    // consistent with; exact matches are then checked row by row.
    OrderSpec loose;
    for (int c : columns)
        loose.keys.push_back(SortKey{c, cols[size_t(c)].DataType, false, isTextType(cols[size_t(c)].DataType)});
    auto exact = [&](const Row *row) {
        for (size_t i = 0; i < columns.size(); ++i) {
            const FieldDef &def = cols[size_t(columns[i])];
            const int c = columns[i];
            if (partial && i + 1 == columns.size() && isTextType(def.DataType) && !m_table->isNull(row, c)
                && key[i].isValid()) {
                if (!m_table->value(row, c).toString().startsWith(values::stringOf(key[i]),
                                                                  caseIns[i] ? Qt::CaseInsensitive : Qt::CaseSensitive))
                    return false;
            } else if (m_table->compareValue(row, c, key[i], caseIns[i]) != 0) {
                return false;
            }
        }
        return true;
    };
    // If the view's order starts with the searched columns, the view itself can be searched, and
    // the first exact match is also the first in the view.
    const OrderSpec &vs = m_order->spec;
    bool direct = vs.keys.size() >= columns.size();
    for (size_t i = 0; direct && i < columns.size(); ++i)
        direct = vs.keys[i].column == columns[i];
    if (direct) {
        OrderSpec prefix;
        for (size_t i = 0; i < columns.size(); ++i) {
            SortKey k = vs.keys[i];
            // Compared without case to reach the whole run of candidates: a search for "Smith"
            // stops at "SMITH", "Smith" and "smith" alike, and exact then picks by the caller's
            // rule.
            k.caseIns = isTextType(k.type);
            prefix.keys.push_back(k);
        }
        auto it = std::lower_bound(r.begin(), r.end(), 0, [&](const Row *row, int) {
            return m_table->compareKey(prefix, row, key, partial) < 0;
        });
        for (; it != r.end() && m_table->compareKey(prefix, *it, key, partial) == 0; ++it)
            if (exact(*it))
                return int(it - r.begin());
        return -1;
    }
    // The view is ordered otherwise, so an order of the table by the searched columns finds the
    // candidates. Their sequence says nothing about the view, hence all are looked at and the
    // lowest place wins; rows hidden from the view give -1 and do not count.
    auto order = m_table->order(loose);
    const auto &src = order->rows;
    auto it = std::lower_bound(src.begin(), src.end(), 0, [&](const Row *row, int) {
        return m_table->compareKey(loose, row, key, partial) < 0;
    });
    int best = -1;
    for (; it != src.end() && m_table->compareKey(loose, *it, key, partial) == 0; ++it) {
        if (!exact(*it))
            continue;
        const int p = findInView(*it);
        if (p >= 0 && (best < 0 || p < best))
            best = p;
    }
    return best;
}

bool DataSet::Locate(const QString &keyFields, const QVariant &keyValues, LocateOptions options)
{
    checkActive();
    CheckBrowseMode();
    const std::vector<int> cols = columnsOf(keyFields);
    const bool partial = options.testFlag(LocateOption::PartialKey);
    const std::vector<QVariant> key = keyVector(cols, keyValues, partial);
    const std::vector<bool> ins(cols.size(), options.testFlag(LocateOption::CaseInsensitive));
    const int p = findFirst(cols, key, ins, partial);
    // Without a match the cursor stays where it is.
    if (p < 0)
        return false;
    moveTo(p, false, false);
    return true;
}

// Does not end an edit and does not move the cursor, so it can be called while another field is
// being set.
QVariant DataSet::Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultFields) const
{
    checkActive();
    const std::vector<int> cols = columnsOf(keyFields);
    const std::vector<QVariant> key = keyVector(cols, keyValues, false);
    const int p = findFirst(cols, key, std::vector<bool>(cols.size(), false), false);
    if (p < 0)
        return {};
    // The found row is made the active record for the read, so calculated and lookup fields can be
    // results too.
    Peek peek(*this, view()[size_t(p)], p);
    return FieldValues(resultFields);
}

bool DataSet::FindKey(const QVariantList &keyValues)
{
    checkActive();
    CheckBrowseMode();
    const OrderSpec &spec = m_order->spec;
    // The values belong to the first keys of the active order: with three keys and two values, the
    // first two are searched. Values beyond the keys are ignored.
    const size_t n = std::min(size_t(keyValues.size()), spec.keys.size());
    if (n == 0)
        fail(QStringLiteral("No index currently active"));
    std::vector<int> cols;
    std::vector<bool> ins;
    for (size_t i = 0; i < n; ++i) {
        cols.push_back(spec.keys[i].column);
        ins.push_back(spec.keys[i].caseIns);
    }
    const int p = findFirst(cols, keyVector(cols, QVariant(keyValues.mid(0, int(n))), false), ins, false);
    if (p < 0)
        return false;
    moveTo(p, false, false);
    return true;
}

void DataSet::FindNearest(const QVariantList &keyValues)
{
    checkActive();
    CheckBrowseMode();
    const OrderSpec &spec = m_order->spec;
    const size_t n = std::min(size_t(keyValues.size()), spec.keys.size());
    if (n == 0)
        fail(QStringLiteral("No index currently active"));
    std::vector<int> cols;
    for (size_t i = 0; i < n; ++i)
        cols.push_back(spec.keys[i].column);
    const std::vector<QVariant> key = keyVector(cols, QVariant(keyValues.mid(0, int(n))), false);
    const std::vector<Row *> &r = view();
    auto it = std::lower_bound(r.begin(), r.end(), 0, [&](const Row *row, int) {
        return m_table->compareKey(spec, row, key, false) < 0;
    });
    const int p = int(it - r.begin());
    // The cursor goes to the first row not before the key: among 10, 20 and 30, a search for 15
    // stops at 20. A search for 35 stops at 30 and sets Eof. For an empty view the -1 passed on is
    // ignored by moveTo.
    moveTo(std::min(p, int(r.size()) - 1), p >= int(r.size()), false);
}

// --- indexes and filters -------------------------------------------------------

// Orders an open dataset by the index just set; on failure the previous
// index is restored.
void DataSet::applyOrder(const QString &oldName, const QString &oldFields)
{
    try {
        buildSpec();
    } catch (...) {
        m_indexName = oldName;
        m_indexFieldNames = oldFields;
        buildSpec();
        throw;
    }
    // The order comes first, because the range's columns may be the keys of the new order.
    computeRange();
    syncView();
    notify(DataEvent::DataSetChange);
}

void DataSet::SetIndexName(const QString &name)
{
    if (!name.isEmpty() && !m_indexDefs.Find(name))
        fail(QStringLiteral("Index '%1' not found").arg(name));
    if (Active())
        CheckBrowseMode();
    // Index name and index fields exclude each other: setting one clears the other. Both old
    // values are kept so that applyOrder can go back to them.
    const QString oldName = m_indexName, oldFields = m_indexFieldNames;
    m_indexName = name;
    m_indexFieldNames.clear();
    if (Active())
        applyOrder(oldName, oldFields);
}

void DataSet::SetIndexFieldNames(const QString &names)
{
    if (Active())
        CheckBrowseMode();
    const QString oldName = m_indexName, oldFields = m_indexFieldNames;
    m_indexFieldNames = names;
    m_indexName.clear();
    if (Active())
        applyOrder(oldName, oldFields);
}

void DataSet::SetFilter(const QString &expression)
{
    if (Active())
        CheckBrowseMode();
    m_filter = expression;
    m_filterExpr.reset();
    m_filterResolved = false;
    if (Active() && m_filtered) {
        // Parsed at once, so that a mistake in the expression is reported here and not at some
        // later read. While the dataset is closed or unfiltered the text is only stored.
        resolveFilter();
        m_viewVersion = 0;
        First();
        notify(DataEvent::DataSetChange);
    }
}

void DataSet::SetFiltered(bool on)
{
    if (Active())
        CheckBrowseMode();
    if (on == m_filtered)
        return;
    m_filtered = on;
    if (Active()) {
        if (on)
            resolveFilter();
        m_viewVersion = 0;
        First();
        notify(DataEvent::DataSetChange);
    }
}

void DataSet::SetFilterOptions(zb::dataset::FilterOptions options)
{
    m_filterOptions = options;
    // The options are built into the parsed expression, so it has to be parsed again.
    m_filterResolved = false;
    if (Active() && m_filtered) {
        m_viewVersion = 0;
        First();
        notify(DataEvent::DataSetChange);
    }
}

// --- bookmarks and clones ----------------------------------------------------

Bookmark DataSet::GetBookmark() const
{
    if (!Active())
        return {};
    Row *r = currentRow();
    // The bookmark holds the row's id and not its place, so it still finds the row after a change
    // of order or filter.
    return Bookmark{r ? r->id : 0};
}

bool DataSet::BookmarkValid(const zb::dataset::Bookmark &bookmark) const
{
    if (!Active() || bookmark.isNull())
        return false;
    Row *row = m_table->byId(bookmark.id);
    if (!row)
        return false;
    // findInView uses the view as last built, so it is brought up to date first. A row that exists
    // but is filtered out does not count as valid.
    syncView();
    return findInView(row) >= 0;
}

void DataSet::GotoBookmark(const zb::dataset::Bookmark &bookmark)
{
    checkActive();
    CheckBrowseMode();
    Row *row = bookmark.isNull() ? nullptr : m_table->byId(bookmark.id);
    syncView();
    const int p = row ? findInView(row) : -1;
    if (p < 0)
        fail(QStringLiteral("Record not found"));
    moveTo(p, false, false);
}

// Makes this dataset a second cursor over the source's table: rows and changes are shared, while
// position, order and filter are its own. With reset the settings are cleared, with keepSettings
// this dataset's own stay, and with neither the source's are taken over. Existing index
// definitions win over the source's of the same name.
void DataSet::CloneCursor(DataSet &source, bool reset, bool keepSettings)
{
    if (!source.Active())
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
    // Has to come before Close, which would drop the very table to be shared.
    if (&source == this)
        return;
    if (Active())
        Close();
    m_fieldDefs = source.m_fieldDefs;
    addMissingIndexes(m_indexDefs, source.m_indexDefs);
    m_params = source.m_params;
    if (reset) {
        m_indexName.clear();
        m_indexFieldNames.clear();
        m_filter.clear();
        m_filtered = false;
        SetMasterSource(nullptr);
        m_masterFields.clear();
    } else if (!keepSettings) {
        m_indexName = source.m_indexName;
        m_indexFieldNames = source.m_indexFieldNames;
        m_filter = source.m_filter;
        m_filtered = source.m_filtered;
        m_filterOptions = source.m_filterOptions;
        m_masterFields = source.m_masterFields;
        SetMasterSource(source.m_masterSource);
    }
    openTable(source.m_table);
}

// --- packets ---------------------------------------------------------------------

QByteArray DataSet::SaveToBytes(PacketFormat format, bool indexDefs) const
{
    checkActive();
    PacketSource src;
    src.table = m_table.get();
    // Internal calc columns are left out. If there are none, the binary writer can copy the
    // records whole.
    for (size_t c = 0; c < m_table->columns().size(); ++c)
        if (!m_table->columns()[c].InternalCalc)
            src.columns.push_back(int(c));
    // All rows of the table in the current order: filter and range do not limit what is saved. An
    // edit under way is not included until it is posted.
    src.rows = &m_order->rows;
    src.params = &m_params;
    src.indexDefs = indexDefs ? &m_indexDefs : nullptr;
    return format == PacketFormat::Xml ? writeXmlPacket(src) : writeBinaryPacket(src);
}

// Replaces table, field definitions and parameters with the packet's. The dataset's own index
// definitions stay and the packet's are added to them.
void DataSet::takePacket(PacketData &packet)
{
    // Internal calc columns of this dataset are kept (empty) in the new rows.
    std::vector<FieldDef> internals;
    for (const FieldDef &d : m_fieldDefs.items())
        if (d.InternalCalc && std::none_of(packet.columns.begin(), packet.columns.end(), [&d](const FieldDef &c) {
                return c.Name.compare(d.Name, Qt::CaseInsensitive) == 0;
            }))
            internals.push_back(d);
    for (const FieldDef &d : internals)
        packet.table->addColumn(d);
    // The edit is dropped, not posted: it belongs to a row of the table about to be replaced.
    if (editing())
        dropEditBuffer();
    zb::dataset::FieldDefs defs;
    for (const FieldDef &c : packet.table->columns())
        defs.Add(c.Name, c.DataType, c.Size, c.Required).InternalCalc = c.InternalCalc;
    m_fieldDefs = defs;
    addMissingIndexes(m_indexDefs, packet.indexDefs);
    m_params = packet.params;
    if (Active())
        m_state = DataSetState::Browse;
    openTable(packet.table);
}

void DataSet::LoadFromBytes(const QByteArray &packet)
{
    // The packet is read completely before anything is replaced, so an invalid one throws and
    // leaves the dataset as it was.
    PacketData data = readPacket(packet);
    takePacket(data);
}

void DataSet::SaveToStream(QIODevice &stream, PacketFormat format, bool indexDefs) const
{
    const QByteArray bytes = SaveToBytes(format, indexDefs);
    if (stream.write(bytes) != bytes.size())
        throw EWriteError();
}

void DataSet::LoadFromStream(QIODevice &stream)
{
    LoadFromBytes(stream.readAll());
}

void DataSet::SaveToFile(const QString &fileName, PacketFormat format) const
{
    // Made before the file is opened, so a failure to build the packet does not touch the file.
    const QByteArray bytes = SaveToBytes(format);
    zb::platform::AtomicFile file(fileName);
    if (!file.open())
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    if (!file.write(bytes) || !file.commit())
        throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
}

void DataSet::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    LoadFromBytes(file.readAll());
}

QString DataSet::XMLData() const { return QString::fromUtf8(SaveToBytes(PacketFormat::Xml)); }

void DataSet::SetXMLData(const QString &xml) { LoadFromBytes(xml.toUtf8()); }

// --- refresh, links, views -----------------------------------------------------

void DataSet::Refresh()
{
    checkActive();
    CheckBrowseMode();
    // Forces range and filter to be applied again even if the table has not changed; a handler's
    // answer may depend on values outside it.
    m_viewVersion = 0;
    m_calcValid = false;
    syncView();
    notify(DataEvent::DataSetChange);
}

// Calls nest: only the one that brings the count to 0 sends an event, a single DataSetChange for
// all that was held back. A surplus call does nothing.
void DataSet::EnableControls()
{
    if (m_disableCount > 0 && --m_disableCount == 0)
        notify(DataEvent::DataSetChange);
}

void DataSet::addLink(DataLink *link)
{
    if (std::find(m_links.begin(), m_links.end(), link) == m_links.end())
        m_links.push_back(link);
}

void DataSet::removeLink(DataLink *link)
{
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

void DataSet::notify(DataEvent event, Field *field)
{
    if (m_disableCount > 0 || m_links.empty())
        return;
    // Handlers may add or remove links, so the loop runs over a copy. Each link is looked up again
    // before its call, as an earlier handler may have removed it; a link added meanwhile waits for
    // the next event.
    const auto links = m_links;
    for (DataLink *l : links)
        if (std::find(m_links.begin(), m_links.end(), l) != m_links.end())
            l->dataEvent(*this, event, field);
}

// Reads any row of the view without moving the cursor. It shows what is stored: for the row being
// edited that is the value in the table, not the one in the buffer.
QVariant DataSet::RecordValue(int recIndex, const Field *field) const
{
    if (!Active())
        return {};
    const std::vector<Row *> &r = view();
    if (recIndex < 0 || recIndex >= int(r.size()))
        return {};
    Peek peek(*this, r[size_t(recIndex)], recIndex);
    return fieldValue(field);
}

QString DataSet::RecordText(int recIndex, const Field *field, bool display) const
{
    if (!Active())
        return {};
    const std::vector<Row *> &r = view();
    if (recIndex < 0 || recIndex >= int(r.size()))
        return {};
    Peek peek(*this, r[size_t(recIndex)], recIndex);
    return display ? field->DisplayText() : field->Text();
}

// --- DataSource --------------------------------------------------------------------

DataSource::DataSource(zb::dataset::DataSet *dataSet) { SetDataSet(dataSet); }

DataSource::~DataSource()
{
    // Leaves the dataset first, so that no event reaches the clients while they are told that the
    // source is going.
    if (m_dataSet)
        m_dataSet->removeLink(this);
    const auto clients = m_clients;
    for (DataLink *c : clients)
        c->sourceDestroyed(*this);
}

void DataSource::SetDataSet(zb::dataset::DataSet *dataSet)
{
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->removeLink(this);
    m_dataSet = dataSet;
    if (m_dataSet) {
        m_dataSet->addLink(this);
        // A new dataset is announced like a change of its data, so the clients read everything
        // anew. It goes through dataEvent and so is held back while the source is not enabled.
        dataEvent(*m_dataSet, DataEvent::DataSetChange, nullptr);
    }
}

void DataSource::addClient(DataLink *client)
{
    if (std::find(m_clients.begin(), m_clients.end(), client) == m_clients.end())
        m_clients.push_back(client);
}

void DataSource::removeClient(DataLink *client)
{
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
}

void DataSource::dataEvent(zb::dataset::DataSet &dataSet, DataEvent event, Field *field)
{
    // Cleared before the clients are told: a detail that then asks for its master finds none and
    // drops its range.
    if (event == DataEvent::Destroyed && m_dataSet == &dataSet)
        m_dataSet = nullptr;
    // The end of the dataset is passed on even when the source is disabled, because clients must
    // let go of it.
    if (!Enabled && event != DataEvent::Destroyed)
        return;
    const auto clients = m_clients;
    for (DataLink *c : clients)
        if (std::find(m_clients.begin(), m_clients.end(), c) != m_clients.end())
            c->dataEvent(dataSet, event, field);
    switch (event) {
    case DataEvent::FieldChange:
    case DataEvent::RecordChange:
    case DataEvent::DataSetChange:
    case DataEvent::DataSetScroll:
        // A field is named only when that one field changed; null tells the handler that the whole
        // record may be different.
        if (OnDataChange)
            OnDataChange(*this, event == DataEvent::FieldChange ? field : nullptr);
        break;
    case DataEvent::StateChange:
        if (OnStateChange)
            OnStateChange(*this);
        break;
    case DataEvent::Destroyed:
        break;
    }
}

} // namespace zb::dataset
