#pragma once
// A list view with the four view styles of a list: large icons, small icons,
// list and details (report). The details view is the tree given, with its
// columns and headers; the three icon styles show the same items in a list
// view over the tree's model and selection model, so the current item, the
// selection, drag sources and item data are the same whichever style shows.
// Only the top-level items of the tree take part (a flat list).

#include <QtWidgets/QStackedWidget>

class QAbstractItemView;
class QListView;
class QTreeWidget;
class QTreeWidgetItem;

namespace zb::host {

// In the class library's order, which the stored view styles use.
enum TViewStyle { vsIcon = 0, vsSmallIcon = 1, vsList = 2, vsReport = 3 };

class TViewStyleList : public QStackedWidget
{
    Q_OBJECT
public:
    // Report: the details view; the widget takes it as its child.
    explicit TViewStyleList(QTreeWidget *Report, QWidget *parent = nullptr);

    QTreeWidget *Report() const { return m_report; }
    QListView *Icons() const { return m_icons; }
    // The view that shows the items now.
    QAbstractItemView *CurrentView() const;

    TViewStyle ViewStyle() const { return m_style; }
    void SetViewStyle(TViewStyle Style);

    // The top-level item under a point of the shown view's viewport, or null.
    QTreeWidgetItem *ItemAt(const QPoint &ViewportPos) const;

Q_SIGNALS:
    void ViewStyleChanged(zb::host::TViewStyle Style);

private:
    QTreeWidget *m_report;
    QListView *m_icons;
    TViewStyle m_style = vsReport;
};

} // namespace zb::host
