// The wrapped dataset file: container versions, bare packets, CRCs, load
// checks and save hooks, and whole-file writes.
#include "ReaderExercise.h"

#include "platform/dataset/WrappedData.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <thread>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <limits>

#include <sys/resource.h>

#include <zlib.h>

using namespace zb::dataset;

namespace {

void makeHistory(DataSet &ds)
{
    ds.FieldDefs().Add("Name", ftString, 50);
    ds.FieldDefs().Add("Url", ftString, 255);
    ds.FieldDefs().Add("Result", ftBoolean);
    ds.CreateDataSet();
    ds.AppendRecord({"Engine", "http://a.example/", true});
    ds.AppendRecord({"Other", "http://b.example/", false});
}

using zb::dataset::testing::u16;
using zb::dataset::testing::u32;
quint32 crcOf(const QByteArray &b) { return quint32(crc32(0, reinterpret_cast<const Bytef *>(b.constData()), uInt(b.size()))); }

const QByteArray kMagic("ZBK CDS\0", 8);

QByteArray v2(const QByteArray &packet, quint32 crc, quint16 dsVersion, const QByteArray &custom = {},
              quint16 hook = 0, const QByteArray &stamp = QByteArray(8, 's'))
{
    return kMagic + u16(0x0200) + u32(38 + quint32(custom.size())) + u32(crc) + u32(quint32(packet.size()))
        + u16(dsVersion) + stamp + u16(hook) + u32(quint32(custom.size())) + custom + packet;
}

QByteArray v1(quint8 minor, const QByteArray &packet, quint32 crc, quint32 userCrc = 0x12345678)
{
    if (minor == 2 || minor == 3)
        return kMagic + u16(0x0100 | minor) + u32(22) + u32(userCrc) + u32(crc) + packet;
    // Minor 1 (and unknown minors): a gap before the packet at the header's offset.
    return kMagic + u16(0x0100 | minor) + u32(30) + u32(crc) + QByteArray(12, 'g') + packet;
}

class WrappedData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        DataSet src;
        makeHistory(src);
        m_packet = src.SaveToBytes();
        m_xmlPacket = src.SaveToBytes(PacketFormat::Xml);
    }
    QString write(const QByteArray &bytes, const QString &name = "f.cds")
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir m_dir;
    QByteArray m_packet, m_xmlPacket;
};

} // namespace

TEST_F(WrappedData, ReadsEveryVersionAndRefusesWhatItMustRefuse)
{
    const quint32 crc = crcOf(m_packet);
    QByteArray flippedPacket = m_packet;
    flippedPacket[40] = char(flippedPacket[40] ^ 1);
    QByteArray flippedStamp = v2(m_packet, crc, 1);
    flippedStamp[25] = char(flippedStamp[25] ^ 1); // stamp
    flippedStamp[33] = char(flippedStamp[33] ^ 1); // hook value
    enum Outcome { Loaded, Refused, CrcError, ReadError };
    struct Case
    {
        const char *name;
        QByteArray bytes;
        Outcome outcome;
        int versionCds;
        qint32 crc32;
    } cases[] = {
        {"2.0 with CRC", v2(m_packet, crc, 7), Loaded, 7, qint32(crc)},
        {"2.0 without CRC", v2(m_packet, 0xFFFFFFFF, 1), Loaded, 1, -1},
        {"2.0 XML packet", v2(m_xmlPacket, crcOf(m_xmlPacket), 2), Loaded, 2, qint32(crcOf(m_xmlPacket))},
        {"2.0 custom block skipped", v2(m_packet, crc, 3, "custom!", 9), Loaded, 3, qint32(crc)},
        {"2.0 flipped packet byte", v2(flippedPacket, crc, 1), CrcError, 0, 0},
        {"2.0 flipped stamp and hook", flippedStamp, Loaded, 1, qint32(crc)},
        {"bare binary packet", m_packet, Loaded, 0, -1},
        {"bare XML packet", m_xmlPacket, Refused, 0, 0},
        {"1.3 user CRC ignored", v1(3, m_packet, crc), Loaded, 0, qint32(crc)},
        {"1.2", v1(2, m_packet, crc), Loaded, 0, qint32(crc)},
        {"1.3 wrong data CRC", v1(3, m_packet, crc ^ 1), CrcError, 0, 0},
        {"1.1 CRC at 14, packet at offset", v1(1, m_packet, crc), Loaded, 0, qint32(crc)},
        {"1.7 read like 1.1", v1(7, m_packet, crc), Loaded, 0, qint32(crc)},
        {"1.1 wrong CRC", v1(1, m_packet, ~crc), CrcError, 0, 0},
        {"unknown major 3", kMagic + u16(0x0300) + u32(38) + u32(crc) + QByteArray(20, '\0') + m_packet, Refused, 0, 0},
        {"unknown 2.1", kMagic + u16(0x0201) + u32(38) + u32(crc) + QByteArray(20, '\0') + m_packet, Refused, 0, 0},
        {"foreign file", QByteArray("just some text, not a table at all"), Refused, 0, 0},
        {"shorter than the header", kMagic + u16(0x0200), ReadError, 0, 0},
        {"ends inside the info record", v2(m_packet, crc, 1).left(30), ReadError, 0, 0},
        {"ends inside the packet", v2(m_packet, crc, 1).chopped(5), ReadError, 0, 0},
        {"1.3 ends before the data CRC", kMagic + u16(0x0103) + u32(22) + u32(1) + u16(0), ReadError, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.bytes);
        DataSet ds;
        ds.FieldDefs().Add("Keep", ftInteger);
        ds.CreateDataSet();
        ds.AppendRecord({42});
        bool loaded = false;
        switch (c.outcome) {
        case Loaded:
            ASSERT_TRUE(ReadWrappedData(path, ds));
            EXPECT_EQ(ds.RecordCount(), 2);
            EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Engine");
            EXPECT_EQ(ds.Params().ParamByName("VERSION_CDS")->DataType(), ftWord);
            EXPECT_EQ(ds.Params().ParamByName("VERSION_CDS")->AsInteger(), c.versionCds);
            EXPECT_EQ(ds.Params().ParamByName("CRC32")->DataType(), ftInteger);
            EXPECT_EQ(ds.Params().ParamByName("CRC32")->AsInteger(), c.crc32);
            loaded = true;
            break;
        case Refused:
            EXPECT_FALSE(ReadWrappedData(path, ds));
            break;
        case CrcError:
            try {
                ReadWrappedData(path, ds);
                ADD_FAILURE() << "no error";
            } catch (const EDataCRCError &e) {
                EXPECT_EQ(e.message(), "Data CRC error");
            }
            break;
        case ReadError:
            EXPECT_THROW(ReadWrappedData(path, ds), EReadError);
            break;
        }
        if (!loaded) {
            EXPECT_EQ(ds.RecordCount(), 1);
            EXPECT_EQ(ds.FieldByName("Keep")->AsInteger(), 42);
            EXPECT_EQ(ds.Params().Count(), 0);
        }
    }
    DataSet ds;
    EXPECT_THROW(ReadWrappedData(m_dir.filePath("missing.cds"), ds), EFOpenError);
}

TEST_F(WrappedData, HeaderReaderRestoresThePositionOfAForeignStream)
{
    QByteArray bytes = "prefix" + m_xmlPacket;
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    buf.seek(6);
    TWrappedHeader header;
    TWrappedInfo info;
    EXPECT_FALSE(ReadWrappedHeader(buf, header, info));
    EXPECT_EQ(buf.pos(), 6);
    // A bare packet in the middle of a stream: offset and size from there.
    bytes = "prefix" + m_packet;
    QBuffer bare(&bytes);
    bare.open(QIODevice::ReadOnly);
    bare.seek(6);
    ASSERT_TRUE(ReadWrappedHeader(bare, header, info));
    EXPECT_EQ(bare.pos(), 6);
    EXPECT_EQ(header.DataOffset, 6u);
    EXPECT_EQ(header.DataCRC, kWrappedNoCRC);
    EXPECT_EQ(info.PacketSize, quint32(m_packet.size()));
    EXPECT_EQ(header.MajorVersion, 0);
}

TEST_F(WrappedData, SaveAndLoadWithStampHookAndCustomBlock)
{
    DataSet src;
    makeHistory(src);
    const QString path = m_dir.filePath("Submitter/history.cds");
    QDir().mkpath(m_dir.filePath("Submitter"));
    const QDateTime when(QDate(2024, 3, 5), QTime(10, 20, 30, 400));
    WriteWrappedData(
        path, src, 1,
        [](quint16 &hook, QByteArray &block) {
            hook = 0xBEEF;
            block = "block";
        },
        PacketFormat::Binary, WrappedTimeStamp(when));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    // Golden header: magic, version 0x0200, offset 38 + 5, CRC, size, dataset
    // version 1, stamp (ms since midnight, day number from 0001-01-01 as 1).
    const QByteArray packet = bytes.mid(43);
    const QByteArray expectedHeader = kMagic + u16(0x0200) + u32(43) + u32(crcOf(packet)) + u32(quint32(packet.size()))
        + u16(1) + u32(37230400) + u32(738950) + u16(0xBEEF) + u32(5) + "block";
    EXPECT_EQ(bytes.left(43).toHex(' '), expectedHeader.toHex(' '));
    EXPECT_EQ(src.Params().ParamByName("CRC32")->AsInteger(), qint32(crcOf(packet)));
    EXPECT_FALSE(src.Params().FindParam("VERSION_CDS")); // saving leaves it alone

    DataSet back;
    QByteArray seenBlock;
    TWrappedInfo seenInfo;
    ASSERT_TRUE(ReadWrappedData(path, back, [&](const TWrappedHeader &h, const TWrappedInfo &i, const QByteArray &block, bool &accept) {
        seenBlock = block;
        seenInfo = i;
        accept = h.Version() == 0x0200 && i.DataSetVersion == 1;
    }));
    EXPECT_EQ(seenBlock, "block");
    EXPECT_EQ(seenInfo.HookValue, 0xBEEF);
    EXPECT_EQ(seenInfo.Stamp, WrappedTimeStamp(when));
    EXPECT_EQ(back.RecordCount(), 2);
    EXPECT_EQ(back.Params().ParamByName("VERSION_CDS")->AsInteger(), 1);
    EXPECT_EQ(back.Params().ParamByName("CRC32")->AsInteger(), qint32(crcOf(packet)));
    back.Last();
    EXPECT_EQ(back.FieldByName("Url")->AsString(), "http://b.example/");

    // A refusing load check loads nothing.
    DataSet refused;
    EXPECT_FALSE(ReadWrappedData(path, refused, [](const TWrappedHeader &, const TWrappedInfo &i, const QByteArray &, bool &accept) {
        accept = i.DataSetVersion == 2;
    }));
    EXPECT_FALSE(refused.Active());

    // The XML form inside the container.
    WriteWrappedData(path, src, 4, {}, PacketFormat::Xml);
    DataSet xml;
    ASSERT_TRUE(ReadWrappedData(path, xml));
    EXPECT_EQ(xml.RecordCount(), 2);
    EXPECT_EQ(xml.Params().ParamByName("VERSION_CDS")->AsInteger(), 4);
}

TEST_F(WrappedData, ListFilesCarryTheUserCrc)
{
    DataSet src;
    makeHistory(src);
    const QString path = m_dir.filePath("sites.cds");
    const quint32 dataCrc = WriteWrappedListData(path, src, 0xCAFEBABE);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TWrappedHeader header;
    TWrappedInfo info;
    ASSERT_TRUE(ReadWrappedHeader(f, header, info));
    EXPECT_EQ(header.Version(), 0x0103);
    EXPECT_EQ(header.DataOffset, 22u);
    EXPECT_EQ(header.UserCRC, 0xCAFEBABE);
    EXPECT_EQ(header.DataCRC, dataCrc);
    EXPECT_EQ(f.pos(), 22);
    EXPECT_EQ(info.PacketSize, quint32(f.size() - 22));
    f.close();
    DataSet back;
    ASSERT_TRUE(ReadWrappedData(path, back));
    EXPECT_EQ(back.Params().ParamByName("CRC32")->AsInteger(), qint32(dataCrc));
    EXPECT_EQ(back.Params().ParamByName("VERSION_CDS")->AsInteger(), 0);
}

TEST_F(WrappedData, FailedWriteLeavesTheOldFileWhole)
{
    DataSet src;
    makeHistory(src);
    const QString path = m_dir.filePath("history.cds");
    WriteWrappedData(path, src, 1);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    src.AppendRecord({"Third", "http://c.example/", true});
    // The packet is written after the hook: a failing write of the body ...
    DataSet closed;
    closed.FieldDefs().Add("X", ftInteger);
    EXPECT_THROW(WriteWrappedData(path, closed, 1), EDatabaseError);
    // ... or a hook that fails leaves the old file and no temporary file.
    EXPECT_THROW(WriteWrappedData(path, src, 1, [](quint16 &, QByteArray &) { throw EDatabaseError("hook failed"); }),
                 EDatabaseError);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList({"history.cds"}));
    // A target that cannot be created.
    EXPECT_THROW(WriteWrappedData(m_dir.filePath("no/such/dir/x.cds"), src, 1), EFCreateError);
}

namespace {

// A table of every stored type, an internal calc column the packet leaves
// out, a param and an index.
void defineEveryType(DataSet &ds)
{
    ds.FieldDefs().Add("S", ftString, 5);
    ds.FieldDefs().Add("W", ftWideString, 8);
    ds.FieldDefs().Add("Small", ftSmallint);
    ds.FieldDefs().Add("I", ftInteger);
    ds.FieldDefs().Add("Word", ftWord);
    ds.FieldDefs().Add("L", ftLargeint);
    ds.FieldDefs().Add("B", ftBoolean);
    ds.FieldDefs().Add("F", ftFloat);
    ds.FieldDefs().Add("Cur", ftCurrency);
    ds.FieldDefs().Add("D", ftDate);
    ds.FieldDefs().Add("DT", ftDateTime);
    ds.FieldDefs().Add("M", ftMemo);
    ds.FieldDefs().Add("WM", ftWideMemo);
    ds.FieldDefs().Add("Blob", ftBlob);
    ds.AddInternalCalcField("Hidden", ftInteger);
    ds.IndexDefs().Add("ByI", "I", ixUnique);
    ds.Params().CreateParam(ftInteger, "Kind")->SetValue(7);
    ds.CreateDataSet();
}

// Row Index of the table, as posting values of other types would give them.
std::vector<QVariant> rowValues(int index)
{
    std::vector<QVariant> v(14);
    if (index == 3)
        return v;  // every column null (one row: I is a unique key)
    v[0] = QStringLiteral("longer than five %1").arg(index);  // truncated to 5
    v[1] = QStringLiteral("\u00fcber \u65e5\u672c \U0001F600 %1").arg(index);
    v[2] = -(index % 30000);
    v[3] = index;
    v[4] = index % 3 ? QVariant(index % 65536) : QVariant(QStringLiteral("65535"));
    v[5] = QVariant::fromValue<qlonglong>(qlonglong(index) << 33);
    v[6] = index % 2 == 0;
    v[7] = index / 3.0;
    v[8] = QStringLiteral("12.5");
    v[9] = QDate(2024, 1, 1 + index % 28);
    v[10] = 45000.25 + index;
    v[11] = index % 5 ? QVariant(QString(index % 50 * 37, QLatin1Char('m'))) : QVariant(QString());
    v[12] = QStringLiteral("caf\u00e9");
    v[13] = QByteArray(index % 11, char(index));
    return v;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

} // namespace

// Streamed rows give the file a whole dataset gives, byte for byte: with no
// row, a few, and enough to pass the writer's buffer several times.
namespace {

// Read row by row, the file of a dataset of every type gives the values of
// Loaded, the same file loaded whole.
void expectRowsAsLoaded(const QString &path, DataSet &loaded)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TWrappedHeader header;
    TWrappedInfo info;
    ASSERT_TRUE(ReadWrappedHeader(file, header, info));
    TWrappedRowReader reader(file, header.DataCRC, info.PacketSize);
    EXPECT_EQ(reader.RowCount(), quint32(loaded.RecordCount()));
    EXPECT_EQ(reader.ColumnOf("blob"), 13);
    std::vector<QVariant> values;
    int read = 0;
    for (loaded.First(); !loaded.Eof(); loaded.Next(), ++read) {
        ASSERT_TRUE(reader.Next(values)) << read;
        ASSERT_EQ(values.size(), 14u);
        for (int c = 0; c < 14; ++c)
            ASSERT_EQ(values[size_t(c)], loaded.Fields(c)->Value()) << read << "/" << c;
    }
    EXPECT_FALSE(reader.Next(values));
    EXPECT_EQ(read, loaded.RecordCount());
}

} // namespace

TEST_F(WrappedData, RowWriterWritesTheFileOfTheWholeDataset)
{
    const TWrappedStamp stamp = WrappedTimeStamp(QDateTime(QDate(2025, 6, 7), QTime(8, 9, 10)));
    for (const int rows : {0, 9, 40000}) {
        DataSet whole;
        defineEveryType(whole);
        DataSet shape;
        defineEveryType(shape);
        const QString streamed = m_dir.filePath(QStringLiteral("streamed%1.cds").arg(rows));
        TWrappedRowWriter out(streamed, shape, 3, stamp);
        EXPECT_EQ(out.ColumnCount(), 14);
        EXPECT_EQ(out.ColumnOf("Blob"), 13);
        EXPECT_EQ(out.ColumnOf("Hidden"), -1);
        for (int i = 0; i < rows; ++i) {
            const std::vector<QVariant> v = rowValues(i);
            out.AppendRow(v);
            whole.Append();
            for (int c = 0; c < 14; ++c)
                whole.Fields(c)->SetValue(v[size_t(c)]);
            whole.Post();
        }
        EXPECT_EQ(out.RowCount(), quint32(rows));
        out.Commit();
        const QString written = m_dir.filePath(QStringLiteral("whole%1.cds").arg(rows));
        WriteWrappedData(written, whole, 3, {}, PacketFormat::Binary, stamp);
        const QByteArray expected = fileBytes(written);
        EXPECT_TRUE(fileBytes(streamed) == expected) << rows;
        if (rows == 40000) {
            EXPECT_GT(expected.size(), 3 << 20);
        }
        DataSet back;
        ASSERT_TRUE(ReadWrappedData(streamed, back));
        EXPECT_EQ(back.RecordCount(), rows);
        expectRowsAsLoaded(streamed, back);
    }
}

namespace {

// Integer and text columns, each with its limits, and a date and a
// floating point one.
void defineIntegersAndTexts(DataSet &ds)
{
    ds.FieldDefs().Add("Id", ftInteger);
    ds.FieldDefs().Add("Short", ftString, 4);
    ds.FieldDefs().Add("Wide", ftWideString, 3);
    ds.FieldDefs().Add("Small", ftSmallint);
    ds.FieldDefs().Add("Word", ftWord);
    ds.FieldDefs().Add("Large", ftLargeint);
    ds.FieldDefs().Add("Memo", ftMemo);
    ds.FieldDefs().Add("WideMemo", ftWideMemo);
    ds.FieldDefs().Add("Day", ftDate);
    ds.FieldDefs().Add("Ratio", ftFloat);
    ds.CreateDataSet();
}

// A row's values: integers (qint64), texts and numbers (double: a day's
// time the date column drops, a number the float column keeps as it is);
// an invalid QVariant is null.
std::vector<QVariant> integersAndTexts(int i)
{
    const QString texts[] = {QString(), QStringLiteral(""), QStringLiteral("abc"), QStringLiteral("abcdefgh"),
                             QStringLiteral("\u00e9t\u00e9 d\u2019\u00e9t\u00e9"),
                             // A pair of surrogates the column's size cuts in two.
                             QStringLiteral("ab\U0001F600z"), QString(300 + i % 700, QLatin1Char('x')),
                             QStringLiteral("caf\u00e9 cr\u00e8me")};
    const qint64 smalls[] = {-32768, 0, 32767};
    const qint64 words[] = {0, 1, 65535};
    const qint64 larges[] = {std::numeric_limits<qint64>::min(), -1, qint64(1) << 40,
                             std::numeric_limits<qint64>::max()};
    const auto text = [&](int k) { return k % 9 == 8 ? QVariant() : QVariant(texts[k % 8]); };
    return {i % 13 == 12 ? QVariant() : QVariant::fromValue<qint64>(i % 2 ? i : std::numeric_limits<qint32>::min() + i),
            text(i), text(i + 2), QVariant::fromValue<qint64>(smalls[i % 3]), QVariant::fromValue<qint64>(words[i % 3]),
            QVariant::fromValue<qint64>(larges[i % 4]), text(i + 4), text(i + 5),
            i % 7 == 6 ? QVariant() : QVariant(45000.75 + i), QVariant(std::ldexp(double(i) - 3000.5, i % 40 - 20))};
}

// How a row's values are given: typed (texts as UTF-16), typed with the
// texts as UTF-8 (those that fit their column and are ASCII written in
// place), each as a QVariant, or typed with the texts of a byte a
// character as Latin-1.
enum class Way { Typed, Utf8, Variant, Latin1 };

void putInPlace(TWrappedRowEncoder &out, const std::vector<QVariant> &row, Way way = Way::Typed)
{
    out.BeginRow();
    for (const QVariant &v : row) {
        if (way == Way::Variant)
            out.Put(v.metaType().id() == qMetaTypeId<qint64>() ? QVariant(v.toLongLong()) : v);
        else if (!v.isValid())
            out.PutNull();
        else if (v.metaType().id() == QMetaType::QString && way == Way::Utf8) {
            const QByteArray utf8 = v.toString().toUtf8();
            if (utf8.size() > 3 || std::any_of(utf8.begin(), utf8.end(), [](char c) { return uchar(c) >= 0x80; }))
                out.PutUtf8(utf8);
            else if (char *place = out.PutAscii(utf8.size()); !utf8.isEmpty())
                std::memcpy(place, utf8.constData(), size_t(utf8.size()));
        }
        else if (const QString t = v.toString(); v.metaType().id() == QMetaType::QString && way == Way::Latin1
                 && std::all_of(t.begin(), t.end(), [](QChar c) { return c.unicode() < 0x100; })) {
            const QByteArray latin1 = t.toLatin1();
            out.PutLatin1(QLatin1StringView(latin1));
        }
        else if (v.metaType().id() == QMetaType::QString)
            out.PutText(v.toString());
        else if (v.metaType().id() == QMetaType::Double)
            out.PutDouble(v.toDouble());
        else
            out.PutInt(v.toLongLong());
    }
    out.EndRow();
}

} // namespace

// Rows written in place give the file of the same rows given as QVariants,
// byte for byte: null and empty texts, texts cut to their column's size
// (a surrogate pair too) whether given as UTF-16 or UTF-8, every integer
// type at its limits, and rows enough to be deflated.
TEST_F(WrappedData, RowsWrittenInPlaceGiveTheBytesOfTheSameRowsAsValues)
{
    for (const bool deflate : {false, true}) {
        DataSet shape;
        defineIntegersAndTexts(shape);
        const QString byValues = m_dir.filePath(QStringLiteral("values%1.cds").arg(deflate));
        const QString inPlace = m_dir.filePath(QStringLiteral("inplace%1.cds").arg(deflate));
        {
            TWrappedRowWriter values(byValues, shape, 3, {}, deflate);
            TWrappedRowWriter direct(inPlace, shape, 3, {}, deflate);
            for (int i = 0; i < 6000; ++i) {
                const std::vector<QVariant> row = integersAndTexts(i);
                values.AppendRow(row);
                putInPlace(direct, row, Way(i % 4));
            }
            EXPECT_EQ(direct.RowCount(), 6000u);
            values.Commit();
            direct.Commit();
        }
        const QByteArray expected = fileBytes(byValues);
        EXPECT_GT(expected.size(), 1000);
        EXPECT_TRUE(fileBytes(inPlace) == expected) << deflate;
        DataSet back;
        ASSERT_TRUE(ReadWrappedData(inPlace, back));
        ASSERT_EQ(back.RecordCount(), 6000);
        back.First();
        EXPECT_TRUE(back.Fields(0)->IsNull() == false);
        EXPECT_EQ(back.Fields(1)->AsString(), QString());
        EXPECT_FALSE(back.Fields(1)->IsNull());
    }
}

namespace {

// A row of integersAndTexts, now and then one with a text longer than the
// blocks a deflating writer cuts its rows into.
std::vector<QVariant> rowOrLongRow(int i)
{
    std::vector<QVariant> row = integersAndTexts(i);
    if (i % 5000 == 1234)
        row[6] = QString(200000 + i, QLatin1Char('a' + i % 26));
    return row;
}

// The first Rows of rowOrLongRow, given one by one: the file that rows
// encoded apart must match.
void writeOneByOne(const QString &path, const DataSet &shape, int rows, bool deflate = true)
{
    TWrappedRowWriter out(path, shape, 3, {}, deflate);
    for (int i = 0; i < rows; ++i)
        putInPlace(out, rowOrLongRow(i));
    out.Commit();
}

} // namespace

// Rows encoded apart in ranges, on one thread or several, with rows given
// one by one before and after them, give the file of the same rows all
// given one by one, byte for byte: plain, deflated (blocks cut where the
// rows given one by one cut them, rows longer than a block among them) and
// around the one-buffer bound of a deflating writer. Every range is
// encoded once, by the encoder of its thread.
TEST_F(WrappedData, RowsEncodedApartInRangesGiveTheFileOfTheRowsGivenOneByOne)
{
    struct Case
    {
        int before, ranged, after;
        qsizetype rangeItems;
        unsigned threads;
        bool deflate;
    };
    const Case cases[] = {
        {0, 0, 0, 10, 3, true},          {1, 9, 1, 4, 3, true},          {0, 1, 0, 1, 8, true},
        {3, 12000, 2, 1000, 3, true},    {0, 12000, 0, 7, 4, true},      {1, 12000, 0, 12000, 2, true},
        {2, 12000, 5, 333, 1, true},     {1, 12000, 1, 250, 3, false},   {0, 2600, 0, 100, 3, true},
    };
    DataSet shape;
    defineIntegersAndTexts(shape);
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        const QString oneByOne = m_dir.filePath(QStringLiteral("one%1.cds").arg(n));
        const QString ranged = m_dir.filePath(QStringLiteral("ranged%1.cds").arg(n));
        ++n;
        const int total = c.before + c.ranged + c.after;
        writeOneByOne(oneByOne, shape, total, c.deflate);
        std::mutex lock;
        std::vector<int> encoded(size_t(c.ranged), 0);
        std::set<std::thread::id> encoders;
        bool sameThread = true;
        {
            TWrappedRowWriter out(ranged, shape, 3, {}, c.deflate);
            for (int i = 0; i < c.before; ++i)
                out.AppendRow(rowOrLongRow(i));
            out.AppendRanges(c.ranged, c.rangeItems, c.threads, [&]() -> TWrappedRowWriter::RangeEncoder {
                const std::thread::id made = std::this_thread::get_id();
                {
                    std::lock_guard guard(lock);
                    encoders.insert(made);
                }
                return [&, made](qsizetype first, qsizetype end, TWrappedRowEncoder &rows) {
                    EXPECT_LE(end - first, c.rangeItems);
                    for (qsizetype i = first; i < end; ++i)
                        putInPlace(rows, rowOrLongRow(c.before + int(i)), Way(i % 4));
                    std::lock_guard guard(lock);
                    sameThread = sameThread && made == std::this_thread::get_id();
                    for (qsizetype i = first; i < end; ++i)
                        ++encoded[size_t(i)];
                };
            });
            for (int i = c.before + c.ranged; i < total; ++i)
                putInPlace(out, rowOrLongRow(i));
            EXPECT_EQ(out.RowCount(), quint32(total));
            // Finished ahead of its commit (as a file whose commit waits on
            // others is): the same file.
            if (n % 2 == 0) {
                out.Finish();
                EXPECT_FALSE(QFile::exists(ranged));
            }
            out.Commit();
        }
        EXPECT_TRUE(std::all_of(encoded.begin(), encoded.end(), [](int k) { return k == 1; }));
        EXPECT_TRUE(sameThread);
        if (c.ranged > 0) {
            EXPECT_LE(encoders.size(), size_t(std::min(c.threads, std::max(1u, std::thread::hardware_concurrency()))));
        }
        const QByteArray expected = fileBytes(oneByOne);
        EXPECT_TRUE(fileBytes(ranged) == expected);
        if (c.ranged == 12000 && c.deflate) {
            EXPECT_EQ(int(expected.at(38 + 6)), 2);
        }
        DataSet back;
        ASSERT_TRUE(ReadWrappedData(ranged, back));
        EXPECT_EQ(back.RecordCount(), total);
    }
}

// Rows deflated from the first one read back as those first written as
// they are: a packet of version 2 whether or not they pass one buffer, and
// shorter than their plain file. Told after a row, the writer refuses.
TEST_F(WrappedData, RowsDeflatedFromTheStartReadBackAsTheRowsGiven)
{
    DataSet shape;
    defineIntegersAndTexts(shape);
    for (const int rows : {0, 40, 6000}) {
        const QString plain = m_dir.filePath(QStringLiteral("early%1.cds").arg(rows));
        const QString fromStart = m_dir.filePath(QStringLiteral("fromStart%1.cds").arg(rows));
        {
            TWrappedRowWriter early(plain, shape, 3, {}, true);
            TWrappedRowWriter deflated(fromStart, shape, 3, {}, true);
            deflated.DeflateFromStart();
            for (int i = 0; i < rows; ++i) {
                putInPlace(early, rowOrLongRow(i));
                putInPlace(deflated, rowOrLongRow(i));
            }
            early.Commit();
            deflated.Commit();
        }
        const QByteArray bytes = fileBytes(fromStart);
        EXPECT_EQ(int(bytes.at(38 + 6)), 2) << rows;
        if (rows > 0) {
            EXPECT_LT(bytes.size(), fileBytes(plain).size()) << rows;
        }
        DataSet expected, back;
        ASSERT_TRUE(ReadWrappedData(plain, expected));
        ASSERT_TRUE(ReadWrappedData(fromStart, back));
        ASSERT_EQ(back.RecordCount(), rows);
        for (int i = 0; i < rows; i += 7)
            for (int c = 0; c < back.FieldCount(); ++c)
                ASSERT_EQ(back.RecordValue(i, back.Fields(c)), expected.RecordValue(i, expected.Fields(c))) << i << "/" << c;
    }
    TWrappedRowWriter late(m_dir.filePath(QStringLiteral("late.cds")), shape, 3, {}, true);
    putInPlace(late, integersAndTexts(1));
    EXPECT_THROW(late.DeflateFromStart(), EDatabaseError);
}

// Threads lent while a call runs join it: up to the lender's most, each an
// encoder of its own, and the file stays that of the rows given one by one.
// A lender with no call running, or one whose call has ended, lends nothing.
TEST_F(WrappedData, ThreadsLentToRunningRangesJoinThemUpToTheirMost)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one processor: no thread joins";
    DataSet shape;
    defineIntegersAndTexts(shape);
    constexpr int kRows = 6000;
    const QString oneByOne = m_dir.filePath(QStringLiteral("lentOne.cds"));
    writeOneByOne(oneByOne, shape, kRows);
    TWrappedRangeHelpers lender(2);
    lender.Offer(3);  // no call runs: let go
    std::mutex lock;
    std::condition_variable changed;
    std::set<std::thread::id> encoders;
    std::vector<int> encoded(kRows, 0);
    bool offered = false;
    int byOthers = 0;
    const std::thread::id caller = std::this_thread::get_id();
    // The caller's first range waits until the lent threads have encoded
    // a range of their own (bounded, lest a fault hang the test).
    std::thread offering([&] {
        std::unique_lock guard(lock);
        changed.wait_for(guard, std::chrono::seconds(30), [&] { return !encoders.empty(); });
        guard.unlock();
        lender.Offer(5);
        guard.lock();
        offered = true;
        changed.notify_all();
    });
    const QString ranged = m_dir.filePath(QStringLiteral("lentRanged.cds"));
    {
        TWrappedRowWriter out(ranged, shape, 3, {}, true);
        out.AppendRanges(kRows, 20, 1, [&]() -> TWrappedRowWriter::RangeEncoder {
            return [&](qsizetype first, qsizetype end, TWrappedRowEncoder &rows) {
                {
                    std::unique_lock guard(lock);
                    encoders.insert(std::this_thread::get_id());
                    changed.notify_all();
                    if (first == 0)
                        changed.wait_for(guard, std::chrono::seconds(30), [&] { return offered && byOthers > 0; });
                }
                for (qsizetype i = first; i < end; ++i)
                    putInPlace(rows, rowOrLongRow(int(i)), Way(i % 4));
                std::lock_guard guard(lock);
                for (qsizetype i = first; i < end; ++i)
                    ++encoded[size_t(i)];
                if (std::this_thread::get_id() != caller) {
                    ++byOthers;
                    changed.notify_all();
                }
            };
        }, &lender);
        out.Commit();
    }
    offering.join();
    lender.Offer(2);  // the call has ended: let go
    EXPECT_GT(byOthers, 0);
    EXPECT_EQ(encoders.size(), std::min<size_t>(3, std::thread::hardware_concurrency()));
    EXPECT_TRUE(std::all_of(encoded.begin(), encoded.end(), [](int k) { return k == 1; }));
    EXPECT_TRUE(fileBytes(ranged) == fileBytes(oneByOne));
}

// Two files' calls side by side, each the other's partner: a thread with no
// room left for its own file's ranges (those encoded wait for the caller to
// append them) encodes the other file's meanwhile. Each range is encoded
// once, and each file is that of its rows written one by one.
TEST_F(WrappedData, ThreadsWithNoRoomEncodeThePartnersRanges)
{
    if (std::thread::hardware_concurrency() < 3)
        GTEST_SKIP() << "too few processors for helpers";
    DataSet shape;
    defineIntegersAndTexts(shape);
    constexpr int kRows = 4000;
    const QString oneByOne = m_dir.filePath(QStringLiteral("partnerOne.cds"));
    writeOneByOne(oneByOne, shape, kRows);
    TWrappedRangeHelpers helpersA(0), helpersB(0);
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;   // B's call runs
    int visitedB = 0;       // B's ranges encoded by A's threads
    std::vector<int> encodedA(kRows, 0), encodedB(kRows, 0);
    std::thread::id callerA, callerB;
    // Each caller's first range waits (bounded, lest a fault hang the
    // test) until a range of B has been encoded by a thread of A's: A's
    // helpers meanwhile fill their room and go over to B.
    const auto encoderFor = [&](std::vector<int> &encoded, const std::thread::id &caller, bool isB) {
        return [&, isB]() -> TWrappedRowWriter::RangeEncoder {
            return [&, isB](qsizetype first, qsizetype end, TWrappedRowEncoder &rows) {
                {
                    std::unique_lock guard(lock);
                    if (isB && !started) {
                        started = true;
                        changed.notify_all();
                    }
                    if (isB && std::this_thread::get_id() != caller) {
                        ++visitedB;
                        changed.notify_all();
                    }
                    if (first == 0)
                        changed.wait_for(guard, std::chrono::seconds(30), [&] { return visitedB > 0; });
                }
                for (qsizetype i = first; i < end; ++i)
                    putInPlace(rows, rowOrLongRow(int(i)), Way(i % 4));
                std::lock_guard guard(lock);
                for (qsizetype i = first; i < end; ++i)
                    ++encoded[size_t(i)];
            };
        };
    };
    const QString fileA = m_dir.filePath(QStringLiteral("partnerA.cds"));
    const QString fileB = m_dir.filePath(QStringLiteral("partnerB.cds"));
    std::thread b([&] {
        callerB = std::this_thread::get_id();
        TWrappedRowWriter out(fileB, shape, 3, {}, true);
        out.AppendRanges(kRows, 20, 1, encoderFor(encodedB, callerB, true), &helpersB, &helpersA);
        out.Commit();
    });
    {
        std::unique_lock guard(lock);
        changed.wait_for(guard, std::chrono::seconds(30), [&] { return started; });
    }
    callerA = std::this_thread::get_id();
    {
        TWrappedRowWriter out(fileA, shape, 3, {}, true);
        out.AppendRanges(kRows, 20, 3, encoderFor(encodedA, callerA, false), &helpersA, &helpersB);
        out.Commit();
    }
    b.join();
    EXPECT_GT(visitedB, 0);
    for (const std::vector<int> *encoded : {&encodedA, &encodedB})
        EXPECT_TRUE(std::all_of(encoded->begin(), encoded->end(), [](int k) { return k == 1; }));
    EXPECT_TRUE(fileBytes(fileA) == fileBytes(oneByOne));
    EXPECT_TRUE(fileBytes(fileB) == fileBytes(oneByOne));
}

// What an encoder throws, on any of the threads, or a writer given rows
// with one open or after it was finished, fails the call once every thread
// has stopped; the writer left then writes no file.
TEST_F(WrappedData, RangesThatFailStopEveryThreadAndLeaveNoFile)
{
    DataSet shape;
    defineIntegersAndTexts(shape);
    for (const qsizetype failing : {0, 5, 39}) {
        const QString path = m_dir.filePath(QStringLiteral("failed%1.cds").arg(failing));
        std::atomic<int> running{0};
        bool failed = false;
        try {
            TWrappedRowWriter out(path, shape, 3, {}, true);
            out.AppendRanges(4000, 100, 4, [&]() -> TWrappedRowWriter::RangeEncoder {
                return [&](qsizetype first, qsizetype end, TWrappedRowEncoder &rows) {
                    ++running;
                    const auto done = qScopeGuard([&] { --running; });
                    if (first == failing * 100)
                        throw EDatabaseError(QStringLiteral("range %1").arg(failing));
                    for (qsizetype i = first; i < end; ++i)
                        putInPlace(rows, integersAndTexts(int(i)));
                };
            });
        } catch (const EDatabaseError &e) {
            failed = e.message() == QStringLiteral("range %1").arg(failing);
        }
        EXPECT_TRUE(failed) << failing;
        EXPECT_EQ(running.load(), 0) << failing;
        EXPECT_FALSE(QFile::exists(path)) << failing;
    }
    const QString path = m_dir.filePath(QStringLiteral("open.cds"));
    TWrappedRowWriter out(path, shape, 3);
    TWrappedRows rows(out);
    rows.BeginRow();
    EXPECT_THROW(out.AppendRows(rows), EDatabaseError);
    rows.Clear();
    putInPlace(rows, integersAndTexts(1));
    out.BeginRow();
    EXPECT_THROW(out.AppendRows(rows), EDatabaseError);

    // A finished file takes no more rows, and one dropped after it is
    // finished is not written.
    const QString finished = m_dir.filePath(QStringLiteral("finished.cds"));
    {
        TWrappedRowWriter done(finished, shape, 3, {}, true);
        putInPlace(done, integersAndTexts(1));
        done.Finish();
        EXPECT_THROW(done.AppendRows(rows), EDatabaseError);
        EXPECT_THROW(putInPlace(done, integersAndTexts(2)), EDatabaseError);
    }
    EXPECT_FALSE(QFile::exists(finished));
}

// A value its column cannot take, or a row of the wrong length, fails and
// drops its row whole: the rows before and after it are written as if it
// had never been given.
TEST_F(WrappedData, ARowWrittenInPlaceThatFailsLeavesNothingOfItself)
{
    using Step = std::function<void(TWrappedRowWriter &)>;
    const auto begin = [](const std::vector<std::function<void(TWrappedRowWriter &)>> &puts) {
        return [puts](TWrappedRowWriter &out) {
            out.BeginRow();
            for (const auto &put : puts)
                put(out);
            out.EndRow();
        };
    };
    const auto i = [](qint64 v) { return [v](TWrappedRowWriter &out) { out.PutInt(v); }; };
    const auto t = [](const QString &v) { return [v](TWrappedRowWriter &out) { out.PutText(v); }; };
    const auto null = [](TWrappedRowWriter &out) { out.PutNull(); };
    const struct
    {
        const char *what;
        Step step;
    } cases[] = {
        {"word below 0", begin({i(1), t("a"), t("b"), i(1), i(-1), i(1), t("m"), t("w")})},
        {"word past 65535", begin({i(1), t("a"), t("b"), i(1), i(65536), i(1), t("m"), t("w")})},
        {"smallint past 32767", begin({i(1), t("a"), t("b"), i(32768), i(1), i(1), t("m"), t("w")})},
        {"integer past 32 bits", begin({i(qint64(1) << 31), t("a"), t("b"), i(1), i(1), i(1), t("m"), t("w")})},
        {"an integer for a text", begin({i(1), i(2), t("b"), i(1), i(1), i(1), t("m"), t("w")})},
        {"a text for an integer", begin({t("1"), t("a"), t("b"), i(1), i(1), i(1), t("m"), t("w")})},
        {"ASCII past its column's size", begin({i(1), [](TWrappedRowWriter &out) { out.PutAscii(5); }, t("b"),
                                                i(1), i(1), i(1), t("m"), t("w")})},
        {"ASCII for an integer", begin({[](TWrappedRowWriter &out) { out.PutAscii(1); }, t("a"), t("b"), i(1),
                                        i(1), i(1), t("m"), t("w")})},
        {"UTF-8 for an integer", begin({[](TWrappedRowWriter &out) { out.PutUtf8("1"); }, t("a"), t("b"), i(1),
                                        i(1), i(1), t("m"), t("w")})},
        {"a value that does not convert", begin({i(1), t("a"), t("b"), i(1),
                                                 [](TWrappedRowWriter &out) { out.Put(QStringLiteral("x")); },
                                                 i(1), t("m"), t("w")})},
        {"a value too many", begin({i(1), t("a"), t("b"), i(1), i(1), i(1), t("m"), t("w"), null})},
        {"a value too few", begin({i(1), t("a"), t("b"), i(1), i(1), i(1), t("m")})},
        {"a value before the row", [](TWrappedRowWriter &out) { out.PutInt(1); }},
        {"a row begun twice", [](TWrappedRowWriter &out) {
             out.BeginRow();
             out.PutInt(1);
             out.BeginRow();
         }},
        {"a row given whole while one is open", [](TWrappedRowWriter &out) {
             out.BeginRow();
             out.PutInt(1);
             out.AppendRow(integersAndTexts(1));
         }},
        {"a row ended before it began", [](TWrappedRowWriter &out) { out.EndRow(); }},
    };
    DataSet shape;
    defineIntegersAndTexts(shape);
    const QString expectedPath = m_dir.filePath(QStringLiteral("good.cds"));
    {
        TWrappedRowWriter good(expectedPath, shape, 3);
        good.AppendRow(integersAndTexts(0));
        good.AppendRow(integersAndTexts(1));
        good.Commit();
    }
    const QByteArray expected = fileBytes(expectedPath);
    for (const auto &c : cases) {
        const QString path = m_dir.filePath(QStringLiteral("failed.cds"));
        TWrappedRowWriter out(path, shape, 3);
        putInPlace(out, integersAndTexts(0));
        EXPECT_THROW(c.step(out), EDatabaseError) << c.what;
        // A row the failure left open is dropped before the next one.
        try {
            out.EndRow();
        } catch (const EDatabaseError &) {
        }
        putInPlace(out, integersAndTexts(1));
        EXPECT_EQ(out.RowCount(), 2u) << c.what;
        out.Commit();
        EXPECT_TRUE(fileBytes(path) == expected) << c.what;
    }
    // A row still open at the commit fails it, and the file is not made.
    const QString open = m_dir.filePath(QStringLiteral("open.cds"));
    {
        TWrappedRowWriter out(open, shape, 3);
        out.BeginRow();
        out.PutInt(1);
        EXPECT_THROW(out.Commit(), EDatabaseError);
    }
    EXPECT_FALSE(QFile::exists(open));
}

// A deflating writer left at any point (buffers handed to its deflating
// thread, one of them perhaps still being deflated) writes no file and
// leaves nothing behind; one committed after as many rows reads back whole.
TEST_F(WrappedData, ADeflatingWriterLeftBeforeCommitLeavesNoFile)
{
    for (const int rows : {9, 12000, 40000, 90000}) {
        DataSet shape;
        defineEveryType(shape);
        const QString dropped = m_dir.filePath(QStringLiteral("dropped%1.cds").arg(rows));
        {
            TWrappedRowWriter out(dropped, shape, 3, {}, true);
            for (int i = 0; i < rows; ++i)
                out.AppendRow(rowValues(i));
        }
        EXPECT_FALSE(QFile::exists(dropped)) << rows;
        const QStringList left = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_TRUE(left.isEmpty()) << rows << " " << left.join(QLatin1Char(' ')).toStdString();

        const QString kept = m_dir.filePath(QStringLiteral("kept%1.cds").arg(rows));
        {
            TWrappedRowWriter out(kept, shape, 3, {}, true);
            for (int i = 0; i < rows; ++i)
                out.AppendRow(rowValues(i));
            out.Commit();
        }
        DataSet back;
        ASSERT_TRUE(ReadWrappedData(kept, back)) << rows;
        ASSERT_EQ(back.RecordCount(), rows);
        expectRowsAsLoaded(kept, back);
        QFile::remove(kept);
    }
}

// Rows that pass one buffer are deflated when asked (packet version 2) and
// read back as the plain packet's, whole or row by row; fewer rows are
// written as they are. A bare packet (no CRC) with a damaged or cut stream
// is an invalid packet.
// A write that fails on the deflating thread (the file may grow no more)
// fails the writer, whether rows are still being given or the writer is
// being committed, and leaves no file: the rows never wait for a thread
// that has stopped.
TEST_F(WrappedData, ADeflatingWriterWhoseWriteFailsFailsAndLeavesNoFile)
{
    DataSet shape;
    defineEveryType(shape);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Past the rows a writer first writes as they are (1 MiB), so that the
    // deflating thread meets the limit.
    for (const int rows : {200000}) {
        const QString path = m_dir.filePath(QStringLiteral("limited%1.cds").arg(rows));
        bool failed = false;
        {
            rlimit limited = saved;
            limited.rlim_cur = (1 << 20) + (256 << 10);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
            try {
                TWrappedRowWriter out(path, shape, 3, {}, true);
                for (int i = 0; i < rows; ++i)
                    out.AppendRow(rowValues(i));
                out.Commit();
            } catch (const EWriteError &) {
                failed = true;
            }
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        }
        EXPECT_TRUE(failed) << rows;
        EXPECT_FALSE(QFile::exists(path)) << rows;
        EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << rows;
    }
    std::signal(SIGXFSZ, previous);
}

TEST_F(WrappedData, DeflatedRowsReadAsThePlainOnesAndADamagedStreamIsRefused)
{
    constexpr qsizetype kVersionAt = 38 + 6;
    for (const int rows : {9, 40000}) {
        DataSet whole;
        defineEveryType(whole);
        DataSet shape;
        defineEveryType(shape);
        const QString streamed = m_dir.filePath(QStringLiteral("deflated%1.cds").arg(rows));
        {
            TWrappedRowWriter out(streamed, shape, 3, {}, true);
            for (int i = 0; i < rows; ++i) {
                const std::vector<QVariant> v = rowValues(i);
                out.AppendRow(v);
                whole.Append();
                for (int c = 0; c < 14; ++c)
                    whole.Fields(c)->SetValue(v[size_t(c)]);
                whole.Post();
            }
            out.Commit();
        }
        const QString written = m_dir.filePath(QStringLiteral("plain%1.cds").arg(rows));
        WriteWrappedData(written, whole, 3, {}, PacketFormat::Binary);
        const QByteArray bytes = fileBytes(streamed), plain = fileBytes(written);
        EXPECT_EQ(int(bytes.at(kVersionAt)), rows > 9 ? 2 : 1) << rows;
        if (rows > 9)
            EXPECT_LT(bytes.size() * 2, plain.size());
        else
            EXPECT_TRUE(bytes == plain);
        DataSet back;
        ASSERT_TRUE(ReadWrappedData(streamed, back));
        ASSERT_EQ(back.RecordCount(), rows);
        expectRowsAsLoaded(streamed, back);
        for (int i = 0; i < rows; i += 997) {
            for (int c = 0; c < 14; ++c)
                ASSERT_EQ(back.RecordValue(i, back.Fields(c)), whole.RecordValue(i, whole.Fields(c))) << i << "/" << c;
        }
        if (rows == 9)
            continue;
        const QByteArray packet = bytes.mid(38);
        const QString bare = m_dir.filePath(QStringLiteral("bare.cds"));
        const auto load = [&](const QByteArray &content) {
            QFile f(bare);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
            f.close();
            DataSet ds;
            ReadWrappedData(bare, ds);
            return ds.RecordCount();
        };
        EXPECT_EQ(load(packet), rows);
        QByteArray damaged = packet;
        for (qsizetype i = packet.size() / 2; i < packet.size() / 2 + 64; ++i)
            damaged[i] = char(damaged[i] ^ 0x5A);
        EXPECT_THROW(load(damaged), EDatabaseError);
        EXPECT_THROW(load(packet.left(packet.size() / 2)), EDatabaseError);
    }
}

// Around the one-buffer bound: rows one short of 1 MiB stay as they are,
// byte for byte; from the row that passes it on, the rows are one zlib
// stream of the plain rows (at the fastest level, deflated in blocks), and
// the file ends with them, nothing of the plain rows written first left
// behind.
TEST_F(WrappedData, DeflatingWriterSwitchesExactlyAtOneBufferOfRows)
{
    DataSet shape;
    defineEveryType(shape);
    const auto write = [&](const QString &name, int rows, bool deflate) {
        const QString path = m_dir.filePath(name);
        TWrappedRowWriter out(path, shape, 3, {}, deflate);
        for (int i = 0; i < rows; ++i)
            out.AppendRow(rowValues(i));
        out.Commit();
        return fileBytes(path);
    };
    const qsizetype empty = write(QStringLiteral("empty.cds"), 0, false).size();
    const auto rowBytes = [&](int rows) { return write(QStringLiteral("probe.cds"), rows, false).size() - empty; };
    // The fewest rows that fill one buffer.
    int low = 0, high = 40000;
    ASSERT_GE(rowBytes(high), 1 << 20);
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        (rowBytes(mid) >= (1 << 20) ? high : low) = mid;
    }
    constexpr qsizetype kHeader = 38;
    constexpr qsizetype kVersionAt = 6;  // in the packet
    const qsizetype head = empty - kHeader - 4;
    for (const int rows : {high - 1, high, high + 1, 40000}) {
        const QByteArray plain = write(QStringLiteral("plain.cds"), rows, false);
        const QByteArray bytes = write(QStringLiteral("deflated.cds"), rows, true);
        if (rows < high) {
            EXPECT_TRUE(bytes == plain) << rows;
            continue;
        }
        // The packet's head as the plain file's, version 2, then one zlib
        // stream of the plain rows.
        const QByteArray rowsPlain = plain.mid(empty);
        QByteArray packet = plain.mid(kHeader, head + 4);
        packet[kVersionAt] = 2;
        packet[kVersionAt + 1] = 0;
        ASSERT_TRUE(bytes.mid(kHeader, packet.size()) == packet) << rows;
        const QByteArray stream = bytes.mid(kHeader + packet.size());
        uLongf size = uLongf(rowsPlain.size());
        QByteArray inflated(rowsPlain.size(), '\0');
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(inflated.data()), &size,
                             reinterpret_cast<const Bytef *>(stream.constData()), uLong(stream.size())),
                  Z_OK)
            << rows;
        EXPECT_EQ(qsizetype(size), rowsPlain.size()) << rows;
        EXPECT_TRUE(inflated == rowsPlain) << rows;
        EXPECT_LT(stream.size(), rowsPlain.size() / 2) << rows;
        packet += stream;
        EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 18), quint32(packet.size())) << rows;
        EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 14), WrappedCRC32(packet)) << rows;
        DataSet back;
        ASSERT_TRUE(ReadWrappedData(m_dir.filePath(QStringLiteral("deflated.cds")), back)) << rows;
        EXPECT_EQ(back.RecordCount(), rows);
    }
}

// Rows that hardly shrink (random text: a block's deflated bytes take far
// more than the room first given them) are deflated all the same and read
// back as they were written.
TEST_F(WrappedData, RowsThatHardlyShrinkAreDeflatedAndReadBack)
{
    DataSet shape;
    shape.FieldDefs().Add("Text", ftString, 255);
    shape.CreateDataSet();
    const QString path = m_dir.filePath(QStringLiteral("random.cds"));
    quint32 seed = 12345;
    const auto text = [&seed] {
        QString t(200, Qt::Uninitialized);
        for (QChar &c : t) {
            seed = seed * 1664525u + 1013904223u;
            c = QChar(char16_t(33 + (seed >> 24) % 94));
        }
        return t;
    };
    constexpr int kRows = 12000;  // about 2.4 MB of rows: many blocks
    QStringList written;
    {
        TWrappedRowWriter out(path, shape, 3, {}, true);
        for (int i = 0; i < kRows; ++i) {
            written.append(text());
            out.AppendRow({QVariant(written.back())});
        }
        out.Commit();
    }
    EXPECT_EQ(int(fileBytes(path).at(38 + 6)), 2);
    DataSet back;
    ASSERT_TRUE(ReadWrappedData(path, back));
    ASSERT_EQ(back.RecordCount(), kRows);
    for (int i = 0; i < kRows; ++i)
        ASSERT_EQ(back.RecordValue(i, back.Fields(0)).toString(), written.at(i)) << i;
}

// The deflated stream depends on the rows alone: a file written while other
// writers deflate their blocks on the same threads is the one written alone,
// byte for byte.
TEST_F(WrappedData, DeflatedRowsAreTheSameWrittenAloneOrBesideOthers)
{
    const auto write = [this](const QString &name) {
        DataSet shape;
        defineEveryType(shape);
        TWrappedRowWriter out(m_dir.filePath(name), shape, 3, {}, true);
        for (int i = 0; i < 30000; ++i)
            out.AppendRow(rowValues(i));
        out.Commit();
    };
    write(QStringLiteral("alone.cds"));
    std::vector<std::thread> writers;
    for (int k = 0; k < 3; ++k)
        writers.emplace_back(write, QStringLiteral("beside%1.cds").arg(k));
    for (std::thread &t : writers)
        t.join();
    const QByteArray alone = fileBytes(m_dir.filePath(QStringLiteral("alone.cds")));
    EXPECT_EQ(int(alone.at(38 + 6)), 2);
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(fileBytes(m_dir.filePath(QStringLiteral("beside%1.cds").arg(k))) == alone) << k;
}

// A damaged packet read row by row: a changed byte is a CRC error once the
// rows are read; a packet cut short, a row count past the end or the XML
// form are refused.
TEST_F(WrappedData, RowReaderRefusesDamagedPackets)
{
    DataSet shape;
    defineEveryType(shape);
    const QString path = m_dir.filePath("rows.cds");
    {
        TWrappedRowWriter out(path, shape, 3);
        for (int i = 0; i < 200; ++i)
            out.AppendRow(rowValues(i));
        out.Commit();
    }
    const QByteArray good = fileBytes(path);
    const auto readAllRows = [&](const QByteArray &bytes) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        TWrappedHeader header;
        TWrappedInfo info;
        if (!ReadWrappedHeader(buffer, header, info))
            return -1;
        TWrappedRowReader reader(buffer, header.DataCRC, info.PacketSize);
        std::vector<QVariant> values;
        int n = 0;
        while (reader.Next(values))
            ++n;
        return n;
    };
    EXPECT_EQ(readAllRows(good), 200);
    QByteArray changed = good;
    changed[changed.lastIndexOf("caf") + 1] = 'A';  // in the last row's text
    EXPECT_THROW(readAllRows(changed), EDataCRCError);
    // Cut inside the rows, with the packet size kept: the stream ends early.
    EXPECT_THROW(readAllRows(good.left(good.size() - 100)), EReadError);
    // The packet size cut as well: the rows end inside the packet.
    QByteArray shortened = good.left(good.size() - 100);
    qToLittleEndian<quint32>(qFromLittleEndian<quint32>(shortened.constData() + 18) - 100, shortened.data() + 18);
    EXPECT_THROW(readAllRows(shortened), EDatabaseError);
    WriteWrappedData(path, shape, 3, {}, PacketFormat::Xml);
    EXPECT_THROW(readAllRows(fileBytes(path)), EDatabaseError);
}

TEST_F(WrappedData, RowWriterRefusesWhatItCannotStreamAndKeepsTheOldFile)
{
    DataSet shape;
    defineEveryType(shape);
    const QString path = m_dir.filePath("kept.cds");
    WriteWrappedData(path, shape, 1);
    const QByteArray before = fileBytes(path);
    {
        // Not committed: the target stays and no temporary file is left.
        TWrappedRowWriter out(path, shape, 1);
        out.AppendRow(rowValues(1));
        EXPECT_THROW(out.AppendRow(std::vector<QVariant>(3)), EDatabaseError);
    }
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList({"kept.cds"}));

    DataSet withRows;
    makeHistory(withRows);
    EXPECT_THROW(TWrappedRowWriter(path, withRows, 1), EDatabaseError);
    DataSet numbered;
    numbered.FieldDefs().Add("Id", ftAutoInc);
    numbered.CreateDataSet();
    EXPECT_THROW(TWrappedRowWriter(path, numbered, 1), EDatabaseError);
    EXPECT_THROW(TWrappedRowWriter(m_dir.filePath("no/such/dir/x.cds"), shape, 1), EFCreateError);
    EXPECT_EQ(fileBytes(path), before);
}

// What a reader of the engine database sets up before it loads the files:
// a calculated field, a record filter, an expression filter with a prefix
// and a master link, on datasets that a bare and a wrapped file load into.
TEST_F(WrappedData, LoadingKeepsTheCalculatedFieldsFiltersAndLinksOfTheDataset)
{
    DataSet engines;
    engines.FieldDefs().Add("SENAME", ftString, 30);
    engines.FieldDefs().Add("UsesIAnalisis", ftBoolean);
    engines.CreateDataSet();
    engines.AppendRecord({"Finder", true});
    engines.AppendRecord({"Plain", false});
    DataSet limits;
    limits.FieldDefs().Add("ParId", ftString, 20, true);
    limits.FieldDefs().Add("SeName", ftString, 30, true);
    limits.FieldDefs().Add("MinValue", ftInteger);
    limits.FieldDefs().Add("MaxValue", ftInteger);
    limits.CreateDataSet();
    limits.AppendRecord({"TTL_NWORDS", "Finder", 10, 3});
    limits.AppendRecord({"BOD_KWDENS", "Finder", -3, 0});
    limits.AppendRecord({"__HIDDEN", "Finder", 0, 0});
    limits.AppendRecord({"TTL_NWORDS", "Plain", 1, 5});
    const QString bare = m_dir.filePath("SeData.cds"), wrapped = m_dir.filePath("ParDescr.cds");
    engines.SaveToFile(bare, PacketFormat::Binary);
    WriteWrappedData(wrapped, limits, 0);

    DataSet se, descr;
    DataSource seSource(&se);
    descr.AddCalcField("AverValue", ftInteger);
    descr.OnCalcFields = [](DataSet &ds) {
        // Rounded toward zero, as integer division does.
        ds.FieldByName("AverValue")->SetAsInteger((ds.FieldByName("MinValue")->AsInteger() + ds.FieldByName("MaxValue")->AsInteger()) / 2);
    };
    descr.SetIndexFieldNames("SeName");
    descr.SetMasterSource(&seSource);
    descr.SetMasterFields("SENAME");
    descr.SetFilter("ParId <> '__*'");
    descr.SetFiltered(true);
    se.SetFilter("UsesIAnalisis=True");
    ASSERT_TRUE(ReadWrappedData(bare, se));
    ASSERT_TRUE(ReadWrappedData(wrapped, descr));
    se.SetFiltered(true);
    ASSERT_EQ(se.RecordCount(), 1);
    EXPECT_EQ(se.FieldByName("SENAME")->AsString(), "Finder");
    QMap<QString, int> averages;
    for (descr.First(); !descr.Eof(); descr.Next())
        averages.insert(descr.FieldByName("ParId")->AsString(), descr.FieldByName("AverValue")->AsInteger());
    EXPECT_EQ(averages, (QMap<QString, int>{{"TTL_NWORDS", 6}, {"BOD_KWDENS", -1}}));
    EXPECT_EQ(descr.Params().ParamByName("CRC32")->AsInteger(), qint32(crcOf(fileBytes(wrapped).mid(38))));
    EXPECT_EQ(se.Params().ParamByName("CRC32")->AsInteger(), -1);
}
