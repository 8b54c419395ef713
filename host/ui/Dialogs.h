#pragma once
// The suite's message and input boxes (platform/ui/Dialogs.h) under the
// host's namespace, where the host's units use them unqualified.

#include "host/core/DialogNames.h"
#include "platform/ui/Dialogs.h"

namespace zb::host {

using zb::platform::MessageDlg;
using zb::platform::ShowMessage;
using zb::platform::InputQuery;
using zb::platform::TDialogHook;
using zb::platform::SetDialogHook;
using zb::platform::TInputHook;
using zb::platform::SetInputHook;

} // namespace zb::host
