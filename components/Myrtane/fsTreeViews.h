#pragma once
// fsTreeViews: an edit box with a button at its right that drops down a
// resizable tree below (or above) it. The user picks a node in the tree; the
// edit shows the node's icon and caption.
//
//   TfsTreeViewCombo      the edit: paints the selected node, owns the drop-down
//   TCustomPopupWindow    the drop-down window (a popup: it takes no activation
//                         and closes when the user clicks elsewhere)
//   TfsCustomTreeView     tree with right-click select, tooltip callback and a
//                         changing event that may refuse a new current node
//   TCustomComboTreeView  the tree inside the drop-down, with the bottom strip
//                         (an optional button and the size grip)

#include <QtWidgets/QFrame>
#include <QtWidgets/QTreeWidget>

#include <functional>

class QAbstractButton;
class QSizeGrip;
class QToolButton;

enum TDropDownAlign { daLeft = 0, daRight = 1 };
enum TGlyphKind { gkCustom = 0, gkDropDown = 1 };
enum TComboNCButton { ncbPush = 0, ncbPushCheck = 1, ncbCheck = 2, ncb3State = 3 };
enum TCheckBoxState { cbUnchecked = 0, cbChecked = 1, cbGrayed = 2 };

class TfsCustomTreeView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit TfsCustomTreeView(QWidget *parent = nullptr);

    bool TVRightClickSelect = false;
    // The tooltip of the node under the mouse: starts as its caption.
    std::function<void(QObject *Sender, QTreeWidgetItem *Node, QString &ToolTip)> TVOnToolTips;
    // Before Node becomes current (null: no node); AllowChange comes in true.
    std::function<void(QObject *Sender, QTreeWidgetItem *Node, bool &AllowChange)> TVOnChanging;
    // After Node became current.
    std::function<void(QObject *Sender, QTreeWidgetItem *Node)> TVOnChange;
    // Whether Node can ever become current (a projects tree's folders cannot):
    // the arrow keys, Page Up/Down, Home and End pass over the rows that
    // cannot, into collapsed ones too, so that each key press moves to the
    // next row that can be chosen. None: every row can.
    std::function<bool(QTreeWidgetItem *Node)> TVCanSelect;

    // Makes Node current through the changing rules; false when refused.
    bool SelectNode(QTreeWidgetItem *Node);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    // After a change was allowed and handled.
    virtual void nodeChanged(QTreeWidgetItem *) {}

private:
    bool m_reverting = false;
};

class TCustomComboTreeView : public TfsCustomTreeView
{
    Q_OBJECT
public:
    explicit TCustomComboTreeView(class TfsTreeViewCombo *combo);

    // The width the shown names need (indentation and icons included).
    int NamesWidth() const { return sizeHintForColumn(0); }
    // The height of a shown row.
    int rowHeightOf(const QModelIndex &Index) const { return rowHeight(Index); }

    // The bottom strip's button.
    int NCButtonLeft() const { return m_ncLeft; }
    void SetNCButtonLeft(int value);
    int NCButtonWidth() const { return m_ncWidth; }
    void SetNCButtonWidth(int value);
    TComboNCButton NCButtonStyle() const { return m_ncStyle; }
    void SetNCButtonStyle(TComboNCButton value);
    TCheckBoxState NCButtonState() const { return m_ncState; }
    // Keeps only the states the style can show.
    void SetNCButtonState(TCheckBoxState value);
    QString NCButtonCaption() const { return m_ncCaption; }
    void SetNCButtonCaption(const QString &value);
    bool NCButtonVisible() const { return m_ncVisible; }
    void SetNCButtonVisible(bool value);
    std::function<void(QObject *Sender)> OnNCButtonDown, OnNCButtonClick;

    // The state a style keeps of a requested state, and the state after a click.
    static TCheckBoxState AllowedState(TComboNCButton style, TCheckBoxState state);
    static TCheckBoxState NextState(TComboNCButton style, TCheckBoxState state);

    // The strip below the tree (built by the popup window around the tree).
    QWidget *Strip() const { return m_strip; }
    QAbstractButton *NCButton() const { return m_ncButton; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void nodeChanged(QTreeWidgetItem *node) override;

private:
    void rebuildButton();
    void applyButton();

    TfsTreeViewCombo *m_combo;
    bool m_leftDown = false;
    int m_ncLeft = 2, m_ncWidth = 26;
    TComboNCButton m_ncStyle = ncbPush;
    TCheckBoxState m_ncState = cbUnchecked;
    QString m_ncCaption;
    bool m_ncVisible = true;
    QWidget *m_strip = nullptr;
    QAbstractButton *m_ncButton = nullptr;
    QSizeGrip *m_grip = nullptr;
};

class TCustomPopupWindow : public QFrame
{
    Q_OBJECT
public:
    explicit TCustomPopupWindow(TfsTreeViewCombo *combo);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    TfsTreeViewCombo *m_combo;
};

class TfsTreeViewCombo : public QFrame
{
    Q_OBJECT
public:
    explicit TfsTreeViewCombo(QWidget *parent = nullptr);
    ~TfsTreeViewCombo() override;

    TCustomComboTreeView *GetTreeView() const { return m_tree; }
    TCustomPopupWindow *PopupWindow() const { return m_popup; }
    QToolButton *Button() const { return m_button; }

    QString DisplayEmpty;
    bool ReadOnly = true;
    TDropDownAlign DropDownAlign = daLeft;
    static constexpr int kDesignDropDownHeight = 100;
    int DropDownHeight = kDesignDropDownHeight;
    int DropDownWidth = 0;
    TGlyphKind GlyphKind = gkDropDown;
    QKeySequence ButtonShortCut;
    std::function<void(QObject *Sender)> OnDropDown;

    int ButtonWidth() const;
    void SetButtonWidth(int value);
    bool ButtonVisible() const;
    void SetButtonVisible(bool value);

    bool DroppedDown() const { return m_droppedDown; }
    void DropDown();
    // Accept makes no difference: the node chosen in the tree stays chosen.
    void CloseUp(bool Accept);
    // The edit's text: the selected node's caption, empty without one.
    QString Text() const;
    // Takes the text from the tree's current node (after captions changed).
    void selectionChanged();
    // The list's size is the user's (DropDownWidth and DropDownHeight exactly):
    // set when the user sizes the list with its grip, or by the owner for a
    // size it kept. Otherwise the list opens at least that large, wide enough
    // for its longest name and, while DropDownHeight is the design's 100,
    // high enough for all its rows, those of closed folders too (at least
    // kMinAutoRows, at most kAutoRows of them).
    bool UserSized() const { return m_userSized; }
    void SetUserSized(bool Value) { m_userSized = Value; }
    static constexpr int kMinAutoRows = 8;
    static constexpr int kAutoRows = 15;

    // Where a drop-down of size (w, h) opens for an edit at editRect (global
    // coordinates) on a screen of the given geometry.
    static QRect DropDownRect(const QRect &editRect, const QRect &screen, int w, int h, TDropDownAlign align);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class TCustomPopupWindow;
    friend class TCustomComboTreeView;
    // Where the name is drawn, the name as drawn there (cut with "..." when
    // too long), and the tip that then shows it whole.
    QRect textRect() const;
    QString shownText() const;
    void updateTip();
    void popupHidden();
    // A size the user gave the open list with its grip becomes DropDownWidth
    // and DropDownHeight.
    void takeUserSize();
    // The height the list's rows need (kMinAutoRows to kAutoRows of them).
    int rowsHeight() const;

    TCustomPopupWindow *m_popup;
    TCustomComboTreeView *m_tree;
    QToolButton *m_button;
    bool m_droppedDown = false;
    bool m_shownOnce = false;
    bool m_userSized = false; // the list's size is the user's (DropDownWidth/Height)
    QSize m_openedSize;       // the list's size when it last opened
    QString m_text;
};
