/*
 * Gives a QSplitter handles that paint the dotted face and can drag a bar of a second splitter
 * along with their own. The leading, driven and hover states live in the splitter, so its handles
 * share them and the grip's look follows from them. A press marks the two splitters, moves are
 * passed on while the marks hold, and the release is passed on before they are cleared.
 */
#include "components/controls/SanSplitter.h"

#include "components/controls/SanSplitterFace.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace zb::controls {

namespace {
constexpr int kSplitterGripThickness = 5;
} // namespace

class TSanSplitterHandle : public QSplitterHandle
{
public:
    TSanSplitterHandle(Qt::Orientation Orientation, TSanSplitter *Parent) : QSplitterHandle(Orientation, Parent) {}

protected:
    TSanSplitter *owner() const { return static_cast<TSanSplitter *>(splitter()); }

    // The continue splitter's bar of this bar's index, when this bar leads.
    QSplitterHandle *driven() const
    {
        TSanSplitter *s = owner();
        if (!s->m_leading || !s->m_continue)
            return nullptr;
        const int index = s->indexOf(const_cast<TSanSplitterHandle *>(this));
        // Handle 0 is the one QSplitter keeps hidden, so bars count from 1. A continue splitter
        // with too few panes has no matching bar, and nothing is passed on.
        return index > 0 && index < s->m_continue->count() ? s->m_continue->handle(index) : nullptr;
    }

    // The same mouse event for the driven bar, shifted by the distance
    // between the bars at the press.
    void pass(QSplitterHandle *to, QMouseEvent *e)
    {
        const QPointF global = e->globalPosition() + m_shift;
        QMouseEvent copy(e->type(), to->mapFromGlobal(global), global, e->button(), e->buttons(), e->modifiers());
        QCoreApplication::sendEvent(to, &copy);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // A vertical splitter stacks its panes: its bars are horizontal.
        const QRect r = rect();
        paintSanSplitterBar(p, r, orientation() == Qt::Vertical, palette(), owner()->GripCombined(),
                                          owner()->m_beveled);
        if (owner()->OnPaint)
            owner()->OnPaint(owner(), p, r);
    }

    void enterEvent(QEnterEvent *e) override
    {
        QSplitterHandle::enterEvent(e);
        if (owner()->m_hotTrack) {
            owner()->m_hover = true;
            update();
        }
    }

    void leaveEvent(QEvent *e) override
    {
        QSplitterHandle::leaveEvent(e);
        if (owner()->m_hotTrack) {
            owner()->m_hover = false;
            update();
        }
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        QSplitterHandle::mousePressEvent(e);
        TSanSplitter *s = owner();
        if (e->button() != Qt::LeftButton || !s->m_continue || s->m_driven)
            return;
        // Both marks are set before the press is passed on: driven() needs m_leading, and a
        // continue splitter that names this one back stops at m_driven instead of returning the
        // press endlessly.
        s->m_leading = true;
        s->m_continue->m_driven = true;
        if (QSplitterHandle *to = driven()) {
            // The shift stays fixed for the whole drag: with bars at 200 and 350 it is 150, and a
            // move to 210 reaches the other bar as 360.
            m_shift = QPointF(to->mapToGlobal(QPoint(0, 0)) - mapToGlobal(QPoint(0, 0)));
            pass(to, e);
        }
        update();
    }

    void mouseMoveEvent(QMouseEvent *e) override
    {
        QSplitterHandle::mouseMoveEvent(e);
        if (QSplitterHandle *to = owner()->m_driven ? nullptr : driven())
            pass(to, e);
    }

    void mouseReleaseEvent(QMouseEvent *e) override
    {
        QSplitterHandle::mouseReleaseEvent(e);
        TSanSplitter *s = owner();
        // driven() answers null once m_leading is off, so the release goes out first.
        if (s->m_leading) {
            if (QSplitterHandle *to = driven())
                pass(to, e);
            s->m_leading = false;
            s->m_driven = false;
            if (s->m_continue)
                s->m_continue->m_driven = false;
        }
        update();
    }

private:
    QPointF m_shift;
};

TSanSplitter::TSanSplitter(Qt::Orientation Orientation, QWidget *Parent) : QSplitter(Orientation, Parent)
{
    // Seven pixels, which leaves the centred grip one free pixel on each side.
    setHandleWidth(kSplitterGripThickness + 2);
}

void TSanSplitter::SetHotTrack(bool Value)
{
    m_hotTrack = Value;
    // leaveEvent does not touch m_hover while tracking is off, so a hover kept here could show
    // again when tracking returns.
    if (!Value)
        m_hover = false;
    for (int i = 1; i < count(); ++i)
        handle(i)->update();
}

void TSanSplitter::SetBeveled(bool Value)
{
    m_beveled = Value;
    for (int i = 1; i < count(); ++i)
        handle(i)->update();
}

QSplitterHandle *TSanSplitter::createHandle() { return new TSanSplitterHandle(orientation(), this); }

} // namespace zb::controls
