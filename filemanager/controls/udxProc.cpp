/*
 * Loads TGA pictures into a TDIB from memory, from files or from a table of registered resources,
 * and draws 32-bit TDIBs onto one another. The loaders check the header, unpack run-length data if
 * needed and copy the rows into the DIB; failures go to a message handler and return false.
 * STDIBDraw clips a rectangle and calls a blit routine that walks both bitmaps from the top row
 * down, which is backwards in memory. A one-bit TDIB can also be turned into a region. One mutex
 * guards the handler and the resource table.
 */
#include "filemanager/controls/udxProc.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <algorithm>
#include <cstring>

namespace {

// Larger pictures are refused before their buffer is made: a header alone
// can ask for 17 GB.
constexpr qint64 kMaxPixels = 16ll * 1024 * 1024;

// Guards the two globals below. It is not recursive, so it must not be held while a handler runs.
QMutex g_mutex;
TTGAMessageHandler g_handler;
QHash<QString, QByteArray> g_resources;

// Reports through the handler if there is one, else in a message box, else in the log. The box is
// used only on the thread of a QApplication, since widgets may not be used elsewhere.
void message(const QString &text, const QString &caption)
{
    TTGAMessageHandler h;
    {
        QMutexLocker lock(&g_mutex);
        // Copied under the lock and called after it is released, so a handler may itself set
        // another handler without a deadlock.
        h = g_handler;
    }
    if (h) {
        h(text, caption);
    } else if (qobject_cast<QApplication *>(QCoreApplication::instance()) &&
               QThread::currentThread() == QCoreApplication::instance()->thread()) {
        // The text names a file: shown as it is.
        QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok);
        // Plain text keeps Qt from reading markup in a file name.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    } else {
        qWarning().noquote() << caption << ":" << text;
    }
}

// Low byte first: 0x40, 0x01 gives 0x0140 = 320. The caller makes sure that at + 1 lies inside the
// array.
quint16 le16(const QByteArray &b, int at)
{
    return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
}

// Expects a header of 18 bytes. Refusals happen before dib is resized, so a failed load leaves the
// caller's picture as it was.
bool loadFromHeaderAndData(const QString &name, const QByteArray &header, const QByteArray &dataIn, TDIB &dib)
{
    const int mapType = quint8(header[1]);
    // Type 2 is uncompressed; any other type that gets this far is decoded as run-length data.
    const int imageType = quint8(header[2]);
    const int width = le16(header, 12), height = le16(header, 14);
    const int depth = quint8(header[16]);
    const QString quoted = QStringLiteral("Couldn't load \"%1\"").arg(name);
    if (mapType != 0) {
        message(quoted + QStringLiteral(". Colormapped TGA files not supported."), QStringLiteral("TGA File Error"));
        return false;
    }
    if (depth < 24) {
        message(quoted + QStringLiteral(". Only 24 bit TGA files supported."), QStringLiteral("TGA File Error"));
        return false;
    }
    const int pixelBytes = depth / 8;
    // Widened before multiplying, as two 16-bit sides can exceed the range of int.
    const qint64 pixels = qint64(width) * height;
    if (pixels > kMaxPixels) {
        message(quoted + QStringLiteral(". Image too large."), QStringLiteral("TGA File Error"));
        return false;
    }
    // Only the rows the data can fill are decoded; the rest stay zero, so a
    // short file whose header asks for a large picture costs about its own
    // length, not the picture's. A run-length packet gives at most 128
    // pixels for its head and one pixel.
    const qint64 lineBytes = qint64(width) * pixelBytes;
    // Upper limit of the bytes the input can yield. For 8 bytes of 24-bit run-length data: (8 / 4
    // + 1) * 128 * 3 = 1152. The + 1 covers a packet cut off at the end.
    const qint64 fillable = imageType == 2 ? qint64(dataIn.size())
                                           : (qint64(dataIn.size()) / (1 + pixelBytes) + 1) * 128 * pixelBytes;
    // Rounds up, so a partly filled last row is kept: 1152 bytes at 300 per line give 4 rows. A
    // zero width would divide by zero and is caught first.
    const int rows = lineBytes == 0 ? 0 : int(std::min<qint64>(height, (fillable + lineBytes - 1) / lineBytes));
    QByteArray data(qsizetype(rows * lineBytes), '\0');
    if (imageType == 2)
        std::memcpy(data.data(), dataIn.constData(), size_t(std::min(dataIn.size(), data.size())));
    else
        DecodeTGARle(dataIn, pixelBytes, data);

    dib.SetSize(width, height, depth);
    // Rows bottom first in both; each DIB row padded to 4 bytes. Bytes beyond
    // the fourth of a pixel (depths above 32) are dropped.
    const int dibPixelBytes = dib.BitCount() / 8;
    const quint8 *src = reinterpret_cast<const quint8 *>(data.constData());
    for (int row = 0; row < rows; ++row) {
        // Source rows are packed while DIB rows are padded, so the two offsets are worked out
        // separately.
        quint8 *dst = dib.PBits() + qsizetype(row) * dib.RowBytes();
        const quint8 *s = src + qsizetype(row) * width * pixelBytes;
        if (dibPixelBytes == 4 && pixelBytes == 4) {
            std::memcpy(dst, s, size_t(width) * 4);
            continue;
        }
        for (int x = 0; x < width; ++x, s += pixelBytes, dst += dibPixelBytes) {
            if (dibPixelBytes == 3) {
                // Red first in memory, as the 24-bit textures were always stored.
                dst[0] = s[2];
                dst[1] = s[1];
                dst[2] = s[0];
            } else {
                std::memcpy(dst, s, 4);
            }
        }
    }
    return true;
}

} // namespace

// Always starts a new zeroed picture; the old pixels are lost. Negative sides become 0. Depths
// from 24 to 31 become 24, those above 32 become 32, and lower ones are kept.
void TDIB::SetSize(int Width, int Height, int BitCount)
{
    m_width = std::max(0, Width);
    m_height = std::max(0, Height);
    m_bitCount = BitCount >= 32 ? 32 : (BitCount >= 24 ? 24 : BitCount);
    // Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 =
    // 4 words, 16 bytes.
    m_rowBytes = ((m_width * m_bitCount + 31) / 32) * 4;
    m_bits = QByteArray(qsizetype(m_rowBytes) * m_height, '\0');
}

QImage TDIB::ToImage() const
{
    QImage img(m_width, m_height, QImage::Format_ARGB32);
    for (int r = 0; r < m_height; ++r) {
        const quint8 *s = ScanLine(r);
        auto *d = reinterpret_cast<QRgb *>(img.scanLine(r));
        for (int x = 0; x < m_width; ++x) {
            // The two depths store colours in opposite order: 32-bit pixels start with blue,
            // 24-bit ones with red, as the loader wrote them.
            if (m_bitCount == 32)
                d[x] = qRgba(s[x * 4 + 2], s[x * 4 + 1], s[x * 4], s[x * 4 + 3]);
            else if (m_bitCount == 24)
                d[x] = qRgb(s[x * 3], s[x * 3 + 1], s[x * 3 + 2]);
        }
    }
    return img;
}

// An empty handler brings back the message box or the log.
void SetTGAMessageHandler(TTGAMessageHandler Handler)
{
    QMutexLocker lock(&g_mutex);
    g_handler = std::move(Handler);
}

void RegisterTGAResource(const QString &Instance, const QString &Name, const QByteArray &Bytes)
{
    QMutexLocker lock(&g_mutex);
    // The name is upper-cased here and in LoadTGATexture, so it matches in any case; Instance must
    // match exactly. Registering the same key again replaces the bytes.
    g_resources.insert(Instance + QLatin1Char('/') + Name.toUpper(), Bytes);
}

// Fills Out, whose size the caller sets beforehand and which is never exceeded. If the input ends
// early, the remaining bytes of Out keep their values.
void DecodeTGARle(const QByteArray &Data, int PixelBytes, QByteArray &Out)
{
    if (PixelBytes < 1 || PixelBytes > 4)
        PixelBytes = std::clamp(PixelBytes, 1, 4);
    const auto *in = reinterpret_cast<const quint8 *>(Data.constData());
    const qsizetype inSize = Data.size();
    auto *out = reinterpret_cast<quint8 *>(Out.data());
    const qsizetype outSize = Out.size();
    qsizetype i = 0, o = 0;
    while (o < outSize && i < inSize) {
        const quint8 head = in[i++];
        // The low seven bits hold the count less one, the top bit marks a run. 0x82 repeats the
        // next pixel 3 times; 0x02 is followed by 3 separate pixels.
        const int count = (head & 0x7f) + 1;
        if (head & 0x80) {
            // A run whose pixel is cut off ends the decoding, since reading it would pass the end
            // of the input.
            if (i + PixelBytes > inSize)
                break;
            for (int k = 0; k < count && o < outSize; ++k) {
                // Clips the last copy, so a run may be longer than the space left.
                const qsizetype n = std::min<qsizetype>(PixelBytes, outSize - o);
                std::memcpy(out + o, in + i, size_t(n));
                o += n;
            }
            i += PixelBytes;
        } else {
            const qsizetype want = qsizetype(count) * PixelBytes;
            // Limited by the packet, the remaining input and the remaining space. Less than wanted
            // means that one of the last two has run out, and decoding stops.
            const qsizetype n = std::min({want, inSize - i, outSize - o});
            std::memcpy(out + o, in + i, size_t(n));
            o += n;
            i += n;
            if (n < want)
                break;
        }
    }
}

bool LoadTGAFromBytes(const QString &Name, const QByteArray &Bytes, TDIB &DIB)
{
    // Without the full 18 bytes the header fields could not be read, so this check must come
    // first.
    if (Bytes.size() < 18) {
        message(QStringLiteral("Couldn't load \"%1\". Only 24 bit TGA files supported.").arg(Name),
                QStringLiteral("TGA File Error"));
        return false;
    }
    return loadFromHeaderAndData(Name, Bytes.left(18), Bytes.mid(18), DIB);
}

bool LoadTGATexture(const QString &FileName, TDIB &DIB, bool FromResource, const QString &Instance)
{
    if (FromResource) {
        QByteArray bytes;
        bool found = false;
        {
            // The lock covers only the lookup and the copy; the messages below are sent after it
            // is released, because the handler may use this module again.
            QMutexLocker lock(&g_mutex);
            auto it = g_resources.constFind(Instance + QLatin1Char('/') + FileName.toUpper());
            found = it != g_resources.constEnd();
            if (found)
                bytes = *it;
        }
        if (!found) {
            message(QStringLiteral("File not found in resource - ") + FileName, QStringLiteral("TGA Texture"));
            return false;
        }
        if (bytes.size() < 18) {
            message(QStringLiteral("Unable to read from resource - ") + FileName, QStringLiteral("BMP Unit"));
            return false;
        }
        const QByteArray header = bytes.left(18);
        // Size of the uncompressed picture: 64 x 32 at 24 bits is 64 * 32 * 3 = 6144 bytes.
        const qint64 need = qint64(le16(header, 12)) * le16(header, 14) * (quint8(header[16]) / 8);
        // A resource holds exactly the pixel data after the header.
        if (quint8(header[2]) == 2 && bytes.size() - 18 < need) {
            message(QStringLiteral("Unable to read from resource - ") + FileName, QStringLiteral("BMP Unit"));
            return false;
        }
        return loadFromHeaderAndData(FileName, header, bytes.mid(18), DIB);
    }
    QFile file(FileName);
    if (!file.exists()) {
        message(QStringLiteral("File not found  - ") + FileName, QStringLiteral("TGA Texture"));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        message(QStringLiteral("File not found  - ") + FileName, QStringLiteral("TGA Texture"));
        return false;
    }
    const QByteArray header = file.read(18);
    // Passes the short header on, so a truncated file gets the same message as short data in
    // memory.
    if (header.size() < 18)
        return LoadTGAFromBytes(FileName, header, DIB);
    const qint64 need = qint64(le16(header, 12)) * le16(header, 14) * (quint8(header[16]) / 8);
    // Run-length data is at most twice the picture (one head per pixel).
    const QByteArray data = file.read(quint8(header[2]) == 2 ? need : 2 * need + 2);
    return loadFromHeaderAndData(FileName, header, data, DIB);
}

// ---- blitters ----------------------------------------------------------------

namespace {

// The step is subtracted after a row has been walked, so it must cover the drawn width plus one
// bitmap row. Drawing 10 pixels of a 64-pixel row: forward 40 bytes, back (10 + 64) * 4 = 296, a
// net move of one 256-byte row back.
template<class PixelOp>
void blitRows(const quint8 *src, quint8 *dst, quint32 srcStep, quint32 dstStep, int width, int rows, PixelOp op)
{
    for (int r = 0; r < rows; ++r) {
        for (int x = 0; x < width; ++x) {
            op(src, dst);
            src += 4;
            dst += 4;
        }
        src -= srcStep;
        dst -= dstStep;
    }
}

// Mixes three colour bytes and leaves the fourth of the target alone. The + 1 makes up for
// dividing by 256 instead of 255: 255 on 255 gives 65025 >> 8 = 254, then 255, so the byte cannot
// overflow.
inline void blend(const quint8 *s, quint8 *d, unsigned a)
{
    for (int c = 0; c < 3; ++c)
        d[c] = quint8(((s[c] * a + d[c] * (255 - a)) >> 8) + 1);
}

} // namespace

// Copies whole pixels, the fourth byte included. The unused last parameter keeps the signature the
// same for the four routines, so STDIBDraw can take any of them.
void SolidBlit(const quint8 *Src, quint8 *Dst, quint32 SrcStep, quint32 DstStep, int Width, int Rows, quint8)
{
    blitRows(Src, Dst, SrcStep, DstStep, Width, Rows, [](const quint8 *s, quint8 *d) { std::memcpy(d, s, 4); });
}

// Takes the opacity of each pixel from its own fourth byte.
void MaskedBlit(const quint8 *Src, quint8 *Dst, quint32 SrcStep, quint32 DstStep, int Width, int Rows, quint8)
{
    blitRows(Src, Dst, SrcStep, DstStep, Width, Rows, [](const quint8 *s, quint8 *d) { blend(s, d, s[3]); });
}

// Scales the pixel's opacity by Alpha: 128 with Alpha 128 gives 16384 >> 8 = 64.
void MaskedBlitO(const quint8 *Src, quint8 *Dst, quint32 SrcStep, quint32 DstStep, int Width, int Rows, quint8 Alpha)
{
    blitRows(Src, Dst, SrcStep, DstStep, Width, Rows,
             [Alpha](const quint8 *s, quint8 *d) { blend(s, d, (unsigned(s[3]) * Alpha) >> 8); });
}

// One opacity for the whole rectangle; the fourth byte of the source is ignored.
void SolidBlitO(const quint8 *Src, quint8 *Dst, quint32 SrcStep, quint32 DstStep, int Width, int Rows, quint8 Alpha)
{
    blitRows(Src, Dst, SrcStep, DstStep, Width, Rows, [Alpha](const quint8 *s, quint8 *d) { blend(s, d, Alpha); });
}

// Positions count from the top left corner. Unless both pictures are 32-bit and Blit is set, it
// returns without drawing.
void STDIBDraw(TDIB &Dest, int X, int Y, int Width, int Height, const TDIB &Src, quint16 SrcX, quint16 SrcY,
               TBlitProc Blit, quint8 Alpha)
{
    if (Dest.BitCount() != 32 || Src.BitCount() != 32 || !Blit)
        return;
    const int DW = Dest.Width(), DH = Dest.Height(), SW = Src.Width(), SH = Src.Height();
    if (X + Width > DW)
        Width = DW - X + 1;
    if (Y + Height > DH)
        Height = DH - Y + 1;
    if (SrcX + Width > SW)
        Width = SW - SrcX;
    if (SrcY + Height > SH)
        Height = SH - SrcY;
    if (Height <= 0 || Width <= 0 || X > DW || Y > DH || X + SW < 0 || Y + SH < 0)
        return;
    // Trims to the exact edge, as the first clip leaves one column more: with DW 100, X 90 and
    // Width 20 it gives 11 and this gives 10. The rows are treated likewise.
    if (X + Width > DW)
        Width = DW - X;
    if (Y + Height > DH)
        Height = DH - Y;
    int sx = SrcX;
    if (X < 0) {
        sx += -X;
        Width -= sx;
        if (Width < 1)
            return;
        X = 0;
    }
    // Keeps the columns inside the source after sx has moved; nothing is drawn if none are left.
    const int w = std::min(sx + Width, SW) - sx;
    if (w < 1)
        return;
    int sy = SrcY;
    if (Y < 0) {
        sy += -Y;
        Height -= sy;
        if (Height < 1)
            return;
        Y = 0;
    }
    const int h = std::min(sy + Height, SH) - sy;
    if (h < 1)
        return;
    // Rows are stored bottom first, so row sy lies at SH - 1 - sy: the top row of a 10-row picture
    // is the last, row 9. At 32 bits a row has no padding, so SW * 4 is its full length.
    const quint8 *s = Src.PBits() + qsizetype(SH - 1 - sy) * SW * 4 + qsizetype(sx) * 4;
    quint8 *d = Dest.PBits() + qsizetype(DH - 1 - Y) * DW * 4 + qsizetype(X) * 4;
    Blit(s, d, quint32(w + SW) * 4, quint32(w + DW) * 4, w, h, Alpha);
}

// Collects the pixels whose bit is 0; set bits stay outside. Any depth other than 1 gives an empty
// region.
QRegion BitmapToRgn(const TDIB &DIB)
{
    QRegion region;
    if (DIB.BitCount() != 1)
        return region;
    for (int y = 0; y < DIB.Height(); ++y) {
        const quint8 *row = DIB.ScanLine(y);
        int x = 0;
        while (x < DIB.Width()) {
            // The leftmost pixel is the highest bit of its byte: pixel 10 is bit 5 of byte 1.
            auto bit = [&](int px) { return (row[px / 8] >> (7 - px % 8)) & 1; };
            if (bit(x)) {
                ++x;
                continue;
            }
            const int x1 = x;
            while (x < DIB.Width() && !bit(x))
                ++x;
            // Adds a run of clear pixels as one rectangle of height 1, which takes fewer unions
            // than single pixels. The row byte 11000111 gives x 2, width 3.
            region += QRect(x1, y, x - x1, 1);
        }
    }
    return region;
}
