#pragma once
// The audit window's URL lists: virtual models over the site's URL records.
// A model keeps the record of each row, a record-to-row map and the texts a
// row showed when a view last asked for it; a batch of scan progress costs
// one range insert and one range refresh however many URLs it carries, and
// reads no record: only the rows a view paints are read (in the main
// thread), so a list of 100,000 URLs costs what its visible rows cost.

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
        bool Filled = false;
    };
    static void snapshot(Row &R);
    const Row &filled(int Row) const;

    mutable std::vector<Row> m_rows;
    QHash<const TEntity *, int> m_rowOf;
};
