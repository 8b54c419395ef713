#pragma once
// A table model over a DataSet for Qt's item views: one row per record of
// the dataset's current view (order, filter and master range), one column
// per visible field. DisplayRole gives the field's DisplayText, EditRole its
// value; setData edits the record through the cursor (Edit, set, Post).
// The model follows the dataset's changes; currentRow() mirrors the cursor
// and setCurrentRow() moves it.

#include "platform/dataset/DataSet.h"

#include <QtCore/QAbstractTableModel>

#include <vector>

namespace zb::dataset {

class DataSetModel : public QAbstractTableModel, private DataLink
{
    Q_OBJECT
public:
    explicit DataSetModel(DataSet *dataSet, QObject *parent = nullptr);
    ~DataSetModel() override;

    zb::dataset::DataSet *dataSet() const { return m_dataSet; }
    Field *fieldAt(int column) const;
    int columnOf(const QString &fieldName) const; // -1 when not shown
    int currentRow() const;                       // -1 without a current record
    void setCurrentRow(int row);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    void currentRowChanged(int row);

private:
    void dataEvent(zb::dataset::DataSet &dataSet, DataEvent event, Field *field) override;
    void rebuildColumns();

    zb::dataset::DataSet *m_dataSet;
    std::vector<Field *> m_columns;
    int m_lastRow = -1;
};

} // namespace zb::dataset
