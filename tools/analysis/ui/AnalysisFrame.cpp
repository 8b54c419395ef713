#include "tools/analysis/ui/AnalysisFrame.h"

namespace zb::analysis {

const zb::common::ToolFrame kAnalysisFrame{
    QStringLiteral("Analyzer\\UI"),
    Qt::WindowMaximized,
    {},
    {},
    {QStringLiteral("MyrtaneX")},
    {},
    {},
};

} // namespace zb::analysis
