// The TGA reader on TGA files written here byte by byte (raw and run-length,
// 24 and 32 bits, both origins, refused kinds), the blitters, the clipping
// of STDIBDraw and the textured progress bar.
#include "filemanager/controls/MacProgressBar.h"
#include "filemanager/controls/udxProc.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

// One pixel in the byte order of a TGA file: blue, green, red, then alpha, which only the 32-bit
// files carry.
struct Pixel { quint8 b, g, r, a; };

// Builds the 18-byte TGA header over zeros, so the fields not set here stay 0. Width and height go
// in low byte first: a height of 384 (0x180) is stored as 0x80, 0x01.
QByteArray header(int type, int w, int h, int depth, int mapType = 0, int descriptor = 0)
{
    QByteArray t(18, '\0');
    t[1] = char(mapType);
    t[2] = char(type);
    t[12] = char(w & 0xff);
    t[13] = char(w >> 8);
    t[14] = char(h & 0xff);
    t[15] = char(h >> 8);
    t[16] = char(depth);
    t[17] = char(descriptor);
    return t;
}

// Pixel (x, y) of a w x h picture in file order (bottom row first).
Pixel px(int x, int y) { return {quint8(x * 10), quint8(y * 20), quint8(x + y), quint8(200 + x)}; }

// Packs the rows with no padding, so a 24-bit row of 5 pixels takes 15 bytes. px() gives nearby
// pixels different values, which makes a shifted row, column or channel show up in the
// comparisons.
QByteArray rawPixels(int w, int h, int bytes)
{
    QByteArray d;
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const Pixel p = px(x, row);
            d.append(char(p.b)).append(char(p.g)).append(char(p.r));
            if (bytes == 4)
                d.append(char(p.a));
        }
    return d;
}

// Run-length: one run packet per row's first two pixels, then raw packets.
QByteArray rlePixels(int w, int h, int bytes)
{
    QByteArray d;
    // The pixels come from rawPixels(), so both file types must load to the same picture.
    const QByteArray raw = rawPixels(w, h, bytes);
    for (int row = 0; row < h; ++row) {
        const QByteArray line = raw.mid(row * w * bytes, w * bytes);
        if (line.left(bytes) == line.mid(bytes, bytes) && w >= 2) {
            d.append(char(0x80 | 1)).append(line.left(bytes));
            d.append(char(w - 3)).append(line.mid(2 * bytes));
        } else {
            // A raw packet starts with its pixel count less one, high bit clear: for w = 5 the
            // byte is 4 and five pixels follow. Seven bits hold the count, so w may not pass 128.
            d.append(char(w - 1)).append(line);
        }
    }
    return d;
}

// Collects the reader's messages while it lives; texts[i] and captions[i] belong to the same
// message. The handler holds this object's address, so the object must stay where it was built.
struct Messages
{
    QStringList texts, captions;
    Messages()
    {
        SetTGAMessageHandler([this](const QString &t, const QString &c) {
            texts << t;
            captions << c;
        });
    }
    // Without this the handler would outlive the object and write the next message into freed
    // lists.
    ~Messages() { SetTGAMessageHandler(nullptr); }
};

// Each test gets its own fixture object, hence an empty folder and empty message lists.
class TgaFiles : public ::testing::Test
{
protected:
    // Writing to a name again replaces the old file. The QFile closes as the function returns, so
    // the data is flushed before the caller loads the path. The check is an EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
    Messages messages;
};

TEST_F(TgaFiles, RawAndRunLengthLoadAlike)
{
    struct Case { int type, depth, descriptor; };
    // Type 2 is raw and type 10 run-length. The last two cases set descriptor bit 0x20, the
    // top-left origin, yet expect the same row order as the others.
    for (const Case c : {Case{2, 32, 8}, Case{2, 24, 0}, Case{10, 32, 8}, Case{10, 24, 0}, Case{2, 32, 0x28},
                         Case{10, 24, 0x20}}) {
        const int w = 5, h = 3, bytes = c.depth / 8;
        const QByteArray data = c.type == 2 ? rawPixels(w, h, bytes) : rlePixels(w, h, bytes);
        // Bytes after the pixel data (an extension area) are ignored.
        const QString path = write("t.tga", header(c.type, w, h, c.depth, 0, c.descriptor) + data + "TRUEVISION-XFILE.");
        TDIB dib;
        // Stops the test on failure, since the loops below read through the picture's pixel
        // pointer.
        ASSERT_TRUE(LoadTGATexture(path, dib, false)) << messages.texts.join('\n').toStdString();
        EXPECT_EQ(dib.Width(), w);
        EXPECT_EQ(dib.Height(), h);
        EXPECT_EQ(dib.BitCount(), c.depth);
        // Rows stay bottom first whatever the descriptor says.
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) {
                // Steps by RowBytes(), not w * bytes: at 24 bits a row of 5 pixels is 15 bytes in
                // the file but 16 in memory.
                const quint8 *m = dib.PBits() + row * dib.RowBytes() + x * bytes;
                const Pixel p = px(x, row);
                // 32-bit pixels keep the file's order, blue first and alpha last.
                if (bytes == 4) {
                    EXPECT_EQ(m[0], p.b);
                    EXPECT_EQ(m[3], p.a);
                } else {
                    // 24 bits: red first in memory; rows padded to 4 bytes.
                    EXPECT_EQ(m[0], p.r);
                    EXPECT_EQ(m[2], p.b);
                }
            }
    }
    EXPECT_TRUE(messages.texts.isEmpty());
}

TEST_F(TgaFiles, RefusedKindsSayWhy)
{
    struct Case { QByteArray bytes; QString text, caption; };
    const Case cases[] = {
        {header(1, 2, 2, 24, 1) + QByteArray(12, 'x'), "Couldn't load \"%1\". Colormapped TGA files not supported.",
         "TGA File Error"},
        {header(2, 2, 2, 16) + QByteArray(8, 'x'), "Couldn't load \"%1\". Only 24 bit TGA files supported.",
         "TGA File Error"},
    };
    for (const Case &c : cases) {
        const QString path = write("bad.tga", c.bytes);
        TDIB dib;
        // A size that neither file asks for (both say 2 x 2), so a resize before the refusal would
        // be seen.
        dib.SetSize(7, 7, 32);
        // The fixture's lists grow over the whole test; cleared here, they hold just this file's
        // message.
        messages.texts.clear();
        messages.captions.clear();
        EXPECT_FALSE(LoadTGATexture(path, dib, false));
        // Must hold before element 0 is read below.
        ASSERT_EQ(messages.texts.size(), 1);
        EXPECT_EQ(messages.texts[0], c.text.arg(path));
        EXPECT_EQ(messages.captions[0], c.caption);
        EXPECT_EQ(dib.Width(), 7);  // resized only on success
    }
    TDIB dib;
    messages.texts.clear();
    messages.captions.clear();
    // A missing file and a missing resource each add one message, compared below in the order of
    // the calls. Their caption differs from that of a refused format.
    EXPECT_FALSE(LoadTGATexture(dir.path() + "/none.tga", dib, false));
    EXPECT_FALSE(LoadTGATexture("NO_SUCH", dib, true, "Upload"));
    EXPECT_EQ(messages.texts, (QStringList{"File not found  - " + dir.path() + "/none.tga",
                                           "File not found in resource - NO_SUCH"}));
    EXPECT_EQ(messages.captions, (QStringList{"TGA Texture", "TGA Texture"}));
}

TEST_F(TgaFiles, TruncatedDataStaysInsideItsBuffers)
{
    // Each row is one packet of 1 + 8 * 4 = 33 bytes, 264 in all. Cutting at every third byte ends
    // the data between packets, right after a packet byte or inside a pixel.
    const QByteArray full = rlePixels(8, 8, 4);
    for (int cut = 0; cut < full.size(); cut += 3) {
        TDIB dib;
        // Short data is no reason to refuse: even with no pixel bytes the load succeeds, and the
        // header alone sets the size, 256 bytes.
        ASSERT_TRUE(LoadTGAFromBytes("cut", header(10, 8, 8, 32) + full.left(cut), dib));
        EXPECT_EQ(dib.Size(), 8 * 8 * 4);
    }
    // A run that wants far more pixels than the picture has.
    QByteArray out(10, '\0');
    // 0xff asks for 128 pixels of 3 bytes, 384 bytes for a buffer of 10. Three whole pixels fit,
    // then the first byte of a fourth.
    DecodeTGARle(QByteArray("\xff\x01\x02\x03", 4), 3, out);
    EXPECT_EQ(out, QByteArray("\x01\x02\x03\x01\x02\x03\x01\x02\x03\x01", 10));
    // A raw packet cut short copies what is there.
    QByteArray out2(6, '\0');
    // 0x05 announces six pixels, 18 bytes, but two follow. The expected array is given its length
    // because it contains zero bytes, at which a plain C string would end.
    DecodeTGARle(QByteArray("\x05\x09\x08", 3), 3, out2);
    EXPECT_EQ(out2, QByteArray("\x09\x08\x00\x00\x00\x00", 6));
}

// Only the rows that the data fills are decoded (a short file with a header
// asking for a large picture costs about its own length): a raw file cut
// short loads as if its missing bytes were zero, and run-length packets that
// each give 128 pixels fill the picture to its last row.
TEST_F(TgaFiles, ShortDataFillsItsRowsAndLeavesTheRestZero)
{
    for (const int depth : {24, 32}) {
        SCOPED_TRACE(depth);
        const int w = 5, h = 3;
        const QByteArray full = rawPixels(w, h, depth / 8);
        // Runs from no pixel data up to and including the complete file.
        for (int cut = 0; cut <= full.size(); ++cut) {
            TDIB shortDib, padded;
            ASSERT_TRUE(LoadTGAFromBytes("cut", header(2, w, h, depth) + full.left(cut), shortDib));
            // The reference picture: the zeros added are as long as the full data, so it is never
            // short at any cut, and the surplus is ignored.
            ASSERT_TRUE(LoadTGAFromBytes("padded", header(2, w, h, depth) + full.left(cut) + QByteArray(full.size(), '\0'),
                                         padded));
            // Equal sizes are needed first, as the buffers are then compared whole, row padding
            // included.
            ASSERT_EQ(shortDib.Size(), padded.Size());
            EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(shortDib.PBits()), shortDib.Size()),
                      QByteArray(reinterpret_cast<const char *>(padded.PBits()), padded.Size()))
                << "cut at " << cut;
        }
    }
    // Three runs of 128 pixels fill a picture one pixel wide and 384 high.
    QByteArray runs;
    // 0xff repeats the one 4-byte pixel behind it 128 times, so 15 bytes in all describe 384 rows.
    for (const char shade : {'\x10', '\x20', '\x30'})
        runs.append(char(0xff)).append(QByteArray(4, shade));
    TDIB dib;
    ASSERT_TRUE(LoadTGAFromBytes("runs", header(10, 1, 384, 32) + runs, dib));
    // The first and last row of each run; row 255, for example, gives 255 / 128 = 1 and so shade
    // 0x20.
    for (const int row : {0, 127, 128, 255, 256, 383})
        EXPECT_EQ(dib.PBits()[row * dib.RowBytes()], quint8(0x10 * (1 + row / 128))) << "row " << row;
}

TEST(Blit, MaskedBlitOfTransparentPixelOverBlackGivesOne)
{
    const quint8 src[4] = {200, 100, 50, 0};
    quint8 dst[4] = {0, 0, 0, 77};
    // Alpha 0 hides the source colour, but the blend still leaves 1 in each colour byte. The
    // target's own alpha, 77, is not written.
    MaskedBlit(src, dst, 4, 4, 1, 1, 0);
    EXPECT_EQ(dst[0], 1);
    EXPECT_EQ(dst[1], 1);
    EXPECT_EQ(dst[2], 1);
    EXPECT_EQ(dst[3], 77);
    const quint8 opaque[4] = {255, 255, 255, 255};
    MaskedBlit(opaque, dst, 4, 4, 1, 1, 0);
    EXPECT_EQ(dst[0], 255);
    quint8 half[4] = {0, 0, 0, 0};
    SolidBlitO(opaque, half, 4, 4, 1, 1, 128);
    // 255 * 128 = 32640, shifted right by 8 is 127, plus 1 is 128.
    EXPECT_EQ(half[0], ((255 * 128) >> 8) + 1);
}

TEST(Blit, DrawClipsAtEveryEdge)
{
    TDIB src, dst;
    src.SetSize(4, 4, 32);
    // Each pixel's first byte tells its place: 10 * y + x.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            src.ScanLine(y)[x * 4] = quint8(10 * y + x);
    struct Case { int x, y, w, h; int expectAt00; };
    // expectAt00 is the byte due at the target's top left corner, -1 where it is not checked.
    // Drawn at (-1, -2), the source loses one column and two rows, so its pixel (1, 2), value 21,
    // lands there.
    for (const Case c : {Case{0, 0, 4, 4, 0}, Case{-1, -2, 4, 4, 21}, Case{8, 8, 4, 4, -1}, Case{6, 6, 4, 4, -1},
                         Case{-10, 0, 4, 4, -1}}) {
        dst.SetSize(8, 8, 32);
        STDIBDraw(dst, c.x, c.y, c.w, c.h, src, 0, 0, SolidBlit, 255);
        if (c.expectAt00 >= 0) {
            EXPECT_EQ(dst.ScanLine(0)[0], c.expectAt00) << c.x << "," << c.y;
        }
        // At (6, 6) only the source's top left 2 x 2 pixels fit, so its pixel (1, 1), value 11,
        // lands in the last corner.
        if (c.x == 6) {
            EXPECT_EQ(dst.ScanLine(6)[6 * 4], 0);
            EXPECT_EQ(dst.ScanLine(7)[7 * 4], 11);
        }
    }
}

TEST(MacProgressBar, StepsAndHeights)
{
    TMacProgressBar bar;
    bar.resize(100, 12);
    bar.SetStepPaint(10);
    // On a bar 100 wide, 47 fills 47 pixels; a step of 10 cuts that down to 40, and a step of 0
    // leaves it whole. Calculate() is called after each change, before the width is read.
    bar.SetProgress(47);
    bar.Calculate();
    EXPECT_EQ(bar.FilledWidth(), 40);
    bar.SetStepPaint(0);
    bar.Calculate();
    EXPECT_EQ(bar.FilledWidth(), 47);
    for (int h : {4, 9, 12, 30}) {
        bar.resize(60, h);
        const QImage img = bar.Compose();
        EXPECT_EQ(img.size(), QSize(60, h));
    }
}

// Bounded random damage of valid files: every input loads or is refused.
TEST(TgaFuzzSmoke, DamagedFilesNeverCrash)
{
    Messages quiet;
    // The fixed seed gives the same 1000 inputs on every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    const QByteArray seeds[] = {header(2, 6, 5, 32) + rawPixels(6, 5, 4), header(10, 6, 5, 24) + rlePixels(6, 5, 3),
                                header(10, 9, 3, 32) + rlePixels(9, 3, 4)};
    for (int i = 0; i < 1000; ++i) {
        QByteArray b = seeds[rng() % 3];
        const int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            // The remainder needs a non-empty array; the check after the edits leaves the loop
            // once a truncation at 0 has emptied it.
            const int at = int(rng() % uint(b.size()));
            switch (rng() % 3) {
            case 0: b[at] = char(rng()); break;
            case 1: b.truncate(at); break;
            default: b.insert(at, char(rng())); break;
            }
            if (b.isEmpty())
                break;
        }
        TDIB dib;
        if (LoadTGAFromBytes("fuzz", b, dib)) {
            // A damaged header can ask for up to 65535 in each direction, so the product is taken
            // in qsizetype, not int.
            EXPECT_GE(dib.Size(), qsizetype(dib.RowBytes()) * dib.Height());
        }
    }
}

} // namespace

#include "filemanager/controls/STSystemImageList.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>

namespace {

TEST(SystemImageList, IndexesByKindAndType)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("real");
    QString type;
    // This index of an existing folder is the reference for the comparisons below.
    const int folder = GetFileInfo(dir.path() + "/real", false, false, 0, false, type);
    EXPECT_EQ(type, "Folder");
    // A folder that is not there yet, by its attributes.
    EXPECT_EQ(GetIconIndex(dir.path() + "/missing", false, false, FILE_ATTRIBUTE_DIRECTORY, false), folder);
    EXPECT_NE(GetIconIndex(dir.path() + "/real", false, true, 0, false), folder);
    // No such file exists: the name's ending alone picks the index, and .htm shares it with .html.
    const int html = GetFileInfo("*.html", false, false, FILE_ATTRIBUTE_NORMAL, true, type);
    EXPECT_FALSE(type.isEmpty());
    EXPECT_EQ(GetIconIndex("other.htm", false, false, FILE_ATTRIBUTE_NORMAL, true), html);
    EXPECT_NE(GetIconIndex("x.png", false, false, FILE_ATTRIBUTE_NORMAL, true), html);
    // The set's members map to the Windows attribute bits: read-only 0x1, directory 0x10, offline
    // 0x1000.
    EXPECT_EQ(SFA2API(sfa(sfaReadOnly) | sfa(sfaDirectory) | sfa(sfaOffline)), 0x1011u);

    TdfsSystemImageList list;
    // Setting the version has no effect; the fixed text is still returned.
    list.SetVersion("other");
    EXPECT_EQ(list.Version(), "TdfsSystemImageList v1.16");
    EXPECT_EQ(list.Width(), 32);
    list.SetImageSize(isSmall);
    EXPECT_EQ(list.Height(), 16);
    EXPECT_EQ(list.Pixmap(folder).size(), QSize(16, 16));
    QBuffer bmp;
    bmp.open(QIODevice::WriteOnly);
    list.SaveToStream(bmp);
    EXPECT_TRUE(bmp.data().startsWith("BM"));
}

} // namespace
