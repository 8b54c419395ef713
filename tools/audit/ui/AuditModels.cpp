/*
 * Feeds table views from site records: the check box in column 0 shows and sets a record's
 * ScanMark, and the URL list keeps a text copy of each record for painting. Texts are read from a
 * record only when a row is asked for, through filled() and snapshot(), and a scan batch just
 * flags the rows it names as stale. Row order lives in m_rows, with m_rowOf as the reverse lookup
 * from record to row. Every method that adds, reorders or drops rows has to update both together.
 */
#include "tools/audit/ui/AuditModels.h"

#include "platform/ui/PlainText.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableView>

#include <algorithm>

namespace {

// Indexed by the col constants, so the order must match them and there must be one name for each
// column below colCount.
const char *const kColumns[] = {"URL", "Status", "Description", "Title", "Last Modified", "Type", "Size"};

// A value of zero or below counts as no date and gives an empty cell.
QString dateText(zb::platform::TDateTime Value)
{
    if (Value <= 0)
        return QString();
    return QLocale().toString(zb::platform::toQDateTime(Value), QLocale::ShortFormat);
}

} // namespace

// Only a check state change in column 0 is accepted; with no MarksEditable callback set, marks can
// be edited. The mark is stored in the record itself, so dataChanged repaints this list while
// MarkChanged tells listeners that other views of the record are out of date.
bool TMarkedListModel::setData(const QModelIndex &Index, const QVariant &Value, int Role)
{
    if (Role != Qt::CheckStateRole || Index.column() != 0)
        return false;
    TEntity *e = EntityAt(Index.row());
    if (!e || (MarksEditable && !MarksEditable()))
        return false;
    e->ScanMark = Value.toInt() == Qt::Checked;
    Q_EMIT dataChanged(Index, Index, {Qt::CheckStateRole});
    Q_EMIT MarkChanged(e);
    return true;
}

// Repaints the box after the mark was set elsewhere. It emits no MarkChanged, so passing a mark on
// from list to list cannot go round in circles.
void TMarkedListModel::RefreshMark(const TEntity *Entity)
{
    const int row = RowOf(Entity);
    if (row >= 0)
        Q_EMIT dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole});
}

// An empty answer, for other columns or a row without a record, makes the view draw no check box
// at all.
QVariant TMarkedListModel::markOf(const QModelIndex &Index) const
{
    TEntity *e = Index.column() == 0 ? EntityAt(Index.row()) : nullptr;
    if (!e)
        return {};
    return e->ScanMark ? Qt::Checked : Qt::Unchecked;
}

Qt::ItemFlags TMarkedListModel::markFlags(const QModelIndex &Index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(Index);
    if (Index.isValid() && Index.column() == 0 && EntityAt(Index.row()))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

void ConfigureListView(QTableView *View, const QString &Name, QAbstractItemModel *Model)
{
    View->setObjectName(Name);
    View->setModel(Model);
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    View->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // This blocks text editors only; the check boxes still toggle, because the delegate handles
    // those clicks without opening an editor.
    View->setEditTriggers(QAbstractItemView::NoEditTriggers);
    View->setWordWrap(false);
    View->verticalHeader()->hide();
    // Uniform rows: the view never measures rows it does not show.
    View->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    View->horizontalHeader()->setStretchLastSection(true);
    // Column order on screen is the list's order.
    View->horizontalHeader()->setSectionsMovable(false);
}

TUrlListModel::TUrlListModel(QObject *Parent) : TMarkedListModel(Parent) {}

int TUrlListModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : int(m_rows.size());
}

int TUrlListModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : colCount;
}

QVariant TUrlListModel::data(const QModelIndex &Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= int(m_rows.size()))
        return {};
    const Texts &r = filled(Index.row());
    if (Role == Qt::DisplayRole)
        return r.Cells[Index.column()];
    if (Role == Qt::ToolTipRole) // a page's title or address in a tip stays text
        return zb::platform::PlainToolTip(r.Cells[Index.column()]);
    if (Role == Qt::TextAlignmentRole && Index.column() == colSize)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (Role == Qt::CheckStateRole)
        return markOf(Index);
    return {};
}

Qt::ItemFlags TUrlListModel::flags(const QModelIndex &Index) const
{
    return markFlags(Index);
}

// A negative Parameter is the first direction: newest first for dates, smallest first for sizes,
// ascending for texts. Sizes 300 and 10 thus come out as 10, 300 with -1 and as 300, 10 with +1.
void TUrlListModel::Sort(int Column, int Parameter)
{
    if (Parameter == 0 || m_rows.size() < 2 || Column < 0 || Column >= colCount)
        return;
    std::function<bool(const Row &, const Row &)> less;
    // Dates and sizes compare the record's numbers, since their formatted texts would not sort by
    // value.
    if (Column == colLastModified) {
        less = [Parameter](const Row &a, const Row &b) {
            const double x = a.Entity->LastModified, y = b.Entity->LastModified;
            return Parameter < 0 ? x > y : x < y;
        };
    } else if (Column == colSize) {
        less = [Parameter](const Row &a, const Row &b) {
            const qint64 x = a.Entity->SizeN, y = b.Entity->SizeN;
            return Parameter < 0 ? x < y : x > y;
        };
    } else {
        // The comparison reads Shown directly, which is null for a row never asked for, so all
        // texts must be read before sorting.
        for (int i = 0; i < int(m_rows.size()); ++i)
            filled(i);
        less = [Parameter, Column](const Row &a, const Row &b) {
            // Code points: the locale's collation costs too much for long lists.
            const int c = a.Shown->Cells[Column].compare(b.Shown->Cells[Column], Qt::CaseSensitive);
            return Parameter < 0 ? c < 0 : c > 0;
        };
    }
    Q_EMIT layoutAboutToBeChanged();
    // Stable, so rows with equal keys keep the order of the previous sort.
    std::stable_sort(m_rows.begin(), m_rows.end(), less);
    // Each row number may have changed, so the lookup is rebuilt before views hear of the new
    // layout.
    m_rowOf.clear();
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_rowOf.insert(m_rows[i].Entity, int(i));
    Q_EMIT layoutChanged();
}

QVariant TUrlListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 && Section < colCount)
        return QString::fromLatin1(kColumns[Section]);
    return QAbstractTableModel::headerData(Section, Orientation, Role);
}

// Reuses the row's Texts object when there is one, overwriting the old cells in place.
void TUrlListModel::snapshot(Row &R)
{
    TEntity *e = R.Entity;
    if (!R.Shown)
        R.Shown = std::make_unique<Texts>();
    Texts &t = *R.Shown;
    t.Cells[colURL] = e->GetUrl();
    t.Cells[colStatus] = e->GetStateText();
    t.Cells[colDescription] = e->Description();
    t.Cells[colTitle] = e->Title();
    t.Cells[colLastModified] = dateText(e->LastModified);
    t.Cells[colType] = e->ContentType();
    t.Cells[colSize] = e->SizeS();
    t.Image = e->GetStateImage();
    R.Filled = true;
}

// Does no range check; callers must pass an existing row. The texts sit in their own allocation,
// so they stay put when m_rows grows or is sorted.
const TUrlListModel::Texts &TUrlListModel::filled(int Row) const
{
    TUrlListModel::Row &r = m_rows[size_t(Row)];
    if (!r.Filled)
        snapshot(r);
    return *r.Shown;
}

// Known records are marked stale and repainted, new ones are appended at the end in batch order.
// Nothing is sorted here, so a sorted list stays in order only until the next batch.
void TUrlListModel::ApplyBatch(const std::vector<zb::audit::ScanEvent> &Events)
{
    if (Events.empty())
        return;
    std::vector<Row> added;
    QHash<const TEntity *, int> addedAt;
    int firstChanged = INT_MAX, lastChanged = -1;
    for (const zb::audit::ScanEvent &ev : Events) {
        if (!ev.entity)
            continue;
        const auto shown = m_rowOf.constFind(ev.entity);
        if (shown != m_rowOf.constEnd()) {
            // Read again when a view next asks; rows the batch does not name
            // keep their texts, so a repaint reads only the records that
            // changed (the others may be busy with the workers' locks).
            m_rows[size_t(*shown)].Filled = false;
            firstChanged = qMin(firstChanged, *shown);
            lastChanged = qMax(lastChanged, *shown);
            continue;
        }
        // A record may occur several times in one batch but gets a single row.
        if (!addedAt.contains(ev.entity)) {
            addedAt.insert(ev.entity, int(added.size()));
            added.push_back(Row{ev.entity, nullptr, false});
        }
    }
    if (lastChanged >= 0) {
        // One signal spans the lowest to the highest changed row: if rows 3 and 40 changed, 3 to
        // 40 are repainted, but only those two read their records again.
        Q_EMIT dataChanged(index(firstChanged, 0), index(lastChanged, colCount - 1));
    }
    if (!added.empty()) {
        const int first = int(m_rows.size());
        // Qt needs the final range before the rows go in, which is why they were collected first.
        // With 5 rows shown and 2 added, the range is 5 to 6.
        beginInsertRows({}, first, first + int(added.size()) - 1);
        for (Row &r : added) {
            m_rowOf.insert(r.Entity, int(m_rows.size()));
            m_rows.push_back(std::move(r));
        }
        endInsertRows();
    }
}

void TUrlListModel::SetEntities(const QList<TEntity *> &Entities)
{
    beginResetModel();
    m_rows.clear();
    m_rowOf.clear();
    for (TEntity *e : Entities) {
        // Null and repeated records are skipped, as m_rowOf can hold only one row per record.
        if (!e || m_rowOf.contains(e))
            continue;
        m_rowOf.insert(e, int(m_rows.size()));
        m_rows.push_back(Row{e, nullptr, false});
    }
    endResetModel();
}

void TUrlListModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    m_rowOf.clear();
    endResetModel();
}

TEntity *TUrlListModel::EntityAt(int Row) const
{
    return Row >= 0 && Row < int(m_rows.size()) ? m_rows[size_t(Row)].Entity : nullptr;
}

// Gives -1 for a record not in the list, which RefreshMark relies on.
int TUrlListModel::RowOf(const TEntity *Entity) const
{
    return m_rowOf.value(Entity, -1);
}

QString TUrlListModel::Text(int Row, int Column) const
{
    if (Row < 0 || Row >= int(m_rows.size()) || Column < 0 || Column >= colCount)
        return QString();
    return filled(Row).Cells[Column];
}
