#pragma once
// TSanControlSplitter: the suite's splitter as a thin bar right of one
// control in a tool bar or a row (the projects drop-down, an address box):
// dragging the bar makes the control wider or narrower, live, and the
// control keeps the width it was given (a fixed width, so that the tool bar
// lays it out as the user left it). No width below MinSize is ever given:
// a drag further left stops there. MaxSize, when set, answers the widest
// the control may become at that moment (the room its row has left).
//
// The bar shows the suite's splitter face without hover highlighting.

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

namespace zb::controls {

class TSanControlSplitter : public QWidget
{
    Q_OBJECT
public:
    // The bar's width (the keywords window's 6 pixels, the suite's usual).
    static constexpr int kBarWidth = 6;

    explicit TSanControlSplitter(QWidget *Parent = nullptr);

    QWidget *Control() const { return m_control; }
    void SetControl(QWidget *Control) { m_control = Control; }
    int MinSize() const { return m_minSize; }
    void SetMinSize(int Size) { m_minSize = Size; }

    // Gives the control that width within MinSize and MaxSize (what a drag
    // does); answers the width the control then has, -1 without a control
    // or when OnCanResize refused it.
    int ResizeControlTo(int NewSize);

    // The widest the control may be now; none: no limit but MinSize.
    std::function<int()> MaxSize;
    // Before a width is applied: NewSize (already within the limits) may be
    // changed, Accept false keeps the control as it is.
    std::function<void(TSanControlSplitter *, int &NewSize, bool &Accept)> OnCanResize;
    // After the user dragged the bar (once, at the release).
    std::function<void(TSanControlSplitter *)> OnMoved;

    bool Dragging() const { return m_dragging; }

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;

private:
    QPointer<QWidget> m_control;
    int m_minSize = 64;
    bool m_dragging = false;
    int m_startX = 0;
    int m_startWidth = 0;
};

} // namespace zb::controls
