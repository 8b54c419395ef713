#pragma once
// The package's list control. The Qt model behind the view plays the part of
// the list window: it holds the rows (text, image, 32-bit data, state bits,
// sub-item texts) and nothing else keeps a copy. Items, sub-items and columns
// are reached through the three companion objects, every operation one call
// into that store. In owner-data mode the store holds only a row count and
// asks the control (DoDispInfo) for each text, image and data value.

#include <QtCore/QAbstractTableModel>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtGui/QColor>
#include <QtCore/QStringList>
#include <QtWidgets/QTreeView>

#include <functional>
#include <stdexcept>
#include <vector>

class TdfsSystemImageList;
class TSTCustomListView;

enum TSTListStyle { GridLines, SubItemImages, CheckBoxes, TrackSelect, FullRowSelect, OneClickActivate,
                    TwoClickActivate, FlatScrollBars, Regional, InfoTip, UnderLineHot, UnderLinaCold,
                    MultiWorkAreas, LabelTip };
using TSTListStyles = quint16;  // bit n = TSTListStyle n
enum TSTListHeaderStyle { hsButtons, hsFilterBar, hsHottrack, hsDragDrop, hsFullDrag };
using TSTListHeaderStyles = quint8;
enum TSTListHeaderBitmap { hbNone, hbUp, hbDown };
enum TSTAutoSizeStyle { auNone, auMinimum, auMaximum };
enum TBorderStyle { bsNone, bsSingle };
enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum TIconArrangement { iaTop, iaLeft };
enum TListArrangement { arAlignBottom, arAlignLeft, arAlignRight, arAlignTop, arDefault, arSnapToGrid };
// How the icon and small-icon views place their items.
struct TIconOptions
{
    TIconArrangement Arrangement = iaTop;  // iaLeft: in columns from the left
    bool AutoArrange = false;
    bool WrapText = true;
};
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// Item state bits as the list keeps them.
inline constexpr quint32 LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2, LVIS_DROPHILITED = 0x8,
                         LVIS_OVERLAYMASK = 0x0F00, LVIS_STATEIMAGEMASK = 0xF000;
// The extended style word: LVS_EX_HEADERDRAGDROP and one flag per ListStyle member.
quint32 ListExStyleWord(TSTListStyles Styles);

// The system's error text for a code, as the list's exception shows it.
QString SystemErrorText(quint32 Code);

class TSTListException : public std::runtime_error
{
public:
    // With ErrorCode 0 the message stays empty.
    TSTListException(const QString &Format, int Arg, quint32 ErrorCode);
    quint32 ErrorCode;
};

// What a display request carries (sub-item 0 unless said).
struct TSTListDispInfo
{
    int Item = -1, SubItem = 0;
    bool WantText = true, WantImage = true, WantData = true;
    QString Text;
    int Image = -1;
    quintptr Data = 0;
};

// An item change as the notification gives it.
struct TSTListItemChange
{
    int Item = -1;
    quint32 OldState = 0, NewState = 0;
    quint32 Mask = 8;  // LVIF_STATE
};

using TSTChangedItem = std::function<void(TSTCustomListView *Sender, const TSTListItemChange &ItemData)>;
using TSTListChangingItem = std::function<void(TSTCustomListView *Sender, const TSTListItemChange &ItemData, bool &Result)>;
using TSTSelectItem = std::function<void(TSTCustomListView *Sender, const TSTListItemChange &ItemData, bool Selected)>;
using TSTDeleteItem = std::function<void(TSTCustomListView *Sender, int IndexItem)>;
using TSTListColumnClick = std::function<void(TSTCustomListView *Sender, int ColumnIndex)>;
using TSTListContextMenu = std::function<void(QObject *Sender, int ItemIndex, QPoint Pos)>;
using TSTListItemActivate = std::function<void(QObject *Sender, int Item)>;
using TSTListCompareEvent = std::function<int(TSTCustomListView *STList, quintptr Item1, quintptr Item2)>;
using TSTListDataHintEvent = std::function<void(TSTCustomListView *Sender, int StartIndex, int EndIndex)>;
using TSTListDispInfoEvent = std::function<void(TSTCustomListView *Sender, TSTListDispInfo &DispInfo)>;
// Custom-draw stages.
inline constexpr quint32 CDDS_ITEMPREPAINT = 0x10001, CDDS_SUBITEMPREPAINT = 0x30001;
// What a custom-draw event reads and may change while an item or a sub-item
// is painted (the list's DrawData()): the painter and rectangle to draw in
// itself, and the colours the default painting then uses (invalid: the
// list's own). An event that paints everything itself answers AResult
// false, and the default painting is skipped.
struct TSTListDrawData
{
    quint32 Stage = CDDS_ITEMPREPAINT;
    int Item = -1, SubItem = 0;
    class QPainter *Canvas = nullptr;
    QRect Rect;
    bool Selected = false;
    QColor TextColor, TextBkColor;
};
using TSTListCustomDraw = std::function<void(TSTCustomListView *Sender, int Item, int SubItem, bool &AResult)>;
using TSTListEdit = std::function<void(TSTCustomListView *Sender, int Item, QString &Text, bool &Result)>;
using TSTListUpdateColumns = std::function<void(TSTCustomListView *Sender)>;
using TSTListDragDrop = std::function<void(TSTCustomListView *Sender, QObject *Source, int Item)>;

class TBaseLVItems
{
public:
    explicit TBaseLVItems(TSTCustomListView *Owner) : m_owner(Owner) {}
    virtual ~TBaseLVItems();
    int AddItem(const QString *Text, int Image, quintptr Data);
    int AddItem(const QString &Text, int Image, quintptr Data) { return AddItem(&Text, Image, Data); }
    bool AddItems(const QStringList &List, int Image);
    bool DeleteItem(int Index);
    void DeleteAll();
    QString GetCaption(int Index) const;
    void SetCaption(int Index, const QString &Text);
    int GetImageIndex(int Index) const;
    void SetImageIndex(int Index, int Image);
    quintptr GetOwnerData(int Index) const;
    void SetOwnerData(int Index, quintptr Data);
    quint32 GetState(int Index, quint32 Mask) const;
    void SetState(int Index, quint32 Mask, quint32 State);
    int GetStateIndex(int Index) const;
    void SetStateIndex(int Index, int Value);
    int GetOverlayIndex(int Index) const;
    void SetOverlayIndex(int Index, int Value);
    bool GetChecked(int Index) const;
    void SetChecked(int Index, bool Value);
    int GetSelected() const;
    int GetSelCount() const;
    void SetSelected(int Index);
    int GetDropTarget() const;
    void SetDropTarget(int Index);
    virtual int GetItemAt(int X, int Y) const;
    virtual int GetItemAt(QPoint Point) const { return GetItemAt(Point.x(), Point.y()); }
    void Sort();
    void SortEx();
    void Lock();
    void UnLock();
    int Count = 0;

private:
    friend class TSTCustomListView;
    TSTCustomListView *m_owner;
};

class TBaseLVSubitems
{
public:
    explicit TBaseLVSubitems(TSTCustomListView *Owner) : m_owner(Owner) {}
    virtual ~TBaseLVSubitems();
    QString GetCaption(int Item, int SubItem) const;
    void SetCaption(int Item, int SubItem, const QString &Text);
    virtual bool SetSubitems(const QString &Text, int Item, int SubItem, int Image);

private:
    friend class TSTCustomListView;
    TSTCustomListView *m_owner;
};

class TBaseLVColumns
{
public:
    struct Record
    {
        TSTAutoSizeStyle AutoSize = auNone;
        int MaxWidth = 0, MinWidth = 0;
    };
    explicit TBaseLVColumns(TSTCustomListView *Owner) : m_owner(Owner) {}
    virtual ~TBaseLVColumns();
    virtual int AddColumn(const QString &Caption, int Width, int SubItem);
    virtual int AddColumn(const QString &Caption, TAlignment Alignment, int Width, int SubItem);
    void Delete(int Index);
    void DeleteAll();
    int GetWidth(int Index) const;
    void SetWidth(int Index, int Width);
    TAlignment GetAlignment(int Index) const;
    void SetAlignment(int Index, TAlignment Value);
    TSTAutoSizeStyle GetAutoSize(int Index) const { return IsIndexExist(Index) ? m_records[size_t(Index)].AutoSize : auNone; }
    void SetAutoSize(int Index, TSTAutoSizeStyle v) { if (IsIndexExist(Index)) m_records[size_t(Index)].AutoSize = v; }
    int GetMaxWidth(int Index) const { return IsIndexExist(Index) ? m_records[size_t(Index)].MaxWidth : 0; }
    void SetMaxWidth(int Index, int v) { if (IsIndexExist(Index)) m_records[size_t(Index)].MaxWidth = v; }
    int GetMinWidth(int Index) const { return IsIndexExist(Index) ? m_records[size_t(Index)].MinWidth : 0; }
    void SetMinWidth(int Index, int v) { if (IsIndexExist(Index)) m_records[size_t(Index)].MinWidth = v; }
    void SetAutoSizeAll(bool Value) { AutoSizeAll = Value; }
    TSTListHeaderBitmap GetSortBitmap(int Index) const;
    void SetSortBitmap(int Index, TSTListHeaderBitmap Value);
    TSTListHeaderStyles GetStyle() const;
    void SetStyle(TSTListHeaderStyles Styles);
    // Column indexes in display order; Count, 0 on failure.
    int GetOrderArray(std::vector<int> &A) const;
    QString GetCaption(int Index) const;
    // Fits the columns to the client width.
    void Update();
    // The same against a given client width (the fitting rule alone).
    void UpdateTo(int ClientWidth);
    bool IsIndexExist(int Index) const { return Index >= 0 && Index < Count; }
    void Lock();
    void UnLock();

    int Count = 0;
    bool AutoSizeAll = false;

private:
    friend class TSTCustomListView;
    friend class TSTListStore;
    TSTCustomListView *m_owner;
    std::vector<Record> m_records;
    std::vector<QString> m_captions;
    std::vector<TAlignment> m_align;
    int m_sortColumn = -1;
    TSTListHeaderBitmap m_sortGlyph = hbNone;
};

class TSTListStore;

class TSTCustomListView : public QTreeView
{
    Q_OBJECT
public:
    explicit TSTCustomListView(QWidget *AOwner = nullptr);
    ~TSTCustomListView() override;
    void setVisible(bool v) override;

    TBaseLVItems *Items = nullptr;
    TBaseLVColumns *Columns = nullptr;
    TBaseLVSubitems *SubItems = nullptr;

    // ---- style properties ------------------------------------------------------
    TBorderStyle GetBorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TBorderStyle v);
    bool GetHideSelection() const { return m_hideSelection; }
    void SetHideSelection(bool v);
    bool GetMultiSelect() const { return m_multiSelect; }
    void SetMultiSelect(bool v);
    bool GetReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v);
    bool GetOwnerData() const { return m_ownerData; }
    void SetOwnerData(bool v);
    TSTListStyles GetListStyle() const { return m_listStyle; }
    void SetListStyle(TSTListStyles v);
    TSTListHeaderStyles GetColumnStyle() const { return m_columnStyle; }
    void SetColumnStyle(TSTListHeaderStyles v);
    TViewStyle GetViewStyle() const { return m_viewStyle; }
    // Report shows rows under the header; the icon, small-icon and list
    // views lay the items out as icons with their captions.
    void SetViewStyle(TViewStyle v);
    const TIconOptions &GetIconOptions() const { return m_iconOptions; }
    void SetIconOptions(const TIconOptions &v);
    // Lays the icons out again (the view's own order; no free positions).
    void Arrange(TListArrangement Code);
    // The view that shows the items in the current style (this one in the
    // report view); item positions are in its viewport's coordinates.
    QAbstractItemView *ActiveView() const;
    // The picture a drag of Item carries: the item as the view paints it,
    // not selected; null for no item.
    QPixmap CreateDragImage(int Item) const;
    // The running custom-draw stage, nil outside custom drawing.
    TSTListDrawData *DrawData() const { return m_drawData; }
    // The extended style word last applied.
    quint32 ExStyles() const { return m_exStyles; }
    void SetExStyles();
    // How often the list window was re-created by a style setter.
    int Recreations() const { return m_recreations; }

    void SetNormalImageList(const TdfsSystemImageList *List);
    const TdfsSystemImageList *GetNormalImageList() const { return m_small; }
    void SetLargeImageList(const TdfsSystemImageList *List) { m_large = List; }
    const TdfsSystemImageList *GetLargeImageList() const { return m_large; }
    void SetStateImageList(const TdfsSystemImageList *List) { m_state = List; }
    const TdfsSystemImageList *GetStateImageList() const { return m_state; }
    void SetBkColor(QColor Color);
    void SetTextColor(QColor Color);

    // Owner data: the number of rows the list asks data for.
    void SetItemCount(int Count);
    void SortItem();
    void SortOwnerData();
    virtual void Lock();
    virtual void UnLock();
    int LockCount() const { return m_lock; }
    // The label editor while a label edit is open, else nil.
    virtual QWidget *GetEditHandle() const;
    // The width the columns are fitted to.
    int ClientWidth() const;

    // ---- events -------------------------------------------------------------
    TSTListEdit OnBeginEdit, OnEndEdit;
    std::function<void(QObject *Sender)> OnChangeActive, OnRealCreateHandle;
    TSTChangedItem OnChangedItem;
    TSTListChangingItem OnChangingItem;
    TSTListColumnClick OnColumnClick;
    TSTListCompareEvent OnCompare;
    TSTListContextMenu OnContextMenu;
    TSTListCustomDraw OnCustomDrawItem, OnCustomDrawSubItem;
    TSTListDataHintEvent OnDataHint;
    TSTListItemActivate OnDblClick;
    TSTDeleteItem OnDeleteItem, OnInsertItem;
    TSTListDispInfoEvent OnDispInfo;
    TSTSelectItem OnSelectItem;
    TSTListUpdateColumns OnUpdateColumns;
    // The width a column added to the list takes: Width as the adder asks,
    // or what the list's owner keeps for a column of that caption.
    std::function<int(const QString &Caption, int Width)> OnColumnWidth;
    // A column was made wider or narrower other than by the list's own
    // fitting and adding (a divider dragged, a header section resized).
    std::function<void(const QString &Caption, int Width)> OnColumnResized;
    // Drag and drop: may Source's drag be dropped on Item (-1 = empty space), and the drop.
    std::function<void(TSTCustomListView *Sender, QObject *Source, int Item, bool &Accept)> OnDragOver;
    TSTListDragDrop OnDragDrop;

    // The list that started the running drag, nil when none.
    static TSTCustomListView *DragSource();
    int DragItem() const { return m_dragItem; }
    // A drop of Source's drag at Pos (client coordinates), as the drop message runs it.
    bool DropFrom(TSTCustomListView *Source, QPoint Pos);

protected:
    friend class TBaseLVItems;
    friend class TBaseLVSubitems;
    friend class TBaseLVColumns;
    friend class TSTListStore;

    virtual bool DoBeginEdit(int Item, QString &Text);
    virtual void DoColumnClick(int Column);
    virtual void DoContextMenu(QPoint Pos, int Item);
    // Query mode answers whether the event is assigned without calling it.
    virtual bool DoCustomDrawItem(int Item, bool Query);
    virtual bool DoCustomDrawSubItem(int Item, int SubItem, bool Query);
    virtual bool DoDataHint(int From, int To);
    virtual void DoDblClick(int Item);
    virtual void DoDeleteItem(int Item);
    virtual void DoDispInfo(TSTListDispInfo &DispInfo);
    virtual bool DoDragOver(QObject *Source, int X, int Y, bool Accepted);
    virtual bool DoEndEdit(int Item, QString &Text);
    virtual void DoInsertItem(int Item);
    virtual void DoItemChanged(const TSTListItemChange &Change);
    virtual bool DoItemChanging(const TSTListItemChange &Change);
    virtual void DoItemSelected(const TSTListItemChange &Change, bool Selected);
    virtual void DoKeyDown(int Key) {}
    virtual TBaseLVItems *GetClassItems() { return new TBaseLVItems(this); }
    virtual TBaseLVColumns *GetClassColumns() { return new TBaseLVColumns(this); }
    virtual TBaseLVSubitems *GetClassSubItems() { return new TBaseLVSubitems(this); }

    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dragLeaveEvent(QDragLeaveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void startDrag(Qt::DropActions) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    TSTListStore *m_store = nullptr;

private:
    void recreate();
    void applySelectionMode();
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

    TBorderStyle m_borderStyle = bsSingle;
    bool m_hideSelection = true, m_multiSelect = false, m_readOnly = false, m_ownerData = false;
    TSTListStyles m_listStyle = 0;
    TSTListHeaderStyles m_columnStyle = 0;
    TViewStyle m_viewStyle = vsIcon;
    quint32 m_exStyles = 0;
    int m_recreations = 0;
    int m_lock = 0;
    int m_dragItem = -1;
    int m_lastDropTarget = -1;
    bool m_handleReported = false;
    bool m_destroying = false;
    bool m_syncingSelection = false;
    bool m_visibleChanged = false, m_everShown = false, m_fitting = false;
    int m_fittedWidth = -1;
    QWidget *m_editor = nullptr;
    QPoint m_pressPos;
    const TdfsSystemImageList *m_small = nullptr, *m_large = nullptr, *m_state = nullptr;
    TIconOptions m_iconOptions;
    class TSTListIconView *m_iconView = nullptr;
    void applyViewStyle();
    // Custom drawing: the stage being drawn, and for the cells of the row
    // being painted whether sub-item stages run and the item's colours.
    mutable TSTListDrawData *m_drawData = nullptr;
    mutable bool m_subItemStages = false;
    mutable QColor m_rowText, m_rowTextBk;
    friend class TSTListEditDelegate;
    friend class TSTListIconView;
};

// The list with its properties and events published for forms.
class TSTListView : public TSTCustomListView
{
    Q_OBJECT
public:
    using TSTCustomListView::TSTCustomListView;
};
