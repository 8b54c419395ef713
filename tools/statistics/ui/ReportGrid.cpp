/*
 * Shows a report table in a Qt view with share bars, links, chart colours, a totals footer,
 * sorting and a filter. Data runs from the report table through the grid model, which hides
 * invisible columns, and the proxy, which filters and orders rows, to the cell delegate, which
 * paints them. Rows and columns therefore exist in two numberings, view and table, and the mapping
 * methods must be used to cross between them. Column maxima and text widths are computed ahead of
 * painting and column fitting, so a new table or filter has to pass through the totals step first.
 * Long sorts read their keys in slices on the GUI thread and order them on a pool thread; a
 * generation number discards results that are no longer wanted.
 */
#include "tools/statistics/ui/ReportGrid.h"

#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThreadPool>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <climits>
#include <limits>
#include <mutex>

using zb::stat::TColumnKind;
using zb::stat::TReportTable;

namespace {

// data() answers this role with the raw number, where the display role gives formatted text.
constexpr int kNumberRole = Qt::UserRole + 1;

// Maps a stored alignment to Qt flags. Qt::AlignCenter already centres vertically, so only the
// left and right cases add AlignVCenter; a value other than 1 or 2 falls back to left.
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

// Width in pixels of the pie colour strip in the first view column; the text rectangle is moved
// right by the same amount.
constexpr int kMarkWidth = 10;

// Each channel 40 % of the way to 255.
QColor lightened(const QColor &Colour)
{
    // Integer arithmetic, so fractions are cut: a channel of 100 becomes 100 + 155 * 40 / 100 =
    // 162, and 255 stays 255.
    return QColor(Colour.red() + (255 - Colour.red()) * 40 / 100, Colour.green() + (255 - Colour.green()) * 40 / 100,
                  Colour.blue() + (255 - Colour.blue()) * 40 / 100);
}
// Used for a row whose chart key has no entry among the pie's sectors.
const QColor kNoSector(235, 235, 235);
const QColor kChartedBody(245, 245, 245);
const QColor kLinkColour(0, 0, 255);
const QColor kVisitedColour(128, 0, 128);

// The first whole-word occurrence of each word in Text: (space + word +
// space) in (space + text + space); the marked characters.
std::vector<bool> highlightMarks(const QString &Text, const QStringList &Words)
{
    // One flag per character of the unpadded text, which is how paint() reads them.
    std::vector<bool> marks(size_t(Text.size()), false);
    // The added spaces let a word at the very start or end of the text match the same pattern as
    // one in the middle.
    const QString padded = u' ' + Text + u' ';
    for (const QString &w : Words) {
        if (w.isEmpty())
            continue;
        // The match starts at the leading space, and the padding shifts the text by one, so the
        // two cancel out. For "red car" and "car" the padded text is " red car ", the match is at
        // 4, and character 4 of the original text is the "c".
        const qsizetype at = padded.indexOf(u' ' + w + u' ');
        if (at < 0)
            continue;
        // Overlapping matches of several words simply set the same flags again.
        for (qsizetype i = 0; i < w.size(); ++i)
            marks[size_t(at + i)] = true;
    }
    return marks;
}

// Every cell draws itself: the sector colour and its mark, link styling,
// bold and weekend rows, percent bars against the column's largest value
// and highlighted words.
class TCellDelegate : public QStyledItemDelegate
{
public:
    // The model is borrowed, not owned, and must stay alive as long as the delegate paints.
    TCellDelegate(QObject *Parent, TReportGridModel *Model) : QStyledItemDelegate(Parent), m_model(Model) {}
    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;

private:
    TReportGridModel *m_model;
};

// Paints in layers: the style's background, the charted column's body, the colour mark, the bar,
// then the text. Text colour is settled step by step, each later rule overriding the earlier:
// sector, link, visited link, empty link, weekend.
void TCellDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    TReportTable *t = m_model->Table();
    // The unchecked cast requires that the view's model is a TReportSortProxy, as the grid's
    // constructor sets it up.
    const auto *proxy = static_cast<const TReportSortProxy *>(Index.model());
    const QModelIndex source = proxy->mapToSource(Index);
    // From here on c and r are table coordinates, while source.column() still counts visible
    // columns only.
    const int c = m_model->SourceColumn(source.column());
    const int r = source.row();
    // Without a table, or with a cell outside it, there is nothing to look up, so the standard
    // drawing takes over.
    if (!t || c < 0 || r < 0 || r >= t->RowCount()) {
        QStyledItemDelegate::paint(Painter, Option, Index);
        return;
    }
    const TGridLook &look = m_model->Look();
    const zb::stat::TReportColumn &col = t->Column(c);
    QStyleOptionViewItem o = Option;
    initStyleOption(&o, Index);
    // Kept before o.text is cleared below; otherwise the style would draw the text as well and it
    // would appear twice.
    const QString text = o.text;
    // The background and selection as the style draws them, the text is ours.
    o.text.clear();
    const QWidget *widget = Option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &o, Painter, widget);
    // A column the chart shows: a light grey body.
    if (!(Option.state & QStyle::State_Selected) && m_model->ChartColours().Charted.contains(col.Caption))
        Painter->fillRect(Option.rect, kChartedBody);

    const QRect R = Option.rect;
    QRect T = R;
    QFont font = o.font;
    const bool selected = Option.state & QStyle::State_Selected;
    QColor colour = o.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor windowText = colour;
    // Clip, font and pen are changed from here on; the restore at the end keeps them from leaking
    // into the next cell.
    Painter->save();
    Painter->setClipRect(R);

    // Bold and weekend rows switch the font before anything is measured, so that indents, bars and
    // text use the same widths as the drawing.
    const bool bold = m_model->Bold(r);
    if (bold || m_model->Weekend(r))
        font.setBold(true);
    // The pie's sector colour of the row.
    bool coloured = false;
    const TGridChartColours &chart = m_model->ChartColours();
    // With a pie shown but no sectors known, the colour is the view's base colour; with sectors
    // known, a row without one gets kNoSector.
    if (chart.PieShown) {
        coloured = true;
        colour = chart.Sectors.isEmpty() ? o.palette.color(QPalette::Base)
                                         : chart.Sectors.value(m_model->RowKey(r), kNoSector);
    }
    // source.column() is the position among the visible columns, so the mark sits in the first
    // column on screen whichever table column that is.
    if (look.ColourMark && coloured && source.column() == 0) {
        Painter->fillRect(QRect(R.left(), R.top(), kMarkWidth, R.height()), colour);
        T.setLeft(T.left() + kMarkWidth);
    }
    // The sector colour has served for the mark by now; the text goes back to its normal colour
    // unless the look asks for coloured text.
    if (!look.ColourText && coloured)
        colour = windowText;
    // Links: blue and underlined, visited ones purple, indented unless bold.
    if (col.Tag == 2 || (col.Tag == 1 && col.LinkColumn >= 0)) {
        // Selected cells get the underline but keep the selection's text colour, which stays
        // readable on the highlight.
        font.setUnderline(true);
        if (!selected)
            colour = kLinkColour;
        // Only Tag 1 cells take their target from a link column, so visited state, indent and the
        // empty target check apply to them alone.
        if (col.Tag == 1) {
            if (!selected && m_model->Visited(t->Text(r, c)))
                colour = kVisitedColour;
            if (!bold && m_model->LinkIndent() > 0) {
                // The indent is the width of that many spaces in the row's own font: 4 spaces of 3
                // pixels move the text 12 pixels to the right.
                const int indent = QFontMetrics(font).horizontalAdvance(QString(m_model->LinkIndent(), u' '));
                if (!selected)
                    Painter->fillRect(QRect(R.left(), R.top(), T.left() + indent - R.left(), R.height()),
                                      o.palette.color(QPalette::Base));
                T.setLeft(T.left() + indent);
            }
            // A row without a target looks like plain text. The grid's hover handler tests the
            // same column, so such a cell shows the arrow cursor too.
            if (t->Text(r, col.LinkColumn).isEmpty()) {
                font.setUnderline(false);
                colour = windowText;
            }
        }
    }
    // The normal alignment of the column's kind; the bar code below replaces it, because it places
    // the text rectangle itself.
    Qt::Alignment align = m_model->AlignmentOf(col.Kind);
    // The share bar against the column's largest value.
    const double most = m_model->ColumnMaximum(c);
    // NaN stands for a blank cell and gets no bar. The test for a maximum above 0 also protects
    // the division below.
    const double v = t->Number(r, c);
    if (look.ShowBars && !m_model->BarsOff() && most > 0 && t->IsBarColumn(c) && !std::isnan(v)) {
        const QFontMetrics fm(font);
        const int widest = m_model->WidestText(c);
        const int cellWidth = R.width();
        // The bar's track is a percentage of what the column's widest text leaves free: a cell of
        // 100, a widest text of 40 and BarWidth 50 give 60 * 50 / 100 = 30. It does not depend on
        // the row, so bars compare down the column.
        const int W = std::max(0, (cellWidth - widest) * look.BarWidth / 100);
        const int H = R.height() * look.BarHeight / 100;
        // Two spaces are added to the text as a gap before the bar; ComputeColumnMaxima() measures
        // with the same two, and both places must agree.
        const int tw = text.isEmpty() ? 0 : fm.horizontalAdvance(text + QStringLiteral("  "));
        // The bar's share of the track, rounded: W = 30, a value of 25 and a maximum of 100 give
        // 7.5, drawn as 8 pixels. Negative values count as 0 and draw no bar.
        const int L = std::max(0, int(std::lround(double(W) * std::max(v, 0.0) / most)));
        // Room reserved for the text: the column's widest with BarArea, so that bars line up,
        // otherwise this cell's own text.
        const int A = look.BarArea ? widest : tw;
        QRect bar, area;
        // Text rectangle and bar by the numbers' alignment and the bar's placement.
        switch (look.NumericAlignment) {
        case 2: // right
            // The bar stands to the right of the text. QRect::right() is the last pixel inside,
            // hence the + 1: in a cell from 0 to 99 a bar of 20 covers 80 to 99 and the text ends
            // at 79.
            if (look.BarPlacement != 0) {
                bar = QRect(R.right() - L + 1, R.top(), L, R.height());
                if (look.BarArea)
                    area = QRect(R.right() - W + 1, R.top(), W, R.height());
                T.setRight(R.right() - (look.BarArea ? W : L));
            } else {
                // The bar stands to the left of the text: with right edge 99, A = 30 and L = 20 it
                // covers 50 to 69, and the text starts at 70.
                bar = QRect(R.right() - A - L + 1, R.top(), L, R.height());
                T.setLeft(T.right() - A + 1);
            }
            align = Qt::AlignRight | Qt::AlignVCenter;
            break;
        case 1: { // centred
            const int Tw = T.width();
            if (look.BarPlacement != 0) {
                if (look.BarArea) {
                    // Widest text and track are centred as one block, so the split is the same for
                    // rows sharing this rectangle. With left 0, Tw = 100, W = 30 and widest = 40
                    // the block starts at 15 and the bars at 55.
                    const int textEnd = T.left() + (Tw - W - widest) / 2 + widest;
                    area = QRect(textEnd, R.top(), W, R.height());
                    bar = QRect(textEnd, R.top(), L, R.height());
                    T = QRect(textEnd - widest, T.top(), widest, T.height());
                } else {
                    // Here each row centres its own text and bar, so the bars do not share a
                    // starting edge.
                    const int start = T.left() + (Tw - tw - L) / 2;
                    T = QRect(start, T.top(), tw, T.height());
                    bar = QRect(start + tw, R.top(), L, R.height());
                }
            } else {
                if (look.BarArea) {
                    const int areaLeft = T.left() + (Tw - W - widest) / 2;
                    area = QRect(areaLeft, R.top(), W, R.height());
                    // The bar is pushed to the right end of its track so that it touches the text:
                    // with areaLeft 15, W = 30 and L = 10 it covers 35 to 44, and the text starts
                    // at 45.
                    bar = QRect(areaLeft + W - L, R.top(), L, R.height());
                    T = QRect(areaLeft + W, T.top(), widest, T.height());
                } else {
                    const int start = T.left() + (Tw - tw - L) / 2;
                    bar = QRect(start, R.top(), L, R.height());
                    T = QRect(start + L, T.top(), tw, T.height());
                }
            }
            // T has already been placed to centre the whole, so the text is drawn from its left
            // edge.
            align = Qt::AlignLeft | Qt::AlignVCenter;
            break;
        }
        default: // left
            if (look.BarPlacement != 0) {
                bar = QRect(R.left() + A, R.top(), L, R.height());
                T.setWidth(std::max(0, tw));
            } else {
                bar = QRect(R.left(), R.top(), L, R.height());
                if (look.BarArea)
                    area = QRect(R.left(), R.top(), W, R.height());
                // The text begins after the whole track with BarArea, otherwise right after this
                // row's own bar.
                T.setLeft(R.left() + (look.BarArea ? W : L));
            }
            align = Qt::AlignLeft | Qt::AlignVCenter;
            break;
        }
        Q_UNUSED(area); // the area keeps the column's own body colour
        if (L > 0 && H > 0) {
            // Centres the bar vertically: a row of 20 and a bar of 12 leave 4 pixels above it.
            const int margin = (R.height() - H) / 2;
            QRect filled(bar.left(), R.top() + margin, bar.width(), H);
            QColor barColour = look.BarColour;
            // The series is looked up by the column's caption; a column without a series keeps the
            // common bar colour.
            if (!look.OneBarColour)
                barColour = chart.Series.value(col.Caption, look.BarColour);
            // A hatched row gets a lightened fill first, so that the black diagonal lines stand
            // out from it.
            if (m_model->Hatching() && m_model->IsRowHatched(r, c)) {
                Painter->fillRect(filled, lightened(barColour));
                Painter->fillRect(filled, QBrush(Qt::black, Qt::BDiagPattern));
            } else {
                Painter->fillRect(filled, barColour);
            }
        }
    }
    // Indent and bar arithmetic can push the rectangle past a narrow cell; the cut keeps the
    // text's rectangle within it.
    T = T.intersected(R);
    // Comes after the link rules, so a weekend row's links are red as well, unless the row is
    // selected.
    if (m_model->Weekend(r) && !selected)
        colour = Qt::red;
    Painter->setFont(font);
    Painter->setPen(colour);
    // Highlighted words of a text column: runs of marked (red) and unmarked characters.
    std::vector<bool> marks;
    // The words are searched in the displayed text. Numeric columns are left out and keep an empty
    // mark list.
    if (!col.Highlights.isEmpty() && col.Kind != TColumnKind::Integer && col.Kind != TColumnKind::Float)
        marks = highlightMarks(text, col.Highlights);
    // An empty list and a list without a set flag both end up here, and the text is drawn in a
    // single call.
    if (std::find(marks.begin(), marks.end(), true) == marks.end()) {
        Painter->drawText(T.adjusted(2, 0, -2, 0), int(align), text);
    } else {
        const QFontMetrics fm(font);
        const int space = fm.horizontalAdvance(u' ');
        struct Run { QString Text; bool Marked; int Offset; };
        std::vector<Run> runs;
        // The first run starts one space in, and every further run starts where the widths so far
        // end.
        int offset = space;
        // Gathers neighbouring characters with equal flags: "red car" with "car" marked becomes
        // "red " and "car". Each outer turn takes at least one character, so the loop ends.
        for (qsizetype i = 0; i < text.size();) {
            qsizetype j = i;
            while (j < text.size() && marks[size_t(j)] == marks[size_t(i)])
                ++j;
            const QString part = text.mid(i, j - i);
            runs.push_back({part, marks[size_t(i)], offset});
            offset += fm.horizontalAdvance(part);
            i = j;
        }
        const int total = offset;
        // This overload of drawText() takes a baseline rather than a rectangle, so the line is
        // centred by its height and then lowered by the ascent.
        const int y = T.top() + (T.height() - fm.height()) / 2 + fm.ascent();
        int x0 = T.left() - 1;
        if (look.TextAlignment == 2)
            x0 = T.right() - total - 2;
        else if (look.TextAlignment == 1)
            x0 = T.left() + (T.width() - total) / 2 - 1;
        Painter->setClipRect(T.intersected(R));
        for (const Run &run : runs) {
            // In a selected row the marked words keep the selection's text colour, as red could be
            // hard to read on the highlight.
            Painter->setPen(run.Marked && !selected ? QColor(Qt::red) : colour);
            Painter->drawText(x0 + run.Offset, y, run.Text);
        }
    }
    Painter->restore();
}

} // namespace

// ---- the model ----------------------------------------------------------------------------

void TReportGridModel::SetTable(TReportTable *Table, const QDate &WeekendMonth)
{
    // Columns, bold rows and the weekend month change together inside one reset; the reset also
    // makes the proxy drop its filter and sort. The table is borrowed and must outlive its use
    // here.
    beginResetModel();
    m_table = Table;
    m_weekendMonth = WeekendMonth;
    m_columns.clear();
    m_bold.clear();
    if (m_table) {
        // m_columns lists the table columns by view position: with column 1 of three hidden it
        // holds 0 and 2, so view column 1 is table column 2.
        for (int c = 0; c < m_table->ColumnCount(); ++c) {
            if (m_table->Column(c).Visible)
                m_columns.push_back(c);
        }
        // These numbers count from 1, so lookups by row index have to add 1.
        for (int r : m_table->BoldRows())
            m_bold.insert(r);
    }
    endResetModel();
}

// The reverse of the m_columns list; a hidden or unknown table column gives -1.
int TReportGridModel::ViewColumn(int SourceColumn) const
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i] == SourceColumn)
            return int(i);
    }
    return -1;
}

// The rows have no children, so a valid parent gives 0, as Qt expects of a table model.
int TReportGridModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() || !m_table ? 0 : m_table->RowCount();
}

int TReportGridModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : int(m_columns.size());
}

// Row 0 is the first of the month, row 1 the second and so on, which holds for time series tables
// only.
bool TReportGridModel::weekend(int Row) const
{
    if (!m_weekendMonth.isValid() || !m_table || !m_table->TimeSeries())
        return false;
    // In a month that starts on a Friday, rows 1 and 2 are Saturday and Sunday (dayOfWeek 6 and
    // 7). Rows running past the month's end land in the next month and are refused by the month
    // test.
    const QDate day = QDate(m_weekendMonth.year(), m_weekendMonth.month(), 1).addDays(Row);
    return day.month() == m_weekendMonth.month() && day.dayOfWeek() >= 6;
}

// Index columns are view positions and get translated; rows are table rows, since the proxy has
// already mapped them.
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
        return {};
    case Qt::FontRole:
        // Bold row numbers count from 1, the model's rows from 0.
        if (m_bold.contains(r + 1) || weekend(r)) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::ToolTipRole:
        // LegendColumn is compared with a table column number, not a view position.
        if (c == LegendColumn && LegendTable) {
            // Every run of digits names a row of the legend table.
            QStringList lines;
            static const QRegularExpression digits(QStringLiteral("\\d+"));
            // A cell "1, 3" yields one line for legend row "1" and one for "3"; a number absent
            // from the legend adds nothing.
            for (auto it = digits.globalMatch(m_table->DisplayText(r, c)); it.hasNext();) {
                const QString number = it.next().captured();
                for (int row = 0; row < LegendTable->RowCount(); ++row) {
                    // The column count is checked because the line built below reads column 1.
                    // Only the first matching legend row is used.
                    if (LegendTable->ColumnCount() > 1 && LegendTable->Text(row, 0).trimmed() == number) {
                        lines << number + QStringLiteral(" - ") + LegendTable->Text(row, 1);
                        break;
                    }
                }
            }
            // An invalid QVariant means no tooltip at all, rather than an empty one.
            return lines.isEmpty() ? QVariant() : QVariant(lines.join(QStringLiteral("\r\n")));
        }
        if (col.Tag == 1 && col.LinkColumn >= 0) {
            if (m_table->Text(r, col.LinkColumn).isEmpty())
                return {};
            // For an "rlink" column the general hint is shown in place of the link text; without a
            // hint there is no tooltip.
            if (m_table->Column(col.LinkColumn).Field.compare(QLatin1String("rlink"), Qt::CaseInsensitive) == 0)
                return ReportLinkHint.isEmpty() ? QVariant() : QVariant(ReportLinkHint);
            return m_table->Text(r, col.LinkColumn);
        }
        // The hint is an optional callback, tested before the call, and receives the table row.
        if (col.Tag == 2 && DrillDownHint)
            return DrillDownHint(r);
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
    // The title takes the chart's colour under its caption; other titles fall through and keep the
    // view's own colour.
    if (Role == Qt::ForegroundRole && m_chart.Titles.contains(m_table->Column(c).Caption))
        return m_chart.Titles.value(m_table->Column(c).Caption);
    // The wrap flag lets a title use the second line that AdjustGridLayout() makes room for.
    if (Role == Qt::TextAlignmentRole)
        return int(AlignmentOf(m_table->Column(c).Kind)) | int(Qt::TextWordWrap); // two-line titles wrap
    return {};
}

// Prepares what the delegate and the column fitting need per column, so that painting a cell does
// not scan the table. The vectors are indexed by table column; the font must be the view's, or the
// widths will not fit the text drawn.
void TReportGridModel::ComputeColumnMaxima(const std::vector<int> &Rows, const QFont &Font)
{
    // Zeros are set first, so after the early return, and for skipped columns, the maximum reads 0
    // and no bar is drawn.
    m_maxima.assign(m_table ? size_t(m_table->ColumnCount()) : 0, 0.0);
    m_widest.assign(m_maxima.size(), 0);
    if (!m_table || m_barsOff)
        return;
    QFont boldFont = Font;
    boldFont.setBold(true);
    const QFontMetrics plain(Font), bold(boldFont);
    const QString spaces = QStringLiteral("  ");
    for (int c = 0; c < m_table->ColumnCount(); ++c) {
        if (!m_table->Column(c).Visible || !m_table->IsBarColumn(c))
            continue;
        // A number's text grows with its digits: the largest and the
        // smallest value have the widest texts, besides the bold rows.
        double most = 0;
        // Row numbers rather than values, since the text of these rows is measured afterwards; -1
        // means no number found yet.
        int largest = -1, smallest = -1;
        for (int r : Rows) {
            // Blank cells are skipped, because a comparison with NaN is false and would leave a
            // blank first row in place for good.
            const double v = m_table->Number(r, c);
            if (std::isnan(v))
                continue;
            // Starts from 0, so a column with only negative numbers has maximum 0 and shows no
            // bars.
            if (v > most)
                most = v;
            // Tracked apart from most, so that a column of negative values still finds a widest
            // text.
            if (largest < 0 || v > m_table->Number(largest, c))
                largest = r;
            if (smallest < 0 || v < m_table->Number(smallest, c))
                smallest = r;
        }
        int widest = 0;
        // Both stay -1 when the column is entirely blank, and the width is then decided by the
        // bold rows alone.
        for (int r : {largest, smallest}) {
            if (r >= 0)
                widest = std::max(widest, plain.horizontalAdvance(m_table->DisplayText(r, c) + spaces));
        }
        // The bold rows are measured in bold, whether or not they are in Rows. Their numbers count
        // from 1, hence the range check and no - 1.
        for (int no : m_table->BoldRows()) {
            if (no >= 1 && no <= m_table->RowCount())
                widest = std::max(widest, bold.horizontalAdvance(m_table->DisplayText(no - 1, c) + spaces));
        }
        m_maxima[size_t(c)] = most;
        m_widest[size_t(c)] = widest;
    }
}

// A column out of range, or a call before the maxima exist, gives 0, which callers take as no bar.
double TReportGridModel::ColumnMaximum(int SourceColumn) const
{
    return SourceColumn >= 0 && size_t(SourceColumn) < m_maxima.size() ? m_maxima[size_t(SourceColumn)] : 0.0;
}

int TReportGridModel::WidestText(int SourceColumn) const
{
    return SourceColumn >= 0 && size_t(SourceColumn) < m_widest.size() ? m_widest[size_t(SourceColumn)] : 0;
}

// MinRow and MaxRow count from 1 and are inclusive: 3 and 28 hatch rows 1 to 3 and from 28 on. A
// limit of 0 or less is ignored.
bool TReportGridModel::IsRowHatched(int Row, int SourceColumn) const
{
    if (!m_table || SourceColumn < 0 || SourceColumn >= m_table->ColumnCount())
        return false;
    const zb::stat::TReportColumn &col = m_table->Column(SourceColumn);
    const int no = Row + 1;
    return (col.MinRow > 0 && no <= col.MinRow) || (col.MaxRow > 0 && no >= col.MaxRow);
}

// Titles carry series colours too, so the header needs its own signal besides the one for the
// cells.
void TReportGridModel::SetChartColours(const TGridChartColours &Colours)
{
    m_chart = Colours;
    Changed();
    if (columnCount() > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// The same chart key that the pie's sectors and the proxy's filter go by; an invalid row gives an
// empty string.
QString TReportGridModel::RowKey(int Row) const
{
    return m_table && Row >= 0 && Row < m_table->RowCount() ? m_table->ChartKey(Row) : QString();
}

// The kinds not named here use the text alignment, and the header asks this method too, so titles
// line up with their cells.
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

// An unchanged look returns early and saves a repaint of the whole grid.
void TReportGridModel::SetLook(const TGridLook &Look)
{
    if (m_look == Look)
        return;
    m_look = Look;
    Changed();
    if (columnCount() > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// Reports all cells as changed without a reset, so selection and order survive. The check avoids
// building invalid corner indexes for an empty table.
void TReportGridModel::Changed()
{
    if (rowCount() > 0 && columnCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// ---- the proxy ----------------------------------------------------------------------------

// A background sort: the rows in the table's order, their keys as read so
// far, and where the reading goes on.
struct TReportSortProxy::TPendingSort
{
    // Compared with the proxy's counter when the result arrives; a difference means the sort is
    // obsolete.
    quint64 Generation = 0;
    // A table column, already translated from the view position when the sort was started.
    int Column = -1;
    bool Descending = false;
    bool Numeric = true;
    // Decides which of the two key lists below is filled; the other stays empty.
    std::vector<int> Rows;
    std::vector<std::pair<double, int>> Numbers;
    std::vector<std::pair<QString, int>> Texts;
    // Index into Rows of the next key to read; it survives between the timer's turns.
    size_t Next = 0;
};

// What a pool thread may still reach of the proxy: null once it is gone.
struct TReportSortProxy::TGuard
{
    // Held while the proxy is reached from a pool thread and while the destructor clears the
    // pointer, so neither can happen in the middle of the other.
    std::mutex Lock;
    TReportSortProxy *Proxy = nullptr;
};

namespace {

// Blank cells sort below every number; equal keys keep the server's order.
double sortNumber(double V)
{
    // NaN would also break the strict ordering that std::sort requires, so it must not reach the
    // keys.
    return std::isnan(V) ? -std::numeric_limits<double>::infinity() : V;
}

// Pairs compare by key and then by row number, which makes the result fully determined. Keys 5, 3,
// 5 of rows 0, 1, 2 give 1, 0, 2 ascending; descending is that list reversed, 2, 0, 1. Works on
// its arguments alone, so it can run on a pool thread.
template <typename Key>
std::vector<int> sortedRows(std::vector<std::pair<Key, int>> &Keys, bool Descending)
{
    std::sort(Keys.begin(), Keys.end());
    std::vector<int> order(Keys.size());
    for (size_t i = 0; i < Keys.size(); ++i)
        order[i] = Keys[i].second;
    if (Descending)
        std::reverse(order.begin(), order.end());
    return order;
}

} // namespace

TReportSortProxy::TReportSortProxy(QObject *Parent) : QAbstractProxyModel(Parent), m_guard(std::make_shared<TGuard>())
{
    m_guard->Proxy = this;
    m_slice = new QTimer(this);
    // An interval of 0 fires once per turn of the event loop, so input and painting are handled
    // between two slices.
    m_slice->setInterval(0);
    connect(m_slice, &QTimer::timeout, this, [this] { readKeys(); });
}

// Waits for a pool thread that is just posting its result. A call already queued is dropped by Qt
// along with the object.
TReportSortProxy::~TReportSortProxy()
{
    const std::lock_guard<std::mutex> lock(m_guard->Lock);
    m_guard->Proxy = nullptr;
}

void TReportSortProxy::setSourceModel(QAbstractItemModel *Source)
{
    QAbstractProxyModel::setSourceModel(Source);
    // A new table makes old filter keys and the sort column meaningless, so both are cleared
    // before the rows are rebuilt.
    connect(Source, &QAbstractItemModel::modelReset, this, [this] {
        beginResetModel();
        m_keys.clear();
        m_column = -1;
        rebuild();
        endResetModel();
    });
    // The changed range is ignored and the whole grid reported, since neighbouring source rows may
    // be far apart in the sorted view.
    connect(Source, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &, const QModelIndex &) {
        if (rowCount() > 0 && columnCount() > 0)
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    });
    beginResetModel();
    rebuild();
    endResetModel();
}

// Column is a view position; one that leads to no table column, such as -1, brings back the
// table's order. Small tables are sorted at once, those with at least AsyncRows rows shown in the
// background; an AsyncRows of 0 or less turns the background sort off.
void TReportSortProxy::Sort(int Column, Qt::SortOrder Order)
{
    m_column = Column;
    m_sortOrder = Order;
    auto *model = static_cast<TReportGridModel *>(sourceModel());
    if (model && model->Table() && model->SourceColumn(Column) >= 0 && AsyncRows > 0 &&
        int(m_order.size()) >= AsyncRows) {
        // The rows shown stay as they are until the new order is ready.
        std::vector<int> rows;
        rows.reserve(m_order.size());
        // Walking m_rowOf by table row gives the filtered rows in table order: m_order 4, 1, 3
        // yields 1, 3, 4.
        for (size_t r = 0; r < m_rowOf.size(); ++r) {
            if (m_rowOf[r] >= 0)
                rows.push_back(int(r));
        }
        startPending(std::move(rows));
        return;
    }
    beginResetModel();
    rebuild();
    endResetModel();
}

// Replaces the filter while keeping the sort column; an empty set shows all rows.
void TReportSortProxy::SetKeys(const QSet<QString> &Keys)
{
    beginResetModel();
    m_keys = Keys;
    rebuild();
    endResetModel();
}

// Recomputes filter and order from scratch. It emits no signals itself, so callers wrap it in
// beginResetModel() and endResetModel().
void TReportSortProxy::rebuild()
{
    // A sort under way was started for the old rows or column, and its result must not overwrite
    // the order built here.
    cancelPending();
    auto *model = static_cast<TReportGridModel *>(sourceModel());
    TReportTable *t = model ? model->Table() : nullptr;
    const int rows = model ? model->rowCount() : 0;
    m_order.clear();
    m_order.reserve(size_t(rows));
    for (int r = 0; r < rows; ++r) {
        if (m_keys.isEmpty() || (t && m_keys.contains(t->ChartKey(r))))
            m_order.push_back(r);
    }
    const int c = model ? model->SourceColumn(m_column) : -1;
    if (t && c >= 0) {
        // The limit is compared with the rows left by the filter, so a narrow filter on a big
        // table still sorts at once.
        if (AsyncRows > 0 && int(m_order.size()) >= AsyncRows)
            startPending(m_order); // shown in the table's order meanwhile
        else
            sortNow();
    }
    // Has to follow the sort, because it inverts m_order as it finally stands.
    rebuildRowOf();
}

// Table row to view row, with -1 for rows filtered out: m_order 2, 0 over three rows gives 1, -1,
// 0. Must be called after each change of m_order, or the two mappings disagree.
void TReportSortProxy::rebuildRowOf()
{
    auto *model = static_cast<TReportGridModel *>(sourceModel());
    m_rowOf.assign(size_t(model ? model->rowCount() : 0), -1);
    for (size_t i = 0; i < m_order.size(); ++i)
        m_rowOf[size_t(m_order[i])] = int(i);
}

// Needs a table and a valid sort column, which rebuild() has checked.
void TReportSortProxy::sortNow()
{
    auto *model = static_cast<TReportGridModel *>(sourceModel());
    TReportTable *t = model->Table();
    const int c = model->SourceColumn(m_column);
    const TColumnKind kind = t->Column(c).Kind;
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    if (kind == TColumnKind::Integer || kind == TColumnKind::Float) {
        std::vector<std::pair<double, int>> keys;
        keys.reserve(m_order.size());
        for (int r : m_order)
            keys.emplace_back(sortNumber(t->Number(r, c)), r);
        m_order = sortedRows(keys, descending);
    } else {
        std::vector<std::pair<QString, int>> keys;
        keys.reserve(m_order.size());
        // Other kinds, dates included, sort by the text shown, with case folded so that "abc" and
        // "ABC" are equal.
        for (int r : m_order)
            keys.emplace_back(t->DisplayText(r, c).toCaseFolded(), r);
        m_order = sortedRows(keys, descending);
    }
}

// Needs a table and a valid sort column, like sortNow(). Only sets up the job and starts the
// timer; readKeys() does the reading.
void TReportSortProxy::startPending(std::vector<int> Rows)
{
    cancelPending();
    auto *model = static_cast<TReportGridModel *>(sourceModel());
    const int c = model->SourceColumn(m_column);
    const TColumnKind kind = model->Table()->Column(c).Kind;
    m_pending = std::make_unique<TPendingSort>();
    // Taken after cancelPending() has raised the counter, so this job's number differs from those
    // of earlier ones.
    m_pending->Generation = ++m_generation;
    m_pending->Column = c;
    m_pending->Descending = m_sortOrder == Qt::DescendingOrder;
    m_pending->Numeric = kind == TColumnKind::Integer || kind == TColumnKind::Float;
    m_pending->Rows = std::move(Rows);
    if (m_pending->Numeric)
        m_pending->Numbers.reserve(m_pending->Rows.size());
    else
        m_pending->Texts.reserve(m_pending->Rows.size());
    m_slice->start();
}

// A pool thread cannot be stopped from here; raising the counter makes sortDone() ignore what it
// delivers.
void TReportSortProxy::cancelPending()
{
    m_slice->stop();
    m_pending.reset();
    ++m_generation; // a sort still running on a pool thread is dropped
}

void TReportSortProxy::readKeys()
{
    auto *model = static_cast<TReportGridModel *>(sourceModel());
    TReportTable *t = model ? model->Table() : nullptr;
    // With no job or no table left the timer would go on firing for nothing, so it is stopped
    // through cancelPending().
    if (!m_pending || !t) {
        cancelPending();
        return;
    }
    // The table is read on this thread only, a few milliseconds at a time.
    TPendingSort &p = *m_pending;
    QElapsedTimer slice;
    slice.start();
    const size_t n = p.Rows.size();
    while (p.Next < n) {
        // The clock is read only once per 2048 rows, so a slice may run somewhat over its 8
        // milliseconds.
        const size_t end = std::min(n, p.Next + 2048);
        for (; p.Next < end; ++p.Next) {
            const int r = p.Rows[p.Next];
            if (r >= t->RowCount())
                continue;
            if (p.Numeric)
                p.Numbers.emplace_back(sortNumber(t->Number(r, p.Column)), r);
            else
                p.Texts.emplace_back(t->DisplayText(r, p.Column).toCaseFolded(), r);
        }
        if (slice.elapsed() >= 8)
            return; // more at the next turn of the event loop
    }
    // The keys are complete; another timer turn would find the job's lists moved away.
    m_slice->stop();
    // The sort runs on a pool thread over the keys alone.
    auto keys = std::make_shared<TPendingSort>(std::move(p));
    m_pending->Rows.clear(); // still pending until the order comes back
    std::shared_ptr<TGuard> guard = m_guard;
    // The task holds shared pointers to the keys and the guard, so both outlive the proxy if it is
    // destroyed meanwhile.
    QThreadPool::globalInstance()->start([keys, guard] {
        std::vector<int> order = keys->Numeric ? sortedRows(keys->Numbers, keys->Descending)
                                               : sortedRows(keys->Texts, keys->Descending);
        keys->Texts.clear();
        auto result = std::make_shared<std::vector<int>>(std::move(order));
        const quint64 generation = keys->Generation;
        const std::lock_guard<std::mutex> lock(guard->Lock);
        if (TReportSortProxy *proxy = guard->Proxy) {
            // Queued, so sortDone() runs on the proxy's own thread and not under the lock held
            // here.
            QMetaObject::invokeMethod(
                proxy, [proxy, generation, result] { proxy->sortDone(generation, std::move(*result)); },
                Qt::QueuedConnection);
        }
    });
}

void TReportSortProxy::sortDone(quint64 Generation, std::vector<int> Order)
{
    // Example: a second click on a title during a sort raises the counter, so the first result no
    // longer matches and only the second is shown.
    if (Generation != m_generation || !m_pending)
        return; // a newer sort, filter or table came meanwhile
    // Cleared before the reset and the signal, so that listeners no longer see the sort as
    // pending.
    m_pending.reset();
    beginResetModel();
    m_order = std::move(Order);
    rebuildRowOf();
    endResetModel();
    Q_EMIT SortFinished();
}

// Only rows are reordered; the column passes through as a view position of the grid model, not a
// table column.
QModelIndex TReportSortProxy::mapToSource(const QModelIndex &Proxy) const
{
    if (!Proxy.isValid() || Proxy.row() >= int(m_order.size()) || !sourceModel())
        return {};
    return sourceModel()->index(m_order[size_t(Proxy.row())], Proxy.column());
}

// A row hidden by the filter has no place in the view and gives an invalid index.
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
    // Repaints whenever a column is resized or the view scrolls sideways, since the footer cells
    // are drawn at the header's current positions.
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
    // Returns an empty string without a table, a footer or a valid column, so callers need no
    // checks of their own.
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
        // The header's section positions are the single source for the cell positions, which keeps
        // the totals under their columns.
        QHeaderView *h = m_view->horizontalHeader();
        // The view and the footer are siblings in the grid.
        const int x0 = m_view->viewport()->mapTo(parentWidget(), QPoint(0, 0)).x() - pos().x();
        // The base offset converts from the viewport to the footer; sectionViewportPosition()
        // already includes the horizontal scrolling.
        for (int v = 0; v < m_model->columnCount(); ++v) {
            // Two pixels are kept free on each side, as in the delegate's plain text.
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

void TReportGrid::SetLeastRows(int Rows)
{
    // At least one row is asked for, however small the number passed in.
    m_leastRows = std::max(1, Rows);
    // The header as it is now (two-line titles are higher), at least a row.
    const int section = View->verticalHeader()->defaultSectionSize();
    const QHeaderView *titles = View->horizontalHeader();
    const int header = std::max({titles->sizeHint().height(), titles->minimumHeight(), section});
    // Example: a header of 24, one row of 22 and a frame of 1 give 24 + 22 + 2 = 48 pixels.
    View->setMinimumHeight(header + m_leastRows * section + 2 * View->frameWidth());
}

// The view outlives this object's own part while QWidget's destructor hides
// and frees the children: its header and filters must no longer reach a grid
// that is no longer one.
TReportGrid::~TReportGrid()
{
    View->horizontalHeader()->disconnect(this);
    View->disconnect(this);
    View->removeEventFilter(this);
    View->viewport()->removeEventFilter(this);
}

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
    // Short of room (a small window sharing its height with the chart) the
    // table may shrink to its header and one row; it scrolls the rest.
    // (The header is about a row high.)
    View->setMouseTracking(true);
    Model = new TReportGridModel(this);
    Proxy = new TReportSortProxy(this);
    // The proxy gets its source before the view gets the proxy, so the view starts with a complete
    // model.
    Proxy->setSourceModel(Model);
    View->setModel(Proxy);
    // After a background sort this selects the first row, which Sort() leaves out while the order
    // is pending.
    connect(Proxy, &TReportSortProxy::SortFinished, this, [this] {
        if (Proxy->rowCount() > 0)
            View->setCurrentIndex(Proxy->index(0, 0));
    });
    View->setItemDelegate(new TCellDelegate(View, Model));
    View->horizontalHeader()->setSectionsClickable(true);
    View->horizontalHeader()->setSortIndicatorShown(false);
    connect(View->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Section) {
        // The header shows its marker on a click by itself, so it is hidden again when sorting is
        // switched off.
        if (!m_sortEnabled) {
            View->horizontalHeader()->setSortIndicatorShown(false);
            return;
        }
        // The header has already turned its own marker by the time it
        // reports the click: the grid's own sort state decides.
        const Qt::SortOrder order = m_sortColumn == Section && m_sortOrder == Qt::DescendingOrder
                                        ? Qt::AscendingOrder
                                        : Qt::DescendingOrder;
        // The first click on a title sorts descending, a second on the same title ascending, a
        // third descending again.
        Sort(Section, order);
    });
    // The hand over cells that open something.
    connect(View, &QAbstractItemView::entered, this, [this](const QModelIndex &Index) {
        // Uses the same conditions as the delegate's link drawing, so the hand appears where a
        // link is shown.
        const QModelIndex source = Proxy->mapToSource(Index);
        const int c = Model->SourceColumn(source.column());
        TReportTable *t = Model->Table();
        bool opens = false;
        if (t && c >= 0 && source.row() >= 0) {
            const auto &col = t->Column(c);
            opens = col.Tag == 2 || (col.Tag == 1 && col.LinkColumn >= 0 && !t->Text(source.row(), col.LinkColumn).isEmpty());
        }
        View->viewport()->setCursor(opens ? Qt::PointingHandCursor : Qt::ArrowCursor);
    });
    connect(View, &QTableView::clicked, this, [this](const QModelIndex &Index) {
        const QModelIndex source = Proxy->mapToSource(Index);
        const int c = Model->SourceColumn(source.column());
        // The signal carries table row and table column, so receivers need no knowledge of the
        // sorting or hidden columns.
        if (Model->Table() && c >= 0 && Model->Table()->Column(c).Tag != 0)
            Q_EMIT CellClicked(source.row(), c);
    });
    connect(View->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        // Separates the user's dragging from widths set by code. A drag ends the automatic
        // fitting, so later resizes of the pane leave the user's widths alone.
        if (!m_settingWidths && Model->Table()) {
            m_fitted = false;
            AdjustGridLayout();
            Q_EMIT ColumnWidthChanged();
        }
    });
    // The columns keep the report's order: a dragged title goes back.
    View->horizontalHeader()->setSectionsMovable(false);
    SetLeastRows(1);
    // A higher header (titles on two lines) keeps the rows in sight.
    connect(View->horizontalHeader(), &QHeaderView::geometriesChanged, this, [this] { SetLeastRows(m_leastRows); });
    connect(View->horizontalHeader(), &QHeaderView::sectionMoved, this, [this](int, int From, int To) {
        // Moving the section back would emit sectionMoved again; the blocked signals prevent the
        // recursion.
        const QSignalBlocker block(View->horizontalHeader());
        View->horizontalHeader()->moveSection(To, From);
    });
    // The view delivers key presses and the viewport its resizes, so both are filtered.
    View->installEventFilter(this);
    View->viewport()->installEventFilter(this);
    // The grid's pop-up menu.
    View->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *copy = new QAction(QStringLiteral("Copy to clipboard"), View);
    copy->setObjectName(QStringLiteral("CopyAction"));
    connect(copy, &QAction::triggered, this, [this] { CopyToClipboard(); });
    auto *all = new QAction(QStringLiteral("Sellect All"), View);
    all->setObjectName(QStringLiteral("SelectAllAction"));
    connect(all, &QAction::triggered, View, &QTableView::selectAll);
    auto *defaults = new QAction(QStringLiteral("Sort by defaults"), View);
    defaults->setObjectName(QStringLiteral("SortByDefaultsAction"));
    connect(defaults, &QAction::triggered, this, [this] { SortByDefaults(); });
    View->addActions({copy, all, defaults});
    m_footer = new TGridFooter(this, View, Model);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(View);
    layout->addWidget(m_footer);
    // Stays hidden until SetTable() receives a table with a footer.
    m_footer->hide();
}

// The order matters: the reset clears filter and sort, UpdateTotals() then computes maxima and
// widest texts, and FitColumnWidths() relies on those. A null table empties the grid, and the
// later steps return early.
void TReportGrid::SetTable(TReportTable *Table, const QDate &WeekendMonth)
{
    View->horizontalHeader()->setSortIndicatorShown(false);
    m_sortColumn = -1;
    Model->SetTable(Table, WeekendMonth); // the proxy drops its order and keys
    m_footer->setVisible(Table && Table->HasFooter());
    UpdateTotals();
    FitColumnWidths();
}

void TReportGrid::Clear()
{
    SetTable(nullptr, {});
}

// Only stores the flag; the order on screen changes with the next call of Sort().
void TReportGrid::SetSortEnabled(bool Enabled)
{
    m_sortEnabled = Enabled;
}

void TReportGrid::Sort(int ViewColumn, Qt::SortOrder Order)
{
    QHeaderView *h = View->horizontalHeader();
    // A negative column, or sorting switched off, restores the table's order and removes the
    // marker.
    if (!m_sortEnabled || ViewColumn < 0) {
        h->setSortIndicatorShown(false);
        m_sortColumn = -1;
        Proxy->Sort(-1, Qt::AscendingOrder);
        return;
    }
    m_sortColumn = ViewColumn;
    m_sortOrder = Order;
    // The marker is shown at once, even if a background sort brings the new order later.
    h->setSortIndicatorShown(true);
    h->setSortIndicator(ViewColumn, Order);
    Proxy->Sort(ViewColumn, Order);
    // While a sort is pending the old rows are still shown, so the jump to the first row is left
    // to the SortFinished handler.
    if (Proxy->rowCount() > 0 && !Proxy->SortPending())
        View->setCurrentIndex(Proxy->index(0, 0));
}

void TReportGrid::SetFilterKeys(const QSet<QString> &Keys)
{
    // The proxy filters first, because the totals are computed from the rows it shows.
    Proxy->SetKeys(Keys);
    UpdateTotals();
}

// Table row numbers in the order on screen, filter applied.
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
    if (Proxy->Keys().isEmpty()) {
        // Every row shown: the data centre's own figures stand.
        t->ShowSentFigures();
    } else {
        // Totals and shares do not depend on the order: the filtered rows in table order.
        std::vector<int> rows = ShownRows();
        // Sorted so that the computed figures do not depend on how the user has ordered the view.
        std::sort(rows.begin(), rows.end());
        if (t->HasFooter())
            t->ComputeColumnTotals(rows);
        t->ComputePercentColumn(rows);
    }
    // Comes after the share column has been recomputed, as its new numbers decide the bars' scale.
    UpdateMaxima();
    // The table's figures were changed behind the model's back, so the view has to be told to
    // redraw.
    Model->Changed();
    m_footer->update();
}

void TReportGrid::UpdateMaxima()
{
    if (!Model->Table())
        return;
    // Without a filter the table's full row list does, which spares mapping every row through the
    // proxy.
    std::vector<int> rows = Proxy->Keys().isEmpty() ? Model->Table()->AllRows() : ShownRows();
    Model->ComputeColumnMaxima(rows, View->font());
}

QString TReportGrid::FooterText(int ViewColumn) const
{
    return m_footer->text(ViewColumn);
}

bool TReportGrid::HasFooter() const
{
    return Model->Table() && Model->Table()->HasFooter();
}

// A view row out of range gives an invalid index, whose row() is -1.
int TReportGrid::TableRow(int ViewRow) const
{
    return Proxy->mapToSource(Proxy->index(ViewRow, 0)).row();
}

void TReportGrid::SetLook(const TGridLook &Look)
{
    // Compared before SetLook() overwrites the old look. Only these two settings influence the
    // fitted widths.
    const bool refit = Model->Look().ShowBars != Look.ShowBars || Model->Look().BarWidth != Look.BarWidth;
    Model->SetLook(Look);
    if (refit && m_fitted)
        FitColumnWidths();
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

// Widths go by view position. Entries of 0 or less leave their column as it is, and a list that is
// too short or too long is accepted.
void TReportGrid::SetColumnWidths(const QList<int> &Widths)
{
    // Widths set from outside (stored ones) are kept: no more fitting.
    m_fitted = false;
    // setColumnWidth() triggers sectionResized; the flag keeps that handler from treating it as a
    // user's drag.
    m_settingWidths = true;
    for (int v = 0; v < Model->columnCount() && v < Widths.size(); ++v) {
        if (Widths[v] > 0)
            View->setColumnWidth(v, Widths[v]);
    }
    m_settingWidths = false;
}

// Gives number and date columns a width by their content and divides the rest among the text
// columns. Needs the maxima and widest texts of the current rows.
void TReportGrid::FitColumnWidths()
{
    TReportTable *t = Model->Table();
    const int n = Model->columnCount();
    if (!t || n == 0)
        return;
    const QFontMetrics fm(View->font());
    const QFontMetrics title(View->horizontalHeader()->font());
    const TGridLook &look = Model->Look();
    QList<int> widths;
    int used = 0, texts = 0;
    for (int v = 0; v < n; ++v) {
        const int c = Model->SourceColumn(v);
        const auto &col = t->Column(c);
        const int titleWidth = title.horizontalAdvance(col.Caption) + 10;
        // A width left at 0 marks a text column, to be filled in by the second loop.
        int w = 0;
        switch (col.Kind) {
        case TColumnKind::Integer:
            w = std::max(fm.horizontalAdvance(QStringLiteral("WWWWWW")), titleWidth);
            break;
        case TColumnKind::Float:
            w = std::max(fm.horizontalAdvance(QStringLiteral("WWWWW")), titleWidth);
            break;
        case TColumnKind::DateTime:
            w = std::max(fm.horizontalAdvance(QStringLiteral("WWWWWWWWWW")), titleWidth);
            break;
        default:
            ++texts;
            break;
        }
        if (w > 0) {
            // Room for the value beside its bar.
            w = std::max(w, Model->WidestText(c) + 4);
            if (look.ShowBars && !Model->BarsOff() && Model->ColumnMaximum(c) > 0)
                w += look.BarWidth;
        }
        widths << w;
        used += w;
    }
    // The text columns share what the others leave of the pane.
    const int pane = View->viewport()->width() > 0 ? View->viewport()->width() : width();
    // Example: a pane of 600 with 250 used leaves 348, so two text columns get 174 each. A text
    // column never gets less than 50, and the view scrolls if that is too wide.
    const int rest = std::max(50, pane - used - 2);
    for (int v = 0; v < n; ++v) {
        if (widths[v] == 0)
            widths[v] = std::max(50, texts > 0 ? rest / texts : rest);
    }
    SetColumnWidths(widths);
    // Set after SetColumnWidths(), which clears it; from now on the columns follow the pane's
    // size.
    m_fitted = true;
    // Called directly, because the resize handler that normally does it is silenced while widths
    // are set.
    AdjustGridLayout();
}

// Chooses a header of one or two lines. One title that does not fit is enough for two.
void TReportGrid::AdjustGridLayout()
{
    TReportTable *t = Model->Table();
    int lines = 1;
    if (t) {
        QHeaderView *h = View->horizontalHeader();
        const QFontMetrics fm(h->font());
        const int marker = h->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, h);
        for (int v = 0; v < Model->columnCount(); ++v) {
            const QString caption = t->Column(Model->SourceColumn(v)).Caption;
            // A title without a space cannot wrap, so it is not counted. With a text of 90 and a
            // marker of 12 the column needs 107 pixels to stay on one line.
            if (caption.contains(u' ') && h->sectionSize(v) < fm.horizontalAdvance(caption) + marker + 5)
                lines = 2;
        }
    }
    // The height is touched only when the line count changes, which keeps a column drag from
    // setting it again with each step.
    if (lines != m_titleLines) {
        m_titleLines = lines;
        // With a font height of 16, one line gives 24 pixels and two give 40.
        View->horizontalHeader()->setFixedHeight(View->horizontalHeader()->fontMetrics().height() * lines + 8);
        SetLeastRows(m_leastRows);
    }
}

QString TReportGrid::SelectionText() const
{
    TReportTable *t = Model->Table();
    if (!t)
        return {};
    const QModelIndexList chosen = View->selectionModel() ? View->selectionModel()->selectedIndexes() : QModelIndexList();
    // With at most one cell selected, the current cell's text is returned, or an empty string if
    // there is none.
    if (chosen.size() <= 1) {
        const QModelIndex current = View->currentIndex();
        return current.isValid() ? current.data().toString() : QString();
    }
    // Rows and columns of the selection in view order, tab-separated.
    int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
    QSet<qint64> cells;
    for (const QModelIndex &i : chosen) {
        top = std::min(top, i.row());
        bottom = std::max(bottom, i.row());
        left = std::min(left, i.column());
        right = std::max(right, i.column());
        // Row and column packed into one key, the row in the upper 32 bits; the same formula is
        // used for the lookup below.
        cells.insert(qint64(i.row()) << 32 | quint32(i.column()));
    }
    QStringList lines;
    for (int r = top; r <= bottom; ++r) {
        QStringList line;
        bool any = false;
        for (int c = left; c <= right; ++c) {
            if (cells.contains(qint64(r) << 32 | quint32(c))) {
                line << Proxy->index(r, c).data().toString();
                any = true;
            } else {
                // An unselected cell inside the rectangle becomes an empty field, so the later
                // columns stay aligned when pasted.
                line << QString();
            }
        }
        // Rows without any selected cell are left out instead of giving blank lines.
        if (any)
            lines << line.join(u'\t');
    }
    return lines.join(u'\n');
}

void TReportGrid::CopyToClipboard() const
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(SelectionText());
}

void TReportGrid::SortByDefaults()
{
    View->clearSelection();
    // Column -1 stands for no sort column: the marker goes and the table's own order returns.
    Sort(-1, Qt::AscendingOrder);
    if (Proxy->rowCount() > 0)
        View->setCurrentIndex(Proxy->index(0, 0));
    AdjustGridLayout();
}

// Returns whether a visible column has this caption; the first match wins.
bool TReportGrid::ApplySortMarker(const QString &Caption, bool Ascending)
{
    TReportTable *t = Model->Table();
    if (!t || Caption.isEmpty())
        return false;
    for (int v = 0; v < Model->columnCount(); ++v) {
        if (t->Column(Model->SourceColumn(v)).Caption == Caption) {
            // The marker only: the rows already come in that order.
            QHeaderView *h = View->horizontalHeader();
            h->setSortIndicatorShown(true);
            h->setSortIndicator(v, Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
            // Recording the state makes the next click on this title reverse the order: after a
            // descending marker it sorts ascending.
            m_sortColumn = v;
            m_sortOrder = Ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
            return true;
        }
    }
    return false;
}

bool TReportGrid::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == View && Event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(Event);
        if ((key->modifiers() & Qt::ControlModifier) && (key->key() == Qt::Key_C || key->key() == Qt::Key_Insert)) {
            CopyToClipboard();
            // Returning true ends the event here, so the view's own copy handling does not replace
            // the clipboard text.
            return true;
        }
    }
    // Widths that were dragged or set from outside have m_fitted false and are not touched by a
    // resize.
    if (Watched == View->viewport() && Event->type() == QEvent::Resize && m_fitted && Model->Table()) {
        // Still the fitted widths: they follow the pane.
        QTimer::singleShot(0, this, [this] {
            // The fitting runs after the resize event is finished, and the flag is tested again
            // because the widths may have been set by then.
            if (m_fitted)
                FitColumnWidths();
        });
    }
    return QWidget::eventFilter(Watched, Event);
}
