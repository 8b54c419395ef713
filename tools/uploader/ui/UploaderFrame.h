#pragma once
// The uploader window's frame: stored layout, general settings.
#include "shared/zbcommon/forms/FormFrame.h"

namespace zb::uploader {
extern const zb::common::ToolFrame kUploaderFrame;
} // namespace zb::uploader
