// The listing device: whatever pieces the data connection delivers, the
// entries handed on are those of the whole listing parsed at once, a VMS
// entry continued on the next line included; past the limit writes fail and
// only whole lines before it count.

#include "tools/audit/engine/FtpCommon.h"
#include "tools/audit/engine/FtpListingStream.h"

#include <gtest/gtest.h>

namespace {

// Feeds generated FTP listings to the stream in pieces and checks that the rows it hands on match
// one parse of the full text. parsedAtOnce gives the expected rows and streamed the actual ones.
// Both flatten the parser's parallel lists through rowsOf into "name|size|type", so a plain list
// comparison covers all three fields and their order.
QStringList rowsOf(const QStringList &Names, const QStringList &Sizes, const QStringList &Types)
{
    QStringList rows;
    for (qsizetype i = 0; i < Names.size(); ++i)
        rows << Names.at(i) + QLatin1Char('|') + Sizes.at(i) + QLatin1Char('|') + Types.at(i);
    return rows;
}

QStringList parsedAtOnce(const QByteArray &Listing, quint8 Format)
{
    QStringList names;
    // The split leaves an empty last element after the closing line break, so the parser is given
    // that empty line too.
    for (const QByteArray &line : Listing.split('\n'))
        names << QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line);
    QStringList sizes, types, attributes, links, times, dates;
    ParseFtpListing(names, sizes, types, Format, attributes, links, times, dates);
    return rowsOf(names, sizes, types);
}

struct Streamed
{
    QStringList rows;
    int batches = 0;
    bool truncated = false;
    bool failedWrite = false;
};

Streamed streamed(const QByteArray &Listing, quint8 Format, qint64 Limit, qsizetype Piece)
{
    Streamed r;
    TFtpListingStream stream(Format, Limit, [&r](const TFtpListingBatch &b) {
        ++r.batches;
        r.rows += rowsOf(b.Names, b.Sizes, b.Types);
    });
    // Piece must be positive, or the loop would not advance; mid() shortens the last piece.
    for (qsizetype at = 0; at < Listing.size(); at += Piece) {
        const QByteArray piece = Listing.mid(at, Piece);
        if (stream.write(piece) != piece.size()) {
            r.failedWrite = true;
            break;
        }
    }
    // Finish is called after a refused write too, and the callback may add rows until then, so the
    // results are read only afterwards.
    stream.Finish();
    r.truncated = stream.Truncated();
    return r;
}

QByteArray unixListing(int Files)
{
    QByteArray out = "total 42\r\ndrwxr-xr-x   2 owner group     4096 Jan 02  2020 sub\r\n";
    // Sizes run from 10 to 99 and start again: file 89 has 99, file 90 has 10. Two digits keep the
    // columns aligned.
    for (int i = 0; i < Files; ++i)
        out += "-rw-r--r--   1 owner group       " + QByteArray::number(i % 90 + 10) + " Jan 02  2020 f"
               + QByteArray::number(i) + ".html\r\n";
    return out;
}

} // namespace

TEST(FtpListingStream, PiecesOfAnySizeGiveTheWholeListing)
{
    const QByteArray unix = unixListing(4500);
    // A VMS entry whose name fills its line, the rest on the next one, at
    // the places where a batch of 2000 lines would end.
    QByteArray vms;
    for (int i = 0; i < 4100; ++i) {
        if (i == 1999 || i == 2000 || i == 4000)
            vms += "A_VERY_LONG_FILE_NAME_" + QByteArray::number(i) + ".TXT;1\r\n        3  5-MAR-2003 11:00 [A] (RWED)\r\n";
        else
            vms += "F" + QByteArray::number(i) + ".TXT;1   3  5-MAR-2003 11:00 [A] (RWED)\r\n";
    }
    const struct
    {
        const char *title;
        const QByteArray &listing;
        quint8 format;
    } cases[] = {{"unix", unix, 0}, {"vms", vms, 3}};
    for (const auto &c : cases) {
        const QStringList expected = parsedAtOnce(c.listing, c.format);
        // Two empty lists would compare equal, so a parser that found nothing must stop the test
        // here.
        ASSERT_GT(expected.size(), 4000) << c.title;
        // One byte splits even the "\r\n" pairs, while 1 << 20 is more than either listing and
        // delivers it in a single write.
        for (const qsizetype piece : {1, 7, 4096, 1 << 20}) {
            const Streamed s = streamed(c.listing, c.format, 1 << 30, piece);
            EXPECT_EQ(s.rows, expected) << c.title << " " << piece;
            EXPECT_GE(s.batches, 3) << c.title << " " << piece;
            EXPECT_FALSE(s.truncated);
            EXPECT_FALSE(s.failedWrite);
        }
    }
}

TEST(FtpListingStream, PastTheLimitWritesFailAndWholeLinesBeforeItCount)
{
    const QByteArray listing = unixListing(3000);
    // With 100 the limit falls inside the first file's line: the first two lines take 64 bytes and
    // the third ends at 122, so only "sub" is expected.
    for (const qint64 limit : {qint64(100), qint64(10000), qint64(65536)}) {
        const Streamed s = streamed(listing, 0, limit, 4096);
        const QByteArray kept = listing.left(limit);
        const QStringList expected = parsedAtOnce(kept.left(kept.lastIndexOf('\n') + 1), 0);
        EXPECT_EQ(s.rows, expected) << limit;
        EXPECT_TRUE(s.truncated) << limit;
        EXPECT_TRUE(s.failedWrite) << limit;
    }
    // A limit equal to the listing's size is not passed, so nothing may be cut.
    const Streamed whole = streamed(listing, 0, listing.size(), 4096);
    EXPECT_FALSE(whole.truncated);
    EXPECT_EQ(whole.rows, parsedAtOnce(listing, 0));
}
