/*
 * Composes a splitter bar's face as an image, copies it to the painter and then draws the optional
 * bevel lines over it. The bar's length and direction pick a grip name, and the grip's picture is
 * generated from that name alone. Nothing is cached, so each paint builds the face anew.
 */
#include "components/controls/SanSplitterFace.h"

#include <QtGui/QPainter>
#include <QtGui/QPalette>

namespace zb::controls {

namespace {
constexpr int kArrowLength = 50;
constexpr int kLineLength = 16;
constexpr int kArrowMinBar = 56;
} // namespace

QString sanSplitterGripName(bool HorizontalBar, int Length)
{
    const bool arrow = Length >= kArrowMinBar;
    if (HorizontalBar)
        return arrow ? QStringLiteral("ARROW_H") : QStringLiteral("LINE_H");
    return arrow ? QStringLiteral("ARROW_V") : QStringLiteral("LINE_V");
}

QImage sanSplitterGripPicture(const QString &Name)
{
    const bool horizontal = Name.endsWith(QLatin1String("_H"));
    const bool arrow = Name.startsWith(QLatin1String("ARROW"));
    const int length = arrow ? kArrowLength : kLineLength;
    QImage img(horizontal ? QSize(length, kSanSplitterGripThickness) : QSize(kSanSplitterGripThickness, length), QImage::Format_RGB32);
    img.fill(QColor(0xC8, 0xD0, 0xDC));
    const QColor shade(0x6A, 0x7A, 0x96);
    for (int i = 0; i < length; ++i) {
        // The arrow: two wedges pointing out from the middle; the line: a bar.
        int half = 1;
        if (arrow) {
            // The wedge widens by a step every four pixels from an end: i from 0 to 3 gives one
            // pixel, 4 to 7 three, and 8 to 41 the full five, then it narrows the same way.
            const int fromEnd = qMin(i, length - 1 - i);
            half = qMin(2, fromEnd / 4);
        }
        for (int t = 2 - half; t <= 2 + half; ++t) {
            if (horizontal)
                img.setPixelColor(i, t, shade);
            else
                img.setPixelColor(t, i, shade);
        }
    }
    return img;
}

QImage sanSplitterFace(const QSize &Size, bool HorizontalBar, const QColor &Color, bool Combined)
{
    QImage face(Size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    QImage tile(4, 4, QImage::Format_RGB32);
    tile.fill(Color);
    tile.setPixelColor(0, 0, Qt::white);
    tile.setPixelColor(2, 2, Qt::white);
    tile.setPixelColor(1, 1, QColor(128, 128, 128));
    tile.setPixelColor(3, 3, QColor(128, 128, 128));
    QPainter p(&face);
    p.fillRect(face.rect(), QBrush(tile));
    const int length = HorizontalBar ? Size.width() : Size.height();
    const QImage grip = sanSplitterGripPicture(sanSplitterGripName(HorizontalBar, length));
    // ANDing needs the dots already drawn. A white dot leaves the grip's colour as it is, while a
    // grey one (0x80) keeps only the top bit of each channel, turning the shade 6A 7A 96 into 00
    // 00 80.
    if (Combined)
        p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    // On a bar shorter than its grip the offset is negative and both ends are cut off: 10 pixels
    // with the 16-pixel line start at -3.
    p.drawImage((Size.width() - grip.width()) / 2, (Size.height() - grip.height()) / 2, grip);
    return face;
}

void paintSanSplitterBar(QPainter &Painter, const QRect &Bar, bool HorizontalBar, const QPalette &Palette,
                         bool Combined, bool Beveled)
{
    Painter.drawImage(Bar.topLeft(), sanSplitterFace(Bar.size(), HorizontalBar, Palette.color(QPalette::Button), Combined));
    if (!Beveled)
        return;
    // raised: light at the top and left, shadow at the bottom and right
    const auto edge = [&Painter](const QRect &e, const QColor &light, const QColor &dark) {
        Painter.setPen(light);
        Painter.drawLine(e.topLeft(), e.topRight());
        Painter.drawLine(e.topLeft(), e.bottomLeft());
        // Drawn second, the dark lines take the bottom left and top right corner pixels, which the
        // light lines also cover.
        Painter.setPen(dark);
        Painter.drawLine(e.bottomLeft(), e.bottomRight());
        Painter.drawLine(e.topRight(), e.bottomRight());
    };
    edge(Bar, Palette.color(QPalette::Light), Palette.color(QPalette::Shadow));
    edge(Bar.adjusted(1, 1, -1, -1), Palette.color(QPalette::Midlight), Palette.color(QPalette::Dark));
}

} // namespace zb::controls
