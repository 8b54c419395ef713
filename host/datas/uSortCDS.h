#pragma once
// Sorting a client dataset by a grid's marked column titles. A grid column
// over a calculated or lookup field sorts by the data field that
// SortFieldMap names for it ("GLook1=GName1"); without an entry it is left
// out of the order. The index built is "SortIndexEh"; a detail dataset keeps
// its master fields first in it so that the master link still works.

#include "platform/dataset/DataSet.h"

#include <QtCore/QStringList>

namespace zb::host {

// A grid's sort marker: none, down (ascending), up (descending).
enum class TSortMarker { smNone = 0, smDown = 1, smUp = 2 };

struct TSortColumn
{
    QString FieldName;
    TSortMarker Marker = TSortMarker::smNone;
};

// The process-wide map: a calculated or lookup field's name = the data field
// to sort by. Sorted, duplicates ignored.
QStringList &SortFieldMap();
void AddSortField(const QString &Field, const QString &DataField);

// Builds "SortIndexEh" on the marked columns in order, selects it and goes
// to the first record. Answers the index's fields (empty when none sorted).
QString SortDataSetByTitles(zb::dataset::DataSet &Dataset, const QList<TSortColumn> &Columns);

} // namespace zb::host
