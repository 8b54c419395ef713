#pragma once
// A minimal reader of the table packets that the statistics service sends
// (client-dataset XML: FIELD elements with attrname and fieldtype, ROW
// elements with one attribute per column), for the data centre's tests and
// benchmark. The client has its own reader with the memory-table types;
// this one keeps every value as text.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zb::testing {

struct PacketTable
{
    QStringList names;
    QStringList types;
    QList<QStringList> rows; // one text per column; empty when the row lacks it
    bool ok = false;         // the packet was well-formed and had its fields

    qsizetype column(const QString &name) const { return names.indexOf(name); }
    QString value(qsizetype row, const QString &name) const { return rows.value(row).value(column(name)); }
};

PacketTable readPacket(const QString &packet);

} // namespace zb::testing
