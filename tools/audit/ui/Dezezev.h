#pragma once
// Dezezev: the plug-in object through which the host runs the site audit,
// the suite's plug-in object template (zb::common::PluginObject) with the
// audit's description, help range, glyph and window (TAuditForm). The
// module registers the class as a COM class and then as a plug-in of the
// host (unregistration: the other way round).

#include "shared/zbcommon/PluginLib_TLB.h"

#include <QtCore/QUuid>

inline constexpr QUuid CLASS_Dezezev{0xBBBBA2F2, 0x4C59, 0x11D5, 0xAF, 0x23, 0x00, 0x00, 0x21, 0x28, 0x4A, 0xFD};
// The audit configurator (the Pelagor class; its library header cannot
// share a unit with the engine's option records).
inline constexpr QUuid CLASS_AuditConfigurator{0xB593C636, 0x37DC, 0x11D5, 0xAE, 0xF9, 0x00, 0x00, 0x21, 0x28, 0x4A, 0xFD};
// The garbage collector of the audit's site data (served by another module).
inline constexpr QUuid CLASS_Fenwold{0xD29DB2DA, 0x60A2, 0x4B4F, 0x89, 0x8E, 0x4C, 0x37, 0xAD, 0x3E, 0x89, 0x4D};
