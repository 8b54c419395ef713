#pragma once
// Doriel: the plug-in object through which the host runs the meta tag
// editor, the suite's plug-in object template with the editor's
// description, help range, glyph and window (TDorielForm). Mode 1: not
// bound to a site; the host makes a new object and window at every launch
// and hands over no site.

#include <QtCore/QUuid>

inline constexpr QUuid CLASS_Doriel{0xDE178E41, 0xA5C6, 0x11D5, 0xBD, 0x13, 0x00, 0x80, 0x48, 0xEA, 0xF3, 0x9A};
