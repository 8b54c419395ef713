#include "tools/ranking/ui/RankFrame.h"

namespace zb::ranking {

const zb::common::ToolFrame kRankFrame{
    .Tool = QStringLiteral("Ranker\\UI"),
    .InitialState = Qt::WindowMaximized,
    .Splitters = {{QStringLiteral("Splitter1"), 64}},
    // The projects drop-down is never 62 pixels wide or narrower.
    .ControlSplitters = {{QStringLiteral("MyrtaneX"), QStringLiteral("SplitterProjects"), 63}},
    .Columns = {{QStringLiteral("stlWork"), {QStringLiteral("ow1"), QStringLiteral("ow2"), QString()}}},
    // "pnRight.Width" is written by the window: that pane takes what the
    // engines pane leaves.
    .Widths = {QStringLiteral("pnSearcEng")},
    .Buttons = {QStringLiteral("tbbRanking"), QStringLiteral("tbbReports"), QStringLiteral("tbbNew"), QStringLiteral("tbbSave"),
                QStringLiteral("tbbSaveAll"), QStringLiteral("tbbDelete")},
    .Properties = {QStringLiteral("DocMItem1.checked"), QStringLiteral("DocMItem2.checked")},
    .Help = {{"tbbRanking", 4100},
             {"tbbReports", 4110},
             {"ProfileBox", 4150},
             {"FSeList", 4160},
             {"mKeyWord", 4210},
             {"gbUniqueText", 4220},
             {"edUniqueText", 4220},
             {"edPos", 4240},
             {"chbAutoRescan", 4245},
             {"chbForFirstFind", 4250},
             {"chbCheckIfIndex", 4260},
             {"stlWork", 4270},
             {"pnProgress", 4280},
             {"JobProgress", 4280}},
};

} // namespace zb::ranking
