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

#include <deque>
#include <functional>
#include <memory>

#include <vector>

class QAbstractItemModel;
class QTableView;

// A list whose rows show URL records with their scan marks as check boxes
// in column 0.
class TMarkedListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    virtual TEntity *EntityAt(int Row) const = 0;
    // -1 when the record is not shown.
    virtual int RowOf(const TEntity *Entity) const = 0;
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role) override;
    // The record's scan mark changed elsewhere: repaint its box.
    void RefreshMark(const TEntity *Entity);
    // Whether a click on a check box may change the record's mark (idle only).
    std::function<bool()> MarksEditable;

Q_SIGNALS:
    // A check box click changed the record's scan mark.
    void MarkChanged(TEntity *Entity);

protected:
    // The check box of a row with a record: its mark.
    QVariant markOf(const QModelIndex &Index) const;
    Qt::ItemFlags markFlags(const QModelIndex &Index) const;
};

// The lists' common view settings: whole rows selected, several at once,
// no editing, uniform rows.
void ConfigureListView(QTableView *View, const QString &Name, QAbstractItemModel *Model);

class TUrlListModel : public TMarkedListModel
{
    Q_OBJECT
public:
    enum Column { colURL, colStatus, colDescription, colTitle, colLastModified, colType, colSize, colCount };

    explicit TUrlListModel(QObject *Parent = nullptr);

    int rowCount(const QModelIndex &Parent = {}) const override;
    int columnCount(const QModelIndex &Parent = {}) const override;
    QVariant data(const QModelIndex &Index, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

    // Adds the records not shown yet and refreshes those shown, as one
    // insert of a row range and one change of the rows touched.
    void ApplyBatch(const std::vector<zb::audit::ScanEvent> &Events);
    // Shows exactly these records, in this order.
    void SetEntities(const QList<TEntity *> &Entities);
    void Clear();

    TEntity *EntityAt(int Row) const override;
    int RowOf(const TEntity *Entity) const override;
    // The text a cell shows (tests and the status bar read it).
    QString Text(int Row, int Column) const;
    // Sorts by the column: "Last Modified" by date (Parameter -1: the newest
    // first), "Size" by size (-1: the smallest first), any other by text
    // (-1: ascending); 0 leaves the order alone.
    void Sort(int Column, int Parameter);

private:
    // A row is a record and, once a view asked for it, its texts. Rows live
    // in a deque: a growing list never moves them all into a new block,
    // whose first touch of fresh pages would stall the batch that crosses
    // a doubling; texts exist only for the rows that were shown.
    struct Texts
    {
        QString Cells[colCount];
        int Image = 0;
    };
    struct Row
    {
        TEntity *Entity = nullptr;
        std::unique_ptr<Texts> Shown;
        bool Filled = false;
    };
    static void snapshot(Row &R);
    const Texts &filled(int Row) const;

    mutable std::deque<Row> m_rows;
    QHash<const TEntity *, int> m_rowOf;
};
