/*
 * A left press on the bar records the mouse position and the control's height, and later moves
 * turn the distance into a proposed height. Under rsUpdate each move applies it at once; under the
 * other styles moves only store it and the release applies it. Both ways end in resizeControlTo.
 */
#include "host/ui/controls/TSanSplitter.h"

#include "components/controls/SanSplitterFace.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace zb::host {

TSanSplitter::TSanSplitter(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::SplitVCursor);
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool TSanSplitter::resizeControlTo(int newSize)
{
    if (!m_control)
        return false;
    // The minimum holds for the proposal only: OnCanResize runs afterwards and may go below it,
    // down to 0.
    if (newSize < m_minSize)
        newSize = m_minSize;
    bool accept = true;
    if (OnCanResize)
        OnCanResize(this, newSize, accept);
    if (!accept)
        return false;
    m_control->setFixedHeight(std::max(0, newSize));
    if (OnMoved)
        OnMoved(this);
    return true;
}

int TSanSplitter::sizeForDrag(int globalY) const
{
    // With alBottom, a start height of 200 and a drag from y 500 to 460, delta is -40 and the
    // result is 240.
    const int delta = globalY - m_startY;
    // a control at the bottom grows when the bar moves up
    return m_align == TSplitterAlign::alBottom ? m_startSize - delta : m_startSize + delta;
}

void TSanSplitter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    zb::controls::paintSanSplitterBar(p, rect(), true, palette(), false, m_beveled);
}

void TSanSplitter::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_control)
        return;
    m_dragging = true;
    m_startY = int(event->globalPosition().y());
    m_startSize = m_control->height();
    m_pending = -1;
}

void TSanSplitter::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const int size = sizeForDrag(int(event->globalPosition().y()));
    if (m_style == TResizeStyle::rsUpdate)
        resizeControlTo(size);
    else
        m_pending = size;
}

void TSanSplitter::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    // A pending size of -1 means no move came, so the release position decides.
    if (m_style != TResizeStyle::rsUpdate)
        resizeControlTo(m_pending >= 0 ? m_pending : sizeForDrag(int(event->globalPosition().y())));
}

} // namespace zb::host
