#pragma once
// Progress controls drawn by the suite itself (no platform resources):
//
// TGProgress, a gradient gauge: the part of the bar up to the position is
// filled with a horizontal gradient that runs across the whole bar from the
// start colour (light blue 168,168,255) to the end colour (blue), so a pixel
// keeps its colour as the bar grows; a position at or below the minimum
// (1 unless told) shows an empty bar.
//
//   auto *bar = new TGProgress(parent);   // range 1..100
//   bar->setValue(40);
//
// FileCopyAnimation, the file-copy clip: two folders with a sheet of paper
// flying in an arc from the left one to the right one, 34 frames (the stop
// frame) played in a loop while active; inactive, it rests on frame 0 (both
// folders, no sheet in flight).
//
//   auto *clip = new FileCopyAnimation(parent);   // 272 x 60
//   clip->setActive(true);
//
// SetProgressBusy shows a QProgressBar sliding (no range) while busy and
// empty at rest:
//
//   SetProgressBusy(bar, true);    // a job runs
//   SetProgressBusy(bar, false);   // it ended

#include <QtCore/QBasicTimer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QProgressBar;

namespace zb::platform {

class TGProgress final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue)
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
public:
    explicit TGProgress(QWidget *parent = nullptr);

    int value() const { return m_value; }
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    QColor startColor() const { return m_start; }
    QColor endColor() const { return m_end; }
    void setValue(int v);
    void setMinimum(int v);
    void setMaximum(int v);
    void setRange(int min, int max);
    void setColors(const QColor &start, const QColor &end);
    // The filled width in pixels of the inner area (0..innerWidth()).
    int filledWidth() const;
    int innerWidth() const;

    QSize sizeHint() const override { return {150, 17}; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    int m_min = 1;
    int m_max = 100;
    int m_value = 1;
    QColor m_start{168, 168, 255};
    QColor m_end{0, 0, 255};
};

class FileCopyAnimation final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive WRITE setActive)
public:
    static constexpr int FrameCount = 34; // the stop frame
    static constexpr int FrameIntervalMs = 60;

    explicit FileCopyAnimation(QWidget *parent = nullptr);

    bool isActive() const { return m_timer.isActive(); }
    // Starts the loop, or stops it and returns to frame 0.
    void setActive(bool active);
    int frame() const { return m_frame; }
    void setFrame(int frame); // shown at once (modulo FrameCount)
    // Where the sheet is drawn in a frame (empty at rest, frame 0).
    QRect sheetRect(int frame) const;
    QRect sourceFolderRect() const;
    QRect targetFolderRect() const;

    QSize sizeHint() const override { return {272, 60}; }

protected:
    void paintEvent(QPaintEvent *e) override;
    void timerEvent(QTimerEvent *e) override;

private:
    QBasicTimer m_timer;
    int m_frame = 0;
};

// A bar at rest has the range 0..1 at 0. The style's sliding animation ends
// with the busy state: the style stops it only when it paints some
// progress, so an empty bar kept sliding (and repainting) for good.
void SetProgressBusy(QProgressBar *Bar, bool Busy);

} // namespace zb::platform
