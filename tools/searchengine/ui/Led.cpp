/*
 * Paints a number as seven-segment digits into an off-screen image and copies that image to the
 * screen. SetValue() passes its number to draw(), while the other setters and the resize handler
 * go through redraw(), which draws the stored m_value again. draw() rebuilds the whole image each
 * time, placing digits from the right and calling drawDigit() for each, and then asks Qt for a
 * repaint.
 */
#include "tools/searchengine/ui/Led.h"

#include <QtGui/QPainter>
#include <QtGui/QPolygon>

namespace {

// Segments a to g: top, upper right, lower right, bottom, lower left,
// upper left, middle; bit 0 is a.
constexpr unsigned char kSegments[10] = {
    0x3F,  // 0: abcdef
    0x06,  // 1: bc
    0x5B,  // 2: abdeg
    0x4F,  // 3: abcdg
    0x66,  // 4: bcfg
    0x6D,  // 5: acdfg
    0x7D,  // 6: acdefg (with its top bar)
    0x07,  // 7: abc
    0x7F,  // 8
    0x6F,  // 9: abcdfg (with its bottom bar)
};

} // namespace

TLed::TLed(QWidget *Parent) : QWidget(Parent)
{
    resize(25, 18);
    // A hidden widget gets its resize event only when shown, so the first picture is drawn here.
    redraw();
}

TLed::~TLed() = default;

void TLed::SetValue(int Value)
{
    draw(Value);
}

void TLed::SetColor(const QColor &Value)
{
    m_color = Value;
    redraw();
}

void TLed::SetDigitWidth(int Value)
{
    m_digitWidth = Value;
    redraw();
}

void TLed::SetDigitLineHeight(int Value)
{
    m_digitLineHeight = Value;
    redraw();
}

void TLed::SetDigitColor(const QColor &Value)
{
    m_digitColor = Value;
    redraw();
}

void TLed::SetDigitNum(int Value)
{
    m_digitNum = Value;
    redraw();
}

void TLed::SetBorderStyle(int Value)
{
    m_borderStyle = Value;
    redraw();
}

void TLed::redraw()
{
    draw(m_value);
}

void TLed::drawDigit(QPainter &P, int Digit, int X, int Y) const
{
    // With a line height of 0 the polygons collapse to lines, which the pen still draws.
    const int w = m_digitWidth;
    const int l = m_digitLineHeight;
    const unsigned char on = kSegments[Digit];
    const auto bar = [&](int Top, bool Down) {
        const int d = Down ? l : -l;
        P.drawPolygon(QPolygon({QPoint(X, Top), QPoint(X + w, Top), QPoint(X + w - l, Top + d), QPoint(X + l, Top + d)}));
    };
    const auto upright = [&](int Left, int Top, bool Right) {
        const int d = Right ? -l : l;
        P.drawPolygon(
            QPolygon({QPoint(Left, Top), QPoint(Left + d, Top + l), QPoint(Left + d, Top + w - l), QPoint(Left, Top + w)}));
    };
    const int middle = Y + w + 2;
    if (on & 0x01)
        bar(Y, true);
    if (on & 0x02)
        upright(X + w + 1, Y + 1, true);
    if (on & 0x04)
        upright(X + w + 1, Y + w + 3, true);
    if (on & 0x08)
        bar(Y + 2 * w + 4, false);
    if (on & 0x10)
        upright(X - 1, Y + w + 3, false);
    if (on & 0x20)
        upright(X - 1, Y + 1, false);
    if (on & 0x40) {
        P.drawPolygon(QPolygon({QPoint(X, middle), QPoint(X + l, middle - l), QPoint(X + w - l, middle - l),
                                QPoint(X + w, middle), QPoint(X + w - l, middle + l), QPoint(X + l, middle + l)}));
    }
}

void TLed::draw(int Value)
{
    // An image without width or height cannot be painted on, so an empty widget gets one pixel.
    const QSize size = this->size().isEmpty() ? QSize(1, 1) : this->size();
    m_picture = QImage(size, QImage::Format_RGB32);
    m_picture.fill(m_color);
    QPainter p(&m_picture);
    if (Value >= 0) {
        p.setPen(m_digitColor);
        p.setBrush(m_digitColor);
        const QString digits = QString::number(Value);
        // At width 25 and digit width 3, x runs 18, 10, 2; 12345 puts 5, 4 and 3 there.
        int x = size.width() - m_digitWidth - 4;
        for (int i = 0; i < m_digitNum && i < digits.size(); ++i) {
            drawDigit(p, digits.at(digits.size() - 1 - i).digitValue(), x, 3);
            x -= 5 + m_digitWidth;
        }
        // Only numbers that were drawn are stored, so redraw() repeats the last non-negative one.
        m_value = Value;
    }
    if (m_borderStyle == 1) {
        const int r = size.width() - 1;
        const int b = size.height() - 1;
        p.setPen(Qt::gray);
        p.drawLine(0, 0, r, 0);
        p.drawLine(0, 0, 0, b);
        // White comes second and so takes the two corners shared with the gray lines.
        p.setPen(Qt::white);
        p.drawLine(0, b, r, b);
        p.drawLine(r, 0, r, b);
    }
    p.end();
    update();
}

void TLed::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, m_picture);
}

void TLed::resizeEvent(QResizeEvent *)
{
    redraw();
}
