#pragma once
// TGaugePanel: a small control that paints a progress gauge: a percentage
// bar with a text, or one of two busy animations without a known end (a
// bouncing ball, a sliding gradient strip). The audit window keeps one
// hidden panel and copies its picture into a status bar panel while a scan
// runs; every step of the animation paints the whole picture off screen
// first, so a copy never shows half a step.

#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>

enum TSTGaugeStyle { gsPercent, gsIndeterminate, gsIndeterminate2 };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TGaugePanel;

// The gauge's attributes; bound to their panel for its whole life.
class TGaugeAttrs
{
public:
    explicit TGaugeAttrs(TGaugePanel &Owner);

    QColor Color() const { return m_color; }
    void SetColor(const QColor &Value);
    // 0..100; values outside are clamped.
    int Position() const { return m_position; }
    void SetPosition(int Value);
    // Pixels per animation tick; values of 0 or less are ignored.
    int Speed() const { return m_speed; }
    void SetSpeed(int Value);
    TSTGaugeStyle Style() const { return m_style; }
    void SetStyle(TSTGaugeStyle Value);
    QColor TextColor() const { return m_textColor; }
    void SetTextColor(const QColor &Value);
    bool Visible() const { return m_visible; }
    void SetVisible(bool Value);
    // +Speed or -Speed: the direction the animation moves in (+1 at first).
    int Step() const { return m_step; }

    // Copies Position and Style (through their setters); stays bound to its panel.
    void Assign(const TGaugeAttrs &Source);

private:
    friend class TGaugePanel;
    TGaugePanel &m_owner;
    QColor m_color;
    int m_position = 0;
    int m_speed = 4;
    TSTGaugeStyle m_style = gsPercent;
    QColor m_textColor;
    bool m_visible = false;
    int m_step = 1;
};

class TGaugePanel : public QWidget
{
    Q_OBJECT
public:
    explicit TGaugePanel(QWidget *Parent = nullptr);
    ~TGaugePanel() override;

    TGaugeAttrs &GaugeAttrs() { return m_attrs; }
    // Milliseconds between two animation steps.
    int SpeedRefresh() const { return m_timer.interval(); }
    void SetSpeedRefresh(int Value);
    TAlignment TextAlignment() const { return m_alignment; }
    void SetTextAlignment(TAlignment Value);
    // The percentage text; empty shows Position followed by "%".
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &Value);
    // After every animation step and every position change (enabled panels only).
    std::function<void(QObject *Sender)> OnChanged;

    // One painting step: the animation moves on and the whole picture is
    // drawn off screen; answers it.
    const QImage &PaintGauge();
    // PaintGauge, then the picture copied at Target's origin.
    void PaintTo(QPainter &Painter, const QPoint &Target);
    bool Animating() const { return m_timer.isActive(); }
    int Offset() const { return m_offset; }
    // The cached gradient strip (null until a gsIndeterminate2 gauge was painted).
    const QImage &Gradient() const { return m_gradient; }

protected:
    void paintEvent(QPaintEvent *Event) override;
    void changeEvent(QEvent *Event) override;

private:
    friend class TGaugeAttrs;
    bool animated() const { return m_attrs.m_style != gsPercent; }
    void restartTimer();
    // A painting step shown on the panel (every change of an attribute).
    void refresh();
    void tick();
    void changed();
    void paintPercent(QPainter &P, const QRect &Client);
    void paintBall(QPainter &P, const QRect &Client);
    void paintStrip(QPainter &P, const QRect &Client);

    TGaugeAttrs m_attrs;
    TAlignment m_alignment = taLeftJustify;
    QString m_caption;
    QTimer m_timer;
    QImage m_bitmap;
    QImage m_gradient;
    int m_offset = 0;
};
