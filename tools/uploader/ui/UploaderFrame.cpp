#include "tools/uploader/ui/UploaderFrame.h"

namespace zb::uploader {

const zb::common::ToolFrame kUploaderFrame{
    .Tool = QStringLiteral("Uploader\\UI"),
    .InitialState = Qt::WindowMaximized,
    .Widths = {QStringLiteral("MyrtaneX")},
    .Help = {{"AuditProfileToolbar", 8016},
             {"RightPanel", 8002},
             {"RightFrame", 8014},
             {"LeftPanel", 8009},
             {"LeftFrame", 8015}},
};

} // namespace zb::uploader
