#pragma once
// TMyButton97: a tool button that paints as any tool button does and then
// draws a raised, flat edge around its whole rectangle, so that it reads
// as a button where it stands alone (the keyword window's "Add" between
// the two grids). Main thread only, as every widget.

#include <QtWidgets/QToolButton>

class TMyButton97 : public QToolButton
{
    Q_OBJECT
public:
    explicit TMyButton97(QWidget *Parent = nullptr);

protected:
    void paintEvent(QPaintEvent *Event) override;
};
