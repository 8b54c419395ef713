#pragma once
// The suite's message-box kinds, buttons and answers under the host's
// namespace, where the host's units use them unqualified.

#include "platform/core/DialogTypes.h"

namespace zb::host {

using zb::platform::TMsgDlgType;
using zb::platform::TMsgDlgButton;
using zb::platform::mbYes;
using zb::platform::mbNo;
using zb::platform::mbOK;
using zb::platform::mbCancel;
using zb::platform::mbHelp;
using zb::platform::TModalResult;
using zb::platform::mrNone;
using zb::platform::mrOk;
using zb::platform::mrCancel;
using zb::platform::mrYes;
using zb::platform::mrNo;

} // namespace zb::host
