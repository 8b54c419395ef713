#pragma once
// The look of the statistics window's reports and the content of printed and
// exported reports: the statistics profile that the statistics configurator
// writes under "<statistics root>\Stat\Profiles\default", one string value
// per setting (a DWORD is read too). An absent or unreadable value takes its
// default; a boolean is true exactly when its value is 1. Positions (0..3)
// and styles (0..2) outside their range leave the value the window had, so
// the reader takes the previous settings as its starting point.
//
//   TOutputSettings s = ReadOutputSettings(OutputProfileKey(root), StatUiKey(root), window.Output());
//
// Picture sizes are held within 1..8192 pixels and bar shares within
// 0..2000 percent, so no stored value can make a picture or a bar unbounded.

#include <QtCore/QString>

namespace zb::stat {

struct TOutputSettings
{
    int MinNewReqToReportTimeMin = 30;
    bool OutTables = true;
    bool OutGraph = true;
    bool OutAsScreen = true;
    int OutGraphWidth = 600;
    int OutGraphHeight = 400;
    bool OutGraphFill = false;
    bool OutGraphLegendGr = true;
    int OutGraphLegendPositionGr = 2;
    int OutGraphLegendStyleGr = 2;
    bool OutGraphLegendDg = true;
    int OutGraphLegendPositionDg = 2;
    int OutGraphLegendStyleDg = 2;
    bool OutGraphPodpSect = true;
    int OutGraphPodpSectStyle = 2;
    int ReportTextAlignment = 0;     // 0 left, 1 centred, 2 right
    int ReportDateTimeAlignment = 1;
    int ReportNumericAlignment = 0;
    bool SetkaOnGraphicHorz = true;
    bool SetkaOnGraphicVert = false;
    bool ColorTable = false;
    bool ColorRectTable = true;
    bool ShowGraphTableBar = true;
    int RaspGraphTableBar = 1;
    int MaxGraphTableBarWidth = 60;  // percent
    int MaxGraphTableBarHeight = 50; // percent
    int ColorGraphTableBar = 13421619; // 0x00BBGGRR
    bool UseOneColorGraphTableBar = false;
    bool AlignGraphTableBar = true;
    bool GradientChart = true;
    int FirstColor = 15859697;
    int LastColor = 15859697;
    bool FloatLegend = true; // from the window's own "\Stat\UI" storage
    bool LegendOnGraphic = true;
    bool PodpSectDiag = true;
    bool TreeDDiag = true;
    bool CircleDiag = false;
    int PolLegGr = 2;
    int StyleGr = 2;
    int StyleSect = 2;
    int StylePod = 2;
    // The general settings profile the window's pages take their logo,
    // header, footer and style sheet from (a stored text, "default" when
    // empty or missing).
    QString GeneralProfile = QStringLiteral("default");

    friend bool operator==(const TOutputSettings &, const TOutputSettings &) = default;
};

// "<Root>\Stat\Profiles\default" and "<Root>\Stat\UI" (HKEY_CURRENT_USER).
QString OutputProfileKey(const QString &VistrelRoot);
QString StatUiKey(const QString &VistrelRoot);

// LoadOutputSettings' reading half: every value of the profile key, and
// "FloatLegend" of the UI key; Previous gives what out-of-range positions
// and styles keep. A missing key gives the defaults (with Previous' positions).
TOutputSettings ReadOutputSettings(const QString &ProfileKey, const QString &UiKey, const TOutputSettings &Previous);

// The stored "GeneralProfile" of the profile key alone ("default" when
// missing or empty).
QString ReadGeneralProfile(const QString &ProfileKey);

// A share of the report view's height held within 0.01..0.99, so that
// neither the tables nor the chart vanish (a NaN gives 0.5).
double ClampRatio(double Share);

} // namespace zb::stat
