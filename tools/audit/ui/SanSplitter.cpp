/*
 * A QSplitter whose handles paint themselves with the shared splitter face. The static methods
 * pass their arguments on to the sanSplitter functions, so the drawing rules live there and can be
 * used without a widget.
 */
#include "tools/audit/ui/SanSplitter.h"

#include "components/controls/SanSplitterFace.h"

#include <QtGui/QPainter>

namespace {

constexpr int kGripThickness = 5;

class TSanSplitterHandle : public QSplitterHandle
{
public:
    TSanSplitterHandle(Qt::Orientation Orientation, QSplitter *Parent) : QSplitterHandle(Orientation, Parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // A vertical splitter stacks its panes: its bars are horizontal.
        p.drawImage(0, 0, TSanSplitter::Face(size(), orientation() == Qt::Vertical, palette().color(QPalette::Button)));
    }
};

} // namespace

TSanSplitter::TSanSplitter(Qt::Orientation Orientation, QWidget *Parent) : QSplitter(Orientation, Parent)
{
    // 5 + 2 = 7 pixels: the thickness of the grip pictures plus two.
    setHandleWidth(kGripThickness + 2);
}

// Qt calls this when it needs a bar for a pane; the splitter owns the handle returned.
QSplitterHandle *TSanSplitter::createHandle()
{
    return new TSanSplitterHandle(orientation(), this);
}

QString TSanSplitter::GripName(bool HorizontalBar, int Length)
{
    return zb::controls::sanSplitterGripName(HorizontalBar, Length);
}

QImage TSanSplitter::GripPicture(const QString &Name) { return zb::controls::sanSplitterGripPicture(Name); }

QImage TSanSplitter::Face(const QSize &Size, bool HorizontalBar, const QColor &Color)
{
    return zb::controls::sanSplitterFace(Size, HorizontalBar, Color);
}
