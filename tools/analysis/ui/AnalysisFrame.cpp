#include "tools/analysis/ui/AnalysisFrame.h"

namespace zb::analysis {

const zb::common::ToolFrame kAnalysisFrame{
    .Tool = QStringLiteral("Analyzer\\UI"),
    .InitialState = Qt::WindowMaximized,
    .Widths = {QStringLiteral("MyrtaneX")},
};

} // namespace zb::analysis
