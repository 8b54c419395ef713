#pragma once
// TimGauge: an animated progress gauge, a bar of GaugeSize pixels that
// fades from BackColor at its tail to FrontColor at its head and runs
// across the control, turning round at the end.
//
//   TimGauge gauge(parent);      // 100 x 25, 50-pixel bar, 10 ms steps
//   gauge.Start();               // a timer steps it by StepSize
//   gauge.Stop();
//
// Colour table: entry i of GaugeSize is, per channel, back + i x (front -
// back) / (GaugeSize - 1), truncated (one entry of FrontColor below 2).
// Painting: with BorderStyle 1 a sunken edge (Ctl3D) or a black frame, and
// the inner rectangle one pixel smaller; the head is at Percent x inner
// width / 100 pixels from the edge; the bar is drawn in one-pixel columns
// in table order, from the left edge for gdRight, mirrored from the right
// edge for gdLeft, so that the FrontColor end leads. Main thread only.

#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <vector>

enum TGaugeDirection { gdLeft, gdRight };

class TimGauge : public QWidget
{
    Q_OBJECT
public:
    explicit TimGauge(QWidget *Parent = nullptr);
    ~TimGauge() override;

    QColor Color() const { return m_color; }
    void SetColor(const QColor &Value);
    bool Ctl3D() const { return m_ctl3D; }
    void SetCtl3D(bool Value);
    TGaugeDirection GaugeDirection() const { return m_direction; }
    void SetGaugeDirection(TGaugeDirection Value);
    int GaugeSize() const { return m_gaugeSize; }
    // Limited to the control's width.
    void SetGaugeSize(int Value);
    int BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(int Value);
    // The bar's head; by default the colour of an inactive window's caption
    // (kInactiveCaption), which fades in from the button face.
    QColor FrontColor() const { return m_frontColor; }
    void SetFrontColor(const QColor &Value);
    // The desktop's inactive caption colour of the classic scheme (128, 128,
    // 128; Qt's palette has no caption colours).
    static inline const QColor kInactiveCaption{128, 128, 128};
    QColor BackColor() const { return m_backColor; }
    void SetBackColor(const QColor &Value);
    int Percent() const { return m_percent; }
    // 0 to 100; repaints only on a change.
    void SetPercent(int Value);
    int Interval() const { return m_interval; }
    void SetInterval(int Value);
    int StepSize() const { return m_stepSize; }
    // Only values below 100 are taken.
    void SetStepSize(int Value);

    void Start();
    void Stop();
    bool Running() const { return m_timer.isActive(); }
    void Step(int N);

    const std::vector<QColor> &ColorTable() const { return m_table; }
    // The picture as last painted.
    const QImage &Picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;

private:
    void rebuildTable();
    void repaintGauge();

    QColor m_color;
    bool m_ctl3D = true;
    TGaugeDirection m_direction = gdRight;
    int m_gaugeSize = 50;
    int m_borderStyle = 1;
    QColor m_frontColor;
    QColor m_backColor;
    int m_percent = 0;
    int m_interval = 10;
    int m_stepSize = 1;
    QTimer m_timer;
    std::vector<QColor> m_table;
    QImage m_picture;
};
