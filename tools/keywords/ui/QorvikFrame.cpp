#include "tools/keywords/ui/QorvikFrame.h"

namespace zb::keywords {

// The grids' column widths are the window's own values ("TickerDSNo" ..,
// by field); the frame only keeps their headers readable.
const zb::common::ToolFrame kQorvikFrame{
    .Tool = QStringLiteral("Qorvik\\UI"),
    .InitialState = Qt::WindowMaximized,
    .ControlSplitters = {{QStringLiteral("MyrtaneX"), QStringLiteral("Splitter2"), 64}},
    .Columns = {{QStringLiteral("DBGrid1"), {QString(), QString(), QString()}},
                {QStringLiteral("DBGrid5"), {QString(), QString(), QString()}}},
    .Help = {{"", 1001}},
};

} // namespace zb::keywords
