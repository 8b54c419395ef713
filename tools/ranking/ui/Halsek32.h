#pragma once
// Halsek32: the plug-in object through which the host runs the ranking tool
// (the suite's plug-in object template with the tool's description, help
// range, glyph and window TfmRank). The module registers the class as a COM
// class and then as a plug-in of the host.

#include <QtCore/QUuid>

inline constexpr QUuid CLASS_RankPlg{0xEC6AF051, 0x3FCE, 0x11D5, 0xB3, 0xFD, 0x00, 0xC0, 0xDF, 0xF6, 0xB7, 0x22};
// The garbage collector of the tool's site data (served by another module).
inline constexpr QUuid CLASS_RankGarbageCollector{0x463C1896, 0xBFE8, 0x431C, 0xAF, 0x0E,
                                                  0x91,       0x97,   0x86,   0x19, 0x06, 0x18};
