/*
 * Writes a report as an HTML page made from a template, with its chart and bar pictures as PNG
 * files in the page's folder. ExportReportHtml saves the pictures, fills the template's variables
 * and blocks, and then starts the parser, which calls back through OnNeedData. A BL_STAT event
 * moves TExporter to the next table and a ROW event to that table's next row, so StartTable must
 * run before the NextRow calls that rely on its m_table, m_rows and m_row. Values reach the blocks
 * as flat lists whose order must match the blocks' variable names. A folder or picture that cannot
 * be written ends the export with a std::runtime_error.
 */
#include "tools/statistics/ui/ReportExport.h"

#include "tools/statistics/chart/ChartTypes.h"
#include "tools/statistics/chart/PngWriter.h"
#include "tools/statistics/engine/StatNavigation.h"

#include "platform/text/DateTime.h"
#include "shared/Wendrix/ReportFrame.h"

#include <QtCore/QFileInfo>
#include <QtCore/QDir>
#include <QtCore/QUrl>

#include <cmath>
#include <vector>

using namespace zb::wendrix;
using zb::stat::TColumnKind;
using zb::stat::TReportTable;

namespace {

// Name of the block selected in place of an optional part that is left out.
const QString kEmpty = QStringLiteral("EMPTY");
const QString kNbsp = QStringLiteral("&nbsp;");

// A text of the report (the data centre's or a visitor's) escaped for the
// page; its underscores too, since the template's variable names hold one
// ("var_cs", "VAR_ReportName") and a text must never name one.
QString textOf(const QString &Text)
{
    // Escaping comes first: done the other way round, it would also escape the ampersand of the
    // "&#95;" put in for an underscore. "a_b" becomes "a&#95;b".
    return htmlEscape(Text).replace(u'_', QStringLiteral("&#95;"));
}

// Escaped text with its blanks kept visible in a cell.
QString cellText(const QString &Text)
{
    // Only a wholly empty text becomes a non-breaking space; blanks within a longer text stay as
    // they are.
    return Text.isEmpty() ? kNbsp : textOf(Text);
}

// The first whole-word occurrence of each highlighted word in red bold.
QString highlightWords(const QString &Text, const QStringList &Words)
{
    QString out = textOf(Text);
    for (const QString &w : Words) {
        if (w.isEmpty())
            continue;
        // The word is escaped like the text, or a word with an underscore or a markup character
        // would not be found in it.
        const QString e = textOf(w);
        for (qsizetype at = out.indexOf(e); at >= 0; at = out.indexOf(e, at + 1)) {
            // Only a blank or the end of the text bounds a word. For "art" in "party art" the hit
            // at 1 fails, as a "p" precedes it, and the one at 6 is marked; "art," would not
            // match. A marked word has tags for neighbours, so a word listed twice marks its next
            // occurrence.
            const bool startOk = at == 0 || out[at - 1] == u' ';
            const bool endOk = at + e.size() == out.size() || out[at + e.size()] == u' ';
            if (startOk && endOk) {
                out.replace(at, e.size(), QStringLiteral("<font color=\"red\"><b>") + e + QStringLiteral("</b></font>"));
                break;
            }
        }
    }
    return out;
}

// A picture's file name as the page's address of it.
QString sourceOf(const QString &FileName)
{
    // Percent-encoding leaves plain ASCII, so the Latin-1 conversion loses nothing: "my chart.png"
    // becomes "my%20chart.png".
    return htmlEscape(QString::fromLatin1(QUrl::toPercentEncoding(FileName)));
}

// One pixel is enough for a bar: the width and height in the img tag of NextRow stretch it to
// size.
QImage pixel(zb::chart::TColor Colour)
{
    QImage img(1, 1, QImage::Format_RGB32);
    img.fill(zb::chart::ToQColor(Colour));
    return img;
}

// Holds the state of the running export between the parser's events. It keeps a reference to the
// input, which must therefore outlive it.
class TExporter
{
public:
    TExporter(const TExportInput &In, const QString &Folder, const QString &Page)
        : m_in(In), m_folder(Folder), m_page(Page)
    {
        // The first table is taken whenever it exists, the second only if it is also marked as
        // shown. m_tables holds indices into In.Tables, so with the first one missing it can be
        // just {1}.
        for (int t = 0; t < 2; ++t) {
            if (m_in.Tables[t] && (t == 0 || m_in.TableShown[t]))
                m_tables.push_back(t);
        }
    }

    // Bars stand in the numeric columns with a scale (their largest value
    // among the exported rows) above 0.
    bool BarShown(const TReportTable &T, int C) const
    {
        if (!m_in.Settings.ShowGraphTableBar || !T.Column(C).Visible || !T.IsBarColumn(C))
            return false;
        return Scale(T, C) > 0;
    }
    // The value that a full-width bar stands for. The first call for a table works out all its
    // columns and later calls read the cache, so the rows must not change during an export. An
    // empty row list stands for all rows.
    double Scale(const TReportTable &T, int C) const
    {
        // The table is told by its address, so callers must pass the very object from In.Tables,
        // not a copy.
        const int t = &T == m_in.Tables[0] ? 0 : 1;
        auto &cache = m_scales[t];
        if (cache.empty()) {
            const std::vector<int> rows = m_in.Rows[t].empty() ? T.AllRows() : m_in.Rows[t];
            cache.resize(size_t(T.ColumnCount()), 0.0);
            for (int c = 0; c < T.ColumnCount(); ++c)
                cache[size_t(c)] = T.IsBarColumn(c) ? T.ColumnMaximum(c, rows) : 0.0;
        }
        return C < int(cache.size()) ? cache[size_t(C)] : 0.0;
    }
    // A limit of 0 means that this end has no marked rows.
    bool HasMarkedRange(const TReportTable &T, int C) const
    {
        return T.Column(C).MinRow > 0 || T.Column(C).MaxRow > 0;
    }
    // Bars take the colour of the chart series whose name equals the column's caption; without
    // such a series, or with the one-colour setting, they take the common colour.
    zb::chart::TColor BarColour(const TReportTable &T, int C) const
    {
        const TExportSettings &s = m_in.Settings;
        if (!s.UseOneColorGraphTableBar) {
            const auto it = m_in.SeriesColours.constFind(T.Column(C).Caption);
            if (it != m_in.SeriesColours.constEnd())
                return it.value();
        }
        return zb::chart::TColor(s.ColorGraphTableBar);
    }

    // Per table: header, footer and the record count.
    void StartTable(TTemplateParser *P, int Index)
    {
        // Index counts the exported tables and is turned into the table's place in In.Tables.
        m_table = m_tables[size_t(Index)];
        const TReportTable &t = *m_in.Tables[m_table];
        const TExportSettings &s = m_in.Settings;
        // Each header cell takes three values (alignment, width, text) and each footer cell two
        // (alignment, text). Spacer cells stand before, between and after the columns: three
        // visible columns make 7 cells, so 21 header and 14 footer values.
        QStringList header{QStringLiteral("Left"), QStringLiteral("WIDTH=10"), kNbsp};
        QStringList footer{QStringLiteral("Left"), kNbsp};
        bool first = true;
        for (int c = 0; c < t.ColumnCount(); ++c) {
            const auto &col = t.Column(c);
            if (!col.Visible)
                continue;
            if (!first) {
                header << QStringLiteral("Right") << QStringLiteral("WIDTH=10") << kNbsp;
                footer << QStringLiteral("Right") << kNbsp;
            }
            first = false;
            QString align = AlignmentText(col.Kind == TColumnKind::Integer || col.Kind == TColumnKind::Float
                                              ? s.ReportNumericAlignment
                                          : col.Kind == TColumnKind::DateTime ? s.ReportDateTimeAlignment
                                                                              : s.ReportTextAlignment);
            // A column drawn with its bars in a cell of their own spans two
            // cells: its title and its total alike.
            if (BarShown(t, c) && s.AlignGraphTableBar)
                align += QStringLiteral(" colspan=\"2\"");
            // Non-breaking spaces keep a title on one line; they go in after the escaping, which
            // would otherwise spoil them.
            header << align << QString() << QString(textOf(col.Caption)).replace(u' ', kNbsp);
            footer << align << cellText(col.Footer);
        }
        header << QStringLiteral("Right") << QStringLiteral("WIDTH=15") << kNbsp;
        footer << QStringLiteral("Right") << kNbsp;
        bloc(P, QStringLiteral("RowHeader"))->GetCycleVarValues() = header;
        bloc(P, QStringLiteral("RowFooter"))->GetCycleVarValues() = footer;
        // Chosen anew for each table, since one may have totals and the next none.
        alterList(P, QStringLiteral("EmptyRowFooter"))
            ->SetSelectedBlocName(t.HasFooter() ? QStringLiteral("RowFooter") : kEmpty);
        m_rows = m_in.Rows[m_table].empty() ? t.AllRows() : m_in.Rows[m_table];
        QStringList rowValues;
        // ROW has a single variable, so one value a row sets the number of rows: five rows give
        // five values. Their content is left empty.
        for (size_t i = 0; i < m_rows.size(); ++i)
            rowValues << QString();
        bloc(P, QStringLiteral("ROW"))->GetCycleVarValues() = rowValues;
        // NextRow counts up before it reads, so the first call lands on row 0.
        m_row = -1;
    }

    void NextRow(TTemplateParser *P)
    {
        ++m_row;
        if (m_row < 0 || size_t(m_row) >= m_rows.size())
            return;
        const TReportTable &t = *m_in.Tables[m_table];
        const TExportSettings &s = m_in.Settings;
        // r counts the table's rows from 0, while BoldRows, MinRow and MaxRow count from 1; hence
        // the r + 1 below.
        const int r = m_rows[size_t(m_row)];
        QString before;
        if (t.BoldRows().contains(r + 1))
            before += QStringLiteral("<b>");
        const bool monthDays = t.TimeSeries() && t.SeriesKind() == zb::stat::kPeriodMonth;
        if (monthDays && m_in.Date.isValid()) {
            // In a month's series row 0 is the 1st. If the month begins on a Saturday, rows 0 and
            // 1 turn red. The month check leaves out rows past its end: in April, row 30 would be
            // 1 May.
            const QDate day = QDate(m_in.Date.year(), m_in.Date.month(), 1).addDays(r);
            if (day.month() == m_in.Date.month() && day.dayOfWeek() >= 6)
                before += QStringLiteral("<b><font color=red>");
        }
        // Each body cell takes four values: alignment, link start, content and link end. The
        // spacer cells follow the same pattern as in StartTable, so that the columns line up under
        // their titles.
        QStringList cells{QStringLiteral("Left"), QString(), kNbsp, QString()};
        bool first = true;
        for (int c = 0; c < t.ColumnCount(); ++c) {
            const auto &col = t.Column(c);
            if (!col.Visible)
                continue;
            if (!first)
                cells << QStringLiteral("Right") << QString() << kNbsp << QString();
            first = false;
            QString link;
            // A column directly followed by one whose field is "hlink" takes its link target from
            // there, whether or not that column is visible.
            if (c + 1 < t.ColumnCount() && t.Column(c + 1).Field.compare(QLatin1String("hlink"), Qt::CaseInsensitive) == 0)
                link = t.Text(r, c + 1);
            const QString linkStart =
                link.isEmpty() ? QString() : QStringLiteral("<a href=\"%1\" target=\"_blank\">").arg(textOf(link));
            const QString linkEnd = link.isEmpty() ? QString() : QStringLiteral("</a>");
            const bool numeric = col.Kind == TColumnKind::Integer || col.Kind == TColumnKind::Float;
            QString text;
            QString align;
            if (numeric) {
                align = AlignmentText(s.ReportNumericAlignment);
                const QString shown = t.DisplayText(r, c);
                text = shown.isEmpty() ? kNbsp : textOf(shown);
                // A number is highlighted as a whole cell, and the comparison uses the raw text
                // rather than the displayed one, which may be formatted differently.
                if (col.Highlights.contains(t.Text(r, c)) && !shown.isEmpty())
                    text = QStringLiteral("<font color=\"red\"><b>") + text + QStringLiteral("</b></font>");
            } else if (col.Kind == TColumnKind::DateTime) {
                align = AlignmentText(s.ReportDateTimeAlignment);
                text = cellText(t.DisplayText(r, c));
            } else {
                align = AlignmentText(s.ReportTextAlignment);
                const QString shown = t.DisplayText(r, c);
                text = shown.isEmpty() ? kNbsp : highlightWords(shown, col.Highlights);
                // The tree of link texts: rows that are not bold are indented.
                const int indent = std::clamp(m_in.LinkIndent[m_table], 0, 64);
                // An indent of 3 puts three non-breaking spaces before the text; an empty cell
                // gets none.
                if (col.Tag == 1 && indent > 0 && !shown.isEmpty() && !t.BoldRows().contains(r + 1))
                    text = kNbsp.repeated(indent) + text;
            }
            QString bar;
            if (BarShown(t, c)) {
                const double v = t.Number(r, c);
                // With a maximum width of 100 and a scale of 250, a value of 50 gives a bar of 20
                // pixels. A value of 1 rounds to 0 and gets no bar, nor does a negative or missing
                // one. BarShown has already ruled out a scale of 0.
                const long width = std::isnan(v) ? 0 : std::lround(v * s.MaxGraphTableBarWidth / Scale(t, c));
                if (width >= 1) {
                    const int no = r + 1;
                    // The marked rows are those up to MinRow and those from MaxRow on: with 2 and
                    // 9, rows 1, 2, 9 and later use the lighter picture.
                    const bool marked = (col.MinRow > 0 && no <= col.MinRow) || (col.MaxRow > 0 && no >= col.MaxRow);
                    bar = QStringLiteral("<img src=\"%1\" width=%2 height=%3 align=middle>")
                              .arg(sourceOf(ExportPictureName(
                                  m_page, QStringLiteral("%1_%2.png").arg(marked ? QStringLiteral("GBL") : QStringLiteral("GB")).arg(c))))
                              .arg(width)
                              .arg(s.MaxGraphTableBarHeight / 5);
                }
            }
            const QString value = before + text;
            // The bar's cell is written even when there is no bar, because the title spans two
            // cells in every row of such a column.
            if (BarShown(t, c) && s.AlignGraphTableBar) {
                const QStringList barCell{QStringLiteral("Left"), QString(), bar.isEmpty() ? kNbsp : before + bar, QString()};
                const QStringList valueCell{align, linkStart, value, linkEnd};
                cells << (s.RaspGraphTableBar == 0 ? barCell + valueCell : valueCell + barCell);
            } else if (!bar.isEmpty()) {
                // The row's opening tags go in once, ahead of whichever part comes first.
                const QString both = s.RaspGraphTableBar == 0 ? QString(before + bar + kNbsp + text)
                                                              : QString(value + kNbsp + bar);
                cells << align << linkStart << both << linkEnd;
            } else {
                cells << align << linkStart << value << linkEnd;
            }
        }
        cells << QStringLiteral("Right") << QString() << kNbsp << QString();
        bloc(P, QStringLiteral("CELS"))->GetCycleVarValues() = cells;
    }

    // Saves the pictures that the img tags of NextRow refer to, so both must build the same names
    // and use the same BarShown test.
    void WriteBarImages()
    {
        const TExportSettings &s = m_in.Settings;
        if (!s.ShowGraphTableBar)
            return;
        for (int t : m_tables) {
            const TReportTable &table = *m_in.Tables[t];
            for (int c = 0; c < table.ColumnCount(); ++c) {
                if (!BarShown(table, c))
                    continue;
                QString error;
                const zb::chart::TColor colour = BarColour(table, c);
                if (!zb::chart::SavePng(pixel(colour), {}, m_folder + u'/' + ExportPictureName(m_page, QStringLiteral("GB_%1.png").arg(c)),
                                        &error))
                    throw std::runtime_error(error.toStdString());
                // The lighter picture is needed only where NextRow can mark rows.
                if (HasMarkedRange(table, c) &&
                    !zb::chart::SavePng(pixel(zb::chart::LightenColor(colour, 40)), {},
                                        m_folder + u'/' + ExportPictureName(m_page, QStringLiteral("GBL_%1.png").arg(c)), &error))
                    throw std::runtime_error(error.toStdString());
            }
        }
    }

    const std::vector<int> &Tables() const { return m_tables; }

private:
    const TExportInput &m_in;
    QString m_folder;
    QString m_page;
    // Filled by Scale on first use; an empty list means not worked out yet. Mutable because Scale
    // is const.
    mutable std::vector<double> m_scales[2];
    std::vector<int> m_tables;
    int m_table = 0;
    std::vector<int> m_rows;
    int m_row = -1;
};

} // namespace

// Puts the page's name before the picture's, so that pages in one folder keep their pictures
// apart: "week.1.html" and "GB_2.png" give "week.1_GB_2.png".
QString ExportPictureName(const QString &PageFile, const QString &Picture)
{
    const QString base = QFileInfo(PageFile).completeBaseName();
    return base.isEmpty() ? Picture : base + u'_' + Picture;
}

QString AlignmentText(int Stored)
{
    return Stored == 1 ? QStringLiteral("Center") : Stored == 2 ? QStringLiteral("Right") : QStringLiteral("Left");
}

// A week is shown as its first and last day, a month as its name in capitals with the year, and a
// year as its number; any other period falls through to the single day.
QString ReportDateText(const QString &Period, const QDate &Date, int WeekStartDay)
{
    using namespace zb::stat;
    const auto shortDate = [](const QDate &D) { return zb::platform::dateToStr(zb::platform::dateTimeOf(D)); };
    if (Period == kPeriodWeek) {
        const auto week = WeekOf(Date, WeekStartDay);
        return shortDate(week.first) + u'-' + shortDate(week.second);
    }
    if (Period == kPeriodMonth)
        return MonthName(Date.month()).toUpper() + QStringLiteral(", ") + QString::number(Date.year());
    if (Period == kPeriodYear)
        return QString::number(Date.year());
    return shortDate(Date);
}

// The pictures are saved before the template is parsed, so a failure there stops the export before
// ParsTemplate runs.
void ExportReportHtml(const TExportInput &In, const QString &OutFile, const QString &ChartFile)
{
    const QString folder = QFileInfo(OutFile).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error(QStringLiteral("Cannot create the folder %1").arg(folder).toStdString());
    const TExportSettings &s = In.Settings;
    TExporter exporter(In, folder, OutFile);

    TTemplateParser parser;
    parser.SetBlocDic(kBlocPrefix);
    parser.SetTemplFileName(In.TemplateFile);
    parser.SetOutFileName(OutFile);

    // The chart: the picture the caller drew at the export size.
    const bool chart = In.HasChart && (s.OutAsScreen ? In.ChartShown : s.OutGraph) && !In.ChartImage.isNull();
    // Only the file name of ChartFile counts: the picture goes into the page's folder even if
    // ChartFile names another one.
    const QString chartName =
        QFileInfo(ChartFile.isEmpty() ? ExportPictureName(OutFile, QStringLiteral("chart.png")) : ChartFile).fileName();
    if (chart) {
        QString error;
        if (!zb::chart::SavePng(In.ChartImage, {}, folder + u'/' + chartName, &error))
            throw std::runtime_error(error.toStdString());
    }
    exporter.WriteBarImages();

    QStringList &vars = parser.GetVariableList();
    vars.clear();
    addVar(vars, QStringLiteral("var_ACP"), QStringLiteral("65001"));
    addVar(vars, QStringLiteral("VAR_ReportName"), textOf(In.ReportName));
    addVar(vars, QStringLiteral("%TIV_CSS_STYLE_FILE%"), textOf(In.CssFile));
    addVar(vars, QStringLiteral("VAR_ReportSiteName"), textOf(In.SiteName));
    addVar(vars, QStringLiteral("VAR_ReportSiteLink"), textOf(In.SiteLink));
    // Read once, so that the date and the time below belong to the same moment.
    const double now = zb::platform::now();
    addVar(vars, QStringLiteral("VAR_ReportCreationDate"), zb::platform::formatDateTime(QStringLiteral("dddddd"), now));
    addVar(vars, QStringLiteral("VAR_ReportCreationTime"), zb::platform::formatDateTime(QStringLiteral("tt"), now));
    addVar(vars, QStringLiteral("Var_ReportDescription"), textOf(In.Description));
    // The page header and footer are the user's own markup.
    addVar(vars, QStringLiteral("%ReportTopTitle%"), In.TopTitle);
    addVar(vars, QStringLiteral("%ReportBottomTitle%"), In.BottomTitle);
    addVar(vars, QStringLiteral("VAR_ReportDate"), htmlEscape(ReportDateText(In.Period, In.Date, In.WeekStartDay)));

    // Gives a list of alternatives its two blocks, the real part and the empty one, and selects
    // one of them by Shown.
    auto choose = [&](const QString &List, const QString &Block, bool Shown) {
        TAlterList *list = alterList(&parser, List);
        list->AddBloc(bloc(&parser, Block));
        list->AddBloc(bloc(&parser, kEmpty));
        list->SetSelectedBlocName(Shown ? Block : kEmpty);
    };
    const TReportTable *main = In.Tables[0];
    choose(QStringLiteral("EmptyLOGO"), QStringLiteral("LOGO_PRESENT"), !In.LogoFile.isEmpty());
    // This block is not set to btCycle, so its variable carries its value after the "=" instead of
    // taking it from a cycle list.
    bloc(&parser, QStringLiteral("LOGO_PRESENT"))->GetLocalVariables() = {QStringLiteral("%LogoFile%=") + In.LogoFile};
    const bool selector = main && !main->Selector().isEmpty();
    choose(QStringLiteral("EmptySELECTOR"), QStringLiteral("SELECTOR"), selector);
    TBloc *sel = bloc(&parser, QStringLiteral("SELECTOR"));
    sel->SetBlocType(btCycle);
    sel->GetLocalVariables() = {QStringLiteral("%SelectorCaption%"), QStringLiteral("%SelectorValue%")};
    sel->GetCycleVarValues() = {textOf(main ? main->SelectorName() : QString()), textOf(main ? main->Selector() : QString())};
    // When the screen is not followed, a report without a chart writes its tables even with
    // OutTables off.
    const bool tables = main && (s.OutAsScreen ? In.TableShown[0] : (s.OutTables || !In.HasChart));
    choose(QStringLiteral("EmptyTBLDATA"), QStringLiteral("TBLDATA"), tables);
    choose(QStringLiteral("EmptyRowFooter"), QStringLiteral("RowFooter"), main && main->HasFooter());
    choose(QStringLiteral("EmptyGrph"), QStringLiteral("Grph"), chart);
    TBloc *grph = bloc(&parser, QStringLiteral("Grph"));
    grph->SetBlocType(btCycle);
    grph->GetLocalVariables() = {QStringLiteral("%SeriesNote%"), QStringLiteral("%ChartFile%")};
    // The picture's address carries its own quotation marks as part of the value.
    grph->GetCycleVarValues() = {In.SeriesName.isEmpty() ? QString() : QStringLiteral(" (") + textOf(In.SeriesName) + u')',
                                 u'"' + sourceOf(chartName) + u'"'};
    const bool summary = main && !main->Summary().isEmpty();
    choose(QStringLiteral("EmptySummary"), QStringLiteral("Summary"), summary);
    TBloc *sum = bloc(&parser, QStringLiteral("Summary"));
    sum->SetBlocType(btCycle);
    sum->GetLocalVariables() = {QStringLiteral("%SummaryText%")};
    sum->GetCycleVarValues() = {textOf(summary ? main->Summary() : QString())};

    TBloc *stat = bloc(&parser, QStringLiteral("BL_STAT"));
    stat->SetBlocType(btCycle);
    stat->GetLocalVariables() = {QStringLiteral("%RowCount%"), QStringLiteral("%TableTitle%")};
    for (int t : exporter.Tables()) {
        const QString title = In.TableTitles[t];
        // Two values for each table, in the order of the two variables above: two tables make four
        // values.
        stat->GetCycleVarValues() << QString::number(In.Tables[t]->RowCount())
                                  << (title.isEmpty() ? kNbsp : textOf(title));
    }
    // The order of these names is the order in which StartTable and NextRow add their values; a
    // name added or moved here needs the same change there.
    for (const auto &[name, variables] :
         {std::pair{"RowHeader", QStringList{"var_alignhd", "var_width", "var_hd"}},
          std::pair{"RowFooter", QStringList{"var_alignft", "var_ft"}}, std::pair{"ROW", QStringList{"%RowStart%"}},
          std::pair{"CELS", QStringList{"var_align", "var_href1", "var_cs", "var_href2"}}}) {
        TBloc *b = bloc(&parser, QLatin1String(name));
        b->SetBlocType(btCycle);
        b->GetLocalVariables() = variables;
    }

    int tableCalls = 0;
    // The lambda refers to locals of this function, which is enough because it is needed only
    // while ParsTemplate runs below. tableCalls tells which table a BL_STAT event stands for, and
    // events beyond the last table start nothing.
    parser.OnNeedData = [&](TTemplateParser *P, TBloc *B) {
        const QString name = B->Name();
        if (name.compare(QLatin1String("BL_STAT"), Qt::CaseInsensitive) == 0) {
            if (tableCalls < int(exporter.Tables().size()))
                exporter.StartTable(P, tableCalls);
            ++tableCalls;
        } else if (name.compare(QLatin1String("ROW"), Qt::CaseInsensitive) == 0) {
            exporter.NextRow(P);
        }
    };
    parser.ParsTemplate();
}
