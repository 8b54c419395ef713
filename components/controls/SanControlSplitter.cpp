#include "components/controls/SanControlSplitter.h"

#include "components/controls/SanSplitterFace.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>

namespace zb::controls {

TSanControlSplitter::TSanControlSplitter(QWidget *Parent) : QWidget(Parent)
{
    setCursor(Qt::SplitHCursor);
    setFixedWidth(kBarWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setMinimumHeight(16);
}

int TSanControlSplitter::ResizeControlTo(int NewSize)
{
    if (!m_control)
        return -1;
    int size = NewSize;
    if (MaxSize)
        size = std::min(size, MaxSize());
    size = std::max(size, m_minSize);
    bool accept = true;
    if (OnCanResize)
        OnCanResize(this, size, accept);
    if (!accept)
        return -1;
    size = std::max(size, 0);
    if (m_control->minimumWidth() != size || m_control->maximumWidth() != size)
        m_control->setFixedWidth(size);
    return size;
}

void TSanControlSplitter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // A vertical bar; the grip is ANDed with the dots (no hover highlighting).
    paintSanSplitterBar(p, rect(), false, palette(), true, false);
}

void TSanControlSplitter::mousePressEvent(QMouseEvent *Event)
{
    if (Event->button() != Qt::LeftButton || !m_control) {
        QWidget::mousePressEvent(Event);
        return;
    }
    m_dragging = true;
    m_startX = int(Event->globalPosition().x());
    m_startWidth = m_control->width();
    Event->accept();
}

void TSanControlSplitter::mouseMoveEvent(QMouseEvent *Event)
{
    if (!m_dragging)
        return;
    // The control lies left of the bar: it grows as the bar moves right.
    ResizeControlTo(m_startWidth + int(Event->globalPosition().x()) - m_startX);
}

void TSanControlSplitter::mouseReleaseEvent(QMouseEvent *Event)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    ResizeControlTo(m_startWidth + int(Event->globalPosition().x()) - m_startX);
    if (OnMoved)
        OnMoved(this);
}

} // namespace zb::controls
