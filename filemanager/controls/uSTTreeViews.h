/*
 * Declares a tree control in two halves: an Items object that works on handles, and the
 * QTreeWidget subclass that owns it and raises the notifications. Callers change the tree through
 * Items, which calls back into the control's protected hooks as a friend; the hooks then run the
 * std::function handlers. Changing one of the window settings empties the tree, so settings belong
 * before filling, and OnRealCreateHandle marks the time to fill.
 */
#pragma once
// The package's tree control. Items live only in the tree widget and are
// reached by handle through TBaseTVItems; each carries a 32-bit data value
// (the node-bound tree keeps its node there). Every expansion and selection
// change goes through the control's notifications, and a user-action flag
// tells clicks and keys apart from changes made by code. Moving the control
// to another parent keeps its items.

#include <QtCore/QPoint>
#include <QtWidgets/QTreeWidget>

#include <functional>

class TdfsSystemImageList;
class TSTCustomTreeView;
using HTREEITEM = QTreeWidgetItem *;

// The value of an enumerator is its bit position in TSTTreeStyles and its index in the style table
// of TreeStyleWord. Fourteen values fit the 16-bit set; a new one needs a table entry at the same
// place.
enum TSTTreeStyle { CheckBoxesT, DisableDragDrop, FullRowSelectT, HasButtons, HasLines, InfoTipT, LinesAtRoot,
                    NoHScroll, NoNevenHeight, NoScroll, NoToolTips, RtlReading, SingleExpand, TrackSelectT };
using TSTTreeStyles = quint16;
// The window style bits of a style set.
quint32 TreeStyleWord(TSTTreeStyles Styles);

// Bit values: handlers for expansion are called by testing the TVE_EXPAND bit. ExpandItem turns
// TVE_TOGGLE into one of the other two first.
inline constexpr int TVE_COLLAPSE = 1, TVE_EXPAND = 2, TVE_TOGGLE = 3;
// How a change came about, as the notification says.
enum TSTTreeAction { taUnknown, taByMouse, taByKeyboard };

// A tree notification: the old and new item and the action.
struct TSTTreeNotify
{
    // Selections fill both, and either may be null; expansions fill only ItemNew, deletions only
    // ItemOld.
    HTREEITEM ItemOld = nullptr, ItemNew = nullptr;
    int Action = 0;       // expand code for expansions, TSTTreeAction for selections
};

using TSTTreeExpandedItem = std::function<void(TSTCustomTreeView *Sender, const TSTTreeNotify &ItemData)>;
using TSTTreeExpandingItem = std::function<void(TSTCustomTreeView *Sender, const TSTTreeNotify &ItemData, bool &AResult)>;
using TSTGetInfoTip = std::function<void(TSTCustomTreeView *Sender, HTREEITEM Item, QString &Tip)>;
using TSTTreeContextMenuEvent = std::function<void(QObject *Sender, HTREEITEM hItem, QPoint Pos)>;

// Keeps no copy of the items: values are read from and written to the item itself. Most getters
// accept a null handle and answer with an empty value, 0 or -1.
class TBaseTVItems
{
public:
    explicit TBaseTVItems(TSTCustomTreeView *Owner) : m_owner(Owner) {}
    virtual ~TBaseTVItems();
    // A null Parent makes a top-level item. InsertAfter must be a sibling-to-be, or the item is
    // added last.
    HTREEITEM AddItem(HTREEITEM Parent, HTREEITEM InsertAfter, const QString &Text, int ImageIndex, int SelectedIndex,
                      bool HasChildren, quintptr Data);
    bool DeleteItem(HTREEITEM Item);
    void DeleteAll();
    // Expand code TVE_COLLAPSE, TVE_EXPAND or TVE_TOGGLE; false when refused.
    bool ExpandItem(HTREEITEM Item, int Code);
    QString GetCaption(HTREEITEM Item) const;
    void SetCaption(HTREEITEM Item, const QString &Text);
    bool GetHasChildren(HTREEITEM Item) const;
    void SetHasChildren(HTREEITEM Item, bool Value);
    int GetImageIndex(HTREEITEM Item) const;
    void SetImageIndex(HTREEITEM Item, int Value);
    int GetImageSelected(HTREEITEM Item) const;
    void SetImageSelected(HTREEITEM Item, int Value);
    int GetImageOverlay(HTREEITEM Item) const;
    void SetImageOverlay(HTREEITEM Item, int Value);
    int GetStateIndex(HTREEITEM Item) const;
    void SetStateIndex(HTREEITEM Item, int Value);
    // Returns only the bits under Mask, unshifted.
    quint32 GetState(HTREEITEM Item, quint32 Mask) const;
    void SetState(HTREEITEM Item, quint32 Mask, quint32 State);
    quintptr GetOwnerData(HTREEITEM Item) const;
    void SetOwnerData(HTREEITEM Item, quintptr Data);
    HTREEITEM GetSelected() const;
    void SetSelected(HTREEITEM Item);
    bool SetSelectItem(HTREEITEM Item, int Code);
    HTREEITEM GetDropTarget() const;
    void SetDropTarget(HTREEITEM Item);
    virtual HTREEITEM GetItemAt(int X, int Y) const;
    // Forwards to the overload with two numbers, so a subclass that changes the hit test needs to
    // override only that one.
    virtual HTREEITEM GetItemAt(QPoint P) const { return GetItemAt(P.x(), P.y()); }
    HTREEITEM GetFirstChild(HTREEITEM Item) const;
    void Lock();
    void UnLock();

private:
    friend class TSTCustomTreeView;
    TSTCustomTreeView *m_owner;
    // Cleared when its item is deleted; otherwise it would point to freed memory.
    HTREEITEM m_dropTarget = nullptr;
};

class TSTCustomTreeView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit TSTCustomTreeView(QWidget *AOwner = nullptr);
    ~TSTCustomTreeView() override;

    // Owned by the control and deleted in its destructor.
    TBaseTVItems *Items = nullptr;

    bool GetHideSelection() const { return m_hideSelection; }
    // This and the three setters like it do nothing for an equal value; a new value deletes all
    // items with their notices, and the caller has to fill the tree again.
    void SetHideSelection(bool v) { if (v != m_hideSelection) { m_hideSelection = v; recreate(); } }
    bool GetReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v) { if (v != m_readOnly) { m_readOnly = v; recreate(); } }
    bool GetBorderStyleSingle() const { return m_border; }
    void SetBorderStyleSingle(bool v) { if (v != m_border) { m_border = v; recreate(); } }
    TSTTreeStyles GetTreeStyle() const { return m_treeStyle; }
    void SetTreeStyle(TSTTreeStyles v) { if (v != m_treeStyle) { m_treeStyle = v; recreate(); } }
    // Counts the rebuilds, so a caller can tell whether handles it stored earlier have gone.
    int Recreations() const { return m_recreations; }
    void SetNormalImageList(const TdfsSystemImageList *List);
    void SetStateImageList(const TdfsSystemImageList *List) { m_stateImages = List; }
    // Pair each Lock with an UnLock; painting stays off until the last one.
    virtual void Lock();
    virtual void UnLock();
    // True while a click, key or menu request is being handled, so a handler can tell the user's
    // changes from those of code.
    bool UserAction() const { return m_userAction; }

    // OnDeleteItem runs while the item is still alive, the last chance to free what its data value
    // refers to.
    TSTTreeExpandedItem OnChangedItem, OnDeleteItem, OnExpandedItem;
    // AResult arrives as true; setting it to false refuses the change.
    TSTTreeExpandingItem OnChangingItem, OnExpandingItem;
    TSTTreeContextMenuEvent OnContextMenu;
    TSTGetInfoTip OnGetInfoTip;
    std::function<void(QObject *Sender)> OnDblClick, OnChangeActive, OnRealCreateHandle;

protected:
    friend class TBaseTVItems;
    // An override replaces the handler call, so it should call the base method if the matching
    // handler is still to run.
    virtual void DoContextMenu(QPoint Pos, HTREEITEM Item);
    virtual void DoItemChanged(const TSTTreeNotify &N);
    virtual bool DoItemChanging(const TSTTreeNotify &N);
    virtual void DoItemDelete(const TSTTreeNotify &N);
    virtual void DoItemExpanded(const TSTTreeNotify &N);
    virtual bool DoItemExpanding(const TSTTreeNotify &N);
    virtual void DoItemInfoTip(HTREEITEM Item, QString &Tip);
    virtual TBaseTVItems *GetClassItems() { return new TBaseTVItems(this); }

    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool viewportEvent(QEvent *e) override;
    QModelIndex moveCursor(CursorAction a, Qt::KeyboardModifiers m) override;

    bool m_userAction = false;

private:
    void recreate();
    void deleteNotify(HTREEITEM Item);
    bool changeSelection(HTREEITEM Item, int Action);
    bool m_hideSelection = false, m_readOnly = false, m_border = true, m_destroying = false;
    // m_handleReported limits OnRealCreateHandle to one call per rebuild; m_inSelect marks a
    // selection that changeSelection reports itself.
    bool m_handleReported = false, m_inSelect = false;
    TSTTreeStyles m_treeStyle = 0;
    int m_recreations = 0;
    int m_lock = 0;
    // Borrowed pointers: the control never deletes the lists.
    const TdfsSystemImageList *m_images = nullptr, *m_stateImages = nullptr;
};

class TSTTreeView : public TSTCustomTreeView
{
    Q_OBJECT
public:
    using TSTCustomTreeView::TSTCustomTreeView;
};
