#include "tools/statistics/ui/StatFrame.h"

namespace zb::stat {

// The report view keeps its splits and grid columns per report itself.
const zb::common::ToolFrame kStatFrame{
    QStringLiteral("Stat\\UI"),
    Qt::WindowMaximized,
    {},
    {},
    {QStringLiteral("MyrtaneX")},
    {},
    {},
    {QStringLiteral("DataSplitter"), QStringLiteral("TablesSplitter"), QStringLiteral("DBGridEh1"),
     QStringLiteral("DBGridEhSubRep")},
};

} // namespace zb::stat
