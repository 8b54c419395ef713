#pragma once
// A panel with window-frame styles: a border or frame, optionally a caption
// bar (moves the panel) and a sizing frame, with mouse events for the
// frame and caption area ("title" events). Which edges size the panel and
// whether the caption moves it is chosen by SizeDirections and AllowMove.

#include <QtWidgets/QFrame>

namespace zb::host {

enum TstPanelStyle { psNone, psBorder, psFrameNoSize, psWinNoSize, psFrameSize, psWinSize, psTool, psToolSize };

enum TstSizeDirection {
    sdTop = 0x01, sdBottom = 0x02, sdRight = 0x04, sdLeft = 0x08,
    sdTopLeft = 0x10, sdTopRight = 0x20, sdBottomLeft = 0x40, sdBottomRight = 0x80,
};
using TstSizeDirections = int;
inline constexpr TstSizeDirections sdAll = 0xFF;

// Where a point of the panel lies.
enum class TPanelHit { Client, Nowhere, Caption, Close, Left, Right, Top, TopLeft, TopRight, Bottom, BottomLeft, BottomRight };

enum TMouseButtonKind { mbLeft, mbRight, mbMiddle };
enum TShiftStateFlag { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = int;

class TstPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TstPanel(QWidget *parent = nullptr);

    TstPanelStyle PanelStyle() const { return m_style; }
    void setPanelStyle(TstPanelStyle style);
    bool StaticPanel() const { return m_static; }
    void setStaticPanel(bool on);
    TstSizeDirections SizeDirections() const { return m_sizeDirections; }
    void setSizeDirections(TstSizeDirections d) { m_sizeDirections = d; }
    bool AllowMove() const { return m_allowMove; }
    void setAllowMove(bool on) { m_allowMove = on; }
    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);

    // The frame's parts by style: border width, sizing, caption bar.
    int borderWidth() const;
    bool sizable() const;
    bool hasCaption() const;
    bool hasCloseButton() const;
    int captionHeight() const;
    // How often the look was rebuilt because the style changed.
    int recreateCount() const { return m_recreates; }

    // The frame's own hit test, then edges and corners not in
    // SizeDirections and the caption without AllowMove become Nowhere.
    TPanelHit hitTest(const QPoint &pos) const;

Q_SIGNALS:
    void OnTitleMouseDown(zb::host::TMouseButtonKind button, zb::host::TShiftState shift, int x, int y);
    void OnTitleMouseMove(zb::host::TShiftState shift, int x, int y);
    void OnTitleMouseUp(zb::host::TMouseButtonKind button, zb::host::TShiftState shift, int x, int y);
    void OnTitleMouseDblClk(zb::host::TMouseButtonKind button, zb::host::TShiftState shift, int x, int y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    TPanelHit frameHitTest(const QPoint &pos) const;
    void recreate();

    TstPanelStyle m_style = psNone;
    bool m_static = false;
    TstSizeDirections m_sizeDirections = sdAll;
    bool m_allowMove = false;
    QString m_caption;
    int m_recreates = 0;
    // drag state
    TPanelHit m_dragHit = TPanelHit::Nowhere;
    QPoint m_dragStart;
    QRect m_startGeometry;
};

} // namespace zb::host
