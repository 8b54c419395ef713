// The module Quibb: serves the message log control MessengerX (apartment
// threading: every call on the host's main thread).
#include "components/Quibb/uMessenger.h"

#include "platform/com/ComModule.h"

namespace {

zb::com::ModuleDefinition definition()
{
    zb::com::ClassRegistration r(CLASS_MessengerX, QStringLiteral("MessengerX Control"),
                                 QStringLiteral("Quibb.MessengerX"));
    r.typeLib = LIBID_Quibb;
    r.version = QStringLiteral("1.0");
    return {{zb::com::classEntry<quibb::TMessengerXObject>(r)}, {}, {}};
}

} // namespace

ZB_COM_MODULE(definition)
