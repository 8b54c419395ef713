/*
 * Adds click callbacks, a colour and optional transparency to Qt's group box. A click is a left
 * press followed by a left release inside the box, with m_pressed carrying the state between the
 * two handlers. The mouse handlers run the base class first and then accept the event, because
 * QGroupBox ignores presses outside its check box and they would go on to the parent.
 */
#include "filemanager/controls/STGroupBox.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionGroupBox>

TSTCustomGroupBox::TSTCustomGroupBox(QWidget *AOwner) : QGroupBox(AOwner)
{
    resize(185, 105);
    setAlignment(Qt::AlignLeft);
    SetTransparent(false);
}

void TSTCustomGroupBox::SetAlignment(TAlignment Value)
{
    if (Value == m_alignment)
        return;
    m_alignment = Value;
    setAlignment(Value == taRightJustify ? Qt::AlignRight : Value == taCenter ? Qt::AlignHCenter : Qt::AlignLeft);
    update();
}

// There is no early return for an equal value: the constructor passes the field's initial false
// and still needs the background attributes set.
void TSTCustomGroupBox::SetTransparent(bool Value)
{
    m_transparent = Value;
    setAutoFillBackground(!Value);
    setAttribute(Qt::WA_NoSystemBackground, Value);
    update();
}

QColor TSTCustomGroupBox::GetColor() const { return palette().color(QPalette::Window); }

void TSTCustomGroupBox::SetColor(const QColor &Value)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, Value);
    setPalette(p);
}

QRect TSTCustomGroupBox::CaptionRect() const
{
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
}

void TSTCustomGroupBox::mousePressEvent(QMouseEvent *e)
{
    m_pressed = e->button() == Qt::LeftButton;
    QGroupBox::mousePressEvent(e);
    e->accept();
}

void TSTCustomGroupBox::mouseReleaseEvent(QMouseEvent *e)
{
    const bool click = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    m_pressed = false;
    QGroupBox::mouseReleaseEvent(e);
    e->accept();
    if (click && OnClick)
        OnClick(this);
}

void TSTCustomGroupBox::mouseDoubleClickEvent(QMouseEvent *e)
{
    // Qt's default handler calls mousePressEvent(), which sets m_pressed again, so the release
    // ending a double click raises OnClick a second time.
    QGroupBox::mouseDoubleClickEvent(e);
    e->accept();
    if (e->button() == Qt::LeftButton && OnDblClick)
        OnDblClick(this);
}
