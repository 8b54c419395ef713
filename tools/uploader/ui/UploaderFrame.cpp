#include "tools/uploader/ui/UploaderFrame.h"

namespace zb::uploader {

const zb::common::ToolFrame kUploaderFrame{
    .Tool = QStringLiteral("Uploader\\UI"),
    .InitialState = Qt::WindowMaximized,
    .Widths = {QStringLiteral("MyrtaneX")},
};

} // namespace zb::uploader
