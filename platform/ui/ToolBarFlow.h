#pragma once
// ToolBarFlow: a dock row of tool bars that wraps as a tool-bar dock does:
// the bars stand left to right in their order, and a bar that no longer fits
// beside the ones before it starts the next row, so that no control goes
// behind a bar's extension button in a narrow window. The bars of a row
// share its height; the dock's height follows its width.
//
//   auto *flow = new zb::platform::ToolBarFlow(dock);
//   flow->addWidget(mainBar);
//   flow->addWidget(projectsBar);
//   flow->addWidget(basketBar);
//
// Main thread only, as every layout.

#include <QtWidgets/QLayout>

#include <QtCore/QList>

namespace zb::platform {

class ToolBarFlow : public QLayout
{
    Q_OBJECT
public:
    explicit ToolBarFlow(QWidget *Parent = nullptr);
    ~ToolBarFlow() override;

    void addItem(QLayoutItem *Item) override;
    int count() const override;
    QLayoutItem *itemAt(int Index) const override;
    QLayoutItem *takeAt(int Index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int Width) const override;
    // All bars in one row.
    QSize sizeHint() const override;
    // The widest bar alone.
    QSize minimumSize() const override;
    void setGeometry(const QRect &Rect) override;

private:
    // Places the items in Rect (only measures with Place false); the height
    // used.
    int arrange(const QRect &Rect, bool Place) const;

    QList<QLayoutItem *> m_items;
};

} // namespace zb::platform
