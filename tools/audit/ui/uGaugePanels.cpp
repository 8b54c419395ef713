/*
 * Paints a progress gauge into a cached image and runs its busy animations from a timer. Setters
 * such as SetColor and SetPosition store a changed value and call the panel's refresh, which takes
 * one painting step and schedules a repaint. PaintGauge is that step: it moves m_offset by m_step
 * and calls the painter of the current style, and the two animated painters reverse m_step at the
 * edges. A new caption or colour therefore also moves a running animation on by one step.
 */
#include "tools/audit/ui/uGaugePanels.h"

#include <QtGui/QPainter>
#include <QtGui/QPaintEvent>

#include <algorithm>

// Runs while the panel is still being constructed: its QWidget base exists, but its timer and
// bitmap do not. The defaults are therefore stored directly, since the setters would paint.
TGaugeAttrs::TGaugeAttrs(TGaugePanel &Owner)
    : m_owner(Owner), m_color(Owner.palette().color(QPalette::Highlight)),
      m_textColor(Owner.palette().color(QPalette::HighlightedText))
{
}

void TGaugeAttrs::SetColor(const QColor &Value)
{
    if (m_color == Value)
        return;
    m_color = Value;
    m_owner.refresh();
}

void TGaugeAttrs::SetPosition(int Value)
{
    // Clamped before the comparison, so 150 on a gauge already at 100 is no change and neither
    // repaints nor reports.
    Value = std::clamp(Value, 0, 100);
    if (m_position == Value)
        return;
    m_position = Value;
    m_owner.refresh();
    m_owner.changed();
}

void TGaugeAttrs::SetSpeed(int Value)
{
    if (Value > 0)
        m_speed = Value;
    // Reached for a rejected value too: from the initial step of 1 and speed 4, SetSpeed(0) keeps
    // the speed and makes the step 4.
    m_step = m_step < 0 ? -m_speed : m_speed;
}

void TGaugeAttrs::SetStyle(TSTGaugeStyle Value)
{
    if (m_style == Value)
        return;
    m_style = Value;
    // Must follow the assignment, because restartTimer decides by the new style.
    m_owner.restartTimer();
    m_owner.refresh();
}

void TGaugeAttrs::SetTextColor(const QColor &Value)
{
    if (m_textColor == Value)
        return;
    m_textColor = Value;
    m_owner.refresh();
}

void TGaugeAttrs::SetVisible(bool Value)
{
    if (m_visible == Value)
        return;
    m_visible = Value;
    m_owner.refresh();
}

void TGaugeAttrs::Assign(const TGaugeAttrs &Source)
{
    SetPosition(Source.Position());
    SetStyle(Source.Style());
}

TGaugePanel::TGaugePanel(QWidget *Parent) : QWidget(Parent), m_attrs(*this)
{
    resize(150, 40);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, &TGaugePanel::tick);
}

TGaugePanel::~TGaugePanel() = default;

void TGaugePanel::SetSpeedRefresh(int Value)
{
    if (m_timer.interval() == Value)
        return;
    m_timer.stop();
    m_timer.setInterval(Value);
    restartTimer();
}

void TGaugePanel::SetTextAlignment(TAlignment Value)
{
    if (m_alignment == Value)
        return;
    m_alignment = Value;
    refresh();
}

void TGaugePanel::SetCaption(const QString &Value)
{
    if (m_caption == Value)
        return;
    m_caption = Value;
    refresh();
}

void TGaugePanel::restartTimer()
{
    // The animation runs exactly while an animated style is set on an
    // enabled panel.
    if (animated() && isEnabled()) {
        if (!m_timer.isActive())
            m_timer.start();
    } else {
        m_timer.stop();
    }
}

void TGaugePanel::changeEvent(QEvent *Event)
{
    // Qt sends this event after the state has changed, so restartTimer already sees the new one.
    if (Event->type() == QEvent::EnabledChange)
        restartTimer();
    QWidget::changeEvent(Event);
}

void TGaugePanel::changed()
{
    if (OnChanged && isEnabled())
        OnChanged(this);
}

void TGaugePanel::tick()
{
    // Without a parent no step is taken here; the offset moves only if the OnChanged handler
    // paints, for instance through PaintTo.
    if (parentWidget())
        refresh();
    changed();
}

const QImage &TGaugePanel::PaintGauge()
{
    m_offset += m_attrs.m_step;
    // A QImage of zero size is null and cannot be painted on, so an empty panel still gets one
    // pixel.
    const QSize size = this->size().expandedTo(QSize(1, 1));
    if (m_bitmap.size() != size)
        m_bitmap = QImage(size, QImage::Format_RGB32);
    m_bitmap.fill(palette().color(QPalette::Window));
    if (m_attrs.m_visible) {
        QPainter p(&m_bitmap);
        const QRect client(QPoint(0, 0), this->size());
        switch (m_attrs.m_style) {
        case gsPercent:
            paintPercent(p, client);
            break;
        case gsIndeterminate:
            paintBall(p, client);
            break;
        case gsIndeterminate2:
            paintStrip(p, client);
            break;
        }
    }
    return m_bitmap;
}

void TGaugePanel::PaintTo(QPainter &Painter, const QPoint &Target)
{
    Painter.drawImage(Target, PaintGauge());
}

void TGaugePanel::paintPercent(QPainter &P, const QRect &Client)
{
    // Rounded down: a width of 150 at 33 percent gives a bar of 49 pixels and leaves 101 for the
    // rest, with no gap or overlap between them.
    const int cut = Client.left() + int(qint64(Client.width()) * m_attrs.m_position / 100);
    const QRect bar(Client.left(), Client.top(), cut - Client.left(), Client.height());
    const QRect rest(cut, Client.top(), Client.right() + 1 - cut, Client.height());
    P.fillRect(bar, m_attrs.m_color);
    P.fillRect(rest, palette().color(QPalette::Window));
    const QString text = m_caption.isEmpty() ? QString::number(m_attrs.m_position) + QLatin1Char('%') : m_caption;
    int flags = Qt::TextSingleLine | Qt::AlignVCenter;
    flags |= m_alignment == taRightJustify ? Qt::AlignRight : m_alignment == taCenter ? Qt::AlignHCenter : Qt::AlignLeft;
    P.setFont(font());
    // The same layout twice: over the bar in the text colour, over the
    // rest in the font's colour.
    P.save();
    P.setClipRect(bar);
    P.setPen(m_attrs.m_textColor);
    P.drawText(Client, flags, text);
    P.restore();
    P.save();
    P.setClipRect(rest);
    P.setPen(palette().color(QPalette::WindowText));
    P.drawText(Client, flags, text);
    P.restore();
}

void TGaugePanel::paintBall(QPainter &P, const QRect &Client)
{
    const int third = Client.height() / 3;
    const QRect band = Client.adjusted(0, third, 0, -third);
    const int h = band.height();
    // A reference, so that the turn lasts into the next step. On a panel of 150 by 40 the ball is
    // based on a band 14 high; it turns left from offset 135 on and right again at 1 or less.
    int &step = m_attrs.m_step;
    if (step > 0 && m_offset + h + 1 >= Client.width())
        step = -m_attrs.m_speed;
    else if (step < 0 && m_offset <= 1)
        step = m_attrs.m_speed;
    const QRect ball = QRect(Client.left() + m_offset, band.top(), h, h).adjusted(-1, -1, 1, 1);
    P.setRenderHint(QPainter::Antialiasing, false);
    P.setBrush(m_attrs.m_color);
    P.setPen(m_attrs.m_color);
    P.drawEllipse(ball);
}

void TGaugePanel::paintStrip(QPainter &P, const QRect &Client)
{
    // The strip keeps the height and colours of its first use.
    if (m_gradient.isNull()) {
        const int height = qMax(1, Client.height());
        m_gradient = QImage(100, height, QImage::Format_RGB32);
        const QColor from = palette().color(QPalette::Window);
        const QColor to = m_attrs.m_color;
        QPainter g(&m_gradient);
        for (int i = 0; i < 100; ++i) {
            // Dividing by 99 gives column 0 exactly the window colour and column 99 exactly the
            // gauge colour.
            const auto channel = [i](int a, int b) { return int(a + double(i) / 99.0 * (b - a)); };
            g.setPen(QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                            channel(from.blue(), to.blue())));
            g.drawLine(i, 0, i, height - 1);
        }
    }
    int &step = m_attrs.m_step;
    // The strip is 100 pixels wide and turns once it has slid out: at offset 149 on a panel 150
    // wide, and at -100 on the left.
    if (step > 0 && m_offset + 1 >= Client.width())
        step = -m_attrs.m_speed;
    else if (step < 0 && m_offset <= -100)
        step = m_attrs.m_speed;
    // Moving left the strip is mirrored, so that its coloured end leads.
    const QImage strip = step < 1 ? m_gradient.mirrored(true, false) : m_gradient;
    P.save();
    P.setClipRect(Client);
    P.drawImage(QPoint(Client.left() + m_offset, Client.top()), strip);
    P.restore();
}

void TGaugePanel::refresh()
{
    PaintGauge();
    update();
}

void TGaugePanel::paintEvent(QPaintEvent *)
{
    // The picture of the last painting step; a resized panel paints anew.
    QPainter p(this);
    // An ordinary repaint takes no step, so uncovering the panel does not speed the animation up.
    if (m_bitmap.size() != size())
        PaintGauge();
    p.drawImage(QPoint(0, 0), m_bitmap);
}
