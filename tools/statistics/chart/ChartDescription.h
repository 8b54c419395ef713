#pragma once
// Chart descriptions: a chart set up from a small JSON object or from a
// report table's dataset packet, for the zbchart tool, tests and benchmarks.
//
// JSON (every key optional):
//   {"width": 400, "height": 300, "style": "linebar" | "pie",
//    "dataType": "unknown" | "day" | "week" | "month" | "year",
//    "monthNo": 3, "yearNo": 2026, "weekStartDayNo": 0,
//    "title": "Visits", "footer": "", "unit": " visits", "bottomText": "Hour",
//    "font": "DejaVu Sans",             // family of every font of the chart
//    "color": "FFFFFF",                 // 0xBBGGRR colours as hex text
//    "gradient": {"start": "FFFFFF", "stop": "C0C0C0", "style": "horizontal"},
//    "legend": {"visible": true, "position": "right", "style": "labelValue"},
//    "lines": {"pointVisible": true, "pointRadius": 4, "smooth": false},
//    "bars": {"kind": "sideBySide", "maxBarWidth": 15, "style": "rectangle", "shadow": true},
//    "pie": {"chart3D": true, "depth": 20, "labels": false, "circled": false, "sort": false,
//            "maxSectors": 10, "percentOther": 0, "maxOther": 5, "otherName": "Other",
//            "colorScheme": "normal2", "shadow": true},
//    "rotated": false, "scheme": 3,     // colour scheme index of the palette
//    "labels": ["1", "2"], "activeSeries": 0,
//    "series": [{"name": "Visits", "total": "120", "line": true, "bar": false,
//                "lineWidth": 2, "pointStyle": 2, "values": [1, 2],
//                "minPeriod": -1, "maxPeriod": -1}]}
//
// Packet: the first field (the second when the first is "number") gives the
// category labels, every later field a series in field order whose values
// are placed by the row's "ColumnForDefaultSort" when the table has it;
// "%" and "ColumnForDefaultSort" are hidden series. The packet's params
// "min_stat_period" and "max_stat_period" (comma lists, one entry per field
// position) bound the series.
//
// Errors: false and a message naming what is wrong; the chart may then be
// half set up.

#include "tools/statistics/chart/OrvChart.h"

#include <QtCore/QJsonObject>

namespace zb::chart {

struct TChartSize {
    int Width = 640;
    int Height = 400;
};

[[nodiscard]] bool ApplyChartJson(TOrvChart &chart, const QJsonObject &description, TChartSize &size, QString *error);
[[nodiscard]] bool LoadChartJson(TOrvChart &chart, const QByteArray &json, TChartSize &size, QString *error);
// showBars: the visible series are bars, otherwise lines.
[[nodiscard]] bool LoadChartPacket(TOrvChart &chart, const QString &fileName, bool showBars, QString *error);

// Sets the family of every font of the chart.
void SetChartFontFamily(TOrvChart &chart, const QString &family);

} // namespace zb::chart
