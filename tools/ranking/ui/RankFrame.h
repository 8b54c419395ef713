#pragma once
// The ranking window's frame: stored layout, help contexts, general settings.
#include "shared/zbcommon/forms/FormFrame.h"

namespace zb::ranking {
extern const zb::common::ToolFrame kRankFrame;
} // namespace zb::ranking
