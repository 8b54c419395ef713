#include "tools/uploader/ui/UploaderFrame.h"

namespace zb::uploader {

const zb::common::ToolFrame kUploaderFrame{
    .Tool = QStringLiteral("Uploader\\UI"),
    .InitialState = Qt::WindowMaximized,
    // Both splitters of the control bar refuse less than 64 pixels; the
    // profiles bar's is there but not shown.
    .ControlSplitters = {{QStringLiteral("MyrtaneX"), QStringLiteral("SplitterProjects"), 64},
                         {QStringLiteral("tbbProfile"), QStringLiteral("SplitterProfiles"), 64, true}},
    .Help = {{"AuditProfileToolbar", 8016},
             {"RightPanel", 8002},
             {"RightFrame", 8014},
             {"LeftPanel", 8009},
             {"LeftFrame", 8015}},
    // The two panels' lists and folder trees share their names: the window
    // keeps each panel's column widths itself.
    .Skip = {QStringLiteral("ListView"), QStringLiteral("TreeView")},
};

} // namespace zb::uploader
