/*
 * Draws and runs a window-like frame inside a plain child widget: border, caption, close box, and
 * moving and sizing by mouse. The style and the static flag determine border width and caption
 * height, and recreate turns these into contents margins that keep children clear of the frame.
 * Mouse handlers classify a point with hitTest, which narrows frameHitTest by what is currently
 * permitted. A left press on caption or edge stores the hit, the global position and the geometry;
 * moves compute from those until the left button is released.
 */
#include "host/ui/controls/TstPanel.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>

namespace zb::host {

namespace {

TShiftState shiftOf(const QMouseEvent *e)
{
    TShiftState s = 0;
    const Qt::KeyboardModifiers m = e->modifiers();
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::AltModifier) s |= ssAlt;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    // On a release buttons() no longer holds the button let go, so button() is added to have it
    // reported too.
    const Qt::MouseButtons b = e->buttons() | e->button();
    if (b & Qt::LeftButton) s |= ssLeft;
    if (b & Qt::RightButton) s |= ssRight;
    if (b & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

// On false, kind is left unset and must not be read; callers then hand the event to QFrame.
bool buttonOf(const QMouseEvent *e, TMouseButtonKind &kind)
{
    switch (e->button()) {
    case Qt::LeftButton: kind = mbLeft; return true;
    case Qt::RightButton: kind = mbRight; return true;
    case Qt::MiddleButton: kind = mbMiddle; return true;
    default: return false;
    }
}

bool isEdge(TPanelHit h)
{
    return h != TPanelHit::Client && h != TPanelHit::Nowhere && h != TPanelHit::Caption && h != TPanelHit::Close;
}

// Gives 0 for hits that are not edges, so no bit of the direction mask can match them.
int directionOf(TPanelHit h)
{
    switch (h) {
    case TPanelHit::Left: return sdLeft;
    case TPanelHit::Right: return sdRight;
    case TPanelHit::Top: return sdTop;
    case TPanelHit::Bottom: return sdBottom;
    case TPanelHit::TopLeft: return sdTopLeft;
    case TPanelHit::TopRight: return sdTopRight;
    case TPanelHit::BottomLeft: return sdBottomLeft;
    case TPanelHit::BottomRight: return sdBottomRight;
    default: return 0;
    }
}

constexpr int kGrip = 8; // corner size along each edge

} // namespace

TstPanel::TstPanel(QWidget *parent) : QFrame(parent)
{
    setMouseTracking(false);
    recreate();
}

void TstPanel::setPanelStyle(TstPanelStyle style)
{
    if (style == m_style)
        return;
    m_style = style;
    recreate();
}

void TstPanel::setStaticPanel(bool on)
{
    if (on == m_static)
        return;
    m_static = on;
    recreate();
}

void TstPanel::setCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

bool TstPanel::sizable() const
{
    return m_style == psFrameSize || m_style == psWinSize || m_style == psToolSize;
}

bool TstPanel::hasCaption() const
{
    return m_style == psWinNoSize || m_style == psWinSize || m_style == psTool || m_style == psToolSize;
}

bool TstPanel::hasCloseButton() const { return m_style == psTool || m_style == psToolSize; }

int TstPanel::borderWidth() const
{
    int w = 0;
    switch (m_style) {
    case psNone: w = 0; break;
    case psBorder: w = 1; break;
    case psFrameNoSize: case psWinNoSize: case psTool: w = 3; break;
    case psFrameSize: case psWinSize: case psToolSize: w = 4; break;
    }
    // The static flag adds a pixel to every style, so even psNone then has a border of 1.
    return w + (m_static ? 1 : 0);
}

int TstPanel::captionHeight() const
{
    if (!hasCaption())
        return 0;
    // tool windows have the small caption
    return (m_style == psTool || m_style == psToolSize || m_style == psWinSize) ? 15 : 19;
}

void TstPanel::recreate()
{
    ++m_recreates;
    const int b = borderWidth();
    // For a non-static psToolSize the border is 4 and the caption 15, giving margins of 4, 19, 4
    // and 4.
    setContentsMargins(b, b + captionHeight(), b, b);
    update();
}

TPanelHit TstPanel::frameHitTest(const QPoint &p) const
{
    if (!rect().contains(p))
        return TPanelHit::Nowhere;
    const int b = borderWidth();
    if (sizable()) {
        const bool left = p.x() < b, right = p.x() >= width() - b;
        const bool top = p.y() < b, bottom = p.y() >= height() - b;
        const bool nearLeft = p.x() < kGrip + b, nearRight = p.x() >= width() - kGrip - b;
        const bool nearTop = p.y() < kGrip + b, nearBottom = p.y() >= height() - kGrip - b;
        // Corners are tested before plain edges, which would otherwise claim the same pixels. With
        // a border of 4 the corner reaches 12 pixels along each side but only 4 deep: (10, 2) is
        // TopLeft, (20, 2) is Top, and (10, 10) is no edge at all.
        if ((top && nearLeft) || (left && nearTop)) return TPanelHit::TopLeft;
        if ((top && nearRight) || (right && nearTop)) return TPanelHit::TopRight;
        if ((bottom && nearLeft) || (left && nearBottom)) return TPanelHit::BottomLeft;
        if ((bottom && nearRight) || (right && nearBottom)) return TPanelHit::BottomRight;
        if (left) return TPanelHit::Left;
        if (right) return TPanelHit::Right;
        if (top) return TPanelHit::Top;
        if (bottom) return TPanelHit::Bottom;
    } else if (p.x() < b || p.y() < b || p.x() >= width() - b || p.y() >= height() - b) {
        return TPanelHit::Nowhere; // a fixed frame is inert
    }
    if (hasCaption() && p.y() < b + captionHeight()) {
        // The close box is a square as wide as the caption is high, the same one paintEvent marks
        // with an x. In a non-static psTool panel 200 wide it starts at x 200 - 3 - 15 = 182.
        if (hasCloseButton() && p.x() >= width() - b - captionHeight())
            return TPanelHit::Close;
        return TPanelHit::Caption;
    }
    return TPanelHit::Client;
}

TPanelHit TstPanel::hitTest(const QPoint &pos) const
{
    TPanelHit h = frameHitTest(pos);
    // An edge that may not be sized becomes Nowhere rather than Client, so clicks on it still
    // count as title clicks but start no drag.
    if (isEdge(h) && !(m_sizeDirections & directionOf(h)))
        return TPanelHit::Nowhere;
    if (h == TPanelHit::Caption && !m_allowMove)
        return TPanelHit::Nowhere;
    return h;
}

void TstPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    const int b = borderWidth();
    if (b > 0) {
        p.setPen(palette().color(QPalette::Dark));
        // Nested one-pixel outlines build up the border. The extra -1 is there because drawRect
        // with a one-pixel pen covers one pixel more than the rectangle's width and height.
        for (int i = 0; i < b; ++i)
            p.drawRect(rect().adjusted(i, i, -1 - i, -1 - i));
    }
    if (hasCaption()) {
        const QRect bar(b, b, width() - 2 * b, captionHeight());
        p.fillRect(bar, palette().color(QPalette::Highlight));
        p.setPen(palette().color(QPalette::HighlightedText));
        p.drawText(bar.adjusted(3, 0, -captionHeight(), 0), Qt::AlignVCenter | Qt::AlignLeft, m_caption);
        if (hasCloseButton()) {
            const QRect close(bar.right() - captionHeight() + 1, bar.top(), captionHeight(), captionHeight());
            p.drawText(close, Qt::AlignCenter, QStringLiteral("x"));
        }
    }
}

void TstPanel::mousePressEvent(QMouseEvent *event)
{
    const TPanelHit h = hitTest(event->position().toPoint());
    TMouseButtonKind kind;
    // Client clicks and buttons other than the three known ones are left to QFrame. Nowhere is not
    // filtered out, so a fixed frame still emits the title signal.
    if (h == TPanelHit::Client || !buttonOf(event, kind)) {
        QFrame::mousePressEvent(event);
        return;
    }
    const QPoint g = event->globalPosition().toPoint();
    // Emitted before the panel is raised or hidden, so handlers of a click on the close box run
    // while it is still showing.
    Q_EMIT OnTitleMouseDown(kind, shiftOf(event), g.x(), g.y());
    if (kind == mbLeft) {
        raise();
        if (h == TPanelHit::Caption || isEdge(h)) {
            m_dragHit = h;
            m_dragStart = g;
            m_startGeometry = geometry();
        } else if (h == TPanelHit::Close) {
            hide();
        }
    }
    event->accept();
}

void TstPanel::mouseMoveEvent(QMouseEvent *event)
{
    // Moves are reported only during a drag, not when the mouse merely passes over the caption.
    if (m_dragHit == TPanelHit::Nowhere) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    const QPoint g = event->globalPosition().toPoint();
    Q_EMIT OnTitleMouseMove(shiftOf(event), g.x(), g.y());
    // The offset is always taken from the press, in global coordinates and against the starting
    // geometry. Adding up steps would drift once a limit was hit, and local coordinates would
    // shift as the panel itself moves.
    const QPoint d = g - m_dragStart;
    QRect r = m_startGeometry;
    // Room for both borders, the caption and 4 pixels more; a non-static psToolSize gives 8 + 15 +
    // 4 = 27.
    const int minSide = 2 * borderWidth() + captionHeight() + 4;
    switch (m_dragHit) {
    case TPanelHit::Caption: r.translate(d); break;
    // Each sized side stops short of the opposite one, which stays put. With left 100, right 299
    // and a limit of 27, dragging by 190 asks for 290 but gets 272. As QRect's right is left +
    // width - 1, the width left over is 28.
    case TPanelHit::Left: r.setLeft(std::min(r.left() + d.x(), r.right() - minSide)); break;
    case TPanelHit::Right: r.setRight(std::max(r.right() + d.x(), r.left() + minSide)); break;
    case TPanelHit::Top: r.setTop(std::min(r.top() + d.y(), r.bottom() - minSide)); break;
    case TPanelHit::Bottom: r.setBottom(std::max(r.bottom() + d.y(), r.top() + minSide)); break;
    case TPanelHit::TopLeft:
        r.setTopLeft(QPoint(std::min(r.left() + d.x(), r.right() - minSide), std::min(r.top() + d.y(), r.bottom() - minSide)));
        break;
    case TPanelHit::TopRight:
        r.setTopRight(QPoint(std::max(r.right() + d.x(), r.left() + minSide), std::min(r.top() + d.y(), r.bottom() - minSide)));
        break;
    case TPanelHit::BottomLeft:
        r.setBottomLeft(QPoint(std::min(r.left() + d.x(), r.right() - minSide), std::max(r.bottom() + d.y(), r.top() + minSide)));
        break;
    case TPanelHit::BottomRight:
        r.setBottomRight(QPoint(std::max(r.right() + d.x(), r.left() + minSide), std::max(r.bottom() + d.y(), r.top() + minSide)));
        break;
    default: break;
    }
    setGeometry(r);
    event->accept();
}

void TstPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // Read before the drag is cleared. A sizing drag stopped by its limit can end with the mouse
    // over the client area, and that release must still finish the drag.
    const bool dragging = m_dragHit != TPanelHit::Nowhere;
    const TPanelHit h = hitTest(event->position().toPoint());
    TMouseButtonKind kind;
    if ((h == TPanelHit::Client && !dragging) || !buttonOf(event, kind)) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    // Letting go of another button in mid-drag is reported, but the drag goes on until the left
    // one is released.
    if (kind == mbLeft)
        m_dragHit = TPanelHit::Nowhere;
    const QPoint g = event->globalPosition().toPoint();
    Q_EMIT OnTitleMouseUp(kind, shiftOf(event), g.x(), g.y());
    event->accept();
}

// Qt delivers this in place of the second press, so that press neither starts a drag nor hides the
// panel; it is only reported, with ssDouble added to the state.
void TstPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    const TPanelHit h = hitTest(event->position().toPoint());
    TMouseButtonKind kind;
    if (h == TPanelHit::Client || !buttonOf(event, kind)) {
        QFrame::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint g = event->globalPosition().toPoint();
    Q_EMIT OnTitleMouseDblClk(kind, shiftOf(event) | ssDouble, g.x(), g.y());
    event->accept();
}

} // namespace zb::host
