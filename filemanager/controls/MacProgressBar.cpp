/*
 * Paints a progress bar by stretching two small generated textures to the widget's size and laying
 * the filled one over the track. The constructor registers and loads the textures, then rebuild()
 * turns m_clear and m_fill into full-size pictures through CreateImage(). Resizing or changing the
 * step rebuilds both pictures, while a new progress value just asks for a repaint. Painting goes
 * through Compose(), which works out the filled width and blends both pictures into m_buffer.
 */
#include "filemanager/controls/MacProgressBar.h"

#include <QtGui/QPainter>

#include <cstring>
#include <mutex>

namespace {

// 19 x 9, 32 bits with alpha, bottom row first: a rounded track and a
// blue fill, shaded top to bottom.
QByteArray texture(bool fill)
{
    // The size and depth written here must agree with the loop below: 19 x 9 pixels of four bytes
    // give 684 bytes after these 18.
    QByteArray t(18, '\0');
    t[2] = 2;
    t[12] = 19;
    t[14] = 9;
    t[16] = 32;
    t[17] = 8;
    for (int memRow = 0; memRow < 9; ++memRow) {
        const int y = 8 - memRow;
        for (int x = 0; x < 19; ++x) {
            const bool corner = (x == 0 || x == 18) && (y == 0 || y == 8);
            // The shade peaks in the middle row: 40 at y = 4 and 8 at y = 0 or 8, so the fill's
            // blue runs from 208 to 240 and stays within a byte.
            const int shade = 40 - std::abs(4 - y) * 8;
            quint8 b, g, r;
            if (fill) {
                b = quint8(200 + shade);
                g = quint8(110 + shade);
                r = quint8(30 + shade);
            } else {
                b = g = r = quint8(200 + shade / 2);
            }
            t.append(char(b)).append(char(g)).append(char(r)).append(char(corner ? 0 : 255));
        }
    }
    return t;
}

// Copies raw four-byte pixels, alpha included and without blending, so both images must be 32-bit.
// Pixels outside the target, or past the source's right or bottom edge, are skipped, which lets
// CreateImage() pass negative positions for very small bars; sx and sy must not be negative.
void copyRect(TDIB &dst, int dx, int dy, const TDIB &src, int sx, int sy, int w, int h)
{
    for (int r = 0; r < h; ++r) {
        if (dy + r < 0 || dy + r >= dst.Height() || sy + r >= src.Height())
            continue;
        for (int c = 0; c < w; ++c) {
            if (dx + c < 0 || dx + c >= dst.Width() || sx + c >= src.Width())
                continue;
            std::memcpy(dst.ScanLine(dy + r) + (dx + c) * 4, src.ScanLine(sy + r) + (sx + c) * 4, 4);
        }
    }
}

} // namespace

void RegisterProgressTextures()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterTGAResource(kUploadResources, QStringLiteral("PROGRESS_CLEAR"), texture(false));
        RegisterTGAResource(kUploadResources, QStringLiteral("PROGRESS_FILL"), texture(true));
    });
}

TMacProgressBar::TMacProgressBar(QWidget *Parent)
    : QWidget(Parent)
{
    RegisterProgressTextures();
    setObjectName(QStringLiteral("TMacProgressBar"));
    setFocusPolicy(Qt::NoFocus);
    LoadTGATexture(QStringLiteral("PROGRESS_CLEAR"), m_clear, true, kUploadResources);
    LoadTGATexture(QStringLiteral("PROGRESS_FILL"), m_fill, true, kUploadResources);
    m_buffer.SetSize(0, 0, m_clear.BitCount());
    resize(180, 12);
    // Until this is cleared, rebuild() does nothing, so a resize during construction cannot build
    // pictures too early. The explicit rebuild() then makes the first ones.
    m_creating = false;
    rebuild();
}

void TMacProgressBar::SetProgress(int Value)
{
    if (Value == m_progress)
        return;
    m_progress = Value;
    update();
}

void TMacProgressBar::SetStepPaint(int Value)
{
    if (Value == m_stepPaint)
        return;
    m_stepPaint = Value;
    rebuild();
    update();
}

// The filled width is rounded down to a multiple of the step, so the fill ends where a gap begins.
// At width 180, progress 33 gives 59 pixels, and a step of 10 cuts that to 50.
void TMacProgressBar::Calculate()
{
    m_filled = int(width() * m_progress * 0.01);
    if (m_stepPaint != 0)
        m_filled -= m_filled % m_stepPaint;
}

void TMacProgressBar::CreateImage(TDIB &Image, int Step)
{
    const int cw = width(), ch = height();
    if (Image.BitCount() != 32 || m_creating || cw <= 0 || ch <= 0)
        return;
    // Image is both source and result, so the texture is kept apart until the stretched picture
    // replaces it at the end.
    const TDIB tex = Image;
    TDIB work;
    work.SetSize(cw, ch, 32);
    const quint32 fillPixel = 0xFF000000u | (quint32(Color.red()) << 16) | (quint32(Color.green()) << 8) | quint32(Color.blue());
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x)
            std::memcpy(work.ScanLine(y) + x * 4, &fillPixel, 4);
    // Leaves two pixels unpainted at multiples of m_stepPaint, where the background colour stays
    // visible. With a step of 10, columns 4 to 9 are painted, 10 and 11 skipped, 12 to 19 painted,
    // and so on.
    auto stepOn = [&](int &x, int pos) {
        if (Step != 0 && m_stepPaint != 0 && pos % m_stepPaint == 0)
            x += 2;
    };
    copyRect(work, 0, 0, tex, 0, 0, 4, 5);
    for (int x = 4; x < cw - 4;) {
        copyRect(work, x, 0, tex, 4, 0, 1, 5);
        ++x;
        stepOn(x, x);
    }
    copyRect(work, cw - 4, 0, tex, 15, 0, 4, 5);
    copyRect(work, 0, ch - 4, tex, 0, 5, 4, 4);
    for (int x = 4; x < cw - 4;) {
        copyRect(work, x, ch - 4, tex, 4, 5, 1, 4);
        ++x;
        stepOn(x, x);
    }
    copyRect(work, cw - 4, ch - 4, tex, 15, 5, 4, 4);
    // Rows between the top five and bottom four repeat texture row 5. At height 12, n is 3 and the
    // middle fills rows 5 to 7; the side loops also reach row 8, which already holds the same
    // pixels. Below height 9, n is negative and no middle is drawn.
    const int n = ch - 9;
    for (int k = 0; n >= 0 && k <= n; ++k)
        copyRect(work, 0, 5 + k, tex, 0, 5, 4, 1);
    for (int k = 0; k <= n - 1; ++k)
        for (int i = 0; i < cw - 8;) {
            copyRect(work, 4 + i, 5 + k, tex, 4, 5, 1, 1);
            ++i;
            stepOn(i, 4 + i);
        }
    for (int k = 0; n >= 0 && k <= n; ++k)
        copyRect(work, width() - 4, 5 + k, tex, 15, 5, 4, 1);
    Image = work;
}

void TMacProgressBar::rebuild()
{
    if (m_creating)
        return;
    // CreateImage() has overwritten the textures with stretched pictures, so they must be loaded
    // afresh before stretching again. The track gets step 0 and therefore has no gaps.
    LoadTGATexture(QStringLiteral("PROGRESS_CLEAR"), m_clear, true, kUploadResources);
    LoadTGATexture(QStringLiteral("PROGRESS_FILL"), m_fill, true, kUploadResources);
    CreateImage(m_clear, 0);
    CreateImage(m_fill, m_stepPaint);
}

void TMacProgressBar::resizeEvent(QResizeEvent *)
{
    rebuild();
}

QImage TMacProgressBar::Compose()
{
    const int cw = width(), ch = height();
    // The buffer starts as opaque Color, which shows through the textures' transparent corners.
    m_buffer.SetSize(cw, ch, 32);
    const quint32 bg = 0xFF000000u | (quint32(Color.red()) << 16) | (quint32(Color.green()) << 8) | quint32(Color.blue());
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x)
            std::memcpy(m_buffer.ScanLine(y) + x * 4, &bg, 4);
    STDIBDraw(m_buffer, 0, 0, cw, ch, m_clear, 0, 0, MaskedBlit, 255);
    Calculate();
    if (m_progress != 0)
        STDIBDraw(m_buffer, 0, 0, m_filled, ch, m_fill, 0, 0, MaskedBlit, 255);
    return m_buffer.ToImage();
}

void TMacProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, Compose());
}
