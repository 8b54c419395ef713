#pragma once
// The update service's interfaces callable by name: one dispatch table per
// interface (platform/com/Dispatch.h), with the members' own dispids. The
// service's objects answer IDispatch from these tables; a client that holds
// only a name (a script host, a test) calls through them too.
//
//   QVariantList args{QStringLiteral("{app}")};
//   QVariant value;
//   dispatchTable<IUMacro>().Invoke(*macro, dispatchTable<IUMacro>().dispidOf("GetMacro"), args, &value);

#include "platform/com/Dispatch.h"
#include "updater/service/Kalumet_TLB.h"

namespace zb::updater::Kalumet_TLB {

template<typename I>
const zb::com::DispatchTable<I> &dispatchTable();

template<> const zb::com::DispatchTable<IUDebugLog> &dispatchTable<IUDebugLog>();
template<> const zb::com::DispatchTable<IUDialog> &dispatchTable<IUDialog>();
template<> const zb::com::DispatchTable<IUCanRollback> &dispatchTable<IUCanRollback>();
template<> const zb::com::DispatchTable<IUBackup> &dispatchTable<IUBackup>();
template<> const zb::com::DispatchTable<IUTransactionLog> &dispatchTable<IUTransactionLog>();
template<> const zb::com::DispatchTable<IUHistory> &dispatchTable<IUHistory>();
template<> const zb::com::DispatchTable<IUFile> &dispatchTable<IUFile>();
template<> const zb::com::DispatchTable<IUGarbage> &dispatchTable<IUGarbage>();
template<> const zb::com::DispatchTable<IUCom> &dispatchTable<IUCom>();
template<> const zb::com::DispatchTable<IURegistry> &dispatchTable<IURegistry>();
template<> const zb::com::DispatchTable<IUMacro> &dispatchTable<IUMacro>();
template<> const zb::com::DispatchTable<IUInno> &dispatchTable<IUInno>();

} // namespace zb::updater::Kalumet_TLB
