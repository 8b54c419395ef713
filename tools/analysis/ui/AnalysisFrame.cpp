/*
 * Describes the analysis window's frame as constant data: it opens maximized, with one splitter
 * and two buttons given by name.
 */
#include "tools/analysis/ui/AnalysisFrame.h"

namespace zb::analysis {

const zb::common::ToolFrame kAnalysisFrame{
    .Tool = QStringLiteral("Analyzer\\UI"),
    .InitialState = Qt::WindowMaximized,
    .ControlSplitters = {{QStringLiteral("MyrtaneX"), QStringLiteral("SplitterProjects"), 64}},
    .Buttons = {QStringLiteral("tbbLiders"), QStringLiteral("tbbReports")},
};

} // namespace zb::analysis
