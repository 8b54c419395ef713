#pragma once
// The meta tag editor window's frame: tool bars, lists, general settings,
// the state of the host's other tool windows.
#include "shared/zbcommon/forms/FormFrame.h"

namespace zb::metaeditor {
extern const zb::common::ToolFrame kDorielFrame;
} // namespace zb::metaeditor
