#include "tools/metaeditor/ui/DorielFrame.h"

namespace zb::metaeditor {

// The window keeps its placement, page height and last page itself; beside
// other tool windows it takes their state from the frame.
const zb::common::ToolFrame kDorielFrame{
    .Tool = QStringLiteral("Doriel\\UI"),
    // The address box is never narrower than 64 pixels.
    .ControlSplitters = {{QStringLiteral("IEAddress1"), QStringLiteral("Splitter1"), 64}},
    .Help = {{"", 2000}},
    .Skip = {QStringLiteral("SanSplitter1")},
    .Placement = false,
};

} // namespace zb::metaeditor
