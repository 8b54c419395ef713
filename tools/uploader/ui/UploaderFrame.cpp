#include "tools/uploader/ui/UploaderFrame.h"

namespace zb::uploader {

const zb::common::ToolFrame kUploaderFrame{
    QStringLiteral("Uploader\\UI"),
    Qt::WindowMaximized,
    {},
    {},
    {QStringLiteral("MyrtaneX")},
    {},
    {},
};

} // namespace zb::uploader
