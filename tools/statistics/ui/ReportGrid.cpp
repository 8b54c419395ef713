#include "tools/statistics/ui/ReportGrid.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

using zb::stat::TColumnKind;
using zb::stat::TReportTable;

namespace {

constexpr int kNumberRole = Qt::UserRole + 1;

Qt::Alignment alignmentOf(int Stored)
{
    switch (Stored) {
    case 1:
        return Qt::AlignCenter;
    case 2:
        return Qt::AlignRight | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// Percent cells carry a bar of their share under the text; rows outside the
// counted range get a lighter, hatched bar.
class TBarDelegate : public QStyledItemDelegate
{
public:
    TBarDelegate(QObject *Parent, TReportGridModel *Model) : QStyledItemDelegate(Parent), m_model(Model) {}
    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        TReportTable *t = m_model->Table();
        const auto *proxy = static_cast<const TReportSortProxy *>(Index.model());
        const QModelIndex source = proxy->mapToSource(Index);
        const int c = m_model->SourceColumn(source.column());
        if (t && c >= 0 && t->Column(c).IsPercent && m_model->Look().ShowBars) {
            const double v = t->Number(source.row(), c);
            if (!std::isnan(v) && v > 0) {
                QRect bar = Option.rect.adjusted(2, 3, -2, -3);
                bar.setWidth(std::max(1, int(std::lround(bar.width() * std::min(v, 100.0) / 100.0))));
                const auto &col = t->Column(c);
                const int no = source.row() + 1;
                const bool hatched = (col.MinRow > 0 && no <= col.MinRow) || (col.MaxRow > 0 && no >= col.MaxRow);
                QColor colour = m_model->Look().BarColour;
                if (hatched) {
                    colour = QColor(colour.red() + (255 - colour.red()) * 40 / 100,
                                    colour.green() + (255 - colour.green()) * 40 / 100,
                                    colour.blue() + (255 - colour.blue()) * 40 / 100);
                }
                Painter->fillRect(bar, colour);
                if (hatched)
                    Painter->fillRect(bar, QBrush(Qt::black, Qt::BDiagPattern));
            }
        }
        QStyledItemDelegate::paint(Painter, Option, Index);
    }

private:
    TReportGridModel *m_model;
};

} // namespace

// ---- the model ----------------------------------------------------------------------------

void TReportGridModel::SetTable(TReportTable *Table, const QDate &WeekendMonth)
{
    beginResetModel();
    m_table = Table;
    m_weekendMonth = WeekendMonth;
    m_columns.clear();
    m_bold.clear();
    if (m_table) {
        for (int c = 0; c < m_table->ColumnCount(); ++c) {
            if (m_table->Column(c).Visible)
                m_columns.push_back(c);
        }
        for (int r : m_table->BoldRows())
            m_bold.insert(r);
    }
    endResetModel();
}

int TReportGridModel::ViewColumn(int SourceColumn) const
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i] == SourceColumn)
            return int(i);
    }
    return -1;
}

int TReportGridModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() || !m_table ? 0 : m_table->RowCount();
}

int TReportGridModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : int(m_columns.size());
}

bool TReportGridModel::weekend(int Row) const
{
    if (!m_weekendMonth.isValid() || !m_table || !m_table->TimeSeries())
        return false;
    const QDate day = QDate(m_weekendMonth.year(), m_weekendMonth.month(), 1).addDays(Row);
    return day.month() == m_weekendMonth.month() && day.dayOfWeek() >= 6;
}

QVariant TReportGridModel::data(const QModelIndex &Index, int Role) const
{
    if (!m_table || !Index.isValid())
        return {};
    const int c = SourceColumn(Index.column());
    const int r = Index.row();
    if (c < 0 || r >= m_table->RowCount())
        return {};
    const zb::stat::TReportColumn &col = m_table->Column(c);
    switch (Role) {
    case Qt::DisplayRole:
        return m_table->DisplayText(r, c);
    case Qt::TextAlignmentRole:
        return int(AlignmentOf(col.Kind));
    case Qt::ForegroundRole:
        if (weekend(r))
            return QColor(Qt::red);
        if (!col.Highlights.isEmpty() && col.Highlights.contains(m_table->Text(r, c)))
            return QColor(Qt::red);
        return {};
    case Qt::FontRole:
        if (m_bold.contains(r + 1) || weekend(r)) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::ToolTipRole:
        if (col.Tag == 1 && col.LinkColumn >= 0)
            return m_table->Text(r, col.LinkColumn);
        return {};
    case kNumberRole:
        return m_table->Number(r, c);
    default:
        return {};
    }
}

QVariant TReportGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || !m_table)
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    const int c = SourceColumn(Section);
    if (c < 0)
        return {};
    if (Role == Qt::DisplayRole)
        return m_table->Column(c).Caption;
    if (Role == Qt::TextAlignmentRole)
        return int(AlignmentOf(m_table->Column(c).Kind));
    return {};
}

Qt::Alignment TReportGridModel::AlignmentOf(TColumnKind Kind) const
{
    switch (Kind) {
    case TColumnKind::Integer:
    case TColumnKind::Float:
        return alignmentOf(m_look.NumericAlignment);
    case TColumnKind::DateTime:
        return alignmentOf(m_look.DateTimeAlignment);
    default:
        return alignmentOf(m_look.TextAlignment);
    }
}

void TReportGridModel::SetLook(const TGridLook &Look)
{
    if (m_look == Look)
        return;
    m_look = Look;
    Changed();
    if (columnCount() > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void TReportGridModel::Changed()
{
    if (rowCount() > 0 && columnCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// ---- the proxy ----------------------------------------------------------------------------

void TReportSortProxy::setSourceModel(QAbstractItemModel *Source)
{
    QAbstractProxyModel::setSourceModel(Source);
    connect(Source, &QAbstractItemModel::modelReset, this, [this] {
        beginResetModel();
        m_keys.clear();
        m_column = -1;
        rebuild();
        endResetModel();
    });
    connect(Source, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &, const QModelIndex &) {
        if (rowCount() > 0 && columnCount() > 0)
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    });
    beginResetModel();
    rebuild();
    endResetModel();
}

void TReportSortProxy::Sort(int Column, Qt::SortOrder Order)
{
    beginResetModel();
    m_column = Column;
    m_sortOrder = Order;
    rebuild();
    endResetModel();
}

void TReportSortProxy::SetKeys(const QSet<QString> &Keys)
{
    beginResetModel();
    m_keys = Keys;
    rebuild();
    endResetModel();
}

void TReportSortProxy::rebuild()
{
    auto *model = static_cast<TReportGridModel *>(sourceModel());
    TReportTable *t = model ? model->Table() : nullptr;
    const int rows = model ? model->rowCount() : 0;
    m_order.clear();
    m_order.reserve(size_t(rows));
    const int keyColumn = model ? model->SourceColumn(0) : -1;
    for (int r = 0; r < rows; ++r) {
        if (m_keys.isEmpty() || (t && keyColumn >= 0 && m_keys.contains(t->DisplayText(r, keyColumn))))
            m_order.push_back(r);
    }
    const int c = model ? model->SourceColumn(m_column) : -1;
    if (t && c >= 0) {
        const TColumnKind kind = t->Column(c).Kind;
        if (kind == TColumnKind::Integer || kind == TColumnKind::Float) {
            // Blank cells sort below every number; equal values keep the server's order.
            std::vector<std::pair<double, int>> keys;
            keys.reserve(m_order.size());
            for (int r : m_order) {
                const double v = t->Number(r, c);
                keys.emplace_back(std::isnan(v) ? -std::numeric_limits<double>::infinity() : v, r);
            }
            std::sort(keys.begin(), keys.end());
            for (size_t i = 0; i < keys.size(); ++i)
                m_order[i] = keys[i].second;
        } else {
            std::vector<std::pair<QString, int>> keys;
            keys.reserve(m_order.size());
            for (int r : m_order)
                keys.emplace_back(t->DisplayText(r, c).toCaseFolded(), r);
            std::sort(keys.begin(), keys.end());
            for (size_t i = 0; i < keys.size(); ++i)
                m_order[i] = keys[i].second;
        }
        if (m_sortOrder == Qt::DescendingOrder)
            std::reverse(m_order.begin(), m_order.end());
    }
    m_rowOf.assign(size_t(rows), -1);
    for (size_t i = 0; i < m_order.size(); ++i)
        m_rowOf[size_t(m_order[i])] = int(i);
}

QModelIndex TReportSortProxy::mapToSource(const QModelIndex &Proxy) const
{
    if (!Proxy.isValid() || Proxy.row() >= int(m_order.size()) || !sourceModel())
        return {};
    return sourceModel()->index(m_order[size_t(Proxy.row())], Proxy.column());
}

QModelIndex TReportSortProxy::mapFromSource(const QModelIndex &Source) const
{
    if (!Source.isValid() || Source.row() >= int(m_rowOf.size()) || m_rowOf[size_t(Source.row())] < 0)
        return {};
    return createIndex(m_rowOf[size_t(Source.row())], Source.column());
}

QModelIndex TReportSortProxy::index(int Row, int Column, const QModelIndex &Parent) const
{
    if (Parent.isValid() || Row < 0 || Row >= rowCount() || Column < 0 || Column >= columnCount())
        return {};
    return createIndex(Row, Column);
}

int TReportSortProxy::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : int(m_order.size());
}

int TReportSortProxy::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

// ---- the footer ---------------------------------------------------------------------------

class TGridFooter : public QWidget
{
public:
    TGridFooter(QWidget *Parent, QTableView *View, TReportGridModel *Model)
        : QWidget(Parent), m_view(View), m_model(Model)
    {
        setObjectName(QStringLiteral("Footer"));
        QFont f = font();
        f.setBold(true);
        setFont(f);
        setFixedHeight(fontMetrics().height() + 6);
        connect(View->horizontalHeader(), &QHeaderView::sectionResized, this, qOverload<>(&QWidget::update));
        connect(View->horizontalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    }
    QString text(int ViewColumn) const
    {
        TReportTable *t = m_model->Table();
        const int c = m_model->SourceColumn(ViewColumn);
        return t && c >= 0 && t->HasFooter() ? t->Column(c).Footer : QString();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().button());
        TReportTable *t = m_model->Table();
        if (!t || !t->HasFooter())
            return;
        QHeaderView *h = m_view->horizontalHeader();
        // The view and the footer are siblings in the grid.
        const int x0 = m_view->viewport()->mapTo(parentWidget(), QPoint(0, 0)).x() - pos().x();
        for (int v = 0; v < m_model->columnCount(); ++v) {
            const QRect cell(x0 + h->sectionViewportPosition(v) + 2, 0, h->sectionSize(v) - 4, height());
            const int c = m_model->SourceColumn(v);
            p.drawText(cell, int(m_model->AlignmentOf(t->Column(c).Kind)), text(v));
        }
    }

private:
    QTableView *m_view;
    TReportGridModel *m_model;
};

// ---- the grid -----------------------------------------------------------------------------

TReportGrid::TReportGrid(QWidget *Parent, const char *Name) : QWidget(Parent)
{
    setObjectName(QLatin1String(Name));
    View = new QTableView(this);
    View->setObjectName(QLatin1String(Name) + QStringLiteral("View"));
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    View->setSelectionMode(QAbstractItemView::ExtendedSelection);
    View->setEditTriggers(QAbstractItemView::NoEditTriggers);
    View->verticalHeader()->hide();
    View->verticalHeader()->setDefaultSectionSize(View->fontMetrics().height() + 6);
    View->setMouseTracking(true);
    Model = new TReportGridModel(this);
    Proxy = new TReportSortProxy(this);
    Proxy->setSourceModel(Model);
    View->setModel(Proxy);
    View->setItemDelegate(new TBarDelegate(View, Model));
    View->horizontalHeader()->setSectionsClickable(true);
    View->horizontalHeader()->setSortIndicatorShown(false);
    connect(View->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Section) {
        if (!m_sortEnabled) {
            View->horizontalHeader()->setSortIndicatorShown(false);
            return;
        }
        QHeaderView *h = View->horizontalHeader();
        const Qt::SortOrder order = h->isSortIndicatorShown() && h->sortIndicatorSection() == Section &&
                                            h->sortIndicatorOrder() == Qt::DescendingOrder
                                        ? Qt::AscendingOrder
                                        : Qt::DescendingOrder;
        Sort(Section, order);
    });
    connect(View, &QTableView::clicked, this, [this](const QModelIndex &Index) {
        const QModelIndex source = Proxy->mapToSource(Index);
        const int c = Model->SourceColumn(source.column());
        if (Model->Table() && c >= 0 && Model->Table()->Column(c).Tag != 0)
            Q_EMIT CellClicked(source.row(), c);
    });
    connect(View->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (!m_settingWidths && Model->Table())
            Q_EMIT ColumnWidthChanged();
    });
    m_footer = new TGridFooter(this, View, Model);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(View);
    layout->addWidget(m_footer);
    m_footer->hide();
}

void TReportGrid::SetTable(TReportTable *Table, const QDate &WeekendMonth)
{
    View->horizontalHeader()->setSortIndicatorShown(false);
    Model->SetTable(Table, WeekendMonth); // the proxy drops its order and keys
    m_footer->setVisible(Table && Table->HasFooter());
    UpdateTotals();
}

void TReportGrid::Clear()
{
    SetTable(nullptr, {});
}

void TReportGrid::SetSortEnabled(bool Enabled)
{
    m_sortEnabled = Enabled;
}

void TReportGrid::Sort(int ViewColumn, Qt::SortOrder Order)
{
    QHeaderView *h = View->horizontalHeader();
    if (!m_sortEnabled || ViewColumn < 0) {
        h->setSortIndicatorShown(false);
        Proxy->Sort(-1, Qt::AscendingOrder);
        return;
    }
    h->setSortIndicatorShown(true);
    h->setSortIndicator(ViewColumn, Order);
    Proxy->Sort(ViewColumn, Order);
    if (Proxy->rowCount() > 0)
        View->setCurrentIndex(Proxy->index(0, 0));
}

void TReportGrid::SetFilterKeys(const QSet<QString> &Keys)
{
    Proxy->SetKeys(Keys);
    UpdateTotals();
}

std::vector<int> TReportGrid::ShownRows() const
{
    std::vector<int> rows;
    rows.reserve(size_t(Proxy->rowCount()));
    for (int r = 0; r < Proxy->rowCount(); ++r)
        rows.push_back(Proxy->mapToSource(Proxy->index(r, 0)).row());
    return rows;
}

void TReportGrid::UpdateTotals()
{
    TReportTable *t = Model->Table();
    if (!t)
        return;
    // Totals and shares do not depend on the order: the filtered rows in table order.
    std::vector<int> rows;
    if (Proxy->Keys().isEmpty()) {
        rows = t->AllRows();
    } else {
        rows = ShownRows();
        std::sort(rows.begin(), rows.end());
    }
    if (t->HasFooter())
        t->ComputeColumnTotals(rows);
    t->ComputePercentColumn(rows);
    Model->Changed();
    m_footer->update();
}

QString TReportGrid::FooterText(int ViewColumn) const
{
    return m_footer->text(ViewColumn);
}

bool TReportGrid::HasFooter() const
{
    return Model->Table() && Model->Table()->HasFooter();
}

int TReportGrid::TableRow(int ViewRow) const
{
    return Proxy->mapToSource(Proxy->index(ViewRow, 0)).row();
}

void TReportGrid::SetLook(const TGridLook &Look)
{
    Model->SetLook(Look);
    m_footer->update();
    View->viewport()->update();
}

QList<int> TReportGrid::ColumnWidths() const
{
    QList<int> widths;
    for (int v = 0; v < Model->columnCount(); ++v)
        widths << View->columnWidth(v);
    return widths;
}

void TReportGrid::SetColumnWidths(const QList<int> &Widths)
{
    m_settingWidths = true;
    for (int v = 0; v < Model->columnCount() && v < Widths.size(); ++v) {
        if (Widths[v] > 0)
            View->setColumnWidth(v, Widths[v]);
    }
    m_settingWidths = false;
}
