#include "tools/metaeditor/ui/DorielFrame.h"

namespace zb::metaeditor {

const zb::common::ToolFrame kDorielFrame{
    QStringLiteral("Doriel\\UI\\Frame"),
    Qt::WindowNoState,
    {},
    {},
    {},
    {},
    {{"", 2000}},
    {QStringLiteral("SanSplitter1")},
    false,
};

} // namespace zb::metaeditor
