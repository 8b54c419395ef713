#pragma once
// The dataset engine: one in-memory table class that stands for the client
// datasets and the memory tables of the suite, with the platform's names.
//
//   DataSet ds;
//   ds.FieldDefs().Add("Name", ftString, 50, true);
//   ds.FieldDefs().Add("Count", ftInteger);
//   ds.CreateDataSet();
//   ds.Append(); ds.FieldByName("Name")->SetAsString("x"); ds.Post();
//   ds.SetIndexFieldNames("Name");
//   if (ds.Locate("Name", "X", loCaseInsensitive)) ...
//   for (ds.First(); !ds.Eof(); ds.Next()) ...
//   ds.SaveToFile(path, dfBinary);
//
// A DataSet is a cursor over a table of rows. Clone cursors (CloneCursor)
// share the rows and keep their own index, filter, master link and position;
// a change made through one is seen by the others at their next access.
//
// Order: the current index (IndexName or IndexFieldNames) or, without one,
// the natural order of appends and inserts. Indexes are sorted orders kept
// up to date on every change, so that FindKey, Locate and master/detail
// ranges find rows in logarithmic time; Locate on fields the current index
// does not lead with uses a cached sorted order of those fields.
//
// Editing: Edit/Insert/Append copy the record into an edit buffer; field
// writes go there; Post applies it (required fields, unique indexes and
// AutoInc numbering are checked or done then); Cancel drops it. Moving the
// cursor while editing posts a modified buffer and cancels an unmodified one.
//
// Errors raise EDatabaseError with the platform's texts ("Field 'X' not
// found", "Dataset not in edit or insert mode", "Key violation.", ...).
// Packet readers parse into a new table and swap it in only on success, so
// a failed load leaves the dataset as it was.
//
// Not thread-safe; events are std::function members called on the caller's
// thread.

#include "platform/dataset/DataSetTypes.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/FieldDefs.h"
#include "platform/dataset/Params.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace zb::dataset {

class TableData;
class EditBuffer;
struct Row;
struct Order;
class FilterExpression;
class DataSource;
struct PacketData;

// What a DataLink hears from its dataset.
enum class DataEvent {
    FieldChange,   // a field of the edit buffer changed (field given)
    RecordChange,  // the current record's values changed (posted, cancelled)
    DataSetChange, // rows, order or filter changed: re-read everything
    DataSetScroll, // the cursor moved
    StateChange,   // State() changed (opened, closed, edit, insert, browse)
    Destroyed,     // the dataset is being destroyed: forget it
};

class DataLink
{
public:
    virtual ~DataLink() = default;
    virtual void dataEvent(DataSet &dataSet, DataEvent event, Field *field) = 0;
    // The DataSource this link was added to is being destroyed.
    virtual void sourceDestroyed(DataSource &) {}
};

// Identifies a row for GotoBookmark; stays valid while the row exists.
struct Bookmark
{
    quint64 id = 0;
    bool isNull() const { return id == 0; }
    bool operator==(const Bookmark &o) const { return id == o.id; }
};

class DataSet
{
public:
    DataSet();
    explicit DataSet(const QString &name);
    virtual ~DataSet();
    DataSet(const DataSet &) = delete;
    DataSet &operator=(const DataSet &) = delete;

    QString Name;

    // --- structure ---------------------------------------------------------
    zb::dataset::FieldDefs &FieldDefs() { return m_fieldDefs; }
    const zb::dataset::FieldDefs &FieldDefs() const { return m_fieldDefs; }
    zb::dataset::IndexDefs &IndexDefs() { return m_indexDefs; }
    zb::dataset::Params &Params() { return m_params; }
    const zb::dataset::Params &Params() const { return m_params; }
    // Fields computed per record; added while the dataset is closed or open.
    Field *AddCalcField(const QString &name, FieldType type, int size = 0);
    Field *AddLookupField(const QString &name, FieldType type, int size, const QString &keyFields,
                          DataSet *lookupDataSet, const QString &lookupKeyFields,
                          const QString &lookupResultField);
    // A stored column that packets leave out; add before CreateDataSet or loading.
    Field *AddInternalCalcField(const QString &name, FieldType type, int size = 0);
    // Drops every field (calculated and lookup ones too) and FieldDefs; closed datasets only.
    void ClearFields();
    void AddIndex(const QString &name, const QString &fields, IndexOptions options = {},
                  const QString &descFields = QString(), const QString &caseInsFields = QString());
    void DeleteIndex(const QString &name);

    // --- open and close ----------------------------------------------------
    // A new empty table from FieldDefs (and the internal calc fields); opens it.
    void CreateDataSet();
    // Opens the data held; a dataset without data creates it empty from its
    // FieldDefs, and raises "Missing data provider or data packet" without them.
    void Open();
    void Close(); // drops this cursor's hold on the rows
    bool Active() const { return m_state != DataSetState::Inactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    DataSetState State() const { return m_state; }
    bool ReadOnly = false;
    bool CanModify() const { return Active() && !ReadOnly; }

    // --- fields ------------------------------------------------------------
    int FieldCount() const { return int(m_fields.size()); }
    Field *Fields(int index) const { return m_fields[size_t(index)].get(); }
    Field *FindField(const QString &name) const; // letter case ignored; null when missing
    Field *FieldByName(const QString &name) const; // raises "Field 'X' not found"
    // "A;B" gives a QVariantList, one name its value.
    QVariant FieldValues(const QString &names) const;
    void SetFieldValues(const QString &names, const QVariant &values);

    // --- navigation --------------------------------------------------------
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const;
    bool Bof() const;
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecordCount() const;
    // 1-based position in the current order; 0 when there is no record or
    // a new record is being inserted.
    int RecNo() const;
    void SetRecNo(int recNo);

    // --- editing -----------------------------------------------------------
    void Edit();
    void Insert(); // before the current record in natural order
    void Append();
    void Post();
    void Cancel();
    void Delete();
    bool Modified() const { return m_modified; }
    void AppendRecord(const QVariantList &values);
    void InsertRecord(const QVariantList &values);
    void SetFields(const QVariantList &values); // in edit or insert state: fields in order
    void EmptyDataSet();
    // Posts a modified edit buffer, cancels an unmodified one.
    void CheckBrowseMode();

    // --- change log (counted, not kept: posts apply to the rows at once) ----
    bool LogChanges() const;
    void SetLogChanges(bool on);
    int ChangeCount() const;
    void MergeChangeLog();

    // --- search ------------------------------------------------------------
    // keyValues: one value, or a QVariantList for "A;B". Moves to the first
    // match in the current order; false (and no move) when there is none.
    bool Locate(const QString &keyFields, const QVariant &keyValues, LocateOptions options = {});
    // The value(s) of resultFields ("A;B" gives a QVariantList) of the first
    // match, without moving; null when there is none.
    QVariant Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultFields) const;
    // Exact match of the current index's leading fields.
    bool FindKey(const QVariantList &keyValues);
    // First record at or after the key in the current index.
    void FindNearest(const QVariantList &keyValues);

    // --- indexes -----------------------------------------------------------
    QString IndexName() const { return m_indexName; }
    void SetIndexName(const QString &name);           // "" for the natural order
    QString IndexFieldNames() const { return m_indexFieldNames; }
    void SetIndexFieldNames(const QString &names);    // "A;B", ascending, letter case significant

    // --- filter ------------------------------------------------------------
    // Expressions: comparisons (= <> < > <= >=) of fields, quoted strings
    // ('it''s'), numbers, True/False and NULL; "is [not] null"; and, or, not,
    // parentheses. A string literal ending in '*' matches by prefix with = and
    // <> (unless NoPartialCompare). Field names may be written [In Brackets].
    // A bare word that names no field is taken as text ("SiteID=s42").
    QString Filter() const { return m_filter; }
    void SetFilter(const QString &expression);
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool on);
    zb::dataset::FilterOptions FilterOptions() const { return m_filterOptions; }
    void SetFilterOptions(zb::dataset::FilterOptions options);

    // --- master/detail -----------------------------------------------------
    // Shows the rows whose leading index fields (or, without an index, the
    // fields of the same names) equal MasterFields of the master's current
    // record. New records get the master's values in those fields.
    DataSource *MasterSource() const { return m_masterSource; }
    void SetMasterSource(DataSource *source);
    QString MasterFields() const { return m_masterFields; }
    void SetMasterFields(const QString &names);

    // --- bookmarks and clones ----------------------------------------------
    zb::dataset::Bookmark GetBookmark() const;
    void GotoBookmark(const zb::dataset::Bookmark &bookmark); // "Record not found" when gone or hidden
    bool BookmarkValid(const zb::dataset::Bookmark &bookmark) const;
    // Shares source's rows. reset clears index, filter and master link;
    // otherwise keepSettings keeps this cursor's, else source's are copied.
    void CloneCursor(DataSet &source, bool reset, bool keepSettings = false);

    // --- packets -----------------------------------------------------------
    // Save the rows in the current order of this cursor, all rows regardless
    // of filter and master link; indexDefs false leaves the index
    // definitions out. Loading accepts either form and opens the dataset.
    QByteArray SaveToBytes(PacketFormat format = PacketFormat::Binary, bool indexDefs = true) const;
    void LoadFromBytes(const QByteArray &packet);
    void SaveToStream(QIODevice &stream, PacketFormat format = PacketFormat::Binary, bool indexDefs = true) const;
    void LoadFromStream(QIODevice &stream); // reads to the end of the stream
    // The file is replaced whole (temporary file, flush, rename).
    void SaveToFile(const QString &fileName, PacketFormat format = PacketFormat::Binary) const;
    void LoadFromFile(const QString &fileName);
    QByteArray Data() const { return SaveToBytes(PacketFormat::Binary); }
    void SetData(const QByteArray &packet) { LoadFromBytes(packet); }
    QString XMLData() const;
    void SetXMLData(const QString &xml);

    // --- refresh and controls ----------------------------------------------
    void Refresh(); // re-reads the rows (after changes made through clones)
    void Resync() { Refresh(); }
    void DisableControls() { ++m_disableCount; }
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }
    void addLink(DataLink *link);
    void removeLink(DataLink *link);

    // --- views -------------------------------------------------------------
    // Reads a field of the record at a 0-based position in the current order
    // without moving the cursor (calculated and lookup fields included).
    QVariant RecordValue(int recIndex, const Field *field) const;
    QString RecordText(int recIndex, const Field *field, bool display = true) const;

    // --- events ------------------------------------------------------------
    using Notify = std::function<void(DataSet &)>;
    Notify BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    Notify BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    Notify BeforePost, AfterPost, BeforeCancel, AfterCancel;
    Notify BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    Notify OnNewRecord, OnCalcFields;
    std::function<void(DataSet &, bool &accept)> OnFilterRecord;

private:
    friend class Field;
    friend class MasterLink;
    struct Peek;

    // rows and views
    void syncView() const;
    const std::vector<Row *> &rows() const;
    const std::vector<Row *> &view() const { syncView(); return rows(); }
    bool needsOwnView() const;
    bool isVisible(Row *row) const;
    void rebuildOwnView() const;
    Row *currentRow() const;
    int findInView(const Row *row) const;
    void restorePosition() const;
    void buildSpec();
    void resolveFilter() const;
    bool computeRange();
    void refreshDetail();
    std::vector<int> detailColumns() const;
    int findFirst(const std::vector<int> &columns, const std::vector<QVariant> &key,
                  const std::vector<bool> &caseIns, bool partial) const;
    std::vector<QVariant> keyVector(const std::vector<int> &columns, const QVariant &values, bool partial) const;
    // The value of a stored column in the active record.
    QVariant storedValue(int column) const;
    bool editing() const { return m_state == DataSetState::Edit || m_state == DataSetState::Insert; }

    // fields
    void bindFields();
    Field *addField(const QString &name, FieldType type, int size, FieldKind kind);
    QVariant fieldValue(const Field *field) const;
    void setFieldValue(Field *field, const QVariant &value);
    // The edit buffer, when a field's typed setter may write to it directly:
    // a row is being edited and the field is a stored, writable one without
    // OnValidate or a value range. Null otherwise: the setter then takes
    // setFieldValue.
    EditBuffer *directBuffer(const Field *field) const
    {
        if (!editing() || (field->m_kind != FieldKind::Data && field->m_kind != FieldKind::InternalCalc)
            || field->ReadOnly || field->OnValidate || field->MinValue != 0 || field->MaxValue != 0)
            return nullptr;
        return m_buf.get();
    }
    // What follows a field's write: Modified, OnChange, the FieldChange event.
    void fieldChanged(Field *field)
    {
        m_modified = true;
        m_calcValid = false;
        if (field->OnChange || !m_links.empty())
            announceChange(field);
    }
    void announceChange(Field *field);
    void ensureCalc() const;
    QVariant lookupValue(const Field *field) const;
    std::vector<int> columnsOf(const QString &names) const;

    // state
    void checkActive() const;
    void checkEditing() const;
    void dropEditBuffer(); // the edited values and the row they were for
    void setState(DataSetState state);
    void startInsert(bool append);
    void addRecord(bool append, const QVariantList &values);
    void applyOrder(const QString &oldName, const QString &oldFields);
    void moveTo(int pos, bool eof, bool bof);
    void notify(DataEvent event, Field *field = nullptr);
    void takePacket(PacketData &packet);
    void openTable(std::shared_ptr<TableData> table);

    zb::dataset::FieldDefs m_fieldDefs;
    zb::dataset::IndexDefs m_indexDefs;
    zb::dataset::Params m_params;
    std::vector<std::unique_ptr<Field>> m_fields;
    std::shared_ptr<TableData> m_table;
    DataSetState m_state = DataSetState::Inactive;

    QString m_indexName;
    QString m_indexFieldNames;
    std::shared_ptr<Order> m_order;

    QString m_filter;
    bool m_filtered = false;
    zb::dataset::FilterOptions m_filterOptions;
    mutable std::unique_ptr<FilterExpression> m_filterExpr;
    mutable bool m_filterResolved = false;

    DataSource *m_masterSource = nullptr;
    QString m_masterFields;
    std::unique_ptr<DataLink> m_masterLink;
    bool m_rangeOn = false;
    bool m_rangeEmpty = false;
    std::vector<int> m_rangeColumns;
    std::vector<QVariant> m_rangeValues;

    mutable std::vector<Row *> m_ownView;
    mutable bool m_viewOwn = false;
    mutable quint64 m_viewVersion = 0;
    mutable int m_pos = -1;
    mutable quint64 m_curId = 0;
    mutable bool m_eof = true;
    mutable bool m_bof = true;

    std::unique_ptr<EditBuffer> m_buf; // the values being edited or inserted
    Row *m_editRow = nullptr;
    quint64 m_insertBeforeId = 0;
    bool m_modified = false;

    mutable std::vector<QVariant> m_calcBuf;
    mutable quint64 m_calcKey = 0;
    mutable quint64 m_calcVersion = 0;
    mutable int m_calcPos = -1;
    mutable bool m_calcValid = false;
    mutable bool m_inCalc = false;
    mutable Row *m_peek = nullptr;
    mutable int m_peekPos = -1;

    std::vector<DataLink *> m_links;
    int m_disableCount = 0;
};

// Connects a dataset to its observers (views, detail datasets): forwards
// every DataEvent to its clients and calls OnDataChange for record and
// field changes and scrolls.
class DataSource : public DataLink
{
public:
    explicit DataSource(zb::dataset::DataSet *dataSet = nullptr);
    ~DataSource() override;
    DataSource(const DataSource &) = delete;
    DataSource &operator=(const DataSource &) = delete;

    zb::dataset::DataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(zb::dataset::DataSet *dataSet);
    bool Enabled = true;
    std::function<void(DataSource &, Field *field)> OnDataChange;
    std::function<void(DataSource &)> OnStateChange;

    void addClient(DataLink *client);
    void removeClient(DataLink *client);
    void dataEvent(zb::dataset::DataSet &dataSet, DataEvent event, Field *field) override;

private:
    zb::dataset::DataSet *m_dataSet = nullptr;
    std::vector<DataLink *> m_clients;
};

} // namespace zb::dataset
