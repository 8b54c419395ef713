#pragma once
// Ferrow: the plug-in object through which the host runs search-engine
// submission (the suite's plug-in object template with the tool's
// description, help range, glyph and window TSubmit). The module registers
// the class as a COM class and then as a plug-in of the host.

#include "tools/submission/ui/Submit.h"

// The garbage collector of the tool's site data (served by another module).
inline constexpr QUuid CLASS_SubmitCollector{0x69C13D01, 0x8744, 0x4EE2, 0xAC, 0x9C, 0x53, 0x1A, 0x94, 0xE9, 0xF9, 0xEE};
