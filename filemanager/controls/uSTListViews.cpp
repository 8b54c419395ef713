/*
 * Gives Qt's tree view the rows, columns and state bits of a Windows list control. One table model
 * holds the rows, or asks the owner for them in owner-data mode, and the report view and an
 * overlaid icon view both draw from it with a shared selection and delegate. Item, sub-item and
 * column helpers edit the model and report to the control's notification methods, whose defaults
 * call the owner's callbacks. Selection lives both in Qt's selection model and in each row's state
 * bits; selectionChanged carries user changes to the bits, and SetState carries program changes to
 * Qt.
 */
#include "filemanager/controls/uSTListViews.h"

#include "filemanager/controls/STSystemImageList.h"

#include <QtCore/QMimeData>
#include <QtGui/QDrag>
#include <QtGui/QFocusEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {
// Bit i of a style set picks entry i, so the table needs an entry for each place up to LabelTip.
// 0x10 is left out because ListExStyleWord adds it to every word: style bit 3 gives 0x8, style bit
// 4 gives 0x20.
constexpr quint32 kExFlags[] = {0x1, 0x2, 0x4, 0x8, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000};
constexpr quint32 LVS_EX_HEADERDRAGDROP = 0x10;
const char *const kDragMime = "application/x-zembra-list-items";
// Non-null only while startDrag is inside QDrag::exec. The drop handlers read it to learn which
// list the rows come from, since the mime data does not name the list.
TSTCustomListView *s_dragSource = nullptr;
}

quint32 ListExStyleWord(TSTListStyles Styles)
{
    quint32 w = LVS_EX_HEADERDRAGDROP;
    for (int i = 0; i <= LabelTip; ++i)
        if (Styles & (1u << i))
            w |= kExFlags[i];
    return w;
}

QString SystemErrorText(quint32 Code)
{
    return QStringLiteral("System Error.  Code: %1.\r\n%2").arg(Code).arg(QString::fromLocal8Bit(std::strerror(int(Code))));
}

// Builds the text before the std::runtime_error base is constructed. A code of 0 gives an empty
// message whatever the format says, so a caller that wants its text shown must pass a nonzero
// code.
static std::string listMessage(const QString &Format, int Arg, quint32 ErrorCode)
{
    if (ErrorCode == 0)
        return std::string();
    const QString text = QString(Format).replace(QStringLiteral("%d"), QString::number(Arg))
                         + QStringLiteral("System message - ") + SystemErrorText(ErrorCode);
    return text.toStdString();
}

TSTListException::TSTListException(const QString &Format, int Arg, quint32 Code)
    : std::runtime_error(listMessage(Format, Arg, Code)), ErrorCode(Code)
{
}

// ---- the store: what the list window holds ----------------------------------------

class TSTListStore : public QAbstractTableModel
{
public:
    // One row in normal mode; in owner-data mode the vector of these stays unused. Sub-item n is
    // kept at sub[n - 1] and subImage[n - 1], because column 0 lives in text and image. The two
    // vectors may be shorter than the column count, and a missing entry reads as empty text or
    // image -1.
    struct Row
    {
        QString text;
        bool hasText = false;
        int image = -1;
        quintptr data = 0;
        // Win32 item state word: selection, focus and drop highlight bits, the overlay index plus
        // one in bits 8 to 11, and the state image index plus one in bits 12 to 15.
        quint32 state = 0;
        std::vector<QString> sub;
        std::vector<int> subImage;
    };
    explicit TSTListStore(TSTCustomListView *owner) : QAbstractTableModel(owner), m_owner(owner) {}

    int rowCount(const QModelIndex &p = QModelIndex()) const override
    {
        // A table has no children, so a valid parent must report 0 rows; otherwise the tree view
        // would look for nested rows under each item.
        return p.isValid() ? 0 : (m_owner->GetOwnerData() ? m_ownerCount : int(rows.size()));
    }
    int columnCount(const QModelIndex &p = QModelIndex()) const override
    {
        // At least one column is reported even before the owner adds any, so the captions in
        // column 0 can be shown. Columns is tested for null because its destructor clears the
        // pointer while this model still exists.
        return p.isValid() ? 0 : std::max(1, m_owner->Columns ? m_owner->Columns->Count : 0);
    }
    // Draws on its own copy of the pixmap, which Qt detaches on the first paint, so the picture
    // kept by the image list does not gain an arrow.
    static QPixmap withLinkArrow(QPixmap icon)
    {
        // The arrow box covers half the icon's width but is at least 7 pixels wide: 8 for a 16
        // pixel icon, 16 for a 32 pixel one.
        const int side = std::max(7, icon.width() / 2);
        QPainter p(&icon);
        const QRect box(0, icon.height() - side, side, side);
        p.fillRect(box, Qt::white);
        p.setPen(Qt::black);
        p.drawRect(box.adjusted(0, 0, -1, -1));
        // For a 16 by 16 icon the box is 8 pixels square with its top at 8, so the shaft runs from
        // (2, 14) up to (5, 10), and the two head strokes go 2 pixels left and 2 pixels down from
        // that tip.
        const QPoint from(box.left() + 2, box.bottom() - 1), to(box.right() - 2, box.top() + 2);
        p.drawLine(from, to);
        p.drawLine(to, to + QPoint(-side / 3, 0));
        p.drawLine(to, to + QPoint(0, side / 3));
        return icon;
    }

    QVariant data(const QModelIndex &i, int role) const override
    {
        if (!i.isValid())
            return QVariant();
        const int r = i.row(), c = i.column();
        int image = -1;
        QString text;
        if (m_owner->GetOwnerData()) {
            // Other roles are turned away before the owner is asked, so the owner's handler runs
            // only for text or picture requests and not for fonts, tooltips and the like that a
            // paint also queries.
            if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::EditRole)
                return QVariant();
            TSTListDispInfo d;
            d.Item = r;
            d.SubItem = c;
            // Each request asks for just the part the role needs, which spares the owner from
            // looking up a picture when only the text is wanted, and the other way round.
            d.WantText = role != Qt::DecorationRole;
            d.WantImage = role == Qt::DecorationRole;
            d.WantData = false;
            m_owner->DoDispInfo(d);
            text = d.Text;
            image = d.Image;
        } else {
            // The column needs no check of its own here: a row with fewer sub-items than there are
            // columns falls back to an empty text or image -1 below.
            if (r >= int(rows.size()))
                return QVariant();
            const Row &row = rows[size_t(r)];
            text = c == 0 ? row.text : (size_t(c - 1) < row.sub.size() ? row.sub[size_t(c - 1)] : QString());
            image = c == 0 ? row.image : (size_t(c - 1) < row.subImage.size() ? row.subImage[size_t(c - 1)] : -1);
        }
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return text;
        case Qt::DecorationRole: {
            // The icon view shows the large images when it has them.
            const TdfsSystemImageList *images =
                m_owner->m_viewStyle == vsIcon && m_owner->m_large ? m_owner->m_large : m_owner->m_small;
            if (image < 0 || !images)
                return QVariant();
            // Overlay 1 (a link) puts the link arrow over the picture's
            // lower-left corner; the image list has no other overlays.
            if (c == 0 && !m_owner->GetOwnerData() && r < int(rows.size())
                && ((rows[size_t(r)].state & LVIS_OVERLAYMASK) >> 8) == 2)
                return withLinkArrow(images->Pixmap(image));
            return images->Pixmap(image);
        }
        case Qt::TextAlignmentRole:
            if (m_owner->Columns && m_owner->Columns->IsIndexExist(c)) {
                const TAlignment a = m_owner->Columns->m_align[size_t(c)];
                return int((a == taRightJustify ? Qt::AlignRight : a == taCenter ? Qt::AlignHCenter : Qt::AlignLeft)
                           | Qt::AlignVCenter);
            }
            return QVariant();
        case Qt::CheckStateRole:
            // State image index 1 means checked and is stored as 2 in the shifted field. Any other
            // value, including 0 for a row without a state image, shows as unchecked.
            if (c == 0 && (m_owner->GetListStyle() & (1u << CheckBoxes)) && r < int(rows.size()))
                return ((rows[size_t(r)].state & LVIS_STATEIMAGEMASK) >> 12) == 2 ? Qt::Checked : Qt::Unchecked;
            return QVariant();
        default:
            return QVariant();
        }
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || !m_owner->Columns || !m_owner->Columns->IsIndexExist(s))
            return QVariant();
        if (role == Qt::DisplayRole)
            return m_owner->Columns->m_captions[size_t(s)];
        return QVariant();
    }
    Qt::ItemFlags flags(const QModelIndex &i) const override
    {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
        // Editing is offered for the caption column alone. This flag is only the first gate: the
        // delegate still asks DoBeginEdit before an editor opens.
        if (!m_owner->GetReadOnly() && i.column() == 0)
            f |= Qt::ItemIsEditable;
        if (m_owner->GetListStyle() & (1u << CheckBoxes))
            f |= Qt::ItemIsUserCheckable;
        return f;
    }
    // Commits what the view's user did. An edited label goes through DoEndEdit first, which may
    // refuse it or change the text through the reference, and a check mark goes through SetChecked
    // and so through the usual changing and changed notifications.
    bool setData(const QModelIndex &i, const QVariant &v, int role) override
    {
        if (!i.isValid() || i.column() != 0)
            return false;
        if (role == Qt::EditRole) {
            QString text = v.toString();
            if (!m_owner->DoEndEdit(i.row(), text))
                return false;
            // An owner-data list keeps no captions, so there the new text reaches only the
            // DoEndEdit handler, whose owner has to store it for the next DoDispInfo.
            if (!m_owner->GetOwnerData())
                m_owner->Items->SetCaption(i.row(), text);
            return true;
        }
        if (role == Qt::CheckStateRole) {
            m_owner->Items->SetChecked(i.row(), v.toInt() == Qt::Checked);
            return true;
        }
        return false;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    QStringList mimeTypes() const override { return {QString::fromLatin1(kDragMime)}; }

    void changedRow(int r) { emit dataChanged(index(r, 0), index(r, columnCount() - 1)); }
    void resetAll() { beginResetModel(); endResetModel(); }
    // The row must go in between the begin and end calls, which let the attached views and the
    // selection model shift their indexes. The caller guarantees that r lies between 0 and the
    // present row count.
    void insertAt(int r, Row row)
    {
        beginInsertRows(QModelIndex(), r, r);
        rows.insert(rows.begin() + r, std::move(row));
        endInsertRows();
    }
    void removeAt(int r)
    {
        beginRemoveRows(QModelIndex(), r, r);
        rows.erase(rows.begin() + r);
        endRemoveRows();
    }
    // Sets how many rows the owner will supply, with negative counts taken as 0. The remembered
    // state bits are dropped because they are keyed by row number, and after a new count the same
    // number may stand for another item.
    void setOwnerCount(int n)
    {
        beginResetModel();
        m_ownerCount = std::max(0, n);
        ownerState.clear();
        endResetModel();
    }
    void columnsChanged() { beginResetModel(); endResetModel(); }
    quint32 stateOf(int r) const
    {
        // States of owner-data rows are kept sparsely: a row without an entry reads as 0, and so
        // does an index outside the stored rows in normal mode.
        if (m_owner->GetOwnerData())
            return ownerState.value(r);
        return r >= 0 && r < int(rows.size()) ? rows[size_t(r)].state : 0;
    }
    void setStateOf(int r, quint32 s)
    {
        if (m_owner->GetOwnerData())
            ownerState[r] = s;
        else if (r >= 0 && r < int(rows.size()))
            rows[size_t(r)].state = s;
    }
    // Works in both modes, since rowCount picks either the stored rows or the owner's count.
    bool valid(int r) const { return r >= 0 && r < rowCount(); }

    // Its size has to match Items->Count outside a running insert or delete: AddItem takes Count
    // as the place to insert at, and DoInsertItem and DoDeleteItem adjust Count once the store has
    // changed.
    std::vector<Row> rows;
    QHash<int, quint32> ownerState;

private:
    TSTCustomListView *m_owner;
    int m_ownerCount = 0;
};

// The label editor: the list decides whether an edit may begin.
class TSTListEditDelegate : public QStyledItemDelegate
{
public:
    explicit TSTListEditDelegate(TSTCustomListView *list) : QStyledItemDelegate(list), m_list(list) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &o, const QModelIndex &i) const override
    {
        QString text = i.data(Qt::DisplayRole).toString();
        // A refusal returns no editor, which makes Qt drop the edit. The handler may also replace
        // the text, for example to offer a different name from the one displayed.
        if (!m_list->DoBeginEdit(i.row(), text))
            return nullptr;
        QWidget *w = QStyledItemDelegate::createEditor(parent, o, i);
        // Keeps the text DoBeginEdit settled on, because setEditorData would otherwise fill the
        // editor from the model and lose the handler's replacement.
        w->setProperty("zbInitialText", text);
        // Published for GetEditHandle while the edit is open; destroyEditor clears it so the
        // pointer does not outlive the widget.
        m_list->m_editor = w;
        return w;
    }
    void setEditorData(QWidget *e, const QModelIndex &i) const override
    {
        if (auto *le = qobject_cast<QLineEdit *>(e))
            le->setText(e->property("zbInitialText").toString());
        else
            QStyledItemDelegate::setEditorData(e, i);
    }
    void destroyEditor(QWidget *e, const QModelIndex &i) const override
    {
        // Compared first, so that the late destruction of an older editor does not clear the
        // pointer to a newer one.
        if (m_list->m_editor == e)
            m_list->m_editor = nullptr;
        QStyledItemDelegate::destroyEditor(e, i);
    }
    // Custom drawing: the report view ran the item stage for the row
    // (drawRow) and here runs the sub-item stages; the other views have only
    // the item stage, run here.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        TSTCustomListView *list = m_list;
        // The delegate serves both views. When the option names the control itself, the cell
        // belongs to the report view; otherwise it comes from the icon view, which has no
        // sub-items to draw.
        const bool report = option.widget == list;
        TSTListDrawData d;
        d.Item = index.row();
        d.SubItem = report ? index.column() : 0;
        d.Canvas = painter;
        d.Rect = option.rect;
        d.Selected = option.state & QStyle::State_Selected;
        bool doDefault = true;
        if (report) {
            // Each cell starts with the colours the row's item stage chose in drawRow, so a
            // sub-item handler that sets none inherits them.
            d.TextColor = list->m_rowText;
            d.TextBkColor = list->m_rowTextBk;
            if (list->m_subItemStages) {
                d.Stage = CDDS_SUBITEMPREPAINT;
                // The handler reaches the canvas and colours through this pointer to a local
                // variable, so it must be set just before the call and cleared right after, before
                // the local goes away.
                list->m_drawData = &d;
                doDefault = d.SubItem != 0 ? list->DoCustomDrawSubItem(d.Item, d.SubItem, false)
                                           : list->DoCustomDrawItem(d.Item, false);
                list->m_drawData = nullptr;
            }
        } else if (list->DoCustomDrawItem(d.Item, true)) {
            list->m_drawData = &d;
            doDefault = list->DoCustomDrawItem(d.Item, false);
            list->m_drawData = nullptr;
        }
        // A handler that returned false has drawn the cell itself, so neither the background nor
        // the standard painting may cover its work.
        if (!doDefault)
            return;
        QStyleOptionViewItem o(option);
        // The custom background is left out for a selected cell, so that the style's selection
        // colour stays visible.
        if (d.TextBkColor.isValid() && !d.Selected)
            painter->fillRect(option.rect, d.TextBkColor);
        if (d.TextColor.isValid())
            o.palette.setColor(QPalette::Text, d.TextColor);
        QStyledItemDelegate::paint(painter, o, index);
    }

private:
    TSTCustomListView *m_list;
};

// ---- the icon, small-icon and list views ------------------------------------------

// A list over the same store, selection and delegate, laid over the control
// while it shows a view other than the report; the control's own handlers
// serve its clicks, keys, context menus and drags.
class TSTListIconView : public QListView
{
public:
    explicit TSTListIconView(TSTCustomListView *owner) : QListView(owner), m_owner(owner)
    {
        // The model has to come first: setModel installs a fresh selection model, which the next
        // line then replaces with the control's own. In the reverse order the shared selection
        // would be lost.
        setModel(owner->m_store);
        setSelectionModel(owner->selectionModel());
        // The delegate, store and edit triggers are borrowed from the control, so the control must
        // have created them before this view is built.
        setItemDelegate(owner->itemDelegate());
        setEditTriggers(owner->editTriggers());
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(false);
        setMovement(QListView::Static);
        setResizeMode(QListView::Adjust);
        setWrapping(true);
        setFocusPolicy(Qt::StrongFocus);
        setObjectName(QStringLiteral("IconView"));
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        // Moving through the icons and the label edit belong to this view;
        // the control's own keys (Enter, Ctrl+F, ...) go to the control.
        if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right || e->key() == Qt::Key_Up
            || e->key() == Qt::Key_Down || e->key() == Qt::Key_F2) {
            QListView::keyPressEvent(e);
            return;
        }
        QApplication::sendEvent(m_owner, e);
    }
    void focusInEvent(QFocusEvent *e) override
    {
        // Focus on the overlay counts as focus on the control, so the owner is told with the
        // control as sender and need not know of the inner view.
        QListView::focusInEvent(e);
        if (m_owner->OnChangeActive)
            m_owner->OnChangeActive(m_owner);
    }
    void contextMenuEvent(QContextMenuEvent *e) override
    {
        const QPoint pos = viewport()->mapFromGlobal(e->globalPos());
        // The position is in this view's viewport coordinates, which is what GetItemAt expects
        // while this view is the active one.
        m_owner->DoContextMenu(pos, m_owner->Items->GetItemAt(pos));
        e->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        QListView::mouseDoubleClickEvent(e);
        m_owner->DoDblClick(m_owner->Items->GetItemAt(e->position().toPoint()));
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        // Press and drag data are kept in the control, not here, because startDrag is forwarded to
        // the control and reads them there.
        m_owner->m_dragItem = -1;
        m_owner->m_pressPos = e->position().toPoint();
        QListView::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        // Has to run before the base handler, which may start the drag from within this very call
        // and would then find no pressed row.
        if ((e->buttons() & Qt::LeftButton) && m_owner->m_dragItem < 0)
            m_owner->m_dragItem = m_owner->Items->GetItemAt(m_owner->m_pressPos);
        QListView::mouseMoveEvent(e);
    }
    void startDrag(Qt::DropActions actions) override { m_owner->startDrag(actions); }
    void dragEnterEvent(QDragEnterEvent *e) override { m_owner->dragEnterEvent(e); }
    void dragMoveEvent(QDragMoveEvent *e) override { m_owner->dragMoveEvent(e); }
    void dragLeaveEvent(QDragLeaveEvent *e) override { m_owner->dragLeaveEvent(e); }
    void dropEvent(QDropEvent *e) override { m_owner->dropEvent(e); }

private:
    TSTCustomListView *m_owner;
};

// ---- the control --------------------------------------------------------------------

TSTCustomListView::TSTCustomListView(QWidget *AOwner) : QTreeView(AOwner)
{
    resize(250, 150);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setFocusPolicy(Qt::StrongFocus);  // TabStop
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // The three helpers exist before the model is attached, because attaching it makes the view
    // ask for row and column counts, and the store answers those through the control.
    Items = GetClassItems();
    Columns = GetClassColumns();
    SubItems = GetClassSubItems();
    m_store = new TSTListStore(this);
    setModel(m_store);
    setItemDelegate(new TSTListEditDelegate(this));
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(true);
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int c) { DoColumnClick(c); });
    // Tells the owner of widths changed from outside the column code. SetWidth, AddColumn and
    // Delete raise m_fitting around their own resizing, so a program change is not reported as the
    // user's and Columns->Update does not call itself again through this signal.
    connect(header(), &QHeaderView::sectionResized, this, [this](int Section, int, int Size) {
        if (m_fitting)
            return;
        if (OnColumnResized)
            OnColumnResized(Columns->GetCaption(Section), Size);
        // A divider drag ends in a re-fit, as the header's capture release does.
        if (QApplication::mouseButtons() == Qt::NoButton)
            Columns->Update();
    });
    // These calls come last because they use the store and delegate set up above; applyViewStyle
    // may build the icon view, which borrows both.
    applySelectionMode();
    SetExStyles();
    applyViewStyle();
}

TSTCustomListView::~TSTCustomListView()
{
    m_destroying = true;
    // Each helper's destructor clears the control's pointer to it. The store is a child object
    // that Qt deletes later, and its null test on Columns covers the time in between.
    delete Items;
    delete Columns;
    delete SubItems;
}

void TSTCustomListView::recreate()
{
    // A style change rebuilds the window: the rows go, the owner refills them
    // from OnRealCreateHandle.
    ++m_recreations;
    m_store->rows.clear();
    m_store->ownerState.clear();
    // Count is reset by hand because the rows are dropped without a DoDeleteItem for each; the
    // owner gets no delete notifications here. Columns are kept.
    Items->Count = 0;
    m_store->resetAll();
    applySelectionMode();
    // Lets OnRealCreateHandle be called once more. A visible control reports straight away, while
    // a hidden one leaves it to the next showEvent, so the refill happens once in either case.
    m_handleReported = false;
    if (isVisible() && !m_visibleChanged) {
        m_handleReported = true;
        if (OnRealCreateHandle)
            OnRealCreateHandle(this);
    }
}

void TSTCustomListView::applySelectionMode()
{
    setSelectionMode(m_multiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setFrameShape(m_borderStyle == bsSingle ? QFrame::StyledPanel : QFrame::NoFrame);
    // The icon view has its own mode and frame and does not follow the control's, so both are
    // copied whenever they change.
    if (m_iconView) {
        m_iconView->setSelectionMode(selectionMode());
        m_iconView->setFrameShape(frameShape());
    }
}

// These setters rebuild only on a real change, since recreate throws the rows away: setting the
// same value again keeps them. The new value is stored first because recreate and the store read
// it.
void TSTCustomListView::SetBorderStyle(TBorderStyle v) { if (v != m_borderStyle) { m_borderStyle = v; recreate(); } }
void TSTCustomListView::SetHideSelection(bool v) { if (v != m_hideSelection) { m_hideSelection = v; recreate(); } }
void TSTCustomListView::SetMultiSelect(bool v) { if (v != m_multiSelect) { m_multiSelect = v; recreate(); } }
void TSTCustomListView::SetReadOnly(bool v) { if (v != m_readOnly) { m_readOnly = v; recreate(); } }
void TSTCustomListView::SetOwnerData(bool v) { if (v != m_ownerData) { m_ownerData = v; recreate(); } }

void TSTCustomListView::SetListStyle(TSTListStyles v)
{
    m_listStyle = v;
    SetExStyles();
}

void TSTCustomListView::SetExStyles()
{
    // Keeps the Win32 style word next to the Qt settings. Only tracking, check boxes and the two
    // fixed selection settings act on Qt here; check boxes take effect as the model reset makes
    // the views ask for flags and check states again.
    m_exStyles = ListExStyleWord(m_listStyle);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setMouseTracking(m_listStyle & (1u << TrackSelect));
    m_store->columnsChanged();
}

void TSTCustomListView::SetColumnStyle(TSTListHeaderStyles v)
{
    m_columnStyle = v;
    if (Columns)
        Columns->SetStyle(v);
}

void TSTCustomListView::SetViewStyle(TViewStyle v)
{
    // Leaving early on an unchanged style avoids a needless new layout. Unlike the setters that go
    // through recreate, a change of view keeps the rows, as both views read the same store.
    if (v == m_viewStyle)
        return;
    m_viewStyle = v;
    applyViewStyle();
}

void TSTCustomListView::SetIconOptions(const TIconOptions &v)
{
    m_iconOptions = v;
    applyViewStyle();
}

void TSTCustomListView::applyViewStyle()
{
    // Only the report view has a header; the other views show the captions.
    header()->setVisible(m_viewStyle == vsReport);
    if (m_viewStyle == vsReport) {
        if (m_iconView) {
            // The focus is read before hiding, because a hidden widget loses it; the control then
            // takes it over so that the keyboard keeps working in the report view.
            const bool focused = m_iconView->hasFocus();
            m_iconView->hide();
            if (focused)
                setFocus();
        }
        return;
    }
    // Built on first need and then kept hidden for later use, so a list that stays in the report
    // view does not pay for it.
    if (!m_iconView)
        m_iconView = new TSTListIconView(this);
    TSTListIconView *v = m_iconView;
    const bool icons = m_viewStyle == vsIcon;
    v->setViewMode(icons ? QListView::IconMode : QListView::ListMode);
    // The list view fills columns; the icon views fill rows, or columns when
    // arranged from the left.
    const bool columns = m_viewStyle == vsList || m_iconOptions.Arrangement == iaLeft;
    v->setFlow(columns ? QListView::TopToBottom : QListView::LeftToRight);
    v->setWordWrap(icons && m_iconOptions.WrapText);
    const TdfsSystemImageList *images = icons && m_large ? m_large : m_small;
    // Icons take the size of the image list in use. Without one the layout assumes 32 pixels for
    // the icon view and 16 for the other two.
    const int side = images ? images->Width() : (icons ? 32 : 16);
    v->setIconSize(QSize(side, side));
    v->setSelectionMode(selectionMode());
    v->setFrameShape(frameShape());
    v->setPalette(palette());
    // Covers the whole control, not just its viewport, and resizeEvent keeps it so.
    v->setGeometry(rect());
    v->show();
    v->raise();
    // The overlay must receive the keys once it hides the control, so the focus moves with it.
    if (hasFocus())
        v->setFocus();
    Arrange(arDefault);
}

void TSTCustomListView::Arrange(TListArrangement)
{
    // The requested arrangement is not looked at: in an icon or list view the items are simply
    // laid out anew, and the report view has nothing to arrange.
    if (m_iconView && m_viewStyle != vsReport)
        m_iconView->doItemsLayout();
}

QAbstractItemView *TSTCustomListView::ActiveView() const
{
    if (m_viewStyle != vsReport && m_iconView)
        return m_iconView;
    // The control is itself the report view. The cast lets const query methods such as GetItemAt
    // hand out the same non-const view pointer.
    return const_cast<TSTCustomListView *>(this);
}

// Paints the item's first column through the view's own delegate into a transparent pixmap, so the
// drag picture looks as it does on screen, custom drawing included where it runs. An invalid row,
// or one without a visible rectangle, gives a null pixmap.
QPixmap TSTCustomListView::CreateDragImage(int Item) const
{
    QAbstractItemView *view = ActiveView();
    if (!m_store->valid(Item))
        return QPixmap();
    const QModelIndex index = m_store->index(Item, 0);
    const QRect r = view->visualRect(index);
    if (r.isEmpty())
        return QPixmap();
    QPixmap image(r.size());
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.widget = view;
    // The rectangle is moved to the origin because the painter draws on a pixmap of just the
    // item's size, not on the viewport.
    option.rect = QRect(QPoint(0, 0), r.size());
    // Selection and focus marks are removed so that the dragged picture shows the plain item.
    option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
    option.showDecorationSelected = false;
    // An overlay item is laid out differently from a report cell: the icon view puts the picture
    // above centred text, the other two put it to the left.
    if (view != this) {
        option.decorationPosition = m_viewStyle == vsIcon ? QStyleOptionViewItem::Top : QStyleOptionViewItem::Left;
        option.displayAlignment = m_viewStyle == vsIcon ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter;
    }
    view->itemDelegate()->paint(&painter, option, index);
    return image;
}

void TSTCustomListView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    auto *self = const_cast<TSTCustomListView *>(this);
    // Row colours and the stage flag are handed from here to the delegate's paint through members,
    // since QTreeView::drawRow offers no way to pass them. They are reset before and after each
    // row so nothing leaks into the next row or into a drag picture.
    m_subItemStages = false;
    m_rowText = m_rowTextBk = QColor();
    // The item stage runs only when the item event is wanted; the sub-item
    // stages only when the sub-item event is wanted too.
    if (self->DoCustomDrawItem(index.row(), true)) {
        TSTListDrawData d;
        d.Stage = CDDS_ITEMPREPAINT;
        d.Item = index.row();
        d.Canvas = painter;
        d.Rect = option.rect;
        d.Selected = selectionModel() && selectionModel()->isRowSelected(index.row(), QModelIndex());
        m_drawData = &d;
        bool doDefault = self->DoCustomDrawItem(d.Item, false);
        m_drawData = nullptr;
        m_rowText = d.TextColor;
        m_rowTextBk = d.TextBkColor;
        if (self->DoCustomDrawSubItem(d.Item, 0, true)) {
            // Wanting the sub-item stages overrides a refusal from the item stage: the base
            // drawing must run, or the delegate would not be called for the cells and no sub-item
            // handler would see them.
            m_subItemStages = true;
            doDefault = true;
        }
        if (!doDefault)
            return;
    }
    QTreeView::drawRow(painter, option, index);
    m_subItemStages = false;
    m_rowText = m_rowTextBk = QColor();
}

void TSTCustomListView::SetNormalImageList(const TdfsSystemImageList *List)
{
    // This list serves every view except the icon view with large images. The control keeps only
    // the pointer, so the list must live as long as it is set here.
    m_small = List;
    if (List)
        setIconSize(QSize(List->Width(), List->Height()));
    viewport()->update();
}

void TSTCustomListView::SetBkColor(QColor Color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, Color);
    setPalette(p);
    // The overlay was given a palette of its own, so a later colour change has to be copied to it.
    if (m_iconView)
        m_iconView->setPalette(p);
}

void TSTCustomListView::SetTextColor(QColor Color)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, Color);
    setPalette(p);
    if (m_iconView)
        m_iconView->setPalette(p);
}

void TSTCustomListView::SetItemCount(int Count)
{
    // Counts matter only in owner-data mode; in normal mode the stored rows decide and the call
    // does nothing.
    if (m_ownerData)
        m_store->setOwnerCount(Count);
}

// Sorts by row number: OnCompare gets two positions in the present order and can look up texts
// through Items. That works because only a separate list of numbers is sorted while the rows stay
// put; they are moved afterwards. If the sorted numbers are 2, 0, 1, the old row 2 becomes the
// first.
void TSTCustomListView::SortItem()
{
    if (!OnCompare || m_ownerData)
        return;
    std::vector<int> order(m_store->rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return OnCompare(this, quintptr(a), quintptr(b)) < 0; });
    std::vector<TSTListStore::Row> rows;
    rows.reserve(order.size());
    for (int i : order)
        rows.push_back(std::move(m_store->rows[size_t(i)]));
    emit m_store->layoutAboutToBeChanged();
    m_store->rows = std::move(rows);
    emit m_store->layoutChanged();
}

// Sorts by the data value of each row. Rows are moved about during the sort, so OnCompare must
// decide from the two values it receives and not look rows up by position. Equal rows keep their
// order.
void TSTCustomListView::SortOwnerData()
{
    if (!OnCompare || m_ownerData)
        return;
    emit m_store->layoutAboutToBeChanged();
    std::stable_sort(m_store->rows.begin(), m_store->rows.end(),
                     [this](const TSTListStore::Row &a, const TSTListStore::Row &b) {
                         return OnCompare(this, a.data, b.data) < 0;
                     });
    emit m_store->layoutChanged();
}

void TSTCustomListView::Lock()
{
    // Calls nest: only the outermost Lock stops the painting, and only its matching UnLock starts
    // it again. Each Lock therefore needs one UnLock, also when an exception is thrown.
    if (m_lock == 0)
        setUpdatesEnabled(false);
    ++m_lock;
}

void TSTCustomListView::UnLock()
{
    // A surplus UnLock is ignored, so the counter does not go negative and a later Lock still
    // stops the painting.
    if (m_lock <= 0)
        return;
    if (--m_lock == 0) {
        setUpdatesEnabled(true);
        viewport()->update();
    }
}

QWidget *TSTCustomListView::GetEditHandle() const { return m_editor; }

int TSTCustomListView::ClientWidth() const { return viewport()->width(); }

TSTCustomListView *TSTCustomListView::DragSource() { return s_dragSource; }

// ---- notifications -------------------------------------------------------------------

bool TSTCustomListView::DoBeginEdit(int Item, QString &Text)
{
    // The answer is yes unless the handler clears it, so a list without a handler can be edited.
    bool r = true;
    if (OnBeginEdit)
        OnBeginEdit(this, Item, Text, r);
    return r;
}

bool TSTCustomListView::DoEndEdit(int Item, QString &Text)
{
    bool r = true;
    if (OnEndEdit)
        OnEndEdit(this, Item, Text, r);
    return r;
}

void TSTCustomListView::DoColumnClick(int Column)
{
    if (OnColumnClick)
        OnColumnClick(this, Column);
}

void TSTCustomListView::DoContextMenu(QPoint Pos, int Item)
{
    if (OnContextMenu)
        OnContextMenu(this, Item, Pos);
}

bool TSTCustomListView::DoCustomDrawItem(int Item, bool Query)
{
    // A query asks only whether anybody wants the stage and draws nothing; the painting code uses
    // it to skip preparing draw data. Without a handler the real call returns true, which means
    // default drawing.
    if (Query)
        return bool(OnCustomDrawItem);
    bool r = true;
    if (OnCustomDrawItem)
        OnCustomDrawItem(this, Item, 0, r);
    return r;
}

bool TSTCustomListView::DoCustomDrawSubItem(int Item, int SubItem, bool Query)
{
    if (Query)
        return bool(OnCustomDrawSubItem);
    bool r = true;
    if (OnCustomDrawSubItem)
        OnCustomDrawSubItem(this, Item, SubItem, r);
    return r;
}

bool TSTCustomListView::DoDataHint(int From, int To)
{
    if (!OnDataHint)
        return false;
    OnDataHint(this, From, To);
    return true;
}

void TSTCustomListView::DoDblClick(int Item)
{
    if (OnDblClick)
        OnDblClick(this, Item);
}

void TSTCustomListView::DoDeleteItem(int Item)
{
    // Runs after the row has left the store, so Count is corrected before the owner hears of it. A
    // handler can no longer read the deleted row; it gets just the old index.
    --Items->Count;
    if (Item == m_lastDropTarget)
        m_lastDropTarget = -1;
    if (OnDeleteItem)
        OnDeleteItem(this, Item);
}

void TSTCustomListView::DoInsertItem(int Item)
{
    // Raised after the row is stored and before the callback, so an OnInsertItem handler finds
    // both the count and the new row in place.
    ++Items->Count;
    if (OnInsertItem)
        OnInsertItem(this, Item);
}

void TSTCustomListView::DoDispInfo(TSTListDispInfo &DispInfo)
{
    if (OnDispInfo)
        OnDispInfo(this, DispInfo);
}

void TSTCustomListView::DoItemChanged(const TSTListItemChange &Change)
{
    if (OnChangedItem)
        OnChangedItem(this, Change);
    // Derives the selection event from the change of the selected bit, after the general
    // notification. A change that leaves the bit as it was, such as a new overlay, sends no
    // selection event.
    if (Change.Mask == 8) {
        const bool was = Change.OldState & LVIS_SELECTED, is = Change.NewState & LVIS_SELECTED;
        if (is && !was)
            DoItemSelected(Change, true);
        else if (was && !is)
            DoItemSelected(Change, false);
    }
}

bool TSTCustomListView::DoItemChanging(const TSTListItemChange &Change)
{
    bool r = true;
    if (OnChangingItem)
        OnChangingItem(this, Change, r);
    return r;
}

void TSTCustomListView::DoItemSelected(const TSTListItemChange &Change, bool Selected)
{
    if (OnSelectItem)
        OnSelectItem(this, Change, Selected);
}

// Moves the drop highlight to the row under the pointer and hands the acceptance back unchanged.
// Over empty space the highlight is left as it is.
bool TSTCustomListView::DoDragOver(QObject *Source, int X, int Y, bool Accepted)
{
    const int item = Items->GetItemAt(X, Y);
    if (item < 0)
        return Accepted;
    // Nothing to do when the row is already highlighted. The second test is needed because
    // GetDropTarget falls back to m_lastDropTarget when no row is lit: after a drag leaves from
    // row 3 and comes back to it, both values are 3, so the code goes on and lights the row again.
    if (item == Items->GetDropTarget() && item != m_lastDropTarget)
        return Accepted;
    m_lastDropTarget = -1;
    Items->SetDropTarget(-1);
    if (Accepted)
        Items->SetDropTarget(item);
    return Accepted;
}

void TSTCustomListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    // SetState changes Qt's selection itself and sends its own notifications, so the echo is
    // dropped here.
    if (m_syncingSelection)
        return;
    // The user changed the selection: the rows' state bits follow and the
    // item-changed notifications go out, one per row.
    auto apply = [this](const QItemSelection &sel, bool on) {
        QList<int> done;
        for (const QModelIndex &i : sel.indexes()) {
            // A selected row yields one index per column, so only column 0 counts and a row is
            // handled once.
            if (i.column() != 0 || done.contains(i.row()))
                continue;
            done << i.row();
            TSTListItemChange c;
            c.Item = i.row();
            c.OldState = m_store->stateOf(c.Item);
            c.NewState = on ? (c.OldState | LVIS_SELECTED) : (c.OldState & ~LVIS_SELECTED);
            // Skips rows whose bit already agrees, so no notification goes out without a change.
            if (c.NewState == c.OldState)
                continue;
            m_store->setStateOf(c.Item, c.NewState);
            DoItemChanged(c);
        }
    };
    // Deselection goes first, so a move from row 2 to row 5 reaches the owner as the loss of 2 and
    // then the gain of 5.
    apply(deselected, false);
    apply(selected, true);
}

// ---- window events ---------------------------------------------------------------------

void TSTCustomListView::setVisible(bool v)
{
    // Notes that the control was hidden explicitly before it was ever shown. While this flag is
    // set, neither showEvent nor recreate calls OnRealCreateHandle.
    if (!v && !m_everShown)
        m_visibleChanged = true;
    QTreeView::setVisible(v);
}

void TSTCustomListView::showEvent(QShowEvent *e)
{
    m_everShown = true;
    // The first show stands for the creation of the window handle, so the owner fills the list
    // here. Later shows skip it until recreate clears the flag.
    if (!m_handleReported && !m_visibleChanged) {
        m_handleReported = true;
        if (OnRealCreateHandle)
            OnRealCreateHandle(this);
    }
    QTreeView::showEvent(e);
    Columns->SetStyle(m_columnStyle);
}

void TSTCustomListView::resizeEvent(QResizeEvent *e)
{
    const int before = m_fittedWidth;
    QTreeView::resizeEvent(e);
    if (m_iconView)
        m_iconView->setGeometry(rect());
    // Columns are fitted only when the width has changed; a change of height alone leaves them.
    // The new width is stored before the update, so a nested resize event with that same width
    // does not fit them again.
    if (ClientWidth() != before) {
        m_fittedWidth = ClientWidth();
        Columns->Update();
    }
}

void TSTCustomListView::focusInEvent(QFocusEvent *e)
{
    QTreeView::focusInEvent(e);
    if (OnChangeActive)
        OnChangeActive(this);
}

void TSTCustomListView::contextMenuEvent(QContextMenuEvent *e)
{
    // The control's own context menu request; no popup menu of its own.
    const QPoint pos = viewport()->mapFromGlobal(e->globalPos());
    DoContextMenu(pos, Items->GetItemAt(pos));
    e->accept();
}

void TSTCustomListView::mouseDoubleClickEvent(QMouseEvent *e)
{
    QTreeView::mouseDoubleClickEvent(e);
    DoDblClick(Items->GetItemAt(e->position().toPoint()));
}

void TSTCustomListView::mousePressEvent(QMouseEvent *e)
{
    // Forgets the row of an earlier drag and records the press before the base handler acts on it.
    // The position later serves to find the dragged row and to place the drag picture.
    m_dragItem = -1;
    m_pressPos = e->position().toPoint();
    QTreeView::mousePressEvent(e);
}

void TSTCustomListView::mouseMoveEvent(QMouseEvent *e)
{
    // The row is taken from where the button went down, not from where the pointer is now, because
    // by the time a drag starts the pointer may be over a neighbour. It is fetched before the base
    // handler, which can call startDrag.
    if ((e->buttons() & Qt::LeftButton) && m_dragItem < 0)
        m_dragItem = Items->GetItemAt(m_pressPos);
    QTreeView::mouseMoveEvent(e);
}

void TSTCustomListView::startDrag(Qt::DropActions actions)
{
    m_lastDropTarget = -1;
    // The pressed row is preferred; the row under the cursor is only a fallback. Without either,
    // no drag begins.
    int item = m_dragItem >= 0 ? m_dragItem : Items->GetItemAt(viewport()->mapFromGlobal(QCursor::pos()));
    m_dragItem = -1;
    if (item < 0)
        return;
    auto *mime = new QMimeData;
    // The drop handlers test only that this format is present and take the source list from
    // s_dragSource. setMimeData below passes ownership of the object to the drag.
    mime->setData(QString::fromLatin1(kDragMime), QByteArray::number(item));
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    // The item's picture, held where the press took it.
    const QRect r = ActiveView()->visualRect(m_store->index(item, 0));
    drag->setPixmap(CreateDragImage(item));
    // The hot spot is the press position relative to the item: a press at (40, 105) on an item
    // whose corner is at (0, 100) gives (40, 5), so the picture does not jump under the pointer.
    drag->setHotSpot(m_pressPos - r.topLeft());
    s_dragSource = this;
    // Blocks in its own event loop until the drop or the cancel, so the source pointer has to be
    // set before and cleared after. The drop handlers of any list in the program run inside this
    // call.
    drag->exec(actions, Qt::CopyAction);
    s_dragSource = nullptr;
    m_lastDropTarget = -1;
}

void TSTCustomListView::dragEnterEvent(QDragEnterEvent *e)
{
    if (e->mimeData()->hasFormat(QString::fromLatin1(kDragMime)))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TSTCustomListView::dragMoveEvent(QDragMoveEvent *e)
{
    bool accept = e->mimeData()->hasFormat(QString::fromLatin1(kDragMime));
    const QPoint p = e->position().toPoint();
    // The owner is asked only about data of the right format and may withdraw the acceptance;
    // DoDragOver then updates the highlight according to the final answer.
    if (accept && OnDragOver)
        OnDragOver(this, s_dragSource, Items->GetItemAt(p), accept);
    accept = DoDragOver(s_dragSource, p.x(), p.y(), accept);
    if (accept)
        e->acceptProposedAction();
    else
        e->ignore();
}

void TSTCustomListView::dragLeaveEvent(QDragLeaveEvent *e)
{
    // The row must be remembered before the highlight is cleared, as GetDropTarget finds it by
    // that bit. DoDragOver uses it when the drag returns.
    m_lastDropTarget = Items->GetDropTarget();
    Items->SetDropTarget(-1);
    QTreeView::dragLeaveEvent(e);
}

void TSTCustomListView::dropEvent(QDropEvent *e)
{
    if (DropFrom(s_dragSource, e->position().toPoint()))
        e->acceptProposedAction();
    else
        e->ignore();
}

// Performs a drop from another list or from this one. The owner is asked once more through
// OnDragOver with the final position, and item is -1 when the drop falls on empty space. The
// result says whether the drop was accepted, even if no OnDragDrop handler is set; a null source
// is refused.
bool TSTCustomListView::DropFrom(TSTCustomListView *Source, QPoint Pos)
{
    const int item = Items->GetItemAt(Pos);
    bool accept = Source != nullptr;
    if (accept && OnDragOver)
        OnDragOver(this, Source, item, accept);
    // The highlight goes before OnDragDrop, because the handler may add, delete or reorder rows
    // and the marked index would no longer fit.
    Items->SetDropTarget(-1);
    m_lastDropTarget = -1;
    if (!accept)
        return false;
    if (OnDragDrop)
        OnDragDrop(this, Source, item);
    return true;
}

// ---- items ------------------------------------------------------------------------------

TBaseLVItems::~TBaseLVItems()
{
    // Clears the control's pointer only if it still refers to this object, so deleting a replaced
    // helper leaves its successor in place.
    if (m_owner && m_owner->Items == this)
        m_owner->Items = nullptr;
}

// Appends a row and returns its index, or -1 when there is no control or the list is in owner-data
// mode. A null Text differs from an empty one: both show nothing, but hasText stays false.
int TBaseLVItems::AddItem(const QString *Text, int Image, quintptr Data)
{
    if (!m_owner || m_owner->GetOwnerData())
        return -1;
    TSTListStore::Row row;
    if (Text) {
        row.text = *Text;
        row.hasText = true;
    }
    row.image = Image;
    row.data = Data;
    // Taken before DoInsertItem raises Count, so it is both the insert position and the index
    // returned.
    const int at = Count;
    m_owner->m_store->insertAt(at, std::move(row));
    m_owner->DoInsertItem(at);
    return at;
}

bool TBaseLVItems::AddItems(const QStringList &List, int Image)
{
    Lock();
    // Releases the lock on every way out, including the exception below; otherwise the list would
    // stay frozen. Rows added before the failure remain.
    struct Unlock { TBaseLVItems *i; ~Unlock() { i->UnLock(); } } unlock{this};
    for (const QString &s : List)
        if (AddItem(&s, Image, 0) < 0)
            throw TSTListException(QStringLiteral("I can not add \u2116 %d"), Count + 1, quint32(EINVAL));
    return true;
}

bool TBaseLVItems::DeleteItem(int Index)
{
    if (!m_owner || m_owner->GetOwnerData() || !m_owner->m_store->valid(Index))
        return false;
    m_owner->m_store->removeAt(Index);
    m_owner->DoDeleteItem(Index);
    return true;
}

// Clears the store in one step and then reports each row from the last to the first, so the index
// always equals the Count left after the deletion: 3 rows are reported as 2, 1, 0. Handlers find
// the store already empty. An owner-data list has no stored rows, so nothing is reported.
void TBaseLVItems::DeleteAll()
{
    if (!m_owner)
        return;
    Lock();
    const int n = int(m_owner->m_store->rows.size());
    m_owner->m_store->rows.clear();
    m_owner->m_store->resetAll();
    for (int i = n - 1; i >= 0; --i)
        m_owner->DoDeleteItem(i);
    UnLock();
}

QString TBaseLVItems::GetCaption(int Index) const
{
    if (!m_owner || !m_owner->m_store->valid(Index))
        return QString();
    // Reading through the model makes this work in both modes: stored rows give their text,
    // owner-data rows ask DoDispInfo. The result is cut to 65534 characters.
    return m_owner->m_store->data(m_owner->m_store->index(Index, 0), Qt::DisplayRole).toString().left(65534);
}

void TBaseLVItems::SetCaption(int Index, const QString &Text)
{
    if (!m_owner || m_owner->GetOwnerData() || !m_owner->m_store->valid(Index))
        return;
    auto &row = m_owner->m_store->rows[size_t(Index)];
    row.text = Text;
    row.hasText = true;
    m_owner->m_store->changedRow(Index);
}

int TBaseLVItems::GetImageIndex(int Index) const
{
    if (!m_owner || !m_owner->m_store->valid(Index))
        return -1;
    if (m_owner->GetOwnerData()) {
        TSTListDispInfo d;
        d.Item = Index;
        // Text and data are switched off so the owner's handler need not fetch them just for the
        // picture index.
        d.WantText = d.WantData = false;
        m_owner->DoDispInfo(d);
        return d.Image;
    }
    return m_owner->m_store->rows[size_t(Index)].image;
}

void TBaseLVItems::SetImageIndex(int Index, int Image)
{
    if (!m_owner || m_owner->GetOwnerData() || !m_owner->m_store->valid(Index))
        return;
    m_owner->m_store->rows[size_t(Index)].image = Image;
    m_owner->m_store->changedRow(Index);
}

// Returns the value the owner attached to a row, 0 for a bad index. In owner-data mode the owner
// is asked for it each time, as nothing is stored.
quintptr TBaseLVItems::GetOwnerData(int Index) const
{
    if (!m_owner || !m_owner->m_store->valid(Index))
        return 0;
    if (m_owner->GetOwnerData()) {
        TSTListDispInfo d;
        d.Item = Index;
        d.WantText = d.WantImage = false;
        m_owner->DoDispInfo(d);
        return d.Data;
    }
    return m_owner->m_store->rows[size_t(Index)].data;
}

void TBaseLVItems::SetOwnerData(int Index, quintptr Data)
{
    // No repaint follows, since the value itself is not displayed.
    if (m_owner && !m_owner->GetOwnerData() && m_owner->m_store->valid(Index))
        m_owner->m_store->rows[size_t(Index)].data = Data;
}

quint32 TBaseLVItems::GetState(int Index, quint32 Mask) const
{
    return m_owner && m_owner->m_store->valid(Index) ? m_owner->m_store->stateOf(Index) & Mask : 0;
}

// Central path for changing state bits from code: it computes the new word, lets DoItemChanging
// refuse, stores the word, brings Qt's selection into line, repaints and notifies. The index,
// overlay, check, selection and drop highlight setters all come through here.
void TBaseLVItems::SetState(int Index, quint32 Mask, quint32 State)
{
    if (!m_owner || !m_owner->m_store->valid(Index))
        return;
    TSTListStore &s = *m_owner->m_store;
    TSTListItemChange c;
    c.Item = Index;
    c.OldState = s.stateOf(Index);
    // Bits inside the mask come from State, the others stay: an old word of 0x3 with mask 0x2 and
    // State 0 becomes 0x1. State bits outside the mask are ignored.
    c.NewState = (c.OldState & ~Mask) | (State & Mask);
    if (c.NewState == c.OldState)
        return;
    // The veto has to come before anything is stored, so a refused change leaves no trace in the
    // row or in the selection.
    if (!m_owner->DoItemChanging(c))
        return;
    s.setStateOf(Index, c.NewState);
    QItemSelectionModel *sm = m_owner->selectionModel();
    const QModelIndex mi = s.index(Index, 0);
    // Keeps selectionChanged from treating the program's own selection as a user action while Qt's
    // model is updated.
    m_owner->m_syncingSelection = true;
    if ((c.OldState ^ c.NewState) & LVIS_SELECTED)
        sm->select(mi, ((c.NewState & LVIS_SELECTED) ? QItemSelectionModel::Select : QItemSelectionModel::Deselect)
                           | QItemSelectionModel::Rows);
    // Gaining the focus bit makes the row current. NoUpdate is needed because moving the current
    // index could otherwise select the row as well.
    if ((c.NewState & LVIS_FOCUSED) && !(c.OldState & LVIS_FOCUSED))
        sm->setCurrentIndex(mi, QItemSelectionModel::NoUpdate);
    m_owner->m_syncingSelection = false;
    s.changedRow(Index);
    m_owner->DoItemChanged(c);
}

int TBaseLVItems::GetStateIndex(int Index) const
{
    // The field holds the index plus one, so that 0 can mean no state image: an empty field gives
    // -1 and a field of 2 gives 1.
    return int((GetState(Index, LVIS_STATEIMAGEMASK) >> 12)) - 1;
}

void TBaseLVItems::SetStateIndex(int Index, int Value)
{
    // Writing index 1 stores 2 in bits 12 to 15, which is 0x2000, and -1 clears the field. The
    // four bits hold indexes up to 14; 15 would wrap to 0 and read back as none.
    SetState(Index, LVIS_STATEIMAGEMASK, quint32((Value + 1) & 0xF) << 12);
}

int TBaseLVItems::GetOverlayIndex(int Index) const
{
    return int((GetState(Index, LVIS_OVERLAYMASK) >> 8)) - 1;
}

void TBaseLVItems::SetOverlayIndex(int Index, int Value)
{
    // Same scheme as the state image, but in bits 8 to 11: overlay 1 is stored as 0x200, which the
    // store's picture code recognises as a link.
    SetState(Index, LVIS_OVERLAYMASK, quint32((Value + 1) & 0xF) << 8);
}

bool TBaseLVItems::GetChecked(int Index) const
{
    // The check box is state image 1 (checked) or 0 (clear).
    return m_owner && m_owner->isVisible() ? GetStateIndex(Index) == 1 : false;
}

void TBaseLVItems::SetChecked(int Index, bool Value) { SetStateIndex(Index, Value ? 1 : 0); }

int TBaseLVItems::GetSelected() const
{
    if (!m_owner)
        return -1;
    // Scans the state bits in row order, so with several rows selected the topmost one is
    // returned. The cost grows with the number of rows, also in owner-data mode.
    for (int i = 0, n = m_owner->m_store->rowCount(); i < n; ++i)
        if (m_owner->m_store->stateOf(i) & LVIS_SELECTED)
            return i;
    return -1;
}

int TBaseLVItems::GetSelCount() const
{
    if (!m_owner)
        return 0;
    int c = 0;
    for (int i = 0, n = m_owner->m_store->rowCount(); i < n; ++i)
        c += (m_owner->m_store->stateOf(i) & LVIS_SELECTED) ? 1 : 0;
    return c;
}

// Makes Index the only selected row, or just clears the selection for -1. Each row goes through
// SetState, so every change is notified singly and may be refused by DoItemChanging, in which case
// that row stays selected.
void TBaseLVItems::SetSelected(int Index)
{
    if (!m_owner)
        return;
    for (int i = 0, n = m_owner->m_store->rowCount(); i < n; ++i)
        if (m_owner->m_store->stateOf(i) & LVIS_SELECTED)
            SetState(i, LVIS_SELECTED, 0);
    if (Index != -1)
        SetState(Index, LVIS_SELECTED, LVIS_SELECTED);
}

int TBaseLVItems::GetDropTarget() const
{
    if (!m_owner)
        return -1;
    for (int i = 0, n = m_owner->m_store->rowCount(); i < n; ++i)
        if (m_owner->m_store->stateOf(i) & LVIS_DROPHILITED)
            return i;
    // With no row highlighted, this is the row remembered when a drag last left the list, or -1. A
    // caller that needs to know whether a row is really lit must compare with m_lastDropTarget, as
    // DoDragOver does.
    return m_owner->m_lastDropTarget;
}

void TBaseLVItems::SetDropTarget(int Index)
{
    if (!m_owner)
        return;
    // Only -1 removes a highlight. Setting a row adds to what is lit, so callers clear with -1
    // first to keep a single target.
    if (Index == -1) {
        for (int i = 0, n = m_owner->m_store->rowCount(); i < n; ++i)
            if (m_owner->m_store->stateOf(i) & LVIS_DROPHILITED)
                SetState(i, LVIS_DROPHILITED, 0);
        return;
    }
    SetState(Index, LVIS_DROPHILITED, LVIS_DROPHILITED);
}

int TBaseLVItems::GetItemAt(int X, int Y) const
{
    if (!m_owner)
        return -1;
    // The point is in viewport coordinates of whichever view is showing, so it must come from that
    // same view. Empty space gives -1.
    const QModelIndex i = m_owner->ActiveView()->indexAt(QPoint(X, Y));
    return i.isValid() ? i.row() : -1;
}

// Sort compares the rows' data values, while SortEx compares row numbers; the OnCompare handler
// has to know which of the two it is being given.
void TBaseLVItems::Sort() { if (m_owner) m_owner->SortOwnerData(); }
void TBaseLVItems::SortEx() { if (m_owner) m_owner->SortItem(); }
void TBaseLVItems::Lock() { if (m_owner) m_owner->Lock(); }
void TBaseLVItems::UnLock() { if (m_owner) m_owner->UnLock(); }

// ---- sub-items --------------------------------------------------------------------------

TBaseLVSubitems::~TBaseLVSubitems()
{
    if (m_owner && m_owner->SubItems == this)
        m_owner->SubItems = nullptr;
}

QString TBaseLVSubitems::GetCaption(int Item, int SubItem) const
{
    if (!m_owner || !m_owner->m_store->valid(Item) || SubItem < 0)
        return QString();
    if (SubItem == 0)
        return m_owner->Items->GetCaption(Item);
    const auto &row = m_owner->m_store->rows[size_t(Item)];
    return size_t(SubItem - 1) < row.sub.size() ? row.sub[size_t(SubItem - 1)].left(65534) : QString();
}

void TBaseLVSubitems::SetCaption(int Item, int SubItem, const QString &Text)
{
    // The -1 means that the sub-item's picture is left alone and only its text changes.
    SetSubitems(Text, Item, SubItem, -1);
}

bool TBaseLVSubitems::SetSubitems(const QString &Text, int Item, int SubItem, int Image)
{
    if (!m_owner || m_owner->GetOwnerData() || !m_owner->m_store->valid(Item) || SubItem < 0)
        return false;
    if (SubItem == 0) {
        m_owner->Items->SetCaption(Item, Text);
        if (Image != -1)
            m_owner->Items->SetImageIndex(Item, Image);
        return true;
    }
    auto &row = m_owner->m_store->rows[size_t(Item)];
    // Grows the row on demand: setting sub-item 3 on a row without any makes three entries, the
    // first two with empty text and image -1. Both vectors grow together so that one index is good
    // for both.
    if (row.sub.size() < size_t(SubItem)) {
        row.sub.resize(size_t(SubItem));
        row.subImage.resize(size_t(SubItem), -1);
    }
    row.sub[size_t(SubItem - 1)] = Text;
    if (Image != -1)
        row.subImage[size_t(SubItem - 1)] = Image;
    m_owner->m_store->changedRow(Item);
    return true;
}

// ---- columns ----------------------------------------------------------------------------

TBaseLVColumns::~TBaseLVColumns()
{
    if (m_owner && m_owner->Columns == this)
        m_owner->Columns = nullptr;
}

int TBaseLVColumns::AddColumn(const QString &Caption, int Width, int SubItem)
{
    return AddColumn(Caption, taLeftJustify, Width, SubItem);
}

// Appends a column and returns its index. Captions, alignments and records are parallel vectors
// indexed by logical column, so each add or delete must touch all three along with Count. The last
// argument is not used.
int TBaseLVColumns::AddColumn(const QString &Caption, TAlignment Alignment, int Width, int)
{
    if (!m_owner)
        return -1;
    const int at = Count;
    m_captions.push_back(Caption);
    m_align.push_back(Alignment);
    m_records.push_back(Record{});
    ++Count;
    // The model reset gives the header its new section, which must exist before it can be resized
    // below.
    m_owner->m_store->columnsChanged();
    if (Width != -1) {
        // The owner may replace the proposed width here, for instance with one it has kept for
        // that caption. A width of -1 skips this and leaves the header's default size.
        if (m_owner->OnColumnWidth)
            Width = m_owner->OnColumnWidth(Caption, Width);
        m_owner->m_fitting = true;
        m_owner->header()->resizeSection(at, std::max(0, Width));
        m_owner->m_fitting = false;
    }
    return at;
}

void TBaseLVColumns::Delete(int Index)
{
    if (!m_owner || !IsIndexExist(Index))
        return;
    m_captions.erase(m_captions.begin() + Index);
    m_align.erase(m_align.begin() + Index);
    m_records.erase(m_records.begin() + Index);
    // The widths are read before the model is reset, while the header sections still match the old
    // columns. Deleting column 1 of widths 100, 50 and 70 keeps 100 and 70, which are then put
    // back on columns 0 and 1.
    std::vector<int> widths;
    for (int i = 0; i < Count; ++i)
        if (i != Index)
            widths.push_back(m_owner->header()->sectionSize(i));
    --Count;
    if (m_sortColumn == Index)
        m_sortColumn = -1;
    // The columns left keep their widths: no user sized them here.
    m_owner->m_fitting = true;
    m_owner->m_store->columnsChanged();
    for (int i = 0; i < Count; ++i)
        m_owner->header()->resizeSection(i, widths[size_t(i)]);
    m_owner->m_fitting = false;
}

void TBaseLVColumns::DeleteAll()
{
    while (Count > 0)
        Delete(0);
}

int TBaseLVColumns::GetWidth(int Index) const
{
    return m_owner && IsIndexExist(Index) ? m_owner->header()->sectionSize(Index) : -1;
}

void TBaseLVColumns::SetWidth(int Index, int Width)
{
    if (!m_owner || !IsIndexExist(Index))
        return;
    const Record &r = m_records[size_t(Index)];
    // The limits apply to explicit widths only, and a limit of 0 means none. The minimum is tested
    // last and wins if the two conflict. With limits 50 and 200, a width of 300 becomes 200 and 20
    // becomes 50.
    if (Width >= 0) {
        if (r.MaxWidth > 0 && Width > r.MaxWidth)
            Width = r.MaxWidth;
        if (r.MinWidth > 0 && Width < r.MinWidth)
            Width = r.MinWidth;
    }
    QHeaderView *h = m_owner->header();
    // -1 fits the column to its contents and -2 to its header text. These computed widths are not
    // held to the limits above.
    if (Width == -1)
        Width = m_owner->sizeHintForColumn(Index);
    else if (Width == -2)
        Width = h->sectionSizeHint(Index);
    m_owner->m_fitting = true;
    h->resizeSection(Index, std::max(0, Width));
    m_owner->m_fitting = false;
}

TAlignment TBaseLVColumns::GetAlignment(int Index) const
{
    return IsIndexExist(Index) ? m_align[size_t(Index)] : taLeftJustify;
}

void TBaseLVColumns::SetAlignment(int Index, TAlignment Value)
{
    if (!IsIndexExist(Index))
        return;
    m_align[size_t(Index)] = Value;
    m_owner->m_store->columnsChanged();
}

QString TBaseLVColumns::GetCaption(int Index) const
{
    return IsIndexExist(Index) ? m_captions[size_t(Index)] : QString();
}

TSTListHeaderBitmap TBaseLVColumns::GetSortBitmap(int Index) const
{
    return Index == m_sortColumn ? m_sortGlyph : hbNone;
}

void TBaseLVColumns::SetSortBitmap(int Index, TSTListHeaderBitmap Value)
{
    if (!m_owner)
        return;
    QHeaderView *h = m_owner->header();
    if (Value == hbNone) {
        // Clearing acts only for the column that has the glyph, so a caller may reset all the
        // other columns without removing the one in use.
        if (Index == m_sortColumn) {
            m_sortColumn = -1;
            m_sortGlyph = hbNone;
            h->setSortIndicatorShown(false);
        }
        return;
    }
    // The header shows one glyph: the column last given one keeps it.
    m_sortColumn = Index;
    m_sortGlyph = Value;
    h->setSortIndicatorShown(true);
    h->setSortIndicator(Index, Value == hbUp ? Qt::AscendingOrder : Qt::DescendingOrder);
}

TSTListHeaderStyles TBaseLVColumns::GetStyle() const
{
    if (!m_owner)
        return 0;
    const QHeaderView *h = m_owner->header();
    TSTListHeaderStyles s = 0;
    if (h->sectionsClickable())
        s |= 1u << hsButtons;
    if (h->sectionsMovable())
        s |= 1u << hsDragDrop;
    if (h->highlightSections())
        s |= 1u << hsHottrack;
    // Qt's header has no setting for these two styles, so they are reported from the stored style
    // while the rest is read from the live header.
    s |= m_owner->m_columnStyle & ((1u << hsFilterBar) | (1u << hsFullDrag));
    return s;
}

void TBaseLVColumns::SetStyle(TSTListHeaderStyles Styles)
{
    if (!m_owner)
        return;
    QHeaderView *h = m_owner->header();
    h->setSectionsClickable(Styles & (1u << hsButtons));
    h->setSectionsMovable(Styles & (1u << hsDragDrop));
    h->setHighlightSections(Styles & (1u << hsHottrack));
}

int TBaseLVColumns::GetOrderArray(std::vector<int> &A) const
{
    if (!m_owner)
        return 0;
    A.assign(size_t(Count), 0);
    // The array is indexed by position on screen and holds logical columns: with the third of
    // three columns dragged to the front it is 2, 0, 1.
    for (int v = 0; v < Count; ++v)
        A[size_t(v)] = m_owner->header()->logicalIndex(v);
    return Count;
}

void TBaseLVColumns::Update() { if (m_owner) UpdateTo(m_owner->ClientWidth()); }

// Fits the columns to the given width, either by scaling them all or by sharing out the space left
// over. SetWidth keeps the resizing silent, so the owner hears of it once, through OnUpdateColumns
// at the end.
void TBaseLVColumns::UpdateTo(int ClientWidth)
{
    if (Count == 0 || !m_owner)
        return;
    Lock();
    if (AutoSizeAll) {
        int sum = 0;
        for (int i = 0; i < Count; ++i)
            sum += GetWidth(i);
        if (ClientWidth != 0 && sum != 0) {
            // A whole percentage, so some pixels are lost to rounding, and the last column takes
            // them up. Three columns of 100 in a width of 400 give 133 percent: 133, 133 and then
            // 400 - 266 = 134.
            const int p = ClientWidth * 100 / sum;
            int used = 0;
            for (int i = 0; i < Count - 1; ++i) {
                SetWidth(i, int(std::nearbyint(double(GetWidth(i)) * p / 100.0)));
                // Read back after the change, because SetWidth may have held the column to its
                // limits.
                used += GetWidth(i);
            }
            SetWidth(Count - 1, ClientWidth - used);
        }
    } else {
        int space = ClientWidth - 2;
        int n = 0;
        for (int i = 0; i < Count; ++i) {
            // Columns of this kind are first fitted to their contents, so that the subtraction
            // below uses their final width.
            if (m_records[size_t(i)].AutoSize == auMinimum)
                SetWidth(i, -1);
            if (m_records[size_t(i)].AutoSize != auMaximum)
                space -= GetWidth(i);
            else
                ++n;
        }
        // When the other columns already fill the window, the flexible ones shrink to 0 or to
        // their minimum width instead of getting a negative size.
        space = std::max(space, 0);
        bool first = true;
        for (int i = 0; i < Count && n > 0; ++i)
            if (m_records[size_t(i)].AutoSize == auMaximum) {
                // The first flexible column takes the remainder of the division. A width of 302
                // leaves 300; one fixed column of 100 leaves 200, which three flexible ones share
                // as 68, 66 and 66. The loop test on n keeps this division from running with none.
                SetWidth(i, space / n + (first ? space % n : 0));
                first = false;
            }
    }
    UnLock();
    // Called after the unlock, so the owner sees the final widths and may work on the list with
    // painting back in its former state.
    if (m_owner->OnUpdateColumns)
        m_owner->OnUpdateColumns(m_owner);
}

void TBaseLVColumns::Lock() { if (m_owner) m_owner->Lock(); }
void TBaseLVColumns::UnLock() { if (m_owner) m_owner->UnLock(); }
