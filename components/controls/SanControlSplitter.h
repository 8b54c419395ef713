#pragma once
// TSanControlSplitter: the suite's splitter as a thin bar beside one control
// that it sizes: right of a control in a tool bar or a row (the projects
// drop-down, an address box: Align alLeft, the control's width), or below a
// control at the top / above one at the bottom of its parent (alTop /
// alBottom, the control's height). Dragging the bar sizes the control, live
// with the update style, else once at the release; the control keeps the
// size it was given (a fixed size, so that its layout keeps it as the user
// left it). No size below MinSize is ever given: a drag further stops there.
// MaxSize, when set, answers the largest the control may become at that
// moment (the room its row has left).
//
// A drag follows the mouse wherever the bar goes: the control's row lays
// itself out again at once, and the mouse is watched by the application
// until the release, so that a bar its tool bar hides and shows again
// while it relays out (which ends the widget's own share of the mouse)
// still follows the hand.
//
// The bar shows the suite's splitter face; a bar beside a control in a row
// has no hover highlighting, a bar above or below one may be beveled.

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

namespace zb::controls {

enum class TSplitterAlign { alLeft, alTop, alBottom };
// rsUpdate: the control follows the mouse; the others size it at the release.
enum class TResizeStyle { rsNone, rsLine, rsUpdate, rsPattern };

class TSanControlSplitter : public QWidget
{
    Q_OBJECT
public:
    // The bar's thickness (the keywords window's 6 pixels, the suite's usual).
    static constexpr int kBarWidth = 6;

    explicit TSanControlSplitter(QWidget *Parent = nullptr, TSplitterAlign Align = TSplitterAlign::alLeft);

    QWidget *Control() const { return m_control; }
    void SetControl(QWidget *Control) { m_control = Control; }
    int MinSize() const { return m_minSize; }
    void SetMinSize(int Size) { m_minSize = Size; }
    TSplitterAlign Align() const { return m_align; }
    void SetAlign(TSplitterAlign Align);
    bool Beveled() const { return m_beveled; }
    void SetBeveled(bool On);
    TResizeStyle ResizeStyle() const { return m_style; }
    void SetResizeStyle(TResizeStyle Style) { m_style = Style; }

    // Gives the control that size within MinSize and MaxSize (what a drag
    // does); answers the size the control then has, -1 without a control
    // or when OnCanResize refused it.
    int ResizeControlTo(int NewSize);

    // The largest the control may be now; none: no limit but MinSize.
    std::function<int()> MaxSize;
    // Before a size is applied: NewSize (already within the limits) may be
    // changed, Accept false keeps the control as it is.
    std::function<void(TSanControlSplitter *, int &NewSize, bool &Accept)> OnCanResize;
    // After the user dragged the bar (once, at the release).
    std::function<void(TSanControlSplitter *)> OnMoved;

    bool Dragging() const { return m_dragging; }

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    bool sizesWidth() const { return m_align == TSplitterAlign::alLeft; }
    int controlSize() const;
    int sizeForDrag(QPointF Global) const;
    void endDrag(QPointF Global);
    // Lays out at once the row of tool bars (or the layout) the control
    // stands in, so that the bar is where the control now ends.
    void layOutRow();

    QPointer<QWidget> m_control;
    TSplitterAlign m_align = TSplitterAlign::alLeft;
    TResizeStyle m_style = TResizeStyle::rsUpdate;
    int m_minSize = 64;
    bool m_beveled = false;
    bool m_dragging = false;
    int m_start = 0;
    int m_startSize = 0;
    QPointF m_last;  // where the drag's last move was
};

} // namespace zb::controls
