#pragma once
// The suite's splitter control, as the host carries it: a bar beside a
// control aligned to the top or the bottom of their parent, showing the
// suite's splitter face (components/controls/SanSplitterFace.h), that the user
// drags to size that control. Before each size change OnCanResize sees the
// proposed size and may change or refuse it; with the live (update) style the
// control follows the mouse while dragging.

#include <QtWidgets/QWidget>

#include <functional>

namespace zb::host {

enum class TSplitterAlign { alTop, alBottom };
enum class TResizeStyle { rsNone, rsLine, rsUpdate, rsPattern };

class TSanSplitter : public QWidget
{
    Q_OBJECT
public:
    explicit TSanSplitter(QWidget *parent = nullptr);

    TSplitterAlign Align() const { return m_align; }
    void setAlign(TSplitterAlign align) { m_align = align; update(); }
    int MinSize() const { return m_minSize; }
    void setMinSize(int size) { m_minSize = size; }
    bool Beveled() const { return m_beveled; }
    void setBeveled(bool on) { m_beveled = on; update(); }
    TResizeStyle ResizeStyle() const { return m_style; }
    void setResizeStyle(TResizeStyle style) { m_style = style; }
    // The control the splitter sizes (its height).
    QWidget *Control() const { return m_control; }
    void setControl(QWidget *control) { m_control = control; }

    // (Sender, NewSize, Accept): NewSize may be changed; Accept false refuses.
    std::function<void(TSanSplitter *, int &NewSize, bool &Accept)> OnCanResize;
    // After a size was applied.
    std::function<void(TSanSplitter *)> OnMoved;

    // Proposes a new size for the control (what a drag does); answers
    // whether it was applied.
    bool resizeControlTo(int newSize);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int sizeForDrag(int globalY) const;

    TSplitterAlign m_align = TSplitterAlign::alBottom;
    int m_minSize = 30;
    bool m_beveled = false;
    TResizeStyle m_style = TResizeStyle::rsPattern;
    QWidget *m_control = nullptr;
    bool m_dragging = false;
    int m_startY = 0;
    int m_startSize = 0;
    int m_pending = -1;
};

} // namespace zb::host
