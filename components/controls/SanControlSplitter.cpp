#include "components/controls/SanControlSplitter.h"

#include "components/controls/SanSplitterFace.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QToolBar>

#include <algorithm>

namespace zb::controls {

TSanControlSplitter::TSanControlSplitter(QWidget *Parent, TSplitterAlign Align) : QWidget(Parent)
{
    SetAlign(Align);
}

void TSanControlSplitter::SetAlign(TSplitterAlign Align)
{
    m_align = Align;
    if (sizesWidth()) {
        setCursor(Qt::SplitHCursor);
        setMinimumHeight(16);
        setFixedWidth(kBarWidth);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setCursor(Qt::SplitVCursor);
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setFixedHeight(kBarWidth);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    update();
}

void TSanControlSplitter::SetBeveled(bool On)
{
    m_beveled = On;
    update();
}

int TSanControlSplitter::controlSize() const
{
    return sizesWidth() ? m_control->width() : m_control->height();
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
    if (sizesWidth()) {
        if (m_control->minimumWidth() != size || m_control->maximumWidth() != size) {
            m_control->setFixedWidth(size);
            layOutRow();
        }
    } else if (m_control->minimumHeight() != size || m_control->maximumHeight() != size) {
        m_control->setFixedHeight(size);
    }
    return size;
}

void TSanControlSplitter::layOutRow()
{
    // A control in a tool bar: the bar asks for its new width and the row
    // gives it that width before the bar lays out its own items (laid out
    // first, with its old width, the bar would put the splitter behind its
    // extension button for a moment and take it out again).
    QWidget *row = m_control ? m_control->parentWidget() : nullptr;
    if (auto *bar = qobject_cast<QToolBar *>(row)) {
        bar->updateGeometry();
        row = bar->parentWidget();
    }
    if (row && row->layout())
        row->layout()->activate();
}

int TSanControlSplitter::sizeForDrag(QPointF Global) const
{
    const int delta = int(sizesWidth() ? Global.x() : Global.y()) - m_start;
    // A control left of or above the bar grows as the bar moves right or
    // down; one below it as the bar moves up.
    return m_align == TSplitterAlign::alBottom ? m_startSize - delta : m_startSize + delta;
}

void TSanControlSplitter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Beside a control in a row the grip is ANDed with the dots (no hover
    // highlighting).
    paintSanSplitterBar(p, rect(), !sizesWidth(), palette(), sizesWidth(), m_beveled);
}

void TSanControlSplitter::mousePressEvent(QMouseEvent *Event)
{
    if (Event->button() != Qt::LeftButton || !m_control || m_dragging) {
        QWidget::mousePressEvent(Event);
        return;
    }
    m_dragging = true;
    m_start = int(sizesWidth() ? Event->globalPosition().x() : Event->globalPosition().y());
    m_startSize = controlSize();
    m_last = Event->globalPosition();
    // Until the release every move is the drag's, whichever widget the
    // window hands it to.
    qApp->installEventFilter(this);
    Event->accept();
}

bool TSanControlSplitter::eventFilter(QObject *Watched, QEvent *Event)
{
    const QEvent::Type type = Event->type();
    if (!m_dragging || !Watched->isWidgetType()
        || (type != QEvent::MouseMove && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonPress))
        return QWidget::eventFilter(Watched, Event);
    const auto *mouse = static_cast<QMouseEvent *>(Event);
    // A release the window system never delivered (a box opened, the grab
    // broke): the drag ends where it last was, and the mouse is the user's
    // again, the move or press that told it included.
    if ((type == QEvent::MouseMove && !(mouse->buttons() & Qt::LeftButton))
        || (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)) {
        endDrag(m_last);
        return QWidget::eventFilter(Watched, Event);
    }
    if (type == QEvent::MouseMove) {
        m_last = mouse->globalPosition();
        if (m_style == TResizeStyle::rsUpdate)
            ResizeControlTo(sizeForDrag(m_last));
        return true;
    }
    // The release of the left button ends the drag; another button's
    // press or release is the drag's too.
    if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton)
        endDrag(mouse->globalPosition());
    return true;
}

void TSanControlSplitter::endDrag(QPointF Global)
{
    m_dragging = false;
    qApp->removeEventFilter(this);
    ResizeControlTo(sizeForDrag(Global));
    if (OnMoved)
        OnMoved(this);
}

} // namespace zb::controls
