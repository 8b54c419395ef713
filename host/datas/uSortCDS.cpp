/*
 * Turns marked grid columns into one dataset index. SortDataSetByTitles collects the field names
 * in column order, swaps calculated and lookup fields through the map that AddSortField fills,
 * then replaces the previous index and selects the new one. The map is read on each call, so an
 * entry added later counts from the next sort.
 */
#include "host/datas/uSortCDS.h"

#include "platform/dataset/Field.h"

namespace zb::host {

QStringList &SortFieldMap()
{
    static QStringList map;
    return map;
}

void AddSortField(const QString &Field, const QString &DataField)
{
    QStringList &map = SortFieldMap();
    const QString line = Field + QLatin1Char('=') + DataField;
    for (const QString &l : map)
        if (l.section(QLatin1Char('='), 0, 0) == Field)
            return; // duplicates ignored
    map << line;
    map.sort();
}

QString SortDataSetByTitles(zb::dataset::DataSet &Dataset, const QList<TSortColumn> &Columns)
{
    using zb::dataset::FieldKind;
    QStringList fields, descending;
    for (const TSortColumn &c : Columns) {
        if (c.Marker == TSortMarker::smNone)
            continue;
        QString name = c.FieldName;
        const zb::dataset::Field *field = Dataset.FindField(name);
        if (field && (field->GetFieldKind() == FieldKind::Calculated || field->GetFieldKind() == FieldKind::Lookup)) {
            QString mapped;
            for (const QString &l : SortFieldMap())
                if (l.section(QLatin1Char('='), 0, 0) == name)
                    mapped = l.section(QLatin1Char('='), 1);
            if (mapped.isEmpty())
                continue;
            name = mapped;
        }
        fields << name;
        if (c.Marker == TSortMarker::smUp)
            descending << name;
    }
    const QString kIndex = QStringLiteral("SortIndexEh");
    // The old index is deselected before it is deleted; a detail set falls back to the order of
    // its master fields meanwhile.
    if (Dataset.IndexDefs().Find(kIndex)) {
        if (!Dataset.MasterFields().isEmpty())
            Dataset.SetIndexFieldNames(Dataset.MasterFields());
        else
            Dataset.SetIndexName(QString());
        Dataset.DeleteIndex(kIndex);
    }
    if (!Dataset.MasterFields().isEmpty())
        fields.prepend(Dataset.MasterFields());
    const QString joined = fields.join(QLatin1Char(';'));
    // Empty only without master fields: a detail set with no marked column still gets an index on
    // its master fields alone.
    if (joined.isEmpty())
        return QString();
    Dataset.AddIndex(kIndex, joined, {}, descending.join(QLatin1Char(';')));
    Dataset.SetIndexName(kIndex);
    Dataset.First();
    return joined;
}

} // namespace zb::host
