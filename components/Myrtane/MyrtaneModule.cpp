// The module Myrtane: serves the projects tree control MyrtaneX (apartment
// threading: every call on the container's user-interface thread).
#include "components/Myrtane/MyrtaneImpl.h"

#include "platform/com/ComModule.h"

namespace {

zb::com::ModuleDefinition definition()
{
    zb::com::ClassRegistration r(CLASS_MyrtaneX, QStringLiteral("MyrtaneX Control"),
                                 QStringLiteral("MyrtaneProj.MyrtaneX"));
    r.typeLib = LIBID_MyrtaneProj;
    r.version = QStringLiteral("1.0");
    return {{zb::com::classEntry<myrtane::TMyrtaneXObject>(r)}, {}, {}};
}

} // namespace

ZB_COM_MODULE(definition)
