/*
 * Draws the gauge into an off-screen picture whenever a property changes, so that painting the
 * widget is a plain copy of that picture. A setter stores its value and calls repaintGauge();
 * those that affect the fade call rebuildTable() first, because the drawing reads its column
 * colours from that table. While running, the timer calls Step(), which moves the head or reverses
 * the direction and then redraws.
 */
#include "tools/searchengine/ui/imGauge.h"

#include <QtGui/QPainter>

#include <algorithm>

TimGauge::TimGauge(QWidget *Parent) : QWidget(Parent)
{
    // The picture has the widget's size and covers it fully, so Qt need not erase the background
    // before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_color = palette().color(QPalette::Button);
    m_backColor = m_color;
    m_frontColor = kInactiveCaption;
    resize(100, 25);
    // The step size is read at each tick, so SetStepSize takes effect while the gauge runs.
    connect(&m_timer, &QTimer::timeout, this, [this] { Step(m_stepSize); });
    // Called here because a hidden widget gets its resize event only later, and the table and
    // picture should exist from the start.
    rebuildTable();
    repaintGauge();
}

TimGauge::~TimGauge() = default;

void TimGauge::SetColor(const QColor &Value)
{
    if (Value == m_color)
        return;
    // The table depends on the front and back colours and the gauge size, not on this colour, so
    // it is not rebuilt.
    m_color = Value;
    repaintGauge();
}

void TimGauge::SetCtl3D(bool Value)
{
    if (Value == m_ctl3D)
        return;
    m_ctl3D = Value;
    repaintGauge();
}

void TimGauge::SetGaugeDirection(TGaugeDirection Value)
{
    if (Value == m_direction)
        return;
    m_direction = Value;
    repaintGauge();
}

void TimGauge::SetGaugeSize(int Value)
{
    Value = std::clamp(Value, 0, width());
    if (Value == m_gaugeSize)
        return;
    m_gaugeSize = Value;
    rebuildTable();
    repaintGauge();
}

void TimGauge::SetBorderStyle(int Value)
{
    if (Value == m_borderStyle)
        return;
    m_borderStyle = Value;
    repaintGauge();
}

void TimGauge::SetFrontColor(const QColor &Value)
{
    if (Value == m_frontColor)
        return;
    m_frontColor = Value;
    rebuildTable();
    repaintGauge();
}

void TimGauge::SetBackColor(const QColor &Value)
{
    if (Value == m_backColor)
        return;
    m_backColor = Value;
    rebuildTable();
    repaintGauge();
}

void TimGauge::SetPercent(int Value)
{
    Value = std::clamp(Value, 0, 100);
    if (Value == m_percent)
        return;
    m_percent = Value;
    repaintGauge();
}

void TimGauge::SetInterval(int Value)
{
    if (Value == m_interval || Value <= 0)
        return;
    m_interval = Value;
    // A running timer is restarted to take up the new interval; a stopped one stays stopped.
    if (m_timer.isActive())
        m_timer.start(m_interval);
}

void TimGauge::SetStepSize(int Value)
{
    // A step of 100 or more would make Step() turn round at every tick.
    if (Value < 100)
        m_stepSize = Value;
}

void TimGauge::Start()
{
    if (!m_timer.isActive())
        m_timer.start(m_interval);
}

void TimGauge::Stop()
{
    m_timer.stop();
}

void TimGauge::Step(int N)
{
    // With N = 30 the percent runs 0, 30, 60, 90; as 90 is not below 70, the next step flips the
    // direction and starts again at 0 from the opposite edge.
    if (m_percent < 100 - N) {
        m_percent += N;
    } else {
        m_direction = m_direction == gdRight ? gdLeft : gdRight;
        m_percent = 0;
    }
    repaintGauge();
}

void TimGauge::rebuildTable()
{
    m_table.clear();
    // Also keeps the divisor below from being zero at size 1.
    if (m_gaugeSize < 2) {
        m_table.push_back(m_frontColor);
        return;
    }
    // Dividing by size - 1 makes the last entry exactly the front colour. From 240 to 128 over 50
    // entries, entry 25 is 240 - 2800 / 49 = 183.
    const int last = m_gaugeSize - 1;
    // Integer division truncates towards zero, for fading up or down alike.
    const auto channel = [last](int Back, int Front, int I) { return Back + I * (Front - Back) / last; };
    for (int i = 0; i < m_gaugeSize; ++i) {
        m_table.emplace_back(channel(m_backColor.red(), m_frontColor.red(), i),
                             channel(m_backColor.green(), m_frontColor.green(), i),
                             channel(m_backColor.blue(), m_frontColor.blue(), i));
    }
}

void TimGauge::repaintGauge()
{
    // A null image cannot be painted on, so an empty widget gets a picture of one pixel.
    const QSize size = this->size().isEmpty() ? QSize(1, 1) : this->size();
    m_picture = QImage(size, QImage::Format_RGB32);
    m_picture.fill(m_color);
    QPainter p(&m_picture);
    QRect inner(QPoint(0, 0), size);
    if (m_borderStyle == 1) {
        if (m_ctl3D) {
            p.setPen(palette().color(QPalette::Dark));
            p.drawLine(0, 0, size.width() - 1, 0);
            p.drawLine(0, 0, 0, size.height() - 1);
            p.setPen(palette().color(QPalette::Light));
            p.drawLine(0, size.height() - 1, size.width() - 1, size.height() - 1);
            p.drawLine(size.width() - 1, 0, size.width() - 1, size.height() - 1);
        } else {
            p.setPen(Qt::black);
            p.drawRect(0, 0, size.width() - 1, size.height() - 1);
        }
        inner.adjust(1, 1, -1, -1);
    }
    p.fillRect(inner, m_color);
    const int width = inner.width();
    const int head = std::min(m_percent * width / 100, width);
    const int count = int(m_table.size());
    // Pixel k (1-based) from the edge holds table entry `first + k - start`.
    int start = 1;
    int first = 0;
    int drawn = 0;
    // With an inner width of 98 and 50 entries, 80 percent puts the head at 78 and the whole bar
    // fills columns 29 to 78. At 30 percent the head is at 29, so only entries 21 to 49 are drawn
    // and the tail is still outside the edge. A width of zero or less draws nothing.
    if (head > count) {
        start = head - count + 1;
        drawn = count;
    } else {
        first = count - head;
        drawn = head;
    }
    for (int i = 0; i < drawn; ++i) {
        const int offset = start - 1 + i;
        const int x = m_direction == gdRight ? inner.left() + offset : inner.right() - offset;
        p.setPen(m_table[size_t(first + i)]);
        p.drawLine(x, inner.top(), x, inner.bottom());
    }
    p.end();
    update();
}

void TimGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, m_picture);
}

void TimGauge::resizeEvent(QResizeEvent *)
{
    // Keeps the bar no longer than the control. Widening it later does not restore the former
    // size.
    if (m_gaugeSize > width()) {
        m_gaugeSize = width();
        rebuildTable();
    }
    repaintGauge();
}
