#pragma once
// The page analysis window's frame: stored layout, general settings.
#include "shared/zbcommon/forms/FormFrame.h"

namespace zb::analysis {
extern const zb::common::ToolFrame kAnalysisFrame;
} // namespace zb::analysis
