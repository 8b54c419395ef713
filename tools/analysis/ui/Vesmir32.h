#pragma once
// Vesmir32: the plug-in object through which the host runs page analysis
// (the suite's plug-in object template with the tool's description, help
// range, glyph and window TTfmAnalisePlug). The module registers the class
// as a COM class and then as a plug-in of the host.

#include "shared/zbcommon/PluginLib_TLB.h"

#include <QtCore/QUuid>

inline constexpr QUuid CLASS_Analiser{0x66183B21, 0x43D4, 0x11D5, 0xB4, 0x0D, 0x00, 0xC0, 0xDF, 0xF6, 0xB7, 0x22};
// The garbage collector of the tool's site data (served by another module).
inline constexpr QUuid CLASS_Loskar{0x5A6BD249, 0x9C5F, 0x4B50, 0xB8, 0x63, 0x94, 0xF2, 0x57, 0xF4, 0xE1, 0xDB};
