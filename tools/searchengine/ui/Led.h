#pragma once
// TLed: a seven-segment number display. The picture is drawn off screen at
// every change (each setter redraws) and copied on paint.
//
//   TLed led(parent);            // 25 x 18, black, lime digits, 3 digits
//   led.SetDigitNum(3);
//   led.SetValue(12345);         // shows 345
//
// Geometry, in pixels: the rightmost digit starts at x = width - DigitWidth
// - 4, each further digit 5 + DigitWidth to the left, the digits' top at
// y = 3. Bars are DigitWidth long (top, middle and bottom at y, y +
// DigitWidth + 2, y + 2 x DigitWidth + 4), uprights DigitWidth long at x - 1
// and x + DigitWidth + 1; DigitLineHeight bevels the segments' ends and
// gives the middle bar its height on each side of its axis. Only the
// DigitNum rightmost digits are drawn. A negative value empties the display
// and leaves Value as it was. Main thread only.

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class TLed : public QWidget
{
    Q_OBJECT
public:
    explicit TLed(QWidget *Parent = nullptr);
    ~TLed() override;

    int Value() const { return m_value; }
    void SetValue(int Value);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &Value);
    int DigitWidth() const { return m_digitWidth; }
    void SetDigitWidth(int Value);
    int DigitLineHeight() const { return m_digitLineHeight; }
    void SetDigitLineHeight(int Value);
    QColor DigitColor() const { return m_digitColor; }
    void SetDigitColor(const QColor &Value);
    int DigitNum() const { return m_digitNum; }
    void SetDigitNum(int Value);
    // 1 draws a sunken frame; 0 none.
    int BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(int Value);

    // The picture shown, as last drawn.
    const QImage &Picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;

private:
    void redraw();
    void draw(int Value);
    void drawDigit(class QPainter &P, int Digit, int X, int Y) const;

    int m_value = 0;
    QColor m_color = Qt::black;
    int m_digitWidth = 3;
    int m_digitLineHeight = 0;
    QColor m_digitColor = QColor(0, 255, 0);
    int m_digitNum = 3;
    int m_borderStyle = 1;
    QImage m_picture;
};
