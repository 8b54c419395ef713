#pragma once
// Message 3012: the settings without plug-in pages, opened at a named page of
// the general settings (the message log's support mail asks for "mail
// transport"). The general settings box's frame fills the page "Common"; the
// dialog passes the request on to the frame as message 3013 and answers the
// frame's result. "Save" stores the general settings and the chosen profile.

#include "platform/messages/Messages.h"

class QWidget;

namespace zb::host {

inline constexpr zb::platform::UINT WM_SHOW_SETTINGS_PAGE = 3012;
inline constexpr zb::platform::UINT WM_SELECT_SETTINGS_PAGE = 3013;

// lParam points at the zero-terminated page name. Throws zb::com::ComError
// when the settings box cannot be reached.
zb::platform::LRESULT ShowSettingsPage(QWidget *owner, zb::platform::WPARAM wParam, zb::platform::LPARAM lParam);

} // namespace zb::host
