#include "tools/keywords/ui/MyButton97.h"

#include <QtGui/QPainter>

TMyButton97::TMyButton97(QWidget *Parent) : QToolButton(Parent)
{
    setAutoRaise(true);
}

void TMyButton97::paintEvent(QPaintEvent *Event)
{
    QToolButton::paintEvent(Event);
    // The raised edge: light on the top and left, dark on the bottom and
    // right, one pixel wide (pressed, the button's own look shows).
    if (isDown() || isChecked())
        return;
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}
