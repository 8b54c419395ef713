#pragma once
// TSanSplitter: the suite's splitter bar as the plug-ins carry it: a dotted
// face with a centred grip picture, without hover highlighting (the grip is
// always drawn as it is). Qt's splitter does the dragging and resizing; the
// bar is the splitter's handle.
//
// Grip pictures: "ARROW_H" 50 x 5 and "LINE_H" 16 x 5 on a horizontal bar,
// "ARROW_V" 5 x 50 and "LINE_V" 5 x 16 on a vertical one; the arrow when the
// bar is at least 56 pixels long.

#include <QtGui/QImage>
#include <QtWidgets/QSplitter>

class TSanSplitter : public QSplitter
{
    Q_OBJECT
public:
    explicit TSanSplitter(Qt::Orientation Orientation, QWidget *Parent = nullptr);

    // The picture a bar of that length shows ("ARROW_H", "LINE_V", ...);
    // HorizontalBar: the bar lies between a top and a bottom pane.
    static QString GripName(bool HorizontalBar, int Length);
    static QImage GripPicture(const QString &Name);
    // The face of a bar of that size: the 4 x 4 dot pattern tiled, the grip centred.
    static QImage Face(const QSize &Size, bool HorizontalBar, const QColor &Color);

protected:
    QSplitterHandle *createHandle() override;
};
