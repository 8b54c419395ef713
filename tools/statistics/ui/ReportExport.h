#pragma once
// The HTML export of the report on screen: the core path's "Stat/template.htm"
// filled by the report template parser, the chart beside the page as a PNG
// file and small PNG pictures for the share bars.
//
//   TExportInput in; in.Tables[0] = &table; ...
//   ExportReportHtml(in, dir + "/report.htm");   // raises on failure
//
// The pictures are named after the page ("report_chart.png",
// "report_GB_2.png", "report_GBL_2.png"), so that two reports exported into
// one folder keep their own pictures.
//
// Every text that comes from the data centre or the user (cells, links,
// captions, site description, summary, selector) is written escaped: the
// referrers and search phrases of a report are the visitors' own texts.
// Blocks of the template (prefix "HLT_"): LOGO_PRESENT, SELECTOR, TBLDATA,
// BL_STAT (cycle per table: %RowCount% %TableTitle%), RowHeader (cycle:
// var_alignhd var_width var_hd), RowFooter (cycle: var_alignft var_ft), ROW
// (cycle per record: %RowStart%), CELS (cycle per cell: var_align var_href1
// var_cs var_href2), Grph (%SeriesNote% %ChartFile%), Summary
// (%SummaryText%); each optional one with its alternative "EMPTY". The
// report's texts are written with "%" and "_" as character references, so
// that none of them can name a variable.
//
// Main thread (the chart picture is drawn by the caller).

#include "tools/statistics/engine/OutputSettings.h"
#include "tools/statistics/engine/ReportTable.h"

#include "tools/statistics/chart/ChartTypes.h"

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtGui/QImage>

#include <stdexcept>
#include <vector>

// What the export reads of the output settings: the tables and chart it
// writes, the picture size, alignments and cell bars.
using TExportSettings = zb::stat::TOutputSettings;

struct TExportInput
{
    QString TemplateFile;
    const zb::stat::TReportTable *Tables[2] = {nullptr, nullptr};
    bool TableShown[2] = {true, false};
    QString TableTitles[2];
    // The rows of each table in the order shown (empty: the table's order).
    std::vector<int> Rows[2];
    // Spaces before the link texts of rows that are not bold, per table
    // ("table1_link_indent", "table2_link_indent"), as on screen.
    int LinkIndent[2] = {0, 0};
    bool HasChart = false;
    bool ChartShown = false;
    QImage ChartImage;        // OutGraphWidth x OutGraphHeight
    QString SeriesName;       // the one series a line and bar chart shows, else ""
    QString ReportName;       // "name / sub-report name[ - group]"
    QString SiteName, SiteLink;
    QString Description;
    QString Period;           // kPeriodDay ..
    QDate Date;
    int WeekStartDay = 0;
    QString TopTitle, BottomTitle, CssFile, LogoFile;
    // The legend's colours by series caption: a column's bars take the
    // colour of the series of its title unless "UseOneColorGraphTableBar".
    QHash<QString, zb::chart::TColor> SeriesColours;
    TExportSettings Settings;
};

// "Left", "Center" or "Right" of a stored alignment 0, 1, 2.
QString AlignmentText(int Stored);
// The period text of VAR_ReportDate.
QString ReportDateText(const QString &Period, const QDate &Date, int WeekStartDay);
// The name of an export picture beside PageFile: the page's base name, "_"
// and Picture ("report.htm", "chart.png" -> "report_chart.png").
QString ExportPictureName(const QString &PageFile, const QString &Picture);
// Writes OutFile and, when the chart is exported, the chart picture beside it
// (ChartFile's name; empty: named after the page).
// Raises std::runtime_error (or the parser's error) on failure.
void ExportReportHtml(const TExportInput &In, const QString &OutFile, const QString &ChartFile = QString());
