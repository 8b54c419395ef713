#pragma once
// THETreeView: the suite's tree view with hot tracking, check boxes, owner
// drawing of items, bold top-level nodes, sorting and automatic scrolling
// while dragging. Nodes are QTreeWidgetItems.

#include <QtWidgets/QTreeWidget>

#include <functional>

class QPainter;
class QTimer;

class THETreeView : public QTreeWidget
{
    Q_OBJECT
public:
    enum TSortType { stNone, stData, stText, stBoth };

    // Draws one item instead of the tree: the painter is set to the tree's
    // font and a solid brush of the tree's colour; State is the item's style
    // state (selected, mouse over, has focus).
    using TDrawItemEvent = std::function<void(THETreeView *Sender, QTreeWidgetItem *ANode, const QRect &ARect,
                                              QPainter *ACanvas, QStyle::State ItemState)>;
    // Negative, zero or positive as Node1 sorts before, with or after Node2.
    using TCompareEvent = std::function<int(QTreeWidgetItem *Node1, QTreeWidgetItem *Node2)>;
    using TCollapsingEvent = std::function<void(THETreeView *Sender, QTreeWidgetItem *ANode, bool &AllowCollapse)>;

    explicit THETreeView(QWidget *parent = nullptr);
    ~THETreeView() override;

    bool CheckBoxes() const { return m_checkBoxes; }
    void SetCheckBoxes(bool Value);
    bool HotTrack() const { return m_hotTrack; }
    void SetHotTrack(bool Value);
    bool ToolTips() const { return m_toolTips; }
    void SetToolTips(bool Value);
    TSortType SortType() const { return m_sortType; }
    void SetSortType(TSortType Value);
    bool BoldedZerroLevel() const { return m_boldedZerroLevel; }
    void SetBoldedZerroLevel(bool Value);

    void SetNodeBold(QTreeWidgetItem *Node, bool Bold);
    bool IsNodeBold(QTreeWidgetItem *Node) const;
    // Sorts the top level, then the children of every node that has some:
    // OnCompare when assigned, else the texts without regard to case
    // (locale-aware).
    void SortTree();

    // The item's absolute index: its position in a walk of the whole tree
    // (expanded or not), -1 for null.
    int AbsoluteIndex(QTreeWidgetItem *Node) const;
    QTreeWidgetItem *ItemAtAbsoluteIndex(int Index) const;

    // Milliseconds between a change of the current node and OnChange; a
    // further change meanwhile restarts the wait (0: at once).
    int ChangeDelay() const { return m_changeDelay; }
    void SetChangeDelay(int Value) { m_changeDelay = qMax(0, Value); }

    std::function<void(THETreeView *Sender, QTreeWidgetItem *Node)> OnChange;
    TDrawItemEvent OnDrawItem;
    TCompareEvent OnCompare;
    // Asked before a node collapses; a refusal expands it again at once.
    TCollapsingEvent OnCollapsing;

protected:
    bool viewportEvent(QEvent *event) override;

private:
    class Delegate;
    void applyToNew(const QModelIndex &parent, int first, int last);
    void applyCheckBoxes(QTreeWidgetItem *item);
    void sortChildren(QTreeWidgetItem *parent);

    bool m_checkBoxes = false;
    bool m_hotTrack = false;
    bool m_toolTips = true;
    TSortType m_sortType = stNone;
    bool m_boldedZerroLevel = false;
    int m_changeDelay = 0;
    QTimer *m_changeTimer;
};
