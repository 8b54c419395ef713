/*
 * Gives a tool button two faces and reports each change between them. Qt's clicked signal enters
 * Click(), which runs OnClick and Toggle() in the chosen order; Toggle() picks the direction from
 * m_switched. SwitchForward() stores the current glyph and caption, and SwitchBack() puts them
 * back.
 */
#include "tools/searchengine/ui/SwitchSpeedBtn.h"

TSwitchSpeedBtn::TSwitchSpeedBtn(QWidget *Parent) : QToolButton(Parent)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(this, &QToolButton::clicked, this, [this] { Click(); });
}

TSwitchSpeedBtn::~TSwitchSpeedBtn() = default;

void TSwitchSpeedBtn::SetSwitchGlyph(const QPixmap &Value)
{
    // A deep copy: a shared pixmap would follow a painter on the source.
    m_switchGlyph = Value.copy();
}

void TSwitchSpeedBtn::SetGlyph(const QPixmap &Value)
{
    m_glyph = Value.copy();
    setIcon(m_glyph.isNull() ? QIcon() : QIcon(m_glyph));
}

void TSwitchSpeedBtn::fire(const TNotifyEvent &Event)
{
    if (Event)
        Event(this);
}

void TSwitchSpeedBtn::SwitchForward()
{
    if (m_switched)
        return;
    // The face is saved at each forward switch, so the caption set last before it returns; one set
    // while switched is dropped on the way back.
    m_savedGlyph = m_glyph;
    SetGlyph(m_switchGlyph);
    m_savedCaption = text();
    setText(m_switchCaption);
    m_switched = true;
    fire(OnSwitchForwerd);
    fire(OnSwitch);
}

void TSwitchSpeedBtn::SwitchBack()
{
    if (!m_switched)
        return;
    SetGlyph(m_savedGlyph);
    setText(m_savedCaption);
    fire(OnSwitchBack);
    fire(OnSwitch);
    m_switched = false;
}

void TSwitchSpeedBtn::Toggle()
{
    if (m_switched)
        SwitchBack();
    else
        SwitchForward();
}

void TSwitchSpeedBtn::Click()
{
    if (m_order == TSwitchOrder::SwitchThenClick) {
        if (m_switchable)
            Toggle();
        update();
        fire(OnClick);
        return;
    }
    fire(OnClick);
    if (m_switchable)
        Toggle();
}
