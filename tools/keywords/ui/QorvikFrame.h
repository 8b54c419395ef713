#pragma once
// The keyword research window's frame: stored layout, general settings.
#include "shared/zbcommon/forms/FormFrame.h"

namespace zb::keywords {
extern const zb::common::ToolFrame kQorvikFrame;
} // namespace zb::keywords
