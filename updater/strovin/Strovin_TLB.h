#pragma once
// The update engine's type library Strovin: the interfaces of its one class
// UMain, through which the update service's transaction log asks the running
// engine to undo one package. The text form of the library is the module's
// resource ":/strovin/Strovin.tlb", which its registration reads.

#include "updater/service/Kalumet_TLB.h"
#include "updater/service/UTransactionLogUnit.h"

#include <QtCore/QUuid>

namespace zb::updater::Strovin_TLB {

inline constexpr QUuid LIBID_Strovin{0xCB87F500, 0x494F, 0x4FF0, 0xA1, 0xA7, 0xFD, 0x49, 0xF2, 0x09, 0x17, 0x07};
inline const QString LibraryVersion = QStringLiteral("1.0");

// Dual, derived from the update service's IUCanRollback; no members of its
// own: its one operation is the inherited Rollback (dispid 1).
struct IUMain : Kalumet_TLB::IUCanRollback
{
    static constexpr QUuid IID{0xB7ABA5B6, 0x6477, 0x4D1A, 0xBC, 0x77, 0x8C, 0x3C, 0x9B, 0x1A, 0x2F, 0xFC};
};

// The events interface declares no events: a sink only has to answer its identifier.
struct IUMainEvents : IUnknown
{
    static constexpr QUuid IID{0x1C9DFE77, 0xA2F4, 0x43C5, 0x8F, 0x6B, 0x42, 0xFD, 0x31, 0x72, 0x72, 0x0F};
};

// coclass UMain {9B500E87-32A1-4A3C-BA3B-0051F38D7310}: default IUMain, source IUMainEvents.
using zb::updater::CLASS_UMain;

} // namespace zb::updater::Strovin_TLB
