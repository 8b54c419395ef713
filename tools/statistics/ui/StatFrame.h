#pragma once
// The statistics window's frame: stored layout, general settings.
#include "shared/zbcommon/forms/FormFrame.h"

namespace zb::stat {
extern const zb::common::ToolFrame kStatFrame;
} // namespace zb::stat
