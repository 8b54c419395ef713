#pragma once
// Qorvik: the plug-in object through which the host runs the keyword
// research tool, the suite's plug-in object template with the tool's
// description, help range, glyph and window (TQorvikForm). One window per
// site; no configurator and no garbage collector.

#include <QtCore/QUuid>

// {D202F130-9D66-11D5-BD12-008048EAF39A}
inline constexpr QUuid CLASS_Qorvik{0xD202F130, 0x9D66, 0x11D5, 0xBD, 0x12, 0x00, 0x80, 0x48, 0xEA, 0xF3, 0x9A};
