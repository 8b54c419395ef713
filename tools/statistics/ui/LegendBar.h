// The chart's legend: one toggle button per series or sector, laid out in rows
// as wide as the bar's room, so that every button stays reachable and whole
// (a tool bar would hide the ones past its width behind its extension).
#pragma once

#include <QtWidgets/QWidget>

#include <vector>

class QAction;
class QIcon;
class QLayoutItem;
class QToolButton;

class TLegendBar : public QWidget
{
public:
    // The help context of every legend button (F1 on a button opens it).
    static constexpr int kHelpContext = 7380;

    TLegendBar(const QString &Title, QWidget *Parent);
    ~TLegendBar() override;

    // A series' or sector's glyph: 15 by 15 pixels of its colour inside a
    // dark frame, so that a colour as light as the button (the pie's
    // "Other") still shows as a square.
    static QIcon Glyph(const QColor &Colour);
    // A checkable-ready action shown as a button with the glyph and caption.
    QAction *addAction(const QIcon &Glyph, const QString &Caption);
    // Frees every button and its action.
    void clear();
    QWidget *widgetForAction(QAction *Action) const;
    // Caption, glyph or both on every button.
    void setToolButtonStyle(Qt::ToolButtonStyle Style);

private:
    class Rows;
    Rows *m_rows = nullptr;
    std::vector<QToolButton *> m_buttons;
    Qt::ToolButtonStyle m_style = Qt::ToolButtonTextBesideIcon;
};
