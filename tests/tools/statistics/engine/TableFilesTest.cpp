/*
 * Exercises the path from an XML packet to a table and on to a checksummed file and back, along
 * with the small text helpers around it. One sample packet feeds the column tests and, through
 * savePacket, supplies the valid file that the checksum tests then damage. The tests also fix how
 * failures differ: a missing packet part or a bad checksum answers false, while an unusable column
 * throws. File tests work in their own temporary directory and so do not depend on each other.
 */
#include "tools/statistics/engine/StatTables.h"
#include "tools/statistics/engine/XmlParser.h"

#include "platform/files/Crc32.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace zb::stat;
using zb::dataset::DataSet;

namespace {

// The first row fills a column of each declared type; the second leaves most attributes out and
// brings one that no FIELD declares.
const QByteArray kTablePacket =
    "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"id\" fieldtype=\"i4\"/>"
    "<FIELD attrname=\"name\" fieldtype=\"string\" width=\"40\"/>"
    "<FIELD attrname=\"share\" fieldtype=\"r8\"/>"
    "<FIELD attrname=\"day\" fieldtype=\"date\"/>"
    "<FIELD attrname=\"at\" fieldtype=\"time\"/>"
    "<FIELD attrname=\"stamp\" fieldtype=\"datetime\"/>"
    "</FIELDS></METADATA><ROWDATA>"
    "<ROW id=\"7.6\" name=\"a &amp;lt; b\" share=\"12.5\" day=\"20040317\" at=\"08:05:09123\" stamp=\"20030115T08:05:09123\"/>"
    "<ROW name=\"only name\" nosuch=\"x\"/>"
    "</ROWDATA></DATAPACKET>";

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The sample packet saved as a table file at path; answers the file's bytes.
QByteArray savePacket(const QString &path)
{
    DataSet t;
    EXPECT_TRUE(LoadXmlPacket(t, kTablePacket));
    SaveTableFile(t, path);
    return readAll(path);
}

// ASSERT_TRUE returns from the enclosing function, so this helper has to return void; a failed
// open ends the helper but not the test that called it.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

TEST(StatXmlPacket, ColumnsAndValuesByType)
{
    DataSet t;
    ASSERT_TRUE(LoadXmlPacket(t, kTablePacket));
    ASSERT_EQ(t.RecordCount(), 2);
    t.First();
    EXPECT_EQ(t.FieldByName("id")->AsInteger(), 8); // rounded to the nearest integer
    EXPECT_EQ(t.FieldByName("name")->AsString(), QStringLiteral("a &lt; b")); // one level of entities
    EXPECT_DOUBLE_EQ(t.FieldByName("share")->AsFloat(), 12.5);
    EXPECT_EQ(t.FieldByName("day")->AsQDateTime().date(), QDate(2004, 3, 17));
    EXPECT_EQ(t.FieldByName("at")->AsQDateTime().time(), QTime(8, 5, 9, 123));
    EXPECT_EQ(t.FieldByName("stamp")->AsQDateTime(), QDateTime(QDate(2003, 1, 15), QTime(8, 5, 9, 123)));
    t.Next();
    EXPECT_EQ(t.FieldByName("name")->AsString(), QStringLiteral("only name"));
    EXPECT_TRUE(t.FieldByName("id")->IsNull()); // a missing attribute leaves the field empty
    EXPECT_EQ(t.FindField("nosuch"), nullptr);
}

// Text produced by a replacement is not scanned again: in "&amp;lt;" the leading "&amp;" becomes
// "&", and the "lt;" after it stays plain text. Names match in either case, and an unknown entity
// or a lone "&" passes through unchanged.
TEST(StatXmlPacket, EntitiesDecodeOnceFromTheLeft)
{
    const struct
    {
        const char *in, *out;
    } cases[] = {
        {"&amp;lt;", "&lt;"},
        {"&LT;b&GT;", "<b>"},
        {"&amp;quot;", "&quot;"},
        {"&amp;#010;", "&#010;"},
        {"x&#013;&#010;y", "x\r\ny"},
        {"&apos;&quot;&unknown;&", "'\"&unknown;&"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodePacketEntities(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(StatXmlPacket, ValueTextsOfDatesAndTimes)
{
    // The milliseconds follow the seconds without a separator, so "09123" is 9 seconds and 123
    // milliseconds.
    EXPECT_EQ(PacketDateTime(QStringLiteral("20030115T08:05:09123")),
              QDateTime(QDate(2003, 1, 15), QTime(8, 5, 9, 123)));
    // Unreadable parts fall back one by one and do not spoil the rest: the year to 1900, month and
    // day to 1, milliseconds to 0.
    EXPECT_EQ(PacketDate(QStringLiteral("xxxx0102")), QDate(1900, 1, 2));
    EXPECT_EQ(PacketDate(QStringLiteral("2004xxyy")), QDate(2004, 1, 1));
    EXPECT_EQ(PacketTime(QStringLiteral("10:11:12abc")), QTime(10, 11, 12));
}

TEST(StatXmlPacket, MissingPartsAndBadColumns)
{
    DataSet t;
    // Columns without a ROWDATA element are not a packet; the load answers false and leaves the
    // table closed.
    EXPECT_FALSE(LoadXmlPacket(t, QByteArray("<DATAPACKET><METADATA><FIELDS/></METADATA></DATAPACKET>")));
    EXPECT_FALSE(t.Active());
    EXPECT_FALSE(LoadXmlPacket(t, QByteArray("garbage <<<>>> no tags")));
    // Both parts are present here, so the load gets as far as the column type and throws instead
    // of answering false.
    EXPECT_THROW(LoadXmlPacket(t, QByteArray("<fields><FIELD attrname=\"a\" fieldtype=\"bin.hex\"/></fields><rowdata/>")),
                 zb::dataset::EDatabaseError);
    QByteArray wide = "<fields>";
    for (int i = 0; i < 257; ++i)
        wide += "<FIELD attrname=\"c" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    wide += "</fields><rowdata/>";
    EXPECT_THROW(LoadXmlPacket(t, wide), zb::dataset::EDatabaseError);
}

TEST(StatTableFile, TrailerIsTheSignedCrcOfTheStream)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.dat"));
    const QByteArray bytes = savePacket(path);
    // Searches from the end, since the stream itself may contain the same four bytes.
    const qsizetype at = bytes.lastIndexOf("CRC=");
    ASSERT_GT(at, 0);
    // The checksum covers everything before "CRC=" and is written as a signed 32-bit decimal, so a
    // value with the top bit set appears negative: 0xFFFFFFFF would be -1. The number runs to the
    // end of the file with no line break after it.
    EXPECT_EQ(bytes.mid(at + 4), QByteArray::number(static_cast<qint32>(zb::platform::crc32Of(bytes.left(at)))));
    EXPECT_FALSE(bytes.endsWith('\n'));

    DataSet back;
    ASSERT_TRUE(LoadTableFile(back, path));
    EXPECT_EQ(back.RecordCount(), 2);
    back.First();
    EXPECT_EQ(back.FieldByName("name")->AsString(), QStringLiteral("a &lt; b"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).size() == 1); // no temporary left behind
}

// Each damaged file must be refused with the target table untouched, so the checksum has to be
// verified before the target is changed. The edits are chosen to alter the byte whatever its
// value: xor with a nonzero mask, adding one, or stepping the last digit with 9 going to 0.
TEST(StatTableFile, OneChangedByteFailsTheLoad)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.dat"));
    const QByteArray good = savePacket(path);
    const qsizetype trailer = good.lastIndexOf("CRC=");
    // A byte of the stream, of the number, a trailer cut off, an empty file.
    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"first byte", QByteArray(good).replace(0, 1, QByteArray(1, char(good[0] ^ 1)))},
        {"middle byte", QByteArray(good).replace(trailer / 2, 1, QByteArray(1, char(good[trailer / 2] ^ 0x40)))},
        {"last stream byte", QByteArray(good).replace(trailer - 1, 1, QByteArray(1, char(good[trailer - 1] + 1)))},
        {"crc digit", good.left(good.size() - 1) + QByteArray(1, good.back() == '9' ? '0' : char(good.back() + 1))},
        {"no trailer", good.left(trailer)},
        {"empty", QByteArray()},
    };
    for (const auto &c : cases) {
        writeAll(path, c.bytes);
        DataSet other;
        // One row in a column the file does not have shows whether a failed load cleared or
        // replaced the table.
        other.FieldDefs().Add(QStringLiteral("kept"), zb::dataset::ftInteger);
        other.CreateDataSet();
        other.AppendRecord({42});
        EXPECT_FALSE(LoadTableFile(other, path)) << c.what;
        EXPECT_EQ(other.RecordCount(), 1) << c.what; // left as it was
    }
    // The undamaged bytes at the same path must load, which shows that the refusals above came
    // from the edits.
    writeAll(path, good);
    DataSet fine;
    EXPECT_TRUE(LoadTableFile(fine, path));
    DataSet none;
    EXPECT_FALSE(LoadTableFile(none, dir.filePath(QStringLiteral("missing.dat"))));
}

TEST(StatTableFile, UnreadableStreamWithRightCrcGivesAnEmptyOpenTable)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("junk.dat"));
    // The checksum matches, so the failure comes only when the stream is read. Unlike a checksum
    // failure, this one does change the target: the table was defined but not created, yet it is
    // open and empty afterwards. A false result therefore does not mean that the table is as it
    // was.
    const QByteArray junk = "not a table stream";
    writeAll(path, junk + "CRC=" + QByteArray::number(static_cast<qint32>(zb::platform::crc32Of(junk))));
    DataSet t;
    t.FieldDefs().Add(QStringLiteral("a"), zb::dataset::ftInteger);
    EXPECT_FALSE(LoadTableFile(t, path));
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.RecordCount(), 0);
}

TEST(StatTableFile, ClosedTableWritesNothing)
{
    QTemporaryDir dir;
    // Never opened, so the save has nothing to write and must not create even an empty file.
    DataSet t;
    SaveTableFile(t, dir.filePath(QStringLiteral("closed.dat")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("closed.dat"))));
}

TEST(StatTableFile, PermissionsAreSetBeforeTheBytesLand)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("PwsCache.dat"));
    DataSet t;
    ASSERT_TRUE(LoadXmlPacket(t, kTablePacket));
    SaveTableFile(t, path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Tests the absence of every group and other bit instead of an exact mode, as Qt may also
    // report the user bits for the owner.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(path) & others, QFileDevice::Permissions());
    EXPECT_TRUE(QFile::permissions(path) & QFileDevice::ReadOwner);
}

TEST(StatHelpers, NamesValuesNumbersAndSiteParameters)
{
    QString n, v;
    // Only the first "=" separates, so later ones stay in the value. Text without one clears both
    // outputs, which still hold the previous pair here.
    SplitNameValue(QStringLiteral("selector=a=b&c=d"), n, v);
    EXPECT_EQ(n, QStringLiteral("selector"));
    EXPECT_EQ(v, QStringLiteral("a=b&c=d"));
    SplitNameValue(QStringLiteral("no equals"), n, v);
    EXPECT_TRUE(n.isEmpty() && v.isEmpty());

    EXPECT_DOUBLE_EQ(TextToFloat(QStringLiteral("12.5"), -1), 12.5);
    EXPECT_DOUBLE_EQ(TextToFloat(QStringLiteral("twelve"), -1), -1);

    // Without TZBIAS the zone text is the fixed one, even though TZDISP is given. A TZBIAS that is
    // present but unreadable also counts as 0, yet keeps the TZDISP text. An unreadable ID has no
    // such fallback and throws.
    const TSiteParameters p = ParseSiteParameters({"ID=12", "DESC=Shop", "URL=http://x/", "STAT=1", "TZDISP=GMT"});
    EXPECT_EQ(p.Id, 12);
    EXPECT_EQ(p.Bias, 0);
    EXPECT_EQ(p.BiasText, QStringLiteral("Unknown Time Zone."));
    const TSiteParameters q = ParseSiteParameters({"ID=3", "TZBIAS=abc", "TZDISP=GMT+1"});
    EXPECT_EQ(q.Bias, 0);
    EXPECT_EQ(q.BiasText, QStringLiteral("GMT+1"));
    EXPECT_THROW(ParseSiteParameters({"ID=x"}), std::invalid_argument);
    EXPECT_EQ(FormatStatDateTime(QDateTime(QDate(2004, 3, 5), QTime(7, 8, 9))), QStringLiteral("2004-03-05 07:08:09"));
}
