#pragma once
// The submission window's frame: stored layout, help contexts, general settings.
#include "shared/zbcommon/forms/FormFrame.h"

namespace zb::submission {
extern const zb::common::ToolFrame kSubmitFrame;
} // namespace zb::submission
