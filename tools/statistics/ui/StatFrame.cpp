#include "tools/statistics/ui/StatFrame.h"

namespace zb::stat {

// The report view keeps its splits and grid columns per report itself.
const zb::common::ToolFrame kStatFrame{
    .Tool = QStringLiteral("Stat\\UI"),
    .InitialState = Qt::WindowMaximized,
    // The projects drop-down is never 62 pixels wide or narrower.
    .ControlSplitters = {{QStringLiteral("MyrtaneX"), QStringLiteral("SplitterProjects"), 63}},
    .Skip = {QStringLiteral("DataSplitter"), QStringLiteral("TablesSplitter"), QStringLiteral("DBGridEh1"),
             QStringLiteral("DBGridEhSubRep")},
};

} // namespace zb::stat
