#pragma once
// Truevision TGA textures into device-independent bitmaps, and row blitters
// over 32-bit pixels (blue, green, red, alpha bytes) with per-pixel alpha.
//
// TDIB keeps its rows bottom-up, each row padded to 4 bytes: picture row r
// lives at memory row Height - 1 - r, as the blitters expect.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtGui/QRegion>

#include <functional>

class TDIB
{
public:
    TDIB() = default;
    void SetSize(int Width, int Height, int BitCount);
    void Assign(const TDIB &Other) { *this = Other; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int BitCount() const { return m_bitCount; }
    int RowBytes() const { return m_rowBytes; }
    quint8 *PBits() { return reinterpret_cast<quint8 *>(m_bits.data()); }
    const quint8 *PBits() const { return reinterpret_cast<const quint8 *>(m_bits.constData()); }
    qsizetype Size() const { return m_bits.size(); }
    // The memory of picture row Row (row 0 at the top).
    quint8 *ScanLine(int Row) { return PBits() + qsizetype(m_height - 1 - Row) * m_rowBytes; }
    const quint8 *ScanLine(int Row) const { return PBits() + qsizetype(m_height - 1 - Row) * m_rowBytes; }
    // A 32-bit picture as ARGB (the canvas of the class library's bitmap).
    QImage ToImage() const;

private:
    int m_width = 0, m_height = 0, m_bitCount = 0, m_rowBytes = 0;
    QByteArray m_bits;
};

// Where load failures go: the text and the caption of the message box. The
// default shows a message box when a QApplication runs, else logs.
using TTGAMessageHandler = std::function<void(const QString &Text, const QString &Caption)>;
void SetTGAMessageHandler(TTGAMessageHandler Handler);

// Resources of type "TGA" of a module: registered bytes under a name.
void RegisterTGAResource(const QString &Instance, const QString &Name, const QByteArray &Bytes);

// From the resource Name of Instance (FromResource) or from the file Name.
bool LoadTGATexture(const QString &FileName, TDIB &DIB, bool FromResource, const QString &Instance = QString());
// The same for bytes in memory, read like a file (the fuzzing entry).
bool LoadTGAFromBytes(const QString &Name, const QByteArray &Bytes, TDIB &DIB);

// Run-length decoding into Out (Out's size is the pixel buffer). Never reads
// past Data or writes past Out; the rest of a short image stays as it was.
void DecodeTGARle(const QByteArray &Data, int PixelBytes, QByteArray &Out);

using TBlitProc = void (*)(const quint8 *Src, quint8 *Dst, quint32 SrcStep, quint32 DstStep, int Width, int Rows,
                           quint8 Alpha);
void SolidBlit(const quint8 *Src, quint8 *Dst, quint32 SrcStep, quint32 DstStep, int Width, int Rows, quint8 Alpha);
void MaskedBlit(const quint8 *Src, quint8 *Dst, quint32 SrcStep, quint32 DstStep, int Width, int Rows, quint8 Alpha);
void MaskedBlitO(const quint8 *Src, quint8 *Dst, quint32 SrcStep, quint32 DstStep, int Width, int Rows, quint8 Alpha);
void SolidBlitO(const quint8 *Src, quint8 *Dst, quint32 SrcStep, quint32 DstStep, int Width, int Rows, quint8 Alpha);

// Draws Src from (SrcX, SrcY) onto Dest at (X, Y), both 32-bit, clipped.
void STDIBDraw(TDIB &Dest, int X, int Y, int Width, int Height, const TDIB &Src, quint16 SrcX, quint16 SrcY,
               TBlitProc Blit, quint8 Alpha);

// The pixels whose bit is 0 in a 1-bit DIB.
QRegion BitmapToRgn(const TDIB &DIB);
