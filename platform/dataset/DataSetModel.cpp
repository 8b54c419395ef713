/*
 * Shows a dataset's records to Qt's item views and writes cell edits back through the dataset's
 * cursor. The model keeps no record data: reads go to the dataset, and only a list of pointers to
 * the visible fields is cached. The dataset's notifications arrive in dataEvent, which rebuilds
 * that list, reports the current row as changed or passes on a moved cursor. The list is emptied
 * when the dataset goes, so a field found by fieldAt also proves that m_dataSet is not null.
 */
#include "platform/dataset/DataSetModel.h"

namespace zb::dataset {

DataSetModel::DataSetModel(DataSet *dataSet, QObject *parent) : QAbstractTableModel(parent), m_dataSet(dataSet)
{
    if (m_dataSet)
        m_dataSet->addLink(this);
    rebuildColumns();
    m_lastRow = currentRow();
}

DataSetModel::~DataSetModel()
{
    // Null here when the dataset was destroyed first, since dataEvent clears the pointer on
    // Destroyed.
    if (m_dataSet)
        m_dataSet->removeLink(this);
}

void DataSetModel::rebuildColumns()
{
    m_columns.clear();
    if (!m_dataSet)
        return;
    for (int i = 0; i < m_dataSet->FieldCount(); ++i)
        if (m_dataSet->Fields(i)->Visible)
            m_columns.push_back(m_dataSet->Fields(i));
}

Field *DataSetModel::fieldAt(int column) const
{
    return column >= 0 && column < int(m_columns.size()) ? m_columns[size_t(column)] : nullptr;
}

int DataSetModel::columnOf(const QString &fieldName) const
{
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i]->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int DataSetModel::currentRow() const
{
    if (!m_dataSet || !m_dataSet->Active() || m_dataSet->IsEmpty())
        return -1;
    // RecNo counts from 1, so record 3 is row 2; setCurrentRow adds the one back.
    return m_dataSet->RecNo() - 1;
}

void DataSetModel::setCurrentRow(int row)
{
    if (m_dataSet && m_dataSet->Active())
        m_dataSet->SetRecNo(row + 1);
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_dataSet)
        return 0;
    return m_dataSet->RecordCount();
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    Field *f = fieldAt(index.column());
    if (!f || !m_dataSet->Active())
        return {};
    // Qt's views call this while painting and do not expect exceptions, so an engine error becomes
    // an empty cell.
    try {
        switch (role) {
        case Qt::DisplayRole:
            return m_dataSet->RecordText(index.row(), f, true);
        case Qt::EditRole:
            return m_dataSet->RecordValue(index.row(), f);
        case Qt::TextAlignmentRole:
            if (isIntegerType(f->DataType()) || isFloatType(f->DataType()))
                return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        default:
            return {};
        }
    } catch (const Error &) {
        return {};
    }
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Field *f = fieldAt(index.column());
    if (role != Qt::EditRole || !f || !m_dataSet->CanModify())
        return false;
    try {
        // Edit works on the current record, so the cursor has to move first; it stays on this row
        // even when the edit fails.
        setCurrentRow(index.row());
        m_dataSet->Edit();
        f->SetValue(value);
        m_dataSet->Post();
        return true;
    } catch (const Error &) {
        // The error may come before an edit was opened, for example from moving the cursor, so
        // Cancel depends on the state.
        if (m_dataSet->State() == DataSetState::Edit || m_dataSet->State() == DataSetState::Insert)
            m_dataSet->Cancel();
        return false;
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    Field *f = fieldAt(section);
    return f ? QVariant(f->DisplayLabel()) : QVariant();
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    Field *f = fieldAt(index.column());
    // Calculated is the one kind left out, so its cells stay read-only whatever the field's
    // ReadOnly says.
    if (f && m_dataSet->CanModify() && !f->ReadOnly
        && (f->GetFieldKind() == FieldKind::Data || f->GetFieldKind() == FieldKind::InternalCalc
            || f->GetFieldKind() == FieldKind::Lookup))
        fl |= Qt::ItemIsEditable;
    return fl;
}

void DataSetModel::dataEvent(zb::dataset::DataSet &, DataEvent event, Field *field)
{
    switch (event) {
    case DataEvent::Destroyed:
        beginResetModel();
        m_dataSet = nullptr;
        m_columns.clear();
        endResetModel();
        return;
    case DataEvent::DataSetChange:
    case DataEvent::StateChange:
        // A model reset makes Qt's views close open cell editors and drop the selection, so
        // entering Edit or Insert must not cause one.
        if (event == DataEvent::StateChange && (m_dataSet->State() == DataSetState::Edit
                                                || m_dataSet->State() == DataSetState::Insert))
            return;
        beginResetModel();
        rebuildColumns();
        endResetModel();
        break;
    case DataEvent::RecordChange:
    case DataEvent::FieldChange: {
        const int row = currentRow();
        if (row >= 0 && !m_columns.empty())
            Q_EMIT dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
        Q_UNUSED(field);
        break;
    }
    case DataEvent::DataSetScroll:
        break;
    }
    const int row = currentRow();
    if (row != m_lastRow) {
        // Stored before the signal goes out, so that a slot which moves the cursor again is
        // compared with the new row.
        m_lastRow = row;
        Q_EMIT currentRowChanged(row);
    }
}

} // namespace zb::dataset
