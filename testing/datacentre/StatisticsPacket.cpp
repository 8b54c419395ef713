/*
 * Turns a packet's XML text into a PacketTable in one forward pass. Element names are matched in
 * lower case and attribute names exactly; each row is laid out by the fields read so far, so the
 * fields must come before the rows.
 */
#include "testing/datacentre/StatisticsPacket.h"

#include <QtCore/QXmlStreamReader>

namespace zb::testing {

PacketTable readPacket(const QString &packet)
{
    PacketTable t;
    QXmlStreamReader xml(packet);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString().toLower();
        const QXmlStreamAttributes attributes = xml.attributes();
        if (name == QLatin1String("field")) {
            t.names.append(attributes.value(QLatin1String("attrname")).toString());
            t.types.append(attributes.value(QLatin1String("fieldtype")).toString().toLower());
        } else if (name == QLatin1String("row")) {
            QStringList row(t.names.size());
            for (const QXmlStreamAttribute &a : attributes) {
                // An attribute that names no field gives -1 and is dropped.
                const qsizetype c = t.names.indexOf(a.name().toString());
                if (c >= 0)
                    row[c] = a.value().toString();
            }
            t.rows.append(row);
        }
    }
    // A packet without rows is still ok.
    t.ok = !xml.hasError() && !t.names.isEmpty();
    return t;
}

} // namespace zb::testing
