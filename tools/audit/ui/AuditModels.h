#pragma once
// The audit window's URL lists: virtual models over the site's URL records.
// A model keeps a snapshot of what each row shows, taken in the main thread
// when a batch of scan progress is drained, and a record-to-row map, so that
// painting never touches a record a worker may be changing and a batch costs
// one range insert and one range refresh however many URLs it carries.

#include "tools/audit/engine/Site.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QHash>

#include <vector>

class TUrlListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { colURL, colStatus, colDescription, colTitle, colLastModified, colType, colSize, colCount };

    explicit TUrlListModel(QObject *Parent = nullptr);

    int rowCount(const QModelIndex &Parent = {}) const override;
    int columnCount(const QModelIndex &Parent = {}) const override;
    QVariant data(const QModelIndex &Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

    // Adds the records not shown yet and refreshes those shown, as one
    // insert of a row range and one change of the rows touched.
    void ApplyBatch(const std::vector<zb::audit::ScanEvent> &Events);
    // Shows exactly these records, in this order.
    void SetEntities(const QList<TEntity *> &Entities);
    void Clear();

    TEntity *EntityAt(int Row) const;
    // -1 when the record is not shown.
    int RowOf(const TEntity *Entity) const;
    // The text a cell shows (tests and the status bar read it).
    QString Text(int Row, int Column) const;

private:
    struct Row
    {
        TEntity *Entity = nullptr;
        QString Cells[colCount];
        int Image = 0;
    };
    static void snapshot(Row &R);

    std::vector<Row> m_rows;
    QHash<const TEntity *, int> m_rowOf;
};
