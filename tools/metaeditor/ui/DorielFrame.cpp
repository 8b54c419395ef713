#include "tools/metaeditor/ui/DorielFrame.h"

namespace zb::metaeditor {

// The window keeps its placement, page height and last page itself; beside
// other tool windows it takes their state from the frame.
const zb::common::ToolFrame kDorielFrame{
    .Tool = QStringLiteral("Doriel\\UI"),
    // The address box is never narrower than 64 pixels.
    .ControlSplitters = {{QStringLiteral("IEAddress1"), QStringLiteral("Splitter1"), 64}},
    .Help = {{"", 2004},
             {"DHTML", 2002},
             {"Meta", 2005},
             {"Headings", 2003},
             {"Images", 2000},
             {"Comments", 2001},
             {"Href", 2010},
             {"HTML", 2012}},
    .Skip = {QStringLiteral("SanSplitter1")},
    .Placement = false,
};

} // namespace zb::metaeditor
