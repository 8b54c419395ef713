// The engine at the edges of its ranges: AutoInc numbers at the end of the
// 32-bit range, tables of the most fields a packet can declare, and packets
// whose rows would take far more memory than their bytes.
#include "ReaderExercise.h"

#include "platform/dataset/DataSet.h"

#include <QtCore/QFile>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <limits>

using namespace zb::dataset;

namespace {

constexpr qint64 kIntMax = std::numeric_limits<int>::max();

// A table of an AutoInc and a text column; rows of the given AutoInc values.
QByteArray autoIncPacket(PacketFormat format, const QList<int> &ids)
{
    DataSet ds;
    ds.FieldDefs().Add("ID", ftAutoInc);
    ds.FieldDefs().Add("Name", ftString, 10);
    ds.CreateDataSet();
    for (int id : ids)
        ds.AppendRecord({id, QStringLiteral("row %1").arg(id)});
    return ds.SaveToBytes(format);
}

// The same packet with its next AutoInc value replaced.
QByteArray withNextAutoInc(QByteArray packet, PacketFormat format, qint64 next)
{
    if (format == PacketFormat::Binary) {
        const qint64 le = qToLittleEndian(next);
        packet.replace(12, 8, QByteArray(reinterpret_cast<const char *>(&le), 8));
        return packet;
    }
    const qsizetype at = packet.indexOf("AUTOINCVALUE=\"") + 14;
    const qsizetype end = packet.indexOf('"', at);
    return packet.replace(at, end - at, QByteArray::number(next));
}

QList<int> idsOf(DataSet &ds)
{
    QList<int> out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out.append(ds.FieldByName("ID")->AsInteger());
    return out;
}

// Resident memory of this process in bytes.
qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * 4096 : 0;
}

using zb::dataset::testing::u16;
using zb::dataset::testing::u32;

// A binary packet of `fields` integer fields named f0, f1, ... (or all
// named `dup` at the end when asked) and `rows` rows of nulls only.
QByteArray wideBinaryPacket(int fields, quint32 rows, bool duplicateLast = false)
{
    QByteArray b("\x96\x19\xE0\xBD\x01\x00", 6);
    b += u16(1) + u32(0) + QByteArray(8, '\0');
    b[12] = 1;
    b += u16(quint16(fields));
    for (int i = 0; i < fields; ++i) {
        const QByteArray name = duplicateLast && i == fields - 1 ? QByteArray("F0") : "f" + QByteArray::number(i);
        b += u16(quint16(name.size())) + name + char(FieldType::Integer) + u32(0) + char(0);
    }
    b += u16(0) + u32(rows);
    b += QByteArray(qsizetype(rows) * ((fields + 7) / 8), char(0xFF));
    return b;
}

QByteArray wideXmlPacket(int fields, int rows, bool duplicateLast = false)
{
    QByteArray b("<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>");
    for (int i = 0; i < fields; ++i)
        b += "<FIELD attrname=\"" + (duplicateLast && i == fields - 1 ? QByteArray("F0") : "f" + QByteArray::number(i))
            + "\" fieldtype=\"i4\"/>";
    b += "</FIELDS><PARAMS/></METADATA><ROWDATA>";
    for (int i = 0; i < rows; ++i)
        b += "<ROW/>";
    b += "</ROWDATA></DATAPACKET>";
    return b;
}

} // namespace

TEST(Limits, AutoIncNeverWrapsAndRefusesNumbersPastTheRange)
{
    struct Case
    {
        const char *name;
        QList<int> ids;      // AutoInc values of the stored rows
        qint64 nextAutoInc;  // the packet's next value (0: as written)
        QList<int> accepted; // the values new rows get before the engine refuses
    } cases[] = {
        {"room for two more", {1, 2147483645}, 0, {2147483646, 2147483647}},
        {"highest row at the last value", {2147483647}, 0, {}},
        {"next value is the last one", {1}, kIntMax, {2147483647}},
        {"next value past the range", {1}, kIntMax + 1, {}},
        // Truncated to 32 bits this was 5, the id of a stored row.
        {"next value above 32 bits", {5}, (qint64(1) << 32) + 5, {}},
        // The stored rows raise a lower next value past themselves.
        {"next value below the rows", {7}, -3, {8, 9}},
    };
    for (PacketFormat format : {PacketFormat::Binary, PacketFormat::Xml})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (format == PacketFormat::Binary ? " (binary)" : " (XML)"));
            QByteArray packet = autoIncPacket(format, c.ids);
            if (c.nextAutoInc)
                packet = withNextAutoInc(packet, format, c.nextAutoInc);
            DataSet ds;
            ds.LoadFromBytes(packet);
            QList<int> expected = c.ids;
            for (int id : c.accepted) {
                ds.Append();
                ds.FieldByName("Name")->SetAsString("new");
                ASSERT_NO_THROW(ds.Post());
                EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), id);
                expected.append(id);
            }
            if (c.accepted.isEmpty() || c.accepted.last() == kIntMax) {
                ds.Append();
                EXPECT_THROW(ds.Post(), EDatabaseError);
                ds.Cancel();
            }
            EXPECT_EQ(idsOf(ds), expected);
            // A value given by the caller is still taken.
            ds.AppendRecord({12345, "given"});
            EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 12345);
        }
}

TEST(Limits, ManyFieldsLoadAndDuplicateNamesAreRefused)
{
    // The most fields a packet can declare; the names are checked with a
    // hash, so this takes well under a second (it took a minute).
    for (PacketFormat format : {PacketFormat::Binary, PacketFormat::Xml}) {
        SCOPED_TRACE(format == PacketFormat::Binary ? "binary" : "XML");
        const int fields = 65535;
        const QByteArray good = format == PacketFormat::Binary ? wideBinaryPacket(fields, 2) : wideXmlPacket(fields, 2);
        DataSet ds;
        ds.LoadFromBytes(good);
        EXPECT_EQ(ds.FieldCount(), fields);
        EXPECT_EQ(ds.RecordCount(), 2);
        EXPECT_EQ(ds.FieldByName("F65534")->Index(), 65534);
        ds.First();
        EXPECT_TRUE(ds.FieldByName("f40000")->IsNull());
        // Loading the same packet again keeps the field objects.
        Field *kept = ds.FieldByName("f123");
        ds.LoadFromBytes(good);
        EXPECT_EQ(ds.FieldByName("f123"), kept);

        const QByteArray dup = format == PacketFormat::Binary ? wideBinaryPacket(fields, 2, true)
                                                              : wideXmlPacket(fields, 2, true);
        DataSet other;
        EXPECT_THROW(other.LoadFromBytes(dup), EDatabaseError);
        EXPECT_FALSE(other.Active());
    }
    DataSet made;
    for (int i = 0; i < 65535; ++i)
        made.FieldDefs().Add(QStringLiteral("Column%1").arg(i), ftInteger);
    EXPECT_THROW(made.FieldDefs().Add("COLUMN65534", ftString, 5), EDatabaseError);
    EXPECT_EQ(made.FieldDefs().IndexOf("column777"), 777);
}

TEST(Limits, RowsTakeMemoryInProportionToThePacket)
{
    // Rows of nulls only cost a bit per field in the binary form and nothing
    // in the XML form; held as values per field they took 1 GB.
    struct Case
    {
        const char *name;
        QByteArray packet;
        int rows;
    } cases[] = {
        {"1 MB binary of one-byte rows", wideBinaryPacket(8, 1000000), 1000000},
        {"4 MB binary of null rows over 65,535 fields", wideBinaryPacket(65535, 440), 440},
        {"224 KB XML of empty rows over 2,000 fields", wideXmlPacket(2000, 24000), 24000},
        // Null bits beyond eight per byte of the packet and 16 MB.
        {"XML of 60,000 empty rows over 4,000 fields", wideXmlPacket(4000, 60000), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 before = residentBytes();
        DataSet ds;
        if (c.rows < 0) {
            EXPECT_THROW(ds.LoadFromBytes(c.packet), EDatabaseError);
            continue;
        }
        ds.LoadFromBytes(c.packet);
        EXPECT_EQ(ds.RecordCount(), c.rows);
        const qint64 grown = residentBytes() - before;
        EXPECT_LT(grown, 64 * c.packet.size() + (qint64(48) << 20)) << "grew by " << grown << " bytes";
    }
}

// A row's attribute names are checked for repeats with a hash once the row is
// wide (a scan of the earlier names made 100,000 attributes take 21 s), and
// an element with more attributes than a row of every field could have is
// refused the same way whether the rows are read by the fast scanner or, as
// with a comment among them, by the stream reader.
TEST(Limits, WideRowsAreReadInLinearTimeOrRefused)
{
    auto packet = [](int fields, int attributes, bool comment, bool repeat) {
        QByteArray b = "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
        for (int f = 0; f < fields; ++f)
            b += "<FIELD attrname=\"f" + QByteArray::number(f) + "\" fieldtype=\"i4\"/>";
        b += "</FIELDS><PARAMS/></METADATA><ROWDATA>";
        if (comment)
            b += "<!-- read by the stream reader -->";
        b += "<ROW";
        for (int a = 0; a < attributes; ++a)
            b += " f" + QByteArray::number(a) + "=\"" + QByteArray::number(a) + "\"";
        if (repeat)
            b += " f7=\"1\"";
        b += "/></ROWDATA></DATAPACKET>";
        return b;
    };
    for (bool comment : {false, true}) {
        SCOPED_TRACE(comment ? "stream reader" : "row scanner");
        DataSet wide;
        wide.LoadFromBytes(packet(5000, 5000, comment, false));
        ASSERT_EQ(wide.RecordCount(), 1);
        wide.First();
        EXPECT_EQ(wide.FieldByName("f4999")->AsInteger(), 4999);

        DataSet repeated;
        EXPECT_THROW(repeated.LoadFromBytes(packet(5000, 5000, comment, true)), EDatabaseError);
        DataSet tooWide;
        EXPECT_THROW(tooWide.LoadFromBytes(packet(1, 100000, comment, false)), EDatabaseError);
        // A few attributes of no field are still taken.
        DataSet spare;
        spare.LoadFromBytes(packet(1, 40, comment, false));
        EXPECT_EQ(spare.RecordCount(), 1);
    }
}
