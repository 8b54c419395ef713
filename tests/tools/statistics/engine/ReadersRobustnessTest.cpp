/*
 * Feeds damaged input to the statistics readers through checkStatReaders, which returns an empty
 * text when it has nothing to report. One valid packet is loaded and also turned into table file
 * bytes, and mutate then spoils copies of both forms. A second test passes short markup fragments
 * and long runs of one character.
 */
#include "StatPacketFuzz.h"

#include "tools/statistics/engine/StatTables.h"

#include <gtest/gtest.h>

#include <QtCore/QRandomGenerator>

using namespace zb::stat;

namespace {

const QByteArray kPacket =
    "<?xml version=\"1.0\"?><DATAPACKET><METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"i4\"/>"
    "<FIELD attrname=\"b\" fieldtype=\"string\" width=\"9\"/><FIELD attrname=\"c\" fieldtype=\"datetime\"/>"
    "</FIELDS></METADATA><ROWDATA><ROW a=\"1\" b=\"x&amp;y\" c=\"20030115T08:05:09123\"/><ROW b=\"&lt;\"/>"
    "</ROWDATA><!-- note --><![CDATA[z]]></DATAPACKET>";

// Byte flips, cuts, insertions of markup characters and copies of a slice.
QByteArray mutate(QByteArray s, QRandomGenerator &rng)
{
    // The array ends with a NUL that is not a mark, hence the "sizeof marks - 1" below.
    static const char marks[] = "<>/!?-[]=\"'& \n";
    const int edits = 1 + int(rng.bounded(4));
    // A cut at position 0 empties the array; the loop must stop then, since the next position is
    // drawn below s.size().
    for (int e = 0; e < edits && !s.isEmpty(); ++e) {
        const qsizetype at = rng.bounded(int(s.size()));
        switch (rng.bounded(4)) {
        case 0: s[at] = char(rng.bounded(256)); break;
        case 1: s.truncate(at); break;
        case 2: s.insert(at, marks[rng.bounded(int(sizeof marks - 1))]); break;
        default: s.insert(at, s.mid(rng.bounded(int(s.size())), 12)); break;
        }
    }
    return s;
}

} // namespace

TEST(StatReadersRobustness, MutatedPacketsAndTableFiles)
{
    DataSet t;
    ASSERT_TRUE(LoadXmlPacket(t, kPacket));
    const QByteArray table = TableFileBytes(t);
    EXPECT_TRUE(checkStatReaders(table).isEmpty());
    // The fixed seed repeats the same 3000 inputs on each run, and a failure also prints its input
    // in hexadecimal.
    QRandomGenerator rng(20040317);
    for (int i = 0; i < 3000; ++i) {
        const QByteArray input = mutate(i % 2 ? kPacket : table, rng);
        const QString finding = checkStatReaders(input);
        ASSERT_TRUE(finding.isEmpty()) << finding.toStdString() << " for " << input.toHex().toStdString();
    }
}

TEST(StatReadersRobustness, EdgeInputs)
{
    for (const QByteArray &input : {QByteArray(), QByteArray("<"), QByteArray(">"), QByteArray("<!"),
                                    QByteArray("<!--"), QByteArray("<?"), QByteArray("</"), QByteArray("=CRC="),
                                    QByteArray("CRC=0"), QByteArray(100000, '<'), QByteArray(100000, '[')})
        EXPECT_TRUE(checkStatReaders(input).isEmpty()) << input.left(10).toStdString();
}
