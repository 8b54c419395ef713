#include "tools/audit/ui/AuditModels.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>

namespace {

const char *const kColumns[] = {"URL", "Status", "Description", "Title", "Last Modified", "Type", "Size"};

QString dateText(zb::platform::TDateTime Value)
{
    if (Value <= 0)
        return QString();
    return QLocale().toString(zb::platform::toQDateTime(Value), QLocale::ShortFormat);
}

} // namespace

TUrlListModel::TUrlListModel(QObject *Parent) : QAbstractTableModel(Parent) {}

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
    const Row &r = filled(Index.row());
    if (Role == Qt::DisplayRole || Role == Qt::ToolTipRole)
        return r.Cells[Index.column()];
    if (Role == Qt::TextAlignmentRole && Index.column() == colSize)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TUrlListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 && Section < colCount)
        return QString::fromLatin1(kColumns[Section]);
    return QAbstractTableModel::headerData(Section, Orientation, Role);
}

void TUrlListModel::snapshot(Row &R)
{
    TEntity *e = R.Entity;
    R.Cells[colURL] = e->GetUrl();
    R.Cells[colStatus] = e->GetStateText();
    R.Cells[colDescription] = e->Description;
    R.Cells[colTitle] = e->Title;
    R.Cells[colLastModified] = dateText(e->LastModified);
    R.Cells[colType] = e->ContentType();
    R.Cells[colSize] = e->SizeS;
    R.Image = e->GetStateImage();
    R.Filled = true;
}

const TUrlListModel::Row &TUrlListModel::filled(int Row) const
{
    TUrlListModel::Row &r = m_rows[size_t(Row)];
    if (!r.Filled)
        snapshot(r);
    return r;
}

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
        if (!addedAt.contains(ev.entity)) {
            addedAt.insert(ev.entity, int(added.size()));
            added.push_back(Row{ev.entity, {}, 0, false});
        }
    }
    if (lastChanged >= 0) {
        Q_EMIT dataChanged(index(firstChanged, 0), index(lastChanged, colCount - 1));
    }
    if (!added.empty()) {
        const int first = int(m_rows.size());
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
    m_rows.reserve(size_t(Entities.size()));
    for (TEntity *e : Entities) {
        if (!e || m_rowOf.contains(e))
            continue;
        m_rowOf.insert(e, int(m_rows.size()));
        m_rows.push_back(Row{e, {}, 0, false});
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
