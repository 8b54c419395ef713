#pragma once
// The meta tag editor window's frame: tool bars, lists, general settings
// (the window keeps its own placement).
#include "shared/zbcommon/forms/FormFrame.h"

namespace zb::metaeditor {
extern const zb::common::ToolFrame kDorielFrame;
} // namespace zb::metaeditor
