/*
 * Sizes a neighbouring widget by dragging. A press picks the control, records the start values and
 * installs an application-wide event filter; m_control being set is what marks a drag as running.
 * Each move computes a clamped size, lets OnCanResize change or refuse it, and then either moves a
 * rubber band or, under rsUpdate, resizes at once. The release applies the last accepted size, and
 * both release and Escape finish in stopSizing.
 */
#include "host/ui/controls/TSplitPanel.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QRubberBand>

#include <algorithm>

namespace zb::host {

TSplitPanel::TSplitPanel(QWidget *parent) : QFrame(parent)
{
    setAlign(TSplitPanelAlign::alLeft);
}

TSplitPanel::~TSplitPanel()
{
    if (m_control)
        qApp->removeEventFilter(this);
}

void TSplitPanel::setAlign(TSplitPanelAlign align)
{
    m_align = align;
    // Only the thickness is fixed. The other direction is released again because an earlier
    // alignment may have fixed it.
    if (vertical()) {
        setFixedWidth(3);
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setCursor(Qt::SplitHCursor);
    } else {
        setFixedHeight(3);
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setCursor(Qt::SplitVCursor);
    }
}

QWidget *TSplitPanel::FindControl() const
{
    if (m_fixedControl)
        return m_fixedControl;
    QWidget *parent = parentWidget();
    if (!parent)
        return nullptr;
    // The probe is one pixel outside the panel, level with its top left corner. A panel at x 100
    // with width 3 probes x 99 for alLeft and x 103 for alRight.
    QPoint p = geometry().topLeft();
    switch (m_align) {
    case TSplitPanelAlign::alTop: p.ry() -= 1; break;
    case TSplitPanelAlign::alBottom: p.ry() += height(); break;
    case TSplitPanelAlign::alLeft: p.rx() -= 1; break;
    case TSplitPanelAlign::alRight: p.rx() += width(); break;
    }
    const bool before = m_align == TSplitPanelAlign::alTop || m_align == TSplitPanelAlign::alLeft;
    for (QObject *child : parent->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w || w == this || w->isWindow() || !w->isVisible() || !w->isEnabled())
            continue;
        // A neighbour collapsed to width 0 contains no point, so its rectangle is widened by a
        // pixel towards the panel. At x 100 with alLeft it then covers x 99, which the probe hits,
        // and the user can drag it open again.
        QRect r = w->geometry();
        // a collapsed neighbour still has the edge that faces the panel
        if (r.width() == 0)
            before ? r.setLeft(r.left() - 1) : r.setRight(r.right() + 1);
        if (r.height() == 0)
            before ? r.setTop(r.top() - 1) : r.setBottom(r.bottom() + 1);
        if (r.width() <= 0)
            r.setWidth(1);
        if (r.height() <= 0)
            r.setHeight(1);
        if (r.contains(p))
            return w;
    }
    return nullptr;
}

void TSplitPanel::calcSplitSize(const QPoint &globalPos, int &newSize, int &split) const
{
    const QPoint delta = globalPos - m_downPos;
    split = vertical() ? delta.x() : delta.y();
    const int size = m_startSize; // the mouse offset counts from the size at mouse down
    // A control left of or above the panel grows with a positive offset, one right or below
    // shrinks.
    const bool grows = m_align == TSplitPanelAlign::alLeft || m_align == TSplitPanelAlign::alTop;
    newSize = grows ? size + split : size - split;
    if (newSize < m_minSize)
        newSize = m_minSize;
    else if (newSize > m_maxSize)
        newSize = m_maxSize;
    // The offset is worked out again from the clamped size, so the rubber band stops where the
    // control would. With alLeft, start size 200, minimum 30 and an offset of -190, the size 10
    // becomes 30 and the offset -170.
    split = grows ? newSize - size : size - newSize;
}

void TSplitPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QFrame::mousePressEvent(event);
    m_control = FindControl();
    if (!m_control)
        return;
    m_downPos = event->globalPosition().toPoint();
    m_startSize = extentOf(m_control);
    const int parentExtent = parentWidget() ? extentOf(parentWidget()) : 0;
    // In a parent 400 wide, with minimum 30 and a panel of 3, the limit is 367. The outer max
    // keeps the limit from falling below the minimum in a small parent.
    m_maxSize = std::max(m_minSize, parentExtent - m_minSize - extentOf(this));
    // No real size is -1, so the first updateControlSize of a drag is not skipped as unchanged.
    m_oldSize = -1;
    calcSplitSize(m_downPos, m_newSize, m_split);
    qApp->installEventFilter(this); // Escape ends the drag wherever the focus is
    if (m_style == TResizeStyle::rsLine || m_style == TResizeStyle::rsPattern) {
        m_line = new QRubberBand(QRubberBand::Line, parentWidget());
        m_line->setGeometry(geometry());
        m_line->show();
    }
}

void TSplitPanel::updateSize(const QPoint &globalPos)
{
    int size = 0, split = 0;
    calcSplitSize(globalPos, size, split);
    bool accept = true;
    if (OnCanResize)
        OnCanResize(this, size, accept);
    // A refusal leaves m_newSize at the last accepted value, which is what the release then
    // applies.
    if (!accept)
        return;
    // Snapping comes after the handler, so a size the handler lowered to the minimum also
    // collapses the control to 0.
    if (m_autoSnap && size <= m_minSize)
        size = 0;
    m_newSize = size;
    m_split = split;
    if (m_line)
        m_line->setGeometry(geometry().translated(vertical() ? QPoint(split, 0) : QPoint(0, split)));
    if (m_style == TResizeStyle::rsUpdate)
        updateControlSize();
}

void TSplitPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (m_control && (event->buttons() & Qt::LeftButton))
        updateSize(event->globalPosition().toPoint());
}

void TSplitPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_control || event->button() != Qt::LeftButton)
        return QFrame::mouseReleaseEvent(event);
    updateSize(event->globalPosition().toPoint());
    delete m_line;
    m_line = nullptr;
    updateControlSize();
    stopSizing();
}

void TSplitPanel::updateControlSize()
{
    if (!m_control || m_newSize == m_oldSize)
        return;
    // Must be read before the control is resized. A control on the right going from 200 to 240
    // gives 40 and is moved 40 to the left, which keeps its far edge in place.
    const int growth = m_newSize - extentOf(m_control);
    if (vertical())
        m_control->setFixedWidth(m_newSize);
    else
        m_control->setFixedHeight(m_newSize);
    // without a layout a control on the right or below grows towards the panel
    const bool managed = parentWidget() && parentWidget()->layout();
    if (!managed && (m_align == TSplitPanelAlign::alRight || m_align == TSplitPanelAlign::alBottom))
        m_control->move(m_control->pos() - (vertical() ? QPoint(growth, 0) : QPoint(0, growth)));
    update();
    if (OnMoved)
        OnMoved(this);
    m_oldSize = m_newSize;
}

// Leaves the control's size alone, so under rsUpdate the sizes already applied during the drag
// stay. Clearing m_control ends the drag for the mouse handlers too.
void TSplitPanel::stopSizing()
{
    delete m_line;
    m_line = nullptr;
    m_control = nullptr;
    qApp->removeEventFilter(this);
    if (OnMoved)
        OnMoved(this);
}

bool TSplitPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (m_control && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        stopSizing();
        // Consumes the key, so the same Escape does not also reach the focused widget, for example
        // to close a dialog.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void TSplitPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, palette().color(backgroundRole()));
    if (m_beveled) {
        QRect b = vertical() ? r.adjusted(1, -1, -1, 1) : r.adjusted(-1, 1, 1, -1);
        p.setPen(palette().color(QPalette::Light));
        p.drawRect(b.translated(1, 1));
        p.setPen(palette().color(QPalette::Dark));
        p.drawRect(b.translated(-1, -1));
    }
    if (!m_caption.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r, int(m_alignment | Qt::AlignVCenter) | Qt::TextExpandTabs, m_caption);
    }
    if (OnPaint)
        OnPaint(this);
}

} // namespace zb::host
