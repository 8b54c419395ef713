#pragma once
// The host's sink of the message log control's events: it shows and hides
// the log's dock when the control asks for it.

#include "shared/zbcommon/Quibb_TLB.h"

#include <functional>

namespace zb::host {

// Advises a sink on the control's events; false when the control has no
// connection point for them.
bool AdviseMessengerEvents(IMessengerX *control, std::function<void()> needHide, std::function<void()> needShow);

} // namespace zb::host
