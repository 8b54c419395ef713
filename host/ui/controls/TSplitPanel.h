#pragma once
// A panel with a caption that works as a splitter: dragging it sizes the
// neighbouring control on its aligned side (the first visible, enabled
// sibling just left of it for alLeft, right of it for alRight, above for
// alTop, below for alBottom), unless a control was set explicitly.
//
// Sizes are clamped to MinSize .. the parent's extent less MinSize and the
// panel itself; with AutoSnap a proposed size at or below MinSize collapses
// the control to 0. Escape during a drag ends it without resizing; OnMoved
// fires whenever sizing stops, also then.

#include "components/controls/SanControlSplitter.h"

#include <QtCore/QPointer>
#include <QtWidgets/QFrame>

class QRubberBand;

namespace zb::host {

using zb::controls::TResizeStyle;

enum class TSplitPanelAlign { alLeft, alRight, alTop, alBottom };

class TSplitPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TSplitPanel(QWidget *parent = nullptr);
    ~TSplitPanel() override;

    TSplitPanelAlign Align() const { return m_align; }
    void setAlign(TSplitPanelAlign align);
    int MinSize() const { return m_minSize; }
    void setMinSize(int size) { m_minSize = size; }
    bool AutoSnap() const { return m_autoSnap; }
    void setAutoSnap(bool on) { m_autoSnap = on; }
    bool Beveled() const { return m_beveled; }
    void setBeveled(bool on) { m_beveled = on; update(); }
    TResizeStyle ResizeStyle() const { return m_style; }
    void setResizeStyle(TResizeStyle style) { m_style = style; }
    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption) { m_caption = caption; update(); }
    Qt::Alignment Alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment a) { m_alignment = a; update(); }
    // A control set here is sized instead of the neighbour found by position.
    void setControl(QWidget *control) { m_fixedControl = control; }
    // The control that a drag would size now.
    QWidget *FindControl() const;
    bool Sizing() const { return bool(m_control); }

    std::function<void(TSplitPanel *, int &NewSize, bool &Accept)> OnCanResize;
    std::function<void(TSplitPanel *)> OnMoved;
    std::function<void(TSplitPanel *)> OnPaint;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool vertical() const { return m_align == TSplitPanelAlign::alLeft || m_align == TSplitPanelAlign::alRight; }
    int extentOf(const QWidget *w) const { return vertical() ? w->width() : w->height(); }
    void calcSplitSize(const QPoint &globalPos, int &newSize, int &split) const;
    void updateSize(const QPoint &globalPos);
    void updateControlSize();
    void stopSizing();

    TSplitPanelAlign m_align = TSplitPanelAlign::alLeft;
    int m_minSize = 30;
    bool m_autoSnap = true;
    bool m_beveled = false;
    TResizeStyle m_style = TResizeStyle::rsPattern;
    QString m_caption;
    Qt::Alignment m_alignment = Qt::AlignHCenter;
    QPointer<QWidget> m_fixedControl;
    // while sizing
    QPointer<QWidget> m_control;
    QPoint m_downPos;
    int m_startSize = 0, m_newSize = 0, m_oldSize = -1, m_split = 0, m_maxSize = 0;
    QRubberBand *m_line = nullptr;
};

} // namespace zb::host
