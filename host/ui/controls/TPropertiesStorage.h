#pragma once
// The properties storage and form validator live with the plug-in form base,
// so that the tools' windows store their properties the same way.
#include "shared/zbcommon/forms/PropertiesStorage.h"

namespace zb::host {
using zb::common::TFormValidator;
using zb::common::TPropertiesStorage;
using zb::common::TStoredValue;
} // namespace zb::host
