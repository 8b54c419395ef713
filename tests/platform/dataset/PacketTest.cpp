// Both packet forms: round trips of every field type, foreign XML packets,
// and damaged input of every kind.
#include "ReaderExercise.h"

#include "platform/dataset/DataSet.h"

#include <QtCore/QRandomGenerator>

#include <cmath>

#include <gtest/gtest.h>

using namespace zb::dataset;

namespace {

// One field definition, handed unchanged to FieldDefs().Add by makeAllTypes.
struct Column
{
    const char *name;
    FieldType type;
    // For ftString this is the longest value in UTF-16 units, not bytes; the types listed with 0
    // are given no size.
    int size;
};

// The order is fixed by makeAllTypes, whose AppendRecord calls give 18 values by position, so a
// column added here needs a value at the same place in each of them. The last name holds blanks,
// which an XML attribute name cannot, so the XML form has to encode it.
const Column kColumns[] = {
    {"Str", ftString, 20},      {"Wide", ftWideString, 10}, {"Small", ftSmallint, 0}, {"Int", ftInteger, 0},
    {"Word", ftWord, 0},        {"Large", ftLargeint, 0},   {"Bool", ftBoolean, 0},   {"Flt", ftFloat, 0},
    {"Money", ftCurrency, 0},   {"Dec", ftBCD, 4},          {"Day", ftDate, 0},       {"Clock", ftTime, 0},
    {"Stamp", ftDateTime, 0},   {"Memo", ftMemo, 0},        {"WMemo", ftWideMemo, 0}, {"Bin", ftBlob, 0},
    {"Auto", ftAutoInc, 0},     {"Odd name_x 1", ftString, 5},
};

// Gives 256 * repeat bytes running through each byte value in turn, so allBytes(4000) is a blob of
// 1,024,000 bytes with zeros and control bytes throughout.
QByteArray allBytes(int repeat)
{
    QByteArray b;
    for (int r = 0; r < repeat; ++r)
        for (int i = 0; i < 256; ++i)
            b.append(char(i));
    return b;
}

// Builds four rows, one index and four params. The values sit at the edges of their types, and the
// last row gives Auto the number 100, which the round trip test relies on when it expects 101
// next.
void makeAllTypes(DataSet &ds)
{
    for (const Column &c : kColumns)
        ds.FieldDefs().Add(c.name, c.type, c.size);
    // The fourth argument names the descending fields; the round trip test reads it back from the
    // copy as DescFields.
    ds.AddIndex("ByInt", "Int;Str", ixCaseInsensitive, "Int");
    ds.CreateDataSet();
    // Each repeat is 14 UTF-16 units but 24 UTF-8 bytes, with characters of one, two, three and
    // four bytes, so lengths counted in the wrong unit do not go unnoticed. In all the memo has
    // 280,000 units.
    const QString bigText = QString(QStringLiteral("Grüße, 日本語 😀 ")).repeated(20000);
    // XML turns a raw line break or tab inside an attribute into a blank and allows no \x01 at
    // all, so the control characters here come back only if the writer encodes them. The null for
    // Auto leaves its number to the engine.
    ds.AppendRecord({"plain", "wide ü", -32768, std::numeric_limits<int>::min(), 65535,
                     QVariant::fromValue<qlonglong>(std::numeric_limits<qlonglong>::max()), true, 0.1, 1234.5678,
                     3.25, QDate(1899, 12, 29), QTime(23, 59, 59, 999),
                     QDateTime(QDate(2003, 1, 15), QTime(8, 5, 9, 123)), bigText, QStringLiteral("ctrl\x01\x02\r\n\ttab"),
                     allBytes(4000), QVariant(), "a b"});
    // Empty strings and blobs are not nulls.
    ds.AppendRecord({"", "", 0, 0, 0, QVariant::fromValue<qlonglong>(std::numeric_limits<qlonglong>::min()), false,
                     -1.5e300, 0.0, 0.0, QDate(1, 1, 1), QTime(0, 0), QDateTime(QDate(1800, 6, 1), QTime(12, 0)), "",
                     "", QByteArray(""), QVariant(), ""});
    ds.Append(); // every field null but the AutoInc
    ds.Post();
    // Markup characters and quotes would end an attribute early if written raw. The two-byte blob
    // is built with its length because it starts with a zero byte, at which a plain C string would
    // stop.
    ds.AppendRecord({"<&>\"' quotes", "\xc3\xa9", 1, 2, 3, QVariant::fromValue<qlonglong>(4), true, 1e-300, -0.01, -2.5,
                     QDate(9999, 12, 31), QTime(12, 0, 0, 1), QDateTime(QDate(1600, 2, 29), QTime(0, 0, 0, 1)),
                     QStringLiteral("line1\nline2"), QStringLiteral("\U0001F600 \u00FF"), QByteArray("\0x", 2), 100, "_x00"});
    ds.Params().CreateParam(ftInteger, "CRC32")->SetValue(-1);
    ds.Params().CreateParam(ftWord, "VERSION_CDS")->SetValue(3);
    ds.Params().CreateParam(ftString, "Text")->SetValue("ä\x01");
    // Never given a value, so that a param without one has to keep its type and its null through
    // both forms.
    ds.Params().CreateParam(ftDateTime, "NullParam");
}

// Compares field definitions, then rows, then params, and moves the cursor of both datasets. A
// failed ASSERT returns from this helper alone: the calling test goes on with its next statement.
void expectSameData(DataSet &a, DataSet &b)
{
    // These two counts must agree before going on, since the loops below index b by the counts of
    // a.
    ASSERT_EQ(a.FieldCount(), b.FieldCount());
    ASSERT_EQ(a.RecordCount(), b.RecordCount());
    for (int i = 0; i < a.FieldCount(); ++i) {
        EXPECT_EQ(a.Fields(i)->FieldName(), b.Fields(i)->FieldName());
        EXPECT_EQ(a.Fields(i)->DataType(), b.Fields(i)->DataType());
        EXPECT_EQ(a.Fields(i)->Size(), b.Fields(i)->Size());
    }
    a.First();
    b.First();
    // Only a is asked for its end; the equal record counts checked above keep b in step.
    for (; !a.Eof(); a.Next(), b.Next()) {
        for (int i = 0; i < a.FieldCount(); ++i) {
            SCOPED_TRACE(a.Fields(i)->FieldName().toStdString() + " row " + std::to_string(a.RecNo()));
            const QVariant va = a.Fields(i)->Value(), vb = b.Fields(i)->Value();
            // A null field gives an invalid QVariant and an empty text a valid one, so this line
            // tells a lost null apart from a wrong value.
            EXPECT_EQ(va.isValid(), vb.isValid());
            EXPECT_EQ(va, vb);
        }
    }
    ASSERT_EQ(a.Params().Count(), b.Params().Count());
    for (int i = 0; i < a.Params().Count(); ++i) {
        EXPECT_EQ(a.Params().Items(i)->Name(), b.Params().Items(i)->Name());
        EXPECT_EQ(a.Params().Items(i)->DataType(), b.Params().Items(i)->DataType());
        EXPECT_EQ(a.Params().Items(i)->Value(), b.Params().Items(i)->Value());
    }
}

} // namespace

// Saves the same source in each form, loads it into a dataset that already holds another table,
// and compares the data, the bytes of a second save and the index.
TEST(Packet, BothFormsRoundTripEveryFieldType)
{
    DataSet source;
    makeAllTypes(source);
    for (PacketFormat format : {PacketFormat::Binary, PacketFormat::Xml}) {
        SCOPED_TRACE(format == PacketFormat::Binary ? "binary" : "xml");
        const QByteArray packet = source.SaveToBytes(format);
        // The signature must be there in the binary form and absent in the XML form, so the one
        // comparison checks both.
        EXPECT_EQ(packet.startsWith(QByteArray("\x96\x19\xE0\xBD\x01\x00", 6)), format == PacketFormat::Binary);
        DataSet copy;
        // A table of another shape, which the load has to replace whole: a leftover field would
        // break the field count in expectSameData.
        copy.FieldDefs().Add("Old", ftInteger);
        copy.CreateDataSet();
        copy.LoadFromBytes(packet);
        expectSameData(source, copy);
        // Catches what expectSameData does not look at, such as the index definitions. It has to
        // come before the Append below, which changes the copy.
        EXPECT_EQ(copy.SaveToBytes(format), packet);
        // Asserted rather than expected because the next line uses the pointer.
        ASSERT_TRUE(copy.IndexDefs().Find("ByInt"));
        EXPECT_EQ(copy.IndexDefs().Find("ByInt")->DescFields, "Int");
        // AutoInc goes on after the highest loaded value.
        copy.Append();
        copy.Post();
        EXPECT_EQ(copy.FieldByName("Auto")->AsInteger(), 101);
    }
}

// Reads a hand-written packet whose element names mix upper and lower case and whose row has
// attributes that match no field, then checks how the writer puts the same data down.
TEST(Packet, XmlReadsForeignPacketsAndTheirForms)
{
    const QByteArray xml =
        "<?xml version=\"1.0\"?>\n<datapacket Version=\"2.0\"><metadata><fields>"
        "<field attrname=\"id\" fieldtype=\"i4\"/><field attrname=\"name\" fieldtype=\"string\" WIDTH=\"6\"/>"
        "<FIELD attrname=\"at\" fieldtype=\"dateTime\"/><FIELD attrname=\"d\" fieldtype=\"date\"/>"
        "<FIELD attrname=\"t\" fieldtype=\"time\"/><FIELD attrname=\"ok\" fieldtype=\"boolean\"/>"
        "<FIELD attrname=\"note\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
        "</fields><params LCID=\"1033\"/></metadata><rowdata>"
        "<ROW RowState=\"4\" id=\"1\" name=\"abcdefgh\" at=\"20030115T08:05:09123\" d=\"20030115\" t=\"08:05:09123\""
        " ok=\"TRUE\" note=\"&amp;lt;b&amp;gt; &#13;&#10;x\" unknown=\"1\"/>"
        "<ROW id=\"2\"/></rowdata></datapacket>";
    DataSet ds;
    ds.LoadFromBytes(xml);
    ASSERT_EQ(ds.RecordCount(), 2);
    ds.First();
    // The eight letters of the packet are cut to the WIDTH of 6; a text that is too long does not
    // refuse the packet.
    EXPECT_EQ(ds.FieldByName("name")->AsString(), "abcdef");
    // The milliseconds follow the seconds with no separator: 09123 is 9 seconds and 123
    // milliseconds.
    EXPECT_EQ(ds.FieldByName("at")->AsQDateTime(), QDateTime(QDate(2003, 1, 15), QTime(8, 5, 9, 123)));
    EXPECT_EQ(ds.FieldByName("d")->AsQDateTime(), QDateTime(QDate(2003, 1, 15), QTime(0, 0)));
    EXPECT_EQ(ds.FieldByName("t")->AsString(), "08:05:09.123");
    EXPECT_TRUE(ds.FieldByName("ok")->AsBoolean());
    // References are decoded exactly once: &amp;lt; becomes &lt; and stays so, where a second pass
    // would give a bare bracket. The CR and LF survive because they came as character references.
    EXPECT_EQ(ds.FieldByName("note")->AsString(), "&lt;b&gt; \r\nx");
    ds.Next();
    EXPECT_EQ(ds.FieldByName("id")->AsInteger(), 2);
    // The second row has an id and nothing else; an attribute left out means null, not an empty
    // text.
    EXPECT_TRUE(ds.FieldByName("name")->IsNull());

    // What the writer puts down for the date-time forms.
    const QString out = ds.XMLData();
    // The names come out in upper case although the packet read had them in lower case.
    EXPECT_TRUE(out.contains("<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"));
    EXPECT_TRUE(out.contains("at=\"20030115T08:05:09123\" d=\"20030115\" t=\"08:05:09123\" ok=\"TRUE\""));
    EXPECT_TRUE(out.contains("<FIELD attrname=\"name\" fieldtype=\"string\" WIDTH=\"6\"/>"));
}

// Number values in their plain forms are read straight from the bytes; the
// same text with a character reference takes the general conversion. Both
// give the same value, or both refuse the packet.
TEST(Packet, XmlNumbersReadAlikeInPlainAndEncodedText)
{
    const char *const types[] = {"i4", "i2", "ui2", "i8", "r8"};
    // Many of these stand in pairs on both sides of a limit, such as 32767 and 32768 for i2 or
    // 65535 and 65536 for ui2. 1e400 is past the range of a double and 5e-324 is the smallest one
    // above zero. The list does not say which texts are refused, as the test asks only that both
    // paths agree.
    const char *const texts[] = {"0", "-0", "7", "007", "-12", "2147483647", "2147483648", "-2147483648", "32767",
                                 "32768", "65535", "65536", "-1", "123456789012345678", "1234567890123456789",
                                 "1.5", "-1.5e-07", "1e+20", "1E5", ".5", "1.", "+3", "1e400", "5e-324", "12a", ""};
    // Answers false for a refused packet and then leaves out untouched, so two refusals compare as
    // two invalid values. An exception of another kind is not caught and fails the test.
    auto load = [](const char *type, const QByteArray &value, QVariant &out) {
        const QByteArray xml = "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                               "<FIELD attrname=\"v\" fieldtype=\"" + QByteArray(type) + "\"/></FIELDS></METADATA>"
                               "<ROWDATA><ROW v=\"" + value + "\"/></ROWDATA></DATAPACKET>";
        DataSet ds;
        try {
            ds.LoadFromBytes(xml);
        } catch (const EDatabaseError &) {
            return false;
        }
        ds.First();
        out = ds.Fields(0)->Value();
        return true;
    };
    for (const char *type : types) {
        for (const char *text : texts) {
            SCOPED_TRACE(std::string(type) + " \"" + text + "\"");
            const QByteArray plain(text);
            // The first character becomes a decimal reference, which is enough to leave the plain
            // path: "-12" turns into "&#45;12". The empty text has no first character, so a blank
            // stands in for it on both sides, raw in one and as &#32; in the other.
            const QByteArray encoded =
                plain.isEmpty() ? QByteArray("&#32;") : "&#" + QByteArray::number(int(plain[0])) + ";" + plain.mid(1);
            QVariant a, b;
            const bool readPlain = load(type, plain.isEmpty() ? QByteArray(" ") : plain, a);
            const bool readEncoded = load(type, encoded, b);
            EXPECT_EQ(readPlain, readEncoded);
            EXPECT_EQ(a.isValid(), b.isValid());
            EXPECT_EQ(a, b);
            // -0.0 and 0.0 compare equal, so a sign lost from "-0" would pass the check above; the
            // sign bit shows it.
            if (a.metaType().id() == QMetaType::Double && b.metaType().id() == QMetaType::Double) {
                EXPECT_EQ(std::signbit(a.toDouble()), std::signbit(b.toDouble()));
            }
        }
    }
}

// Tries each shorter length of a packet, then each single changed byte. A cut packet must be
// refused, while a changed one may still load, for instance when the byte lies inside a text.
TEST(Packet, DamagedInputIsRefusedAndLeavesTheDatasetAsItWas)
{
    DataSet source;
    source.FieldDefs().Add("ID", ftInteger);
    source.FieldDefs().Add("Name", ftString, 10);
    source.FieldDefs().Add("Note", ftMemo);
    source.FieldDefs().Add("When", ftDateTime);
    source.CreateDataSet();
    source.AppendRecord({1, "one", "first note", QDateTime(QDate(2020, 1, 2), QTime(3, 4))});
    source.AppendRecord({2, QVariant(), "", QVariant()});
    source.Params().CreateParam(ftInteger, "CRC32")->SetValue(5);
    for (PacketFormat format : {PacketFormat::Binary, PacketFormat::Xml}) {
        const QByteArray packet = source.SaveToBytes(format);
        for (qsizetype len = 0; len < packet.size(); ++len) {
            const QByteArray cut = packet.left(len);
            // Only dropping the XML's last line break leaves a whole packet.
            if (format == PacketFormat::Xml && packet.mid(len).trimmed().isEmpty())
                continue;
            // A fresh dataset for each length, so that damage done by one failed load cannot hide
            // in the next comparison.
            DataSet ds;
            zb::dataset::testing::fillSentinel(ds);
            const QByteArray before = ds.SaveToBytes();
            EXPECT_THROW(ds.LoadFromBytes(cut), EDatabaseError) << "length " << len;
            EXPECT_EQ(ds.SaveToBytes(), before);
            EXPECT_EQ(ds.RecordCount(), 1);
        }
        for (qsizetype pos = 0; pos < packet.size(); ++pos) {
            QByteArray flipped = packet;
            // The mask is not zero, so the byte always differs from the original, with four of its
            // bits turned over.
            flipped[pos] = char(flipped[pos] ^ 0x5A);
            EXPECT_TRUE(zb::dataset::testing::exerciseReaders(flipped)) << "byte " << pos;
        }
    }
}

// Applies one to four random edits to a valid packet and feeds the result to exerciseReaders,
// which also checks that a refused load changed nothing.
TEST(Packet, RandomMutationsNeverCrashTheReaders)
{
    DataSet source;
    makeAllTypes(source);
    // Shortens the long memo and the megabyte blob of the first row. Otherwise nearly all edits
    // would land inside them and hardly any in the structure of the packet.
    source.First();
    source.Edit();
    source.FieldByName("Memo")->SetAsString("short");
    source.FieldByName("Bin")->SetAsBytes("bytes");
    source.Post();
    const QList<QByteArray> seeds = {source.SaveToBytes(PacketFormat::Binary), source.SaveToBytes(PacketFormat::Xml)};
    // A fixed seed gives the same edits on each run, so the round number in a failure is enough to
    // repeat it.
    QRandomGenerator rng(20240611);
    for (int round = 0; round < 4000; ++round) {
        // Even rounds edit the binary packet and odd rounds the XML one.
        QByteArray b = seeds[round % 2];
        const int edits = 1 + int(rng.bounded(4));
        // An edit may leave no bytes at all, as truncating at 0 does; the loop then stops, since
        // there is no position left to draw.
        for (int e = 0; e < edits && !b.isEmpty(); ++e) {
            const qsizetype pos = qsizetype(rng.bounded(quint32(b.size())));
            switch (rng.bounded(4)) {
            case 0: b[pos] = char(rng.bounded(256)); break;
            case 1: b.remove(pos, 1 + qsizetype(rng.bounded(8))); break;
            case 2: b.insert(pos, char(rng.bounded(256))); break;
            case 3: b.truncate(pos); break;
            }
        }
        ASSERT_TRUE(zb::dataset::testing::exerciseReaders(b)) << "round " << round;
    }
}

TEST(Packet, BinaryRowsOfOtherThanTheirCanonicalBytesReadAsTheirValues)
{
    // Rows are kept as the packet's bytes only where a reload would not
    // change them; these read value by value and save in canonical form.
    using zb::dataset::testing::u16;
    using zb::dataset::testing::u32;
    // A text in a row is its length in UTF-8 bytes as 32 bits, followed by those bytes.
    auto text = [](const QByteArray &b) -> QByteArray { return u32(quint32(b.size())) + b; };
    QByteArray header("\x96\x19\xE0\xBD\x01\x00", 6);
    // The packet version is 1, and the eight bytes at offset 12 are the next AutoInc value, also
    // 1. The count of 3 must match the field records that follow, each a name with its length, a
    // type byte, a size and one more byte.
    header += u16(1) + u32(0) + QByteArray("\x01\0\0\0\0\0\0\0", 8) + u16(3);
    header += u16(1) + "S" + char(FieldType::String) + u32(4) + char(0);
    header += u16(1) + "M" + char(FieldType::Memo) + u32(0) + char(0);
    header += u16(1) + "B" + char(FieldType::Boolean) + u32(0) + char(0);
    header += u16(0) + u32(1);
    // The null bits that open a row, one per field rounded up to whole bytes: three fields take
    // one byte, and 0 means that no field is null.
    const QByteArray none(1, '\0');
    struct Case
    {
        const char *name;
        // A null field has no bytes after the null bits. In the last case the first byte is 0xFA:
        // bit 1 makes M null, so the text of S is followed directly by the boolean, and bits 3 to
        // 7 belong to no field.
        QByteArray row;
        // The values the row must read as, after cutting to the field: five two-byte letters are
        // five units, of which S keeps four.
        QVariantList values;
    } cases[] = {
        {"canonical", none + text("abc") + text("memo") + '\x01', {"abc", "memo", true}},
        {"byte order mark at the start", none + text("\xEF\xBB\xBF" "ab") + text("x\xEF\xBB\xBF") + '\x00',
         {"ab", QString::fromUtf8("x\xEF\xBB\xBF"), false}},
        {"not UTF-8", none + text("a\xFF" "b") + text("\xC0\xAF") + '\x01',
         {QString::fromUtf8("a\xFF" "b"), QString::fromUtf8("\xC0\xAF"), true}},
        {"longer than the field", none + text("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9") + text("m") + '\x01',
         {QString::fromUtf8("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), "m", true}},
        {"four bytes, five UTF-16 units", none + text("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\x61") + text("") + '\x01',
         {QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), "", true}},
        {"boolean of 2", none + text("a") + text("b") + '\x02', {"a", "b", true}},
        {"bits past the last field", QByteArray(1, char(0xF8 | 0x02)) + text("a") + '\x00', {"a", QVariant(), false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataSet ds;
        // Bytes after the last counted row do not refuse the packet.
        ds.LoadFromBytes(header + c.row + "trailer");
        ASSERT_EQ(ds.RecordCount(), 1);
        DataSet expected;
        expected.FieldDefs().Add("S", ftString, 4);
        expected.FieldDefs().Add("M", ftMemo);
        expected.FieldDefs().Add("B", ftBoolean);
        expected.CreateDataSet();
        expected.AppendRecord(c.values);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ds.Fields(i)->Value(), expected.Fields(i)->Value()) << i;
        // The expected dataset was built from values and never saw the odd bytes, so equal packets
        // show that the loaded row is saved in canonical form, a boolean of 2 as a plain true.
        EXPECT_EQ(ds.SaveToBytes(), expected.SaveToBytes());
        EXPECT_EQ(ds.SaveToBytes(PacketFormat::Xml), expected.SaveToBytes(PacketFormat::Xml));
    }
}
