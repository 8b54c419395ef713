/*
 * Draws a gradient progress bar and a file copy animation, and switches a QProgressBar in and out
 * of its busy state. TGProgress keeps its value inside its range at each change and asks for a
 * repaint; paintEvent turns the value into pixels through filledWidth. FileCopyAnimation is driven
 * by its timer: timerEvent advances the frame through setFrame, and paintEvent derives the sheet's
 * place from that frame alone. Frame 0 stands for rest, with no sheet drawn.
 */
#include "platform/ui/ProgressWidgets.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QTimerEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFrame>

#include <algorithm>
#include <cmath>

namespace zb::platform {

// ---- TGProgress -------------------------------------------------------------

namespace {

// innerWidth and the inner rectangle in paintEvent both use this, so the filled part and the frame
// stay in step.
constexpr int kBorder = 1; // the sunken frame around the bar

} // namespace

TGProgress::TGProgress(QWidget *parent) : QWidget(parent)
{
    // Qt no longer clears the background with this attribute, so paintEvent must cover the whole
    // widget; its first fillRect does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGProgress::setValue(int v)
{
    // std::clamp needs a lower bound that is not above the upper one, which the std::max ensures.
    v = std::clamp(v, m_min, std::max(m_min, m_max));
    if (v == m_value)
        return;
    m_value = v;
    update();
}

void TGProgress::setMinimum(int v)
{
    // A minimum above the maximum pulls the maximum along: 0..100 with a new minimum of 150
    // becomes 150..150.
    setRange(v, std::max(v, m_max));
}

void TGProgress::setMaximum(int v)
{
    setRange(std::min(m_min, v), v);
}

void TGProgress::setRange(int min, int max)
{
    m_min = min;
    m_max = std::max(min, max);
    // The value is clamped after both limits are settled, so a narrower range moves it to the
    // nearest limit.
    m_value = std::clamp(m_value, m_min, m_max);
    update();
}

void TGProgress::setColors(const QColor &start, const QColor &end)
{
    m_start = start;
    m_end = end;
    update();
}

int TGProgress::innerWidth() const
{
    return std::max(0, width() - 2 * kBorder);
}

int TGProgress::filledWidth() const
{
    // An empty range shows no fill, and the division below never sees a span of 0.
    if (m_max <= m_min)
        return 0;
    // The arithmetic is in 64 bits because the span of two ints, or value times width, can
    // overflow an int. With range 0..200, value 50 and an inner width of 100 the result is 50 *
    // 100 / 200 = 25 pixels.
    const qint64 span = qint64(m_max) - m_min;
    return int((qint64(m_value) - m_min) * innerWidth() / span);
}

void TGProgress::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect all = rect();
    p.fillRect(all, palette().color(QPalette::Base));
    // A sunken border: dark above and left, light below and right.
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(all.topLeft(), all.topRight());
    p.drawLine(all.topLeft(), all.bottomLeft());
    p.setPen(palette().color(QPalette::Light));
    // The light lines come last and so take the bottom left and top right corners, which the dark
    // lines have touched too.
    p.drawLine(all.bottomLeft(), all.bottomRight());
    p.drawLine(all.topRight(), all.bottomRight());
    const QRect inner = all.adjusted(kBorder, kBorder, -kBorder, -kBorder);
    const int filled = filledWidth();
    if (filled <= 0 || inner.isEmpty())
        return;
    // The gradient runs over the whole inner width, not the filled part: a half full bar ends near
    // the middle colour, and the end colour shows only as the bar fills up.
    QLinearGradient gradient(inner.left(), 0, inner.right(), 0);
    gradient.setColorAt(0, m_start);
    gradient.setColorAt(1, m_end);
    p.fillRect(QRect(inner.left(), inner.top(), filled, inner.height()), gradient);
}

// ---- FileCopyAnimation --------------------------------------------------------

namespace {

constexpr int kFolderWidth = 44;
constexpr int kFolderHeight = 34;
constexpr int kSheetWidth = 16;
constexpr int kSheetHeight = 20;

void drawFolder(QPainter &p, const QRect &r, bool open)
{
    const QColor body(236, 200, 84), edge(150, 110, 20), back(214, 172, 52);
    p.setPen(edge);
    // The tab and the back of the folder.
    p.setBrush(back);
    QPainterPath tab;
    tab.moveTo(r.left(), r.top() + 6);
    tab.lineTo(r.left() + 4, r.top());
    tab.lineTo(r.left() + 16, r.top());
    tab.lineTo(r.left() + 20, r.top() + 6);
    tab.lineTo(r.right(), r.top() + 6);
    tab.lineTo(r.right(), r.bottom());
    tab.lineTo(r.left(), r.bottom());
    tab.closeSubpath();
    p.drawPath(tab);
    // The front, leaning out when the folder is open.
    p.setBrush(body);
    QPolygon front;
    // An open folder's front has its upper corners moved 6 pixels to the right, so it reaches
    // beyond r on that side.
    const int lean = open ? 6 : 0;
    front << QPoint(r.left() + lean, r.top() + 12) << QPoint(r.right() + lean, r.top() + 12) << r.bottomRight()
          << r.bottomLeft();
    p.drawPolygon(front);
}

} // namespace

FileCopyAnimation::FileCopyAnimation(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true); // hides what lies beneath while visible
}

void FileCopyAnimation::setActive(bool active)
{
    // A repeated call with the same state leaves the timer and the current frame alone.
    if (active == isActive())
        return;
    if (active) {
        m_timer.start(FrameIntervalMs, this);
    } else {
        m_timer.stop();
        m_frame = 0;
    }
    update();
}

void FileCopyAnimation::setFrame(int frame)
{
    // The remainder of a negative number is negative in C++, so FrameCount is added and the
    // remainder taken again: -1 becomes the last frame, and FrameCount becomes 0.
    m_frame = ((frame % FrameCount) + FrameCount) % FrameCount;
    update();
}

void FileCopyAnimation::timerEvent(QTimerEvent *e)
{
    // Timers other than the animation's belong to the base class and must not advance the frame.
    if (e->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(e);
        return;
    }
    setFrame(m_frame + 1);
}

QRect FileCopyAnimation::sourceFolderRect() const
{
    return {24, height() - kFolderHeight - 4, kFolderWidth, kFolderHeight};
}

QRect FileCopyAnimation::targetFolderRect() const
{
    return {width() - 24 - kFolderWidth, height() - kFolderHeight - 4, kFolderWidth, kFolderHeight};
}

QRect FileCopyAnimation::sheetRect(int frame) const
{
    frame = ((frame % FrameCount) + FrameCount) % FrameCount;
    if (frame == 0)
        return {};
    // From above the source folder's mouth to above the target's, on an arc.
    const double t = double(frame) / FrameCount;
    // t stays below 1, so the sheet vanishes at frame 0 one step before it would reach the target.
    const QRect from = sourceFolderRect(), to = targetFolderRect();
    const double x0 = from.center().x() - kSheetWidth / 2.0, x1 = to.center().x() - kSheetWidth / 2.0;
    const double yBase = from.top() - kSheetHeight / 2.0 + 6;
    const double lift = std::max(0.0, yBase - 2);
    const double x = x0 + (x1 - x0) * t;
    // The sine is 0 at the start and 1 halfway. In a widget 60 high the folder top is at 22, yBase
    // is 18 and lift 16, so the sheet peaks at y = 2. If yBase is below 2, lift is 0 and the path
    // is flat.
    const double y = yBase - lift * std::sin(t * M_PI);
    return {int(std::lround(x)), int(std::lround(y)), kSheetWidth, kSheetHeight};
}

void FileCopyAnimation::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    drawFolder(p, sourceFolderRect(), isActive());
    drawFolder(p, targetFolderRect(), isActive());
    const QRect sheet = sheetRect(m_frame);
    if (sheet.isEmpty())
        return;
    // A sheet with a folded corner and a few lines of text.
    p.setPen(QColor(64, 64, 64));
    p.setBrush(Qt::white);
    QPolygon page;
    page << sheet.topLeft() << QPoint(sheet.right() - 4, sheet.top()) << QPoint(sheet.right(), sheet.top() + 4)
         << sheet.bottomRight() << sheet.bottomLeft();
    p.drawPolygon(page);
    p.setPen(QColor(120, 120, 200));
    // For a sheet 20 high this draws four lines, at 5, 8, 11 and 14 below its top.
    for (int y = sheet.top() + 5; y < sheet.bottom() - 2; y += 3)
        p.drawLine(sheet.left() + 3, y, sheet.right() - 3, y);
}

// ---- SetProgressBusy ----------------------------------------------------------

void SetProgressBusy(QProgressBar *Bar, bool Busy)
{
    if (!Bar)
        return;
    if (Busy) {
        // Qt shows a bar whose minimum and maximum are both 0 as busy, without a percentage.
        Bar->setRange(0, 0);
        return;
    }
    // Leaves the bar empty with a range of 0..1; the range it had before is not restored, so a
    // caller that shows real progress sets its own afterwards.
    Bar->setRange(0, 1);
    Bar->setValue(0);
    // The style's animations of the bar are its children; the style forgets
    // one as it goes, and starts a new one when the bar is busy again.
    const QList<QAbstractAnimation *> sliding = Bar->findChildren<QAbstractAnimation *>(Qt::FindDirectChildrenOnly);
    // The list holds its own copy of the pointers, so deleting the animations, which removes them
    // from the bar's children, does not disturb the loop.
    qDeleteAll(sliding);
    Bar->update();
}

} // namespace zb::platform
