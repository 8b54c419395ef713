#include "tools/ranking/ui/RankFrame.h"

namespace zb::ranking {

const zb::common::ToolFrame kRankFrame{
    .Tool = QStringLiteral("Ranker\\UI"),
    .InitialState = Qt::WindowMaximized,
    .Splitters = {{QStringLiteral("Splitter1"), 64}},
    .Columns = {{QStringLiteral("stlWork"), {QStringLiteral("ow1"), QStringLiteral("ow2"), QString()}}},
    .Widths = {QStringLiteral("MyrtaneX"), QStringLiteral("pnSearcEng"), QStringLiteral("pnRight")},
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
